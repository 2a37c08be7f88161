// One header field: a name and a value held in UTF-8 with its encoded words
// decoded, re-encoded for the target charset and folded when it is written.
// Three switches chosen from the name when the contents are set decide how:
// whether it may be folded, whether it may be encoded, and the grammar of its
// value (plain text, a value with ';'-separated attributes, an address list).
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"
#include "core/VornObject.h"

class ClsXml;
class LogBase;
class _vnCharset;

// The switches of the owning header that change how contents are taken in.
class MimeControl {
public:
    MimeControl() : m_httpFields(false), m_emailFields(false), m_keepOctets(false) {}
    virtual ~MimeControl() {}

    // HTTP headers: never folded, always text, encoded only when the value
    // arrived as encoded words.
    bool m_httpFields;
    // E-mail headers: the inner whitespace of trace and signature fields is
    // collapsed.
    bool m_emailFields;
    // Fields keep their values as the octets given or received: no charset
    // is guessed or converted and no encoded word is decoded. HTTP responses: a field value's obs-text is opaque octets and
    // HTTP has no encoded words (RFC 9110 5.5), so a Set-Cookie value, an
    // ETag or a Location goes back to the server exactly as it was sent.
    bool m_keepOctets;
};

class MimeField : public VornObject {
public:
    static constexpr uint32_t kMfMagic = 0x34AB8702;
    // Address lists longer than this are written as text, not taken apart
    // into addresses (whose objects would outweigh the text many times).
    static constexpr unsigned kMaxAddressListSize = 1u << 20;
    enum { kText = 1, kAttributes = 2, kAddressList = 3 };

    MimeField();
    ~MimeField() override;

    MimeField(const MimeField&) = delete;
    MimeField& operator=(const MimeField&) = delete;

    // Null when memory is exhausted.
    static MimeField* createNewObject();
    MimeField* cloneMimeField() const;

    bool isValidField() const { return m_magic == kMfMagic; }
    // Name and value lengths plus 4 (colon, blank, CRLF); 0 for a damaged field.
    unsigned getMimeFieldSize() const;
    // The whole name, ASCII case ignored.
    bool nameEquals(const char* name) const;

    // Contents given by the program: the name (trimmed) must be a field
    // name, and the value is kept as given, its encoded words not decoded
    // (HTTP headers excepted). A line break stays in a text value, which is
    // then written as encoded words; in a structured value (attributes, an
    // address list, a field never encoded) a line break before a blank or
    // TAB is folding and is unfolded, any other refuses the value. False,
    // with the reason logged, when the name or the value is refused.
    bool setMfContents(const char* name, const char* value, MimeControl& ctrl, LogBase& log);
    // The same for a new value under the name the field already has.
    bool setMfValue(const char* value, MimeControl& ctrl, LogBase& log);
    // One unfolded line "name: value" read from a message (its encoded
    // words decoded); false (field left empty) without a colon.
    bool setMfContentsSb(const StringBuffer& line, MimeControl& ctrl, LogBase& log);
    // Switches, name and value of other.
    void copyContentsFrom(const MimeField& other);

    // A name the program may give a field (RFC 5322 ftext): one or more
    // characters 33 to 126 other than ':'.
    static bool isFieldName(const StringBuffer& name);
    // The value appended as a reader takes it: an address list holding
    // encoded words is taken apart first and written again with its
    // display names decoded, quoted where they need it (decoding the whole
    // text would let a name's word spell an address); any other value, and
    // a list with no mailbox, as stored.
    void appendValueForReading(StringBuffer& out, LogBase& log) const;
    // RFC 2045 lets comments stand in Content-Type, Content-Disposition and
    // Content-Transfer-Encoding as in any structured field: each comment
    // outside a quoted string (nested ones, quoted pairs and an unclosed
    // one to the end among them) becomes one blank.
    static void dropComments(StringBuffer& value);
    // Content-Type, Content-Disposition or Content-Transfer-Encoding.
    static bool isMimeParamFieldName(const char* name);
    // The rule for structured text: a line break (CR LF, CR or LF) before a
    // blank or TAB is folding and is removed; false, text unchanged, when
    // another line break is left.
    static bool unfoldLineBreaks(StringBuffer& text);

    // Parameter values of attribute fields (Content-Type, -Disposition).
    // A quoted-string with '"' and '\' escaped.
    static void appendQuotedString(StringBuffer& out, const char* value, unsigned n);
    // "name=value" as a builder puts it into a field value: quoted when
    // alwaysQuote is set or the value holds a tspecial, and in RFC 2231 form
    // (name*=utf-8''%XX..., continued when long) when the value holds a
    // control character, which no quoted-string carries.
    static void appendParam(StringBuffer& out, const char* name, const char* value, bool alwaysQuote);
    // Undoes the escapes \" and \\ of a quoted parameter value.
    static void unescapeQuoted(StringBuffer& value);
    // Gives attr the value in a value of ';'-separated attributes, dropping
    // its RFC 2231 forms; appended when the value has no such attribute.
    static void replaceAttrValue(StringBuffer& fieldValue, const char* attr, const char* value);

    // Clears out, then writes name, ": " and the value encoded for charset.
    void emitMfEncoded(StringBuffer& out, const _vnCharset& charset, const MimeControl& ctrl, LogBase& log) const;
    // Appends the value encoded for charset.
    void emitMfEncodedValue(StringBuffer& out, const _vnCharset& charset, const MimeControl& ctrl,
                            LogBase& log) const;

    // Adds the field's child element to xml; false only when it cannot be made.
    bool mimeFieldToXml(ClsXml& xml, const _vnCharset& charset, const MimeControl& ctrl, LogBase& log) const;
    // The attribute form of Content-Type and Content-Disposition.
    bool mimeFieldAttrsXml(ClsXml& xml, LogBase& log) const;

    // A '(' followed by 'B', or a '$' followed by ')'.
    static bool hasIso2022Codes(const unsigned char* bytes, int n);
    bool needsEncoding(const unsigned char* bytes, unsigned n, int codePage, const MimeControl& ctrl,
                       LogBase& log) const;

    uint32_t m_magic;
    bool m_allowFold;
    bool m_allowEncode;
    unsigned char m_fieldKind;
    StringBuffer m_name;
    StringBuffer m_value;

private:
    bool takeContents(StringBuffer& name, const char* value, MimeControl& ctrl, LogBase& log);
    bool setMfPostProcess(MimeControl& ctrl, LogBase& log, bool fromProgram);
    void emitAttrValue(StringBuffer& out, bool useQ, const unsigned char* pieceText, unsigned pieceLen,
                       const StringBuffer& attrName, const StringBuffer& value, bool quoted, int codePage,
                       LogBase& log) const;
    void emitMfData(StringBuffer& out, bool useQ, const unsigned char* data, unsigned n, int codePage,
                    LogBase& log) const;
    void emitMfText(StringBuffer& out, bool useQ, const unsigned char* data, unsigned n, int codePage,
                    LogBase& log) const;
    void emitMfAttributes(StringBuffer& out, bool useQ, const unsigned char* data, unsigned n, int codePage,
                          LogBase& log) const;
    void emitMfAddressList(StringBuffer& out, bool useQ, int codePage, LogBase& log) const;
    void appendWithFolding(StringBuffer& out, const unsigned char* data, unsigned n) const;
    static unsigned captureAttrValue(const unsigned char* data, unsigned n, StringBuffer& value, bool& quoted);
    static bool attrValueNeedsQuotes(const StringBuffer& attrName, const StringBuffer& value);
};
