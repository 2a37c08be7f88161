// URL helpers of the HTTP engine: the library's one URL parser (RFC 3986),
// reference resolution (RFC 3986 section 5.2), host and path extraction,
// the base (registrable) domain of a host, and the OAuth 1.0a base-string
// URI.
#pragma once

#include <string>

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

    // The parser's host of "scheme://[userinfo@]host[:port]...". False,
    // out empty, when the URL names no scheme or the parser refuses it.
    static bool getHttpUrlHostname(const char* url, StringBuffer& out);

    // RFC 3986 5.2.4: removes "." and ".." segments of path in place.
    static void removeDotSegments(StringBuffer& path);

    // A URL as the parser reads it (see VornUrlCrack.cpp for the grammar).
    struct Parts {
        std::string scheme;  // lower case; empty when the text names none (read as http)
        std::string login, password;
        std::string host;  // lower case, decoded, an IPv6 address without brackets
        std::string path;  // never empty: "/" when the URL has none
        std::string query, fragment;
        int port = 80;  // the explicit port, else the scheme's default (0 for a scheme without one)
        bool hasScheme = false, hasUserInfo = false, hasQuery = false, hasFragment = false;
        bool explicitPort = false, ipv6 = false, ssl = false;
        // Where the authority begins in the text, and the length of the user
        // information with its '@' (0 without one).
        unsigned authorityStart = 0, userInfoLen = 0;
    };
    // The one URL parser: false, with a log line naming the part at fault
    // (when a log is given), for a null URL or one whose authority does not
    // read (see the grammar in VornUrlCrack.cpp).
    static bool parseUrl(const char* url, Parts& out, LogBase* log);
    // http, https, or no scheme at all (read as http).
    static bool isHttpScheme(const Parts& u);
    static bool isDefaultPortOf(bool ssl, int port);
    // The port of a lower-case scheme ("" for a URL without one, read as
    // http): 80, 443 for https and wss, 21 for ftp; 0 for a scheme the
    // library does not know.
    static int defaultPortOf(const std::string& scheme);
    // The host as a Host field or a request URL writes it: an IPv6 address
    // in brackets, and ":port" unless the port is the scheme's default.
    static void hostForField(const char* host, int port, bool ssl, StringBuffer& out);
    // The host as a URL's authority writes it: an IPv6 address (a host
    // holding ':') in brackets.
    static void appendHostLiteral(const char* host, StringBuffer& out);

    // parseUrl's parts: host, port, user name and password (only for user
    // information holding a ':'), path (never empty), query and fragment.
    // False, everything empty, where parseUrl refuses the URL.
    static bool crackHttpUrl(const char* url, StringBuffer& host, int& port, StringBuffer& login,
                             StringBuffer& password, StringBuffer& path, StringBuffer& query,
                             StringBuffer& fragment, bool& bracketedHost, LogBase* log);

    // The host the parser finds (out cleared first); false, out empty,
    // for a URL it refuses.
    static bool getDomainFromUrl(const char* url, StringBuffer& out, LogBase* log = nullptr);
    // The parser's path (no query, no fragment); false for a URL it refuses.
    static bool getHttpUrlPath(const char* url, StringBuffer& out, LogBase* log = nullptr);

    // The base domain of a host name: "example.com" for "www.example.com",
    // "example.co.uk" for "a.b.example.co.uk"; a name it cannot shorten
    // comes back as it is.
    static void GetDomainBase(const StringBuffer& host, StringBuffer& out);
    static void BaseDomainFromUrl(const StringBuffer& url, StringBuffer& out);
    // "www." put in front of a name with exactly one '.'; false otherwise.
    static bool canonicalizeDomain(StringBuffer& domain);
    // True for null, empty, or a name without an ASCII letter.
    static bool IsDomainNumeric(const char* name);
    // A name with a '.' whose last label is a known top-level domain.
    static bool IsValidDomain(const char* name);
    static bool IsTldValid(const char* tld);

    // The base path up to and including its last '/', then relative with
    // its leading '/' characters skipped.
    static void combineUrlPath(const char* basePath, const char* relative, StringBuffer& out);
    // Resolves "/./" and "/../" segments of a whole URL in place, never
    // climbing above the host.
    static void removeUpDir(StringBuffer& url);

    // RFC 5849 3.4.1.2: scheme, lower-case host, the port only when it is not
    // the scheme's default, and the path. False for a URL that is not http
    // or https.
    static bool getOAuthBaseStringUri(const char* url, StringBuffer& out);

    // Every blank, control byte and DEL of a request target written "%XX",
    // which a request line cannot carry raw; an escape already there and
    // every other byte stay as they are.
    static void encodeBlanksAndControls(StringBuffer& target);
    // A byte that no host name or request target may hold raw.
    static bool isBlankOrControl(unsigned char c) { return c <= 0x20 || c == 0x7F; }
    // RFC 9112 3.2 and RFC 3986 2.1: a request target is ASCII, and some
    // ASCII characters are never part of a URI. Each such byte (blanks,
    // controls, DEL, bytes over 0x7F, '"', '<', '>', '\\', '^', '`', '{',
    // '|', '}') is written "%XX"; escapes already there and every other
    // byte stay as they are (a raw UTF-8 "/caf\xC3\xA9" becomes
    // "/caf%C3%A9").
    static void encodeForRequestTarget(StringBuffer& target);
    static bool isOutsideUri(unsigned char c)
    {
        return isBlankOrControl(c) || c >= 0x80 || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
               c == '`' || c == '{' || c == '|' || c == '}';
    }
    // Each octet that is not part of well-formed UTF-8 written "%XX", the
    // rest kept: a URL read from received octets (a Location) becomes text,
    // and its request target still carries the very octets that came.
    static void encodeIllFormedUtf8(StringBuffer& url);

    // The URL as a log shows it: the password of its user information
    // written "***" ("http://user:***@host/"), so that no log line holds
    // it; in a text of several URLs (a page) each one's.
    static void withoutPassword(const char* url, StringBuffer& out);
    // The URL with the user information of its authority (user name,
    // password and '@') left out, as a file meant to be passed on stores
    // it; in a text of several URLs each one's.
    static void withoutUserInfo(const char* url, StringBuffer& out);
    // A text as a log shows it: withoutPassword, and each line of it that
    // is a header field carrying a credential (Authorization,
    // Proxy-Authorization, Cookie, Set-Cookie, X-Amz-Security-Token) keeps
    // its name and the scheme word of its value, the rest written "***"
    // ("Authorization: Basic ***", "Cookie: ***"). Every URL, header block
    // and signing text the HTTP engine, the web tools and the archiver log
    // goes through logUrl, which logs what this gives.
    static void withoutSecrets(const char* text, StringBuffer& out);
    static void logUrl(LogBase& log, const char* tag, const char* url);
    // Logs the value of the header field name as withoutSecrets shows it
    // on the field's line ("Basic ***" for an Authorization value).
    static void logField(LogBase& log, const char* tag, const char* name, const char* value);
    // A form parameter whose value is a credential: password,
    // client_secret, assertion, client_assertion, access_token,
    // refresh_token (any case).
    static bool isCredentialParam(const char* name, unsigned n);
    // An application/x-www-form-urlencoded text of n bytes with the value
    // of each credential parameter written "***" ("assertion=***").
    static void formForLog(const char* form, unsigned n, StringBuffer& out);
    // At most cap bytes of what a peer sent (a body or a header that did
    // not parse), logged quoted-printable with its secrets hidden as
    // withoutSecrets does; NUL bytes pass, and the bytes past the cap are
    // read for the end of a URL or a field cut there.
    static void logExcerptQP(LogBase& log, const char* tag, const unsigned char* data, unsigned len, unsigned cap);

private:
    static void percentEncodeWhere(StringBuffer& target, bool (*needs)(unsigned char));
};
