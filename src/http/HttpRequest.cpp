#include "http/HttpRequest.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "compress/Gzip.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "core/Psdk.h"
#include "crypto/Md5.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/UrlEncode.h"
#include "encoding/vnCharset.h"
#include "frame/ClsBase.h"
#include "frame/LogBase.h"
#include "http/HttpControl.h"
#include "http/HttpRequestBuilder.h"
#include "http/UserAgent.h"
#include "http/VornUrl.h"
#include "io/FileSys.h"
#include "mime/BoundaryGen.h"
#include "tls/clsTls.h"
#include "xml/ClsXml.h"

namespace {

bool isNamed(const char* name, const char* what)
{
    StringBuffer n(name);
    n.trim2();
    return n.equalsIgnoreCase(what);
}

// A parameter's name is the caller's text (its line ends written CR LF, as
// a value's): blanks and line breaks are encoded on the way out, not
// dropped, so no two words are glued into another name.
void paramName(const char* name, StringBuffer& out)
{
    out.setString(name ? name : "");
    out.toCRLF();
}

// Content-MD5: base64 of the MD5 of the bytes.
void setContentMd5(MimeHeader& headers, const DataBuffer& bytes, LogBase& log)
{
    unsigned char d[16];
    Md5 md5;
    md5.digestData(bytes, d);
    StringBuffer b64;
    ContentCoding::encodeBase64_noCrLf(d, 16, b64);
    headers.replaceMimeFieldUtf8("Content-MD5", b64.getString(), log);
}

}  // namespace

HttpRequest::HttpRequest() : m_verb("GET"), m_httpVersion("1.1"), m_path("/"), m_sendCharset(false), m_contentTypeSet(false)
{
    m_headers.m_mimeControl.m_httpFields = true;
    _vnCharset cs;
    cs.setByCodePage(Psdk::getAnsiCodePage());
    m_charset.setString(cs.getName());
    // Built and dropped: nothing reads it.
    UserAgent ua;
}

HttpRequest::~HttpRequest() {}

void HttpRequest::setRequestVerb(const char* verb)
{
    m_verb.setString(verb ? verb : "");
    m_verb.trim2();
    if (m_verb.getSize() == 0)
        m_verb.setString("GET");
}

void HttpRequest::getRequestVerb(StringBuffer& out) const
{
    StringBuffer v(m_verb);
    v.trim2();
    out.append(v.getSize() ? v.getString() : "GET");
}

void HttpRequest::setPathUtf8(const char* path)
{
    m_urlRefused = false;
    m_path.setString(path ? path : "");
    m_path.trim2();
    if (m_path.getSize() == 0)
        m_path.setString("/");
    if (m_path.charAt(0) == '\\')
        m_path.replaceCharAnsi('\\', '/');
    if (m_path.charAt(0) != '/')
        m_path.prepend("/");
}

void HttpRequest::setAltBody(const DataBuffer& bytes)
{
    m_data.m_altBody.clear();
    m_data.m_altBody.append(bytes);
}

void HttpRequest::setAltBody(const char* text)
{
    m_data.m_altBody.clear();
    if (text)
        m_data.m_altBody.appendStr(text);
}

bool HttpRequest::loadBodyFromString(XString& text, const char* charset, LogBase& log)
{
    DataBuffer bytes;
    _vnCharset cs;
    if (!cs.setByName(charset ? charset : "utf-8"))
        cs.setByCodePage(65001);
    if (!ClsBase::prepInputString(cs, text, bytes, false, false, false, log))
        return false;
    m_data.m_altBody.takeData(bytes);
    return true;
}

void HttpRequest::setHeaderFieldUtf8(const char* name, const char* value, bool keepEmpty)
{
    if (!name)
        return;
    LogNull log;
    if (isNamed(name, "Host")) {
        m_hostValue.setString(value ? value : "");
        return;
    }
    if (isNamed(name, "Content-Type")) {
        m_contentType.setString(value ? value : "");
        return;
    }
    if (isNamed(name, "Content-Length"))
        return;
    HttpRequestBuilder::setHeaderField(m_headers, name, value, keepEmpty, log);
}

bool HttpRequest::getHeaderFieldUtf8(const char* name, StringBuffer& out) const
{
    if (!name)
        return false;
    if (isNamed(name, "Host")) {
        out.append(m_hostValue);
        return m_hostValue.getSize() > 0;
    }
    if (isNamed(name, "Content-Type")) {
        out.append(m_contentType);
        return m_contentType.getSize() > 0;
    }
    return m_headers.getMimeFieldUtf8(name, out);
}

bool HttpRequest::hasHeaderField(const char* name) const
{
    if (!name)
        return false;
    if (isNamed(name, "Host"))
        return m_hostValue.getSize() > 0;
    if (isNamed(name, "Content-Type"))
        return m_contentType.getSize() > 0;
    return m_headers.hasField(name);
}

void HttpRequest::removeHeaderField(const char* name)
{
    if (!name)
        return;
    if (isNamed(name, "Host")) {
        m_hostValue.clear();
        return;
    }
    if (isNamed(name, "Content-Type")) {
        m_contentType.clear();
        return;
    }
    m_headers.removeMimeField(name, true);
}

bool HttpRequest::getHeaderName(int index, XString& out) const
{
    StringBuffer sb;
    LogNull log;
    if (!m_headers.getFieldNameUtf8(index, sb, log))
        return false;
    return out.setFromUtf8(sb.getString());
}

bool HttpRequest::getHeaderValue(int index, XString& out) const
{
    StringBuffer sb;
    LogNull log;
    if (!m_headers.getFieldValueUtf8(index, sb, log))
        return false;
    return out.setFromUtf8(sb.getString());
}

void HttpRequest::setHeaderX(XString& text, LogBase& log)
{
    StringBuffer clue;
    m_headers.loadMimeHeaderText(text.getUtf8(), nullptr, 0, clue, log);
}

void HttpRequest::genHeaderX(bool authOnly, XString& out, LogBase& log)
{
    StringBuffer header, boundary;
    bool body = hasMimeBody(log);
    genHeaderSb(authOnly, body, true, false, false, header, boundary, log);
    out.setFromUtf8(header.getString());
}

void HttpRequest::addRequestDataUtf8(const char* name, const char* value)
{
    StringBuffer n;
    paramName(name, n);
    StringBuffer v(value ? value : "");
    v.toCRLF();
    m_data.addRequestParamUtf8(n.getString(), v.getString());
}

void HttpRequest::removeRequestDataUtf8(const char* name)
{
    StringBuffer n;
    paramName(name, n);
    m_data.removeRequestParamUtf8(n.getString());
}

bool HttpRequest::getParamName(int index, XString& out) const
{
    StringBuffer sb;
    if (!m_data.getParamNameUtf8(index, sb))
        return false;
    return out.setFromUtf8(sb.getString());
}

bool HttpRequest::getParamValue(int index, XString& out, LogBase& log) const
{
    StringBuffer sb;
    if (!m_data.getParamValueUtf8(index, sb, log))
        return false;
    return out.setFromUtf8(sb.getString());
}

bool HttpRequest::getParam(XString& name, XString& out, LogBase& log) const
{
    StringBuffer sb;
    if (!m_data.getParamByNameUtf8(name.getUtf8(), sb, log))
        return false;
    return out.setFromUtf8(sb.getString());
}

bool HttpRequest::addUploadFile(XString& name, XString& localPath, const char* contentType, LogBase& log)
{
    log.LogDataX("name", name);
    log.LogDataX("localFilePath", localPath);
    HttpRequestItem* it = HttpRequestItem::createNewObject();
    if (!it)
        return false;
    it->m_name.copyFromX(name);
    it->m_fileName.copyFromX(localPath);
    it->m_stream = true;
    if (contentType) {
        it->m_contentType.setString(contentType);
        it->m_contentType.trim2();
    }
    m_data.addRequestItem(it);
    return true;
}

bool HttpRequest::addUploadBytes(XString& name, XString& fileName, const DataBuffer& bytes, const char* contentType,
                                 LogBase&)
{
    HttpRequestItem* it = HttpRequestItem::createNewObject();
    if (!it)
        return false;
    it->m_name.copyFromX(name);
    it->m_fileName.copyFromX(fileName);
    it->m_data.append(bytes);
    if (contentType) {
        it->m_contentType.setString(contentType);
        it->m_contentType.trim2();
    }
    m_data.addRequestItem(it);
    return true;
}

bool HttpRequest::addUploadString(XString& name, XString& fileName, XString& text, const char* charset,
                                  const char* contentType, LogBase& log)
{
    DataBuffer bytes;
    StringBuffer cs(charset ? charset : "utf-8");
    cs.trim2();
    if (cs.equalsIgnoreCase("utf-8") || cs.getSize() == 0) {
        bytes.appendStr(text.getUtf8());
    } else {
        _vnCharset c;
        if (c.setByName(cs.getString())) {
            EncodingConvert ec;
            ec.EncConvert(65001, c.getCodePage(), reinterpret_cast<const unsigned char*>(text.getUtf8()),
                          text.getSizeUtf8(), bytes, log);
        } else {
            bytes.appendStr(text.getUtf8());
        }
    }
    return addUploadBytes(name, fileName, bytes, contentType, log);
}

void HttpRequest::getUrlEncodedParams(StringBuffer& out, LogBase&)
{
    out.clear();
    if (m_data.getNumParams() == 0)
        return;
    m_data.getEncodedData2(out, m_charset.getString());
}

void HttpRequest::setFromFullUrlUtf8(const char* url, bool clearParams, LogBase& log)
{
    VornUrl::Parts u;
    bool ok = VornUrl::parseUrl(url, u, &log);
    std::fill(u.password.begin(), u.password.end(), '\0');
    if (ok && !VornUrl::isHttpScheme(u)) {
        log.LogError("An HTTP request takes an http or https URL only.");
        log.LogData("scheme", u.scheme.c_str());
        ok = false;
    }
    if (clearParams)
        m_data.clear();
    StringBuffer query(ok ? u.query.c_str() : "");
    setPathUtf8(ok ? u.path.c_str() : "/");
    // A request made from a URL the parser refuses is never sent: its path
    // would be a guess at what the URL meant.
    m_urlRefused = !ok;
    if (!ok)
        log.LogError("The URL is refused: a request made from it is not sent.");
    if (query.getSize() == 0)
        return;
    ExtPtrArraySb pieces;
    pieces.m_ownsObjects = true;
    query.split(pieces, '&', true, true);
    for (int i = 0; i < pieces.getSize(); ++i) {
        StringBuffer* piece = pieces.sbAt(i);
        if (!piece)
            continue;
        StringBuffer name, value;
        const char* eq = std::strchr(piece->getString(), '=');
        if (eq) {
            name.appendN(piece->getString(), (unsigned)(eq - piece->getString()));
            value.append(eq + 1);
        } else {
            name.setString(*piece);
        }
        UrlEncode::urlDecodeSb(name);
        UrlEncode::urlDecodeSb(value);
        m_data.addRequestParamUtf8(name.getString(), value.getString());
    }
}

void HttpRequest::setPathFromUrl(const char* url)
{
    StringBuffer host, login, password, path, query, fragment;
    int port = 80;
    bool bracketed = false;
    VornUrl::crackHttpUrl(url, host, port, login, password, path, query, fragment, bracketed, nullptr);
    password.secureClear();
    if (query.getSize()) {
        path.appendChar('?');
        path.append(query);
    }
    setPathUtf8(path.getString());
}

bool HttpRequest::buildTextRequest(const char* verb, const char* url, XString& text, const char* charset,
                                   const char* contentType, bool md5, bool gzip, LogBase& log)
{
    LogContextExitor ctx(log, "buildTextRequest");
    setRequestVerb(verb);
    put_Charset(charset);
    m_contentType.setString(contentType ? contentType : "");
    if (gzip) {
        DataBuffer bytes;
        _vnCharset cs;
        if (!cs.setByName(charset ? charset : "utf-8"))
            cs.setByCodePage(65001);
        if (!ClsBase::prepInputString(cs, text, bytes, false, false, false, log))
            return false;
        if (md5)
            setContentMd5(m_headers, bytes, log);
        m_data.m_altBody.clear();
        if (bytes.getSize() > 0) {
            if (!Gzip::gzipDb(bytes, 6, m_data.m_altBody, log, nullptr)) {
                log.LogError("Gzip of HTTP body failed.");
                return false;
            }
            m_headers.replaceMimeFieldUtf8("Content-Encoding", "gzip", log);
        }
    } else {
        if (!loadBodyFromString(text, charset, log))
            return false;
        if (md5)
            setContentMd5(m_headers, m_data.m_altBody, log);
    }
    setPathFromUrl(url);
    return true;
}

bool HttpRequest::buildBinaryRequest(const char* verb, const char* url, const char* bodyFilePath,
                                     const DataBuffer& bytes, const char* contentType, bool md5, bool gzip,
                                     LogBase& log)
{
    LogContextExitor ctx(log, "buildBinaryRequest");
    setRequestVerb(verb);
    m_contentType.setString(contentType ? contentType : "");
    if (bodyFilePath && *bodyFilePath) {
        m_data.m_altBody.clear();
        m_data.m_bodyFile.setFromUtf8(bodyFilePath);
    } else {
        if (md5)
            setContentMd5(m_headers, bytes, log);
        m_data.m_altBody.clear();
        if (gzip && bytes.getSize() > 0) {
            DataBuffer in;
            in.append(bytes);
            if (!Gzip::gzipDb(in, 6, m_data.m_altBody, log, nullptr)) {
                log.LogError("Gzip of HTTP body failed.");
                return false;
            }
            m_headers.replaceMimeFieldUtf8("Content-Encoding", "gzip", log);
        } else {
            m_data.m_altBody.append(bytes);
        }
    }
    setPathFromUrl(url);
    return true;
}

bool HttpRequest::hasMimeBody(LogBase& log)
{
    bool bodyless = m_verb.equalsIgnoreCase("GET") || m_verb.equalsIgnoreCase("HEAD") ||
                    m_verb.equalsIgnoreCase("DELETE");
    if (bodyless)
        return m_data.m_altBody.getSize() > 0 && m_data.getNumParams() == 0;
    if (m_data.m_altBody.getSize() > 0 || m_data.getNumParams() > 0)
        return true;
    if (m_data.m_bodyFile.isEmpty())
        return false;
    LogContextExitor ctx(log, "hasMimeBody_fsize");
    bool ok = false;
    long long size = FileSys::fileSizeUtf8_64(m_data.m_bodyFile.getUtf8(), &log, ok);
    return ok && size > 0;
}

bool HttpRequest::paramsGoInQuery(LogBase& log)
{
    if (m_data.getNumParams() == 0)
        return false;
    return !hasMimeBody(log) || m_data.m_altBody.getSize() > 0 || !m_data.m_bodyFile.isEmpty();
}

bool HttpRequest::paramsText(StringBuffer& out, bool forQuery, LogBase& log)
{
    bool nameValue = m_contentType.getSize() > 0 && !m_contentType.containsSubstringNoCase("urlencoded");
    if (nameValue)
        return m_data.getNameValueData(out, m_charset.getString(), forQuery, log);
    m_data.getEncodedData2(out, m_charset.getString());
    return true;
}

bool HttpRequest::genStartLine(bool authOnly, bool hasBody, const char* host, int port, bool ssl, _clsTls& tls,
                               StringBuffer& startLine, StringBuffer& target, bool& proxyForm, LogBase& log)
{
    LogContextExitor ctx(log, "httpRequestGenStartLine");
    if (log.m_verbose) {
        log.LogDataLong("authOnly", authOnly ? 1 : 0);
        log.LogDataLong("hasMimeBody", hasBody ? 1 : 0);
    }
    StringBuffer query;
    bool inQuery = m_data.getNumParams() > 0 &&
                   (!hasBody || m_data.m_altBody.getSize() > 0 || !m_data.m_bodyFile.isEmpty());
    if (inQuery && !paramsText(query, true, log))
        return false;
    // Checked whole here: the builder takes them as C strings.
    if (!HttpRequestBuilder::checkHeaderText("path", m_path, log) ||
        !HttpRequestBuilder::checkHeaderText("query", query, log))
        return false;
    return HttpRequestBuilder::genStartLine(m_verb.getString(), m_httpVersion.getString(), host, port, ssl,
                                            m_path.getString(), query.getSize() ? query.getString() : nullptr,
                                            tls, startLine, target, proxyForm, log);
}

bool HttpRequest::chooseBoundary(bool checkBody, StringBuffer& out, LogBase& log)
{
    out.clear();
    if (m_boundary.getSize() == 0) {
        // A generated boundary may rely on its randomness.
        BoundaryGen::generateBoundary(out);
        return true;
    }
    // RFC 2046: 1 to 70 of its bchars, the last not a blank.
    const char* b = m_boundary.getString();
    unsigned n = m_boundary.getSize();
    bool valid = n <= 70 && b[n - 1] != ' ';
    for (unsigned i = 0; valid && i < n; ++i) {
        char c = b[i];
        valid = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                (c && std::strchr("'()+_,-./:=? ", c) != nullptr);
    }
    if (!valid) {
        log.LogError("The request's Boundary is not a MIME boundary (1 to 70 letters, digits and '()+_,-./:=? "
                     "and blanks, not ending in a blank): the request is not sent.");
        log.LogDataQP("boundary", b);
        return false;
    }
    out.setString(m_boundary);
    if (!checkBody || !m_contentType.containsSubstringNoCase("multipart/form-data"))
        return true;
    // The body is assembled here: a line of a part that began with the
    // delimiter would end the part there, and what follows it would be read
    // as parts of their own.
    StringBuffer delimiter("--");
    delimiter.append(m_boundary);
    if (m_data.partsHold(delimiter, m_charset.getString(), log)) {
        log.LogInfo("The request's Boundary occurs in the content of a part: a generated boundary is used.");
        BoundaryGen::generateBoundary(out);
        log.LogDataSb("boundary", out);
    }
    return true;
}

bool HttpRequest::genHeaderSb(bool authOnly, bool hasBody, bool withCredentials, bool proxyForm, bool checkBoundary,
                              StringBuffer& out, StringBuffer& boundaryOut, LogBase& log)
{
    LogContextExitor ctx(log, "genHeaderSb");
    boundaryOut.clear();
    if (m_contentTypeSet || (hasBody && !authOnly)) {
        if (m_contentType.beginsWithIgnoreCase("multipart/")) {
            StringBuffer b;
            if (!HttpRequestBuilder::checkHeaderText("Content-Type value", m_contentType, log) ||
                !chooseBoundary(checkBoundary, b, log))
                return false;
            out.append("Content-Type: ");
            out.append(m_contentType);
            // A boundary with a blank or one of ()/:=?, goes in quotes.
            bool quote = !HttpRequestBuilder::isToken(b.getString(), b.getSize());
            out.append(quote ? "; boundary=\"" : "; boundary=");
            out.append(b);
            out.append(quote ? "\"\r\n" : "\r\n");
            boundaryOut.setString(b);
        } else if (m_contentType.getSize() > 0) {
            if (!HttpRequestBuilder::checkHeaderText("Content-Type value", m_contentType, log))
                return false;
            out.append("Content-Type: ");
            out.append(m_contentType);
            if (m_sendCharset && m_charset.getSize() > 0) {
                if (!HttpRequestBuilder::checkHeaderText("charset", m_charset, log))
                    return false;
                if (log.m_verbose)
                    log.LogDataSb("requestCharset", m_charset);
                out.append("; charset=");
                out.append(m_charset);
            }
            out.append("\r\n");
        }
    }
    _vnCharset none;
    return HttpRequestBuilder::addHeaderFields(m_headers, none, false, withCredentials, proxyForm, out, log);
}

bool HttpRequest::generateRequest(bool authOnly, const char* host, int port, bool ssl, const char* authorization,
                                  HttpControl& control, _clsTls& tls, StringBuffer& startLine, StringBuffer& target,
                                  StringBuffer& header, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "generateRequest");
    startLine.clear();
    target.clear();
    header.clear();
    if (m_urlRefused) {
        log.LogError("The request was set from a URL that was refused: it is not sent.");
        return false;
    }
    bool hasBody = hasMimeBody(log);
    bool proxyForm = false;
    // The credentials of the application go to the origin of the call only.
    bool credentials = control.credentialsGoTo(host, port, ssl);
    StringBuffer boundary;
    if (!genStartLine(authOnly, hasBody, host, port, ssl, tls, startLine, target, proxyForm, log) ||
        !genHeaderSb(authOnly, hasBody, credentials, proxyForm, true, header, boundary, log))
        return false;
    StringBuffer path(m_path);
    if (!HttpRequestBuilder::addCookies(control, host, ssl, path.getString(), header, log, pm))
        return false;
    if (credentials && authorization && *authorization) {
        if (!HttpRequestBuilder::checkHeaderText("Authorization value", authorization,
                                                 (unsigned)std::strlen(authorization), log))
            return false;
        header.append("Authorization: ");
        header.append(authorization);
        header.append("\r\n");
    } else if (credentials && control.AuthMethod.equals("oauth1")) {
        StringBuffer url;
        HttpRequestBuilder::buildFullUrl(host, ssl, port, m_path.getString(), url);
        StringBuffer value;
        if (!HttpRequestBuilder::addOAuth1Header(control, url.getString(), m_verb.getString(), this, value, log) ||
            !HttpRequestBuilder::checkHeaderText("OAuth header", value, log))
            return false;
        header.append("Authorization: ");
        header.append(value);
        header.append("\r\n");
    } else if (credentials) {
        HttpRequestBuilder::addBasicAuth2(control, ssl, header, log, pm);
    }
    if (proxyForm)
        HttpRequestBuilder::addBasicProxyAuth(tls, header, log, pm);
    if (m_hostValue.getSize() > 0) {
        if (!HttpRequestBuilder::checkHeaderText("Host value", m_hostValue, log))
            return false;
        if (log.m_verbose)
            log.LogDataSb("m_host", m_hostValue);
        header.append("Host: ");
        header.append(m_hostValue);
        header.append("\r\n");
    } else {
        if (!HttpRequestBuilder::checkHeaderText("host", host ? host : "", host ? (unsigned)std::strlen(host) : 0,
                                                 log))
            return false;
        if (log.m_verbose)
            log.LogData("addHostHeader", host ? host : "");
        HttpRequestBuilder::addHostHeader(host, port, ssl, header);
    }
    HttpRequestData& d = m_data;
    if (authOnly) {
        if (m_verb.equals("POST") || m_verb.equals("PUT"))
            header.append("Content-Length: 0\r\n");
        d.m_bodyMode = HttpRequestData::kBodyNone;
    } else if (m_contentType.containsSubstringNoCase("multipart/form-data")) {
        if (!d.checkPartHeaders(log))
            return false;
        d.genMultipartFormData(m_charset.getString(), boundary.getString(), nullptr, nullptr, log);
        d.m_bodyMode = HttpRequestData::kBodyMultipart;
        header.append("Content-Length: ");
        header.appendInt64(d.m_multipartSize);
        header.append("\r\n");
    } else if (hasBody && d.m_altBody.getSize() > 0) {
        d.m_bodyMode = HttpRequestData::kBodyMemory;
        header.append("Content-Length: ");
        header.append(d.m_altBody.getSize());
        header.append("\r\n");
    } else if (hasBody && d.m_bodyFile.isEmpty()) {
        d.m_bodyMode = HttpRequestData::kBodyEncoded;
        StringBuffer text;
        if (!paramsText(text, false, log))
            return false;
        header.append("Content-Length: ");
        header.append(d.m_encodedBody.getSize());
        header.append("\r\n");
    } else if (hasBody) {
        bool ok = false;
        long long size = FileSys::fileSizeUtf8_64(d.m_bodyFile.getUtf8(), &log, ok);
        if (ok) {
            d.m_bodyMode = HttpRequestData::kBodyFile;
            header.append("Content-Length: ");
            header.appendInt64(size);
            header.append("\r\n");
        } else {
            d.m_bodyMode = HttpRequestData::kBodyNone;
        }
    } else {
        if (log.m_verbose)
            log.LogInfo("Adding zero Content-Length header.");
        header.append("Content-Length: 0\r\n");
        d.m_bodyMode = HttpRequestData::kBodyNone;
    }
    header.trim2();
    header.append("\r\n\r\n");
    return true;
}

void HttpRequest::getUriForDigestAuth(StringBuffer& out)
{
    out.clear();
    out.append(m_path);
    if (m_verb.equalsIgnoreCase("GET") && m_data.getNumParams() > 0) {
        StringBuffer q;
        m_data.getEncodedData2(q, m_charset.getString());
        out.appendChar('?');
        out.append(q);
    }
}

bool HttpRequest::toXml(ClsXml& xml, LogBase& log, bool)
{
    // The fields travel as header text, where a field that could not be
    // sent would read back as other fields.
    for (int i = 0; i < m_headers.getNumFields(); ++i) {
        const MimeField* f = m_headers.getMimeField(i);
        if (f && !HttpRequestBuilder::isSendable(*f, log))
            return false;
    }
    StringBuffer b64;
    m_data.m_altBody.encodeDB("base64", b64);
    xml.appendNewChild2("altBody", b64.getString());
    HttpRequestData::qpChild(xml, "path", m_path.getString());
    xml.appendNewChild2("sendCharset", m_sendCharset ? "true" : "false");
    HttpRequestData::qpChild(xml, "charset", m_charset.getString());
    HttpRequestData::qpChild(xml, "contentType", m_contentType.getString());
    HttpRequestData::qpChild(xml, "verb", m_verb.getString());
    HttpRequestData::qpChild(xml, "httpVersion", m_httpVersion.getString());
    ClsXml* reqData = xml.newChild("reqData", "");
    if (reqData) {
        m_data.toXml(*reqData);
        reqData->deleteSelf();
    }
    _vnCharset cs;
    cs.setByCodePage(65001);
    StringBuffer h;
    m_headers.getMimeHeader(h, nullptr, cs, false, log);
    HttpRequestData::qpChild(xml, "mimeHeader", h.getString());
    return true;
}

void HttpRequest::fromXml(ClsXml& xml, LogBase& log)
{
    StringBuffer b64;
    m_data.m_altBody.clear();
    if (xml.getChildContentUtf8("altBody", b64))
        m_data.m_altBody.appendEncoded(b64.getString(), "base64");
    HttpRequestData::qpFromChild(xml, "path", m_path);
    if (xml.hasChildWithTag("sendCharset"))
        m_sendCharset = xml.childContentEquals("sendCharset", "true");
    HttpRequestData::qpFromChild(xml, "charset", m_charset);
    HttpRequestData::qpFromChild(xml, "contentType", m_contentType);
    HttpRequestData::qpFromChild(xml, "verb", m_verb);
    HttpRequestData::qpFromChild(xml, "httpVersion", m_httpVersion);
    ClsXml* reqData = xml.getChildWithTagUtf8("reqData");
    if (reqData) {
        m_data.fromXml(*reqData);
        reqData->deleteSelf();
    }
    StringBuffer h;
    HttpRequestData::qpFromChild(xml, "mimeHeader", h);
    StringBuffer clue;
    m_headers.loadMimeHeaderText(h.getString(), nullptr, 0, clue, log);
}

void HttpRequest::logRequest(LogBase& log)
{
    LogContextExitor ctx(log, "httpRequest");
    log.LogDataSb("httpVersion", m_httpVersion);
    log.LogDataSb("verb", m_verb);
    log.LogDataSb("path", m_path);
    log.LogDataSb("contentType", m_contentType);
    log.LogDataSb("charset", m_charset);
    log.LogDataLong("sendCharset", m_sendCharset ? 1 : 0);
    _vnCharset cs;
    cs.setByCodePage(65001);
    StringBuffer h;
    m_headers.getMimeHeader(h, nullptr, cs, false, log);
    VornUrl::logUrl(log, "mimeHeader", h.getString());
    m_data.logRequestData(log);
}
