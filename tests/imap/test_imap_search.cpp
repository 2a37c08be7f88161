// Message sets and their compact text, SEARCH (criteria, charsets and
// literals), the new-mail check, COPY, EXPUNGE and raw commands: against a
// scripted server for the wire form and against Dovecot with imaplib as
// the reference for results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImapTestSupport.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "core/XString.h"
#include "imap/ClsImap.h"
#include "imap/ClsMessageSet.h"

using vorn_test::ClsRef;
using vorn_test::ScriptPeer;
using vorn_test::header;
using vorn_test::lastError;
using vorn_test::openMailbox;

namespace {

std::vector<int> idsOf(ClsMessageSet* s)
{
    std::vector<int> out;
    for (int i = 0; i < s->get_Count(); ++i)
        out.push_back(s->GetId(i));
    return out;
}

std::string compactOf(ClsMessageSet* s)
{
    XString x;
    s->ToCompactString(x);
    return x.getUtf8();
}

// The numbers of imaplib's SEARCH answer, from its JSON document.
std::vector<int> imaplibNumbers(const std::string& json)
{
    std::vector<int> out;
    size_t at = json.find("\"data\": [\"");
    if (at == std::string::npos)
        return out;
    at += 10;
    size_t end = json.find('"', at);
    std::string list = json.substr(at, end - at);
    size_t p = 0;
    while (p < list.size()) {
        size_t q = list.find(' ', p);
        if (q == std::string::npos)
            q = list.size();
        if (q > p)
            out.push_back(std::stoi(list.substr(p, q - p)));
        p = q + 1;
    }
    return out;
}

}  // namespace

TEST(ImapMessageSet, CompactTextBothWays)
{
    struct Case {
        std::vector<int> ids;
        const char* compact;
    };
    for (const Case& c : std::vector<Case>{{{1, 2, 3, 5, 7, 8}, "1:3,5,7:8"},
                                           {{3, 2, 1}, "3,2,1"},
                                           {{4, 4}, "4,4"},
                                           {{}, "-1"},
                                           {{2147483646, 2147483647}, "2147483646:2147483647"}}) {
        ClsRef<ClsMessageSet> s;
        ExtIntArray a;
        for (int i : c.ids)
            a.append(i);
        s->replaceSet(a, true);
        EXPECT_EQ(compactOf(s.p), c.compact);
        ClsRef<ClsMessageSet> back;
        XString t(c.compact);
        EXPECT_TRUE(back->FromCompactString(t)) << c.compact;
        EXPECT_EQ(idsOf(back.p), c.ids) << c.compact;
    }
    struct Parse {
        const char* text;
        bool ok;
        std::vector<int> ids;
    };
    for (const Parse& c : std::vector<Parse>{{" 1 : 3 , 5 ,\t7:8 ", true, {1, 2, 3, 5, 7, 8}},
                                             {"5:3", false, {}},
                                             {"1:500001", true, {}},
                                             {"1:500002", false, {}},
                                             {"1,2,x", true, {1, 2}},
                                             {"1;2", false, {}},
                                             {"1,2;3", false, {1}},
                                             {"1,", true, {1}},
                                             {"", true, {}},
                                             {"99999999999", false, {}}}) {
        ClsRef<ClsMessageSet> s;
        XString t(c.text);
        EXPECT_EQ(s->FromCompactString(t), c.ok) << c.text;
        if (std::string(c.text) == "1:500001")
            EXPECT_EQ(s->get_Count(), 500001);
        else
            EXPECT_EQ(idsOf(s.p), c.ids) << c.text;
    }
}

TEST(ImapMessageSet, MembersAndChunks)
{
    ClsRef<ClsMessageSet> s;
    XString t("7,1,7");
    ASSERT_TRUE(s->FromCompactString(t));
    s->RemoveId(7);
    EXPECT_EQ(idsOf(s.p), std::vector<int>{1});
    s->InsertId(7);
    s->InsertId(7);
    EXPECT_EQ(idsOf(s.p), (std::vector<int>{1, 7}));
    EXPECT_EQ(s->GetId(-1), -1);
    EXPECT_EQ(s->GetId(2), -1);
    EXPECT_TRUE(s->ContainsId(7));
    XString csv;
    s->ToCommaSeparatedStr(csv);
    EXPECT_STREQ(csv.getUtf8(), "1,7");

    struct Chunk {
        const char* text;
        int max;
        std::vector<std::string> out;
    };
    for (const Chunk& c : std::vector<Chunk>{{"1:5", 2, {"1:2", "3:4", "5"}},
                                             {"1,3,5:7", 1000, {"1,3,5:7"}},
                                             {"1:4", 0, {"1:4"}},
                                             {"-1", 10, {}}}) {
        ClsRef<ClsMessageSet> m;
        XString x(c.text);
        m->FromCompactString(x);
        ExtPtrArraySb out;
        out.m_ownsObjects = true;
        m->ToStrings(c.max, out);
        std::vector<std::string> got;
        for (int i = 0; i < out.getSize(); ++i)
            got.push_back(out.strAt(i));
        EXPECT_EQ(got, c.out) << c.text;
    }
    ClsRef<ClsMessageSet> big;
    XString x("10:15");
    big->FromCompactString(x);
    ClsRef<ClsMessageSet> sub(big->createSubset(2, 3));
    EXPECT_EQ(idsOf(sub.p), (std::vector<int>{12, 13, 14}));
    ClsRef<ClsMessageSet> tail(big->createSubset(4, 10));
    EXPECT_EQ(idsOf(tail.p), (std::vector<int>{14, 15}));
}

// The wire form: CHARSET, literals that wait for the continuation, the
// charset AUTO picks, and what a refusal gives.
TEST(ImapSearchWire, CriteriaCharsetsAndLiterals)
{
    ScriptPeer peer;
    ASSERT_TRUE(peer.start({"S: * OK ready", "C:", "S: {tag} OK", "C:", "S: * 1 EXISTS", "S: {tag} OK",
                            // ALL as UIDs
                            "C:", "S: * SEARCH 2 4 7 0", "S: {tag} OK",
                            // UTF-8: the quoted word as a literal once the server asks
                            "C:", "S: + go on", "L: 7", "C:", "S: * SEARCH", "S: {tag} OK",
                            // AUTO: ISO-8859-1, one byte shorter
                            "C:", "S: + go on", "L: 6", "C:", "S: * SEARCH 3", "S: {tag} OK",
                            // a refused literal: the tagged NO ends the command
                            "C:", "S: {tag} NO [BADCHARSET] no", "C:", "S: {tag} OK"}));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(openMailbox(imap.p, peer.port(), "u", "p", "INBOX")) << lastError(imap.p);
    // A line break in the criteria separates them like a space; it cannot
    // end the command.
    XString all("ALL\r\naaaz DELETE INBOX");
    ClsRef<ClsMessageSet> a(imap->Search(all, true, nullptr));
    ASSERT_TRUE(a);
    EXPECT_EQ(idsOf(a.p), (std::vector<int>{2, 4, 7}));
    EXPECT_TRUE(a->get_HasUids());

    XString cafe("SUBJECT \"caf\xc3\xa9\"");
    ClsRef<ClsMessageSet> b(imap->Search(cafe, false, nullptr));
    ASSERT_TRUE(b) << lastError(imap.p);
    EXPECT_EQ(b->get_Count(), 0);

    XString autoCs("auto");
    imap->put_SearchCharset(autoCs);
    ClsRef<ClsMessageSet> c(imap->Search(cafe, false, nullptr));
    ASSERT_TRUE(c) << lastError(imap.p);
    EXPECT_EQ(idsOf(c.p), std::vector<int>{3});

    XString greek("TEXT \xce\xb1\xce\xb2");
    ClsRef<ClsMessageSet> d(imap->Search(greek, false, nullptr));
    ASSERT_TRUE(d) << lastError(imap.p) << peer.receivedText();
    EXPECT_EQ(d->get_Count(), 0);
    XString code;
    imap->get_LastResponseCode(code);
    EXPECT_STREQ(code.getUtf8(), "BADCHARSET");
    EXPECT_TRUE(imap->Noop(nullptr));

    peer.finish();
    std::vector<std::string> got = peer.received();
    ASSERT_GE(got.size(), 10u) << peer.receivedText();
    EXPECT_EQ(got[2].substr(5), "UID SEARCH ALL  aaaz DELETE INBOX") << "one line, not two commands";
    EXPECT_EQ(got[3].substr(5), "SEARCH CHARSET UTF-8 SUBJECT {7}");
    EXPECT_EQ(got[4], "LITERAL 7 22636166c3a922");
    EXPECT_EQ(got[5], "");
    EXPECT_EQ(got[6].substr(5), "SEARCH CHARSET ISO-8859-1 SUBJECT {6}");
    EXPECT_EQ(got[7], "LITERAL 6 22636166e922");
    EXPECT_EQ(got[9].substr(5), "SEARCH CHARSET ISO-8859-7 TEXT {2}");
}

TEST(ImapCopyWire, SetsSequencesAndLocalRefusals)
{
    ScriptPeer peer;
    ASSERT_TRUE(peer.start({"S: * OK ready", "C:", "S: {tag} OK", "C:", "S: * 9 EXISTS", "S: {tag} OK", "C:",
                            "S: {tag} OK", "C:", "S: {tag} OK", "C:", "S: {tag} OK", "C:", "S: {tag} OK", "C:",
                            "S: {tag} NO nope", "C:", "S: * OK [CAPABILITY IMAP4rev1] x", "S: {tag} OK done"}));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(openMailbox(imap.p, peer.port(), "u", "p", "INBOX"));
    XString box("Arch\xc3\xadve");
    EXPECT_FALSE(imap->Copy(0, false, box, nullptr));
    EXPECT_NE(lastError(imap.p).find("IMAP sequence numbers begin at 1"), std::string::npos);
    EXPECT_TRUE(imap->Copy(0, true, box, nullptr));
    EXPECT_TRUE(imap->CopySequence(5, 3, box, nullptr));
    EXPECT_TRUE(imap->CopySequence(5, 1, box, nullptr));
    EXPECT_TRUE(imap->CopySequence(5, 0, box, nullptr));
    ClsRef<ClsMessageSet> set;
    XString ids("3:5,9");
    set->FromCompactString(ids);
    EXPECT_TRUE(imap->CopyMultiple(*set.p, box, nullptr));
    ClsRef<ClsMessageSet> empty;
    EXPECT_TRUE(imap->CopyMultiple(*empty.p, box, nullptr));
    XString refused("Plain");
    EXPECT_FALSE(imap->Copy(1, true, refused, nullptr));
    XString raw("   CAPABILITY  "), response;
    EXPECT_TRUE(imap->SendRawCommand(raw, response, nullptr));
    EXPECT_NE(std::string(response.getUtf8()).find("OK done"), std::string::npos);
    peer.finish();
    std::vector<std::string> got = peer.received();
    ASSERT_EQ(got.size(), 8u) << peer.receivedText();
    EXPECT_EQ(got[2].substr(5), "UID COPY 0 \"Arch&AO0-ve\"");
    EXPECT_EQ(got[3].substr(5), "COPY 5:7 \"Arch&AO0-ve\"");
    EXPECT_EQ(got[4].substr(5), "COPY 5 \"Arch&AO0-ve\"");
    EXPECT_EQ(got[5].substr(5), "UID COPY 3:5,9 \"Arch&AO0-ve\"");
    EXPECT_EQ(got[6].substr(5), "UID COPY 1 \"Plain\"");
    EXPECT_EQ(got[7].substr(5), "CAPABILITY");
}

// ---- against Dovecot ----

class ImapSearchDovecot : public vorn_test::DovecotTest {
};

TEST_F(ImapSearchDovecot, ResultsAgreeWithImaplib)
{
    const char* box = "Searches";
    for (int i = 0; i < 40; ++i) {
        std::string subject = i % 3 == 0 ? "report " + std::to_string(i) : "note " + std::to_string(i);
        ASSERT_TRUE(m_server->addMessage(box, "From: a@example.com\r\nSubject: " + subject + "\r\n\r\nbody " +
                                                  std::to_string(i) + "\r\n",
                                         i % 4 == 0 ? "S" : ""));
    }
    ASSERT_TRUE(m_server->addMessage(box, "Subject: =?UTF-8?B?Q2Fmw6kgb3LDqQ==?=\r\n\r\nx\r\n"));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(open(imap.p, box)) << lastError(imap.p);
    struct Case {
        const char* criteria;
        bool uid;
    };
    for (const Case& c : std::vector<Case>{{"ALL", false}, {"ALL", true}, {"SUBJECT report", true},
                                           {"UNSEEN", false}, {"SEEN SUBJECT note", true}, {"NOT (OR SEEN SUBJECT 3)", false},
                                           {"SUBJECT nothing-like-this", true}}) {
        XString crit(c.criteria);
        ClsRef<ClsMessageSet> got(imap->Search(crit, c.uid, nullptr));
        ASSERT_TRUE(got) << c.criteria << lastError(imap.p);
        std::string op = std::string(c.uid ? "[\"uid\", \"SEARCH\", " : "[\"search\", null, ") + "\"" +
                         c.criteria + "\"]";
        std::string ref = vorn_test::imaplibReference(*m_server, {"[\"select\", \"Searches\"]", op});
        ASSERT_FALSE(ref.empty()) << c.criteria;
        EXPECT_EQ(idsOf(got.p), imaplibNumbers(ref.substr(ref.find("}, {")))) << c.criteria << ref;
        EXPECT_EQ(got->get_HasUids(), c.uid);
    }
    XString cafe("SUBJECT caf\xc3\xa9");
    ClsRef<ClsMessageSet> accented(imap->Search(cafe, false, nullptr));
    ASSERT_TRUE(accented) << lastError(imap.p);
    EXPECT_EQ(idsOf(accented.p), std::vector<int>{41});
}

// Only the messages that arrived: the first new UID is the old UIDNEXT.
TEST_F(ImapSearchDovecot, CheckForNewEmailFindsExactlyTheNewMessages)
{
    const char* box = "Arrivals";
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(m_server->addMessage(box, "Subject: old\r\n\r\nx\r\n"));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(open(imap.p, box)) << lastError(imap.p);
    int before = imap->get_UidNext();
    ClsRef<ClsMessageSet> none(imap->CheckForNewEmail(nullptr));
    ASSERT_TRUE(none) << lastError(imap.p);
    EXPECT_EQ(none->get_Count(), 0);
    ASSERT_TRUE(m_server->deliver(box, "Subject: new 1\r\n\r\nx\r\n"));
    ClsRef<ClsMessageSet> one(imap->CheckForNewEmail(nullptr));
    ASSERT_TRUE(one) << lastError(imap.p);
    EXPECT_EQ(idsOf(one.p), std::vector<int>{before});
    ASSERT_TRUE(m_server->deliver(box, "Subject: new 2\r\n\r\nx\r\n"));
    ASSERT_TRUE(m_server->deliver(box, "Subject: new 3\r\n\r\nx\r\n"));
    ClsRef<ClsMessageSet> two(imap->CheckForNewEmail(nullptr));
    ASSERT_TRUE(two) << lastError(imap.p);
    EXPECT_EQ(idsOf(two.p), (std::vector<int>{before + 1, before + 2}));
    EXPECT_TRUE(two->get_HasUids());
}

TEST_F(ImapSearchDovecot, CopyAndExpungeAsImaplibSeesThem)
{
    ASSERT_TRUE(m_server->createMailbox("Copies"));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(m_server->addMessage("Originals", "Subject: m" + std::to_string(i) + "\r\n\r\nx\r\n"));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(open(imap.p, "Originals")) << lastError(imap.p);
    XString dest("Copies");
    EXPECT_TRUE(imap->CopySequence(2, 3, dest, nullptr)) << lastError(imap.p);
    XString store("STORE 1 +FLAGS (\\Deleted)"), response;
    EXPECT_TRUE(imap->SendRawCommand(store, response, nullptr));
    EXPECT_TRUE(imap->Expunge(nullptr)) << lastError(imap.p);
    std::string ref = vorn_test::imaplibReference(
        *m_server, {"[\"status\", \"Copies\", \"(MESSAGES)\"]", "[\"status\", \"Originals\", \"(MESSAGES)\"]"});
    EXPECT_NE(ref.find("Copies (MESSAGES 3)"), std::string::npos) << ref;
    EXPECT_NE(ref.find("Originals (MESSAGES 4)"), std::string::npos) << ref;
    EXPECT_TRUE(imap->ExpungeAndClose(nullptr));
    XString sel;
    imap->get_SelectedMailbox(sel);
    EXPECT_STREQ(sel.getUtf8(), "");
}
