// The outcome of one HTTP exchange as the request roads leave it: the
// response header, whether and where the request was redirected, whether a
// redirect failed, and whether the page came from the disk cache.
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"
#include "http/HttpResponseHeader.h"

class ClsXml;
class LogBase;

class HttpResult {
public:
    HttpResult();
    virtual ~HttpResult();

    HttpResult(const HttpResult&) = delete;
    HttpResult& operator=(const HttpResult&) = delete;

    // Before each attempt: the header and the per-attempt flags; the
    // redirect record of the whole call stays.
    void clearHttpResult();
    // At the start of a call: everything but the last request header text.
    void clearHttpResultAll();
    void copyFrom(const HttpResult& other);
    // Whether and where the other call was redirected, so that the client
    // object describes a call whose answer went into a response object.
    void copyRedirectRecord(const HttpResult& other);
    // A status the roads may hand over as the answer: a response header was
    // read and the response around it was complete.
    bool hasResponse() const { return statusCode() != 0 && !m_responseFailed; }

    // 301, 302, 303, 307 and 308: the statuses the roads follow.
    static bool isRedirectStatus(int status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }
    // The Location of a redirect response resolved against requestUrl.
    bool getRedirectUrl(const char* requestUrl, StringBuffer& location, StringBuffer& newUrl, LogBase& log);
    bool getRedirectLocation(StringBuffer& location, LogBase& log);
    void newLocationUtf8(const char* requestUrl, StringBuffer& location, StringBuffer& out, LogBase& log);

    void toXml(ClsXml& xml, LogBase& log);
    void fromXml(ClsXml& xml, LogBase& log);

    int statusCode() const { return m_responseHeader.m_statusCode; }

    bool m_wasRedirected;
    StringBuffer m_finalRedirectUrl;
    bool m_redirectFailed;
    int32_t m_dnsCacheStatus;
    bool m_pageFromCache;
    // The body's gzip coding was undone while it was read.
    bool m_bodyDecoded;
    // A response header arrived but the response itself could not be read
    // (its framing, its body, an interim-response cap): the status does
    // not stand for a complete answer.
    bool m_responseFailed;
    HttpResponseHeader m_responseHeader;
    StringBuffer m_lastHeader;

private:
    bool locationOf(StringBuffer& location, const char* pageNotFoundMsg, LogBase& log);
};
