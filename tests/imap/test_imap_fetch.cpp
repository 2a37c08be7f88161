// Fetching messages: the bytes by literal count, flags and internal date,
// the vnx-imap fields, bundles, ids without a message, UID listings;
// against Dovecot (imaplib as the reference for UIDs) and a scripted server
// for hostile responses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImapTestSupport.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "imap/ClsImap.h"
#include "imap/ClsMessageSet.h"

using vorn_test::ClsRef;
using vorn_test::ScriptPeer;
using vorn_test::header;
using vorn_test::lastError;
using vorn_test::openMailbox;

namespace {

// The content depends on i alone, so a test can rebuild or store the exact bytes. Even numbers
// give a multipart message with one attachment, odd numbers a single 8-bit text part.
std::string sampleMessage(int i)
{
    std::string m = "From: sender@example.com\r\nTo: r@example.com\r\nSubject: message " + std::to_string(i) +
                    "\r\nMIME-Version: 1.0\r\n";
    if (i % 2 == 0) {
        // The text part holds a line shaped like a tagged completion and one shaped like a FETCH
        // answer with its own literal count. A reader that looks at lines instead of counting the
        // announced bytes would stop or go astray here.
        m += "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
             "aaab OK this line looks like a completion\r\n* 1 FETCH (BODY[] {99}\r\n\r\n--b\r\n"
             "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
             "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"data.bin\"\r\n\r\n";
        std::string bytes;
        // The length varies with i, so messages differ in size as well as in content. The letters
        // A to Z all belong to the base64 alphabet and can stand as encoded text: for i = 2 they
        // begin with C, then J.
        for (int k = 0; k < 3000 + i; ++k)
            bytes += (char)('A' + (k * 7 + i) % 26);
        // Lines keep to MIME's limit of 76 characters. For i = 0 the 3000 letters make 39 full
        // lines and a last one of 36, which substr cuts short by itself.
        for (size_t k = 0; k < bytes.size(); k += 76)
            m += bytes.substr(k, 76) + "\r\n";
        m += "--b--\r\n";
    } else {
        // The byte e9 is é in iso-8859-1 but no valid UTF-8 in this place, so a fetch that recoded
        // the text on its way would no longer match the stored bytes.
        m += "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\nCaf\xe9 " +
             std::to_string(i) + "\r\n";
    }
    return m;
}

}  // namespace

// The wire tests need no server and are plain TESTs. They go under ImapFetchWire because a suite
// cannot mix them with fixture tests.
class ImapFetchDovecot : public vorn_test::DovecotTest {
};

TEST_F(ImapFetchDovecot, BytesFlagsAndBookkeepingFields)
{
    const char* box = "Fetches";
    std::vector<std::string> stored;
    for (int i = 0; i < 6; ++i) {
        stored.push_back(sampleMessage(i));
        // Only i = 1 is stored with flags, flagged and seen. Sequence numbers start at 1, so it is
        // message 2 in the mailbox.
        ASSERT_TRUE(m_server->addMessage(box, stored.back(), i == 1 ? "FS" : ""));
    }
    ClsRef<ClsImap> imap;
    imap->put_PeekMode(true);
    ASSERT_TRUE(open(imap.p, box)) << lastError(imap.p);
    ClsRef<ClsMessageSet> uids(imap->GetAllUids(nullptr));
    ASSERT_TRUE(uids) << lastError(imap.p);
    std::string ref = vorn_test::imaplibReference(*m_server, {"[\"select\", \"Fetches\"]", "[\"uid\", \"SEARCH\", \"ALL\"]"});
    XString compact;
    uids->ToCommaSeparatedStr(compact);
    // imaplib prints the ids with spaces between them, so the commas are replaced. The quotes
    // added in the comparison tie it to the whole list; without them a shorter list would also be
    // found inside a longer one.
    std::string spaced = compact.getUtf8();
    for (char& c : spaced)
        if (c == ',')
            c = ' ';
    EXPECT_NE(ref.find("\"" + spaced + "\""), std::string::npos) << ref << " vs " << spaced;
    // A hard stop, because the loop below uses every index up to 5 and pairs GetId(i) with
    // stored[i].
    ASSERT_EQ(uids->get_Count(), 6);

    for (int i = 0; i < 6; ++i) {
        DataBuffer bytes;
        ASSERT_TRUE(imap->FetchSingleBd(uids->GetId(i), true, bytes, nullptr)) << lastError(imap.p);
        // The string is built from pointer and size, so the length counts and a zero byte would
        // not cut the comparison short.
        EXPECT_EQ(std::string((const char*)bytes.getData2(), bytes.getSize()), stored[i]) << i;
    }
    ClsRef<ClsEmail> flagged(imap->FetchSingle(2, false, nullptr));
    ASSERT_TRUE(flagged) << lastError(imap.p);
    EXPECT_EQ(header(flagged.p, "vnx-imap-seen"), "YES");
    EXPECT_EQ(header(flagged.p, "vnx-imap-flagged"), "YES");
    EXPECT_EQ(header(flagged.p, "vnx-imap-answered"), "NO");
    EXPECT_EQ(header(flagged.p, "vnx-imap-uid"), "2");
    // This field tells which kind of id the fetch was given: NO for the sequence number here, YES
    // for the fetch by UID below.
    EXPECT_EQ(header(flagged.p, "vnx-imap-isUid"), "NO");
    EXPECT_NE(header(flagged.p, "vnx-imap-flags").find("\\Flagged"), std::string::npos);
    EXPECT_FALSE(header(flagged.p, "vnx-imap-internaldate").empty());
    XString subject;
    flagged->get_Subject(subject);
    EXPECT_STREQ(subject.getUtf8(), "message 1");
    // The first message comes from i = 0, an even number, so it carries the one attachment.
    ClsRef<ClsEmail> withAttachment(imap->FetchSingle(uids->GetId(0), true, nullptr));
    ASSERT_TRUE(withAttachment);
    EXPECT_EQ(withAttachment->get_NumAttachments(), 1);
    EXPECT_EQ(header(withAttachment.p, "vnx-imap-isUid"), "YES");

    // Peeking left everything else unseen.
    XString unseen("UNSEEN");
    ClsRef<ClsMessageSet> stillUnseen(imap->Search(unseen, false, nullptr));
    ASSERT_TRUE(stillUnseen);
    // Six messages less the one stored as seen. Without PeekMode the fetches above would have
    // marked the others too.
    EXPECT_EQ(stillUnseen->get_Count(), 5);
}

// A UID with no message is answered OK without data: null, not an empty
// e-mail; a bundle leaves it out.
TEST_F(ImapFetchDovecot, IdsWithoutAMessage)
{
    const char* box = "Sparse";
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(m_server->addMessage(box, sampleMessage(2 * i + 1)));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(open(imap.p, box)) << lastError(imap.p);
    ClsRef<ClsEmail> none(imap->FetchSingle(99999, true, nullptr));
    EXPECT_FALSE(none);
    EXPECT_NE(lastError(imap.p).find("The server sent no message for this id."), std::string::npos);
    // The output starts with a value, so the empty string afterwards shows that a failed call
    // clears it and does not leave old text behind.
    XString mime("x");
    EXPECT_FALSE(imap->FetchSingleAsMime(99999, true, mime, nullptr));
    EXPECT_STREQ(mime.getUtf8(), "");
    // A missing message is a plain negative result, so the session stays usable and the same
    // object goes on to fetch the bundle.
    EXPECT_TRUE(imap->IsConnected());

    ClsRef<ClsMessageSet> set;
    XString ids("1,99999,3");
    set->FromCompactString(ids);
    ClsRef<ClsEmailBundle> bundle(imap->FetchBundle(*set.p, nullptr));
    ASSERT_TRUE(bundle) << lastError(imap.p);
    EXPECT_EQ(bundle->get_MessageCount(), 2);
    imap->put_KeepSessionLog(true);
    // The request reaches past the end of a mailbox of three. Only messages 2 and 3 exist, and
    // they are returned without an error.
    ClsRef<ClsEmailBundle> seq(imap->FetchSequence(2, 5, nullptr));
    XString sessionLog;
    imap->get_SessionLog(sessionLog);
    ASSERT_TRUE(seq) << lastError(imap.p) << sessionLog.getUtf8();
    EXPECT_EQ(seq->get_MessageCount(), 2);
}

TEST(ImapFetchWire, LiteralsAndFlagsAfterThem)
{
    // The literal holds a line that begins with the tag and the flags come
    // after it; an unsolicited FETCH of another message comes first.
    std::string body = "Subject: t\r\n\r\naaad OK not the end\r\n";
    ScriptPeer peer;
    // Opening the mailbox takes two commands, so the fetch goes out with the tag aaad, the same
    // word that begins the line inside the literal. An R step spells out its own line ends, which
    // lets the flags follow the literal directly.
    ASSERT_TRUE(peer.start({"S: * OK ready", "C:", "S: {tag} OK", "C:", "S: * 2 EXISTS", "S: {tag} OK", "C:",
                            "S: * 2 FETCH (FLAGS (\\Deleted))",
                            "R: * 1 FETCH (INTERNALDATE \"01-Jan-2024 10:00:00 +0000\" BODY[] {" +
                                std::to_string(body.size()) + "}\\r\\n" + "Subject: t\\r\\n\\r\\naaad OK not the end\\r\\n" +
                                " FLAGS (\\\\Seen \\\\Answered))\\r\\n",
                            "S: {tag} OK done", "C:", "S: * 1 FETCH (BODY[] {4294967295}", "W: 1"}));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(openMailbox(imap.p, peer.port(), "u", "p", "INBOX")) << lastError(imap.p);
    ClsRef<ClsEmail> e(imap->FetchSingle(1, false, nullptr));
    ASSERT_TRUE(e) << lastError(imap.p);
    EXPECT_EQ(header(e.p, "vnx-imap-seen"), "YES");
    EXPECT_EQ(header(e.p, "vnx-imap-answered"), "YES");
    // \Deleted came in the FETCH for message 2. Finding it here would mean that data was taken for
    // message 1 without looking at the number.
    EXPECT_EQ(header(e.p, "vnx-imap-deleted"), "NO");
    EXPECT_EQ(header(e.p, "vnx-imap-internaldate"), "01-Jan-2024 10:00:00 +0000");
    XString text;
    e->GetPlainTextBody(text);
    EXPECT_NE(std::string(text.getUtf8()).find("aaad OK not the end"), std::string::npos);
    // A literal no buffer can hold closes the connection.
    ClsRef<ClsEmail> hostile(imap->FetchSingle(1, false, nullptr));
    EXPECT_FALSE(hostile);
    EXPECT_NE(lastError(imap.p).find("Literal size exceeds the maximum allowed."), std::string::npos);
    // The announced bytes are not read, so there is no known point at which the next answer would
    // begin, and the connection cannot be kept.
    EXPECT_FALSE(imap->IsConnected());
}

// Thousands of messages: UIDs, a search and the headers in chunks of 1000
// ids agree with imaplib.
TEST_F(ImapFetchDovecot, ThousandsOfMessages)
{
    // At 1000 ids a chunk this takes three commands, so the joins between chunks are covered.
    const int n = 3000;
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(m_server->addMessage("Many", "Subject: m" + std::to_string(i) + (i % 7 == 0 ? " seventh" : "") +
                                                     "\r\n\r\nbody " + std::to_string(i) + "\r\n"));
    ClsRef<ClsImap> imap;
    imap->put_PeekMode(true);
    imap->put_ReadTimeout(30);
    ASSERT_TRUE(open(imap.p, "Many")) << lastError(imap.p);
    EXPECT_EQ(imap->get_NumMessages(), n);
    ClsRef<ClsMessageSet> uids(imap->GetAllUids(nullptr));
    ASSERT_TRUE(uids);
    ASSERT_EQ(uids->get_Count(), n);
    XString crit("SUBJECT seventh");
    ClsRef<ClsMessageSet> sevenths(imap->Search(crit, true, nullptr));
    ASSERT_TRUE(sevenths);
    std::string ref =
        vorn_test::imaplibReference(*m_server, {"[\"select\", \"Many\"]", "[\"uid\", \"SEARCH\", \"SUBJECT seventh\"]"});
    XString csv;
    sevenths->ToCommaSeparatedStr(csv);
    std::string spaced = csv.getUtf8();
    for (char& c : spaced)
        if (c == ',')
            c = ' ';
    EXPECT_NE(ref.find("\"" + spaced + "\""), std::string::npos);
    // The marked messages are i = 0, 7, ... 2996. Adding 6 rounds the division up to count the
    // first one: 3006 / 7 gives 429.
    EXPECT_EQ(sevenths->get_Count(), (n + 6) / 7);
    ClsRef<ClsEmailBundle> headers(imap->FetchHeaders(*uids.p, nullptr));
    ASSERT_TRUE(headers) << lastError(imap.p);
    ASSERT_EQ(headers->get_MessageCount(), n);
    // The last e-mail shows that order holds across the chunks. 2999 is not a multiple of 7, so
    // its subject is plain "m2999" without the extra word.
    ClsRef<ClsEmail> last(headers->GetEmail(n - 1));
    ASSERT_TRUE(last);
    XString subject;
    last->get_Subject(subject);
    EXPECT_EQ(std::string(subject.getUtf8()), "m" + std::to_string(n - 1));
}

// Several FETCH commands in flight, answered out of order (as a server
// running them concurrently may): each message goes to the id it carries,
// and a completion that comes early is kept for its command.
TEST(ImapFetchWire, PipelinedAnswersOutOfOrder)
{
    // The body is written with escaped line ends, so its length in the source is not its length on
    // the wire. There it is 11 + 4 + 1 + 2 = 18 bytes, which holds only for a uid of one digit;
    // "m10" would need 19.
    auto msg = [](int uid) {
        std::string body = "Subject: m" + std::to_string(uid) + "\\r\\n\\r\\nx\\r\\n";
        return "R: * " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " FLAGS () BODY[] {" +
               std::to_string(18) + "}\\r\\n" + body + ")\\r\\n";
    };
    ScriptPeer peer;
    // The script takes all three commands before it answers, so a client that waited for each
    // answer would get stuck. The tags aaad, aaae and aaaf belong to ids 1, 2 and 7. Message 2
    // comes first, then the refusal for 7, then message 1, and the completions arrive in reverse.
    ASSERT_TRUE(peer.start({"S: * OK ready", "C:", "S: {tag} OK", "C:", "S: * 3 EXISTS", "S: {tag} OK", "C: 3",
                            msg(2), "S: aaaf BAD no such message", msg(1), "S: aaae OK", "S: aaad OK"}));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(openMailbox(imap.p, peer.port(), "u", "p", "INBOX")) << lastError(imap.p);
    ClsRef<ClsMessageSet> set;
    XString ids("1,2,7");
    set->FromCompactString(ids);
    ClsRef<ClsEmailBundle> b(imap->FetchBundle(*set.p, nullptr));
    ASSERT_TRUE(b) << lastError(imap.p);
    // The BAD for id 7 costs only that message; the bundle still holds the other two.
    ASSERT_EQ(b->get_MessageCount(), 2);
    // The bundle follows the order of the requested ids, not of arrival: message 2 came first but
    // stands second.
    ClsRef<ClsEmail> first(b->GetEmail(0)), second(b->GetEmail(1));
    EXPECT_EQ(header(first.p, "vnx-imap-uid"), "1");
    EXPECT_EQ(header(second.p, "vnx-imap-uid"), "2");
    XString s1, s2;
    first->get_Subject(s1);
    second->get_Subject(s2);
    EXPECT_STREQ(s1.getUtf8(), "m1");
    EXPECT_STREQ(s2.getUtf8(), "m2");
    EXPECT_TRUE(imap->IsConnected());
}
