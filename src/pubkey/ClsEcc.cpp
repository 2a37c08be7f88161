/*
 * Signs, verifies and derives shared secrets with elliptic-curve keys, and generates new ones.
 * Except in key generation, each operation copies the caller's key object into a local holder,
 * checks the kind of key it got, and lets the engine key from that holder do the mathematics. Text
 * arguments pass through two local helpers that decode and encode by the caller's encoding name.
 * The public instance methods take the object's lock and open a log context; the two Ed25519
 * helpers do neither and depend on their callers for both.
 */
#include "pubkey/ClsEcc.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "crypto/ClsPrng.h"
#include "frame/LogBase.h"
#include "pubkey/ClsPrivateKey.h"
#include "pubkey/ClsPublicKey.h"
#include "pubkey/vnCurveKey.h"
#include "pubkey/vnEccKey.h"

ClsEcc::ClsEcc() {}

ClsEcc::~ClsEcc() {}

ClsEcc* ClsEcc::createNewCls()
{
    return new (std::nothrow) ClsEcc();
}

namespace {

// Clears the buffer first because appendEncoded adds to what is already there, so a reused buffer
// would keep old bytes in front of the decoded ones.
bool decodeByName(XString& text, XString& encoding, DataBuffer& out)
{
    out.clear();
    return out.appendEncoded(text.getUtf8(), encoding.getUtf8());
}

// Encodes into a scratch string first, so a failed encoding returns before out is touched. Callers
// that cleared out beforehand then hand back empty text.
bool encodeByName(const DataBuffer& bytes, XString& encoding, XString& out)
{
    StringBuffer sb;
    if (!bytes.encodeDB(encoding.getUtf8(), sb))
        return false;
    return out.setFromUtf8(sb.getString());
}

}  // namespace

// The new key reaches the returned object as DER, through the same private-only filter as other
// loads. The caller owns the result and must release it.
ClsPrivateKey* ClsEcc::GenEccKey(XString& curveName, ClsPrng& prng)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GenEccKey");
    LogBase& log = m_log;
    if (log.m_verbose)
        log.LogDataX("curveName", curveName);
    // These eight bytes are thrown away. The draw only shows that the generator can deliver before
    // its engine is fetched, and a failure ends the call with null.
    DataBuffer discard;
    if (!prng.genRandom(8, discard, log))
        return nullptr;
    _vnPrng* engine = prng.getPrng_careful(log);
    if (!engine)
        return nullptr;
    _vnEccKey key;
    StringBuffer name(curveName.getUtf8());
    name.trim2();
    ClsPrivateKey* priv = nullptr;
    DataBuffer der;
    // The DER will hold the private key, so the buffer is marked secure before anything is written
    // to it.
    der.setSecure();
    bool made;
    _vnCurveKey::Kind kind;
    // Names that kindFromName recognises take the curve-key route. Any other name, misspelt ones
    // included, goes to generateNewKey, whose failure leaves made false and the result null.
    if (_vnCurveKey::kindFromName(name, kind)) {
        _vnCurveKey curve;
        made = curve.generate(kind, *engine, log) && curve.toPkcs8Der(der, log);
    }
    else {
        made = key.generateNewKey(name, *engine, log) && key.toPrivateKeyDer(der, log);
    }
    if (made) {
        priv = ClsPrivateKey::createNewCls();
        // A refused object has not been handed to anyone yet, so it must be deleted here. If
        // creation itself returned null, the load is skipped and the same null is returned.
        if (priv && !priv->loadAnyDer(der, log)) {
            priv->deleteSelf();
            priv = nullptr;
        }
    }
    logSuccessFailure(priv != nullptr);
    return priv;
}

// One encoding name serves both directions: with "hex", the hash is read as hex and the signature
// is written as hex. The decoded bytes are signed as they are; no hashing happens here.
bool ClsEcc::SignHashENC(XString& encodedHash, XString& encoding, ClsPrivateKey& privKey, ClsPrng& prng,
                         XString& outSig)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "SignHashENC");
    LogBase& log = m_log;
    outSig.clear();
    DataBuffer discard;
    if (!prng.genRandom(8, discard, log)) {
        log.LogError("Failed to generate random bytes.");
        logSuccessFailure(false);
        return false;
    }
    _vnPublicKey holder;
    if (!privKey.toPrivateKey(holder, log)) {
        log.LogError("Private key is invalid.");
        logSuccessFailure(false);
        return false;
    }
    if (!holder.isEcc()) {
        log.LogError("The key is not an ECC key.");
        logSuccessFailure(false);
        return false;
    }
    DataBuffer hash;
    if (!decodeByName(encodedHash, encoding, hash)) {
        log.LogError("Invalid encoded hash.");
        logSuccessFailure(false);
        return false;
    }
    _vnEccKey* key = holder.getEccKey_careful();
    _vnPrng* engine = prng.getPrng_careful(log);
    if (!key || !engine)
        return false;
    DataBuffer sig;
    bool ok = key->signHash(hash.getData2(), hash.getSize(), *engine, sig, log);
    // A signature that cannot be encoded makes the whole call fail, even though the signing
    // worked.
    if (ok && !encodeByName(sig, encoding, outSig)) {
        log.LogError("Failed to encode result.");
        ok = false;
    }
    logSuccessFailure(ok);
    return ok;
}

// Compare the result with 1 instead of using it as a truth value, since the error result -1 also
// counts as true in C++.
int ClsEcc::VerifyHashENC(XString& encodedHash, XString& encodedSig, XString& encoding, ClsPublicKey& pubKey)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "VerifyHashENC");
    LogBase& log = m_log;
    _vnPublicKey holder;
    if (!pubKey.copyTo(holder, log)) {
        log.LogError("Public key is invalid.");
        logSuccessFailure(false);
        return -1;
    }
    if (!holder.isEcc()) {
        log.LogError("The public key is not an ECC key.");
        logSuccessFailure(false);
        return -1;
    }
    DataBuffer hash, sig;
    if (!decodeByName(encodedHash, encoding, hash)) {
        log.LogError("Invalid encoded hash.");
        logSuccessFailure(false);
        return -1;
    }
    if (!decodeByName(encodedSig, encoding, sig)) {
        log.LogError("Invalid encoded signature.");
        logSuccessFailure(false);
        return -1;
    }
    _vnEccKey* key = holder.getEccKey_careful();
    if (!key)
        return 0;
    bool valid = false;
    // Two answers come back: the return value tells whether the check could run, and valid tells
    // whether the signature matches. A readable signature over another hash gives 0; one that
    // cannot be processed gives -1.
    if (!key->verifyHash(sig.getData2(), sig.getSize(), hash.getData2(), hash.getSize(), valid, log)) {
        log.LogError("Error in verifying hash.  Perhaps the signature is not a valid ECC signature.");
        return -1;
    }
    log.LogInfo(valid ? "Signature is valid" : "Signature is invalid");
    return valid ? 1 : 0;
}

bool ClsEcc::SharedSecretENC(ClsPrivateKey& privKey, ClsPublicKey& pubKey, XString& encoding, XString& outSecret)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "SharedSecretENC");
    LogBase& log = m_log;
    outSecret.clear();
    _vnPublicKey mine, theirs;
    if (!privKey.toPrivateKey(mine, log)) {
        log.LogError("Private key is invalid.");
        logSuccessFailure(false);
        return false;
    }
    if (!pubKey.copyTo(theirs, log)) {
        log.LogError("Public key is invalid.");
        logSuccessFailure(false);
        return false;
    }
    // One X25519 key is enough to enter this branch. An X25519 key paired with a P-256 key leaves
    // ok false, logs the specific message and returns here, never reaching the ECC code below.
    if (mine.isX25519() || theirs.isX25519()) {
        DataBuffer secret;
        // The order matters: the curve keys are fetched and dereferenced only after both kinds
        // have been confirmed.
        bool ok = mine.isX25519() && theirs.isX25519() &&
                  mine.getCurveKey_careful()->sharedSecret(*theirs.getCurveKey_careful(), secret, log);
        if (!ok && !(mine.isX25519() && theirs.isX25519()))
            log.LogError("X25519 needs two X25519 keys.");
        if (ok) {
            // The flag is set before the secret is written, so the text is already marked when it
            // arrives.
            outSecret.secure = true;
            ok = encodeByName(secret, encoding, outSecret);
        }
        // Runs after success, a failed agreement and a failed encoding alike, so the raw secret is
        // wiped each time.
        secret.secureClear();
        logSuccessFailure(ok);
        return ok;
    }
    if (!mine.isEcc() || !theirs.isEcc()) {
        log.LogError("One or both keys are not ECC keys.");
        logSuccessFailure(false);
        return false;
    }
    _vnEccKey* a = mine.getEccKey_careful();
    _vnEccKey* b = theirs.getEccKey_careful();
    if (!a || !b)
        return false;
    DataBuffer secret;
    secret.setSecure();
    bool ok = a->sharedSecret(*b, secret, log);
    if (ok) {
        outSecret.secure = true;
        if (!encodeByName(secret, encoding, outSecret)) {
            log.LogError("Failed to encode result.");
            ok = false;
        }
    }
    logSuccessFailure(ok);
    return ok;
}

// Signs the data itself, not a hash of it. Ed25519 derives its nonce from the key and message,
// which is why no Prng is passed, unlike in SignHashENC.
bool ClsEcc::ed25519Sign(const DataBuffer& data, ClsPrivateKey& privKey, DataBuffer& sig, LogBase& log)
{
    _vnPublicKey holder;
    if (!privKey.toPrivateKey(holder, log))
        return false;
    if (!holder.isEd25519()) {
        log.LogError("The key is not an Ed25519 key.");
        return false;
    }
    return holder.getCurveKey_careful()->sign(data.getData2(), data.getSize(), sig, log);
}

int ClsEcc::ed25519Verify(const DataBuffer& data, const DataBuffer& sig, ClsPublicKey& pubKey, LogBase& log)
{
    _vnPublicKey holder;
    if (!pubKey.copyTo(holder, log) || !holder.isEd25519()) {
        log.LogError("The public key is not an Ed25519 key.");
        return -1;
    }
    const bool valid =
        holder.getCurveKey_careful()->verify(data.getData2(), data.getSize(), sig.getData2(), sig.getSize(), log);
    log.LogInfo(valid ? "Signature is valid" : "Signature is invalid");
    return valid ? 1 : 0;
}

bool ClsEcc::SignBytes(const DataBuffer& data, ClsPrivateKey& privKey, DataBuffer& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "SignBytes");
    // The output is emptied before the data is read, so data and out must not be the same buffer.
    out.clear();
    const bool ok = ed25519Sign(data, privKey, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEcc::SignBytesENC(const DataBuffer& data, XString& encoding, ClsPrivateKey& privKey, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "SignBytesENC");
    out.clear();
    DataBuffer sig;
    bool ok = ed25519Sign(data, privKey, sig, m_log);
    if (ok && !encodeByName(sig, encoding, out)) {
        m_log.LogError("Failed to encode result.");
        ok = false;
    }
    logSuccessFailure(ok);
    return ok;
}

int ClsEcc::VerifyBytes(const DataBuffer& data, const DataBuffer& sig, ClsPublicKey& pubKey)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "VerifyBytes");
    const int r = ed25519Verify(data, sig, pubKey, m_log);
    // Only -1 is logged as a failed call. A result of 0 means the check ran and the signature did
    // not match.
    if (r < 0)
        logSuccessFailure(false);
    return r;
}

int ClsEcc::VerifyBytesENC(const DataBuffer& data, XString& encodedSig, XString& encoding, ClsPublicKey& pubKey)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "VerifyBytesENC");
    DataBuffer sig;
    // The text is decoded before the key is looked at, so an undecodable signature gives -1
    // whatever key was passed.
    if (!decodeByName(encodedSig, encoding, sig)) {
        m_log.LogError("Invalid encoded signature.");
        logSuccessFailure(false);
        return -1;
    }
    const int r = ed25519Verify(data, sig, pubKey, m_log);
    if (r < 0)
        logSuccessFailure(false);
    return r;
}
