// Characters above U+FFFF through every way in and out of XString, against
// python3's codecs: each setter of the table is read back through each
// getter, and UTF-16 units appended one by one join into one character.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/vnHelpers.h"
#include "encoding/vnCharset.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Python string literals; the reference encodings come from python3.
struct TextCase {
    // Used as the key of the map that loadExpected() builds and as a label in failure traces.
    // Names must differ: two equal ones would share one map entry and the size check in the big
    // test would fail.
    const char* name;
    // The doubled backslash keeps the escape as plain text for C++, so python3 is what turns it
    // into a character. The text lands between single quotes in the script, so a bare quote would
    // break it. A U+0000 would also cut the text short in the setters and getters that work with
    // terminated strings.
    const char* py;
};

const TextCase kTexts[] = {
    {"emoji", "\\U0001F600"},
    {"emoji_in_ascii", "a\\U0001F600b"},
    {"cjk_ext_b", "\\U00020000"},
    {"last_code_point", "\\U0010FFFF"},
    {"mixed", "Hi \\u00e9\\u4e2d\\U0001F600\\U00020000x\\U0010FFFF!"},
    {"adjacent_pairs", "\\U0001F600\\U0001F601\\U00020001"},
    {"plane_edges", "\\uFFFD\\uE000\\U00010000\\uFFFF"},
    {"bmp_only", "abc \\u00e9\\u20ac"},
};

// One row of reference data. The byte vectors come straight from python3, while u16 and u32 are
// assembled from the little-endian bytes. The vectors carry no terminator, so a setter that needs
// one has to add it itself.
struct Expected {
    Bytes utf8, utf16le, utf16be, utf32le, utf32be, cesu8, cp1252;
    std::vector<unsigned short> u16;  // host order
    std::vector<unsigned int> u32;
};

// A lone "-" stands for an empty encoding. Without it, splitting on whitespace would lose the
// column and shift the ones after it: "emoji" has no cp1252 bytes, yet its line must still yield
// seven words.
std::vector<std::string> splitWords(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w)
        out.push_back(w == "-" ? std::string() : w);
    return out;
}

// One python3 run for the whole table: a line of hex encodings per case.
std::map<std::string, Expected> loadExpected()
{
    std::string script =
        "import sys\n"
        "def h(b): return b.hex() or '-'\n"
        "for s in [";
    for (const auto& t : kTexts)
        script += std::string("'") + t.py + "',";
    // The cesu column encodes each UTF-16 unit on its own, which python3 refuses for surrogates
    // unless given 'surrogatepass'. With 'ignore', characters that cp1252 lacks vanish instead of
    // becoming a question mark, so "a", U+1F600, "b" gives 6162.
    script +=
        "]:\n"
        "    u = s.encode('utf-16-le')\n"
        "    units = [int.from_bytes(u[i:i+2], 'little') for i in range(0, len(u), 2)]\n"
        "    cesu = ''.join(chr(x) for x in units).encode('utf-8', 'surrogatepass')\n"
        "    print(h(s.encode('utf-8')), h(u), h(s.encode('utf-16-be')), h(s.encode('utf-32-le')),\n"
        "          h(s.encode('utf-32-be')), h(cesu), h(s.encode('cp1252', 'ignore')))\n";
    std::string dir = vorntest::makeTempDir("xs_unicode");
    std::string path = dir + "/ref.py";
    // On failure the empty map is what reports the problem: the size check at the start of the
    // table test then fails.
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return {};
    std::fputs(script.c_str(), f);
    std::fclose(f);
    bool ok = false;
    std::string out = vorntest::runCommand("python3 " + path, &ok);
    // Removed before ok is looked at, so a failed python3 run has its directory deleted as well.
    vorntest::removeTree(dir);
    std::map<std::string, Expected> result;
    if (!ok)
        return result;
    std::istringstream lines(out);
    std::string line;
    // Lines carry no name; they are matched to cases purely by order, which holds because the
    // script walks the same table. A missing or malformed line ends the loop, leaving fewer
    // entries than cases.
    for (const auto& t : kTexts) {
        if (!std::getline(lines, line))
            break;
        auto w = splitWords(line);
        // Must equal the number of columns the script prints, and the indexes below follow the
        // order of its print call. Adding an encoding means changing all three together.
        if (w.size() != 7)
            break;
        Expected e;
        e.utf8 = vorntest::fromHex(w[0]);
        e.utf16le = vorntest::fromHex(w[1]);
        e.utf16be = vorntest::fromHex(w[2]);
        e.utf32le = vorntest::fromHex(w[3]);
        e.utf32be = vorntest::fromHex(w[4]);
        e.cesu8 = vorntest::fromHex(w[5]);
        e.cp1252 = vorntest::fromHex(w[6]);
        // Combining the bytes by arithmetic gives the right value on either host byte order: 3D D8
        // becomes 0xD83D.
        for (size_t i = 0; i + 1 < e.utf16le.size(); i += 2)
            e.u16.push_back((unsigned short)(e.utf16le[i] | (e.utf16le[i + 1] << 8)));
        // Each byte is widened to unsigned before the shift, so a high top byte cannot shift into
        // the sign bit of an int. FF FF 10 00 becomes 0x0010FFFF.
        for (size_t i = 0; i + 3 < e.utf32le.size(); i += 4)
            e.u32.push_back((unsigned)e.utf32le[i] | ((unsigned)e.utf32le[i + 1] << 8) |
                            ((unsigned)e.utf32le[i + 2] << 16) | ((unsigned)e.utf32le[i + 3] << 24));
        result[t.name] = e;
    }
    return result;
}

using vorntest::bytesOf;

std::string hexOf(const Bytes& b) { return vorntest::toHex(b); }
// Measures with strlen, so p must not be null and bytes after a zero are not seen.
std::string hexOf(const char* p) { return vorntest::toHex(reinterpret_cast<const unsigned char*>(p), std::strlen(p)); }

// Collects units up to the terminator; a null pointer gives an empty vector, so a getter returning
// null shows up as a mismatch and not as a crash.
std::vector<unsigned short> unitsOf(const unsigned short* p)
{
    std::vector<unsigned short> v;
    while (p && *p)
        v.push_back(*p++);
    return v;
}

// Takes one wchar_t as one whole code point, which relies on a 4-byte wchar_t, as do the size
// check in getWideStr and the setters that copy u32 into wchar_t.
std::vector<unsigned int> unitsOf(const wchar_t* p)
{
    std::vector<unsigned int> v;
    while (p && *p)
        v.push_back((unsigned)*p++);
    return v;
}

void dbSet(DataBuffer& db, const Bytes& b)
{
    db.clear();
    db.append(b.data(), (unsigned)b.size());
}

// A way of putting the text into x. It must replace whatever x held, since the test fills x
// beforehand; that is why the append variants clear it first. A failed ASSERT inside leaves only
// the lambda, so the getter's check still runs afterwards.
struct Setter {
    const char* name;
    std::function<void(XString&, const Expected&)> set;
    // The UTF-8 form keeps the bytes it was given.
    bool utf8Verbatim;
};

struct Getter {
    const char* name;
    std::function<void(XString&, const Expected&, bool utf8Verbatim)> check;
};

std::vector<Setter> setters()
{
    return {
        {"setFromUtf8", [](XString& x, const Expected& e) {
             std::string s(e.utf8.begin(), e.utf8.end());
             ASSERT_TRUE(x.setFromUtf8(s.c_str()));
         }, false},
        {"setFromUtf8N", [](XString& x, const Expected& e) {
             ASSERT_TRUE(x.setFromUtf8N(reinterpret_cast<const char*>(e.utf8.data()), (unsigned)e.utf8.size()));
         }, false},
        {"appendUtf8_bytewise", [](XString& x, const Expected& e) {
             x.clear();
             // Splits multi-byte characters across calls: F0 9F 98 80 arrives in four appends, and
             // each must succeed although the first three leave the character incomplete.
             for (unsigned char c : e.utf8)
                 ASSERT_TRUE(x.appendUtf8N(reinterpret_cast<const char*>(&c), 1));
         }, false},
        {"setFromWideStr", [](XString& x, const Expected& e) {
             std::vector<wchar_t> w(e.u32.begin(), e.u32.end());
             w.push_back(0);
             ASSERT_TRUE(x.setFromWideStr(w.data()));
         }, false},
        {"setFromUtf32_xe", [](XString& x, const Expected& e) {
             std::vector<unsigned int> w(e.u32);
             w.push_back(0);
             ASSERT_TRUE(x.setFromUtf32_xe(w.data()));
         }, false},
        {"appendWideStrN_onto_utf8", [](XString& x, const Expected& e) {
             std::vector<wchar_t> w(e.u32.begin(), e.u32.end());
             x.clear();
             // The count is passed explicitly and w has no terminator, so reading past the count
             // would run off the vector.
             ASSERT_TRUE(x.appendWideStrN(w.data(), (unsigned)w.size()));
         }, false},
        {"setFromUtf16_xe", [](XString& x, const Expected& e) {
             std::vector<unsigned short> u(e.u16);
             u.push_back(0);
             ASSERT_TRUE(x.setFromUtf16_xe(u.data()));
         }, false},
        {"setFromUtf16N_xe", [](XString& x, const Expected& e) {
             ASSERT_TRUE(x.setFromUtf16N_xe(e.u16.data(), (unsigned)e.u16.size()));
         }, false},
        {"appendUtf16N_xe_unit_by_unit", [](XString& x, const Expected& e) {
             x.clear();
             // A character above U+FFFF arrives as two calls, the first ending in a lone high
             // surrogate that must be accepted and kept until its partner comes.
             for (unsigned short u : e.u16)
                 ASSERT_TRUE(x.appendUtf16N_xe(&u, 1));
         }, false},
        {"appendUtf16_le_unit_by_unit_after_wide", [](XString& x, const Expected& e) {
             // Start from a UTF-32 form so the first append converts it.
             const wchar_t none[] = {0};
             x.setFromWideStr(none);
             x.getWideStr();
             for (size_t i = 0; i + 1 < e.utf16le.size(); i += 2) {
                 // The two trailing zero bytes form the 16-bit terminator, as this call takes no
                 // length.
                 unsigned char unit[4] = {e.utf16le[i], e.utf16le[i + 1], 0, 0};
                 ASSERT_TRUE(x.appendUtf16_le(unit));
             }
         }, false},
        {"setFromDb_utf16le", [](XString& x, const Expected& e) {
             DataBuffer db;
             dbSet(db, e.utf16le);
             ASSERT_TRUE(x.setFromDb("utf-16le", db));
         }, false},
        {"setFromDb_utf32be", [](XString& x, const Expected& e) {
             DataBuffer db;
             dbSet(db, e.utf32be);
             ASSERT_TRUE(x.setFromDb("utf-32be", db));
         }, false},
        {"takeFromEncodingDb_utf16be", [](XString& x, const Expected& e) {
             DataBuffer db;
             dbSet(db, e.utf16be);
             ASSERT_TRUE(x.takeFromEncodingDb(db, "utf-16be"));
         }, false},
        {"appendFromEncodingDb_utf32", [](XString& x, const Expected& e) {
             DataBuffer db;
             dbSet(db, e.utf32le);
             x.clear();
             // The bytes are little-endian without a byte order mark, so this pins plain "utf-32"
             // to little-endian; getConverted2 expects the same on the way out.
             ASSERT_TRUE(x.appendFromEncodingDb(db, "utf-32"));
         }, false},
        {"appendFromEncoding_utf16le_text", [](XString& x, const Expected& e) {
             Bytes b(e.utf16le);
             // Two zero bytes are needed because one is ordinary UTF-16 content: "a" is already 61
             // 00.
             b.push_back(0);
             b.push_back(0);
             x.clear();
             ASSERT_TRUE(x.appendFromEncoding(reinterpret_cast<const char*>(b.data()), "utf-16le"));
         }, false},
        {"copyFromX_of_utf32_only", [](XString& x, const Expected& e) {
             XString src;
             std::vector<unsigned int> w(e.u32);
             w.push_back(0);
             src.setFromUtf32_xe(w.data());
             ASSERT_TRUE(x.copyFromX(src));
         }, false},
        {"appendX_of_utf16_only", [](XString& x, const Expected& e) {
             XString src;
             src.setFromUtf16N_xe(e.u16.data(), (unsigned)e.u16.size());
             x.clear();
             ASSERT_TRUE(x.appendX(src));
         }, false},
        {"cloneX_of_both_wide_and_utf8", [](XString& x, const Expected& e) {
             XString src;
             src.setFromUtf16N_xe(e.u16.data(), (unsigned)e.u16.size());
             // Reading the UTF-8 here makes src go through a conversion before it is cloned.
             src.getUtf8();
             XString* c = src.cloneX();
             ASSERT_NE(c, nullptr);
             x.clear();
             x.appendX(*c);
             // The caller owns the clone. It is deleted before any getter runs, so x must hold the
             // text independently of it.
             delete c;
         }, false},
        {"prependUtf8", [](XString& x, const Expected& e) {
             std::string s(e.utf8.begin(), e.utf8.end());
             x.setFromUtf8("");
             ASSERT_TRUE(x.prependUtf8(s.c_str()));
         }, false},
    };
}

std::vector<Getter> getters()
{
    return {
        {"getUtf8", [](XString& x, const Expected& e, bool verbatim) {
             EXPECT_EQ(hexOf(x.getUtf8()), hexOf(verbatim ? e.cesu8 : e.utf8));
         }},
        {"getUtf16_xe", [](XString& x, const Expected& e, bool) {
             EXPECT_EQ(unitsOf(x.getUtf16_xe()), e.u16);
             EXPECT_EQ(x.getSizeUtf16(), e.u16.size() * 2);
             // The count depends on the form read last: after getUtf16_xe it is in UTF-16 units,
             // so U+1F600 counts as 2, whereas after getWideStr it counts as 1. Keep the call
             // order in both checks.
             EXPECT_EQ(x.getNumChars(), e.u16.size());
         }},
        {"getWideStr", [](XString& x, const Expected& e, bool) {
             EXPECT_EQ(unitsOf(x.getWideStr()), e.u32);
             EXPECT_EQ(x.getSizeWideChar(), e.u32.size() * 4);
             EXPECT_EQ(x.getNumChars(), e.u32.size());
         }},
        {"utf32_then_utf16_then_utf8", [](XString& x, const Expected& e, bool verbatim) {
             EXPECT_EQ(unitsOf(x.getWideStr()), e.u32);
             EXPECT_EQ(unitsOf(x.getUtf16_xe()), e.u16);
             EXPECT_EQ(unitsOf(x.getWideStr()), e.u32);
             // The UTF-8 is asked for only after the wide and UTF-16 reads and this call, so a
             // conversion that lost a character on the way would show here.
             x.minimizeMemory();
             EXPECT_EQ(hexOf(x.getUtf8()), hexOf(verbatim ? e.cesu8 : e.utf8));
         }},
        {"utf8_from_wide_form", [](XString& x, const Expected& e, bool) {
             // Drop the 8-bit forms so UTF-8 is rebuilt from the UTF-16 units.
             XString w;
             w.setFromUtf16_xe(x.getUtf16_xe());
             EXPECT_EQ(hexOf(w.getUtf8()), hexOf(e.utf8));
             XString w32;
             w32.setFromWideStr(x.getWideStr());
             EXPECT_EQ(hexOf(w32.getUtf8()), hexOf(e.utf8));
         }},
        {"getUtf16_le_be", [](XString& x, const Expected& e, bool) {
             DataBuffer le, be;
             EXPECT_TRUE(x.getUtf16_le(false, le));
             EXPECT_TRUE(x.getUtf16_be(false, be));
             EXPECT_EQ(hexOf(bytesOf(le)), hexOf(e.utf16le));
             EXPECT_EQ(hexOf(bytesOf(be)), hexOf(e.utf16be));
         }},
        {"getConverted2", [](XString& x, const Expected& e, bool verbatim) {
             struct { const char* cs; Bytes want; } rows[] = {
                 {"utf-16le", e.utf16le}, {"utf-16be", e.utf16be}, {"utf-32", e.utf32le},
                 {"utf-32be", e.utf32be}, {"utf-8", verbatim ? e.cesu8 : e.utf8}};
             for (auto& r : rows) {
                 DataBuffer out;
                 EXPECT_TRUE(x.getConverted2(r.cs, out)) << r.cs;
                 EXPECT_EQ(hexOf(bytesOf(out)), hexOf(r.want)) << r.cs;
             }
         }},
        {"getConverted2_after_wide", [](XString& x, const Expected& e, bool) {
             // Same targets read from the UTF-32 wide form.
             x.getWideStr();
             // A new string filled only from the wide text, so the conversions cannot draw on
             // whatever form the setter left in x.
             XString w;
             w.setFromWideStr(x.getWideStr());
             struct { const char* cs; Bytes want; } rows[] = {
                 {"utf-16le", e.utf16le}, {"utf-16be", e.utf16be}, {"utf-32be", e.utf32be}, {"utf-8", e.utf8}};
             for (auto& r : rows) {
                 DataBuffer out;
                 EXPECT_TRUE(w.getConverted2(r.cs, out)) << r.cs;
                 EXPECT_EQ(hexOf(bytesOf(out)), hexOf(r.want)) << r.cs;
             }
         }},
        {"getConvertedWithPreamble_utf16", [](XString& x, const Expected& e, bool) {
             XString w;
             w.setFromUtf16_xe(x.getUtf16_xe());
             _vnCharset cs;
             cs.setByName("utf-16be");
             DataBuffer out;
             EXPECT_TRUE(w.getConvertedWithPreamble(cs, out));
             // The byte order mark for big-endian comes first, then the text: U+1F600 gives
             // feffd83dde00.
             EXPECT_EQ(hexOf(bytesOf(out)), "feff" + hexOf(e.utf16be));
         }},
        {"getAnsi_cp1252", [](XString& x, const Expected& e, bool) {
             EXPECT_EQ(hexOf(x.getAnsi()), hexOf(e.cp1252));
             // cp1252 uses one byte per character, so equal counts mean nothing was dropped.
             // "bmp_only" has 6 characters and 6 bytes, hence true; "emoji_in_ascii" has 3
             // characters and 2 bytes, hence false.
             EXPECT_EQ(x.validAnsi(), e.cp1252.size() == e.u32.size());
         }},
    };
}

class XStringUnicode : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The getAnsi check compares with python3's cp1252 bytes, so the code page is fixed before
        // any test runs.
        Psdk::setAnsiCodePage(1252);
        s_expected = new std::map<std::string, Expected>(loadExpected());
    }
    static void TearDownTestSuite()
    {
        delete s_expected;
        s_expected = nullptr;
    }
    static std::map<std::string, Expected>* s_expected;
};

std::map<std::string, Expected>* XStringUnicode::s_expected = nullptr;

}  // namespace

TEST_F(XStringUnicode, EverySetterThroughEveryGetter)
{
    // Has to come before the loop: operator[] below would quietly create an empty Expected for a
    // missing name, and the comparisons would then run against nothing.
    ASSERT_EQ(s_expected->size(), sizeof(kTexts) / sizeof(kTexts[0])) << "python3 reference not available";
    for (const auto& t : kTexts) {
        const Expected& e = (*s_expected)[t.name];
        for (const auto& s : setters()) {
            for (const auto& g : getters()) {
                SCOPED_TRACE(std::string(t.name) + " / " + s.name + " / " + g.name);
                // Each pairing gets a new string, so forms converted by one getter cannot help the
                // next. The earlier text exposes a setter that leaves old content behind.
                XString x;
                x.setFromUtf8("previous text");
                s.set(x, e);
                g.check(x, e, s.utf8Verbatim);
            }
        }
    }
}

TEST_F(XStringUnicode, SurrogateHalvesAppendedSeparatelyJoin)
{
    // The halves of U+1F600: 0x1F600 - 0x10000 is 0xF600, whose top ten bits 0x3D are added to
    // 0xD800 and low ten bits 0x200 to 0xDC00.
    const unsigned short hi = 0xD83D, lo = 0xDE00;
    struct Start {
        const char* name;
        std::function<void(XString&)> prep;
    } starts[] = {
        {"utf8_master", [](XString& x) { x.setFromUtf8("ab"); }},
        {"ansi_master", [](XString& x) { x.setFromAnsi("ab"); }},
        {"utf32_master", [](XString& x) { const wchar_t w[] = {L'a', L'b', 0}; x.setFromWideStr(w); }},
        {"empty", [](XString& x) { x.clear(); }},
    };
    for (auto& st : starts) {
        SCOPED_TRACE(st.name);
        XString x;
        st.prep(x);
        // Must be read before the append, as it decides whether the expected bytes begin with "ab"
        // (6162).
        bool empty = x.isEmpty();
        ASSERT_TRUE(x.appendUtf16N_xe(&hi, 1));
        // Reading in between must not lose the waiting half.
        x.getUtf8();
        ASSERT_TRUE(x.appendUtf16N_xe(&lo, 1));
        std::string want = empty ? "f09f9880" : "6162f09f9880";
        EXPECT_EQ(hexOf(x.getUtf8()), want);
        // A single unit of 0x1F600 at the end proves the halves were joined, not stored side by
        // side.
        EXPECT_EQ(unitsOf(x.getWideStr()).back(), 0x1F600u);

        // The same through the little-endian byte form.
        XString y;
        st.prep(y);
        const unsigned char h[] = {0x3D, 0xD8, 0, 0}, l[] = {0x00, 0xDE, 0, 0};
        ASSERT_TRUE(y.appendUtf16_le(h));
        ASSERT_TRUE(y.appendUtf16_le(l));
        EXPECT_EQ(hexOf(y.getUtf8()), want);
    }
}

// Halves without a partner are dropped, not replaced by U+FFFD, and their neighbours survive. In
// reversed_pair the low half has no high before it and the high half has nothing after it, so the
// result is empty.
TEST_F(XStringUnicode, UnpairedSurrogatesNeverBecomeEncodedSurrogates)
{
    struct Case {
        const char* name;
        std::vector<unsigned short> units;
        const char* utf8;
    } cases[] = {
        {"lone_high_at_end", {'a', 0xD83D}, "61"},
        {"lone_low", {'a', 0xDE00, 'b'}, "6162"},
        {"high_then_ascii", {0xD83D, 'x'}, "78"},
        {"reversed_pair", {0xDE00, 0xD83D}, ""},
        {"pair_then_lone_high", {0xD83D, 0xDE00, 0xD83D}, "f09f9880"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        XString x;
        x.setFromUtf16N_xe(c.units.data(), (unsigned)c.units.size());
        EXPECT_EQ(hexOf(x.getUtf8()), c.utf8);
        // A second string, so getConverted2 starts from the UTF-16 units and not from a string
        // whose UTF-8 was already read.
        XString y;
        y.setFromUtf16N_xe(c.units.data(), (unsigned)c.units.size());
        DataBuffer out;
        y.getConverted2("utf-8", out);
        EXPECT_EQ(hexOf(bytesOf(out)), c.utf8);
    }

    // A surrogate value held as a UTF-32 unit has no UTF-8 form either.
    const unsigned int w[] = {'a', 0xD800, 'b', 0};
    XString x;
    x.setFromUtf32_xe(w);
    EXPECT_EQ(hexOf(x.getUtf8()), "6162");
}

TEST_F(XStringUnicode, Cesu8InputIsNotThePair)
{
    // ED A0 BD ED B8 80 would be U+1F600 written as two 3-byte sequences:
    // encoded surrogates are not UTF-8, and the other forms drop them.
    XString x;
    x.setFromUtf8("a\xED\xA0\xBD\xED\xB8\x80");
    // Only the "a" before the six bytes remains; neither U+1F600 nor the units 0xD83D and 0xDE00
    // may appear.
    EXPECT_EQ(unitsOf(x.getUtf16_xe()), (std::vector<unsigned short>{'a'}));
    EXPECT_EQ(unitsOf(x.getWideStr()), (std::vector<unsigned int>{'a'}));
    DataBuffer out;
    x.getConverted2("utf-32be", out);
    EXPECT_EQ(hexOf(bytesOf(out)), "00000061");
}
