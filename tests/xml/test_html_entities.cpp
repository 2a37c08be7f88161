// HTML character references: numeric references into any code page (also
// above U+FFFF) and the named-entity decoder with its table, checked
// against python3's html.entities and cp1252 codec.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "xml/HtmlEntityTable.h"
#include "xml/HtmlHelp.h"

namespace {

std::string decodeNumeric(const std::string& in, int codePage)
{
    StringBuffer sb;
    sb.appendN(in.data(), (unsigned)in.size());
    DataBuffer out;
    out.append("stale", 5); // must be cleared
    LogNull log;
    EXPECT_TRUE(HtmlHelp::DecodeEntities(sb, out, codePage, log));
    return vorntest::toHex(out.getData2(), out.getSize());
}

std::string hexOf(const std::string& s) { return vorntest::toHex(reinterpret_cast<const unsigned char*>(s.data()), s.size()); }

struct NumericCase {
    const char* name;
    std::string input;
    int codePage;
    std::string expectedHex; // empty: the input itself (as UTF-8)
};

TEST(HtmlEntities, NumericReferences)
{
    std::vector<NumericCase> cases = {
        {"decimal, hex and euro", "&#65;&#x42;&#8364;", 65001, "4142e282ac"},
        {"same in windows-1252", "&#65;&#x42;&#8364;", 1252, "414280"},
        {"hex above U+FFFF", "&#x1F600;", 65001, "f09f9880"},
        {"decimal above U+FFFF", "&#128512;", 65001, "f09f9880"},
        {"above U+FFFF as UTF-16 pair", "&#x1F600;", 1200, "3dd800de"},
        {"six digits keep every bit", "&#123456;", 65001, "f09e8980"},
        {"70000 is U+11170", "&#70000;", 65001, "f09185b0"},
        {"upper-case X", "&#X41;", 65001, "41"},
        {"no semicolon", "&#65 x", 65001, ""},
        {"empty reference dropped", "a&#;b&#x;c", 65001, "616263"},
        {"named entity untouched", "&copy; &amp;", 65001, ""},
        {"surrogate stays text", "&#xD800;", 65001, ""},
        {"beyond U+10FFFF stays text", "&#x110000;&#99999999999;", 65001, ""},
        {"NUL stays text", "&#0;", 65001, ""},
        {"x kept before a non-digit", "&#xZZ;", 65001, ""},
        {"partial reference at the end kept", "tail &#12", 65001, ""},
        {"lone &# at the end kept", "tail &#", 65001, ""},
        {"plain UTF-8 around references", "\xC3\xA9&#233;\xC3\xBC", 65001, "c3a9c3a9c3bc"},
        {"plain UTF-8 converted", "\xC3\xA9&#233;\xC3\xBC", 1252, "e9e9fc"},
        {"UTF-16 output keeps plain text right", "a&#x1F600;&b", 1200, "61003dd800de26006200"},
        {"empty input", "", 65001, ""},
    };
    for (const auto& c : cases) {
        std::string want = c.expectedHex.empty() && !c.input.empty() ? hexOf(c.input) : c.expectedHex;
        EXPECT_EQ(decodeNumeric(c.input, c.codePage), want) << c.name;
    }
}

TEST(HtmlEntities, LongPlainRunsAreNotSplit)
{
    // Multi-byte characters far past any small staging size convert whole.
    std::string in;
    std::string want;
    for (int i = 0; i < 500; ++i) {
        in += "\xC3\xBC";
        want += "fc";
    }
    in += "&#65;";
    want += "41";
    EXPECT_EQ(decodeNumeric(in, 1252), want);
}

struct NamedCase {
    const char* name;
    std::string input;
    int codePage;
    std::string expected;
    bool keepRaw;
};

TEST(HtmlEntities, NamedEntities)
{
    std::vector<NamedCase> cases = {
        {"the XML five", "a &amp; b &lt;c&gt; &quot;", 65001, "a & b <c> \"", false},
        {"eacute in UTF-8", "&eacute;", 65001, "\xC3\xA9", false},
        {"eacute in windows-1252", "&eacute;", 1252, "\xE9", false},
        {"trade in UTF-8", "&trade;", 65001, "\xE2\x84\xA2", false},
        {"trade in windows-1252", "&trade;", 1252, "\x99", false},
        {"latin-1 keeps the windows-1252 byte", "&trade;&eacute;", 28591, "\x99\xE9", false},
        {"missing semicolon", "&Eacute", 65001, "&Eacute", false},
        {"wrong case", "&EACUTE;", 65001, "&EACUTE;", false},
        {"unknown name", "&foo; &", 65001, "&foo; &", false},
        {"numeric left, flagged", "&#233;", 65001, "&#233;", true},
        {"names outside the table", "&nbsp;&hellip;&apos;", 65001, "&nbsp;&hellip;&apos;", false},
        {"em space is a blank", "a&emsp;b", 65001, "a b", false},
        {"extra spellings", "&Aelig;&aElig;", 1252, "\xC6\xE6", false},
        {"unconvertible kept and flagged", "x&eacute;y", 20127, "x&eacute;y", true},
        {"long text through the staging buffer",
         std::string(450, 'z') + "&amp;" + std::string(450, 'y'), 65001,
         std::string(450, 'z') + "&" + std::string(450, 'y'), false},
    };
    for (const auto& c : cases) {
        StringBuffer sb;
        sb.append(c.input.c_str());
        bool keepRaw = !c.keepRaw;
        LogNull log;
        HtmlEntityTable::decodeHtmlEntities(sb, c.codePage, keepRaw, log);
        EXPECT_EQ(std::string(sb.getString(), sb.getSize()), c.expected) << c.name;
        EXPECT_EQ(keepRaw, c.keepRaw) << c.name;
    }
}

TEST(HtmlEntities, TableAgreesWithPythonHtmlEntities)
{
    std::ostringstream script;
    script << "import html.entities\n"
              "for line in '''";
    for (int i = 0; i < HtmlEntityTable::kNumEntities; ++i) {
        int v;
        const char* name = HtmlEntityTable::nameAt(i, v);
        script << name << " " << v << "\n";
    }
    script << "'''.split('\\n'):\n"
              "    if not line: continue\n"
              "    n, v = line.split()\n"
              "    n = n.rstrip(';'); v = int(v)\n"
              "    if n in ('ensp', 'emsp', 'thinsp'):\n"
              "        ok = v == 32 and n in html.entities.name2codepoint\n"
              "    elif n in ('Aelig', 'aElig'):\n"
              "        ok = bytes([v]).decode('cp1252') == chr(html.entities.name2codepoint[{'Aelig': 'AElig', 'aElig': 'aelig'}[n]])\n"
              "    else:\n"
              "        ok = bytes([v]).decode('cp1252') == chr(html.entities.name2codepoint[n])\n"
              "    print(('ok ' if ok else 'BAD ') + n)\n";
    bool ran = false;
    std::string out = vorntest::runCommand("python3 - <<'PYEOF'\n" + script.str() + "PYEOF\n", &ran);
    if (!ran)
        GTEST_SKIP() << "python3 not available";
    EXPECT_EQ(out.find("BAD"), std::string::npos) << out;
    int okCount = 0;
    for (size_t p = out.find("ok "); p != std::string::npos; p = out.find("ok ", p + 1))
        ++okCount;
    EXPECT_EQ(okCount, 123);
    EXPECT_EQ(HtmlEntityTable::kNumEntities, 123);
}

TEST(HtmlEntities, LookupNeedsTheSemicolonWithinSevenBytes)
{
    unsigned len = 0;
    EXPECT_EQ(HtmlEntityTable::lookup("plusmn;", 7, len), 177);
    EXPECT_EQ(len, 7u);
    EXPECT_EQ(HtmlEntityTable::lookup("plusmn;", 6, len), -1);
    EXPECT_EQ(HtmlEntityTable::lookup("amp;x", 5, len), 38);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(HtmlEntityTable::lookup("amp", 3, len), -1);
}

} // namespace
