// The rules of a private HTTP cache (RFC 9111) over one stored or received
// response, free of any I/O: which fields are kept (3.1), whether a
// response may be stored (3), its freshness lifetime (4.2.1, with the
// heuristics of the cache settings, 4.2.2) and current age (4.2.3), how a
// 304 updates a stored header (3.2, 4.3.4), and the request fields a
// response varies on (4.1). Times are seconds since 1970 in UTC, read off
// a count that never follows the local wall clock.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/StringBuffer.h"

class CacheControl;
class CacheDirectives;
class HttpResponseHeader;

// The fields of a request as they went out: lower-case names, values as
// sent, in order.
class HttpRequestFields {
public:
    // The "name: value" lines of a header block; a request line or any
    // other line that is not a field is passed over.
    void load(const StringBuffer& headerText);
    bool has(const char* name) const;
    // Every line of the name joined by "," (RFC 9110 5.3); false when the
    // request has none.
    bool combined(const char* name, std::string& out) const;
    const std::vector<std::pair<std::string, std::string>>& all() const { return m_fields; }

private:
    std::vector<std::pair<std::string, std::string>> m_fields;
};

class HttpCacheRules {
public:
    // An HTTP-date (RFC 9110 5.6.7) as seconds; false when the text is not
    // a date.
    static bool httpDateSeconds(const std::string& text, int64_t& out);
    // IMF-fixdate.
    static void httpDateText(int64_t seconds, StringBuffer& out);
    // The Date of a response, or responseTime when it has none that reads
    // (RFC 9110 6.6.1: the recipient's receive time stands in for it).
    static int64_t dateValue(const HttpResponseHeader& h, int64_t responseTime);

    // Each line of the field, its value as received.
    static void fieldLines(const HttpResponseHeader& h, const char* name, std::vector<std::string>& out);
    // Every member of every line of a list field, in order; false when a
    // line held more than CacheDirectives::kMaxMembers.
    static bool listMembers(const HttpResponseHeader& h, const char* name, std::vector<std::string>& out);
    // The directives of every Cache-Control (or Pragma) line, in order.
    static void directivesOf(const HttpResponseHeader& h, const char* fieldName, CacheDirectives& out);
    static void requestDirectivesOf(const HttpRequestFields& r, const char* fieldName, CacheDirectives& out);

    // Fields a cache never keeps (RFC 9111 3.1, RFC 9110 7.6.1): the
    // hop-by-hop ones, those the response's Connection lists, and the
    // proxy authentication fields.
    static bool isHopByHop(const std::string& lowerName, const std::vector<std::string>& connectionTokens);
    // The tokens of every Connection line, lower case; false as
    // listMembers.
    static bool connectionTokens(const HttpResponseHeader& h, std::vector<std::string>& out);

    // RFC 9110 15.1.
    static bool heuristicallyCacheable(int status);
    // A final status whose caching rules this cache follows (the statuses
    // RFC 9110 defines), for must-understand.
    static bool understoodStatus(int status);

    // RFC 9111 3, for a complete response to a GET: empty when it may be
    // stored, else the reason (a log line). ignoreNoCache is the setting
    // IgnoreNoCache.
    static const char* refusalToStore(const HttpResponseHeader& h, bool ignoreNoCache);
    // The field names of Vary, lower case; false when one of them is "*",
    // is not a field name, or is past what listMembers reads: the
    // response can match no request.
    static bool varyNames(const HttpResponseHeader& h, std::vector<std::string>& out);
    // A field value in the form two requests are compared in (RFC 9111
    // 4.1): lines joined, white space around commas and at the ends
    // dropped outside quoted strings; the values of the Accept fields,
    // whose tokens are case-insensitive, in lower case.
    static std::string normalizedValue(const std::string& lowerName, const std::string& value);
    // The selecting fields of a request for a response that varies on
    // names: "name:" and the SHA-256 (hex) of the normalised value, or
    // "name" alone for a field the request did not have; one line each.
    static std::string selectingFields(const std::vector<std::string>& names, const HttpRequestFields& r);

    // RFC 9111 4.2.1 for a private cache: max-age, else Expires minus Date,
    // else (heuristic set) the settings' heuristic for the statuses that
    // allow one, else 0. responseTime stands in for a missing Date.
    static int64_t freshnessLifetime(const HttpResponseHeader& h, int64_t responseTime, const CacheControl& settings,
                                     bool* heuristic = nullptr);
    // RFC 9111 4.2.3.
    static int64_t currentAge(const HttpResponseHeader& h, int64_t requestTime, int64_t responseTime, int64_t now);

    // The header text a cache keeps of a response (RFC 9111 3.1): the
    // status line and the fields but the hop-by-hop ones, Content-Length
    // set to the stored body's length, Content-Encoding left out when the
    // body was decoded, and a Date (responseTime, when known) when it had
    // none.
    static void headerToStore(const HttpResponseHeader& h, uint64_t bodyLength, bool bodyDecoded,
                              int64_t responseTime, StringBuffer& out);
    // RFC 9111 3.2: the fields of a 304 replace those of the stored header,
    // but the hop-by-hop fields and Content-Length (and Content-Encoding
    // for a body kept decoded).
    static void updatedHeader(const HttpResponseHeader& stored, const HttpResponseHeader& notModified,
                              bool bodyDecoded, StringBuffer& out);
    // The header as served: Age set to age.
    static void headerWithAge(const HttpResponseHeader& stored, int64_t age, StringBuffer& out);
};
