// StringBuffer: splitting into parts, tokenizing, the fields of one delimited
// row, name=value attributes, and leading-run captures for hand-written
// parsers.
#include "core/StringBuffer.h"

#include <cstring>

#include "core/ExtPtrArray.h"
#include "core/ExtPtrArraySb.h"

namespace {

inline bool isWhite(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool isAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool isHexDigit(unsigned char c)
{
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Membership in a NUL-terminated byte set; the terminator is not a member.
inline bool inSet(const char* set, unsigned setLen, char c)
{
    // The length test comes first so that memchr is not called with a null set, which splitBytes
    // passes when it splits at line ends.
    return setLen != 0 && std::memchr(set, c, setLen) != nullptr;
}

// The caller owns the part it gets. On failure the half-built part is deleted here and null is
// returned.
StringBuffer* newPart(const char* p, unsigned n)
{
    StringBuffer* sb = StringBuffer::createNewSB();
    if (!sb)
        return nullptr;
    // Every byte of the part is added: appendN would drop the NULs it ends
    // with, so those are added one by one.
    unsigned body = n;
    // Finds where the trailing NULs begin. For the five bytes 'a', 0, 'b', 0, 0 body becomes 3:
    // the inner NUL goes through appendN with the rest, and two are added singly.
    while (body > 0 && p[body - 1] == 0)
        --body;
    bool ok = sb->appendN(p, body);
    for (unsigned k = body; ok && k < n; ++k)
        ok = sb->appendChar(0);
    if (!ok) {
        StringBuffer::deleteSb(sb);
        return nullptr;
    }
    sb->minimizeMemoryUsage();
    return sb;
}

// A new part handed to add, which takes ownership when it returns true.
template <class Add>
bool addNewPart(const char* p, unsigned n, Add add)
{
    StringBuffer* sb = newPart(p, n);
    if (!sb)
        return false;
    // If the list refuses the part, nobody else owns it, so it has to be deleted here.
    if (!add(sb)) {
        StringBuffer::deleteSb(sb);
        return false;
    }
    return true;
}

bool addPart(ExtPtrArraySb& out, const char* p, unsigned n)
{
    return addNewPart(p, n, [&out](StringBuffer* sb) { return out.appendSb(sb); });
}

bool addToken(ExtPtrArray& out, const char* p, unsigned n)
{
    return addNewPart(p, n, [&out](StringBuffer* sb) { return out.appendObject(sb); });
}

// Walks a row and yields the positions of the delimiters that count: those
// outside quotes and not escaped. isDelim(c) says which bytes delimit.
template <class IsDelim>
struct DelimScanner {
    const char* d;
    unsigned n;
    IsDelim isDelim;
    bool quotes;
    bool escapes;
    // Always one past the last byte consumed. splitBytes reads it as the start of the next part
    // and moves it on to skip the LF of a CR LF pair.
    unsigned i = 0;
    // The quote and escape states carry over from one call of next to the following one, and
    // endsOpen reads them once the row is used up.
    bool inQuotes = false;
    bool escaped = false;

    DelimScanner(const char* data, unsigned len, IsDelim dl, bool q, bool e)
        : d(data), n(len), isDelim(dl), quotes(q), escapes(e)
    {
    }

    // Index of the next counted delimiter, or n when none is left.
    unsigned next()
    {
        // For the row a,"b,c",d with a comma as delimiter and quotes on, successive calls return
        // 1, 7 and then 9, the length; the comma at 4 lies inside quotes.
        while (i < n) {
            char c = d[i++];
            // This test must come first: a byte after a backslash is neither a quote nor a
            // delimiter nor the start of another escape.
            if (escaped) {
                escaped = false;
                continue;
            }
            if (escapes && c == '\\') {
                escaped = true;
                continue;
            }
            if (quotes && c == '"') {
                inQuotes = !inQuotes;
                continue;
            }
            if (!inQuotes && isDelim(c))
                return i - 1;
        }
        return n;
    }
};

template <class IsDelim>
DelimScanner<IsDelim> scanDelims(const char* data, unsigned len, IsDelim isDelim, bool quotes, bool escapes)
{
    return DelimScanner<IsDelim>(data, len, isDelim, quotes, escapes);
}

// The scanner of the single-delimiter row operations.
inline auto scanRow(const char* data, unsigned len, char delim, bool quotes, bool escapes)
{
    // The return type is deduced because a lambda's type has no name. delim is captured by value,
    // since the scanner outlives this function's parameter.
    return scanDelims(data, len, [delim](char c) { return c == delim; }, quotes, escapes);
}

// One pass of the delimiter splitters. With lineEnds the delimiters are CR
// and LF, a CR LF pair counting once.
bool splitBytes(const char* d, unsigned n, const char* delims, unsigned nDelims, bool lineEnds, bool quotes,
                bool escapes, ExtPtrArraySb& out)
{
    // An empty text gives no part at all, while any other text gives at least one.
    if (n == 0)
        return true;
    auto scan = scanDelims(
        d, n,
        [=](char c) { return lineEnds ? (c == '\r' || c == '\n') : inSet(delims, nDelims, c); },
        quotes, escapes);
    unsigned start = 0;
    for (unsigned at = scan.next(); at < n; at = scan.next()) {
        if (!addPart(out, d + start, at - start))
            return false;
        // The LF behind a CR is stepped over in the scanner itself; otherwise the next call would
        // return it and add an empty part.
        if (lineEnds && d[at] == '\r' && at + 1 < n && d[at + 1] == '\n')
            ++scan.i;
        start = scan.i;
    }
    // The last part is added even when it is empty, so "a,b," yields "a", "b" and "". After a
    // failure, the parts added so far stay in the list.
    return addPart(out, d + start, n - start);
}

// The tokenizer's scan: emit(p, len, isDelimToken) for each token in order,
// the final (possibly empty) token included. Stops when emit returns false.
template <class Emit>
void scanTokens(const char* d, unsigned n, const char* set, Emit emit)
{
    if (n == 0)
        return;
    unsigned setLen = set ? (unsigned)std::strlen(set) : 0;
    bool inQuotes = false;
    bool escaped = false;
    unsigned start = 0;
    for (unsigned i = 0; i < n; ++i) {
        char c = d[i];
        if (escaped) {
            escaped = false;
            continue;
        }
        // The token is a slice of the input, so quotes and backslashes stay in it; they only keep
        // the bytes they protect from ending it.
        if (c == '"') {
            inQuotes = !inQuotes;
            continue;
        }
        if (c == '\\') {
            escaped = true;
            continue;
        }
        if (inQuotes)
            continue;
        if (isWhite((unsigned char)c)) {
            // The test on start drops the empty tokens that runs of blanks would otherwise
            // produce. Blanks are tested before the set, so a blank listed in the set still gives
            // no token of its own.
            if (i > start && !emit(d + start, i - start, false))
                return;
            start = i + 1;
        } else if (inSet(set, setLen, c)) {
            if (i > start && !emit(d + start, i - start, false))
                return;
            // A delimiter is a token too. For "a+ b" with the set "+", the calls deliver "a", then
            // "+" flagged as a delimiter, then "b".
            if (!emit(d + i, 1, true))
                return;
            start = i + 1;
        }
    }
    // Text that ends in a blank or a delimiter delivers an empty token here, which tokenize adds
    // to its list and tokenCount leaves out.
    emit(d + start, n - start, false);
}

} // namespace

// ---- splitting into a list ----

bool StringBuffer::split(ExtPtrArraySb& out, char delim, bool quotes, bool escapes) const
{
    checkValidity();
    // delim is passed as a set of one byte with its length, so it needs no terminator, and a NUL
    // can serve as the delimiter.
    return splitBytes(m_data, m_length, &delim, 1, false, quotes, escapes, out);
}

bool StringBuffer::split2(ExtPtrArraySb& out, const char* delims, bool quotes, bool escapes) const
{
    checkValidity();
    // A null set has no members, so a text that is not empty comes back as one part.
    unsigned nDelims = delims ? (unsigned)std::strlen(delims) : 0;
    return splitBytes(m_data, m_length, delims, nDelims, false, quotes, escapes, out);
}

bool StringBuffer::splitAndTrim(ExtPtrArraySb& out, char delim, bool quotes, bool escapes) const
{
    checkValidity();
    int first = out.getSize();
    bool ok = split(out, delim, quotes, escapes);
    // Only the parts of this call: what the caller already held is left alone.
    int n = out.getSize();
    for (int i = first; i < n; ++i) {
        StringBuffer* sb = out.sbAt(i);
        if (sb)
            sb->trim2();
    }
    return ok;
}

bool StringBuffer::splitByLineEndings(ExtPtrArraySb& out, bool quotes, bool escapes) const
{
    checkValidity();
    return splitBytes(m_data, m_length, nullptr, 0, true, quotes, escapes, out);
}

bool StringBuffer::splitIntoLines(ExtPtrArraySb& out, unsigned unused) const
{
    (void)unused;
    checkValidity();
    if (m_length == 0)
        return true;
    // This method is const, so the line ends are converted in a copy.
    StringBuffer copy;
    if (!copy.appendN(m_data, m_length))
        return false;
    copy.toLF();
    // Quotes and escapes are off, so a line end inside quotes splits as well.
    return copy.split2(out, "\r\n", false, false);
}

bool StringBuffer::splitUsingBoundary(const StringBuffer& boundary, ExtPtrArraySb& out, int maxParts) const
{
    checkValidity();
    boundary.checkValidity();
    const char* d = m_data;
    unsigned n = m_length;
    if (n == 0)
        return true;
    const char* b = boundary.getString();
    unsigned bLen = boundary.getSize();
    // An empty boundary separates nothing; without this test the skip loop
    // below would never advance.
    if (bLen == 0)
        return addPart(out, d, n);

    // The bound is tested before memcmp so that the comparison never reads past the text.
    auto boundaryAt = [&](unsigned pos) { return pos + bLen <= n && std::memcmp(d + pos, b, bLen) == 0; };
    int count = 0;
    unsigned pos = 0;
    while (pos < n) {
        // Boundaries in a row, at the start or at the end are skipped, so no empty parts arise:
        // "--A--B--" with the boundary "--" gives "A" and "B".
        while (boundaryAt(pos))
            pos += bLen;
        if (pos >= n)
            break;
        // The byte at pos is known not to start a boundary, so the part has at least one byte and
        // each round moves forward.
        unsigned end = pos + 1;
        while (end < n && !boundaryAt(end))
            ++end;
        if (!addPart(out, d + pos, end - pos))
            return false;
        ++count;
        // Once the limit is reached, the rest of the text is dropped and not added as a last part.
        // Zero or a negative maxParts means no limit.
        if (maxParts > 0 && count >= maxParts)
            break;
        pos = end;
    }
    return true;
}

// ---- tokens ----

void StringBuffer::tokenize(ExtPtrArray& out, const char* set) const
{
    checkValidity();
    // A token that cannot be added ends the scan; those added before it stay in the list.
    scanTokens(m_data, m_length, set,
               [&out](const char* p, unsigned n, bool) { return addToken(out, p, n); });
}

void StringBuffer::tokenizeCPP(ExtPtrArray& out) const
{
    tokenize(out, "*;(){}&+=[],!~");
}

int StringBuffer::tokenCount(const char* set) const
{
    checkValidity();
    int count = 0;
    scanTokens(m_data, m_length, set, [&count](const char*, unsigned n, bool isDelim) {
        // Delimiter tokens and the empty last one do not count, so "a, b " with the set "," gives
        // 2.
        if (n != 0 && !isDelim)
            ++count;
        return true;
    });
    return count;
}

// ---- delimited fields of one row ----

int StringBuffer::countColumns(char delim, bool quotes, bool escapes) const
{
    checkValidity();
    if (m_length == 0)
        return 0;
    auto scan = scanRow(m_data, m_length, delim, quotes, escapes);
    // There is one more column than there are counted delimiters, so "a,,b" has 3, while an empty
    // row returned 0 above.
    int count = 1;
    while (scan.next() < m_length)
        ++count;
    return count;
}

bool StringBuffer::endsOpen(bool escapes) const
{
    checkValidity();
    if (!escapes) {
        // Every quote toggles: the parity of their count, found a run at a
        // time.
        bool open = false;
        const char* end = m_data + m_length;
        // Each find flips the state and the search goes on one byte later. When the last byte is a
        // quote, the next search covers zero bytes and ends the loop.
        for (const char* q = m_data; m_length && (q = (const char*)std::memchr(q, '"', (size_t)(end - q))); ++q)
            open = !open;
        return open;
    }
    // No byte counts as a delimiter here, so one call of next runs through the whole row and
    // leaves the final state behind.
    auto scan = scanDelims(m_data, m_length, [](char) { return false; }, true, true);
    scan.next();
    // A row that ends in a single unescaped backslash is open too, because the byte it escapes has
    // not come yet.
    return scan.inQuotes || scan.escaped;
}

bool StringBuffer::getNthDelimited(unsigned n, char delim, bool quotes, bool escapes, StringBuffer& out) const
{
    checkValidity();
    out.clear();
    if (n > 10000000 || m_length == 0)
        return false;

    // The walk is done here and not with the scanner, because the field is decoded on the way:
    // enclosing quotes and escaping backslashes are left out of it.
    unsigned field = 0;
    bool inQuotes = false;
    bool escaped = false;
    for (unsigned i = 0; i < m_length; ++i) {
        char c = m_data[i];
        if (escaped) {
            // An escaped byte is taken as it is, so a backslash followed by the delimiter adds the
            // delimiter to the field.
            escaped = false;
            if (field == n && !out.appendChar(c))
                return false;
            continue;
        }
        if (escapes && c == '\\') {
            escaped = true;
            continue;
        }
        if (quotes && c == '"') {
            // A doubled quote inside quotes stands for one quote.
            if (inQuotes && i + 1 < m_length && m_data[i + 1] == '"') {
                // The second quote is skipped here so that it does not end the quoted part: "a""b"
                // in quotes gives a"b.
                ++i;
                if (field == n && !out.appendChar('"'))
                    return false;
                continue;
            }
            inQuotes = !inQuotes;
            continue;
        }
        if (!inQuotes && c == delim) {
            // Field n is complete once the delimiter behind it is passed, so the rest of the row
            // need not be read.
            if (++field > n)
                break;
            continue;
        }
        if (field == n && !out.appendChar(c))
            return false;
    }
    // True means that the field exists, even if it is empty: "a," has a field 1, but "a,b" has no
    // field 2.
    return field >= n;
}

bool StringBuffer::setNthDelimited(unsigned n, char delim, bool quotes, bool escapes, const StringBuffer& value)
{
    checkValidity();
    if (n > 1000000)
        return false;

    // The new row is built aside, so a failed allocation (or value being
    // this very object) leaves the row as it was.
    StringBuffer row;
    // An empty row gets n delimiters ahead of the value: with n = 2 and a comma, "v" becomes
    // ",,v".
    if (m_length == 0) {
        bool ok = n > 0 ? row.appendCharN(delim, n) && row.append(value)
                        : (value.getSize() == 0 ? row.appendChar(delim) : row.append(value));
        if (!ok)
            return false;
        takeSb(row);
        return true;
    }

    auto scan = scanRow(m_data, m_length, delim, quotes, escapes);
    unsigned delims = 0;
    unsigned start = 0;
    // Leaves start at the first byte of field n, or stops early when the row has fewer delimiters
    // than that.
    while (delims < n) {
        unsigned p = scan.next();
        if (p >= m_length)
            break;
        ++delims;
        start = p + 1;
    }
    bool ok;
    if (delims < n) {
        // Missing fields are filled in as empty ones. "a,b" with n = 4 has one delimiter, so three
        // more are added: "a,b,,,v". The value goes in without added quotes, so one that contains
        // the delimiter must come already quoted.
        ok = row.appendN(m_data, m_length) && row.appendCharN(delim, n - delims) && row.append(value);
    } else {
        // For the last field this is m_length and nothing follows the value. In "a,b,c" with n =
        // 1, start is 2 and end is 3, so "X" gives "a,X,c".
        unsigned end = scan.next();
        ok = row.appendN(m_data, start) && row.append(value) && row.appendN(m_data + end, m_length - end);
    }
    if (!ok)
        return false;
    takeSb(row);
    return true;
}

bool StringBuffer::removeNthDelimited(unsigned n, char delim, bool quotes, bool escapes)
{
    checkValidity();
    if (n > 10000000 || m_length == 0)
        return false;

    auto scan = scanRow(m_data, m_length, delim, quotes, escapes);
    // before: the delimiter ahead of field n; after: the one that ends it.
    unsigned before = m_length;
    unsigned after = scan.next();
    for (unsigned k = 0; k < n; ++k) {
        // No delimiter ends the current field, so it is the last one and field n does not exist;
        // the row has not been touched yet.
        if (after >= m_length)
            return false;
        before = after;
        after = scan.next();
    }
    // One delimiter must go with the field. The first field has none ahead of it, so the one
    // behind it goes: "a,b,c" becomes "b,c".
    if (n == 0) {
        if (after >= m_length)
            chopAt(0);
        else
            removeChunk(0, after + 1);
    } else if (after >= m_length) {
        // The last field goes together with the delimiter ahead of it, so "a,b,c" with n = 2
        // becomes "a,b" and no empty field is left at the end.
        chopAt(before);
    } else {
        // The delimiter ahead goes and the one behind stays: for "a,b,c" with n = 1, two bytes
        // from position 1 are removed, giving "a,c".
        removeChunk(before, after - before);
    }
    return true;
}

// ---- pairs and attributes ----

bool StringBuffer::separate(char c, StringBuffer& left, StringBuffer& right) const
{
    // Splits at the first c only, so "a=b=c" at '=' gives "a" and "b=c". Both sides are appended
    // without clearing or trimming the targets, which stay untouched when c is absent.
    const char* p = m_length ? static_cast<const char*>(std::memchr(m_data, c, m_length)) : nullptr;
    if (!p)
        return false;
    unsigned pos = (unsigned)(p - m_data);
    if (pos > 0)
        left.appendN(m_data, pos);
    if (pos + 1 < m_length)
        right.appendN(p + 1, m_length - pos - 1);
    return true;
}

void StringBuffer::splitAttrValue(StringBuffer& name, StringBuffer& value, bool unquote) const
{
    checkValidity();
    // The outputs are cleared before this text is read, so neither may be this very object.
    name.clear();
    value.clear();
    const char* d = m_data;
    unsigned n = m_length;
    unsigned i = 0;
    while (i < n && isWhite((unsigned char)d[i]))
        ++i;
    if (i >= n)
        return;
    unsigned nameStart = i;
    // Without a '=' the whole text becomes the name and the value stays empty.
    while (i < n && d[i] != '=')
        ++i;
    name.appendN(d + nameStart, i - nameStart);
    name.trim2();
    if (i >= n)
        return;
    ++i;
    while (i < n && isWhite((unsigned char)d[i]))
        ++i;
    if (unquote && i < n && d[i] == '"')
        ++i;
    if (i < n)
        value.appendN(d + i, n - i);
    value.trim2();
    // The closing quote is looked for after trimming, so blanks behind it do not hide it. With
    // unquote, id = "x y" gives the name id and the value x y.
    if (unquote && value.lastChar() == '"')
        value.shorten(1);
}

// ---- leading runs ----

namespace {

// Appends the run to sb and returns its length, by which a parser can advance p. The result is 0
// for a null p, for no matching byte and for a failed append.
template <class Pred>
unsigned captureRun(StringBuffer& sb, const char* p, Pred inRun)
{
    if (!p)
        return 0;
    unsigned n = 0;
    // The NUL is tested before inRun, so a predicate that would accept it, like the one in
    // captureLine, cannot run past the end.
    while (p[n] != 0 && inRun((unsigned char)p[n]))
        ++n;
    if (n == 0 || !sb.appendN(p, n))
        return 0;
    return n;
}

} // namespace

unsigned StringBuffer::captureDecimal(const char* p)
{
    return captureRun(*this, p, isDigit);
}

unsigned StringBuffer::captureHex(const char* p)
{
    // A "0x" prefix is not understood: for "0x1F" the run is "0" and the result is 1.
    return captureRun(*this, p, isHexDigit);
}

unsigned StringBuffer::captureWS(const char* p)
{
    return captureRun(*this, p, isWhite);
}

unsigned StringBuffer::captureIdentifier(const char* p)
{
    // A digit is accepted in first place too, so a caller that must rule out "9a" has to check the
    // first byte.
    return captureRun(*this, p, [](unsigned char c) { return isAsciiLetter(c) || isDigit(c) || c == '_'; });
}

unsigned StringBuffer::captureAlpha(const char* p)
{
    return captureRun(*this, p, isAsciiLetter);
}

unsigned StringBuffer::captureAlphaNum(const char* p)
{
    return captureRun(*this, p, [](unsigned char c) { return isAsciiLetter(c) || isDigit(c); });
}

unsigned StringBuffer::captureLine(const char* p, bool trim, bool lower)
{
    // Unlike the other captures, this one replaces the content, so p must not point into this
    // buffer.
    clear();
    // The line end is not consumed: p + n is the CR, LF or NUL that stopped the run. n is the
    // length before trimming, so it remains right for advancing.
    unsigned n = captureRun(*this, p, [](unsigned char c) { return c != '\r' && c != '\n'; });
    if (trim)
        trim2();
    if (lower)
        toLowerCase();
    return n;
}
