// Compact list of non-empty strings held back to back in one buffer.
#pragma once

#include "core/ExtIntArray.h"
#include "core/StringBuffer.h"

class XString;

class _vnStringTable {
public:
    _vnStringTable();
    virtual ~_vnStringTable();

    _vnStringTable(const _vnStringTable&) = delete;
    _vnStringTable& operator=(const _vnStringTable&) = delete;

    static _vnStringTable* createNewObject();

    // An empty s adds nothing and gives false.
    bool appendToTable(const StringBuffer& s);
    unsigned numStrings() const { return m_count; }
    void preAllocate(unsigned bytes, unsigned extend);
    bool getString(unsigned i, StringBuffer& out) const;
    // Not NUL-terminated at the string's end.
    const char* getStringPtrN(unsigned i, unsigned& len) const;
    bool findSubstring(const StringBuffer& text, bool caseSensitive, StringBuffer& out) const;
    void splitToTable(const char* text, char delim, bool quotes, bool escapes);
    bool loadFromFile(XString& path);
    bool saveToFile(XString& path);

private:
    unsigned m_count;
    StringBuffer m_storage;
    ExtIntArray m_offsets;
    ExtIntArray m_lengths;
};
