// The Csv class against python's csv module: files python writes are read
// cell for cell, and files the class writes are read back by python, for
// quoting, line breaks inside cells, delimiters and charsets (UTF-8 with and
// without a byte-order mark, windows-1252, UTF-16 in both byte orders).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileFixtures.h"
#include "PythonScript.h"
#include "VnCsv.h"
#include "VnString.h"
#include "VornTestSupport.h"
#include "core/Psdk.h"

namespace {

using pyscript::Table;

// Each test moves a table of cells through a CSV file between a python script and VnCsv, then
// compares what comes out with what went in. The fixture gives each test a fresh temporary
// directory, and its two helpers run the scripts with their table codec put in front. The first
// three tests loop over the shared case list, so a row added there runs in both directions; the
// last two build their own files from the same tables.
const char* kPyWrite =
    "import csv, sys\n"
    "rows = read_table(sys.argv[1])\n"
    "with open(sys.argv[2], 'w', newline='', encoding=sys.argv[4]) as f:\n"
    "    csv.writer(f, delimiter=sys.argv[3], lineterminator='\\r\\n').writerows(rows)\n";

// Opening with newline='' keeps a CR LF inside a quoted cell as it stands; python's newline
// translation would hand the reader a bare LF.
const char* kPyRead =
    "import csv, sys\n"
    "with open(sys.argv[1], newline='', encoding=sys.argv[3]) as f:\n"
    "    write_table(list(csv.reader(f, delimiter=sys.argv[2])))\n";

class CsvPython : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("vn-csv-py"); }
    void TearDown() override { vorntest::removeTree(dir); }

    // python's csv.writer output of rows.
    void pythonWrites(const Table& rows, const std::string& path, const std::string& delim, const std::string& enc)
    {
        // Each call overwrites rows.txt. The argument list below must stay in the order the script
        // reads: table, output path, delimiter, codec.
        writeBytes(dir + "/rows.txt", pyscript::encodeTable(rows));
        bool ok = false;
        std::string out = pyscript::run(dir, "write", std::string(pyscript::tableCodec()) + kPyWrite,
                                        {dir + "/rows.txt", path, delim, enc}, &ok);
        // ASSERT leaves only this helper, so the calling test runs on and fails again at its load.
        ASSERT_TRUE(ok) << out;
    }

    // What python's csv.reader reads from path.
    Table pythonReads(const std::string& path, const std::string& delim, const std::string& enc)
    {
        bool ok = false;
        std::string out = pyscript::run(dir, "read", std::string(pyscript::tableCodec()) + kPyRead,
                                        {path, delim, enc}, &ok);
        // ASSERT cannot be used in a function that returns a value, so a failed script is recorded
        // here and its output is still decoded.
        EXPECT_TRUE(ok) << out;
        return pyscript::decodeTable(out);
    }

    static Table cellsOf(VnCsv& csv)
    {
        Table t;
        for (int r = 0; r < csv.get_NumRows(); ++r) {
            t.emplace_back();
            // The column count is asked for each row, so a row that is too long or too short shows
            // up as a difference.
            for (int c = 0; c < csv.GetNumCols(r); ++c)
                t.back().emplace_back(csv.getCell(r, c));
        }
        return t;
    }

    std::string dir;
};

// The two python codecs differ where python writes a byte-order mark that the class does not.
// Reading a marked file with "utf-16-le" would leave the mark in the first cell.
struct Case {
    const char* name;
    Table rows;
    std::string delim;
    std::string pyWrite;   // python's codec for the file it writes
    const char* charset;   // ours, both ways
    std::string pyRead;    // python's codec for the file we write (no byte-order mark)
};

// Comma, semicolon, tab and pipe each occur inside some cell, so each delimiter forces a different
// cell into quotes. The cell of two quotes becomes six in the file: each is doubled, and a pair
// goes around them.
const Table kQuoting = {
    {"id", "text", "note"},
    {"1", "a,b", "say \"hi\""},
    {"2", "", "\"\""},
    {"3", "  spaced  ", "semi;colon"},
    {"4", "tab\there", "pipe|bar"},
    {"5", "x", " trailing "},
};
// The writer script's CRLF terminator makes python quote a lone CR as well as an LF; left
// unquoted, either would end the row on reading.
const Table kLineBreaks = {
    {"k", "v"},
    {"lf", "line1\nline2"},
    {"crlf", "first\r\nsecond"},
    {"cr", "lone\rcr"},
    {"end", "last\n"},
};
// Every character here exists in windows-1252: the euro sign is E2 82 AC in UTF-8 and the single
// byte 80 there. The split literals stop a hex escape from swallowing the digits or the "b" after
// it.
const Table kText = {
    {"name", "city", "sum"},
    {"Ren\xc3\xa9", "Z\xc3\xbcrich", "\xe2\x82\xac" "12"},
    {"\xc3\x85sa", "K\xc3\xb8" "benhavn", "\xc2\xa3" "3, or so"},
};
// These cells do not fit windows-1252, so they go only with UTF-16 cases. The emoji is U+1F600,
// which takes the surrogate pair D83D DE00.
const Table kWide = {
    {"w", "v"},
    {"\xe4\xb8\xad\xe6\x96\x87", "\xf0\x9f\x98\x80 emoji"},
    {"\xce\xb1\xce\xb2\xce\xb3", "x\ny"},
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> c = {
        {"quoting-comma", kQuoting, ",", "utf-8", "utf-8", "utf-8"},
        {"quoting-semicolon", kQuoting, ";", "utf-8", "utf-8", "utf-8"},
        {"quoting-tab", kQuoting, "\t", "utf-8", "utf-8", "utf-8"},
        {"quoting-pipe", kQuoting, "|", "utf-8", "utf-8", "utf-8"},
        {"line-breaks", kLineBreaks, ",", "utf-8", "utf-8", "utf-8"},
        {"utf-8-bom", kText, ",", "utf-8-sig", "utf-8", "utf-8"},
        {"windows-1252", kText, ",", "cp1252", "windows-1252", "cp1252"},
        {"utf-16-bom", kWide, ",", "utf-16", "utf-16", "utf-16-le"},
        {"utf-16be", kWide, ";", "utf-16-be", "utf-16be", "utf-16-be"},
        {"utf-16le-semicolon", kQuoting, ";", "utf-16-le", "utf-16le", "utf-16-le"},
    };
    return c;
}

}  // namespace

TEST_F(CsvPython, ReadsWhatPythonWrites)
{
    for (const Case& c : cases()) {
        std::string path = dir + "/" + c.name + ".csv";
        pythonWrites(c.rows, path, c.delim, c.pyWrite);
        VnCsv csv;
        csv.put_Delimiter(c.delim.c_str());
        ASSERT_TRUE(csv.LoadFile2(path.c_str(), c.charset)) << c.name << csv.lastErrorText();
        EXPECT_EQ(cellsOf(csv), c.rows) << c.name;
    }
}

TEST_F(CsvPython, PythonReadsWhatWeWrite)
{
    for (const Case& c : cases()) {
        // With LF line ends the cell holding a lone CR must still be quoted, or python's reader
        // would break the row there.
        for (bool crlf : {true, false}) {
            VnCsv csv;
            csv.put_Delimiter(c.delim.c_str());
            csv.put_Crlf(crlf);
            for (size_t r = 0; r < c.rows.size(); ++r)
                for (size_t k = 0; k < c.rows[r].size(); ++k)
                    ASSERT_TRUE(csv.SetCell(static_cast<int>(r), static_cast<int>(k), c.rows[r][k].c_str()));
            std::string path = dir + "/out-" + c.name + ".csv";
            ASSERT_TRUE(csv.SaveFile2(path.c_str(), c.charset)) << c.name;
            EXPECT_EQ(pythonReads(path, c.delim, c.pyRead), c.rows) << c.name << " crlf=" << crlf;
        }
    }
}

TEST_F(CsvPython, RoundTripKeepsPythonsBytes)
{
    // A file loaded and saved unchanged is the file python wrote.
    for (const Case& c : cases()) {
        // This skips the "utf-8-bom" and "utf-16-bom" cases. The other eight match only if the
        // class quotes the same cells as python and keeps the CRLF ends without a put_Crlf call.
        if (c.pyWrite != c.pyRead)
            continue;  // byte-order marks are not written back
        std::string path = dir + "/" + c.name + ".csv";
        pythonWrites(c.rows, path, c.delim, c.pyWrite);
        VnCsv csv;
        csv.put_Delimiter(c.delim.c_str());
        ASSERT_TRUE(csv.LoadFile2(path.c_str(), c.charset));
        std::string again = dir + "/again.csv";
        ASSERT_TRUE(csv.SaveFile2(again.c_str(), c.charset));
        EXPECT_EQ(vorntest::readFile(again), vorntest::readFile(path)) << c.name;
    }
}

TEST_F(CsvPython, AnsiFilesAndByteOrderMarks)
{
    // LoadFile reads the ANSI code page unless a byte-order mark says
    // otherwise; SaveFile writes the ANSI code page.
    unsigned saved = Psdk::getAnsiCodePage();
    // Fixing the code page makes the unmarked cp1252 file readable on a machine with any ANSI
    // setting.
    Psdk::setAnsiCodePage(1252);
    for (const char* enc : {"cp1252", "utf-8-sig", "utf-16", "utf-16-be-bom"}) {
        std::string path = dir + "/ansi-" + std::string(enc) + ".csv";
        std::string py = enc;
        if (py == "utf-16-be-bom") {
            // python's utf-16-be writes no mark: put one in front.
            pythonWrites(kText, path + ".raw", ",", "utf-16-be");
            std::vector<unsigned char> raw = vorntest::readFile(path + ".raw");
            // FE FF is the big-endian mark. The bytes are copied by iterator because UTF-16 text
            // is full of zero bytes, which would end a C string.
            writeBytes(path, std::string("\xfe\xff") + std::string(raw.begin(), raw.end()));
        } else {
            pythonWrites(kText, path, ",", py);
        }
        VnCsv csv;
        ASSERT_TRUE(csv.LoadFile(path.c_str())) << enc;
        EXPECT_STREQ(csv.delimiter(), ",") << enc;
        EXPECT_EQ(cellsOf(csv), kText) << enc;
        // A mark wins over the charset named too.
        VnCsv named;
        // Only the cp1252 file is really in the charset named; the other three load correctly
        // because their mark overrules it.
        ASSERT_TRUE(named.LoadFile2(path.c_str(), "windows-1252")) << enc;
        EXPECT_EQ(cellsOf(named), kText) << enc;
        std::string out = dir + "/ansi-out.csv";
        ASSERT_TRUE(csv.SaveFile(out.c_str()));
        EXPECT_EQ(pythonReads(out, ",", "cp1252"), kText) << enc;
    }
    Psdk::setAnsiCodePage(saved);
}

TEST_F(CsvPython, HeaderRowFromPython)
{
    std::string path = dir + "/header.csv";
    pythonWrites(kQuoting, path, ",", "utf-8");
    VnCsv csv;
    // With the header taken out of the data, the six rows of kQuoting count as five and row 0 is
    // the one with id "1".
    csv.put_HasColumnNames(true);
    ASSERT_TRUE(csv.LoadFile2(path.c_str(), "utf-8"));
    EXPECT_EQ(csv.get_NumRows(), 5);
    EXPECT_EQ(csv.get_NumColumns(), 3);
    EXPECT_STREQ(csv.getCellByName(0, "note"), "say \"hi\"");
    EXPECT_STREQ(csv.columnName(1), "text");
    ASSERT_TRUE(csv.SortByColumn("text", true, true));
    EXPECT_STREQ(csv.getCell(0, 0), "2") << "the empty text sorts first";
    std::string out = dir + "/header-out.csv";
    ASSERT_TRUE(csv.SaveFile2(out.c_str(), "utf-8"));
    // The saved file has the header first again, so the sorted row with id "2" is back[1], which
    // was kQuoting[2] before the sort.
    Table back = pythonReads(out, ",", "utf-8");
    ASSERT_EQ(back.size(), kQuoting.size());
    EXPECT_EQ(back[0], kQuoting[0]);
    EXPECT_EQ(back[1], kQuoting[2]);
}
