// One cookie as a Set-Cookie or Set-Cookie2 response field sets it: domain
// (canonical form), name, value, path, expiry text and attributes.
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"
#include "core/VornObject.h"

class ExtPtrArray;
class LogBase;
class MimeField;
class MimeHeader;
class ProgressMonitor;

class Cookie : public VornObject {
public:
    Cookie();
    ~Cookie() override;

    Cookie(const Cookie&) = delete;
    Cookie& operator=(const Cookie&) = delete;

    // Null when memory is exhausted.
    static Cookie* createNewObject();

    // One new cookie per Set-Cookie2 / Set-Cookie field, in field order,
    // scoped to defaultDomain (the host that set them, see scopeToHost);
    // without one, a cookie without a domain is dropped.
    static void getCookies(const MimeHeader& fields, ExtPtrArray& cookies, const char* defaultDomain, LogBase& log);
    // Parses one field value; always true.
    bool loadFromMimeField(const MimeField& field, int version, LogBase& log);
    // RFC 6265 5.3 steps 4 to 6 for a cookie set by host: without a Domain
    // attribute (or with one naming the host) the cookie is host-only and
    // its domain is the host; a Domain attribute that does not cover the
    // host, a public suffix and any other domain for an IP-address host are
    // refused (false, logged).
    bool scopeToHost(const char* host, LogBase& log);
    // RFC 6265 5.1.3 domain match and 5.1.4 path match.
    bool cookieMatches(const char* domain, const char* path, LogBase& log) const;
    // Past its Expires date; a cookie without one never expires.
    bool isExpired(LogBase& log) const;

    const char* get_CookieDomain() const { return m_domain.getString(); }
    // Stores the canonical form.
    void put_CookieDomain(const char* domain);
    void setNameValueUtf8(const char* name, const char* value);
    void clear();
    void copyFrom(const Cookie& other);
    void LogCookie(LogBase& log) const;
    bool ProgressInfoLogging(const char* cookieDir, ProgressMonitor* pm, LogBase& log) const;

    // Trimmed, lower case, without a scheme prefix or a port (an IPv6
    // literal without its brackets); ".www." -> ".".
    static void canonicalizeCookieDomain(StringBuffer& domain);
    // The key of the stored element: domain ",", path ",", name.
    void getKey(StringBuffer& out) const;

    StringBuffer m_domain;
    StringBuffer m_name;
    StringBuffer m_value;
    int32_t m_version;
    StringBuffer m_path;
    StringBuffer m_expire;
    StringBuffer m_priority;
    bool m_discard;
    int32_t m_maxAge;
    bool m_secure;
    bool m_httpOnly;
};
