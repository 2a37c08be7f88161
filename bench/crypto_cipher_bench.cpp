// Cipher throughput beside libcrypto's EVP ciphers on the same key, IV and
// input, in one run: AES-128 and AES-256 in ECB, CBC and CTR (the engine's
// big-endian counter routine) over 16 KiB and 1 MiB, each direction,
// Triple-DES (three keys) in CBC through the chunk calls, and the AEADs
// (AES-128-GCM, AES-256-GCM, ChaCha20-Poly1305) sealing and opening one
// message a call with a fresh nonce and 13 bytes of additional data, as a
// TLS record layer does. The engines are keyed once, as an EVP context is;
// the one-shot cases add the key setup, padding and result allocation of
// every call on both sides.
//
// The paths of the CPU dispatch, by hiding features from the library
// before the first operation (the set is the context line "cpu_hidden"):
//   VORN_BENCH_HIDE_AVX512=1  the AVX-512 family (GCM on VAES over YMM,
//                             ChaCha20 and Poly1305 on AVX2);
//   VORN_BENCH_HIDE_VAES=1    VAES (GCM on AES-NI eight blocks a group);
//   VORN_BENCH_HIDE_VPCLMUL=1 the wide carry-less multiply (GCM on AES-NI);
//   VORN_BENCH_HIDE_AVX2=1    AVX2 and AVX-512 (ChaCha20 on SSSE3,
//                             Poly1305 in 64-bit limbs);
//   VORN_CRYPTO_PORTABLE=1    every extension.
// libcrypto keeps its own dispatch unless VORN_BENCH_PEER_SAME_CPU=1, which
// hides the same features from it (OPENSSL_ia32cap, set by running the
// program once more with it).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CryptoBench.h"
#include "core/DataBuffer.h"
#include "crypto/Aead.h"
#include "crypto/CpuFeatures.h"
#include "crypto/CryptDefs.h"
#include "crypto/Rijndael2.h"
#include "crypto/VornDes.h"
#include "frame/LogBase.h"

namespace {

using cryptobench::input;

bool envSet(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v && std::strcmp(v, "0") != 0;
}

// The features hidden from the library, and the same for libcrypto as an
// OPENSSL_ia32cap value (~ clears bits: the first word is CPUID leaf 1
// EDX:ECX, the second leaf 7 EBX:ECX).
struct Hidden {
    unsigned mask = 0;
    unsigned long long peerLeaf7 = 0;
    std::string names;
};

Hidden hiddenFeatures()
{
    const unsigned avx512 = CPU_AVX512 | CPU_AVX512VBMI | CPU_AVX512VBMI2 | CPU_AVX512IFMA;
    // AVX-512 F, DQ, IFMA, BW, VL; AVX2; VAES; VPCLMULQDQ.
    const unsigned long long peerAvx512 = 0xC0230000ull, peerAvx2 = 0x20ull;
    const unsigned long long peerVaes = 1ull << 41, peerVpclmul = 1ull << 42;
    Hidden h;
    auto add = [&](const char* env, unsigned mask, unsigned long long peer, const char* name) {
        if (envSet(env)) {
            h.mask |= mask;
            h.peerLeaf7 |= peer;
            h.names += h.names.empty() ? name : std::string(",") + name;
        }
    };
    add("VORN_BENCH_HIDE_AVX512", avx512, peerAvx512, "AVX512");
    add("VORN_BENCH_HIDE_VAES", CPU_VAES, peerVaes, "VAES");
    add("VORN_BENCH_HIDE_VPCLMUL", CPU_VPCLMUL, peerVpclmul, "VPCLMUL");
    add("VORN_BENCH_HIDE_AVX2", CPU_AVX2 | avx512, peerAvx2 | peerAvx512, "AVX2");
    return h;
}

const bool g_hidden = [] {
    const Hidden h = hiddenFeatures();
    if (h.mask)
        cpuLimitFeatures(~h.mask);
    const std::string names = cpuPortable() ? "all" : h.names.empty() ? "none" : h.names;
    benchmark::AddCustomContext("cpu_hidden", names);
    benchmark::AddCustomContext("libcrypto_cpu", envSet("VORN_BENCH_PEER_SAME_CPU") ? "the same features hidden"
                                                                                     : "its own dispatch");
    return true;
}();
using cryptobench::sideBySide;

const unsigned char kKey[32] = {1,  30, 59, 88, 117, 146, 175, 204, 233, 6,  35, 64, 93, 122, 151, 180,
                                209, 238, 11, 40, 69, 98, 127, 156, 185, 214, 243, 16, 45, 74, 103, 132};
const unsigned char kIv[16] = {7, 60, 113, 166, 219, 16, 69, 122, 175, 228, 25, 78, 131, 184, 237, 34};

const EVP_CIPHER* evpAes(int mode, int keyBits)
{
    switch (mode) {
    case CIPHER_MODE_ECB: return keyBits == 128 ? EVP_aes_128_ecb() : EVP_aes_256_ecb();
    case CIPHER_MODE_CBC: return keyBits == 128 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
    default: return keyBits == 128 ? EVP_aes_128_ctr() : EVP_aes_256_ctr();
    }
}

void keyEngine(Rijndael2& aes, int mode, int keyBits, bool encrypt)
{
    LogNull log;
    aes.setKeyLength(keyBits);
    aes.setSecretKey2(kKey, keyBits / 8);
    aes.setIV_16(kIv);
    aes.initRijndael(mode, encrypt, log);
}

// The n-byte input enciphered once, for the decryption cases.
std::vector<unsigned char> cipherText(int mode, int keyBits, size_t n)
{
    Rijndael2 aes;
    keyEngine(aes, mode, keyBits, true);
    LogNull log;
    std::vector<unsigned char> ct(n);
    aes.blockEncrypt(input(n).data(), (int)(n * 8), ct.data(), log);
    return ct;
}

// Block-level ECB or CBC from the stored IV; libcrypto's context is keyed
// once and given the IV again per call.
void blockBench(benchmark::State& state, int mode, int keyBits, bool encrypt)
{
    const size_t n = (size_t)state.range(0);
    const std::vector<unsigned char> src = encrypt ? input(n) : cipherText(mode, keyBits, n);
    std::vector<unsigned char> out(n + 16);
    Rijndael2 aes;
    keyEngine(aes, mode, keyBits, encrypt);
    LogNull log;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, evpAes(mode, keyBits), nullptr, kKey, kIv, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    sideBySide(
        state, n,
        [&] {
            if (encrypt) {
                aes.blockEncrypt(src.data(), (int)(n * 8), out.data(), log);
            } else {
                unsigned got = 0;
                aes.aesBlockDecrypt(src.data(), (unsigned)(n * 8), out.data(), got, log);
            }
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            int len = 0;
            EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, kIv, -1);
            EVP_CipherUpdate(ctx, out.data(), &len, src.data(), (int)n);
            benchmark::DoNotOptimize(out.data());
        });
    EVP_CIPHER_CTX_free(ctx);
}

// Counter mode in place from the same counter on both sides.
void ctrBench(benchmark::State& state, int keyBits)
{
    const size_t n = (size_t)state.range(0);
    std::vector<unsigned char> buf = input(n);
    Rijndael2 aes;
    LogNull log;
    keyEngine(aes, CIPHER_MODE_CTR, keyBits, true);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, evpAes(CIPHER_MODE_CTR, keyBits), nullptr, kKey, kIv, 1);
    sideBySide(
        state, n,
        [&] {
            unsigned char counter[16], ks[16];
            std::memcpy(counter, kIv, 16);
            unsigned pos = 0;
            aes.inPlaceSshCtrEncryptOrDecrypt(buf.data(), (unsigned)n, counter, 16, ks, pos, log);
            benchmark::DoNotOptimize(buf.data());
        },
        [&] {
            int len = 0;
            EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, kIv, -1);
            EVP_CipherUpdate(ctx, buf.data(), &len, buf.data(), (int)n);
            benchmark::DoNotOptimize(buf.data());
        });
    EVP_CIPHER_CTX_free(ctx);
}

// The buffer-level calls as the encryption facade makes them: key setup,
// PKCS#7 padding and a new result per call; libcrypto keys its context
// per call too.
void oneShotBench(benchmark::State& state, bool encrypt)
{
    const size_t n = (size_t)state.range(0);
    LogNull log;
    Rijndael2 aes;
    keyEngine(aes, CIPHER_MODE_CBC, 128, encrypt);
    DataBuffer in;
    std::vector<unsigned char> peerIn;
    if (encrypt) {
        in.append(input(n).data(), (unsigned)n);
        peerIn = input(n);
    } else {
        DataBuffer plain;
        plain.append(input(n).data(), (unsigned)n);
        std::unique_ptr<DataBuffer> ct(aes.encrypt(plain, log));
        in.append(*ct);
        peerIn.assign(ct->getData2(), ct->getData2() + ct->getSize());
    }
    std::vector<unsigned char> out(n + 32);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    sideBySide(
        state, n,
        [&] {
            std::unique_ptr<DataBuffer> r(encrypt ? aes.encrypt(in, log) : aes.decrypt(in, log));
            benchmark::DoNotOptimize(r->getData2());
        },
        [&] {
            int len = 0, fin = 0;
            EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey, kIv, encrypt ? 1 : 0);
            EVP_CipherUpdate(ctx, out.data(), &len, peerIn.data(), (int)peerIn.size());
            EVP_CipherFinal_ex(ctx, out.data() + len, &fin);
            benchmark::DoNotOptimize(out.data());
        });
    EVP_CIPHER_CTX_free(ctx);
}

// Triple-DES CBC over whole blocks: a middle chunk per call chains through
// the caller's state, with the key installed once on both sides.
void des3Bench(benchmark::State& state, bool encrypt)
{
    const size_t n = (size_t)state.range(0);
    LogNull log;
    VornDes des;
    DataBuffer key, iv, in, chainState;
    key.append(kKey, 24);
    iv.append(kIv, 8);
    des.PrepareKey(key, 168, log);
    des.setDesMode(CIPHER_MODE_CBC);
    des.setIV(iv);
    in.append(input(n).data(), (unsigned)n);
    unsigned char chain[8];
    std::vector<unsigned char> out(n + 8);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, kKey, kIv, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    sideBySide(
        state, n,
        [&] {
            std::unique_ptr<DataBuffer> r;
            if (encrypt) {
                chainState.clear();
                chainState.append(kIv, 8);
                r.reset(des.encryptMiddleChunk(in, chainState, log));
            } else {
                std::memcpy(chain, kIv, 8);
                r.reset(des.decryptMiddleChunk(in, chain, log));
            }
            benchmark::DoNotOptimize(r->getData2());
        },
        [&] {
            int len = 0;
            EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, kIv, -1);
            EVP_CipherUpdate(ctx, out.data(), &len, input(n).data(), (int)n);
            benchmark::DoNotOptimize(out.data());
        });
    EVP_CIPHER_CTX_free(ctx);
}

const EVP_CIPHER* evpAead(AeadAlgorithm alg)
{
    return alg == AEAD_AES_128_GCM   ? EVP_aes_128_gcm()
           : alg == AEAD_AES_256_GCM ? EVP_aes_256_gcm()
                                     : EVP_chacha20_poly1305();
}

// One message a call: a new nonce (its first bytes counting up), 13 bytes
// of additional data, the tag appended or checked.
void aeadBench(benchmark::State& state, AeadAlgorithm alg, bool sealing)
{
    const size_t n = (size_t)state.range(0);
    const unsigned char aad[13] = {0, 0, 0, 0, 0, 0, 0, 1, 23, 3, 3, 0x40, 0};
    unsigned char nonce[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
    std::unique_ptr<Aead> a(Aead::create(alg));
    a->setKey(kKey, a->keyLength());
    const std::vector<unsigned char>& pt = input(n);
    std::vector<unsigned char> sealed(n + 16), out(n + 16);
    a->seal(nonce, aad, sizeof(aad), pt.data(), n, sealed.data());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, evpAead(alg), nullptr, kKey, nullptr, sealing ? 1 : 0);
    bool allOpened = true;
    sideBySide(
        state, n,
        [&] {
            if (sealing) {
                ++nonce[0];
                a->seal(nonce, aad, sizeof(aad), pt.data(), n, out.data());
            } else {
                allOpened &= a->open(nonce, aad, sizeof(aad), sealed.data(), n + 16, out.data());
            }
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            int len = 0, fin = 0;
            if (sealing)
                ++nonce[1];
            EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, nonce, -1);
            EVP_CipherUpdate(ctx, nullptr, &len, aad, sizeof(aad));
            if (sealing) {
                EVP_CipherUpdate(ctx, out.data(), &len, pt.data(), (int)n);
                EVP_CipherFinal_ex(ctx, out.data() + len, &fin);
                EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, out.data() + n);
            } else {
                EVP_CipherUpdate(ctx, out.data(), &len, sealed.data(), (int)n);
                EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, sealed.data() + n);
                allOpened &= EVP_CipherFinal_ex(ctx, out.data() + len, &fin) == 1;
            }
            benchmark::DoNotOptimize(out.data());
        });
    EVP_CIPHER_CTX_free(ctx);
    if (!allOpened)
        state.SkipWithError("an open failed");
}

void BM_Aes128_Gcm_Seal(benchmark::State& s) { aeadBench(s, AEAD_AES_128_GCM, true); }
void BM_Aes128_Gcm_Open(benchmark::State& s) { aeadBench(s, AEAD_AES_128_GCM, false); }
void BM_Aes256_Gcm_Seal(benchmark::State& s) { aeadBench(s, AEAD_AES_256_GCM, true); }
void BM_Aes256_Gcm_Open(benchmark::State& s) { aeadBench(s, AEAD_AES_256_GCM, false); }
void BM_ChaCha20Poly1305_Seal(benchmark::State& s) { aeadBench(s, AEAD_CHACHA20_POLY1305, true); }
void BM_ChaCha20Poly1305_Open(benchmark::State& s) { aeadBench(s, AEAD_CHACHA20_POLY1305, false); }

void BM_Des3_Cbc_Encrypt(benchmark::State& s) { des3Bench(s, true); }
void BM_Des3_Cbc_Decrypt(benchmark::State& s) { des3Bench(s, false); }

void BM_Aes128_Ecb_Encrypt(benchmark::State& s) { blockBench(s, CIPHER_MODE_ECB, 128, true); }
void BM_Aes128_Ecb_Decrypt(benchmark::State& s) { blockBench(s, CIPHER_MODE_ECB, 128, false); }
void BM_Aes128_Cbc_Encrypt(benchmark::State& s) { blockBench(s, CIPHER_MODE_CBC, 128, true); }
void BM_Aes128_Cbc_Decrypt(benchmark::State& s) { blockBench(s, CIPHER_MODE_CBC, 128, false); }
void BM_Aes128_Ctr(benchmark::State& s) { ctrBench(s, 128); }
void BM_Aes256_Ecb_Encrypt(benchmark::State& s) { blockBench(s, CIPHER_MODE_ECB, 256, true); }
void BM_Aes256_Ecb_Decrypt(benchmark::State& s) { blockBench(s, CIPHER_MODE_ECB, 256, false); }
void BM_Aes256_Cbc_Encrypt(benchmark::State& s) { blockBench(s, CIPHER_MODE_CBC, 256, true); }
void BM_Aes256_Cbc_Decrypt(benchmark::State& s) { blockBench(s, CIPHER_MODE_CBC, 256, false); }
void BM_Aes256_Ctr(benchmark::State& s) { ctrBench(s, 256); }
void BM_Aes128_Cbc_EncryptOneShot(benchmark::State& s) { oneShotBench(s, true); }
void BM_Aes128_Cbc_DecryptOneShot(benchmark::State& s) { oneShotBench(s, false); }

}  // namespace

BENCHMARK(BM_Aes128_Ecb_Encrypt)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_Aes128_Ecb_Decrypt)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_Aes128_Cbc_Encrypt)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_Aes128_Cbc_Decrypt)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_Aes128_Ctr)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_Aes256_Ecb_Encrypt)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_Aes256_Ecb_Decrypt)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_Aes256_Cbc_Encrypt)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_Aes256_Cbc_Decrypt)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_Aes256_Ctr)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_Aes128_Cbc_EncryptOneShot)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_Aes128_Cbc_DecryptOneShot)->Arg(16 << 10)->Arg(1 << 20);

BENCHMARK(BM_Des3_Cbc_Encrypt)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_Des3_Cbc_Decrypt)->Arg(16 << 10)->Arg(1 << 20);

BENCHMARK(BM_Aes128_Gcm_Seal)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_Aes128_Gcm_Open)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_Aes256_Gcm_Seal)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_Aes256_Gcm_Open)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_ChaCha20Poly1305_Seal)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_ChaCha20Poly1305_Open)->Arg(16 << 10)->Arg(1 << 20);

int main(int argc, char** argv)
{
    // libcrypto reads OPENSSL_ia32cap when it is loaded, before main: the
    // program runs once more with it set.
    const Hidden h = hiddenFeatures();
    if (envSet("VORN_BENCH_PEER_SAME_CPU") && h.peerLeaf7 && !std::getenv("OPENSSL_ia32cap")) {
        char cap[64];
        std::snprintf(cap, sizeof(cap), "~0:~0x%llx", h.peerLeaf7);
        setenv("OPENSSL_ia32cap", cap, 1);
        execv("/proc/self/exe", argv);
        std::perror("execv");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
