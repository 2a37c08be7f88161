// The public HTTP request object: a locked layer over one request model that
// the application fills (verb, path, header fields, parameters, body or
// uploads) and hands to the full-request methods of the HTTP class.
#pragma once

#include "frame/ClsBase.h"
#include "http/HttpRequest.h"

class DataBuffer;
class XString;

class ClsHttpRequest : public ClsBase {
public:
    ClsHttpRequest();
    ~ClsHttpRequest() override;

    ClsHttpRequest(const ClsHttpRequest&) = delete;
    ClsHttpRequest& operator=(const ClsHttpRequest&) = delete;

    // One reference; null when memory is exhausted.
    static ClsHttpRequest* createNewCls();

    HttpRequest& getModel() { return m_req; }

    // ---- properties ----
    void get_HttpVerb(XString& out);
    void put_HttpVerb(XString& verb);
    void get_Path(XString& out);
    void put_Path(XString& path);
    void put_PathUtf8(const char* path);
    void get_HttpVersion(XString& out);
    void put_HttpVersion(XString& version);
    void get_ContentType(XString& out);
    void put_ContentType(XString& type);
    void get_Charset(XString& out);
    void put_Charset(XString& charset);
    bool get_SendCharset();
    void put_SendCharset(bool b);
    void get_Boundary(XString& out);
    void put_Boundary(XString& boundary);
    void get_EntireHeader(XString& out);
    void put_EntireHeader(XString& text);
    int get_NumHeaderFields();
    int get_NumParams();

    // ---- header fields ----
    void AddHeader(XString& name, XString& value);
    bool RemoveHeader(XString& name);
    bool GetHeaderField(XString& name, XString& out);
    bool GetHeaderName(int index, XString& out);
    bool GetHeaderValue(int index, XString& out);
    void AddFirefoxFields();
    bool hasHeaderField(const char* name);
    void setHeaderFieldUtf8(const char* name, const char* value);

    // ---- verb presets ----
    void UseGet();
    void UseHead();
    void UseDelete();
    void UsePost();
    void UsePostMultipartForm();
    void UseUpload();
    void UseUploadPut();
    void UsePut();
    void UseXmlHttp(XString& xml);

    // ---- parameters ----
    void AddParam(XString& name, XString& value);
    void AddParamInt(const char* name, int value);
    void addParam(const char* name, const char* value, LogBase& log);
    void RemoveParam(XString& name);
    void RemoveAllParams();
    bool GetParam(XString& name, XString& out);
    bool GetParamName(int index, XString& out);
    bool GetParamValue(int index, XString& out);
    bool GetUrlEncodedParams(XString& out);
    void SetFromUrl(XString& url, bool clearParams);
    // The public faces' form: earlier parameters are dropped.
    void SetFromUrl(XString& url) { SetFromUrl(url, true); }
    void setFromUrlUtf8(const char* url, bool clearParams);

    // ---- body and uploads ----
    bool LoadBodyFromFile(XString& path);
    bool LoadBodyFromString(XString& text, XString& charset);
    bool LoadBodyFromBytes(const DataBuffer& bytes);
    bool StreamBodyFromFile(XString& path);
    bool AddFileForUpload(XString& name, XString& path);
    bool AddFileForUpload2(XString& name, XString& path, XString& contentType);
    bool AddBytesForUpload(XString& name, XString& fileName, const DataBuffer& bytes);
    bool AddBytesForUpload2(XString& name, XString& fileName, const DataBuffer& bytes, XString& contentType);
    bool AddStringForUpload(XString& name, XString& fileName, XString& text, XString& charset);
    bool AddStringForUpload2(XString& name, XString& fileName, XString& text, XString& charset,
                             XString& contentType);

    // ---- on its own ----
    // The request as it would be sent to host "DOMAIN" with default settings.
    bool GenerateRequestText(XString& out);
    // The Cookie field from the cookie jar of a domain in a cookie directory.
    bool AddCookies(XString& cookieDir, XString& domain, XString& path);
    // The XML hand-over used by the HTTP class's background thread.
    bool ToXml(XString& out);
    // The XML form into out; false (logged into log, out empty) when the
    // document cannot be made or a header field could not be sent.
    bool toXmlText(XString& out, LogBase& log);
    bool FromXml(XString& xmlText);
    void logRequest(LogBase& log);
    // The URL the object was last set from (logged by the HTTP class).
    const StringBuffer& lastSetFromUrl() const { return m_lastUrl; }

private:
    HttpRequest m_req;
    StringBuffer m_lastUrl;
};
