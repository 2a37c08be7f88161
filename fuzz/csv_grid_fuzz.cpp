// The CSV grid fed arbitrary text: the first byte picks the options
// (explicit delimiter, backslash escapes, header row, trimming), the rest is
// loaded, every cell read, cells written and deleted, the rows sorted and the
// table saved and loaded again. Every input must end without a fault, and
// what the grid writes must read back as the same grid: once as loaded, once
// after the edits (a last line of blanks alone may be dropped on reading).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "util/vnGrid.h"

namespace {

using Cells = std::vector<std::vector<std::string>>;

std::string text(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

// Every cell of every row as getCell reads it, the header's names first.
Cells cellsOf(_vnGrid& g)
{
    Cells out(1);
    StringBuffer v;
    for (int i = 0, n = g.getNumColumnNames(); i < n; ++i) {
        g.getColumnName(i, v);
        out[0].push_back(text(v));
    }
    for (int r = 0; r < g.numRows(); ++r) {
        out.emplace_back();
        for (int c = 0, n = g.numColumns(r); c < n; ++c) {
            g.getCell(r, c, v);
            out.back().push_back(text(v));
        }
    }
    return out;
}

bool blankWithoutDelimiter(const StringBuffer& line, char delim)
{
    for (unsigned i = 0; i < line.getSize(); ++i) {
        char c = line.getString()[i];
        if (c == delim || (c != ' ' && c != '\t' && c != '\r' && c != '\n'))
            return false;
    }
    return true;
}

// The grid's text loaded by a grid with the same options.
void reload(_vnGrid& g, const StringBuffer& saved, _vnGrid& again)
{
    LogNull log;
    again.setDelimiter(g.getDelimiter());
    again.m_escapeBackslash = g.m_escapeBackslash;
    again.m_hasColumnNames = g.m_hasColumnNames;
    again.m_autoTrim = g.m_autoTrim;
    again.m_crlf = g.m_crlf;
    again.loadCsvSb(saved, ',', log);
}

// What g writes reads back as g, less the blank lines without a delimiter
// at its end; with none of those, writing it again gives the same text.
void checkReadsBack(_vnGrid& g)
{
    LogNull log;
    StringBuffer saved;
    if (!g.saveToSb("utf-8", saved, log))
        std::abort();
    int kept = g.numRows();
    while (kept > 0 && blankWithoutDelimiter(*g.rowAt(kept - 1), g.getDelimiter()))
        --kept;
    Cells want = cellsOf(g);
    want.resize(static_cast<size_t>(kept) + 1);
    _vnGrid again;
    reload(g, saved, again);
    if (cellsOf(again) != want)
        std::abort();
    StringBuffer twice;
    if (kept == g.numRows() && (!again.saveToSb("utf-8", twice, log) || !twice.equals(saved)))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t opts = data[0];
    LogNull log;
    _vnGrid grid;
    if (opts & 1)
        grid.setDelimiter((opts & 2) ? '\t' : '|');
    grid.m_escapeBackslash = (opts & 4) != 0;
    grid.m_hasColumnNames = (opts & 8) != 0;
    grid.m_autoTrim = (opts & 16) != 0;
    grid.m_crlf = (opts & 32) != 0;
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(data + 1), static_cast<unsigned>(size - 1));
    int rows = grid.loadCsvSb(text, ',', log);
    // The grid's cell reader against the delimited-field rule it follows.
    StringBuffer cell, ref;
    for (int r = 0; r < rows && r < 200; ++r)
        for (int c = 0, n = grid.numColumns(r); c <= n && c < 50; ++c) {
            grid.getCell(r, c, cell);
            grid.rowAt(r)->getNthDelimited(static_cast<unsigned>(c), grid.getDelimiter(), true,
                                           grid.m_escapeBackslash, ref);
            if (grid.m_autoTrim)
                ref.trim2();
            if (!cell.equals(ref))
                std::abort();
        }
    checkReadsBack(grid);

    grid.indexOfColumnName("a");
    grid.getColumnName(3, cell);
    // Values with every character that needs quoting or escaping.
    StringBuffer v;
    v.append("x,\"y\"\\\r\n;|\t");
    grid.setCell(rows, 3, v);
    grid.setCell(0, 0, cell);
    grid.deleteCell(0, 1);
    grid.deleteColumn(opts & 3);
    grid.sortByColumn(opts & 1, (opts & 64) != 0, (opts & 128) != 0);
    grid.rowMatches(0, "*x*", false);
    checkReadsBack(grid);
    return 0;
}
