// An Ed25519 or X25519 key record for the key holder (_vnPublicKey): the
// 32-byte public key and, for a private key, the 32-byte seed (Ed25519) or
// scalar (X25519), read from and written to RFC 8410's
// SubjectPublicKeyInfo and PKCS#8 PrivateKeyInfo (version 1, or version 2
// with the public key, which must then match the private key).
#pragma once

#include <cstddef>

#include "core/VornObject.h"

class Asn1;
class DataBuffer;
class LogBase;
class StringBuffer;
class _vnPrng;

class _vnCurveKey : public NonRefCountedObj {
public:
    enum Kind { kEd25519 = 0, kX25519 = 1 };

    _vnCurveKey();
    ~_vnCurveKey() override;
    _vnCurveKey(const _vnCurveKey&) = delete;
    _vnCurveKey& operator=(const _vnCurveKey&) = delete;

    static _vnCurveKey* createNewObject();

    // The kind named by an algorithm OID (1.3.101.112, 1.3.101.110); false
    // for any other.
    static bool kindFromOid(const StringBuffer& oid, Kind& kind);
    // The kind named "ed25519" or "x25519" (any letter case).
    static bool kindFromName(const StringBuffer& name, Kind& kind);
    const char* oid() const;
    // "ed25519" or "x25519".
    const char* name() const;

    Kind kind() const { return m_kind; }
    bool isPrivate() const { return m_private; }
    const unsigned char* publicKey() const { return m_pub; }
    // The seed or scalar; meaningful only for a private key.
    const unsigned char* privateKey() const { return m_priv; }

    // An empty public key of the kind (all-zero bytes) until one is set.
    void setKind(Kind kind);
    // A private key from its 32 bytes, the public key derived.
    void setPrivate(Kind kind, const unsigned char priv[32]);
    // A public key; an Ed25519 key must decode to a point of the curve
    // outside the small-order ones (logged and false otherwise).
    bool setPublic(Kind kind, const unsigned char pub[32], LogBase& log);
    // A new private key from the generator.
    bool generate(Kind kind, _vnPrng& prng, LogBase& log);
    void copyFrom(const _vnCurveKey& src);

    // SubjectPublicKeyInfo or PrivateKeyInfo, told apart by their shape.
    bool loadAnyAsn(Asn1* root, Kind kind, LogBase& log);
    bool toSpkiDer(DataBuffer& out, LogBase& log) const;
    bool toPkcs8Der(DataBuffer& out, LogBase& log) const;

    // Ed25519: the 64-byte signature of msg (private keys only), and its
    // check. X25519: the 32-byte shared secret with the peer's public key,
    // refused (false, logged) when it is all zero.
    bool sign(const unsigned char* msg, size_t len, DataBuffer& sig, LogBase& log) const;
    bool verify(const unsigned char* msg, size_t len, const unsigned char* sig, size_t sigLen, LogBase& log) const;
    bool sharedSecret(const _vnCurveKey& peer, DataBuffer& out, LogBase& log) const;

private:
    Kind m_kind;
    bool m_private;
    unsigned char m_pub[32];
    unsigned char m_priv[32];
};
