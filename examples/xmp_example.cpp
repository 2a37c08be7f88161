// XMP metadata of a JPEG: a tiny image built in memory gets a new XMP
// packet with a title, keywords and a creation date, is saved, loaded
// again, and its properties are read back.
#include <cstdio>
#include <string>

#include "SYSTEMTIME.h"
#include "VnByteData.h"
#include "VnStringArray.h"
#include "VnXml.h"
#include "VnXmp.h"

namespace {

// SOI, a comment segment, SOS and EOI: enough of a JPEG header for XMP.
VnByteData tinyJpeg()
{
    static const unsigned char kBytes[] = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x06, 'x', 'm', 'p', '!',
                                           0xFF, 0xDA, 0x00, 0x02, 0x00, 0xFF, 0xD9};
    VnByteData d;
    d.append2(kBytes, sizeof(kBytes));
    return d;
}

}  // namespace

int main()
{
    std::printf("VnXmp: XMP metadata read and written in JPEG and TIFF images\n");
    VnXmp xmp;
    if (!xmp.LoadFromBuffer(tinyJpeg(), "jpg")) {
        std::printf("%s\n", xmp.lastErrorText());
        return 1;
    }
    VnXml* doc = xmp.NewXmp();
    xmp.AddSimpleStr(*doc, "dc:format", "image/jpeg");
    xmp.AddSimpleStr(*doc, "photoshop:City", "Bergen");
    VnStringArray keywords;
    keywords.Append("harbour");
    keywords.Append("rain");
    xmp.AddArray(*doc, "bag", "dc:subject", keywords);
    _SYSTEMTIME when{};
    when.wYear = 2024;
    when.wMonth = 5;
    when.wDay = 17;
    when.wHour = 12;
    xmp.AddSimpleDate(*doc, "xmp:CreateDate", when);
    xmp.Append(*doc);
    delete doc;

    VnByteData image;
    xmp.SaveToBuffer(image);
    std::printf("the image grew to %lu bytes with its packet\n", image.getSize());

    VnXmp back;
    back.LoadFromBuffer(image, "jpg");
    VnXml* packet = back.GetEmbedded(0);
    if (!packet)
        return 1;
    std::printf("%d packet: city %s, format %s, created %s\n", back.get_NumEmbedded(),
                back.simpleStr(*packet, "photoshop:City"), back.simpleStr(*packet, "dc:format"),
                back.simpleStr(*packet, "xmp:CreateDate"));
    VnStringArray* subject = back.GetArray(*packet, "dc:subject");
    for (int i = 0; subject && i < subject->get_Count(); ++i)
        std::printf("keyword: %s\n", subject->getString(i));
    delete subject;
    delete packet;
    return 0;
}
