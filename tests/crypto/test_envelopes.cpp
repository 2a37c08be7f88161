// The Twofish and Blowfish password envelopes (data form with two padding
// layers) and the streaming file form of all three algorithms: sizes,
// layouts read back through the engines, openssl for the AES file form,
// chunk boundaries, aborts and missing files.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CryptoVectors.h"
#include "OpensslPeer.h"
#include "RecordingLog.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/BlowFish.h"
#include "crypto/EasyCrypt.h"
#include "crypto/PassPhrase.h"
#include "crypto/TwoFish.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitor.h"
#include "io/MemoryDataSource.h"
#include "io/OutputDataBuffer.h"

using vorntest::bytesOf;
using vorntest::fillBuffer;
using vorntest::toHex;

namespace {

using Bytes = std::vector<unsigned char>;

// Uses EXPECT because the fatal ASSERT macros work only in functions returning void. After a
// failed call the test goes on with whatever the buffer holds.
Bytes seal(int alg, const Bytes& data, const char* pw = "pw", int keyLength = 128)
{
    RecordingLog log;
    DataBuffer out;
    EXPECT_TRUE(EasyCrypt::encryptData(alg, keyLength, pw, data.data(), (unsigned)data.size(), out, log));
    return bytesOf(out);
}

// Counterpart of seal: algorithm, password and key length must be the same as for sealing, since
// the envelope tests expect a wrong password to go unreported.
Bytes open(int alg, const Bytes& data, const char* pw = "pw", int keyLength = 128)
{
    RecordingLog log;
    DataBuffer out;
    EXPECT_TRUE(EasyCrypt::decryptData(alg, keyLength, pw, data.data(), (unsigned)data.size(), out, log));
    return bytesOf(out);
}

// One PKCS#7 layer to 16 bytes. 21 bytes get 11 bytes of value 11 and become 32; applied again, 16
// bytes of value 16 make 48.
Bytes padded(Bytes v)
{
    size_t n = 16 - v.size() % 16;
    v.insert(v.end(), n, (unsigned char)n);
    return v;
}

// The stream closes when the function returns, so the file is complete before a cipher call opens
// it.
void writeFile(const std::string& path, const Bytes& v)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(v.data()), (std::streamsize)v.size());
}

// Both callbacks ask for the abort, so the outcome does not depend on which one the monitor
// reaches first.
struct AbortAtOnce : public ProgressEvent {
    void pevPercentDone(int, bool& abort) override { abort = true; }
    void pevAbortCheck(bool& abort) override { abort = true; }
};

}  // namespace

TEST(PasswordEnvelopes, SizesRoundTripsAndDeterminism)
{
    for (int alg : {1, 2, 3}) {
        SCOPED_TRACE(alg);
        for (size_t n : {1, 3, 15, 16, 31, 32, 100}) {
            Bytes data = vorntest::randomBytes(n, (unsigned)n);
            Bytes s = seal(alg, data);
            // Two layers again: 15 gives 32, 16 gives 48 and 100 gives 128. The formula is the
            // same for Blowfish, although its own block is 8 bytes, because its padding also goes
            // up to 16.
            EXPECT_EQ(s.size(), 16 * (n / 16 + 2)) << n;
            EXPECT_EQ(open(alg, s), data) << n;
            EXPECT_EQ(toHex(seal(alg, data)), toHex(s)) << "no salt, fixed IV";
        }
        // Empty data skips padding altogether and yields an empty envelope, which opens to
        // nothing.
        EXPECT_TRUE(seal(alg, {}).empty());
        EXPECT_TRUE(open(alg, {}).empty());
        // A wrong password is not detected: true with other bytes.
        Bytes s = seal(alg, vorntest::randomBytes(40, 1));
        RecordingLog log;
        DataBuffer out;
        EXPECT_TRUE(EasyCrypt::decryptData(alg, 128, "other", s.data(), (unsigned)s.size(), out, log));
        EXPECT_NE(bytesOf(out), vorntest::randomBytes(40, 1));
    }
}

TEST(PasswordEnvelopes, LayoutsReadBackThroughTheEngines)
{
    Bytes data = vorntest::randomBytes(21, 7);
    RecordingLog log;
    // Twofish: CBC from the engine's default IV, two PKCS#7 layers.
    TwoFish tf;
    tf.setKeyLength(256);
    tf.setKeyByNullTerminated("secret");
    // With this setting the engine leaves the padding in its output, which the comparison with
    // both layers depends on. A stripped layer would make the result shorter than 48 bytes.
    tf.setPadding(3);
    DataBuffer in;
    // The returned buffer belongs to the caller, so the unique_ptr frees it.
    std::unique_ptr<DataBuffer> plain(tf.decrypt2(fillBuffer(in, seal(2, data, "secret", 256)), log));
    EXPECT_EQ(toHex(bytesOf(*plain)), toHex(padded(padded(data))));
    // Blowfish: the legacy engine in ECB, both layers to 16 bytes.
    BlowFish bf;
    bf.setKeyLength(128);
    bf.setKeyByNullTerminated("secret");
    DataBuffer out;
    // The no-unpad call is what keeps both layers visible here. The input buffer still holds the
    // Twofish envelope, so the expected result also relies on fillBuffer replacing its content.
    ASSERT_TRUE(bf.decrypt2_noUnpad(fillBuffer(in, seal(3, data, "secret")), out, log));
    EXPECT_EQ(toHex(bytesOf(out)), toHex(padded(padded(data))));
}

TEST(PasswordEnvelopes, Utf8StringForm)
{
    RecordingLog log;
    StringBuffer sealed;
    sealed.append("gr\xc3\xbc\xc3\x9f dich");
    EasyCrypt::aesEncryptString("pw", sealed, log);
    XString text;
    // The sealed text is base64, hence plain ASCII, and moves into the XString unchanged. The
    // umlauts reappear only after decryption.
    text.appendUtf8(sealed.getString());
    EasyCrypt::aesDecryptStringUtf8("pw", text, log);
    EXPECT_STREQ(text.getUtf8(), "gr\xc3\xbc\xc3\x9f dich");
}

class FileEnvelope : public ::testing::Test {
protected:
    // Each test gets its own directory, and TearDown removes it even when an ASSERT ends the test
    // body early.
    void SetUp() override { dir = vorntest::makeTempDir("envfile"); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string dir;
};

TEST_F(FileEnvelope, EveryAlgorithmAcrossChunkBoundaries)
{
    // 800,000 bytes is one chunk: one-shot; one byte more makes two chunks.
    for (int alg : {1, 2, 3}) {
        // 0 and 5 stay below a chunk, and 1600017 takes two full chunks plus 17 bytes, so the last
        // piece is not a whole number of blocks.
        for (size_t n : {0, 5, 800000, 800001, 1600017}) {
            SCOPED_TRACE(std::to_string(alg) + "/" + std::to_string(n));
            Bytes data = vorntest::randomBytes(n, (unsigned)(n + alg));
            writeFile(dir + "/in", data);
            RecordingLog log;
            ASSERT_TRUE(EasyCrypt::encryptFileUtf8(alg, 128, "pw", (dir + "/in").c_str(), (dir + "/enc").c_str(),
                                                   nullptr, log));
            Bytes enc = vorntest::readFile(dir + "/enc");
            // One layer: 5 gives 16, 800000 gives 800016, 800001 also gives 800016, and 1600017
            // gives 1600032. An empty input file produces an empty output file, with no padding
            // block.
            EXPECT_EQ(enc.size(), n ? 16 * (n / 16 + 1) : 0u);
            ASSERT_TRUE(EasyCrypt::decryptFileUtf8(alg, 128, "pw", (dir + "/enc").c_str(), (dir + "/dec").c_str(),
                                                   nullptr, log));
            EXPECT_TRUE(vorntest::readFile(dir + "/dec") == data);
            // Zero is left out because both forms are empty there and the one-block difference
            // does not hold. The upper limit leaves out the largest size.
            if (n && n < 1000000) {
                // One padding layer: the data envelope of the same bytes is a block longer.
                EXPECT_EQ(seal(alg, data).size(), enc.size() + 16);
            }
        }
    }
}

TEST_F(FileEnvelope, AesFileFormIsOpensslCbcWithTheZeroIv)
{
    if (!vorntest::haveOpensslTool())
        GTEST_SKIP() << "openssl not available";
    // More than one 800,000-byte chunk, so the match with openssl's output also shows that the CBC
    // chaining carries over from the first chunk to the second.
    Bytes data = vorntest::randomBytes(900001, 3);
    writeFile(dir + "/in", data);
    RecordingLog log;
    ASSERT_TRUE(EasyCrypt::encryptFileAnsi(1, 128, "pw", (dir + "/in").c_str(), (dir + "/enc").c_str(), nullptr, log));
    DataBuffer key;
    PassPhrase::str2Key("pw", key);
    // str2Key makes 32 bytes, and AES-128 takes the first 16 of them.
    Bytes k = bytesOf(key);
    bool ok = false;
    Bytes ref = vorntest::runOpenssl("enc -aes-128-cbc -K " + toHex(Bytes(k.begin(), k.begin() + 16)) + " -iv " +
                                         std::string(32, '0'),
                                     data, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(vorntest::readFile(dir + "/enc") == ref);
}

TEST_F(FileEnvelope, StreamsAbortsAndMissingFiles)
{
    Bytes data = vorntest::randomBytes(1000, 5);
    RecordingLog log;
    MemoryDataSource src;
    src.initializeMemSource((const char*)data.data(), (unsigned)data.size());
    DataBuffer sealed;
    OutputDataBuffer out(&sealed);
    // The stream form writes one padding layer like the file form: 1000 bytes become 16 * (62 + 1)
    // = 1008.
    ASSERT_TRUE(EasyCrypt::streamingEncryptSource(2, 256, "pw", src, (long long)data.size(), out, nullptr, log));
    EXPECT_EQ(sealed.getSize(), 1008u);

    // The first source has been read to its end, so the abort case needs a new one.
    MemoryDataSource src2;
    src2.initializeMemSource((const char*)data.data(), (unsigned)data.size());
    DataBuffer none;
    OutputDataBuffer out2(&none);
    AbortAtOnce ev;
    ProgressMonitor pm(&ev, 0, 100, (int64_t)data.size());
    // An abort has to show in three ways: a false result, the logged message and an output that
    // received no bytes.
    EXPECT_FALSE(EasyCrypt::streamingEncryptSource(1, 128, "pw", src2, (long long)data.size(), out2, &pm, log));
    EXPECT_TRUE(log.has("E:Aborted by application."));
    EXPECT_EQ(none.getSize(), 0u);

    EXPECT_FALSE(EasyCrypt::encryptFileUtf8(1, 128, "pw", (dir + "/missing").c_str(), (dir + "/out").c_str(),
                                            nullptr, log));
    // Both the id and the path are bad here, so this call shows just that the combination fails.
    EXPECT_FALSE(EasyCrypt::encryptFileUtf8(9, 128, "pw", (dir + "/missing").c_str(), (dir + "/out").c_str(),
                                            nullptr, log));
    // With the input in place, the unknown id 9 is the remaining reason for the next call to fail.
    writeFile(dir + "/in", data);
    EXPECT_FALSE(EasyCrypt::encryptFileUtf8(9, 128, "pw", (dir + "/in").c_str(), (dir + "/out").c_str(), nullptr,
                                            log));
    EXPECT_TRUE(log.has("E:Unsupported envelope algorithm"));
}
