#include "http/CookieMgr.h"

#include <cstring>
#include <libpsl.h>
#include <new>
#include <strings.h>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/ExtPtrArraySb.h"
#include "core/HashMap.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "encoding/ContentCoding.h"
#include "encoding/Utf.h"
#include "frame/LogBase.h"
#include "http/Cookie.h"
#include "http/CookieDate.h"
#include "http/CookieJar.h"
#include "io/FileSys.h"
#include "io/vnFindFile.h"
#include "xml/ClsXml.h"

namespace {

// The five characters that cannot stand in an element tag, as the stores
// have always written them.
const char* const kEscapes[][2] = {{"*", "__ASTERISK__"}, {"|", "__VERTBAR__"}, {"%", "__PCT__"},
                                   {"[", "__LBRACK__"},   {"]", "__RBRACK__"}};

// The element of a cookie whose name is no plain tag: <nv name64="...">
// with the name and the value in base64, so that every byte comes back.
const char* const kEncodedTag = "nv";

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

// Text that an XML document gives back byte for byte: well-formed UTF-8
// without control bytes, U+FFFE or U+FFFF, and without white space at
// either end (which loading trims). An attribute value (the key) must
// also hold no ',' (its separator).
bool plainText(const StringBuffer& s, bool attribute)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.getString());
    unsigned n = s.getSize();
    if (n > 0 && (p[0] == ' ' || p[n - 1] == ' '))
        return false;
    for (unsigned i = 0; i < n;) {
        if (p[i] < 0x20 || p[i] == 0x7F || (attribute && p[i] == ','))
            return false;
        int k = Utf::wellFormedUtf8Length(p + i, n - i);
        if (k < 1)
            return false;
        if (k == 3 && p[i] == 0xEF && p[i + 1] == 0xBF && (p[i + 2] == 0xBE || p[i + 2] == 0xBF))
            return false;
        i += (unsigned)k;
    }
    return true;
}

// A name the stores write as the element's tag, with the five escapes:
// that tag is an XML name of ASCII letters, digits, '_', '-' and '.', not
// beginning with "xml", and reading turns it back into the name (an escape
// next to underscores of the name can make another escape word).
bool plainTag(const StringBuffer& name, const StringBuffer& tag)
{
    const char* s = tag.getString();
    unsigned n = tag.getSize();
    if (n == 0 || !((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z') || s[0] == '_'))
        return false;
    for (unsigned i = 0; i < n; ++i) {
        char c = s[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.'))
            return false;
    }
    if (n >= 3 && strncasecmp(s, "xml", 3) == 0)
        return false;
    StringBuffer back(tag);
    CookieMgr::unescapeName(back);
    return back.equals(name);
}

void toBase64(const StringBuffer& in, StringBuffer& out)
{
    out.clear();
    ContentCoding::encodeBase64_noCrLf(in.getString(), in.getSize(), out);
}

bool fromBase64(const StringBuffer& in, StringBuffer& out)
{
    out.clear();
    DataBuffer d;
    if (in.getSize() > 0 && !ContentCoding::decodeBase64ToDb(in.getString(), in.getSize(), d))
        return false;
    return out.appendN(reinterpret_cast<const char*>(d.getData2()), d.getSize()) || d.getSize() == 0;
}

const psl_ctx_t* publicSuffixList()
{
    static const psl_ctx_t* const psl = psl_builtin();
    return psl;
}

// The document of a store into root: false when there is none yet, it
// cannot be read, or it is larger than a store may be (the last two
// logged as errors; a store that cannot be read is not overwritten).
bool readStore(const char* dir, HashMap* map, bool memory, const StringBuffer& nameOrPath, ClsXml& root,
               bool& unreadable, LogBase& log)
{
    unreadable = false;
    if (memory) {
        StringBuffer text;
        if (!map->hashLookupString(nameOrPath.getString(), text)) {
            log.LogInfo("No cookies exist yet.");
            return false;
        }
        if ((int64_t)text.getSize() > CookieMgr::kMaxStoreBytes) {
            log.LogError("The stored cookie document is larger than a cookie store may be.");
            log.LogDataInt64("maxStoreBytes", CookieMgr::kMaxStoreBytes);
            unreadable = true;
            return false;
        }
        if (!root.loadXml(text, true, log)) {
            log.LogError("Failed to load cookie jar XML.");
            unreadable = true;
            return false;
        }
        return true;
    }
    (void)dir;
    if (!FileSys::fileExistsUtf8(nameOrPath.getString(), nullptr)) {
        log.LogInfo("Cookie file does not yet exist. (this is not an error)");
        log.LogDataSb("CookieFilename", nameOrPath);
        return false;
    }
    bool ok = false;
    int64_t size = FileSys::fileSizeUtf8_64(nameOrPath.getString(), nullptr, ok);
    if (!ok || size > CookieMgr::kMaxStoreBytes) {
        log.LogError(ok ? "The cookie file is larger than a cookie store may be." : "The cookie file cannot be read.");
        log.LogDataSb("CookieFilename", nameOrPath);
        log.LogDataInt64("maxStoreBytes", CookieMgr::kMaxStoreBytes);
        unreadable = true;
        return false;
    }
    if (!root.loadXmlFile(nameOrPath.getString(), true, log)) {
        log.LogError("Failed to load cookie jar XML.");
        log.LogDataSb("CookieFilename", nameOrPath);
        unreadable = true;
        return false;
    }
    return true;
}

// The name and value of a "cookie" element: its child's tag and text, or
// the encoded element's base64 fields; false when it has neither.
bool readPair(ClsXml& el, StringBuffer& name, StringBuffer& value)
{
    XmlHold nv(el.FirstChild());
    if (!nv.get())
        return false;
    StringBuffer name64;
    StringBuffer tag;
    nv.get()->get_Tag(tag);
    if (tag.equals(kEncodedTag) && nv.get()->getAttrValue("name64", name64)) {
        StringBuffer v64;
        nv.get()->get_Content(v64);
        return fromBase64(name64, name) && fromBase64(v64, value);
    }
    name.setString(tag);
    CookieMgr::unescapeName(name);
    nv.get()->get_Content(value);
    return true;
}

// One "cookie" element as a cookie, or null (logged) for one that is
// malformed, expired or of another site.
Cookie* readCookieElement(ClsXml& el, const StringBuffer& site, int64_t now, LogBase& log)
{
    StringBuffer key, expire, priority, path64;
    el.getAttrValue("key", key);
    el.getAttrValue("expire", expire);
    el.getAttrValue("priority", priority);
    int version = el.getAttrValueInt("v");
    const char* k = key.getString();
    const char* c1 = std::strchr(k, ',');
    const char* c2 = c1 ? std::strchr(c1 + 1, ',') : nullptr;
    if (!c1 || c1 == k || !c2)
        return nullptr;
    StringBuffer name, value;
    if (!readPair(el, name, value))
        return nullptr;
    Cookie* c = Cookie::createNewObject();
    if (!c) {
        value.secureClear();
        return nullptr;
    }
    StringBuffer d;
    d.appendN(k, (unsigned)(c1 - k));
    // Stored domains keep their leading '.' (subdomains) or its absence
    // (host-only).
    bool dot = d.beginsWith(".");
    c->put_CookieDomain(d.getString());
    if (dot && !c->m_domain.beginsWith("."))
        c->m_domain.prepend(".");
    if (el.getAttrValue("path64", path64))
        fromBase64(path64, c->m_path);
    else
        c->m_path.appendN(c1 + 1, (unsigned)(c2 - c1 - 1));
    // A cookie stored without a path (by the full road of older versions)
    // belongs to the whole host. A path with a control byte other than
    // HTAB is none a server can have set (and would cut the key short).
    if (c->m_path.getSize() == 0)
        c->m_path.setString("/");
    // No host name holds a blank or a control byte (and the document
    // would not give such a domain back as written).
    for (unsigned i = 0; i < c->m_domain.getSize(); ++i) {
        unsigned char b = (unsigned char)c->m_domain.charAt(i);
        if (b <= 0x20 || b == 0x7F) {
            log.LogError("A stored cookie whose domain holds a blank or a control byte is left out.");
            log.LogDataSb("key", key);
            delete c;
            value.secureClear();
            return nullptr;
        }
    }
    for (unsigned i = 0; i < c->m_path.getSize(); ++i) {
        unsigned char b = (unsigned char)c->m_path.charAt(i);
        if ((b < 0x20 && b != '\t') || b == 0x7F) {
            log.LogError("A stored cookie whose path holds a control byte is left out.");
            log.LogDataSb("key", key);
            delete c;
            value.secureClear();
            return nullptr;
        }
    }
    c->m_priority.setString(priority);
    if (expire.getSize() > 0)
        c->setExpiryFromText(expire.getString());
    if (version != 0)
        c->m_version = version;
    c->m_secure = el.hasAttrWithValue("secure", "yes");
    // What the element says, whatever its version: it was written so.
    c->m_maxAge = el.getAttrValueInt("maxAge");
    c->m_discard = el.hasAttrWithValue("discard", "yes");
    c->m_name.setString(name);
    c->m_value.setString(value);
    value.secureClear();
    if (c->isExpiredAt(now)) {
        LogContextExitor ex(log, "expiredCookie");
        log.LogDataSb("key", key);
        log.LogDataSb("path", c->m_path);
        log.LogDataSb("expiration", c->m_expire);
        delete c;
        return nullptr;
    }
    // A site is its own site: the usual domain cookie needs no look-up in
    // the suffix list, which every request would do once per cookie.
    if (site.equals(c->bareDomain()))
        return c;
    StringBuffer cookieSite;
    CookieMgr::siteOf(c->bareDomain(), cookieSite);
    if (cookieSite.equals(site))
        return c;
    log.LogError("A stored cookie of another site is left out.");
    log.LogDataSb("key", key);
    log.LogDataSb("site", site);
    delete c;
    return nullptr;
}

// The cookies of a store document that belong to site; elements counts
// the "cookie" elements it held.
void readJar(ClsXml& root, const StringBuffer& site, CookieJar& jar, int& elements, LogBase& log)
{
    elements = 0;
    int64_t now = CookieDate::now();
    int n = root.get_NumChildren();
    bool capLogged = false;
    for (int i = 0; i < n; ++i) {
        XmlHold el(root.GetChild(i));
        if (!el.get())
            continue;
        ++elements;
        Cookie* c = readCookieElement(*el.get(), site, now, log);
        if (!c)
            continue;
        if (jar.get_NumCookies() >= CookieJar::kMaxCookiesPerSite) {
            if (!capLogged) {
                log.LogError("The cookie store holds more cookies than a site keeps: the rest are left out.");
                log.LogDataLong("maxCookiesPerSite", CookieJar::kMaxCookiesPerSite);
                capLogged = true;
            }
            delete c;
            continue;
        }
        jar.TakeCookie(c);
    }
}

void writeCookieElement(const Cookie& c, ClsXml& root, LogBase& log)
{
    StringBuffer key;
    c.getKey(key);
    XmlHold e(root.newChild("cookie", ""));
    if (!e.get())
        return;
    ClsXml* x = e.get();
    x->addAttribute("key", key.getString());
    x->updateAttributeInt("v", c.m_version, log);
    if (c.m_persistent)
        x->updateAttribute("expire", c.m_expire.getString(), log);
    if (c.m_priority.getSize() > 0)
        x->updateAttribute("priority", c.m_priority.getString(), log);
    if (c.m_maxAge != 0)
        x->updateAttributeInt("maxAge", c.m_maxAge, log);
    if (c.m_secure)
        x->updateAttribute("secure", "yes", log);
    if (c.m_discard)
        x->updateAttribute("discard", "yes", log);
    StringBuffer b64;
    if (!plainText(c.m_path, true)) {
        toBase64(c.m_path, b64);
        x->updateAttribute("path64", b64.getString(), log);
    }
    StringBuffer tag(c.m_name);
    CookieMgr::escapeName(tag);
    if (plainTag(c.m_name, tag) && plainText(c.m_value, false)) {
        x->appendNewChild2(tag.getString(), c.m_value.getString());
        return;
    }
    StringBuffer v64;
    toBase64(c.m_value, v64);
    XmlHold nv(x->newChild(kEncodedTag, v64.getString()));
    v64.secureClear();
    if (nv.get()) {
        toBase64(c.m_name, b64);
        nv.get()->addAttribute("name64", b64.getString());
    }
}

int64_t countElements(const StringBuffer& text)
{
    int64_t n = 0;
    const char* p = text.getString();
    while ((p = std::strstr(p, "<cookie ")) != nullptr) {
        ++n;
        p += 8;
    }
    return n;
}

}  // namespace

bool CookieMgr::checkGivenXml(const StringBuffer& xml, LogBase& log)
{
    if ((int64_t)xml.getSize() > kMaxStoreBytes) {
        log.LogError("The cookie document is larger than a cookie store may be.");
        log.LogDataInt64("maxStoreBytes", kMaxStoreBytes);
        return false;
    }
    ClsXml* root = ClsXml::createNewCls();
    if (!root)
        return false;
    XmlHold hold(root);
    if (!root->loadXml(xml, true, log)) {
        log.LogError("The cookie document is no XML.");
        return false;
    }
    int n = root->get_NumChildren();
    for (int i = 0; i < n; ++i) {
        XmlHold el(root->GetChild(i));
        StringBuffer name, value;
        if (!el.get() || !readPair(*el.get(), name, value))
            continue;
        const char* why = nullptr;
        bool ok = Cookie::isSendablePair(name, value, &why);
        value.secureClear();
        if (!ok) {
            log.LogError("A cookie of the document is no one name=value pair: the document is refused.");
            log.LogDataSb("name", name);
            log.LogData("reason", why);
            return false;
        }
    }
    return true;
}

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

void CookieMgr::siteOf(const char* host, StringBuffer& out)
{
    out.clear();
    StringBuffer h(host ? host : "");
    Cookie::canonicalizeCookieDomain(h);
    while (h.beginsWith("."))
        h.removeChunk(0, 1);
    if (h.getSize() == 0)
        return;
    if (Cookie::isIpAddress(h.getString())) {
        out.append(h);
        return;
    }
    const psl_ctx_t* psl = publicSuffixList();
    const char* r = psl ? psl_registrable_domain(psl, h.getString()) : nullptr;
    // A host that is a public suffix itself (github.io, localhost) is a
    // site of its own.
    out.append(r && *r ? r : h.getString());
}

bool CookieMgr::GetCookieFilename(const char* domain, StringBuffer& out)
{
    out.clear();
    StringBuffer site;
    siteOf(domain, site);
    if (site.getSize() == 0)
        return false;
    out.append(site);
    out.replaceCharAnsi('.', '_');
    out.replaceCharAnsi(':', '_');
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
    bool memory = isMemoryMode(cookieDir, memoryMap);
    StringBuffer where;
    bool named = memory ? GetCookieFilename(domain, where) : GetFullCookieFilename(cookieDir, domain, where);
    if (!named) {
        StringBuffer site;
        siteOf(domain, site);
        log.LogError("Failed to get cookie filename.");
        log.LogDataSb("BaseDomain", site);
        return false;
    }
    if (memory)
        log.LogDataSb("HashKey", where);
    bool unreadable;
    return readStore(cookieDir, memoryMap, memory, where, xml, unreadable, log);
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
    StringBuffer site;
    siteOf(domain, site);
    int elements = 0;
    readJar(*root, site, *jar, elements, log);
    if (jar->get_NumCookies() == 0) {
        delete jar;
        return nullptr;
    }
    return jar;
}

int64_t CookieMgr::countStored(const char* cookieDir, HashMap* memoryMap, LogBase& log)
{
    int64_t n = 0;
    if (isMemoryMode(cookieDir, memoryMap)) {
        ExtPtrArraySb keys, values;
        keys.m_ownsObjects = true;
        values.m_ownsObjects = true;
        memoryMap->toParallelArrays(keys, values);
        for (int i = 0; i < values.getSize(); ++i)
            if (StringBuffer* v = values.sbAt(i))
                n += countElements(*v);
        return n;
    }
    _vnFindFile ff;
    XString dir;
    dir.setFromUtf8(cookieDir ? cookieDir : "");
    LogNull quiet;
    if (!ff.ffOpenDir2(dir, quiet))
        return 0;
    bool unused = false;
    for (bool more = ff.hasCurrentEntry(); more; more = ff.ffNextDirEntry2(unused, quiet)) {
        if (!ff.hasCurrentEntry() || ff.isDirectory())
            continue;
        StringBuffer name(ff.getRawFilename());
        if (!name.endsWith(".xml"))
            continue;
        StringBuffer path;
        path.append(cookieDir);
        if (path.lastChar() != '/' && path.lastChar() != '\\')
            path.appendChar('/');
        path.append(name);
        bool ok = false;
        int64_t size = FileSys::fileSizeUtf8_64(path.getString(), nullptr, ok);
        StringBuffer text;
        XString xpath;
        xpath.setFromUtf8(path.getString());
        if (ok && size <= kMaxStoreBytes && text.loadFromFile(xpath, nullptr))
            n += countElements(text);
    }
    ff.ffCloseDir2();
    (void)log;
    return n;
}

bool CookieMgr::SaveCookies(const char* cookieDir, HashMap* memoryMap, const char* host, bool secureOrigin,
                            ExtPtrArray& cookies, int64_t* total, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "saveCookies");
    StringBuffer dflt(host ? host : "");
    Cookie::canonicalizeCookieDomain(dflt);
    log.LogData("CookieDir", cookieDir ? cookieDir : "");
    log.LogDataSb("Domain", dflt);
    bool memory = isMemoryMode(cookieDir, memoryMap);
    StringBuffer site, where;
    siteOf(dflt.getString(), site);
    bool named = memory ? GetCookieFilename(dflt.getString(), where)
                        : GetFullCookieFilename(cookieDir, dflt.getString(), where);
    if (!named) {
        log.LogError(memory ? "Failed to get cookie hashkey." : "Failed to get cookie filename.");
        log.LogDataSb(memory ? "BaseDomain" : "CookieDomain", site);
        return false;
    }
    if (memory)
        log.LogDataSb("HashKey", where);
    ClsXml* root = ClsXml::createNewCls();
    if (!root)
        return false;
    XmlHold rootHold(root);
    CookieJar jar;
    int elements = 0;
    bool unreadable = false;
    {
        LogNull quiet;
        if (readStore(cookieDir, memoryMap, memory, where, *root, unreadable, quiet))
            readJar(*root, site, jar, elements, log);
    }
    if (unreadable) {
        log.LogError("The cookie store cannot be read: it is left as it is and the cookies are not saved.");
        return false;
    }
    if (total && *total < 0)
        *total = countStored(cookieDir, memoryMap, log);
    int64_t others = total && *total > elements ? *total - elements : 0;
    bool totalLogged = false;
    for (int i = 0; i < cookies.getSize(); ++i) {
        const Cookie* src = static_cast<const Cookie*>(cookies.elementAt(i));
        if (!src)
            continue;
        if (pm)
            src->ProgressInfoLogging(cookieDir, pm, log);
        bool expired = src->isExpired(log);
        if (expired) {
            log.LogInfo("Cookie is expired.  Not saving and will delete if already exists.");
            log.LogDataSb("expiration", src->m_expire);
        }
        Cookie* c = Cookie::createNewObject();
        if (!c)
            return false;
        c->copyFrom(*src);
        bool room = !total || jar.get_NumCookies() >= CookieJar::kMaxCookiesPerSite ||
                    others + jar.get_NumCookies() < kMaxCookiesInAll;
        // Only a full store asks whether the cookie is new (the jar finds
        // the match again as it stores it).
        if (!room && !totalLogged && !expired && !jar.findMatching(*c)) {
            log.LogError("The cookie stores hold as many cookies as they keep in all: new cookies are not stored.");
            log.LogDataInt64("maxCookiesInAll", kMaxCookiesInAll);
            totalLogged = true;
        }
        jar.storeFromResponse(c, secureOrigin, room, log);
    }
    // A new document of the store's own form, whatever the old one held
    // besides its cookies.
    ClsXml* out = ClsXml::createNewCls();
    if (!out)
        return false;
    XmlHold outHold(out);
    out->put_TagUtf8("cookies");
    for (int i = 0; i < jar.get_NumCookies(); ++i)
        if (Cookie* c = jar.GetCookie(i))
            writeCookieElement(*c, *out, log);
    if (total)
        *total = others + jar.get_NumCookies();
    if (!memory) {
        XString path;
        path.setFromUtf8(where.getString());
        if (!out->SaveXml(path)) {
            log.LogError("Failed to save cookie jar XML");
            log.LogDataSb("CookieFilename", where);
            if (total)
                *total = -1;
            return false;
        }
        return true;
    }
    StringBuffer xmlText;
    out->getXml(false, xmlText, log);
    memoryMap->hashDelete(where.getString());
    return memoryMap->hashInsertString(where.getString(), xmlText.getString());
}

bool CookieMgr::SaveCookie(const char* cookieDir, HashMap* memoryMap, const char* defaultDomain,
                           const Cookie& cookie, LogBase& log, ProgressMonitor* pm)
{
    ExtPtrArray one;
    one.m_ownsObjects = true;
    Cookie* c = Cookie::createNewObject();
    if (!c || !one.appendObject(c)) {
        delete c;
        return false;
    }
    c->copyFrom(cookie);
    return SaveCookies(cookieDir, memoryMap, defaultDomain, true, one, nullptr, log, pm);
}
