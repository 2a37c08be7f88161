#include "http/HttpResponseHeader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/XString.h"
#include "encoding/Utf.h"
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

HttpResponseHeader::HttpResponseHeader()
    : m_statusCode(0), m_versionMajor(0), m_versionMinor(0), m_contentLength(0), m_hasContentLength(false)
{
    m_fields.m_mimeControl.m_httpFields = true;
    m_fields.m_mimeControl.m_keepOctets = true;
}

HttpResponseHeader::HttpResponseHeader(const HttpResponseHeader& other)
    : m_statusCode(0), m_versionMajor(0), m_versionMinor(0), m_contentLength(0), m_hasContentLength(false)
{
    m_fields.m_mimeControl.m_httpFields = true;
    m_fields.m_mimeControl.m_keepOctets = true;
    copyFrom(other);
}

HttpResponseHeader::~HttpResponseHeader() {}

void HttpResponseHeader::copyFrom(const HttpResponseHeader& other)
{
    if (&other == this)
        return;
    m_statusCode = other.m_statusCode;
    m_versionMajor = other.m_versionMajor;
    m_versionMinor = other.m_versionMinor;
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
    m_versionMajor = 0;
    m_versionMinor = 0;
    m_contentLength = 0;
    m_hasContentLength = false;
}

bool HttpResponseHeader::setRhFromDb(const DataBuffer& bytes, LogBase& log)
{
    // RFC 9110 5.5: a field value holding NUL is refused, not cut short
    // (a cut would lose the fields after it, Content-Length among them).
    if (bytes.getSize() > 0 && std::memchr(bytes.getData2(), 0, bytes.getSize())) {
        clearResponseHeader();
        log.LogError("The response header holds a NUL byte: refused.");
        return false;
    }
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
    return setRhFromStr(text.getString(), log);
}

bool HttpResponseHeader::setRhFromStr(const char* text, LogBase& log)
{
    clearResponseHeader();
    if (!text)
        return false;
    // RFC 9112 4: status-line = "HTTP/" DIGIT "." DIGIT SP 3DIGIT SP
    // [reason-phrase]; a line that ends after the code is taken too.
    const char* lineEnd = text + std::strcspn(text, "\r\n");
    m_statusLine.appendN(text, (unsigned)(lineEnd - text));
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (lineEnd - text < 12 || std::strncmp(text, "HTTP/", 5) != 0 || !digit(text[5]) || text[6] != '.' ||
        !digit(text[7]) || text[8] != ' ' || !digit(text[9]) || !digit(text[10]) || !digit(text[11]) ||
        (lineEnd - text > 12 && text[12] != ' ')) {
        if (m_statusLine.getSize() > 0) {
            log.LogError("Not an HTTP/x.y status line.");
            StringBuffer shown;
            shown.appendN(m_statusLine.getString(), m_statusLine.getSize() < 80 ? m_statusLine.getSize() : 80);
            log.LogDataQP("statusLine", shown.getString());
        }
        return false;
    }
    m_versionMajor = text[5] - '0';
    m_versionMinor = text[7] - '0';
    m_statusCode = (text[9] - '0') * 100 + (text[10] - '0') * 10 + (text[11] - '0');
    if (lineEnd - text > 12)
        m_reasonPhrase.appendN(text + 13, (unsigned)(lineEnd - text - 13));
    m_reasonPhrase.trim2();

    const char* rest = lineEnd;
    while (isWs(*rest))
        ++rest;
    StringBuffer clue;
    m_fields.loadMimeHeaderText(rest, nullptr, 0, clue, log);

    // RFC 9112 6.3: differing Content-Length values cannot be trusted;
    // repeats of one value are harmless. With a transfer coding the length
    // is not the framing (the connection is closed after such a response).
    bool chunked = m_fields.hasField("Transfer-Encoding");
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

void HttpResponseHeader::transferCodings(std::vector<std::string>& out) const
{
    out.clear();
    int n = m_fields.getNumFields();
    for (int i = 0; i < n; ++i) {
        const MimeField* f = m_fields.getMimeField(i);
        if (!f || !f->m_name.equalsIgnoreCase("Transfer-Encoding"))
            continue;
        const char* p = f->m_value.getString();
        while (*p) {
            const char* end = std::strchr(p, ',');
            if (!end)
                end = p + std::strlen(p);
            std::string item(p, end);
            // A coding's parameters (";q=...") are not part of its name.
            item = item.substr(0, item.find(';'));
            size_t a = item.find_first_not_of(" \t\r\n");
            size_t b = item.find_last_not_of(" \t\r\n");
            if (a != std::string::npos) {
                item = item.substr(a, b - a + 1);
                for (char& c : item)
                    if (c >= 'A' && c <= 'Z')
                        c = (char)(c - 'A' + 'a');
                out.push_back(item);
            }
            p = *end ? end + 1 : end;
        }
    }
}

HttpResponseHeader::Framing HttpResponseHeader::bodyFraming(bool headRequest) const
{
    if (headRequest || (m_statusCode >= 100 && m_statusCode < 200) || m_statusCode == 204 || m_statusCode == 304)
        return Framing::None;
    if (m_fields.hasField("Transfer-Encoding")) {
        std::vector<std::string> codings;
        transferCodings(codings);
        return !codings.empty() && codings.back() == "chunked" ? Framing::Chunked : Framing::UntilClose;
    }
    return m_hasContentLength ? Framing::Length : Framing::UntilClose;
}

bool HttpResponseHeader::hasFieldToken(const char* name, const char* token) const
{
    size_t tlen = std::strlen(token);
    int n = m_fields.getNumFields();
    for (int i = 0; i < n; ++i) {
        const MimeField* f = m_fields.getMimeField(i);
        if (!f || !f->m_name.equalsIgnoreCase(name))
            continue;
        const char* p = f->m_value.getString();
        while (*p) {
            while (*p == ' ' || *p == '\t' || *p == ',')
                ++p;
            const char* start = p;
            while (*p && *p != ',')
                ++p;
            const char* end = p;
            while (end > start && (end[-1] == ' ' || end[-1] == '\t'))
                --end;
            if ((size_t)(end - start) == tlen && strncasecmp(start, token, tlen) == 0)
                return true;
        }
    }
    return false;
}

bool HttpResponseHeader::keepsConnection(bool viaProxy) const
{
    const char* field = "Connection";
    if (viaProxy && !m_fields.hasField("Connection") && m_fields.hasField("Proxy-Connection"))
        field = "Proxy-Connection";
    if (hasFieldToken(field, "close"))
        return false;
    if (m_versionMajor == 1 && m_versionMinor == 0)
        return hasFieldToken(field, "keep-alive");
    return true;
}

void HttpResponseHeader::appendText(const StringBuffer& octets, StringBuffer& out)
{
    Utf::appendUtf8Replacing(reinterpret_cast<const unsigned char*>(octets.getString()), octets.getSize(), out);
}

bool HttpResponseHeader::setText(XString& out, const StringBuffer& octets)
{
    StringBuffer text;
    appendText(octets, text);
    return out.setFromSbUtf8(text);
}

bool HttpResponseHeader::getHeaderFieldOctets(const char* name, StringBuffer& out) const
{
    return m_fields.getMimeFieldUtf8(name, out);
}

bool HttpResponseHeader::getHeaderFieldUtf8(const char* name, StringBuffer& out) const
{
    StringBuffer octets;
    if (!m_fields.getMimeFieldUtf8(name, octets))
        return false;
    appendText(octets, out);
    return true;
}

bool HttpResponseHeader::hasHeaderField(const char* name) const
{
    return m_fields.hasField(name);
}

bool HttpResponseHeader::getHeaderSubFieldUtf8(const char* name, const char* attribute, StringBuffer& out) const
{
    LogNull log;
    out.clear();
    StringBuffer octets;
    if (!m_fields.getSubFieldUtf8(name, attribute, octets, log))
        return false;
    appendText(octets, out);
    return true;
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

void HttpResponseHeader::getCookies(ExtPtrArray& cookies, const char* host, const char* requestPath,
                                    LogBase& log) const
{
    Cookie::getCookies(m_fields, cookies, host, requestPath, log);
}

bool HttpResponseHeader::GetHeaderName(int index, StringBuffer& out) const
{
    const MimeField* f = m_fields.getMimeField(index);
    if (!f)
        return false;
    appendText(f->m_name, out);
    return true;
}

bool HttpResponseHeader::GetHeaderValue(int index, StringBuffer& out) const
{
    const MimeField* f = m_fields.getMimeField(index);
    if (!f)
        return false;
    appendText(f->m_value, out);
    return true;
}

void HttpResponseHeader::appendFieldLines(StringBuffer& out) const
{
    // Every line holds at least ": ", so a longer out has a line before.
    unsigned start = out.getSize();
    for (int i = 0; i < m_fields.getNumFields(); ++i) {
        if (const MimeField* f = m_fields.getMimeField(i)) {
            if (out.getSize() > start)
                out.append("\r\n");
            out.append(f->m_name);
            out.append(": ");
            out.append(f->m_value);
        }
    }
}

void HttpResponseHeader::getFullHeader(StringBuffer& out) const
{
    out.setString(m_statusLine);
    StringBuffer fields;
    appendFieldLines(fields);
    if (fields.getSize() > 0) {
        out.append("\r\n");
        out.append(fields);
    }
}

void HttpResponseHeader::getHeaderUtf8(StringBuffer& out) const
{
    StringBuffer fields;
    appendFieldLines(fields);
    appendText(fields, out);
}
