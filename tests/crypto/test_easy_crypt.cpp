// Password envelopes: sizes, round trips, the fixed byte layout checked
// against openssl, and the string forms.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/EasyAes.h"
#include "crypto/EasyCrypt.h"
#include "crypto/PassPhrase.h"
#include "frame/LogBase.h"

using vorntest::toHex;

namespace {

// Only casts, so the pointer borrows the string's storage. In a call such as u8("abc") the
// temporary string lives until the end of that full expression, which covers the call it is passed
// to; keeping the pointer for a later statement would leave it dangling.
const unsigned char* u8(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Copies by length rather than up to a terminator, so decrypted bytes that contain NUL compare in
// full.
std::string str(const DataBuffer& db)
{
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

using vorntest::bytesOf;

// openssl enc -aes-N-cbc with a zero IV over data (openssl adds PKCS#7).
std::vector<unsigned char> opensslCbc(int bits, const std::vector<unsigned char>& key,
                                      const std::vector<unsigned char>& data, bool* ok)
{
    std::string dir = vorntest::makeTempDir("easy");
    std::string in = dir + "/in", out = dir + "/out";
    {
        // The inner scope closes the stream, which flushes it; without that openssl could read a
        // short or empty input file.
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    // The derived key is 32 bytes, but -K must match the cipher, so bits / 8 bytes are taken: 16
    // bytes (32 hex digits) for aes-128, all 32 for aes-256. The 32 '0' digits spell a 16-byte IV.
    vorntest::runCommand("openssl enc -aes-" + std::to_string(bits) + "-cbc -K " +
                             toHex(key.data(), static_cast<size_t>(bits / 8)) + " -iv " +
                             std::string(32, '0') + " -in " + in + " -out " + out,
                         ok);
    std::vector<unsigned char> r = vorntest::readFile(out);
    vorntest::removeTree(dir);
    return r;
}

}  // namespace

TEST(EasyCrypt, EnvelopeSizesAndRoundTrip)
{
    LogNull log;
    // Two padding layers explain the sizes. 15 bytes are padded to 16 and the cipher adds a whole
    // block, giving 32; 16 bytes grow to 32 and then 48; 1000 grow to 1008 and then 1024. The
    // result is 16 * (n / 16 + 2).
    const struct {
        unsigned n, sealed;
    } cases[] = {{1, 32}, {3, 32}, {15, 32}, {16, 48}, {31, 48}, {32, 64}, {1000, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        std::string plain(c.n, 'k');
        // The letters repeat after 26 positions, not 16, so neighbouring cipher blocks get
        // different plaintext and a swapped or repeated block would show in the comparison.
        for (unsigned i = 0; i < c.n; ++i) plain[i] = static_cast<char>('a' + (i * 7) % 26);
        DataBuffer sealed, opened;
        ASSERT_TRUE(EasyCrypt::encryptData(1, 128, "secret", u8(plain), c.n, sealed, log));
        EXPECT_EQ(sealed.getSize(), c.sealed);
        ASSERT_TRUE(EasyCrypt::decryptData(1, 128, "secret", sealed.getData2(), sealed.getSize(),
                                           opened, log));
        EXPECT_EQ(str(opened), plain);
    }
}

// The layout binds stored vault and queue files: the envelope is AES-CBC
// (zero IV) of P plus its PKCS#7 padding, padded once more by the cipher.
TEST(EasyCrypt, LayoutMatchesOpensslOfOncePaddedPlaintext)
{
    LogNull log;
    bool ok = false;
    vorntest::runCommand("openssl version", &ok);
    // GTEST_SKIP returns from the test, so the loops below run only with a working openssl.
    if (!ok) GTEST_SKIP() << "openssl not available";
    for (int bits : {128, 192, 256}) {
        // One length below a block, one exact block and one in between multiples: the first layer
        // adds 13, 16 and 3 bytes.
        for (unsigned n : {3u, 16u, 45u}) {
            SCOPED_TRACE(std::to_string(bits) + "/" + std::to_string(n));
            std::string plain(n, 'x');
            std::vector<unsigned char> p1(plain.begin(), plain.end());
            // Ranges from 1 to 16. A multiple of 16 gets a full extra block, as PKCS#7 requires so
            // that the last byte can be read as the pad count.
            const unsigned pad = 16 - n % 16;
            p1.insert(p1.end(), pad, static_cast<unsigned char>(pad));
            DataBuffer key;
            PassPhrase::str2Key("vault master", key);
            // The data passed in carries one layer already and openssl adds the second. For n =
            // 16, p1 has 32 bytes and ref has 48.
            std::vector<unsigned char> ref = opensslCbc(bits, bytesOf(key), p1, &ok);
            ASSERT_TRUE(ok);
            DataBuffer sealed;
            ASSERT_TRUE(EasyCrypt::encryptData(1, bits, "vault master", u8(plain), n, sealed, log));
            EXPECT_EQ(toHex(bytesOf(sealed)), toHex(ref));
        }
    }
}

TEST(EasyCrypt, DeterministicEmptyAndWrongPassword)
{
    LogNull log;
    DataBuffer a, b;
    ASSERT_TRUE(EasyCrypt::encryptData(1, 128, "pw", u8("abc"), 3, a, log));
    ASSERT_TRUE(EasyCrypt::encryptData(1, 128, "pw", u8("abc"), 3, b, log));
    EXPECT_EQ(toHex(bytesOf(a)), toHex(bytesOf(b))) << "fixed IV, no salt";

    DataBuffer out;
    // Old content makes the size check meaningful: empty input has to succeed and also clear the
    // output, in both directions. No padding block is produced for it.
    out.appendStr("previous");
    EXPECT_TRUE(EasyCrypt::encryptData(1, 128, "pw", u8(""), 0, out, log));
    EXPECT_EQ(out.getSize(), 0u);
    out.appendStr("previous");
    // A null pointer is accepted here because the length is 0; with length 3 the encrypt call
    // further down has to fail.
    EXPECT_TRUE(EasyCrypt::decryptData(1, 128, "pw", nullptr, 0, out, log));
    EXPECT_EQ(out.getSize(), 0u);

    // No check detects a wrong password: the call succeeds with other bytes.
    DataBuffer wrong;
    EXPECT_TRUE(EasyCrypt::decryptData(1, 128, "not pw", a.getData2(), a.getSize(), wrong, log));
    EXPECT_NE(str(wrong), "abc");

    DataBuffer none;
    EXPECT_FALSE(EasyCrypt::encryptData(1, 128, nullptr, u8("abc"), 3, none, log));
    EXPECT_FALSE(EasyCrypt::encryptData(1, 128, "pw", nullptr, 3, none, log));
    EXPECT_FALSE(EasyCrypt::decryptData(1, 128, nullptr, a.getData2(), a.getSize(), none, log));
}

TEST(EasyCrypt, UnknownAlgorithmsAreRefused)
{
    LogNull log;
    DataBuffer out;
    // Ids 1 to 3 are the ones the envelope tests use, so 0 and 4 sit just outside that range.
    for (int alg : {0, 4, 7}) {
        EXPECT_FALSE(EasyCrypt::encryptData(alg, 128, "pw", u8("abc"), 3, out, log)) << alg;
        // The input is 32 characters, two whole blocks, so its length gives no ground for refusal
        // and the id must be what is rejected.
        EXPECT_FALSE(EasyCrypt::decryptData(alg, 128, "pw", u8("abcdefghijklmnopqrstuvwxyz012345"),
                                            32, out, log))
            << alg;
    }
}

TEST(EasyCrypt, StringForms)
{
    LogNull log;
    StringBuffer empty;
    // The string is replaced in place, and an empty one stays empty instead of turning into
    // encoded padding.
    EasyCrypt::aesEncryptString("pw", empty, log);
    EXPECT_EQ(empty.getSize(), 0u);

    StringBuffer text;
    text.append("abc");
    EasyCrypt::aesEncryptString("pw", text, log);
    // 3 bytes seal to 32, and base64 turns 32 bytes into 11 groups of 4 characters, hence 44.
    EXPECT_EQ(text.getSize(), 44u);
    EXPECT_EQ(std::strchr(text.getString(), '\n'), nullptr);

    DataBuffer sealed;
    // Sealing the same text through the data form with a 128-bit key gives the bytes that the
    // string form should hold in base64.
    EasyCrypt::encryptData(1, 128, "pw", u8("abc"), 3, sealed, log);
    bool ok = false;
    // Hex keeps the binary envelope intact on the command line, and sys.stdout.write adds no
    // newline that would upset the exact comparison.
    std::string ref = vorntest::runCommand(
        "python3 -c \"import base64,sys; sys.stdout.write(base64.b64encode(bytes.fromhex('" +
            toHex(bytesOf(sealed)) + "')).decode())\"",
        &ok);
    // Without python3 just this comparison is left out; the decryption below still runs.
    if (ok) {
        EXPECT_STREQ(text.getString(), ref.c_str());
    }

    EasyCrypt::aesDecryptString("pw", text, log);
    EXPECT_STREQ(text.getString(), "abc");
}

TEST(EasyAes, RawKeyEqualsPasswordWithTheSameKey)
{
    LogNull log;
    DataBuffer key;
    PassPhrase::str2Key("master", key);
    const std::string plain = "private key bytes \x01\x02\x03";
    DataBuffer byKey, byPassword, unused;
    // A null password makes the call use the raw key buffer. The key comes from str2Key, so
    // equality with the password form shows that both paths arrive at the same cipher key.
    ASSERT_TRUE(EasyAes::encryptData(256, nullptr, key, u8(plain), static_cast<unsigned>(plain.size()),
                                     byKey, log));
    // With a password given, the key argument stays an empty buffer and must not affect the
    // result.
    ASSERT_TRUE(EasyAes::encryptData(256, "master", unused, u8(plain),
                                     static_cast<unsigned>(plain.size()), byPassword, log));
    EXPECT_EQ(toHex(bytesOf(byKey)), toHex(bytesOf(byPassword)));

    // EasyCrypt's AES envelope is the same envelope.
    DataBuffer viaCrypt;
    ASSERT_TRUE(EasyCrypt::encryptData(1, 256, "master", u8(plain),
                                       static_cast<unsigned>(plain.size()), viaCrypt, log));
    EXPECT_EQ(toHex(bytesOf(viaCrypt)), toHex(bytesOf(byKey)));

    DataBuffer opened;
    // The same rule holds for decryption: null password, key taken from the buffer.
    ASSERT_TRUE(EasyAes::decryptData(256, nullptr, key, byKey.getData2(), byKey.getSize(), opened, log));
    EXPECT_EQ(str(opened), plain);

    DataBuffer none;
    // A valid key does not excuse null data with a nonzero length.
    EXPECT_FALSE(EasyAes::encryptData(256, nullptr, key, nullptr, 5, none, log));
}

TEST(EasyAes, StringForms)
{
    LogNull log;
    StringBuffer text;
    text.append("PFX password");
    EasyAes::aesEncryptString(256, "master", text, log);
    // 12 characters are padded to 16, sealed to 32 bytes and encoded as 44 characters.
    EXPECT_EQ(text.getSize(), 44u);
    EasyAes::aesDecryptString(256, "master", text, log);
    EXPECT_STREQ(text.getString(), "PFX password");

    // The text holds the decrypted password at this point, so a size of 0 afterwards proves that
    // it was emptied. The calls return nothing that is checked here, so callers see the failure as
    // an empty string.
    EasyAes::aesEncryptString(256, nullptr, text, log);
    EXPECT_EQ(text.getSize(), 0u) << "a null password empties the text";
    // Refilled because the previous call left it empty, and the next size check would otherwise
    // prove nothing.
    text.append("x");
    EasyAes::aesDecryptString(256, nullptr, text, log);
    EXPECT_EQ(text.getSize(), 0u);
}
