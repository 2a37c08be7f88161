#include "compress/InflateState.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "core/LittleEndian.h"
#include "core/vnHelpers.h"
#include "crypto/CpuFeatures.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/DataSource.h"
#include "io/Output.h"

std::atomic<HuffDecodeTbl*> InflateState::m_staticlentable{nullptr};
std::atomic<HuffDecodeTbl*> InflateState::m_staticdisttable{nullptr};
std::atomic<HuffDecodeTbl*> InflateState::m_staticlentable64{nullptr};
std::atomic<HuffDecodeTbl*> InflateState::m_staticdisttable64{nullptr};

namespace {

struct ExtraCode {
    unsigned char extra;
    unsigned int base;
};

// Length symbols 257-285.
constexpr ExtraCode lencodes[29] = {
    {0, 3},   {0, 4},   {0, 5},   {0, 6},   {0, 7},   {0, 8},   {0, 9},   {0, 10},
    {1, 11},  {1, 13},  {1, 15},  {1, 17},  {2, 19},  {2, 23},  {2, 27},  {2, 31},
    {3, 35},  {3, 43},  {3, 51},  {3, 59},  {4, 67},  {4, 83},  {4, 99},  {4, 115},
    {5, 131}, {5, 163}, {5, 195}, {5, 227}, {0, 258}};

// Deflate64: symbol 285 carries 16 extra bits over base 3 (lengths up to 65538).
constexpr ExtraCode lencodes64[29] = {
    {0, 3},   {0, 4},   {0, 5},   {0, 6},   {0, 7},   {0, 8},   {0, 9},   {0, 10},
    {1, 11},  {1, 13},  {1, 15},  {1, 17},  {2, 19},  {2, 23},  {2, 27},  {2, 31},
    {3, 35},  {3, 43},  {3, 51},  {3, 59},  {4, 67},  {4, 83},  {4, 99},  {4, 115},
    {5, 131}, {5, 163}, {5, 195}, {5, 227}, {16, 3}};

// Distance symbols 0-29; deflate64 adds 30 and 31.
constexpr ExtraCode distcodes64[32] = {
    {0, 1},      {0, 2},      {0, 3},      {0, 4},      {1, 5},      {1, 7},
    {2, 9},      {2, 13},     {3, 17},     {3, 25},     {4, 33},     {4, 49},
    {5, 65},     {5, 97},     {6, 129},    {6, 193},    {7, 257},    {7, 385},
    {8, 513},    {8, 769},    {9, 1025},   {9, 1537},   {10, 2049},  {10, 3073},
    {11, 4097},  {11, 6145},  {12, 8193},  {12, 12289}, {13, 16385}, {13, 24577},
    {14, 32769}, {14, 49153}};

// Order in which the HCLEN code-length-code lengths arrive.
const unsigned char kClOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                    11, 4, 12, 3, 13, 2, 14, 1, 15};

// Code-length symbols 16, 17 and 18 repeat a length a count of times: the
// count's extra bits and base. 16 repeats the length before it (0 at the
// start), 17 and 18 repeat 0.
struct LengthRepeat {
    int bits, base;
};
constexpr LengthRepeat kLengthRepeat[3] = {{2, 3}, {3, 3}, {7, 11}};

const int kMaxCodeLen = 15;
const int kLitRootBits = 11;
const int kDistRootBits = 8;
const int kSymRootBits = 9;
// Bytes past the buffer that a fast match copy may scribble on.
const int kSlack = 48;
// The fast loop runs while this much input is left (a refill moves on by
// the whole bytes taken since the one before: those between two checks move
// on 12 bytes at most, and the last reads 8) and this much room is left in
// the buffer.
const int kFastInput = 24;
const int kFastRoom = 258 + kSlack;
// The direct road: a flush is never due before the room's end; one room
// is at most this large (positions stay ints), and the first guess of an
// unannounced size is this many times the input, within these bounds.
const int kDirectFlush = 1 << 30;
const unsigned long long kDirectMaxRoom = 1ull << 30;
const unsigned long long kDirectGuessRatio = 8;
const unsigned long long kDirectMinRoom = 1ull << 16;
// Deflate's best ratio is about 1032:1; a size announced beyond that (a
// damaged or hostile trailer) is not believed.
const unsigned long long kMaxRatio = 1032;

// ---- table entries ----
// An entry: bits 0-5 the bits to drop for the whole entry (code and extra
// bits), 8-11 the code's length (a sub-table's width), 12-14 the kind,
// bit 15 set on the kinds the fast loop leaves its main road for, 16-31 the
// value; bit 31 alone marks a literal, whose byte is bits 16-23.
enum EntryKind : unsigned int {
    kLiteral = 0,     // the byte
    kEndOfBlock = 1,
    kSubTable = 2,    // offset of the sub-table; the length field is its width
    kInvalid = 3,     // no code reaches this index
    // Lengths and distances live in tables of their own; their kind leaves
    // bits 12-13 clear, so that bits 8-13 of the entry are the code's
    // length, as a shift count's low six bits are taken.
    kLength = 4,      // base length and its extra bits
    kDistance = 4,    // base distance and its extra bits
    kNothing = 5,     // literal/length symbols 286 and 287
    kSymbol = 6,      // the symbol (code-length codes, plain tables)
};
const unsigned int kLiteralFlag = 0x80000000u;
const unsigned int kExceptionalFlag = 0x8000u;
// Kinds of table: what the symbols decode to.
enum TableKind { kLitLen = 0, kLitLen64 = 1, kDist = 2, kDist64 = 3, kPlain = 4 };

constexpr unsigned int mkEntry(unsigned int total, unsigned int len, unsigned int kind,
                            unsigned int value)
{
    const bool exceptional =
        kind == kEndOfBlock || kind == kSubTable || kind == kInvalid || kind == kNothing;
    return total | (len << 8) | (kind << 12) | (value << 16) |
           (kind == kLiteral ? kLiteralFlag : 0u) | (exceptional ? kExceptionalFlag : 0u);
}
inline unsigned int eTotal(unsigned int e) { return e & 63u; }
inline unsigned int eLen(unsigned int e) { return (e >> 8) & 15u; }
inline unsigned int eKind(unsigned int e) { return (e >> 12) & 7u; }
inline unsigned int eExtra(unsigned int e) { return eTotal(e) - eLen(e); }
inline unsigned int eValue(unsigned int e)
{
    return (e >> 16) & (eKind(e) == kLiteral ? 0xFFu : 0xFFFFu);
}

constexpr unsigned int decorate(int kind, int sym, unsigned int len)
{
    switch (kind) {
    case kLitLen:
    case kLitLen64:
        if (sym < 256) return mkEntry(len, len, kLiteral, static_cast<unsigned int>(sym));
        if (sym == 256) return mkEntry(len, len, kEndOfBlock, 0);
        if (sym <= 285) {
            const ExtraCode& c = (kind == kLitLen64 ? lencodes64 : lencodes)[sym - 257];
            return mkEntry(len + c.extra, len, kLength, c.base);
        }
        return mkEntry(len, len, kNothing, 0);
    case kDist:
    case kDist64:
        if (sym < (kind == kDist64 ? 32 : 30)) {
            const ExtraCode& c = distcodes64[sym];
            return mkEntry(len + c.extra, len, kDistance, c.base);
        }
        return mkEntry(len, len, kInvalid, 0);
    default:
        return mkEntry(len, len, kSymbol, static_cast<unsigned int>(sym));
    }
}

// decorate() for a code length of 0: the entry of a code of length len is
// this plus len in both the bit count and the length field.
struct EntryBases {
    unsigned int litLen[288], litLen64[288], dist[32], dist64[32];
    constexpr EntryBases() : litLen(), litLen64(), dist(), dist64()
    {
        for (int s = 0; s < 288; ++s) {
            litLen[s] = decorate(kLitLen, s, 0);
            litLen64[s] = decorate(kLitLen64, s, 0);
        }
        for (int s = 0; s < 32; ++s) {
            dist[s] = decorate(kDist, s, 0);
            dist64[s] = decorate(kDist64, s, 0);
        }
    }
};
constexpr EntryBases kEntryBases;

inline unsigned int entryFor(int kind, int sym, unsigned int len)
{
    const unsigned int add = len | (len << 8);
    switch (kind) {
    case kLitLen: return sym < 288 ? kEntryBases.litLen[sym] + add : decorate(kind, sym, len);
    case kLitLen64: return sym < 288 ? kEntryBases.litLen64[sym] + add : decorate(kind, sym, len);
    case kDist: return sym < 32 ? kEntryBases.dist[sym] + add : decorate(kind, sym, len);
    case kDist64: return sym < 32 ? kEntryBases.dist64[sym] + add : decorate(kind, sym, len);
    default: return decorate(kind, sym, len);
    }
}

// The l-bit code c with its bits in reverse order (the order they arrive).
inline unsigned int reverseCode(unsigned int c, unsigned int l);

inline uint64_t lowBits(uint64_t v, unsigned int n)
{
    return v & ((1ull << n) - 1ull);
}

// Copies n bytes from dist back, forward, so that a copy overlapping what
// it produces repeats the last dist bytes. Writes nothing past dst + n.
inline void copyExact(unsigned char* dst, int dist, int n)
{
    const unsigned char* src = dst - dist;
    if (dist >= n) {
        std::memcpy(dst, src, static_cast<size_t>(n));
        return;
    }
    if (dist == 1) {
        std::memset(dst, *src, static_cast<size_t>(n));
        return;
    }
    // Each pass copies everything from src on, a whole number of periods,
    // doubling the run.
    int done = 0;
    while (done < n) {
        int k = dist + done;
        if (k > n - done) k = n - done;
        std::memcpy(dst + done, src, static_cast<size_t>(k));
        done += k;
    }
}

// Two 8-byte words at a time, forward, until dst reaches end; a distance of
// at least 8 keeps each word's source already written.
inline void copyWords8(unsigned char* dst, const unsigned char* src, const unsigned char* end)
{
    do {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + 8, src + 8, 8);
        dst += 16;
        src += 16;
    } while (dst < end);
}

// The same as copyExact, in steps that may write up to 47 bytes past
// dst + n (most matches are done in the first step, with no branch back):
// three 16-byte pieces a step for a match that does not reach into what it
// writes, five 8-byte words when the period is 8 or more.
inline void copyFast(unsigned char* dst, int dist, int n)
{
    const unsigned char* src = dst - dist;
    unsigned char* end = dst + n;
    if (dist >= 8) {
        if (dist >= n) {
            // Every byte the match takes lies before dst: a step's pieces
            // are read before any is stored, so that no read waits on a
            // store of this copy. What they read past the match's end only
            // fills the slack.
            typedef unsigned long long Vec16 __attribute__((vector_size(16)));
            for (;;) {
                Vec16 v0, v1, v2;
                std::memcpy(&v0, src, 16); std::memcpy(&v1, src + 16, 16);
                std::memcpy(&v2, src + 32, 16);
                std::memcpy(dst, &v0, 16); std::memcpy(dst + 16, &v1, 16);
                std::memcpy(dst + 32, &v2, 16);
                dst += 48; src += 48;
                if (dst >= end)
                    return;
            }
        }
        uint64_t w;
        for (;;) {
            std::memcpy(&w, src, 8); std::memcpy(dst, &w, 8);
            std::memcpy(&w, src + 8, 8); std::memcpy(dst + 8, &w, 8);
            std::memcpy(&w, src + 16, 8); std::memcpy(dst + 16, &w, 8);
            std::memcpy(&w, src + 24, 8); std::memcpy(dst + 24, &w, 8);
            std::memcpy(&w, src + 32, 8); std::memcpy(dst + 32, &w, 8);
            dst += 40;
            src += 40;
            if (dst >= end)
                return;
        }
    }
    if (dist == 1) {
        uint64_t v = 0x0101010101010101ull * *src;
        do {
            std::memcpy(dst, &v, 8);
            std::memcpy(dst + 8, &v, 8);
            dst += 16;
        } while (dst < end);
        return;
    }
    // Periods of 2-7: eight bytes one at a time lay the pattern down, then
    // words follow from a whole number of periods back, at least 8 bytes.
    static const unsigned char kWordStep[8] = {0, 0, 8, 9, 8, 10, 12, 14};
    for (int i = 0; i < 8; ++i)
        dst[i] = src[i];
    if (n > 8)
        copyWords8(dst + 8, dst + 8 - kWordStep[dist], end);
}

// Each byte with its bits in reverse order.
struct ReversedBytes {
    unsigned char v[256];
    constexpr ReversedBytes() : v()
    {
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b)
                r |= ((i >> b) & 1) << (7 - b);
            v[i] = static_cast<unsigned char>(r);
        }
    }
    constexpr unsigned int operator[](unsigned int i) const { return v[i]; }
};
constexpr ReversedBytes kReversedBytes;

inline unsigned int reverseCode(unsigned int c, unsigned int l)
{
    return ((kReversedBytes[c & 0xFFu] << 8) | kReversedBytes[(c >> 8) & 0xFFu]) >> (16 - l);
}

std::mutex g_fixedTablesLock;

}  // namespace

// ---------------------------------------------------------------------------
// Decode tables

HuffDecodeTbl* InflateState::buildTable(const unsigned char* lengths, int count, int kind,
                                        int rootBits, HuffDecodeTbl* reuse)
{
    if (count < 0 || count > 320 || (count > 0 && !lengths)) {
        freeHuffDecodeTable(&reuse);
        return nullptr;
    }

    int blCount[kMaxCodeLen + 1] = {0};
    for (int i = 0; i < count; ++i) {
        if (lengths[i] > kMaxCodeLen) {
            freeHuffDecodeTable(&reuse);
            return nullptr;
        }
        ++blCount[lengths[i]];
    }
    blCount[0] = 0;
    int maxLen = kMaxCodeLen;
    while (maxLen > 0 && !blCount[maxLen])
        --maxLen;
    // Literal/length and distance tables keep their full root width, so
    // that the fast loop indexes them with a constant mask; the others are
    // as wide as their longest code allows.
    const int need = maxLen < rootBits ? maxLen : rootBits;
    const int root = kind == kPlain ? need : rootBits;
    const unsigned int r = static_cast<unsigned int>(root);
    const unsigned int n = static_cast<unsigned int>(need);
    const unsigned int rootSize = 1u << root;

    // An over-subscribed set is not prefix-free: which symbol an entry gives
    // would depend on how many input bits happen to be buffered, so such a
    // set decodes nothing (every index is an invalid code).
    bool overSubscribed = false;
    int left = 1;
    for (int bits = 1; bits <= kMaxCodeLen; ++bits) {
        left = (left << 1) - blCount[bits];
        if (left < 0) {
            overSubscribed = true;
            break;
        }
    }
    // Canonical codes: consecutive within a length, shorter lengths first,
    // so that taking the symbols in order of length takes the codes in
    // order too.
    unsigned int nextCode[kMaxCodeLen + 2] = {0};
    unsigned int code = 0;
    for (int bits = 1; bits <= kMaxCodeLen; ++bits) {
        code = (code + static_cast<unsigned int>(blCount[bits - 1])) << 1;
        nextCode[bits] = code;
    }
    unsigned short byLength[320];
    int lenStart[kMaxCodeLen + 2];
    lenStart[1] = 0;
    for (int l = 1; l <= kMaxCodeLen; ++l)
        lenStart[l + 1] = lenStart[l] + blCount[l];
    if (!overSubscribed) {
        int next[kMaxCodeLen + 1];
        std::memcpy(next, lenStart, sizeof(next));
        for (int i = 0; i < count; ++i)
            if (lengths[i])
                byLength[next[lengths[i]]++] = static_cast<unsigned short>(i);
    }

    // Codes longer than the root: for each root index they reach, the
    // longest remainder among them is its sub-table's width; `linked`
    // lists those indices.
    const int longFrom = root < kMaxCodeLen ? lenStart[root + 1] : lenStart[kMaxCodeLen + 1];
    const int longEnd = lenStart[kMaxCodeLen + 1];
    unsigned short longRev[320];
    unsigned char subWidth[1 << kLitRootBits];
    unsigned short linked[1 << kLitRootBits];
    unsigned int subOffset[1 << kLitRootBits];
    unsigned int linkCount = 0;
    unsigned int total = rootSize;
    if (!overSubscribed && longFrom < longEnd) {
        std::memset(subWidth, 0, rootSize);
        for (int k = longFrom; k < longEnd; ++k) {
            const unsigned int l = lengths[byLength[k]];
            const unsigned int rv = reverseCode(nextCode[l]++, l);
            longRev[k - longFrom] = static_cast<unsigned short>(rv);
            const unsigned int idx = rv & (rootSize - 1u);
            if (!subWidth[idx])
                linked[linkCount++] = static_cast<unsigned short>(idx);
            if (l - r > subWidth[idx])
                subWidth[idx] = static_cast<unsigned char>(l - r);
        }
        for (unsigned int k = 0; k < linkCount; ++k) {
            subOffset[linked[k]] = total;
            total += 1u << subWidth[linked[k]];
        }
    }

    HuffDecodeTbl* tbl = reuse;
    if (tbl && tbl->capacity < total)
        freeHuffDecodeTable(&tbl);
    if (!tbl) {
        tbl = new (std::nothrow) HuffDecodeTbl;
        if (!tbl)
            return nullptr;
        // Twice the root holds the sub-tables of every code of the widths
        // used here, so that a table built once is rebuilt in place.
        tbl->capacity = total > 2 * rootSize ? total : 2 * rootSize;
        tbl->entries = new (std::nothrow) unsigned int[tbl->capacity];
        if (!tbl->entries) {
            delete tbl;
            return nullptr;
        }
    }
    tbl->bits = root;
    tbl->mask = static_cast<int>(rootSize - 1u);
    unsigned int* const t = tbl->entries;
    if (overSubscribed) {
        for (unsigned int idx = 0; idx < rootSize; ++idx)
            t[idx] = mkEntry(n, n, kInvalid, 0);
        return tbl;
    }

    // The root, one code length at a time: the entries so far (codes
    // shorter than len) repeat in the upper half when the width grows by a
    // bit, then each code of length len takes its one index below 2^len.
    // Indices no code reaches ask for the whole width first, so that a
    // short tail of input waits for more rather than being taken as invalid.
    t[0] = mkEntry(n, n, kInvalid, 0);
    unsigned int filled = 1;
    for (int l = 1; l <= root; ++l) {
        std::memcpy(t + filled, t, filled * sizeof(unsigned int));
        filled <<= 1;
        const unsigned int len = static_cast<unsigned int>(l);
        unsigned int c = nextCode[l];
        for (int k = lenStart[l]; k < lenStart[l + 1]; ++k)
            t[reverseCode(c++, len)] = entryFor(kind, byLength[k], len);
    }
    // Sub-tables: invalid first unless the code is complete, then the codes
    // longer than the root, each over every index its bits leave open.
    for (unsigned int k = 0; k < linkCount; ++k) {
        const unsigned int w = subWidth[linked[k]];
        if (left != 0) {
            for (unsigned int j = 0; j < (1u << w); ++j)
                t[subOffset[linked[k]] + j] = mkEntry(r + w, r + w, kInvalid, 0);
        }
        t[linked[k]] = mkEntry(r, w, kSubTable, subOffset[linked[k]]);
    }
    for (int k = longFrom; k < longEnd; ++k) {
        const int sym = byLength[k];
        const unsigned int l = lengths[sym];
        const unsigned int e = entryFor(kind, sym, l);
        const unsigned int rv = longRev[k - longFrom];
        const unsigned int rootIdx = rv & (rootSize - 1u);
        const unsigned int w = subWidth[rootIdx];
        for (unsigned int idx = rv >> r; idx < (1u << w); idx += 1u << (l - r))
            t[subOffset[rootIdx] + idx] = e;
    }
    return tbl;
}

HuffDecodeTbl* InflateState::createHuffDecodeTable(const unsigned char* lengths, int count)
{
    return buildTable(lengths, count, kPlain, kSymRootBits);
}

void InflateState::freeHuffDecodeTable(HuffDecodeTbl** tbl)
{
    if (!tbl || !*tbl)
        return;
    delete[] (*tbl)->entries;
    delete *tbl;
    *tbl = nullptr;
}

int InflateState::huffLookup(unsigned int* bitBuffer, int* bitCount, HuffDecodeTbl* tbl)
{
    if (!tbl)
        return -2;
    unsigned int buf = *bitBuffer;
    unsigned int e = tbl->entries[buf & static_cast<unsigned int>(tbl->mask)];
    if (eKind(e) == kSubTable)
        e = tbl->entries[eValue(e) + ((buf >> tbl->bits) & ((1u << eLen(e)) - 1u))];
    int n = static_cast<int>(eLen(e));
    if (*bitCount < n)
        return -1;
    if (eKind(e) != kSymbol && eKind(e) != kLiteral)
        return -2;
    *bitBuffer = n >= 32 ? 0 : (buf >> n);
    *bitCount -= n;
    return static_cast<int>(eValue(e));
}

bool InflateState::ensureFixedTables()
{
    if (m_staticlentable.load(std::memory_order_acquire) &&
        m_staticdisttable.load(std::memory_order_acquire) &&
        m_staticlentable64.load(std::memory_order_acquire) &&
        m_staticdisttable64.load(std::memory_order_acquire))
        return true;
    std::lock_guard<std::mutex> lock(g_fixedTablesLock);
    unsigned char lens[288];
    int i = 0;
    for (; i < 144; ++i) lens[i] = 8;
    for (; i < 256; ++i) lens[i] = 9;
    for (; i < 280; ++i) lens[i] = 7;
    for (; i < 288; ++i) lens[i] = 8;
    unsigned char dlens[32];
    std::memset(dlens, 5, sizeof(dlens));
    struct Fixed {
        std::atomic<HuffDecodeTbl*>* slot;
        const unsigned char* lens;
        int count;
        int kind;
        int root;
    } fixed[] = {{&m_staticlentable, lens, 288, kLitLen, kLitRootBits},
                 {&m_staticdisttable, dlens, 32, kDist, kDistRootBits},
                 {&m_staticlentable64, lens, 288, kLitLen64, kLitRootBits},
                 {&m_staticdisttable64, dlens, 32, kDist64, kDistRootBits}};
    for (const Fixed& f : fixed) {
        if (f.slot->load(std::memory_order_relaxed))
            continue;
        HuffDecodeTbl* t = buildTable(f.lens, f.count, f.kind, f.root);
        if (!t)
            return false;
        f.slot->store(t, std::memory_order_release);
    }
    return true;
}

void InflateState::deallocateFixedTables()
{
    std::lock_guard<std::mutex> lock(g_fixedTablesLock);
    for (std::atomic<HuffDecodeTbl*>* slot :
         {&m_staticlentable, &m_staticdisttable, &m_staticlentable64, &m_staticdisttable64}) {
        HuffDecodeTbl* t = slot->exchange(nullptr);
        freeHuffDecodeTable(&t);
    }
}

// ---------------------------------------------------------------------------
// The decoder

InflateState::InflateState()
    : m_litTable(nullptr),
      m_distTable(nullptr),
      m_clTable(nullptr),
      m_fixedInUse(false),
      m_spareLit(nullptr),
      m_spareDist(nullptr),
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
      m_bufSize(0),
      m_writePos(0),
      m_writtenPos(0),
      m_flushEvery(kWindow32),
      m_directOut(nullptr),
      m_directAvoid(nullptr),
      m_directInLen(0),
      m_directInSeen(0),
      m_directCommitted(0),
      m_directEnded(false),
      m_prefaulted(0)
{
    std::memset(m_clLens, 0, sizeof(m_clLens));
    std::memset(m_lens, 0, sizeof(m_lens));
    ensureFixedTables();
}

InflateState::~InflateState()
{
    freeBlockTables();
    freeHuffDecodeTable(&m_spareLit);
    freeHuffDecodeTable(&m_spareDist);
    freeHuffDecodeTable(&m_clTable);
    if (!m_directOut)
        delete[] m_window;
}

bool InflateState::beginDirect(Output& out, unsigned long long expected,
                               unsigned long long inputLen, const void* avoid)
{
    if (m_window || m_directEnded)
        return false;
    if (m_windowSize != kWindow64)
        m_windowSize = kWindow32;
    const unsigned long long most = inputLen * kMaxRatio + kDirectMinRoom;
    unsigned long long room = expected;
    if (!room || room > most) {
        room = inputLen * kDirectGuessRatio;
        if (room < kDirectMinRoom)
            room = kDirectMinRoom;
    }
    // The fast loop stops short of the room's end by a match and its slack.
    room += kFastRoom;
    if (room > kDirectMaxRoom)
        room = kDirectMaxRoom;
    unsigned char* p = out.directRoom(room + kSlack, avoid);
    if (!p)
        return false;
    m_directOut = &out;
    m_directAvoid = avoid;
    m_directInLen = inputLen;
    m_directInSeen = 0;
    m_directCommitted = 0;
    m_window = p;
    m_bufSize = static_cast<int>(room);
    m_writePos = m_writtenPos = 0;
    m_flushEvery = kDirectFlush;
    return true;
}

void InflateState::prefaultRoom()
{
    // A step's output is a few hundred KiB at the ratios deflate reaches on
    // most data; what is faulted in and not written is at most this much.
    const uintptr_t kAhead = 256 * 1024;
    const uintptr_t w = reinterpret_cast<uintptr_t>(m_window + m_writePos);
    const uintptr_t end = reinterpret_cast<uintptr_t>(m_window + m_bufSize);
    // A room that moved starts again from its writer.
    if (m_prefaulted < w || m_prefaulted > end)
        m_prefaulted = w;
    const uintptr_t want = end - w > kAhead ? w + kAhead : end;
    if (want < m_prefaulted + kAhead / 4)
        return;
    vnPrefault(reinterpret_cast<void*>(m_prefaulted), want - m_prefaulted);
    m_prefaulted = want;
}

void InflateState::endDirect()
{
    if (!m_directOut)
        return;
    m_directOut = nullptr;
    m_window = nullptr;
    m_bufSize = m_writePos = m_writtenPos = 0;
    m_directEnded = true;
}

bool InflateState::growDirect(unsigned long long more, Output& out, ProgressMonitor* pm,
                              LogBase& log)
{
    const int n = m_writePos - m_writtenPos;
    if (n > 0 && !out.directWritten(static_cast<unsigned int>(n), pm, log))
        return false;
    m_directCommitted += static_cast<unsigned long long>(n);
    // The history moves along with the room, so positions stay small; before
    // the stream's first byte there is none.
    const int keep = m_writePos < m_windowSize ? m_writePos : m_windowSize;
    if (more < kFastRoom)
        more = kFastRoom;
    if (more > kDirectMaxRoom)
        more = kDirectMaxRoom;
    unsigned char* p = out.directRoom(more + kSlack, m_directAvoid);
    if (!p) {
        log.LogError("No room for the decoded data.");
        log.LogDataInt64("decodedSoFar", static_cast<long long>(m_directCommitted));
        return false;
    }
    m_window = p - keep;
    m_writePos = m_writtenPos = keep;
    m_bufSize = keep + static_cast<int>(more);
    return true;
}

namespace {

void keepAsSpare(HuffDecodeTbl*& t, HuffDecodeTbl*& spare)
{
    if (!t)
        return;
    InflateState::freeHuffDecodeTable(&spare);
    spare = t;
    t = nullptr;
}

}  // namespace

void InflateState::freeBlockTables()
{
    if (!m_fixedInUse) {
        keepAsSpare(m_litTable, m_spareLit);
        keepAsSpare(m_distTable, m_spareDist);
    }
    m_litTable = nullptr;
    m_distTable = nullptr;
    m_fixedInUse = false;
}

bool InflateState::buildDynamicTables(LogBase& log)
{
    freeBlockTables();
    bool d64 = m_windowSize == kWindow64;
    m_litTable = buildTable(m_lens, m_hlit, d64 ? kLitLen64 : kLitLen, kLitRootBits, m_spareLit);
    m_spareLit = nullptr;
    m_distTable = buildTable(m_lens + m_hlit, m_hdist, d64 ? kDist64 : kDist, kDistRootBits, m_spareDist);
    m_spareDist = nullptr;
    if (!m_litTable || !m_distTable) {
        freeBlockTables();
        log.MemoryAllocFailed(2, 0);
        return false;
    }
    return true;
}

bool InflateState::flushWindow(Output& out, ProgressMonitor* pm, LogBase& log)
{
    if (m_directOut)
        return growDirect(static_cast<unsigned long long>(m_bufSize - m_writePos), out, pm, log);
    int n = m_writePos - m_writtenPos;
    bool ok = true;
    if (n > 0)
        ok = out.writeUBytes(m_window + m_writtenPos, static_cast<unsigned int>(n), pm, log);
    m_writtenPos = m_writePos;
    return ok;
}

void InflateState::slideWindow()
{
    std::memmove(m_window, m_window + m_writePos - m_windowSize,
                 static_cast<size_t>(m_windowSize));
    m_writePos = m_writtenPos = m_windowSize;
}

bool InflateState::decodeError(int num, LogBase& log)
{
    log.LogDataLong("decodeErrNum", num);
    log.LogError("inflate decode error.");
    return false;
}

int InflateState::writeEnd() const
{
    return m_directOut ? m_bufSize : m_bufSize - kFastRoom;
}

bool InflateState::drainWindow(Output& out, ProgressMonitor* pm, LogBase& log)
{
    bool nearEnd = m_writePos >= m_bufSize - kFastRoom;
    if (m_directOut) {
        if (m_writePos < m_bufSize)
            return true;
        // Grow to what the input read so far says of the whole, by half at least.
        const unsigned long long made =
            m_directCommitted + static_cast<unsigned long long>(m_writePos - m_writtenPos);
        unsigned long long whole = m_directInSeen
            ? static_cast<unsigned long long>(static_cast<double>(made) *
                                              static_cast<double>(m_directInLen) /
                                              static_cast<double>(m_directInSeen) * 1.125)
            : 0;
        unsigned long long more = whole > made ? whole - made : 0;
        if (more < made / 2)
            more = made / 2;
        if (more < kDirectMinRoom)
            more = kDirectMinRoom;
        return growDirect(more, out, pm, log);
    }
    if (m_writePos - m_writtenPos >= m_flushEvery || nearEnd) {
        if (!flushWindow(out, pm, log))
            return false;
        if (nearEnd)
            slideWindow();
    }
    return true;
}

bool InflateState::copyMatchSlow(int dist, int n, Output& out, ProgressMonitor* pm, LogBase& log)
{
    while (n > 0) {
        int k = n;
        int room = writeEnd() - m_writePos;
        if (k > room) k = room;
        int toFlush = m_flushEvery - (m_writePos - m_writtenPos);
        if (k > toFlush) k = toFlush;
        if (k < 1) k = 1;
        if (dist > m_writePos) {
            // Before the first byte of a stream decoded straight into its
            // output: zeros, as in a fresh window.
            if (k > dist - m_writePos) k = dist - m_writePos;
            std::memset(m_window + m_writePos, 0, static_cast<size_t>(k));
        } else {
            copyExact(m_window + m_writePos, dist, k);
        }
        m_writePos += k;
        n -= k;
        if (!drainWindow(out, pm, log))
            return false;
    }
    return true;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VN_INFLATE_BMI2 1
#endif

namespace {

// The registers of the fast loop and why it stopped.
struct FastRegs {
    const unsigned char* ip;
    unsigned char* op;
    uint64_t bb;
    unsigned int bc;
    int length;   // a match left to the caller
    int dist;
};
enum FastStop {
    kStopLimit = 0,       // input or room used up, after a literal
    kStopLimitMatch = 1,  // the same, after a match
    kStopEndOfBlock = 2,
    kStopMatch = 3,       // a match too long or reaching before the output
    kStopBadLit = 4,
    kStopBadDist = 5,
};

// The masks of the low 0 .. 63 bits: without BMI2 a mask from the table
// takes one load where one made by shifts takes four instructions and CL.
struct LowMasks {
    uint64_t m[64];
    constexpr LowMasks() : m()
    {
        for (int i = 0; i < 64; ++i)
            m[i] = (1ull << i) - 1ull;
    }
};
constexpr LowMasks kLowMasks;

// The low n bits of v (n below 64), in one instruction where BMI2 runs
// (the kBmi2 copy runs only there; the compiler does not see the pattern).
template <bool kBmi2>
inline __attribute__((always_inline)) uint64_t lowBitsOf(uint64_t v, unsigned int n)
{
#ifdef VN_INFLATE_BMI2
    if constexpr (kBmi2) {
        uint64_t r;
        __asm__("bzhi %2, %1, %0" : "=r"(r) : "r"(v), "r"(static_cast<uint64_t>(n)));
        return r;
    }
#endif
    return v & kLowMasks.m[n & 63u];
}

// Whole symbols while ip <= ipEnd and op < opLimit, with no call: every
// value lives in a register. At the loop's top at least 56 bits are valid,
// so that a length and its extra bits taken there leave the bits of a
// distance and its own. After literals the distance is taken after a
// refill, but its entry is fetched before it: two literals and a length
// from the root leave at least 18 bits, more than a root index takes
// (deflate64's long lengths fetch it after the refill). Past opLimit there
// is room for three literals or a match of 258 and the copy's slack, past
// ipEnd for the refills' reads.
template <bool kBmi2, bool kD64>
inline __attribute__((always_inline)) int fastKernel(FastRegs& r, const unsigned char* ipEnd,
                                                     unsigned char* opLimit,
                                                     const unsigned char* opStart,
                                                     const unsigned int* litE,
                                                     const unsigned int* distE)
{
    const uint64_t litMask = (1u << kLitRootBits) - 1u;
    const uint64_t distMask = (1u << kDistRootBits) - 1u;
    const unsigned char* ip = r.ip;
    unsigned char* op = r.op;
    uint64_t bb = r.bb;
    unsigned int bc = r.bc;
    int stop = kStopLimit;

    // Only the low byte of bc counts: an entry's low byte is the number of
    // bits it takes, so the whole entry is subtracted, and shifts take the
    // count's low six bits as the instructions do.
#define VN_FAST_REFILL()                                   \
    do {                                                   \
        bb |= loadLe64(ip) << (bc & 63u);                  \
        ip += 7u - ((bc >> 3) & 7u);                       \
        bc |= 56u;                                         \
    } while (0)
#define VN_FAST_CONSUME(e)                                 \
    do {                                                   \
        bb >>= ((e) & 63u);                                \
        bc -= (e);                                         \
    } while (0)

    VN_FAST_REFILL();
    unsigned int e = litE[bb & litMask];
    for (;;) {
        // Each entry is consumed before its kind is tested, whatever it is,
        // so that the next lookup waits on no branch: when one is guessed
        // wrong, the lookup after it has been made already.
        uint64_t saved = bb;
        VN_FAST_CONSUME(e);
        // The code after the entry starts here: a distance's should it be a
        // length, the next symbol's should it be a literal. Both entries are
        // fetched before the kind is known, so that whichever way the test
        // goes, guessed right or wrong, the entry it needs is on its way.
        unsigned int d = distE[bb & distMask];
        unsigned int after = litE[bb & litMask];
        if (e & kLiteralFlag) {
            unsigned int lit = e >> 16;
            e = after;
            saved = bb;
            VN_FAST_CONSUME(e);
            d = distE[bb & distMask];
            after = litE[bb & litMask];
            *op++ = static_cast<unsigned char>(lit);
            if (e & kLiteralFlag) {
                lit = e >> 16;
                e = after;
                saved = bb;
                VN_FAST_CONSUME(e);
                d = distE[bb & distMask];
                after = litE[bb & litMask];
                *op++ = static_cast<unsigned char>(lit);
                if (e & kLiteralFlag) {
                    // The third literal: at least 23 bits are left for the
                    // next lookup, whose entry is consumed at the top, after
                    // the refill.
                    *op++ = static_cast<unsigned char>(e >> 16);
                    e = after;
                    goto next;
                }
            }
            // A length (or a rarer entry) after literals may leave fewer
            // bits than a distance takes: the refill comes first.
            VN_FAST_REFILL();
        } else if constexpr (kD64) {
            // At the top at least 40 bits remain after a length from the
            // root, enough for its distance and the next lookup: the refill
            // waits for the copy, but for deflate64's long lengths.
            VN_FAST_REFILL();
        }
        if (e & kExceptionalFlag) {
            if (eKind(e) == kSubTable) {
                // The root's bits are gone; the sub-table entry counts the
                // whole code, and its extra bits follow in saved. A long
                // length leaves too few bits for its distance and the next
                // lookup without a refill (after literals one was made).
                VN_FAST_REFILL();
                const unsigned int rootBits = eTotal(e);
                e = litE[eValue(e) + (bb & ((1u << eLen(e)) - 1u))];
                bb >>= eTotal(e) - rootBits;
                bc -= eTotal(e) - rootBits;
                if (e & kLiteralFlag) {
                    *op++ = static_cast<unsigned char>(e >> 16);
                    e = litE[bb & litMask];
                    goto next;
                }
                d = distE[bb & distMask];
            }
            if (e & kExceptionalFlag) {
                if (eKind(e) == kEndOfBlock) {
                    stop = kStopEndOfBlock;
                    break;
                }
                if (eKind(e) != kNothing) {
                    stop = kStopBadLit;
                    break;
                }
                e = litE[bb & litMask];
                goto next;
            }
        }
        {
            const int length = static_cast<int>((e >> 16) + (lowBitsOf<kBmi2>(saved, e & 63u) >> ((e >> 8) & 63u)));
            if constexpr (kD64)
                d = distE[bb & distMask];
            if (d & kExceptionalFlag) {
                if (eKind(d) == kSubTable)
                    d = distE[eValue(d) + ((bb >> eTotal(d)) & ((1u << eLen(d)) - 1u))];
                if (d & kExceptionalFlag) {
                    stop = kStopBadDist;
                    break;
                }
            }
            saved = bb;
            VN_FAST_CONSUME(d);
            const int dist = static_cast<int>((d >> 16) + (lowBitsOf<kBmi2>(saved, d & 63u) >> ((d >> 8) & 63u)));
            if (dist > op - opStart || (kD64 && length > 258)) {
                r.length = length;
                r.dist = dist;
                stop = kStopMatch;
                break;
            }
            // At least 12 bits are left, more than a root index takes: the
            // next entry is looked up while the copy runs, the refill for it
            // after.
            e = litE[bb & litMask];
            copyFast(op, dist, length);
            op += length;
            if (op >= opLimit || ip > ipEnd) {
                stop = kStopLimitMatch;
                break;
            }
            VN_FAST_REFILL();
            continue;
        }
    next:
        if (op >= opLimit || ip > ipEnd)
            break;
        // The next entry was looked up before the refill, so the two do not
        // wait on each other.
        VN_FAST_REFILL();
    }
#undef VN_FAST_REFILL
#undef VN_FAST_CONSUME
    r.ip = ip;
    r.op = op;
    r.bb = bb;
    r.bc = bc & 0xFFu;
    return stop;
}

// The loop as functions of their own, so that only its registers are live
// in it; a copy per CPU road and per window size. Each starts on a 2 KiB
// boundary, which its 1.2-1.3 KiB of code never reach past, so that the
// loop never straddles a 4 KiB page: where it did (as the link happened to
// place it), it ran 3-4% slower on AMD's Zen 5.
#define VN_FAST_KERNEL_ARGS                                                           \
    FastRegs& r, const unsigned char* ipEnd, unsigned char* opLimit,                  \
        const unsigned char* opStart, const unsigned int* litE, const unsigned int* distE
__attribute__((noinline, aligned(2048))) int fastKernel32(VN_FAST_KERNEL_ARGS)
{
    return fastKernel<false, false>(r, ipEnd, opLimit, opStart, litE, distE);
}
__attribute__((noinline, aligned(2048))) int fastKernel64(VN_FAST_KERNEL_ARGS)
{
    return fastKernel<false, true>(r, ipEnd, opLimit, opStart, litE, distE);
}
#ifdef VN_INFLATE_BMI2
__attribute__((noinline, aligned(2048), target("bmi2"))) int fastKernel32Bmi2(VN_FAST_KERNEL_ARGS)
{
    return fastKernel<true, false>(r, ipEnd, opLimit, opStart, litE, distE);
}
__attribute__((noinline, aligned(2048), target("bmi2"))) int fastKernel64Bmi2(VN_FAST_KERNEL_ARGS)
{
    return fastKernel<true, true>(r, ipEnd, opLimit, opStart, litE, distE);
}
#endif
#undef VN_FAST_KERNEL_ARGS

}  // namespace

int InflateState::decodeFast(
    const unsigned char* data, int len, int& posRef, unsigned long long& bbRef, int& bcRef,
    bool& writeFailed, Output& out, ProgressMonitor* pm, LogBase& log)
{
    if (m_litTable->bits != kLitRootBits || m_distTable->bits != kDistRootBits)
        return 0;
    const unsigned int* const litE = m_litTable->entries;
    const unsigned int* const distE = m_distTable->entries;
    const bool d64 = m_windowSize == kWindow64;
    int (*run)(FastRegs&, const unsigned char*, unsigned char*, const unsigned char*,
               const unsigned int*, const unsigned int*) = d64 ? fastKernel64 : fastKernel32;
#ifdef VN_INFLATE_BMI2
    // The shifts and masks by a variable count take one instruction each.
    if (cpuHas(CPU_BMI2))
        run = d64 ? fastKernel64Bmi2 : fastKernel32Bmi2;
#endif
    const unsigned char* const ipEnd = data + (len - kFastInput);
    // The match copies are SSE code.
    cpuClearUpperHalves();
    FastRegs r;
    r.ip = data + posRef;
    r.bb = bbRef;
    r.bc = static_cast<unsigned int>(bcRef);
    r.length = r.dist = 0;
    int err = 0;
    while (r.ip <= ipEnd) {
        // The direct road may move the buffer whenever it is drained.
        unsigned char* const win = m_window;
        int roomEnd = m_bufSize - kFastRoom;
        int limit = m_writtenPos + m_flushEvery < roomEnd ? m_writtenPos + m_flushEvery : roomEnd;
        r.op = win + m_writePos;
        const int stop = m_writePos >= limit ? kStopLimit
            : run(r, ipEnd, win + limit, win, litE, distE);
        m_writePos = static_cast<int>(r.op - win);
        if (stop == kStopEndOfBlock) {
            freeBlockTables();
            m_state = 1;
            break;
        }
        if (stop == kStopBadLit || stop == kStopBadDist) {
            err = stop == kStopBadLit ? 3 : 5;
            break;
        }
        if (stop == kStopMatch) {
            if (!copyMatchSlow(r.dist, r.length, out, pm, log)) {
                err = 6;
                writeFailed = true;
                break;
            }
        } else if (m_writePos >= limit) {
            // The direct room's last bytes go through the slow path, which
            // grows the room only when more output comes.
            if (m_directOut)
                break;
            if (!drainWindow(out, pm, log)) {
                err = stop == kStopLimitMatch ? 6 : 4;
                writeFailed = true;
                break;
            }
        }
    }

    // Whole bytes read ahead go back to the input, so that the slow path
    // finds them where it expects.
    int pos = static_cast<int>(r.ip - data);
    int bc = static_cast<int>(r.bc);
    while (bc >= 32 && pos > 0) {
        bc -= 8;
        --pos;
    }
    bbRef = lowBits(r.bb, static_cast<unsigned int>(bc));
    bcRef = bc;
    posRef = pos;
    return err;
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
    if (m_directEnded) {
        log.LogError("The inflater has left its output.");
        return false;
    }
    if (!m_window) {
        if (m_windowSize != kWindow64)
            m_windowSize = kWindow32;
        // History (zeros before the first byte), then room for two windows.
        m_bufSize = 3 * m_windowSize;
        m_window = new (std::nothrow) unsigned char[static_cast<size_t>(m_bufSize + kSlack)];
        if (!m_window)
            return false;
        std::memset(m_window, 0, static_cast<size_t>(m_bufSize + kSlack));
        m_writePos = m_writtenPos = m_windowSize;
        m_flushEvery = m_windowSize;
    }

    const bool d64 = (m_windowSize == kWindow64);
    // The direct road may move the buffer whenever it is drained.
    unsigned char* win = m_window;

    unsigned long long bb = m_bitBuf;
    int bc = m_bitCount;
    int pos = 0;
    int wpos = m_writePos;
    int err = 0;            // decode error number; -1 when already logged
    bool writeFailed = false;
    bool stop = false;

    // Writes out a window's worth of decoded bytes, and slides the history
    // back when the buffer is full. errNum names a failed write.
    auto drain = [&](int errNum) {
        m_writePos = wpos;
        if (!drainWindow(out, pm, log)) {
            err = errNum;
            writeFailed = true;
        }
        wpos = m_writePos;
        win = m_window;
    };

    // Stores one byte at the write position.
#define VN_PUT(byteExpr, errNum)                              \
    do {                                                      \
        win[wpos++] = static_cast<unsigned char>(byteExpr);   \
        drain(errNum);                                        \
    } while (0)

    // Tops the bit buffer up to at least 24 valid bits while input remains.
#define VN_REFILL()                                                   \
    do {                                                              \
        while (bc < 24 && pos < len) {                                \
            bb |= static_cast<uint64_t>(data[pos++]) << bc;           \
            bc += 8;                                                  \
        }                                                             \
    } while (0)

    // The next code of a table; kInvalid with a length above bc when more
    // bits are needed (nothing consumed).
    auto lookup = [&bb](const HuffDecodeTbl* t) -> unsigned int {
        unsigned int e = t->entries[bb & static_cast<unsigned int>(t->mask)];
        if (eKind(e) == kSubTable)
            e = t->entries[eValue(e) + ((bb >> t->bits) & ((1u << eLen(e)) - 1u))];
        return e;
    };

    auto copyMatch = [&](int dist, int n) {
        m_writePos = wpos;
        if (!copyMatchSlow(dist, n, out, pm, log)) {
            err = 6;
            writeFailed = true;
        }
        wpos = m_writePos;
        win = m_window;
    };

    while (!stop && !err) {
        VN_REFILL();

        switch (m_state) {
        case 0: {  // zlib header: CMF, FLG
            if (bc < 16) { stop = true; break; }
            unsigned int cmf = static_cast<unsigned int>(bb & 0xFFu);
            unsigned int flg = static_cast<unsigned int>((bb >> 8) & 0xFFu);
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
            unsigned int type = static_cast<unsigned int>((bb >> 1) & 3u);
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
                m_litTable = (d64 ? m_staticlentable64 : m_staticlentable).load(std::memory_order_acquire);
                m_distTable = (d64 ? m_staticdisttable64 : m_staticdisttable).load(std::memory_order_acquire);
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
                m_clTable = buildTable(m_clLens, 19, kPlain, kSymRootBits, m_clTable);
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
            {
                // Whole lengths, four to a refill (at most 14 bits each),
                // while eight bytes can be read at once; the steps below
                // take the rest.
                const int total = m_hlit + m_hdist;
                const unsigned int* const clE = m_clTable->entries;
                const unsigned int clMask = static_cast<unsigned int>(m_clTable->mask);
                bool bad = false;
                while (m_fillIndex < total && len - pos >= 8 && !bad) {
                    bb |= loadLe64(data + pos) << bc;
                    pos += (63 - bc) >> 3;
                    bc |= 56;
                    for (int k = 0; k < 4 && m_fillIndex < total; ++k) {
                        const unsigned int e = clE[bb & clMask];
                        if (eKind(e) != kSymbol) {
                            bad = true;
                            break;
                        }
                        bb >>= eLen(e);
                        bc -= static_cast<int>(eLen(e));
                        const int sym = static_cast<int>(eValue(e));
                        if (sym < 16) {
                            m_lens[m_fillIndex++] = static_cast<unsigned char>(sym);
                            continue;
                        }
                        const LengthRepeat& rp = kLengthRepeat[sym - 16];
                        const int value = sym == 16 && m_fillIndex > 0 ? m_lens[m_fillIndex - 1] : 0;
                        int n = rp.base + static_cast<int>(lowBits(bb, static_cast<unsigned int>(rp.bits)));
                        bb >>= rp.bits;
                        bc -= rp.bits;
                        while (n-- > 0 && m_fillIndex < total)
                            m_lens[m_fillIndex++] = static_cast<unsigned char>(value);
                    }
                }
                // The refill read whole words: the bits past the count go.
                // The steps below expect the bytes left topped up, as at the
                // loop's top: a code found short of bits must mean the input
                // ended, not that the loop above used them.
                bb = lowBits(bb, static_cast<unsigned int>(bc));
                if (bad) {
                    err = 2;
                    break;
                }
                VN_REFILL();
            }
            if (m_fillIndex >= m_hlit + m_hdist) {
                if (!buildDynamicTables(log)) {
                    err = -1;
                    break;
                }
                m_state = 6;
                break;
            }
            unsigned int e = lookup(m_clTable);
            if (static_cast<int>(eLen(e)) > bc) { stop = true; break; }
            if (eKind(e) != kSymbol) { err = 2; break; }
            bb >>= eLen(e);
            bc -= static_cast<int>(eLen(e));
            int sym = static_cast<int>(eValue(e));
            if (sym < 16) {
                m_lens[m_fillIndex++] = static_cast<unsigned char>(sym);
            } else {
                const LengthRepeat& rp = kLengthRepeat[sym - 16];
                m_repeatValue = sym == 16 && m_fillIndex > 0 ? m_lens[m_fillIndex - 1] : 0;
                m_repeatBits = rp.bits;
                m_repeatBase = rp.base;
                m_state = 5;
            }
            break;
        }

        case 5: {  // repeat count
            if (bc < m_repeatBits) { stop = true; break; }
            int count = m_repeatBase + static_cast<int>(lowBits(bb, static_cast<unsigned int>(m_repeatBits)));
            bb >>= m_repeatBits;
            bc -= m_repeatBits;
            int total = m_hlit + m_hdist;
            while (count-- > 0 && m_fillIndex < total)
                m_lens[m_fillIndex++] = static_cast<unsigned char>(m_repeatValue);
            m_state = 4;
            break;
        }

        case 6: {  // literal/length symbols; runs of literals stay in here
            const HuffDecodeTbl* lit = m_litTable;

            // The fast loop: whole symbols, matches included, while the
            // input holds two refills.
            if (len - pos >= kFastInput) {
                m_writePos = wpos;
                err = decodeFast(data, len, pos, bb, bc, writeFailed, out, pm, log);
                wpos = m_writePos;
                win = m_window;
                if (err || m_state != 6)
                    break;
                VN_REFILL();
            }

            for (;;) {
                unsigned int e = lookup(lit);
                if (static_cast<int>(eLen(e)) > bc) { stop = true; break; }
                unsigned int kind = eKind(e);
                if (kind == kInvalid) { err = 3; break; }
                bb >>= eLen(e);
                bc -= static_cast<int>(eLen(e));
                if (kind == kLiteral) {
                    VN_PUT(eValue(e), 4);
                    if (err)
                        break;
                    VN_REFILL();
                    // Back to the fast loop once a direct room has grown.
                    if (m_directOut && len - pos >= kFastInput && wpos < m_bufSize - kFastRoom)
                        break;
                    continue;
                }
                if (kind == kEndOfBlock) {
                    freeBlockTables();
                    m_state = 1;
                    break;
                }
                if (kind == kNothing) {   // 286 and 287 carry nothing
                    VN_REFILL();
                    continue;
                }
                m_symbol = static_cast<int>(e);   // the length entry, for its base and extra bits
                m_state = 7;
                break;
            }
            if (m_state != 7 || stop || err)
                break;
            VN_REFILL();
        }
            [[fallthrough]];

        case 7: {  // length extra bits
            unsigned int e = static_cast<unsigned int>(m_symbol);
            int extra = static_cast<int>(eExtra(e));
            if (bc < extra) { stop = true; break; }
            m_matchLen = static_cast<int>(eValue(e) + lowBits(bb, static_cast<unsigned int>(extra)));
            bb >>= extra;
            bc -= extra;
            m_state = 8;
            VN_REFILL();
        }
            [[fallthrough]];

        case 8: {  // distance symbol
            unsigned int e = lookup(m_distTable);
            if (static_cast<int>(eLen(e)) > bc) { stop = true; break; }
            if (eKind(e) != kDistance) { err = 5; break; }
            bb >>= eLen(e);
            bc -= static_cast<int>(eLen(e));
            m_symbol = static_cast<int>(e);
            m_state = 9;
            VN_REFILL();
        }
            [[fallthrough]];

        case 9: {  // distance extra bits, then the copy
            unsigned int e = static_cast<unsigned int>(m_symbol);
            int extra = static_cast<int>(eExtra(e));
            if (bc < extra) { stop = true; break; }
            int dist = static_cast<int>(eValue(e) + lowBits(bb, static_cast<unsigned int>(extra)));
            bb >>= extra;
            bc -= extra;
            m_state = 6;
            int n = m_matchLen;
            m_matchLen = 0;
            copyMatch(dist, n);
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
            unsigned int nlen = static_cast<unsigned int>(bb & 0xFFFFu);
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
            if (bc == 0)
                bb = 0;
            while (m_storedLen > 0 && pos < len && !err) {
                int n = m_storedLen;
                if (n > len - pos) n = len - pos;
                int room = writeEnd() - wpos;
                if (n > room) n = room;
                int toFlush = m_flushEvery - (wpos - m_writtenPos);
                if (n > toFlush) n = toFlush;
                if (n < 1) n = 1;
                std::memcpy(win + wpos, data + pos, static_cast<size_t>(n));
                wpos += n;
                pos += n;
                m_storedLen -= n;
                drain(8);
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
                bb |= static_cast<uint64_t>(data[pos++]) << bc;
                bc += 8;
            }
            if (bc < 32) { stop = true; break; }
            unsigned int v = static_cast<unsigned int>(bb & 0xFFFFFFFFu);
            m_receivedAdler = ((v & 0xFFu) << 24) | (((v >> 8) & 0xFFu) << 16) |
                              (((v >> 16) & 0xFFu) << 8) | (v >> 24);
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
    if (m_directOut)
        m_directInSeen += static_cast<unsigned long long>(pos);
    return true;
}

bool InflateState::inflateSource(DataSource& src, unsigned int chunkSize, Output& out,
                                 ProgressMonitor* pm, LogBase& log, unsigned long long expected)
{
    LogContextExitor ctx(log, "inflateSource");
    const unsigned char* mem = nullptr;
    unsigned long long memLen = 0;
    if (src.peekMemoryRest(mem, memLen) && memLen > 0 && beginDirect(out, expected, memLen, mem))
        return inflateMemoryRest(src, mem, memLen, out, pm, log);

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

bool InflateState::inflateMemoryRest(DataSource& src, const unsigned char* mem,
                                     unsigned long long memLen, Output& out, ProgressMonitor* pm,
                                     LogBase& log)
{
    // Steps of input no larger than a chunk of the streaming road, so that
    // progress and abort checks come at least as often; and small enough
    // that what a step decodes (each step hands its output over, and a
    // checksum of the output reads it then) is still in the core's cache.
    const unsigned long long kStep = 65536;
    out.rtPerfMonBegin(pm, log);
    bool ok = true;
    for (unsigned long long done = 0; done < memLen;) {
        prefaultRoom();
        const unsigned long long k = memLen - done < kStep ? memLen - done : kStep;
        int unused = 0;
        if (!inflateBlock(mem + done, static_cast<int>(k), unused, out, pm, log)) {
            log.LogError("inflateBlock failed.");
            ok = false;
            break;
        }
        const unsigned long long used = k - static_cast<unsigned long long>(unused);
        // The source is left right after the deflate data, as a chunked read
        // moved back by the unused count leaves it.
        if (!src.takeMemoryRest(used, pm, log)) {
            ok = false;
            break;
        }
        done += used;
        if (m_finished)
            break;
        if (pm && pm->abortCheck()) {
            ok = false;
            break;
        }
    }
    endDirect();
    out.rtPerfMonEnd(pm, log);
    return ok;
}
