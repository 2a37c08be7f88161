// AddDirRoot and WriteTar over a tree holding every kind of entry and name
// a Unix file system has (tests/support/LocalTree.h), in the gnu, ustar and
// pax dialects, read back by python's tarfile and listed by GNU tar: every
// file and folder is a member under its own bytes, a symbolic link is a
// link member (nothing is read through it), what is left out (FIFOs,
// sockets, devices, unreadable entries) is named with its path and reason
// and the write then returns false; a file that changes while it is read
// makes the write false too, with the file named, and the archive stays
// whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <sstream>
#include <string>

#include "LocalTree.h"
#include "VnTar.h"
#include "VnTarProgress.h"

using namespace vorn_test;

namespace {

// name bytes -> "d", "l:<target>" or the file's bytes, as tarfile reads
// the archive.
std::map<std::string, std::string> readBack(const std::string& tar, bool& ok)
{
    const std::string code = "import sys, tarfile\n"
                             "tf = tarfile.open(sys.argv[1], encoding='utf-8', errors='surrogateescape')\n"
                             "for m in tf:\n"
                             "    raw = m.name.encode('utf-8', 'surrogateescape')\n"
                             "    if m.isdir(): v = b'd'\n"
                             "    elif m.issym(): v = b'l:' + m.linkname.encode('utf-8', 'surrogateescape')\n"
                             "    elif m.isfile(): v = b'f:' + tf.extractfile(m).read()\n"
                             "    else: v = b'?'\n"
                             "    print(raw.hex(), v.hex())\n";
    const std::string script = tar + ".py";
    const std::string& c = code;
    writeBytes(script, c);
    std::string out = vorntest::runCommand("/usr/bin/python3 '" + script + "' '" + tar + "' 2>&1", &ok);
    std::map<std::string, std::string> m;
    std::istringstream in(out);
    for (std::string name, value; in >> name >> value;) {
        std::vector<unsigned char> n = vorntest::fromHex(name), v = vorntest::fromHex(value);
        std::string s(v.begin(), v.end());
        m[std::string(n.begin(), n.end())] = s.compare(0, 2, "f:") == 0 ? s.substr(2) : s;
    }
    if (!ok)
        ADD_FAILURE() << out;
    return m;
}

std::string withoutSlash(const std::string& s)
{
    return !s.empty() && s.back() == '/' ? s.substr(0, s.size() - 1) : s;
}

}  // namespace

TEST(TarLocalTrees, EveryDialectHoldsTheTreeAsItIsAndNamesWhatItLeavesOut)
{
    LocalTree tree;
    std::map<std::string, std::string> links;
    for (const LocalTree::Entry& e : tree.entries()) {
        if (e.kind != 'l')
            continue;
        char target[4096];
        ssize_t n = ::readlink(tree.path(e.rel).c_str(), target, sizeof target);
        links[e.rel] = "l:" + std::string(target, n > 0 ? (size_t)n : 0);
    }
    for (const char* format : {"gnu", "pax", "ustar"}) {
        for (bool bind : {false, true}) {
            SCOPED_TRACE(std::string(format) + (bind ? ", unreadable entries bind" : ""));
            VnTar tar;
            tar.put_WriteFormat(format);
            ASSERT_TRUE(tar.AddDirRoot(tree.root().c_str())) << tar.lastErrorText();
            const std::string path = tree.dir() + "/out.tar";
            bool unable = false;
            bool ok = withModes(bind, unable, [&] { return tar.WriteTar(path.c_str()); });
            if (unable)
                GTEST_SKIP() << "this process cannot make file modes bind itself";
            const std::string log = tar.lastErrorText();
            EXPECT_FALSE(ok) << "the tree holds entries no member holds";
            std::vector<std::pair<std::string, std::string>> leftOut;
            for (const auto& e : tree.leftOut("", nullptr, bind))
                if (!links.count(e.first))
                    leftOut.push_back(e);
            const bool ustar = std::string(format) == "ustar";
            const std::string longName = std::string(251, 'L') + ".txt";
            if (ustar)
                leftOut.push_back({longName, "has a path longer than a ustar header holds"});
            EXPECT_EQ(unnamedLeftOuts(log, tree, leftOut), std::vector<std::string>{}) << log;

            bool read = false;
            std::map<std::string, std::string> got;
            for (const auto& m : readBack(path, read))
                got[withoutSlash(m.first)] = m.second;
            ASSERT_TRUE(read);
            std::map<std::string, std::string> want = tree.expected("", bind);
            want.insert(links.begin(), links.end());
            // A ustar header cannot hold a name of 255 bytes without a "/".
            if (ustar)
                want.erase(longName);
            EXPECT_EQ(treeDiff(got, want), std::vector<std::string>{});
            EXPECT_EQ(holdersOfSecret(got), std::vector<std::string>{});
            bool listed = false;
            vorntest::runCommand("tar -tf '" + path + "' > /dev/null 2>&1", &listed);
            EXPECT_TRUE(listed) << "GNU tar lists the archive";
        }
    }
}

namespace {

// Appends to the file named grows, or cuts the one named shrinks to 10
// bytes, when the write announces it, after its size was taken for the
// header.
class Grower : public VnTarProgress {
public:
    std::string grows, shrinks;
    void NextTarFile(const char* path, long long, bool, bool* skip) override
    {
        if (skip)
            *skip = false;
        if (grows == path) {
            FILE* f = std::fopen(path, "ab");
            if (f) {
                std::fputs("grown while read", f);
                std::fclose(f);
            }
        }
        if (shrinks == path) {
            EXPECT_EQ(::truncate(path, 10), 0);
        }
    }
};

}  // namespace

TEST(TarLocalTrees, AFileThatChangesWhileItIsReadFailsTheWriteByName)
{
    // Grown, the member holds the size its header gave; shrunk, the bytes
    // that are gone are zeros, so the next member stays where its header is.
    const std::string before(1000, 'b');
    for (bool grow : {true, false}) {
        SCOPED_TRACE(grow ? "grows" : "shrinks");
        const std::string dir = vorntest::makeTempDir("vn-tar-changed");
        const std::string root = dir + "/root";
        ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
        writeBytes(root + "/a.txt", "steady\n");
        writeBytes(root + "/b.txt", before);
        writeBytes(root + "/c.txt", "after it\n");
        VnTar tar;
        Grower grower;
        (grow ? grower.grows : grower.shrinks) = root + "/b.txt";
        tar.put_EventCallbackObject(&grower);
        ASSERT_TRUE(tar.AddDirRoot(root.c_str()));
        const std::string path = dir + "/out.tar";
        EXPECT_FALSE(tar.WriteTar(path.c_str()));
        const std::string log = tar.lastErrorText();
        EXPECT_NE(log.find("The file changed while it was read"), std::string::npos) << log;
        EXPECT_NE(log.find("fullPath: " + root + "/b.txt"), std::string::npos) << log;
        tar.put_EventCallbackObject(nullptr);
        bool read = false;
        std::map<std::string, std::string> got = readBack(path, read);
        ASSERT_TRUE(read);
        EXPECT_EQ(got["a.txt"], "steady\n");
        EXPECT_EQ(got["b.txt"], grow ? before : before.substr(0, 10) + std::string(990, '\0'))
            << "the entry holds the size its header gave";
        EXPECT_EQ(got["c.txt"], "after it\n");
        bool listed = false;
        vorntest::runCommand("tar -tf '" + path + "' > /dev/null 2>&1", &listed);
        EXPECT_TRUE(listed) << "GNU tar lists the archive";
        vorntest::removeTree(dir);
    }
}
