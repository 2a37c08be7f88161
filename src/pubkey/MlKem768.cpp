// ML-KEM-768 (FIPS 203, k = 3, eta1 = eta2 = 2, du = 10, dv = 4). Keys and
// ciphertexts are decoded into 16-bit coefficients; the transforms and
// products run on the kernels of the CPU (MlKemKernels.h). Everything that
// touches the decryption key, m, the noise or the shared key is straight-
// line arithmetic: compression divides by q through a multiply and shift,
// the message bits become coefficients through masks, and decapsulation
// compares the re-encryption and picks the key with masks.
#include "pubkey/MlKem768.h"

#include <cstring>

#include "crypto/ByteOrder.h"
#include "crypto/ConstTime.h"
#include "crypto/CpuFeatures.h"
#include "crypto/CryptoWipe.h"
#include "crypto/CtDeclassify.h"
#include "crypto/Sha3.h"
#include "pubkey/MlKemKernels.h"

namespace {

const int K = 3;
const int POLY_BYTES = 384;
const int VEC_BYTES = K * POLY_BYTES;  // 1152
const int C1_BYTES = K * 320;          // du = 10
const int C2_BYTES = 128;              // dv = 4

struct Poly {
    int16_t c[256];
};

struct PolyVec {
    Poly p[K];
    const int16_t* data() const { return p[0].c; }
};

// a in any int16 representative with |a| < 2^15 - q/2: its value in [0, q).
inline uint16_t canonical(int16_t a)
{
    int16_t t = mlKemBarrett(a);
    t = (int16_t)(t + ((t >> 15) & MLKEM_Q));
    return (uint16_t)t;
}

// ByteEncode_12 after bringing every coefficient to [0, q).
void encode12(unsigned char out[384], const Poly& a)
{
    for (int i = 0; i < 128; ++i) {
        uint16_t t0 = canonical(a.c[2 * i]), t1 = canonical(a.c[2 * i + 1]);
        out[3 * i] = (unsigned char)t0;
        out[3 * i + 1] = (unsigned char)((t0 >> 8) | (t1 << 4));
        out[3 * i + 2] = (unsigned char)(t1 >> 4);
    }
}

// ByteDecode_12: values up to 4095, not reduced.
void decode12(Poly& r, const unsigned char in[384])
{
    for (int i = 0; i < 128; ++i) {
        r.c[2 * i] = (int16_t)((in[3 * i] | (in[3 * i + 1] << 8)) & 0xFFF);
        r.c[2 * i + 1] = (int16_t)((in[3 * i + 1] >> 4) | (in[3 * i + 2] << 4));
    }
}

// Compress_d of FIPS 203 for d = 10, 4 and 1: round(2^d x / q) mod 2^d as
// (2^d x + q/2) * ceil(2^s / q) >> s, exact for every x in [0, q) (no
// division instruction, whose time may depend on its operands).
inline uint32_t compress10(int16_t a)
{
    uint64_t x = canonical(a);
    return (uint32_t)((((x << 10) + 1665) * 1290167) >> 32) & 0x3FF;
}

inline uint32_t compress4(int16_t a)
{
    uint32_t x = canonical(a);
    return (((x << 4) + 1665) * 80635) >> 28 & 0xF;
}

inline uint32_t compress1(int16_t a)
{
    uint32_t x = canonical(a);
    return (((x << 1) + 1665) * 80635) >> 28 & 1;
}

// Decompress_d: round(q y / 2^d).
inline int16_t decompress(uint32_t y, int d) { return (int16_t)((y * MLKEM_Q + (1u << (d - 1))) >> d); }

void encodeU(unsigned char out[C1_BYTES], const PolyVec& u)
{
    for (int k = 0; k < K; ++k) {
        const int16_t* c = u.p[k].c;
        unsigned char* o = out + 320 * k;
        for (int i = 0; i < 64; ++i) {
            uint32_t t[4];
            for (int j = 0; j < 4; ++j)
                t[j] = compress10(c[4 * i + j]);
            o[5 * i] = (unsigned char)t[0];
            o[5 * i + 1] = (unsigned char)((t[0] >> 8) | (t[1] << 2));
            o[5 * i + 2] = (unsigned char)((t[1] >> 6) | (t[2] << 4));
            o[5 * i + 3] = (unsigned char)((t[2] >> 4) | (t[3] << 6));
            o[5 * i + 4] = (unsigned char)(t[3] >> 2);
        }
    }
}

void decodeU(PolyVec& u, const unsigned char in[C1_BYTES])
{
    for (int k = 0; k < K; ++k) {
        int16_t* c = u.p[k].c;
        const unsigned char* p = in + 320 * k;
        for (int i = 0; i < 64; ++i) {
            uint32_t t0 = (p[5 * i] | ((uint32_t)p[5 * i + 1] << 8)) & 0x3FF;
            uint32_t t1 = ((p[5 * i + 1] >> 2) | ((uint32_t)p[5 * i + 2] << 6)) & 0x3FF;
            uint32_t t2 = ((p[5 * i + 2] >> 4) | ((uint32_t)p[5 * i + 3] << 4)) & 0x3FF;
            uint32_t t3 = ((p[5 * i + 3] >> 6) | ((uint32_t)p[5 * i + 4] << 2)) & 0x3FF;
            c[4 * i] = decompress(t0, 10);
            c[4 * i + 1] = decompress(t1, 10);
            c[4 * i + 2] = decompress(t2, 10);
            c[4 * i + 3] = decompress(t3, 10);
        }
    }
}

void encodeV(unsigned char out[C2_BYTES], const Poly& v)
{
    for (int i = 0; i < 128; ++i)
        out[i] = (unsigned char)(compress4(v.c[2 * i]) | (compress4(v.c[2 * i + 1]) << 4));
}

void decodeV(Poly& v, const unsigned char in[C2_BYTES])
{
    for (int i = 0; i < 128; ++i) {
        v.c[2 * i] = decompress(in[i] & 0xF, 4);
        v.c[2 * i + 1] = decompress(in[i] >> 4, 4);
    }
}

// Decompress_1(ByteDecode_1(m)): (q + 1) / 2 where the bit is set, by mask.
void fromMessage(Poly& r, const unsigned char m[32])
{
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 8; ++j) {
            int16_t mask = (int16_t)-(int16_t)((m[i] >> j) & 1);
            r.c[8 * i + j] = (int16_t)(mask & ((MLKEM_Q + 1) / 2));
        }
}

void toMessage(unsigned char m[32], const Poly& a)
{
    for (int i = 0; i < 32; ++i) {
        uint32_t b = 0;
        for (int j = 0; j < 8; ++j)
            b |= compress1(a.c[8 * i + j]) << j;
        m[i] = (unsigned char)b;
    }
}

// SamplePolyCBD_2 over the 128 bytes of PRF_2.
void cbd2(Poly& r, const unsigned char buf[128])
{
    for (int i = 0; i < 32; ++i) {
        const uint32_t t = load32le(buf + 4 * i);
        uint32_t d = (t & 0x55555555) + ((t >> 1) & 0x55555555);
        for (int j = 0; j < 8; ++j) {
            int16_t a = (int16_t)((d >> (4 * j)) & 3);
            int16_t b = (int16_t)((d >> (4 * j + 2)) & 3);
            r.c[8 * i + j] = (int16_t)(a - b);
        }
    }
}

// The noise polynomials CBD_2(PRF_2(seed, first + i)) for i < count, four
// SHAKE256 streams at a time.
void sampleNoise(Poly* out, int count, const unsigned char seed[32], unsigned char first)
{
    unsigned char in[4][33];
    unsigned char buf[4][136];
    for (int base = 0; base < count; base += 4) {
        const int n = count - base < 4 ? count - base : 4;
        const unsigned char* ins[4];
        unsigned char* outs[4];
        for (int s = 0; s < 4; ++s) {
            std::memcpy(in[s], seed, 32);
            in[s][32] = (unsigned char)(first + base + s);
            ins[s] = in[s];
            outs[s] = buf[s];
        }
        KeccakX4 x4(136, ins, 33, n);
        x4.squeezeBlocks(outs, 1);
        for (int s = 0; s < n; ++s)
            cbd2(out[base + s], buf[s]);
    }
    secureWipe(in, sizeof(in));
    secureWipe(buf, sizeof(buf));
}

// SampleNTT's rejection sampling: takes the 12-bit candidates below q from
// the buffer into r from position have on, until 256 are there; returns
// the new count. r has room for two values past 256. The matrix seed is
// public, so the accepted positions may steer the code; the loop stores
// every candidate and advances by the comparison, which costs no
// mispredicted branch on a fifth of them.
int rejectSample(int16_t* r, int have, const unsigned char* buf, int len)
{
    for (int pos = 0; pos + 3 <= len && have < 256; pos += 3) {
        const uint16_t d1 = (uint16_t)((buf[pos] | (buf[pos + 1] << 8)) & 0xFFF);
        const uint16_t d2 = (uint16_t)((buf[pos + 1] >> 4) | (buf[pos + 2] << 4));
        r[have] = (int16_t)d1;
        have += d1 < MLKEM_Q;
        r[have] = (int16_t)d2;
        have += d2 < MLKEM_Q;
    }
    return have < 256 ? have : 256;
}

// A_hat (transposed: A_hat^T) from rho: entry [i][j] is SampleNTT(rho || j
// || i), or SampleNTT(rho || i || j) for the transpose. Four entries at a
// time through the four-lane SHAKE128; three blocks (504 bytes) nearly
// always hold 256 accepted values, a block more each round otherwise.
void expandMatrix(PolyVec a[K], const unsigned char rho[32], bool transposed)
{
    const int kBlocks = 3;
    unsigned char buf[4][kBlocks * 168];
    int16_t sampled[4][256 + 2];
    for (int base = 0; base < K * K; base += 4) {
        const int n = K * K - base < 4 ? K * K - base : 4;
        int have[4];
        unsigned char seeds[4][34];
        for (int s = 0; s < 4; ++s) {
            const int idx = base + (s < n ? s : 0);
            const int i = idx / K, j = idx % K;
            have[s] = 0;
            std::memcpy(seeds[s], rho, 32);
            seeds[s][32] = (unsigned char)(transposed ? i : j);
            seeds[s][33] = (unsigned char)(transposed ? j : i);
            // rho goes out in the encapsulation key: public, whatever
            // secret it was derived from.
            ctDeclassify(seeds[s], 34);
        }
        const unsigned char* ins[4] = { seeds[0], seeds[1], seeds[2], seeds[3] };
        unsigned char* outs[4] = { buf[0], buf[1], buf[2], buf[3] };
        KeccakX4 x4(168, ins, 34, n);
        x4.squeezeBlocks(outs, kBlocks);
        bool more = false;
        for (int s = 0; s < n; ++s) {
            have[s] = rejectSample(sampled[s], 0, buf[s], sizeof(buf[s]));
            more |= have[s] < 256;
        }
        while (more) {
            x4.squeezeBlocks(outs, 1);
            more = false;
            for (int s = 0; s < n; ++s) {
                have[s] = rejectSample(sampled[s], have[s], buf[s], 168);
                more |= have[s] < 256;
            }
        }
        for (int s = 0; s < n; ++s)
            std::memcpy(a[(base + s) / K].p[(base + s) % K].c, sampled[s], sizeof(a[0].p[0].c));
    }
}

void addTo(Poly& r, const Poly& a)
{
    for (int i = 0; i < 256; ++i)
        r.c[i] = (int16_t)(r.c[i] + a.c[i]);
}

// True when every 12-bit value of the encoded vector is below q (the
// modulus check of FIPS 203 section 7.2); reads every value.
bool vectorReduced(const unsigned char* in)
{
    unsigned bad = 0;
    for (int i = 0; i < VEC_BYTES / 3; ++i) {
        uint32_t d1 = (in[3 * i] | (in[3 * i + 1] << 8)) & 0xFFF;
        uint32_t d2 = (in[3 * i + 1] >> 4) | (in[3 * i + 2] << 4);
        bad |= (uint32_t)(MLKEM_Q - 1 - d1) | (uint32_t)(MLKEM_Q - 1 - d2);
    }
    return (bad >> 31) == 0;
}

// K-PKE.Encrypt(ek, m, r), into ct. ek has passed the modulus check.
void pkeEncrypt(unsigned char ct[MLKEM768_CIPHERTEXT_LEN], const unsigned char* ek, const unsigned char m[32],
                const unsigned char r[32])
{
    const MlKemKernels& kern = mlKemKernels();
    PolyVec t, at[K], y, e1, u;
    Poly e2, mu, v;
    for (int k = 0; k < K; ++k)
        decode12(t.p[k], ek + POLY_BYTES * k);
    expandMatrix(at, ek + VEC_BYTES, true);

    Poly noise[2 * K + 1];
    sampleNoise(noise, 2 * K + 1, r, 0);
    for (int k = 0; k < K; ++k) {
        y.p[k] = noise[k];
        e1.p[k] = noise[K + k];
        kern.ntt(y.p[k].c);
    }
    e2 = noise[2 * K];

    for (int k = 0; k < K; ++k) {
        kern.baseMulAcc(u.p[k].c, at[k].data(), y.data(), K);
        kern.invNtt(u.p[k].c);
        addTo(u.p[k], e1.p[k]);
    }
    fromMessage(mu, m);
    kern.baseMulAcc(v.c, t.data(), y.data(), K);
    kern.invNtt(v.c);
    addTo(v, e2);
    addTo(v, mu);

    encodeU(ct, u);
    encodeV(ct + C1_BYTES, v);

    secureWipe(noise, sizeof(noise));
    secureWipe(&y, sizeof(y));
    secureWipe(&e1, sizeof(e1));
    secureWipe(&e2, sizeof(e2));
    secureWipe(&mu, sizeof(mu));
    secureWipe(&u, sizeof(u));
    secureWipe(&v, sizeof(v));
}

// K-PKE.Decrypt(dk_pke, c) into m.
void pkeDecrypt(unsigned char m[32], const unsigned char* dkPke, const unsigned char* ct)
{
    const MlKemKernels& kern = mlKemKernels();
    PolyVec s, u;
    Poly v, w;
    decodeU(u, ct);
    decodeV(v, ct + C1_BYTES);
    for (int k = 0; k < K; ++k) {
        decode12(s.p[k], dkPke + POLY_BYTES * k);
        kern.ntt(u.p[k].c);
    }
    kern.baseMulAcc(w.c, s.data(), u.data(), K);
    kern.invNtt(w.c);
    for (int i = 0; i < 256; ++i)
        w.c[i] = (int16_t)(v.c[i] - w.c[i]);
    toMessage(m, w);
    secureWipe(&s, sizeof(s));
    secureWipe(&w, sizeof(w));
}

}  // namespace

void mlKem768KeyGen(unsigned char ek[1184], unsigned char dk[2400], const unsigned char seed[64])
{
    const MlKemKernels& kern = mlKemKernels();
    // (rho, sigma) = G(d || k).
    unsigned char dk3[33], rhoSigma[64];
    std::memcpy(dk3, seed, 32);
    dk3[32] = (unsigned char)K;
    sha3::sha3_512(dk3, 33, rhoSigma);
    const unsigned char* rho = rhoSigma;
    const unsigned char* sigma = rhoSigma + 32;

    PolyVec a[K], s, e, t;
    expandMatrix(a, rho, false);
    Poly noise[2 * K];
    sampleNoise(noise, 2 * K, sigma, 0);
    for (int k = 0; k < K; ++k) {
        s.p[k] = noise[k];
        e.p[k] = noise[K + k];
        kern.ntt(s.p[k].c);
        kern.ntt(e.p[k].c);
    }
    // t_hat = A_hat s_hat + e_hat; baseMulAcc's 2^-16 goes out through
    // a product by 2^32 mod q.
    for (int k = 0; k < K; ++k) {
        kern.baseMulAcc(t.p[k].c, a[k].data(), s.data(), K);
        for (int i = 0; i < 256; ++i)
            t.p[k].c[i] = mlKemFqMul(t.p[k].c[i], 1353);
        addTo(t.p[k], e.p[k]);
    }

    for (int k = 0; k < K; ++k) {
        encode12(ek + POLY_BYTES * k, t.p[k]);
        encode12(dk + POLY_BYTES * k, s.p[k]);
    }
    std::memcpy(ek + VEC_BYTES, rho, 32);
    std::memcpy(dk + VEC_BYTES, ek, MLKEM768_ENCAPS_KEY_LEN);
    sha3::sha3_256(ek, MLKEM768_ENCAPS_KEY_LEN, dk + VEC_BYTES + MLKEM768_ENCAPS_KEY_LEN);
    std::memcpy(dk + VEC_BYTES + MLKEM768_ENCAPS_KEY_LEN + 32, seed + 32, 32);

    secureWipe(dk3, sizeof(dk3));
    secureWipe(rhoSigma, sizeof(rhoSigma));
    secureWipe(noise, sizeof(noise));
    secureWipe(&s, sizeof(s));
    secureWipe(&e, sizeof(e));
}

bool mlKem768CheckEncapsKey(const unsigned char* ek, size_t ekLen)
{
    return ek && ekLen == MLKEM768_ENCAPS_KEY_LEN && vectorReduced(ek);
}

bool mlKem768Encaps(unsigned char ct[1088], unsigned char key[32], const unsigned char* ek, size_t ekLen,
                    const unsigned char m[32])
{
    if (!mlKem768CheckEncapsKey(ek, ekLen))
        return false;
    // (K, r) = G(m || H(ek)).
    unsigned char mh[64], kr[64];
    std::memcpy(mh, m, 32);
    sha3::sha3_256(ek, ekLen, mh + 32);
    sha3::sha3_512(mh, 64, kr);
    pkeEncrypt(ct, ek, m, kr + 32);
    std::memcpy(key, kr, 32);
    secureWipe(mh, sizeof(mh));
    secureWipe(kr, sizeof(kr));
    return true;
}

bool mlKem768Decaps(unsigned char key[32], const unsigned char* ct, size_t ctLen, const unsigned char* dk,
                    size_t dkLen)
{
    if (!ct || !dk || ctLen != MLKEM768_CIPHERTEXT_LEN || dkLen != MLKEM768_DECAPS_KEY_LEN)
        return false;
    const unsigned char* dkPke = dk;
    const unsigned char* ek = dk + VEC_BYTES;
    const unsigned char* h = ek + MLKEM768_ENCAPS_KEY_LEN;
    const unsigned char* z = h + 32;
    // H(ek) for the hash check of FIPS 203 section 7.3, and the rejection
    // key K_bar = J(z || c), in two lanes of one sponge pass.
    unsigned char zc[32 + MLKEM768_CIPHERTEXT_LEN];
    std::memcpy(zc, z, 32);
    std::memcpy(zc + 32, ct, MLKEM768_CIPHERTEXT_LEN);
    unsigned char hashes[4][136];
    {
        const unsigned char* ins[4] = { ek, zc, ek, ek };
        const size_t lens[4] = { MLKEM768_ENCAPS_KEY_LEN, sizeof(zc), 0, 0 };
        const unsigned char domains[4] = { 0x06, 0x1F, 0x06, 0x06 };
        unsigned char* outs[4] = { hashes[0], hashes[1], hashes[2], hashes[3] };
        KeccakX4 x4(136, ins, lens, domains, 2);
        x4.squeezeBlocks(outs, 1);
    }
    unsigned char* rejectKey = hashes[1];
    // The hash and its stored copy are public (ek is); the compare may
    // branch.
    unsigned char stored[32];
    std::memcpy(stored, h, 32);
    ctDeclassify(hashes[0], 32);
    ctDeclassify(stored, 32);
    if (std::memcmp(hashes[0], stored, 32) != 0) {
        secureWipe(hashes, sizeof(hashes));
        secureWipe(zc, sizeof(zc));
        return false;
    }

    unsigned char mh[64], kr[64];
    unsigned char ct2[MLKEM768_CIPHERTEXT_LEN];
    pkeDecrypt(mh, dkPke, ct);
    std::memcpy(mh + 32, h, 32);
    sha3::sha3_512(mh, 64, kr);
    pkeEncrypt(ct2, ek, mh, kr + 32);

    // The re-encryption compare and the choice of key, by mask.
    const unsigned char keep = (unsigned char)ct::memEq(ct, ct2, (unsigned)MLKEM768_CIPHERTEXT_LEN);
    for (int i = 0; i < 32; ++i)
        key[i] = (unsigned char)((kr[i] & keep) | (rejectKey[i] & (unsigned char)~keep));

    secureWipe(mh, sizeof(mh));
    secureWipe(kr, sizeof(kr));
    secureWipe(hashes, sizeof(hashes));
    secureWipe(zc, sizeof(zc));
    secureWipe(ct2, sizeof(ct2));
    return true;
}

const MlKemKernels& mlKemKernels()
{
#if defined(__x86_64__)
    if (cpuHas(CPU_AVX2))
        return mlKemAvx2Kernels();
    if (!cpuPortable())
        return mlKemSse2Kernels();
#endif
    return mlKemPortableKernels();
}
