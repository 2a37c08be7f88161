/*
 * Decides what a private cache may do with a response, working on parsed headers and on times
 * passed in, so it reads no clock. On the way in, refusalToStore judges the response, and
 * headerToStore and selectingFields make the text to keep. On the way out, freshnessLifetime and
 * currentAge give two numbers to hold against each other, and updatedHeader and headerWithAge
 * build new header text from a stored one. The HttpCacheRules functions share no state; they meet
 * in fieldLines, which finds header fields in any case, and in lower-case names compared exactly.
 */
#include "http/HttpCacheRules.h"

#include <algorithm>
#include <cstring>

#include "core/DataBuffer.h"
#include "crypto/Sha2.h"
#include "frame/LogBase.h"
#include "http/CacheDirectives.h"
#include "http/HttpRequestBuilder.h"
#include "http/HttpResponseHeader.h"
#include "io/DateParser.h"
#include "mime/MimeField.h"
#include "web/CacheControl.h"

namespace {

// Only A to Z change, whatever the locale, so field names compare the same on every machine and
// other bytes pass through.
std::string lowerOf(const char* s, size_t n)
{
    std::string out(s, n);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return out;
}

std::string lowerOf(const StringBuffer& sb) { return lowerOf(sb.getString(), sb.getSize()); }

std::string trimmed(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return std::string();
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// The line break goes before the field, so a header built from a status line and these calls ends
// without one. Whoever sends it adds the end of the last line and the empty line.
void appendLine(StringBuffer& out, const StringBuffer& name, const StringBuffer& value)
{
    out.append("\r\n");
    out.append(name);
    out.append(": ");
    out.append(value);
}

void appendLine(StringBuffer& out, const char* name, const char* value)
{
    out.append("\r\n");
    out.append(name);
    out.append(": ");
    out.append(value);
}

}  // namespace

// ---- request fields ----

void HttpRequestFields::load(const StringBuffer& headerText)
{
    m_fields.clear();
    const char* p = headerText.getString();
    const char* end = p + headerText.getSize();
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', (size_t)(end - p)));
        const char* lineEnd = eol ? eol : end;
        const char* colon = static_cast<const char*>(std::memchr(p, ':', (size_t)(lineEnd - p)));
        if (colon && HttpRequestBuilder::isToken(p, (unsigned)(colon - p))) {
            const char* v = colon + 1;
            const char* ve = lineEnd;
            if (ve > v && ve[-1] == '\r')
                --ve;
            m_fields.emplace_back(lowerOf(p, (size_t)(colon - p)), trimmed(std::string(v, (size_t)(ve - v))));
        }
        p = eol ? eol + 1 : end;
    }
}

// The comparison is exact and the stored names are lower case, so name must be given in lower
// case; "Range" would not be found. The same holds for combined.
bool HttpRequestFields::has(const char* name) const
{
    for (const auto& f : m_fields)
        if (f.first == name)
            return true;
    return false;
}

// The result tells a missing field from an empty one: both leave out empty, but only the missing
// one returns false. selectingFields depends on that difference.
bool HttpRequestFields::combined(const char* name, std::string& out) const
{
    out.clear();
    bool found = false;
    for (const auto& f : m_fields) {
        if (f.first != name)
            continue;
        if (found)
            out.push_back(',');
        out += f.second;
        found = true;
    }
    return found;
}

// ---- dates ----

bool HttpCacheRules::httpDateSeconds(const std::string& text, int64_t& out)
{
    out = 0;
    std::string t = trimmed(text);
    if (t.empty())
        return false;
    DateParser dp;
    // A date that does not read is an ordinary case here, answered by the return value, so the
    // parser's messages go to a null log.
    LogNull quiet;
    return dp.parseHttpDateUnix(t.c_str(), out, quiet);
}

void HttpCacheRules::httpDateText(int64_t seconds, StringBuffer& out)
{
    DateParser dp;
    dp.generateHttpDate(seconds, out);
}

int64_t HttpCacheRules::dateValue(const HttpResponseHeader& h, int64_t responseTime)
{
    std::vector<std::string> lines;
    fieldLines(h, "Date", lines);
    int64_t d = 0;
    // Only the first Date line counts. If it does not read, later ones are not tried and the
    // receive time is used.
    if (!lines.empty() && httpDateSeconds(lines[0], d))
        return d;
    return responseTime;
}

// ---- fields ----

void HttpCacheRules::fieldLines(const HttpResponseHeader& h, const char* name, std::vector<std::string>& out)
{
    out.clear();
    for (int i = 0; i < h.m_fields.getNumFields(); ++i) {
        const MimeField* f = h.m_fields.getMimeField(i);
        if (f && f->m_name.equalsIgnoreCase(name))
            out.emplace_back(f->m_value.getString(), f->m_value.getSize());
    }
}

// Directives spread over several lines add up in one set, so "max-age=60" on one line and
// "private" on the next read like a single line holding both.
void HttpCacheRules::directivesOf(const HttpResponseHeader& h, const char* fieldName, CacheDirectives& out)
{
    out.clear();
    std::vector<std::string> lines;
    fieldLines(h, fieldName, lines);
    for (const std::string& l : lines)
        out.addField(l);
}

void HttpCacheRules::requestDirectivesOf(const HttpRequestFields& r, const char* fieldName, CacheDirectives& out)
{
    out.clear();
    std::string lower = lowerOf(fieldName, std::strlen(fieldName));
    for (const auto& f : r.all())
        if (f.first == lower)
            out.addField(f.second);
}

// Both the name and the tokens must already be lower case, as connectionTokens delivers them. With
// "Connection: X-Trace" the field x-trace is dropped for this response, though it is not in the
// fixed list.
bool HttpCacheRules::isHopByHop(const std::string& lowerName, const std::vector<std::string>& connectionTokens)
{
    static const char* const kHopByHop[] = {"connection",         "proxy-connection",          "keep-alive",
                                            "te",                 "transfer-encoding",         "upgrade",
                                            "proxy-authenticate", "proxy-authentication-info", "proxy-authorization"};
    for (const char* n : kHopByHop)
        if (lowerName == n)
            return true;
    return std::find(connectionTokens.begin(), connectionTokens.end(), lowerName) != connectionTokens.end();
}

// On false, out still holds the members that were read. A caller for whom a missed member matters
// has to test the result, as refusalToStore and varyNames do.
bool HttpCacheRules::listMembers(const HttpResponseHeader& h, const char* name, std::vector<std::string>& out)
{
    out.clear();
    bool complete = true;
    std::vector<std::string> lines, members;
    fieldLines(h, name, lines);
    for (const std::string& l : lines) {
        if (!CacheDirectives::splitMembers(l, members))
            complete = false;
        out.insert(out.end(), members.begin(), members.end());
    }
    return complete;
}

bool HttpCacheRules::connectionTokens(const HttpResponseHeader& h, std::vector<std::string>& out)
{
    bool complete = listMembers(h, "Connection", out);
    for (std::string& m : out)
        m = lowerOf(m.data(), m.size());
    return complete;
}

// ---- status codes ----

bool HttpCacheRules::heuristicallyCacheable(int status)
{
    switch (status) {
    case 200: case 203: case 204: case 206: case 300: case 301: case 308:
    case 404: case 405: case 410: case 414: case 501:
        return true;
    default:
        return false;
    }
}

// This decides only whether must-understand can be honoured. 206 and 304 pass here, yet
// refusalToStore has turned them away before it asks.
bool HttpCacheRules::understoodStatus(int status)
{
    return (status >= 200 && status <= 206) || (status >= 300 && status <= 308 && status != 306) ||
           (status >= 400 && status <= 417) || status == 421 || status == 422 || status == 426 ||
           (status >= 500 && status <= 505);
}

// ---- storing ----

namespace {

// The whole Cache-Control value is one of those the setting IgnoreNoCache
// names ("no-cache", "no-store", "private, max-age=0", "max-age=0",
// "s-maxage=0"), read by directive, in any case, order or line split.
bool isOnlyRefusedValue(const CacheDirectives& cc)
{
    std::vector<std::string> set;
    for (const CacheDirectives::Directive& d : cc.all()) {
        if (!d.wellFormed)
            return false;
        set.push_back(d.hasArgument ? d.name + "=" + d.argument : d.name);
    }
    // Sorting makes the order of the directives irrelevant: "private, max-age=0" and "max-age=0,
    // private" both become {"max-age=0", "private"}. The entries of kRefused must therefore be
    // sorted themselves. The whole set has to match, so "no-cache, max-age=0" is not one of them.
    std::sort(set.begin(), set.end());
    static const std::vector<std::vector<std::string>> kRefused = {
        {"no-cache"}, {"no-store"}, {"max-age=0", "private"}, {"max-age=0"}, {"s-maxage=0"}};
    return std::find(kRefused.begin(), kRefused.end(), set) != kRefused.end();
}

}  // namespace

// Returns a string literal, which the caller does not free, or nullptr when the response may be
// stored. The first rule that applies gives the reason, so the order of the tests decides what is
// logged.
const char* HttpCacheRules::refusalToStore(const HttpResponseHeader& h, bool ignoreNoCache)
{
    int status = h.m_statusCode;
    if (status < 200 || status > 999)
        return "Not updating cache: not a final response.";
    if (status == 206 || status == 304)
        return "Not updating cache: a partial or 304 response is not stored on its own.";
    // A challenge belongs to the credentials and connection it was given
    // for: the answer to it would be served the same challenge again.
    if (status == 401 || status == 407)
        return "Not updating cache: an authentication challenge is not stored.";
    CacheDirectives cc;
    directivesOf(h, "Cache-Control", cc);
    // This stands before the ignoreNoCache block, so the setting does not override a no-store.
    if (cc.has("no-store"))
        return "Not updating cache because of cache-control directive (no-store).";
    // Past what is read could stand a no-store, a Vary name or a field
    // Connection lists.
    static_assert(CacheDirectives::kMaxMembers == 256, "the refusal names the bound");
    // The lists themselves are not used here, only whether they were read to the end; a list cut
    // short is refused, as nobody can tell what the rest says.
    std::vector<std::string> members;
    if (!cc.complete() || !listMembers(h, "Vary", members) || !listMembers(h, "Connection", members))
        return "Not updating cache: a Cache-Control, Vary or Connection line lists more than 256 members.";
    if (cc.has("must-understand") && !understoodStatus(status))
        return "Not updating cache: must-understand with a status this cache does not know.";
    std::vector<std::string> vary;
    if (!varyNames(h, vary))
        return "Not updating cache: the response varies on everything (Vary: *).";
    std::vector<std::string> expires;
    fieldLines(h, "Expires", expires);
    if (!ignoreNoCache) {
        if (!cc.empty() && isOnlyRefusedValue(cc))
            return "Not updating cache because of cache-control directive";
        CacheDirectives pragma;
        directivesOf(h, "Pragma", pragma);
        if (pragma.all().size() == 1 && pragma.has("no-cache") && !pragma.all()[0].hasArgument)
            return "Not updating cache because of no-cache pragma";
        if (!expires.empty() && trimmed(expires[0]) == "0")
            return "Not updating cache because of Expires=0 header";
    }
    // s-maxage does not count, being meant for shared caches: a 302 with only "s-maxage=60" is
    // refused below, while a 302 with "max-age=60" is stored. The value is not looked at, so
    // max-age=0 counts as explicit too.
    bool explicitlyCacheable =
        cc.has("max-age") || !expires.empty() || cc.has("public") || cc.has("private");
    if (!explicitlyCacheable && !heuristicallyCacheable(status))
        return "Not updating cache: the status is cacheable only with explicit freshness, and there is none.";
    return nullptr;
}

// No Vary at all gives true and an empty list, so the response fits every request. On false the
// list may be partly filled and must not be used. Repeats are dropped: "Accept, accept" gives one
// name.
bool HttpCacheRules::varyNames(const HttpResponseHeader& h, std::vector<std::string>& out)
{
    out.clear();
    std::vector<std::string> members;
    if (!listMembers(h, "Vary", members))
        return false;
    for (const std::string& m : members) {
        if (m == "*" || !HttpRequestBuilder::isToken(m.data(), (unsigned)m.size()))
            return false;
        std::string n = lowerOf(m.data(), m.size());
        if (std::find(out.begin(), out.end(), n) == out.end())
            out.push_back(n);
    }
    return true;
}

// For accept-encoding, "GZIP ,  br" becomes "gzip,br". The order of members is kept, so "br, gzip"
// counts as a different value; that costs a cache miss but does not give a wrong response.
std::string HttpCacheRules::normalizedValue(const std::string& lowerName, const std::string& value)
{
    std::vector<std::string> members;
    CacheDirectives::splitMembers(value, members);
    std::string out;
    for (const std::string& m : members) {
        if (!out.empty())
            out.push_back(',');
        out += m;
    }
    if (lowerName == "accept" || lowerName == "accept-encoding" || lowerName == "accept-language" ||
        lowerName == "accept-charset")
        out = lowerOf(out.data(), out.size());
    return out;
}

// Two results can be compared as plain text only if they were made from the same names in the same
// order. A field that is absent gives "name" alone, while one sent empty gives "name:" and a
// digest, so the two do not match. Changing this format or normalizedValue makes the selecting
// fields already on disk stop matching.
std::string HttpCacheRules::selectingFields(const std::vector<std::string>& names, const HttpRequestFields& r)
{
    // Vary may name Cookie or Authorization: a value is kept as its SHA-256
    // only, which compares as the value does and tells nothing of it.
    std::string out;
    for (const std::string& n : names) {
        std::string v;
        out += n;
        if (r.combined(n.c_str(), v)) {
            std::string norm = normalizedValue(n, v);
            DataBuffer digest;
            StringBuffer hex;
            Sha2::calcSha256_bytes(reinterpret_cast<const unsigned char*>(norm.data()), (unsigned)norm.size(), digest);
            digest.toHexString(hex);
            out.push_back(':');
            out.append(hex.getString(), hex.getSize());
        }
        out.push_back('\n');
    }
    return out;
}

// ---- freshness and age ----

int64_t HttpCacheRules::freshnessLifetime(const HttpResponseHeader& h, int64_t responseTime,
                                          const CacheControl& settings, bool* heuristic)
{
    if (heuristic)
        *heuristic = false;
    CacheDirectives cc;
    directivesOf(h, "Cache-Control", cc);
    // A private cache reads max-age and leaves s-maxage to shared caches;
    // a max-age that does not read as delta-seconds makes the response
    // stale (RFC 9111 4.2.1), and no heuristic applies beside it.
    bool valid = false;
    int64_t seconds = 0;
    if (cc.deltaSeconds("max-age", valid, seconds))
        return valid ? seconds : 0;
    int64_t date = dateValue(h, responseTime);
    std::vector<std::string> expires;
    fieldLines(h, "Expires", expires);
    if (!expires.empty()) {
        // RFC 9111 5.3: an Expires that is not a date means already expired.
        int64_t e = 0;
        if (!httpDateSeconds(expires[0], e))
            return 0;
        // The lifetime is measured from the origin's own Date, so a difference between its clock
        // and ours cancels out: Date 1000 and Expires 4600 give 3600 seconds, whatever our time
        // is.
        return e > date ? e - date : 0;
    }
    // RFC 9111 4.2.2: heuristics only for the statuses that allow them, or
    // a response marked public.
    if (!heuristicallyCacheable(h.m_statusCode) && !cc.has("public"))
        return 0;
    if (heuristic)
        *heuristic = true;
    std::vector<std::string> lm;
    fieldLines(h, "Last-Modified", lm);
    int64_t modified = 0;
    if (settings.FreshnessAlgorithm == 1 && !lm.empty() && httpDateSeconds(lm[0], modified) && modified < date) {
        int64_t factor = settings.LMFactor > 0 ? settings.LMFactor : 0;
        // LMFactor is a percentage of the time since the last change. Whole hundreds and the rest
        // are multiplied apart, which keeps the products small without losing precision: 1050
        // seconds at 25 give 10 * 25 + 50 * 25 / 100 = 262, just as 1050 * 25 / 100 does. A factor
        // of 0 or less gives 0.
        return (date - modified) / 100 * factor + (date - modified) % 100 * factor / 100;
    }
    // DefaultFreshPeriod is in minutes and is widened before the multiplication, so a large
    // setting cannot overflow an int. Ten minutes is the least: 5 gives 600 seconds, 60 gives
    // 3600.
    int64_t period = (int64_t)settings.DefaultFreshPeriod * 60;
    return period < 600 ? 600 : period;
}

int64_t HttpCacheRules::currentAge(const HttpResponseHeader& h, int64_t requestTime, int64_t responseTime,
                                   int64_t now)
{
    // RFC 9111 5.1: the first member of the first Age line; a value that
    // is not delta-seconds is ignored.
    int64_t ageValue = 0;
    std::vector<std::string> lines, members;
    fieldLines(h, "Age", lines);
    if (!lines.empty()) {
        CacheDirectives::splitMembers(lines[0], members);
        if (members.empty() || !CacheDirectives::parseDelta(members[0], ageValue))
            ageValue = 0;
    }
    int64_t date = dateValue(h, responseTime);
    int64_t apparentAge = responseTime > date ? responseTime - date : 0;
    int64_t responseDelay = responseTime > requestTime ? responseTime - requestTime : 0;
    // The Age was worked out before the response travelled here, so the whole exchange is added,
    // the cautious choice. With Age 30, request at 1000, response at 1004 and Date 1001, the
    // apparent age is 3 and the corrected age 34; the larger is taken, and at 1100 the result is
    // 34 + 96 = 130.
    int64_t correctedAge = ageValue + responseDelay;
    int64_t initialAge = std::max(apparentAge, correctedAge);
    // A clock set back does not make a response younger.
    int64_t resident = now > responseTime ? now - responseTime : 0;
    return initialAge + resident;
}

// ---- stored headers ----

void HttpCacheRules::headerToStore(const HttpResponseHeader& h, uint64_t bodyLength, bool bodyDecoded,
                                   int64_t responseTime, StringBuffer& out)
{
    out.setString(h.m_statusLine);
    std::vector<std::string> conn;
    connectionTokens(h, conn);
    int status = h.m_statusCode;
    // 204 and 304 have no body, so they get no Content-Length, and one that was received is
    // dropped.
    bool hasContent = status >= 200 && status != 204 && status != 304;
    bool haveDate = false, wroteLength = false;
    StringBuffer length;
    length.appendInt64((int64_t)bodyLength);
    for (int i = 0; i < h.m_fields.getNumFields(); ++i) {
        const MimeField* f = h.m_fields.getMimeField(i);
        if (!f)
            continue;
        std::string n = lowerOf(f->m_name);
        if (isHopByHop(n, conn) || (bodyDecoded && n == "content-encoding"))
            continue;
        if (n == "content-length") {
            // The length of what is kept, once (a decoded body is longer).
            if (hasContent && !wroteLength)
                appendLine(out, "Content-Length", length.getString());
            // Set even when nothing was written, so repeated Content-Length lines shrink to one,
            // in the place of the first. If a gzip body of 1200 bytes was kept as 5000 decoded
            // ones, that line says 5000.
            wroteLength = true;
            continue;
        }
        if (n == "date")
            haveDate = true;
        appendLine(out, f->m_name, f->m_value);
    }
    if (hasContent && !wroteLength)
        appendLine(out, "Content-Length", length.getString());
    // Without a known receive time (0) no Date is made up, as it would claim 1970.
    if (!haveDate && responseTime > 0) {
        StringBuffer d;
        httpDateText(responseTime, d);
        appendLine(out, "Date", d.getString());
    }
}

// Works by name in two steps: first the names the 304 may replace are collected, then the stored
// fields of other names are copied and the 304's lines appended. A name is replaced as a whole, so
// two stored lines give way to one new line, and several new lines are all kept. out must not be a
// string of either header, since both are still read while it grows.
void HttpCacheRules::updatedHeader(const HttpResponseHeader& stored, const HttpResponseHeader& notModified,
                                   bool bodyDecoded, StringBuffer& out)
{
    std::vector<std::string> conn, replaced;
    connectionTokens(notModified, conn);
    for (int i = 0; i < notModified.m_fields.getNumFields(); ++i) {
        const MimeField* f = notModified.m_fields.getMimeField(i);
        if (!f)
            continue;
        std::string n = lowerOf(f->m_name);
        // The 304's Content-Length, if any, does not describe the body we hold, and a body kept
        // decoded must not get its Content-Encoding back, or a reader would try to decode it
        // again.
        if (isHopByHop(n, conn) || n == "content-length" || (bodyDecoded && n == "content-encoding"))
            continue;
        if (std::find(replaced.begin(), replaced.end(), n) == replaced.end())
            replaced.push_back(n);
    }
    out.setString(stored.m_statusLine);
    for (int i = 0; i < stored.m_fields.getNumFields(); ++i) {
        const MimeField* f = stored.m_fields.getMimeField(i);
        if (f && std::find(replaced.begin(), replaced.end(), lowerOf(f->m_name)) == replaced.end())
            appendLine(out, f->m_name, f->m_value);
    }
    for (int i = 0; i < notModified.m_fields.getNumFields(); ++i) {
        const MimeField* f = notModified.m_fields.getMimeField(i);
        // replaced holds only names that passed the filter above, so this test keeps the excluded
        // fields out as well.
        if (f && std::find(replaced.begin(), replaced.end(), lowerOf(f->m_name)) != replaced.end())
            appendLine(out, f->m_name, f->m_value);
    }
}

// Any stored Age lines give way to a single one at the end. The result is meant for serving:
// currentAge takes a stored Age as the value received, so keeping this text in its place would
// count the time in the cache twice.
void HttpCacheRules::headerWithAge(const HttpResponseHeader& stored, int64_t age, StringBuffer& out)
{
    out.setString(stored.m_statusLine);
    for (int i = 0; i < stored.m_fields.getNumFields(); ++i) {
        const MimeField* f = stored.m_fields.getMimeField(i);
        if (f && !f->m_name.equalsIgnoreCase("Age"))
            appendLine(out, f->m_name, f->m_value);
    }
    StringBuffer a;
    a.appendInt64(age);
    appendLine(out, "Age", a.getString());
}
