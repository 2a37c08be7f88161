// One side of a key exchange over a group of the table, for TLS 1.2's
// ECDHE and TLS 1.3's key_share alike: this side's share, and the shared
// secret from the peer's, with every check the group's standard asks for
// (an uncompressed point of the curve's length that lies on the curve, an
// X25519 result that is not all zero, an ML-KEM ciphertext of its length).
#pragma once

#include "core/DataBuffer.h"
#include "crypto/vnPrng.h"
#include "tls/TlsTables.h"

class LogBase;
class _vnEccKey;

// The process random source as a generator (ECDSA nonces, ECDH keys).
class TlsSystemRandom : public _vnPrng {
public:
    bool prng_start(LogBase&) override { return true; }
    bool prng_ready(LogBase&) override { return true; }
    bool prng_read(unsigned n, DataBuffer& out, LogBase& log) override;
};

class TlsKeyShare {
public:
    TlsKeyShare();
    ~TlsKeyShare();
    TlsKeyShare(const TlsKeyShare&) = delete;
    TlsKeyShare& operator=(const TlsKeyShare&) = delete;

    // A fresh private key for the group; share gets the public part.
    bool generate(const TlsGroup& g, DataBuffer& share, LogBase& log);
    // The shared secret from the peer's answer to generate's share.
    bool finish(const DataBuffer& peerShare, DataBuffer& shared, LogBase& log);
    // The answering side in one step: a share for the peer's (a fresh key,
    // or the KEM's ciphertext) and the shared secret.
    static bool agree(const TlsGroup& g, const DataBuffer& peerShare, DataBuffer& myShare, DataBuffer& shared,
                      LogBase& log);
    const TlsGroup* group() const { return m_group; }

private:
    void clear();

    const TlsGroup* m_group;
    _vnEccKey* m_ecc;
    DataBuffer m_secret;
};
