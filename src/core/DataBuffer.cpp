// Byte buffer storage, growth, editing, searching, cursor parsing, padding
// and hex output. Encodings by name, charsets and files live in
// DataBufferEncode.cpp.
#include "core/DataBuffer.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/vnHelpers.h"
#include "crypto/RandomPad.h"
#include "encoding/CaseMapping.h"
#include "frame/LogBase.h"

namespace {

// Names the class in the reports that the destructor and tagOk hand to Psdk when m_dbMagic does
// not match.
char g_dbTagName[] = "DataBuffer";

// Sizes and capacities are 32-bit, so a sum of two of them is worked out in 64 bits and compared
// with this before it is narrowed. In 32 bits 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass a
// capacity check.
const unsigned long long kMax32 = 0xFFFFFFFFull;
// The first block a growing buffer takes.
const unsigned long long kMinBlock = 64;

// Reads a 16-bit unit in the host's byte order. The memcpy matters because units are counted from
// the start of a byte block that need not be aligned for uint16_t, for example after removeHead
// has moved a borrowed pointer by an odd count.
inline uint16_t loadUnit(const unsigned char* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline void storeUnit(unsigned char* p, uint16_t v) { std::memcpy(p, &v, 2); }

// True when p points inside [base, base + n).
inline bool pointsInto(const void* p, const unsigned char* base, unsigned n)
{
    const unsigned char* q = static_cast<const unsigned char*>(p);
    // The base test keeps an empty buffer from claiming any pointer. The end is exclusive, so a
    // pointer just past the last byte is not inside.
    return base && q >= base && q < base + n;
}

// The low `width` bytes of v in the byte order asked for.
inline void storeInteger(unsigned char* b, uint64_t v, unsigned width, bool bigEndian)
{
    // Shifting picks the bytes by value, so the host's own order does not matter. For 0x0102 in
    // two bytes, i = 0 yields 02 and puts it at b[1] for big-endian or b[0] for little-endian.
    for (unsigned i = 0; i < width; ++i)
        b[bigEndian ? width - 1 - i : i] = (unsigned char)(v >> (8 * i));
}

// The mirror of storeInteger: byte i by significance is fetched from the end that the order puts
// it at. Bytes 01 02 give 0x0102 read as big-endian and 0x0201 read as little-endian. width may be
// at most 8.
inline uint64_t loadInteger(const unsigned char* p, unsigned width, bool littleEndian)
{
    uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i)
        v |= (uint64_t)p[littleEndian ? i : width - 1 - i] << (8 * i);
    return v;
}

// The pad of schemes 0 (PKCS#7), 1 (FIPS 81) and 2 (random) for a message
// of size bytes; every one of them ends in its own length.
void makeCountedPad(int scheme, unsigned size, unsigned block, unsigned char* pad, unsigned& padLen)
{
    if (scheme == 0) {
        // The result runs from 1 to block and is never 0, so there is a last byte to hold the
        // count. With a block of 16, 13 bytes get three bytes of 03, and 16 bytes get a whole
        // block of sixteen 10 (hex). pad must have room for block bytes.
        padLen = block - size % block;
        std::memset(pad, (int)padLen, padLen);
    } else if (scheme == 1) {
        makePadFips81(pad, size, padLen, block);
    } else {
        makeRandomPad(pad, size, padLen, block);
    }
}

// Counts the units before the first zero unit. The count is 64-bit so that the caller can check
// the byte size against kMax32 before anything is narrowed.
template <typename Unit>
unsigned long long unitCount(const Unit* p)
{
    unsigned long long n = 0;
    while (p[n] != 0)
        ++n;
    return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// construction and storage primitives

DataBuffer::DataBuffer()
    : m_size(0), m_capacity(0), m_dbMagic(kDbMagic), m_borrowed(false), m_data(nullptr),
      m_secure(false), m_pendingHigh(0), m_pendingAt(0)
{
}

// The copy owns its block even when other only borrows one, since copyBlockOf does not carry
// m_borrowed over. A half-finished surrogate pair is not copied either. When the block cannot be
// had the new buffer is simply empty, as a constructor has no result to report it with.
DataBuffer::DataBuffer(const DataBuffer& other)
    : VornObject(), m_size(0), m_capacity(0), m_dbMagic(kDbMagic), m_borrowed(false),
      m_data(nullptr), m_secure(other.m_secure), m_pendingHigh(0), m_pendingAt(0)
{
    copyBlockOf(other);
}

DataBuffer::~DataBuffer()
{
    if (m_dbMagic != kDbMagic)
        Psdk::corruptObjectFound(g_dbTagName);
    // Clearing the mark makes tagOk refuse a buffer that is used after its destruction, as long as
    // the memory has not been written again.
    m_dbMagic = 0;
    releaseBlock();
}

// Gives null on failure instead of throwing: nothrow covers the allocation and the catch covers a
// constructor that throws.
DataBuffer* DataBuffer::createNewObject()
{
    try {
        return new (std::nothrow) DataBuffer();
    } catch (...) {
        return nullptr;
    }
}

// The guard at the head of many methods: a wrong mark means that m_data and the sizes cannot be
// relied on, so the caller returns before touching them.
bool DataBuffer::tagOk() const
{
    if (m_dbMagic == kDbMagic)
        return true;
    Psdk::badObjectFound(g_dbTagName);
    return false;
}

bool DataBuffer::checkValidityDb() const { return tagOk(); }

void DataBuffer::dumpObject(const char*) const {}

// Frees an owned block (wiped first when secure; the whole block, so bytes
// cut off by shorten are covered too) or forgets a borrowed one.
void DataBuffer::releaseBlock()
{
    if (m_data && !m_borrowed) {
        if (m_secure)
            std::memset(m_data, 0, m_capacity);
        // Blocks from vnNewUnsignedChar are new[] blocks even when they come out of BigBlockCache,
        // so delete[] fits them. A block adopted through takeData2 must be one that delete[] can
        // free as well.
        delete[] m_data;
    }
    // All the fields are reset together, so a second call finds nothing to free. m_secure stays as
    // it is: it belongs to the buffer, not to the block.
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_borrowed = false;
    m_pendingHigh = 0;
}

// Moves the content to a new owned block of exactly newCapacity bytes. A capacity of 0 or one too
// small for the content is refused, and on any failure the old block stays as it was. A borrowed
// block is copied but not freed, which is how a buffer gets bytes of its own to write to.
bool DataBuffer::reallocTo(unsigned newCapacity)
{
    if (newCapacity == 0 || newCapacity < m_size)
        return false;
    unsigned char* p = vnNewUnsignedChar(newCapacity);
    if (!p)
        return false;
    if (m_size)
        std::memcpy(p, m_data, m_size);
    // The old block is wiped and freed only after its bytes have been copied. The wipe covers the
    // whole capacity, since bytes from an earlier, longer content may lie past m_size.
    if (m_data && !m_borrowed) {
        if (m_secure)
            std::memset(m_data, 0, m_capacity);
        delete[] m_data;
    }
    m_data = p;
    m_capacity = newCapacity;
    m_borrowed = false;
    return true;
}

// The block grows by half the held size, so filling one large buffer copies
// each byte a bounded number of times, and starts small, so the many short
// buffers a parse or a response makes stay close to their content.
bool DataBuffer::expandBuffer(unsigned n)
{
    unsigned long long s = m_size;
    unsigned long long need = s + n;
    if (need > kMax32)
        return false;
    // The step is taken from the size, not the capacity. Appending 1 byte to 100 held bytes asks
    // for 150; to an empty buffer, 64; appending 200 bytes to 10 asks for 210, as half again would
    // not be enough.
    unsigned long long target = s + s / 2;
    if (target < kMinBlock)
        target = kMinBlock;
    if (target < need)
        target = need;
    // Near the 32-bit limit the extra half is cut back. need was checked above, so the capped
    // target still has room for it.
    if (target > kMax32)
        target = kMax32;
    if (reallocTo(static_cast<unsigned>(target)))
        return true;
    // Short of memory: the spare room is given up first.
    return target > need && reallocTo(static_cast<unsigned>(need));
}

// An empty buffer takes a block of other's capacity holding other's bytes;
// false when that block cannot be had.
bool DataBuffer::copyBlockOf(const DataBuffer& other)
{
    // Nothing to copy counts as success. The caller must have emptied this buffer first, because
    // m_data is overwritten below without being freed.
    if (other.m_capacity == 0 || !other.m_data)
        return true;
    unsigned char* p = vnNewUnsignedChar(other.m_capacity);
    if (!p)
        return false;
    if (other.m_size)
        std::memcpy(p, other.m_data, other.m_size);
    m_data = p;
    m_capacity = other.m_capacity;
    m_size = other.m_size;
    return true;
}

// Grows for n more bytes, to exactly that size or by the usual steps. The
// source may be our own bytes, which move when the block does: it is
// re-pointed into the new block.
bool DataBuffer::growKeepingSource(const void*& bytes, unsigned n, bool exact)
{
    // The test goes up to m_size and not to m_capacity, because growing carries over just the
    // m_size bytes in use. The offset is taken before growing, while the old block still exists;
    // appending a buffer to itself gives offset 0 in the new block.
    bool self = pointsInto(bytes, m_data, m_size);
    unsigned offset = self ? (unsigned)(static_cast<const unsigned char*>(bytes) - m_data) : 0;
    // The caller has already checked m_size + n against kMax32, so this sum does not wrap.
    if (!(exact ? reallocTo(m_size + n) : expandBuffer(n)))
        return false;
    if (self)
        bytes = m_data + offset;
    return true;
}

// Room for n more bytes to be written from bytes. Bytes inside our own block
// are first copied to held, since growing moves or frees them; src is where
// to read them from afterwards.
bool DataBuffer::roomForCopyOf(const void* bytes, unsigned n, const unsigned char*& src,
                               std::unique_ptr<unsigned char[]>& held)
{
    src = static_cast<const unsigned char*>(bytes);
    // Here the whole capacity counts as our own block, spare room included. The copy is needed
    // even when nothing has to grow: insertAt shifts the tail, which could move the source bytes
    // before they are read.
    if (pointsInto(bytes, m_data, m_capacity)) {
        held.reset(vnNewUnsignedChar(n));
        if (!held)
            return false;
        std::memcpy(held.get(), bytes, n);
        src = held.get();
    }
    // A borrowed block is replaced even when it is big enough, as writing into it would change the
    // caller's memory. As in growKeepingSource, the sum relies on the caller's check against
    // kMax32.
    if (m_borrowed || m_size + n > m_capacity)
        return expandBuffer(n);
    return true;
}

// A borrowed block belongs to the caller: in-place edits work on a copy.
bool DataBuffer::makeWritable()
{
    if (!m_borrowed)
        return true;
    // A borrowed block of no bytes has nothing to copy, and reallocTo refuses a capacity of 0, so
    // it is dropped and the call succeeds with an empty buffer.
    if (!m_data || m_capacity == 0) {
        releaseBlock();
        return true;
    }
    return reallocTo(m_capacity);
}

// ---------------------------------------------------------------------------
// queries

unsigned char* DataBuffer::getDataSafe4()
{
    if (!tagOk())
        return nullptr;
    // An existing block is returned as it is, whatever its size. An empty buffer gets four zero
    // bytes while its size stays 0, so the caller has a pointer it can read an empty, terminated
    // text from.
    if (m_data)
        return m_data;
    unsigned char* p = vnNewUnsignedChar(4);
    if (!p)
        return nullptr;
    std::memset(p, 0, 4);
    m_data = p;
    m_capacity = 4;
    m_size = 0;
    m_borrowed = false;
    return m_data;
}

unsigned char* DataBuffer::getDataAt2(unsigned index)
{
    return (m_data && index < m_size) ? m_data + index : nullptr;
}

const unsigned char* DataBuffer::getDataAt2(unsigned index) const
{
    return (m_data && index < m_size) ? m_data + index : nullptr;
}

// An index out of range gives 0, which looks the same as a stored zero byte; a caller that must
// tell them apart has to check the size.
unsigned char DataBuffer::byteAt(unsigned index) const
{
    return (m_data && index < m_size) ? m_data[index] : 0;
}

unsigned char DataBuffer::firstByte() const { return (m_data && m_size) ? m_data[0] : 0; }

unsigned char DataBuffer::lastByte() const { return (m_data && m_size) ? m_data[m_size - 1] : 0; }

bool DataBuffer::equals(const DataBuffer& other) const
{
    if (m_size != other.m_size)
        return false;
    // Two empty buffers are equal whatever their pointers, and stopping here keeps a null m_data
    // away from memcmp.
    if (m_size == 0)
        return true;
    return std::memcmp(m_data, other.m_data, m_size) == 0;
}

bool DataBuffer::equals2(const void* bytes, unsigned n) const
{
    // The length is looked at before the pointer, so a null pointer with length 0 equals an empty
    // buffer.
    if (n == 0)
        return m_size == 0;
    if (!bytes || n != m_size)
        return false;
    return std::memcmp(m_data, bytes, n) == 0;
}

bool DataBuffer::is7bit(unsigned n) const
{
    if (!tagOk())
        return false;
    if (!m_data)
        return true;
    // n limits the check to the first n bytes; 0, or more than there are, means the whole content.
    // A buffer without bytes counts as 7-bit.
    unsigned count = (n == 0 || n > m_size) ? m_size : n;
    for (unsigned i = 0; i < count; ++i) {
        if (m_data[i] & 0x80)
            return false;
    }
    return true;
}

bool DataBuffer::containsChar(unsigned char b) const
{
    if (!tagOk() || !m_data || m_size == 0)
        return false;
    return std::memchr(m_data, b, m_size) != nullptr;
}

bool DataBuffer::containsBareCRLF() const
{
    if (!tagOk() || !m_data)
        return false;
    for (unsigned i = 0; i < m_size; ++i) {
        unsigned char c = m_data[i];
        // A line feed must follow a carriage return and a carriage return must come before a line
        // feed. So "a\r\nb" gives false, while "a\nb", "\n\r" and a text that ends in "\r" give
        // true.
        if (c == '\n' && (i == 0 || m_data[i - 1] != '\r'))
            return true;
        if (c == '\r' && (i + 1 >= m_size || m_data[i + 1] != '\n'))
            return true;
    }
    return false;
}

bool DataBuffer::altBytesNull() const
{
    if (!tagOk() || !m_data || m_size == 0)
        return false;
    // Looks at the odd offsets only, the high bytes of little-endian 16-bit units: 41 00 42 00
    // passes. A single byte has no odd offset and passes too. dropNullBytes removes these same
    // bytes.
    for (unsigned i = 1; i < m_size; i += 2) {
        if (m_data[i] != 0)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// ownership and replacement

void DataBuffer::clear()
{
    m_pendingHigh = 0;
    // A borrowed block is let go, since its memory is the caller's. An owned one is kept with its
    // capacity, so that filling the buffer again need not allocate.
    if (m_borrowed) {
        m_data = nullptr;
        m_capacity = 0;
        m_size = 0;
        m_borrowed = false;
        return;
    }
    if (m_secure && m_data)
        std::memset(m_data, 0, m_size);
    m_size = 0;
}

void DataBuffer::secureClear()
{
    // Never write into the caller's memory: a borrowed block is only dropped.
    if (!m_borrowed && m_data)
        std::memset(m_data, 0, m_size);
    clear();
}

void DataBuffer::clearWithDeallocate() { releaseBlock(); }

// Forgets the block without freeing it. It is for use after the pointer has been handed on to a
// new owner; otherwise an owned block would leak.
void DataBuffer::dropData()
{
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_borrowed = false;
    m_pendingHigh = 0;
}

// The caller becomes the owner of the block and the buffer is left empty. Null comes back both for
// a buffer that has no block and when the copy of a borrowed block cannot be made; in the second
// case the buffer keeps what it had.
unsigned char* DataBuffer::removeData()
{
    // The caller frees what it gets, so a borrowed block is handed out as an
    // owned copy.
    if (m_borrowed && m_data && !reallocTo(m_capacity ? m_capacity : 1))
        return nullptr;
    unsigned char* p = m_data;
    dropData();
    return p;
}

bool DataBuffer::takeData(DataBuffer& other)
{
    if (&other == this)
        return true;
    if (!tagOk())
        return false;
    // This must come before releaseBlock: a borrowed block goes through a copy that can fail,
    // while moving an owned block is just a change of pointers and cannot.
    if (other.m_borrowed)
        return takeBorrowed(other);
    releaseBlock();
    m_data = other.m_data;
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    m_borrowed = other.m_borrowed;
    // Key material keeps being wiped in its new home.
    if (other.m_secure)
        m_secure = true;
    // other has to forget the block, or both buffers would free it.
    other.dropData();
    return true;
}

// A borrowed block belongs to someone else and may not outlive the call that
// lent it: taking it copies its bytes into a block of this buffer's own.
bool DataBuffer::takeBorrowed(DataBuffer& other)
{
    if (other.m_secure)
        m_secure = true;
    // clear keeps an owned block, so the append may fit without allocating. If it fails, other
    // still holds its bytes but this buffer's old content is gone.
    clear();
    if (!append(other.m_data, other.m_size))
        return false;
    other.dropData();
    return true;
}

bool DataBuffer::takeBinaryData(DataBuffer& other) { return takeData(other); }

bool DataBuffer::takeDataPtr(DataBuffer* other)
{
    if (!other) {
        clear();
        return true;
    }
    return takeData(*other);
}

// Adopts a block from the caller, which must not free it afterwards. A null pointer empties the
// buffer. When bytes is the block already owned here it must not be released, or the buffer would
// go on with freed memory.
bool DataBuffer::takeData2(unsigned char* bytes, unsigned size, unsigned capacity)
{
    if (!tagOk())
        return false;
    if (bytes == m_data && !m_borrowed) {
        // Already ours; only the sizes change.
        m_pendingHigh = 0;
    } else {
        releaseBlock();
    }
    if (!bytes) {
        m_data = nullptr;
        m_size = 0;
        m_capacity = 0;
        m_borrowed = false;
        return true;
    }
    // A capacity below the size would break the rule that m_size is at most m_capacity, which the
    // growth checks depend on.
    if (capacity < size)
        capacity = size;
    m_data = bytes;
    m_size = size;
    m_capacity = capacity;
    m_borrowed = false;
    return true;
}

bool DataBuffer::takeData(unsigned char* bytes, unsigned n) { return takeData2(bytes, n, n); }

bool DataBuffer::setData(unsigned char* bytes, unsigned n) { return takeData2(bytes, n, n); }

bool DataBuffer::takeString(StringBuffer& sb)
{
    if (!tagOk())
        return false;
    // The old content goes first, so it is lost even when the string has no block to give and the
    // call returns false.
    releaseBlock();
    unsigned len = 0;
    unsigned cap = 0;
    char* p = sb.extractString2(len, cap);
    if (!p)
        return false;
    m_data = reinterpret_cast<unsigned char*>(p);
    m_size = len;
    m_capacity = cap < len ? len : cap;
    m_borrowed = false;
    return true;
}

// Points at the caller's bytes without copying them, so they must stay alive for as long as the
// buffer uses them. m_borrowed keeps releaseBlock from freeing them and makes the growing methods
// move to an owned block first. A null pointer just leaves the buffer empty.
bool DataBuffer::borrowData(const void* bytes, unsigned n)
{
    if (!tagOk())
        return false;
    releaseBlock();
    if (!bytes)
        return true;
    m_data = const_cast<unsigned char*>(static_cast<const unsigned char*>(bytes));
    m_size = n;
    m_capacity = n;
    m_borrowed = true;
    return true;
}

// Takes other's content and hands this buffer's old block back to it as empty spare room, so two
// buffers that trade content in a loop need not allocate each time. Unlike takeData, it passes a
// borrowed block on still borrowed.
bool DataBuffer::takeData_kb(DataBuffer& other)
{
    if (&other == this)
        return true;
    if (!tagOk())
        return false;
    // The old block is remembered before the fields are overwritten. A borrowed one is not handed
    // over, since other would later free it as its own.
    unsigned char* oldData = m_data;
    unsigned oldCap = m_capacity;
    bool oldOwned = m_data && !m_borrowed;

    m_data = other.m_data;
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    m_borrowed = other.m_borrowed;
    m_pendingHigh = 0;
    if (other.m_secure)
        m_secure = true;

    other.dropData();
    if (oldOwned) {
        // The old bytes would stay readable in other's spare room, so they are wiped over the
        // whole capacity when either buffer is secure.
        if (other.m_secure || m_secure)
            std::memset(oldData, 0, oldCap);
        other.m_data = oldData;
        other.m_capacity = oldCap;
    }
    return true;
}

bool DataBuffer::copy(const DataBuffer& other)
{
    if (&other == this)
        return true;
    if (!tagOk())
        return false;
    // The old block is freed before the new one is asked for, so both are not held at once. If the
    // allocation then fails, the buffer is left empty.
    releaseBlock();
    return copyBlockOf(other);
}

bool DataBuffer::copyData(const void* bytes, unsigned n)
{
    if (!tagOk())
        return false;
    if (!bytes || n == 0) {
        releaseBlock();
        return true;
    }
    // bytes may lie inside the current block: copy before releasing it.
    unsigned char* p = vnNewUnsignedChar(n);
    // Failure also empties the buffer, so the caller does not find the old content where it
    // expects the new.
    if (!p) {
        releaseBlock();
        return false;
    }
    std::memcpy(p, bytes, n);
    releaseBlock();
    m_data = p;
    m_size = n;
    m_capacity = n;
    return true;
}

void DataBuffer::minimizeMemoryUsage()
{
    if (!tagOk())
        return;
    // Four spare bytes are left: a size of 10 in a capacity of 100 shrinks to 14. The test
    // guarantees that m_size + 4 is below the capacity and so cannot wrap. If the smaller block
    // cannot be had, the old one stays.
    if ((unsigned long long)m_capacity > (unsigned long long)m_size + 4)
        reallocTo(m_size + 4);
}

// n is the total capacity wanted, not room beyond the content. The size does not change; a caller
// that writes into the block itself sets it afterwards with setDataSize_CAUTION.
bool DataBuffer::ensureBuffer(unsigned n)
{
    if (n == 0)
        return true;
    if (!tagOk())
        return false;
    if (m_capacity >= n && !m_borrowed)
        return true;
    if (m_borrowed && m_capacity >= n)
        return reallocTo(m_capacity);
    return reallocTo(n);
}

// Held to the capacity so the size cannot run past the block. Bytes that come into the size this
// way are whatever the block held, so they must have been written first.
void DataBuffer::setDataSize_CAUTION(unsigned n) { m_size = n < m_capacity ? n : m_capacity; }

// Makes the content end in exactly one zero byte, counted in the size: 41 00 00 00 becomes 41 00,
// and 41 becomes 41 00. A content of nothing but zeros shrinks to a single one.
bool DataBuffer::prepForSbTake()
{
    if (m_size > 0 && !m_data)
        return false;
    if (m_size > 0 && m_data[m_size - 1] == 0) {
        while (m_size > 1 && m_data[m_size - 2] == 0)
            --m_size;
        return true;
    }
    return appendChar(0);
}

// ---------------------------------------------------------------------------
// appending and inserting

bool DataBuffer::append(const void* bytes, unsigned n)
{
    // Nothing to append is a success, so callers can pass an empty buffer's null pointer and size
    // 0 straight through.
    if (!bytes || n == 0)
        return true;
    if (!tagOk())
        return false;
    if ((unsigned long long)m_size + n > kMax32)
        return false;
    if ((m_borrowed || m_size + n > m_capacity) && !growKeepingSource(bytes, n, false))
        return false;
    // The source may lie in this same block, even in the spare room being written to, so the copy
    // must allow for overlap.
    std::memmove(m_data + m_size, bytes, n);
    m_size += n;
    return true;
}

bool DataBuffer::append(const DataBuffer& other) { return append(other.m_data, other.m_size); }

bool DataBuffer::append(const StringBuffer& sb) { return append(sb.getString(), sb.getSize()); }

bool DataBuffer::appendStr(const char* text)
{
    if (!text)
        return true;
    return append(text, (unsigned)std::strlen(text));
}

bool DataBuffer::appendChar(unsigned char b)
{
    if (!tagOk())
        return false;
    // expandBuffer grows by half the size, so adding byte after byte reallocates rarely. It also
    // refuses the step past kMax32, which is why there is no separate check here.
    if ((m_borrowed || m_size >= m_capacity) && !expandBuffer(1))
        return false;
    m_data[m_size++] = b;
    return true;
}

bool DataBuffer::appendCharN(unsigned char b, unsigned n)
{
    if (n == 0)
        return true;
    if (!tagOk())
        return false;
    unsigned long long need = (unsigned long long)m_size + n;
    if (need > kMax32)
        return false;
    if ((m_borrowed || need > m_capacity) && !expandBuffer(n))
        return false;
    std::memset(m_data + m_size, b, n);
    m_size += n;
    return true;
}

// Like append, but a block that is too small grows to exactly the size needed: 16 bytes added to a
// full 100 give a capacity of 116, not 150. It suits a last append; in a loop it would copy the
// whole content every time.
bool DataBuffer::appendLowOverhead(const void* bytes, unsigned n)
{
    if (!bytes || n == 0)
        return true;
    if (!tagOk())
        return false;
    unsigned long long need = (unsigned long long)m_size + n;
    if (need > kMax32)
        return false;
    if ((m_borrowed || need > m_capacity) && !growKeepingSource(bytes, n, true))
        return false;
    std::memmove(m_data + m_size, bytes, n);
    m_size += n;
    return true;
}

bool DataBuffer::appendReverse(const void* bytes, unsigned n, bool reverse)
{
    if (!reverse)
        return append(bytes, n);
    if (!bytes || n == 0)
        return true;
    if (!tagOk())
        return false;
    if ((unsigned long long)m_size + n > kMax32)
        return false;
    // When the source lies in this buffer, held owns the copy that src points to, so held must
    // live until the loop below is done.
    const unsigned char* src = nullptr;
    std::unique_ptr<unsigned char[]> held;
    if (!roomForCopyOf(bytes, n, src, held))
        return false;
    unsigned char* dst = m_data + m_size;
    // Bytes 01 02 03 are appended as 03 02 01.
    for (unsigned i = 0; i < n; ++i)
        dst[i] = src[n - 1 - i];
    m_size += n;
    return true;
}

// Cuts count to what is left, where appendRange2 insists on all of it: with 10 bytes, index 8 and
// count 5 this appends two bytes and appendRange2 appends none and returns false. In both an index
// at or past the end fails.
bool DataBuffer::appendRange(const DataBuffer& other, unsigned index, unsigned count)
{
    if (index >= other.m_size)
        return false;
    unsigned rest = other.m_size - index;
    return append(other.m_data + index, count < rest ? count : rest);
}

bool DataBuffer::appendRange2(const DataBuffer& other, unsigned index, unsigned count)
{
    // The first test guarantees that the subtraction cannot go below zero; index + count could
    // wrap instead.
    if (index >= other.m_size || other.m_size - index < count)
        return false;
    return append(other.m_data + index, count);
}

// v in sizeof(T) bytes, in the byte order asked for.
template <typename T>
bool DataBuffer::appendInteger(T v, bool bigEndian)
{
    unsigned char b[sizeof(T)];
    storeInteger(b, (uint64_t)v, sizeof(T), bigEndian);
    return append(b, sizeof(T));
}

bool DataBuffer::appendUint16_le(uint16_t v) { return appendInteger(v, false); }

bool DataBuffer::appendUint16_be(uint16_t v) { return appendInteger(v, true); }

bool DataBuffer::appendUint32_le(uint32_t v) { return appendInteger(v, false); }

bool DataBuffer::appendUint32_be(uint32_t v) { return appendInteger(v, true); }

bool DataBuffer::appendInt64_le(int64_t v) { return appendInteger(v, false); }

bool DataBuffer::appendInt64_be(int64_t v) { return appendInteger(v, true); }

bool DataBuffer::appendDouble_le(double v)
{
    static_assert(sizeof(double) == 8, "IEEE 754 binary64 expected");
    uint64_t u;
    std::memcpy(&u, &v, 8);
    return appendInt64_le((int64_t)u);
}

bool DataBuffer::appendUtf16_le(const unsigned char* bytes, unsigned n) { return append(bytes, n); }

// Takes UTF-16 one unit at a time. A high surrogate writes nothing and waits in m_pendingHigh; the
// low surrogate in the next call completes it. A low surrogate without a waiting partner is
// skipped, and the call still returns true.
bool DataBuffer::appendUcs2AsUtf8(unsigned short ch)
{
    // The waiting half counts only if the size is still what it was when it came, so bytes
    // appended in between break the pair. It is cleared at once, as whatever comes now either uses
    // it up or ends it.
    unsigned short high = (m_pendingHigh && m_pendingAt == m_size) ? m_pendingHigh : 0;
    m_pendingHigh = 0;

    unsigned char b[4];
    unsigned k;
    if (ch >= 0xD800 && ch <= 0xDBFF) {
        // A preceding unpaired high surrogate is dropped; this one waits.
        m_pendingHigh = ch;
        m_pendingAt = m_size;
        return true;
    }
    if (ch >= 0xDC00 && ch <= 0xDFFF) {
        if (!high)
            return true;
        // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which the lines
        // below write as F0 9F 98 80.
        unsigned cp = 0x10000u + (((unsigned)high - 0xD800u) << 10) + ((unsigned)ch - 0xDC00u);
        b[0] = (unsigned char)(0xF0 | (cp >> 18));
        b[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
        b[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
        b[3] = (unsigned char)(0x80 | (cp & 0x3F));
        k = 4;
    } else if (ch < 0x80) {
        b[0] = (unsigned char)ch;
        k = 1;
    } else if (ch < 0x800) {
        // Eleven bits over two bytes: 00E9 becomes C3 A9.
        b[0] = (unsigned char)(0xC0 | (ch >> 6));
        b[1] = (unsigned char)(0x80 | (ch & 0x3F));
        k = 2;
    } else {
        // Sixteen bits over three bytes: 20AC becomes E2 82 AC. Surrogates were dealt with above
        // and do not get here.
        b[0] = (unsigned char)(0xE0 | (ch >> 12));
        b[1] = (unsigned char)(0x80 | ((ch >> 6) & 0x3F));
        b[2] = (unsigned char)(0x80 | (ch & 0x3F));
        k = 3;
    }
    unsigned long long need = (unsigned long long)m_size + k;
    if (need > kMax32)
        return false;
    if ((m_borrowed || need > m_capacity) && !expandBuffer(k))
        return false;
    std::memcpy(m_data + m_size, b, k);
    m_size += k;
    return true;
}

// The units with their terminator; a null pointer appends a lone terminator.
template <typename Unit>
bool DataBuffer::appendUnitsWithTerminator(const Unit* p)
{
    if (!p) {
        const Unit zero = 0;
        return append(&zero, sizeof(Unit));
    }
    unsigned long long n = unitCount(p);
    // The terminator is part of the size. Two uint16_t units make (2 + 1) * 2 = 6 bytes, copied in
    // the order they have in memory.
    if ((n + 1) * sizeof(Unit) > kMax32)
        return false;
    return append(p, (unsigned)((n + 1) * sizeof(Unit)));
}

bool DataBuffer::appendNullTerminatedUtf16_xe(const uint16_t* p) { return appendUnitsWithTerminator(p); }

bool DataBuffer::appendNullTerminatedUtf32_xe(const uint32_t* p) { return appendUnitsWithTerminator(p); }

bool DataBuffer::prepend(const void* bytes, unsigned n)
{
    if (!bytes || n == 0)
        return true;
    if (!tagOk())
        return false;
    unsigned long long need = (unsigned long long)m_size + n;
    if (need > kMax32)
        return false;
    // The in-place way below works only for an owned block with enough room and a source outside
    // it: shifting the content would move the source before it is copied.
    if (m_borrowed || need > m_capacity || pointsInto(bytes, m_data, m_capacity)) {
        // Build into a fresh block: also covers a source inside our block.
        unsigned cap = (!m_borrowed && need <= m_capacity) ? m_capacity : (unsigned)need;
        unsigned char* p = vnNewUnsignedChar(cap);
        if (!p)
            return false;
        // Both parts are copied before releaseBlock, because the source as well as the old content
        // may be in the block it frees.
        std::memcpy(p, bytes, n);
        if (m_size)
            std::memcpy(p + n, m_data, m_size);
        // releaseBlock sets m_size to 0, so the new size is set after it.
        unsigned newSize = (unsigned)need;
        releaseBlock();
        m_data = p;
        m_capacity = cap;
        m_size = newSize;
        return true;
    }
    // The content moves up first to free the first n bytes; the two ranges may overlap, hence
    // memmove.
    std::memmove(m_data + n, m_data, m_size);
    std::memcpy(m_data, bytes, n);
    m_size += n;
    return true;
}

// Index 0 is left to prepend, and an index at or past the end appends, so a large index leaves no
// gap and is no error.
bool DataBuffer::insertAt(unsigned index, const void* bytes, unsigned n)
{
    if (index == 0)
        return prepend(bytes, n);
    if (index >= m_size)
        return append(bytes, n);
    if (!bytes || n == 0)
        return true;
    if (!tagOk())
        return false;
    if ((unsigned long long)m_size + n > kMax32)
        return false;
    const unsigned char* src = nullptr;
    std::unique_ptr<unsigned char[]> held;
    if (!roomForCopyOf(bytes, n, src, held))
        return false;
    // The tail makes room before the new bytes go in. Inserting 3 bytes at index 2 of 5 moves the
    // bytes at 2 to 4 up to 5 to 7. src is outside the block by now, so this cannot disturb it.
    std::memmove(m_data + index + n, m_data + index, m_size - index);
    std::memcpy(m_data + index, src, n);
    m_size += n;
    return true;
}

// ---------------------------------------------------------------------------
// removing and editing in place

void DataBuffer::shorten(unsigned n) { m_size -= (n < m_size ? n : m_size); }

// Removing as much as there is or more empties the buffer. Otherwise an owned block keeps its
// start and its bytes move down, so taking small pieces off a large buffer again and again copies
// the rest each time.
void DataBuffer::removeHead(unsigned n)
{
    if (n == 0)
        return;
    if (n >= m_size) {
        clear();
        return;
    }
    if (m_borrowed) {
        // Skip into the caller's memory rather than moving it.
        m_data += n;
        m_size -= n;
        // The capacity shrinks with the pointer so that it still ends where the lent memory ends.
        m_capacity -= n;
        return;
    }
    std::memmove(m_data, m_data + n, m_size - n);
    m_size -= n;
}

// A negative index is an error, but a count below 1 or an index past the end just leaves nothing
// to remove and returns true.
bool DataBuffer::removeChunk(int index, int count)
{
    if (index < 0)
        return false;
    if (count < 1)
        return true;
    unsigned idx = (unsigned)index;
    unsigned cnt = (unsigned)count;
    if (idx >= m_size)
        return true;
    // Cutting off the end changes the size only, so a borrowed block need not be copied for it.
    if ((unsigned long long)idx + cnt >= m_size) {
        m_size = idx;
        return true;
    }
    if (!makeWritable())
        return false;
    std::memmove(m_data + idx, m_data + idx + cnt, m_size - idx - cnt);
    m_size -= cnt;
    return true;
}

void DataBuffer::replaceChar(unsigned char a, unsigned char b)
{
    if (a == b || !m_data || m_size == 0)
        return;
    // A first search settles whether there is anything to replace, so that a borrowed block
    // without a match is not copied.
    unsigned char* p = static_cast<unsigned char*>(std::memchr(m_data, a, m_size));
    if (!p || !makeWritable())
        return;
    unsigned char* end = m_data + m_size;
    // makeWritable may have moved the content to a new block, which makes the hit found above
    // useless; the search starts over in the current one.
    p = m_data;
    while ((p = static_cast<unsigned char*>(std::memchr(p, a, end - p))) != nullptr)
        *p++ = b;
}

void DataBuffer::reverseBytes()
{
    if (m_size < 2 || !makeWritable())
        return;
    unsigned i = 0;
    unsigned j = m_size - 1;
    while (i < j) {
        unsigned char t = m_data[i];
        m_data[i++] = m_data[j];
        m_data[j--] = t;
    }
}

void DataBuffer::byteSwap21()
{
    if (m_size < 2 || !makeWritable())
        return;
    // Pairs are swapped in place: 01 02 03 04 becomes 02 01 04 03. With an odd size the last byte
    // has no partner and stays.
    for (unsigned i = 0; i + 1 < m_size; i += 2) {
        unsigned char t = m_data[i];
        m_data[i] = m_data[i + 1];
        m_data[i + 1] = t;
    }
}

void DataBuffer::byteSwap4321()
{
    if (m_size < 2 || !makeWritable())
        return;
    // Each full group of four is reversed, 01 02 03 04 to 04 03 02 01. i is kept after the loop
    // because the tail starts there.
    unsigned i = 0;
    for (; i + 4 <= m_size; i += 4) {
        unsigned char a = m_data[i];
        unsigned char b = m_data[i + 1];
        m_data[i] = m_data[i + 3];
        m_data[i + 1] = m_data[i + 2];
        m_data[i + 2] = b;
        m_data[i + 3] = a;
    }
    unsigned rest = m_size - i;
    // A tail of two or three bytes is reversed too, by swapping its ends; the middle one of three
    // is already in place. A single byte stays.
    if (rest == 2 || rest == 3) {
        unsigned last = i + rest - 1;
        unsigned char t = m_data[i];
        m_data[i] = m_data[last];
        m_data[last] = t;
    }
}

// Drops each second byte without looking at its value, so it fits content for which altBytesNull
// holds. 41 00 42 00 becomes 41 42; with an odd size the last byte is kept.
void DataBuffer::dropNullBytes()
{
    if (!m_data || m_size < 2 || !makeWritable())
        return;
    unsigned out = 0;
    // out never gets ahead of i, so no byte is overwritten before it has been read.
    for (unsigned i = 0; i < m_size; i += 2)
        m_data[out++] = m_data[i];
    m_size = out;
}

bool DataBuffer::exclusiveOr(const DataBuffer& a, const DataBuffer& b)
{
    if (!tagOk())
        return false;
    // Sizes that differ are an error and leave this buffer as it was; two empty inputs give an
    // empty result.
    if (a.m_size != b.m_size)
        return false;
    unsigned n = a.m_size;
    if (n == 0) {
        clear();
        return true;
    }
    // a or b may be this buffer: build the result apart first.
    unsigned char* p = vnNewUnsignedChar(n);
    if (!p)
        return false;
    for (unsigned i = 0; i < n; ++i)
        p[i] = a.m_data[i] ^ b.m_data[i];
    releaseBlock();
    m_data = p;
    m_size = n;
    m_capacity = n;
    return true;
}

// Replaces from left to right without overlap and returns the number of replacements. The result
// is built in a second buffer, so when memory runs out the content is unchanged and 0 comes back,
// the same as for no match. find and repl may point into this buffer, as its block is freed only
// at the end.
int DataBuffer::replaceAllOccurances(const unsigned char* find, unsigned n,
                                     const unsigned char* repl, unsigned m)
{
    if (!find || n == 0 || !m_data || m_size < n)
        return 0;
    // A null replacement removes the matches, as append then takes null with length 0 as nothing
    // to do.
    if (!repl)
        m = 0;
    const unsigned char* hit = findBytes2(m_data, m_size, find, n);
    if (!hit)
        return 0;
    DataBuffer out;
    // The temporary buffer holds the same bytes, so its blocks have to be wiped as well when it
    // grows or an early return destroys it.
    out.m_secure = m_secure;
    if (!out.reallocTo(m_size))
        return 0;
    const unsigned char* p = m_data;
    const unsigned char* end = m_data + m_size;
    int count = 0;
    while (hit) {
        if (!out.append(p, (unsigned)(hit - p)) || !out.append(repl, m))
            return 0;
        ++count;
        // The search goes on after the whole match: "aa" in "aaa" is replaced once, and the last
        // "a" is copied as it is.
        p = hit + n;
        hit = findBytes2(p, (unsigned)(end - p), find, n);
    }
    if (!out.append(p, (unsigned)(end - p)))
        return 0;
    releaseBlock();
    takeData(out);
    return count;
}

// ---------------------------------------------------------------------------
// host-order 16-bit unit edits

void DataBuffer::removeCharOccurancesW(unsigned short ch)
{
    if (ch == 0 || !m_data || m_size < 2 || !makeWritable())
        return;
    // Whole units only. An odd byte at the end belongs to none and is lost when the size is set to
    // out * 2.
    unsigned units = m_size / 2;
    unsigned out = 0;
    for (unsigned i = 0; i < units; ++i) {
        uint16_t u = loadUnit(m_data + 2 * i);
        if (u != ch) {
            storeUnit(m_data + 2 * out, u);
            ++out;
        }
    }
    m_size = out * 2;
}

bool DataBuffer::chopAtFirstCharW(unsigned short ch)
{
    if (!m_data) {
        m_size = 0;
        return false;
    }
    // The match becomes the terminator and counts in the size: cutting 41 42 2C 43 (as units) at
    // 2C leaves 41 42 00, six bytes. Without a match the content stays, apart from an odd last
    // byte, and the result is false.
    unsigned units = m_size / 2;
    for (unsigned i = 0; i < units; ++i) {
        if (loadUnit(m_data + 2 * i) == ch) {
            if (ch != 0 && !makeWritable())
                return false;
            storeUnit(m_data + 2 * i, 0);
            m_size = (i + 1) * 2;
            return true;
        }
    }
    m_size = units * 2;
    return false;
}

void DataBuffer::replaceCharW(unsigned short a, unsigned short b)
{
    // A zero unit is neither replaced nor put in, so the terminators in the content stay where
    // they are.
    if (a == 0 || b == 0 || a == b || !m_data || m_size < 2 || !makeWritable())
        return;
    unsigned units = m_size / 2;
    for (unsigned i = 0; i < units; ++i) {
        if (loadUnit(m_data + 2 * i) == a)
            storeUnit(m_data + 2 * i, b);
    }
}

// Each unit is mapped by itself and gives one unit back, so the size stays the same. The two
// halves of a surrogate pair reach map separately, and an odd last byte is left alone.
void DataBuffer::mapUnitsW(unsigned short (*map)(unsigned short))
{
    if (!m_data || m_size < 2 || !makeWritable())
        return;
    unsigned units = m_size / 2;
    for (unsigned i = 0; i < units; ++i)
        storeUnit(m_data + 2 * i, map(loadUnit(m_data + 2 * i)));
}

void DataBuffer::toUppercaseW() { mapUnitsW(CaseMapping::lowerToUpper); }

void DataBuffer::toLowercaseW() { mapUnitsW(CaseMapping::upperToLower); }

// ---------------------------------------------------------------------------
// searching

const unsigned char* DataBuffer::findBytes2(const unsigned char* haystack, unsigned hlen,
                                            const unsigned char* pattern, unsigned n)
{
    // An empty pattern is not found anywhere. n being at most hlen also keeps the subtraction
    // below from wrapping.
    if (!haystack || !pattern || n == 0 || n > hlen)
        return nullptr;
    const unsigned char first = pattern[0];
    const unsigned char* p = haystack;
    const unsigned char* last = haystack + (hlen - n);  // last possible start
    while (p <= last) {
        // memchr jumps to the next place where the first byte fits and looks no further than last,
        // so memcmp stays inside the haystack. With 10 bytes and a pattern of 3, last is offset 7
        // and there are 8 starts to try.
        p = static_cast<const unsigned char*>(std::memchr(p, first, (size_t)(last - p) + 1));
        if (!p)
            return nullptr;
        if (std::memcmp(p + 1, pattern + 1, n - 1) == 0)
            return p;
        ++p;
    }
    return nullptr;
}

const unsigned char* DataBuffer::findBytes(const void* pattern, unsigned n) const
{
    return findBytes2(m_data, m_size, static_cast<const unsigned char*>(pattern), n);
}

unsigned DataBuffer::findBytesIdx(const void* pattern, unsigned n, bool& found) const
{
    const unsigned char* p = findBytes(pattern, n);
    // An index of 0 means both a match at the start and no match, so found is what tells them
    // apart.
    found = p != nullptr;
    return p ? (unsigned)(p - m_data) : 0;
}

bool DataBuffer::beginsWith(const void* pattern, int n) const
{
    if (n < 0)
        return false;
    // An empty pattern matches any buffer that has a block, even one of size 0, but not one
    // without a block.
    if (n == 0)
        return m_data != nullptr;
    if (!pattern || !m_data || (unsigned)n > m_size)
        return false;
    return std::memcmp(m_data, pattern, (size_t)n) == 0;
}

bool DataBuffer::containsSubstring(const char* text, unsigned maxBytes) const
{
    unsigned pos = 0;
    return containsSubstring2(text, 0, maxBytes, pos);
}

bool DataBuffer::containsSubstring2(const char* text, unsigned start, unsigned maxBytes,
                                    unsigned& pos) const
{
    // On failure pos is start. On success it counts from the beginning of the buffer, not from
    // start.
    pos = start;
    if (start >= m_size || !text || !m_data)
        return false;
    unsigned rest = m_size - start;
    // maxBytes of 0 means up to the end. A match has to lie wholly inside the window, not just
    // begin there: with a window of 4, "cd" in "abcde" is found at 2 but "de" is not.
    unsigned window = (maxBytes == 0 || maxBytes > rest) ? rest : maxBytes;
    size_t len = std::strlen(text);
    if (len == 0 || len > window)
        return false;
    const unsigned char* hit = findBytes2(m_data + start, window,
                                          reinterpret_cast<const unsigned char*>(text), (unsigned)len);
    if (!hit)
        return false;
    pos = (unsigned)(hit - m_data);
    return true;
}

// ---------------------------------------------------------------------------
// cursor parsing

// A sizeof(T)-byte integer at pos, which moves past it; out is 0 and pos
// unchanged when too few bytes are left.
template <typename T>
bool DataBuffer::parseInteger(unsigned& pos, bool littleEndian, T& out) const
{
    out = 0;
    // The first test keeps the subtraction from wrapping. Comparing what is left, rather than pos
    // + sizeof(T) with the size, holds for a pos near the 32-bit limit too.
    if (pos >= m_size || m_size - pos < sizeof(T))
        return false;
    out = (T)loadInteger(m_data + pos, sizeof(T), littleEndian);
    pos += sizeof(T);
    return true;
}

bool DataBuffer::parseUint16(unsigned& pos, bool littleEndian, uint16_t& out) const
{
    return parseInteger(pos, littleEndian, out);
}

bool DataBuffer::parseUint32(unsigned& pos, bool littleEndian, uint32_t& out) const
{
    return parseInteger(pos, littleEndian, out);
}

bool DataBuffer::parseInt64(unsigned& pos, bool littleEndian, int64_t& out) const
{
    return parseInteger(pos, littleEndian, out);
}

bool DataBuffer::parseString(unsigned& pos, unsigned n, StringBuffer& sb) const
{
    // Reading no bytes succeeds at any position, even at the end, so a field of length 0 that
    // closes a message is no error.
    if (n == 0)
        return true;
    if (pos >= m_size || m_size - pos < n)
        return false;
    if (!sb.appendN(reinterpret_cast<const char*>(m_data + pos), n))
        return false;
    // pos moves only after the append has worked, so after a failure the caller is still at the
    // start of the field.
    pos += n;
    return true;
}

bool DataBuffer::parseData(unsigned& pos, unsigned n, DataBuffer& db) const
{
    if (n == 0)
        return true;
    if (pos >= m_size || m_size - pos < n)
        return false;
    // db may be this very buffer, since append finds the source again after the block has moved.
    if (!db.append(m_data + pos, n))
        return false;
    pos += n;
    return true;
}

bool DataBuffer::getLittleEndian40(bool hostIsLittleEndian, unsigned offset, unsigned count,
                                   unsigned char* out) const
{
    // The sum is made in 64 bits so that a large offset cannot wrap around the check. out must
    // have room for count bytes, at most 40.
    if (!out || count > 40 || offset >= m_size || (unsigned long long)offset + count > m_size)
        return false;
    const unsigned char* p = m_data + offset;
    if (hostIsLittleEndian) {
        std::memcpy(out, p, count);
    } else {
        // On the other kind of host the bytes are turned around: 01 02 03 is written to out as 03
        // 02 01.
        for (unsigned i = 0; i < count; ++i)
            out[i] = p[count - 1 - i];
    }
    return true;
}

// ---------------------------------------------------------------------------
// block-cipher padding

bool DataBuffer::padForEncryption(int scheme, int blockSize)
{
    // Any block size other than 8 is taken as 16, so pad has room for a full block.
    const unsigned block = blockSize == 8 ? 8 : 16;
    const unsigned r = m_size % block;
    unsigned char pad[16];
    unsigned padLen = 0;
    switch (scheme) {
    case 0:
    case 1:
    case 2:
        makeCountedPad(scheme, m_size, block, pad, padLen);
        break;
    case 3:
    case 4:
        // These two schemes add nothing to a message that already fills its blocks, unlike the
        // counted ones, which add a whole block. With a block of 16, 13 bytes get three zeros or
        // spaces and 16 bytes get none.
        if (r != 0) {
            padLen = block - r;
            std::memset(pad, scheme == 3 ? 0 : ' ', padLen);
        }
        break;
    default:
        break;
    }
    if (padLen > block)
        return false;
    // An unknown scheme arrives here with padLen 0, and append takes that as a success that
    // changes nothing.
    return append(pad, padLen);
}

bool DataBuffer::copyAndPadForEncryption(const DataBuffer& src, int scheme, int blockSize)
{
    if (scheme < 0 || scheme > 2)
        return true;
    // The pad byte of schemes 0 and 1 holds the count, so a block must fit in
    // one byte; 0 would divide by zero.
    if (blockSize < 1 || blockSize > 255)
        return false;
    const unsigned block = (unsigned)blockSize;
    unsigned char pad[255];
    unsigned padLen = 0;
    // The pad is made from src's size before anything is copied, and src may be this buffer, which
    // is then padded in place.
    makeCountedPad(scheme, src.m_size, block, pad, padLen);
    if (padLen > block)
        padLen = 0;
    if ((unsigned long long)src.m_size + padLen > kMax32) {
        releaseBlock();
        return false;
    }
    if (&src != this && !copyData(src.m_data, src.m_size))
        return false;
    // copyData made a block of exactly the message's size, so the pad takes one more exact step.
    // If that fails the buffer is emptied instead of being left with a message that has no pad.
    if (!appendLowOverhead(pad, padLen)) {
        releaseBlock();
        return false;
    }
    return true;
}

bool DataBuffer::unpadAfterDecryption(int scheme, int, LogBase&)
{
    if (!tagOk())
        return false;
    // The last byte holds the pad's length: 13 bytes followed by 03 03 03 get back to 13. shorten
    // stops at an empty buffer when that byte is larger than the size.
    if ((scheme == 0 || scheme == 1) && m_size > 0)
        shorten(m_data[m_size - 1]);
    return true;
}

bool DataBuffer::unpadAfterDecryption(int scheme, int blockSize)
{
    LogNull log;
    return unpadAfterDecryption(scheme, blockSize, log);
}

bool DataBuffer::verifyTlsPadding() const
{
    if (m_size == 0 || !m_data)
        return false;
    // The last byte gives the number of pad bytes before it, so the whole takes p + 1 bytes and
    // each has the value p: 03 03 03 03 is a pad with p = 3, and a single 00 is the shortest one.
    unsigned p = m_data[m_size - 1];
    if (p == 0)
        return true;
    if (m_size < p + 1)
        return false;
    const unsigned char* q = m_data + m_size - 1 - p;
    for (unsigned i = 0; i < p; ++i) {
        if (q[i] != p)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// hex output

bool DataBuffer::toHexString2(const unsigned char* bytes, unsigned n, StringBuffer& sb)
{
    if (!bytes || n == 0)
        return true;
    static const char kHex[] = "0123456789ABCDEF";
    // Digits are gathered here so that the string is appended to once for 250 input bytes rather
    // than for each byte.
    char chunk[500];
    unsigned k = 0;
    for (unsigned i = 0; i < n; ++i) {
        chunk[k++] = kHex[bytes[i] >> 4];
        chunk[k++] = kHex[bytes[i] & 0x0F];
        // Two digits go in at a time and the chunk's size is even, so k meets it exactly and does
        // not step over it. 251 bytes give one full chunk here and 2 digits in the final append.
        if (k == sizeof(chunk)) {
            if (!sb.appendN(chunk, k))
                return false;
            k = 0;
        }
    }
    return k == 0 || sb.appendN(chunk, k);
}

bool DataBuffer::toHexString(StringBuffer& sb) const { return toHexString2(m_data, m_size, sb); }
