/*
 * Makes and checks handshake signatures by routing each request on the scheme's key kind and
 * padding. Ed25519 and RSASSA-PSS pass the whole message to the scheme functions shared with the
 * rest of the engine, while ECDSA and PKCS#1 v1.5 hash it here first and work on the digest. The
 * legacy calls build a 36-byte MD5 and SHA-1 digest and hand it to their digest variants. A caller
 * normally picks the scheme with choose and then passes it to sign.
 */
#include "tls/TlsSignature.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "crypto/Md5.h"
#include "crypto/Sha1.h"
#include "crypto/VornRand.h"
#include "crypto/vnHash.h"
#include "frame/LogBase.h"
#include "pubkey/Rsa2.h"
#include "pubkey/SignatureSchemes.h"
#include "pubkey/rsa_key.h"
#include "pubkey/vnEccKey.h"
#include "pubkey/vnPublicKey.h"
#include "tls/TlsKeyShare.h"

namespace {

// Success is judged by the output's size: the digest must be exactly as long as the hash id calls
// for.
bool hashMessage(int hashId, const unsigned char* msg, unsigned len, DataBuffer& out)
{
    out.clear();
    _vnHash::doHash(msg, (int)len, hashId, out);
    return out.getSize() == (unsigned)_vnHash::hashLen(hashId);
}

// MD5 fills bytes 0 to 15 and SHA-1 bytes 16 to 35, so the SHA-1 part alone can be used from
// offset 16.
void md5Sha1(const unsigned char* msg, unsigned len, unsigned char* out36)
{
    Md5 md5;
    md5.initialize();
    md5.update(msg, len);
    md5.final(out36);
    Sha1 sha;
    sha.initialize();
    sha.process(msg, len);
    sha.finalize(out36 + 16);
}

}  // namespace

int TlsSignature::keyKind(const _vnPublicKey& key)
{
    // RSA keys split in two kinds: one marked for PSS fits the rsa_pss_pss rows of the scheme
    // table, and a plain one the rsa_pss_rsae and rsa_pkcs1 rows.
    if (key.isRsa())
        return key.getRsaKey_careful()->m_pss.pssKey ? kSigRsaPss : kSigRsa;
    if (key.isEcc())
        return kSigEcdsa;
    if (key.isEd25519())
        return kSigEd25519;
    return 0;
}

bool TlsSignature::schemeFitsKey(const TlsSigScheme& s, const _vnPublicKey& key, bool tls13)
{
    if (s.key != keyKind(key))
        return false;
    // Before TLS 1.3 the kind is enough: a secp384r1 key may sign under ecdsa_secp256r1_sha256,
    // where the scheme then only sets the hash.
    if (!tls13)
        return true;
    // TLS 1.3 ties an ECDSA scheme to its curve and a PSS key to the
    // hashes its parameters allow: the table of TLS 1.3 schemes decides.
    const SignatureScheme* strict = s.tls13 ? signatureScheme(s.id) : nullptr;
    // A misfit is an ordinary answer while choose walks the table, so it is not logged.
    LogNull quiet;
    // The rsa_pkcs1 rows are not marked for TLS 1.3, so strict is null for them and they are
    // refused here.
    return strict && signatureSchemeFitsKey(*strict, key, quiet);
}

// The table's order decides, not the peer's: for a plain RSA key in TLS 1.2, a peer listing 0x0401
// before 0x0804 still gets 0x0804. The result points into the static table and is not to be freed.
const TlsSigScheme* TlsSignature::choose(const DataBuffer& peerList, const _vnPublicKey& key, bool tls13)
{
    unsigned n;
    const TlsSigScheme* all = TlsTables::sigSchemes(n);
    for (unsigned i = 0; i < n; ++i)
        if (schemeFitsKey(all[i], key, tls13) && TlsTables::listHas(peerList, all[i].id))
            return &all[i];
    return nullptr;
}

bool TlsSignature::ecdsaSignHash(const _vnPublicKey& key, const unsigned char* hash, unsigned hashLen,
                                 DataBuffer& sig, LogBase& log)
{
    _vnEccKey* e = key.getEccKey_careful();
    // A public key alone can verify but not sign, so it is refused here with a clear message.
    if (!e || !e->isPrivate()) {
        log.LogError("No ECDSA private key to sign with.");
        return false;
    }
    TlsSystemRandom rnd;
    sig.clear();
    return e->signHash(hash, hashLen, rnd, sig, log);
}

namespace {

// The scheme fits the key's kind; hash gets the message's digest under it.
bool schemeDigest(const TlsSigScheme& s, const _vnPublicKey& key, const unsigned char* msg, unsigned len,
                  DataBuffer& hash, LogBase& log)
{
    // sign and verify depend on this check: after it they use the ECC or RSA key without a null
    // test of their own.
    if (s.key != TlsSignature::keyKind(key)) {
        log.LogError("The signature scheme does not fit the key.");
        log.LogData("signatureScheme", s.name);
        return false;
    }
    return hashMessage(s.hashId, msg, len, hash);
}

}  // namespace

bool TlsSignature::sign(const TlsSigScheme& s, const _vnPublicKey& key, const unsigned char* msg, unsigned len,
                        DataBuffer& sig, LogBase& log)
{
    sig.clear();
    // Ed25519 and RSASSA-PSS mean the same in TLS 1.2 as in TLS 1.3.
    if (s.key == kSigEd25519 || s.padding == 3) {
        if (s.key != keyKind(key)) {
            log.LogError("The signature scheme does not fit the key.");
            log.LogData("signatureScheme", s.name);
            return false;
        }
        // Takes the message itself, not a digest, so this branch must come before the hashing
        // below.
        return signWithScheme(s.id, key, msg, len, sig, log);
    }
    DataBuffer hash;
    if (!schemeDigest(s, key, msg, len, hash, log))
        return false;
    if (s.key == kSigEcdsa)
        return ecdsaSignHash(key, hash.getData2(), hash.getSize(), sig, log);
    LogNull quiet;
    // Only PKCS#1 v1.5 schemes get this far, with the hash id passed along beside the digest. The
    // RSA code's own log lines are dropped, and one general error stands for them.
    if (!Rsa2::padAndSignHash(hash.getData2(), hash.getSize(), s.padding, s.hashId, *key.getRsaKey_careful(), 1, true,
                              sig, quiet)) {
        log.LogError("Failed to RSA sign.");
        return false;
    }
    return true;
}

bool TlsSignature::verify(const TlsSigScheme& s, const _vnPublicKey& key, const unsigned char* msg, unsigned len,
                          const unsigned char* sig, unsigned sigLen, bool& valid, LogBase& log)
{
    // Set first, so that no early return leaves the caller's old value in place.
    valid = false;
    if (s.key == kSigEd25519 || s.padding == 3) {
        if (s.key != keyKind(key)) {
            log.LogError("The signature scheme does not fit the key.");
            log.LogData("signatureScheme", s.name);
            return false;
        }
        LogNull quiet;
        // A malformed signature and a mismatch both end as valid being false with a true return,
        // so callers must test valid and not just the result.
        valid = verifyWithScheme(s.id, key, msg, len, sig, sigLen, quiet);
        return true;
    }
    DataBuffer hash;
    if (!schemeDigest(s, key, msg, len, hash, log))
        return false;
    LogNull quiet;
    if (s.key == kSigEcdsa)
        return key.getEccKey_careful()->verifyHash(sig, sigLen, hash.getData2(), hash.getSize(), valid, quiet);
    return Rsa2::verifyHash(sig, sigLen, hash.getData2(), hash.getSize(), s.padding, s.hashId, valid,
                            *key.getRsaKey_careful(), 0, quiet);
}

bool TlsSignature::signLegacyDigest(const _vnPublicKey& key, const unsigned char* digest36, DataBuffer& sig,
                                    LogBase& log)
{
    sig.clear();
    // ECDSA signs just the 20 SHA-1 bytes; RSA below signs all 36.
    if (key.isEcc())
        return ecdsaSignHash(key, digest36 + 16, 20, sig, log);
    rsa_key* rsa = key.getRsaKey_careful();
    if (!rsa || !Rsa2::signSslSig(digest36, 36, *rsa, sig, log)) {
        log.LogError("Failed to RSA sign.");
        return false;
    }
    return true;
}

bool TlsSignature::verifyLegacyDigest(const _vnPublicKey& key, const unsigned char* digest36,
                                      const unsigned char* sig, unsigned sigLen, bool& valid, LogBase& log)
{
    valid = false;
    LogNull quiet;
    // Must pick the same slice of the digest as signLegacyDigest, or signatures made there would
    // not verify here.
    if (key.isEcc())
        return key.getEccKey_careful()->verifyHash(sig, sigLen, digest36 + 16, 20, valid, quiet);
    rsa_key* rsa = key.getRsaKey_careful();
    if (!rsa) {
        log.LogError("Non-RSA keys not supported.");
        return false;
    }
    return Rsa2::verifySslSig(sig, sigLen, digest36, 36, valid, *rsa, quiet);
}

// Hashes the message both ways even for an ECDSA key, which then leaves the MD5 half unused.
bool TlsSignature::signLegacy(const _vnPublicKey& key, const unsigned char* msg, unsigned len, DataBuffer& sig,
                              LogBase& log)
{
    unsigned char d[36];
    md5Sha1(msg, len, d);
    return signLegacyDigest(key, d, sig, log);
}

bool TlsSignature::verifyLegacy(const _vnPublicKey& key, const unsigned char* msg, unsigned len,
                                const unsigned char* sig, unsigned sigLen, bool& valid, LogBase& log)
{
    unsigned char d[36];
    md5Sha1(msg, len, d);
    return verifyLegacyDigest(key, d, sig, sigLen, valid, log);
}
