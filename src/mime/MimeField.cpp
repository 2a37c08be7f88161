#include "mime/MimeField.h"

#include <cstring>
#include <strings.h>
#include <new>

#include "core/ExtPtrArray.h"
#include "core/ExtPtrArraySb.h"
#include "core/DataBuffer.h"
#include "email/vnEmailAddress.h"
#include "encoding/CharsetNaming.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "xml/ClsXml.h"

namespace {

const char* const kAddressFields[] = {"to",        "from",      "cc",         "return-path",
                                      "sender",    "reply-to",  "resent-to",  "resent-cc",
                                      "resent-bcc", "resent-from", "VNX-Bounce-Address", "bcc"};

bool isAddressName(const StringBuffer& name)
{
    for (const char* f : kAddressFields)
        if (name.equalsIgnoreCase(f))
            return true;
    return false;
}

// Text fields of a fixed syntax, where an encoded word carrying a line
// break would be no value of theirs.
const char* const kStructuredText[] = {"date",           "message-id", "content-id",        "in-reply-to",
                                       "references",     "mime-version", "resent-date",     "resent-message-id",
                                       "content-length"};

bool isStructuredTextName(const StringBuffer& name)
{
    for (const char* f : kStructuredText)
        if (name.equalsIgnoreCase(f))
            return true;
    return false;
}

bool mimeVerbose(const LogBase& log)
{
    return log.m_verboseMime != 0;
}

bool is7bitBytes(const unsigned char* p, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        if (p[i] & 0x80)
            return false;
    return true;
}

// A parameter value is quoted when it holds one of these: the tspecials of
// RFC 2045 and the blank; charset values only then.
const char kTspecials[] = "\t ()<>@,;:\\\"/[]?=";
// Other values also for these.
const char kQuoteTriggers[] = "\t ()<>@,;:\\\"/[]?='-.";

bool hasWordStart(const unsigned char* p, unsigned n)
{
    for (unsigned i = 0; i + 1 < n; ++i)
        if (p[i] == '=' && p[i + 1] == '?')
            return true;
    return false;
}

bool hasWordMarker(const char* v)
{
    return std::strchr(v, '?') &&
           (std::strstr(v, "?Q?") || std::strstr(v, "?B?") || std::strstr(v, "?q?") || std::strstr(v, "?b?"));
}

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

bool hasControl(const unsigned char* p, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        if (isControl(p[i]))
            return true;
    return false;
}

// A value no quoted-string carries exactly: 8-bit bytes, control
// characters, or "=?", which readers decode inside quotes as well.
bool needsExtendedParam(const unsigned char* p, unsigned n)
{
    return !is7bitBytes(p, n) || hasControl(p, n) || hasWordStart(p, n);
}

// The attr-char of RFC 2231 / RFC 5987, the rest percent-encoded.
bool isAttrChar(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$&+-.^_`|~", c) != nullptr;
}

// name*=charset''%XX... or, when long, name*0*=charset''...; name*1*=...
// Pieces are cut between encoded characters; no value needs more than 99.
void appendExtended(StringBuffer& out, const char* name, const unsigned char* p, unsigned n, const char* charset)
{
    static const char kHex[] = "0123456789ABCDEF";
    StringBuffer enc;
    for (unsigned i = 0; i < n; ++i) {
        if (isAttrChar(p[i])) {
            enc.appendChar((char)p[i]);
        } else {
            enc.appendChar('%');
            enc.appendChar(kHex[p[i] >> 4]);
            enc.appendChar(kHex[p[i] & 15]);
        }
    }
    unsigned head = (unsigned)std::strlen(charset) + 2;
    bool utf8 = std::strcmp(charset, "utf-8") == 0;
    unsigned piece = 60;
    if ((enc.getSize() + head) / piece >= 90)
        piece = (enc.getSize() + head) / 90 + 3;
    if (enc.getSize() + head <= piece) {
        out.append(name);
        out.append("*=");
        out.append(charset);
        out.append("''");
        out.append(enc);
        return;
    }
    const char* e = enc.getString();
    unsigned total = enc.getSize(), pos = 0, index = 0;
    while (pos < total) {
        unsigned room = index == 0 ? (piece > head ? piece - head : 1) : piece;
        unsigned end = pos + room < total ? pos + room : total;
        // Never between '%' and its two digits, nor, in UTF-8, inside a
        // character (before a continuation byte %80 to %BF).
        if (end < total && end >= 1 && e[end - 1] == '%')
            end -= 1;
        else if (end < total && end >= 2 && e[end - 2] == '%')
            end -= 2;
        unsigned cut = end;
        while (utf8 && cut > pos + 3 && cut + 2 < total && e[cut] == '%' && (e[cut + 1] == '8' || e[cut + 1] == '9' ||
                                                                             e[cut + 1] == 'A' || e[cut + 1] == 'B'))
            cut -= 3;
        if (cut > pos)
            end = cut;
        if (end <= pos)
            end = pos + 3 < total ? pos + 3 : total;
        if (index > 0)
            out.append("; ");
        out.append(name);
        out.appendChar('*');
        out.append(index);
        out.append("*=");
        if (index == 0) {
            out.append(charset);
            out.append("''");
        }
        out.appendN(e + pos, end - pos);
        pos = end;
        ++index;
    }
}

}  // namespace

bool MimeField::unfoldLineBreaks(StringBuffer& v)
{
    const char* s = v.getString();
    unsigned n = v.getSize();
    StringBuffer out;
    for (unsigned i = 0; i < n; ++i) {
        char c = s[i];
        if (c != '\r' && c != '\n') {
            out.appendChar(c);
            continue;
        }
        unsigned j = i + 1;
        if (c == '\r' && j < n && s[j] == '\n')
            ++j;
        if (j >= n || (s[j] != ' ' && s[j] != '\t'))
            return false;
        i = j - 1;
    }
    v.takeSb(out);
    return true;
}

MimeField::MimeField() : m_magic(kMfMagic), m_allowFold(true), m_allowEncode(true), m_fieldKind(kText) {}

MimeField::~MimeField() { m_magic = 0; }

MimeField* MimeField::createNewObject()
{
    return new (std::nothrow) MimeField();
}

MimeField* MimeField::cloneMimeField() const
{
    if (!isValidField())
        return nullptr;
    MimeField* f = createNewObject();
    if (!f)
        return nullptr;
    f->m_allowFold = m_allowFold;
    f->m_allowEncode = m_allowEncode;
    f->m_fieldKind = m_fieldKind;
    f->m_name.setString(m_name);
    f->m_value.setString(m_value);
    return f;
}

unsigned MimeField::getMimeFieldSize() const
{
    if (!isValidField())
        return 0;
    return m_name.getSize() + m_value.getSize() + 4;
}

bool MimeField::nameEquals(const char* name) const
{
    if (!isValidField() || !name)
        return false;
    return m_name.equalsIgnoreCase(name);
}

bool MimeField::isFieldName(const StringBuffer& name)
{
    unsigned n = name.getSize();
    if (n == 0)
        return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name.getString());
    for (unsigned i = 0; i < n; ++i)
        if (p[i] < 33 || p[i] > 126 || p[i] == ':')
            return false;
    return true;
}

bool MimeField::setMfContents(const char* name, const char* value, MimeControl& ctrl, LogBase& log)
{
    if (!isValidField())
        return false;
    LogContextExitor ctx(log, "mfSetContents", mimeVerbose(log));
    StringBuffer n(name ? name : "");
    n.trim2();
    // A blank, colon or line break would end the name or the field early,
    // and the rest of the name would become text of its own.
    if (n.getSize() == 0 || (!ctrl.m_httpFields && !isFieldName(n))) {
        log.LogError("Header field name refused: a name is printable ASCII (33 to 126) without a colon.");
        log.LogDataQP_sb("fieldName", n);
        return false;
    }
    return takeContents(n, value, ctrl, log);
}

bool MimeField::setMfValue(const char* value, MimeControl& ctrl, LogBase& log)
{
    if (!isValidField())
        return false;
    StringBuffer name(m_name);
    return takeContents(name, value, ctrl, log);
}

// The new contents, or the old ones back when they are refused.
bool MimeField::takeContents(StringBuffer& name, const char* value, MimeControl& ctrl, LogBase& log)
{
    StringBuffer keepName, keepValue;
    keepName.takeSb(m_name);
    keepValue.takeSb(m_value);
    m_name.takeSb(name);
    m_value.setString(value ? value : "");
    if (setMfPostProcess(ctrl, log, true))
        return true;
    m_name.takeSb(keepName);
    m_value.takeSb(keepValue);
    return false;
}

void MimeField::copyContentsFrom(const MimeField& other)
{
    if (!isValidField() || !other.isValidField() || &other == this)
        return;
    m_allowFold = other.m_allowFold;
    m_allowEncode = other.m_allowEncode;
    m_fieldKind = other.m_fieldKind;
    m_name.setString(other.m_name);
    m_value.setString(other.m_value);
}

bool MimeField::setMfContentsSb(const StringBuffer& line, MimeControl& ctrl, LogBase& log)
{
    if (!isValidField())
        return false;
    LogContextExitor ctx(log, "mfSetContentsSb", mimeVerbose(log));
    m_name.clear();
    m_value.clear();
    const char* s = line.getString();
    const char* colon = std::strchr(s, ':');
    if (!colon)
        return false;
    m_name.appendN(s, (unsigned)(colon - s));
    m_name.trim2();
    const char* v = colon + 1;
    if (*v == ' ' || *v == '\t')
        ++v;
    m_value.append(v);
    setMfPostProcess(ctrl, log, false);
    return true;
}

bool MimeField::setMfPostProcess(MimeControl& ctrl, LogBase& log, bool fromProgram)
{
    LogContextExitor ctx(log, "setMfPostProcess", mimeVerbose(log));
    m_allowFold = true;
    m_allowEncode = true;
    m_fieldKind = kText;
    bool address = false;
    if (ctrl.m_httpFields) {
        m_allowFold = false;
        m_allowEncode = false;
    } else {
        address = isAddressName(m_name);
    }
    // A header that keeps octets holds no encoded words: "=?...?=" there is
    // what the peer sent, and stays so.
    if (!ctrl.m_keepOctets && hasWordMarker(m_value.getString())) {
        m_allowEncode = true;
        // Words read from a message are decoded here. A program's text is
        // kept as given: its "=?...?=" is text, and is written so that no
        // reader decodes it.
        if (!address && (!fromProgram || ctrl.m_httpFields)) {
            ContentCoding::QB_DecodeToUtf8(m_value, log);
            // A stored field holds no NUL: one a word decodes to ("=00")
            // shows as '_', so the value (an attachment's name among it)
            // keeps what follows it instead of ending there.
            m_value.replaceCharAnsi('\0', '_');
        }
    }
    if (!fromProgram || ctrl.m_httpFields)
        m_name.replaceChar5(" <>\"'", '-');
    if (ctrl.m_emailFields &&
        (m_name.equalsIgnoreCase("received") || m_name.equalsIgnoreCase("dkim-signature") ||
         m_name.equalsIgnoreCase("domainkey-signature"))) {
        m_value.replaceChar5("\t\r\n", ' ');
        while (m_value.replaceAllOccurances("  ", " ") > 0) {
        }
    }
    if (!ctrl.m_httpFields) {
        if (address) {
            m_fieldKind = kAddressList;
        } else if (m_name.equalsIgnoreCase("content-type") || m_name.equalsIgnoreCase("content-location") ||
                   m_name.equalsIgnoreCase("content-disposition")) {
            m_fieldKind = kAttributes;
            m_value.replaceCharAnsi('\t', ' ');
        }
    }
    if (m_allowEncode && (m_name.equalsIgnoreCase("received") || m_name.equalsIgnoreCase("content-transfer-encoding"))) {
        m_allowFold = false;
        m_allowEncode = false;
        m_value.replaceCharAnsi('\t', ' ');
    }
    if (m_allowFold && m_name.equalsIgnoreCase("user-agent"))
        m_allowFold = false;
    if (m_value.containsChar('\r') || m_value.containsChar('\n')) {
        // Text keeps its line breaks: it is written as encoded words, which
        // carry them. A structured value cannot, and would end the field.
        bool text = !ctrl.m_httpFields && m_fieldKind == kText && m_allowEncode && !isStructuredTextName(m_name);
        if (!text && (ctrl.m_httpFields || !fromProgram)) {
            // HTTP fields, and structured values read from a message, as
            // they always were: the line breaks go.
            m_value.removeCharOccurances('\r');
            m_value.removeCharOccurances('\n');
        } else if (!text && !unfoldLineBreaks(m_value)) {
            log.LogError("Header field value refused: a line break cannot stand in this field.");
            log.LogDataSb("fieldName", m_name);
            return false;
        }
    }
    m_value.trim2();
    if (mimeVerbose(log)) {
        log.LogDataSb("name", m_name);
        log.LogDataSb("value", m_value);
    }
    return true;
}

bool MimeField::hasIso2022Codes(const unsigned char* bytes, int n)
{
    if (!bytes)
        return false;
    for (int i = 0; i + 1 < n; ++i) {
        if ((bytes[i] == '(' && bytes[i + 1] == 'B') || (bytes[i] == '$' && bytes[i + 1] == ')'))
            return true;
    }
    return false;
}

bool MimeField::needsEncoding(const unsigned char* bytes, unsigned n, int codePage, const MimeControl&,
                              LogBase&) const
{
    if (!m_allowEncode || n == 0)
        return false;
    if (codePage >= 50220 && codePage <= 50230 && hasIso2022Codes(bytes, (int)n))
        return true;
    for (unsigned i = 0; i < n; ++i) {
        unsigned char c = bytes[i];
        if (c >= 0x80 || c == '\r' || c == '\n')
            return true;
    }
    // Text that spells "=?" goes out as encoded words whole: left as it
    // is, a reader would decode a look-alike of a word into other text.
    return hasWordStart(bytes, n);
}

void MimeField::emitMfEncoded(StringBuffer& out, const _vnCharset& charset, const MimeControl& ctrl,
                              LogBase& log) const
{
    out.clear();
    if (!isValidField())
        return;
    LogContextExitor ctx(log, "emitMfEncoded", mimeVerbose(log));
    out.append(m_name);
    out.append(": ");
    emitMfEncodedValue(out, charset, ctrl, log);
}

void MimeField::emitMfEncodedValue(StringBuffer& out, const _vnCharset& charset, const MimeControl&,
                                   LogBase& log) const
{
    if (!isValidField())
        return;
    LogContextExitor ctx(log, "emitMfEncodedValue", mimeVerbose(log));
    int cp = charset.getCodePage();
    if (mimeVerbose(log))
        log.LogDataLong("codePage", cp);
    const unsigned char* v = reinterpret_cast<const unsigned char*>(m_value.getString());
    unsigned n = m_value.getSize();
    bool is7bit = is7bitBytes(v, n);
    // The unencoded shortcuts below never carry a line break or "=?".
    bool asIs = is7bit && !m_value.containsChar('\r') && !m_value.containsChar('\n') && !hasWordStart(v, n);

    if (cp >= 50220 && cp <= 50225 && asIs) {
        if (mimeVerbose(log))
            log.LogInfo("Appending iso2022 7bit value.");
        out.append(m_value);
        return;
    }
    bool bRow = cp == 874 || cp == 932 || cp == 936 || cp == 949 || cp == 950 || cp == 1361 || cp == 52936 ||
                (cp >= 50001 && cp <= 64999) || cp == 1200 || cp == 1201 || cp == 1256 || cp == 20866 ||
                cp == 21866 || cp == 28596;
    if (bRow) {
        if (cp == 1200 || cp == 1201) {
            emitMfData(out, false, v, n, 65001, log);
            return;
        }
        DataBuffer conv;
        EncodingConvert ec;
        if (ec.EncConvert(65001, cp, v, n, conv, log))
            emitMfData(out, false, conv.getData2(), conv.getSize(), cp, log);
        else
            emitMfData(out, false, v, n, 65001, log);
        return;
    }
    if (cp == 20127) {
        if (asIs) {
            if (mimeVerbose(log))
                log.LogInfo("Appending 7bit value. (us-ascii)");
            appendWithFolding(out, v, n);
        } else {
            if (mimeVerbose(log))
                log.LogInfo("Appending 8bit utf-8 value. (us-ascii email)");
            emitMfData(out, false, v, n, 65001, log);
        }
        return;
    }
    if (cp == 65001) {
        emitMfData(out, is7bit, v, n, 65001, log);
        return;
    }
    DataBuffer conv;
    EncodingConvert ec;
    if (ec.EncConvert(65001, cp, v, n, conv, log)) {
        emitMfData(out, true, conv.getData2(), conv.getSize(), cp, log);
        return;
    }
    if (cp == 1252 || cp == 28591) {
        DataBuffer conv2;
        EncodingConvert ec2;
        if (ec2.EncConvert(65001, 28592, v, n, conv2, log)) {
            emitMfData(out, true, conv2.getData2(), conv2.getSize(), 28592, log);
            return;
        }
    }
    emitMfData(out, true, v, n, 65001, log);
}

void MimeField::emitMfData(StringBuffer& out, bool useQ, const unsigned char* data, unsigned n, int codePage,
                           LogBase& log) const
{
    if (n == 0)
        return;
    LogContextExitor ctx(log, "emitMfData", mimeVerbose(log));
    if (m_fieldKind == kAddressList) {
        StringBuffer probe;
        probe.appendN(reinterpret_cast<const char*>(data), n);
        // A list too long to take apart goes out as the text it is.
        if (probe.containsSubstringNoCase("undisclosed-recipients") || n > kMaxAddressListSize)
            emitMfText(out, useQ, data, n, codePage, log);
        else
            emitMfAddressList(out, useQ, codePage, log);
        return;
    }
    if (m_fieldKind == kAttributes) {
        emitMfAttributes(out, useQ, data, n, codePage, log);
        return;
    }
    emitMfText(out, useQ, data, n, codePage, log);
}

void MimeField::emitMfText(StringBuffer& out, bool useQ, const unsigned char* data, unsigned n, int codePage,
                           LogBase& log) const
{
    LogContextExitor ctx(log, "emitMfText", mimeVerbose(log));
    if (codePage == 65000)
        codePage = 65001;
    MimeControl none;
    if (needsEncoding(data, n, codePage, none, log)) {
        StringBuffer charset;
        if (codePage != 0)
            CharsetNaming::GetCharsetName(codePage, charset);
        bool fold = m_allowFold && m_fieldKind == kText;
        ContentCoding cc;
        // The B encoder leaves 7-bit text without line breaks as it is;
        // text encoded only for its "=?" takes Q words.
        bool plain = is7bitBytes(data, n) && !std::memchr(data, '\r', n) && !std::memchr(data, '\n', n) &&
                     !std::memchr(data, 0x1B, n);
        if (useQ || plain) {
            if (m_fieldKind == kAddressList)
                cc.m_qEncodeCommas = true;
            cc.qEncodeForMimeField(data, n, fold, codePage, charset.getSize() ? charset.getString() : nullptr, out);
        } else {
            cc.bEncodeForMimeField(data, n, fold, codePage, charset.getSize() ? charset.getString() : nullptr, out);
        }
        return;
    }
    if (m_allowFold)
        appendWithFolding(out, data, n);
    else
        out.appendN(reinterpret_cast<const char*>(data), n);
}

void MimeField::appendWithFolding(StringBuffer& out, const unsigned char* data, unsigned n) const
{
    unsigned column = out.getSize();
    if (!m_allowFold || column + n <= 78) {
        out.appendN(reinterpret_cast<const char*>(data), n);
        return;
    }
    bool inQuotes = false;
    for (unsigned i = 0; i < n; ++i) {
        unsigned char c = data[i];
        if (c == '"')
            inQuotes = !inQuotes;
        bool last = i + 1 >= n;
        unsigned char d = last ? 0 : data[i + 1];
        if (!inQuotes && column >= 33 && !last && d != '>') {
            if (c == ' ' && column > 68) {
                out.append("\r\n ");
                column = 0;
                continue;
            }
            if (m_fieldKind != kText && (c == ',' || c == ';') && d == ' ') {
                out.appendChar((char)c);
                out.append("\r\n ");
                ++i;
                column = 0;
                continue;
            }
        }
        out.appendChar((char)c);
        ++column;
    }
}

// The value after '=' up to the first ';' outside quotes; a backslash in
// quotes takes the next byte with it. A quoted value loses its quotes and
// escapes.
unsigned MimeField::captureAttrValue(const unsigned char* data, unsigned n, StringBuffer& value, bool& quoted)
{
    value.clear();
    quoted = false;
    bool inQ = false;
    unsigned i = 0;
    for (; i < n; ++i) {
        unsigned char c = data[i];
        if (c == 0)
            break;
        if (inQ && c == '\\' && i + 1 < n && data[i + 1] != 0)
            ++i;
        else if (c == '"')
            inQ = !inQ;
        else if (c == ';' && !inQ)
            break;
    }
    value.appendN(reinterpret_cast<const char*>(data), i);
    value.trim2();
    if (value.getSize() > 0 && value.charAt(0) == '"') {
        quoted = true;
        // The quoted-string, then whatever follows its closing quote.
        const char* p = value.getString();
        unsigned len = value.getSize(), k = 1;
        StringBuffer inner;
        for (; k < len && p[k] != '"'; ++k) {
            if (p[k] == '\\' && k + 1 < len && (p[k + 1] == '"' || p[k + 1] == '\\'))
                ++k;
            inner.appendChar(p[k]);
        }
        if (k + 1 < len)
            inner.appendN(p + k + 1, len - k - 1);
        value.takeSb(inner);
    } else if (value.getSize() > 0 && value.lastChar() == '"') {
        quoted = true;
        value.shorten(1);
    }
    return i;
}

bool MimeField::attrValueNeedsQuotes(const StringBuffer& attrName, const StringBuffer& value)
{
    // An RFC 2231 extended value (name*=charset'lang'%XX, or a name*N* piece)
    // is never quoted: its "'" and "%" are its own syntax.
    if (attrName.getSize() > 0 && attrName.lastChar() == '*')
        return false;
    return value.containsAnyOf(attrName.equalsIgnoreCase("charset") ? kTspecials : kQuoteTriggers);
}

void MimeField::emitAttrValue(StringBuffer& out, bool useQ, const unsigned char* pieceText, unsigned pieceLen,
                              const StringBuffer& attrName, const StringBuffer& value, bool quoted, int codePage,
                              LogBase& log) const
{
    const unsigned char* v = reinterpret_cast<const unsigned char*>(value.getString());
    unsigned vn = value.getSize();
    bool extended = attrName.getSize() > 0 && attrName.lastChar() == '*';
    if (!extended && attrName.getSize() > 0 && needsExtendedParam(v, vn)) {
        // 8-bit text, control characters and "=?" go in RFC 2231 form, which
        // every reader takes as the exact bytes; an encoded word inside
        // quotes is not decoded by all, and decoded where it was text.
        unsigned lead = 0;
        while (lead < pieceLen && (pieceText[lead] == ' ' || pieceText[lead] == '\t'))
            ++lead;
        out.appendN(reinterpret_cast<const char*>(pieceText), lead);
        StringBuffer charset;
        if (codePage == 0 || codePage == 65001 || !CharsetNaming::GetCharsetName(codePage, charset) ||
            charset.getSize() == 0)
            charset.setString("utf-8");
        StringBuffer ext;
        appendExtended(ext, attrName.getString(), v, vn, charset.getString());
        appendWithFolding(out, reinterpret_cast<const unsigned char*>(ext.getString()), ext.getSize());
        return;
    }
    if (pieceLen > 0)
        emitMfText(out, useQ, pieceText, pieceLen, codePage, log);
    out.appendChar('=');
    if (vn == 0) {
        if (quoted)
            out.append("\"\"");
        return;
    }
    if (attrValueNeedsQuotes(attrName, value))
        appendQuotedString(out, value.getString(), vn);
    else
        out.append(value);
}

void MimeField::emitMfAttributes(StringBuffer& out, bool useQ, const unsigned char* data, unsigned n, int codePage,
                                 LogBase& log) const
{
    LogContextExitor ctx(log, "emitMfAttributes", mimeVerbose(log));
    if (n > 999000000u)
        log.LogError("invalid dataSize detected.");
    unsigned pos = 0;
    while (pos < n) {
        unsigned d = pos;
        while (d < n && data[d] != 0 && data[d] != ';' && data[d] != '=')
            ++d;
        if (d >= n) {
            emitMfText(out, useQ, data + pos, n - pos, codePage, log);
            return;
        }
        if (data[d] == 0)
            return;
        if (data[d] == ';') {
            if (d > pos)
                emitMfText(out, useQ, data + pos, d - pos, codePage, log);
            out.appendChar(';');
            if (d + 1 >= n || data[d + 1] == 0)
                return;
            pos = d + 1;
            continue;
        }
        // An attribute value follows '='.
        StringBuffer attrName;
        unsigned ns = pos;
        while (ns < d && (data[ns] == ' ' || data[ns] == '\t'))
            ++ns;
        attrName.appendN(reinterpret_cast<const char*>(data + ns), d - ns);
        attrName.trim2();
        StringBuffer value;
        bool quoted = false;
        unsigned used = d + 1 < n ? captureAttrValue(data + d + 1, n - d - 1, value, quoted) : 0;
        emitAttrValue(out, useQ, data + pos, d - pos, attrName, value, quoted, codePage, log);
        pos = d + 1 + used;
        if (pos < n && data[pos] == ';') {
            out.appendChar(';');
            ++pos;
        }
        // A run of whitespace after ';' is written as one character.
        unsigned ws = pos;
        while (ws < n && (data[ws] == ' ' || data[ws] == '\t'))
            ++ws;
        if (ws > pos && ws < n && data[ws] != 0)
            pos = ws - 1;
        else
            pos = ws;
        if (pos >= n || data[pos] == 0)
            return;
    }
}

void MimeField::emitMfAddressList(StringBuffer& out, bool useQ, int codePage, LogBase& log) const
{
    LogContextExitor ctx(log, "emitMfAddressList", mimeVerbose(log));
    ExtPtrArray list;
    list.m_ownsObjects = true;
    _vnEmailAddress::parseAndLoadList(m_value.getString(), list, log);
    _vnEmailAddress::emitAsMimeField(list, codePage, true, useQ, out, log);
}

void MimeField::dropComments(StringBuffer& value)
{
    const char* s = value.getString();
    if (!std::strchr(s, '('))
        return;
    StringBuffer out;
    bool inQuotes = false;
    for (unsigned i = 0, n = value.getSize(); i < n; ++i) {
        char c = s[i];
        if (inQuotes) {
            out.appendChar(c);
            if (c == '\\' && i + 1 < n)
                out.appendChar(s[++i]);
            else if (c == '"')
                inQuotes = false;
            continue;
        }
        if (c == '"') {
            inQuotes = true;
            out.appendChar(c);
            continue;
        }
        if (c != '(') {
            out.appendChar(c);
            continue;
        }
        unsigned depth = 1;
        for (++i; i < n && depth; ++i) {
            if (s[i] == '\\')
                ++i;
            else if (s[i] == '(')
                ++depth;
            else if (s[i] == ')')
                --depth;
        }
        --i;
        out.appendChar(' ');
    }
    value.takeSb(out);
}

bool MimeField::isMimeParamFieldName(const char* name)
{
    return name && (strcasecmp(name, "content-type") == 0 || strcasecmp(name, "content-disposition") == 0 ||
                    strcasecmp(name, "content-transfer-encoding") == 0);
}

void MimeField::appendValueForReading(StringBuffer& out, LogBase& log) const
{
    if (!isValidField())
        return;
    if (m_fieldKind != kAddressList || !m_value.containsSubstring("=?") || m_value.getSize() > kMaxAddressListSize) {
        out.append(m_value);
        return;
    }
    ExtPtrArray list;
    list.m_ownsObjects = true;
    _vnEmailAddress::parseAndLoadList(m_value.getString(), list, log);
    if (list.getSize() == 0)
        out.append(m_value);
    else
        _vnEmailAddress::emitForReading(list, " ", out, log);
}

void MimeField::appendQuotedString(StringBuffer& out, const char* value, unsigned n)
{
    out.appendChar('"');
    for (unsigned i = 0; i < n; ++i) {
        if (value[i] == '"' || value[i] == '\\')
            out.appendChar('\\');
        out.appendChar(value[i]);
    }
    out.appendChar('"');
}

void MimeField::appendParam(StringBuffer& out, const char* name, const char* value, bool alwaysQuote)
{
    const char* v = value ? value : "";
    unsigned n = (unsigned)std::strlen(v);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(v);
    StringBuffer nm(name ? name : "");
    if (hasControl(b, n) && nm.lastChar() != '*') {
        appendExtended(out, nm.getString(), b, n, "utf-8");
        return;
    }
    out.append(nm);
    out.appendChar('=');
    StringBuffer sv(v);
    if (alwaysQuote || n == 0 || sv.containsAnyOf(kTspecials))
        appendQuotedString(out, v, n);
    else
        out.append(sv);
}

void MimeField::unescapeQuoted(StringBuffer& value)
{
    if (!value.containsChar('\\'))
        return;
    const char* p = value.getString();
    unsigned n = value.getSize();
    StringBuffer out;
    for (unsigned i = 0; i < n; ++i) {
        if (p[i] == '\\' && i + 1 < n && (p[i + 1] == '"' || p[i + 1] == '\\'))
            ++i;
        out.appendChar(p[i]);
    }
    value.takeSb(out);
}

void MimeField::replaceAttrValue(StringBuffer& fieldValue, const char* attr, const char* value)
{
    ExtPtrArraySb parts;
    parts.m_ownsObjects = true;
    fieldValue.split(parts, ';', true, true);
    StringBuffer out;
    StringBuffer star(attr);
    star.appendChar('*');
    bool done = false;
    for (int i = 0; i < parts.getSize(); ++i) {
        StringBuffer* p = parts.sbAt(i);
        if (!p)
            continue;
        StringBuffer name, v;
        if (i > 0) {
            p->splitAttrValue(name, v, false);
            if (name.beginsWithIgnoreCase(star.getString()))
                continue;
        }
        if (out.getSize() != 0)
            out.appendChar(';');
        if (i > 0 && name.equalsIgnoreCase(attr)) {
            if (done)
                continue;
            out.appendChar(' ');
            appendParam(out, attr, value, true);
            done = true;
            continue;
        }
        out.append(*p);
    }
    if (!done) {
        out.append("; ");
        appendParam(out, attr, value, true);
    }
    fieldValue.takeSb(out);
}

bool MimeField::mimeFieldAttrsXml(ClsXml& xml, LogBase&) const
{
    if (!m_value.containsChar(';')) {
        xml.put_ContentUtf8(m_value.getString());
        return true;
    }
    ExtPtrArraySb parts;
    parts.m_ownsObjects = true;
    m_value.split(parts, ';', true, true);
    for (int i = 0; i < parts.getSize(); ++i) {
        StringBuffer* p = parts.sbAt(i);
        if (!p)
            continue;
        if (i == 0) {
            StringBuffer c(*p);
            c.trim2();
            xml.put_ContentUtf8(c.getString());
            continue;
        }
        if (!p->containsChar('='))
            continue;
        StringBuffer name, value;
        p->splitAttrValue(name, value, false);
        name.trim2();
        value.trim2();
        if (value.getSize() >= 2 && value.charAt(0) == '"' && value.lastChar() == '"') {
            value.shorten(1);
            value.removeChunk(0, 1);
            unescapeQuoted(value);
        }
        if (name.getSize() > 0)
            xml.addAttribute(name.getString(), value.getString());
    }
    return true;
}

bool MimeField::mimeFieldToXml(ClsXml& xml, const _vnCharset& charset, const MimeControl& ctrl, LogBase& log) const
{
    if (!isValidField())
        return false;
    LogContextExitor ctx(log, "mimeFieldToXml");
    StringBuffer tag(m_name);
    tag.toLowerCase();
    ClsXml* child = xml.newChild(tag.getString(), "");
    if (!child)
        return false;
    if (tag.equals("return-path") || tag.equals("vnx-bounce-address") || tag.equals("from") || tag.equals("sender") ||
        tag.equals("reply-to")) {
        _vnEmailAddress a;
        if (a.loadSingleEmailAddr(m_value.getString(), log))
            a.toAddrXml(*child, log);
    } else if ((tag.equals("to") || tag.equals("cc") || tag.equals("bcc") || tag.equals("x-rcpt-to")) &&
               m_value.getSize() > kMaxAddressListSize) {
        child->appendNewChild2("description", m_value.getString());
    } else if (tag.equals("to") || tag.equals("cc") || tag.equals("bcc") || tag.equals("x-rcpt-to")) {
        ExtPtrArray list;
        list.m_ownsObjects = true;
        _vnEmailAddress::parseAndLoadList(m_value.getString(), list, log);
        for (int i = 0; i < list.getSize(); ++i) {
            _vnEmailAddress* a = static_cast<_vnEmailAddress*>(list.elementAt(i));
            if (a)
                a->toAddrXml(*child, log);
        }
        if (list.getSize() == 0)
            child->appendNewChild2("description", m_value.getString());
    } else if (tag.equals("content-type") || tag.equals("content-disposition")) {
        mimeFieldAttrsXml(*child, log);
    } else {
        StringBuffer v;
        emitMfEncodedValue(v, charset, ctrl, log);
        child->put_ContentUtf8(v.getString());
    }
    child->deleteSelf();
    return true;
}
