// The CSV grid fed arbitrary text: the first byte picks the options
// (explicit delimiter, backslash escapes, header row, trimming), the rest is
// loaded, every cell read, cells written and deleted, the rows sorted and the
// table saved and loaded again. Every input must end without a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "util/vnGrid.h"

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
    StringBuffer saved;
    grid.saveToSb("utf-8", saved, log);
    _vnGrid again;
    again.setDelimiter(grid.getDelimiter());
    again.m_escapeBackslash = grid.m_escapeBackslash;
    again.loadCsvSb(saved, ',', log);
    return 0;
}
