// X25519 (RFC 7748): Diffie-Hellman on Curve25519's Montgomery form, the
// key exchange of TLS 1.3's x25519 group and SSH's curve25519-sha256. Keys
// and points are 32-byte little-endian strings as the RFC encodes them; the
// scalar is clamped here, so any 32 random bytes are a private key. No
// branch or table index depends on the scalar.
#pragma once

#include <cstddef>

static const size_t X25519_KEY_LEN = 32;

// out = X25519(scalar, point). False when the result is the all-zero
// string (a point of small order: RFC 7748 section 6.1, RFC 8446 7.4.2),
// which the caller must refuse; out is still written.
bool x25519(unsigned char out[32], const unsigned char scalar[32], const unsigned char point[32]);

// pub = X25519(scalar, 9): the public key of a private key.
void x25519PublicKey(unsigned char pub[32], const unsigned char scalar[32]);
