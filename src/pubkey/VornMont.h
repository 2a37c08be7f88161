// Modular exponentiation for the RSA, DSA and DH moduli on fixed-width
// 64-bit words: Montgomery products that interleave the product and its
// reduction column by column, a squaring that forms the cross products
// once, and fixed windows read from the table by a masked scan of every
// entry when the exponent is secret. Where the CPU has BMI2 the products
// run on mulx, unrolled whole for the common widths (16, 24, 32 and 64
// words), with ADX as rows on two carry chains (8 to
// 64 words, see VornMontAdx.h; an exponentiation's values kept below
// R = 2^(64 words) rather than p, one pass after each product), and the
// table scan on AVX2; where it has
// AVX-512 IFMA, 1024-, 1536-, 2048-, 3072- and 4096-bit moduli run on
// 52-bit limbs in vectors (both CRT halves of RSA-2048 and -3072 at once
// through exptmod2); portable 128-bit arithmetic otherwise, and while
// VORN_CRYPTO_PORTABLE or cpuSetPortable forces the portable code.
// LibTomMath stays the number type: values are converted at the edges,
// and moduli this code does not take (even, above 8192 bits) go to
// mp_exptmod.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include <tommath.h>

class VornMont {
public:
    // Largest modulus, in bits, of the fixed-width code.
    static const int kMaxBits = 8192;

    // The constants of one modulus (R and R^2 mod it) kept between
    // exponentiations by the modulus's owner: for a secret modulus (RSA's
    // p and q), which the thread's cache never keeps, held by the key, so
    // that they are made once and wiped with it. Checked against the
    // modulus on every use and made again when it differs; one object may
    // serve several threads at once. The 64-bit word code uses them.
    class Kept {
    public:
        Kept() = default;
        ~Kept() { wipe(); }
        Kept(const Kept&) = delete;
        Kept& operator=(const Kept&) = delete;
        void wipe();

    private:
        friend class VornMont;
        bool find(const uint64_t* p, size_t n, uint64_t* r1, uint64_t* r2);
        void put(const uint64_t* p, size_t n, const uint64_t* r1, const uint64_t* r2);
        std::mutex m_lock;
        std::vector<uint64_t> m_p, m_c;
    };

    // out = base^exp mod mod. With secretExp the sequence of squarings,
    // products and memory reads depends only on the word length of exp and
    // the size of mod; without it the windows start at the exponent's top
    // bit and zero windows cost no product. A
    // negative exponent, an even modulus or one above kMaxBits goes to
    // mp_exptmod. out may be base, exp or mod. False when a step fails.
    static bool exptmod(const mp_int& base, const mp_int& exp, const mp_int& mod, mp_int& out, bool secretExp);

    // exptmod of two secret exponentiations (RSA's CRT halves), run
    // interleaved on AVX-512 IFMA when both moduli have 961 to 1024 bits,
    // or both 1473 to 1536, and the exponents one word length; one after
    // the other otherwise (each on the path exptmod takes for it).
    // The outputs must not be each other's inputs.
    // kept1 and kept2, when given, hold the constants of mod1 and mod2.
    static bool exptmod2(const mp_int& base1, const mp_int& exp1, const mp_int& mod1, mp_int& out1,
                         const mp_int& base2, const mp_int& exp2, const mp_int& mod2, mp_int& out2,
                         Kept* kept1 = nullptr, Kept* kept2 = nullptr);

    // out = a b mod mod by two Montgomery products (a b / R, then times
    // R^2), R^2 mod `mod` kept per thread as for exptmod's public moduli:
    // for a public odd modulus (RSA's n in blinding and recombination).
    // Inputs outside [0, mod) are reduced first; an even modulus or one
    // above kMaxBits goes to mp_mulmod. out may be a, b or mod.
    static bool mulmod(const mp_int& a, const mp_int& b, const mp_int& mod, mp_int& out);

    // |a| as n little-endian 64-bit words (zeros above); false when it
    // needs more. Straight from LibTomMath's digits: no shifts of the whole
    // number per byte.
    static bool toWords(const mp_int& a, uint64_t* w, size_t n);
    // out = the n words as an unsigned number.
    static bool fromWords(mp_int& out, const uint64_t* w, size_t n);

    // True when the mulx code is in use (the CPU has BMI2 and the portable
    // code is not forced).
    static bool fastPath();
    // True when the mulx code runs its ADX rows (the CPU has ADX too).
    static bool adxPath();
    // True when the AVX-512 IFMA code runs the moduli of 16, 24, 32, 48
    // and 64 words (961 to 1024, 1473 to 1536, 1985 to 2048, 3009 to 3072
    // and 4033 to 4096 bits); hidden with CPU_AVX512IFMA or by the
    // portable setting. Only the CPU decides it, never
    // emulateIfmaForTests.
    static bool ifmaPath();

    // Test hook: the IFMA path's carry pass over `count` (24, 32, 40, 64
    // or 80) 64-bit lanes of 52-bit limbs, each below 2^63, in place:
    // every lane below 2^52 after, the carry out of the top lane dropped.
    // False when the IFMA code is not in use (on the CPU or emulated) or
    // count is another number.
    static bool ifmaCarryPass(uint64_t* lanes, size_t count);

    // Test hook: while on, the IFMA code runs for the sizes it serves on
    // any CPU, on a scalar model of its vector instructions
    // (VornMontIfmaOps.h), so that tests check it where the CPU lacks
    // IFMA. Many times slower than any other path; process-wide, off
    // unless a test turns it on.
    static void emulateIfmaForTests(bool on);

    // Test hook: with a hook set, the secret-exponent path reports every
    // squaring (kTraceSquare), product (kTraceMultiply) and table entry it
    // reads (kTraceRead, with the entry's word offset from the table's
    // start), in order. Process-wide; null switches it off.
    enum TraceEvent { kTraceSquare = 1, kTraceMultiply = 2, kTraceRead = 3 };
    typedef void (*TraceHook)(void* ctx, int event, size_t offset);
    static void setTraceHook(TraceHook hook, void* ctx);

private:
    static bool exptmodKept(const mp_int& base, const mp_int& exp, const mp_int& mod, mp_int& out, bool secretExp,
                            Kept* kept);
};
