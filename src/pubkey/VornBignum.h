// The word-array numbers of the Diffie-Hellman code: word 0 holds the count
// n of value words, words 1..n the value, least significant first; a null
// pointer stands for no number. Arrays come from new[] and are released by
// whoever received them (freeBignum wipes first). Also the SSH-1 and SSH-2
// wire forms of such numbers.
#pragma once

#include <tommath.h>

class DataBuffer;
class StringBuffer;

class VornBignum {
public:
    VornBignum() {}
    virtual ~VornBignum() {}

    // n value words, all zero; null when memory fails.
    static unsigned* newBignum(unsigned n);
    // A copy; null gives a new zero number (count 0).
    static unsigned* makeCopy(const unsigned* b);
    // Null for null bytes; the count is trimmed while the top word is zero
    // and above 1 (four zero bytes give count 1, no bytes count 0).
    static unsigned* fromBytes(const unsigned char* p, unsigned n);
    static unsigned* unsignedLongToBignum(unsigned v);
    // 2^k.
    static unsigned* bn_power_2(unsigned k);
    // Text in radix 2..64 (LibTomMath radix); null on failure.
    static unsigned* fromRadixString(int radix, const char* text);
    static unsigned* mpIntToBignum(const mp_int& m);
    // A null number leaves m unchanged.
    static void bignumToMpInt(const unsigned* b, mp_int& m);
    static unsigned bignumToUnsignedLong(const unsigned* b);

    static int bitcount(const unsigned* b);
    // Magnitudes; 0 when either is null or both counts are 0.
    static int cmp(const unsigned* a, const unsigned* b);
    static unsigned char getByte(const unsigned* b, unsigned i);
    static void set_bit(unsigned* b, unsigned i, int value);
    // Every bit from 0 up to and including the top set bit.
    static unsigned* createBitmask(const unsigned* b);
    static unsigned* rshift(const unsigned* b, unsigned k);

    // Appends ceil(bitcount / 8) big-endian bytes; nothing for null or zero.
    static void to_bytes(const unsigned* b, DataBuffer& out);
    static int ssh1_length(const unsigned* b);
    // 16-bit bit count, then the value bytes; returns the length (0 for null).
    static int ssh1_write_bignum(const unsigned* b, DataBuffer& out);
    // Returns the bytes consumed, 0xFFFFFFFF on failure; null out only measures.
    static unsigned ssh1_read_bignum(const unsigned char* p, unsigned n, unsigned** out);
    static int ssh1_save_bignum(const unsigned* b, const char* path);
    static unsigned ssh1_load_bignum(const char* path, unsigned** out);
    // The SSH-2 mpint body: big-endian, minimal, a zero byte in front when
    // the top bit is set; nothing for zero. No length prefix.
    static void ssh2_mpint_fmt(const unsigned* b, DataBuffer& out);
    static void printToSb(const unsigned* b, int radix, StringBuffer& out);

    // Zeroes the value words when the count is between 1 and 5000.
    static void secureClear(unsigned* b);
    // Wipes and deletes; null does nothing.
    static void freeBignum(unsigned* b);
};
