// Moves one piece of text between UTF-8, UTF-16, UTF-32 and Windows-1252,
// including a character outside the Basic Multilingual Plane.
#include <cstdio>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"

static void printHex(const char* label, const DataBuffer& db)
{
    StringBuffer hex;
    db.toHexString(hex);
    std::printf("%-22s %s\n", label, hex.getString());
}

int main()
{
    const char* text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80";  // "Grüße € 😀"
    LogNull log;

    XString xs;
    xs.setFromUtf8(text);
    std::printf("UTF-8 text:            %s\n", xs.getUtf8());
    std::printf("characters:            %u\n", xs.getNumChars());

    DataBuffer utf16;
    EncodingConvert().EncConvert(65001, 1200, reinterpret_cast<const unsigned char*>(text),
                                 xs.getSizeUtf8(), utf16, log);
    printHex("UTF-16LE:", utf16);

    DataBuffer utf32;
    EncodingConvert().EncConvert(1200, 65006, utf16.getData2(), utf16.getSize(), utf32, log);
    printHex("UTF-32BE:", utf32);

    DataBuffer back;
    EncodingConvert().EncConvert(65006, 65001, utf32.getData2(), utf32.getSize(), back, log);
    back.appendChar('\0');
    std::printf("back to UTF-8:         %s\n", reinterpret_cast<const char*>(back.getData2()));

    // Windows-1252 has no emoji: the converter drops it and says so.
    DataBuffer cp1252;
    bool all = EncodingConvert().EncConvert(65001, 1252, reinterpret_cast<const unsigned char*>(text),
                                            xs.getSizeUtf8(), cp1252, log);
    printHex("Windows-1252:", cp1252);
    std::printf("every character fit:   %s\n", all ? "yes" : "no");

    const wchar_t* wide = xs.getWideStr();
    std::printf("wchar_t units:         ");
    for (const wchar_t* p = wide; *p; ++p) std::printf("%X ", static_cast<unsigned>(*p));
    std::printf("\n");
    return 0;
}
