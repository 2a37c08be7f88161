// Tables of cells through python's csv module and the Csv class in both
// directions, and through the class itself: every delimiter, CRLF and LF,
// QUOTE_MINIMAL and QUOTE_ALL, with and without a byte-order mark, as a file
// and as a string. Every cell is checked, with NumRows, NumColumns and
// GetNumCols, for the forms real exports hold: header rows, quoted line
// breaks, doubled and lone quotes, blanks, formula-like cells, text beyond
// ASCII, one column of optional values, empty last fields, rows of empty or
// blank cells, ragged and very wide rows and a large cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileFixtures.h"
#include "PythonScript.h"
#include "VnCsv.h"
#include "VnString.h"
#include "VornTestSupport.h"

namespace {

using pyscript::Table;

struct Form {
    const char* name;
    Table rows;
    // Cells with a lone CR: python's writer leaves them unquoted under an LF
    // terminator, and its own reader ends the line there.
    bool loneCr = false;
};

Table wideRows()
{
    Table t(2);
    for (int i = 0; i < 3000; ++i)
        t[0].push_back(i % 7 == 0 ? "" : "c" + std::to_string(i));
    t[1] = {"short", "row"};
    return t;
}

std::string bigCell()
{
    std::string s;
    for (int i = 0; s.size() < 256 * 1024; ++i)
        s += "line " + std::to_string(i) + ", with \"quotes\";|\t\r\n";
    return s;
}

const std::vector<Form>& forms()
{
    static const std::vector<Form> f = {
        {"header-and-quoting",
         {{"id", "name", "note"},
          {"1", "a,b", "say \"hi\""},
          {"2", "semi;colon", "pipe|bar"},
          {"3", "tab\there", "x"}}},
        {"line-breaks",
         {{"k", "v"}, {"lf", "a\nb"}, {"crlf", "a\r\nb"}, {"cr", "a\rb"}, {"end", "last\r\n"}, {"start", "\nfirst"}},
         true},
        {"quotes", {{"\"", "\"\"", "a\"b"}, {"\"lead", "trail\"", "mid\"dle\"x"}, {"\"a, b\"", "x", "\"\"\"\""}}},
        {"blanks", {{" lead", "trail ", "  both  "}, {"x", " ", ""}, {"\t", "y", " \t "}}},
        {"formula-like", {{"=1+2", "-3", "+4", "@SUM(A1)"}, {"=\"x\"", "-", "+", "@"}}},
        {"non-ascii",
         {{"\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "\xe2\x82\xac", "\xf0\x9f\x99\x82"},
          {"Z\xc3\xbcrich", "K\xc3\xb8" "benhavn", "\xce\xa9mega", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"}}},
        {"one-column-optional", {{"h"}, {""}, {"t"}, {""}, {"u"}, {""}}},
        {"empty-last-fields", {{"a", "", ""}, {"", "", ""}, {"b", "c", ""}}},
        {"blank-cells-last-row", {{"x", "y"}, {"   ", "  "}}},
        {"empty-cells-last-row", {{"a", "b"}, {"", ""}}},
        {"ragged", {{"a"}, {"b", "c", "d"}, {}, {"e", "f"}}},
        {"wide-row", wideRows()},
        {"large-cell", {{"n", "text"}, {"1", bigCell()}, {"2", "after"}}},
    };
    return f;
}

struct Dialect {
    std::string delim;
    std::string eol;
    bool quoteAll;
    bool bom;
};

std::vector<Dialect> dialects()
{
    std::vector<Dialect> d;
    for (const char* delim : {",", ";", "\t", "|"})
        for (const char* eol : {"\r\n", "\n"})
            for (bool all : {false, true})
                for (bool bom : {false, true})
                    d.push_back({delim, eol, all, bom});
    return d;
}

std::string hexOf(const std::string& s)
{
    return vorntest::toHex(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

std::string describe(const Dialect& d)
{
    return "delim=" + hexOf(d.delim) + " eol=" + hexOf(d.eol) + (d.quoteAll ? " QUOTE_ALL" : " QUOTE_MINIMAL") +
           (d.bom ? " bom" : "");
}

// The first difference between two tables, or "" when they are equal; a
// short text even for a table of thousands of cells.
std::string difference(const Table& got, const Table& want)
{
    auto shown = [](const std::string& s) {
        return "\"" + (s.size() > 40 ? s.substr(0, 40) + "...(" + std::to_string(s.size()) + " bytes)" : s) + "\"";
    };
    for (size_t r = 0; r < got.size() || r < want.size(); ++r) {
        if (r >= got.size() || r >= want.size())
            return std::to_string(got.size()) + " rows, want " + std::to_string(want.size());
        for (size_t c = 0; c < got[r].size() || c < want[r].size(); ++c) {
            if (c >= got[r].size() || c >= want[r].size())
                return "row " + std::to_string(r) + ": " + std::to_string(got[r].size()) + " cells, want " +
                       std::to_string(want[r].size());
            if (got[r][c] != want[r][c])
                return "row " + std::to_string(r) + " cell " + std::to_string(c) + ": " + shown(got[r][c]) +
                       ", want " + shown(want[r][c]);
        }
    }
    return "";
}

// The table as the Csv object holds it, every count checked against want:
// NumRows, NumColumns and GetNumCols of each row.
std::string checkGrid(VnCsv& csv, const Table& want)
{
    Table got;
    for (int r = 0; r < csv.get_NumRows(); ++r) {
        got.emplace_back();
        for (int c = 0, n = csv.GetNumCols(r); c < n; ++c) {
            const char* v = csv.getCell(r, c);
            got.back().emplace_back(v ? v : "(null)");
        }
    }
    std::string diff = difference(got, want);
    if (!diff.empty())
        return diff;
    if (csv.get_NumRows() != static_cast<int>(want.size()))
        return "NumRows " + std::to_string(csv.get_NumRows());
    int cols = want.empty() ? 0 : static_cast<int>(want[0].size());
    if (csv.get_NumColumns() != cols)
        return "NumColumns " + std::to_string(csv.get_NumColumns()) + ", want " + std::to_string(cols);
    return "";
}

// The same with the first row as the header.
std::string checkGridWithHeader(VnCsv& csv, const Table& want)
{
    std::vector<std::string> names;
    for (size_t c = 0; c < want[0].size(); ++c)
        names.emplace_back(csv.columnName(static_cast<int>(c)));
    if (names != want[0])
        return "header: " + difference({names}, {want[0]});
    if (csv.get_NumColumns() != static_cast<int>(want[0].size()))
        return "NumColumns " + std::to_string(csv.get_NumColumns());
    Table rows(want.begin() + 1, want.end());
    Table got;
    for (int r = 0; r < csv.get_NumRows(); ++r) {
        got.emplace_back();
        for (int c = 0, n = csv.GetNumCols(r); c < n; ++c)
            got.back().emplace_back(csv.getCell(r, c));
    }
    return difference(got, rows);
}

// Writes each job's table with csv.writer: one line a job, tab-separated:
// the table file, the output path, the delimiter, the line end (both hex),
// "all" or "minimal", and "bom" or "plain".
const char* kPyWriteAll =
    "import csv, sys\n"
    "for job in open(sys.argv[1], encoding='ascii').read().split('\\n')[:-1]:\n"
    "    table, out, delim, eol, quoting, mark = job.split('\\t')\n"
    "    rows = read_table(table)\n"
    "    q = csv.QUOTE_ALL if quoting == 'all' else csv.QUOTE_MINIMAL\n"
    "    enc = 'utf-8-sig' if mark == 'bom' else 'utf-8'\n"
    "    with open(out, 'w', newline='', encoding=enc) as f:\n"
    "        csv.writer(f, delimiter=bytes.fromhex(delim).decode(), lineterminator=bytes.fromhex(eol).decode(),\n"
    "                   quoting=q).writerows(rows)\n";

// Reads each job's file with csv.reader (without its default cap on a
// field's size) and writes the table it read: one line a job,
// tab-separated: the file, the delimiter (hex), the table file.
const char* kPyReadAll =
    "import csv, sys\n"
    "csv.field_size_limit(sys.maxsize)\n"
    "for job in open(sys.argv[1], encoding='ascii').read().split('\\n')[:-1]:\n"
    "    path, delim, table = job.split('\\t')\n"
    "    with open(path, newline='', encoding='utf-8') as f:\n"
    "        rows = list(csv.reader(f, delimiter=bytes.fromhex(delim).decode()))\n"
    "    with open(table, 'w', encoding='ascii') as t:\n"
    "        for r in rows:\n"
    "            t.write(' '.join('x' + c.encode('utf-8').hex() for c in r) + '\\n')\n";

class CsvRoundTrip : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("vn-csv-roundtrip"); }
    void TearDown() override { vorntest::removeTree(dir); }

    void runPython(const char* name, const char* code, const std::string& jobs)
    {
        writeBytes(dir + "/" + name + ".jobs", jobs);
        bool ok = false;
        std::string out = pyscript::run(dir, name, std::string(pyscript::tableCodec()) + code,
                                        {dir + "/" + name + ".jobs"}, &ok);
        ASSERT_TRUE(ok) << out;
    }

    Table readTable(const std::string& path)
    {
        std::vector<unsigned char> b = vorntest::readFile(path);
        return pyscript::decodeTable(std::string(b.begin(), b.end()));
    }

    std::string dir;
};

}  // namespace

TEST_F(CsvRoundTrip, ReadsWhatPythonWrites)
{
    // Every form in every dialect, written by python in one run.
    struct Job {
        const Form* form;
        Dialect d;
        std::string path;
    };
    std::vector<Job> jobs;
    std::string plan;
    for (const Form& f : forms()) {
        std::string table = dir + "/" + f.name + ".table";
        writeBytes(table, pyscript::encodeTable(f.rows));
        for (const Dialect& d : dialects()) {
            if (f.loneCr && d.eol == "\n")
                continue;
            std::string path = dir + "/" + f.name + "-" + std::to_string(jobs.size()) + ".csv";
            jobs.push_back({&f, d, path});
            plan += table + "\t" + path + "\t" + hexOf(d.delim) + "\t" + hexOf(d.eol) + "\t" +
                    (d.quoteAll ? "all" : "minimal") + "\t" + (d.bom ? "bom" : "plain") + "\n";
        }
    }
    runPython("write", kPyWriteAll, plan);

    for (const Job& j : jobs) {
        SCOPED_TRACE(std::string(j.form->name) + " " + describe(j.d));
        // As a file and as a string.
        VnCsv file;
        file.put_Delimiter(j.d.delim.c_str());
        ASSERT_TRUE(file.LoadFile2(j.path.c_str(), "utf-8")) << file.lastErrorText();
        EXPECT_EQ(checkGrid(file, j.form->rows), "");

        std::vector<unsigned char> raw = vorntest::readFile(j.path);
        std::string text(raw.begin(), raw.end());
        VnCsv str;
        str.put_Delimiter(j.d.delim.c_str());
        ASSERT_TRUE(str.LoadFromString(text.c_str()));
        EXPECT_EQ(checkGrid(str, j.form->rows), "");

        VnCsv header;
        header.put_Delimiter(j.d.delim.c_str());
        header.put_HasColumnNames(true);
        ASSERT_TRUE(header.LoadFromString(text.c_str()));
        EXPECT_EQ(checkGridWithHeader(header, j.form->rows), "");

        // Loaded and saved unchanged, the file is the one python wrote (less
        // its mark, which is not written back).
        VnString again;
        ASSERT_TRUE(str.SaveToString(again));
        std::string body = j.d.bom ? text.substr(3) : text;
        if (j.d.eol == "\r\n") {
            EXPECT_EQ(std::string(again.getString()), body);
        }
    }
}

TEST_F(CsvRoundTrip, PythonAndTheGridReadWhatTheGridWrites)
{
    struct Job {
        const Form* form;
        std::string delim;
        bool crlf;
        std::string path, table;
        std::string text;
    };
    std::vector<Job> jobs;
    std::string plan;
    for (const Form& f : forms()) {
        for (const char* delim : {",", ";", "\t", "|"}) {
            for (bool crlf : {true, false}) {
                SCOPED_TRACE(std::string(f.name) + " delim=" + hexOf(delim) + (crlf ? " crlf" : " lf"));
                VnCsv csv;
                csv.put_Delimiter(delim);
                csv.put_Crlf(crlf);
                for (size_t r = 0; r < f.rows.size(); ++r)
                    for (size_t c = 0; c < f.rows[r].size(); ++c)
                        ASSERT_TRUE(csv.SetCell(static_cast<int>(r), static_cast<int>(c), f.rows[r][c].c_str()));
                EXPECT_EQ(checkGrid(csv, f.rows), "") << "as set";
                std::string base = dir + "/" + f.name + "-" + std::to_string(jobs.size());
                ASSERT_TRUE(csv.SaveFile2((base + ".csv").c_str(), "utf-8")) << csv.lastErrorText();
                VnString text;
                ASSERT_TRUE(csv.SaveToString(text));
                std::vector<unsigned char> raw = vorntest::readFile(base + ".csv");
                EXPECT_EQ(std::string(raw.begin(), raw.end()), text.getString()) << "the file is the string";
                jobs.push_back({&f, delim, crlf, base + ".csv", base + ".table", text.getString()});
                plan += base + ".csv\t" + hexOf(delim) + "\t" + base + ".table\n";
            }
        }
    }
    runPython("read", kPyReadAll, plan);

    for (const Job& j : jobs) {
        SCOPED_TRACE(std::string(j.form->name) + " delim=" + hexOf(j.delim) + (j.crlf ? " crlf" : " lf"));
        EXPECT_EQ(difference(readTable(j.table), j.form->rows), "") << "python's reading";

        // The grid reads its own text back, from the string and the file,
        // and writes it again unchanged.
        VnCsv str;
        str.put_Delimiter(j.delim.c_str());
        ASSERT_TRUE(str.LoadFromString(j.text.c_str()));
        EXPECT_EQ(checkGrid(str, j.form->rows), "");
        str.put_Crlf(j.crlf);
        EXPECT_STREQ(str.saveToString(), j.text.c_str()) << "a second cycle changes nothing";
        VnCsv file;
        file.put_Delimiter(j.delim.c_str());
        ASSERT_TRUE(file.LoadFile2(j.path.c_str(), "utf-8"));
        EXPECT_EQ(checkGrid(file, j.form->rows), "");
    }
}
