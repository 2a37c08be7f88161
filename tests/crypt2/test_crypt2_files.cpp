// Files encrypted and decrypted in chunks (the same bytes as one call, read
// back by openssl), their progress and abort, and the MySQL AES functions
// against AES_ENCRYPT values kept as fixtures.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Crypt2Fixture.h"
#include "OpensslPeer.h"
#include "RecordingLog.h"
#include "frame/ProgressEvent.h"

using namespace crypt2test;
using vorntest::toHex;

namespace {

// The directory is made by the member initializer and removed by the destructor, so it also goes
// away when an ASSERT leaves the test early.
struct TempDir {
    std::string path = vorntest::makeTempDir("crypt2files");
    ~TempDir() { vorntest::removeTree(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// The stream is closed when the function returns, so the whole file is on disk before the test
// passes its path on. An existing file is replaced.
void writeFile(const std::string& path, const Bytes& data)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), (std::streamsize)data.size());
}

// Counts PercentDone events and asks to abort once a percentage is reached.
struct Progress : ProgressEvent {
    int hundreds = 0;
    int events = 0;
    // Below any real percentage, so a first event of 0 does not count as a step back.
    int last = -1;
    bool monotonic = true;
    // Above 100, so by default the abort condition is never met. A test that wants an abort lowers
    // it.
    int abortAt = 1000;
    void pevPercentDone(int pct, bool& abort) override
    {
        ++events;
        // Equal values in a row are allowed; only a drop, such as 40 after 41, clears the flag,
        // and it stays cleared.
        if (pct < last) monotonic = false;
        last = pct;
        if (pct == 100) ++hundreds;
        // Sets abort but does not reset it, and does so for every event from abortAt upwards, so a
        // skipped percentage does not matter: 31 also stops a limit of 30.
        if (pct >= abortAt) abort = true;
    }
};

}  // namespace

// 1,600,000 bytes: a first and a last chunk of 800,000, the output the
// one-shot encryption, openssl reads it, and the file decrypts back.
TEST(Crypt2Files, ChunkedFilesEqualOneShot)
{
    TempDir dir;
    // ossl is the cipher name for the openssl command, or null when the case is not checked
    // against that tool.
    struct Case {
        const char* alg;
        int bits;
        int mode;
        const char* ossl;
        size_t size;
    };
    // Raised for data, key and IV in turn, so each case has different bytes and yet the same ones
    // on every run.
    unsigned seed = 3;
    // The sizes lie around the chunk of 800,000 bytes: exactly one chunk, one byte more, two full
    // chunks, odd remainders, and files far smaller than a chunk or empty. Block ciphers and the
    // stream cipher arc4 both have to join the chunks without a seam.
    for (Case k : {Case{"aes", 128, 0, "aes-128-cbc", 1600000}, Case{"aes", 256, 1, "aes-256-ecb", 1000001},
                   Case{"aes", 128, 2, nullptr, 850000}, Case{"twofish", 256, 0, nullptr, 1700003},
                   Case{"blowfish", 128, 0, nullptr, 900000}, Case{"3des", 192, 0, "des-ede3-cbc", 800001},
                   Case{"rc2", 128, 1, nullptr, 800000}, Case{"arc4", 128, 0, nullptr, 1234567},
                   Case{"aes", 128, 0, nullptr, 0}, Case{"aes", 128, 0, nullptr, 37}}) {
        SCOPED_TRACE(std::string(k.alg) + " " + std::to_string(k.size));
        Bytes data = vorntest::randomBytes(k.size, seed++);
        Bytes key = vorntest::randomBytes(k.bits / 8, seed++), iv = vorntest::randomBytes(16, seed++);
        writeFile(dir.file("in"), data);
        Crypt c;
        configure(*c, k.alg, k.bits, k.mode, 0, key, iv);
        X in(dir.file("in")), out(dir.file("out")), back(dir.file("back"));
        ASSERT_TRUE(c->VnEncryptFile(in, out, nullptr));
        Bytes enc = vorntest::readFile(dir.file("out"));
        // The one-shot call on the same object is the reference. A cipher that restarted from the
        // IV at the second chunk, or padded the first one, would differ here.
        EXPECT_EQ(toHex(enc), toHex(oneShot(*c, true, data)));
        if (k.size == 1600000) {
            // 1,600,000 is a multiple of 16, so the padding is a whole extra block of 16 bytes.
            EXPECT_EQ(enc.size(), 1600016u);
        }
        if (k.size == 0) {
            // An empty file gives an empty file and no block of padding, and the decryption below
            // has to accept that.
            EXPECT_TRUE(enc.empty());
        }
        ASSERT_TRUE(c->VnDecryptFile(out, back, nullptr));
        EXPECT_TRUE(vorntest::readFile(dir.file("back")) == data);
        if (k.ossl && vorntest::haveOpensslTool()) {
            bool ok = false;
            // ECB takes no IV, so the option is left out. Otherwise openssl gets as many bytes as
            // the cipher's block: 16 for AES, and 8 for the others, such as triple DES, taken from
            // the front of the 16 random bytes.
            std::string ivArg = k.mode == 1 ? "" : " -iv " + toHex(Bytes(iv.begin(), iv.begin() + (std::string(k.alg) == "aes" ? 16 : 8)));
            // openssl also checks and strips the padding, so the file must be in the standard
            // format and not merely readable by the code that wrote it.
            vorntest::runCommand("openssl enc -d -" + std::string(k.ossl) + " -K " + toHex(key) + ivArg + " -in " +
                                     dir.file("out") + " -out " + dir.file("ssl") + " 2>/dev/null",
                                 &ok);
            ASSERT_TRUE(ok);
            EXPECT_TRUE(vorntest::readFile(dir.file("ssl")) == data);
        }
    }
}

TEST(Crypt2Files, WrongKeyMissingFilesAndChunkFlags)
{
    TempDir dir;
    Bytes data = vorntest::randomBytes(900000, 1);
    writeFile(dir.file("in"), data);
    Crypt c;
    configure(*c, "aes", 128, 0, 0, Bytes(16, 1), Bytes(16, 2));
    // The object's own chunk flags do not cut a file call short.
    c->put_LastChunk(false);
    X in(dir.file("in")), out(dir.file("out")), back(dir.file("back"));
    ASSERT_TRUE(c->VnEncryptFile(in, out, nullptr));
    // 900,000 is 56,250 blocks of 16, so a finished encryption adds a full padding block. Without
    // the final chunk the size would show it.
    EXPECT_EQ(vorntest::readFile(dir.file("out")).size(), 900016u);
    // The file call must put the caller's setting back, or leave it alone, and not keep the flag
    // it needs for its own last chunk.
    EXPECT_FALSE(c->get_LastChunk());
    // Same settings and IV, another key: the wrong key shows up as bad padding once the last chunk
    // is decrypted.
    Crypt w;
    configure(*w, "aes", 128, 0, 0, Bytes(16, 9), Bytes(16, 2));
    EXPECT_FALSE(w->VnDecryptFile(out, back, nullptr));
    XString text;
    w->get_LastErrorText(text);
    EXPECT_NE(std::string(text.getUtf8()).find("padding of the decrypted data is not valid"), std::string::npos);
    X missing(dir.file("nope"));
    EXPECT_FALSE(c->VnEncryptFile(missing, out, nullptr));
    EXPECT_FALSE(c->VnDecryptFile(missing, back, nullptr));
    // A cut cipher file fails instead of yielding a shorter plaintext.
    Bytes enc = vorntest::readFile(dir.file("out"));
    // The size drops from 900,016 to 900,011, which is no longer a multiple of 16. The bytes come
    // from the first encryption, so the failed call with a missing input must have left that
    // output file intact.
    writeFile(dir.file("cut"), Bytes(enc.begin(), enc.end() - 5));
    X cut(dir.file("cut"));
    EXPECT_FALSE(c->VnDecryptFile(cut, back, nullptr));
}

// PercentDone reaches 100 once over a large file; an abort stops the call.
TEST(Crypt2Files, ProgressAndAbort)
{
    TempDir dir;
    // About 105 million bytes, or 21 million under a sanitizer, where the code runs much slower.
    // Both are large enough for more than 10 progress events.
    const size_t size = vorntest::underSanitizer() ? 20u << 20 : 100u << 20;
    Bytes data = vorntest::randomBytes(size, 17);
    writeFile(dir.file("in"), data);
    Crypt c;
    configure(*c, "aes", 256, 0, 0, Bytes(32, 1), Bytes(16, 2));
    X in(dir.file("in")), out(dir.file("out")), back(dir.file("back"));
    Progress p;
    ASSERT_TRUE(c->VnEncryptFile(in, out, &p));
    // 100 must come once: neither missing nor sent again by the last chunk and then by the end of
    // the call.
    EXPECT_EQ(p.hundreds, 1);
    EXPECT_TRUE(p.monotonic);
    EXPECT_GT(p.events, 10);
    Progress d;
    ASSERT_TRUE(c->VnDecryptFile(out, back, &d));
    EXPECT_EQ(d.hundreds, 1);
    Progress h;
    D digest;
    ASSERT_TRUE(c->HashFile(in, digest, &h));
    EXPECT_EQ(h.hundreds, 1);

    Progress crcProgress;
    X crcName("crc32");
    // 0 is what CrcFile returns on failure, so a value other than 0 shows that the whole file was
    // read.
    EXPECT_NE(c->CrcFile(crcName, in, &crcProgress), 0u);
    EXPECT_EQ(crcProgress.hundreds, 1);

    Progress stop;
    stop.abortAt = 30;
    EXPECT_FALSE(c->VnEncryptFile(in, out, &stop));
    EXPECT_LT(stop.last, 100);
    {
        XString log;
        c->get_LastErrorText(log);
        EXPECT_NE(std::string(log.getUtf8()).find("aborted by application"), std::string::npos) << log.getUtf8();
    }
    // The same path held the complete cipher file before, so a size below half shows both that the
    // old content was dropped and that writing stopped soon after 30 percent.
    EXPECT_LT(vorntest::readFile(dir.file("out")).size(), size / 2);
    Progress stopHash;
    stopHash.abortAt = 30;
    EXPECT_FALSE(c->HashFile(in, digest, &stopHash));
    X crc("crc32");
    Progress stopCrc;
    stopCrc.abortAt = 30;
    // An aborted CRC gives 0 and not the CRC of the part read so far.
    EXPECT_EQ(c->CrcFile(crc, in, &stopCrc), 0u);
}

TEST(Crypt2Files, MySqlAesFixtures)
{
    // Each row has three fields: a quoted key, the plaintext and the expected cipher text. At
    // least 8 rows are required so that a short or empty file cannot pass, and because the end of
    // the test uses rows[1].
    auto rows = vorntest::loadVectorRecords("crypt2/mysql_aes.txt", 3);
    ASSERT_GE(rows.size(), 8u);
    Crypt c;
    X utf8("utf-8");
    c->put_Charset(utf8);
    // Settings that must come back unchanged.
    configure(*c, "twofish", 256, 2, 3, Bytes(32, 5), Bytes(16, 6));
    X hexMode("hex"), b64("base64");
    c->put_EncodingMode(b64);
    for (const auto& r : rows) {
        // Drops the first and last character, the quotes around the key. They keep a key that is
        // empty or has spaces readable as one field: "ab" with its quotes has 4 characters, and
        // substr(1, 2) leaves ab.
        std::string key = r[0].substr(1, r[0].size() - 2);
        Bytes pt = vorntest::fieldBytes(r[1]);
        X text(std::string(pt.begin(), pt.end())), k(key), out, back;
        ASSERT_TRUE(c->MySqlAesEncrypt(text, k, out)) << key;
        EXPECT_EQ(out.str(), r[2]) << key;
        // Decrypts on the same object straight after encrypting, so both calls must restore the
        // settings each time for all rows to pass.
        ASSERT_TRUE(c->MySqlAesDecrypt(out, k, back)) << key;
        EXPECT_EQ(back.str(), text.str()) << key;
    }
    XString s;
    // Each of these values was set to something the MySQL functions do not use themselves, twofish
    // with its own key above all, so a setting that was changed and not restored would be seen.
    c->get_CryptAlgorithm(s);
    EXPECT_STREQ(s.getUtf8(), "twofish");
    EXPECT_EQ(c->get_KeyLength(), 256);
    EXPECT_EQ(c->get_CipherModeInt(), 2);
    EXPECT_EQ(c->get_PaddingScheme(), 3);
    c->get_EncodingMode(s);
    EXPECT_STREQ(s.getUtf8(), "base64");
    D key;
    c->get_SecretKey(key);
    EXPECT_EQ(key.bytes(), Bytes(32, 5));
    // A wrong key fails and leaves the output empty.
    X cipher(rows[1][2]), wrong("passwore"), out;
    // The cipher text is a valid one from the fixtures, so the key alone causes the failure.
    EXPECT_FALSE(c->MySqlAesDecrypt(cipher, wrong, out));
    EXPECT_TRUE(out.str().empty());
}
