#include "compress/ZipCRC.h"

#include <cstdint>
#include <mutex>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VN_CRC_CLMUL 1
#endif

#include "core/XString.h"
#include "crypto/CpuFeatures.h"
#include "frame/LogBase.h"
#include "io/FileDataSource.h"
#include "io/Output.h"

std::atomic<unsigned int*> ZipCRC::m_crc32_table{nullptr};

namespace {

std::mutex g_crcTableLock;

unsigned int reflect32(unsigned int v)
{
    unsigned int r = 0;
    for (int i = 0; i < 32; ++i) {
        r = (r << 1) | (v & 1u);
        v >>= 1;
    }
    return r;
}

// The first 256 entries: entry i is the register after the byte i, computed
// through the unreflected polynomial 0x04C11DB7 on the bit-reversed byte and
// reversed back (the same values as the reflected 0xEDB88320 form). Fifteen
// more rows give the register after byte i followed by 1..15 zero bytes, so
// that a group of 16 bytes is folded at once, still one lookup per byte.
const unsigned int kRows = 16;

inline unsigned int le32(const unsigned char* p)
{
    return static_cast<unsigned int>(p[0]) | (static_cast<unsigned int>(p[1]) << 8) |
           (static_cast<unsigned int>(p[2]) << 16) | (static_cast<unsigned int>(p[3]) << 24);
}

void fillTable(unsigned int* t)
{
    for (unsigned int i = 0; i < 256; ++i) {
        unsigned int c = reflect32(i);
        for (int k = 0; k < 8; ++k)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
        t[i] = reflect32(c);
    }
    for (unsigned int row = 1; row < kRows; ++row)
        for (unsigned int i = 0; i < 256; ++i) {
            unsigned int prev = t[(row - 1) * 256 + i];
            t[row * 256 + i] = (prev >> 8) ^ t[prev & 0xFFu];
        }
}

}  // namespace

const unsigned int* ZipCRC::table()
{
    unsigned int* t = m_crc32_table.load(std::memory_order_acquire);
    if (t)
        return t;
    std::lock_guard<std::mutex> lock(g_crcTableLock);
    t = m_crc32_table.load(std::memory_order_relaxed);
    if (!t) {
        t = new (std::nothrow) unsigned int[256 * kRows];
        if (!t)
            return nullptr;
        fillTable(t);
        m_crc32_table.store(t, std::memory_order_release);
    }
    return t;
}

void ZipCRC::cleanupMemory()
{
    std::lock_guard<std::mutex> lock(g_crcTableLock);
    unsigned int* t = m_crc32_table.exchange(nullptr, std::memory_order_acq_rel);
    delete[] t;
}

ZipCRC::ZipCRC() : m_reg(0xFFFFFFFFu)
{
    table();
}

ZipCRC::~ZipCRC() {}

unsigned int ZipCRC::updatePortable(unsigned int reg, const unsigned char* p, unsigned int len)
{
    const unsigned int* t = table();
    if (!t) {
        while (len--) {
            reg ^= *p++;
            for (int k = 0; k < 8; ++k)
                reg = (reg & 1u) ? (reg >> 1) ^ 0xEDB88320u : (reg >> 1);
        }
        return reg;
    }
#define VN_CRC1 reg = t[(reg ^ *p++) & 0xFFu] ^ (reg >> 8)
    while (len >= 16) {
        // The twelve bytes that do not meet the register index their rows
        // straight from memory: one load each, no shifts and masks.
        unsigned int a = reg ^ le32(p);
        reg = t[15 * 256 + (a & 0xFFu)] ^ t[14 * 256 + ((a >> 8) & 0xFFu)] ^
              t[13 * 256 + ((a >> 16) & 0xFFu)] ^ t[12 * 256 + (a >> 24)] ^
              t[11 * 256 + p[4]] ^ t[10 * 256 + p[5]] ^ t[9 * 256 + p[6]] ^ t[8 * 256 + p[7]] ^
              t[7 * 256 + p[8]] ^ t[6 * 256 + p[9]] ^ t[5 * 256 + p[10]] ^ t[4 * 256 + p[11]] ^
              t[3 * 256 + p[12]] ^ t[2 * 256 + p[13]] ^ t[1 * 256 + p[14]] ^ t[p[15]];
        p += 16;
        len -= 16;
    }
    while (len--)
        VN_CRC1;
#undef VN_CRC1
    return reg;
}

#ifdef VN_CRC_CLMUL
namespace {

// x^n mod P for the polynomial 0x04C11DB7, bit-reflected and shifted one
// bit left (33 bits), the form the reflected products take.
constexpr uint64_t xPowMod(unsigned n)
{
    uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i)
        r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
    uint32_t f = 0;
    for (int i = 0; i < 32; ++i)
        f |= ((r >> i) & 1u) << (31 - i);
    return static_cast<uint64_t>(f) << 1;
}

// The pair that moves a 128-bit lane the given number of bits forward:
// its low half times x^(bits+32), its high half times x^(bits-32).
struct FoldBy {
    uint64_t lo, hi;
};
constexpr FoldBy foldBy(unsigned bits) { return {xPowMod(bits + 32), xPowMod(bits - 32)}; }
static_assert(foldBy(128).lo == 0x1751997d0ull && foldBy(128).hi == 0x0ccaa009eull,
              "fold constants of the reflected CRC-32");

// 64 to 32 bits, and the Barrett reduction's P and floor(x^64 / P).
const uint64_t kFold64 = xPowMod(64);
const uint64_t kPoly = 0x1db710641ull, kMu = 0x1f7011641ull;

#define VN_CLMUL128 __attribute__((target("pclmul,sse4.1")))
#define VN_CLMUL256 __attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1")))
#define VN_CLMUL512 \
    __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,vpclmulqdq,avx2,pclmul,sse4.1")))

VN_CLMUL128 inline __m128i constants128(FoldBy k)
{
    return _mm_set_epi64x(static_cast<long long>(k.hi), static_cast<long long>(k.lo));
}

VN_CLMUL128 inline __m128i load128(const unsigned char* q)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

// x moved forward by k's distance, plus next.
VN_CLMUL128 inline __m128i fold128(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00),
                                       _mm_clmulepi64_si128(x, k, 0x11)),
                         next);
}

// x holds everything before p folded into 128 bits; n (a multiple of 16)
// bytes follow. Folds them in and reduces to the 32-bit register.
VN_CLMUL128 unsigned int finish128(__m128i x, const unsigned char* p, size_t n)
{
    __m128i k = constants128(foldBy(128));
    for (; n >= 16; p += 16, n -= 16)
        x = fold128(x, k, load128(p));
    // 128 to 64 bits (appending 32 zero bits), then 64 to 32.
    __m128i t = _mm_clmulepi64_si128(x, k, 0x10);
    x = _mm_xor_si128(_mm_srli_si128(x, 8), t);
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    t = _mm_clmulepi64_si128(_mm_and_si128(x, mask32),
                             _mm_set_epi64x(0, static_cast<long long>(kFold64)), 0x00);
    x = _mm_xor_si128(_mm_srli_si128(x, 4), t);
    // Barrett reduction to the 32-bit register.
    k = _mm_set_epi64x(static_cast<long long>(kMu), static_cast<long long>(kPoly));
    t = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), k, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), k, 0x00);
    x = _mm_xor_si128(x, t);
    return static_cast<unsigned int>(_mm_extract_epi32(x, 1));
}

// n is a multiple of 16, at least 16. Eight lanes of 128 bits hide the
// multiply's latency; each step moves them 1024 bits forward.
VN_CLMUL128 unsigned int clmul128(unsigned int reg, const unsigned char* p, size_t n)
{
    __m128i x0 = _mm_xor_si128(load128(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    if (n < 128)
        return finish128(x0, p + 16, n - 16);
    __m128i x1 = load128(p + 16), x2 = load128(p + 32), x3 = load128(p + 48);
    __m128i x4 = load128(p + 64), x5 = load128(p + 80), x6 = load128(p + 96);
    __m128i x7 = load128(p + 112);
    p += 128;
    n -= 128;
    const __m128i k = constants128(foldBy(1024));
    for (; n >= 128; p += 128, n -= 128) {
        x0 = fold128(x0, k, load128(p));
        x1 = fold128(x1, k, load128(p + 16));
        x2 = fold128(x2, k, load128(p + 32));
        x3 = fold128(x3, k, load128(p + 48));
        x4 = fold128(x4, k, load128(p + 64));
        x5 = fold128(x5, k, load128(p + 80));
        x6 = fold128(x6, k, load128(p + 96));
        x7 = fold128(x7, k, load128(p + 112));
    }
    // Each lane moved to the last one's place at once, not one after another.
    x7 = fold128(x6, constants128(foldBy(128)), x7);
    x7 = fold128(x5, constants128(foldBy(256)), x7);
    x7 = fold128(x4, constants128(foldBy(384)), x7);
    x7 = fold128(x3, constants128(foldBy(512)), x7);
    x7 = fold128(x2, constants128(foldBy(640)), x7);
    x7 = fold128(x1, constants128(foldBy(768)), x7);
    x7 = fold128(x0, constants128(foldBy(896)), x7);
    return finish128(x7, p, n);
}

VN_CLMUL256 inline __m256i constants256(FoldBy k)
{
    return _mm256_set_epi64x(static_cast<long long>(k.hi), static_cast<long long>(k.lo),
                             static_cast<long long>(k.hi), static_cast<long long>(k.lo));
}

VN_CLMUL256 inline __m256i load256(const unsigned char* q)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

VN_CLMUL256 inline __m256i fold256(__m256i x, __m256i k, __m256i next)
{
    return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00),
                                             _mm256_clmulepi64_epi128(x, k, 0x11)),
                            next);
}

// n is a multiple of 16, at least 16. Eight registers of two lanes each,
// 256 bytes per step, then 32, then the 128-bit tail.
VN_CLMUL256 unsigned int clmul256(unsigned int reg, const unsigned char* p, size_t n)
{
    if (n < 64)
        return clmul128(reg, p, n);
    __m256i y0 = _mm256_xor_si256(load256(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(reg))));
    p += 32;
    n -= 32;
    if (n >= 224) {
        __m256i y1 = load256(p), y2 = load256(p + 32), y3 = load256(p + 64);
        __m256i y4 = load256(p + 96), y5 = load256(p + 128), y6 = load256(p + 160);
        __m256i y7 = load256(p + 192);
        p += 224;
        n -= 224;
        const __m256i k = constants256(foldBy(2048));
        for (; n >= 256; p += 256, n -= 256) {
            y0 = fold256(y0, k, load256(p));
            y1 = fold256(y1, k, load256(p + 32));
            y2 = fold256(y2, k, load256(p + 64));
            y3 = fold256(y3, k, load256(p + 96));
            y4 = fold256(y4, k, load256(p + 128));
            y5 = fold256(y5, k, load256(p + 160));
            y6 = fold256(y6, k, load256(p + 192));
            y7 = fold256(y7, k, load256(p + 224));
        }
        y7 = fold256(y6, constants256(foldBy(256)), y7);
        y7 = fold256(y5, constants256(foldBy(512)), y7);
        y7 = fold256(y4, constants256(foldBy(768)), y7);
        y7 = fold256(y3, constants256(foldBy(1024)), y7);
        y7 = fold256(y2, constants256(foldBy(1280)), y7);
        y7 = fold256(y1, constants256(foldBy(1536)), y7);
        y0 = fold256(y0, constants256(foldBy(1792)), y7);
    }
    const __m256i k = constants256(foldBy(256));
    for (; n >= 32; p += 32, n -= 32)
        y0 = fold256(y0, k, load256(p));
    __m128i x = fold128(_mm256_castsi256_si128(y0), constants128(foldBy(128)),
                        _mm256_extracti128_si256(y0, 1));
    return finish128(x, p, n);
}

VN_CLMUL512 inline __m512i constants512(FoldBy k)
{
    const long long lo = static_cast<long long>(k.lo), hi = static_cast<long long>(k.hi);
    return _mm512_set_epi64(hi, lo, hi, lo, hi, lo, hi, lo);
}

VN_CLMUL512 inline __m512i load512(const unsigned char* q) { return _mm512_loadu_si512(q); }

VN_CLMUL512 inline __m512i fold512(__m512i x, __m512i k, __m512i next)
{
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00),
                                     _mm512_clmulepi64_epi128(x, k, 0x11), next, 0x96);
}

// n is a multiple of 16, at least 16. Four registers of four lanes each,
// 256 bytes per step, then 64, then the 128-bit tail.
VN_CLMUL512 unsigned int clmul512(unsigned int reg, const unsigned char* p, size_t n)
{
    if (n < 128)
        return clmul128(reg, p, n);
    __m512i z0 = _mm512_xor_si512(load512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(reg))));
    p += 64;
    n -= 64;
    if (n >= 192) {
        __m512i z1 = load512(p), z2 = load512(p + 64), z3 = load512(p + 128);
        p += 192;
        n -= 192;
        const __m512i k = constants512(foldBy(2048));
        for (; n >= 256; p += 256, n -= 256) {
            z0 = fold512(z0, k, load512(p));
            z1 = fold512(z1, k, load512(p + 64));
            z2 = fold512(z2, k, load512(p + 128));
            z3 = fold512(z3, k, load512(p + 192));
        }
        z3 = fold512(z2, constants512(foldBy(512)), z3);
        z3 = fold512(z1, constants512(foldBy(1024)), z3);
        z0 = fold512(z0, constants512(foldBy(1536)), z3);
    }
    const __m512i k = constants512(foldBy(512));
    for (; n >= 64; p += 64, n -= 64)
        z0 = fold512(z0, k, load512(p));
    __m128i x = _mm512_extracti64x2_epi64(z0, 3);
    x = fold128(_mm512_extracti64x2_epi64(z0, 2), constants128(foldBy(128)), x);
    x = fold128(_mm512_extracti64x2_epi64(z0, 1), constants128(foldBy(256)), x);
    x = fold128(_mm512_extracti64x2_epi64(z0, 0), constants128(foldBy(384)), x);
    return finish128(x, p, n);
}

#undef VN_CLMUL128
#undef VN_CLMUL256
#undef VN_CLMUL512

}  // namespace
#endif

ZipCRC::Path ZipCRC::carrylessPath()
{
#ifdef VN_CRC_CLMUL
    // Asked each time, so that hiding a feature (an older CPU's path run on
    // this one) takes effect at once.
    const unsigned clmul = CPU_PCLMUL | CPU_SSE41;
    if (cpuHas(clmul | CPU_VPCLMUL | CPU_AVX512 | CPU_AVX2))
        return PathClmul512;
    if (cpuHas(clmul | CPU_VPCLMUL | CPU_AVX2))
        return PathClmul256;
    if (cpuHas(clmul))
        return PathClmul128;
#endif
    return PathTables;
}

const char* ZipCRC::pathName(Path p)
{
    switch (p) {
    case PathClmul128: return "carry-less multiply, 128 bits";
    case PathClmul256: return "carry-less multiply, 256 bits";
    case PathClmul512: return "carry-less multiply, 512 bits";
    default: return "tables";
    }
}

unsigned int ZipCRC::updateCarryless(unsigned int reg, const unsigned char* p, unsigned int len)
{
#ifdef VN_CRC_CLMUL
    const Path path = carrylessPath();
    if ((path == PathClmul512 || path == PathClmul256) && len >= 4096) {
        // Wide loads that straddle two cache lines cost twice; the few
        // bytes before the first line go through the tables.
        const unsigned head = static_cast<unsigned>(-reinterpret_cast<uintptr_t>(p) & 63u);
        reg = updatePortable(reg, p, head);
        p += head;
        len -= head;
    }
    const size_t n = len & ~15u;
    if (n) {
        switch (path) {
        case PathClmul512: reg = clmul512(reg, p, n); break;
        case PathClmul256: reg = clmul256(reg, p, n); break;
        case PathClmul128:
            cpuClearUpperHalves();
            reg = clmul128(reg, p, n);
            break;
        default: return updatePortable(reg, p, len);
        }
        p += n;
        len -= static_cast<unsigned int>(n);
    }
#endif
    return updatePortable(reg, p, len);
}

bool ZipCRC::hasCarrylessMultiply()
{
    return carrylessPath() != PathTables;
}

unsigned int ZipCRC::update(unsigned int reg, const unsigned char* p, unsigned int len)
{
    // Short pieces are cheaper through the tables.
    if (len >= 128 && hasCarrylessMultiply())
        return updateCarryless(reg, p, len);
    return updatePortable(reg, p, len);
}

void ZipCRC::beginStream()
{
    m_reg = 0xFFFFFFFFu;
}

void ZipCRC::moreData(const unsigned char* data, unsigned int len)
{
    if (!data || len == 0)
        return;
    m_reg = update(m_reg, data, len);
}

unsigned int ZipCRC::endStream()
{
    return ~m_reg;
}

unsigned int ZipCRC::getCRC(const unsigned char* data, unsigned int len,
                            unsigned short* isBinary)
{
    if (!data || len == 0)
        return 0;
    if (isBinary) {
        // Control bytes 0-6 and bytes with the high bit count as binary.
        unsigned int bin = 0, text = 0;
        for (unsigned int i = 0; i < len; ++i) {
            unsigned char b = data[i];
            if (b < 7 || b >= 128)
                ++bin;
            else
                ++text;
        }
        *isBinary = (text / 4 < bin) ? 1 : 0;
    }
    return ~update(0xFFFFFFFFu, data, len);
}

unsigned int ZipCRC::fileCRC(XString& path, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "fileCRC");
    FileDataSource src;
    if (!src.openDataSourceFile(path, log))
        return 0;
    src.m_computeCrc = true;
    if (pm)
        src.m_consumeProgress = true;
    Output discard;
    long long copied = 0;
    if (!src.copyToOutput(discard, copied, pm, log))
        return 0;
    return src.getFinalCrc();
}

unsigned int ZipCRC::fileCRC(XString& path)
{
    LogNull log;
    return fileCRC(path, nullptr, log);
}
