// The library's deflate, inflate and CRC-32, LZMA decoding and bzip2
// streams, each beside its peers on the same input in the same run, on one
// core (CPU time of the thread):
//   deflate at zlib's levels 1, 6 and 9 of text and binary beside zlib,
//     libdeflate at the same level and ISA-L at its nearest (1, 2, 3);
//   inflate of raw deflate, zlib and gzip streams (zlib's level 6) beside
//     zlib, libdeflate (given the size) and ISA-L's isal_inflate;
//   CRC-32 beside zlib, libdeflate and ISA-L (crc32_gzip_refl);
//   DecompressBytes of the three streams without a known size (the
//     Compression class for raw deflate and zlib, the Gzip class's
//     UncompressMemory for gzip) beside libdeflate given the size;
//   a 1 GB gzip file on 4 threads beside pigz -p4 (wall clock).
// The ZIP of a tree beside Info-ZIP zip is zip_bench's BM_ZipTree4Threads.
// "vs_<peer>" = peer time / library time (above 1: the library is faster);
// "<peer>_bytes" and "vorn_bytes" are output sizes, "in_bytes" the
// compressed input of a decoding row. Every row gives each side's best,
// median and worst run and the median and worst against each peer's
// median (RunStats.h).
//
// Inputs (bench/RealInputs.h): text made of the system's licences,
// copyright files, man pages and C headers; binary made of the ELF
// programs and libraries; both built from sorted file lists, so every run
// on a machine sees the same bytes.
//
// Environment:
//   VORN_BENCH_MB=N          size of each input in MiB (default 16; the
//                            goals are stated for 100);
//   VORN_BENCH_RUNS=N        N runs (iterations) of every row;
//   VORN_BENCH_HIDE_BMI2=1   hide BMI2 from the library's CPU dispatch;
//   VORN_BENCH_HIDE_AVX2=1   hide AVX2 (and AVX-512);
//   VORN_BENCH_HIDE_AVX512=1 hide AVX-512 (CRC-32 folds 256 bits wide);
//   VORN_BENCH_HIDE_VPCLMUL=1 hide the wide carry-less multiply (CRC-32
//                            folds 128 bits wide);
//   VORN_BENCH_HIDE_PCLMUL=1 hide carry-less multiply, wide or not
//                            (CRC-32 through tables);
//   VORN_BENCH_HIDE_SSSE3=1  hide SSSE3 (Adler-32 blocks);
//   VORN_CRYPTO_PORTABLE=1   hide every feature;
//   VORN_BENCH_HUGE_PAGES=N  the library's huge-page mode (0 by the
//                            kernel, 1 every big block, 2 none;
//                            BenchMachine.h);
//   VORN_BENCH_RUN_LOG=1     every run a line on stderr (RunStats.h).
//   VORN_BENCH_PEER_SAME_CPU=1 hide the same from libdeflate and ISA-L:
//                            each is first used while CPUID answers without
//                            them (PeerCpuid.h); context line "peer_cpu".
// The hidden set is printed as the context line "cpu_hidden"; without
// VORN_BENCH_PEER_SAME_CPU the peers keep their own dispatch. Hiding is done
// before the first operation, so every hand-written path that asks the
// dispatch (cpuHas) takes the road of a CPU without the feature.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <dlfcn.h>
#include <lzma.h>
#include <zlib.h>

#include <isa-l.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compress/InflateState.h"
#include "compress/LzmaDecode.h"
#include "compress/VornBzip2.h"
#include "compress/VornDeflate.h"
#include "compress/ZipCRC.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "io/MemoryDataSource.h"
#include "io/OutputDataBuffer.h"
#include "io/Output.h"
#include "BenchMachine.h"
#include "PairedRuns.h"
#include "RunStats.h"
#include "compress/ClsCompression.h"
#include "compress/ClsGzip.h"
#include "compress/Gzip.h"
#include "core/XString.h"
#include "crypto/CpuFeatures.h"
#include "frame/vnThreadPool.h"
#include "PeerCpuid.h"
#include "RealInputs.h"

namespace {

size_t plainSize()
{
    static size_t n = [] {
        const char* e = std::getenv("VORN_BENCH_MB");
        long mb = e ? std::atol(e) : 16;
        return (size_t)(mb > 0 ? mb : 16) << 20;
    }();
    return n;
}

void* openLib(const char* name)
{
    void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::fprintf(stderr, "cannot load %s\n", name);
        std::exit(1);
    }
    return h;
}

template <class F>
void bind(void* h, F& f, const char* sym)
{
    f = reinterpret_cast<F>(dlsym(h, sym));
    if (!f) {
        std::fprintf(stderr, "missing symbol %s\n", sym);
        std::exit(1);
    }
}

struct Zlib {
    int (*deflateInit2_)(z_streamp, int, int, int, int, int, const char*, int);
    int (*deflate)(z_streamp, int);
    int (*deflateEnd)(z_streamp);
    int (*inflateInit2_)(z_streamp, int, const char*, int);
    int (*inflate)(z_streamp, int);
    int (*inflateEnd)(z_streamp);
    uLong (*crc32)(uLong, const Bytef*, uInt);
};

const Zlib& zlib()
{
    static Zlib z = [] {
        Zlib r{};
        void* h = openLib("libz.so.1");
        bind(h, r.deflateInit2_, "deflateInit2_");
        bind(h, r.deflate, "deflate");
        bind(h, r.deflateEnd, "deflateEnd");
        bind(h, r.inflateInit2_, "inflateInit2_");
        bind(h, r.inflate, "inflate");
        bind(h, r.inflateEnd, "inflateEnd");
        bind(h, r.crc32, "crc32");
        return r;
    }();
    return z;
}

struct Lzma {
    lzma_ret (*alone_encoder)(lzma_stream*, const lzma_options_lzma*);
    lzma_ret (*alone_decoder)(lzma_stream*, uint64_t);
    lzma_ret (*code)(lzma_stream*, lzma_action);
    void (*end)(lzma_stream*);
    lzma_bool (*preset)(lzma_options_lzma*, uint32_t);
};

const Lzma& lzma()
{
    static Lzma l = [] {
        Lzma r{};
        void* h = openLib("liblzma.so.5");
        bind(h, r.alone_encoder, "lzma_alone_encoder");
        bind(h, r.alone_decoder, "lzma_alone_decoder");
        bind(h, r.code, "lzma_code");
        bind(h, r.end, "lzma_end");
        bind(h, r.preset, "lzma_lzma_preset");
        return r;
    }();
    return l;
}

bool envSet(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v && std::strcmp(v, "0") != 0;
}

// What each VORN_BENCH_HIDE_* hides: from the library's dispatch, and as
// CPUID bits (leaf 1 ECX; leaf 7 EBX, ECX, EDX) from the peers.
struct Hide {
    const char* env;
    const char* name;
    unsigned features;
    benchpeer::CpuidMask cpuid;
};
constexpr unsigned kAvx512 = CPU_AVX512 | CPU_AVX512VBMI | CPU_AVX512VBMI2 | CPU_AVX512IFMA;
// AVX-512 F, DQ, IFMA, PF, ER, CD, BW, VL; VBMI, VBMI2, VNNI, BITALG,
// VPOPCNTDQ; VP2INTERSECT, FP16.
constexpr uint32_t kAvx512b =
    (1u << 16) | (1u << 17) | (1u << 21) | (1u << 26) | (1u << 27) | (1u << 28) | (1u << 30) | (1u << 31);
constexpr uint32_t kAvx512c = (1u << 1) | (1u << 6) | (1u << 11) | (1u << 12) | (1u << 14);
constexpr uint32_t kAvx512d = (1u << 8) | (1u << 23);
const Hide kHides[] = {
    {"VORN_BENCH_HIDE_BMI2", "BMI2", CPU_BMI2, {0, (1u << 3) | (1u << 8), 0, 0}},
    {"VORN_BENCH_HIDE_AVX2", "AVX2", CPU_AVX2 | kAvx512, {0, (1u << 5) | kAvx512b, kAvx512c, kAvx512d}},
    {"VORN_BENCH_HIDE_AVX512", "AVX512", kAvx512, {0, kAvx512b, kAvx512c, kAvx512d}},
    {"VORN_BENCH_HIDE_VPCLMUL", "VPCLMUL", CPU_VPCLMUL, {0, 0, 1u << 10, 0}},
    {"VORN_BENCH_HIDE_PCLMUL", "PCLMUL", CPU_PCLMUL | CPU_VPCLMUL, {1u << 1, 0, 1u << 10, 0}},
    {"VORN_BENCH_HIDE_SSSE3", "SSSE3", CPU_SSSE3, {1u << 9, 0, 0, 0}},
};

const bool g_hidden = [] {
    unsigned hide = 0;
    std::string names;
    for (const Hide& h : kHides) {
        if (envSet(h.env)) {
            hide |= h.features;
            names += names.empty() ? h.name : std::string(",") + h.name;
        }
    }
    if (hide)
        cpuLimitFeatures(~hide);
    if (cpuPortable())
        names = "all";
    benchmark::AddCustomContext("cpu_hidden", names.empty() ? "none" : names);
    return true;
}();
const bool g_hugePages = benchpeer::hugePagesFromEnv();

size_t isalDeflate(const std::vector<unsigned char>& in, int level, std::vector<unsigned char>& levelBuf,
                   std::vector<unsigned char>& out);

// The CPUID bits of what VORN_BENCH_HIDE_* and VORN_CRYPTO_PORTABLE hide.
benchpeer::CpuidMask hiddenCpuidBits()
{
    benchpeer::CpuidMask m;
    const bool all = cpuPortable();
    for (const Hide& h : kHides) {
        if (all || envSet(h.env)) {
            m.leaf1Ecx |= h.cpuid.leaf1Ecx;
            m.leaf7Ebx |= h.cpuid.leaf7Ebx;
            m.leaf7Ecx |= h.cpuid.leaf7Ecx;
            m.leaf7Edx |= h.cpuid.leaf7Edx;
        }
    }
    if (all)
        m.leaf1Ecx |= (1u << 12) | (1u << 19) | (1u << 20) | (1u << 25) | (1u << 28);  // FMA, SSE4.1-2, AES, AVX
    return m;
}

// Each peer's operations once, small, while CPUID answers without the
// hidden features: libdeflate and ISA-L pick their roads on first use.
const std::string g_peerCpu = [] {
    std::string what = "their own dispatch";
    const benchpeer::CpuidMask mask = hiddenCpuidBits();
    if (envSet("VORN_BENCH_PEER_SAME_CPU") && mask.any()) {
        std::vector<unsigned char> in(256 * 1024), z(in.size() * 2), back(in.size());
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = (unsigned char)((i * 2654435761u) >> (i % 7 == 0 ? 3 : 24));
        int ld = 0, isal = 0;
        ld = benchpeer::withNarrowedCpuid(mask, [&] {
            for (int level : {1, 6, 9}) {
                libdeflate_compressor* c = libdeflate_alloc_compressor(level);
                libdeflate_decompressor* d = libdeflate_alloc_decompressor();
                size_t n = libdeflate_deflate_compress(c, in.data(), in.size(), z.data(), z.size());
                libdeflate_deflate_decompress(d, z.data(), n, back.data(), back.size(), nullptr);
                n = libdeflate_zlib_compress(c, in.data(), in.size(), z.data(), z.size());
                libdeflate_zlib_decompress(d, z.data(), n, back.data(), back.size(), nullptr);
                n = libdeflate_gzip_compress(c, in.data(), in.size(), z.data(), z.size());
                libdeflate_gzip_decompress(d, z.data(), n, back.data(), back.size(), nullptr);
                libdeflate_free_decompressor(d);
                libdeflate_free_compressor(c);
            }
            libdeflate_crc32(0, in.data(), in.size());
            libdeflate_adler32(1, in.data(), in.size());
        });
        // The three streams for ISA-L's inflate, made beforehand.
        std::vector<unsigned char> streams[3];
        {
            libdeflate_compressor* c = libdeflate_alloc_compressor(6);
            for (int f = 0; f < 3; ++f) {
                streams[f].resize(z.size());
                const size_t n = f == 0   ? libdeflate_deflate_compress(c, in.data(), in.size(), streams[f].data(), z.size())
                                 : f == 1 ? libdeflate_zlib_compress(c, in.data(), in.size(), streams[f].data(), z.size())
                                          : libdeflate_gzip_compress(c, in.data(), in.size(), streams[f].data(), z.size());
                streams[f].resize(n);
            }
            libdeflate_free_compressor(c);
        }
        isal = benchpeer::withNarrowedCpuid(mask, [&] {
            std::vector<unsigned char> levelBuf(ISAL_DEF_LVL3_DEFAULT);
            for (int level : {1, 2, 3})
                isalDeflate(in, level, levelBuf, z);
            const uint32_t flags[3] = {ISAL_DEFLATE, ISAL_ZLIB, ISAL_GZIP};
            for (int f = 0; f < 3; ++f) {
                std::unique_ptr<inflate_state> st(new inflate_state);
                isal_inflate_init(st.get());
                st->crc_flag = flags[f];
                st->next_in = streams[f].data();
                st->avail_in = (uint32_t)streams[f].size();
                st->next_out = back.data();
                st->avail_out = (uint32_t)back.size();
                isal_inflate(st.get());
            }
            crc32_gzip_refl(0, in.data(), in.size());
        });
        what = ld < 0 || isal < 0 ? "their own dispatch (CPUID cannot be made to fault here)"
                                  : "the same features hidden (CPUID answered " + std::to_string(ld) +
                                        " times for libdeflate, " + std::to_string(isal) + " for ISA-L)";
    }
    benchmark::AddCustomContext("peer_cpu", what);
    return what;
}();

std::vector<unsigned char> checked(std::vector<unsigned char> v, const char* what)
{
    if (v.size() != plainSize()) {
        std::fprintf(stderr, "only %zu bytes of %s found on this machine\n", v.size(), what);
        std::exit(1);
    }
    return v;
}

const std::vector<unsigned char>& text()
{
    static const std::vector<unsigned char> v = checked(benchinput::realText(plainSize()), "text");
    return v;
}

const std::vector<unsigned char>& binary()
{
    static const std::vector<unsigned char> v = checked(benchinput::realBinary(plainSize()), "binary");
    return v;
}

const std::vector<unsigned char>& input(int which)
{
    return which ? binary() : text();
}

// The .lzma ("alone") stream of the text at preset 6.
const std::vector<unsigned char>& lzmaPacked()
{
    static std::vector<unsigned char> v = [] {
        const Lzma& l = lzma();
        lzma_options_lzma opt;
        l.preset(&opt, 6);
        lzma_stream s = LZMA_STREAM_INIT;
        l.alone_encoder(&s, &opt);
        std::vector<unsigned char> r(plainSize() + plainSize() / 2 + 65536);
        s.next_in = text().data();
        s.avail_in = text().size();
        s.next_out = r.data();
        s.avail_out = r.size();
        lzma_ret rc = l.code(&s, LZMA_FINISH);
        if (rc != LZMA_STREAM_END) {
            std::fprintf(stderr, "lzma encode failed\n");
            std::exit(1);
        }
        r.resize(s.total_out);
        l.end(&s);
        return r;
    }();
    return v;
}

using benchpeer::paired;


const char* kInputNames[] = {"text", "binary"};

// Times each side in turn on the thread's CPU clock, every iteration, the
// library last; counters "vs_<name>" = that side's time / the library's,
// and every side's runs (RunStats.h).
struct Side {
    const char* name;
    std::function<void()> run;
};

void sideBySide(benchmark::State& state, const std::vector<Side>& peers, const std::function<void()>& vorn,
                size_t plainBytes, const std::string& row = std::string())
{
    std::vector<double> secs(peers.size(), 0.0);
    std::vector<benchpeer::RunTimes> runs(peers.size());
    std::vector<benchpeer::RunCosts> costs(peers.size());
    benchpeer::RunTimes vornRuns;
    benchpeer::RunCosts vornCosts;
    double vornSecs = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < peers.size(); ++i) {
            costs[i].begin();
            const double t0 = benchpeer::cpuSeconds();
            peers[i].run();
            const double t = benchpeer::cpuSeconds() - t0;
            costs[i].end(row, peers[i].name, t);
            secs[i] += t;
            runs[i].add(t);
        }
        vornCosts.begin();
        const double t0 = benchpeer::cpuSeconds();
        vorn();
        const double t = benchpeer::cpuSeconds() - t0;
        vornCosts.end(row, "vorn", t);
        vornSecs += t;
        vornRuns.add(t);
    }
    for (size_t i = 0; i < peers.size(); ++i)
        costs[i].report(state, peers[i].name);
    vornCosts.report(state, "vorn");
    const double bytes = (double)state.iterations() * (double)plainBytes;
    state.SetBytesProcessed((int64_t)bytes);
    if (vornSecs <= 0)
        return;
    for (size_t i = 0; i < peers.size(); ++i) {
        state.counters[std::string("vs_") + peers[i].name] = secs[i] / vornSecs;
        benchpeer::reportVersus(state, peers[i].name, runs[i], vornRuns);
    }
    state.counters["vorn_MBps"] = bytes / vornSecs / 1e6;
}

// ---- deflate at zlib's levels 1, 6 and 9 on text and binary: zlib, then
// libdeflate at the same level, then ISA-L at its nearest (1, 2 and 3), then
// the library's road for a buffer held in memory (CompressBytes, gzip and
// ZIP data in memory), each in turn on the same input in every iteration,
// each timed on the thread's CPU clock. "vs_<peer>" = peer time / library
// time (above 1: the library is faster); "<peer>_bytes" and "vorn_bytes"
// are the output sizes, "size_vs_zlib" = library output / zlib's ----
size_t zlibRawDeflate(const std::vector<unsigned char>& in, int level, std::vector<unsigned char>& out)
{
    const Zlib& z = zlib();
    z_stream s{};
    z.deflateInit2_(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION, (int)sizeof(z_stream));
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = (uInt)in.size();
    s.next_out = out.data();
    s.avail_out = (uInt)out.size();
    int rc = z.deflate(&s, Z_FINISH);
    size_t n = rc == Z_STREAM_END ? s.total_out : 0;
    z.deflateEnd(&s);
    return n;
}

// ISA-L's level for a zlib level: 1 for 1, 2 for 6, 3 for 9.
int isalLevel(int zlibLevel)
{
    return zlibLevel <= 1 ? 1 : (zlibLevel <= 6 ? 2 : 3);
}

size_t isalDeflate(const std::vector<unsigned char>& in, int level, std::vector<unsigned char>& levelBuf,
                   std::vector<unsigned char>& out)
{
    isal_zstream s;
    isal_deflate_init(&s);
    s.level = (uint32_t)level;
    s.level_buf = levelBuf.data();
    s.level_buf_size = (uint32_t)levelBuf.size();
    s.end_of_stream = 1;
    s.flush = NO_FLUSH;
    s.next_in = const_cast<uint8_t*>(in.data());
    s.avail_in = (uint32_t)in.size();
    s.next_out = out.data();
    s.avail_out = (uint32_t)out.size();
    if (isal_deflate(&s) != COMP_OK || s.internal_state.state != ZSTATE_END)
        return 0;
    return s.total_out;
}

// range(0): the zlib level; range(1): 0 text, 1 binary.
void BM_Deflate(benchmark::State& state)
{
    const int level = (int)state.range(0);
    const int which = (int)state.range(1);
    const auto& in = input(which);
    libdeflate_compressor* ldc = libdeflate_alloc_compressor(level);
    std::vector<unsigned char> out(libdeflate_deflate_compress_bound(nullptr, in.size()) + in.size() / 100 + 4096);
    std::vector<unsigned char> levelBuf(ISAL_DEF_LVL3_DEFAULT);
    DataBuffer inDb, outDb;
    inDb.append(in.data(), (unsigned)in.size());
    // Touched once, as the peers' output is (no fresh pages in the first
    // iteration for one side only).
    outDb.ensureBuffer((unsigned)out.size());
    std::memset(outDb.getData2(), 0, out.size());
    LogNull log;
    size_t sizes[4] = {0, 0, 0, 0};
    const std::vector<Side> peers = {
        {"zlib", [&] { sizes[0] = zlibRawDeflate(in, level, out); }},
        {"libdeflate", [&] { sizes[1] = libdeflate_deflate_compress(ldc, in.data(), in.size(), out.data(), out.size()); }},
        {"isal", [&] { sizes[2] = isalDeflate(in, isalLevel(level), levelBuf, out); }},
    };
    sideBySide(state, peers,
        [&] {
            outDb.clear();
            if (!VornDeflate::deflateDb(false, inDb, outDb, level, false, nullptr, log))
                state.SkipWithError("deflateDb");
            sizes[3] = outDb.getSize();
            benchmark::DoNotOptimize(outDb.getData2());
        },
        in.size(), std::string("deflate ") + kInputNames[which] + " level " + std::to_string(level));
    libdeflate_free_compressor(ldc);
    if (!sizes[0] || !sizes[1] || !sizes[2])
        state.SkipWithError("a peer failed");
    for (int p = 0; p < 3; ++p)
        state.counters[std::string(peers[p].name) + "_bytes"] = (double)sizes[p];
    state.counters["vorn_bytes"] = (double)sizes[3];
    state.counters["size_vs_zlib"] = sizes[0] ? (double)sizes[3] / (double)sizes[0] : 0;
    state.SetLabel(std::string(kInputNames[which]) + ", level " + std::to_string(level));
}

// ---- the streams the decoding rows read: zlib's level 6 of each input,
// as raw deflate, in the zlib wrapper (78 9C, Adler-32) and in gzip's
// (10-byte header, CRC-32 and ISIZE) ----
enum Form { kRaw = 0, kZlib = 1, kGzip = 2 };
const char* kFormNames[] = {"raw deflate", "zlib", "gzip"};

void putBigEndian(std::vector<unsigned char>& v, uint32_t x)
{
    for (int s = 24; s >= 0; s -= 8)
        v.push_back((unsigned char)(x >> s));
}

void putLittleEndian(std::vector<unsigned char>& v, uint32_t x)
{
    for (int s = 0; s < 32; s += 8)
        v.push_back((unsigned char)(x >> s));
}

const std::vector<unsigned char>& stream(int which, int form)
{
    static std::map<int, std::vector<unsigned char>> cache;
    const int key = which * 3 + form;
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    const auto& in = input(which);
    std::vector<unsigned char> raw(in.size() + in.size() / 100 + 65536);
    const size_t n = zlibRawDeflate(in, 6, raw);
    if (!n) {
        std::fprintf(stderr, "zlib deflate failed\n");
        std::exit(1);
    }
    raw.resize(n);
    std::vector<unsigned char> r;
    if (form == kZlib) {
        r = {0x78, 0x9C};
        r.insert(r.end(), raw.begin(), raw.end());
        putBigEndian(r, (uint32_t)adler32(1, in.data(), (uInt)in.size()));
    } else if (form == kGzip) {
        r = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
        r.insert(r.end(), raw.begin(), raw.end());
        putLittleEndian(r, (uint32_t)crc32(0, in.data(), (uInt)in.size()));
        putLittleEndian(r, (uint32_t)in.size());
    } else {
        r.swap(raw);
    }
    return cache[key] = std::move(r);
}

// A sink writing into a preallocated block, as the peers' cases do; the
// gzip row folds the output into the CRC-32 as the gzip road does.
struct FlatSink : Output {
    bool _writeBytes(const char* p, unsigned n, ProgressMonitor*, LogBase&) override
    {
        if (used + n > buf.size()) return false;
        std::memcpy(buf.data() + used, p, n);
        used += n;
        if (crc)
            crcReg.moreData(reinterpret_cast<const unsigned char*>(p), n);
        return true;
    }
    std::vector<unsigned char> buf = std::vector<unsigned char>(plainSize());
    size_t used = 0;
    bool crc = false;
    ZipCRC crcReg;
};

uint32_t littleEndianAt(const unsigned char* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// libdeflate given the exact size of the output.
bool libdeflateDecode(libdeflate_decompressor* ld, int form, const std::vector<unsigned char>& in,
                      unsigned char* out, size_t plain)
{
    const libdeflate_result rc =
        form == kRaw    ? libdeflate_deflate_decompress(ld, in.data(), in.size(), out, plain, nullptr)
        : form == kZlib ? libdeflate_zlib_decompress(ld, in.data(), in.size(), out, plain, nullptr)
                        : libdeflate_gzip_decompress(ld, in.data(), in.size(), out, plain, nullptr);
    return rc == LIBDEFLATE_SUCCESS;
}

struct IsalInflate {
    inflate_state st;
};

// ---- inflate of the three streams into a block that holds the output:
// zlib, libdeflate given the size, ISA-L, then the library's inflater. In
// BM_Inflate the library decodes, as its whole-buffer roads do, straight
// into an output given room for the size up front (VornDeflate's in-memory
// road, with the gzip member's CRC-32 and ISIZE checked by GzipCrcOutput);
// in BM_InflateStream through its window into an output that takes the
// bytes, as files and sockets are fed (InflateState::inflateBlock). The
// zlib rows check the Adler-32, the gzip rows the CRC-32 and ISIZE after
// the 10 header bytes ----
// range(0): the input; range(1): the form.
void inflateRow(benchmark::State& state, bool direct)
{
    const int which = (int)state.range(0), form = (int)state.range(1);
    const auto& in = stream(which, form);
    const size_t plain = input(which).size();
    std::vector<unsigned char> out(plain);
    LogNull log;
    const Zlib& z = zlib();
    libdeflate_decompressor* ld = libdeflate_alloc_decompressor();
    std::unique_ptr<IsalInflate> isal(new IsalInflate);
    const std::vector<Side> peers = {
        {"zlib",
         [&] {
             z_stream s{};
             // -15 raw, 15 zlib, 31 gzip.
             z.inflateInit2_(&s, form == kRaw ? -15 : form == kZlib ? 15 : 31, ZLIB_VERSION, (int)sizeof(z_stream));
             s.next_in = const_cast<Bytef*>(in.data());
             s.avail_in = (uInt)in.size();
             s.next_out = out.data();
             s.avail_out = (uInt)out.size();
             if (z.inflate(&s, Z_FINISH) != Z_STREAM_END || s.total_out != plain)
                 state.SkipWithError("zlib inflate");
             z.inflateEnd(&s);
             benchmark::DoNotOptimize(out.data());
         }},
        {"libdeflate",
         [&] {
             if (!libdeflateDecode(ld, form, in, out.data(), plain))
                 state.SkipWithError("libdeflate");
             benchmark::DoNotOptimize(out.data());
         }},
        {"isal",
         [&] {
             inflate_state& st = isal->st;
             isal_inflate_init(&st);
             st.crc_flag = form == kRaw ? ISAL_DEFLATE : form == kZlib ? ISAL_ZLIB : ISAL_GZIP;
             st.next_in = const_cast<uint8_t*>(in.data());
             st.avail_in = (uint32_t)in.size();
             st.next_out = out.data();
             st.avail_out = (uint32_t)out.size();
             if (isal_inflate(&st) != ISAL_DECOMP_OK || st.block_state != ISAL_BLOCK_FINISH ||
                 st.total_out != plain)
                 state.SkipWithError("isal_inflate");
             benchmark::DoNotOptimize(out.data());
         }},
    };
    // The deflate data: after the gzip header, before its trailer.
    const unsigned char* const body = in.data() + (form == kGzip ? 10 : 0);
    const size_t bodyLen = in.size() - (form == kGzip ? 18 : 0);
    // Each road's output only; the room is touched once, as the peers'
    // output is, so that no side pays for fresh pages in the first iteration.
    DataBuffer room;
    std::unique_ptr<FlatSink> sink;
    std::function<void()> vorn;
    if (direct) {
        room.ensureBuffer((unsigned)plain + 4096);
        std::memset(room.getData2(), 0, plain + 4096);
        vorn = [&] {
            room.clear();
            MemoryDataSource src;
            src.initializeMemSource(reinterpret_cast<const char*>(body), (unsigned)bodyLen);
            OutputDataBuffer out(&room);
            bool ok;
            if (form == kGzip) {
                GzipCrcOutput crcOut(out);
                ok = VornDeflate::inflateFromSource(false, src, crcOut, false, nullptr, log, plain) &&
                     crcOut.checkTrailer(body + bodyLen, log);
            } else {
                ok = VornDeflate::inflateFromSource(form == kZlib, src, out, false, nullptr, log, plain);
            }
            if (!ok || room.getSize() != plain)
                state.SkipWithError("inflate");
            benchmark::DoNotOptimize(room.getData2());
        };
    } else {
        sink.reset(new FlatSink);
        vorn = [&] {
            InflateState st;
            if (form != kZlib)
                st.startAtBlockHeader();
            sink->used = 0;
            sink->m_computeAdler = form == kZlib;
            sink->m_adler = 1;
            sink->crc = form == kGzip;
            sink->crcReg.beginStream();
            int unused = 0;
            bool ok = st.inflateBlock(body, (int)bodyLen, unused, *sink, nullptr, log) && st.isFinished() &&
                      sink->used == plain;
            if (form == kZlib)
                ok = ok && st.getReceivedAdler() == sink->getAdler32();
            if (form == kGzip)
                ok = ok && littleEndianAt(body + bodyLen) == sink->crcReg.endStream() &&
                     littleEndianAt(body + bodyLen + 4) == (uint32_t)plain;
            if (!ok)
                state.SkipWithError("inflate");
            benchmark::DoNotOptimize(sink->buf.data());
        };
    }
    sideBySide(state, peers, vorn, plain,
               std::string(direct ? "inflate " : "inflate stream ") + kInputNames[which] + " " + kFormNames[form]);
    libdeflate_free_decompressor(ld);
    state.counters["in_bytes"] = (double)in.size();
    state.counters["vorn_bytes"] = (double)(direct ? room.getSize() : sink->used);
    state.SetLabel(std::string(kInputNames[which]) + ", " + kFormNames[form]);
}

void BM_Inflate(benchmark::State& state)
{
    inflateRow(state, true);
}

void BM_InflateStream(benchmark::State& state)
{
    inflateRow(state, false);
}

// ---- CRC-32 of each input: zlib, libdeflate, ISA-L, then the library's
// (the label names the path its dispatch picks: tables, or carry-less
// folds 128, 256 or 512 bits wide) ----
void BM_Crc32(benchmark::State& state)
{
    const int which = (int)state.range(0);
    const auto& in = input(which);
    const Zlib& z = zlib();
    uint32_t want = 0, got[3] = {0, 0, 0}, vorn = 0;
    want = (uint32_t)z.crc32(0, in.data(), (uInt)in.size());
    const std::vector<Side> peers = {
        {"zlib", [&] { got[0] = (uint32_t)z.crc32(0, in.data(), (uInt)in.size()); }},
        {"libdeflate", [&] { got[1] = libdeflate_crc32(0, in.data(), in.size()); }},
        {"isal", [&] { got[2] = crc32_gzip_refl(0, in.data(), in.size()); }},
    };
    sideBySide(state, peers, [&] { vorn = ZipCRC::getCRC(in.data(), (unsigned)in.size(), nullptr); },
               in.size());
    if (got[0] != want || got[1] != want || got[2] != want || vorn != want)
        state.SkipWithError("CRC-32 differs");
    state.SetLabel(std::string(kInputNames[which]) + ", " +
                   ZipCRC::pathName(ZipCRC::carrylessPath()));
}

// The table path beside zlib's (which is tables too).
void BM_Crc32Tables(benchmark::State& state)
{
    const auto& in = text();
    const Zlib& z = zlib();
    paired(state, plainSize(),
        [&] { benchmark::DoNotOptimize(z.crc32(0, in.data(), (uInt)in.size())); },
        [&] { benchmark::DoNotOptimize(~ZipCRC::updatePortable(0xFFFFFFFFu, in.data(), (unsigned)in.size())); });
    state.SetLabel("tables");
}

// ---- DecompressBytes without a known size: the Compression class
// (Algorithm "deflate", "zlib") and the Gzip class's UncompressMemory, each
// into a fresh DataBuffer as a caller holds it, beside libdeflate given the
// size into a fresh block of that size ----
void BM_DecompressBytes(benchmark::State& state)
{
    const int which = (int)state.range(0), form = (int)state.range(1);
    const auto& in = stream(which, form);
    const size_t plain = input(which).size();
    DataBuffer inDb;
    inDb.append(in.data(), (unsigned)in.size());
    libdeflate_decompressor* ld = libdeflate_alloc_decompressor();
    ClsCompression* comp = ClsCompression::createNewCls();
    ClsGzip* gz = ClsGzip::createNewCls();
    XString alg;
    alg.setFromUtf8(form == kZlib ? "zlib" : "deflate");
    comp->put_Algorithm(alg);
    size_t got = 0;
    const std::vector<Side> peers = {
        {"libdeflate",
         [&] {
             std::unique_ptr<unsigned char[]> out(new unsigned char[plain]);
             if (!libdeflateDecode(ld, form, in, out.get(), plain))
                 state.SkipWithError("libdeflate");
             benchmark::DoNotOptimize(out.get());
         }},
    };
    sideBySide(state, peers,
        [&] {
            DataBuffer out;
            const bool ok = form == kGzip ? gz->UncompressMemory(inDb, out, nullptr)
                                          : comp->DecompressBytes(inDb, out, nullptr);
            got = out.getSize();
            if (!ok || got != plain)
                state.SkipWithError(form == kGzip ? "UncompressMemory" : "DecompressBytes");
            benchmark::DoNotOptimize(out.getData2());
        },
        plain, std::string("DecompressBytes ") + kInputNames[which] + " " + kFormNames[form]);
    libdeflate_free_decompressor(ld);
    gz->deleteSelf();
    comp->deleteSelf();
    state.counters["in_bytes"] = (double)in.size();
    state.counters["vorn_bytes"] = (double)got;
    state.SetLabel(std::string(kInputNames[which]) + ", " + kFormNames[form]);
}

// ---- a gzip file of 1 GB on 4 threads beside pigz -p4, both at level 6:
// the file (text and binary in turn, 1 MiB each) is made once in a
// directory of the benchmark's own (TMPDIR, else /dev/shm when it exists,
// else /tmp), removed at exit. Wall-clock times, pigz first in every
// iteration; "vs_pigz" = pigz time / library time, "pigz_bytes" and
// "vorn_bytes" the .gz sizes, "loadavg" the machine's load when the row
// started (other work on the machine slows both sides) ----
struct BigGzipInput {
    std::string dir, file;
    long long bytes = 0;
    BigGzipInput()
    {
        struct stat st;
        const char* t = std::getenv("TMPDIR");
        dir = benchpeer::makeScratchDir("vn-gzbench", t && *t ? "" : (stat("/dev/shm", &st) == 0 ? "/dev/shm" : ""));
        file = dir + "/big.dat";
        const long long want = 1000ll * 1000 * 1000;
        FILE* f = std::fopen(file.c_str(), "wb");
        if (!f) {
            std::perror(file.c_str());
            std::exit(1);
        }
        const size_t piece = 1 << 20;
        for (long long i = 0; bytes < want; ++i) {
            const auto& src = input((int)(i & 1));
            size_t off = (size_t)((i / 2) * piece) % (src.size() - piece);
            size_t n = (size_t)std::min<long long>((long long)piece, want - bytes);
            std::fwrite(src.data() + off, 1, n, f);
            bytes += (long long)n;
        }
        std::fclose(f);
    }
    ~BigGzipInput() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

BigGzipInput& bigGzipInput()
{
    static BigGzipInput in;
    return in;
}

void BM_GzipFile4Threads(benchmark::State& state)
{
    BigGzipInput& in = bigGzipInput();
    const double load = benchpeer::loadAverage();
    const int savedThreads = _vnThreadPool::getThreadPoolSize();
    _vnThreadPool::setThreadPoolSize(4);
    const std::string pigzOut = in.dir + "/pigz.gz", vornOut = in.dir + "/vorn.gz";
    benchpeer::wallClockPair(state, "pigz",
        [&] {
            if (std::system(("pigz -p4 -6 -c '" + in.file + "' > '" + pigzOut + "'").c_str()) != 0)
                state.SkipWithError("pigz");
        },
        [&] {
            ClsGzip* gz = ClsGzip::createNewCls();
            XString i, o;
            i.setFromUtf8(in.file.c_str());
            o.setFromUtf8(vornOut.c_str());
            if (!gz->CompressFile(i, o, nullptr))
                state.SkipWithError("CompressFile");
            gz->deleteSelf();
        },
        in.bytes);
    _vnThreadPool::setThreadPoolSize(savedThreads);
    state.counters["pigz_bytes"] = (double)benchpeer::fileBytes(pigzOut);
    state.counters["vorn_bytes"] = (double)benchpeer::fileBytes(vornOut);
    state.counters["loadavg"] = load;
}

// ---- LZMA: the same .lzma stream through liblzma and through the wrapper,
// memory to memory (the output block kept from call to call on both sides)
// and through an Output (the ZIP reader's road, one copy more) ----
void lzmaCase(benchmark::State& state, bool viaOutput)
{
    const auto& in = lzmaPacked();
    std::vector<unsigned char> out(plainSize());
    FlatSink sink;
    DataBuffer mem;
    LogNull log;
    const Lzma& l = lzma();
    paired(state, plainSize(),
        [&] {
            lzma_stream s = LZMA_STREAM_INIT;
            l.alone_decoder(&s, UINT64_MAX);
            s.next_in = in.data();
            s.avail_in = in.size();
            s.next_out = out.data();
            s.avail_out = out.size();
            if (l.code(&s, LZMA_FINISH) != LZMA_STREAM_END || s.total_out != plainSize())
                state.SkipWithError("liblzma");
            l.end(&s);
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            if (!viaOutput) {
                if (!LzmaDecodeMem(in.data(), (unsigned)in.size(), true, -1, mem, nullptr, log) ||
                    mem.getSize() != plainSize())
                    state.SkipWithError("LzmaDecodeMem");
                benchmark::DoNotOptimize(mem.getData2());
                return;
            }
            MemoryDataSource src;
            src.initializeMemSource(reinterpret_cast<const char*>(in.data()), (unsigned)in.size());
            sink.used = 0;
            if (!LzmaDecodeSrcOut(sink, src, true, -1, nullptr, log) || sink.used != plainSize())
                state.SkipWithError("LzmaDecodeSrcOut");
            benchmark::DoNotOptimize(sink.buf.data());
        });
}

void BM_LzmaDecode(benchmark::State& state) { lzmaCase(state, false); }
void BM_LzmaDecodeToOutput(benchmark::State& state) { lzmaCase(state, true); }

// ---- bzip2, block size 300 kB, work factor 30: libbz2's buffer calls
// beside the stream code writing into a DataBuffer (the buffer forms and
// the classes' memory operations) and through an Output (the TAR and ZIP
// readers) ----
struct Bz2 {
    int (*compress)(char*, unsigned*, char*, unsigned, int, int, int);
    int (*decompress)(char*, unsigned*, char*, unsigned, int, int);
};

const Bz2& bz2()
{
    static Bz2 b = [] {
        Bz2 r{};
        void* h = openLib("libbz2.so.1.0");
        bind(h, r.compress, "BZ2_bzBuffToBuffCompress");
        bind(h, r.decompress, "BZ2_bzBuffToBuffDecompress");
        return r;
    }();
    return b;
}

char* chars(const std::vector<unsigned char>& v)
{
    return const_cast<char*>(reinterpret_cast<const char*>(v.data()));
}

// The .bz2 stream of an input as libbz2 makes it.
const std::vector<unsigned char>& bz2Packed(int which)
{
    static std::map<int, std::vector<unsigned char>> cache;
    auto it = cache.find(which);
    if (it != cache.end()) return it->second;
    const auto& in = input(which);
    std::vector<unsigned char> r(in.size() + in.size() / 99 + 800);
    unsigned n = (unsigned)r.size();
    if (bz2().compress(chars(r), &n, chars(in), (unsigned)in.size(), 3, 0, 30) != BZ_OK) {
        std::fprintf(stderr, "bzip2 encode failed\n");
        std::exit(1);
    }
    r.resize(n);
    return cache[which] = r;
}

const char* kBz2Sinks[] = {"into a buffer", "through an Output"};

// range(0): the input; range(1): 0 into a DataBuffer, 1 through an Output.
void BM_Bzip2Decompress(benchmark::State& state)
{
    int which = (int)state.range(0);
    bool viaOutput = state.range(1) != 0;
    const auto& in = bz2Packed(which);
    std::vector<unsigned char> out(plainSize());
    DataBuffer packedDb, outDb;
    packedDb.append(in.data(), (unsigned)in.size());
    outDb.ensureBuffer((unsigned)plainSize());
    FlatSink sink;
    LogNull log;
    VornBzip2 bz;
    paired(state, plainSize(),
        [&] {
            unsigned n = (unsigned)out.size();
            if (bz2().decompress(chars(out), &n, chars(in), (unsigned)in.size(), 0, 0) != BZ_OK ||
                n != plainSize())
                state.SkipWithError("libbz2");
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            bool ok;
            size_t got;
            if (viaOutput) {
                MemoryDataSource src;
                src.initializeMemSource(chars(in), (unsigned)in.size());
                sink.used = 0;
                ok = bz.DecompressStream(src, sink, log, nullptr);
                got = sink.used;
            } else {
                outDb.clear();
                ok = bz.unBzipNoHeader(packedDb, outDb, log, nullptr);
                got = outDb.getSize();
            }
            if (!ok || got != plainSize())
                state.SkipWithError("bzip2");
            benchmark::DoNotOptimize(outDb.getData2());
        });
    state.SetLabel(std::string(kInputNames[which]) + ", " + kBz2Sinks[viaOutput]);
}

void BM_Bzip2Compress(benchmark::State& state)
{
    int which = (int)state.range(0);
    const auto& in = input(which);
    std::vector<unsigned char> out(in.size() + in.size() / 99 + 800);
    DataBuffer inDb, outDb;
    inDb.append(in.data(), (unsigned)in.size());
    outDb.ensureBuffer((unsigned)out.size());
    LogNull log;
    VornBzip2 bz;
    paired(state, plainSize(),
        [&] {
            unsigned n = (unsigned)out.size();
            if (bz2().compress(chars(out), &n, chars(in), (unsigned)in.size(), 3, 0, 30) != BZ_OK)
                state.SkipWithError("libbz2");
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            outDb.clear();
            if (!bz.bzipNoHeader(inDb, outDb, log, nullptr))
                state.SkipWithError("bzip2");
            benchmark::DoNotOptimize(outDb.getData2());
        });
    state.SetLabel(kInputNames[which]);
}

}  // namespace

BENCHMARK(BM_Inflate)->ArgsProduct({{0, 1}, {kRaw, kZlib, kGzip}})->Unit(benchmark::kMillisecond)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_InflateStream)->ArgsProduct({{0, 1}, {kRaw, kZlib, kGzip}})->Unit(benchmark::kMillisecond)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_DecompressBytes)->ArgsProduct({{0, 1}, {kRaw, kZlib, kGzip}})->Unit(benchmark::kMillisecond)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Crc32)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Crc32Tables)->Unit(benchmark::kMillisecond)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_LzmaDecode)->Unit(benchmark::kMillisecond)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_LzmaDecodeToOutput)->Unit(benchmark::kMillisecond)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Deflate)->ArgsProduct({{1, 6, 9}, {0, 1}})->Unit(benchmark::kMillisecond)->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_GzipFile4Threads)->Apply(benchpeer::runsOr<1>)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2Decompress)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Unit(benchmark::kMillisecond)->Apply(benchpeer::runsOrMinTime<5>);
BENCHMARK(BM_Bzip2Compress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Apply(benchpeer::runsOrMinTime<8>);

BENCHMARK_MAIN();
