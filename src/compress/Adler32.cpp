/*
 * Computes Adler-32 as two running sums, s1 of the bytes and s2 of the values s1 takes, both
 * modulo 65521 and returned with s2 in the upper 16 bits. update_adler32 unpacks them, lets a
 * vector loop take whole blocks on x86 where the CPU allows, and leaves the rest to a scalar loop
 * that can do the whole job alone. The vector loops advance sums, pointer and length by reference,
 * so each stage resumes where the last stopped.
 */
#include "compress/Adler32.h"

#include "crypto/CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VN_ADLER_SSSE3 1
#endif

namespace {
const unsigned int kBase = 65521;
// Largest run of bytes whose sums cannot overflow 32 bits before reducing,
// even when the running halves start at 0xFFFF.
const unsigned int kRun = 5552;

#ifdef VN_ADLER_SSSE3
// The four 32-bit lanes added up (SSE2, which every x86-64 has).
inline unsigned int laneSum(__m128i v)
{
    // Neighbours are added first, then the two halves: lanes 1, 2, 3, 4 become 3, 3, 7, 7 and then
    // 10 in each, of which the lowest is returned.
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    return static_cast<unsigned int>(_mm_cvtsi128_si32(v));
}

// 32 bytes per step: the byte sums by SAD, the position-weighted sums by
// multiply-add with the weights 32 .. 1 in two accumulators, so that no
// step waits on the one before, and 32 times the sum before the step folded
// in once per run.
__attribute__((target("ssse3"))) void blocks32(unsigned int& s1io, unsigned int& s2io,
                                               const unsigned char*& pio, unsigned int& len)
{
    // The first byte of a step enters s2 32 times and the last once. A pair adds up to at most 255
    // * (32 + 31) = 16065, which the signed 16-bit result of maddubs holds without saturating.
    const __m128i w1 = _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
    const __m128i w2 = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    const unsigned char* p = pio;
    unsigned int s1 = s1io, s2 = s2io;
    while (len >= 32) {
        unsigned int n = len / 32;
        // At most 173 steps, or 5536 bytes, pass before a reduction, so the 32-bit sums do not
        // wrap.
        if (n > kRun / 32) n = kRun / 32;
        len -= n * 32;
        __m128i prev = _mm_cvtsi32_si128(static_cast<int>(s1 * n));   // s1 before each step
        __m128i v1 = _mm_setzero_si128();
        __m128i v2a = _mm_cvtsi32_si128(static_cast<int>(s2));
        __m128i v2b = _mm_setzero_si128();
        do {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            // Must come before v1 takes in this step's bytes: prev gathers the sum as it stood
            // when the step began.
            prev = _mm_add_epi32(prev, v1);
            v1 = _mm_add_epi32(v1, _mm_add_epi32(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero)));
            v2a = _mm_add_epi32(v2a, _mm_madd_epi16(_mm_maddubs_epi16(a, w1), ones));
            v2b = _mm_add_epi32(v2b, _mm_madd_epi16(_mm_maddubs_epi16(b, w2), ones));
            p += 32;
        } while (--n);
        // Each step owes s2 32 times the s1 it began with. Over two steps prev is 2 * s1 plus the
        // sum of the first 32 bytes, and the shift by 5 multiplies that by 32.
        const __m128i v2 = _mm_add_epi32(_mm_add_epi32(v2a, v2b), _mm_slli_epi32(prev, 5));
        s1 = (s1 + laneSum(v1)) % kBase;
        s2 = laneSum(v2) % kBase;
    }
    pio = p;
    s1io = s1;
    s2io = s2;
}

// 64 bytes per step on 256-bit lanes: the same sums as blocks32 with the
// weights 64 .. 1, the weighted sums in two accumulators so that no step
// waits on the one before.
__attribute__((target("avx2"))) void blocks64(unsigned int& s1io, unsigned int& s2io,
                                              const unsigned char*& pio, unsigned int& len)
{
    const unsigned char* p = pio;
    // Doubling the weights again would saturate: here a pair reaches 255 * (64 + 63) = 32385, just
    // under the signed 16-bit limit of 32767.
    const __m256i w1 = _mm256_setr_epi8(64, 63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51,
                                        50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37,
                                        36, 35, 34, 33);
    const __m256i w2 = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,
                                        18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3,
                                        2, 1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi16(1);
    unsigned int s1 = s1io, s2 = s2io;
    while (len >= 64) {
        unsigned int n = len / 64;
        if (n > kRun / 64) n = kRun / 64;
        len -= n * 64;
        __m256i prev = _mm256_setr_epi32(static_cast<int>(s1 * n), 0, 0, 0, 0, 0, 0, 0);
        __m256i v1 = _mm256_setzero_si256();
        __m256i v2a = _mm256_setr_epi32(static_cast<int>(s2), 0, 0, 0, 0, 0, 0, 0);
        __m256i v2b = _mm256_setzero_si256();
        do {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
            prev = _mm256_add_epi32(prev, v1);
            v1 = _mm256_add_epi32(v1, _mm256_add_epi32(_mm256_sad_epu8(a, zero), _mm256_sad_epu8(b, zero)));
            v2a = _mm256_add_epi32(v2a, _mm256_madd_epi16(_mm256_maddubs_epi16(a, w1), ones));
            v2b = _mm256_add_epi32(v2b, _mm256_madd_epi16(_mm256_maddubs_epi16(b, w2), ones));
            p += 64;
        } while (--n);
        __m256i v2 = _mm256_add_epi32(_mm256_add_epi32(v2a, v2b), _mm256_slli_epi32(prev, 6));
        s1 = (s1 + laneSum(_mm_add_epi32(_mm256_castsi256_si128(v1),
                                         _mm256_extracti128_si256(v1, 1)))) % kBase;
        s2 = laneSum(_mm_add_epi32(_mm256_castsi256_si128(v2), _mm256_extracti128_si256(v2, 1))) %
             kBase;
    }
    pio = p;
    s1io = s1;
    s2io = s2;
}

// blocks32 is compiled for SSSE3 whatever the build's target, so it may run only after this check;
// hasAvx2 guards blocks64 in the same way.
bool hasSsse3()
{
    return cpuHas(CPU_SSSE3);
}

bool hasAvx2()
{
    return cpuHas(CPU_AVX2);
}
#endif

}  // namespace

unsigned int Adler32::update_adler32(unsigned int adler, const unsigned char* data,
                                     unsigned int len)
{
    // Null data counts as no data, whatever len says.
    if (!data || len == 0)
        return adler;
    unsigned int s1 = adler & 0xFFFFu;
    unsigned int s2 = adler >> 16;
#ifdef VN_ADLER_SSSE3
    // blocks64 leaves fewer than 64 bytes, so blocks32 never follows it within a call: 200 bytes
    // go as 192 here and 8 in the scalar loop. blocks32 serves 64 to 127 bytes, or longer input
    // without AVX2.
    if (len >= 128 && hasAvx2())
        blocks64(s1, s2, data, len);
    if (len >= 64 && hasSsse3()) {
        cpuClearUpperHalves();
        blocks32(s1, s2, data, len);
    }
#endif
    while (len > 0) {
        unsigned int n = len < kRun ? len : kRun;
        len -= n;
        while (n >= 8) {
            s1 += data[0]; s2 += s1;
            s1 += data[1]; s2 += s1;
            s1 += data[2]; s2 += s1;
            s1 += data[3]; s2 += s1;
            s1 += data[4]; s2 += s1;
            s1 += data[5]; s2 += s1;
            s1 += data[6]; s2 += s1;
            s1 += data[7]; s2 += s1;
            data += 8;
            n -= 8;
        }
        while (n--) {
            s1 += *data++;
            s2 += s1;
        }
        s1 %= kBase;
        s2 %= kBase;
    }
    // For the single byte 97 after the start value 1, both sums become 98 and the result is
    // 0x00620062.
    return (s2 << 16) | s1;
}

unsigned int Adler32::adler32(const unsigned char* data, unsigned int len)
{
    return update_adler32(1, data, len);
}
