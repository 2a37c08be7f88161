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
    // Called once per input byte; each byte adds at most 9 characters.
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

}  // namespace

// ---------------------------------------------------------------------------
// quoted-printable encoding

template <class Write>
bool ContentCoding::encodeQpCore(const unsigned char* p, unsigned n, Write& write) const
{
    QpBlock<Write> blk(write);
    const unsigned L = m_lineLength;
    unsigned col = 0;
    for (unsigned i = 0; i < n; ++i) {
        unsigned char b = p[i];
        bool escape = false;
        if (col == 0 && (b == '.' || (b == 'F' && n - i >= 5 && std::memcmp(p + i + 1, "rom ", 4) == 0))) {
            // A line starting with '.' or "From " is mangled by some relays.
            blk.putHex(b);
            col = 3;
        } else if (b >= 33 && b <= 126 && b != '=') {
            blk.put((char)b);
            ++col;
        } else if (b == ' ' || b == '\t') {
            // Trailing blanks of a line would be stripped in transit.
            if (i + 1 == n || crlfAt(p, n, i + 1)) {
                escape = true;
            } else {
                blk.put((char)b);
                ++col;
            }
        } else if (b == '\r' && i + 1 < n && p[i + 1] == '\n') {
            blk.put('\r');
            blk.put('\n');
            ++i;
            col = 0;
        } else {
            escape = true;
        }
        if (escape) {
            if (col >= L - 3) {
                blk.softBreak();
                col = 0;
            }
            blk.putHex(b);
            col += 3;
        }
        // No soft break after the last byte: the text ends without a line
        // break of its own.
        if (col >= L - 1 && i + 1 < n && !crlfAt(p, n, i + 1)) {
            blk.softBreak();
            col = 0;
        }
        if (!blk.step())
            return false;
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
    ByteBlock blk(out);
    unsigned pos = 0;
    while (pos < n) {
        unsigned start = pos;
        const void* lf = std::memchr(s + pos, '\n', n - pos);
        unsigned lineEnd = lf ? (unsigned)(static_cast<const unsigned char*>(lf) - s) : n;
        bool hadLf = lf != nullptr;
        pos = hadLf ? lineEnd + 1 : n;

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
            unsigned char c = s[j];
            if ((c & 0x7F) != '=') {
                blk.put(c);
                ++j;
                continue;
            }
            if (j + 1 == e) {
                soft = true;
                break;
            }
            int h1 = hexVal(s[j + 1] & 0x7F);
            int h2 = j + 2 < e ? hexVal(s[j + 2] & 0x7F) : -1;
            if (h1 < 0 || h2 < 0) {
                blk.put(c);
                ++j;
                continue;
            }
            // "=FFFFFFxx": a sign-extended byte written by some encoders.
            if (h1 == 15 && h2 == 15 && j + 8 < e && std::memcmp(s + j + 3, "FFFF", 4) == 0) {
                int a = hexVal(s[j + 7] & 0x7F);
                int b = hexVal(s[j + 8] & 0x7F);
                blk.put((unsigned char)(((a < 0 ? 0 : a) << 4) | (b < 0 ? 0 : b)));
                j += 9;
                continue;
            }
            if (m_qpHtmlRefs && h1 == 0 && h2 == 0 && j + 7 < e && s[j + 7] == ';') {
                int d[4];
                bool allHex = true;
                for (int k = 0; k < 4; ++k) {
                    d[k] = hexVal(s[j + 3 + k] & 0x7F);
                    if (d[k] < 0)
                        allHex = false;
                }
                if (allHex) {
                    unsigned v = (unsigned)((d[0] << 12) | (d[1] << 8) | (d[2] << 4) | d[3]);
                    char num[16];
                    char* q = num + sizeof(num);
                    *--q = 0;
                    do {
                        *--q = (char)('0' + v % 10);
                        v /= 10;
                    } while (v);
                    blk.putStr("&#");
                    blk.putStr(q);
                    blk.put(';');
                    j += 8;
                    continue;
                }
            }
            blk.put((unsigned char)((h1 << 4) | h2));
            j += 3;
        }
        if (hadLf && !soft) {
            blk.put('\r');
            blk.put('\n');
        }
    }
    blk.flush();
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
