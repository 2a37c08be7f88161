#include "compress/ZipCRC.h"

#include <mutex>
#include <new>

#include "core/XString.h"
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

unsigned int ZipCRC::update(unsigned int reg, const unsigned char* p, unsigned int len)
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
        unsigned int a = reg ^ le32(p);
        unsigned int b = le32(p + 4);
        unsigned int c = le32(p + 8);
        unsigned int d = le32(p + 12);
        reg = t[15 * 256 + (a & 0xFFu)] ^ t[14 * 256 + ((a >> 8) & 0xFFu)] ^
              t[13 * 256 + ((a >> 16) & 0xFFu)] ^ t[12 * 256 + (a >> 24)] ^
              t[11 * 256 + (b & 0xFFu)] ^ t[10 * 256 + ((b >> 8) & 0xFFu)] ^
              t[9 * 256 + ((b >> 16) & 0xFFu)] ^ t[8 * 256 + (b >> 24)] ^
              t[7 * 256 + (c & 0xFFu)] ^ t[6 * 256 + ((c >> 8) & 0xFFu)] ^
              t[5 * 256 + ((c >> 16) & 0xFFu)] ^ t[4 * 256 + (c >> 24)] ^
              t[3 * 256 + (d & 0xFFu)] ^ t[2 * 256 + ((d >> 8) & 0xFFu)] ^
              t[1 * 256 + ((d >> 16) & 0xFFu)] ^ t[d >> 24];
        p += 16;
        len -= 16;
    }
    while (len--)
        VN_CRC1;
#undef VN_CRC1
    return reg;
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
