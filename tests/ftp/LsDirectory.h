// A directory made by the test and listed by GNU ls: names that test a
// Unix listing reader (blanks at either end and inside, a tab, ";", "->" in
// a plain name, the composed and the decomposed "café.txt"), a directory
// and a link, sparse files of 5 GB and 2 TiB, and times of a few days ago,
// more than half a year ago, years ago and in the future. The truth a
// parsed listing is checked against is the file system's.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "VornTestSupport.h"

namespace lsdir {

struct RealFile {
    std::string name;
    char kind;       // f, d, l
    long long size;  // for files
    time_t mtime;
};

// One entry as a reader of the listing gave it.
struct Parsed {
    bool found = false;
    bool isDirectory = false, isSymlink = false;
    long long size = 0;
    long long mtime = 0;
    bool hasOwner = false;
    // The time's markers (time of day, seconds, zone unknown) where the
    // reader keeps them; empty where it does not.
    std::string markers;
};

inline void setMtime(const std::string& path, time_t t, bool link)
{
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = t;
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, link ? AT_SYMLINK_NOFOLLOW : 0), 0) << path;
}

// The flag forms of ls the tests list the directory with: -lG drops the
// group, -algo both owner and group; the last form shows every date with
// its year, recent ones too.
struct Form {
    const char* flags;
    bool owner, group, yearsOnly;
};
inline const std::vector<Form>& forms()
{
    static const std::vector<Form> f = {{"-l", true, true, false},   {"-ln", true, true, false},
                                        {"-la", true, true, false},  {"-lG", true, false, false},
                                        {"-algo", false, false, false},
                                        {"-l '--time-style=+%b %e  %Y'", true, true, true}};
    return f;
}

class Directory {
public:
    Directory()
    {
        m_dir = vorntest::makeTempDir("ftplist-ls");
        time_t now = time(nullptr);
        // Days away from now, so that ls and the parser cannot disagree on
        // which dates are recent; 17 seconds past the minute, which the
        // listing drops.
        time_t recent = now - 3 * 86400 - now % 60 + 17;
        time_t halfYear = now - 200LL * 86400;
        time_t old = 1546689600;  // 2019-01-05
        time_t future = now + 400LL * 86400;
        m_files = {
            {"plain.txt", 'f', 1234, recent},
            {"old.dat", 'f', 99, old},
            {"name with  spaces", 'f', 5, recent - 3600},
            {" lead", 'f', 6, recent},
            {"trail ", 'f', 7, halfYear},
            {"  both  ", 'f', 8, old},
            {"tab\tinside", 'f', 9, recent},
            {"semi;colon", 'f', 10, recent},
            {"arrow -> plain", 'f', 11, recent},
            {"sub dir", 'd', 0, old},
            {"link", 'l', 0, recent},
            {"future.bin", 'f', 1, future},
            {"big.bin", 'f', 5368709120LL, recent - 7200},
            {"huge.img", 'f', 2199023255552LL, halfYear},
            {"caf\xc3\xa9.txt", 'f', 2, recent},
            {"cafe\xcc\x81.txt", 'f', 3, recent},
        };
        for (const RealFile& f : m_files) {
            std::string p = m_dir + "/" + f.name;
            if (f.kind == 'd') {
                EXPECT_EQ(mkdir(p.c_str(), 0755), 0);
            } else if (f.kind == 'l') {
                EXPECT_EQ(symlink("plain.txt", p.c_str()), 0);
            } else {
                FILE* fp = fopen(p.c_str(), "wb");
                EXPECT_NE(fp, nullptr);
                if (fp)
                    fclose(fp);
                // Sparse: the big files take no room.
                EXPECT_EQ(truncate(p.c_str(), f.size), 0);
            }
        }
        for (const RealFile& f : m_files)
            setMtime(m_dir + "/" + f.name, f.mtime, f.kind == 'l');
    }
    ~Directory() { vorntest::removeTree(m_dir); }

    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // The listing ls gives with these flags, its lines ended by LF alone.
    std::string ls(const std::string& flags) const
    {
        bool ok = false;
        std::string out = vorntest::runCommand("LC_ALL=C ls " + flags + " '" + m_dir + "'", &ok);
        EXPECT_TRUE(ok) << flags;
        return out;
    }

    const std::string& dir() const { return m_dir; }
    const std::vector<RealFile>& files() const { return m_files; }

    // ls shows a time for the last six months and a year before that; the
    // parse must land on the file's own minute, or on the local midnight of
    // its day.
    template <class Lookup>
    void check(Lookup lookup, bool withOwner, const std::string& listing, bool yearsOnly = false) const
    {
        for (const RealFile& f : m_files) {
            Parsed p = lookup(f.name);
            ASSERT_TRUE(p.found) << "[" << f.name << "] not parsed from:\n" << listing;
            EXPECT_EQ(p.isDirectory, f.kind == 'd') << f.name;
            EXPECT_EQ(p.isSymlink, f.kind == 'l') << f.name;
            if (f.kind == 'f') {
                EXPECT_EQ(p.size, f.size) << f.name;
            }
            if (withOwner) {
                EXPECT_TRUE(p.hasOwner) << f.name;
            }
            time_t now = time(nullptr);
            bool recent = !yearsOnly && f.mtime <= now && now - f.mtime < 180LL * 86400;
            if (!p.markers.empty()) {
                EXPECT_EQ(p.markers, recent ? "101" : "001") << f.name;
            }
            if (recent) {
                EXPECT_EQ(p.mtime, f.mtime - f.mtime % 60) << f.name << "\n" << listing;
            } else {
                struct tm lt;
                localtime_r(&f.mtime, &lt);
                lt.tm_hour = lt.tm_min = lt.tm_sec = 0;
                lt.tm_isdst = -1;
                EXPECT_EQ(p.mtime, (long long)mktime(&lt)) << f.name << "\n" << listing;
            }
        }
    }

private:
    std::string m_dir;
    std::vector<RealFile> m_files;
};

}  // namespace lsdir
