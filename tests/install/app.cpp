// An application built from an installed prefix alone: it round-trips text
// through the Compression class and reads it back through an Xml document.
#include <cstdio>
#include <cstring>

#include "VnByteData.h"
#include "VnCompression.h"
#include "VnString.h"
#include "VnXml.h"

int main()
{
    VnCompression zip;
    zip.put_Algorithm("deflate");
    VnByteData packed;
    if (!zip.CompressString("<r><a>installed</a></r>", packed))
        return 1;
    VnString text;
    if (!zip.DecompressString(packed, text))
        return 2;

    VnXml xml;
    if (!xml.LoadXml(text.getString()))
        return 3;
    const char* a = xml.getChildContent("a");
    if (!a || std::strcmp(a, "installed") != 0)
        return 4;
    std::printf("app: %s (library %s)\n", a, xml.version());
    return 0;
}
