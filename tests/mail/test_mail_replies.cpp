// POP3 and SMTP replies read as RFC 1939 and RFC 5321 have them, against
// scripted servers on 127.0.0.1 that record every command they get: where a
// POP3 reply ends and what its lines carry, what a batch fetch returns and
// deletes when one message fails, what one SMTP reply is and when a message
// counts as handed over, and SIZE.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "MailPeers.h"
#include "MailTestSupport.h"
#include "PythonScript.h"
#include "VnEmailBundle.h"
#include "VnMailMan.h"
#include "VnStringArray.h"
#include "VnTask.h"
#include "email/ClsEmailBundle.h"

using namespace vorn_test;

namespace {

const char kLogin[] = "S +OK ready\nC\nS +OK user\nC\nS +OK logged in\n";

// Bytes for a transcript line: CR and LF as the escapes the peer undoes,
// and a byte from 0x80 up as the character the peer sends as that byte (it
// reads the transcript as UTF-8 and sends Latin-1).
std::string esc(const std::string& s)
{
    std::string out;
    for (char ch : s) {
        unsigned char c = (unsigned char)ch;
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c >= 0x80) {
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        }
        else
            out += ch;
    }
    return out;
}

// A transcript step sending the bytes as they are.
std::string raw(const std::string& bytes) { return "B " + esc(bytes) + "\n"; }

// The numbered listing of a LIST or UIDL answer.
std::string listing(const std::vector<std::string>& items)
{
    std::string s = "+OK\r\n";
    for (size_t i = 0; i < items.size(); i++)
        s += std::to_string(i + 1) + " " + items[i] + "\r\n";
    return raw(s + ".\r\n");
}

ClsMailMan* popClient(ScriptPeer& peer, int readTimeoutSeconds = 2)
{
    ClsMailMan* m = ClsMailMan::createNewCls();
    localMailMan(*m, 0, peer.port(), readTimeoutSeconds);
    Xs user("user"), pw("pop-secret");
    m->put_PopUsername(user);
    m->put_PopPassword(pw);
    return m;
}

ClsStringArray* uidlArray(const std::vector<std::string>& uidls)
{
    ClsStringArray* a = ClsStringArray::createNewCls();
    for (const std::string& u : uidls) {
        Xs x(u);
        a->Append(x);
    }
    return a;
}

std::vector<std::string> texts(ClsStringArray& a)
{
    std::vector<std::string> out;
    for (int i = 0; i < a.get_Count(); i++) {
        XString s;
        a.GetString(i, s);
        out.push_back(s.getUtf8());
    }
    return out;
}

// The client lines that begin with one of the words, in order.
std::vector<std::string> commands(ScriptPeer& peer, const std::vector<std::string>& words)
{
    std::vector<std::string> out;
    for (const std::string& l : peer.lines())
        for (const std::string& w : words)
            if (l.compare(0, w.size(), w) == 0)
                out.push_back(l.substr(0, l.size() - 2));
    return out;
}

}  // namespace

// What a RETR reply carries (RFC 1939 3): only CRLF "." CRLF ends it, a
// line that begins with "." loses that first octet, whether or not the
// server stuffed it, and empty last lines stay message text. Both roads (raw MIME and the e-mail object) read the
// same text; each following reply is read in step.
TEST(Pop3Replies, MessageTextEndsOnlyAtCrlfDotCrlf)
{
    struct Case {
        const char* name;
        std::string wire;  // after "+OK\r\n", closing line included
        std::string mime;
        std::string body;  // the e-mail object's body
    };
    const std::vector<Case> cases = {
        {"LF dot CRLF is message text", "Subject: a\r\n\r\nkeep\n.\r\nafter\r\n.\r\n",
         "Subject: a\r\n\r\nkeep\n.\r\nafter\r\n", "keep\n.\r\nafter\r\n"},
        {"stuffed lines lose one dot", "Subject: b\r\n\r\n..two\r\n...\r\n..\r\n.\r\n",
         "Subject: b\r\n\r\n.two\r\n..\r\n.\r\n", ".two\r\n..\r\n.\r\n"},
        {"a dot line the server did not stuff", "Subject: c\r\n\r\n.hidden\r\nx\r\n.\r\n",
         "Subject: c\r\n\r\nhidden\r\nx\r\n", "hidden\r\nx\r\n"},
        {"dot CR is no closing line", "Subject: d\r\n\r\nx\r\n.\rnot the end\r\n.\r\n",
         "Subject: d\r\n\r\nx\r\n\rnot the end\r\n", ""},
        {"empty last lines are message text", "Subject: e\r\n\r\nend\r\n\r\n\r\n.\r\n",
         "Subject: e\r\n\r\nend\r\n\r\n\r\n", "end\r\n\r\n\r\n"},
        {"a header and its empty line only", "Subject: f\r\n\r\n.\r\n", "Subject: f\r\n\r\n", ""},
        {"one empty line", "\r\n.\r\n", "\r\n", ""},
        {"no lines at all", ".\r\n", "", ""},
        {"a plain last message", "Subject: z\r\n\r\nlast\r\n.\r\n", "Subject: z\r\n\r\nlast\r\n", "last\r\n"},
    };
    std::vector<std::string> uidls, sizes;
    std::string retrs;
    for (size_t i = 0; i < cases.size(); i++) {
        uidls.push_back("uid-" + std::to_string(i + 1));
        sizes.push_back(std::to_string(cases[i].mime.size()));
        retrs += "C\n" + raw("+OK message follows\r\n" + cases[i].wire);
    }
    ScriptPeer peer;
    const std::string stat = "C\nS +OK " + std::to_string(cases.size()) + " 100\n";
    ASSERT_TRUE(peer.start(std::string(kLogin) + stat + "C\n" + listing(sizes) + "C\n" + listing(uidls) + retrs + stat +
                           retrs));
    ClsRef<ClsMailMan> mm(popClient(peer));
    ClsRef<ClsStringArray> want(uidlArray(uidls));

    bool complete = false;
    ClsRef<ClsStringArray> mimes(mm->FetchMultipleMime(*want, complete, nullptr));
    ASSERT_TRUE(mimes.p) << lastError(*mm);
    EXPECT_TRUE(complete);
    std::vector<std::string> got = texts(*mimes);
    ASSERT_EQ(got.size(), cases.size()) << lastError(*mm);
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(got[i], cases[i].mime) << cases[i].name;

    ClsRef<ClsEmailBundle> bundle(mm->FetchMultiple(*want, complete, nullptr));
    ASSERT_TRUE(bundle.p) << lastError(*mm);
    EXPECT_TRUE(complete);
    ASSERT_EQ(bundle->get_MessageCount(), (int)cases.size()) << lastError(*mm);
    for (size_t i = 0; i < cases.size(); i++) {
        if (cases[i].body.empty())
            continue;
        ClsRef<ClsEmail> e(bundle->GetEmail((int)i));
        XString body;
        e->get_Body(body);
        EXPECT_EQ(std::string(body.getUtf8()), cases[i].body) << cases[i].name;
    }

    std::vector<std::string> want2;
    for (int road = 0; road < 2; road++)
        for (size_t i = 0; i < cases.size(); i++)
            want2.push_back("RETR " + std::to_string(i + 1));
    EXPECT_EQ(commands(peer, {"RETR"}), want2);
}

// A reply that stops coming before its closing line leaves the rest of it
// on the way: the connection is closed, so that no later command takes
// that rest for its own reply. The next call logs in anew.
TEST(Pop3Replies, AReplyCutByTheTimeOutEndsTheConnection)
{
    const std::string uidl = "C\n" + listing({"uid-1", "uid-2"});
    ScriptPeer peer;
    ASSERT_TRUE(peer.start(std::string(kLogin) + uidl + "C\nS +OK 1 40\nC\n" +
                           raw("+OK\r\nSubject: one\r\n\r\nhalf") + "W 1500\n" + raw(" and the rest\r\n.\r\n") +
                           "W 500\n--\n" + kLogin + uidl + "C\nS +OK 2 22\nC\n" +
                           raw("+OK\r\nSubject: two\r\n\r\n2\r\n.\r\n")));
    ClsRef<ClsMailMan> mm(popClient(peer, 1));
    Xs one("uid-1"), two("uid-2");
    DataBuffer mime;
    EXPECT_FALSE(mm->FetchMime(one, mime, nullptr));
    EXPECT_FALSE(mm->get_IsPop3Connected());
    ASSERT_TRUE(mm->FetchMime(two, mime, nullptr)) << lastError(*mm);
    EXPECT_EQ(std::string((const char*)mime.getData2(), mime.getSize()), "Subject: two\r\n\r\n2\r\n");
    EXPECT_EQ(peer.connections(), 2);
    EXPECT_EQ(commands(peer, {"RETR", "LIST"}), (std::vector<std::string>{"LIST 1", "RETR 1", "LIST 2", "RETR 2"}));
}

// GetMailboxInfoXml is XML that python's reader takes, giving back each
// UIDL as the server listed it: quotes, brackets and ampersands written as
// references, bytes that are no text as U+FFFD.
TEST(Pop3Replies, MailboxXmlGivesBackEveryUidl)
{
    struct Uid {
        std::string listed;
        std::string read;  // what an XML reader gives back
    };
    const std::vector<Uid> uids = {
        {"q\"<x>&'", "q\"<x>&'"}, {"plain", "plain"}, {"a&amp;b", "a&amp;b"},
        {"r\x01s", "r\xef\xbf\xbds"}, {"caf\xc3\xa9", "caf\xc3\xa9"}, {"\xff!", "\xef\xbf\xbd!"},
    };
    std::vector<std::string> listed, sizes;
    for (size_t i = 0; i < uids.size(); i++) {
        listed.push_back(uids[i].listed);
        sizes.push_back(std::to_string(100 + i));
    }
    ScriptPeer peer;
    ASSERT_TRUE(peer.start(std::string(kLogin) + "C\nS +OK 6 615\nC\n" + listing(sizes) + "C\n" + listing(listed)));
    ClsRef<ClsMailMan> mm(popClient(peer));
    XString xml;
    ASSERT_TRUE(mm->GetMailboxInfoXml(xml, nullptr)) << lastError(*mm);
    EXPECT_EQ(commands(peer, {"STAT", "LIST", "UIDL"}), (std::vector<std::string>{"STAT", "LIST", "UIDL"}));

    // Each e-mail element's uidl and size, one per line, then the mailbox's.
    const char* reader =
        "import sys, xml.etree.ElementTree as ET\n"
        "for line in open(sys.argv[-1]).read().split('\\n')[:-1]:\n"
        "    root = ET.fromstring(bytes.fromhex(line[1:]))\n"
        "    rows = [e.get('uidl') + ' ' + e.get('size') for e in root]\n"
        "    rows.append(root.tag + ' ' + root.get('count') + ' ' + root.get('size'))\n"
        "    print('x' + '\\n'.join(rows).encode('utf-8').hex())\n";
    bool ok = false;
    std::vector<std::string> out = pyscript::mapBytes("mailbox-xml", reader, {}, {xml.getUtf8()}, &ok);
    ASSERT_TRUE(ok) << out[0] << "\n" << xml.getUtf8();
    std::string want;
    for (size_t i = 0; i < uids.size(); i++)
        want += uids[i].read + " " + sizes[i] + "\n";
    EXPECT_EQ(out[0], want + "mailbox 6 615");
}

// One SMTP reply has one code on every line (RFC 5321 4.2.1): a reply
// whose lines differ fails its command, with a log line naming both codes.
// After the end of data only a 2xx reply hands the message over (RFC 5321
// 4.2.1 and 6.1). Each case: what the send returns, which recipients count
// as refused and taken, and what the server got.
TEST(SmtpReplies, OneCodePerReplyAndOnly2xxDelivers)
{
    const std::string hello = "S 220 mail.vorn.test ESMTP\nC\nS 250 mail.vorn.test\n";
    const std::string pipelined = "S 220 mail.vorn.test ESMTP\nC\nS 250-mail.vorn.test\\r\\n250 PIPELINING\n";
    const std::vector<std::string> oneRcpt = {"EHLO client.vorn.test", "MAIL FROM:<a@vorn.test>",
                                              "RCPT TO:<b@vorn.test>"};
    const std::vector<std::string> twoRcpts = {"EHLO client.vorn.test", "MAIL FROM:<a@vorn.test>",
                                               "RCPT TO:<b@vorn.test>", "RCPT TO:<c@vorn.test>", "DATA"};
    auto with = [](std::vector<std::string> v, const std::vector<std::string>& more) {
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    struct Case {
        const char* name;
        const char* to;
        std::string transcript;
        bool ok;
        const char* reason;
        const char* bad;
        const char* sentTo;
        size_t data;  // messages the server received
        std::vector<std::string> commands;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"RCPT 550 then 250", "b@vorn.test",
         hello + "C\nS 250 OK\nC\nS 550-5.1.1 no such user\\r\\n250 2.1.5 ok\nC\nS 250 reset\n", false,
         "NoValidRecipients", "b@vorn.test", "", 0, with(oneRcpt, {"RSET"}), "carry the codes 550 and 250"},
        {"RCPT 250 then 550 beside a good one", "b@vorn.test, c@vorn.test",
         hello + "C\nS 250 OK\nC\nS 250-ok\\r\\n550 5.1.1 no such user\nC\nS 250 OK\nC\nS 354 go ahead\nD\n"
                 "S 250 queued\n",
         true, "Success", "b@vorn.test", "c@vorn.test", 1, twoRcpts, "carry the codes 250 and 550"},
        {"pipelined RCPT 550 then 250", "b@vorn.test, c@vorn.test",
         pipelined + "C 4\nS 250 OK\\r\\n550-5.1.1 no such user\\r\\n250 2.1.5 ok\\r\\n250 OK\\r\\n354 go ahead\nD\n"
                     "S 250 queued\n",
         true, "Success", "b@vorn.test", "c@vorn.test", 1, twoRcpts, "carry the codes 550 and 250"},
        {"MAIL 250 then 550", "b@vorn.test", hello + "C\nS 250-ok\\r\\n550 sender refused\nC\nS 250 reset\n", false,
         "FromFailure", "", "", 0, {"EHLO client.vorn.test", "MAIL FROM:<a@vorn.test>", "RSET"},
         "carry the codes 250 and 550"},
        {"DATA 354 then 250", "b@vorn.test",
         hello + "C\nS 250 OK\nC\nS 250 OK\nC\nS 354-go\\r\\n250 ahead\nC\nS 250 reset\n", false, "DataFailure", "",
         "b@vorn.test", 0, with(oneRcpt, {"DATA", "RSET"}), "carry the codes 354 and 250"},
        {"after the data 451 then 250", "b@vorn.test",
         hello + "C\nS 250 OK\nC\nS 250 OK\nC\nS 354 go ahead\nD\nS 451-4.3.0 queue write failed\\r\\n250 2.0.0 ok\n",
         false, "DataFailure", "", "b@vorn.test", 1, with(oneRcpt, {"DATA"}), "carry the codes 451 and 250"},
        {"199 after the data", "b@vorn.test", hello + "C\nS 250 OK\nC\nS 250 OK\nC\nS 354 go ahead\nD\nS 199 hmm\n",
         false, "DataFailure", "", "b@vorn.test", 1, with(oneRcpt, {"DATA"}), "SmtpCmdResp: 199 hmm"},
        {"354 after the data", "b@vorn.test", hello + "C\nS 250 OK\nC\nS 250 OK\nC\nS 354 go ahead\nD\nS 354 again\n",
         false, "DataFailure", "", "b@vorn.test", 1, with(oneRcpt, {"DATA"}), "SmtpCmdResp: 354 again"},
        {"after the data 250 on every line", "b@vorn.test",
         hello + "C\nS 250 OK\nC\nS 250 OK\nC\nS 354 go ahead\nD\nS 250-2.0.0 ok\\r\\n250 queued\n", true, "Success",
         "", "b@vorn.test", 1, with(oneRcpt, {"DATA"}), "SmtpCmdResp: 250 queued"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptPeer peer;
        ASSERT_TRUE(peer.start(c.transcript));
        ClsRef<ClsMailMan> mm(ClsMailMan::createNewCls());
        localMailMan(*mm, peer.port(), 0, 2);
        Xs from("a@vorn.test"), to(c.to), mime("Subject: s\r\n\r\nbody\r\n");
        EXPECT_EQ(mm->SendMime(from, to, mime, nullptr), c.ok) << lastError(*mm);
        const std::string log = lastError(*mm);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_EQ(failReason(*mm), c.reason);
        // The recipients the server took with RCPT, whatever came after.
        EXPECT_EQ(arrayText(mm->GetBadEmailAddrs()), c.bad);
        EXPECT_EQ(arrayText(mm->GetSentToEmailAddrs()), c.sentTo);
        EXPECT_EQ(peer.data().size(), c.data);
        for (const std::string& d : peer.data())
            EXPECT_EQ(d, "Subject: s\r\n\r\nbody\r\n");
        EXPECT_EQ(commands(peer, {"EHLO", "MAIL", "RCPT", "DATA", "RSET"}), c.commands);
    }
}

// SIZE (RFC 1870): a server that announces it gets the message's size in
// MAIL FROM, counted as the data it receives without the stuffing dots; a
// message over the limit it names fails before MAIL, with a log line
// naming both sizes. A server without SIZE gets no parameter.
TEST(SmtpReplies, SizeIsDeclaredAndItsLimitKept)
{
    const std::string fits = "Subject: s\n\n.dot\nline\n";
    const std::string big = "Subject: big\r\n\r\n" + std::string(5000, 'x') + "\r\n";
    const std::string transaction = "C\nS 250 OK\nC\nS 250 OK\nC\nS 354 go ahead\nD\nS 250 queued\n";
    struct Case {
        const char* name;
        const char* ehlo;
        std::string mime;
        bool declared;  // MAIL FROM carries SIZE=
        bool sent;
    };
    const std::vector<Case> cases = {
        {"a limit the message fits", "250-mail.vorn.test\\r\\n250 SIZE 1000", fits, true, true},
        {"a limit the message exceeds", "250-mail.vorn.test\\r\\n250 SIZE 1000", big, true, false},
        {"SIZE without a limit", "250-mail.vorn.test\\r\\n250 SIZE", big, true, true},
        {"SIZE 0: no limit", "250-mail.vorn.test\\r\\n250 SIZE 0", big, true, true},
        {"a limit that is no number", "250-mail.vorn.test\\r\\n250 SIZE 1k", big, true, true},
        {"no SIZE", "250 mail.vorn.test", fits, false, true},
        {"no line end at the end", "250-mail.vorn.test\\r\\n250 SIZE 1000", "Subject: s\r\n\r\nend", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptPeer peer;
        ASSERT_TRUE(peer.start(std::string("S 220 mail.vorn.test ESMTP\nC\nS ") + c.ehlo + "\n" +
                               // Refused, the message leaves the connection for QUIT.
                               (c.sent ? transaction : "C\nS 221 bye\n")));
        ClsRef<ClsMailMan> mm(ClsMailMan::createNewCls());
        localMailMan(*mm, peer.port(), 0, 2);
        Xs from("a@vorn.test"), to("b@vorn.test"), mime(c.mime);
        EXPECT_EQ(mm->SendMime(from, to, mime, nullptr), c.sent) << lastError(*mm);
        std::vector<std::string> mail = commands(peer, {"MAIL"});
        if (!c.sent) {
            EXPECT_TRUE(mail.empty());
            EXPECT_EQ(failReason(*mm), "DataFailure");
            const std::string log = lastError(*mm);
            EXPECT_NE(log.find("The message of 5018 bytes is larger than the 1000 bytes"), std::string::npos) << log;
            continue;
        }
        ASSERT_EQ(peer.data().size(), 1u);
        ASSERT_EQ(mail.size(), 1u);
        // What the server stores: the data with its stuffing undone.
        std::string stored = peer.data()[0];
        for (size_t at = 0; (at = stored.find("\r\n..", at)) != std::string::npos; at += 3)
            stored.erase(at + 2, 1);
        if (stored.compare(0, 2, "..") == 0)
            stored.erase(0, 1);
        EXPECT_EQ(mail[0], c.declared ? "MAIL FROM:<a@vorn.test> SIZE=" + std::to_string(stored.size())
                                      : std::string("MAIL FROM:<a@vorn.test>"));
    }
}

namespace {

// The subjects of what a batch call returned, in order; "(null)" for none.
std::vector<std::string> subjects(ClsEmailBundle* b)
{
    ClsRef<ClsEmailBundle> hold(b);
    if (!b)
        return {"(null)"};
    std::vector<std::string> out;
    for (int i = 0; i < b->get_MessageCount(); i++) {
        ClsRef<ClsEmail> e(b->GetEmail(i));
        XString s;
        e->get_Subject(s);
        out.push_back(s.getUtf8());
    }
    return out;
}

std::vector<std::string> subjects(ClsStringArray* a)
{
    ClsRef<ClsStringArray> hold(a);
    if (!a)
        return {"(null)"};
    std::vector<std::string> out;
    for (const std::string& mime : texts(*a)) {
        size_t at = mime.find("Subject: ");
        out.push_back(at == std::string::npos ? mime : mime.substr(at + 9, mime.find("\r\n", at) - at - 9));
    }
    return out;
}

std::string message(int n)
{
    static const char* names[] = {"", "one", "two", "three"};
    return std::string("Subject: ") + names[n] + "\r\n\r\nbody " + std::to_string(n) + "\r\n";
}

}  // namespace

// A batch never hides a message behind success: UIDL lists uid-a, uid-b
// and uid-c, and message 2 fails. Every other message is fetched, the one
// that failed is logged with its number and UIDL, and the call says it is
// incomplete. A transfer deletes exactly the messages it returns (a
// message the server does not mark, or marks in a session that then ends
// without QUIT, stays on the server and is not returned); one the filter
// leaves out is neither returned nor deleted.
TEST(Pop3Batches, AFailedMessageIsLeftOutAndTheRestFetched)
{
    auto retr = [](int n) { return "C\n" + raw("+OK\r\n" + message(n) + ".\r\n"); };
    const std::string locked = "C\nS -ERR message 2 is locked\n";
    const std::string ok = "C\nS +OK\n", quit = "C\nS +OK bye\n";
    const std::string start = std::string(kLogin) + "C\nS +OK 3 120\nC\n" + listing({"40", "40", "40"}) + "C\n" +
                              listing({"uid-a", "uid-b", "uid-c"});
    // Message 2 refused; and so with each fetched message marked and QUIT.
    const std::string fetch2Locked = start + retr(1) + locked + retr(3);
    const std::string transfer2Locked = start + retr(1) + ok + locked + retr(3) + ok + quit;
    const std::vector<std::string> uids = {"uid-a", "uid-b", "uid-c"};
    using Call = std::function<std::vector<std::string>(ClsMailMan&, bool&)>;
    auto bundleCall = [&](ClsEmailBundle* (ClsMailMan::*f)(ClsStringArray&, bool&, ProgressEvent*)) -> Call {
        return [=](ClsMailMan& m, bool& complete) {
            ClsRef<ClsStringArray> list(uidlArray(uids));
            return subjects((m.*f)(*list, complete, nullptr));
        };
    };
    auto mimeCall = [&](ClsStringArray* (ClsMailMan::*f)(ClsStringArray&, bool&, ProgressEvent*)) -> Call {
        return [=](ClsMailMan& m, bool& complete) {
            ClsRef<ClsStringArray> list(uidlArray(uids));
            return subjects((m.*f)(*list, complete, nullptr));
        };
    };
    const Call fetchMultiple = bundleCall(&ClsMailMan::FetchMultiple);
    const Call fetchMultipleMime = mimeCall(&ClsMailMan::FetchMultipleMime);
    const Call transferMultipleMime = mimeCall(&ClsMailMan::TransferMultipleMime);
    const Call fetchMultipleHeaders = [&](ClsMailMan& m, bool& complete) {
        ClsRef<ClsStringArray> list(uidlArray(uids));
        return subjects(m.FetchMultipleHeaders(*list, 1, complete, nullptr));
    };
    const Call getAllHeaders = [](ClsMailMan& m, bool& c) { return subjects(m.GetAllHeaders(1, c, nullptr)); };
    const Call getHeaders = [](ClsMailMan& m, bool& c) { return subjects(m.GetHeaders(1, 1, 3, c, nullptr)); };
    const Call copyMail = [](ClsMailMan& m, bool& c) { return subjects(m.CopyMail(c, nullptr)); };
    const Call transferMail = [](ClsMailMan& m, bool& c) { return subjects(m.TransferMail(c, nullptr)); };
    const std::vector<std::string> listed = {"USER user", "PASS pop-secret", "STAT", "LIST", "UIDL"};
    auto then = [&](const std::vector<std::string>& more) {
        std::vector<std::string> v = listed;
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    struct Case {
        const char* name;
        Call call;
        std::string transcript;
        std::vector<std::string> returned;
        bool complete;
        std::vector<std::string> commands;  // every command the server got
        const char* filter;
    };
    const std::vector<Case> cases = {
        {"FetchMultiple", fetchMultiple, fetch2Locked, {"one", "three"}, false,
         then({"RETR 1", "RETR 2", "RETR 3"}), ""},
        {"FetchMultipleHeaders", fetchMultipleHeaders, fetch2Locked, {"one", "three"}, false,
         then({"TOP 1 1", "TOP 2 1", "TOP 3 1"}), ""},
        {"FetchMultipleMime", fetchMultipleMime, fetch2Locked, {"one", "three"}, false,
         then({"RETR 1", "RETR 2", "RETR 3"}), ""},
        {"TransferMultipleMime", transferMultipleMime, transfer2Locked, {"one", "three"}, false,
         then({"RETR 1", "DELE 1", "RETR 2", "RETR 3", "DELE 3", "QUIT"}), ""},
        {"GetAllHeaders", getAllHeaders, fetch2Locked, {"one", "three"}, false,
         then({"TOP 1 1", "TOP 2 1", "TOP 3 1"}), ""},
        {"GetHeaders", getHeaders, fetch2Locked, {"one", "three"}, false,
         then({"TOP 1 1", "TOP 2 1", "TOP 3 1"}), ""},
        {"CopyMail", copyMail, fetch2Locked, {"one", "three"}, false,
         then({"RETR 1", "RETR 2", "RETR 3"}), ""},
        {"TransferMail", transferMail, transfer2Locked, {"one", "three"}, false,
         then({"RETR 1", "DELE 1", "RETR 2", "RETR 3", "DELE 3", "QUIT"}), ""},
        {"TransferMultipleMime, DELE refused", transferMultipleMime,
         start + retr(1) + ok + retr(2) + "C\nS -ERR cannot delete\n" + retr(3) + ok + quit, {"one", "three"}, false,
         then({"RETR 1", "DELE 1", "RETR 2", "DELE 2", "RETR 3", "DELE 3", "QUIT"}), ""},
        {"TransferMail with a filter", transferMail, start + retr(1) + ok + retr(2) + retr(3) + ok + quit,
         {"one", "three"}, true, then({"RETR 1", "DELE 1", "RETR 2", "RETR 3", "DELE 3", "QUIT"}),
         "Subject <> \"two\""},
        {"TransferMultipleMime, connection lost", transferMultipleMime, start + retr(1) + ok + "C\nX\n", {}, false,
         then({"RETR 1", "DELE 1", "RETR 2"}), ""},
        {"CopyMail, connection lost", copyMail, start + retr(1) + "C\nX\n--\n" + kLogin + retr(2) + retr(3),
         {"one", "two", "three"}, true, then({"RETR 1", "RETR 2", "USER user", "PASS pop-secret", "RETR 2", "RETR 3"}),
         ""},
        {"TransferMail, connection lost", transferMail,
         start + retr(1) + ok + "C\nX\n--\n" + kLogin + retr(2) + ok + retr(3) + ok + quit, {"two", "three"}, false,
         then({"RETR 1", "DELE 1", "RETR 2", "USER user", "PASS pop-secret", "RETR 2", "DELE 2", "RETR 3", "DELE 3",
               "QUIT"}),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptPeer peer;
        ASSERT_TRUE(peer.start(c.transcript));
        ClsRef<ClsMailMan> mm(popClient(peer));
        Xs filter(c.filter);
        mm->put_Filter(filter);
        bool complete = !c.complete;
        EXPECT_EQ(c.call(*mm, complete), c.returned) << lastError(*mm);
        EXPECT_EQ(complete, c.complete);
        const std::string log = lastError(*mm);
        if (!c.complete) {
            EXPECT_NE(log.find("is left out"), std::string::npos) << log;
        }
        if (c.transcript == fetch2Locked || c.transcript == transfer2Locked) {
            EXPECT_NE(log.find("msgNum: 2\n"), std::string::npos) << log;
            EXPECT_NE(log.find("uidl: uid-b\n"), std::string::npos) << log;
        }
        std::vector<std::string> got;
        for (const std::string& l : peer.lines())
            got.push_back(l.substr(0, l.size() - 2));
        EXPECT_EQ(got, c.commands);
    }
}

// Through the public face: the bundle of what came, LastMethodSuccess
// false; the Async twin's task holds the same bundle and does not succeed.
TEST(Pop3Batches, TheFaceAndTheTaskSayTheCallIsIncomplete)
{
    auto retr = [](int n) { return "C\n" + raw("+OK\r\n" + message(n) + ".\r\n"); };
    const std::string rest = retr(1) + "C\nS -ERR message 2 is locked\n" + retr(3);
    ScriptPeer peer;
    ASSERT_TRUE(peer.start(std::string(kLogin) + "C\nS +OK 3 120\nC\n" + listing({"40", "40", "40"}) + "C\n" +
                           listing({"uid-a", "uid-b", "uid-c"}) + rest + "C\nS +OK 3 120\n" + rest));
    VnMailMan m;
    m.put_MailHost("127.0.0.1");
    m.put_MailPort(peer.port());
    m.put_PopUsername("user");
    m.put_PopPassword("pop-secret");
    m.put_ReadTimeout(2);
    VnStringArray uids;
    for (const char* u : {"uid-a", "uid-b", "uid-c"})
        uids.Append(u);
    std::unique_ptr<VnEmailBundle> b(m.FetchMultiple(uids));
    ASSERT_TRUE(b) << m.lastErrorText();
    EXPECT_EQ(b->get_MessageCount(), 2);
    EXPECT_FALSE(m.get_LastMethodSuccess());
    EXPECT_NE(std::string(m.lastErrorText()).find("uidl: uid-b"), std::string::npos) << m.lastErrorText();

    std::unique_ptr<VnTask> t(m.FetchMultipleAsync(uids));
    ASSERT_TRUE(t && t->Run() && t->Wait(20000));
    EXPECT_FALSE(t->get_TaskSuccess());
    VnEmailBundle fromTask;
    ASSERT_TRUE(fromTask.LoadTaskResult(*t));
    EXPECT_EQ(fromTask.get_MessageCount(), 2);
    EXPECT_EQ(commands(peer, {"RETR"}),
              (std::vector<std::string>{"RETR 1", "RETR 2", "RETR 3", "RETR 1", "RETR 2", "RETR 3"}));
}
