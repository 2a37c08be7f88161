// The one rule for a name a peer chooses before it becomes a local path
// component, the rule each bad name breaks (a NUL found before anything
// else), and the safe form in which the log shows a name.
#include <gtest/gtest.h>

#include <string>

#include "RecordingLog.h"
#include "core/StringBuffer.h"
#include "io/RemoteName.h"

namespace {

// Builds the name from an explicit length, because converting a literal directly would stop at its
// first NUL: "a\0b" would arrive as "a" and the NUL cases would test nothing. The count must match
// the bytes written in the literal.
std::string bytes(const char* s, size_t n) { return std::string(s, n); }

TEST(RemoteName, OnePlainNameOrTheRuleItBreaks)
{
    struct Case {
        const char* label;
        std::string name;
        const char* rule;  // null: usable
    };
    const Case cases[] = {
        {"plain", "report.txt", nullptr},
        {"inner blank", "with space", nullptr},
        {"blanks at the ends", " both ", nullptr},
        {"leading dots", "..hidden", nullptr},
        {"dots inside", "a..b", nullptr},
        {"three dots", "...", nullptr},
        {"utf-8", "caf\xc3\xa9", nullptr},
        {"empty", "", "is empty"},
        {"dot", ".", "is . (the directory itself)"},
        {"dot dot", "..", "is .. (the parent directory)"},
        {"climbs", "../etc/passwd", "holds /"},
        {"path", "a/b", "holds /"},
        {"absolute", "/abs", "holds /"},
        {"blank before the climb", " ../x", "holds /"},
        {"backslash", "dir\\file", "holds \\"},
        {"backslash climb", "..\\x", "holds \\"},
        {"windows climb", "a\\..\\EVILf", "holds \\"},
        {"nul", bytes("a\0b", 3), "holds a NUL byte"},
        // The NUL hides "/../.." from a test that stops at it.
        {"nul before a climb", bytes("x\0/../../EVILns", 15), "holds a NUL byte"},
        {"nul after a dot", bytes(".\0.", 3), "holds a NUL byte"},
    };
    for (const Case& c : cases) {
        // Pointer and length go in together so that bytes after a NUL are seen. EXPECT_STREQ
        // accepts two null pointers as equal, which is how a usable name matches its null rule.
        const char* got = RemoteName::brokenRule(c.name.data(), c.name.size());
        EXPECT_STREQ(got, c.rule) << c.label;
        // The same bytes go through the StringBuffer overload. appendN is given the size, so an
        // embedded NUL survives and both overloads have to give the same answer.
        StringBuffer sb;
        sb.appendN(c.name.data(), (unsigned)c.name.size());
        EXPECT_STREQ(RemoteName::brokenRule(sb), c.rule) << c.label;
    }
    // A null pointer is accepted together with length 0 and counts as an empty name.
    EXPECT_STREQ(RemoteName::brokenRule(nullptr, 0), "is empty");
}

TEST(RemoteName, ShownSafelyAsACStringLiteral)
{
    struct Case {
        const char* label;
        std::string name;
        const char* shown;
    };
    // Well-formed UTF-8 passes through unchanged, while bytes that form no valid sequence are
    // escaped one by one. E6 9C lacks its third byte and gives two escapes; ED A0 80 would encode
    // a surrogate, which UTF-8 forbids, and gives three.
    const Case cases[] = {
        {"plain", "../EVILa", "\"../EVILa\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line ends and tab", "a\r\nb\tc", "\"a\\r\\nb\\tc\""},
        {"nul and escape", bytes("ok1\0\x1b[31m", 9), "\"ok1\\x00\\x1B[31m\""},
        {"delete", "x\x7f", "\"x\\x7F\""},
        {"utf-8 kept", "cafe\xcc\x81", "\"cafe\xcc\x81\""},
        {"not utf-8", "caf\xe9", "\"caf\\xE9\""},
        {"cut sequence", "a\xe6\x9c", "\"a\\xE6\\x9C\""},
        {"surrogate", "\xed\xa0\x80", "\"\\xED\\xA0\\x80\""},
    };
    for (const Case& c : cases) {
        StringBuffer out;
        RemoteName::showSafely(c.name.data(), c.name.size(), out);
        EXPECT_STREQ(out.getString(), c.shown) << c.label;
    }
    // A long name is shown by its first bytes.
    std::string longName(RemoteName::kMaxShown + 100, 'n');
    StringBuffer out;
    RemoteName::showSafely(longName.data(), longName.size(), out);
    // The dots stand outside the closing quote, so a shortened name can't be confused with one
    // that itself ends in dots.
    EXPECT_EQ(std::string(out.getString()), "\"" + std::string(RemoteName::kMaxShown, 'n') + "\"...");
}

TEST(RemoteName, LeftOutEntriesAreLoggedWithNameAndRule)
{
    RecordingLog log;
    const std::string nul = bytes("ok1\0EVILl", 9);
    RemoteName::logLeftOut(log, nul.data(), nul.size(), "holds a NUL byte");
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.value("remoteName"), "\"ok1\\x00EVILl\"");
    EXPECT_EQ(log.value("reason"), "holds a NUL byte");

    // A second log keeps the error recorded above out of the check that passing an entry over is
    // logged as information and not as an error.
    RecordingLog info;
    RemoteName::logPassedOver(info, StringBuffer("lib"), "a symbolic link");
    EXPECT_TRUE(info.errors.empty());
    EXPECT_TRUE(info.hasPrefix("I:"));
    EXPECT_EQ(info.value("remoteName"), "\"lib\"");
    EXPECT_EQ(info.value("reason"), "a symbolic link");
}

}  // namespace
