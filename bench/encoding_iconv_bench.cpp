// The charset converter beside glibc iconv, and the base64 and
// quoted-printable codings beside simple peers, on 10 MB inputs generated
// here. Each benchmark times the library and its peer alternately in one
// run and reports vorn_speedup = peer time / library time (above 1: the
// library is faster) and, where both must agree, same_output, with each
// side's best, median and worst run and the library's median and worst
// against the peer's median (RunStats.h, the peer as "peer");
// VORN_BENCH_RUNS sets the runs of every row.
//
// Conversions: UTF-8 -> UTF-16LE and back, Windows-1252 -> UTF-8, UTF-8 ->
// ISO-8859-2, Shift_JIS -> UTF-8, GB2312 -> UTF-8. Codings: base64 beside
// libcrypto's EVP_EncodeBlock / EVP_DecodeBlock, quoted-printable beside a
// plain table-driven loop written below.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "RunStats.h"

namespace {

// The size is 3 * 3495253 + 1, so base64 of a full input ends in two padding characters. The word
// texts are cut to at most this size.
constexpr size_t kSize = 10u << 20;

using Bytes = std::vector<unsigned char>;

// One xorshift step: the caller's state is advanced in place and is also the result. The state
// must start nonzero, since zero would map to zero for ever. Fixed seeds give the same inputs in
// each run.
uint32_t nextRandom(uint32_t& x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Words drawn from a list, separated by spaces and line ends, up to kSize.
Bytes wordsText(const std::vector<std::string>& words, uint32_t seed)
{
    Bytes t;
    // The last pass can overshoot kSize by one word and a line end, which the 64 spare bytes hold
    // without a reallocation.
    t.reserve(kSize + 64);
    uint32_t x = seed;
    int col = 0;
    while (t.size() < kSize) {
        const std::string& w = words[nextRandom(x) % words.size()];
        t.insert(t.end(), w.begin(), w.end());
        col += (int)w.size();
        // The column counts bytes, not characters, and is tested after the word is added. From
        // column 68 a 4-byte word gives 72, so the line ends; from 66 it gives 70, so a space
        // follows and the next word ends the line.
        if (col > 70) {
            t.push_back('\r');
            t.push_back('\n');
            col = 0;
        } else {
            t.push_back(' ');
            ++col;
        }
    }
    // Cut at a line end so no multi-byte character is split.
    while (t.size() > kSize || (!t.empty() && t.back() != '\n')) t.pop_back();
    return t;
}

// UTF-8 text converted by iconv (the text generators write UTF-8 words).
Bytes viaIconv(const Bytes& in, const char* to, const char* from)
{
    // iconv_open takes the target charset first, then the source, and the parameters here follow
    // that order.
    iconv_t cd = iconv_open(to, from);
    // Four output bytes per input byte leave room for the widest growth used here, ASCII to
    // UTF-16LE, which doubles the size.
    Bytes out(in.size() * 4 + 16);
    char* src = (char*)in.data();
    size_t srcLeft = in.size();
    char* dst = (char*)out.data();
    size_t dstLeft = out.size();
    // The word lists must hold only characters that the target charset has: iconv stops at one it
    // can't convert, and the text would end there.
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // iconv lowers dstLeft by what it writes, so the difference is the length of the converted
    // text.
    out.resize(out.size() - dstLeft);
    return out;
}

// Built on the first call and kept, so that the generation stays outside the timed loop. The words
// mix sequences of one to four bytes; a four-byte one becomes a surrogate pair in UTF-16.
const Bytes& mixedUtf8()
{
    // A literal is split where a hex digit follows an escape, as in "\x9F" "e": in one piece, the
    // e would be read as part of the escape.
    static Bytes t = wordsText({"The", "quick", "brown", "fox", "jumps", "over", "lazy", "dog.", "caf\xC3\xA9",
                                "cr\xC3\xA8me", "na\xC3\xAFve", "Stra\xC3\x9F" "e",
                                "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95",
                                "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xF0\x9F\x98\x80", "0123456789"},
                               1);
    return t;
}

// The words are written in UTF-8 and converted once, so the benchmarks receive single-byte text.
// This text also serves as the quoted-printable input.
const Bytes& latin1252()
{
    static Bytes t = viaIconv(wordsText({"Les", "\xC3\xA9l\xC3\xA8ves", "ont", "pay\xC3\xA9", "10", "\xE2\x82\xAC",
                                         "pour", "la", "cr\xC3\xA8me", "br\xC3\xBBl\xC3\xA9" "e", "\xC2\xAB" "d\xC3\xA9j\xC3\xA0\xC2\xBB",
                                         "f\xC3\xBC" "r", "Gr\xC3\xBC\xC3\x9F" "e", "and", "the", "\xE2\x80\x9Cquotes\xE2\x80\x9D"},
                                        2),
                              "WINDOWS-1252", "UTF-8");
    return t;
}

// Stays in UTF-8, because it is the source side of the ISO-8859-2 conversion.
const Bytes& centralUtf8()
{
    static Bytes t = wordsText({"Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", "g\xC4\x99\xC5\x9Bl\xC4\x85", "ja\xC5\xBA\xC5\x84",
                                "P\xC5\x99\xC3\xADli\xC5\xA1", "\xC5\xBE" "flu\xC5\xA5ou\xC4\x8Dk\xC3\xBD", "k\xC5\xAF\xC5\x88",
                                "\xC3\xBAp\xC4\x9Bl", "the", "and", "M\xC3\xBCller", "\xC5\x91r", "2024"},
                               3);
    return t;
}

// One-byte and two-byte characters alternate, so a decoder can't stay on a single path for long.
const Bytes& shiftJis()
{
    static Bytes t = viaIconv(
        wordsText({"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE3\x81\xAE", "\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88",
                   "\xE6\x9D\xB1\xE4\xBA\xAC", "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF",
                   "\xE6\xBC\xA2\xE5\xAD\x97", "\xE5\xA4\xA7\xE9\x98\xAA", "ASCII", "2024", "\xEF\xBD\xB6\xEF\xBE\x85",
                   "\xE3\x80\x82", "\xE5\x8C\x97\xE6\xB5\xB7\xE9\x81\x93"},
                  4),
        "CP932", "UTF-8");
    return t;
}

const Bytes& gb2312()
{
    static Bytes t = viaIconv(wordsText({"\xE4\xB8\xAD\xE6\x96\x87", "\xE7\xAE\x80\xE4\xBD\x93", "\xE6\xB5\x8B\xE8\xAF\x95",
                                         "\xE5\x8C\x97\xE4\xBA\xAC", "\xE4\xB8\x8A\xE6\xB5\xB7", "\xE6\x96\x87\xE6\x9C\xAC",
                                         "\xE3\x80\x82", "GB", "2312", "\xE7\xBC\x96\xE7\xA0\x81",
                                         "\xE8\xBD\xAC\xE6\x8D\xA2"},
                                        5),
                              "GB2312", "UTF-8");
    return t;
}

const Bytes& randomBytes()
{
    static Bytes v;
    if (v.empty()) {
        v.resize(kSize);
        uint32_t x = 0x9E3779B9u;
        // Each byte is the low 8 bits of one generator step.
        for (auto& b : v) b = (unsigned char)nextRandom(x);
    }
    return v;
}

// Text with a few bytes from 0x80 and '=' (what quoted-printable carries).
const Bytes& qpInput() { return latin1252(); }

using Clock = std::chrono::steady_clock;

// Total seconds of each side over all iterations; same starts true and stays false after the first
// mismatch.
struct Pair {
    double vornSec = 0, peerSec = 0;
    bool same = true;
};

// Runs both callables once per iteration and derives the counters from their separate times.
// bytesPerRun is the amount credited to either side for one run. With checkSame false, same is not
// called and the row gets no same_output counter.
template <class Vorn, class Peer, class Same>
void timePair(benchmark::State& state, size_t bytesPerRun, Vorn vorn, Peer peer, Same same, bool checkSame = true)
{
    Pair p;
    benchpeer::RunTimes vornRuns, peerRuns;
    for (auto _ : state) {
        auto t0 = Clock::now();
        vorn();
        // One reading ends the library's interval and starts the peer's, so nothing falls between
        // them. The comparison comes after t2 and counts for neither side.
        auto t1 = Clock::now();
        peer();
        auto t2 = Clock::now();
        p.vornSec += std::chrono::duration<double>(t1 - t0).count();
        p.peerSec += std::chrono::duration<double>(t2 - t1).count();
        vornRuns.add(std::chrono::duration<double>(t1 - t0).count());
        peerRuns.add(std::chrono::duration<double>(t2 - t1).count());
        if (checkSame && !same()) p.same = false;
    }
    benchpeer::reportVersus(state, "peer", peerRuns, vornRuns);
    double bytes = (double)state.iterations() * (double)bytesPerRun;
    // MB means 10^6 bytes here: 10485760 bytes in 0.005 s give about 2097 MB/s. These rates and
    // vorn_speedup come from the summed times, so one slow run shifts them.
    state.counters["vorn_MB_per_s"] = bytes / p.vornSec / 1e6;
    state.counters["peer_MB_per_s"] = bytes / p.peerSec / 1e6;
    state.counters["vorn_speedup"] = p.peerSec / p.vornSec;
    if (checkSame) state.counters["same_output"] = p.same ? 1 : 0;
}

// Converts the whole input with an open descriptor and returns the bytes written. The caller sizes
// out, which keeps its size, so only the returned length marks the valid part.
size_t runIconv(iconv_t cd, const Bytes& in, Bytes& out)
{
    // Null buffers put the descriptor back in its initial state, needed because one descriptor
    // serves all the iterations.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = (char*)in.data();
    size_t srcLeft = in.size();
    char* dst = (char*)out.data();
    size_t dstLeft = out.size();
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    return out.size() - dstLeft;
}

// The code page numbers go to the library and the names to iconv; both pairs must mean the same
// charsets, or the outputs can't agree.
void convertPair(benchmark::State& state, const Bytes& in, int from, int to, const char* iconvFrom,
                 const char* iconvTo)
{
    iconv_t cd = iconv_open(iconvTo, iconvFrom);
    if (cd == (iconv_t)-1) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    // Allocated and zeroed before the timing starts, so the peer doesn't pay for its buffer within
    // a run.
    Bytes peerOut(in.size() * 4 + 16);
    size_t peerLen = 0;
    DataBuffer vornOut;
    LogNull log;
    timePair(
        state, in.size(),
        [&] {
            vornOut.clear();
            // The converter is constructed within the timed part, so its setup counts in each run.
            EncodingConvert ec;
            ec.EncConvert(from, to, in.data(), (unsigned)in.size(), vornOut, log);
            benchmark::DoNotOptimize(vornOut.getData2());
        },
        [&] {
            peerLen = runIconv(cd, in, peerOut);
            benchmark::DoNotOptimize(peerOut.data());
        },
        [&] { return vornOut.getSize() == peerLen && memcmp(vornOut.getData2(), peerOut.data(), peerLen) == 0; });
    iconv_close(cd);
}

// The name with LE matters: for plain "UTF-16" glibc would put a byte order mark in front, and the
// outputs would differ.
void BM_Utf8ToUtf16(benchmark::State& s) { convertPair(s, mixedUtf8(), 65001, 1200, "UTF-8", "UTF-16LE"); }
void BM_Utf16ToUtf8(benchmark::State& s)
{
    static const Bytes text = viaIconv(mixedUtf8(), "UTF-16LE", "UTF-8");
    convertPair(s, text, 1200, 65001, "UTF-16LE", "UTF-8");
}
void BM_Windows1252ToUtf8(benchmark::State& s) { convertPair(s, latin1252(), 1252, 65001, "WINDOWS-1252", "UTF-8"); }
void BM_Utf8ToIso8859_2(benchmark::State& s) { convertPair(s, centralUtf8(), 65001, 28592, "UTF-8", "ISO-8859-2"); }
void BM_ShiftJisToUtf8(benchmark::State& s) { convertPair(s, shiftJis(), 932, 65001, "CP932", "UTF-8"); }
// Code page 936 is GBK, which extends GB2312, so the library reads this text through the larger
// charset while iconv uses the smaller one.
void BM_Gb2312ToUtf8(benchmark::State& s) { convertPair(s, gb2312(), 936, 65001, "GB2312", "UTF-8"); }

void BM_Base64Encode(benchmark::State& state)
{
    const Bytes& in = randomBytes();
    StringBuffer vornOut;
    // EVP_EncodeBlock also writes a terminating NUL. For 10485760 bytes it needs 13981016
    // characters plus 1, and this gives 13981020.
    Bytes peerOut(in.size() / 3 * 4 + 8);
    int peerLen = 0;
    timePair(
        state, in.size(),
        [&] {
            vornOut.weakClear();
            ContentCoding::encodeBase64_noCrLf(in.data(), (unsigned)in.size(), vornOut);
            benchmark::DoNotOptimize(vornOut.getString());
        },
        [&] {
            // The returned length leaves out the NUL, so it can be compared directly with the
            // library's size.
            peerLen = EVP_EncodeBlock(peerOut.data(), in.data(), (int)in.size());
            benchmark::DoNotOptimize(peerOut.data());
        },
        [&] { return (int)vornOut.getSize() == peerLen && memcmp(vornOut.getString(), peerOut.data(), peerLen) == 0; });
}

void BM_Base64Decode(benchmark::State& state)
{
    // The library's own encoder makes the text once, without line breaks, and both decoders read
    // it.
    static std::string text;
    if (text.empty()) {
        StringBuffer sb;
        ContentCoding::encodeBase64_noCrLf(randomBytes().data(), (unsigned)kSize, sb);
        text.assign(sb.getString(), sb.getSize());
    }
    DataBuffer vornOut;
    Bytes peerOut(text.size() / 4 * 3 + 8);
    // The rate counts the decoded bytes, not the longer base64 text.
    timePair(
        state, kSize,
        [&] {
            ContentCoding::decodeBase64ToDb(text.data(), (unsigned)text.size(), vornOut);
            benchmark::DoNotOptimize(vornOut.getData2());
        },
        [&] {
            int n = EVP_DecodeBlock(peerOut.data(), (const unsigned char*)text.data(), (int)text.size());
            benchmark::DoNotOptimize(n);
        },
        // kSize is a multiple of 3 plus 1, so EVP_DecodeBlock's output keeps
        // padding zeros: compare the real bytes only.
        [&] { return vornOut.getSize() == kSize && memcmp(vornOut.getData2(), peerOut.data(), kSize) == 0; });
}

// The peer quoted-printable coder: one pass with a class table, soft breaks
// at 76 columns, CR LF kept, everything else outside 33-126 (and '=') as
// =XX. Not byte-identical to the library (which also guards "From " and a
// leading '.'), so only the decoder pair is compared.
const char kHex[] = "0123456789ABCDEF";

// Returns the length written, with no terminator. A CR or LF outside a CR LF pair isn't literal
// and comes out as =0D or =0A.
size_t peerQpEncode(const unsigned char* p, size_t n, char* out)
{
    static bool literal[256];
    static bool ready = false;
    if (!ready) {
        for (int c = 0; c < 256; ++c) literal[c] = (c >= 33 && c <= 126 && c != '=') || c == ' ' || c == '\t';
        ready = true;
    }
    char* o = out;
    int col = 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned c = p[i];
        if (c == '\r' && i + 1 < n && p[i + 1] == '\n') {
            *o++ = '\r';
            *o++ = '\n';
            ++i;
            col = 0;
            continue;
        }
        // A space or tab before a CR or at the end of the input is escaped, since trailing blanks
        // may be lost in transport: "a " before a line end becomes "a=20".
        bool lit = literal[c] && !((c == ' ' || c == '\t') && (i + 1 == n || p[i + 1] == '\r'));
        int need = lit ? 1 : 3;
        // Column 76 is kept for the "=" of the soft break, and an escape is never split. At column
        // 74 an escape would reach 77, so the line breaks first; a literal reaches 75 and still
        // fits.
        if (col + need > 75) {
            *o++ = '=';
            *o++ = '\r';
            *o++ = '\n';
            col = 0;
        }
        if (lit) {
            *o++ = (char)c;
        } else {
            *o++ = '=';
            *o++ = kHex[c >> 4];
            *o++ = kHex[c & 15];
        }
        col += need;
    }
    return (size_t)(o - out);
}

// Value of a hex digit in either case, or -1.
int hexVal(unsigned c)
{
    // The subtraction is unsigned, so a character below '0' wraps to a huge value and fails the
    // test too.
    if (c - '0' < 10) return (int)(c - '0');
    // Folds A-F onto a-f: 'F' (0x46) becomes 0x66, and 0x66 - 0x61 + 10 is 15.
    c |= 0x20;
    if (c - 'a' < 6) return (int)(c - 'a' + 10);
    return -1;
}

// Each step writes at most one byte for the characters it consumes, so the output never exceeds
// the input.
size_t peerQpDecode(const char* t, size_t n, unsigned char* out)
{
    unsigned char* o = out;
    for (size_t i = 0; i < n; ++i) {
        unsigned c = (unsigned char)t[i];
        if (c != '=') {
            *o++ = (unsigned char)c;
            continue;
        }
        // A soft line break yields nothing; the loop's own increment passes the third character.
        if (i + 2 < n && t[i + 1] == '\r' && t[i + 2] == '\n') {
            i += 2;
            continue;
        }
        // An escape cut short by the end of the input, or with a bad digit, keeps its "=" as it
        // stands, and the characters after it are read as plain text. "=C3" gives 12 * 16 + 3 =
        // 195.
        int h = i + 2 < n ? hexVal((unsigned char)t[i + 1]) : -1;
        int l = h >= 0 ? hexVal((unsigned char)t[i + 2]) : -1;
        if (l >= 0) {
            *o++ = (unsigned char)(h * 16 + l);
            i += 2;
        } else {
            *o++ = '=';
        }
    }
    return (size_t)(o - out);
}

void BM_QpEncode(benchmark::State& state)
{
    const Bytes& in = qpInput();
    ContentCoding cc;
    StringBuffer vornOut;
    std::vector<char> peerOut(in.size() * 3 + in.size() / 20 + 16);
    timePair(
        state, in.size(),
        [&] {
            vornOut.weakClear();
            cc.encodeQuotedPrintable(in.data(), (unsigned)in.size(), vornOut);
            benchmark::DoNotOptimize(vornOut.getString());
        },
        [&] { benchmark::DoNotOptimize(peerQpEncode(in.data(), in.size(), peerOut.data())); }, [] { return true; },
        false);
}

void BM_QpDecode(benchmark::State& state)
{
    // The text comes from the library's encoder, so both decoders meet the same escapes and soft
    // breaks.
    static std::string text;
    const Bytes& in = qpInput();
    if (text.empty()) {
        ContentCoding cc;
        StringBuffer sb;
        cc.encodeQuotedPrintable(in.data(), (unsigned)in.size(), sb);
        text.assign(sb.getString(), sb.getSize());
    }
    ContentCoding cc;
    DataBuffer vornOut;
    Bytes peerOut(text.size() + 16);
    size_t peerLen = 0;
    // As with base64, the rate counts decoded bytes, which makes it comparable with the encoder's
    // row.
    timePair(
        state, in.size(),
        [&] {
            vornOut.clear();
            cc.decodeQuotedPrintable(text.data(), (unsigned)text.size(), vornOut);
            benchmark::DoNotOptimize(vornOut.getData2());
        },
        [&] { peerLen = peerQpDecode(text.data(), text.size(), peerOut.data()); },
        [&] { return vornOut.getSize() == peerLen && memcmp(vornOut.getData2(), peerOut.data(), peerLen) == 0; });
}

}  // namespace

BENCHMARK(BM_Utf8ToUtf16)->Unit(benchmark::kMillisecond)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Utf16ToUtf8)->Unit(benchmark::kMillisecond)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Windows1252ToUtf8)->Unit(benchmark::kMillisecond)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Utf8ToIso8859_2)->Unit(benchmark::kMillisecond)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_ShiftJisToUtf8)->Unit(benchmark::kMillisecond)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Gb2312ToUtf8)->Unit(benchmark::kMillisecond)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_QpEncode)->Unit(benchmark::kMillisecond)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_QpDecode)->Unit(benchmark::kMillisecond)->Apply(benchpeer::fixedRuns);

BENCHMARK_MAIN();
