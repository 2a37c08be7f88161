// A local directory a tree download writes into, deep inside a sandbox of
// files and folders the download must leave alone, and what the sandbox
// holds before and after: so a test sees every path a walk wrote, changed
// or removed, inside the root or outside it, and what kind of file each is.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileFixtures.h"
#include "VornTestSupport.h"

namespace vorn_test {

// Each path below a directory (lstat: links are not followed) with its
// kind, permission bits and, for a file, its bytes: "f 0644 <bytes>",
// "d 0755", "l <target>", "o <mode>" for anything else.
inline std::map<std::string, std::string> treeState(const std::string& dir)
{
    std::map<std::string, std::string> out;
    std::vector<std::string> todo = {""};
    while (!todo.empty()) {
        std::string rel = todo.back();
        todo.pop_back();
        DIR* d = ::opendir((dir + (rel.empty() ? "" : "/" + rel)).c_str());
        if (!d)
            continue;
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..")
                continue;
            std::string r = rel.empty() ? n : rel + "/" + n;
            std::string full = dir + "/" + r;
            struct stat st;
            if (::lstat(full.c_str(), &st) != 0)
                continue;
            char mode[16];
            std::snprintf(mode, sizeof mode, "%04o", (unsigned)(st.st_mode & 07777));
            if (S_ISDIR(st.st_mode)) {
                out[r] = std::string("d ") + mode;
                todo.push_back(r);
            } else if (S_ISREG(st.st_mode)) {
                std::vector<unsigned char> b = vorntest::readFile(full);
                out[r] = std::string("f ") + mode + " " + std::string(b.begin(), b.end());
            } else if (S_ISLNK(st.st_mode)) {
                char target[4096];
                ssize_t n2 = ::readlink(full.c_str(), target, sizeof target);
                out[r] = "l " + std::string(target, n2 > 0 ? (size_t)n2 : 0);
            } else {
                out[r] = std::string("o ") + mode;
            }
        }
        ::closedir(d);
    }
    return out;
}

class TreeSandbox {
public:
    // rootRel: where the root lies below the sandbox, deep enough that a
    // name climbing a few levels out of it still lands inside.
    explicit TreeSandbox(const std::string& rootRel = "a/b/c/root") : m_rootRel(rootRel)
    {
        m_dir = vorntest::makeTempDir("vn-tree-sandbox");
        vorntest::runCommand("mkdir -p '" + m_dir + "/" + rootRel + "' '" + m_dir + "/a/b/neighbour'");
        put("keep.txt", "outside");
        put("a/b/neighbour/keep.txt", "beside the root");
        put("a/b/c/keep.txt", "above the root");
        m_before = treeState(m_dir);
    }
    ~TreeSandbox() { vorntest::removeTree(m_dir); }
    TreeSandbox(const TreeSandbox&) = delete;
    TreeSandbox& operator=(const TreeSandbox&) = delete;

    const std::string& dir() const { return m_dir; }
    std::string root() const { return m_dir + "/" + m_rootRel; }

    // A file of the root that is there before the walk, as a local copy.
    void putInRoot(const std::string& rel, const std::string& bytes)
    {
        put(m_rootRel + "/" + rel, bytes);
        m_before = treeState(m_dir);
    }

    // Every path outside the root that the walk added, removed or changed.
    std::vector<std::string> changedOutsideRoot() const
    {
        std::map<std::string, std::string> now = treeState(m_dir);
        std::vector<std::string> out;
        std::set<std::string> paths;
        for (const auto& p : m_before)
            paths.insert(p.first);
        for (const auto& p : now)
            paths.insert(p.first);
        for (const std::string& p : paths) {
            if (p == m_rootRel || p.compare(0, m_rootRel.size() + 1, m_rootRel + "/") == 0)
                continue;
            auto a = m_before.find(p);
            auto b = now.find(p);
            if (a == m_before.end() || b == now.end() || a->second != b->second)
                out.push_back(p);
        }
        return out;
    }

    // What the root holds now, by path relative to it.
    std::map<std::string, std::string> rootState() const { return treeState(root()); }

    // Paths of the root no server may make: a link, a fifo, a device or a
    // socket, a setuid, setgid or sticky bit.
    std::vector<std::string> forbiddenInRoot() const
    {
        std::vector<std::string> out;
        for (const auto& p : rootState()) {
            const std::string& s = p.second;
            bool special = s[0] == 'l' || s[0] == 'o' || (s.size() >= 6 && s[2] != '0');
            if (special)
                out.push_back(p.first + ": " + s.substr(0, 6));
        }
        return out;
    }

private:
    void put(const std::string& rel, const std::string& bytes) { writeBytes(m_dir + "/" + rel, bytes); }

    std::string m_dir;
    std::string m_rootRel;
    std::map<std::string, std::string> m_before;
};

}  // namespace vorn_test
