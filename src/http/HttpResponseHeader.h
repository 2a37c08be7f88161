// The parsed header block of one HTTP response: status line, code, reason,
// the declared body length and the fields in their order (kept as received).
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"
#include "mime/MimeHeader.h"

class DataBuffer;
class ExtPtrArray;
class LogBase;
class _vnCharset;

class HttpResponseHeader {
public:
    HttpResponseHeader();
    HttpResponseHeader(const HttpResponseHeader& other);
    HttpResponseHeader& operator=(const HttpResponseHeader&) = delete;
    virtual ~HttpResponseHeader();

    // Parses a header block: "HTTP..." status line with a code and reason,
    // then the fields. False for anything else; nothing of an earlier
    // response survives.
    bool setRhFromStr(const char* text, LogBase& log);
    bool setRhFromDb(const DataBuffer& bytes, LogBase& log);
    void clearResponseHeader();
    void copyFrom(const HttpResponseHeader& other);

    bool getHeaderFieldUtf8(const char* name, StringBuffer& out) const;
    bool hasHeaderField(const char* name) const;
    bool getHeaderSubFieldUtf8(const char* name, const char* attribute, StringBuffer& out) const;
    // The charset attribute of Content-Type (out emptied first).
    bool getCharset(StringBuffer& out) const;
    bool hasHeaderMatchingUtf8(const char* name, const char* pattern) const;
    bool hasNtlmAuthenticate() const;
    bool getNtlmChallenge(StringBuffer& out) const;
    bool hasNegotiateAuthenticate() const;
    // One new Cookie per Set-Cookie / Set-Cookie2 field, scoped to the host
    // defaultDomain (Cookie::scopeToHost); without one, a cookie without a
    // Domain attribute is dropped.
    void getCookies(ExtPtrArray& cookies, const char* defaultDomain, LogBase& log) const;

    int get_NumHeaderFields() const { return m_fields.getNumFields(); }
    bool GetHeaderName(int index, StringBuffer& out) const;
    bool GetHeaderValue(int index, StringBuffer& out) const;
    // The status line, CRLF, then the fields, lines separated by CRLF.
    void getFullHeader(StringBuffer& out, const _vnCharset& charset, LogBase& log) const;
    // The fields only, appended.
    void getHeader(StringBuffer& out, const _vnCharset& charset, LogBase& log) const;
    void getHeaderUtf8(StringBuffer& out, LogBase& log) const;

    int m_statusCode;
    StringBuffer m_reasonPhrase;
    StringBuffer m_statusLine;
    int64_t m_contentLength;
    bool m_hasContentLength;
    MimeHeader m_fields;
};
