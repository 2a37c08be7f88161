// The e-mail object's HTML unpacking and temporary MHT, over mails written
// by python's email library.
#include <gtest/gtest.h>

#include <unistd.h>

#include "MhtTestSupport.h"
#include "VnByteData.h"
#include "VnEmail.h"
#include "VnString.h"

using namespace mht_test;

namespace {

// The byte-for-byte comparisons below need these 48 bytes, the 8-byte signature and 40 letters, to
// equal the picture that make_mht.py puts in the mail.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'P');

class EmailUnpack : public ::testing::Test {
protected:
    void SetUp() override { m_dir = vorntest::makeTempDir("vn-mht-email"); }
    void TearDown() override { vorntest::removeTree(m_dir); }

    // gtest's ASSERT_ macros work only in functions returning void, so the caller owns the email
    // and passes it in to be filled. The kind names both the script's message variant and the .eml
    // file.
    void load(VnEmail& email, const char* kind)
    {
        std::string path = m_dir + "/" + kind + ".eml";
        bool ok = false;
        vorntest::runCommand("/usr/bin/python3 '" + std::string(VORN_SOURCE_DIR) + "/tests/mht/peers/make_mht.py' " +
                                 kind + " '" + path + "'",
                             &ok);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(email.LoadEml(path.c_str())) << email.lastErrorText();
    }

    std::string m_dir;
};

TEST_F(EmailUnpack, HtmlBodyUnpacksWithItsPictures)
{
    VnEmail email;
    load(email, "mail");
    std::string out = m_dir + "/web";
    // An empty parts directory selects the default, html_parts, beside the page.
    ASSERT_TRUE(email.UnpackHtml(out.c_str(), "mail.html", "")) << email.lastErrorText();
    EXPECT_EQ(readText(out + "/html_parts/pic.png"), kPng);
    std::string html = readText(out + "/mail.html");
    EXPECT_NE(html.find("src=\"html_parts/pic.png\""), std::string::npos) << html;
    EXPECT_EQ(html.find("cid:pic1"), std::string::npos);

    // With relative paths off, the link carries the whole unpack directory in front of
    // imgs/pic.png.
    email.put_UnpackUseRelPaths(false);
    std::string abs = m_dir + "/abs";
    ASSERT_TRUE(email.UnpackHtml(abs.c_str(), "mail.html", "imgs")) << email.lastErrorText();
    EXPECT_NE(readText(abs + "/mail.html").find("src=\"" + abs + "/imgs/pic.png\""), std::string::npos);
}

TEST_F(EmailUnpack, AspUnpackPrefixesCleansAndLinksUnderTheUrlPath)
{
    VnEmail email;
    load(email, "mail");
    std::string save = m_dir + "/site";
    // One file carries the prefix and one does not, so the two checks after the call show that
    // cleaning, the last argument, goes by prefix and spares other files in the folder.
    writeFile(save + "/P_old.txt", "stale");
    writeFile(save + "/keep.txt", "keep");
    ASSERT_TRUE(email.AspUnpack("P_", save.c_str(), "/images/", true)) << email.lastErrorText();
    EXPECT_FALSE(exists(save + "/P_old.txt"));
    EXPECT_TRUE(exists(save + "/keep.txt"));
    // The prefix goes onto the part's own name, pic.png becoming P_pic.png. The file lies directly
    // in the save directory, while its link is the URL path plus that same name.
    EXPECT_EQ(readText(save + "/P_pic.png"), kPng);
    std::string html = readText(save + "/P_Email.html");
    EXPECT_NE(html.find("src=\"/images/P_pic.png\""), std::string::npos) << html;

    VnByteData bytes;
    // This variant hands the page back in bytes and writes no Q_Email.html, yet the picture still
    // goes to disk. What comes back is the inside of the body, without the body tag.
    ASSERT_TRUE(email.AspUnpack2("Q_", save.c_str(), "/images/", false, bytes)) << email.lastErrorText();
    std::string inner((const char*)bytes.getData(), bytes.getSize());
    EXPECT_EQ(inner.find("<body"), std::string::npos);
    EXPECT_NE(inner.find("src=\"/images/Q_pic.png\""), std::string::npos) << inner;
    EXPECT_FALSE(exists(save + "/Q_Email.html"));
    EXPECT_TRUE(exists(save + "/Q_pic.png"));

    EXPECT_FALSE(email.AspUnpack("P_", "", "/x/", false));
    EXPECT_NE(std::string(email.lastErrorText()).find("No save directory"), std::string::npos);
}

TEST_F(EmailUnpack, PlainTextMessages)
{
    VnEmail email;
    load(email, "plain");
    // UnpackHtml refuses a mail without an HTML body, whereas the Asp calls below turn its text
    // into HTML.
    EXPECT_FALSE(email.UnpackHtml(m_dir.c_str(), "x.html", ""));
    EXPECT_NE(std::string(email.lastErrorText()).find("This email does not have an HTML body!"), std::string::npos);
    VnByteData bytes;
    ASSERT_TRUE(email.AspUnpack2("P_", m_dir.c_str(), "/u/", false, bytes));
    std::string text((const char*)bytes.getData(), bytes.getSize());
    // Position 0 means nothing precedes the pre tag. The text's markup characters are escaped, so
    // <two> arrives as &lt;two&gt;.
    EXPECT_EQ(text.find("<pre>"), 0u);
    EXPECT_NE(text.find("line &lt;two&gt; &amp; three"), std::string::npos) << text;
    ASSERT_TRUE(email.AspUnpack("P_", m_dir.c_str(), "/u/", false));
    EXPECT_NE(readText(m_dir + "/P_Email.html").find("<pre>line one"), std::string::npos);

    VnString outPath;
    std::string path = m_dir + "/plain.mht";
    ASSERT_TRUE(email.CreateTempMht(path.c_str(), outPath)) << email.lastErrorText();
    // A path given by the caller is used as it stands and reported back.
    EXPECT_EQ(std::string(outPath.getString()), path);
    Described d = describe(path);
    ASSERT_TRUE(d.ok);
    bool html = false;
    for (const Part& p : d.parts)
        html = html || p.type == "text/html";
    EXPECT_TRUE(html);
}

TEST_F(EmailUnpack, TempMhtKeepsReferencedPicturesAndDropsAttachments)
{
    VnEmail email;
    load(email, "mail");
    VnString outPath;
    // With an empty path the object picks the file name itself and reports it through outPath.
    ASSERT_TRUE(email.CreateTempMht("", outPath)) << email.lastErrorText();
    std::string path = outPath.getString();
    EXPECT_NE(path.find("tmpMht_"), std::string::npos);
    EXPECT_EQ(path.substr(path.size() - 4), ".mht");
    Described d = describe(path);
    ASSERT_TRUE(d.ok);
    bool pdf = false, pic = false, unused = false;
    for (const Part& p : d.parts) {
        pdf = pdf || p.type == "application/pdf";
        // The ids are compared with their angle brackets, the form describe returns.
        pic = pic || p.cid == "<pic1@example>";
        unused = unused || p.cid == "<unused@example>";
    }
    EXPECT_FALSE(pdf);
    EXPECT_TRUE(pic);
    EXPECT_FALSE(unused);
    // The object was never told about m_dir, so the fixture's cleanup cannot be relied on to
    // remove this file.
    unlink(path.c_str());
    // The message itself keeps its attachment.
    EXPECT_EQ(email.get_NumAttachments() >= 1, true);
}

}  // namespace
