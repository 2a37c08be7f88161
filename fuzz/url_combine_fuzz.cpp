// libFuzzer target for URL reference resolution, dot-segment removal and
// host-name extraction.
//
// The input is "base LF reference"; the reference is also resolved against
// a few fixed bases, and the whole input is taken as a path and as a URL.
// Nothing may crash, hang or read out of bounds, and these must hold
// (checked by an RFC 3986 appendix B split written here):
// - dot-segment removal leaves no "." or ".." segment and changes nothing
//   the second time;
// - a reference without a scheme resolved against an absolute base gives
//   an absolute URL with the base's scheme whose path has no "." or ".."
//   segment (unless the reference has no path, when the base's path is
//   kept as it is); against a base without a scheme it fails, empty;
// - a host name found is lower case and holds no blank, control, non-ASCII
//   byte or one of "#%/<>?@[\]^|" (nor ':' unless it is an IPv6 address),
//   and it is the host the URL object reads from the same text.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "http/UrlObject.h"
#include "http/VornUrl.h"

namespace {

struct Split {
    bool hasScheme = false, hasAuthority = false;
    std::string scheme, authority, path;
};

bool schemeChar(char c, bool first)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

// ^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*) with the scheme's own grammar.
Split split(const std::string& s)
{
    Split u;
    size_t i = 0, j = 0;
    while (j < s.size() && schemeChar(s[j], j == 0)) ++j;
    if (j > 0 && j < s.size() && s[j] == ':') {
        u.hasScheme = true;
        u.scheme = s.substr(0, j);
        i = j + 1;
    }
    if (s.compare(i, 2, "//") == 0) {
        size_t e = s.find_first_of("/?#", i + 2);
        if (e == std::string::npos) e = s.size();
        u.hasAuthority = true;
        u.authority = s.substr(i + 2, e - i - 2);
        i = e;
    }
    size_t e = s.find_first_of("?#", i);
    u.path = s.substr(i, e == std::string::npos ? std::string::npos : e - i);
    return u;
}

bool hasDotSegment(const std::string& path)
{
    size_t start = 0;
    for (;;) {
        size_t e = path.find('/', start);
        std::string seg = path.substr(start, e == std::string::npos ? std::string::npos : e - start);
        if (seg == "." || seg == "..") return true;
        if (e == std::string::npos) return false;
        start = e + 1;
    }
}

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

void removeDots(const std::string& path)
{
    StringBuffer sb;
    sb.append(path.c_str());
    VornUrl::removeDotSegments(sb);
    std::string once(sb.getString(), sb.getSize());
    if (hasDotSegment(once)) {
        fprintf(stderr, "dot segment left in \"%s\"\n", once.c_str());
        abort();
    }
    VornUrl::removeDotSegments(sb);
    if (once != std::string(sb.getString(), sb.getSize())) abort();
}

void combine(const std::string& baseText, const std::string& relText)
{
    LogNull log;
    StringBuffer out;
    out.append("stale");
    bool ok = VornUrl::CombineUrl(baseText.c_str(), relText.c_str(), out, log);
    std::string result(out.getString(), out.getSize());
    std::string base = trim(baseText), rel = trim(relText);
    if (!ok) {
        if (!result.empty()) abort();
        return;
    }
    if (base.empty() || rel.empty()) return;
    Split r = split(rel);
    if (r.hasScheme) {
        if (result != rel) abort();
        return;
    }
    Split b = split(base);
    // Unreachable: a base without a scheme makes the call fail.
    if (!b.hasScheme) abort();
    Split t = split(result);
    if (!t.hasScheme || t.scheme != b.scheme) {
        fprintf(stderr, "\"%s\" against \"%s\" gave \"%s\" with another scheme\n", rel.c_str(), base.c_str(),
                result.c_str());
        abort();
    }
    bool keepsBasePath = !r.hasAuthority && r.path.empty();
    if (!keepsBasePath && hasDotSegment(t.path)) {
        fprintf(stderr, "\"%s\" against \"%s\" gave \"%s\", which has a dot segment\n", rel.c_str(), base.c_str(),
                result.c_str());
        abort();
    }
    // The result is its own resolution.
    StringBuffer again;
    if (!VornUrl::CombineUrl(base.c_str(), result.c_str(), again, log) || result != again.getString()) abort();
}

void hostname(const std::string& url)
{
    StringBuffer host;
    host.append("stale");
    if (!VornUrl::getHttpUrlHostname(url.c_str(), host)) {
        if (host.getSize() != 0) abort();
        return;
    }
    if (host.getSize() == 0) abort();
    bool ipv6 = host.containsChar(':');
    for (const char* p = host.getString(); *p; ++p) {
        unsigned char c = (unsigned char)*p;
        if (c <= 0x20 || c >= 0x7F || (c >= 'A' && c <= 'Z') || strchr("/?#\\@%<>[]^|", c)) abort();
        if (ipv6 && !(isxdigit(c) || c == ':' || c == '.')) abort();
    }
    LogNull log;
    UrlObject u;
    if (!strchr(url.c_str(), '\r') && !strchr(url.c_str(), '\n') && url.find_first_of(" \t") != 0 &&
        (!u.loadUrlUtf8(url.c_str(), log) || !u.m_host.equals(host)))
        abort();
}

const char* const kBases[] = {"http://a/b/c/d;p?q", "https://User@H.example:8443/x/./y/../z/?k#f", "file:///C:/d/f.txt",
                              "mailto:x@y.example", "x:", "urn:a:b/c", "http://h", "no/scheme/here"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192) return 0;
    // Text: a NUL ends it.
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    size_t nl = text.find('\n');
    std::string base = text.substr(0, nl);
    std::string rel = nl == std::string::npos ? std::string() : text.substr(nl + 1);

    combine(base, rel);
    for (const char* b : kBases) combine(b, text);
    removeDots(text);
    removeDots(rel);
    hostname(text);
    hostname(base);
    return 0;
}
