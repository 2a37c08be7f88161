/*
 * Turns the raw text of list header fields into directives that are looked up by name. addField
 * cuts a line into members with splitMembers, then reads each as a name and an optional argument
 * and appends it to the list. find returns the first match, and deltaSeconds passes that argument
 * to parseDelta. Splitting and argument reading share quotedEnd, so a comma inside a quoted string
 * never separates members.
 */
#include "http/CacheDirectives.h"

#include "http/HttpRequestBuilder.h"

namespace {

bool isOws(char c) { return c == ' ' || c == '\t'; }

bool isTchar(char c) { return HttpRequestBuilder::isToken(&c, 1); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// The end of a quoted-string that starts at p (on its DQUOTE): just past
// its closing DQUOTE, or end when it is not closed.
size_t quotedEnd(const char* v, size_t p, size_t end, bool* closed = nullptr)
{
    for (size_t i = p + 1; i < end; ++i) {
        // An escaped quote does not end the string; a backslash that is the last character escapes
        // nothing and is stepped over alone.
        if (v[i] == '\\' && i + 1 < end) {
            ++i;
        } else if (v[i] == '"') {
            if (closed)
                *closed = true;
            return i + 1;
        }
    }
    if (closed)
        *closed = false;
    return end;
}

}  // namespace

bool CacheDirectives::splitMembers(const char* value, size_t n, std::vector<std::string>& out)
{
    out.clear();
    if (!value)
        return true;
    size_t i = 0;
    while (i <= n) {
        size_t start = i;
        while (i < n && value[i] != ',')
            i = value[i] == '"' ? quotedEnd(value, i, n) : i + 1;
        size_t a = start, b = i;
        while (a < b && isOws(value[a]))
            ++a;
        while (b > a && isOws(value[b - 1]))
            --b;
        if (b > a) {
            // Tested only when a non-empty member is about to be added, so exactly 256 members
            // followed by stray commas still give true.
            if (out.size() == kMaxMembers)
                return false;
            out.emplace_back(value + a, b - a);
        }
        ++i;
    }
    return true;
}

bool CacheDirectives::parseDelta(const std::string& text, int64_t& out)
{
    out = 0;
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        // Past the limit the digits are still checked but no longer added, so out stays below 10 *
        // 2^31 and cannot overflow: 9999999999 is held in full, then clamped to 2147483648.
        if (out < kMaxDelta)
            out = out * 10 + (c - '0');
    }
    if (out > kMaxDelta)
        out = kMaxDelta;
    return true;
}

void CacheDirectives::addField(const char* value, size_t n)
{
    std::vector<std::string> members;
    if (!splitMembers(value, n, members))
        m_complete = false;
    for (const std::string& m : members) {
        Directive d;
        size_t i = 0;
        while (i < m.size() && isTchar(m[i]))
            d.name.push_back(lower(m[i++]));
        if (d.name.empty())
            continue;
        if (i < m.size() && m[i] == '=') {
            ++i;
            d.hasArgument = true;
            if (i < m.size() && m[i] == '"') {
                bool closed = false;
                size_t end = quotedEnd(m.data(), i, m.size(), &closed);
                // Text after the closing quote, as in max-age="5"x, keeps the argument 5 but marks
                // the directive malformed.
                d.wellFormed = closed && end == m.size();
                size_t stop = closed ? end - 1 : end;
                for (size_t k = i + 1; k < stop; ++k) {
                    if (m[k] == '\\' && k + 1 < stop)
                        ++k;
                    d.argument.push_back(m[k]);
                }
            } else {
                size_t start = i;
                while (i < m.size() && isTchar(m[i]))
                    ++i;
                d.argument.assign(m, start, i - start);
                d.wellFormed = i == m.size() && i > start;
            }
        } else if (i < m.size()) {
            // "max-age =5", "max-age=5;x", "no-store x": not the grammar.
            d.wellFormed = false;
            d.argument.assign(m, i, std::string::npos);
        }
        m_list.push_back(d);
    }
}

const CacheDirectives::Directive* CacheDirectives::find(const char* name) const
{
    for (const Directive& d : m_list)
        if (d.name == name)
            return &d;
    return nullptr;
}

bool CacheDirectives::deltaSeconds(const char* name, bool& valid, int64_t& seconds) const
{
    valid = false;
    seconds = 0;
    const Directive* d = find(name);
    if (!d)
        return false;
    valid = d->wellFormed && d->hasArgument && parseDelta(d->argument, seconds);
    // parseDelta leaves the digits before a bad character in its result, 12 for 12x, so they are
    // wiped here.
    if (!valid)
        seconds = 0;
    return true;
}
