#include "http/Cookie.h"

#include <cstdint>
#include <cstring>
#include <libpsl.h>
#include <new>
#include <strings.h>

#include "core/ExtPtrArray.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "http/CookieDate.h"
#include "http/VornUrl.h"
#include "mime/MimeHeader.h"
#include "xml/ClsXml.h"

namespace {

bool isWsp(char c)
{
    return c == ' ' || c == '\t';
}

// RFC 6265bis 5.6: the control bytes no Set-Cookie field may hold (HTAB may).
bool isCookieControl(unsigned char c)
{
    return c <= 0x08 || (c >= 0x0A && c <= 0x1F) || c == 0x7F;
}

// s[0..n) without the SP and HTAB at either end.
void trimmedWsp(const char* s, unsigned n, StringBuffer& out)
{
    out.clear();
    while (n > 0 && isWsp(s[0])) {
        ++s;
        --n;
    }
    while (n > 0 && isWsp(s[n - 1]))
        --n;
    out.appendN(s, n);
}

void lowerAscii(StringBuffer& s)
{
    s.toLowerCase();
}

bool beginsWithNoCase(const StringBuffer& s, const char* prefix)
{
    unsigned n = (unsigned)std::strlen(prefix);
    return s.getSize() >= n && strncasecmp(s.getString(), prefix, n) == 0;
}

// RFC 6265 5.2.2: "-" or a digit, then digits only; false for anything
// else (the attribute is then ignored). Seconds saturate far beyond any
// date a four-digit year writes.
bool readMaxAge(const StringBuffer& v, bool& negative, int64_t& seconds)
{
    const char* s = v.getString();
    unsigned n = v.getSize();
    if (n == 0 || !(s[0] == '-' || (s[0] >= '0' && s[0] <= '9')))
        return false;
    negative = s[0] == '-';
    unsigned i = negative ? 1 : 0;
    if (i == n)
        return false;
    seconds = 0;
    for (; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        if (seconds < 1000000000000000LL)
            seconds = seconds * 10 + (s[i] - '0');
    }
    return true;
}

void unquoted(const StringBuffer& in, StringBuffer& out)
{
    out.setString(in);
    out.removeCharOccurances('"');
}

// One pass of the canonical form (canonicalizeCookieDomain).
void canonicalizeOnce(StringBuffer& d)
{
    d.trim2();
    d.toLowerCase();
    if (d.beginsWith("http://"))
        d.removeChunk(0, 7);
    if (d.beginsWith("https://"))
        d.removeChunk(0, 8);
    if (d.beginsWith("[")) {
        // An IPv6 literal: the address without its brackets and port.
        d.chopAtFirstChar(']');
        d.removeChunk(0, 1);
        return;
    }
    const char* colon = std::strchr(d.getString(), ':');
    if (colon && std::strchr(colon + 1, ':'))
        return;
    d.chopAtFirstChar(':');
}

}  // namespace

Cookie::Cookie()
    : m_version(0),
      m_discard(false),
      m_maxAge(0),
      m_secure(false),
      m_httpOnly(false),
      m_persistent(false),
      m_expiry(0),
      m_hasPathAttr(false),
      m_hasDomainAttr(false)
{
}

Cookie::~Cookie() { m_value.secureClear(); }

Cookie* Cookie::createNewObject()
{
    return new (std::nothrow) Cookie();
}

bool Cookie::isIpAddress(const char* hostIn)
{
    if (!hostIn || !*hostIn)
        return false;
    if (std::strchr(hostIn, ':'))
        return true;
    // No top-level domain is all digits: such a last label makes an address.
    const char* last = std::strrchr(hostIn, '.');
    const char* p = last ? last + 1 : hostIn;
    if (!*p)
        return false;
    for (; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

bool Cookie::isPublicSuffix(const char* domain)
{
    // The list built into libpsl, with its implicit "*" rule: a top-level
    // label the list does not name (test, localhost, corp) is a public
    // suffix too, as browsers hold it.
    static const psl_ctx_t* const psl = psl_builtin();
    return psl && domain && *domain && psl_is_public_suffix2(psl, domain, PSL_TYPE_ANY);
}

void Cookie::canonicalizeCookieDomain(StringBuffer& d)
{
    // One step can bare what an earlier one removes ("[http://a.test" loses
    // its bracket, then has a scheme): the steps run again until they change
    // nothing, so that a domain read back from a store is the one written.
    // Every pass that changes the text after the first makes it shorter.
    StringBuffer before;
    do {
        before.setString(d);
        canonicalizeOnce(d);
    } while (!d.equals(before));
}

const char* Cookie::bareDomain() const
{
    const char* d = m_domain.getString();
    return *d == '.' ? d + 1 : d;
}

bool Cookie::domainMatches(const char* hostIn, const char* domainIn)
{
    StringBuffer host(hostIn ? hostIn : ""), domain(domainIn ? domainIn : "");
    host.toLowerCase();
    domain.toLowerCase();
    if (domain.getSize() == 0)
        return false;
    if (host.equals(domain))
        return true;
    // RFC 6265 5.1.3: a suffix after a '.', of a host name (an address
    // matches only itself).
    return host.getSize() > domain.getSize() && host.endsWith(domain.getString()) &&
           host.charAt(host.getSize() - domain.getSize() - 1) == '.' && !isIpAddress(host.getString());
}

bool Cookie::pathMatches(const char* requestPath, const char* cookiePathIn)
{
    const char* cookiePath = cookiePathIn && *cookiePathIn ? cookiePathIn : "/";
    const char* req = requestPath && *requestPath ? requestPath : "/";
    size_t n = std::strlen(cookiePath);
    if (std::strncmp(req, cookiePath, n) != 0)
        return false;
    // RFC 6265 5.1.4: identical, or a prefix that ends in '/' or is
    // followed by one.
    return req[n] == '\0' || cookiePath[n - 1] == '/' || req[n] == '/';
}

void Cookie::requestPathOf(const char* target, StringBuffer& out)
{
    out.setString(target ? target : "");
    out.chopAtFirstChar('?');
    out.chopAtFirstChar('#');
    if (out.getSize() == 0)
        out.setString("/");
    // As the request line carries it (and the server sees it).
    VornUrl::encodeForRequestTarget(out);
}

void Cookie::defaultPath(const char* requestPath, StringBuffer& out)
{
    StringBuffer p;
    requestPathOf(requestPath, p);
    // RFC 6265 5.1.4: "/" unless the path holds a second '/'; then up to,
    // not including, its last '/'.
    const char* s = p.getString();
    const char* last = std::strrchr(s, '/');
    if (s[0] != '/' || last == s) {
        out.setString("/");
        return;
    }
    out.clear();
    out.appendN(s, (unsigned)(last - s));
}

void Cookie::put_CookieDomain(const char* domain)
{
    m_domain.setString(domain ? domain : "");
    canonicalizeCookieDomain(m_domain);
}

void Cookie::setNameValueUtf8(const char* name, const char* value)
{
    if (!name)
        return;
    m_name.setString(name);
    m_value.secureClear();
    m_value.setString(value ? value : "");
}

void Cookie::clear()
{
    m_domain.clear();
    m_name.clear();
    m_value.secureClear();
    m_path.clear();
    m_expire.clear();
    m_priority.clear();
    m_version = 0;
    m_discard = false;
    m_maxAge = 0;
    m_secure = false;
    m_httpOnly = false;
    m_persistent = false;
    m_expiry = 0;
    m_hasPathAttr = false;
    m_hasDomainAttr = false;
}

void Cookie::copyFrom(const Cookie& o)
{
    m_domain.setString(o.m_domain);
    m_name.setString(o.m_name);
    m_value.secureClear();
    m_value.setString(o.m_value);
    m_version = o.m_version;
    m_path.setString(o.m_path);
    m_expire.setString(o.m_expire);
    m_priority.setString(o.m_priority);
    m_discard = o.m_discard;
    m_maxAge = o.m_maxAge;
    m_secure = o.m_secure;
    m_httpOnly = o.m_httpOnly;
    m_persistent = o.m_persistent;
    m_expiry = o.m_expiry;
    m_hasPathAttr = o.m_hasPathAttr;
    m_hasDomainAttr = o.m_hasDomainAttr;
}

void Cookie::getKey(StringBuffer& out) const
{
    out.clear();
    out.append(m_domain);
    out.appendChar(',');
    out.append(m_path);
    out.appendChar(',');
    out.append(m_name);
}

void Cookie::setExpiry(int64_t t)
{
    m_persistent = true;
    m_expiry = t < CookieDate::kEarliest ? CookieDate::kEarliest : t > CookieDate::kLatest ? CookieDate::kLatest : t;
    CookieDate::format(m_expiry, m_expire);
}

bool Cookie::setExpiryFromText(const char* text)
{
    m_persistent = false;
    m_expiry = 0;
    m_expire.clear();
    int64_t t;
    if (!text || !*text || !CookieDate::parse(text, t))
        return false;
    setExpiry(t);
    return true;
}

void Cookie::getCookies(const MimeHeader& fields, ExtPtrArray& cookies, const char* host, const char* requestPath,
                        LogBase& log)
{
    LogContextExitor ctx(log, "getCookies");
    int n = fields.getNumFields();
    for (int i = 0; i < n; ++i) {
        MimeField* f = fields.getMimeField(i);
        if (!f)
            continue;
        int version;
        if (f->m_name.equalsIgnoreCase("Set-Cookie2"))
            version = 1;
        else if (f->m_name.equalsIgnoreCase("Set-Cookie"))
            version = 0;
        else
            continue;
        Cookie* c = createNewObject();
        if (!c)
            return;
        bool keep = c->loadFromMimeField(*f, version, log);
        if (keep && host) {
            keep = c->scopeToHost(host, log);
        } else if (keep) {
            keep = c->m_hasDomainAttr;
            if (keep)
                c->m_domain.prepend(".");
        }
        if (keep && requestPath && c->m_path.getSize() == 0)
            defaultPath(requestPath, c->m_path);
        keep = keep && c->prefixRulesHold(log);
        if (keep) {
            cookies.appendObject(c);
        } else {
            c->LogCookie(log);
            delete c;
        }
    }
}

bool Cookie::loadFromMimeField(const MimeField& field, int version, LogBase& log)
{
    LogContextExitor ctx(log, "loadCookieFromMimeField");
    if (log.m_verbose)
        VornUrl::logField(log, "mimeFieldValue", "Set-Cookie", field.m_value.getString());
    return parseSetCookie(field.m_value.getString(), field.m_value.getSize(), version, log);
}

bool Cookie::parseSetCookie(const char* text, unsigned len, int version, LogBase& log)
{
    clear();
    m_version = version;
    if (!text)
        len = 0;
    for (unsigned i = 0; i < len; ++i) {
        if (isCookieControl((unsigned char)text[i])) {
            log.LogError("The Set-Cookie field holds a control byte: it sets no cookie.");
            log.LogDataLong("controlByte", (unsigned char)text[i]);
            return false;
        }
    }
    const char* semi = len ? static_cast<const char*>(std::memchr(text, ';', len)) : nullptr;
    unsigned pairLen = semi ? (unsigned)(semi - text) : len;
    const char* eq = pairLen ? static_cast<const char*>(std::memchr(text, '=', pairLen)) : nullptr;
    if (!eq) {
        log.LogError("The name-value pair of the Set-Cookie field has no '=': it sets no cookie.");
        return false;
    }
    StringBuffer name, value;
    trimmedWsp(text, (unsigned)(eq - text), name);
    trimmedWsp(eq + 1, pairLen - (unsigned)(eq - text) - 1, value);
    if (name.getSize() == 0) {
        log.LogError("The Set-Cookie field names no cookie (its name is empty): it sets no cookie.");
        value.secureClear();
        return false;
    }
    if (name.getSize() + value.getSize() > kMaxNameValueBytes) {
        log.LogError("The name and value of the Set-Cookie field are longer than a cookie may be: it sets no cookie.");
        log.LogDataLong("maxCookieBytes", kMaxNameValueBytes);
        log.LogDataLong("cookieBytes", (long)(name.getSize() + value.getSize()));
        value.secureClear();
        return false;
    }
    m_name.setString(name);
    m_value.setString(value);
    value.secureClear();

    bool haveMaxAge = false, haveExpires = false;
    int64_t maxAgeAt = 0, expiresAt = 0;
    unsigned pos = pairLen;
    while (pos < len) {
        ++pos;  // the ';'
        const char* next = static_cast<const char*>(std::memchr(text + pos, ';', len - pos));
        unsigned end = next ? (unsigned)(next - text) : len;
        const char* av = text + pos;
        unsigned avLen = end - pos;
        pos = end;
        const char* aeq = static_cast<const char*>(std::memchr(av, '=', avLen));
        StringBuffer an, v;
        trimmedWsp(av, aeq ? (unsigned)(aeq - av) : avLen, an);
        if (aeq)
            trimmedWsp(aeq + 1, avLen - (unsigned)(aeq - av) - 1, v);
        if (an.getSize() == 0)
            continue;
        if (v.getSize() > kMaxAttributeBytes) {
            log.LogInfo("A cookie attribute value longer than the most an attribute may hold is left out.");
            log.LogDataSb("attribute", an);
            log.LogDataLong("maxAttributeBytes", kMaxAttributeBytes);
            continue;
        }
        StringBuffer t;
        if (an.equalsIgnoreCase("expires")) {
            // RFC 6265 5.2.1: a value that is no cookie date is ignored.
            int64_t at;
            if (CookieDate::parse(v.getString(), v.getSize(), at)) {
                haveExpires = true;
                expiresAt = at;
            } else if (log.m_verbose) {
                log.LogInfo("The Expires attribute is no cookie date: it is ignored.");
                log.LogDataSb("expires", v);
            }
        } else if (an.equalsIgnoreCase("max-age")) {
            bool negative = false;
            int64_t seconds = 0;
            if (!readMaxAge(v, negative, seconds)) {
                if (log.m_verbose) {
                    log.LogInfo("The Max-Age attribute is not a number of seconds: it is ignored.");
                    log.LogDataSb("maxAge", v);
                }
                continue;
            }
            haveMaxAge = true;
            // RFC 6265 5.2.2: zero or less is the earliest time there is.
            if (negative || seconds == 0) {
                maxAgeAt = CookieDate::kEarliest;
            } else {
                int64_t now = CookieDate::now();
                maxAgeAt = seconds > CookieDate::kLatest - now ? CookieDate::kLatest : now + seconds;
            }
            int64_t m = seconds > INT32_MAX ? INT32_MAX : seconds;
            m_maxAge = (int32_t)(negative ? -m : m);
        } else if (an.equalsIgnoreCase("domain")) {
            // RFC 6265 5.2.3: an empty value is ignored; one leading '.' is
            // dropped (the cookie is for the domain and its subdomains
            // either way). Quotes and a port stay: such a domain matches
            // no host.
            if (v.getSize() == 0)
                continue;
            if (v.beginsWith("."))
                v.removeChunk(0, 1);
            lowerAscii(v);
            m_domain.setString(v);
            m_hasDomainAttr = true;
        } else if (an.equalsIgnoreCase("path")) {
            // RFC 6265 5.2.4: a value that does not begin with '/' leaves the
            // default path.
            m_hasPathAttr = true;
            if (v.beginsWith("/"))
                m_path.setString(v);
            else
                m_path.clear();
        } else if (an.equalsIgnoreCase("secure")) {
            // RFC 6265 5.2.5: the attribute name decides; a value changes nothing.
            m_secure = true;
        } else if (an.equalsIgnoreCase("httponly")) {
            m_httpOnly = true;
        } else if (an.equalsIgnoreCase("version")) {
            unquoted(v, t);
            int ver = t.intValue();
            if (ver == 0 || ver == 1)
                m_version = ver;
        } else if (an.equalsIgnoreCase("priority")) {
            unquoted(v, m_priority);
        } else if (an.equalsIgnoreCase("discard")) {
            m_discard = true;
        }
    }
    // RFC 6265 5.3 step 3: Max-Age wins over Expires.
    if (haveMaxAge)
        setExpiry(maxAgeAt);
    else if (haveExpires)
        setExpiry(expiresAt);
    return true;
}

bool Cookie::scopeToHost(const char* hostIn, LogBase& log)
{
    StringBuffer host(hostIn ? hostIn : "");
    canonicalizeCookieDomain(host);
    if (host.beginsWith("."))
        host.removeChunk(0, 1);
    if (host.getSize() == 0) {
        log.LogError("A cookie needs the host that set it; cookie ignored.");
        return false;
    }
    StringBuffer d;
    if (m_hasDomainAttr)
        d.setString(m_domain);
    bool address = isIpAddress(host.getString());
    // RFC 6265 5.3 step 5: a public suffix is no Domain, unless it is the
    // host itself (the cookie is then host-only).
    if (d.getSize() > 0 && !address && isPublicSuffix(d.getString())) {
        if (!d.equals(host)) {
            log.LogError("The cookie's Domain is a public suffix; cookie ignored.");
            log.LogDataSb("cookieDomain", d);
            log.LogDataSb("host", host);
            return false;
        }
        d.clear();
    }
    if (d.getSize() == 0) {
        // Step 6: host-only, for the very host that set it.
        m_domain.setString(host);
        m_hasDomainAttr = false;
        return true;
    }
    if (!domainMatches(host.getString(), d.getString())) {
        log.LogError(address || isIpAddress(d.getString())
                         ? "A cookie set by an IP address cannot name another domain; cookie ignored."
                         : "The cookie's Domain does not match the host that set it; cookie ignored.");
        log.LogDataSb("cookieDomain", d);
        log.LogDataSb("host", host);
        return false;
    }
    // An address matches only itself: its cookie is host-only.
    m_domain.setString(address ? "" : ".");
    m_domain.append(d);
    return true;
}

bool Cookie::prefixRulesHold(LogBase& log) const
{
    // RFC 6265bis 4.1.3: what the name prefixes promise a server, checked
    // in any letter case.
    const char* why = nullptr;
    if (beginsWithNoCase(m_name, "__Secure-") && !m_secure)
        why = "A cookie named __Secure-... must be Secure; cookie ignored.";
    else if (beginsWithNoCase(m_name, "__Host-") &&
             (!m_secure || !isHostOnly() || !m_hasPathAttr || !m_path.equals("/")))
        why = "A cookie named __Host-... must be Secure, without a Domain and with Path=/; cookie ignored.";
    if (!why)
        return true;
    log.LogError(why);
    log.LogDataSb("name", m_name);
    return false;
}

bool Cookie::isSendablePair(const StringBuffer& name, const StringBuffer& value, const char** why)
{
    const char* reason = nullptr;
    if (name.getSize() == 0)
        reason = "it has no name";
    else if (name.getSize() + value.getSize() > kMaxNameValueBytes)
        reason = "its name and value are longer than a cookie may be";
    else if (name.containsChar('=') || name.containsChar(';') || value.containsChar(';'))
        reason = "its name holds '=' or ';', or its value ';'";
    else if (isWsp(name.charAt(0)) || isWsp(name.lastChar()) ||
             (value.getSize() > 0 && (isWsp(value.charAt(0)) || isWsp(value.lastChar()))))
        reason = "its name or value begins or ends with a blank";
    for (const StringBuffer* s : {&name, &value}) {
        for (unsigned i = 0; !reason && i < s->getSize(); ++i)
            if (isCookieControl((unsigned char)s->charAt(i)))
                reason = "its name or value holds a control byte";
    }
    if (why)
        *why = reason;
    return reason == nullptr;
}

bool Cookie::cookieMatches(const char* domainIn, const char* path, LogBase&) const
{
    StringBuffer d(domainIn ? domainIn : "");
    canonicalizeCookieDomain(d);
    if (d.beginsWith("."))
        d.removeChunk(0, 1);
    bool domainOk;
    if (!isHostOnly()) {
        const char* bare = bareDomain();
        // A cookie for a whole public suffix (a file written by hand or
        // by an older version) is sent to that very host alone. The suffix
        // list is asked only of a domain that matches.
        domainOk = d.equals(bare) || (domainMatches(d.getString(), bare) && !isPublicSuffix(bare));
    } else {
        // Host-only: the very host (RFC 6265 5.3 step 6).
        domainOk = d.equals(m_domain);
    }
    if (!domainOk)
        return false;
    return !path || pathMatches(path, m_path.getString());
}

bool Cookie::isExpiredAt(int64_t now) const
{
    return m_persistent && m_expiry <= now;
}

bool Cookie::isExpired(LogBase&) const
{
    return isExpiredAt(CookieDate::now());
}

void Cookie::LogCookie(LogBase& log) const
{
    LogContextExitor ctx(log, "Cookie");
    log.LogDataSb("Name", m_name);
    VornUrl::logField(log, "Value", "Cookie", m_value.getString());
    log.LogDataSb("Domain", m_domain);
    log.LogDataSb("Path", m_path);
    log.LogDataSb("Expire", m_expire);
    log.LogDataSb("Priority", m_priority);
}

bool Cookie::ProgressInfoLogging(const char* cookieDir, ProgressMonitor* pm, LogBase& log) const
{
    if (!pm)
        return false;
    ClsXml* x = ClsXml::createNewCls();
    if (!x)
        return false;
    x->put_TagUtf8("SavingCookie");
    x->appendNewChild2("CookieDir", cookieDir ? cookieDir : "");
    x->appendNewChild2("Name", m_name.getString());
    x->appendNewChild2("Value", m_value.getString());
    x->appendNewChild2("Domain", m_domain.getString());
    x->appendNewChild2("Path", m_path.getString());
    x->appendNewChild2("Expire", m_expire.getString());
    x->appendNewChild2("Priority", m_priority.getString());
    StringBuffer xml;
    x->getXml(false, xml, log);
    pm->progressInfo("SavingCookie", xml.getString());
    x->deleteSelf();
    return true;
}
