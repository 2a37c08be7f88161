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
};
