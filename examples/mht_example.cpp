// Saves an HTML page with its picture as an MHT archive and unpacks it again.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "VnMht.h"
#include "VnString.h"

int main()
{
    std::printf("VnMht: a page with its picture as one MHT archive, and back\n");
    char dir[] = "vorn-mht-XXXXXX";  // beside the working directory
    if (!mkdtemp(dir))
        return 1;
    std::string d = dir;
    // A one-pixel GIF beside the page.
    static const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF,
                                        0xFF, 0x21, 0xF9, 4, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2,
                                        0x44, 1, 0, 0x3B};
    FILE* f = std::fopen((d + "/dot.gif").c_str(), "wb");
    if (!f)
        return 1;
    std::fwrite(gif, 1, sizeof gif, f);
    std::fclose(f);

    VnMht mht;
    mht.put_BaseUrl(d.c_str());
    VnString archive;
    bool ok = mht.HtmlToMHT("<html><head><title>Hello</title></head><body><img src=\"dot.gif\"></body></html>",
                            archive);
    std::printf("archive: %s, %lu bytes\n", ok ? "made" : "failed", (unsigned long)archive.getSizeUtf8());
    bool unpacked = ok && mht.UnpackMHTString(archive.getString(), (d + "/out").c_str(), "page.html", "parts");
    std::printf("unpacked into out/page.html and out/parts/dot.gif: %s\n", unpacked ? "yes" : "no");
    if (!unpacked)
        std::printf("%s\n", mht.lastErrorText());
    std::system(("rm -rf '" + d + "'").c_str());
    return unpacked ? 0 : 1;
}
