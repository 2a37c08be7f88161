#pragma once

#include "VnObject.h"

class DataBuffer;
class VnString;

/// The byte array of the C++ interface. Positions and sizes are byte counts;
/// a position past the end reads as 0 (or null). Members ending in W take
/// wchar_t text (32-bit, host order); the 8-bit path arguments are UTF-8, or
/// ANSI when Utf8 is false. Every member that returns text hands out a
/// pointer into one result buffer, valid until the next such call or the
/// object's destruction. No log, no lock.
class VORN_EXPORT VnByteData : public VnObject {
public:
    /// An empty byte array with Utf8 true.
    VnByteData();
    /// Copies the bytes; the copy starts with Utf8 true.
    VnByteData(const VnByteData& other);
    /// Replaces the bytes with a copy of other's.
    VnByteData& operator=(const VnByteData& other);
    /// Frees the bytes.
    ~VnByteData() override;

    /// A new empty byte array on the heap, which the caller deletes; null
    /// when memory is exhausted.
    static VnByteData* createNew();

    ///@{
    /// Whether 8-bit text arguments are UTF-8 (true, the default) or ANSI.
    bool get_Utf8() const { return m_utf8; }
    void put_Utf8(bool utf8) { m_utf8 = utf8; }
    ///@}

    ///@{
    /// The buffer itself, for the other public classes; may be null.
    DataBuffer* getImpl() { return m_data; }
    const DataBuffer* getImplC() const { return m_data; }
    ///@}
    /// Takes ownership of p (the old buffer is deleted); null is ignored.
    void setImpl(DataBuffer* p);

    ///@{
    /// The bytes; never null while there is a buffer, also when it is empty.
    /// Valid until the next change.
    const unsigned char* getData();
    const unsigned char* getBytes();
    ///@}
    /// The number of bytes.
    unsigned long getSize() const;
    /// Empties the buffer and frees its memory.
    void clear();
    /// Detaches the bytes; the caller frees them with delete[].
    unsigned char* removeData();

    // ---- appending ----
    ///@{
    /// Appends n bytes, other's bytes, one byte, or the byte b n times; false
    /// when memory is exhausted.
    bool append2(const void* bytes, unsigned long n);
    bool append(const VnByteData& other);
    bool appendChar(unsigned char b);
    bool appendCharN(unsigned char b, int n);
    ///@}
    /// The text's bytes without its NUL.
    void appendStr(const char* text);
    /// The text in charset: "utf-8", "ansi" or any charset name.
    void appendStrW(const wchar_t* text, const wchar_t* charset);
    ///@{
    /// Appends a 32-bit or 16-bit integer in the byte order chosen.
    bool appendInt(int v, bool littleEndian);
    bool appendShort(short v, bool littleEndian);
    ///@}
    /// Up to count bytes of other from index; false when index is past its end.
    bool appendRange(const VnByteData& other, unsigned long index, unsigned long count);
    ///@{
    /// Decodes text by encoding name ("base64", "hex", "qp", "url", ...) and
    /// appends the bytes; false for bad input or an unknown name.
    bool appendEncoded(const char* text, const char* encoding);
    bool appendEncodedW(const wchar_t* text, const wchar_t* encoding);
    ///@}
    /// Appends numBytes random bytes.
    bool appendRandom(int numBytes);

    // ---- files ----
    ///@{
    /// Appends these bytes to the end of the file, creating it when missing.
    bool appendFile(const char* path);
    bool appendFileW(const wchar_t* path);
    ///@}
    ///@{
    /// Replaces the bytes with the file's; false (bytes unchanged) when it
    /// cannot be read.
    bool loadFile(const char* path);
    bool loadFileW(const wchar_t* path);
    ///@}
    ///@{
    /// Writes the bytes to path, replacing the file.
    bool saveFile(const char* path);
    bool saveFileW(const wchar_t* path);
    ///@}

    // ---- storage and editing ----
    ///@{
    /// Makes room for n bytes in all (preAllocate) or n more (ensureBuffer);
    /// false when memory is exhausted.
    bool preAllocate(unsigned long n);
    bool ensureBuffer(unsigned long n);
    ///@}
    /// Refers to the caller's memory without copying; the memory must outlive
    /// this object or the next edit (which copies it first).
    void borrowData(const void* bytes, unsigned long n);
    /// Removes the last n bytes.
    void shorten(unsigned long n);
    /// Removes count bytes from index.
    void removeChunk(unsigned long index, unsigned long count);
    /// Replaces every byte a with b.
    void replaceChar(unsigned char a, unsigned char b);
    /// Reverses the byte order of each 4-byte group.
    void byteSwap4321();
    /// Block-cipher padding: 0 PKCS#7, 1 FIPS 81, 2 random, 3 zeros, 4 spaces.
    void pad(int blockSize, int scheme);
    /// Removes the pad of schemes 0 and 1.
    void unpad(int blockSize, int scheme);

    // ---- comparing and searching ----
    /// Whether every byte is below 0x80.
    bool is7bit() const;
    ///@{
    /// Whether the bytes equal the n bytes given, or other's.
    bool equals2(const void* bytes, unsigned long n) const;
    bool equals(const VnByteData& other) const;
    ///@}
    ///@{
    /// Whether the bytes begin with the n bytes given, or other's.
    bool beginsWith2(const void* bytes, unsigned long n) const;
    bool beginsWith(const VnByteData& other) const;
    ///@}
    ///@{
    /// Index of the first occurrence, or -1.
    int findBytes2(const void* bytes, unsigned long n) const;
    int findBytes(const VnByteData& other) const;
    ///@}

    // ---- reading values (integers least significant byte first) ----
    ///@{
    /// The byte, 16-bit or 32-bit value at index i; 0 when it lies outside.
    unsigned char getByte(unsigned long i) const;
    char getChar(unsigned long i) const;
    unsigned short getUShort(unsigned long i) const;
    short getShort(unsigned long i) const;
    unsigned int getUInt(unsigned long i) const;
    int getInt(unsigned long i) const;
    ///@}
    /// The address of byte i; null when it lies outside.
    const unsigned char* getDataAt(unsigned long i);

    // ---- text results (in the result buffer) ----
    ///@{
    /// A NUL-terminated copy of up to count bytes from index; "" past the end.
    /// Valid until the next text result of this object.
    const char* getRange(unsigned long index, unsigned long count);
    const char* getRangeStr(unsigned long index, unsigned long count);
    ///@}
    ///@{
    /// The bytes (or count bytes from index) encoded by name ("base64", "hex",
    /// "qp", "url", ...); "" for an unknown encoding name.
    const char* getEncoded(const char* encoding);
    const wchar_t* getEncodedW(const wchar_t* encoding);
    const char* getEncodedRange(const char* encoding, unsigned long index, unsigned long count);
    ///@}
    ///@{
    /// Appends the encoded bytes to str; an unknown name leaves it unchanged.
    void encode(const char* encoding, VnString& str);
    void encodeW(const wchar_t* encoding, VnString& str);
    ///@}
    /// The lower-cased encoding of the XML declaration, or "ansi".
    const char* getXmlCharset();
    /// The digest of all bytes, encoded ("sha256", "hex").
    const char* computeHash(const char* algorithm, const char* encoding);
    /// The bytes themselves, NUL-terminated.
    const char* to_s();
    /// The bytes read as text in charset, as a wide string; bytes that are
    /// not text in charset are left out, as every conversion of the library
    /// reads them (an ASCII byte after a stray lead byte is kept).
    const wchar_t* to_ws(const char* charset);

private:
    /// The buffer, created when missing; null when memory is exhausted.
    DataBuffer* buffer();
    /// The result buffer holding bytes plus a terminator of termSize zeros.
    const void* setResult(const void* bytes, unsigned long n, unsigned termSize);
    DataBuffer* m_data;
    bool m_utf8;
    DataBuffer* m_result;
};
