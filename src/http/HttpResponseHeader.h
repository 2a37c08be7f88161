// The parsed header block of one HTTP response: status line, code, reason,
// the declared body length and the fields in their order, their values kept
// as the octets received (RFC 9110 5.5: obs-text is opaque, and HTTP has no
// encoded words). The getters named Utf8 give text, showing octets that are
// not UTF-8 as U+FFFD; the octets themselves go where they are sent back or
// compared (cookies, ETag, Location, authentication challenges).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/StringBuffer.h"
#include "mime/MimeHeader.h"

class DataBuffer;
class ExtPtrArray;
class LogBase;
class XString;

class HttpResponseHeader {
public:
    HttpResponseHeader();
    HttpResponseHeader(const HttpResponseHeader& other);
    HttpResponseHeader& operator=(const HttpResponseHeader&) = delete;
    virtual ~HttpResponseHeader();

    // Parses a header block: an HTTP/x.y status line with a three-digit code
    // and a reason, then the fields. False for anything else, and for a
    // block holding a NUL byte; nothing of an earlier response survives.
    bool setRhFromStr(const char* text, LogBase& log);
    bool setRhFromDb(const DataBuffer& bytes, LogBase& log);
    void clearResponseHeader();
    void copyFrom(const HttpResponseHeader& other);

    // The value of the first field of that name as text, appended; false
    // when there is none.
    bool getHeaderFieldUtf8(const char* name, StringBuffer& out) const;
    // The same as the octets received.
    bool getHeaderFieldOctets(const char* name, StringBuffer& out) const;
    bool hasHeaderField(const char* name) const;
    // One attribute of a field's value as text (out emptied first).
    bool getHeaderSubFieldUtf8(const char* name, const char* attribute, StringBuffer& out) const;
    // The charset attribute of Content-Type (out emptied first).
    bool getCharset(StringBuffer& out) const;
    bool hasHeaderMatchingUtf8(const char* name, const char* pattern) const;
    bool hasNtlmAuthenticate() const;
    bool getNtlmChallenge(StringBuffer& out) const;
    bool hasNegotiateAuthenticate() const;
    // One new Cookie per Set-Cookie / Set-Cookie2 field that sets one,
    // scoped to host and, when given, the default path of requestPath
    // (Cookie::getCookies); without a host, a cookie without a Domain
    // attribute is dropped.
    void getCookies(ExtPtrArray& cookies, const char* host, const char* requestPath, LogBase& log) const;

    // How the body of this response ends (RFC 9112 6.3).
    enum class Framing {
        None,        // at the end of the header: HEAD, 1xx, 204, 304
        Length,      // after Content-Length bytes
        Chunked,     // at the last chunk: chunked is the final transfer coding
        UntilClose,  // when the server closes the connection
    };
    Framing bodyFraming(bool headRequest) const;
    // The transfer codings of every Transfer-Encoding field, in order,
    // lower case (RFC 9112 6.1: a comma-separated list).
    void transferCodings(std::vector<std::string>& out) const;
    // A token of the comma-separated options of the named field (Connection,
    // Proxy-Connection; RFC 9110 7.6.1), compared ignoring case.
    bool hasFieldToken(const char* name, const char* token) const;
    // The server keeps the connection after this response: HTTP/1.1 unless
    // it says close, HTTP/1.0 only when it says keep-alive (RFC 9112 9.3).
    // viaProxy also reads Proxy-Connection when Connection is absent.
    bool keepsConnection(bool viaProxy) const;

    int get_NumHeaderFields() const { return m_fields.getNumFields(); }
    // The name or value of field number index (from 0) as text, appended.
    bool GetHeaderName(int index, StringBuffer& out) const;
    bool GetHeaderValue(int index, StringBuffer& out) const;
    // The status line, CRLF, then the fields as "name: value" lines
    // separated by CRLF, all as the octets received: setRhFromStr reads the
    // same header back (the disk cache and the XML form keep it so).
    void getFullHeader(StringBuffer& out) const;
    // The fields only, as text, appended.
    void getHeaderUtf8(StringBuffer& out) const;
    // Received octets as text: each maximal ill-formed UTF-8 subpart
    // becomes U+FFFD, appended.
    static void appendText(const StringBuffer& octets, StringBuffer& out);
    // out set to appendText of the octets: what a getter returns.
    static bool setText(XString& out, const StringBuffer& octets);

    int m_statusCode;
    int m_versionMajor;
    int m_versionMinor;
    StringBuffer m_reasonPhrase;
    StringBuffer m_statusLine;
    int64_t m_contentLength;
    bool m_hasContentLength;
    MimeHeader m_fields;

private:
    void appendFieldLines(StringBuffer& out) const;
};
