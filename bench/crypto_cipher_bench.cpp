// Cipher throughput beside libcrypto's EVP ciphers on the same key, IV and
// input, in one run: AES-128 and AES-256 in ECB, CBC and CTR (the engine's
// big-endian counter routine) over 16 KiB and 1 MiB, each direction, and
// Triple-DES (three keys) in CBC through the chunk calls. The
// engines are keyed once, as an EVP context is; the one-shot cases add the
// key setup, padding and result allocation of every call on both sides.
// VORN_CRYPTO_PORTABLE=1 measures the portable code instead.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

#include "CryptoBench.h"
#include "core/DataBuffer.h"
#include "crypto/CryptDefs.h"
#include "crypto/Rijndael2.h"
#include "crypto/VornDes.h"
#include "frame/LogBase.h"

namespace {

using cryptobench::input;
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

BENCHMARK_MAIN();
