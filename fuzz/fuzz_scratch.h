// A scratch directory for the targets that write files: made on first use
// under TMPDIR (or /tmp), removed with everything in it when the fuzzer
// exits, so a run leaves nothing behind.
#pragma once

#include <cstdlib>
#include <ftw.h>
#include <stdio.h>
#include <string>
#include <unistd.h>

class FuzzScratchDir {
public:
    // prefix names the directory ("vn-mht-fuzz" gives vn-mht-fuzz-XXXXXX).
    explicit FuzzScratchDir(const char* prefix)
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
        if (mkdtemp(&tmpl[0]))
            m_path = tmpl;
    }
    ~FuzzScratchDir()
    {
        if (!m_path.empty())
            nftw(m_path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    FuzzScratchDir(const FuzzScratchDir&) = delete;
    FuzzScratchDir& operator=(const FuzzScratchDir&) = delete;

    // Empty when the directory could not be made.
    const std::string& path() const { return m_path; }

    // Removes what is inside dir (and dir itself), links not followed.
    static void removeTree(const std::string& dir) { nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

private:
    static int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }
    std::string m_path;
};
