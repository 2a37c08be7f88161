// Growable byte buffer: one contiguous block with unsigned 32-bit size and
// capacity, owned or borrowed from the caller, optionally wiped on release.
// Used by one thread at a time; owners lock around it.
#pragma once

#include <cstdint>
#include <memory>

#include "core/VornObject.h"
#include "core/vnBufferSet.h"

class StringBuffer;
class LogBase;
class XString;

class DataBuffer : public VornObject {
public:
    static constexpr unsigned char kDbMagic = 0xDB;

    DataBuffer();
    // Copies the held bytes into a block of the source's capacity (the copy
    // is empty when that allocation fails); keeps the secure flag.
    DataBuffer(const DataBuffer& other);
    DataBuffer& operator=(const DataBuffer&) = delete;
    ~DataBuffer() override;

    // Null when memory is exhausted.
    static DataBuffer* createNewObject();

    bool checkValidityDb() const;
    void dumpObject(const char* name) const;

    // Once set, the bytes are zero-filled before any owned block is released
    // (destruction, regrowth, deallocation). One-way: false is ignored.
    void setSecure(bool secure = true) { if (secure) m_secure = true; }
    bool isSecure() const { return m_secure; }
    bool isBorrowed() const { return m_borrowed; }

    // ---- queries ----
    unsigned getSize() const { return m_size; }
    unsigned getBufSize() const { return m_capacity; }
    unsigned char* getData2() { return m_data; }
    const unsigned char* getData2() const { return m_data; }
    // Never null on a good tag: allocates 4 zero bytes when there is no block.
    unsigned char* getDataSafe4();
    unsigned char* getDataAt2(unsigned index);
    const unsigned char* getDataAt2(unsigned index) const;
    unsigned char byteAt(unsigned index) const;
    unsigned char firstByte() const;
    unsigned char lastByte() const;
    bool equals(const DataBuffer& other) const;
    bool equals2(const void* bytes, unsigned n) const;
    // n = 0 (or more than the size) tests every byte.
    bool is7bit(unsigned n) const;
    bool containsChar(unsigned char b) const;
    bool containsBareCRLF() const;
    bool altBytesNull() const;

    // ---- ownership and replacement ----
    void clear();
    void secureClear();
    void clearWithDeallocate();
    void dropData();
    // Detaches and returns the block; the caller frees it with delete[].
    unsigned char* removeData();
    bool takeData(DataBuffer& other);
    bool takeBinaryData(DataBuffer& other);
    bool takeDataPtr(DataBuffer* other);
    // bytes must come from vnNewUnsignedChar (freed with delete[]).
    bool takeData(unsigned char* bytes, unsigned n);
    bool setData(unsigned char* bytes, unsigned n);
    bool takeData2(unsigned char* bytes, unsigned size, unsigned capacity);
    bool takeString(StringBuffer& sb);
    // Points at the caller's memory without copying; it is never freed or
    // written: growing or editing in place first copies into an owned block.
    bool borrowData(const void* bytes, unsigned n);
    // A read-only view of other's bytes for an engine that takes a
    // DataBuffer&: edits through DataBuffer's members work on a copy of the
    // view's own (wiped when freed), never on other. The view must not outlive
    // other, nor be handed to code that keeps its block.
    bool borrowView(const DataBuffer& other)
    {
        setSecure(true);
        return borrowData(other.getData2(), other.getSize());
    }
    // Swap that keeps storage: the other gets back this buffer's owned block,
    // emptied.
    bool takeData_kb(DataBuffer& other);
    bool copy(const DataBuffer& other);
    bool copyData(const void* bytes, unsigned n);
    void minimizeMemoryUsage();
    bool ensureBuffer(unsigned n);
    void setDataSize_CAUTION(unsigned n);
    // Ends the bytes in exactly one counted NUL.
    bool prepForSbTake();

    // ---- appending and inserting (false when growing fails) ----
    bool append(const void* bytes, unsigned n);
    bool append(const DataBuffer& other);
    bool append(const StringBuffer& sb);
    bool appendStr(const char* text);
    bool appendChar(unsigned char b);
    bool appendCharN(unsigned char b, unsigned n);
    bool appendLowOverhead(const void* bytes, unsigned n);
    bool appendReverse(const void* bytes, unsigned n, bool reverse);
    bool appendRange(const DataBuffer& other, unsigned index, unsigned count);
    bool appendRange2(const DataBuffer& other, unsigned index, unsigned count);
    bool appendUint16_le(uint16_t v);
    bool appendUint16_be(uint16_t v);
    bool appendUint32_le(uint32_t v);
    bool appendUint32_be(uint32_t v);
    bool appendInt64_le(int64_t v);
    bool appendInt64_be(int64_t v);
    bool appendDouble_le(double v);
    bool appendUtf16_le(const unsigned char* bytes, unsigned n);
    // One UTF-16 unit as UTF-8. A high surrogate is held back until the next
    // call: followed by a low surrogate the pair becomes one 4-byte sequence;
    // otherwise (or when anything else is appended in between) it is dropped,
    // as is a lone low surrogate.
    bool appendUcs2AsUtf8(unsigned short ch);
    bool appendNullTerminatedUtf16_xe(const uint16_t* p);
    bool appendNullTerminatedUtf32_xe(const uint32_t* p);
    bool appendNullTerminatedUtf32_xe(const wchar_t* p)
    { return appendNullTerminatedUtf32_xe(reinterpret_cast<const uint32_t*>(p)); }
    bool prepend(const void* bytes, unsigned n);
    bool insertAt(unsigned index, const void* bytes, unsigned n);

    // ---- removing and editing in place ----
    void shorten(unsigned n);
    void removeHead(unsigned n);
    bool removeChunk(int index, int count);
    void replaceChar(unsigned char a, unsigned char b);
    void reverseBytes();
    void byteSwap21();
    void byteSwap4321();
    void dropNullBytes();
    bool exclusiveOr(const DataBuffer& a, const DataBuffer& b);
    // Returns the number of replacements.
    int replaceAllOccurances(const unsigned char* find, unsigned n,
                             const unsigned char* repl, unsigned m);
    int replaceUnicodeString(XString& find, XString& repl);

    // ---- host-order 16-bit unit edits ----
    void removeCharOccurancesW(unsigned short ch);
    bool chopAtFirstCharW(unsigned short ch);
    void replaceCharW(unsigned short a, unsigned short b);
    void toUppercaseW();
    void toLowercaseW();

    // ---- searching ----
    const unsigned char* findBytes(const void* pattern, unsigned n) const;
    unsigned findBytesIdx(const void* pattern, unsigned n, bool& found) const;
    static const unsigned char* findBytes2(const unsigned char* haystack, unsigned hlen,
                                           const unsigned char* pattern, unsigned n);
    bool beginsWith(const void* pattern, int n) const;
    bool containsSubstring(const char* text, unsigned maxBytes) const;
    bool containsSubstring2(const char* text, unsigned start, unsigned maxBytes,
                            unsigned& pos) const;

    // ---- cursor parsing: advance pos on success, leave it on failure ----
    bool parseUint16(unsigned& pos, bool littleEndian, uint16_t& out) const;
    bool parseUint32(unsigned& pos, bool littleEndian, uint32_t& out) const;
    bool parseInt64(unsigned& pos, bool littleEndian, int64_t& out) const;
    bool parseString(unsigned& pos, unsigned n, StringBuffer& sb) const;
    bool parseData(unsigned& pos, unsigned n, DataBuffer& db) const;
    bool getLittleEndian40(bool hostIsLittleEndian, unsigned offset, unsigned count,
                           unsigned char* out) const;

    // ---- block-cipher padding (schemes 0 PKCS#7, 1 FIPS 81, 2 random,
    //      3 zeros, 4 spaces) ----
    bool padForEncryption(int scheme, int blockSize);
    bool copyAndPadForEncryption(const DataBuffer& src, int scheme, int blockSize);
    bool unpadAfterDecryption(int scheme, int blockSize, LogBase& log);
    bool unpadAfterDecryption(int scheme, int blockSize);
    bool verifyTlsPadding() const;

    // ---- hex (upper case, no separators) ----
    bool toHexString(StringBuffer& sb) const;
    static bool toHexString2(const unsigned char* bytes, unsigned n, StringBuffer& sb);

    // ---- encodings by name ----
    static bool encodeDB2(const char* name, const unsigned char* bytes, unsigned n,
                          StringBuffer& out);
    bool encodeDB(const char* name, StringBuffer& out) const;
    bool getEncodedRange(const char* name, unsigned index, unsigned count,
                         StringBuffer& out) const;
    bool appendEncoded(const char* text, const char* name);

    // ---- charsets ----
    bool convertXmlToUtf8(LogBase& log);
    bool getXmlCharset(StringBuffer& out) const;
    static bool getXmlCharset2(const char* text, StringBuffer& out);
    bool isReallyUtf8(int codePage) const;
    bool toXString(const char* charsetName, XString& out) const;
    bool cvUnicodeToUtf8(StringBuffer& sb) const;
    bool cvUnicodeToUtf8_db(DataBuffer& db) const;
    void consumeUtf8CombiningMarks();

    // ---- files (a null log discards) ----
    bool loadFileUtf8(const char* path, LogBase* log);
    bool loadFileX(XString& path, LogBase* log);
    bool saveToFileUtf8(const char* path, LogBase* log) const;
    bool loadFirstChunk(const char* path, unsigned maxBytes, LogBase* log);
    bool loadHeaderUtf8(const char* path, unsigned maxHeader, LogBase* log);
    bool loadFileWithHeaderUtf8(const char* path, DataBuffer& header, unsigned maxHeader,
                                LogBase* log);

private:
    bool tagOk() const;
    // Growth primitives; all refuse a size that would not fit in 32 bits.
    bool reallocTo(unsigned newCapacity);
    bool expandBuffer(unsigned n);
    bool makeWritable();
    void releaseBlock();
    bool loadFileImpl(const char* path, LogBase& log);
    bool copyBlockOf(const DataBuffer& other);
    bool takeBorrowed(DataBuffer& other);
    bool roomForCopyOf(const void* bytes, unsigned n, const unsigned char*& src,
                       std::unique_ptr<unsigned char[]>& held);
    template <typename T>
    bool appendInteger(T v, bool bigEndian);
    template <typename Unit>
    bool appendUnitsWithTerminator(const Unit* p);
    void mapUnitsW(unsigned short (*map)(unsigned short));
    template <typename T>
    bool parseInteger(unsigned& pos, bool littleEndian, T& out) const;
    bool growKeepingSource(const void*& bytes, unsigned n, bool exact);

    unsigned m_size;
    unsigned m_capacity;
    unsigned char m_dbMagic;
    bool m_borrowed;
    unsigned char* m_data;
    bool m_secure;
    // High surrogate waiting for its low half, valid while the size is
    // still m_pendingAt.
    unsigned short m_pendingHigh;
    unsigned m_pendingAt;
};

// A const buffer as the DataBuffer& an engine takes when it only reads: a
// view of the same bytes (see borrowView), for the length of one call.
// Given the call's output as well, one buffer as both stays that one buffer,
// so the engine's own rule for input that is its output still holds.
class DataBufferView {
public:
    explicit DataBufferView(const DataBuffer& b) : m_ref(&m_view) { m_view.borrowView(b); }
    DataBufferView(const DataBuffer& b, DataBuffer& out) : m_ref(&b == &out ? &out : &m_view)
    {
        if (m_ref == &m_view)
            m_view.borrowView(b);
    }
    DataBufferView(const DataBufferView&) = delete;
    DataBufferView& operator=(const DataBufferView&) = delete;
    operator DataBuffer&() { return *m_ref; }

private:
    DataBuffer m_view;
    DataBuffer* m_ref;
};
