#include "http/CookieMgr.h"

#include <cstring>
#include <new>

#include "core/HashMap.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "http/Cookie.h"
#include "http/CookieJar.h"
#include "http/VornUrl.h"
#include "io/DateParser.h"
#include "io/FileSys.h"
#include "io/VornSysTime.h"
#include "xml/ClsXml.h"

namespace {

// The five characters that cannot stand in an element tag.
const char* const kEscapes[][2] = {{"*", "__ASTERISK__"}, {"|", "__VERTBAR__"}, {"%", "__PCT__"},
                                   {"[", "__LBRACK__"},   {"]", "__RBRACK__"}};

// Releases a ClsXml cursor at the end of its scope.
class XmlHold {
public:
    explicit XmlHold(ClsXml* x) : m_x(x) {}
    ~XmlHold()
    {
        if (m_x)
            m_x->deleteSelf();
    }
    XmlHold(const XmlHold&) = delete;
    XmlHold& operator=(const XmlHold&) = delete;
    ClsXml* get() const { return m_x; }

private:
    ClsXml* m_x;
};

void baseDomainOf(const char* domain, StringBuffer& out)
{
    StringBuffer d(domain ? domain : "");
    Cookie::canonicalizeCookieDomain(d);
    if (d.beginsWith("."))
        d.removeChunk(0, 1);
    VornUrl::GetDomainBase(d, out);
}

}  // namespace

void CookieMgr::escapeName(StringBuffer& name)
{
    for (auto& e : kEscapes)
        name.replaceAllOccurances(e[0], e[1]);
}

void CookieMgr::unescapeName(StringBuffer& name)
{
    for (auto& e : kEscapes)
        name.replaceAllOccurances(e[1], e[0]);
}

bool CookieMgr::GetCookieFilename(const char* domain, StringBuffer& out)
{
    out.clear();
    StringBuffer base;
    baseDomainOf(domain, base);
    if (base.getSize() == 0)
        return false;
    out.append(base);
    out.replaceCharAnsi('.', '_');
    out.append(".xml");
    return true;
}

bool CookieMgr::GetFullCookieFilename(const char* dir, const char* domain, StringBuffer& out)
{
    StringBuffer name;
    if (!GetCookieFilename(domain, name))
        return false;
    out.append(dir ? dir : "");
    if (out.getSize() > 0 && out.lastChar() != '/' && out.lastChar() != '\\')
        out.appendChar('/');
    out.append(name);
    return true;
}

bool CookieMgr::isMemoryMode(const char* cookieDir, HashMap* memoryMap)
{
    if (!memoryMap)
        return false;
    StringBuffer d(cookieDir ? cookieDir : "");
    return d.getSize() == 0 || d.equalsIgnoreCase("memory");
}

bool CookieMgr::GetDomainCookiesXml(const char* cookieDir, HashMap* memoryMap, const char* domain, ClsXml& xml,
                                    LogBase& log)
{
    LogContextExitor ctx(log, "GetDomainCookiesXml");
    log.LogData("CookieDir", cookieDir ? cookieDir : "");
    log.LogData("Domain", domain ? domain : "");
    StringBuffer base;
    baseDomainOf(domain, base);
    if (!isMemoryMode(cookieDir, memoryMap)) {
        StringBuffer path;
        if (!GetFullCookieFilename(cookieDir, domain, path)) {
            log.LogError("Failed to get cookie filename.");
            log.LogDataSb("BaseDomain", base);
            return false;
        }
        if (!FileSys::fileExistsUtf8(path.getString(), nullptr)) {
            log.LogInfo("Cookie file does not yet exist. (this is not an error)");
            log.LogDataSb("CookieFilename", path);
            return false;
        }
        if (!xml.loadXmlFile(path.getString(), true, log)) {
            log.LogError("Failed to load cookie jar XML.");
            log.LogDataSb("CookieFilename", path);
            return false;
        }
        return true;
    }
    StringBuffer key;
    if (!GetCookieFilename(domain, key)) {
        log.LogError("Failed to get cookie filename.");
        log.LogDataSb("BaseDomain", base);
        return false;
    }
    log.LogDataSb("HashKey", key);
    StringBuffer text;
    if (!memoryMap->hashLookupString(key.getString(), text)) {
        log.LogInfo("No cookies exist yet.");
        return false;
    }
    return xml.loadXml(text, true, log);
}

CookieJar* CookieMgr::LoadCookieJar(const char* cookieDir, HashMap* memoryMap, const char* domain, const char* path,
                                    LogBase& log)
{
    LogContextExitor ctx(log, "loadCookieJar");
    log.LogData("Path", path ? path : "");
    ClsXml* root = ClsXml::createNewCls();
    if (!root)
        return nullptr;
    XmlHold rootHold(root);
    if (!GetDomainCookiesXml(cookieDir, memoryMap, domain, *root, log))
        return nullptr;
    if (root->get_NumChildren() == 0) {
        log.LogError("Cookie XML is empty");
        return nullptr;
    }
    CookieJar* jar = new (std::nothrow) CookieJar();
    if (!jar)
        return nullptr;
    int n = root->get_NumChildren();
    for (int i = 0; i < n; ++i) {
        XmlHold el(root->GetChild(i));
        if (!el.get())
            continue;
        StringBuffer key, expire, priority, v;
        el.get()->getAttrValue("key", key);
        el.get()->getAttrValue("expire", expire);
        el.get()->getAttrValue("priority", priority);
        int version = el.get()->getAttrValueInt("v");
        bool secure = el.get()->hasAttrWithValue("secure", "yes");
        const char* k = key.getString();
        const char* c1 = std::strchr(k, ',');
        const char* c2 = c1 ? std::strchr(c1 + 1, ',') : nullptr;
        if (!c1 || c1 == k || !c2)
            continue;
        Cookie* c = Cookie::createNewObject();
        if (!c)
            break;
        StringBuffer d;
        d.appendN(k, (unsigned)(c1 - k));
        // Stored domains keep their leading '.' (subdomains) or its absence
        // (host-only).
        bool dot = d.beginsWith(".");
        c->put_CookieDomain(d.getString());
        if (dot && !c->m_domain.beginsWith("."))
            c->m_domain.prepend(".");
        c->m_path.appendN(c1 + 1, (unsigned)(c2 - c1 - 1));
        c->m_priority.setString(priority);
        if (expire.getSize() > 0)
            c->m_expire.setString(expire);
        if (version != 0)
            c->m_version = version;
        c->m_secure = secure;
        if (version == 1) {
            c->m_maxAge = el.get()->getAttrValueInt("maxAge");
            c->m_discard = el.get()->hasAttrWithValue("discard", "yes");
        }
        if (c->isExpired(log)) {
            LogContextExitor ex(log, "expiredCookie");
            log.LogDataSb("key", key);
            log.LogDataSb("path", c->m_path);
            log.LogDataSb("expiration", c->m_expire);
            delete c;
            continue;
        }
        XmlHold nv(el.get()->FirstChild());
        if (!nv.get()) {
            delete c;
            continue;
        }
        StringBuffer name;
        nv.get()->get_Tag(name);
        unescapeName(name);
        StringBuffer value;
        nv.get()->get_Content(value);
        c->m_name.setString(name);
        c->m_value.setString(value);
        value.secureClear();
        jar->TakeCookie(c);
    }
    if (jar->get_NumCookies() == 0) {
        delete jar;
        return nullptr;
    }
    return jar;
}

bool CookieMgr::SaveCookie(const char* cookieDir, HashMap* memoryMap, const char* defaultDomain,
                           const Cookie& cookie, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "saveCookie");
    ClsXml* root = ClsXml::createNewCls();
    if (!root)
        return false;
    XmlHold rootHold(root);
    root->put_TagUtf8("cookies");
    StringBuffer dflt(defaultDomain ? defaultDomain : "");
    Cookie::canonicalizeCookieDomain(dflt);
    if (pm)
        cookie.ProgressInfoLogging(cookieDir, pm, log);
    log.LogData("CookieDir", cookieDir ? cookieDir : "");
    log.LogDataSb("Domain", dflt);
    bool expired = cookie.isExpired(log);
    if (expired) {
        log.LogInfo("Cookie is expired.  Not saving and will delete if already exists.");
        log.LogDataSb("expiration", cookie.m_expire);
        VornSysTime t;
        DateParser dp;
        LogNull quiet;
        bool parsed = dp.parseRFC822Date(cookie.m_expire.getString(), t, quiet);
        log.LogDataLong("bDateParsed", parsed ? 1 : 0);
        StringBuffer r;
        if (parsed)
            dp.generateDateRFC822(t, r);
        log.LogDataSb("parsedExpDateTime", r);
    }
    bool memory = isMemoryMode(cookieDir, memoryMap);
    StringBuffer fileOrKey;
    StringBuffer base;
    baseDomainOf(dflt.getString(), base);
    if (!memory) {
        if (!GetFullCookieFilename(cookieDir, dflt.getString(), fileOrKey)) {
            log.LogError("Failed to get cookie filename.");
            log.LogDataSb("CookieDomain", base);
            return false;
        }
        if (FileSys::fileExistsUtf8(fileOrKey.getString(), nullptr)) {
            LogNull quiet;
            if (!root->loadXmlFile(fileOrKey.getString(), true, quiet))
                root->put_TagUtf8("cookies");
        }
    } else {
        if (!GetCookieFilename(dflt.getString(), fileOrKey)) {
            log.LogError("Failed to get cookie hashkey.");
            log.LogDataSb("BaseDomain", base);
            return false;
        }
        log.LogDataSb("HashKey", fileOrKey);
        StringBuffer text;
        if (memoryMap->hashLookupString(fileOrKey.getString(), text)) {
            LogNull quiet;
            root->loadXml(text, true, quiet);
        }
    }
    StringBuffer key;
    cookie.getKey(key);
    XmlHold el(root->getChildWithAttr("cookie", "key", key.getString()));
    if (expired) {
        if (!el.get())
            return true;
        el.get()->RemoveFromTree();
    } else {
        ClsXml* e = el.get();
        XmlHold created(e ? nullptr : root->newChild("cookie", ""));
        if (!e) {
            e = created.get();
            if (!e)
                return false;
            e->addAttribute("key", key.getString());
        }
        e->updateAttributeInt("v", cookie.m_version, log);
        if (cookie.m_expire.getSize() > 0)
            e->updateAttribute("expire", cookie.m_expire.getString(), log);
        else
            e->removeAttribute("expire");
        if (cookie.m_priority.getSize() > 0)
            e->updateAttribute("priority", cookie.m_priority.getString(), log);
        else
            e->removeAttribute("priority");
        if (cookie.m_maxAge != 0)
            e->updateAttributeInt("maxAge", cookie.m_maxAge, log);
        else
            e->removeAttribute("maxAge");
        if (cookie.m_secure)
            e->updateAttribute("secure", "yes", log);
        else
            e->removeAttribute("secure");
        if (cookie.m_discard)
            e->updateAttribute("discard", "yes", log);
        else
            e->removeAttribute("discard");
        StringBuffer tag(cookie.m_name);
        escapeName(tag);
        XmlHold nv(e->getChildWithTagUtf8(tag.getString()));
        if (nv.get()) {
            nv.get()->put_ContentUtf8(cookie.m_value.getString());
        } else {
            e->removeAllChildren();
            e->appendNewChild2(tag.getString(), cookie.m_value.getString());
        }
    }
    if (!memory) {
        XString path;
        path.setFromUtf8(fileOrKey.getString());
        if (!root->SaveXml(path)) {
            log.LogError("Failed to save cookie jar XML");
            log.LogDataSb("CookieFilename", fileOrKey);
            return false;
        }
        return true;
    }
    StringBuffer xmlText;
    root->getXml(false, xmlText, log);
    memoryMap->hashDelete(fileOrKey.getString());
    return memoryMap->hashInsertString(fileOrKey.getString(), xmlText.getString());
}
