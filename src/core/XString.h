// The string type that crosses every boundary of the library. One object
// keeps the same text in up to three forms: UTF-8, the process ANSI code
// page, and wide units in host byte order (UTF-16 or UTF-32, one at a time).
// A missing form is computed from a valid one on first request and kept;
// every edit is made in one form, which becomes the master, and the others
// go stale. No lock: one thread at a time, under the owner's lock.
#pragma once

#include <cstdint>

#include "core/VornObject.h"
#include "core/StringBuffer.h"
#include "core/DataBuffer.h"

class LogBase;
class _vnCharset;
class VornSysTime;

class XString : public VornObject {
public:
    static constexpr uint32_t kXsMagic = 0xC8E20FF6;

    // ---- life cycle and clearing ----
    XString();
    // Only UTF-8 valid (wide is UTF-16 false), then appendUtf8(utf8).
    explicit XString(const char* utf8);
    ~XString() override;

    XString(const XString&) = delete;
    XString& operator=(const XString&) = delete;

    // Null when allocation fails.
    static XString* createNewObject();

    // Empties the stores keeping their memory.
    void weakClear();
    // Empties the stores and frees the string stores' memory.
    void strongClear();
    void clear();
    void cleanup();
    // Overwrites every store with zeros before freeing it.
    void secureClear();
    // Keeps one form (UTF-8, else ANSI, else wide) and frees the others.
    void minimizeMemory();

    bool isValidObject() const;
    bool getUtf8Ready() const { return m_utf8Valid; }
    bool getAnsiReady() const { return m_ansiValid; }
    // Says nothing of which wide encoding is held.
    bool getUtf16Ready() const { return m_wideValid; }

    // ---- reading a form (each makes the form current first) ----
    const char* getUtf8();
    const char* getAnsi();
    // Host-order UTF-16 units, terminated; never null.
    const unsigned short* getUtf16_xe();
    const unsigned short* getUtf16i_xe();
    // Host-order UTF-32 units, terminated.
    const unsigned int* getUtf32_xe();
    // wchar_t is 32-bit here: the UTF-32 form; never null.
    const wchar_t* getWideStr();
    const StringBuffer& getUtf8Sb();
    const StringBuffer& getUtf8Buffer();
    const StringBuffer& getAnsiBuffer();
    const DataBuffer& getUtf16Buffer_xe();
    // The UTF-8 store for writing: the other forms are dropped so the
    // caller's edits leave UTF-8 the master.
    StringBuffer& getUtf8Sb_rw();
    // False when the text cannot be represented in the ANSI code page.
    bool validAnsi();

    // ---- sizes and counts ----
    // ANSI bytes when ANSI is valid, else wide units (a pair counts 2 in
    // UTF-16, 1 in UTF-32).
    unsigned getNumChars();
    unsigned getSizeUtf8();
    unsigned getSizeAnsi();
    unsigned getSizeUtf16();
    unsigned getSizeWideChar();
    // Size of whichever form is valid (UTF-8, ANSI, wide); converts nothing.
    unsigned getSizeAny() const;
    bool isEmpty() const;

    // ---- setting (each replaces the whole text) ----
    // Text is taken as given, a leading byte-order mark (EF BB BF, U+FEFF)
    // included: a name keeps every byte. Only a document drops its mark,
    // through the document operations below and the UTF-16 bytes appenders.
    bool setFromUtf8(const char* utf8);
    bool setFromUtf8N(const char* utf8, unsigned n);
    bool setFromSbUtf8(const StringBuffer& sb);
    bool setFromAnsi(const char* ansi);
    bool setFromAnsiN(const char* ansi, unsigned n);
    bool setFromDual(const char* text, bool isUtf8);
    bool setFromWideStr(const wchar_t* text);
    bool setFromUtf32_xe(const unsigned int* units);
    bool setFromUtf16_xe(const unsigned short* units);
    bool setFromUtf16N_xe(const unsigned short* units, unsigned n);
    // The buffer's bytes become the text; the buffer is left empty.
    bool takeFromUtf8Db(DataBuffer& db);
    bool takeFromUtf8Sb(StringBuffer& sb);
    bool takeFromAnsiDb(DataBuffer& db);
    // bytes are text in the named charset (unknown: the ANSI code page).
    // A UTF-8 buffer is taken over (left empty); others are left as they are.
    bool setFromDb(const char* charset, DataBuffer& bytes);
    // Null charset means "utf-8"; an unknown charset gives an empty text.
    bool takeFromEncodingDb(DataBuffer& db, const char* charset);
    bool copyFromX(const XString& other);
    // Null when allocation fails.
    XString* cloneX() const;

    // ---- appending and prepending ----
    bool appendUtf8(const char* utf8);
    bool appendUtf8N(const char* utf8, unsigned n);
    bool appendSbUtf8(const StringBuffer& sb);
    bool appendAnsi(const char* ansi);
    bool appendAnsiN(const char* ansi, unsigned n);
    // 7-bit text only: appended to whichever 8-bit form is valid, unconverted.
    bool appendUsAscii(const char* text);
    bool appendWideStr(const wchar_t* text);
    bool appendWideStrN(const wchar_t* text, unsigned n);
    bool appendUtf32_xe(const unsigned int* units);
    bool appendUtf32N_xe(const unsigned int* units, unsigned n);
    // A high surrogate at the end of the text joins a low surrogate that
    // begins the appended units.
    bool appendUtf16_xe(const unsigned short* units);
    bool appendUtf16N_xe(const unsigned short* units, unsigned n);
    // Little-endian UTF-16 bytes; n counts units. A leading byte-order mark
    // of the bytes is not text.
    bool appendUtf16_le(const unsigned char* bytes);
    bool appendUtf16N_le(const unsigned char* bytes, unsigned n);
    // NUL-terminated text in the named charset (null means "utf-8").
    bool appendFromEncoding(const char* text, const char* charset);
    bool appendFromEncodingDb(const DataBuffer& db, const char* charset);
    // Appends from the other's best valid form without converting it.
    bool appendX(const XString& other);
    bool prependUtf8(const char* utf8);
    bool prependAnsi(const char* ansi);

    // ---- documents ----
    // A document read as text (a file, a body, decompressed bytes) without
    // the UTF-8 byte-order mark it may begin with; exactly the mark adds
    // nothing.
    bool appendUtf8Document(const char* utf8, unsigned n);
    // appendFromEncodingDb of a document's bytes.
    bool appendDocumentFromEncodingDb(const DataBuffer& db, const char* charset);
    // takeFromUtf8Db of a document's UTF-8 bytes.
    bool takeUtf8Document(DataBuffer& utf8);
    // The UTF-8 form of a document given as text (MIME, CSV or HTML text a
    // caller hands in), past the byte-order mark it may begin with.
    const char* getUtf8Document();
    // The same, every byte of it (a NUL included): the UTF-8 store itself
    // when it has no mark, else scratch holding what follows the mark.
    const StringBuffer& getUtf8DocumentSb(StringBuffer& scratch);

    // ---- converting out ----
    // out = the text in the charset's code page, without a byte-order mark.
    bool getConverted(_vnCharset& cs, DataBuffer& out);
    bool getConverted2(const char* charset, DataBuffer& out);
    // UTF-8 and UTF-16 output begin with their byte-order mark.
    bool getConvertedWithPreamble(_vnCharset& cs, DataBuffer& out);
    // The text for a file or a peer: getConvertedWithPreamble when withMark,
    // else getConverted. False, with an error naming the charset in log, when
    // the charset lacks a character of the text; the caller then writes
    // nothing rather than the text without that character.
    bool getConvertedExact(_vnCharset& cs, bool withMark, DataBuffer& out, LogBase& log);
    // Moves the text into out; the string is empty afterwards.
    bool extractToDb(const char* charset, DataBuffer& out);
    bool getUtf16_xe(bool withTerminator, DataBuffer& out);
    bool getUtf16_le(bool withTerminator, DataBuffer& out);
    bool getUtf16_be(bool withTerminator, DataBuffer& out);
    // No NUL is appended.
    static bool ansiToUtf8Db(const char* ansi, DataBuffer& out);
    static bool ansiToUtf8DbN(const char* ansi, unsigned n, DataBuffer& out);
    // True when the ANSI code page reads bytes 1-127 as the same ASCII
    // characters (UTF-7, EBCDIC and the wide code pages do not): ASCII-only
    // ANSI text is then already its own UTF-8. Worked out once per code page.
    static bool ansiKeepsAscii();
    // Unknown names give the ANSI code page.
    static int charsetToCodePage(XString& charset);

    // Set by code that keeps passwords and keys here: every store is
    // zero-filled before it is released.
    bool secure;

    // ---- editing, comparing, encodings and files ----
    // In-place edits of the 8-bit text. Each edits one store (UTF-8 unless
    // only ANSI is valid; the XML ones prefer ANSI; the *Utf8 ones always
    // UTF-8), which becomes the master when the edit changes something.
    int trim();
    int trim2();
    int trimInsideSpaces();
    int toCRLF();
    int toLF();
    int encodeXMLSpecial();
    int decodeXMLSpecial();
    int replaceAllOccurancesUtf8(const char* find, const char* replacement);
    int replaceAllWordOccurancesUtf8(const char* find, const char* replacement);
    int replaceAllOccurancesBetweenUtf8(const char* beginMark, const char* endMark, const char* find,
                                        const char* replacement);
    bool replaceFirstOccuranceUtf8(const char* find, const char* replacement);
    bool replaceLastOccuranceUtf8(const char* find, const char* replacement);
    bool chopAtSubstrUtf8(const char* substring, bool keepSubstring);
    // Removes the last n bytes, and what is left of a character they cut.
    void shortenNumUtf8Bytes(unsigned n);

    // Unicode case mapping through UTF-16; the ANSI store is mapped in place
    // for the Latin code pages 1250, 1252, 28591 and 28592.
    void toLowerCase();
    void toUpperCase();

    // Character edits. An 8-bit character is one of the ANSI code page; a
    // wchar_t is a code point, and one above U+FFFF matches whole surrogate
    // pairs only.
    void removeCharOccurances(char c);
    void replaceChar(char from, char to);
    bool chopAtFirstChar(char c);
    void removeWideCharOccurances(wchar_t c);
    void replaceWideChar(wchar_t from, wchar_t to);
    bool chopAtFirstWideChar(wchar_t c);

    // Positions and counts are UTF-16 units. A range that ends or begins
    // between the two halves of a surrogate pair takes in the whole
    // character, so no pair is ever split.
    bool removeChunk(int start, int count);
    // The same removal, leaving UTF-16 the only valid form.
    bool delSubstring(int start, int count);
    // Removes the last n units; n at least the length empties the text, a
    // negative n changes nothing.
    bool shortenNumChars(int n);
    // count < 0: to the end. out may be this object.
    bool getSubstring(int start, int count, XString& out);
    // Plain http(s) URLs of the HTML text become links (see
    // StringBuffer::autoLinkUrls); the result is set as UTF-8.
    bool autoLinkUrls();

    // ---- character access (0 outside the text) ----
    char ansiCharAt(int i);
    unsigned int utf32CharAt(int i);
    wchar_t wideCharAt(int i);
    unsigned short utf16CharAt(int i);
    wchar_t lastWideChar();
    // Into the UTF-8 store, or null.
    const char* findLastCharUtf8(char c);

    // ---- comparing and searching (each may build the form it reads) ----
    bool equalsUtf8(const char* text);
    // False when the ANSI form cannot hold the text.
    bool equalsAnsi(const char* text);
    bool equalsX(XString& other);
    // Unicode case mapping, character by character; an ASCII character
    // matches only an ASCII character.
    bool equalsIgnoreCaseUtf8(const char* text);
    // ASCII letters only; false when the ANSI form cannot hold the text.
    bool equalsIgnoreCaseAnsi(const char* text);
    bool equalsIgnoreCaseUtf16_xe(const unsigned short* units);
    // False as soon as this text holds a byte of 0x80 or more.
    bool equalsIgnoreCaseUsAscii(const char* text);
    bool equalsIgnoreCaseX(XString& other);
    // Code-point order: negative, 0 or positive.
    int compareX(XString& other);
    bool beginsWithUtf8(const char* prefix, bool ignoreCase);
    bool beginsWithAnsi(const char* prefix, bool ignoreCase);
    // Null: false; empty: true.
    bool endsWithUtf8(const char* suffix);
    // Null: true.
    bool tailEqualsUtf8(const char* suffix);
    // '*' is the only wildcard.
    bool matchesUtf8(const char* pattern, bool caseSensitive);
    bool matchesAnsi(const char* pattern, bool caseSensitive);
    bool containsSubstringUtf8(const char* substring);
    // ASCII letters only; an empty substring is never found.
    bool containsSubstringNoCaseAnsi(const char* substring);
    // Unicode case mapping; an empty substring is never found.
    bool containsSubstringNoCaseUtf8(const char* substring);
    // Position in characters (UTF-32 units); -1 when absent or null.
    int indexOfUtf8(const char* substring);
    bool is7bit();
    bool isHexidecimal();
    // out = the text after `after` and `begin` up to `end` (to the end of
    // the text when end is empty); false when a marker is missing.
    bool getDelimited(const char* after, const char* begin, const char* end, XString& out);

    // ---- content encodings: the text's bytes in charset ----
    bool urlEncode(const char* charset);
    bool base64Encode(const char* charset);
    bool qpEncode(const char* charset);
    bool hexEncode(const char* charset);
    bool urlDecode(const char* charset);
    bool base64Decode(const char* charset);
    bool qpDecode(const char* charset);
    bool hexDecode(const char* charset);
    // XML entities, then HTML character references.
    bool entityDecode();
    // ANSI becomes the master; characters the ANSI code page lacks are kept
    // as numeric references.
    bool entityEncode_A();

    // ---- numbers and hexadecimal ----
    int intValue();
    double doubleValue();
    bool appendInt(int v);
    bool appendInt64(long long v);
    bool appendHexData(const unsigned char* bytes, unsigned n);
    bool appendHexDataNoWS(const unsigned char* bytes, unsigned n);
    bool appendMemoryAddress(const void* p);
    // The inverse of appendMemoryAddress; null unless the text is 16 digits.
    void* toMemoryAddress();
    void canonicalizeHexString();

    // ---- files ----
    // The text is empty and false returned when the file cannot be read;
    // unknown charsets mean the ANSI code page.
    bool readFile(XString& path, XString& charset, LogBase* log);
    bool loadFileUtf8(const char* path, const char* charset, LogBase* log);
    // Never writes a byte-order mark. Both writers write nothing and fail
    // when the charset lacks a character of the text (getConvertedExact).
    bool writeToFile(XString& path, XString& charset, LogBase* log);
    // UTF-8 and UTF-16 files begin with their byte-order mark; a null
    // charset means "ansi".
    bool saveToFile(const char* path, const char* charset);
    bool saveToFile2(const char* path, const char* charset, bool withPreamble);
    // Paths need no rewriting on this platform.
    void preProcessPath() {}

    // ---- dates: ISO 8601 (Atom) text ----
    bool getSystemTime(VornSysTime& t);
    bool loadSystemTime(VornSysTime& t);

private:
    // The store an in-place edit works on; isUtf8 tells which.
    StringBuffer& editStoreA(bool& isUtf8);
    StringBuffer& editStoreB(bool& isUtf8);
    // Moves the validity flags after an edit of one 8-bit store.
    void editedStore(bool isUtf8, bool changed);
    // UTF-16 current; the number of units before the terminator.
    unsigned utf16Units();
    const unsigned short* wideUnits() const;
    // The wide store becomes UTF-16 text of n units from units (which may
    // point into it) with its terminator; ANSI and UTF-8 go stale.
    bool replaceUtf16Text(const unsigned short* units, unsigned n);
    // Remove / replace / chop at one character (1 or 2 UTF-16 units) in the
    // UTF-16 form.
    void editUtf16Char(int op, const unsigned short* from, unsigned nFrom, const unsigned short* to,
                       unsigned nTo, bool* cut);
    // The content encoders' common tail: only UTF-8 valid, holding sb.
    bool setEncodedUtf8(StringBuffer& sb);
    // The text to decode: ANSI when valid, else UTF-8.
    const StringBuffer& decodeSource();
    void caseChange(bool lower);

public:

private:
    bool tagOk() const { return m_xsMagic == kXsMagic; }
    void reportBad() const;
    // tagOk, reporting a bad tag.
    bool checkTag() const;
    void setEmptyFlags();
    bool releaseForms(bool cleanupOnly);
    // One 8-bit store becomes the only valid form.
    void keepOnlyUtf8();
    void keepOnlyAnsi();
    template <class Append>
    bool replaceWithWide(const void* units, Append append);
    // Frees a store; wipes it first when the string is secure.
    void dropSb(StringBuffer& sb);
    void dropWide();
    void makeUtf8Current();
    void makeAnsiCurrent();
    void storeAnsi(DataBuffer& out, bool ok);
    void makeWideCurrent(bool utf16);
    // Appends the wide store's text (without its terminator) to out.
    bool convertWide(int toCodePage, DataBuffer& out) const;
    bool appendWideUnits(const void* units, unsigned n, bool utf16);
    bool setUtf8Only(const char* p, unsigned n);
    bool setAnsiOnly(const char* p, unsigned n);
    bool appendUtf8Bytes(const char* p, unsigned n);
    bool appendConvertedToUtf8(int fromCodePage, const unsigned char* p, unsigned n);
    // n bytes in the named charset appended as UTF-8.
    bool appendFromCharset(StringBuffer& charset, const void* p, unsigned n);

    uint32_t m_xsMagic;
    bool m_wideValid;
    bool m_ansiValid;
    bool m_utf8Valid;
    bool m_wideIsUtf16;
    DataBuffer m_wide;
    StringBuffer m_ansi;
    StringBuffer m_utf8;
};
