#include "http/HttpAuthChallenge.h"

#include <cstring>

#include "core/StringBuffer.h"
#include "frame/LogBase.h"

namespace {

bool isTchar(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool isToken68Char(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c && std::strchr("-._~+/", c) != nullptr);
}

bool equalsNoCase(const std::string& a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'A' && x <= 'Z')
            x = (unsigned char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = (unsigned char)(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// A cursor over one field value.
class Reader {
public:
    Reader(const char* p, size_t n) : m_p(p), m_n(n) {}
    bool atEnd() const { return m_i >= m_n; }
    unsigned char peek(size_t ahead = 0) const
    {
        return m_i + ahead < m_n ? (unsigned char)m_p[m_i + ahead] : 0;
    }
    size_t pos() const { return m_i; }
    void seek(size_t i) { m_i = i; }
    void skipWs()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t'))
            ++m_i;
    }
    void skipWsAndCommas()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == ','))
            ++m_i;
    }
    std::string token()
    {
        size_t b = m_i;
        while (!atEnd() && isTchar(peek()))
            ++m_i;
        return std::string(m_p + b, m_i - b);
    }
    // A quoted-string after its opening quote: '\' takes the next byte as
    // it is; a control character other than HTAB is an error.
    bool quoted(std::string& out)
    {
        for (;;) {
            if (atEnd())
                return false;
            unsigned char c = peek();
            ++m_i;
            if (c == '"')
                return true;
            if (c == '\\') {
                if (atEnd())
                    return false;
                c = peek();
                ++m_i;
            }
            if ((c < 0x20 && c != '\t') || c == 0x7F)
                return false;
            out.push_back((char)c);
        }
    }

private:
    const char* m_p;
    size_t m_n;
    size_t m_i = 0;
};

// At the cursor: token BWS "=" followed by something that is not another
// "=" (which would make the token and its "="s a token68).
bool atParam(Reader& r)
{
    size_t start = r.pos();
    std::string name = r.token();
    r.skipWs();
    bool param = !name.empty() && r.peek() == '=';
    if (param) {
        r.seek(r.pos() + 1);
        r.skipWs();
        param = !r.atEnd() && r.peek() != '=' && r.peek() != ',';
    }
    r.seek(start);
    return param;
}

}  // namespace

bool HttpAuthChallenge::isScheme(const char* name) const
{
    return name && equalsNoCase(m_scheme, name);
}

bool HttpAuthChallenge::param(const char* name, StringBuffer& out) const
{
    for (const auto& p : m_params) {
        if (equalsNoCase(p.first, name)) {
            out.appendN(p.second.data(), (unsigned)p.second.size());
            return true;
        }
    }
    return false;
}

bool HttpAuthChallenge::parse(const char* text, size_t n, std::vector<HttpAuthChallenge>& out, LogBase& log)
{
    if (!text)
        return true;
    Reader r(text, n);
    size_t taken = 0;
    auto fail = [&](const char* why) {
        log.LogError(why);
        log.LogDataLong("offset", (long)r.pos());
        return false;
    };
    for (;;) {
        r.skipWsAndCommas();
        if (r.atEnd())
            return true;
        if (taken == kMaxChallenges)
            return fail("Too many authentication challenges in one field.");
        HttpAuthChallenge c;
        c.m_scheme = r.token();
        if (c.m_scheme.empty())
            return fail("An authentication challenge does not begin with a scheme.");
        out.push_back(c);
        ++taken;
        HttpAuthChallenge& cur = out.back();
        size_t afterScheme = r.pos();
        r.skipWs();
        if (r.atEnd())
            return true;
        if (r.peek() == ',')
            continue;
        if (r.pos() == afterScheme)
            return fail("An authentication scheme is not followed by a blank.");
        if (!atParam(r)) {
            // token68, padded with '='.
            size_t b = r.pos();
            while (!r.atEnd() && isToken68Char(r.peek()))
                r.seek(r.pos() + 1);
            while (!r.atEnd() && r.peek() == '=')
                r.seek(r.pos() + 1);
            if (r.pos() == b)
                return fail("An authentication challenge has neither a token68 nor parameters.");
            cur.m_token68.assign(text + b, r.pos() - b);
            r.skipWs();
            if (!r.atEnd() && r.peek() != ',')
                return fail("Unexpected text after a token68.");
            continue;
        }
        // #auth-param: the list goes on while the next element is a param;
        // a token that is not starts the next challenge.
        for (;;) {
            if (cur.m_params.size() == kMaxParams)
                return fail("Too many parameters in an authentication challenge.");
            std::string name = r.token();
            r.skipWs();
            r.seek(r.pos() + 1);  // '='
            r.skipWs();
            std::string value;
            if (r.peek() == '"') {
                r.seek(r.pos() + 1);
                if (!r.quoted(value))
                    return fail("A quoted string of an authentication challenge is not closed or holds a control "
                                "character.");
            } else {
                value = r.token();
                if (value.empty())
                    return fail("An authentication parameter has no value.");
            }
            cur.m_params.emplace_back(name, value);
            r.skipWs();
            if (r.atEnd())
                return true;
            if (r.peek() != ',')
                return fail("Unexpected text after an authentication parameter.");
            r.skipWsAndCommas();
            if (r.atEnd())
                return true;
            if (!atParam(r))
                break;
        }
    }
}
