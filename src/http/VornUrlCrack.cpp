// VornUrl::crackHttpUrl: splits any text into the parts of an http URL
// without ever rejecting it for its form.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "http/VornUrl.h"

namespace {

bool startsNoCase(const std::string& s, const char* prefix)
{
    size_t n = std::strlen(prefix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char a = s[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z')
            a = (char)(a - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

void trimWs(std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    s = s.substr(b, e - b);
}

void cutAt(std::string& s, char c)
{
    size_t p = s.find(c);
    if (p != std::string::npos)
        s.erase(p);
}

// Cuts a path or query at its last '#', moving the rest into fragment.
void splitFragment(std::string& s, std::string& fragment)
{
    size_t h = s.rfind('#');
    if (h != std::string::npos) {
        fragment = s.substr(h + 1);
        s.erase(h);
    }
}

}  // namespace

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
    if (!url)
        return false;

    std::string text(url);
    size_t schemeLen = 0;
    if (startsNoCase(text, "http://"))
        schemeLen = 7;
    else if (startsNoCase(text, "https://")) {
        schemeLen = 8;
        port = 443;
    }
    else if (startsNoCase(text, "file:///"))
        schemeLen = 8;
    else if (startsNoCase(text, "ftp://"))
        schemeLen = 6;
    std::string rest = text.substr(schemeLen);
    if (log) {
        log->EnterContext("crackUrl", true);
        VornUrl::logUrl(*log, "url", text.c_str());
    }

    // User information: an at sign before the first '/', with no '?' before it.
    size_t at = rest.find('@');
    size_t firstSlash = rest.find('/');
    size_t firstQ = rest.find('?');
    size_t hostStart = 0;
    std::string userInfo;
    bool haveUserInfo = false;
    if (at != std::string::npos && firstSlash != std::string::npos && at < firstSlash &&
        (firstQ == std::string::npos || firstQ > at)) {
        haveUserInfo = true;
        userInfo = rest.substr(0, at);
        hostStart = at + 1;
    }
    std::string hp = rest.substr(hostStart);

    size_t colon;
    if (!hp.empty() && hp[0] == '[') {
        bracketedHost = true;
        size_t rb = hp.find(']');
        colon = rb == std::string::npos ? hp.find(':') : hp.find(':', rb);
    }
    else {
        colon = hp.find(':');
    }
    size_t slash = hp.find('/');
    size_t q = hp.find('?');
    // A '/' inside a query that follows the host directly is no path.
    if (slash != std::string::npos && q != std::string::npos && q < slash)
        slash = std::string::npos;
    if (colon != std::string::npos && slash != std::string::npos && colon > slash)
        colon = std::string::npos;

    std::string p;
    bool pathFinal = false;
    size_t pathStart = slash;
    size_t querySearch = slash;
    if (slash == std::string::npos) {
        p = "/";
        if (q != std::string::npos || colon != std::string::npos) {
            pathFinal = true;
            querySearch = 0;
        }
        else {
            pathStart = hp.size();
            querySearch = hp.size();
        }
    }

    std::string h;
    if (colon != std::string::npos) {
        h = hp.substr(0, colon);
        const char* num = hp.c_str() + colon + 1;
        char* end = nullptr;
        long v = std::strtol(num, &end, 10);
        if (end != num)
            port = (int)v;
    }
    else if (slash != std::string::npos) {
        h = hp.substr(0, slash);
    }
    else if (q != std::string::npos) {
        h = hp.substr(0, q);
    }
    else {
        h = hp;
    }

    if (haveUserInfo) {
        size_t c = userInfo.find(':');
        if (c != std::string::npos) {
            login.setString(userInfo.substr(0, c).c_str());
            password.setString(userInfo.substr(c + 1).c_str());
        }
    }

    std::string qry, frag;
    size_t qq = querySearch == std::string::npos ? std::string::npos : hp.find('?', querySearch);
    if (qq != std::string::npos) {
        if (!pathFinal)
            p = hp.substr(pathStart, qq - pathStart);
        qry = hp.substr(qq + 1);
        splitFragment(qry, frag);
    }
    else {
        if (!pathFinal) {
            p = pathStart < hp.size() ? hp.substr(pathStart) : std::string("/");
            splitFragment(p, frag);
        }
    }

    if (bracketedHost) {
        std::string t;
        for (char c : h)
            if (c != '[' && c != ']')
                t.push_back(c);
        h = t;
    }
    for (char& c : h)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    trimWs(h);
    if (!bracketedHost)
        cutAt(h, ':');
    cutAt(h, '%');
    for (char c : std::string("&?= "))
        cutAt(h, c);
    trimWs(h);
    trimWs(p);
    if (p.empty())
        p = "/";

    host.setString(h.c_str());
    path.setString(p.c_str());
    query.setString(qry.c_str());
    fragment.setString(frag.c_str());
    if (log)
        log->LeaveContext();
    return true;
}
