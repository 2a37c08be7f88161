// The HtmlToText class: HTML to plain text. The HTML goes through the
// HtmlToXml engine into an Xml object, whose tree is rendered by fixed
// rules per tag: blank lines around paragraphs and headings, line breaks
// around list items, divisions and cells, indentation of list items and
// block quotes, word wrapping at RightMargin, preformatted text as it is,
// rules drawn with '-', and link targets as "<URL>".
#pragma once

#include "frame/ClsBase.h"

class XString;
class StringBuffer;
class ClsXml;

class ClsHtmlToText : public ClsBase {
public:
    static constexpr int kMaxDepth = 500;

    ClsHtmlToText();
    ~ClsHtmlToText() override;

    ClsHtmlToText(const ClsHtmlToText&) = delete;
    ClsHtmlToText& operator=(const ClsHtmlToText&) = delete;

    // Null when memory is exhausted.
    static ClsHtmlToText* createNewCls();

    int get_RightMargin() const { return m_rightMargin; }
    void put_RightMargin(int n) { m_rightMargin = n; }
    bool get_SuppressLinks() const { return m_suppressLinks; }
    void put_SuppressLinks(bool b) { m_suppressLinks = b; }
    bool get_DecodeHtmlEntities() const { return m_decodeHtmlEntities; }
    void put_DecodeHtmlEntities(bool b) { m_decodeHtmlEntities = b; }

    bool ToText(XString& html, XString& out);
    bool ReadFileToString(XString& path, XString& srcCharset, XString& out);
    bool WriteStringToFile(XString& text, XString& path, XString& charset);

    // ---- the conversion, in calling order ----
    bool toText(XString& html, XString& out, LogBase& log);
    bool xmlToText(const StringBuffer& xml, StringBuffer& out, LogBase& log);
    void recursiveToText(ClsXml& node, int indent, int pre, int depth, StringBuffer& out);
    void textOutUtf8(const char* text, int indent, int pre, StringBuffer& out);
    void drawHr(int indent, StringBuffer& out);

    int m_rightMargin;
    bool m_suppressLinks;
    bool m_decodeHtmlEntities;
};
