// StringBuffer storage: the inline area, the heap block and its growth,
// construction, clearing, transfer of content and appending.
#include "core/StringBuffer.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/vnHelpers.h"
#include "frame/LogBase.h"

namespace {

constexpr unsigned kMaxAppendCharN = 0xC00000;
constexpr unsigned kStepCapThreshold = 499999;
constexpr unsigned kStepHalvingLimit = 1000001;
constexpr unsigned kMaxStep = 500000;
// Beyond this capacity a fixed step would make appending quadratic, so the
// step grows with a quarter of the block instead.
constexpr unsigned kGeometricFrom = 2000000;
// Spare room a block adopted from a DataBuffer may keep beyond its text.
constexpr unsigned kKeptSpare = 256;

inline void freeBlock(char* p)
{
    delete[] reinterpret_cast<unsigned char*>(p);
}

}  // namespace

void StringBuffer::vnSevereError(const char* /*what*/)
{
    __builtin_trap();
}

// ---- construction, destruction, factories ----

StringBuffer::StringBuffer()
    : m_sbMagic(kSbMagic),
      m_capacity(0),
      m_length(0),
      m_extendStep(kDefaultExtendStep),
      m_data(m_inline)
{
    m_inline[0] = 0;
}

StringBuffer::StringBuffer(const char* s) : StringBuffer()
{
    append(s);
}

StringBuffer::StringBuffer(const StringBuffer& other) : StringBuffer()
{
    append(other);
}

StringBuffer::~StringBuffer()
{
    if (heap())
        freeBlock(m_data);
    m_sbMagic = 0;
    m_data = nullptr;
    m_capacity = 0;
    m_length = 0;
    m_extendStep = 0;
}

StringBuffer* StringBuffer::createNewSB()
{
    return new (std::nothrow) StringBuffer();
}

StringBuffer* StringBuffer::createNewSB(const char* s)
{
    StringBuffer* sb = new (std::nothrow) StringBuffer();
    if (!sb)
        return nullptr;
    if (!sb->append(s)) {
        delete sb;
        return nullptr;
    }
    return sb;
}

StringBuffer* StringBuffer::createNewSB(const StringBuffer& other)
{
    StringBuffer* sb = new (std::nothrow) StringBuffer();
    if (!sb)
        return nullptr;
    // Step 0 so a copy kept for long gets a block of exactly length + 1.
    sb->m_extendStep = 0;
    if (!sb->append(other)) {
        delete sb;
        return nullptr;
    }
    sb->m_extendStep = kDefaultExtendStep;
    return sb;
}

StringBuffer* StringBuffer::createNewSB(unsigned extendStep)
{
    StringBuffer* sb = new (std::nothrow) StringBuffer();
    if (sb)
        sb->m_extendStep = extendStep;
    return sb;
}

void StringBuffer::deleteSb(StringBuffer* sb)
{
    if (!sb)
        return;
    sb->checkValidity();
    VornObject::deleteObject(sb);
}

// ---- access ----

char StringBuffer::lastChar() const
{
    checkValidity();
    return m_length ? m_data[m_length - 1] : 0;
}

void StringBuffer::logSbMemUsage(LogBase& log) const
{
    checkValidity();
    LogContextExitor ctx(log, "sbMemUsage");
    log.LogDataUint32("bufSize", m_capacity);
    log.LogDataUint32("dataSize", m_length);
    log.LogData("str", m_data);
}

// ---- clearing ----

void StringBuffer::releaseBuffer()
{
    if (heap())
        freeBlock(m_data);
    m_capacity = 0;
    m_data = m_inline;
}

void StringBuffer::resetToInline()
{
    releaseBuffer();
    m_length = 0;
    m_inline[0] = 0;
    m_extendStep = kDefaultExtendStep;
}

void StringBuffer::clear()
{
    checkValidity();
    resetToInline();
}

void StringBuffer::strongClear()
{
    checkValidity();
    resetToInline();
}

void StringBuffer::cleanup()
{
    checkValidity();
    resetToInline();
}

void StringBuffer::secureClear()
{
    checkValidity();
    // Wipe the whole block, not just the current length: earlier, longer
    // content (a shortened key) may still sit past it.
    if (heap() && m_capacity)
        std::memset(heap(), 0, m_capacity);
    std::memset(m_inline, 0, kInlineSize);
    resetToInline();
}

void StringBuffer::minimizeMemoryUsage()
{
    checkValidity();
    if (!heap())
        return;
    if (m_length + 1 <= kInlineSize) {
        std::memcpy(m_inline, m_data, m_length + 1);
        freeBlock(m_data);
        m_capacity = 0;
        m_data = m_inline;
        return;
    }
    if ((unsigned long long)m_capacity <= (unsigned long long)m_length + 256)
        return;
    char* block = reinterpret_cast<char*>(allocBuffer(m_length + 1));
    if (!block)
        return;
    std::memcpy(block, m_data, m_length + 1);
    freeBlock(m_data);
    m_data = block;
    m_capacity = m_length + 1;
}

unsigned char* StringBuffer::allocBuffer(unsigned n)
{
    if (n == 0)
        return nullptr;
    return vnNewUnsignedChar(n);
}

// ---- growth ----

bool StringBuffer::expectNumBytes(unsigned n)
{
    checkValidity();
    unsigned long long need = (unsigned long long)m_length + n;
    if (!heap()) {
        if (need < kInlineSize)
            return true;
    } else if (need < m_capacity) {
        return true;
    }

    unsigned long long want = need + m_extendStep + 1;
    if (want > 0xFFFFFFFFull) {
        // Sizes are 32-bit; give up the spare room before giving up.
        want = need + 1;
        if (want > 0xFFFFFFFFull)
            return false;
    }
    unsigned newCap = (unsigned)want;
    char* block = reinterpret_cast<char*>(allocBuffer(newCap));
    if (!block)
        return false;
    std::memcpy(block, m_data, m_length);
    block[m_length] = 0;

    char* old = heap();
    bool hadHeap = old != nullptr;
    if (hadHeap)
        freeBlock(old);
    m_data = block;
    m_capacity = newCap;

    // The step follows the string so that appending in a loop stays
    // amortised linear; the first move off the inline area keeps it.
    if (hadHeap && m_extendStep < newCap && m_extendStep <= kStepCapThreshold)
        m_extendStep = newCap <= kStepHalvingLimit ? newCap / 2 : kMaxStep;
    if (hadHeap && newCap > kGeometricFrom && m_extendStep < newCap / 4)
        m_extendStep = newCap / 4;
    return true;
}

// ---- assignment and transfer ----

bool StringBuffer::setString(const char* s)
{
    checkValidity();
    if (!s || !*s) {
        weakClear();
        return true;
    }
    unsigned blockSize = heap() ? m_capacity : kInlineSize;
    if (s >= m_data && s < m_data + blockSize) {
        // The text lies inside our own storage, which weakClear overwrites.
        StringBuffer tmp;
        if (!tmp.append(s))
            return false;
        weakClear();
        return appendBytesRaw(tmp.m_data, tmp.m_length);
    }
    weakClear();
    return append(s);
}

bool StringBuffer::setString(const StringBuffer& other)
{
    checkValidity();
    if (&other == this)
        return true;
    weakClear();
    return append(other);
}

StringBuffer& StringBuffer::operator=(const StringBuffer& other)
{
    checkValidity();
    if (&other != this) {
        clear();
        append(other);
    }
    return *this;
}

StringBuffer& StringBuffer::operator=(const char* s)
{
    setString(s);
    return *this;
}

void StringBuffer::takeSb(StringBuffer& other)
{
    checkValidity();
    other.checkValidity();
    if (&other == this)
        return;
    strongClear();
    m_length = other.m_length;
    m_extendStep = other.m_extendStep;
    if (other.heap()) {
        m_capacity = other.m_capacity;
        m_data = other.m_data;
    } else {
        if (other.m_length + 1 > kInlineSize)
            vnSevereError("takeSb");
        std::memcpy(m_inline, other.m_inline, other.m_length + 1);
    }
    other.m_capacity = 0;
    other.m_data = other.m_inline;
    other.m_inline[0] = 0;
    other.m_length = 0;
    other.m_extendStep = kDefaultExtendStep;
}

bool StringBuffer::takeFromDb(DataBuffer& db)
{
    checkValidity();
    strongClear();

    unsigned size = db.getSize();
    const unsigned char* bytes = db.getData2();
    if (db.isBorrowed()) {
        // The caller still owns that memory: copy it instead of adopting it.
        while (size && bytes[size - 1] == 0)
            --size;
        if (!appendBytesRaw(reinterpret_cast<const char*>(bytes), size))
            return false;
        db.clear();
        return true;
    }

    // Exactly one NUL at the end: it becomes our terminator.
    if (size && bytes && bytes[size - 1] == 0) {
        unsigned extra = 0;
        while (extra + 1 < size && bytes[size - 2 - extra] == 0)
            ++extra;
        if (extra)
            db.shorten(extra);
    } else if (!db.appendChar(0)) {
        return false;
    }

    size = db.getSize();
    if (size < 2) {
        db.clear();
        return true;
    }
    unsigned cap = db.getBufSize();
    // A short text, or one in a block mostly empty (a line cut from a
    // receive buffer), is copied: a kept line then costs its own bytes.
    if (size <= kInlineSize || cap - size > size + kKeptSpare) {
        m_extendStep = 0;
        bool ok = appendBytesRaw(reinterpret_cast<const char*>(db.getData2()), size - 1);
        m_extendStep = kDefaultExtendStep;
        if (!ok)
            return false;
        db.clearWithDeallocate();
        return true;
    }
    unsigned char* block = db.getData2();
    db.dropData();
    m_data = reinterpret_cast<char*>(block);
    m_capacity = cap;
    m_length = size - 1;
    return true;
}

char* StringBuffer::extractString2(unsigned& outLen, unsigned& outCapacity)
{
    checkValidity();
    char* result;
    unsigned len = m_length;
    unsigned cap;
    if (heap()) {
        result = m_data;
        cap = m_capacity;
        // The block is the caller's now: the reset below must not free it.
        m_data = m_inline;
    } else {
        result = reinterpret_cast<char*>(allocBuffer(m_length + 1));
        if (!result)
            return nullptr;
        std::memcpy(result, m_inline, m_length + 1);
        cap = m_length + 1;
    }
    resetToInline();
    outLen = len;
    outCapacity = cap;
    return result;
}

char* StringBuffer::extractString(unsigned* outLen)
{
    unsigned len = 0, cap = 0;
    char* p = extractString2(len, cap);
    if (p && outLen)
        *outLen = len;
    return p;
}

unsigned StringBuffer::copyToBuffer(char* dst, unsigned size) const
{
    checkValidity();
    if (!dst || size == 0)
        return 0;
    unsigned n = m_length < size - 1 ? m_length : size - 1;
    std::memcpy(dst, m_data, n);
    dst[n] = 0;
    return n;
}

char* StringBuffer::copyString(unsigned* outLen) const
{
    char* p = reinterpret_cast<char*>(allocBuffer(m_length + 1));
    if (!p)
        return nullptr;
    std::memcpy(p, m_data, m_length + 1);
    if (outLen)
        *outLen = m_length;
    return p;
}

// ---- appending ----

// Appends n bytes as they are. p may point into this object's own content,
// which growth would otherwise free under it.
bool StringBuffer::appendBytesRaw(const char* p, unsigned n)
{
    checkValidity();
    if (!n)
        return true;
    unsigned limit = heap() ? m_capacity : kInlineSize;
    if ((unsigned long long)m_length + n + 1 > limit) {
        unsigned blockSize = limit;
        if (p >= m_data && p < m_data + blockSize) {
            size_t off = (size_t)(p - m_data);
            if (off + n > m_length) {
                // Partly beyond the content: growth would not carry it over.
                StringBuffer tmp;
                if (!tmp.appendBytesRaw(p, n))
                    return false;
                return appendBytesRaw(tmp.m_data, n);
            }
            if (!expectNumBytes(n))
                return false;
            std::memmove(m_data + m_length, m_data + off, n);
            m_length += n;
            m_data[m_length] = 0;
            return true;
        }
        if (!expectNumBytes(n))
            return false;
    }
    std::memmove(m_data + m_length, p, n);
    m_length += n;
    m_data[m_length] = 0;
    return true;
}

bool StringBuffer::appendN(const char* p, unsigned n)
{
    checkValidity();
    if (!p || !n)
        return true;
    // Only the appended bytes lose their trailing NULs; NULs already in the
    // content stay.
    while (n && p[n - 1] == 0)
        --n;
    return appendBytesRaw(p, n);
}

bool StringBuffer::appendSlow(const char* s, size_t n)
{
    if (n > 0xFFFFFFFEu)
        return false;
    return appendBytesRaw(s, (unsigned)n);
}

bool StringBuffer::append2(const char* a, const char* b)
{
    return append(a) && append(b);
}

bool StringBuffer::append3(const char* a, const char* b, const char* c)
{
    return append(a) && append(b) && append(c);
}

bool StringBuffer::appendCharSlow(char c)
{
    if (!ensureRoom(1))
        return false;
    m_data[m_length++] = c;
    m_data[m_length] = 0;
    return true;
}

bool StringBuffer::appendUChar(unsigned char c)
{
    return appendChar((char)c);
}

bool StringBuffer::appendChar2(char a, char b)
{
    checkValidity();
    if (!ensureRoom(2))
        return false;
    m_data[m_length] = a;
    m_data[m_length + 1] = b;
    m_length += 2;
    m_data[m_length] = 0;
    return true;
}

bool StringBuffer::appendChar3(char a, char b, char c)
{
    checkValidity();
    if (!ensureRoom(3))
        return false;
    m_data[m_length] = a;
    m_data[m_length + 1] = b;
    m_data[m_length + 2] = c;
    m_length += 3;
    m_data[m_length] = 0;
    return true;
}

bool StringBuffer::appendCharN(char c, unsigned n)
{
    checkValidity();
    if (n == 0 || n > kMaxAppendCharN)
        return true;
    if (!ensureRoom(n))
        return false;
    std::memset(m_data + m_length, (unsigned char)c, n);
    m_length += n;
    m_data[m_length] = 0;
    return true;
}

bool StringBuffer::append(const DataBuffer& db)
{
    checkValidity();
    return appendN(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

bool StringBuffer::append(const StringBuffer& other)
{
    checkValidity();
    // A stale operand is refused rather than trusted.
    if (other.m_objMagic != VornObject::kMagic || other.m_sbMagic != kSbMagic)
        return false;
    return appendBytesRaw(other.m_data, other.m_length);
}

bool StringBuffer::appendMinSize(const char* s)
{
    checkValidity();
    unsigned saved = m_extendStep;
    m_extendStep = 0;
    bool ok = append(s);
    m_extendStep = saved;
    return ok;
}

bool StringBuffer::appendMinSize(const StringBuffer& other)
{
    checkValidity();
    unsigned saved = m_extendStep;
    m_extendStep = 0;
    bool ok = append(other);
    m_extendStep = saved;
    return ok;
}

bool StringBuffer::prepend(const char* s)
{
    checkValidity();
    if (!s || !*s)
        return true;
    if (m_length == 0)
        return append(s);
    size_t sl = std::strlen(s);
    if (sl > 0xFFFFFFFEu)
        return false;
    unsigned n = (unsigned)sl;
    unsigned blockSize = heap() ? m_capacity : kInlineSize;
    if (s >= m_data && s < m_data + blockSize) {
        // Moving the content right would overwrite the text being prepended.
        StringBuffer tmp;
        if (!tmp.appendBytesRaw(s, n))
            return false;
        return prepend(tmp.m_data);
    }
    if (!ensureRoom(n))
        return false;
    std::memmove(m_data + n, m_data, m_length);
    std::memcpy(m_data, s, n);
    m_length += n;
    m_data[m_length] = 0;
    return true;
}
