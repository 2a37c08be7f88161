// ML-KEM-768 (FIPS 203): the post-quantum half of TLS 1.3's X25519MLKEM768
// and SSH's mlkem768x25519-sha256. Keys and ciphertexts are the byte strings
// of FIPS 203. No branch or table index depends on a secret: the decryption
// key, the message m, the shared key, or the re-encryption compare of
// decapsulation (implicit rejection, in constant time).
#pragma once

#include <cstddef>

static const size_t MLKEM768_ENCAPS_KEY_LEN = 1184;
static const size_t MLKEM768_DECAPS_KEY_LEN = 2400;
static const size_t MLKEM768_CIPHERTEXT_LEN = 1088;
static const size_t MLKEM768_SHARED_KEY_LEN = 32;
static const size_t MLKEM768_SEED_LEN = 64;

// ML-KEM.KeyGen_internal(d, z): seed is d (32 bytes) followed by z.
void mlKem768KeyGen(unsigned char ek[1184], unsigned char dk[2400], const unsigned char seed[64]);

// The encapsulation key check of FIPS 203 section 7.2 (length, and every
// coefficient below q when decoded): false for a key that must be refused.
bool mlKem768CheckEncapsKey(const unsigned char* ek, size_t ekLen);

// ML-KEM.Encaps_internal(ek, m): ct and the shared key from the 32-byte
// message m (random in use). False, nothing written, when ek fails the
// check above.
bool mlKem768Encaps(unsigned char ct[1088], unsigned char key[32], const unsigned char* ek, size_t ekLen,
                    const unsigned char m[32]);

// ML-KEM.Decaps(dk, c): the shared key, or the implicit-rejection key for a
// ciphertext that does not re-encrypt. False, nothing written, for a
// ciphertext or key of the wrong length, or a dk whose hash check of
// section 7.3 fails.
bool mlKem768Decaps(unsigned char key[32], const unsigned char* ct, size_t ctLen, const unsigned char* dk,
                    size_t dkLen);
