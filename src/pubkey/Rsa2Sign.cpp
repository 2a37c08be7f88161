// RSA signatures: DigestInfo (PKCS#1 v1.5) and PSS signing and checking,
// with the byte-reversed retry for CryptoAPI signatures; the raw type-1
// forms of TLS and OpenSSL; SSH "ssh-rsa" checks.
#include <memory>

#include "cert/AsnItem.h"
#include "cert/Der.h"
#include "cert/Oid.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/vnHash.h"
#include "frame/LogBase.h"
#include "pubkey/Pkcs1.h"
#include "pubkey/Rsa2.h"
#include "pubkey/rsa_key.h"

namespace {

unsigned modulusBytes(rsa_key& key)
{
    return (unsigned)mp_ubin_size(key.n);
}

void prependZerosTo(DataBuffer& d, unsigned k)
{
    if (d.getSize() >= k)
        return;
    DataBuffer z;
    z.appendCharN(0, k - d.getSize());
    d.prepend(z.getData2(), z.getSize());
}

// The CryptoAPI order: the signature's bytes reversed, the RSA operation
// and the type-1 decoding again. The messages of the two callers differ
// only in their final full stop.
bool decodeReversed(const DataBuffer& rev, rsa_key& key, int keyType, unsigned bits, DataBuffer& decoded,
                    bool fullStop, const char* retryMessage, LogBase& log)
{
    log.LogError(retryMessage);
    bool reversed = false;
    DataBuffer r;
    if (!Rsa2::exptMod_forSig(rev.getData2(), rev.getSize(), key, keyType, false, r, log, reversed)) {
        log.LogError(fullStop ? "Modular exponentiation failed after reversing bytes."
                              : "Modular exponentiation failed after reversing bytes");
        return false;
    }
    decoded.clear();
    if (!Pkcs1::v1_5_decode(r.getData2(), r.getSize(), 1, bits, decoded, log)) {
        log.LogError(fullStop ? "PKCS v1.5 decoding failed after reversing bytes."
                              : "PKCS v1.5 decoding failed after reversing bytes");
        return false;
    }
    return true;
}

void logSigSettings(int keyType, unsigned n, int padding, int hashId, LogBase& log)
{
    if (!log.m_verbose)
        return;
    log.LogData("keyType", keyType == 1 ? "Private" : "Public");
    log.LogDataLong("hashInSize", (long)n);
    if (padding == 1) {
        log.LogData("padding", "PKCS v1.5");
    }
    else {
        log.LogData("padding", "PSS");
        StringBuffer name;
        _vnHash::hashName(hashId, name);
        log.LogDataSb("hashAlg", name);
    }
}

}  // namespace

bool Rsa2::padAndSignHash(const unsigned char* hash, unsigned hashLen, int padding, int hashId, rsa_key& key,
                          int keyType, bool zeroExtend, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "padAndSignHash");
    out.clear();
    logSigSettings(keyType, hashLen, padding, hashId, log);
    if (!hash || hashLen == 0) {
        log.LogError("Null or empty input");
        return false;
    }
    if (padding != 1 && padding != 3) {
        log.LogError("Invalid padding selection");
        return false;
    }
    unsigned bits = (unsigned)key.get_ModulusBitLen();
    DataBuffer block;
    block.setSecure();
    if (padding == 3) {
        if (!Pkcs1::pss_encode(hash, hashLen, hashId, bits, block, log)) {
            log.LogError("PSS encoding failed.");
            return false;
        }
    }
    else {
        Oid oid;
        if (!_vnHash::getPkcs1Oid(hashId, oid)) {
            log.LogError("No OID available for selected hash algorithm");
            StringBuffer name;
            _vnHash::hashName(hashId, name);
            log.LogDataSb("HashAlg", name);
            return false;
        }
        AsnItem info;
        info.newSequence();
        AsnItem* alg = AsnItem::createNewObject();
        if (!alg)
            return false;
        alg->newSequence();
        if (!alg->appendOid(oid)) {
            delete alg;
            log.LogError("Failed to append OID to ASN.1");
            return false;
        }
        alg->appendNull();
        if (log.m_verbose) {
            StringBuffer dotted;
            oid.getString(dotted);
            log.LogDataSb("HashOid", dotted);
        }
        if (!info.append(alg) || !info.appendOctet(hash, hashLen))
            return false;
        DataBuffer der;
        if (!Der::EncodeAsn(info, der))
            return false;
        if (!Pkcs1::v1_5_encode(der.getData2(), der.getSize(), 1, bits, block, log))
            return false;
    }
    bool ok = exptmod(block.getData2(), block.getSize(), keyType, key, zeroExtend, out, log);
    unsigned k = modulusBytes(key);
    if (ok && out.getSize() < k) {
        if (log.m_verbose)
            log.LogDataLong("numNullsPrepended", (long)(k - out.getSize()));
        prependZerosTo(out, k);
    }
    return ok;
}

bool Rsa2::openSslPadAndSignHash(const unsigned char* data, unsigned n, rsa_key& key, int keyType,
                                 bool zeroExtend, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "rsa_pad_and_sign");
    out.clear();
    if (log.m_verbose) {
        log.LogData("KeyType", keyType == 1 ? "Private" : "Public");
        log.LogDataLong("HashInSize", (long)n);
    }
    if (!data || n == 0) {
        log.LogError("Null or empty input");
        return false;
    }
    unsigned bits = (unsigned)key.get_ModulusBitLen();
    if (log.m_verbose)
        log.LogDataLong("modulusBitlen", (long)bits);
    DataBuffer block;
    block.setSecure();
    if (!Pkcs1::v1_5_encode(data, n, 1, bits, block, log))
        return false;
    if (log.m_verbose)
        log.LogDataLong("paddedInSize", (long)block.getSize());
    bool ok = exptmod(block.getData2(), block.getSize(), keyType, key, zeroExtend, out, log);
    if (log.m_verbose)
        log.LogDataLong("sigOutSize", (long)out.getSize());
    return ok;
}

bool Rsa2::signSslSig(const unsigned char* data, unsigned n, rsa_key& key, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "signSslSig");
    out.clear();
    if (!data || n == 0) {
        log.LogError("Null or zero-length input");
        return false;
    }
    DataBuffer block;
    block.setSecure();
    if (!Pkcs1::v1_5_encode(data, n, 1, (unsigned)key.get_ModulusBitLen(), block, log))
        return false;
    return exptmod(block.getData2(), block.getSize(), 1, key, true, out, log);
}

bool Rsa2::exptMod_forSig(const unsigned char* sig, unsigned sigLen, rsa_key& key, int keyType, bool zeroExtend,
                          DataBuffer& out, LogBase& log, bool& reversed)
{
    reversed = false;
    out.clear();
    if (exptmod(sig, sigLen, keyType, key, zeroExtend, out, log))
        return true;
    DataBuffer rev;
    rev.appendReverse(sig, sigLen, true);
    out.clear();
    if (exptmod(rev.getData2(), rev.getSize(), keyType, key, zeroExtend, out, log)) {
        reversed = true;
        return true;
    }
    log.LogError("Modular exponentiation failed.");
    return false;
}

bool Rsa2::digestInfoDigest(const DataBuffer& decoded, unsigned hashLen, DataBuffer& digest, StringBuffer* oidOut,
                            bool /*sshMessages*/, LogBase& log)
{
    unsigned used = 0;
    std::unique_ptr<AsnItem> root(Der::DecodeAsn(decoded.getData2(), decoded.getSize(), used, log));
    if (!root) {
        log.LogError("Failed to ASN.1 decode signature");
        return false;
    }
    if (used != decoded.getSize()) {
        log.LogError("ASN.1 has additional data.");
        log.LogDataLong("asnLen", (long)decoded.getSize());
        log.LogDataLong("consumedLen", (long)used);
        return false;
    }
    AsnItem* alg = root->getSubItem_doNotDelete(0);
    if (oidOut) {
        if (!alg) {
            log.LogError("ASN.1 structure is invalid (1a)");
            return false;
        }
        AsnItem* oid = alg->getSubItem_doNotDelete(0);
        if (!oid) {
            log.LogError("ASN.1 structure is invalid (1b)");
            return false;
        }
        oid->getOidStr(*oidOut);
    }
    AsnItem* octets = root->getSubItem_doNotDelete(1);
    if (!octets) {
        log.LogError("ASN.1 structure is invalid (1)");
        return false;
    }
    if (octets->getTag() != 4 || octets->isConstructed()) {
        log.LogError("ASN.1 structure is invalid (2)");
        return false;
    }
    if (octets->getDataCount() != hashLen) {
        log.LogError("ASN.1 structure is invalid (3)");
        return false;
    }
    return digest.append(octets->get_uc(), octets->getDataCount());
}

bool Rsa2::verifyHash(const unsigned char* sig, unsigned sigLen, const unsigned char* hash, unsigned hashLen,
                      int padding, int hashId, bool& verified, rsa_key& key, int keyType, LogBase& log)
{
    LogContextExitor ctx(log, "verifyHash");
    verified = false;
    logSigSettings(keyType, hashLen, padding, hashId, log);
    if (!sig || sigLen == 0 || !hash || hashLen == 0) {
        log.LogError("Null or zero-length input");
        return false;
    }
    if (padding != 1 && padding != 3) {
        log.LogError("Invalid padding selector");
        return false;
    }
    unsigned bits = (unsigned)key.get_ModulusBitLen();
    unsigned k = modulusBytes(key);
    bool reversed = false;
    DataBuffer r;
    if (!exptMod_forSig(sig, sigLen, key, keyType, false, r, log, reversed))
        return false;
    DataBuffer rev;
    rev.appendReverse(sig, sigLen, true);

    if (padding == 1) {
        DataBuffer decoded;
        if (reversed) {
            if (!Pkcs1::v1_5_decode(r.getData2(), r.getSize(), 1, bits, decoded, log)) {
                log.LogError("PKCS v1.5 decode failed");
                return false;
            }
        }
        else if (r.getSize() < 2 || (r.getData2()[0] != 1 && r.getData2()[1] != 1)) {
            if (!decodeReversed(rev, key, keyType, bits, decoded, true, "Retry with reversed bytes to handle CryptoAPI produced signatures. (1)", log))
                return false;
        }
        else if (!Pkcs1::v1_5_decode(r.getData2(), r.getSize(), 1, bits, decoded, log)) {
            if (!decodeReversed(rev, key, keyType, bits, decoded, false, "Retry with reversed bytes to handle CryptoAPI produced signatures. (2)", log))
                return false;
        }
        StringBuffer oid;
        DataBuffer digest;
        if (!digestInfoDigest(decoded, hashLen, digest, &oid, false, log))
            return false;
        if (log.m_verbose)
            log.LogDataSb("HashOid", oid);
        if (digest.equals2(hash, hashLen)) {
            verified = true;
            return true;
        }
        log.LogDataHex("hash", hash, hashLen);
        log.LogDataHex("asnHash", digest.getData2(), digest.getSize());
        log.LogError("Hashes do not match!");
        return true;
    }

    // PSS: the block's first byte may be 0, which the RSA result drops.
    prependZerosTo(r, k);
    if (r.getSize() && r.lastByte() == 0xBC) {
        if (Pkcs1::pss_decode(hash, hashLen, r.getData2(), r.getSize(), hashId, bits, verified, log))
            return true;
    }
    log.LogInfo("Reversing signature bytes...");
    bool rr = false;
    if (!exptMod_forSig(rev.getData2(), rev.getSize(), key, keyType, false, r, log, rr))
        return false;
    prependZerosTo(r, k);
    if (r.getSize() == 0 || r.lastByte() != 0xBC) {
        log.LogError("Unexpected signature content (A)");
        log.LogDataLong("decodedSigLen", (long)r.getSize());
        if (r.getSize())
            log.LogDataHex("decodedSig", r.getData2(), r.getSize());
        return false;
    }
    if (Pkcs1::pss_decode(hash, hashLen, r.getData2(), r.getSize(), hashId, bits, verified, log))
        return true;
    log.LogError("PSS decode failed");
    return false;
}

bool Rsa2::verifySslSig(const unsigned char* sig, unsigned sigLen, const unsigned char* data, unsigned n,
                        bool& verified, rsa_key& key, LogBase& log)
{
    LogContextExitor ctx(log, "verifySslSig");
    verified = false;
    if (!sig || sigLen == 0 || !data || n == 0) {
        log.LogError("Null or zero-length input");
        return false;
    }
    bool reversed = false;
    DataBuffer r;
    if (!exptMod_forSig(sig, sigLen, key, 0, false, r, log, reversed))
        return false;
    DataBuffer decoded;
    if (!Pkcs1::v1_5_decode(r.getData2(), r.getSize(), 1, (unsigned)key.get_ModulusBitLen(), decoded, log)) {
        log.LogError("PKCS v1.5 decoding failed");
        return false;
    }
    if (decoded.getSize() != n) {
        log.LogError("Decoded length is incorrect.");
        log.LogDataLong("decodedLength", (long)decoded.getSize());
        log.LogDataLong("originalLength", (long)n);
        log.LogDataHex("decodedData", decoded.getData2(), decoded.getSize());
        log.LogDataHex("origData", data, n);
        return false;
    }
    if (decoded.equals2(data, n)) {
        verified = true;
        return true;
    }
    log.LogDataHex("originalData", data, n);
    log.LogDataHex("decoded", decoded.getData2(), decoded.getSize());
    log.LogError("Decoded result does not match!");
    return true;
}

bool Rsa2::unsignSslSig(const unsigned char* sig, unsigned sigLen, rsa_key& key, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "unsignSslSig");
    out.clear();
    if (!sig || sigLen == 0) {
        log.LogError("Null or zero-length input");
        return false;
    }
    DataBuffer r;
    if (!exptmod(sig, sigLen, 0, key, true, r, log)) {
        log.LogError("exptmod failed.");
        return false;
    }
    if (!Pkcs1::v1_5_decode(r.getData2(), r.getSize(), 1, (unsigned)key.get_ModulusBitLen(), out, log)) {
        log.LogError("Failed to PKCS 1.5 decode.");
        log.LogDataHex("exptmod_out", r.getData2(), r.getSize());
        return false;
    }
    return true;
}

bool Rsa2::openSslUnsign(const unsigned char* sig, unsigned sigLen, DataBuffer& out, rsa_key& key, int keyType,
                         LogBase& log)
{
    LogContextExitor ctx(log, "rsa_unsign");
    out.clear();
    log.LogData("KeyType", keyType == 1 ? "Private" : "Public");
    if (!sig || sigLen == 0) {
        log.LogError("Null or zero-length input");
        return false;
    }
    unsigned bits = (unsigned)key.get_ModulusBitLen();
    unsigned k = modulusBytes(key);
    bool reversed = false;
    DataBuffer r;
    if (!exptMod_forSig(sig, sigLen, key, keyType, false, r, log, reversed))
        return false;
    if (r.getSize() + 1 == k && r.firstByte() == 1)
        prependZerosTo(r, k);
    DataBuffer rev;
    rev.appendReverse(sig, sigLen, true);
    if (reversed) {
        if (!Pkcs1::v1_5_decode(r.getData2(), r.getSize(), 1, bits, out, log)) {
            log.LogError("PKCS v1.5 decode failed");
            return false;
        }
        return true;
    }
    if (r.getSize() < 2 || r.getData2()[1] != 1) {
        if (!decodeReversed(rev, key, keyType, bits, out, true, "Retry with reversed bytes to handle CryptoAPI produced signatures. (3)", log))
            return false;
        return true;
    }
    LogNull quiet;
    if (!Pkcs1::v1_5_decode(r.getData2(), r.getSize(), 1, bits, out, quiet)) {
        if (!decodeReversed(rev, key, keyType, bits, out, false, "Retry with reversed bytes to handle CryptoAPI produced signatures. (4)", log))
            return false;
    }
    return true;
}

bool Rsa2::verifyHashSsh(const unsigned char* sig, unsigned sigLen, const unsigned char* hash, unsigned hashLen,
                         bool& verified, rsa_key& key, LogBase& log)
{
    LogContextExitor ctx(log, "verifyHashSsh");
    verified = false;
    if (!sig || sigLen == 0 || !hash || hashLen == 0) {
        log.LogError("Null or zero-length input");
        return false;
    }
    DataBuffer r;
    if (!exptmod(sig, sigLen, 0, key, false, r, log)) {
        log.LogError("exptMod failed.");
        return false;
    }
    DataBuffer decoded;
    if (!Pkcs1::v1_5_decode(r.getData2(), r.getSize(), 1, (unsigned)key.get_ModulusBitLen(), decoded, log)) {
        log.LogError("PKCS v1.5 decoding failed.");
        return false;
    }
    DataBuffer digest;
    if (!digestInfoDigest(decoded, hashLen, digest, nullptr, true, log))
        return false;
    if (digest.equals2(hash, hashLen)) {
        verified = true;
        return true;
    }
    log.LogError("Hashes do not match.");
    log.LogDataLong("hashLen", (long)hashLen);
    StringBuffer xml;
    LogNull quiet;
    if (Der::der_to_xml(decoded, false, true, xml, nullptr, quiet))
        log.LogDataSb("signatureXml", xml);
    unsigned used = 0;
    AsnItem* root = Der::DecodeAsn(decoded.getData2(), decoded.getSize(), used, quiet);
    if (root) {
        StringBuffer oid;
        AsnItem* alg = root->getSubItem_doNotDelete(0);
        if (alg && alg->getSubItem_doNotDelete(0) && alg->getSubItem_doNotDelete(0)->getOidStr(oid))
            log.LogDataSb("HashAlgorithmOid", oid);
        delete root;
    }
    return true;
}
