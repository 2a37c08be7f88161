#include "pubkey/Ed25519.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "core/LittleEndian.h"
#include "crypto/CryptoWipe.h"
#include "crypto/Sha2.h"
#include "pubkey/Curve25519Field.h"

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

// L = 2^252 + 27742317777372353535851937790883648493, the order of B.
const u64 kL[4] = {0x5812631a5cf5d3edull, 0x14def9dea2f79cd6ull, 0, 0x1000000000000000ull};
// floor(2^512 / L), for Barrett's quotient.
const u64 kMu[5] = {0xed9ce5a30a2c131bull, 0x2106215d086329a7ull, 0xffffffffffffffebull, 0xffffffffffffffffull,
                    0xfull};

void load(u64* w, const unsigned char* b, int words)
{
    for (int i = 0; i < words; ++i)
        w[i] = loadLe64(b + 8 * i);
}

// out[0..na+nb) = a b.
void mulWords(u64* out, const u64* a, int na, const u64* b, int nb)
{
    for (int i = 0; i < na + nb; ++i)
        out[i] = 0;
    for (int i = 0; i < na; ++i) {
        u64 carry = 0;
        for (int j = 0; j < nb; ++j) {
            const u128 t = (u128)a[i] * b[j] + out[i + j] + carry;
            out[i + j] = (u64)t;
            carry = (u64)(t >> 64);
        }
        out[i + nb] = carry;
    }
}

// r -= L where r >= L, with a mask (r is secret).
void condSubL(u64 r[5])
{
    u64 t[5], borrow = 0;
    for (int i = 0; i < 5; ++i) {
        const u64 li = i < 4 ? kL[i] : 0;
        const u128 d = (u128)r[i] - li - borrow;
        t[i] = (u64)d;
        borrow = (u64)(d >> 64) & 1;
    }
    const u64 keep = 0 - borrow;
    for (int i = 0; i < 5; ++i)
        r[i] = (keep & r[i]) | (~keep & t[i]);
}

// out = x mod L for a 512-bit x (eight words), in constant time: the
// quotient from Barrett's estimate (x mu / 2^512, at most 2 below the
// true one), then two masked subtractions.
void reduceWords(unsigned char out[32], const u64 x[8])
{
    u64 prod[13], ql[9];
    mulWords(prod, x, 8, kMu, 5);
    const u64* q = prod + 8;
    mulWords(ql, q, 5, kL, 4);  // only its low five words count (mod 2^320)
    u64 r[5], borrow = 0;
    for (int i = 0; i < 5; ++i) {
        const u128 d = (u128)x[i] - ql[i] - borrow;
        r[i] = (u64)d;
        borrow = (u64)(d >> 64) & 1;
    }
    condSubL(r);
    condSubL(r);
    for (int i = 0; i < 4; ++i)
        storeLe64(out + 8 * i, r[i]);
    secureWipe(prod, sizeof prod);
    secureWipe(ql, sizeof ql);
    secureWipe(r, sizeof r);
}

void reduce512(unsigned char out[32], const unsigned char in[64])
{
    u64 x[8];
    load(x, in, 8);
    reduceWords(out, x);
    secureWipe(x, sizeof x);
}

// out = (a b + c) mod L for a, b, c below 2^255.
void mulAdd(unsigned char out[32], const unsigned char a[32], const unsigned char b[32], const unsigned char c[32])
{
    u64 x[4], y[4], z[4], p[8];
    load(x, a, 4);
    load(y, b, 4);
    load(z, c, 4);
    mulWords(p, x, 4, y, 4);
    u64 carry = 0;
    for (int i = 0; i < 8; ++i) {
        const u128 t = (u128)p[i] + (i < 4 ? z[i] : 0) + carry;
        p[i] = (u64)t;
        carry = (u64)(t >> 64);
    }
    reduceWords(out, p);
    secureWipe(p, sizeof p);
    secureWipe(y, sizeof y);
    secureWipe(z, sizeof z);
}

// s < L, read as a 256-bit little-endian number (public input).
bool belowL(const unsigned char s[32])
{
    u64 w[4];
    load(w, s, 4);
    for (int i = 3; i >= 0; --i) {
        if (w[i] != kL[i])
            return w[i] < kL[i];
    }
    return false;
}

void hashAdd(Sha2& h, const unsigned char* p, size_t n)
{
    while (n > 0) {
        const unsigned int part = n > (size_t)(UINT_MAX / 2) ? UINT_MAX / 2 : (unsigned int)n;
        h.AddData((const char*)p, part);
        p += part;
        n -= part;
    }
}

// SHA-512 of a || b || msg, reduced mod L.
void hashToScalar(unsigned char out[32], const unsigned char* a, size_t aLen, const unsigned char* b, size_t bLen,
                  const unsigned char* msg, size_t msgLen)
{
    Sha2 h(512);
    hashAdd(h, a, aLen);
    hashAdd(h, b, bLen);
    hashAdd(h, msg, msgLen);
    unsigned char d[64];
    h.FinalDigest((char*)d);
    reduce512(out, d);
    secureWipe(d, sizeof d);
}

// SHA-512 of the seed: the clamped scalar a in h[0..32), the nonce
// prefix in h[32..64).
void expand(unsigned char h[64], const unsigned char seed[32])
{
    Sha2 s(512);
    s.AddData((const char*)seed, 32);
    s.FinalDigest((char*)h);
    h[0] &= 248;
    h[31] &= 127;
    h[31] |= 64;
}

}  // namespace

void ed25519PublicKey(unsigned char pub[32], const unsigned char seed[32])
{
    unsigned char h[64];
    expand(h, seed);
    curve25519Kernel().baseMul(pub, nullptr, h);
    secureWipe(h, sizeof h);
}

void ed25519Sign(unsigned char sig[64], const unsigned char* msg, size_t msgLen, const unsigned char seed[32],
                 const unsigned char pub[32])
{
    const Curve25519Kernel& kernel = curve25519Kernel();
    unsigned char h[64], r[32], k[32];
    expand(h, seed);
    hashToScalar(r, h + 32, 32, nullptr, 0, msg, msgLen);
    kernel.baseMul(sig, nullptr, r);
    hashToScalar(k, sig, 32, pub, 32, msg, msgLen);
    mulAdd(sig + 32, k, h, r);
    secureWipe(h, sizeof h);
    secureWipe(r, sizeof r);
}

bool ed25519Verify(const unsigned char sig[64], const unsigned char* msg, size_t msgLen, const unsigned char pub[32])
{
    if (!belowL(sig + 32))
        return false;
    unsigned char k[32], check[32];
    hashToScalar(k, sig, 32, pub, 32, msg, msgLen);
    if (!curve25519Kernel().verifyCombine(check, sig + 32, k, pub))
        return false;
    return std::memcmp(check, sig, 32) == 0;
}
