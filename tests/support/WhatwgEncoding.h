// The WHATWG Encoding Standard's own data, as the encoding tests read it
// from tests/data/encoding/whatwg/: the indexes (indexes.json: name -> code
// point per pointer, null for none), the label table (encodings.json), and
// the decoders (and the gb18030 encoder) the standard defines over the
// indexes, with its UTF-16 decoder, written here from its text as the
// reference the converter is held to.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "VornTestSupport.h"

namespace whatwg {

// -1 where the index has no code point.
using Index = std::vector<long>;

struct Encoding {
    std::string name;
    std::vector<std::string> labels;
};

// A reader of the two JSON files: no more of JSON than they use (objects,
// arrays, strings without escapes, integers, null).
class Json {
public:
    explicit Json(const std::string& text) : m_s(text) {}

    std::map<std::string, Index> indexes()
    {
        std::map<std::string, Index> out;
        expect('{');
        while (peek() != '}') {
            std::string name = string();
            expect(':');
            Index& idx = out[name];
            expect('[');
            while (peek() != ']') {
                if (peek() == '[') {
                    // gb18030-ranges: pairs, flattened.
                    expect('[');
                    idx.push_back(number());
                    expect(',');
                    idx.push_back(number());
                    expect(']');
                } else if (peek() == 'n') {
                    m_i += 4;
                    idx.push_back(-1);
                } else {
                    idx.push_back(number());
                }
                if (peek() == ',') ++m_i;
            }
            expect(']');
            if (peek() == ',') ++m_i;
        }
        return out;
    }

    std::vector<Encoding> encodings()
    {
        std::vector<Encoding> out;
        expect('[');
        while (peek() != ']') {
            expect('{');
            while (peek() != '}') {
                std::string key = string();
                expect(':');
                if (key == "encodings") {
                    expect('[');
                    while (peek() != ']') {
                        Encoding e;
                        expect('{');
                        while (peek() != '}') {
                            std::string k = string();
                            expect(':');
                            if (k == "labels") {
                                expect('[');
                                while (peek() != ']') {
                                    e.labels.push_back(string());
                                    if (peek() == ',') ++m_i;
                                }
                                expect(']');
                            } else {
                                e.name = string();
                            }
                            if (peek() == ',') ++m_i;
                        }
                        expect('}');
                        out.push_back(e);
                        if (peek() == ',') ++m_i;
                    }
                    expect(']');
                } else {
                    string();
                }
                if (peek() == ',') ++m_i;
            }
            expect('}');
            if (peek() == ',') ++m_i;
        }
        return out;
    }

    bool failed() const { return m_failed; }

private:
    char peek()
    {
        while (m_i < m_s.size() && (m_s[m_i] == ' ' || m_s[m_i] == '\n' || m_s[m_i] == '\r' || m_s[m_i] == '\t'))
            ++m_i;
        return m_i < m_s.size() ? m_s[m_i] : ']';
    }
    void expect(char c)
    {
        if (peek() != c) {
            m_failed = true;
            m_i = m_s.size();
            return;
        }
        ++m_i;
    }
    std::string string()
    {
        expect('"');
        size_t end = m_s.find('"', m_i);
        if (end == std::string::npos) {
            m_failed = true;
            m_i = m_s.size();
            return std::string();
        }
        std::string v = m_s.substr(m_i, end - m_i);
        m_i = end + 1;
        return v;
    }
    long number()
    {
        peek();
        long v = 0;
        bool any = false;
        while (m_i < m_s.size() && m_s[m_i] >= '0' && m_s[m_i] <= '9') {
            v = v * 10 + (m_s[m_i++] - '0');
            any = true;
        }
        if (!any) {
            m_failed = true;
            m_i = m_s.size();
        }
        return v;
    }

    const std::string& m_s;
    size_t m_i = 0;
    bool m_failed = false;
};

inline std::string dataFile(const std::string& name)
{
    return std::string(VORN_TEST_DATA_DIR) + "/encoding/whatwg/" + name;
}

inline std::string readText(const std::string& name)
{
    std::vector<unsigned char> b = vorntest::readFile(dataFile(name));
    return std::string(b.begin(), b.end());
}

// The indexes, read once per process.
inline const std::map<std::string, Index>& indexes()
{
    static const std::map<std::string, Index> all = [] {
        std::string text = readText("indexes.json");
        Json j(text);
        return j.indexes();
    }();
    return all;
}

inline const Index& index(const std::string& name)
{
    static const Index none;
    auto it = indexes().find(name);
    return it == indexes().end() ? none : it->second;
}

inline std::vector<Encoding> encodings()
{
    std::string text = readText("encodings.json");
    Json j(text);
    return j.encodings();
}

inline long at(const Index& idx, long pointer)
{
    return (pointer >= 0 && pointer < (long)idx.size()) ? idx[pointer] : -1;
}

// One step of a standard decoder: the code points it returns for the
// bytes at p (an error is -1) and how many bytes it took.
struct Step {
    std::vector<long> cps;
    unsigned used;
};

// The multi-byte decoders of the standard, one step each, for "Shift_JIS",
// "EUC-JP", "EUC-KR", "Big5" and "gb18030" (n: bytes left, at least 1).
inline Step decodeStep(const std::string& enc, const unsigned char* p, unsigned n)
{
    const unsigned b = p[0];
    auto err = [](unsigned used) { return Step{{-1}, used}; };
    auto one = [](long cp, unsigned used) { return Step{{cp}, used}; };
    // A pair the index does not map: its second byte is read again when it
    // is ASCII.
    auto pairMiss = [&](unsigned trail) { return err(trail < 0x80 ? 1 : 2); };
    if (b < 0x80) return one(b, 1);
    if (enc == "Shift_JIS") {
        if (b == 0x80) return one(b, 1);
        if (b >= 0xA1 && b <= 0xDF) return one(0xFF61 - 0xA1 + b, 1);
        if (!((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))) return err(1);
        if (n < 2) return err(1);
        unsigned t = p[1];
        unsigned off = t < 0x7F ? 0x40 : 0x41, leadOff = b < 0xA0 ? 0x81 : 0xC1;
        long cp = -1;
        if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC)) {
            long pointer = (long)(b - leadOff) * 188 + t - off;
            if (pointer >= 8836 && pointer <= 10715) cp = 0xE000 - 8836 + pointer;
            else cp = at(index("jis0208"), pointer);
        }
        return cp >= 0 ? one(cp, 2) : pairMiss(t);
    }
    if (enc == "EUC-JP") {
        if (!(b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE))) return err(1);
        if (n < 2) return err(1);
        unsigned t = p[1];
        if (b == 0x8E && t >= 0xA1 && t <= 0xDF) return one(0xFF61 - 0xA1 + t, 2);
        if (b == 0x8F && t >= 0xA1 && t <= 0xFE) {
            if (n < 3) return err(2);
            unsigned t3 = p[2];
            long cp = (t3 >= 0xA1 && t3 <= 0xFE) ? at(index("jis0212"), (long)(t - 0xA1) * 94 + t3 - 0xA1) : -1;
            return cp >= 0 ? one(cp, 3) : err(t3 < 0x80 ? 2 : 3);
        }
        long cp = (b >= 0xA1 && t >= 0xA1 && t <= 0xFE) ? at(index("jis0208"), (long)(b - 0xA1) * 94 + t - 0xA1) : -1;
        return cp >= 0 ? one(cp, 2) : pairMiss(t);
    }
    if (enc == "EUC-KR") {
        if (b < 0x81 || b > 0xFE) return err(1);
        if (n < 2) return err(1);
        unsigned t = p[1];
        long cp = (t >= 0x41 && t <= 0xFE) ? at(index("euc-kr"), (long)(b - 0x81) * 190 + t - 0x41) : -1;
        return cp >= 0 ? one(cp, 2) : pairMiss(t);
    }
    if (enc == "Big5") {
        if (b < 0x81 || b > 0xFE) return err(1);
        if (n < 2) return err(1);
        unsigned t = p[1];
        if (!((t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE))) return pairMiss(t);
        long pointer = (long)(b - 0x81) * 157 + t - (t < 0x7F ? 0x40 : 0x62);
        switch (pointer) {
        case 1133: return Step{{0x00CA, 0x0304}, 2};
        case 1135: return Step{{0x00CA, 0x030C}, 2};
        case 1164: return Step{{0x00EA, 0x0304}, 2};
        case 1166: return Step{{0x00EA, 0x030C}, 2};
        default: break;
        }
        long cp = at(index("big5"), pointer);
        return cp >= 0 ? one(cp, 2) : pairMiss(t);
    }
    if (enc == "gb18030") {
        if (b == 0x80) return one(0x20AC, 1);
        if (b == 0xFF) return err(1);
        if (n < 2) return err(1);
        unsigned t = p[1];
        if (t >= 0x30 && t <= 0x39) {
            if (n < 3) return err(n);
            if (p[2] < 0x81 || p[2] > 0xFE) return err(1);
            if (n < 4) return err(n);
            if (p[3] < 0x30 || p[3] > 0x39) return err(1);
            long pointer = (((long)(b - 0x81) * 10 + (t - 0x30)) * 126 + (p[2] - 0x81)) * 10 + (p[3] - 0x30);
            if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return err(4);
            if (pointer == 7457) return one(0xE7C7, 4);
            if (pointer >= 189000) return one(0x10000 + pointer - 189000, 4);
            const Index& r = index("gb18030-ranges");
            long off = 0, cp = 0;
            for (size_t i = 0; i + 1 < r.size(); i += 2) {
                if (r[i] > pointer) break;
                off = r[i];
                cp = r[i + 1];
            }
            return one(cp + pointer - off, 4);
        }
        long cp = -1;
        if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFE))
            cp = at(index("gb18030"), (long)(b - 0x81) * 190 + t - (t < 0x7F ? 0x40 : 0x41));
        return cp >= 0 ? one(cp, 2) : pairMiss(t);
    }
    return err(1);
}

// The whole input through a standard decoder.
inline std::vector<long> decode(const std::string& enc, const std::vector<unsigned char>& in)
{
    std::vector<long> out;
    unsigned i = 0;
    while (i < in.size()) {
        Step s = decodeStep(enc, in.data() + i, (unsigned)(in.size() - i));
        out.insert(out.end(), s.cps.begin(), s.cps.end());
        i += s.used;
    }
    return out;
}

// What the shared UTF-16 decoder of the standard returns, one item at a
// time: a code point, or an error, with the bytes the error consumed (the
// code unit of a lone surrogate, or what the end of the queue cut off).
struct Utf16Item {
    long cp;                           // -1: an error
    long unit;                         // the lone surrogate of an error, or -1
    std::vector<unsigned char> bytes;  // the error's bytes, as they came
};

inline std::vector<Utf16Item> decodeUtf16(bool bigEndian, const std::vector<unsigned char>& in)
{
    std::vector<Utf16Item> out;
    long leadByte = -1, leadSurrogate = -1;
    std::vector<unsigned char> pending;  // the bytes of the lead surrogate and lead byte
    std::vector<unsigned char> queue(in);
    size_t i = 0;
    for (;;) {
        if (i == queue.size()) {
            // A lead surrogate alone is a lone surrogate; with a lead byte
            // after it, the three bytes are one cut character.
            if (leadByte >= 0 || leadSurrogate >= 0) out.push_back({-1, leadByte < 0 ? leadSurrogate : -1, pending});
            return out;
        }
        unsigned char byte = queue[i++];
        if (leadByte < 0) {
            leadByte = byte;
            pending.push_back(byte);
            continue;
        }
        unsigned unit = bigEndian ? ((unsigned)leadByte << 8) + byte : ((unsigned)byte << 8) + (unsigned)leadByte;
        leadByte = -1;
        if (leadSurrogate >= 0) {
            long lead = leadSurrogate;
            leadSurrogate = -1;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                out.push_back({0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00), -1, {}});
                pending.clear();
                continue;
            }
            // The unit's two bytes are read again.
            out.push_back({-1, lead, {pending[0], pending[1]}});
            pending.clear();
            i -= 2;
            continue;
        }
        pending.push_back(byte);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            leadSurrogate = unit;
            continue;
        }
        out.push_back(unit >= 0xDC00 && unit <= 0xDFFF ? Utf16Item{-1, (long)unit, pending}
                                                        : Utf16Item{(long)unit, -1, {}});
        pending.clear();
    }
}

// The first pointer of a code point in an index ("index pointer"), or -1;
// pointers from..to of the index are not looked at.
inline long indexPointer(const std::string& name, long cp, long skipFrom = -1, long skipTo = -1)
{
    const Index& idx = index(name);
    for (size_t p = 0; p < idx.size(); ++p) {
        if ((long)p >= skipFrom && (long)p <= skipTo) continue;
        if (idx[p] == cp) return (long)p;
    }
    return -1;
}

// The gb18030 encoder's table of code points written before the index is
// looked at: those GB18030-2022 moved out of these two-byte codes, which the
// decoder reads as the index's characters.
inline const long kGb18030MovedCodes[18][2] = {
    {0xE78D, 0xA6D9}, {0xE78E, 0xA6DA}, {0xE78F, 0xA6DB}, {0xE790, 0xA6DC}, {0xE791, 0xA6DD}, {0xE792, 0xA6DE},
    {0xE793, 0xA6DF}, {0xE794, 0xA6EC}, {0xE795, 0xA6ED}, {0xE796, 0xA6F3}, {0xE81E, 0xFE59}, {0xE826, 0xFE61},
    {0xE82B, 0xFE66}, {0xE82C, 0xFE67}, {0xE832, 0xFE6D}, {0xE843, 0xFE7E}, {0xE854, 0xFE90}, {0xE864, 0xFEA0},
};

// The standard's gb18030 encoder (not GBK): the bytes of a code point from
// U+0080 on, or nothing for an error.
class Gb18030Encoder {
public:
    Gb18030Encoder()
    {
        const Index& idx = index("gb18030");
        for (size_t p = idx.size(); p-- > 0;)
            if (idx[p] >= 0) m_first[idx[p]] = (long)p;
    }

    std::vector<unsigned char> encode(long cp) const
    {
        if (cp < 0x80) return {(unsigned char)cp};
        if (cp == 0xE5E5) return {};
        for (const auto& m : kGb18030MovedCodes)
            if (m[0] == cp) return {(unsigned char)(m[1] >> 8), (unsigned char)m[1]};
        auto it = m_first.find(cp);
        if (it != m_first.end()) {
            long lead = it->second / 190 + 0x81, trail = it->second % 190;
            return {(unsigned char)lead, (unsigned char)(trail + (trail < 0x3F ? 0x40 : 0x41))};
        }
        // The index gb18030 ranges pointer.
        long pointer;
        if (cp == 0xE7C7) {
            pointer = 7457;
        } else {
            const Index& r = index("gb18030-ranges");
            long off = 0, start = 0;
            for (size_t i = 0; i + 1 < r.size(); i += 2) {
                if (r[i + 1] > cp) break;
                off = r[i];
                start = r[i + 1];
            }
            pointer = off + cp - start;
        }
        long b1 = pointer / (10 * 126 * 10);
        pointer %= 10 * 126 * 10;
        long b2 = pointer / (10 * 126);
        pointer %= 10 * 126;
        long b3 = pointer / 10, b4 = pointer % 10;
        return {(unsigned char)(b1 + 0x81), (unsigned char)(b2 + 0x30), (unsigned char)(b3 + 0x81),
                (unsigned char)(b4 + 0x30)};
    }

private:
    std::map<long, long> m_first;
};

}  // namespace whatwg
