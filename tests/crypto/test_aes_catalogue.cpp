// Cipher and hash name tables, and the base64 coder the crypto code uses.
#include <gtest/gtest.h>

#include <string>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/CryptDefs.h"

// Names match whatever their case and with white space around them. Unknown, empty and null names
// all give 2, the id of aes, so a caller cannot tell a misspelt name from a request for AES.
TEST(CipherCatalogue, EncryptionNamesToIds)
{
    const struct {
        const char* name;
        int id;
    } cases[] = {
        {"aes", 2},          {"AES-256", 2},       {"  Rijndael  ", 2}, {"rjindael", 2},
        {"xyz", 2},          {"", 2},              {"blowfish_old", 2}, {"blowfish", 3},
        {"Blowfish2", 6},    {"pbes1", 10},        {"PBES2", 11},       {"twofish", 4},
        {"des", 7},          {"3-DES", 7},         {"tripledes", 7},    {"TDES", 7},
        {"rc2", 8},          {"ARCFOUR128", 9},    {"arc4", 9},         {"rc4", 9},
        {"pki", 1},          {"none", 5},          {"\tnone\n", 5},     {"ChaCha20", 12},
        {"chacha20-poly1305", 12}, {"xchacha20", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(CryptDefs::encryptAlg_strToInt(c.name), c.id) << c.name;
    EXPECT_EQ(CryptDefs::encryptAlg_strToInt(nullptr), 2);
}

TEST(CipherCatalogue, EncryptionIdsToNames)
{
    const char* names[] = {"pki", "aes", "blowfish_old", "twofish", "none", "blowfish",
                           "des", "rc2", "arc4", "pbes1", "pbes2", "chacha20"};
    for (int id = 1; id <= 12; ++id) {
        StringBuffer sb;
        // The leading "x" shows that the name is appended and does not replace what the buffer
        // holds.
        sb.append("x");
        EXPECT_TRUE(CryptDefs::encryptAlg_intToStr(id, sb));
        EXPECT_STREQ(sb.getString(), (std::string("x") + names[id - 1]).c_str());
    }
    // Ids on either side of 1 to 12 return false and add no text.
    for (int id : {0, 13, -1}) {
        StringBuffer sb;
        EXPECT_FALSE(CryptDefs::encryptAlg_intToStr(id, sb));
        EXPECT_EQ(sb.getSize(), 0u);
    }
}

TEST(CipherCatalogue, HashNamesAndIds)
{
    const struct {
        const char* name;
        int id;
    } cases[] = {
        {"sha1", 1},         {"SHA-256", 7},  {"sha384", 2},     {"sha512", 3},
        {"md2", 4},          {"md4", 8},      {"MD5", 5},        {"ripemd128", 9},
        {"ripemd-160", 10},  {"ripemd256", 11}, {"ripemd320", 12}, {"haval", 6},
        {"gost r 34.11-94", 13}, {"GOST R 34.11-94", 13}, {"sha224", 1}, {"", 1},
    };
    // Unknown and empty names fall back to 1, which is sha1; sha224 is one of them.
    for (const auto& c : cases) EXPECT_EQ(CryptDefs::hashAlg_strToInt(c.name), c.id) << c.name;

    // Each id must survive the trip to a name and back, so a new hash needs an entry in both
    // directions.
    for (int id = 1; id <= 13; ++id) {
        StringBuffer sb;
        ASSERT_TRUE(CryptDefs::hashAlg_intToStr(id, sb));
        EXPECT_EQ(CryptDefs::hashAlg_strToInt(sb.getString()), id) << sb.getString();
    }
    StringBuffer bad;
    EXPECT_FALSE(CryptDefs::hashAlg_intToStr(14, bad));
    // An unknown id returns false but still writes "sha1", unlike the cipher lookup, which leaves
    // its buffer empty. Callers must check the return value, not the text.
    EXPECT_STREQ(bad.getString(), "sha1");
}

// RFC 4648 section 10 vectors, and python's base64 for binary data.
TEST(CryptBase64, EncodeAndDecode)
{
    // The lengths cover each remainder modulo 3: one byte left over ends in "==", two in "=", none
    // in no padding.
    const struct {
        const char* plain;
        const char* b64;
    } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        StringBuffer sb;
        ASSERT_TRUE(CryptDefs::base64Encode(reinterpret_cast<const unsigned char*>(c.plain),
                                            static_cast<unsigned>(strlen(c.plain)), sb));
        EXPECT_STREQ(sb.getString(), c.b64);
        DataBuffer db;
        ASSERT_TRUE(CryptDefs::base64Decode(c.b64, static_cast<unsigned>(strlen(c.b64)), db));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize()), c.plain);
    }

    std::vector<unsigned char> bin(300);
    // Past i = 255 the subtraction wraps, so byte 256 is 0xFF again, the same as the modulo in the
    // python line.
    for (size_t i = 0; i < bin.size(); ++i) bin[i] = static_cast<unsigned char>(255 - i);
    StringBuffer sb;
    CryptDefs::base64Encode(bin.data(), 300, sb);
    bool ok = false;
    std::string ref = vorntest::runCommand(
        "python3 -c \"import base64,sys; sys.stdout.write(base64.b64encode(bytes((255-i)%256 for i in range(300))).decode())\"",
        &ok);
    // Without python the comparison is left out and the test goes on. The 300 bytes make 400
    // characters, so a line break added by the encoder would show up here.
    if (ok) {
        EXPECT_EQ(std::string(sb.getString()), ref);
    }

    // Whitespace and stray bytes are skipped; '=' ends the data.
    const char* messy = " Zm9v\r\nYm.Fy\t== Zm9v";
    // The characters kept are Zm9vYmFy, which decode to "foobar". The group after "==" must be
    // ignored, or "foo" would follow.
    DataBuffer db;
    ASSERT_TRUE(CryptDefs::base64Decode(messy, static_cast<unsigned>(strlen(messy)), db));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize()), "foobar");
}
