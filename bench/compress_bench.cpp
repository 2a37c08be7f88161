// The library's inflater, CRC-32 and LZMA decoding, each beside its peer on
// the same input in the same run: zlib's raw inflate and uncompress (with
// its Adler-32 check) on text and on binary data, zlib's crc32, and
// liblzma's decoder on the same .lzma stream. The peer case runs just
// before its library twin, which reports "vs_peer" = library rate / peer
// rate (above 1: faster than the peer).
//
// VORN_BENCH_MB sets the size of each input (default 16; 100 for the long
// run). zlib and liblzma are the library's own dependencies; they are
// reached here through dlopen so that the benchmark links against libvorn
// alone.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <lzma.h>
#include <zlib.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compress/InflateState.h"
#include "compress/LzmaDecode.h"
#include "compress/VornDeflate.h"
#include "compress/ZipCRC.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "io/MemoryDataSource.h"
#include "io/Output.h"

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
    int (*inflateInit2_)(z_streamp, int, const char*, int);
    int (*inflate)(z_streamp, int);
    int (*inflateEnd)(z_streamp);
    int (*uncompress)(Bytef*, uLongf*, const Bytef*, uLong);
    uLong (*crc32)(uLong, const Bytef*, uInt);
};

const Zlib& zlib()
{
    static Zlib z = [] {
        Zlib r{};
        void* h = openLib("libz.so.1");
        bind(h, r.inflateInit2_, "inflateInit2_");
        bind(h, r.inflate, "inflate");
        bind(h, r.inflateEnd, "inflateEnd");
        bind(h, r.uncompress, "uncompress");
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

uint32_t step(uint32_t& x)
{
    x ^= x << 13; x ^= x >> 17; x ^= x << 5;
    return x;
}

// Text-like input: words, numbers and some incompressible runs.
const std::vector<unsigned char>& text()
{
    static std::vector<unsigned char> v = [] {
        static const char* words[] = {"stream ", "window ", "literal ", "length ", "the ",
                                      "of ", "and ", "distance ", "block ", "\n", "huffman ",
                                      "code ", "table ", "zlib ", "deflate ", "inflate "};
        std::vector<unsigned char> r;
        r.reserve(plainSize());
        uint32_t x = 0x9E3779B9u;
        while (r.size() < plainSize()) {
            step(x);
            if ((x & 0xFF) == 0x5A) {
                for (int i = 0; i < 64 && r.size() < plainSize(); ++i)
                    r.push_back((unsigned char)(step(x) >> 24));
                continue;
            }
            for (const char* p = words[x % 16]; *p && r.size() < plainSize(); ++p)
                r.push_back((unsigned char)*p);
        }
        return r;
    }();
    return v;
}

// Binary input shaped like program and record files: little-endian words
// that count up or repeat with small noise, short byte runs, opcodes from
// a small set, and some incompressible stretches.
const std::vector<unsigned char>& binary()
{
    static std::vector<unsigned char> v = [] {
        std::vector<unsigned char> r;
        r.reserve(plainSize() + 64);
        uint32_t x = 0x1234567u, counter = 0x401000u;
        static const unsigned char ops[] = {0x48, 0x89, 0x8b, 0xe8, 0xc3, 0x0f, 0x85, 0x74,
                                            0x31, 0xc0, 0xff, 0x15, 0x83, 0xec, 0x5d, 0x90};
        while (r.size() < plainSize()) {
            uint32_t kind = step(x) % 8;
            int n = 4 + (int)(step(x) % 24);
            for (int i = 0; i < n; ++i) {
                switch (kind) {
                case 0: case 1: {   // counting words
                    counter += 4 + (step(x) & 3);
                    for (int b = 0; b < 4; ++b) r.push_back((unsigned char)(counter >> (8 * b)));
                    break;
                }
                case 2: case 3: case 4:   // opcodes
                    r.push_back(ops[step(x) % 16]);
                    break;
                case 5:   // a run
                    r.push_back(0);
                    break;
                case 6:   // small values
                    r.push_back((unsigned char)(step(x) % 8));
                    break;
                default:  // noise
                    r.push_back((unsigned char)(step(x) >> 24));
                    break;
                }
            }
        }
        r.resize(plainSize());
        return r;
    }();
    return v;
}

const std::vector<unsigned char>& input(int which)
{
    return which ? binary() : text();
}

// Deflate of an input at level 6, raw (zlib false) or zlib-wrapped.
const std::vector<unsigned char>& packed(int which, bool zlibForm)
{
    static std::map<int, std::vector<unsigned char>> cache;
    int key = which * 2 + (zlibForm ? 1 : 0);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    DataBuffer in, out;
    in.append(input(which).data(), (unsigned)input(which).size());
    LogNull log;
    VornDeflate::deflateDb(zlibForm, in, out, 6, false, nullptr, log);
    return cache[key] = std::vector<unsigned char>(out.getData2(), out.getData2() + out.getSize());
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

std::map<std::string, double>& peerRates()
{
    static std::map<std::string, double> rates;
    return rates;
}

// Thread CPU time: the machine may be busy with other work, which the
// wall clock would charge to whichever case ran beside it.
double cpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

template <class Body>
double runTimed(benchmark::State& state, size_t bytesPerIter, Body body)
{
    double start = cpuSeconds();
    for (auto _ : state)
        body();
    double secs = cpuSeconds() - start;
    double bytes = (double)state.iterations() * (double)bytesPerIter;
    state.SetBytesProcessed((int64_t)bytes);
    return secs > 0 ? bytes / secs : 0.0;
}

void reportRatio(benchmark::State& state, const std::string& peer, double rate)
{
    auto it = peerRates().find(peer);
    if (it != peerRates().end() && it->second > 0) state.counters["vs_peer"] = rate / it->second;
}

// A sink writing into a preallocated block, as the peers' cases do.
struct FlatSink : Output {
    bool _writeBytes(const char* p, unsigned n, ProgressMonitor*, LogBase&) override
    {
        if (used + n > buf.size()) return false;
        std::memcpy(buf.data() + used, p, n);
        used += n;
        return true;
    }
    std::vector<unsigned char> buf = std::vector<unsigned char>(plainSize());
    size_t used = 0;
};

const char* kInputNames[] = {"text", "binary"};

// ---- raw inflate ----
void BM_Inflate_Zlib(benchmark::State& state)
{
    int which = (int)state.range(0);
    const auto& in = packed(which, false);
    std::vector<unsigned char> out(plainSize());
    const Zlib& z = zlib();
    peerRates()[std::string("inflate-") + kInputNames[which]] = runTimed(state, plainSize(), [&] {
        z_stream s{};
        z.inflateInit2_(&s, -15, ZLIB_VERSION, (int)sizeof(z_stream));
        s.next_in = const_cast<Bytef*>(in.data());
        s.avail_in = (uInt)in.size();
        s.next_out = out.data();
        s.avail_out = (uInt)out.size();
        int rc = z.inflate(&s, Z_FINISH);
        if (rc != Z_STREAM_END || s.total_out != plainSize()) state.SkipWithError("zlib inflate");
        z.inflateEnd(&s);
        benchmark::DoNotOptimize(out.data());
    });
    state.SetLabel(kInputNames[which]);
}

void BM_Inflate_Vorn(benchmark::State& state)
{
    int which = (int)state.range(0);
    const auto& in = packed(which, false);
    FlatSink sink;
    LogNull log;
    double rate = runTimed(state, plainSize(), [&] {
        InflateState st;
        st.startAtBlockHeader();
        sink.used = 0;
        int unused = 0;
        bool ok = st.inflateBlock(in.data(), (int)in.size(), unused, sink, nullptr, log);
        if (!ok || !st.isFinished() || sink.used != plainSize()) state.SkipWithError("inflate");
        benchmark::DoNotOptimize(sink.buf.data());
    });
    reportRatio(state, std::string("inflate-") + kInputNames[which], rate);
    state.SetLabel(kInputNames[which]);
}

// ---- zlib streams with their Adler-32 checked ----
void BM_Uncompress_Zlib(benchmark::State& state)
{
    int which = (int)state.range(0);
    const auto& in = packed(which, true);
    std::vector<unsigned char> out(plainSize());
    const Zlib& z = zlib();
    peerRates()[std::string("uncompress-") + kInputNames[which]] = runTimed(state, plainSize(), [&] {
        uLongf n = (uLongf)out.size();
        if (z.uncompress(out.data(), &n, in.data(), (uLong)in.size()) != Z_OK || n != plainSize())
            state.SkipWithError("zlib uncompress");
        benchmark::DoNotOptimize(out.data());
    });
    state.SetLabel(kInputNames[which]);
}

void BM_Uncompress_Vorn(benchmark::State& state)
{
    int which = (int)state.range(0);
    const auto& in = packed(which, true);
    FlatSink sink;
    LogNull log;
    double rate = runTimed(state, plainSize(), [&] {
        InflateState st;
        sink.used = 0;
        sink.m_computeAdler = true;
        sink.m_adler = 1;
        int unused = 0;
        bool ok = st.inflateBlock(in.data(), (int)in.size(), unused, sink, nullptr, log);
        if (!ok || !st.isFinished() || sink.used != plainSize() ||
            st.getReceivedAdler() != sink.getAdler32())
            state.SkipWithError("inflate zlib");
        benchmark::DoNotOptimize(sink.buf.data());
    });
    reportRatio(state, std::string("uncompress-") + kInputNames[which], rate);
    state.SetLabel(kInputNames[which]);
}

// ---- CRC-32 ----
void BM_Crc32_Zlib(benchmark::State& state)
{
    const auto& in = text();
    const Zlib& z = zlib();
    peerRates()["crc32"] = runTimed(state, plainSize(), [&] {
        benchmark::DoNotOptimize(z.crc32(0, in.data(), (uInt)in.size()));
    });
}

void BM_Crc32_Vorn(benchmark::State& state)
{
    const auto& in = text();
    double rate = runTimed(state, plainSize(), [&] {
        benchmark::DoNotOptimize(ZipCRC::getCRC(in.data(), (unsigned)in.size(), nullptr));
    });
    reportRatio(state, "crc32", rate);
    state.SetLabel(ZipCRC::hasCarrylessMultiply() ? "carry-less multiply" : "tables");
}

// The portable table path, for machines without carry-less multiplication.
void BM_Crc32_VornTables(benchmark::State& state)
{
    const auto& in = text();
    double rate = runTimed(state, plainSize(), [&] {
        benchmark::DoNotOptimize(ZipCRC::updatePortable(0xFFFFFFFFu, in.data(), (unsigned)in.size()));
    });
    reportRatio(state, "crc32", rate);
}

// ---- LZMA ----
void BM_LzmaDecode_Liblzma(benchmark::State& state)
{
    const auto& in = lzmaPacked();
    std::vector<unsigned char> out(plainSize());
    const Lzma& l = lzma();
    peerRates()["lzma"] = runTimed(state, plainSize(), [&] {
        lzma_stream s = LZMA_STREAM_INIT;
        l.alone_decoder(&s, UINT64_MAX);
        s.next_in = in.data();
        s.avail_in = in.size();
        s.next_out = out.data();
        s.avail_out = out.size();
        lzma_ret rc = l.code(&s, LZMA_FINISH);
        if (rc != LZMA_STREAM_END || s.total_out != plainSize()) state.SkipWithError("liblzma");
        l.end(&s);
        benchmark::DoNotOptimize(out.data());
    });
}

void BM_LzmaDecode_Vorn(benchmark::State& state)
{
    const auto& in = lzmaPacked();
    FlatSink sink;
    LogNull log;
    double rate = runTimed(state, plainSize(), [&] {
        MemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const char*>(in.data()), (unsigned)in.size());
        sink.used = 0;
        if (!LzmaDecodeSrcOut(sink, src, true, -1, nullptr, log) || sink.used != plainSize())
            state.SkipWithError("LzmaDecodeSrcOut");
        benchmark::DoNotOptimize(sink.buf.data());
    });
    reportRatio(state, "lzma", rate);
}

}  // namespace

BENCHMARK(BM_Inflate_Zlib)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate_Vorn)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate_Zlib)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate_Vorn)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uncompress_Zlib)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uncompress_Vorn)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uncompress_Zlib)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uncompress_Vorn)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32_Vorn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32_VornTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzmaDecode_Liblzma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzmaDecode_Vorn)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
