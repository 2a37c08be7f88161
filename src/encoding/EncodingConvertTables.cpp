// The process-wide code-page tables: decoded from the compiled-in texts on
// first use by whichever thread needs them, published once with a
// compare-and-swap and read without locks afterwards.
#include <atomic>
#include <cstring>
#include <new>

#include "compress/VornBzip2.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/EncodingConvertIso2022.h"
#include "encoding/EncodingConvertTables.h"
#include "encoding/HashConvert.h"
#include "encoding/UnicodeLookup.h"
#include "frame/LogBase.h"

namespace {

// Slot counts (primes): single-byte from-Unicode tables hold at most 256
// entries; the temporary to-Unicode table of a single-byte page as many.
const int kSbcsFromSlots = 269;
const int kSbcsToSlots = 283;

}  // namespace

// One pointer per table, all empty at start.
#define VN_SBCS_SLOTS(cp, name)                          \
    static std::atomic<UnicodeLookup*> _Lcp_##cp##_tU{nullptr}; \
    static std::atomic<HashConvert*> _Hcp_##cp##_fU{nullptr};
VN_SBCS_CODE_PAGES(VN_SBCS_SLOTS)
#undef VN_SBCS_SLOTS

#define VN_MBCS_CODE_PAGES(X)                            \
    X(932, GetEncShiftJis, 4919, 7669)                   \
    X(936, GetGb2312, 7649, 7649)                        \
    X(949, GetKorean, 7669, 7669)                        \
    X(950, GetBig5, 7649, 7649)                          \
    X(1361, GetJohab, 7669, 7669)                        \
    X(10001, GetEncShiftJis, 4919, 4919)                 \
    X(51932, GetEucJP, 4919, 4919)                       \
    X(51936, GetEucCN, 7649, 7649)                       \
    X(51949, GetEucKR, 7669, 7669)                       \
    X(54936, GetGb18030, 7649, 7649)                     \
    X(212, GetJis0212, 4919, 4919)

#define VN_MBCS_SLOTS(cp, fn, nTo, nFrom)                \
    static std::atomic<HashConvert*> _Hcp_##cp##_tU{nullptr}; \
    static std::atomic<HashConvert*> _Hcp_##cp##_fU{nullptr};
VN_MBCS_CODE_PAGES(VN_MBCS_SLOTS)
#undef VN_MBCS_SLOTS

namespace {

// Ties a single-byte page to its one text and its two slots. Both directions are built from the
// same text, with key and value swapped. The slots are held by address, so the rows stay const
// while the tables come and go.
struct SbcsPage {
    int codePage;
    const char* text;
    std::atomic<UnicodeLookup*>* toUnicode;
    std::atomic<HashConvert*>* fromUnicode;
};

#define VN_SBCS_ROW(cp, name) {cp, _Enc_##name, &_Lcp_##cp##_tU, &_Hcp_##cp##_fU},
const SbcsPage kSbcsPages[] = {VN_SBCS_CODE_PAGES(VN_SBCS_ROW)};
#undef VN_SBCS_ROW
const int kNumSbcsPages = (int)(sizeof(kSbcsPages) / sizeof(kSbcsPages[0]));

// Here the text comes from a function that fills a StringBuffer, and each direction has its own
// slot count: 932 gets 4919 slots for reading and 7669 for writing.
struct MbcsPage {
    int codePage;
    void (*text)(StringBuffer&);
    int toSlots;
    int fromSlots;
    std::atomic<HashConvert*>* toUnicode;
    std::atomic<HashConvert*>* fromUnicode;
};

#define VN_MBCS_ROW(cp, fn, nTo, nFrom) {cp, fn, nTo, nFrom, &_Hcp_##cp##_tU, &_Hcp_##cp##_fU},
const MbcsPage kMbcsPages[] = {VN_MBCS_CODE_PAGES(VN_MBCS_ROW)};
#undef VN_MBCS_ROW
const int kNumMbcsPages = (int)(sizeof(kMbcsPages) / sizeof(kMbcsPages[0]));

// Binary search, so a row out of ascending order could be missed. Null means the page is not a
// single-byte one, which the ensure methods treat as nothing to build.
const SbcsPage* findSbcs(int codePage)
{
    // The list is in code-page order.
    int lo = 0, hi = kNumSbcsPages - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (kSbcsPages[mid].codePage == codePage) return &kSbcsPages[mid];
        if (kSbcsPages[mid].codePage < codePage) lo = mid + 1;
        else hi = mid - 1;
    }
    return nullptr;
}

// A linear search, because the rows are not in ascending order: 212 stands last. 52936 has no row
// or slots of its own and shares those of 936.
const MbcsPage* findMbcs(int codePage)
{
    // HZ is read and written with the GBK tables, without escape processing.
    if (codePage == 52936) codePage = 936;
    for (int i = 0; i < kNumMbcsPages; ++i) {
        if (kMbcsPages[i].codePage == codePage) return &kMbcsPages[i];
    }
    return nullptr;
}

// Sets the slot if it is still empty; a thread that lost the race frees
// its own copy and uses the published one.
template <class T>
void publish(std::atomic<T*>& slot, T* built)
{
    // The exchange succeeds only on a null slot. Its release half makes the finished table visible
    // to readers that load with acquire. After this call built may be deleted, so callers must
    // take the table from the slot.
    T* expected = nullptr;
    if (!slot.compare_exchange_strong(expected, built, std::memory_order_acq_rel, std::memory_order_acquire))
        delete built;
}

// Low byte first: the bytes 0x42 0x30 give 0x3042. Nothing is checked here, so callers first make
// sure that two bytes are left.
inline unsigned get16(const unsigned char* p) { return p[0] | ((unsigned)p[1] << 8); }

// A new table of n slots; null when memory is short.
HashConvert* newHash(int n)
{
    HashConvert* h = HashConvert::createNewObject();
    if (!h) return nullptr;
    h->Initialize(n);
    // The slot count tells whether Initialize succeeded; a table without its n slots is deleted
    // here and never reaches a caller.
    if (h->get_NumSlots() != n) {
        delete h;
        return nullptr;
    }
    return h;
}

}  // namespace

CodePageTableKind codePageTableKind(int codePage)
{
    // Tested before the searches, so this number is reported as having no tables whatever rows the
    // lists hold.
    if (codePage == kJis0212Table) return kCpNoTables;
    if (findSbcs(codePage)) return kCpSingleByte;
    if (findMbcs(codePage)) return kCpMultiByte;
    return kCpNoTables;
}

// Only loads the slot and never builds. Null means either that the page is not in the list or that
// its table is not built yet, so ensureSbcsToUnicode has to run first.
const UnicodeLookup* publishedSbcsToUnicode(int codePage)
{
    const SbcsPage* pg = findSbcs(codePage);
    return pg ? pg->toUnicode->load(std::memory_order_acquire) : nullptr;
}

const HashConvert* publishedHashToUnicode(int codePage)
{
    const MbcsPage* pg = findMbcs(codePage);
    return pg ? pg->toUnicode->load(std::memory_order_acquire) : nullptr;
}

const HashConvert* publishedHashFromUnicode(int codePage)
{
    // Both kinds of page write through a HashConvert, so this one function serves them all. For
    // reading, single-byte pages use a UnicodeLookup instead and need their own accessor.
    if (const SbcsPage* pg = findSbcs(codePage)) return pg->fromUnicode->load(std::memory_order_acquire);
    const MbcsPage* pg = findMbcs(codePage);
    return pg ? pg->fromUnicode->load(std::memory_order_acquire) : nullptr;
}

// ---- decoding the texts ----

bool EncodingConvert::buildHash(const char* text, HashConvert& table, bool fromUnicode, LogBase& log)
{
    if (!text || !text[0]) return false;
    DataBuffer decoded;
    if (!ContentCoding::decodeBase64ToDb(text + 1, (unsigned)strlen(text + 1), decoded)) return false;
    DataBuffer inflated;
    DataBuffer* data = &decoded;
    // The first character of the text is a mark, not part of the base64: after 'x' the decoded
    // bytes are used as they are, otherwise they are bzip2 data to be inflated first.
    if (text[0] != 'x') {
        VornBzip2 bz;
        if (!bz.unBzipWithHeader(decoded, inflated, nullptr)) return false;
        data = &inflated;
    }
    const unsigned char* p = data->getData2();
    unsigned n = data->getSize();
    if (!p || n < 2) return false;
    // Two header bytes precede the entries: 'a' in the first says that ASCII stands for itself,
    // and the second tells a complete table from a list of differences.
    table.put_IsLowerAscii(p[0] == 'a');
    // Differences apply only to a from-Unicode table that already holds its base entries; in the
    // other direction the call succeeds without adding anything.
    if (p[1] == 'd') return fromUnicode ? buildFromDiffs(p, n, table, log) : true;
    return buildFromComplete(p, n, table, fromUnicode, log);
}

bool EncodingConvert::buildFromComplete(const unsigned char* data, unsigned int len, HashConvert& table,
                                        bool fromUnicode, LogBase& /*log*/)
{
    if (!data || len < 2) return false;
    const unsigned char* p = data + 2;
    const unsigned char* end = data + len;
    unsigned char key[2], val[2];

    // Single-byte section: byte step (u8), unit step (u16le); ends with a 0 step.
    unsigned accB = 0, accU = 0;
    for (;;) {
        // Data that ends before its terminator gives false, and the entries inserted up to that
        // point stay in the table.
        if (p >= end) return false;
        unsigned step = *p++;
        if (step == 0) break;
        if (end - p < 2) return false;
        accB = (accB + step) & 0xFF;
        // Steps are added modulo 65536, so a large step moves backwards: from 0x00A5, a step of
        // 0xFFFE leads to 0x00A3.
        accU = (accU + get16(p)) & 0xFFFF;
        p += 2;
        unsigned char b = (unsigned char)accB;
        unsigned char u[2] = {(unsigned char)accU, (unsigned char)(accU >> 8)};
        if (fromUnicode) table.HashInsert(u, 2, &b, 1);
        else table.HashInsert(&b, 1, u, 2);
    }
    // Double-byte section: code step (u16le), unit step (u16le); ends with a 0 step.
    unsigned accC = 0;
    // The unit restarts at 0, so the first step of this section is a full value and does not build
    // on the last single-byte unit.
    accU = 0;
    for (;;) {
        if (end - p < 2) return false;
        unsigned step = get16(p);
        p += 2;
        if (step == 0) break;
        if (end - p < 2) return false;
        accC = (accC + step) & 0xFFFF;
        accU = (accU + get16(p)) & 0xFFFF;
        p += 2;
        // Codes are stored lead byte first, as they stand in text, and units low byte first, as in
        // UTF-16LE. Code 0x8140 with unit 0x3000 gives key 81 40 and val 00 30.
        key[0] = (unsigned char)(accC >> 8);
        key[1] = (unsigned char)accC;
        val[0] = (unsigned char)accU;
        val[1] = (unsigned char)(accU >> 8);
        if (fromUnicode) table.HashInsert(val, 2, key, 2);
        else table.HashInsert(key, 2, val, 2);
    }
    return true;
}

bool EncodingConvert::buildFromDiffs(const unsigned char* data, unsigned int len, HashConvert& table,
                                     LogBase& /*log*/)
{
    // Three lists follow the header in a fixed order, each with its own terminator. Units lie in
    // the data low byte first, just as the table's keys do, so p can be passed as the key
    // directly.
    if (!data || len < 2) return false;
    const unsigned char* p = data + 2;
    const unsigned char* end = data + len;
    // Removed units, ended by unit 0.
    for (;;) {
        if (end - p < 2) return false;
        unsigned u = get16(p);
        p += 2;
        if (u == 0) break;
        // p has already moved past the unit, hence the step back to its two bytes.
        table.HashRemove(p - 2, 2);
    }
    // Units remapped to one byte, ended by a 0 byte.
    for (;;) {
        if (p >= end) return false;
        unsigned char b = *p++;
        if (b == 0) break;
        if (end - p < 2) return false;
        // The old entry goes first, so that the unit is left with the new code alone.
        table.HashRemove(p, 2);
        table.HashInsert(p, 2, &b, 1);
        p += 2;
    }
    // Units remapped to two bytes, ended by two 0 bytes.
    for (;;) {
        if (end - p < 2) return false;
        const unsigned char* code = p;
        p += 2;
        // Only two 0 bytes end the list; a code with a single 0 byte is still an entry.
        if (code[0] == 0 && code[1] == 0) break;
        if (end - p < 2) return false;
        table.HashRemove(p, 2);
        table.HashInsert(p, 2, code, 2);
        p += 2;
    }
    return true;
}

bool EncodingConvert::buildSingleByteLookup(HashConvert& table, UnicodeLookup& lookup, LogBase& /*log*/)
{
    bool lower = table.get_IsLowerAscii();
    bool identity = true;
    // Byte 0 is not handled here: its unit stays as the new lookup object has it.
    for (unsigned b = 1; b < 256; ++b) {
        uint16_t u = 0;
        if (b <= 0x7F && lower) {
            u = (uint16_t)b;
        } else {
            unsigned char key = (unsigned char)b;
            unsigned char val[255];
            int n = 0;
            // Only a two-byte value counts, low byte first: AC 20 becomes 0x20AC. A byte without
            // an entry keeps unit 0.
            if (table.HashLookup(&key, 1, val, n) && n == 2) u = (uint16_t)(val[0] | (val[1] << 8));
        }
        lookup.m_units[b] = u;
        // One ASCII byte that reads as something else, or has no entry, is enough to clear the
        // flag for the whole page.
        if (b <= 0x7F && u != b) identity = false;
    }
    lookup.m_asciiIdentity = identity;
    return true;
}

// ---- lazy building ----

bool EncodingConvert::ensureSbcsToUnicode(int codePage, LogBase& log)
{
    const SbcsPage* pg = findSbcs(codePage);
    if (!pg) return true;
    if (pg->toUnicode->load(std::memory_order_acquire)) return true;
    // The hash is only a stepping stone: buildSingleByteLookup flattens it into an array indexed
    // by byte, and just that array is published.
    HashConvert* tmp = newHash(kSbcsToSlots);
    UnicodeLookup* lookup = tmp ? UnicodeLookup::createNewObject() : nullptr;
    // Covers both failures: if the hash could not be made, lookup is null too, and deleting a null
    // tmp does nothing.
    if (!lookup) {
        delete tmp;
        return false;
    }
    buildHash(pg->text, *tmp, false, log);
    buildSingleByteLookup(*tmp, *lookup, log);
    delete tmp;
    publish(*pg->toUnicode, lookup);
    return true;
}

bool EncodingConvert::ensureHashToUnicode1250(int codePage, LogBase& log) { return ensureSbcsToUnicode(codePage, log); }

bool EncodingConvert::ensureHashToUnicode8859(int codePage, LogBase& log) { return ensureSbcsToUnicode(codePage, log); }

bool EncodingConvert::ensureHashFromUnicode2(int codePage, LogBase& log)
{
    const SbcsPage* pg = findSbcs(codePage);
    if (!pg) return true;
    if (pg->fromUnicode->load(std::memory_order_acquire)) return true;
    HashConvert* h = newHash(kSbcsFromSlots);
    if (!h) return false;
    buildHash(pg->text, *h, true, log);
    // The index must be built before publish, because from then on other threads may read the
    // table without a lock.
    h->buildDirectIndex(true);
    publish(*pg->fromUnicode, h);
    return true;
}

bool EncodingConvert::ensureHashToUnicode(int codePage, LogBase& log)
{
    // A number in these ranges that has no row still returns true with nothing built. True
    // therefore does not promise a table, and users of the published pointer must allow for null.
    if (codePage >= 1250 && codePage <= 1258) return ensureHashToUnicode1250(codePage, log);
    if (codePage >= 28591 && codePage <= 28605) return ensureHashToUnicode8859(codePage, log);
    if (findSbcs(codePage)) return ensureSbcsToUnicode(codePage, log);

    const MbcsPage* pg = findMbcs(codePage);
    if (!pg) return true;
    if (pg->toUnicode->load(std::memory_order_acquire)) return true;
    HashConvert* h = newHash(pg->toSlots);
    if (!h) return false;
    // The from-Unicode table has to be published before this one can be derived from it.
    // ensureHashFromUnicode does not call back here, so the two cannot recurse.
    if (pg->codePage == 10001) {
        // Mac Japanese reads through the reverse of its from-Unicode table.
        if (!ensureHashFromUnicode(10001, log)) {
            delete h;
            return false;
        }
        const HashConvert* from = pg->fromUnicode->load(std::memory_order_acquire);
        if (from) from->BuildReverse(*h);
        // buildHash, which otherwise sets this flag from the text's header, is not run on h, so
        // the flag is copied by hand.
        h->put_IsLowerAscii(from ? from->get_IsLowerAscii() : true);
    } else {
        StringBuffer text;
        pg->text(text);
        buildHash(text.getString(), *h, false, log);
    }
    h->buildDirectIndex(false);
    publish(*pg->toUnicode, h);
    return true;
}

bool EncodingConvert::ensureHashFromUnicode(int codePage, LogBase& log)
{
    if (findSbcs(codePage)) return ensureHashFromUnicode2(codePage, log);
    const MbcsPage* pg = findMbcs(codePage);
    if (!pg) return true;
    if (pg->fromUnicode->load(std::memory_order_acquire)) return true;
    HashConvert* h = newHash(pg->fromSlots);
    if (!h) return false;
    StringBuffer text;
    pg->text(text);
    buildHash(text.getString(), *h, true, log);
    // Runs second because differences need the Shift_JIS entries in place to remove or remap. Each
    // buildHash call that reaches the header sets the ASCII flag, so the later text decides it.
    if (pg->codePage == 10001) buildHash(_Enc_x_mac_japanese, *h, true, log);
    h->buildDirectIndex(true);
    publish(*pg->fromUnicode, h);
    return true;
}

void EncodingConvert::cleanupMemory()
{
    for (int i = 0; i < kNumSbcsPages; ++i) {
        // Taking the pointer out of the slot while emptying it means each table is deleted once
        // and a later ensure call builds it anew. Pointers handed out by the published functions
        // dangle afterwards, so no conversion may still be running.
        delete kSbcsPages[i].toUnicode->exchange(nullptr, std::memory_order_acq_rel);
        delete kSbcsPages[i].fromUnicode->exchange(nullptr, std::memory_order_acq_rel);
    }
    for (int i = 0; i < kNumMbcsPages; ++i) {
        delete kMbcsPages[i].toUnicode->exchange(nullptr, std::memory_order_acq_rel);
        delete kMbcsPages[i].fromUnicode->exchange(nullptr, std::memory_order_acq_rel);
    }
    cleanupIso2022Tables();
}
