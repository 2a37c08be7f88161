// Charset names and aliases to code pages, canonical names, and the charset
// descriptor with its byte-order-mark choice.
#include <gtest/gtest.h>

#include <string>

#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "encoding/CharsetNaming.h"
#include "encoding/vnCharset.h"

class CharsetNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        Psdk::setAnsiCodePage(1252);
        Psdk::setOemCodePage(65001);
    }
};

TEST_F(CharsetNames, NamesToCodePages)
{
    struct Case {
        const char* name;
        int cp;
    };
    const Case cases[] = {
        {"utf-8", 65001}, {"UTF8", 65001}, {"NO-BOM-UTF-8", 65001}, {" Shift_JIS ", 932}, {"\tutf-16le\r\n", 1200},
        {"utf_16BE", 1201}, {"unicodeFFFE", 1201}, {"utf-7", 65000}, {"utf-32", 65005}, {"utf-32be", 65006},
        {"ascii", 20127}, {"ANSI_X3.4-1968", 20127}, {"latin1", 28591}, {"ISO-8859-1", 28591}, {"cp1252", 1252},
        {"windows-1252", 1252}, {"x-ansi", 1252}, {"gb18030", 936}, {"GBK", 936}, {"x-x-big5", 950},
        {"ks_c_5601-1987", 949}, {"euc-jp", 51932}, {"iso-2022-jp-2", 50222}, {"iso-8859-8 visual", 28598},
        {"koi8-r", 20866}, {"x-user-defined", 50000}, {"asmo-449+", 709}, {"ebcdic-latin9--euro", 20924},
        {"hex", 100000}, {"base64", 100001}, {"BASE64", 100001},
        // The names python's email package writes for Big5 and GB 2312.
        {"big5_tw", 950}, {"eucgb2312_cn", 936},
        // One- and two-letter names, and "ansi", are the process ANSI code page.
        {"us", 1252}, {"l1", 1252}, {"ansi", 1252}, {"", 1252},
        // The prefixes are removed wherever they are.
        {"utf-bom-8", 65001}, {"bom-latin1", 28591},
        // Bytes 0xC0-0xDF are lower-cased too (they match nothing).
        {"UTF-8\xC3", 0},
        {"no-such-charset", 0}, {"utf-9", 0}, {"yiddish", 0}, {"zz-top", 0},
    };
    for (const Case& c : cases) {
        StringBuffer sb(c.name);
        EXPECT_EQ(CharsetNaming::GetCodePage(sb), c.cp) << "'" << c.name << "'";
        EXPECT_EQ(CharsetNaming::GetCodePage_p(c.name), c.cp) << c.name;
        EXPECT_EQ(CharsetNaming::CharsetValid_p(c.name), c.cp != 0) << c.name;
    }
    EXPECT_EQ(CharsetNaming::GetCodePage_p(nullptr), 1252);
}

TEST_F(CharsetNames, NameIsNormalisedInPlace)
{
    StringBuffer a(" NO-BOM-Shift_JIS\n");
    EXPECT_TRUE(CharsetNaming::CharsetValid(a));
    EXPECT_STREQ(a.getString(), "shift-jis");
    StringBuffer b("BOM-UTF-16");
    EXPECT_EQ(CharsetNaming::GetCodePage(b), 1200);
    EXPECT_STREQ(b.getString(), "utf-16");
}

TEST_F(CharsetNames, CanonicalNames)
{
    struct Case {
        int cp;
        const char* name;
    };
    const Case cases[] = {{1200, "unicode"},       {1201, "unicodefffe"}, {65000, "utf-7"}, {65001, "utf-8"},
                          {932, "shift_jis"},      {949, "ks_c_5601-1987"}, {50221, "csiso2022jp"},
                          {20932, "euc-jp"},       {54936, "gb18030"},    {100000, "hex"}, {100001, "base64"},
                          {28605, "iso-8859-15"},  {20127, "us-ascii"}};
    for (const Case& c : cases) {
        StringBuffer sb("stale");
        EXPECT_TRUE(CharsetNaming::GetCharsetName(c.cp, sb)) << c.cp;
        EXPECT_STREQ(sb.getString(), c.name) << c.cp;
    }
    for (int cp : {709, 50000, 51950, 0, -1, 12345}) {
        StringBuffer sb("stale");
        EXPECT_FALSE(CharsetNaming::GetCharsetName(cp, sb)) << cp;
        EXPECT_EQ(sb.getSize(), 0u) << cp;
    }
    StringBuffer ansi;
    EXPECT_TRUE(CharsetNaming::GetAnsiCharset(ansi));
    EXPECT_STREQ(ansi.getString(), "windows-1252");
}

// Every canonical name leads back to its own code page, except the four that
// share a name or an alias with another number.
TEST_F(CharsetNames, CanonicalNamesMapBack)
{
    int count = 0;
    for (int cp = 0; cp <= 110000; ++cp) {
        StringBuffer name;
        if (!CharsetNaming::GetCharsetName(cp, name)) continue;
        ++count;
        int back = CharsetNaming::GetCodePage(name);
        if (cp == 20932) EXPECT_EQ(back, 51932);
        else if (cp == 50221 || cp == 50222) EXPECT_EQ(back, 50220);
        else if (cp == 54936) EXPECT_EQ(back, 936);
        else EXPECT_EQ(back, cp) << name.getString();
    }
    EXPECT_GT(count, 130);
}

TEST_F(CharsetNames, DescriptorByName)
{
    struct Case {
        const char* name;
        bool ok;
        int cp;
        const char* canonical;
        int bom;
    };
    const Case cases[] = {
        {nullptr, true, 1252, "windows-1252", 0},
        {"", true, 1252, "windows-1252", 0},
        {"bom-utf-8", true, 65001, "utf-8", 1},
        {"no-bom-utf-16", true, 1200, "unicode", 2},
        {"Default", false, 0, "", 0},
        {"default", true, 0, "", 0},
        {"x-user-defined", true, 0, "", 0},
        {"ANSI", true, 1252, "windows-1252", 0},
        {"oem", true, 65001, "utf-8", 0},
        {"asmo-449", true, 709, "", 0},
        {"csiso2022jp", true, 50220, "iso-2022-jp", 0},
        {"gb18030", true, 936, "gb2312", 0},
        {"hex", true, 100000, "hex", 0},
        // Upper-case prefix: no choice made, but the lookup still drops it.
        {"BOM-utf-8", true, 65001, "utf-8", 0},
        {"bom-bogus", false, 0, "", 1},
    };
    for (const Case& c : cases) {
        _vnCharset cs;
        EXPECT_EQ(cs.setByName(c.name), c.ok) << (c.name ? c.name : "(null)");
        EXPECT_EQ(cs.getCodePage(), c.cp) << (c.name ? c.name : "(null)");
        EXPECT_STREQ(cs.getName(), c.canonical) << (c.name ? c.name : "(null)");
        EXPECT_EQ(cs.m_bomFlag, c.bom) << (c.name ? c.name : "(null)");
        EXPECT_FALSE(cs.isBinary());
    }
}

TEST_F(CharsetNames, DescriptorState)
{
    _vnCharset cs;
    EXPECT_EQ(cs.getCodePage(), 0);
    EXPECT_TRUE(cs.equals(nullptr));
    EXPECT_TRUE(cs.equals(""));

    ASSERT_TRUE(cs.setByName("no-bom-utf-16"));
    // A name without a prefix keeps the choice made before.
    ASSERT_TRUE(cs.setByName("utf-8"));
    EXPECT_EQ(cs.m_bomFlag, 2);
    EXPECT_TRUE(cs.equals("utf-8"));
    EXPECT_FALSE(cs.equals("UTF-8"));

    cs.setByCodePage(50221);
    EXPECT_EQ(cs.getCodePage(), 50221);
    EXPECT_STREQ(cs.getName(), "csiso2022jp");
    cs.setByCodePage(709);  // no canonical name
    EXPECT_EQ(cs.getCodePage(), 0);
    EXPECT_STREQ(cs.getName(), "");
    EXPECT_EQ(cs.m_bomFlag, 2);

    cs.setByCodePage(1201);
    _vnCharset other;
    other.copy(cs);
    EXPECT_EQ(other.getCodePage(), 1201);
    EXPECT_STREQ(other.getName(), "unicodefffe");
    EXPECT_EQ(other.m_bomFlag, 2);
    other.clear();
    EXPECT_EQ(other.getCodePage(), 0);
    EXPECT_STREQ(other.getName(), "");
    EXPECT_EQ(other.m_bomFlag, 2);
}
