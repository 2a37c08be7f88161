// uuencode: begin line, length-prefixed data lines of up to 45 bytes, a
// grave-accent line and "end".
#include "encoding/Uu.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/ExtIntArray.h"
#include "core/ExtPtrArray.h"
#include "core/vnHelpers.h"

namespace {

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }
inline bool isSpaceLike(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// 6-bit value of a data character; a space and a grave accent are both 0.
inline unsigned uuVal(char c) { return ((unsigned)(unsigned char)c - 32) & 63; }

// Reads a begin line: "begin", blanks, an octal mode, blanks and the file
// name up to the end of the line (the name may contain blanks). False when
// the mode or the name is missing, or when blankAfterMode is set and the
// name follows the mode directly.
bool parseBeginLine(const StringBuffer& line, bool blankAfterMode, unsigned& mode, StringBuffer& name)
{
    // Both outputs are reset before the first test, so a false return can leave a mode already
    // read but never an old name.
    const char* s = line.getString();
    unsigned n = line.getSize();
    mode = 0;
    name.clear();
    // The length test comes first, so a line under five characters is turned down before the
    // comparison.
    if (n < 5 || !vnStrEqualsIgnoreCaseN(s, "begin", 5))
        return false;
    unsigned i = 5;
    while (i < n && isSpaceLike(s[i]))
        ++i;
    unsigned digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '7') {
        // Absurd modes saturate instead of overflowing.
        if (mode < 0x10000000u)
            mode = mode * 8 + (unsigned)(s[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0)
        return false;
    unsigned afterMode = i;
    while (i < n && isBlank(s[i]))
        ++i;
    // With blankAfterMode unset, "begin 644a.txt" gives mode 644 and name "a.txt"; with it set,
    // that line is refused because no blank moved i past afterMode.
    if ((blankAfterMode && i == afterMode) || i >= n || isSpaceLike(s[i]))
        return false;
    unsigned e = i;
    while (e < n && s[e] != '\r' && s[e] != '\n')
        ++e;
    name.appendN(s + i, e - i);
    return true;
}

// Decodes the data lines that follow the begin line; stops at a line whose
// length character gives 0, at an empty line, at the end of the text, and
// (when endLine is set) at a line that begins with "end".
bool decodeLines(const char* p, bool endLine, DataBuffer& out)
{
    StringBuffer line;
    unsigned char block[2048];
    unsigned bn = 0;
    bool ok = true;
    while (p && *p) {
        p = Uu::getLine(p, line);
        const char* s = line.getString();
        unsigned len = line.getSize();
        if (len == 0)
            break;
        // This has to come before the length is read, since 'e' would pass as one: 101 - 32 = 69,
        // and 69 & 63 = 5 bytes. With endLine unset, such a line is decoded as data.
        if (endLine && len >= 3 && std::strncmp(s, "end", 3) == 0)
            break;
        unsigned count = uuVal(s[0]);
        if (count == 0)
            break;
        // A short line yields its announced count; missing characters are 0.
        unsigned j = 1;
        // Four characters give three bytes. In "#0V%T" the '#' announces 3, the values are 16, 54,
        // 5 and 52, and the bytes come out as 43 61 74 hex, "Cat".
        while (count > 0) {
            unsigned v[4];
            for (int k = 0; k < 4; ++k) {
                v[k] = j < len ? uuVal(s[j]) : 0;
                ++j;
            }
            unsigned char b[3] = {(unsigned char)((v[0] << 2) | (v[1] >> 4)),
                                  (unsigned char)((v[1] << 4) | (v[2] >> 2)),
                                  (unsigned char)((v[2] << 6) | v[3])};
            // The last group may hold padding; only the bytes still owed by the count are kept.
            unsigned take = count < 3 ? count : 3;
            for (unsigned k = 0; k < take; ++k)
                block[bn++] = b[k];
            count -= take;
        }
        // A line announces at most 63 bytes. After this test bn is at most 1984, so the next line
        // ends at 2047 at the latest and the inner loop needs no bounds check of its own.
        if (bn > sizeof(block) - 64) {
            // append stands before ok, so later blocks are still tried after a failure while the
            // result stays false.
            ok = out.append(block, bn) && ok;
            bn = 0;
        }
    }
    if (bn)
        ok = out.append(block, bn) && ok;
    return ok;
}

}  // namespace

Uu::Uu() {}

Uu::~Uu() {}

// Returns where the next line starts, or null when no text is left. A last line without a line
// feed returns the terminating NUL, which makes the following call return null.
const char* Uu::getLine(const char* p, StringBuffer& line)
{
    line.clear();
    if (!p || !*p)
        return nullptr;
    const char* lf = std::strchr(p, '\n');
    const char* end = lf ? lf : p + std::strlen(p);
    const char* e = end;
    // Strips every trailing CR, and the e > p bound keeps an empty line from reading before its
    // start.
    while (e > p && (e[-1] == '\r' || e[-1] == '\n'))
        --e;
    line.appendN(p, (unsigned)(e - p));
    return lf ? lf + 1 : end;
}

// Matches only at the start of a line, in any case, and leaves that line in the buffer for
// parseBeginLine. The result is non-null even when the begin line is the last one, so null means
// none was found.
const char* Uu::getBegin(const char* p, StringBuffer& line)
{
    while (p && *p) {
        const char* next = getLine(p, line);
        if (line.beginsWithIgnoreCase("begin "))
            return next;
        p = next;
    }
    line.clear();
    return nullptr;
}

int Uu::getBeginPoints(const char* text, ExtIntArray& offsets)
{
    if (!text)
        return 0;
    int found = 0;
    const char* p = text;
    while ((p = std::strstr(p, "begin ")) != nullptr) {
        offsets.append((int)(p - text));
        ++found;
        p += 6;
    }
    return found;
}

bool Uu::uu_encode(const DataBuffer& data, const char* mode, const char* filename, StringBuffer& out)
{
    unsigned n = data.getSize();
    const unsigned char* p = data.getData2();
    // Empty data succeeds with nothing written, not even a begin line.
    if (n == 0 || !p)
        return true;
    StringBuffer m(mode ? mode : "");
    StringBuffer f(filename ? filename : "");
    m.trim();
    f.trim();
    if (m.getSize() == 0)
        m.append("644");
    if (f.getSize() == 0)
        f.append("file.dat");

    bool ok = out.append("begin ") && out.append(m) && out.appendChar(' ') && out.append(f) &&
              out.append("\r\n");
    // A full line takes 1 length character, 60 data characters and CR LF, 63 in all. Raising the
    // 45 bytes per line means enlarging this buffer.
    char line[64];
    for (unsigned i = 0; ok && i < n; i += 45) {
        unsigned count = n - i < 45 ? n - i : 45;
        unsigned ln = 0;
        line[ln++] = (char)(count + 32);
        for (unsigned g = 0; g < count; g += 3) {
            unsigned char b[3] = {0, 0, 0};
            for (unsigned k = 0; k < 3 && g + k < count; ++k)
                b[k] = p[i + g + k];
            unsigned v[4] = {(unsigned)b[0] >> 2, ((b[0] & 3u) << 4) | (b[1] >> 4), ((b[1] & 15u) << 2) | (b[2] >> 6),
                             b[2] & 63u};
            line[ln++] = (char)(v[0] + 32);
            for (int k = 1; k < 4; ++k)
                line[ln++] = v[k] ? (char)(v[k] + 32) : '`';
        }
        line[ln++] = '\r';
        line[ln++] = '\n';
        ok = out.appendN(line, ln);
    }
    return ok && out.append("`\r\nend\r\n");
}

bool Uu::uu_decode(const StringBuffer& text, DataBuffer& out)
{
    return uu_decode2(text.getString(), true, out);
}

bool Uu::uu_decode2(const char* text, bool expectBegin, DataBuffer& out)
{
    // Cleared first, so the name stays empty after a failed begin line or when expectBegin is
    // false.
    m_filename.clear();
    if (!text)
        return false;
    const char* p = text;
    if (expectBegin) {
        StringBuffer line;
        p = getBegin(text, line);
        if (!p)
            return false;
        unsigned mode = 0;
        if (!parseBeginLine(line, false, mode, m_filename)) {
            m_filename.clear();
            return false;
        }
    }
    return decodeLines(p, false, out);
}

bool Uu::uu_decode2aa(const char* text, DataBuffer& out, StringBuffer& mode, StringBuffer& filename)
{
    mode.clear();
    filename.clear();
    if (!text)
        return false;
    StringBuffer line;
    const char* p = getBegin(text, line);
    if (!p)
        return false;
    unsigned m = 0;
    StringBuffer name;
    if (!parseBeginLine(line, true, m, name))
        return false;
    // The mode written again in octal: "0644" becomes "644".
    char buf[16];
    char* q = buf + sizeof(buf);
    *--q = 0;
    // Digits are written backwards from the end of buf. The do loop makes mode 0 come out as "0",
    // and the 31-bit maximum from parseBeginLine needs 11 digits, which fit.
    do {
        *--q = (char)('0' + (m & 7));
        m >>= 3;
    } while (m);
    // Set only once the begin line has parsed; they stay set if decodeLines then fails.
    mode.append(q);
    filename.append(name);
    return decodeLines(p, true, out);
}

int Uu::uu_decodeMultiple(const char* text, ExtPtrArray& datas, ExtPtrArray& names)
{
    if (!text)
        return 0;
    ExtIntArray offsets;
    if (getBeginPoints(text, offsets) == 0)
        return 0;
    int decoded = 0;
    for (int k = 0; k < offsets.getSize(); ++k) {
        DataBuffer* db = DataBuffer::createNewObject();
        StringBuffer* name = StringBuffer::createNewSB();
        StringBuffer mode;
        // Each offset points at "begin ", so getBegin takes that very line and never runs on to a
        // later file. Prose such as "begin reading" has no octal mode, fails here and is skipped.
        bool ok = db && name && uu_decode2aa(text + offsets.elementAt(k), *db, mode, *name);
        if (ok && datas.appendObject(db)) {
            if (names.appendObject(name)) {
                ++decoded;
                continue;
            }
            // Keep the two lists parallel.
            datas.pop();
        }
        // Reached only when the pair did not get into both lists, so both objects are still this
        // method's to delete.
        VornObject::deleteObject(db);
        VornObject::deleteObject(name);
    }
    return decoded;
}

int Uu::uu_decodeMultipleDb(DataBuffer& text, ExtPtrArray& datas, ExtPtrArray& names)
{
    // The text functions stop at a NUL, so one is added for the call and removed after it. The
    // pointer is fetched after the append, which may move the data. A NUL inside the text ends the
    // search there.
    if (!text.appendChar(0))
        return 0;
    int n = uu_decodeMultiple(reinterpret_cast<const char*>(text.getData2()), datas, names);
    text.shorten(1);
    return n;
}
