// Remote names exactly as the application wrote them: blanks at either end
// and inside, and a leading UTF-8 byte-order mark, reach the server in every
// path member (the recording server
// keeps the bytes of each command line; vsftpd shows which file landed and
// that the same name fetches, renames and deletes it); a byte 255 of a
// single-byte command charset doubled as Telnet's IAC, except to vsftpd,
// which reads the line raw; a character the charset lacks refused before
// anything is sent.
#include <gtest/gtest.h>

#include <dirent.h>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "FtpTestSupport.h"
#include "LeftOutLog.h"
#include "VnByteData.h"
#include "VnFtp2.h"
#include "VnString.h"
#include "VornTestSupport.h"

using namespace vorn_test;

namespace {

// Sends awkward remote names through the VnFtp2 calls that take a path and checks what reaches the
// server. FtpNamesRecorded logs in to a scripted server that answers the listed verbs with
// success, so its tests compare the raw command lines received since a remembered count with the
// lines expected. FtpNamesVsftpd talks to a real server whose root is a directory on this machine,
// so its tests look at the files there directly. Each test gets its own client and local
// directory, but the names tried inside one test share a session, so each round has to leave the
// server ready for the next.
struct NameCase {
    const char* label;
    const char* name;
};

// Trimming would turn the first three names into the same "p1", and collapsing would shorten the
// two blanks in "a  b", so either change shows in an exact comparison.
const NameCase kNames[] = {
    {"Leading", " p1"},
    {"Trailing", "p1 "},
    {"BothEnds", " p1 "},
    {"Inner", "a  b"},
    {"LeadingByteOrderMark", "\xEF\xBB\xBF" "p1"},
};

// The name a rename gives: one more blank at each end.
std::string renamedOf(const std::string& n) { return " " + n + " "; }

// One path member: its call and the command lines it must send for name n.
struct Member {
    // Shown with the name's label when a round fails.
    const char* label;
    // localDir is where start() has put up.bin, the source for the calls that send a local file;
    // GetFile writes down.bin there.
    std::function<bool(VnFtp2&, const std::string& n, const std::string& localDir)> call;
    // A function of the name rather than fixed text, so one row serves every entry of kNames.
    std::function<std::vector<std::string>(const std::string& n)> lines;
};

// Wraps text in the byte object that the binary upload and append calls take, passing the length
// along with the data.
VnByteData bytesOf(const std::string& s)
{
    VnByteData d;
    d.append2(s.data(), (unsigned long)s.size());
    return d;
}

// Rows can run in any order and for any name because the scripted server answers by verb alone:
// DELE succeeds although nothing was stored. The download rows expect SIZE before RETR only
// because start() turns on AutoGetSizeForProgress; without that setting their lists would not
// match.
std::vector<Member> pathMembers()
{
    using V = std::vector<std::string>;
    return {
        {"PutFile", [](VnFtp2& f, const std::string& n,
                       const std::string& d) { return f.PutFile((d + "/up.bin").c_str(), n.c_str()); },
         [](const std::string& n) { return V{"STOR " + n}; }},
        {"PutFileFromBinaryData", [](VnFtp2& f, const std::string& n,
                                     const std::string&) { return f.PutFileFromBinaryData(n.c_str(), bytesOf("b")); },
         [](const std::string& n) { return V{"STOR " + n}; }},
        {"PutFileFromTextData", [](VnFtp2& f, const std::string& n,
                                   const std::string&) { return f.PutFileFromTextData(n.c_str(), "t", "utf-8"); },
         [](const std::string& n) { return V{"STOR " + n}; }},
        {"AppendFile", [](VnFtp2& f, const std::string& n,
                          const std::string& d) { return f.AppendFile((d + "/up.bin").c_str(), n.c_str()); },
         [](const std::string& n) { return V{"APPE " + n}; }},
        {"AppendFileFromBinaryData",
         [](VnFtp2& f, const std::string& n, const std::string&) {
             return f.AppendFileFromBinaryData(n.c_str(), bytesOf("b"));
         },
         [](const std::string& n) { return V{"APPE " + n}; }},
        {"AppendFileFromTextData", [](VnFtp2& f, const std::string& n,
                                      const std::string&) { return f.AppendFileFromTextData(n.c_str(), "t", "utf-8"); },
         [](const std::string& n) { return V{"APPE " + n}; }},
        {"GetFile", [](VnFtp2& f, const std::string& n,
                       const std::string& d) { return f.GetFile(n.c_str(), (d + "/down.bin").c_str()); },
         [](const std::string& n) { return V{"SIZE " + n, "RETR " + n}; }},
        {"GetRemoteFileBinaryData",
         [](VnFtp2& f, const std::string& n, const std::string&) {
             // The fetched bytes are dropped, since these rows are judged by the command lines
             // alone.
             VnByteData out;
             return f.GetRemoteFileBinaryData(n.c_str(), out);
         },
         [](const std::string& n) { return V{"SIZE " + n, "RETR " + n}; }},
        {"GetRemoteFileTextC",
         [](VnFtp2& f, const std::string& n, const std::string&) {
             VnString out;
             return f.GetRemoteFileTextC(n.c_str(), "iso-8859-1", out);
         },
         [](const std::string& n) { return V{"SIZE " + n, "RETR " + n}; }},
        {"DeleteRemoteFile", [](VnFtp2& f, const std::string& n,
                                const std::string&) { return f.DeleteRemoteFile(n.c_str()); },
         [](const std::string& n) { return V{"DELE " + n}; }},
        {"RenameRemoteFile",
         [](VnFtp2& f, const std::string& n, const std::string&) {
             // The new name differs from the old one, so RNFR and RNTO show separately that each
             // name kept its blanks.
             return f.RenameRemoteFile(n.c_str(), renamedOf(n).c_str());
         },
         [](const std::string& n) { return V{"RNFR " + n, "RNTO " + renamedOf(n)}; }},
        {"CreateRemoteDir", [](VnFtp2& f, const std::string& n,
                               const std::string&) { return f.CreateRemoteDir(n.c_str()); },
         [](const std::string& n) { return V{"MKD " + n}; }},
        {"ChangeRemoteDir", [](VnFtp2& f, const std::string& n,
                               const std::string&) { return f.ChangeRemoteDir(n.c_str()); },
         [](const std::string& n) { return V{"CWD " + n}; }},
        {"RemoveRemoteDir", [](VnFtp2& f, const std::string& n,
                               const std::string&) { return f.RemoveRemoteDir(n.c_str()); },
         [](const std::string& n) { return V{"RMD " + n}; }},
        {"SetRemoteFileDateTimeStr",
         [](VnFtp2& f, const std::string& n, const std::string&) {
             // The date becomes the digits of the MDTM line: 01 Jan 2024 10:20:30 GMT gives
             // 20240101102030, followed by one blank and the name.
             return f.SetRemoteFileDateTimeStr("Mon, 01 Jan 2024 10:20:30 GMT", n.c_str());
         },
         [](const std::string& n) { return V{"MDTM 20240101102030 " + n}; }},
    };
}

// The command lines of these verbs among lines, without their CR LF; a
// line that does not end in CR LF is kept whole so the mismatch shows.
std::vector<std::string> pathLines(const std::vector<std::string>& raw, size_t from)
{
    // Commands outside this list, such as PASV, are passed over, so a test need not know how a
    // transfer is set up.
    static const std::set<std::string> verbs = {"STOR", "APPE", "RETR", "SIZE", "DELE", "RNFR",
                                                "RNTO", "MKD",  "CWD",  "RMD",  "MDTM"};
    std::vector<std::string> out;
    for (size_t i = from; i < raw.size(); ++i) {
        std::string l = raw[i];
        // The verb ends at the first blank, so for the name " p1" the line "STOR  p1" still gives
        // STOR and the second blank stays with the name. A line without a blank is looked up
        // whole, line end included, and is not found.
        if (!verbs.count(l.substr(0, l.find(' '))))
            continue;
        // Removes exactly one CR LF and nothing else: "STOR p1 \r\n" becomes "STOR p1 " and a
        // trailing blank survives.
        if (l.size() >= 2 && l.compare(l.size() - 2, 2, "\r\n") == 0)
            l.resize(l.size() - 2);
        out.push_back(l);
    }
    return out;
}

// A client logged in to the recording server.
class FtpNamesRecorded : public ::testing::Test {
protected:
    // Connecting is left to start(), because the tests need different greetings, passwords and
    // charsets.
    void SetUp() override { m_local = vorntest::makeTempDir("vn-ftp-names"); }
    void TearDown() override { vorntest::removeTree(m_local); }

    // Starts a scripted server and logs the client in; false means that either step failed. It may
    // be called again in one test, after a Disconnect, and then replaces the server.
    bool start(const std::string& greeting = "220 scripted", const char* password = "pw",
               const char* charset = nullptr)
    {
        std::string script = std::string(scriptedLogin());
        // Swaps the first script line for the wanted greeting and leaves its line feed in place.
        // This relies on scriptedLogin() beginning with the greeting and ending with a line feed,
        // or the FEAT line would run into the one before it.
        script.replace(0, script.find('\n'), "greet " + greeting);
        // The doubled backslashes put the characters \r\n into the script as text, so an answer of
        // several lines stays on one script line.
        script += "FEAT reply 211-Features:\\r\\n SIZE\\r\\n211 End\n"
                  "NOOP reply 200 ok\n"
                  "PASV pasv 127,0,0,1\n"
                  "STOR store 150 go|226 stored\n"
                  "APPE store 150 go|226 stored\n"
                  "SIZE reply 213 1\n"
                  "RETR data 1 150 Opening (1 bytes)|226 done\n"
                  "DELE reply 250 deleted\n"
                  "RNFR reply 350 ready\n"
                  "RNTO reply 250 renamed\n"
                  "MKD reply 257 made\n"
                  "CWD reply 250 here\n"
                  "RMD reply 250 removed\n"
                  "MDTM reply 213 set\n";
        // Any earlier server object is destroyed here, after the new one has been built.
        m_peer.reset(new ScriptedFtp);
        if (!m_peer->start(script))
            return false;
        ftp.put_Hostname("127.0.0.1");
        ftp.put_Port(m_peer->port());
        ftp.put_Username("alice");
        ftp.put_Password(password);
        // Short limits let a lost answer fail the test instead of holding it up.
        ftp.put_IdleTimeoutMs(3000);
        ftp.put_ReadTimeout(3);
        // Makes the downloads ask for SIZE first, as the rows of pathMembers() expect.
        ftp.put_AutoGetSizeForProgress(true);
        // Set before Connect, because the password goes out during the login and must already be
        // in this charset. Null leaves the client's default.
        if (charset)
            ftp.put_CommandCharset(charset);
        writeWhole(m_local + "/up.bin", "u");
        return ftp.Connect();
    }

    // Lines as received, with their CR LF. A test notes the size before a call and hands it to
    // pathLines() to see only what that call sent.
    std::vector<std::string> raw() { return m_peer->rawCommands(); }

    // Declared before m_peer and so destroyed after it: the server object goes first, the client
    // last.
    VnFtp2 ftp;
    std::unique_ptr<ScriptedFtp> m_peer;
    std::string m_local;
};

// Five names times fifteen members, all in one session.
TEST_F(FtpNamesRecorded, EveryPathMemberSendsTheNameExactly)
{
    ASSERT_TRUE(start()) << ftp.lastErrorText();
    for (const NameCase& c : kNames) {
        for (const Member& m : pathMembers()) {
            SCOPED_TRACE(std::string(c.label) + " " + m.label);
            // Everything already in the log belongs to the login or to earlier rounds and is
            // skipped.
            size_t before = raw().size();
            EXPECT_TRUE(m.call(ftp, c.name, m_local)) << ftp.lastErrorText();
            // The whole list must match, so an extra, missing or reordered path command fails as
            // well as a changed name.
            EXPECT_EQ(pathLines(raw(), before), m.lines(c.name));
        }
    }
}

// Under a single-byte command charset "ÿ" is the byte 255: doubled for a
// server that reads the control connection as Telnet, single for vsftpd.
TEST_F(FtpNamesRecorded, Byte255IsDoubledAsTelnetIac)
{
    // The client is given UTF-8, where "ÿ" is the two bytes C3 BF; iso-8859-1 turns them into the
    // single byte FF.
    const std::string name = "a\xc3\xbf b";  // "aÿ b"
    struct Case {
        const char* label;
        const char* greeting;
        // The name as it must stand after the verb.
        const char* wire;
        // Holds its CR LF, since it is compared with a raw line rather than with the output of
        // pathLines().
        const char* pass;
    };
    // Only the greeting tells the two servers apart: the same script answers both, yet the one
    // that names vsFTPd must get the byte once and the other twice.
    const Case cases[] = {
        {"TelnetServer", "220 scripted", "a\xff\xff b", "PASS p\xff\xffw\r\n"},
        {"Vsftpd", "220 (vsFTPd 3.0.3)", "a\xff b", "PASS p\xffw\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Ends the previous round's session before start() replaces its server.
        ftp.Disconnect();
        // The password goes out in the charset set before the login.
        ASSERT_TRUE(start(c.greeting, "p\xc3\xbfw", "iso-8859-1")) << ftp.lastErrorText();
        // Given again after the login, so the path commands below use this charset whatever
        // Connect did with the setting.
        ftp.put_CommandCharset("iso-8859-1");
        size_t before = raw().size();
        ASSERT_TRUE(ftp.DeleteRemoteFile(name.c_str())) << ftp.lastErrorText();
        ASSERT_TRUE(ftp.PutFileFromBinaryData(name.c_str(), bytesOf("x"))) << ftp.lastErrorText();
        ASSERT_TRUE(ftp.RenameRemoteFile(name.c_str(), (name + "2").c_str())) << ftp.lastErrorText();
        // RNTO is expected as w + "2", because the digit added to the name follows the last byte
        // unchanged.
        std::string w = c.wire;
        EXPECT_EQ(pathLines(raw(), before),
                  (std::vector<std::string>{"DELE " + w, "STOR " + w, "RNFR " + w, "RNTO " + w + "2"}));
        // PASS is not among the verbs of pathLines() and was sent before the count was taken, so
        // the whole log is searched for it.
        std::vector<std::string> lines = raw();
        EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(c.pass)), lines.end());
    }
}

// The euro sign has no place in iso-8859-1, so no byte could stand for it.
TEST_F(FtpNamesRecorded, CharacterTheCharsetLacksIsRefusedBeforeAnythingIsSent)
{
    ASSERT_TRUE(start()) << ftp.lastErrorText();
    ftp.put_CommandCharset("iso-8859-1");
    const std::string euro = "\xe2\x82\xac.txt";
    struct Case {
        const char* label;
        std::function<bool()> call;
    };
    // In RenameTo only the new name is at fault. Both names therefore have to be converted before
    // the first line goes out, or the server would be left with an RNFR and no RNTO.
    const Case cases[] = {
        {"Delete", [&] { return ftp.DeleteRemoteFile(euro.c_str()); }},
        {"Store", [&] { return ftp.PutFileFromBinaryData(euro.c_str(), bytesOf("x")); }},
        {"RenameTo", [&] { return ftp.RenameRemoteFile("plain.txt", euro.c_str()); }},
        {"Mkdir", [&] { return ftp.CreateRemoteDir(euro.c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        size_t before = raw().size();
        EXPECT_FALSE(c.call());
        EXPECT_NE(std::string(ftp.lastErrorText()).find("cannot carry"), std::string::npos) << ftp.lastErrorText();
        // An empty list means that no path command went out, not even the first of a pair.
        EXPECT_EQ(pathLines(raw(), before), std::vector<std::string>{});
    }
    // The session goes on, and what the charset holds goes out in it.
    size_t before = raw().size();
    // "é" does exist in the charset: the UTF-8 bytes C3 A9 go out as the one byte E9.
    EXPECT_TRUE(ftp.DeleteRemoteFile("caf\xc3\xa9.txt")) << ftp.lastErrorText();
    EXPECT_EQ(pathLines(raw(), before), std::vector<std::string>{"DELE caf\xe9.txt"});
}

// vsftpd: the file lands under the exact name, and the same name fetches,
// appends to, renames and deletes it; a directory likewise.
class FtpNamesVsftpd : public ::testing::Test {
protected:
    // When this skips or fails, the test body does not run but TearDown does.
    void SetUp() override
    {
        if (!haveVsftpd())
            GTEST_SKIP() << "vsftpd is not installed";
        ASSERT_TRUE(m_server.start()) << m_server.log();
        m_local = vorntest::makeTempDir("vn-ftp-names");
        ftp.put_Hostname("127.0.0.1");
        ftp.put_Port(m_server.port());
        // Set with the other options before Connect, so the whole session runs with it off.
        ftp.put_AutoFix(false);
        ftp.put_IdleTimeoutMs(10000);
        ftp.put_ReadTimeout(10);
        ASSERT_TRUE(ftp.Connect()) << ftp.lastErrorText() << m_server.log();
    }
    void TearDown() override
    {
        // Empty when SetUp ended before the directory was made; there is then nothing to remove.
        if (!m_local.empty())
            vorntest::removeTree(m_local);
    }
    // The server's root is an ordinary local directory, so this path reaches the stored file
    // without going through FTP.
    std::string remote(const std::string& n) { return m_server.root() + "/" + n; }
    // Reads the names from disk with their own bytes, so no listing charset can alter them. A
    // directory that cannot be opened gives the same empty set as one with nothing in it.
    std::set<std::string> remoteNames(const std::string& dir = "")
    {
        std::set<std::string> out;
        DIR* d = ::opendir((m_server.root() + (dir.empty() ? "" : "/" + dir)).c_str());
        if (!d)
            return out;
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.insert(e->d_name);
        ::closedir(d);
        return out;
    }
    // False both for a missing path and for one that is not a directory.
    bool isDir(const std::string& path)
    {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    VnFtp2 ftp;
    Vsftpd m_server{FtpsMode::Plain};
    std::string m_local;
};

// Each round goes from an empty root back to an empty root, which is what lets the checks compare
// the complete set of names.
TEST_F(FtpNamesVsftpd, SpacedNamesLandAndAreReachedByTheSameName)
{
    writeWhole(m_local + "/src", "data");
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.label);
        const std::string n = c.name;
        ASSERT_TRUE(ftp.PutFile((m_local + "/src").c_str(), n.c_str())) << ftp.lastErrorText();
        // Comparing the full set also catches a second file left under a trimmed or altered name.
        EXPECT_EQ(remoteNames(), std::set<std::string>{n});
        EXPECT_EQ(readWhole(remote(n)), "data");

        ASSERT_TRUE(ftp.GetFile(n.c_str(), (m_local + "/back").c_str())) << ftp.lastErrorText();
        EXPECT_EQ(readWhole(m_local + "/back"), "data");
        VnByteData got;
        ASSERT_TRUE(ftp.GetRemoteFileBinaryData(n.c_str(), got)) << ftp.lastErrorText();
        // Built from pointer and length, so the text does not depend on a closing zero byte.
        EXPECT_EQ(std::string((const char*)got.getData(), got.getSize()), "data");

        ASSERT_TRUE(ftp.AppendFileFromBinaryData(n.c_str(), bytesOf("+b"))) << ftp.lastErrorText();
        ASSERT_TRUE(ftp.AppendFileFromTextData(n.c_str(), "+t", "utf-8")) << ftp.lastErrorText();
        ASSERT_TRUE(ftp.AppendFile((m_local + "/src").c_str(), n.c_str())) << ftp.lastErrorText();
        // The three appends in order: "data", then "+b", then "+t", then the source file's "data"
        // again.
        EXPECT_EQ(readWhole(remote(n)), "data+b+tdata");
        ASSERT_TRUE(ftp.PutFileFromTextData(n.c_str(), "text", "utf-8")) << ftp.lastErrorText();
        ASSERT_TRUE(ftp.PutFileFromBinaryData(n.c_str(), bytesOf("bytes"))) << ftp.lastErrorText();
        // Both uploads replaced the file under its old name instead of adding another, so the last
        // content, "bytes", is what remains.
        EXPECT_EQ(remoteNames(), std::set<std::string>{n});
        EXPECT_EQ(readWhole(remote(n)), "bytes");

        // For " p1" the new name is "  p1 ", with two blanks before and one after.
        const std::string r = renamedOf(n);
        ASSERT_TRUE(ftp.RenameRemoteFile(n.c_str(), r.c_str())) << ftp.lastErrorText();
        EXPECT_EQ(remoteNames(), std::set<std::string>{r});
        ASSERT_TRUE(ftp.DeleteRemoteFile(r.c_str())) << ftp.lastErrorText();
        EXPECT_EQ(remoteNames(), std::set<std::string>{});

        // The name is free again after the delete, so the directory can take the very name the
        // file had.
        ASSERT_TRUE(ftp.CreateRemoteDir(n.c_str())) << ftp.lastErrorText();
        EXPECT_TRUE(isDir(remote(n)));
        ASSERT_TRUE(ftp.ChangeRemoteDir(n.c_str())) << ftp.lastErrorText();
        std::string cwd = ftp.getCurrentRemoteDir();
        // Compares the last n.size() + 1 characters with the slash and the name: for " p1" these
        // are the four characters "/ p1". The reported path must be at least that long.
        EXPECT_EQ(cwd.substr(cwd.size() - n.size() - 1), "/" + n);
        // The name is relative, so the file lands inside the new directory, which shows that the
        // change of directory took effect.
        ASSERT_TRUE(ftp.PutFileFromBinaryData(n.c_str(), bytesOf("in"))) << ftp.lastErrorText();
        EXPECT_EQ(remoteNames(n), std::set<std::string>{n});
        // The directory must be empty before it can be removed.
        ASSERT_TRUE(ftp.DeleteRemoteFile(n.c_str())) << ftp.lastErrorText();
        // Back to the root, both to remove the directory by its plain name and to start the next
        // round from there.
        ASSERT_TRUE(ftp.ChangeRemoteDir("..")) << ftp.lastErrorText();
        ASSERT_TRUE(ftp.RemoveRemoteDir(n.c_str())) << ftp.lastErrorText();
        EXPECT_EQ(remoteNames(), std::set<std::string>{});
    }
}

// The directory listing gives a name that begins with a byte-order mark
// back whole, and that name reaches the file, also through a local name
// with the mark and a tree download.
TEST_F(FtpNamesVsftpd, ByteOrderMarkNamesComeBackInListingsAndTrees)
{
    const std::string bom = "\xEF\xBB\xBF";
    writeWhole(m_local + "/" + bom + "local", "marked");
    ASSERT_TRUE(ftp.CreateRemoteDir((bom + "d").c_str())) << ftp.lastErrorText();
    // The mark starts both parts of the path, so it has to survive after a slash as well as at the
    // start of the argument.
    ASSERT_TRUE(ftp.PutFile((m_local + "/" + bom + "local").c_str(), (bom + "d/" + bom + "f").c_str()))
        << ftp.lastErrorText();
    EXPECT_EQ(readWhole(remote(bom + "d/" + bom + "f")), "marked");

    ASSERT_TRUE(ftp.ChangeRemoteDir((bom + "d").c_str())) << ftp.lastErrorText();
    // The count covers the current remote directory, which holds only the file just stored.
    ASSERT_EQ(ftp.GetDirCount(), 1) << ftp.lastErrorText();
    VnString listed;
    ASSERT_TRUE(ftp.GetFilename(0, listed));
    EXPECT_EQ(std::string(listed.getUtf8()), bom + "f");
    // The listed name goes back to the server unchanged, so a mark lost in the listing would make
    // this fetch fail.
    ASSERT_TRUE(ftp.GetFile(listed.getUtf8(), (m_local + "/" + bom + "back").c_str())) << ftp.lastErrorText();
    EXPECT_EQ(readWhole(m_local + "/" + bom + "back"), "marked");
    // The download starts from the current directory, so it must be the root again for the marked
    // folder to appear in the tree.
    ASSERT_TRUE(ftp.ChangeRemoteDir("..")) << ftp.lastErrorText();

    const std::string tree = m_local + "/tree";
    ASSERT_TRUE(ftp.DownloadTree(tree.c_str())) << ftp.lastErrorText();
    EXPECT_EQ(readWhole(tree + "/" + bom + "d/" + bom + "f"), "marked");
}

// Names vsftpd lists with blanks at their ends, and the composed and the
// decomposed "café.txt" side by side: the listing gives each name with its
// own bytes, the name listed fetches that file and no other, and a tree
// download lands each under that name.
TEST_F(FtpNamesVsftpd, ListedNamesFetchTheirOwnFiles)
{
    // The two "café.txt" look alike but differ in bytes: one has "é" as C3 A9, the other a plain e
    // followed by the accent CC 81. Any normalizing would merge them.
    const std::vector<std::string> names = {" lead", "trail ", "  both  ", "caf\xc3\xa9.txt", "cafe\xcc\x81.txt",
                                            "plain"};
    // Written straight to the server's disk, so the stored names owe nothing to the client. The
    // index in the content tells later which file a fetch returned.
    for (size_t i = 0; i < names.size(); ++i)
        writeWhole(remote(names[i]), "content " + std::to_string(i));
    // Listing and commands use the same charset, so a name read from one can be sent back through
    // the other.
    ftp.put_DirListingCharset("utf-8");
    ftp.put_CommandCharset("utf-8");
    int n = ftp.GetDirCount();
    ASSERT_EQ(n, (int)names.size()) << ftp.lastErrorText();
    std::set<std::string> listed;
    for (int i = 0; i < n; ++i) {
        VnString name;
        ASSERT_TRUE(ftp.GetFilename(i, name));
        listed.insert(name.getUtf8());
    }
    // Compared as sets, because the order of a listing is not fixed.
    EXPECT_EQ(listed, std::set<std::string>(names.begin(), names.end()));
    for (const std::string& name : listed) {
        SCOPED_TRACE("[" + name + "]");
        size_t k = std::find(names.begin(), names.end(), name) - names.begin();
        // An index equal to names.size() means that the name was not found and must not be used
        // further.
        ASSERT_LT(k, names.size());
        ASSERT_TRUE(ftp.GetFile(name.c_str(), (m_local + "/got").c_str())) << ftp.lastErrorText();
        EXPECT_EQ(readWhole(m_local + "/got"), "content " + std::to_string(k));
        // The size looked up by name is checked against the file on disk, so an entry mixed up
        // with a neighbour of another length would show.
        EXPECT_EQ(ftp.GetSizeByName64(name.c_str()), (long long)readWhole(remote(name)).size());
    }
    const std::string tree = m_local + "/tree";
    ASSERT_TRUE(ftp.DownloadTree(tree.c_str())) << ftp.lastErrorText();
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(readWhole(tree + "/" + names[i]), "content " + std::to_string(i)) << "[" << names[i] << "]";
}

// Names vsftpd lists with bytes that are not UTF-8: each shows with
// U+FFFD; the one alone in its form is fetched, sized, renamed and deleted
// by it; the two that show alike are refused by that name and stay; a tree
// download writes one file for the pair, with the bytes of one of them,
// and names the other in its log.
TEST_F(FtpNamesVsftpd, NamesThatAreNotUtf8ReachTheirFilesOrNone)
{
    const std::string fffd = "\xEF\xBF\xBD";
    // The bytes FF and FE never occur in UTF-8. Both "bad" names therefore show as the same text,
    // while "solo" keeps a form of its own.
    const std::map<std::string, std::string> files = {
        {"bad\xff.txt", "first"}, {"bad\xfe.txt", "second"}, {"solo\xfe.txt", "alone"}};
    for (const auto& f : files)
        writeWhole(remote(f.first), f.second);
    ftp.put_DirListingCharset("utf-8");
    ftp.put_CommandCharset("utf-8");
    ASSERT_EQ(ftp.GetDirCount(), 3) << ftp.lastErrorText();
    // A multiset, because the pair shows as two equal names and a plain set would keep just one of
    // them.
    std::multiset<std::string> listed;
    for (int i = 0; i < 3; ++i) {
        VnString name;
        ASSERT_TRUE(ftp.GetFilename(i, name));
        listed.insert(name.getUtf8());
    }
    EXPECT_EQ(listed,
              (std::multiset<std::string>{"bad" + fffd + ".txt", "bad" + fffd + ".txt", "solo" + fffd + ".txt"}));

    const std::string solo = "solo" + fffd + ".txt", pair = "bad" + fffd + ".txt";
    ASSERT_TRUE(ftp.GetFile(solo.c_str(), (m_local + "/got").c_str())) << ftp.lastErrorText();
    EXPECT_EQ(readWhole(m_local + "/got"), "alone");
    EXPECT_EQ(ftp.GetSizeByName64(solo.c_str()), 5);
    // The shown name fits two files, so the call must fail rather than pick one; the delete below
    // is held to the same rule.
    EXPECT_FALSE(ftp.GetFile(pair.c_str(), (m_local + "/pair").c_str()));
    EXPECT_FALSE(ftp.DeleteRemoteFile(pair.c_str()));

    const std::string tree = m_local + "/tree";
    // The tree is not downloaded whole: one of the pair is left out, named.
    EXPECT_FALSE(ftp.DownloadTree(tree.c_str())) << ftp.lastErrorText();
    // Copied at once, since later calls on the client may replace the text.
    std::string log = ftp.lastErrorText();
    std::string got = readWhole(tree + "/" + pair);
    // Which of the two comes first depends on the server's listing, so either content is accepted.
    ASSERT_TRUE(got == "first" || got == "second") << got;
    // The file left out is the one whose content did not arrive: if "first" did, FE is the missing
    // one. The log spells the byte as the text \xFE, hence the doubled backslash.
    const char* other = got == "first" ? "\"bad\\xFE.txt\"" : "\"bad\\xFF.txt\"";
    EXPECT_TRUE(loggedLeftOut(log, other, "shows as the name of an entry before it, whose file it would replace"))
        << log;
    EXPECT_EQ(readWhole(tree + "/" + solo), "alone");

    // Still three entries: neither the refused delete nor the download has removed one.
    ASSERT_EQ(ftp.GetDirCount(), 3) << ftp.lastErrorText();
    ASSERT_TRUE(ftp.RenameRemoteFile(solo.c_str(), "renamed.txt")) << ftp.lastErrorText();
    // The rename reached the file behind the shown name, and the pair still has its original
    // bytes.
    EXPECT_EQ(remoteNames(), (std::set<std::string>{"bad\xff.txt", "bad\xfe.txt", "renamed.txt"}));
}

// Two local files differ only in the last blank of their names, and their contents tell which one
// was opened.
TEST_F(FtpNamesVsftpd, LocalNameWithATrailingBlankIsItsOwnFile)
{
    writeWhole(m_local + "/l1", "without");
    writeWhole(m_local + "/l1 ", "with");
    ASSERT_TRUE(ftp.PutFile((m_local + "/l1 ").c_str(), "r")) << ftp.lastErrorText();
    EXPECT_EQ(readWhole(remote("r")), "with");
    ASSERT_TRUE(ftp.AppendFile((m_local + "/l1 ").c_str(), "r")) << ftp.lastErrorText();
    // The second "with" comes from the append, so that call also opened the name with the blank.
    EXPECT_EQ(readWhole(remote("r")), "withwith");
    ASSERT_TRUE(ftp.GetFile("r", (m_local + "/back ").c_str())) << ftp.lastErrorText();
    EXPECT_EQ(readWhole(m_local + "/back "), "withwith");
    // The download must not have created a file under the name without the blank.
    EXPECT_NE(::access((m_local + "/back").c_str(), F_OK), 0);
}

// vsftpd takes the command line's bytes raw, so a name with "ÿ" under
// iso-8859-1 lands with one byte 255 and is reached again by that name.
TEST_F(FtpNamesVsftpd, Byte255NameUnderASingleByteCharset)
{
    ftp.put_CommandCharset("iso-8859-1");
    const std::string name = "a\xc3\xbf b";
    ASSERT_TRUE(ftp.PutFileFromBinaryData(name.c_str(), bytesOf("yy"))) << ftp.lastErrorText();
    // The two UTF-8 bytes of "ÿ" arrive as one byte FF; a doubled byte would show here as a longer
    // name.
    EXPECT_EQ(remoteNames(), std::set<std::string>{"a\xff b"});
    VnByteData got;
    // The same UTF-8 argument must be converted the same way again, or the stored file would not
    // be found.
    ASSERT_TRUE(ftp.GetRemoteFileBinaryData(name.c_str(), got)) << ftp.lastErrorText();
    EXPECT_EQ(std::string((const char*)got.getData(), got.getSize()), "yy");
    ASSERT_TRUE(ftp.DeleteRemoteFile(name.c_str())) << ftp.lastErrorText();
    EXPECT_EQ(remoteNames(), std::set<std::string>{});
}

}  // namespace
