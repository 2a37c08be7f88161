// Authenticated encryption with additional data: one interface that AES-GCM
// and ChaCha20-Poly1305 both answer, so the TLS record layer, SSH's packet
// code and Crypt2 call one thing whatever the suite. An object holds one key
// (set once); seal and open take the nonce and the additional data on every
// call and keep no state between calls, so one object serves every record
// of a connection's direction.
//
// Open never releases plaintext that did not authenticate: on a tag mismatch
// it returns false and the whole output is zeroed. Every length is checked
// before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>

enum AeadAlgorithm {
    AEAD_AES_128_GCM = 1,
    AEAD_AES_256_GCM = 2,
    AEAD_CHACHA20_POLY1305 = 3,
    AEAD_AES_192_GCM = 4,
};

// One row per algorithm: the table that create(), the settings and the
// logs read (Aead.cpp).
class Aead;
struct AeadInfo {
    AeadAlgorithm algorithm;
    const char* name;  // as name() gives it
    size_t keyLength;
    Aead* (*make)();   // a new object, or null when memory is short
};
// The rows, ended by a row with a null name.
const AeadInfo* aeadTable();
// The row of a name (case and hyphens ignored: "aes-128-gcm",
// "AES128GCM", "chacha20-poly1305"), or null.
const AeadInfo* aeadByName(const char* name);

class Aead {
public:
    // A new object for the algorithm, or null (unknown algorithm, no
    // memory). The caller deletes it; the destructor wipes the key.
    static Aead* create(AeadAlgorithm alg);

    virtual ~Aead() {}

    virtual AeadAlgorithm algorithm() const = 0;
    // "AES-128-GCM", "AES-192-GCM", "AES-256-GCM", "ChaCha20-Poly1305":
    // for logs.
    virtual const char* name() const = 0;
    virtual size_t keyLength() const = 0;
    // The nonce length the algorithm is defined for (12 for both).
    virtual size_t nonceLength() const = 0;
    // The full tag length (16 for both).
    virtual size_t maxTagLength() const = 0;

    // False for a key of the wrong length.
    virtual bool setKey(const unsigned char* key, size_t keyLen) = 0;

    // out receives inLen bytes of ciphertext followed by tagLen bytes of
    // tag; out may be in. tagLen is maxTagLength() unless the caller names a
    // shorter tag the algorithm allows (GCM: 12 to 16, or 4 and 8 where the
    // standard permits them; ChaCha20-Poly1305: 16 only). GCM takes nonces
    // of any length from 1 byte as SP 800-38D defines them; ChaCha20-Poly1305
    // only 12. False, with nothing written, on a bad length or no key.
    virtual bool seal(const unsigned char* nonce, size_t nonceLen, const unsigned char* aad, size_t aadLen,
                      const unsigned char* in, size_t inLen, unsigned char* out, size_t tagLen) = 0;

    // in holds inLen bytes: the ciphertext followed by its tagLen-byte tag;
    // out receives inLen - tagLen bytes of plaintext; out may be in. False
    // when the tag does not match (out zeroed), or on a bad length or no key
    // (nothing written). The tag is compared in constant time.
    virtual bool open(const unsigned char* nonce, size_t nonceLen, const unsigned char* aad, size_t aadLen,
                      const unsigned char* in, size_t inLen, unsigned char* out, size_t tagLen) = 0;

    bool seal(const unsigned char* nonce, const unsigned char* aad, size_t aadLen, const unsigned char* in,
              size_t inLen, unsigned char* out)
    {
        return seal(nonce, nonceLength(), aad, aadLen, in, inLen, out, maxTagLength());
    }
    bool open(const unsigned char* nonce, const unsigned char* aad, size_t aadLen, const unsigned char* in,
              size_t inLen, unsigned char* out)
    {
        return open(nonce, nonceLength(), aad, aadLen, in, inLen, out, maxTagLength());
    }
};
