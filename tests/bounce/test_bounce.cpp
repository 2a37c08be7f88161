// The bounce classifier on sample messages (delivery status notifications,
// feedback and read reports, auto-replies, challenge-response requests,
// plain-text bounces of several mailers), the object's results and
// failures, and the text tests the classifier is built on.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "RecordingLog.h"
#include "VnBounce.h"
#include "VnBounceW.h"
#include "VnEmail.h"
#include "VnTask.h"
#include "VornTestSupport.h"
#include "bounce/BounceCheck.h"
#include "bounce/BouncePatterns.h"
#include "bounce/ClsBounce.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "email/Email2.h"

namespace {

std::string dataDir()
{
    return std::string(VORN_TEST_DATA_DIR) + "/bounce/";
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Sample {
    std::string file;
    int type;
    std::string address;
};

std::vector<Sample> samples()
{
    std::vector<Sample> out;
    std::istringstream in(readFile(dataDir() + "cases.txt"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t a = line.find('|'), b = line.find('|', a + 1);
        out.push_back({line.substr(0, a), std::stoi(line.substr(a + 1, b - a - 1)), line.substr(b + 1)});
    }
    return out;
}

std::string text(ClsBounce& b, void (ClsBounce::*get)(XString&))
{
    XString v;
    (b.*get)(v);
    return v.getUtf8();
}

std::string logOf(ClsBounce& b)
{
    XString t;
    b.get_LastErrorText(t);
    return t.getUtf8();
}

TEST(BounceSamples, ClassifyAsTheTablesSay)
{
    std::vector<Sample> all = samples();
    ASSERT_GE(all.size(), 20u);
    for (const Sample& s : all) {
        ClsBounce* b = ClsBounce::createNewCls();
        XString path;
        path.setFromUtf8((dataDir() + s.file).c_str());
        ASSERT_TRUE(b->ExamineEml(path)) << s.file << "\n" << logOf(*b);
        EXPECT_EQ(b->get_BounceType(), s.type) << s.file << "\n" << logOf(*b);
        EXPECT_EQ(text(*b, &ClsBounce::get_BounceAddress), s.address) << s.file;
        EXPECT_NE(logOf(*b).find(std::string("BounceTypeDescrip: ") + ClsBounce::getBounceTypeDescrip(s.type)),
                  std::string::npos)
            << s.file;
        // The same message as MIME text gives the same answer.
        ClsBounce* m = ClsBounce::createNewCls();
        XString mime;
        mime.setFromUtf8(readFile(dataDir() + s.file).c_str());
        ASSERT_TRUE(m->ExamineMime(mime)) << s.file;
        EXPECT_EQ(m->get_BounceType(), s.type) << s.file << " (MIME text)";
        EXPECT_EQ(text(*m, &ClsBounce::get_BounceData), text(*b, &ClsBounce::get_BounceData)) << s.file;
        m->decRefCount();
        b->decRefCount();
    }
}

TEST(BounceSamples, ReportsKeepTheReportText)
{
    ClsBounce* b = ClsBounce::createNewCls();
    XString path;
    path.setFromUtf8((dataDir() + "dsn-failed.eml").c_str());
    ASSERT_TRUE(b->ExamineEml(path));
    std::string data = text(*b, &ClsBounce::get_BounceData);
    EXPECT_NE(data.find("Reporting-MTA: dns; mx.example.net"), std::string::npos) << data;
    EXPECT_NE(data.find("Action: failed"), std::string::npos);
    // A feedback report keeps the gathered text.
    path.setFromUtf8((dataDir() + "arf-abuse.eml").c_str());
    ASSERT_TRUE(b->ExamineEml(path));
    EXPECT_NE(text(*b, &ClsBounce::get_BounceData).find("A report of a message you sent"), std::string::npos);
    b->decRefCount();
}

TEST(BounceObject, ResultsAndFailures)
{
    ClsBounce* b = ClsBounce::createNewCls();
    EXPECT_EQ(b->get_BounceType(), 0);
    EXPECT_EQ(text(*b, &ClsBounce::get_BounceAddress), "");
    EXPECT_EQ(text(*b, &ClsBounce::get_BounceData), "");
    EXPECT_STREQ(ClsBounce::getBounceTypeDescrip(16), "Undefined");
    EXPECT_STREQ(ClsBounce::getBounceTypeDescrip(-1), "Undefined");
    EXPECT_STREQ(ClsBounce::getBounceTypeDescrip(11), "Suspected bounce.");
    EXPECT_STREQ(ClsBounce::getBounceTypeDescrip(1), "Hard bounce");

    XString path;
    path.setFromUtf8((dataDir() + "dsn-delayed.eml").c_str());
    ASSERT_TRUE(b->ExamineEml(path));
    EXPECT_EQ(b->get_BounceType(), 7);
    // A file that cannot be read fails and leaves the results alone.
    path.setFromUtf8((dataDir() + "no-such-file.eml").c_str());
    EXPECT_FALSE(b->ExamineEml(path));
    EXPECT_EQ(b->get_BounceType(), 7);
    EXPECT_EQ(text(*b, &ClsBounce::get_BounceAddress), "lost@example.org");
    b->decRefCount();
}

// The faces: an e-mail object examined in place, the Async twins, the wide face.
TEST(BounceFaces, ExamineEmailAndAsyncTwins)
{
    VnEmail email;
    ASSERT_TRUE(email.LoadEml((dataDir() + "mailbox-full.eml").c_str()));
    VnBounce bounce;
    ASSERT_TRUE(bounce.ExamineEmail(email)) << bounce.lastErrorText();
    EXPECT_EQ(bounce.get_BounceType(), 2);
    EXPECT_STREQ(bounce.bounceAddress(), "ivy@corp.example");
    EXPECT_TRUE(bounce.get_LastMethodSuccess());

    std::unique_ptr<VnTask> t(bounce.ExamineEmlAsync((dataDir() + "ooo-subject.eml").c_str()));
    ASSERT_TRUE(t && t->Run() && t->Wait(20000));
    EXPECT_TRUE(t->GetResultBool());
    EXPECT_EQ(bounce.get_BounceType(), 6);
    EXPECT_STREQ(bounce.bounceAddress(), "carol@example.com");
    std::unique_ptr<VnTask> e(bounce.ExamineEmailAsync(email));
    ASSERT_TRUE(e && e->Run() && e->Wait(20000));
    EXPECT_TRUE(e->GetResultBool());
    EXPECT_EQ(bounce.get_BounceType(), 2);

    VnBounceW wide;
    std::string mime = readFile(dataDir() + "virus-notice.eml");
    std::wstring wmime(mime.begin(), mime.end());
    EXPECT_TRUE(wide.ExamineMime(wmime.c_str()));
    EXPECT_EQ(wide.get_BounceType(), 10);
    EXPECT_FALSE(bounce.ExamineEml((dataDir() + "missing.eml").c_str()));
    EXPECT_FALSE(bounce.get_LastMethodSuccess());
}

// ---- the classifier's own tests ----

TEST(BounceCheckText, WildcardsIndicatorsAndAddresses)
{
    struct {
        const char* text;
        const char* pattern;
        bool match;
    } wild[] = {
        {"Out of Office AutoReply: x", "*Out of Office*", true},
        {"out of office", "*OUT OF OFFICE*", true},
        {"abc", "a*b*c", true},
        {"abc", "a*b*d", false},
        {"", "*", true},
        {"x", "", false},
        {"Delivery Status Notification (Failure)", "Delivery Status Notification*", true},
        {"Re: hi (verification) ok", "Re:*(verification)*", true},
    };
    for (auto& w : wild)
        EXPECT_EQ(BounceCheck::wildMatch(w.text, w.pattern), w.match) << w.text << " ~ " << w.pattern;

    // The first entry of a list that fits is the one reported.
    std::string matched;
    EXPECT_TRUE(BounceCheck::containsIndicator("Sorry: QUOTA EXCEEDED; mailbox is full", MailboxFullIndicators, matched));
    EXPECT_EQ(matched, "ailbox is full");
    EXPECT_FALSE(BounceCheck::containsIndicator("all fine", MailboxFullIndicators, matched));
    EXPECT_EQ(matched, "");
}

// The sizes of the lists, counting the entries that stand twice.
TEST(BounceCheckText, PatternListSizes)
{
    struct {
        const char* name;
        const char* const* list;
        int size;
    } lists[] = {
        {"BounceFromAddrList", BounceFromAddrList, 12}, {"BounceSubjectList", BounceSubjectList, 266},
        {"AutoReplyIndicators", AutoReplyIndicators, 32}, {"AutoReplySubjectIndicators", AutoReplySubjectIndicators, 55},
        {"BounceDataMarkers", BounceDataMarkers, 265}, {"SenderBlockedIndicators", SenderBlockedIndicators, 20},
        {"MailboxFullIndicators", MailboxFullIndicators, 27}, {"NetworkProblems", NetworkProblems, 2},
        {"VirusIndicators", VirusIndicators, 67}, {"SoftBounceIndicators", SoftBounceIndicators, 3},
        {"TransientIndicators", TransientIndicators, 16}, {"SpamFilterIndicators", SpamFilterIndicators, 21},
        {"CannotDetermineRecipientStrings", CannotDetermineRecipientStrings, 3},
        {"UnsubscribeBodyIndicators", UnsubscribeBodyIndicators, 1},
        {"UnsubscribeSubjectIndicators", UnsubscribeSubjectIndicators, 2}, {"ScanIndicators", ScanIndicators, 1},
        {"AbuseIndicators", AbuseIndicators, 2},
    };
    for (auto& l : lists) {
        int n = 0;
        while (l.list[n][0])
            ++n;
        EXPECT_EQ(n, l.size) << l.name;
    }
    int rows = 0;
    while (BounceRules[rows].field != 0)
        ++rows;
    EXPECT_EQ(rows, 17);
}

// Messages made in the test for the rules that depend on sizes and forms.
class BounceMessages : public ::testing::Test {
protected:
    int classify(const std::string& mime, std::string* addr = nullptr)
    {
        ClsBounce* b = ClsBounce::createNewCls();
        XString x;
        x.setFromUtf8(mime.c_str());
        EXPECT_TRUE(b->ExamineMime(x));
        int t = b->get_BounceType();
        if (addr)
            *addr = text(*b, &ClsBounce::get_BounceAddress);
        m_log = logOf(*b);
        b->decRefCount();
        return t;
    }
    std::string m_log;
};

TEST_F(BounceMessages, AddressCleaningAndScanPhrase)
{
    std::string head = "From: gate@host.example\r\nTo: s@example.com\r\nSubject: Returned mail: see transcript\r\n\r\n";
    std::string addr;
    // A UTF-7 "@" and a leading "@" are mended.
    EXPECT_EQ(classify(head + "Unknown user: @rob+AEA-example.org\r\n", &addr), 1);
    EXPECT_EQ(addr, "rob@example.org");
    // The scan phrase takes the first word with an "@" ...
    EXPECT_EQ(classify(head + "'sue@example.org' - no such user here.\r\n", &addr), 1);
    EXPECT_EQ(addr, "sue@example.org");
    EXPECT_NE(m_log.find("Bounce type 1.11"), std::string::npos);
    // ... but not in bounce data of 4,000 bytes or more.
    std::string big = "'sue@example.org' - no such user here.\r\n" + std::string(4000, 'x') + "\r\n";
    EXPECT_EQ(classify(head + big, &addr), 11);
    EXPECT_EQ(m_log.find("Bounce type 1.11"), std::string::npos);
    // A prefix entry without "*" is byte-exact: POSTMASTER@ does not fit
    // postmaster@, while Postmaster@* does (any case).
    std::string from = "From: postmaster@host.example\r\nTo: s@example.com\r\nSubject: Note\r\n\r\nA note.\r\n";
    EXPECT_EQ(classify(from), 1);
    EXPECT_NE(m_log.find("FromMatch: Postmaster@*"), std::string::npos) << m_log;
    EXPECT_EQ(m_log.find("FromMatch: POSTMASTER@\n"), std::string::npos);
}

// A report that no test decides, under a subject that fits several subject
// patterns: each fitting pattern runs the body examination, which gives
// what it gave the first time without reading the text again.
TEST_F(BounceMessages, BodyExaminationRepeatedForEachFittingSubject)
{
    std::string filler;
    while (filler.size() < 60000)
        filler += "RCPT To: nobody\r\nfiller text without meaning\r\n";
    std::string mime = "From: gate@host.example\r\nTo: s@example.com\r\n"
                       "Subject: Returned mail: CANNOT be delivered\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: multipart/report; report-type=delivery-status; boundary=\"r\"\r\n\r\n"
                       "--r\r\nContent-Type: text/plain\r\n\r\n" + filler +
                       "--r\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; host.example\r\n"
                       "--r--\r\n";
    EXPECT_EQ(classify(mime), 1);
    EXPECT_NE(m_log.find("numSubjectsMatched: 3"), std::string::npos) << m_log.substr(0, 3000);
    EXPECT_NE(m_log.find("The body examination gives what it gave before."), std::string::npos);
    EXPECT_NE(m_log.find("Bounce type 1.8"), std::string::npos);
}

// Recursion over the report and attached-message parts is bounded.
TEST_F(BounceMessages, DeeplyNestedMessage)
{
    std::string mime = "From: a@b\r\nTo: c@d\r\nSubject: Mail delivery failed\r\nMIME-Version: 1.0\r\n";
    std::string tail;
    for (int i = 0; i < 300; ++i) {
        mime += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" +
                std::to_string(i) + "\r\n";
        tail = "\r\n--b" + std::to_string(i) + "--\r\n" + tail;
    }
    mime += "Content-Type: text/plain\r\n\r\nbottom\r\n" + tail;
    EXPECT_GE(classify(mime), 0);
}

}  // namespace

// Both faces adopt an implementation handed over untyped and read the
// result of the examination it made.
TEST(BounceFaces, AdoptAnImplementationGivenAsVoidPointer)
{
    const char* dsn =
        "From: MAILER-DAEMON@mx.example\r\nTo: a@example.com\r\nSubject: Undelivered Mail Returned to Sender\r\n"
        "Content-Type: text/plain\r\n\r\nThis is the mail system at host mx.example.\r\n\r\n"
        "I'm sorry to have to inform you that your message could not\r\nbe delivered to one or more recipients.\r\n\r\n"
        "<nobody@example.org>: host mx.example.org said: 550 5.1.1 User unknown\r\n";
    for (int wide = 0; wide < 2; ++wide) {
        SCOPED_TRACE(wide ? "wide" : "narrow");
        ClsBounce* impl = ClsBounce::createNewCls();
        ASSERT_NE(impl, nullptr);
        XString mime;
        mime.setFromUtf8(dsn);
        impl->ExamineMime(mime);
        int expected = impl->get_BounceType();
        if (wide) {
            VnBounceW b;
            b.inject(static_cast<void*>(impl));
            EXPECT_EQ(b.get_BounceType(), expected);
        } else {
            VnBounce b;
            b.inject(static_cast<void*>(impl));
            EXPECT_EQ(b.get_BounceType(), expected);
        }
        EXPECT_NE(expected, 0);
    }
}

// The returned header's To names the bounced mailbox; it is read by the
// address grammar, so a display name or comment that spells another
// address is never taken for it.
TEST_F(BounceMessages, ReturnedHeaderToIsReadByTheAddressGrammar)
{
    const char* forms[] = {
        "\"other@example.net\" <lost@example.org>",
        "=?utf-8?q?other=40example.net?= <lost@example.org>",
        "(other@example.net) lost @ example.org",
        "Lost <(x>other@example.net)lost@example.org>",
    };
    for (const char* to : forms) {
        SCOPED_TRACE(to);
        std::string mime = std::string("From: Mail Delivery System <MAILER-DAEMON@mx.example.net>\r\n"
                                       "To: sender@example.com\r\nSubject: Undelivered Mail Returned to Sender\r\n"
                                       "MIME-Version: 1.0\r\n"
                                       "Content-Type: multipart/report; report-type=delivery-status; boundary=\"B1\"\r\n\r\n"
                                       "--B1\r\nContent-Type: text/plain\r\n\r\nYour message could not be delivered.\r\n"
                                       "--B1\r\nContent-Type: message/delivery-status\r\n\r\n"
                                       "Reporting-MTA: dns; mx.example.net\r\nAction: failed\r\nStatus: 5.1.1\r\n"
                                       "--B1\r\nContent-Type: text/rfc822-headers\r\n\r\nFrom: sender@example.com\r\n"
                                       "To: ") +
                           to + "\r\nSubject: hello\r\n\r\n--B1--\r\n";
        std::string addr;
        EXPECT_EQ(classify(mime, &addr), 1) << m_log.substr(0, 2000);
        EXPECT_EQ(addr, "lost@example.org") << m_log.substr(0, 2000);
    }
}
