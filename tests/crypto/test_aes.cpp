// AES engine: known answers (FIPS 197, SP 800-38A), openssl cross-checks
// for padded multi-block data, key handling, buffer/chunk calls and the
// two counter modes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/CryptDefs.h"
#include "crypto/Rijndael2.h"
#include "frame/LogBase.h"
#include "RecordingLog.h"

using vorntest::fromHex;
using vorntest::toHex;

namespace {

using vorntest::bytesOf;

// Replaces whatever db held with the bytes of v, so one buffer can serve several inputs in a test.
// An empty v reaches append as length 0 with a pointer that may be null; keyEngine relies on this
// when it is called without an iv.
DataBuffer* fill(DataBuffer& db, const std::vector<unsigned char>& v)
{
    db.clear();
    db.append(v.data(), static_cast<unsigned>(v.size()));
    return &db;
}

// Byte i is (i * 131 + seed * 17) mod 256, so pattern(3) with seed 7 gives 119, 250, 125. The same
// call gives the same bytes again, and a shorter pattern is a prefix of a longer one with the same
// seed; several tests depend on both.
std::vector<unsigned char> pattern(size_t n, unsigned seed = 7)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i * 131 + seed * 17) & 0xFF);
    return v;
}

// Takes the key length from the key itself, 24 bytes giving 192 bits, and sets key, mode and iv.
// It prepares no key schedule: tests that go on to block or counter calls must run initRijndael or
// initCtrMode first, while encrypt and decrypt are called directly after it. The padding scheme is
// left as it was.
void keyEngine(Rijndael2& aes, const std::vector<unsigned char>& key, int mode,
               const std::vector<unsigned char>& iv = {})
{
    aes.setKeyLength(static_cast<int>(key.size() * 8));
    aes.setSecretKey2(key.data(), static_cast<int>(key.size()));
    aes.mode = mode;
    DataBuffer ivb;
    fill(ivb, iv);
    aes.setIV(ivb);
}

// One vector from the data file. The byte fields are already decoded from hex, and iv stays empty
// for modes that take none.
struct Kat {
    std::string name, mode;
    std::vector<unsigned char> key, iv, pt, ct;
};

// Also strips a carriage return at the end, so the last field of a line with CRLF endings is
// clean. For "  ecb \r" a is 2 and b is 4, which gives "ecb".
std::string trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Expects six fields split by '|', in the order name, mode, key, iv, plaintext, ciphertext. A file
// that cannot be opened gives an empty result and no error, so the caller has to check the count.
std::vector<Kat> loadKats()
{
    std::vector<Kat> out;
    std::ifstream in(vorntest::dataPath("crypto/aes_kat.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string part;
        while (std::getline(ss, part, '|')) f.push_back(trim(part));
        // Lines with another field count are dropped without a message. An empty last field counts
        // as missing too, because getline yields nothing after a final '|'.
        if (f.size() != 6) continue;
        Kat k;
        k.name = f[0];
        k.mode = f[1];
        k.key = fromHex(f[2]);
        if (f[3] != "-") k.iv = fromHex(f[3]);
        k.pt = fromHex(f[4]);
        k.ct = fromHex(f[5]);
        out.push_back(k);
    }
    return out;
}

bool haveOpenssl()
{
    bool ok = false;
    vorntest::runCommand("openssl version", &ok);
    return ok;
}

// openssl enc over a file; returns the output bytes.
std::vector<unsigned char> opensslEnc(const std::string& args, const std::vector<unsigned char>& in,
                                      bool* ok)
{
    std::string dir = vorntest::makeTempDir("aes");
    std::string inPath = dir + "/in.bin", outPath = dir + "/out.bin";
    {
        // The inner scope closes the stream, which flushes the input to disk before openssl opens
        // the file.
        std::ofstream f(inPath, std::ios::binary);
        f.write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size()));
    }
    vorntest::runCommand("openssl enc " + args + " -in " + inPath + " -out " + outPath, ok);
    // The output has to be read before removeTree deletes the directory. Success is reported
    // through ok, so callers check that before they use the bytes.
    std::vector<unsigned char> out = vorntest::readFile(outPath);
    vorntest::removeTree(dir);
    return out;
}

}  // namespace

// ---------------------------------------------------------------- known answers

TEST(AesKnownAnswer, VectorsFromFileEncryptAndDecrypt)
{
    std::vector<Kat> kats = loadKats();
    // Without this minimum a missing or badly formed data file would leave the loop with nothing
    // to do and the test would pass.
    ASSERT_GE(kats.size(), 15u);
    LogNull log;
    for (const Kat& k : kats) {
        SCOPED_TRACE(k.name);
        Rijndael2 aes;
        if (k.mode == "ctr") {
            keyEngine(aes, k.key, CIPHER_MODE_CTR);
            // The counter calls do not go through encrypt, so the engine is prepared here by hand.
            // The start value travels in the caller's counter block and not through setIV.
            aes.initCtrMode(CIPHER_MODE_CTR, log);
            std::vector<unsigned char> data = k.pt;
            // The caller owns the whole stream state: the counter block, the current keystream
            // block ks and the offset pos within it. The counter is a copy because the calls
            // advance it, and all three must be passed unchanged from one piece to the next.
            unsigned char counter[16], ks[16] = {0};
            std::memcpy(counter, k.iv.data(), 16);
            unsigned pos = 0;
            // Uneven pieces: the keystream position must carry across calls.
            aes.inPlaceSshCtrEncryptOrDecrypt(data.data(), 5, counter, 16, ks, pos, log);
            aes.inPlaceSshCtrEncryptOrDecrypt(data.data() + 5, 30, counter, 16, ks, pos, log);
            // The first two pieces use 35 bytes, so this one starts at offset 3 of a keystream
            // block. A ctr vector must have at least 35 bytes, because the length is an unsigned
            // subtraction.
            aes.inPlaceSshCtrEncryptOrDecrypt(data.data() + 35,
                                              static_cast<unsigned>(data.size() - 35), counter, 16,
                                              ks, pos, log);
            EXPECT_EQ(toHex(data), toHex(k.ct));
            continue;
        }
        // Mode text other than ctr, ecb or cbc is run as CFB.
        int mode = k.mode == "ecb" ? CIPHER_MODE_ECB
                                   : k.mode == "cbc" ? CIPHER_MODE_CBC : CIPHER_MODE_CFB;
        keyEngine(aes, k.key, mode, k.iv);
        aes.paddingScheme = 99;  // a scheme that adds and removes nothing

        // CFB vectors are two-byte prefixes; extend to one whole block.
        std::vector<unsigned char> pt = k.pt;
        if (mode == CIPHER_MODE_CFB) pt = fromHex("6bc1bee22e409f96e93d7e117393172a");

        DataBuffer in;
        fill(in, pt);
        // The returned buffer belongs to the caller, hence the unique_ptr here and around the
        // other calls that return a DataBuffer pointer.
        std::unique_ptr<DataBuffer> ct(aes.encrypt(in, log));
        ASSERT_TRUE(ct);
        std::vector<unsigned char> got = bytesOf(*ct);
        ASSERT_EQ(got.size(), pt.size());
        // Cuts the CFB output back to the two bytes its vector covers. The full length is checked
        // first, since resize would fill a short result with zeros.
        got.resize(k.ct.size());
        EXPECT_EQ(toHex(got), toHex(k.ct));

        // The same engine decrypts with no new setIV or key call, so encrypt must leave the
        // configured iv in place and decrypt must prepare its own direction.
        std::unique_ptr<DataBuffer> back(aes.decrypt(*ct, log));
        ASSERT_TRUE(back);
        EXPECT_EQ(toHex(bytesOf(*back)), toHex(pt));

        if (mode == CIPHER_MODE_ECB && pt.size() == 16) {
            unsigned char blk[16];
            // The one-block calls use the schedule that is loaded, and the second argument picks
            // its direction: true to encrypt, false to decrypt. That is why initRijndael runs
            // again before decryptOneBlock.
            aes.initRijndael(CIPHER_MODE_ECB, true, log);
            aes.encryptOneBlock(pt.data(), blk);
            EXPECT_EQ(toHex(blk, 16), toHex(k.ct));
            aes.initRijndael(CIPHER_MODE_ECB, false, log);
            aes.decryptOneBlock(blk, blk);  // in place
            EXPECT_EQ(toHex(blk, 16), toHex(pt));
        }
    }
}

TEST(AesKnownAnswer, CfbWholeBlocksMatchOpenssl)
{
    if (!haveOpenssl()) GTEST_SKIP() << "openssl not available";
    LogNull log;
    // The 48 bytes are three whole blocks, because the engine does not encrypt a partial CFB block
    // when nothing pads it.
    std::vector<unsigned char> key = pattern(32, 3), iv = pattern(16, 9), pt = pattern(48, 5);
    for (int bits : {128, 192, 256}) {
        SCOPED_TRACE(bits);
        std::vector<unsigned char> k(key.begin(), key.begin() + bits / 8);
        bool ok = false;
        // The reference is openssl's cfb1, which feeds back one bit at a time. It pins
        // CIPHER_MODE_CFB to that variant; the full-block feedback that openssl names plain cfb
        // gives other bytes.
        std::vector<unsigned char> ref = opensslEnc(
            "-aes-" + std::to_string(bits) + "-cfb1 -nopad -K " + toHex(k) + " -iv " + toHex(iv), pt,
            &ok);
        ASSERT_TRUE(ok);
        Rijndael2 aes;
        keyEngine(aes, k, CIPHER_MODE_CFB, iv);
        aes.paddingScheme = 99;
        DataBuffer in;
        fill(in, pt);
        std::unique_ptr<DataBuffer> ct(aes.encrypt(in, log));
        EXPECT_EQ(toHex(bytesOf(*ct)), toHex(ref));
    }
}

// Padded multi-block CBC/ECB output against openssl, which pads PKCS#7.
TEST(AesKnownAnswer, PaddedMultiBlockMatchesOpenssl)
{
    if (!haveOpenssl()) GTEST_SKIP() << "openssl not available";
    LogNull log;
    // The lengths sit around block limits. One byte is padded to 16 and 47 to 48, while the
    // aligned lengths 16 and 64 gain a whole block and become 32 and 80.
    struct Case {
        const char* name;
        int bits;
        int mode;
        size_t len;
    } cases[] = {
        {"cbc128-1", 128, CIPHER_MODE_CBC, 1},     {"cbc128-15", 128, CIPHER_MODE_CBC, 15},
        {"cbc192-16", 192, CIPHER_MODE_CBC, 16},   {"cbc256-47", 256, CIPHER_MODE_CBC, 47},
        {"cbc256-1000", 256, CIPHER_MODE_CBC, 1000}, {"ecb128-33", 128, CIPHER_MODE_ECB, 33},
        {"ecb256-64", 256, CIPHER_MODE_ECB, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The iv is made for ECB cases too and handed to the engine, but not to openssl. Matching
        // output then shows that ECB ignores it.
        std::vector<unsigned char> key = pattern(c.bits / 8, 11), iv = pattern(16, 2);
        std::vector<unsigned char> pt = pattern(c.len, 4);
        std::string args = std::string("-aes-") + std::to_string(c.bits) +
                           (c.mode == CIPHER_MODE_CBC ? "-cbc -iv " + toHex(iv) : "-ecb") +
                           " -K " + toHex(key);
        bool ok = false;
        std::vector<unsigned char> ref = opensslEnc(args, pt, &ok);
        ASSERT_TRUE(ok);

        // paddingScheme is not set here, so the match with openssl also fixes the engine's initial
        // scheme as PKCS#7.
        Rijndael2 aes;
        keyEngine(aes, key, c.mode, iv);
        DataBuffer in;
        fill(in, pt);
        std::unique_ptr<DataBuffer> ct(aes.encrypt(in, log));
        ASSERT_TRUE(ct);
        EXPECT_EQ(toHex(bytesOf(*ct)), toHex(ref));
        // The padding must not show in the caller's buffer. The encrypt2 call below encrypts this
        // same buffer again and would pad it twice.
        EXPECT_EQ(toHex(bytesOf(in)), toHex(pt)) << "input not restored";

        // And openssl's ciphertext opens here, padding removed.
        DataBuffer refDb;
        fill(refDb, ref);
        std::unique_ptr<DataBuffer> back(aes.decrypt(refDb, log));
        EXPECT_EQ(toHex(bytesOf(*back)), toHex(pt));

        // encrypt2 and decrypt2 write to a buffer of the caller and return a bool. The engine has
        // already run encrypt and decrypt by now, so equal CBC output shows that each call starts
        // again from the configured iv and not from the last block processed.
        DataBuffer out2;
        ASSERT_TRUE(aes.encrypt2(in, out2, log));
        EXPECT_EQ(toHex(bytesOf(out2)), toHex(ref));
        DataBuffer plain2;
        ASSERT_TRUE(aes.decrypt2(out2, plain2, log));
        EXPECT_EQ(toHex(bytesOf(plain2)), toHex(pt));
    }
}

// ---------------------------------------------------------------- key handling

TEST(AesSetup, KeyLengthRounding)
{
    Rijndael2 aes;
    EXPECT_EQ(aes.keyLength, 256);
    const struct {
        int in, want;
    } cases[] = {{0, 128}, {-5, 128}, {128, 128}, {129, 192}, {192, 192}, {193, 256}, {1000, 256}};
    // Lengths round up to the next AES size, so 129 gives 192 and 193 gives 256. Zero and negative
    // values give 128, and anything above 256 is held at 256. One engine runs through all the
    // cases, so an earlier length must not affect a later one.
    for (const auto& c : cases) EXPECT_EQ(aes.setKeyLength(c.in), c.want) << c.in;
}

// Short keys are zero-padded, long keys cut, an empty key is all zeros.
TEST(AesSetup, KeyMaterialIsPaddedOrCut)
{
    LogNull log;
    std::vector<unsigned char> pt = pattern(16);
    // Encrypts one ECB block as a fingerprint of the key the engine really uses: two calls give
    // equal text when their effective keys are equal. Each call has a fresh engine, so no key
    // bytes are left over from the one before.
    auto encWith = [&](int bits, const std::vector<unsigned char>& key) {
        Rijndael2 aes;
        // The length is set apart from the key, unlike in keyEngine, because these cases need the
        // two to disagree.
        aes.setKeyLength(bits);
        aes.setSecretKey2(key.data(), static_cast<int>(key.size()));
        aes.initRijndael(CIPHER_MODE_ECB, true, log);
        unsigned char out[16];
        aes.encryptOneBlock(pt.data(), out);
        return toHex(out, 16);
    };
    std::vector<unsigned char> k5 = {1, 2, 3, 4, 5};
    std::vector<unsigned char> k5padded = k5;
    k5padded.resize(16, 0);
    EXPECT_EQ(encWith(128, k5), encWith(128, k5padded));

    std::vector<unsigned char> k40 = pattern(40, 1);
    std::vector<unsigned char> k32(k40.begin(), k40.begin() + 32);
    // Bytes 32 to 39 of the long key must have no influence on the result.
    EXPECT_EQ(encWith(256, k40), encWith(256, k32));

    EXPECT_EQ(encWith(192, {}), encWith(192, std::vector<unsigned char>(24, 0)));
    // A 32-byte key under 128 bits uses only its first 16 bytes.
    std::vector<unsigned char> k16(k40.begin(), k40.begin() + 16);
    EXPECT_EQ(encWith(128, k32), encWith(128, k16));
}

TEST(AesSetup, SecretKeyAndIvAccessors)
{
    Rijndael2 aes;
    std::vector<unsigned char> key = pattern(20);
    DataBuffer kb;
    fill(kb, key);
    ASSERT_TRUE(aes.setSecretKey(kb));
    DataBuffer out;
    // Old content shows whether the getter replaces the buffer or adds to it; the comparison below
    // accepts replacing only.
    out.appendStr("old");
    ASSERT_TRUE(aes.getSecretKey(out));
    // The key comes back as the 20 bytes that were set, not filled up to the 32 that the engine's
    // initial 256-bit length calls for.
    EXPECT_EQ(toHex(bytesOf(out)), toHex(key));

    DataBuffer iv;
    fill(iv, {9, 8, 7});
    aes.setIV(iv);
    // An iv shorter than a block is filled with zeros, and below a 20-byte one is cut to its first
    // 16 bytes.
    EXPECT_EQ(toHex(aes.iv, 16), "09080700000000000000000000000000");
    fill(iv, pattern(20, 3));
    aes.setIV(iv);
    EXPECT_EQ(toHex(aes.iv, 16), toHex(pattern(20, 3).data(), 16));
    aes.setIV_16(nullptr);  // ignored
    EXPECT_EQ(toHex(aes.iv, 16), toHex(pattern(20, 3).data(), 16));
}

TEST(AesSetup, InvalidModeLeavesEngineUnready)
{
    RecordingLog log;
    Rijndael2 aes;
    aes.mode = 5;
    DataBuffer in;
    fill(in, pattern(32));
    std::unique_ptr<DataBuffer> ct(aes.encrypt(in, log));
    // Failure shows as an empty buffer and not as a null pointer, so a caller has to look at the
    // size or the log.
    ASSERT_TRUE(ct);
    EXPECT_EQ(ct->getSize(), 0u);
    EXPECT_FALSE(aes.ready);

    std::unique_ptr<DataBuffer> pt(aes.decrypt(in, log));
    ASSERT_TRUE(pt);
    EXPECT_EQ(pt->getSize(), 0u);
    // Both calls write to one log, so these two checks show that the messages appear, not which
    // call wrote them.
    EXPECT_TRUE(log.has("E:AES not initialized."));
    EXPECT_TRUE(log.has("E:AES decryption failed"));
}

// ---------------------------------------------------------------- block level

TEST(AesBlockLevel, ResultCodes)
{
    LogNull log;
    Rijndael2 aes;
    std::vector<unsigned char> in = pattern(48);
    unsigned char out[64];
    // Lengths at this level are in bits: 384 is the 48 bytes of in. With no schedule prepared the
    // call returns -5, and with a decryption schedule, as set up next, -6.
    EXPECT_EQ(aes.blockEncrypt(in.data(), 384, out, log), -5);
    aes.initRijndael(CIPHER_MODE_CBC, false, log);
    EXPECT_EQ(aes.blockEncrypt(in.data(), 384, out, log), -6);
    aes.initRijndael(CIPHER_MODE_CBC, true, log);
    // A null input or zero length counts as nothing to do and returns 0, not one of the negative
    // codes.
    EXPECT_EQ(aes.blockEncrypt(nullptr, 384, out, log), 0);
    EXPECT_EQ(aes.blockEncrypt(in.data(), 0, out, log), 0);

    // A known fill makes it visible if the next call writes to the output.
    std::memset(out, 0xAA, sizeof(out));
    EXPECT_EQ(aes.blockEncrypt(in.data(), 15 * 8, out, log), 0);
    EXPECT_EQ(out[0], 0xAA) << "a partial block must not be written";
    // The return value is also in bits. 47 bytes hold two whole blocks, hence 256, and the last 15
    // bytes are left for the caller to handle.
    EXPECT_EQ(aes.blockEncrypt(in.data(), 47 * 8, out, log), 256) << "two whole blocks";
    // Counter modes have their own in-place calls, so blockEncrypt answers -1 even though the
    // engine has been initialized.
    aes.initCtrMode(CIPHER_MODE_CTR, log);
    EXPECT_EQ(aes.blockEncrypt(in.data(), 384, out, log), -1);
}

TEST(AesBlockLevel, BlockEncrypt2GrowsShortChainAndTakesItAsIv)
{
    LogNull log;
    std::vector<unsigned char> key = pattern(16), pt = pattern(32, 2);
    Rijndael2 aes;
    keyEngine(aes, key, CIPHER_MODE_CBC);
    aes.initRijndael(CIPHER_MODE_CBC, true, log);
    DataBuffer chain;
    fill(chain, {1, 2, 3, 4, 5});
    unsigned char out[32];
    ASSERT_EQ(aes.blockEncrypt2(pt.data(), 256, out, chain, false), 256);
    // A short chain gains 16 bytes instead of being filled up to 16: 5 + 16 = 21. Code that reads
    // the chain must not take its size to be one block.
    EXPECT_EQ(chain.getSize(), 21u);

    // A second engine gets the iv that the short chain should amount to, the five bytes and eleven
    // zeros, and encrypts through blockEncrypt. Equal output proves which iv blockEncrypt2 used.
    Rijndael2 ref;
    std::vector<unsigned char> iv = {1, 2, 3, 4, 5};
    iv.resize(16, 0);
    keyEngine(ref, key, CIPHER_MODE_CBC, iv);
    ref.initRijndael(CIPHER_MODE_CBC, true, log);
    unsigned char want[32];
    ASSERT_EQ(ref.blockEncrypt(pt.data(), 256, want, log), 256);
    EXPECT_EQ(toHex(out, 32), toHex(want, 32));

    // The mode is changed with no new initRijndael, so the refusal follows the mode field as it is
    // at the time of the call.
    aes.mode = CIPHER_MODE_CFB;
    EXPECT_EQ(aes.blockEncrypt2(pt.data(), 256, out, chain, true), -1);
}

TEST(AesBlockLevel, DecryptErrorsAreLogged)
{
    Rijndael2 aes;
    // Every call below is refused, so one zeroed buffer can stand for input, output and iv.
    unsigned char buf[32] = {0};
    // A start value other than zero shows that a refused call sets the count to 0.
    unsigned outBytes = 99;
    {
        // Each step has its own log, so a message from an earlier step cannot satisfy a later
        // check.
        RecordingLog log;
        EXPECT_FALSE(aes.aesBlockDecrypt(buf, 256, buf, outBytes, log));
        EXPECT_EQ(outBytes, 0u);
        EXPECT_TRUE(log.has("E:AES not initialized."));
    }
    {
        RecordingLog log;
        EXPECT_FALSE(aes.aesBlockDecrypt2(buf, 256, buf, outBytes, buf, true, log));
        // The two decrypt calls word this error differently, "not yet initialized" here and "not
        // initialized" above, and the text is checked.
        EXPECT_TRUE(log.has("E:AES not yet initialized."));
    }
    {
        RecordingLog log;
        aes.initRijndael(CIPHER_MODE_CBC, true, log);
        EXPECT_FALSE(aes.aesBlockDecrypt(buf, 256, buf, outBytes, log)) << "encryption schedule";
    }
    {
        RecordingLog log;
        aes.initRijndael(4, false, log);
        EXPECT_FALSE(aes.aesBlockDecrypt(buf, 256, buf, outBytes, log));
        EXPECT_TRUE(log.has("E:AES invalid mode"));
        EXPECT_TRUE(log.has("D:mode=4"));
    }
    {
        RecordingLog log;
        aes.initRijndael(CIPHER_MODE_CFB, false, log);
        EXPECT_FALSE(aes.aesBlockDecrypt2(buf, 256, buf, outBytes, buf, true, log));
        EXPECT_TRUE(log.has("E:Invalid AES mode"));
        // CFB decrypts with the forward cipher; an inverse schedule would
        // give wrong plaintext, so it is refused.
        EXPECT_FALSE(aes.aesBlockDecrypt(buf, 256, buf, outBytes, log));
    }
}

// ---------------------------------------------------------------- buffer level

TEST(AesBufferLevel, PaddingAndInputRestoration)
{
    LogNull log;
    Rijndael2 aes;
    keyEngine(aes, pattern(16), CIPHER_MODE_CBC, pattern(16, 1));

    DataBuffer empty;
    // PKCS#7 by itself would turn empty input into one 16-byte block. Here the result is an empty
    // buffer, though not a null pointer.
    std::unique_ptr<DataBuffer> e(aes.encrypt(empty, log));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getSize(), 0u) << "no padding block for empty input";

    DataBuffer in;
    fill(in, pattern(16));
    std::unique_ptr<DataBuffer> ct(aes.encrypt(in, log));
    // Aligned input gains a full block of padding, 16 bytes becoming 32, so that decryption always
    // has a pad count to read at the end.
    EXPECT_EQ(ct->getSize(), 32u);
    EXPECT_EQ(in.getSize(), 16u);

    // Zero padding, whose removal would be a no-op, is built aside too: the
    // caller's buffer keeps its bytes.
    aes.paddingScheme = PAD_SCHEME_ZEROS;
    fill(in, pattern(20));
    std::unique_ptr<DataBuffer> ctz(aes.encrypt(in, log));
    EXPECT_EQ(ctz->getSize(), 32u);
    EXPECT_EQ(in.getSize(), 20u);
    EXPECT_TRUE(in.equals2(pattern(20).data(), 20));
}

TEST(AesBufferLevel, DecryptDropsPartialBlockAndLogsEmptiedResult)
{
    LogNull nolog;
    Rijndael2 aes;
    keyEngine(aes, pattern(16), CIPHER_MODE_ECB);
    aes.paddingScheme = 99;
    std::vector<unsigned char> pt = pattern(16);
    DataBuffer in;
    fill(in, pt);
    std::unique_ptr<DataBuffer> ct(aes.encrypt(in, nolog));
    // Four stray bytes make the ciphertext 20 long. decrypt handles the one whole block and drops
    // the rest without failing.
    ct->append("\x01\x02\x03\x04", 4);
    std::unique_ptr<DataBuffer> back(aes.decrypt(*ct, nolog));
    EXPECT_EQ(toHex(bytesOf(*back)), toHex(pt));

    // A final byte of 0x20 under scheme 0 removes more than the block.
    pt[15] = 0x20;
    fill(in, pt);
    // The scheme is still 99, so the block is encrypted as it stands and its last byte will look
    // like a pad count to decrypt.
    ct.reset(aes.encrypt(in, nolog));
    ASSERT_EQ(ct->getSize(), 16u);
    // From here decrypt reads the last byte, 0x20, as 32 bytes of padding. The block has 16, so
    // everything is removed and the result is empty rather than a failure. The two size entries in
    // the log tell this case from empty input, which logs another message.
    aes.paddingScheme = PAD_SCHEME_PKCS;
    RecordingLog log;
    back.reset(aes.decrypt(*ct, log));
    EXPECT_EQ(back->getSize(), 0u);
    EXPECT_TRUE(log.has("D:outSizeBeforeUnpadding=16"));
    EXPECT_TRUE(log.has("D:outSizeAfterUnpadding=0"));

    DataBuffer empty;
    RecordingLog log2;
    back.reset(aes.decrypt(empty, log2));
    EXPECT_EQ(back->getSize(), 0u);
    EXPECT_TRUE(log2.has("I:Input data size is 0."));
}

TEST(AesBufferLevel, ByteSwapOnDecrypt)
{
    LogNull log;
    Rijndael2 aes;
    keyEngine(aes, pattern(16), CIPHER_MODE_CBC);
    aes.paddingScheme = 99;
    DataBuffer in;
    fill(in, fromHex("00010203 04050607 08090a0b 0c0d0e0f"));
    std::unique_ptr<DataBuffer> ct(aes.encrypt(in, log));
    // Set after encryption, so the ciphertext is ordinary CBC output and the swap can come from
    // decrypt alone.
    aes.byteSwapOnDecrypt = true;
    std::unique_ptr<DataBuffer> back(aes.decrypt(*ct, log));
    // Each 4-byte group is reversed on its own, 00010203 becoming 03020100, while the groups keep
    // their order. The swap works on the plaintext; done on the ciphertext it would scramble the
    // block.
    EXPECT_EQ(toHex(bytesOf(*back)), "03020100070605040b0a09080f0e0d0c");
}

TEST(AesBufferLevel, CfbRoundTripIgnoresPartialBlock)
{
    LogNull log;
    Rijndael2 aes;
    keyEngine(aes, pattern(24), CIPHER_MODE_CFB, pattern(16, 3));
    aes.paddingScheme = 99;
    std::vector<unsigned char> pt = pattern(37);
    DataBuffer in;
    fill(in, pt);
    std::unique_ptr<DataBuffer> ct(aes.encrypt(in, log));
    // 37 bytes are two blocks and 5 bytes, and with no padding those 5 are lost. A caller using
    // CFB without padding must pass whole blocks to keep all its data.
    ASSERT_EQ(ct->getSize(), 32u);
    std::unique_ptr<DataBuffer> back(aes.decrypt(*ct, log));
    EXPECT_EQ(toHex(bytesOf(*back)), toHex(std::vector<unsigned char>(pt.begin(), pt.begin() + 32)));

    DataBuffer out2;
    // Under scheme 99 there is nothing to remove, so the call that skips unpadding must agree with
    // decrypt.
    ASSERT_TRUE(aes.decrypt2_noUnpad(*ct, out2, log));
    EXPECT_EQ(toHex(bytesOf(out2)), toHex(bytesOf(*back)));
}

// encrypt2 in a mode the block level refuses reports failure instead of
// handing back an unwritten buffer.
TEST(AesBufferLevel, Encrypt2FailsWhenNothingWasEncrypted)
{
    LogNull log;
    Rijndael2 aes;
    keyEngine(aes, pattern(16), CIPHER_MODE_CTR);
    DataBuffer in, out;
    fill(in, pattern(20));
    EXPECT_FALSE(aes.encrypt2(in, out, log));
    EXPECT_EQ(out.getSize(), 0u);
    // The input must also keep its 20 bytes when the call fails, not the 32 it would have with
    // padding.
    EXPECT_EQ(in.getSize(), 20u);

    DataBuffer empty;
    // Empty input counts as success and leaves out alone, so the old four bytes stay. A caller
    // that reuses an output buffer has to clear it first.
    out.appendStr("kept");
    EXPECT_TRUE(aes.encrypt2(empty, out, log));
    EXPECT_EQ(out.getSize(), 4u);
}

// ---------------------------------------------------------------- chunks

TEST(AesChunks, ChunkedEncryptionAndDecryptionMatchOneShot)
{
    LogNull log;
    struct Case {
        const char* name;
        int mode;
        std::vector<size_t> chunks;  // all but the last are whole blocks
    } cases[] = {
        {"cbc-3-chunks", CIPHER_MODE_CBC, {32, 48, 21}},
        {"cbc-last-aligned", CIPHER_MODE_CBC, {16, 32}},
        {"cbc-single-first-and-last", CIPHER_MODE_CBC, {64, 5}},
        {"ecb-3-chunks", CIPHER_MODE_ECB, {16, 16, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t total = 0;
        for (size_t n : c.chunks) total += n;
        std::vector<unsigned char> pt = pattern(total, 6);

        // The reference encrypts everything in one call with the same key and iv, so the joined
        // chunks must equal it byte for byte, padding included.
        Rijndael2 one;
        keyEngine(one, pattern(32, 8), c.mode, pattern(16, 4));
        DataBuffer all;
        fill(all, pt);
        std::unique_ptr<DataBuffer> want(one.encrypt(all, log));

        Rijndael2 aes;
        keyEngine(aes, pattern(32, 8), c.mode, pattern(16, 4));
        std::vector<unsigned char> got;
        // Holds the last ciphertext block of the previous chunk. The caller carries it between
        // calls; the first chunk does not need it and takes the engine's iv.
        DataBuffer chain;
        size_t off = 0;
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            DataBuffer piece;
            fill(piece, std::vector<unsigned char>(pt.begin() + off, pt.begin() + off + c.chunks[i]));
            off += c.chunks[i];
            // The first index goes to encryptFirstChunk, the last to encryptLastChunk and the rest
            // to encryptMiddleChunk, so the two-chunk cases make no middle call. The last call is
            // the one that pads: chunks of 32, 48 and 21 bytes give 32, 48 and 32.
            std::unique_ptr<DataBuffer> r(
                i == 0 ? aes.encryptFirstChunk(piece, log)
                       : i + 1 < c.chunks.size() ? aes.encryptMiddleChunk(piece, chain, log)
                                                 : aes.encryptLastChunk(piece, chain, log));
            ASSERT_TRUE(r);
            EXPECT_EQ(piece.getSize(), c.chunks[i]) << "chunk not restored";
            got.insert(got.end(), r->getData2(), r->getData2() + r->getSize());
            // The clear keeps the chain at one block; without it the new block would land behind
            // the old one. Stepping back 16 bytes needs a result of at least one block, which
            // every chunk size above gives.
            chain.clear();
            chain.append(r->getData2() + r->getSize() - 16, 16);
        }
        EXPECT_EQ(toHex(got), toHex(bytesOf(*want)));

        // Decrypt the ciphertext in uneven whole-block chunks.
        Rijndael2 dec;
        keyEngine(dec, pattern(32, 8), c.mode, pattern(16, 4));
        // Left unset on purpose of the call order: decryptFirstChunk starts from the engine's iv
        // and fills it, decryptMiddleChunk reads and renews it, and decryptLastChunk reads it.
        unsigned char dchain[16];
        std::vector<unsigned char> back;
        const std::vector<unsigned char> ct = bytesOf(*want);
        // The pieces are 16 bytes, 32 bytes and the rest. For cbc-3-chunks the 101 bytes were
        // padded to 112, which leaves 64 for the last. The cuts need not follow the chunks used to
        // encrypt, since those leave no trace in the ciphertext.
        const size_t cut1 = 16, cut2 = ct.size() > 48 ? 48 : 32;
        const size_t bounds[] = {0, cut1, cut2, ct.size()};
        for (int i = 0; i < 3; ++i) {
            DataBuffer piece;
            fill(piece, std::vector<unsigned char>(ct.begin() + bounds[i], ct.begin() + bounds[i + 1]));
            std::unique_ptr<DataBuffer> r(i == 0 ? dec.decryptFirstChunk(piece, dchain, log)
                                          : i == 1 ? dec.decryptMiddleChunk(piece, dchain, log)
                                                   : dec.decryptLastChunk(piece, dchain, log));
            ASSERT_TRUE(r);
            // Padding may come off in the last call alone. If an earlier one removed bytes, the
            // joined text would be too short.
            back.insert(back.end(), r->getData2(), r->getData2() + r->getSize());
        }
        EXPECT_EQ(toHex(back), toHex(pt));
    }
}

TEST(AesChunks, CounterAndCfbModesGiveEmptyChunks)
{
    for (int mode : {CIPHER_MODE_CFB, CIPHER_MODE_CTR, CIPHER_MODE_CTR_ZIP}) {
        RecordingLog rec;
        Rijndael2 aes;
        keyEngine(aes, pattern(16), mode);
        DataBuffer in, chain;
        fill(in, pattern(32));
        std::unique_ptr<DataBuffer> a(aes.encryptFirstChunk(in, rec));
        std::unique_ptr<DataBuffer> b(aes.encryptMiddleChunk(in, chain, rec));
        std::unique_ptr<DataBuffer> c(aes.encryptLastChunk(in, chain, rec));
        EXPECT_EQ(a->getSize() + b->getSize() + c->getSize(), 0u) << mode;
        // These modes are refused without a log entry, so the empty result is the one sign a
        // caller gets.
        EXPECT_TRUE(rec.entries.empty());
    }
}

// ---------------------------------------------------------------- counters

TEST(AesCounter, BigEndianCounterAdvancesAndWraps)
{
    LogNull log;
    Rijndael2 aes;
    keyEngine(aes, pattern(16), CIPHER_MODE_CTR);
    aes.initCtrMode(CIPHER_MODE_CTR, log);

    unsigned char counter[16] = {0}, ks[16] = {0};
    counter[15] = 0xFE;
    unsigned pos = 0;
    std::vector<unsigned char> data(20, 0);
    aes.inPlaceSshCtrEncryptOrDecrypt(data.data(), 20, counter, 16, ks, pos, log);
    // 20 bytes use one keystream block and 4 bytes of a second. Two blocks move the counter from
    // 0xFE to 0x100, which carries into the next byte.
    EXPECT_EQ(pos, 4u);
    EXPECT_EQ(toHex(counter, 16), "00000000000000000000000000000100") << "advanced by 2 with carry";

    unsigned char allOnes[16];
    std::memset(allOnes, 0xFF, 16);
    unsigned char e[16];
    // Must run before the counter call, which overwrites allOnes as it advances.
    aes.encryptOneBlock(allOnes, e);
    // Offset 0 makes the next call produce a new keystream block. With the old value of 4 it would
    // go on using the block in ks.
    pos = 0;
    unsigned char one = 0;
    aes.inPlaceSshCtrEncryptOrDecrypt(&one, 1, allOnes, 16, ks, pos, log);
    // XOR with a zero byte leaves the keystream itself, so this shows that the counter is
    // encrypted first and advanced afterwards.
    EXPECT_EQ(one, e[0]);
    EXPECT_EQ(toHex(allOnes, 16), std::string(32, '0'));

    // Nothing happens when an argument is missing.
    pos = 3;
    // A counter length of 0 makes the call do nothing, and pos keeps its value.
    aes.inPlaceSshCtrEncryptOrDecrypt(data.data(), 20, counter, 0, ks, pos, log);
    EXPECT_EQ(pos, 3u);
}

TEST(AesCounter, LittleEndianZipCounter)
{
    LogNull log;
    Rijndael2 aes;
    keyEngine(aes, pattern(32), CIPHER_MODE_CTR_ZIP);
    aes.initCtrMode(CIPHER_MODE_CTR_ZIP, log);

    // Starts at pos 16 and a zero counter: the first block is E(1).
    unsigned char counter[16] = {0}, ks[16] = {0};
    unsigned pos = 16;
    std::vector<unsigned char> data(20, 0);
    aes.inPlaceZipCtrEncryptOrDecrypt(data.data(), 20, counter, 8, ks, pos, log);
    unsigned char c1[16] = {1}, e1[16];
    aes.encryptOneBlock(c1, e1);
    EXPECT_EQ(toHex(data.data(), 16), toHex(e1, 16));
    // This call advances the counter before encrypting it, the reverse of the big-endian one. Its
    // two blocks are E(1) and E(2), and the counter stays at 2, the value last used.
    EXPECT_EQ(counter[0], 2);
    EXPECT_EQ(pos, 4u);

    unsigned char wrap[16];
    std::memset(wrap, 0xFF, 8);
    std::memset(wrap + 8, 0x77, 8);
    pos = 16;
    unsigned char b = 0;
    aes.inPlaceZipCtrEncryptOrDecrypt(&b, 1, wrap, 8, ks, pos, log);
    // The counter length of 8 limits the carry: the low eight bytes wrap to zero and the upper
    // eight keep their 0x77.
    EXPECT_EQ(toHex(wrap, 16), "00000000000000007777777777777777");
}

TEST(AesCounter, BigEndianModeMatchesOpensslOverManyBytes)
{
    if (!haveOpenssl()) GTEST_SKIP() << "openssl not available";
    LogNull log;
    // The iv ends in fffffe, so the third block needs a carry through three bytes. The 1000 bytes
    // take 63 blocks, which goes well past that point.
    std::vector<unsigned char> key = pattern(32, 5), iv = fromHex("00000000000000000000000000fffffe");
    std::vector<unsigned char> pt = pattern(1000, 2);
    bool ok = false;
    std::vector<unsigned char> ref =
        opensslEnc("-aes-256-ctr -K " + toHex(key) + " -iv " + toHex(iv), pt, &ok);
    ASSERT_TRUE(ok);
    Rijndael2 aes;
    keyEngine(aes, key, CIPHER_MODE_CTR);
    aes.initCtrMode(CIPHER_MODE_CTR, log);
    unsigned char counter[16], ks[16] = {0};
    std::memcpy(counter, iv.data(), 16);
    unsigned pos = 0;
    // pt is encrypted in place, so the openssl reference has to be made before this. 333 bytes are
    // 20 blocks and 13 bytes, and the second call resumes at offset 13.
    aes.inPlaceSshCtrEncryptOrDecrypt(pt.data(), 333, counter, 16, ks, pos, log);
    aes.inPlaceSshCtrEncryptOrDecrypt(pt.data() + 333, 667, counter, 16, ks, pos, log);
    EXPECT_EQ(toHex(pt), toHex(ref));
}

// Past 256 MiB a bit count no longer fits an int; buffer calls must still
// encrypt everything.
TEST(AesBufferLevel, BuffersBeyond256MiB)
{
    LogNull log;
    // 269484037 bytes are 2155872296 bits, just above the int limit of 2147483647. The extra 5
    // bytes leave a partial block that needs 11 bytes of padding.
    const unsigned n = (257u << 20) + 5;
    Rijndael2 aes;
    // In ECB each block stands alone, so one block near the end can be checked without encrypting
    // everything before it.
    keyEngine(aes, pattern(16), CIPHER_MODE_ECB);
    DataBuffer in;
    ASSERT_TRUE(in.ensureBuffer(n + 16));
    for (unsigned i = 0; i < n; ++i) in.appendChar(static_cast<unsigned char>(i * 7));
    std::unique_ptr<DataBuffer> ct(aes.encrypt(in, log));
    ASSERT_TRUE(ct);
    ASSERT_EQ(ct->getSize(), (n / 16 + 1) * 16);

    // The last full plaintext block encrypts alone to the same bytes.
    const unsigned lastFull = (n / 16 - 1) * 16;
    unsigned char blk[16];
    // Uses the encryption schedule that encrypt left loaded, so it has to come before decrypt. The
    // block starts beyond the int limit in bits, so a match shows that the tail was encrypted too.
    aes.encryptOneBlock(in.getData2() + lastFull, blk);
    EXPECT_EQ(toHex(blk, 16), toHex(ct->getData2() + lastFull, 16));

    std::unique_ptr<DataBuffer> back(aes.decrypt(*ct, log));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->getSize(), n);
    EXPECT_EQ(std::memcmp(back->getData2(), in.getData2(), n), 0);
}
