// The e-mail bundle: entries kept as MIME text and parsed when needed,
// shared entries handed out, searching, removing, sorting, and the bundle
// XML written and read back (in reverse order).
#include <gtest/gtest.h>

#include <string>

#include "VornTestSupport.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "util/ClsStringArray.h"

namespace {

// Short way to build the string arguments of the calls below. Text ends at the first NUL, as both
// constructors pass a plain pointer.
struct X : XString {
    explicit X(const char* s = "") { setFromUtf8(s); }
    explicit X(const std::string& s) { setFromUtf8(s.c_str()); }
};

// Builds a complete small message that the caller must release with deleteSelf(). Without a uidl
// no X-UIDL field is set, which the UIDL tests rely on.
ClsEmail* mail(const char* subject, const char* date, const char* uidl = nullptr)
{
    ClsEmail* e = ClsEmail::createNewCls();
    X s(subject), d(date), n(""), to("to@example.com"), from("from@example.com"), b("body");
    e->put_Subject(s);
    X dn("Date");
    e->AddHeaderField(dn, d);
    e->AddTo(n, to);
    e->put_From(from);
    e->put_Body(b);
    if (uidl) {
        X un("X-UIDL"), uv(uidl);
        e->AddHeaderField(un, uv);
    }
    return e;
}

std::string subjectAt(ClsEmailBundle& b, int i)
{
    ClsEmail* e = b.GetEmail(i);
    if (!e)
        return "<none>";
    X s;
    e->get_Subject(s);
    e->deleteSelf();
    return s.getUtf8();
}

// Starts each test with Beta, Alpha and Gamma at 0, 1 and 2: neither in subject nor in date order,
// and Gamma without a UIDL.
class Bundle : public ::testing::Test {
protected:
    void SetUp() override
    {
        b = ClsEmailBundle::createNewCls();
        add(mail("Beta", "Tue, 15 Nov 1994 10:00:00 +0000", "u-2"));
        add(mail("Alpha", "Tue, 15 Nov 1994 18:00:00 +0000", "u-1"));
        add(mail("Gamma", "Mon, 14 Nov 1994 09:00:00 +0000"));
    }
    void TearDown() override { b->deleteSelf(); }
    // Takes over the e-mail passed in: the bundle keeps its own copy, so the caller's object is
    // released here.
    void add(ClsEmail* e)
    {
        ASSERT_TRUE(b->AddEmail(*e));
        e->deleteSelf();
    }
    ClsEmailBundle* b = nullptr;
};

TEST_F(Bundle, EntriesAreCopiesAndHandedOutShared)
{
    ClsEmail* e = mail("Delta", "Tue, 15 Nov 1994 10:00:00 +0000");
    X n(""), bcc("secret@example.com");
    e->AddBcc(n, bcc);
    ASSERT_TRUE(b->AddEmail(*e));
    X changed("Changed later");
    // Changed after the add, so the entry must still read Delta.
    e->put_Subject(changed);
    e->deleteSelf();
    EXPECT_EQ(subjectAt(*b, 3), "Delta");
    ClsEmail* first = b->GetEmail(3);
    ClsEmail* second = b->GetEmail(3);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // The Bcc recipient has to survive the bundle's keeping the message as MIME text.
    EXPECT_EQ(first->get_NumBcc(), 1);
    X s("Edited");
    first->put_Subject(s);
    // An edit through a shared entry reaches the bundle, unlike the edit to the original above.
    EXPECT_EQ(subjectAt(*b, 3), "Edited");
    first->deleteSelf();
    second->deleteSelf();
    EXPECT_EQ(b->GetEmail(4), nullptr);
}

TEST_F(Bundle, SearchRemoveAndUidls)
{
    // The blanks around the field name are ignored; the value must match in case, so alpha finds
    // nothing.
    X name("  Subject "), value("Alpha"), wrongCase("alpha");
    ClsEmail* found = b->FindByHeader(name, value);
    ASSERT_NE(found, nullptr);
    ClsEmail* again = b->GetEmail(1);
    EXPECT_EQ(found, again);
    found->deleteSelf();
    again->deleteSelf();
    EXPECT_EQ(b->FindByHeader(name, wrongCase), nullptr);

    ClsStringArray* uidls = b->GetUidls();
    ASSERT_NE(uidls, nullptr);
    EXPECT_EQ(uidls->get_Count(), 2);
    uidls->deleteSelf();

    // Only the UIDL agrees with an entry, the subject does not: that is enough to remove Alpha.
    ClsEmail* byUidl = mail("other", "Tue, 15 Nov 1994 10:00:00 +0000", "u-1");
    EXPECT_TRUE(b->RemoveEmail(*byUidl));
    byUidl->deleteSelf();
    EXPECT_EQ(b->get_MessageCount(), 2);
    ClsEmail* bare = ClsEmail::createNewCls();
    X mid("Message-ID");
    // With neither a UIDL nor a Message-ID there is nothing to match the e-mail by, so the removal
    // fails.
    bare->RemoveHeaderField(mid);
    EXPECT_FALSE(b->RemoveEmail(*bare));
    bare->deleteSelf();
    EXPECT_FALSE(b->RemoveEmailByIndex(5));
}

TEST_F(Bundle, SortingByEachKey)
{
    b->SortBySubject(true);
    EXPECT_EQ(subjectAt(*b, 0), "Alpha");
    EXPECT_EQ(subjectAt(*b, 2), "Gamma");
    // Newest first: Alpha at 18:00 on the 15th, Beta at 10:00 that day, Gamma on the 14th.
    b->SortByDate(false);
    EXPECT_EQ(subjectAt(*b, 0), "Alpha");
    EXPECT_EQ(subjectAt(*b, 2), "Gamma");
    b->SortByDate(true);
    EXPECT_EQ(subjectAt(*b, 0), "Gamma");
    b->SortBySubject(false);
    EXPECT_EQ(subjectAt(*b, 0), "Gamma");
}

TEST_F(Bundle, XmlSavedAndLoadedInReverseOrder)
{
    std::string dir = vorntest::makeTempDir("email_bundle");
    X path(dir + "/b.xml");
    ASSERT_TRUE(b->SaveXml(path));
    ClsEmailBundle* loaded = ClsEmailBundle::createNewCls();
    ASSERT_TRUE(loaded->LoadXml(path));
    ASSERT_EQ(loaded->get_MessageCount(), 3);
    EXPECT_EQ(subjectAt(*loaded, 0), "Gamma");
    EXPECT_EQ(subjectAt(*loaded, 2), "Beta");
    X xml;
    ASSERT_TRUE(loaded->GetXml(xml));
    // Loading adds to the bundle instead of replacing it: 3 entries and the same 3 again make 6,
    // and the single message after them makes 7.
    ASSERT_TRUE(loaded->LoadXmlString(xml));
    EXPECT_EQ(loaded->get_MessageCount(), 6);
    X single("<mime_message><header><subject>one</subject></header><body>x</body></mime_message>");
    ASSERT_TRUE(loaded->LoadXmlString(single));
    EXPECT_EQ(loaded->get_MessageCount(), 7);
    X bad("<email_bundle><mime_message>");
    // The XML breaks off in the middle; the result is left open, and the call only has to return.
    loaded->LoadXmlString(bad);
    loaded->deleteSelf();

    ClsEmailBundle* filtered = ClsEmailBundle::createNewCls();
    // The filter lets through one of the three entries.
    StringBuffer filter("subject = \"Alpha\""), text;
    LogNull log;
    ASSERT_TRUE(b->getXml(text, log));
    ASSERT_TRUE(filtered->loadXmlEmail(text, filter, false, log));
    EXPECT_EQ(filtered->get_MessageCount(), 1);
    filtered->deleteSelf();
    vorntest::removeTree(dir);
}

TEST_F(Bundle, HeaderViewOfLfOnlyText)
{
    // Not released by the test after it is handed over. Its lines end in LF alone, and the header
    // search has to find the field all the same.
    StringBuffer* mime = StringBuffer::createNewSB("Subject: lf only\nX-UIDL: lf-1\n\nbody\n");
    ASSERT_TRUE(b->InjectMimeSb2(mime));
    X name("Subject"), value("lf only");
    ClsEmail* e = b->FindByHeader(name, value);
    ASSERT_NE(e, nullptr);
    e->deleteSelf();
}

}  // namespace
