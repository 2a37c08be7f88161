// Converts text between charsets and checks which charset bytes are in.
#include <cstdio>

#include "VnByteData.h"
#include "VnCharset.h"
#include "VnString.h"

// One converter object turns UTF-8 bytes into Latin-1, and both byte arrays are then tested as
// UTF-8 to show the check passing and failing.
int main()
{
    std::printf("VnCharset: convert between charsets\n");
    VnCharset cs;
    cs.put_FromCharset("utf-8");
    cs.put_ToCharset("iso-8859-1");
    VnByteData utf8, latin1;
    // Two letters take two bytes each here and one in Latin-1, so 11 bytes become 9.
    utf8.appendStr("Gr\xC3\xBC\xC3\x9F Gott");
    if (!cs.ConvertData(utf8, latin1)) {
        std::printf("%s\n", cs.lastErrorText());
        return 1;
    }
    std::printf("UTF-8 %lu bytes -> ISO-8859-1 %lu bytes: %s\n", utf8.getSize(), latin1.getSize(),
                latin1.getEncoded("hex"));
    std::printf("windows-1252 is code page %d\n", cs.CharsetToCodePage("windows-1252"));
    std::printf("valid UTF-8: %s\n", cs.VerifyData("utf-8", utf8) ? "yes" : "no");
    // The byte FC (u umlaut in Latin-1) never occurs in valid UTF-8.
    std::printf("valid UTF-8 (the Latin-1 bytes): %s\n", cs.VerifyData("utf-8", latin1) ? "yes" : "no");
    // The literal is split because \x9F would otherwise take the e as a further hex digit.
    std::printf("upper case: %s\n", cs.upperCase("stra\xC3\x9F" "e"));
    std::printf("entities: %s\n", cs.entityEncodeDec("caf\xC3\xA9"));
    return 0;
}
