// Server answers read by RFC 3501's grammar, one scripted answer per row: a
// python server on 127.0.0.1 sends it to the client's command and the row
// says what the library must report. FETCH data goes to the message it
// names (by number, or by UID when it carries one), across EXPUNGEs and
// unsolicited responses; every string form of BODY[] is read; the words of
// the grammar are read in any case; STATUS answers name their mailbox; a
// line that breaks the grammar fails only itself; big and deep
// BODYSTRUCTUREs are read within a cap that fits the format.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ImapTestSupport.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "imap/ClsImap.h"
#include "imap/ClsMessageSet.h"

using namespace vorn_test;

namespace {

std::string msg(int k) { return "Subject: m" + std::to_string(k) + "\r\n\r\nx\r\n"; }

std::string literal(const std::string& bytes) { return "{" + std::to_string(bytes.size()) + "}\r\n" + bytes; }

// "* n FETCH (items BODY[] {len}" CRLF message ")" CRLF
std::string fetch(int n, const std::string& items, const std::string& message)
{
    return "* " + std::to_string(n) + " FETCH (" + items + (items.empty() ? "" : " ") + "BODY[] " + literal(message) +
           ")\r\n";
}

const char kText[] = "(\"TEXT\" \"PLAIN\" (\"CHARSET\" \"us-ascii\") NIL NIL \"7BIT\" 3 1 NIL NIL NIL)";

std::string attachmentPart(int i)
{
    return "(\"APPLICATION\" \"OCTET-STREAM\" (\"NAME\" \"f" + std::to_string(i) +
           ".bin\") NIL NIL \"BASE64\" 4 NIL (\"ATTACHMENT\" NIL) NIL)";
}

// multipart/mixed of a text part and n attachments.
std::string mixedWith(int n)
{
    std::string s = "(" + std::string(kText);
    for (int i = 0; i < n; ++i)
        s += attachmentPart(i);
    return s + " \"MIXED\")";
}

std::string nested(int depth)
{
    std::string s = "(" + std::string(kText) + attachmentPart(0) + " \"MIXED\")";
    for (int i = 1; i < depth; ++i)
        s = "(" + s + " \"MIXED\")";
    return s;
}

// The summary answer of a header fetch.
std::string summary(int n, int uid, const std::string& flags, int size, const std::string& structure, int subject)
{
    std::string h = "Subject: m" + std::to_string(subject) + "\r\n\r\n";
    return "* " + std::to_string(n) + " FETCH (UID " + std::to_string(uid) + " FLAGS (" + flags + ") RFC822.SIZE " +
           std::to_string(size) + " BODYSTRUCTURE " + structure + " BODY[HEADER] " + literal(h) + ")\r\n";
}

const std::string kOk = "{tag} OK done\r\n";

enum class Op {
    FetchUid,     // FetchSingle(id, UID): subject|vnx-imap-uid|vnx-imap-flags|internaldate
    FetchSeq,     // FetchSingle(id): the same
    MimeSeq,      // FetchSingleAsMime(id): the text|its size
    FlagsUid,     // FetchFlags(id, UID): the flags
    AllUids,      // GetAllUids: the UIDs
    Search,       // Search("ALL"): the ids
    Status,       // GetMailboxStatus("INBOX"): the XML
    HeadersUid,   // FetchHeaders(UIDs 1055,1066): uid:subject:flags:size per e-mail
    HeaderSeq,    // FetchSingleHeader(id): uid|flags|size|numAttach
};

struct Case {
    const char* name;
    Op op;
    int id;
    std::string answer;  // what the server sends after the command, the tagged line included
    bool ok;
    std::string want;     // what the library reports (see Op)
    const char* logged;   // a text LastErrorText must hold, or null
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

std::string setText(ClsMessageSet* s)
{
    if (!s)
        return "";
    XString t;
    s->ToCommaSeparatedStr(t);
    return t.getUtf8();
}

// Runs the row's call; false when it failed.
bool run(ClsImap* imap, const Case& c, std::string& got)
{
    switch (c.op) {
    case Op::FetchUid:
    case Op::FetchSeq: {
        ClsRef<ClsEmail> e(imap->FetchSingle(c.id, c.op == Op::FetchUid, nullptr));
        if (!e)
            return false;
        XString subject;
        e->get_Subject(subject);
        got = std::string(subject.getUtf8()) + "|" + header(e.p, "vnx-imap-uid") + "|" +
              header(e.p, "vnx-imap-flags") + "|" + header(e.p, "vnx-imap-internaldate");
        return true;
    }
    case Op::MimeSeq: {
        XString mime;
        if (!imap->FetchSingleAsMime(c.id, false, mime, nullptr))
            return false;
        got = std::string(mime.getUtf8()) + "|" + std::to_string(mime.getSizeUtf8());
        return true;
    }
    case Op::FlagsUid: {
        XString flags;
        if (!imap->FetchFlags(c.id, true, flags, nullptr))
            return false;
        got = flags.getUtf8();
        return true;
    }
    case Op::AllUids: {
        ClsRef<ClsMessageSet> set(imap->GetAllUids(nullptr));
        got = setText(set.p);
        return set.p != nullptr;
    }
    case Op::Search: {
        XString all("ALL");
        ClsRef<ClsMessageSet> set(imap->Search(all, false, nullptr));
        got = setText(set.p);
        return set.p != nullptr;
    }
    case Op::Status: {
        XString box("INBOX"), xml;
        bool ok = imap->GetMailboxStatus(box, xml, nullptr);
        got = xml.getUtf8();
        return ok;
    }
    case Op::HeadersUid: {
        ClsRef<ClsMessageSet> set;
        XString ids("1055,1066");
        set->FromCompactString(ids);
        set->put_HasUids(true);
        ClsRef<ClsEmailBundle> b(imap->FetchHeaders(*set.p, nullptr));
        if (!b)
            return false;
        for (int i = 0; i < b->get_MessageCount(); ++i) {
            ClsRef<ClsEmail> e(b->GetEmail(i));
            XString subject;
            e->get_Subject(subject);
            got += header(e.p, "vnx-imap-uid") + ":" + subject.getUtf8() + ":" + header(e.p, "vnx-imap-flags") + ":" +
                   header(e.p, "vnx-imap-totalSize") + ";";
        }
        return true;
    }
    case Op::HeaderSeq: {
        ClsRef<ClsEmail> e(imap->FetchSingleHeader(c.id, false, nullptr));
        if (!e)
            return false;
        got = header(e.p, "vnx-imap-uid") + "|" + header(e.p, "vnx-imap-flags") + "|" +
              header(e.p, "vnx-imap-totalSize") + "|" + header(e.p, "vnx-imap-numAttach");
        return true;
    }
    }
    return false;
}

std::vector<Case> cases()
{
    const std::string m4 = msg(4), m5 = msg(5);
    std::vector<Case> v = {
        // ---- FETCH data for other messages ----
        {"UidFetchAnsweredFirstForAnotherUid", Op::FetchUid, 1055,
         fetch(3, "UID 1066 FLAGS (\\Deleted)", msg(3)) + fetch(4, "UID 1055 FLAGS (\\Seen)", m4) + kOk, true,
         "m4|1055|\\Seen|", nullptr},
        {"UidFetchAnsweredOnlyForAnotherUid", Op::FetchUid, 1055, fetch(3, "UID 1066", msg(3)) + kOk, false, "",
         "The server sent no message for this id."},
        {"UidFetchWithoutAUidIsNotTheAnswer", Op::FetchUid, 1055, fetch(4, "FLAGS ()", m4) + kOk, false, "",
         "The server sent no message for this id."},
        {"SeqFetchAnsweredFirstForAnotherNumber", Op::FetchSeq, 7,
         fetch(5, "FLAGS ()", m5) + fetch(7, "FLAGS (\\Flagged)", msg(7)) + kOk, true, "m7|7|\\Flagged|", nullptr},
        {"SeqFetchAnsweredOnlyForAnotherNumber", Op::FetchSeq, 7, fetch(5, "FLAGS ()", m5) + kOk, false, "",
         "The server sent no message for this id."},
        {"UnsolicitedFlagsAfterTheMessage", Op::FetchSeq, 7,
         fetch(7, "FLAGS (\\Seen)", msg(7)) + "* 7 FETCH (FLAGS (\\Seen \\Answered))\r\n" + kOk, true,
         "m7|7|\\Seen \\Answered|", nullptr},
        {"UnsolicitedFlagsOfAnotherMessageFirst", Op::FetchUid, 1055,
         "* 2 FETCH (FLAGS (\\Deleted))\r\n* 12 EXISTS\r\n* 12 FETCH (UID 1099 FLAGS (\\Recent))\r\n" +
             fetch(4, "UID 1055 FLAGS (\\Seen)", m4) + kOk,
         true, "m4|1055|\\Seen|", nullptr},
        {"FlagsByNumberOnceTheUidIsKnown", Op::FetchUid, 1055,
         fetch(4, "UID 1055 FLAGS ()", m4) + "* 4 FETCH (FLAGS (\\Flagged))\r\n" + kOk, true, "m4|1055|\\Flagged|",
         nullptr},
        {"UidFetchBetweenExpunges", Op::FetchUid, 1055,
         "* 3 EXPUNGE\r\n" + fetch(4, "FLAGS (\\Seen) UID 1055", m4) + "* 1 EXPUNGE\r\n" + kOk, true,
         "m4|1055|\\Seen|", nullptr},
        {"SeqNumbersShiftWithExpunge", Op::FetchSeq, 7,
         "* 2 EXPUNGE\r\n" + fetch(7, "FLAGS ()", msg(8)) + fetch(6, "FLAGS (\\Draft)", msg(7)) + kOk, true,
         "m7|7|\\Draft|", nullptr},
        {"MessageAskedForIsExpunged", Op::FetchSeq, 7, "* 7 EXPUNGE\r\n" + fetch(7, "FLAGS ()", msg(8)) + kOk, false,
         "", "The server sent no message for this id."},

        // ---- BODY[] in its three string forms ----
        {"BodyAsQuotedString", Op::MimeSeq, 5, "* 5 FETCH (FLAGS () BODY[] \"X-Msg: m5\")\r\n" + kOk, true,
         "X-Msg: m5|9", nullptr},
        {"BodyAsEmptyQuotedString", Op::MimeSeq, 5, "* 5 FETCH (BODY[] \"\")\r\n" + kOk, true, "|0", nullptr},
        {"BodyAsQuotedNIL", Op::MimeSeq, 5, "* 5 FETCH (BODY[] \"NIL\")\r\n" + kOk, true, "NIL|3", nullptr},
        {"BodyAsQuotedStringWithEscapes", Op::MimeSeq, 5,
         "* 5 FETCH (BODY[] \"a \\\"q\\\" \\\\ b\")\r\n" + kOk, true, "a \"q\" \\ b|9", nullptr},
        {"BodyAsLiteral", Op::MimeSeq, 5, fetch(5, "", m5) + kOk, true, m5 + "|" + std::to_string(m5.size()),
         nullptr},
        {"BodyAsRfc822Item", Op::MimeSeq, 5, "* 5 FETCH (RFC822 " + literal(m5) + ")\r\n" + kOk, true,
         m5 + "|" + std::to_string(m5.size()), nullptr},
        {"BodyAsPartialFromZero", Op::MimeSeq, 5, "* 5 FETCH (BODY[]<0> " + literal(m5) + ")\r\n" + kOk, true,
         m5 + "|" + std::to_string(m5.size()), nullptr},
        {"BodyNil", Op::MimeSeq, 5, "* 5 FETCH (BODY[] NIL)\r\n" + kOk, false, "",
         "The server sent NIL as the message's text."},

        // ---- the grammar's words in any case ----
        {"LowerCaseFetch", Op::FetchSeq, 5,
         "* 5 fetch (uid 1055 flags (\\Seen $Label1) internaldate \"01-Jan-2024 10:00:00 +0000\" body[] " +
             literal(m5) + ")\r\n{tag} ok done\r\n",
         true, "m5|5|\\Seen $Label1|01-Jan-2024 10:00:00 +0000", nullptr},
        {"LowerCaseSearch", Op::Search, 0, "* search 1022 1055\r\n{tag} ok\r\n", true, "1022,1055", nullptr},
        {"SearchFollowedByModseq", Op::Search, 0, "* SEARCH 2 4 (MODSEQ 917162500)\r\n" + kOk, true, "2,4",
         nullptr},

        // ---- STATUS names its mailbox ----
        {"StatusOfAnotherMailboxFirst", Op::Status, 0,
         "* STATUS \"Other\" (MESSAGES 99 UIDNEXT 100)\r\n* STATUS INBOX (MESSAGES 3 UIDNEXT 44)\r\n" + kOk, true,
         "<status messages=\"3\" uidnext=\"44\" />", nullptr},
        {"StatusWithALiteralName", Op::Status, 0, "* STATUS {5}\r\nINBOX (MESSAGES 4 UNSEEN 1)\r\n" + kOk, true,
         "<status messages=\"4\" unseen=\"1\" />", nullptr},
        {"StatusInLowerCase", Op::Status, 0, "* status inbox (messages 2 uidvalidity 3857529045)\r\n" + kOk, true,
         "<status messages=\"2\" uidvalidity=\"3857529045\" />", nullptr},
        {"StatusOnlyForAnotherMailbox", Op::Status, 0, "* STATUS Other (MESSAGES 99)\r\n" + kOk, true,
         "<status />", "A STATUS response for another mailbox is passed over."},

        // ---- flags ----
        {"FlagsOfAnotherUidFirst", Op::FlagsUid, 1055,
         "* 3 FETCH (FLAGS (\\Deleted) UID 1033)\r\n* 4 FETCH (FLAGS (\\Seen) UID 1055)\r\n" + kOk, true, "\\Seen",
         nullptr},
        {"FlagListCutShortFailsOnlyItsLine", Op::FlagsUid, 1055,
         "* 3 FETCH (UID 1033 FLAGS (\\Seen\r\n* 5 FETCH (UID 1055 FLAGS (\\Draft))\r\n" + kOk, true, "\\Draft",
         "A FETCH response breaks the IMAP grammar; it is passed over."},
        {"FlagListCutShortIsNoAnswer", Op::FlagsUid, 1033,
         "* 3 FETCH (UID 1033 FLAGS (\\Seen\r\n* 5 FETCH (UID 1055 FLAGS (\\Draft))\r\n" + kOk, false, "",
         "The server sent no flags for this message."},
        {"KeywordSpelledUidIsAFlag", Op::AllUids, 0,
         "* 1 FETCH (FLAGS (UID 5) UID 1011)\r\n* 2 FETCH (UID 1012 FLAGS ())\r\n"
         "* 2 FETCH (FLAGS (\\Seen) UID 1012)\r\n* 3 FETCH (FLAGS (\\Seen))\r\n" +
             kOk,
         true, "1011,1012", nullptr},

        // ---- summaries ----
        {"UnsolicitedFetchIsNoHeader", Op::HeadersUid, 0,
         "* 3 FETCH (FLAGS (\\Deleted))\r\n" + summary(4, 1055, "\\Seen", 40, kText, 4) +
             summary(9, 1077, "", 50, kText, 9) + summary(5, 1066, "\\Flagged", 60, kText, 5) + kOk,
         true, "1055:m4:\\Seen:40;1066:m5:\\Flagged:60;", nullptr},
        {"FiveHundredAndOneParts", Op::HeaderSeq, 2, summary(2, 77, "", 9000, mixedWith(501), 2) + kOk, true,
         "77||9000|501", nullptr},
        {"FortyNestedMultiparts", Op::HeaderSeq, 2, summary(2, 78, "", 900, nested(40), 2) + kOk, true,
         "78||900|1", nullptr},
        {"FortyOneNestedMultipartsBreakTheCap", Op::HeaderSeq, 2, summary(2, 79, "", 900, nested(41), 2) + kOk,
         false, "", "BODYSTRUCTURE nests deeper than the reader takes."},
        {"TenThousandPartsBreakTheCap", Op::HeaderSeq, 2, summary(2, 80, "", 900, mixedWith(10000), 2) + kOk,
         false, "", "BODYSTRUCTURE has more parts than the reader takes."},
    };
    return v;
}

class ImapResponses : public ::testing::TestWithParam<Case> {
};

TEST_P(ImapResponses, ReportWhatTheServerSentForTheMessage)
{
    const Case& c = GetParam();
    ScriptPeer peer;
    ASSERT_TRUE(peer.start({"S: * OK ready", "C:", "S: {tag} OK", "C:", "S: * 20 EXISTS", "S: {tag} OK", "C:",
                            rawLine(c.answer), "C:", "S: {tag} OK"}));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(openMailbox(imap.p, peer.port(), "u", "p", "INBOX")) << lastError(imap.p);
    std::string got;
    bool ok = run(imap.p, c, got);
    EXPECT_EQ(ok, c.ok) << lastError(imap.p);
    if (c.ok)
        EXPECT_EQ(got, c.want);
    if (c.logged)
        EXPECT_NE(lastError(imap.p).find(c.logged), std::string::npos) << lastError(imap.p);
    // The answer was read to its end: the next command gets its own.
    XString noop;
    EXPECT_TRUE(imap->Noop(nullptr)) << lastError(imap.p);
}

INSTANTIATE_TEST_SUITE_P(Scripted, ImapResponses, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
