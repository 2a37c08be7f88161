#include "compress/InflateState.h"

#include <cstring>
#include <mutex>
#include <new>

#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/DataSource.h"
#include "io/Output.h"

std::atomic<HuffDecodeTbl*> InflateState::m_staticlentable{nullptr};
std::atomic<HuffDecodeTbl*> InflateState::m_staticdisttable{nullptr};

namespace {

struct ExtraCode {
    unsigned char extra;
    unsigned int base;
};

// Length symbols 257-285.
const ExtraCode lencodes[29] = {
    {0, 3},   {0, 4},   {0, 5},   {0, 6},   {0, 7},   {0, 8},   {0, 9},   {0, 10},
    {1, 11},  {1, 13},  {1, 15},  {1, 17},  {2, 19},  {2, 23},  {2, 27},  {2, 31},
    {3, 35},  {3, 43},  {3, 51},  {3, 59},  {4, 67},  {4, 83},  {4, 99},  {4, 115},
    {5, 131}, {5, 163}, {5, 195}, {5, 227}, {0, 258}};

// Deflate64: symbol 285 carries 16 extra bits over base 3 (lengths up to 65538).
const ExtraCode lencodes64[29] = {
    {0, 3},   {0, 4},   {0, 5},   {0, 6},   {0, 7},   {0, 8},   {0, 9},   {0, 10},
    {1, 11},  {1, 13},  {1, 15},  {1, 17},  {2, 19},  {2, 23},  {2, 27},  {2, 31},
    {3, 35},  {3, 43},  {3, 51},  {3, 59},  {4, 67},  {4, 83},  {4, 99},  {4, 115},
    {5, 131}, {5, 163}, {5, 195}, {5, 227}, {16, 3}};

// Distance symbols 0-29; deflate64 adds 30 and 31.
const ExtraCode distcodes[30] = {
    {0, 1},      {0, 2},      {0, 3},      {0, 4},      {1, 5},      {1, 7},
    {2, 9},      {2, 13},     {3, 17},     {3, 25},     {4, 33},     {4, 49},
    {5, 65},     {5, 97},     {6, 129},    {6, 193},    {7, 257},    {7, 385},
    {8, 513},    {8, 769},    {9, 1025},   {9, 1537},   {10, 2049},  {10, 3073},
    {11, 4097},  {11, 6145},  {12, 8193},  {12, 12289}, {13, 16385}, {13, 24577}};

const ExtraCode distcodes64[32] = {
    {0, 1},      {0, 2},      {0, 3},      {0, 4},      {1, 5},      {1, 7},
    {2, 9},      {2, 13},     {3, 17},     {3, 25},     {4, 33},     {4, 49},
    {5, 65},     {5, 97},     {6, 129},    {6, 193},    {7, 257},    {7, 385},
    {8, 513},    {8, 769},    {9, 1025},   {9, 1537},   {10, 2049},  {10, 3073},
    {11, 4097},  {11, 6145},  {12, 8193},  {12, 12289}, {13, 16385}, {13, 24577},
    {14, 32769}, {14, 49153}};

// Order in which the HCLEN code-length-code lengths arrive.
const unsigned char kClOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                    11, 4, 12, 3, 13, 2, 14, 1, 15};

const int kRootBits = 9;
const int kSubBits = 7;
const int kMaxCodeLen = 15;

std::mutex g_fixedTablesLock;

inline unsigned int lowBits(unsigned int v, int n)
{
    return n >= 32 ? v : (v & ((1u << n) - 1u));
}

}  // namespace

// ---------------------------------------------------------------------------
// Decode tables

HuffDecodeTbl* InflateState::createHuffDecodeTable(const unsigned char* lengths, int count)
{
    if (count < 0 || count > 320 || (count > 0 && !lengths))
        return nullptr;

    int blCount[kMaxCodeLen + 1] = {0};
    int maxLen = 0;
    for (int i = 0; i < count; ++i) {
        int l = lengths[i];
        if (l > kMaxCodeLen)
            return nullptr;
        if (l) {
            ++blCount[l];
            if (l > maxLen)
                maxLen = l;
        }
    }

    // An over-subscribed set is not prefix-free: which symbol a table entry
    // gives would depend on how many input bits happen to be buffered, so
    // such a set decodes nothing (every index is an invalid code).
    int left = 1;
    for (int bits = 1; bits <= kMaxCodeLen; ++bits) {
        left = (left << 1) - blCount[bits];
        if (left < 0) {
            int rootBits = maxLen < kRootBits ? maxLen : kRootBits;
            return createSingleLevelDecodeTable(nullptr, nullptr, 0, 0, 0, rootBits);
        }
    }

    // Canonical codes: consecutive within a length, shorter lengths first.
    unsigned int nextCode[kMaxCodeLen + 2] = {0};
    unsigned int code = 0;
    for (int bits = 1; bits <= kMaxCodeLen; ++bits) {
        code = (code + blCount[bits - 1]) << 1;
        nextCode[bits] = code;
    }
    unsigned short codes[320];
    for (int i = 0; i < count; ++i) {
        int l = lengths[i];
        codes[i] = 0;
        if (!l)
            continue;
        unsigned int c = lowBits(nextCode[l]++, l);
        unsigned int rev = 0;
        for (int b = 0; b < l; ++b) {
            rev = (rev << 1) | (c & 1u);
            c >>= 1;
        }
        codes[i] = static_cast<unsigned short>(rev);
    }

    int rootBits = maxLen < kRootBits ? maxLen : kRootBits;
    return createSingleLevelDecodeTable(codes, lengths, count, 0, 0, rootBits);
}

HuffDecodeTbl* InflateState::createSingleLevelDecodeTable(const unsigned short* codes,
                                                          const unsigned char* lengths,
                                                          int count, unsigned int prefix,
                                                          int prefixBits, int tableBits)
{
    if (tableBits < 0 || tableBits > kRootBits || prefixBits < 0 || prefixBits > 16 ||
        count < 0 || count > 320 || (count > 0 && (!codes || !lengths)))
        return nullptr;
    int size = 1 << tableBits;
    HuffDecodeTbl* tbl = new (std::nothrow) HuffDecodeTbl;
    if (!tbl)
        return nullptr;
    tbl->mask = size - 1;
    tbl->entries = new (std::nothrow) HuffDecodeEntry[size];
    if (!tbl->entries) {
        delete tbl;
        return nullptr;
    }
    // Indices no code reaches ask for the whole width first, so that a short
    // tail of input waits for more rather than being taken as invalid.
    for (int i = 0; i < size; ++i) {
        tbl->entries[i].bits = static_cast<unsigned char>(tableBits);
        tbl->entries[i].symbol = -1;
        tbl->entries[i].sub = nullptr;
    }

    auto belongs = [&](int i) {
        return lengths[i] > prefixBits && lowBits(codes[i], prefixBits) == prefix;
    };

    for (int i = 0; i < count; ++i) {
        if (!belongs(i))
            continue;
        int rem = lengths[i] - prefixBits;
        if (rem > tableBits)
            continue;
        unsigned int r = static_cast<unsigned int>(codes[i]) >> prefixBits;
        for (unsigned int idx = r; idx < static_cast<unsigned int>(size); idx += 1u << rem) {
            tbl->entries[idx].bits = static_cast<unsigned char>(rem);
            tbl->entries[idx].symbol = static_cast<short>(i);
            tbl->entries[idx].sub = nullptr;
        }
    }

    // Longer codes continue in a sub-table under the entry of their first bits.
    for (int i = 0; i < count; ++i) {
        if (!belongs(i) || lengths[i] - prefixBits <= tableBits)
            continue;
        unsigned int idx = (static_cast<unsigned int>(codes[i]) >> prefixBits) & tbl->mask;
        if (tbl->entries[idx].sub)
            continue;
        int longest = 0;
        for (int j = i; j < count; ++j) {
            if (!belongs(j))
                continue;
            int rem = lengths[j] - prefixBits - tableBits;
            if (rem <= 0)
                continue;
            if (((static_cast<unsigned int>(codes[j]) >> prefixBits) & tbl->mask) != idx)
                continue;
            if (rem > longest)
                longest = rem;
        }
        int subBits = longest < kSubBits ? longest : kSubBits;
        HuffDecodeTbl* sub = createSingleLevelDecodeTable(
            codes, lengths, count, prefix | (idx << prefixBits), prefixBits + tableBits, subBits);
        if (!sub) {
            freeHuffDecodeTable(&tbl);
            return nullptr;
        }
        tbl->entries[idx].bits = static_cast<unsigned char>(tableBits);
        tbl->entries[idx].symbol = -1;
        tbl->entries[idx].sub = sub;
    }
    return tbl;
}

void InflateState::freeHuffDecodeTable(HuffDecodeTbl** tbl)
{
    if (!tbl || !*tbl)
        return;
    HuffDecodeTbl* t = *tbl;
    if (t->entries) {
        int size = t->mask + 1;
        for (int i = 0; i < size; ++i)
            if (t->entries[i].sub)
                freeHuffDecodeTable(&t->entries[i].sub);
        delete[] t->entries;
    }
    delete t;
    *tbl = nullptr;
}

int InflateState::huffLookup(unsigned int* bitBuffer, int* bitCount, HuffDecodeTbl* tbl)
{
    if (!tbl)
        return -2;
    unsigned int buf = *bitBuffer;
    int avail = *bitCount;
    int used = 0;
    for (;;) {
        const HuffDecodeEntry& e = tbl->entries[(buf >> used) & static_cast<unsigned int>(tbl->mask)];
        if (avail - used < e.bits)
            return -1;
        used += e.bits;
        if (e.symbol >= 0) {
            *bitBuffer = used >= 32 ? 0 : (buf >> used);
            *bitCount = avail - used;
            return e.symbol;
        }
        if (!e.sub)
            return -2;
        tbl = e.sub;
    }
}

bool InflateState::ensureFixedTables()
{
    if (m_staticlentable.load(std::memory_order_acquire) &&
        m_staticdisttable.load(std::memory_order_acquire))
        return true;
    std::lock_guard<std::mutex> lock(g_fixedTablesLock);
    if (!m_staticlentable.load(std::memory_order_relaxed)) {
        unsigned char lens[288];
        int i = 0;
        for (; i < 144; ++i) lens[i] = 8;
        for (; i < 256; ++i) lens[i] = 9;
        for (; i < 280; ++i) lens[i] = 7;
        for (; i < 288; ++i) lens[i] = 8;
        HuffDecodeTbl* t = createHuffDecodeTable(lens, 288);
        if (!t)
            return false;
        m_staticlentable.store(t, std::memory_order_release);
    }
    if (!m_staticdisttable.load(std::memory_order_relaxed)) {
        unsigned char lens[32];
        std::memset(lens, 5, sizeof(lens));
        HuffDecodeTbl* t = createHuffDecodeTable(lens, 32);
        if (!t)
            return false;
        m_staticdisttable.store(t, std::memory_order_release);
    }
    return true;
}

void InflateState::deallocateFixedTables()
{
    std::lock_guard<std::mutex> lock(g_fixedTablesLock);
    HuffDecodeTbl* t = m_staticlentable.exchange(nullptr);
    freeHuffDecodeTable(&t);
    t = m_staticdisttable.exchange(nullptr);
    freeHuffDecodeTable(&t);
}

// ---------------------------------------------------------------------------
// The decoder

InflateState::InflateState()
    : m_litTable(nullptr),
      m_distTable(nullptr),
      m_clTable(nullptr),
      m_fixedInUse(false),
      m_zlib(false),
      m_receivedAdler(0),
      m_lastBlock(false),
      m_finished(false),
      m_windowSize(kWindow32),
      m_state(0),
      m_symbol(0),
      m_hlit(0),
      m_hdist(0),
      m_hclen(0),
      m_fillIndex(0),
      m_repeatBits(0),
      m_repeatBase(0),
      m_repeatValue(0),
      m_matchLen(0),
      m_storedLen(0),
      m_bitBuf(0),
      m_bitCount(0),
      m_window(nullptr),
      m_writePos(0),
      m_writtenPos(0)
{
    std::memset(m_clLens, 0, sizeof(m_clLens));
    std::memset(m_lens, 0, sizeof(m_lens));
    ensureFixedTables();
}

InflateState::~InflateState()
{
    freeBlockTables();
    freeHuffDecodeTable(&m_clTable);
    delete[] m_window;
}

void InflateState::freeBlockTables()
{
    if (m_fixedInUse) {
        m_litTable = nullptr;
        m_distTable = nullptr;
        m_fixedInUse = false;
        return;
    }
    freeHuffDecodeTable(&m_litTable);
    freeHuffDecodeTable(&m_distTable);
}

bool InflateState::buildDynamicTables(LogBase& log)
{
    freeBlockTables();
    m_litTable = createHuffDecodeTable(m_lens, m_hlit);
    m_distTable = createHuffDecodeTable(m_lens + m_hlit, m_hdist);
    freeHuffDecodeTable(&m_clTable);
    if (!m_litTable || !m_distTable) {
        freeBlockTables();
        log.MemoryAllocFailed(2, 0);
        return false;
    }
    return true;
}

bool InflateState::flushWindow(Output& out, ProgressMonitor* pm, LogBase& log)
{
    int n = m_writePos - m_writtenPos;
    bool ok = true;
    if (n > 0)
        ok = out.writeUBytes(m_window + m_writtenPos, static_cast<unsigned int>(n), pm, log);
    m_writtenPos = m_writePos;
    if (m_writePos >= m_windowSize)
        m_writePos = m_writtenPos = 0;
    return ok;
}

bool InflateState::decodeError(int num, LogBase& log)
{
    log.LogDataLong("decodeErrNum", num);
    log.LogError("inflate decode error.");
    return false;
}

bool InflateState::inflateBlock(const unsigned char* data, int len, int& unused,
                                Output& out, ProgressMonitor* pm, LogBase& log)
{
    unused = 0;
    if (!data || len < 0)
        len = 0;
    if (m_finished) {
        unused = len;
        return true;
    }
    if (!m_window) {
        if (m_windowSize != kWindow64)
            m_windowSize = kWindow32;
        m_window = new (std::nothrow) unsigned char[m_windowSize];
        if (!m_window)
            return false;
        std::memset(m_window, 0, static_cast<size_t>(m_windowSize));
        m_writePos = m_writtenPos = 0;
    }

    const int wsize = m_windowSize;
    const int wmask = wsize - 1;
    const bool d64 = (wsize == kWindow64);
    const ExtraCode* lenTab = d64 ? lencodes64 : lencodes;
    const ExtraCode* distTab = d64 ? distcodes64 : distcodes;
    unsigned char* const win = m_window;

    unsigned int bb = m_bitBuf;
    int bc = m_bitCount;
    int pos = 0;
    int wpos = m_writePos;
    int err = 0;            // decode error number; -1 when already logged
    bool writeFailed = false;
    bool stop = false;

    // Stores one byte at the write position; a full window goes to the output.
#define VN_PUT(byteExpr, errNum)                              \
    do {                                                      \
        win[wpos++] = static_cast<unsigned char>(byteExpr);   \
        if (wpos == wsize) {                                  \
            m_writePos = wpos;                                \
            if (!flushWindow(out, pm, log)) {                     \
                err = (errNum);                               \
                writeFailed = true;                           \
            }                                                 \
            wpos = m_writePos;                                \
        }                                                     \
    } while (0)

    // Tops the bit buffer up to at least 24 valid bits while input remains.
#define VN_REFILL()                                                   \
    do {                                                              \
        while (bc < 24 && pos < len) {                                \
            bb |= static_cast<unsigned int>(data[pos++]) << bc;       \
            bc += 8;                                                  \
        }                                                             \
    } while (0)

    // The root entry of a complete short code in place; everything else
    // (sub-tables, too few bits, invalid indices) through huffLookup.
    auto fastLookup = [&bb, &bc](HuffDecodeTbl* t) -> int {
        if (t) {
            const HuffDecodeEntry& e = t->entries[bb & static_cast<unsigned int>(t->mask)];
            if (e.symbol >= 0 && e.bits <= bc) {
                bb >>= e.bits;
                bc -= e.bits;
                return e.symbol;
            }
        }
        // Through copies, so that bb and bc can stay in registers.
        unsigned int tb = bb;
        int tc = bc;
        int sym = huffLookup(&tb, &tc, t);
        bb = tb;
        bc = tc;
        return sym;
    };

    while (!stop && !err) {
        VN_REFILL();

        switch (m_state) {
        case 0: {  // zlib header: CMF, FLG
            if (bc < 16) { stop = true; break; }
            unsigned int cmf = bb & 0xFFu;
            unsigned int flg = (bb >> 8) & 0xFFu;
            if ((cmf & 0x0Fu) != 8 || (cmf >> 4) > 7 || (flg & 0x20u) ||
                ((cmf << 8) | flg) % 31 != 0) {
                err = 1;
                break;
            }
            bb >>= 16;
            bc -= 16;
            m_zlib = true;
            m_state = 1;
            break;
        }

        case 1: {  // block header: BFINAL, BTYPE
            if (m_lastBlock) {
                if (m_zlib) {
                    m_state = 13;
                } else {
                    m_finished = true;
                    stop = true;
                }
                break;
            }
            if (bc < 3) { stop = true; break; }
            m_lastBlock = (bb & 1u) != 0;
            unsigned int type = (bb >> 1) & 3u;
            bb >>= 3;
            bc -= 3;
            if (type == 0) {
                int drop = bc & 7;
                bb >>= drop;
                bc -= drop;
                m_state = 10;
            } else if (type == 1) {
                freeBlockTables();
                if (!ensureFixedTables()) {
                    log.MemoryAllocFailed(3, 0);
                    err = -1;
                    break;
                }
                m_litTable = m_staticlentable.load(std::memory_order_acquire);
                m_distTable = m_staticdisttable.load(std::memory_order_acquire);
                m_fixedInUse = true;
                m_state = 6;
            } else if (type == 2) {
                m_state = 2;
            } else {
                log.LogError("inflate decode error.");
                err = -1;
            }
            break;
        }

        case 2:  // dynamic header: HLIT, HDIST, HCLEN
            if (bc < 14) { stop = true; break; }
            m_hlit = static_cast<int>(bb & 31u) + 257;
            m_hdist = static_cast<int>((bb >> 5) & 31u) + 1;
            m_hclen = static_cast<int>((bb >> 10) & 15u) + 4;
            bb >>= 14;
            bc -= 14;
            std::memset(m_clLens, 0, sizeof(m_clLens));
            m_fillIndex = 0;
            m_state = 3;
            break;

        case 3:  // code-length-code lengths, 3 bits each
            if (bc < 3) { stop = true; break; }
            m_clLens[kClOrder[m_fillIndex++]] = static_cast<unsigned char>(bb & 7u);
            bb >>= 3;
            bc -= 3;
            if (m_fillIndex >= m_hclen) {
                freeHuffDecodeTable(&m_clTable);
                m_clTable = createHuffDecodeTable(m_clLens, 19);
                if (!m_clTable) {
                    log.MemoryAllocFailed(4, 0);
                    err = -1;
                    break;
                }
                m_fillIndex = 0;
                m_state = 4;
            }
            break;

        case 4: {  // literal/length and distance code lengths
            if (m_fillIndex >= m_hlit + m_hdist) {
                if (!buildDynamicTables(log)) {
                    err = -1;
                    break;
                }
                m_state = 6;
                break;
            }
            int sym = fastLookup(m_clTable);
            if (sym == -1) { stop = true; break; }
            if (sym < 0) { err = 2; break; }
            if (sym < 16) {
                m_lens[m_fillIndex++] = static_cast<unsigned char>(sym);
            } else if (sym == 16) {
                m_repeatValue = m_fillIndex > 0 ? m_lens[m_fillIndex - 1] : 0;
                m_repeatBits = 2;
                m_repeatBase = 3;
                m_state = 5;
            } else if (sym == 17) {
                m_repeatValue = 0;
                m_repeatBits = 3;
                m_repeatBase = 3;
                m_state = 5;
            } else {
                m_repeatValue = 0;
                m_repeatBits = 7;
                m_repeatBase = 11;
                m_state = 5;
            }
            break;
        }

        case 5: {  // repeat count
            if (bc < m_repeatBits) { stop = true; break; }
            int count = m_repeatBase + static_cast<int>(lowBits(bb, m_repeatBits));
            bb >>= m_repeatBits;
            bc -= m_repeatBits;
            int total = m_hlit + m_hdist;
            while (count-- > 0 && m_fillIndex < total)
                m_lens[m_fillIndex++] = static_cast<unsigned char>(m_repeatValue);
            m_state = 4;
            break;
        }

        case 6: {  // literal/length symbols; runs of literals stay in here
            HuffDecodeTbl* lit = m_litTable;
            for (;;) {
                int sym = fastLookup(lit);
                if (sym >= 0 && sym < 256) {
                    VN_PUT(sym, 4);
                    if (err)
                        break;
                    VN_REFILL();
                    continue;
                }
                if (sym == -1) { stop = true; break; }
                if (sym < 0) { err = 3; break; }
                if (sym == 256) {
                    freeBlockTables();
                    m_state = 1;
                    break;
                }
                if (sym > 285) {   // 286 and 287 carry nothing
                    VN_REFILL();
                    continue;
                }
                m_symbol = sym;
                m_state = 7;
                break;
            }
            if (m_state != 7 || stop || err)
                break;
            VN_REFILL();
        }
            [[fallthrough]];

        case 7: {  // length extra bits
            const ExtraCode& lc = lenTab[m_symbol - 257];
            if (bc < lc.extra) { stop = true; break; }
            m_matchLen = static_cast<int>(lc.base + lowBits(bb, lc.extra));
            bb >>= lc.extra;
            bc -= lc.extra;
            m_state = 8;
            VN_REFILL();
        }
            [[fallthrough]];

        case 8: {  // distance symbol
            int sym = fastLookup(m_distTable);
            if (sym == -1) { stop = true; break; }
            if (sym < 0 || sym >= (d64 ? 32 : 30)) { err = 5; break; }
            m_symbol = sym;
            m_state = 9;
            VN_REFILL();
        }
            [[fallthrough]];

        case 9: {  // distance extra bits, then the copy
            const ExtraCode& dc = distTab[m_symbol];
            if (bc < dc.extra) { stop = true; break; }
            int dist = static_cast<int>(dc.base + lowBits(bb, dc.extra));
            bb >>= dc.extra;
            bc -= dc.extra;
            m_state = 6;
            // Byte by byte from (write position - distance) modulo the window,
            // so that a copy may overlap what it produces.
            int from = (wpos - dist) & wmask;
            int n = m_matchLen;
            m_matchLen = 0;
            while (n > 0 && !err) {
                if (from + n <= wsize && wpos + n < wsize) {
                    if (from >= wpos || wpos - from >= n) {
                        // Reading ahead of (or far behind) the write position
                        // gives what the byte loop gives.
                        std::memmove(win + wpos, win + from, static_cast<size_t>(n));
                        wpos += n;
                        break;
                    }
                    // Overlapping: the last dist bytes repeat; each pass copies
                    // everything written since from, doubling the run.
                    while (n > 0) {
                        int k = wpos - from;
                        if (k > n) k = n;
                        std::memcpy(win + wpos, win + from, static_cast<size_t>(k));
                        wpos += k;
                        n -= k;
                    }
                    break;
                }
                VN_PUT(win[from], 6);
                from = (from + 1) & wmask;
                --n;
            }
            break;
        }

        case 10:  // stored LEN
            if (bc < 16) { stop = true; break; }
            m_storedLen = static_cast<int>(bb & 0xFFFFu);
            bb >>= 16;
            bc -= 16;
            m_state = 11;
            break;

        case 11: {  // stored NLEN, the ones' complement of LEN
            if (bc < 16) { stop = true; break; }
            unsigned int nlen = bb & 0xFFFFu;
            bb >>= 16;
            bc -= 16;
            if (nlen != (~static_cast<unsigned int>(m_storedLen) & 0xFFFFu)) {
                err = 7;
                break;
            }
            m_state = m_storedLen ? 12 : 1;
            break;
        }

        case 12: {  // stored bytes
            while (m_storedLen > 0 && bc >= 8 && !err) {
                VN_PUT(bb & 0xFFu, 8);
                bb >>= 8;
                bc -= 8;
                --m_storedLen;
            }
            while (m_storedLen > 0 && pos < len && !err) {
                int n = m_storedLen;
                if (n > len - pos) n = len - pos;
                if (n > wsize - wpos) n = wsize - wpos;
                std::memcpy(win + wpos, data + pos, static_cast<size_t>(n));
                wpos += n;
                pos += n;
                m_storedLen -= n;
                if (wpos == wsize) {
                    m_writePos = wpos;
                    if (!flushWindow(out, pm, log)) {
                        err = 8;
                        writeFailed = true;
                    }
                    wpos = m_writePos;
                }
            }
            if (err)
                break;
            if (m_storedLen == 0)
                m_state = 1;
            else
                stop = true;
            break;
        }

        case 13: {  // zlib trailer: Adler-32, most significant byte first
            int drop = bc & 7;
            bb >>= drop;
            bc -= drop;
            while (bc < 32 && pos < len) {
                bb |= static_cast<unsigned int>(data[pos++]) << bc;
                bc += 8;
            }
            if (bc < 32) { stop = true; break; }
            m_receivedAdler = ((bb & 0xFFu) << 24) | (((bb >> 8) & 0xFFu) << 16) |
                              (((bb >> 16) & 0xFFu) << 8) | (bb >> 24);
            m_finished = true;
            stop = true;
            break;
        }

        default:
            log.LogError("inflate decode error.");
            err = -1;
            break;
        }
    }
#undef VN_PUT
#undef VN_REFILL

    m_bitBuf = bb;
    m_bitCount = bc;
    m_writePos = wpos;

    if (!writeFailed && m_writePos > m_writtenPos) {
        if (!flushWindow(out, pm, log)) {
            log.LogError("Failed to flush to output.");
            return false;
        }
    }
    if (err) {
        if (err > 0)
            return decodeError(err, log);
        return false;
    }
    if (m_finished)
        unused = (len - pos) + bc / 8;
    return true;
}

bool InflateState::inflateSource(DataSource& src, unsigned int chunkSize, Output& out,
                                 ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "inflateSource");
    unsigned int size = chunkSize ? chunkSize : 32768;
    if (size < 256) size = 256;
    if (size > 262144) size = 262144;

    unsigned char* buf = new (std::nothrow) unsigned char[size];
    if (!buf) {
        size /= 2;
        buf = new (std::nothrow) unsigned char[size];
    }
    if (!buf) {
        size /= 2;
        buf = new (std::nothrow) unsigned char[size];
    }
    if (!buf)
        return false;

    out.rtPerfMonBegin(pm, log);
    bool ok = true;
    for (;;) {
        unsigned int n = 0;
        bool end = false;
        if (!src.readSource2(reinterpret_cast<char*>(buf), size, n, end, pm, log)) {
            log.LogError("Data source read failed.");
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (pm && pm->abortCheck()) {
            ok = false;
            break;
        }
        int unused = 0;
        if (!inflateBlock(buf, static_cast<int>(n), unused, out, pm, log)) {
            log.LogError("inflateBlock failed.");
            ok = false;
            break;
        }
        if (m_finished) {
            // Leave the source right after the deflate data, where a gzip
            // trailer or the next ZIP record starts.
            if (unused > 0)
                src.fseekRelative64(-static_cast<long long>(unused), log);
            break;
        }
        if (pm && pm->abortCheck()) {
            ok = false;
            break;
        }
        if (end || src.endOfStream())
            break;
    }
    out.rtPerfMonEnd(pm, log);
    delete[] buf;
    return ok;
}
