// Core strings beside their usual peers on the same input in the same run:
// StringBuffer append / find / replace-all beside std::string, DataBuffer
// growth to 64 MiB in small appends beside std::vector, and XString's
// UTF-8 -> wchar_t and UTF-8 -> UTF-16 conversions beside glibc iconv, and
// a string array with Unique on loading 100,000 UIDL-like lines beside a
// std::vector with a std::unordered_set.
// Each *_Ratio benchmark times both sides alternately inside one loop and
// reports vorn_speedup = peer time / library time (above 1: faster), and
// each side's best, median and worst run with the library's median and
// worst against the peer's median (RunStats.h); VORN_BENCH_RUNS sets the
// runs of every row.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "util/ClsStringArray.h"
#include "RunStats.h"

namespace {

// Runs small library workloads and standard or iconv equivalents on shared, lazily built inputs,
// and checks that both sides agree. Workloads come as plain functions or lambdas that return a
// size, count or pointer, so a single-sided row can hand one to the benchmark loop while a ratio
// row passes it through Timer. A ratio row keeps one Timer per side, folds each iteration's
// comparison into one flag, and gives both to ratioCounters at the end. The input builders fill a
// function-local static on first use and return the same object afterwards, so both sides read
// identical bytes.
constexpr size_t kMiB = 1 << 20;

// Mixed text: ASCII, accented Latin, CJK, and characters above U+FFFF.
const std::string& mixedText()
{
    // Built once and exactly 1 MiB long, so rows that use text.size() and rows that use kMiB work
    // on the same amount.
    static std::string text;
    if (text.empty()) {
        // Some literals are split, as in "\xA9" "e", because a hex escape takes in every hex digit
        // after it; joined, the following e would become part of the escape.
        const char* fragments[] = {
            "The quick brown fox jumps over the lazy dog. ",
            "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e, na\xC3\xAFve fa\xC3\xA7" "ade. ",
            "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95\xE6\x96\x87\xE6\x9C\xAC\xE3\x80\x82",
            "Emoji \xF0\x9F\x98\x80\xF0\x9F\x8E\x89 and \xF0\xA0\x80\x80 plane two. ",
            "Numbers 0123456789, punctuation: ()[]{}<>!?;:'\"-_+=/\\|@#$%^&*~`\n",
        };
        size_t k = 0;
        while (text.size() < kMiB) {
            const char* p = fragments[k++ % (sizeof(fragments) / sizeof(fragments[0]))];
            // Stops before a fragment that would not fit whole, so no multi-byte character is cut
            // at the 1 MiB mark; the spaces below fill the rest.
            if (text.size() + std::strlen(p) > kMiB)
                break;
            text += p;
        }
        text.append(kMiB - text.size(), ' ');
    }
    return text;
}

// 1 MiB of ASCII with "fox" every 45 bytes and the find needle only at the end.
const std::string& asciiText()
{
    static std::string text;
    if (text.empty()) {
        const char* line = "The quick brown fox jumps over the lazy dog. ";
        // The line is 45 bytes, so 23,300 copies fit (1,048,500 bytes). The dots then fill 44
        // bytes up to offset 1,048,544, where the 31-byte marker starts, and one space completes
        // the MiB.
        while (text.size() + 45 < kMiB - 32)
            text += line;
        text.append(kMiB - 32 - text.size(), '.');
        text += "needle-at-the-very-end-of-text!";
        text.append(kMiB - text.size(), ' ');
    }
    return text;
}

// A prefix of the marker that asciiText places at offset 1,048,544. It occurs once, so a search
// has to pass over nearly the whole text before it hits.
const char* const kNeedle = "needle-at-the-very-end";

// Small fragments of 1 to 12 bytes, cycled until 1 MiB has been appended.
const std::vector<std::string>& appendFragments()
{
    // Fragment n is n copies of one letter, from "b" to twelve of "m", so a full cycle is 78
    // bytes. None holds a zero byte, which the c_str() appends rely on.
    static std::vector<std::string> fragments;
    if (fragments.empty())
        for (int n = 1; n <= 12; ++n)
            fragments.push_back(std::string((size_t)n, (char)('a' + n)));
    return fragments;
}

// Accumulates the time of one side of a ratio row, both as a sum for the rates and as single runs
// for the best, median and worst figures.
struct Timer {
    double seconds = 0;
    benchpeer::RunTimes runs;
    // The callable must return a value, since the result is stored and handed back for the
    // comparison. Whatever f creates and destroys inside itself is part of the measured time.
    template <typename F>
    auto time(F&& f)
    {
        auto t0 = std::chrono::steady_clock::now();
        auto r = f();
        // The clock is read before the bookkeeping, so adding to the sum and the run list is not
        // charged to the side being timed.
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        seconds += t;
        runs.add(t);
        return r;
    }
};

// The bytes argument is the amount for one iteration and is multiplied by the iteration count
// here. Rates come from the Timers and not from the benchmark's own clock, because that clock
// spans both sides and the untimed setup. With 2 s for the peer and 1 s for the library,
// vorn_speedup is 2.
void ratioCounters(benchmark::State& state, double bytes, const Timer& vorn, const Timer& peer, const char* peerName,
                   bool same)
{
    double total = (double)state.iterations() * bytes;
    state.counters["vorn_bytes_per_second"] = benchmark::Counter(total / vorn.seconds);
    state.counters[std::string(peerName) + "_bytes_per_second"] = benchmark::Counter(total / peer.seconds);
    state.counters["vorn_speedup"] = peer.seconds / vorn.seconds;
    state.counters["same_output"] = same ? 1 : 0;
    // The peer's runs go first here, the reverse of this function's own parameter order.
    benchpeer::reportVersus(state, peerName, peer.runs, vorn.runs);
}

// ---- StringBuffer append ----

size_t appendVorn()
{
    StringBuffer sb;
    const auto& fragments = appendFragments();
    size_t i = 0;
    // The size is tested before each append, so the last fragment may overshoot: 13,443 cycles
    // give 1,048,554 bytes and seven more fragments end at 1,048,582.
    while (sb.getSize() < kMiB)
        sb.append(fragments[i++ % fragments.size()].c_str());
    return sb.getSize();
}

// Must keep the same fragment order and stop test as appendVorn, because the ratio row compares
// the two final sizes.
size_t appendStd()
{
    std::string s;
    const auto& fragments = appendFragments();
    size_t i = 0;
    while (s.size() < kMiB)
        s.append(fragments[i++ % fragments.size()].c_str());
    return s.size();
}

void BM_StringBuffer_AppendSmall(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(appendVorn());
    // Counts the nominal 1 MiB for each iteration, not the few bytes by which the last fragment
    // passes it.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kMiB);
}

void BM_StdString_AppendSmall(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(appendStd());
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kMiB);
}

void BM_Ratio_AppendSmall(benchmark::State& state)
{
    Timer v, p;
    bool same = true;
    for (auto _ : state) {
        size_t a = v.time(appendVorn);
        size_t b = p.time(appendStd);
        // Once one iteration disagrees the flag stays false, so same_output covers the whole run
        // and not just its last iteration.
        same = same && a == b;
    }
    ratioCounters(state, (double)kMiB, v, p, "std", same);
}

// ---- DataBuffer growth: 64 MiB in 100-byte appends ----

constexpr size_t kGrowTotal = 64 * kMiB;
// Does not divide 64 MiB evenly: 671,089 appends are needed and the final size is 67,108,900
// bytes.
constexpr size_t kGrowPiece = 100;

size_t growVorn()
{
    static const std::vector<unsigned char> piece(kGrowPiece, 'g');
    DataBuffer db;
    while (db.getSize() < kGrowTotal)
        db.append(piece.data(), (unsigned)piece.size());
    return db.getSize();
}

size_t growStd()
{
    static const std::vector<unsigned char> piece(kGrowPiece, 'g');
    // Starts empty with no reserve, so the cost of repeated growth is part of what is measured.
    std::vector<unsigned char> v;
    while (v.size() < kGrowTotal)
        v.insert(v.end(), piece.begin(), piece.end());
    return v.size();
}

void BM_DataBuffer_Grow64MiB(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(growVorn());
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kGrowTotal);
}

void BM_StdVector_Grow64MiB(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(growStd());
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kGrowTotal);
}

void BM_Ratio_Grow64MiB(benchmark::State& state)
{
    Timer v, p;
    bool same = true;
    for (auto _ : state) {
        size_t a = v.time(growVorn);
        size_t b = p.time(growStd);
        same = same && a == b;
    }
    ratioCounters(state, (double)kGrowTotal, v, p, "std", same);
}

// ---- find in 1 MiB ----

void BM_StringBuffer_Find(benchmark::State& state)
{
    // Copied in once before the loop, so only the search itself is timed.
    StringBuffer sb(asciiText().c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(sb.findSubstr(kNeedle));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kMiB);
}

void BM_StdString_Find(benchmark::State& state)
{
    const std::string& s = asciiText();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.find(kNeedle));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kMiB);
}

void BM_Ratio_Find(benchmark::State& state)
{
    StringBuffer sb(asciiText().c_str());
    const std::string& s = asciiText();
    Timer v, p;
    bool same = true;
    for (auto _ : state) {
        const char* a = v.time([&] { return sb.findSubstr(kNeedle); });
        size_t b = p.time([&] { return s.find(kNeedle); });
        // The library returns a pointer and std::string an offset, so the pointer is turned into
        // an offset first. The test of a comes before the subtraction, so a null result counts as
        // a mismatch.
        same = same && a && (size_t)(a - sb.getString()) == b;
    }
    ratioCounters(state, (double)kMiB, v, p, "std", same);
}

// ---- replace-all in 1 MiB ----

size_t replaceAllStd(std::string& s, const std::string& find, const std::string& repl)
{
    // Builds the result in a second string in one left-to-right pass instead of shifting the tail
    // at every hit. The text to find must not be empty, since pos would then never advance.
    std::string out;
    // One eighth extra is enough for this input: 23,300 hits that each grow by one byte need
    // 23,300 bytes, and 131,072 are set aside, so the output does not reallocate.
    out.reserve(s.size() + s.size() / 8);
    size_t pos = 0, count = 0;
    for (size_t hit; (hit = s.find(find, pos)) != std::string::npos; pos = hit + find.size(), ++count) {
        out.append(s, pos, hit - pos);
        out += repl;
    }
    // Copies what follows the last hit, or the whole text when there was none.
    out.append(s, pos, std::string::npos);
    s.swap(out);
    return count;
}

void BM_StringBuffer_ReplaceAll(benchmark::State& state)
{
    StringBuffer sb;
    for (auto _ : state) {
        state.PauseTiming();
        // The replacement changes the buffer in place, so the text is restored for every
        // iteration; otherwise later ones would find no "fox" at all. The pause keeps this copy
        // out of the measured time.
        sb.setString(asciiText().c_str());
        state.ResumeTiming();
        benchmark::DoNotOptimize(sb.replaceAllOccurances("fox", "wolf"));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kMiB);
}

void BM_StdString_ReplaceAll(benchmark::State& state)
{
    std::string s;
    for (auto _ : state) {
        state.PauseTiming();
        s = asciiText();
        state.ResumeTiming();
        benchmark::DoNotOptimize(replaceAllStd(s, "fox", "wolf"));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kMiB);
}

void BM_Ratio_ReplaceAll(benchmark::State& state)
{
    StringBuffer sb;
    std::string s;
    Timer v, p;
    bool same = true;
    for (auto _ : state) {
        // No pause is needed here, because only the two lambdas below are timed by v and p.
        sb.setString(asciiText().c_str());
        s = asciiText();
        int a = v.time([&] { return sb.replaceAllOccurances("fox", "wolf"); });
        size_t b = p.time([&] { return replaceAllStd(s, "fox", "wolf"); });
        // Compares the number of replacements and then the complete resulting text.
        same = same && (size_t)a == b && s == sb.getString();
    }
    ratioCounters(state, (double)kMiB, v, p, "std", same);
}

// ---- XString UTF-8 -> wide / UTF-16 beside iconv ----

size_t runIconv(iconv_t cd, const std::string& in, std::vector<char>& out)
{
    // A call with null buffers returns the descriptor to its initial state, so one cd can serve
    // every iteration.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // iconv takes a non-const pointer to its input although it does not modify the bytes; it only
    // advances src.
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // The number of bytes written, not of characters; callers compare it with byte sizes.
    return out.size() - dstLeft;
}

// Only the conversion is timed: the UTF-8 text is set (copied in) before,
// which leaves the wide form stale so the getter converts again.
void xstringRatio(benchmark::State& state, bool utf16)
{
    const std::string& text = mixedText();
    // UTF-16LE names the byte order, so iconv writes no byte order mark that would make its output
    // differ in length. WCHAR_T is glibc's name for the wchar_t encoding.
    iconv_t cd = iconv_open(utf16 ? "UTF-16LE" : "WCHAR_T", "UTF-8");
    // Four bytes for each input byte is the upper bound: an ASCII byte becomes one 4-byte wchar_t,
    // and longer UTF-8 sequences need less per byte.
    std::vector<char> iconvOut(text.size() * 4);
    XString xs;
    Timer v, p;
    bool same = true;
    for (auto _ : state) {
        xs.setFromUtf8(text.c_str());
        // The comma makes the getter convert first and then yields the size, so the lambda returns
        // a number that can be checked against iconv's byte count.
        size_t a = v.time([&] { return utf16 ? (xs.getUtf16_xe(), xs.getSizeUtf16()) : (xs.getWideStr(), xs.getSizeWideChar()); });
        size_t b = p.time([&] { return runIconv(cd, text, iconvOut); });
        const void* units = utf16 ? (const void*)xs.getUtf16_xe() : (const void*)xs.getWideStr();
        // The sizes are compared first, so memcmp reads only as many bytes as iconv produced in
        // this iteration.
        same = same && a == b && std::memcmp(units, iconvOut.data(), a) == 0;
    }
    iconv_close(cd);
    ratioCounters(state, (double)text.size(), v, p, "iconv", same);
}

void BM_XString_Utf8ToWide(benchmark::State& state)
{
    XString xs;
    for (auto _ : state) {
        state.PauseTiming();
        // Needed in every iteration: without a fresh set the getter could return the form it
        // already converted, and no conversion would be timed.
        xs.setFromUtf8(mixedText().c_str());
        state.ResumeTiming();
        benchmark::DoNotOptimize(xs.getWideStr());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)mixedText().size());
}

void BM_XString_Utf8ToUtf16(benchmark::State& state)
{
    XString xs;
    for (auto _ : state) {
        state.PauseTiming();
        xs.setFromUtf8(mixedText().c_str());
        state.ResumeTiming();
        benchmark::DoNotOptimize(xs.getUtf16_xe());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)mixedText().size());
}

void iconvBench(benchmark::State& state, const char* target)
{
    iconv_t cd = iconv_open(target, "UTF-8");
    // Sizing the output also builds the shared text, so its construction stays outside the loop.
    std::vector<char> out(mixedText().size() * 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(runIconv(cd, mixedText(), out));
    iconv_close(cd);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)mixedText().size());
}

void BM_Iconv_Utf8ToWchar(benchmark::State& state) { iconvBench(state, "WCHAR_T"); }
void BM_Iconv_Utf8ToUtf16(benchmark::State& state) { iconvBench(state, "UTF-16LE"); }
void BM_Ratio_XStringUtf8ToWide(benchmark::State& state) { xstringRatio(state, false); }
void BM_Ratio_XStringUtf8ToUtf16(benchmark::State& state) { xstringRatio(state, true); }

// ---- string array of many short lines ----

const std::string& uidlLines()
{
    static std::string text;
    if (text.empty()) {
        // The numbers run from 1000000 to 1099999, so every line is distinct and 28 bytes long
        // with its CRLF, 2,800,000 bytes in all. With no duplicates, Unique costs its lookups but
        // removes nothing.
        for (int i = 0; i < 100000; ++i)
            text += "uid-" + std::to_string(1000000 + i) + "-abcdefghijklmn\r\n";
    }
    return text;
}

size_t loadArrayVorn(const StringBuffer& lines)
{
    ClsStringArray* a = ClsStringArray::createNewCls();
    // Set before loading, so that the uniqueness rule is in force while the lines come in.
    a->put_Unique(true);
    LogNull log;
    a->loadFromSbUtf8(lines, log);
    // The count has to be read before deleteSelf ends the object's life. Creation and deletion
    // both fall inside the timed call, as the containers' destructors do in loadArrayStd.
    size_t n = (size_t)a->get_Count();
    a->deleteSelf();
    return n;
}

size_t loadArrayStd(const std::string& text)
{
    std::vector<std::string> list;
    std::unordered_set<std::string> seen;
    size_t at = 0;
    while (at < text.size()) {
        size_t lf = text.find('\n', at);
        // Drops the CR in front of the LF, so every line must end in CRLF. For the first line, at
        // is 0 and lf is 27, which gives 26 characters.
        std::string line = text.substr(at, lf - at - 1);
        at = lf + 1;
        // insert copies the line into the set, so the local string is still intact and can be
        // moved into the list. The list keeps the input order, which the set alone would not.
        if (seen.insert(line).second)
            list.push_back(std::move(line));
    }
    return list.size();
}

void BM_Ratio_StringArrayLoad100kLines(benchmark::State& state)
{
    // Built before the loop, which also fills the shared text, so neither side's time includes
    // generating it.
    StringBuffer lines(uidlLines().c_str());
    Timer v, p;
    bool same = true;
    for (auto _ : state) {
        size_t a = v.time([&] { return loadArrayVorn(lines); });
        size_t b = p.time([&] { return loadArrayStd(uidlLines()); });
        // Only the number of lines kept is compared, not their contents.
        same = same && a == b;
    }
    ratioCounters(state, (double)uidlLines().size(), v, p, "std", same);
}

}  // namespace

// Rows run in the order registered here, so each library row is followed by its peer and then by
// the ratio row for the same workload.
BENCHMARK(BM_StringBuffer_AppendSmall)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_StdString_AppendSmall)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Ratio_AppendSmall)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_DataBuffer_Grow64MiB)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_StdVector_Grow64MiB)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Ratio_Grow64MiB)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_StringBuffer_Find)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_StdString_Find)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Ratio_Find)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_StringBuffer_ReplaceAll)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_StdString_ReplaceAll)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Ratio_ReplaceAll)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_XString_Utf8ToWide)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Iconv_Utf8ToWchar)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Ratio_XStringUtf8ToWide)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_XString_Utf8ToUtf16)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Iconv_Utf8ToUtf16)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Ratio_XStringUtf8ToUtf16)->Apply(benchpeer::fixedRuns);
// This workload has a ratio row only, with no single-sided rows beside it.
BENCHMARK(BM_Ratio_StringArrayLoad100kLines)->Apply(benchpeer::fixedRuns);

BENCHMARK_MAIN();
