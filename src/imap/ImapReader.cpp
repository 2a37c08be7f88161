/*
 * Reads a server response of the IMAP grammar left to right, one token at a time. The response is
 * a row of pieces, text or literal, and the cursor is a piece index plus a byte offset: peek looks
 * at it, tryChar and the token methods move it, and head, flagList, fetchItemName and the skip
 * methods are built on them. A malformed token is recorded in m_fault by fail, after which further
 * token reads return false, so a caller can chain several reads and look at the outcome once. A
 * false without a fault means that something optional was not there.
 */
#include "imap/ImapReader.h"

#include <cstring>

#include "frame/LogBase.h"
#include "imap/ImapFlags.h"

namespace {

// ATOM-CHAR: no CTL, SP or atom-special ( ) { % * " \ ]. Bytes from 0x80 up
// are taken: servers send them in keywords and mailbox names.
bool isAtomChar(int c)
{
    // The test against 0x20 comes first and also turns away peek's -1 and a NUL; strchr would
    // match a NUL against its own string's terminator.
    return c > 0x20 && c != 0x7F && !std::strchr("(){%*\"\\]", c);
}

// What a value nobody reads may hold in an atom-like token: anything but
// SP, CTL, parentheses and quotes (flags with their backslash, sections
// with their brackets, list wildcards).
bool isValueChar(int c)
{
    return c > 0x20 && c != 0x7F && c != '(' && c != ')' && c != '"';
}

// ASTRING-CHAR: an atom's bytes and "]" (also in flags, as servers send).
bool isAstringChar(int c) { return isAtomChar(c) || c == ']'; }

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Folds ASCII letters only, so the locale has no say. Lengths are not checked here: word calls it
// once both sides are known to hold n bytes.
bool sameWord(const char* a, const char* b, unsigned n)
{
    for (unsigned i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = (char)(x - 32);
        if (y >= 'a' && y <= 'z')
            y = (char)(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace

ImapReader::ImapReader(const ImapResponse& response)
    : m_response(response), m_piece(0), m_at(0), m_fault(nullptr)
{
}

// The first message stays, so an outer method failing in turn does not cover the more exact one
// from within. Only the pointer is kept, so the text must outlive the reader, as string literals
// do.
bool ImapReader::fail(const char* what)
{
    if (!m_fault)
        m_fault = what;
    return false;
}

void ImapReader::logFault(const char* context, const ImapResponse& response, LogBase& log) const
{
    if (context)
        log.LogError(context);
    log.LogData("imapGrammarError", m_fault ? m_fault : "");
    StringBuffer line;
    response.describe(line);
    log.LogDataSb("imapResponse", line);
}

const ImapResponse::Piece* ImapReader::piece() const
{
    return m_piece < m_response.pieces.size() ? &m_response.pieces[m_piece] : nullptr;
}

// -1 covers four cases: past the last piece, on a literal piece, at a piece's end, and at CR or
// LF. Scanning loops therefore need no bounds check of their own. The unsigned cast keeps bytes
// from 0x80 up apart from -1; a NUL comes back as 0 and does not count as an end.
int ImapReader::peek() const
{
    const ImapResponse::Piece* p = piece();
    if (!p || p->literal || m_at >= p->size)
        return -1;
    unsigned char c = (unsigned char)p->data[m_at];
    if (c == '\r' || c == '\n')
        return -1;
    return c;
}

bool ImapReader::atEnd() const
{
    return peek() < 0;
}

// A mismatch leaves the cursor in place and sets no fault, which suits optional characters; expect
// is the form for required ones.
bool ImapReader::tryChar(char c)
{
    if (m_fault || peek() != (unsigned char)c)
        return false;
    ++m_at;
    return true;
}

bool ImapReader::expect(char c, const char* what)
{
    if (m_fault)
        return false;
    if (tryChar(c))
        return true;
    return fail(what);
}

// Needs at least one space but takes a whole run as one separator; skipSpaces also accepts none.
bool ImapReader::sp()
{
    if (m_fault)
        return false;
    if (peek() != ' ')
        return fail("expected a space");
    while (peek() == ' ')
        ++m_at;
    return true;
}

void ImapReader::skipSpaces()
{
    while (!m_fault && peek() == ' ')
        ++m_at;
}

// "* 12 FETCH" gives number 12 and word FETCH, "* OK" only a word, and "A1 OK" a tag and a word.
// The cursor stops right after the word, so the separator before the remainder is still unread.
bool ImapReader::head(ImapHead& out)
{
    out.tag.clear();
    out.word.clear();
    out.numbered = false;
    out.number = 0;
    if (m_fault)
        return false;
    if (tryChar('*')) {
        out.kind = ImapHead::Untagged;
        if (!sp())
            return false;
        if (isDigit(peek())) {
            out.numbered = true;
            if (!number(out.number) || !sp())
                return false;
        }
        return atom(out.word);
    }
    if (tryChar('+')) {
        out.kind = ImapHead::Continuation;
        // The space is optional, so a bare "+" passes too; the text after it stays unread and word
        // stays empty.
        tryChar(' ');
        return true;
    }
    out.kind = ImapHead::Tagged;
    // tag = 1*<any ASTRING-CHAR except "+">
    while (isAtomChar(peek()) || peek() == ']') {
        out.tag.appendChar((char)peek());
        ++m_at;
    }
    if (out.tag.getSize() == 0)
        return fail("a response begins with neither *, + nor a tag");
    return sp() && atom(out.word);
}

// start may lie before the cursor, so that bytes already passed are copied as well. Emptiness is
// judged from the cursor instead, so such a prefix alone is not enough. One accepted byte also
// proves that piece() is not null below.
bool ImapReader::takeWhile(bool (*accept)(int), unsigned start, const char* what, StringBuffer& out)
{
    unsigned from = m_at;
    while (accept(peek()))
        ++m_at;
    if (m_at == from)
        return fail(what);
    out.appendN(piece()->data + start, m_at - start);
    return true;
}

bool ImapReader::atom(StringBuffer& out)
{
    out.clear();
    return !m_fault && takeWhile(isAtomChar, m_at, "expected an atom", out);
}

// Matches a whole atom, not a prefix: for "NIL", the input "NILX" runs to 4 bytes against 3 and
// the cursor goes back. No match is not a fault, so the caller can try another form.
bool ImapReader::word(const char* w)
{
    if (m_fault)
        return false;
    const ImapResponse::Piece* p = piece();
    unsigned at = m_at;
    while (isAtomChar(peek()))
        ++m_at;
    unsigned n = (unsigned)std::strlen(w);
    if (p && m_at - at == n && n && sameWord(p->data + at, w, n))
        return true;
    m_at = at;
    return false;
}

bool ImapReader::number64(uint64_t& out)
{
    out = 0;
    if (m_fault)
        return false;
    if (!isDigit(peek()))
        return fail("expected a number");
    while (isDigit(peek())) {
        uint64_t d = (uint64_t)(peek() - '0');
        // Tests before multiplying, so out never passes 2^63-1. With out at 922337203685477580, a
        // next digit 7 still fits, while 8 lowers the bound to 922337203685477579 and fails.
        if (out > (UINT64_C(0x7FFFFFFFFFFFFFFF) - d) / 10)
            return fail("a number is out of range");
        out = out * 10 + d;
        ++m_at;
    }
    return true;
}

bool ImapReader::number(uint32_t& out)
{
    out = 0;
    uint64_t v = 0;
    if (!number64(v))
        return false;
    // 4294967295 is the largest value taken; out stays 0 on failure.
    if (v > 0xFFFFFFFFull)
        return fail("a number is out of range");
    out = (uint32_t)v;
    return true;
}

bool ImapReader::nil()
{
    return word("NIL");
}

bool ImapReader::quoted(StringBuffer& out)
{
    const ImapResponse::Piece* p = piece();
    if (!tryChar('"'))
        return fail("expected a quoted string");
    while (true) {
        // Plain bytes are copied in runs, each ending at a quote, a backslash or a byte that may
        // not stand here. This scan reads the piece directly, so it needs its own check against
        // p->size.
        unsigned run = m_at;
        while (m_at < p->size) {
            char c = p->data[m_at];
            if (c == '"' || c == '\\' || c == '\r' || c == '\n' || c == '\0')
                break;
            ++m_at;
        }
        out.appendN(p->data + run, m_at - run);
        if (m_at >= p->size)
            return fail("a quoted string is not closed");
        char c = p->data[m_at];
        if (c == '"') {
            ++m_at;
            return true;
        }
        if (c != '\\')
            return fail(c == '\0' ? "a quoted string holds a NUL" : "a quoted string is not closed");
        // "\" quoted-special; any other escaped byte is kept as written.
        if (m_at + 1 >= p->size || p->data[m_at + 1] == '\r' || p->data[m_at + 1] == '\n' || p->data[m_at + 1] == 0)
            return fail("a quoted string is not closed");
        char e = p->data[m_at + 1];
        if (e != '"' && e != '\\')
            out.appendChar('\\');
        out.appendChar(e);
        m_at += 2;
    }
}

// Reads {n}, {n+} or, with binary set, ~{n}, then CR LF and n bytes. The bytes are either a
// literal piece of their own or follow inline in the same piece; both forms leave the cursor just
// behind them.
bool ImapReader::literal(StringBuffer& out, bool binary, bool take)
{
    if (tryChar('~') && !binary)
        return fail("a literal8 stands where a string must");
    if (!expect('{', "expected a literal"))
        return false;
    uint64_t n = 0;
    if (!number64(n)) {
        // fail would keep number64's general message, so that is dropped first. No earlier fault
        // can be lost, since expect has already returned false if there was one.
        m_fault = nullptr;
        return fail("a literal has no byte count");
    }
    tryChar('+');
    if (!expect('}', "a literal's byte count is not closed"))
        return false;
    const ImapResponse::Piece* p = piece();
    if (!p || m_at + 2 > p->size || p->data[m_at] != '\r' || p->data[m_at + 1] != '\n')
        return fail("a literal's byte count is not followed by CR LF");
    m_at += 2;
    const auto& pieces = m_response.pieces;
    // The count line must end its piece exactly and a literal piece must come next; otherwise the
    // bytes are looked for inline.
    if (m_at == p->size && m_piece + 1 < pieces.size() && pieces[m_piece + 1].literal) {
        const ImapResponse::Piece& lit = pieces[m_piece + 1];
        if ((uint64_t)lit.size != n)
            return fail("a literal's bytes differ from its count");
        // The record is handed to takeSb only when the caller asked for it and out is empty; in
        // other cases the bytes are appended.
        if (take && lit.record && out.getSize() == 0)
            out.takeSb(*lit.record);
        else
            out.appendN(lit.data, lit.size);
        // Steps over both the text piece with the count and the literal piece, to the start of the
        // text that continues the response.
        m_piece += 2;
        m_at = 0;
        return true;
    }
    // Compared in 64 bits before n is narrowed to unsigned, so a huge count cannot wrap round and
    // pass.
    if ((uint64_t)(p->size - m_at) < n)
        return fail("a literal ends before its byte count");
    out.appendN(p->data + m_at, (unsigned)n);
    m_at += (unsigned)n;
    return true;
}

bool ImapReader::string(StringBuffer& out, bool binary)
{
    out.clear();
    if (m_fault)
        return false;
    int c = peek();
    if (c == '"')
        return quoted(out);
    if (c == '{' || c == '~')
        return literal(out, binary, false);
    return fail("expected a string");
}

bool ImapReader::nstring(StringBuffer& out, bool& isNil, bool binary, bool take)
{
    out.clear();
    isNil = false;
    if (m_fault)
        return false;
    // NIL and "" both leave out empty; isNil tells them apart. A quoted "NIL" starts with a quote
    // and is read as an ordinary string.
    if (nil()) {
        isNil = true;
        return true;
    }
    int c = peek();
    if (c == '{' || c == '~')
        return literal(out, binary, take);
    return string(out, binary);
}

bool ImapReader::astring(StringBuffer& out)
{
    out.clear();
    if (m_fault)
        return false;
    // A "~" is not sent to string here, because it may begin a plain atom such as ~user.
    int c = peek();
    if (c == '"' || c == '{')
        return string(out);
    return takeWhile(isAstringChar, m_at, "expected an atom or a string", out);
}

bool ImapReader::flag(StringBuffer& out)
{
    out.clear();
    if (m_fault)
        return false;
    // Saved before the backslash is consumed, so that \Seen is copied with it, and a backslash
    // with no name after it is a fault.
    unsigned start = m_at;
    if (tryChar('\\') && tryChar('*')) {
        out.append("\\*");
        return true;
    }
    return takeWhile(isAstringChar, start, "expected a flag", out);
}

// The names are joined with single spaces and handed to setFlags only once the list has closed, so
// a malformed list leaves flags cleared. "()" and a space before the closing parenthesis are
// accepted.
bool ImapReader::flagList(ImapFlags& flags)
{
    flags.clearImapFlags();
    if (!expect('(', "expected a flag list"))
        return false;
    StringBuffer all, one;
    skipSpaces();
    while (!tryChar(')')) {
        if (!flag(one))
            return false;
        if (all.getSize())
            all.appendChar(' ');
        all.append(one);
        if (peek() == ' ')
            sp();
        else if (peek() != ')')
            return fail("a flag list is not closed");
    }
    flags.setFlags(all);
    return true;
}

bool ImapReader::fetchItemName(StringBuffer& out)
{
    out.clear();
    if (m_fault)
        return false;
    auto upper = [](int c) { return (char)(c >= 'a' && c <= 'z' ? c - 32 : c); };
    while (isAtomChar(peek()) && peek() != '[') {
        out.appendChar(upper(peek()));
        ++m_at;
    }
    if (out.getSize() == 0)
        return fail("expected a FETCH item");
    if (tryChar('[')) {
        out.appendChar('[');
        int depth = 0;
        // n counts loop turns, and a quoted string is one turn whatever its length.
        for (unsigned n = 0;; ++n) {
            int c = peek();
            if (c < 0)
                return fail("a section is not closed");
            if (n > 4096)
                return fail("a section is longer than the reader takes");
            // Quoted text keeps its case, and a "]" or parenthesis inside it does not affect the
            // section's end or depth.
            if (c == '"') {
                StringBuffer q;
                if (!quoted(q))
                    return false;
                out.appendChar('"');
                out.append(q);
                out.appendChar('"');
                continue;
            }
            ++m_at;
            // Within parentheses a "]" is an ordinary byte, so a header list left open runs on to
            // the end of the line and fails there.
            if (c == ']' && depth == 0) {
                out.appendChar(']');
                break;
            }
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (depth == 0)
                    return fail("a section's header list is not opened");
                --depth;
            }
            out.appendChar(upper(c));
        }
    }
    if (tryChar('<')) {
        uint32_t origin = 0;
        if (!number(origin) || !expect('>', "a partial's origin is not closed"))
            return false;
        out.appendChar('<');
        out.append(origin);
        out.appendChar('>');
    }
    return true;
}

// Calls skipList for a nested list, which calls back for each element; depth rises by one per list
// and bounds the recursion. Literals are read with binary set, so a literal8 can be skipped as
// well.
bool ImapReader::skipOne(int depth)
{
    if (m_fault)
        return false;
    int c = peek();
    if (c == '(')
        return skipList(depth + 1);
    StringBuffer dropped;
    if (c == '"')
        return quoted(dropped);
    if (c == '{' || c == '~')
        return literal(dropped, true, false);
    unsigned start = m_at;
    while (isValueChar(peek()) && peek() != '{')
        ++m_at;
    if (m_at == start)
        return fail("expected a value");
    return true;
}

bool ImapReader::skipList(int depth)
{
    if (depth > kMaxNesting)
        return fail("lists nest deeper than 100 levels");
    if (!expect('(', "expected a list"))
        return false;
    // Spaces between elements are optional, so adjacent lists as in "((...)(...))" pass. A literal
    // element moves the cursor to a later piece and the loop carries on there.
    while (true) {
        skipSpaces();
        if (tryChar(')'))
            return true;
        if (atEnd())
            return fail("a list is not closed");
        if (!skipOne(depth))
            return false;
    }
}

bool ImapReader::skipValue()
{
    return skipOne(0);
}

// Does not look at m_fault, so it also yields the remaining text after a failed read. It stops at
// CR, LF or the piece's end, leaving the line break unread.
void ImapReader::restOfLine(StringBuffer& out)
{
    out.clear();
    const ImapResponse::Piece* p = piece();
    unsigned start = m_at;
    while (peek() >= 0)
        ++m_at;
    if (p && m_at > start)
        out.appendN(p->data + start, m_at - start);
}

// "[CAPABILITY IMAP4rev1]" gives code CAPABILITY and value IMAP4rev1. Without a "[" it returns
// false and sets no fault, as the code is optional; once the bracket is open, a bad atom or a
// missing "]" is a fault.
bool ImapReader::respTextCode(StringBuffer& code, StringBuffer& value)
{
    code.clear();
    value.clear();
    if (m_fault || !tryChar('['))
        return false;
    if (!atom(code))
        return false;
    const ImapResponse::Piece* p = piece();
    if (tryChar(' ')) {
        unsigned start = m_at;
        while (peek() >= 0 && peek() != ']')
            ++m_at;
        value.appendN(p->data + start, m_at - start);
    }
    return expect(']', "a response code is not closed");
}
