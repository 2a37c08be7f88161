// StringBuffer: whole-text rewrites — URLs to links, %NAME% environment
// references, English singular and plural forms, and ISO-2022 runs hidden
// behind placeholders while HTML around them is edited.
#include "core/StringBuffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ExtPtrArraySb.h"
#include "core/ParseEngine.h"
#include "core/vnHelpers.h"

namespace {

// Bytes that end a URL found in running text. Quotes and commas do not.
bool endsUrl(char c)
{
    switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ':
    case '(': case ')': case '<': case '>':
    case '[': case ']': case '{': case '}':
        return true;
    default:
        return false;
    }
}

// Nearer of "http://" and "https://" (any case), or null.
const char* findUrlStart(const char* p)
{
    const char* a = stristr(p, "http://");
    const char* b = stristr(p, "https://");
    if (!a)
        return b;
    if (!b)
        return a;
    return a < b ? a : b;
}

bool isVowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

const char* const kIsoPlaceholderFmt = "VN_ISO2022_%d";

} // namespace

// ---- URLs to links ----

bool StringBuffer::autoLinkUrls2(StringBuffer& text)
{
    StringBuffer out;
    const char* base = text.getString();
    unsigned total = text.getSize();
    const char* p = base;
    bool ok = true;
    while (ok) {
        const char* url = findUrlStart(p);
        if (!url) {
            ok = out.appendBytesRaw(p, (unsigned)(base + total - p));
            break;
        }
        const char* e = url;
        while (!endsUrl(*e))
            ++e;
        unsigned n = (unsigned)(e - url);
        ok = out.appendBytesRaw(p, (unsigned)(url - p)) && out.append("<a href=\"");
        // A quote inside the target would end the attribute early and let
        // the rest of the URL become markup; %22 is the same URL.
        for (const char* q = url; ok && q < e; ++q)
            ok = (*q == '"') ? out.append("%22") : out.appendChar(*q);
        ok = ok && out.append("\">") && out.appendBytesRaw(url, n) && out.append("</a>");
        p = e;
        if (!*p) {
            ok = ok && out.appendBytesRaw(p, (unsigned)(base + total - p));
            break;
        }
    }
    if (!ok)
        return false;
    text.takeSb(out);
    return true;
}

bool StringBuffer::autoLinkUrls()
{
    checkValidity();
    const char* base = m_data;
    const char* end = m_data + m_length;
    StringBuffer out;
    StringBuffer piece;
    bool ok = true;

    const char* p = stristr(base, "<body");
    if (p)
        ok = out.appendBytesRaw(base, (unsigned)(p - base));
    else
        p = base;

    // Linked stretch by stretch; anchors (and tags whose names begin with
    // 'a') are copied as they are up to the next "</a".
    auto linkStretch = [&](const char* from, const char* to) {
        if (to == from)
            return true;
        piece.clear();
        return piece.appendBytesRaw(from, (unsigned)(to - from)) && autoLinkUrls2(piece) &&
               out.append(piece);
    };
    while (ok) {
        const char* a = stristr(p, "<a");
        if (!a) {
            ok = linkStretch(p, end);
            break;
        }
        ok = linkStretch(p, a);
        if (!ok)
            break;
        const char* close = stristr(a + 2, "</a");
        if (!close) {
            ok = out.appendBytesRaw(a, (unsigned)(end - a));
            break;
        }
        ok = out.appendBytesRaw(a, (unsigned)(close - a));
        p = close;
    }
    if (!ok)
        return false;
    takeSb(out);
    return true;
}

// ---- environment references ----

bool StringBuffer::envReplace()
{
    checkValidity();
    const char* p = m_data;
    StringBuffer out;
    StringBuffer name;
    bool replaced = false;
    for (;;) {
        const char* open = std::strchr(p, '%');
        const char* close = open ? std::strchr(open + 1, '%') : nullptr;
        if (!close)
            break;
        if (!out.appendBytesRaw(p, (unsigned)(open - p)))
            return false;
        name.clear();
        if (!name.appendBytesRaw(open + 1, (unsigned)(close - open - 1)))
            return false;
        // Only the environment is read: no command or shell is involved.
        const char* value = name.getSize() ? std::getenv(name.getString()) : nullptr;
        if (value && !out.append(value))
            return false;
        replaced = true;
        p = close + 1;
    }
    if (!replaced)
        return true;
    if (!out.appendBytesRaw(p, (unsigned)(m_data + m_length - p)))
        return false;
    takeSb(out);
    return true;
}

// ---- English plurals ----

bool StringBuffer::pluralize()
{
    checkValidity();
    unsigned n = m_length;
    if (n == 0)
        return false;
    char last = m_data[n - 1];
    char prev = n >= 2 ? m_data[n - 2] : 0;
    switch (last) {
    case 's':
        return true;
    case 'x':
    case 'z':
        return append("es");
    case 'y':
        if (n == 1 || isVowel(prev))
            return appendChar('s');
        shorten(1);
        return append("ies");
    case 'f':
        shorten(1);
        return append("ves");
    case 'e':
        if (prev == 'f') {
            shorten(2);
            return append("ves");
        }
        return appendChar('s');
    case 'h':
        if (prev == 'c' || prev == 's')
            return append("es");
        return appendChar('s');
    default:
        return appendChar('s');
    }
}

void StringBuffer::unpluralize()
{
    checkValidity();
    unsigned n = m_length;
    if (n == 0 || m_data[n - 1] != 's')
        return;
    if (n == 1) {
        clear();
        return;
    }
    char l2 = m_data[n - 2];
    if ((l2 >= '0' && l2 <= '9') || l2 == 'a' || l2 == 'i' || l2 == 'o' || l2 == 'u')
        return;
    if (n <= 3) {
        shorten(1);
        return;
    }
    char l3 = m_data[n - 3];
    char l4 = m_data[n - 4];
    // -ess, -iss, -oss, -ass, -uss are singular already.
    if (l2 == 's' && isVowel(l3))
        return;
    if (l3 == 'v' && l2 == 'e') {
        if (n >= 5 && (l4 == 'e' || l4 == 'o' || l4 == 'i')) {
            shorten(1);
        } else {
            shorten(3);
            appendChar('f');
        }
        return;
    }
    if (l3 == 'a') {
        if (!equalsIgnoreCase("always"))
            shorten(1);
        return;
    }
    if (l2 == 'e') {
        switch (l3) {
        case 'i':
            shorten(3);
            appendChar('y');
            return;
        case 'h':
        case 'x':
            shorten(2);
            return;
        case 'z':
            shorten(l4 == 'i' ? 1 : 2);
            return;
        case 'o':
            return;
        default:
            break;
        }
    }
    shorten(1);
}

void StringBuffer::unpluralizeFrozen1() { unpluralize(); }

// ---- ISO-2022 protection ----

bool StringBuffer::iso2022Replace(ExtPtrArraySb& saved)
{
    checkValidity();
    ParseEngine pe;
    if (!pe.setStringSb(*this))
        return false;
    StringBuffer out;
    int num = 1;
    char placeholder[32];
    bool ok = true;
    for (;;) {
        // A run starts at an escape byte only: '$' and 'B' are ordinary text
        // (tag names, prices) outside one.
        pe.captureToNext("\x1b", out);
        if (pe.atEnd())
            break;
        StringBuffer* entry = StringBuffer::createNewSB();
        if (!entry) {
            ok = false;
            break;
        }
        // Through ESC ( B (back to ASCII); a run never switched back lasts to
        // the end of the text.
        int runStart = pe.m_cursor;
        if (!pe.seekAndCopy("\x1b(B", *entry))
            pe.captureToNextChar(0, *entry);
        if (pe.m_cursor == runStart || !saved.appendSb(entry)) {
            StringBuffer::deleteSb(entry);
            ok = false;
            break;
        }
        std::snprintf(placeholder, sizeof(placeholder), kIsoPlaceholderFmt, num++);
        if (!out.append(placeholder)) {
            ok = false;
            break;
        }
    }
    // Whatever the scan did not consume (the rest of the text, and bytes
    // after an embedded NUL) is kept as it stands.
    const StringBuffer& src = pe.getBuffer();
    unsigned at = (unsigned)pe.m_cursor;
    if (ok && at < src.getSize())
        ok = out.appendBytesRaw(src.getString() + at, src.getSize() - at);
    if (!ok)
        return false;
    takeSb(out);
    return true;
}

bool StringBuffer::iso2022Restore(ExtPtrArraySb& saved)
{
    checkValidity();
    char placeholder[32];
    bool ok = true;
    int n = saved.getSize();
    for (int i = 1; i <= n; ++i) {
        int len = std::snprintf(placeholder, sizeof(placeholder), kIsoPlaceholderFmt, i);
        // The whole number must match: VN_ISO2022_1 is not the start of
        // VN_ISO2022_12.
        const char* p = std::strstr(getString(), placeholder);
        while (p && p[len] >= '0' && p[len] <= '9')
            p = std::strstr(p + len, placeholder);
        if (!p)
            continue;
        StringBuffer* entry = saved.sbAt(i - 1);
        unsigned off = (unsigned)(p - getString());
        if (!spliceAt(off, (unsigned)len, entry ? entry->getString() : ""))
            ok = false;
    }
    return ok;
}
