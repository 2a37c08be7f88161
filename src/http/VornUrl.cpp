#include "http/VornUrl.h"

#include <cstring>
#include <new>
#include <string>

#include "core/StringBuffer.h"
#include "encoding/Utf.h"
#include "frame/LogBase.h"

namespace {

// The five components of RFC 3986 appendix B; a missing component is
// told apart from an empty one by its flag.
struct UrlParts {
    std::string scheme, authority, path, query, fragment;
    bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
};

bool isSchemeChar(char c, bool first)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

void splitUrl(const std::string& s, UrlParts& u)
{
    size_t i = 0;
    size_t n = s.size();
    // scheme ":" only when the scheme characters run up to the colon.
    size_t j = 0;
    while (j < n && isSchemeChar(s[j], j == 0))
        ++j;
    if (j > 0 && j < n && s[j] == ':') {
        u.hasScheme = true;
        u.scheme = s.substr(0, j);
        i = j + 1;
    }
    if (i + 1 < n && s[i] == '/' && s[i + 1] == '/') {
        size_t a = i + 2;
        size_t e = s.find_first_of("/?#", a);
        if (e == std::string::npos)
            e = n;
        u.hasAuthority = true;
        u.authority = s.substr(a, e - a);
        i = e;
    }
    size_t e = s.find_first_of("?#", i);
    if (e == std::string::npos)
        e = n;
    u.path = s.substr(i, e - i);
    i = e;
    if (i < n && s[i] == '?') {
        e = s.find('#', i);
        if (e == std::string::npos)
            e = n;
        u.hasQuery = true;
        u.query = s.substr(i + 1, e - i - 1);
        i = e;
    }
    if (i < n && s[i] == '#') {
        u.hasFragment = true;
        u.fragment = s.substr(i + 1);
    }
}

// RFC 3986 5.2.4, over an input buffer and an output buffer.
std::string removeDots(const std::string& path)
{
    std::string in = path;
    std::string out;
    size_t p = 0;
    auto rest = [&](const char* prefix) {
        return in.compare(p, std::strlen(prefix), prefix) == 0;
    };
    auto popLast = [&]() {
        size_t k = out.rfind('/');
        out.erase(k == std::string::npos ? 0 : k);
    };
    while (p < in.size()) {
        size_t left = in.size() - p;
        if (rest("../")) {
            p += 3;
        } else if (rest("./")) {
            p += 2;
        } else if (rest("/./")) {
            p += 2;
        } else if (left == 2 && rest("/.")) {
            in.replace(p, 2, "/");
        } else if (rest("/../")) {
            p += 3;
            popLast();
        } else if (left == 3 && rest("/..")) {
            in.replace(p, 3, "/");
            popLast();
        } else if ((left == 1 && in[p] == '.') || (left == 2 && rest(".."))) {
            p = in.size();
        } else {
            // Moves the first segment, with its leading '/', to the output.
            size_t e = in.find('/', p + 1);
            if (e == std::string::npos)
                e = in.size();
            out.append(in, p, e - p);
            p = e;
        }
    }
    return out;
}

std::string trimmed(const char* s)
{
    if (!s)
        return std::string();
    const char* e = s + std::strlen(s);
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n')
        ++s;
    while (e > s && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r' || e[-1] == '\n'))
        --e;
    return std::string(s, e);
}

bool combine(const char* baseText, const char* relText, StringBuffer& out, LogBase& log)
{
    std::string base = trimmed(baseText);
    std::string rel = trimmed(relText);
    out.clear();
    if (base.empty())
        return out.append(rel.c_str());
    if (rel.empty())
        return out.append(base.c_str());

    UrlParts r;
    splitUrl(rel, r);
    // A reference with its own scheme is already absolute.
    if (r.hasScheme)
        return out.append(rel.c_str());

    UrlParts b;
    splitUrl(base, b);
    if (!b.hasScheme) {
        log.LogError("Base URL is not absolute.");
        VornUrl::logUrl(log, "baseUrl", base.c_str());
        return false;
    }

    UrlParts t;
    t.scheme = b.scheme;
    if (r.hasAuthority) {
        t.hasAuthority = true;
        t.authority = r.authority;
        t.path = removeDots(r.path);
        t.hasQuery = r.hasQuery;
        t.query = r.query;
    } else {
        t.hasAuthority = b.hasAuthority;
        t.authority = b.authority;
        if (r.path.empty()) {
            t.path = b.path;
            t.hasQuery = r.hasQuery || b.hasQuery;
            t.query = r.hasQuery ? r.query : b.query;
        } else {
            if (r.path[0] == '/') {
                t.path = removeDots(r.path);
            } else {
                // RFC 3986 5.2.3 merge.
                std::string merged;
                if (b.hasAuthority && b.path.empty()) {
                    merged = "/" + r.path;
                } else {
                    size_t k = b.path.rfind('/');
                    merged = (k == std::string::npos ? std::string() : b.path.substr(0, k + 1)) + r.path;
                }
                t.path = removeDots(merged);
            }
            t.hasQuery = r.hasQuery;
            t.query = r.query;
        }
    }
    t.hasFragment = r.hasFragment;
    t.fragment = r.fragment;

    std::string s = t.scheme + ":";
    if (t.hasAuthority)
        s += "//" + t.authority;
    s += t.path;
    if (t.hasQuery)
        s += "?" + t.query;
    if (t.hasFragment)
        s += "#" + t.fragment;
    return out.append(s.c_str());
}

} // namespace

bool VornUrl::CombineUrl(const char* base, const char* relative, StringBuffer& out, LogBase& log)
{
    try {
        return combine(base, relative, out, log);
    }
    catch (const std::bad_alloc&) {
        out.clear();
        log.LogError("Memory allocation failed.");
        return false;
    }
}

bool VornUrl::CombineUrl(const StringBuffer& base, const StringBuffer& relative, StringBuffer& out,
                         LogBase& log)
{
    // combine() copies both texts before it clears out, so out may be
    // base or relative.
    return CombineUrl(base.getString(), relative.getString(), out, log);
}

void VornUrl::removeDotSegments(StringBuffer& path)
{
    try {
        std::string s = removeDots(path.getString());
        path.setString(s.c_str());
    }
    catch (const std::bad_alloc&) {
    }
}

bool VornUrl::getHttpUrlHostname(const char* url, StringBuffer& out)
{
    out.clear();
    Parts u;
    if (!parseUrl(url, u, nullptr) || !u.hasScheme)
        return false;
    return out.append(u.host.c_str());
}

void VornUrl::encodeBlanksAndControls(StringBuffer& target)
{
    percentEncodeWhere(target, isBlankOrControl);
}

void VornUrl::encodeForRequestTarget(StringBuffer& target)
{
    percentEncodeWhere(target, isOutsideUri);
}

void VornUrl::encodeIllFormedUtf8(StringBuffer& url)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(url.getString());
    unsigned n = url.getSize();
    unsigned i = 0;
    while (i < n && p[i] < 0x80)
        ++i;
    if (i == n)
        return;
    static const char kHex[] = "0123456789ABCDEF";
    StringBuffer out;
    out.appendN(url.getString(), i);
    while (i < n) {
        int k = Utf::wellFormedUtf8Length(p + i, n - i);
        if (k > 0) {
            out.appendN(reinterpret_cast<const char*>(p + i), (unsigned)k);
            i += (unsigned)k;
        } else {
            out.appendChar('%');
            out.appendChar(kHex[p[i] >> 4]);
            out.appendChar(kHex[p[i] & 15]);
            ++i;
        }
    }
    url.setString(out);
}

void VornUrl::percentEncodeWhere(StringBuffer& target, bool (*needs)(unsigned char))
{
    const char* p = target.getString();
    unsigned n = target.getSize();
    unsigned i = 0;
    while (i < n && !needs((unsigned char)p[i]))
        ++i;
    if (i == n)
        return;
    static const char kHex[] = "0123456789ABCDEF";
    StringBuffer out;
    out.appendN(p, i);
    for (; i < n; ++i) {
        unsigned char c = (unsigned char)p[i];
        if (needs(c)) {
            out.appendChar('%');
            out.appendChar(kHex[c >> 4]);
            out.appendChar(kHex[c & 15]);
        } else {
            out.appendChar((char)c);
        }
    }
    target.setString(out);
}
