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

// Reads the set through its public index calls, so order and duplicates show in every comparison:
// {3, 2, 1} and {1, 2, 3} are different results here.
std::vector<int> idsOf(ClsMessageSet* s)
{
    std::vector<int> out;
    for (int i = 0; i < s->get_Count(); ++i)
        out.push_back(s->GetId(i));
    return out;
}

// The text is copied into the returned string before x, which owns the buffer behind getUtf8, goes
// out of scope.
std::string compactOf(ClsMessageSet* s)
{
    XString x;
    s->ToCompactString(x);
    return x.getUtf8();
}

// The numbers of imaplib's SEARCH answer, from its JSON document.
std::vector<int> imaplibNumbers(const std::string& json)
{
    // An answer without a data string and an answer with an empty one both give an empty vector,
    // so a caller has to check separately that the reference ran at all. A token that is not a
    // number makes std::stoi throw.
    std::vector<int> out;
    // Only the first data field is read. A document with several answers has to be cut down to the
    // wanted one by the caller first.
    size_t at = json.find("\"data\": [\"");
    if (at == std::string::npos)
        return out;
    // 10 is the length of the searched text including the opening quote, so at now stands on the
    // first digit. For "3 7 12" the loop below cuts at each space and yields {3, 7, 12}.
    at += 10;
    size_t end = json.find('"', at);
    std::string list = json.substr(at, end - at);
    size_t p = 0;
    while (p < list.size()) {
        size_t q = list.find(' ', p);
        if (q == std::string::npos)
            q = list.size();
        // Two spaces in a row, or one at the end, give q == p. Skipping that empty piece keeps
        // std::stoi from throwing on it.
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
    // Only neighbours that rise by one fold into a range, even when there are just two of them (7,
    // 8 becomes "7:8"). Descending and repeated ids are written singly, so the order survives the
    // round trip. The empty set has a text of its own, "-1", which parses back to no ids. The last
    // row ends at the largest int, where counting one past the end of the range would overflow.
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
    // Blanks and tabs around numbers are ignored, and empty text is a valid empty set. A range may
    // run at most 500000 past its first id, so "1:500001" passes and "1:500002" fails; a reversed
    // range or a number too large for an int fails as well. An unreadable item after a comma ends
    // the list without failing it, while a wrong separator fails the parse. A failed parse does
    // not empty the set: "1,2;3" leaves {1}.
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
        // The ids of this row are left empty in the table because half a million of them would
        // have to be listed; the count stands in for them.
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
    // Removal takes out each copy of the id, not just the first: {7, 1, 7} becomes {1}.
    s->RemoveId(7);
    EXPECT_EQ(idsOf(s.p), std::vector<int>{1});
    // Inserting is stricter than parsing: the parser kept both 7s of "7,1,7", but a second
    // InsertId of an id already present adds nothing.
    s->InsertId(7);
    s->InsertId(7);
    EXPECT_EQ(idsOf(s.p), (std::vector<int>{1, 7}));
    // An index outside the set yields -1 instead of failing. With two ids stored, index 2 is the
    // first one past the end.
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
    // The limit counts ids, not ranges or characters: "1:5" in chunks of 2 gives "1:2", "3:4" and
    // the remainder "5". A limit of 0 means no splitting. An empty set gives no chunk at all, not
    // a chunk reading "-1".
    for (const Chunk& c : std::vector<Chunk>{{"1:5", 2, {"1:2", "3:4", "5"}},
                                             {"1,3,5:7", 1000, {"1,3,5:7"}},
                                             {"1:4", 0, {"1:4"}},
                                             {"-1", 10, {}}}) {
        ClsRef<ClsMessageSet> m;
        XString x(c.text);
        m->FromCompactString(x);
        ExtPtrArraySb out;
        // The array is made the owner of the strings ToStrings puts into it; the test itself
        // deletes none of them.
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
    // The arguments are a zero-based start index and a count, not ids: index 2 of 10..15 is 12,
    // and three ids from there are 12, 13, 14.
    ClsRef<ClsMessageSet> sub(big->createSubset(2, 3));
    EXPECT_EQ(idsOf(sub.p), (std::vector<int>{12, 13, 14}));
    // A count that reaches past the end is clipped. Two ids remain from index 4, so asking for ten
    // returns two.
    ClsRef<ClsMessageSet> tail(big->createSubset(4, 10));
    EXPECT_EQ(idsOf(tail.p), (std::vector<int>{14, 15}));
}

namespace {

std::string hexOf(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes are read as unsigned char because a plain char may be negative from 0x80 up, and
    // the shift would then index outside digits. 0xe9 gives "e9".
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// How the scripted server records a literal.
std::string literalRecord(const std::string& bytes)
{
    // The size counts bytes, not characters, and the hex keeps line breaks and 8-bit bytes
    // comparable as one line: "caf\xe9" becomes "LITERAL 4 636166e9".
    return "LITERAL " + std::to_string(bytes.size()) + " " + hexOf(bytes);
}

}  // namespace

// The wire form of the criteria: each key reaches the server as the one
// value the caller wrote. A line break between keys separates them; inside
// a quoted string it travels in a literal (a quoted string cannot hold
// it); 8-bit keys are literals in the charset named by CHARSET; the key
// after a literal keeps its space.
TEST(ImapSearchWire, EveryKeyArrivesAsOneValue)
{
    // Each row needs exactly one more line than it has literals. lines[0] runs up to the first
    // {n}, and lines[i + 1] is what follows literal i, an empty string when the command ends
    // there.
    struct Case {
        const char* name;
        const char* charset;  // SearchCharset; null keeps the default
        std::string criteria;
        bool uid;
        std::vector<std::string> literals;
        std::vector<std::string> lines;  // after the first line's tag and space
    };
    // Sent raw, the middle line of this value would read as a tagged command of its own. The two
    // values differ in their mailbox name, so a failure tells the 7-bit path from the 8-bit one.
    const std::string inject7 = "x\r\nA999 CREATE pwned7bit\r\n";
    const std::string inject8 = "x\r\nA999 CREATE pwned8bit\r\n";
    // The number in braces is the byte count after conversion and unescaping: "café" is {5} in
    // UTF-8 but {4} in ISO-8859-1, and the row with escapes counts 16 because its backslash
    // escapes are gone. CHARSET appears only when a key has 8-bit characters; a 7-bit value with a
    // line break becomes a literal without it. In the Shift_JIS row the character's second byte is
    // 0x5c, the code of a backslash, and must not be taken as escaping the space behind it.
    const std::vector<Case> cases = {
        {"all as uids", nullptr, "ALL", true, {}, {"UID SEARCH ALL"}},
        {"line break between keys", nullptr, "ALL\r\naaaz DELETE INBOX", false, {}, {"SEARCH ALL aaaz DELETE INBOX"}},
        {"line break in a 7-bit quoted string", nullptr, "SUBJECT \"" + inject7 + "\"", false, {inject7},
         {"SEARCH SUBJECT {" + std::to_string(inject7.size()) + "}", ""}},
        {"line break in a quoted string after an 8-bit word", nullptr,
         "SUBJECT caf\xc3\xa9 SUBJECT \"" + inject8 + "\"", false, {"caf\xc3\xa9", inject8},
         {"SEARCH CHARSET UTF-8 SUBJECT {5}", " SUBJECT {" + std::to_string(inject8.size()) + "}", ""}},
        {"key after a literal keeps its space", nullptr, "SUBJECT caf\xc3\xa9 FROM bob", false, {"caf\xc3\xa9"},
         {"SEARCH CHARSET UTF-8 SUBJECT {5}", " FROM bob"}},
        {"8-bit quoted string sends its value", nullptr, "SUBJECT \"caf\xc3\xa9 cr\xc3\xa8me\"", false,
         {"caf\xc3\xa9 cr\xc3\xa8me"}, {"SEARCH CHARSET UTF-8 SUBJECT {12}", ""}},
        {"escapes undone in the literal", nullptr, "SUBJECT \"say \\\"hi\\\" \\\\ caf\xc3\xa9\"", false,
         {"say \"hi\" \\ caf\xc3\xa9"}, {"SEARCH CHARSET UTF-8 SUBJECT {16}", ""}},
        {"list parentheses stay tight", nullptr, "OR (SUBJECT caf\xc3\xa9) ( FROM bob )", false, {"caf\xc3\xa9"},
         {"SEARCH CHARSET UTF-8 OR (SUBJECT {5}", ") (FROM bob)"}},
        {"7-bit quoted string stays as written", nullptr, "SUBJECT \"two  \\\"words\\\"\"\tFROM  bob", false, {},
         {"SEARCH SUBJECT \"two  \\\"words\\\"\" FROM bob"}},
        {"auto picks ISO-8859-1", "auto", "SUBJECT \"caf\xc3\xa9\"", false, {"caf\xe9"},
         {"SEARCH CHARSET ISO-8859-1 SUBJECT {4}", ""}},
        {"a trail byte like a backslash glues nothing", "auto", "SUBJECT \xe3\x82\xbd FROM bob", false, {"\x83\x5c"},
         {"SEARCH CHARSET SHIFT_JIS SUBJECT {2}", " FROM bob"}},
    };
    // The greeting and two exchanges serve openMailbox; the commands under test start with the
    // third client line.
    std::vector<std::string> script = {"S: * OK ready", "C:", "S: {tag} OK", "C:", "S: * 1 EXISTS", "S: {tag} OK"};
    for (const Case& c : cases) {
        script.push_back("C:");
        // The client has to wait for the "+" line before it sends a literal. The "C:" after it
        // reads the rest of the command line, which is empty when the literal was the last value,
        // so each literal leaves two records.
        for (const std::string& l : c.literals) {
            script.push_back("S: + go on");
            script.push_back("L: " + std::to_string(l.size()));
            script.push_back("C:");
        }
        // All searches get the same answer, since what is tested is the line sent. The result
        // check below only shows that the reply was read in step with its command.
        script.push_back("S: * SEARCH 3");
        script.push_back("S: {tag} OK");
    }
    // A literal the server refuses: its tagged NO ends the command.
    script.insert(script.end(), {"C:", "S: {tag} NO [BADCHARSET] no", "C:", "S: {tag} OK"});
    ScriptPeer peer;
    ASSERT_TRUE(peer.start(script));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(openMailbox(imap.p, peer.port(), "u", "p", "INBOX")) << lastError(imap.p);
    for (const Case& c : cases) {
        // The setting outlives the search, so a null charset means the default only while no
        // earlier row has set one. Rows with "auto" therefore have to stay at the end of the
        // table.
        if (c.charset) {
            XString cs(c.charset);
            imap->put_SearchCharset(cs);
        }
        XString crit;
        crit.appendUtf8(c.criteria.c_str());
        ClsRef<ClsMessageSet> got(imap->Search(crit, c.uid, nullptr));
        ASSERT_TRUE(got) << c.name << "\n" << lastError(imap.p);
        EXPECT_EQ(idsOf(got.p), std::vector<int>{3}) << c.name;
        EXPECT_EQ(got->get_HasUids(), c.uid) << c.name;
    }
    // The charset is still "auto" from the last rows, which turns the two Greek letters into
    // ISO-8859-7 at one byte each, hence {2} in the line checked at the end.
    XString greek("TEXT \xce\xb1\xce\xb2");
    ClsRef<ClsMessageSet> refused(imap->Search(greek, false, nullptr));
    // A search the server refuses returns an empty set, not null. Only the response code tells it
    // from a search that found nothing.
    ASSERT_TRUE(refused) << lastError(imap.p);
    EXPECT_EQ(refused->get_Count(), 0);
    XString code;
    imap->get_LastResponseCode(code);
    EXPECT_STREQ(code.getUtf8(), "BADCHARSET");
    // The server refused before asking for the literal, so the client must not send those bytes
    // any more. If it did, they would arrive where the script expects this command.
    EXPECT_TRUE(imap->Noop(nullptr));

    peer.finish();
    std::vector<std::string> got = peer.received();
    // Skips the two lines openMailbox sent.
    size_t at = 2;
    for (const Case& c : cases) {
        ASSERT_LT(at, got.size()) << c.name << "\n" << peer.receivedText();
        // Tag and space take the first five characters. Only the first line of a command carries a
        // tag, so the lines after a literal are compared whole.
        EXPECT_EQ(got[at].substr(5), c.lines[0]) << c.name;
        ++at;
        for (size_t i = 0; i < c.literals.size(); ++i) {
            ASSERT_LT(at + 1, got.size()) << c.name;
            EXPECT_EQ(got[at], literalRecord(c.literals[i])) << c.name;
            EXPECT_EQ(got[at + 1], c.lines[i + 1]) << c.name;
            at += 2;
        }
    }
    // Exactly two more records, the refused search and the NOOP. The exact count also catches a
    // value that broke apart into extra lines.
    ASSERT_EQ(got.size(), at + 2) << peer.receivedText();
    EXPECT_EQ(got[at].substr(5), "SEARCH CHARSET ISO-8859-7 TEXT {2}");
    EXPECT_EQ(got[at + 1].substr(5), "NOOP");
}

// Criteria that cannot reach the server as the values written fail the
// search with a log line, and nothing is sent.
TEST(ImapSearchWire, LineBreakOutsideAQuotedStringIsRefused)
{
    ScriptPeer peer;
    ASSERT_TRUE(peer.start({"S: * OK ready", "C:", "S: {tag} OK", "C:", "S: * 1 EXISTS", "S: {tag} OK", "C:",
                            "S: {tag} OK"}));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(openMailbox(imap.p, peer.port(), "u", "p", "INBOX")) << lastError(imap.p);
    struct Case {
        const char* name;
        const char* criteria;
    };
    // The second row has a word that would travel as a literal, so the whole criteria must be
    // checked before the first byte goes out. In the third row the quote stands inside a key and
    // opens no quoted string, so the line break after it is not protected by one.
    for (const Case& c : std::vector<Case>{
             {"unterminated quoted string", "SUBJECT \"abc\r\nA999 CREATE pwned"},
             {"unterminated after an 8-bit word", "SUBJECT caf\xc3\xa9 \"abc\r\nA999 CREATE pwned"},
             {"quoted stretch inside a key", "SUBJECT a\"b\r\nA999 CREATE pwned\""},
         }) {
        XString crit;
        crit.appendUtf8(c.criteria);
        ClsRef<ClsMessageSet> got(imap->Search(crit, false, nullptr));
        EXPECT_FALSE(got) << c.name;
        EXPECT_NE(lastError(imap.p).find("holds a line break outside a quoted string"), std::string::npos)
            << c.name << "\n" << lastError(imap.p);
    }
    // The script holds just one exchange after opening, and this command takes it, which shows
    // that the connection is still usable after the refusals.
    EXPECT_TRUE(imap->Noop(nullptr));
    peer.finish();
    std::vector<std::string> got = peer.received();
    // Two lines from opening the mailbox and the NOOP: none of the three searches sent anything.
    ASSERT_EQ(got.size(), 3u) << peer.receivedText();
    EXPECT_EQ(got[2].substr(5), "NOOP");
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
    // Zero is refused locally as a sequence number but is passed on to the server as a UID, so
    // only the second of these calls appears in the record.
    EXPECT_FALSE(imap->Copy(0, false, box, nullptr));
    EXPECT_NE(lastError(imap.p).find("IMAP sequence numbers begin at 1"), std::string::npos);
    EXPECT_TRUE(imap->Copy(0, true, box, nullptr));
    // The arguments are the first number and a count: 5 and 3 become "5:7", and a count of 1 is
    // written "5", not "5:5". A count of 0 succeeds without a command.
    EXPECT_TRUE(imap->CopySequence(5, 3, box, nullptr));
    EXPECT_TRUE(imap->CopySequence(5, 1, box, nullptr));
    EXPECT_TRUE(imap->CopySequence(5, 0, box, nullptr));
    ClsRef<ClsMessageSet> set;
    XString ids("3:5,9");
    set->FromCompactString(ids);
    // A set parsed from text counts as UIDs, hence UID COPY. An empty set succeeds without sending
    // anything, like a zero count.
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
    // Two lines from opening, four accepted copies, the refused one and the raw command. The
    // locally refused copy, the zero count and the empty set left no line.
    ASSERT_EQ(got.size(), 8u) << peer.receivedText();
    // Mailbox names travel in modified UTF-7: í is U+00ED, whose 16 bits in base64 are "AO0", set
    // between "&" and "-".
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
    // The subject changes every third message and the flag every fourth, so the messages cover
    // each pairing of subject and flag, and a search combining both keys differs from either
    // alone. Message i gets sequence number i + 1.
    for (int i = 0; i < 40; ++i) {
        std::string subject = i % 3 == 0 ? "report " + std::to_string(i) : "note " + std::to_string(i);
        ASSERT_TRUE(m_server->addMessage(box, "From: a@example.com\r\nSubject: " + subject + "\r\n\r\nbody " +
                                                  std::to_string(i) + "\r\n",
                                         i % 4 == 0 ? "S" : ""));
    }
    // This is message 41, the one the accented search at the end has to find. Its subject is an
    // encoded word, so the match depends on the server decoding it.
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
        // The criteria are pasted into JSON unescaped, so those in the table must hold no quote or
        // backslash. The null is the charset argument of imaplib's search method, which the uid
        // form does not take.
        std::string op = std::string(c.uid ? "[\"uid\", \"SEARCH\", " : "[\"search\", null, ") + "\"" +
                         c.criteria + "\"]";
        std::string ref = vorn_test::imaplibReference(*m_server, {"[\"select\", \"Searches\"]", op});
        ASSERT_FALSE(ref.empty()) << c.criteria;
        // The reference holds the answer to the select first, and its data field would be found
        // before the search's. Cutting at the border between the two objects leaves the search
        // answer.
        EXPECT_EQ(idsOf(got.p), imaplibNumbers(ref.substr(ref.find("}, {")))) << c.criteria << ref;
        EXPECT_EQ(got->get_HasUids(), c.uid);
    }
    XString cafe("SUBJECT caf\xc3\xa9");
    ClsRef<ClsMessageSet> accented(imap->Search(cafe, false, nullptr));
    ASSERT_TRUE(accented) << lastError(imap.p);
    EXPECT_EQ(idsOf(accented.p), std::vector<int>{41});
}

// What the server reads is the caller's value: a quoted string with 8-bit
// characters matches as the words between the quotes, the key after a
// literal is a key of its own, and a line break inside a quoted string is
// part of the value, not the start of a command (no mailbox is created).
TEST_F(ImapSearchDovecot, CriteriaReachTheServerAsOneValue)
{
    const char* box = "Values";
    ASSERT_TRUE(m_server->addMessage(box, "From: bob@example.com\r\nSubject: =?UTF-8?B?Y2Fmw6kgY3LDqG1l?=\r\n\r\nx\r\n"));
    ASSERT_TRUE(m_server->addMessage(box, "From: ann@example.com\r\nSubject: =?UTF-8?B?c2F5ICJoaSIgY2Fmw6k=?=\r\n\r\nx\r\n"));
    ASSERT_TRUE(m_server->addMessage(box, "From: bob@example.com\r\nSubject: plain\r\n\r\nx\r\n"));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(open(imap.p, box)) << lastError(imap.p);
    struct Case {
        const char* name;
        const char* charset;
        const char* criteria;
        std::vector<int> ids;
    };
    // The ids tell lost keys apart: bob sent 1 and 3, and 1 and 2 match "café", so "SUBJECT café
    // FROM bob" gives {1} only if both keys count, and the OR gives all three.
    for (const Case& c : std::vector<Case>{
             {"8-bit quoted string", "UTF-8", "SUBJECT \"caf\xc3\xa9 cr\xc3\xa8me\"", {1}},
             {"8-bit quoted string in ISO-8859-1", "AUTO", "SUBJECT \"caf\xc3\xa9 cr\xc3\xa8me\"", {1}},
             {"escaped quotes", "UTF-8", "SUBJECT \"say \\\"hi\\\" caf\xc3\xa9\"", {2}},
             {"key after a literal", "UTF-8", "SUBJECT caf\xc3\xa9 FROM bob", {1}},
             {"list with a literal", "UTF-8", "OR (SUBJECT caf\xc3\xa9) (FROM bob)", {1, 2, 3}},
             {"line break in a 7-bit quoted string", "UTF-8", "SUBJECT \"x\r\nA999 CREATE pwned7bit\r\n\"", {}},
             {"line break after an 8-bit word", "UTF-8",
              "SUBJECT caf\xc3\xa9 SUBJECT \"x\r\nA999 CREATE pwned8bit\r\n\"", {}},
         }) {
        XString cs(c.charset), crit;
        // Set in every round, so the AUTO row does not carry over into the ones after it.
        imap->put_SearchCharset(cs);
        crit.appendUtf8(c.criteria);
        ClsRef<ClsMessageSet> got(imap->Search(crit, false, nullptr));
        ASSERT_TRUE(got) << c.name << "\n" << lastError(imap.p);
        EXPECT_EQ(idsOf(got.p), c.ids) << c.name;
        // An empty result alone proves nothing, because a refused search returns an empty set too.
        // The last line of the response is the tagged one, and it has to say OK.
        XString last;
        imap->get_LastResponse(last);
        std::string text = last.getUtf8();
        std::string tagged = text.substr(text.rfind('\n') + 1);
        EXPECT_NE(tagged.find(" OK"), std::string::npos) << c.name << ": " << text;
        EXPECT_EQ(text.find("BAD"), std::string::npos) << c.name << ": " << text;
    }
    std::string ref = vorn_test::imaplibReference(*m_server, {"[\"list\", \"\\\"\\\"\", \"*\"]"});
    ASSERT_FALSE(ref.empty());
    EXPECT_EQ(ref.find("pwned"), std::string::npos) << ref;
    // Shows that the listing really ran; without it, the absence of the other name would prove
    // nothing.
    EXPECT_NE(ref.find("Values"), std::string::npos) << ref;
}

// Only the messages that arrived: the first new UID is the old UIDNEXT.
TEST_F(ImapSearchDovecot, CheckForNewEmailFindsExactlyTheNewMessages)
{
    const char* box = "Arrivals";
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(m_server->addMessage(box, "Subject: old\r\n\r\nx\r\n"));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(open(imap.p, box)) << lastError(imap.p);
    // Kept as a fixed number, while the client's own mark moves on with each check. If it is 4,
    // the later checks have to give {4} and then {5, 6}.
    int before = imap->get_UidNext();
    // Nothing new is an empty set; null would mean that the check failed.
    ClsRef<ClsMessageSet> none(imap->CheckForNewEmail(nullptr));
    ASSERT_TRUE(none) << lastError(imap.p);
    EXPECT_EQ(none->get_Count(), 0);
    ASSERT_TRUE(m_server->deliver(box, "Subject: new 1\r\n\r\nx\r\n"));
    ClsRef<ClsMessageSet> one(imap->CheckForNewEmail(nullptr));
    ASSERT_TRUE(one) << lastError(imap.p);
    EXPECT_EQ(idsOf(one.p), std::vector<int>{before});
    ASSERT_TRUE(m_server->deliver(box, "Subject: new 2\r\n\r\nx\r\n"));
    ASSERT_TRUE(m_server->deliver(box, "Subject: new 3\r\n\r\nx\r\n"));
    // The message found by the previous check must not come back, so each check has to move the
    // starting point past what it reported.
    ClsRef<ClsMessageSet> two(imap->CheckForNewEmail(nullptr));
    ASSERT_TRUE(two) << lastError(imap.p);
    EXPECT_EQ(idsOf(two.p), (std::vector<int>{before + 1, before + 2}));
    EXPECT_TRUE(two->get_HasUids());
}

TEST_F(ImapSearchDovecot, CopyAndExpungeAsImaplibSeesThem)
{
    // COPY does not create its target on the server, so the mailbox has to exist beforehand.
    ASSERT_TRUE(m_server->createMailbox("Copies"));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(m_server->addMessage("Originals", "Subject: m" + std::to_string(i) + "\r\n\r\nx\r\n"));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(open(imap.p, "Originals")) << lastError(imap.p);
    XString dest("Copies");
    // Copies messages 2, 3 and 4. It runs before the expunge, which would renumber the messages
    // after the first.
    EXPECT_TRUE(imap->CopySequence(2, 3, dest, nullptr)) << lastError(imap.p);
    XString store("STORE 1 +FLAGS (\\Deleted)"), response;
    EXPECT_TRUE(imap->SendRawCommand(store, response, nullptr));
    EXPECT_TRUE(imap->Expunge(nullptr)) << lastError(imap.p);
    std::string ref = vorn_test::imaplibReference(
        *m_server, {"[\"status\", \"Copies\", \"(MESSAGES)\"]", "[\"status\", \"Originals\", \"(MESSAGES)\"]"});
    // Three copied messages in one mailbox, and five minus the one flagged as deleted in the
    // other.
    EXPECT_NE(ref.find("Copies (MESSAGES 3)"), std::string::npos) << ref;
    EXPECT_NE(ref.find("Originals (MESSAGES 4)"), std::string::npos) << ref;
    EXPECT_TRUE(imap->ExpungeAndClose(nullptr));
    XString sel;
    imap->get_SelectedMailbox(sel);
    // Closing leaves no mailbox selected, which reads back as an empty name.
    EXPECT_STREQ(sel.getUtf8(), "");
}
