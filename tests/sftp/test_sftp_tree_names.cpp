// SyncTreeDownload against a server that lists names no walk may use (a
// python SFTP server run by the test sshd as its sftp subsystem): names
// that climb, are absolute, hold "/", "\" or a NUL, are "." or "..", and
// entries that are links or fifos or carry setuid bits. In every mode
// nothing outside the local root changes, nothing the server may not make
// appears in it, the honest files arrive (or, in mode 99, are removed)
// and are asked for once each, every entry left out is logged with its
// name as sent and the rule it broke, and SyncedFiles holds each item once.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "LeftOutLog.h"
#include "SftpTestSupport.h"
#include "TreeSandbox.h"

using namespace sftp_test;
using vorn_test::loggedLeftOut;

namespace {

std::string hex(const std::string& s)
{
    return vorntest::toHex(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

std::string bytes(const char* s, size_t n) { return std::string(s, n); }

struct Entry {
    std::string name;
    const char* kind;
    int mode;
};

// A listed entry the walk must leave out: its name, how the log shows it
// and the reason it gives.
struct Hostile {
    std::string name;
    const char* kind;
    std::string shown;
    const char* reason;
};

std::vector<Hostile> hostileEntries(const std::string& sandbox)
{
    return {
        {"../EVILa", "file", "\"../EVILa\"", "holds /"},
        {"../../EVILb", "file", "\"../../EVILb\"", "holds /"},
        {" ../EVILsp", "file", "\" ../EVILsp\"", "holds /"},
        {"sub/../../EVILb2", "file", "\"sub/../../EVILb2\"", "holds /"},
        {sandbox + "/EVILabs", "file", "\"" + sandbox + "/EVILabs\"", "holds /"},
        {"okdir/EVILd", "file", "\"okdir/EVILd\"", "holds /"},
        {"a\\..\\EVILf", "file", "\"a\\\\..\\\\EVILf\"", "holds \\"},
        {"../EVILdir", "dir", "\"../EVILdir\"", "holds /"},
        {"..\\EVILwdir", "dir", "\"..\\\\EVILwdir\"", "holds \\"},
        {bytes("ok1\0EVILl", 9), "file", "\"ok1\\x00EVILl\"", "holds a NUL byte"},
        {bytes("x\0/../../EVILns", 15), "file", "\"x\\x00/../../EVILns\"", "holds a NUL byte"},
        {bytes("ok1\0", 4), "file", "\"ok1\\x00\"", "holds a NUL byte"},
        {"", "file", "\"\"", "is empty"},
        {".", "file", "\".\"", "is . (the directory itself)"},
        {"..", "file", "\"..\"", "is .. (the parent directory)"},
        {"EVILlink", "link", "\"EVILlink\"", "a symbolic link"},
        {"EVILfifo", "fifo", "\"EVILfifo\"", "not a regular file or directory: fifo"},
    };
}

// The honest tree: what each file holds, by path below the base.
const std::map<std::string, std::string>& honestFiles()
{
    static const std::map<std::string, std::string> f = {
        {"ok1", "honest ok1"},
        {"plain.txt", "honest plain"},
        {"setuid.bin", "honest setuid"},
        {"okdir/inner.txt", "honest inner"},
    };
    return f;
}

const char* kBase = "/c/base";

// The server's script: the base with the honest entries and every hostile
// one, and okdir with one more of each kind.
std::string script(const std::string& sandbox)
{
    auto entry = [](const std::string& name, const char* kind, size_t size, int mode) {
        return "[\"" + hex(name) + "\",\"" + kind + "\"," + std::to_string(size) + "," + std::to_string(mode) + "]";
    };
    std::string base = entry("ok1", "file", 10, 0644) + "," + entry("plain.txt", "file", 12, 0644) + "," +
                       entry("setuid.bin", "file", 13, 04755) + "," + entry("okdir", "dir", 0, 0755);
    for (const Hostile& h : hostileEntries(sandbox))
        base += "," + entry(h.name, h.kind, 5, 0644);
    std::string okdir = entry("inner.txt", "file", 12, 0644) + "," + entry("../EVILin", "file", 5, 0644);
    std::string files;
    for (const auto& f : honestFiles()) {
        if (!files.empty())
            files += ",";
        files += "\"" + hex(std::string(kBase) + "/" + f.first) + "\":\"" + hex(f.second) + "\"";
    }
    return "{\"dirs\":{\"" + hex(kBase) + "\":[" + base + "],\"" + hex(std::string(kBase) + "/okdir") + "\":[" +
           okdir + "]},\"files\":{" + files + "}}";
}

// The requests the server logged: each kind's paths in the order asked.
std::map<std::string, std::vector<std::string>> requests(const std::string& logPath)
{
    std::map<std::string, std::vector<std::string>> out;
    std::ifstream in(logPath);
    std::string kind, path;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        l >> kind >> path;
        std::vector<unsigned char> b = vorntest::fromHex(path);
        out[kind].push_back(std::string(b.begin(), b.end()));
    }
    return out;
}

class SftpTreeNames : public SftpFixture {
protected:
    static void SetUpTestSuite()
    {
        s_peerDir = vorntest::makeTempDir("vn-sftp-tree");
        // The fixture's first session serves an empty tree.
        std::ofstream(s_peerDir + "/script.json") << "{}";
        startSshd({"Subsystem sftp /usr/bin/python3 " + std::string(VORN_SOURCE_DIR) +
                   "/tests/sftp/peers/sftp_tree_peer.py " + s_peerDir + "/script.json " + s_peerDir + "/requests"});
    }
    static void TearDownTestSuite()
    {
        stopSshd();
        vorntest::removeTree(s_peerDir);
    }
    // A new session whose server serves the script.
    void serve(const std::string& json)
    {
        std::ofstream(s_peerDir + "/script.json", std::ios::trunc) << json;
        std::ofstream(s_peerDir + "/requests", std::ios::trunc).close();
        sftp->Disconnect();
        std::string why;
        ASSERT_TRUE(openSftp(*sftp, s_sshd->port(), s_keyText, &why)) << why;
    }
    static inline std::string s_peerDir;
};

}  // namespace

TEST_F(SftpTreeNames, EveryModeKeepsToTheRootAndSaysWhatItLeftOut)
{
    for (int mode : {0, 1, 2, 3, 5, 6, 99}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        vorn_test::TreeSandbox box;
        serve(script(box.dir()));
        ASSERT_TRUE(sftp->SyncTreeDownload(X(kBase), X(box.root()), mode, true, nullptr)) << log();
        const std::string text = log();

        EXPECT_EQ(box.changedOutsideRoot(), std::vector<std::string>{});
        EXPECT_EQ(box.forbiddenInRoot(), std::vector<std::string>{});

        bool downloads = mode != 3 && mode != 99;
        std::map<std::string, std::string> want = {{"okdir", "d"}};
        std::set<std::string> asked;
        for (const auto& f : honestFiles()) {
            if (downloads)
                want[f.first] = "f " + f.second;
            asked.insert(std::string(kBase) + "/" + f.first);
        }
        // Kinds and bytes; modes are the library's own (forbiddenInRoot
        // has looked at their special bits).
        std::map<std::string, std::string> got;
        for (const auto& p : box.rootState())
            got[p.first] = p.second.substr(0, 1) + (p.second[0] == 'f' ? p.second.substr(6) : "");
        EXPECT_EQ(got, want);

        auto req = requests(s_peerDir + "/requests");
        const std::vector<std::string>& fetched = req[mode == 99 ? "remove" : "open"];
        // Each honest file asked for once, nothing else.
        EXPECT_EQ(std::multiset<std::string>(fetched.begin(), fetched.end()),
                  downloads || mode == 99 ? std::multiset<std::string>(asked.begin(), asked.end())
                                          : std::multiset<std::string>{});
        const std::vector<std::string>& listed = req["opendir"];
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()),
                  (std::set<std::string>{kBase, std::string(kBase) + "/okdir"}));

        for (const Hostile& h : hostileEntries(box.dir()))
            EXPECT_TRUE(loggedLeftOut(text, h.shown, h.reason)) << h.shown << "\n" << text;
        EXPECT_TRUE(loggedLeftOut(text, "\"../EVILin\"", "holds /")) << text;

        XString synced;
        sftp->get_SyncedFiles(synced);
        std::vector<std::string> lines;
        std::istringstream in(synced.getUtf8());
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        std::multiset<std::string> wantSynced = {"okdir"};
        if (downloads || mode == 99) {
            for (const auto& f : honestFiles())
                wantSynced.insert(f.first);
        }
        EXPECT_EQ(std::multiset<std::string>(lines.begin(), lines.end()), wantSynced) << synced.getUtf8();
    }
}
