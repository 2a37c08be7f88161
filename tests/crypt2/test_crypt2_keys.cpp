// Keys, IVs and salts of the Crypt2 object: raw and encoded, random, from
// pass phrases, and PBKDF1/PBKDF2 against openssl kdf.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "Crypt2Fixture.h"
#include "OpensslPeer.h"
#include "RecordingLog.h"

using namespace crypt2test;
using vorntest::toHex;

namespace {

// openssl kdf prints "AB:CD:..."; back to lower-case hex without colons.
std::string opensslKdf(const std::string& args, bool* ok)
{
    // Standard error is thrown away here: the filter below keeps any character that is a hex
    // digit, so the letters a to f of an error message would end up in the key.
    std::string out = vorntest::runCommand("openssl kdf " + args + " 2>/dev/null", ok);
    std::string hex;
    // "AB:CD" becomes "abcd"; colons and line ends fall out because they are not hex digits. The
    // casts keep a negative char from reaching the ctype calls, where it would be undefined.
    for (char ch : out)
        if (std::isxdigit((unsigned char)ch)) hex += (char)std::tolower((unsigned char)ch);
    return hex;
}

// Folds the case of hex text from the object, so that it compares equal to toHex and to openssl's
// output, which are lower case in these tests.
std::string lowerHexOf(const std::string& encodedUpper)
{
    std::string s;
    for (char ch : encodedUpper) s += (char)std::tolower((unsigned char)ch);
    return s;
}

}  // namespace

TEST(Crypt2Keys, IvSetters)
{
    Crypt c;
    // A short IV is filled up with zero bytes to 16, and a long one is cut: 8 bytes gain 8 zeros,
    // and of the 20 bytes set next the first 16 stay.
    D eight(Bytes{1, 2, 3, 4, 5, 6, 7, 8}), out;
    c->put_IV(eight);
    c->get_IV(out);
    EXPECT_EQ(toHex(out.bytes()), "01020304050607080000000000000000");
    D twenty(Bytes(20, 9));
    c->put_IV(twenty);
    c->get_IV(out);
    EXPECT_EQ(out.bytes(), Bytes(16, 9));
    Crypt e;
    D none;
    EXPECT_FALSE(e->get_HasIV());
    e->get_IV(out);
    EXPECT_TRUE(out.bytes().empty()) << "no IV until one is set";
    // An empty binary IV counts as set and reads back as 16 zero bytes. The encoded setter below
    // treats empty input differently: it returns false and changes nothing.
    e->put_IV(none);
    EXPECT_TRUE(e->get_HasIV());
    e->get_IV(out);
    EXPECT_EQ(out.bytes(), Bytes(16, 0));

    // An empty encoded IV leaves the one set before.
    X empty(""), hex("hex");
    EXPECT_FALSE(c->SetEncodedIV(empty, hex));
    c->get_IV(out);
    EXPECT_EQ(out.bytes(), Bytes(16, 9));
    X ivText("000102030405060708090a0b0c0d0e0f");
    EXPECT_TRUE(c->SetEncodedIV(ivText, hex));
    X b64("base64"), enc;
    EXPECT_TRUE(c->GetEncodedIV(b64, enc));
    EXPECT_EQ(enc.str(), "AAECAwQFBgcICQoLDA0ODw==");
    // The encoded getter gives as many bytes as the algorithm's block: of the 16 bytes set above,
    // des shows the first 8. With pki there is no IV to show, and the text is empty.
    X desName("des"), pkiName("pki");
    c->put_CryptAlgorithm(desName);
    c->GetEncodedIV(hex, enc);
    EXPECT_EQ(enc.str(), "0001020304050607");
    c->put_CryptAlgorithm(pkiName);
    c->GetEncodedIV(hex, enc);
    EXPECT_EQ(enc.str(), "");

    // RandomizeIV: the block size of the algorithm; GenerateRandomIV 16.
    c->put_CryptAlgorithm(desName);
    c->RandomizeIV();
    c->get_IV(out);
    EXPECT_EQ(out.b.getSize(), 8u);
    // For the stream cipher the block size counts as 1, so one random byte is made.
    // GenerateRandomIV then gives 16 bytes although arc4 is still selected.
    X rc4("arc4");
    c->put_CryptAlgorithm(rc4);
    c->RandomizeIV();
    c->get_IV(out);
    EXPECT_EQ(out.b.getSize(), 1u);
    c->GenerateRandomIV();
    c->get_IV(out);
    EXPECT_EQ(out.b.getSize(), 16u);
}

TEST(Crypt2Keys, KeysAndSalts)
{
    Crypt c;
    X hex("hex"), keyText("000102030405060708090a0b0c0d0e0f1011121314151617");
    // Setting an encoded key also sets the key length: 48 hex digits are 24 bytes, so KeyLength
    // reads 192.
    EXPECT_TRUE(c->SetEncodedKey(keyText, hex));
    EXPECT_EQ(c->get_KeyLength(), 192);
    X enc;
    EXPECT_TRUE(c->GetEncodedKey(hex, enc));
    EXPECT_EQ(lowerHexOf(enc.str()), keyText.str());
    EXPECT_TRUE(enc.s.secure) << "the encoded key is a secret string";
    X empty("");
    // An empty key is refused, and the key set before stays with its length of 192 bits.
    EXPECT_FALSE(c->SetEncodedKey(empty, hex));
    EXPECT_EQ(c->get_KeyLength(), 192);
    D key;
    c->get_SecretKey(key);
    EXPECT_EQ(key.b.getSize(), 24u);
    EXPECT_TRUE(key.b.isSecure());

    // RandomizeKey takes its size from KeyLength, so the length has to be set first: 256 bits give
    // 32 bytes.
    c->put_KeyLength(256);
    c->RandomizeKey();
    c->get_SecretKey(key);
    EXPECT_EQ(key.b.getSize(), 32u);

    X salt("0011aabb");
    EXPECT_TRUE(c->SetEncodedSalt(salt, hex));
    D s;
    c->get_Salt(s);
    EXPECT_EQ(toHex(s.bytes()), "0011aabb");
    X b64("base64");
    EXPECT_TRUE(c->GetEncodedSalt(b64, enc));
    EXPECT_EQ(enc.str(), "ABGquw==");
    // Empty text is valid for a salt and clears it, whereas an empty key or IV is refused.
    EXPECT_TRUE(c->SetEncodedSalt(empty, hex));
    c->get_Salt(s);
    EXPECT_TRUE(s.bytes().empty());
}

// MD5 of the pass phrase's bytes, then MD5 of their base64, cut to the key
// length (never more than the 32 bytes).
TEST(Crypt2Keys, PassPhraseKeys)
{
    bool ok = false;
    // The reference is two MD5 digests joined, 32 bytes or 64 hex digits. Its pass phrase is
    // written as UTF-8 bytes, so the object must use the utf-8 charset to hash the same input.
    std::string ref = vorntest::runPython(
        "import hashlib,base64;p=b\"pass phrase \\xc3\\xa9\";"
        "print((hashlib.md5(p).digest()+hashlib.md5(base64.b64encode(p)).digest()).hex())",
        &ok);
    if (!ok) GTEST_SKIP() << "python3 is needed";
    X utf8("utf-8");
    for (int bits : {128, 192, 256, 512}) {
        Crypt c;
        c->put_Charset(utf8);
        c->put_KeyLength(bits);
        X pass("pass phrase \xc3\xa9");
        D key;
        EXPECT_TRUE(c->GenerateSecretKey(pass, key));
        // 192 bits take 24 bytes, which are 48 digits of the reference. The 512-bit case checks
        // the cap: it gives the same 32 bytes as 256.
        size_t n = bits >= 256 ? 32 : (size_t)bits / 8;
        EXPECT_EQ(toHex(key.bytes()), ref.substr(0, 2 * n)) << bits;
        EXPECT_TRUE(pass.s.secure);
        // The three ways to derive the key must agree: returned as bytes, stored in the object,
        // and returned as encoded text.
        EXPECT_TRUE(c->SetSecretKeyViaPassword(pass));
        D set;
        c->get_SecretKey(set);
        EXPECT_EQ(set.bytes(), key.bytes());
        X hex("hex"), enc;
        EXPECT_TRUE(c->GenEncodedSecretKey(pass, hex, enc));
        EXPECT_EQ(lowerHexOf(enc.str()), toHex(key.bytes()));
    }
    Crypt c;
    // The refused names come in upper case and with blanks around them, so the check must ignore
    // case and trim before it compares.
    for (const char* bad : {"ANSI", " ascii "}) {
        X pass("x"), name(bad), out;
        EXPECT_FALSE(c->GenEncodedSecretKey(pass, name, out));
        XString text;
        c->get_LastErrorText(text);
        EXPECT_NE(std::string(text.getUtf8()).find("Cannot use ansi/ascii for encoding binary bytes."),
                  std::string::npos);
    }
}

// PBKDF2 and PBKDF1 keys equal openssl kdf's on random passwords and salts.
TEST(Crypt2Keys, PbkdfAgreesWithOpensslKdf)
{
    if (!vorntest::haveOpensslTool()) GTEST_SKIP() << "openssl is needed";
    // Each password and each salt draws its own seed: 70 and 71 in the first case, 72 and 73 in
    // the next.
    unsigned seed = 70;
    struct Case {
        const char* hash;
        const char* ossl;
        int iter;
        int bits;
    };
    // The sizes cover whole and partial digests: 640 bits of SHA-512 need a second block of
    // output, 1024 bits of SHA-256 need four, and 100 bits are no whole number of bytes, so 100 /
    // 8 = 12 bytes are expected. "SHA-384" checks that a name in capitals with a hyphen is
    // understood.
    for (Case k : {Case{"sha1", "SHA1", 1, 160}, Case{"sha256", "SHA256", 1000, 256}, Case{"sha512", "SHA512", 7, 640},
                   Case{"md5", "MD5", 3, 100}, Case{"SHA-384", "SHA384", 2, 384}, Case{"sha256", "SHA256", 2, 1024}}) {
        Bytes pw = vorntest::randomBytes(13, seed++), salt = vorntest::randomBytes(16, seed++);
        bool ok = false;
        std::string ref = opensslKdf("-keylen " + std::to_string(k.bits / 8) + " -kdfopt digest:" + k.ossl +
                                         " -kdfopt hexpass:" + toHex(pw) + " -kdfopt hexsalt:" + toHex(salt) +
                                         " -kdfopt iter:" + std::to_string(k.iter) + " PBKDF2",
                                     &ok);
        ASSERT_TRUE(ok) << k.hash;
        Crypt c;
        // With the charset "hex" the password text is decoded to bytes, so random bytes that are
        // no valid text can serve as the password.
        X password(toHex(pw)), charset("hex"), hash(k.hash), saltText(toHex(salt)), enc("hex"), out;
        ASSERT_TRUE(c->Pbkdf2(password, charset, hash, saltText, k.iter, k.bits, enc, out));
        EXPECT_EQ(lowerHexOf(out.str()), ref) << k.hash << " " << k.bits;
    }
    // A text password in a named charset: the bytes of that charset.
    {
        bool ok = false;
        // The expected password bytes are UTF-16 with the low byte first and no byte order mark:
        // three characters give six bytes.
        std::string ref = opensslKdf("-keylen 20 -kdfopt digest:SHA1 -kdfopt hexpass:" +
                                         toHex(Bytes{'p', 0, 0xe9, 0, 'w', 0}) +
                                         " -kdfopt hexsalt:0102 -kdfopt iter:5 PBKDF2",
                                     &ok);
        ASSERT_TRUE(ok);
        Crypt c;
        X password("p\xc3\xa9w"), charset("utf-16"), hash("sha1"), salt("0102"), enc("hex"), out;
        ASSERT_TRUE(c->Pbkdf2(password, charset, hash, salt, 5, 160, enc, out));
        EXPECT_EQ(lowerHexOf(out.str()), ref);
    }
    // PBKDF1 (openssl's legacy provider); more bits than the digest give one digest.
    bool legacy = false;
    // This run just finds out whether openssl offers PBKDF1; its key is dropped. Without it the
    // test returns instead of skipping, since the PBKDF2 checks above have already run.
    opensslKdf("-provider legacy -provider default -keylen 16 -kdfopt digest:SHA1 -kdfopt pass:a -kdfopt salt:b "
               "-kdfopt iter:1 PBKDF1",
               &legacy);
    if (!legacy) return;
    // PBKDF1 can't give more than one digest, so each case asks for at most that: all 20 bytes of
    // SHA-1, 8 of MD5's 16, and all 32 of SHA-256.
    for (Case k : {Case{"sha1", "SHA1", 1000, 160}, Case{"md5", "MD5", 3, 64}, Case{"sha256", "SHA256", 2, 256}}) {
        bool ok = false;
        std::string ref = opensslKdf("-provider legacy -provider default -keylen " + std::to_string(k.bits / 8) +
                                         " -kdfopt digest:" + k.ossl + " -kdfopt pass:correct.horse" +
                                         " -kdfopt hexsalt:0011223344556677 -kdfopt iter:" + std::to_string(k.iter) +
                                         " PBKDF1",
                                     &ok);
        ASSERT_TRUE(ok) << k.hash;
        Crypt c;
        X password("correct.horse"), charset("utf-8"), hash(k.hash), salt("0011223344556677"), enc("hex"), out;
        ASSERT_TRUE(c->Pbkdf1(password, charset, hash, salt, k.iter, k.bits, enc, out));
        EXPECT_EQ(lowerHexOf(out.str()), ref) << k.hash;
    }
    Crypt c;
    X password("pw"), charset("utf-8"), hash("sha1"), salt("00"), enc("hex"), out;
    ASSERT_TRUE(c->Pbkdf1(password, charset, hash, salt, 2, 512, enc, out));
    // 512 bits were asked for, but one SHA-1 digest has 20 bytes, which are 40 hex digits.
    EXPECT_EQ(out.str().size(), 40u);
}
