// Benchmark inputs made of files this machine already holds, the same from
// run to run on one machine (every list sorted by path):
//   text:   the common licences, every package's copyright file, the man
//           pages (decompressed) and the C headers, one file of each kind
//           in turn;
//   binary: the ELF programs and libraries, one from the program directory
//           and one from the library tree in turn, at most 8 MiB of each.
// Each is cut to the size asked for, and begins again from its first file
// when the files run out before that.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace benchinput {

using Bytes = std::vector<unsigned char>;

inline bool endsWith(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Regular files under dir (recursively when deep), sorted, symlinks skipped
// so that no file comes twice.
inline void listFiles(const std::string& dir, bool deep, std::vector<std::string>& out)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
            names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        const std::string p = dir + "/" + n;
        struct stat st;
        if (lstat(p.c_str(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode))
            out.push_back(p);
        else if (deep && S_ISDIR(st.st_mode))
            listFiles(p, deep, out);
    }
}

inline bool readAll(const std::string& path, size_t cap, Bytes& out)
{
    out.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    unsigned char buf[65536];
    size_t n;
    while (out.size() < cap && (n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        out.insert(out.end(), buf, buf + std::min(n, cap - out.size()));
    std::fclose(f);
    return true;
}

// A gzip file's content; empty when it is not one.
inline Bytes gunzip(const Bytes& gz)
{
    Bytes out;
    z_stream s{};
    if (inflateInit2(&s, 15 + 16) != Z_OK)
        return out;
    s.next_in = const_cast<Bytef*>(gz.data());
    s.avail_in = static_cast<uInt>(gz.size());
    unsigned char buf[65536];
    int rc;
    do {
        s.next_out = buf;
        s.avail_out = sizeof(buf);
        rc = inflate(&s, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof(buf) - s.avail_out));
    } while (rc == Z_OK);
    inflateEnd(&s);
    if (rc != Z_STREAM_END)
        out.clear();
    return out;
}

// A source of file contents: the next file of a sorted list, filtered.
struct Kind {
    std::vector<std::string> files;
    size_t next = 0;
    // Turns a file into what goes in; false skips the file.
    bool (*take)(const std::string& path, Bytes& data) = nullptr;
};

// One file of each kind in turn until n bytes are in hand; when every kind
// is used up, again from the start.
inline Bytes interleave(std::vector<Kind>& kinds, size_t n)
{
    Bytes r;
    r.reserve(n);
    Bytes data;
    while (r.size() < n) {
        bool any = false;
        for (Kind& k : kinds) {
            while (k.next < k.files.size() && r.size() < n) {
                const std::string& p = k.files[k.next++];
                if (k.take(p, data)) {
                    r.insert(r.end(), data.begin(), data.begin() + std::min(data.size(), n - r.size()));
                    any = true;
                    break;
                }
            }
        }
        if (!any) {
            if (r.empty())
                break;
            for (Kind& k : kinds)
                k.next = 0;
        }
    }
    return r;
}

inline bool takePlain(const std::string& p, Bytes& data)
{
    return readAll(p, size_t(64) << 20, data) && !data.empty();
}

inline bool takeManPage(const std::string& p, Bytes& data)
{
    Bytes gz;
    if (!readAll(p, size_t(64) << 20, gz))
        return false;
    data = gunzip(gz);
    return !data.empty();
}

inline bool takeHeader(const std::string& p, Bytes& data)
{
    return (endsWith(p, ".h") || endsWith(p, ".hpp") || endsWith(p, ".tcc") || endsWith(p, ".inc")) &&
           takePlain(p, data);
}

inline bool takeElf(const std::string& p, Bytes& data)
{
    Bytes head;
    if (!readAll(p, 4, head) || head.size() < 4 || std::memcmp(head.data(), "\177ELF", 4) != 0)
        return false;
    return readAll(p, size_t(8) << 20, data);
}

inline Bytes realText(size_t n)
{
    std::vector<Kind> kinds(4);
    listFiles("/usr/share/common-licenses", false, kinds[0].files);
    kinds[0].take = takePlain;
    std::vector<std::string> docs;
    listFiles("/usr/share/doc", true, docs);
    for (const std::string& p : docs)
        if (endsWith(p, "/copyright"))
            kinds[1].files.push_back(p);
    kinds[1].take = takePlain;
    std::vector<std::string> man;
    listFiles("/usr/share/man", true, man);
    for (const std::string& p : man)
        if (endsWith(p, ".gz"))
            kinds[2].files.push_back(p);
    kinds[2].take = takeManPage;
    listFiles("/usr/include", true, kinds[3].files);
    kinds[3].take = takeHeader;
    return interleave(kinds, n);
}

inline Bytes realBinary(size_t n)
{
    std::vector<Kind> kinds(2);
    listFiles("/usr/bin", false, kinds[0].files);
    listFiles("/usr/lib", true, kinds[1].files);
    kinds[0].take = kinds[1].take = takeElf;
    return interleave(kinds, n);
}

}  // namespace benchinput
