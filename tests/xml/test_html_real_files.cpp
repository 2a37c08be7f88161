// Converts real HTML pages found on the machine and checks, against an
// independent text extraction (python3's html.parser), that no word of
// their text is lost.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/XString.h"
#include "xml/ClsHtmlToText.h"
#include "xml/ClsHtmlToXml.h"

namespace {

// These are absolute paths of documentation that may or may not be installed; a missing page is
// skipped, and one readable page is enough for the test to count.
const char* const kPages[] = {
    "/usr/share/doc/base-passwd/users-and-groups.html",
    "/usr/share/doc/bc/bc.html",
    "/usr/share/doc/bzip2/manual.html",
    "/usr/share/doc/ccache/manual.html",
    "/usr/share/doc/fontconfig/fontconfig-user.html",
    "/usr/share/doc/gcc-12-base/NEWS.html",
    "/usr/share/doc/libexpat1-dev/expat.html/reference.html",
    "/usr/share/doc/libffi8/html/Closure-Example.html",
};

// Binary mode keeps the bytes as they are on disk. When the file cannot be opened, out is left
// untouched; an empty file counts as read.
bool readAll(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

TEST(HtmlRealFiles, TextConversionLosesNoWords)
{
    bool pyOk = false;
    // Both comparisons below run in python3, so without it nothing could be checked and the test
    // is skipped.
    vorntest::runPython("print(1)", &pyOk);
    if (!pyOk)
        GTEST_SKIP() << "python3 not available";
    std::string dir = vorntest::makeTempDir("html-real");
    std::string script = vorntest::dataPath("xml/html_text_words.py");
    int converted = 0;
    for (const char* page : kPages) {
        std::string html;
        if (!readAll(page, html))
            continue;
        XString in;
        in.setFromUtf8N(html.data(), (unsigned)html.size());
        // Unwrapped, every word must survive; wrapped (the default margin),
        // a word may be cut where no space allows a break, but no character
        // may go.
        for (int margin : {0, 80}) {
            ClsHtmlToText* obj = ClsHtmlToText::createNewCls();
            obj->put_RightMargin(margin);
            XString out;
            bool ok = obj->ToText(in, out);
            obj->deleteSelf();
            EXPECT_TRUE(ok) << page;
            std::string ours = dir + "/out.txt";
            {
                // The inner block closes the stream, so the text is fully written before the
                // script opens the file.
                std::ofstream f(ours, std::ios::binary);
                f << out.getUtf8();
            }
            // For the wrapped text the script gets the extra argument "chars", because a word cut
            // by the margin would count as missing in a comparison by words.
            std::string report = vorntest::runCommand("python3 " + script + " " + page + " " + ours +
                                                      (margin ? " chars" : ""));
            EXPECT_EQ(std::string::npos, report.find("missing ")) << page << " margin " << margin << "\n"
                                                                  << report.substr(0, 2000);
            // Without this check a script that failed to start would pass, since its output has no
            // "missing " either. The number follows the 6 characters of "words ", and more than 20
            // words shows that the page had real text.
            size_t w = report.find("words ");
            ASSERT_NE(std::string::npos, w) << report;
            EXPECT_GT(std::stoi(report.substr(w + 6)), 20) << page;
        }

        // The XML form of the same page reads back as XML.
        ClsHtmlToXml* h2x = ClsHtmlToXml::createNewCls();
        h2x->put_Html(in);
        XString xml;
        EXPECT_TRUE(h2x->ToXml(xml)) << page;
        h2x->deleteSelf();
        std::string xmlPath = dir + "/out.xml";
        {
            std::ofstream f(xmlPath, std::ios::binary);
            f << xml.getUtf8();
        }
        bool wellFormed = false;
        // The minidom parser raises an error on malformed XML, which makes python3 exit with a
        // failure; "2>&1" brings its message into the report.
        std::string err = vorntest::runCommand(
            "python3 -c \"import xml.dom.minidom,sys; xml.dom.minidom.parse(sys.argv[1])\" " + xmlPath + " 2>&1",
            &wellFormed);
        EXPECT_TRUE(wellFormed) << page << ": " << err.substr(0, 500);
        ++converted;
    }
    vorntest::removeTree(dir);
    // With no page converted the loop has checked nothing, so the test reports a skip instead of a
    // pass.
    if (!converted)
        GTEST_SKIP() << "no HTML pages on this machine";
}

} // namespace
