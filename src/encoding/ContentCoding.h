// Binary-to-text codings made on the stack around one call: base64 (lined
// and unlined), base64url, base32, base58, quoted-printable and its DKIM
// variant, RFC 2047 encoded words, RFC 2231 values, and the built-in
// content-type table.
//
// Encoders append to the caller's buffer and never clear it. Arrays returned
// through a length pointer are allocated with array new and freed by the
// caller with delete[].
#pragma once

class StringBuffer;
class DataBuffer;
class LogBase;
class Output;
class ProgressMonitor;

class ContentCoding {
public:
    ContentCoding();
    virtual ~ContentCoding();

    // Characters per base64 line and the quoted-printable line length.
    void setLineLength(unsigned n);
    unsigned getLineLength() const { return m_lineLength; }

    // ---- base64 ----
    // Lined base64, every line ended by CR LF; false only when out cannot
    // grow.
    bool encodeBase64(const void* data, unsigned n, StringBuffer& out) const;
    // The same text written to out in blocks of about 256 bytes, so progress
    // and abort are checked per block.
    bool encodeBase64ToOutput(const void* data, unsigned n, Output& out, ProgressMonitor* pm,
                              LogBase& log) const;
    static bool encodeBase64_noCrLf(const void* data, unsigned n, StringBuffer& out);
    static bool encodeModBase64_noCrLf(const void* data, unsigned n, StringBuffer& out);
    // alphabet: 64 characters.
    static bool encodeBase64_noCrLf_inner(const void* data, unsigned n, const char* alphabet,
                                          StringBuffer& out);

    // Replace out's content with the decoded bytes; false (out unchanged)
    // only when memory runs out.
    static bool decodeBase64ToDb(const char* text, unsigned len, DataBuffer& out);
    static bool decodeModBase64ToDb(const char* text, unsigned len, DataBuffer& out);
    // Null text or len 0: null, *outLen 0, ok true. ok false only when
    // memory runs out (or outLen is null).
    static unsigned char* decodeBase64_2(const char* text, unsigned len, unsigned* outLen, bool& ok);
    static unsigned char* decodeModBase64_2(const char* text, unsigned len, unsigned* outLen, bool& ok);
    // table: one of the 80-entry decode tables below, or the caller's own.
    static unsigned char* decodeBase64_2a(const char* text, unsigned len, const unsigned char* table,
                                          unsigned* outLen, bool& ok);
    // Null for null or empty text and when memory runs out.
    static unsigned char* decodeBase64(const char* text, unsigned len, unsigned* outLen);
    static unsigned char* decodeModBase64(const char* text, unsigned len, unsigned* outLen);
    static unsigned char* decodeBase64a(const char* text, unsigned len, const unsigned char* table,
                                        unsigned* outLen);
    // text is NUL-terminated; the decoded bytes are appended to out.
    static bool appendBase64(StringBuffer& out, const char* text);

    // Loose tests; none of them decodes.
    static bool isBase64(const char* text, unsigned len, LogBase& log);
    static bool isBase64_utf16LE(const char* text, unsigned byteCount);
    bool validateBase64(const char* text, unsigned len) const;

    // Upper bound for reserving space; saturates at 0xFFFFFFFF.
    static unsigned computeBase64Size(unsigned n, unsigned lineLength);

    // ---- base32 (RFC 4648 section 6) and base58 ----
    // The exact padded length; saturates at 0xFFFFFFFF.
    static unsigned computeBase32Size(unsigned n);
    static bool encodeBase32_noCrLf(const unsigned char* data, unsigned n, StringBuffer& out);
    // Appends; only complete groups of 8 characters are read.
    static bool decodeBase32(const char* text, unsigned len, DataBuffer& out);
    static bool encodeBase58(const void* data, unsigned n, StringBuffer& out);
    // text is NUL-terminated. Bad input is logged and nothing is appended.
    static bool decodeBase58(const char* text, DataBuffer& out, LogBase& log);

    // ---- quoted-printable (RFC 2045) ----
    // What it writes, decodeQuotedPrintable reads back as the same bytes.
    bool encodeQuotedPrintable(const void* data, unsigned n, StringBuffer& out) const;
    // NUL-terminated copy of the same text; null for empty input, a null
    // outLen or memory exhaustion.
    char* encodeQuotedPrintable(const void* data, unsigned n, unsigned* outLen) const;
    // Blocks of 2000 bytes.
    bool encodeQpToOutput(const void* data, unsigned n, Output& out, ProgressMonitor* pm,
                          LogBase& log) const;
    // Appends; false only for null or empty input (the text ends at a NUL).
    bool decodeQuotedPrintable(const char* text, unsigned n, DataBuffer& out) const;

    // DKIM quoted-printable (RFC 6376): every byte outside 33-126, and ';',
    // escaped.
    bool encodeDkimQuotedPrintable(const void* data, unsigned n, StringBuffer& out) const;
    static bool decodeDkimQuotedPrintable(const char* text, unsigned n, DataBuffer& out);

    // ---- RFC 2047 encoded words ----
    // New NUL-terminated arrays; null (length 0) for empty input.
    char* Q_Encode(const void* data, unsigned n, unsigned* outLen) const;
    char* Q_EncodeCommaToo(const void* data, unsigned n, unsigned* outLen) const;
    char* B_Encode(const void* data, unsigned n, unsigned* outLen) const;
    // n 0: text is NUL-terminated. Null for null or empty text.
    static unsigned char* Q_Decode(const char* text, unsigned n, unsigned* outLen);

    // One "=?charset?Q?...?=" word ("utf-8" for a null or empty charset).
    bool qEncodeData2(const void* data, unsigned n, const char* charset, StringBuffer& out) const;
    // One "=?charset?B?...?=" word; nothing for a null charset.
    bool bEncodeData2(const void* data, unsigned n, const char* charset, StringBuffer& out) const;
    // A B word for the CJK, Thai, Turkish and Arabic charsets, else a Q word;
    // text that already holds an encoded word is appended unchanged.
    bool qbEncodeData(const void* data, unsigned n, const char* charset, StringBuffer& out) const;
    // A header-field value as encoded words, folded into several words
    // joined by CR LF and a space when fold is set and the value is long.
    bool qEncodeForMimeField(const void* data, unsigned n, bool fold, int codePage,
                             const char* charset, StringBuffer& out) const;
    bool bEncodeForMimeField(const void* data, unsigned n, bool fold, int codePage,
                             const char* charset, StringBuffer& out) const;

    // Every encoded word of a header value decoded: appended as raw bytes,
    // or (ToUtf8) the value replaced by its UTF-8 text. With replaceInvalid
    // (text for a reader) bytes invalid in a word's charset, and any that are
    // not UTF-8 after the words are joined, become U+FFFD; without it they
    // are dropped or kept as they are.
    static bool QB_Decode(StringBuffer& value, DataBuffer& out);
    static bool QB_DecodeToUtf8(StringBuffer& value, LogBase& log, bool replaceInvalid = true);

    // An RFC 2231 parameter value (charset'language'percent-encoded text, or
    // plain text in the default charset) appended to out as UTF-8;
    // charsetOut receives the declared charset.
    static bool decodeStarEncoded(StringBuffer& value, const char* defaultCharset,
                                  StringBuffer& charsetOut, StringBuffer& out, LogBase& log);

    // ---- tables ----
    static const char kBase64Alphabet[65];
    static const char _modBase64_table[65];
    static const char kBase32Alphabet[34];
    static const char b58digits_ordered[59];
    static const char HexDigits[17];
    // Indexed by (character - '+'); 127 marks a character outside the
    // alphabet.
    static const unsigned char _base64DecodeTable[80];
    static const unsigned char _modbase64DecodeTable[80];
    // Indexed by the low 7 bits; 32 is '=', 0xFF outside the alphabet.
    static const unsigned char BASE32_TABLE[128];
    static const signed char vn_b58digits_map[128];

    unsigned m_lineLength;
    // Q words also escape ','.
    bool m_qEncodeCommas;
    // "=00XXXX;" in quoted-printable decodes to a numeric character reference.
    bool m_qpHtmlRefs;

private:
    template <class Sink>
    bool encodeBase64Lined(const unsigned char* p, unsigned n, Sink& sink) const;
    template <class Sink>
    bool encodeQpCore(const unsigned char* p, unsigned n, Sink& sink) const;
    char* qEncodeArray(const void* data, unsigned n, bool commas, unsigned* outLen) const;
    bool encodeForMimeField(const void* data, unsigned n, bool fold, int codePage,
                            const char* charset, bool useB, StringBuffer& out) const;
};

// The string at index of the built-in content-type table: pairs of content
// type (even index) and file extension without a dot (odd index), ended by
// two empty strings. Valid indexes 0 to 395; anything else gives "".
const char* vnMimeContentType(int index);
