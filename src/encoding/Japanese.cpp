#include "encoding/Japanese.h"

#include <atomic>
#include <new>

#include "core/DataBuffer.h"

namespace {

const unsigned char ESC = 0x1B;
const unsigned char SO = 0x0E;
const unsigned char SI = 0x0F;

// Full-width Shift-JIS counterpart of each half-width katakana 0xA1-0xDF
// (the compatibility mapping of the half-width forms; the sound marks map
// to the spacing marks, not the combining ones).
const unsigned char _mtable[63][2] = {
    {0x81, 0x42}, {0x81, 0x75}, {0x81, 0x76}, {0x81, 0x41}, {0x81, 0x45}, {0x83, 0x92}, {0x83, 0x40}, {0x83, 0x42},
    {0x83, 0x44}, {0x83, 0x46}, {0x83, 0x48}, {0x83, 0x83}, {0x83, 0x85}, {0x83, 0x87}, {0x83, 0x62}, {0x81, 0x5B},
    {0x83, 0x41}, {0x83, 0x43}, {0x83, 0x45}, {0x83, 0x47}, {0x83, 0x49}, {0x83, 0x4A}, {0x83, 0x4C}, {0x83, 0x4E},
    {0x83, 0x50}, {0x83, 0x52}, {0x83, 0x54}, {0x83, 0x56}, {0x83, 0x58}, {0x83, 0x5A}, {0x83, 0x5C}, {0x83, 0x5E},
    {0x83, 0x60}, {0x83, 0x63}, {0x83, 0x65}, {0x83, 0x67}, {0x83, 0x69}, {0x83, 0x6A}, {0x83, 0x6B}, {0x83, 0x6C},
    {0x83, 0x6D}, {0x83, 0x6E}, {0x83, 0x71}, {0x83, 0x74}, {0x83, 0x77}, {0x83, 0x7A}, {0x83, 0x7D}, {0x83, 0x7E},
    {0x83, 0x80}, {0x83, 0x81}, {0x83, 0x82}, {0x83, 0x84}, {0x83, 0x86}, {0x83, 0x88}, {0x83, 0x89}, {0x83, 0x8A},
    {0x83, 0x8B}, {0x83, 0x8C}, {0x83, 0x8D}, {0x83, 0x8F}, {0x83, 0x93}, {0x81, 0x4A}, {0x81, 0x4B},
};

// Shift-JIS lead 0xFA-0xFC (IBM extensions) to the JIS rows 0x79-0x7C where
// the NEC-selected copies of the same characters sit.
struct IbmRange {
    unsigned char lead, trailFirst, trailLast, row, firstColumn;
};
const IbmRange kIbmRanges[] = {
    {0xFA, 0x40, 0x49, 0x7C, 0x71}, {0xFA, 0x55, 0x57, 0x7C, 0x7C}, {0xFA, 0x5C, 0x7E, 0x79, 0x21},
    {0xFA, 0x80, 0xBA, 0x79, 0x44}, {0xFA, 0xBB, 0xFC, 0x7A, 0x21}, {0xFB, 0x40, 0x5B, 0x7A, 0x63},
    {0xFB, 0x5C, 0x7E, 0x7B, 0x21}, {0xFB, 0x80, 0xBA, 0x7B, 0x44}, {0xFB, 0xBB, 0xFC, 0x7C, 0x21},
    {0xFC, 0x40, 0x4B, 0x7C, 0x63},
};

// IBM-area cells that have no NEC-selected copy but a twin elsewhere in
// JIS X 0208 or the NEC special row 0x2D (Roman numerals, ￢, ㈱, №, ℡, ∵);
// written as that twin so the character stays in 7-bit form.
struct IbmTwin {
    unsigned char trail, j1, j2;
};
const IbmTwin kFaTwins[] = {
    {0x4A, 0x2D, 0x35}, {0x4B, 0x2D, 0x36}, {0x4C, 0x2D, 0x37}, {0x4D, 0x2D, 0x38}, {0x4E, 0x2D, 0x39},
    {0x4F, 0x2D, 0x3A}, {0x50, 0x2D, 0x3B}, {0x51, 0x2D, 0x3C}, {0x52, 0x2D, 0x3D}, {0x53, 0x2D, 0x3E},
    {0x54, 0x22, 0x4C}, {0x58, 0x2D, 0x6A}, {0x59, 0x2D, 0x62}, {0x5A, 0x2D, 0x64}, {0x5B, 0x22, 0x68},
};

const int kLastBlockCells = 4 * 94;

std::atomic<unsigned char*> _sjis_from_2022_lastblock{nullptr};

inline void sjisToJis(unsigned s1, unsigned s2, unsigned& j1, unsigned& j2)
{
    j1 = ((s1 - (s1 < 0xA0 ? 0x70u : 0xB0u)) * 2) & 0xFF;
    if (s2 < 0x9F) j1 = (j1 - 1) & 0xFF;
    if (s2 < 0x80) j2 = s2 - 0x1F;
    else if (s2 < 0x9F) j2 = s2 - 0x20;
    else j2 = s2 - 0x7E;
    j2 &= 0xFF;
}

inline void jisToSjis(unsigned j1, unsigned j2, unsigned& s1, unsigned& s2)
{
    s1 = (((j1 + 1) >> 1) + (j1 < 0x5F ? 0x70u : 0xB0u)) & 0xFF;
    if ((j1 & 1) == 0) s2 = j2 + 0x7E;
    else if (j2 > 0x5F) s2 = j2 + 0x20;
    else s2 = j2 + 0x1F;
    s2 &= 0xFF;
}

bool ibmToJis(unsigned lead, unsigned trail, unsigned& j1, unsigned& j2)
{
    for (const IbmRange& r : kIbmRanges) {
        if (r.lead == lead && trail >= r.trailFirst && trail <= r.trailLast) {
            j1 = r.row;
            j2 = r.firstColumn + (trail - r.trailFirst);
            return true;
        }
    }
    if (lead == 0xFA) {
        for (const IbmTwin& t : kFaTwins) {
            if (t.trail == trail) {
                j1 = t.j1;
                j2 = t.j2;
                return true;
            }
        }
    }
    return false;
}

// Output staged on the stack and appended in blocks.
class Stage {
public:
    explicit Stage(DataBuffer& out) : m_out(out), m_n(0) {}
    ~Stage() { flush(); }
    void put(unsigned char b)
    {
        if (m_n == sizeof(m_buf)) flush();
        m_buf[m_n++] = b;
    }
    void put2(unsigned a, unsigned b)
    {
        put(static_cast<unsigned char>(a));
        put(static_cast<unsigned char>(b));
    }
    void put3(unsigned char a, unsigned char b, unsigned char c)
    {
        put(a);
        put(b);
        put(c);
    }
    void flush()
    {
        if (m_n) m_out.append(m_buf, static_cast<unsigned>(m_n));
        m_n = 0;
    }

private:
    DataBuffer& m_out;
    unsigned char m_buf[200];
    int m_n;
};

inline bool isSjisLead(unsigned c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF); }
inline bool isHalfKana(unsigned c) { return c >= 0xA1 && c <= 0xDF; }

}  // namespace

int Japanese::HanToZen(const unsigned char* next, int remaining, int* c1, int* c2, int sourceKind)
{
    *c2 = 0;
    int kana = *c1;
    int mark = 0;
    int markBytes = 0;
    if (next) {
        if (sourceKind == 4) {
            if (remaining >= 2 && next[0] == 0x8E) {
                mark = next[1];
                markBytes = 2;
            }
        } else if (remaining >= 1) {
            mark = next[0];
            markBytes = 1;
        }
    }
    bool voiced = mark == 0xDE && ((kana >= 0xB6 && kana <= 0xC4) || (kana >= 0xCA && kana <= 0xCE) || kana == 0xB3);
    bool semiVoiced = mark == 0xDF && kana >= 0xCA && kana <= 0xCE;

    if (kana >= 0xA1 && kana <= 0xDF) {
        *c1 = _mtable[kana - 0xA1][0];
        *c2 = _mtable[kana - 0xA1][1];
    }
    if (voiced) {
        if ((*c2 >= 0x4A && *c2 <= 0x67) || (*c2 >= 0x6E && *c2 <= 0x7A)) *c2 += 1;
        else if (*c1 == 0x83 && *c2 == 0x45) *c2 = 0x94;
        return markBytes;
    }
    if (semiVoiced) {
        *c2 += 2;
        return markBytes;
    }
    return 0;
}

const unsigned char* Japanese::GetSjisFrom2022_LastBlock()
{
    unsigned char* table = _sjis_from_2022_lastblock.load(std::memory_order_acquire);
    if (table) return table;

    unsigned char* built = new (std::nothrow) unsigned char[kLastBlockCells * 2];
    if (!built) return nullptr;
    for (int i = 0; i < kLastBlockCells * 2; ++i) built[i] = 0;
    for (const IbmRange& r : kIbmRanges) {
        for (unsigned t = r.trailFirst; t <= r.trailLast; ++t) {
            int cell = (r.row - 0x79) * 94 + (r.firstColumn + (t - r.trailFirst) - 0x21);
            built[cell * 2] = r.lead;
            built[cell * 2 + 1] = static_cast<unsigned char>(t);
        }
    }
    // Cells of row 0x7C whose NEC-selected code has no IBM twin.
    const struct {
        unsigned char column, s1, s2;
    } extra[] = {{0x6F, 0x81, 0x45}, {0x70, 0x81, 0x45}, {0x7B, 0x81, 0xCA}};
    for (const auto& e : extra) {
        int cell = 3 * 94 + (e.column - 0x21);
        built[cell * 2] = e.s1;
        built[cell * 2 + 1] = e.s2;
    }

    unsigned char* expected = nullptr;
    if (_sjis_from_2022_lastblock.compare_exchange_strong(expected, built, std::memory_order_acq_rel)) return built;
    delete[] built;
    return expected;
}

void Japanese::cleanupMemory()
{
    unsigned char* table = _sjis_from_2022_lastblock.exchange(nullptr, std::memory_order_acq_rel);
    delete[] table;
}

void Japanese::ShiftJisToIso2022(const unsigned char* p, int n, DataBuffer& out, LogBase&)
{
    if (!p || n <= 0) return;
    Stage st(out);
    bool twoByte = false;
    auto writePair = [&](unsigned j1, unsigned j2) {
        if (!twoByte) {
            st.put3(ESC, '$', 'B');
            twoByte = true;
        }
        st.put2(j1, j2);
    };
    auto leaveTwoByte = [&]() {
        if (twoByte) {
            st.put3(ESC, '(', 'B');
            twoByte = false;
        }
    };

    int i = 0;
    while (i < n) {
        unsigned c = p[i];
        unsigned j1, j2;
        if (c >= 0xFA && c <= 0xFC) {
            if (i + 1 >= n) break;
            unsigned t = p[i + 1];
            i += 2;
            if (ibmToJis(c, t, j1, j2)) {
                writePair(j1, j2);
            } else if (twoByte) {
                sjisToJis(c, t, j1, j2);
                writePair(j1, j2);
            } else {
                st.put(static_cast<unsigned char>(c));
            }
        } else if (c == '\r' || c == '\n') {
            leaveTwoByte();
            st.put(static_cast<unsigned char>(c));
            ++i;
        } else if (isSjisLead(c)) {
            if (i + 1 >= n) break;
            unsigned t = p[i + 1];
            i += 2;
            if (t >= 0x40 && t <= 0xFC) {
                sjisToJis(c, t, j1, j2);
                writePair(j1, j2);
            } else {
                st.put2(c, t);
            }
        } else if (isHalfKana(c)) {
            int z1 = static_cast<int>(c), z2 = 0;
            int used = HanToZen(p + i + 1, n - i - 1, &z1, &z2, 5);
            sjisToJis(static_cast<unsigned>(z1), static_cast<unsigned>(z2), j1, j2);
            writePair(j1, j2);
            i += 1 + used;
        } else if (c < 0x81) {
            leaveTwoByte();
            st.put(static_cast<unsigned char>(c));
            ++i;
        } else if (twoByte) {
            // 0xA0, 0xF0-0xF9, 0xFD-0xFF: no ISO-2022-JP form; inside two-byte
            // mode they are paired with the next byte like any lead.
            if (i + 1 >= n) break;
            sjisToJis(c, p[i + 1], j1, j2);
            writePair(j1, j2);
            i += 2;
        } else {
            st.put(static_cast<unsigned char>(c));
            ++i;
        }
    }
    leaveTwoByte();
}

void Japanese::Iso2022ToShiftJis(const unsigned char* p, int n, DataBuffer& out, LogBase&)
{
    if (!p || n <= 0) return;
    const unsigned char* lastBlock = GetSjisFrom2022_LastBlock();
    Stage st(out);
    bool kanji = false, kana = false, soActive = false;

    int i = 0;
    while (i < n) {
        unsigned c = p[i];
        if (soActive && c == SI) {
            kanji = kana = soActive = false;
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n') {
            if (kanji) kanji = kana = false;
            st.put(static_cast<unsigned char>(c));
            ++i;
            continue;
        }
        if (c == ESC) {
            ++i;
            while (i < n && p[i] == ESC) ++i;
            if (i >= n) break;
            unsigned intro = p[i++];
            if (intro == '(') {
                if (i >= n) break;
                unsigned fin = p[i++];
                if (fin == 'B' || fin == 'J') {
                    kanji = kana = false;
                } else if (fin == 'I') {
                    kana = true;
                    kanji = false;
                }
            } else if (intro == '$') {
                if (i >= n) break;
                unsigned fin = p[i++];
                if (fin == 'B' || fin == '@') {
                    kanji = true;
                    kana = false;
                }
            }
            continue;
        }
        if (kanji) {
            if (i + 1 >= n) break;
            unsigned d = p[i + 1];
            i += 2;
            if (lastBlock && c >= 0x79 && c <= 0x7C && d >= 0x21 && d <= 0x7E) {
                int cell = static_cast<int>((c - 0x79) * 94 + (d - 0x21));
                st.put2(lastBlock[cell * 2], lastBlock[cell * 2 + 1]);
            } else {
                unsigned s1, s2;
                jisToSjis(c, d, s1, s2);
                st.put2(s1, s2);
            }
            continue;
        }
        if (kana) {
            st.put(static_cast<unsigned char>(c ^ 0x80));
        } else if (c == SO) {
            soActive = kana = true;
            kanji = false;
        } else {
            st.put(static_cast<unsigned char>(c));
        }
        ++i;
    }
}

void Japanese::ShiftJisToEuc(const unsigned char* p, int n, DataBuffer& out, bool toFullWidth, LogBase&)
{
    if (!p || n <= 0) return;
    Stage st(out);
    int i = 0;
    while (i < n) {
        unsigned c = p[i];
        if (isSjisLead(c)) {
            if (i + 1 >= n) break;
            unsigned t = p[i + 1];
            i += 2;
            if (t >= 0x40 && t <= 0xFC) {
                unsigned j1, j2;
                sjisToJis(c, t, j1, j2);
                st.put2(j1 | 0x80, j2 | 0x80);
            } else {
                st.put2(c, t);
            }
        } else if (isHalfKana(c)) {
            if (!toFullWidth) {
                st.put2(0x8E, c);
                ++i;
                continue;
            }
            int z1 = static_cast<int>(c), z2 = 0;
            int used = HanToZen(p + i + 1, n - i - 1, &z1, &z2, 5);
            unsigned j1, j2;
            sjisToJis(static_cast<unsigned>(z1), static_cast<unsigned>(z2), j1, j2);
            st.put2(j1 | 0x80, j2 | 0x80);
            i += 1 + used;
        } else {
            st.put(static_cast<unsigned char>(c));
            ++i;
        }
    }
}

void Japanese::EucToShiftJis(const unsigned char* p, int n, DataBuffer& out, bool toFullWidth, LogBase&)
{
    if (!p || n <= 0) return;
    Stage st(out);
    int i = 0;
    while (i < n) {
        unsigned c = p[i];
        if (c >= 0xA1 && c <= 0xFE) {
            if (i + 1 >= n) break;
            unsigned t = p[i + 1];
            i += 2;
            if (t >= 0xA1 && t <= 0xFE) {
                unsigned s1, s2;
                jisToSjis(c & 0x7F, t & 0x7F, s1, s2);
                st.put2(s1, s2);
            } else {
                st.put2(c, t);
            }
        } else if (c == 0x8E) {
            if (i + 1 >= n) break;
            unsigned t = p[i + 1];
            if (!isHalfKana(t)) {
                st.put2(c, t);
                i += 2;
            } else if (!toFullWidth) {
                st.put(static_cast<unsigned char>(t));
                i += 2;
            } else {
                int z1 = static_cast<int>(t), z2 = 0;
                int used = HanToZen(p + i + 2, n - i - 2, &z1, &z2, 4);
                st.put(static_cast<unsigned char>(z1));
                if (z2) st.put(static_cast<unsigned char>(z2));
                i += 2 + used;
            }
        } else {
            st.put(static_cast<unsigned char>(c));
            ++i;
        }
    }
}
