// StringBuffer whole-text rewrites: URL linking, environment references,
// English plural forms and ISO-2022 protection; XString's URL linking.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "core/XString.h"

namespace {

// Built from pointer and size, not from the C string alone, so a NUL byte or a wrong length in the
// buffer shows up in a comparison.
std::string bytes(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

// Expected anchor for a URL that needs no escaping: the same text serves as href and as visible
// text.
std::string link(const std::string& url) { return "<a href=\"" + url + "\">" + url + "</a>"; }

TEST(StringBufferRewrite, AutoLinkUrls2)
{
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"comma kept, space ends", "see http://x.org/a, then", "see " + link("http://x.org/a,") + " then"},
        {"https and case", "HTTPS://Y.com/p?q=1", link("HTTPS://Y.com/p?q=1")},
        {"nearest of the two schemes first", "https://a/ http://b/",
         link("https://a/") + " " + link("http://b/")},
        {"brackets and angle end a URL", "(http://a/b)<http://c/>", "(" + link("http://a/b") + ")<" +
                                                                      link("http://c/") + ">"},
        {"markup is not considered", "<a href=\"x\">http://a/</a>", "<a href=\"x\">" + link("http://a/") + "</a>"},
        {"no URL", "plain text", "plain text"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.in.c_str());
        // The call edits the buffer it is given and reports true even if the text is empty or has
        // no URL, so the result does not tell whether a link was made.
        EXPECT_TRUE(StringBuffer::autoLinkUrls2(sb));
        EXPECT_EQ(bytes(sb), c.out);
    }
}

TEST(StringBufferRewrite, AutoLinkQuoteCannotBreakOutOfHref)
{
    StringBuffer sb("go http://a/\"onclick=\"x now");
    StringBuffer::autoLinkUrls2(sb);
    // The URL runs on to the space, quotes included. Inside href each quote becomes %22, because a
    // raw one would close the attribute and turn onclick into an attribute of its own. The visible
    // text keeps the raw quotes, so link() cannot build this expectation.
    EXPECT_EQ(bytes(sb),
              "go <a href=\"http://a/%22onclick=%22x\">http://a/\"onclick=\"x</a> now");
}

TEST(StringBufferRewrite, AutoLinkUrlsRespectsHeadAndAnchors)
{
    const std::string head = "<html><head><link href=\"http://h/\"></head>";
    const std::string anchor = "<a href=\"http://in/\">http://in/</a>";
    // Three URLs must be told apart: the one in the head and the one inside an existing anchor
    // stay as they are, and the one in the paragraph is linked. The upper-case BODY tag also shows
    // that the start of the body is found in any letter case.
    StringBuffer sb((head + "<BODY>" + anchor + "<p>http://new/ x</p></body>").c_str());
    EXPECT_TRUE(sb.autoLinkUrls());
    EXPECT_EQ(bytes(sb), head + "<BODY>" + anchor + "<p>" + link("http://new/") + " x</p></body>");

    // No body tag: the whole text is processed; an unclosed anchor is left as
    // it stands to the end.
    StringBuffer frag("http://a/ <a name=x>http://b/");
    frag.autoLinkUrls();
    EXPECT_EQ(bytes(frag), link("http://a/") + " <a name=x>http://b/");
}

TEST(StringBufferRewrite, XStringAutoLinkUrls)
{
    XString xs;
    xs.appendUtf8("caf\xC3\xA9 http://x/\xC3\xA9 ok");
    EXPECT_TRUE(xs.autoLinkUrls());
    // The two bytes of the accented letter belong to the URL, so a byte above 0x7F does not end
    // it; the space after it does.
    EXPECT_STREQ(xs.getUtf8(), ("caf\xC3\xA9 " + link("http://x/\xC3\xA9") + " ok").c_str());
}

TEST(StringBufferRewrite, EnvReplace)
{
    // The environment belongs to the whole process. Setting one name with overwrite and clearing
    // the other makes the table independent of what the caller's shell had defined.
    setenv("VN_TEST_HOME", "/u", 1);
    unsetenv("VN_TEST_UNSET");
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    };
    // Percent signs pair up from left to right. In "%VN_TEST_HOME%%VN_TEST_HOME%" the first closes
    // with the second and the third with the fourth, so the "%%" in the middle is not an empty
    // name and the result is "/u/u". A pair with an unset or empty name vanishes, while a percent
    // sign without a partner stays in the text.
    const Case cases[] = {
        {"set variable", "%VN_TEST_HOME%/x", "/u/x"},
        {"single percent", "50% off", "50% off"},
        {"unset variable", "a%VN_TEST_UNSET%b", "ab"},
        {"empty name", "a%%b", "ab"},
        {"unpaired after a pair", "%VN_TEST_HOME% 5% more", "/u 5% more"},
        {"two references", "%VN_TEST_HOME%%VN_TEST_HOME%", "/u/u"},
        {"no percent", "plain", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.in);
        EXPECT_TRUE(sb.envReplace());
        EXPECT_STREQ(sb.getString(), c.out);
    }
    // Clears the variable for tests that run later in this process. The loop uses EXPECT checks,
    // which do not return early, so a failed case still gets here.
    unsetenv("VN_TEST_HOME");
}

TEST(StringBufferRewrite, Pluralize)
{
    // The ending picks the rule, and the rules look at lower-case letters: "BOX" misses the x rule
    // and just gains an "s". A "y" turns into "ies" after a consonant, as in "city", but not after
    // a vowel or when it stands alone. A word that already ends in "s" is left as it is.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"box", "boxes"},     {"quiz", "quizes"},   {"city", "cities"},   {"day", "days"},
        {"y", "ys"},          {"leaf", "leaves"},   {"knife", "knives"},  {"cake", "cakes"},
        {"church", "churches"}, {"wish", "wishes"}, {"bath", "baths"},    {"bus", "bus"},
        {"BOX", "BOXs"},      {"cat", "cats"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        StringBuffer sb(c.first);
        EXPECT_TRUE(sb.pluralize());
        EXPECT_STREQ(sb.getString(), c.second);
    }
    StringBuffer empty;
    EXPECT_FALSE(empty.pluralize());
    EXPECT_EQ(empty.getSize(), 0u);
}

TEST(StringBufferRewrite, Unpluralize)
{
    // This is not the exact inverse of pluralize: "knife" becomes "knives" there, but "knives"
    // comes back as "knive". A final "s" after a digit stays ("mp3s"), as do short words such as
    // "is" and "gas", yet a lone "s" is reduced to nothing.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"wolves", "wolf"},   {"knives", "knive"},   {"moves", "move"},     {"cities", "city"},
        {"boxes", "box"},     {"churches", "church"}, {"sizes", "size"},    {"buzzes", "buzz"},
        {"heroes", "heroes"}, {"class", "class"},    {"glass", "glass"},    {"always", "always"},
        {"ALWAYS", "ALWAYS"}, {"days", "day"},       {"cats", "cat"},       {"gas", "gas"},
        {"bus", "bus"},       {"s", ""},             {"is", "is"},          {"es", "e"},
        {"yes", "ye"},        {"mp3s", "mp3s"},      {"servers", "server"}, {"cat", "cat"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        StringBuffer sb(c.first);
        sb.unpluralize();
        EXPECT_STREQ(sb.getString(), c.second);
        StringBuffer frozen(c.first);
        // Both variants must agree on each row, so a rule changed in one of them has to be changed
        // in the other or this table fails.
        frozen.unpluralizeFrozen1();
        EXPECT_STREQ(frozen.getString(), c.second);
    }
}

TEST(StringBufferRewrite, Iso2022ReplaceAndRestore)
{
    // ESC $ B switches to a two-byte Japanese set and ESC ( B switches back to ASCII. A run takes
    // in both sequences as well as the bytes between them.
    const std::string jis = "\x1b$By\x1b(B";
    StringBuffer sb(("x" + jis + "z").c_str());
    ExtPtrArraySb saved;
    saved.m_ownsObjects = true;
    ASSERT_TRUE(sb.iso2022Replace(saved));
    // The number in the placeholder counts from 1 while the array counts from 0, so placeholder 1
    // stands for saved element 0.
    EXPECT_EQ(bytes(sb), "xVN_ISO2022_1z");
    ASSERT_EQ(saved.getSize(), 1);
    EXPECT_EQ(bytes(*saved.sbAt(0)), jis);

    // Editing around the placeholder does not disturb the run.
    sb.prepend("<b>");
    sb.append("</b>");
    ASSERT_TRUE(sb.iso2022Restore(saved));
    EXPECT_EQ(bytes(sb), "<b>x" + jis + "z</b>");
}

TEST(StringBufferRewrite, Iso2022RoundTrips)
{
    // The second payload byte, 0x22, is also the ASCII double quote. Code that edits markup could
    // take it for the end of an attribute, which is why the run has to be out of sight during
    // edits.
    const std::string run = "\x1b$B\x30\x22\x1b(B";
    std::string many = "a";
    // Twelve runs bring in placeholders 10 to 12, whose text begins with the whole of placeholder
    // 1. Restoring by plain prefix search would garble them.
    for (int i = 0; i < 12; ++i)
        many += run + "-";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no escape", "plain text"},
        {"starts with escape", run + "tail"},
        {"ordinary B and $ bytes", "<BODY>Big $5 aBc " + run + " end"},
        {"unterminated run", "x\x1b$Byyy"},
        {"more than nine runs", many},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        StringBuffer sb(c.second.c_str());
        ExtPtrArraySb saved;
        saved.m_ownsObjects = true;
        ASSERT_TRUE(sb.iso2022Replace(saved));
        // Every escape byte is hidden while the text is edited.
        EXPECT_EQ(bytes(sb).find('\x1b'), std::string::npos);
        ASSERT_TRUE(sb.iso2022Restore(saved));
        EXPECT_EQ(bytes(sb), c.second);
    }
}

TEST(StringBufferRewrite, Iso2022OnlyEscapeStartsARun)
{
    // '$' and 'B' in ordinary markup are not cut out, so HTML edits still
    // see tag names whole; a text that begins with a run, or never switches
    // back to ASCII, is protected too.
    const std::string run = "\x1b$B\x30\x22\x1b(B";
    struct Case {
        const char* name;
        std::string in;
        std::string text;
        std::vector<std::string> saved;
    };
    // With no switch back to ASCII, the run reaches to the end of the text: from "a", ESC, "$Bxy"
    // only the "a" remains in front of the placeholder.
    const std::vector<Case> cases = {
        {"markup", "<BODY>$5 " + run + "</BODY>", "<BODY>$5 VN_ISO2022_1</BODY>", {run}},
        {"leading run", run + "x" + run, "VN_ISO2022_1xVN_ISO2022_2", {run, run}},
        {"unterminated", "a\x1b$Bxy", "aVN_ISO2022_1", {"\x1b$Bxy"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.in.c_str());
        ExtPtrArraySb saved;
        saved.m_ownsObjects = true;
        ASSERT_TRUE(sb.iso2022Replace(saved));
        EXPECT_EQ(bytes(sb), c.text);
        // Must be an ASSERT: the loop below indexes the array by the expected count and would
        // reach past the end if fewer runs were saved.
        ASSERT_EQ(saved.getSize(), (int)c.saved.size());
        for (size_t i = 0; i < c.saved.size(); ++i)
            EXPECT_EQ(bytes(*saved.sbAt((int)i)), c.saved[i]);
    }
}

TEST(StringBufferRewrite, Iso2022RestoreMatchesWholeNumbers)
{
    // With placeholder 1 lost in editing, restoring it must not eat the
    // start of placeholder 10.
    ExtPtrArraySb saved;
    saved.m_ownsObjects = true;
    for (int i = 1; i <= 10; ++i)
        saved.appendString(("<" + std::to_string(i) + ">").c_str());
    // A plain search for placeholder 1 would match the first twelve characters here and leave
    // "[<1>0]". The digits have to be read to their end, giving 10 and so element 9 of the array.
    StringBuffer sb("[VN_ISO2022_10]");
    sb.iso2022Restore(saved);
    EXPECT_STREQ(sb.getString(), "[<10>]");
}

}  // namespace
