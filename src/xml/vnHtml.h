// One HTML text (UTF-8 or any 8-bit text; searches are byte-wise) with the
// helpers that collect its links and hosts, remove its comments and undo
// simple link obfuscation (character references and %XX escapes written
// into anchor tags).
#pragma once

#include "core/StringBuffer.h"

class ExtPtrArraySb;
class HashMap;

class _vnHtml {
public:
    _vnHtml() {}
    virtual ~_vnHtml() {}

    _vnHtml(const _vnHtml&) = delete;
    _vnHtml& operator=(const _vnHtml&) = delete;

    bool setHtml(const StringBuffer& text) { return m_html.setString(text); }
    bool setHtmlN(const char* bytes, unsigned n);
    StringBuffer& getHtml() { return m_html; }
    const char* getHtml_CAREFUL() const { return m_html.getString(); }

    // Drops every "<!" construct (comment, DOCTYPE, CDATA) through its
    // next '>'.
    void removeComments();
    // Markers "<!--name -->" ... "<!--/name -->"; the first pair only.
    void replaceCommentDelimited(const char* name, const char* replacement);
    void deleteCommentDelimited(const char* name);

    // "http://host" and "https://host" of every link, in order.
    void getHyperlinkUrls2(ExtPtrArraySb& out);
    // Host names of getHyperlinkUrls2 as keys of set.
    void addHyperlinkedDomains(HashMap& set);
    // href="..." values cut at their query or escape characters.
    void getHrefs(ExtPtrArraySb& out);
    // Every "<tagName ..." tag without its '>'; clean normalises it.
    void getOpenTags(const char* tagName, bool clean, ExtPtrArraySb& out);
    // The href value of every anchor tag, unchanged.
    void getHrefsNoChopping(ExtPtrArraySb& out);
    // Removes comments, then decodes the text of every anchor tag.
    void unSpam();

    // Link-text decoding in place: "&#NNN;" references and %XX escapes of
    // ASCII characters.
    static void hexDecodeString(StringBuffer& text);
    // The decoding itself, appended to out.
    static void linkTextDecode(const char* s, unsigned n, StringBuffer& out);

private:
    StringBuffer m_html;
};
