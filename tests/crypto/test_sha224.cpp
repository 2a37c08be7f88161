// SHA-224 through its own factory and HMAC over the Sha2 variants (the MAC
// digests of PKCS#12): FIPS 180-4 and RFC 4231 known answers, python's
// hashlib and hmac on messages around the block boundaries, the bits
// constructor keeping 224 inert.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "crypto/Hmac.h"
#include "crypto/Sha2.h"

namespace {

// piece must be above 0, or the loop would never advance on a message with bytes in it. For an
// empty message AddData is not called at all, and the digest comes from the start state alone. A
// failed factory gives "", which matches no digest.
std::string sha224Hex(const std::string& msg, size_t piece)
{
    std::unique_ptr<Sha2> h(Sha2::createSha224());
    if (!h)
        return "";
    for (size_t off = 0; off < msg.size(); off += piece)
        h->AddData(msg.data() + off, (unsigned)std::min(piece, msg.size() - off));
    unsigned char d[64];
    h->FinalDigest((char*)d);
    return vorntest::toHex(d, (size_t)h->digestLen());
}

// A refused call also gives "", so it shows up as a mismatch with the expected MAC.
std::string hmacHex(int bits, const std::string& key, const std::string& msg)
{
    DataBuffer out;
    if (!Hmac::sha2Hmac(bits, (const unsigned char*)key.data(), (int)key.size(), (const unsigned char*)msg.data(),
                        (unsigned)msg.size(), out))
        return "";
    return vorntest::hexOf(out);
}

}  // namespace

TEST(Sha224, KnownAnswers)
{
    struct Case {
        std::string msg;
        const char* digest;
    } cases[] = {
        { "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7" },
        { "", "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
          "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525" },
        { std::string(1000000, 'a'), "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67" },
    };
    for (const Case& c : cases) {
        // size + 1 feeds the message in one piece and keeps piece above 0 for the empty message.
        EXPECT_EQ(sha224Hex(c.msg, c.msg.size() + 1), c.digest) << c.msg.size();
        EXPECT_EQ(sha224Hex(c.msg, 7), c.digest) << c.msg.size() << " in pieces";
    }
    // The copy carries on as SHA-224, the reset starts SHA-224 again.
    std::unique_ptr<Sha2> h(Sha2::createSha224());
    h->AddData("ab", 2);
    // The copy is taken in mid-message with "ab" already fed, so adding "c" must give the digest
    // of "abc".
    std::unique_ptr<Sha2> copy(h->createCopy());
    copy->AddData("c", 1);
    unsigned char d[64];
    copy->FinalDigest((char*)d);
    EXPECT_EQ(vorntest::toHex(d, 28), cases[0].digest);
    EXPECT_EQ(copy->digestLen(), 28);
    // No reset is called in between: FinalDigest itself must put the object back to the SHA-224
    // start. Starting again from SHA-256's words would give another digest.
    copy->AddData("abc", 3);
    copy->FinalDigest((char*)d);
    EXPECT_EQ(vorntest::toHex(d, 28), cases[0].digest);
    // createAny(224) is SHA-224; the bits constructor keeps 224 inert.
    std::unique_ptr<Sha2> any(Sha2::createAny(224));
    EXPECT_EQ(any->digestLen(), 28);
    // The same number 224 means different things to the two factories: createAny gives a working
    // 28-byte digest, createNewObject an object whose digest length is 0.
    std::unique_ptr<Sha2> inert(Sha2::createNewObject(224));
    EXPECT_EQ(inert->digestLen(), 0);
}

// The 131-byte key is longer than the 64-byte block, so HMAC hashes it down to 28 bytes first. The
// value 160 selects HMAC-SHA-1, with a 20-byte MAC.
TEST(Sha2Hmac, Rfc4231AndEveryVariant)
{
    // RFC 4231 test cases 1, 2 and 6 for HMAC-SHA-224, and the others' case 2.
    struct Case {
        int bits;
        std::string key, msg;
        const char* mac;
    } cases[] = {
        { 224, std::string(20, '\x0b'), "Hi There", "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22" },
        { 224, "Jefe", "what do ya want for nothing?", "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44" },
        { 224, std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
          "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e" },
        { 160, "Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79" },
        { 256, "Jefe", "what do ya want for nothing?",
          "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843" },
        { 384, "Jefe", "what do ya want for nothing?",
          "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649" },
        { 512, "Jefe", "what do ya want for nothing?",
          "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a"
          "34d4a6b4b636e070a38bce737" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(hmacHex(c.bits, c.key, c.msg), c.mac) << c.bits << " " << c.msg;
    DataBuffer out;
    // An unsupported size returns false and also empties the output, so a caller cannot take old
    // bytes for a MAC.
    out.appendStr("stale");
    EXPECT_FALSE(Hmac::sha2Hmac(128, (const unsigned char*)"k", 1, (const unsigned char*)"m", 1, out));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(Sha2Hmac, PythonAroundBlockBoundaries)
{
    // Keys and messages of lengths around the 64- and 128-byte blocks.
    const int lengths[] = { 0, 1, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 200 };
    // 55 and 56 lie on either side of the one-block finish for 64-byte blocks (55 + 1 + 8 = 64),
    // 111 and 112 for 128-byte blocks (111 + 1 + 16 = 128). As key lengths, 65 and 129 are the
    // first that HMAC must hash down.
    std::string expected, got;
    bool ok = false;
    // The lengths, both byte formulas and the order of the hashes are repeated in the C++ loop
    // below. Change them on both sides together, since the two outputs are compared as one text.
    expected = vorntest::runCommand(
        "/usr/bin/python3 -c \"import hashlib, hmac\n"
        "for n in (0, 1, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 200):\n"
        "  m = bytes((i * 7 + 3) % 256 for i in range(n)); k = bytes((i * 5 + 1) % 256 for i in range(n))\n"
        "  print(hashlib.sha224(m).hexdigest(), *[hmac.new(k, m, h).hexdigest() for h in "
        "('sha1', 'sha224', 'sha256', 'sha384', 'sha512')])\"",
        &ok);
    if (!ok)
        GTEST_SKIP() << "no python3";
    for (int n : lengths) {
        std::string m, k;
        for (int i = 0; i < n; ++i) {
            m += (char)((i * 7 + 3) % 256);
            k += (char)((i * 5 + 1) % 256);
        }
        // Builds the line python prints: the digest, then the five MACs from SHA-1 to SHA-512 with
        // a space before each. Pieces of 13 bytes put block edges inside a piece.
        got += sha224Hex(m, 13);
        for (int bits : { 160, 224, 256, 384, 512 })
            got += " " + hmacHex(bits, k, m);
        got += "\n";
    }
    EXPECT_EQ(got, expected);
}
