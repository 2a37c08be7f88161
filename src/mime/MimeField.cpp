#include "mime/MimeField.h"

#include <cstring>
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

// "charset" never takes quotes; other values when they hold a tspecial.
const char kQuoteTriggers[] = "\t '()-./;=";

}  // namespace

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

void MimeField::setMfContents(const char* name, const char* value, MimeControl& ctrl, LogBase& log)
{
    if (!isValidField())
        return;
    LogContextExitor ctx(log, "mfSetContents", mimeVerbose(log));
    m_name.setString(name ? name : "");
    m_name.trim2();
    m_value.setString(value ? value : "");
    setMfPostProcess(ctrl, log);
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
    setMfPostProcess(ctrl, log);
    return true;
}

void MimeField::setMfPostProcess(MimeControl& ctrl, LogBase& log)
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
    const char* v = m_value.getString();
    if (std::strchr(v, '?') &&
        (std::strstr(v, "?Q?") || std::strstr(v, "?B?") || std::strstr(v, "?q?") || std::strstr(v, "?b?"))) {
        m_allowEncode = true;
        if (!address) {
            ContentCoding::QB_DecodeToUtf8(m_value, log);
            // A stored field holds no NUL: one a word decodes to ("=00")
            // shows as '_', so the value (an attachment's name among it)
            // keeps what follows it instead of ending there.
            m_value.replaceCharAnsi('\0', '_');
        }
    }
    if (!address && (m_value.containsChar('\r') || m_value.containsChar('\n'))) {
        m_value.removeCharOccurances('\r');
        m_value.removeCharOccurances('\n');
    }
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
    m_value.trim2();
    if (mimeVerbose(log)) {
        log.LogDataSb("name", m_name);
        log.LogDataSb("value", m_value);
    }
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
    return false;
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

    if (cp >= 50220 && cp <= 50225 && is7bit) {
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
        if (is7bit) {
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
        if (useQ) {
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
        if (c == '"')
            inQ = !inQ;
        else if (c == ';' && !inQ)
            break;
    }
    value.appendN(reinterpret_cast<const char*>(data), i);
    value.trim2();
    if (value.getSize() > 0 && value.charAt(0) == '"') {
        quoted = true;
        value.removeChunk(0, 1);
    }
    if (value.getSize() > 0 && value.lastChar() == '"') {
        quoted = true;
        value.shorten(1);
    }
    return i;
}

bool MimeField::attrValueNeedsQuotes(const StringBuffer& attrName, const StringBuffer& written)
{
    if (attrName.equalsIgnoreCase("charset"))
        return false;
    // An RFC 2231 extended value (name*=charset'lang'%XX, or a name*N* piece)
    // is never quoted: its "'" and "%" are its own syntax.
    if (attrName.getSize() > 0 && attrName.lastChar() == '*')
        return false;
    return written.containsAnyOf(kQuoteTriggers);
}

void MimeField::emitMfAttributes(StringBuffer& out, bool useQ, const unsigned char* data, unsigned n, int codePage,
                                 LogBase& log) const
{
    LogContextExitor ctx(log, "emitMfAttributes", mimeVerbose(log));
    if (n > 999000000u)
        log.LogError("invalid dataSize detected.");
    if (codePage >= 50220 && codePage <= 50230 && hasIso2022Codes(data, (int)n)) {
        emitMfText(out, useQ, data, n, codePage, log);
        return;
    }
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
        if (d > pos)
            emitMfText(out, useQ, data + pos, d - pos, codePage, log);
        out.appendChar((char)data[d]);
        if (d + 1 >= n || data[d + 1] == 0)
            return;
        if (data[d] == ';') {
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
        unsigned used = captureAttrValue(data + d + 1, n - d - 1, value, quoted);
        pos = d + 1 + used;
        if (value.getSize() == 0) {
            if (quoted)
                out.append("\"\"");
        } else {
            StringBuffer written;
            emitMfText(written, useQ, reinterpret_cast<const unsigned char*>(value.getString()), value.getSize(),
                       codePage, log);
            if (attrValueNeedsQuotes(attrName, written)) {
                out.appendChar('"');
                out.append(written);
                out.appendChar('"');
            } else {
                out.append(written);
            }
        }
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
