// Single-byte code-page tables: compiled-in mapping data, turned into the
// direct read table and the two-level write table on first use, and shared
// by the whole process. Adding a code page is adding one SbcsDef row.
#include <atomic>
#include <new>

#include "encoding/EncodingConvertSink.h"

namespace {

struct SbcsDef {
    int codePage;
    bool lowerAscii;        // 0x01-0x7F map to themselves
    unsigned char first;    // units[] covers the bytes first .. first + count - 1
    unsigned short count;
    const uint16_t* units;  // 0 = unmapped; null: the bytes map to U+00xx
    const uint16_t (*extraFrom)[2];  // additional unit -> byte mappings (writing only)
    unsigned numExtra;
};

// windows-1252, bytes 0x80-0x9F; 0xA0-0xFF are U+00A0-U+00FF.
const uint16_t kCp1252High[32] = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x0000, 0x017D, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178};

// US-ASCII has no bytes above 0x7F; a no-break space is written as a space.
const uint16_t kUsAsciiExtra[1][2] = {{0x00A0, 0x20}};

const SbcsDef kDefs[] = {
    {1252, true, 0x80, 32, kCp1252High, nullptr, 0},
    {1252, true, 0xA0, 96, nullptr, nullptr, 0},
    {28591, true, 0x80, 128, nullptr, nullptr, 0},
    {20127, true, 0x80, 0, nullptr, kUsAsciiExtra, 1},
};
const unsigned kNumDefs = sizeof(kDefs) / sizeof(kDefs[0]);

// Distinct code pages, each with its published table.
const int kPages[] = {1252, 28591, 20127};
const unsigned kNumPages = sizeof(kPages) / sizeof(kPages[0]);
std::atomic<SbcsTable*> g_tables[kNumPages];

int pageSlot(int codePage)
{
    for (unsigned i = 0; i < kNumPages; ++i) {
        if (kPages[i] == codePage) return (int)i;
    }
    return -1;
}

SbcsTable* buildTable(int codePage)
{
    SbcsTable* t = new (std::nothrow) SbcsTable;
    if (!t) return nullptr;
    t->codePage = codePage;
    bool any = false;
    for (unsigned d = 0; d < kNumDefs; ++d) {
        const SbcsDef& def = kDefs[d];
        if (def.codePage != codePage) continue;
        if (!any) {
            t->lowerAscii = def.lowerAscii;
            if (def.lowerAscii) {
                for (unsigned b = 1; b < 0x80; ++b) t->toU[b] = (uint16_t)b;
            }
            any = true;
        }
        for (unsigned k = 0; k < def.count && def.first + k < 256; ++k) {
            unsigned b = def.first + k;
            t->toU[b] = def.units ? def.units[k] : (uint16_t)b;
        }
    }

    // Write table: one 256-byte page per high byte that has mappings.
    bool needPage[256] = {false};
    for (unsigned b = 1; b < 256; ++b) {
        if (t->toU[b]) needPage[t->toU[b] >> 8] = true;
    }
    for (unsigned d = 0; d < kNumDefs; ++d) {
        if (kDefs[d].codePage != codePage) continue;
        for (unsigned k = 0; k < kDefs[d].numExtra; ++k) needPage[kDefs[d].extraFrom[k][0] >> 8] = true;
    }
    unsigned numPages = 0;
    for (unsigned h = 0; h < 256; ++h) {
        if (needPage[h]) t->pageIndex[h] = (uint8_t)++numPages;
    }
    if (numPages) {
        t->pages = new (std::nothrow) uint8_t[numPages][256];
        if (!t->pages) {
            delete t;
            return nullptr;
        }
        memset(t->pages, 0, (size_t)numPages * 256);
    }
    // The lowest byte wins where several bytes read as the same unit.
    for (unsigned b = 1; b < 256; ++b) {
        uint16_t u = t->toU[b];
        if (!u) continue;
        uint8_t& slot = t->pages[t->pageIndex[u >> 8] - 1][u & 0xFF];
        if (!slot) slot = (uint8_t)b;
    }
    for (unsigned d = 0; d < kNumDefs; ++d) {
        if (kDefs[d].codePage != codePage) continue;
        for (unsigned k = 0; k < kDefs[d].numExtra; ++k) {
            uint16_t u = kDefs[d].extraFrom[k][0];
            t->pages[t->pageIndex[u >> 8] - 1][u & 0xFF] = (uint8_t)kDefs[d].extraFrom[k][1];
        }
    }
    return t;
}

}  // namespace

bool hasSbcsTable(int codePage) { return pageSlot(codePage) >= 0; }

const SbcsTable* getSbcsTable(int codePage, bool& noTable)
{
    noTable = false;
    int slot = pageSlot(codePage);
    if (slot < 0) {
        noTable = true;
        return nullptr;
    }
    SbcsTable* t = g_tables[slot].load(std::memory_order_acquire);
    if (t) return t;
    SbcsTable* built = buildTable(codePage);
    if (!built) return nullptr;
    // Publish once; a thread that lost the race frees its own copy.
    SbcsTable* expected = nullptr;
    if (g_tables[slot].compare_exchange_strong(expected, built, std::memory_order_acq_rel,
                                               std::memory_order_acquire))
        return built;
    delete built;
    return expected;
}

void freeSbcsTables()
{
    for (unsigned i = 0; i < kNumPages; ++i) {
        delete g_tables[i].exchange(nullptr, std::memory_order_acq_rel);
    }
}
