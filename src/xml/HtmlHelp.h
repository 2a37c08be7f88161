// Stateless HTML text operations: the declared charset, charset META tags,
// the document's top-level structure, conversion to another charset, tag
// normalisation, attribute values, title, META values, refresh URL, BASE
// href, tag stripping and numeric character references. Everything works
// on bytes with case-insensitive (ASCII) searches; nothing parses the
// document as a whole.
#pragma once

class StringBuffer;
class DataBuffer;
class XString;
class LogBase;
class EncodingConvert;
class ParseEngine;

class HtmlHelp {
public:
    HtmlHelp() {}
    virtual ~HtmlHelp() {}

    // ---- charset declarations ----
    // out is cleared and receives the charset named by the first deciding
    // META tag, else by an XML declaration ("utf-16" is dropped: 8-bit
    // text cannot be UTF-16). html may be null.
    static void getCharset2(const char* html, StringBuffer& out);
    static void getCharset(const StringBuffer& html, StringBuffer& out, LogBase* log);
    // Drops every META tag that declares a charset through Content-Type.
    static void removeCharsetMetaTag(StringBuffer& html, LogBase& log);
    // Completes the structure and puts a Content-Type META declaration of
    // charset right after "<head>"; false when there is no bare "<head>".
    static bool addCharsetMetaTag(StringBuffer& html, const char* charset, LogBase& log);
    // Adds missing html, head and body tags; true when anything changed.
    static bool ensureStructure(StringBuffer& html);
    // Converts html in place to toCharset and rewrites its declaration;
    // fromCharset receives the charset the bytes were read as.
    static bool convertHtml(DataBuffer& html, const char* toCharset, const char* defaultFromCharset,
                            StringBuffer& fromCharset, LogBase& log);

    // ---- tags and attributes ----
    // Normalises the tag at (or after) the engine's cursor into out: one
    // space before each attribute, every value quoted. log may be null.
    static void cleanHtmlTag2(ParseEngine& engine, StringBuffer& out, LogBase* log);
    static void cleanHtmlTag(const char* tagText, StringBuffer& out, LogBase* log);
    // Value of name="..." or name='...' (trimmed, '\' turned into '/');
    // empty when absent. The name must start the tag's attribute text or
    // follow a blank, a quote or a '/', so "id" does not match "pid=".
    static void getAttributeValue(const char* tagText, const char* name, StringBuffer& out);
    // The same with the name after a space; backslashes are kept.
    static void getAttributeValue2(const char* tagText, const char* name, StringBuffer& out);

    // ---- document values ----
    static bool getBase(const char* html, StringBuffer& out);
    static void removeBaseTag(StringBuffer& html);
    static void GetTitleX(XString& html, XString& title);
    static void getTitle(const StringBuffer& html, StringBuffer& title);
    static void getMeta2(const char* html, const char* metaName, StringBuffer& out);
    static void getMeta(const StringBuffer& html, const char* metaName, StringBuffer& out);
    static void GetDescriptionX(XString& html, XString& out);
    static void GetKeywordsX(XString& html, XString& out);
    static void GetDescription(const StringBuffer& html, StringBuffer& out);
    static void GetKeywords(const StringBuffer& html, StringBuffer& out);
    static bool GetMetaRefreshUrl(XString& html, XString& url);
    static bool getRefresh(const DataBuffer& html, StringBuffer& url);

    // ---- text ----
    // Removes every tag in place; quoted parts of tags may hold '>'.
    static void StripHtml(StringBuffer& text);
    // Re-encodes text that looks like ISO-8859-1 (8-bit, but no C2/C3
    // lead byte followed by a continuation byte) as UTF-8.
    static void CheckFixIsoToUtf8(StringBuffer& text, LogBase& log);

    // Decodes decimal and hexadecimal character references ("&#233;",
    // "&#xE9;", also above U+FFFF) of UTF-8 text; named entities are left as
    // written. out is cleared and receives the text in codePage. Never
    // fails: references that do not decode are copied as written.
    static bool DecodeEntities(const StringBuffer& in, DataBuffer& out, int codePage, LogBase& log);

    // Flush of DecodeEntities: the pending UTF-8 text, then the pending
    // UTF-16LE units, converted to codePage and appended; both emptied.
    static void _DecodeEntOut(EncodingConvert& conv, DataBuffer& pending, DataBuffer& units, int codePage,
                              DataBuffer& out, LogBase& log);
};
