// A session record of named binary chunks (the socket class keeps its
// traffic here), rendered as escaped text or hexadecimal. Each distinct
// chunk name is numbered once; chunks refer to their name by number.
#pragma once

#include "core/ExtIntArray.h"
#include "core/ExtPtrArray.h"
#include "core/HashMap.h"

class DataBuffer;
class XString;

class DataLog {
public:
    DataLog();
    virtual ~DataLog();

    DataLog(const DataLog&) = delete;
    DataLog& operator=(const DataLog&) = delete;

    void append(const char* name, const DataBuffer& data);
    // The bytes of data from index start to its end.
    void append1(const char* name, const DataBuffer& data, unsigned start);
    // bytes[start .. size); nothing when size <= start. A null name is
    // "unnamed".
    void append2(const char* name, const unsigned char* bytes, unsigned size, unsigned start);
    // Drops the chunks; names keep their numbers.
    void clear();
    int getNumChunks() const { return m_chunkNums.getSize(); }

    // Appends every non-empty chunk as CR LF, name, ": ", then the chunk in
    // hexadecimal for format "hex" (any case), else escaped; then CR LF.
    void toString(const char* format, XString& out);

    static void toEscapedString(const DataBuffer& data, XString& out, int lineLength);
    static void toHex(const DataBuffer& data, XString& out, int lineLength);
    // Escaped on one line, keeping tab, LF and CR and leaving quotes and '?'
    // as they are.
    static void toEscapedString2(const DataBuffer& data, XString& out);
    // Reads the escapes of both forms, skipping unescaped white space (the
    // line breaks of the first form); false at a malformed escape or another
    // control character, with the bytes before it kept.
    static bool fromEscapedString(XString& text, DataBuffer& out);

private:
    int m_nextNumber;
    HashMap m_nameToNum;
    HashMap m_numToName;
    ExtIntArray m_chunkNums;
    ExtPtrArray m_chunks;
};
