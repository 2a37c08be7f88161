// The growable 8-bit string every internal routine passes around. Content is
// usually UTF-8 but is treated as bytes; short texts (up to 81 bytes) live in
// an inline area, longer ones in one heap block that grows by an adaptive
// step.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/VornObject.h"

class DataBuffer;
class LogBase;
class ExtPtrArray;
class ExtPtrArraySb;
class XString;

// Reverses the first n bytes of s in place; nothing for null or n < 2.
void reverse_string(char* s, int n);

class StringBuffer : public NonRefCountedObj {
public:
    static constexpr unsigned char kSbMagic = 0xAA;
    static constexpr unsigned kInlineSize = 82;
    static constexpr unsigned kDefaultExtendStep = 202;

    // ---- construction, destruction, factories ----
    StringBuffer();
    StringBuffer(const char* s);
    StringBuffer(const StringBuffer& other);
    ~StringBuffer() override;

    // Null when memory is exhausted; nothing escapes as an exception.
    static StringBuffer* createNewSB();
    static StringBuffer* createNewSB(const char* s);
    // The copy gets an exactly sized block, then the usual step.
    static StringBuffer* createNewSB(const StringBuffer& other);
    static StringBuffer* createNewSB(unsigned extendStep);
    static void deleteSb(StringBuffer* sb);

    // Stops the process: only reached through a destroyed or overwritten
    // object.
    [[noreturn]] static void vnSevereError(const char* what);

    // ---- access ----
    const char* getString() const { return m_data; }
    unsigned getSize() const { return m_length; }
    // Null when i > length; i == length gives the terminating NUL.
    const char* pCharAt(unsigned i) const { return i > m_length ? nullptr : m_data + i; }
    char* pCharAt(unsigned i) { return i > m_length ? nullptr : m_data + i; }
    char charAt(unsigned i) const { return i >= m_length ? 0 : m_data[i]; }
    char lastChar() const;
    bool isValidObject() const { return m_sbMagic == kSbMagic; }
    void checkValidity() const
    {
        if (m_sbMagic != kSbMagic)
            vnSevereError("sb");
    }
    unsigned getExtendSize() const { return m_extendStep; }
    void setExtendSize(unsigned step) { m_extendStep = step; }
    unsigned getMemUsage() const { return (unsigned)sizeof(StringBuffer) + m_capacity; }
    // Capacity of the heap block; 0 while the content is inline.
    unsigned getCapacity() const { return m_capacity; }
    bool isInline() const { return heap() == nullptr; }
    void logSbMemUsage(LogBase& log) const;

    // ---- clearing ----
    void clear();
    void strongClear();
    void cleanup();
    // Keeps the heap block for reuse.
    void weakClear()
    {
        checkValidity();
        if (char* h = heap())
            h[0] = 0;
        m_inline[0] = 0;
        m_length = 0;
        m_extendStep = kDefaultExtendStep;
    }
    // Zeroes the content bytes before releasing them (keys, passwords).
    void secureClear();
    void minimizeMemoryUsage();
    void releaseBuffer();
    static unsigned char* allocBuffer(unsigned n);

    // ---- assignment and transfer ----
    // s may point into this object's own content.
    bool setString(const char* s);
    bool setString(const StringBuffer& other);
    StringBuffer& operator=(const StringBuffer& other);
    // Replaces the content (unlike a bare append).
    StringBuffer& operator=(const char* s);
    void takeSb(StringBuffer& other);
    bool takeFromDb(DataBuffer& db);
    // Caller frees the result with delete[].
    char* extractString(unsigned* outLen);
    char* extractString2(unsigned& outLen, unsigned& outCapacity);
    unsigned copyToBuffer(char* dst, unsigned size) const;
    char* copyString(unsigned* outLen) const;

    // ---- appending (false only when memory could not be had) ----
    // Trailing NULs of the appended bytes are dropped from the length.
    bool appendN(const char* p, unsigned n);
    // Inline fast path: most appends fit the current storage.
    bool append(const char* s)
    {
        checkValidity();
        if (!s)
            return true;
        size_t n = std::strlen(s);
        unsigned len = m_length;
        if (n < (size_t)(roomLimit() - len)) {
            char* d = m_data;
            std::memmove(d + len, s, n);
            len += (unsigned)n;
            d[len] = 0;
            m_length = len;
            return true;
        }
        return appendSlow(s, n);
    }
    bool append2(const char* a, const char* b);
    bool append3(const char* a, const char* b, const char* c);
    bool appendChar(char c)
    {
        checkValidity();
        unsigned len = m_length;
        if (len + 1 < roomLimit()) {
            char* d = m_data;
            d[len] = c;
            d[len + 1] = 0;
            m_length = len + 1;
            return true;
        }
        return appendCharSlow(c);
    }
    bool appendUChar(unsigned char c);
    bool appendChar2(char a, char b);
    bool appendChar3(char a, char b, char c);
    bool appendCharN(char c, unsigned n);
    bool append(const DataBuffer& db);
    bool append(const StringBuffer& other);
    bool appendMinSize(const char* s);
    bool appendMinSize(const StringBuffer& other);
    bool prepend(const char* s);
    bool expectNumBytes(unsigned n);

    // ---- searching, comparing and replacing ----
    static bool isLatin1AlphaNumeric(char c);
    static bool isCidChar(char c);

    bool containsChar(char c) const;
    bool containsAnyOf(const char* set) const;
    bool containsCharInRange(char lo, char hi) const;
    bool containsSubstring(const char* s) const;
    bool containsSubstringNoCase(const char* s) const;
    int indexOf(const char* s) const;
    int indexOfNoCase(const char* s) const;
    const char* findSubstr(const char* s) const;
    char* findSubstr(const char* s);
    const char* findLastChar(char c) const;
    char* findLastChar(char c);
    unsigned countCharOccurances(char c) const;
    bool is7bit(unsigned n) const;
    bool isDecimalNumber() const;
    bool matches(const char* pattern, bool caseSensitive) const;

    bool equals(const StringBuffer& other) const;
    bool equals(const char* s) const;
    bool equalsIgnoreCase(const char* s) const;
    bool equalsIgnoreCase(const StringBuffer& other) const;
    bool equalsIgnoreCase2(const char* s, unsigned n) const;
    int compare(const char* s) const;
    int compareNoCase(const char* s) const;
    bool beginsWith(const char* s) const;
    bool beginsWithN(const char* s, unsigned n) const;
    bool beginsWithIgnoreCase(const char* s) const;
    bool beginsWithIgnoreCaseN(const char* s, unsigned n) const;
    bool endsWith(const char* s) const;
    bool endsWithIgnoreCase(const char* s) const;

    bool replaceFirstOccurance(const char* find, const char* repl);
    bool replaceLastOccurance(const char* find, const char* repl);
    int replaceAllOccurances(const char* find, const char* repl);
    int replaceAllOccurancesNoCase(const char* find, const char* repl);
    int replaceAllWithUchar(const char* find, unsigned char c);
    int replaceAllOccurancesBetween(const char* begin, const char* end, const char* find,
                                    const char* repl);
    bool replaceFirstWordOccurance(const char* word, const char* repl, bool extended);
    int replaceAllWordOccurances(const char* word, const char* repl, bool extended);
    int replaceAllWordOccurancesNoCase(const char* word, const char* repl);
    static const char* findWordOnlyLatin1(const char* text, const char* word, bool caseSensitive,
                                          bool extended);

    bool getBetween(const char* a, const char* b, StringBuffer& out) const;
    void getDelimited(const char* a, const char* b, bool inclusive, StringBuffer& out) const;
    bool copyUntil(const char* s, unsigned start, unsigned& count, StringBuffer& out) const;
    bool getNamedValue(const char* name, StringBuffer& out) const;
    bool removeDelimited(const char* begin, const char* end, bool caseSensitive);

    // ---- numbers, hexadecimal and letter case ----
    bool append(int v);
    bool append(unsigned v);
    bool appendInt64(long long v);
    // buf: at least 12 bytes (int), 11 (unsigned), 66 (int64).
    static unsigned int_to_str(int v, char* buf);
    static unsigned uint32_to_str(unsigned v, char* buf);
    static void int64_to_str(long long v, char* buf);
    bool append_s(const char* format, const char* s);
    bool append_d(const char* format, int v);

    int intValue() const;
    unsigned uintValue() const;
    long long toInt64() const;
    double doubleValue() const;
    static unsigned hexValueUint32(const char* p);

    // Dump layout: groups of 4 digits, 16 bytes per line.
    bool appendHexData(const unsigned char* p, unsigned n);
    bool appendHexDataNoWS(const unsigned char* p, unsigned n, bool spaced);
    bool appendSmallDataAsSpacedHexString(const unsigned char* p, unsigned n);

    bool hexStringToBinary(DataBuffer& out) const;
    static bool hexStringToBinary2(const char* hex, unsigned n, DataBuffer& out);
    void canonicalizeHexString();
    bool isHexidecimal() const;

    // Bytes 0x80-0xFF are mapped as Latin-1.
    void toLowerCase();
    void toUpperCase();
    void toLowerFirstChar();
    void toProperCase();
    bool isAllCaps() const;

    // ---- trimming and in-place edits ----
    // Blank: space, TAB. White space: space, TAB, CR, LF.
    // The int results are counts of bytes removed (or replaced); the
    // unsigned results are the length afterwards.
    int trim();
    int trim2();
    // Quotes, '*', '-', '/', '@' (not space).
    int trim3();
    int trimRight2();
    int trimTrailingCRLFs();
    // TAB, CR, LF become spaces; runs of spaces collapse to one.
    int trimInsideSpaces();
    void trimBefore(char c, bool inclusive);
    void trimAfter(char c, bool inclusive);

    void chopAt(unsigned i);
    bool chopAtFirstChar(char c);
    bool chopAtLastChar(char c);
    bool chopAtSubstr(const char* s, bool keep);
    void shorten(unsigned n);
    unsigned removeChunk(unsigned start, unsigned count);

    int removeCharOccurances(char c);
    unsigned eliminateChar(char c, unsigned start);
    unsigned removeFws();
    unsigned drop8bitChars();
    // Keeps digits and spaces.
    unsigned dropNonNumeric();
    void replaceNullsWithSpaces();
    int replaceCharAnsi(char a, char b);
    // a and b are characters of the ANSI code page; the content is UTF-8.
    void replaceCharUtf8(char a, char b);
    // Replace every byte found among the first 5/10/20 bytes of set (a
    // shorter set ends at its NUL).
    void replaceChar5(const char* set, char c);
    void replaceChar10(const char* set, char c);
    void replaceChar20(const char* set, char c);
    int replaceCharInOccurances(const char* s, char a, char b);
    void unescape();
    void toAlphaNumUsAscii();

    unsigned removeInvalidXmlTagChars();
    unsigned removeInvalidFilenameChars();
    void stripDirectory();

    int toCRLF();
    int toLF();
    bool appendLineEnding();
    void indent(char c, unsigned n);

    // ---- splitting and tokenizing ----
    // Parts are new StringBuffers appended to out (which must own them to
    // delete them). quotes: '"' toggles a quoted state in which delimiters
    // are ordinary; escapes: '\' makes the next byte ordinary. Quotes and
    // backslashes stay in the parts. False only when memory runs out.
    bool split(ExtPtrArraySb& out, char delim, bool quotes, bool escapes) const;
    bool split2(ExtPtrArraySb& out, const char* delims, bool quotes, bool escapes) const;
    bool splitAndTrim(ExtPtrArraySb& out, char delim, bool quotes, bool escapes) const;
    // Breaks at LF, CR, or a CR LF pair.
    bool splitByLineEndings(ExtPtrArraySb& out, bool quotes, bool escapes) const;
    bool splitIntoLines(ExtPtrArraySb& out, unsigned unused) const;
    // Non-empty parts between runs of boundary; maxParts 0 is no limit.
    bool splitUsingBoundary(const StringBuffer& boundary, ExtPtrArraySb& out, int maxParts) const;

    // White space separates tokens; each byte of set is a one-byte token.
    void tokenize(ExtPtrArray& out, const char* set) const;
    void tokenizeCPP(ExtPtrArray& out) const;
    int tokenCount(const char* set) const;

    // Fields of one delimited row, numbered from 0.
    int countColumns(char delim, bool quotes, bool escapes) const;
    // Whether the row ends inside double quotes or, with escapes, right
    // after an escaping backslash: a line end written after it would belong
    // to the row.
    bool endsOpen(bool escapes) const;
    // Unquoted and unescaped; false when the row has no field n.
    bool getNthDelimited(unsigned n, char delim, bool quotes, bool escapes, StringBuffer& out) const;
    // Writes value as raw field text (no quoting added).
    bool setNthDelimited(unsigned n, char delim, bool quotes, bool escapes, const StringBuffer& value);
    bool removeNthDelimited(unsigned n, char delim, bool quotes, bool escapes);

    bool separate(char c, StringBuffer& left, StringBuffer& right) const;
    // name = value, both trimmed; unquote drops the value's double quotes.
    void splitAttrValue(StringBuffer& name, StringBuffer& value, bool unquote) const;

    // Append the run of a byte class that starts at p; return its length.
    unsigned captureDecimal(const char* p);
    unsigned captureHex(const char* p);
    unsigned captureWS(const char* p);
    unsigned captureIdentifier(const char* p);
    unsigned captureAlpha(const char* p);
    unsigned captureAlphaNum(const char* p);
    // Replaces the content with p's first line; returns the bytes taken.
    unsigned captureLine(const char* p, bool trim, bool lower);

    // ---- XML and HTML escaping ----
    // Escapes <, > and any & that does not already begin a reference.
    int encodeXMLSpecial();
    // The five predefined references, and bytes 0x80-0xFF (taken as
    // windows-1252) as named references.
    void encodeAllXmlSpecial();
    // &, <, >, " in that order; returns the number of quotes replaced.
    int replaceHTMLSpecial();

    // &lt; &gt; &amp; only.
    int decodeXMLSpecial();
    int replacePreDefinedXmlEntities(unsigned start);
    // Named and numeric references to UTF-8 (or to windows-1252 bytes).
    void decodeAllXmlSpecialUtf8();
    void decodeAllXmlSpecialIso();
    // code 0x80-0xFF is taken as windows-1252; 0x100 and up change nothing.
    int replaceAllWithUcharUtf8(const char* find, unsigned code);

    // A text with LF or TAB goes into CDATA; otherwise it is escaped.
    bool appendXml(const char* text);
    bool appendXmlNoCdata(const char* text);
    bool appendXmlNoCdataN(const char* text, unsigned n);
    // attrs holds StringPair objects; null entries are skipped.
    bool appendXmlOpenTag(const char* tag, const ExtPtrArray* attrs);
    bool appendXmlCloseTag(const char* tag);
    bool appendXml(const char* tag, const ExtPtrArray& attrs, const char* content);
    bool simpleXml(const char* tag, const char* content, int n, const char** names, const char** values);

    // ---- charset conversion and files ----
    // Conversions replace the content with whatever the converter produced;
    // false only when that output could not be stored.
    bool cvAnsiToUtf8(LogBase& log);
    bool cvUtf8ToAnsi();
    bool convertFromAnsi(int cp);
    bool convertToAnsi(int cp);
    bool convertFromOem(int cp);
    bool convertToOem(int cp);
    // Skips the work when nothing would change (same code page, or 7-bit
    // text into an ASCII-compatible one); code page 437 is always converted.
    bool convertEncoding(int from, int to, LogBase& log);
    // out = the text as UTF-16LE; empty for an empty text.
    bool cvAnsiToUnicode(DataBuffer& out) const;
    bool cvUtf8ToUnicode(DataBuffer& out) const;
    // w: UTF-16LE units up to a 0 unit; null appends nothing.
    bool appendNullTerminatedUnicodeAsUtf8(const unsigned short* w);
    // Bytes 0x80-0xFF, and those of them rare in windows-1252 text.
    void countImprobableAnsiChars(unsigned& highBytes, unsigned& improbable) const;
    // Appends the whole file; a UTF-16 byte-order mark converts the text to
    // UTF-8, a UTF-8 one is dropped. A failed load changes nothing.
    bool loadFromFile(XString& path, LogBase* log);
    bool loadFromFileAnsi(const char* path, LogBase* log);
    // Null on failure; the caller owns the result.
    static StringBuffer* createFromFile(XString& path, LogBase* log);
    static StringBuffer* createFromFileUtf8(const char* path, LogBase* log);
    // The content's bytes as they are, created or truncated.
    bool saveToFileUtf8(const char* path, LogBase* log) const;
    bool equalsFileContents(const char* path) const;
    // Replaces the content with all of out's bytes (NULs included) and
    // leaves out empty; false, with the content as it was, when memory
    // runs out.
    bool takeConvertedOutput(DataBuffer& out);

    // ---- text rewriting ----
    // Wraps plain http(s) URLs of HTML in links, leaving the head and
    // existing anchors alone.
    bool autoLinkUrls();
    // Wraps every http(s) URL of text in a link, markup or not.
    static bool autoLinkUrls2(StringBuffer& text);
    // %NAME% becomes getenv(NAME) (nothing when unset); a text without a
    // complete pair is left as it is. False only when memory runs out.
    bool envReplace();
    // English singular to plural by its lower-case ending; false for an
    // empty text.
    bool pluralize();
    // English plural to singular; only words ending in 's' change.
    void unpluralize();
    void unpluralizeFrozen1();
    // Cuts each ISO-2022 run (from an ESC through the next ESC ( B) out
    // into saved and leaves a VN_ISO2022_<n> placeholder (n from 1);
    // iso2022Restore puts them back.
    bool iso2022Replace(ExtPtrArraySb& saved);
    bool iso2022Restore(ExtPtrArraySb& saved);

private:
    // Bytes of the current storage, the terminating NUL included.
    unsigned roomLimit() const { return heap() ? m_capacity : kInlineSize; }
    // The heap block, null while the content is inline: the content is on
    // the heap exactly when data points elsewhere than the inline area.
    char* heap() const { return m_data && m_data != m_inline ? m_data : nullptr; }
    // Grows for n more content bytes unless they already fit.
    bool ensureRoom(unsigned n)
    {
        if ((unsigned long long)m_length + n + 1 <= roomLimit())
            return true;
        return expectNumBytes(n);
    }
    bool appendSlow(const char* s, size_t n);
    bool appendCharSlow(char c);
    bool appendBytesRaw(const char* p, unsigned n);
    void resetToInline();
    bool spliceAt(unsigned off, unsigned removeLen, const char* repl);
    int replaceAllImpl(const char* find, const char* repl, bool caseSensitive);
    int replaceAllWordsImpl(const char* word, const char* repl, bool caseSensitive, bool extended);
    template <class Put>
    bool appendHexWith(const unsigned char* p, unsigned n, unsigned long long outLen, Put put);

    // In this order the object packs into 120 bytes (the allocator's 128).
    unsigned char m_sbMagic;
    char m_inline[kInlineSize];
    unsigned m_capacity;
    unsigned m_length;
    unsigned m_extendStep;
    char* m_data;
};
