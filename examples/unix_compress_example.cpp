// Compresses text to the Unix compress (.Z) format and back.
#include <cstdio>

#include "VnByteData.h"
#include "VnString.h"
#include "VnUnixCompress.h"

int main()
{
    std::printf("VnUnixCompress: the .Z format of compress(1)\n");
    VnUnixCompress z;
    VnByteData packed;
    const char* text = "to be or not to be, that is the question; to be or not to be";
    if (!z.CompressString(text, "utf-8", packed)) {
        std::printf("%s\n", z.lastErrorText());
        return 1;
    }
    VnString back;
    if (!z.UncompressString(packed, "utf-8", back))
        return 1;
    std::printf("%d characters -> %lu bytes, starting %s (the .Z magic is 1F9D)\n", back.getNumChars(),
                packed.getSize(), packed.getEncodedRange("hex", 0, 2));
    std::printf("back: %s\n", back.getString());
    return 0;
}
