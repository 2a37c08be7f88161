// Listed names whose bytes are not text in the listing's charset: the
// application sees each with U+FFFD, and every command about the entry
// sends the bytes the server listed. Two names that show alike name
// neither of them: a call by that name fails and says why, and a tree walk
// fetches the first and leaves the second out, logged. Well-formed names
// (a decomposed "café.txt" among them) keep their bytes exactly.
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
#include "VnFtp2W.h"
#include "VnString.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "ftp/Ftp2.h"

using namespace vorn_test;

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

// One listed file: its bytes in the listing, the name the application
// sees, and its size (the scripted server's RETR sends that many pattern
// bytes).
struct Listed {
    std::string bytes;
    std::string shown;
    size_t size;
};

// Two names that show alike, one that is alone in its form, a decomposed
// name that is well-formed, and a plain one.
const std::vector<Listed>& utf8Names()
{
    static const std::vector<Listed> names = {
        {"bad\xff.txt", "bad" + kFffd + ".txt", 11},
        {"bad\xfe.txt", "bad" + kFffd + ".txt", 12},
        {"solo\xfe.txt", "solo" + kFffd + ".txt", 13},
        {"cafe\xcc\x81.txt", "cafe\xcc\x81.txt", 14},
        {"plain.txt", "plain.txt", 15},
    };
    return names;
}

// The listing of the names in one of the three forms, CR LF ended.
std::string listingOf(const std::string& verb, const std::vector<Listed>& names)
{
    std::string out;
    for (const Listed& n : names) {
        if (verb == "LIST")
            out += "-rw-r--r-- 1 u g " + std::to_string(n.size) + " Jan  1  2020 " + n.bytes + "\r\n";
        else if (verb == "MLSD")
            out += "type=file;size=" + std::to_string(n.size) + ";modify=20200101000000; " + n.bytes + "\r\n";
        else
            out += n.bytes + "\r\n";
    }
    return out;
}

// A Telnet server reads a byte 255 of a command line doubled.
std::string telnetLine(const std::string& line)
{
    std::string out;
    for (char c : line) {
        out += c;
        if ((unsigned char)c == 0xFF)
            out += c;
    }
    return out;
}

bool logHas(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

}  // namespace

// The engine alone: the listing read from its bytes, then the bytes each
// path goes out as, for the names of a UTF-8 and of a Shift_JIS listing.
TEST(ListedNames, PathsGoOutAsTheListedBytes)
{
    struct Case {
        const char* label;
        const char* charset;
        std::string listing;
        std::vector<std::string> shown;  // the names the entries show, in order
        // path -> bytes sent ("" when sent as its text, "!" when refused)
        std::vector<std::pair<std::string, std::string>> paths;
    };
    const std::string f = "-rw-r--r-- 1 u g 5 Jan  1  2020 ";
    std::vector<Case> cases = {
        {"utf-8",
         "utf-8",
         f + "bad\xff.txt\r\n" + f + "bad\xfe.txt\r\n" + f + "solo\xfe.txt\r\n" + f + "cafe\xcc\x81.txt\r\n" + f +
             "Upper.txt\r\n",
         {"bad" + kFffd + ".txt", "bad" + kFffd + ".txt", "solo" + kFffd + ".txt", "cafe\xcc\x81.txt", "Upper.txt"},
         {{"solo" + kFffd + ".txt", "solo\xfe.txt"},
          {"bad" + kFffd + ".txt", "!"},
          {"cafe\xcc\x81.txt", "cafe\xcc\x81.txt"},
          // The composed form is another name, sent as the caller wrote it.
          {"caf\xc3\xa9.txt", ""},
          {"Upper.txt", "Upper.txt"},
          // Only the exact shown name means the entry.
          {"upper.txt", ""},
          {"SOLO" + kFffd + ".TXT", ""},
          {"sub/solo" + kFffd + ".txt", ""},
          {"absent.txt", ""}}},
        // 0xFD and 0xFE are no Shift_JIS; 82 A0 is "あ" and 0xA0 is none.
        {"shift_jis",
         "shift_jis",
         f + "x\xfd.txt\r\n" + f + "x\xfe.txt\r\n" + f + "y\xa0.txt\r\n" + f + "\x82\xa0.txt\r\n",
         {"x" + kFffd + ".txt", "x" + kFffd + ".txt", "y" + kFffd + ".txt", "\xe3\x81\x82.txt"},
         {{"x" + kFffd + ".txt", "!"}, {"y" + kFffd + ".txt", "y\xa0.txt"}, {"\xe3\x81\x82.txt", "\x82\xa0.txt"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Ftp2 engine;
        engine.m_dirListingCharset.setString(c.charset);
        engine.m_commandCharset.setString("utf-8");
        DataBuffer bytes;
        bytes.append(c.listing.data(), (unsigned)c.listing.size());
        StringBuffer text;
        LogNull log;
        engine.readListing(Ftp2::kListLines, bytes, true, log, text);
        // The text listing shows the same forms.
        for (const std::string& s : c.shown)
            EXPECT_TRUE(logHas(std::string(text.getString(), text.getSize()), s)) << s;
        ASSERT_EQ(engine.getNumFilesAndDirs(), (int)c.shown.size());
        for (int i = 0; i < (int)c.shown.size(); ++i) {
            StringBuffer name;
            ASSERT_TRUE(engine.getFilenameUtf8(i, name));
            EXPECT_EQ(std::string(name.getString(), name.getSize()), c.shown[i]) << i;
        }
        // As a fetch of the current directory leaves it.
        engine.m_dirEntriesHere = true;
        for (const auto& p : c.paths) {
            SCOPED_TRACE(p.first);
            Ftp2::PathArg arg;
            bool ok = engine.pathArg("", p.first.c_str(), "", arg, log);
            if (p.second == "!") {
                EXPECT_FALSE(ok);
                EXPECT_EQ(engine.entryByName(p.first.c_str(), nullptr), -1);
                continue;
            }
            ASSERT_TRUE(ok);
            EXPECT_EQ(std::string(arg.text.getString()), p.first);
            EXPECT_EQ(arg.listed, !p.second.empty());
            if (arg.listed) {
                EXPECT_EQ(std::string(arg.bytes.getString(), arg.bytes.getSize()), p.second);
            }
        }
        // Entries of another directory give no bytes for a path.
        engine.m_dirEntriesHere = false;
        Ftp2::PathArg arg;
        EXPECT_TRUE(engine.pathArg("", c.paths[0].first.c_str(), "", arg, log));
        EXPECT_FALSE(arg.listed);
    }
}

// A server that closes the data connection at once sends no bytes: no
// entries, in every charset and form, and an empty text.
TEST(ListedNames, AnEmptyListingHasNoEntries)
{
    for (const char* charset : {"utf-8", "shift_jis", "windows-1252", "utf-16"}) {
        for (Ftp2::ListingKind kind : {Ftp2::kListLines, Ftp2::kMlsdLines, Ftp2::kNlstLines}) {
            SCOPED_TRACE(std::string(charset) + " " + std::to_string((int)kind));
            Ftp2 engine;
            engine.m_dirListingCharset.setString(charset);
            DataBuffer none;
            StringBuffer text;
            LogNull log;
            engine.readListing(kind, none, true, log, text);
            EXPECT_EQ(engine.getNumFilesAndDirs(), 0);
            EXPECT_EQ(text.getSize(), 0u);
        }
    }
}

// A walk names the entry it means: prefix + shown name goes out as that
// entry's bytes even where the shown name is ambiguous, and a lookup by
// the name finds that entry, not the other one.
TEST(ListedNames, ANamedEntryIsItsOwnBytes)
{
    Ftp2 engine;
    engine.m_dirListingCharset.setString("utf-8");
    engine.m_commandCharset.setString("utf-8");
    const std::string listing = "type=file;size=11;modify=20200101000000; bad\xff.txt\r\n"
                                "type=file;size=12;modify=20200101000000; bad\xfe.txt\r\n";
    DataBuffer bytes;
    bytes.append(listing.data(), (unsigned)listing.size());
    StringBuffer text;
    LogNull log;
    engine.readListing(Ftp2::kMlsdLines, bytes, true, log, text);
    ASSERT_EQ(engine.getNumFilesAndDirs(), 2);
    const std::string shown = "bad" + kFffd + ".txt";
    EXPECT_EQ(engine.getFileSizeByName64Utf8(shown.c_str()), -1);
    engine.m_dirEntriesHere = true;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        FtpNamedEntryScope named(engine, "in/", i);
        Ftp2::PathArg arg;
        ASSERT_TRUE(engine.pathArg("", ("in/" + shown).c_str(), "", arg, log));
        ASSERT_TRUE(arg.listed);
        EXPECT_EQ(std::string(arg.bytes.getString(), arg.bytes.getSize()),
                  i == 0 ? "in/bad\xff.txt" : "in/bad\xfe.txt");
        // A prefix is part of the path: the bare name is not the entry.
        EXPECT_FALSE(engine.pathArg("", shown.c_str(), "", arg, log));
    }
    for (int i = 0; i < 2; ++i) {
        FtpNamedEntryScope named(engine, "", i);
        EXPECT_EQ(engine.entryByName(shown.c_str(), nullptr), i);
        EXPECT_EQ(engine.getFileSizeByName64Utf8(shown.c_str()), i == 0 ? 11 : 12);
    }
}

namespace {

class FtpListedNames : public ::testing::Test {
protected:
    void SetUp() override { m_files = vorntest::makeTempDir("vn-ftp-listed"); }
    void TearDown() override { vorntest::removeTree(m_files); }

    // A server answering the listing command with the listing, each RETR
    // and DELE after it with the next of retrRules; a client logged in with
    // UTF-8 listings and commands.
    void serve(const std::string& verb, const std::string& listing, const std::string& retrRules,
               const char* feat = "FEAT reply 211 no features\n")
    {
        writeWhole(m_files + "/listing.txt", listing);
        std::string rules = std::string(scriptedLogin()) + "PASV pasv 127,0,0,1\n" + feat;
        rules += verb + " file " + m_files + "/listing.txt 150 here|226 done\n";
        rules += retrRules;
        rules += "PWD reply 257 \"/\"\nCWD reply 250 ok\nDELE reply 250 deleted\nSIZE reply 550 no\n";
        m_peer.reset(new ScriptedFtp);
        ASSERT_TRUE(m_peer->start(rules));
        ftp.reset(new VnFtp2);
        ASSERT_TRUE(connectScripted(*ftp, m_peer->port())) << ftp->lastErrorText();
        ftp->put_DirListingCharset("utf-8");
        ftp->put_CommandCharset("utf-8");
        ftp->put_PreferNlst(verb == "NLST");
    }

    // The exact command lines of this verb the server received.
    std::vector<std::string> raw(const std::string& verb)
    {
        std::vector<std::string> out;
        for (const std::string& c : m_peer->rawCommands())
            if (c.rfind(verb + " ", 0) == 0)
                out.push_back(c);
        return out;
    }

    std::string m_files;
    std::unique_ptr<ScriptedFtp> m_peer;
    std::unique_ptr<VnFtp2> ftp;
};

class FtpListedNamesForm : public FtpListedNames, public ::testing::WithParamInterface<std::string> {};

}  // namespace

// By LIST, MLSD and NLST alike: the names show with U+FFFD, the one alone
// in its form is fetched by it with its own bytes, the decomposed name
// with its own, and the pair that shows alike is refused by that name
// without a command, in the getters by name too.
TEST_P(FtpListedNamesForm, ShownNamesReachTheirFiles)
{
    const std::string verb = GetParam();
    serve(verb, listingOf(verb, utf8Names()),
          "RETR data 13 150 Opening|226 done\nRETR data 14 150 Opening|226 done\n",
          verb == "MLSD" ? "FEAT reply 211-Features:\\r\\n MLSD\\r\\n211 End\n" : "FEAT reply 211 no features\n");
    ftp->put_DirListingCharset("utf-8");
    ASSERT_EQ(ftp->GetDirCount(), (int)utf8Names().size()) << ftp->lastErrorText();
    for (int i = 0; i < (int)utf8Names().size(); ++i) {
        VnString name;
        ASSERT_TRUE(ftp->GetFilename(i, name));
        EXPECT_EQ(std::string(name.getUtf8()), utf8Names()[i].shown) << i;
    }

    const std::string solo = "solo" + kFffd + ".txt";
    ASSERT_TRUE(ftp->GetFile(solo.c_str(), (m_files + "/solo").c_str())) << ftp->lastErrorText();
    EXPECT_EQ(readWhole(m_files + "/solo"), ftpPattern(13));
    ASSERT_TRUE(ftp->GetFile("cafe\xcc\x81.txt", (m_files + "/cafe").c_str())) << ftp->lastErrorText();
    EXPECT_EQ(readWhole(m_files + "/cafe"), ftpPattern(14));
    EXPECT_EQ(raw("RETR"), (std::vector<std::string>{"RETR solo\xfe.txt\r\n", "RETR cafe\xcc\x81.txt\r\n"}));
    if (verb != "NLST") {
        EXPECT_EQ(ftp->GetSizeByName64(solo.c_str()), 13);
    }

    const std::string pair = "bad" + kFffd + ".txt";
    EXPECT_FALSE(ftp->GetFile(pair.c_str(), (m_files + "/pair").c_str()));
    EXPECT_TRUE(logHas(ftp->lastErrorText(), "Several names of the listing show as this path")) << ftp->lastErrorText();
    EXPECT_FALSE(ftp->DeleteRemoteFile(pair.c_str()));
    EXPECT_FALSE(ftp->RenameRemoteFile(pair.c_str(), "new.txt"));
    EXPECT_EQ(ftp->GetSizeByName64(pair.c_str()), -1);
    EXPECT_TRUE(logHas(ftp->lastErrorText(), "Several listed names show as this name")) << ftp->lastErrorText();
    EXPECT_EQ(raw("RETR").size(), 2u);
    EXPECT_EQ(raw("DELE"), std::vector<std::string>{});
    EXPECT_EQ(raw("RNFR"), std::vector<std::string>{});
    EXPECT_EQ(raw("SIZE"), std::vector<std::string>{});
    EXPECT_NE(::access((m_files + "/pair").c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, FtpListedNamesForm, ::testing::Values("LIST", "MLSD", "NLST"));

// The renderings and the wide face show the same forms, and a rename and
// a CWD by a shown name send the listed bytes.
TEST_F(FtpListedNames, RenderingsAndOtherCommandsUseTheShownForms)
{
    serve("LIST", listingOf("LIST", utf8Names()), "RNFR reply 350 go on\nRNTO reply 250 renamed\n");
    VnString text;
    ASSERT_TRUE(ftp->GetTextDirListing("*", text)) << ftp->lastErrorText();
    std::string t = text.getUtf8();
    EXPECT_TRUE(logHas(t, "bad" + kFffd + ".txt")) << t;
    EXPECT_TRUE(logHas(t, "solo" + kFffd + ".txt")) << t;
    EXPECT_FALSE(logHas(t, "\xff")) << t;
    VnString xml;
    ASSERT_TRUE(ftp->GetXmlDirListing("*", xml)) << ftp->lastErrorText();
    EXPECT_TRUE(logHas(xml.getUtf8(), "<name>solo" + kFffd + ".txt</name>")) << xml.getUtf8();
    EXPECT_FALSE(logHas(xml.getUtf8(), "\xfe"));

    const std::string solo = "solo" + kFffd + ".txt";
    ASSERT_TRUE(ftp->RenameRemoteFile(solo.c_str(), solo.c_str())) << ftp->lastErrorText();
    EXPECT_EQ(raw("RNFR"), std::vector<std::string>{"RNFR solo\xfe.txt\r\n"});
    EXPECT_EQ(raw("RNTO"), std::vector<std::string>{"RNTO solo\xfe.txt\r\n"});
    ASSERT_TRUE(ftp->ChangeRemoteDir(solo.c_str())) << ftp->lastErrorText();
    EXPECT_EQ(raw("CWD"), std::vector<std::string>{"CWD solo\xfe.txt\r\n"});
    // In the next directory the old listing names nothing: the path goes
    // out as its text.
    ASSERT_TRUE(ftp->ChangeRemoteDir(solo.c_str())) << ftp->lastErrorText();
    EXPECT_EQ(raw("CWD"), (std::vector<std::string>{"CWD solo\xfe.txt\r\n", "CWD " + solo + "\r\n"}));
}

TEST_F(FtpListedNames, WideFaceShowsTheReplacementCharacter)
{
    writeWhole(m_files + "/listing.txt", listingOf("LIST", utf8Names()));
    std::string rules = std::string(scriptedLogin()) + "PASV pasv 127,0,0,1\nFEAT reply 211 no features\n";
    rules += "LIST file " + m_files + "/listing.txt 150 here|226 done\n";
    ScriptedFtp peer;
    ASSERT_TRUE(peer.start(rules));
    VnFtp2W wide;
    wide.put_Hostname(L"127.0.0.1");
    wide.put_Port(peer.port());
    wide.put_Username(L"alice");
    wide.put_Password(L"pw");
    wide.put_ReadTimeout(5);
    ASSERT_TRUE(wide.Connect()) << wide.lastErrorText();
    wide.put_DirListingCharset(L"utf-8");
    ASSERT_EQ(wide.GetDirCount(), 5);
    const std::wstring want[] = {L"bad\uFFFD.txt", L"bad\uFFFD.txt", L"solo\uFFFD.txt", L"cafe\u0301.txt",
                                 L"plain.txt"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(std::wstring(wide.getFilename(i)), want[i]) << i;
}

// Every walk fetches (or deletes) each entry by its own bytes and writes
// it under its shown name: the first of the pair that shows alike lands,
// the second is left out and logged by its bytes, and SyncedFiles holds
// each file once.
TEST_F(FtpListedNames, WalksWriteEachShownNameOnce)
{
    struct Walk {
        std::string label;
        bool deletes;
        std::function<bool(VnFtp2&, const std::string&)> run;
    };
    const std::vector<Walk> walks = {
        {"DownloadTree", false, [](VnFtp2& f, const std::string& r) { return f.DownloadTree(r.c_str()); }},
        {"SyncLocalTree 0", false, [](VnFtp2& f, const std::string& r) { return f.SyncLocalTree(r.c_str(), 0); }},
        {"SyncLocalDir 1", false, [](VnFtp2& f, const std::string& r) { return f.SyncLocalDir(r.c_str(), 1); }},
        {"SyncLocalTree 99", true, [](VnFtp2& f, const std::string& r) { return f.SyncLocalTree(r.c_str(), 99); }},
        {"MGetFiles", false, [](VnFtp2& f, const std::string& r) { return f.MGetFiles("*", r.c_str()) == 4; }},
    };
    // Each name that a walk takes, in listing order: all but the second
    // of the pair.
    std::vector<Listed> taken;
    for (size_t i = 0; i < utf8Names().size(); ++i)
        if (i != 1)
            taken.push_back(utf8Names()[i]);
    for (const Walk& w : walks) {
        SCOPED_TRACE(w.label);
        std::string retr;
        for (const Listed& n : taken)
            retr += "RETR data " + std::to_string(n.size) + " 150 Opening|226 done\n";
        serve("LIST", listingOf("LIST", utf8Names()), retr);
        TreeSandbox box;
        // A tree walk that left the second of the pair out says so; the
        // pattern transfer counts what it fetched.
        EXPECT_EQ(w.run(*ftp, box.root()), w.label == "MGetFiles") << ftp->lastErrorText();
        const std::string log = ftp->lastErrorText();
        EXPECT_EQ(box.changedOutsideRoot(), std::vector<std::string>{});

        std::map<std::string, std::string> want, got;
        std::vector<std::string> sent;
        std::multiset<std::string> synced;
        for (const Listed& n : taken) {
            if (!w.deletes)
                want[n.shown] = "f " + ftpPattern(n.size);
            sent.push_back(telnetLine((w.deletes ? "DELE " : "RETR ") + n.bytes + "\r\n"));
            synced.insert(n.shown);
        }
        for (const auto& p : box.rootState())
            got[p.first] = p.second.substr(0, 1) + (p.second[0] == 'f' ? p.second.substr(6) : "");
        EXPECT_EQ(got, want);
        EXPECT_EQ(raw(w.deletes ? "DELE" : "RETR"), sent);
        EXPECT_TRUE(loggedLeftOut(log, "\"bad\\xFE.txt\"",
                                  "shows as the name of an entry before it, whose file it would replace"))
            << log;
        if (w.label != "MGetFiles") {
            std::multiset<std::string> lines;
            std::istringstream in(ftp->syncedFiles());
            for (std::string l; std::getline(in, l);)
                lines.insert(l);
            EXPECT_EQ(lines, synced);
        }
    }
}
