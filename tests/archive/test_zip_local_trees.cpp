// AppendFiles with recursion over a tree holding every kind of entry and
// name a Unix file system has (tests/support/LocalTree.h), read back by
// python's zipfile: every file and folder is a member under its own bytes
// ("*", "?", "|" and a backslash are characters of a name, not separators
// or something to drop), the UTF-8 flag is on exactly for names that are
// UTF-8, a name converted to another OEM code page carries its UTF-8 form
// in the Info-ZIP Unicode path field, nothing is read through a link, and
// what is left out (links, FIFOs, sockets, devices, unreadable entries) is
// named with its path and reason, with AppendFiles then false.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "LocalTree.h"
#include "VnZip.h"
#include "encoding/Utf.h"

using namespace vorn_test;

namespace {

struct Member {
    std::string data;
    bool utf8Flag;
    bool unicodePath;
};

// name bytes -> member, as zipfile reads the archive; "" when it cannot.
std::map<std::string, Member> readBack(const std::string& zip, bool& ok)
{
    const std::string code =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "for i in z.infolist():\n"
        "    utf8 = bool(i.flag_bits & 0x800)\n"
        "    raw = i.filename.encode('utf-8' if utf8 else 'cp437')\n"
        "    extra, upath = i.extra, False\n"
        "    while len(extra) >= 4:\n"
        "        tag, n = int.from_bytes(extra[0:2], 'little'), int.from_bytes(extra[2:4], 'little')\n"
        "        upath = upath or tag == 0x7075\n"
        "        extra = extra[4 + n:]\n"
        "    print(raw.hex(), int(utf8), int(upath), z.read(i).hex())\n";
    const std::string script = zip + ".py";
    writeBytes(script, code);
    std::string out = vorntest::runCommand("/usr/bin/python3 '" + script + "' '" + zip + "' 2>&1", &ok);
    std::map<std::string, Member> m;
    std::istringstream in(out);
    for (std::string name, flag, upath, data; in >> name >> flag >> upath;) {
        std::getline(in, data);
        auto bytes = [](const std::string& hex) {
            std::vector<unsigned char> v = vorntest::fromHex(hex);
            return std::string(v.begin(), v.end());
        };
        size_t b = data.find_first_not_of(' ');
        m[bytes(name)] = {bytes(b == std::string::npos ? "" : data.substr(b)), flag == "1", upath == "1"};
    }
    if (!ok)
        ADD_FAILURE() << out;
    return m;
}

bool isUtf8(const std::string& s)
{
    return Utf::wellFormedUtf8Prefix(reinterpret_cast<const unsigned char*>(s.data()), (unsigned)s.size()) ==
           s.size();
}

}  // namespace

TEST(ZipLocalTrees, AppendFilesTakesEveryNameAsItIsAndNamesWhatItLeavesOut)
{
    LocalTree tree;
    for (int codePage : {65001, 437}) {
        for (bool bind : {false, true}) {
            SCOPED_TRACE("code page " + std::to_string(codePage) + (bind ? ", unreadable entries bind" : ""));
            VnZip zip;
            const std::string path = tree.dir() + "/out.zip";
            ASSERT_TRUE(zip.NewZip(path.c_str()));
            zip.put_OemCodePage(codePage);
            bool unable = false;
            bool ok = withModes(bind, unable, [&] { return zip.AppendFiles(tree.root().c_str(), true); });
            if (unable)
                GTEST_SKIP() << "this process cannot make file modes bind itself";
            const std::string log = zip.lastErrorText();
            EXPECT_FALSE(ok) << "the tree holds entries no archive member holds";
            EXPECT_EQ(unnamedLeftOuts(log, tree, tree.leftOut("", nullptr, bind)), std::vector<std::string>{})
                << log;
            ASSERT_TRUE(zip.WriteZipAndClose()) << zip.lastErrorText();

            bool read = false;
            std::map<std::string, Member> members = readBack(path, read);
            ASSERT_TRUE(read);
            std::map<std::string, std::string> got;
            int withUnicodePath = 0;
            for (const auto& m : members) {
                const std::string& name = m.first;
                const bool dir = !name.empty() && name.back() == '/';
                got[dir ? name.substr(0, name.size() - 1) : name] = dir ? "d" : m.second.data;
                // The flag says UTF-8 exactly when the name is: never for a
                // name of bytes, nor for one converted to the OEM code page.
                EXPECT_EQ(m.second.utf8Flag, codePage == 65001 && isUtf8(name)) << shownSafely(name);
                withUnicodePath += m.second.unicodePath;
                if (codePage == 65001) {
                    EXPECT_FALSE(m.second.unicodePath) << shownSafely(name);
                }
            }
            // Converted names (each non-ASCII UTF-8 name) carry their UTF-8
            // form; a name of bytes has none to give.
            int converted = 0;
            for (const auto& e : tree.expected("", bind)) {
                bool high = false;
                for (unsigned char c : e.first)
                    high = high || c >= 0x80;
                converted += high && isUtf8(e.first);
            }
            EXPECT_EQ(withUnicodePath, codePage == 65001 ? 0 : converted);
            ASSERT_TRUE(members.count("ff\xff.txt"));
            EXPECT_FALSE(members["ff\xff.txt"].unicodePath);
            if (codePage == 65001) {
                EXPECT_EQ(treeDiff(got, tree.expected("", bind)), std::vector<std::string>{});
            }
            EXPECT_EQ(holdersOfSecret(got), std::vector<std::string>{});
        }
    }
}
