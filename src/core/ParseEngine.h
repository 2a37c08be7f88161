// Forward-only text cursor shared by the hand-written parsers (IMAP, MIME
// headers, HTML helpers, FTP replies...). It scans a private NUL-terminated
// copy of the text: the first NUL ends every scan, and the cursor never
// passes it.
#pragma once

#include "core/StringBuffer.h"

class DataBuffer;
class LogBase;

class ParseEngine {
public:
    ParseEngine();
    explicit ParseEngine(const char* text);
    explicit ParseEngine(const DataBuffer& bytes);
    // UTF-8 path; a byte-order mark in the file is decoded.
    ParseEngine(const char* path, bool& ok, LogBase* log);
    virtual ~ParseEngine();

    ParseEngine(const ParseEngine&) = delete;
    ParseEngine& operator=(const ParseEngine&) = delete;

    // ---- text ----
    // Both reset the cursor; a failed copy leaves the engine as it was.
    bool setString(const char* text);
    bool setStringSb(StringBuffer& sb);
    // The cursor stays where it is.
    bool peAppend(const char* text);
    bool appendN(const char* bytes, unsigned n);
    // Callers that edit it must not shorten it behind the cursor.
    StringBuffer& getBuffer() { return m_text; }
    // Removes every c from the cursor on.
    void eliminateChar(char c);
    bool atEnd() const { return m_text.getString()[m_cursor] == 0; }
    // 0 at the end (and the cursor stays).
    char consumeOneChar();

    // ---- skips (all stop at the end) ----
    void skipChars(const char* set);
    void skipUntil(const char* set);
    void skipUntilNotChar(char c);
    void skipUntilNotChar4(char a, char b, char c, char d);
    void skipUntilChar(char c);
    // False when it stopped on second; true on first or at the end.
    bool skipUntilChar2(char first, char second);
    // Nested parentheses; returns the closing ')' or 0 at the end.
    char skipUntilCloseParen();
    // Does not move: true when c comes before any byte of stopSet.
    bool lookaheadForChar(char c, const char* stopSet) const;

    // ---- captures: append to out (not cleared) and move past ----
    void captureChar(StringBuffer& out);
    // Unsigned decimal only; value is 0 unless digits were read.
    bool captureInteger(int& value);
    // Up to (not including) the next byte of set; returns the bytes taken.
    unsigned captureToNext(const char* set, StringBuffer& out);
    // A byte of set right after a backslash does not stop the capture.
    unsigned captureToNextSkipBackslash(const char* set, StringBuffer& out);
    // Sets of exactly the first 2, 4, 5 or 7 bytes of set.
    bool captureToNext2(const char* set, StringBuffer& out);
    bool captureToNext4(const char* set, StringBuffer& out);
    bool captureToNext5(const char* set, StringBuffer& out);
    bool captureToNext7(const char* set, StringBuffer& out);
    bool captureToNextChar(char c, StringBuffer& out);
    // A backslash and the byte after it never end the capture.
    bool captureToNextUnescapedChar(char c, StringBuffer& out);
    // Ignores c inside "..." or '...'; with an unclosed quote, falls back to
    // captureToNextChar from the starting point.
    bool captureToNextUnquotedChar(char c, StringBuffer& out);
    // Like the unquoted capture, but quotes inside ISO-2022-JP double-byte
    // runs are character halves, not attribute delimiters.
    bool captureToEndOfHtmlTag(char c, StringBuffer& out);

    // ---- seeks: on failure the cursor stays ----
    // Case-insensitive (ASCII); cursor on the start of the match.
    bool seek(const char* s);
    bool seekAndSkip(const char* s);
    bool seekAndSkipExact(const char* s);
    // Appends from the cursor through the end of the match.
    bool seekAndCopy(const char* s, StringBuffer& out);
    // Copies until depth, moved by open/close bytes, reaches 0; the bytes
    // seen are in out even when the end comes first (false).
    bool seekAndCopyToClosing(char open, char close, int depth, StringBuffer& out);

    StringBuffer m_text;
    // Start of m_text's bytes, for callers that read ahead themselves;
    // refreshed by every operation that may move the text. The scans
    // themselves always go through m_text, so edits made through
    // getBuffer() cannot leave them reading a released block.
    const char* m_data;
    // Index of the next byte to examine.
    int m_cursor;

private:
    void refresh() { m_data = m_text.getString(); }
    const char* base() const { return m_text.getString(); }
    const char* cur() const { return base() + m_cursor; }
    unsigned captureToSetN(const char* set, unsigned setLen, StringBuffer& out, bool& ok);
};
