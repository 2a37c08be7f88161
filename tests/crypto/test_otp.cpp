// RFC 2289 one-time passwords for MD4, MD5 and SHA-1 (appendix C), the
// output form, the seed's case, the hash choice by name, and the
// pass-phrase key from text in a charset.
#include <gtest/gtest.h>

#include <string>

#include "CryptoVectors.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/OneTimePassword.h"
#include "crypto/PassPhrase.h"
#include "encoding/vnCharset.h"

namespace {

// "0123456789abcdef" -> "0123 4567 89AB CDEF ".
std::string grouped(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i < hex.size(); ++i) {
        out += (char)std::toupper((unsigned char)hex[i]);
        if (i % 4 == 3)
            out += ' ';
    }
    return out;
}

std::string otp(const std::string& pp, const std::string& seed, int count, const char* hash)
{
    StringBuffer out;
    OneTimePassword::calculateOtp(pp.c_str(), seed.c_str(), count, hash, out);
    return out.getString();
}

}  // namespace

TEST(OneTimePassword, Rfc2289AppendixC)
{
    int n = 0;
    for (const auto& r : vorntest::loadVectorRecords("crypto/otp_kat.txt", 6)) {
        SCOPED_TRACE(r[0]);
        std::string pp = vorntest::fieldText(r[2]), seed = vorntest::fieldText(r[3]);
        EXPECT_EQ(otp(pp, seed, std::stoi(r[4]), r[1].c_str()), grouped(r[5]));
        ++n;
    }
    EXPECT_EQ(n, 27);
}

TEST(OneTimePassword, FormSeedCaseAndHashNames)
{
    std::string a = otp("This is a test.", "TeSt", 0, "md5");
    ASSERT_EQ(a.size(), 20u);
    EXPECT_EQ(a.back(), ' ');
    EXPECT_EQ(a[4], ' ');
    EXPECT_EQ(otp("This is a test.", "test", 0, "md5"), a) << "the seed is lower-cased";
    EXPECT_EQ(otp("This is a test.", "TEST", 0, "otp-MD5"), a);
    const std::string sha1 = otp("This is a test.", "TeSt", 0, "sha1");
    EXPECT_EQ(otp("This is a test.", "TeSt", 0, "SHA1"), sha1);
    EXPECT_EQ(otp("This is a test.", "TeSt", 0, "otp-sha1"), sha1);
    EXPECT_EQ(otp("This is a test.", "TeSt", 0, "whatever"), sha1) << "no md4/md5: SHA-1";
    EXPECT_EQ(otp("This is a test.", "TeSt", 0, "OTP-MD4"), "D185 4218 EBBB 0B51 ");
    // Count 99 is 100 hashes: one more step from count 98.
    EXPECT_NE(otp("x", "s", 98, "md5"), otp("x", "s", 99, "md5"));
    EXPECT_EQ(otp("x", "s", -1, "md5"), "") << "no value for a negative count";

    // The joined form and the text form agree.
    DataBuffer joined;
    joined.appendStr("testThis is a test.");
    StringBuffer out;
    out.append("stale");
    OneTimePassword::calculateOtp(joined, 0, "md5", out);
    EXPECT_EQ(std::string(out.getString()), a);
}

TEST(PassPhraseKey, TextInACharset)
{
    // The key of the text's bytes in the charset: Latin-1 é is one byte,
    // UTF-8 two.
    XString text;
    text.appendUtf8("caf\xc3\xa9");
    _vnCharset latin1, utf8;
    latin1.setByName("iso-8859-1");
    utf8.setByName("utf-8");
    DataBuffer k1, k2, r1, r2;
    PassPhrase::x2Key(text, latin1, k1);
    PassPhrase::x2Key(text, utf8, k2);
    PassPhrase::bytes2Key(reinterpret_cast<const unsigned char*>("caf\xe9"), 4, r1);
    PassPhrase::bytes2Key(reinterpret_cast<const unsigned char*>("caf\xc3\xa9"), 5, r2);
    EXPECT_EQ(vorntest::hexOf(k1), vorntest::hexOf(r1));
    EXPECT_EQ(vorntest::hexOf(k2), vorntest::hexOf(r2));
    EXPECT_EQ(k1.getSize(), 32u);
}
