// Case mapping of UTF-16 units (against python3's Unicode database) and the
// script counters with the charset they suggest.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/Psdk.h"
#include "encoding/CaseMapping.h"
#include "encoding/UnicodeInfo.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "RecordingLog.h"

TEST(CaseMapping, SpecificUnits)
{
    struct Case {
        unsigned u, lower, upper;
    };
    // The Latin-1 rows hold the traps. U+00D7 and U+00F7 are 0x20 apart like a letter pair but
    // have no case, U+00FF and U+00B5 have capitals outside Latin-1, and U+00DF has no single-unit
    // capital here. The titlecase U+01C5, Roman numerals and circled letters stay unchanged.
    const Case cases[] = {
        {0x0000, 0x0000, 0x0000}, {'A', 'a', 'A'},          {'z', 'z', 'Z'},          {'@', '@', '@'},
        {0x00C0, 0x00E0, 0x00C0}, {0x00D7, 0x00D7, 0x00D7}, {0x00DF, 0x00DF, 0x00DF}, {0x00A0, 0x00A0, 0x00A0},
        {0x00F7, 0x00F7, 0x00F7}, {0x00FF, 0x00FF, 0x0178}, {0x0178, 0x00FF, 0x0178}, {0x00B5, 0x00B5, 0x039C},
        {0x0130, 0x0069, 0x0130}, {0x0131, 0x0131, 0x0049}, {0x0410, 0x0430, 0x0410}, {0x0430, 0x0430, 0x0410},
        {0xFF21, 0xFF41, 0xFF21}, {0xFF41, 0xFF41, 0xFF21}, {0x1F80, 0x1F80, 0x1F88}, {0x01C5, 0x01C5, 0x01C5},
        {0x2160, 0x2160, 0x2160}, {0x24B6, 0x24B6, 0x24B6}, {0x10A0, 0x2D00, 0x10A0},
        // Surrogate units have no case: a pair passes through whole.
        {0xD801, 0xD801, 0xD801}, {0xDC00, 0xDC00, 0xDC00},
    };
    // Both directions are checked for each unit because they are not inverses: U+0130 goes down to
    // 'i', but 'i' does not go back up to U+0130.
    for (const Case& c : cases) {
        EXPECT_EQ(CaseMapping::upperToLower((unsigned short)c.u), c.lower) << std::hex << c.u;
        EXPECT_EQ(CaseMapping::lowerToUpper((unsigned short)c.u), c.upper) << std::hex << c.u;
    }
    // Above U+FFFF nothing is mapped (U+10400 DESERET is cased, but not here).
    EXPECT_EQ(CaseMapping::upperToLowerCp(0x10400), 0x10400u);
    EXPECT_EQ(CaseMapping::lowerToUpperCp(0x1F600), 0x1F600u);
    // For code points below U+10000 the code point form gives the ordinary mapping, 'A' to 'a'.
    EXPECT_EQ(CaseMapping::upperToLowerCp(0x041), 0x61u);
}

// For every BMP unit: a mapping of ours must be what python's current
// database gives, and every letter already in Unicode 3.2 (python keeps that
// version's database) must be mapped when python maps it to one character.
TEST(CaseMapping, AgreesWithPythonUnicodeDatabase)
{
    // Prints one line for each unit except surrogates: the unit, its lower and upper mapping, its
    // category in Unicode 3.2, and whether each target exists there. A mapping to several
    // characters, such as U+00DF to "SS", is printed as -1.
    const char* script =
        "import unicodedata as u\n"
        "old = u.ucd_3_2_0\n"
        "for c in range(0x10000):\n"
        "    if 0xD800 <= c <= 0xDFFF: continue\n"
        "    ch = chr(c)\n"
        "    lo = ch.lower(); up = ch.upper()\n"
        "    cat = old.category(ch)\n"
        "    lo = ord(lo) if len(lo) == 1 else -1\n"
        "    up = ord(up) if len(up) == 1 else -1\n"
        "    # a mapping counts as old only when its target is in 3.2 too\n"
        "    oldLo = lo >= 0 and old.category(chr(lo)) != 'Cn'\n"
        "    oldUp = up >= 0 and old.category(chr(up)) != 'Cn'\n"
        "    print(c, lo, up, cat, int(oldLo), int(oldUp))\n";
    std::string dir = vorntest::makeTempDir("vorn-case");
    std::string path = dir + "/case.py";
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(script, f);
    fclose(f);
    bool ok = false;
    std::string out = vorntest::runCommand("python3 " + path, &ok);
    // The directory is removed before the result is asserted, so a failed python run does not
    // leave it behind.
    vorntest::removeTree(dir);
    ASSERT_TRUE(ok);

    std::istringstream in(out);
    unsigned c;
    int lo, up;
    std::string cat;
    int oldLo, oldUp;
    int lines = 0, mappedLower = 0, mappedUpper = 0;
    // Extraction stops quietly at the first line that does not parse. The line count after the
    // loop is what catches output that is cut short or malformed.
    while (in >> c >> lo >> up >> cat >> oldLo >> oldUp) {
        ++lines;
        unsigned ourLo = CaseMapping::upperToLower((unsigned short)c);
        unsigned ourUp = CaseMapping::lowerToUpper((unsigned short)c);
        if (ourLo != c) {
            ++mappedLower;
            // With -1 there is no single character to compare with. For U+0130 python gives two
            // characters in lower case, so our plain 'i' is not judged here.
            if (lo >= 0) {
                EXPECT_EQ((int)ourLo, lo) << std::hex << c;
            }
        }
        if (ourUp != c) {
            ++mappedUpper;
            // Python's full mapping may give several characters (U+1F80).
            if (up >= 0) {
                EXPECT_EQ((int)ourUp, up) << std::hex << c;
            }
        }
        // The reverse check: a mapping may not be missing. U+10A0 is exempt because its target
        // U+2D00 is not in Unicode 3.2. When lo is -1, oldLo is 0, so the cast is never reached
        // with a negative value.
        if (cat == "Lu" && oldLo && (unsigned)lo != c) {
            EXPECT_EQ((int)ourLo, lo) << std::hex << c;
        }
        if (cat == "Ll" && oldUp && (unsigned)up != c) {
            EXPECT_EQ((int)ourUp, up) << std::hex << c;
        }
    }
    // 65,536 units less the 2,048 surrogates the script leaves out, which is 63,488 lines.
    EXPECT_EQ(lines, 0x10000 - 0x800);
    // ASCII and Latin-1 letters take the short paths; the table holds the rest.
    EXPECT_GT(mappedLower, 800);
    // These lower bounds keep the test from passing with mapping functions that return most units
    // unchanged.
    EXPECT_GT(mappedUpper, 800);
}

namespace {

// Builds little-endian UTF-16 bytes. U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D,
// give D83D and its lower ten, 0x200, give DE00. Surrogate values in the list are written as they
// stand, so tests can make unpaired ones.
std::vector<unsigned char> utf16(std::initializer_list<unsigned> cps)
{
    std::vector<unsigned char> v;
    auto put = [&](unsigned u) {
        v.push_back((unsigned char)u);
        v.push_back((unsigned char)(u >> 8));
    };
    for (unsigned c : cps) {
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return v;
}

std::vector<unsigned char> utf16(const std::string& ascii, std::initializer_list<unsigned> more = {})
{
    std::vector<unsigned char> v;
    for (unsigned char ch : ascii) {
        v.push_back(ch);
        v.push_back(0);
    }
    // The argument is already an initializer list, so this calls the overload above and not this
    // function again.
    std::vector<unsigned char> m = utf16(more);
    v.insert(v.end(), m.begin(), m.end());
    return v;
}

}  // namespace

TEST(UnicodeInfo, CountsByScript)
{
    struct Case {
        const char* name;
        unsigned cp;
        int counter;  // -1: counted nowhere
    };
    const Case cases[] = {
        {"ascii", 0x41, 10},        {"latin1", 0xE9, 0},        {"centralEuro", 0x141, 9},  {"greek", 0x3B1, 1},
        {"cyrillic", 0x416, 8},     {"hebrew", 0x5D0, 2},       {"arabic", 0x627, 3},       {"thai", 0xE01, 7},
        {"hangul", 0xAC00, 5},      {"jamo", 0x1100, 5},        {"cjk", 0x4E2D, 6},         {"cjkExtA", 0x3400, 6},
        {"hiragana", 0x3042, 4},    {"kangxi", 0x2F00, 4},      {"cjkPunct", 0x3001, -1},   {"fullwidth", 0xFF21, -1},
        {"shapes", 0x25A0, -1},     {"enclosed", 0x3231, -1},   {"vietnamese", 0x1EA0, 11}, {"devanagari", 0x905, 12},
        {"bengali", 0x985, 13},     {"tamil", 0xB85, 17},       {"sinhala", 0xD85, 21},     {"lao", 0xE81, 22},
        {"tibetan", 0xF40, 23},     {"myanmar", 0x1000, 24},    {"georgian", 0x10D0, 25},   {"combining", 0x301, 26},
        {"emoji", 0x1F600, 26},     {"plane2", 0x20000, 26},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> t = utf16({c.cp});
        UnicodeInfo info;
        // The length is given in 16-bit units, not bytes, hence the division by two.
        info.ExamineUnicode(t.data(), (int)(t.size() / 2));
        unsigned total = 0;
        // Adding up all counters shows a character counted twice or under a second script, which a
        // look at the expected counter alone would miss.
        for (int k = 0; k < UnicodeInfo::kNumCounters; ++k) total += info.GetCount(k);
        // A character above U+FFFF is one character, not two.
        EXPECT_EQ(total, c.counter < 0 ? 0u : 1u) << c.name;
        if (c.counter >= 0) {
            EXPECT_EQ(info.GetCount(c.counter), 1u) << c.name;
        }
    }
    UnicodeInfo info;
    // Six units: two letters, a surrogate pair, then a low surrogate followed by a high one. In
    // that order the last two do not form a pair, so each counts as a character of its own.
    std::vector<unsigned char> t = utf16("ab", {0x1F600, 0xDC00, 0xD800});
    info.ExamineUnicode(t.data(), (int)(t.size() / 2));
    EXPECT_EQ(info.numUnits, 6u);
    EXPECT_EQ(info.GetCount(10), 2u);
    EXPECT_EQ(info.GetCount(26), 3u);  // the pair, then two lone surrogates
    EXPECT_EQ(info.GetCount(27), 0u);
    // An index below the range gives 0 instead of reading outside the counters.
    EXPECT_EQ(info.GetCount(-1), 0u);
    info.ExamineUnicode(nullptr, 3);
    // Examining null text still starts afresh: the two ASCII characters counted before are gone.
    EXPECT_EQ(info.GetCount(10), 0u);
}

TEST(UnicodeInfo, SuggestedCharset)
{
    // Sets the ANSI code page explicitly, so the results cannot depend on the one the host uses.
    Psdk::setAnsiCodePage(1252);
    struct Case {
        const char* name;
        std::vector<unsigned char> text;
        const char* preferred;
        int cp;
        const char* charset;
    };
    // One script picks its own charset and two together, such as Greek with an accented Latin
    // letter, give utf-8. A preference is not always taken: "lodz" asks for utf-8 and still gets
    // 28592, while "preferUtf8" gets 65001.
    const Case cases[] = {
        {"asciiOnly", utf16("plain text"), nullptr, 0, ""},
        {"empty", {}, nullptr, 0, ""},
        {"cafe", utf16("caf", {0xE9}), nullptr, 28591, "iso-8859-1"},
        {"lodz", utf16("", {0x141, 0xF3, 0x64, 0x17A}), "utf-8", 28592, "iso-8859-2"},
        {"greekAndCyrillic", utf16("", {0x3B1, 0x416}), nullptr, 65001, "utf-8"},
        {"greekWithAccent", utf16("", {0x3B1, 0xE9}), nullptr, 65001, "utf-8"},
        {"kana", utf16("a ", {0x3042}), nullptr, 932, "shift_jis"},
        {"kanaPreferJis", utf16("a ", {0x3042}), "iso-2022-jp", 50220, "iso-2022-jp"},
        {"hanziPreferSjis", utf16("", {0x4E2D}), "shift_jis", 932, "shift_jis"},
        {"hanzi", utf16("", {0x4E2D}), nullptr, 936, "gb2312"},
        {"hangul", utf16("", {0xAC00}), nullptr, 949, "ks_c_5601-1987"},
        {"hebrewPrefer1255", utf16("", {0x5D0}), "windows-1255", 1255, "windows-1255"},
        {"arabic", utf16("", {0x627}), nullptr, 28596, "iso-8859-6"},
        {"cyrillicKoi", utf16("", {0x416}), "koi8-r", 20866, "koi8-r"},
        {"thai", utf16("", {0xE01}), nullptr, 874, "windows-874"},
        {"preferUtf8", utf16("", {0x416}), "utf-8", 65001, "utf-8"},
        {"cjkPunctOnly", utf16("a", {0x3001}), nullptr, 65001, "utf-8"},
        {"emojiWithAscii", utf16("hi ", {0x1F600}), nullptr, 65001, "utf-8"},
        {"emojiWithKana", utf16("", {0x3042, 0x1F600}), nullptr, 932, "shift_jis"},
    };
    for (const Case& c : cases) {
        UnicodeInfo info;
        info.ExamineUnicode(c.text.data(), (int)(c.text.size() / 2));
        _vnCharset out;
        // The result object starts as 1252, so the cases that expect code page 0 and an empty name
        // show that an old charset is cleared when no suggestion is made.
        out.setByCodePage(1252);
        LogNull log;
        info.SuggestCharset(out, c.preferred, log, false);
        EXPECT_EQ(out.getCodePage(), c.cp) << c.name;
        EXPECT_STREQ(out.getName(), c.charset) << c.name;
    }
}

TEST(UnicodeInfo, VerboseSuggestionLogsCounts)
{
    std::vector<unsigned char> t = utf16("ab", {0x4E2D, 0x3B1});
    UnicodeInfo info;
    info.ExamineUnicode(t.data(), (int)(t.size() / 2));
    _vnCharset out;
    RecordingLog log;
    info.SuggestCharset(out, "big5", log, true);
    // The whole log is compared, so the order of its lines is fixed as well. Only scripts that
    // occur are listed, Chinese before Greek before ASCII, which is not the order of the counter
    // indexes (6, 1, 10).
    EXPECT_EQ(log.text, "D:preferredCharset=big5\nD:preferredCodePage=950\nC:SuggestCharset\nD:NumChinese=1\n"
                        "D:NumGreek=1\nD:NumAscii=2\nL\n");
    // The Greek letter does not push the result to utf-8 here: with Chinese present and big5
    // preferred, the preference is kept.
    EXPECT_EQ(out.getCodePage(), 950);
}
