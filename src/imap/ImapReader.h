// The reader of IMAP server responses by the formal syntax of RFC 3501 and
// RFC 9051: a cursor over one response (ImapResponse) that reads its tokens
// (atoms, numbers, quoted strings with their escapes, literals and
// literal8, NIL, nested parenthesised lists) and the start of a response.
// The grammar's words compare without ASCII case. The first token that
// breaks the grammar stops the reader with a fault that names it; every
// later read fails, so a caller checks once at the end.
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"
#include "imap/ImapResponse.h"

class ImapFlags;
class LogBase;

// How a response begins: "*" with an optional number and its word, a tag
// and its status word, or "+".
struct ImapHead {
    enum Kind { Untagged, Tagged, Continuation };
    Kind kind = Untagged;
    StringBuffer tag;
    bool numbered = false;
    uint32_t number = 0;
    // The response word as sent (FETCH, EXISTS, SEARCH, OK, ...); compare
    // it without case.
    StringBuffer word;
    bool is(const char* w) const { return word.equalsIgnoreCase(w); }
};

class ImapReader {
public:
    // Lists inside lists (extension data, unknown FETCH items) nest at most
    // this deep.
    static constexpr int kMaxNesting = 100;

    explicit ImapReader(const ImapResponse& response);

    bool ok() const { return m_fault == nullptr; }
    const char* fault() const { return m_fault; }
    // Records the first fault; always false.
    bool fail(const char* what);
    // "what broke the grammar" and the response's first line, as log lines.
    void logFault(const char* context, const ImapResponse& response, LogBase& log) const;

    // ---- the cursor ----
    // Nothing but the response's line end follows.
    bool atEnd() const;
    // Bytes read of the current piece (of the whole text, for a response
    // held as one text).
    unsigned offset() const { return m_at; }
    // The next byte, or -1 at the line end.
    int peek() const;
    // Consumes c when it is next.
    bool tryChar(char c);
    // The byte c, or a fault naming what was expected.
    bool expect(char c, const char* what);
    // One space; a server's doubled spaces are taken as one.
    bool sp();
    void skipSpaces();

    // ---- tokens ----
    // How the response begins; the cursor then stands after the word (the
    // status word of a tagged line, the first word of "+" text).
    bool head(ImapHead& out);
    // 1*ATOM-CHAR (8-bit bytes are taken, as servers send them in keywords).
    bool atom(StringBuffer& out);
    // The next atom equals w (without case); consumed only when it does.
    bool word(const char* w);
    // number (32 bits) and number64 (63 bits).
    bool number(uint32_t& out);
    bool number64(uint64_t& out);
    // NIL as a word; consumed only when it stands there.
    bool nil();
    // string: quoted or literal; literal8 (~{n}) only where binary is true.
    bool string(StringBuffer& out, bool binary = false);
    // nstring: NIL or a string. take: a literal held in a record of its own
    // is moved out of it rather than copied.
    bool nstring(StringBuffer& out, bool& isNil, bool binary = false, bool take = false);
    // astring: an atom (with "]" allowed) or a string.
    bool astring(StringBuffer& out);
    // flag: ["\"] atom, or "\*".
    bool flag(StringBuffer& out);
    // "(" [flag *(SP flag)] ")" into flags (replaced).
    bool flagList(ImapFlags& flags);
    // The name of a FETCH item in upper case: its word, a section in
    // brackets (header lists and quoted strings inside it included) and a
    // partial's "<origin>".
    bool fetchItemName(StringBuffer& out);
    // Any one value: an atom, number, string, NIL or a list of values.
    bool skipValue();
    // The rest of the line as text (resp-text), without its CR LF.
    void restOfLine(StringBuffer& out);
    // "[" atom [SP text] "]" at the start of resp-text; false (without a
    // fault) when no code stands there.
    bool respTextCode(StringBuffer& code, StringBuffer& value);

private:
    const ImapResponse::Piece* piece() const;
    // Bytes from start on while accept holds for each past the cursor; a
    // fault (what) when none does.
    bool takeWhile(bool (*accept)(int), unsigned start, const char* what, StringBuffer& out);
    bool literal(StringBuffer& out, bool binary, bool take);
    bool quoted(StringBuffer& out);
    bool skipList(int depth);
    bool skipOne(int depth);

    const ImapResponse& m_response;
    size_t m_piece;
    unsigned m_at;
    const char* m_fault;
};
