// The MVS, MVS z/OS, AS/400, OpenVMS, Netware and NonStop listings: canned
// listings through the detectors in the fetch's order, the detectors'
// edge cases, the OpenVMS trace, and hostile input.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "FtpListingCases.h"
#include "RecordingLog.h"
#include "TzScope.h"
#include "ftp/FtpDirEntries.h"
#include "ftp/FtpMainframeParser.h"

using namespace ftplisting;

namespace {

// Feeds canned, handwritten and hostile listings to the detect and populate functions of
// FtpMainframeParser, then checks the verdicts, the entries and the log. The handwritten cases sit
// in tables that hold plain function pointers, so one loop can serve several dialects. Text is
// wrapped in Lines, whose get() gives the line array to a detector or parser, and the entries come
// back in an FtpDirEntries. Those line arrays can be rewritten by the code that examines them, so
// each case builds its own Lines, log and entry list.
class CannedMainframe : public ::testing::TestWithParam<std::string> {};

TEST_P(CannedMainframe, ParsesAsExpected)
{
    runCannedCase(GetParam(), "Europe/Berlin");
}

// One test is made for each stem that caseStems finds for these six dialects, and StemName
// supplies the test's name.
INSTANTIATE_TEST_SUITE_P(Listings, CannedMainframe,
                         ::testing::ValuesIn(caseStems({"mvs", "mvszos", "as400", "openvms", "netware", "nonstop"})),
                         StemName());

struct DetectCase {
    const char* name;
    // A plain function pointer, so a static member such as isType_MVS can stand in the table
    // without a wrapper.
    bool (*detect)(ExtPtrArraySb&, LogBase&);
    std::string text;
    bool expected;
};

// A wrong verdict is reported under the case's name and the loop goes on, so one run shows every
// case that fails.
void runDetectCases(const std::vector<DetectCase>& cases)
{
    for (const DetectCase& k : cases) {
        Lines lines(k.text);
        LogNull log;
        EXPECT_EQ(k.detect(lines.get(), log), k.expected) << k.name;
    }
}

TEST(MainframeDetect, EdgeCases)
{
    using P = FtpMainframeParser;
    runDetectCases({
        {"mvs header", P::isType_MVS, "Volume Unit Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname\n", true},
        {"mvs header not first", P::isType_MVS, "\nVolume Unit Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname\n",
         false},
        {"mvs header missing Dsorg", P::isType_MVS, "Volume Unit Referred Ext Used Recfm Lrecl BlkSz Dsname\n", false},
        {"zos blanks before both", P::isType_MVS_Z_OS, "X CT=1 BID=2\n", true},
        {"zos no blank before BID", P::isType_MVS_Z_OS, "X CT=1,BID=2\n", false},
        {"as400 empty listing", P::isType_as400, "", true},
        {"as400 250 lines pass", P::isType_as400, "250 a b c d e f g\n250-x\n", true},
        {"as400 member", P::isType_as400, "QPGMR *MEM LIB/F.MBR\n", true},
        {"as400 three fields not member", P::isType_as400, "QPGMR *FILE LIB\n", false},
        {"as400 five fields with *DOC", P::isType_as400, "Q 1/1/1 1:1:1 *DOC D\nanything at all here\n", true},
        {"as400 six fields with *STMF", P::isType_as400, "Q 1 1/1/1 1:1:1 *STMF /a\n", true},
        {"as400 six fields, date and time", P::isType_as400, "Q 1 1.1.1 1:1:1 *FILE F\n", true},
        {"as400 six fields without time", P::isType_as400, "Q 1 1.1.1 111 *FILE F\n", false},
        {"as400 four fields", P::isType_as400, "a b c d\n", false},
        {"as400 only the first five lines", P::isType_as400, "250\n250\n250\n250\n250\nx y\n", true},
        {"vms one line", P::isType_openVms, "A.B;1 1/2 1-JAN-2000 1:2 [G,U] (R,R,R,R)\n", true},
        {"vms name alone, columns next", P::isType_openVms, "A.B;1\n   1/2 1-JAN-2000 1:2 [G,U] (R,R,R,R)\n", true},
        {"vms name alone as last line", P::isType_openVms, "A.B;1", false},
        {"vms no version", P::isType_openVms, "A.B 1/2 1-JAN-2000 1:2 [G,U] (R,R,R,R)\n", false},
        {"vms no brackets", P::isType_openVms, "A.B;1 1/2 1-JAN-2000 1:2 G,U (R,R,R,R)\n", false},
        {"netware directory", P::isType_netware, "d [RWCEAFMS] x 1 Jan 1 1:1 n\n", true},
        {"netware file after blanks", P::isType_netware, "   - [RWCEAFMS] x 1 Jan 1 1:1 n\n", true},
        {"netware short rights", P::isType_netware, "d [RWCE] x 1 Jan 1 1:1 n\n", false},
        {"nonstop header line 3", P::isTypeNonStopTandem, "a\nb\nc\nFile Code EOF RWEP\n", true},
        {"nonstop header line 4", P::isTypeNonStopTandem, "a\nb\nc\nd\nFile Code EOF RWEP\n", false},
    });
}

// The detector logs a line before judging it and stops at the header, so "a" and the header appear
// and "c" does not. The header here has only File and RWEP, which is enough.
TEST(MainframeDetect, NonStopLogsTheLinesItExamines)
{
    RecordingLog log;
    Lines lines("a\nFile RWEP\nc\n");
    EXPECT_TRUE(FtpMainframeParser::isTypeNonStopTandem(lines.get(), log));
    EXPECT_EQ(log.value("line"), "[a]");
    EXPECT_TRUE(log.has("D:line=[File RWEP]"));
    EXPECT_FALSE(log.has("D:line=[c]"));
}

// The detector rewrites the caller's lines in place: blanks and tabs at the ends go and inner runs
// become one blank. It stops at the line that matches, so the third line keeps its double blanks.
// A parser given the same array afterwards sees these changed lines.
TEST(MainframeDetect, OpenVmsCollapsesWhatItExamines)
{
    LogNull log;
    Lines lines("  a \t b  \nx.y;1  1/2 1-JAN-2000 1:2 [G,U] (R,R,R,R)\n  after  the  match  \n");
    ASSERT_TRUE(FtpMainframeParser::isType_openVms(lines.get(), log));
    EXPECT_STREQ(lines.get().sbAt(0)->getString(), "a b");
    EXPECT_STREQ(lines.get().sbAt(1)->getString(), "x.y;1 1/2 1-JAN-2000 1:2 [G,U] (R,R,R,R)");
    EXPECT_STREQ(lines.get().sbAt(2)->getString(), "  after  the  match  ");
}

struct ParseCase {
    const char* name;
    // The last parameter turns the trace on.
    void (*parse)(FtpDirEntries&, ExtPtrArraySb&, LogBase&, bool);
    std::string text;
    // The expected file names in entry order; an empty list means that the text must give no
    // entry.
    std::vector<std::string> names;
};

void runParseCases(const std::vector<ParseCase>& cases)
{
    for (const ParseCase& k : cases) {
        Lines lines(k.text);
        LogNull log;
        FtpDirEntries dir;
        // No detector runs first, so the parser is tested on the text as written.
        k.parse(dir, lines.get(), log, false);
        std::vector<std::string> got;
        for (int i = 0; i < dir.getNumEntries(); ++i)
            got.push_back(dir.entryAt(i)->filename.getString());
        // Comparing whole vectors checks the count, the order and the spelling at once.
        EXPECT_EQ(got, k.names) << k.name;
    }
}

TEST(MainframeParse, WhichLinesGiveEntries)
{
    using P = FtpMainframeParser;
    // Starts with a blank and ends with a line feed, so "A" + row is one full line for a file
    // named A.
    const std::string row = " 0 0 12-Mar-13 10:20:30 1,1 NUNU\n";
    // Several texts hold a line that looks like an entry but must not become one. The first MVS
    // line is dropped although it is formed like the second, and the z/OS line starting with 226
    // ends the listing although it holds CT= and BID=. For AS/400 only the first 250 line is
    // skipped: "250 a b" gives nothing, while "250 c d" gives d.
    runParseCases({
        {"nonstop without header", P::populateFromNonStopTandem, "A" + row + "B" + row, {}},
        {"nonstop header last", P::populateFromNonStopTandem, "A" + row + "File RWEP", {}},
        {"nonstop lines after header", P::populateFromNonStopTandem, "A" + row + "File RWEP\nB" + row + "..", {"B"}},
        {"mvs header line not an entry", P::populateFromMvs, "V U 2003/12/16 1 1 FB 80 1 PS FIRST\nV U 2003/12/16 1 1 FB 80 1 PS SECOND\n",
         {"SECOND"}},
        {"zos 226 line ends", P::populateFromMvs_Z_OS, "h\na b CT=1 BID=N1\n226 List complete CT= BID=\na b CT=2 BID=N2\n",
         {"N1"}},
        {"as400 first 250 only", P::populateFromAs400, "250 a b\n250 c d\n", {"d"}},
        {"vms no closing parenthesis", P::populateFromOpenVMS, "A.B;1 1/2 1-JAN-2000 1:2 [G,U] (R,R,R,R\n", {}},
        {"netware no name", P::populateFromNetware, "d [RWCEAFMS] x 1 Jan 1 1:1\n", {}},
        {"netware tabs before size and name", P::populateFromNetware, "- [RWCEAFMS] x\t1 Jan 1 1:1\tname\n",
         {"name"}},
    });
}

// Of the five entry texts only the first becomes an entry; its size field 1/2 is traced as 1024
// and its name keeps the version, A.B;1. The other four are refused, and between them they must
// log the four error texts below.
TEST(OpenVms, TraceLogsEveryEntryText)
{
    RecordingLog log;
    FtpDirEntries dir;
    Lines lines("A.B;1 1/2 1-JAN-2000 1:2 [G,U] (R,R,R,R)\nNOVERSION 1/2 1-JAN-2000 1:2 [G,U] (R,R,R,R)\n"
                "C.D;1 1/2 1-JAN-2000 1:2 G,U (R,R,R,R)\nE.F;1 1/2 1-JAN 1:2 [G,U] (R,R,R,R)\n"
                "x y z w v u t (s)\n");
    FtpMainframeParser::populateFromOpenVMS(dir, lines.get(), log, true);
    ASSERT_EQ(dir.getNumEntries(), 1);
    EXPECT_TRUE(log.has("C:line"));
    EXPECT_TRUE(log.has("D:line=A.B;1 1/2 1-JAN-2000 1:2 [G,U] (R,R,R,R)"));
    EXPECT_TRUE(log.has("D:fileSize=1024"));
    EXPECT_TRUE(log.has("D:filename=A.B;1"));
    EXPECT_TRUE(log.has("I:OK"));
    EXPECT_TRUE(log.has("E:Field 0 missing required chars."));
    EXPECT_TRUE(log.has("E:Missing requirements (1)"));
    EXPECT_TRUE(log.has("E:Missing requirements (2)"));
    EXPECT_TRUE(log.has("E:Not enough fields."));

    // With the trace off even a refused line leaves no mark, so the log must stay wholly empty.
    RecordingLog quiet;
    FtpDirEntries again;
    Lines same("A.B;1 1/2 1-JAN-2000 1:2 [G,U] (R,R,R,R)\nbad (x)\n");
    FtpMainframeParser::populateFromOpenVMS(again, same.get(), quiet, false);
    EXPECT_EQ(again.getNumEntries(), 1);
    EXPECT_TRUE(quiet.lines.empty());
}

TEST(MainframeTrace, NameAndSizeOfEachEntry)
{
    struct Case {
        const char* name;
        void (*parse)(FtpDirEntries&, ExtPtrArraySb&, LogBase&, bool);
        const char* text;
        const char* filename;
        const char* size;
    };
    // Each text gives exactly one entry. Name and size are compared as logged text; the z/OS line
    // has no size column and logs 0.
    const Case cases[] = {
        {"mvs", FtpMainframeParser::populateFromMvs, "h\nV U 2003/12/16 1 1 FB 80 27920 PS BAR.DATA\n", "BAR.DATA", "27920"},
        {"zos", FtpMainframeParser::populateFromMvs_Z_OS, "h\na b CT=1 BID=N1\n", "N1", "0"},
        {"as400", FtpMainframeParser::populateFromAs400, "Q 12 1/1/1 1:1:1 *STMF /a\n", "/a", "12"},
    };
    for (const Case& k : cases) {
        RecordingLog log;
        FtpDirEntries dir;
        Lines lines(k.text);
        k.parse(dir, lines.get(), log, true);
        ASSERT_EQ(dir.getNumEntries(), 1) << k.name;
        EXPECT_EQ(log.value("filename"), k.filename) << k.name;
        EXPECT_EQ(log.value("fileSize"), k.size) << k.name;
    }
}

// ---- hostile input ----

void expectCleanEntries(FtpDirEntries& dir, const std::string& what)
{
    // An ASSERT in this helper ends only the helper, so the caller goes on with its next dialect.
    for (int i = 0; i < dir.getNumEntries(); ++i) {
        vnFileInfo* fi = dir.entryAt(i);
        ASSERT_NE(fi, nullptr) << what;
        std::string k = kindOf(*fi);
        EXPECT_TRUE(k == "d" || k == "f") << what << ": " << k;
        // A number too long for 64 bits must not come out as a negative size.
        EXPECT_GE(fi->size, 0) << what;
        // Any position will do, because of two entries with the same name the exact key finds the
        // last.
        EXPECT_GE(dir.dirHashLookup(fi->filename.getString()), 0) << what;
    }
}

TEST(MainframeHostile, EveryParserOnHostileText)
{
    std::string longName(65536, 'N');
    // Numbers such as 99999999999999999999 exceed even an unsigned 64-bit integer. The other texts
    // stretch one name, put control bytes into fields, leave fields out, or hold nothing but
    // parentheses and line ends.
    std::vector<std::pair<std::string, std::string>> texts = {
        {"huge numbers", "Q 99999999999999999999 99999999999/99999999999/99999999999 99999999999:9:9 *STMF x\n"
                         "d [RWCEAFMS] o 99999999999999999999 Jan 99999999999 99999999999 n\n"
                         "A.B;1 99999999999999999999 99999999999-JAN-99999999999 9:9:9 [G,U] (R)\n"
                         "N 0 0 99-Mar-99 99:99:99 1,1 X\n"},
        {"64 KB name", "Q 1 1/1/1 1:1:1 *STMF " + longName + "\nd [R] o 1 Jan 1 1:1 " + longName + "\n" +
                           longName + ".X;1 1/1 1-JAN-2000 1:1 [G,U] (R)\n"},
        {"control characters", "Q 1 1/1/1 1:1:1 *STMF \x01\x02\x1b\n- [\x7f] \x01 1 Jan 1 1:1 \x02\n"},
        {"missing fields", "Volume Unit Recfm Lrecl BlkSz Dsorg Dsname\nA\n\nCT= BID=\nd [\n- [RWCEAFMS]\nFile RWEP\nN\n"},
        {"brackets only", std::string(1000, ')') + "\n" + std::string(1000, '\n') + ")"},
    };
    for (const auto& t : texts) {
        // Every text goes to every dialect, not just the one it resembles.
        for (const Dialect& d : laterDialects()) {
            Lines lines(t.second);
            LogNull log;
            FtpDirEntries dir;
            // The verdict is ignored and the parser runs regardless, but the detector still
            // matters because it may change the lines the parser gets.
            d.detect(lines.get(), log);
            d.parse(dir, lines.get(), log, true);
            expectCleanEntries(dir, t.first + " / " + d.name);
        }
    }
}

// A name alone on each line keeps OpenVMS joining lines; the work must
// stay in proportion to the listing, not to its square.
TEST(MainframeHostile, OpenVmsLongRunsStayLinear)
{
    // The first text never has a closing parenthesis. The second has six fields on each line and
    // its only parenthesis at the very end.
    std::string oneField, parens;
    for (int i = 0; i < 200000; ++i)
        oneField += "a\n";
    for (int i = 0; i < 100000; ++i)
        parens += "x y z w v u\n";
    parens += ")";
    for (const std::string* text : {&oneField, &parens}) {
        Lines lines(*text);
        LogNull log;
        FtpDirEntries dir;
        // Started after Lines is built, so only the parser is timed.
        auto start = std::chrono::steady_clock::now();
        FtpMainframeParser::populateFromOpenVMS(dir, lines.get(), log, false);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Joining again from the first line at each of 200000 lines would handle about 20 billion
        // lines, far beyond this limit.
        EXPECT_LT(secs, 5.0);
        EXPECT_EQ(dir.getNumEntries(), 0);
    }
}

}  // namespace
