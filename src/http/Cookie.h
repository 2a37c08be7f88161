// One cookie as a Set-Cookie or Set-Cookie2 response field sets it (RFC
// 6265 5.2, with the control-byte and size rules of RFC 6265bis), scoped
// to the request that received it (5.3): domain, name, value, path,
// expiry and attributes.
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
    // The name and value of one cookie together, and the value of one
    // attribute, at most (RFC 6265bis 5.6); a longer cookie is ignored, a
    // longer attribute value leaves that attribute out.
    static constexpr unsigned kMaxNameValueBytes = 4096;
    static constexpr unsigned kMaxAttributeBytes = 1024;

    Cookie();
    ~Cookie() override;

    Cookie(const Cookie&) = delete;
    Cookie& operator=(const Cookie&) = delete;

    // Null when memory is exhausted.
    static Cookie* createNewObject();

    // One new cookie per Set-Cookie2 / Set-Cookie field that sets one, in
    // field order, scoped to host (see scopeToHost) and, when requestPath
    // is given, to its default path (5.1.4) where the cookie names no
    // path. Without a host, a cookie without a Domain attribute is dropped.
    // Every field that sets no cookie is logged with the reason.
    static void getCookies(const MimeHeader& fields, ExtPtrArray& cookies, const char* host, const char* requestPath,
                           LogBase& log);
    // Parses one field value by RFC 6265 5.2: the name-value pair ends at
    // the first ';' (quotes hold nothing together), a pair without '=' or
    // with an empty name sets no cookie, and so does a field holding a
    // control byte other than HTAB (RFC 6265bis 5.6) or a name and value
    // longer than kMaxNameValueBytes. False (logged) when the field sets no
    // cookie. The Domain attribute is left in m_domain for scopeToHost.
    bool loadFromMimeField(const MimeField& field, int version, LogBase& log);
    bool parseSetCookie(const char* text, unsigned len, int version, LogBase& log);
    // RFC 6265 5.3 steps 4 to 6 for a cookie set by host: without a Domain
    // attribute (or with one naming an IP-address host or a public suffix
    // that is the host itself) the cookie is host-only, for that very host;
    // a Domain attribute that the host does not domain-match, a public
    // suffix (libpsl's list) and any other domain for an IP-address host
    // are refused (false, logged).
    bool scopeToHost(const char* host, LogBase& log);
    // The __Secure- and __Host- name prefixes (RFC 6265bis 4.1.3, any
    // case): the first needs Secure, the second Secure, a host-only cookie
    // and a Path attribute of "/". False (logged) when the cookie breaks them.
    bool prefixRulesHold(LogBase& log) const;
    // RFC 6265 5.1.4 default path of a request path (without its query).
    static void defaultPath(const char* requestPath, StringBuffer& out);
    // The path of a request target as its request line carries it: up to
    // its '?' or '#', "/" when empty, with what a request target cannot
    // hold raw written "%XX".
    static void requestPathOf(const char* target, StringBuffer& out);
    // RFC 6265 5.1.3 domain match and 5.1.4 path match, as 5.4 sends: a
    // host-only cookie to its host alone.
    bool cookieMatches(const char* domain, const char* path, LogBase& log) const;
    static bool domainMatches(const char* host, const char* domain);
    static bool pathMatches(const char* requestPath, const char* cookiePath);
    // Past its expiry time; a session cookie never expires.
    bool isExpired(LogBase& log) const;
    bool isExpiredAt(int64_t now) const;
    // The domain without the leading '.' that marks a domain cookie.
    const char* bareDomain() const;
    bool isHostOnly() const { return !m_domain.beginsWith("."); }
    // A name and value that a Cookie field carries as one cookie-pair and a
    // store may hold: what loadFromMimeField accepts (no ';', no '=' in the
    // name, no control byte but HTAB, no blank at either end, a name, and
    // at most kMaxNameValueBytes together). Cookies an application wrote
    // into a store are held to it before they are sent.
    static bool isSendablePair(const StringBuffer& name, const StringBuffer& value, const char** why);
    // Sets m_expiry from a stored or received date text; false when it is
    // no cookie date (the cookie then has no expiry).
    bool setExpiryFromText(const char* text);
    void setExpiry(int64_t t);

    const char* get_CookieDomain() const { return m_domain.getString(); }
    // Stores the canonical form.
    void put_CookieDomain(const char* domain);
    void setNameValueUtf8(const char* name, const char* value);
    void clear();
    void copyFrom(const Cookie& other);
    void LogCookie(LogBase& log) const;
    bool ProgressInfoLogging(const char* cookieDir, ProgressMonitor* pm, LogBase& log) const;

    // For a domain an application names: trimmed, lower case, without a
    // scheme prefix or a port (an IPv6 literal without its brackets). The
    // result is its own canonical form.
    static void canonicalizeCookieDomain(StringBuffer& domain);
    // The key of the stored element: domain ",", path ",", name.
    void getKey(StringBuffer& out) const;
    // A host written as an address: a dotted IPv4 address or an IPv6 one.
    static bool isIpAddress(const char* host);
    static bool isPublicSuffix(const char* domain);

    // Lower case; a leading '.' marks a cookie for the domain and its
    // subdomains, its absence a host-only cookie.
    StringBuffer m_domain;
    StringBuffer m_name;
    StringBuffer m_value;
    int32_t m_version;
    StringBuffer m_path;
    // The expiry as a cookie date text ("Sun, 06 Nov 1994 08:49:37 GMT"),
    // empty for a session cookie.
    StringBuffer m_expire;
    StringBuffer m_priority;
    bool m_discard;
    // The Max-Age attribute as received, within 32 bits; the expiry it gave
    // is in m_expire.
    int32_t m_maxAge;
    bool m_secure;
    bool m_httpOnly;
    // From Expires or Max-Age (Max-Age wins, RFC 6265 5.3 step 3).
    bool m_persistent;
    int64_t m_expiry;
    // The field named a Path that begins with '/' (m_path), or one that
    // does not (the default path applies); a Domain attribute with a value.
    bool m_hasPathAttr;
    bool m_hasDomainAttr;
};
