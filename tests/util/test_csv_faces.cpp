// The Csv class through its C++ faces: defaults, the delimiter property,
// loads and saves, lookups by column name and their errors, LastMethodSuccess
// by member, a damaged implementation, and the wide face.
#include <gtest/gtest.h>

#include <string>

#include "FileFixtures.h"
#include "VnCsv.h"
#include "VnCsvW.h"
#include "VnString.h"
#include "VnTask.h"
#include "VornTestSupport.h"
#include "frame/ClsBase.h"
#include "util/ClsCsv.h"

namespace {

// Opens the protected m_impl pointer to the test. The cast holds only as long as VnCsv stores a
// ClsCsv there; the compiler does not check it.
class CsvAccess : public VnCsv {
public:
    ClsCsv* impl() { return static_cast<ClsCsv*>(m_impl); }
};

// Searches the log of the latest call, so it has to be asked before another logging call on the
// same object replaces that text.
bool logHas(VnCsv& csv, const char* text) { return std::string(csv.lastErrorText()).find(text) != std::string::npos; }

}  // namespace

TEST(CsvFace, NewObjectDefaults)
{
    VnCsv csv;
    EXPECT_STREQ(csv.delimiter(), ",");
    EXPECT_TRUE(csv.get_Crlf());
    EXPECT_FALSE(csv.get_AutoTrim());
    EXPECT_FALSE(csv.get_EscapeBackslash());
    EXPECT_FALSE(csv.get_HasColumnNames());
    EXPECT_EQ(csv.get_NumRows(), 0);
    EXPECT_EQ(csv.get_NumColumns(), 0);
    EXPECT_STREQ(csv.saveToString(), "");
}

TEST(CsvFace, DelimiterProperty)
{
    VnCsv csv;
    // The line holds two semicolons and no comma, so the load moves the delimiter away from its
    // default comma.
    ASSERT_TRUE(csv.LoadFromString("a;b;c"));
    EXPECT_EQ(csv.get_NumRows(), 1);
    EXPECT_EQ(csv.get_NumColumns(), 3);
    EXPECT_STREQ(csv.delimiter(), ";") << "chosen by the load";

    // Delimiters inside quotes are not counted for the choice.
    ASSERT_TRUE(csv.LoadFromString("\"x;y;z\",w\r\n1,2\r\n"));
    // Outside the quotes the first line has one comma and no semicolon. Had the quoted ones
    // counted, two semicolons would have beaten one comma.
    EXPECT_STREQ(csv.delimiter(), ",");
    EXPECT_EQ(csv.GetNumCols(0), 2);
    EXPECT_STREQ(csv.getCell(0, 0), "x;y;z");
    // Puts the semicolon back first; with the default comma in force, the next check could not
    // tell "unchanged" from "reset".
    ASSERT_TRUE(csv.LoadFromString("a;b;c"));

    csv.put_Delimiter("");
    EXPECT_STREQ(csv.delimiter(), ";") << "an empty text changes nothing";
    ASSERT_TRUE(csv.LoadFromString("x,y,z"));
    EXPECT_STREQ(csv.delimiter(), ",") << "the choice is still automatic";

    // Only the first character is taken, and setting it ends the automatic choice: the next text
    // has two commas and one tab, yet it splits at the tab into "a,b" and "c,d".
    csv.put_Delimiter("\t;ignored");
    ASSERT_TRUE(csv.LoadFromString("a,b\tc,d"));
    EXPECT_STREQ(csv.delimiter(), "\t");
    EXPECT_EQ(csv.GetNumCols(0), 2);
    EXPECT_STREQ(csv.getCell(0, 1), "c,d");
}

TEST(CsvFace, CellsRowsAndColumns)
{
    VnCsv csv;
    csv.put_HasColumnNames(true);
    ASSERT_TRUE(csv.LoadFromString("id,name\r\nAnn,7\r\nBob,8\r\n"));
    // Three lines were loaded, but the header is kept apart and row 0 is the Ann line.
    EXPECT_EQ(csv.get_NumRows(), 2);
    EXPECT_EQ(csv.GetIndex("name"), 1);
    EXPECT_FALSE(csv.get_LastMethodSuccess()) << "GetIndex leaves the flag false";
    EXPECT_EQ(csv.GetIndex("Name"), -1);
    EXPECT_STREQ(csv.cellByName(1, "name"), "8");
    // The comma in the value makes the stored cell quoted; reads take the quotes off, while the
    // saved text further down shows them.
    EXPECT_TRUE(csv.SetCellByName(0, "name", "seven, really"));
    EXPECT_STREQ(csv.cell(0, 1), "seven, really");
    EXPECT_STREQ(csv.getColumnName(0), "id");

    VnString out;
    // A column past the end is an empty answer and a success, for names as for cells. A missing
    // row or a negative index is a failure.
    EXPECT_TRUE(csv.GetColumnName(7, out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(csv.GetCell(0, 9, out)) << "a column past the end reads empty";
    EXPECT_FALSE(csv.GetCell(5, 0, out));
    EXPECT_FALSE(csv.GetCell(-1, 0, out));
    EXPECT_FALSE(csv.get_LastMethodSuccess());

    EXPECT_FALSE(csv.GetCellByName(0, "nope", out));
    EXPECT_TRUE(logHas(csv, "Column not found."));
    EXPECT_FALSE(csv.SetCellByName(0, "nope", "x"));
    EXPECT_FALSE(csv.DeleteColumnByName("nope"));
    EXPECT_TRUE(logHas(csv, "Column not found."));

    // The pattern has to cover the whole stored row, here "Bob,8", so the star takes ",8". The
    // last argument asks for case to count.
    EXPECT_TRUE(csv.RowMatches(1, "bob*", false));
    EXPECT_FALSE(csv.get_LastMethodSuccess()) << "RowMatches is an answer";
    EXPECT_FALSE(csv.RowMatches(1, "bob*", true));

    // Descending order puts Bob before Ann; the header is no row and stays on top.
    EXPECT_TRUE(csv.SortByColumn("id", false, true));
    EXPECT_STREQ(csv.cell(0, 0), "Bob");
    EXPECT_TRUE(csv.DeleteColumnByName("id"));
    EXPECT_TRUE(logHas(csv, "columnIndex"));
    EXPECT_STREQ(csv.saveToString(), "name\r\n8\r\n\"seven, really\"\r\n");
    EXPECT_TRUE(csv.DeleteRow(0));
    EXPECT_FALSE(csv.DeleteRow(3));
    EXPECT_FALSE(csv.DeleteColumn(-1));
    // A missing row counts 0 cells; -1 is kept for an object whose implementation is damaged.
    EXPECT_EQ(csv.GetNumCols(9), 0);
}

TEST(CsvFace, NamesNeedAHeader)
{
    VnCsv csv;
    ASSERT_TRUE(csv.LoadFromString("b,1\na,2"));
    // "b" is the first cell of row 0, not a column name, because HasColumnNames is off.
    EXPECT_FALSE(csv.SortByColumn("b", true, true));
    EXPECT_TRUE(logHas(csv, "Column not found."));

    VnCsv empty;
    empty.put_HasColumnNames(true);
    ASSERT_TRUE(empty.SetCell(0, 0, "x"));
    EXPECT_STREQ(empty.saveToString(), "\r\nx\r\n") << "an empty header line comes first";
    // Naming column 1 first creates an empty name for column 0, hence the leading comma in the
    // saved header.
    ASSERT_TRUE(empty.SetColumnName(1, "second"));
    EXPECT_EQ(empty.GetIndex("second"), 1);
    EXPECT_STREQ(empty.saveToString(), ",second\r\nx\r\n");
}

TEST(CsvFace, FilesAndTheirFailures)
{
    std::string dir = vorntest::makeTempDir("vn-csv-face");
    VnCsv csv;
    std::string path = dir + "/t.csv";
    ASSERT_TRUE(csv.LoadFromString("a,b\n1,2\n"));
    ASSERT_TRUE(csv.SaveFile2(path.c_str(), "utf-8"));
    EXPECT_TRUE(csv.get_LastMethodSuccess());
    // The input had 8 bytes with bare line feeds; saved with CRLF, each of the two lines takes 5
    // bytes.
    EXPECT_EQ(vorntest::readFile(path).size(), 10u);

    EXPECT_FALSE(csv.LoadFile((dir + "/missing.csv").c_str()));
    EXPECT_FALSE(csv.get_LastMethodSuccess());
    EXPECT_TRUE(logHas(csv, "Failed."));
    EXPECT_EQ(csv.get_NumRows(), 0) << "the grid is cleared before the read";
    EXPECT_FALSE(csv.SaveFile((dir + "/no/such/dir/x.csv").c_str()));

    writeBytes(path, "");
    EXPECT_TRUE(csv.LoadFile(path.c_str())) << "an empty file is an empty table";
    EXPECT_EQ(csv.get_NumRows(), 0);
    vorntest::removeTree(dir);
}

TEST(CsvFace, AsyncLoadsAndSaves)
{
    std::string dir = vorntest::makeTempDir("vn-csv-async");
    std::string path = dir + "/t.csv";
    writeBytes(path, "x;y\n\"1;2\";3\n");
    VnCsv csv;
    // The task works on csv itself and does nothing before Run, so csv must outlive it and its
    // rows are read only after Wait. The caller deletes the task.
    VnTask* load = csv.LoadFileAsync(path.c_str());
    ASSERT_NE(load, nullptr);
    ASSERT_TRUE(load->Run());
    ASSERT_TRUE(load->Wait(20000));
    EXPECT_TRUE(load->GetResultBool());
    delete load;
    EXPECT_EQ(csv.get_NumRows(), 2);
    EXPECT_STREQ(csv.cell(1, 0), "1;2");
    csv.put_Crlf(false);
    VnTask* save = csv.SaveToStringAsync();
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->Run());
    ASSERT_TRUE(save->Wait(20000));
    VnString text;
    ASSERT_TRUE(save->GetResultString(text));
    EXPECT_STREQ(text.getString(), "x;y\n\"1;2\";3\n");
    delete save;
    // Run and Wait succeed even though the save fails; the failure shows only in the task's
    // result.
    VnTask* bad = csv.SaveFile2Async((dir + "/no/dir.csv").c_str(), "utf-8");
    ASSERT_NE(bad, nullptr);
    ASSERT_TRUE(bad->Run());
    ASSERT_TRUE(bad->Wait(20000));
    EXPECT_FALSE(bad->GetResultBool());
    delete bad;
    vorntest::removeTree(dir);
}

TEST(CsvFace, VerboseLoadLogsTheText)
{
    VnCsv csv;
    csv.put_VerboseLogging(true);
    ASSERT_TRUE(csv.LoadFromString("p,q"));
    EXPECT_TRUE(logHas(csv, "csvIn"));
    EXPECT_TRUE(logHas(csv, "p,q"));
}

TEST(CsvFace, DamagedImplementationFailsAtOnce)
{
    CsvAccess csv;
    ASSERT_TRUE(csv.LoadFromString("a,b"));
    // Without the right magic value each call below gives its failure answer (false, null, -1 or
    // 0) and leaves the grid alone.
    csv.impl()->m_clsMagic = 0;
    VnString out;
    EXPECT_FALSE(csv.LoadFromString("x,y"));
    EXPECT_FALSE(csv.GetCell(0, 0, out));
    EXPECT_EQ(csv.getCell(0, 0), nullptr);
    EXPECT_EQ(csv.GetIndex("a"), -1);
    EXPECT_EQ(csv.GetNumCols(0), -1);
    csv.put_Delimiter(";");
    EXPECT_EQ(csv.get_NumRows(), 0);
    // Putting the value back makes the old contents readable again, which proves the calls between
    // changed nothing.
    csv.impl()->m_clsMagic = ClsBaseI::kMagic;
    EXPECT_STREQ(csv.delimiter(), ",") << "the setter did nothing";
    EXPECT_STREQ(csv.cell(0, 1), "b");
}

TEST(CsvFace, WideFace)
{
    VnCsvW csv;
    ASSERT_TRUE(csv.LoadFromString(L"n\u00e4me;\u20ac\nx;y"));
    EXPECT_STREQ(csv.delimiter(), L";");
    EXPECT_STREQ(csv.getCell(0, 0), L"n\u00e4me");
    EXPECT_STREQ(csv.cell(0, 1), L"\u20ac");
    // Row 2 does not exist yet and is added. The quote in the value is doubled and the cell quoted
    // when written.
    EXPECT_TRUE(csv.SetCell(2, 0, L"q\"uote"));
    EXPECT_STREQ(csv.saveToString(), L"n\u00e4me;\u20ac\r\nx;y\r\n\"q\"\"uote\"\r\n");
    EXPECT_EQ(csv.GetIndex(L"x"), -1);
    csv.put_HasColumnNames(true);
    ASSERT_TRUE(csv.LoadFromString(L"k,v\n1,2"));
    EXPECT_STREQ(csv.cellByName(0, L"v"), L"2");
}

// GetCell writes into the caller's string in place, one cell after another:
// a long cell, then shorter ones and a missing row, each read exactly, and
// the log of each call is its own frame only.
TEST(CsvFace, CellsReadIntoOneString)
{
    const std::string longCell(500, 'q');
    VnCsv csv;
    ASSERT_TRUE(csv.LoadFromString(("\"" + longCell + "\",b\r\n\"x, y\",\"say \"\"hi\"\"\"\r\n").c_str()));
    VnString s;
    // One flag, ok, drives three checks: GetCell's return value, LastMethodSuccess, and whether
    // getCell gives text or null.
    struct Read {
        const char* name;
        int row, col;
        bool ok;
        std::string want;
    };
    const Read reads[] = {
        {"long", 0, 0, true, longCell},   {"short", 0, 1, true, "b"},       {"quotedDelimiter", 1, 0, true, "x, y"},
        {"doubledQuotes", 1, 1, true, "say \"hi\""}, {"pastTheRow", 1, 7, true, ""}, {"missingRow", 5, 0, false, ""},
        {"negative", -1, 0, false, ""},  {"longAgain", 0, 0, true, longCell},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(csv.GetCell(r.row, r.col, s), r.ok);
        EXPECT_EQ(std::string(s.getString()), r.want);
        EXPECT_EQ(csv.get_LastMethodSuccess(), r.ok);
        const char* ring = csv.getCell(r.row, r.col);
        // Null is mapped to a marker first, since a std::string must not be built from a null
        // pointer.
        EXPECT_EQ(ring ? std::string(ring) : std::string("(null)"), r.ok ? r.want : std::string("(null)"));
        std::string log = csv.lastErrorText();
        // Offset 9 leaves room for the outer opening line alone, so no frame of an earlier call
        // can stand before this one.
        EXPECT_EQ(log.find("  GetCell:\n"), 9u) << log;
        EXPECT_NE(log.find("    VerboseLogging: 0\n  --GetCell\n--VornLog\n"), std::string::npos) << log;
    }
    csv.put_AutoTrim(true);
    ASSERT_TRUE(csv.LoadFromString("  padded  ,x\n"));
    EXPECT_TRUE(csv.GetCell(0, 0, s));
    EXPECT_STREQ(s.getString(), "padded");
}
