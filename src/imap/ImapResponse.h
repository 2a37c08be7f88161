// One response of an IMAP server ("* ...", "tag ..." or "+ ..."): its text
// and its literals in order, as views into the records the engine read.
// The engine keeps a response either as one record per line, each literal
// a record of its own after the line that announces it, or as one record
// with its literals inline; a response cut from either reads the same.
#pragma once

#include <vector>

class ExtPtrArraySb;
class StringBuffer;

class ImapResponse {
public:
    struct Piece {
        const char* data;
        unsigned size;
        // The record holding the bytes (a literal's bytes may be moved out
        // of it); null for text that is not a record of its own.
        StringBuffer* record;
        bool literal;
    };

    std::vector<Piece> pieces;
    // The records it was cut from: [firstRecord, firstRecord + numRecords).
    int firstRecord = 0;
    int numRecords = 0;

    void clear();
    // The response that starts at records[index]; index moves past it.
    // False when index is past the last record.
    static bool cut(const ExtPtrArraySb& records, int& index, ImapResponse& out);
    // One text of its own (a line, literals inline).
    void setText(const char* text, unsigned len);
    // Its first text piece begins with prefix.
    bool beginsWith(const char* prefix, unsigned len) const;
    // Its text for a log line: the first line up to its CR or LF, at most
    // 200 bytes.
    void describe(StringBuffer& out) const;
    // Every piece in order (text and literals), as received.
    void appendAll(StringBuffer& out) const;
};
