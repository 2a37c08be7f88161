// The Unix, MS-DOS, MLSD and NLST listing parsers: canned listings, real
// ls -l output of files with known times, python's ftplib reading the same
// MLSD lines, and hostile lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FtpListingCases.h"
#include "LsDirectory.h"
#include "RecordingLog.h"
#include "TzScope.h"
#include "VornTestSupport.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "ftp/FtpDirEntries.h"
#include "ftp/FtpListParser.h"
#include "io/VornSysTime.h"
#include "io/vnFileInfo.h"

using namespace ftplisting;

namespace {

// A zone with daylight saving, so a local time read with the wrong offset
// shows for half the year.
const char* kZone = "America/New_York";

// The log is discarded and the last argument, the trace switch that TraceLogsEachColumn turns on,
// is off, so callers judge the parser by the entries in dir alone.
void parseUnix(const std::string& text, FtpDirEntries& dir)
{
    LogNull log;
    Lines lines(text);
    FtpListParser::populateFromUnix(dir, lines.get(), StringBuffer("*"), false, log, false);
}

// The parameter is the stem of one canned case, so a failing listing is reported under its own
// test name instead of ending a shared loop.
class CannedCommon : public ::testing::TestWithParam<std::string> {};

TEST_P(CannedCommon, ParsesAsExpected)
{
    runCannedCase(GetParam(), kZone);
}

// "type1" is the parser key of the MS-DOS listings; the msdos rows of the hostile test select
// their parser with the same key.
INSTANTIATE_TEST_SUITE_P(Listings, CannedCommon,
                         ::testing::ValuesIn(caseStems({"unix", "type1", "mlsd", "nlst"})),
                         StemName());

// ---- the year of a date shown with a time ----

struct YearCase {
    const char* name;
    // Month and day that the test treats as today; the year is fixed at 2024 in the loop.
    int nowMonth, nowDay;
    const char* month;
    const char* day;
    // One column with two meanings: "10:30" is a time and leaves the year to be worked out, "2019"
    // is the year and leaves the time unknown.
    const char* timeOrYear;
    int year, monthNum, dayNum, hour, minute;
    // One digit per flag in that order, so "101" means the time of day was read, the seconds were
    // not, and the zone is unknown.
    const char* markers;  // time of day, seconds, zone unknown
};

// A date shown with a time belongs to the latest year that does not put it after today. With today
// at 20 March 2024, 5 January is 2024, but 5 December and 28 March are 2023. Today at 23:59 stays
// in 2024, so the day decides and not the time.
TEST(UnixDates, YearOfARecentDateAndMarkers)
{
    // The "x:y" row separates the two results: the year is still worked out as 2024, because 1
    // February lies before 20 March, while hour and minute become 0 and the first marker stays
    // off.
    const YearCase cases[] = {
        {"earlier month is this year", 3, 20, "Jan", "5", "10:30", 2024, 1, 5, 10, 30, "101"},
        {"later month is last year", 3, 20, "Dec", "5", "10:30", 2023, 12, 5, 10, 30, "101"},
        {"later day this month is last year", 3, 20, "Mar", "28", "10:30", 2023, 3, 28, 10, 30, "101"},
        {"today is this year", 3, 20, "Mar", "20", "23:59", 2024, 3, 20, 23, 59, "101"},
        {"year column", 3, 20, "Jan", "5", "2019", 2019, 1, 5, 0, 0, "001"},
        {"unreadable time", 3, 20, "Feb", "1", "x:y", 2024, 2, 1, 0, 0, "001"},
        {"month name in capitals", 3, 20, "AUG", "9", "2001", 2001, 8, 9, 0, 0, "001"},
    };
    for (const YearCase& k : cases) {
        VornSysTime now;
        FtpListParser::startLocalTime(now);
        // Overwriting the date fields makes the expected years hold on whatever day the test runs.
        now.m_year = 2024;
        now.m_month = (uint16_t)k.nowMonth;
        now.m_day = (uint16_t)k.nowDay;
        VornSysTime t;
        // t starts out with today's date, so a field that the call left alone would show today's
        // value, such as month 3 where 12 is expected.
        t.copyFrom(now);
        StringBuffer month(k.month), day(k.day), toy(k.timeOrYear);
        LogNull log;
        FtpListParser::setDateTimeOrYear(t, now, month, day, toy, log);
        EXPECT_EQ(t.m_year, k.year) << k.name;
        EXPECT_EQ(t.m_month, k.monthNum) << k.name;
        EXPECT_EQ(t.m_day, k.dayNum) << k.name;
        EXPECT_EQ(t.m_hour, k.hour) << k.name;
        EXPECT_EQ(t.m_minute, k.minute) << k.name;
        EXPECT_EQ(t.m_second, 0) << k.name;
        // The digits must be appended in the order that YearCase::markers lists them, since the
        // two strings are compared as a whole.
        std::string m;
        m += t.m_timeOfDayKnown ? '1' : '0';
        m += t.m_secondsKnown ? '1' : '0';
        m += t.m_fromUnknownTimezone ? '1' : '0';
        EXPECT_EQ(m, k.markers) << k.name;
    }
}

// The answer is 1 to 12, or 0 for text that names no month. Case does not matter and a trailing
// period is accepted, but a beginning that fits several months, such as "ma" for March and May,
// gives 0, and so does a name with a digit behind it.
TEST(UnixDates, MonthNames)
{
    // The escapes are UTF-8 bytes. A number before the month sign counts only from 1 to 12, so 13
    // and 0 give 0, as does the sign without a number. The last row cuts the three-byte sign after
    // its second byte, which must not pass for month 3.
    const std::pair<const char*, int> cases[] = {
        {"jan", 1}, {"january", 1}, {"feb", 2}, {"mar", 3}, {"march", 3}, {"apr", 4}, {"may", 5},
        {"jun", 6}, {"june", 6}, {"jul", 7}, {"aug", 8}, {"sep", 9}, {"sept", 9}, {"oct", 10},
        {"nov", 11}, {"dec", 12}, {"JUN", 6}, {"Oct.", 10},
        // What the reader does not know is no month, never January.
        {"", 0}, {"xyz", 0}, {"j", 0}, {"m", 0}, {"ma", 0}, {"jan5", 0}, {"5", 0},
        // German forms that differ from the English ones; other languages
        // are unknown.
        {"mai", 5}, {"okt", 10}, {"dez", 12}, {"juin", 0}, {"m\xc3\xa4r", 0},
        // Chinese and Japanese "N月", Korean "N월".
        {"3\xe6\x9c\x88", 3}, {"12\xe6\x9c\x88", 12}, {"3\xec\x9b\x94", 3}, {"11\xec\x9b\x94", 11},
        {"13\xe6\x9c\x88", 0}, {"0\xe6\x9c\x88", 0}, {"\xe6\x9c\x88", 0}, {"3\xe6\x9c", 0},
    };
    for (const auto& k : cases) {
        StringBuffer m(k.first);
        EXPECT_EQ(monthStrToNum(m), k.second) << k.first;
    }
}

// ---- real ls output ----

TEST(RealLs, LongListingsMatchStat)
{
    // Declared first, so the zone is in force before the directory is made and listed, and is
    // given back last. ls prints local times, and the parser has to turn them back into seconds
    // under the same zone.
    TzScope tz(kZone);
    lsdir::Directory d;
    // A form brings its ls flags along with what that output shows: whether there is an owner,
    // whether there is a group, and whether dates carry years only.
    for (const lsdir::Form& f : lsdir::forms()) {
        std::string text = d.ls(f.flags);
        FtpDirEntries dir;
        parseUnix(text, dir);
        SCOPED_TRACE(f.flags);
        // The directory knows its files and asks this callback what the parser made of a given
        // name; the callback translates a vnFileInfo into the plain fields that check compares.
        d.check(
            [&](const std::string& name) {
                lsdir::Parsed p;
                // The lookup ignores case, as NameIsIndexedInUtf8 in the EDI tests shows, so the
                // entry found may belong to a name that differs in case. The exact comparison
                // below rules that out, and the null test covers a name that is not there.
                int pos = dir.dirHashLookup(name.c_str());
                vnFileInfo* fi = dir.entryAt(pos);
                if (!fi || std::string(fi->filename.getString()) != name)
                    return p;
                // Set only after the exact match, so the early return above hands back a result
                // that does not claim the file.
                p.found = true;
                p.isDirectory = fi->isDirectory;
                p.isSymlink = fi->isSymlink;
                // In a long listing the mode column settles the kind, so the two flags must be
                // opposites. This holds for a symlink too: it is known not to be a directory,
                // whatever it points to.
                EXPECT_EQ(fi->knownNotDir, !fi->isDirectory) << name;
                p.size = fi->size;
                p.mtime = fi->lastModified.m_seconds;
                p.hasOwner = fi->owner.getSize() > 0;
                // The markers are checked along with the time because the precision depends on the
                // form: a column with only a year gives no time of day.
                p.markers = markersOf(fi->lastModified);
                return p;
            },
            f.owner, text, f.yearsOnly);
        // "." and ".." of -a, beside every file.
        EXPECT_EQ(dir.getNumEntries(), (int)d.files().size() + (std::string(f.flags).find('a') != std::string::npos ? 2 : 0))
            << text;
        // This loop covers "." and ".." as well, which the check by file name above does not look
        // at. The group must be filled in exactly when the form prints one.
        for (int i = 0; i < dir.getNumEntries(); ++i)
            EXPECT_EQ(dir.entryAt(i)->group.getSize() > 0, f.group) << dir.entryAt(i)->filename.getString();
    }
}

// For a device, ls prints major and minor numbers, "1, 3" for /dev/null on Linux, where a file has
// its size. The pair must not be taken for a size, so 0 is expected, and the extra column must not
// shift owner or name.
TEST(RealLs, CharacterDevice)
{
    // LC_ALL=C keeps the month names English. ls repeats a path given as an argument, which is why
    // the expected name is the full "/dev/null".
    std::string text = vorntest::runCommand("LC_ALL=C ls -l /dev/null");
    FtpDirEntries dir;
    parseUnix(text, dir);
    // An ASSERT, because the checks below read entry 0.
    ASSERT_EQ(dir.getNumEntries(), 1) << text;
    EXPECT_STREQ(dir.entryAt(0)->filename.getString(), "/dev/null");
    EXPECT_EQ(dir.entryAt(0)->size, 0);
    EXPECT_TRUE(dir.entryAt(0)->knownNotDir);
    EXPECT_STREQ(dir.entryAt(0)->owner.getString(), "root");
}

// ---- MLSD against python's ftplib ----

TEST(MlsdReference, FactsAgreeWithFtplib)
{
    // The same text goes to ftplib through a file and to the parser through Lines, so a difference
    // in the results comes from the reading and not from the input.
    ListingCase c = loadCase("mlsd");
    std::string tmp = vorntest::makeTempDir("ftplist-py");
    std::string listing = tmp + "/mlsd.txt";
    // Binary mode keeps the line ends and non-ASCII bytes as they are. The stream is a temporary,
    // closed at the end of this statement, so the file is complete before python opens it.
    std::ofstream(listing, std::ios::binary) << c.text;
    // ftplib's own mlsd() over the canned lines: the connection's line
    // reader is replaced, the fact parsing is the library's.
    std::string script = tmp + "/mlsd.py";
    // Latin-1 gives every byte a character, so decoding cannot fail. The script prints name, type,
    // size and time separated by tabs. It cuts modify to 14 digits, which drops a fraction of a
    // second, reads it as UTC, and prints an empty field when the fact is missing or unreadable.
    std::ofstream(script) << "import ftplib, sys, calendar, time\n"
                             "lines = open(sys.argv[1], 'rb').read().decode('latin-1').split('\\n')\n"
                             "f = ftplib.FTP()\n"
                             "def retrlines(cmd, callback=None):\n"
                             "    for l in lines:\n"
                             "        if l: callback(l.rstrip('\\r'))\n"
                             "f.retrlines = retrlines\n"
                             "for name, facts in f.mlsd():\n"
                             "    m = facts.get('modify', '')\n"
                             "    try: t = calendar.timegm(time.strptime(m[:14], '%Y%m%d%H%M%S'))\n"
                             "    except ValueError: t = ''\n"
                             "    print('%s\\t%s\\t%s\\t%s' % (name, facts.get('type', ''), "
                             "facts.get('size', ''), t))\n";
    bool ok = false;
    std::string out = vorntest::runCommand("/usr/bin/python3 '" + script + "' '" + listing + "'", &ok);
    // Removed before the ASSERT below, which would leave the function on failure and skip the
    // cleanup.
    vorntest::removeTree(tmp);
    ASSERT_TRUE(ok) << out;

    std::map<std::string, std::vector<std::string>> ref;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> v = splitTabs(line);
        // Makes indexes 0 to 3 valid for a line with empty fields at its end; a missing field then
        // reads as an empty string.
        v.resize(4);
        // Keyed by name, so when a name is listed twice the later line replaces the earlier one.
        ref[v[0]] = v;
    }
    // At least six different names are required, so the comparison cannot rest on a nearly empty
    // reference.
    ASSERT_GT(ref.size(), 5u) << out;

    FtpDirEntries dir;
    LogNull log;
    Lines lines(c.text);
    FtpListParser::parseMlsdEntries(dir, lines.get(), log);
    ASSERT_GT(dir.getNumEntries(), 0);
    // The comparison runs from the parser's entries to ftplib's. ftplib may list more, since it
    // keeps types that the parser drops, such as the type=socket in RejectedLinesSayWhy.
    for (int i = 0; i < dir.getNumEntries(); ++i) {
        vnFileInfo* fi = dir.entryAt(i);
        std::string name = fi->filename.getString();
        auto it = ref.find(name);
        ASSERT_NE(it, ref.end()) << "ftplib has no entry [" << name << "]";
        std::string type = it->second[1];
        // ftplib lowers the names of facts but leaves their values as sent, so "Dir" or
        // "OS.unix=slink" needs lowering before it is compared.
        std::transform(type.begin(), type.end(), type.begin(), ::tolower);
        if (fi->isDirectory)
            EXPECT_EQ(type, "dir") << name;
        else if (fi->isSymlink)
            EXPECT_EQ(type.compare(0, 13, "os.unix=slink"), 0) << name;
        else
            EXPECT_EQ(type, "file") << name;
        // A missing size fact is a size of 0, a missing modify fact an
        // unknown time (0).
        if (!fi->isDirectory) {
            // Compared as decimal text because ftplib hands the size over as a string. Directories
            // are left out of this check.
            EXPECT_EQ(std::to_string(fi->size), it->second[2].empty() ? "0" : it->second[2]) << name;
        }
        EXPECT_EQ(std::to_string(fi->lastModified.m_seconds), it->second[3].empty() ? "0" : it->second[3]) << name;
    }
}

// Facts end with a semicolon, and the last one needs it too: "type=file;size=10" fails at the
// size. The two modify rows tell two failures apart by the final period of the message: with it
// the semicolon is missing, without it the eight-digit date is too short. A line whose type is
// absent or unknown is dropped silently.
TEST(Mlsd, RejectedLinesSayWhy)
{
    struct Case {
        const char* facts;
        const char* error;  // null: dropped without a message
    };
    const Case cases[] = {
        {"type=file;size=10", "Failed to parse size in MLSD line"},
        {"type=file;size=10;modify=20240105", "Failed to parse modify date in MLSD line."},
        {"type=file;size=10;modify=20240105;", "Failed to parse modify date in MLSD line"},
        {"type=file;size=1;modify=20240105103000;perm=r", "Failed to parse permissions in MLSD line"},
        {"type=file;size=1;modify=20240105103000;UNIX.owner=bob", "Failed to parse UNIX.owner in MLSD line"},
        {"type=file;size=1;modify=20240105103000;unix.group=g", "Failed to parse UNIX.group in MLSD line"},
        {"type=socket;size=1;modify=20240105103000;", nullptr},
        {"size=1;modify=20240105103000;", nullptr},
    };
    for (const Case& k : cases) {
        RecordingLog log;
        vnFileInfo fi;
        StringBuffer facts(k.facts);
        EXPECT_FALSE(FtpListParser::parseMlsFacts(facts, fi, log)) << k.facts;
        if (k.error) {
            // Exactly one message: parsing stops at the first bad fact, and the ASSERT protects
            // the read of errors[0].
            ASSERT_EQ(log.errors.size(), 1u) << k.facts;
            EXPECT_EQ(log.errors[0], k.error) << k.facts;
            // The log must also hold the facts unchanged, so that the message can be traced to its
            // line.
            EXPECT_EQ(log.value("mlsd_line"), k.facts);
        } else {
            EXPECT_TRUE(log.errors.empty()) << k.facts;
        }
    }
}

// Size and modify are optional facts (RFC 3659 7.5): an entry without them
// is kept, its size 0 and its times unknown (0).
TEST(Mlsd, EntriesWithoutOptionalFactsAreKept)
{
    struct Case {
        const char* facts;
        long long size;
        long long modified;
    };
    // 1704450600 is 2024-01-05 10:30:00 read as UTC, with no local zone applied. In that row
    // modify comes before type, so the order of facts does not matter. The last row has a create
    // fact but no modify: the creation date must not stand in for the modification time.
    const Case cases[] = {
        {"modify=20240105103000;type=file;", 0, 1704450600},
        {"type=file;size=10;", 10, 0},
        {"type=file;", 0, 0},
        {"type=dir;", 0, 0},
        {"type=file;perm=r;create=20230101000000;", 0, 0},
    };
    for (const Case& k : cases) {
        RecordingLog log;
        vnFileInfo fi;
        StringBuffer facts(k.facts);
        EXPECT_TRUE(FtpListParser::parseMlsFacts(facts, fi, log)) << k.facts;
        EXPECT_TRUE(log.errors.empty()) << k.facts;
        EXPECT_EQ(fi.size, k.size) << k.facts;
        EXPECT_EQ(fi.lastModified.m_seconds, k.modified) << k.facts;
        // MLSD facts here give no access time, so the modification time is used for it, and 0 when
        // that is unknown.
        EXPECT_EQ(fi.lastAccessed.m_seconds, k.modified) << k.facts;
    }
}

TEST(Mlsd, VerboseLogShowsLines)
{
    RecordingLog log;
    // Must be set before the parse, since the lines are logged while they are read.
    log.m_verbose = true;
    FtpDirEntries dir;
    Lines lines("type=file;size=1;modify=20240105103000; a\r\n");
    FtpListParser::parseMlsdEntries(dir, lines.get(), log);
    EXPECT_TRUE(log.has("C:parseMlsdEntries"));
    // The logged line ends at the name: the CR LF of the input is not part of it.
    EXPECT_TRUE(log.has("D:Mlsd_line=type=file;size=1;modify=20240105103000; a"));
    EXPECT_EQ(dir.getNumEntries(), 1);
}

// ---- trace output of the Unix parser ----

TEST(Unix, TraceLogsEachColumn)
{
    // The nine fields are mode, link count, user, group, size, month, day, year and name; a run of
    // blanks separates two fields just as one blank does. The size shows twice, once as the
    // column's text and once as the entry's value, and a directory keeps its 4096.
    RecordingLog log;
    FtpDirEntries dir;
    Lines lines("drwxr-xr-x  2 alice staff  4096 Jan  5  2019 docs\n");
    FtpListParser::populateFromUnix(dir, lines.get(), StringBuffer("*"), false, log, true);
    ASSERT_EQ(dir.getNumEntries(), 1);
    EXPECT_EQ(log.value("dirLine"), "drwxr-xr-x  2 alice staff  4096 Jan  5  2019 docs");
    EXPECT_EQ(log.value("fieldCount"), "9");
    EXPECT_EQ(log.value("refcount"), "2");
    EXPECT_EQ(log.value("user"), "alice");
    EXPECT_EQ(log.value("group"), "staff");
    EXPECT_EQ(log.value("size"), "4096");
    EXPECT_EQ(log.value("filename"), "docs");
    EXPECT_EQ(log.value("fileSize"), "4096");

    // The same line with the trace off must leave the log empty, so the messages above come from
    // the switch alone.
    RecordingLog quiet;
    FtpDirEntries dir2;
    Lines again("drwxr-xr-x  2 alice staff  4096 Jan  5  2019 docs\n");
    FtpListParser::populateFromUnix(dir2, again.get(), StringBuffer("*"), false, quiet, false);
    EXPECT_TRUE(quiet.lines.empty());
}

// ---- hostile lines ----

// An entry is clean when its kind is one of the four, its size is not
// negative, and its name is found in the index.
void expectClean(FtpDirEntries& dir, const std::string& what)
{
    for (int i = 0; i < dir.getNumEntries(); ++i) {
        vnFileInfo* fi = dir.entryAt(i);
        ASSERT_NE(fi, nullptr) << what;
        std::string k = kindOf(*fi);
        EXPECT_TRUE(k == "d" || k == "f" || k == "l" || k == "?") << what << ": " << k;
        EXPECT_GE(fi->size, 0) << what;
        EXPECT_GE(dir.dirHashLookup(fi->filename.getString()), 0) << what;
    }
}

TEST(Hostile, LinesGiveNoEntryOrACleanOne)
{
    std::string longName(65536, 'n');
    std::string ctl = "name\x01\x1b[31m\x7f";
    struct Case {
        std::string name, parser, text;
        int entries;          // -1: any number
        std::string firstName;  // checked when entries == 1
        long long size;
    };
    // Numbers that do not fit are held at a limit: the 23-digit size becomes 9223372036854775807,
    // the largest signed 64-bit value, and -5 becomes 0. A bad date does not cost the entry, but a
    // missing name does. The link with nothing around its arrow is the exception, kept with an
    // empty name.
    const std::vector<Case> cases = {
        {"unix huge size", "unix", "-rw-r--r-- 1 u g 99999999999999999999999 Jan 5 10:30 huge\n", 1, "huge",
         9223372036854775807LL},
        {"unix negative size", "unix", "-rw-r--r-- 1 u g -5 Jan 5 10:30 neg\n", 1, "neg", 0},
        {"unix huge day", "unix", "-rw-r--r-- 1 u g 1 Jan 99999999999 10:30 d\n", 1, "d", 1},
        {"unix huge time", "unix", "-rw-r--r-- 1 u g 1 Jan 5 99999999999:99999999999 t\n", 1, "t", 1},
        {"unix huge year", "unix", "-rw-r--r-- 1 u g 1 Jan 5 99999999999 y\n", 1, "y", 1},
        {"unix no name", "unix", "-rw-r--r-- 1 u g 10 Jan 5 10:30\n", 0, "", 0},
        {"unix no date", "unix", "-rw-r--r-- 1 u g 10\n", 0, "", 0},
        {"unix mode only", "unix", "drwxr-xr-x\n", 0, "", 0},
        {"unix tabs only", "unix", "\t\t\t\t\t\t\t\t\t\t\t\t\t\n", 0, "", 0},
        {"unix control characters", "unix", "-rw-r--r-- 1 u g 10 Jan 5 10:30 " + ctl + "\n", 1, ctl, 10},
        {"unix 64 KB name", "unix", "-rw-r--r-- 1 u g 10 Jan 5 10:30 " + longName + "\n", 1, longName, 10},
        {"unix link to nothing", "unix", "lrwxrwxrwx 1 u g 1 Jan 5 10:30 ->\n", 1, "", 1},
        {"unix device without minor", "unix", "crw-rw-rw- 1 u g 1, Jan 5 10:30\n", 0, "", 0},
        // Only a device shows "major, minor" where the size stands: for a
        // file the "1," is one more column of the group.
        {"unix file with a device's size", "unix", "-rw-r--r-- 1 u g 1, 3 Jan 5 10:30 f\n", 1, "f", 3},
        {"unix owner with a blank", "unix", "-rw-r--r-- 1 John Smith staff 10 Jan 5 10:30 n\n", 1, "n", 10},
        {"unix month unknown", "unix", "-rw-r--r-- 1 u g 10 Foo 5 10:30 n\n", 1, "n", 10},
        {"unix only blanks after the date", "unix", "-rw-r--r-- 1 u g 10 Jan 5 10:30 \n", 0, "", 0},
        {"unix unbalanced quote", "unix", "-rw-r--r-- 1 \"u g 10 Jan 5 10:30 q\n", -1, "", 0},
        {"msdos huge day", "type1", "01-99999999999999999999-24  10:30PM  <DIR>  x\n", -1, "", 0},
        {"msdos cut after year", "type1", "01-05-2024\n01-05-24 10:30\n", 0, "", 0},
        {"msdos no name", "type1", "01-05-24  10:30PM       <DIR>\n", 0, "", 0},
        {"msdos 64 KB name", "type1", "01-05-24  10:30PM  1  " + longName + "\n", 1, longName, 1},
        {"msdos huge time", "type1", "01-05-24  99999999999:99999999999PM  1  x\n", 1, "x", 1},
        {"mlsd huge size", "mlsd", "type=file;size=999999999999999999999;modify=20240105103000; big\n", 1, "big",
         9223372036854775807LL},
        {"mlsd negative size", "mlsd", "type=file;size=-7;modify=20240105103000; neg\n", 1, "neg", 0},
        {"mlsd huge date", "mlsd", "type=file;size=1;modify=99999999999999999999; d\n", 1, "d", 1},
        {"mlsd no facts", "mlsd", " name\n", 0, "", 0},
        {"mlsd 64 KB name", "mlsd", "type=dir;modify=20240105103000; " + longName + "\n", 1, longName, 0},
        {"nlst 64 KB name", "nlst", longName + "\r\n", 1, longName, 0},
        {"nlst control characters", "nlst", ctl + "\n", 1, ctl, 0},
    };
    for (const Case& k : cases) {
        ListingCase c;
        c.name = k.name;
        c.parser = k.parser;
        c.text = k.text;
        FtpDirEntries dir;
        LogNull log;
        // parseCase chooses the parser by c.parser, so one table can serve all four formats.
        parseCase(c, dir, log);
        if (k.entries >= 0) {
            // Has to stop the test on a mismatch, because the next block reads entry 0.
            ASSERT_EQ(dir.getNumEntries(), k.entries) << k.name;
        }
        // With 0 or -1 expected, the table's firstName and size are placeholders and are not
        // compared.
        if (k.entries == 1) {
            EXPECT_EQ(std::string(dir.entryAt(0)->filename.getString()), k.firstName) << k.name;
            EXPECT_EQ(dir.entryAt(0)->size, k.size) << k.name;
        }
        expectClean(dir, k.name);
    }
}

// A listing text that ends with its last line: each parser sees the same
// entries whether or not the final line end is there.
TEST(Lines, FinalLineEndDoesNotMatterToListParsers)
{
    for (const char* stem : {"unix-gnu", "msdos", "mlsd", "nlst-crlf"}) {
        ListingCase c = loadCase(stem);
        ListingCase cut = c;
        // Strips the whole run of CR and LF at the end, so a CR LF pair goes as one and blank
        // lines at the end go too.
        while (!cut.text.empty() && (cut.text.back() == '\n' || cut.text.back() == '\r'))
            cut.text.pop_back();
        FtpDirEntries a, b;
        LogNull log;
        parseCase(c, a, log);
        parseCase(cut, b, log);
        // Equal counts are needed before the loop, which uses a's count to index b.
        ASSERT_EQ(a.getNumEntries(), b.getNumEntries()) << stem;
        for (int i = 0; i < a.getNumEntries(); ++i)
            EXPECT_STREQ(a.entryAt(i)->filename.getString(), b.entryAt(i)->filename.getString()) << stem;
    }
}

}  // namespace
