// The MIME text parser: whole messages, also damaged ones, into entity
// trees. It repairs line endings, takes a leading mbox "From " line, a
// missing header, boundaries that do not match exactly and a missing close
// delimiter. Every search is bounded by the length of the text being
// parsed (a part never looks into the parts after it), nesting is bounded
// by kMaxNesting and the parts of one parse by kMaxParts.
#include <cstring>
#include <new>

#include "core/Psdk.h"
#include "core/vnHelpers.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "mime/MimeMessage2.h"
#include "xml/HtmlHelp.h"

namespace {

// Entities one parse may create; the rest of a multipart past it stays
// unparsed in one last part.
constexpr int kMaxParts = 50000;
// A text with no end of header is taken as a header only up to this size.
constexpr unsigned kMaxHeaderOnly = 20000000;

// Parts created by the outermost parse running on this thread, and how
// deep the parses of this thread are nested.
thread_local int t_partsMade = 0;
thread_local int t_activeParses = 0;

// Marks one parse as running; the outermost one starts the part count.
class ParseScope {
public:
    ParseScope()
    {
        if (t_activeParses++ == 0)
            t_partsMade = 0;
    }
    ~ParseScope() { --t_activeParses; }
    ParseScope(const ParseScope&) = delete;
    ParseScope& operator=(const ParseScope&) = delete;
};

bool mimeVerbose(const LogBase& log)
{
    return log.m_verboseMime != 0;
}

void verboseInfo(LogBase& log, const char* msg)
{
    if (mimeVerbose(log))
        log.LogInfo(msg);
}

// First occurrence of pat in [p, p+n), NUL bytes included; null when none.
const char* findIn(const char* p, size_t n, const char* pat)
{
    size_t m = std::strlen(pat);
    if (!p || m == 0 || n < m)
        return nullptr;
    return static_cast<const char*>(memmem(p, n, pat, m));
}

const char* earlier(const char* a, const char* b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return a < b ? a : b;
}

// Line endings made CR LF: a lone LF becomes CR LF, and a lone CR either
// becomes CR LF (crIsLineEnd) or is dropped.
void toCrlf(const char* p, size_t n, bool crIsLineEnd, StringBuffer& out)
{
    out.clear();
    out.expectNumBytes((unsigned)(n + n / 16 + 16));
    size_t run = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = p[i];
        if (c != '\r' && c != '\n')
            continue;
        out.appendN(p + run, (unsigned)(i - run));
        if (c == '\n') {
            out.appendN("\r\n", 2);
        } else if (i + 1 < n && p[i + 1] == '\n') {
            out.appendN("\r\n", 2);
            ++i;
        } else if (crIsLineEnd) {
            out.appendN("\r\n", 2);
        }
        run = i + 1;
    }
    out.appendN(p + run, (unsigned)(n - run));
}

// Copies [p, p+n) replacing every occurrence of what by with.
void replaceAllCopy(const char* p, size_t n, const char* what, const char* with, StringBuffer& out)
{
    out.clear();
    size_t wl = std::strlen(what);
    size_t pos = 0;
    while (pos < n) {
        const char* hit = findIn(p + pos, n - pos, what);
        if (!hit) {
            out.appendN(p + pos, (unsigned)(n - pos));
            break;
        }
        out.appendN(p + pos, (unsigned)(hit - (p + pos)));
        out.append(with);
        pos = (size_t)(hit - p) + wl;
    }
}

// A StringBuffer holding [p, p+n) with NUL bytes dropped: the header
// routines read NUL-terminated text.
void headerCopy(const char* p, size_t n, StringBuffer& out)
{
    out.clear();
    size_t run = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != 0)
            continue;
        out.appendN(p + run, (unsigned)(i - run));
        run = i + 1;
    }
    out.appendN(p + run, (unsigned)(n - run));
}

// One delimiter line of a multipart body.
struct Delimiter {
    size_t pos;      // offset of its "--"
    size_t next;     // offset just after the delimiter line
    bool close;      // "--" boundary "--"
    bool bareLf;     // the line ends in LF alone
};

// The next delimiter of boundary b at or after from: "--" b at the start of
// a line (or of the text), then "--" (close delimiter) or blanks and a line
// end. A longer boundary that merely begins with b does not count.
bool nextDelimiter(const char* body, size_t n, size_t from, const StringBuffer& b, bool wantClose, Delimiter& d)
{
    StringBuffer dash("--");
    dash.append(b);
    const char* pat = dash.getString();
    size_t m = dash.getSize();
    size_t pos = from;
    while (pos < n) {
        const char* hit = static_cast<const char*>(memmem(body + pos, n - pos, pat, m));
        if (!hit)
            return false;
        size_t at = (size_t)(hit - body);
        pos = at + 1;
        if (at > 0 && body[at - 1] != '\n')
            continue;
        size_t q = at + m;
        if (q + 1 < n && body[q] == '-' && body[q + 1] == '-') {
            if (!wantClose)
                continue;
            d.pos = at;
            d.close = true;
            d.bareLf = false;
            d.next = n;
            return true;
        }
        while (q < n && (body[q] == ' ' || body[q] == '\t'))
            ++q;
        if (q < n && body[q] == '\n') {
            d = Delimiter{at, q + 1, false, true};
            return true;
        }
        if (q + 1 < n && body[q] == '\r' && body[q + 1] == '\n') {
            d = Delimiter{at, q + 2, false, false};
            return true;
        }
        // "--b" that ends the text: the multipart ends there.
        if (q >= n && wantClose) {
            d = Delimiter{at, n, true, false};
            return true;
        }
    }
    return false;
}

// The length of the line end just before offset pos, not reaching back
// before start.
long long lineEndBefore(const char* body, size_t start, size_t pos)
{
    if (pos >= start + 2 && body[pos - 2] == '\r' && body[pos - 1] == '\n')
        return 2;
    if (pos >= start + 1 && body[pos - 1] == '\n')
        return 1;
    return 0;
}

}  // namespace

const char* MimeMessage2::findEndOfHeader(const char* text)
{
    if (!text)
        return nullptr;
    const char* p = std::strstr(text, "\r\n\r\n");
    if (!p)
        p = std::strstr(text, "\n\n");
    if (!p)
        p = std::strstr(text, "\r\r");
    return p;
}

bool MimeMessage2::loadMimeComplete(const StringBuffer& text, LogBase& log, bool bodyIsUtf8)
{
    if (!isValidMime() || !text.isValidObject())
        return false;
    StringBuffer clue;
    return loadMimeComplete2(text.getString(), text.getSize(), true, clue, log, bodyIsUtf8, 0);
}

bool MimeMessage2::loadMimeCompleteDb(DataBuffer& data, LogBase& log)
{
    if (!isValidMime())
        return false;
    StringBuffer clue;
    const char* p = reinterpret_cast<const char*>(data.getData2());
    return loadMimeComplete2(p ? p : "", data.getSize(), false, clue, log, false, 0);
}

void MimeMessage2::findEndOfHeader2(const char** data, unsigned n, bool normalizeLineEnds, StringBuffer&,
                                    LogBase& log, bool, StringBuffer& work1, StringBuffer& work2, unsigned& outN,
                                    const char** end, const char** marker)
{
    const char* p = *data;
    size_t len = n;
    const char* e = nullptr;
    *marker = "\r\n\r\n";

    if (len >= 2 && p[0] == '\r' && p[1] == '\n') {
        e = p;
        verboseInfo(log, "MIME is missing initial header because it begins with CRLF");
    }
    if (!e)
        e = findIn(p, len, "\r\n\r\n");

    const char* cc = nullptr;
    const char* ll = nullptr;
    bool ccUsed = false;
    if (normalizeLineEnds) {
        cc = findIn(p, len, "\r\r");
        if (cc && (!e || cc < e)) {
            e = cc;
            ccUsed = true;
            verboseInfo(log, "Using double CR for end of MIME header");
        }
        ll = findIn(p, len, "\n\n");
        if (ll && !e) {
            verboseInfo(log, "Double CRLF not found, but found double-LF");
            if (findIn(p, (size_t)(ll - p), "\r\n")) {
                e = ll;
                verboseInfo(log, "Also found CRLF.  The MIME contains a mixture of bare-LF's and CRLF's");
            }
        }
    }

    if (e) {
        if (!normalizeLineEnds) {
            const char* lf = findIn(p, (size_t)(e - p), "\n\n");
            if (lf) {
                e = lf;
                *marker = "\n\n";
                verboseInfo(log, "Found LFLF prior to first double CRLF!");
            }
            *end = e;
            outN = (unsigned)len;
            return;
        }
        if (ll || ccUsed) {
            verboseInfo(log, "Converting all line endings to CRLF.");
            toCrlf(p, len, ccUsed, work2);
            p = work2.getString();
            len = work2.getSize();
            *data = p;
            e = findIn(p, len, "\r\n\r\n");
            if (len >= 2 && p[0] == '\r' && p[1] == '\n')
                e = p;
            *marker = "\r\n\r\n";
            if (e) {
                *end = e;
                outN = (unsigned)len;
                return;
            }
        } else {
            *end = e;
            outN = (unsigned)len;
            return;
        }
    }

    // Fallbacks for damaged header ends.
    e = findIn(p, len, "\r\n\r\r\n");
    if (e) {
        *marker = "\r\n\r\r\n";
        verboseInfo(log, "Found CRLFCRCRLF.");
    }
    if (!e) {
        e = findIn(p, len, "\r\n\r");
        if (e) {
            *marker = "\r\n\r";
            verboseInfo(log, "Found CRLFCR.");
        }
    }
    if (!e) {
        e = findIn(p, len, "\n\r\n");
        if (e) {
            *marker = "\n\r\n";
            verboseInfo(log, "Found LFCRLF.");
            const char* lf = findIn(p, (size_t)(e - p), "\n\n");
            if (lf) {
                e = lf;
                *marker = "\n\n";
                log.LogInfo("Using LFLF instead..");
            }
        }
    }
    if (!e) {
        if (findIn(p, len, "\n\n")) {
            verboseInfo(log, "Found LFLF, converting to CRLF");
            toCrlf(p, len, false, work1);
        } else {
            verboseInfo(log, "Found CRCRLF. Fixing..");
            StringBuffer tmp;
            replaceAllCopy(p, len, "\r\r\r\n", "\r\n", tmp);
            replaceAllCopy(tmp.getString(), tmp.getSize(), "\r\r\n", "\r\n", work1);
            if (!findIn(work1.getString(), work1.getSize(), "\r\n\r\n") && findIn(*data, n, "\r\r")) {
                verboseInfo(log, "Found CRCR.");
                replaceAllCopy(*data, n, "\r", "\r\n", work1);
            }
        }
        p = work1.getString();
        len = work1.getSize();
        *data = p;
        e = findIn(p, len, "\r\n\r\n");
        *marker = "\r\n\r\n";
    }
    *end = e;
    outN = (unsigned)len;
}

bool MimeMessage2::loadMimeComplete2(const char* data, unsigned n, bool normalizeLineEnds,
                                     StringBuffer& charsetClue, LogBase& log, bool bodyIsUtf8, int depth)
{
    if (!isValidMime())
        return false;
    LogContextExitor ctx(log, "loadMimeComplete", mimeVerbose(log));
    clear();
    if (!data)
        return false;
    ParseScope scope;

    // A leading mbox "From " line.
    if (n >= 5 && std::memcmp(data, "From ", 5) == 0) {
        const char* cr = static_cast<const char*>(std::memchr(data, '\r', n));
        const char* lf = static_cast<const char*>(std::memchr(data, '\n', n));
        const char* eol = earlier(cr, lf);
        if (eol) {
            const char* q = eol;
            while (q < data + n && (*q == '\r' || *q == '\n'))
                ++q;
            unsigned skip = (unsigned)(q - data);
            if (skip < n) {
                verboseInfo(log, "Skipping MBOX leading From line...");
                data += skip;
                n -= skip;
            }
        }
    }

    StringBuffer work1, work2;
    const char* p = data;
    unsigned len = n;
    const char* end = nullptr;
    const char* marker = "\r\n\r\n";
    findEndOfHeader2(&p, n, normalizeLineEnds, charsetClue, log, bodyIsUtf8, work1, work2, len, &end, &marker);

    int knownCp = bodyIsUtf8 ? 65001 : 0;
    if (end) {
        verboseInfo(log, "Found end-of-header.");
        if (end > p) {
            StringBuffer header;
            size_t hlen = (size_t)(end - p) + std::strlen(marker);
            headerCopy(p, hlen, header);
            m_header.loadMimeHeaderText(header.getString(), marker, knownCp, charsetClue, log);
            cacheAll(0, log);
        }
        const char* b = end;
        const char* limit = p + len;
        for (int k = 0; k < 2 && b < limit; ++k) {
            if (b + 1 < limit && b[0] == '\r' && b[1] == '\n')
                b += 2;
            else if (b[0] == '\n')
                b += 1;
            else
                break;
        }
        if (b < limit)
            parseMimeBody(m_encoding.getString(), b, (unsigned)(limit - b), normalizeLineEnds, charsetClue, log,
                          bodyIsUtf8, depth);
        return true;
    }

    verboseInfo(log, "End-of-header not found.");
    if (len >= 2 && p[0] == '\r' && p[1] == '\n') {
        verboseInfo(log, "Parsing MIME assuming an empty header.  The default content-type is text/plain.");
        m_header.loadMimeHeaderText("Content-Type: text/plain", nullptr, knownCp, charsetClue, log);
        cacheAll(0, log);
        setMimeBody8Bit_2(p, len, m_charset, 0, true, log);
        return true;
    }
    verboseInfo(log, "Assuming the entire MIME message is a header with no body.");
    if (len > kMaxHeaderOnly) {
        log.LogError("Header larger than 20MB?  This cannot be MIME...");
        clear();
        return false;
    }
    StringBuffer header;
    headerCopy(p, len, header);
    m_header.loadMimeHeaderText(header.getString(), nullptr, knownCp, charsetClue, log);
    cacheAll(0, log);
    return true;
}

void MimeMessage2::parseMimeBody(const char* encoding, const char* body, unsigned n, bool normalizeLineEnds,
                                 StringBuffer& charsetClue, LogBase& log, bool bodyIsUtf8, int depth)
{
    if (!isValidMime())
        return;
    LogContextExitor ctx(log, "parseMimeBody", mimeVerbose(log));
    if (isMultipart() && m_boundary.getSize() != 0) {
        if (depth >= kMaxNesting) {
            // Deeper multiparts stay one leaf: their text is kept as it is.
            log.LogError("MIME parts are nested too deeply; the rest is kept unparsed as the body of this part.");
            log.LogDataLong("maxNesting", kMaxNesting);
            setMimeBody8Bit_2(body, body ? n : 0, m_charset, 0, false, log);
            return;
        }
        parseMultipartBody(body, n, normalizeLineEnds, charsetClue, log, bodyIsUtf8, depth);
        return;
    }
    parseSingleBody(encoding, body, n, charsetClue, log, bodyIsUtf8);
}

void MimeMessage2::parseMultipartBody(const char* body, unsigned n, bool normalizeLineEnds,
                                      StringBuffer& charsetClue, LogBase& log, bool bodyIsUtf8, int depth)
{
    if (!body) {
        m_body.clear();
        return;
    }
    bool isSigned = isMultipartSigned(log);
    bool verbose = mimeVerbose(log);
    StringBuffer b(m_boundary);
    if (verbose) {
        StringBuffer d("--");
        d.append(b);
        log.LogDataSb("findBoundary", d);
    }

    Delimiter first{};
    bool found = nextDelimiter(body, n, 0, b, false, first);
    bool ansiBoundary = false;
    if (found && first.bareLf)
        log.LogInfo("Did not find boundary ending in CRLF, re-checking for bare-LF...");
    if (!found) {
        verboseInfo(log, "Still did not find boundary...");
        StringBuffer dpart("--");
        dpart.append(b);
        // Some mailers write "=_alternative" followed by a blank in the body.
        if (dpart.containsSubstring("=_alternative")) {
            StringBuffer b2(b);
            b2.replaceFirstOccurance("=_alternative", "=_alternative ");
            if (nextDelimiter(body, n, 0, b2, false, first)) {
                found = true;
                setBoundary(b2.getString(), log);
                b.setString(b2);
            }
        }
        if (!found && !b.is7bit(0)) {
            log.LogInfo("Still looking for the boundary: Searching using ANSI instead...");
            StringBuffer b3(b);
            b3.cvUtf8ToAnsi();
            if (nextDelimiter(body, n, 0, b3, false, first)) {
                found = true;
                ansiBoundary = true;
                b.setString(b3);
            }
        }
        if (!found) {
            log.LogInfo("No boundary found -- loading the body with all that follows.");
            setMimeBody8Bit_2(body, n, m_charset, 0, true, log);
            return;
        }
    }
    verboseInfo(log, "The boundary string was found, continuing to parse MIME...");

    bool keptFirst = false;
    size_t start = first.next;
    for (;;) {
        Delimiter d{};
        bool more = nextDelimiter(body, n, start, b, true, d);
        size_t stop = more ? d.pos : n;
        // Signed: adjacent delimiters leave a negative length, never a wrap.
        long long partLen = more ? (long long)stop - (long long)start - lineEndBefore(body, start, stop)
                                 : (long long)n - (long long)start;
        if (partLen >= 5) {
            if (t_partsMade >= kMaxParts) {
                log.LogError("Too many MIME parts: the rest of the multipart body is kept unparsed in one part.");
                log.LogDataLong("maxParts", kMaxParts);
                MimeMessage2* rest = createNewObject();
                if (rest) {
                    rest->setMimeBody8Bit_2(body + start, (unsigned)(n - start), rest->m_charset, 0, false, log);
                    m_parts.appendObject(rest);
                    m_modified = true;
                }
                break;
            }
            MimeMessage2* child = createNewObject();
            if (!child)
                break;
            ++t_partsMade;
            child->loadMimeComplete2(body + start, (unsigned)partLen, normalizeLineEnds, charsetClue, log,
                                     bodyIsUtf8, depth + 1);
            if (isSigned && !keptFirst)
                child->setSignedData(reinterpret_cast<const unsigned char*>(body + start), (unsigned)partLen);
            keptFirst = true;
            m_parts.appendObject(child);
            m_modified = true;
        }
        if (!more || d.close)
            break;
        start = d.next;
    }

    if (ansiBoundary) {
        // A 7-bit form of the boundary, so that what is written is ASCII.
        StringBuffer seven;
        for (const unsigned char* q = reinterpret_cast<const unsigned char*>(m_boundary.getString()); *q; ++q) {
            unsigned c = *q;
            if (c >= 0x81) {
                c -= 0x80;
                if (c < '0')
                    c = '0';
                if (c > 'z')
                    c = 'z';
            }
            seven.appendChar((char)c);
        }
        setBoundary(seven.getString(), log);
    }
}

void MimeMessage2::parseSingleBody(const char* encoding, const char* body, unsigned n, StringBuffer& charsetClue,
                                   LogBase& log, bool bodyIsUtf8)
{
    bool verbose = mimeVerbose(log);
    if (!body)
        n = 0;
    StringBuffer t;
    m_header.getMimeFieldUtf8("Content-Type", t);
    if (verbose) {
        log.LogDataSb("contentType", t);
        log.LogData("charset", m_charset.getName());
    }
    int cp = m_charset.getCodePage();
    if (charsetClue.getSize() == 0 && cp != 0 && cp != 20127 && cp != 65001) {
        charsetClue.setString(m_charset.getName());
        if (verbose)
            log.LogDataSb("charsetClue", charsetClue);
    }
    if (t.containsSubstringNoCase("image/") || t.containsSubstringNoCase("audio/") ||
        t.containsSubstringNoCase("video/") || t.containsSubstringNoCase("application/")) {
        m_charset.clear();
        if (verbose) {
            log.LogInfo("clearing charset based on content-type.");
            log.LogInfo("treating body as binary (non-character) data.");
        }
    }
    bool attachment = isAttachment(log);
    if (attachment) {
        m_charset.clear();
        if (verbose)
            log.LogInfo("treating body as binary data because of attachment status.");
    }
    if (verbose)
        log.LogDataLong("bIsAttachment", attachment ? 1 : 0);

    bool hasNul = n != 0 && std::memchr(body, 0, n) != nullptr;
    bool isText = false;
    if (!attachment) {
        if (t.containsSubstringNoCase("text/") || t.containsSubstringNoCase("application/xml")) {
            int c = m_charset.getCodePage();
            isText = (c == 1200 || c == 1201) ? true : !hasNul;
        } else if (t.getSize() == 0) {
            isText = !hasNul;
        }
    }

    _vnCharset cs;
    cs.copy(m_charset);
    if (cs.getCodePage() == 20127)
        cs.setByCodePage(28591);

    if (!attachment && t.containsSubstringNoCase("text/html") && m_charset.getCodePage() == 0) {
        verboseInfo(log, "No charset specified.  Trying to get HTML charset via META tag..");
        setMimeBodyByEncoding(encoding, body, n, cs, isText, bodyIsUtf8, log);
        StringBuffer html;
        html.append(m_body);
        StringBuffer meta;
        HtmlHelp::getCharset(html, meta, &log);
        if (verbose)
            log.LogDataSb("charsetFromMetaTag", meta);
        if (meta.getSize() != 0) {
            if (meta.equalsIgnoreCase("unicode") || meta.equalsIgnoreCase("utf-16")) {
                unsigned look = m_body.getSize() < 1000 ? m_body.getSize() : 1000;
                if (!m_body.getData2() || !std::memchr(m_body.getData2(), 0, look)) {
                    verboseInfo(log, "Must not really be unicode HTML, no zero bytes found...");
                    meta.setString("windows-1252");
                }
            }
            m_charset.setByName(meta.getString());
            cs.copy(m_charset);
        }
    }

    if (verbose) {
        log.LogData("encoding", encoding ? encoding : "");
        log.LogDataUint32("entireBodyLen", n);
        log.LogData("charset", cs.getName());
        log.LogDataLong("isText", isText ? 1 : 0);
    }
    setWasReally1252(false);
    setMimeBodyByEncoding(encoding, body, n, cs, isText, bodyIsUtf8, log);
    if (getWasReally1252()) {
        setCharset("windows-1252", log);
        if (verbose)
            log.LogDataLong("wasReally1252", 1);
    }

    // An "<x-html>" body is HTML whatever its type says.
    const unsigned char* q = m_body.getData2();
    unsigned size = m_body.getSize();
    unsigned i = 0;
    while (i < size && (q[i] == '\t' || q[i] == '\r' || q[i] == '\n' || q[i] == ' '))
        ++i;
    if (size - i >= 8 && vnStrNICmp(reinterpret_cast<const char*>(q + i), "<x-html>", 8) == 0 &&
        !m_contentType.equalsIgnoreCase("text/html")) {
        _vnCharset none;
        setContentType("text/html", none, log);
    }
}
