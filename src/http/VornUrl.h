// URL helpers of the HTTP engine: reference resolution (RFC 3986 section
// 5.2) and host-name extraction.
#pragma once

class StringBuffer;
class LogBase;

class VornUrl {
public:
    VornUrl() {}
    virtual ~VornUrl() {}

    // Resolves relative against base into out (cleared first). A reference
    // with a scheme, or an empty base, is taken as it is; an empty relative
    // gives the base. False (out empty) when base is not an absolute URL
    // and relative needs it.
    static bool CombineUrl(const StringBuffer& base, const StringBuffer& relative, StringBuffer& out,
                           LogBase& log);
    static bool CombineUrl(const char* base, const char* relative, StringBuffer& out, LogBase& log);

    // The host of "scheme://[userinfo@]host[:port]..." in lower case
    // (an IPv6 literal without its brackets). False, out empty, when the
    // URL has no authority or an empty host.
    static bool getHttpUrlHostname(const char* url, StringBuffer& out);

    // RFC 3986 5.2.4: removes "." and ".." segments of path in place.
    static void removeDotSegments(StringBuffer& path);

    // The tolerant cracker of the HTTP engine: host (lower case, brackets
    // removed), port (80, 443 for https, or the number after the host),
    // user name and password of the user information, path (never empty),
    // query and fragment. False only for a null url.
    static bool crackHttpUrl(const char* url, StringBuffer& host, int& port, StringBuffer& login,
                             StringBuffer& password, StringBuffer& path, StringBuffer& query,
                             StringBuffer& fragment, bool& bracketedHost, LogBase* log);
};
