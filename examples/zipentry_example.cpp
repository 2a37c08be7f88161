// One member through its entry object: sizes and CRC, the content as text
// with its line endings changed, the content replaced (the entry keeps its
// id and name), walking the entries by pattern, and an object that outlives
// its entry.
#include <cstdio>
#include <cstring>
#include <memory>

#include "VnByteData.h"
#include "VnZip.h"
#include "VnZipEntry.h"

int main()
{
    std::printf("ZipEntry: sizes, text, replaced content, walking by pattern\n");

    VnZip zip;
    std::unique_ptr<VnZipEntry>(zip.AppendString("a.txt", "first\r\nsecond\r\n"));
    std::unique_ptr<VnZipEntry>(zip.AppendString("img/logo.png", "not really a PNG"));
    std::unique_ptr<VnZipEntry>(zip.AppendString("b.txt", "third"));
    VnByteData bytes;
    if (!zip.WriteToMemory(bytes) || !zip.OpenFromMemory(bytes)) {
        std::printf("%s\n", zip.lastErrorText());
        return 1;
    }

    std::unique_ptr<VnZipEntry> e(zip.FirstEntry());
    std::printf("%s: %lu bytes, stored as %lu, method %d, CRC %08lX\n", e->fileName(), e->get_UncompressedLength(),
                e->get_CompressedLength(), e->get_CompressionMethod(), e->get_Crc());
    const char* lf = e->unzipToString(1, "utf-8");
    std::printf("with LF line ends: %lu characters\n", lf ? static_cast<unsigned long>(std::strlen(lf)) : 0ul);

    const unsigned long id = e->get_EntryID();
    e->ReplaceString("replaced content", "utf-8");
    std::printf("after ReplaceString: type %d, same id %s, content \"%s\"\n", e->get_EntryType(),
                e->get_EntryID() == id ? "yes" : "no", e->unzipToString(0, "utf-8"));

    for (std::unique_ptr<VnZipEntry> t(zip.FirstMatchingEntry("*.txt")); t; t.reset(t->NextMatchingEntry("*.txt")))
        std::printf("matches *.txt: %s\n", t->fileName());

    zip.CloseZip();
    std::printf("after CloseZip the object reads %lu bytes and name \"%s\"\n", e->get_UncompressedLength(),
                e->fileName());
    return 0;
}
