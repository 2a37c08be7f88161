#include "http/OAuthRsa.h"

#include "core/DataBuffer.h"
#include "crypto/vnHash.h"
#include "frame/LogBase.h"
#include "pubkey/Rsa2.h"
#include "pubkey/rsa_key.h"

namespace {

// PKCS#1 v1.5 over a digest, the signature as long as the modulus.
bool signDigest(const char* hashName, const DataBuffer& keyDer, const DataBuffer& digest, DataBuffer& sig,
                LogBase& log)
{
    sig.clear();
    rsa_key key;
    if (!key.loadRsaDer(keyDer, log) || !key.isPrivate()) {
        log.LogError("The RSA private key did not load.");
        return false;
    }
    return Rsa2::padAndSignHash(digest.getData2(), digest.getSize(), 1, _vnHash::hashId(hashName), key, 1, true, sig,
                                log);
}

}  // namespace

bool OAuthRsa::signSha1Digest(const DataBuffer& keyDer, const DataBuffer& digest, DataBuffer& sig, LogBase& log)
{
    if (signDigest("sha1", keyDer, digest, sig, log))
        return true;
    log.LogError("Failed to create the RSA signature for OAUTH.");
    return false;
}

bool OAuthRsa::signSha256Digest(const DataBuffer& keyDer, const DataBuffer& digest, DataBuffer& sig, LogBase& log)
{
    return signDigest("sha256", keyDer, digest, sig, log);
}
