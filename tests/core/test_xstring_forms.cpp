// XString forms: the empty state, which forms are valid after each setter
// and conversion, byte-order marks, counts, buffer hand-over, copying and
// the conversions out to named charsets.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/vnHelpers.h"
#include "encoding/EncodingConvert.h"
#include "encoding/vnCharset.h"

namespace {

using Bytes = std::vector<unsigned char>;

using vorntest::hexOf;

// Adds C strings to the overloads brought in by the using declaration above, which serve buffers.
// It measures with strlen, so p must not be null and bytes after a NUL are not shown.
std::string hexOf(const char* p)
{
    return vorntest::toHex(reinterpret_cast<const unsigned char*>(p), std::strlen(p));
}

// Clears first, so db holds exactly the bytes spelled by hex and nothing from earlier use.
void dbSet(DataBuffer& db, const std::string& hex)
{
    Bytes b = vorntest::fromHex(hex);
    db.clear();
    db.append(b.data(), (unsigned)b.size());
}

struct Flags {
    bool utf8, ansi, wide;
};

Flags flagsOf(const XString& x) { return {x.getUtf8Ready(), x.getAnsiReady(), x.getUtf16Ready()}; }

// One letter per ready form in a fixed place: U for UTF-8, A for ANSI, W for wide, and a dash
// where the form is not ready. A mismatch then shows the whole state at once.
std::string flagText(Flags f)
{
    return std::string(f.utf8 ? "U" : "-") + (f.ansi ? "A" : "-") + (f.wide ? "W" : "-");
}

class XStringForms : public ::testing::Test {
protected:
    // Some tests below switch the code page and switch it back on their last line. Setting it here
    // as well covers a test that left early through a failed ASSERT.
    void SetUp() override { Psdk::setAnsiCodePage(1252); }
};

TEST_F(XStringForms, NewAndClearedStringsAreInTheEmptyState)
{
    // Different ways to reach the empty state, including setters given null, empty text or a count
    // of zero. They must all end the same, so the checks below are shared.
    struct Case {
        const char* name;
        std::function<void(XString&)> clear;
    } cases[] = {
        {"constructed", [](XString&) {}},
        {"weakClear", [](XString& x) { x.weakClear(); }},
        {"strongClear", [](XString& x) { x.strongClear(); }},
        {"clear", [](XString& x) { x.clear(); }},
        {"cleanup", [](XString& x) { x.cleanup(); }},
        {"secureClear", [](XString& x) { x.secureClear(); }},
        {"setFromUtf8_null", [](XString& x) { x.setFromUtf8(nullptr); }},
        {"setFromAnsi_empty", [](XString& x) { x.setFromAnsi(""); }},
        {"setFromUtf16N_zero", [](XString& x) { const unsigned short u[] = {'a'}; x.setFromUtf16N_xe(u, 0); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        XString x;
        // The constructed case has to see an untouched object, so it is the one case not filled
        // first.
        if (std::string(c.name) != "constructed") {
            // Every form filled, so clearing has something to drop.
            x.setFromUtf8("h\xC3\xA9llo w\xC3\xB6rld, long enough to leave the inline area of a buffer....");
            // The two getters build the ANSI and wide forms next to the UTF-8 one.
            x.getAnsi();
            x.getWideStr();
        }
        c.clear(x);
        EXPECT_TRUE(x.isEmpty());
        EXPECT_EQ(x.getSizeAny(), 0u);
        // Empty means UTF-8 and ANSI ready and wide not ready. This is checked before the getters
        // below, because asking for a wide form may build it.
        EXPECT_EQ(flagText(flagsOf(x)), "UA-");
        EXPECT_EQ(x.getNumChars(), 0u);
        EXPECT_STREQ(x.getUtf8(), "");
        EXPECT_STREQ(x.getAnsi(), "");
        // Although the wide form is not ready, the getters return a pointer to a terminator and
        // not null, so callers can read the first unit without a check.
        EXPECT_EQ(x.getUtf16_xe()[0], 0);
        EXPECT_EQ(x.getWideStr()[0], 0);
        EXPECT_TRUE(x.isValidObject());
    }

    // The constructor takes UTF-8 text and builds nothing else; the ANSI byte E9 appears when
    // getAnsi asks for it.
    XString fromText("caf\xC3\xA9");
    EXPECT_EQ(flagText(flagsOf(fromText)), "U--");
    EXPECT_EQ(hexOf(fromText.getAnsi()), "636166e9");
}

TEST_F(XStringForms, FormsValidAfterEachOperation)
{
    // The flags tell which forms still describe the text. A getter adds a form, while a change
    // leaves one form and drops the others: getAnsi after setFromUtf8 gives "UA-", but appendAnsi
    // to a string with ANSI and UTF-8 ready goes back to "-A-".
    struct Case {
        const char* name;
        std::function<void(XString&)> op;
        const char* flags;
        const char* utf8;  // hex of the text afterwards
    } cases[] = {
        {"setFromUtf8", [](XString& x) { x.setFromUtf8("\xC3\xA9"); }, "U--", "c3a9"},
        {"setFromAnsi", [](XString& x) { x.setFromAnsi("\xE9"); }, "-A-", "c3a9"},
        {"setFromAnsiN", [](XString& x) { x.setFromAnsiN("\xE9xyz", 2); }, "-A-", "c3a978"},
        {"setFromDual_ansi", [](XString& x) { x.setFromDual("\xE9", false); }, "-A-", "c3a9"},
        {"setFromWideStr", [](XString& x) { x.setFromWideStr(L"\u00e9"); }, "--W", "c3a9"},
        {"getAnsi_after_utf8", [](XString& x) { x.setFromUtf8("\xC3\xA9"); x.getAnsi(); }, "UA-", "c3a9"},
        {"getUtf16_after_ansi", [](XString& x) { x.setFromAnsi("\xE9"); x.getUtf16_xe(); }, "-AW", "c3a9"},
        {"appendAnsi_to_ansi_master", [](XString& x) { x.setFromAnsi("a"); x.getUtf8(); x.appendAnsi("\xE9"); },
         "-A-", "61c3a9"},
        {"appendAnsi_to_utf8_master", [](XString& x) { x.setFromUtf8("a"); x.appendAnsi("\xE9"); }, "U--",
         "61c3a9"},
        {"appendAnsiN", [](XString& x) { x.setFromUtf8("a"); x.appendAnsiN("\xE9\xE8", 1); }, "U--", "61c3a9"},
        {"appendUsAscii_to_ansi", [](XString& x) { x.setFromAnsi("\xE9"); x.appendUsAscii("b"); }, "-A-", "c3a962"},
        {"appendUsAscii_to_wide", [](XString& x) { x.setFromWideStr(L"\u00e9"); x.appendUsAscii("b"); }, "U--",
         "c3a962"},
        {"appendUtf8_to_wide", [](XString& x) { x.setFromWideStr(L"a"); x.appendUtf8("b"); }, "U--", "6162"},
        {"appendWideStr_to_utf8", [](XString& x) { x.setFromUtf8("a"); x.appendWideStr(L"b"); }, "--W", "6162"},
        {"appendUtf16_to_utf32", [](XString& x) {
             // The string holds wchar_t units and receives 16-bit units. The result stays in the
             // wide form instead of passing to UTF-8.
             x.setFromWideStr(L"a");
             const unsigned short u[] = {'b', 0};
             x.appendUtf16_xe(u);
         }, "--W", "6162"},
        {"prependUtf8", [](XString& x) { x.setFromWideStr(L"b"); x.prependUtf8("a"); }, "U--", "6162"},
        {"prependAnsi_8bit", [](XString& x) { x.setFromUtf8("b"); x.prependAnsi("\xE9"); }, "U--", "c3a962"},
        {"getUtf8Sb_rw", [](XString& x) {
             // The caller gets a writable UTF-8 buffer and may change it at will. The ANSI and
             // wide forms built before would then be out of date, so they are no longer ready.
             x.setFromAnsi("\xE9");
             x.getWideStr();
             x.getUtf8Sb_rw().append("!");
         }, "U--", "c3a921"},
        {"minimizeMemory_keeps_utf8", [](XString& x) {
             // With all three forms present the UTF-8 one is kept. The next two cases show the
             // rest of the order: ANSI is kept before wide, and wide when it is alone.
             x.setFromAnsi("\xE9");
             x.getUtf8();
             x.getWideStr();
             x.minimizeMemory();
         }, "U--", "c3a9"},
        {"minimizeMemory_keeps_ansi", [](XString& x) {
             x.setFromAnsi("\xE9");
             x.getWideStr();
             x.minimizeMemory();
         }, "-A-", "c3a9"},
        {"minimizeMemory_keeps_wide", [](XString& x) { x.setFromWideStr(L"\u00e9"); x.minimizeMemory(); }, "--W",
         "c3a9"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        XString x;
        c.op(x);
        // The flags come before the text, because getUtf8 builds the UTF-8 form and would turn
        // "-A-" into "UA-".
        EXPECT_EQ(flagText(flagsOf(x)), c.flags);
        EXPECT_EQ(hexOf(x.getUtf8()), c.utf8);
    }
}

// A leading byte-order mark is text like any other: a name keeps every
// byte. Only the document operations drop the mark a file or a body may
// begin with.
TEST_F(XStringForms, LeadingUtf8ByteOrderMarkIsKeptOutsideDocuments)
{
    // The expected hex shows whether the three bytes EF BB BF stayed. A document loses a complete
    // mark at its start and nothing else: EF BB followed by "x" stays as efbb78, and a mark after
    // "x" stays too.
    struct Case {
        const char* name;
        std::function<void(XString&)> op;
        const char* utf8;
    } cases[] = {
        {"setFromUtf8_bom_only", [](XString& x) { x.setFromUtf8("\xEF\xBB\xBF"); }, "efbbbf"},
        {"setFromUtf8", [](XString& x) { x.setFromUtf8("\xEF\xBB\xBFx"); }, "efbbbf78"},
        {"setFromUtf8N_bom_only", [](XString& x) { x.setFromUtf8N("\xEF\xBB\xBFx", 3); }, "efbbbf"},
        {"setFromUtf8N_partial_mark", [](XString& x) { x.setFromUtf8N("\xEF\xBB\xBF", 2); }, "efbb"},
        {"setFromSbUtf8", [](XString& x) { StringBuffer sb("\xEF\xBB\xBFx"); x.setFromSbUtf8(sb); }, "efbbbf78"},
        {"appendUtf8", [](XString& x) { x.setFromUtf8("a"); x.appendUtf8("\xEF\xBB\xBFx"); }, "61efbbbf78"},
        {"appendUtf8N_bom_only", [](XString& x) { x.setFromUtf8("a"); x.appendUtf8N("\xEF\xBB\xBF", 3); },
         "61efbbbf"},
        {"appendSbUtf8", [](XString& x) { StringBuffer sb("\xEF\xBB\xBFx"); x.appendSbUtf8(sb); }, "efbbbf78"},
        {"prependUtf8", [](XString& x) { x.setFromUtf8("a"); x.prependUtf8("\xEF\xBB\xBFx"); }, "efbbbf7861"},
        {"mark_later_in_text_kept", [](XString& x) { x.setFromUtf8("x\xEF\xBB\xBF"); }, "78efbbbf"},
        {"takeFromUtf8Db", [](XString& x) {
             // Handing over a buffer must not alter its bytes: the mark arrives in the string, and
             // the source is left empty.
             DataBuffer db;
             dbSet(db, "efbbbf78");
             x.takeFromUtf8Db(db);
             EXPECT_EQ(db.getSize(), 0u);
         }, "efbbbf78"},
        {"takeFromUtf8Sb", [](XString& x) {
             StringBuffer sb("\xEF\xBB\xBFx");
             x.takeFromUtf8Sb(sb);
             EXPECT_EQ(sb.getSize(), 0u);
         }, "efbbbf78"},
        {"setFromDb_utf8", [](XString& x) {
             DataBuffer db;
             dbSet(db, "efbbbf78");
             x.setFromDb("utf-8", db);
         }, "efbbbf78"},
        {"copyFromX", [](XString& x) {
             XString other;
             other.setFromUtf8("\xEF\xBB\xBFx");
             x.copyFromX(other);
         }, "efbbbf78"},
        {"setFromWideStr", [](XString& x) { x.setFromWideStr(L"\uFEFFx"); }, "efbbbf78"},
        {"appendX_of_wide", [](XString& x) {
             // getUtf16_xe switches the source to 16-bit units, so appendX has to carry the mark
             // over from UTF-16.
             XString other;
             other.setFromWideStr(L"\uFEFFx");
             other.getUtf16_xe();
             x.appendX(other);
         }, "efbbbf78"},
        // Documents.
        {"appendUtf8Document", [](XString& x) {
             // The mark is judged at the start of the appended piece and not of the whole string,
             // so it is dropped although "a" already stands in front.
             x.setFromUtf8("a");
             x.appendUtf8Document("\xEF\xBB\xBFx", 4);
         }, "6178"},
        {"appendUtf8Document_bom_only", [](XString& x) { x.appendUtf8Document("\xEF\xBB\xBF", 3); }, ""},
        {"appendUtf8Document_partial_mark", [](XString& x) { x.appendUtf8Document("\xEF\xBBx", 3); }, "efbb78"},
        {"appendUtf8Document_mark_later", [](XString& x) { x.appendUtf8Document("x\xEF\xBB\xBF", 4); },
         "78efbbbf"},
        {"takeUtf8Document", [](XString& x) {
             // Takes the buffer over and drops the mark in one step; the source ends up empty as
             // with the plain take.
             DataBuffer db;
             dbSet(db, "efbbbf78");
             x.takeUtf8Document(db);
             EXPECT_EQ(db.getSize(), 0u);
         }, "78"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        XString x;
        c.op(x);
        EXPECT_EQ(hexOf(x.getUtf8()), c.utf8);
    }
}

// A document a caller hands in as text is read past its leading mark, and
// only that mark: every byte after it counts, a NUL and the bytes after the
// NUL too, and the string itself keeps the mark.
TEST_F(XStringForms, DocumentTextIsReadPastItsLeadingMarkOnly)
{
    struct Case {
        const char* name;
        // std::string with an explicit length, because some texts contain a NUL. In the table the
        // mark is a literal of its own, since a hex escape would otherwise swallow a following "a"
        // or "b" as further digits.
        std::string text;
        std::string doc;
    } cases[] = {
        {"leading mark", "\xEF\xBB\xBF" "ab", "ab"},
        {"mark alone", "\xEF\xBB\xBF", ""},
        {"two marks: the second is text", "\xEF\xBB\xBF\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a"},
        {"mark later", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
        {"no mark", "plain", "plain"},
        {"NUL after the mark", std::string("\xEF\xBB\xBF" "a\0b", 6), std::string("a\0b", 3)},
        {"NUL without a mark", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XString x;
        x.setFromUtf8N(c.text.data(), (unsigned)c.text.size());
        // The returned reference may point to this scratch buffer, so scratch must live as long as
        // doc is used.
        StringBuffer scratch;
        const StringBuffer& doc = x.getUtf8DocumentSb(scratch);
        EXPECT_EQ(std::string(doc.getString(), doc.getSize()), c.doc);
        // Equal sizes mean that no mark was dropped, and then the result must be the string's own
        // buffer. With a mark it must be a different one, since the original has to keep its
        // bytes.
        EXPECT_EQ(&doc == &x.getUtf8Sb(), c.doc.size() == c.text.size()) << "copied only to drop a mark";
        // This getter returns a C string, which ends for its reader at the first NUL. The expected
        // value is therefore cut the same way: "a", NUL, "b" compares as "a".
        EXPECT_EQ(std::string(x.getUtf8Document()), std::string(c.doc.c_str()));
        EXPECT_EQ(std::string(x.getUtf8Sb().getString(), x.getUtf8Sb().getSize()), c.text) << "the string keeps it";
    }
}

// A leading U+FEFF is a character, and so is U+FFFE, which a converter
// reads as the mark of the other byte order: both survive every form of the
// string and the Unicode charsets it is converted to (python3's codecs give
// the bytes).
TEST_F(XStringForms, LeadingMarkCharacterSurvivesEveryForm)
{
    struct Case {
        const char* name;
        const char* utf8;
        const char* py;  // the same text for python
        // Number of wchar_t units. The characters here are all below U+10000, so units and
        // characters agree.
        size_t chars;
    } cases[] = {
        {"feff", "\xEF\xBB\xBF" "a\xC3\xA9", "\\ufeffa\\xe9", 3},
        {"fffe", "\xEF\xBF\xBE" "a\xC3\xA9", "\\ufffea\\xe9", 3},
        {"feff_alone", "\xEF\xBB\xBF", "\\ufeff", 1},
        // After a leading mark the next one leads the rest.
        {"feff_feff", "\xEF\xBB\xBF\xEF\xBB\xBF" "a", "\\ufeff\\ufeffa", 3},
        {"feff_fffe", "\xEF\xBB\xBF\xEF\xBF\xBE" "a", "\\ufeff\\ufffea", 3},
        {"fffe_feff", "\xEF\xBF\xBE\xEF\xBB\xBF" "a", "\\ufffe\\ufeffa", 3},
        {"three_marks_alone", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF", "\\ufeff\\ufeff\\ufeff", 3},
    };
    // Our names and python's for each charset.
    const char* const charsets[][2] = {
        {"utf-8", "utf-8"}, {"utf-16le", "utf-16-le"}, {"utf-16be", "utf-16-be"}, {"utf-32", "utf-32-le"},
        {"utf-32be", "utf-32-be"}};
    for (const Case& c : cases) {
        XString src;
        src.setFromUtf8(c.utf8);
        // A copy of the wide text, which stays valid while the setters below use it, whatever
        // happens to src.
        const std::wstring wide = src.getWideStr();
        // Three ways to enter the same text: as UTF-8, as 16-bit units and as wchar_t units. The
        // lambdas capture by reference, so c and wide must outlive them.
        const std::vector<std::function<void(XString&)>> sets = {
            [&](XString& x) { x.setFromUtf8(c.utf8); },
            [&](XString& x) { XString u; u.setFromUtf8(c.utf8); x.setFromUtf16_xe(u.getUtf16_xe()); },
            [&](XString& x) { x.setFromWideStr(wide.c_str()); },
        };
        ASSERT_EQ(wide.size(), c.chars) << c.name;
        std::vector<std::string> want;
        // The reference bytes depend on the text and the charset but not on the form, so python
        // runs five times per case and not again for every form.
        for (const auto& cs : charsets) {
            bool ok = false;
            // stdout.write adds no newline, so the output can be compared without trimming.
            want.push_back(vorntest::runPython(std::string("import sys; sys.stdout.write(\"") + c.py + "\".encode(\"" +
                                                   cs[1] + "\").hex())",
                                               &ok));
            ASSERT_TRUE(ok) << cs[1];
        }
        for (size_t form = 0; form < sets.size(); ++form) {
            SCOPED_TRACE(std::string(c.name) + " set in form " + std::to_string(form));
            XString x;
            sets[form](x);
            EXPECT_EQ(hexOf(x.getUtf8()), hexOf(c.utf8));
            EXPECT_EQ(std::wstring(x.getWideStr()), wide);
            for (size_t k = 0; k < want.size(); ++k) {
                // A new string for every charset, so the conversion starts from the one form just
                // set and not from a form built by an earlier getter.
                XString z;
                sets[form](z);
                DataBuffer out;
                // No mark is added for the target. For U+FEFF in utf-16le the output begins with
                // FF FE once, and those two bytes are the character itself.
                ASSERT_TRUE(z.getConverted2(charsets[k][0], out));
                EXPECT_EQ(hexOf(out), want[k]) << charsets[k][0];
            }
        }
    }
}

TEST_F(XStringForms, CharacterCountsFollowTheHeldForm)
{
    XString x;
    x.setFromUtf8("\xC3\xA9");
    // The count is in characters and the size in bytes: C3 A9 is one character and two bytes.
    EXPECT_EQ(x.getNumChars(), 1u);
    EXPECT_EQ(x.getSizeUtf8(), 2u);

    x.setFromAnsi("\xE9");
    EXPECT_EQ(x.getNumChars(), 1u);
    EXPECT_EQ(hexOf(x.getUtf8()), "c3a9");

    // U+1F600: two UTF-16 units or one UTF-32 unit, whichever is held.
    x.setFromUtf8("a\xF0\x9F\x98\x80");
    // Asking for UTF-16 makes it the held form, and the count follows: one unit for "a" and two
    // for the surrogate pair.
    x.getUtf16_xe();
    EXPECT_EQ(x.getNumChars(), 3u);
    // The wide form changes from 16-bit to wchar_t units, so the same text now counts two. The
    // ready flag stays set through both switches.
    x.getWideStr();
    EXPECT_EQ(x.getNumChars(), 2u);
    EXPECT_TRUE(x.getUtf16Ready());
    x.getUtf16_xe();
    EXPECT_TRUE(x.getUtf16Ready());
    EXPECT_EQ(x.getUtf16Buffer_xe().getSize(), 8u);  // 3 units and the terminator
    // The size getters leave out the terminator which the buffer above includes: 3 units of 2
    // bytes give 6, and 2 units of 4 bytes give 8.
    EXPECT_EQ(x.getSizeUtf16(), 6u);
    EXPECT_EQ(x.getSizeWideChar(), 8u);
    EXPECT_EQ(x.getSizeUtf8(), 5u);
    EXPECT_EQ(x.getSizeAnsi(), 1u);  // the emoji has no windows-1252 form
}

TEST_F(XStringForms, DoubleByteAnsiFormCountsBytes)
{
    // The check stands before the code page is changed, so a skipped test leaves the setting
    // alone.
    if (!EncodingConvert::isSupportedCodePage(932))
        GTEST_SKIP() << "code page 932 not available";
    Psdk::setAnsiCodePage(932);
    XString x;
    x.setFromUtf8("\xE6\x97\xA5\xE6\x9C\xAC");  // two Japanese characters
    EXPECT_EQ(x.getNumChars(), 2u);
    // Once the ANSI form exists the count is taken from it, in bytes: two characters of two bytes
    // each give 4.
    x.getAnsi();
    EXPECT_EQ(x.getNumChars(), 4u);
    // Appending UTF-8 drops the ANSI form, and the count returns to characters, two plus one.
    x.appendUtf8("a");
    EXPECT_EQ(x.getNumChars(), 3u);
    // Puts the shared setting back for code that does not use this fixture.
    Psdk::setAnsiCodePage(1252);
}

TEST_F(XStringForms, AnsiFormDropsWhatTheCodePageLacks)
{
    XString x;
    x.setFromUtf8("a\xE2\x82\xAC\xE4\xB8\xAD" "b");  // a, euro sign, a CJK character, b
    // The euro sign is byte 80 in windows-1252; the CJK character has no byte there and is left
    // out without a substitute.
    EXPECT_EQ(hexOf(x.getAnsi()), "618062");
    // The form was delivered but is not marked ready, because it no longer stands for the whole
    // text. Otherwise a later operation could take it as the source and lose the character for
    // good.
    EXPECT_FALSE(x.getAnsiReady());
    EXPECT_FALSE(x.validAnsi());
    // The failed form is built again on the next request.
    EXPECT_EQ(hexOf(x.getAnsi()), "618062");
    EXPECT_EQ(hexOf(x.getUtf8()), "61e282ace4b8ad62");

    x.setFromUtf8("a\xE2\x82\xAC");
    // validAnsi answers by building the form, so the flag is set afterwards when nothing was lost.
    EXPECT_TRUE(x.validAnsi());
    EXPECT_TRUE(x.getAnsiReady());

    // From the wide form too.
    x.setFromWideStr(L"\u4e2d");
    // The single character has no windows-1252 byte, so what remains is an empty string and not
    // null.
    EXPECT_STREQ(x.getAnsi(), "");
    EXPECT_FALSE(x.validAnsi());
}

// A lossy ANSI form is rebuilt on every request; the text a caller already
// holds from getAnsi must still be there after getSizeAnsi and a second
// getAnsi (under ASan a freed store is reported at once).
TEST_F(XStringForms, AnsiPointerOutlivesTheNextRequestOfALossyForm)
{
    // The texts each contain something that the code page cannot take, so the form stays lossy.
    // With 65001 the ANSI form is itself UTF-8: C3 A9 stays as it is and the invalid byte FF is
    // dropped.
    struct Case {
        int codePage;
        std::string utf8;
        const char* ansiHex;
    };
    const Case cases[] = {
        {1252, "caf\xC3\xA9 \xE4\xB8\xAD", "636166e920"},
        {65001, "caf\xC3\xA9 \xFF!", "636166c3a92021"},
        // a NUL left at the end once the bad byte after it is dropped, which
        // the ANSI store does not keep
        {65001, std::string("ok\0\xFF", 4), "6f6b"},
    };
    for (const Case& c : cases) {
        Psdk::setAnsiCodePage(c.codePage);
        StringBuffer sb;
        sb.appendN(c.utf8.data(), (unsigned)c.utf8.size());
        XString x;
        // Set through a buffer with a length, since the third text has a NUL in its middle.
        x.setFromSbUtf8(sb);
        const char* held = x.getAnsi();
        // This call rebuilds the lossy form while held still points to the earlier result. The
        // comparison below then reads through held.
        const unsigned n = x.getSizeAnsi();
        EXPECT_FALSE(x.validAnsi()) << c.codePage;
        EXPECT_EQ(hexOf(std::string(held, n).c_str()), c.ansiHex) << c.codePage;
        // The rebuilt form must be at the same address, so a pointer from the first call still
        // shows the current text.
        EXPECT_EQ(x.getAnsi(), held) << c.codePage;
    }
    Psdk::setAnsiCodePage(1252);
}

TEST_F(XStringForms, AnsiBytesReadAsWindows1252MatchPython)
{
    std::string all;
    // Begins at 20 hex, which leaves out the NUL that would end the C string. The counter is an
    // int because an unsigned char could not go past FF and the loop would not end.
    for (int c = 0x20; c <= 0xFF; ++c)
        all.push_back((char)c);
    bool ok = false;
    // Windows-1252 leaves a few byte values undefined. The ignore option makes python skip them,
    // and the conversions here must skip them too.
    std::string want = vorntest::runCommand(
        "python3 -c \"import sys; print(bytes(range(0x20, 0x100)).decode('cp1252', 'ignore').encode('utf-8').hex())\"",
        &ok);
    ASSERT_TRUE(ok);
    // Cuts the newline written by print. If the output were nothing but newlines, the search
    // result plus one would wrap to 0 and everything would be erased.
    want.erase(want.find_last_not_of("\n") + 1);

    XString x;
    x.setFromAnsi(all.c_str());
    EXPECT_EQ(hexOf(x.getUtf8()), want);
    // The setter, the static helper and an append to an empty string must agree on every byte
    // tested.
    DataBuffer db;
    XString::ansiToUtf8Db(all.c_str(), db);
    EXPECT_EQ(hexOf(db), want);
    XString y;
    y.appendAnsi(all.c_str());
    EXPECT_EQ(hexOf(y.getUtf8()), want);
}

TEST_F(XStringForms, TakingBuffersHandsThemOver)
{
    XString x;
    DataBuffer db;
    dbSet(db, "61c3a9");
    // The buffer's content moves to the string, so db is empty afterwards and can be filled again
    // for the next step.
    EXPECT_TRUE(x.takeFromUtf8Db(db));
    EXPECT_EQ(db.getSize(), 0u);
    EXPECT_EQ(hexOf(x.getUtf8()), "61c3a9");

    dbSet(db, "61e9");
    EXPECT_TRUE(x.takeFromAnsiDb(db));
    EXPECT_EQ(db.getSize(), 0u);
    // Taking ANSI bytes replaces the former text and leaves the ANSI form alone ready. Conversion
    // to UTF-8 waits until getUtf8 asks for it.
    EXPECT_EQ(flagText(flagsOf(x)), "-A-");
    EXPECT_EQ(hexOf(x.getUtf8()), "61c3a9");

    StringBuffer sb("a long text that lives in a heap block of the string buffer, not inline........");
    // Copied before the hand-over, because sb no longer holds the text afterwards.
    std::string text = sb.getString();
    x.takeFromUtf8Sb(sb);
    EXPECT_EQ(sb.getSize(), 0u);
    EXPECT_EQ(x.getUtf8(), text);
}

TEST_F(XStringForms, TakeFromEncodingDb)
{
    // bufferEmptied tells a hand-over from a conversion. The exact names "utf-8" and "ansi", a
    // null and a blank name take the buffer; "UTF-8" in capitals gives the same text but goes
    // through conversion and leaves the buffer full.
    struct Case {
        const char* name;
        const char* charset;
        const char* bytes;
        const char* utf8;
        bool bufferEmptied;
    } cases[] = {
        {"utf8", "utf-8", "61c3a9", "61c3a9", true},
        {"null_is_utf8", nullptr, "61c3a9", "61c3a9", true},
        {"blank_is_utf8", " \t\r\n", "61c3a9", "61c3a9", true},
        {"trimmed_name", "  windows-1252\r\n", "61e9", "61c3a9", false},
        {"ansi", "ansi", "61e9", "61c3a9", true},
        {"upper_case_utf8_is_converted", "UTF-8", "61c3a9", "61c3a9", false},
        {"utf16le", "utf-16le", "6100e900", "61c3a9", false},
        {"unknown_gives_empty", "no-such-charset", "6162", "", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        XString x;
        x.setFromUtf8("old");
        DataBuffer db;
        dbSet(db, c.bytes);
        // An unknown charset still returns true, although the old text is gone and the string is
        // empty.
        EXPECT_TRUE(x.takeFromEncodingDb(db, c.charset));
        EXPECT_EQ(hexOf(x.getUtf8()), c.utf8);
        EXPECT_EQ(db.getSize() == 0, c.bufferEmptied);
    }
    XString x;
    x.setFromUtf8("kept");
    DataBuffer empty;
    // An empty buffer is a different matter from an unknown charset: the call succeeds and the
    // string keeps its text.
    EXPECT_TRUE(x.takeFromEncodingDb(empty, "utf-8"));
    EXPECT_STREQ(x.getUtf8(), "kept");
}

TEST_F(XStringForms, SetFromDb)
{
    // The defaults differ from takeFromEncodingDb: here a null or unknown charset means ANSI, so
    // E9 becomes C3 A9. Of these cases utf-8 is the one that takes the buffer.
    struct Case {
        const char* name;
        const char* charset;
        const char* bytes;
        const char* utf8;
        bool bufferEmptied;
    } cases[] = {
        {"utf8_taken", "utf-8", "61c3a9", "61c3a9", true},
        {"windows1252_copied", "windows-1252", "61e9", "61c3a9", false},
        {"unknown_is_ansi", "no-such-charset", "61e9", "61c3a9", false},
        {"null_is_ansi", nullptr, "61e9", "61c3a9", false},
        {"utf16be", "utf-16be", "006100e9", "61c3a9", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        XString x;
        DataBuffer db;
        dbSet(db, c.bytes);
        EXPECT_TRUE(x.setFromDb(c.charset, db));
        EXPECT_EQ(hexOf(x.getUtf8()), c.utf8);
        // A buffer that was not handed over must keep its bytes unchanged, not merely stay
        // non-empty.
        if (c.bufferEmptied)
            EXPECT_EQ(db.getSize(), 0u);
        else
            EXPECT_EQ(hexOf(db), c.bytes);
    }
}

TEST_F(XStringForms, AppendFromEncoding)
{
    // The text is a std::string because the wide cases contain zero bytes. The leading 3e in the
    // results is the ">" already in the string, which must survive even when an unknown charset
    // adds nothing.
    struct Case {
        const char* name;
        const char* charset;
        std::string text;
        const char* utf8;
    } cases[] = {
        {"utf8_any_case", " UTF-8 ", "\xC3\xA9", "3ec3a9"},
        {"null_is_utf8", nullptr, "\xEF\xBB\xBF\xC3\xA9", "3eefbbbfc3a9"},
        {"ansi_any_case", "Ansi", "\xE9", "3ec3a9"},
        {"windows1252", "windows-1252", "\xE9\x80", "3ec3a9e282ac"},
        {"iso8859_1", "iso-8859-1", "\xE9", "3ec3a9"},
        // Wide text ends at its zero unit, not at the first zero byte.
        {"utf16le", "utf-16le", std::string("a\0\xE9\0\0\0", 6), "3e61c3a9"},
        {"utf32be", "utf-32be", std::string("\0\0\0a\0\0\0\0", 8), "3e61"},
        {"unknown_adds_nothing", "no-such-charset", "abc", "3e"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        XString x;
        x.setFromUtf8(">");
        // Receives a bare pointer with no length, so the charset decides where the text ends: in
        // utf-16le it is a zero unit of two bytes, in utf-32be one of four.
        EXPECT_TRUE(x.appendFromEncoding(c.text.c_str(), c.charset));
        EXPECT_EQ(hexOf(x.getUtf8()), c.utf8);

        // The buffer form compares names case-sensitively, but every name
        // still converts to the same text.
        XString y;
        y.setFromUtf8(">");
        DataBuffer db;
        // Here the length is known and covers the zero unit as well.
        db.append(c.text.data(), (unsigned)c.text.size());
        EXPECT_TRUE(y.appendFromEncodingDb(db, c.charset));
        EXPECT_EQ(hexOf(y.getUtf8()), c.utf8);
    }
}

TEST_F(XStringForms, CopyCloneAndAppendX)
{
    // The same text entered in different forms, so that copying and appending are tried from each
    // starting point.
    struct Source {
        const char* name;
        std::function<void(XString&)> set;
    } sources[] = {
        {"utf8", [](XString& x) { x.setFromUtf8("ab\xC3\xA9"); }},
        {"ansi", [](XString& x) { x.setFromAnsi("ab\xE9"); }},
        {"utf32_only", [](XString& x) { x.setFromWideStr(L"ab\u00e9"); }},
        {"utf16_only", [](XString& x) { const unsigned short u[] = {'a', 'b', 0xE9, 0}; x.setFromUtf16_xe(u); }},
        {"all_forms", [](XString& x) { x.setFromUtf8("ab\xC3\xA9"); x.getAnsi(); x.getUtf16_xe(); }},
        {"empty", [](XString& x) { x.clear(); }},
    };
    for (auto& s : sources) {
        SCOPED_TRACE(s.name);
        XString src;
        s.set(src);
        // Recorded before anything reads the source, so that the last check in the loop can show
        // that reading added no form to it.
        Flags before = flagsOf(src);
        bool empty = src.isEmpty();
        std::string want = empty ? "" : "6162c3a9";

        XString copy;
        copy.setFromUtf8("old text");
        EXPECT_TRUE(copy.copyFromX(src));
        // A copy takes over the forms as they are, without conversion: a source with "--W" gives a
        // copy with "--W". The old text of the target is gone.
        EXPECT_EQ(flagText(flagsOf(copy)), flagText(before));
        EXPECT_EQ(hexOf(copy.getUtf8()), want);

        // The clone is a new object which the caller owns and must delete.
        XString* clone = src.cloneX();
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(hexOf(clone->getUtf8()), want);
        delete clone;

        XString app;
        EXPECT_TRUE(app.appendX(src));
        // All the forms count three here, since U+00E9 is one byte in ANSI and one unit in either
        // wide form.
        EXPECT_EQ(app.getNumChars(), empty ? 0u : 3u);
        EXPECT_EQ(hexOf(app.getUtf8()), want);
        // The source is not converted by being read.
        EXPECT_EQ(flagText(flagsOf(src)), flagText(before));
    }

    XString self;
    self.setFromUtf8("ab");
    // Copying a string to itself must not clear it before it is read.
    EXPECT_TRUE(self.copyFromX(self));
    EXPECT_STREQ(self.getUtf8(), "ab");
    // The source grows while it is being appended, so the length to copy has to be the one before
    // the append. It is tried for UTF-8 here and for the wide form below.
    EXPECT_TRUE(self.appendX(self));
    EXPECT_STREQ(self.getUtf8(), "abab");
    self.setFromWideStr(L"cd");
    EXPECT_TRUE(self.appendX(self));
    EXPECT_STREQ(self.getUtf8(), "cdcd");
}

TEST_F(XStringForms, WideByteOrderMarksAndTerminators)
{
    struct Case {
        const char* name;
        std::function<void(XString&)> op;
        const char* utf8;
    } cases[] = {
        // Units of text: a leading U+FEFF is a character like any other.
        {"utf32_mark_then_zero", [](XString& x) {
             // The bytes FF FE 00 00 form the unit FEFF on a little-endian host. memcpy puts them
             // into properly aligned units, and the second unit, zero, ends the text.
             const unsigned char b[] = {0xFF, 0xFE, 0, 0, 0, 0, 0, 0};
             unsigned int u[2];
             std::memcpy(u, b, 8);
             x.appendUtf32_xe(u);
         }, "3eefbbbf"},
        {"utf32_mark_host", [](XString& x) { const unsigned int u[] = {0xFEFF, 'a', 0}; x.appendUtf32_xe(u); },
         "3eefbbbf61"},
        {"utf32N_lone_mark", [](XString& x) { const unsigned int u[] = {0xFEFF}; x.appendUtf32N_xe(u, 1); },
         "3eefbbbf"},
        // A value above U+10FFFF is no character: dropped, as the
        // conversions' default error action drops what is not text.
        {"utf32_swapped_mark_is_no_character", [](XString& x) {
             // This is U+FEFF with its four bytes reversed. As a number it is far above 10FFFF, so
             // it is dropped, and the "a" after it is read without any change of byte order.
             const unsigned int u[] = {0xFFFE0000u, 'a', 0};
             x.appendUtf32_xe(u);
         }, "3e61"},
        {"utf32_swapped_mark_first_is_dropped", [](XString& x) {
             // The same input through a setter first, so that the value is also met at the very
             // start of a string.
             const unsigned int u[] = {0xFFFE0000u, 'a', 0};
             XString w;
             w.setFromUtf32_xe(u);
             x.appendUtf8(w.getUtf8());
         }, "3e61"},
        {"utf32N_counts_units", [](XString& x) { const unsigned int u[] = {'a', 'b', 'c'}; x.appendUtf32N_xe(u, 2); },
         "3e6162"},
        {"utf16_mark_feff", [](XString& x) { const unsigned short u[] = {0xFEFF, 'a', 0}; x.appendUtf16_xe(u); },
         "3eefbbbf61"},
        {"utf16_fffe_is_kept", [](XString& x) { const unsigned short u[] = {0xFFFE, 'a', 0}; x.appendUtf16_xe(u); },
         "3eefbfbe61"},
        {"wide_mark", [](XString& x) { x.appendWideStr(L"\uFEFFa"); }, "3eefbbbf61"},
        {"wideN_lone_mark", [](XString& x) { x.appendWideStrN(L"\uFEFF", 1); }, "3eefbbbf"},
        {"utf16N_first_zero", [](XString& x) { const unsigned short u[] = {0, 'a'}; x.appendUtf16N_xe(u, 2); }, "3e"},
        {"utf16_le_bytes", [](XString& x) { const unsigned char b[] = {'a', 0, 0xE9, 0, 0, 0}; x.appendUtf16_le(b); },
         "3e61c3a9"},
        {"utf16N_le_unaligned", [](XString& x) {
             // Starting at b + 1 places the units at an odd offset within the array, so they must
             // be read byte by byte or copied. The count of 2 is in units, which is four bytes.
             const unsigned char b[] = {0, 'a', 0, 0xE9, 0};
             x.appendUtf16N_le(b + 1, 2);
         }, "3e61c3a9"},
        // Bytes of UTF-16 may begin with their mark, in either order.
        {"utf16_le_bytes_mark", [](XString& x) { const unsigned char b[] = {0xFF, 0xFE, 'a', 0, 0, 0}; x.appendUtf16_le(b); },
         "3e61"},
        {"utf16N_le_bytes_swapped_mark", [](XString& x) {
             // The swapped mark is removed but does not switch the byte order: 61 00 is still read
             // as "a". Read as big-endian it would be U+6100.
             const unsigned char b[] = {0xFE, 0xFF, 'a', 0};
             x.appendUtf16N_le(b, 2);
         }, "3e61"},
        {"utf16N_le_lone_mark", [](XString& x) { const unsigned char b[] = {0xFF, 0xFE}; x.appendUtf16N_le(b, 1); },
         "3e"},
        {"wide_null", [](XString& x) { x.appendWideStr(nullptr); }, "3e"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        XString x;
        // The ">" in front shows that the operations append, and it makes a dropped mark visible
        // as a bare 3e.
        x.setFromUtf8(">");
        c.op(x);
        EXPECT_EQ(hexOf(x.getUtf8()), c.utf8);
    }

    // A counted append still ends the store in one terminator unit.
    XString x;
    const unsigned short u[] = {'a', 'b', 'c'};
    // The array has no terminator and a third unit, "c", which must not be read.
    x.setFromUtf16N_xe(u, 2);
    const DataBuffer& w = x.getUtf16Buffer_xe();
    EXPECT_EQ(hexOf(w), vnIsLittleEndian() ? "610062000000" : "006100620000");

    DataBuffer out;
    x.setFromUtf8("A\xC3\xA9");
    // The first argument asks for a terminator: without it the two units take 4 bytes, with it 6.
    // The output buffer is replaced and not extended, or the second result would be 10 bytes long.
    EXPECT_TRUE(x.getUtf16_le(false, out));
    EXPECT_EQ(hexOf(out), "4100e900");
    EXPECT_TRUE(x.getUtf16_be(true, out));
    EXPECT_EQ(hexOf(out), "004100e90000");
    EXPECT_TRUE(x.getUtf16_xe(true, out));
    EXPECT_EQ(out.getSize(), 6u);
}

TEST_F(XStringForms, GetConverted)
{
    // As a target charset, "hex" and "base64" decode: "QUI=" gives the bytes 41 42. An unknown
    // name passes the UTF-8 bytes on, and conversion to a Unicode charset adds no mark.
    struct Case {
        const char* name;
        std::function<void(XString&)> set;
        const char* charset;
        const char* out;
    } cases[] = {
        {"utf8_to_utf8", [](XString& x) { x.setFromUtf8("A\xC3\xA9"); }, "utf-8", "41c3a9"},
        {"ansi_to_utf8", [](XString& x) { x.setFromAnsi("A\xE9"); }, "utf-8", "41c3a9"},
        {"utf8_to_1252", [](XString& x) { x.setFromUtf8("A\xC3\xA9"); }, "windows-1252", "41e9"},
        {"wide16_to_utf16_no_mark", [](XString& x) { x.setFromUtf8("A\xC3\xA9"); x.getUtf16_xe(); }, "utf-16le",
         "4100e900"},
        {"wide32_to_utf32", [](XString& x) { x.setFromWideStr(L"A\u00e9"); }, "utf-32", "41000000e9000000"},
        {"wide32_to_utf16be", [](XString& x) { x.setFromWideStr(L"A\u00e9"); }, "utf-16be", "004100e9"},
        {"hex_decodes", [](XString& x) { x.setFromUtf8("4142"); }, "hex", "4142"},
        {"base64_decodes", [](XString& x) { x.setFromUtf8("QUI="); }, "base64", "4142"},
        {"unknown_passes_utf8", [](XString& x) { x.setFromUtf8("A\xC3\xA9"); }, "no-such-charset", "41c3a9"},
        {"empty_wide", [](XString& x) { x.setFromWideStr(L""); x.getWideStr(); }, "windows-1252", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        XString x;
        c.set(x);
        DataBuffer out;
        // Leftover content shows that the result replaces what the buffer held, also when the
        // result is empty.
        out.appendStr("stale");
        EXPECT_TRUE(x.getConverted2(c.charset, out));
        EXPECT_EQ(hexOf(out), c.out);
    }

    // Hexadecimal text turns into the bytes it spells.
    XString hex;
    hex.setFromUtf8("4142");
    DataBuffer out;
    hex.getConverted2("hex", out);
    EXPECT_EQ(hexOf(out), "4142");

    // A character the target lacks is dropped and reported.
    XString cjk;
    cjk.setFromUtf8("a\xE4\xB8\xAD");
    // Returning false does not mean that there is no output: what could be converted is still
    // delivered.
    EXPECT_FALSE(cjk.getConverted2("windows-1252", out));
    EXPECT_EQ(hexOf(out), "61");
}

TEST_F(XStringForms, GetConvertedWithPreamble)
{
    // A mark is written for utf-8 and both UTF-16 orders, even when the text is empty. The utf-32,
    // windows-1252 and hex targets give the same bytes as a conversion without preamble.
    struct Case {
        const char* name;
        std::function<void(XString&)> set;
        const char* charset;
        const char* out;
    } cases[] = {
        {"empty_utf8", [](XString& x) { x.clear(); }, "utf-8", "efbbbf"},
        {"utf8", [](XString& x) { x.setFromUtf8("A"); }, "utf-8", "efbbbf41"},
        {"utf16le_from_utf8", [](XString& x) { x.setFromUtf8("A"); }, "utf-16le", "fffe4100"},
        {"utf16be_from_wide32", [](XString& x) { x.setFromWideStr(L"A"); }, "utf-16be", "feff0041"},
        {"utf8_from_wide16", [](XString& x) { const unsigned short u[] = {'A', 0}; x.setFromUtf16_xe(u); }, "utf-8",
         "efbbbf41"},
        {"utf32_has_no_mark", [](XString& x) { x.setFromUtf8("A"); }, "utf-32", "41000000"},
        {"windows1252_has_no_mark", [](XString& x) { x.setFromUtf8("\xC3\xA9"); }, "windows-1252", "e9"},
        {"hex_as_getConverted", [](XString& x) { x.setFromUtf8("4142"); }, "hex", "4142"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        XString x;
        c.set(x);
        // This conversion takes a charset object and not a name, so the name has to be resolved
        // first.
        _vnCharset cs;
        cs.setByName(c.charset);
        DataBuffer out;
        out.appendStr("stale");
        EXPECT_TRUE(x.getConvertedWithPreamble(cs, out));
        EXPECT_EQ(hexOf(out), c.out);
    }
}

TEST_F(XStringForms, ExtractToDbEmptiesTheString)
{
    struct Case {
        const char* name;
        std::function<void(XString&)> set;
        const char* charset;
        // Null where the text is too long to spell in hex; the result is then compared with the
        // text saved before the call.
        const char* out;
    } cases[] = {
        {"utf8_handed_over", [](XString& x) { x.setFromUtf8("A\xC3\xA9"); }, "utf-8", "41c3a9"},
        {"long_utf8_handed_over", [](XString& x) {
             x.setFromUtf8("0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890");
         }, "utf-8", nullptr},
        {"ansi_to_utf8", [](XString& x) { x.setFromAnsi("A\xE9"); }, "utf-8", "41c3a9"},
        {"to_utf16be", [](XString& x) { x.setFromUtf8("A"); }, "utf-16be", "0041"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        XString x;
        c.set(x);
        // Has to be copied first, since the extraction empties the string. For the ANSI case this
        // also builds the UTF-8 form before the extraction.
        std::string before = x.getUtf8();
        DataBuffer out;
        out.appendStr("stale");
        EXPECT_TRUE(x.extractToDb(c.charset, out));
        if (c.out) {
            EXPECT_EQ(hexOf(out), c.out);
        } else {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()), before);
        }
        EXPECT_TRUE(x.isEmpty());
        // Handing its buffer away must leave the string usable: getUtf8 returns empty text and not
        // null.
        EXPECT_STREQ(x.getUtf8(), "");
    }
}

TEST_F(XStringForms, ArgumentsInsideTheStringItself)
{
    // Long enough that doubling it is likely to move the store, so an argument pointing into the
    // old store would be left behind if it were not copied in time.
    const std::string longText(300, 'x');

    XString x;
    x.setFromUtf8(longText.c_str());
    // The argument is the string's own store, which has to grow during the append: 300 bytes and
    // 300 more.
    x.appendUtf8(x.getUtf8());
    EXPECT_EQ(x.getSizeUtf8(), 600u);
    // Keeps the tail, 600 less 500 bytes. Source and target overlap, so the tail must be saved
    // before the store is overwritten.
    x.setFromUtf8(x.getUtf8() + 500);
    EXPECT_EQ(x.getSizeUtf8(), 100u);
    // The last 10 of 100 bytes go in front. Moving the old text up to make room must not disturb
    // them before they are copied.
    x.prependUtf8(x.getUtf8() + 90);
    EXPECT_EQ(x.getSizeUtf8(), 110u);

    x.setFromAnsi(longText.c_str());
    x.appendAnsi(x.getAnsi());
    EXPECT_EQ(x.getSizeAnsi(), 600u);
    x.setFromAnsi(x.getAnsi() + 550);
    EXPECT_EQ(x.getSizeAnsi(), 50u);

    x.setFromUtf8(longText.c_str());
    // 300 units are appended to 300, and 600 units of two bytes give 1200. The next line keeps the
    // last 10 of them.
    x.appendUtf16_xe(x.getUtf16_xe());
    EXPECT_EQ(x.getSizeUtf16(), 1200u);
    x.setFromUtf16_xe(x.getUtf16_xe() + 590);
    EXPECT_EQ(x.getNumChars(), 10u);
    // getWideStr changes the units from 16-bit to wchar_t before the append, so 10 and 10 make 20.
    // Skipping 15 below leaves 5 characters, one byte each in UTF-8.
    x.appendWideStr(x.getWideStr());
    EXPECT_EQ(x.getNumChars(), 20u);
    x.setFromWideStr(x.getWideStr() + 15);
    EXPECT_EQ(x.getSizeUtf8(), 5u);

    x.setFromUtf8(longText.c_str());
    // The string's own buffer serves as the source for both calls. A take normally leaves its
    // source empty, but here the source is also the target and the text has to stay.
    x.setFromSbUtf8(x.getUtf8Sb());
    EXPECT_EQ(x.getSizeUtf8(), 300u);
    StringBuffer& own = x.getUtf8Sb_rw();
    x.takeFromUtf8Sb(own);
    EXPECT_EQ(x.getSizeUtf8(), 300u);
}

TEST_F(XStringForms, StaticHelpers)
{
    // Names are matched without regard to case, as "UTF-16" shows. An unknown name gives 1252, the
    // same result as "ansi" under this fixture.
    struct Case {
        const char* name;
        int cp;
    } cases[] = {
        {"utf-8", 65001}, {"UTF-16", 1200}, {"utf-16be", 1201}, {"utf-32", 65005},
        {"windows-1252", 1252}, {"no-such-charset", 1252}, {"ansi", 1252}, {"hex", 100000},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        XString name;
        name.setFromUtf8(c.name);
        EXPECT_EQ(XString::charsetToCodePage(name), c.cp);
    }

    DataBuffer out;
    out.appendStr("stale");
    // The count of 2 ends the input before "zz", and the stale content of the buffer is replaced.
    EXPECT_TRUE(XString::ansiToUtf8DbN("\xE9\xE8zz", 2, out));
    EXPECT_EQ(hexOf(out), "c3a9c3a8");  // no NUL appended
    // Null input is accepted as empty text and still clears the output left by the call before.
    EXPECT_TRUE(XString::ansiToUtf8Db(nullptr, out));
    EXPECT_EQ(out.getSize(), 0u);

    XString* x = XString::createNewObject();
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(x->isEmpty());
    // An object from createNewObject is released through deleteObject here and not with a plain
    // delete.
    VornObject::deleteObject(x);
}

TEST_F(XStringForms, SecureStringStillWorksAndClears)
{
    XString x;
    // Set before any text goes in, so that all the forms built below come into being with the flag
    // on.
    x.secure = true;
    x.setFromUtf8("pass\xC3\xA9word");
    x.getWideStr();
    x.getAnsi();
    EXPECT_EQ(hexOf(x.getAnsi()), "70617373e9776f7264");
    x.appendUtf8("!");
    // Nine characters and the appended "!", counted after the append has gone through with the
    // flag set.
    EXPECT_EQ(x.getNumChars(), 10u);
    x.secureClear();
    EXPECT_TRUE(x.isEmpty());
    // Clearing drops the text but not the flag, so the string can be filled again under the same
    // setting.
    EXPECT_TRUE(x.secure);
}

}  // namespace
