// Writing and reading a file through one open file, whole-file calls,
// splitting a file into parts and joining them, and walking the directory
// that holds it all.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "VnByteData.h"
#include "VnDirTree.h"
#include "VnFileAccess.h"
#include "VnString.h"

int main()
{
    std::printf("VnFileAccess, VnDirTree: read, write, split and walk files\n");
    VnFileAccess fa;

    // A fresh working directory under the system's temporary directory.
    const char* tmp = std::getenv("TMPDIR");
    const char* name = fa.getTempFilename(tmp && *tmp ? tmp : "/tmp", "vorn-example");
    if (!name || !fa.DirCreate(name)) {
        std::printf("Could not create a working directory:\n%s\n", fa.lastErrorText());
        return 1;
    }
    const std::string dir = name;
    const std::string notes = dir + "/notes.txt";

    // Sequential writing: a byte-order mark, text in a charset, raw bytes.
    if (!fa.OpenForWrite(notes.c_str())) {
        std::printf("Open failed (%d): %s\n", fa.get_FileOpenError(), fa.fileOpenErrorMsg());
        return 1;
    }
    fa.AppendUtf8BOM();
    fa.AppendText("Caf\xC3\xA9 au lait, \xE2\x82\xAC" "3.50\n", "utf-8");
    VnByteData more;
    more.appendStr("Second line.\n");
    fa.FileWrite(more);
    fa.FileClose();

    // Sequential reading in small blocks until EndOfFile.
    fa.OpenForRead(notes.c_str());
    VnByteData block;
    long total = 0;
    while (fa.FileRead(8, block) && block.getSize() > 0)
        total += (long)block.getSize();
    std::printf("Read %ld bytes in 8-byte blocks; EndOfFile: %s\n", total, fa.get_EndOfFile() ? "yes" : "no");
    fa.FileClose();

    std::printf("Whole file as text:\n%s", fa.readEntireTextFile(notes.c_str(), "utf-8"));
    std::printf("As hex: %s\n", fa.readBinaryToEncoded(notes.c_str(), "hex"));

    // A few more files in subdirectories, then split one and join it again.
    fa.DirEnsureExists((dir + "/archive/2024").c_str());
    fa.WriteEntireTextFile((dir + "/archive/2024/jan.txt").c_str(), "January\n", "utf-8", false);
    fa.FileCopy(notes.c_str(), (dir + "/archive/notes-copy.txt").c_str(), false);
    fa.DirCreate((dir + "/parts").c_str());
    fa.SplitFile(notes.c_str(), "notes", "part", 16, (dir + "/parts").c_str());
    fa.ReassembleFile((dir + "/parts").c_str(), "notes", "part", (dir + "/joined.txt").c_str());
    bool same = fa.FileContentsEqual(notes.c_str(), (dir + "/joined.txt").c_str());
    std::printf("Split into 16-byte parts and joined: %s\n", same ? "identical" : "DIFFERENT");

    // Breadth-first walk: the entries of each directory, then its
    // subdirectories in the order they were met.
    VnDirTree tree;
    tree.put_BaseDir(dir.c_str());
    tree.put_Recurse(true);
    std::printf("Tree of %s:\n", tree.baseDir());
    if (tree.BeginIterate()) {
        do {
            if (tree.get_IsDirectory())
                std::printf("  %-28s <dir>\n", tree.relativePath());
            else
                std::printf("  %-28s %lld bytes\n", tree.relativePath(), tree.get_FileSize64());
        } while (tree.AdvancePosition());
    }

    fa.TreeDelete(dir.c_str());
    std::printf("Removed the working directory: %s\n", fa.FileExists(dir.c_str()) ? "no" : "yes");
    return same ? 0 : 1;
}
