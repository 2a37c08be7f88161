// ContentCoding: base64, base64url, base32 and base58.
#include "encoding/ContentCoding.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/Base64Simd.h"
#include "frame/LogBase.h"

#include "io/Output.h"

// ---------------------------------------------------------------------------
// tables

const char ContentCoding::kBase64Alphabet[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Differs from the standard alphabet only in its last two characters, which encodeGroups relies on
// when it compares the first 62. The encoders also recognise both arrays by address, so pass the
// array itself, not a copy, to get the paired lookup.
const char ContentCoding::_modBase64_table[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// The 33rd character is the pad sign; BASE32_TABLE gives it the matching index 32, just past the
// 32 real digits.
const char ContentCoding::kBase32Alphabet[34] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567=";
const char ContentCoding::b58digits_ordered[59] =
    "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
const char ContentCoding::HexDigits[17] = "0123456789ABCDEF";

// Marks a character that is not a digit. buildByteTable accepts only values below 64, so X has to
// stay at 64 or above.
#define X 127
// '+' (43) .. 'z' (122)
const unsigned char ContentCoding::_base64DecodeTable[80] = {
    62, X,  X,  X,  63,                                      // + , - . /
    52, 53, 54, 55, 56, 57, 58, 59, 60, 61,                  // 0-9
    X,  X,  X,  X,  X,  X,  X,                               // : ; < = > ? @
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,      // A-M
    13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,      // N-Z
    X,  X,  X,  X,  X,  X,                                   // [ \ ] ^ _ `
    26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,      // a-m
    39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51};     // n-z
// Here '-' and '_' carry 62 and 63, while '+' and '/' are marked X and so are passed over instead
// of decoded.
const unsigned char ContentCoding::_modbase64DecodeTable[80] = {
    X,  X,  62, X,  X,                                       // + , - . /
    52, 53, 54, 55, 56, 57, 58, 59, 60, 61,                  // 0-9
    X,  X,  X,  X,  X,  X,  X,                               // : ; < = > ? @
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,      // A-M
    13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,      // N-Z
    X,  X,  X,  X,  63, X,                                   // [ \ ] ^ _ `
    26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,      // a-m
    39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51};     // n-z
#undef X

#define F 0xFF
// Indexed by a 7-bit character. Lower case maps to the same values as upper case, and every entry
// of 32 or more counts as zero bits in decodeBase32.
const unsigned char ContentCoding::BASE32_TABLE[128] = {
    F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,
    F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,
    F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,   // space .. /
    F,  F,  26, 27, 28, 29, 30, 31, F,  F,  F,  F,  F,  32, F,  F,   // 0-9 ... '='
    F,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,  // @ A-O
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, F,  F,  F,  F,  F,   // P-Z
    F,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,  // ` a-o
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, F,  F,  F,  F,  F};  // p-z
#undef F

#define N -1
// Inverse of b58digits_ordered; the two must change together. The element type is signed because a
// negative entry means "not a digit", and the index must be below 128, so callers test the high
// bit first.
const signed char ContentCoding::vn_b58digits_map[128] = {
    N,  N,  N,  N,  N,  N,  N,  N,  N,  N,  N,  N,  N,  N,  N,  N,
    N,  N,  N,  N,  N,  N,  N,  N,  N,  N,  N,  N,  N,  N,  N,  N,
    N,  N,  N,  N,  N,  N,  N,  N,  N,  N,  N,  N,  N,  N,  N,  N,
    N,  0,  1,  2,  3,  4,  5,  6,  7,  8,  N,  N,  N,  N,  N,  N,   // 1-9
    N,  9,  10, 11, 12, 13, 14, 15, 16, N,  17, 18, 19, 20, 21, N,   // A-H J-N (no I, O)
    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, N,  N,  N,  N,  N,   // P-Z
    N,  33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, N,  44, 45, 46,  // a-k m-o (no l)
    47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, N,  N,  N,  N,  N};  // p-z
#undef N

// ---------------------------------------------------------------------------
// object

ContentCoding::ContentCoding() : m_lineLength(76), m_qEncodeCommas(false), m_qpHtmlRefs(false) {}

ContentCoding::~ContentCoding() {}

void ContentCoding::setLineLength(unsigned n)
{
    // The length is a threshold checked after each group of four characters, so lines can run
    // slightly past it: a setting of 10 gives lines of 12 characters.
    m_lineLength = n < 10 ? 10 : n;
}

namespace {

// Gathers output text in a fixed block and hands it on whenever the block
// holds at least `flushAt` bytes, and at the end.
template <class Write>
class BlockSink {
public:
    // Capping the threshold at kCap - 16 keeps the put methods in bounds without a check of their
    // own: each starts with m_n below 8176, so even put4 ends well inside the 8192 bytes.
    BlockSink(Write& w, unsigned flushAt) : m_write(w), m_flushAt(flushAt > kCap - 16 ? kCap - 16 : flushAt) {}

    // Like the other put methods, returns false only when a flush was due and the write failed;
    // true may just mean the text is still held in the block, so the user must finish with
    // flush().
    bool put(char c)
    {
        m_buf[m_n++] = c;
        return m_n < m_flushAt || flush();
    }
    bool put2(char a, char b)
    {
        m_buf[m_n] = a;
        m_buf[m_n + 1] = b;
        m_n += 2;
        return m_n < m_flushAt || flush();
    }
    bool put3(char a, char b, char c)
    {
        m_buf[m_n] = a;
        m_buf[m_n + 1] = b;
        m_buf[m_n + 2] = c;
        m_n += 3;
        return m_n < m_flushAt || flush();
    }
    bool put4(char a, char b, char c, char d)
    {
        char* o = m_buf + m_n;
        o[0] = a;
        o[1] = b;
        o[2] = c;
        o[3] = d;
        m_n += 4;
        return m_n < m_flushAt || flush();
    }
    bool putN(const char* p, unsigned n)
    {
        // Each round copies only what still fits, then flushes if the threshold is reached. Since
        // m_n is below the threshold at the top of each round, k is at least 17 and the loop makes
        // progress.
        while (n) {
            unsigned k = kCap - m_n < n ? kCap - m_n : n;
            std::memcpy(m_buf + m_n, p, k);
            m_n += k;
            p += k;
            n -= k;
            if (m_n >= m_flushAt && !flush())
                return false;
        }
        return true;
    }
    bool flush()
    {
        if (m_n == 0)
            return true;
        unsigned n = m_n;
        // Reset before the write, so the block counts as empty even if the write fails; the bytes
        // of a failed write are not offered again.
        m_n = 0;
        return m_write(m_buf, n);
    }

private:
    static constexpr unsigned kCap = 8192;
    Write& m_write;
    unsigned m_flushAt;
    unsigned m_n = 0;
    char m_buf[kCap];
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

// Room for `more` bytes on top of the current content, refusing sizes that
// do not fit the 32-bit length.
bool reserveSb(StringBuffer& sb, uint64_t more)
{
    if (more == 0)
        return true;
    // Summed in 64 bits so that the test itself cannot wrap around.
    if ((uint64_t)sb.getSize() + more + 1 > 0xFFFFFFF0ull)
        return false;
    return sb.expectNumBytes((unsigned)more);
}

}  // namespace

// ---------------------------------------------------------------------------
// base64 encoding

namespace {
// Declared ahead of its definition because the template below calls it. The input length must be a
// multiple of 3.
unsigned encodeGroups(const unsigned char* s, unsigned n, const char* alphabet, char* o);
}  // namespace

// Shared by the string and the stream encoder; the sink decides where the text goes and how large
// the blocks are. The caller must have ruled out empty input, since a closing CR LF is written in
// any case.
template <class Sink>
bool ContentCoding::encodeBase64Lined(const unsigned char* p, unsigned n, Sink& sink) const
{
    const char* a = kBase64Alphabet;
    unsigned col = 0;
    unsigned i = 0;
    if (base64SimdLevel() != 0) {
        // Whole lines at once (a line is the groups up to the first that
        // reaches the line length); the loop below ends the input the same way.
        const unsigned lineBytes = (m_lineLength + 3) / 4 * 3;
        // Holds the text of one piece: 3072 input bytes give exactly 4096 characters. Longer lines
        // are put together from several pieces.
        char line[4096];
        // With a line length of 76, lineBytes is 79 / 4 * 3 = 57. The margin of 64 leaves input
        // over for the loop below, which starts with col at 0 because this loop stops right after
        // a line break.
        while (n - i >= lineBytes + 64) {
            for (unsigned done = 0; done < lineBytes;) {
                unsigned piece = lineBytes - done < 3072 ? lineBytes - done : 3072;
                if (!sink.putN(line, encodeGroups(p + i + done, piece, a, line)))
                    return false;
                done += piece;
            }
            if (!sink.put2('\r', '\n'))
                return false;
            i += lineBytes;
        }
    }
    // Written as n - i >= 3 rather than i + 3 <= n, which could wrap for lengths near the 32-bit
    // limit; i does not pass n, so the subtraction is exact.
    for (; n - i >= 3; i += 3) {
        unsigned v = ((unsigned)p[i] << 16) | ((unsigned)p[i + 1] << 8) | p[i + 2];
        if (!sink.put4(a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], a[v & 63]))
            return false;
        col += 4;
        if (col >= m_lineLength) {
            if (!sink.put2('\r', '\n'))
                return false;
            col = 0;
        }
    }
    unsigned rest = n - i;
    bool ok;
    if (rest == 1) {
        // One byte fills two digits, with the low four bits of the second left zero: 0x4D gives 19
        // and 16, so "TQ==".
        unsigned v = (unsigned)p[i] << 16;
        ok = sink.put4(a[v >> 18], a[(v >> 12) & 63], '=', '=');
    } else if (rest == 2) {
        unsigned v = ((unsigned)p[i] << 16) | ((unsigned)p[i + 1] << 8);
        ok = sink.put4(a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], '=');
    } else {
        ok = true;
    }
    // Non-empty output always ends with CR LF, even right after a full line.
    return ok && sink.put2('\r', '\n') && sink.flush();
}

bool ContentCoding::encodeBase64(const void* data, unsigned n, StringBuffer& out) const
{
    if (!data || n == 0)
        return true;
    // Reserving an upper estimate up front also rejects input whose text would not fit a 32-bit
    // length, before anything is written. The encoded text is added after what out already holds.
    unsigned est = computeBase64Size(n, m_lineLength);
    if (est == 0xFFFFFFFFu || !reserveSb(out, est))
        return false;
    SbWrite w{out};
    BlockSink<SbWrite> sink(w, 4096);
    return encodeBase64Lined(static_cast<const unsigned char*>(data), n, sink);
}

bool ContentCoding::encodeBase64ToOutput(const void* data, unsigned n, Output& out, ProgressMonitor* pm,
                                         LogBase& log) const
{
    if (!data || n == 0)
        return true;
    OutputWrite w{out, pm, log};
    // A low threshold hands text to the output early, whereas the string version gathers 4096
    // bytes. Writes can still be larger than 256, because putN copies a whole piece before it
    // tests the threshold.
    BlockSink<OutputWrite> sink(w, 256);
    return encodeBase64Lined(static_cast<const unsigned char*>(data), n, sink);
}

bool ContentCoding::encodeBase64_noCrLf(const void* data, unsigned n, StringBuffer& out)
{
    return encodeBase64_noCrLf_inner(data, n, kBase64Alphabet, out);
}

// Only the alphabet changes; the text is still padded with '='.
bool ContentCoding::encodeModBase64_noCrLf(const void* data, unsigned n, StringBuffer& out)
{
    return encodeBase64_noCrLf_inner(data, n, _modBase64_table, out);
}

namespace {

// Two output characters for every 12-bit value, so three input bytes need
// two lookups.
struct PairTable {
    // Each entry holds its two characters in memory order, because it is filled and read with
    // memcpy; the byte order of the machine does not matter. For the bytes "Man" (0x4D616E), entry
    // 0x4D6 is "TW" and entry 0x16E is "Fu".
    uint16_t pair[4096];
    explicit PairTable(const char* alphabet)
    {
        for (unsigned v = 0; v < 4096; ++v) {
            char two[2] = {alphabet[v >> 6], alphabet[v & 63]};
            std::memcpy(&pair[v], two, 2);
        }
    }
};

// Matches by address, not by content. Each table is built once, on first use; for another alphabet
// the result is null and encodeGroups looks up digits one at a time.
const PairTable* pairTableFor(const char* alphabet)
{
    if (alphabet == ContentCoding::kBase64Alphabet) {
        static const PairTable t(ContentCoding::kBase64Alphabet);
        return &t;
    }
    if (alphabet == ContentCoding::_modBase64_table) {
        static const PairTable t(ContentCoding::_modBase64_table);
        return &t;
    }
    return nullptr;
}

// Encodes whole groups of 3 bytes; returns the characters written.
unsigned encodeGroups(const unsigned char* s, unsigned n, const char* alphabet, char* o)
{
    char* start = o;
    const unsigned char* end = s + n;
    // The level picks a vector routine that handles a leading part of the input; the table loops
    // below finish the rest, or do all of it when k stays 0.
    const int level = base64SimdLevel();
    size_t k = 0;
    if (level == 2)
        k = base64EncodeSimd(s, n, alphabet, o);
    else if (level == 1 && std::memcmp(alphabet, ContentCoding::kBase64Alphabet, 62) == 0)
        k = base64EncodeAvx2(s, n, alphabet[62], alphabet[63], o);
    // k counts input bytes consumed. It has to be a multiple of 3, or input and output would no
    // longer line up.
    s += k;
    o += k / 3 * 4;
    if (const PairTable* t = pairTableFor(alphabet)) {
        const uint16_t* pair = t->pair;
        // Reads three bytes per round while testing only s < end, hence the rule that n is a
        // multiple of 3.
        while (s < end) {
            unsigned v = ((unsigned)s[0] << 16) | ((unsigned)s[1] << 8) | s[2];
            std::memcpy(o, &pair[v >> 12], 2);
            std::memcpy(o + 2, &pair[v & 0xFFF], 2);
            o += 4;
            s += 3;
        }
    } else {
        // A local copy: stores through o cannot alias it.
        char a[64];
        std::memcpy(a, alphabet, 64);
        while (s < end) {
            unsigned v = ((unsigned)s[0] << 16) | ((unsigned)s[1] << 8) | s[2];
            o[0] = a[v >> 18];
            o[1] = a[(v >> 12) & 63];
            o[2] = a[(v >> 6) & 63];
            o[3] = a[v & 63];
            o += 4;
            s += 3;
        }
    }
    return (unsigned)(o - start);
}

}  // namespace

bool ContentCoding::encodeBase64_noCrLf_inner(const void* data, unsigned n, const char* alphabet,
                                              StringBuffer& out)
{
    if (!data || n == 0)
        return true;
    if (!alphabet)
        alphabet = kBase64Alphabet;
    // Every started group of three bytes takes four characters, padding included: 100 bytes give
    // 102 / 3 * 4 = 136.
    uint64_t total = ((uint64_t)n + 2) / 3 * 4;
    if (!reserveSb(out, total))
        return false;

    // Blocks of 12288 input bytes give 16384 characters.
    const unsigned char* p = static_cast<const unsigned char*>(data);
    char block[16384];
    unsigned i = 0;
    while (n - i >= 3) {
        unsigned chunk = n - i;
        if (chunk > 12288)
            chunk = 12288;
        // Only the last block is shortened, as 12288 is itself a multiple of 3. For 100 bytes, 99
        // are encoded here and one is left for the padded tail.
        chunk -= chunk % 3;
        unsigned written = encodeGroups(p + i, chunk, alphabet, block);
        if (!out.appendN(block, written))
            return false;
        i += chunk;
    }
    unsigned rest = n - i;
    if (rest == 1) {
        unsigned v = (unsigned)p[i] << 16;
        char t[4] = {alphabet[v >> 18], alphabet[(v >> 12) & 63], '=', '='};
        return out.appendN(t, 4);
    }
    if (rest == 2) {
        unsigned v = ((unsigned)p[i] << 16) | ((unsigned)p[i + 1] << 8);
        char t[4] = {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], '='};
        return out.appendN(t, 4);
    }
    return true;
}

// Returns an upper estimate, not the exact size; 0xFFFFFFFF stands for "too large". For 57 bytes
// and lines of 76 it gives 98 + 2 + 3 = 103, while the text with its two line breaks takes 80. A
// line length of 0 means no line breaks and also avoids the division by zero.
unsigned ContentCoding::computeBase64Size(unsigned n, unsigned lineLength)
{
    uint64_t e = (5ull * n + 10) / 3;
    uint64_t r = lineLength ? e + (2 * e) / lineLength + 3 : e + 3;
    return r > 0xFFFFFFFFull ? 0xFFFFFFFFu : (unsigned)r;
}

// ---------------------------------------------------------------------------
// base64 decoding

namespace {

// Byte classes of the decoder, indexed by any byte: 0-63 a digit, kSkip a
// byte to pass over, kEnd a byte that ends the input.
constexpr unsigned char kSkip = 0x40;
// kSkip and kEnd both lie outside 0-63, so OR-ing several classes together and testing against
// 0xC0 detects either in one step.
constexpr unsigned char kEnd = 0x80;

void buildByteTable(const unsigned char* table, unsigned char cls[256])
{
    for (unsigned c = 0; c < 256; ++c) {
        unsigned char v = kSkip;
        // The decode table has just the 80 entries from '+' to 'z', so the range test must come
        // before the lookup.
        if (c >= '+' && c <= 'z') {
            unsigned char t = table[c - '+'];
            if (t < 64)
                v = t;
        }
        cls[c] = v;
    }
    // Set after the loop so that these two override whatever the table says. Both built-in tables
    // mark '=' as X, which alone would make padding something to skip and let decoding run on
    // behind it.
    cls[0] = kEnd;
    cls[(unsigned char)'='] = kEnd;
}

struct StdTables {
    unsigned char std[256];
    unsigned char mod[256];
    StdTables()
    {
        buildByteTable(ContentCoding::_base64DecodeTable, std);
        buildByteTable(ContentCoding::_modbase64DecodeTable, mod);
    }
};

// Built on first use and kept for the life of the program. decodeCore compares its class pointer
// with these arrays to choose the AVX2 path, so their addresses matter as well as their contents.
const StdTables& stdTables()
{
    static const StdTables tables;
    return tables;
}

// For a custom table the result points into scratch, so scratch must live as long as the result is
// used. The built-in tables leave it untouched.
const unsigned char* byteTableFor(const unsigned char* table, unsigned char scratch[256])
{
    const StdTables& tables = stdTables();
    if (table == ContentCoding::_base64DecodeTable)
        return tables.std;
    if (table == ContentCoding::_modbase64DecodeTable)
        return tables.mod;
    buildByteTable(table, scratch);
    return scratch;
}

// Decodes into out (room for len * 3 / 4 + 1 bytes); returns the number of
// complete bytes.
unsigned decodeCore(const unsigned char* s, unsigned len, const unsigned char* cls, unsigned char* out)
{
    const unsigned char* end = s + len;
    unsigned char* o = out;
    // acc collects the 6-bit digits of an unfinished group and nvals counts them. Both must be
    // zero whenever the four-at-a-time path is entered.
    unsigned acc = 0;
    unsigned nvals = 0;
    const int level = base64SimdLevel();
    // AVX2 knows the standard alphabet and base64url only.
    const bool avx2 = level == 1 && (cls == stdTables().std || cls == stdTables().mod);
    while (s < end) {
        // Four plain digits at a group boundary: the common case.
        if (nvals == 0) {
            if (level == 2 && end - s >= 64) {
                size_t wrote = 0;
                // Besides the bytes written, this reports through acc and nvals a group that it
                // left unfinished.
                s += base64DecodeSimd(s, (size_t)(end - s), cls, o, &wrote, &acc, &nvals);
                o += wrote;
                // An unfinished group has to be completed by the digit-by-digit code below; the
                // fast loop would start a new group and shift every later bit.
                if (nvals)
                    continue;
            } else if (avx2 && end - s >= 64) {
                const size_t k = base64DecodeAvx2(s, (size_t)(end - s), cls == stdTables().mod, o);
                s += k;
                // Four characters yield three bytes, so the output advances by three quarters of
                // the input consumed.
                o += k / 4 * 3;
            }
            while (end - s >= 4) {
                unsigned a = cls[s[0]], b = cls[s[1]], c = cls[s[2]], d = cls[s[3]];
                // Leaves s in front of the group, so its characters are then sorted out one by
                // one. In "TW\nFu" the line break stops this loop, the single steps gather T, W, F
                // and u, and the fast path resumes after the group.
                if ((a | b | c | d) & 0xC0)
                    break;
                unsigned v = (a << 18) | (b << 12) | (c << 6) | d;
                o[0] = (unsigned char)(v >> 16);
                o[1] = (unsigned char)(v >> 8);
                o[2] = (unsigned char)v;
                o += 3;
                s += 4;
            }
            // The loops above may have used up the input, and the next statement reads *s without
            // a test.
            if (s >= end)
                break;
        }
        unsigned v = cls[*s++];
        if (v == kEnd)
            break;
        if (v == kSkip)
            continue;
        acc = (acc << 6) | v;
        if (++nvals == 4) {
            o[0] = (unsigned char)(acc >> 16);
            o[1] = (unsigned char)(acc >> 8);
            o[2] = (unsigned char)acc;
            o += 3;
            acc = 0;
            nvals = 0;
        }
    }
    // An incomplete group keeps only its complete bytes.
    if (nvals == 2) {
        *o++ = (unsigned char)(acc >> 4);
    } else if (nvals == 3) {
        *o++ = (unsigned char)(acc >> 10);
        *o++ = (unsigned char)(acc >> 2);
    }
    // A single leftover digit holds only 6 bits and adds no byte. "TWE=" leaves three digits with
    // acc 79236, from which the shifts by 10 and 2 take 77 and 97, the bytes "Ma".
    return (unsigned)(o - out);
}

// Gives a new[] block that the caller must release with delete[], or null when memory runs out.
// outLen must not be null here. Extra has to be at least 1 to meet the room decodeCore asks for.
unsigned char* decodeToArray(const char* text, unsigned len, const unsigned char* table, unsigned extra,
                             unsigned* outLen)
{
    unsigned char scratch[256];
    const unsigned char* cls = byteTableFor(table, scratch);
    // Widened first, since len * 3 would overflow 32 bits from about 1.43 billion characters on.
    uint64_t cap = (uint64_t)len * 3 / 4 + extra;
    unsigned char* buf = new (std::nothrow) unsigned char[(size_t)cap];
    if (!buf)
        return nullptr;
    *outLen = decodeCore(reinterpret_cast<const unsigned char*>(text), len, cls, buf);
    return buf;
}

}  // namespace

// Null is returned both for empty input and for lack of memory; decodeBase64_2a tells the two
// apart. Text without any digit gives a non-null block with length 0, which must still be
// released.
unsigned char* ContentCoding::decodeBase64a(const char* text, unsigned len, const unsigned char* table,
                                            unsigned* outLen)
{
    unsigned dummy = 0;
    if (!outLen)
        outLen = &dummy;
    *outLen = 0;
    if (!text || len == 0)
        return nullptr;
    if (!table)
        table = _base64DecodeTable;
    return decodeToArray(text, len, table, 8, outLen);
}

unsigned char* ContentCoding::decodeBase64(const char* text, unsigned len, unsigned* outLen)
{
    return decodeBase64a(text, len, _base64DecodeTable, outLen);
}

unsigned char* ContentCoding::decodeModBase64(const char* text, unsigned len, unsigned* outLen)
{
    return decodeBase64a(text, len, _modbase64DecodeTable, outLen);
}

unsigned char* ContentCoding::decodeBase64_2a(const char* text, unsigned len, const unsigned char* table,
                                              unsigned* outLen, bool& ok)
{
    // Without a place for the length the result could not be used, so this counts as a failure
    // rather than being replaced by a dummy as in decodeBase64a.
    if (!outLen) {
        ok = false;
        return nullptr;
    }
    *outLen = 0;
    // Null text or length 0 returns null with ok still true; after this point only a failed
    // allocation clears it.
    ok = true;
    if (!text || len == 0)
        return nullptr;
    if (!table)
        table = _base64DecodeTable;
    unsigned char* r = decodeToArray(text, len, table, 4, outLen);
    if (!r)
        ok = false;
    return r;
}

unsigned char* ContentCoding::decodeBase64_2(const char* text, unsigned len, unsigned* outLen, bool& ok)
{
    return decodeBase64_2a(text, len, _base64DecodeTable, outLen, ok);
}

unsigned char* ContentCoding::decodeModBase64_2(const char* text, unsigned len, unsigned* outLen, bool& ok)
{
    return decodeBase64_2a(text, len, _modbase64DecodeTable, outLen, ok);
}

namespace {

// Replaces the content of out, unlike the base32 and base58 decoders, which append. Characters
// outside the alphabet are passed over and are not an error.
bool decodeReplacing(const char* text, unsigned len, const unsigned char* table, DataBuffer& out)
{
    if (!text || len == 0) {
        out.clear();
        return true;
    }
    unsigned char scratch[256];
    const unsigned char* cls = byteTableFor(table, scratch);
    // Decoded into a fresh block so the buffer stays as it was when memory
    // runs out.
    uint64_t cap = (uint64_t)len * 3 / 4 + 4;
    DataBuffer tmp;
    // The cast loses nothing: even the largest 32-bit len gives a capacity of about 3.2 billion.
    if (!tmp.ensureBuffer((unsigned)cap))
        return false;
    unsigned n = decodeCore(reinterpret_cast<const unsigned char*>(text), len, cls, tmp.getData2());
    // decodeCore writes straight into the memory, so the buffer must be told the real length
    // before it is handed over.
    tmp.setDataSize_CAUTION(n);
    // Reached when the text holds too few digits for a byte, for example only padding.
    if (n == 0) {
        out.clear();
        return true;
    }
    if (!out.takeData(tmp)) {
        return false;
    }
    return true;
}

}  // namespace

bool ContentCoding::decodeBase64ToDb(const char* text, unsigned len, DataBuffer& out)
{
    return decodeReplacing(text, len, _base64DecodeTable, out);
}

bool ContentCoding::decodeModBase64ToDb(const char* text, unsigned len, DataBuffer& out)
{
    return decodeReplacing(text, len, _modbase64DecodeTable, out);
}

// Decodes text and appends the resulting bytes, which may include zeros; hence the call with an
// explicit length.
bool ContentCoding::appendBase64(StringBuffer& out, const char* text)
{
    if (!text || !*text)
        return true;
    unsigned n = 0;
    unsigned char* bytes = decodeBase64(text, (unsigned)std::strlen(text), &n);
    // Empty text has already returned, so null can only mean that the allocation failed.
    if (!bytes)
        return false;
    bool ok = out.appendN(reinterpret_cast<const char*>(bytes), n);
    delete[] bytes;
    return ok;
}

// ---------------------------------------------------------------------------
// validity tests

namespace {

inline bool isBase64Char(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=' || c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

}  // namespace

// Checks characters only, not the length or where '=' stands. Empty text passes if the pointer is
// not null, and the base64url characters '-' and '_' do not.
bool ContentCoding::isBase64(const char* text, unsigned len, LogBase&)
{
    if (!text)
        return false;
    for (unsigned i = 0; i < len; ++i)
        if (!isBase64Char((unsigned char)text[i]))
            return false;
    return true;
}

bool ContentCoding::isBase64_utf16LE(const char* text, unsigned byteCount)
{
    if (!text || byteCount < 3)
        return false;
    // The first unit is normally a byte-order mark and is not examined.
    for (unsigned i = 2; i + 1 < byteCount; i += 2) {
        if (!isBase64Char((unsigned char)text[i]) || text[i + 1] != 0)
            return false;
    }
    return true;
}

// Looser than isBase64: it tests only the range '+' to 'z', so '-' and '_' pass as well, and it
// accepts at the first '=' or zero byte without looking at what follows.
bool ContentCoding::validateBase64(const char* text, unsigned len) const
{
    if (!text)
        return false;
    for (unsigned i = 0; i < len; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ')
            continue;
        if (c == 0 || c == '=')
            return true;
        if (c < '+' || c > 'z')
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// base32

unsigned ContentCoding::computeBase32Size(unsigned n)
{
    // Every started group of five bytes takes eight characters, so 6 bytes need 16. A size beyond
    // 32 bits is reported as 0xFFFFFFFF.
    uint64_t r = ((uint64_t)n + 4) / 5 * 8;
    return r > 0xFFFFFFFFull ? 0xFFFFFFFFu : (unsigned)r;
}

bool ContentCoding::encodeBase32_noCrLf(const unsigned char* data, unsigned n, StringBuffer& out)
{
    if (!data || n == 0)
        return true;
    // Besides reserving room, this limits n to roughly 2.7 billion, which keeps i += 5 in the loop
    // below from wrapping.
    if (!reserveSb(out, ((uint64_t)n + 4) / 5 * 8))
        return false;
    const char* a = kBase32Alphabet;
    char block[4096];
    unsigned bn = 0;
    for (unsigned i = 0; i < n; i += 5) {
        unsigned take = n - i < 5 ? n - i : 5;
        // Zeros fill a short last group, so its final digit has defined low bits.
        unsigned char g[5] = {0, 0, 0, 0, 0};
        std::memcpy(g, data + i, take);
        uint64_t v = ((uint64_t)g[0] << 32) | ((uint64_t)g[1] << 24) | ((uint64_t)g[2] << 16) |
                     ((uint64_t)g[3] << 8) | g[4];
        // 1, 2, 3, 4 or 5 bytes give 2, 4, 5, 7 or 8 digits.
        static const unsigned kDigits[6] = {0, 2, 4, 5, 7, 8};
        unsigned digits = kDigits[take];
        // Takes the 40-bit value five bits at a time from the top. The single byte 0x66 gives
        // digits 12 and 24, then six pads: "MY======".
        for (unsigned k = 0; k < 8; ++k)
            block[bn + k] = k < digits ? a[(v >> (35 - 5 * k)) & 31] : '=';
        bn += 8;
        // The block size is a multiple of 8, so bn reaches it exactly and no group is split.
        if (bn >= sizeof(block)) {
            if (!out.appendN(block, bn))
                return false;
            bn = 0;
        }
    }
    return bn == 0 || out.appendN(block, bn);
}

// Appends to out. Works on fixed groups of eight characters; a tail of fewer than eight is not
// decoded, and shorter text succeeds without touching out.
bool ContentCoding::decodeBase32(const char* text, unsigned len, DataBuffer& out)
{
    if (!text || len < 8)
        return true;
    unsigned char block[4096];
    unsigned bn = 0;
    for (unsigned i = 0; len - i >= 8; i += 8) {
        const unsigned char* g = reinterpret_cast<const unsigned char*>(text + i);
        uint64_t v = 0;
        for (unsigned k = 0; k < 8; ++k) {
            // The mask keeps the index within the 128 entries; a byte with the high bit set is
            // looked up by its low seven bits.
            unsigned d = BASE32_TABLE[g[k] & 0x7F];
            // Padding and characters outside the alphabet add zero bits.
            if (d >= 32)
                d = 0;
            v = (v << 5) | d;
        }
        // The pad positions tell how many bytes the group carries: 8, 7, 5, 4 or 2 digits mean 5,
        // 4, 3, 2 or 1 bytes. "MY======" has pads at 7, 5, 4 and 2, so one byte, 0x66, is kept.
        unsigned nbytes = 5;
        if (g[7] == '=') {
            nbytes = 4;
            if (g[5] == '=') {
                nbytes = 3;
                if (g[4] == '=') {
                    nbytes = 2;
                    if (g[2] == '=')
                        nbytes = 1;
                }
            }
        }
        for (unsigned k = 0; k < nbytes; ++k)
            block[bn + k] = (unsigned char)(v >> (32 - 8 * k));
        bn += nbytes;
        // Flushes while another full group of five bytes might not fit, so the store above needs
        // no check.
        if (bn + 5 > sizeof(block)) {
            if (!out.append(block, bn))
                return false;
            bn = 0;
        }
    }
    return bn == 0 || out.append(block, bn);
}

// ---------------------------------------------------------------------------
// base58 (Bitcoin alphabet)

namespace {

// 58^5: five base58 digits per limb while converting.
constexpr uint32_t kB58Pow5 = 656356768u;

}  // namespace

bool ContentCoding::encodeBase58(const void* data, unsigned n, StringBuffer& out)
{
    if (!data || n == 0)
        return true;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    unsigned zeros = 0;
    // Leading zero bytes do not change the number's value, so they are counted here and written as
    // one '1' each.
    while (zeros < n && p[zeros] == 0)
        ++zeros;
    // A byte needs about 1.366 base58 digits, so 138 / 100 rounds up. For 32 bytes this gives 45
    // digits and then 11 limbs.
    uint64_t digits64 = (uint64_t)(n - zeros) * 138 / 100 + 1;
    if (digits64 > 0xFFFFFFF0ull)
        return false;
    // The number in limbs of five base58 digits, least significant first.
    unsigned limbCount = (unsigned)(digits64 / 5 + 2);
    uint32_t* limbs = new (std::nothrow) uint32_t[limbCount];
    if (!limbs)
        return false;
    unsigned used = 0;
    // Takes up to three bytes per round: all limbs are multiplied by 256^k and the new bytes enter
    // as the carry. A limb is below 58^5, so the product with 2^24 plus carry stays far within 64
    // bits.
    for (unsigned i = zeros; i < n;) {
        unsigned k = n - i < 3 ? n - i : 3;
        uint64_t mul = 1ull << (8 * k);
        uint64_t carry = 0;
        for (unsigned j = 0; j < k; ++j)
            carry = (carry << 8) | p[i + j];
        i += k;
        for (unsigned j = 0; j < used; ++j) {
            uint64_t t = (uint64_t)limbs[j] * mul + carry;
            limbs[j] = (uint32_t)(t % kB58Pow5);
            carry = t / kB58Pow5;
        }
        // Limbs are added only for a nonzero carry, so used counts just the limbs the number needs
        // and stays 0 for all-zero input.
        while (carry) {
            if (used == limbCount) {
                // Cannot happen with the sizing above; never write out of range.
                delete[] limbs;
                return false;
            }
            limbs[used++] = (uint32_t)(carry % kB58Pow5);
            carry /= kB58Pow5;
        }
    }

    uint64_t ndig = (uint64_t)used * 5;
    // The extra byte keeps the size above zero when there are no limbs.
    unsigned char* digits = new (std::nothrow) unsigned char[(size_t)ndig + 1];
    if (!digits) {
        delete[] limbs;
        return false;
    }
    // Most significant digit first.
    for (unsigned j = 0; j < used; ++j) {
        uint32_t v = limbs[j];
        for (unsigned d = 0; d < 5; ++d) {
            // Digit d of limb j belongs 5j + d places from the right end. The bytes 01 00 make one
            // limb of 256, which is 4 * 58 + 24, so the last two digits are 4 and 24, written
            // "5R".
            digits[ndig - 1 - (5ull * j + d)] = (unsigned char)(v % 58);
            v /= 58;
        }
    }
    delete[] limbs;
    unsigned first = 0;
    // The top limb is expanded to five digits like the others, so its unused places must be
    // dropped here.
    while (first < ndig && digits[first] == 0)
        ++first;

    bool ok = reserveSb(out, (uint64_t)zeros + (ndig - first));
    char block[1024];
    unsigned bn = 0;
    for (unsigned j = 0; ok && j < zeros; ++j) {
        block[bn++] = '1';
        if (bn == sizeof(block)) {
            ok = out.appendN(block, bn);
            bn = 0;
        }
    }
    for (unsigned j = first; ok && j < ndig; ++j) {
        block[bn++] = b58digits_ordered[digits[j]];
        if (bn == sizeof(block)) {
            ok = out.appendN(block, bn);
            bn = 0;
        }
    }
    if (ok && bn)
        ok = out.appendN(block, bn);
    delete[] digits;
    return ok;
}

bool ContentCoding::decodeBase58(const char* text, DataBuffer& out, LogBase& log)
{
    if (!text)
        return true;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    size_t len = std::strlen(text);
    if (len > 0xFFFFFFF0u) {
        log.LogError("base58 decode error 3");
        return false;
    }
    size_t zeros = 0;
    while (zeros < len && s[zeros] == '1')
        ++zeros;
    // All characters are checked before anything is allocated or converted, so the arithmetic can
    // use the map without further tests. The high-bit test comes first because the map has only
    // 128 entries.
    for (size_t i = zeros; i < len; ++i) {
        if (s[i] & 0x80) {
            log.LogError("base58 decode error 1");
            return false;
        }
        if (vn_b58digits_map[s[i]] < 0) {
            log.LogError("base58 decode error 2");
            return false;
        }
    }

    // Sized for the digits after the leading '1's; 58^k always fits, the
    // overflow tests below only guard the arithmetic.
    uint64_t bytes64 = (uint64_t)(len - zeros) * 733 / 1000 + 1;
    unsigned bytes = (unsigned)bytes64;
    // A digit carries about 0.7322 bytes, so 733 / 1000 rounds up. For 50 digits this gives 37
    // bytes, held in 10 words.
    unsigned words = (bytes + 3) / 4;
    // Little-endian limbs: num[0] is the least significant word.
    uint32_t* num = new (std::nothrow) uint32_t[words];
    if (!num) {
        log.LogError("Memory allocation failed.");
        return false;
    }
    unsigned topBytes = bytes % 4;
    // Covers the part of the top word beyond the byte estimate: 37 bytes use one byte of the tenth
    // word, giving the mask 0xFFFFFF00. A full top word gives 0.
    uint32_t topMask = topBytes ? (0xFFFFFFFFu << (8 * topBytes)) : 0;
    unsigned used = 0;
    const char* err = nullptr;
    for (size_t i = zeros; i < len && !err;) {
        uint64_t mul = 1;
        uint64_t carry = 0;
        // Up to five digits are folded into one step, with mul as the matching power of 58. Since
        // 58^5 is below 2^32, a word times mul plus carry fits in 64 bits.
        for (unsigned k = 0; k < 5 && i < len; ++k, ++i) {
            mul *= 58;
            carry = carry * 58 + (unsigned)vn_b58digits_map[s[i]];
        }
        for (unsigned j = 0; j < used; ++j) {
            uint64_t t = (uint64_t)num[j] * mul + carry;
            num[j] = (uint32_t)t;
            carry = t >> 32;
        }
        while (carry) {
            if (used == words) {
                err = "base58 decode error 3";
                break;
            }
            num[used++] = (uint32_t)carry;
            carry >>= 32;
        }
        // The top word matters only once all words are in use.
        if (!err && used == words && (num[words - 1] & topMask))
            err = "base58 decode error 4";
    }
    // The loop only records the error, so that num is released in one place.
    if (err) {
        delete[] num;
        log.LogError(err);
        return false;
    }

    // One zero byte per leading '1', then the number's big-endian bytes
    // without leading zeros.
    DataBuffer tmp;
    // Built in a temporary, so out is not touched until the whole result is ready.
    bool ok = tmp.ensureBuffer((unsigned)(zeros + (uint64_t)used * 4 + 1)) && tmp.appendCharN(0, (unsigned)zeros);
    bool started = false;
    for (unsigned j = used; ok && j-- > 0;) {
        for (int k = 3; k >= 0; --k) {
            unsigned char b = (unsigned char)(num[j] >> (8 * k));
            // Drops zero bytes only up to the first nonzero one; later zeros belong to the number.
            // "15R" gives one zero byte for the '1', then 256 as 01 00.
            if (!started && b == 0)
                continue;
            started = true;
            if (!tmp.appendChar(b)) {
                ok = false;
                break;
            }
        }
    }
    delete[] num;
    if (!ok) {
        log.LogError("Memory allocation failed.");
        return false;
    }
    return out.append(tmp);
}
