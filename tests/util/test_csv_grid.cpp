// The CSV grid: the line and cell rules, delimiter choice on load, the header
// row and its name map, cell writing and quoting, deleting, sorting and
// saving.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingLog.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "util/vnGrid.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

StringBuffer sb(const std::string& s)
{
    StringBuffer b;
    b.appendN(s.data(), static_cast<unsigned>(s.size()));
    return b;
}

std::string cell(_vnGrid& g, int row, int col)
{
    StringBuffer out;
    g.getCell(row, col, out);
    return std::string(out.getString(), out.getSize());
}

// Every row's cells as getCell reads them.
Rows cells(_vnGrid& g)
{
    Rows r;
    for (int i = 0; i < g.numRows(); ++i) {
        r.emplace_back();
        for (int c = 0; c < g.numColumns(i); ++c)
            r.back().push_back(cell(g, i, c));
    }
    return r;
}

int load(_vnGrid& g, const std::string& text)
{
    LogNull log;
    g.clear();
    return g.loadCsvSb(sb(text), ',', log);
}

std::string saved(_vnGrid& g, const char* charset = "utf-8")
{
    StringBuffer out;
    LogNull log;
    EXPECT_TRUE(g.saveToSb(charset, out, log));
    return std::string(out.getString(), out.getSize());
}

}  // namespace

TEST(CsvGrid, ReadsCellsByTheQuotingRules)
{
    struct Case {
        const char* name;
        std::string text;
        bool escapes;
        Rows want;
    };
    const std::vector<Case> cases = {
        {"quoted-delimiter", "\"x,y\",z", false, {{"x,y", "z"}}},
        {"doubled-quote", "\"a\"\"b\",c", false, {{"a\"b", "c"}}},
        {"quotes-anywhere", "ab\"c,d\"e,f", false, {{"abc,de", "f"}}},
        {"empty-quoted", "\"\",x", false, {{"", "x"}}},
        {"line-break-in-quotes", "\"line1\nline2\",x\ny,z", false, {{"line1\nline2", "x"}, {"y", "z"}}},
        {"crlf-in-quotes", "\"a\r\nb\",c\r\nd,e", false, {{"a\r\nb", "c"}, {"d", "e"}}},
        {"lone-cr-ends-a-line", "a,b\rc,d", false, {{"a", "b"}, {"c", "d"}}},
        {"escaped-delimiter", "a\\,b,c", true, {{"a,b", "c"}}},
        {"backslash-plain", "a\\,b,c", false, {{"a\\", "b", "c"}}},
        {"escaped-quote", "a\\\"b,c", true, {{"a\"b", "c"}}},
        {"empty-cells", "a,,c,", false, {{"a", "", "c", ""}}},
    };
    for (const Case& c : cases) {
        _vnGrid g;
        g.setDelimiter(',');
        g.m_escapeBackslash = c.escapes;
        load(g, c.text);
        EXPECT_EQ(cells(g), c.want) << c.name;
    }
}

TEST(CsvGrid, LoadDropsTrailingBlankLinesOnly)
{
    _vnGrid g;
    RecordingLog log;
    EXPECT_EQ(g.loadCsvSb(sb("a,b\r\nc,d\r\n\r\n"), ',', log), 2);
    EXPECT_EQ(cells(g), (Rows{{"a", "b"}, {"c", "d"}}));
    EXPECT_NE(log.text.find("D:numTrailingEmptyRows=2"), std::string::npos) << log.text;

    // Blank rows before the last non-blank one stay (with 0 cells).
    EXPECT_EQ(load(g, "a,b\n\n \nc,d\n \t\n"), 4);
    EXPECT_EQ(g.numColumns(1), 0);
    EXPECT_EQ(cell(g, 3, 1), "d");
}

TEST(CsvGrid, LastRowOfEmptyOrBlankCellsIsARow)
{
    // A line that holds the delimiter is a row, however blank its cells; a
    // line of blanks alone at the end is still no row.
    struct Case {
        const char* name;
        char delim;
        std::string text;
        Rows want;
    };
    const std::vector<Case> cases = {
        {"tab-empty-cells", '\t', "a\tb\r\n\t\r\n", {{"a", "b"}, {"", ""}}},
        {"tab-blank-cells", '\t', "x\ty\r\n   \t  \r\n", {{"x", "y"}, {"   ", "  "}}},
        {"comma-empty-cells", ',', "a,b\r\n,\r\n", {{"a", "b"}, {"", ""}}},
        {"comma-blank-cells-no-final-break", ',', "a,b\n  , ", {{"a", "b"}, {"  ", " "}}},
        {"quoted-empty-cell", ',', "a\r\n\"\"\r\n", {{"a"}, {""}}},
        {"blanks-alone-dropped", ',', "a,b\r\n \t \r\n\r\n", {{"a", "b"}}},
        {"space-delimiter", ' ', "a b\n \n", {{"a", "b"}, {"", ""}}},
    };
    for (const Case& c : cases) {
        _vnGrid g;
        g.setDelimiter(c.delim);
        load(g, c.text);
        EXPECT_EQ(cells(g), c.want) << c.name;
        // What the grid writes it reads back.
        _vnGrid back;
        back.setDelimiter(c.delim);
        load(back, saved(g));
        EXPECT_EQ(cells(back), c.want) << c.name;
    }
    _vnGrid g;
    load(g, "a,b\r\n,\r\n");
    EXPECT_EQ(g.getDelimiter(), ',') << "the automatic choice keeps the row too";
    EXPECT_EQ(g.numRows(), 2);
}

TEST(CsvGrid, LineEndingInsideQuotesIsClosed)
{
    // The last line of a text can end inside quotes (or after an escaping
    // backslash). Its cells are kept as read; written as it was, the line
    // end would join the last cell and every save and load would grow it.
    struct Case {
        const char* name;
        std::string text;
        bool escapes;
        bool header;
        Rows want;    // the rows (with a header: the header alone)
        std::string written;
    };
    const std::vector<Case> cases = {
        {"open-after-tab", "xa,b\t\"", false, false, {{"xa", "b\t"}}, "xa,b\t\r\n"},
        {"open-over-line-breaks", "k,v\r\na,\"b\r\nc", false, false, {{"k", "v"}, {"a", "b\r\nc"}},
         "k,v\r\na,\"b\r\nc\"\r\n"},
        {"open-only-cell", "a\n\"", false, false, {{"a"}, {""}}, "a\r\n\"\"\r\n"},
        {"open-doubled-quotes", "\"a\"\"b", false, false, {{"a\"b"}}, "\"a\"\"b\"\r\n"},
        {"dangling-escape", "a,b\\", true, false, {{"a", "b"}}, "a,b\r\n"},
        {"open-header", "id,\"na", false, true, {{"id", "na"}}, "id,na\r\n"},
    };
    for (const Case& c : cases) {
        _vnGrid g;
        g.setDelimiter(',');
        g.m_escapeBackslash = c.escapes;
        g.m_hasColumnNames = c.header;
        load(g, c.text);
        Rows got = cells(g);
        if (c.header) {
            got.assign(1, {});
            StringBuffer name;
            for (int i = 0; i < g.getNumColumnNames(); ++i) {
                g.getColumnName(i, name);
                got[0].emplace_back(name.getString(), name.getSize());
            }
        }
        EXPECT_EQ(got, c.want) << c.name;
        std::string text = saved(g);
        EXPECT_EQ(text, c.written) << c.name;
        load(g, text);
        EXPECT_EQ(saved(g), text) << c.name << ": a second cycle changes nothing";
    }
}

TEST(CsvGrid, RowWhoseReadingRulesChangedIsWrittenToReadBack)
{
    // Stored with escapes, the row ends inside quotes once they are off:
    // it is written as the cells it now reads as.
    _vnGrid g;
    g.setDelimiter(',');
    g.m_escapeBackslash = true;
    load(g, "x,y\na\\\",b\n");
    EXPECT_EQ(cells(g), (Rows{{"x", "y"}, {"a\"", "b"}}));
    g.m_escapeBackslash = false;
    const Rows now = cells(g);
    EXPECT_EQ(now, (Rows{{"x", "y"}, {"a\\,b"}}));
    std::string text = saved(g);
    EXPECT_EQ(text, "x,y\r\n\"a\\,b\"\r\n");
    _vnGrid back;
    back.setDelimiter(',');
    load(back, text);
    EXPECT_EQ(cells(back), now);

    // A count remembered under one delimiter is not kept for another.
    load(back, "a;b;c,d");
    EXPECT_EQ(back.numColumns(0), 2);
    back.setDelimiter(';');
    EXPECT_EQ(back.numColumns(0), 3);
    EXPECT_EQ(cell(back, 0, 2), "c,d");
}

TEST(CsvGrid, LastRowKeepsItsSpaces)
{
    // Only blank rows are dropped: the row that is kept keeps the spaces a
    // cell may begin or end with.
    _vnGrid g;
    g.setDelimiter(',');
    load(g, "a,b\r\n  x , y  \r\n");
    EXPECT_EQ(cells(g), (Rows{{"a", "b"}, {"  x ", " y  "}}));
    EXPECT_EQ(saved(g), "a,b\r\n  x , y  \r\n");
}

TEST(CsvGrid, ChoosesTheDelimiterFromTheFirstLine)
{
    struct Case {
        const char* name;
        const char* text;
        bool header;
        bool escapes;
        char want;
    };
    const std::vector<Case> cases = {
        {"semicolons", "a;b\nc;d", false, false, ';'},
        {"tie-gives-semicolon", "x", false, false, ';'},
        {"more-commas", "a,b;c,d", false, false, ','},
        {"quoted-not-counted", "\"x;y;z\",w\r\n1,2\r\n", false, false, ','},
        {"quoted-commas-not-counted", "\"1,5\";\"2,5\";x\n", false, false, ';'},
        {"escaped-not-counted", "a\\;\\;b,c", false, true, ','},
        {"unescaped-counted", "a\\;\\;b,c", false, false, ';'},
        {"header-decides", "id,name\nx;y;z", true, false, ','},
        {"quoted-header", "\"id;no\",name\nx;y;z", true, false, ','},
    };
    for (const Case& c : cases) {
        _vnGrid g;
        g.m_hasColumnNames = c.header;
        g.m_escapeBackslash = c.escapes;
        load(g, c.text);
        EXPECT_EQ(g.getDelimiter(), c.want) << c.name;
    }
    // Two cells a row, as RFC 4180 reads it.
    _vnGrid g;
    load(g, "\"x;y;z\",w\r\n1,2\r\n");
    EXPECT_EQ(cells(g), (Rows{{"x;y;z", "w"}, {"1", "2"}}));
    // An explicit delimiter is kept whatever the text holds.
    _vnGrid tabs;
    tabs.setDelimiter('\t');
    load(tabs, "a,b\tc,d");
    EXPECT_EQ(cells(tabs), (Rows{{"a,b", "c,d"}}));
}

TEST(CsvGrid, HeaderRowNamesColumns)
{
    _vnGrid g;
    g.m_hasColumnNames = true;
    EXPECT_EQ(load(g, "id, name ,id\nAnn,7,x"), 1);
    EXPECT_EQ(g.getNumColumnNames(), 3);
    EXPECT_EQ(g.indexOfColumnName("name"), 1) << "names are trimmed when mapped";
    EXPECT_EQ(g.indexOfColumnName("Name"), -1) << "and compared exactly";
    EXPECT_EQ(g.indexOfColumnName("id"), 2) << "a repeated name maps to its last column";
    StringBuffer name;
    EXPECT_TRUE(g.getColumnName(1, name));
    EXPECT_STREQ(name.getString(), " name ") << "names are read as stored";
    EXPECT_TRUE(g.getColumnName(7, name));
    EXPECT_EQ(name.getSize(), 0u);
    EXPECT_FALSE(g.getColumnName(-1, name));

    EXPECT_TRUE(g.setColumnName(1, sb("full, name")));
    EXPECT_EQ(g.indexOfColumnName("full, name"), 1);
    EXPECT_EQ(g.indexOfColumnName(" name "), -1);
    EXPECT_EQ(saved(g).substr(0, 20), "id,\"full, name\",id\r\n");
}

TEST(CsvGrid, WritesCellsWithMinimalQuoting)
{
    struct Case {
        const char* name;
        int col;
        std::string value;
        std::string row;
    };
    const std::vector<Case> cases = {
        {"past-the-end", 2, "v", ",,v"},
        {"empty-only-cell", 0, "", "\"\""},
        {"blank-only-cell", 0, "  \t", "\"  \t\""},
        {"empty-past-the-end", 1, "", ","},
        {"quote", 0, "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"delimiter", 0, "a,b", "\"a,b\""},
        {"line-break", 0, "a\nb", "\"a\nb\""},
        {"spaces-plain", 0, " a ", " a "},
        {"backslash-plain", 0, "a\\b", "a\\b"},
    };
    for (const Case& c : cases) {
        _vnGrid g;
        ASSERT_TRUE(g.setCell(0, c.col, sb(c.value))) << c.name;
        EXPECT_EQ(saved(g), c.row + "\r\n") << c.name;
        EXPECT_EQ(cell(g, 0, c.col), c.value) << c.name;
    }
    _vnGrid g;
    EXPECT_FALSE(g.setCell(-1, 0, sb("x")));
    EXPECT_FALSE(g.setCell(0, -1, sb("x")));
    ASSERT_TRUE(g.setCell(2, 1, sb("x")));
    EXPECT_EQ(g.numRows(), 3);
    EXPECT_EQ(saved(g), "\r\n\r\n,x\r\n");
}

TEST(CsvGrid, OneColumnOfOptionalValuesKeepsItsShape)
{
    // A row whose only cell is empty or blank is written quoted, as python's
    // csv writes it: a lone delimiter would read as two cells, an empty line
    // as none, and a blank last line would not be read at all.
    for (char d : {',', ';', '\t', '|'}) {
        _vnGrid g;
        g.setDelimiter(d);
        const Rows want = {{"h"}, {""}, {"t"}, {"   "}};
        for (int r = 0; r < 4; ++r)
            ASSERT_TRUE(g.setCell(r, 0, sb(want[static_cast<size_t>(r)][0])));
        std::string text = saved(g);
        EXPECT_EQ(text, "h\r\n\"\"\r\nt\r\n\"   \"\r\n") << d;
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(g.numColumns(r), 1) << d;
        _vnGrid back;
        back.setDelimiter(d);
        load(back, text);
        EXPECT_EQ(cells(back), want) << d;

        // Emptying the only cell of a row keeps the row's one cell.
        load(back, "a\nb\n");
        ASSERT_TRUE(back.setCell(1, 0, sb("")));
        EXPECT_EQ(back.numColumns(1), 1) << d;
        EXPECT_EQ(saved(back), "a\r\n\"\"\r\n") << d;

        // So does removing the cell beside an empty or a blank one.
        for (const char* keep : {"", "  "}) {
            load(back, std::string(keep) + d + "x\n");
            ASSERT_TRUE(back.deleteCell(0, 1));
            EXPECT_EQ(back.numColumns(0), 1) << d;
            EXPECT_EQ(saved(back), "\"" + std::string(keep) + "\"\r\n") << d;
            load(back, saved(back));
            EXPECT_EQ(cells(back), (Rows{{keep}})) << d;
        }
    }
    // The same for a header of one unnamed column.
    _vnGrid h;
    ASSERT_TRUE(h.setColumnName(0, sb("")));
    EXPECT_EQ(h.getNumColumnNames(), 1);
    h.m_hasColumnNames = true;
    load(h, ",name\n1,2");
    ASSERT_TRUE(h.deleteColumn(1));
    EXPECT_EQ(h.getNumColumnNames(), 1);
    EXPECT_EQ(saved(h), "\"\"\r\n1\r\n");
}

TEST(CsvGrid, EscapedBackslashesSurviveAWrite)
{
    // With EscapeBackslash a stored backslash would escape what follows it
    // (here the delimiter of the next cell): it is written doubled.
    _vnGrid g;
    g.setDelimiter(',');
    g.m_escapeBackslash = true;
    ASSERT_TRUE(g.setCell(0, 0, sb("a\\")));
    ASSERT_TRUE(g.setCell(0, 1, sb("b\\\"c")));
    ASSERT_TRUE(g.setCell(0, 2, sb("d")));
    EXPECT_EQ(g.numColumns(0), 3);
    EXPECT_EQ(cells(g), (Rows{{"a\\", "b\\\"c", "d"}}));
    std::string text = saved(g);
    _vnGrid back;
    back.setDelimiter(',');
    back.m_escapeBackslash = true;
    load(back, text);
    EXPECT_EQ(cells(back), (Rows{{"a\\", "b\\\"c", "d"}})) << text;
}

TEST(CsvGrid, DeletesCellsColumnsAndRows)
{
    _vnGrid g;
    g.setDelimiter(',');
    load(g, "a,b\nc");
    EXPECT_TRUE(g.deleteColumn(0));
    EXPECT_EQ(saved(g), "b\r\n\r\n");
    EXPECT_FALSE(g.deleteColumn(-1));

    load(g, "a,b,c\nx");
    EXPECT_EQ(g.numColumns(0), 3);
    EXPECT_TRUE(g.deleteCell(0, 2));
    EXPECT_EQ(g.numColumns(0), 2) << "a known count follows the deletion";
    EXPECT_FALSE(g.deleteCell(1, 1)) << "no cell 1 in a one-cell row";
    EXPECT_TRUE(g.deleteCell(1, 0));
    EXPECT_EQ(g.numColumns(1), 0);

    load(g, "a,b,c\nx,y\nz");
    EXPECT_EQ(g.numColumns(0), 3);
    EXPECT_TRUE(g.deleteRow(0));
    EXPECT_EQ(g.numColumns(0), 2) << "the count moved up with its row";
    EXPECT_FALSE(g.deleteRow(5));
    EXPECT_FALSE(g.deleteRow(-1));
    EXPECT_EQ(g.numRows(), 2);

    g.m_hasColumnNames = true;
    load(g, "k,v\n1,2");
    EXPECT_TRUE(g.deleteColumn(0));
    EXPECT_EQ(g.indexOfColumnName("v"), 0) << "the name map is rebuilt";
    EXPECT_EQ(g.indexOfColumnName("k"), -1);
}

TEST(CsvGrid, RowMatchesTheStoredText)
{
    _vnGrid g;
    g.setDelimiter(',');
    load(g, "\"Ann\",7\nbob,8");
    EXPECT_TRUE(g.rowMatches(0, "\"ann\"*", false));
    EXPECT_FALSE(g.rowMatches(0, "\"ann\"*", true));
    EXPECT_TRUE(g.rowMatches(1, "*,8", true));
    EXPECT_FALSE(g.rowMatches(1, "*,", true)) << "anchored at both ends";
    EXPECT_FALSE(g.rowMatches(2, "*", true));
    EXPECT_FALSE(g.rowMatches(0, nullptr, true));
}

TEST(CsvGrid, SortsByAColumn)
{
    _vnGrid g;
    g.setDelimiter(',');
    load(g, "b\na\nC");
    ASSERT_TRUE(g.sortByColumn(0, true, true));
    EXPECT_EQ(saved(g), "C\r\na\r\nb\r\n");
    ASSERT_TRUE(g.sortByColumn(0, true, false));
    EXPECT_EQ(saved(g), "a\r\nb\r\nC\r\n");
    ASSERT_TRUE(g.sortByColumn(0, false, false));
    EXPECT_EQ(saved(g), "C\r\nb\r\na\r\n");
    EXPECT_FALSE(g.sortByColumn(1000001, true, true));

    // The column counts travel with their rows; a missing cell sorts as empty.
    load(g, "3,x,y\n1\n2,z");
    EXPECT_EQ(g.numColumns(0), 3);
    EXPECT_EQ(g.numColumns(1), 1);
    ASSERT_TRUE(g.sortByColumn(1, true, true));
    EXPECT_EQ(cell(g, 0, 0), "1");
    EXPECT_EQ(g.numColumns(0), 1);
    EXPECT_EQ(g.numColumns(1), 3);
    EXPECT_EQ(cell(g, 2, 1), "z");

    // AutoTrim applies to the keys.
    g.m_autoTrim = true;
    load(g, "  b\na\n c");
    ASSERT_TRUE(g.sortByColumn(0, true, true));
    EXPECT_EQ(saved(g), "a\r\n  b\r\n c\r\n");
}

TEST(CsvGrid, SortOfManyRowsIsOrderedAndStable)
{
    // Ordered, reversed and constant keys of many rows; rows with equal keys
    // keep their order.
    for (int pattern = 0; pattern < 3; ++pattern) {
        _vnGrid g;
        g.setDelimiter(',');
        std::string text;
        const int n = 200000;
        for (int i = 0; i < n; ++i) {
            int v = pattern == 0 ? i : pattern == 1 ? n - i : 7;
            char buf[32];
            std::snprintf(buf, sizeof buf, "%08d,%d\n", v, i);
            text += buf;
        }
        ASSERT_EQ(load(g, text), n);
        ASSERT_TRUE(g.sortByColumn(0, true, true)) << pattern;
        std::string prev;
        for (int i = 0; i < n; i += 997) {
            std::string k = cell(g, i, 0);
            EXPECT_LE(prev, k) << pattern << " row " << i;
            prev = k;
        }
        if (pattern == 2) {
            EXPECT_EQ(cell(g, 12345, 1), "12345");
        }
    }
}

TEST(CsvGrid, SavesRowsAsStored)
{
    _vnGrid g;
    g.setDelimiter(',');
    load(g, "a,b\n\"q,\"\"x\"\"\"\nc");
    EXPECT_EQ(saved(g), "a,b\r\n\"q,\"\"x\"\"\"\r\nc\r\n") << "no padding, quotes kept";
    g.m_crlf = false;
    EXPECT_EQ(saved(g), "a,b\n\"q,\"\"x\"\"\"\nc\n");
    g.m_hasColumnNames = true;
    EXPECT_EQ(saved(g).substr(0, 1), "\n") << "an empty header line is written too";

    _vnGrid e;
    e.setDelimiter(',');
    load(e, "caf\xc3\xa9,\xe2\x82\xac");
    EXPECT_EQ(saved(e, "windows-1252"), "caf\xe9,\x80\r\n");
    EXPECT_EQ(saved(e, "no-such-charset"), "caf\xc3\xa9,\xe2\x82\xac\r\n") << "unknown names give UTF-8";
    EXPECT_EQ(saved(e, "utf-16le"), std::string("c\0a\0f\0\xe9\0,\0\xac\x20\r\0\n\0", 16));
}

TEST(CsvGrid, IntegerCells)
{
    _vnGrid g;
    ASSERT_TRUE(g.setCellInt(0, 1, -42));
    int v = 0;
    EXPECT_TRUE(g.getCellInt(0, 1, v));
    EXPECT_EQ(v, -42);
    EXPECT_FALSE(g.getCellInt(0, 0, v)) << "an empty cell is no number";
    EXPECT_FALSE(g.getCellInt(3, 0, v));
    ASSERT_TRUE(g.setCell(0, 2, sb("12abc")));
    EXPECT_TRUE(g.getCellInt(0, 2, v));
    EXPECT_EQ(v, 12);
}

TEST(CsvGrid, CellReaderFollowsTheDelimitedFieldRule)
{
    // Lines of quotes, doubled quotes, backslashes and delimiters in every
    // order: each cell as the grid reads it equals getNthDelimited's value.
    const char alphabet[] = {'a', ',', '"', '\\', ';', ' ', 'b', '\0'};
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    int compared = 0;
    for (int k = 0; k < 4000; ++k) {
        std::string line;
        for (unsigned len = next() % 24, i = 0; i < len; ++i)
            line += alphabet[next() % sizeof(alphabet)];
        for (bool escapes : {false, true}) {
            _vnGrid g;
            g.setDelimiter(',');
            g.m_escapeBackslash = escapes;
            LogNull log;
            if (g.loadCsvSb(sb(line), ',', log) != 1)
                continue;
            const StringBuffer* row = g.rowAt(0);
            ASSERT_NE(row, nullptr);
            for (int c = 0, n = g.numColumns(0); c <= n; ++c) {
                StringBuffer ref;
                row->getNthDelimited(static_cast<unsigned>(c), ',', true, escapes, ref);
                ASSERT_EQ(cell(g, 0, c), std::string(ref.getString(), ref.getSize()))
                    << "line [" << line << "] cell " << c << " escapes " << escapes;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 4000);
}

TEST(CsvGrid, CellReadsAfterEditsSeeTheNewRow)
{
    // Reading a row's cells in order resumes from the last cell read; every
    // edit, and a change of the reading rules, starts over.
    _vnGrid g;
    load(g, "a,b,c,d\ne,f,g,h");
    EXPECT_EQ(cell(g, 0, 2), "c");
    ASSERT_TRUE(g.setCell(0, 1, sb("x,\"y\"")));
    EXPECT_EQ(cell(g, 0, 2), "c");
    EXPECT_EQ(cell(g, 0, 1), "x,\"y\"");
    EXPECT_EQ(cell(g, 0, 3), "d");
    ASSERT_TRUE(g.deleteCell(0, 0));
    EXPECT_EQ(cell(g, 0, 2), "d");
    EXPECT_EQ(cell(g, 1, 3), "h");
    ASSERT_TRUE(g.deleteRow(0));
    EXPECT_EQ(cell(g, 0, 3), "h");
    g.setDelimiter(';');
    EXPECT_EQ(cell(g, 0, 0), "e,f,g,h");
    EXPECT_EQ(cell(g, 0, 1), "");
    g.setDelimiter(',');
    g.m_escapeBackslash = true;
    ASSERT_TRUE(g.setCell(0, 0, sb("p\\q")));
    EXPECT_EQ(cell(g, 0, 1), "f");
    g.m_escapeBackslash = false;
    EXPECT_EQ(cell(g, 0, 0), "p\\\\q") << "read without escapes, the doubled backslash stays";
    EXPECT_EQ(cell(g, 0, 3), "h");
}
