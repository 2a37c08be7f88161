// Listings fetched over a data connection from the scripted server: every
// canned format through the whole road (LIST, MLSD or NLST, the dialect
// detection, the getters of the faces), MLSD checked against python's
// ftplib, the command chosen for each getter, empty listings, the kind
// probe of NLST entries, MODE Z listings, sizes past 32 bits, and listed
// names that would lead a tree download out of its directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utime.h>

#include "FtpListingCases.h"
#include "FtpTestSupport.h"
#include "LeftOutLog.h"
#include "LsDirectory.h"
#include "TzScope.h"
#include "VnByteData.h"
#include "VnFtp2.h"
#include "VnFtp2ProgressW.h"
#include "VnFtp2W.h"
#include "VnString.h"
#include "VornTestSupport.h"

using namespace vorn_test;

using vorn_test::loggedLeftOut;

namespace {

const std::string kLogin = std::string(scriptedLogin()) + "PASV pasv 127,0,0,1\n";

std::string listingPath(const std::string& stem) { return vorntest::dataPath("ftp/listings/" + stem + ".txt"); }

class FtpListingFetch : public ::testing::Test {
protected:
    bool start(const std::string& rules, const char* feat = "FEAT reply 211 no features\n")
    {
        return startPeer(rules, feat) && connect();
    }
    bool startPeer(const std::string& rules, const char* feat)
    {
        return m_peer.start(kLogin + feat + rules);
    }
    bool connect()
    {
        ftp.put_Hostname("127.0.0.1");
        ftp.put_Port(m_peer.port());
        ftp.put_Username("alice");
        ftp.put_Password("pw");
        ftp.put_IdleTimeoutMs(3000);
        ftp.put_ReadTimeout(3);
        return ftp.Connect();
    }
    int count(const std::string& cmd)
    {
        int n = 0;
        for (const std::string& c : m_peer.commands())
            n += c.rfind(cmd, 0) == 0;
        return n;
    }

    VnFtp2 ftp;
    ScriptedFtp m_peer;
};

// Each canned listing reaches the faces through the whole road (the Unix
// and MS-DOS ones and those the detection must recognise by LIST, the
// MLSD and NLST ones by their commands) with the names, kinds, sizes and
// modification times their .expect files give.
class FtpListingFormats : public FtpListingFetch, public ::testing::WithParamInterface<std::string> {};

TEST_P(FtpListingFormats, GettersGiveTheCannedEntries)
{
    ftplisting::ListingCase c = ftplisting::loadCase(GetParam());
    std::string verb = c.parser == "mlsd" ? "MLSD" : c.parser == "nlst" ? "NLST" : "LIST";
    std::string feat = c.parser == "mlsd" ? "FEAT reply 211-Features:\\r\\n MLSD\\r\\n211 End\n"
                                          : "FEAT reply 211 no features\n";
    ASSERT_TRUE(start(verb + " file " + listingPath(GetParam()) + " 150 here|226 done\n", feat.c_str()));
    ftp.put_PreferNlst(c.parser == "nlst");
    // The canned texts are in windows-1252, the ANSI code page of the
    // listing tests, unless the case names another charset.
    ftp.put_DirListingCharset(c.charset.c_str());
    ftp.put_Utf8(true);
    ASSERT_EQ(ftp.GetDirCount(), (int)c.entries.size()) << ftp.lastErrorText();
    EXPECT_EQ(count(verb), 1);
    for (size_t i = 0; i < c.entries.size(); ++i) {
        const ftplisting::Expected& e = c.entries[i];
        SCOPED_TRACE(e.name);
        VnString name;
        ASSERT_TRUE(ftp.GetFilename((int)i, name));
        EXPECT_EQ(name.getString(), e.name);
        EXPECT_EQ(std::to_string(ftp.GetSize64((int)i)), e.size.empty() ? "0" : e.size);
        if (e.kind == "d" || e.kind == "f") {
            EXPECT_EQ(ftp.GetIsDirectory((int)i), e.kind == "d");
        }
        EXPECT_EQ(ftp.GetIsSymbolicLink((int)i), e.kind == "l");
        _FILETIME ft;
        ASSERT_TRUE(ftp.GetLastModifiedFTime((int)i, ft));
        long long intervals = ((long long)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
        ftplisting::checkSeconds(c.name + " " + e.name, (intervals - 116444736000000000LL) / 10000000LL, e.time);
        // The entry is found again by the name listed.
        EXPECT_EQ(ftp.GetSizeByName64(e.name.c_str()), ftp.GetSize64((int)i));
    }
    // One listing served every getter.
    EXPECT_EQ(count(verb), 1);
}

std::vector<std::string> fetchableCases()
{
    std::vector<std::string> out;
    for (const std::string& stem :
         ftplisting::caseStems({"unix", "type1", "mlsd", "nlst", "mvs", "mvszos", "as400", "openvms", "netware",
                                "nonstop", "edi", "connect", "gxs", "cway", "egateway", "u1"})) {
        ftplisting::ListingCase c = ftplisting::loadCase(stem);
        if (c.pattern != "*" || c.bsd44)
            continue;
        if (c.detect || c.parser == "unix" || c.parser == "type1" || c.parser == "mlsd" || c.parser == "nlst")
            out.push_back(stem);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Canned, FtpListingFormats, ::testing::ValuesIn(fetchableCases()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                             std::string n = i.param;
                             for (char& ch : n)
                                 if (!isalnum((unsigned char)ch))
                                     ch = '_';
                             return n;
                         });

// GNU ls of a directory made by the test, served as LIST output in each
// form (LF line ends, as ls writes them), and read back through the faces
// in a zone other than UTC: every name as the file system has it, with
// its kind, size and time.
TEST(FtpListingLs, FacesGiveWhatTheFileSystemHolds)
{
    TzScope tz("America/New_York");
    lsdir::Directory d;
    std::string scratch = vorntest::makeTempDir("vn-ftp-ls");
    for (const lsdir::Form& f : lsdir::forms()) {
        SCOPED_TRACE(f.flags);
        std::string text = d.ls(f.flags);
        writeWhole(scratch + "/listing.txt", text);
        ScriptedFtp peer;
        ASSERT_TRUE(peer.start(kLogin + "FEAT reply 211 no features\nLIST file " + scratch +
                               "/listing.txt 150 here|226 done\n"));
        VnFtp2 ftp;
        ftp.put_Hostname("127.0.0.1");
        ftp.put_Port(peer.port());
        ftp.put_Username("alice");
        ftp.put_Password("pw");
        ftp.put_ReadTimeout(3);
        ftp.put_Utf8(true);
        ftp.put_DirListingCharset("utf-8");
        ASSERT_TRUE(ftp.Connect()) << ftp.lastErrorText();
        int n = ftp.GetDirCount();
        ASSERT_GE(n, (int)d.files().size()) << ftp.lastErrorText();
        std::map<std::string, int> index;
        for (int i = 0; i < n; ++i) {
            VnString name;
            ASSERT_TRUE(ftp.GetFilename(i, name));
            index[name.getString()] = i;
        }
        d.check(
            [&](const std::string& name) {
                lsdir::Parsed p;
                auto it = index.find(name);
                if (it == index.end())
                    return p;
                int i = it->second;
                p.found = true;
                p.isDirectory = ftp.GetIsDirectory(i);
                p.isSymlink = ftp.GetIsSymbolicLink(i);
                p.size = ftp.GetSize64(i);
                _FILETIME ft;
                EXPECT_TRUE(ftp.GetLastModifiedFTime(i, ft));
                long long intervals = ((long long)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
                p.mtime = (intervals - 116444736000000000LL) / 10000000LL;
                VnString owner;
                p.hasOwner = ftp.GetOwner(i, owner) && *owner.getUtf8() != 0;
                return p;
            },
            f.owner, text, f.yearsOnly);
        std::vector<std::string> cmds = peer.commands();
        EXPECT_EQ(std::count(cmds.begin(), cmds.end(), std::string("LIST")), 1) << "one LIST served every getter";
    }
    vorntest::removeTree(scratch);
}

TEST_F(FtpListingFetch, MlsdMatchesFtplib)
{
    const char* rules = "MLSD file %s 150 here|226 done\n";
    char buf[1024];
    std::snprintf(buf, sizeof buf, rules, listingPath("mlsd").c_str());
    ASSERT_TRUE(startPeer(buf, "FEAT reply 211-Features:\\r\\n MLSD\\r\\n211 End\n"));
    // ftplib's parse of the same bytes from the same server.
    std::string code = "import ftplib\n"
                       "f = ftplib.FTP()\n"
                       "f.connect('127.0.0.1', " + std::to_string(m_peer.port()) + ", timeout=10)\n"
                       "f.login('alice', 'pw')\n"
                       "for n, facts in f.mlsd():\n"
                       "    if facts.get('type', '').lower() in ('cdir', 'pdir'):\n"
                       "        continue\n"
                       "    print('%s\\t%s\\t%s\\t%s' % (n, facts.get('type', '').lower(), facts.get('size', '0'),\n"
                       "                             facts.get('modify', '')[:14]))\n"
                       "f.quit()\n";
    std::string dir = vorntest::makeTempDir("vn-ftp-mlsd");
    writeWhole(dir + "/ref.py", code);
    bool ok = false;
    std::string out = vorntest::runCommand("/usr/bin/python3 '" + dir + "/ref.py'", &ok);
    vorntest::removeTree(dir);
    ASSERT_TRUE(ok) << out;
    std::map<std::string, std::vector<std::string>> ref;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f = ftplisting::splitTabs(line);
        ref[f[0]] = f;
    }
    ASSERT_TRUE(connect()) << ftp.lastErrorText();
    int n = ftp.GetDirCount();
    ASSERT_GT(n, 0) << ftp.lastErrorText();
    int matched = 0;
    for (int i = 0; i < n; ++i) {
        VnString name;
        ASSERT_TRUE(ftp.GetFilename(i, name));
        auto it = ref.find(name.getString());
        ASSERT_NE(it, ref.end()) << name.getString();
        ++matched;
        SCOPED_TRACE(name.getString());
        const std::vector<std::string>& r = it->second;
        EXPECT_EQ(ftp.GetIsDirectory(i), r[1] == "dir");
        if (r[1] != "dir") {
            EXPECT_EQ(std::to_string(ftp.GetSize64(i)), r[2]);
        }
        if (r[3].size() == 14) {
            _FILETIME ft;
            ASSERT_TRUE(ftp.GetLastModifiedFTime(i, ft));
            long long t = (((long long)ft.dwHighDateTime << 32) | ft.dwLowDateTime) / 10000000LL - 11644473600LL;
            time_t tt = (time_t)t;
            struct tm g;
            gmtime_r(&tt, &g);
            char got[32];
            std::snprintf(got, sizeof got, "%04d%02d%02d%02d%02d%02d", g.tm_year + 1900, g.tm_mon + 1, g.tm_mday,
                          g.tm_hour, g.tm_min, g.tm_sec);
            EXPECT_EQ(got, r[3]);
        }
    }
    // ftplib also yields the lines whose facts do not read (a fact without
    // its ";", a modify time that is no date), which are left out.
    EXPECT_EQ(matched, n);
    EXPECT_GE((int)ref.size(), n);
}

TEST_F(FtpListingFetch, EachGetterAsksWithItsCommand)
{
    std::string rules = "MLSD file " + listingPath("mlsd") + " 150 here|226 done\nLIST file " +
                        listingPath("unix-gnu") + " 150 here|226 done\n";
    ASSERT_TRUE(start(rules, "FEAT reply 211-Features:\\r\\n MLSD\\r\\n211 End\n"));
    // The cache uses MLSD unless AllowMlsd is off.
    EXPECT_GT(ftp.GetDirCount(), 0);
    EXPECT_EQ(count("MLSD"), 1);
    ftp.put_AllowMlsd(false);
    ftp.ClearDirCache();
    EXPECT_GT(ftp.GetDirCount(), 0);
    EXPECT_EQ(count("LIST"), 1);
    // The XML listing takes MLSD whatever AllowMlsd says; the text listing never does.
    VnString xml, text;
    ASSERT_TRUE(ftp.GetXmlDirListing("*", xml)) << ftp.lastErrorText();
    EXPECT_EQ(count("MLSD"), 2);
    ASSERT_TRUE(ftp.GetTextDirListing("*", text)) << ftp.lastErrorText();
    EXPECT_EQ(count("LIST"), 2);
    EXPECT_EQ(std::string(text.getString()), ftplisting::readText(listingPath("unix-gnu")));
    // A wildcard pattern other than * goes by LIST, with the pattern.
    ASSERT_TRUE(ftp.GetXmlDirListing("*.txt", xml));
    EXPECT_TRUE(m_peer.received("LIST *.txt"));
    // A listing for the cache after a pattern change is fetched again.
    ftp.put_AllowMlsd(true);
    ftp.put_ListPattern("*");
    EXPECT_GT(ftp.GetDirCount(), 0);
    EXPECT_EQ(count("MLSD"), 3);
}

TEST_F(FtpListingFetch, EmptyAndFailedListings)
{
    ASSERT_TRUE(start("LIST reply 550 No files found\nNLST reply 425 no data connection\n"));
    // 550: an empty directory, or nothing matches.
    EXPECT_EQ(ftp.GetDirCount(), 0) << ftp.lastErrorText();
    EXPECT_EQ(ftp.get_NumFilesAndDirs(), 0);
    ftp.put_PreferNlst(true);
    ftp.ClearDirCache();
    EXPECT_EQ(ftp.GetDirCount(), -1);
    VnString name;
    EXPECT_FALSE(ftp.GetFilename(0, name));
}

// An OpenVMS server counts records, not bytes, in the size its RETR reply
// announces: after its LIST output a shorter download is whole; after a
// Unix listing the same one is cut short. The last LIST output decides.
TEST_F(FtpListingFetch, OpenVmsListingMakesAnnouncedSizesUnreliable)
{
    struct Case {
        const char* label;
        std::string listings;  // the listing rules, fetched in order
        int fetches;
        bool whole;
    };
    const std::string vms = "LIST file " + listingPath("openvms") + " 150 here|226 done\n";
    const std::string unix = "LIST file " + listingPath("unix-gnu") + " 150 here|226 done\n";
    const Case cases[] = {
        {"openvms", vms, 1, true},
        {"unix", unix, 1, false},
        {"openvms then unix", vms + unix, 2, false},
        {"unix then openvms", unix + vms, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedFtp peer;
        ASSERT_TRUE(peer.start(kLogin + "FEAT reply 211 no features\n" + c.listings +
                               "RETR data 100 150 Opening BINARY mode data connection (5000 bytes)|226 done\n"));
        VnFtp2 client;
        ASSERT_TRUE(connectScripted(client, peer.port())) << client.lastErrorText();
        for (int i = 0; i < c.fetches; ++i) {
            client.ClearDirCache();
            ASSERT_GT(client.GetDirCount(), 0) << client.lastErrorText();
        }
        VnByteData got;
        EXPECT_EQ(client.GetRemoteFileBinaryData("f.bin", got), c.whole) << client.lastErrorText();
    }
}

TEST_F(FtpListingFetch, SizeByNameWithoutSizeListsTheWholeDirectory)
{
    ASSERT_TRUE(start("LIST file " + listingPath("unix-gnu") + " 150 here|226 done\n"));
    ftp.put_ListPattern("*.txt");
    EXPECT_EQ(ftp.GetSizeByName64("big.iso"), 5368709120LL) << ftp.lastErrorText();
    EXPECT_FALSE(m_peer.received("SIZE big.iso"));
    EXPECT_TRUE(m_peer.received("LIST"));
    EXPECT_STREQ(ftp.listPattern(), "*.txt");
    // The pattern put back made the cache stale: the next getter lists again.
    int lists = count("LIST");
    ftp.GetDirCount();
    EXPECT_EQ(count("LIST"), lists + 1);
    EXPECT_TRUE(m_peer.received("LIST *.txt"));
    EXPECT_EQ(ftp.GetSizeByName("no-such-file"), -1);
}

TEST_F(FtpListingFetch, NlstEntriesOfUnknownKindAreProbedWithCwd)
{
    ASSERT_TRUE(start("NLST text adir\\r\\nafile\\r\\n 150 here|226 done\n"
                      "CWD reply 250 ok\nCWD reply 250 ok\nCWD reply 550 not a directory\n"));
    ftp.put_PreferNlst(true);
    ASSERT_EQ(ftp.GetDirCount(), 2) << ftp.lastErrorText();
    EXPECT_TRUE(ftp.GetIsDirectory(0));
    std::vector<std::string> cmds = m_peer.commands();
    ASSERT_GE(cmds.size(), 2u);
    EXPECT_EQ(cmds[cmds.size() - 2], "CWD adir");
    EXPECT_EQ(cmds.back(), "CWD ..");
    // The CWD made the cache stale: the next getter lists again.
    EXPECT_FALSE(ftp.GetIsDirectory(1));
    EXPECT_EQ(count("NLST"), 2);
    EXPECT_EQ(m_peer.commands().back(), "CWD afile");
}

TEST_F(FtpListingFetch, ModeZListingIsInflated)
{
    ASSERT_TRUE(start("MODE reply 200 MODE Z ok\nLIST filez " + listingPath("unix-gnu") + " 150 here|226 done\n",
                      "FEAT reply 211-Features:\\r\\n MODE Z\\r\\n211 End\n"));
    ASSERT_TRUE(ftp.SetModeZ());
    VnString text;
    ASSERT_TRUE(ftp.GetTextDirListing("*", text)) << ftp.lastErrorText();
    EXPECT_EQ(std::string(text.getString()), ftplisting::readText(listingPath("unix-gnu")));
}

class FtpListingFiles : public FtpListingFetch {
protected:
    void SetUp() override { m_dir = vorntest::makeTempDir("vn-ftp-listing"); }
    void TearDown() override { vorntest::removeTree(m_dir); }
    std::string file(const std::string& name, const std::string& text)
    {
        std::string p = m_dir + "/" + name;
        writeWhole(p, text);
        return p;
    }
    std::string m_dir;
};

TEST_F(FtpListingFiles, SizesPastThirtyOneBits)
{
    std::string listing = file("big.txt", "-rw-r--r--   1 u g 5368709120 Jan  1  2020 big\r\n"
                                          "-rw-r--r--   1 u g 2147483648 Jan  1  2020 edge\r\n");
    ASSERT_TRUE(start("LIST file " + listing + " 150 here|226 done\n"));
    ASSERT_EQ(ftp.GetDirCount(), 2) << ftp.lastErrorText();
    EXPECT_EQ(ftp.GetSize(0), -1);
    EXPECT_NE(std::string(ftp.lastErrorText()).find("Size to large for 32-bits"), std::string::npos);
    EXPECT_EQ(ftp.GetSize64(0), 5368709120LL);
    EXPECT_STREQ(ftp.sizeStr(0), "5368709120");
    EXPECT_EQ(ftp.GetSize(1), -1);
    EXPECT_EQ(ftp.GetSizeByName64("big"), 5368709120LL);
    EXPECT_EQ(ftp.GetSizeByName("big"), -1);
}

TEST_F(FtpListingFiles, ListedNamesCannotLeadOutOfTheTree)
{
    // A hostile listing: names that climb out of the local root or name an
    // absolute path, beside one plain file.
    std::string listing = file("evil.txt", "-rw-r--r--   1 u g 10 Jan  1  2020 ../escaped.txt\r\n"
                                           "-rw-r--r--   1 u g 10 Jan  1  2020 /tmp/absolute.txt\r\n"
                                           "drwxr-xr-x   2 u g 4096 Jan  1  2020 ..\r\n"
                                           "-rw-r--r--   1 u g 10 Jan  1  2020 ok.txt\r\n");
    ASSERT_TRUE(start("LIST file " + listing + " 150 here|226 done\nRETR data 10 150 Opening (10 bytes)|226 done\n"
                      "PWD reply 257 \"/\"\nCWD reply 250 ok\nDELE reply 250 deleted\nRMD reply 250 removed\n"));
    std::string root = m_dir + "/root";
    ASSERT_TRUE(ftp.DownloadTree(root.c_str())) << ftp.lastErrorText();
    EXPECT_EQ(vorntest::runCommand("cd '" + m_dir + "' && find . -name '*.txt' | sort"),
              "./evil.txt\n./root/ok.txt\n");
    EXPECT_EQ(readWhole(root + "/ok.txt"), ftpPattern(10));
    EXPECT_FALSE(m_peer.received("RETR ../escaped.txt"));
    EXPECT_FALSE(m_peer.received("RETR /tmp/absolute.txt"));
    EXPECT_FALSE(m_peer.received("CWD .."));

    // Deleting the tree deletes the plain name only.
    ASSERT_TRUE(ftp.DeleteTree()) << ftp.lastErrorText();
    std::vector<std::string> deletes;
    for (const std::string& c : m_peer.commands())
        if (c.rfind("DELE ", 0) == 0 || c.rfind("RMD ", 0) == 0)
            deletes.push_back(c);
    EXPECT_EQ(deletes, std::vector<std::string>{"DELE ok.txt"});

    // A command argument cannot carry a second command.
    EXPECT_FALSE(ftp.Quote("NOOP\r\nDELE ok.txt"));
    EXPECT_FALSE(ftp.DeleteRemoteFile("a\r\nDELE ok.txt"));
    int dele = 0;
    for (const std::string& c : m_peer.commands())
        dele += c.rfind("DELE", 0) == 0;
    EXPECT_EQ(dele, 1);
}

TEST_F(FtpListingFiles, TreeDownloadPassesOverLinksLostFoundAndRefusals)
{
    std::string listing = file("tree.txt", "lrwxrwxrwx   1 u g 4 Jan  1  2020 link -> /etc\r\n"
                                           "drwx------   2 u g 4096 Jan  1  2020 lost+found\r\n"
                                           "-rw-r--r--   1 u g 10 Jan  1  2020 denied.txt\r\n"
                                           "-rw-r--r--   1 u g 10 Jan  1  2020 ok.txt\r\n");
    ASSERT_TRUE(start("LIST file " + listing + " 150 here|226 done\n"
                      "RETR reply 550 denied.txt: no access\nRETR data 10 150 Opening (10 bytes)|226 done\n"
                      "PWD reply 257 \"/\"\nCWD reply 250 ok\n"));
    std::string root = m_dir + "/root";
    ASSERT_TRUE(ftp.DownloadTree(root.c_str())) << ftp.lastErrorText();
    EXPECT_EQ(vorntest::runCommand("ls -A '" + root + "'"), "ok.txt\n");
    EXPECT_FALSE(m_peer.received("RETR link"));
    EXPECT_FALSE(m_peer.received("CWD link"));
    EXPECT_FALSE(m_peer.received("CWD lost+found"));
    EXPECT_TRUE(m_peer.received("RETR denied.txt"));
    // Each entry passed over is said in the log, with the reason.
    const std::string log = ftp.lastErrorText();
    EXPECT_TRUE(vorn_test::loggedLeftOut(log, "\"link\"", "a symbolic link")) << log;
    EXPECT_TRUE(vorn_test::loggedLeftOut(log, "\"lost+found\"", "a lost+found directory, never entered")) << log;
}

TEST_F(FtpListingFiles, PatternTransfersCountWhatWasDone)
{
    std::string listing = file("three.txt", "-rw-r--r--   1 u g 10 Jan  1  2020 a:b?.txt\r\n"
                                            "-rw-r--r--   1 u g 10 Jan  1  2020 b.txt\r\n"
                                            "-rw-r--r--   1 u g 10 Jan  1  2020 c.txt\r\n");
    ASSERT_TRUE(start("LIST file " + listing + " 150 here|226 done\nRETR data 10 150 Opening (10 bytes)|226 done\n"
                      "DELE reply 250 gone\nDELE reply 550 busy\nDELE reply 250 gone\n"
                      "STOR store 150 go|226 stored\nSTOR reply 550 refused\nSTOR store 150 go|226 stored\n"));
    std::string out = m_dir + "/out";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    // A name the local file system should not take is stored with '_'.
    EXPECT_EQ(ftp.MGetFiles("*.txt", out.c_str()), 3) << ftp.lastErrorText();
    EXPECT_EQ(vorntest::runCommand("ls '" + out + "'"), "a_b_.txt\nb.txt\nc.txt\n");
    EXPECT_TRUE(m_peer.received("RETR a:b?.txt"));

    // The second of three deletions fails: -1, the third is not tried.
    EXPECT_EQ(ftp.DeleteMatching("*.txt"), -1);
    EXPECT_TRUE(m_peer.received("DELE a:b?.txt"));
    EXPECT_TRUE(m_peer.received("DELE b.txt"));
    EXPECT_FALSE(m_peer.received("DELE c.txt"));
    EXPECT_NE(std::string(ftp.lastErrorText()).find("Not all files deleted"), std::string::npos);

    // A 550 for one of three uploads passes that file over and names it;
    // the others go, and the count does not hide the one left out.
    std::string src = m_dir + "/src";
    ASSERT_EQ(::mkdir(src.c_str(), 0755), 0);
    for (const char* n : {"1.dat", "2.dat", "3.dat"})
        writeWhole(src + "/" + n, n);
    EXPECT_EQ(ftp.MPutFiles((src + "/*.dat").c_str()), -1) << ftp.lastErrorText();
    EXPECT_NE(std::string(ftp.lastErrorText()).find("reason: was refused by the server (reply 550)"),
              std::string::npos)
        << ftp.lastErrorText();
    EXPECT_EQ(count("STOR "), 3);
}

TEST_F(FtpListingFiles, RefusedUploadsDoNotStopATree)
{
    ASSERT_TRUE(start("PWD reply 257 \"/up\"\nCWD reply 250 ok\nMKD reply 257 made\n"
                      "STOR store 150 go|226 stored\nSTOR reply 550 refused\nSTOR store 150 go|226 stored\n"));
    std::string src = m_dir + "/src";
    ASSERT_EQ(::mkdir(src.c_str(), 0755), 0);
    for (const char* n : {"1.dat", "2.dat", "3.dat"})
        writeWhole(src + "/" + n, n);
    // The tree is not sent whole: false, with the refused file named.
    EXPECT_FALSE(ftp.PutTree(src.c_str())) << ftp.lastErrorText();
    EXPECT_TRUE(loggedLeftOut(ftp.lastErrorText(), "\"" + src + "/2.dat\"", "was refused by the server (reply 550)",
                              "localPath"))
        << ftp.lastErrorText();
    int stors = 0;
    for (const std::string& c : m_peer.commands())
        stors += c.rfind("STOR ", 0) == 0;
    EXPECT_EQ(stors, 3);
    VnString synced;
    ftp.get_SyncedFiles(synced);
    EXPECT_EQ(std::string(synced.getString()), "1.dat\n3.dat");
}

class WideEvents : public VnFtp2ProgressW {
public:
    void BeginDownloadFile(const wchar_t* path, bool* skip) override
    {
        paths.push_back(path);
        if (skip)
            *skip = false;
    }
    std::vector<std::wstring> paths;
};

TEST_F(FtpListingFiles, WideFaceGetsNamesAsWideText)
{
    std::string listing = file("latin1.txt", "-rw-r--r--   1 u g 10 Jan  1  2020 caf\xe9.txt\r\n");
    ASSERT_TRUE(startPeer("LIST file " + listing + " 150 here|226 done\nRETR data 10 150 Opening (10 bytes)|226 done\n",
                          "FEAT reply 211 no features\n"));
    VnFtp2W wide;
    wide.put_Hostname(L"127.0.0.1");
    wide.put_Port(m_peer.port());
    wide.put_Username(L"alice");
    wide.put_Password(L"pw");
    ASSERT_TRUE(wide.Connect());
    wide.put_DirListingCharset(L"iso-8859-1");
    ASSERT_EQ(wide.GetDirCount(), 1);
    EXPECT_EQ(std::wstring(wide.filename(0)), L"caf\u00e9.txt");
    WideEvents ev;
    wide.put_EventCallbackObject(&ev);
    std::wstring out = std::wstring(m_dir.begin(), m_dir.end());
    EXPECT_EQ(wide.MGetFiles(L"*", out.c_str()), 1);
    wide.put_EventCallbackObject(nullptr);
    ASSERT_EQ(ev.paths.size(), 1u);
    EXPECT_EQ(ev.paths[0], L"caf\u00e9.txt");
    EXPECT_EQ(readWhole(m_dir + "/caf\xc3\xa9.txt"), ftpPattern(10));
}

// An MDTM answer that names no time (a 13th month) gives no time, not one
// mended with today's fields; the server lists nothing to fall back on.
TEST_F(FtpListingFetch, AnMdtmTimeThatIsNoTimeIsNone)
{
    ASSERT_TRUE(start("MDTM reply 213 20201301030405\n", "FEAT reply 211-Features:\\r\\n MDTM\\r\\n211 End\n"))
        << ftp.lastErrorText();
    _SYSTEMTIME st;
    EXPECT_FALSE(ftp.GetLastModifiedTimeByName("afile", st));
    EXPECT_EQ(count("MDTM"), 1);
}

TEST_F(FtpListingFiles, SyncModesCompareTimesToTheSecondAndSizes)
{
    // MLSD times are UTC to the second: 2020-01-01 00:00:00 is 1577836800.
    std::string listing = file("mlsd.txt", "type=file;size=10;modify=20200101000000; a.txt\r\n");
    ASSERT_TRUE(start("MLSD file " + listing + " 150 here|226 done\nRETR data 10 150 Opening (10 bytes)|226 done\n"
                      "PWD reply 257 \"/\"\n",
                      "FEAT reply 211-Features:\\r\\n MLSD\\r\\n211 End\n"));
    std::string root = m_dir + "/root";
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    std::string local = root + "/a.txt";
    struct Case {
        const char* name;
        int mode;
        std::string content;
        time_t mtime;
        bool downloads;
    } cases[] = {
        {"mode 2, same second", 2, "0123456789", 1577836800, false},
        {"mode 2, a second older", 2, "0123456789", 1577836799, true},
        // Seconds compared in 64 bits: a time before 1970 is older, not
        // one past 2106.
        {"mode 2, local from 1969", 2, "0123456789", -86400, true},
        {"mode 3, newer locally", 3, "0123456789", 1577836900, false},
        {"mode 5, same size, remote newer", 5, "0123456789", 1577836000, false},
        {"mode 6, same size, remote newer", 6, "0123456789", 1577836000, true},
        {"mode 5, other size", 5, "short", 1577836900, true},
        {"mode 1, present", 1, "short", 1577836000, false},
    };
    int retrs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeWhole(local, c.content);
        struct utimbuf u = {c.mtime, c.mtime};
        ASSERT_EQ(::utime(local.c_str(), &u), 0);
        ASSERT_TRUE(ftp.SyncLocalTree(root.c_str(), c.mode)) << ftp.lastErrorText() << m_peer.output();
        int now = 0;
        for (const std::string& cmd : m_peer.commands())
            now += cmd == "RETR a.txt";
        EXPECT_EQ(now - retrs, c.downloads ? 1 : 0);
        retrs = now;
        EXPECT_EQ(readWhole(local), c.downloads ? ftpPattern(10) : c.content);
        VnString synced;
        ftp.get_SyncedFiles(synced);
        EXPECT_STREQ(synced.getString(), c.downloads ? "a.txt" : "");
    }
    // The oldest-date filter keeps old remote files out, except where the
    // sizes differ (modes 5 and 6); text that is no date keeps the filter.
    ftp.SetOldestDateStr("Fri, 01 Jan 2021 00:00:00 +0000");
    ftp.SetOldestDateStr("not a date");
    writeWhole(local, "0123456789");
    struct utimbuf old = {1500000000, 1500000000};
    ASSERT_EQ(::utime(local.c_str(), &old), 0);
    ASSERT_TRUE(ftp.SyncLocalTree(root.c_str(), 2));
    EXPECT_EQ(readWhole(local), "0123456789");
    writeWhole(local, "short");
    ASSERT_TRUE(ftp.SyncLocalTree(root.c_str(), 6));
    EXPECT_EQ(readWhole(local), ftpPattern(10));
}

}  // namespace

TEST_F(FtpListingFiles, AListingThatNamesAnEntryTwiceKeepsBothAndTheWalkSaysWhichItLeftOut)
{
    // An MS-DOS-style listing holding one name as a file and as a folder.
    std::string top = file("twin-top.txt", "01-05-24  10:30PM       <DIR>          twin\r\n"
                                           "01-05-24  10:30PM                   10 twin\r\n"
                                           "01-05-24  10:30PM                   10 alone.txt\r\n");
    // Listed once for the count below and once by the walk.
    ASSERT_TRUE(start("LIST file " + top + " 150 here|226 done\nLIST file " + top + " 150 here|226 done\n"
                      "RETR data 10 150 Opening (10 bytes)|226 done\nRETR data 10 150 Opening (10 bytes)|226 done\n"
                      "PWD reply 257 \"/\"\nCWD reply 250 ok\n"));
    ASSERT_EQ(ftp.GetDirCount(), 3) << ftp.lastErrorText();
    EXPECT_TRUE(ftp.GetIsDirectory(0));
    EXPECT_FALSE(ftp.GetIsDirectory(1));

    std::string root = m_dir + "/root";
    EXPECT_FALSE(ftp.DownloadTree(root.c_str())) << ftp.lastErrorText();
    const std::string log = ftp.lastErrorText();
    EXPECT_TRUE(loggedLeftOut(log, "\"twin\"", "shows as the name of an entry before it, whose file it would replace"))
        << log;
    EXPECT_NE(log.find("numLeftOut: 1"), std::string::npos) << log;
    EXPECT_EQ(readWhole(root + "/twin"), ftpPattern(10));
    EXPECT_EQ(readWhole(root + "/alone.txt"), ftpPattern(10));
    EXPECT_EQ(count("CWD twin"), 0);
}
