#include "util/ClsCsv.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "encoding/EncodingConvert.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "io/FileSys.h"

namespace {

constexpr int kCpUtf8 = 65001;
constexpr int kCpUtf16Le = 1200;
constexpr int kCpUtf16Be = 1201;

}  // namespace

ClsCsv::ClsCsv() = default;

ClsCsv::~ClsCsv()
{
    CritSecExitor lock(this);
    m_grid.clear();
}

ClsCsv* ClsCsv::createNewCls() { return new (std::nothrow) ClsCsv(); }

// ---- properties ----

bool ClsCsv::flag(bool _vnGrid::*field)
{
    CritSecExitor lock(this);
    return m_grid.*field;
}

void ClsCsv::setFlag(bool _vnGrid::*field, bool on)
{
    CritSecExitor lock(this);
    m_grid.*field = on;
}

bool ClsCsv::get_AutoTrim() { return flag(&_vnGrid::m_autoTrim); }

void ClsCsv::put_AutoTrim(bool on) { setFlag(&_vnGrid::m_autoTrim, on); }

bool ClsCsv::get_Crlf() { return flag(&_vnGrid::m_crlf); }

void ClsCsv::put_Crlf(bool on) { setFlag(&_vnGrid::m_crlf, on); }

void ClsCsv::get_Delimiter(XString& out)
{
    CritSecExitor lock(this);
    char d = m_grid.getDelimiter();
    out.setFromAnsiN(&d, 1);
}

void ClsCsv::put_Delimiter(XString& delim)
{
    CritSecExitor lock(this);
    // The grid works on bytes: the first character in the ANSI code page.
    const char* a = delim.getAnsi();
    if (a && *a)
        m_grid.setDelimiter(*a);
}

bool ClsCsv::get_EscapeBackslash() { return flag(&_vnGrid::m_escapeBackslash); }

void ClsCsv::put_EscapeBackslash(bool on) { setFlag(&_vnGrid::m_escapeBackslash, on); }

bool ClsCsv::get_HasColumnNames() { return flag(&_vnGrid::m_hasColumnNames); }

void ClsCsv::put_HasColumnNames(bool on) { setFlag(&_vnGrid::m_hasColumnNames, on); }

int ClsCsv::get_NumColumns()
{
    CritSecExitor lock(this);
    if (m_grid.m_hasColumnNames) {
        int n = m_grid.getNumColumnNames();
        if (n != 0)
            return n;
    }
    return m_grid.numColumns(0);
}

int ClsCsv::get_NumRows()
{
    CritSecExitor lock(this);
    return m_grid.numRows();
}

// ---- loading and saving ----

bool ClsCsv::loadText(const StringBuffer& utf8, LogBase& log)
{
    m_grid.clear();
    m_grid.loadCsvSb(utf8, ',', log);
    return true;
}

bool ClsCsv::readFileText(XString& path, const char* charset, StringBuffer& out, LogBase& log)
{
    DataBuffer raw;
    if (!raw.loadFileX(path, &log))
        return false;
    const unsigned char* f = raw.getData2();
    unsigned n = raw.getSize();

    // A byte-order mark tells the encoding, whatever charset was named.
    int fromCp = 0;
    unsigned skip = 0;
    if (n >= 3 && f[0] == 0xEF && f[1] == 0xBB && f[2] == 0xBF) {
        fromCp = kCpUtf8;
        skip = 3;
    } else if (n >= 2 && f[0] == 0xFF && f[1] == 0xFE) {
        fromCp = kCpUtf16Le;
        skip = 2;
    } else if (n >= 2 && f[0] == 0xFE && f[1] == 0xFF) {
        fromCp = kCpUtf16Be;
        skip = 2;
    } else if (!charset) {
        fromCp = static_cast<int>(Psdk::getAnsiCodePage());
    } else {
        _vnCharset cs;
        if (cs.setByName(charset) && cs.getCodePage() != 0) {
            fromCp = cs.getCodePage();
        } else {
            log.LogError("Unknown charset; reading the file in the ANSI code page.");
            log.LogData("charset", charset);
            fromCp = static_cast<int>(Psdk::getAnsiCodePage());
        }
    }
    if (skip)
        raw.removeHead(skip);
    if (fromCp == kCpUtf8 || fromCp == 0)
        return out.takeFromDb(raw);
    DataBuffer utf8;
    EncodingConvert conv;
    conv.EncConvert(fromCp, kCpUtf8, raw.getData2(), raw.getSize(), utf8, log);
    raw.clearWithDeallocate();
    return out.takeConvertedOutput(utf8);
}

bool ClsCsv::LoadFromString(XString& text)
{
    return runMethod("LoadFromString", [&](LogBase& log) {
        if (m_verboseLogging)
            log.LogBracketed("csvIn", text.getUtf8());
        // The text is a document: a leading byte-order mark is not text.
        StringBuffer scratch;
        return loadText(text.getUtf8DocumentSb(scratch), log);
    });
}

bool ClsCsv::LoadFile(XString& path)
{
    return runMethod("LoadFile", [&](LogBase& log) {
        m_grid.clear();
        StringBuffer text;
        if (!readFileText(path, nullptr, text, log))
            return false;
        return loadText(text, log);
    });
}

bool ClsCsv::LoadFile2(XString& path, XString& charset)
{
    return runMethod("LoadFile2", [&](LogBase& log) {
        m_grid.clear();
        StringBuffer text;
        if (!readFileText(path, charset.getUtf8(), text, log))
            return false;
        return loadText(text, log);
    });
}

bool ClsCsv::SaveToString(XString& out)
{
    return runMethod("SaveToString", [&](LogBase& log) {
        out.clear();
        StringBuffer text;
        if (!m_grid.saveToSb("utf-8", text, log))
            return false;
        out.getUtf8Sb_rw().takeSb(text);
        return true;
    });
}

bool ClsCsv::saveFile(XString& path, const char* charset, LogBase& log)
{
    StringBuffer bytes;
    if (!m_grid.saveToSb(charset, bytes, log))
        return false;
    return FileSys::writeFileX(path, bytes.getString(), bytes.getSize(), &log);
}

bool ClsCsv::SaveFile(XString& path)
{
    return runMethod("SaveFile", [&](LogBase& log) { return saveFile(path, "ansi", log); });
}

bool ClsCsv::SaveFile2(XString& path, XString& charset)
{
    return runMethod("SaveFile2", [&](LogBase& log) { return saveFile(path, charset.getUtf8(), log); });
}

// ---- cells, rows and columns ----

int ClsCsv::columnIndex(XString& name, LogBase& log)
{
    int i = m_grid.indexOfColumnName(name.getUtf8());
    if (i < 0)
        log.LogError("Column not found.");
    return i;
}

bool ClsCsv::GetCell(int row, int col, XString& out)
{
    return runMethodFrame("GetCell", false, [&](LogBase&) {
        // Straight into the caller's UTF-8 store, which keeps its memory
        // from one cell to the next.
        out.weakClear();
        return m_grid.getCell(row, col, out.getUtf8Sb_rw());
    });
}

bool ClsCsv::GetCellByName(int row, XString& columnName, XString& out)
{
    return runMethod("GetCellByName", [&](LogBase& log) {
        out.clear();
        int col = columnIndex(columnName, log);
        StringBuffer v;
        if (col < 0 || !m_grid.getCell(row, col, v))
            return false;
        out.getUtf8Sb_rw().takeSb(v);
        return true;
    });
}

bool ClsCsv::SetCell(int row, int col, XString& content)
{
    return runMethodFrame("SetCell", false,
                          [&](LogBase&) { return m_grid.setCell(row, col, content.getUtf8Sb()); });
}

bool ClsCsv::SetCellByName(int row, XString& columnName, XString& content)
{
    return runMethodFrame("SetCellByName", false, [&](LogBase& log) {
        int col = columnIndex(columnName, log);
        return col >= 0 && m_grid.setCell(row, col, content.getUtf8Sb());
    });
}

bool ClsCsv::GetColumnName(int index, XString& out)
{
    return runMethodFrame("GetColumnName", false, [&](LogBase&) {
        out.clear();
        StringBuffer v;
        if (!m_grid.getColumnName(index, v))
            return false;
        out.getUtf8Sb_rw().takeSb(v);
        return true;
    });
}

bool ClsCsv::SetColumnName(int index, XString& name)
{
    return runMethodFrame("SetColumnName", false,
                          [&](LogBase&) { return m_grid.setColumnName(index, name.getUtf8Sb()); });
}

int ClsCsv::GetIndex(XString& columnName)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetIndex");
    return m_grid.indexOfColumnName(columnName.getUtf8());
}

int ClsCsv::GetNumCols(int row)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetNumCols");
    return m_grid.numColumns(row);
}

bool ClsCsv::DeleteRow(int row)
{
    return runMethodFrame("DeleteRow", false, [&](LogBase&) { return m_grid.deleteRow(row); });
}

bool ClsCsv::DeleteColumn(int col)
{
    return runMethodFrame("DeleteColumn", false, [&](LogBase&) { return m_grid.deleteColumn(col); });
}

bool ClsCsv::DeleteColumnByName(XString& columnName)
{
    return runMethod("DeleteColumnByName", [&](LogBase& log) {
        log.LogDataX("columnName", columnName);
        int col = columnIndex(columnName, log);
        if (col < 0)
            return false;
        log.LogDataLong("columnIndex", col);
        return m_grid.deleteColumn(col);
    });
}

bool ClsCsv::RowMatches(int row, XString& pattern, bool caseSensitive)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "RowMatches");
    return m_grid.rowMatches(row, pattern.getUtf8(), caseSensitive);
}

bool ClsCsv::SortByColumn(XString& columnName, bool ascending, bool caseSensitive)
{
    return runMethod("SortByColumn", [&](LogBase& log) {
        log.LogDataX("columnName", columnName);
        log.LogDataLong("bAscending", ascending ? 1 : 0);
        log.LogDataLong("bCaseSensitive", caseSensitive ? 1 : 0);
        int col = columnIndex(columnName, log);
        if (col < 0)
            return false;
        log.LogDataLong("columnIndex", col);
        return m_grid.sortByColumn(col, ascending, caseSensitive);
    });
}
