// The language guess, linked domains and link unobfuscation of received
// e-mails.
#include <gtest/gtest.h>

#include <string>

#include "MailTestSupport.h"

using namespace vorn_test;

namespace {

// Appends whole copies of s, so a multi-byte UTF-8 character stays intact and n counts characters,
// not bytes: repeat(kCyr, 3) is three letters in six bytes. Zero or a negative n gives an empty
// string.
std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

// A single-part message; subject and body are UTF-8 and written in 8bit.
std::string message(const std::string& charset, const std::string& subject, const std::string& body)
{
    // The charset is only a label: the bytes stay UTF-8 even when the header names windows-1251 or
    // koi8-r.
    return "Subject: " + subject + "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=" + charset +
           "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + body + "\r\n";
}

std::string language(const std::string& mime)
{
    // Takes over the reference emailFromMime returns and drops it on every return path.
    ClsRef<ClsEmail> e(emailFromMime(mime));
    // A message that fails to parse yields a text no case expects, so the row fails by name
    // instead of dereferencing null.
    if (!e.p)
        return "(no e-mail)";
    XString s;
    e->get_Language(s);
    return s.getUtf8();
}

// One character each, of two bytes, or three for kViet, kTamil and kTelugu, so the counts given to
// repeat are letters.
const std::string kCyr = "\xd0\x96", kGreek = "\xce\xb1", kHebrew = "\xd7\x90", kArabic = "\xd8\xb9",
                  kLatin1 = "\xc3\xa9", kLatinExt = "\xc4\x8d", kViet = "\xe1\xba\xa1", kTamil = "\xe0\xae\x95",
                  kTelugu = "\xe0\xb0\x95";

}  // namespace

TEST(MailLanguage, GuessesByCharsetAndScripts)
{
    // Neighbouring rows pin a boundary from both sides, so changing a count can move a row across
    // it: 35 kHebrew against 39 kArabic gives arabic, but 45 against 39 gives hebrew; 20 kLatinExt
    // with 12 kViet gives vietnamese, but with 5 gives central.
    struct Case {
        const char* name;
        std::string mime;
        const char* want;
    } cases[] = {
        {"latin1 charset wins", message("iso-8859-1", "s", repeat(kCyr, 40)), "latin1"},
        {"ascii utf-8", message("utf-8", "hello", "plain text"), "latin1"},
        {"turkish charset", message("windows-1254", "s", repeat(kGreek, 10)), "turkish"},
        {"cyrillic subject", message("windows-1251", kCyr, "x"), "russian"},
        {"cyrillic body by competition", message("windows-1251", "s", repeat(kCyr, 10) + repeat(kLatin1, 30)),
         "russian"},
        {"greek beats cyrillic by count", message("utf-8", repeat(kGreek, 3) + repeat(kCyr, 2), "x"), "greek"},
        {"cyrillic first on a tie", message("utf-8", repeat(kGreek, 3) + repeat(kCyr, 3), "x"), "russian"},
        {"above 25 counts alike", message("utf-8", repeat(kCyr, 30) + repeat(kGreek, 40), "x"), "russian"},
        {"arabic in the same band", message("utf-8", "s", repeat(kHebrew, 35) + repeat(kArabic, 39)), "arabic"},
        {"hebrew a band higher", message("utf-8", "s", repeat(kHebrew, 45) + repeat(kArabic, 39)), "hebrew"},
        {"vietnamese", message("utf-8", "s", repeat(kLatinExt, 20) + repeat(kViet, 12)), "vietnamese"},
        {"central", message("utf-8", "s", repeat(kLatinExt, 20) + repeat(kViet, 5)), "central"},
        {"tamil body", message("utf-8", "s", repeat(kTamil, 3)), "tamil"},
        {"telugu body", message("utf-8", "s", kTelugu), "teluga"},
        {"koi8-r", message("koi8-r", kCyr, "x"), "russian"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(language(c.mime), c.want) << c.name;
    // An e-mail that was given no MIME text must still answer; either of two names is accepted.
    ClsRef<ClsEmail> empty(ClsEmail::createNewCls());
    XString s;
    empty->get_Language(s);
    EXPECT_TRUE(std::string(s.getUtf8()) == "latin1" || std::string(s.getUtf8()) == "unknown");
}

TEST(MailLanguage, LinkedDomainsAndUnSpamify)
{
    // The plain part and the HTML part share one host; the third href spells its first letter as a
    // character reference, which only decoding turns into http.
    std::string mime =
        "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nsee http://www.example.com/page and http://nodot/x\r\n"
        "--b\r\nContent-Type: text/html\r\n\r\n<html><body><!-- hidden -->"
        "<a href=\"http://user@mail.example.org/path?x=1\">one</a> "
        "<a href=\"http://www.example.com/other\">two</a> "
        "<a href=\"&#104;ttp://spam.example.net/\">three</a></body></html>\r\n--b--\r\n";
    ClsRef<ClsEmail> e(emailFromMime(mime));
    ASSERT_TRUE(e.p);
    // arrayText releases the array, so the result must not be used again; a null array becomes
    // "(null)" and fails the host checks below.
    std::string hosts = arrayText(e->GetLinkedDomains());
    EXPECT_NE(hosts.find("http://www.example.com"), std::string::npos) << hosts;
    EXPECT_NE(hosts.find("http://mail.example.org"), std::string::npos) << hosts;
    EXPECT_EQ(hosts.find("user@"), std::string::npos) << hosts;
    EXPECT_EQ(hosts.find("nodot"), std::string::npos) << hosts;
    // Stored once although both alternatives link it.
    EXPECT_EQ(hosts.find("http://www.example.com"), hosts.rfind("http://www.example.com")) << hosts;

    // Rewrites the e-mail in place, so the linked domains are read before it.
    e->UnSpamify();
    XString html;
    ASSERT_TRUE(e->GetHtmlBody(html));
    std::string h = html.getUtf8();
    EXPECT_EQ(h.find("<!--"), std::string::npos) << h;
    EXPECT_NE(h.find("http://spam.example.net/"), std::string::npos) << h;

    // Without an HTML part the text body must come through unchanged, its final CRLF included.
    ClsRef<ClsEmail> plain(emailFromMime("Subject: s\r\n\r\nno html here\r\n"));
    plain->UnSpamify();
    XString body;
    plain->get_Body(body);
    EXPECT_STREQ(body.getUtf8(), "no html here\r\n");
}
