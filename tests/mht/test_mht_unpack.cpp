// MHT archives unpacked into an HTML file and part files: archives written
// by python's email library, and archives made here.
#include <gtest/gtest.h>

#include "MhtTestSupport.h"
#include "VnMht.h"
#include "VnString.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "mht/MhtmlUnpack.h"

using namespace mht_test;

namespace {

std::string makerScript()
{
    return std::string(VORN_SOURCE_DIR) + "/tests/mht/peers/make_mht.py";
}

class MhtUnpack : public ::testing::Test {
protected:
    void SetUp() override { m_dir = vorntest::makeTempDir("vn-mht-unpack"); }
    void TearDown() override { vorntest::removeTree(m_dir); }

    // Because this helper returns a value it cannot use ASSERT_. A script failure is recorded, and
    // the path is returned all the same.
    std::string pythonMht(const char* kind)
    {
        std::string path = m_dir + "/" + kind + ".mht";
        bool ok = false;
        // The single quotes keep a path with spaces as one shell argument.
        vorntest::runCommand("/usr/bin/python3 '" + makerScript() + "' " + kind + " '" + path + "'", &ok);
        EXPECT_TRUE(ok);
        return path;
    }

    std::string m_dir;
};

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'P');
// The explicit length of 10 is needed because the header holds zero bytes. Without it the string
// would end after 7 bytes, at the first zero.
const std::string kGif = std::string("GIF89a\x01\x00\x01\x00", 10) + std::string(40, 'G');

TEST_F(MhtUnpack, PythonArchiveUnpacksWithRewrittenLinks)
{
    std::string mhtPath = pythonMht("related");
    VnMht mht;
    std::string out = m_dir + "/out";
    // The counter behind generated names is shared by the whole process, so other tests may have
    // moved it on. It is read before the unpack to predict the name: a value of 5 gives
    // vnContent_5.gif.
    uint32_t before = MhtmlUnpack::nextContentFilenameIdx.load();
    ASSERT_TRUE(mht.UnpackMHT(mhtPath.c_str(), out.c_str(), "page.html", "")) << mht.lastErrorText();
    std::string parts = out + "/html_parts/";
    // The pictures differ in their last byte, so a match shows which part landed in which file.
    // The second logo.png, ending in 2, has to be the one renamed logo_1.png.
    struct File {
        const char* name;
        std::string bytes;
    } files[] = {
        {"logo.png", kPng},
        {"logo_1.png", kPng + "2"},
        {"my logo.png", kPng + "s"},
        {"q.gif", kGif + "q"},
        {"a.gif", kGif + "a"},
    };
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(readText(parts + f.name), f.bytes);
    }
    std::string generated = "vnContent_" + std::to_string(before) + ".gif";
    EXPECT_EQ(readText(parts + generated), kGif);

    std::string html = readText(out + "/page.html");
    EXPECT_NE(html.find("src=\"html_parts/logo.png\""), std::string::npos) << html;
    EXPECT_NE(html.find("src=\"html_parts/logo_1.png\""), std::string::npos);
    EXPECT_NE(html.find("src=\"html_parts/" + generated + "\""), std::string::npos);
    // A replacement path with a space ends up inside exactly one pair of quotes.
    EXPECT_NE(html.find("src=\"html_parts/my logo.png\""), std::string::npos);
    EXPECT_EQ(html.find("\"\"html_parts"), std::string::npos);
    EXPECT_NE(html.find("src=\"html_parts/q.gif\""), std::string::npos);
    EXPECT_NE(html.find("href=\"html_parts/a.gif\""), std::string::npos);
    // No cid link may be left, since it would point at nothing once the page stands outside its
    // archive.
    EXPECT_EQ(html.find("cid:"), std::string::npos);

    // The next unpack starts the unique names again at _1.
    std::string out2 = m_dir + "/again";
    // The same object is used again on purpose, because numbering carried over from the first call
    // would change the name expected here.
    ASSERT_TRUE(mht.UnpackMHT(mhtPath.c_str(), out2.c_str(), "page.html", "parts"));
    EXPECT_EQ(readText(out2 + "/parts/logo_1.png"), kPng + "2");
}

TEST_F(MhtUnpack, DirectModeWritesAtLocationsInsideTheDirectory)
{
    std::string mhtPath = pythonMht("direct");
    VnMht mht;
    mht.put_UnpackDirect(true);
    std::string out = m_dir + "/direct";
    // Refused parts make the call return false but do not stop it: the picture and the page are
    // still written, as the checks below show.
    EXPECT_FALSE(mht.UnpackMHT(mhtPath.c_str(), out.c_str(), "page.html", ""));
    std::string log = mht.lastErrorText();
    EXPECT_NE(log.find("Cannot unpack in this mode when Content-Location contains URLs."), std::string::npos);
    EXPECT_NE(log.find("content location is empty."), std::string::npos);
    EXPECT_EQ(readText(out + "/images/a.png"), kPng);
    // The unpack directory is m_dir/direct, so a location climbing one level would land here.
    EXPECT_FALSE(exists(m_dir + "/x.txt"));
    EXPECT_FALSE(exists(out + "/../x.txt"));
    // The HTML is written as it came.
    EXPECT_NE(readText(out + "/page.html").find("src=\"images/a.png\""), std::string::npos);
}

TEST_F(MhtUnpack, SinglePartHtmlGetsACharsetTag)
{
    // Neither the header nor the page names a charset, so the utf-8 found in the written file was
    // added by the unpacking.
    std::string text =
        "MIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n<html><head><title>x</title></head><body>hi</body></html>\r\n";
    VnMht mht;
    std::string out = m_dir + "/single";
    ASSERT_TRUE(mht.UnpackMHTString(text.c_str(), out.c_str(), "s.html", "")) << mht.lastErrorText();
    std::string html = readText(out + "/s.html");
    EXPECT_NE(html.find("utf-8"), std::string::npos) << html;
    // The log text is filled on success too, and it counts no related parts for an archive that is
    // a single HTML part.
    EXPECT_NE(std::string(mht.lastErrorText()).find("numRelatedParts: 0"), std::string::npos);
}

TEST_F(MhtUnpack, PartNamesReachTheDiskAndThePageWhole)
{
    // A control byte in one name, a name too long for the file system used
    // twice: the files are written, and the page names them as on disk.
    const std::string longName = std::string(400, 'p') + ".gif";
    // The first name uses the percent-encoded parameter form, which can carry the control byte 1
    // as %01. It reaches the disk as an underscore, giving a_b.png.
    std::string text =
        "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b\"; type=\"text/html\"\r\n\r\n"
        "--b\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n"
        "<html><body><img src=\"cid:one\"><img src=\"cid:two\"><img src=\"cid:three\"></body></html>\r\n"
        "--b\r\nContent-Type: image/png; name*=utf-8''a%01b.png\r\nContent-ID: <one>\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nUE5H\r\n"
        "--b\r\nContent-Type: image/gif; name=\"" + longName + "\"\r\nContent-ID: <two>\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nR0lG\r\n"
        "--b\r\nContent-Type: image/gif; name=\"" + longName + "\"\r\nContent-ID: <three>\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nR0lG\r\n"
        "--b--\r\n";
    VnMht mht;
    std::string out = m_dir + "/names";
    ASSERT_TRUE(mht.UnpackMHTString(text.c_str(), out.c_str(), "page.html", "")) << mht.lastErrorText();
    // The second long name is numbered within the same 255 bytes.
    for (const std::string& f : {std::string("a_b.png"), std::string(251, 'p') + ".gif",
                                 std::string(249, 'p') + "_1.gif"}) {
        // The 400-letter name is cut before its extension: 251 letters plus .gif make 255 bytes.
        // The repeat gives up two more letters for its number, 249 + 2 + 4, again 255. The message
        // prints 20 characters to stay readable.
        EXPECT_FALSE(readText(out + "/html_parts/" + f).empty()) << f.substr(0, 20);
        EXPECT_NE(readText(out + "/page.html").find(f), std::string::npos) << f.substr(0, 20);
    }
}

TEST_F(MhtUnpack, ArgumentAndDirectoryFailures)
{
    VnMht mht;
    EXPECT_FALSE(mht.UnpackMHTString("", m_dir.c_str(), "a.html", ""));
    EXPECT_NE(std::string(mht.lastErrorText()).find("MHT String is empty"), std::string::npos);
    EXPECT_FALSE(mht.UnpackMHT("", m_dir.c_str(), "a.html", ""));
    EXPECT_NE(std::string(mht.lastErrorText()).find("MHT path parameter is empty."), std::string::npos);
    // No x.mht was created, yet the error is about the HTML name, so that argument is reported
    // ahead of the absent archive.
    EXPECT_FALSE(mht.UnpackMHT("x.mht", m_dir.c_str(), "", ""));
    EXPECT_NE(std::string(mht.lastErrorText()).find("HTML filename parameter is empty."), std::string::npos);
    // A plain file stands where the unpack directory should be, so the directory cannot be created
    // there.
    writeFile(m_dir + "/afile", "x");
    EXPECT_FALSE(mht.UnpackMHTString("Content-Type: text/html\r\n\r\n<p>x</p>", (m_dir + "/afile").c_str(),
                                     "a.html", ""));
    EXPECT_NE(std::string(mht.lastErrorText()).find("Unpack directory does not exist."), std::string::npos);
    EXPECT_FALSE(mht.UnpackMHT((m_dir + "/missing.mht").c_str(), m_dir.c_str(), "a.html", ""));
}

TEST_F(MhtUnpack, ArchiveMadeHereRoundTrips)
{
    std::string site = m_dir + "/site";
    writeFile(site + "/pics/one.gif", kGif);
    writeFile(site + "/two.png", kPng);
    // The archive links its pictures by location in the first pass and by Content-ID in the
    // second. Both have to unpack to the same files and links.
    for (bool cids : {false, true}) {
        SCOPED_TRACE(cids ? "cids" : "locations");
        VnMht mht;
        mht.put_UseCids(cids);
        // The page's relative picture paths are looked up under this local directory, so
        // pics/one.gif is read from site/pics.
        mht.put_BaseUrl(site.c_str());
        VnString text;
        ASSERT_TRUE(mht.HtmlToMHT("<html><head><title>R</title></head><body><img src=\"pics/one.gif\">"
                                  "<img src=\"two.png\"></body></html>",
                                  text))
            << mht.lastErrorText();
        // Each pass gets its own directory, so files left by the first cannot satisfy the second.
        std::string out = m_dir + (cids ? "/rt-cid" : "/rt-loc");
        ASSERT_TRUE(mht.UnpackMHTString(text.getString(), out.c_str(), "index.html", "res")) << mht.lastErrorText();
        // The picture came from pics/one.gif, but the parts directory is flat and keeps just the
        // file name.
        EXPECT_EQ(readText(out + "/res/one.gif"), kGif);
        EXPECT_EQ(readText(out + "/res/two.png"), kPng);
        std::string html = readText(out + "/index.html");
        EXPECT_NE(html.find("src=\"res/one.gif\""), std::string::npos) << html;
        EXPECT_NE(html.find("src=\"res/two.png\""), std::string::npos) << html;
    }
}

TEST_F(MhtUnpack, EngineOptionsForTheMailCallers)
{
    std::string text = readText(pythonMht("related"));
    // The engine is driven directly here, with the fields set by hand that the public calls would
    // otherwise fill from their arguments.
    MhtmlUnpack u;
    u.unpackDir.setFromUtf8((m_dir + "/asp").c_str());
    // A dot puts the parts in the unpack directory itself. The next field affects the links alone:
    // the file is asp/P_logo.png on disk and /web/P_logo.png in the page.
    u.partsSubdir.setFromUtf8(".");
    u.htmlPartsSubdir.setFromUtf8("/web/");
    u.partNamePrefix.setFromUtf8("P_");
    // With no file written, the page comes back through the DataBuffer passed to the call.
    // Dropping the header as well leaves the body's contents without head or body tags.
    u.writeHtmlFile = false;
    u.keepHtmlHeader = false;
    // The call empties the buffer it is given, so it gets a copy of the text.
    StringBuffer sb(text.c_str());
    DataBuffer html;
    LogNull log;
    ASSERT_TRUE(u.unpackMhtStrUtf8(sb, &html, log));
    EXPECT_EQ(sb.getSize(), 0u);   // the caller's text is released once parsed
    std::string h((const char*)html.getData2(), html.getSize());
    EXPECT_EQ(h.find("<head"), std::string::npos);
    EXPECT_EQ(h.find("<body"), std::string::npos);
    EXPECT_NE(h.find("src=\"/web/P_logo.png\""), std::string::npos) << h;
    EXPECT_EQ(readText(m_dir + "/asp/P_logo.png"), kPng);
    EXPECT_FALSE(exists(m_dir + "/asp/page.html"));
}

}  // namespace
