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
    EXPECT_EQ(f.numFlags(), 3);
    StringBuffer none("");
    f.setFlags(none);
    EXPECT_EQ(f.numFlags(), 0);
    StringBuffer one("\\Seen");
    f.setFlags(one);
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
    ASSERT_TRUE(peer.start({"S: * OK ready", "C:", "S: {tag} OK", "C:", "S: * 9 EXISTS", "S: {tag} OK",
                            "C:", "S: {tag} OK", "C:", "S: {tag} OK", "C:", "S: {tag} OK", "C:", "S: {tag} OK",
                            "C:", "S: {tag} OK", "C:", "S: * NO [ALERT] partly failed", "S: {tag} OK"}));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(openMailbox(imap.p, peer.port(), "u", "p", "INBOX"));
    XString seen("seen"), label("$Label1"), recent("\\Recent"), both("\\Seen \\Flagged"), junk("Junk");
    EXPECT_TRUE(imap->SetFlag(3, false, seen, 1, nullptr)) << lastError(imap.p);
    EXPECT_TRUE(imap->SetFlag(3, false, label, 0, nullptr));
    EXPECT_TRUE(imap->SetFlag(3, false, recent, 1, nullptr));
    EXPECT_TRUE(imap->StoreFlags(7, true, both, 1, nullptr));
    ClsRef<ClsMessageSet> set;
    XString ids("1:3,7");
    set->FromCompactString(ids);
    EXPECT_TRUE(imap->SetFlags(*set.p, seen, 1, nullptr));
    EXPECT_FALSE(imap->SetFlag(1, true, junk, 1, nullptr)) << "an untagged NO fails the STORE";
    XString injected("\\Seen)\r\naaaz DELETE INBOX");
    EXPECT_FALSE(imap->StoreFlags(1, true, injected, 1, nullptr));
    EXPECT_FALSE(imap->SetFlag(0, false, seen, 1, nullptr));
    peer.finish();
    std::vector<std::string> got = peer.received();
    ASSERT_EQ(got.size(), 8u) << peer.receivedText();
    EXPECT_EQ(got[2].substr(5), "STORE 3 +FLAGS.SILENT (\\seen)");
    EXPECT_EQ(got[3].substr(5), "STORE 3 -FLAGS.SILENT ($Label1)");
    EXPECT_EQ(got[4].substr(5), "STORE 3 +FLAGS.SILENT (Recent)");
    EXPECT_EQ(got[5].substr(5), "UID STORE 7 +FLAGS.SILENT (\\Seen \\Flagged)");
    EXPECT_EQ(got[6].substr(5), "UID STORE 1:3,7 +FLAGS.SILENT (\\seen)");
    EXPECT_EQ(got[7].substr(5), "UID STORE 1 +FLAGS.SILENT (Junk)");
}

class ImapFlagsDovecot : public vorn_test::DovecotTest {
};

TEST_F(ImapFlagsDovecot, ChangesAsImaplibSeesThem)
{
    const char* box = "Flags";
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
    set->put_HasUids(false);
    EXPECT_TRUE(imap->SetFlags(*set.p, flagged, 1, nullptr)) << lastError(imap.p);
    XString unseen("\\Seen");
    EXPECT_TRUE(imap->StoreFlags(4, false, unseen, 0, nullptr)) << lastError(imap.p);

    std::string ref = vorn_test::imaplibReference(*m_server, {"[\"select\", \"Flags\"]", "[\"fetch\", \"1:4\", \"(FLAGS)\"]"});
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
    EXPECT_TRUE(imap->SetFlag(2, false, seen, 1, nullptr));
    EXPECT_EQ(header(e2.p, "vnx-imap-seen"), "NO");
    EXPECT_TRUE(imap->RefetchMailFlags(*e2.p, nullptr)) << lastError(imap.p);
    EXPECT_EQ(header(e2.p, "vnx-imap-seen"), "YES");
    ClsRef<ClsEmail> blank;
    EXPECT_EQ(imap->GetMailFlag(*blank.p, seen, nullptr), 0);
    EXPECT_FALSE(imap->SetMailFlag(*blank.p, seen, 1, nullptr));
}
