// libFuzzer target for the HtmlToXml and HtmlToText classes.
//
// The first byte picks the options (Nbsp mode, custom and text-formatting
// tags dropped or kept, the declared XML charset, text given as a string
// or as bytes that declare their own charset, the right margin and link
// settings of HtmlToText); the rest is the HTML, any bytes at all. Neither
// conversion may crash, hang or read out of bounds. The XML written by
// HtmlToXml must be well-formed, UTF-8 of characters XML allows whatever
// bytes the HTML holds (checked independently of the library's own
// tolerant parser), except in Nbsp mode 3, which leaves "&nbsp;" in the
// text on purpose; the text HtmlToText writes from valid UTF-8 must be
// valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "strict_utf8.h"
#include "wellformed_xml.h"
#include "xml/ClsHtmlToText.h"
#include "xml/ClsHtmlToXml.h"

namespace {

void toXml(uint8_t opts, const std::string& html)
{
    ClsHtmlToXml* h = ClsHtmlToXml::createNewCls();
    if (!h) return;
    const int nbsp = opts & 3;
    h->put_Nbsp(nbsp);
    h->put_DropCustomTags(opts & 4);
    if (opts & 8) h->UndropTextFormattingTags();
    if (opts & 16) {
        XString cs;
        cs.appendUtf8("utf-8");
        h->put_XmlCharset(cs);
    }
    if (opts & 32) {
        DataBuffer bytes;
        bytes.append(html.data(), static_cast<unsigned>(html.size()));
        h->SetHtmlBytes(bytes);
    } else {
        XString x;
        x.setFromUtf8N(html.data(), static_cast<unsigned>(html.size()));
        h->put_Html(x);
    }
    XString xml;
    LogNull log;
    if (h->toXml(xml, log) && nbsp != 3) {
        const StringBuffer& sb = xml.getUtf8Sb();
        // Whatever the HTML holds (bytes that are not UTF-8, controls), the
        // XML is UTF-8 of characters XML allows.
        wellformed::Options wf;
        // Tag and attribute names are kept as the HTML writes them (only a
        // leading digit, '-' or '.' is mended), so they need not be XML
        // names; they must still not break the markup.
        wf.xmlNames = false;
        std::string why = wellformed::check(sb.getString(), sb.getSize(), wf);
        if (!why.empty()) {
            fprintf(stderr, "HtmlToXml wrote XML that is not well-formed: %s\n", why.c_str());
            abort();
        }
    }
    h->deleteSelf();
}

void toText(uint8_t opts, const std::string& html)
{
    ClsHtmlToText* t = ClsHtmlToText::createNewCls();
    if (!t) return;
    static const int kMargins[4] = {80, 0, 20, 1};
    t->put_RightMargin(kMargins[opts >> 6]);
    t->put_SuppressLinks(opts & 1);
    t->put_DecodeHtmlEntities(!(opts & 2));
    XString in, out;
    in.setFromUtf8N(html.data(), static_cast<unsigned>(html.size()));
    LogNull log;
    if (t->toText(in, out, log) && strictutf8::valid(html.data(), html.size())) {
        const StringBuffer& sb = out.getUtf8Sb();
        if (!strictutf8::valid(sb.getString(), sb.getSize())) {
            fprintf(stderr, "HtmlToText wrote text that is not UTF-8\n");
            abort();
        }
    }
    t->deleteSelf();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16)) return 0;
    // Text ends at a NUL for both classes.
    std::string html(reinterpret_cast<const char*>(data + 1), size - 1);
    html = html.c_str();
    toXml(data[0], html);
    toText(data[0], html);
    return 0;
}
