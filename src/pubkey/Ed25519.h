// Ed25519 (RFC 8032, the pure form): signatures for SSH's ssh-ed25519, TLS
// 1.3's ed25519 and the key classes. A private key is its 32-byte seed; the
// public key is the 32-byte encoding of A. Signing takes no randomness and
// no branch or table index depends on the seed or its expansion.
#pragma once

#include <cstddef>

static const size_t ED25519_SEED_LEN = 32;
static const size_t ED25519_PUBLIC_LEN = 32;
static const size_t ED25519_SIG_LEN = 64;

// The public key of a seed.
void ed25519PublicKey(unsigned char pub[32], const unsigned char seed[32]);

// sig = the signature of msg under the seed, whose public key is pub (the
// caller's copy of ed25519PublicKey(seed), so it is not derived again).
void ed25519Sign(unsigned char sig[64], const unsigned char* msg, size_t msgLen, const unsigned char seed[32],
                 const unsigned char pub[32]);

// True when sig is a valid signature of msg under pub. Refused: S >= L, an
// encoding of R or A that is not canonical (y >= p, or x = 0 with the sign
// bit set) or not a point, and an A or R of small order (8 P = 0: such a
// key or R lets one signature pass for many messages or keys).
//
// The equation checked is the cofactorless one, [S]B = R + [k]A, as the
// encoding of [S]B - [k]A compared byte for byte with R (RFC 8032 5.1.7
// allows it in place of the cofactored [8][S]B = [8]R + [8][k]A). It is the
// stricter of the two (what it accepts, the cofactored check accepts too)
// and the check OpenSSH and libcrypto make, so a signature this library
// accepts is one its peers accept. Batch verification, the reason to prefer the
// cofactored form, is not offered. Variable time: all inputs are public.
bool ed25519Verify(const unsigned char sig[64], const unsigned char* msg, size_t msgLen,
                   const unsigned char pub[32]);
