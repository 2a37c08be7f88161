// The disk cache's part in one exchange of a request road (the quick, full
// and download roads share it): before the request, the stored response to
// serve, or the validators to send (RFC 9111 4, 4.3.1); after the
// response, the update of the stored one by a 304 (4.3.4), the storing of a
// new one (3), the removal of what a no-store answer names, and the
// invalidation that an unsafe method's success asks for (4.4).
//
// The cache is a private one: s-maxage, proxy-revalidate and the shared
// rules for Authorization do not apply. Its entries live in the control's
// ClsCache under the request's URL (scheme, host in lower case, port unless
// the default, path and query), one entry holding the variants of the URL
// (HttpCacheRecord).
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "http/CacheDirectives.h"
#include "http/HttpCacheRecord.h"
#include "http/HttpCacheRules.h"
#include "io/Output.h"

class HttpControl;
class HttpResponseHeader;
class HttpResult;
class LogBase;
class ProgressMonitor;

class HttpCacheExchange {
public:
    // The largest body the cache keeps, and the largest entry (the
    // variants of a URL together): an entry is read whole.
    static constexpr uint64_t kMaxStoredSize = 64ull << 20;

    enum class Answer {
        None,            // the request goes to the origin
        Stored,          // a stored response answers it
        NotModified,     // the application's own conditional request is answered 304 from a stored response
        GatewayTimeout,  // only-if-cached and nothing stored (RFC 9111 5.2.1.7)
    };

    // target: the request target as sent, in origin form ("/p?q") or in
    // the absolute form a proxy is sent.
    HttpCacheExchange(HttpControl& control, const char* verb, bool ssl, const char* host, int port,
                      const char* target);
    HttpCacheExchange(const HttpCacheExchange&) = delete;
    HttpCacheExchange& operator=(const HttpCacheExchange&) = delete;

    // The control has a cache with a root, and FetchFromCache or
    // UpdateCache is on.
    bool active() const { return m_active; }
    bool isGet() const { return m_isGet; }
    const StringBuffer& key() const { return m_key; }
    // The canonical URL an entry is kept under.
    static void keyOf(bool ssl, const char* host, int port, const char* target, StringBuffer& out);

    // The request as it is sent: a header block (a request line in it is
    // passed over).
    void setRequest(const StringBuffer& headerText);
    Answer lookup(LogBase& log);
    // A stale stored response is being validated: addValidators sends its
    // ETag in If-None-Match and its Last-Modified in If-Modified-Since.
    bool validating() const { return m_validating; }
    // Inserts the lines after the request line of header, or at its start
    // when it has none; false (logged) when a value cannot go on a line.
    bool addValidators(StringBuffer& header, bool hasRequestLine, LogBase& log);

    // The times of RFC 9111 4.2.3: just before the request goes out, and
    // when the response header has arrived.
    void requestSent();
    void responseArrived();
    // The response, its header just read, would be stored: its body is
    // worth a copy.
    bool wantsBody(const HttpResult& result, bool savedCookies) const;

    // After a complete exchange (body null when it was not kept). True
    // when the response was a 304 to the validation: serve() then gives
    // the stored response, updated.
    bool afterResponse(HttpResult& result, const DataBuffer* body, bool savedCookies, LogBase& log);
    // The answer of lookup, or the stored response after afterResponse
    // returned true, into result and out (Age set, RFC 9111 4).
    bool serve(HttpResult& result, Output& out, ProgressMonitor* pm, LogBase& log);

private:
    void loadRecord(LogBase& log);
    // The stored variant for this request, most recent first (RFC 9111
    // 4.1); -1 when none matches.
    int selectVariant(LogBase& log);
    bool parseVariant(int index, HttpResponseHeader& out, LogBase& log) const;
    bool appConditionalMatches(const HttpResponseHeader& stored) const;
    void storeResponse(HttpResult& result, const DataBuffer& body, LogBase& log);
    bool updateFrom304(const HttpResponseHeader& notModified, LogBase& log);
    // Writes the record (or deletes the entry when no variant is left).
    void writeRecord(LogBase& log);
    void removeEntry(const char* key, const char* why, LogBase& log);
    void invalidate(HttpResult& result, LogBase& log);
    bool staleByStoreExpiry(int64_t now) const;

    HttpControl& m_control;
    StringBuffer m_key;
    bool m_active;
    bool m_isGet;
    bool m_safe;
    HttpRequestFields m_fields;
    CacheDirectives m_requestDirectives;
    bool m_appConditional = false;
    bool m_toOrigin = false;
    HttpCacheRecord m_record;
    bool m_loaded = false;
    double m_fetchedStoreExpiry = 0.0;
    int m_selected = -1;
    bool m_validating = false;
    Answer m_answer = Answer::None;
    int64_t m_requestTime = 0;
    int64_t m_responseTime = 0;
};

// The body of an exchange going to an output the cache cannot read back (a
// file): every write goes on to it, and a copy is kept up to the cache's
// limit.
class HttpCacheBodyTee : public Output {
public:
    explicit HttpCacheBodyTee(Output& to) : m_to(to) {}
    bool _writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log) override;
    bool resetOutput(LogBase& log) override;
    // The copy, or null when the body passed the limit.
    const DataBuffer* copy() const { return m_over ? nullptr : &m_copy; }

private:
    Output& m_to;
    DataBuffer m_copy;
    bool m_over = false;
};
