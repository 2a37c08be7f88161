// Web pages saved as MHT and EML, read back by python's email parser. The
// site is served by python's http.server on 127.0.0.1. This program also
// converts local pages with frames, which changes the process's working
// directory: it stays a program of its own.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <unistd.h>

#include "../http/RecordPeer.h"
#include "MhtTestSupport.h"
#include "VnMht.h"
#include "VnMhtW.h"
#include "VnString.h"
#include "VnTask.h"
#include "VnTaskW.h"
#include "frame/LogBase.h"
#include "mht/ClsMht.h"
#include "mht/Mhtml.h"

using namespace mht_test;

namespace {

std::string g_root;
StaticSite* g_site = nullptr;

class MhtArchive : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_root = vorntest::makeTempDir("vn-mht-site");
        const std::string& r = g_root;
        writeFile(r + "/index.html",
                  "<html><head><title>Index</title>\n"
                  "<link rel=\"stylesheet\" href=\"style.css\">\n"
                  "<link rel=\"stylesheet\" media=\"print\" href=\"print.css\">\n"
                  "<style>@import \"imp.css\"; @import \"imp.css\"; p { color: red }</style>\n"
                  "<script src=\"app.js\"></script>\n"
                  "</head>\n<body onLoad=\"init()\">\n"
                  "<IMG SRC=\"img/logo.png\">\n<img src=\"img/logo.png\" alt=\"again\">\n"
                  "<img src=\"/img/photo.jpg\">\n<img src=\"file:///etc/hostname\">\n"
                  "<a href=\"other.html\">other</a> <a href=\"mailto:x@y.example\">m</a>\n"
                  "<table><tr><td background=\"img/bg.gif\">cell</td></tr></table>\n"
                  "</body></html>\n");
        writeFile(r + "/style.css", "body { background-image: url(img/bg2.png); }\n");
        writeFile(r + "/print.css", "body { color: black }\n");
        writeFile(r + "/imp.css", "h1 { color: blue }\n");
        writeFile(r + "/app.js", "function init() { return 1; }\n");
        writeFile(r + "/img/logo.png", pngBytes('L'));
        writeFile(r + "/img/photo.jpg", jpegBytes('P'));
        writeFile(r + "/img/bg.gif", gifBytes('B'));
        writeFile(r + "/img/bg2.png", pngBytes('2'));
        writeFile(r + "/img/f.gif", gifBytes('F'));
        writeFile(r + "/plain.html", "<html><head><title>Plain</title></head><body><p>caf\xC3\xA9</p></body></html>");
        writeFile(r + "/latin1.html",
                  "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"
                  "<title>L</title></head><body>caf\xE9</body></html>");
        writeFile(r + "/frames.html",
                  "<html><head><title>F</title></head><frameset><frame src=\"frame1.html\"></frameset></html>");
        writeFile(r + "/frame1.html",
                  "<html><head><title>F1</title></head><body><img src=\"img/logo.png\"><img src=\"img/f.gif\">"
                  "</body></html>");
        writeFile(r + "/selfimport.css", "@import \"selfimport.css\";\na { color: green }\n");
        writeFile(r + "/loop.html",
                  "<html><head><title>L</title><style>@import \"selfimport.css\";</style></head><body>x</body></html>");
        g_site = new StaticSite();
        ASSERT_TRUE(g_site->start(g_root));
    }
    static void TearDownTestSuite()
    {
        delete g_site;
        g_site = nullptr;
        vorntest::removeTree(g_root);
    }

    void SetUp() override { m_out = vorntest::makeTempDir("vn-mht-out"); }
    void TearDown() override { vorntest::removeTree(m_out); }

    std::string save(const std::string& name, const char* text)
    {
        std::string path = m_out + "/" + name;
        writeFile(path, text ? text : "");
        return path;
    }

    std::string m_out;
};

TEST_F(MhtArchive, WebPageOpensInPythonAsThePageWithItsResources)
{
    VnMht mht;
    VnString out;
    ASSERT_TRUE(mht.GetMHT(g_site->url("/index.html").c_str(), out)) << mht.lastErrorText();
    std::string path = save("index.mht", out.getString());
    Described d = describe(path);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.topType, "multipart/related");
    EXPECT_EQ(d.topTypeParam, "text/html");
    ASSERT_FALSE(d.parts.empty());
    EXPECT_EQ(d.parts[0].type, "text/html");
    EXPECT_EQ(d.parts[0].location, g_site->url("/index.html"));
    EXPECT_EQ(topHeader(path, "Date"), "");   // an MHT has no Date

    struct Expect {
        const char* name;
        const char* type;
    } expected[] = {{"/img/logo.png", "image/png"},  {"/img/photo.jpg", "image/jpeg"}, {"/img/bg.gif", "image/gif"},
                    {"/img/bg2.png", "image/png"},   {"/app.js", nullptr}};
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(countLocation(d, e.name), 1);
        const Part* p = findLocation(d, e.name);
        ASSERT_TRUE(p);
        if (e.type) {
            EXPECT_EQ(p->type, e.type);
        }
        EXPECT_EQ(p->md5, md5Of(g_root + e.name));
        EXPECT_TRUE(p->cid.empty());
    }
    EXPECT_EQ(countLocation(d, "/etc/hostname"), 0);
    EXPECT_EQ(countLocation(d, "print.css"), 0);

    std::string html = partText(path, 0);
    EXPECT_NE(html.find("src=\"" + g_site->url("/img/logo.png") + "\""), std::string::npos) << html;
    EXPECT_NE(html.find("href=\"" + g_site->url("/other.html") + "\""), std::string::npos);
    EXPECT_NE(html.find("mailto:x@y.example"), std::string::npos);
    EXPECT_NE(html.find("h1 { color: blue }"), std::string::npos);   // @import pulled in
    EXPECT_NE(html.find("background-image: url(" + g_site->url("/img/bg2.png") + ")"), std::string::npos);
    EXPECT_EQ(html.find("print.css"), std::string::npos);            // a print-only sheet is left out
    EXPECT_NE(html.find("onLoad"), std::string::npos);               // an MHT keeps its scripts
    EXPECT_NE(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("vorn_"), std::string::npos);
    EXPECT_EQ(html.find("@import"), std::string::npos);              // the second import of imp.css too
}

TEST_F(MhtArchive, EmlDropsScriptsEventsAndIsDatedAndUnsent)
{
    VnMht mht;
    VnString out;
    ASSERT_TRUE(mht.GetEML(g_site->url("/index.html").c_str(), out)) << mht.lastErrorText();
    std::string path = save("index.eml", out.getString());
    Described d = describe(path);
    ASSERT_TRUE(d.ok);
    EXPECT_NE(topHeader(path, "Date"), "");
    EXPECT_EQ(topHeader(path, "X-Unsent"), "1");
    EXPECT_EQ(countLocation(d, "/app.js"), 0);
    EXPECT_EQ(countLocation(d, "/img/logo.png"), 1);
    std::string html = partText(path, 0);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("onLoad"), std::string::npos);
    EXPECT_EQ(html.find("<!DOCTYPE HTML PUBLIC"), 0u);
    // GetEML leaves PreferMHTScripts as it was.
    EXPECT_TRUE(mht.get_PreferMHTScripts());
}

TEST_F(MhtArchive, UseCidsRefersToPartsByContentId)
{
    VnMht mht;
    mht.put_UseCids(true);
    VnString out;
    ASSERT_TRUE(mht.GetMHT(g_site->url("/index.html").c_str(), out)) << mht.lastErrorText();
    std::string path = save("cids.mht", out.getString());
    Described d = describe(path);
    ASSERT_TRUE(d.ok);
    ASSERT_GE(d.parts.size(), 4u);
    std::string html = partText(path, 0);
    for (size_t i = 1; i < d.parts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.parts[i].location, "");
        ASSERT_EQ(d.parts[i].cid.compare(0, 5, "<CID-"), 0) << d.parts[i].cid;
        EXPECT_EQ(d.parts[i].cid.size(), 5u + 36u + 1u);
        if (d.parts[i].type.compare(0, 6, "image/") == 0) {
            std::string id = d.parts[i].cid.substr(1, d.parts[i].cid.size() - 2);
            EXPECT_NE(html.find("cid:" + id), std::string::npos);
        }
    }
}

TEST_F(MhtArchive, EmlRemovalsAndUnfetchedCidReferencesPointBack)
{
    VnMht mht;
    mht.put_UseCids(true);
    mht.put_BaseUrl(g_site->url("/").c_str());
    VnString out;
    ASSERT_TRUE(mht.HtmlToEML("<html><head><title>e</title></head><body><!-- gone --><!--[if IE]>kept<![endif]-->"
                              "<img alt=nosrc><iframe src=\"frame1.html\">x</iframe><img src=\"img/none.gif\">"
                              "<img src=\"img/f.gif\"><p onclick=\"x()\">t</p></body></html>",
                              out))
        << mht.lastErrorText();
    std::string path = save("removals.eml", out.getString());
    Described d = describe(path);
    ASSERT_TRUE(d.ok);
    std::string html = partText(path, 0);
    EXPECT_EQ(html.find("gone"), std::string::npos);
    EXPECT_NE(html.find("<!--[if IE]>kept<![endif]-->"), std::string::npos);
    EXPECT_EQ(html.find("nosrc"), std::string::npos);    // an IMG without SRC is left out of an EML
    EXPECT_EQ(html.find("<iframe"), std::string::npos);
    EXPECT_EQ(html.find("onclick"), std::string::npos);
    // The image that could not be fetched is referred to by its URL again.
    EXPECT_NE(html.find("src=\"" + g_site->url("/img/none.gif") + "\""), std::string::npos) << html;
    EXPECT_NE(html.find("src=\"cid:CID-"), std::string::npos);
    EXPECT_EQ(d.parts.size(), 2u);
}

TEST_F(MhtArchive, FramePageBecomesAPartAndSharesTheImagePart)
{
    VnMht mht;
    VnString out;
    ASSERT_TRUE(mht.GetMHT(g_site->url("/frames.html").c_str(), out)) << mht.lastErrorText();
    std::string path = save("frames.mht", out.getString());
    Described d = describe(path);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(countLocation(d, "/frame1.html"), 1);
    EXPECT_EQ(countLocation(d, "/img/logo.png"), 1);
    EXPECT_EQ(countLocation(d, "/img/f.gif"), 1);
    // The frame's own resources come before the frame's part.
    int frameIdx = -1, gifIdx = -1;
    for (size_t i = 0; i < d.parts.size(); ++i) {
        if (d.parts[i].location == g_site->url("/frame1.html"))
            frameIdx = (int)i;
        if (d.parts[i].location == g_site->url("/img/f.gif"))
            gifIdx = (int)i;
    }
    EXPECT_LT(gifIdx, frameIdx);
    ASSERT_GE(frameIdx, 0);
    EXPECT_EQ(d.parts[frameIdx].type, "text/html");
    std::string frame = partText(path, frameIdx);
    EXPECT_NE(frame.find(g_site->url("/img/f.gif")), std::string::npos);
}

TEST_F(MhtArchive, PageWithoutResourcesIsSinglePart)
{
    VnMht mht;
    VnString out;
    ASSERT_TRUE(mht.GetMHT(g_site->url("/plain.html").c_str(), out)) << mht.lastErrorText();
    std::string path = save("plain.mht", out.getString());
    Described d = describe(path);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.topType, "text/html");
    ASSERT_EQ(d.parts.size(), 1u);
    EXPECT_EQ(d.parts[0].location, "");   // the page's location is not carried over
    EXPECT_NE(std::string(out.getString()).find("Content-Transfer-Encoding: quoted-printable"), std::string::npos);
    // Undeclared UTF-8 Latin-1 letters become ISO-8859-1, declared so.
    EXPECT_EQ(d.parts[0].charset, "iso-8859-1");
    EXPECT_NE(partText(path, 0).find("caf\xC3\xA9"), std::string::npos);
}

TEST_F(MhtArchive, SelfImportingStyleSheetEnds)
{
    VnMht mht;
    VnString out;
    ASSERT_TRUE(mht.GetMHT(g_site->url("/loop.html").c_str(), out)) << mht.lastErrorText();
    std::string path = save("loop.mht", out.getString());
    EXPECT_NE(partText(path, 0).find("a { color: green }"), std::string::npos);
}

TEST_F(MhtArchive, MissingPageAndUnauthorizedFail)
{
    VnMht mht;
    VnString out;
    EXPECT_FALSE(mht.GetMHT(g_site->url("/nothere.html").c_str(), out));
    EXPECT_NE(std::string(mht.lastErrorText()).find("HttpResponseCode"), std::string::npos);
    EXPECT_EQ(mht.getMHT(g_site->url("/nothere.html").c_str()), nullptr);
}

TEST_F(MhtArchive, SaveAndZipOutputs)
{
    VnMht mht;
    std::string file = m_out + "/saved.mht";
    ASSERT_TRUE(mht.GetAndSaveMHT(g_site->url("/plain.html").c_str(), file.c_str())) << mht.lastErrorText();
    EXPECT_EQ(describe(file).topType, "text/html");

    std::string q = m_out + "/bad?.mht";
    EXPECT_FALSE(mht.GetAndSaveMHT(g_site->url("/plain.html").c_str(), q.c_str()));
    EXPECT_NE(std::string(mht.lastErrorText()).find("question mark"), std::string::npos);
    EXPECT_EQ(std::string(mht.lastErrorText()).find("DownloadingUrl"), std::string::npos);

    std::string zip = m_out + "/pages.zip";
    ASSERT_TRUE(mht.GetAndZipMHT(g_site->url("/plain.html").c_str(), "a.mht", zip.c_str())) << mht.lastErrorText();
    ASSERT_TRUE(mht.GetAndZipEML(g_site->url("/index.html").c_str(), "b.eml", zip.c_str())) << mht.lastErrorText();
    EXPECT_FALSE(mht.GetAndZipMHT(g_site->url("/plain.html").c_str(), "", zip.c_str()));
    EXPECT_NE(std::string(mht.lastErrorText()).find("No filename was provided"), std::string::npos);
    bool ok = false;
    std::string names = vorntest::runCommand(
        "/usr/bin/python3 -c 'import sys,zipfile,email; z=zipfile.ZipFile(sys.argv[1]); "
        "print(\",\".join(z.namelist())); m=email.message_from_bytes(z.read(\"b.eml\")); print(m.get_content_type())' '" +
            zip + "'",
        &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(names, "a.mht,b.eml\nmultipart/related\n");
}

TEST_F(MhtArchive, HtmlStringResolvesAgainstBaseUrl)
{
    VnMht mht;
    mht.put_BaseUrl((g_site->url("/") + "#frag").c_str());
    EXPECT_EQ(std::string(mht.baseUrl()), g_site->url("/"));
    VnString out;
    ASSERT_TRUE(mht.HtmlToMHT("<html><head><title>S</title></head><body><img src=\"img/f.gif\"></body></html>",
                              out))
        << mht.lastErrorText();
    std::string path = save("str.mht", out.getString());
    Described d = describe(path);
    EXPECT_EQ(countLocation(d, "/img/f.gif"), 1);
    // No charset declared: the page gains a META tag for utf-8.
    EXPECT_NE(partText(path, 0).find("charset=utf-8"), std::string::npos);

    ASSERT_TRUE(mht.HtmlToEML("<html><body><p onclick=\"x()\">t</p></body></html>", out));
    EXPECT_FALSE(mht.get_PreferMHTScripts());   // HtmlToEML leaves it off
}

// No password of a URL reaches the log: the page's URL as the application
// gives it, the base URL and the references resolved against them are
// written with the password shown as "***", plainly and with VerboseLogging.
// Nor does it reach the archive: its Content-Location fields and the
// references of its page hold no user information, and unpacking it still
// finds every part.
TEST_F(MhtArchive, NoPasswordOfAUrlInTheLogOrTheArchive)
{
    const std::string site = "http://user:secret@127.0.0.1:" + std::to_string(g_site->port());
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "verbose" : "plain");
        struct Call {
            const char* name;
            std::function<bool(VnMht&, VnString&)> run;
        } calls[] = {
            {"GetMHT of the page", [&](VnMht& m, VnString& out) { return m.GetMHT((site + "/index.html").c_str(), out); }},
            {"GetAndSaveMHT of the page",
             [&](VnMht& m, VnString&) {
                 return m.GetAndSaveMHT((site + "/index.html").c_str(), (m_out + "/p.mht").c_str());
             }},
            {"HtmlToMHT against the base URL",
             [&](VnMht& m, VnString& out) {
                 m.put_BaseUrl((site + "/").c_str());
                 return m.HtmlToMHT(("<html><head><title>S</title><link rel=\"stylesheet\" href=\"style.css\">"
                                     "</head><body background=\"img/bg.gif\"><img src=\"img/f.gif\">"
                                     "<img src=\"" + site + "/img/logo.png\"></body></html>").c_str(),
                                    out);
             }},
        };
        for (const Call& c : calls) {
            SCOPED_TRACE(c.name);
            VnMht mht;
            mht.put_VerboseLogging(verbose);
            VnString out;
            ASSERT_TRUE(c.run(mht, out)) << mht.lastErrorText();
            std::string log = mht.lastErrorText();
            EXPECT_EQ(log.find("secret"), std::string::npos) << log;
            EXPECT_NE(log.find("user:***@127.0.0.1"), std::string::npos) << log;
            std::string archive = out.getString();
            if (archive.empty())
                archive = readText(m_out + "/p.mht");
            EXPECT_EQ(archive.find("secret"), std::string::npos) << archive;
            EXPECT_EQ(archive.find("user:"), std::string::npos) << archive;
            // The parts are named by the URLs they came from.
            EXPECT_NE(archive.find("Content-Location: " + g_site->url("/img/logo.png")), std::string::npos)
                << archive;

            VnMht unpacker;
            unpacker.put_VerboseLogging(verbose);
            std::string dir = m_out + "/unpacked-" + std::to_string(&c - calls) + (verbose ? "v" : "p");
            ASSERT_TRUE(unpacker.UnpackMHTString(archive.c_str(), dir.c_str(), "page.html", "parts"))
                << unpacker.lastErrorText();
            EXPECT_EQ(std::string(unpacker.lastErrorText()).find("secret"), std::string::npos)
                << unpacker.lastErrorText();
            EXPECT_EQ(readText(dir + "/parts/logo.png"), pngBytes('L'));
            std::string page = readText(dir + "/page.html");
            EXPECT_NE(page.find("src=\"parts/logo.png\""), std::string::npos) << page;
            EXPECT_EQ(page.find(g_site->url("/img/logo.png")), std::string::npos) << page;
        }
    }
}

TEST_F(MhtArchive, EachConversionStartsWithoutTheLastPagesCharset)
{
    VnMht mht;
    VnString out;
    ASSERT_TRUE(mht.GetMHT(g_site->url("/latin1.html").c_str(), out)) << mht.lastErrorText();
    std::string first = save("latin1.mht", out.getString());
    EXPECT_NE(partText(first, 0).find("caf\xC3\xA9"), std::string::npos);
    ASSERT_TRUE(mht.HtmlToMHT("<html><head><title>u</title></head><body>caf\xC3\xA9</body></html>", out));
    std::string second = save("utf8.mht", out.getString());
    std::string text = partText(second, 0);
    EXPECT_NE(text.find("caf\xC3\xA9"), std::string::npos) << text;
    EXPECT_EQ(text.find("caf\xC3\x83"), std::string::npos);
}

TEST_F(MhtArchive, AsyncTwinReturnsTheMessage)
{
    VnMht mht;
    std::unique_ptr<VnTask> task(mht.GetMHTAsync(g_site->url("/plain.html").c_str()));
    ASSERT_TRUE(task);
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->Wait(20000));
    EXPECT_TRUE(task->get_TaskSuccess());
    std::string text = task->getResultString() ? task->getResultString() : "";
    EXPECT_NE(text.find("caf"), std::string::npos);

    std::string zip = m_out + "/async.zip";
    std::unique_ptr<VnTask> z(mht.GetAndZipMHTAsync(g_site->url("/plain.html").c_str(), "e.mht", zip.c_str()));
    ASSERT_TRUE(z);
    ASSERT_TRUE(z->Run());
    ASSERT_TRUE(z->Wait(20000));
    EXPECT_TRUE(z->GetResultBool());
    EXPECT_TRUE(exists(zip));

    VnMhtW wide;
    std::unique_ptr<VnTaskW> wt(wide.HtmlToMHTAsync(L"<html><body>w\u00e9</body></html>"));
    ASSERT_TRUE(wt);
    ASSERT_TRUE(wt->Run());
    ASSERT_TRUE(wt->Wait(20000));
    EXPECT_TRUE(wt->GetResultBool() || wt->get_TaskSuccess());
}

TEST_F(MhtArchive, LocalFileWithIncludesAndLocalFrames)
{
    std::string dir = m_out + "/local";
    writeFile(dir + "/page.html",
              "<html><head><title>P</title></head><body><!--#include file=\"inc.html\" -->"
              "<!--#include file=\"missing.html\" --><img src=\"pics/a.gif\">"
              "<iframe src=\"sub/frame.html\"></iframe></body></html>");
    writeFile(dir + "/inc.html", "<p>included</p>");
    writeFile(dir + "/pics/a.gif", gifBytes('a'));
    writeFile(dir + "/sub/frame.html", "<html><body><img src=\"b.gif\"></body></html>");
    writeFile(dir + "/sub/b.gif", gifBytes('b'));
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));

    VnMht mht;
    VnString out;
    // "file:///" in front of an absolute POSIX path keeps the path absolute.
    ASSERT_TRUE(mht.GetMHT(("file://" + dir + "/page.html").c_str(), out)) << mht.lastErrorText();
    std::string path = save("local.mht", out.getString());
    Described d = describe(path);
    ASSERT_TRUE(d.ok);
    std::string html = partText(path, 0);
    EXPECT_NE(html.find("<p>included</p>"), std::string::npos);
    EXPECT_EQ(html.find("missing.html"), std::string::npos);
    const Part* a = findLocation(d, "pics/a.gif");
    ASSERT_TRUE(a) << out.getString();
    EXPECT_EQ(a->md5, md5Of(dir + "/pics/a.gif"));
    const Part* b = findLocation(d, "b.gif");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->md5, md5Of(dir + "/sub/b.gif"));
    ASSERT_EQ(chdir(cwd), 0);
}

TEST(MhtCredentials, WebSiteLoginGoesOnlyToThePagesServer)
{
    vorn_test::RecordPeer peer;
    ASSERT_TRUE(peer.start());
    VnMht mht;
    mht.put_WebSiteLogin("alice");
    mht.put_WebSitePassword("wonder");
    mht.put_BaseUrl(peer.url("/").c_str());
    std::string html = "<html><head><title>c</title></head><body><img src=\"challenge?scheme=Digest&own=1\">"
                       "<img src=\"" + peer.url("/challenge?scheme=Digest&other=1", "localhost") + "\"></body></html>";
    VnString out;
    mht.HtmlToMHT(html.c_str(), out);
    std::vector<vorn_test::RecordPeer::Request> own = peer.requestsFor("own=1");
    std::vector<vorn_test::RecordPeer::Request> other = peer.requestsFor("other=1");
    ASSERT_FALSE(own.empty());
    ASSERT_FALSE(other.empty());
    bool ownAuthorized = false;
    for (const auto& r : own)
        ownAuthorized = ownAuthorized || r.field("Authorization").compare(0, 7, "Digest ") == 0;
    EXPECT_TRUE(ownAuthorized);
    for (const auto& r : other)
        EXPECT_FALSE(r.has("Authorization")) << r.raw;
    EXPECT_NE(std::string(mht.lastErrorText()).find("Not sending the web-site login"), std::string::npos);
    VnString pw;
    mht.get_WebSitePassword(pw);
    EXPECT_STREQ(pw.getString(), "wonder");   // the login is back for later calls
}

// A custom header is sent as given, once per call that added it, or the
// page is not fetched at all: a line break never glues it to another field.
TEST(MhtCustomHeaders, SentAsGivenOrNotAtAll)
{
    vorn_test::RecordPeer peer;
    ASSERT_TRUE(peer.start());
    {
        VnMht mht;
        mht.AddCustomHeader("X-One", "1");
        mht.AddCustomHeader("X-One", "2");
        mht.AddCustomHeader("User-Agent", "agent/1");
        VnString out;
        mht.GetMHT(peer.url("/page?sent=1").c_str(), out);
        std::vector<vorn_test::RecordPeer::Request> got = peer.waitFor("sent=1", 1);
        ASSERT_EQ(got.size(), 1u) << mht.lastErrorText();
        EXPECT_TRUE(got[0].has("\r\nX-One: 1\r\nX-One: 2\r\n")) << got[0].raw;
        EXPECT_EQ(got[0].field("User-Agent"), "agent/1") << got[0].raw;
    }
    struct Case {
        const char* label;
        const char* name;
        const char* value;
    } cases[] = {
        {"CR LF in a value", "X-A", "1\r\nX-Evil: 1"},
        {"LF alone in a value", "X-A", "1\nX-Evil: 1"},
        {"CR LF in the User-Agent", "User-Agent", "ua\r\nX-Evil: 1"},
        {"a name that is no token", "X A: 1\r\nX-Evil", "1"},
    };
    for (const Case& c : cases) {
        VnMht mht;
        mht.AddCustomHeader(c.name, c.value);
        std::string url = peer.url("/page?case=" + std::to_string(&c - cases));
        VnString out;
        EXPECT_FALSE(mht.GetMHT(url.c_str(), out)) << c.label;
        EXPECT_NE(std::string(mht.lastErrorText()).find("the request is not sent"), std::string::npos)
            << c.label << "\n" << mht.lastErrorText();
        EXPECT_TRUE(peer.requestsFor("case=" + std::to_string(&c - cases)).empty()) << c.label;
    }
    for (const auto& r : peer.requests())
        EXPECT_FALSE(r.has("X-Evil")) << r.raw;
}

// ---- the engine's URL rules ----

TEST(MhtEngine, RootAndBaseOfPages)
{
    struct Case {
        const char* url;
        const char* root;
        const char* base;
    } cases[] = {
        {"http://host/dir/x.html", "http://host", "http://host/dir"},
        {"http://host/dir/sub", "http://host", "http://host/dir"},
        {"http://host/dir/x.html?q=1#f", "http://host", "http://host/dir"},
        {"http://www.host.example", "http://www.host.example", "http://www.host.example"},
        {"http://localhost:8080", "http://localhost:8080", "http://localhost:8080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Mhtml m;
        m.initializeContext();
        m.getRootAndBase(c.url, nullptr);
        EXPECT_STREQ(m.getContext()->rootUrl.getString(), c.root);
        EXPECT_STREQ(m.getContext()->baseUrl.getString(), c.base);
    }
}

TEST(MhtEngine, FullUrlsOfReferences)
{
    struct Case {
        const char* page;
        bool local;
        bool image;
        const char* ref;
        const char* expect;
    } cases[] = {
        {"https://host/dir/p.html", false, false, "//cdn.host/x.js", "http://cdn.host/x.js"},
        {"http://host/dir/p.html", false, false, "/img/a.gif", "http://host/img/a.gif"},
        {"http://host/dir/p.html", false, false, "a.gif", "http://host/dir/a.gif"},
        {"http://host/dir/p.html", false, false, "", "http://host/dir/"},
        {"http://host/dir/p.html", false, false, "#top", "#top"},
        {"http://host/dir/p.html", false, false, "cid:abc", "cid:abc"},
        {"C:/pages", true, false, "img/a.gif", "C:/pages/img/a.gif"},
        {"", true, true, "C:\\pics\\a.gif", "file://C:/pics/a.gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " + " + c.ref);
        Mhtml m;
        LogNull log;
        m.initializeContext();
        if (c.local) {
            m.isLocalFile = true;
            m.getContext()->baseUrl.setString(c.page);
        } else
            m.getRootAndBase(c.page, nullptr);
        StringBuffer out;
        if (c.image)
            m.buildFullImageUrl(c.ref, out, log);
        else
            m.buildFullUrl(c.ref, out, log);
        EXPECT_STREQ(out.getString(), c.expect);
    }
}

TEST(MhtEngine, ExclusionsEmbeddingAndContentIds)
{
    Mhtml m;
    m.addImageExclusion("*.gif");
    m.addImageExclusion("ads");
    EXPECT_TRUE(m.isImageExcluded("http://host/A.GIF"));
    EXPECT_TRUE(m.isImageExcluded("http://host/ads/x.png"));
    EXPECT_FALSE(m.isImageExcluded("http://host/ADS/x.png"));
    m.EmbedLocalOnly = true;
    EXPECT_FALSE(m.toBeEmbedded("https://host/a.png"));
    EXPECT_TRUE(m.toBeEmbedded("file:///C:/a.png"));
    EXPECT_TRUE(Mhtml::isHtmlUrl("http://host/page.aspx"));
    EXPECT_FALSE(Mhtml::isHtmlUrl("http://www.htm.example/a.gif"));

    m.initializeContext();
    StringBuffer a, b, c, d;
    m.addUrlToUniqueList("A.GIF", a);
    m.addUrlToUniqueList("a.gif", b);
    m.addUrlToUniqueList("'x.gif'", c);
    m.addUrlToUniqueList("x.gif", d);
    EXPECT_STREQ(a.getString(), b.getString());
    EXPECT_STREQ(c.getString(), d.getString());
    EXPECT_STRNE(a.getString(), c.getString());
    EXPECT_EQ(a.getSize(), 4u + 36u);
}

TEST(MhtObject, PropertiesAndDefaults)
{
    VnMht mht;
    mht.put_ReadTimeout(90);
    EXPECT_EQ(mht.get_ReadTimeout(), 90);
    mht.put_NtlmAuth(true);
    EXPECT_TRUE(mht.get_NtlmAuth());
    mht.put_NtlmAuth(false);
    EXPECT_FALSE(mht.get_NtlmAuth());
    mht.put_UseCids(true);
    mht.put_NoScripts(true);
    mht.RestoreDefaults();
    EXPECT_TRUE(mht.get_UseCids());
    EXPECT_FALSE(mht.get_NoScripts());
    EXPECT_EQ(mht.get_NumCacheRoots(), 0);
    EXPECT_EQ(mht.getCacheRoot(0), nullptr);
    mht.put_WebSitePassword("secret");
    VnString out;
    EXPECT_FALSE(mht.GetMHT("/nonexistent/dir/page.html", out));
    EXPECT_EQ(std::string(mht.lastErrorText()).find("secret"), std::string::npos);
}

}  // namespace
