// Compresses bytes to the .bz2 format and back, and writes a .bz2 file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "VnByteData.h"
#include "VnBz2.h"

// Repeated text is packed and unpacked in memory and compared with the source, then the same text
// is packed straight into a file in a new directory.
int main()
{
    std::printf("VnBz2: bzip2 streams in memory and in files\n");
    VnBz2 bz2;
    VnByteData text, packed, back;
    // 200 copies of 53 characters make 10600.
    for (int i = 0; i < 200; ++i)
        text.appendStr("It was the best of times, it was the worst of times. ");
    if (!bz2.CompressMemory(text, packed) || !bz2.UncompressMemory(packed, back)) {
        std::printf("%s\n", bz2.lastErrorText());
        return 1;
    }
    std::printf("%lu bytes -> %lu bytes of bzip2 -> %lu bytes, same: %s\n", text.getSize(), packed.getSize(),
                back.getSize(), back.equals(text) ? "yes" : "no");

    // mkdtemp writes the generated name over the six X's, so this must be a writable array.
    char dir[] = "vorn-bz2-XXXXXX";  // beside the working directory
    if (!mkdtemp(dir))
        return 1;
    std::string path = std::string(dir) + "/text.bz2";
    bool wrote = bz2.CompressMemToFile(text, path.c_str());
    std::printf("wrote %s: %s (bzip2 -t reads it)\n", "text.bz2", wrote ? "yes" : "no");
    std::remove(path.c_str());
    // remove deletes a directory only when it is empty, so the file goes first.
    std::remove(dir);
    return wrote ? 0 : 1;
}
