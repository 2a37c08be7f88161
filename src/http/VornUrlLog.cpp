// What a log, or a file meant to be passed on, shows of URLs and headers:
// the user information of URLs, the values of the header fields and form
// parameters that carry a credential.
#include <cstring>
#include <strings.h>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "http/VornUrl.h"

namespace {

// Calls f(user, at) for the user information [user, at) of each URL in the
// text, in order. Each authority follows "://", or a "//" that begins a
// reference (at the start, after a quote, '=' or a blank: href="//u:p@host/";
// not inside a path such as "/a//b"), and ends at the first '/', '?', '#',
// backslash, blank, quote or angle bracket; its user information ends at its
// last '@'.
template <class F>
void eachUserInfo(const char* s, F f)
{
    auto insidePath = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::strchr("-._~%/", c) != nullptr;
    };
    const char* from = s;
    for (;;) {
        const char* auth = std::strstr(from, "//");
        if (!auth)
            return;
        bool leading = auth == s;
        from = auth + 2;
        if (!leading && insidePath(auth[-1]))
            continue;
        auth += 2;
        size_t len = std::strcspn(auth, "/?#\\ \t\r\n\"'<>");
        const char* at = nullptr;
        for (const char* q = auth; q < auth + len; ++q)
            if (*q == '@')
                at = q;
        if (!at)
            continue;
        f(auth, at);
        from = at;
    }
}

// The header fields whose value is a credential; schemeWord: the value's
// first word names the scheme ("Basic", "Digest", "NTLM", "Bearer",
// "OAuth", "AWS"), which a reader needs and which is no secret.
struct CredentialField {
    const char* name;
    bool schemeWord;
};
const CredentialField kCredentialFields[] = {
    {"Authorization", true}, {"Proxy-Authorization", true}, {"Cookie", false},
    {"Set-Cookie", false},   {"X-Amz-Security-Token", false},
};

const CredentialField* credentialField(const char* name, size_t n)
{
    for (const CredentialField& f : kCredentialFields)
        if (std::strlen(f.name) == n && strncasecmp(name, f.name, n) == 0)
            return &f;
    return nullptr;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A scheme is a short token; a first word that is not one may be the secret
// itself.
bool isSchemeWord(const char* w, size_t n)
{
    if (n == 0 || n > 32)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = w[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    return true;
}

// The value [v, v + n) of a credential field: its leading blanks, the
// scheme word when it has one and something follows it, then "***"; an
// empty value holds nothing to hide.
void appendMasked(const CredentialField& f, const char* v, size_t n, StringBuffer& out)
{
    size_t i = 0;
    while (i < n && isBlank(v[i]))
        ++i;
    out.appendN(v, (unsigned)(i == n ? n : i));
    if (i == n)
        return;
    if (f.schemeWord) {
        size_t w = i;
        while (w < n && !isBlank(v[w]))
            ++w;
        size_t rest = w;
        while (rest < n && isBlank(v[rest]))
            ++rest;
        if (rest < n && isSchemeWord(v + i, w - i)) {
            out.appendN(v + i, (unsigned)(w - i));
            out.appendChar(' ');
        }
    }
    out.append("***");
}

const char* const kCredentialParams[] = {"password",     "client_secret", "assertion",
                                         "client_assertion", "access_token",  "refresh_token"};

}  // namespace

void VornUrl::withoutPassword(const char* url, StringBuffer& out)
{
    const char* s = url ? url : "";
    StringBuffer shown;
    const char* copied = s;
    eachUserInfo(s, [&](const char* user, const char* at) {
        const char* colon = static_cast<const char*>(std::memchr(user, ':', (size_t)(at - user)));
        if (!colon)
            return;
        shown.appendN(copied, (unsigned)(colon + 1 - copied));
        shown.append("***");
        copied = at;
    });
    shown.append(copied);
    out.setString(shown);
}

void VornUrl::withoutUserInfo(const char* url, StringBuffer& out)
{
    const char* s = url ? url : "";
    StringBuffer kept;
    const char* copied = s;
    eachUserInfo(s, [&](const char* user, const char* at) {
        kept.appendN(copied, (unsigned)(user - copied));
        copied = at + 1;
    });
    kept.append(copied);
    out.setString(kept);
}

void VornUrl::withoutSecrets(const char* text, StringBuffer& out)
{
    StringBuffer masked;
    const char* p = text ? text : "";
    while (*p) {
        // p begins a line: a credential field there has its value, folded
        // continuation lines included, replaced.
        const char* end = p + std::strcspn(p, "\r\n");
        const char* colon = static_cast<const char*>(std::memchr(p, ':', (size_t)(end - p)));
        const CredentialField* f = colon ? credentialField(p, (size_t)(colon - p)) : nullptr;
        if (f) {
            masked.appendN(p, (unsigned)(colon + 1 - p));
            appendMasked(*f, colon + 1, (size_t)(end - colon - 1), masked);
            for (;;) {
                const char* next = end;
                if (*next == '\r')
                    ++next;
                if (*next == '\n')
                    ++next;
                if (next == end || !isBlank(*next))
                    break;
                end = next + std::strcspn(next, "\r\n");
            }
        } else {
            masked.appendN(p, (unsigned)(end - p));
        }
        const char* brk = end;
        p = end;
        if (*p == '\r')
            ++p;
        if (*p == '\n')
            ++p;
        masked.appendN(brk, (unsigned)(p - brk));
    }
    withoutPassword(masked.getString(), out);
}

void VornUrl::logField(LogBase& log, const char* tag, const char* name, const char* value)
{
    const char* n = name ? name : "";
    const char* v = value ? value : "";
    StringBuffer shown;
    const CredentialField* f = credentialField(n, std::strlen(n));
    if (f)
        appendMasked(*f, v, std::strlen(v), shown);
    else
        shown.append(v);
    log.LogDataSb(tag, shown);
}

bool VornUrl::isCredentialParam(const char* name, unsigned n)
{
    for (const char* c : kCredentialParams)
        if (std::strlen(c) == n && strncasecmp(name, c, n) == 0)
            return true;
    return false;
}

void VornUrl::formForLog(const char* form, unsigned n, StringBuffer& out)
{
    StringBuffer shown;
    const char* p = form ? form : "";
    const char* end = p + (form ? n : 0);
    while (p < end) {
        const char* amp = static_cast<const char*>(std::memchr(p, '&', (size_t)(end - p)));
        const char* item = amp ? amp : end;
        const char* eq = static_cast<const char*>(std::memchr(p, '=', (size_t)(item - p)));
        if (eq && isCredentialParam(p, (unsigned)(eq - p))) {
            shown.appendN(p, (unsigned)(eq + 1 - p));
            shown.append("***");
        } else {
            shown.appendN(p, (unsigned)(item - p));
        }
        if (amp)
            shown.appendChar('&');
        p = amp ? amp + 1 : end;
    }
    out.setString(shown);
}

void VornUrl::logUrl(LogBase& log, const char* tag, const char* url)
{
    StringBuffer shown;
    withoutSecrets(url, shown);
    log.LogDataSb(tag, shown);
}

void VornUrl::logExcerptQP(LogBase& log, const char* tag, const unsigned char* data, unsigned len, unsigned cap)
{
    // An authority longer than this past the cap is not looked for.
    const unsigned kAuthorityMargin = 512;
    unsigned window = len;
    if (len > cap && len - cap > kAuthorityMargin)
        window = cap + kAuthorityMargin;
    DataBuffer shown;
    const unsigned char* p = data;
    const unsigned char* end = data + window;
    while (p < end) {
        const unsigned char* nul = static_cast<const unsigned char*>(std::memchr(p, 0, (size_t)(end - p)));
        StringBuffer piece, hidden;
        piece.appendN(reinterpret_cast<const char*>(p), (unsigned)((nul ? nul : end) - p));
        withoutSecrets(piece.getString(), hidden);
        shown.append(hidden);
        if (!nul)
            break;
        shown.appendChar(0);
        p = nul + 1;
    }
    log.LogDataQP2(tag, shown.getData2(), shown.getSize() < cap ? shown.getSize() : cap);
}
