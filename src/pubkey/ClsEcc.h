// The object behind the public ECC class: key generation on a named curve,
// ECDSA signing and verification of a hash, and ECDH shared secrets; and
// Ed25519 (signatures over bytes) and X25519 (shared secrets); keys
// travel in private-key and public-key objects, randomness comes from the
// application's Prng object. No state between calls.
#pragma once

#include "frame/ClsBase.h"

class ClsPrivateKey;
class DataBuffer;
class LogBase;
class ClsPrng;
class ClsPublicKey;
class XString;

class ClsEcc : public ClsBase {
public:
    ClsEcc();
    ~ClsEcc() override;
    ClsEcc(const ClsEcc&) = delete;
    ClsEcc& operator=(const ClsEcc&) = delete;

    static ClsEcc* createNewCls();

    // A new private key on the curve ("secp256r1"/"p-256"/"prime256v1",
    // "secp384r1"/"p-384", "secp521r1"/"p-521", "secp256k1"), or an
    // "ed25519" or "x25519" key; null on failure.
    ClsPrivateKey* GenEccKey(XString& curveName, ClsPrng& prng);
    // The DER ECDSA signature of the hash (decoded by the encoding name),
    // encoded by the same name.
    bool SignHashENC(XString& encodedHash, XString& encoding, ClsPrivateKey& privKey, ClsPrng& prng,
                     XString& outSig);
    // 1 valid, 0 not valid, -1 an error.
    int VerifyHashENC(XString& encodedHash, XString& encodedSig, XString& encoding, ClsPublicKey& pubKey);
    // The ECDH secret (x of the shared point, the curve's field size), or
    // the X25519 secret of two X25519 keys (refused when all zero).
    bool SharedSecretENC(ClsPrivateKey& privKey, ClsPublicKey& pubKey, XString& encoding, XString& outSecret);
    // The 64-byte Ed25519 signature of the data; the ENC twin encodes it.
    bool SignBytes(const DataBuffer& data, ClsPrivateKey& privKey, DataBuffer& out);
    bool SignBytesENC(const DataBuffer& data, XString& encoding, ClsPrivateKey& privKey, XString& out);
    // 1 valid, 0 not valid, -1 an error (a key that is not Ed25519, a
    // signature text that does not decode).
    int VerifyBytes(const DataBuffer& data, const DataBuffer& sig, ClsPublicKey& pubKey);
    int VerifyBytesENC(const DataBuffer& data, XString& encodedSig, XString& encoding, ClsPublicKey& pubKey);

private:
    bool ed25519Sign(const DataBuffer& data, ClsPrivateKey& privKey, DataBuffer& sig, LogBase& log);
    int ed25519Verify(const DataBuffer& data, const DataBuffer& sig, ClsPublicKey& pubKey, LogBase& log);
};
