// PKCS#7 EnvelopedData: a fresh content key RSA-encrypted (PKCS#1 v1.5) for
// every recipient certificate and the content encrypted in CBC with PKCS#5
// padding by a Crypt2 object; opened with a recipient's private key
// (PKCS#1 v1.5 or OAEP).
#include <memory>

#include "cert/Asn1.h"
#include "cert/Certificate.h"
#include "cert/Der.h"
#include "cert/DistinguishedName.h"
#include "cert/SystemCerts.h"
#include "cert/VornX509.h"
#include "crypt2/ClsCrypt2.h"
#include "crypto/CryptDefs.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "io/DataSource.h"
#include "io/OutputDataBuffer.h"
#include "pkcs/Pkcs7.h"
#include "pubkey/Rsa2.h"
#include "pubkey/rsa_key.h"
#include "pubkey/vnPublicKey.h"

namespace {

// The first three are written by createPkcs7Enveloped; the last two are the key encryption
// algorithms that decryptContentKey accepts from a recipient.
const char* const kOidData = "1.2.840.113549.1.7.1";
const char* const kOidEnvelopedData = "1.2.840.113549.1.7.3";
const char* const kRsaEncryption = "1.2.840.113549.1.1.1";
const char* const kRsaOaep = "1.2.840.113549.1.1.7";

// Owns the reference that createNewCls hands out and drops it on every way out of the scope, so
// early returns need no release of their own. c can be null when creation fails, and users test it
// first. Keep it a plain local: a copy would drop the same reference twice.
struct CryptRef {
    ClsCrypt2* c = ClsCrypt2::createNewCls();
    ~CryptRef()
    {
        if (c) c->decRefCount();
    }
};

// SEQUENCE { version 0, IssuerAndSerialNumber, rsaEncryption, encryptedKey }.
Asn1* recipientInfo(Certificate& cert, const DataBuffer& contentKey, LogBase& log)
{
    DataBuffer spki;
    _vnPublicKey key;
    // Only RSA key transport is written, so a recipient whose certificate carries a DSA or
    // elliptic curve key ends here with null.
    if (!cert.x509().get_PublicKey(spki, log) || !key.loadAnyDer(spki, log) || !key.isRsa()) {
        log.LogError("Failed to get public key.");
        return nullptr;
    }
    DataBuffer encrypted;
    // The padding has to agree with the rsaEncryption OID written below, because a reader picks
    // its unpadding from that OID alone, as decryptContentKey does.
    if (!Rsa2::padAndEncrypt(contentKey.getData2(), contentKey.getSize(), nullptr, 0, 1, 1, *key.getRsaKey_careful(),
                             0, true, encrypted, log)) {
        log.LogError("Failed to RSA encrypt symmetric key.");
        return nullptr;
    }
    Asn1* ri = Asn1::newSequence();
    Asn1* alg = Asn1::newSequence();
    // Both sequences are tested together so that the one that was made can be released. Once
    // appended, alg belongs to ri and goes away with it.
    if (!ri || !alg) {
        if (ri) ri->decRefCount();
        if (alg) alg->decRefCount();
        return nullptr;
    }
    alg->AppendPart(Asn1::newOid(kRsaEncryption));
    alg->AppendPart(Asn1::newNull());
    ri->AppendPart(Asn1::newInteger(0));
    ri->AppendPart(Pkcs7::newIssuerAndSerial(cert, log));
    ri->AppendPart(alg);
    ri->AppendPart(Asn1::newOctetString(encrypted.getData2(), encrypted.getSize()));
    return ri;
}

}  // namespace

// Wraps one content key for each recipient but encrypts the content only once, so a further
// recipient adds a RecipientInfo and no second ciphertext. out is cleared first and written only
// by the last two steps, so an earlier failure leaves it empty.
bool Pkcs7::createPkcs7Enveloped(DataSource& content, bool releaseSource, int algId, int keyBits,
                                 ExtPtrArray& recipients, SystemCerts& /*store*/, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "createPkcs7Enveloped");
    out.clear();
    AlgorithmIdentifier alg;
    // Filled before anything else because its key length sizes the content key and its IV drives
    // the cipher. The same object is encoded into the message further down, so the reader is told
    // the very parameters used here.
    if (!ClsCrypt2::fillAlgorithmIdentifier(algId, keyBits, alg, log)) {
        log.LogError("Unsupported PKCS7 encryption algorithm");
        return false;
    }
    DataBuffer contentKey;
    contentKey.setSecure(true);
    // m_keyLength counts bits: 256 asks for 32 random bytes.
    if (!VornRand::randomBytes((unsigned)(alg.m_keyLength / 8), contentKey)) {
        log.LogError("Failed to generate a random content key.");
        return false;
    }
    Asn1Owner infos(Asn1::newSet());
    if (!infos) return false;
    for (int i = 0; i < recipients.getSize(); ++i) {
        Certificate* cert = CertificateHolder::getNthCert(recipients, i, log);
        // An entry that yields no certificate is passed over, while a certificate whose key cannot
        // wrap the content key fails the whole message.
        if (!cert) continue;
        Asn1* ri = recipientInfo(*cert, contentKey, log);
        if (!ri) {
            contentKey.secureClear();
            return false;
        }
        infos->AppendPart(ri);
    }

    // The content under the key with the identifier's cipher, key length
    // and IV, in CBC with PKCS#5 padding.
    CryptRef crypt;
    if (!crypt.c) return false;
    ClsCrypt2& c = *crypt.c;
    c.setCryptAlgorithmId(algId);
    c.put_KeyLength(alg.m_keyLength);
    // RC2 has an effective key length apart from the size of its key; here the two are kept equal.
    c.put_Rc2EffectiveKeyLength(alg.m_keyLength);
    c.put_SecretKey(contentKey);
    if (alg.m_iv.getSize()) c.put_IV(alg.m_iv);
    c.put_CipherModeInt(CIPHER_MODE_CBC);
    c.put_PaddingScheme(PAD_SCHEME_PKCS);
    DataBuffer encrypted;
    OutputDataBuffer sink(&encrypted);
    bool ok = c.encryptSourceToOutput(content, sink, nullptr, log);
    // Wiped before the result is looked at, so success and failure both pass through it. The key
    // is already wrapped for the recipients and is not needed again.
    contentKey.secureClear();
    if (!ok) {
        log.LogError("Symmetric encryption of data failed.");
        return false;
    }
    // The source is disposed of only when the caller asked for it and the encryption succeeded;
    // after a failure it is left to the caller.
    if (releaseSource) content._disposeSrc();

    DataBuffer algDer;
    if (!alg.generateEncryptAsn(algDer, log)) return false;
    unsigned used = 0;
    // The identifier comes as DER bytes, so it is decoded again to get a node that can hang in the
    // tree.
    Asn1* algNode = Asn1::DecodeToAsn(algDer.getData2(), algDer.getSize(), used, log);
    Asn1Owner eci(Asn1::newSequence());
    if (!eci || !algNode) {
        if (algNode) algNode->decRefCount();
        return false;
    }
    eci->AppendPart(Asn1::newOid(kOidData));
    eci->AppendPart(algNode);
    // The [0] is primitive and implicit: it holds the ciphertext directly, with no OCTET STRING
    // header inside.
    eci->AppendPart(Asn1::newContextSpecificPrimitive(0, encrypted.getData2(), encrypted.getSize()));

    // The recipients' SET keeps their order: encoded by hand, not sorted.
    DataBuffer riSet;
    // Only the elements are encoded here; the SET header follows below, when their total length is
    // known.
    for (int i = 0; i < infos->numAsnParts(); ++i) infos->getAsnPart(i)->EncodeToDer(riSet, false, log);
    DataBuffer edBody, eciDer;
    Asn1Owner version(Asn1::newInteger(0));
    if (!version || !version->EncodeToDer(edBody, false, log)) return false;
    if (!Der::appendHeader(Asn1::kUniversal, true, Asn1::kTagSet, riSet.getSize(), edBody)) return false;
    edBody.append(riSet);
    if (!eci->EncodeToDer(edBody, false, log)) return false;
    DataBuffer ed;
    // DER puts a length before its content, so each layer's body is finished before its header.
    // From the inside out these are the EnvelopedData SEQUENCE, the explicit [0] around it and the
    // ContentInfo SEQUENCE that starts with the content type.
    Der::appendHeader(Asn1::kUniversal, true, Asn1::kTagSequence, edBody.getSize(), ed);
    ed.append(edBody);
    DataBuffer ciBody;
    Asn1Owner oid(Asn1::newOid(kOidEnvelopedData));
    if (!oid || !oid->EncodeToDer(ciBody, false, log)) return false;
    Der::appendHeader(Asn1::kContextSpecific, true, 0, ed.getSize(), ciBody);
    ciBody.append(ed);
    Der::appendHeader(Asn1::kUniversal, true, Asn1::kTagSequence, ciBody.getSize(), out);
    return out.append(ciBody);
}

// ---- opening ----

bool Pkcs7::decryptContentKey(Pkcs7RecipientInfo& ri, DataBuffer& privateKeyDer, DataBuffer& key, LogBase& log)
{
    key.setSecure(true);
    // Cleared here and again when unwrapping fails, so a caller finds bytes in key only together
    // with a true result.
    key.secureClear();
    int padding;
    // The recipient's own OID selects the unpadding: 1 for PKCS#1 v1.5, 2 for OAEP, whose hash
    // comes from m_oaepHashId.
    if (ri.m_keyEncOid.equals(kRsaEncryption))
        padding = 1;
    else if (ri.m_keyEncOid.equals(kRsaOaep))
        padding = 2;
    else {
        log.LogError("Unsupported public key algorithm (3)");
        log.LogDataSb("keyEncryptionOid", ri.m_keyEncOid);
        return false;
    }
    _vnPublicKey pk;
    if (!pk.loadAnyDer(privateKeyDer, log) || !pk.isRsa() || !pk.isPrivateKey()) {
        log.LogError("Invalid RSA DER private key.");
        return false;
    }
    // An empty result counts as a failure too, because decryptContent derives the cipher's key
    // length from the size of this key.
    if (!Rsa2::decryptAndUnpad(ri.m_encryptedKey.getData2(), ri.m_encryptedKey.getSize(), nullptr, 0,
                               ri.m_oaepHashId, padding, false, *pk.getRsaKey_careful(), 1, true, key, log) ||
        key.getSize() == 0) {
        log.LogError("Failed to decrypt symmetric key.");
        key.secureClear();
        return false;
    }
    return true;
}

// The content with the identifier's cipher; the key length is the content
// key's, which decides between single and triple DES.
bool Pkcs7::decryptContent(DataBuffer& contentKey, DataBuffer& out, LogBase& log)
{
    CryptRef crypt;
    if (!crypt.c) return false;
    ClsCrypt2& c = *crypt.c;
    if (!c.setByAlgorithmIdentifier(m_contentAlg, log)) return false;
    // Bytes to bits: a 24-byte key gives 192 and an 8-byte key 64. This has to follow
    // setByAlgorithmIdentifier so that the unwrapped key has the last word on the length.
    c.put_KeyLength((long)(8 * contentKey.getSize()));
    c.put_SecretKey(contentKey);
    c.put_PaddingScheme(PAD_SCHEME_PKCS);
    return c.decrypt(m_encryptedContent, out, log);
}

// Works with a private key given by the caller, so no certificate is looked up; serialHex and
// issuerCN serve only to choose the RecipientInfo to unwrap.
bool Pkcs7::unEnvelope2(const StringBuffer& serialHex, const StringBuffer& issuerCN, DataBuffer& privateKeyDer,
                        DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "unEnvelope2");
    out.clear();
    if (!isEnvelopedData()) {
        log.LogError("Cannot unenvelope (2) -- not a PKCS7 EnvelopedData object.");
        return false;
    }
    if (m_recipients.getSize() == 0) {
        log.LogError("No matching RecipientInfo found.");
        return false;
    }
    // The wanted serial is put in upper case and loses its leading zero bytes: "00a1b2" becomes
    // "A1B2". The serials in the message lose theirs as well, since DER puts a 00 before a
    // positive number whose top bit is set.
    StringBuffer want(serialHex);
    want.toUpperCase();
    while (want.beginsWith("00")) want.removeChunk(0, 2);
    Pkcs7RecipientInfo* chosen = nullptr;
    for (int i = 0; i < m_recipients.getSize() && !chosen; ++i) {
        Pkcs7RecipientInfo* ri = static_cast<Pkcs7RecipientInfo*>(m_recipients.elementAt(i));
        StringBuffer serial;
        ri->m_serial.toHexString(serial);
        while (serial.beginsWith("00")) serial.removeChunk(0, 2);
        if (!serial.equals(want)) continue;
        // The issuer's common name, when the recipient names one.
        LogNull quiet;
        DistinguishedName dn;
        StringBuffer cn;
        if (dn.loadDnDer(ri->m_issuerDer, quiet)) dn.getPart("CN", cn);
        // An empty issuerCN accepts any issuer. When a name is given, an issuer that cannot be
        // decoded leaves cn empty and so does not match.
        if (cn.equals(issuerCN) || issuerCN.getSize() == 0) chosen = ri;
    }
    if (!chosen) {
        log.LogInfo("Using the last RecipientInfo by default...");
        // A missing match is not an error in itself: the last recipient is tried with the given
        // key. The list is known to have an element, as an empty one was turned away above.
        chosen = static_cast<Pkcs7RecipientInfo*>(m_recipients.lastElement());
    }
    DataBuffer key;
    if (!decryptContentKey(*chosen, privateKeyDer, key, log)) return false;
    bool ok = decryptContent(key, out, log);
    key.secureClear();
    return ok;
}

// Takes signed messages as well as enveloped ones. wasSigned is set before the signature is
// checked, so it tells the kind of message even when the result is false.
bool Pkcs7::unEnvelope3(bool verifyOnly, SystemCerts& store, DataBuffer& out, DataBuffer& certDerOut,
                        bool& /*unused*/, bool& wasSigned, LogBase& log)
{
    LogContextExitor ctx(log, "unEnvelope3");
    out.clear();
    certDerOut.clear();
    wasSigned = false;
    if (isSignedData()) {
        wasSigned = true;
        return verifyOpaqueSignature(out, store, log);
    }
    if (!isEnvelopedData()) {
        log.LogError("Cannot unenvelope (3) -- not a PKCS7 EnvelopedData object.");
        return false;
    }
    // A signed message has already returned above, so with verifyOnly there is nothing left to do
    // for an envelope and the answer is false.
    if (verifyOnly) {
        log.LogInfo("Only doing signature verification...");
        return false;
    }
    for (int i = 0; i < m_recipients.getSize(); ++i) {
        Pkcs7RecipientInfo* ri = static_cast<Pkcs7RecipientInfo*>(m_recipients.elementAt(i));
        // Recipients are tried in turn until one opens; a certificate without a usable private key
        // just moves the search on. The reference obtained here is dropped at the end of each
        // pass.
        Certificate* cert = findCert(ri->m_issuerDer, ri->m_serial, ri->m_subjectKeyId, store, true, log);
        if (!cert) continue;
        DataBuffer keyDer;
        keyDer.setSecure(true);
        bool keyElsewhere = false;
        bool ok = cert->getPrivateKeyAsDER(keyDer, keyElsewhere, log);
        DataBuffer contentKey;
        // Chaining on ok lets each step run only after the one before it succeeded, while the two
        // clears run in either case.
        ok = ok && decryptContentKey(*ri, keyDer, contentKey, log);
        keyDer.secureClear();
        ok = ok && decryptContent(contentKey, out, log);
        contentKey.secureClear();
        if (ok) certDerOut.append(cert->getDer());
        cert->decRefCount();
        if (ok) return true;
    }
    log.LogError("No certificate with private key found.");
    return false;
}
