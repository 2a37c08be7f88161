/*
 * Works on HTML as plain text, without building a tree: it decodes numeric references, reads and
 * rewrites charset, base, title and meta information, converts documents between charsets and
 * strips tags. For meta tags the path is to find the tag, bound it at its '>', normalise it to
 * name="value" form and then read attributes from that form, so the attribute reader depends on
 * the normaliser. The charset conversion joins these parts: it finds the source charset, converts,
 * removes the old declarations and adds a new one. Results go into the callers' buffers, and no
 * state is kept between calls.
 */
#include "xml/HtmlHelp.h"

#include <strings.h>

#include <cstring>
#include <initializer_list>

#include "core/DataBuffer.h"
#include "core/ParseEngine.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/vnHelpers.h"
#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"

namespace {

// The -1 for any other byte is what ends the run of digits in DecodeEntities. The letters a to f
// count as digits just when hex is set.
inline int digitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex) {
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
    }
    return -1;
}

// One code point as UTF-16LE: a surrogate pair above U+FFFF.
void appendUtf16Le(DataBuffer& units, unsigned cp)
{
    // Above U+FFFF the offset from 0x10000 is split into two 10-bit halves. For U+1F600 the offset
    // is 0xF600, which gives 0xD83D and 0xDC00 + 0x200 = 0xDE00. The caller has already turned
    // away values over 0x10FFFF, so both halves stay in range.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        units.appendUint16_le((uint16_t)(0xD800 + (cp >> 10)));
        units.appendUint16_le((uint16_t)(0xDC00 + (cp & 0x3FF)));
    } else {
        units.appendUint16_le((uint16_t)cp);
    }
}

} // namespace

// Writes out whatever waits in the two stores and empties them. DecodeEntities keeps at most one
// of them filled at a time, so writing pending first cannot change the order of the text. The
// conversions are relied on to add to out, not to replace it.
void HtmlHelp::_DecodeEntOut(EncodingConvert& conv, DataBuffer& pending, DataBuffer& units, int codePage,
                             DataBuffer& out, LogBase& log)
{
    if (pending.getSize()) {
        if (codePage == 65001)
            out.append(pending);
        else
            conv.EncConvert(65001, codePage, pending.getData2(), pending.getSize(), out, log);
        pending.clear();
    }
    if (units.getSize()) {
        conv.EncConvert(1200, codePage, units.getData2(), units.getSize(), out, log);
        units.clear();
    }
}

// Reads in as UTF-8 and writes bytes of codePage. Just numeric references are decoded; a named one
// such as &amp; passes through as text.
bool HtmlHelp::DecodeEntities(const StringBuffer& in, DataBuffer& out, int codePage, LogBase& log)
{
    out.clear();
    EncodingConvert conv;
    // Plain text waits in pending (UTF-8) and decoded references in units
    // (UTF-16LE); each store is flushed before the other grows, so the
    // order of the text is kept. Text copied as written goes through the
    // converter too, which keeps it right in multi-byte targets.
    DataBuffer pending;
    DataBuffer units;
    const char* s = in.getString();
    unsigned n = in.getSize();

    // Adds text that is not a reference. References decoded before it must be written first, or
    // they would land behind it. For a UTF-8 target the text goes straight to out and pending
    // stays empty.
    auto plain = [&](const char* p, unsigned len) {
        if (!len)
            return;
        if (units.getSize())
            _DecodeEntOut(conv, pending, units, codePage, out, log);
        if (codePage == 65001)
            out.append(p, len); // nothing to convert
        else
            pending.append(p, len);
    };

    unsigned i = 0;
    while (i < n) {
        const char* amp = static_cast<const char*>(std::memchr(s + i, '&', n - i));
        unsigned runEnd = amp ? (unsigned)(amp - s) : n;
        plain(s + i, runEnd - i);
        i = runEnd;
        if (!amp)
            break;
        // An '&' without '#' is copied alone and the scan goes on behind it, so the name after it
        // becomes part of the next plain run.
        if (i + 1 >= n || s[i + 1] != '#') {
            plain(s + i, 1);
            ++i;
            continue;
        }
        unsigned j = i + 2;
        bool hex = false;
        if (j < n && (s[j] == 'x' || s[j] == 'X')) {
            hex = true;
            ++j;
        }
        // Marks where the digits start, so that an empty run can be told from a zero. For "&#x41;"
        // at 0, digits is 3, the loop stops with j = 5 at the ';' with value 65, and the scan goes
        // on at 6.
        unsigned digits = j;
        unsigned long long value = 0;
        while (j < n) {
            int d = digitValue(s[j], hex);
            if (d < 0)
                break;
            // The value stops growing once it is past the last code point, so a very long run of
            // digits cannot overflow and wrap into a valid character. The digits themselves are
            // still consumed.
            if (value <= 0x10FFFF)
                value = value * (hex ? 16 : 10) + (unsigned)d;
            ++j;
        }
        if (j >= n || s[j] != ';') {
            // Not a reference: the text stays as written.
            plain(s + i, j - i);
            // Goes on at j and not behind it: the byte that ended the digits may be the '&' of the
            // next reference.
            i = j;
            continue;
        }
        if (j == digits) {
            // "&#;" and "&#x;" are dropped.
            i = j + 1;
            continue;
        }
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            // No character: a surrogate, beyond U+10FFFF, or NUL.
            plain(s + i, j + 1 - i);
            i = j + 1;
            continue;
        }
        // Plain text that waits comes before this character, so it is written out before units
        // grows.
        if (pending.getSize())
            _DecodeEntOut(conv, pending, units, codePage, out, log);
        appendUtf16Le(units, (unsigned)value);
        i = j + 1;
    }
    // The text can end with either store still filled; without this last flush its tail would be
    // lost.
    _DecodeEntOut(conv, pending, units, codePage, out, log);
    return true;
}

// ---------------------------------------------------------------------------
// Text-level helpers

namespace {

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
}

// Longest stretch searched for the '>' that closes a tag outside quotes;
// past it an unbalanced quote falls back to the first '>' so that a page
// full of broken META tags is not scanned to its end once per tag.
constexpr unsigned kMaxQuotedTagScan = 64 * 1024;

// End (index of the closing '>', or the text's end) of the tag starting at
// s[start] == '<', not counting a '>' inside quoted parts.
unsigned endOfTagOutsideQuotes(const char* s, unsigned n, unsigned start)
{
    // Holds the quote character that is open, or 0. The other kind is ordinary text meanwhile, so
    // the apostrophe in "it's" does not open anything.
    char quote = 0;
    // start must lie below n, as the difference is unsigned.
    unsigned limit = (n - start > kMaxQuotedTagScan) ? start + kMaxQuotedTagScan : n;
    for (unsigned i = start + 1; i < limit; ++i) {
        char c = s[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    // The whole rest was read with no quote open, so the tag has no '>' and runs to the end of the
    // text. Otherwise a quote was left open or the scan limit was reached, and the first '>'
    // counts even if it stands inside quotes.
    if (!quote && limit == n)
        return n;
    const char* gt = static_cast<const char*>(std::memchr(s + start, '>', n - start));
    return gt ? (unsigned)(gt - s) : n;
}

// The next "<meta" tag from pos on: captured through its '>' (one is
// added when the text ends first) and normalised; pos moves past it.
bool nextMetaTag(const char* html, unsigned n, unsigned& pos, StringBuffer& cleaned, unsigned* tagStart = nullptr,
                 unsigned* tagEnd = nullptr)
{
    while (pos < n) {
        const char* m = stristr(html + pos, "<meta");
        if (!m)
            return false;
        unsigned start = (unsigned)(m - html);
        unsigned end = endOfTagOutsideQuotes(html, n, start);
        StringBuffer raw;
        // end is the index of the '>' itself, which is left out here and then added. A tag cut off
        // by the end of the text so gets the same form as a closed one.
        raw.appendN(html + start, end - start);
        raw.appendChar('>');
        // One past the '>', or n for an unclosed tag. It lies beyond the tag's start, so repeated
        // calls move forward, and as tagEnd it is the exclusive end that removeCharsetMetaTag cuts
        // at.
        pos = end < n ? end + 1 : n;
        if (tagStart)
            *tagStart = start;
        if (tagEnd)
            *tagEnd = pos;
        HtmlHelp::cleanHtmlTag(raw.getString(), cleaned, nullptr);
        return true;
    }
    return false;
}

// Cuts a value after "NAME=" at the first '"', else ';', else space.
void valueAfter(const char* text, const char* marker, StringBuffer& out)
{
    // The end marks are tried in order of rank and not of nearness: in "url=a b;c" the ';' is
    // found first and the value is "a b", although the space stands nearer. With none of them the
    // value runs to the end of the text.
    out.clear();
    const char* p = stristr(text, marker);
    if (!p)
        return;
    p += std::strlen(marker);
    const char* e = std::strchr(p, '"');
    if (!e)
        e = std::strchr(p, ';');
    if (!e)
        e = std::strchr(p, ' ');
    if (!e)
        e = p + std::strlen(p);
    out.appendN(p, (unsigned)(e - p));
}

// The value of name="..."/name='...' in tag; mustFollowSpace asks for a
// space before the name, else any non-name byte (or the tag's start) will
// do.
void attributeValue(const char* tag, const char* name, bool mustFollowSpace, StringBuffer& out)
{
    // Expects a tag normalised by cleanHtmlTag, with no blanks around '=' and with quoted values.
    // The whole tag is searched for a double-quoted value first and for a single-quoted one after
    // that. out stays empty when the attribute is missing.
    out.clear();
    if (!tag || !name || !*name)
        return;
    size_t nameLen = std::strlen(name);
    for (char quote : {'"', '\''}) {
        const char* from = tag;
        while (const char* p = stristr(from, name)) {
            from = p + 1;
            if (mustFollowSpace) {
                if (p == tag || p[-1] != ' ')
                    continue;
            } else if (p > tag) {
                // The byte before the name must end something else, or "name" would also be found
                // inside "data-name".
                char b = p[-1];
                if (!(isBlank(b) || b == '"' || b == '\'' || b == '/' || b == '<'))
                    continue;
            }
            // The quote is looked at just when '=' was found, so a name at the very end of the
            // text does not lead to a read past the terminator.
            if (p[nameLen] != '=' || p[nameLen + 1] != quote)
                continue;
            const char* v = p + nameLen + 2;
            const char* e = std::strchr(v, quote);
            if (!e)
                return;
            out.appendN(v, (unsigned)(e - v));
            out.trim2();
            return;
        }
    }
}

} // namespace

// Turns backslashes into slashes, which suits paths such as the href that getBase reads. For
// values whose backslashes matter use getAttributeValue2, which leaves them but insists on a space
// before the name.
void HtmlHelp::getAttributeValue(const char* tagText, const char* name, StringBuffer& out)
{
    attributeValue(tagText, name, false, out);
    out.replaceCharAnsi('\\', '/');
}

void HtmlHelp::getAttributeValue2(const char* tagText, const char* name, StringBuffer& out)
{
    attributeValue(tagText, name, true, out);
}

void HtmlHelp::cleanHtmlTag(const char* tagText, StringBuffer& out, LogBase* log)
{
    if (log)
        log->LogData("cleaning_tag", tagText ? tagText : "");
    ParseEngine pe(tagText ? tagText : "");
    cleanHtmlTag2(pe, out, log);
}

// Rewrites the tag at the cursor into one regular form: a single space before each attribute, none
// around '=', and values in quotes. "< meta  name = abc >" becomes "<meta name="abc">". base
// points into the engine's text, so that text must not change during the call. The cursor ends
// behind what was consumed.
void HtmlHelp::cleanHtmlTag2(ParseEngine& engine, StringBuffer& out, LogBase* log)
{
    out.clear();
    const char* base = engine.m_text.getString();
    unsigned n = engine.m_text.getSize();
    unsigned i = (unsigned)engine.m_cursor;
    // Stores the position back into the engine, so every way out of this method has to pass
    // through here.
    auto finishLog = [&](const char* what) {
        engine.m_cursor = (int)i;
        if (log)
            log->LogDataSb(what, out);
    };
    // A quoted value may span lines; after this "a\r\nb" reads "a b".
    auto crlfToSpace = [&]() {
        out.removeCharOccurances('\r');
        out.replaceCharAnsi('\n', ' ');
    };

    const char* lt = i < n ? static_cast<const char*>(std::memchr(base + i, '<', n - i)) : nullptr;
    // Without a '<' there is no tag: out stays empty and the cursor goes to the end of the text.
    if (!lt) {
        i = n;
        finishLog("clean_tag_1");
        return;
    }
    i = (unsigned)(lt - base) + 1;
    out.appendChar('<');
    auto skipBlanks = [&]() {
        while (i < n && isBlank(base[i]))
            ++i;
    };
    skipBlanks();
    // The name: a '>' ends it (and is kept), so a tag given within a longer
    // text never swallows what follows it.
    unsigned nameStart = i;
    while (i < n && !isBlank(base[i]) && base[i] != '>')
        ++i;
    out.appendN(base + nameStart, i - nameStart);
    if (i < n && base[i] == '>' && i > nameStart && base[i - 1] == '/') {
        out.appendChar('>');
        ++i;
        finishLog("clean_tag_2");
        return;
    }
    skipBlanks();
    if (i < n && base[i] == '>') {
        out.appendChar('>');
        ++i;
        finishLog("clean_tag_2");
        return;
    }

    // "\"" pairs turn into &quot; after each quoted value; the part of out
    // already rewritten is not searched again.
    unsigned rewrittenUpTo = 0;
    // attributeValue ends a value at the first matching quote, so an escaped one inside would cut
    // it short: a\"b is stored as a&quot;b. Just the newly added tail is searched, which keeps the
    // work in step with the length of the tag. The mark is an offset because out may move in
    // memory as it grows.
    auto rewriteEscapedQuotes = [&]() {
        StringBuffer tail;
        tail.appendN(out.getString() + rewrittenUpTo, out.getSize() - rewrittenUpTo);
        if (tail.replaceAllOccurances("\\\"", "&quot;") > 0) {
            out.shorten(out.getSize() - rewrittenUpTo);
            out.append(tail);
        }
        rewrittenUpTo = out.getSize();
    };

    int valued = 0;
    StringBuffer piece;
    for (;;) {
        piece.clear();
        piece.appendChar(' ');
        // Stray quotes in front of a name, such as a doubled closing quote, are passed over so
        // that they do not become part of the name.
        while (i < n && (base[i] == '"' || base[i] == '\''))
            ++i;
        unsigned ps = i;
        while (i < n && !isBlank(base[i]) && base[i] != '>' && base[i] != '=')
            ++i;
        piece.appendN(base + ps, i - ps);
        skipBlanks();
        char c = i < n ? base[i] : 0;
        // A letter after the name means that the name had no value, as in "disabled checked": it
        // is kept alone and the next round reads the next name.
        if (isAsciiLetter(c)) {
            out.append(piece);
            continue;
        }
        if (c == '>') {
            out.append(piece);
            out.appendChar('>');
            ++i;
            finishLog("clean_tag_6");
            return;
        }
        // The text ended, or a byte follows that is neither a letter, '>' nor '='. The name just
        // read is dropped and the tag is closed, so for "<a b" the result is "<a>".
        if (c != '=') {
            out.trim2();
            if (out.lastChar() != '>')
                out.appendChar('>');
            break;
        }
        out.append(piece);
        out.appendChar('=');
        ++i;
        skipBlanks();
        if (i < n && base[i] == '\\')
            ++i;
        char closing;
        if (i < n && (base[i] == '"' || base[i] == '\'')) {
            closing = base[i];
            out.appendChar(closing);
            ++i;
            unsigned vs = i;
            // A quote behind a backslash does not end the value. On the first round base[i - 1] is
            // the opening quote, so looking back is within the text and an empty value ends at
            // once.
            while (i < n && !(base[i] == closing && base[i - 1] != '\\'))
                ++i;
            out.appendN(base + vs, i - vs);
            rewriteEscapedQuotes();
        } else {
            // An unquoted value may contain '/' and '=', so a path stays whole.
            unsigned vs = i;
            while (i < n && base[i] != '\r' && base[i] != '\n' && base[i] != ' ' && base[i] != '>')
                ++i;
            StringBuffer value;
            value.appendN(base + vs, i - vs);
            closing = '"';
            // The quotes put around the value must not occur in it: a"b is written as 'a"b'. When
            // it holds both kinds, the double ones become &quot; and double quotes are used.
            if (value.containsChar('"')) {
                if (value.containsChar('\''))
                    value.replaceAllOccurances("\"", "&quot;");
                else
                    closing = '\'';
            }
            out.appendChar(closing);
            out.append(value);
        }
        skipBlanks();
        // Steps over the closing quote of a quoted value. The closing mark that goes to out is
        // added separately, so a value cut off by the end of the text is closed as well.
        if (i < n && (base[i] == '"' || base[i] == '\''))
            ++i;
        if (out.lastChar() == '\\')
            out.shorten(1);
        out.appendChar(closing);
        skipBlanks();
        if (i < n && base[i] == '>') {
            out.appendChar('>');
            ++i;
            crlfToSpace();
            finishLog("clean_tag_4");
            return;
        }
        // Reached with the 101st attribute that has a value; that one is still in out.
        if (++valued > 100) {
            // The rest of an oversized tag is dropped; the tag still closes
            // so that it reads as one element.
            crlfToSpace();
            out.appendChar('>');
            while (i < n && base[i] != '>')
                ++i;
            if (i < n)
                ++i;
            finishLog("clean_tag_5");
            return;
        }
    }
    crlfToSpace();
    finishLog("clean_tag_3");
}

// Takes the charset from the first meta tag that settles it: a charset attribute of its own, or
// else a content-type tag's content. A content-type tag that names no charset also ends the
// search, with an empty result. The XML declaration is looked at just when no meta tag has
// decided.
void HtmlHelp::getCharset2(const char* html, StringBuffer& out)
{
    out.clear();
    if (!html)
        return;
    unsigned n = (unsigned)std::strlen(html);
    unsigned pos = 0;
    StringBuffer tag;
    StringBuffer v;
    while (nextMetaTag(html, n, pos, tag)) {
        attributeValue(tag.getString(), "charset", false, v);
        if (v.getSize()) {
            out.setString(v);
            return;
        }
        StringBuffer equiv, content;
        attributeValue(tag.getString(), "http-equiv", false, equiv);
        attributeValue(tag.getString(), "content", false, content);
        if (equiv.equalsIgnoreCase("content-type") && content.getSize()) {
            if (stristr(content.getString(), "charset="))
                valueAfter(content.getString(), "charset=", out);
            else
                out.setString(v);
            return;
        }
    }
    if (!std::strstr(html, "<?xml "))
        return;
    const char* e = std::strstr(html, "encoding=\"");
    if (!e)
        return;
    // Steps over encoding=" which is 10 bytes long.
    e += 10;
    const char* q = std::strchr(e, '"');
    if (!q)
        return;
    out.appendN(e, (unsigned)(q - e));
    // The declaration has just been found by a byte-wise search, which would not match text that
    // is really UTF-16. The name is dropped, and convertHtml then uses its default.
    if (out.equalsIgnoreCase("utf-16"))
        out.clear();
}

void HtmlHelp::getCharset(const StringBuffer& html, StringBuffer& out, LogBase*)
{
    getCharset2(html.getString(), out);
}

namespace {

// The value of a charset attribute of the tag, quoted or not (HTML5's
// <meta charset=utf-8>); text inside another attribute's quotes is not
// looked at.
void charsetAttribute(const char* tag, StringBuffer& out)
{
    out.clear();
    char quote = 0;
    for (const char* p = tag; *p; ++p) {
        // Nothing is compared while a quote is open, so the charset in content="text/html;
        // charset=x" is not taken for an attribute.
        if (quote) {
            if (*p == quote)
                quote = 0;
            continue;
        }
        if (*p == '"' || *p == '\'') {
            quote = *p;
            continue;
        }
        // Needs a blank before the name, so a longer name that merely ends in charset is passed
        // over.
        if (p == tag || !isBlank(p[-1]) || strncasecmp(p, "charset", 7) != 0)
            continue;
        const char* v = p + 7;
        while (isBlank(*v))
            ++v;
        if (*v != '=')
            continue;
        ++v;
        while (isBlank(*v))
            ++v;
        // Remembers the opening quote and steps past it. It is 0 for a bare value, which then ends
        // at a blank, '>' or '/'.
        char q = (*v == '"' || *v == '\'') ? *v++ : 0;
        const char* e = v;
        while (*e && (q ? *e != q : !(isBlank(*e) || *e == '>' || *e == '/')))
            ++e;
        out.appendN(v, (unsigned)(e - v));
        out.trim2();
        return;
    }
}

}  // namespace

// Builds the result from the stretches between the removed tags. s points into html, so html must
// stay unchanged until takeSb at the end.
void HtmlHelp::removeCharsetMetaTag(StringBuffer& html, LogBase&)
{
    const char* s = html.getString();
    unsigned n = html.getSize();
    StringBuffer result;
    unsigned pos = 0;
    unsigned copied = 0;
    unsigned start = 0, end = 0;
    StringBuffer tag, equiv, content, charset;
    while (nextMetaTag(s, n, pos, tag, &start, &end)) {
        attributeValue(tag.getString(), "http-equiv", false, equiv);
        attributeValue(tag.getString(), "content", false, content);
        charsetAttribute(tag.getString(), charset);
        // Both declarations go: the HTML 4 http-equiv form and HTML5's
        // <meta charset>, which would otherwise contradict the new one.
        if ((equiv.equalsIgnoreCase("content-type") && content.getSize() &&
             stristr(content.getString(), "charset=")) ||
            charset.getSize()) {
            // Copies from the end of the last removed tag up to this one and then moves past it.
            // Meta tags that are kept need no step of their own, as they lie within the next
            // copied stretch.
            result.appendN(s + copied, start - copied);
            copied = end;
        }
    }
    // The end of a removed tag is greater than 0, so 0 means that nothing was cut and html stays
    // as it is.
    if (copied == 0)
        return;
    result.appendN(s + copied, n - copied);
    html.takeSb(result);
}

// The steps build on each other and must keep their order: html first, then head, then body. "Hi"
// becomes "<html>Hi</html>", then "<html><head></head>Hi</html>", and in the end
// "<html><head></head><body>Hi</body></html>".
bool HtmlHelp::ensureStructure(StringBuffer& html)
{
    bool changed = false;
    if (!html.containsSubstringNoCase("<html")) {
        html.prepend("<html>");
        changed = true;
    }
    if (!html.containsSubstringNoCase("</html>")) {
        html.append("</html>");
        changed = true;
    }
    if (!html.containsSubstringNoCase("<head")) {
        // An upper-case tag is rewritten in small letters first, so that the replacement after it
        // has one spelling to look for. The same is done for body, head and the closing tags
        // below.
        html.replaceFirstOccurance("<HTML>", "<html>");
        html.replaceFirstOccurance("<html>", "<html><head>");
        if (html.containsSubstringNoCase("<body")) {
            html.replaceFirstOccurance("<BODY", "<body");
            html.replaceFirstOccurance("<body", "</head><body");
        } else {
            html.replaceFirstOccurance("</HTML>", "</html>");
            html.replaceFirstOccurance("<head>", "<head></head>");
        }
        changed = true;
    }
    if (!html.containsSubstringNoCase("<body")) {
        html.replaceFirstOccurance("</HEAD>", "</head>");
        html.replaceFirstOccurance("</head>", "</head><body>");
        changed = true;
    }
    if (!html.containsSubstringNoCase("</body>")) {
        html.replaceFirstOccurance("</HTML>", "</html>");
        html.replaceFirstOccurance("</html>", "</body></html>");
        changed = true;
    }
    return changed;
}

// Puts the declaration right behind the literal "<head>", so it stands before everything else in
// the head. The structure is completed first to give it a place, and the result is false when that
// literal is still not found. Old declarations are not removed here; call removeCharsetMetaTag
// before.
bool HtmlHelp::addCharsetMetaTag(StringBuffer& html, const char* charset, LogBase& log)
{
    bool verbose = log.m_verbose;
    LogContextExitor ctx(log, "addCharsetMetaTag", verbose);
    if (verbose)
        log.LogData("charset", charset ? charset : "");
    ensureStructure(html);
    html.replaceFirstOccurance("<HEAD>", "<head>");
    StringBuffer repl;
    repl.append("<head><META http-equiv=\"Content-Type\" content=\"text/html;charset=");
    repl.append(charset ? charset : "");
    repl.append("\">");
    bool ok = html.replaceFirstOccurance("<head>", repl.getString());
    if (!ok && verbose)
        log.LogError("Failed to replace HTML head tag.");
    return ok;
}

// Converts html in place and makes its declared charset match. fromCharset receives the trimmed,
// lower-case name that was taken as the source, whether it came from the document, the default or
// the utf-8 fallback.
bool HtmlHelp::convertHtml(DataBuffer& html, const char* toCharset, const char* defaultFromCharset,
                           StringBuffer& fromCharset, LogBase& log)
{
    LogContextExitor ctx(log, "convertHtml");
    bool verbose = log.m_verbose;
    StringBuffer to(toCharset ? toCharset : "");
    to.trim2();
    int toCp = CharsetNaming::GetCodePage(to);

    StringBuffer work;
    {
        // The charset search stops at the first NUL, so zero bytes become spaces in a copy. The
        // conversions below read the bytes of html itself.
        DataBuffer copy;
        copy.append(html);
        unsigned char* d = copy.getData2();
        for (unsigned k = 0; k < copy.getSize(); ++k)
            if (d[k] == 0)
                d[k] = ' ';
        work.append(copy);
    }

    StringBuffer from;
    getCharset2(work.getString(), from);
    if (from.getSize()) {
        log.LogDataSb("charsetIndicatedInHtml", from);
    } else if (defaultFromCharset && *defaultFromCharset) {
        from.append(defaultFromCharset);
        log.LogData("defaultFromCharset", defaultFromCharset);
    } else {
        from.append("utf-8");
        log.LogInfo("Assuming the from charset is utf-8");
    }
    from.trim2();
    from.toLowerCase();
    fromCharset.setString(from);
    StringBuffer fromNorm(from);
    int fromCp = CharsetNaming::GetCodePage(fromNorm);

    // 1200 and 1201 are the two byte orders of UTF-16. The tag functions search single bytes and
    // cannot work on such text, so for these targets the document is brought to UTF-8, edited
    // there and encoded last.
    bool toUtf16 = (toCp == 1200 || toCp == 1201);
    // An unknown source or target leaves the bytes as they are rather
    // than emptying the document.
    if (fromCp != toCp && fromCp != 0 && (toCp != 0 || toUtf16)) {
        EncodingConvert conv;
        DataBuffer converted;
        // For other targets the bytes are converted now and the tags are edited afterwards, in the
        // converted text. For UTF-16 a source already in UTF-8 needs no step here, as work holds
        // it.
        if (!toUtf16) {
            conv.EncConvert(fromCp, toCp, html.getData2(), html.getSize(), converted, log);
            work.clear();
            work.append(converted);
        } else if (fromCp != 0 && fromCp != 65001) {
            if (verbose)
                log.LogInfo("First converting to utf-8...");
            conv.EncConvert(fromCp, 65001, html.getData2(), html.getSize(), converted, log);
            work.clear();
            work.append(converted);
        }
    }

    // Remove before add: the other way round the new declaration would be taken out as well.
    removeCharsetMetaTag(work, log);
    addCharsetMetaTag(work, toCharset ? toCharset : "", log);

    if (!toUtf16) {
        html.clear();
        html.append(work.getString(), work.getSize());
        return true;
    }
    if (verbose)
        log.LogInfo("Converting HTML from utf-8...");
    html.clear();
    if (toCp != 0) {
        if (verbose)
            log.LogInfo("Converting from utf-8 to final charset...");
        EncodingConvert conv;
        conv.EncConvert(65001, toCp, reinterpret_cast<const unsigned char*>(work.getString()), work.getSize(),
                        html, log);
    } else {
        html.append(work.getString(), work.getSize());
        log.LogError("ToCharset is not valid.");
        log.LogData("ToCharset", toCharset ? toCharset : "");
    }
    return true;
}

// The first real base tag decides; when it has no href the result is false, and later base tags
// are not tried.
bool HtmlHelp::getBase(const char* html, StringBuffer& out)
{
    out.clear();
    if (!html)
        return false;
    unsigned n = (unsigned)std::strlen(html);
    const char* from = html;
    while (const char* p = stristr(from, "<base")) {
        from = p + 5;
        // At the very end of the text this reads the terminator, which fits none of the accepted
        // bytes.
        char c = p[5];
        if (!(isBlank(c) || c == '>' || c == '/'))
            continue; // <basefont ...>
        unsigned start = (unsigned)(p - html);
        unsigned end = endOfTagOutsideQuotes(html, n, start);
        StringBuffer raw, tag;
        raw.appendN(html + start, end - start);
        raw.appendChar('>');
        cleanHtmlTag(raw.getString(), tag, nullptr);
        getAttributeValue(tag.getString(), "href", out);
        return out.getSize() != 0;
    }
    return false;
}

void HtmlHelp::removeBaseTag(StringBuffer& html)
{
    const char* s = html.getString();
    unsigned n = html.getSize();
    StringBuffer result;
    unsigned copied = 0;
    const char* from = s;
    while (const char* p = stristr(from, "<base")) {
        unsigned start = (unsigned)(p - s);
        unsigned end = endOfTagOutsideQuotes(s, n, start);
        result.appendN(s + copied, start - copied);
        // Continues behind the '>', or at the end of the text when the tag is not closed, in which
        // case the rest is dropped with it.
        copied = end < n ? end + 1 : n;
        from = s + copied;
        if (copied >= n)
            break;
    }
    if (!copied)
        return;
    result.appendN(s + copied, n - copied);
    html.takeSb(result);
}

// Appends to title without clearing it, so pass an empty buffer. The plain "<title>" is tried
// first and a tag with attributes after that. Without a closing tag nothing is added.
void HtmlHelp::getTitle(const StringBuffer& html, StringBuffer& title)
{
    const char* s = html.getString();
    const char* p = stristr(s, "<title>");
    if (p) {
        p += 7;
    } else {
        p = stristr(s, "<title");
        if (!p)
            return;
        p = std::strchr(p, '>');
        if (!p)
            return;
        ++p;
    }
    const char* e = stristr(p, "</title>");
    if (!e)
        return;
    title.appendN(p, (unsigned)(e - p));
}

// Uses a fresh buffer because getTitle appends, then trims, so a missing title gives an empty
// result.
void HtmlHelp::GetTitleX(XString& html, XString& title)
{
    StringBuffer t;
    getTitle(html.getUtf8Sb(), t);
    t.trim2();
    title.setFromSbUtf8(t);
}

void HtmlHelp::getMeta2(const char* html, const char* metaName, StringBuffer& out)
{
    out.clear();
    if (!html || !metaName)
        return;
    unsigned n = (unsigned)std::strlen(html);
    unsigned pos = 0;
    StringBuffer tag, name, content;
    while (nextMetaTag(html, n, pos, tag)) {
        attributeValue(tag.getString(), "content", false, content);
        // A tag without content cannot give a value, so it is skipped even if its name fits, and a
        // later tag may still supply one.
        if (!content.getSize())
            continue;
        attributeValue(tag.getString(), "name", false, name);
        // http-equiv serves as a second name when name does not fit, so the same call can also
        // read a header-like entry such as "refresh".
        if (!name.equalsIgnoreCase(metaName))
            attributeValue(tag.getString(), "http-equiv", false, name);
        if (name.equalsIgnoreCase(metaName)) {
            out.setString(content);
            return;
        }
    }
}

void HtmlHelp::getMeta(const StringBuffer& html, const char* metaName, StringBuffer& out)
{
    getMeta2(html.getString(), metaName, out);
}

void HtmlHelp::GetDescriptionX(XString& html, XString& out)
{
    StringBuffer v;
    getMeta2(html.getUtf8(), "description", v);
    v.trim2();
    out.setFromSbUtf8(v);
}

void HtmlHelp::GetKeywordsX(XString& html, XString& out)
{
    StringBuffer v;
    getMeta2(html.getUtf8(), "keywords", v);
    v.trim2();
    out.setFromSbUtf8(v);
}

void HtmlHelp::GetDescription(const StringBuffer& html, StringBuffer& out)
{
    getMeta2(html.getString(), "description", out);
}

void HtmlHelp::GetKeywords(const StringBuffer& html, StringBuffer& out)
{
    getMeta2(html.getString(), "keywords", out);
}

namespace {

// The first refresh tag with content decides. "5;url=next.htm" gives "next.htm" and true; "5"
// alone, a plain reload, gives false without trying later tags.
bool refreshUrl(const char* html, StringBuffer& url)
{
    url.clear();
    unsigned n = (unsigned)std::strlen(html);
    unsigned pos = 0;
    StringBuffer tag, equiv, content;
    while (nextMetaTag(html, n, pos, tag)) {
        attributeValue(tag.getString(), "http-equiv", false, equiv);
        attributeValue(tag.getString(), "content", false, content);
        if (!equiv.equalsIgnoreCase("refresh") || !content.getSize())
            continue;
        if (!stristr(content.getString(), "url="))
            return false;
        valueAfter(content.getString(), "url=", url);
        return true;
    }
    return false;
}

} // namespace

bool HtmlHelp::getRefresh(const DataBuffer& html, StringBuffer& url)
{
    StringBuffer text;
    text.append(html);
    return refreshUrl(text.getString(), url);
}

// url is set in either case, so after a false result it is empty and does not keep an old value.
bool HtmlHelp::GetMetaRefreshUrl(XString& html, XString& url)
{
    StringBuffer u;
    bool ok = refreshUrl(html.getAnsi(), u);
    url.setFromAnsi(u.getString());
    return ok;
}

// Keeps just the text between tags and puts nothing in their place, so "a<br>b" becomes "ab".
// Entities are left as they are. runStart marks the first byte of the text run that has not been
// copied yet.
void HtmlHelp::StripHtml(StringBuffer& text)
{
    const char* s = text.getString();
    unsigned n = text.getSize();
    StringBuffer out;
    bool inTag = false;
    char quote = 0;
    unsigned runStart = 0;
    for (unsigned i = 0; i < n; ++i) {
        char c = s[i];
        if (c == '<') {
            // A '<' starts a tag wherever it stands, also inside a quoted
            // part: an unbalanced quote then loses one tag, not the rest of
            // the text.
            if (!inTag)
                out.appendN(s + runStart, i - runStart);
            inTag = true;
            quote = 0;
            continue;
        }
        if (!inTag)
            continue;
        // Inside a tag a backslash hides the next byte, so an escaped quote does not end the
        // quoted part.
        if (c == '\\') {
            ++i;
        } else if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            inTag = false;
            runStart = i + 1;
        }
    }
    // Copies the last run. A tag still open at the end is dropped: "a<b>c<d" gives "ac".
    if (!inTag && runStart < n)
        out.appendN(s + runStart, n - runStart);
    text.takeSb(out);
}

// Converts Latin-1 text to UTF-8 by a rule of thumb. The lead bytes 0xC2 and 0xC3 start the UTF-8
// forms of U+0080 to U+00FF, so one of them followed by a high byte is taken as a sign of UTF-8
// and the text is left alone. A lone 0xE9 has no such pair and becomes 0xC3 0xA9; a second call
// then finds the pair and changes nothing.
void HtmlHelp::CheckFixIsoToUtf8(StringBuffer& text, LogBase& log)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.getString());
    unsigned n = text.getSize();
    bool high = false;
    for (unsigned i = 0; i < n; ++i) {
        if (s[i] >= 0x80)
            high = true;
        if ((s[i] == 0xC2 || s[i] == 0xC3) && i + 1 < n && s[i + 1] >= 0x80)
            return;
    }
    // Pure ASCII is the same in both encodings, so there is nothing to do.
    if (!high)
        return;
    EncodingConvert conv;
    DataBuffer out;
    conv.EncConvert(28591, 65001, s, n, out, log);
    // An empty result means that the conversion gave nothing; the original text is kept then.
    if (out.getSize()) {
        text.clear();
        text.append(out);
    }
}
