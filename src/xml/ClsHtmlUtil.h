// HTML text utilities on top of the link helpers: entity decoding, comment
// removal and lists of a page's link targets, plain, absolute or filtered.
// No lock and no log context: each call is a plain function of its
// arguments.
#pragma once

#include "frame/ClsBase.h"

class XString;
class StringBuffer;
class ClsStringArray;

class ClsHtmlUtil : public ClsBase {
public:
    ClsHtmlUtil() {}
    ~ClsHtmlUtil() override {}

    // Null when memory is exhausted.
    static ClsHtmlUtil* createNewCls();

    void EntityDecode(XString& in, XString& out);
    void RemoveComments(XString& in, XString& out);
    // Unique on; every href not beginning with '#'.
    void GetHyperlinkedUrls(XString& html, ClsStringArray& out);
    // Unique on; every href beginning with "http" (that case).
    void GetNonRelativeHrefUrls(XString& html, ClsStringArray& out);
    // The same over UTF-8 text; with a filter, only values holding it
    // (ignoring case).
    void GetNonRelativeHrefUrlsUtf8(const StringBuffer& html, ClsStringArray& out, const char* filter);
    // Every href resolved against baseUrl, kept when it is an http(s) URL
    // (and holds filter, when one is given).
    void GetAbsoluteUrls(XString& baseUrl, XString& html, ClsStringArray& out, const char* filter);
    // href becomes its absolute form; false for null or unresolvable.
    bool GetFullUrl(StringBuffer* href, const char* baseUrl);
};
