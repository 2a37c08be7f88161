// The request of the full road: verb, path, HTTP version, content type and
// charset, the Host value, the header fields and the request data. Generates
// its start line and header for one target and decides how its body is sent.
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"
#include "core/VornObject.h"
#include "core/XString.h"
#include "http/HttpRequestData.h"
#include "mime/MimeHeader.h"

class ClsXml;
class DataBuffer;
class HttpControl;
class LogBase;
class ProgressMonitor;
class _clsTls;

class HttpRequest : public VornObject {
public:
    HttpRequest();
    ~HttpRequest() override;

    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // ---- fields ----
    // Trimmed; empty becomes "GET".
    void setRequestVerb(const char* verb);
    void getRequestVerb(StringBuffer& out) const;
    void setHttpVersion(const char* version) { m_httpVersion.setString(version ? version : ""); }
    const char* get_HttpVersion() const { return m_httpVersion.getString(); }
    // Trimmed; empty becomes "/"; a leading '\' turns every '\' into '/';
    // a missing leading '/' is put in front.
    void setPathUtf8(const char* path);
    void getPathUtf8(StringBuffer& out) const { out.append(m_path); }
    void put_Charset(const char* name) { m_charset.setString(name ? name : ""); }
    void get_Charset(XString& out) const { out.setFromUtf8(m_charset.getString()); }
    void put_SendCharset(bool b) { m_sendCharset = b; }
    bool get_SendCharset() const { return m_sendCharset; }
    void setAltBody(const DataBuffer& bytes);
    void setAltBody(const char* text);
    bool loadBodyFromString(XString& text, const char* charset, LogBase& log);

    // ---- header fields (Host and Content-Type are kept apart) ----
    void setHeaderFieldUtf8(const char* name, const char* value, bool keepEmpty);
    bool getHeaderFieldUtf8(const char* name, StringBuffer& out) const;
    bool hasHeaderField(const char* name) const;
    void removeHeaderField(const char* name);
    int get_NumHeaderFields() const { return m_headers.getNumFields(); }
    bool getHeaderName(int index, XString& out) const;
    bool getHeaderValue(int index, XString& out) const;
    bool isContentType(const char* type) const { return m_contentType.equalsIgnoreCase(type); }
    void setHeaderX(XString& text, LogBase& log);
    void genHeaderX(bool authOnly, XString& out, LogBase& log);

    // ---- parameters and uploads ----
    void addRequestDataUtf8(const char* name, const char* value);
    void removeRequestDataUtf8(const char* name);
    void removeAllRequestData() { m_data.clear(); }
    int get_NumParams() const { return m_data.getNumParams(); }
    bool getParamName(int index, XString& out) const;
    bool getParamValue(int index, XString& out, LogBase& log) const;
    bool getParam(XString& name, XString& out, LogBase& log) const;
    bool addUploadFile(XString& name, XString& localPath, const char* contentType, LogBase& log);
    bool addUploadBytes(XString& name, XString& fileName, const DataBuffer& bytes, const char* contentType,
                        LogBase& log);
    bool addUploadString(XString& name, XString& fileName, XString& text, const char* charset,
                         const char* contentType, LogBase& log);
    void getUrlEncodedParams(StringBuffer& out, LogBase& log);

    // ---- building ----
    void setFromFullUrlUtf8(const char* url, bool clearParams, LogBase& log);
    bool buildTextRequest(const char* verb, const char* url, XString& text, const char* charset,
                          const char* contentType, bool md5, bool gzip, LogBase& log);
    bool buildBinaryRequest(const char* verb, const char* url, const char* bodyFilePath, const DataBuffer& bytes,
                            const char* contentType, bool md5, bool gzip, LogBase& log);
    bool hasMimeBody(LogBase& log);
    // The items travel in the start line's query rather than in the body.
    bool paramsGoInQuery(LogBase& log);
    // False (logged) when the start line cannot be written safely.
    bool genStartLine(bool authOnly, bool hasBody, const char* host, int port, bool ssl, _clsTls& tls,
                      StringBuffer& startLine, StringBuffer& target, bool& proxyForm, LogBase& log);
    // Content-Type and the header fields; without the application's
    // Authorization and Cookie fields when withCredentials is off (and its
    // Proxy-Authorization unless proxyForm, see
    // HttpRequestBuilder::addHeaderFields). False (logged) when some text
    // would break a line or the Boundary set is not one. checkBoundary: the
    // boundary is the one the body will be sent with (see chooseBoundary).
    bool genHeaderSb(bool authOnly, bool hasBody, bool withCredentials, bool proxyForm, bool checkBoundary,
                     StringBuffer& out, StringBuffer& boundaryOut, LogBase& log);
    // The multipart boundary: the Boundary set, or a generated one when
    // none is set or (checkBody) a multipart/form-data body assembled from
    // the items would hold its delimiter (logged). False (logged) for a
    // Boundary that is not an RFC 2046 boundary.
    bool chooseBoundary(bool checkBody, StringBuffer& out, LogBase& log);
    // Start line, target (for progress reports) and header ending in an empty
    // line; false (logged) when OAuth 1.0a signing fails or some text would
    // break a line of the header or of a multipart part header.
    bool generateRequest(bool authOnly, const char* host, int port, bool ssl, const char* authorization,
                         HttpControl& control, _clsTls& tls, StringBuffer& startLine, StringBuffer& target,
                         StringBuffer& header, LogBase& log, ProgressMonitor* pm);
    void getUriForDigestAuth(StringBuffer& out);

    // False (logged, the XML incomplete) when a header field could not be
    // sent: read back, its text would make other fields.
    bool toXml(ClsXml& xml, LogBase& log, bool unused);
    void fromXml(ClsXml& xml, LogBase& log);
    void logRequest(LogBase& log);

    StringBuffer m_verb;
    StringBuffer m_httpVersion;
    StringBuffer m_path;
    StringBuffer m_boundary;
    StringBuffer m_charset;
    bool m_sendCharset;
    bool m_contentTypeSet;
    // Set by setFromFullUrlUtf8 for a URL the parser refuses, cleared by a
    // new path: such a request is not generated.
    bool m_urlRefused = false;
    StringBuffer m_contentType;
    StringBuffer m_hostValue;
    MimeHeader m_headers;
    HttpRequestData m_data;

private:
    // The items in the form the content type asks for; false (logged)
    // when unencoded pairs would change.
    bool paramsText(StringBuffer& out, bool forQuery, LogBase& log);
    // The path of a URL, with "?" and its query when it has one.
    void setPathFromUrl(const char* url);
};
