// HTML to plain text through the wide face: wchar_t text in and out.
#include <cstdio>

#include "VnHtmlToTextW.h"
#include "VnString.h"

int main()
{
    std::printf("VnHtmlToTextW: HTML to plain text, wide-character face\n");
    VnHtmlToTextW conv;
    conv.put_RightMargin(40);
    const wchar_t* text = conv.toText(
        L"<h1>Caf\u00e9 menu</h1><p>Espresso, cappuccino and a long list of pastries that wraps at forty "
        L"columns.</p><ul><li>Croissant</li><li>Pain au chocolat</li></ul>"
        L"<p>See <a href=\"https://example.com/menu\">the full menu</a>.</p>");
    if (!text) {
        std::printf("conversion failed\n");
        return 1;
    }
    VnString s;
    s.setStringU(text);  // printed as UTF-8
    std::printf("%s\n", s.getUtf8());
    return 0;
}
