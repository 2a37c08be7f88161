// Helpers of the TAR writer tests: python run from a script file, the
// listing GNU tar, bsdtar and python give of an archive, and an event sink
// that records what the writer tells and answers NextTarFile from a rule.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "archive/ClsTar.h"
#include "frame/LogBase.h"
#include "frame/ProgressEvent.h"
#include "io/OutputDataBuffer.h"
#include "io/vnFileInfo.h"
#include "tar_test_util.h"

namespace tartest {

// Debian's python with its tarfile module, whatever python3 PATH finds;
// args are shell-quoted arguments after the script.
inline std::string runPy(const std::string& dir, const std::string& code, const std::string& args, bool* ok)
{
    std::string script = dir + "/script.py";
    FILE* f = std::fopen(script.c_str(), "w");
    if (!f) {
        *ok = false;
        return "";
    }
    std::fputs(code.c_str(), f);
    std::fclose(f);
    return vorntest::runCommand("/usr/bin/python3 " + q(script) + " " + args + " 2>&1", ok);
}

// One line per member as python's tarfile reads it:
// "<name>|<type>|<size>|<mtime>|<uid>|<gid>|<mode octal>|<linkname>".
inline std::string pyListing(const std::string& dir, const std::string& tarPath, bool* ok)
{
    return runPy(dir,
                 "import tarfile, sys\n"
                 "with tarfile.open(sys.argv[1]) as t:\n"
                 "    for m in t.getmembers():\n"
                 "        print('%s|%s|%d|%d|%d|%d|%o|%s' % (m.name, m.type.decode(), m.size, int(m.mtime),"
                 " m.uid, m.gid, m.mode, m.linkname))\n",
                 q(tarPath), ok);
}

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

// Records the writer's events; NextTarFile answers skip(path).
class WriteEvents : public ProgressEvent {
public:
    std::vector<std::string> nextFiles;
    std::vector<std::string> pathsInTar;
    int lastPercent = -1;
    std::function<bool(const std::string&)> skip;
    std::function<bool(int)> abortAtPercent;
    bool abortOnCheck = false;

    void pevTarNextFile(const char* path, long long, bool, bool& skipFlag) override
    {
        nextFiles.push_back(path);
        if (skip && skip(path))
            skipFlag = true;
    }
    void pevProgressInfo(const char* name, const char* value) override
    {
        if (std::string(name) == "pathInTar")
            pathsInTar.push_back(value);
    }
    void pevPercentDone(int pct, bool& abort) override
    {
        lastPercent = pct;
        if (abortAtPercent && abortAtPercent(pct))
            abort = true;
    }
    void pevAbortCheck(bool& abort) override { abort = abortOnCheck; }
};

// The header blocks (records included) the writer makes for a file of that
// size and time, in the object's WriteFormat.
inline Bytes headerBlocks(ClsTar& tar, const std::string& name, long long size, long long mtime)
{
    DB hdr;
    OutputDataBuffer sink(&hdr);
    tar.setWriteSink(&sink);
    vnFileInfo info;
    info.size = size;
    info.lastModified.m_seconds = mtime;
    XS path(name);
    LogNull log;
    bool ok = tar.writeTarHeaderToOutput(path, info, nullptr, log);
    tar.setWriteSink(nullptr);
    return ok ? hdr.bytes() : Bytes();
}

inline void touchTime(const std::string& path, long long mtime)
{
    struct timespec ts[2];
    ts[0].tv_sec = static_cast<time_t>(mtime);
    ts[0].tv_nsec = 0;
    ts[1] = ts[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

}  // namespace tartest
