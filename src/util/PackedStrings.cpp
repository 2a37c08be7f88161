#include "util/PackedStrings.h"

#include <cstring>
#include <new>

#include "core/StringBuffer.h"
#include "core/VornObject.h"
#include "core/vnHelpers.h"

namespace {

constexpr uint32_t kPacked = 0;
constexpr uint32_t kBoxed = 1;
constexpr uint32_t kMimeBox = 2;

// Dead bytes below this are never worth a rewrite of the block.
constexpr size_t kCompactFloor = 64 * 1024;

}  // namespace

// Compares two slots by their texts for vn_qsort.
class PackedStringsSorter : public VornQSorter {
public:
    explicit PackedStringsSorter(const PackedStrings& list) : m_list(list) {}

    int qsortCompare(int mode, const void* a, const void* b) override
    {
        const char* ta = textOf(*static_cast<const PackedStrings::Slot*>(a));
        const char* tb = textOf(*static_cast<const PackedStrings::Slot*>(b));
        return mode == 1 ? std::strcmp(ta, tb) : std::strcmp(tb, ta);
    }

private:
    const char* textOf(const PackedStrings::Slot& s) const
    {
        return s.kind == kPacked ? m_list.m_block + s.at.off : s.at.sb->getString();
    }

    const PackedStrings& m_list;
};

PackedStrings::PackedStrings()
    : m_slots(nullptr), m_count(0), m_slotCap(0), m_block(nullptr), m_used(0), m_blockCap(0), m_dead(0)
{
}

PackedStrings::~PackedStrings()
{
    clear();
    delete[] m_slots;
    delete[] m_block;
}

const char* PackedStrings::text(int i) const
{
    if (i < 0 || (unsigned)i >= m_count)
        return nullptr;
    const Slot& s = m_slots[i];
    return s.kind == kPacked ? m_block + s.at.off : s.at.sb->getString();
}

unsigned PackedStrings::length(int i) const
{
    if (i < 0 || (unsigned)i >= m_count)
        return 0;
    const Slot& s = m_slots[i];
    return s.kind == kPacked ? s.len : s.at.sb->getSize();
}

bool PackedStrings::isBoxed(int i) const
{
    return i >= 0 && (unsigned)i < m_count && m_slots[i].kind != kPacked;
}

bool PackedStrings::isMime(int i) const
{
    return i >= 0 && (unsigned)i < m_count && m_slots[i].kind == kMimeBox;
}

bool PackedStrings::growSlots(unsigned need)
{
    if (need <= m_slotCap)
        return true;
    if (need > 0x7FFFFFFFu)
        return false;
    unsigned cap = m_slotCap < 8 ? 8 : m_slotCap + m_slotCap / 2;
    if (cap < need || cap > 0x7FFFFFFFu)
        cap = need;
    Slot* fresh = new (std::nothrow) Slot[cap];
    if (!fresh)
        return false;
    if (m_count)
        std::memcpy(fresh, m_slots, (size_t)m_count * sizeof(Slot));
    delete[] m_slots;
    m_slots = fresh;
    m_slotCap = cap;
    return true;
}

bool PackedStrings::growBlock(size_t need)
{
    if (need <= m_blockCap)
        return true;
    size_t cap = m_blockCap < 256 ? 256 : m_blockCap + m_blockCap / 2;
    if (cap < need)
        cap = need;
    char* fresh = new (std::nothrow) char[cap];
    if (!fresh)
        return false;
    if (m_used)
        std::memcpy(fresh, m_block, m_used);
    delete[] m_block;
    m_block = fresh;
    m_blockCap = cap;
    return true;
}

bool PackedStrings::reserve(unsigned strings, size_t bytes)
{
    if ((unsigned long long)m_count + strings > 0x7FFFFFFFull)
        return false;
    return growSlots(m_count + strings) && growBlock(m_used + bytes);
}

bool PackedStrings::store(const char* s, unsigned n, uint64_t& off)
{
    if (!growBlock(m_used + (size_t)n + 1))
        return false;
    if (n)
        std::memcpy(m_block + m_used, s, n);
    m_block[m_used + n] = 0;
    off = m_used;
    m_used += (size_t)n + 1;
    return true;
}

bool PackedStrings::insertSlot(int i, const Slot& slot)
{
    if (!growSlots(m_count + 1))
        return false;
    unsigned at = (i < 0 || (unsigned)i >= m_count) ? m_count : (unsigned)i;
    if (at < m_count)
        std::memmove(m_slots + at + 1, m_slots + at, (size_t)(m_count - at) * sizeof(Slot));
    m_slots[at] = slot;
    ++m_count;
    return true;
}

bool PackedStrings::insert(int i, const char* s, unsigned n)
{
    if (!growSlots(m_count + 1))
        return false;
    Slot slot;
    slot.len = n;
    slot.kind = kPacked;
    if (!store(s, n, slot.at.off))
        return false;
    return insertSlot(i, slot);
}

bool PackedStrings::adoptSb(int i, StringBuffer* sb, bool mime)
{
    if (!sb)
        return false;
    Slot slot;
    slot.at.sb = sb;
    slot.len = 0;
    slot.kind = mime ? kMimeBox : kBoxed;
    if (!insertSlot(i, slot)) {
        StringBuffer::deleteSb(sb);
        return false;
    }
    return true;
}

bool PackedStrings::replace(int i, const char* s, unsigned n)
{
    if (i < 0 || (unsigned)i >= m_count)
        return false;
    Slot& slot = m_slots[i];
    if (slot.kind != kPacked) {
        StringBuffer& sb = *slot.at.sb;
        sb.clear();
        if (n && !sb.appendN(s, n))
            return false;
        sb.minimizeMemoryUsage();
        return true;
    }
    if (n <= slot.len) {
        // Fits where it is; the freed tail is dead.
        std::memmove(m_block + slot.at.off, s, n);
        m_block[slot.at.off + n] = 0;
        m_dead += slot.len - n;
        slot.len = n;
        maybeCompact();
        return true;
    }
    // s may point into the block, which store can move.
    StringBuffer copy;
    if (!copy.appendN(s, n))
        return false;
    uint64_t off = 0;
    if (!store(copy.getString(), n, off))
        return false;
    Slot& moved = m_slots[i];
    m_dead += (size_t)moved.len + 1;
    moved.at.off = off;
    moved.len = n;
    maybeCompact();
    return true;
}

StringBuffer* PackedStrings::box(int i)
{
    if (i < 0 || (unsigned)i >= m_count)
        return nullptr;
    Slot& slot = m_slots[i];
    if (slot.kind != kPacked)
        return slot.at.sb;
    StringBuffer* sb = StringBuffer::createNewSB();
    if (!sb)
        return nullptr;
    if (slot.len && !sb->appendN(m_block + slot.at.off, slot.len)) {
        StringBuffer::deleteSb(sb);
        return nullptr;
    }
    release(slot);
    slot.at.sb = sb;
    slot.len = 0;
    slot.kind = kBoxed;
    maybeCompact();
    return sb;
}

void PackedStrings::release(Slot& slot)
{
    if (slot.kind != kPacked) {
        StringBuffer::deleteSb(slot.at.sb);
        return;
    }
    size_t bytes = (size_t)slot.len + 1;
    // The last string stored gives its room back at once (a run of pops).
    if (slot.at.off + bytes == m_used)
        m_used -= bytes;
    else
        m_dead += bytes;
}

void PackedStrings::removeAt(int i)
{
    if (i < 0 || (unsigned)i >= m_count)
        return;
    release(m_slots[i]);
    std::memmove(m_slots + i, m_slots + i + 1, (size_t)(m_count - i - 1) * sizeof(Slot));
    --m_count;
    if (m_count == 0) {
        m_used = 0;
        m_dead = 0;
    }
    maybeCompact();
}

void PackedStrings::removeEqual(const char* s)
{
    unsigned kept = 0;
    for (unsigned i = 0; i < m_count; ++i) {
        Slot& slot = m_slots[i];
        const char* t = slot.kind == kPacked ? m_block + slot.at.off : slot.at.sb->getString();
        if (std::strcmp(t, s) == 0) {
            release(slot);
            continue;
        }
        m_slots[kept++] = slot;
    }
    m_count = kept;
    if (m_count == 0) {
        m_used = 0;
        m_dead = 0;
    }
    maybeCompact();
}

void PackedStrings::clear()
{
    for (unsigned i = 0; i < m_count; ++i) {
        if (m_slots[i].kind != kPacked)
            StringBuffer::deleteSb(m_slots[i].at.sb);
    }
    m_count = 0;
    m_used = 0;
    m_dead = 0;
    delete[] m_slots;
    m_slots = nullptr;
    m_slotCap = 0;
    delete[] m_block;
    m_block = nullptr;
    m_blockCap = 0;
}

void PackedStrings::maybeCompact()
{
    if (m_dead < kCompactFloor || m_dead < m_used / 2)
        return;
    size_t live = m_used - m_dead;
    char* fresh = new (std::nothrow) char[live ? live : 1];
    // Without memory the dead bytes simply stay.
    if (!fresh)
        return;
    size_t at = 0;
    for (unsigned i = 0; i < m_count; ++i) {
        Slot& slot = m_slots[i];
        if (slot.kind != kPacked)
            continue;
        std::memcpy(fresh + at, m_block + slot.at.off, (size_t)slot.len + 1);
        slot.at.off = at;
        at += (size_t)slot.len + 1;
    }
    delete[] m_block;
    m_block = fresh;
    m_blockCap = live ? live : 1;
    m_used = at;
    m_dead = 0;
}

void PackedStrings::sort(bool ascending)
{
    if (m_count < 2)
        return;
    PackedStringsSorter byBytes(*this);
    vn_qsort(m_slots, (unsigned long)m_count, sizeof(Slot), ascending ? 1 : 2, byBytes);
}
