// Percent-encoding styles and the shared URL decoder.
#include "encoding/UrlEncode.h"

#include <cstdint>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

namespace {

enum Style { kRfc3986, kRfc1738, kRfc2396, kForm };

inline bool isAlnum(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

inline bool kept(Style style, unsigned char c)
{
    if (isAlnum(c))
        return true;
    switch (style) {
    case kRfc3986:
        return c == '-' || c == '.' || c == '_' || c == '~';
    case kRfc1738:
        // strchr also matches the terminating zero of the set, so without the c != 0 test a zero
        // byte would be kept instead of written as %00.
        return std::strchr("!$'()*+,-._", c) != nullptr && c != 0;
    case kRfc2396:
        return std::strchr("-_.!~*'()", c) != nullptr && c != 0;
    case kForm:
        // Separators stay, so a whole "a=1&b=2" can be passed; a value that itself holds '&' or
        // '=' must be escaped beforehand. A literal '+' becomes %2B, distinct from the '+' of a
        // space.
        return c == '&' || c == '=';
    }
    return false;
}

bool encodeStyle(Style style, const unsigned char* p, unsigned n, StringBuffer& out)
{
    if (!p || n == 0)
        return true;
    static const char kHex[] = "0123456789ABCDEF";
    char block[1024];
    unsigned bn = 0;
    for (unsigned i = 0; i < n; ++i) {
        unsigned char c = p[i];
        if (kept(style, c)) {
            block[bn++] = (char)c;
        } else if (style == kForm && c == ' ') {
            block[bn++] = '+';
        } else {
            block[bn++] = '%';
            block[bn++] = kHex[c >> 4];
            block[bn++] = kHex[c & 15];
        }
        // One input byte adds at most 3 characters. Flushing above 1020 means each round starts
        // with room for them. After a failed append, the earlier blocks remain in out.
        if (bn > sizeof(block) - 4) {
            if (!out.appendN(block, bn))
                return false;
            bn = 0;
        }
    }
    return bn == 0 || out.appendN(block, bn);
}

// Digit value as the decoder reads it: no character is rejected, so a bad
// escape still gives some byte.
inline int looseHex(unsigned char x)
{
    // The mask folds lower case onto upper: 'a' is 0x61, & 0x4F gives 0x41, less 55 is 10. Results
    // can be negative or above 15.
    return x < 'A' ? (int)x - 48 : (int)(x & 0x4F) - 55;
}

// Strict counterpart of looseHex: -1 tells percentDecode to leave the escape as text.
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

// Blocks of decoded bytes appended to a buffer.
class Bytes {
public:
    explicit Bytes(DataBuffer& out) : m_out(out) {}
    // Flushes as soon as the block is full, so there is room for a byte on every entry. No
    // destructor flushes, so a user must finish with flush().
    bool put(unsigned char b)
    {
        m_buf[m_n++] = b;
        return m_n < sizeof(m_buf) || flush();
    }
    bool flush()
    {
        if (m_n == 0)
            return m_ok;
        // A failure is remembered in m_ok, so the decoders can ignore the result of put and check
        // the last flush alone.
        if (!m_out.append(m_buf, m_n))
            m_ok = false;
        // Reset even after a failure, since the decoders keep calling put and would otherwise run
        // past the block.
        m_n = 0;
        return m_ok;
    }

private:
    DataBuffer& m_out;
    unsigned m_n = 0;
    bool m_ok = true;
    unsigned char m_buf[2048];
};

bool decodeUrl(const char* s, unsigned n, DataBuffer& out)
{
    // The text ends at its first zero byte, even when the size reaches further.
    const void* nul = std::memchr(s, 0, n);
    if (nul)
        n = (unsigned)(static_cast<const char*>(nul) - s);
    Bytes b(out);
    for (unsigned i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)s[i];
        if (c == '+') {
            b.put(' ');
        } else if (c == '%') {
            // A '%' without two characters after it ends the text.
            if (n - i < 3)
                break;
            // The mask brings odd digits back to a byte: "%zz" gives 16 * 19 + 19 = 323, stored as
            // 0x43.
            int v = 16 * looseHex((unsigned char)s[i + 1]) + looseHex((unsigned char)s[i + 2]);
            b.put((unsigned char)(v & 0xFF));
            i += 2;
        } else {
            b.put(c);
        }
    }
    // A short '%' also ends up here, so "ab%4" yields "ab" and success.
    return b.flush();
}

}  // namespace

bool UrlEncode::urlEncodeRfc3986(const unsigned char* data, unsigned n, StringBuffer& out)
{
    return encodeStyle(kRfc3986, data, n, out);
}

bool UrlEncode::urlEncodeRfc1738(const unsigned char* data, unsigned n, StringBuffer& out)
{
    return encodeStyle(kRfc1738, data, n, out);
}

bool UrlEncode::urlEncodeRfc2396(const unsigned char* data, unsigned n, StringBuffer& out)
{
    return encodeStyle(kRfc2396, data, n, out);
}

bool UrlEncode::urlEncode3(const unsigned char* data, unsigned n, StringBuffer& out)
{
    return encodeStyle(kForm, data, n, out);
}

bool UrlEncode::urlEncode(const DataBuffer& data, StringBuffer& out)
{
    return encodeStyle(kRfc3986, data.getData2(), data.getSize(), out);
}

bool UrlEncode::urlEncodeSb(StringBuffer& s)
{
    // Encoding goes to a separate buffer, so s is unchanged when it fails.
    StringBuffer enc;
    if (!encodeStyle(kRfc3986, reinterpret_cast<const unsigned char*>(s.getString()), s.getSize(), enc))
        return false;
    s.takeSb(enc);
    return true;
}

bool UrlEncode::urlDecode(const StringBuffer& in, DataBuffer& out)
{
    return decodeUrl(in.getString(), in.getSize(), out);
}

bool UrlEncode::urlDecodeSb(StringBuffer& s)
{
    DataBuffer db;
    if (!decodeUrl(s.getString(), s.getSize(), db))
        return false;
    // Cleared only once the decoded bytes are held in db; a failed decode leaves s alone.
    s.clear();
    return s.append(db);
}

bool UrlEncode::percentDecode(const char* text, unsigned n, DataBuffer& out)
{
    if (!text || n == 0)
        return true;
    Bytes b(out);
    for (unsigned i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c == '%' && n - i >= 3) {
            int h1 = hexVal((unsigned char)text[i + 1]);
            int h2 = hexVal((unsigned char)text[i + 2]);
            if (h1 >= 0 && h2 >= 0) {
                b.put((unsigned char)((h1 << 4) | h2));
                i += 2;
                continue;
            }
        }
        // Only the '%' of a bad escape is copied and scanning resumes right after it, so "%%41"
        // gives "%A".
        b.put(c);
    }
    return b.flush();
}
