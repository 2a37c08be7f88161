// ContentCoding: quoted-printable (RFC 2045) and the DKIM variant (RFC 6376).
#include <cstdint>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"

#include "io/Output.h"

namespace {

// Output text gathered in blocks; the writer sees blocks of at least
// kFlushAt bytes, and the rest at the end.
template <class Write>
class QpBlock {
public:
    static constexpr unsigned kFlushAt = 2000;

    explicit QpBlock(Write& w) : m_write(w) {}

    void put(char c) { m_buf[m_n++] = c; }
    void putHex(unsigned char b)
    {
        m_buf[m_n] = '=';
        m_buf[m_n + 1] = ContentCoding::HexDigits[b >> 4];
        m_buf[m_n + 2] = ContentCoding::HexDigits[b & 15];
        m_n += 3;
    }
    void softBreak()
    {
        m_buf[m_n] = '=';
        m_buf[m_n + 1] = '\r';
        m_buf[m_n + 2] = '\n';
        m_n += 3;
    }
    // Direct access for runs of literal bytes: at most free() of them
    // (at least 1 after step()) go to cur(), then advance().
    char* cur() { return m_buf + m_n; }
    unsigned free() const { return m_n < kFlushAt ? kFlushAt - m_n : 0; }
    void advance(unsigned k) { m_n += k; }
    // Called once per step; a step adds at most 9 characters beyond free().
    bool step() { return m_n < kFlushAt || flush(); }
    bool flush()
    {
        if (m_n == 0)
            return true;
        unsigned n = m_n;
        m_n = 0;
        return m_write(m_buf, n);
    }

private:
    Write& m_write;
    unsigned m_n = 0;
    char m_buf[kFlushAt + 64];
};

struct SbWrite {
    StringBuffer& sb;
    bool operator()(const char* p, unsigned n) { return sb.appendN(p, n); }
};

struct OutputWrite {
    Output& out;
    ProgressMonitor* pm;
    LogBase& log;
    bool operator()(const char* p, unsigned n) { return out.writeBytes(p, n, pm, log); }
};

inline bool crlfAt(const unsigned char* p, unsigned n, unsigned i)
{
    return i + 1 < n && p[i] == '\r' && p[i + 1] == '\n';
}

inline int hexVal(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Eight bytes at a time: masks with the top bit of each flagged byte set.
// Every byte is brought below 0x80 before an addition, so no carry crosses
// into the next byte and each flag is exact.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kTops = 0x8080808080808080ull;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;

inline uint64_t load8(const unsigned char* p)
{
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Bytes whose low 7 bits are '=' (the decoder's escape introducer).
inline uint64_t qpEqualsMask(uint64_t w)
{
    uint64_t t = (w & kLow7) ^ (kOnes * '=');
    return ~(t + kLow7) & kTops;
}

// Bytes the encoder cannot copy in a run: below 0x20 (TAB included, it is
// rare), '=', DEL and from 0x80.
inline uint64_t qpEncodeStopMask(uint64_t w)
{
    uint64_t y = w & kLow7;
    uint64_t below20 = ~(y + kOnes * 0x60) & kTops;
    uint64_t del = (y + kOnes) & kTops;
    uint64_t eq = ~((y ^ (kOnes * '=')) + kLow7) & kTops;
    return (w & kTops) | below20 | del | eq;
}

// Index of the first flagged byte in memory order; mask is not zero.
inline unsigned firstFlagged(uint64_t mask)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return (unsigned)__builtin_clzll(mask) / 8;
#else
    return (unsigned)__builtin_ctzll(mask) / 8;
#endif
}

// hexVal of the low 7 bits, by table: the decoder reads escapes that way.
struct QpHexTable {
    signed char v[256];
    constexpr QpHexTable() : v()
    {
        for (int c = 0; c < 256; ++c) {
            int d = c & 0x7F;
            v[c] = (signed char)(d >= '0' && d <= '9'   ? d - '0'
                                 : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                 : d >= 'a' && d <= 'f' ? d - 'a' + 10
                                                        : -1);
        }
    }
};

constexpr QpHexTable kQpHex7;

// Decoded bytes gathered before they are appended to the buffer.
class ByteBlock {
public:
    explicit ByteBlock(DataBuffer& out) : m_out(out) {}
    ~ByteBlock() { flush(); }
    bool put(unsigned char b)
    {
        m_buf[m_n++] = b;
        return m_n < sizeof(m_buf) - 16 || flush();
    }
    bool putStr(const char* s)
    {
        while (*s)
            if (!put((unsigned char)*s++))
                return false;
        return true;
    }
    bool flush()
    {
        if (m_n == 0)
            return m_ok;
        unsigned n = m_n;
        m_n = 0;
        if (!m_out.append(m_buf, n))
            m_ok = false;
        return m_ok;
    }

private:
    DataBuffer& m_out;
    unsigned m_n = 0;
    bool m_ok = true;
    unsigned char m_buf[4096];
};

// Byte classes of the quoted-printable encoder: what a byte becomes when it
// is not at a line start.
enum : unsigned char { kQpLiteral = 0, kQpBlank = 1, kQpCr = 2, kQpEscape = 3 };

struct QpClassTable {
    unsigned char v[256];
    constexpr QpClassTable() : v()
    {
        for (int c = 0; c < 256; ++c)
            v[c] = (c >= 33 && c <= 126 && c != '=') ? kQpLiteral
                   : (c == ' ' || c == '\t')         ? kQpBlank
                   : c == '\r'                       ? kQpCr
                                                     : kQpEscape;
    }
};

constexpr QpClassTable kQpClass;

}  // namespace

// ---------------------------------------------------------------------------
// quoted-printable encoding

template <class Write>
bool ContentCoding::encodeQpCore(const unsigned char* p, unsigned n, Write& write) const
{
    QpBlock<Write> blk(write);
    const unsigned L = m_lineLength;
    // Unsigned on purpose: a line length below 3 wraps these and disables
    // the matching soft break, as the per-byte rules do.
    const unsigned escAt = L - 3;
    const unsigned softAt = L - 1;
    unsigned col = 0;
    unsigned i = 0;
    while (i < n) {
        if (!blk.step())
            return false;
        unsigned char b = p[i];
        unsigned cls = kQpClass.v[b];
        bool escape = false;
        if (col == 0 && (b == '.' || (b == 'F' && n - i >= 5 && std::memcmp(p + i + 1, "rom ", 4) == 0))) {
            // A line starting with '.' or "From " is mangled by some relays.
            blk.putHex(b);
            col = 3;
            ++i;
        } else if (b == 'F' && i > 0 && p[i - 1] == 0xFF) {
            // "=FF" then "FFFF" and two more characters is read back as one
            // sign-extended byte: an 'F' never follows "=FF" as it is.
            escape = true;
        } else if (cls <= kQpBlank) {
            // A run of literal bytes, and of escapes that fit well inside the
            // line, written in one go. It stops where the column reaches the
            // soft-break point (only its last byte can need the break) and at
            // the block's free space.
            const unsigned avail = n - i;
            unsigned outLim = col < softAt ? softAt - col : 1;
            unsigned room = blk.free();
            if (room < outLim)
                outLim = room;
            char* o = blk.cur();
            const unsigned char* q = p + i;
            unsigned ki = 0;  // input bytes taken
            unsigned ko = 0;  // characters written
            for (;;) {
                // Whole words while eight input bytes remain; the block has
                // room for the bytes stored past the run's end.
                while (ko < outLim && avail - ki >= 8) {
                    uint64_t w = load8(q + ki);
                    std::memcpy(o + ko, &w, 8);
                    uint64_t stop = qpEncodeStopMask(w);
                    unsigned t = stop ? firstFlagged(stop) : 8;
                    ki += t;
                    ko += t;
                    if (t < 8)
                        break;
                }
                if (ko > outLim) {
                    ki -= ko - outLim;
                    ko = outLim;
                }
                while (ko < outLim && ki < avail && kQpClass.v[q[ki]] <= kQpBlank)
                    o[ko++] = (char)q[ki++];
                // An escape that leaves the column below the soft-break
                // point needs no break before or after it.
                if (ki < avail && ko + 3 < outLim && kQpClass.v[q[ki]] == kQpEscape) {
                    unsigned char e = q[ki++];
                    o[ko] = '=';
                    o[ko + 1] = HexDigits[e >> 4];
                    o[ko + 2] = HexDigits[e & 15];
                    ko += 3;
                    if (e == 0xFF && ki < avail && q[ki] == 'F')
                        break;
                    continue;
                }
                break;
            }
            // Trailing blanks of a line would be stripped in transit. Only
            // the run's last byte can be one (CR ends a run); the run holds
            // at least its first byte.
            unsigned char last = q[ki - 1];
            if ((last == ' ' || last == '\t') && (i + ki == n || crlfAt(p, n, i + ki))) {
                --ki;
                --ko;
            }
            if (ki == 0) {
                escape = true;
            } else {
                blk.advance(ko);
                col += ko;
                i += ki;
            }
        } else if (cls == kQpCr && i + 1 < n && p[i + 1] == '\n') {
            blk.put('\r');
            blk.put('\n');
            i += 2;
            col = 0;
        } else {
            escape = true;
        }
        if (escape) {
            if (col >= escAt) {
                blk.softBreak();
                col = 0;
            }
            blk.putHex(b);
            col += 3;
            ++i;
        }
        // No soft break after the last byte: the text ends without a line
        // break of its own.
        if (col >= softAt && i < n && !crlfAt(p, n, i)) {
            blk.softBreak();
            col = 0;
        }
    }
    return blk.flush();
}

bool ContentCoding::encodeQuotedPrintable(const void* data, unsigned n, StringBuffer& out) const
{
    if (!data || n == 0)
        return true;
    if ((uint64_t)out.getSize() + n + 1 > 0xFFFFFFF0ull || !out.expectNumBytes(n))
        return false;
    SbWrite w{out};
    return encodeQpCore(static_cast<const unsigned char*>(data), n, w);
}

char* ContentCoding::encodeQuotedPrintable(const void* data, unsigned n, unsigned* outLen) const
{
    if (outLen)
        *outLen = 0;
    if (!data || n == 0 || !outLen)
        return nullptr;
    StringBuffer sb;
    if (!encodeQuotedPrintable(data, n, sb))
        return nullptr;
    return sb.extractString(outLen);
}

bool ContentCoding::encodeQpToOutput(const void* data, unsigned n, Output& out, ProgressMonitor* pm,
                                     LogBase& log) const
{
    if (!data || n == 0)
        return true;
    OutputWrite w{out, pm, log};
    return encodeQpCore(static_cast<const unsigned char*>(data), n, w);
}

// ---------------------------------------------------------------------------
// quoted-printable decoding

namespace {

inline bool isWs7(unsigned char c)
{
    c &= 0x7F;
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Room kept past one line's decoded bytes (a line gives at most its own
// length plus CR LF).
constexpr unsigned kQpLineSlack = 16;

// Makes room for `need` bytes in all; grows by half again when `grow` is set
// so that lines of lone LFs do not reallocate line by line.
bool qpRoom(DataBuffer& db, uint64_t need, bool grow)
{
    if (need > 0xFFFFFFFFull)
        return false;
    uint64_t want = need;
    if (grow) {
        uint64_t cap = db.getBufSize();
        if (cap + cap / 2 > want)
            want = cap + cap / 2;
        if (want > 0xFFFFFFFFull)
            want = 0xFFFFFFFFull;
    }
    return db.ensureBuffer((unsigned)want);
}

}  // namespace

bool ContentCoding::decodeQuotedPrintable(const char* text, unsigned n, DataBuffer& out) const
{
    if (!text)
        return false;
    const void* nul = std::memchr(text, 0, n);
    if (nul)
        n = (unsigned)(static_cast<const char*>(nul) - text);
    if (n == 0)
        return false;

    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    // Decoded bytes go straight into the buffer's block. They are no more
    // than the input plus one CR per LF: reserve the input size now and grow
    // only for lines that need more.
    unsigned used = out.getSize();
    if (!qpRoom(out, (uint64_t)used + n + kQpLineSlack, false))
        return false;
    unsigned char* base = out.getData2();
    unsigned char* o = base + used;
    unsigned char* oEnd = base + out.getBufSize();

    unsigned pos = 0;
    while (pos < n) {
        unsigned start = pos;
        const void* lf = std::memchr(s + pos, '\n', n - pos);
        unsigned lineEnd = lf ? (unsigned)(static_cast<const unsigned char*>(lf) - s) : n;
        bool hadLf = lf != nullptr;
        pos = hadLf ? lineEnd + 1 : n;

        if ((uint64_t)(oEnd - o) < (uint64_t)(lineEnd - start) + kQpLineSlack) {
            used = (unsigned)(o - base);
            out.setDataSize_CAUTION(used);
            if (!qpRoom(out, (uint64_t)used + (lineEnd - start) + kQpLineSlack, true))
                return false;
            base = out.getData2();
            o = base + used;
            oEnd = base + out.getBufSize();
        }

        unsigned e = lineEnd;
        while (e > start && isWs7(s[e - 1]))
            --e;
        if (e == start) {
            // A line of blanks only keeps them, less its line-end bytes.
            e = lineEnd;
            while (e > start && (s[e - 1] == '\r' || s[e - 1] == '\n'))
                --e;
        }

        bool soft = false;
        unsigned j = start;
        while (j < e) {
            // Copy the run up to the next byte whose low 7 bits are '=', a
            // word at a time while eight input bytes remain (they may reach
            // past the line; the slack takes the stores past the run).
            while (n - j >= 8) {
                uint64_t w = load8(s + j);
                std::memcpy(o, &w, 8);
                uint64_t eq = qpEqualsMask(w);
                unsigned k = eq ? firstFlagged(eq) : 8;
                if (k > e - j)
                    k = e - j;
                o += k;
                j += k;
                if (k < 8)
                    break;
            }
            while (j < e && (s[j] & 0x7F) != '=')
                *o++ = s[j++];
            if (j == e)
                break;
            unsigned char c = s[j];
            if (j + 1 == e) {
                soft = true;
                break;
            }
            int h1 = kQpHex7.v[s[j + 1]];
            int h2 = j + 2 < e ? kQpHex7.v[s[j + 2]] : -1;
            if (h1 < 0 || h2 < 0) {
                *o++ = c;
                ++j;
                continue;
            }
            // "=FFFFFFxx": a sign-extended byte written by some encoders.
            if (h1 == 15 && h2 == 15 && j + 8 < e && std::memcmp(s + j + 3, "FFFF", 4) == 0) {
                int a = kQpHex7.v[s[j + 7]];
                int b = kQpHex7.v[s[j + 8]];
                *o++ = (unsigned char)(((a < 0 ? 0 : a) << 4) | (b < 0 ? 0 : b));
                j += 9;
                continue;
            }
            if (m_qpHtmlRefs && h1 == 0 && h2 == 0 && j + 7 < e && s[j + 7] == ';') {
                int d[4];
                bool allHex = true;
                for (int k = 0; k < 4; ++k) {
                    d[k] = kQpHex7.v[s[j + 3 + k]];
                    if (d[k] < 0)
                        allHex = false;
                }
                if (allHex) {
                    // "&#" and at most five digits and ';': no longer than
                    // the eight characters read.
                    unsigned v = (unsigned)((d[0] << 12) | (d[1] << 8) | (d[2] << 4) | d[3]);
                    char num[8];
                    char* q = num + sizeof(num);
                    do {
                        *--q = (char)('0' + v % 10);
                        v /= 10;
                    } while (v);
                    *o++ = '&';
                    *o++ = '#';
                    while (q < num + sizeof(num))
                        *o++ = (unsigned char)*q++;
                    *o++ = ';';
                    j += 8;
                    continue;
                }
            }
            *o++ = (unsigned char)((h1 << 4) | h2);
            j += 3;
        }
        if (hadLf && !soft) {
            *o++ = '\r';
            *o++ = '\n';
        }
    }
    out.setDataSize_CAUTION((unsigned)(o - base));
    return true;
}

// ---------------------------------------------------------------------------
// DKIM quoted-printable

bool ContentCoding::encodeDkimQuotedPrintable(const void* data, unsigned n, StringBuffer& out) const
{
    if (!data || n == 0)
        return true;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    SbWrite w{out};
    QpBlock<SbWrite> blk(w);
    const unsigned L = m_lineLength;
    unsigned col = 0;
    for (unsigned i = 0; i < n; ++i) {
        unsigned char b = p[i];
        // Only dkim-safe-char goes out literally: '=' and ';' are escaped
        // like the bytes outside 33-126.
        if (b < 33 || b > 126 || b == ';' || b == '=') {
            blk.putHex(b);
            col += 3;
        } else {
            blk.put((char)b);
            ++col;
        }
        if (col >= L - 1 && i + 1 < n && !crlfAt(p, n, i + 1)) {
            blk.softBreak();
            col = 0;
        }
        if (!blk.step())
            return false;
    }
    return blk.flush();
}

bool ContentCoding::decodeDkimQuotedPrintable(const char* text, unsigned n, DataBuffer& out)
{
    if (!text || n == 0)
        return true;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    ByteBlock blk(out);
    for (unsigned i = 0; i < n; ++i) {
        unsigned char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == '=') {
            if (i + 2 < n) {
                int h1 = hexVal(s[i + 1]);
                int h2 = hexVal(s[i + 2]);
                if (h1 >= 0 && h2 >= 0) {
                    if (!blk.put((unsigned char)((h1 << 4) | h2)))
                        return false;
                    i += 2;
                    continue;
                }
            }
            // The encoder's line break "=" CR LF carries no data.
            if ((i + 1 < n && s[i + 1] == '\n') || crlfAt(s, n, i + 1))
                continue;
        }
        if (!blk.put(c))
            return false;
    }
    return blk.flush();
}
