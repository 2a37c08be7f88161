// RSA signatures: DigestInfo (PKCS#1 v1.5) and PSS signing and checking,
// with the byte-reversed retry for CryptoAPI signatures; the raw type-1
// forms of TLS and OpenSSL; SSH "ssh-rsa" checks.
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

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

// Makes and checks RSA signatures, with a DigestInfo or PSS block around a hash, or with raw data
// in a type-1 block. Signing builds a block and runs exptmod on it. Checking goes the other way:
// openSignature enforces the length and applies the key, decodeType1 accepts only a canonical
// block, and checkDigestInfo compares its content with the expected DER. Some verifiers also try
// the signature's bytes in reverse, through exptMod_forSig or decodeReversed. In the verify
// methods the return value and verified are separate answers, and a caller needs both.
unsigned modulusBytes(rsa_key& key)
{
    return (unsigned)mp_ubin_size(key.n);
}

// Restores leading zero bytes that a minimal RSA result has dropped; a buffer of k bytes or more
// is left alone.
void prependZerosTo(DataBuffer& d, unsigned k)
{
    if (d.getSize() >= k)
        return;
    DataBuffer z;
    z.appendCharN(0, k - d.getSize());
    d.prepend(z.getData2(), z.getSize());
}

// EMSA-PKCS1-v1_5's DigestInfo (RFC 8017 section 9.2): SEQUENCE {
// SEQUENCE { hash OID, NULL }, OCTET STRING digest } in DER.
bool digestInfoDer(int hashId, const unsigned char* hash, unsigned hashLen, bool logOid, DataBuffer& der,
                   LogBase& log)
{
    // Any earlier content is dropped first, so a failure before the encoding step leaves der
    // empty.
    der.clear();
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
    // alg is a bare pointer until info.append takes it, so the early exit in between has to delete
    // it itself.
    AsnItem* alg = AsnItem::createNewObject();
    if (!alg)
        return false;
    alg->newSequence();
    if (!alg->appendOid(oid)) {
        delete alg;
        log.LogError("Failed to append OID to ASN.1");
        return false;
    }
    // The NULL is part of the expected bytes. Without it the encoding would be two bytes shorter,
    // and checkDigestInfo would no longer match signatures made in the standard form.
    alg->appendNull();
    if (logOid && log.m_verbose) {
        StringBuffer dotted;
        oid.getString(dotted);
        log.LogDataSb("HashOid", dotted);
    }
    if (!info.append(alg) || !info.appendOctet(hash, hashLen))
        return false;
    return Der::EncodeAsn(info, der);
}

// r, the RSA result without its leading zero bytes, is the k-byte block em.
bool isBlock(const DataBuffer& r, const DataBuffer& em)
{
    // With em of 256 bytes starting 00 01 and r of 255 starting 01, the loop checks the one zero
    // and memcmp the other 255. A full-length r skips the loop, so both forms of an RSA result are
    // accepted.
    unsigned n = r.getSize(), k = em.getSize();
    if (n > k)
        return false;
    const unsigned char* e = em.getData2();
    for (unsigned i = 0; i < k - n; ++i)
        if (e[i] != 0)
            return false;
    // An empty r matches only an all-zero em, and memcmp is then not called on a buffer that may
    // have no data.
    return n == 0 || std::memcmp(e + (k - n), r.getData2(), n) == 0;
}

// A signature's type-1 block is read only when it is the very block that
// v1_5_encode makes of the data it carries: 00 01, at least 8 FF bytes, 00
// and the data, k bytes in all. A shorter block or a shorter padding is
// room for bytes the signer never chose.
bool decodeType1(const DataBuffer& r, unsigned bits, DataBuffer& out, LogBase& log)
{
    // Decodes, encodes the recovered data again and compares the whole block, so the decoder's own
    // tolerance does not decide what is accepted. out is appended to only after the comparison has
    // succeeded.
    DataBuffer data;
    if (!Pkcs1::v1_5_decode(r.getData2(), r.getSize(), 1, bits, data, log))
        return false;
    DataBuffer em;
    // The second encoding runs with a silent log, as its failure and a mismatch are reported by
    // the one message below.
    LogNull quiet;
    if (!Pkcs1::v1_5_encode(data.getData2(), data.getSize(), 1, bits, em, quiet) || !isBlock(r, em)) {
        log.LogError("The PKCS v1.5 signature block is not in its canonical form.");
        return false;
    }
    return out.append(data);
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
    // rev already holds the reversed bytes. The result comes back without leading zeros, which
    // isBlock allows for.
    if (!Rsa2::exptMod_forSig(rev.getData2(), rev.getSize(), key, keyType, false, r, log, reversed)) {
        log.LogError(fullStop ? "Modular exponentiation failed after reversing bytes."
                              : "Modular exponentiation failed after reversing bytes");
        return false;
    }
    // Cleared because decodeType1 appends, and bytes from an earlier attempt would end up in front
    // of the new data.
    decoded.clear();
    if (!decodeType1(r, bits, decoded, log)) {
        log.LogError(fullStop ? "PKCS v1.5 decoding failed after reversing bytes."
                              : "PKCS v1.5 decoding failed after reversing bytes");
        return false;
    }
    return true;
}

// The RSA operation on a signature, the start of every check of one. A
// signature is k bytes (RFC 8017 sections 8.1.2 and 8.2.2, step 1): with
// zeros put in front, or its own leading zeros taken off, it stands for the
// same number but is not the signature the signer made.
bool openSignature(const unsigned char* sig, unsigned sigLen, rsa_key& key, int keyType, bool zeroExtend,
                   DataBuffer& out, LogBase& log)
{
    unsigned k = modulusBytes(key);
    // For a 2048-bit key 255 and 257 bytes are both refused here, before any arithmetic is done.
    // This differs from decryptAndUnpad, which fills up a short ciphertext.
    if (sigLen != k) {
        log.LogError("The signature is not as long as the modulus.");
        log.LogDataLong("signatureLen", (long)sigLen);
        log.LogDataLong("modulusLen", (long)k);
        return false;
    }
    return Rsa2::exptmod(sig, sigLen, keyType, key, zeroExtend, out, log);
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

// Wraps a finished hash, not a message: the caller has hashed already, and hashId must name the
// algorithm that was used. It goes into the DigestInfo for padding 1 and into the PSS encoding for
// padding 3.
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
        // PSS carries no DigestInfo; the hash id alone tells the encoder which algorithm to use,
        // and the verifier must be given the same one.
        if (!Pkcs1::pss_encode(hash, hashLen, hashId, bits, block, log)) {
            log.LogError("PSS encoding failed.");
            return false;
        }
    }
    else {
        DataBuffer der;
        if (!digestInfoDer(hashId, hash, hashLen, true, der, log))
            return false;
        if (!Pkcs1::v1_5_encode(der.getData2(), der.getSize(), 1, bits, block, log))
            return false;
    }
    bool ok = exptmod(block.getData2(), block.getSize(), keyType, key, zeroExtend, out, log);
    // Whatever zeroExtend says, the signature ends up k bytes long, because openSignature refuses
    // any other length. A 255-byte result for a 256-byte modulus gets one zero in front.
    unsigned k = modulusBytes(key);
    if (ok && out.getSize() < k) {
        if (log.m_verbose)
            log.LogDataLong("numNullsPrepended", (long)(k - out.getSize()));
        prependZerosTo(out, k);
    }
    return ok;
}

// The data goes into the type-1 block as it is, with no DigestInfo around it, so the recipient
// must know what it stands for. openSslUnsign gives the same bytes back.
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
    // Here zeroExtend does matter: without it a result that starts with zero bytes comes out
    // shorter than the modulus, and the length rule for signatures would refuse it.
    bool ok = exptmod(block.getData2(), block.getSize(), keyType, key, zeroExtend, out, log);
    if (log.m_verbose)
        log.LogDataLong("sigOutSize", (long)out.getSize());
    return ok;
}

// Like openSslPadAndSignHash, but with the private key and zero extension fixed. verifySslSig and
// unsignSslSig are its counterparts.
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

// The second order is tried only when the operation itself fails, as it does for a number not
// below n. With a toy modulus C001, the bytes FF 10 are too large, while 10 FF is accepted and
// sets reversed. Wrongly ordered bytes that happen to be below n succeed with a meaningless
// result, so callers must still examine the block and may have to retry themselves.
bool Rsa2::exptMod_forSig(const unsigned char* sig, unsigned sigLen, rsa_key& key, int keyType, bool zeroExtend,
                          DataBuffer& out, LogBase& log, bool& reversed)
{
    reversed = false;
    out.clear();
    if (openSignature(sig, sigLen, key, keyType, zeroExtend, out, log))
        return true;
    if (sigLen != modulusBytes(key))
        return false;  // as wrong in either byte order
    DataBuffer rev;
    rev.appendReverse(sig, sigLen, true);
    // exptmod appends, so whatever the first attempt may have left has to go.
    out.clear();
    if (openSignature(rev.getData2(), rev.getSize(), key, keyType, zeroExtend, out, log)) {
        reversed = true;
        return true;
    }
    log.LogError("Modular exponentiation failed.");
    return false;
}

namespace {

// The DER of a DigestInfo up to its digest bytes (which DER puts last),
// for one hash id and digest length: made once per thread by
// digestInfoDer and kept, as a verifier compares against it for every
// signature. A few pairs are kept; others are made each time into spare.
const std::vector<unsigned char>* digestInfoPrefix(int hashId, unsigned hashLen, std::vector<unsigned char>& spare,
                                                   LogBase& log)
{
    struct Entry {
        int id;
        unsigned len;
        std::vector<unsigned char> der;
    };
    // One cache per thread needs no lock. A deque is used because push_back leaves references to
    // its existing elements valid, so a prefix handed out earlier stays usable; a vector could
    // move its entries.
    thread_local std::deque<Entry> cache;
    for (const Entry& e : cache)
        if (e.id == hashId && e.len == hashLen)
            return &e.der;
    const std::vector<unsigned char> zeros(hashLen);
    DataBuffer der;
    if (!digestInfoDer(hashId, zeros.data(), hashLen, false, der, log) || der.getSize() < hashLen)
        return nullptr;
    // Cuts off the digest. For SHA-256 the DER has 51 bytes, and without the last 32 a prefix of
    // 19 remains.
    spare.assign(der.getData2(), der.getData2() + der.getSize() - hashLen);
    // Once the cache is full the result points into the caller's own vector, so spare must live as
    // long as the pointer is used.
    if (cache.size() >= 16)
        return &spare;
    cache.push_back(Entry{ hashId, hashLen, spare });
    return &cache.back().der;
}

}  // namespace

// The usual good signature is settled by comparing bytes, with no ASN.1 parsing. The rest runs
// only after a mismatch and can no longer set verified; it decides between false, for a malformed
// or unexpected structure, and true, for a digest that differs.
bool Rsa2::checkDigestInfo(const DataBuffer& decoded, const unsigned char* hash, unsigned hashLen, int hashId,
                           bool sshMessages, bool& verified, LogBase& log)
{
    verified = false;
    std::vector<unsigned char> spare;
    const std::vector<unsigned char>* prefix = digestInfoPrefix(hashId, hashLen, spare, log);
    if (!prefix)
        return false;
    const size_t pn = prefix->size();
    // The size is compared first, which keeps both memcmp calls inside the decoded data.
    if (decoded.getSize() == pn + hashLen && std::memcmp(decoded.getData2(), prefix->data(), pn) == 0 &&
        std::memcmp(decoded.getData2() + pn, hash, hashLen) == 0) {
        verified = true;
        return true;
    }
    // Not the expected bytes: find out why for the log and the result. A
    // DigestInfo over another digest is a checked signature that does not
    // match; one over this digest in any other form (another algorithm,
    // other parameters, more elements) is no signature of this hash.
    unsigned used = 0;
    std::unique_ptr<AsnItem> root(Der::DecodeAsn(decoded.getData2(), decoded.getSize(), used, log));
    if (!root) {
        log.LogError("Failed to ASN.1 decode signature");
        return false;
    }
    // Bytes after the outer element are refused even if that element is well formed.
    if (used != decoded.getSize()) {
        log.LogError("ASN.1 has additional data.");
        log.LogDataLong("asnLen", (long)decoded.getSize());
        log.LogDataLong("consumedLen", (long)used);
        return false;
    }
    // The sub-items belong to root and are valid only while it lives, so none is deleted here.
    AsnItem* alg = root->getSubItem_doNotDelete(0);
    AsnItem* oidItem = alg ? alg->getSubItem_doNotDelete(0) : nullptr;
    StringBuffer oid;
    if (oidItem)
        oidItem->getOidStr(oid);
    // In SSH mode a missing algorithm is not reported at this point; the checks of the second
    // element below still apply.
    if (!sshMessages) {
        if (!alg) {
            log.LogError("ASN.1 structure is invalid (1a)");
            return false;
        }
        if (!oidItem) {
            log.LogError("ASN.1 structure is invalid (1b)");
            return false;
        }
        if (log.m_verbose)
            log.LogDataSb("HashOid", oid);
    }
    AsnItem* octets = root->getSubItem_doNotDelete(1);
    if (!octets) {
        log.LogError("ASN.1 structure is invalid (1)");
        return false;
    }
    // Tag 4 is OCTET STRING, and a constructed one would hold nested elements instead of the
    // digest bytes.
    if (octets->getTag() != 4 || octets->isConstructed()) {
        log.LogError("ASN.1 structure is invalid (2)");
        return false;
    }
    // A digest of another length, such as 20 bytes where 32 are expected, counts as a wrong
    // structure and not as a mismatch. The test also bounds the memcmp that follows.
    if (octets->getDataCount() != hashLen) {
        log.LogError("ASN.1 structure is invalid (3)");
        return false;
    }
    // The digest agrees but the full comparison above did not, so something around it differs, for
    // example absent NULL parameters. The result is false, never a match.
    if (std::memcmp(octets->get_uc(), hash, hashLen) == 0) {
        log.LogError("The signature's DigestInfo is not the DER one of this hash algorithm.");
        log.LogDataSb("HashOid", oid);
        return false;
    }
    if (!sshMessages) {
        log.LogDataHex("hash", hash, hashLen);
        log.LogDataHex("asnHash", octets->get_uc(), octets->getDataCount());
        log.LogError("Hashes do not match!");
        return true;
    }
    log.LogError("Hashes do not match.");
    log.LogDataLong("hashLen", (long)hashLen);
    StringBuffer xml;
    // The XML is only an aid for the log, so a failure to produce it is dropped silently and does
    // not alter the result.
    LogNull quiet;
    if (Der::der_to_xml(decoded, false, true, xml, nullptr, quiet))
        log.LogDataSb("signatureXml", xml);
    if (oid.getSize())
        log.LogDataSb("HashAlgorithmOid", oid);
    return true;
}

// Applies the key, then checks a DigestInfo or a PSS block, with a further try in reversed byte
// order when the block does not look right. A caller must test both outputs: true with verified
// false means that the signature was readable but belongs to another hash.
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
    // The signature's bytes reversed, made only for the retries.
    DataBuffer rev;
    // Built on first use and kept; an empty rev means not built yet, which works because sigLen is
    // known to be above 0. The lambda refers to local variables and must not outlive this call.
    auto reversedSig = [&]() -> DataBuffer& {
        if (rev.getSize() == 0)
            rev.appendReverse(sig, sigLen, true);
        return rev;
    };

    if (padding == 1) {
        DataBuffer decoded;
        // exptMod_forSig has already turned the bytes round, so a decoding failure here is final.
        if (reversed) {
            if (!decodeType1(r, bits, decoded, log)) {
                log.LogError("PKCS v1.5 decode failed");
                return false;
            }
        }
        else if (r.getSize() < 2 || (r.getData2()[0] != 1 && r.getData2()[1] != 1)) {
            // The block type 01 is at index 0 when the leading zero was dropped and at index 1
            // when it was kept. With it in neither place this cannot be a type-1 block, so
            // decoding in this order is skipped.
            if (!decodeReversed(reversedSig(), key, keyType, bits, decoded, true, "Retry with reversed bytes to handle CryptoAPI produced signatures. (1)", log))
                return false;
        }
        else if (!decodeType1(r, bits, decoded, log)) {
            // The block began plausibly but was not canonical. Wrongly ordered bytes can produce
            // such a start by chance, so the other order still gets its turn.
            if (!decodeReversed(reversedSig(), key, keyType, bits, decoded, false, "Retry with reversed bytes to handle CryptoAPI produced signatures. (2)", log))
                return false;
        }
        return checkDigestInfo(decoded, hash, hashLen, hashId, false, verified, log);
    }

    // PSS: the block's first byte may be 0, which the RSA result drops.
    prependZerosTo(r, k);
    // A PSS block ends in BC. Another last byte makes decoding pointless and leads straight to the
    // reversed attempt, as does a decoder that returns false.
    if (r.getSize() && r.lastByte() == 0xBC) {
        if (Pkcs1::pss_decode(hash, hashLen, r.getData2(), r.getSize(), hashId, bits, verified, log))
            return true;
    }
    log.LogInfo("Reversing signature bytes...");
    bool rr = false;
    // r is cleared and refilled by the call, so it has to be brought to k bytes again afterwards.
    // The flag rr is needed only for the signature of the method.
    if (!exptMod_forSig(reversedSig().getData2(), reversedSig().getSize(), key, keyType, false, r, log, rr))
        return false;
    prependZerosTo(r, k);
    // This is the last attempt, so a wrong trailer is now an error, and the content is logged to
    // help with diagnosis.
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

// Compares the block's content directly with the caller's data, with no DigestInfo involved. A
// block that fails to decode is not tried again in reverse; the only reversal is the one inside
// exptMod_forSig.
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
    if (!decodeType1(r, (unsigned)key.get_ModulusBitLen(), decoded, log)) {
        log.LogError("PKCS v1.5 decoding failed");
        return false;
    }
    // A wrong length returns false, while equal length with other content returns true and leaves
    // verified false.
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

// Recovers the signed data instead of comparing it, so the caller has to judge the content. It
// goes through openSignature directly and therefore tries only the given byte order.
bool Rsa2::unsignSslSig(const unsigned char* sig, unsigned sigLen, rsa_key& key, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "unsignSslSig");
    out.clear();
    if (!sig || sigLen == 0) {
        log.LogError("Null or zero-length input");
        return false;
    }
    DataBuffer r;
    if (!openSignature(sig, sigLen, key, 0, true, r, log)) {
        log.LogError("exptmod failed.");
        return false;
    }
    if (!decodeType1(r, (unsigned)key.get_ModulusBitLen(), out, log)) {
        log.LogError("Failed to PKCS 1.5 decode.");
        log.LogDataHex("exptmod_out", r.getData2(), r.getSize());
        return false;
    }
    return true;
}

// Gives back the data inside a type-1 block and tries the reversed byte order when the first does
// not yield one. As with unsignSslSig, success says only that the block was well formed, not that
// the data is what the caller expected.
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
    // Puts back the dropped zero so that the type byte is at index 1, where the test below looks
    // for it: 255 bytes starting 01 FF become 256 starting 00 01 FF.
    if (r.getSize() + 1 == k && r.firstByte() == 1)
        prependZerosTo(r, k);
    DataBuffer rev;
    rev.appendReverse(sig, sigLen, true);
    // The operation worked only on the reversed bytes, so there is no other order left to try.
    if (reversed) {
        if (!decodeType1(r, bits, out, log)) {
            log.LogError("PKCS v1.5 decode failed");
            return false;
        }
        return true;
    }
    // No type byte in its place means that this order cannot be right, and the reversed signature
    // is tried at once.
    if (r.getSize() < 2 || r.getData2()[1] != 1) {
        if (!decodeReversed(rev, key, keyType, bits, out, true, "Retry with reversed bytes to handle CryptoAPI produced signatures. (3)", log))
            return false;
        return true;
    }
    // A failure here is not yet the answer, so its messages are kept out of the log;
    // decodeReversed logs the retry and any error of its own.
    LogNull quiet;
    if (!decodeType1(r, bits, out, quiet)) {
        if (!decodeReversed(rev, key, keyType, bits, out, false, "Retry with reversed bytes to handle CryptoAPI produced signatures. (4)", log))
            return false;
    }
    return true;
}

// Checks a signature over an already computed hash with the public exponent and in the given byte
// order only. Structural errors return false; a well-formed signature of another hash returns true
// with verified false.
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
    if (!openSignature(sig, sigLen, key, 0, false, r, log)) {
        log.LogError("exptMod failed.");
        return false;
    }
    DataBuffer decoded;
    if (!decodeType1(r, (unsigned)key.get_ModulusBitLen(), decoded, log)) {
        log.LogError("PKCS v1.5 decoding failed.");
        return false;
    }
    // "ssh-rsa" signs SHA-1, "rsa-sha2-256" and "rsa-sha2-512" (RFC 8332)
    // SHA-256 and SHA-512: the hash's length names its algorithm.
    int hashId = hashLen == 20 ? 1 : hashLen == 32 ? 7 : hashLen == 48 ? 2 : hashLen == 64 ? 3 : 0;
    // Zero stands for a length other than 20, 32, 48 or 64. A 32-byte hash selects id 7, and the
    // OID that checkDigestInfo expects follows from that id, so a signature naming another
    // algorithm does not verify.
    if (!hashId) {
        log.LogError("No SSH signature hash has this length.");
        log.LogDataLong("hashLen", (long)hashLen);
        return false;
    }
    return checkDigestInfo(decoded, hash, hashLen, hashId, true, verified, log);
}
