/*
 * Signs and verifies messages under the TLS 1.3 signature schemes, driven by one constant table.
 * Both operations first pass through schemeAndHash, which looks up the code point, checks that the
 * key fits and hashes the message, and only then branch on the kind of key. The branches use the
 * key getters' results without a null test, so they depend on that check having run first. No
 * state is kept between calls.
 */
#include "pubkey/SignatureSchemes.h"

#include <memory>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/VornRand.h"
#include "crypto/vnHash.h"
#include "crypto/vnPrngFortuna.h"
#include "frame/LogBase.h"
#include "pubkey/Pkcs1.h"
#include "pubkey/Rsa2.h"
#include "pubkey/rsa_key.h"
#include "pubkey/vnCurveKey.h"
#include "pubkey/vnEccKey.h"
#include "pubkey/vnPublicKey.h"

namespace {

// Dotted text, because the fit check compares it as a string with the OID the key reports.
const char kP256[] = "1.2.840.10045.3.1.7";
const char kP384[] = "1.3.132.0.34";
const char kP521[] = "1.3.132.0.35";

// Rows stand in the order of offer, so moving one changes preference but not lookup. hashLen must
// agree with hashId: it also sets the PSS salt length and the smallest RSA modulus accepted. The
// zeros for Ed25519 are not used, as its paths return before any hashing or size check.
const SignatureScheme kSchemes[] = {
    { 0x0403, "ecdsa_secp256r1_sha256", 7, 32, SigKeyKind::Ecdsa, kP256 },
    { 0x0503, "ecdsa_secp384r1_sha384", 2, 48, SigKeyKind::Ecdsa, kP384 },
    { 0x0603, "ecdsa_secp521r1_sha512", 3, 64, SigKeyKind::Ecdsa, kP521 },
    { 0x0807, "ed25519", 0, 0, SigKeyKind::Ed25519, nullptr },
    { 0x0804, "rsa_pss_rsae_sha256", 7, 32, SigKeyKind::RsaEncryption, nullptr },
    { 0x0805, "rsa_pss_rsae_sha384", 2, 48, SigKeyKind::RsaEncryption, nullptr },
    { 0x0806, "rsa_pss_rsae_sha512", 3, 64, SigKeyKind::RsaEncryption, nullptr },
    { 0x0809, "rsa_pss_pss_sha256", 7, 32, SigKeyKind::RsaPss, nullptr },
    { 0x080a, "rsa_pss_pss_sha384", 2, 48, SigKeyKind::RsaPss, nullptr },
    { 0x080b, "rsa_pss_pss_sha512", 3, 64, SigKeyKind::RsaPss, nullptr },
};

const SignatureScheme* schemeOrLog(uint16_t code, LogBase& log)
{
    const SignatureScheme* s = signatureScheme(code);
    if (!s) {
        log.LogError("Unsupported TLS signature scheme.");
        log.LogDataLong("signatureScheme", code);
    }
    return s;
}

// The scheme of the code point when the key fits it, with the message's
// hash under it; null (logged) otherwise.
const SignatureScheme* schemeAndHash(uint16_t code, const _vnPublicKey& key, const unsigned char* msg, size_t msgLen,
                                     DataBuffer& hash, LogBase& log)
{
    const SignatureScheme* scheme = schemeOrLog(code, log);
    if (!scheme || !signatureSchemeFitsKey(*scheme, key, log))
        return nullptr;
    // doHash takes an int length, so this bound keeps the cast below from turning negative. It
    // stands before the Ed25519 return and therefore limits that scheme too.
    if (msgLen > 0x7FFFFFFF) {
        log.LogError("The message is too long.");
        return nullptr;
    }
    // Ed25519 hashes inside the signature.
    if (scheme->key == SigKeyKind::Ed25519)
        return scheme;
    _vnHash::doHash(msg, (int)msgLen, scheme->hashId, hash);
    // The digest's size serves as the success test, so callers can count on exactly hashLen bytes
    // in hash.
    return hash.getSize() == scheme->hashLen ? scheme : nullptr;
}

}  // namespace

const SignatureScheme* signatureSchemes(size_t& count)
{
    count = sizeof(kSchemes) / sizeof(kSchemes[0]);
    return kSchemes;
}

const SignatureScheme* signatureScheme(uint16_t code)
{
    // The result points into the static table: it stays valid for the whole run and must not be
    // freed.
    for (const SignatureScheme& s : kSchemes)
        if (s.code == code)
            return &s;
    return nullptr;
}

bool signatureSchemeFitsKey(const SignatureScheme& scheme, const _vnPublicKey& key, LogBase& log)
{
    if (scheme.key == SigKeyKind::Ed25519) {
        if (!key.isEd25519()) {
            log.LogError("The scheme needs an Ed25519 key.");
            log.LogData("signatureScheme", scheme.name);
            return false;
        }
        return true;
    }
    if (scheme.key == SigKeyKind::Ecdsa) {
        const _vnEccKey* ecc = key.getEccKey_careful();
        StringBuffer oid;
        // The tests run left to right, so the curve is asked for only when there is an EC key, and
        // an OID that cannot be read counts as a mismatch.
        if (!ecc || !ecc->getCurveOid(oid) || !oid.equals(scheme.curveOid)) {
            log.LogError("The key is not an ECDSA key on the scheme's curve.");
            log.LogData("signatureScheme", scheme.name);
            if (ecc)
                log.LogDataSb("keyCurveOid", oid);
            return false;
        }
        return true;
    }
    const rsa_key* rsa = key.getRsaKey_careful();
    if (!rsa) {
        log.LogError("The scheme needs an RSA key.");
        log.LogData("signatureScheme", scheme.name);
        return false;
    }
    const rsa_key::PssRestriction& pss = rsa->m_pss;
    // Refuses a mismatch in both directions: a PSS key under an rsae scheme, and a plain RSA key
    // under a pss_pss scheme.
    if (pss.pssKey != (scheme.key == SigKeyKind::RsaPss)) {
        log.LogError(pss.pssKey ? "An RSASSA-PSS key signs only under the rsa_pss_pss schemes."
                                : "The rsa_pss_pss schemes need an RSASSA-PSS key.");
        log.LogData("signatureScheme", scheme.name);
        return false;
    }
    // The hash id goes in twice, once for the message hash and once for MGF1, since these schemes
    // use the same hash for both.
    if (!pss.allows(scheme.hashId, scheme.hashId, (int)scheme.hashLen)) {
        log.LogError("The RSASSA-PSS key's parameters exclude the scheme.");
        log.LogData("signatureScheme", scheme.name);
        pss.logLimits(log);
        return false;
    }
    // EM has emLen = ceil((modBits - 1) / 8) bytes and must hold the hash,
    // the salt and two bytes more.
    const unsigned bits = (unsigned)rsa->get_ModulusBitLen();
    const unsigned emLen = bits ? (bits - 1 + 7) / 8 : 0;
    // For a 1024-bit key emLen is (1023 + 7) / 8 = 128. SHA-384 needs 2 * 48 + 2 = 98 and fits;
    // SHA-512 needs 130 and is refused.
    if (emLen < 2 * scheme.hashLen + 2) {
        log.LogError("The RSA key is too small for the scheme's salt.");
        log.LogData("signatureScheme", scheme.name);
        log.LogDataLong("modulusBits", bits);
        return false;
    }
    return true;
}

bool signWithScheme(uint16_t code, const _vnPublicKey& key, const unsigned char* msg, size_t msgLen,
                    DataBuffer& sig, LogBase& log)
{
    LogContextExitor ctx(log, "signWithScheme");
    // Cleared before the first check, so an early return cannot leave an older signature in the
    // caller's buffer.
    sig.clear();
    DataBuffer hash;
    const SignatureScheme* scheme = schemeAndHash(code, key, msg, msgLen, hash, log);
    if (!scheme)
        return false;
    // Tested separately because the fit check also accepts public keys, which verifying needs.
    if (!key.isPrivateKey()) {
        log.LogError("Signing needs a private key.");
        return false;
    }
    bool ok = false;
    if (scheme->key == SigKeyKind::Ed25519) {
        ok = key.getCurveKey_careful()->sign(msg, msgLen, sig, log);
    } else if (scheme->key == SigKeyKind::Ecdsa) {
        std::unique_ptr<_vnPrngFortuna> prng(_vnPrngFortuna::createNewObject());
        DataBuffer seed;
        seed.setSecure();
        // ECDSA needs an unpredictable nonce for each signature, so every call seeds a generator
        // of its own. The chain stops at the first failure, and signHash runs only once the
        // generator has its entropy and reports ready.
        ok = prng && VornRand::randomBytes2(48, seed, log) && prng->prng_start(log) &&
             prng->prng_addEntropy(seed.getData2(), seed.getSize(), log) && prng->prng_ready(log) &&
             key.getEccKey_careful()->signHash(hash.getData2(), hash.getSize(), *prng, sig, log);
    } else {
        // pss_encode takes a salt of min(hLen, emLen - hLen - 2) bytes: the
        // hash's length, as the fit check made sure.
        ok = Rsa2::padAndSignHash(hash.getData2(), hash.getSize(), 3, scheme->hashId, *key.getRsaKey_careful(), 1,
                                  true, sig, log);
    }
    if (!ok) {
        sig.clear();
        log.LogError("Failed to sign under the TLS signature scheme.");
        log.LogData("signatureScheme", scheme->name);
    }
    return ok;
}

bool verifyWithScheme(uint16_t code, const _vnPublicKey& key, const unsigned char* msg, size_t msgLen,
                      const unsigned char* sig, size_t sigLen, LogBase& log)
{
    LogContextExitor ctx(log, "verifyWithScheme");
    DataBuffer hash;
    const SignatureScheme* scheme = schemeAndHash(code, key, msg, msgLen, hash, log);
    if (!scheme)
        return false;
    // The upper bound also makes the later casts of sigLen to unsigned lossless.
    if (!sig || sigLen == 0 || sigLen > 0xFFFF) {
        log.LogError("The signature has an impossible length.");
        return false;
    }
    bool valid = false;
    if (scheme->key == SigKeyKind::Ed25519) {
        valid = key.getCurveKey_careful()->verify(msg, msgLen, sig, sigLen, log);
    } else if (scheme->key == SigKeyKind::Ecdsa) {
        // The return value tells whether the check could run, and valid carries the verdict. A
        // failed run overrides whatever was left in valid.
        if (!key.getEccKey_careful()->verifyHash(sig, (unsigned)sigLen, hash.getData2(), hash.getSize(), valid, log))
            valid = false;
    } else {
        rsa_key& rsa = *key.getRsaKey_careful();
        const unsigned bits = (unsigned)rsa.get_ModulusBitLen();
        // The modulus length in whole bytes, which can exceed the emLen of the fit check by one:
        // 1025 bits give k = 129 but emLen = 128.
        const unsigned k = (bits + 7) / 8;
        DataBuffer block;
        if (sigLen != k) {
            log.LogError("The RSA signature does not have the modulus's length.");
            log.LogDataLong("sigLen", (long)sigLen);
        } else if (Rsa2::exptmod(sig, (unsigned)sigLen, 0, rsa, true, block, log)) {
            // exptmod only recovers the encoded block; the verdict comes from the PSS check. A
            // wrong length or a failed exptmod leaves valid false.
            valid = Pkcs1::pss_verify_exact(hash.getData2(), hash.getSize(), block.getData2(), block.getSize(),
                                            scheme->hashId, bits, scheme->hashLen, log);
        }
    }
    if (!valid) {
        log.LogError("The signature does not verify under the TLS signature scheme.");
        log.LogData("signatureScheme", scheme->name);
    }
    return valid;
}
