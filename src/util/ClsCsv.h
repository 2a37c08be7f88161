// The implementation of the public Csv class: one CSV grid with the object
// lock, the log, column-name lookups and the charsets of loads and saves.
#pragma once

#include "frame/ClsBase.h"
#include "util/vnGrid.h"

class DataBuffer;
class StringBuffer;
class XString;

class ClsCsv : public ClsBase {
public:
    ClsCsv();
    ~ClsCsv() override;

    ClsCsv(const ClsCsv&) = delete;
    ClsCsv& operator=(const ClsCsv&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ClsCsv* createNewCls();

    // ---- properties ----
    bool get_AutoTrim();
    void put_AutoTrim(bool on);
    bool get_Crlf();
    void put_Crlf(bool on);
    // One character; setting an empty text changes nothing.
    void get_Delimiter(XString& out);
    void put_Delimiter(XString& delim);
    bool get_EscapeBackslash();
    void put_EscapeBackslash(bool on);
    bool get_HasColumnNames();
    void put_HasColumnNames(bool on);
    int get_NumColumns();
    int get_NumRows();

    // ---- loading and saving ----
    bool LoadFromString(XString& text);
    bool LoadFile(XString& path);
    bool LoadFile2(XString& path, XString& charset);
    bool SaveToString(XString& out);
    bool SaveFile(XString& path);
    bool SaveFile2(XString& path, XString& charset);

    // ---- cells, rows and columns ----
    bool GetCell(int row, int col, XString& out);
    bool GetCellByName(int row, XString& columnName, XString& out);
    bool SetCell(int row, int col, XString& content);
    bool SetCellByName(int row, XString& columnName, XString& content);
    bool GetColumnName(int index, XString& out);
    bool SetColumnName(int index, XString& name);
    int GetIndex(XString& columnName);
    int GetNumCols(int row);
    bool DeleteRow(int row);
    bool DeleteColumn(int col);
    bool DeleteColumnByName(XString& columnName);
    bool RowMatches(int row, XString& pattern, bool caseSensitive);
    bool SortByColumn(XString& columnName, bool ascending, bool caseSensitive);

    // The grid itself, for the engines and tests of this subsystem.
    _vnGrid& grid() { return m_grid; }

private:
    // One of the grid's option flags, under the object lock.
    bool flag(bool _vnGrid::*field);
    void setFlag(bool _vnGrid::*field, bool on);
    // The file's text as UTF-8: a byte-order mark says what it is (and is
    // dropped), else it is read in charset (null: the ANSI code page).
    static bool readFileText(XString& path, const char* charset, StringBuffer& out, LogBase& log);
    bool loadText(const StringBuffer& utf8, LogBase& log);
    bool saveFile(XString& path, const char* charset, LogBase& log);
    // The mapped index of a column name, or -1 with "Column not found.".
    int columnIndex(XString& name, LogBase& log);

    _vnGrid m_grid;
};
