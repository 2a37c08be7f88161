// The URL parser of the library: every road that takes a URL (the URL
// object, the HTTP calls, redirects, the domain helpers, the spider and the
// web-page archiver) reads it here, so that the host an application checks
// is the host that gets the request.
//
// The grammar is RFC 3986's generic syntax:
//   scheme "://" [ userinfo "@" ] host [ ":" port ] path [ "?" query ] [ "#" fragment ]
// The authority ends at the first '/', '?' or '#'; the user information
// runs up to the last '@' of the authority (so a password may hold an
// unescaped '@'); '\' is an ordinary character there. A port is ASCII
// digits only, 0 to 65535. '[' ']' hold an IPv6 address only. A host
// name is percent-decoded once and must then hold none of the bytes no
// host may hold; a byte over 0x7F is refused, as the library does no IDNA
// (such a name is given in its A-label form, "xn--..."). Numeric IPv4
// forms ("127.1", "0x7f.1") stay as written: the resolver reads them as
// inet_aton does.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "http/VornUrl.h"

namespace {

// A DNS name is at most 253 bytes; a little room for a trailing dot.
const size_t kMaxHostLen = 255;

bool isSchemeChar(char c, bool first)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

bool isHex(char c)
{
    return std::isxdigit((unsigned char)c) != 0;
}

// "%XX" at s[i]: two hex digits follow the '%'.
bool isEscapeAt(const std::string& s, size_t i)
{
    return i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2]);
}

void lowerAscii(std::string& s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
}

// A byte no host name may hold once decoded.
bool forbiddenInHost(unsigned char c)
{
    return c <= 0x20 || c == 0x7F || std::strchr("#%/:<>?@[\\]^|", c) != nullptr;
}

bool refuse(LogBase* log, const char* message, const char* tag, const std::string& part)
{
    if (log) {
        log->LogError(message);
        if (tag)
            VornUrl::logUrl(*log, tag, part.c_str());
    }
    return false;
}

bool allDigits(const std::string& s)
{
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// "[...]": an IPv6 address, with an optional RFC 6874 zone ("%25" and the
// zone name), which is left out of the host as the connection cannot use it.
bool readIpv6(const std::string& literal, std::string& host, LogBase* log)
{
    if (!literal.empty() && (literal[0] == 'v' || literal[0] == 'V'))
        return refuse(log, "A future IP literal (\"[v...]\") in the URL is not supported.", "host", literal);
    std::string addr = literal;
    size_t pct = literal.find('%');
    if (pct != std::string::npos) {
        addr = literal.substr(0, pct);
        std::string zone = literal.substr(pct);
        bool ok = zone.size() > 3 && zone.compare(0, 3, "%25") == 0;
        for (size_t i = 3; ok && i < zone.size(); ++i) {
            unsigned char c = (unsigned char)zone[i];
            if (c == '%')
                ok = isEscapeAt(zone, i);
            else
                ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                     std::strchr("-._~", c) != nullptr;
        }
        if (!ok)
            return refuse(log, "The zone of the IPv6 address in the URL is not \"%25\" and a zone name.", "host",
                          literal);
    }
    unsigned char bytes[16];
    if (addr.empty() || ::inet_pton(AF_INET6, addr.c_str(), bytes) != 1)
        return refuse(log, "The text in square brackets in the URL is not an IPv6 address.", "host", literal);
    host = addr;
    lowerAscii(host);
    return true;
}

bool readRegName(const std::string& raw, std::string& host, LogBase* log)
{
    std::string h;
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '%') {
            if (!isEscapeAt(raw, i))
                return refuse(log, "The host of the URL holds a '%' that is not an escape of two hex digits.",
                              "host", raw);
            const char pair[3] = {raw[i + 1], raw[i + 2], 0};
            h.push_back((char)std::strtol(pair, nullptr, 16));
            i += 2;
        } else {
            h.push_back(c);
        }
    }
    for (char c : h) {
        unsigned char u = (unsigned char)c;
        if (u >= 0x80)
            return refuse(log,
                          "The host of the URL is not ASCII: a name with other characters must be given in its "
                          "A-label form (\"xn--...\").",
                          "host", raw);
        if (forbiddenInHost(u))
            return refuse(log, "The host of the URL holds a character no host name may hold.", "host", raw);
    }
    if (h.size() > kMaxHostLen) {
        if (log) {
            log->LogError("The host of the URL is longer than a host name can be.");
            log->LogDataLong("maxHostLen", (long)kMaxHostLen);
        }
        return false;
    }
    lowerAscii(h);
    host = h;
    return true;
}

}  // namespace

int VornUrl::defaultPortOf(const std::string& scheme)
{
    // The special schemes of the WHATWG URL Standard; no scheme is read as
    // http. Any other scheme has no port of its own.
    static const struct {
        const char* scheme;
        int port;
    } kPorts[] = {{"", 80}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}};
    for (const auto& p : kPorts)
        if (scheme == p.scheme)
            return p.port;
    return 0;
}

bool VornUrl::isDefaultPortOf(bool ssl, int port)
{
    return port == (ssl ? 443 : 80);
}

bool VornUrl::parseUrl(const char* url, Parts& out, LogBase* log)
{
    out = Parts();
    if (!url)
        return false;
    const std::string s(url);
    // A CR or LF inside would reach a request line, a Host field or a
    // proxy's CONNECT line and start a header line of its own: no reader
    // takes such a URL.
    if (s.find_first_of("\r\n") != std::string::npos)
        return refuse(log, "The URL contains a CR or LF character.", nullptr, "");
    size_t i = 0;

    // Scheme: only "scheme://" names one. Without it the text is read as
    // an authority and what follows ("host:8080/x"), as http.
    size_t j = 0;
    while (j < s.size() && isSchemeChar(s[j], j == 0))
        ++j;
    if (j > 0 && j < s.size() && s[j] == ':') {
        if (s.compare(j + 1, 2, "//") == 0) {
            out.scheme = s.substr(0, j);
            lowerAscii(out.scheme);
            out.hasScheme = true;
            i = j + 3;
        } else {
            // "host:8080/x" names a port, not a scheme; "http:/x" or
            // "http:x" is an http URL without its authority.
            size_t e = s.find_first_of("/?#", j + 1);
            std::string after = s.substr(j + 1, e == std::string::npos ? std::string::npos : e - j - 1);
            std::string name = s.substr(0, j);
            lowerAscii(name);
            if (after.empty() || !allDigits(after) || name == "http" || name == "https")
                return refuse(log, "The URL has a scheme but no authority (\"//\" and a host after the scheme).",
                              "scheme", s.substr(0, j));
        }
    } else if (s.compare(0, 2, "//") == 0) {
        i = 2;
    }
    out.ssl = out.scheme == "https" || out.scheme == "wss";
    out.port = defaultPortOf(out.scheme);

    size_t authEnd = s.find_first_of("/?#", i);
    if (authEnd == std::string::npos)
        authEnd = s.size();
    const std::string authority = s.substr(i, authEnd - i);
    out.authorityStart = (unsigned)i;
    for (char c : authority) {
        if (isBlankOrControl((unsigned char)c))
            return refuse(log, "The host part of the URL holds a blank or a control character.", nullptr, "");
    }

    std::string hostPort = authority;
    size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        out.hasUserInfo = true;
        out.userInfoLen = (unsigned)(at + 1);
        std::string userInfo = authority.substr(0, at);
        hostPort = authority.substr(at + 1);
        size_t c = userInfo.find(':');
        if (c != std::string::npos) {
            out.login = userInfo.substr(0, c);
            out.password = userInfo.substr(c + 1);
        }
    }

    std::string portText;
    bool havePort = false;
    if (!hostPort.empty() && hostPort[0] == '[') {
        size_t rb = hostPort.find(']');
        if (rb == std::string::npos)
            return refuse(log, "The '[' of the host of the URL has no ']'.", "host", hostPort);
        if (rb + 1 < hostPort.size() && hostPort[rb + 1] != ':')
            return refuse(log, "Only a port may follow the ']' of the host of the URL.", "host", hostPort);
        if (!readIpv6(hostPort.substr(1, rb - 1), out.host, log))
            return false;
        out.ipv6 = true;
        if (rb + 1 < hostPort.size()) {
            havePort = true;
            portText = hostPort.substr(rb + 2);
        }
    } else {
        size_t colon = hostPort.find(':');
        std::string rawHost = hostPort.substr(0, colon);
        if (colon != std::string::npos) {
            havePort = true;
            portText = hostPort.substr(colon + 1);
        }
        if (rawHost.empty()) {
            if (log) {
                log->LogError("No domain in URL");
                VornUrl::logUrl(*log, "url", url);
            }
            return false;
        }
        if (!readRegName(rawHost, out.host, log))
            return false;
    }

    if (havePort && !portText.empty()) {
        long v = 0;
        bool ok = allDigits(portText);
        for (size_t k = 0; ok && k < portText.size(); ++k) {
            v = v * 10 + (portText[k] - '0');
            ok = v <= 65535;
        }
        if (!ok)
            return refuse(log, "The port of the URL is not a number from 0 to 65535.", "port", portText);
        out.port = (int)v;
        out.explicitPort = true;
    }

    size_t q = s.find_first_of("?#", authEnd);
    out.path = s.substr(authEnd, (q == std::string::npos ? s.size() : q) - authEnd);
    if (q != std::string::npos && s[q] == '?') {
        size_t h = s.find('#', q);
        out.hasQuery = true;
        out.query = s.substr(q + 1, (h == std::string::npos ? s.size() : h) - q - 1);
        q = h;
    }
    if (q != std::string::npos && s[q] == '#') {
        out.hasFragment = true;
        out.fragment = s.substr(q + 1);
    }
    if (out.path.empty())
        out.path = "/";
    return true;
}

bool VornUrl::isHttpScheme(const Parts& u)
{
    return !u.hasScheme || u.scheme == "http" || u.scheme == "https";
}

void VornUrl::appendHostLiteral(const char* host, StringBuffer& out)
{
    bool ipv6 = host && std::strchr(host, ':') != nullptr;
    if (ipv6)
        out.appendChar('[');
    out.append(host ? host : "");
    if (ipv6)
        out.appendChar(']');
}

void VornUrl::hostForField(const char* host, int port, bool ssl, StringBuffer& out)
{
    out.clear();
    appendHostLiteral(host, out);
    if (!isDefaultPortOf(ssl, port)) {
        out.appendChar(':');
        out.append(port);
    }
}

bool VornUrl::crackHttpUrl(const char* url, StringBuffer& host, int& port, StringBuffer& login,
                           StringBuffer& password, StringBuffer& path, StringBuffer& query, StringBuffer& fragment,
                           bool& bracketedHost, LogBase* log)
{
    host.clear();
    login.clear();
    password.clear();
    path.clear();
    query.clear();
    fragment.clear();
    port = 80;
    bracketedHost = false;
    Parts u;
    bool ok = parseUrl(url, u, log);
    if (ok) {
        host.setString(u.host.c_str());
        port = u.port;
        login.setString(u.login.c_str());
        password.setString(u.password.c_str());
        path.setString(u.path.c_str());
        query.setString(u.query.c_str());
        fragment.setString(u.fragment.c_str());
        bracketedHost = u.ipv6;
    }
    std::fill(u.password.begin(), u.password.end(), '\0');
    return ok;
}
