// S/MIME for sending (RFC 8551): the signing and encryption certificates a
// tree carries, and the three wrappers the mail manager's sending path
// builds from a prepared copy: an opaque SignedData, a detached
// multipart/signed, and an EnvelopedData.
#include "cert/Certificate.h"
#include "cert/SystemCerts.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/CryptoSettings2.h"
#include "crypto/EasyCrypt.h"
#include "crypto/vnHash.h"
#include "email/Email2.h"
#include "email/vnEmailAddress.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "io/MemoryDataSource.h"
#include "mime/BoundaryGen.h"
#include "pkcs/Pkcs7.h"
#include "pkcs/clsCades.h"

// Takes a reference on the new certificate before dropping the old one, so setting the certificate
// that is already held cannot destroy it in between. Null just clears the setting.
void Email2::setSigningCert(Certificate* cert)
{
    if (!tagOk())
        return;
    if (cert)
        cert->incRefCount();
    if (m_signingCert)
        m_signingCert->decRefCount();
    m_signingCert = cert;
}

void Email2::addEncryptCert(Certificate* cert, LogBase& log)
{
    if (!tagOk() || !cert)
        return;
    CertificateHolder::appendNewCertHolder(cert, m_encryptCerts, log);
}

// Replaces the whole list with one certificate. Because addEncryptCert ignores null, passing null
// leaves the list empty, and createPkcs7Mime then goes back to looking certificates up by
// recipient address.
void Email2::setEncryptCert(Certificate* cert, LogBase& log)
{
    clearEncryptCerts();
    addEncryptCert(cert, log);
}

void Email2::clearEncryptCerts()
{
    if (tagOk())
        m_encryptCerts.removeAllObjects();
}

// Returns only the first of the encryption certificates, although the list may hold several.
Certificate* Email2::getEncryptCert(LogBase& log)
{
    return tagOk() ? CertificateHolder::getNthCert(m_encryptCerts, 0, log) : nullptr;
}

// Reads the list that unwrapLayers fills, which holds the signers whose signatures cover the whole
// message, not those of single signed parts.
Certificate* Email2::getSignedBy(int index, LogBase& log)
{
    return tagOk() ? CertificateHolder::getNthCert(m_signedBy, index, log) : nullptr;
}

Certificate* Email2::getEncryptedBy(int index, LogBase& log)
{
    return tagOk() ? CertificateHolder::getNthCert(m_encryptedBy, index, log) : nullptr;
}

namespace {

// The signing certificate: the one set, else the store's for the From
// address (kept on the source for the next call). Null with the error.
Certificate* signingCertFor(Email2& src, SystemCerts& store, bool detached, LogBase& log)
{
    if (Certificate* c = src.getSigningCert()) {
        if (detached)
            log.LogInfo("Using pre-specified certificate.");
        return c;
    }
    if (detached)
        log.LogInfo("Searching for certificate based on email address..");
    StringBuffer from;
    src.getFromAddrUtf8(from);
    from.toLowerCase();
    Certificate* c = store.findByEmailAddr(from.getString(), false, log);
    if (!c) {
        log.LogError(detached ? "Failed to find certificate for detached digital signature"
                              : "Failed to find certificate for digital signature");
        log.LogDataSb("email_address", from);
        return nullptr;
    }
    // The source must take its own reference before the one from the store lookup is given up. In
    // the opposite order the certificate could be freed while still in use.
    src.setSigningCert(c);
    c->decRefCount();
    return src.getSigningCert();
}

// A PKCS#7 SignedData over text: attached (opaque) or detached.
bool signText(Email2& src, const StringBuffer& text, bool detached, bool embedCertChain, bool includeRootCert,
              _clsCades& cades, SystemCerts& store, DataBuffer& der, LogBase& log)
{
    Certificate* cert = signingCertFor(src, store, detached, log);
    if (!cert)
        return false;
    DataBuffer key;
    bool elsewhere = false;
    // The key is fetched only to prove that one is available, so that a missing key gets its own
    // error message. The signing call below receives the certificate and the store, not this
    // buffer.
    if (!cert->getPrivateKeyAsDER(key, elsewhere, log) || key.getSize() == 0) {
        if (detached) {
            log.LogError("No private key is available for signing (2)");
            XString dn;
            cert->getSubjectDN(dn, log);
            log.LogDataX("CertificateDN", dn);
        }
        else
            log.LogError("No private key available for signing (1)");
        return false;
    }
    // Wipes the private key bytes as soon as the check is done, before any further step that could
    // return or fail.
    key.secureClear();
    StringBuffer micalg;
    src.getMicalg(micalg);
    log.LogDataSb("micalg", micalg);
    int hashId = _vnHash::hashId(micalg.getString());
    ExtPtrArray signers;
    signers.m_ownsObjects = true;
    CertificateHolder::appendNewCertHolder(cert, signers, log);
    MemoryDataSource source;
    source.initializeMemSource(text.getString(), text.getSize());
    // The detached flag decides whether the text is carried inside the SignedData or left out. A
    // detached signature can be verified only together with exactly these bytes.
    bool ok = Pkcs7::createPkcs7Signature(source, detached, hashId, embedCertChain, includeRootCert, cades, signers,
                                          store, der, log);
    signers.removeAllObjects();
    if (!ok)
        log.LogError("Failed to create digitally signed email.");
    return ok;
}

// The charset of the wrapper: the source top node's, else its HTML or its
// plain-text alternative's.
void wrapperCharset(Email2& src, _vnCharset& out)
{
    src.getCharset(out);
    if (out.getCodePage() != 0)
        return;
    if (src.getHtmlCharset(out) && out.getCodePage() != 0)
        return;
    src.getPlainTextCharset(out);
}

// A new top-level node with the source's header and recipients whose body
// is the DER of a PKCS#7 message.
Email2* pkcs7Wrapper(Email2& src, DataBuffer& der, const char* smimeType, const char* micalg, const char* fileName,
                     LogBase& log)
{
    Email2* n = Email2::createNewObject0();
    if (!n)
        return nullptr;
    // The header is copied first and the content fields are set afterwards, so that type,
    // disposition and encoding describe the PKCS#7 body and not the source's former content.
    n->copyHeader(src, log);
    _vnCharset cs;
    wrapperCharset(src, cs);
    // Only signed data has a digest name to announce; createPkcs7Mime passes null, which is stored
    // as an empty string.
    n->setMicalg(micalg ? micalg : "");
    n->setContentTypeUtf8("application/pkcs7-mime", "smime.p7m", nullptr, micalg, cs, nullptr, smimeType, nullptr,
                          log);
    n->setContentDispositionUtf8("attachment", fileName && *fileName ? fileName : "smime.p7m", log);
    n->setContentEncodingNonRecursive("base64", log);
    n->setBodyDb(der);
    return n;
}

// Carries the certificates over to the wrapper so that it can be wrapped again. A signed wrapper
// that is encrypted next still finds the explicit encryption certificates, because createPkcs7Mime
// reads them from the node it is called on.
void copySecurityCerts(Email2& from, Email2& to, LogBase& log)
{
    to.setSigningCert(from.getSigningCert());
    for (int i = 0;; i++) {
        // The list is walked by index until the first null, which marks its end.
        Certificate* c = CertificateHolder::getNthCert(from.m_encryptCerts, i, log);
        if (!c)
            break;
        to.addEncryptCert(c, log);
    }
}

// An unset digest name is labelled sha1 in the wrapper. The default goes only into the output
// string and is not stored on the source.
void micalgOf(Email2& src, StringBuffer& out)
{
    src.getMicalg(out);
    if (out.getSize() == 0)
        out.setString("sha1");
}

}  // namespace

// Renders the message, signs the text with its content enclosed, and returns a new
// application/pkcs7-mime node. This message keeps its content, but a certificate found by From
// address stays set on it. Null means that rendering, signing or creating the node failed.
Email2* Email2::createSignedData(bool embedCertChain, bool includeRootCert, _clsCades& cades, const char* fileName,
                                 SystemCerts& store, LogBase& log)
{
    LogContextExitor ctx(log, "createSignedData");
    if (!tagOk())
        return nullptr;
    StringBuffer text;
    if (!assembleMimeBody2(*this, text, nullptr, "VNX-", nullptr, log, 0, false, true, false))
        return nullptr;
    DataBuffer der;
    if (!signText(*this, text, false, embedCertChain, includeRootCert, cades, store, der, log))
        return nullptr;
    StringBuffer micalg;
    micalgOf(*this, micalg);
    Email2* n = pkcs7Wrapper(*this, der, "signed-data", micalg.getString(), fileName, log);
    if (n)
        copySecurityCerts(*this, *n, log);
    return n;
}

// Builds a multipart/signed tree of two parts: the content, readable without S/MIME support, and
// the signature over it. Until the parts are added to the outer node, content, outer and sig are
// separate objects, so the early returns must delete them one by one.
Email2* Email2::createMultipartSigned(bool embedCertChain, bool includeRootCert, _clsCades& cades,
                                      const char* fileName, SystemCerts& store, LogBase& log)
{
    LogContextExitor ctx(log, "createMultipartSigned");
    if (!tagOk())
        return nullptr;
    // Counted on the source, before the signature part exists. That part is marked as an
    // attachment too and must not influence the X-MS-Has-Attach field set at the end.
    int numAttachments = getNumAttachments(log);
    // The content part: the message's content fields and body, parsed back
    // and rendered once more, so that the bytes signed are the bytes the
    // part renders when the message is sent (RFC 8551 section 3.1.1).
    StringBuffer first;
    if (!assembleMimeBody2(*this, first, nullptr, "VNX-", nullptr, log, 0, false, true, false))
        return nullptr;
    CryptoSettings2 cs;
    SystemCerts none;
    Email2* content = Email2::createFromMimeText2(first, true, false, cs, none, log, true);
    if (!content)
        return nullptr;
    StringBuffer signedText;
    // From here on the content node must not be changed. This same object is later added to the
    // outer message, and any difference in its rendering would break the signature.
    if (!content->assembleMimeBody2(*content, signedText, nullptr, "VNX-", nullptr, log, 1, false, false, false)) {
        VornObject::deleteObject(content);
        return nullptr;
    }
    DataBuffer der;
    // Certificate and digest name are taken from this message, not from the re-parsed content
    // node, which serves only as the source of the signed bytes.
    if (!signText(*this, signedText, true, embedCertChain, includeRootCert, cades, store, der, log)) {
        VornObject::deleteObject(content);
        return nullptr;
    }
    StringBuffer micalg;
    micalgOf(*this, micalg);
    Email2* outer = Email2::createNewObject0();
    Email2* sig = Email2::newContentOnlyPart(log);
    if (!outer || !sig) {
        VornObject::deleteObject(content);
        VornObject::deleteObject(outer);
        VornObject::deleteObject(sig);
        return nullptr;
    }
    outer->copyHeader(*this, log);
    // The copied values described the former single body. MIME allows only 7bit, 8bit or binary as
    // the encoding of a multipart, so a copied base64 would be invalid; the encoding and
    // disposition now belong to the parts.
    outer->removeHeaderField("Content-Transfer-Encoding");
    outer->removeHeaderField("Content-Disposition");
    StringBuffer boundary;
    BoundaryGen::generateBoundary(boundary);
    _vnCharset noCharset;
    outer->setMicalg(micalg.getString());
    // The protocol parameter must equal the signature part's own content type, set just below,
    // because receivers use it to recognise the signature.
    outer->setContentTypeUtf8("multipart/signed", nullptr, "application/pkcs7-signature", micalg.getString(),
                              noCharset, boundary.getString(), nullptr, nullptr, log);
    sig->setContentTypeUtf8("application/pkcs7-signature", "smime.p7s", nullptr, nullptr, noCharset, nullptr,
                            nullptr, nullptr, log);
    sig->setContentDispositionUtf8("attachment", fileName && *fileName ? fileName : "smime.p7s", log);
    sig->setContentEncodingNonRecursive("base64", log);
    sig->setBodyDb(der);
    // The order is fixed by the multipart/signed format: the signed content comes first and the
    // signature second.
    if (!outer->addPart(content) || !outer->addPart(sig)) {
        VornObject::deleteObject(outer);
        return nullptr;
    }
    copySecurityCerts(*this, *outer, log);
    if (numAttachments > 0)
        outer->setHeaderField("X-MS-Has-Attach", "yes", log);
    return outer;
}

// Encrypts the rendered message for a set of certificates. Explicitly added certificates replace
// the address lookup entirely, and the recipients are then not compared with them. Otherwise each
// To, Cc and Bcc address needs a certificate from the store.
Email2* Email2::createPkcs7Mime(int cryptAlg, int keyLength, const char* fileName, SystemCerts& store,
                                LogBase& log)
{
    LogContextExitor ctx(log, "createPkcs7Mime");
    if (!tagOk())
        return nullptr;
    StringBuffer text;
    if (!assembleMimeBody2(*this, text, nullptr, "VNX-", nullptr, log, 0, false, true, false))
        return nullptr;
    ExtPtrArray recipients;
    recipients.m_ownsObjects = true;
    bool explicitCerts = m_encryptCerts.getSize() > 0;
    if (explicitCerts) {
        log.LogInfo("Using explicit certificates for encryption.");
        CertificateHolder::copyCertHolders(m_encryptCerts, recipients);
    }
    else {
        log.LogInfo("Searching for encryption certificates based on recipient email addresses.");
        // A recipient is never silently left out: one missing certificate
        // fails the whole message.
        bool missing = false;
        static const char* const kAddr[3] = {"toAddr", "ccAddr", "bccAddr"};
        static const char* const kDn[3] = {"to_certDN", "cc_certDN", "bcc_certDN"};
        // Kinds 1, 2 and 3 are To, Cc and Bcc; kind - 1 selects the matching log tag, so Cc uses
        // index 1, "ccAddr" and "cc_certDN".
        for (int kind = 1; kind <= 3; kind++) {
            for (int i = 0; i < getNumRecipients(kind); i++) {
                StringBuffer addr;
                if (!getRecipientAddrUtf8(kind, i, addr) || addr.getSize() == 0)
                    continue;
                log.LogDataSb(kAddr[kind - 1], addr);
                addr.toLowerCase();
                // The lookup's own messages are discarded, since a miss is reported below together
                // with the address concerned.
                LogNull quiet;
                Certificate* c = store.findByEmailAddr(addr.getString(), false, quiet);
                if (!c) {
                    log.LogDataSb("NoCertificateFound", addr);
                    // The loop goes on after a miss so that the log names every address without a
                    // certificate. If two of three recipients lack one, both appear before the
                    // call fails.
                    missing = true;
                    continue;
                }
                XString dn;
                c->getSubjectDN(dn, log);
                log.LogDataX(kDn[kind - 1], dn);
                CertificateHolder::appendNewCertHolder(c, recipients, log);
                // Gives up the reference obtained from the lookup, once the certificate has been
                // added to the recipient list.
                c->decRefCount();
            }
        }
        if (missing) {
            log.LogError("Failed to find one or more certificates for encryption");
            recipients.removeAllObjects();
            return nullptr;
        }
    }
    if (explicitCerts)
        log.LogInfo("Using explicitly specified certificates...");
    MemoryDataSource source;
    source.initializeMemSource(text.getString(), text.getSize());
    DataBuffer der;
    bool ok = Pkcs7::createPkcs7Enveloped(source, false, cryptAlg, keyLength, recipients, store, der, log);
    recipients.removeAllObjects();
    if (!ok) {
        log.LogError("Failed to encrypt message");
        return nullptr;
    }
    Email2* n = pkcs7Wrapper(*this, der, "enveloped-data", nullptr, fileName, log);
    if (n)
        copySecurityCerts(*this, *n, log);
    return n;
}

// ---- password encryption of every body ----

void Email2::aesStandardEncryptAnsi(const char* password, LogBase& log, int depth)
{
    if (!tagOk() || depth > kMaxDepth)
        return;
    if (m_bodyData.getSize() > 0) {
        DataBuffer enc;
        // The first two arguments must stay equal to those in aesStandardDecryptAnsi, or existing
        // bodies can no longer be decrypted.
        EasyCrypt::encryptData(2, 128, password, m_bodyData.getData2(), m_bodyData.getSize(), enc, log);
        StringBuffer b64;
        enc.encodeDB("base64", b64);
        m_bodyData.clear();
        m_bodyData.append(b64);
        // The old encoding has to be saved before the next call replaces it with base64;
        // decryption restores it from this header field.
        StringBuffer original(m_sbEncoding.getString());
        setHeaderField("x-original-encoding", original.getString(), log);
        setContentEncodingNonRecursive("base64", log);
    }
    for (int i = 0; i < getNumParts(); i++)
        if (Email2* p = getPart(i))
            p->aesStandardEncryptAnsi(password, log, depth + 1);
}

// Undoes aesStandardEncryptAnsi in reverse order: base64 text to cipher bytes, cipher bytes to
// plain body, then the saved transfer encoding.
void Email2::aesStandardDecryptAnsi(const char* password, LogBase& log, int depth)
{
    if (!tagOk() || depth > kMaxDepth)
        return;
    DataBuffer enc;
    StringBuffer b64;
    b64.append(m_bodyData);
    enc.appendEncoded(b64.getString(), "base64");
    DataBuffer plain;
    EasyCrypt::decryptData(2, 128, password, enc.getData2(), enc.getSize(), plain, log);
    m_bodyData.clear();
    m_bodyData.append(plain);
    StringBuffer original;
    // Must be read before the field is removed below, as it is the only record of the former
    // encoding.
    getHeaderFieldUtf8("x-original-encoding", original, log);
    setContentEncodingNonRecursive(original.getString(), log);
    removeHeaderField("x-original-encoding");
    for (int i = 0; i < getNumParts(); i++)
        if (Email2* p = getPart(i))
            p->aesStandardDecryptAnsi(password, log, depth + 1);
}
