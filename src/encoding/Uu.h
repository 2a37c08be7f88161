// uuencode writer and reader: one begin/end section, or every section of a
// text (uuencoded attachments).
#pragma once

#include "core/StringBuffer.h"

class DataBuffer;
class ExtPtrArray;
class ExtIntArray;

class Uu {
public:
    Uu();
    virtual ~Uu();

    // Appends "begin <mode> <filename>", the data lines, "`" and "end", each
    // line ended by CR LF. An empty mode is "644", an empty name "file.dat".
    // Nothing for empty data.
    bool uu_encode(const DataBuffer& data, const char* mode, const char* filename, StringBuffer& out);

    bool uu_decode(const StringBuffer& text, DataBuffer& out);
    // text is NUL-terminated. With expectBegin the section starts after the
    // first "begin " line, whose file name is kept for uu_getFilename.
    bool uu_decode2(const char* text, bool expectBegin, DataBuffer& out);
    // The first section; mode and filename come from its begin line. A line
    // beginning with "end" also ends the section.
    bool uu_decode2aa(const char* text, DataBuffer& out, StringBuffer& mode, StringBuffer& filename);
    // Every section: a new DataBuffer in datas and a new StringBuffer (the
    // file name) in names for each one decoded; returns their number.
    int uu_decodeMultiple(const char* text, ExtPtrArray& datas, ExtPtrArray& names);
    int uu_decodeMultipleDb(DataBuffer& text, ExtPtrArray& datas, ExtPtrArray& names);

    const char* uu_getFilename() const { return m_filename.getString(); }

    // The line at p without its CR and LF; returns the position after it,
    // or null for null or empty text.
    static const char* getLine(const char* p, StringBuffer& line);
    // Position after the first line that begins with "begin " (any case);
    // null when there is none.
    static const char* getBegin(const char* p, StringBuffer& line);
    // Offsets of every "begin " in the text; returns how many were added.
    static int getBeginPoints(const char* text, ExtIntArray& offsets);

private:
    StringBuffer m_filename;
};
