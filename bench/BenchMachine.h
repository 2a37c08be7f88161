// What the benchmarks ask of the machine: a scratch directory of their own
// and the load the machine carries while they run (other work slows the
// peer and the library alike, the wall clock of multi-threaded rows most).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace benchpeer {

// A new directory below base (TMPDIR when base is empty, else /tmp); the
// benchmark exits when none can be made.
inline std::string makeScratchDir(const std::string& prefix, std::string base = "")
{
    if (base.empty()) {
        const char* t = std::getenv("TMPDIR");
        base = t && *t ? t : "/tmp";
    }
    std::string tmpl = base + "/" + prefix + "-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return name.data();
}

// The one-minute load average, 0 when it cannot be read.
inline double loadAverage()
{
    double l = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1)
            l = 0;
        std::fclose(f);
    }
    return l;
}

inline long long fileBytes(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

}  // namespace benchpeer
