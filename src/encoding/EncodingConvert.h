// The charset converter: every conversion goes through UTF-16LE (code page
// 1200). UTF-8, UTF-16, UTF-32 and UTF-7 have their own code; the other
// byte charsets are read and written through process-wide tables built on
// first use. Characters above U+FFFF survive every path: surrogate pairs
// are joined into four-byte UTF-8 and one UTF-32 unit, and split back.
#pragma once

class DataBuffer;
class StringBuffer;
class LogBase;
class HashConvert;
class UnicodeLookup;
struct MbcsReader;

class EncodingConvert {
public:
    EncodingConvert();
    virtual ~EncodingConvert();

    // What a conversion writes for what it cannot convert. Two kinds of
    // error: bytes that are not text in the source charset (ill-formed UTF-8
    // by maximal subparts, a lone surrogate or cut unit of UTF-16 or UTF-32,
    // one error for an odd last byte of UTF-16 and the high surrogate before it,
    // an unmapped byte, an undecodable multi-byte sequence, a bad ISO-2022-JP
    // escape), and a character the target has no form for. Every reader
    // goes on after an error and keeps the text after it; an ASCII byte that
    // cannot be the second byte of a multi-byte code is read on its own.
    //   0  nothing (also 3, 4, 5 and every other value).
    //   1  the default bytes (setDefBytes), as given in the target charset.
    //   2  a hexadecimal character reference, written as text of the target:
    //      for a character the target lacks it names the code point
    //      (&#x1F600;); for source bytes that are not text it spells them
    //      (&#xFF;); for a lone surrogate, the unit (&#xD800;).
    //   6  the offending text converted to the alternate code page (or to the
    //      target when there is none).
    //   7  the offending source bytes unchanged. Into UTF-8, UTF-16, UTF-32
    //      and UTF-7, whose output stays well-formed, each byte becomes the
    //      character of its value (U+0080-U+00FF), so the text after it
    //      stays aligned; a lone surrogate there becomes U+FFFD.
    //   8  an unmapped byte of a single-byte charset read as U+00xx; other
    //      errors write nothing.
    // Output declared UTF-8, UTF-16 or UTF-32 is always well-formed.
    void setErrorAction(int action) { m_errorAction = action; }
    void setAltDestCodepage(int codePage) { m_altDestCodepage = codePage; }
    // Copies at most 100 bytes; null or n <= 0 leaves no default bytes.
    // A single default byte written into a UTF-16 or UTF-32 target becomes
    // one unit of that target.
    void setDefBytes(const unsigned char* bytes, int n);
    // For text shown to a reader: input that is not text in the source
    // charset becomes U+FFFD, whatever the error action, and is not reported
    // as a failure. The error action still decides characters the target
    // lacks.
    void setReplaceInvalid(bool on) { m_replaceInvalid = on; }
    // U+FFFD written for invalid input since construction.
    unsigned numReplaced() const { return m_numReplaced; }
    // Errors met since construction: sequences of source bytes that are not
    // text, and characters the target lacks.
    unsigned numInvalid() const { return m_numInvalid; }
    unsigned numUnmappable() const { return m_numUnmappable; }

    // True when b starts a two-byte (or longer) code of the multi-byte page.
    static bool isLeadByte(int codePage, unsigned char b);

    // All conversions append to out and never clear it. The result is
    // false when the source held bytes that are not text in a multi-byte
    // charset, in ISO-2022-JP, UTF-16, UTF-32 or UTF-7, or when a character
    // has no form in the target (what the error action wrote stands in its
    // place either way); bad UTF-8 into another form and unmapped
    // single-byte input leave it true, while text said to be UTF-8 that is
    // not reports false when converted to UTF-8 (how 8-bit text is tested
    // under a UTF-8 locale). A replacing converter (setReplaceInvalid)
    // reports only characters the target lacks.
    bool EncConvert(int fromCodePage, int toCodePage, const unsigned char* data, unsigned int len,
                    DataBuffer& out, LogBase& log);
    // Writes the target's byte-order mark (1200, 1201, 65001) first, also
    // for empty input or a failed conversion. A target of 0 is the source.
    bool EncConvertWithPreamble(int fromCodePage, int toCodePage, const unsigned char* data, unsigned int len,
                                DataBuffer& out, LogBase& log);

    bool ChConvert2(StringBuffer& fromCharset, int toCodePage, const unsigned char* data, unsigned int len,
                    DataBuffer& out, LogBase& log);
    bool ChConvert2p(const char* fromCharset, int toCodePage, const unsigned char* data, unsigned int len,
                     DataBuffer& out, LogBase& log);
    bool ChConvert3(int fromCodePage, StringBuffer& toCharset, const unsigned char* data, unsigned int len,
                    DataBuffer& out, LogBase& log);
    bool ChConvert3p(int fromCodePage, const char* toCharset, const unsigned char* data, unsigned int len,
                     DataBuffer& out, LogBase& log);
    bool ChConvert3_withPreamble(int fromCodePage, StringBuffer& toCharset, const unsigned char* data,
                                 unsigned int len, DataBuffer& out, LogBase& log);
    bool ChConvert(StringBuffer& fromCharset, StringBuffer& toCharset, const unsigned char* data,
                   unsigned int len, DataBuffer& out, LogBase& log);

    bool AnsiToMultiByte(int toCodePage, const char* text, int len, DataBuffer& out, LogBase& log);
    bool MultiByteToAnsi(int fromCodePage, const unsigned char* data, int len, DataBuffer& out, LogBase& log);
    bool OemToMultiByte(int toCodePage, const char* text, int len, DataBuffer& out, LogBase& log);
    bool MultiByteToOem(int fromCodePage, const unsigned char* data, int len, DataBuffer& out, LogBase& log);

    // True when the converter has (or can build) tables for the code page,
    // or handles it with its own code.
    static bool isSupportedCodePage(int codePage);

    // Frees the process-wide tables; only while no conversion runs. Later
    // conversions build what they need again.
    static void cleanupMemory();

    // ---- code-page tables ----
    // Decodes a table text (type character, base64 of the table data,
    // bzip2-compressed unless the type is 'x') into table. False when the
    // text does not decode; the table is then left as it was.
    static bool buildHash(const char* text, HashConvert& table, bool fromUnicode, LogBase& log);
    // The complete form: single-byte and double-byte entries as running sums.
    static bool buildFromComplete(const unsigned char* data, unsigned int len, HashConvert& table,
                                  bool fromUnicode, LogBase& log);
    // The difference form, applied to a filled from-Unicode table.
    static bool buildFromDiffs(const unsigned char* data, unsigned int len, HashConvert& table, LogBase& log);
    static bool buildSingleByteLookup(HashConvert& table, UnicodeLookup& lookup, LogBase& log);
    // Make sure the code page's table of that direction is published; true
    // also for a code page without tables, false only when memory is short.
    static bool ensureHashToUnicode(int codePage, LogBase& log);
    static bool ensureHashFromUnicode(int codePage, LogBase& log);

    int m_errorAction;
    int m_altDestCodepage;
    int m_numDefBytes;
    unsigned char m_defBytes[100];
    int m_fromCodePage;
    int m_toCodePage;
    bool m_inFirstHalf;
    bool m_inSecondHalf;
    bool m_replaceInvalid;
    unsigned m_numReplaced;
    unsigned m_numInvalid;
    unsigned m_numUnmappable;

private:
    // The two-stage converter of one run (source to target through UTF-16LE).
    bool convert_a(int fromCodePage, int toCodePage, const unsigned char* data, unsigned int len,
                   DataBuffer& out, LogBase& log);
    // convert_a with a mode for the first step of the UTF-7, UTF-32 and
    // UTF-16BE targets: when pivotStage is set and the target is 1200, the
    // replacements are recorded in escapes instead of the UTF-16 output.
    bool convertCore(int fromCodePage, int toCodePage, const unsigned char* data, unsigned int len,
                     DataBuffer& out, LogBase& log, bool pivotStage, DataBuffer* escapes);
    // Targets that are reached only through a UTF-16 pivot.
    bool convertViaPivot(int fromCodePage, int toCodePage, const unsigned char* data, unsigned int len,
                         DataBuffer& out, LogBase& log);
    // Reads a normalised source (65001, 65005, 65006, 65000, ISO-2022-JP,
    // x-user-defined or a table page) into UTF-16LE.
    bool readSource(int srcCodePage, const unsigned char* data, unsigned int len, DataBuffer& out, LogBase& log);
    // Writes UTF-16LE to any target the converter writes directly.
    bool writeTarget(int toCodePage, const unsigned char* data, unsigned int len, DataBuffer& out, LogBase& log);
    // writeTarget over the stretches between recorded replacements, which are
    // copied to the output unchanged.
    // prepared: the target's from-Unicode table when the caller resolved it
    // already (written without the per-call checks and logging).
    bool writeSegments(int toCodePage, const unsigned char* data, unsigned int len, const DataBuffer* escapes,
                       DataBuffer& out, LogBase& log, const HashConvert* prepared = nullptr);
    // The two stages run piece by piece through one reused intermediate,
    // from source offset start on (an earlier part written by a fused path).
    // A first half that fails cuts out back to outStart, as if nothing had
    // been written. okSoFar is the result of the part already written.
    // Picks a one-pass path for the pair when there is one, else convertTwoStage.
    bool convertTwoStageFast(int srcCodePage, int toCodePage, const unsigned char* data, unsigned int len,
                             DataBuffer& out, LogBase& log);
    bool convertTwoStage(int srcCodePage, int toCodePage, const unsigned char* data, unsigned int len,
                         unsigned start, bool okSoFar, unsigned outStart, DataBuffer& out, LogBase& log);
    // One-pass paths that skip the intermediate. Each returns the two-stage
    // result; on input it does not handle itself (a replacement to make, a
    // surrogate) it hands the rest to convertTwoStage.
    bool fastSingleByteToUtf8(int srcCodePage, const UnicodeLookup& table, const unsigned char* data, unsigned int len,
                              DataBuffer& out, LogBase& log);
    bool fastUtf8ToTable(int toCodePage, const HashConvert& table, const unsigned char* data, unsigned int len,
                         DataBuffer& out, LogBase& log);
    bool fastMultiByteToUtf8(const MbcsReader& reader, const unsigned char* data, unsigned int len,
                             DataBuffer& out, LogBase& log);
    bool checkTables(int codePage, LogBase& log);
    // The published tables of a page, built when missing; null (logged)
    // when they cannot be had.
    const UnicodeLookup* prepareSbcs(int codePage, LogBase& log);
    const HashConvert* prepareFromUnicode(int codePage, LogBase& log);
    // The reader of a multi-byte page, its tables built; false (logged) when
    // they cannot be had.
    bool prepareMbcs(int codePage, MbcsReader& reader, LogBase& log);
    // ISO-2022-KR through code page 949.
    bool convertFromIso2022Kr(int toCodePage, const unsigned char* data, unsigned int len, DataBuffer& out,
                              LogBase& log);
    bool convertToIso2022Kr(int fromCodePage, const unsigned char* data, unsigned int len, DataBuffer& out,
                            LogBase& log);
    // ISO-2022-JP (50220-50222) as the WHATWG Encoding Standard's state
    // machines read and write it, over the JIS X 0208 tables.
    bool decodeIso2022Jp(const unsigned char* data, unsigned int len, DataBuffer& out, LogBase& log);
    bool encodeIso2022Jp(const unsigned char* data, unsigned int len, DataBuffer& out, LogBase& log);
    // x-user-defined (50000): bytes 0x80-0xFF are U+F780-U+F7FF.
    bool decodeUserDefined(const unsigned char* data, unsigned int len, DataBuffer& out, LogBase& log);
    bool encodeUserDefined(const unsigned char* data, unsigned int len, DataBuffer& out, LogBase& log);
    // UTF-16 (and what UTF-7 decodes to) read as text: pairs joined, a lone
    // surrogate or a cut last character to the error action; UTF-16LE out,
    // or UTF-16BE (the target then being 1201).
    bool readUtf16(bool bigEndian, const unsigned char* data, unsigned int len, DataBuffer& out, LogBase& log,
                   bool outBigEndian = false);
    // The n bytes after the whole units of UTF-16 input (utf16WholeUnits):
    // one error. False when they were reported rather than replaced.
    bool readCutUtf16(const unsigned char* tail, unsigned n, DataBuffer& out, LogBase& log);
    bool readUtf7(const unsigned char* data, unsigned int len, DataBuffer& out, LogBase& log);
    // UTF-32 into the same form, kept well formed.
    bool copyUtf32(bool bigEndian, const unsigned char* data, unsigned int len, DataBuffer& out, LogBase& log);

    static bool ensureSbcsToUnicode(int codePage, LogBase& log);
    static bool ensureHashToUnicode1250(int codePage, LogBase& log);
    static bool ensureHashToUnicode8859(int codePage, LogBase& log);
    static bool ensureHashFromUnicode2(int codePage, LogBase& log);

    // First half: source to UTF-16LE.
    bool convertToUnicode(const unsigned char* data, unsigned int len, DataBuffer& out, LogBase& log);
    bool convertToUnicodeHC(int codePage, const unsigned char* data, unsigned int len, DataBuffer& out,
                            LogBase& log);
    // The readers take characters from offset start while the position is
    // below limit; a character may run past limit (look-ahead always reaches
    // len, so a piece reads exactly as the whole would). next receives the
    // position after the last character read.
    bool convertToUnicodeByLookup(const UnicodeLookup& table, const unsigned char* data, unsigned int len,
                                  DataBuffer& out, LogBase& log, unsigned start = 0, unsigned limit = ~0u,
                                  unsigned* next = nullptr);
    bool convertToUnicodeHCVar(const MbcsReader& reader, const unsigned char* data, unsigned int len,
                               DataBuffer& out, LogBase& log, unsigned start = 0, unsigned limit = ~0u,
                               unsigned* next = nullptr);
    template <int Form>
    bool decodeUtf8(const unsigned char* data, unsigned int len, DataBuffer& out, LogBase& log,
                    unsigned start = 0, unsigned limit = ~0u, unsigned* next = nullptr);
    // UTF-8 into UTF-8 from offset start: what is not well formed goes to
    // the error action.
    bool decodeUtf8Into8(const unsigned char* data, unsigned int len, DataBuffer& out, LogBase& log,
                         unsigned start);
    // UTF-32 straight to UTF-8 (U+0000 kept, as for UTF-8 input).
    bool convertUtf32ToUtf8(bool bigEndian, const unsigned char* data, unsigned int len, DataBuffer& out,
                            LogBase& log);
    template <int Form>
    bool decodeUtf32(bool bigEndian, const unsigned char* data, unsigned int len, DataBuffer& out, LogBase& log);

    // Second half: UTF-16LE to target.
    bool convertFromUnicode(const unsigned char* data, unsigned int len, DataBuffer& out, LogBase& log);
    bool convertFromUnicodeHC(int codePage, const unsigned char* data, unsigned int len, DataBuffer& out,
                              LogBase& log);
    bool convertFromUnicodeHC2(int codePage, const HashConvert& table, const unsigned char* data,
                               unsigned int len, DataBuffer& out, LogBase& log);
    template <int Form>
    bool encodeFromUtf16(const unsigned char* data, unsigned int len, DataBuffer& out, LogBase& log);

    // ---- errors: one rule per error action, whatever the reader or writer ----
    // n source bytes at p that are not text; singleByte: the source is a
    // single-byte charset (error action 8 reads such a byte as U+00xx).
    void handleInvalidBytes(const unsigned char* p, unsigned int n, bool singleByte, DataBuffer& out,
                            LogBase& log);
    void handleErrorFromSingleByte(const unsigned char* p, DataBuffer& out, LogBase& log);
    // A bad UTF-8 sequence: covers its maximal subpart, whose length it returns.
    int handleErrorFromUtf8(const unsigned char* p, int remaining, DataBuffer& out, LogBase& log);
    // A UTF-16 unit or UTF-32 value that is no character (a lone surrogate,
    // a value above U+10FFFF).
    void handleInvalidUnit(unsigned value, DataBuffer& out, LogBase& log);
    // A character without a mapping in the target: its code point and its
    // UTF-16LE units as stored (one, or the two of a pair).
    void handleErrorFromUnicode(unsigned codePoint, const unsigned char* units, int nUnits, DataBuffer& out,
                                LogBase& log);
    // Writes replacement bytes: recorded as an escape while the first half
    // fills an intermediate, else appended.
    void writeReplacement(const unsigned char* bytes, unsigned int n, DataBuffer& out);
    // The default bytes as the target takes them (see setDefBytes).
    void writeDefaultBytes(DataBuffer& out);
    // Writes a character as text of what is being written: a unit of the
    // intermediate in the first half, else the character in the target.
    void writeChar(unsigned codePoint, DataBuffer& out, LogBase& log);
    // Writes a character reference (ASCII text) as characters of the text
    // being written, so that it reads as that text in every target: UTF-16
    // and UTF-32 units, UTF-7, EBCDIC letters.
    void writeReferenceText(const char* ascii, DataBuffer& out, LogBase& log);
    // The target is a Unicode form, whose output must stay well formed.
    bool targetIsUnicode() const;
    // Counts input that is not text; for a replacing converter writes U+FFFD
    // and returns true (nothing more to write).
    bool countInvalid(DataBuffer& out, LogBase& log);
    // "&#x" + the value in hexadecimal + ";", as text of what is written.
    void writeCodePointReference(unsigned value, DataBuffer& out, LogBase& log);
    // A conversion inside an error handler: error action 0, own phase state.
    void nestedConvert(int fromCodePage, int toCodePage, const unsigned char* p, unsigned int n, DataBuffer& out,
                       LogBase& log);

    // Escapes of the first half under way: entries of offset (u32 LE), length
    // (u32 LE) and bytes. Kept beside the intermediate rather than inside it,
    // so that no text can be mistaken for an escape.
    DataBuffer* m_escapes;
};
