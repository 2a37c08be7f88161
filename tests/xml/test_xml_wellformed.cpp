// Every document the Xml and HtmlToXml classes write is well-formed XML 1.0,
// whatever the stored text holds: xmllint and python's ElementTree accept
// it, and read back each attribute value and text exactly where XML can
// carry it (TAB, LF and CR included, which a reader would otherwise turn
// into spaces or LF) and U+FFFD where it cannot (controls, U+FFFE, U+FFFF,
// each maximal subpart of ill-formed UTF-8, as python's "replace" decoding
// counts them). Vorn's own parser reads the same values back.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "PythonScript.h"
#include "TestBytes.h"
#include "VnHtmlToXml.h"
#include "VnString.h"
#include "VnXml.h"
#include "VornTestSupport.h"

namespace {

using namespace testbytes;

struct Case {
    std::string name;
    std::string text;  // stored between "x" and "y"
    bool html = true;  // also given to HtmlToXml (no markup characters)
};

std::vector<Case> cases()
{
    std::vector<Case> v = {
        {"TAB", "\t"},
        {"LF", "\n"},
        {"CR", "\r"},
        {"CRLF", "\r\n"},
        {"LF CR", "\n\r"},
        {"CR CR", "\r\r"},
        {"U+007F and U+0085", "\x7F\xC2\x85"},
        {"U+2028", "\xE2\x80\xA8"},
        {"U+FFFD itself", "\xEF\xBF\xBD"},
        {"U+FFFE", "\xEF\xBF\xBE"},
        {"U+FFFF", "\xEF\xBF\xBF"},
        {"U+10FFFF and an emoji", "\xF4\x8F\xBF\xBF\xF0\x9F\x98\x80"},
        {"lone continuation byte", "\x80"},
        {"overlong slash", "\xC0\xAF"},
        {"cut three-byte sequence", "\xE2\x82"},
        {"encoded surrogate", "\xED\xA0\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
        {"lead byte F5", "\xF5\x80\x80\x80"},
        {"bytes FE and FF", "\xFE\xFF"},
        {"cut four-byte sequence", "\xF0\x9F\x98"},
        {"markup characters", "<&>\"'", false},
        {"section terminator", "]]>", false},
        {"reference as text", "&#xD;&#10;", false},
        // Long enough to be scanned in blocks.
        {"long mixed text", std::string(20, 'a') + "\t\n\r\x01\xEF\xBF\xBE\xFF\xC3\xA9" + std::string(20, 'b')},
        {"long text with markup", std::string(20, 'a') + "<&>\"']]>\t\r" + std::string(20, 'b'), false},
    };
    for (int c = 1; c < 0x20; ++c) {
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        char name[16];
        std::snprintf(name, sizeof name, "U+%04X", c);
        v.push_back({name, std::string(1, (char)c)});
    }
    return v;
}

const char* kRoads[] = {"GetXml", "SaveXml", "SaveXml utf-16", "HtmlToXml"};

// Reads every file of a case with ElementTree and xmllint and compares the
// values with what the stored bytes are as XML text, worked out here from
// python's own decoding. Prints "EXPECT i hex" lines (the value, the value
// HtmlToXml keeps in text, and in an attribute) and one "FAIL ..." line per
// disagreement.
const char* kCheck = R"PY(
import re, subprocess, sys
import xml.etree.ElementTree as ET
NOT_XML = re.compile('[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff]')
def as_xml(b):
    return NOT_XML.sub('\ufffd', b.decode('utf-8', 'replace'))
d = sys.argv[1]
for line in open(d + '/cases').read().split('\n'):
    if not line:
        continue
    i, h, html = line.split(' ')
    stored = b'x' + bytes.fromhex(h) + b'y'
    exp = as_xml(stored)
    # The HTML parser drops 0x19, 0x1C and 0x1D; its tag cleaner removes CR
    # and turns LF into a space in attribute values.
    text_html = as_xml(re.sub(b'[\x19\x1c\x1d]', b'', stored))
    attr_html = text_html.replace('\r', '').replace('\n', ' ')
    for kind, v in (('xml', exp), ('html', text_html), ('htmlattr', attr_html)):
        print('EXPECT', i, kind, v.encode('utf-8').hex())
    roads = ['GetXml', 'SaveXml', 'SaveXml utf-16'] + (['HtmlToXml'] if html == '1' else [])
    for k, road in enumerate(roads):
        path = '%s/case%s-%d.xml' % (d, i, k)
        lint = subprocess.run(['xmllint', '--noout', path], capture_output=True, text=True, errors='replace')
        if lint.returncode != 0:
            print('FAIL', i, road, 'xmllint:', lint.stderr.strip().replace('\n', ' | ')[:300])
        try:
            root = ET.parse(path).getroot()
        except ET.ParseError as e:
            print('FAIL', i, road, 'ElementTree:', e)
            continue
        if road == 'HtmlToXml':
            p = root.find('.//p')
            got = [('title', p.get('title'), attr_html), ('text', p.find('text').text, text_html),
                   ('script', root.find('.//script/text').text, text_html)]
        else:
            t, c = root.find('t'), root.find('c')
            got = [('attribute', t.get('v'), exp), ('text', t.text, exp), ('cdata', c.text, exp)]
        for what, value, want in got:
            if value != want:
                print('FAIL', i, road, what, ascii(value), '!=', ascii(want))
)PY";

struct Written {
    std::string getXml;  // GetXml's text
    std::string path[3]; // SaveXml, SaveXml utf-16, HtmlToXml
};

// A root r with <t v="TEXT">TEXT</t> and a CDATA-marked <c>TEXT</c>, written
// by GetXml, SaveXml and SaveXml in UTF-16.
Written writeXml(const std::string& text, const std::string& base, std::string& logs)
{
    Written w;
    VnXml x;
    x.put_Tag("r");
    x.NewChild2("t", text.c_str());
    x.NewChild2("c", text.c_str());
    x.FirstChild2();
    x.AddAttribute("v", text.c_str());
    x.NextSibling2();
    x.put_Cdata(true);
    x.GetParent2();
    VnString out;
    EXPECT_TRUE(x.GetXml(out));
    w.getXml = out.getUtf8();
    logs += x.lastErrorText();
    for (int k = 0; k < 2; ++k) {
        if (k == 1) {
            x.put_Encoding("utf-16");
            x.put_EmitBom(true);
        }
        w.path[k] = base + "-" + std::to_string(k + 1) + ".xml";
        EXPECT_TRUE(x.SaveXml(w.path[k].c_str())) << x.lastErrorText();
        logs += x.lastErrorText();
    }
    return w;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// Vorn reads its own text back: the values of t and c.
void expectReload(VnXml& x, const std::string& want, const std::string& label)
{
    ASSERT_TRUE(x.FindChild2("t")) << label;
    VnString v;
    EXPECT_TRUE(x.GetAttrValue("v", v)) << label;
    EXPECT_EQ(hex(B(v.getUtf8())), hex(B(want))) << label << " attribute";
    EXPECT_EQ(hex(B(x.content())), hex(B(want))) << label << " text";
    ASSERT_TRUE(x.NextSibling2()) << label;
    EXPECT_EQ(hex(B(x.content())), hex(B(want))) << label << " cdata";
    EXPECT_TRUE(x.get_Cdata()) << label;
}

TEST(XmlWellFormed, EveryCharacterWrittenSoReadersGetIt)
{
    bool pyOk = false;
    vorntest::runCommand("/usr/bin/python3 -c 'import xml.etree.ElementTree' && xmllint --version 2>&1", &pyOk);
    if (!pyOk)
        GTEST_SKIP() << "python3 or xmllint not available";

    const std::vector<Case> all = cases();
    std::string dir = vorntest::makeTempDir("vorn-xml-wellformed");
    std::string list;
    std::vector<Written> written;
    std::string logs;
    for (size_t i = 0; i < all.size(); ++i) {
        const Case& c = all[i];
        std::string text = "x" + c.text + "y";
        std::string base = dir + "/case" + std::to_string(i);
        Written w = writeXml(text, base, logs);
        writeFile(base + "-0.xml", w.getXml);
        if (c.html) {
            VnHtmlToXml h;
            h.put_Html(("<html><body><p title=\"" + text + "\">" + text + "</p><script>" + text +
                        "</script></body></html>")
                           .c_str());
            VnString out;
            EXPECT_TRUE(h.ToXml(out)) << c.name;
            w.path[2] = base + "-3.xml";
            writeFile(w.path[2], out.getUtf8());
        }
        written.push_back(w);
        list += std::to_string(i) + " " + hex(B(c.text)) + (c.html ? " 1\n" : " 0\n");
    }
    writeFile(dir + "/cases", list);

    bool ok = false;
    std::string report = pyscript::run(dir, "check", kCheck, {dir}, &ok);
    ASSERT_TRUE(ok) << report;
    std::map<std::string, std::string> expect; // "i kind" -> bytes
    size_t pos = 0;
    while (pos < report.size()) {
        size_t nl = report.find('\n', pos);
        std::string line = report.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? report.size() : nl + 1;
        if (line.rfind("EXPECT ", 0) == 0) {
            size_t a = line.find(' ', 7), b = line.find(' ', a + 1);
            Bytes v = H(line.substr(b + 1));
            expect[line.substr(7, b - 7)] = std::string(v.begin(), v.end());
        } else if (!line.empty()) {
            size_t a = line.find(' ', 5);
            ADD_FAILURE() << all[std::stoi(line.substr(5, a - 5))].name << ": " << line.substr(a + 1);
        }
    }
    ASSERT_EQ(expect.size(), 3 * all.size()) << report;

    for (size_t i = 0; i < all.size(); ++i) {
        const Case& c = all[i];
        const std::string& want = expect[std::to_string(i) + " xml"];
        VnXml fromText;
        ASSERT_TRUE(fromText.LoadXml2(written[i].getXml.c_str(), false)) << c.name;
        expectReload(fromText, want, c.name + " GetXml");
        for (int k = 0; k < 2; ++k) {
            VnXml fromFile;
            ASSERT_TRUE(fromFile.LoadXmlFile2(written[i].path[k].c_str(), false)) << c.name;
            expectReload(fromFile, want, c.name + " " + kRoads[k + 1]);
        }
        if (!c.html)
            continue;
        std::string label = c.name + " " + kRoads[3];
        const std::string& text = expect[std::to_string(i) + " html"];
        VnXml page;
        ASSERT_TRUE(page.LoadXmlFile2(written[i].path[2].c_str(), false)) << label;
        ASSERT_TRUE(page.SearchForTag2(nullptr, "p")) << label;
        VnString title;
        EXPECT_TRUE(page.GetAttrValue("title", title)) << label;
        EXPECT_EQ(hex(B(title.getUtf8())), hex(B(expect[std::to_string(i) + " htmlattr"]))) << label;
        ASSERT_TRUE(page.FindChild2("text")) << label;
        EXPECT_EQ(hex(B(page.content())), hex(B(text))) << label << " text";
        page.GetRoot2();
        ASSERT_TRUE(page.SearchForTag2(nullptr, "script")) << label;
        ASSERT_TRUE(page.FindChild2("text")) << label;
        EXPECT_TRUE(page.get_Cdata()) << label;
        EXPECT_EQ(hex(B(page.content())), hex(B(text))) << label << " script";
    }
    // Where something had to be replaced, the log says so.
    EXPECT_NE(logs.find("written as U+FFFD"), std::string::npos);
    EXPECT_NE(logs.find("numReplaced"), std::string::npos);
    vorntest::removeTree(dir);
}

} // namespace
