#pragma once

#include "VnObject.h"

class XString;
class DataBuffer;
class VnStringArray;
struct _SYSTEMTIME;

/// The general string class of the C++ interface. 8-bit arguments and the
/// 8-bit getters are UTF-8, or text in the process ANSI code page when Utf8
/// is false; members ending in U or W take wchar_t text (32-bit, host order).
/// Positions and counts of substring, removeChunk and shorten are UTF-16
/// units; charAtU and indexOf count characters. No lock: one object is used
/// by one thread at a time.
class VORN_EXPORT VnString : public VnObject {
public:
    /// An empty string with Utf8 true.
    VnString();
    /// Copies the text and the Utf8 flag.
    VnString(const VnString& other);
    /// Frees the text.
    ~VnString() override;

    /// A new empty string on the heap, which the caller deletes; null when
    /// memory is exhausted.
    static VnString* createNew();
    /// A new string owned by the caller, with Utf8 true; null when memory is
    /// exhausted.
    VnString* clone() const;

    ///@{
    /// Whether 8-bit text in and out is UTF-8 (true, the default) or in the
    /// process ANSI code page.
    bool get_Utf8() const { return m_utf8; }
    void put_Utf8(bool b) { m_utf8 = b; }
    ///@}

    // ---- assignment and conversion ----
    ///@{
    /// Replaces the text: 8-bit text by the Utf8 flag, an int in decimal, a
    /// bool as "true" or "false".
    VnString& operator=(const char* text);
    VnString& operator=(int v);
    VnString& operator=(bool b);
    ///@}
    /// Copies the text only; this object's Utf8 flag stays.
    VnString& operator=(const VnString& other);
    /// The character is one of the ANSI code page.
    VnString& operator=(char c);

    ///@{
    /// The text as UTF-8 when Utf8 is true, else ANSI. The pointer is valid
    /// until the text changes or the object dies.
    operator const char*() const { return getString(); }
    const char* getString() const;
    ///@}
    ///@{
    /// The text as wchar_t (32-bit) characters; valid until the text changes.
    operator const wchar_t*() const { return getUnicode(); }
    const wchar_t* getUnicode() const;
    ///@}
    /// The text as UTF-8, whatever the Utf8 flag; valid until the text changes.
    const char* getUtf8() const;
    /// The text in the process ANSI code page; valid until the text changes.
    const char* getAnsi() const;
    /// Host-order UTF-16 units with their terminator.
    const unsigned short* getUtf16() const;
    ///@{
    /// The text in charset, without a byte-order mark; may hold NULs (UTF-16
    /// and UTF-32 output end in four zero bytes). Characters the charset
    /// lacks are left out; bytes set as UTF-8 that are not UTF-8 are never
    /// passed on (UTF-8, UTF-16 and UTF-32 output is always well-formed).
    /// Valid until the next getEnc call or the object's destruction.
    const char* getEnc(const char* charset);
    const char* getEncW(const wchar_t* charset);
    ///@}
    /// True for the address of the text of a currently valid 8-bit form.
    bool isInternalPtr(const char* p) const;

    // ---- setting and appending ----
    ///@{
    /// Replaces the text: by the Utf8 flag, from UTF-8, from ANSI, from
    /// wchar_t text, or from another string. A null text empties it.
    void setString(const char* text);
    void setStringUtf8(const char* text);
    void setStringAnsi(const char* text);
    void setStringU(const wchar_t* text);
    void setStr(VnString& other);
    ///@}
    /// Empties the text.
    void clear();
    ///@{
    /// Appends text: by the Utf8 flag, UTF-8, ANSI, n bytes by the Utf8 flag,
    /// wchar_t text (n characters with appendNU), another string, one ANSI
    /// character, one wchar_t character, or an int in decimal.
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
    ///@}
    ///@{
    /// Appends n bytes as upper-case hexadecimal.
    void appendHexData(const unsigned char* bytes, unsigned long n);
    void appendHexData(const char* bytes, unsigned long n);
    ///@}
    /// text is NUL-terminated in charset (a zero unit for UTF-16 and UTF-32).
    /// Bytes that are not text in charset are left out, as every conversion
    /// of the library reads them (an ASCII byte after a stray lead byte is
    /// kept).
    void appendEnc(const char* text, const char* charset);
    /// numBytes random bytes in the named encoding ("base64", "hex", ...).
    void appendRandom(int numBytes, const char* encoding);
    ///@{
    /// RFC 822 dates with a numeric zone: now (local time), t taken as local
    /// time, t taken as GMT.
    void appendCurrentDateRfc822();
    void appendDateRfc822(_SYSTEMTIME& t);
    void appendDateRfc822Gmt(_SYSTEMTIME& t);
    ///@}
    ///@{
    /// Inserts text (by the Utf8 flag, or wchar_t text) at the front.
    void prepend(const char* text);
    void prependW(const wchar_t* text);
    ///@}

    // ---- comparing and searching ----
    ///@{
    /// Whether the text equals text exactly (the W forms take wchar_t text).
    bool equals(const char* text) const;
    bool equalsW(const wchar_t* text) const;
    bool equalsStr(VnString& other) const;
    ///@}
    ///@{
    /// Whether the text equals text, ignoring case.
    bool equalsIgnoreCase(const char* text) const;
    bool equalsIgnoreCaseW(const wchar_t* text) const;
    bool equalsIgnoreCaseStr(VnString& other) const;
    ///@}
    /// Negative, 0 or positive as this text sorts before, with or after other;
    /// 0 when either has no text store.
    int compareStr(const VnString& other) const;
    ///@{
    /// Whether the text begins with text.
    bool beginsWith(const char* text) const;
    bool beginsWithW(const wchar_t* text) const;
    bool beginsWithStr(VnString& other) const;
    ///@}
    ///@{
    /// Whether the text ends with text; a null text is true.
    bool endsWith(const char* text) const;
    bool endsWithW(const wchar_t* text) const;
    bool endsWithStr(VnString& other) const;
    ///@}
    ///@{
    /// Whether the whole text matches pattern, where '*' (the only wildcard)
    /// matches any run of characters; the NoCase forms ignore case.
    bool matches(const char* pattern) const;
    bool matchesNoCase(const char* pattern) const;
    bool matchesW(const wchar_t* pattern) const;
    bool matchesStr(VnString& pattern) const;
    bool matchesNoCaseW(const wchar_t* pattern) const;
    ///@}
    ///@{
    /// Whether text occurs in the text; the NoCase forms ignore case.
    bool containsSubstring(const char* text) const;
    bool containsSubstringW(const wchar_t* text) const;
    bool containsSubstringNoCase(const char* text) const;
    bool containsSubstringNoCaseW(const wchar_t* text) const;
    ///@}
    ///@{
    /// Position in characters of the first occurrence of text, or -1.
    int indexOf(const char* text) const;
    int indexOfW(const wchar_t* text) const;
    int indexOfStr(VnString& other) const;
    ///@}

    /// The number of characters.
    int getNumChars() const;
    ///@{
    /// The size in bytes of the UTF-8 form, of the ANSI form, and of the
    /// UTF-16 form.
    int getSizeUtf8() const;
    int getSizeAnsi() const;
    int getSizeUnicode() const;
    ///@}
    /// Whether the text is empty.
    bool isEmpty() const;
    /// Byte i of the ANSI form; 0 outside it.
    char charAt(int i) const;
    /// Character i; 0 outside the text.
    wchar_t charAtU(int i) const;
    /// The last byte of the ANSI form; 0 for an empty text.
    char lastChar() const;
    /// How often the ANSI character c occurs.
    int countCharOccurances(char c) const;
    /// The leading decimal number of the text; 0 when there is none.
    int intValue() const;
    /// The leading floating-point number of the text; 0 when there is none.
    double doubleValue() const;
    ///@{
    /// New strings owned by the caller: count units from start, or character
    /// i. Null when memory is exhausted.
    VnString* substring(int start, int count) const;
    VnString* getChar(int i) const;
    ///@}
    ///@{
    /// A new string owned by the caller: the text between begin and end,
    /// after the first after. Null when a marker is missing.
    VnString* getDelimited(const char* after, const char* begin, const char* end) const;
    VnString* getDelimitedW(const wchar_t* after, const wchar_t* begin, const wchar_t* end) const;
    ///@}

    // ---- editing ----
    /// Removes blanks at both ends.
    void trim();
    /// Removes white space (space, TAB, CR, LF) at both ends.
    void trim2();
    /// Turns TAB, CR and LF into spaces and each run of spaces into one.
    void trimInsideSpaces();
    /// Makes every line end CRLF.
    void toCRLF();
    /// Makes every line end LF.
    void toLF();
    /// Lower-cases the text (all scripts that have case).
    void toLowerCase();
    /// Upper-cases the text (all scripts that have case).
    void toUpperCase();
    /// Replaces &, <, >, " and ' with their XML entities.
    void encodeXMLSpecial();
    /// Replaces the five XML entities with their characters.
    void decodeXMLSpecial();
    /// Decodes HTML entities, named and numeric.
    void entityDecode();
    /// Replaces the characters that have HTML entities with them.
    void entityEncode();
    /// Frees unused capacity.
    void minimizeMemory();
    /// Removes the last n UTF-16 units.
    void shorten(int n);
    /// Removes count UTF-16 units from start.
    void removeChunk(int start, int count);
    ///@{
    /// Removes every occurrence of c (an ANSI character, or wchar_t with U).
    void removeCharOccurances(char c);
    void removeCharOccurancesU(wchar_t c);
    ///@}
    ///@{
    /// Replaces every occurrence of from with to.
    void replaceChar(char from, char to);
    void replaceCharU(wchar_t from, wchar_t to);
    ///@}
    /// Keeps the text before the first occurrence of c.
    void chopAtFirstChar(char c);
    /// Removes every occurrence of c; the second argument is not used.
    void eliminateChar(char c, int unused);
    /// Keeps the text before the first occurrence of s.
    void chopAtStr(VnString& s);
    /// Removes every run from begin to end (markers included). The markers
    /// are UTF-8 whatever the Utf8 flag.
    void removeDelimited(const char* begin, const char* end, bool caseSensitive);
    ///@{
    /// Replaces every occurrence of find; returns the number replaced.
    int replaceAllOccurances(const char* find, const char* replacement);
    int replaceAllOccurancesW(const wchar_t* find, const wchar_t* replacement);
    int replaceAll(VnString& find, VnString& replacement);
    ///@}
    ///@{
    /// Replaces the first occurrence of find; false when there is none.
    bool replaceFirstOccurance(const char* find, const char* replacement);
    bool replaceFirstOccuranceW(const wchar_t* find, const wchar_t* replacement);
    bool replaceFirst(VnString& find, VnString& replacement);
    ///@}
    ///@{
    /// Replaces find only between beginMark and endMark; returns the number
    /// replaced.
    int replaceAllOccurancesBetween(const char* beginMark, const char* endMark, const char* find,
                                    const char* replacement);
    int replaceAllOccurancesBetweenW(const wchar_t* beginMark, const wchar_t* endMark,
                                     const wchar_t* find, const wchar_t* replacement);
    ///@}
    /// Removes every occurrence of s; returns the number removed.
    int removeAll(VnString& s);
    /// Removes the first occurrence of s; false when there is none.
    bool removeFirst(VnString& s);

    // ---- encodings (charset: the bytes that are encoded or decoded) ----
    ///@{
    /// Encodes the text (converted to charset) in place, or decodes the text
    /// into bytes read in charset: URL, base64, quoted-printable or
    /// hexadecimal. False on bad input or an unknown charset; the text is then
    /// left as it was.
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
    ///@}
    ///@{
    /// Punycode (RFC 3492) encoding and decoding in place; false on bad input.
    bool punyEncode();
    bool punyDecode();
    ///@}
    ///@{
    /// A reversible scrambling into printable text, and its inverse.
    void obfuscate();
    void unobfuscate();
    ///@}

    // ---- splitting ----
    ///@{
    /// Each returns a new array owned by the caller (Unique off), or null
    /// when this object has no text store or memory runs out. Delimiters are
    /// whole characters, so no multi-byte character is ever cut; a non-ASCII
    /// c is a character of the ANSI code page. exceptDoubleQuoted: '"'
    /// toggles a quoted run in which delimiters do not split; exceptEscaped:
    /// '\' makes the next character ordinary. Quotes and backslashes stay in
    /// the pieces. Empty pieces are dropped unless keepEmpty. A null
    /// delimiter set is the empty set.
    VnStringArray* split(char c, bool exceptDoubleQuoted, bool exceptEscaped, bool keepEmpty) const;
    VnStringArray* split2(const char* delimiters, bool exceptDoubleQuoted, bool exceptEscaped,
                          bool keepEmpty) const;
    VnStringArray* split2W(const wchar_t* delimiters, bool exceptDoubleQuoted, bool exceptEscaped,
                           bool keepEmpty) const;
    ///@}
    /// At runs of space, TAB, CR and LF, outside double quotes.
    VnStringArray* splitAtWS() const;
    ///@{
    /// White space separates tokens and is dropped; each delimiter character
    /// outside quotes becomes a token of its own; '"' and '\' as in split
    /// (both always on). Empty tokens are dropped.
    VnStringArray* tokenize(const char* delimiters) const;
    VnStringArray* tokenizeW(const wchar_t* delimiters) const;
    ///@}

    // ---- files ----
    ///@{
    /// Reads the file path as text in charset; bytes that are not text in
    /// charset are left out, as appendEnc reads them. A failed read leaves the
    /// text as it was; unknown charsets mean ANSI.
    bool loadFile(const char* path, const char* charset);
    bool loadFileW(const wchar_t* path, const wchar_t* charset);
    ///@}
    ///@{
    /// Replaces the file; "utf-8" and UTF-16 files begin with a byte-order
    /// mark, "ansi" (and a null charset) writes the ANSI bytes. False, and
    /// nothing written, when the charset lacks a character of the text.
    bool saveToFile(const char* path, const char* charset);
    bool saveToFileW(const wchar_t* path, const wchar_t* charset);
    ///@}

    // ---- script statistics: UTF-16 units per range ----
    ///@{
    /// The number of UTF-16 units of the text in each script's range.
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
    ///@}

private:
    // A call's text result is handed over byte for byte, a leading
    // byte-order mark included.
    friend class TextOut;
    int scriptCount(int counter) const;
    bool loadFileUtf8Path(const char* path, const char* charset);

    XString* m_x;
    bool m_utf8;
    /// The bytes getEnc returned last; created on first use.
    DataBuffer* m_enc;
};
