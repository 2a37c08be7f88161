// Base64 encoding and decoding of 1 MiB beside libcrypto's EVP_EncodeBlock /
// EVP_DecodeBlock, on the same input in the same run. Each libcrypto case
// runs just before its library twins (all the CPU offers, and AVX2 alone),
// which report "vs_libcrypto" = library rate / libcrypto rate. Rates count
// the binary bytes in both directions.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/CpuFeatures.h"
#include "encoding/ContentCoding.h"

namespace {

constexpr size_t kSize = 1 << 20;

const std::vector<unsigned char>& input()
{
    static std::vector<unsigned char> v;
    if (v.size() != kSize) {
        v.resize(kSize);
        uint32_t x = 0x9E3779B9u;
        for (size_t i = 0; i < kSize; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            v[i] = (unsigned char)x;
        }
    }
    return v;
}

// The same base64 text for both decoders (no line breaks: EVP_DecodeBlock
// takes none).
const std::string& encoded()
{
    static std::string text;
    if (text.empty()) {
        StringBuffer sb;
        ContentCoding::encodeBase64_noCrLf(input().data(), (unsigned)kSize, sb);
        text.assign(sb.getString(), sb.getSize());
    }
    return text;
}

std::map<std::string, double>& peerRates()
{
    static std::map<std::string, double> rates;
    return rates;
}

using Clock = std::chrono::steady_clock;

template <class Body>
double runTimed(benchmark::State& state, Body body)
{
    auto start = Clock::now();
    for (auto _ : state)
        body();
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    double bytes = (double)state.iterations() * (double)kSize;
    state.SetBytesProcessed((int64_t)bytes);
    state.counters["bytes_per_second"] = benchmark::Counter(bytes, benchmark::Counter::kIsRate);
    return secs > 0 ? bytes / secs : 0.0;
}

void reportRatio(benchmark::State& state, const char* key, double rate)
{
    auto it = peerRates().find(key);
    if (it != peerRates().end() && it->second > 0)
        state.counters["vs_libcrypto"] = rate / it->second;
}

void BM_libcrypto_Base64Encode(benchmark::State& state)
{
    const auto& data = input();
    std::vector<unsigned char> out(kSize / 3 * 4 + 8);
    peerRates()["encode"] = runTimed(state, [&] {
        int n = EVP_EncodeBlock(out.data(), data.data(), (int)kSize);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out.data());
    });
}

// Hides the AVX-512 features for one benchmark, so the AVX2 path of a CPU
// without VBMI is measured too; the whole CPU otherwise.
struct FeatureLimit {
    unsigned was;
    explicit FeatureLimit(bool avx2Only)
        : was(cpuLimitFeatures(avx2Only ? ~(unsigned)(CPU_AVX512 | CPU_AVX512VBMI | CPU_AVX512VBMI2) : ~0u))
    {
    }
    ~FeatureLimit() { cpuLimitFeatures(was); }
};

void BM_vorn_Base64Encode(benchmark::State& state, bool avx2Only)
{
    FeatureLimit limit(avx2Only);
    const auto& data = input();
    StringBuffer out;
    double rate = runTimed(state, [&] {
        out.weakClear();
        ContentCoding::encodeBase64_noCrLf(data.data(), (unsigned)kSize, out);
        benchmark::DoNotOptimize(out.getString());
    });
    reportRatio(state, "encode", rate);
}

void BM_libcrypto_Base64Decode(benchmark::State& state)
{
    const std::string& text = encoded();
    std::vector<unsigned char> out(text.size() / 4 * 3 + 8);
    peerRates()["decode"] = runTimed(state, [&] {
        int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), (int)text.size());
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out.data());
    });
}

void BM_vorn_Base64Decode(benchmark::State& state, bool avx2Only)
{
    FeatureLimit limit(avx2Only);
    const std::string& text = encoded();
    DataBuffer out;
    double rate = runTimed(state, [&] {
        ContentCoding::decodeBase64ToDb(text.data(), (unsigned)text.size(), out);
        benchmark::DoNotOptimize(out.getData2());
    });
    if (out.getSize() != kSize)
        state.SkipWithError("decoded size differs");
    reportRatio(state, "decode", rate);
}

}  // namespace

BENCHMARK(BM_libcrypto_Base64Encode);
BENCHMARK_CAPTURE(BM_vorn_Base64Encode, native, false);
BENCHMARK_CAPTURE(BM_vorn_Base64Encode, avx2, true);
BENCHMARK(BM_libcrypto_Base64Decode);
BENCHMARK_CAPTURE(BM_vorn_Base64Decode, native, false);
BENCHMARK_CAPTURE(BM_vorn_Base64Decode, avx2, true);

BENCHMARK_MAIN();
