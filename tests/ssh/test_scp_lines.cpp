// The SCP item lines: what a server's C, D and T lines may say (a name that
// is one path component, a mode of four octal digits, a size that fits),
// the lines sent for local files, and relative paths from the directory
// stack.
#include <gtest/gtest.h>

#include <string>

#include "RecordingLog.h"
#include "core/ExtPtrArraySb.h"
#include "sftp/ScpFileInfo.h"

namespace {

// Copies by length and not up to the first NUL, so a test line holding a NUL byte reaches the
// parser whole. Cut at the NUL, "C0644 1 ok\0/../x" would become the acceptable line "C0644 1 ok".
StringBuffer sb(const std::string& s)
{
    StringBuffer b;
    b.appendN(s.data(), (unsigned)s.size());
    return b;
}

}  // namespace

TEST(ScpLines, ServerItemLines)
{
    // Refused lines give only the first three values. The defaults after them go unread, because
    // the fields are compared with the table only when ok is true.
    struct Case {
        const char* name;
        std::string line;
        bool ok;
        bool dir = false;
        unsigned mode = 0;
        long long size = 0;
        const char* itemName = nullptr;
    } cases[] = {
        { "file", "C0644 12 name.txt\n", true, false, 0644, 12, "name.txt" },
        { "directory", "D0755 0 sub\n", true, true, 0755, 0, "sub" },
        { "without LF", "C0600 0 x", true, false, 0600, 0, "x" },
        { "three mode digits", "C644 5 x\n", true, false, 0644, 5, "x" },
        { "setuid bits", "C4755 5 x\n", true, false, 04755, 5, "x" },
        { "blanks inside the name", "C0644 1  two words \n", true, false, 0644, 1, " two words " },
        { "largest size", "C0644 9223372036854775807 big\n", true, false, 0644, 9223372036854775807LL, "big" },
        { "size one past the largest", "C0644 9223372036854775808 big\n", false },
        { "size of 20 digits", "C0644 99999999999999999999 big\n", false },
        { "negative size", "C0644 -1 x\n", false },
        { "size not delimited", "C0644 1x y\n", false },
        { "no size", "C0644  x\n", false },
        { "five mode digits", "C07777 1 x\n", false },
        { "mode digit 8", "C0844 1 x\n", false },
        { "no mode", "C 1 x\n", false },
        { "dot dot", "D0755 0 ..\n", false },
        { "dot", "D0755 0 .\n", false },
        { "parent path", "C0644 1 ../x\n", false },
        { "absolute path", "C0644 1 /etc/passwd\n", false },
        { "a slash inside", "C0644 1 a/b\n", false },
        { "a trailing slash", "D0755 0 dir/\n", false },
        { "empty name", "C0644 1 \n", false },
        { "NUL inside the name", std::string("C0644 1 ok\0/../x\n", 17), false },
        { "NUL at the name's end", std::string("C0644 1 ok\0\n", 13), false },
        { "a backslash climb", "C0644 8 a\\..\\EVILn\n", false },
        { "a backslash", "D0755 0 back\\slash\n", false },
        { "another letter", "X0644 1 x\n", false },
        { "empty line", "\n", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScpFileInfo fi;
        // A name set beforehand shows whether a refused line leaves the object alone; with an
        // empty name, a parser that cleared it would go unnoticed.
        fi.m_name.setString("before");
        RecordingLog log;
        // The second argument true makes the parser refuse a backslash in the name;
        // SingleTransferNames passes false for the other rule.
        EXPECT_EQ(fi.parseItemLine(sb(c.line), true, log), c.ok) << log.text;
        if (c.ok) {
            EXPECT_EQ(fi.m_isDirectory, c.dir);
            // The digits are read as octal and the set-id digit is kept: "C644" and "C0644" both
            // give 0644, and "C4755" gives 04755.
            EXPECT_EQ(fi.m_mode, c.mode);
            // The largest accepted size, 9223372036854775807, is the top of a signed 64-bit
            // integer. One more must be refused, since a wrapped value would come out negative.
            EXPECT_EQ(fi.m_size, c.size);
            EXPECT_STREQ(fi.m_name.getString(), c.itemName);
        }
        else {
            EXPECT_TRUE(log.has("E:Failed to parse C/D response line")) << log.text;
            EXPECT_STREQ(fi.m_name.getString(), "before");
            // The size must stay 0 even when the size field is good and the name after it is bad,
            // as in "C0644 1 ../x": the object is filled only once the whole line has passed.
            EXPECT_EQ(fi.m_size, 0);
        }
    }
}

// The name of a single transfer is never a local path: a backslash, which
// a name on the server may hold, stands there; nothing else does.
TEST(ScpLines, SingleTransferNames)
{
    const std::pair<std::string, bool> cases[] = {
        { "C0644 5 back\\slash\n", true },
        { "C0644 5 a\\..\\b\n", true },
        { "C0644 5 ../x\n", false },
        { "C0644 5 ..\n", false },
        { std::string("C0644 5 x\0y\n", 13), false },
    };
    for (const auto& c : cases) {
        ScpFileInfo fi;
        RecordingLog log;
        // With false, "a\..\b" is one ordinary component, whereas "../x" and ".." are refused
        // under either setting.
        EXPECT_EQ(fi.parseItemLine(sb(c.first), false, log), c.second) << c.first << log.text;
    }
}

TEST(ScpLines, ServerTimesLines)
{
    // The line holds seconds and microseconds of the modification time, then the same pair for the
    // access time. "T5 999999 6 1" therefore gives mtime 5 and atime 6, with the microseconds
    // checked for range but dropped from the 32-bit times compared here.
    struct Case {
        const char* name;
        const char* line;
        bool ok;
        unsigned mtime = 0, atime = 0;
    } cases[] = {
        { "times", "T1700000000 0 1600000000 0\n", true, 1700000000u, 1600000000u },
        { "microseconds", "T5 999999 6 1", true, 5, 6 },
        { "largest seconds", "T4294967295 0 4294967295 0\n", true, 4294967295u, 4294967295u },
        { "seconds beyond 32 bits", "T4294967296 0 1 0\n", false },
        { "a million microseconds", "T1 1000000 1 0\n", false },
        { "three numbers", "T1 0 1\n", false },
        { "negative", "T-1 0 1 0\n", false },
        { "trailing text", "T1 0 1 0 x\n", false },
        { "not T", "C1 0 1 0\n", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScpFileInfo fi;
        EXPECT_EQ(fi.parseTimesLine(sb(c.line)), c.ok);
        // m_hasTimes has to agree with the return value, so a caller may rely on the flag alone.
        // After a refused line a fresh object must still say false.
        EXPECT_EQ(fi.m_hasTimes, c.ok);
        if (c.ok) {
            EXPECT_EQ(fi.m_lastMod.toUnixTime32(), c.mtime);
            EXPECT_EQ(fi.m_lastAccess.toUnixTime32(), c.atime);
        }
    }
}

TEST(ScpLines, LinesSent)
{
    ScpFileInfo fi;
    fi.m_name.setString("report 1.txt");
    // A size beyond 32 bits shows that the C line is written with the full 64-bit value.
    fi.m_size = 5000000000LL;
    // The mode carries the regular-file type bits as stat reports them. Only the permission bits
    // may go into the line, so 0100755 is sent as 0755.
    fi.m_mode = 0100755;
    fi.m_lastMod.fromUnixTime32(1700000000, 0);
    // Five seconds apart from the modification time, so that swapping the two in the T line would
    // fail the comparison.
    fi.m_lastAccess.fromUnixTime32(1700000005, 0);
    StringBuffer line;
    fi.timesLine(line);
    EXPECT_STREQ(line.getString(), "T1700000000 0 1700000005 0\n");
    // The same buffer is passed on without clearing. Each line function replaces what it holds;
    // appending would leave the T line in front of the C line.
    fi.fileLine(line);
    EXPECT_STREQ(line.getString(), "C0755 5000000000 report 1.txt\n");
    EXPECT_EQ(fi.m_mode, 0755u);  // the masked mode is kept
    // The set-group-id bit is masked off as well: 02750 goes out as 0750.
    fi.m_mode = 02750;
    fi.dirLine(line);
    // A D line sends 0 as its size, although m_size still holds 5000000000 here.
    EXPECT_STREQ(line.getString(), "D0750 0 report 1.txt\n");
    // Only LF counts as a line break, because it is what ends an SCP line; a name with CR can be
    // sent.
    EXPECT_TRUE(ScpFileInfo::nameHasLineBreak("a\nb"));
    EXPECT_FALSE(ScpFileInfo::nameHasLineBreak("a\rb"));
}

TEST(ScpLines, RelativePaths)
{
    RecordingLog log;
    ExtPtrArraySb stack;
    stack.m_ownsObjects = true;
    // The bottom entry stands for the root of the transfer and is left out of relative paths:
    // "root" alone adds nothing to "f.txt".
    stack.appendString("root");
    ScpFileInfo file, dir;
    file.m_name.setString("f.txt");
    dir.m_isDirectory = true;
    dir.m_name.setString("root");
    ASSERT_TRUE(file.contructRPath(stack, log));
    EXPECT_STREQ(file.m_relativePath.getString(), "f.txt");
    // A directory is expected to be on the stack already when its path is built, so its own name
    // is not added again. For the root that leaves an empty path.
    ASSERT_TRUE(dir.contructRPath(stack, log));
    EXPECT_STREQ(dir.m_relativePath.getString(), "");
    stack.appendString("a");
    stack.appendString("b");
    // The stack is now root, a, b. Dropping the root and adding the file's name gives "a/b/f.txt".
    ASSERT_TRUE(file.contructRPath(stack, log));
    EXPECT_STREQ(file.m_relativePath.getString(), "a/b/f.txt");
    dir.m_name.setString("b");
    // The directory b is the top entry itself, so the result is "a/b" and not "a/b/b".
    ASSERT_TRUE(dir.contructRPath(stack, log));
    EXPECT_STREQ(dir.m_relativePath.getString(), "a/b");

    // The clone is a separate heap object which the caller owns and must delete. The null check is
    // an ASSERT because the lines after it dereference the pointer.
    ScpFileInfo* copy = file.cloneScpFi();
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->m_relativePath.getString(), "a/b/f.txt");
    EXPECT_STREQ(copy->m_name.getString(), "f.txt");
    delete copy;
}
