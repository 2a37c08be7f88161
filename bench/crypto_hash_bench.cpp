// SHA-256, SHA-1 and MD5 throughput beside libcrypto's EVP digests, on the
// same buffers in the same run. Each libcrypto case runs just before its
// library twin, which reports "vs_libcrypto" = library rate / libcrypto rate.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "crypto/Md5.h"
#include "crypto/Sha1.h"
#include "crypto/Sha2.h"

namespace {

const std::vector<unsigned char>& input(size_t n)
{
    static std::map<size_t, std::vector<unsigned char>> cache;
    auto& v = cache[n];
    if (v.size() != n) {
        v.resize(n);
        uint32_t x = 0x9E3779B9u;
        for (size_t i = 0; i < n; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            v[i] = (unsigned char)x;
        }
    }
    return v;
}

std::map<std::string, double>& peerRates()
{
    static std::map<std::string, double> rates;
    return rates;
}

using Clock = std::chrono::steady_clock;

// Runs body over the state's iterations and reports bytes/s; returns the rate.
template <class Body>
double runTimed(benchmark::State& state, size_t n, Body body)
{
    auto start = Clock::now();
    for (auto _ : state)
        body();
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    double bytes = (double)state.iterations() * (double)n;
    state.SetBytesProcessed((int64_t)bytes);
    state.counters["bytes_per_second"] = benchmark::Counter(bytes, benchmark::Counter::kIsRate);
    return secs > 0 ? bytes / secs : 0.0;
}

void libcryptoDigest(benchmark::State& state, const EVP_MD* md, const char* key)
{
    size_t n = (size_t)state.range(0);
    const auto& data = input(n);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLen = 0;
    double rate = runTimed(state, n, [&] {
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, data.data(), n);
        EVP_DigestFinal_ex(ctx, out, &outLen);
        benchmark::DoNotOptimize(out);
    });
    EVP_MD_CTX_free(ctx);
    peerRates()[std::string(key) + "/" + std::to_string(n)] = rate;
}

void reportRatio(benchmark::State& state, const char* key, double rate)
{
    auto it = peerRates().find(std::string(key) + "/" + std::to_string(state.range(0)));
    if (it != peerRates().end() && it->second > 0)
        state.counters["vs_libcrypto"] = rate / it->second;
}

void BM_libcrypto_SHA256(benchmark::State& state) { libcryptoDigest(state, EVP_sha256(), "sha256"); }
void BM_libcrypto_SHA1(benchmark::State& state) { libcryptoDigest(state, EVP_sha1(), "sha1"); }
void BM_libcrypto_MD5(benchmark::State& state) { libcryptoDigest(state, EVP_md5(), "md5"); }

void BM_vorn_SHA256(benchmark::State& state)
{
    size_t n = (size_t)state.range(0);
    const auto& data = input(n);
    Sha2 s(256);
    char out[32];
    double rate = runTimed(state, n, [&] {
        s.AddData((const char*)data.data(), (unsigned)n);
        s.FinalDigest(out);
        benchmark::DoNotOptimize(out);
    });
    reportRatio(state, "sha256", rate);
}

void BM_vorn_SHA1(benchmark::State& state)
{
    size_t n = (size_t)state.range(0);
    const auto& data = input(n);
    Sha1 s;
    unsigned char out[20];
    double rate = runTimed(state, n, [&] {
        s.initialize();
        s.process(data.data(), (unsigned)n);
        s.finalize(out);
        benchmark::DoNotOptimize(out);
    });
    reportRatio(state, "sha1", rate);
}

void BM_vorn_MD5(benchmark::State& state)
{
    size_t n = (size_t)state.range(0);
    const auto& data = input(n);
    Md5 m;
    unsigned char out[16];
    double rate = runTimed(state, n, [&] {
        m.digestBytes(data.data(), (unsigned)n, out);
        benchmark::DoNotOptimize(out);
    });
    reportRatio(state, "md5", rate);
}

}  // namespace

// Peer first, then the library, for each size.
BENCHMARK(BM_libcrypto_SHA256)->Arg(1024);
BENCHMARK(BM_vorn_SHA256)->Arg(1024);
BENCHMARK(BM_libcrypto_SHA256)->Arg(1 << 20);
BENCHMARK(BM_vorn_SHA256)->Arg(1 << 20);
BENCHMARK(BM_libcrypto_SHA1)->Arg(1024);
BENCHMARK(BM_vorn_SHA1)->Arg(1024);
BENCHMARK(BM_libcrypto_SHA1)->Arg(1 << 20);
BENCHMARK(BM_vorn_SHA1)->Arg(1 << 20);
BENCHMARK(BM_libcrypto_MD5)->Arg(1024);
BENCHMARK(BM_vorn_MD5)->Arg(1024);
BENCHMARK(BM_libcrypto_MD5)->Arg(1 << 20);
BENCHMARK(BM_vorn_MD5)->Arg(1 << 20);

BENCHMARK_MAIN();
