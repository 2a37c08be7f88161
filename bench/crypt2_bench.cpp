// What the Crypt2 class costs over the engines it drives: AES-128-CBC with
// PKCS#7 padding, AES-256-CTR and SHA-256 over 1 MiB and a large buffer
// (VORN_CRYPT2_BENCH_MB, default 100 MiB), each through the public face
// (VnCrypt2, one whole message per call), through the engine directly
// (keyed per call as the class does), and through libcrypto's EVP, all three
// alternating on the same input in one benchmark loop. Counters:
// crypt2/engine/libcrypto_bytes_per_second, facade_vs_engine (class rate /
// engine rate; 1 means no cost) and vs_libcrypto (class rate / EVP rate);
// each side's best, median and worst run ("vorn" the class, "engine",
// "libcrypto") and the class's median and worst against libcrypto's median
// (RunStats.h). VORN_BENCH_HUGE_PAGES sets the library's huge-page mode
// (BenchMachine.h). VORN_BENCH_RUNS sets the runs of every row (the large
// buffer's rows run 5 times by default).
//
// Crypt2_FacePeakMemory/big measures what the face adds to the peak of
// heap memory for one large argument (every operator new of the process is
// counted): SHA-256 and AES-256-CTR through the face and through the
// engine, each from a settled heap. Counters: *_face_peak_bytes,
// *_engine_peak_bytes and *_face_extra_bytes (face peak - engine peak; a
// copy of the argument would show as its size).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "BenchMachine.h"
#include "CryptoBench.h"
#include "RunStats.h"
#include "VnByteData.h"
#include "VnCrypt2.h"
#include "core/DataBuffer.h"
#include "crypto/CpuFeatures.h"
#include "crypto/CryptDefs.h"
#include "crypto/Rijndael2.h"
#include "crypto/Sha2.h"
#include "frame/LogBase.h"

// Heap accounting for the peak-memory row: live bytes and their high mark.
namespace heap {
std::atomic<size_t> live{0};
std::atomic<size_t> peak{0};

void* note(void* p)
{
    if (p) {
        const size_t now = live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
        size_t high = peak.load(std::memory_order_relaxed);
        while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
        }
    }
    return p;
}

void drop(void* p)
{
    if (p) {
        live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
        std::free(p);
    }
}

// The peak above the live bytes at the start of fn.
template <class Fn>
size_t extraPeak(Fn fn)
{
    const size_t base = live.load();
    peak.store(base);
    fn();
    return peak.load() - base;
}
}  // namespace heap

void* operator new(size_t n)
{
    if (void* p = heap::note(std::malloc(n ? n : 1)))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return heap::note(std::malloc(n ? n : 1)); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return heap::note(std::malloc(n ? n : 1)); }
void operator delete(void* p) noexcept { heap::drop(p); }
void operator delete[](void* p) noexcept { heap::drop(p); }
void operator delete(void* p, size_t) noexcept { heap::drop(p); }
void operator delete[](void* p, size_t) noexcept { heap::drop(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { heap::drop(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { heap::drop(p); }

namespace {

// The paths of the CPU dispatch, measured on one machine by hiding a feature
// before the first operation: VORN_BENCH_HIDE_VAES=1 runs AES on AES-NI
// eight blocks at a time instead of VAES sixteen, VORN_CRYPTO_PORTABLE=1
// on the portable code. The hidden set is the context line "cpu_hidden";
// libcrypto keeps its own dispatch.
const bool g_hidden = [] {
    const char* v = std::getenv("VORN_BENCH_HIDE_VAES");
    const bool vaes = v && *v && std::strcmp(v, "0") != 0;
    if (vaes)
        cpuLimitFeatures(~static_cast<unsigned>(CPU_VAES));
    benchmark::AddCustomContext("cpu_hidden", cpuPortable() ? "all" : vaes ? "VAES" : "none");
    return true;
}();
const bool g_hugePages = benchpeer::hugePagesFromEnv();

const unsigned char kKey[32] = {1,  30, 59, 88, 117, 146, 175, 204, 233, 6,  35, 64, 93, 122, 151, 180,
                                209, 238, 11, 40, 69, 98, 127, 156, 185, 214, 243, 16, 45, 74, 103, 132};
const unsigned char kIv[16] = {7, 60, 113, 166, 219, 16, 69, 122, 175, 228, 25, 78, 131, 184, 237, 34};

size_t bigSize()
{
    const char* mb = std::getenv("VORN_CRYPT2_BENCH_MB");
    long n = mb ? std::atol(mb) : 100;
    return (size_t)(n > 0 ? n : 100) << 20;
}

using cryptobench::input;

// The three runs alternate within each iteration, in an order that turns
// from one iteration to the next, so their ratios are taken under the same
// conditions and no run always comes first.
template <class A, class B, class C>
void threeWay(benchmark::State& state, size_t bytes, A crypt2, B engine, C evp)
{
    using Clock = std::chrono::steady_clock;
    // One untimed round first: the first padding of the shared input grows
    // its block once (a copy of the whole buffer), which would otherwise be
    // charged to whichever run comes first in the first iteration.
    crypt2();
    engine();
    evp();
    double t[3] = {0, 0, 0};
    benchpeer::RunTimes runs[3];
    unsigned turn = 0;
    for (auto _ : state) {
        for (unsigned k = 0; k < 3; ++k) {
            const unsigned which = (turn + k) % 3;
            auto t0 = Clock::now();
            if (which == 0)
                crypt2();
            else if (which == 1)
                engine();
            else
                evp();
            const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
            t[which] += secs;
            runs[which].add(secs);
        }
        ++turn;
    }
    benchpeer::reportRuns(state, "engine", runs[1]);
    benchpeer::reportVersus(state, "libcrypto", runs[2], runs[0]);
    const double total = (double)state.iterations() * (double)bytes;
    state.SetBytesProcessed((int64_t)(3 * total));
    state.counters["crypt2_bytes_per_second"] = benchmark::Counter(t[0] > 0 ? total / t[0] : 0);
    state.counters["engine_bytes_per_second"] = benchmark::Counter(t[1] > 0 ? total / t[1] : 0);
    state.counters["libcrypto_bytes_per_second"] = benchmark::Counter(t[2] > 0 ? total / t[2] : 0);
    state.counters["facade_vs_engine"] = benchmark::Counter(t[0] > 0 ? t[1] / t[0] : 0);
    state.counters["vs_libcrypto"] = benchmark::Counter(t[0] > 0 ? t[2] / t[0] : 0);
}

VnByteData byteData(const std::vector<unsigned char>& v)
{
    VnByteData b;
    b.append2(v.data(), v.size());
    return b;
}

void keyFace(VnCrypt2& c, const char* mode, int bits)
{
    c.put_CryptAlgorithm("aes");
    c.put_CipherMode(mode);
    c.put_KeyLength(bits);
    c.SetSecretKey(kKey, (unsigned long)bits / 8);
    c.SetIV(kIv, 16);
}

void AesCbc128(benchmark::State& state, size_t n)
{
    const auto& src = input(n);
    VnCrypt2 face;
    keyFace(face, "cbc", 128);
    VnByteData in = byteData(src), out;
    DataBuffer& engineIn = *in.getImpl();
    DataBuffer key;
    key.append(kKey, 16);
    std::vector<unsigned char> evpOut(n + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    LogNull log;
    threeWay(
        state, n, [&] { face.EncryptBytes(in, out); },
        [&] {
            // A fresh engine keyed for the message, as the class keys one.
            Rijndael2 aes;
            aes.setKeyLength(128);
            aes.setSecretKey(key);
            aes.setIV_16(kIv);
            aes.mode = CIPHER_MODE_CBC;
            aes.paddingScheme = PAD_SCHEME_PKCS;
            std::unique_ptr<DataBuffer> r(aes.encrypt(engineIn, log));
            benchmark::DoNotOptimize(r.get());
        },
        [&] {
            int a = 0, b = 0;
            EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey, kIv);
            EVP_EncryptUpdate(ctx, evpOut.data(), &a, in.getData(), (int)n);
            EVP_EncryptFinal_ex(ctx, evpOut.data() + a, &b);
            benchmark::DoNotOptimize(evpOut.data());
        });
    if (out.getSize() != ((n / 16) + 1) * 16) state.SkipWithError("wrong cipher text size");
    EVP_CIPHER_CTX_free(ctx);
}

void AesCtr256(benchmark::State& state, size_t n)
{
    const auto& src = input(n);
    VnCrypt2 face;
    keyFace(face, "ctr", 256);
    VnByteData in = byteData(src), out;
    DataBuffer key;
    key.append(kKey, 32);
    std::vector<unsigned char> evpOut(n + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    LogNull log;
    threeWay(
        state, n, [&] { face.EncryptBytes(in, out); },
        [&] {
            Rijndael2 aes;
            aes.setKeyLength(256);
            aes.setSecretKey(key);
            aes.initCtrMode(CIPHER_MODE_CTR, log);
            DataBuffer copy;
            copy.append(in.getData(), (unsigned)n);
            unsigned char counter[32], stream[32];
            std::memcpy(counter, kIv, 16);
            unsigned pos = 0;
            aes.inPlaceSshCtrEncryptOrDecrypt(copy.getData2(), (unsigned)n, counter, 16, stream, pos, log);
            benchmark::DoNotOptimize(copy.getData2());
        },
        [&] {
            int a = 0;
            EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, kKey, kIv);
            EVP_EncryptUpdate(ctx, evpOut.data(), &a, in.getData(), (int)n);
            benchmark::DoNotOptimize(evpOut.data());
        });
    if (out.getSize() != n) state.SkipWithError("wrong cipher text size");
    EVP_CIPHER_CTX_free(ctx);
}

void Sha256(benchmark::State& state, size_t n)
{
    const auto& src = input(n);
    VnCrypt2 face;
    face.put_HashAlgorithm("sha256");
    VnByteData in = byteData(src), out;
    DataBuffer& engineIn = *in.getImpl();
    unsigned char md[32];
    threeWay(
        state, n, [&] { face.HashBytes(in, out); },
        [&] {
            DataBuffer d;
            Sha2::calcSha256(engineIn, d);
            benchmark::DoNotOptimize(d.getData2());
        },
        [&] {
            unsigned len = 0;
            EVP_Digest(in.getData(), n, md, &len, EVP_sha256(), nullptr);
            benchmark::DoNotOptimize(md);
        });
    if (out.getSize() != 32) state.SkipWithError("wrong digest size");
}

// The face's extra peak for one large argument, against the engine doing the
// same work into a fresh result of its own.
void FacePeakMemory(benchmark::State& state, size_t n)
{
    const auto& src = input(n);
    VnByteData in = byteData(src), out;
    VnCrypt2 hash;
    hash.put_HashAlgorithm("sha256");
    VnCrypt2 ctr;
    keyFace(ctr, "ctr", 256);
    DataBuffer& engineIn = *in.getImpl();
    DataBuffer key;
    key.append(kKey, 32);
    LogNull log;
    size_t peaks[4] = {0, 0, 0, 0};
    for (auto _ : state) {
        peaks[0] = heap::extraPeak([&] { hash.HashBytes(in, out); });
        peaks[1] = heap::extraPeak([&] {
            DataBuffer d;
            Sha2::calcSha256(engineIn, d);
        });
        peaks[2] = heap::extraPeak([&] {
            VnByteData fresh;
            ctr.EncryptBytes(in, fresh);
            if (fresh.getSize() != n) state.SkipWithError("wrong cipher text size");
        });
        peaks[3] = heap::extraPeak([&] {
            Rijndael2 aes;
            aes.setKeyLength(256);
            aes.setSecretKey(key);
            aes.initCtrMode(CIPHER_MODE_CTR, log);
            DataBuffer o;
            o.ensureBuffer((unsigned)n);
            unsigned char counter[32], stream[32];
            std::memcpy(counter, kIv, 16);
            unsigned pos = 0;
            aes.sshCtrEncryptOrDecrypt(in.getData(), o.getData2(), (unsigned)n, counter, stream, pos);
            benchmark::DoNotOptimize(o.getData2());
        });
    }
    if (out.getSize() != 32) state.SkipWithError("wrong digest size");
    auto bytes = [](size_t v) { return benchmark::Counter((double)v, benchmark::Counter::kDefaults,
                                                          benchmark::Counter::kIs1024); };
    state.counters["sha256_face_peak_bytes"] = bytes(peaks[0]);
    state.counters["sha256_engine_peak_bytes"] = bytes(peaks[1]);
    state.counters["sha256_face_extra_bytes"] = bytes(peaks[0] > peaks[1] ? peaks[0] - peaks[1] : 0);
    state.counters["ctr_face_peak_bytes"] = bytes(peaks[2]);
    state.counters["ctr_engine_peak_bytes"] = bytes(peaks[3]);
    state.counters["ctr_face_extra_bytes"] = bytes(peaks[2] > peaks[3] ? peaks[2] - peaks[3] : 0);
}

void registerAll()
{
    for (size_t n : {size_t(1) << 20, bigSize()}) {
        const bool big = n > (1u << 20);
        const int iters = benchpeer::runsFromEnv() ? benchpeer::runsFromEnv() : big ? 5 : 0;
        auto add = [&](const char* name, void (*fn)(benchmark::State&, size_t)) {
            auto* b = benchmark::RegisterBenchmark((std::string(name) + (big ? "/big" : "/1MiB")).c_str(),
                                                   [fn, n](benchmark::State& s) { fn(s, n); });
            b->Unit(benchmark::kMillisecond)->UseRealTime();
            if (iters) b->Iterations(iters);
        };
        add("Crypt2_AES128_CBC", AesCbc128);
        add("Crypt2_AES256_CTR", AesCtr256);
        add("Crypt2_SHA256", Sha256);
    }
    auto* b = benchmark::RegisterBenchmark("Crypt2_FacePeakMemory/big",
                                           [](benchmark::State& s) { FacePeakMemory(s, bigSize()); });
    b->Unit(benchmark::kMillisecond)->Iterations(1);
}

}  // namespace

int main(int argc, char** argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
