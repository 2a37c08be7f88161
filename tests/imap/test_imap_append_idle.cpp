// APPEND (flags, internal dates, APPENDUID, e-mail objects) and IDLE
// (waking on a delivery, the XML of the updates), against Dovecot with
// imaplib reading back what was stored, and the IDLE line reader alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImapTestSupport.h"
#include "TzScope.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "frame/LogBase.h"
#include "imap/ClsImap.h"
#include "imap/Imap.h"
#include "io/DateParser.h"
#include "io/VornSysTime.h"

using vorn_test::ClsRef;
using vorn_test::header;
using vorn_test::lastError;
using vorn_test::ScriptPeer;

TEST(ImapIdleLines, UpdatesBecomeXml)
{
    struct Case {
        const char* line;
        bool taken;
        const char* xml;
    };
    for (const Case& c : std::vector<Case>{
             {"* 23 EXISTS\r\n", true, "<exists>23</exists>"},
             {"* 1 RECENT\r\n", true, "<recent>1</recent>"},
             {"* 5 EXPUNGE\r\n", true, "<expunge>5</expunge>"},
             {"* 12 FETCH (UID 2001 FLAGS (\\Seen \\Flagged))\r\n", true,
              "<flags seqnum=\"12\" uid=\"2001\"><flag>\\Seen</flag><flag>\\Flagged</flag></flags>"},
             {"* 12 FETCH (FLAGS ())\r\n", true, "<flags seqnum=\"12\"></flags>"},
             {"* 12 FETCH (UID 7)\r\n", false, ""},
             {"* OK Still here\r\n", false, ""},
             {"* 3 WHATEVER x\r\n", true, "<raw>* 3 WHATEVER x\r\n</raw>"},
             // The grammar's words in any case; a keyword spelled UID is a flag.
             {"* 5 exists\r\n", true, "<exists>5</exists>"},
             {"* 12 fetch (flags (\\Seen) uid 9)\r\n", true,
              "<flags seqnum=\"12\" uid=\"9\"><flag>\\Seen</flag></flags>"},
             {"* 12 FETCH (FLAGS (UID 7))\r\n", true,
              "<flags seqnum=\"12\"><flag>UID</flag><flag>7</flag></flags>"},
             {"* 12 FETCH (FLAGS (\\Seen)\r\n", false, ""},
             {"aaab OK\r\n", false, ""},
             {"", false, ""}}) {
        StringBuffer line(c.line);
        XString xml;
        LogNull log;
        EXPECT_EQ(Imap::parseAddIdleResponseLine(line, xml, log), c.taken) << c.line;
        EXPECT_STREQ(xml.getUtf8(), c.xml) << c.line;
    }
}

// An update that carries a literal is read by its byte count: what the
// literal holds is no update of its own.
TEST(ImapIdleWire, LiteralsInUpdatesAreReadByCount)
{
    ScriptPeer peer;
    ASSERT_TRUE(peer.start({"S: * OK ready", "C:", "S: {tag} OK", "C:", "S: * 3 EXISTS", "S: {tag} OK", "C:",
                            "S: + idling",
                            vorn_test::rawLine("* 3 FETCH (FLAGS (\\Seen) X-GM-LABELS ({12}\r\n* 9 EXISTS\r\n))"
                                               "\r\n* 4 EXISTS\r\n"),
                            "A:", "S: {tag} OK done"}));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(vorn_test::openMailbox(imap.p, peer.port(), "u", "p", "INBOX")) << lastError(imap.p);
    ASSERT_TRUE(imap->IdleStart(nullptr)) << lastError(imap.p);
    std::string all;
    XString xml;
    for (int i = 0; i < 10 && all.find("<exists>4</exists>") == std::string::npos; ++i) {
        ASSERT_TRUE(imap->IdleCheck(2000, xml, nullptr)) << lastError(imap.p);
        // The updates of every check, whichever check each came in.
        std::string one = xml.getUtf8();
        ASSERT_GE(one.size(), 13u);
        all += one.substr(6, one.size() - 13);
    }
    EXPECT_EQ(all, "<flags seqnum=\"3\"><flag>\\Seen</flag></flags><exists>4</exists>");
    EXPECT_TRUE(imap->IdleDone(nullptr)) << lastError(imap.p);
}

TEST(ImapAppendWire, RefusalKeepsTheMessageBack)
{
    ScriptPeer peer;
    ASSERT_TRUE(peer.start({"S: * OK ready", "C:", "S: {tag} OK", "C:", "S: {tag} NO [TRYCREATE] no mailbox", "C:",
                            "S: + go", "L: 20", "C:", "S: {tag} OK [APPENDUID 38505 3955] done"}));
    ClsRef<ClsImap> imap;
    imap->put_Port(peer.port());
    imap->put_ReadTimeout(5);
    XString host("127.0.0.1"), u("u"), p("p");
    ASSERT_TRUE(imap->Connect(host, nullptr) && imap->Login(u, p, nullptr));
    XString missing("Missing"), box("Box"), mime("\r\n\r\nSubject: a\r\n\r\nbody\r\n\r\n\r\n");
    EXPECT_FALSE(imap->AppendMime(missing, mime, nullptr));
    imap->put_AppendSeen(false);
    EXPECT_TRUE(imap->AppendMime(box, mime, nullptr)) << lastError(imap.p);
    EXPECT_EQ(imap->get_AppendUid(), 3955);
    EXPECT_EQ(imap->get_UidValidity(), 38505);
    peer.finish();
    std::vector<std::string> got = peer.received();
    ASSERT_GE(got.size(), 4u) << peer.receivedText();
    EXPECT_EQ(got[1].substr(5), "APPEND \"Missing\" (\\Seen) {20}");
    EXPECT_EQ(got[2].substr(5), "APPEND \"Box\" {20}") << "no flag list without flags";
    EXPECT_EQ(got[3].substr(0, 11), "LITERAL 20 ");
}

class ImapAppendDovecot : public vorn_test::DovecotTest {
};

TEST_F(ImapAppendDovecot, StoredAsImaplibSeesIt)
{
    ASSERT_TRUE(m_server->createMailbox("Appended"));
    ClsRef<ClsImap> imap;
    imap->put_PeekMode(true);
    ASSERT_TRUE(open(imap.p, "INBOX")) << lastError(imap.p);
    XString box("Appended");
    XString one("Subject: first\r\nDate: Tue, 5 Jan 2021 10:00:00 GMT\r\n\r\nbody one\r\n");
    ASSERT_TRUE(imap->AppendMimeWithFlags(box, one, true, false, false, true, nullptr)) << lastError(imap.p);
    int uid1 = imap->get_AppendUid();
    EXPECT_GT(uid1, 0);
    XString cmd;
    imap->get_LastCommand(cmd);
    EXPECT_NE(std::string(cmd.getUtf8()).find("(\\Seen \\Draft) \" 5-Jan-2021 10:00:00 +0000\""), std::string::npos)
        << cmd.getUtf8();
    XString two("Subject: second\r\n\r\nbody two\r\n");
    ASSERT_TRUE(imap->AppendMime(box, two, nullptr)) << lastError(imap.p);
    EXPECT_EQ(imap->get_AppendUid(), uid1 + 1);

    std::string ref = vorn_test::imaplibReference(
        *m_server, {"[\"select\", \"Appended\"]", "[\"fetch\", \"1:2\", \"(UID FLAGS INTERNALDATE BODY.PEEK[])\"]"});
    EXPECT_NE(ref.find("05-Jan-2021 10:00:00 +0000"), std::string::npos) << ref;
    EXPECT_NE(ref.find("\\\\Draft"), std::string::npos) << ref;
    EXPECT_NE(ref.find("UID " + std::to_string(uid1)), std::string::npos) << ref;
    EXPECT_NE(ref.find("body two"), std::string::npos) << ref;

    // An e-mail fetched with its fields goes back without them, with its
    // flags and internal date.
    ASSERT_TRUE(imap->SelectMailbox(box, nullptr));
    ClsRef<ClsEmail> e(imap->FetchSingle(uid1, true, nullptr));
    ASSERT_TRUE(e) << lastError(imap.p);
    XString flagged("Flagged");
    ASSERT_TRUE(imap->SetMailFlag(*e.p, flagged, 1, nullptr));
    XString copies("Appended");
    ASSERT_TRUE(imap->AppendMail(copies, *e.p, nullptr)) << lastError(imap.p);
    int uid3 = imap->get_AppendUid();
    XString mime;
    ASSERT_TRUE(imap->FetchSingleAsMime(uid3, true, mime, nullptr)) << lastError(imap.p);
    EXPECT_EQ(std::string(mime.getUtf8()).find("vnx-"), std::string::npos) << mime.getUtf8();
    EXPECT_NE(std::string(mime.getUtf8()).find("body one"), std::string::npos);
    XString flags;
    ASSERT_TRUE(imap->FetchFlags(uid3, true, flags, nullptr));
    EXPECT_NE(std::string(flags.getUtf8()).find("\\Flagged"), std::string::npos) << flags.getUtf8();
    EXPECT_NE(std::string(flags.getUtf8()).find("\\Draft"), std::string::npos) << flags.getUtf8();

    XString missing("DoesNotExist");
    EXPECT_FALSE(imap->AppendMime(missing, two, nullptr));
    XString resp;
    imap->get_LastResponse(resp);
    EXPECT_NE(std::string(resp.getUtf8()).find("TRYCREATE"), std::string::npos) << resp.getUtf8();
}

// The internal date sent is the instant given, in the local zone with the
// offset in force then; Dovecot files the message under that instant.
TEST_F(ImapAppendDovecot, InternalDateIsTheInstantWithItsTrueOffset)
{
    ASSERT_TRUE(m_server->createMailbox("Dated"));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(open(imap.p, "INBOX")) << lastError(imap.p);
    XString box("Dated"), mime("Subject: dated\r\n\r\nbody\r\n");
    struct Case {
        const char* zone;
        const char* sent;
    };
    const Case cases[] = {
        {"Australia/Lord_Howe", "\" 5-Jul-2024 01:50:11 +1030\""},
        {"Pacific/Pago_Pago", "\" 4-Jul-2024 04:20:11 -1100\""},
        {"America/St_Johns", "\" 4-Jul-2024 12:50:11 -0230\""},
        {"UTC", "\" 4-Jul-2024 15:20:11 +0000\""},
    };
    int n = 0;
    for (const Case& c : cases) {
        TzScope tz(c.zone);
        // The text form, read as GMT, and a date value given as GMT.
        XString text("Thu, 04 Jul 2024 15:20:11 +0000");
        ASSERT_TRUE(imap->AppendMimeWithDateStr(box, mime, text, nullptr)) << lastError(imap.p);
        XString cmd;
        imap->get_LastCommand(cmd);
        EXPECT_NE(std::string(cmd.getUtf8()).find(c.sent), std::string::npos) << c.zone << ": " << cmd.getUtf8();
        VornSysTime gmt;
        LogNull quiet;
        ASSERT_TRUE(DateParser().parseRFC822Date("Thu, 04 Jul 2024 15:20:11 +0000", gmt, quiet));
        ASSERT_TRUE(imap->AppendMimeWithDate(box, mime, gmt, nullptr)) << lastError(imap.p);
        imap->get_LastCommand(cmd);
        EXPECT_NE(std::string(cmd.getUtf8()).find(c.sent), std::string::npos) << c.zone << ": " << cmd.getUtf8();
        n += 2;
    }
    // What the server filed, read back by imaplib: every message at the
    // same instant.
    std::string ref = vorn_test::imaplibReference(
        *m_server, {"[\"select\", \"Dated\"]", "[\"fetch\", \"1:*\", \"(INTERNALDATE)\"]"});
    int seen = 0;
    for (size_t p = ref.find("INTERNALDATE \\\""); p != std::string::npos; p = ref.find("INTERNALDATE \\\"", p + 1)) {
        size_t start = p + 15;
        std::string when = ref.substr(start, ref.find("\\\"", start) - start);
        VornSysTime t;
        LogNull quiet;
        ASSERT_TRUE(DateParser().parseRFC822Date(when.c_str(), t, quiet)) << when;
        EXPECT_EQ(t.toUnixTime_gmt64(), 1720106411LL) << when;
        ++seen;
    }
    EXPECT_EQ(seen, n) << ref;
}

TEST_F(ImapAppendDovecot, IdleWakesOnADelivery)
{
    ASSERT_TRUE(m_server->addMessage("Waiting", "Subject: old\r\n\r\nx\r\n"));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(open(imap.p, "Waiting")) << lastError(imap.p);
    XString xml;
    EXPECT_FALSE(imap->IdleCheck(0, xml, nullptr));
    EXPECT_NE(lastError(imap.p).find("Not in the IDLE state."), std::string::npos);
    ASSERT_TRUE(imap->IdleStart(nullptr)) << lastError(imap.p);
    EXPECT_TRUE(imap->IdleCheck(0, xml, nullptr)) << lastError(imap.p);
    EXPECT_STREQ(xml.getUtf8(), "<idle></idle>");
    ASSERT_TRUE(m_server->deliver("Waiting", "Subject: new\r\n\r\ny\r\n"));
    std::string all;
    for (int i = 0; i < 10 && all.find("<exists>2</exists>") == std::string::npos; ++i) {
        ASSERT_TRUE(imap->IdleCheck(1000, xml, nullptr)) << lastError(imap.p);
        all += xml.getUtf8();
    }
    EXPECT_NE(all.find("<exists>2</exists>"), std::string::npos) << all;
    EXPECT_TRUE(imap->IdleDone(nullptr)) << lastError(imap.p);
    EXPECT_TRUE(imap->Noop(nullptr));
}
