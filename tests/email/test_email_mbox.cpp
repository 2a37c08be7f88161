// The mboxrd reader: files written by python's mailbox module, CRLF files,
// quoted From lines, separators that straddle read windows, bad files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EmailDescribe.h"
#include "FileFixtures.h"
#include "cert/SystemCerts.h"
#include "crypto/CryptoSettings2.h"
#include "email/Email2.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "email/VornMbx.h"
#include "frame/LogBase.h"

namespace {

// Runs VornMbx::processMbxrdFile over mbox files written on the spot and checks which messages
// come out and what is logged. The reader hands each message to an MbxProcessor; Collect keeps the
// bytes and returns true, while the plain base class fails each message. The fixture's read()
// joins a fresh Collect and a fresh LoggingLog for one run, so results from different files do not
// mix.
class Collect : public MbxProcessor {
public:
    bool processMime(XString&, DataBuffer& mime, LogBase&) override
    {
        // An empty buffer may give a null pointer, which is swapped for an empty literal so that
        // std::string gets a valid address.
        msgs.emplace_back(reinterpret_cast<const char*>(mime.getData2() ? mime.getData2() : (const unsigned char*)""),
                          mime.getSize());
        return true;
    }
    std::vector<std::string> msgs;
};

class LoggingLog : public LogBase {
public:
    bool LogError(const char* m) override
    {
        // Errors and information go into one text in the order they arrive, told apart by the "E:"
        // and "I:" marks.
        text += std::string("E:") + m + "\n";
        return true;
    }
    bool LogInfo(const char* m) override
    {
        text += std::string("I:") + m + "\n";
        return true;
    }
    std::string text;
};

class MboxReader : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("email_mbox"); }
    void TearDown() override { vorntest::removeTree(dir); }
    // Expects the reader to return true even for files that are badly formed; those show as an
    // empty list and a logged line. The log text replaces what the caller's string held.
    std::vector<std::string> read(const std::string& path, std::string* logText = nullptr)
    {
        Collect c;
        LoggingLog log;
        XString ctx, p;
        p.setFromUtf8(path.c_str());
        EXPECT_TRUE(VornMbx::processMbxrdFile(ctx, p, c, log));
        if (logText)
            *logText = log.text;
        return c.msgs;
    }
    std::string dir;
};

TEST_F(MboxReader, FileWrittenByPythonMailboxReadsWhole)
{
    std::string path = dir + "/py.mbox";
    // Three messages, one with a body line beginning "From " that the
    // writer quotes, one large enough to cross many read windows.
    std::string code =
        "import mailbox, email.message\n"
        "mb = mailbox.mbox(\"" + path + "\")\n"
        "for i, body in enumerate([\"first\\n\", \"From here on\\nsecond\\n\", (\"x\" * 99 + \"\\n\") * 2000]):\n"
        "    m = email.message.EmailMessage()\n"
        "    m[\"Subject\"] = \"msg %d\" % i\n"
        "    m.set_content(body)\n"
        "    mb.add(m)\n"
        "mb.close()\n"
        "print(len(mailbox.mbox(\"" + path + "\")))\n";
    std::string script = dir + "/make.py";
    writeBytes(script, code);
    bool ok = false;
    // The script's output is used only to explain a failure.
    std::string n = vorntest::runCommand("/usr/bin/python3 " + script, &ok);
    ASSERT_TRUE(ok) << n;
    auto msgs = read(path);
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_NE(msgs[0].find("Subject: msg 0"), std::string::npos);
    EXPECT_NE(msgs[1].find("\nFrom here on\n"), std::string::npos) << msgs[1];
    // The third body is 2000 lines of 100 bytes, 200000 in all, so with its headers the message
    // must be larger than that.
    EXPECT_GT(msgs[2].size(), 200000u);
    // Each message as python's own reader gives it: the blank line before the
    // next From line is no part of the message.
    std::string check = vorntest::runCommand("/usr/bin/python3 -c 'import mailbox,sys; "
                                             "sys.stdout.write(mailbox.mbox(\"" + path +
                                             "\")[1].as_string(unixfrom=False))'");
    // Each message loads as python reads it.
    for (size_t i = 0; i < msgs.size(); ++i) {
        // The comparison reads from a file, so each extracted message is written out alone before
        // it is parsed here and by python.
        std::string one = dir + "/msg" + std::to_string(i) + ".eml";
        writeBytes(one, msgs[i]);
        LogNull log;
        CryptoSettings2 cs;
        SystemCerts certs;
        StringBuffer text;
        text.appendN(msgs[i].data(), (unsigned)msgs[i].size());
        Email2* e = Email2::createFromMimeText2(text, false, true, cs, certs, log, false);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(emailtest::compareWithPython(one, *e, dir), "OK") << i;
        delete e;
    }
    // python's reader leaves the writer's quoting in place; this one removes it.
    size_t q = check.find("\n>From ");
    ASSERT_NE(q, std::string::npos);
    // q is at the newline, so the quote mark is the character after it.
    check.erase(q + 1, 1);
    EXPECT_EQ(msgs[1], check);
}

TEST_F(MboxReader, CrLfFileWithQuotedFromLines)
{
    std::string body = "From a@b Sat Jan  1 00:00:00 2000\r\n"
                       "Subject: one\r\n\r\n"
                       ">>From kept one quote\r\n"
                       ">Fromage is no From line\r\n"
                       "\r\n"
                       "From c@d Sat Jan  1 00:00:00 2000\r\n"
                       "Subject: two\r\n\r\nlast";
    std::string path = dir + "/crlf.mbox";
    writeBytes(path, body);
    auto msgs = read(path);
    ASSERT_EQ(msgs.size(), 2u);
    // One ">" is taken from ">>From ", while ">Fromage" keeps its mark because no space follows
    // "From". The blank line before the next separator is dropped.
    EXPECT_EQ(msgs[0], "Subject: one\r\n\r\n>From kept one quote\r\n>Fromage is no From line\r\n");
    // The last message ends at the end of the file and gains no line ending.
    EXPECT_EQ(msgs[1], "Subject: two\r\n\r\nlast");
}

TEST_F(MboxReader, SeparatorStraddlingTheReadWindow)
{
    // The second separator's newline stands at offset 7 + pad, so it moves from 65527 to 65551 and
    // the separator crosses offset 65536 one byte at a time.
    for (int pad = 65520; pad < 65545; ++pad) {
        std::string body = "From x\n" + std::string(pad, 'a') + "\nFrom y\nsecond\n";
        std::string path = dir + "/straddle.mbox";
        writeBytes(path, body);
        auto msgs = read(path);
        ASSERT_EQ(msgs.size(), 2u) << pad;
        // The newline before "From y" belongs to the separator, so the message is exactly pad
        // bytes long.
        EXPECT_EQ(msgs[0].size(), (size_t)pad) << pad;
        EXPECT_EQ(msgs[1], "second\n");
    }
}

TEST_F(MboxReader, BadFilesAndTheBaseProcessor)
{
    std::string path = dir + "/bad.mbox";
    writeBytes(path, "Subject: no From line\n\nbody\n");
    std::string log;
    EXPECT_TRUE(read(path, &log).empty());
    EXPECT_NE(log.find("Expected From line, but got something else."), std::string::npos);

    // A From line that never ends: 5005 bytes without a line break give no message.
    writeBytes(path, "From " + std::string(5000, 'z'));
    EXPECT_TRUE(read(path, &log).empty());
    EXPECT_NE(log.find("Did not find CRLF line ending for the From line"), std::string::npos);

    writeBytes(path, "From a\nfirst\nFrom b\nsecond");
    MbxProcessor base;
    LoggingLog l;
    XString ctx, p;
    p.setFromUtf8(path.c_str());
    // A processor that fails does not stop the run: both messages are tried, each failure is
    // logged with its number, and the call still returns true.
    EXPECT_TRUE(VornMbx::processMbxrdFile(ctx, p, base, l));
    EXPECT_NE(l.text.find("Failed to process MIME (1)"), std::string::npos);
    EXPECT_NE(l.text.find("Failed to process MIME (2)"), std::string::npos);

    XString missing;
    missing.setFromUtf8((dir + "/none.mbox").c_str());
    Collect c;
    // A file that cannot be opened is the case that makes the call itself return false.
    EXPECT_FALSE(VornMbx::processMbxrdFile(ctx, missing, c, l));
}

}  // namespace
