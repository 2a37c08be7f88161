// Internal to the converter: direct writing into a DataBuffer's block.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/DataBuffer.h"

// Writes straight into the spare capacity of a DataBuffer: reserve() makes
// room, the caller stores through ptr(), commit() publishes the size. Any
// other append to the buffer must be preceded by commit() and followed by
// resync(), since it may move the block.
class OutSink {
public:
    explicit OutSink(DataBuffer& db) : m_db(db), m_base(db.getData2()), m_pos(db.getSize()), m_cap(db.getBufSize()) {}

    // Room for n more bytes; grows geometrically so that repeated small
    // reservations stay linear. False when the size would pass 32 bits or
    // memory is short.
    bool reserve(uint64_t n)
    {
        uint64_t need = (uint64_t)m_pos + n;
        if (m_db.isBorrowed()) {
            // Caller memory is never written: move the bytes to a block of our own.
            m_db.setDataSize_CAUTION(m_pos);
            DataBuffer own;
            if (need > 0xFFFFFFF0ull || !own.ensureBuffer((unsigned)need) || !own.append(m_db)) return false;
            m_db.takeData(own);
            resync();
        }
        if (need <= m_cap && m_base) return true;
        if (need > 0xFFFFFFF0ull) return false;
        uint64_t want = (uint64_t)m_cap + m_cap / 2;
        if (want < need) want = need;
        if (want < 64) want = 64;
        if (want > 0xFFFFFFF0ull) want = need;
        m_db.setDataSize_CAUTION(m_pos);
        if (!m_db.ensureBuffer((unsigned)want)) {
            if (!m_db.ensureBuffer((unsigned)need)) return false;
        }
        m_base = m_db.getData2();
        m_cap = m_db.getBufSize();
        return m_base != nullptr && need <= m_cap;
    }
    unsigned char* ptr() { return m_base + m_pos; }
    void advance(unsigned n) { m_pos += n; }
    unsigned pos() const { return m_pos; }
    void put(unsigned char b) { m_base[m_pos++] = b; }
    void put2(unsigned char a, unsigned char b) { m_base[m_pos] = a; m_base[m_pos + 1] = b; m_pos += 2; }
    void commit() { m_db.setDataSize_CAUTION(m_pos); }
    void resync() { m_base = m_db.getData2(); m_pos = m_db.getSize(); m_cap = m_db.getBufSize(); }
    DataBuffer& db() { return m_db; }

private:
    DataBuffer& m_db;
    unsigned char* m_base;
    unsigned m_pos;
    unsigned m_cap;
};

// Surrogate tests on 16-bit units.
inline bool isHighSurrogate(unsigned u) { return (u & 0xFC00) == 0xD800; }
inline bool isLowSurrogate(unsigned u) { return (u & 0xFC00) == 0xDC00; }

// The character at unit i of n UTF-16LE units: a surrogate pair joined
// (units becomes 2), any other unit as it is (a lone surrogate included).
inline unsigned unitCodePoint(const unsigned char* p, unsigned i, unsigned n, unsigned& units)
{
    unsigned u = p[2 * i] | ((unsigned)p[2 * i + 1] << 8);
    units = 1;
    if (isHighSurrogate(u) && i + 1 < n) {
        unsigned lo = p[2 * i + 2] | ((unsigned)p[2 * i + 3] << 8);
        if (isLowSurrogate(lo)) {
            units = 2;
            return 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        }
    }
    return u;
}

// The units of len bytes of UTF-16 input that are read as units. The bytes
// after them are a character cut by the end of the input, one error: an odd
// last byte, or that byte together with the high surrogate before it, which
// waited for the unit the byte began.
inline unsigned utf16WholeUnits(const unsigned char* p, unsigned len, bool bigEndian)
{
    unsigned n = len / 2;
    if ((len & 1) && n > 0) {
        const unsigned char* q = p + 2 * (n - 1);
        if (isHighSurrogate(bigEndian ? ((unsigned)q[0] << 8 | q[1]) : (q[0] | (unsigned)q[1] << 8))) --n;
    }
    return n;
}

// Writes the code a from-Unicode table gives (below 0x100 one byte, else
// lead and trail) at w; returns the position after it.
inline unsigned char* putTableCode(unsigned char* w, unsigned v)
{
    if (v < 0x100) {
        *w = (unsigned char)v;
        return w + 1;
    }
    w[0] = (unsigned char)(v >> 8);
    w[1] = (unsigned char)v;
    return w + 2;
}

// A UTF-8 continuation byte (10xxxxxx).
inline bool isUtf8Cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes the well-formed sequence at p (n bytes left) into a code point;
// returns its length, or 0 when it is not well formed (RFC 3629: no
// overlong form, no encoded surrogate, nothing above U+10FFFF).
inline unsigned utf8DecodeSeq(const unsigned char* p, unsigned n, unsigned& cp)
{
    unsigned char c = p[0];
    if (c < 0xC2) return 0;
    if (c < 0xE0) {
        if (n < 2 || !isUtf8Cont(p[1])) return 0;
        cp = ((unsigned)(c & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (c < 0xF0) {
        if (n < 3 || !isUtf8Cont(p[1]) || !isUtf8Cont(p[2])) return 0;
        if (c == 0xE0 && p[1] < 0xA0) return 0;
        if (c == 0xED && p[1] >= 0xA0) return 0;
        cp = ((unsigned)(c & 0x0F) << 12) | ((unsigned)(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return 3;
    }
    if (c > 0xF4 || n < 4 || !isUtf8Cont(p[1]) || !isUtf8Cont(p[2]) || !isUtf8Cont(p[3])) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;
    if (c == 0xF4 && p[1] > 0x8F) return 0;
    cp = ((unsigned)(c & 0x07) << 18) | ((unsigned)(p[1] & 0x3F) << 12) | ((unsigned)(p[2] & 0x3F) << 6) |
         (p[3] & 0x3F);
    return 4;
}
