// UTF-8 -> UTF-16LE and UTF-8 -> wchar_t (UTF-32) conversion of 1 MiB of
// mixed text (ASCII, accented Latin, CJK, emoji), the library beside glibc
// iconv on the same input. The *_Ratio benchmarks time both in one run and
// report vorn_speedup = iconv time / library time (above 1: faster).
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"

namespace {

// Builds the text on the first call and returns the same string afterwards, so both converters
// read identical bytes and later calls cost only the emptiness test.
const std::string& mixedText()
{
    static std::string text;
    if (text.empty()) {
        // Some literals are split in two because a hex escape takes in every hex digit that
        // follows: without the break, a letter such as e or a would become part of the escape.
        const char* phrases[] = {
            "The quick brown fox jumps over the lazy dog. ",
            "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e, na\xC3\xAFve fa\xC3\xA7" "ade, \xC3\x9F" "er Stra\xC3\x9F" "e. ",
            "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95\xE6\x96\x87\xE6\x9C\xAC\xE3\x80\x82",
            "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88 ",
            "Emoji \xF0\x9F\x98\x80\xF0\x9F\x8E\x89\xF0\x9F\x9A\x80 and \xF0\xA0\x80\x80 plane two. ",
            "Numbers 0123456789, punctuation: ()[]{}<>!?;:'\"-_+=/\\|@#$%^&*~`\n",
        };
        const size_t target = 1 << 20;
        size_t k = 0;
        while (text.size() < target) {
            const char* p = phrases[k % (sizeof(phrases) / sizeof(phrases[0]))];
            // Stops before a phrase that would not fit whole, so no multi-byte sequence is cut.
            // The spaces added afterwards bring the size to exactly 1048576 bytes.
            if (text.size() + strlen(p) > target) break;
            text += p;
            ++k;
        }
        while (text.size() < target) text += ' ';
    }
    return text;
}

size_t runIconv(iconv_t cd, const std::string& in, std::vector<char>& out)
{
    // A call with null buffers puts the descriptor back in its initial state, so one descriptor
    // can serve each iteration.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // iconv lowers dstLeft by what it writes, so the difference is the output size in bytes.
    return out.size() - dstLeft;
}

size_t runVorn(int toCodePage, const std::string& in, DataBuffer& out)
{
    // The converter is constructed inside the call, so its set-up counts towards the library's
    // time.
    EncodingConvert ec;
    LogNull log;
    out.clear();
    ec.EncConvert(65001, toCodePage, reinterpret_cast<const unsigned char*>(in.data()), (unsigned)in.size(), out, log);
    return out.getSize();
}

// wchar_t is UTF-32 in host order.
const int kWcharCodePage = 65005;

void setBytes(benchmark::State& state)
{
    // Counts input bytes, not output, so the UTF-16 and UTF-32 rates share one base.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)mixedText().size());
}

void BM_Vorn_Utf8ToUtf16(benchmark::State& state)
{
    DataBuffer out;
    for (auto _ : state) benchmark::DoNotOptimize(runVorn(1200, mixedText(), out));
    setBytes(state);
}

void BM_Iconv_Utf8ToUtf16(benchmark::State& state)
{
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    // Four output bytes per input byte is the worst case: an ASCII byte becomes 4 bytes of UTF-32,
    // and longer sequences expand less. The 1 MiB text therefore fits in 4 MiB for either target.
    std::vector<char> out(mixedText().size() * 4);
    for (auto _ : state) benchmark::DoNotOptimize(runIconv(cd, mixedText(), out));
    iconv_close(cd);
    setBytes(state);
}

void BM_Vorn_Utf8ToWchar(benchmark::State& state)
{
    DataBuffer out;
    for (auto _ : state) benchmark::DoNotOptimize(runVorn(kWcharCodePage, mixedText(), out));
    setBytes(state);
}

void BM_Iconv_Utf8ToWchar(benchmark::State& state)
{
    iconv_t cd = iconv_open("WCHAR_T", "UTF-8");
    std::vector<char> out(mixedText().size() * 4);
    for (auto _ : state) benchmark::DoNotOptimize(runIconv(cd, mixedText(), out));
    iconv_close(cd);
    setBytes(state);
}

// Both sides timed in the same benchmark, alternating, so the ratio comes
// from one run on the same machine state.
void ratio(benchmark::State& state, int toCodePage, const char* iconvTarget)
{
    iconv_t cd = iconv_open(iconvTarget, "UTF-8");
    std::vector<char> iconvOut(mixedText().size() * 4);
    DataBuffer vornOut;
    double vornSec = 0, iconvSec = 0;
    bool same = true;
    for (auto _ : state) {
        // t1 ends the library's interval and starts iconv's. The comparison of the outputs comes
        // after t2, so neither side is charged for it.
        auto t0 = std::chrono::steady_clock::now();
        size_t a = runVorn(toCodePage, mixedText(), vornOut);
        auto t1 = std::chrono::steady_clock::now();
        size_t b = runIconv(cd, mixedText(), iconvOut);
        auto t2 = std::chrono::steady_clock::now();
        vornSec += std::chrono::duration<double>(t1 - t0).count();
        iconvSec += std::chrono::duration<double>(t2 - t1).count();
        // The sizes are tested first, so memcmp runs only when both outputs hold a bytes. One
        // mismatch clears same for the rest of the run.
        if (a != b || memcmp(vornOut.getData2(), iconvOut.data(), a) != 0) same = false;
    }
    iconv_close(cd);
    double bytes = (double)state.iterations() * (double)mixedText().size();
    state.counters["vorn_bytes_per_second"] = bytes / vornSec;
    state.counters["iconv_bytes_per_second"] = bytes / iconvSec;
    // Both sums cover the same iterations, so the byte count cancels out: 3 s for iconv against
    // 1.5 s for the library gives 2.
    state.counters["vorn_speedup"] = iconvSec / vornSec;
    state.counters["same_output"] = same ? 1 : 0;
}

void BM_Ratio_Utf8ToUtf16(benchmark::State& state) { ratio(state, 1200, "UTF-16LE"); }
void BM_Ratio_Utf8ToWchar(benchmark::State& state) { ratio(state, kWcharCodePage, "WCHAR_T"); }

}  // namespace

BENCHMARK(BM_Vorn_Utf8ToUtf16);
BENCHMARK(BM_Iconv_Utf8ToUtf16);
BENCHMARK(BM_Vorn_Utf8ToWchar);
BENCHMARK(BM_Iconv_Utf8ToWchar);
// The time column of these two rows spans both conversions and the comparison, so read the
// counters instead.
BENCHMARK(BM_Ratio_Utf8ToUtf16);
BENCHMARK(BM_Ratio_Utf8ToWchar);

BENCHMARK_MAIN();
