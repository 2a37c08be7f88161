// The RSS and Atom objects: feeds written here read by python's
// xml.etree and minidom, feeds written by python read here, downloads from
// python's http.server.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "VnAtom.h"
#include "VnAtomW.h"
#include "VnDateTime.h"
#include "VnRss.h"
#include "VnRssW.h"
#include "VnString.h"
#include "VnTask.h"
#include "WebTestSupport.h"

using namespace web_test;

namespace {

// Runs python on a file; its output.
std::string python(const std::string& dir, const std::string& code, const std::string& xml)
{
    writeFile(dir + "/feed.xml", xml);
    writeFile(dir + "/check.py", code);
    bool ok = false;
    std::string out = vorntest::runCommand("/usr/bin/python3 '" + dir + "/check.py' '" + dir + "/feed.xml'", &ok);
    EXPECT_TRUE(ok) << out;
    return out;
}

class Feeds : public ::testing::Test {
protected:
    void SetUp() override { m_dir = vorntest::makeTempDir("feeds"); }
    void TearDown() override { vorntest::removeTree(m_dir); }
    std::string m_dir;
};

TEST_F(Feeds, RssWrittenHereReadsInPython)
{
    VnRss rss;
    rss.NewRss();
    EXPECT_EQ(rss.get_NumChannels(), 0);
    VnRss* ch = rss.AddNewChannel();
    ASSERT_NE(ch, nullptr);
    ch->SetString("title", "News & <Views>");
    ch->SetString("title", "News & <Views> 2");
    ch->SetString("link", "http://example.test/");
    ch->SetInt("ttl", 60);
    for (int i = 0; i < 3; ++i) {
        VnRss* item = ch->AddNewItem();
        ASSERT_NE(item, nullptr);
        item->SetString("title", ("item " + std::to_string(i)).c_str());
        item->SetString("guid", ("id-" + std::to_string(i)).c_str());
        item->SetAttr("guid", "isPermaLink", "false");
        item->SetDateStr("pubDate", "Tue, 05 Mar 2024 10:20:30 GMT");
        delete item;
    }
    VnString xml;
    ASSERT_TRUE(rss.ToXmlString(xml));
    std::string out = python(m_dir, R"(
import sys, xml.etree.ElementTree as ET, email.utils
root = ET.parse(sys.argv[1]).getroot()
print(root.tag, root.get("version"))
ch = root.find("channel")
print(len(root.findall("channel")), ch.findtext("title"), ch.findtext("ttl"), len(ch.findall("title")))
for it in ch.findall("item"):
    d = email.utils.parsedate_to_datetime(it.findtext("pubDate"))
    print(it.findtext("title"), it.find("guid").get("isPermaLink"), int(d.timestamp()))
)",
                             xml.getString());
    EXPECT_EQ(out,
              "rss 2.0\n1 News & <Views> 2 60 1\n"
              "item 0 false 1709634030\nitem 1 false 1709634030\nitem 2 false 1709634030\n");
    delete ch;
}

TEST_F(Feeds, RssWrittenByPythonReadsHere)
{
    std::string out = python(m_dir, R"(
import sys, xml.etree.ElementTree as ET
rss = ET.Element("rss", version="2.0")
ch = ET.SubElement(rss, "channel")
ET.SubElement(ch, "title").text = "Caf\u00e9 &amp; more"
ET.SubElement(ch, "description").text = "<b>bold</b>"
for i in range(2):
    it = ET.SubElement(ch, "item")
    ET.SubElement(it, "title").text = "t%d" % i
    ET.SubElement(it, "enclosure", url="http://x.test/%d.mp3" % i, length="12", type="audio/mpeg")
    ET.SubElement(it, "pubDate").text = "Wed, 06 Mar 2024 01:02:03 +0100"
ET.ElementTree(rss).write(sys.argv[1], encoding="utf-8", xml_declaration=True)
print(open(sys.argv[1], encoding="utf-8").read())
)",
                             "");
    VnRss rss;
    ASSERT_TRUE(rss.LoadRssString(out.c_str())) << rss.lastErrorText();
    EXPECT_EQ(rss.get_NumItems(), 0);
    VnRss* ch = rss.GetChannel(0);
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(rss.GetChannel(-1), nullptr);
    EXPECT_EQ(rss.GetChannel(1), nullptr);
    // The stored text "Café &amp; more" comes back with the reference decoded.
    EXPECT_STREQ(ch->getString("title"), "Caf\xC3\xA9 & more");
    EXPECT_STREQ(ch->getString("description"), "<b>bold</b>");
    EXPECT_STREQ(ch->getString("absent"), "");
    EXPECT_EQ(ch->GetInt("title"), 0);
    ASSERT_EQ(ch->get_NumItems(), 2);
    VnRss* item = ch->GetItem(1);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->getAttr("enclosure", "url"), "http://x.test/1.mp3");
    EXPECT_STREQ(item->getDateStr("pubDate"), "Wed, 06 Mar 2024 00:02:03 GMT");
    VnString s;
    EXPECT_FALSE(item->MGetString("title", 1, s));
    EXPECT_FALSE(item->MSetString("title", 1, "x"));
    EXPECT_EQ(item->GetCount("title"), 1);
    ch->Remove("item");
    EXPECT_EQ(ch->get_NumItems(), 0);
    // The view taken before keeps its element.
    EXPECT_STREQ(item->getString("title"), "t1");
    delete item;
    delete ch;
}

TEST_F(Feeds, AtomWrittenHereReadsInPython)
{
    VnAtom atom;
    atom.NewFeed();
    EXPECT_EQ(atom.get_NumEntries(), 0);
    EXPECT_EQ(atom.AddElement("title", "Feed <1>"), 0);
    EXPECT_EQ(atom.AddElement("title", "Feed 2"), 1);
    EXPECT_EQ(atom.GetElementCount("title"), 2);
    atom.AddLink("self", "http://example.test/feed", "", "");
    atom.AddPerson("author", "Ann", "", "ann@example.test");
    atom.AddEntry("<entry><title>e1</title><link rel=\"alternate\" href=\"http://example.test/e1\"/></entry>");
    atom.AddEntry("not xml");
    EXPECT_EQ(atom.get_NumEntries(), 1);
    VnAtom* e = atom.GetEntry(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->AddElementHtml("content", "<p>a &amp; b</p>"), 0);
    EXPECT_EQ(e->AddElementXHtml("summary", "<div><b>x</b></div>"), 0);
    EXPECT_EQ(e->AddElementXHtml("broken", "no markup"), -1);
    EXPECT_EQ(e->AddElementDateStr("updated", "Tue, 05 Mar 2024 10:20:30 GMT"), 0);
    EXPECT_STREQ(e->getElementDateStr("updated", 0), "Tue, 05 Mar 2024 10:20:30 GMT");
    EXPECT_STREQ(e->getElement("content", 0), "<p>a & b</p>");
    EXPECT_NE(std::string(e->getElement("summary", 0)).find("<b>x</b>"), std::string::npos);
    EXPECT_STREQ(atom.getLinkHref("*"), "http://example.test/feed");
    EXPECT_STREQ(e->getLinkHref("alt*"), "http://example.test/e1");
    delete e;
    VnString xml;
    ASSERT_TRUE(atom.ToXmlString(xml));
    std::string out = python(m_dir, R"(
import re, sys, xml.dom.minidom, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
g = root.find("generator")
print(root.tag, g.text, g.get("version"), [t.text for t in root.findall("title")])
print(root.find("link").attrib, [c.tag for c in root.find("author")])
e = root.find("entry")
print(e.findtext("content"), e.find("content").get("type"), e.find("summary").get("type"))
print(re.sub(r">\s+<", "><", ET.tostring(e.find("summary")[0]).decode().strip()), e.findtext("updated"), e.find("broken").get("type"))
xml.dom.minidom.parse(sys.argv[1])
)",
                             xml.getString());
    EXPECT_EQ(out,
              "feed Vorn 2.0 ['Feed <1>', 'Feed 2']\n"
              "{'rel': 'self', 'href': 'http://example.test/feed'} ['name', 'email']\n"
              "<p>a &amp; b</p> html application/xhtml+xml\n"
              "<div><b>x</b></div> 2024-03-05T10:20:30Z application/xhtml+xml\n");
}

TEST_F(Feeds, AtomUpdatesAndDates)
{
    VnAtom atom;
    atom.NewEntry();
    EXPECT_TRUE(atom.LoadXml("<entry><title type=\"xhtml\"><div>t</div></title><when>not a date</when></entry>"));
    atom.UpdateElement("title", 0, "plain");
    VnString s;
    EXPECT_TRUE(atom.GetElementAttr("title", 0, "type", s) == false);
    EXPECT_STREQ(atom.getElement("title", 0), "plain");
    atom.UpdateElement("new", 0, "made");
    EXPECT_STREQ(atom.getElement("new", 0), "made");
    atom.UpdateElement("new", 3, "no");
    EXPECT_FALSE(atom.get_LastMethodSuccess() && atom.GetElementCount("new") != 1);
    EXPECT_EQ(atom.GetElementCount("new"), 1);
    EXPECT_FALSE(atom.GetElementDateStr("when", 0, s));
    atom.UpdatePerson("author", 0, "x", "", "");
    EXPECT_FALSE(atom.HasElement("author"));
    atom.AddPerson("author", "A", "", "a@x");
    atom.UpdatePerson("author", 0, "B", "", "b@x");
    EXPECT_STREQ(atom.getPersonInfo("author", 0, "name"), "B");
    EXPECT_STREQ(atom.getPersonInfo("author", 0, "uri"), "");
    EXPECT_TRUE(atom.GetPersonInfo("author", 0, "uri", s));
}

// Feed dates go through the one reader: ISO 8601 and RFC 822 forms with
// their comments and offsets; a text that names no date gives no date
// (false, null, empty text), never the current time.
TEST_F(Feeds, DatesByTheOneReader)
{
    VnAtom atom;
    atom.NewEntry();
    ASSERT_TRUE(atom.LoadXml("<entry><updated>2024-03-05T11:20:30+01:00</updated>"
                             "<published>Tue, 05 Mar 2024 10:20:30 GMT</published>"
                             "<when>not a date</when></entry>"));
    _SYSTEMTIME st = {};
    ASSERT_TRUE(atom.GetElementDate("updated", 0, st));
    std::unique_ptr<VnDateTime> dt(atom.GetElementDt("updated", 0));
    ASSERT_NE(dt, nullptr);
    EXPECT_EQ(dt->GetAsUnixTime64(false), 1709634030LL);
    dt.reset(atom.GetElementDt("published", 0));
    ASSERT_NE(dt, nullptr);
    EXPECT_EQ(dt->GetAsUnixTime64(false), 1709634030LL);
    dt.reset(atom.GetElementDt("when", 0));
    EXPECT_EQ(dt, nullptr);
    EXPECT_NE(std::string(atom.lastErrorText()).find("not a date"), std::string::npos);
    dt.reset(atom.GetElementDt("absent", 0));
    EXPECT_EQ(dt, nullptr);
    _SYSTEMTIME kept = {};
    kept.wYear = 1999;
    EXPECT_FALSE(atom.GetElementDate("when", 0, kept));
    EXPECT_EQ(kept.wYear, 1999);
    EXPECT_EQ(atom.AddElementDateStr("bad", "32 Jan 2024 10:00:00 GMT"), -1);
    EXPECT_FALSE(atom.HasElement("bad"));
    EXPECT_GE(atom.AddElementDateStr("good", "Tue, 05 Mar 2024 (CET) 11:20:30 +0100"), 0);
    EXPECT_STREQ(atom.getElement("good", 0), "2024-03-05T10:20:30Z");

    VnRss rss;
    rss.NewRss();
    std::unique_ptr<VnRss> ch(rss.AddNewChannel());
    ASSERT_NE(ch, nullptr);
    ch->SetString("pubDate", "Tue,\r\n 05 Mar 2024 11:20:30 +0100 (CET)");
    ch->SetString("lastBuildDate", "yesterday");
    VnString s;
    ASSERT_TRUE(ch->GetDateStr("pubDate", s));
    EXPECT_STREQ(s.getUtf8(), "Tue, 05 Mar 2024 10:20:30 GMT");
    ASSERT_TRUE(ch->GetDateStr("lastBuildDate", s));
    EXPECT_STREQ(s.getUtf8(), "");
    _SYSTEMTIME none = {};
    none.wYear = 1999;
    ch->GetDate("lastBuildDate", none);
    EXPECT_EQ(none.wYear, 0);
    EXPECT_EQ(none.wMonth, 0);
    ch->SetDateStr("pubDate", "no date at all");
    ASSERT_TRUE(ch->GetDateStr("pubDate", s));
    EXPECT_STREQ(s.getUtf8(), "Tue, 05 Mar 2024 10:20:30 GMT");  // left as it was
}

TEST_F(Feeds, DownloadsFromPython)
{
    writeFile(m_dir + "/feed.rss",
              "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>served</title></channel></rss>");
    writeFile(m_dir + "/feed.atom", "<feed><title>atom served</title><entry><id>1</id></entry></feed>");
    writeFile(m_dir + "/junk.txt", "a.xml");
    vorn_test::ServerProcess server;
    int port = startFormPeer(server, m_dir);
    ASSERT_GT(port, 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";

    VnRss rss;
    ASSERT_TRUE(rss.DownloadRss((base + "feed.rss").c_str())) << rss.lastErrorText();
    VnRss* ch = rss.GetChannel(0);
    ASSERT_NE(ch, nullptr);
    EXPECT_STREQ(ch->getString("title"), "served");
    delete ch;
    // A body that is not XML (a short text ending ".xml") is not opened as a file.
    EXPECT_TRUE(rss.DownloadRss((base + "junk.txt").c_str()));
    EXPECT_EQ(rss.get_NumChannels(), 1);
    EXPECT_FALSE(rss.DownloadRss((base + "missing").c_str()));
    EXPECT_EQ(rss.get_NumChannels(), 1);

    VnAtom atom;
    ASSERT_TRUE(atom.DownloadAtom((base + "feed.atom").c_str())) << atom.lastErrorText();
    EXPECT_EQ(atom.get_NumEntries(), 1);
    EXPECT_STREQ(atom.getElement("title", 0), "atom served");
    VnTask* task = atom.DownloadAtomAsync((base + "feed.atom").c_str());
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(task->RunSynchronously());
    EXPECT_TRUE(task->GetResultBool());
    delete task;
    task = rss.DownloadRssAsync((base + "missing").c_str());
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(task->RunSynchronously());
    EXPECT_FALSE(task->GetResultBool());
    delete task;
    EXPECT_FALSE(atom.DownloadAtom((base + "missing").c_str()));
    EXPECT_EQ(atom.get_NumEntries(), 0);
    VnString xml;
    atom.ToXmlString(xml);
    EXPECT_NE(std::string(xml.getString()).find("<unnamed"), std::string::npos);
    server.stop();
}

TEST(FeedFaces, WideRssOwnsItsCallbackWhenAsked)
{
    expectOwnsCallbackFlag<VnRssW>();
}

TEST(FeedFaces, WideAtomOwnsItsCallbackWhenAsked)
{
    expectOwnsCallbackFlag<VnAtomW>();
}

}  // namespace
