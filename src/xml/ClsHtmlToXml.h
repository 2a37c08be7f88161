// The HtmlToXml class: holds an HTML text and the options of its parser and
// writes the HTML as well-formed XML, to a string or from one file into
// another.
#pragma once

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "xml/HtmlParse.h"

class DataBuffer;
class ClsXml;
class ClsStringArray;
class TreeNode;

class ClsHtmlToXml : public ClsBase {
public:
    ClsHtmlToXml();
    ~ClsHtmlToXml() override;

    ClsHtmlToXml(const ClsHtmlToXml&) = delete;
    ClsHtmlToXml& operator=(const ClsHtmlToXml&) = delete;

    // Null when memory is exhausted.
    static ClsHtmlToXml* createNewCls();

    // ---- properties ----
    bool get_DropCustomTags() const { return m_parser.m_dropCustomTags; }
    void put_DropCustomTags(bool b) { m_parser.m_dropCustomTags = b; }
    int get_Nbsp() const { return m_parser.get_Nbsp(); }
    void put_Nbsp(int mode) { m_parser.put_Nbsp(mode); }
    void get_XmlCharset(XString& out);
    void put_XmlCharset(XString& value);
    void get_Html(XString& out);
    // Every "<a>" and "<A>" is stored as "</a>": a bare anchor start tag
    // in such pages ends the link before it.
    void put_Html(XString& html);
    void put_HtmlUtf8(const char* html);

    // ---- parser options ----
    void DropTagType(XString& name);
    void UndropTagType(XString& name);
    void DropTagTypeA(const char* name);
    void DropTextFormattingTags();
    void UndropTextFormattingTags();

    // ---- input ----
    // The bytes are read in the charset they declare (else ISO-8859-1).
    void SetHtmlBytes(const DataBuffer& bytes);
    bool SetHtmlFromFile(XString& path);

    // ---- conversion ----
    bool ToXml(XString& xml);
    bool Xml(XString& xml);
    // The conversion for callers that run it under their own lock and log.
    bool toXml(XString& xml, LogBase& log);
    bool ConvertFile(XString& inPath, XString& outPath);

    // ---- files ----
    bool ReadFile(XString& path, DataBuffer& bytes);
    bool WriteFile(XString& path, const DataBuffer& bytes);
    bool ReadFileToString(XString& path, XString& charset, XString& text);
    bool WriteStringToFile(XString& text, XString& path, XString& charset);

    // ---- summaries of a converted document ----
    void GetForms(ClsXml& xml, StringBuffer& out);
    void GetLinks(ClsXml& xml, ClsStringArray& urls, ClsStringArray& texts);
    // The link-text decoding, in place.
    static void unobfuscate(StringBuffer& text);

    HtmlParse m_parser;
    StringBuffer m_xmlCharset;
    XString m_html;

private:
    void setHtmlBytes(DataBuffer& bytes, LogBase& log);
    // Parses text in codePage, writes it as XML with encoding declared as
    // charset into out; false when no root came back.
    bool writeXml(const char* text, int codePage, const char* charset, StringBuffer& out, LogBase& log);
};
