// Web archives and HTML mails unpacked into a folder, from archives built by
// python's email package with hostile and colliding part names between
// honest parts: every part's bytes land in exactly one file inside the
// folder, nothing outside it changes, and each link of the page, resolved
// as python's urllib resolves it against the page's own location, opens the
// file of its part.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "PythonScript.h"
#include "SavedPartsSandbox.h"
#include "VnByteData.h"
#include "VnEmail.h"
#include "VnMht.h"
#include "VornTestSupport.h"

using saved_parts::Sandbox;

namespace {

// One part of the archive; empty fields are left out of its header.
struct PartCase {
    const char* label;
    std::string name;      // Content-Type name parameter
    std::string location;  // Content-Location
    bool byCid = true;     // the page refers to it as cid:, else by its location
};

std::vector<PartCase> partCases()
{
    return {
        {"honest first", "first.png", ""},
        {"same name", "same.png", ""},
        {"same name again", "same.png", ""},
        {"climb", "../../top.txt", ""},
        {"backslash climb", "..\\..\\beside.txt", ""},
        {"absolute path", "/etc/passwd", ""},
        {"drive path", "C:\\Windows\\win.ini", ""},
        {"UNC name", "\\\\server\\share\\unc.txt", ""},
        {"only dot", ".", ""},
        {"only dots", "..", ""},
        {"directory only", "sub/", ""},
        {"the page's name", "index.html", ""},
        {"hash", "a#b.png", ""},
        {"percent", "50%.png", ""},
        {"non-ASCII", "caf\xC3\xA9.png", ""},
        {"terminal escape", "x\x1b[31my.png", ""},
        {"space", "my logo.png", ""},
        {"ampersand entity", "a&amp;b.png", ""},
        {"URL climbing", "", "http://site.example/../../up.png"},
        {"percent forms in a URL", "", "http://site.example/%2e%2e%2fpct.png"},
        // A part found by its location, one by name, then one that repeats
        // the first part's location but is referenced by cid.
        {"triple a", "", "a.png", false},
        {"triple a_1", "a_1.png", ""},
        {"triple a again", "", "a.png"},
        {"honest last", "last.png", ""},
    };
}

std::string partBytes(size_t i)
{
    return "part " + std::to_string(i) + " bytes";
}

const char kBuildMht[] =
    "import sys\n"
    "from email.mime.multipart import MIMEMultipart\n"
    "from email.mime.base import MIMEBase\n"
    "from email.mime.text import MIMEText\n"
    "from email import encoders\n"
    "rows = [[bytes.fromhex(c[1:]).decode('utf-8') for c in l.split(' ')]\n"
    "        for l in open(sys.argv[2]).read().split('\\n')[:-1]]\n"
    "html = '<html><head><title>t</title></head><body>'\n"
    "for i, (name, loc, cid, body) in enumerate(rows):\n"
    "    html += '<img id=\"p%d\" src=\"%s\">' % (i, ('cid:' + cid) if cid else loc)\n"
    "html += '</body></html>'\n"
    "m = MIMEMultipart('related', type='text/html')\n"
    "m['Subject'] = 'page'\n"
    "m['From'] = 'a@example.org'\n"
    "page = MIMEText(html, 'html', 'utf-8')\n"
    "if sys.argv[3] != '-':\n"
    "    page['Content-Location'] = sys.argv[3]\n"
    "m.attach(page)\n"
    "for name, loc, cid, body in rows:\n"
    "    p = MIMEBase('image', 'png')\n"
    "    p.set_payload(body.encode())\n"
    "    encoders.encode_base64(p)\n"
    "    if name:\n"
    "        p.set_param('name', name)\n"
    "    if loc:\n"
    "        p['Content-Location'] = loc\n"
    "    if cid:\n"
    "        p['Content-ID'] = '<%s>' % cid\n"
    "    m.attach(p)\n"
    "open(sys.argv[1], 'wb').write(m.as_bytes())\n";

// Each <img id="pN"> of a page with the file its src opens: the link
// joined to the page's file URL and turned back into a path by urllib.
const char kResolveLinks[] =
    "import sys, pathlib, urllib.parse, urllib.request\n"
    "from html.parser import HTMLParser\n"
    "page = pathlib.Path(sys.argv[1]).resolve()\n"
    "base = sys.argv[2] if len(sys.argv) > 2 else page.as_uri()\n"
    "class P(HTMLParser):\n"
    "    def handle_starttag(self, tag, attrs):\n"
    "        a = dict(attrs)\n"
    "        if tag == 'img' and 'id' in a:\n"
    "            u = urllib.parse.urljoin(base, a.get('src') or '')\n"
    "            path = urllib.request.url2pathname(urllib.parse.urlsplit(u).path)\n"
    "            print('x' + a['id'].encode().hex() + ' x' + path.encode('utf-8', 'surrogateescape').hex())\n"
    "P().feed(open(page, 'rb').read().decode('utf-8', 'replace'))\n";

class SavedNamesMht : public ::testing::Test {
protected:
    void SetUp() override { m_work = vorntest::makeTempDir("mht-saved-work"); }
    void TearDown() override { vorntest::removeTree(m_work); }

    // The archive python writes for the parts; location "-" gives the page none.
    std::string archive(const std::vector<PartCase>& cases, const std::string& pageLocation = "-")
    {
        pyscript::Table rows;
        for (size_t i = 0; i < cases.size(); ++i)
            rows.push_back({cases[i].name, cases[i].location, cases[i].byCid ? "c" + std::to_string(i) : "",
                            partBytes(i)});
        std::string table = m_work + "/rows.txt";
        saved_parts::writeFile(table, pyscript::encodeTable(rows));
        bool ok = false;
        std::string mht = m_work + "/page.mht";
        std::string out = pyscript::run(m_work, "build", kBuildMht, {mht, table, pageLocation}, &ok);
        EXPECT_TRUE(ok) << out;
        return mht;
    }

    // The file each part's image opens, by part index.
    std::map<int, std::string> resolve(const std::string& page, const std::string& base = "")
    {
        bool ok = false;
        std::vector<std::string> args = {page};
        if (!base.empty())
            args.push_back(base);
        std::string out = pyscript::run(m_work, "links", kResolveLinks, args, &ok);
        EXPECT_TRUE(ok) << out;
        std::map<int, std::string> links;
        for (const auto& row : pyscript::decodeTable(out)) {
            if (row.size() == 2 && row[0].size() > 1)
                links[std::stoi(row[0].substr(1))] = row[1];
        }
        return links;
    }

    // Every part once in the folder, nothing outside changed, each image of
    // the page opening its part's file.
    void expectUnpacked(Sandbox& box, const std::vector<PartCase>& cases, const std::string& page,
                        const std::string& what)
    {
        box.expectOutsideUnchanged(what);
        std::vector<std::string> parts;
        for (size_t i = 0; i < cases.size(); ++i)
            parts.push_back(partBytes(i));
        std::string pageRel = page.substr(box.folder().size() + 1);
        Sandbox::placeParts(box.files(), parts, {pageRel}, what);
        std::map<int, std::string> links = resolve(page);
        ASSERT_EQ(links.size(), cases.size()) << what;
        for (const auto& l : links) {
            EXPECT_EQ(saved_parts::fileBytes(l.second), partBytes((size_t)l.first))
                << what << ": " << cases[(size_t)l.first].label << " links " << l.second;
        }
    }

    std::string m_work;
};

TEST_F(SavedNamesMht, UnpackMhtWritesEveryPartOnceAndLinksIt)
{
    const std::vector<PartCase> cases = partCases();
    const std::string mht = archive(cases);
    const std::string text = saved_parts::fileBytes(mht);
    for (const char* partsDir : {"", ".", "deep/parts"}) {
        for (bool relative : {true, false}) {
            for (bool fromString : {false, true}) {
                std::string what = std::string(fromString ? "UnpackMHTString" : "UnpackMHT") + " parts '" +
                                   partsDir + "'" + (relative ? "" : " absolute");
                SCOPED_TRACE(what);
                Sandbox box("mht-saved");
                VnMht m;
                m.put_UnpackUseRelPaths(relative);
                bool ok = fromString
                              ? m.UnpackMHTString(text.c_str(), box.folder().c_str(), "index.html", partsDir)
                              : m.UnpackMHT(mht.c_str(), box.folder().c_str(), "index.html", partsDir);
                EXPECT_TRUE(ok) << m.lastErrorText();
                expectUnpacked(box, cases, box.folder() + "/index.html", what);
            }
        }
    }
}

TEST_F(SavedNamesMht, HtmlMailUnpacksEveryPartOnceAndLinksIt)
{
    const std::vector<PartCase> cases = partCases();
    const std::string mht = archive(cases);
    for (const char* partsDir : {"", "."}) {
        SCOPED_TRACE(std::string("UnpackHtml parts '") + partsDir + "'");
        Sandbox box("mht-saved-mail");
        VnEmail e;
        ASSERT_TRUE(e.LoadEml(mht.c_str()));
        EXPECT_TRUE(e.UnpackHtml(box.folder().c_str(), "index.html", partsDir)) << e.lastErrorText();
        expectUnpacked(box, cases, box.folder() + "/index.html", "UnpackHtml");
    }

    // For a web server: the parts under the prefix beside the page, the
    // links under the URL path.
    Sandbox box("mht-saved-asp");
    VnEmail e;
    ASSERT_TRUE(e.LoadEml(mht.c_str()));
    ASSERT_TRUE(e.AspUnpack("P_", box.folder().c_str(), "/web/", false)) << e.lastErrorText();
    box.expectOutsideUnchanged("AspUnpack");
    std::vector<std::string> parts;
    for (size_t i = 0; i < cases.size(); ++i)
        parts.push_back(partBytes(i));
    auto files = box.files();
    std::vector<std::string> where = Sandbox::placeParts(files, parts, {"P_Email.html"}, "AspUnpack");
    for (const auto& f : files)
        EXPECT_EQ(f.first.rfind("P_", 0), 0u) << f.first;
    // Each image links its part's file under the URL path.
    auto expectWebLinks = [&](const std::string& page, const std::vector<std::string>& files) {
        std::map<int, std::string> links = resolve(page, "http://web.example/page");
        ASSERT_EQ(links.size(), cases.size());
        for (const auto& l : links)
            EXPECT_EQ(l.second, "/web/" + files[(size_t)l.first]) << cases[(size_t)l.first].label;
    };
    expectWebLinks(box.folder() + "/P_Email.html", where);

    VnByteData inner;
    Sandbox box2("mht-saved-asp2");
    ASSERT_TRUE(e.AspUnpack2("Q_", box2.folder().c_str(), "/web/", false, inner)) << e.lastErrorText();
    box2.expectOutsideUnchanged("AspUnpack2");
    where = Sandbox::placeParts(box2.files(), parts, {}, "AspUnpack2");
    std::string body((const char*)inner.getData(), inner.getSize());
    saved_parts::writeFile(m_work + "/inner.html", body);
    expectWebLinks(m_work + "/inner.html", where);
}

TEST_F(SavedNamesMht, DirectModeWritesAtLocationsOnceInsideTheFolder)
{
    struct Direct {
        PartCase part;
        std::string onDisk;  // empty: refused, nothing written
    };
    const std::vector<Direct> direct = {
        {{"honest", "", "images/a.png", false}, "images/a.png"},
        {{"same location", "", "images/a.png", false}, "images/a_1.png"},
        {{"terminal escape", "", "x\x1b[31my.png", false}, "x_[31my.png"},
        {{"the page's name", "", "index.html", false}, "index_1.html"},
        {{"absolute", "", "/abs/b.png", false}, "abs/b.png"},
        {{"backslashes", "", "img\\c.png", false}, "img/c.png"},
        {{"bar", "", "a|b.png", false}, "a_b.png"},
        {{"climb", "", "images/../../top.txt", false}, ""},
        {{"URL", "", "http://site.example/u.png", false}, ""},
        {{"only dot", "", ".", false}, "?"},
        {{"directory only", "", "sub/", false}, "sub/?"},
        {{"honest last", "", "last.png", false}, "last.png"},
    };
    std::vector<PartCase> cases;
    for (const Direct& d : direct)
        cases.push_back(d.part);
    const std::string mht = archive(cases);
    Sandbox box("mht-saved-direct");
    VnMht m;
    m.put_UnpackDirect(true);
    // Two parts are refused: the call says so, and writes the rest.
    EXPECT_FALSE(m.UnpackMHT(mht.c_str(), box.folder().c_str(), "index.html", ""));
    box.expectOutsideUnchanged("direct");
    auto files = box.files();
    std::vector<std::string> written;
    for (size_t i = 0; i < direct.size(); ++i) {
        if (!direct[i].onDisk.empty())
            written.push_back(partBytes(i));
    }
    Sandbox::placeParts(files, written, {"index.html"}, "direct");
    for (size_t i = 0; i < direct.size(); ++i) {
        const std::string& want = direct[i].onDisk;
        SCOPED_TRACE(direct[i].part.label);
        if (want.empty() || want.back() == '?') {
            continue;
        }
        EXPECT_EQ(files[want], partBytes(i));
    }
    // A location that names no file gets a generated name where it points.
    int generated = 0;
    for (const auto& f : files) {
        if (f.first.rfind("vnContent_", 0) == 0 || f.first.rfind("sub/vnContent_", 0) == 0)
            ++generated;
    }
    EXPECT_EQ(generated, 2);
    // The page is written as it came.
    EXPECT_NE(files["index.html"].find("src=\"images/a.png\""), std::string::npos);
}

}  // namespace
