#include "xml/ClsHtmlToText.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "xml/ClsHtmlToXml.h"
#include "xml/ClsXml.h"
#include "xml/HtmlHelp.h"

namespace {

inline bool endsWithCrlf(const StringBuffer& s)
{
    return s.endsWith("\r\n");
}

// Blank line: out ends with one empty line (nothing when it already does).
void blankLine(StringBuffer& out)
{
    if (out.endsWith("\r\n\r\n"))
        return;
    out.append(endsWithCrlf(out) ? "\r\n" : "\r\n\r\n");
}

void lineBreak(StringBuffer& out)
{
    if (!endsWithCrlf(out))
        out.append("\r\n");
}

inline bool isWs(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Trims spaces, tabs, CRs and LFs at both ends.
void trimWs(StringBuffer& s)
{
    unsigned n = s.getSize();
    const char* p = s.getString();
    unsigned b = 0;
    while (b < n && isWs(p[b]))
        ++b;
    unsigned e = n;
    while (e > b && isWs(p[e - 1]))
        --e;
    if (b == 0 && e == n)
        return;
    StringBuffer t;
    t.appendN(p + b, e - b);
    s.takeSb(t);
}

bool isHTag(const char* tag)
{
    return tag[0] == 'h' && std::strcmp(tag, "html") != 0 && std::strcmp(tag, "hr") != 0;
}

} // namespace

ClsHtmlToText::ClsHtmlToText() : m_rightMargin(80), m_suppressLinks(false), m_decodeHtmlEntities(true)
{
    m_classCode = 10;
}

ClsHtmlToText::~ClsHtmlToText() {}

ClsHtmlToText* ClsHtmlToText::createNewCls()
{
    return new (std::nothrow) ClsHtmlToText();
}

bool ClsHtmlToText::ToText(XString& html, XString& out)
{
    return runMethod("ToText", [&](LogBase& log) {
        log.LogDataLong("decodeHtmlEntities", m_decodeHtmlEntities ? 1 : 0);
        return toText(html, out, log);
    });
}

bool ClsHtmlToText::ReadFileToString(XString& path, XString& srcCharset, XString& out)
{
    LogContextExitor ctx(this, "ReadFileToString");
    bool ok = false;
    try {
        out.clear();
        ok = out.readFile(path, srcCharset, &m_log);
    }
    catch (const std::bad_alloc&) {
        m_log.LogError("Memory allocation failed.");
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsHtmlToText::WriteStringToFile(XString& text, XString& path, XString& charset)
{
    LogContextExitor ctx(this, "WriteStringToFile");
    try {
        return text.writeToFile(path, charset, &m_log);
    }
    catch (const std::bad_alloc&) {
        m_log.LogError("Memory allocation failed.");
        return false;
    }
}

bool ClsHtmlToText::toText(XString& html, XString& out, LogBase& log)
{
    CritSecExitor lock(this);
    out.clear();
    // The page is a document: a leading byte-order mark is not text.
    StringBuffer src(html.getUtf8Document());
    if (log.m_verbose) {
        StringBuffer head;
        head.appendN(src.getString(), src.getSize() < 512 ? src.getSize() : 512);
        log.LogDataQP_sb("inQP_utf8", head);
    }
    const char* p = src.getString();
    while (*p == ' ' || *p == '\t' || *p == '\r')
        ++p;
    if (*p && *p != '<')
        src.prepend("<html>");

    ClsHtmlToXml* h2x = ClsHtmlToXml::createNewCls();
    if (!h2x) {
        log.LogError("Memory allocation failed.");
        return false;
    }
    XString x;
    x.setFromSbUtf8(src);
    h2x->put_Html(x);
    XString name;
    name.setFromUtf8("br");
    h2x->UndropTagType(name);
    name.setFromUtf8("span");
    h2x->DropTagType(name);
    h2x->put_Nbsp(3);
    XString xml;
    uint32_t t0 = Psdk::getTickCount();
    bool ok = h2x->toXml(xml, log);
    log.LogElapsedMs("toXmlTime", t0);
    h2x->deleteSelf();
    if (!ok) {
        log.LogError("HTML to text conversion failed.");
        return false;
    }

    StringBuffer text;
    {
        LogContextExitor ctx(log, "xmlToText");
        uint32_t t1 = Psdk::getTickCount();
        ok = xmlToText(xml.getUtf8Sb(), text, log);
        log.LogElapsedMs("toTextTime", t1);
    }
    text.decodeXMLSpecial();
    if (m_decodeHtmlEntities) {
        text.decodeAllXmlSpecialUtf8();
        DataBuffer decoded;
        HtmlHelp::DecodeEntities(text, decoded, 65001, log);
        text.clear();
        text.append(decoded);
    }
    out.takeFromUtf8Sb(text);
    return ok;
}

bool ClsHtmlToText::xmlToText(const StringBuffer& xml, StringBuffer& out, LogBase& log)
{
    out.clear();
    ClsXml* doc = ClsXml::createNewCls();
    if (!doc)
        return false;
    doc->loadXml(xml, false, log);
    {
        LogContextExitor ctx(log, "recursiveToText");
        recursiveToText(*doc, 0, 0, 0, out);
    }
    doc->deleteSelf();
    return true;
}

void ClsHtmlToText::recursiveToText(ClsXml& node, int indent, int pre, int depth, StringBuffer& out)
{
    if (depth > kMaxDepth) {
        textOutUtf8("[ERROR: Maximum recursion depth exceeded.]", indent, pre, out);
        return;
    }
    StringBuffer tagSb;
    node.get_Tag(tagSb);
    const char* tag = tagSb.getString();

    if (!std::strcmp(tag, "text")) {
        StringBuffer content;
        node.get_Content(content);
        textOutUtf8(content.getString(), indent, pre, out);
    }

    bool link = false;
    StringBuffer href;
    unsigned linkStart = 0;
    if (!std::strcmp(tag, "a") && !m_suppressLinks) {
        node.getAttrValue("href", href);
        link = true;
        linkStart = out.getSize();
    }

    if (!std::strcmp(tag, "style") || !std::strcmp(tag, "head") || !std::strcmp(tag, "docType") ||
        !std::strcmp(tag, "comment") || !std::strcmp(tag, "script"))
        return;

    if (!std::strcmp(tag, "br")) {
        while (out.lastChar() == ' ')
            out.shorten(1);
        out.append("\r\n");
        return;
    }

    enum { None, Blank, Break } open = None, close = None;
    bool rowEnd = false;
    if (!std::strcmp(tag, "p") || !std::strcmp(tag, "dl") || !std::strcmp(tag, "dt") || !std::strcmp(tag, "dd") ||
        !std::strcmp(tag, "blockquote") || isHTag(tag)) {
        open = close = Blank;
    } else if (!std::strcmp(tag, "li") || !std::strcmp(tag, "ul") || !std::strcmp(tag, "ol") ||
               !std::strcmp(tag, "div")) {
        open = close = Break;
    } else if (!std::strcmp(tag, "tr")) {
        rowEnd = true;
    } else if (!std::strcmp(tag, "td") || !std::strcmp(tag, "th")) {
        close = Break;
    }
    if (open == Blank)
        blankLine(out);
    else if (open == Break)
        lineBreak(out);

    int childPre = pre + (!std::strcmp(tag, "pre") ? 1 : 0);
    int n = node.get_NumChildren();
    for (int i = 0; i < n; ++i) {
        ClsXml* child = node.GetChild(i);
        if (!child)
            continue;
        StringBuffer ct;
        child->get_Tag(ct);
        int childIndent = (ct.equals("li") || ct.equals("blockquote")) ? indent + 4 : indent;
        recursiveToText(*child, childIndent, childPre, depth + 1, out);
        child->deleteSelf();
    }

    if (close == Blank || rowEnd)
        blankLine(out);
    else if (close == Break)
        lineBreak(out);
    else if (!std::strcmp(tag, "hr"))
        drawHr(indent, out);

    if (!link || !href.getSize())
        return;
    if (href.beginsWith("mailto:")) {
        StringBuffer rest(href.getString() + 7);
        href.takeSb(rest);
    }
    if (out.getSize() > linkStart) {
        StringBuffer added(out.getString() + linkStart);
        trimWs(added);
        if (added.equals(href))
            return; // the link's text is its own target
    }
    StringBuffer target;
    target.append3("<", href.getString(), ">");
    if (m_rightMargin != 0) {
        trimWs(out);
        out.append("\r\n");
        target.append("\r\n");
    }
    int saved = m_rightMargin;
    m_rightMargin = 0;
    textOutUtf8(target.getString(), indent, pre, out);
    m_rightMargin = saved;
}

void ClsHtmlToText::drawHr(int indent, StringBuffer& out)
{
    lineBreak(out);
    int width = m_rightMargin > 0 ? m_rightMargin : 80;
    int lead = indent;
    if (m_rightMargin > 0 && m_rightMargin < indent)
        lead = 0;
    int dashes = width;
    if (lead > 0) {
        out.appendCharN(' ', (unsigned)lead);
        dashes = width > lead ? width - lead : 1;
    }
    out.appendCharN('-', (unsigned)dashes);
    out.append("\r\n");
}

void ClsHtmlToText::textOutUtf8(const char* text, int indent, int pre, StringBuffer& out)
{
    if (!text)
        text = "";
    if (pre > 0) {
        if (indent > 0 && endsWithCrlf(out))
            out.appendCharN(' ', (unsigned)indent);
        // Every line break becomes CRLF first, so that each one, whatever
        // the source wrote, is followed by the indentation.
        StringBuffer t(text);
        t.removeCharOccurances('\r');
        t.replaceAllOccurances("\n", "\r\n");
        if (indent > 0) {
            StringBuffer spaces;
            spaces.append("\r\n");
            spaces.appendCharN(' ', (unsigned)indent);
            t.replaceAllOccurances("\r\n", spaces.getString());
        }
        if (endsWithCrlf(out) && t.beginsWith("\r\n"))
            out.shorten(2);
        out.append(t);
        return;
    }

    // The current line is laid out again with the new text.
    StringBuffer line;
    // Searched from the end: the output grows with every call.
    unsigned lineStart = out.getSize();
    while (lineStart > 0 && out.getString()[lineStart - 1] != '\n')
        --lineStart;
    line.appendN(out.getString() + lineStart, out.getSize() - lineStart);
    out.shorten(out.getSize() - lineStart);
    line.appendChar(' ');
    line.append(text);
    line.replaceCharAnsi('\r', ' ');
    line.replaceCharAnsi('\n', ' ');
    line.replaceCharAnsi('\t', ' ');
    line.trimInsideSpaces();
    line.trim2();
    line.replaceAllOccurances("&nbsp;", " ");

    int column = 0;
    if (indent > 0 && endsWithCrlf(out)) {
        out.appendCharN(' ', (unsigned)indent);
        column = indent;
    }
    const int margin = m_rightMargin;
    const char* s = line.getString();
    unsigned n = line.getSize();
    StringBuffer buf;
    // Index in buf of the laid-out line's first byte.
    const unsigned first = 0;
    for (unsigned i = 0; i < n; ++i) {
        buf.appendChar(s[i]);
        if (margin > 0 && column >= margin) {
            unsigned cur = buf.getSize() - 1;
            const char* b = buf.getString();
            int found = -1;
            for (unsigned k = cur, looked = 0; looked < (unsigned)margin; --k, ++looked) {
                if (b[k] == ' ') {
                    found = (int)k;
                    break;
                }
                if (k == first)
                    break;
            }
            if (found > (int)first) {
                StringBuffer tail(b + found + 1);
                buf.shorten(buf.getSize() - (unsigned)found);
                buf.append("\r\n");
                buf.appendCharN(' ', (unsigned)(indent > 0 ? indent : 0));
                buf.append(tail);
                column = (int)tail.getSize();
            } else {
                // A word longer than the margin is cut; the cut waits for
                // the end of a multi-byte character.
                while (i + 1 < n && ((unsigned char)s[i + 1] & 0xC0) == 0x80)
                    buf.appendChar(s[++i]);
                buf.append("\r\n");
                buf.appendCharN(' ', (unsigned)(indent > 0 ? indent : 0));
                column = 0;
            }
        } else {
            ++column;
        }
    }
    out.append(buf);
}
