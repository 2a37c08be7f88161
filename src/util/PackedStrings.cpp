/*
 * Keeps a list of strings as 64-bit slots, most compactly by packing the texts one after another,
 * each with a NUL, into a single block. A slot holds either the offset and length of a packed text
 * or a pointer to a StringBuffer that the list owns, called boxed here. m_used is the end of the
 * written part of the block and m_dead the number of bytes in it that no slot refers to;
 * maybeCompact() rewrites the block when these grow too many. Growing and compacting move the
 * block, so a pointer from text() to a packed string must not be kept across a change.
 */
#include "util/PackedStrings.h"

#include <cstring>
#include <new>

#include "core/StringBuffer.h"
#include "core/VornObject.h"
#include "core/vnHelpers.h"

namespace {

// In a packed slot bit 0 is set, bits 1 to 23 hold the length and bits 24 to 63 the offset: offset
// 10 with length 3 gives 0x0A000007. A boxed slot is the pointer itself, whose two low bits must
// be zero so that they can serve as flags.
constexpr uint64_t kPackedBit = 1;
constexpr uint64_t kMimeBit = 2;
constexpr unsigned kLenBits = 23;
constexpr unsigned kOffShift = kLenBits + 1;
// A longer string, or one beyond the offsets a slot can name, is boxed.
constexpr unsigned kMaxPackedLen = (1u << kLenBits) - 1;
constexpr uint64_t kMaxPackedEnd = 1ull << (64 - kOffShift);

// Dead bytes below this are never worth a rewrite of the block.
constexpr size_t kCompactFloor = 64 * 1024;

inline bool packed(uint64_t v) { return (v & kPackedBit) != 0; }
inline size_t offOf(uint64_t v) { return (size_t)(v >> kOffShift); }
inline unsigned lenOf(uint64_t v) { return (unsigned)(v >> 1) & kMaxPackedLen; }
inline uint64_t packedSlot(size_t off, unsigned len) { return ((uint64_t)off << kOffShift) | ((uint64_t)len << 1) | kPackedBit; }
inline StringBuffer* boxOf(uint64_t v) { return reinterpret_cast<StringBuffer*>((uintptr_t)(v & ~(kPackedBit | kMimeBit))); }
inline uint64_t boxSlot(StringBuffer* sb, bool mime) { return (uint64_t)(uintptr_t)sb | (mime ? kMimeBit : 0); }

}  // namespace

// Compares two slots by their texts for vn_qsort.
class PackedStringsSorter : public VornQSorter {
public:
    explicit PackedStringsSorter(const PackedStrings& list) : m_list(list) {}

    int qsortCompare(int mode, const void* a, const void* b) override
    {
        const char* ta = textOf(*static_cast<const PackedStrings::Slot*>(a));
        const char* tb = textOf(*static_cast<const PackedStrings::Slot*>(b));
        // Descending order swaps the arguments. strcmp stops at the first NUL, so bytes after a
        // NUL inside a text do not affect the order.
        return mode == 1 ? std::strcmp(ta, tb) : std::strcmp(tb, ta);
    }

private:
    const char* textOf(PackedStrings::Slot s) const
    {
        return packed(s) ? m_list.m_block + offOf(s) : boxOf(s)->getString();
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
}

const char* PackedStrings::text(int i) const
{
    if (i < 0 || (unsigned)i >= m_count)
        return nullptr;
    Slot s = m_slots[i];
    return packed(s) ? m_block + offOf(s) : boxOf(s)->getString();
}

unsigned PackedStrings::length(int i) const
{
    if (i < 0 || (unsigned)i >= m_count)
        return 0;
    Slot s = m_slots[i];
    return packed(s) ? lenOf(s) : boxOf(s)->getSize();
}

bool PackedStrings::isBoxed(int i) const
{
    return i >= 0 && (unsigned)i < m_count && !packed(m_slots[i]);
}

bool PackedStrings::isMime(int i) const
{
    // The boxed test has to come first, because in a packed slot the same bit is the lowest bit of
    // the length.
    return isBoxed(i) && (m_slots[i] & kMimeBit) != 0;
}

bool PackedStrings::growSlots(unsigned need)
{
    if (need <= m_slotCap)
        return true;
    if (need > 0x7FFFFFFFu)
        return false;
    unsigned cap = m_slotCap < 8 ? 8 : m_slotCap + m_slotCap / 2;
    // The capacity grows by half, 8, 12, 18 and so on. It never exceeds 0x7FFFFFFF, so the sum
    // above cannot wrap, and indexes still fit an int.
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
    // Each string also takes a NUL in the block, so bytes has to include one per string if later
    // inserts are to need no growth.
    return growSlots(m_count + strings) && growBlock(m_used + bytes);
}

bool PackedStrings::store(const char* s, unsigned n, uint64_t& off)
{
    // s must not point into the block, since growing frees the old one before the copy. The result
    // is an offset and not a pointer because later growth moves the text again.
    if (!growBlock(m_used + (size_t)n + 1))
        return false;
    if (n)
        std::memcpy(m_block + m_used, s, n);
    m_block[m_used + n] = 0;
    off = m_used;
    m_used += (size_t)n + 1;
    return true;
}

PackedStrings::Slot PackedStrings::boxedCopy(const char* s, unsigned n)
{
    StringBuffer* sb = StringBuffer::createNewSB();
    // 0 can stand for failure because it is never a valid slot: a packed slot has bit 0 set, and a
    // box has a pointer that is not null.
    if (!sb)
        return 0;
    if (n && !sb->appendN(s, n)) {
        StringBuffer::deleteSb(sb);
        return 0;
    }
    sb->minimizeMemoryUsage();
    return boxSlot(sb, false);
}

bool PackedStrings::insertSlot(int i, Slot slot)
{
    if (!growSlots(m_count + 1))
        return false;
    // An index that is negative or past the end means append.
    unsigned at = (i < 0 || (unsigned)i >= m_count) ? m_count : (unsigned)i;
    if (at < m_count)
        std::memmove(m_slots + at + 1, m_slots + at, (size_t)(m_count - at) * sizeof(Slot));
    m_slots[at] = slot;
    ++m_count;
    return true;
}

bool PackedStrings::insert(int i, const char* s, unsigned n)
{
    // Room for the slot is made before the text is stored or boxed. insertSlot() then cannot fail
    // for lack of memory and leave behind a text that no slot refers to.
    if (!growSlots(m_count + 1))
        return false;
    Slot slot = 0;
    if (n > kMaxPackedLen || m_used + (uint64_t)n + 1 > kMaxPackedEnd) {
        slot = boxedCopy(s, n);
        if (!slot)
            return false;
    } else {
        uint64_t off = 0;
        if (!store(s, n, off))
            return false;
        slot = packedSlot((size_t)off, n);
    }
    return insertSlot(i, slot);
}

bool PackedStrings::adoptSb(int i, StringBuffer* sb, bool mime)
{
    if (!sb)
        return false;
    // The list takes over sb in either case: on failure it is deleted here, so the caller must not
    // use or free it afterwards.
    if (!insertSlot(i, boxSlot(sb, mime))) {
        StringBuffer::deleteSb(sb);
        return false;
    }
    return true;
}

bool PackedStrings::replace(int i, const char* s, unsigned n)
{
    if (i < 0 || (unsigned)i >= m_count)
        return false;
    Slot slot = m_slots[i];
    // A boxed entry stays boxed whatever the new length, so a pointer handed out by box() and the
    // mime flag both remain valid.
    if (!packed(slot)) {
        StringBuffer& sb = *boxOf(slot);
        sb.clear();
        if (n && !sb.appendN(s, n))
            return false;
        sb.minimizeMemoryUsage();
        return true;
    }
    unsigned len = lenOf(slot);
    size_t off = offOf(slot);
    if (n <= len) {
        // Fits where it is; the freed tail is dead.
        std::memmove(m_block + off, s, n);
        m_block[off + n] = 0;
        m_dead += len - n;
        m_slots[i] = packedSlot(off, n);
        maybeCompact();
        return true;
    }
    // s may point into the block, which store can move.
    StringBuffer copy;
    if (!copy.appendN(s, n))
        return false;
    Slot fresh = 0;
    if (n > kMaxPackedLen || m_used + (uint64_t)n + 1 > kMaxPackedEnd) {
        fresh = boxedCopy(copy.getString(), n);
        if (!fresh)
            return false;
    } else {
        uint64_t at = 0;
        if (!store(copy.getString(), n, at))
            return false;
        fresh = packedSlot((size_t)at, n);
    }
    // The old text is given up only once the new one is in place, so a failure above leaves the
    // entry unchanged.
    release(slot);
    m_slots[i] = fresh;
    maybeCompact();
    return true;
}

StringBuffer* PackedStrings::box(int i)
{
    if (i < 0 || (unsigned)i >= m_count)
        return nullptr;
    Slot slot = m_slots[i];
    if (!packed(slot))
        return boxOf(slot);
    Slot boxed = boxedCopy(m_block + offOf(slot), lenOf(slot));
    if (!boxed)
        return nullptr;
    // The text has been copied by now, so its place in the block can be released. The returned
    // StringBuffer still belongs to the list.
    release(slot);
    m_slots[i] = boxed;
    maybeCompact();
    return boxOf(boxed);
}

void PackedStrings::release(Slot slot)
{
    if (!packed(slot)) {
        StringBuffer::deleteSb(boxOf(slot));
        return;
    }
    size_t bytes = (size_t)lenOf(slot) + 1;
    // The last string stored gives its room back at once (a run of pops).
    if (offOf(slot) + bytes == m_used)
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
    // An empty list has no live text, so the block can be refilled from the start without
    // compacting; its capacity is kept.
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
        Slot slot = m_slots[i];
        const char* t = packed(slot) ? m_block + offOf(slot) : boxOf(slot)->getString();
        if (std::strcmp(t, s) == 0) {
            release(slot);
            continue;
        }
        // Kept slots slide down over the removed ones. Compaction waits until m_count is set,
        // because it walks the slots and must not meet released ones.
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
        if (!packed(m_slots[i]))
            StringBuffer::deleteSb(boxOf(m_slots[i]));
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
    // Both conditions must hold for a rewrite: with 200000 bytes used, 70000 dead ones stay, while
    // 100000 are cleared out. The copying is thus spread over many removals.
    if (m_dead < kCompactFloor || m_dead < m_used / 2)
        return;
    // This must equal the sum of length + 1 over the packed slots, or the copy below would overrun
    // the new block. Code that changes a slot therefore has to keep m_used and m_dead exact.
    size_t live = m_used - m_dead;
    char* fresh = new (std::nothrow) char[live ? live : 1];
    // Without memory the dead bytes simply stay.
    if (!fresh)
        return;
    size_t at = 0;
    for (unsigned i = 0; i < m_count; ++i) {
        Slot slot = m_slots[i];
        if (!packed(slot))
            continue;
        unsigned len = lenOf(slot);
        std::memcpy(fresh + at, m_block + offOf(slot), (size_t)len + 1);
        m_slots[i] = packedSlot(at, len);
        at += (size_t)len + 1;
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
    // Just the slots are reordered; texts and boxes stay where they are, so the offsets remain
    // right. Mode 1 sorts ascending and 2 descending.
    vn_qsort(m_slots, (unsigned long)m_count, sizeof(Slot), ascending ? 1 : 2, byBytes);
}
