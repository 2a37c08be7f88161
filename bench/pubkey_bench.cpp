// Public-key operations beside libcrypto's EVP on the same keys, in one run:
// RSA-2048, -3072 and -4096 PKCS#1 v1.5 signatures over a SHA-256 hash and
// their verification, ECDSA signing and verification and ECDH on P-256,
// P-384 and P-521, RSA-2048 and P-256 key generation, and single modular
// exponentiations with a secret exponent (1024 and 2048 bits, and the
// 4096-bit DH group 16), and a pair of 1024-bit ones on two moduli, as
// RSA-2048's CRT halves run (VornMont::exptmod2); X25519, Ed25519 signing
// and verification (context line "curve25519_kernel": the kernel the rows
// measure; VORN_BENCH_HIDE_IFMA, _AVX512 or _AVX2 reach the mulx/adx
// kernel, VORN_BENCH_HIDE_ADX, _BMI2 and VORN_CRYPTO_PORTABLE the portable
// one, which is what every x86-64 CPU without BMI2 and ADX runs). The keys
// are made by libcrypto and loaded into the library from their PKCS#8 DER,
// so both sides work on the same numbers. The library and libcrypto run alternately within one
// benchmark loop. Counters: vorn_ops_per_second, libcrypto_ops_per_second,
// vs_libcrypto (library rate / libcrypto rate; above 1 the library is
// faster) and times_slower (its inverse).
//
// ML-KEM-768 (BM_MlKem768_KeyGen, _Encaps, _Decaps: key generation from a
// seed, encapsulation from m, decapsulation) beside libcrypto 3.5's. How
// the peer's figure is taken: Debian 12's libcrypto (3.0) has no
// ML-KEM, so the peer is OpenSSL 3.5 in the Debian 13 root that
// scripts/peer-root.sh makes (VORN_PEER_ROOT). Each run of a row first runs
// `chroot ROOT openssl speed -seconds S -kem-algorithms ML-KEM-768` as a
// child of this process, so on the same core when the benchmark is pinned
// with taskset (the child inherits the affinity), and takes its keygens/s,
// encaps/s or decaps/s as the peer's rate of that run; then the library
// runs the same operation for S seconds. Both sides count CPU time, not
// wall time: openssl speed divides by its user time unless told -elapsed,
// and the library's stretch is timed by CLOCK_THREAD_CPUTIME_ID, so a busy
// machine's waits count on neither side. openssl speed goes through EVP
// and draws a fresh seed or m per key generation and encapsulation from
// its DRBG; the library is handed fixed ones (varied per call), as the
// protocols hand it random bytes drawn apart. S is VORN_BENCH_KEM_SECONDS
// (default 1); the runs per row VORN_BENCH_RUNS (default 5).
//
// Its counters are medians of the runs (vorn_ops_per_second,
// libcrypto_ops_per_second, vs_libcrypto) and both sides' median and worst
// run per operation (RunStats.h). Its CPU paths: VORN_BENCH_HIDE_AVX512=1
// (AVX2 kernels and four-lane Keccak), VORN_BENCH_HIDE_AVX2=1 (the SSE2
// kernels and two-lane Keccak of an x86-64 without AVX2),
// VORN_CRYPTO_PORTABLE=1; the context line "mlkem_path" names the path.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <memory>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/vnPrngFortuna.h"
#include "frame/LogBase.h"
#include "../tests/support/PeerRoot.h"
#include "RunStats.h"
#include "crypto/CpuFeatures.h"
#include "pubkey/Curve25519Field.h"
#include "pubkey/Ed25519.h"
#include "pubkey/MlKem768.h"
#include "pubkey/Rsa2.h"
#include "pubkey/VornMont.h"
#include "pubkey/VornMp.h"
#include "pubkey/X25519.h"
#include "pubkey/rsa_key.h"
#include "pubkey/vnEccKey.h"
#include "pubkey/vnPublicKey.h"

namespace {

// Every path the CPU dispatch can take, measured on one machine by hiding
// a feature level before the first operation:
//   VORN_BENCH_HIDE_IFMA=1    the mulx code with ADX rows, as on AVX-512
//                             CPUs without IFMA;
//   VORN_BENCH_HIDE_AVX512=1  the same with AVX2 table scans, as on CPUs
//                             without AVX-512;
//   VORN_BENCH_HIDE_ADX=1     the mulx column sums, as on CPUs with BMI2
//                             and no ADX (AVX-512 hidden too);
//   VORN_BENCH_HIDE_BMI2=1    neither mulx nor ADX, as before Haswell
//                             (AVX-512 hidden too);
//   VORN_BENCH_HIDE_AVX2=1    ML-KEM's SSE2 kernels (AVX-512 hidden too);
//   VORN_CRYPTO_PORTABLE=1    the portable 128-bit arithmetic.
// libcrypto keeps its own dispatch: to hide the same level from the peer,
// set OPENSSL_ia32cap too (its second word is CPUID leaf 7's EBX:
// ":~0x200000" hides IFMA, ":~0x10000" AVX-512F, ":~0x80000" ADX,
// ":~0x100" BMI2, ":~0x20" AVX2; the masks combine by or).
// The run's context line "mont_path" names the path the rows measure.
bool envSet(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v && std::string(v) != "0";
}

const bool g_hidden = [] {
    const unsigned avx512 = CPU_AVX512 | CPU_AVX512VBMI | CPU_AVX512VBMI2 | CPU_AVX512IFMA;
    unsigned hide = 0;
    if (envSet("VORN_BENCH_HIDE_IFMA")) hide |= CPU_AVX512IFMA;
    if (envSet("VORN_BENCH_HIDE_AVX512")) hide |= avx512;
    if (envSet("VORN_BENCH_HIDE_AVX2")) hide |= avx512 | CPU_AVX2;
    if (envSet("VORN_BENCH_HIDE_ADX")) hide |= avx512 | CPU_ADX;
    if (envSet("VORN_BENCH_HIDE_BMI2")) hide |= avx512 | CPU_ADX | CPU_BMI2;
    if (hide) cpuLimitFeatures(~hide);
    return true;
}();

const int kSha256 = 7;  // the hash registry's id of SHA-256

[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "pubkey_bench: %s\n", what);
    std::abort();
}

// Runs vorn() and peer() alternately, `reps` calls each per timed stretch.
template <class Vorn, class Peer>
void sideBySide(benchmark::State& state, int reps, Vorn vorn, Peer peer)
{
    using Clock = std::chrono::steady_clock;
    double vornSec = 0, peerSec = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < reps; ++i)
            vorn();
        auto t1 = Clock::now();
        for (int i = 0; i < reps; ++i)
            peer();
        auto t2 = Clock::now();
        vornSec += std::chrono::duration<double>(t1 - t0).count();
        peerSec += std::chrono::duration<double>(t2 - t1).count();
    }
    const double ops = (double)state.iterations() * reps;
    state.counters["vorn_ops_per_second"] = benchmark::Counter(vornSec > 0 ? ops / vornSec : 0);
    state.counters["libcrypto_ops_per_second"] = benchmark::Counter(peerSec > 0 ? ops / peerSec : 0);
    state.counters["vs_libcrypto"] = benchmark::Counter(vornSec > 0 ? peerSec / vornSec : 0);
    state.counters["times_slower"] = benchmark::Counter(peerSec > 0 ? vornSec / peerSec : 0);
}

// One key on both sides: libcrypto's EVP_PKEY and the library's holder.
struct Pair {
    EVP_PKEY* evp = nullptr;
    _vnPublicKey vorn;
};

Pair& keyPair(const char* what, EVP_PKEY* (*make)())
{
    static std::map<std::string, std::unique_ptr<Pair>> cache;
    std::unique_ptr<Pair>& p = cache[what];
    if (p)
        return *p;
    p.reset(new Pair);
    p->evp = make();
    if (!p->evp)
        die("libcrypto key generation failed");
    unsigned char* der = nullptr;
    int n = i2d_PrivateKey(p->evp, &der);
    if (n <= 0)
        die("i2d_PrivateKey failed");
    DataBuffer db;
    db.append(der, (unsigned)n);
    OPENSSL_free(der);
    LogNull log;
    if (!p->vorn.loadAnyDer(db, log))
        die("the library does not load libcrypto's key");
    return *p;
}

EVP_PKEY* rsa2048() { return EVP_RSA_gen(2048); }
EVP_PKEY* rsa3072() { return EVP_RSA_gen(3072); }
EVP_PKEY* rsa4096() { return EVP_RSA_gen(4096); }
EVP_PKEY* p256() { return EVP_EC_gen("P-256"); }
EVP_PKEY* p384() { return EVP_EC_gen("P-384"); }
EVP_PKEY* p521() { return EVP_EC_gen("P-521"); }

const unsigned char* digest()
{
    static unsigned char h[32];
    for (int i = 0; i < 32; ++i)
        h[i] = (unsigned char)(0x5A ^ (i * 37));
    return h;
}

_vnPrng& prng()
{
    static _vnPrngFortuna* f = [] {
        _vnPrngFortuna* p = _vnPrngFortuna::createNewObject();
        LogNull log;
        if (!p || !p->prng_start(log))
            die("the random generator does not start");
        return p;
    }();
    return *f;
}

// libcrypto's signing context over a SHA-256 hash, PKCS#1 v1.5 for RSA.
EVP_PKEY_CTX* signCtx(EVP_PKEY* key, bool sign)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    if (!ctx || (sign ? EVP_PKEY_sign_init(ctx) : EVP_PKEY_verify_init(ctx)) <= 0 ||
        EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) <= 0)
        die("EVP signing context");
    if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) <= 0)
        die("EVP RSA padding");
    return ctx;
}

std::vector<unsigned char> evpSign(EVP_PKEY_CTX* ctx)
{
    size_t n = 0;
    if (EVP_PKEY_sign(ctx, nullptr, &n, digest(), 32) <= 0)
        die("EVP_PKEY_sign size");
    std::vector<unsigned char> sig(n);
    if (EVP_PKEY_sign(ctx, sig.data(), &n, digest(), 32) <= 0)
        die("EVP_PKEY_sign");
    sig.resize(n);
    return sig;
}

// A signature by libcrypto to verify.
std::vector<unsigned char> evpSignature(EVP_PKEY* key)
{
    EVP_PKEY_CTX* ctx = signCtx(key, true);
    std::vector<unsigned char> sig = evpSign(ctx);
    EVP_PKEY_CTX_free(ctx);
    return sig;
}

// One signature by libcrypto, as the timed loop makes it.
void evpSignOnce(EVP_PKEY_CTX* ctx)
{
    unsigned char sig[1024];
    size_t n = sizeof sig;
    EVP_PKEY_sign(ctx, sig, &n, digest(), 32);
    benchmark::DoNotOptimize(sig);
}

void rsaSign(benchmark::State& state, const char* name, EVP_PKEY* (*make)())
{
    Pair& k = keyPair(name, make);
    rsa_key& rsa = *k.vorn.getRsaKey_careful();
    EVP_PKEY_CTX* ctx = signCtx(k.evp, true);
    LogNull log;
    DataBuffer mine;
    if (!Rsa2::padAndSignHash(digest(), 32, 1, kSha256, rsa, 1, true, mine, log) ||
        std::vector<unsigned char>(mine.getData2(), mine.getData2() + mine.getSize()) != evpSign(ctx))
        die("the RSA signatures differ");
    sideBySide(
        state, 4,
        [&] {
            DataBuffer sig;
            Rsa2::padAndSignHash(digest(), 32, 1, kSha256, rsa, 1, true, sig, log);
            benchmark::DoNotOptimize(sig.getData2());
        },
        [&] { evpSignOnce(ctx); });
    EVP_PKEY_CTX_free(ctx);
}

void rsaVerify(benchmark::State& state, const char* name, EVP_PKEY* (*make)())
{
    Pair& k = keyPair(name, make);
    rsa_key& rsa = *k.vorn.getRsaKey_careful();
    std::vector<unsigned char> sig = evpSignature(k.evp);
    EVP_PKEY_CTX* ctx = signCtx(k.evp, false);
    LogNull log;
    bool ok = false;
    if (!Rsa2::verifyHash(sig.data(), (unsigned)sig.size(), digest(), 32, 1, kSha256, ok, rsa, 0, log) || !ok)
        die("the library does not verify libcrypto's RSA signature");
    sideBySide(
        state, 64,
        [&] {
            bool v = false;
            Rsa2::verifyHash(sig.data(), (unsigned)sig.size(), digest(), 32, 1, kSha256, v, rsa, 0, log);
            benchmark::DoNotOptimize(v);
        },
        [&] { benchmark::DoNotOptimize(EVP_PKEY_verify(ctx, sig.data(), sig.size(), digest(), 32)); });
    EVP_PKEY_CTX_free(ctx);
}

void BM_RSA2048_Sign(benchmark::State& s) { rsaSign(s, "rsa2048", rsa2048); }
void BM_RSA3072_Sign(benchmark::State& s) { rsaSign(s, "rsa3072", rsa3072); }
void BM_RSA4096_Sign(benchmark::State& s) { rsaSign(s, "rsa4096", rsa4096); }
void BM_RSA2048_Verify(benchmark::State& s) { rsaVerify(s, "rsa2048", rsa2048); }
void BM_RSA3072_Verify(benchmark::State& s) { rsaVerify(s, "rsa3072", rsa3072); }
void BM_RSA4096_Verify(benchmark::State& s) { rsaVerify(s, "rsa4096", rsa4096); }

void ecdsaSign(benchmark::State& state, const char* name, EVP_PKEY* (*make)())
{
    Pair& k = keyPair(name, make);
    _vnEccKey& ecc = *k.vorn.getEccKey_careful();
    EVP_PKEY_CTX* ctx = signCtx(k.evp, true);
    EVP_PKEY_CTX* vctx = signCtx(k.evp, false);
    LogNull log;
    DataBuffer mine;
    if (!ecc.signHash(digest(), 32, prng(), mine, log) ||
        EVP_PKEY_verify(vctx, mine.getData2(), mine.getSize(), digest(), 32) != 1)
        die("libcrypto does not verify the library's ECDSA signature");
    EVP_PKEY_CTX_free(vctx);
    sideBySide(
        state, 32,
        [&] {
            DataBuffer sig;
            ecc.signHash(digest(), 32, prng(), sig, log);
            benchmark::DoNotOptimize(sig.getData2());
        },
        [&] { evpSignOnce(ctx); });
    EVP_PKEY_CTX_free(ctx);
}

void ecdsaVerify(benchmark::State& state, const char* name, EVP_PKEY* (*make)())
{
    Pair& k = keyPair(name, make);
    _vnEccKey& ecc = *k.vorn.getEccKey_careful();
    std::vector<unsigned char> sig = evpSignature(k.evp);
    EVP_PKEY_CTX* ctx = signCtx(k.evp, false);
    LogNull log;
    bool ok = false;
    if (!ecc.verifyHash(sig.data(), (unsigned)sig.size(), digest(), 32, ok, log) || !ok)
        die("the library does not verify libcrypto's ECDSA signature");
    sideBySide(
        state, 32,
        [&] {
            bool v = false;
            ecc.verifyHash(sig.data(), (unsigned)sig.size(), digest(), 32, v, log);
            benchmark::DoNotOptimize(v);
        },
        [&] { benchmark::DoNotOptimize(EVP_PKEY_verify(ctx, sig.data(), sig.size(), digest(), 32)); });
    EVP_PKEY_CTX_free(ctx);
}

void ecdh(benchmark::State& state, const char* name, EVP_PKEY* (*make)())
{
    Pair& a = keyPair(name, make);
    Pair& b = keyPair((std::string(name) + "-peer").c_str(), make);
    _vnEccKey& mine = *a.vorn.getEccKey_careful();
    _vnEccKey& peer = *b.vorn.getEccKey_careful();
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(a.evp, nullptr);
    if (!ctx || EVP_PKEY_derive_init(ctx) <= 0 || EVP_PKEY_derive_set_peer(ctx, b.evp) <= 0)
        die("EVP derive context");
    LogNull log;
    DataBuffer z;
    unsigned char theirs[66];
    size_t n = sizeof theirs;
    if (!mine.sharedSecret(peer, z, log) || EVP_PKEY_derive(ctx, theirs, &n) <= 0 || n != z.getSize() ||
        std::vector<unsigned char>(theirs, theirs + n) != std::vector<unsigned char>(z.getData2(), z.getData2() + n))
        die("the ECDH secrets differ");
    sideBySide(
        state, 32,
        [&] {
            DataBuffer s;
            mine.sharedSecret(peer, s, log);
            benchmark::DoNotOptimize(s.getData2());
        },
        [&] {
            unsigned char s[66];
            size_t len = sizeof s;
            EVP_PKEY_derive(ctx, s, &len);
            benchmark::DoNotOptimize(s);
        });
    EVP_PKEY_CTX_free(ctx);
}

void BM_ECDSA_P256_Sign(benchmark::State& s) { ecdsaSign(s, "p256", p256); }
void BM_ECDSA_P384_Sign(benchmark::State& s) { ecdsaSign(s, "p384", p384); }
void BM_ECDSA_P521_Sign(benchmark::State& s) { ecdsaSign(s, "p521", p521); }
void BM_ECDSA_P256_Verify(benchmark::State& s) { ecdsaVerify(s, "p256", p256); }
void BM_ECDSA_P384_Verify(benchmark::State& s) { ecdsaVerify(s, "p384", p384); }
void BM_ECDSA_P521_Verify(benchmark::State& s) { ecdsaVerify(s, "p521", p521); }
void BM_ECDH_P256(benchmark::State& s) { ecdh(s, "p256", p256); }
void BM_ECDH_P384(benchmark::State& s) { ecdh(s, "p384", p384); }
void BM_ECDH_P521(benchmark::State& s) { ecdh(s, "p521", p521); }

void BM_RSA2048_KeyGen(benchmark::State& state)
{
    LogNull log;
    sideBySide(
        state, 1,
        [&] {
            rsa_key key;
            if (!Rsa2::make_key(256, 65537, key, log))
                die("RSA key generation failed");
        },
        [&] { EVP_PKEY_free(EVP_RSA_gen(2048)); });
}

void BM_EC_P256_KeyGen(benchmark::State& state)
{
    LogNull log;
    StringBuffer name("secp256r1");
    sideBySide(
        state, 32,
        [&] {
            _vnEccKey key;
            if (!key.generateNewKey(name, prng(), log))
                die("EC key generation failed");
        },
        [&] { EVP_PKEY_free(EVP_EC_gen("P-256")); });
}

// One modular exponentiation with a secret exponent on the same numbers:
// VornMont::exptmod against BN_mod_exp_mont_consttime. A random odd
// modulus of `bits` bits and an exponent of expBits; for DH, the RFC 3526
// 4096-bit group's prime (group 16, generator 2) and a 4096-bit exponent,
// as diffie-hellman-group16 keys are made by a peer that draws x below p.
struct ModExpCase {
    BIGNUM *bnBase = BN_new(), *bnExp = BN_new(), *bnMod = BN_new(), *bnOut = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    BN_MONT_CTX* mont = BN_MONT_CTX_new();
    _vnMpInt base, exp, mod, out;

    static void load(BIGNUM* bn, _vnMpInt& mp)
    {
        std::vector<unsigned char> b(BN_num_bytes(bn));
        BN_bn2bin(bn, b.data());
        if (!VornMp::from_bytes(mp, b.data(), (unsigned)b.size()))
            die("from_bytes");
    }
    ModExpCase(int bits, int expBits, const char* primeHex)
    {
        if (primeHex) {
            if (!BN_hex2bn(&bnMod, primeHex))
                die("BN_hex2bn");
            BN_set_word(bnBase, 2);
        }
        else {
            BN_rand(bnMod, bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
            BN_rand_range(bnBase, bnMod);
        }
        BN_rand(bnExp, expBits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
        BN_MONT_CTX_set(mont, bnMod, ctx);
        load(bnBase, base);
        load(bnExp, exp);
        load(bnMod, mod);
        // Both sides agree before anything is timed.
        _vnMpInt check;
        BN_mod_exp_mont_consttime(bnOut, bnBase, bnExp, bnMod, ctx, mont);
        load(bnOut, check);
        if (!VornMont::exptmod(base, exp, mod, out, true) || mp_cmp(check, out) != MP_EQ)
            die("the modular exponentiations differ");
    }
    ~ModExpCase()
    {
        BN_free(bnBase);
        BN_free(bnExp);
        BN_free(bnMod);
        BN_free(bnOut);
        BN_MONT_CTX_free(mont);
        BN_CTX_free(ctx);
    }
    void run(benchmark::State& state, int reps)
    {
        sideBySide(
            state, reps, [&] { VornMont::exptmod(base, exp, mod, out, true); },
            [&] { BN_mod_exp_mont_consttime(bnOut, bnBase, bnExp, bnMod, ctx, mont); });
    }
};

void BM_ModExp1024(benchmark::State& state) { ModExpCase(1024, 1024, nullptr).run(state, 8); }
// Two 1024-bit secret exponentiations on two moduli: exptmod2 against two
// BN_mod_exp_mont_consttime calls, the private half of an RSA-2048
// signature without its padding, blinding and check.
void BM_ModExp1024Pair(benchmark::State& state)
{
    ModExpCase a(1024, 1024, nullptr), b(1024, 1024, nullptr);
    sideBySide(
        state, 4, [&] { VornMont::exptmod2(a.base, a.exp, a.mod, a.out, b.base, b.exp, b.mod, b.out); },
        [&] {
            BN_mod_exp_mont_consttime(a.bnOut, a.bnBase, a.bnExp, a.bnMod, a.ctx, a.mont);
            BN_mod_exp_mont_consttime(b.bnOut, b.bnBase, b.bnExp, b.bnMod, b.ctx, b.mont);
        });
}
void BM_ModExp2048(benchmark::State& state) { ModExpCase(2048, 2048, nullptr).run(state, 2); }

const char* kGroup16Prime =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F"
    "83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
    "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6955817183995497CEA956AE515D2261898FA0510"
    "15728E5A8AAAC42DAD33170D04507A33A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7"
    "ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864D87602733EC86A64521F2B18177B200C"
    "BBE117577A615D6C770988C0BAD946E208E24FA074E5AB3143DB5BFCE0FD108E4B82D120A92108011A723C12A787E6D7"
    "88719A10BDBA5B2699C327186AF4E23C1A946834B6150BDA2583E9CA2AD44CE8DBBBC2DB04DE8EF92E8EFC141FBECAA6"
    "287C59474E6BC05D99B2964FA090C3A2233BA186515BE7ED1F612970CEE2D7AFB81BDD762170481CD0069127D5B05AA9"
    "93B4EA988D8FDDC186FFB7DC90A6C08F4DF435C934063199FFFFFFFFFFFFFFFF";

void BM_DH4096_Exponentiation(benchmark::State& state) { ModExpCase(4096, 4096, kGroup16Prime).run(state, 1); }

// X25519 and Ed25519 on fixed keys; libcrypto's EVP over the same raw keys.
// The message signed is 32 bytes, an SSH exchange hash's size.
struct CurveKeys {
    unsigned char xPriv[32], xPeer[32], seed[32], edPub[32], msg[32], sig[64];
    EVP_PKEY *x = nullptr, *xPeerKey = nullptr, *ed = nullptr;
    CurveKeys()
    {
        for (int i = 0; i < 32; ++i) {
            xPriv[i] = (unsigned char)(i * 29 + 7);
            seed[i] = (unsigned char)(i * 53 + 11);
            msg[i] = digest()[i];
        }
        unsigned char other[32];
        for (int i = 0; i < 32; ++i)
            other[i] = (unsigned char)(i * 17 + 3);
        x25519PublicKey(xPeer, other);
        ed25519PublicKey(edPub, seed);
        ed25519Sign(sig, msg, sizeof msg, seed, edPub);
        x = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, xPriv, 32);
        xPeerKey = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, xPeer, 32);
        ed = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, 32);
        if (!x || !xPeerKey || !ed)
            die("libcrypto raw keys");
    }
};

CurveKeys& curveKeys()
{
    static CurveKeys k;
    return k;
}

void BM_X25519(benchmark::State& state)
{
    CurveKeys& k = curveKeys();
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(k.x, nullptr);
    if (!ctx || EVP_PKEY_derive_init(ctx) <= 0 || EVP_PKEY_derive_set_peer(ctx, k.xPeerKey) <= 0)
        die("EVP X25519 context");
    unsigned char a[32], b[32];
    size_t n = 32;
    if (!x25519(a, k.xPriv, k.xPeer) || EVP_PKEY_derive(ctx, b, &n) <= 0 || std::memcmp(a, b, 32) != 0)
        die("the X25519 secrets differ");
    sideBySide(
        state, 16,
        [&] {
            x25519(a, k.xPriv, k.xPeer);
            benchmark::DoNotOptimize(a);
        },
        [&] {
            size_t len = 32;
            EVP_PKEY_derive(ctx, b, &len);
            benchmark::DoNotOptimize(b);
        });
    EVP_PKEY_CTX_free(ctx);
}

void BM_Ed25519_Sign(benchmark::State& state)
{
    CurveKeys& k = curveKeys();
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    if (!md || EVP_DigestSignInit(md, nullptr, nullptr, nullptr, k.ed) <= 0)
        die("EVP Ed25519 signing context");
    unsigned char a[64], b[64];
    size_t n = 64;
    ed25519Sign(a, k.msg, sizeof k.msg, k.seed, k.edPub);
    if (EVP_DigestSign(md, b, &n, k.msg, sizeof k.msg) <= 0 || std::memcmp(a, b, 64) != 0)
        die("the Ed25519 signatures differ");
    sideBySide(
        state, 16,
        [&] {
            ed25519Sign(a, k.msg, sizeof k.msg, k.seed, k.edPub);
            benchmark::DoNotOptimize(a);
        },
        [&] {
            size_t len = 64;
            EVP_DigestSign(md, b, &len, k.msg, sizeof k.msg);
            benchmark::DoNotOptimize(b);
        });
    EVP_MD_CTX_free(md);
}

void BM_Ed25519_Verify(benchmark::State& state)
{
    CurveKeys& k = curveKeys();
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    if (!md || EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, k.ed) <= 0)
        die("EVP Ed25519 verifying context");
    if (!ed25519Verify(k.sig, k.msg, sizeof k.msg, k.edPub) ||
        EVP_DigestVerify(md, k.sig, 64, k.msg, sizeof k.msg) != 1)
        die("a side refuses the signature");
    sideBySide(
        state, 8, [&] { benchmark::DoNotOptimize(ed25519Verify(k.sig, k.msg, sizeof k.msg, k.edPub)); },
        [&] { benchmark::DoNotOptimize(EVP_DigestVerify(md, k.sig, 64, k.msg, sizeof k.msg)); });
    EVP_MD_CTX_free(md);
}

// ---- ML-KEM-768 beside OpenSSL 3.5 in the Debian 13 root ----

const char* mlKemPathName()
{
    if (cpuPortable()) return "portable";
    if (cpuHas(CPU_AVX512 | CPU_AVX2)) return "avx2 kernels, avx-512 four-lane keccak";
    if (cpuHas(CPU_AVX2)) return "avx2 kernels, avx2 four-lane keccak";
    return "sse2 kernels, sse2 two-lane keccak";
}

double stretchSeconds()
{
    const char* v = std::getenv("VORN_BENCH_KEM_SECONDS");
    double s = v ? std::atof(v) : 0;
    return s > 0 ? s : 1.0;
}

// keygens/s, encaps/s and decaps/s of one `openssl speed` run in the root;
// all 0 when it cannot run.
std::vector<double> peerRates()
{
    std::vector<double> rates(3, 0.0);
    if (vorn_test::peerRoot().empty())
        return rates;
    const std::string cmd = "chroot '" + vorn_test::peerRoot() + "' openssl speed -seconds " +
                            std::to_string((int)(stretchSeconds() + 0.5)) +
                            " -kem-algorithms ML-KEM-768 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return rates;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    // The row: "ML-KEM-768 <s> <s> <s> <keygens/s> <encaps/s> <decaps/s>".
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name, t0, t1, t2;
        double r[3];
        if (words >> name >> t0 >> t1 >> t2 >> r[0] >> r[1] >> r[2] && name == "ML-KEM-768")
            rates.assign(r, r + 3);
    }
    return rates;
}

struct Inputs {
    std::vector<unsigned char> seed = std::vector<unsigned char>(64), m = std::vector<unsigned char>(32);
    unsigned char ek[MLKEM768_ENCAPS_KEY_LEN], dk[MLKEM768_DECAPS_KEY_LEN], ct[MLKEM768_CIPHERTEXT_LEN], key[32];
    Inputs()
    {
        for (size_t i = 0; i < seed.size(); ++i)
            seed[i] = (unsigned char)(i * 29 + 7);
        for (size_t i = 0; i < m.size(); ++i)
            m[i] = (unsigned char)(i * 13 + 1);
        mlKem768KeyGen(ek, dk, seed.data());
        mlKem768Encaps(ct, key, ek, sizeof ek, m.data());
    }
};

// op 0 key generation, 1 encapsulation, 2 decapsulation.
void kemRow(benchmark::State& state, int op)
{
    auto cpuNow = [] {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
    };
    static Inputs in;
    benchpeer::RunTimes vornRuns, peerRuns;
    std::vector<double> vornRates, peerRatesSeen;
    const double seconds = stretchSeconds();
    unsigned counter = 0;
    for (auto _ : state) {
        const double peer = peerRates()[(size_t)op];
        if (peer > 0) {
            peerRuns.add(1.0 / peer);
            peerRatesSeen.push_back(peer);
        }
        long ops = 0;
        const double t0 = cpuNow();
        double elapsed = 0;
        do {
            for (int i = 0; i < 32; ++i, ++counter) {
                switch (op) {
                case 0:
                    in.seed[0] = (unsigned char)counter;
                    mlKem768KeyGen(in.ek, in.dk, in.seed.data());
                    break;
                case 1:
                    in.m[0] = (unsigned char)counter;
                    mlKem768Encaps(in.ct, in.key, in.ek, sizeof in.ek, in.m.data());
                    break;
                default:
                    mlKem768Decaps(in.key, in.ct, sizeof in.ct, in.dk, sizeof in.dk);
                }
            }
            benchmark::DoNotOptimize(in.key);
            ops += 32;
            elapsed = cpuNow() - t0;
        } while (elapsed < seconds);
        vornRuns.add(elapsed / (double)ops);
        vornRates.push_back((double)ops / elapsed);
    }
    auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    const double vornRate = median(vornRates), peerRate = median(peerRatesSeen);
    state.counters["vorn_ops_per_second"] = vornRate;
    if (peerRate > 0) {
        state.counters["libcrypto_ops_per_second"] = peerRate;
        state.counters["vs_libcrypto"] = vornRate / peerRate;
    } else {
        state.SetLabel("no OpenSSL 3.5 peer (scripts/peer-root.sh, run as root)");
    }
    benchpeer::reportVersus(state, "libcrypto", peerRuns, vornRuns);
}

void BM_MlKem768_KeyGen(benchmark::State& state) { kemRow(state, 0); }
void BM_MlKem768_Encaps(benchmark::State& state) { kemRow(state, 1); }
void BM_MlKem768_Decaps(benchmark::State& state) { kemRow(state, 2); }

}  // namespace

BENCHMARK(BM_RSA2048_Sign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RSA3072_Sign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RSA4096_Sign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RSA2048_Verify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RSA3072_Verify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RSA4096_Verify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ECDSA_P256_Sign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ECDSA_P256_Verify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ECDH_P256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ECDSA_P384_Sign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ECDSA_P384_Verify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ECDH_P384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ECDSA_P521_Sign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ECDSA_P521_Verify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ECDH_P521)->Unit(benchmark::kMillisecond);
// Prime searches vary run to run: enough rounds for a stable mean.
BENCHMARK(BM_RSA2048_KeyGen)->Unit(benchmark::kMillisecond)->Iterations(24);
BENCHMARK(BM_EC_P256_KeyGen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModExp1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModExp1024Pair)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModExp2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DH4096_Exponentiation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X25519)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ed25519_Sign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ed25519_Verify)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MlKem768_KeyGen)->Apply(benchpeer::runsOr<5>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MlKem768_Encaps)->Apply(benchpeer::runsOr<5>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MlKem768_Decaps)->Apply(benchpeer::runsOr<5>)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Which exponentiation path the rows measure, in the run's context.
    benchmark::AddCustomContext("mont_path", VornMont::ifmaPath()  ? "ifma at 1024, 1536, 2048, 3072, 4096 bits (other sizes: mulx rows)"
                                             : VornMont::adxPath() ? "mulx with adx rows"
                                             : VornMont::fastPath() ? "mulx column sums"
                                                                    : "portable");
    benchmark::AddCustomContext("curve25519_kernel", curve25519Kernel().name);
    benchmark::AddCustomContext("mlkem_path", mlKemPathName());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
