// SCP against a server that lies: sshd runs a script in place of scp
// (ForceCommand) that plays the scenario named by the last component of the
// requested path. Names that leave the target ("..", "/", a NUL), sizes and
// modes out of range, lines without an end, stray bytes and end lines with
// no directory are refused, and nothing is written outside the target.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "LeftOutLog.h"
#include "ScpTestSupport.h"
#include "TreeSandbox.h"

using namespace scp_test;
using vorn_test::loggedLeftOut;

namespace {

// The scenarios, keyed by name. Each reads the client's bytes as an SCP
// source or sink would and writes the server's side.
const char kFakeScp[] = R"PY(
import os, sys
cmd = os.environ.get("SSH_ORIGINAL_COMMAND", "")
path = cmd.split(" ", 2)[-1].strip("'").rstrip("/")
name = path.rsplit("/", 1)[-1]
out, inp = sys.stdout.buffer, sys.stdin.buffer
def send(b):
    out.write(b)
    out.flush()
def ack():
    b = inp.read(1)
    if not b:
        sys.exit(0)
    return b
def source(lines):
    ack()
    for line in lines:
        send(line)
        if line.startswith(b"C"):
            if ack() != b"\0":
                sys.exit(1)
            send(b"hello\0")
        ack()
    sys.exit(0)
S = {
    "dotdot-name": [b"C0644 5 ../evil\n"],
    "slash-name": [b"C0644 5 a/b\n"],
    "nul-name": [b"C0644 5 ok\0/../evil\n"],
    "huge-size": [b"C0644 99999999999999999999 big\n"],
    "negative-size": [b"C0644 -5 x\n"],
    "too-big-for-memory": [b"C0644 5000000000 big\n"],
    "bad-mode": [b"C0999 5 x\n"],
    "five-digit-mode": [b"C00644 5 x\n"],
    "directory": [b"D0755 0 dir\n"],
    "no-lf": [b"C0644 5 " + b"x" * 20000],
    "stray-byte": [b"\x05junk\n"],
    "good": [b"T1500000000 0 1500000000 0\n", b"C0640 5 good\n"],
    "tree-dotdot-dir": [b"D0755 0 root\n", b"D0755 0 ..\n", b"C0644 5 evil\n", b"E\n", b"E\n"],
    "tree-slash-file": [b"D0755 0 root\n", b"C0644 5 sub/../../evil\n", b"E\n"],
    "tree-absolute": [b"D0755 0 root\n", b"C0644 5 " + path.rsplit("/", 2)[0].encode() + b"/evil\n", b"E\n"],
    "tree-lone-end": [b"E\n"],
    "tree-good": [b"D0755 0 root\n", b"D0700 0 sub\n", b"C0600 5 f\n", b"E\n", b"E\n"],
    "setuid-file": [b"T1500000000 0 1500000000 0\n", b"C4777 5 setuid-file\n"],
    "setgid-file": [b"C6755 5 setgid-file\n"],
    "sticky-file": [b"C1666 5 sticky-file\n"],
    "tree-special-bits": [b"D1777 0 root\n", b"D6755 0 sub\n", b"C4777 5 f\n", b"E\n",
                          b"D3777 0 open\n", b"C2755 5 g\n", b"E\n", b"E\n"],
}
if name == "stray-ack":
    send(b"\x02")
    sys.exit(0)
# A tree whose third item is the line in hex after the prefix, and a single
# file announced by the name in hex.
if name.startswith("tree-hostile-"):
    bad = bytes.fromhex(name[len("tree-hostile-"):])
    source([b"D0755 0 root\n", b"C0644 5 good\n", bad, b"C0644 5 after\n", b"E\n", b"E\n"])
if name.startswith("single-named-"):
    source([b"C0644 5 " + bytes.fromhex(name[len("single-named-"):]) + b"\n"])
if name in S:
    source(S[name])
sys.exit(1)
)PY";

class ScpHostileTest : public ScpFixture {
protected:
    static void SetUpTestSuite()
    {
        s_script = new Scratch();
        writeFile(s_script->path("fake_scp.py"), kFakeScp);
        startSshd({ "ForceCommand /usr/bin/python3 " + s_script->path("fake_scp.py") });
    }
    static void TearDownTestSuite()
    {
        stopSshd();
        delete s_script;
        s_script = nullptr;
    }
    // Nothing named evil anywhere in the scratch directory.
    void expectNoEscape()
    {
        bool ok = false;
        std::string found = vorntest::runCommand("find '" + m_s.dir() + "' -name evil", &ok);
        EXPECT_EQ(found, "");
    }
    static inline Scratch* s_script = nullptr;
};

}  // namespace

TEST_F(ScpHostileTest, SingleDownloadsRefuseWhatTheServerMayNotSay)
{
    struct Case {
        const char* scenario;
        const char* error;
    } cases[] = {
        { "dotdot-name", "Failed to parse C/D response line" },
        { "slash-name", "Failed to parse C/D response line" },
        { "nul-name", "Failed to parse C/D response line" },
        { "huge-size", "Invalid size in the C/D line." },
        { "negative-size", "Invalid size in the C/D line." },
        { "bad-mode", "Failed to parse C/D response line" },
        { "five-digit-mode", "Failed to parse C/D response line" },
        { "directory", "The server sent no file." },
        { "no-lf", "The SCP response line is too long." },
        { "stray-byte", "Unrecognized response" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        const std::string local = m_s.path(std::string("down/") + c.scenario);
        EXPECT_FALSE(scp->DownloadFile(X(m_s.path(std::string("x/") + c.scenario)), X(local), nullptr));
        EXPECT_NE(logOf(*scp).find(c.error), std::string::npos) << logOf(*scp);
        EXPECT_FALSE(exists(local));
        DataBuffer bytes;
        EXPECT_FALSE(scp->DownloadBinary(X(m_s.path(std::string("x/") + c.scenario)), bytes, nullptr));
        EXPECT_EQ(bytes.getSize(), 0u);
    }
    expectNoEscape();
    // A size the server may send but no buffer can take is refused before
    // anything is allocated.
    DataBuffer bytes;
    EXPECT_FALSE(scp->DownloadBinary(X(m_s.path("x/too-big-for-memory")), bytes, nullptr));
    EXPECT_NE(logOf(*scp).find("The remote file is too large to download into memory."), std::string::npos);
    // The script itself plays a good file.
    ASSERT_EQ(::mkdir(m_s.path("down").c_str(), 0755), 0);
    ASSERT_TRUE(scp->DownloadFile(X(m_s.path("x/good")), X(m_s.path("down/g")), nullptr)) << logOf(*scp);
    EXPECT_EQ(readFile(m_s.path("down/g")), "hello");
    EXPECT_EQ(modeAndTime(m_s.path("down/g")), "mode 0640 mtime 1500000000");
}

TEST_F(ScpHostileTest, TreeDownloadsStayInTheTarget)
{
    const std::string target = m_s.path("deep/er/target");
    ASSERT_EQ(vorntest::runCommand("mkdir -p '" + target + "'"), "");
    struct Case {
        const char* scenario;
        const char* error;
    } cases[] = {
        { "tree-dotdot-dir", "Failed to parse C/D response line" },
        { "tree-slash-file", "Failed to parse C/D response line" },
        { "tree-absolute", "Failed to parse C/D response line" },
        { "tree-lone-end", "unexpected empty dir stack." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        EXPECT_FALSE(scp->SyncTreeDownload(X(m_s.path(std::string("x/") + c.scenario)), X(target), 0, true,
                                           nullptr));
        EXPECT_NE(logOf(*scp).find(c.error), std::string::npos) << logOf(*scp);
    }
    expectNoEscape();
    ASSERT_TRUE(scp->SyncTreeDownload(X(m_s.path("x/tree-good")), X(target), 0, true, nullptr)) << logOf(*scp);
    EXPECT_EQ(readFile(target + "/sub/f"), "hello");
    EXPECT_EQ(modeAndTime(target + "/sub").substr(0, 9), "mode 0700");
}

std::string hex(const std::string& s)
{
    return vorntest::toHex(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// A recursive download whose server names, after one honest file, an item
// no walk may write: the conversation ends there, as OpenSSH's scp ends it,
// with the name and the rule in the log; the honest file is there, listed
// once, and nothing outside the root has changed, in every mode.
TEST_F(ScpHostileTest, TreeDownloadRefusesEachNameOffTheRoot)
{
    vorn_test::TreeSandbox box;
    struct Case {
        std::string line;
        std::string shown;
        const char* reason;
    };
    const std::string abs = box.dir() + "/EVILabs";
    const Case cases[] = {
        {"C0644 5 ../EVILa\n", "\"../EVILa\"", "holds /"},
        {"C0644 5 ../../EVILb\n", "\"../../EVILb\"", "holds /"},
        {"C0644 5  ../EVILsp\n", "\" ../EVILsp\"", "holds /"},
        {"C0644 5 sub/../../EVILb2\n", "\"sub/../../EVILb2\"", "holds /"},
        {"C0644 5 " + abs + "\n", "\"" + abs + "\"", "holds /"},
        {"C0644 8 a\\..\\EVILn\n", "\"a\\\\..\\\\EVILn\"", "holds \\"},
        {std::string("C0644 5 ok\0/../EVILns\n", 22), "\"ok\\x00/../EVILns\"", "holds a NUL byte"},
        {std::string("C0644 5 ok\0\n", 12), "\"ok\\x00\"", "holds a NUL byte"},
        {"C0644 5 .\n", "\".\"", "is . (the directory itself)"},
        {"C0644 5 ..\n", "\"..\"", "is .. (the parent directory)"},
        {"D0755 0 ..\n", "\"..\"", "is .. (the parent directory)"},
        {"D0755 0 ../EVILdir\n", "\"../EVILdir\"", "holds /"},
        {"D0755 0 a\\b\n", "\"a\\\\b\"", "holds \\"},
        {"C0644 5 \n", "\"\"", "is empty"},
    };
    for (int mode : {0, 1, 6}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " " + c.shown);
            vorntest::removeTree(box.root());
            ASSERT_EQ(::mkdir(box.root().c_str(), 0755), 0);
            EXPECT_FALSE(scp->SyncTreeDownload(X(m_s.path("x/tree-hostile-" + hex(c.line))), X(box.root()), mode,
                                               true, nullptr));
            std::string log = logOf(*scp);
            EXPECT_TRUE(loggedLeftOut(log, c.shown, c.reason)) << log;
            EXPECT_NE(log.find("Failed to parse C/D response line"), std::string::npos) << log;
            EXPECT_EQ(box.changedOutsideRoot(), std::vector<std::string>{});
            EXPECT_EQ(box.rootState(), (std::map<std::string, std::string>{{"good", "f 0644 hello"}}));
            XString synced;
            scp->get_SyncedFiles(synced);
            EXPECT_STREQ(synced.getUtf8(), "good");
        }
    }
    expectNoEscape();
}

// A single download lands under the caller's local name whatever the
// server announces; a name holding a backslash is a name on the server, not
// a path here, and is taken; one that climbs or holds a NUL is not.
TEST_F(ScpHostileTest, SingleDownloadWritesOnlyTheCallersName)
{
    vorn_test::TreeSandbox box;
    struct Case {
        std::string announced;
        bool ok;
    };
    const Case cases[] = {
        {"other-name", true},
        {"a\\..\\EVILn", true},
        {"../EVILa", false},
        {std::string("ok\0x", 4), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.announced));
        const std::string local = box.root() + "/mine";
        ::unlink(local.c_str());
        EXPECT_EQ(scp->DownloadFile(X(m_s.path("x/single-named-" + hex(c.announced))), X(local), nullptr), c.ok)
            << logOf(*scp);
        EXPECT_EQ(box.changedOutsideRoot(), std::vector<std::string>{});
        std::map<std::string, std::string> want;
        if (c.ok)
            want["mine"] = "f 0644 hello";
        std::map<std::string, std::string> got = box.rootState();
        // A refused download leaves the file it made before the conversation.
        if (!c.ok && got.count("mine") && got["mine"].substr(7).empty())
            got.erase("mine");
        EXPECT_EQ(got, want);
    }
}

// The server's mode bits are a request: the permission bits under the
// process umask, never setuid, setgid or sticky (the test runs as root, so a
// chmod with them would succeed).
class UmaskScope {
public:
    explicit UmaskScope(mode_t m) : m_old(::umask(m)) {}
    ~UmaskScope() { ::umask(m_old); }

private:
    mode_t m_old;
};

// "0750" of a path's mode bits, setuid, setgid and sticky included.
std::string modeOf(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return "missing";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04o", (unsigned)(st.st_mode & 07777));
    return buf;
}

TEST_F(ScpHostileTest, DownloadedModesLoseSpecialBitsAndKeepTheUmask)
{
    UmaskScope mask(027);
    ASSERT_EQ(::mkdir(m_s.path("down").c_str(), 0755), 0);
    struct Case {
        const char* scenario;
        const char* want;
    } cases[] = {
        { "setuid-file", "0750" },  // C4777
        { "setgid-file", "0750" },  // C6755
        { "sticky-file", "0640" },  // C1666
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        const std::string local = m_s.path(std::string("down/") + c.scenario);
        ASSERT_TRUE(scp->DownloadFile(X(m_s.path(std::string("x/") + c.scenario)), X(local), nullptr))
            << logOf(*scp);
        EXPECT_EQ(readFile(local), "hello");
        EXPECT_EQ(modeOf(local), c.want);
    }

    const std::string target = m_s.path("tree");
    ASSERT_TRUE(scp->SyncTreeDownload(X(m_s.path("x/tree-special-bits")), X(target), 0, true, nullptr))
        << logOf(*scp);
    struct Item {
        const char* rel;
        const char* want;
    } items[] = {
        { "", "0750" },         // the root's D1777
        { "/sub", "0750" },     // D6755
        { "/sub/f", "0750" },   // C4777
        { "/open", "0750" },    // D3777
        { "/open/g", "0750" },  // C2755
    };
    for (const Item& i : items) {
        SCOPED_TRACE(i.rel);
        EXPECT_EQ(modeOf(target + i.rel), i.want);
    }
    EXPECT_EQ(readFile(target + "/open/g"), "hello");
}

TEST_F(ScpHostileTest, UploadRefusesAStrayAcknowledgement)
{
    DataBuffer bytes;
    bytes.append("x", 1);
    EXPECT_FALSE(scp->UploadBinary(X(m_s.path("stray-ack/f")), bytes, nullptr));
    EXPECT_NE(logOf(*scp).find("Received unexpected byte for SCP ready-to-receive."), std::string::npos)
        << logOf(*scp);
}
