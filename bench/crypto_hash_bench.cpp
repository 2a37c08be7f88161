// Digest throughput beside libcrypto's EVP digests on the same buffers, in
// one run: SHA-1, SHA-256, SHA-384, SHA-512, MD5 and RIPEMD-160 over 1 KiB,
// 16 KiB and 1 MiB, each a whole message (reset, feed, finish) per call,
// and HMAC-SHA-256 under a 32-byte key. The library
// takes whatever fast path the CPU offers; VORN_CRYPTO_PORTABLE=1 measures
// the portable code instead.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "CryptoBench.h"
#include "core/DataBuffer.h"
#include "crypto/Hmac.h"
#include "crypto/Md5.h"
#include "crypto/Pkcs5.h"
#include "frame/LogBase.h"
#include "crypto/Ripemd160.h"
#include "crypto/Sha1.h"
#include "crypto/Sha2.h"

namespace {

using cryptobench::input;
using cryptobench::sideBySide;

// libcrypto's side: one EVP digest of the n input bytes per call.
struct Peer {
    // Created once per Peer and freed by the destructor, so the cost of allocating the context
    // stays out of the timed calls. The lambdas below capture the Peer by reference, which keeps a
    // single owner for it.
    EVP_MD_CTX* ctx;
    const EVP_MD* md;
    const unsigned char* data;
    size_t n;
    unsigned char out[EVP_MAX_MD_SIZE];
    // Only the pointer from input(len) is kept, so the storage behind it has to outlive the Peer.
    Peer(const EVP_MD* m, size_t len) : ctx(EVP_MD_CTX_new()), md(m), data(input(len).data()), n(len) {}
    ~Peer() { EVP_MD_CTX_free(ctx); }
    void operator()()
    {
        unsigned int outLen = 0;
        // Initialising again on every call restarts the digest in the same context, which is what
        // lets one Peer hash message after message.
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, data, n);
        EVP_DigestFinal_ex(ctx, out, &outLen);
        // Marks the digest as used so the optimiser cannot drop the work that produced it.
        benchmark::DoNotOptimize(out);
    }
};

void BM_SHA1(benchmark::State& state)
{
    const size_t n = (size_t)state.range(0);
    const unsigned char* data = input(n).data();
    Sha1 s;
    unsigned char out[20];
    Peer peer(EVP_sha1(), n);
    sideBySide(
        state, n,
        [&] {
            s.initialize();
            s.process(data, (unsigned)n);
            s.finalize(out);
            benchmark::DoNotOptimize(out);
        },
        [&] { peer(); });
}

// Shared body of the three SHA-2 sizes. bits selects the library's variant and md the peer's, and
// the digests are not compared, so a mismatched pair would still run and report a meaningless
// ratio.
void sha2Bench(benchmark::State& state, int bits, const EVP_MD* md)
{
    const size_t n = (size_t)state.range(0);
    const unsigned char* data = input(n).data();
    Sha2 s(bits);
    // Room for the longest variant: 512 bits are 64 bytes, while SHA-384 yields 48 and SHA-256 32.
    char out[64];
    Peer peer(md, n);
    sideBySide(
        state, n,
        [&] {
            // Unlike the SHA-1 case there is no initialize call here: from the second message on,
            // hashing starts from the state FinalDigest left behind.
            s.AddData((const char*)data, (unsigned)n);
            s.FinalDigest(out);
            benchmark::DoNotOptimize(out);
        },
        [&] { peer(); });
}

void BM_SHA256(benchmark::State& state) { sha2Bench(state, 256, EVP_sha256()); }
void BM_SHA384(benchmark::State& state) { sha2Bench(state, 384, EVP_sha384()); }
void BM_SHA512(benchmark::State& state) { sha2Bench(state, 512, EVP_sha512()); }

void BM_MD5(benchmark::State& state)
{
    const size_t n = (size_t)state.range(0);
    const unsigned char* data = input(n).data();
    Md5 m;
    unsigned char out[16];
    Peer peer(EVP_md5(), n);
    sideBySide(
        state, n,
        [&] {
            m.digestBytes(data, (unsigned)n, out);
            benchmark::DoNotOptimize(out);
        },
        [&] { peer(); });
}

void BM_RIPEMD160(benchmark::State& state)
{
    const size_t n = (size_t)state.range(0);
    const unsigned char* data = input(n).data();
    Ripemd160 r;
    DataBuffer out;
    Peer peer(EVP_ripemd160(), n);
    sideBySide(
        state, n,
        [&] {
            // Emptied before each call so that digests cannot pile up in the reused buffer over
            // the iterations.
            out.clear();
            r.ripemd160_bytes(data, (unsigned)n, out);
            benchmark::DoNotOptimize(out.getData2());
        },
        [&] { peer(); });
}

void BM_HMAC_SHA256(benchmark::State& state)
{
    const size_t n = (size_t)state.range(0);
    const unsigned char* data = input(n).data();
    const unsigned char* key = input(32).data();
    unsigned char mac[32], peerMac[EVP_MAX_MD_SIZE];
    sideBySide(
        state, n,
        [&] {
            Hmac::sha256_hmac(key, 32, data, (int)n, mac);
            benchmark::DoNotOptimize(mac);
        },
        [&] {
            unsigned int len = 0;
            // The one-shot form repeats the key setup for each message, so that cost is part of
            // the peer's time.
            HMAC(EVP_sha256(), key, 32, data, n, peerMac, &len);
            benchmark::DoNotOptimize(peerMac);
        });
}

// One 32-byte PBKDF2 key at the argument's iteration count; only the
// vs_libcrypto ratio is meaningful (the byte rates count one call as 256 KiB).
void BM_PBKDF2(benchmark::State& state, const char* name, const EVP_MD* md)
{
    const int iterations = (int)state.range(0);
    DataBuffer pw, salt, out;
    pw.appendStr("correct horse battery staple");
    salt.append(input(16).data(), 16);
    // PBKDF2 builds its output from hash-sized blocks, each costing the full iteration count. For
    // 32 bytes SHA-1 (20 bytes) needs two blocks, so 100000 iterations mean 200000 HMACs, whereas
    // SHA-256 and SHA-512 need one block.
    unsigned char peerKey[32];
    LogNull log;
    sideBySide(
        state, 256u << 10,
        [&] {
            Pkcs5::Pbkdf2_bin(pw, name, salt, iterations, 32, out, log);
            benchmark::DoNotOptimize(out.getData2());
        },
        [&] {
            PKCS5_PBKDF2_HMAC((const char*)pw.getData2(), (int)pw.getSize(), salt.getData2(), (int)salt.getSize(),
                              iterations, md, 32, peerKey);
            benchmark::DoNotOptimize(peerKey);
        });
}

}  // namespace

BENCHMARK_CAPTURE(BM_PBKDF2, sha1, "sha1", EVP_sha1())->Arg(100000);
BENCHMARK_CAPTURE(BM_PBKDF2, sha256, "sha256", EVP_sha256())->Arg(100000);
BENCHMARK_CAPTURE(BM_PBKDF2, sha512, "sha512", EVP_sha512())->Arg(100000);
BENCHMARK(BM_SHA1)->Arg(1 << 10)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_SHA256)->Arg(1 << 10)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_SHA384)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_SHA512)->Arg(1 << 10)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_MD5)->Arg(1 << 10)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_RIPEMD160)->Arg(16 << 10)->Arg(1 << 20);
// The 64-byte case shows HMAC's fixed cost: the inner hash takes 3 compressions (key pad, message,
// padding) and the outer 2, so 5 for one block of message. At 1 KiB it is 20 for sixteen blocks.
BENCHMARK(BM_HMAC_SHA256)->Arg(64)->Arg(1 << 10)->Arg(16 << 10)->Arg(1 << 20);

BENCHMARK_MAIN();
