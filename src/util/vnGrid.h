// The CSV table behind the public Csv class. Rows are kept as their CSV text
// (line ends excluded, quoted line breaks included) and cells are cut out of,
// or written into, a row's text on demand, so a loaded file is written back
// with the quoting it had. An optional header row carries the column names,
// mapped to their indexes.
#pragma once

#include "core/ExtIntArray.h"
#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"

class HashMap;
class LogBase;

class _vnGrid {
public:
    // Row and column indexes beyond these are refused (reading and removing,
    // writing).
    static constexpr unsigned kMaxReadIndex = 10000000;
    static constexpr unsigned kMaxWriteIndex = 1000000;

    _vnGrid();
    virtual ~_vnGrid();

    _vnGrid(const _vnGrid&) = delete;
    _vnGrid& operator=(const _vnGrid&) = delete;

    // ---- cells and rows ----
    int numRows() const { return m_rows.getSize(); }
    // 0 for a missing row; counted on first request, then remembered.
    int numColumns(int row);
    int getNumColumnNames() const;
    // An empty value with true for a column past the end of the row.
    bool getCell(int row, int col, StringBuffer& out) const;
    // Appends empty rows and cells as needed.
    bool setCell(int row, int col, const StringBuffer& value);
    bool deleteCell(int row, int col);
    bool deleteColumn(int col);
    bool deleteRow(int row);
    // The row's whole stored text against a wildcard pattern ("*" only).
    bool rowMatches(int row, const char* pattern, bool caseSensitive) const;
    bool getCellInt(int row, int col, int& out) const;
    bool setCellInt(int row, int col, int value);

    // ---- column names ----
    bool getColumnName(int index, StringBuffer& out) const;
    bool setColumnName(int index, const StringBuffer& name);
    int indexOfColumnName(const char* name) const;

    // ---- options ----
    // Also stops the automatic choice of delimiter on load, for good.
    void setDelimiter(char delim);
    char getDelimiter() const { return m_delimiter; }
    bool m_autoTrim;
    bool m_crlf;
    bool m_hasColumnNames;
    bool m_escapeBackslash;

    // ---- whole grid ----
    // Rows, header, counts and names; the options and delimiter stay.
    void clear();
    // Number of data rows loaded from CSV text (UTF-8).
    int loadCsvSb(const StringBuffer& text, char defaultDelimiter, LogBase& log);
    // A file in the ANSI code page; -1 when it cannot be read.
    int loadCsv(const char* path, char defaultDelimiter, LogBase& log);
    // The table as CSV in charset ("utf-8", "ansi" or a charset name; an
    // unknown name gives UTF-8), without a byte-order mark. False (logged)
    // when the charset lacks a character of the table; out is then empty.
    bool saveToSb(const char* charset, StringBuffer& out, LogBase& log);
    bool sortByColumn(int col, bool ascending, bool caseSensitive);

    // A row's stored CSV text; null for a row that does not exist.
    const StringBuffer* rowAt(int row) const;

private:
    // Where the last cell read began: the row's text, the grid's edit
    // generation and the reading rules it was found under.
    struct CellCursor {
        const StringBuffer* line;
        unsigned long generation;
        unsigned col;
        unsigned pos;
        char delimiter;
        bool escapes;
        bool inQuotes;
    };

    // The stored form of a value: quoted when it holds the delimiter, CR, LF
    // or a double quote, or when it is the only cell of its line and blank
    // or empty; backslashes doubled while they escape.
    void prepIncoming(const StringBuffer& value, bool onlyCell, StringBuffer& out) const;
    // A line of cellsBefore cells left with one empty or blank cell (a cell
    // next to it removed) gets it quoted, as setCell would store it.
    void quoteBlankOnlyCell(StringBuffer& line, int cellsBefore) const;
    // The line rebuilt from its cells, each in its stored form: a line that
    // reads back as the same cells whatever follows it.
    bool canonicalLine(const StringBuffer& line, StringBuffer& out) const;
    // A line that ends inside quotes (or after an escaping backslash)
    // becomes its canonical form.
    void mendOpenLine(StringBuffer& line, LogBase& log);
    bool readCell(const StringBuffer& line, unsigned col, StringBuffer& out) const;
    void rebuildColumnMap();
    // Keeps the counts array's growth step in proportion to the row count,
    // so that appending rows one by one stays linear.
    void growCountsStep();
    bool appendRow(StringBuffer* row);
    // The row's remembered count (-1 or 0 when not counted), forgetting
    // every count when the reading rules changed since they were made.
    int knownCount(int row);

    StringBuffer m_columnNames;
    HashMap* m_columnMap;
    ExtPtrArraySb m_rows;
    ExtIntArray m_counts;
    bool m_explicitDelimiter;
    char m_delimiter;
    // The reading rules the remembered counts were made under.
    char m_countsDelimiter;
    bool m_countsEscapes;
    // Bumped by every change of the rows, the header or the delimiter.
    unsigned long m_generation;
    mutable CellCursor m_cursor;
};
