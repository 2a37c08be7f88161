// The wide faces (wchar_t text) of the RSS and Atom classes: every method
// called with its result checked, feeds written here read by python's
// xml.etree, a feed python wrote read here, and downloads (also as tasks)
// from a python server on 127.0.0.1.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SYSTEMTIME.h"
#include "VnAtomW.h"
#include "VnDateTimeW.h"
#include "VnRssW.h"
#include "VnString.h"
#include "PythonScript.h"
#include "TzScope.h"
#include "VnTaskW.h"
#include "WebTestSupport.h"

using namespace web_test;

namespace {

// UTF-8 of wide text (UTF-32 here), and back.
std::string U(const wchar_t* s)
{
    // A null pointer becomes the text "(null)", so a getter that returned null shows up as a
    // readable mismatch in EXPECT_EQ instead of being dereferenced.
    if (!s)
        return "(null)";
    std::string out;
    for (; *s; ++s) {
        unsigned c = static_cast<unsigned>(*s);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4 + 6 + 6 bits: 0x20AC gives 0xE2 0x82 0xAC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Four bytes carry 3 + 6 + 6 + 6 bits. One element of the text must hold the whole
            // code point to get here; surrogate pairs are not joined.
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Widens byte by byte, which is right only for ASCII: a multi-byte UTF-8 character would become
// several wide ones. The tests use it for file paths.
std::wstring Wa(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

// python's reading of a feed.
std::string python(const std::string& dir, const std::string& code, const std::string& xml)
{
    // Each call overwrites the same feed.xml in dir; the script finds its path in sys.argv[1].
    writeFile(dir + "/feed.xml", xml);
    bool ok = false;
    std::string out = pyscript::run(dir, "check", code, {dir + "/feed.xml"}, &ok);
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. On failure the
    // script's output is shown and still returned to the caller.
    EXPECT_TRUE(ok) << out;
    return out;
}

// A fixed moment, Tuesday 5 March 2024 10:20:30, so the date texts can be compared exactly. Fields
// not assigned here stay zero.
_SYSTEMTIME march5()
{
    _SYSTEMTIME t = {};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 5;
    t.wHour = 10;
    t.wMinute = 20;
    t.wSecond = 30;
    t.isDst = -1;
    return t;
}

// gtest builds a new fixture object for each test, so every test gets its own directory, and
// TearDown removes it even after a failed ASSERT.
class WideFeeds : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("widefeeds"); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string dir;
};

}  // namespace

// Builds a channel, reads each value back through the wide getters, then has python parse the XML
// and finally loads that same XML again. The later steps depend on the values left by the earlier
// ones.
TEST_F(WideFeeds, RssBuiltThroughTheWideFace)
{
    VnRssW rss;
    EXPECT_EQ(rss.get_EventCallbackObject(), nullptr);
    rss.put_EventCallbackObject(nullptr);
    rss.NewRss();
    EXPECT_EQ(rss.get_NumChannels(), 0);
    // The caller owns the returned object, hence the unique_ptr. It acts as a handle: what is set
    // through ch later appears in the XML that rss writes.
    std::unique_ptr<VnRssW> ch(rss.AddNewChannel());
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(rss.get_NumChannels(), 1);
    // Holds a non-ASCII letter as well as & < >, so both the encoding and the XML escaping must
    // survive until python reads the title.
    ch->SetString(L"title", L"Caf\u00e9 & <more>");
    ch->SetInt(L"ttl", 45);
    EXPECT_EQ(ch->GetInt(L"ttl"), 45);
    ch->SetString(L"category", L"one");
    EXPECT_EQ(ch->GetCount(L"category"), 1);
    EXPECT_TRUE(ch->MSetString(L"category", 0, L"first"));
    // Only index 0 exists, so index 3 is refused; python later still finds "first" as the category
    // text.
    EXPECT_FALSE(ch->MSetString(L"category", 3, L"none"));
    ch->SetAttr(L"category", L"domain", L"d\u00f6main");
    EXPECT_TRUE(ch->MSetAttr(L"category", 0, L"scheme", L"s0"));
    EXPECT_EQ(U(ch->mGetAttr(L"category", 0, L"scheme")), "s0");
    VnString s;
    // SetAttr above took no index; reading at index 0 shows that it wrote to the first category.
    EXPECT_TRUE(ch->MGetAttr(L"category", 0, L"domain", s));
    EXPECT_EQ(std::string(s.getUtf8()), "d\xC3\xB6main");
    EXPECT_EQ(U(ch->mGetString(L"category", 0)), "first");
    EXPECT_TRUE(ch->MGetString(L"category", 0, s));
    EXPECT_EQ(U(ch->getAttr(L"category", L"domain")), "d\xC3\xB6main");
    EXPECT_EQ(U(ch->attr(L"category", L"scheme")), "s0");
    EXPECT_TRUE(ch->GetAttr(L"category", L"domain", s));

    _SYSTEMTIME t = march5();
    ch->SetDate(L"lastBuildDate", t);
    _SYSTEMTIME back = {};
    ASSERT_TRUE(ch->GetDate(L"lastBuildDate", back));
    EXPECT_EQ(back.wYear, 2024);
    EXPECT_EQ(back.wDay, 5);
    // The current time cannot be predicted, so the exact comparison waits for the fixed text that
    // replaces it below.
    ch->SetDateNow(L"pubDate");
    EXPECT_FALSE(U(ch->getDateStr(L"pubDate")).empty());
    ch->SetDateStr(L"pubDate", L"Tue, 05 Mar 2024 10:20:30 GMT");
    EXPECT_EQ(U(ch->dateStr(L"pubDate")), "Tue, 05 Mar 2024 10:20:30 GMT");
    EXPECT_TRUE(ch->GetDateStr(L"pubDate", s));

    std::unique_ptr<VnRssW> img(ch->AddNewImage());
    ASSERT_NE(img, nullptr);
    img->SetString(L"url", L"http://example.test/i.png");
    // A second handle to the same image: the url set through img is read through img2.
    std::unique_ptr<VnRssW> img2(ch->GetImage());
    ASSERT_NE(img2, nullptr);
    EXPECT_EQ(U(img2->string(L"url")), "http://example.test/i.png");
    for (int i = 0; i < 2; ++i) {
        // The handle is destroyed at the end of each turn, yet the items stay in the channel, as
        // the count of 2 after the loop shows.
        std::unique_ptr<VnRssW> item(ch->AddNewItem());
        ASSERT_NE(item, nullptr);
        item->SetString(L"title", (L"\u00e9l\u00e9ment " + std::to_wstring(i)).c_str());
    }
    EXPECT_EQ(ch->get_NumItems(), 2);
    // Indexes start at 0, so this is the second item, the one titled with 1.
    std::unique_ptr<VnRssW> item1(ch->GetItem(1));
    ASSERT_NE(item1, nullptr);
    EXPECT_EQ(U(item1->getString(L"title")), "\xC3\xA9l\xC3\xA9ment 1");
    EXPECT_TRUE(item1->GetString(L"title", s));

    VnString xml;
    ASSERT_TRUE(rss.ToXmlString(xml));
    EXPECT_EQ(U(rss.toXmlString()), xml.getUtf8());
    std::string out = python(dir, R"(
import sys, xml.etree.ElementTree as ET
ch = ET.parse(sys.argv[1]).getroot().find("channel")
c = ch.find("category")
print(ch.findtext("title"), ch.findtext("ttl"), c.text, c.get("domain"), c.get("scheme"))
print(ch.find("image").findtext("url"), [i.findtext("title") for i in ch.findall("item")])
)", xml.getUtf8());
    // The second line is python's own printing of a list, hence the brackets and single quotes
    // around the item titles.
    EXPECT_EQ(out, "Caf\xC3\xA9 & <more> 45 first d\xC3\xB6main s0\n"
                   "http://example.test/i.png ['\xC3\xA9l\xC3\xA9ment 0', '\xC3\xA9l\xC3\xA9ment 1']\n");

    // Written to a file and read back, through both loaders.
    writeFile(dir + "/w.rss", xml.getUtf8());
    VnRssW again;
    ASSERT_TRUE(again.LoadRssFile(Wa(dir + "/w.rss").c_str())) << U(again.lastErrorText());
    std::unique_ptr<VnRssW> ch2(again.GetChannel(0));
    ASSERT_NE(ch2, nullptr);
    EXPECT_EQ(U(ch2->getString(L"title")), "Caf\xC3\xA9 & <more>");
    // One call removes every element with that tag: both items go, and the count drops from 2 to
    // 0.
    ch2->Remove(L"item");
    EXPECT_EQ(ch2->get_NumItems(), 0);
    VnRssW fromText;
    ASSERT_TRUE(fromText.LoadRssString(L"<rss version=\"2.0\"><channel><title>\u00fcber</title></channel></rss>"));
    std::unique_ptr<VnRssW> ch3(fromText.GetChannel(0));
    // The literal is split because a hex escape takes all the hex digits that follow: in "\xBCber"
    // the b and e would be read as part of the number.
    EXPECT_EQ(U(ch3->getString(L"title")), "\xC3\xBC" "ber");
    EXPECT_EQ(fromText.GetChannel(1), nullptr);
    EXPECT_FALSE(fromText.LoadRssFile(Wa(dir + "/missing.rss").c_str()));
}

// Walks elements, attributes, links, persons, dates and entries in turn. What remains at the end
// is what python is expected to print, so changing a value midway can change the expected output
// below.
TEST_F(WideFeeds, AtomBuiltThroughTheWideFace)
{
    // The SYSTEMTIME dates are local time and the texts GMT: one zone for both.
    TzScope utc("UTC");
    VnAtomW atom;
    EXPECT_EQ(atom.get_EventCallbackObject(), nullptr);
    atom.put_EventCallbackObject(nullptr);
    atom.NewFeed();
    EXPECT_EQ(atom.get_NumEntries(), 0);
    // The return value is the index of the new element among those with the same tag: 0 for the
    // first title, 1 for the second.
    EXPECT_EQ(atom.AddElement(L"title", L"Flux \u00e9t\u00e9"), 0);
    EXPECT_EQ(atom.AddElement(L"title", L"second"), 1);
    EXPECT_TRUE(atom.HasElement(L"title"));
    EXPECT_EQ(atom.GetElementCount(L"title"), 2);
    atom.UpdateElement(L"title", 1, L"zweite");
    EXPECT_EQ(U(atom.getElement(L"title", 1)), "zweite");
    atom.DeleteElement(L"title", 1);
    EXPECT_EQ(atom.GetElementCount(L"title"), 1);
    atom.SetElementAttr(L"title", 0, L"xml:lang", L"fr");
    EXPECT_EQ(U(atom.getElementAttr(L"title", 0, L"xml:lang")), "fr");
    VnString s;
    EXPECT_TRUE(atom.GetElementAttr(L"title", 0, L"xml:lang", s));
    atom.SetElementAttr(L"title", 0, L"gone", L"x");
    atom.DeleteElementAttr(L"title", 0, L"gone");
    EXPECT_FALSE(atom.GetElementAttr(L"title", 0, L"gone", s));
    // For a missing attribute the bool form returns false and the pointer form returns null.
    EXPECT_EQ(atom.elementAttr(L"title", 0, L"gone"), nullptr);
    atom.SetTopAttr(L"xml:lang", L"de");
    EXPECT_EQ(U(atom.getTopAttr(L"xml:lang")), "de");
    EXPECT_EQ(U(atom.topAttr(L"xml:lang")), "de");
    EXPECT_TRUE(atom.GetTopAttr(L"xml:lang", s));

    atom.AddLink(L"self", L"http://example.test/feed", L"Feed", L"application/atom+xml");
    EXPECT_EQ(U(atom.getLinkHref(L"self")), "http://example.test/feed");
    // The self link is the only one in the feed, and "*" finds it without naming its rel.
    EXPECT_EQ(U(atom.linkHref(L"*")), "http://example.test/feed");
    EXPECT_TRUE(atom.GetLinkHref(L"self", s));
    atom.AddPerson(L"author", L"J\u00fcrgen", L"http://example.test/j", L"j@example.test");
    EXPECT_EQ(U(atom.getPersonInfo(L"author", 0, L"name")), "J\xC3\xBCrgen");
    atom.UpdatePerson(L"author", 0, L"Anna", L"", L"a@example.test");
    EXPECT_EQ(U(atom.personInfo(L"author", 0, L"email")), "a@example.test");
    EXPECT_TRUE(atom.GetPersonInfo(L"author", 0, L"name", s));
    atom.AddPerson(L"contributor", L"C", L"", L"");
    atom.DeletePerson(L"contributor", 0);
    // Deleting the only contributor removes the element itself, not just its name and other
    // details.
    EXPECT_FALSE(atom.HasElement(L"contributor"));

    // Dates in the three forms; element content in its kinds.
    _SYSTEMTIME t = march5();
    EXPECT_EQ(atom.AddElementDate(L"updated", t), 0);
    // The getter answers in the RFC 822 form, while the XML holds the same moment as
    // 2024-03-05T10:20:30Z, which python prints below.
    EXPECT_EQ(U(atom.getElementDateStr(L"updated", 0)), "Tue, 05 Mar 2024 10:20:30 GMT");
    _SYSTEMTIME back = {};
    ASSERT_TRUE(atom.GetElementDate(L"updated", 0, back));
    EXPECT_EQ(back.wHour, 10);
    atom.UpdateElementDateStr(L"updated", 0, L"Wed, 06 Mar 2024 11:00:00 GMT");
    EXPECT_EQ(U(atom.elementDateStr(L"updated", 0)), "Wed, 06 Mar 2024 11:00:00 GMT");
    // Puts 5 March back after the 6 March text, so the feed python reads has the first date again.
    atom.UpdateElementDate(L"updated", 0, t);
    EXPECT_TRUE(atom.GetElementDateStr(L"updated", 0, s));
    EXPECT_STREQ(s.getUtf8(), "Tue, 05 Mar 2024 10:20:30 GMT");
    VnDateTimeW dt;
    ASSERT_TRUE(dt.SetFromRfc822(L"Thu, 07 Mar 2024 12:00:00 GMT"));
    EXPECT_EQ(atom.AddElementDt(L"published", dt), 0);
    std::unique_ptr<VnDateTimeW> got(atom.GetElementDt(L"published", 0));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(U(got->getAsRfc822(false)), "Thu, 07 Mar 2024 12:00:00 GMT");
    ASSERT_TRUE(dt.SetFromRfc822(L"Fri, 08 Mar 2024 12:00:00 GMT"));
    atom.UpdateElementDt(L"published", 0, dt);
    EXPECT_EQ(U(atom.getElementDateStr(L"published", 0)), "Fri, 08 Mar 2024 12:00:00 GMT");
    EXPECT_EQ(atom.AddElementDateStr(L"edited", L"Sat, 09 Mar 2024 01:02:03 GMT"), 0);

    atom.AddEntry(L"<entry><title>e\u00e9</title></entry>");
    ASSERT_EQ(atom.get_NumEntries(), 1);
    // Changes made through e reach the feed: python finds the content and extra elements added
    // here inside the entry.
    std::unique_ptr<VnAtomW> e(atom.GetEntry(0));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(U(e->element(L"title", 0)), "e\xC3\xA9");
    EXPECT_EQ(e->AddElementHtml(L"content", L"<p>a &amp; b</p>"), 0);
    e->UpdateElementHtml(L"content", 0, L"<p>c &amp; d</p>");
    // The getter gives the ampersand decoded, "c & d", whereas python, undoing only the XML
    // escaping, still sees "c &amp; d".
    EXPECT_EQ(U(e->getElement(L"content", 0)), "<p>c & d</p>");
    EXPECT_EQ(e->AddElementXHtml(L"summary", L"<div><b>x</b></div>"), 0);
    e->UpdateElementXHtml(L"summary", 0, L"<div><i>y</i></div>");
    // Only the inner fragment is looked for, so the markup around it may vary.
    EXPECT_NE(U(e->getElement(L"summary", 0)).find("<i>y</i>"), std::string::npos);
    EXPECT_EQ(e->AddElementXml(L"extra", L"<thing n=\"1\"/>"), 0);
    e->UpdateElementXml(L"extra", 0, L"<thing n=\"2\"/>");
    EXPECT_NE(U(e->getElement(L"extra", 0)).find("n=\"2\""), std::string::npos);
    EXPECT_TRUE(e->GetElement(L"content", 0, s));

    VnString xml;
    ASSERT_TRUE(atom.ToXmlString(xml));
    EXPECT_EQ(U(atom.toXmlString()), xml.getUtf8());
    std::string out = python(dir, R"(
import sys, xml.etree.ElementTree as ET
r = ET.parse(sys.argv[1]).getroot()
print(r.tag, r.findtext("title"), r.find("link").get("href"), r.find("author").findtext("name"))
print(r.findtext("updated"), r.findtext("published"), r.findtext("edited"))
e = r.find("entry")
print(e.findtext("title"), e.findtext("content"), e.find("extra")[0].get("n"))
)", xml.getUtf8());
    // ElementTree prefixes a tag with its namespace in braces, so the bare "feed" also shows that
    // the root carries no default namespace. The final 2 comes from the child element of extra, so
    // that XML was stored as markup, not as escaped text.
    EXPECT_EQ(out, "feed Flux \xC3\xA9t\xC3\xA9 http://example.test/feed Anna\n"
                   "2024-03-05T10:20:30Z 2024-03-08T12:00:00Z 2024-03-09T01:02:03Z\n"
                   "e\xC3\xA9 <p>c &amp; d</p> 2\n");

    VnAtomW entry;
    entry.NewEntry();
    ASSERT_TRUE(entry.LoadXml(L"<entry><title>t\u00e9</title><id>x</id></entry>"));
    EXPECT_EQ(U(entry.getElement(L"title", 0)), "t\xC3\xA9");
    EXPECT_EQ(U(entry.getElement(L"id", 0)), "x");
}

// Each class downloads once directly and once as a task, with existing and missing paths split
// between them so that both outcomes are seen.
TEST_F(WideFeeds, DownloadsAlsoAsTasks)
{
    writeFile(dir + "/feed.rss",
              "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>wide served</title></channel></rss>");
    writeFile(dir + "/feed.atom", "<feed><title>atom wide</title><entry><id>1</id></entry></feed>");
    vorn_test::ServerProcess server;
    int port = startFormPeer(server, dir);
    ASSERT_GT(port, 0);
    const std::wstring base = L"http://127.0.0.1:" + std::to_wstring(port) + L"/";

    VnRssW rss;
    ASSERT_TRUE(rss.DownloadRss((base + L"feed.rss").c_str())) << U(rss.lastErrorText());
    std::unique_ptr<VnRssW> ch(rss.GetChannel(0));
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(U(ch->getString(L"title")), "wide served");
    EXPECT_FALSE(rss.DownloadRss((base + L"missing").c_str()));
    // The URL string is a temporary that dies at the end of this statement, before the task runs,
    // so the task needs its own copy of the text.
    std::unique_ptr<VnTaskW> t(rss.DownloadRssAsync((base + L"feed.rss").c_str()));
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->RunSynchronously());
    EXPECT_TRUE(t->GetResultBool());

    VnAtomW atom;
    ASSERT_TRUE(atom.DownloadAtom((base + L"feed.atom").c_str())) << U(atom.lastErrorText());
    EXPECT_EQ(atom.get_NumEntries(), 1);
    EXPECT_EQ(U(atom.getElement(L"title", 0)), "atom wide");
    // reset deletes the finished RSS task before t takes over the new one.
    t.reset(atom.DownloadAtomAsync((base + L"missing").c_str()));
    ASSERT_NE(t, nullptr);
    // Running the task succeeds even though the download fails; the download's own outcome is read
    // separately from GetResultBool.
    ASSERT_TRUE(t->RunSynchronously());
    EXPECT_FALSE(t->GetResultBool());
    server.stop();
}
