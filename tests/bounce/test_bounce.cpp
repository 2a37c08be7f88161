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

#include "FileFixtures.h"
#include "PythonScript.h"
#include "RecordingLog.h"
#include "VnBounce.h"
#include "VnBounceW.h"
#include "VnEmail.h"
#include "VnTask.h"
#include "VornTestSupport.h"
#include "bounce/BounceCheck.h"
#include "bounce/BouncePatterns.h"
#include "bounce/ClsBounce.h"
#include "cert/SystemCerts.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/CryptoSettings2.h"
#include "email/Email2.h"
#include "frame/LogBase.h"

namespace {

// The trailing slash lets callers append a bare file name. VORN_TEST_DATA_DIR has to come from the
// build as a string.
std::string dataDir()
{
    return std::string(VORN_TEST_DATA_DIR) + "/bounce/";
}

// Binary mode keeps CR and LF bytes as they stand in the sample, which matters to the tests that
// compare line ends. A path that cannot be opened gives an empty string and no failure here, so
// callers have to notice that themselves.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One row of cases.txt: the message file, the bounce type it must get and the address it must
// yield. An empty address means the message names no recipient.
struct Sample {
    std::string file;
    int type;
    std::string address;
};

// Reads the expectation table, one row a line with its fields parted by "|"; blank lines and lines
// starting with "#" are passed over. A table that cannot be read gives an empty vector.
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

// Calls whichever string getter is passed as a member pointer. The getters fill an XString given
// by the caller, and the text is copied into the returned string before that XString goes away.
std::string text(ClsBounce& b, void (ClsBounce::*get)(XString&))
{
    XString v;
    (b.*get)(v);
    return v.getUtf8();
}

// The object's log of its last call. Tests print it when a check fails, and also search it for the
// rule that decided, which the bounce type alone does not tell.
std::string logOf(ClsBounce& b)
{
    XString t;
    b.get_LastErrorText(t);
    return t.getUtf8();
}

TEST(BounceSamples, ClassifyAsTheTablesSay)
{
    std::vector<Sample> all = samples();
    // An unreadable or emptied table would leave the loop below with nothing to check and the test
    // would pass; the lower bound turns that into a failure.
    ASSERT_GE(all.size(), 20u);
    for (const Sample& s : all) {
        ClsBounce* b = ClsBounce::createNewCls();
        XString path;
        path.setFromUtf8((dataDir() + s.file).c_str());
        ASSERT_TRUE(b->ExamineEml(path)) << s.file << "\n" << logOf(*b);
        EXPECT_EQ(b->get_BounceType(), s.type) << s.file << "\n" << logOf(*b);
        EXPECT_EQ(text(*b, &ClsBounce::get_BounceAddress), s.address) << s.file;
        // The log must carry the description that belongs to the expected type, which ties the
        // logged text to the static description table as well as to the numeric result.
        EXPECT_NE(logOf(*b).find(std::string("BounceTypeDescrip: ") + ClsBounce::getBounceTypeDescrip(s.type)),
                  std::string::npos)
            << s.file;
        // The same message as MIME text gives the same answer.
        ClsBounce* m = ClsBounce::createNewCls();
        // A second object takes the text, so its results cannot be left over from the examination
        // of the file. Type and data are compared between the two ways in; a mismatch here after
        // the checks above have passed points to how the message was read.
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
    // The same object examines a second message, so what get_BounceData returns now has to follow
    // the latest examination and not the delivery report before it.
    ASSERT_TRUE(b->ExamineEml(path));
    EXPECT_NE(text(*b, &ClsBounce::get_BounceData).find("A report of a message you sent"), std::string::npos);
    b->decRefCount();
}

TEST(BounceObject, ResultsAndFailures)
{
    ClsBounce* b = ClsBounce::createNewCls();
    // A fresh object reports type 0 with empty strings, so 0 stands for "nothing found or nothing
    // examined yet".
    EXPECT_EQ(b->get_BounceType(), 0);
    EXPECT_EQ(text(*b, &ClsBounce::get_BounceAddress), "");
    EXPECT_EQ(text(*b, &ClsBounce::get_BounceData), "");
    // Codes just past either end of the range get a text and not a null pointer, so a caller can
    // print the description of whatever number it holds. 15 is still a real type, used below for
    // feedback reports.
    EXPECT_STREQ(ClsBounce::getBounceTypeDescrip(16), "Undefined");
    EXPECT_STREQ(ClsBounce::getBounceTypeDescrip(-1), "Undefined");
    EXPECT_STREQ(ClsBounce::getBounceTypeDescrip(11), "Suspected bounce.");
    EXPECT_STREQ(ClsBounce::getBounceTypeDescrip(1), "Hard bounce");

    XString path;
    path.setFromUtf8((dataDir() + "dsn-delayed.eml").c_str());
    ASSERT_TRUE(b->ExamineEml(path));
    // A result other than 0 has to be in place before the failing call. On a fresh object, type 0
    // after the failure would look the same whether the results were kept or reset.
    EXPECT_EQ(b->get_BounceType(), 7);
    // A file that cannot be read fails and leaves the results alone.
    path.setFromUtf8((dataDir() + "no-such-file.eml").c_str());
    EXPECT_FALSE(b->ExamineEml(path));
    EXPECT_EQ(b->get_BounceType(), 7);
    EXPECT_EQ(text(*b, &ClsBounce::get_BounceAddress), "lost@example.org");
    b->decRefCount();
}

// ---- every road and both line ends ----

// What one road made of a message.
struct Verdict {
    // The braces in everyRoad fill these fields by position: type, address, data. Changing the
    // order here means changing it there too.
    int type;
    std::string address, data;
};

// Gives the text one uniform line end. All CRs are dropped first and then one is put before each
// LF, so "a\r\nb\n" becomes "a\nb\n" or "a\r\nb\r\n". Without the first pass, a line that already
// ended in CRLF would come out with two CRs.
std::string withLineEnds(const std::string& text, bool crlf)
{
    std::string lf;
    for (char c : text)
        if (c != '\r')
            lf += c;
    if (!crlf)
        return lf;
    std::string out;
    for (char c : lf) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// The message examined as a file and as a loaded e-mail object, each in its
// LF and its CRLF form, and as MIME text: one verdict a road, named.
std::vector<std::pair<std::string, Verdict>> everyRoad(const std::string& path, const std::string& scratch)
{
    // Five verdicts come back: the file and the loaded e-mail in LF form, the same two in CRLF
    // form, then the MIME text. The first one serves as the reference for the data of the others.
    // Failed calls are reported with EXPECT, so one broken road does not hide the results of the
    // rest.
    std::vector<std::pair<std::string, Verdict>> out;
    std::string bytes = readFile(path);
    for (bool crlf : {false, true}) {
        // The two twins have fixed names and are overwritten for each message. The scratch
        // directory may also hold the messages themselves, as it does for the python notices, so
        // no message there may be called lf.eml or crlf.eml.
        std::string twin = scratch + (crlf ? "/crlf.eml" : "/lf.eml");
        writeBytes(twin, withLineEnds(bytes, crlf));
        const char* ends = crlf ? " (CRLF)" : " (LF)";
        // Each road gets an object of its own; a shared one could show the verdict of the road
        // before it if an examination failed.
        VnBounce file;
        EXPECT_TRUE(file.ExamineEml(twin.c_str())) << file.lastErrorText();
        out.push_back({std::string("ExamineEml") + ends, {file.get_BounceType(), file.bounceAddress(), file.bounceData()}});
        VnEmail email;
        EXPECT_TRUE(email.LoadEml(twin.c_str()));
        VnBounce loaded;
        EXPECT_TRUE(loaded.ExamineEmail(email)) << loaded.lastErrorText();
        out.push_back({std::string("LoadEml + ExamineEmail") + ends,
                       {loaded.get_BounceType(), loaded.bounceAddress(), loaded.bounceData()}});
    }
    // This road stands outside the loop and takes the bytes as they were read, so the message's
    // own line ends get a run too, even where they are mixed.
    VnBounce mime;
    EXPECT_TRUE(mime.ExamineMime(bytes.c_str()));
    out.push_back({"ExamineMime", {mime.get_BounceType(), mime.bounceAddress(), mime.bounceData()}});
    return out;
}

// Every road gives the expected kind and address, and the same text.
void expectOnEveryRoad(const std::string& path, const std::string& scratch, int type, const std::string& address)
{
    auto roads = everyRoad(path, scratch);
    for (const auto& r : roads) {
        SCOPED_TRACE(r.first);
        // Type and address are held against the expected values, so roads that agree with each
        // other on a wrong answer still fail. The data has no expected value in the tables and is
        // compared with the first road's, which makes the first comparison one of a text with
        // itself.
        EXPECT_EQ(r.second.type, type);
        EXPECT_EQ(r.second.address, address);
        EXPECT_EQ(r.second.data, roads.front().second.data);
    }
}

// The samples were already classified through ClsBounce above; here they go through VnBounce and
// VnEmail, so a difference between the class and its face shows up as well.
TEST(BounceSamples, EveryRoadAndBothLineEndsAgree)
{
    std::string scratch = vorntest::makeTempDir("vorn-bounce-roads");
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.file);
        expectOnEveryRoad(dataDir() + s.file, scratch, s.type, s.address);
    }
    vorntest::removeTree(scratch);
}

// Notices as python's email package writes them: RFC 3464 reports with
// their delivery-status part wherever it stands, an RFC 5965 feedback
// report, a Japanese notice in ISO-2022-JP and an auto-reply.
const char* const kMakeNotices = R"PY(
import sys
from email.message import Message, EmailMessage
from email.mime.base import MIMEBase
from email.mime.message import MIMEMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.header import Header

def returned(to):
    m = EmailMessage()
    m['From'] = 'sender@example.com'
    m['To'] = to
    m['Subject'] = 'hello'
    m['Message-ID'] = '<hello.1@example.com>'
    m.set_content('hello\n')
    return m

def delivery_status(*recipients):
    # One group for the message, one for each recipient (RFC 3464 2.1).
    groups = [[('Reporting-MTA', 'dns; mx.example.net')]] + list(recipients)
    part = MIMEBase('message', 'delivery-status')
    del part['MIME-Version']
    blocks = []
    for g in groups:
        b = Message()
        for k, v in g:
            b[k] = v
        blocks.append(b)
    part.set_payload(blocks)
    return part

def failed(final='rfc822; lost@example.org', status='5.1.1', action='failed', original=None):
    g = [('Final-Recipient', final)] if final else []
    if original:
        g.append(('Original-Recipient', original))
    return g + [('Action', action), ('Status', status)]

def notice(container, text, report, subject='Delivery Status Notification (Failure)', to='Other <other@example.net>'):
    if container == 'report':
        m = MIMEMultipart('report', report_type='delivery-status')
    else:
        m = MIMEMultipart(container)
    m['From'] = 'Mail Delivery System <MAILER-DAEMON@mx.example.net>'
    m['To'] = 'sender@example.com'
    m['Subject'] = subject
    m.attach(MIMEText(text))
    m.attach(report)
    m.attach(MIMEMessage(returned(to)))
    return m

msgs = {}
msgs['report-part-in-mixed'] = notice('mixed', 'Your message could not be delivered.\n', delivery_status(failed()))
inner = MIMEMultipart('report', report_type='delivery-status')
inner.attach(MIMEText('Your message could not be delivered.\n'))
inner.attach(delivery_status(failed()))
outer = MIMEMultipart('mixed')
outer['From'] = 'Mail Delivery System <MAILER-DAEMON@mx.example.net>'
outer['To'] = 'sender@example.com'
outer['Subject'] = 'Delivery Status Notification (Failure)'
outer.attach(MIMEText('A report from the mail system is attached.\n'))
outer.attach(inner)
msgs['report-nested-second'] = outer
msgs['delivered-in-mixed'] = notice('mixed', 'Your message was delivered to its recipient.\n',
    delivery_status(failed(action='delivered', status='2.1.5')), subject='Delivery Status Notification (Success)')
msgs['expanded-report'] = notice('report', 'Your message was delivered to the members of a list.\n',
    delivery_status(failed(action='expanded', status='2.0.0')), subject='Delivery Status Notification')
msgs['failed-among-several'] = notice('report', 'Your message could not be delivered to one recipient.\n',
    delivery_status(failed(final='rfc822; ok@example.org', action='delivered', status='2.0.0'), failed()))
msgs['final-before-original'] = notice('report', 'Your message could not be delivered.\n',
    delivery_status(failed(original='rfc822; alias@example.org')))
msgs['original-only'] = notice('report', 'Your message could not be delivered.\n',
    delivery_status(failed(final=None, original='rfc822;lost@example.org')))
msgs['temporary-status-failed-report'] = notice('report', 'Your message could not be delivered in time.\n',
    delivery_status(failed(status='4.4.7')))

arf = MIMEMultipart('report', report_type='feedback-report')
arf['From'] = 'Feedback Loop <fbl@isp.example>'
arf['To'] = 'abuse@example.com'
arf['Subject'] = 'Abuse report'
arf.attach(MIMEText('This is an email abuse report for an email message received from IP 192.0.2.1.\n'))
fb = MIMEBase('message', 'feedback-report')
del fb['MIME-Version']
fb.set_payload('Feedback-Type: abuse\nUser-Agent: FeedbackGenerator/1.0\nVersion: 1\n'
               'Original-Mail-From: <sender@example.com>\nOriginal-Rcpt-To: <victim@example.com>\n'
               'Arrival-Date: Mon, 01 Jan 2024 09:59:00 +0000\nReported-Domain: example.com\n')
arf.attach(fb)
arf.attach(MIMEMessage(returned('list@example.com')))
msgs['feedback-abuse'] = arf

jp = MIMEText('\u4ee5\u4e0b\u306e\u30a2\u30c9\u30ec\u30b9\u3078\u306e\u30e1\u30fc\u30eb\u306f'
              '\u914d\u9001\u3067\u304d\u307e\u305b\u3093\u3067\u3057\u305f\u3002\n'
              'Your mail sent on Mon, 1 Jan 2024 10:00:00 +0900\n'
              'could not be delivered to the following address:\n'
              '<kijitora@example.jp>\n    550 5.1.1 user unknown\n', 'plain', 'iso-2022-jp')
jp['From'] = 'Mail Administrator <postmaster@mx.example.jp>'
jp['To'] = 'sender@example.com'
jp['Subject'] = Header('\u914d\u9001\u30a8\u30e9\u30fc', 'iso-2022-jp')
head, body = jp.as_bytes().split(b'\n\n', 1)
# The notice leaves the two-byte run of its Japanese line open.
assert b'\x1b(B\n' in body
msgs['iso-2022-jp-notice'] = head + b'\n\n' + body.replace(b'\x1b(B\n', b'\n', 1)

away = EmailMessage()
away['Return-Path'] = '<>'
away['From'] = 'Carol <carol@example.com>'
away['To'] = 'sender@example.com'
away['Subject'] = 'Automatic reply: hello'
away['Auto-Submitted'] = 'auto-replied'
away.set_content('I am away from the office until Monday.\nFor anything urgent write to desk@example.com.\n')
msgs['auto-reply'] = away

for name, m in msgs.items():
    open(sys.argv[1] + '/' + name + '.eml', 'wb').write(m if isinstance(m, bytes) else m.as_bytes())
)PY";

TEST(BounceNotices, MadeByPythonsEmailPackage)
{
    std::string dir = vorntest::makeTempDir("vorn-bounce-notices");
    bool ok = false;
    // The script gets the directory as its argument and writes one .eml there for each entry of
    // its msgs dictionary. The run must succeed before the table is used, or each row would fail
    // on an absent file and bury the real error.
    std::string out = pyscript::run(dir, "make", kMakeNotices, {dir}, &ok);
    ASSERT_TRUE(ok) << out;
    struct {
        const char* name;
        int type;
        const char* address;
    } cases[] = {
        {"report-part-in-mixed", 1, "lost@example.org"},
        {"report-nested-second", 1, "lost@example.org"},
        // A success is no bounce: a status message.
        {"delivered-in-mixed", 7, "lost@example.org"},
        {"expanded-report", 7, "lost@example.org"},
        {"failed-among-several", 1, "lost@example.org"},
        {"final-before-original", 1, "lost@example.org"},
        {"original-only", 1, "lost@example.org"},
        // A report's own Action stands over its status.
        {"temporary-status-failed-report", 1, "lost@example.org"},
        {"feedback-abuse", 15, "victim@example.com"},
        {"iso-2022-jp-notice", 1, "kijitora@example.jp"},
        // An auto-reply's From is the person it is from.
        {"auto-reply", 6, "carol@example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectOnEveryRoad(dir + "/" + c.name + ".eml", dir, c.type, c.address);
    }
    // The Japanese line reads as the text it is, and the lines after it too.
    VnBounce jp;
    // The script removed the escape sequence that returns to ASCII at the end of the Japanese
    // line. A decoder that stayed in two-byte mode would read the English lines after it as
    // character pairs, so those lines are checked along with the Japanese text.
    ASSERT_TRUE(jp.ExamineEml((dir + "/iso-2022-jp-notice.eml").c_str()));
    std::string data = jp.bounceData();
    EXPECT_NE(data.find("\xE9\x85\x8D\xE9\x80\x81\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93"),
              std::string::npos)
        << data;
    EXPECT_NE(data.find("could not be delivered to the following address:"), std::string::npos) << data;
    // These three bytes are U+FFFD in UTF-8, the character decoders put in place of input they
    // cannot read. Finding none shows that the open run was not papered over with replacements.
    EXPECT_EQ(data.find("\xEF\xBF\xBD"), std::string::npos) << data;
    vorntest::removeTree(dir);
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

    // The task belongs to the caller, hence the unique_ptr, and it is started by Run. Its own
    // result is the call's success flag, while the findings land in the bounce object, so that
    // object is read after Wait has returned. The string holding the path is gone once this
    // statement ends, before Run, so the task has to hold its own copy.
    std::unique_ptr<VnTask> t(bounce.ExamineEmlAsync((dataDir() + "ooo-subject.eml").c_str()));
    ASSERT_TRUE(t && t->Run() && t->Wait(20000));
    EXPECT_TRUE(t->GetResultBool());
    EXPECT_EQ(bounce.get_BounceType(), 6);
    EXPECT_STREQ(bounce.bounceAddress(), "carol@example.com");
    // The task before left type 6 in the same object, so reading 2 afterwards proves that this
    // examination ran and replaced it.
    std::unique_ptr<VnTask> e(bounce.ExamineEmailAsync(email));
    ASSERT_TRUE(e && e->Run() && e->Wait(20000));
    EXPECT_TRUE(e->GetResultBool());
    EXPECT_EQ(bounce.get_BounceType(), 2);

    VnBounceW wide;
    std::string mime = readFile(dataDir() + "virus-notice.eml");
    // Each byte becomes one wide character, which suits plain ASCII text; a sample used here
    // should stay within that.
    std::wstring wmime(mime.begin(), mime.end());
    EXPECT_TRUE(wide.ExamineMime(wmime.c_str()));
    EXPECT_EQ(wide.get_BounceType(), 10);
    // The object's last call succeeded, so this failure also shows that the success flag is set
    // anew by each call and does not stay true.
    EXPECT_FALSE(bounce.ExamineEml((dataDir() + "missing.eml").c_str()));
    EXPECT_FALSE(bounce.get_LastMethodSuccess());
}

// ---- the classifier's own tests ----

TEST(BounceCheckText, WildcardsIndicatorsAndAddresses)
{
    // The pattern has to cover the whole text and letter case is ignored. A star may stand for
    // nothing: "a*b*c" fits "abc" with both stars empty. An empty pattern does not fit "x", while
    // "*" fits even the empty text.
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
    // The text holds two phrases that suggest a full mailbox, and the one reported is not the one
    // that comes first in the text: position in the list decides.
    EXPECT_TRUE(BounceCheck::containsIndicator("Sorry: QUOTA EXCEEDED; mailbox is full", MailboxFullIndicators, matched));
    EXPECT_EQ(matched, "ailbox is full");
    EXPECT_FALSE(BounceCheck::containsIndicator("all fine", MailboxFullIndicators, matched));
    // A search without a hit must clear the output string; otherwise the "ailbox is full" of the
    // call before would still be there and could be taken for a match.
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
    // The lists carry no length and end with an empty string, not a null pointer, since the loop
    // looks at the first character of each entry. An empty entry put in the middle would cut a
    // list short, and the count would show it. The rule table ends with a row whose field is 0.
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

// A message parsed into an e-mail tree and prepared for examination.
class BounceCheckOnText : public ::testing::Test {
protected:
    // Parses the text and lets m_check gather what it needs from the tree; the queries in the
    // tests are then made on that same tree. One m_check serves all rows of a table, so
    // loadTransients has to replace what the row before left behind.
    void load(const std::string& mime)
    {
        DataBuffer db;
        db.append(mime.data(), (unsigned)mime.size());
        m_email.reset(Email2::createFromMimeDb(db, false, false, m_cs, m_certs, m_log, true));
        ASSERT_TRUE(m_email);
        m_check.loadTransients(*m_email, m_log);
    }
    // Members are destroyed in reverse order, so the check and the e-mail tree go before the log,
    // the settings and the certificate store that were handed to the parse. Keep these three
    // declared first.
    SystemCerts m_certs;
    CryptoSettings2 m_cs;
    LogNull m_log;
    std::unique_ptr<Email2> m_email;
    BounceCheck m_check;
};

// The class of the status a notice's text gives: the first failure's SMTP
// code, never a version number, an address, a size or a code quoted in the
// returned copy; the queue's expiry when no code is given.
TEST_F(BounceCheckOnText, NoticeStatusClass)
{
    // Status 4 is a temporary failure, 5 a permanent one and 0 means the text gives none. With
    // "451 4.3.0" before "550 5.1.1" the answer is 4, as the first failure counts, while "250
    // 2.1.0" before a 550 is passed over and gives 5. In the size row, "4500 bytes, 550 lines"
    // gives 0 although 550 alone has the form of a reply code.
    struct {
        const char* name;
        const char* text;
        int status;
    } cases[] = {
        {"reply code after said:", "Remote host said: 452 mailbox busy", 4},
        {"enhanced code in a qmail tag", "Connected to 192.0.2.1 but connection died. (#4.4.2)", 4},
        {"permanent enhanced code", "550 5.1.1 <a@example.org>... User unknown", 5},
        {"successes passed over", "<<< 250 2.1.0 Sender ok\r\n<<< 550 5.1.1 User unknown", 5},
        {"the first failure counts", "451 4.3.0 try later\r\n550 5.1.1 unknown", 4},
        {"a version number", "Received by Exim 4.96 and relayed by 2.4.9", 0},
        {"addresses", "host 192.0.2.45 [10.4.5.6] and 4.5.6.7", 0},
        {"a size", "Size: 4500 bytes, 550 lines", 0},
        {"expiry without a code", "  a@example.org\r\n    retry timeout exceeded", 4},
        {"expiry after a permanent code", "550 5.4.7 delivery time expired", 5},
        {"a code in the returned copy", "Delivery failed.\r\n\r\n--- Below this line is a copy of the message.\r\n"
                                        "\r\nSubject: 451 4.7.1 greylisted",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(std::string("From: MAILER-DAEMON@mx.example.net\r\nTo: s@example.com\r\nSubject: failure notice\r\n\r\n") +
             c.text + "\r\n");
        EXPECT_EQ(m_check.noticeStatusClass(*m_email, m_log), c.status);
    }
}

// Which of the notice's own fields names the recipient, and how their
// values are read.
TEST_F(BounceCheckOnText, ReportedRecipient)
{
    auto report = [](const std::string& fields) {
        return "From: MAILER-DAEMON@mx.example.net\r\nTo: s@example.com\r\nSubject: report\r\n"
               "X-Failed-Recipients: header@example.org\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/report; report-type=delivery-status; boundary=\"R\"\r\n\r\n"
               "--R\r\nContent-Type: text/plain\r\n\r\nA report.\r\n"
               "--R\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; mx.example.net\r\n\r\n" +
               fields + "\r\n--R--\r\n";
    };
    struct {
        const char* name;
        std::string mime;
        const char* recipient;
    } cases[] = {
        {"Final-Recipient", report("Final-Recipient: rfc822; lost@example.org\r\nAction: failed"), "lost@example.org"},
        {"address type in capitals, angle brackets",
         report("Final-Recipient: RFC822; <Lost@Example.org>\r\nAction: failed"), "Lost@Example.org"},
        {"utf-8 address type", report("Final-Recipient: utf-8; lost@example.org\r\nAction: failed"),
         "lost@example.org"},
        {"no mailbox in the report: X-Failed-Recipients",
         report("Final-Recipient: x400; /C=JP/ADMD=X/PRMD=Y/S=Lost\r\nAction: failed"), "header@example.org"},
        {"the failed one of several",
         report("Final-Recipient: rfc822; ok@example.org\r\nAction: delivered\r\n\r\n"
                "Final-Recipient: rfc822; lost@example.org\r\nAction: failed\r\n\r\n"
                "Final-Recipient: rfc822; late@example.org\r\nAction: delayed"),
         "lost@example.org"},
        {"the delayed one before a delivered one",
         report("Final-Recipient: rfc822; ok@example.org\r\nAction: delivered\r\n\r\n"
                "Final-Recipient: rfc822; late@example.org\r\nAction: delayed"),
         "late@example.org"},
        {"X-Failed-Recipients, first of a list",
         "From: MAILER-DAEMON@mx.example.net\r\nSubject: x\r\nX-Failed-Recipients: a@example.org,\r\n b@example.org\r\n"
         "\r\nfailed\r\n",
         "a@example.org"},
        {"nothing", "From: MAILER-DAEMON@mx.example.net\r\nSubject: x\r\n\r\nfailed\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.mime);
        EXPECT_EQ(m_check.reportedRecipient(*m_email, m_log), c.recipient);
    }
}

// Messages made in the test for the rules that depend on sizes and forms.
class BounceMessages : public ::testing::Test {
protected:
    // Examines one message in a new object and returns its type, with the address if the caller
    // asks for it. The log is copied into m_log before decRefCount, since the object must not be
    // used after its reference is given up.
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
    // The log of the latest classify call; the next call overwrites it, so a test has to search it
    // before classifying another message.
    std::string m_log;
};

TEST_F(BounceMessages, AddressCleaningAndScanPhrase)
{
    // The head ends with the blank line after the headers, so each case adds just a body. As
    // sender and subject stay the same, differences in the results come from the body alone.
    std::string head = "From: gate@host.example\r\nTo: s@example.com\r\nSubject: Returned mail: see transcript\r\n\r\n";
    std::string addr;
    // A UTF-7 "@" and a leading "@" are mended.
    EXPECT_EQ(classify(head + "Unknown user: @rob+AEA-example.org\r\n", &addr), 1);
    EXPECT_EQ(addr, "rob@example.org");
    // The scan phrase takes the first word with an "@" ...
    EXPECT_EQ(classify(head + "'sue@example.org' - no such user here.\r\n", &addr), 1);
    EXPECT_EQ(addr, "sue@example.org");
    // Type 1 can come from several rules; the rule number in the log proves that the scan phrase
    // found this one.
    EXPECT_NE(m_log.find("Bounce type 1.11"), std::string::npos);
    // ... but not in bounce data of 4,000 bytes or more.
    std::string big = "'sue@example.org' - no such user here.\r\n" + std::string(4000, 'x') + "\r\n";
    // The 4,000 filler characters alone reach the limit, so the length of the phrase line does not
    // matter. With the phrase ignored, the same sentence ends as type 11, a suspected bounce.
    EXPECT_EQ(classify(head + big, &addr), 11);
    EXPECT_EQ(m_log.find("Bounce type 1.11"), std::string::npos);
    // A prefix entry without "*" is byte-exact: POSTMASTER@ does not fit
    // postmaster@, while Postmaster@* does (any case). The bounce it finds
    // names no recipient: a general one.
    std::string from = "From: postmaster@host.example\r\nTo: s@example.com\r\nSubject: Note\r\n\r\nA note.\r\n";
    EXPECT_EQ(classify(from), 3);
    EXPECT_NE(m_log.find("FromMatch: Postmaster@*"), std::string::npos) << m_log;
    // The line end in the search string confines it to the entry without a star; without it, a
    // longer entry that starts with the same letters would be found as well.
    EXPECT_EQ(m_log.find("FromMatch: POSTMASTER@\n"), std::string::npos);
}

// A report that no test decides, under a subject that fits several subject
// patterns: each fitting pattern runs the body examination, which gives
// what it gave the first time without reading the text again. The report
// ends as a hard bounce that names no recipient: a general one.
TEST_F(BounceMessages, BodyExaminationRepeatedForEachFittingSubject)
{
    // Each round adds 46 bytes, so the loop stops after 1,305 rounds at 60,030. The text ends in a
    // line end, which the boundary line joined to it below needs to be recognised.
    std::string filler;
    while (filler.size() < 60000)
        filler += "RCPT To: nobody\r\nfiller text without meaning\r\n";
    std::string mime = "From: gate@host.example\r\nTo: s@example.com\r\n"
                       "Subject: Returned mail: CANNOT be delivered\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: multipart/report; report-type=delivery-status; boundary=\"r\"\r\n\r\n"
                       "--r\r\nContent-Type: text/plain\r\n\r\n" + filler +
                       "--r\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; host.example\r\n"
                       "--r--\r\n";
    EXPECT_EQ(classify(mime), 3);
    // Three subject patterns fit, so the examination is asked for three times; the next check
    // looks for the log line that marks a repeat answered from the first result. The failure
    // message shows just the start of the log, which can grow long with a body of this size.
    EXPECT_NE(m_log.find("numSubjectsMatched: 3"), std::string::npos) << m_log.substr(0, 3000);
    EXPECT_NE(m_log.find("The body examination gives what it gave before."), std::string::npos);
    EXPECT_NE(m_log.find("Bounce type 1.8"), std::string::npos);
}

// Recursion over the report and attached-message parts is bounded.
TEST_F(BounceMessages, DeeplyNestedMessage)
{
    std::string mime = "From: a@b\r\nTo: c@d\r\nSubject: Mail delivery failed\r\nMIME-Version: 1.0\r\n";
    std::string tail;
    // Each round opens a multipart inside the last one: the Content-Type line of round 1 follows
    // "--b0" directly and so becomes the header of that part. The closing boundaries are put in
    // front of the tail, so b299 closes first and b0 last, as nesting demands.
    for (int i = 0; i < 300; ++i) {
        mime += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" +
                std::to_string(i) + "\r\n";
        tail = "\r\n--b" + std::to_string(i) + "--\r\n" + tail;
    }
    mime += "Content-Type: text/plain\r\n\r\nbottom\r\n" + tail;
    // The type itself is not fixed here. What counts is that parsing and examining 300 levels
    // return at all and do not exhaust the stack.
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
        // The examination happens before the hand-over and its result is noted first, to compare
        // with what the face reports. After inject the face owns the object, so it is not released
        // here; a decRefCount would give up a reference the face relies on.
        ClsBounce* impl = ClsBounce::createNewCls();
        ASSERT_NE(impl, nullptr);
        XString mime;
        mime.setFromUtf8(dsn);
        impl->ExamineMime(mime);
        int expected = impl->get_BounceType();
        if (wide) {
            VnBounceW b;
            // The pointer loses its type on the way, so the compiler cannot check it: what goes in
            // must be a ClsBounce pointer, for the narrow face as for the wide one.
            b.inject(static_cast<void*>(impl));
            EXPECT_EQ(b.get_BounceType(), expected);
        } else {
            VnBounce b;
            b.inject(static_cast<void*>(impl));
            EXPECT_EQ(b.get_BounceType(), expected);
        }
        // An object that has examined nothing also reports 0, so equal zeros above would prove
        // nothing about the adopted result.
        EXPECT_NE(expected, 0);
    }
}

// The returned header's To is whom the sender wrote to, not the mailbox that
// refused the message (an alias, a list, a Bcc): it is never taken for the
// bounced address, whatever address its display name or comment spells.
// The report's own Final-Recipient names the recipient.
TEST_F(BounceMessages, ReturnedHeaderToIsNeverTheBouncedAddress)
{
    const char* forms[] = {
        "\"other@example.net\" <lost@example.org>",
        "=?utf-8?q?other=40example.net?= <lost@example.org>",
        "(other@example.net) lost @ example.org",
        "Lost <(x>other@example.net)lost@example.org>",
    };
    for (const char* to : forms) {
        // The report says "Action: failed" in both rounds, so the message is a bounce either way,
        // and just the named recipient differs.
        for (bool final : {false, true}) {
            SCOPED_TRACE(std::string(to) + (final ? ", with a Final-Recipient" : ""));
            std::string mime = std::string("From: Mail Delivery System <MAILER-DAEMON@mx.example.net>\r\n"
                                           "To: sender@example.com\r\nSubject: Undelivered Mail Returned to Sender\r\n"
                                           "MIME-Version: 1.0\r\n"
                                           "Content-Type: multipart/report; report-type=delivery-status; boundary=\"B1\"\r\n\r\n"
                                           "--B1\r\nContent-Type: text/plain\r\n\r\nYour message could not be delivered.\r\n"
                                           "--B1\r\nContent-Type: message/delivery-status\r\n\r\n"
                                           "Reporting-MTA: dns; mx.example.net\r\n\r\n") +
                               (final ? "Final-Recipient: rfc822; gone@example.net\r\n" : "") +
                               "Action: failed\r\nStatus: 5.1.1\r\n"
                               "--B1\r\nContent-Type: text/rfc822-headers\r\n\r\nFrom: sender@example.com\r\n"
                               "To: " +
                               to + "\r\nSubject: hello\r\n\r\n--B1--\r\n";
            std::string addr;
            EXPECT_EQ(classify(mime, &addr), final ? 1 : 3) << m_log.substr(0, 2000);
            EXPECT_EQ(addr, final ? "gone@example.net" : "") << m_log.substr(0, 2000);
        }
    }
}
