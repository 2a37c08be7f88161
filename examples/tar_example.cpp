// Writes a small directory tree as a pax .tar.gz (a callback leaves the
// *.tmp files out), lists it, extracts it elsewhere and takes one member
// straight into memory.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "VnByteData.h"
#include "VnFileAccess.h"
#include "VnTar.h"
#include "VnTarProgress.h"

namespace {

// Leaves scratch files out of the archive and counts the rest.
class SkipScratch : public VnTarProgress {
public:
    int added = 0;
    bool NextTarFile(const char* path, long long, bool) override
    {
        std::string p = path;
        bool skip = p.size() > 4 && p.compare(p.size() - 4, 4, ".tmp") == 0;
        if (!skip)
            ++added;
        return skip;
    }
};

}  // namespace

int main()
{
    std::printf("VnTar: a tree to .tar.gz and back, with a callback that skips files\n");

    char dir[] = "vorn-tar-XXXXXX";  // beside the working directory
    if (!mkdtemp(dir))
        return 1;
    const std::string base = dir;
    VnFileAccess fac;
    fac.DirEnsureExists((base + "/project/src").c_str());
    fac.WriteEntireTextFile((base + "/project/README").c_str(), "A small project.\n", "utf-8", false);
    fac.WriteEntireTextFile((base + "/project/src/main.c").c_str(), "int main(void) { return 0; }\n", "utf-8",
                            false);
    fac.WriteEntireTextFile((base + "/project/src/build.tmp").c_str(), "scratch\n", "utf-8", false);

    VnTar tar;
    SkipScratch events;
    tar.put_EventCallbackObject(&events);
    tar.put_WriteFormat("pax");
    tar.put_DirPrefix("project-1.0");
    tar.AddDirRoot((base + "/project").c_str());
    const std::string archive = base + "/project-1.0.tar.gz";
    if (!tar.WriteTarGz(archive.c_str())) {
        std::printf("%s\n", tar.lastErrorText());
        return 1;
    }
    std::printf("wrote project-1.0.tar.gz with %d entries (build.tmp left out)\n", events.added);

    // Extract into a fresh directory; the count is the result.
    tar.put_EventCallbackObject(nullptr);
    const std::string out = base + "/unpacked";
    fac.DirEnsureExists(out.c_str());
    tar.put_UntarFromDir(out.c_str());
    tar.put_CaptureXmlListing(true);
    bool ok = tar.UntarGz(archive.c_str());
    std::printf("extracted: %s; the listing names %s\n", ok ? "yes" : "no",
                std::string(tar.xmlListing()).find("project-1.0/src/main.c") != std::string::npos
                    ? "project-1.0/src/main.c"
                    : "(nothing)");

    // The same tree as a plain .tar, and one member of it read into memory.
    const std::string plain = base + "/project-1.0.tar";
    tar.WriteTar(plain.c_str());
    VnByteData whole, readme;
    fac.ReadEntireFile(plain.c_str(), whole);
    if (tar.UntarFirstMatchingToMemory(whole, "*README", readme))
        std::printf("README from memory: %.*s", static_cast<int>(readme.getSize()),
                    reinterpret_cast<const char*>(readme.getData()));

    fac.TreeDelete(base.c_str());
    return ok ? 0 : 1;
}
