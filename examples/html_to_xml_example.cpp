// Repairs broken HTML into well-formed XML and reads it with VnXml.
#include <cstdio>

#include "VnHtmlToXml.h"
#include "VnXml.h"

int main()
{
    std::printf("VnHtmlToXml: broken HTML as well-formed XML\n");
    VnHtmlToXml conv;
    conv.put_Html("<html><body><p>First <b>bold<p>Second &nbsp;para<br><a href=x.html>link</body>");
    conv.put_Nbsp(1);
    conv.DropTextFormattingTags();
    const char* xml = conv.toXml();
    if (!xml) {
        std::printf("%s\n", conv.lastErrorText());
        return 1;
    }
    std::printf("%s\n", xml);
    VnXml doc;
    doc.LoadXml(xml);
    std::printf("read back by VnXml: <%s> with %d child\n", doc.tag(), doc.get_NumChildren());
    return 0;
}
