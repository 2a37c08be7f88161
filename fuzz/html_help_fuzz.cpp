// libFuzzer target for the text-level HTML helpers: numeric and named
// entity decoding, charset and META sniffing, charset declarations
// replaced and documents converted, tag cleaning and attribute values,
// StripHtml, the link and comment helpers and the HtmlUtil class.
//
// The first byte picks the code page of the decoders and the target
// charset of the conversion; the rest is the text. Nothing may crash, hang
// or read out of bounds, and these must hold:
// - numeric references written for every character of valid UTF-8 text
//   decode back to the text, and decoding keeps valid UTF-8 valid;
// - the named-entity decoder leaves text without '&' alone, reports
//   numeric references exactly when the text holds "&#", and in UTF-8
//   never lengthens the text; names of its table decode to their
//   windows-1252 values;
// - StripHtml leaves no '<', and a second strip changes nothing;
// - ISO-8859-1 text mended to UTF-8 is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "core/HashMap.h"
#include "core/ParseEngine.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "strict_utf8.h"
#include "util/ClsStringArray.h"
#include "xml/ClsHtmlUtil.h"
#include "xml/HtmlEntityTable.h"
#include "xml/HtmlHelp.h"
#include "xml/vnHtml.h"

namespace {

bool same(const DataBuffer& db, const std::string& s)
{
    return db.getSize() == s.size() && (s.empty() || memcmp(db.getData2(), s.data(), s.size()) == 0);
}

void numericReferences(const std::string& text, int codePage)
{
    LogNull log;
    StringBuffer in;
    in.appendN(text.data(), static_cast<unsigned>(text.size()));
    DataBuffer out;
    out.appendStr("stale");
    HtmlHelp::DecodeEntities(in, out, codePage, log);
    if (codePage != 65001) return;
    if (text.find("&#") == std::string::npos && !same(out, text)) abort();
    std::vector<uint32_t> cps;
    if (!strictutf8::decode(text.data(), text.size(), &cps)) return;
    if (!strictutf8::valid(out.getData2(), out.getSize())) abort();

    // Every character as a reference, decimal and hexadecimal in turn (NUL
    // has none: it is no character of HTML text).
    std::string refs, expect;
    size_t at = 0;
    for (size_t k = 0; k < cps.size(); ++k) {
        size_t len = 1;
        while (at + len < text.size() && (static_cast<unsigned char>(text[at + len]) & 0xC0) == 0x80) ++len;
        if (cps[k] != 0) {
            char buf[24];
            snprintf(buf, sizeof buf, k % 2 ? "&#x%X;" : "&#%u;", cps[k]);
            refs += buf;
            expect.append(text, at, len);
        }
        at += len;
    }
    StringBuffer r;
    r.append(refs.c_str());
    DataBuffer back;
    HtmlHelp::DecodeEntities(r, back, 65001, log);
    if (!same(back, expect)) abort();
}

void namedEntities(const std::string& text, int codePage)
{
    LogNull log;
    StringBuffer sb;
    sb.appendN(text.data(), static_cast<unsigned>(text.size()));
    bool keepRaw = true;
    HtmlEntityTable::decodeHtmlEntities(sb, codePage, keepRaw, log);
    bool hasAmp = text.find('&') != std::string::npos;
    if (!hasAmp && (sb.getSize() != text.size() || memcmp(sb.getString(), text.data(), text.size()) != 0))
        abort();
    if (codePage == 65001) {
        if (keepRaw != (text.find("&#") != std::string::npos)) abort();
        if (sb.getSize() > text.size()) abort();
        if (strictutf8::valid(text.data(), text.size()) && !strictutf8::valid(sb.getString(), sb.getSize()))
            abort();
    }

    // One table name per input byte: windows-1252 keeps the values as bytes.
    std::string names, values;
    for (unsigned char c : text) {
        int value = 0;
        const char* name = HtmlEntityTable::nameAt(c % HtmlEntityTable::kNumEntities, value);
        if (!name) abort();
        names += std::string("&") + name;
        values += static_cast<char>(value);
    }
    StringBuffer table;
    table.append(names.c_str());
    HtmlEntityTable::decodeHtmlEntities(table, 1252, keepRaw, log);
    if (table.getSize() != values.size() || memcmp(table.getString(), values.data(), values.size()) != 0) abort();
}

void stripAndMend(const std::string& text)
{
    StringBuffer sb;
    sb.appendN(text.data(), static_cast<unsigned>(text.size()));
    HtmlHelp::StripHtml(sb);
    if (memchr(sb.getString(), '<', sb.getSize())) abort();
    std::string once(sb.getString(), sb.getSize());
    HtmlHelp::StripHtml(sb);
    if (once != std::string(sb.getString(), sb.getSize())) abort();

    LogNull log;
    StringBuffer iso;
    iso.appendN(text.data(), static_cast<unsigned>(text.size()));
    HtmlHelp::CheckFixIsoToUtf8(iso, log);
    bool changed = iso.getSize() != text.size() || memcmp(iso.getString(), text.data(), text.size()) != 0;
    if (changed && !strictutf8::valid(iso.getString(), iso.getSize())) abort();
}

void declarations(const std::string& text, const char* toCharset)
{
    LogNull log;
    StringBuffer sb, out;
    sb.appendN(text.data(), static_cast<unsigned>(text.size()));
    HtmlHelp::getCharset(sb, out, &log);
    HtmlHelp::getCharset2(text.c_str(), out);
    HtmlHelp::getMeta2(text.c_str(), "description", out);
    HtmlHelp::getBase(text.c_str(), out);
    HtmlHelp::getTitle(sb, out);
    XString x, title;
    x.appendUtf8(text.c_str());
    HtmlHelp::GetTitleX(x, title);
    HtmlHelp::GetDescriptionX(x, title);
    HtmlHelp::GetKeywordsX(x, title);
    HtmlHelp::GetMetaRefreshUrl(x, title);
    DataBuffer db;
    db.append(text.data(), static_cast<unsigned>(text.size()));
    HtmlHelp::getRefresh(db, out);

    StringBuffer edit;
    edit.appendN(text.data(), static_cast<unsigned>(text.size()));
    HtmlHelp::removeCharsetMetaTag(edit, log);
    HtmlHelp::removeBaseTag(edit);
    HtmlHelp::addCharsetMetaTag(edit, toCharset, log);

    StringBuffer from;
    HtmlHelp::convertHtml(db, toCharset, nullptr, from, log);

    // The tag cleaner over the text as one tag and at each '<' of it.
    StringBuffer tag;
    HtmlHelp::cleanHtmlTag(text.c_str(), tag, &log);
    HtmlHelp::getAttributeValue(text.c_str(), "href", out);
    HtmlHelp::getAttributeValue2(text.c_str(), "content", out);
    ParseEngine pe;
    pe.setString(text.c_str());
    for (int k = 0; k < 64 && !pe.atEnd(); ++k) {
        int before = pe.m_cursor;
        HtmlHelp::cleanHtmlTag2(pe, tag, nullptr);
        if (pe.m_cursor <= before) break;
    }
}

void links(const std::string& text)
{
    _vnHtml h;
    h.setHtmlN(text.data(), static_cast<unsigned>(text.size()));
    ExtPtrArraySb list;
    list.m_ownsObjects = true;
    h.getHyperlinkUrls2(list);
    h.getHrefs(list);
    h.getOpenTags("a", true, list);
    h.getOpenTags("img", false, list);
    h.getHrefsNoChopping(list);
    HashMap hosts;
    h.addHyperlinkedDomains(hosts);
    h.replaceCommentDelimited("x", "[replaced]");
    h.deleteCommentDelimited("y");
    h.unSpam();
    h.removeComments();
    StringBuffer sb;
    sb.appendN(text.data(), static_cast<unsigned>(text.size()));
    _vnHtml::hexDecodeString(sb);

    ClsHtmlUtil* u = ClsHtmlUtil::createNewCls();
    ClsStringArray* urls = ClsStringArray::createNewCls();
    if (u && urls) {
        XString x, out, base;
        x.appendUtf8(text.c_str());
        u->EntityDecode(x, out);
        u->RemoveComments(x, out);
        u->GetHyperlinkedUrls(x, *urls);
        u->GetNonRelativeHrefUrls(x, *urls);
        base.appendUtf8("http://www.example.com/a/b/c.html?q=1");
        u->GetAbsoluteUrls(base, x, *urls, nullptr);
        u->GetAbsoluteUrls(base, x, *urls, "example");
    }
    if (urls) urls->deleteSelf();
    if (u) u->deleteSelf();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16)) return 0;
    static const int kCodePages[8] = {65001, 65001, 1252, 28591, 932, 1200, 20127, 65001};
    static const char* const kTargets[4] = {"utf-8", "windows-1252", "utf-16", "shift_jis"};
    const int codePage = kCodePages[data[0] & 7];
    // The helpers read NUL-terminated text.
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.c_str();

    numericReferences(text, codePage);
    namedEntities(text, codePage);
    stripAndMend(text);
    declarations(text, kTargets[(data[0] >> 3) & 3]);
    links(text);
    return 0;
}
