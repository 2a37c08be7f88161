#include "http/ClsHttpRequest.h"
#include "http/VornUrl.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "http/Cookie.h"
#include "http/CookieJar.h"
#include "http/CookieMgr.h"
#include "http/HttpControl.h"
#include "tls/clsTls.h"
#include "xml/ClsXml.h"

ClsHttpRequest::ClsHttpRequest() {}

ClsHttpRequest::~ClsHttpRequest() {}

ClsHttpRequest* ClsHttpRequest::createNewCls()
{
    return new (std::nothrow) ClsHttpRequest();
}

void ClsHttpRequest::get_HttpVerb(XString& out)
{
    CritSecExitor lock(this);
    StringBuffer v;
    m_req.getRequestVerb(v);
    out.setFromUtf8(v.getString());
}

void ClsHttpRequest::put_HttpVerb(XString& verb)
{
    CritSecExitor lock(this);
    m_req.setRequestVerb(verb.getUtf8());
}

void ClsHttpRequest::get_Path(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_req.m_path.getString());
}

void ClsHttpRequest::put_Path(XString& path)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "Path");
    m_log.LogBracketed("path", path.getUtf8());
    m_req.setPathUtf8(path.getUtf8());
}

void ClsHttpRequest::put_PathUtf8(const char* path)
{
    CritSecExitor lock(this);
    m_req.setPathUtf8(path);
}

void ClsHttpRequest::get_HttpVersion(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_req.get_HttpVersion());
}

void ClsHttpRequest::put_HttpVersion(XString& version)
{
    CritSecExitor lock(this);
    m_req.setHttpVersion(version.getUtf8());
}

void ClsHttpRequest::get_ContentType(XString& out)
{
    CritSecExitor lock(this);
    StringBuffer ct(m_req.m_contentType);
    ct.chopAtFirstChar(';');
    ct.trim2();
    out.setFromUtf8(ct.getString());
}

void ClsHttpRequest::put_ContentType(XString& type)
{
    CritSecExitor lock(this);
    StringBuffer t(type.getUtf8());
    t.trim2();
    m_req.setHeaderFieldUtf8("Content-Type", t.getString(), false);
    m_req.m_contentTypeSet = t.getSize() > 0;
}

void ClsHttpRequest::get_Charset(XString& out)
{
    CritSecExitor lock(this);
    m_req.get_Charset(out);
}

void ClsHttpRequest::put_Charset(XString& charset)
{
    CritSecExitor lock(this);
    m_req.put_Charset(charset.getUtf8());
}

bool ClsHttpRequest::get_SendCharset()
{
    CritSecExitor lock(this);
    return m_req.get_SendCharset();
}

void ClsHttpRequest::put_SendCharset(bool b)
{
    CritSecExitor lock(this);
    m_req.put_SendCharset(b);
}

void ClsHttpRequest::get_Boundary(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_req.m_boundary.getString());
}

void ClsHttpRequest::put_Boundary(XString& boundary)
{
    CritSecExitor lock(this);
    m_req.m_boundary.setString(boundary.getUtf8());
}

void ClsHttpRequest::get_EntireHeader(XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "get_EntireHeader");
    m_req.genHeaderX(false, out, m_log);
}

void ClsHttpRequest::put_EntireHeader(XString& text)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "put_EntireHeader");
    m_req.setHeaderX(text, m_log);
}

int ClsHttpRequest::get_NumHeaderFields()
{
    CritSecExitor lock(this);
    return m_req.get_NumHeaderFields();
}

int ClsHttpRequest::get_NumParams()
{
    CritSecExitor lock(this);
    return m_req.get_NumParams();
}

void ClsHttpRequest::AddHeader(XString& name, XString& value)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "AddHeader");
    m_log.LogDataX("name", name);
    m_log.LogDataX("value", value);
    m_req.setHeaderFieldUtf8(name.getUtf8(), value.getUtf8(), true);
}

bool ClsHttpRequest::RemoveHeader(XString& name)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "RemoveHeader");
    m_log.LogDataX("name", name);
    m_req.m_headers.removeMimeField(name.getUtf8(), true);
    return true;
}

bool ClsHttpRequest::GetHeaderField(XString& name, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetHeaderField");
    out.clear();
    StringBuffer v;
    if (!m_req.getHeaderFieldUtf8(name.getUtf8(), v) || v.getSize() == 0)
        return false;
    return out.setFromUtf8(v.getString());
}

bool ClsHttpRequest::GetHeaderName(int index, XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    return m_req.getHeaderName(index, out);
}

bool ClsHttpRequest::GetHeaderValue(int index, XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    return m_req.getHeaderValue(index, out);
}

void ClsHttpRequest::AddFirefoxFields()
{
    CritSecExitor lock(this);
    m_req.setHeaderFieldUtf8("User-Agent",
                             "Mozilla/5.0 (Windows NT 6.3; WOW64; rv:28.0) Gecko/20100101 Firefox/28.0", false);
    m_req.setHeaderFieldUtf8("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8", false);
    m_req.setHeaderFieldUtf8("Accept-Language", "en-us,en;q=0.5", false);
    m_req.setHeaderFieldUtf8("Accept-Encoding", "gzip", false);
    m_req.setHeaderFieldUtf8("Connection", "keep-alive", false);
}

bool ClsHttpRequest::hasHeaderField(const char* name)
{
    CritSecExitor lock(this);
    return m_req.hasHeaderField(name);
}

void ClsHttpRequest::setHeaderFieldUtf8(const char* name, const char* value)
{
    CritSecExitor lock(this);
    m_req.setHeaderFieldUtf8(name, value, true);
}

void ClsHttpRequest::UseGet()
{
    CritSecExitor lock(this);
    m_req.setRequestVerb("GET");
    m_req.m_headers.removeMimeField("Content-Type", true);
    m_req.m_headers.removeMimeField("Content-Length", true);
}

void ClsHttpRequest::UseHead()
{
    CritSecExitor lock(this);
    m_req.setRequestVerb("HEAD");
    m_req.m_headers.removeMimeField("Content-Type", true);
    m_req.m_headers.removeMimeField("Content-Length", true);
}

void ClsHttpRequest::UseDelete()
{
    CritSecExitor lock(this);
    m_req.setRequestVerb("DELETE");
    m_req.m_headers.removeMimeField("Content-Type", true);
    m_req.m_headers.removeMimeField("Content-Length", true);
}

void ClsHttpRequest::UsePost()
{
    CritSecExitor lock(this);
    m_req.setRequestVerb("POST");
    m_req.m_contentType.setString("application/x-www-form-urlencoded");
}

void ClsHttpRequest::UsePostMultipartForm()
{
    CritSecExitor lock(this);
    m_req.setRequestVerb("POST");
    m_req.m_contentType.setString("multipart/form-data");
}

void ClsHttpRequest::UseUpload()
{
    UsePostMultipartForm();
}

void ClsHttpRequest::UseUploadPut()
{
    CritSecExitor lock(this);
    m_req.setRequestVerb("PUT");
    m_req.m_contentType.setString("multipart/form-data");
}

void ClsHttpRequest::UsePut()
{
    CritSecExitor lock(this);
    m_req.setRequestVerb("PUT");
}

void ClsHttpRequest::UseXmlHttp(XString& xml)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "UseXmlHttp");
    m_log.LogDataLong("xmlNumChars", (long)xml.getNumChars());
    m_req.setRequestVerb("POST");
    m_req.m_contentType.setString("text/xml");
    m_req.setAltBody(xml.getUtf8());
}

void ClsHttpRequest::AddParam(XString& name, XString& value)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "AddParam");
    m_log.LogDataX("name", name);
    m_log.LogDataX("value", value);
    m_log.LogDataQP2("valueQP", reinterpret_cast<const unsigned char*>(value.getUtf8()), value.getSizeUtf8());
    m_req.addRequestDataUtf8(name.getUtf8(), value.getUtf8());
}

void ClsHttpRequest::AddParamInt(const char* name, int value)
{
    CritSecExitor lock(this);
    StringBuffer v;
    v.append(value);
    m_req.addRequestDataUtf8(name, v.getString());
}

void ClsHttpRequest::addParam(const char* name, const char* value, LogBase&)
{
    if (!name)
        return;
    CritSecExitor lock(this);
    m_req.addRequestDataUtf8(name, value);
}

void ClsHttpRequest::RemoveParam(XString& name)
{
    CritSecExitor lock(this);
    m_req.removeRequestDataUtf8(name.getUtf8());
}

void ClsHttpRequest::RemoveAllParams()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "RemoveAllParams");
    m_req.removeAllRequestData();
}

bool ClsHttpRequest::GetParam(XString& name, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetParam");
    out.clear();
    return m_req.getParam(name, out, m_log);
}

bool ClsHttpRequest::GetParamName(int index, XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    return m_req.getParamName(index, out);
}

bool ClsHttpRequest::GetParamValue(int index, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetParamValue");
    out.clear();
    return m_req.getParamValue(index, out, m_log);
}

bool ClsHttpRequest::GetUrlEncodedParams(XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetUrlEncodedParams");
    StringBuffer text;
    m_req.getUrlEncodedParams(text, m_log);
    out.setFromUtf8(text.getString());
    return true;
}

void ClsHttpRequest::SetFromUrl(XString& url, bool clearParams)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "SetFromUrl");
    VornUrl::logUrl(m_log, "url", url.getUtf8());
    m_lastUrl.setString(url.getUtf8());
    m_req.setFromFullUrlUtf8(url.getUtf8(), clearParams, m_log);
}

void ClsHttpRequest::setFromUrlUtf8(const char* url, bool clearParams)
{
    CritSecExitor lock(this);
    LogNull log;
    m_lastUrl.setString(url ? url : "");
    m_req.setFromFullUrlUtf8(url, clearParams, log);
}

bool ClsHttpRequest::LoadBodyFromFile(XString& path)
{
    return runMethodFrame("LoadBodyFromFile", false, [&](LogBase& log) {
        DataBuffer b;
        if (!b.loadFileUtf8(path.getUtf8(), &log))
            return false;
        m_req.setAltBody(b);
        return true;
    });
}

bool ClsHttpRequest::LoadBodyFromString(XString& text, XString& charset)
{
    return runMethod("LoadBodyFromString",
                     [&](LogBase& log) { return m_req.loadBodyFromString(text, charset.getUtf8(), log); });
}

bool ClsHttpRequest::LoadBodyFromBytes(const DataBuffer& bytes)
{
    return runMethod("LoadBodyFromBytes", [&](LogBase&) {
        m_req.setAltBody(bytes);
        return true;
    });
}

bool ClsHttpRequest::StreamBodyFromFile(XString& path)
{
    return runMethod("StreamBodyFromFile", [&](LogBase& log) {
        log.LogDataX("path", path);
        m_req.m_data.m_bodyFile.copyFromX(path);
        return true;
    });
}

bool ClsHttpRequest::AddFileForUpload(XString& name, XString& path)
{
    return runMethod("AddFileForUpload", [&](LogBase& log) { return m_req.addUploadFile(name, path, nullptr, log); });
}

bool ClsHttpRequest::AddFileForUpload2(XString& name, XString& path, XString& contentType)
{
    return runMethod("AddFileForUpload2",
                     [&](LogBase& log) { return m_req.addUploadFile(name, path, contentType.getUtf8(), log); });
}

bool ClsHttpRequest::AddBytesForUpload(XString& name, XString& fileName, const DataBuffer& bytes)
{
    return runMethod("AddBytesForUpload",
                     [&](LogBase& log) { return m_req.addUploadBytes(name, fileName, bytes, nullptr, log); });
}

bool ClsHttpRequest::AddBytesForUpload2(XString& name, XString& fileName, const DataBuffer& bytes, XString& contentType)
{
    return runMethod("AddBytesForUpload2", [&](LogBase& log) {
        return m_req.addUploadBytes(name, fileName, bytes, contentType.getUtf8(), log);
    });
}

bool ClsHttpRequest::AddStringForUpload(XString& name, XString& fileName, XString& text, XString& charset)
{
    return runMethod("AddStringForUpload", [&](LogBase& log) {
        return m_req.addUploadString(name, fileName, text, charset.getUtf8(), nullptr, log);
    });
}

bool ClsHttpRequest::AddStringForUpload2(XString& name, XString& fileName, XString& text, XString& charset,
                                         XString& contentType)
{
    return runMethod("AddStringForUpload2", [&](LogBase& log) {
        return m_req.addUploadString(name, fileName, text, charset.getUtf8(), contentType.getUtf8(), log);
    });
}

bool ClsHttpRequest::GenerateRequestText(XString& out)
{
    return runMethod("GenerateRequestText", [&](LogBase& log) {
        out.clear();
        HttpControl control;
        _clsTls* tls = new (std::nothrow) _clsTls();
        if (!tls)
            return false;
        StringBuffer start, target, header;
        bool ok = m_req.generateRequest(false, "DOMAIN", 80, false, nullptr, control, *tls, start, target, header, log,
                                        nullptr);
        tls->deleteSelf();
        if (!ok)
            return false;
        DataBuffer body;
        if (!m_req.m_data.genRequestBody(body, log))
            return false;
        body.replaceChar(0, ' ');
        out.appendUtf8(start.getString());
        DataBuffer hb;
        hb.append(header);
        out.appendFromEncodingDb(hb, m_req.m_charset.getString());
        out.appendFromEncodingDb(body, m_req.m_charset.getString());
        return true;
    });
}

bool ClsHttpRequest::AddCookies(XString& cookieDir, XString& domain, XString& path)
{
    return runMethod("AddCookies", [&](LogBase& log) {
        StringBuffer d(domain.getUtf8());
        d.trim2();
        d.toLowerCase();
        if (!d.beginsWith(".") && !d.beginsWith("www."))
            d.prepend(".");
        StringBuffer p;
        Cookie::requestPathOf(path.getUtf8(), p);
        CookieJar* jar = CookieMgr::LoadCookieJar(cookieDir.getUtf8(), nullptr, d.getString(), p.getString(), log);
        if (!jar)
            return false;
        StringBuffer v;
        bool sendable = jar->GetCookieHeaderValue(d.getString(), true, p.getString(), v, log);
        delete jar;
        if (!sendable)
            return false;
        v.trim2();
        if (v.getSize() > 0)
            m_req.setHeaderFieldUtf8("Cookie", v.getString(), false);
        return true;
    });
}

bool ClsHttpRequest::ToXml(XString& out)
{
    return runMethod("ToXml", [&](LogBase& log) { return toXmlText(out, log); });
}

bool ClsHttpRequest::toXmlText(XString& out, LogBase& log)
{
    CritSecExitor lock(this);
    out.clear();
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml)
        return false;
    xml->put_TagUtf8("httpRequest");
    bool ok = m_req.toXml(*xml, log, false);
    if (ok) {
        StringBuffer text;
        xml->getXml(false, text, log);
        out.setFromUtf8(text.getString());
    }
    xml->deleteSelf();
    return ok;
}

bool ClsHttpRequest::FromXml(XString& xmlText)
{
    CritSecExitor lock(this);
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml)
        return false;
    LogNull quiet;
    StringBuffer text(xmlText.getUtf8());
    if (xml->loadXml(text, true, quiet))
        m_req.fromXml(*xml, quiet);
    xml->deleteSelf();
    return true;
}

void ClsHttpRequest::logRequest(LogBase& log)
{
    CritSecExitor lock(this);
    m_req.logRequest(log);
}
