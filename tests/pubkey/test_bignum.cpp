// The big-number layer: byte, base64 and SSH forms of LibTomMath integers
// and of the word-array numbers, and the prime tests over table bases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "pubkey/VornBignum.h"
#include "pubkey/VornMp.h"

using vorntest::fromHex;

TEST(VornMp, BytesBase64AndHex)
{
    LogNull log;
    _vnMpInt v;
    StringBuffer b64;
    EXPECT_FALSE(VornMp::to_base64(v, 0, b64, true, log));  // zero
    // 65537 is the bytes 01 00 01, exactly one base64 group, so the text has no padding.
    mp_set_u32(v, 65537);
    ASSERT_TRUE(VornMp::to_base64(v, 0, b64, true, log));
    EXPECT_STREQ(b64.getString(), "AQAB");

    // 128 bytes with a top bit: fixed length 129 with and without the odd flag.
    std::vector<unsigned char> bytes(128, 0xAB);
    ASSERT_TRUE(VornMp::from_bytes(v, bytes.data(), 128));
    StringBuffer odd, even;
    VornMp::to_base64(v, 129, odd, true, log);
    VornMp::to_base64(v, 129, even, false, log);
    _vnMpInt back;
    ASSERT_TRUE(VornMp::read_base64(back, odd.getString(), log));
    EXPECT_EQ(mp_cmp(back, v), MP_EQ);
    DataBuffer d1, d2;
    d1.appendEncoded(odd.getString(), "base64");
    d2.appendEncoded(even.getString(), "base64");
    // The value itself fills 128 bytes. Asked for 129, the call with the flag true keeps to those
    // 128, and the one with false pads to the full length.
    EXPECT_EQ(d1.getSize(), 128u);
    EXPECT_EQ(d2.getSize(), 129u);
    EXPECT_FALSE(VornMp::read_base64(back, "", log));

    StringBuffer hex;
    VornMp::to_hex(v, hex);
    // Two digits for each of the 128 bytes: the set top bit brings no leading 00 into the hex
    // form.
    EXPECT_EQ(hex.getSize(), 256u);
    _vnMpInt h;
    ASSERT_TRUE(VornMp::from_hex(h, hex.getString()));
    EXPECT_EQ(mp_cmp(h, v), MP_EQ);
    DataBuffer fixed;
    // 0x0102 needs two bytes: a width of 4 is filled with zeros on the left, and a width of 1
    // fails.
    mp_set_u32(v, 0x0102);
    ASSERT_TRUE(VornMp::to_fixed_db(v, 4, fixed));
    EXPECT_EQ(vorntest::hexOf(fixed), "00000102");
    EXPECT_FALSE(VornMp::to_fixed_db(v, 1, fixed));
}

TEST(VornMp, PrimeTestsOverTableBases)
{
    _vnMpInt v;
    bool isPrime = false;
    mp_set_u32(v, 15);
    ASSERT_TRUE(VornMp::prime_millerRabin(v, 0, 8, isPrime));
    EXPECT_FALSE(isPrime);
    // The two numbers are a start and an end index into the base table, end excluded. An empty
    // range leaves even the composite 15 reported as prime, so a caller must pass at least one
    // base.
    ASSERT_TRUE(VornMp::prime_millerRabin(v, 3, 3, isPrime));  // no tests
    EXPECT_TRUE(isPrime);
    // 2^127 - 1 is prime; Carmichael 561 fools Fermat to base 2 but not MR.
    ASSERT_EQ(mp_read_radix(v, "7fffffffffffffffffffffffffffffff", 16), MP_OKAY);
    ASSERT_TRUE(VornMp::prime_millerRabin(v, 1, 8, isPrime));
    EXPECT_TRUE(isPrime);
    ASSERT_TRUE(VornMp::prime_is_prime(v, 8, isPrime));
    EXPECT_TRUE(isPrime);
    mp_set_u32(v, 561);
    ASSERT_TRUE(VornMp::prime_fermat(v, 0, 1, isPrime));
    EXPECT_TRUE(isPrime);
    // 560 is 16 * 35, and 2^35 mod 561 is 263. Squaring gives 166, 67, then 1: 67 is a square root
    // of 1 other than 1 or 560, which no prime modulus has. Fermat sees just the final 1.
    ASSERT_TRUE(VornMp::prime_millerRabin(v, 0, 1, isPrime));
    EXPECT_FALSE(isPrime);
    // The index counts from zero, so 255 is the 256th prime.
    EXPECT_EQ(VornMp::smallPrime(255), 1619u);
    EXPECT_EQ(VornMp::mp_mod_i(v, 10), 1u);
}

TEST(VornMp, RandomBelowStaysInRange)
{
    _vnMpInt n, r;
    mp_set_u32(n, 1000);
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(VornMp::randomBelow(r, n));
        ASSERT_EQ(mp_cmp(r, n), MP_LT);
        ASSERT_FALSE(mp_iszero(&r.m()));
    }
    // Results lie in 1 to n - 1, and n = 1 leaves no such value, so the call has to fail.
    mp_set_u32(n, 1);
    EXPECT_FALSE(VornMp::randomBelow(r, n));
}

// Element 0 of a word array is its count of 32-bit words, and the words follow, least significant
// first. The test owns the arrays it gets and releases them with freeBignum.
TEST(VornBignum, WordArraysAndSshForms)
{
    unsigned char four[4] = { 0, 0, 0, 0 };
    // Leading zeros are not trimmed here: four zero bytes still make one word, while no bytes make
    // a count of 0.
    unsigned* z = VornBignum::fromBytes(four, 4);
    EXPECT_EQ(z[0], 1u);
    EXPECT_EQ(z[1], 0u);
    VornBignum::freeBignum(z);
    z = VornBignum::fromBytes(four, 0);
    EXPECT_EQ(z[0], 0u);
    VornBignum::freeBignum(z);

    // The SSH-1 form is a 16-bit count of bits, then the bytes: 9 bits round up to two bytes, four
    // in all. With three bytes given the number is cut short, and the read returns 0xFFFFFFFF.
    std::vector<unsigned char> in = fromHex("0009 01ff");
    unsigned* b = nullptr;
    EXPECT_EQ(VornBignum::ssh1_read_bignum(in.data(), 4, &b), 4u);
    EXPECT_EQ(VornBignum::bignumToUnsignedLong(b), 0x1FFu);
    EXPECT_EQ(VornBignum::ssh1_read_bignum(in.data(), 3, nullptr), 0xFFFFFFFFu);
    DataBuffer out;
    EXPECT_EQ(VornBignum::ssh1_write_bignum(b, out), 4);
    EXPECT_EQ(vorntest::hexOf(out), "000901ff");
    VornBignum::freeBignum(b);

    struct Case {
        unsigned v;
        const char* mpint;
    } cases[] = { { 0x80, "0080" }, { 0x7F, "7f" }, { 0, "" } };
    for (const Case& c : cases) {
        unsigned* n = VornBignum::unsignedLongToBignum(c.v);
        DataBuffer m;
        VornBignum::ssh2_mpint_fmt(n, m);
        EXPECT_EQ(vorntest::hexOf(m), c.mpint) << c.v;
        VornBignum::freeBignum(n);
    }

    unsigned* five = VornBignum::unsignedLongToBignum(5);
    // The mask sets every bit up to the highest one of its argument: 5 is 101 in binary, giving
    // 111.
    unsigned* mask = VornBignum::createBitmask(five);
    EXPECT_EQ(VornBignum::bignumToUnsignedLong(mask), 7u);
    VornBignum::freeBignum(mask);
    unsigned* two = VornBignum::newBignum(2);
    two[2] = 1;
    mask = VornBignum::createBitmask(two);
    EXPECT_EQ(mask[1], 0xFFFFFFFFu);
    EXPECT_EQ(mask[2], 1u);
    VornBignum::freeBignum(mask);
    VornBignum::freeBignum(two);

    unsigned* p32 = VornBignum::bn_power_2(32);
    // The one set bit moves from the second word down to the top of the first, and the count must
    // shrink from 2 to 1 with it.
    unsigned* half = VornBignum::rshift(p32, 1);
    EXPECT_EQ(half[0], 1u);
    EXPECT_EQ(half[1], 0x80000000u);
    EXPECT_EQ(VornBignum::cmp(p32, half), 1);
    VornBignum::freeBignum(half);
    VornBignum::freeBignum(p32);

    _vnMpInt m;
    ASSERT_EQ(mp_read_radix(m, "123456789abcdef0123456789", 16), MP_OKAY);
    unsigned* w = VornBignum::mpIntToBignum(m);
    _vnMpInt back;
    VornBignum::bignumToMpInt(w, back);
    EXPECT_EQ(mp_cmp(back, m), MP_EQ);
    StringBuffer text;
    // The 25 digits are an odd number, so the top byte has a single digit, printed without a
    // leading zero.
    VornBignum::printToSb(w, 16, text);
    EXPECT_STREQ(text.getString(), "123456789ABCDEF0123456789");
    VornBignum::freeBignum(w);
    VornBignum::freeBignum(five);
}
