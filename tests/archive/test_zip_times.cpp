// ZIP entry times: every entry written carries Info-ZIP's extended
// timestamp (0x5455, UTC) beside the DOS words old readers use, and an
// entry's time is read from that field in preference to the DOS words, so
// an archive written in one zone gives the same instants read in another.
// Checked against Info-ZIP's zipinfo and zip and python's zipfile (run by
// the test), with instants from 1899 to 2106.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <string>
#include <vector>

#include "TzScope.h"
#include "archive/ClsZip.h"
#include "archive/ClsZipEntry.h"
#include "io/DateParser.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"
#include "zip_test_util.h"

using namespace ziptest;

namespace {

struct Stamp {
    const char* name;
    long long secs;
    bool ut;  // fits the field's signed 32 bits
};

const Stamp kStamps[] = {
    {"summer_2024.txt", 1720189106LL, true},
    {"odd_second.txt", 1720189107LL, true},
    {"before_dos_1975.txt", 173059200LL, true},
    {"last_32_bit_second.txt", 2147483647LL, true},
    {"after_2038.txt", 2208988800LL, false},
    {"after_2106.txt", 4294967296LL, false},
    {"year_1899.txt", -2208988801LL, false},
};

void gmtAt(long long secs, VornSysTime& t)
{
    VornFileTime ft;
    ft.m_seconds = secs;
    ft.toSystemTime_gmt(t);
}

class ZipTimes : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("vn-ziptimes"); }
    void TearDown() override { vorntest::removeTree(dir); }

    // An archive of one data entry per stamp, written in Asia/Kolkata.
    std::string writeStamps()
    {
        TzScope tz("Asia/Kolkata");
        std::string path = dir + "/stamps.zip";
        ClsZip* zip = ClsZip::createNewCls();
        XS p(path);
        EXPECT_TRUE(zip->NewZip(p));
        for (const Stamp& s : kStamps) {
            XS n(s.name);
            DB d(toBytes(s.name));
            ClsZipEntry* e = zip->AppendData(n, d);
            VornSysTime t;
            gmtAt(s.secs, t);
            e->put_FileDateTime(t);
            e->deleteSelf();
        }
        EXPECT_TRUE(zip->WriteZipAndClose(nullptr)) << lastError(*zip);
        zip->deleteSelf();
        return path;
    }
    // dir/iz.zip: a.txt dated 2024-07-05 14:18:27 UTC, zipped by Info-ZIP
    // in the zone.
    ::testing::AssertionResult infoZip(const std::string& zone)
    {
        std::string src = dir + "/src";
        return shOk("mkdir -p " + q(src) + " && echo hi > " + q(src + "/a.txt") + " && touch -d @1720189107 " +
                    q(src + "/a.txt") + " && cd " + q(src) + " && TZ=" + zone + " zip -q ../iz.zip a.txt");
    }
    // Opens dir/iz.zip and gives its a.txt; null when either fails.
    ClsZipEntry* openA(ClsZip& z)
    {
        XS p(dir + "/iz.zip"), n("a.txt");
        return z.OpenZip(p, nullptr) ? z.GetEntryByName(n) : nullptr;
    }
    std::string dir;
};

// What zipinfo prints for a member: its DOS line and its UT line in UTC
// (empty when the member has no extended timestamp).
std::pair<std::string, std::string> zipinfoTimes(const std::string& zip, const std::string& name)
{
    std::string out = sh("TZ=UTC zipinfo -v " + q(zip) + " " + q(name));
    std::string dos, ut;
    size_t p = 0;
    while (p < out.size()) {
        size_t e = out.find('\n', p);
        if (e == std::string::npos)
            e = out.size();
        std::string line = out.substr(p, e - p);
        p = e + 1;
        size_t colon = line.find("):");
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 2);
        value.erase(0, value.find_first_not_of(' '));
        if (line.find("(DOS date/time):") != std::string::npos)
            dos = value;
        else if (line.find("(UT extra field modtime):") != std::string::npos && value.size() > 4 &&
                 value.compare(value.size() - 4, 4, " UTC") == 0)
            ut = value;
    }
    return {dos, ut};
}

TEST_F(ZipTimes, WrittenEntriesCarryTheExtendedTimestampAndTheDosWords)
{
    std::string zip = writeStamps();
    // python computes both forms: the UT field's UTC time as zipinfo prints
    // it, and the DOS words of Kolkata's local time (odd seconds rounded
    // up, clamped to 1980-2107); it also reads both back with zipfile.
    std::string code =
        "import sys, zipfile, struct\n"
        "from datetime import datetime, timedelta, timezone\n"
        "from zoneinfo import ZoneInfo\n"
        "E = datetime(1970, 1, 1, tzinfo=timezone.utc)\n"
        "def fmt(d): return '%d %s %d %02d:%02d:%02d' % (d.year, d.strftime('%b'), d.day, d.hour, d.minute, d.second)\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for a in sys.argv[2:]:\n"
        "    name, secs = a.split('=')\n"
        "    u = E + timedelta(seconds=int(secs))\n"
        "    l = u.astimezone(ZoneInfo('Asia/Kolkata')).replace(tzinfo=None)\n"
        "    if l.second % 2: l += timedelta(seconds=1)\n"
        "    l = max(datetime(1980, 1, 1), min(l, datetime(2107, 12, 31, 23, 59, 58)))\n"
        "    i = z.getinfo(name)\n"
        "    ut, x = '', i.extra\n"
        "    while len(x) >= 4:\n"
        "        hid, n = struct.unpack('<HH', x[:4])\n"
        "        if hid == 0x5455 and x[4] & 1: ut = fmt(E + timedelta(seconds=struct.unpack('<i', x[5:9])[0]))\n"
        "        x = x[4 + n:]\n"
        "    print(name, '|' + fmt(l) + '|' + fmt(datetime(*i.date_time)) + '|' + ut + '|' + (fmt(u) if -2**31 <= int(secs) < 2**31 else ''))\n";
    std::string args;
    for (const Stamp& s : kStamps)
        args += " " + q(std::string(s.name) + "=" + std::to_string(s.secs));
    bool ok = false;
    writeFileBytes(dir + "/times.py", toBytes(code));
    std::string out = sh("/usr/bin/python3 " + q(dir + "/times.py") + " " + q(zip) + args, &ok);
    ASSERT_TRUE(ok) << out;
    for (const Stamp& s : kStamps) {
        size_t p = out.find(std::string(s.name) + " |");
        ASSERT_NE(p, std::string::npos) << s.name << "\n" << out;
        std::string line = out.substr(p, out.find('\n', p) - p);
        std::vector<std::string> f;
        for (size_t a = line.find('|'); a != std::string::npos;) {
            size_t b = line.find('|', a + 1);
            f.push_back(line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1));
            a = b;
        }
        ASSERT_EQ(f.size(), 4u) << line;
        // zipfile's DOS date_time is Kolkata's local time, rounded and
        // clamped as the words must be.
        EXPECT_EQ(f[1], f[0]) << s.name;
        // The UT field holds the instant exactly, when it fits.
        EXPECT_EQ(f[2], f[3]) << s.name;
        EXPECT_EQ(!f[2].empty(), s.ut) << s.name;
        // Info-ZIP reads the same two times.
        auto zi = zipinfoTimes(zip, s.name);
        EXPECT_EQ(zi.first, f[0]) << s.name;
        EXPECT_EQ(zi.second, s.ut ? f[3] + " UTC" : "") << s.name;
    }
}

TEST_F(ZipTimes, ReadInAnotherZoneTheInstantsStay)
{
    std::string zip = writeStamps();
    TzScope tz("America/New_York");
    ClsZip* z = ClsZip::createNewCls();
    XS p(zip);
    ASSERT_TRUE(z->OpenZip(p, nullptr)) << lastError(*z);
    DateParser dp;
    for (const Stamp& s : kStamps) {
        XS n(s.name);
        ClsZipEntry* e = z->GetEntryByName(n);
        ASSERT_NE(e, nullptr) << s.name;
        VornSysTime t;
        e->get_FileDateTime(t);
        EXPECT_TRUE(t.m_isLocal) << s.name;
        EXPECT_EQ(t.m_dayOfWeek, dp.DayOfWeek(t.m_year, t.m_month, t.m_day)) << s.name;
        if (s.ut) {
            EXPECT_EQ(t.toUnixTime_gmt64(), s.secs) << s.name;
        }
        e->deleteSelf();
    }
    z->deleteSelf();
}

TEST_F(ZipTimes, InfoZipsTimestampIsReadAndExtracted)
{
    // A file dated 2024-07-05 14:18:27 UTC, zipped by Info-ZIP in Kolkata.
    ASSERT_TRUE(infoZip("Asia/Kolkata"));
    for (const char* zone : {"America/New_York", "Pacific/Chatham", "UTC"}) {
        TzScope tz(zone);
        ClsZip* z = ClsZip::createNewCls();
        ClsZipEntry* e = openA(*z);
        ASSERT_NE(e, nullptr) << lastError(*z);
        VornSysTime t;
        e->get_FileDateTime(t);
        EXPECT_EQ(t.toUnixTime_gmt64(), 1720189107LL) << zone;
        EXPECT_EQ(t.m_dayOfWeek, DateParser().DayOfWeek(t.m_year, t.m_month, t.m_day)) << zone;
        e->deleteSelf();
        std::string out = dir + "/out-" + zone;
        for (char& c : out)
            if (c == '/' && &c > &out[dir.size()])
                c = '_';
        XS o(out);
        EXPECT_EQ(z->Unzip(o, nullptr), 1) << lastError(*z);
        struct stat st;
        ASSERT_EQ(stat((out + "/a.txt").c_str(), &st), 0);
        EXPECT_EQ(static_cast<long long>(st.st_mtime), 1720189107LL) << zone;
        z->deleteSelf();
    }
}

TEST_F(ZipTimes, ANewTimeOnAMemberReplacesItsTimestamp)
{
    ASSERT_TRUE(infoZip("UTC"));
    TzScope tz("Europe/Berlin");
    ClsZip* z = ClsZip::createNewCls();
    ClsZipEntry* e = openA(*z);
    ASSERT_NE(e, nullptr) << lastError(*z);
    VornSysTime t;
    gmtAt(1000000000LL, t);  // 2001-09-09 01:46:40 UTC
    e->put_FileDateTime(t);
    e->deleteSelf();
    XS out(dir + "/rewritten.zip");
    z->put_FileName(out);
    ASSERT_TRUE(z->WriteZipAndClose(nullptr)) << lastError(*z);
    z->deleteSelf();
    auto zi = zipinfoTimes(dir + "/rewritten.zip", "a.txt");
    EXPECT_EQ(zi.second, "2001 Sep 9 01:46:40 UTC");
    EXPECT_EQ(zi.first, "2001 Sep 9 03:46:40");  // Berlin's summer time
}

TEST_F(ZipTimes, AFilesOwnTimeGoesIntoTheTimestamp)
{
    std::string path = dir + "/f.txt";
    writeFileBytes(path, toBytes("file"));
    struct timeval tv[2] = {{1720189107, 0}, {1720189107, 0}};
    ASSERT_EQ(utimes(path.c_str(), tv), 0);
    std::string zip = dir + "/files.zip";
    {
        TzScope tz("Australia/Lord_Howe");
        ClsZip* z = ClsZip::createNewCls();
        XS p(zip);
        ASSERT_TRUE(z->NewZip(p));
        XS f(path);
        ASSERT_TRUE(z->AppendOneFileOrDir(f, false, nullptr)) << lastError(*z);
        ASSERT_TRUE(z->WriteZipAndClose(nullptr)) << lastError(*z);
        z->deleteSelf();
    }
    auto zi = zipinfoTimes(zip, "f.txt");
    EXPECT_EQ(zi.second, "2024 Jul 5 14:18:27 UTC");
    EXPECT_EQ(zi.first, "2024 Jul 6 00:48:28");  // Lord Howe's +10:30, rounded up
}

}  // namespace
