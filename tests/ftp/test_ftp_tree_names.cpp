// The FTP tree walks against a scripted server whose listings name entries
// no walk may use: names that climb, are absolute, hold "/", "\" or a NUL
// (which a listing turns into a blank), files named "." and "..", a
// directory that climbs, a link. Through DownloadTree, SyncLocalTree in
// every mode, SyncLocalDir and MGetFiles: nothing outside the local root
// changes, the honest files arrive with their own bytes (or, in mode 99,
// are deleted), no hostile name reaches a command, each entry left out is
// logged with its name and the rule it broke, and SyncedFiles holds each
// file once.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FtpTestSupport.h"
#include "LeftOutLog.h"
#include "TreeSandbox.h"
#include "VnFtp2.h"
#include "VnString.h"
#include "VornTestSupport.h"

using namespace vorn_test;

namespace {

struct Hostile {
    std::string line;    // the listing line, without its line end
    std::string shown;   // how the log shows the name
    const char* reason;
};

std::vector<Hostile> hostileLines(const std::string& sandbox)
{
    const std::string f = "-rw-r--r-- 1 u g 5 Jan  1  2020 ";
    const std::string d = "drwxr-xr-x 2 u g 4096 Jan  1  2020 ";
    return {
        {f + "../EVILa", "\"../EVILa\"", "holds /"},
        {f + "../../EVILb", "\"../../EVILb\"", "holds /"},
        {f + " ../EVILsp", "\" ../EVILsp\"", "holds /"},
        {f + "sub/../../EVILb2", "\"sub/../../EVILb2\"", "holds /"},
        {f + sandbox + "/EVILabs", "\"" + sandbox + "/EVILabs\"", "holds /"},
        {f + "okdir/EVILd", "\"okdir/EVILd\"", "holds /"},
        {f + "a\\..\\EVILf", "\"a\\\\..\\\\EVILf\"", "holds \\"},
        // A listing's NUL arrives as a blank.
        {f + std::string("x\0/../../EVILns", 15), "\"x /../../EVILns\"", "holds /"},
        {f + "..", "\"..\"", "is .. (the parent directory)"},
        {f + ".", "\".\"", "is . (the directory itself)"},
        {d + "../EVILdir", "\"../EVILdir\"", "holds /"},
        {d + "..\\EVILwdir", "\"..\\\\EVILwdir\"", "holds \\"},
        {"lrwxrwxrwx 1 u g 4 Jan  1  2020 EVILlink -> /etc", "\"EVILlink\"", "a symbolic link"},
    };
}

// The honest files by path below the start, each with its size (the
// scripted server's bytes are the pattern of that many bytes).
const std::vector<std::pair<std::string, size_t>>& honestFiles()
{
    static const std::vector<std::pair<std::string, size_t>> f = {
        {"ok1", 11}, {"plain.txt", 12}, {"setuid.bin", 13}, {"okdir/inner.txt", 14}};
    return f;
}

class FtpTreeNames : public ::testing::Test {
protected:
    void SetUp() override { m_files = vorntest::makeTempDir("vn-ftp-tree"); }
    void TearDown() override { vorntest::removeTree(m_files); }

    // A server listing the start and okdir, with a RETR answer per honest
    // file in the order a walk fetches them; a client logged in to it.
    void serve(const std::string& sandbox, bool recursive)
    {
        std::string root = "-rw-r--r-- 1 u g 11 Jan  1  2020 ok1\r\n"
                           "-rw-r--r-- 1 u g 12 Jan  1  2020 plain.txt\r\n"
                           "-rwsr-xr-x 1 u g 13 Jan  1  2020 setuid.bin\r\n"
                           "drwxr-xr-x 2 u g 4096 Jan  1  2020 .\r\n"
                           "drwxr-xr-x 2 u g 4096 Jan  1  2020 ..\r\n"
                           "drwxr-xr-x 2 u g 4096 Jan  1  2020 okdir\r\n";
        for (const Hostile& h : hostileLines(sandbox))
            root += h.line + "\r\n";
        writeWhole(m_files + "/root.txt", root);
        writeWhole(m_files + "/okdir.txt", "-rw-r--r-- 1 u g 14 Jan  1  2020 inner.txt\r\n"
                                           "-rw-r--r-- 1 u g 5 Jan  1  2020 ../EVILin\r\n");
        std::string rules = std::string(scriptedLogin()) + "PASV pasv 127,0,0,1\nFEAT reply 211 no features\n";
        rules += "LIST file " + m_files + "/root.txt 150 here|226 done\n";
        if (recursive)
            rules += "LIST file " + m_files + "/okdir.txt 150 here|226 done\n";
        for (const auto& f : honestFiles())
            rules += "RETR data " + std::to_string(f.second) + " 150 Opening|226 done\n";
        rules += "PWD reply 257 \"/\"\nCWD reply 250 ok\nDELE reply 250 deleted\n";
        m_peer.reset(new ScriptedFtp);
        ASSERT_TRUE(m_peer->start(rules));
        ftp.reset(new VnFtp2);
        ASSERT_TRUE(connectScripted(*ftp, m_peer->port())) << ftp->lastErrorText();
    }

    // The arguments of the commands of these verbs the server received.
    std::vector<std::string> arguments(const std::set<std::string>& verbs)
    {
        std::vector<std::string> out;
        for (const std::string& c : m_peer->commands()) {
            size_t sp = c.find(' ');
            if (sp != std::string::npos && verbs.count(c.substr(0, sp)))
                out.push_back(c.substr(sp + 1));
        }
        return out;
    }

    std::string m_files;
    std::unique_ptr<ScriptedFtp> m_peer;
    std::unique_ptr<VnFtp2> ftp;
};

}  // namespace

TEST_F(FtpTreeNames, EveryWalkKeepsToTheRootAndSaysWhatItLeftOut)
{
    struct Walk {
        std::string label;
        bool recursive;
        bool downloads;
        bool deletes;
        std::function<bool(VnFtp2&, const std::string&)> run;
    };
    std::vector<Walk> walks = {
        {"DownloadTree", true, true, false, [](VnFtp2& f, const std::string& r) { return f.DownloadTree(r.c_str()); }},
        {"SyncLocalDir 0", false, true, false,
         [](VnFtp2& f, const std::string& r) { return f.SyncLocalDir(r.c_str(), 0); }},
        // A pattern transfer fetches a link as the file it names on the
        // server: four files.
        {"MGetFiles", false, true, false,
         [](VnFtp2& f, const std::string& r) { return f.MGetFiles("*", r.c_str()) == 4; }},
    };
    for (int mode : {0, 1, 2, 3, 5, 6, 99}) {
        walks.push_back({"SyncLocalTree " + std::to_string(mode), true, mode != 3 && mode != 99, mode == 99,
                         [mode](VnFtp2& f, const std::string& r) { return f.SyncLocalTree(r.c_str(), mode); }});
    }
    for (const Walk& w : walks) {
        SCOPED_TRACE(w.label);
        TreeSandbox box;
        serve(box.dir(), w.recursive);
        ASSERT_TRUE(w.run(*ftp, box.root())) << ftp->lastErrorText();
        const std::string log = ftp->lastErrorText();

        EXPECT_EQ(box.changedOutsideRoot(), std::vector<std::string>{});
        EXPECT_EQ(box.forbiddenInRoot(), std::vector<std::string>{});

        std::map<std::string, std::string> want;
        std::multiset<std::string> fetched, synced;
        if (w.recursive)
            want["okdir"] = "d";
        for (const auto& f : honestFiles()) {
            bool below = f.first.find('/') != std::string::npos;
            if (below && !w.recursive)
                continue;
            std::string name = below ? f.first.substr(f.first.find('/') + 1) : f.first;
            if (w.downloads) {
                want[f.first] = "f " + ftpPattern(f.second);
                fetched.insert(name);
            }
            if (w.deletes)
                fetched.insert(name);
            if (w.downloads || w.deletes)
                synced.insert(f.first);
        }
        std::map<std::string, std::string> got;
        for (const auto& p : box.rootState())
            got[p.first] = p.second.substr(0, 1) + (p.second[0] == 'f' ? p.second.substr(6) : "");

        bool pattern = w.label == "MGetFiles";
        if (pattern) {
            want["EVILlink"] = "f " + ftpPattern(14);
            fetched.insert("EVILlink");
        }
        EXPECT_EQ(got, want);

        // Only honest names reached a command that fetches, deletes or
        // enters, each once.
        std::vector<std::string> sent = arguments({w.deletes ? "DELE" : "RETR"});
        EXPECT_EQ(std::multiset<std::string>(sent.begin(), sent.end()), fetched);
        std::vector<std::string> entered = arguments({"CWD"});
        const std::set<std::string> wantEntered =
            w.recursive ? std::set<std::string>{"okdir", ".."} : std::set<std::string>{};
        EXPECT_EQ(std::set<std::string>(entered.begin(), entered.end()), wantEntered);

        for (const Hostile& h : hostileLines(box.dir())) {
            // A walk that does not descend looks at no directory's name.
            bool dir = h.line[0] == 'd', link = h.line[0] == 'l';
            if ((dir && !w.recursive && !pattern) || (link && pattern))
                continue;
            EXPECT_TRUE(loggedLeftOut(log, h.shown, h.reason)) << h.shown << "\n" << log;
        }
        if (w.recursive) {
            EXPECT_TRUE(loggedLeftOut(log, "\"../EVILin\"", "holds /")) << log;
        }
        // The listing's own "." and ".." directories are no news: only the
        // files of those names are logged.
        for (const char* dot : {"remoteName: \".\"\n", "remoteName: \"..\"\n"}) {
            size_t n = 0;
            for (size_t p = log.find(dot); p != std::string::npos; p = log.find(dot, p + 1))
                ++n;
            EXPECT_EQ(n, 1u) << dot << log;
        }

        if (w.label != "MGetFiles") {
            std::vector<std::string> lines;
            std::istringstream in(ftp->syncedFiles());
            for (std::string l; std::getline(in, l);)
                lines.push_back(l);
            EXPECT_EQ(std::multiset<std::string>(lines.begin(), lines.end()), synced);
        }
    }
}
