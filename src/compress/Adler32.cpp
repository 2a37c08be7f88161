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
// 32 bytes per step: the byte sums by SAD, the position-weighted sums by
// multiply-add with the weights 32 .. 1, and 32 times the sum before the
// step folded in once per run.
__attribute__((target("ssse3"))) void blocks32(unsigned int& s1io, unsigned int& s2io,
                                               const unsigned char*& p, unsigned int& len)
{
    const __m128i w1 = _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
    const __m128i w2 = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    unsigned int s1 = s1io, s2 = s2io;
    while (len >= 32) {
        unsigned int n = len / 32;
        if (n > kRun / 32) n = kRun / 32;
        len -= n * 32;
        __m128i prev = _mm_cvtsi32_si128(static_cast<int>(s1 * n));   // s1 before each step
        __m128i v1 = _mm_setzero_si128();
        __m128i v2 = _mm_cvtsi32_si128(static_cast<int>(s2));
        do {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            prev = _mm_add_epi32(prev, v1);
            v1 = _mm_add_epi32(v1, _mm_add_epi32(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero)));
            v2 = _mm_add_epi32(v2, _mm_madd_epi16(_mm_maddubs_epi16(a, w1), ones));
            v2 = _mm_add_epi32(v2, _mm_madd_epi16(_mm_maddubs_epi16(b, w2), ones));
            p += 32;
        } while (--n);
        v2 = _mm_add_epi32(v2, _mm_slli_epi32(prev, 5));
        v1 = _mm_add_epi32(v1, _mm_shuffle_epi32(v1, _MM_SHUFFLE(2, 3, 0, 1)));
        v1 = _mm_add_epi32(v1, _mm_shuffle_epi32(v1, _MM_SHUFFLE(1, 0, 3, 2)));
        v2 = _mm_add_epi32(v2, _mm_shuffle_epi32(v2, _MM_SHUFFLE(2, 3, 0, 1)));
        v2 = _mm_add_epi32(v2, _mm_shuffle_epi32(v2, _MM_SHUFFLE(1, 0, 3, 2)));
        s1 = (s1 + static_cast<unsigned int>(_mm_cvtsi128_si32(v1))) % kBase;
        s2 = static_cast<unsigned int>(_mm_cvtsi128_si32(v2)) % kBase;
    }
    s1io = s1;
    s2io = s2;
}

bool hasSsse3()
{
    return cpuHas(CPU_SSSE3);
}
#endif

}  // namespace

unsigned int Adler32::update_adler32(unsigned int adler, const unsigned char* data,
                                     unsigned int len)
{
    if (!data || len == 0)
        return adler;
    unsigned int s1 = adler & 0xFFFFu;
    unsigned int s2 = adler >> 16;
#ifdef VN_ADLER_SSSE3
    if (len >= 64 && hasSsse3())
        blocks32(s1, s2, data, len);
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
    return (s2 << 16) | s1;
}

unsigned int Adler32::adler32(const unsigned char* data, unsigned int len)
{
    return update_adler32(1, data, len);
}
