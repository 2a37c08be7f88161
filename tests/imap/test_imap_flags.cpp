// Flags: the flag list, STORE in its forms, flags through the vnx-imap
// fields of fetched e-mails; the wire form against a scripted server and
// the results against Dovecot, read back with imaplib.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImapTestSupport.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "imap/ClsImap.h"
#include "imap/ClsMessageSet.h"
#include "imap/ImapFlags.h"

using vorn_test::ClsRef;
using vorn_test::ScriptPeer;
using vorn_test::header;
using vorn_test::lastError;
using vorn_test::openMailbox;

TEST(ImapFlagList, SplitAddClear)
{
    ImapFlags f;
    StringBuffer two("\\Seen  \\Flagged");
    f.setFlags(two);
    // The double space produces an empty entry between the two flags, and it counts. The refusal
    // of "\Seen  \Flagged" in StoreFlags further down concerns the same kind of text.
    EXPECT_EQ(f.numFlags(), 3);
    StringBuffer none("");
    f.setFlags(none);
    // Empty text gives an empty list, not a list with one empty flag, and it also replaces what
    // was there before.
    EXPECT_EQ(f.numFlags(), 0);
    StringBuffer one("\\Seen");
    f.setFlags(one);
    // Flags compare without regard to case, so this finds the existing \Seen and adds no second
    // entry. clearFlag below removes it through yet another spelling.
    f.setFlag("\\SEEN");
    EXPECT_EQ(f.numFlags(), 1);
    f.setFlag("$Label1");
    f.clearFlag("\\seen");
    StringBuffer all;
    f.getAllFlags(all);
    EXPECT_STREQ(all.getString(), "$Label1");
}

TEST(ImapFlagsWire, StoreForms)
{
    ScriptPeer peer;
    // The first two exchanges open the mailbox and the other six answer one STORE each. The last
    // sends an untagged NO before a tagged OK, so a client that looks only at the completion would
    // report success.
    ASSERT_TRUE(peer.start({"S: * OK ready", "C:", "S: {tag} OK", "C:", "S: * 9 EXISTS", "S: {tag} OK",
                            "C:", "S: {tag} OK", "C:", "S: {tag} OK", "C:", "S: {tag} OK", "C:", "S: {tag} OK",
                            "C:", "S: {tag} OK", "C:", "S: * NO [ALERT] partly failed", "S: {tag} OK"}));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(openMailbox(imap.p, peer.port(), "u", "p", "INBOX"));
    // The spellings differ on purpose. A system flag given as a bare word gains its backslash and
    // keeps its case, \Recent loses its backslash, and other words pass as they are.
    XString seen("seen"), label("$Label1"), recent("\\Recent"), both("\\Seen \\Flagged"), junk("Junk");
    // The fourth argument picks the direction: 1 sends +FLAGS and 0 sends -FLAGS. The bool before
    // the flag chooses between a sequence number and a UID, which puts UID in front of STORE.
    EXPECT_TRUE(imap->SetFlag(3, false, seen, 1, nullptr)) << lastError(imap.p);
    EXPECT_TRUE(imap->SetFlag(3, false, label, 0, nullptr));
    EXPECT_TRUE(imap->SetFlag(3, false, recent, 1, nullptr));
    EXPECT_TRUE(imap->StoreFlags(7, true, both, 1, nullptr));
    ClsRef<ClsMessageSet> set;
    XString ids("1:3,7");
    set->FromCompactString(ids);
    // The set was filled from text and HasUids was not touched, yet the command goes out as UID
    // STORE: such a set counts as UIDs until put_HasUids(false) is called.
    EXPECT_TRUE(imap->SetFlags(*set.p, seen, 1, nullptr));
    EXPECT_FALSE(imap->SetFlag(1, true, junk, 1, nullptr)) << "an untagged NO fails the STORE";
    XString injected("\\Seen)\r\naaaz DELETE INBOX");
    // This call and the next fail before anything is sent, one for the line break and one for id
    // 0, as message numbers start at 1. The count of eight received lines below confirms it, since
    // either one sent would make nine.
    EXPECT_FALSE(imap->StoreFlags(1, true, injected, 1, nullptr));
    EXPECT_FALSE(imap->SetFlag(0, false, seen, 1, nullptr));
    peer.finish();
    std::vector<std::string> got = peer.received();
    ASSERT_EQ(got.size(), 8u) << peer.receivedText();
    // A tag is four letters and a space, as in "aaad ", so cutting five characters leaves the
    // command itself.
    EXPECT_EQ(got[2].substr(5), "STORE 3 +FLAGS.SILENT (\\seen)");
    EXPECT_EQ(got[3].substr(5), "STORE 3 -FLAGS.SILENT ($Label1)");
    EXPECT_EQ(got[4].substr(5), "STORE 3 +FLAGS.SILENT (Recent)");
    EXPECT_EQ(got[5].substr(5), "UID STORE 7 +FLAGS.SILENT (\\Seen \\Flagged)");
    EXPECT_EQ(got[6].substr(5), "UID STORE 1:3,7 +FLAGS.SILENT (\\seen)");
    EXPECT_EQ(got[7].substr(5), "UID STORE 1 +FLAGS.SILENT (Junk)");
}

// A flag stands unquoted in the STORE list: whatever is not an atom (or a
// backslash and an atom) is refused on every road that sends one, with a
// log line, and nothing reaches the server.
TEST(ImapFlagsWire, FlagsThatAreNotAtomsAreRefused)
{
    ScriptPeer peer;
    // After the mailbox is open the script expects a single command, the closing NOOP. A STORE
    // that slipped out would take its place and show up in the received lines.
    ASSERT_TRUE(peer.start({"S: * OK ready", "C:", "S: {tag} OK", "C:", "S: * 9 EXISTS", "S: {tag} OK", "C:",
                            "S: {tag} OK"}));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(openMailbox(imap.p, peer.port(), "u", "p", "INBOX"));
    ClsRef<ClsMessageSet> set;
    XString ids("1:3");
    set->FromCompactString(ids);
    ClsRef<ClsEmail> fetched;
    // SetMailFlag reads the message's id from this header field. Without it the call fails for
    // lack of an id, and the refusal of the flag would not be tested.
    XString uidField("vnx-imap-uid"), uid("5");
    fetched->AddHeaderField(uidField, uid);

    // Names the method a case goes through, so one table covers the four ways of sending a flag.
    enum Road { kSetFlag, kSetFlags, kStoreFlags, kSetMailFlag };
    struct Case {
        const char* name;
        Road road;
        const char* flag;
    };
    const std::vector<Case> cases = {
        {"SetFlag: parentheses and spaces", kSetFlag, "x) UID EXPUNGE (y"},
        {"SetFlag: two words", kSetFlag, "Junk NonJunk"},
        {"SetFlag: brace", kSetFlag, "a{3}"},
        {"SetFlag: percent", kSetFlag, "a%"},
        {"SetFlag: star", kSetFlag, "a*"},
        {"SetFlag: bracket", kSetFlag, "a]"},
        {"SetFlag: tab", kSetFlag, "a\tb"},
        {"SetFlag: 8-bit", kSetFlag, "caf\xc3\xa9"},
        {"SetFlag: nothing left", kSetFlag, " \\ "},
        {"SetFlag: line break", kSetFlag, "Seen)\r\naaaz DELETE INBOX"},
        {"SetFlags: parentheses and spaces", kSetFlags, "x) UID EXPUNGE (y"},
        {"SetFlags: quote", kSetFlags, "a\"b"},
        {"SetFlags: lone backslash", kSetFlags, "\\"},
        {"SetFlags: two backslashes", kSetFlags, "\\\\Seen"},
        {"SetFlags: two words", kSetFlags, "\\Seen \\Deleted"},
        {"StoreFlags: parenthesis in a flag", kStoreFlags, "\\Seen) UID EXPUNGE (\\Deleted"},
        {"StoreFlags: two spaces", kStoreFlags, "\\Seen  \\Flagged"},
        {"StoreFlags: trailing space", kStoreFlags, "\\Seen "},
        {"StoreFlags: line break", kStoreFlags, "\\Seen)\r\naaaz DELETE INBOX"},
        {"SetMailFlag: parentheses and spaces", kSetMailFlag, "x) UID EXPUNGE (y"},
    };
    for (const Case& c : cases) {
        XString flag;
        flag.appendUtf8(c.flag);
        // Starting with true makes a case fail if no branch of the switch sets the result.
        bool ok = true;
        switch (c.road) {
        case kSetFlag: ok = imap->SetFlag(3, false, flag, 1, nullptr); break;
        case kSetFlags: ok = imap->SetFlags(*set.p, flag, 1, nullptr); break;
        case kStoreFlags: ok = imap->StoreFlags(7, true, flag, 0, nullptr); break;
        case kSetMailFlag: ok = imap->SetMailFlag(*fetched.p, flag, 1, nullptr); break;
        }
        EXPECT_FALSE(ok) << c.name;
        std::string log = lastError(imap.p);
        // Line breaks are refused with a wording of their own, so either message counts. Checking
        // the log also makes sure the call failed over the flag and not for some other reason.
        bool named = log.find("refusing to send it") != std::string::npos ||
                     log.find("cannot contain a CR or LF") != std::string::npos;
        EXPECT_TRUE(named) << c.name << "\n" << log;
    }
    // SetMailFlag updates the e-mail's own fields as well as the server, so a refusal must leave
    // both alone.
    EXPECT_EQ(header(fetched.p, "vnx-imap-flags"), "") << "the e-mail is left as it was";
    // The NOOP shows that the session still works, and it marks the stream: as the third line
    // received, right after the two that opened the mailbox, it proves that none of the refused
    // calls sent anything.
    EXPECT_TRUE(imap->Noop(nullptr));
    peer.finish();
    std::vector<std::string> got = peer.received();
    ASSERT_EQ(got.size(), 3u) << peer.receivedText();
    EXPECT_EQ(got[2].substr(5), "NOOP");
}

class ImapFlagsDovecot : public vorn_test::DovecotTest {
};

TEST_F(ImapFlagsDovecot, ChangesAsImaplibSeesThem)
{
    const char* box = "Flags";
    // Only message 4 starts as seen, which gives the StoreFlags call below a flag to remove.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(m_server->addMessage(box, "Subject: f" + std::to_string(i) + "\r\n\r\nx\r\n", i == 3 ? "S" : ""));
    ClsRef<ClsImap> imap;
    imap->put_PeekMode(true);
    ASSERT_TRUE(openMailbox(imap.p, m_server->imapPort(), m_server->user(), m_server->password(), box))
        << lastError(imap.p);
    XString seen("Seen"), label("$Label1"), flagged("\\Flagged");
    EXPECT_TRUE(imap->SetFlag(1, false, seen, 1, nullptr)) << lastError(imap.p);
    EXPECT_TRUE(imap->SetFlag(2, true, label, 1, nullptr)) << lastError(imap.p);
    ClsRef<ClsMessageSet> set;
    XString ids("3:4");
    set->FromCompactString(ids);
    // Turns 3:4 into sequence numbers; left alone, the set would be sent as UIDs.
    set->put_HasUids(false);
    EXPECT_TRUE(imap->SetFlags(*set.p, flagged, 1, nullptr)) << lastError(imap.p);
    XString unseen("\\Seen");
    // Despite its name the variable holds \Seen; the 0 is what removes it.
    EXPECT_TRUE(imap->StoreFlags(4, false, unseen, 0, nullptr)) << lastError(imap.p);

    std::string ref = vorn_test::imaplibReference(*m_server, {"[\"select\", \"Flags\"]", "[\"fetch\", \"1:4\", \"(FLAGS)\"]"});
    // Python prints a backslash doubled, and C++ doubles each of those again, hence four. The
    // closing parentheses are part of the match, so an extra flag would fail it. Message 4 shows
    // both changes: \Flagged was added and its first \Seen is gone.
    EXPECT_NE(ref.find("1 (FLAGS (\\\\Seen))"), std::string::npos) << ref;
    EXPECT_NE(ref.find("2 (FLAGS ($Label1))"), std::string::npos) << ref;
    EXPECT_NE(ref.find("3 (FLAGS (\\\\Flagged))"), std::string::npos) << ref;
    EXPECT_NE(ref.find("4 (FLAGS (\\\\Flagged))"), std::string::npos) << ref;
    XString text;
    EXPECT_TRUE(imap->FetchFlags(4, false, text, nullptr));
    EXPECT_NE(std::string(text.getUtf8()).find("\\Flagged"), std::string::npos) << text.getUtf8();
    EXPECT_EQ(std::string(text.getUtf8()).find("\\Seen"), std::string::npos) << text.getUtf8();

    // Through an e-mail object.
    ClsRef<ClsEmail> e(imap->FetchSingle(1, false, nullptr));
    ASSERT_TRUE(e) << lastError(imap.p);
    // Reads the flag from the fields the fetch wrote into the e-mail, and accepts the word without
    // its backslash.
    EXPECT_EQ(imap->GetMailFlag(*e.p, seen, nullptr), 1);
    XString flaggedWord("flagged");
    EXPECT_TRUE(imap->SetMailFlag(*e.p, flaggedWord, 1, nullptr)) << lastError(imap.p);
    EXPECT_EQ(header(e.p, "vnx-imap-flagged"), "YES");
    // This session also sees \Recent on the new messages.
    EXPECT_EQ(header(e.p, "vnx-imap-flags"), "\\Seen \\Recent \\Flagged");
    EXPECT_TRUE(imap->SetMailFlag(*e.p, seen, 0, nullptr));
    EXPECT_EQ(header(e.p, "vnx-imap-flags"), "\\Recent \\Flagged");
    EXPECT_EQ(imap->GetMailFlag(*e.p, seen, nullptr), 0);
    EXPECT_TRUE(imap->SetMailFlag(*e.p, flaggedWord, 0, nullptr));
    EXPECT_EQ(header(e.p, "vnx-imap-flagged"), "NO");
    XString lowerLabel("$label1");
    ClsRef<ClsEmail> e2(imap->FetchSingle(2, false, nullptr));
    ASSERT_TRUE(e2);
    EXPECT_EQ(imap->GetMailFlag(*e2.p, lowerLabel, nullptr), 1);
    // Changing the flag by message number reaches only the server. The e-mail is a snapshot and
    // still says NO until RefetchMailFlags brings its fields up to date.
    EXPECT_TRUE(imap->SetFlag(2, false, seen, 1, nullptr));
    EXPECT_EQ(header(e2.p, "vnx-imap-seen"), "NO");
    EXPECT_TRUE(imap->RefetchMailFlags(*e2.p, nullptr)) << lastError(imap.p);
    EXPECT_EQ(header(e2.p, "vnx-imap-seen"), "YES");
    // This e-mail was not fetched, so it has no field with an id. Reading a flag then gives 0,
    // while setting one fails because there is no message to address.
    ClsRef<ClsEmail> blank;
    EXPECT_EQ(imap->GetMailFlag(*blank.p, seen, nullptr), 0);
    EXPECT_FALSE(imap->SetMailFlag(*blank.p, seen, 1, nullptr));
}

// Against the server: refused flags change nothing and expunge nothing;
// keywords with the less common atom characters reach it exactly.
TEST_F(ImapFlagsDovecot, RefusedFlagsChangeNothing)
{
    const char* box = "Expunges";
    ASSERT_TRUE(m_server->addMessage(box, "Subject: a\r\n\r\nx\r\n"));
    // The "T" stores this message as \Deleted, so an EXPUNGE that got through would remove it and
    // the final count would be 2 instead of 3.
    ASSERT_TRUE(m_server->addMessage(box, "Subject: b\r\n\r\nx\r\n", "T"));
    ASSERT_TRUE(m_server->addMessage(box, "Subject: c\r\n\r\nx\r\n"));
    ClsRef<ClsImap> imap;
    imap->put_PeekMode(true);
    ASSERT_TRUE(openMailbox(imap.p, m_server->imapPort(), m_server->user(), m_server->password(), box))
        << lastError(imap.p);
    // Sent as they are, both texts would close the flag list early and add further words to the
    // command line.
    XString injected("x) UID EXPUNGE (y"), listInjected("\\Seen) UID EXPUNGE (\\Deleted");
    EXPECT_FALSE(imap->SetFlag(1, false, injected, 1, nullptr));
    EXPECT_FALSE(imap->StoreFlags(1, false, listInjected, 1, nullptr));
    ClsRef<ClsMessageSet> set;
    XString ids("1:3");
    set->FromCompactString(ids);
    set->put_HasUids(false);
    EXPECT_FALSE(imap->SetFlags(*set.p, injected, 1, nullptr));
    ClsRef<ClsEmail> e(imap->FetchSingle(1, false, nullptr));
    ASSERT_TRUE(e) << lastError(imap.p);
    EXPECT_FALSE(imap->SetMailFlag(*e.p, injected, 1, nullptr));

    // Two keywords in one list, split at the space. The first strings together punctuation that
    // IMAP allows in an atom, so the check must not refuse more than the grammar does.
    XString odd("a/b+c&d.e-f!g $Forwarded");
    EXPECT_TRUE(imap->StoreFlags(3, false, odd, 1, nullptr)) << lastError(imap.p);
    std::string ref = vorn_test::imaplibReference(
        *m_server, {"[\"status\", \"Expunges\", \"(MESSAGES)\"]", "[\"select\", \"Expunges\"]",
                    "[\"fetch\", \"1:3\", \"(FLAGS)\"]"});
    EXPECT_NE(ref.find("Expunges (MESSAGES 3)"), std::string::npos) << ref;
    // All four refused calls included message 1, so its empty flag list shows that none of them
    // took effect even in part.
    EXPECT_NE(ref.find("1 (FLAGS ())"), std::string::npos) << ref;
    EXPECT_NE(ref.find("2 (FLAGS (\\\\Deleted))"), std::string::npos) << ref;
    // The two keywords are looked for separately because the server may list them in either order.
    EXPECT_NE(ref.find("a/b+c&d.e-f!g"), std::string::npos) << ref;
    EXPECT_NE(ref.find("$Forwarded"), std::string::npos) << ref;
}
