// UTF-7 (RFC 2152) and the modified UTF-7 of IMAP mailbox names (RFC 3501
// section 5.1.3). Units are host-order UTF-16; a character above U+FFFF is
// carried as its two surrogate units inside a base64 run.
#include <cstdint>
#include <cstring>

#include "core/DataBuffer.h"
#include "encoding/Utf.h"

namespace {

struct Utf7Tables {
    char base64[65];
    char base64Imap[65];
    unsigned char mustshiftsafe[128];
    unsigned char mustshiftImap[128];
    short invbase64[128];
    short invbase64Imap[128];

    Utf7Tables()
    {
        static const char* const b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // RFC 2152 Set D and the four spaces are written as themselves;
        // everything else, Set O included, is base64-encoded.
        static const char* const direct = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'(),-./:?";
        static const char* const spaces = " \t\r\n";
        memcpy(base64, b64, 65);
        memcpy(base64Imap, b64, 65);
        base64Imap[63] = ',';
        for (int i = 0; i < 128; ++i) {
            mustshiftsafe[i] = 1;
            // IMAP: every printable US-ASCII character except '&' represents
            // itself; control characters and DEL are encoded.
            mustshiftImap[i] = (i >= 0x20 && i <= 0x7E && i != '&') ? 0 : 1;
            invbase64[i] = -1;
            invbase64Imap[i] = -1;
        }
        for (const char* s = direct; *s; ++s) mustshiftsafe[(unsigned char)*s] = 0;
        for (const char* s = spaces; *s; ++s) mustshiftsafe[(unsigned char)*s] = 0;
        for (int i = 0; i < 64; ++i) {
            invbase64[(unsigned char)base64[i]] = (short)i;
            invbase64Imap[(unsigned char)base64Imap[i]] = (short)i;
        }
    }
};

const Utf7Tables& tables()
{
    // Function-local static: built once, safely, by the first caller.
    static const Utf7Tables t;
    return t;
}

// Small output staging so that each character is not its own append.
class ByteStage {
public:
    explicit ByteStage(DataBuffer& out) : m_out(out), m_n(0), m_ok(true) {}
    ~ByteStage() { flush(); }
    void put(unsigned char b)
    {
        if (m_n == sizeof(m_buf)) flush();
        m_buf[m_n++] = b;
    }
    void putUnit(uint16_t u)
    {
        if (m_n + 2 > sizeof(m_buf)) flush();
        memcpy(m_buf + m_n, &u, 2);
        m_n += 2;
    }
    bool flush()
    {
        if (m_n) {
            if (!m_out.append(m_buf, m_n)) m_ok = false;
            m_n = 0;
        }
        return m_ok;
    }

private:
    DataBuffer& m_out;
    unsigned char m_buf[256];
    unsigned m_n;
    bool m_ok;
};

bool encodeUtf7(DataBuffer& in, DataBuffer& out, bool imap)
{
    const unsigned char* p = in.getData2();
    unsigned n = in.getSize();
    if (!p || n < 2) return true;
    const Utf7Tables& t = tables();
    const char* alphabet = imap ? t.base64Imap : t.base64;
    const unsigned char* mask = imap ? t.mustshiftImap : t.mustshiftsafe;
    const unsigned char shiftCh = imap ? '&' : '+';

    unsigned units = n / 2;
    unsigned i = 0;
    uint16_t first;
    memcpy(&first, p, 2);
    if (first == 0xFEFF) i = 1;

    ByteStage w(out);
    bool shifted = false;
    uint32_t buf = 0;
    int bits = 0;
    for (; i < units; ++i) {
        uint16_t r;
        memcpy(&r, p + 2 * i, 2);
        bool must = r > 0x7F || mask[r];
        if (!shifted && must) {
            w.put(shiftCh);
            if (r == shiftCh) {
                w.put('-');
                continue;
            }
            shifted = true;
        }
        if (shifted) {
            if (must) {
                buf |= (uint32_t)r << (16 - bits);
                bits += 16;
                while (bits >= 6) {
                    w.put((unsigned char)alphabet[buf >> 26]);
                    buf <<= 6;
                    bits -= 6;
                }
            } else {
                if (bits > 0) w.put((unsigned char)alphabet[buf >> 26]);
                buf = 0;
                bits = 0;
                // Always close the run, so the next byte can never be taken
                // for base64.
                w.put('-');
                shifted = false;
                w.put((unsigned char)r);
            }
        } else {
            w.put((unsigned char)r);
        }
    }
    if (shifted) {
        if (bits > 0) w.put((unsigned char)alphabet[buf >> 26]);
        w.put('-');
    }
    w.flush();
    return true;
}

bool decodeUtf7(const unsigned char* p, unsigned n, bool imap, Utf::Utf7Sink& w)
{
    if (!p || n == 0) return true;
    const Utf7Tables& t = tables();
    const short* inv = imap ? t.invbase64Imap : t.invbase64;
    const unsigned char shiftCh = imap ? '&' : '+';

    // Position n stands for an end marker byte ('a') so that a run still open
    // at the end of the input ends there; the marker itself is never written.
    bool ok = true;
    bool shifted = false, first = false, wroteOne = false;
    uint32_t buf = 0;
    int bits = 0;
    unsigned i = 0;
    while (i <= n) {
        bool isMarker = (i == n);
        unsigned char c = isMarker ? 'a' : p[i];
        if (shifted) {
            if (!isMarker && c < 0x80 && inv[c] >= 0) {
                buf |= (uint32_t)inv[c] << (26 - bits);
                bits += 6;
                first = false;
                while (bits >= 16) {
                    w.putUnit((uint16_t)(buf >> 16));
                    buf <<= 16;
                    bits -= 16;
                    wroteOne = true;
                }
                ++i;
                continue;
            }
            unsigned char ending = c;
            if (!isMarker && (c == '-' || c == shiftCh)) {
                ++i;
                isMarker = (i == n);
                c = isMarker ? 'a' : p[i];
            }
            if (first && ending == '-') {
                w.putUnit(shiftCh);
            } else if (!wroteOne) {
                ok = false;  // empty run
            }
            shifted = false;
            while (bits >= 16) {
                w.putUnit((uint16_t)(buf >> 16));
                buf <<= 16;
                bits -= 16;
            }
            if (bits > 0 && (buf >> (32 - bits)) != 0) ok = false;  // non-zero pad bits
            buf = 0;
            bits = 0;
        }
        if (isMarker) break;
        if (c == shiftCh) {
            shifted = true;
            first = true;
            wroteOne = false;
        } else if (c == 0) {
            // NUL bytes are dropped.
        } else if (c < 0x80) {
            w.putUnit(c);
        } else {
            ok = false;
            w.badByte(c);
        }
        ++i;
    }
    return ok;
}

// The units into a buffer, U+FFFD for a byte that cannot be UTF-7.
class StageSink : public Utf::Utf7Sink {
public:
    explicit StageSink(DataBuffer& out) : m_stage(out) {}
    void putUnit(uint16_t u) override { m_stage.putUnit(u); }
    void badByte(unsigned char) override { m_stage.putUnit(0xFFFD); }
    bool flush() { return m_stage.flush(); }

private:
    ByteStage m_stage;
};

bool decodeUtf7(DataBuffer& in, DataBuffer& out, bool imap)
{
    StageSink sink(out);
    bool ok = decodeUtf7(in.getData2(), in.getSize(), imap, sink);
    return sink.flush() && ok;
}

}  // namespace

bool Utf::Utf16XEToUtf7(DataBuffer& in, DataBuffer& out) { return encodeUtf7(in, out, false); }
bool Utf::ImapUtf16XEToUtf7(DataBuffer& in, DataBuffer& out) { return encodeUtf7(in, out, true); }
bool Utf::Utf7ToUtf16_xe(DataBuffer& in, DataBuffer& out) { return decodeUtf7(in, out, false); }
bool Utf::ImapUtf7ToUtf16_xe(DataBuffer& in, DataBuffer& out) { return decodeUtf7(in, out, true); }
bool Utf::readUtf7(const unsigned char* p, unsigned int n, Utf7Sink& sink) { return decodeUtf7(p, n, false, sink); }
