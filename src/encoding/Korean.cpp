#include "encoding/Korean.h"

#include "core/DataBuffer.h"

namespace {

const unsigned char ESC = 0x1B;
const unsigned char SO = 0x0E;
const unsigned char SI = 0x0F;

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

}  // namespace

void Korean::KscToIso2022(const unsigned char* p, int n, DataBuffer& out)
{
    if (!p || n <= 0) return;
    // The header designates KS C 5601 to G1 once, at the start of the text.
    static const unsigned char header[4] = {ESC, '$', ')', 'C'};
    out.append(header, 4);
    Stage st(out);
    bool shifted = false;
    int i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            if (shifted) {
                st.put(SI);
                shifted = false;
            }
            st.put(c);
            ++i;
            continue;
        }
        if (i + 1 >= n) break;
        // Extended code-page 949 pairs (outside KS C 5601) have no ISO-2022-KR
        // form; they are carried with the same XOR, which this library reads
        // back, except leads 0x8E, 0x8F and 0x9B: as SO, SI and ESC they would
        // knock the reader out of step for the rest of the text, so they go.
        if (c == 0x8E || c == 0x8F || c == 0x9B) {
            i += 2;
            continue;
        }
        if (!shifted) {
            st.put(SO);
            shifted = true;
        }
        st.put(static_cast<unsigned char>(c ^ 0x80));
        st.put(static_cast<unsigned char>(p[i + 1] ^ 0x80));
        i += 2;
    }
}

void Korean::Iso2022ToKsc(const unsigned char* p, int n, DataBuffer& out)
{
    if (!p || n <= 0) return;
    Stage st(out);
    bool shifted = false;
    int i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c == SI) {
            shifted = false;
            ++i;
        } else if (c == SO) {
            shifted = true;
            ++i;
        } else if (c == ESC) {
            ++i;
            if (n - i >= 3 && p[i] == '$' && p[i + 1] == ')' && p[i + 2] == 'C') {
                i += 3;
                shifted = false;
            }
            // Anything else: only the ESC is dropped.
        } else if (shifted) {
            if (i + 1 >= n) break;
            st.put(static_cast<unsigned char>(c ^ 0x80));
            st.put(static_cast<unsigned char>(p[i + 1] ^ 0x80));
            i += 2;
        } else {
            st.put(c);
            ++i;
        }
    }
}
