// Canned FTP listings and what their parse must give, for the listing
// parser tests.
//
// A case is tests/data/ftp/listings/<case>.expect with the listing's bytes
// in <case>.txt beside it. The .expect file holds keyword lines and one
// line per entry expected, in listing order; '#' starts a comment line:
//
//   parser unix|type1|mlsd|nlst|mvs|mvszos|as400|openvms|netware|nonstop|
//          edi|connect|gxs|cway|egateway|u1
//   pattern <ListPattern>        (Unix only; default "*")
//   charset <DirListingCharset>  (of the text when it is fetched; default
//                                 windows-1252)
//   bsd44                        (Unix only: systIsBsd44 set)
//   detect                       (the detectors, run in the fetch's order,
//                                 must pick the parser named above)
//   entry<TAB>name<TAB>kind<TAB>size<TAB>time<TAB>owner<TAB>group<TAB>
//        permType<TAB>permissions<TAB>created
//
// Trailing entry fields may be left out (empty; created then equals the
// time). kind: d directory, f file (known not a directory), l link, ?
// unknown. time, with the markers it implies (time of day, seconds, zone
// unknown):
//   utc YYYY-MM-DD hh:mm:ss   UTC                         1 1 0
//   YYYY-MM-DD hh:mm:ss       local                       1 1 1
//   YYYY-MM-DD hh:mm          local, second 0             1 0 1
//   YYYY-MM-DD                local midnight              0 0 1
//   epoch                     0                           1 1 0
//   now                       the current local time      1 1 1
//   -                         not checked
// In a local time, YYYY may be Y (this year) or R (the latest such date
// not after today, as ls means a date shown with a time), and YYYY-MM-DD
// may be T (today).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TzScope.h"
#include "VornTestSupport.h"
#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "ftp/FtpDirEntries.h"
#include "ftp/FtpEdiParser.h"
#include "ftp/FtpListParser.h"
#include "ftp/FtpMainframeParser.h"
#include "io/VornFileTime.h"
#include "io/vnFileInfo.h"

namespace ftplisting {

struct Expected {
    int line = 0;
    std::string name, kind, size, time, owner, group, permType, permissions, created;
};

struct ListingCase {
    std::string name;  // the file stem
    std::string parser;
    std::string pattern = "*";
    std::string charset = "windows-1252";
    bool bsd44 = false;
    bool detect = false;
    std::string text;
    std::vector<Expected> entries;
};

inline std::string readText(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline std::vector<std::string> splitTabs(const std::string& s)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t t = s.find('\t', start);
        out.push_back(s.substr(start, t == std::string::npos ? std::string::npos : t - start));
        if (t == std::string::npos)
            return out;
        start = t + 1;
    }
}

inline ListingCase loadCase(const std::string& stem)
{
    ListingCase c;
    c.name = stem;
    std::string dir = vorntest::dataPath("ftp/listings/");
    c.text = readText(dir + stem + ".txt");
    std::ifstream f(dir + stem + ".expect");
    std::string line;
    int no = 0;
    while (std::getline(f, line)) {
        ++no;
        if (line.empty() || line[0] == '#')
            continue;
        if (line.compare(0, 7, "parser ") == 0) {
            c.parser = line.substr(7);
        } else if (line.compare(0, 8, "pattern ") == 0) {
            c.pattern = line.substr(8);
        } else if (line.compare(0, 8, "charset ") == 0) {
            c.charset = line.substr(8);
        } else if (line == "bsd44") {
            c.bsd44 = true;
        } else if (line == "detect") {
            c.detect = true;
        } else if (line.compare(0, 6, "entry\t") == 0) {
            std::vector<std::string> v = splitTabs(line.substr(6));
            v.resize(9);
            Expected e;
            e.line = no;
            e.name = v[0];
            e.kind = v[1];
            e.size = v[2];
            e.time = v[3];
            e.owner = v[4];
            e.group = v[5];
            e.permType = v[6];
            e.permissions = v[7];
            e.created = v[8];
            c.entries.push_back(e);
        } else {
            ADD_FAILURE() << stem << ".expect:" << no << ": unknown line: " << line;
        }
    }
    return c;
}

// Stems of every case whose parser is one of the given names.
inline std::vector<std::string> caseStems(const std::vector<std::string>& parsers)
{
    std::vector<std::string> out;
    std::string dir = vorntest::dataPath("ftp/listings");
    DIR* d = opendir(dir.c_str());
    if (!d)
        return out;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() < 8 || n.compare(n.size() - 7, 7, ".expect") != 0)
            continue;
        std::string stem = n.substr(0, n.size() - 7);
        ListingCase c = loadCase(stem);
        for (const auto& p : parsers)
            if (c.parser == p)
                out.push_back(stem);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// The text split at every LF, as the listing fetch hands it over: pieces
// untrimmed, the piece after the last LF always present.
inline void splitLines(const std::string& text, ExtPtrArraySb& out)
{
    size_t start = 0;
    for (;;) {
        size_t lf = text.find('\n', start);
        size_t end = lf == std::string::npos ? text.size() : lf;
        StringBuffer* sb = StringBuffer::createNewSB();
        sb->appendN(text.data() + start, (unsigned)(end - start));
        out.appendSb(sb);
        if (lf == std::string::npos)
            return;
        start = lf + 1;
    }
}

// What the Unix detector leaves of a listing it refuses: every line of 12
// bytes or more trimmed in place. The other dialects' detectors run after
// it and see the lines so.
inline void trimLongLines(ExtPtrArraySb& lines)
{
    for (int i = 0; i < lines.getSize(); ++i) {
        StringBuffer* sb = lines.sbAt(i);
        if (sb && sb->getSize() >= 12)
            sb->trim2();
    }
}

class Lines {
public:
    explicit Lines(const std::string& text) { splitLines(text, m_lines); }
    ~Lines() { m_lines.removeAllSbs(); }
    ExtPtrArraySb& get() { return m_lines; }

private:
    ExtPtrArraySb m_lines;
};

inline std::string kindOf(const vnFileInfo& fi)
{
    if (fi.isSymlink)
        return (fi.isDirectory || !fi.knownNotDir) ? "l!" : "l";
    if (fi.isDirectory)
        return fi.knownNotDir ? "d!" : "d";
    return fi.knownNotDir ? "f" : "?";
}

inline std::string markersOf(const VornFileTime& t)
{
    std::string m;
    m += t.m_timeOfDayKnown ? '1' : '0';
    m += t.m_secondsKnown ? '1' : '0';
    m += t.m_fromUnknownTimezone ? '1' : '0';
    return m;
}

// Seconds since 1970 and markers of a time of the .expect form; false for
// "-" (not checked). A time near the current one is flagged by nowish.
inline bool expectedTime(const std::string& wanted, long long& secs, std::string& markers, bool& nowish,
                         time_t now = time(nullptr))
{
    nowish = false;
    if (wanted.empty() || wanted == "-")
        return false;
    struct tm today;
    localtime_r(&now, &today);
    if (wanted == "epoch") {
        secs = 0;
        markers = "110";
        return true;
    }
    if (wanted == "now") {
        secs = now;
        markers = "111";
        nowish = true;
        return true;
    }
    bool utc = wanted.compare(0, 4, "utc ") == 0;
    std::string s = utc ? wanted.substr(4) : wanted;
    std::string date = s.substr(0, s.find(' '));
    std::string clock = s.find(' ') == std::string::npos ? "" : s.substr(s.find(' ') + 1);
    struct tm t = {};
    if (date == "T") {
        t.tm_year = today.tm_year;
        t.tm_mon = today.tm_mon;
        t.tm_mday = today.tm_mday;
    } else {
        std::string y = date.substr(0, date.find('-'));
        int mon = 0, day = 0;
        std::sscanf(date.c_str() + y.size(), "-%d-%d", &mon, &day);
        int year;
        if (y == "Y") {
            year = today.tm_year + 1900;
        } else if (y == "R") {
            year = today.tm_year + 1900;
            if (mon > today.tm_mon + 1 || (mon == today.tm_mon + 1 && day > today.tm_mday))
                --year;
        } else {
            year = std::atoi(y.c_str());
        }
        t.tm_year = year - 1900;
        t.tm_mon = mon - 1;
        t.tm_mday = day;
    }
    int h = 0, mi = 0, se = 0;
    int n = clock.empty() ? 0 : std::sscanf(clock.c_str(), "%d:%d:%d", &h, &mi, &se);
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = se;
    if (utc) {
        secs = timegm(&t);
        markers = "110";
    } else {
        t.tm_isdst = -1;
        secs = mktime(&t);
        markers = n == 0 ? "001" : n == 2 ? "101" : "111";
    }
    return true;
}

// Checks seconds since 1970 (what a face's FILETIME keeps) against a
// .expect time.
// A listing read just before a local midnight and checked just after it
// dates R, Y and T by the day before: the day of the read, some time in the
// last minute, counts as well as the day of the check.
inline void checkSeconds(const std::string& what, long long got, const std::string& wanted)
{
    const time_t now = time(nullptr);
    long long secs = 0, secsAtRead = 0;
    std::string markers;
    bool nowish = false;
    if (!expectedTime(wanted, secs, markers, nowish, now))
        return;
    expectedTime(wanted, secsAtRead, markers, nowish, now - 60);
    if (nowish) {
        EXPECT_LE(std::llabs(got - secs), 5) << what << " (" << wanted << ")";
    }
    else if (got != secsAtRead) {
        EXPECT_EQ(got, secs) << what << " (" << wanted << ")";
    }
}

// Checks one stored time and its markers against a .expect time.
inline void checkTime(const std::string& what, const VornFileTime& got, const std::string& wanted)
{
    checkSeconds(what, got.m_seconds, wanted);
    long long secs = 0;
    std::string markers;
    bool nowish = false;
    if (expectedTime(wanted, secs, markers, nowish)) {
        EXPECT_EQ(markersOf(got), markers) << what << " markers (" << wanted << ")";
    }
}

struct Dialect {
    const char* name;
    bool (*detect)(ExtPtrArraySb&, LogBase&);
    void (*parse)(FtpDirEntries&, ExtPtrArraySb&, LogBase&, bool);
};

// The dialects that follow Unix and MS-DOS, in the order in which the
// listing fetch tries their detectors.
inline const std::vector<Dialect>& laterDialects()
{
    static const std::vector<Dialect> d = {
        {"openvms", FtpMainframeParser::isType_openVms, FtpMainframeParser::populateFromOpenVMS},
        {"netware", FtpMainframeParser::isType_netware, FtpMainframeParser::populateFromNetware},
        {"connect", FtpEdiParser::isTypeConnectEnterprise, FtpEdiParser::populateFromConnectEnterprise},
        {"edi", FtpEdiParser::isType_EDI, FtpEdiParser::populateFromEdi},
        {"mvs", FtpMainframeParser::isType_MVS, FtpMainframeParser::populateFromMvs},
        {"mvszos", FtpMainframeParser::isType_MVS_Z_OS, FtpMainframeParser::populateFromMvs_Z_OS},
        {"gxs", FtpEdiParser::isType_gxs, FtpEdiParser::populateFromGxs},
        {"as400", FtpMainframeParser::isType_as400, FtpMainframeParser::populateFromAs400},
        {"u1", FtpEdiParser::isType_u1, FtpEdiParser::populateFromU1},
        {"egateway", FtpEdiParser::isType_eGateway, FtpEdiParser::populateFromEGateway},
        {"cway", FtpEdiParser::isType_cway, FtpEdiParser::populateFromCway},
        {"nonstop", FtpMainframeParser::isTypeNonStopTandem, FtpMainframeParser::populateFromNonStopTandem},
    };
    return d;
}

inline const Dialect* dialectNamed(const std::string& name)
{
    for (const Dialect& d : laterDialects())
        if (name == d.name)
            return &d;
    return nullptr;
}

// Runs the later detectors in order on lines the Unix detector has
// refused (and so trimmed); the first that accepts, or null.
inline const Dialect* detectLater(ExtPtrArraySb& lines, LogBase& log)
{
    trimLongLines(lines);
    for (const Dialect& d : laterDialects())
        if (d.detect(lines, log))
            return &d;
    return nullptr;
}

// Parses a case's listing with its parser. With "detect" the detectors
// must choose that parser; otherwise the lines are first brought into the
// state the detectors before it leave them in.
inline void parseCase(const ListingCase& c, FtpDirEntries& dir, LogBase& log, bool trace = false)
{
    Lines lines(c.text);
    StringBuffer pattern(c.pattern.c_str());
    if (c.parser == "unix") {
        FtpListParser::populateFromUnix(dir, lines.get(), pattern, c.bsd44, log, trace);
    } else if (c.parser == "type1") {
        trimLongLines(lines.get());
        FtpListParser::populateFromType1(dir, lines.get(), log, trace);
    } else if (c.parser == "mlsd") {
        FtpListParser::parseMlsdEntries(dir, lines.get(), log);
    } else if (c.parser == "nlst") {
        FtpListParser::parseNlstEntries(dir, lines.get(), log);
    } else if (c.detect) {
        const Dialect* d = detectLater(lines.get(), log);
        ASSERT_EQ(std::string(d ? d->name : "none"), c.parser) << c.name;
        if (d)
            d->parse(dir, lines.get(), log, trace);
    } else {
        const Dialect* d = dialectNamed(c.parser);
        ASSERT_NE(d, nullptr) << "no parser " << c.parser;
        trimLongLines(lines.get());
        FtpMainframeParser::isType_openVms(lines.get(), log);
        d->parse(dir, lines.get(), log, trace);
    }
}

// Checks the parsed entries against a case's expectations, in order.
template <class Entries>
void checkEntries(const ListingCase& c, Entries& dir)
{
    ASSERT_EQ(dir.getNumEntries(), (int)c.entries.size()) << c.name;
    for (int i = 0; i < dir.getNumEntries(); ++i) {
        const Expected& e = c.entries[i];
        vnFileInfo* fi = dir.entryAt(i);
        ASSERT_NE(fi, nullptr);
        std::string at = c.name + ".expect:" + std::to_string(e.line) + " [" + e.name + "]";
        EXPECT_EQ(std::string(fi->filename.getString()), e.name) << at;
        EXPECT_EQ(kindOf(*fi), e.kind) << at;
        EXPECT_EQ(std::to_string(fi->size), e.size.empty() ? "0" : e.size) << at;
        EXPECT_EQ(std::string(fi->owner.getString()), e.owner) << at;
        EXPECT_EQ(std::string(fi->group.getString()), e.group) << at;
        EXPECT_EQ(std::string(fi->permType.getString()), e.permType) << at;
        EXPECT_EQ(std::string(fi->permissions.getString()), e.permissions) << at;
        checkTime(at + " lastModified", fi->lastModified, e.time);
        checkTime(at + " created", fi->created, e.created.empty() ? e.time : e.created);
        checkTime(at + " lastAccessed", fi->lastAccessed, e.time);
        // Every entry is found by its own name (the last of a repeated
        // name wins the exact key).
        int pos = dir.dirHashLookup(fi->filename.getString());
        ASSERT_GE(pos, 0) << at;
        EXPECT_STREQ(dir.entryAt(pos)->filename.getString(), fi->filename.getString()) << at;
    }
}

// Parses one canned case in the given time zone and checks it.
inline void runCannedCase(const std::string& stem, const char* zone)
{
    TzScope tz(zone);
    ListingCase c = loadCase(stem);
    FtpDirEntries dir;
    LogNull log;
    parseCase(c, dir, log);
    checkEntries(c, dir);
}

// Names a case of a parameterized test after its file stem.
struct StemName {
    std::string operator()(const ::testing::TestParamInfo<std::string>& i) const
    {
        std::string n = i.param;
        std::replace(n.begin(), n.end(), '-', '_');
        return n;
    }
};

}  // namespace ftplisting
