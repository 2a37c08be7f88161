// VornUrl: host and path extraction, base domains, path joining and dot
// segments of whole URLs, and the OAuth base-string URI.
#include <cstring>

#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "http/VornUrl.h"

namespace {

const char* const kTlds[] = {
    "com", "edu", "gov", "net", "org", "info", "it", "fr", "au", "jp", "uk", "nl", "us", "biz", "xxx", "de",
    "ad", "ae", "af", "ag", "ai", "al", "am", "an", "ao", "aq", "ar", "as", "at", "aw", "az", "ac", "ba", "bb",
    "bd", "be", "bf", "bg", "bh", "bi", "bj", "bm", "bn", "bo", "br", "bs", "bt", "bv", "bw", "by", "bz", "ca",
    "cc", "cf", "cg", "ch", "ci", "ck", "cd", "cl", "cm", "cn", "co", "cr", "cs", "cu", "cv", "cx", "cy", "cz",
    "dj", "dk", "dm", "do", "dz", "ec", "ee", "eg", "eh", "er", "es", "et", "fi", "fj", "fk", "fm", "fo", "fx",
    "ga", "gb", "gd", "ge", "gf", "gh", "gi", "gl", "gm", "gn", "gp", "gq", "gr", "gs", "gt", "gu", "gw", "gy",
    "hk", "hm", "hn", "hr", "ht", "hu", "id", "ie", "il", "in", "io", "iq", "ir", "is", "jm", "jo", "ke", "kg",
    "kh", "ki", "km", "kn", "kp", "kr", "kw", "ky", "kz", "la", "lb", "lc", "li", "lk", "lr", "ls", "lt", "lu",
    "lv", "ly", "ma", "mc", "md", "mg", "mh", "mk", "ml", "mm", "mn", "mo", "mp", "mq", "mr", "ms", "mt", "mu",
    "mv", "mw", "mx", "my", "mz", "na", "nc", "ne", "nf", "ng", "ni", "no", "np", "nr", "nt", "nu", "nz", "om",
    "pa", "pe", "pf", "pg", "ph", "pk", "pl", "pm", "pn", "pr", "pt", "pw", "py", "qa", "re", "ro", "ru", "rw",
    "sa", "sb", "sc", "sd", "se", "sg", "sh", "si", "sj", "sk", "sl", "sm", "sn", "so", "sr", "st", "su", "sv",
    "sx", "sy", "sz", "tc", "td", "tf", "tg", "th", "tj", "tk", "tm", "tn", "to", "tp", "tr", "tt", "tv", "tw",
    "tz", "ua", "ug", "um", "uy", "uz", "va", "vc", "ve", "vg", "vi", "vn", "vu", "wf", "ws", "ye", "yt", "yu",
    "za", "zm", "zr", "zw", "int", "mil", "aero", "coop", "name", "museum", "arpa", "nato"};

// Generic names under which the base domain is the last two labels.
const char* const kGenericTlds[] = {"com", "org", "edu", "net", "mil", "biz", "info", "coop", "name", "aero", "museum"};

// Second-level labels of free blog and home-page hosts under com or net: a
// site there is a host of its own.
const char* const kBlogHosts[] = {"blogspot", "wordpress", "tumblr",  "livejournal", "typepad",
                                  "weebly",   "wixsite",   "herokuapp", "azurewebsites"};

bool inList(const char* s, const char* const* list, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (std::strcmp(s, list[i]) == 0)
            return true;
    return false;
}

void cutAtAny(StringBuffer& s, const char* chars)
{
    for (const char* c = chars; *c; ++c)
        s.chopAtFirstChar(*c);
}

}  // namespace

bool VornUrl::getDomainFromUrl(const char* url, StringBuffer& out, LogBase* log)
{
    out.clear();
    Parts u;
    if (!parseUrl(url, u, log))
        return false;
    return out.append(u.host.c_str());
}

bool VornUrl::getHttpUrlPath(const char* url, StringBuffer& out, LogBase* log)
{
    out.clear();
    Parts u;
    if (!parseUrl(url, u, log))
        return false;
    return out.append(u.path.c_str());
}

void VornUrl::GetDomainBase(const StringBuffer& hostIn, StringBuffer& out)
{
    out.clear();
    StringBuffer host(hostIn);
    host.trim2();
    host.chopAtFirstChar('%');
    cutAtAny(host, "&?= ");
    host.trim2();
    if (!host.containsChar('.')) {
        out.append(host);
        return;
    }
    ExtPtrArraySb labels;
    labels.m_ownsObjects = true;
    host.split(labels, '.', false, false);
    int n = labels.getSize();
    if (n < 2) {
        out.append(host);
        return;
    }
    const char* last = labels.strAt(n - 1);
    const char* second = labels.strAt(n - 2);
    const char* third = n >= 3 ? labels.strAt(n - 3) : "";
    auto two = [&]() {
        out.append(second);
        out.appendChar('.');
        out.append(last);
    };
    auto three = [&]() {
        out.append(third);
        out.appendChar('.');
        two();
    };
    if (n == 2) {
        two();
        return;
    }
    if (inList(last, kGenericTlds, sizeof(kGenericTlds) / sizeof(kGenericTlds[0]))) {
        if (n == 3 && (std::strcmp(last, "com") == 0 || std::strcmp(last, "net") == 0) &&
            inList(second, kBlogHosts, sizeof(kBlogHosts) / sizeof(kBlogHosts[0])))
            three();
        else
            two();
        return;
    }
    if (std::strcmp(last, "us") == 0) {
        if (std::strlen(second) == 2 || std::strcmp(second, "dni") == 0 || std::strcmp(second, "fed") == 0) {
            out.append(host);
            if (out.beginsWith("www."))
                out.removeChunk(0, 4);
        } else {
            two();
        }
        return;
    }
    static const char* const kSecondLevel[] = {"co", "com", "edu", "org", "net"};
    if (inList(second, kSecondLevel, 5) || (std::strcmp(second, "gov") == 0 && std::strlen(last) == 2)) {
        if (*third)
            three();
        else
            two();
        return;
    }
    two();
}

void VornUrl::BaseDomainFromUrl(const StringBuffer& url, StringBuffer& out)
{
    StringBuffer host;
    getHttpUrlHostname(url.getString(), host);
    GetDomainBase(host, out);
}

bool VornUrl::canonicalizeDomain(StringBuffer& domain)
{
    if (domain.countCharOccurances('.') != 1)
        return false;
    domain.prepend("www.");
    return true;
}

bool VornUrl::IsDomainNumeric(const char* name)
{
    if (!name)
        return true;
    for (const char* p = name; *p; ++p) {
        char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return false;
    }
    return true;
}

bool VornUrl::IsTldValid(const char* tld)
{
    if (!tld || !*tld)
        return false;
    return inList(tld, kTlds, sizeof(kTlds) / sizeof(kTlds[0]));
}

bool VornUrl::IsValidDomain(const char* name)
{
    if (!name)
        return false;
    const char* dot = std::strrchr(name, '.');
    if (!dot)
        return false;
    return IsTldValid(dot + 1);
}

void VornUrl::combineUrlPath(const char* basePath, const char* relative, StringBuffer& out)
{
    out.clear();
    out.append(basePath ? basePath : "");
    out.chopAtLastChar('/');
    if (out.lastChar() != '/')
        out.appendChar('/');
    if (relative) {
        while (*relative == '/')
            ++relative;
        out.append(relative);
    }
}

void VornUrl::removeUpDir(StringBuffer& url)
{
    while (url.replaceAllOccurances("/./", "/") > 0) {
    }
    int removals = 0;
    for (; removals < 100; ++removals) {
        const char* s = url.getString();
        const char* up = std::strstr(s, "/../");
        if (!up || up == s)
            break;
        // The '/' that begins the segment before "/../" (the first
        // character of the text is not examined).
        const char* seg = nullptr;
        for (const char* p = up - 1; p > s; --p) {
            if (*p == '/') {
                seg = p;
                break;
            }
        }
        if (seg && seg[-1] == '/') {
            // The segment is the host after "//": nothing to climb.
            while (url.replaceAllOccurances("/../", "/") > 0) {
            }
            return;
        }
        StringBuffer rebuilt;
        if (seg)
            rebuilt.appendN(s, (unsigned)(seg - s));
        rebuilt.append(up + 3);
        url.setString(rebuilt);
    }
    if (removals >= 100) {
        while (url.replaceAllOccurances("/../", "/") > 0) {
        }
    }
}

bool VornUrl::getOAuthBaseStringUri(const char* url, StringBuffer& out)
{
    out.clear();
    Parts u;
    if (!parseUrl(url, u, nullptr) || !u.hasScheme || !isHttpScheme(u))
        return false;
    StringBuffer host;
    hostForField(u.host.c_str(), u.port, u.ssl, host);
    out.append(u.ssl ? "https://" : "http://");
    out.append(host);
    out.append(u.path.c_str());
    return true;
}
