// Helpers of the TAR tests: a source tree with the entries that stress a
// reader (long names, an empty file, a file of exactly one block, a
// symbolic link), archives of it made by GNU tar, and snapshots of
// extracted trees for comparison.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"

namespace tartest {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

inline std::string q(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

inline Bytes pseudoRandom(size_t n, uint32_t seed)
{
    Bytes v(n);
    uint32_t x = seed * 2654435761u + 7;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v[i] = static_cast<unsigned char>(x >> 24);
    }
    return v;
}

inline void writeFileBytes(const std::string& path, const Bytes& b)
{
    fs::create_directories(fs::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!b.empty()) {
        ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
    }
    std::fclose(f);
}

// What a tree holds: "f:<bytes>" for a file, "d" for a directory, "l:<target>"
// for a symbolic link, keyed by the path relative to the root.
inline std::map<std::string, std::string> snapshot(const std::string& root)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& p = it->path();
        // lexically: relative() would follow a link to its target.
        std::string rel = p.lexically_relative(root).generic_string();
        if (it->is_symlink()) {
            out[rel] = "l:" + fs::read_symlink(p).string();
        } else if (it->is_directory()) {
            out[rel] = "d";
        } else {
            Bytes b = vorntest::readFile(p.string());
            out[rel] = "f:" + std::string(b.begin(), b.end());
        }
    }
    return out;
}

// Names of the source tree, relative to its root.
struct SourceTree {
    std::string longName;      // 101..255 bytes, splittable for ustar
    std::string veryLongName;  // over 255 bytes
};

// Files that stress a reader; veryLong adds a path of more than 255 bytes
// (which ustar cannot hold).
inline SourceTree makeSourceTree(const std::string& root, bool veryLong)
{
    SourceTree t;
    writeFileBytes(root + "/a.txt", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    writeFileBytes(root + "/empty", Bytes());
    writeFileBytes(root + "/block512", pseudoRandom(512, 1));
    writeFileBytes(root + "/sub/dir/deep.bin", pseudoRandom(70000, 2));
    t.longName = "long/" + std::string(60, 'd') + "/" + std::string(80, 'n') + ".txt";
    writeFileBytes(root + "/" + t.longName, pseudoRandom(1000, 3));
    if (veryLong) {
        t.veryLongName = "very/" + std::string(120, 'a') + "/" + std::string(120, 'b') + "/" +
                         std::string(30, 'c') + ".dat";
        writeFileBytes(root + "/" + t.veryLongName, pseudoRandom(513, 4));
    }
    fs::create_directories(root + "/emptydir");
    fs::create_symlink("a.txt", root + "/link");
    return t;
}

// The tree as GNU tar extracts it, with every symbolic link replaced by the
// empty regular file this library makes of a link entry.
inline std::map<std::string, std::string> withLinksAsEmptyFiles(std::map<std::string, std::string> m)
{
    for (auto& e : m)
        if (e.second.compare(0, 2, "l:") == 0)
            e.second = "f:";
    return m;
}

// "" when the trees are equal, else one line per path that differs.
inline std::string treeDiff(const std::map<std::string, std::string>& got,
                            const std::map<std::string, std::string>& want)
{
    std::string out;
    for (const auto& w : want) {
        auto g = got.find(w.first);
        if (g == got.end())
            out += "missing " + w.first + "\n";
        else if (g->second != w.second)
            out += "differs " + w.first + " (" + std::to_string(g->second.size()) + " vs " +
                   std::to_string(w.second.size()) + " bytes)\n";
    }
    for (const auto& g : got)
        if (!want.count(g.first))
            out += "extra " + g.first + "\n";
    return out;
}

// Runs Debian's python on prelude + script with the output path as its
// argument (the script is kept beside it); the output path.
inline std::string buildWithPython(const std::string& dir, const std::string& name, const std::string& prelude,
                                   const std::string& script)
{
    const std::string path = dir + "/" + name;
    const std::string code = prelude + script;
    const std::string py = path + ".py";
    writeFileBytes(py, Bytes(code.begin(), code.end()));
    bool ok = false;
    std::string out = vorntest::runCommand("/usr/bin/python3 " + q(py) + " " + q(path) + " 2>&1", &ok);
    EXPECT_TRUE(ok) << out;
    return path;
}

// An empty directory root/out/name.
inline std::string emptyOutDir(const std::string& root, const std::string& name)
{
    std::string d = root + "/out/" + name;
    vorntest::removeTree(d);
    fs::create_directories(d);
    return d;
}

inline std::string lastError(ClsBase& obj)
{
    XString out;
    obj.get_LastErrorText(out);
    return out.getUtf8();
}

struct XS : XString {
    XS() {}
    explicit XS(const std::string& utf8) { setFromUtf8(utf8.c_str()); }
};

struct DB : DataBuffer {
    DB() {}
    explicit DB(const Bytes& b)
    {
        if (!b.empty())
            append(b.data(), static_cast<unsigned>(b.size()));
    }
    Bytes bytes() const
    {
        const unsigned char* p = getData2();
        return p ? Bytes(p, p + getSize()) : Bytes();
    }
};

}  // namespace tartest
