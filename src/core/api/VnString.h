// The general string class of the C++ interface. 8-bit arguments and the
// 8-bit getters are UTF-8, or text in the process ANSI code page when Utf8
// is false; members ending in U or W take wchar_t text (32-bit, host order).
// Positions and counts of substring, removeChunk and shorten are UTF-16
// units; charAtU and indexOf count characters. No lock: one object is used
// by one thread at a time.
#pragma once

#include "VnObject.h"

class XString;
class DataBuffer;
class VnStringArray;
struct _SYSTEMTIME;

class VORN_EXPORT VnString : public VnObject {
public:
    VnString();
    // Copies the text and the Utf8 flag.
    VnString(const VnString& other);
    ~VnString() override;

    // Null when memory is exhausted.
    static VnString* createNew();
    // A new string owned by the caller, with Utf8 true; null when memory is
    // exhausted.
    VnString* clone() const;

    bool get_Utf8() const { return m_utf8; }
    void put_Utf8(bool b) { m_utf8 = b; }

    // ---- assignment and conversion ----
    VnString& operator=(const char* text);
    // Copies the text only; this object's Utf8 flag stays.
    VnString& operator=(const VnString& other);
    VnString& operator=(int v);
    VnString& operator=(bool b);
    // The character is one of the ANSI code page.
    VnString& operator=(char c);

    // UTF-8 when Utf8 is true, else ANSI.
    operator const char*() const { return getString(); }
    const char* getString() const;
    operator const wchar_t*() const { return getUnicode(); }
    const wchar_t* getUnicode() const;
    const char* getUtf8() const;
    const char* getAnsi() const;
    // Host-order UTF-16 units with their terminator.
    const unsigned short* getUtf16() const;
    // The text in charset, without a byte-order mark; may hold NULs (UTF-16
    // and UTF-32 output end in four zero bytes). Valid until the next getEnc
    // call or the object's destruction.
    const char* getEnc(const char* charset);
    const char* getEncW(const wchar_t* charset);
    // True for the address of the text of a currently valid 8-bit form.
    bool isInternalPtr(const char* p) const;

    // ---- setting and appending ----
    void setString(const char* text);
    void setStringUtf8(const char* text);
    void setStringAnsi(const char* text);
    void setStringU(const wchar_t* text);
    void setStr(VnString& other);
    void clear();
    void append(const char* text);
    void appendUtf8(const char* text);
    void appendAnsi(const char* text);
    void appendN(const char* text, unsigned long n);
    void appendU(const wchar_t* text);
    void appendNU(const wchar_t* text, int n);
    void appendStr(const VnString& other);
    void appendChar(char c);
    void appendCharU(wchar_t c);
    void appendInt(int v);
    void appendHexData(const unsigned char* bytes, unsigned long n);
    void appendHexData(const char* bytes, unsigned long n);
    // text is NUL-terminated in charset (a zero unit for UTF-16 and UTF-32).
    void appendEnc(const char* text, const char* charset);
    // numBytes random bytes in the named encoding ("base64", "hex", ...).
    void appendRandom(int numBytes, const char* encoding);
    // RFC 822 dates with a numeric zone: now (local time), t taken as local
    // time, t taken as GMT.
    void appendCurrentDateRfc822();
    void appendDateRfc822(_SYSTEMTIME& t);
    void appendDateRfc822Gmt(_SYSTEMTIME& t);
    void prepend(const char* text);
    void prependW(const wchar_t* text);

    // ---- comparing and searching ----
    bool equals(const char* text) const;
    bool equalsW(const wchar_t* text) const;
    bool equalsStr(VnString& other) const;
    bool equalsIgnoreCase(const char* text) const;
    bool equalsIgnoreCaseW(const wchar_t* text) const;
    bool equalsIgnoreCaseStr(VnString& other) const;
    int compareStr(const VnString& other) const;
    bool beginsWith(const char* text) const;
    bool beginsWithW(const wchar_t* text) const;
    bool beginsWithStr(VnString& other) const;
    // A null text is true.
    bool endsWith(const char* text) const;
    bool endsWithW(const wchar_t* text) const;
    bool endsWithStr(VnString& other) const;
    // '*' is the only wildcard.
    bool matches(const char* pattern) const;
    bool matchesNoCase(const char* pattern) const;
    bool matchesW(const wchar_t* pattern) const;
    bool matchesStr(VnString& pattern) const;
    bool matchesNoCaseW(const wchar_t* pattern) const;
    bool containsSubstring(const char* text) const;
    bool containsSubstringW(const wchar_t* text) const;
    bool containsSubstringNoCase(const char* text) const;
    bool containsSubstringNoCaseW(const wchar_t* text) const;
    // Position in characters, or -1.
    int indexOf(const char* text) const;
    int indexOfW(const wchar_t* text) const;
    int indexOfStr(VnString& other) const;

    int getNumChars() const;
    int getSizeUtf8() const;
    int getSizeAnsi() const;
    int getSizeUnicode() const;
    bool isEmpty() const;
    // Byte i of the ANSI form; 0 outside it.
    char charAt(int i) const;
    // Character i; 0 outside the text.
    wchar_t charAtU(int i) const;
    char lastChar() const;
    int countCharOccurances(char c) const;
    int intValue() const;
    double doubleValue() const;
    // New strings owned by the caller; null when memory is exhausted.
    VnString* substring(int start, int count) const;
    VnString* getChar(int i) const;
    // Null when a marker is missing.
    VnString* getDelimited(const char* after, const char* begin, const char* end) const;
    VnString* getDelimitedW(const wchar_t* after, const wchar_t* begin, const wchar_t* end) const;

    // ---- editing ----
    void trim();
    void trim2();
    void trimInsideSpaces();
    void toCRLF();
    void toLF();
    void toLowerCase();
    void toUpperCase();
    void encodeXMLSpecial();
    void decodeXMLSpecial();
    void entityDecode();
    void entityEncode();
    void minimizeMemory();
    void shorten(int n);
    void removeChunk(int start, int count);
    void removeCharOccurances(char c);
    void replaceChar(char from, char to);
    void chopAtFirstChar(char c);
    void removeCharOccurancesU(wchar_t c);
    void replaceCharU(wchar_t from, wchar_t to);
    void eliminateChar(char c, int unused);
    // Keeps the text before the first occurrence of s.
    void chopAtStr(VnString& s);
    // The markers are UTF-8 whatever the Utf8 flag.
    void removeDelimited(const char* begin, const char* end, bool caseSensitive);
    int replaceAllOccurances(const char* find, const char* replacement);
    int replaceAllOccurancesW(const wchar_t* find, const wchar_t* replacement);
    bool replaceFirstOccurance(const char* find, const char* replacement);
    bool replaceFirstOccuranceW(const wchar_t* find, const wchar_t* replacement);
    int replaceAllOccurancesBetween(const char* beginMark, const char* endMark, const char* find,
                                    const char* replacement);
    int replaceAllOccurancesBetweenW(const wchar_t* beginMark, const wchar_t* endMark,
                                     const wchar_t* find, const wchar_t* replacement);
    int replaceAll(VnString& find, VnString& replacement);
    bool replaceFirst(VnString& find, VnString& replacement);
    int removeAll(VnString& s);
    bool removeFirst(VnString& s);

    // ---- encodings (charset: the bytes that are encoded or decoded) ----
    bool urlEncode(const char* charset);
    bool urlDecode(const char* charset);
    bool base64Encode(const char* charset);
    bool base64Decode(const char* charset);
    bool qpEncode(const char* charset);
    bool qpDecode(const char* charset);
    bool hexEncode(const char* charset);
    bool hexDecode(const char* charset);
    bool urlEncodeW(const wchar_t* charset);
    bool urlDecodeW(const wchar_t* charset);
    bool base64EncodeW(const wchar_t* charset);
    bool base64DecodeW(const wchar_t* charset);
    bool qpEncodeW(const wchar_t* charset);
    bool qpDecodeW(const wchar_t* charset);
    bool hexEncodeW(const wchar_t* charset);
    bool hexDecodeW(const wchar_t* charset);
    bool punyEncode();
    bool punyDecode();
    // A reversible scrambling into printable text, and its inverse.
    void obfuscate();
    void unobfuscate();

    // ---- splitting ----
    // Each returns a new array owned by the caller (Unique off), or null
    // when this object has no text store or memory runs out. Delimiters are
    // whole characters, so no multi-byte character is ever cut; a non-ASCII
    // c is a character of the ANSI code page. exceptDoubleQuoted: '"'
    // toggles a quoted run in which delimiters do not split; exceptEscaped:
    // '\' makes the next character ordinary. Quotes and backslashes stay in
    // the pieces. Empty pieces are dropped unless keepEmpty. A null
    // delimiter set is the empty set.
    VnStringArray* split(char c, bool exceptDoubleQuoted, bool exceptEscaped, bool keepEmpty) const;
    VnStringArray* split2(const char* delimiters, bool exceptDoubleQuoted, bool exceptEscaped,
                          bool keepEmpty) const;
    VnStringArray* split2W(const wchar_t* delimiters, bool exceptDoubleQuoted, bool exceptEscaped,
                           bool keepEmpty) const;
    // At runs of space, TAB, CR and LF, outside double quotes.
    VnStringArray* splitAtWS() const;
    // White space separates tokens and is dropped; each delimiter character
    // outside quotes becomes a token of its own; '"' and '\' as in split
    // (both always on). Empty tokens are dropped.
    VnStringArray* tokenize(const char* delimiters) const;
    VnStringArray* tokenizeW(const wchar_t* delimiters) const;

    // ---- files ----
    // A failed read leaves the text as it was; unknown charsets mean ANSI.
    bool loadFile(const char* path, const char* charset);
    bool loadFileW(const wchar_t* path, const wchar_t* charset);
    // Replaces the file; "utf-8" and UTF-16 files begin with a byte-order
    // mark, "ansi" (and a null charset) writes the ANSI bytes.
    bool saveToFile(const char* path, const char* charset);
    bool saveToFileW(const wchar_t* path, const wchar_t* charset);

    // ---- script statistics: UTF-16 units per range ----
    int get_NumAscii() const;
    int get_NumLatin() const;
    int get_NumCentralEuro() const;
    int get_NumGreek() const;
    int get_NumCyrillic() const;
    int get_NumHebrew() const;
    int get_NumArabic() const;
    int get_NumThai() const;
    int get_NumKorean() const;
    int get_NumChinese() const;
    int get_NumJapanese() const;

private:
    int scriptCount(int counter) const;
    bool loadFileUtf8Path(const char* path, const char* charset);

    XString* m_x;
    bool m_utf8;
    // The bytes getEnc returned last; created on first use.
    DataBuffer* m_enc;
};
