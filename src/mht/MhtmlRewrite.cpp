// The rewriting passes that make a page's HTML stand on its own: references
// made absolute or "cid:", style sheets and imports pulled in, scripts,
// event handlers, inline frames and comments removed as the mode asks.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/ParseEngine.h"
#include "core/vnHelpers.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "http/VornUrl.h"
#include "mht/Mhtml.h"
#include "xml/HtmlHelp.h"

namespace {

const char* kScriptMarker = "<vorn_script>";
const char* kStyleMarker = "<vorn_style>";
// Style sheets importing each other (or themselves) stop here.
const int kMaxImportDepth = 8;

// How walkTags finds the end of a tag: the first '>' outside quotes, the parse engine's own HTML
// tag rule, or the first way with a fallback for tags that grow too long.
enum TagEnd { kToUnquoted, kToHtmlTagEnd, kToUnquotedShort };

// Text from the cursor to the end. The pointer is into pe.m_text and holds just as long as that
// string is unchanged.
const char* rest(ParseEngine& pe)
{
    return pe.m_text.getString() + pe.m_cursor;
}

// Walks every occurrence of prefix (any case): the text between is copied,
// and handler(tag, out) writes what takes the tag's place. The tag runs to
// its closing '>' (included).
template <typename Handler>
void walkTags(StringBuffer& html, const char* prefix, TagEnd end, Handler handler)
{
    // The prefix is matched as plain text, so '<a' also stops at '<area'. A handler that writes
    // nothing to out removes the tag. The result is built in out and replaces html at the end, so
    // handlers must not touch html.
    ParseEngine pe;
    pe.setStringSb(html);
    StringBuffer out;
    unsigned plen = (unsigned)strlen(prefix);
    while (pe.seekAndCopy(prefix, out)) {
        StringBuffer tag;
        // seekAndCopy has put the prefix into out; it is moved from there into the tag, which
        // keeps the page's own spelling, such as '<IMG'.
        tag.appendN(out.getString() + out.getSize() - plen, plen);
        out.shorten(plen);
        int start = pe.m_cursor;
        if (end == kToHtmlTagEnd)
            pe.captureToEndOfHtmlTag('>', tag);
        else
            pe.captureToNextUnquotedChar('>', tag);
        // At 901 characters or more the tag is cut back to its prefix, the cursor returns to just
        // behind the prefix, and the capture is repeated without regard to quotes. Otherwise one
        // missing quote could swallow a long stretch of the page.
        if (end == kToUnquotedShort && tag.getSize() >= 901) {
            // An unbalanced quote: the tag ends at the next '>' whatever the quotes.
            tag.shorten(tag.getSize() - plen);
            pe.m_cursor = start;
            pe.captureToNextChar('>', tag);
        }
        // The capture stops before the '>' or at the end of the text. In the second case the
        // handler gets a tag without its closing '>'.
        if (pe.m_text.charAt((unsigned)pe.m_cursor) == '>') {
            tag.appendChar('>');
            pe.m_cursor++;
        }
        handler(tag, out);
    }
    out.append(rest(pe));
    html.takeSb(out);
}

// Moves every element from open through close (any case) out of html into
// a new string handed to take, leaving marker in its place. An element
// without its close keeps its text up to the next '>' and is not lifted.
template <typename Take>
void liftElements(StringBuffer& html, const char* open, const char* close, const char* marker, Take take)
{
    ParseEngine pe;
    pe.setStringSb(html);
    StringBuffer out;
    unsigned olen = (unsigned)strlen(open), clen = (unsigned)strlen(close);
    while (pe.seekAndCopy(open, out)) {
        out.shorten(olen);
        // start is the index of the opening text, since the cursor stands just behind it. from
        // stays valid through the round because pe.m_text is not changed.
        int start = pe.m_cursor - (int)olen;
        const char* from = pe.m_text.getString() + start;
        const char* end = stristr(from, close);
        // The opening text was taken off out above and is put back here, so an unclosed element
        // loses nothing and the search goes on behind its first '>'.
        if (!end) {
            out.appendN(from, olen);
            pe.captureToNextChar('>', out);
            continue;
        }
        // Counts through the end of the closing tag: for '<style>a</style>' that is 8 characters
        // before it plus its own 8.
        unsigned n = (unsigned)(end - from) + clen;
        if (StringBuffer* el = StringBuffer::createNewSB()) {
            el->appendN(from, n);
            // take receives the new string as a raw pointer and must see that it is freed; here
            // that is done by handing it to an ExtPtrArraySb.
            take(el);
        }
        out.append(marker);
        pe.m_cursor = start + (int)n;
    }
    out.append(rest(pe));
    html.takeSb(out);
}

// The terminating zero is not blank, so loops that skip blanks stop at the end of the text.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// ---- tags and attributes ----

void Mhtml::cleanHtmlTag(const char* tag, StringBuffer& out, LogBase& log)
{
    // In this encoding the bytes of a Japanese character can have the values of quotes or '>'.
    // Such runs are swapped out before the tag is cleaned and put back afterwards; saved owns the
    // pieces and frees them on return.
    if (pageCharset.getCodePage() == 50220) {
        StringBuffer t(tag);
        ExtPtrArraySb saved;
        saved.m_ownsObjects = true;
        t.iso2022Replace(saved);
        HtmlHelp::cleanHtmlTag(t.getString(), out, DebugTagCleaning ? &log : nullptr);
        out.iso2022Restore(saved);
        return;
    }
    HtmlHelp::cleanHtmlTag(tag, out, DebugTagCleaning ? &log : nullptr);
}

// Replaces the value between the quotes and leaves the rest of the tag alone. The tag stays
// unchanged when the attribute is missing or its value has no closing delimiter.
void Mhtml::updateAttributeValue(StringBuffer& tag, const char* attr, const char* value)
{
    // The leading blank keeps 'src' from matching inside 'lowsrc=' or 'data-src='.
    StringBuffer pat(" ");
    pat.append(attr);
    pat.appendChar('=');
    int idx = tag.indexOfNoCase(pat.getString());
    if (idx < 0)
        return;
    // Index of the character behind '=', which is taken as the delimiter. In '<img src="a.gif">'
    // the pattern is found at 4, the opening quote is at 9 and the closing one at 15. The first 10
    // characters, the new value and the text from 15 on make the new tag.
    unsigned vstart = (unsigned)idx + pat.getSize();
    char delim = tag.charAt(vstart);
    if (!delim)
        return;
    const char* close = strchr(tag.getString() + vstart + 1, delim);
    if (!close)
        return;
    unsigned vend = (unsigned)(close - tag.getString());
    StringBuffer rebuilt;
    rebuilt.appendN(tag.getString(), vstart + 1);
    rebuilt.append(value);
    rebuilt.append(tag.getString() + vend);
    tag.takeSb(rebuilt);
}

// ---- reference passes ----

void Mhtml::cleanTagAndRead(const StringBuffer& tag, const char* attr, StringBuffer& clean, StringBuffer& value,
                            LogBase& log)
{
    // Fills clean and leaves tag as it was, so that a caller can still write the original when it
    // decides not to change anything. The value is read from clean because updateAttributeValue
    // will later work on that form.
    cleanHtmlTag(tag.getString(), clean, log);
    HtmlHelp::getAttributeValue2(clean.getString(), attr, value);
}

// Lists the resource whether or not UseCids is set; the setting decides just what the attribute
// says. cidRef receives the 'cid:' form in both cases, which getImageUrlsAndUpdate2 uses as a key.
void Mhtml::embedReference(StringBuffer& clean, const char* attr, const char* full, StringBuffer& cidRef)
{
    StringBuffer cid;
    addUrlToUniqueList(full, cid);
    cidRef.setString("cid:");
    cidRef.append(cid);
    updateAttributeValue(clean, attr, UseCids ? cidRef.getString() : full);
}

void Mhtml::getFrameUrlsAndUpdate(StringBuffer& html, const char* prefix, LogBase& log)
{
    walkTags(html, prefix, kToUnquoted, [&](StringBuffer& tag, StringBuffer& out) {
        StringBuffer clean, val;
        cleanTagAndRead(tag, "src", clean, val, log);
        // A frame without a source is kept in mhtMode and dropped otherwise.
        if (val.getSize() == 0) {
            if (mhtMode)
                out.append(tag);
            return;
        }
        if (val.equals("\\"))
            return;
        StringBuffer full, cid;
        buildFullImageUrl(val.getString(), full, log);
        VornUrl::logUrl(log, "frameUrl", full.getString());
        // Called to get the frame's page onto the resource list. The ID itself is not used here:
        // the src attribute gets the absolute URL.
        addUrlToUniqueList(full.getString(), cid);
        updateAttributeValue(clean, "src", full.getString());
        out.append(clean);
    });
}

void Mhtml::getImageUrlsAndUpdate2(StringBuffer& html, const char* prefix, LogBase& log)
{
    // '<v:' matches a whole family of VML tags, many of which have no src of their own. They must
    // be kept in either mode, while a plain image without src is dropped outside mhtMode.
    bool isVml = strcmp(prefix, "<v:") == 0;
    walkTags(html, prefix, kToHtmlTagEnd, [&](StringBuffer& tag, StringBuffer& out) {
        StringBuffer clean, val;
        cleanTagAndRead(tag, "src", clean, val, log);
        if (val.getSize() == 0) {
            if (isVml || mhtMode)
                out.append(tag);
            return;
        }
        if (val.equals("\\"))
            return;
        StringBuffer full;
        buildFullImageUrl(val.getString(), full, log);
        VornUrl::logUrl(log, "imageUrl", full.getString());
        bool embed = toBeEmbedded(full.getString());
        log.LogDataLong("toBeEmbedded", embed ? 1 : 0);
        // An image that stays outside goes out as the original tag, with src as the page had it.
        if (!embed) {
            out.append(tag);
            return;
        }
        StringBuffer key;
        embedReference(clean, "src", full.getString(), key);
        // Two tags with the same URL get the same Content-ID, so the key may be there already.
        if (!cidToUrl.hashContainsSb(key))
            cidToUrl.hashInsertString(key.getString(), full.getString());
        out.append(clean);
    });
}

void Mhtml::updateSrcRefs(StringBuffer& html, const char* prefix, bool scriptPass, LogBase& log)
{
    walkTags(html, prefix, kToUnquoted, [&](StringBuffer& tag, StringBuffer& out) {
        StringBuffer clean, val;
        cleanTagAndRead(tag, "src", clean, val, log);
        if (val.getSize() == 0) {
            out.append(tag);
            return;
        }
        // '#' would come back unchanged from buildFullUrl; as an empty reference it is resolved
        // against the base instead.
        if (val.equals("#"))
            val.clear();
        StringBuffer full;
        buildFullImageUrl(val.getString(), full, log);
        VornUrl::logUrl(log, "srcUrl", full.getString());
        // In the script pass the URL must contain one of these kinds to be listed: '/lib/a.js?v=2'
        // passes, while '/get?id=7' leaves the tag as it was. toBeEmbedded is not asked in this
        // method, so the image settings have no effect on it.
        if (scriptPass) {
            static const char* kinds[] = {".js", ".cfm", ".htm", ".vbs", ".asp"};
            bool ok = false;
            for (const char* k : kinds)
                ok = ok || full.containsSubstring(k);
            if (!ok) {
                out.append(tag);
                return;
            }
        }
        StringBuffer ref;
        embedReference(clean, "src", full.getString(), ref);
        out.append(clean);
    });
}

void Mhtml::makeAbsoluteUrls(StringBuffer& html, const char* prefix, const char* attr, LogBase& log)
{
    // Uses the fallback for long tags because a link with an unbalanced quote would otherwise take
    // the text behind it into the tag.
    walkTags(html, prefix, kToUnquotedShort, [&](StringBuffer& tag, StringBuffer& out) {
        StringBuffer clean, val;
        cleanTagAndRead(tag, attr, clean, val, log);
        if (val.getSize() == 0 || val.beginsWithIgnoreCase("mailto:")) {
            out.append(tag);
            return;
        }
        // Script links survive just where scripts do, the same condition as in extractScripts.
        // Elsewhere the value becomes '#', which the next test turns into an empty reference, so
        // the link ends up resolved against the base.
        if (val.beginsWithIgnoreCase("javascript:")) {
            if (mhtMode && !dropScripts) {
                out.append(tag);
                return;
            }
            val.setString("#");
        }
        if (val.equals("#"))
            val.clear();
        StringBuffer full;
        buildFullUrl(val.getString(), full, log);
        updateAttributeValue(clean, attr, full.getString());
        out.append(clean);
    });
}

void Mhtml::updateMouseOvers(StringBuffer& html, LogBase& log)
{
    LogContextExitor lc(log, "updateMouseOvers");
    // Single-quoted strings anywhere in the tag are examined, not just those in the handler. In
    // onmouseover="swap('b1','img/on.gif')" the text 'b1' is copied and 'img/on.gif' is listed and
    // replaced.
    walkTags(html, "<a", kToUnquoted, [&](StringBuffer& tag, StringBuffer& out) {
        if (!tag.containsSubstringNoCase("onmouseover")) {
            out.append(tag);
            return;
        }
        const char* p = tag.getString();
        while (*p) {
            if (*p != '\'') {
                out.appendChar(*p++);
                continue;
            }
            const char* close = strchr(p + 1, '\'');
            // An opening quote without a partner: the rest of the tag is copied as it is.
            if (!close) {
                out.append(p);
                break;
            }
            StringBuffer s;
            s.appendN(p + 1, (unsigned)(close - p - 1));
            // Five characters are the least that leave a name before the extension, as in 'a.gif'.
            bool image = s.getSize() >= 5 && (s.endsWithIgnoreCase(".gif") || s.endsWithIgnoreCase(".jpg") ||
                                              s.endsWithIgnoreCase(".bmp") || s.endsWithIgnoreCase(".png"));
            if (!image) {
                out.appendN(p, (unsigned)(close - p + 1));
            } else {
                StringBuffer full, cid;
                buildFullImageUrl(s.getString(), full, log);
                VornUrl::logUrl(log, "mouseOverUrl", full.getString());
                addUrlToUniqueList(full.getString(), cid);
                out.appendChar('\'');
                if (UseCids) {
                    out.append("cid:");
                    out.append(cid);
                } else
                    out.append(full);
                out.appendChar('\'');
            }
            // Continues behind the closing quote; stopping on it would make it open the next
            // string.
            p = close + 1;
        }
    });
}

void Mhtml::updateTagBackgroundImage2(StringBuffer& html, const char* prefix, LogBase& log)
{
    walkTags(html, prefix, kToUnquoted, [&](StringBuffer& tag, StringBuffer& out) {
        StringBuffer clean, val;
        cleanTagAndRead(tag, "background", clean, val, log);
        if (val.getSize() == 0) {
            out.append(tag);
            return;
        }
        StringBuffer full;
        buildFullImageUrl(val.getString(), full, log);
        VornUrl::logUrl(log, "bgUrl", full.getString());
        if (isHtmlUrl(full.getString()))
            return;
        // Unlike an image, a background that is not embedded still gets its absolute URL written
        // into the tag.
        if (toBeEmbedded(full.getString())) {
            StringBuffer ref;
            embedReference(clean, "background", full.getString(), ref);
        } else
            updateAttributeValue(clean, "background", full.getString());
        out.append(clean);
    });
}

// ---- script and style elements ----

void Mhtml::extractScripts(StringBuffer& html, ExtPtrArraySb& scripts, LogBase& log)
{
    LogContextExitor lc(log, "extractScripts");
    // When scripts are kept they are lifted out whole and come back through restoreScripts.
    // Otherwise the list stays empty and nothing is left to restore.
    if (mhtMode && !dropScripts) {
        liftElements(html, "<script", "</script>", kScriptMarker, [&](StringBuffer* el) { scripts.appendSb(el); });
        return;
    }
    // Removed: through "</script>", else through "-->", else up to the next '>'.
    ParseEngine pe;
    pe.setStringSb(html);
    StringBuffer out;
    while (pe.seekAndCopy("<script", out)) {
        // 7 is the length of '<script'; the 9 and 3 added further down step over '</script>' and
        // '-->'.
        out.shorten(7);
        int start = pe.m_cursor - 7;
        const char* from = pe.m_text.getString() + start;
        if (const char* close = stristr(from, "</script>")) {
            pe.m_cursor = start + (int)(close - from) + 9;
        } else if (const char* c2 = strstr(from, "-->")) {
            pe.m_cursor = start + (int)(c2 - from) + 3;
        } else {
            const char* gt = strchr(from, '>');
            pe.m_cursor = gt ? start + (int)(gt - from) : (int)pe.m_text.getSize();
        }
    }
    out.append(rest(pe));
    html.takeSb(out);
}

void Mhtml::restoreScripts(StringBuffer& html, ExtPtrArraySb& scripts)
{
    // The same condition as in extractScripts, so both must run with the same mode. The first
    // script goes to the first marker left, the second to the next, which is correct as long as
    // the passes in between keep the markers in order.
    if (mhtMode && !dropScripts) {
        int n = scripts.getSize();
        for (int i = 0; i < n; ++i)
            if (!html.replaceFirstOccurance(kScriptMarker, scripts.strAt(i)))
                break;
    }
    // Takes out markers that received no script, so none shows up in the finished page. The list
    // is emptied for its next use.
    html.replaceAllOccurances(kScriptMarker, "");
    scripts.removeAllSbs();
}

void Mhtml::extractStyles(StringBuffer& html, _clsTls& tls, bool topLevel, XString& localDir, ExtPtrArraySb& styles,
                          LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor lc(log, "extractStyles");
    // Style text within a page resolves its references against the page's base, and the final
    // slash marks that base as a directory. downloadStyle passes topLevel as false because it has
    // already set styleBaseUrl to suit the sheet.
    if (topLevel && localDir.isEmpty()) {
        styleBaseUrl.setString(currentContext()->baseUrl);
        if (styleBaseUrl.lastChar() != '/')
            styleBaseUrl.appendChar('/');
    }
    liftElements(html, "<style", "</style>", kStyleMarker, [&](StringBuffer* el) {
        // Imports come first, so that background images in the imported text are found by the next
        // call. The array then takes over the element.
        handleStyleImports(*el, tls, localDir, log, pm, 0);
        updateStyleBgImages_2(*el, tls, localDir.getUtf8(), log);
        styles.appendSb(el);
    });
}

void Mhtml::restoreStyles(StringBuffer& html, ExtPtrArraySb& styles)
{
    // Works like restoreScripts but in every mode, since style elements are kept in all of them.
    int n = styles.getSize();
    for (int i = 0; i < n; ++i)
        if (!html.replaceFirstOccurance(kStyleMarker, styles.strAt(i)))
            break;
    html.replaceAllOccurances(kStyleMarker, "");
    styles.removeAllSbs();
}

// ---- style imports and background images ----

void Mhtml::handleStyleImports(StringBuffer& css, _clsTls& tls, XString& localDir, LogBase& log,
                               ProgressMonitor* pm, int depth)
{
    LogContextExitor lc(log, "handleStyleImports");
    StringBuffer seen("|");
    // Each round removes or replaces one statement; the bound only guards
    // against a statement that can do neither.
    for (int round = 0; round < 10000 && css.containsSubstring("@import"); ++round) {
        const char* text = css.getString();
        const char* at = strstr(text, "@import");
        const char* p = at + 7;
        while (isBlank(*p))
            ++p;
        if (!*p)
            return;
        // The 'url(' is optional: both '@import url("a.css");' and '@import "a.css";' arrive at
        // the quote below.
        if (strncmp(p, "url(", 4) == 0)
            p += 4;
        while (isBlank(*p))
            ++p;
        StringBuffer ref;
        if (*p == '"' || *p == '\'') {
            const char* q = strchr(p + 1, *p);
            if (!q)
                return;
            ref.appendN(p + 1, (unsigned)(q - p - 1));
        } else {
            // Without quotes the name runs to the semicolon, so 'url(a.css);' gives 'a.css)' and
            // the loop below takes off the parenthesis.
            const char* q = strchr(p, ';');
            if (!q)
                return;
            ref.appendN(p, (unsigned)(q - p));
        }
        while (ref.lastChar() == ')')
            ref.shorten(1);
        // A statement without a semicolon ends the whole pass and leaves the remaining text as it
        // is.
        const char* semi = strchr(at, ';');
        if (!semi)
            return;
        StringBuffer statement;
        statement.appendN(at, (unsigned)(semi - at + 1));

        StringBuffer url;
        // styleBaseUrl is filled when the style text has a base of its own; without one the
        // reference is treated like an image's.
        if (styleBaseUrl.getSize() > 0)
            VornUrl::CombineUrl(styleBaseUrl.getString(), ref.getString(), url, log);
        else
            buildFullImageUrl(ref.getString(), url, log);
        StringBuffer shown;
        // The URL may carry a login, so the log gets a form without the password; the fetch uses
        // the full one.
        VornUrl::withoutPassword(url.getString(), shown);
        log.LogDataQP_sb("StyleUrlQP", shown);

        StringBuffer key("|");
        key.append(url);
        key.appendChar('|');
        // A sheet already met in this call, or one at depth 8, has its statement deleted without
        // being loaded.
        if (seen.containsSubstringNoCase(key.getString()) || depth >= kMaxImportDepth) {
            css.replaceFirstOccurance(statement.getString(), "");
            continue;
        }
        // Noted before the fetch on purpose. If getImage fails, the statement is still in css; the
        // next round finds the URL in the list and deletes it. Noting it after the fetch would try
        // the same URL again and again.
        seen.append(url);
        seen.appendChar('|');
        XString loc, outDir;
        locationToUtf8(url.getString(), loc);
        DataBuffer bytes;
        if (!getImage(loc, tls, bytes, localDir, outDir, log, pm))
            continue;
        // The text is placed in the middle of another sheet, where a byte order mark would be a
        // stray character.
        dropUtf8Bom(bytes, 3);
        StringBuffer sheet;
        sheet.append(bytes);
        sheet.appendChar('\n');
        if (sheet.containsSubstring("@import")) {
            // Imports within the fetched sheet are relative to that sheet, not to the one
            // importing it. styleBaseUrl is a member shared by all levels, so it has to be put
            // back for the statements that follow.
            StringBuffer savedBase(styleBaseUrl);
            styleBaseUrl.setString(url);
            handleStyleImports(sheet, tls, localDir, log, pm, depth + 1);
            styleBaseUrl.setString(savedBase);
        }
        css.replaceFirstOccurance(statement.getString(), sheet.getString());
    }
}

void Mhtml::updateStyleBgImages_2(StringBuffer& css, _clsTls&, const char* base, LogBase& log)
{
    LogContextExitor lc(log, "updateStyleBgImages_2");
    // The search in updateStyleBgImages2_2 is case-sensitive, so the upper-case spelling is
    // brought to the one it looks for.
    css.replaceAllOccurances("BACKGROUND-IMAGE", "background-image");
    if (!mhtMode)
        return;
    // One declaration is dealt with per call, up to 120 in a sheet; false means that there is
    // nothing further to do.
    for (int i = 0; i < 120; ++i)
        if (!updateStyleBgImages2_2(css, base, log))
            break;
    // Gives handled declarations their names back. Leaving this out would leave style text that no
    // browser understands.
    css.replaceAllOccurances("ab8s9asdfsld", "background-image");
    css.replaceAllOccurances("ufr8fk37djf7ff", "background");
}

// Deals with the first declaration that still has its own name, then renames it so that the next
// call gets to the one behind it. Returns false when none is found or its form is not understood.
bool Mhtml::updateStyleBgImages2_2(StringBuffer& css, const char* base, LogBase& log)
{
    LogContextExitor lc(log, "updateStyleBgImages2_2");
    // Brings the shorthand into the spelling that markHandled searches for.
    css.replaceAllOccurances("background: url(", "background:url(");
    const char* text = css.getString();
    const char* v = nullptr;
    bool shorthand = false;
    // The long form has priority: the shorthand is looked for once no 'background-image' is left.
    const char* name = strstr(text, "background-image");
    if (name) {
        v = name + 16;
    } else {
        const char* s = text;
        while ((s = strstr(s, "background")) != nullptr) {
            // 'background' has 10 letters. A hyphen behind it means another property, such as
            // 'background-color', and the search moves on.
            if (s[10] != '-')
                break;
            s += 10;
        }
        if (!s)
            return false;
        shorthand = true;
        name = s;
        const char* q = s + 10;
        while (*q == ' ' || *q == '\t')
            ++q;
        v = s + 10;
        if (*q == ':') {
            ++q;
            while (isBlank(*q))
                ++q;
            // Steps over a six-digit colour in front of the image: in 'background:#ffffff
            // url(a.gif)' the '#' and its six digits are 7 characters, which leaves v at 'url('.
            if (*q == '#' && strlen(q) >= 7) {
                q += 7;
                while (isBlank(*q))
                    ++q;
            }
            v = q;
        }
    }
    auto markHandled = [&]() {
        if (shorthand)
            css.replaceFirstOccurance("background:url", "ufr8fk37djf7ff:url");
        else
            css.replaceFirstOccurance("background-image", "ab8s9asdfsld");
    };
    // After the long form v stands right behind the name, so the colon and the blanks around it
    // are skipped here. A shorthand already at 'url(' does not come in.
    if (strncmp(v, "url(", 4) != 0) {
        while (isBlank(*v))
            ++v;
        if (*v != ':')
            return false;
        ++v;
        while (isBlank(*v))
            ++v;
    }
    // A value such as 'none' has no image to fetch. It still has to be renamed, or the next call
    // would find the same declaration again.
    if (strncmp(v, "url(", 4) != 0) {
        markHandled();
        return true;
    }
    const char* close = strchr(v + 4, ')');
    StringBuffer refText;
    refText.appendN(v + 4, close ? (unsigned)(close - v - 4) : (unsigned)strlen(v + 4));
    StringBuffer ref(refText);
    ref.removeCharOccurances('"');
    if (ref.getSize() >= 2 && ref.charAt(0) == '\'' && ref.lastChar() == '\'') {
        ref.shorten(1);
        ref.removeChunk(0, 1);
    }
    // The reference without its quotes is what gets searched for in css. The quotes in the sheet
    // therefore stay around the new value: url("a.gif") becomes url("cid:...").
    refText.setString(ref);
    StringBuffer abs;
    bool isCid = ref.beginsWithIgnoreCase("cid:");
    // A web sheet's references are combined with its URL. With a local directory given they stay
    // as written. Failing both, a leading slash is resolved against the page's root and other
    // forms are left alone. A 'cid:' reference passes the first two cases unchanged.
    if (styleBaseUrl.getSize() > 0) {
        if (isCid)
            abs.setString(ref);
        else {
            VornUrl::CombineUrl(styleBaseUrl.getString(), ref.getString(), abs, log);
            VornUrl::logUrl(log, "combinedBgUrl", abs.getString());
        }
    } else if (base && *base) {
        abs.setString(ref);
        if (!isCid)
            VornUrl::logUrl(log, "combinedBgPath2", abs.getString());
    } else if (ref.charAt(0) == '/') {
        buildFullUrl(ref.getString(), abs, log);
        VornUrl::logUrl(log, "combinedBgUrl_1", abs.getString());
    } else {
        abs.setString(ref);
        VornUrl::logUrl(log, "combinedBgUrl_2", abs.getString());
    }
    // An empty 'url()' offers nothing to search for or list, so it is just marked as handled. A
    // 'cid:' reference is not listed again, since it already names a part.
    if (refText.getSize() > 0) {
        if (toBeEmbedded(abs.getString()) && !abs.beginsWithIgnoreCase("cid:")) {
            StringBuffer cid;
            addUrlToUniqueList(abs.getString(), cid);
            StringBuffer r("cid:");
            r.append(cid);
            css.replaceFirstOccurance(refText.getString(), UseCids ? r.getString() : abs.getString());
        } else
            css.replaceFirstOccurance(refText.getString(), abs.getString());
    }
    markHandled();
    return true;
}

// ---- external style sheets ----

bool Mhtml::downloadStyle(const char* location, _clsTls& tls, StringBuffer& out, XString& localDir, LogBase& log,
                          ProgressMonitor* pm)
{
    LogContextExitor lc(log, "downloadStyle");
    if (!location)
        return false;
    VornUrl::logUrl(log, "urlOrFilepath", location);
    StringBuffer base;
    if (strncasecmp(location, "http:", 5) == 0 || strncasecmp(location, "https:", 6) == 0) {
        // References in a sheet from the web are relative to the sheet, so its own URL becomes the
        // base for the calls below. The member keeps this value after the return.
        styleBaseUrl.setString(location);
    } else {
        styleBaseUrl.clear();
        base.setString(location);
        base.replaceCharUtf8('\\', '/');
        if (!base.chopAtLastChar('/'))
            base.clear();
        // These directories say no more than 'here' or the root and are treated like no directory.
        if (base.equals(".") || base.equals("/") || base.equals("./") || base.equals("\\") || base.equals(".\\"))
            base.clear();
    }
    XString loc, outDir;
    locationToUtf8(location, loc);
    DataBuffer bytes;
    // out is not touched before this point, so after a failure the caller's text is as it was.
    if (!getImage(loc, tls, bytes, localDir, outDir, log, pm))
        return false;
    dropUtf8Bom(bytes, 3);
    StringBuffer sheet;
    sheet.append(bytes);
    ExtPtrArraySb lifted;
    lifted.m_ownsObjects = true;
    // The file may itself contain style elements. They are taken out with their imports and images
    // done, and written ahead of the new element.
    extractStyles(sheet, tls, false, localDir, lifted, log, pm);
    // The markers are deleted, not filled again, because a style element cannot stand inside the
    // one written below.
    sheet.replaceAllOccurances(kStyleMarker, "");
    // The same order as in extractStyles: what the imports bring in also needs its images handled.
    handleStyleImports(sheet, tls, localDir, log, pm, 0);
    updateStyleBgImages_2(sheet, tls, base.getString(), log);
    for (int i = 0; i < lifted.getSize(); ++i)
        out.append(lifted.strAt(i));
    // The comment signs hide the style text from programs that do not know the element; browsers
    // ignore them in CSS.
    out.append("\n<STYLE TYPE=\"text/css\">\n<!--\n");
    out.append(sheet);
    out.append("\n-->\n</STYLE>\n");
    return true;
}

void Mhtml::addExtraStyleSheets(StringBuffer& html, _clsTls& tls, XString& localDir, LogBase& log,
                                ProgressMonitor* pm)
{
    LogContextExitor lc(log, "addExtraStyleSheets");
    if (extraStyleSheets.getSize() == 0)
        return;
    // One spelling is enough for the searches below.
    html.replaceFirstOccurance("</HEAD>", "</head>");
    for (int i = 0; i < extraStyleSheets.getSize(); ++i) {
        if (!html.containsSubstring("</head>"))
            return;
        StringBuffer text;
        if (!downloadStyle(extraStyleSheets.strAt(i), tls, text, localDir, log, pm))
            continue;
        // The end tag is written back behind the sheet, so the next sheet lands after this one and
        // the order of the list is kept, which matters because later CSS rules override earlier
        // ones.
        text.append("\n</head>");
        html.replaceFirstOccurance("</head>", text.getString());
    }
}

void Mhtml::updateLinkHrefs(StringBuffer& html, _clsTls& tls, XString& localDir, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor lc(log, "updateLinkHrefs");
    walkTags(html, "<link", kToUnquoted, [&](StringBuffer& tag, StringBuffer& out) {
        StringBuffer clean, type, href, media;
        cleanHtmlTag(tag.getString(), clean, log);
        // Mends values whose quotes were escaped: href="\"a.css\"" becomes href="a.css" after the
        // two replacements.
        clean.replaceAllOccurances("\"\\\"", "\"");
        clean.replaceAllOccurances("\\\"\"", "\"");
        HtmlHelp::getAttributeValue2(clean.getString(), "type", type);
        // Many links give no type, so rel stands in for it; that is why the test below accepts
        // both 'text/css' and 'stylesheet'.
        if (type.getSize() == 0)
            HtmlHelp::getAttributeValue2(clean.getString(), "rel", type);
        HtmlHelp::getAttributeValue2(clean.getString(), "href", href);
        // Other links, such as icons, are not fetched; their address is just made absolute.
        if (!type.equalsIgnoreCase("text/css") && !type.equalsIgnoreCase("stylesheet")) {
            if (href.getSize() == 0) {
                out.append(tag);
                return;
            }
            if (href.equals("#"))
                href.clear();
            StringBuffer full;
            buildFullUrl(href.getString(), full, log);
            updateAttributeValue(clean, "href", full.getString());
            out.append(clean);
            return;
        }
        if (href.getSize() == 0) {
            log.LogError("Cannot find href in link tag");
            VornUrl::logUrl(log, "link_tag", tag.getString());
            out.append(tag);
            return;
        }
        HtmlHelp::getAttributeValue2(clean.getString(), "media", media);
        media.trim2();
        media.toLowerCase();
        // A sheet for other media, such as media="print", is dropped with its tag. 'screen, print'
        // is kept, and so is a link without a media attribute.
        if (media.getSize() > 0 && !media.containsSubstring("screen") && !media.containsSubstring("all"))
            return;
        StringBuffer loc;
        // For a page read from a file the href stays relative, because getImage joins it to
        // localDir.
        if (isLocalFile)
            loc.setString(href);
        else
            buildFullUrl(href.getString(), loc, log);
        if (loc.getSize() >= 2 && loc.charAt(0) == '\'' && loc.lastChar() == '\'') {
            loc.shorten(1);
            loc.removeChunk(0, 1);
        }
        StringBuffer text;
        // On success the style elements take the place of the link. On failure the original link
        // stays, so a browser may still load the sheet itself.
        if (downloadStyle(loc.getString(), tls, text, localDir, log, pm)) {
            LogContextExitor ec(log, "external_content");
            VornUrl::logUrl(log, "contentLocation1", loc.getString());
            log.LogInfo("Successfully added content (1)");
            out.append(text);
        } else {
            log.LogError("Failed to download style sheet");
            VornUrl::logUrl(log, "style_sheet_url", loc.getString());
            out.append(tag);
        }
    });
}

// ---- removals ----

void Mhtml::removeIframes(StringBuffer& html, LogBase& log)
{
    ParseEngine pe;
    pe.setStringSb(html);
    StringBuffer out;
    while (pe.seekAndCopy("<iframe", out)) {
        out.shorten(7);
        int start = pe.m_cursor - 7;
        const char* from = pe.m_text.getString() + start;
        const char* close = stristr(from, "</iframe>");
        // The opening text has already been taken off out, so the cursor goes back to it and the
        // tail copied at the end contains it. Nothing behind an unclosed frame is lost.
        if (!close) {
            log.LogError("Unclosed IFRAME!");
            pe.m_cursor = start;
            break;
        }
        pe.m_cursor = start + (int)(close - from) + 9;
    }
    out.append(rest(pe));
    html.takeSb(out);
}

void Mhtml::removeComments(StringBuffer& html)
{
    // Style text has to be lifted out while this runs: downloadStyle wraps its CSS in '<!--' and
    // '-->', and the sheet would be deleted as a comment.
    ParseEngine pe;
    pe.setStringSb(html);
    StringBuffer out;
    while (pe.seekAndCopy("<!--", out)) {
        out.shorten(4);
        int start = pe.m_cursor - 4;
        const char* from = pe.m_text.getString() + start;
        // The search starts behind the opening, so the dashes of '<!-->' do not close the comment
        // they open.
        const char* close = strstr(from + 4, "-->");
        if (!close) {
            pe.m_cursor = start;
            break;
        }
        int after = start + (int)(close - from) + 3;
        // Conditional comments hold markup that some browsers act on, so they are copied whole.
        if (strncmp(from, "<!--[if", 7) == 0)
            out.appendN(from, (unsigned)(after - start));
        pe.m_cursor = after;
    }
    out.append(rest(pe));
    html.takeSb(out);
}

void Mhtml::removeNoScriptTags(StringBuffer& html)
{
    // Just the tags go and their content stays, so the text meant for readers without scripts
    // becomes a normal part of the page.
    html.replaceAllOccurances("<NOSCRIPT>", "");
    html.replaceAllOccurances("<noscript>", "");
    html.replaceAllOccurances("</NOSCRIPT>", "");
    html.replaceAllOccurances("</noscript>", "");
}

void Mhtml::removeTagEvents(StringBuffer& html)
{
    // Handlers are of use just where the scripts they call are kept, hence the same condition as
    // in extractScripts.
    if (mhtMode && !dropScripts)
        return;
    static const char* names[] = {
        "onselectionchange", "onLoad", "onMouseOut", "onMouseOver", "onSelectStart", "onSelect", "onMoveEnd",
        "onMoveStart", "onMove", "onChange", "onClick", "onDblClick", "onMouseDown", "onMouseMove", "onMouseEnter",
        "onMouseLeave", "onResizeEnd", "onResizeStart", "onResize", "onAbort", "onDrop", "onfinish", "onstop",
        "onstart", "onscroll", "onpaste", "onhelp", "onBlur", "onDragDrop", "onErrorUpdate", "onError",
        "onFocusIn", "onFocusOut", "onFocus", "onKeyDown", "onKeyPress", "onKeyUp", "onReset", "onSubmit",
        "onUnload", "onbeforeactivate", "onbeforecopy", "onbeforecut", "onbeforedeactivate", "onbeforeeditfocus",
        "onbeforecut", "onbeforepaste", "onbeforeprint", "onbeforeunload", "onbeforeupdate", "onactivate",
        "onafterprint", "onafterupdate", "onbounce", "oncellchange", "oncontextmenu", "oncontrolselect", "oncopy",
        "oncut", "ondataavailable", "ondatasetchanged", "ondatasetcomplete", "ondeactivate", "ondragend",
        "ondragenter", "ondragleave", "ondragover", "ondragstart", "ondrag", "onfilterchange",
        "onlayoutcomplete", "onlosecapture", "onpropertychange", "onreadystatechange", "onrowenter", "onrowexit",
        "onrowsdelete", "onrowsinserted", "onmouseup", "onmousewheel"};
    // Two searches spare many: when no name of a group occurs in the page, its members are skipped
    // without a search for each. 'onDragDrop' is exempt from the group test and is looked up by
    // itself.
    bool hasBefore = html.containsSubstringNoCase("onBefore");
    bool hasDrag = html.containsSubstringNoCase("ondrag");
    for (const char* n : names) {
        if (strncasecmp(n, "onbefore", 8) == 0 && !hasBefore)
            continue;
        if (strncasecmp(n, "ondrag", 6) == 0 && strcasecmp(n, "ondragdrop") != 0 && !hasDrag)
            continue;
        if (html.containsSubstringNoCase(n))
            removeAttr(html, n);
    }
}

// Works on the whole text, not just within tags. The '=' demanded behind the name keeps 'onMove'
// from cutting into 'onMoveStart='.
void Mhtml::removeAttr(StringBuffer& html, const char* name)
{
    unsigned nlen = (unsigned)strlen(name);
    StringBuffer out;
    const char* p = html.getString();
    while (const char* m = stristr(p, name)) {
        out.appendN(p, (unsigned)(m - p));
        const char* q = m + nlen;
        while (isBlank(*q))
            ++q;
        if (*q != '=') {
            // Not an attribute: the name stays.
            out.appendN(m, (unsigned)(q - m));
            p = q;
            continue;
        }
        ++q;
        while (isBlank(*q))
            ++q;
        // A quoted value is removed together with both quotes, so blanks and '>' within it do not
        // end it early.
        if (*q == '"' || *q == '\'') {
            const char* close = strchr(q + 1, *q);
            q = close ? close + 1 : q + strlen(q);
        } else if (q == m + nlen + 1) {
            // An unquoted value ends at a blank or '>', which stays: '<body onload=go()>' becomes
            // '<body >'. This branch needs '=' and value to follow the name without blanks;
            // otherwise just the name, the '=' and the blanks are removed.
            while (*q && !isBlank(*q) && *q != '>')
                ++q;
        }
        p = q;
    }
    out.append(p);
    html.takeSb(out);
}
