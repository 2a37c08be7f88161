// The one rule for a file name a document chose: one path component (or a
// relative path kept inside its folder), control characters and reserved
// characters replaced, nothing usable reported as such, and the names one
// call wrote held so that no second part takes them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/StringBuffer.h"
#include "io/SavedNames.h"

namespace {

// Copies by size and not up to the first NUL, so a NUL left behind in a cleaned name would show up
// in the comparison.
std::string str(const StringBuffer& sb)
{
    return std::string(sb.getString(), sb.getSize());
}

// Passes the length along so that the cases with an embedded NUL reach the rule whole.
StringBuffer sb(const std::string& s)
{
    StringBuffer b;
    b.appendN(s.data(), (unsigned)s.size());
    return b;
}

struct NameCase {
    const char* label;
    std::string in;
    std::string out;  // empty: nothing usable
};

TEST(SavedNames, FileNameRule)
{
    // U+FFFD, the replacement character, in UTF-8. The cases below expect one of these for each
    // ill-formed byte.
    const std::string fffd = "\xEF\xBF\xBD";
    // The cases also fix the order of steps. Reserved characters go before the dot test, so "?..?"
    // becomes ".." and is unusable; blanks are trimmed before it too, as in "x/ .. ". The overlong
    // C0 AF becomes two replacement characters and is never read as a slash. The long name keeps
    // its extension: 251 + 4 makes 255 bytes.
    const std::vector<NameCase> cases = {
        {"plain", "report.pdf", "report.pdf"},
        {"slash directories", "a/b/c.txt", "c.txt"},
        {"backslash directories", "a\\b\\c.txt", "c.txt"},
        {"climb", "../../x", "x"},
        {"absolute", "/etc/passwd", "passwd"},
        {"UNC", "\\\\srv\\share\\u.txt", "u.txt"},
        {"NUL before separators", std::string("a\0/../b.txt", 11), "b.txt"},
        {"NUL kept in place", std::string("a\0b", 3), "a_b"},
        {"controls", "a\x01" "b\x1f" "c\x7f" "d\ne", "a_b_c_d_e"},
        {"C1 control", "a\xC2\x9B" "b", "a_b"},
        {"not C1", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
        {"bar", "a|b", "a_b"},
        {"removed", "a<b>c*d?e", "abcde"},
        {"drive letter kept", "C:x.txt", "C:x.txt"},
        {"colon elsewhere", "a.b:c", "a.b_c"},
        {"colon after a digit", "1:x", "1_x"},
        {"ill-formed UTF-8", "a\xFF" "b\xC3", "a" + fffd + "b" + fffd},
        {"overlong form", "\xC0\xAF" "x", fffd + fffd + "x"},
        {"percent forms stay", "%2e%2e%2f", "%2e%2e%2f"},
        {"three dots", "...", "..."},
        {"spaces around", "  a b.txt  ", "a b.txt"},
        {"spaces around a directory's dots", "x/ .. ", ""},
        {"only spaces", "   ", ""},
        {"empty", "", ""},
        {"dot", ".", ""},
        {"dot dot", "..", ""},
        {"trailing separator", "sub/", ""},
        {"dot dot after a directory", "a/..", ""},
        {"only removed characters", "?*<>", ""},
        {"removed characters around dots", "?..?", ""},
        {"long", std::string(300, 'l') + ".txt", std::string(251, 'l') + ".txt"},
    };
    for (const NameCase& c : cases) {
        StringBuffer out;
        // Old content is put in first to show that the result replaces it. For an unusable name
        // the output has to end up empty, since the expected text is then empty as well.
        out.append("stale");
        EXPECT_EQ(SavedNames::cleanFileName(sb(c.in), out), !c.out.empty()) << c.label;
        EXPECT_EQ(str(out), c.out) << c.label;
    }
}

TEST(SavedNames, RelativePathRule)
{
    // Dot-dot segments are dropped, not resolved against the directory before them:
    // "img/../../side/a.png" keeps img and becomes "img/side/a.png".
    const std::vector<NameCase> cases = {
        {"file only", "a.png", "a.png"},
        {"directories stay", "img/a.png", "img/a.png"},
        {"climb dropped", "../../a.png", "a.png"},
        {"climb inside dropped", "img/../../side/a.png", "img/side/a.png"},
        {"leading separators", "//x/a.png", "x/a.png"},
        {"backslashes", "img\\..\\b.png", "img/b.png"},
        {"dot segments", "./img/./c.png", "img/c.png"},
        {"control in a directory", "i\x01m/c.png", "i_m/c.png"},
        {"directory only", "img/", ""},
        {"climb only", "../..", ""},
    };
    for (const NameCase& c : cases) {
        StringBuffer out;
        bool usable = SavedNames::cleanRelativePath(sb(c.in), out);
        EXPECT_EQ(usable, !c.out.empty()) << c.label;
        // The text is compared for usable paths only, because a refused path can leave its
        // directory part in the output.
        if (usable) {
            EXPECT_EQ(str(out), c.out) << c.label;
        }
    }
    StringBuffer out;
    // The directory is already in the output when the missing file name is noticed, so callers
    // must go by the return value and not by whether the output is empty.
    EXPECT_FALSE(SavedNames::cleanRelativePath(sb("img/.."), out));
    EXPECT_EQ(str(out), "img/");
}

TEST(SavedNames, NumberedForms)
{
    // The limit of 255 bytes covers the number too. 251 letters plus ".gif" already fill it, so
    // "_1" costs two letters and 249 remain. With the long extension, 254 bytes plus "_3" would be
    // 256, so the number moves to the last dot and one byte is cut there.
    struct Case {
        const char* label;
        std::string in;
        unsigned n;
        std::string out;
    } cases[] = {
        {"before the extension", "logo.png", 1, "logo_1.png"},
        {"before the first dot", "image.min.js", 2, "image_2.min.js"},
        {"no extension", "data", 1, "data_1"},
        {"leading dot", ".htaccess", 1, ".htaccess_1"},
        {"long stem shortened", std::string(251, 'p') + ".gif", 1, std::string(249, 'p') + "_1.gif"},
        {"long extension: the last dot", "a." + std::string(250, 'b') + ".c", 3, "a." + std::string(249, 'b') + "_3.c"},
        {"long without an extension", std::string(255, 'q'), 12, std::string(252, 'q') + "_12"},
    };
    for (const auto& c : cases) {
        StringBuffer out;
        SavedNames::numberedForm(sb(c.in), c.n, 255, out);
        EXPECT_EQ(str(out), c.out) << c.label;
        EXPECT_LE(out.getSize(), 255u) << c.label;
    }
    // Never inside a UTF-8 sequence.
    std::string e;
    for (int i = 0; i < 127; ++i)
        e += "\xC3\xA9";
    StringBuffer out;
    // The suffix "_1.t" takes four bytes and leaves 251 for the stem. Byte 251 would be the first
    // half of a two-byte character, so the cut falls back to 250.
    SavedNames::numberedForm(sb(e + "x.t"), 1, 255, out);
    EXPECT_EQ(str(out), e.substr(0, 250) + "_1.t");
}

// Gives each test a temporary directory of its own, since a claim depends on what already exists
// on disk as well as on earlier claims.
class SavedNamesClaims : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("saved-names"); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string claim(SavedNames& names, const std::string& name, const char* prefix = "")
    {
        StringBuffer n = sb(name);
        // The buffer goes in with the wanted name and comes back with the granted one, which can
        // carry a number.
        names.claim(dir.c_str(), prefix, n);
        return str(n);
    }
    std::string dir;
};

TEST_F(SavedNamesClaims, NoNameTwiceInOneCall)
{
    SavedNames names;
    EXPECT_EQ(claim(names, "a.png"), "a.png");
    // Takes the first numbered form as an ordinary name, so that the next claim for a.png has to
    // step past it to a_2.png.
    EXPECT_EQ(claim(names, "a_1.png"), "a_1.png");
    // Tested again until free.
    EXPECT_EQ(claim(names, "a.png"), "a_2.png");
    // Letter case aside, as a file system that ignores it sees the names.
    EXPECT_EQ(claim(names, "A.PNG"), "A_3.PNG");
    // The directory is part of what is compared, so this name is free although a.png was claimed
    // at the top, and its numbering starts at 1 again.
    EXPECT_EQ(claim(names, "img/a.png"), "img/a.png");
    EXPECT_EQ(claim(names, "img/a.png"), "img/a_1.png");
    // A prefix is part of the file, not of the numbering.
    EXPECT_EQ(claim(names, "a.png", "P_"), "a.png");
    EXPECT_EQ(claim(names, "a.png", "P_"), "a_1.png");
    EXPECT_EQ(claim(names, std::string(253, 'r') + ".x", "PP_"), std::string(253, 'r') + ".x");
    // The prefix takes its share of the 255 bytes once a name is numbered: 3 for "PP_", 248
    // letters and 4 for "_1.x".
    EXPECT_EQ(claim(names, std::string(253, 'r') + ".x", "PP_"), std::string(248, 'r') + "_1.x");

    // Many parts of one name each get their own.
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i)
        EXPECT_TRUE(seen.insert(claim(names, "many.bin")).second) << i;

    // A new call starts afresh.
    SavedNames next;
    EXPECT_EQ(claim(next, "a.png"), "a.png");
}

TEST_F(SavedNamesClaims, DirectoriesAndReservedFilesAreTaken)
{
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/sub_1").c_str(), 0700), 0);
    std::FILE* f = std::fopen((dir + "/page.html").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // A file from before the call is the caller's, free to be replaced.
    f = std::fopen((dir + "/old.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // A hard link gives the same file a second name, which no comparison of names could discover.
    ASSERT_EQ(link((dir + "/page.html").c_str(), (dir + "/other.html").c_str()), 0);

    SavedNames names;
    // The extra "/./" makes this spelling differ from the path a claim builds, so the reservation
    // has to recognise the file itself and not its text.
    names.reserve((dir + "/./page.html").c_str());
    // Both existing directories block their names, so the numbering passes sub_1 and ends at
    // sub_2.
    EXPECT_EQ(claim(names, "sub"), "sub_2");
    EXPECT_EQ(claim(names, "page.html"), "page_1.html");
    // Letter case is ignored, so both page.html and the page_1.html just granted stand in the way,
    // and 2 is the first free number.
    EXPECT_EQ(claim(names, "PAGE.html"), "PAGE_2.html");
    // The same file under another name is taken too.
    EXPECT_EQ(claim(names, "other.html"), "other_1.html");
    EXPECT_EQ(claim(names, "old.txt"), "old.txt");
}

}  // namespace
