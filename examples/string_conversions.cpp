// Text through the public string class: forms, charsets and encodings,
// including a character outside the Basic Multilingual Plane.
#include <cstdio>

#include "VnString.h"

static void show(const char* label, const VnString& s)
{
    std::printf("%-26s %s\n", label, s.getString());
}

int main()
{
    std::printf("VnString: one text in its forms and encodings\n");
    VnString s;
    s.setString("Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xF0\x9F\x98\x80");  // "Grüße aus Köln 😀"
    show("text:", s);
    std::printf("%-26s %d characters, %d UTF-8 bytes\n", "size:", s.getNumChars(), s.getSizeUtf8());

    std::printf("%-26s", "as wchar_t:");
    for (const wchar_t* p = s.getUnicode(); *p; ++p) std::printf(" %X", static_cast<unsigned>(*p));
    std::printf("\n%-24s", "as UTF-16:");
    for (const unsigned short* p = s.getUtf16(); *p; ++p) std::printf(" %04X", *p);
    std::printf("\n");

    VnString upper(s);
    upper.toUpperCase();
    show("upper case:", upper);
    std::printf("%-26s %s\n", "equal ignoring case:", s.equalsIgnoreCaseStr(upper) ? "yes" : "no");

    VnString b64(s);
    b64.base64Encode("utf-8");
    show("base64 of UTF-8:", b64);
    VnString qp(s);
    qp.qpEncode("iso-8859-1");
    show("quoted-printable Latin-1:", qp);
    VnString url(s);
    url.urlEncode("utf-8");
    show("URL-encoded:", url);
    b64.base64Decode("utf-8");
    std::printf("%-26s %s\n", "base64 round trip:", b64.equalsStr(s) ? "same text" : "differs");

    VnString domain;
    domain.setString("b\xC3\xBC" "cher");  // "bücher"
    domain.punyEncode();
    show("punycode of b\xC3\xBC" "cher:", domain);

    VnString xml;
    xml.setString("<a href=\"x\">Fish & Chips</a>");
    xml.encodeXMLSpecial();
    show("XML-escaped:", xml);
    return 0;
}
