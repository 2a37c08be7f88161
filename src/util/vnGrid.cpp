#include "util/vnGrid.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "core/DataBuffer.h"
#include "core/HashMap.h"
#include "core/VornObject.h"
#include "core/XString.h"
#include "core/vnHelpers.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"

namespace {

constexpr int kCpUtf8 = 65001;
constexpr int kColumnMapBuckets = 521;

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether a row is nothing but space, TAB, CR and LF.
bool isBlank(const StringBuffer& sb)
{
    const char* p = sb.getString();
    for (unsigned i = 0, n = sb.getSize(); i < n; ++i)
        if (!isWhite(p[i]))
            return false;
    return true;
}

// The delimiter the line's commas and semicolons suggest: a comma only when
// it is the more frequent. Those inside quotes (or escaped) separate
// nothing and are not counted: the line is counted by its cells.
char chooseDelimiter(const StringBuffer& line, bool escapes)
{
    return line.countColumns(',', true, escapes) > line.countColumns(';', true, escapes) ? ',' : ';';
}

}  // namespace

_vnGrid::_vnGrid()
    : m_autoTrim(false),
      m_crlf(true),
      m_hasColumnNames(false),
      m_escapeBackslash(false),
      m_columnMap(nullptr),
      m_explicitDelimiter(false),
      m_delimiter(','),
      m_countsDelimiter(','),
      m_countsEscapes(false),
      m_generation(0),
      m_cursor{nullptr, 0, 0, 0, ',', false, false}
{
    m_rows.m_ownsObjects = true;
}

_vnGrid::~_vnGrid()
{
    m_rows.removeAllObjects();
    delete m_columnMap;
}

const StringBuffer* _vnGrid::rowAt(int row) const
{
    return row < 0 ? nullptr : m_rows.sbAt(row);
}

bool _vnGrid::readCell(const StringBuffer& line, unsigned col, StringBuffer& out) const
{
    // The rules of StringBuffer::getNthDelimited, with the value copied in
    // runs between the quotes and escapes rather than byte by byte: every
    // cell read of a loaded table comes through here. The buffer keeps its
    // memory for the next cell.
    out.weakClear();
    const char* p = line.getString();
    const unsigned n = line.getSize();
    if (col > kMaxReadIndex || n == 0)
        return true;
    const char d = m_delimiter;
    const bool esc = m_escapeBackslash;
    unsigned i = 0;
    unsigned field = 0;
    bool inQuotes = false;
    // Reading the cells of a row in order continues from where the last
    // read of the same unchanged row began, rather than from its start.
    CellCursor& cur = m_cursor;
    if (cur.line == &line && cur.generation == m_generation && cur.delimiter == d && cur.escapes == esc &&
        cur.col <= col) {
        i = cur.pos;
        field = cur.col;
        inQuotes = cur.inQuotes;
    }
    // To the start of the cell; a doubled quote toggles twice, which leaves
    // the quoted state as one literal quote does.
    while (field < col) {
        if (i >= n)
            return true;   // a cell past the end of the line reads as empty
        char c = p[i++];
        if (esc && c == '\\')
            ++i;
        else if (c == '"')
            inQuotes = !inQuotes;
        else if (!inQuotes && c == d)
            ++field;
    }
    cur = CellCursor{&line, m_generation, col, i, d, esc, inQuotes};
    unsigned run = i;
    // appendN drops the trailing NULs of what it appends; a NUL in a cell
    // is kept, as byte-by-byte reading keeps it.
    auto flush = [&](unsigned end) {
        unsigned k = end;
        while (k > run && p[k - 1] == 0)
            --k;
        if (k > run && !out.appendN(p + run, k - run))
            return false;
        for (; k < end; ++k)
            if (!out.appendChar(0))
                return false;
        return true;
    };
    while (i < n) {
        char c = p[i];
        if (esc && c == '\\') {
            // The backslash goes; the byte after it is taken as it is.
            if (!flush(i))
                return false;
            run = ++i;
            if (i < n)
                ++i;
            continue;
        }
        if (c == '"') {
            if (!flush(i))
                return false;
            if (inQuotes && i + 1 < n && p[i + 1] == '"') {
                // A doubled quote inside quotes: the second one is kept.
                run = i + 1;
                i += 2;
                continue;
            }
            inQuotes = !inQuotes;
            run = ++i;
            continue;
        }
        if (!inQuotes && c == d)
            break;
        ++i;
    }
    return flush(i);
}

int _vnGrid::knownCount(int row)
{
    // Counts made under other reading rules (a delimiter or the escapes
    // changed since) no longer hold.
    if (m_countsDelimiter != m_delimiter || m_countsEscapes != m_escapeBackslash) {
        for (int i = 0, n = m_counts.getSize(); i < n; ++i)
            m_counts.setAt(i, -1);
        m_countsDelimiter = m_delimiter;
        m_countsEscapes = m_escapeBackslash;
    }
    return m_counts.elementAt(row);
}

int _vnGrid::numColumns(int row)
{
    const StringBuffer* sb = rowAt(row);
    if (!sb)
        return 0;
    int known = knownCount(row);
    if (known > 0)
        return known;
    int n = sb->countColumns(m_delimiter, true, m_escapeBackslash);
    m_counts.setAt(row, n);
    return n;
}

int _vnGrid::getNumColumnNames() const
{
    return m_columnNames.countColumns(m_delimiter, true, m_escapeBackslash);
}

bool _vnGrid::getCell(int row, int col, StringBuffer& out) const
{
    out.weakClear();
    const StringBuffer* sb = col < 0 ? nullptr : rowAt(row);
    if (!sb)
        return false;
    readCell(*sb, static_cast<unsigned>(col), out);
    if (m_autoTrim)
        out.trim2();
    return true;
}

void _vnGrid::prepIncoming(const StringBuffer& value, bool onlyCell, StringBuffer& out) const
{
    out.clear();
    const char* v = value.getString();
    unsigned n = value.getSize();
    // The only cell of a line, empty or blank, is quoted: written as it is
    // the line would read as no cell (or be dropped at the end of a file).
    bool quote = onlyCell && isBlank(value);
    for (unsigned i = 0; i < n && !quote; ++i)
        quote = v[i] == m_delimiter || v[i] == '\r' || v[i] == '\n' || v[i] == '"';
    // While a backslash escapes on reading, one written as it is would eat
    // the byte after it (a delimiter, the closing quote): it is doubled.
    bool escape = m_escapeBackslash && std::memchr(v, '\\', n) != nullptr;
    if (!quote && !escape) {
        out.append(value);
        return;
    }
    if (quote)
        out.appendChar('"');
    for (unsigned i = 0; i < n; ++i) {
        char c = v[i];
        if (c == '"' || (escape && c == '\\'))
            out.appendChar(c);
        out.appendChar(c);
    }
    if (quote)
        out.appendChar('"');
}

void _vnGrid::quoteBlankOnlyCell(StringBuffer& line, int cellsBefore) const
{
    if (cellsBefore < 2 || !isBlank(line) || line.containsChar(m_delimiter))
        return;
    StringBuffer stored;
    prepIncoming(line, true, stored);
    line.takeSb(stored);
}

void _vnGrid::growCountsStep()
{
    int n = m_counts.getSize();
    if (m_counts.getExtendSize() < n / 2)
        m_counts.setExtendSize(n / 2 + 25);
}

bool _vnGrid::appendRow(StringBuffer* row)
{
    ++m_generation;
    if (!row)
        return false;
    if (!m_rows.appendSb(row)) {
        StringBuffer::deleteSb(row);
        return false;
    }
    growCountsStep();
    if (!m_counts.append(-1)) {
        StringBuffer::deleteSb(static_cast<StringBuffer*>(m_rows.pop()));
        return false;
    }
    return true;
}

bool _vnGrid::setCell(int row, int col, const StringBuffer& value)
{
    ++m_generation;
    if (row < 0 || col < 0)
        return false;
    while (m_rows.getSize() <= row)
        if (!appendRow(StringBuffer::createNewSB()))
            return false;
    StringBuffer* sb = m_rows.sbAt(row);
    if (!sb)
        return false;
    StringBuffer stored;
    prepIncoming(value, col == 0 && numColumns(row) <= 1, stored);
    if (!sb->setNthDelimited(static_cast<unsigned>(col), m_delimiter, true, m_escapeBackslash, stored))
        return static_cast<unsigned>(col) > kMaxWriteIndex;
    int known = knownCount(row);
    if (known > 0 && col >= known)
        m_counts.setAt(row, col + 1);
    return true;
}

bool _vnGrid::deleteCell(int row, int col)
{
    ++m_generation;
    if (row < 0 || col < 0 || !rowAt(row) || col >= numColumns(row))
        return false;
    StringBuffer* sb = m_rows.sbAt(row);
    const int before = numColumns(row);
    if (!sb->removeNthDelimited(static_cast<unsigned>(col), m_delimiter, true, m_escapeBackslash))
        return false;
    quoteBlankOnlyCell(*sb, before);
    int known = knownCount(row);
    if (known > 0)
        m_counts.setAt(row, known - 1);
    return true;
}

bool _vnGrid::deleteColumn(int col)
{
    ++m_generation;
    if (col < 0)
        return false;
    if (m_hasColumnNames) {
        const int before = getNumColumnNames();
        if (m_columnNames.removeNthDelimited(static_cast<unsigned>(col), m_delimiter, true, m_escapeBackslash))
            quoteBlankOnlyCell(m_columnNames, before);
        rebuildColumnMap();
    }
    for (int row = 0, n = numRows(); row < n; ++row)
        deleteCell(row, col);
    return true;
}

bool _vnGrid::deleteRow(int row)
{
    ++m_generation;
    if (!rowAt(row))
        return false;
    StringBuffer::deleteSb(static_cast<StringBuffer*>(m_rows.removeAt(row)));
    m_counts.deleteAt(row);
    return true;
}

bool _vnGrid::rowMatches(int row, const char* pattern, bool caseSensitive) const
{
    const StringBuffer* sb = rowAt(row);
    if (!sb || !pattern)
        return false;
    return wildcardMatch(sb->getString(), pattern, caseSensitive);
}

bool _vnGrid::getCellInt(int row, int col, int& out) const
{
    StringBuffer v;
    if (!getCell(row, col, v) || v.getSize() == 0)
        return false;
    out = v.intValue();
    return true;
}

bool _vnGrid::setCellInt(int row, int col, int value)
{
    StringBuffer v;
    v.append(value);
    return setCell(row, col, v);
}

bool _vnGrid::getColumnName(int index, StringBuffer& out) const
{
    out.clear();
    if (static_cast<unsigned>(index) > kMaxWriteIndex)
        return false;
    return readCell(m_columnNames, static_cast<unsigned>(index), out);
}

bool _vnGrid::setColumnName(int index, const StringBuffer& name)
{
    ++m_generation;
    if (static_cast<unsigned>(index) > kMaxWriteIndex)
        return false;
    if (!m_columnMap && !(m_columnMap = HashMap::createNewObject(kColumnMapBuckets)))
        return false;
    StringBuffer previous;
    readCell(m_columnNames, static_cast<unsigned>(index), previous);
    m_columnMap->hashDeleteSb(name);
    m_columnMap->hashDeleteSb(previous);
    VornInt* v = VornInt::createNewObject2(index);
    if (!v || !m_columnMap->hashInsertSb(name, v))
        return false;
    StringBuffer stored;
    prepIncoming(name, index == 0 && getNumColumnNames() <= 1, stored);
    if (!m_columnNames.setNthDelimited(static_cast<unsigned>(index), m_delimiter, true, m_escapeBackslash, stored))
        return false;
    m_hasColumnNames = true;
    return true;
}

int _vnGrid::indexOfColumnName(const char* name) const
{
    if (!name || !m_columnMap)
        return -1;
    VornInt* v = static_cast<VornInt*>(m_columnMap->hashLookup(name));
    return v ? v->m_value : -1;
}

void _vnGrid::rebuildColumnMap()
{
    if (m_columnMap)
        m_columnMap->hashClear();
    int n = getNumColumnNames();
    if (n == 0)
        return;
    if (!m_columnMap && !(m_columnMap = HashMap::createNewObject(kColumnMapBuckets)))
        return;
    StringBuffer name;
    for (int i = 0; i < n; ++i) {
        readCell(m_columnNames, static_cast<unsigned>(i), name);
        name.trim2();
        // A repeated name maps to its last column.
        VornInt* v = VornInt::createNewObject2(i);
        if (!v || !m_columnMap->hashInsertSb(name, v))
            return;
    }
}

void _vnGrid::setDelimiter(char delim)
{
    ++m_generation;
    m_delimiter = delim;
    m_explicitDelimiter = true;
}

void _vnGrid::clear()
{
    ++m_generation;
    m_rows.removeAllObjects();
    m_counts.clear();
    m_columnNames.clear();
    if (m_columnMap)
        m_columnMap->hashClear();
}

bool _vnGrid::canonicalLine(const StringBuffer& line, StringBuffer& out) const
{
    out.clear();
    const int n = line.countColumns(m_delimiter, true, m_escapeBackslash);
    StringBuffer value, stored;
    for (int i = 0; i < n; ++i) {
        if (i && !out.appendChar(m_delimiter))
            return false;
        if (!readCell(line, static_cast<unsigned>(i), value))
            return false;
        prepIncoming(value, n == 1, stored);
        if (!out.append(stored))
            return false;
    }
    return true;
}

void _vnGrid::mendOpenLine(StringBuffer& line, LogBase& log)
{
    if (!line.endsOpen(m_escapeBackslash))
        return;
    StringBuffer mended;
    if (!canonicalLine(line, mended))
        return;
    line.takeSb(mended);
    ++m_generation;
    log.LogInfo("The last line ends inside quotes: its cells are kept as read and the line is closed.");
}

int _vnGrid::loadCsvSb(const StringBuffer& text, char defaultDelimiter, LogBase& log)
{
    ++m_generation;
    LogContextExitor ctx(log, "loadCsvSb");
    if (!m_explicitDelimiter)
        m_delimiter = defaultDelimiter;
    char d[2] = {m_delimiter, 0};
    log.LogData("delimiter", d);
    log.LogDataLong("explicitDelimiter", m_explicitDelimiter ? 1 : 0);

    m_rows.removeAllObjects();
    m_counts.clear();
    if (m_columnMap)
        m_columnMap->hashClear();

    // Memory running out part-way keeps the lines split so far.
    text.splitByLineEndings(m_rows, true, m_escapeBackslash);
    log.LogDataLong("lineCount", m_rows.getSize());

    bool chose = false;
    if (m_hasColumnNames && m_rows.getSize() > 0) {
        StringBuffer* header = static_cast<StringBuffer*>(m_rows.removeAt(0));
        m_columnNames.takeSb(*header);
        StringBuffer::deleteSb(header);
        if (!m_explicitDelimiter) {
            m_delimiter = chooseDelimiter(m_columnNames, m_escapeBackslash);
            log.LogInfo(m_delimiter == ',' ? "Auto-choosing comma for delimiter."
                                           : "Auto-choosing semicolon for delimiter.");
            chose = true;
        }
        mendOpenLine(m_columnNames, log);
        rebuildColumnMap();
    }

    // Blank lines at the end (the text after a final line break among them)
    // are not rows; a line that holds the delimiter is a row of cells, blank
    // or empty ones included. The kept rows keep their text as it was read.
    int dropped = 0;
    while (m_rows.getSize() > 0) {
        StringBuffer* last = m_rows.sbAt(m_rows.getSize() - 1);
        if (last && (!isBlank(*last) || last->containsChar(m_delimiter)))
            break;
        StringBuffer::deleteSb(static_cast<StringBuffer*>(m_rows.pop()));
        ++dropped;
    }
    if (dropped)
        log.LogDataLong("numTrailingEmptyRows", dropped);
    int rows = m_rows.getSize();
    log.LogDataLong("numRows", rows);

    if (rows > 0 && !m_explicitDelimiter && !chose) {
        m_delimiter = chooseDelimiter(*m_rows.sbAt(0), m_escapeBackslash);
        log.LogInfo(m_delimiter == ',' ? "Auto-choosing comma for delimiter"
                                       : "Auto-choosing semi-colon for delimiter");
    }
    // Only the last line can end inside quotes: every other one ended at a
    // line break outside them.
    if (rows > 0)
        mendOpenLine(*m_rows.sbAt(rows - 1), log);

    int step = m_counts.getExtendSize();
    if (step < rows)
        m_counts.setExtendSize(rows + 25);
    for (int i = 0; i < rows; ++i)
        if (!m_counts.append(-1))
            break;
    m_counts.setExtendSize(step);
    m_countsDelimiter = m_delimiter;
    m_countsEscapes = m_escapeBackslash;
    return rows;
}

int _vnGrid::loadCsv(const char* path, char defaultDelimiter, LogBase& log)
{
    StringBuffer text;
    if (!path || !text.loadFromFileAnsi(path, &log))
        return -1;
    text.cvAnsiToUtf8(log);
    return loadCsvSb(text, defaultDelimiter, log);
}

bool _vnGrid::saveToSb(const char* charset, StringBuffer& out, LogBase& log)
{
    out.clear();
    const char* eol = m_crlf ? "\r\n" : "\n";
    unsigned eolLen = m_crlf ? 2 : 1;
    unsigned long long total = 0;
    for (int i = 0, n = numRows(); i < n; ++i)
        if (const StringBuffer* sb = m_rows.sbAt(i))
            total += sb->getSize() + eolLen;
    if (m_hasColumnNames)
        total += m_columnNames.getSize() + eolLen;
    if (total < 0xFFFFFF00ull)
        out.expectNumBytes(static_cast<unsigned>(total));
    // A line that ends open (its reading rules changed since it was
    // stored) would take the line end and the lines after it into its last
    // cell: it is written in the form that reads back to its cells.
    StringBuffer mended;
    auto appendLine = [&](const StringBuffer& line) {
        const StringBuffer* text = &line;
        if (line.endsOpen(m_escapeBackslash) && canonicalLine(line, mended))
            text = &mended;
        return out.append(*text) && out.appendN(eol, eolLen);
    };
    if (m_hasColumnNames && !appendLine(m_columnNames))
        return false;
    for (int i = 0, n = numRows(); i < n; ++i) {
        const StringBuffer* sb = m_rows.sbAt(i);
        if (sb && !appendLine(*sb))
            return false;
    }

    // "ansi" names the ANSI code page; an unknown name leaves UTF-8.
    _vnCharset cs;
    if (!charset || !cs.setByName(charset) || cs.getCodePage() == 0 || cs.getCodePage() == kCpUtf8 ||
        out.getSize() == 0)
        return true;
    XString text;
    text.takeFromUtf8Sb(out);
    DataBuffer converted;
    if (!text.getConvertedExact(cs, false, converted, log))
        return false;
    return out.takeConvertedOutput(converted);
}

bool _vnGrid::sortByColumn(int col, bool ascending, bool caseSensitive)
{
    ++m_generation;
    if (static_cast<unsigned>(col) > kMaxWriteIndex)
        return false;
    const int n = numRows();
    if (n < 2)
        return true;

    // Each row's key is read once (as getCell reads it); the rows and their
    // counts are then put in the order the keys were sorted into.
    std::vector<StringBuffer> keys;
    std::vector<int> order;
    std::vector<VornObject*> rows;
    std::vector<int> counts;
    try {
        keys.resize(static_cast<size_t>(n));
        order.resize(static_cast<size_t>(n));
        rows.resize(static_cast<size_t>(n));
        counts.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        getCell(i, col, keys[static_cast<size_t>(i)]);
        order[static_cast<size_t>(i)] = i;
    }
    auto before = [caseSensitive, ascending](const StringBuffer& a, const StringBuffer& b) {
        int c = caseSensitive ? std::strcmp(a.getString(), b.getString())
                              : vnStrCompareNoCase(a.getString(), b.getString());
        return ascending ? c < 0 : c > 0;
    };
    // A merge sort: n log n comparisons whatever the keys (no input makes it
    // quadratic), and rows with equal keys keep their order.
    try {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return before(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)]);
        });
    } catch (const std::bad_alloc&) {
        return false;
    }

    for (int i = 0; i < n; ++i) {
        rows[static_cast<size_t>(i)] = m_rows.elementAt(i);
        counts[static_cast<size_t>(i)] = m_counts.elementAt(i);
    }
    for (int i = 0; i < n; ++i) {
        int from = order[static_cast<size_t>(i)];
        m_rows.setAt(i, rows[static_cast<size_t>(from)]);
        m_counts.setAt(i, counts[static_cast<size_t>(from)]);
    }
    return true;
}
