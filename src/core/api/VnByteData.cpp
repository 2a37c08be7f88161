/*
 * Presents a heap-allocated DataBuffer as a byte array, checking null pointers, sizes and ranges
 * before it forwards calls to that buffer. Members that add bytes get it through buffer(), which
 * creates it when missing, while readers test m_data and return a neutral value without it. Text
 * results are copied by setResult into a second buffer, m_result, so they outlive changes to the
 * data but not the next text result. Wide-character members convert their arguments first and then
 * follow the same steps as the 8-bit ones. Both buffers belong to the object and are deleted with
 * it.
 */
#include "VnByteData.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <new>

#include <strings.h>

#include "VnString.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/VornRand.h"
#include "crypto/vnHash.h"
#include "io/FileSys.h"
#include "io/VornHandle.h"

namespace {

const char kEmpty[1] = {0};

// Byte counts of the public interface are unsigned long; the buffer holds
// at most 4 GiB - 1, so anything larger is out of range.
bool fits32(unsigned long n)
{
    // Where unsigned long has 64 bits, a plain cast to unsigned would turn 0x100000001 into 1.
    // Callers test here before they cast.
    return n <= 0xFFFFFFFFul;
}

// An 8-bit path argument read by the Utf8 flag.
void pathArg(const char* path, bool utf8, XString& out)
{
    out.setFromDual(path, utf8);
}

// Wide text as ANSI bytes (the encoding names and the text of the W
// encoding members).
void wideToAnsi(const wchar_t* text, StringBuffer& out)
{
    XString x;
    x.appendWideStr(text);
    // The ANSI text belongs to x, so it is copied into out before x goes away.
    out.append(x.getAnsi());
}

// Appends the bytes to the end of the file; the file is created when
// missing, even with nothing to add.
bool appendToFile(XString& path, const DataBuffer* data)
{
    if (path.isEmpty())
        return false;
    // With nothing to write, opening for append is enough to create a missing file, and the handle
    // is closed at once.
    if (!data || data->getSize() == 0) {
        VornHandle h;
        int errCode = 0;
        if (!FileSys::OpenForAppend3(h, path, errCode, nullptr))
            return false;
        h.closeHandle();
        return true;
    }
    return FileSys::appendFileX(path, reinterpret_cast<const char*>(data->getData2()), data->getSize(),
                                nullptr);
}

}  // namespace

VnByteData::VnByteData() : m_data(DataBuffer::createNewObject()), m_utf8(true), m_result(nullptr) {}

// The copy gets buffers of its own and never shares a pointer with other, since each destructor
// deletes what its object holds. The result buffer is not copied, so it starts as null.
VnByteData::VnByteData(const VnByteData& other)
    : VnObject(), m_data(DataBuffer::createNewObject()), m_utf8(true), m_result(nullptr)
{
    if (m_data && other.m_data && !m_data->append(*other.m_data)) {
        // A copy that cannot hold the bytes has no buffer rather than a
        // silently truncated one.
        delete m_data;
        m_data = nullptr;
    }
}

VnByteData& VnByteData::operator=(const VnByteData& other)
{
    if (this == &other || !m_data)
        return *this;
    if (!other.m_data) {
        m_data->clear();
        return *this;
    }
    // The bytes are gathered in a local buffer and taken over only on success, so running out of
    // memory leaves the old content in place.
    DataBuffer copy;
    if (copy.append(*other.m_data))
        m_data->takeData(copy);
    return *this;
}

VnByteData::~VnByteData()
{
    delete m_data;
    delete m_result;
}

VnByteData* VnByteData::createNew()
{
    // The nothrow form makes a failed allocation of the object return null where plain new would
    // throw.
    return new (std::nothrow) VnByteData();
}

void VnByteData::setImpl(DataBuffer* p)
{
    // Passing the current buffer must do nothing: deleting it and then storing the same pointer
    // would leave m_data dangling.
    if (!p || p == m_data)
        return;
    delete m_data;
    m_data = p;
}

DataBuffer* VnByteData::buffer()
{
    // An object whose buffer could not be created earlier gets another try at each call. That can
    // fail too, so callers still test the result for null.
    if (!m_data)
        m_data = DataBuffer::createNewObject();
    return m_data;
}

// Copies n bytes and termSize zeros into m_result. Narrow text passes 1 and wide text
// sizeof(wchar_t); termSize must not exceed the 4 bytes of zeros. For "ab" with termSize 1 the
// buffer holds 61 62 00. The source must not lie inside m_result, which is cleared before the
// copy.
const void* VnByteData::setResult(const void* bytes, unsigned long n, unsigned termSize)
{
    if (!m_result) {
        m_result = DataBuffer::createNewObject();
        if (!m_result)
            return nullptr;
    }
    // From here on the pointer handed out by the previous text result is no longer valid.
    m_result->clear();
    static const unsigned char zeros[4] = {0, 0, 0, 0};
    // A length of 0 skips the first append, so bytes may then be null; getRange relies on this for
    // its empty string.
    if (!fits32(n) || (n && !m_result->append(bytes, static_cast<unsigned>(n))) ||
        !m_result->append(zeros, termSize))
        return nullptr;
    return m_result->getData2();
}

// ---- buffer access ----

const unsigned char* VnByteData::getData()
{
    return m_data ? m_data->getDataSafe4() : nullptr;
}

const unsigned char* VnByteData::getBytes()
{
    return getData();
}

unsigned long VnByteData::getSize() const
{
    return m_data ? m_data->getSize() : 0;
}

void VnByteData::clear()
{
    if (m_data)
        m_data->clearWithDeallocate();
}

unsigned char* VnByteData::removeData()
{
    return m_data ? m_data->removeData() : nullptr;
}

// ---- appending ----

bool VnByteData::append2(const void* bytes, unsigned long n)
{
    // Adding nothing succeeds even with a null pointer, as long as there is a buffer.
    if (n == 0)
        return buffer() != nullptr;
    if (!bytes || !fits32(n))
        return false;
    DataBuffer* db = buffer();
    return db && db->append(bytes, static_cast<unsigned>(n));
}

bool VnByteData::append(const VnByteData& other)
{
    DataBuffer* db = buffer();
    if (!db)
        return false;
    if (!other.m_data)
        return true;
    if (&other == this) {
        // Growing the buffer may move the storage being read, so appending an object to itself
        // goes through a copy. A constructor cannot report failure, so comparing the sizes shows
        // whether the copy is complete.
        DataBuffer copy(*m_data);
        return copy.getSize() == m_data->getSize() && db->append(copy);
    }
    return db->append(*other.m_data);
}

bool VnByteData::appendChar(unsigned char b)
{
    DataBuffer* db = buffer();
    return db && db->appendChar(b);
}

bool VnByteData::appendCharN(unsigned char b, int n)
{
    DataBuffer* db = buffer();
    if (!db)
        return false;
    // A negative count adds nothing. Without this test the cast would turn -1 into 4294967295.
    if (n <= 0)
        return true;
    return db->appendCharN(b, static_cast<unsigned>(n));
}

void VnByteData::appendStr(const char* text)
{
    if (!text)
        return;
    DataBuffer* db = buffer();
    if (db)
        db->append(text, static_cast<unsigned>(std::strlen(text)));
}

void VnByteData::appendStrW(const wchar_t* text, const wchar_t* charset)
{
    DataBuffer* db = buffer();
    if (!db || !text)
        return;
    XString x;
    x.appendWideStr(text);
    StringBuffer cs;
    wideToAnsi(charset, cs);
    cs.trim2();
    // A blank charset name counts as UTF-8. Both common cases use a form that x supplies directly,
    // and other names go through a conversion, which appends nothing when it fails.
    if (cs.getSize() == 0 || cs.equalsIgnoreCase("utf-8")) {
        db->append(x.getUtf8(), x.getSizeUtf8());
    } else if (cs.equalsIgnoreCase("ansi")) {
        db->append(x.getAnsi(), x.getSizeAnsi());
    } else {
        DataBuffer converted;
        if (x.getConverted2(cs.getString(), converted))
            db->append(converted);
    }
}

bool VnByteData::appendInt(int v, bool littleEndian)
{
    DataBuffer* db = buffer();
    if (!db)
        return false;
    // The cast keeps the bit pattern of negative numbers: -2 is stored as FE FF FF FF in
    // little-endian order and as FF FF FF FE in big-endian order.
    uint32_t u = static_cast<uint32_t>(v);
    return littleEndian ? db->appendUint32_le(u) : db->appendUint32_be(u);
}

bool VnByteData::appendShort(short v, bool littleEndian)
{
    DataBuffer* db = buffer();
    if (!db)
        return false;
    uint16_t u = static_cast<uint16_t>(v);
    return littleEndian ? db->appendUint16_le(u) : db->appendUint16_be(u);
}

bool VnByteData::appendRange(const VnByteData& other, unsigned long index, unsigned long count)
{
    // Testing index first keeps the subtraction below from wrapping and makes the cast of index
    // exact. An index equal to the size fails too, even for a count of 0.
    if (!other.m_data || index >= other.m_data->getSize())
        return false;
    DataBuffer* db = buffer();
    if (!db)
        return false;
    unsigned rest = other.m_data->getSize() - static_cast<unsigned>(index);
    // Clamping to the bytes that remain avoids computing index + count, which could overflow. With
    // 10 bytes, index 7 and count 100, n is 3.
    unsigned n = count < rest ? static_cast<unsigned>(count) : rest;
    if (&other == this) {
        // The source range lies in the buffer that is about to grow, so it is copied out first.
        DataBuffer part;
        return part.append(m_data->getData2() + index, n) && db->append(part);
    }
    return db->append(other.m_data->getData2() + index, n);
}

bool VnByteData::appendEncoded(const char* text, const char* encoding)
{
    DataBuffer* db = buffer();
    return db && db->appendEncoded(text, encoding);
}

bool VnByteData::appendEncodedW(const wchar_t* text, const wchar_t* encoding)
{
    DataBuffer* db = buffer();
    if (!db)
        return false;
    StringBuffer t, e;
    wideToAnsi(text, t);
    wideToAnsi(encoding, e);
    return db->appendEncoded(t.getString(), e.getString());
}

bool VnByteData::appendRandom(int numBytes)
{
    DataBuffer* db = buffer();
    if (!db || numBytes < 0)
        return false;
    if (numBytes == 0)
        return true;
    // The random bytes are made in a separate secure buffer and appended only when generation
    // succeeds, so a failure adds nothing to the data.
    DataBuffer rnd;
    rnd.setSecure();
    return VornRand::randomBytes(static_cast<unsigned>(numBytes), rnd) && db->append(rnd);
}

// ---- files ----

bool VnByteData::appendFile(const char* path)
{
    XString p;
    pathArg(path, m_utf8, p);
    // m_data is passed even when it is null; appendToFile then just makes sure that the file
    // exists.
    return appendToFile(p, m_data);
}

bool VnByteData::appendFileW(const wchar_t* path)
{
    XString p;
    p.appendWideStr(path);
    return appendToFile(p, m_data);
}

bool VnByteData::loadFile(const char* path)
{
    DataBuffer* db = buffer();
    if (!db)
        return false;
    XString p;
    pathArg(path, m_utf8, p);
    // An empty path is refused before the buffer is touched.
    if (p.isEmpty())
        return false;
    return db->loadFileUtf8(p.getUtf8(), nullptr);
}

bool VnByteData::loadFileW(const wchar_t* path)
{
    DataBuffer* db = buffer();
    if (!db)
        return false;
    XString p;
    p.appendWideStr(path);
    if (p.isEmpty())
        return false;
    return db->loadFileUtf8(p.getUtf8(), nullptr);
}

bool VnByteData::saveFile(const char* path)
{
    if (!m_data)
        return false;
    XString p;
    pathArg(path, m_utf8, p);
    return FileSys::writeFileX(p, reinterpret_cast<const char*>(m_data->getData2()), m_data->getSize(),
                               nullptr);
}

bool VnByteData::saveFileW(const wchar_t* path)
{
    if (!m_data)
        return false;
    XString p;
    p.appendWideStr(path);
    return FileSys::writeFileX(p, reinterpret_cast<const char*>(m_data->getData2()), m_data->getSize(),
                               nullptr);
}

// ---- storage and editing ----

bool VnByteData::preAllocate(unsigned long n)
{
    return ensureBuffer(n);
}

bool VnByteData::ensureBuffer(unsigned long n)
{
    DataBuffer* db = buffer();
    return db && fits32(n) && db->ensureBuffer(static_cast<unsigned>(n));
}

void VnByteData::borrowData(const void* bytes, unsigned long n)
{
    DataBuffer* db = buffer();
    // A size beyond 32 bits is ignored, and the object keeps the bytes it has.
    if (db && fits32(n))
        db->borrowData(bytes, static_cast<unsigned>(n));
}

void VnByteData::shorten(unsigned long n)
{
    if (!m_data)
        return;
    unsigned size = m_data->getSize();
    // Asking for more than there is removes everything: shorten(100) on 10 bytes removes 10.
    m_data->shorten(n < size ? static_cast<unsigned>(n) : size);
}

void VnByteData::removeChunk(unsigned long index, unsigned long count)
{
    if (!m_data || index >= m_data->getSize() || count == 0)
        return;
    // The early return guarantees index < size, so rest is at least 1 and n never reaches past the
    // end.
    unsigned rest = m_data->getSize() - static_cast<unsigned>(index);
    unsigned n = count < rest ? static_cast<unsigned>(count) : rest;
    m_data->removeChunk(static_cast<int>(index), static_cast<int>(n));
}

void VnByteData::replaceChar(unsigned char a, unsigned char b)
{
    if (m_data)
        m_data->replaceChar(a, b);
}

void VnByteData::byteSwap4321()
{
    if (m_data)
        m_data->byteSwap4321();
}

void VnByteData::pad(int blockSize, int scheme)
{
    // The buffer is created when missing because empty data can need padding too: PKCS#7 adds a
    // full block to it, 16 bytes of value 16 for a block size of 16.
    DataBuffer* db = buffer();
    if (db)
        db->padForEncryption(scheme, blockSize);
}

void VnByteData::unpad(int blockSize, int scheme)
{
    // Other schemes are left alone. With zero or space padding, for instance, the pad cannot be
    // told from data that ends in the same bytes.
    if (m_data && (scheme == 0 || scheme == 1))
        m_data->unpadAfterDecryption(scheme, blockSize);
}

// ---- comparing and searching ----

bool VnByteData::is7bit() const
{
    return m_data ? m_data->is7bit(0) : true;
}

bool VnByteData::equals2(const void* bytes, unsigned long n) const
{
    if (!m_data)
        return n == 0;
    if (n != m_data->getSize())
        return false;
    // Equal empty ranges are settled here, so a null pointer with a length of 0 still matches and
    // memcmp never receives it.
    if (n == 0)
        return true;
    return bytes && std::memcmp(m_data->getData2(), bytes, n) == 0;
}

bool VnByteData::equals(const VnByteData& other) const
{
    if (!m_data)
        return false;
    if (!other.m_data)
        return m_data->getSize() == 0;
    return equals2(other.m_data->getData2(), other.m_data->getSize());
}

bool VnByteData::beginsWith2(const void* bytes, unsigned long n) const
{
    // The length test comes first, so memcmp cannot read past the end of the data.
    if (!m_data || n > m_data->getSize())
        return false;
    if (n == 0)
        return true;
    return bytes && std::memcmp(m_data->getData2(), bytes, n) == 0;
}

bool VnByteData::beginsWith(const VnByteData& other) const
{
    if (!m_data)
        return false;
    if (!other.m_data)
        return true;
    return beginsWith2(other.m_data->getData2(), other.m_data->getSize());
}

int VnByteData::findBytes2(const void* bytes, unsigned long n) const
{
    // An empty pattern is reported as not found, whereas beginsWith2 accepts an empty prefix.
    if (!m_data || !bytes || n == 0 || n > m_data->getSize())
        return -1;
    bool found = false;
    unsigned idx = m_data->findBytesIdx(bytes, static_cast<unsigned>(n), found);
    // The result is an int, so a match beyond index 2147483647 is reported as -1 and not as some
    // other negative number.
    if (!found || idx > 0x7FFFFFFFu)
        return -1;
    return static_cast<int>(idx);
}

int VnByteData::findBytes(const VnByteData& other) const
{
    if (!other.m_data)
        return -1;
    return findBytes2(other.m_data->getData2(), other.m_data->getSize());
}

// ---- reading values ----

unsigned char VnByteData::getByte(unsigned long i) const
{
    if (!m_data || i >= m_data->getSize())
        return 0;
    return m_data->getData2()[i];
}

char VnByteData::getChar(unsigned long i) const
{
    return static_cast<char>(getByte(i));
}

unsigned short VnByteData::getUShort(unsigned long i) const
{
    // Sizes below 2 are ruled out first because the unsigned size - 2 would wrap around. With 5
    // bytes the last valid index is 3.
    if (!m_data || m_data->getSize() < 2 || i > m_data->getSize() - 2)
        return 0;
    const unsigned char* p = m_data->getData2() + i;
    // Putting the value together from single bytes works at any alignment and on any host byte
    // order: 34 12 reads as 0x1234.
    return static_cast<unsigned short>(p[0] | (p[1] << 8));
}

short VnByteData::getShort(unsigned long i) const
{
    return static_cast<short>(getUShort(i));
}

unsigned int VnByteData::getUInt(unsigned long i) const
{
    if (!m_data || m_data->getSize() < 4 || i > m_data->getSize() - 4)
        return 0;
    const unsigned char* p = m_data->getData2() + i;
    // Each byte is widened to unsigned before its shift, since moving a top byte of 0x80 or more
    // by 24 would overflow a signed int. The bytes 78 56 34 12 give 0x12345678.
    return static_cast<unsigned int>(p[0]) | (static_cast<unsigned int>(p[1]) << 8) |
           (static_cast<unsigned int>(p[2]) << 16) | (static_cast<unsigned int>(p[3]) << 24);
}

int VnByteData::getInt(unsigned long i) const
{
    return static_cast<int>(getUInt(i));
}

const unsigned char* VnByteData::getDataAt(unsigned long i)
{
    if (!m_data || i >= m_data->getSize())
        return nullptr;
    // This points into the live data, not into a copy as getRange does, so a change to the bytes
    // can invalidate it.
    return m_data->getData2() + i;
}

// ---- text results ----

const char* VnByteData::getRange(unsigned long index, unsigned long count)
{
    if (!m_data)
        return nullptr;
    unsigned size = m_data->getSize();
    // A start at or past the end gives an empty string, which callers can tell from the null
    // returned when there is no buffer.
    if (index >= size)
        return static_cast<const char*>(setResult(nullptr, 0, 1));
    unsigned long rest = size - index;
    return static_cast<const char*>(setResult(m_data->getData2() + index, count < rest ? count : rest, 1));
}

const char* VnByteData::getRangeStr(unsigned long index, unsigned long count)
{
    return getRange(index, count);
}

const char* VnByteData::getEncoded(const char* encoding)
{
    if (!m_data)
        return nullptr;
    StringBuffer sb;
    // Clearing drops partial output, so a failed encoding returns an empty string.
    if (!m_data->encodeDB(encoding, sb))
        sb.clear();
    return static_cast<const char*>(setResult(sb.getString(), sb.getSize(), 1));
}

const wchar_t* VnByteData::getEncodedW(const wchar_t* encoding)
{
    if (!m_data)
        return nullptr;
    StringBuffer e;
    wideToAnsi(encoding, e);
    StringBuffer sb;
    if (!m_data->encodeDB(e.getString(), sb))
        sb.clear();
    XString x;
    x.appendUtf8(sb.getString());
    const wchar_t* w = x.getWideStr();
    // The wide text belongs to x and must be copied before x is destroyed. wcslen counts
    // characters while setResult takes bytes, hence the multiplication below: two characters of 4
    // bytes each make 8 bytes, plus one wide terminator.
    size_t n = std::wcslen(w);
    return static_cast<const wchar_t*>(setResult(w, n * sizeof(wchar_t), sizeof(wchar_t)));
}

const char* VnByteData::getEncodedRange(const char* encoding, unsigned long index, unsigned long count)
{
    if (!m_data)
        return nullptr;
    StringBuffer sb;
    // The range test comes before the cast of index. A count that does not fit 32 bits becomes the
    // largest one that does, where a cast would cut it to a small number.
    if (index >= m_data->getSize() ||
        !m_data->getEncodedRange(encoding, static_cast<unsigned>(index),
                                 fits32(count) ? static_cast<unsigned>(count) : 0xFFFFFFFFu, sb))
        sb.clear();
    return static_cast<const char*>(setResult(sb.getString(), sb.getSize(), 1));
}

void VnByteData::encode(const char* encoding, VnString& str)
{
    if (!m_data)
        return;
    StringBuffer sb;
    // str is touched only after the encoding has succeeded.
    if (m_data->encodeDB(encoding, sb))
        str.appendUtf8(sb.getString());
}

void VnByteData::encodeW(const wchar_t* encoding, VnString& str)
{
    StringBuffer e;
    wideToAnsi(encoding, e);
    encode(e.getString(), str);
}

const char* VnByteData::getXmlCharset()
{
    if (!m_data)
        return nullptr;
    StringBuffer sb;
    // A missing declaration and one with an empty encoding both end up as "ansi".
    if (!m_data->getXmlCharset(sb) || sb.getSize() == 0) {
        sb.clear();
        sb.append("ansi");
    }
    sb.toLowerCase();
    return static_cast<const char*>(setResult(sb.getString(), sb.getSize(), 1));
}

const char* VnByteData::computeHash(const char* algorithm, const char* encoding)
{
    // doHash is given its length as an int, so data above INT_MAX bytes gets null and not the
    // digest of a wrong length.
    if (!m_data || m_data->getSize() > INT_MAX)
        return nullptr;
    DataBuffer digest;
    _vnHash::doHash(m_data->getData2(), static_cast<int>(m_data->getSize()), _vnHash::hashId(algorithm),
                    digest);
    StringBuffer sb;
    if (!digest.encodeDB(encoding, sb))
        sb.clear();
    return static_cast<const char*>(setResult(sb.getString(), sb.getSize(), 1));
}

const char* VnByteData::to_s()
{
    if (!m_data)
        return nullptr;
    // Zero bytes inside the data are copied too, so strlen on the result may stop early; getSize
    // has the full count.
    return static_cast<const char*>(setResult(m_data->getData2(), m_data->getSize(), 1));
}

const wchar_t* VnByteData::to_ws(const char* charset)
{
    if (!m_data)
        return nullptr;
    XString x;
    // With no bytes the conversion is skipped, x stays empty and the result is an empty wide
    // string.
    if (m_data->getSize())
        x.appendFromEncodingDb(*m_data, charset);
    const wchar_t* w = x.getWideStr();
    // Counting stops at the first NUL character, so any decoded text after one is left out of the
    // result.
    size_t n = std::wcslen(w);
    return static_cast<const wchar_t*>(setResult(w, n * sizeof(wchar_t), sizeof(wchar_t)));
}
