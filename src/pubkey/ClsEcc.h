// The object behind the public ECC class: key generation on a named curve,
// ECDSA signing and verification of a hash, and ECDH shared secrets; keys
// travel in private-key and public-key objects, randomness comes from the
// application's Prng object. No state between calls.
#pragma once

#include "frame/ClsBase.h"

class ClsPrivateKey;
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
    // "secp384r1"/"p-384", "secp521r1"/"p-521", "secp256k1"); null on failure.
    ClsPrivateKey* GenEccKey(XString& curveName, ClsPrng& prng);
    // The DER ECDSA signature of the hash (decoded by the encoding name),
    // encoded by the same name.
    bool SignHashENC(XString& encodedHash, XString& encoding, ClsPrivateKey& privKey, ClsPrng& prng,
                     XString& outSig);
    // 1 valid, 0 not valid, -1 an error.
    int VerifyHashENC(XString& encodedHash, XString& encodedSig, XString& encoding, ClsPublicKey& pubKey);
    // The ECDH secret (x of the shared point, the curve's field size).
    bool SharedSecretENC(ClsPrivateKey& privKey, ClsPublicKey& pubKey, XString& encoding, XString& outSecret);
};
