// The public e-mail object's header, recipient, date, body, charset and
// mail-merge members.
#include <gtest/gtest.h>

#include <string>

#include "TzScope.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "core/StringPair.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "io/ClsDateTime.h"

namespace {

// A string filled from UTF-8 by its constructor, so one line can declare several named arguments.
// Named objects matter because a member may write into what it is given: SetTextBody shortens its
// content-type argument further down.
struct X : XString {
    explicit X(const char* s = "") { setFromUtf8(s); }
};

// Each test starts with a new message. The tests act through public members and then look either
// at the getters or at the internal tree, because the two can differ: the date getter converts to
// GMT while the header keeps the text it was given.
class EmailObject : public ::testing::Test {
protected:
    void SetUp() override { e = ClsEmail::createNewCls(); }
    void TearDown() override { e->deleteSelf(); }
    // The call needs a flag to write to, which is ignored here. The tree is fetched again on each
    // use instead of being kept across calls that may change the message.
    Email2& tree()
    {
        bool created;
        return *e->getInternalEmail4(created);
    }
    std::string field(const char* name)
    {
        LogNull log;
        StringBuffer v;
        if (!tree().getHeaderFieldUtf8(name, v, log))
            return "<none>";
        return v.getString();
    }
    // The tests read this directly after the call that failed, so that the text belongs to that
    // call.
    std::string lastError()
    {
        XString t;
        e->get_LastErrorText(t);
        return t.getUtf8();
    }
    // Owned by the fixture and released with deleteSelf. A test that needs a second message
    // creates and releases its own.
    ClsEmail* e = nullptr;
};

TEST_F(EmailObject, RecipientsAndTheirFields)
{
    X n("Smith, John"), a("john@example.com");
    ASSERT_TRUE(e->AddTo(n, a));
    // The field quotes the name; the envelope list holds the address only.
    EXPECT_EQ(field("To"), "\"Smith, John\" <john@example.com>");
    ExtPtrArraySb env;
    // Set before the array is filled, so that the strings added to it are released with it.
    env.m_ownsObjects = true;
    LogNull log;
    ASSERT_TRUE(e->getAllRecipientAddressesA(env, log));
    ASSERT_EQ(env.getSize(), 1);
    EXPECT_STREQ(env.sbAt(0)->getString(), "john@example.com");

    // When name and address are the same text, To and Bcc differ: the To entry reads back with an
    // empty name, the Bcc entry keeps the address as its name. The Bcc recipient is listed but
    // gets no header field.
    X same("bob@example.com");
    ASSERT_TRUE(e->AddTo(same, same));
    X got;
    e->GetToName(1, got);
    EXPECT_STREQ(got.getUtf8(), "");
    ASSERT_TRUE(e->AddBcc(same, same));
    e->GetBccName(0, got);
    EXPECT_STREQ(got.getUtf8(), "bob@example.com");
    EXPECT_EQ(field("Bcc"), "<none>");

    // By now four entries exist: john and bob in To, bob in Bcc and JOHN in CC. The envelope list
    // folds duplicates across the three kinds and ignores case, so two addresses remain. The array
    // is emptied first so that the count belongs to this call.
    X upper("JOHN@EXAMPLE.COM"), none("");
    ASSERT_TRUE(e->AddCC(none, upper));
    env.removeAllObjects();
    e->getAllRecipientAddressesA(env, log);
    EXPECT_EQ(env.getSize(), 2);

    // Semicolons separate the addresses: one CC from before plus three gives four.
    X list("a@x.com;b@x.com;c@x.com");
    ASSERT_TRUE(e->AddMultipleCC(list));
    EXPECT_EQ(e->get_NumCC(), 4);
    EXPECT_NE(field("CC"), "<none>");
    // A single add leaves the field last in the header, spelled "Cc". The std::string on the right
    // makes this a comparison of text and not of two pointers.
    X d("d@x.com");
    ASSERT_TRUE(e->AddCC(none, d));
    EXPECT_EQ(tree().m_header.getMimeField(tree().m_header.getNumFields() - 1)->m_name.getString(),
              std::string("Cc"));

    // Single quotes around a name are stripped. Index 2 is right because john and bob already hold
    // 0 and 1.
    X quotedName("'John'"), qa("j@x.com");
    ASSERT_TRUE(e->AddTo(quotedName, qa));
    e->GetToName(2, got);
    EXPECT_STREQ(got.getUtf8(), "John");
    // An index past the end is reported in two ways: GetToAddr succeeds with an empty string,
    // GetTo fails. A loop can't use GetToAddr's result to find the end.
    EXPECT_TRUE(e->GetToAddr(99, got));
    EXPECT_STREQ(got.getUtf8(), "");
    EXPECT_FALSE(e->GetTo(99, got));
    // A name without an address is refused, and so is an empty list, each with its own error text.
    X empty("");
    EXPECT_FALSE(e->AddTo(n, empty));
    EXPECT_NE(lastError().find("No Email Address was provided"), std::string::npos);
    EXPECT_FALSE(e->AddMultipleTo(empty));
    EXPECT_NE(lastError().find("No email addresses."), std::string::npos);
}

TEST_F(EmailObject, ReadOnlyRefusesListChangesButNotSingleAdds)
{
    e->put_ReadOnly(true);
    X list("a@x.com"), n("N");
    EXPECT_FALSE(e->AddMultipleCC(list));
    EXPECT_NE(lastError().find("read-only"), std::string::npos);
    // The single add still works on a read-only message, while ClearCC, which returns nothing,
    // silently does nothing. The count of 1 proves three things: the list was refused whole, the
    // single add was stored and the clear removed nothing.
    EXPECT_TRUE(e->AddCC(n, list));
    e->ClearCC();
    EXPECT_EQ(e->get_NumCC(), 1);
    e->put_ReadOnly(false);
}

TEST_F(EmailObject, FromSenderAndBounceAddress)
{
    // The Q-encoded bytes C3 A9 and C3 B4 are UTF-8 for two accented letters, which the name
    // getter returns decoded.
    X from("=?utf-8?Q?J=C3=A9r=C3=B4me?= <jerome@example.com>");
    e->put_From(from);
    X got;
    e->get_FromName(got);
    EXPECT_STREQ(got.getUtf8(), "J\xC3\xA9r\xC3\xB4me");
    // With no Sender set, the bounce address falls back to the From address. Once a Sender is set,
    // it wins.
    e->get_BounceAddress(got);
    EXPECT_STREQ(got.getUtf8(), "jerome@example.com");
    X sender("bounce@example.com");
    e->put_Sender(sender);
    e->get_BounceAddress(got);
    EXPECT_STREQ(got.getUtf8(), "bounce@example.com");
    // Changing the From name also resets Sender to the From address, so the bounce address set
    // above is lost. A caller who wants a separate Sender has to set it after the name.
    X name("New Name");
    e->put_FromName(name);
    e->get_Sender(got);
    EXPECT_STREQ(got.getUtf8(), "jerome@example.com");
    // Without a name the field is the bare address, with no angle brackets.
    X empty("");
    e->put_FromName(empty);
    EXPECT_EQ(field("From"), "jerome@example.com");
    // Text with no address in it leaves the old From address in place.
    X noAt("no address here");
    e->put_FromAddress(noAt);
    e->get_FromAddress(got);
    EXPECT_STREQ(got.getUtf8(), "jerome@example.com");
    // The reverse path: the bounce field first, angle brackets removed.
    X br("<rp@example.com>");
    e->put_BounceAddress(br);
    StringBuffer rp;
    LogNull log;
    e->getSmtpReversePath(rp, log);
    EXPECT_STREQ(rp.getString(), "rp@example.com");
}

TEST_F(EmailObject, HeaderFieldMembers)
{
    X name("X-Thing"), v1("one"), v2("two");
    EXPECT_TRUE(e->AddHeaderField(name, v1));
    // The second call replaces the value, it does not add a second field. Counting over the whole
    // header shows this, since field() returns one value and would hide a duplicate.
    EXPECT_TRUE(e->AddHeaderField(name, v2));
    EXPECT_EQ(field("X-Thing"), "two");
    int count = 0;
    for (int i = 0; i < tree().getNumHeaderFields(); ++i)
        count += tree().m_header.getMimeField(i)->nameEquals("X-Thing");
    EXPECT_EQ(count, 1);
    // AddHeaderField2 keeps the existing field and adds another of the same name, so the count
    // goes from 1 to 2.
    e->AddHeaderField2(name, v1);
    count = 0;
    for (int i = 0; i < tree().getNumHeaderFields(); ++i)
        count += tree().m_header.getMimeField(i)->nameEquals("X-Thing");
    EXPECT_EQ(count, 2);
    // From here on new fields go to the front, at index 0.
    e->put_PrependHeaders(true);
    X top("X-Top");
    e->AddHeaderField(top, v1);
    EXPECT_STREQ(tree().m_header.getMimeField(0)->m_name.getString(), "X-Top");
    // A name made of blanks only counts as missing.
    X spaces("   "), out;
    EXPECT_FALSE(e->GetHeaderField(spaces, out));
    EXPECT_NE(lastError().find("Field name is missing"), std::string::npos);
    // Setting To as a plain header field does not make a recipient: the recipient list stays
    // empty.
    X to("To"), toVal("x@y.z");
    e->AddHeaderField(to, toVal);
    EXPECT_EQ(e->get_NumTo(), 0);
    // X-Thing now has the values "two" and "one". Only "one" fits the pattern, an o, then
    // anything, then an e, so one matching field among several is enough.
    X pattern("o*e"), thing("X-Thing");
    EXPECT_TRUE(e->HasHeaderMatching(thing, pattern, false));
    DataBuffer mb;
    // A missing field is a success with no bytes, so callers must test the size and not the
    // result.
    X cs(""), missing("X-None");
    EXPECT_TRUE(e->GetMbHeaderField2(cs, missing, mb));
    EXPECT_EQ(mb.getSize(), 0u);
}

TEST_F(EmailObject, DatesInFourForms)
{
    X date("Tue, 15 Nov 1994 08:12:31 -0500");
    X name("Date");
    e->AddHeaderField(name, date);
    X s;
    // The getter converts to GMT: 08:12:31 at -0500 is 13:12:31. The stored field keeps the text
    // and offset it was given.
    e->get_EmailDateStr(s);
    EXPECT_STREQ(s.getUtf8(), "Tue, 15 Nov 1994 13:12:31 +0000");
    EXPECT_EQ(field("Date"), "Tue, 15 Nov 1994 08:12:31 -0500");
    // The setter, unlike AddHeaderField, normalises what it stores: 10:00 at +0200 becomes 08:00
    // at +0000.
    X plus2("Wed, 16 Nov 1994 10:00:00 +0200");
    e->put_EmailDateStr(plus2);
    EXPECT_EQ(field("Date"), "Wed, 16 Nov 1994 08:00:00 +0000");
    // Text that can't be read as a date leaves the earlier date untouched.
    X junk("yesterday-ish");
    e->put_EmailDateStr(junk);
    EXPECT_EQ(field("Date"), "Wed, 16 Nov 1994 08:00:00 +0000");
    // The caller owns the returned object and releases it. Its hour is the GMT hour, 8, not the 10
    // of the original text.
    ClsDateTime* dt = e->GetDt();
    ASSERT_NE(dt, nullptr);
    EXPECT_EQ(dt->getVornSysTime().m_hour, 8);
    EXPECT_TRUE(e->SetDt(*dt));
    dt->deleteSelf();
    // Counts from 16 November 1994, so it holds on a machine whose clock stands after early April
    // 2022.
    EXPECT_GT(e->get_NumDaysOld(), 10000);
    // With no Date field the age is the marker -9999, not a real number of days.
    e->RemoveHeaderField(name);
    EXPECT_EQ(e->get_NumDaysOld(), -9999);
}

TEST_F(EmailObject, LocalDateStrNamesTheZoneOffset)
{
    // The zone names are tz database names. In the Etc group the sign is reversed, so Etc/GMT-2
    // lies two hours ahead of GMT: 13:12:31 becomes 15:12:31 +0200. New York is on standard time
    // in November, hence -0500.
    struct Case {
        const char* tz;
        const char* want;
    } cases[] = {
        {"UTC", "Tue, 15 Nov 1994 13:12:31 +0000"},
        {"Etc/GMT-2", "Tue, 15 Nov 1994 15:12:31 +0200"},
        {"America/New_York", "Tue, 15 Nov 1994 08:12:31 -0500"},
    };
    // Set once for all rows. Each turn writes the date back as local text, but it is still the
    // same instant, so the next row starts from the same time.
    X date("Tue, 15 Nov 1994 08:12:31 -0500");
    X name("Date");
    e->AddHeaderField(name, date);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        // Declared inside the loop so that each zone covers both the reading and the writing of
        // its own row.
        TzScope tz(c.tz);
        X s;
        e->get_LocalDateStr(s);
        EXPECT_STREQ(s.getUtf8(), c.want);
        // The text reads back as the same instant.
        e->put_LocalDateStr(s);
        X gmt;
        e->get_EmailDateStr(gmt);
        EXPECT_STREQ(gmt.getUtf8(), "Tue, 15 Nov 1994 13:12:31 +0000");
    }
}

TEST_F(EmailObject, ReceiptDistListAndMessageId)
{
    // The field's presence is not enough: with the value "yes" the getter still says false, until
    // the setter turns it on.
    X rr("VNX-ReturnReceipt"), lower("yes");
    e->AddHeaderField(rr, lower);
    EXPECT_FALSE(e->get_ReturnReceipt());
    e->put_ReturnReceipt(true);
    EXPECT_TRUE(e->get_ReturnReceipt());
    // Turning receipts off also removes a Disposition-Notification-To field that was added by
    // hand.
    X dnt("Disposition-Notification-To"), who("a@b.c");
    e->AddHeaderField(dnt, who);
    e->put_ReturnReceipt(false);
    EXPECT_EQ(field("Disposition-Notification-To"), "<none>");
    // Blanks around the path are trimmed on the way in or out.
    X path("  /tmp/list.txt "), got;
    e->put_FileDistList(path);
    e->get_FileDistList(got);
    EXPECT_STREQ(got.getUtf8(), "/tmp/list.txt");
    // True keeps an id that is already there, false replaces it.
    std::string id = field("Message-ID");
    e->GenerateMessageID(true);
    EXPECT_EQ(field("Message-ID"), id);
    e->GenerateMessageID(false);
    EXPECT_NE(field("Message-ID"), id);
}

TEST_F(EmailObject, EncodedWordMethods)
{
    // An empty charset name means utf-8 here. In the Q form the comma becomes =2C and the space an
    // underscore, and the accented letter takes two bytes, =C3=A9. In iso-8859-1 the same letter
    // is the single byte =E9.
    X text("a,b \xC3\xA9"), cs(""), out;
    EXPECT_TRUE(e->BEncodeString(text, cs, out));
    EXPECT_STREQ(out.getUtf8(), "=?utf-8?B?YSxiIMOp?=");
    EXPECT_TRUE(e->QEncodeString(text, cs, out));
    EXPECT_STREQ(out.getUtf8(), "=?utf-8?Q?a=2Cb_=C3=A9?=");
    X latin1("iso-8859-1");
    EXPECT_TRUE(e->QEncodeString(text, latin1, out));
    EXPECT_STREQ(out.getUtf8(), "=?iso-8859-1?Q?a=2Cb_=E9?=");
    // A byte order mark with nothing after it gives an empty result, not an encoded word with no
    // content.
    DataBuffer bom;
    bom.append("\xEF\xBB\xBF", 3);
    X utf8("utf-8");
    EXPECT_TRUE(e->QEncodeBytes(bom, utf8, out));
    EXPECT_STREQ(out.getUtf8(), "");
}

// One row: a body text, the preferred charset and the charset the message should then report. An
// empty expectation means that no charset is reported, as for plain ASCII.
struct CharsetChoice {
    const char* name;
    const char* text;
    const char* preferred;
    const char* expect;
};

TEST_F(EmailObject, CharsetChosenForTextBodies)
{
    // Text that fits iso-8859-1 gets it even when utf-8 is preferred. Cyrillic gets iso-8859-5
    // unless a preference is given, and Cyrillic mixed with Greek falls to utf-8. The German
    // literal is split because the following e is a hex digit and would be read as part of the
    // escape.
    const CharsetChoice cases[] = {
        {"Ascii", "plain", "", ""},
        {"German", "Gr\xC3\xBC\xC3\x9F" "e", "", "iso-8859-1"},
        {"Russian", "\xD0\x9F\xD1\x80\xD0\xB8", "", "iso-8859-5"},
        {"RussianPreferred1251", "\xD0\x9F\xD1\x80\xD0\xB8", "windows-1251", "windows-1251"},
        {"RussianAndGreek", "\xD0\x9F\xD1\x80\xD0\xB8 \xCE\x93\xCE\xB5", "", "utf-8"},
        {"RussianPreferredUtf8", "\xD0\x9F\xD1\x80\xD0\xB8", "utf-8", "utf-8"},
        {"LatinPreferredUtf8", "caf\xC3\xA9", "utf-8", "iso-8859-1"},
    };
    for (const auto& c : cases) {
        // A new message for each row, so that a charset chosen for one text can't carry over to
        // the next.
        ClsEmail* m = ClsEmail::createNewCls();
        X pref(c.preferred), body(c.text), got;
        m->put_PreferredCharset(pref);
        m->put_Body(body);
        m->get_Charset(got);
        EXPECT_STREQ(got.getUtf8(), c.expect) << c.name;
        m->deleteSelf();
    }
}

TEST_F(EmailObject, BodiesAndAlternatives)
{
    // The type is judged from the body text. An upper-case BODY tag makes it HTML, but the html
    // tag with an attribute below leaves it text/plain.
    X caps("<BODY>hello</BODY>");
    e->put_Body(caps);
    EXPECT_STREQ(tree().m_sbContentType.getString(), "text/html");
    ClsEmail* m = ClsEmail::createNewCls();
    X lang("<html lang=en>x");
    m->put_Body(lang);
    bool c;
    EXPECT_STREQ(m->getInternalEmail4(c)->m_sbContentType.getString(), "text/plain");
    X plain("plain text");
    EXPECT_TRUE(m->AddPlainTextAlternativeBody(plain));
    X html("<html><body>H</body></html>");
    EXPECT_TRUE(m->AddHtmlAlternativeBody(html));
    // With both alternatives present get_Body returns the HTML one; the plain text has its own
    // getter.
    X got;
    m->get_Body(got);
    EXPECT_NE(std::string(got.getUtf8()).find("<body>H</body>"), std::string::npos);
    EXPECT_TRUE(m->GetPlainTextBody(got));
    EXPECT_STREQ(got.getUtf8(), "plain text");
    // The second calendar replaces the first: plain, HTML and one calendar make three.
    X ical("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"), method("REQUEST");
    EXPECT_TRUE(m->AddiCalendarAlternativeBody(ical, method));
    EXPECT_TRUE(m->AddiCalendarAlternativeBody(ical, method));
    EXPECT_EQ(m->get_NumAlternatives(), 3);
    m->RemoveHtmlAlternative();
    EXPECT_FALSE(m->HasHtmlBody());
    EXPECT_FALSE(m->GetHtmlBody(got));
    m->deleteSelf();

    ClsEmail* mb = ClsEmail::createNewCls();
    // For an unknown charset name the outcome depends on the length: four bytes are accepted, five
    // are refused.
    X unknown("no-such-charset");
    DataBuffer four, five;
    four.append("abcd", 4);
    five.append("abcde", 5);
    EXPECT_TRUE(mb->SetMbPlainTextBody(unknown, four));
    EXPECT_FALSE(mb->SetMbPlainTextBody(unknown, five));
    mb->deleteSelf();
}

TEST_F(EmailObject, CharsetsOfAlternativesAndTextBodyTypes)
{
    X plain("plain \xD0\x9F"), html("<html><head></head><body>\xD0\x9F</body></html>");
    ASSERT_TRUE(e->AddPlainTextAlternativeBody(plain));
    ASSERT_TRUE(e->AddHtmlAlternativeBody(html));
    // Setting the charset on the whole message reaches both alternatives. The HTML also gets the
    // name written into its markup: the head given above was empty, yet the stored body contains
    // "windows-1251".
    X cs("windows-1251"), got;
    ASSERT_TRUE(e->put_Charset(cs));
    e->get_Charset(got);
    EXPECT_STREQ(got.getUtf8(), "windows-1251");
    Email2* h = tree().getHtmlAlternative();
    Email2* p = tree().getPlainTextAlternative();
    ASSERT_TRUE(h && p);
    EXPECT_STREQ(h->m_charset.getName(), "windows-1251");
    EXPECT_STREQ(p->m_charset.getName(), "windows-1251");
    EXPECT_STREQ(h->m_sbEncoding.getString(), "quoted-printable");
    EXPECT_TRUE(h->m_bodyData.containsSubstring("windows-1251", 0));

    ClsEmail* m = ClsEmail::createNewCls();
    // The type argument is changed in place: the charset parameter is cut off and only "text/html"
    // is left in the caller's string.
    X text("x"), type("text/html; charset=utf-8");
    m->SetTextBody(text, type);
    EXPECT_STREQ(type.getUtf8(), "text/html");
    bool c;
    EXPECT_STREQ(m->getInternalEmail4(c)->m_sbContentType.getString(), "text/html");
    X more(" more");
    m->AppendToBody(more);
    X body;
    m->get_Body(body);
    EXPECT_NE(std::string(body.getUtf8()).find("more"), std::string::npos);
    m->deleteSelf();
}

TEST_F(EmailObject, ReplacePatterns)
{
    // Setting A again drops its old entry and adds the new one at the end, so B moves to index 0
    // and A lands at index 1 with the value 3. Indexes held by a caller are stale after such a
    // call.
    X a("A"), b("B"), ra("1"), rb("2"), ra2("3"), out;
    EXPECT_TRUE(e->SetReplacePattern(a, ra));
    EXPECT_TRUE(e->SetReplacePattern(b, rb));
    EXPECT_TRUE(e->SetReplacePattern(a, ra2));
    EXPECT_EQ(e->get_NumReplacePatterns(), 2);
    EXPECT_TRUE(e->GetReplacePattern(0, out));
    EXPECT_STREQ(out.getUtf8(), "B");
    EXPECT_TRUE(e->GetReplaceString(1, out));
    EXPECT_STREQ(out.getUtf8(), "3");
    EXPECT_TRUE(e->GetReplaceString2(a, out));
    EXPECT_STREQ(out.getUtf8(), "3");
    X empty("");
    EXPECT_FALSE(e->SetReplacePattern(empty, ra));
    EXPECT_FALSE(e->GetReplacePattern(5, out));

    // The pairs run in list order, each on the result of the one before: x becomes y, then y
    // becomes z. The order of the pairs therefore changes the outcome.
    ExtPtrArray pairs;
    pairs.m_ownsObjects = true;
    pairs.appendObject(StringPair::createNewObject2("x", "y"));
    pairs.appendObject(StringPair::createNewObject2("y", "z"));
    StringBuffer s("x");
    Email2::replaceStringsSb(pairs, s);
    EXPECT_STREQ(s.getString(), "z");
}

}  // namespace
