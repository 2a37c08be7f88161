// The listing entries and their name index: exact and case-folded keys,
// repeated names, the local-name test, and the time markers the entries
// carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "ftp/FtpDirEntries.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"
#include "io/vnFileInfo.h"

namespace {

void add(FtpDirEntries& dir, const char* name)
{
    vnFileInfo* fi = vnFileInfo::createNewObject();
    ASSERT_NE(fi, nullptr);
    fi->filename.setString(name);
    ASSERT_TRUE(dir.addEntry(fi));
}

struct Lookup {
    const char* name;
    int position;
};

void expectLookups(FtpDirEntries& dir, const std::vector<Lookup>& lookups, const char* listing)
{
    for (const Lookup& l : lookups)
        EXPECT_EQ(dir.dirHashLookup(l.name), l.position) << listing << ": " << l.name;
}

TEST(DirIndex, NamesDifferingInCase)
{
    FtpDirEntries dir;
    add(dir, "a.txt");
    add(dir, "A.TXT");
    expectLookups(dir,
                  {{"A.TXT", 1}, {"a.txt", 0}, {"a.TXT", 0}, {"A.txt", 0}, {"b.txt", -1}, {"B.TXT", -1}, {"", -1}},
                  "a.txt, A.TXT");
}

TEST(DirIndex, RepeatedNames)
{
    // The exact key goes to the last entry of a name, the lower-case key
    // stays with the first entry that made it.
    FtpDirEntries dir;
    add(dir, "X.txt");
    add(dir, "x.TXT");
    add(dir, "X.txt");
    expectLookups(dir, {{"X.txt", 2}, {"x.TXT", 1}, {"x.txt", 0}, {"X.TXT", 0}}, "X.txt, x.TXT, X.txt");
    EXPECT_TRUE(dir.hasDirHashKey("x.txt"));
    EXPECT_TRUE(dir.hasDirHashKey("X.txt"));
    EXPECT_FALSE(dir.hasDirHashKey("X.TXT"));
    EXPECT_FALSE(dir.hasDirHashKey(nullptr));
    EXPECT_EQ(dir.dirHashLookup(nullptr), -1);
}

TEST(DirIndex, NonAsciiNamesFoldThroughUnicode)
{
    FtpDirEntries dir;
    add(dir, "\xc3\x84" "BC.TXT");           // ÄBC.TXT
    add(dir, "\xce\xa3\xce\x99\xce\x93\xce\x9c\xce\x91");  // ΣΙΓΜΑ
    expectLookups(dir,
                  {{"\xc3\x84" "BC.TXT", 0},
                   {"\xc3\xa4" "bc.txt", 0},
                   {"\xc3\x84" "bc.txt", 0},
                   {"\xce\xa3\xce\x99\xce\x93\xce\x9c\xce\x91", 1},
                   {"\xcf\x83\xce\xb9\xce\xb3\xce\xbc\xce\xb1", 1},
                   {"abc.txt", -1}},
                  "non-ASCII");
}

// A server may send any bytes: a name is indexed as it stands, and where
// the bytes are not plain UTF-8 text only A-Z fold.
TEST(DirIndex, NamesKeepTheirBytes)
{
    FtpDirEntries dir;
    add(dir, "\xef\xbb\xbf" "Abc");  // a leading byte order mark
    add(dir, "\xff\xfe" "DEF");        // not UTF-8
    add(dir, "\xc3" "GHI");             // a cut sequence
    expectLookups(dir,
                  {{"\xef\xbb\xbf" "Abc", 0},
                   {"\xef\xbb\xbf" "abc", 0},
                   {"Abc", -1},
                   {"abc", -1},
                   {"\xff\xfe" "DEF", 1},
                   {"\xff\xfe" "def", 1},
                   {"\xc3" "GHI", 2},
                   {"\xc3" "ghi", 2}},
                  "raw bytes");
}

TEST(DirIndex, EmptyAndCleared)
{
    FtpDirEntries dir;
    EXPECT_EQ(dir.getNumEntries(), 0);
    EXPECT_EQ(dir.dirHashLookup("a"), -1);
    EXPECT_EQ(dir.entryAt(0), nullptr);
    add(dir, "A");
    add(dir, "b");
    EXPECT_EQ(dir.dirHashLookup("a"), 0);
    dir.clearEntries();
    EXPECT_EQ(dir.getNumEntries(), 0);
    expectLookups(dir, {{"A", -1}, {"a", -1}, {"b", -1}}, "cleared");
    EXPECT_EQ(dir.entryAt(-1), nullptr);
}

TEST(DirIndex, NullEntry)
{
    FtpDirEntries dir;
    EXPECT_FALSE(dir.addEntry(nullptr));
    EXPECT_EQ(dir.getNumEntries(), 0);
}

TEST(DirIndex, ManyEntries)
{
    FtpDirEntries dir;
    const int n = 50000;
    for (int i = 0; i < n; ++i) {
        std::string name = "File-" + std::to_string(i) + ".DAT";
        add(dir, name.c_str());
    }
    ASSERT_EQ(dir.getNumEntries(), n);
    for (int i = 0; i < n; i += 997) {
        std::string name = "File-" + std::to_string(i) + ".DAT";
        std::string lower = "file-" + std::to_string(i) + ".dat";
        EXPECT_EQ(dir.dirHashLookup(name.c_str()), i);
        EXPECT_EQ(dir.dirHashLookup(lower.c_str()), i);
    }
}

// The precision markers of a listed time travel with it: into the stored
// file time, through a copy, and back into a broken-down time.
TEST(EntryTimes, MarkersTravelWithTheTime)
{
    const bool kinds[][3] = {{true, true, false}, {true, false, true}, {false, false, true}};
    for (const auto& k : kinds) {
        VornSysTime t;
        t.m_year = 2024;
        t.m_month = 1;
        t.m_day = 5;
        t.m_timeOfDayKnown = k[0];
        t.m_secondsKnown = k[1];
        t.m_fromUnknownTimezone = k[2];
        VornFileTime ft;
        t.toFileTime_gmt(ft);
        EXPECT_EQ(ft.m_timeOfDayKnown, k[0]);
        EXPECT_EQ(ft.m_secondsKnown, k[1]);
        EXPECT_EQ(ft.m_fromUnknownTimezone, k[2]);
        VornFileTime copy;
        copy.copyFrom(ft);
        VornSysTime back;
        copy.toSystemTime_gmt(back);
        EXPECT_EQ(back.m_timeOfDayKnown, k[0]);
        EXPECT_EQ(back.m_secondsKnown, k[1]);
        EXPECT_EQ(back.m_fromUnknownTimezone, k[2]);
        back.toLocalSysTime();
        EXPECT_EQ(back.m_timeOfDayKnown, k[0]);
        EXPECT_EQ(back.m_secondsKnown, k[1]);
    }
    VornFileTime fresh;
    EXPECT_TRUE(fresh.m_timeOfDayKnown);
    EXPECT_TRUE(fresh.m_secondsKnown);
    EXPECT_FALSE(fresh.m_fromUnknownTimezone);
    VornSysTime st;
    EXPECT_TRUE(st.m_timeOfDayKnown);
    EXPECT_TRUE(st.m_secondsKnown);
    EXPECT_FALSE(st.m_fromUnknownTimezone);
}

}  // namespace
