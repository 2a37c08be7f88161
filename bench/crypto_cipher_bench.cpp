// AES-128-CBC over 1 MiB: the library's engine beside OpenSSL's EVP on the
// same key, IV and input in the same run. Bytes/s per benchmark; the
// *_Ratio benchmarks time both sides back to back and report
// vorn/openssl throughput.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "core/DataBuffer.h"
#include "crypto/CryptDefs.h"
#include "crypto/Rijndael2.h"
#include "frame/LogBase.h"

namespace {

const size_t kSize = 1 << 20;

struct Input {
    std::vector<unsigned char> key, iv, plain;
    Input() : key(16), iv(16), plain(kSize)
    {
        for (size_t i = 0; i < 16; ++i) {
            key[i] = static_cast<unsigned char>(i * 29 + 1);
            iv[i] = static_cast<unsigned char>(i * 53 + 7);
        }
        for (size_t i = 0; i < kSize; ++i) plain[i] = static_cast<unsigned char>(i * 131 + 17);
    }
};

const Input& input()
{
    static Input in;
    return in;
}

void setUp(Rijndael2& aes, bool encrypt)
{
    LogNull log;
    const Input& in = input();
    aes.setKeyLength(128);
    aes.setSecretKey2(in.key.data(), 16);
    aes.setIV_16(in.iv.data());
    aes.initRijndael(CIPHER_MODE_CBC, encrypt, log);
}

std::vector<unsigned char> cipherText()
{
    Rijndael2 aes;
    setUp(aes, true);
    LogNull log;
    std::vector<unsigned char> ct(kSize);
    aes.blockEncrypt(input().plain.data(), static_cast<int>(kSize * 8), ct.data(), log);
    return ct;
}

void vornEncrypt(Rijndael2& aes, std::vector<unsigned char>& out)
{
    LogNull log;
    aes.blockEncrypt(input().plain.data(), static_cast<int>(kSize * 8), out.data(), log);
}

void vornDecrypt(Rijndael2& aes, const std::vector<unsigned char>& ct, std::vector<unsigned char>& out)
{
    LogNull log;
    unsigned n = 0;
    aes.aesBlockDecrypt(ct.data(), static_cast<unsigned>(kSize * 8), out.data(), n, log);
}

void evpRun(EVP_CIPHER_CTX* ctx, bool encrypt, const unsigned char* in, unsigned char* out)
{
    const Input& inp = input();
    EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, inp.key.data(), inp.iv.data(), encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int len = 0;
    EVP_CipherUpdate(ctx, out, &len, in, static_cast<int>(kSize));
    int fin = 0;
    EVP_CipherFinal_ex(ctx, out + len, &fin);
}

void BM_Vorn_Aes128Cbc_Encrypt(benchmark::State& state)
{
    Rijndael2 aes;
    setUp(aes, true);
    std::vector<unsigned char> out(kSize);
    for (auto _ : state) {
        vornEncrypt(aes, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

void BM_OpenSSL_Aes128Cbc_Encrypt(benchmark::State& state)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::vector<unsigned char> out(kSize + 16);
    for (auto _ : state) {
        evpRun(ctx, true, input().plain.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

void BM_Vorn_Aes128Cbc_Decrypt(benchmark::State& state)
{
    Rijndael2 aes;
    setUp(aes, false);
    std::vector<unsigned char> ct = cipherText(), out(kSize);
    for (auto _ : state) {
        vornDecrypt(aes, ct, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

void BM_OpenSSL_Aes128Cbc_Decrypt(benchmark::State& state)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::vector<unsigned char> ct = cipherText(), out(kSize + 16);
    for (auto _ : state) {
        evpRun(ctx, false, ct.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

// One-shot buffer call with padding and the result allocation, as the
// encryption facade uses it.
void BM_Vorn_Aes128Cbc_EncryptOneShot(benchmark::State& state)
{
    Rijndael2 aes;
    setUp(aes, true);
    LogNull log;
    DataBuffer in;
    in.append(input().plain.data(), kSize);
    for (auto _ : state) {
        std::unique_ptr<DataBuffer> out(aes.encrypt(in, log));
        benchmark::DoNotOptimize(out->getData2());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

// Both sides timed alternately in one loop, so the ratio is taken under the
// same machine conditions.
void ratioBench(benchmark::State& state, bool encrypt)
{
    Rijndael2 aes;
    setUp(aes, encrypt);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::vector<unsigned char> ct = cipherText(), out(kSize + 16);
    const unsigned char* src = encrypt ? input().plain.data() : ct.data();
    double vornSec = 0, sslSec = 0;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto t0 = clock::now();
        if (encrypt)
            vornEncrypt(aes, out);
        else
            vornDecrypt(aes, ct, out);
        auto t1 = clock::now();
        evpRun(ctx, encrypt, src, out.data());
        auto t2 = clock::now();
        benchmark::DoNotOptimize(out.data());
        vornSec += std::chrono::duration<double>(t1 - t0).count();
        sslSec += std::chrono::duration<double>(t2 - t1).count();
    }
    EVP_CIPHER_CTX_free(ctx);
    const double bytes = static_cast<double>(state.iterations()) * kSize;
    state.counters["vorn_bytes_per_second"] = benchmark::Counter(bytes / vornSec);
    state.counters["openssl_bytes_per_second"] = benchmark::Counter(bytes / sslSec);
    state.counters["vorn_over_openssl"] = benchmark::Counter(sslSec / vornSec);
}

void BM_Aes128Cbc_Encrypt_Ratio(benchmark::State& state) { ratioBench(state, true); }
void BM_Aes128Cbc_Decrypt_Ratio(benchmark::State& state) { ratioBench(state, false); }

}  // namespace

BENCHMARK(BM_Vorn_Aes128Cbc_Encrypt);
BENCHMARK(BM_OpenSSL_Aes128Cbc_Encrypt);
BENCHMARK(BM_Vorn_Aes128Cbc_Decrypt);
BENCHMARK(BM_OpenSSL_Aes128Cbc_Decrypt);
BENCHMARK(BM_Vorn_Aes128Cbc_EncryptOneShot);
BENCHMARK(BM_Aes128Cbc_Encrypt_Ratio);
BENCHMARK(BM_Aes128Cbc_Decrypt_Ratio);

BENCHMARK_MAIN();
