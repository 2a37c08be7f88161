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

// Folding constants of the reflected polynomial 0xEDB88320 (x^n mod P,
// bit-reflected): across 512 bits, across 128 bits, 64 to 32 bits, and the
// Barrett reduction's P and floor(x^64 / P).
const uint64_t kFold512Lo = 0x154442bd4ull, kFold512Hi = 0x1c6e41596ull;
const uint64_t kFold128Lo = 0x1751997d0ull, kFold128Hi = 0x0ccaa009eull;
const uint64_t kFold64 = 0x163cd6124ull;
const uint64_t kPoly = 0x1db710641ull, kMu = 0x1f7011641ull;

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00),
                                       _mm_clmulepi64_si128(x, k, 0x11)),
                         next);
}

__attribute__((target("pclmul,sse4.1"))) unsigned int clmulBlocks(unsigned int reg,
                                                                  const unsigned char* p,
                                                                  size_t n)
{
    // n is a multiple of 16, at least 64: four lanes of 128 bits folded
    // 512 bits forward, then into one lane, then reduced to 32 bits.
    auto load = [](const unsigned char* q) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    };
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    n -= 64;
    __m128i k = _mm_set_epi64x(static_cast<long long>(kFold512Hi), static_cast<long long>(kFold512Lo));
    while (n >= 64) {
        x1 = fold(x1, k, load(p));
        x2 = fold(x2, k, load(p + 16));
        x3 = fold(x3, k, load(p + 32));
        x4 = fold(x4, k, load(p + 48));
        p += 64;
        n -= 64;
    }
    k = _mm_set_epi64x(static_cast<long long>(kFold128Hi), static_cast<long long>(kFold128Lo));
    x1 = fold(x1, k, x2);
    x1 = fold(x1, k, x3);
    x1 = fold(x1, k, x4);
    while (n >= 16) {
        x1 = fold(x1, k, load(p));
        p += 16;
        n -= 16;
    }
    // 128 to 64 bits (appending 32 zero bits), then 64 to 32.
    __m128i t = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32),
                             _mm_set_epi64x(0, static_cast<long long>(kFold64)), 0x00);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), t);
    // Barrett reduction to the 32-bit register.
    k = _mm_set_epi64x(static_cast<long long>(kMu), static_cast<long long>(kPoly));
    t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), k, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return static_cast<unsigned int>(_mm_extract_epi32(x1, 1));
}

}  // namespace
#endif

unsigned int ZipCRC::updateCarryless(unsigned int reg, const unsigned char* p, unsigned int len)
{
#ifdef VN_CRC_CLMUL
    if (len >= 64) {
        size_t n = len & ~15u;
        reg = clmulBlocks(reg, p, n);
        p += n;
        len -= static_cast<unsigned int>(n);
    }
#endif
    return updatePortable(reg, p, len);
}

bool ZipCRC::hasCarrylessMultiply()
{
#ifdef VN_CRC_CLMUL
    // Asked each time, so that hiding the feature (an older CPU's path run
    // on this one) takes effect at once.
    return cpuHas(CPU_PCLMUL | CPU_SSE41);
#else
    return false;
#endif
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
