// The big-number layer of the public-key code: LibTomMath integers behind
// one wrapper (_vnMpInt, which wipes its digits when it goes), and the
// system's own conversions (unsigned big-endian bytes, base64), random
// integers from the process-wide source and prime tests over a fixed list
// of bases. Nothing here logs; results say what failed.
#pragma once

#include <tommath.h>

class DataBuffer;
class LogBase;
class StringBuffer;

// One LibTomMath integer owned by value; converts to mp_int& and mp_int*
// so it passes straight to the library and to the routines below.
class _vnMpInt {
public:
    _vnMpInt();
    ~_vnMpInt();
    _vnMpInt(const _vnMpInt&) = delete;
    _vnMpInt& operator=(const _vnMpInt&) = delete;

    mp_int& m() { return m_v; }
    const mp_int& m() const { return m_v; }
    operator mp_int&() { return m_v; }
    operator const mp_int&() const { return m_v; }
    operator mp_int*() { return &m_v; }
    operator const mp_int*() const { return &m_v; }
    // Overwrites the digits and sets the value to zero.
    void wipe();
    bool isZero() const { return mp_iszero(&m_v); }

private:
    mp_int m_v;
};

class VornMp {
public:
    VornMp() {}
    virtual ~VornMp() {}

    // Appends the magnitude as unsigned big-endian bytes without leading
    // zeros; zero appends nothing and succeeds.
    static bool append_to_db(const mp_int& a, DataBuffer& out);
    // The magnitude right-aligned in exactly n bytes (zeros in front);
    // false when it needs more.
    static bool to_fixed_db(const mp_int& a, unsigned n, DataBuffer& out);
    // The bytes as an unsigned big-endian number; no bytes give zero.
    static bool from_bytes(mp_int& out, const unsigned char* p, unsigned n);
    // Appends base64 (no line breaks): zeros in front up to fixedLength when
    // that is not 0; with oddFlag a first zero byte of an odd length of at
    // least 3 is left out. False, nothing written, for zero.
    static bool to_base64(const mp_int& a, unsigned fixedLength, StringBuffer& out, bool oddFlag,
                          LogBase& log);
    // Base64 text as an unsigned big-endian number; false for a null or
    // empty text or no decoded bytes.
    static bool read_base64(mp_int& out, const char* text, LogBase& log);
    // Upper-case hex without leading zeros ("0" for zero).
    static bool to_hex(const mp_int& a, StringBuffer& out);
    // Hex text (either case, white space around ignored) as an unsigned
    // number; an odd count takes its first digit alone.
    static bool from_hex(mp_int& out, const char* hex);

    // n random bytes from the process-wide source as an unsigned number.
    static bool generateRandomUnsigned(mp_int& out, unsigned numBytes);
    // A uniform random number in [1, n-1]; false when n < 2 or the source fails.
    static bool randomBelow(mp_int& out, const mp_int& n);

    // Remainder by a single digit; 0 when the division fails.
    static unsigned mp_mod_i(const mp_int& a, unsigned d);
    // LibTomMath's primality test with t rounds; false when the test fails.
    static bool prime_is_prime(const mp_int& a, int t, bool& isPrime);
    // Miller-Rabin / Fermat to the bases table[first .. end-1] of the first
    // 256 primes; isPrime true when all pass (or there are none).
    static bool prime_millerRabin(const mp_int& a, int first, int end, bool& isPrime);
    static bool prime_fermat(const mp_int& a, int first, int end, bool& isPrime);
    // The i-th of the first 256 primes (2, 3, 5, ..., 1619).
    static unsigned smallPrime(int i);

    // Bit count, and the upper-case hex of the raw digit words in memory
    // order (a diagnostic).
    static void mp_info(const mp_int& a, int& bits, StringBuffer& out);

    static int bitCount(const mp_int& a) { return mp_count_bits(&a); }
};
