// A ZIP archive in memory: entries from bytes and text, one encrypted with
// WinZip AES, the listing as XML, the archive read back with its members
// checked, the wrong password refused, and an entry whose name tries to leave
// the target directory kept inside it. Files go below the current directory.
#include <cstdio>
#include <memory>
#include <string>

#include "VnByteData.h"
#include "VnZip.h"
#include "VnZipEntry.h"
#include "VnZipProgress.h"

namespace {

// Prints the name of every member as it is written out.
class Progress : public VnZipProgress {
public:
    void FileUnzipped(const char* path, long long compressedSize, long long fileSize, bool isDirectory,
                      bool* abort) override
    {
        (void)isDirectory;
        (void)abort;
        std::printf("  unzipped %s (%lld bytes from %lld)\n", path, fileSize, compressedSize);
    }
};

}  // namespace

int main()
{
    std::printf("Zip: entries from memory, AES-256, the XML listing, checked extraction\n");

    VnZip zip;
    zip.put_Encryption(4);
    zip.put_EncryptKeyLength(256);
    zip.SetPassword("correct horse");
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "line " + std::to_string(i) + " of a text that compresses well\n";
    std::unique_ptr<VnZipEntry> e(zip.AppendString("docs/notes.txt", text.c_str()));
    VnByteData bin;
    for (int i = 0; i < 4096; ++i) {
        unsigned char b = static_cast<unsigned char>((i * 131) ^ (i >> 3));
        bin.append2(&b, 1);
    }
    std::unique_ptr<VnZipEntry> f(zip.AppendData("data/table.bin", bin));
    std::unique_ptr<VnZipEntry> g(zip.AppendString("../outside.txt", "kept inside the target\n"));
    if (!e || !f || !g) {
        std::printf("%s\n", zip.lastErrorText());
        return 1;
    }
    VnByteData archive;
    if (!zip.WriteToMemory(archive)) {
        std::printf("%s\n", zip.lastErrorText());
        return 1;
    }
    std::printf("%lu bytes of archive\n", static_cast<unsigned long>(archive.getSize()));
    std::printf("%s", zip.getDirectoryAsXML());

    VnZip reader;
    if (!reader.OpenFromMemory(archive)) {
        std::printf("%s\n", reader.lastErrorText());
        return 1;
    }
    std::printf("%d entries, Encryption %d\n", reader.get_NumEntries(), reader.get_Encryption());
    reader.put_DecryptPassword("wrong");
    std::printf("wrong password: %s\n", reader.VerifyPassword() ? "accepted" : "refused");
    reader.put_DecryptPassword("correct horse");
    Progress progress;
    reader.put_EventCallbackObject(&progress);
    const int n = reader.Unzip("zip_example_out");
    std::printf("%d files written below zip_example_out (../outside.txt as outside.txt)\n", n);
    reader.put_EventCallbackObject(nullptr);
    return n == 3 ? 0 : 1;
}
