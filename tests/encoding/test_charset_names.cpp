// Charset names and aliases to code pages, canonical names, and the charset
// descriptor with its byte-order-mark choice.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "WhatwgEncoding.h"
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
        {"windows-1252", 1252}, {"x-ansi", 1252}, {"gb18030", 54936}, {"GBK", 936}, {"x-x-big5", 950},
        {"ks_c_5601-1987", 949}, {"euc-jp", 51932}, {"iso-2022-jp-2", 50222}, {"iso-8859-8 visual", 28598},
        {"koi8-r", 20866}, {"x-user-defined", 50000}, {"asmo-449+", 709}, {"ebcdic-latin9--euro", 20924},
        {"hex", 100000}, {"base64", 100001}, {"BASE64", 100001},
        // The names python's email package writes for Big5 and GB 2312.
        {"big5_tw", 950}, {"eucgb2312_cn", 936},
        // "ansi" and the empty name are the process ANSI code page; short
        // names are names like the others: the IANA and WHATWG ones taken,
        // anything else refused.
        {"ansi", 1252}, {"", 1252}, {"us", 20127}, {"l1", 28591}, {"L2", 28592}, {"l5", 28599}, {"l9", 28605},
        {"l6", 0}, {"x", 0}, {"xx", 0}, {"q9", 0}, {"8", 0},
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
                          {28605, "iso-8859-15"},  {20127, "us-ascii"}, {50000, "x-user-defined"}};
    for (const Case& c : cases) {
        StringBuffer sb("stale");
        EXPECT_TRUE(CharsetNaming::GetCharsetName(c.cp, sb)) << c.cp;
        EXPECT_STREQ(sb.getString(), c.name) << c.cp;
    }
    for (int cp : {709, 51950, 0, -1, 12345}) {
        StringBuffer sb("stale");
        EXPECT_FALSE(CharsetNaming::GetCharsetName(cp, sb)) << cp;
        EXPECT_EQ(sb.getSize(), 0u) << cp;
    }
    StringBuffer ansi;
    EXPECT_TRUE(CharsetNaming::GetAnsiCharset(ansi));
    EXPECT_STREQ(ansi.getString(), "windows-1252");
}

// Every canonical name leads back to its own code page, except the three that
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
        {"x-user-defined", true, 50000, "x-user-defined", 0},
        {"ANSI", true, 1252, "windows-1252", 0},
        {"oem", true, 65001, "utf-8", 0},
        {"asmo-449", true, 709, "", 0},
        {"csiso2022jp", true, 50220, "iso-2022-jp", 0},
        {"gb18030", true, 54936, "gb18030", 0},
        {"windows-31j", true, 932, "shift_jis", 0},
        {"l1", true, 28591, "iso-8859-1", 0},
        {"xx", false, 0, "", 0},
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

// Every label of the WHATWG Encoding Standard's table: taken as the
// library's charset of that name, or refused where the library has no such
// charset (ISO-8859-10, -14 and -16, ISO-2022-CN, the "replacement"
// encoding). Where the standard reads a label as another charset than the
// library's documented (IANA) reading, the library's reading stays, and the
// label is listed here with it.
TEST_F(CharsetNames, EveryLabelOfTheStandard)
{
    // The standard's encoding -> the library's code page (0: refused).
    const std::map<std::string, int> byEncoding = {
        {"UTF-8", 65001},        {"IBM866", 866},           {"ISO-8859-2", 28592},  {"ISO-8859-3", 28593},
        {"ISO-8859-4", 28594},   {"ISO-8859-5", 28595},     {"ISO-8859-6", 28596},  {"ISO-8859-7", 28597},
        {"ISO-8859-8", 28598},   {"ISO-8859-8-I", 38598},   {"ISO-8859-10", 0},     {"ISO-8859-13", 28603},
        {"ISO-8859-14", 0},      {"ISO-8859-15", 28605},    {"ISO-8859-16", 0},     {"KOI8-R", 20866},
        {"KOI8-U", 21866},       {"macintosh", 10000},      {"windows-874", 874},   {"windows-1250", 1250},
        {"windows-1251", 1251},  {"windows-1252", 1252},    {"windows-1253", 1253}, {"windows-1254", 1254},
        {"windows-1255", 1255},  {"windows-1256", 1256},    {"windows-1257", 1257}, {"windows-1258", 1258},
        {"x-mac-cyrillic", 10007}, {"GBK", 936},            {"gb18030", 54936},     {"Big5", 950},
        {"EUC-JP", 51932},       {"ISO-2022-JP", 50220},    {"Shift_JIS", 932},     {"EUC-KR", 949},
        {"replacement", 0},      {"UTF-16BE", 1201},        {"UTF-16LE", 1200},     {"x-user-defined", 50000},
    };
    // The library's own reading of a label (IANA's, or a charset the library
    // keeps: ISO-2022-KR and HZ are read, not replaced).
    const std::map<std::string, int> kept = {
        {"ansi_x3.4-1968", 20127}, {"ascii", 20127},        {"us-ascii", 20127},      {"cp819", 28591},
        {"csisolatin1", 28591},    {"ibm819", 28591},       {"iso-8859-1", 28591},    {"iso-ir-100", 28591},
        {"iso8859-1", 28591},      {"iso88591", 28591},     {"iso_8859-1", 28591},    {"iso_8859-1:1987", 28591},
        {"l1", 28591},             {"latin1", 28591},       {"csisolatin5", 28599},   {"iso-8859-9", 28599},
        {"iso-ir-148", 28599},     {"iso8859-9", 28599},    {"iso88599", 28599},      {"iso_8859-9", 28599},
        {"iso_8859-9:1989", 28599}, {"l5", 28599},          {"latin5", 28599},        {"asmo-708", 708},
        {"x-mac-ukrainian", 10017}, {"euc-kr", 51949},      {"cseuckr", 51949},       {"csiso2022kr", 50225},
        {"iso-2022-kr", 50225},    {"hz-gb-2312", 52936},   {"logical", 28598},
    };
    std::vector<whatwg::Encoding> table = whatwg::encodings();
    ASSERT_GT(table.size(), 35u);
    size_t labels = 0;
    for (const whatwg::Encoding& e : table) {
        auto enc = byEncoding.find(e.name);
        ASSERT_NE(enc, byEncoding.end()) << "the standard's encoding " << e.name << " is not in this test";
        for (const std::string& label : e.labels) {
            ++labels;
            auto k = kept.find(label);
            int want = k != kept.end() ? k->second : enc->second;
            EXPECT_EQ(CharsetNaming::GetCodePage_p(label.c_str()), want) << label << " (" << e.name << ")";
            // Taken everywhere a charset is named.
            _vnCharset cs;
            EXPECT_EQ(cs.setByName(label.c_str()), want != 0) << label;
            EXPECT_EQ(cs.getCodePage(), want) << label;
        }
    }
    EXPECT_GT(labels, 200u);
}
