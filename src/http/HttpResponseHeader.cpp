#include "http/HttpResponseHeader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "http/Cookie.h"

namespace {

bool isWs(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A Content-Length value: decimal digits only (RFC 9110 8.6), blanks around
// them allowed; a sign, a fraction or trailing text is refused, and so is a
// number that does not fit in 63 bits. -1 when refused.
int64_t contentLengthOf(const char* s)
{
    while (isWs(*s))
        ++s;
    if (*s < '0' || *s > '9')
        return -1;
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        if (v > (INT64_MAX - 9) / 10)
            return -1;
        v = v * 10 + (*s - '0');
    }
    while (isWs(*s))
        ++s;
    return *s ? -1 : v;
}

}  // namespace

HttpResponseHeader::HttpResponseHeader() : m_statusCode(0), m_contentLength(0), m_hasContentLength(false)
{
    m_fields.m_mimeControl.m_httpFields = true;
}

HttpResponseHeader::HttpResponseHeader(const HttpResponseHeader& other)
    : m_statusCode(0), m_contentLength(0), m_hasContentLength(false)
{
    m_fields.m_mimeControl.m_httpFields = true;
    copyFrom(other);
}

HttpResponseHeader::~HttpResponseHeader() {}

void HttpResponseHeader::copyFrom(const HttpResponseHeader& other)
{
    if (&other == this)
        return;
    m_statusCode = other.m_statusCode;
    m_reasonPhrase.setString(other.m_reasonPhrase);
    m_statusLine.setString(other.m_statusLine);
    m_contentLength = other.m_contentLength;
    m_hasContentLength = other.m_hasContentLength;
    LogNull log;
    m_fields.copyMimeHeaderFrom(other.m_fields, log);
}

void HttpResponseHeader::clearResponseHeader()
{
    m_fields.clear();
    m_reasonPhrase.clear();
    m_statusLine.clear();
    m_statusCode = 0;
    m_contentLength = 0;
    m_hasContentLength = false;
}

bool HttpResponseHeader::setRhFromDb(const DataBuffer& bytes, LogBase& log)
{
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
    return setRhFromStr(text.getString(), log);
}

bool HttpResponseHeader::setRhFromStr(const char* text, LogBase& log)
{
    clearResponseHeader();
    if (!text)
        return false;
    const char* cr = std::strchr(text, '\r');
    if (cr)
        m_statusLine.appendN(text, (unsigned)(cr - text));
    if (std::strncmp(text, "HTTP", 4) != 0)
        return false;
    // The code and the reason are looked for on the status line only.
    const char* lineEnd = cr ? cr : text + std::strlen(text);
    const char* blank = std::strchr(text, ' ');
    if (!blank || blank >= lineEnd)
        return false;
    const char* num = blank + 1;
    const char* p = num;
    while (p < lineEnd && (*p == ' ' || *p == '\t'))
        ++p;
    if (p < lineEnd && (*p == '+' || *p == '-'))
        ++p;
    if (p >= lineEnd || *p < '0' || *p > '9')
        return false;
    long code = std::strtol(num, nullptr, 10);
    if (code < 0 || code > 999)
        return false;
    m_statusCode = (int)code;
    // The reason is the rest of the status line after the code; a status
    // line with no reason (no blank after the code) has an empty one.
    while (p < lineEnd && *p >= '0' && *p <= '9')
        ++p;
    if (p < lineEnd && *p != ' ' && *p != '\t')
        return false;
    m_reasonPhrase.appendN(p, (unsigned)(lineEnd - p));
    m_reasonPhrase.trim2();

    const char* rest = cr ? cr : text + std::strlen(text);
    while (isWs(*rest))
        ++rest;
    StringBuffer clue;
    m_fields.loadMimeHeaderText(rest, nullptr, 0, clue, log);

    // RFC 9112 6.3: differing Content-Length values cannot be trusted;
    // repeats of one value are harmless. With chunked coding the length is
    // not the framing (the connection is closed after such a response).
    bool chunked = m_fields.hasFieldWithValueIgnoreCaseUtf8("Transfer-Encoding", "chunked");
    int n = m_fields.getNumFields();
    for (int i = 0; i < n; ++i) {
        MimeField* f = m_fields.getMimeField(i);
        if (!f || !f->m_name.equalsIgnoreCase("Content-Length"))
            continue;
        int64_t len = contentLengthOf(f->m_value.getString());
        if (len < 0) {
            log.LogError("Invalid Content-Length in the response header.");
            log.LogDataSb("contentLength", f->m_value);
            return false;
        }
        if (!m_hasContentLength) {
            m_hasContentLength = true;
            m_contentLength = len;
        } else if (len != m_contentLength && !chunked) {
            log.LogError("Conflicting Content-Length fields in the response header.");
            log.LogDataInt64("firstContentLength", m_contentLength);
            log.LogDataInt64("otherContentLength", len);
            return false;
        }
    }
    return true;
}

bool HttpResponseHeader::getHeaderFieldUtf8(const char* name, StringBuffer& out) const
{
    return m_fields.getMimeFieldUtf8(name, out);
}

bool HttpResponseHeader::hasHeaderField(const char* name) const
{
    return m_fields.hasField(name);
}

bool HttpResponseHeader::getHeaderSubFieldUtf8(const char* name, const char* attribute, StringBuffer& out) const
{
    LogNull log;
    return m_fields.getSubFieldUtf8(name, attribute, out, log);
}

bool HttpResponseHeader::getCharset(StringBuffer& out) const
{
    out.clear();
    return getHeaderSubFieldUtf8("Content-Type", "charset", out);
}

bool HttpResponseHeader::hasHeaderMatchingUtf8(const char* name, const char* pattern) const
{
    LogNull log;
    return m_fields.hasHeaderMatchingUtf8(name, pattern, true, log);
}

bool HttpResponseHeader::hasNtlmAuthenticate() const
{
    return m_fields.hasFieldWithValueIgnoreCaseUtf8("WWW-Authenticate", "NTLM");
}

bool HttpResponseHeader::getNtlmChallenge(StringBuffer& out) const
{
    out.clear();
    LogNull log;
    return m_fields.getMimeFieldStartingWith("WWW-Authenticate", "NTLM ", out, log);
}

bool HttpResponseHeader::hasNegotiateAuthenticate() const
{
    return m_fields.hasFieldWithValueIgnoreCaseUtf8("WWW-Authenticate", "Negotiate");
}

void HttpResponseHeader::getCookies(ExtPtrArray& cookies, const char* defaultDomain, LogBase& log) const
{
    Cookie::getCookies(m_fields, cookies, defaultDomain, log);
}

bool HttpResponseHeader::GetHeaderName(int index, StringBuffer& out) const
{
    LogNull log;
    return m_fields.getFieldNameUtf8(index, out, log);
}

bool HttpResponseHeader::GetHeaderValue(int index, StringBuffer& out) const
{
    LogNull log;
    return m_fields.getFieldValueUtf8(index, out, log);
}

void HttpResponseHeader::getFullHeader(StringBuffer& out, const _vnCharset& charset, LogBase& log) const
{
    out.setString(m_statusLine);
    StringBuffer fields;
    getHeader(fields, charset, log);
    if (fields.getSize() > 0) {
        out.append("\r\n");
        out.append(fields);
    }
}

void HttpResponseHeader::getHeader(StringBuffer& out, const _vnCharset& charset, LogBase& log) const
{
    StringBuffer fields;
    m_fields.getMimeHeader(fields, nullptr, charset, false, log);
    out.append(fields);
}

void HttpResponseHeader::getHeaderUtf8(StringBuffer& out, LogBase& log) const
{
    _vnCharset cs;
    cs.setByCodePage(65001);
    getHeader(out, cs, log);
}
