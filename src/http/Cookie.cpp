#include "http/Cookie.h"

#include <cstdlib>
#include <cstring>
#include <libpsl.h>
#include <new>

#include "core/ExtPtrArray.h"
#include "core/ExtPtrArraySb.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "http/VornUrl.h"
#include "io/DateParser.h"
#include "io/VornSysTime.h"
#include "mime/MimeHeader.h"
#include "xml/ClsXml.h"

namespace {

// A host given as an address rather than a name: a dotted IPv4 address (no
// top-level domain is all digits) or an IPv6 literal.
bool isIpAddress(const StringBuffer& host)
{
    if (host.containsChar(':'))
        return true;
    const char* last = host.findLastChar('.');
    const char* p = last ? last + 1 : host.getString();
    if (!*p)
        return false;
    for (; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

// A public suffix (com, co.uk, github.io) of the list built into libpsl;
// the list's implicit "*" rule is not applied, so that a single-label name
// of a private network (localhost, intranet) is not one.
bool isPublicSuffix(const char* domain)
{
    static const psl_ctx_t* const psl = psl_builtin();
    return psl && domain && *domain && psl_is_public_suffix2(psl, domain, PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE);
}

}  // namespace

Cookie::Cookie() : m_version(0), m_discard(false), m_maxAge(0), m_secure(false), m_httpOnly(false) {}

Cookie::~Cookie() { m_value.secureClear(); }

Cookie* Cookie::createNewObject()
{
    return new (std::nothrow) Cookie();
}

void Cookie::canonicalizeCookieDomain(StringBuffer& d)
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

bool Cookie::scopeToHost(const char* hostIn, LogBase& log)
{
    StringBuffer host(hostIn ? hostIn : "");
    canonicalizeCookieDomain(host);
    if (host.beginsWith("."))
        host.removeChunk(0, 1);
    StringBuffer d(m_domain);
    d.trim2();
    if (d.beginsWith("."))
        d.removeChunk(0, 1);
    // RFC 6265 5.3 step 6: without a Domain attribute the cookie is
    // host-only, for the very host that set it; so is one whose Domain
    // attribute names the host when that is an address (5.1.3) or a public
    // suffix (5.3 step 5).
    bool address = isIpAddress(host);
    bool suffix = !address && isPublicSuffix(d.getString());
    if (d.getSize() == 0 || (d.equals(host) && (address || suffix))) {
        m_domain.setString(host);
        return host.getSize() > 0;
    }
    // Otherwise a public suffix, and a domain other than itself for an
    // address, are refused; the Domain attribute must cover the host.
    const char* why = nullptr;
    if (address || isIpAddress(d))
        why = "A cookie set by an IP address cannot name another domain; cookie ignored.";
    else if (suffix)
        why = "Cookie domain is a public suffix; cookie ignored.";
    else if (!d.equals(host) &&
             (!host.endsWith(d.getString()) || host.charAt(host.getSize() - d.getSize() - 1) != '.'))
        why = "Cookie domain does not match the host that set it; cookie ignored.";
    if (why) {
        log.LogError(why);
        log.LogDataSb("cookieDomain", d);
        log.LogDataSb("host", host);
        return false;
    }
    m_domain.setString(".");
    m_domain.append(d);
    return true;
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

void Cookie::getCookies(const MimeHeader& fields, ExtPtrArray& cookies, const char* defaultDomain, LogBase& log)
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
        c->loadFromMimeField(*f, version, log);
        StringBuffer d(c->m_domain);
        d.trim2();
        bool keep = defaultDomain ? c->scopeToHost(defaultDomain, log) : d.getSize() > 0;
        if (keep) {
            cookies.appendObject(c);
        } else {
            c->LogCookie(log);
            delete c;
        }
    }
}

namespace {

void unquoted(const StringBuffer& in, StringBuffer& out)
{
    out.setString(in);
    out.removeCharOccurances('"');
}

}  // namespace

bool Cookie::loadFromMimeField(const MimeField& field, int version, LogBase& log)
{
    LogContextExitor ctx(log, "loadCookieFromMimeField");
    if (log.m_verbose)
        VornUrl::logField(log, "mimeFieldValue", "Set-Cookie", field.m_value.getString());
    clear();
    m_version = version;
    ExtPtrArraySb parts;
    parts.m_ownsObjects = true;
    field.m_value.split(parts, ';', true, true);
    bool haveMaxAge = false;
    for (int i = 0; i < parts.getSize(); ++i) {
        StringBuffer* p = parts.sbAt(i);
        if (!p)
            continue;
        p->trim2();
        if (p->getSize() == 0)
            continue;
        if (p->containsChar('=')) {
            StringBuffer name, value;
            p->splitAttrValue(name, value, false);
            name.trim2();
            StringBuffer v;
            if (name.equalsIgnoreCase("domain")) {
                unquoted(value, v);
                Cookie::canonicalizeCookieDomain(v);
                // RFC 6265 5.2.3: a Domain attribute covers subdomains, which
                // the stored leading '.' says.
                if (v.getSize() > 0 && !v.beginsWith("."))
                    v.prepend(".");
                m_domain.setString(v);
            } else if (name.equalsIgnoreCase("path")) {
                unquoted(value, m_path);
            } else if (name.equalsIgnoreCase("expires")) {
                if (!haveMaxAge)
                    unquoted(value, m_expire);
            } else if (name.equalsIgnoreCase("port") || name.equalsIgnoreCase("comment") ||
                       name.equalsIgnoreCase("commentUrl")) {
            } else if (name.equalsIgnoreCase("version")) {
                unquoted(value, v);
                int ver = v.intValue();
                if (ver == 0 || ver == 1)
                    m_version = ver;
            } else if (name.equalsIgnoreCase("max-age")) {
                unquoted(value, v);
                m_maxAge = v.intValue();
                // RFC 6265 5.2.2: Max-Age wins over Expires; zero or less
                // means already expired.
                haveMaxAge = true;
                VornSysTime t;
                t.getCurrentGmt();
                int64_t when = (int64_t)t.toUnixTime_gmt64() + (m_maxAge > 0 ? m_maxAge : -86400 * 365);
                struct tm tmv;
                time_t tt = (time_t)when;
                gmtime_r(&tt, &tmv);
                VornSysTime e;
                e.fromTmStruct(false, tmv);
                DateParser dp;
                m_expire.clear();
                dp.generateDateRFC822(e, m_expire);
            } else if (name.equalsIgnoreCase("priority")) {
                unquoted(value, m_priority);
            } else if (name.getSize() > 0) {
                if (m_name.getSize() == 0) {
                    m_name.setString(name);
                    m_value.setString(value);
                }
            }
        } else {
            if (p->equalsIgnoreCase("secure"))
                m_secure = true;
            else if (p->equalsIgnoreCase("discard"))
                m_discard = true;
            else if (p->equalsIgnoreCase("httponly"))
                m_httpOnly = true;
            else if (m_name.getSize() == 0)
                m_name.setString(*p);
        }
    }
    return true;
}

bool Cookie::cookieMatches(const char* domainIn, const char* path, LogBase&) const
{
    StringBuffer d(domainIn ? domainIn : "");
    canonicalizeCookieDomain(d);
    if (d.beginsWith("."))
        d.removeChunk(0, 1);
    bool domainOk;
    if (m_domain.beginsWith(".")) {
        StringBuffer bare(m_domain.getString() + 1);
        if (d.equalsIgnoreCase(bare.getString()))
            domainOk = true;
        else if (isIpAddress(d) || isIpAddress(bare) || isPublicSuffix(bare.getString()))
            // RFC 6265 5.1.3: an address matches only itself; a cookie for a
            // whole public suffix (a file written by an older version) is
            // sent to that very host alone.
            domainOk = false;
        else
            domainOk = d.endsWithIgnoreCase(m_domain.getString());
    } else {
        // Host-only: the very host (RFC 6265 5.3 step 6).
        domainOk = d.equalsIgnoreCase(m_domain.getString());
    }
    if (!domainOk)
        return false;
    if (!path || m_path.getSize() == 0 || m_path.equals("/"))
        return true;
    // RFC 6265 5.1.4 path-match.
    StringBuffer p(path);
    if (!p.beginsWith(m_path.getString()))
        return false;
    if (p.getSize() == m_path.getSize() || m_path.lastChar() == '/')
        return true;
    return p.charAt(m_path.getSize()) == '/';
}

bool Cookie::isExpired(LogBase& log) const
{
    if (m_expire.getSize() == 0)
        return false;
    VornSysTime exp;
    DateParser dp;
    LogNull quiet;
    (void)log;
    if (!dp.parseRFC822Date(m_expire.getString(), exp, quiet))
        return false;
    VornSysTime now;
    now.getCurrentGmt();
    return now.toUnixTime_gmt64() > exp.toUnixTime_gmt64();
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
