#include "xml/ClsHtmlToXml.h"

#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/VornCritSec.h"
#include "core/VornObject.h"
#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "io/FileSys.h"
#include "util/ClsStringArray.h"
#include "xml/ClsXml.h"
#include "xml/HtmlHelp.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"
#include "xml/vnHtml.h"

namespace {

constexpr int kCpUtf8 = 65001;
constexpr int kCpLatin1 = 28591;

// CR, LF and TAB to spaces, runs of spaces to one, trimmed.
void squeeze(StringBuffer& s)
{
    s.replaceCharAnsi('\r', ' ');
    s.replaceCharAnsi('\n', ' ');
    s.replaceCharAnsi('\t', ' ');
    s.trimInsideSpaces();
    s.trim2();
}

// An XML encoding name ([A-Za-z][A-Za-z0-9._-]*). The charset a page
// declares is written into the XML declaration only when it is one: any
// other text of a META tag would make the declaration malformed.
bool isEncodingName(const StringBuffer& s)
{
    const char* p = s.getString();
    unsigned n = s.getSize();
    if (n == 0 || !((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')))
        return false;
    for (unsigned i = 1; i < n; ++i) {
        char c = p[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// The charset the page declares, when it can name the XML's encoding;
// otherwise out is left empty and the declared text is logged.
void declaredEncoding(const char* html, StringBuffer& out, LogBase& log)
{
    HtmlHelp::getCharset2(html, out);
    if (out.getSize() && !isEncodingName(out)) {
        log.LogDataSb("unusableCharset", out);
        out.clear();
    }
}

// The attribute's value, "" when absent.
void attr(TreeNode* n, const char* name, StringBuffer& out)
{
    out.clear();
    n->getAttributeValue(name, out);
}

} // namespace

ClsHtmlToXml::ClsHtmlToXml() {}

ClsHtmlToXml::~ClsHtmlToXml() {}

ClsHtmlToXml* ClsHtmlToXml::createNewCls()
{
    return new (std::nothrow) ClsHtmlToXml();
}

void ClsHtmlToXml::get_XmlCharset(XString& out)
{
    CritSecExitor lock(this);
    out.setFromSbUtf8(m_xmlCharset);
}

void ClsHtmlToXml::put_XmlCharset(XString& value)
{
    CritSecExitor lock(this);
    m_xmlCharset.setString(value.getUtf8());
}

void ClsHtmlToXml::get_Html(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_html);
}

void ClsHtmlToXml::put_Html(XString& html)
{
    CritSecExitor lock(this);
    m_html.copyFromX(html);
    m_html.replaceAllOccurancesUtf8("<a>", "</a>");
    m_html.replaceAllOccurancesUtf8("<A>", "</a>");
}

void ClsHtmlToXml::put_HtmlUtf8(const char* html)
{
    XString x;
    x.setFromUtf8(html ? html : "");
    put_Html(x);
}

void ClsHtmlToXml::DropTagType(XString& name)
{
    CritSecExitor lock(this);
    m_parser.dropTagType(name.getAnsi());
}

void ClsHtmlToXml::UndropTagType(XString& name)
{
    CritSecExitor lock(this);
    m_parser.undropTagType(name.getAnsi());
}

void ClsHtmlToXml::DropTagTypeA(const char* name)
{
    CritSecExitor lock(this);
    m_parser.dropTagType(name);
}

void ClsHtmlToXml::DropTextFormattingTags()
{
    CritSecExitor lock(this);
    m_parser.dropTextFormattingTags();
}

void ClsHtmlToXml::UndropTextFormattingTags()
{
    CritSecExitor lock(this);
    m_parser.undropTextFormattingTags();
}

void ClsHtmlToXml::setHtmlBytes(DataBuffer& bytes, LogBase& log)
{
    StringBuffer text;
    text.append(bytes);
    StringBuffer charset;
    HtmlHelp::getCharset(text, charset, &log);
    int cp;
    if (charset.getSize()) {
        log.LogDataSb("detectedCharset", charset);
        StringBuffer name(charset);
        cp = CharsetNaming::GetCodePage(name);
    } else {
        log.LogInfo("No detected charset, assuming iso-8859-1.");
        cp = kCpLatin1;
    }
    // The page is a document: a leading UTF-8 byte-order mark is not text.
    m_html.clear();
    if (cp != 0 && cp != kCpUtf8) {
        EncodingConvert conv;
        DataBuffer utf8;
        conv.EncConvert(cp, kCpUtf8, bytes.getData2(), bytes.getSize(), utf8, log);
        m_html.appendUtf8Document(reinterpret_cast<const char*>(utf8.getData2()), utf8.getSize());
    } else {
        m_html.appendUtf8Document(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
    }
}

void ClsHtmlToXml::SetHtmlBytes(const DataBuffer& bytes)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "SetHtmlBytes");
    try {
        setHtmlBytes(DataBufferView(bytes), m_log);
    }
    catch (const std::bad_alloc&) {
        m_log.LogError("Memory allocation failed.");
    }
}

bool ClsHtmlToXml::SetHtmlFromFile(XString& path)
{
    return runMethod("SetHtmlFromFile", [&](LogBase& log) {
        log.LogDataX("filepath", path);
        DataBuffer bytes;
        if (!bytes.loadFileX(path, &log))
            return false;
        setHtmlBytes(bytes, log);
        return true;
    });
}

bool ClsHtmlToXml::writeXml(const char* text, int codePage, const char* charset, StringBuffer& out, LogBase& log)
{
    TreeNode* root = m_parser.parseHtml(text, codePage, log);
    if (!root) {
        log.LogError("Failed to parse HTML");
        return false;
    }
    root->setDocEncoding(charset);
    out.clear();
    root->createXML(false, out, 0, 0, false, log);
    VornObject::deleteObject(root->m_treeInfo);
    return true;
}

bool ClsHtmlToXml::toXml(XString& xml, LogBase& log)
{
    const char* text;
    int cp;
    if (m_html.getAnsiReady() && !m_html.getUtf8Ready()) {
        cp = (int)Psdk::getAnsiCodePage();
        if (cp == 20127)
            cp = kCpLatin1;
        text = m_html.getAnsi();
    } else {
        cp = kCpUtf8;
        text = m_html.getUtf8();
    }
    log.LogDataLong("HtmlCodePage", cp);

    StringBuffer charset;
    if (m_xmlCharset.getSize()) {
        charset.setString(m_xmlCharset);
        log.LogDataSb("charset1", charset);
    } else {
        declaredEncoding(text, charset, log);
        if (charset.getSize()) {
            log.LogDataSb("charset2", charset);
        } else {
            CharsetNaming::GetCharsetName(cp, charset);
            log.LogDataSb("charset3", charset);
        }
    }
    StringBuffer out;
    if (!writeXml(text, cp, charset.getString(), out, log))
        return false;
    xml.clear();
    xml.takeFromUtf8Sb(out);
    return true;
}

bool ClsHtmlToXml::ToXml(XString& xml)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "ToXml");
    try {
        return toXml(xml, m_log);
    }
    catch (const std::bad_alloc&) {
        m_log.LogError("Memory allocation failed.");
        return false;
    }
}

bool ClsHtmlToXml::Xml(XString& xml)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "Xml");
    try {
        return toXml(xml, m_log);
    }
    catch (const std::bad_alloc&) {
        m_log.LogError("Memory allocation failed.");
        return false;
    }
}

bool ClsHtmlToXml::ConvertFile(XString& inPath, XString& outPath)
{
    return runMethod("ConvertFile", [&](LogBase& log) {
        log.LogDataX("inputFile", inPath);
        log.LogDataX("outputFile", outPath);
        DataBuffer bytes;
        if (!bytes.loadFileX(inPath, &log))
            return false;

        unsigned probe = bytes.getSize() < 16 ? bytes.getSize() : 16;
        unsigned zeros = 0;
        for (unsigned i = 0; i < probe; ++i)
            if (bytes.getData2()[i] == 0)
                ++zeros;
        StringBuffer text;
        int cp;
        if (zeros >= 5) {
            // UTF-16LE (a byte-order mark is dropped by the converter).
            EncodingConvert conv;
            DataBuffer utf8;
            conv.EncConvert(1200, kCpUtf8, bytes.getData2(), bytes.getSize() & ~1u, utf8, log);
            text.append(utf8);
            m_xmlCharset.setString("utf-8");
            cp = kCpUtf8;
        } else {
            text.append(bytes);
            StringBuffer declared;
            HtmlHelp::getCharset2(text.getString(), declared);
            if (declared.getSize())
                cp = CharsetNaming::GetCodePage(declared);
            else if (m_xmlCharset.getSize())
                cp = CharsetNaming::GetCodePage_p(m_xmlCharset.getString());
            else
                cp = kCpLatin1;
        }

        StringBuffer charset;
        if (m_xmlCharset.getSize()) {
            charset.setString(m_xmlCharset);
        } else {
            declaredEncoding(text.getString(), charset, log);
            if (!charset.getSize())
                charset.setString("iso-8859-1");
        }
        StringBuffer out;
        if (!writeXml(text.getString(), cp, charset.getString(), out, log))
            return false;
        XString xml;
        xml.takeFromUtf8Sb(out);
        StringBuffer outPathUtf8(outPath.getUtf8());
        if (!xml.saveToFile(outPathUtf8.getString(), charset.getString())) {
            log.LogError("Failed to write the XML file.");
            return false;
        }
        return true;
    });
}

bool ClsHtmlToXml::ReadFile(XString& path, DataBuffer& bytes)
{
    return runMethod("ReadFile", [&](LogBase& log) {
        bytes.clear();
        if (bytes.loadFileX(path, &log))
            return true;
        log.LogError("Failed to read file");
        return false;
    });
}

bool ClsHtmlToXml::WriteFile(XString& path, const DataBuffer& bytes)
{
    return runMethod("WriteFile", [&](LogBase& log) {
        return FileSys::writeFileX(path, reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize(), &log);
    });
}

bool ClsHtmlToXml::ReadFileToString(XString& path, XString& charset, XString& text)
{
    LogContextExitor ctx(this, "ReadFileToString");
    bool ok = false;
    try {
        text.clear();
        ok = text.readFile(path, charset, &m_log);
    }
    catch (const std::bad_alloc&) {
        m_log.LogError("Memory allocation failed.");
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsHtmlToXml::WriteStringToFile(XString& text, XString& path, XString& charset)
{
    LogContextExitor ctx(this, "WriteStringToFile");
    bool ok = false;
    try {
        // With the charset's byte-order mark, where it has one.
        StringBuffer p(path.getUtf8());
        StringBuffer cs(charset.getUtf8());
        ok = text.saveToFile2(p.getString(), cs.getString(), true);
        if (!ok)
            m_log.LogError("Failed to write file");
    }
    catch (const std::bad_alloc&) {
        m_log.LogError("Memory allocation failed.");
    }
    logSuccessFailure(ok);
    return ok;
}

void ClsHtmlToXml::GetForms(ClsXml& xml, StringBuffer& out)
{
    CritSecExitor lock(this);
    TreeNode* top = xml.getTreeNode();
    if (!top || !top->isValid())
        return;
    StringBuffer a, b, c;
    // Depth first, the node before its children, without recursion.
    std::vector<TreeNode*> todo{top};
    while (!todo.empty()) {
        TreeNode* n = todo.back();
        todo.pop_back();
        for (int i = n->getNumChildren() - 1; i >= 0; --i)
            todo.push_back(n->getChild(i));
        const char* tag = n->getTag();
        if (!std::strcmp(tag, "form")) {
            attr(n, "name", a);
            attr(n, "action", b);
            out.append("--form\nName:");
            out.append(a);
            out.append("\nAction:");
            out.append(b);
            out.append("\n");
        } else if (!std::strcmp(tag, "input")) {
            attr(n, "type", a);
            if (a.equals("submit") || a.equals("reset"))
                continue;
            attr(n, "name", b);
            attr(n, "value", c);
            out.append("----input\nType:");
            out.append(a);
            out.append("\nName:");
            out.append(b);
            out.append("\nValue:");
            out.append(c);
            out.append("\n");
        } else if (!std::strcmp(tag, "select")) {
            attr(n, "name", a);
            out.append("----select\nName:");
            out.append(a);
            out.append("\n");
        } else if (!std::strcmp(tag, "option")) {
            attr(n, "value", a);
            b.clear();
            if (TreeNode* first = n->getFirstChild())
                b.append(first->getContent());
            squeeze(b);
            out.append("------option\nValue:");
            out.append(a);
            out.append("\nText:");
            out.append(b);
            out.append("\n");
        } else if (!std::strcmp(tag, "textarea")) {
            attr(n, "name", a);
            out.append("----textarea\nName:");
            out.append(a);
            out.append("\n");
        }
    }
}

void ClsHtmlToXml::GetLinks(ClsXml& xml, ClsStringArray& urls, ClsStringArray& texts)
{
    CritSecExitor lock(this);
    urls.put_Unique(false);
    texts.put_Unique(false);
    for (const char* linkTag : {"a", "area"}) {
        ClsXml* prev = nullptr;
        for (;;) {
            ClsXml* found = xml.searchForTag(prev, linkTag);
            if (prev)
                prev->deleteSelf();
            prev = found;
            if (!found)
                break;
            TreeNode* el = found->getTreeNode();
            if (!el)
                continue;
            // The link text: every text below, then every image's alt.
            StringBuffer text, alts, v;
            std::vector<TreeNode*> todo;
            for (int i = el->getNumChildren() - 1; i >= 0; --i)
                todo.push_back(el->getChild(i));
            while (!todo.empty()) {
                TreeNode* n = todo.back();
                todo.pop_back();
                for (int i = n->getNumChildren() - 1; i >= 0; --i)
                    todo.push_back(n->getChild(i));
                if (n->tagEquals("text")) {
                    if (text.getSize())
                        text.appendChar(' ');
                    text.append(n->getContent());
                } else if (n->tagEquals("img")) {
                    attr(n, "alt", v);
                    if (!v.getSize())
                        attr(n, "ALT", v);
                    if (v.getSize()) {
                        alts.appendChar(' ');
                        alts.append(v);
                    }
                }
            }
            text.append(alts);

            StringBuffer href;
            attr(el, "href", href);
            if (!href.getSize())
                attr(el, "HREF", href);
            if (!href.getSize())
                continue;
            unobfuscate(href);
            href.trim2();
            urls.appendUtf8(href.getString());
            squeeze(text);
            text.toLowerCase();
            texts.appendUtf8(text.getString());
        }
    }
}

void ClsHtmlToXml::unobfuscate(StringBuffer& text)
{
    _vnHtml::hexDecodeString(text);
}
