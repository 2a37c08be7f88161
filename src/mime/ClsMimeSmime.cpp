// The MIME object's S/MIME: detached and opaque signatures, envelopes for
// one or several recipients, and the verification, decryption and
// unwrapping of received layers, with the certificates and keys of the
// object's store.
#include <memory>

#include "cert/Certificate.h"
#include "cert/ClsCert.h"
#include "cert/ClsCertChain.h"
#include "cert/ClsXmlCertVault.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/VornUuid.h"
#include "core/XString.h"
#include "crypto/CryptDefs.h"
#include "io/MemoryDataSource.h"
#include "io/VornSysTime.h"
#include "mime/ClsMime.h"
#include "mime/MimeMessage2.h"
#include "pkcs/KdfEventStop.h"
#include "pkcs/Pkcs7.h"
#include "pubkey/ClsPrivateKey.h"

namespace {

// "----=_NextPart_" and pieces of a new UUID: 41 characters in the form
// ----=_NextPart_1a2_b3c4_d5e6f7a8.b9c0d1e2.
void signedBoundary(StringBuffer& out)
{
    // The offsets below count on the dashed 8-4-4-4-12 text of a UUID. They step over the dashes
    // at 8, 13, 18 and 23, so the boundary gets hex digits and no stray dash.
    StringBuffer u;
    VornUuid::appendUuid(u);
    const char* s = u.getString();
    out.setString("----=_NextPart_");
    out.appendN(s, 3);
    out.appendChar('_');
    out.appendN(s + 3, 4);
    out.appendChar('_');
    out.appendN(s + 9, 4);
    out.appendN(s + 14, 4);
    out.appendChar('.');
    out.appendN(s + 24, 8);
}

}  // namespace

// Gives both the protocol parameter of the multipart/signed root and the content type of the
// signature part, so the two agree whichever way m_useXPkcs7 is set.
const char* ClsMime::signatureType() const
{
    return m_useXPkcs7 ? "application/x-pkcs7-signature" : "application/pkcs7-signature";
}

const char* ClsMime::opaqueType() const
{
    return m_useXPkcs7 ? "application/x-pkcs7-mime" : "application/pkcs7-mime";
}

// Called by the signing and encrypting methods before they record their certificates. The first
// such call after UnwrapSecurity drops the lists of the received message. Later calls find the
// flag down and append, so signing twice in a row leaves both signers listed.
void ClsMime::startNewLists()
{
    if (!m_unwrapDone)
        return;
    m_unwrapDone = false;
    m_unwrapInfo.clearLists();
}

// ---- certificates and keys ----

bool ClsMime::AddEncryptCert(ClsCert& cert)
{
    // The result of the merge is not looked at; a certificate that is present still joins the
    // recipients that EncryptN reads.
    return runMethod("AddEncryptCert", [&](LogBase& log) {
        mergeSysCerts(cert, log);
        Certificate* c = cert.getCertificateDoNotDelete();
        if (!c) {
            log.LogError("Certificate is empty.");
            return false;
        }
        return CertificateHolder::appendNewCertHolder(c, m_encryptCerts, log);
    });
}

// Empties the recipients for EncryptN. The certificates that get_NumEncryptCerts and
// GetEncryptCert report are held in another list and stay.
void ClsMime::ClearEncryptCerts()
{
    CritSecExitor lock(this);
    m_encryptCerts.removeAllObjects();
}

bool ClsMime::AddDecryptCert(ClsCert& cert)
{
    return runMethod("AddDecryptCert", [&](LogBase& log) { return mergeSysCerts(cert, log); });
}

bool ClsMime::SetVerifyCert(ClsCert& cert)
{
    // Does the same as AddDecryptCert: the certificate is merged into the object's store, and
    // nothing here marks it as the one Verify must use.
    return runMethod("SetVerifyCert", [&](LogBase& log) { return mergeSysCerts(cert, log); });
}

bool ClsMime::AddPfxSourceFile(XString& path, XString& password)
{
    // The password is the caller's own object, taken by reference, so the flag stays set on it
    // after the call.
    password.secure = true;
    return runMethod("AddPfxSourceFile", [&](LogBase& log) {
        log.LogDataX("path", path);
        DataBuffer pfx;
        if (!pfx.loadFileUtf8(path.getUtf8(), &log))
            return false;
        SystemCerts* store = getSystemCertsPtr();
        // With no store the call returns false and this line logs nothing; addPfxSource is not
        // reached.
        return store && store->addPfxSource(pfx, password.getUtf8(), nullptr, log);
    });
}

bool ClsMime::AddPfxSourceData(const DataBuffer& pfx, XString& password)
{
    password.secure = true;
    return runMethod("AddPfxSourceData", [&](LogBase& log) {
        SystemCerts* store = getSystemCertsPtr();
        return store && store->addPfxSource(pfx, password.getUtf8(), nullptr, log);
    });
}

bool ClsMime::UseCertVault(ClsXmlCertVault& vault)
{
    return runMethod("UseCertVault", [&](LogBase& log) {
        SystemCerts* store = getSystemCertsPtr();
        CertMgr* mgr = vault.getCertMgr();
        // Both pointers are tested before the vault's manager is dereferenced, so a missing store
        // or manager gives false.
        return store && mgr && store->addCertVault(*mgr, log);
    });
}

ClsCert* ClsMime::FindIssuer(ClsCert& cert)
{
    return runMethod("FindIssuer", [&](LogBase& log) -> ClsCert* {
        // Merged first, because the issuer is then looked up through the object's store. A failed
        // merge does not stop the search.
        mergeSysCerts(cert, log);
        XString dn;
        cert.get_SubjectDN(dn);
        log.LogDataX("subjectDN", dn);
        return cert.findClsCertIssuer2(getSystemCertsPtr(), log);
    });
}

// Counts the list shared by receiving and signing: unwrapping and verifying refill it, and a
// successful signature adds its signer.
int ClsMime::get_NumSignerCerts()
{
    CritSecExitor lock(this);
    return m_unwrapInfo.m_signerCerts.getSize();
}

// Reads m_decryptCerts, not the pending recipients. After two AddEncryptCert calls this count is
// unchanged; a successful EncryptN then copies both recipients over.
int ClsMime::get_NumEncryptCerts()
{
    CritSecExitor lock(this);
    return m_unwrapInfo.m_decryptCerts.getSize();
}

ClsCert* ClsMime::GetSignerCert(int index)
{
    return runMethod("GetSignerCert", [&](LogBase& log) -> ClsCert* {
        log.LogDataLong("index", index);
        Certificate* c = CertificateHolder::getNthCert(m_unwrapInfo.m_signerCerts, index, log);
        // An index without a certificate gives a null c, and the method returns null instead of
        // building an empty certificate object.
        ClsCert* out = c ? ClsCert::createFromCert(c, log) : nullptr;
        // Hands the object's store to the new certificate object, which otherwise would not be
        // tied to the certificates gathered here.
        if (out)
            out->setSystemCerts(getSystemCertsPtr());
        return out;
    });
}

ClsCert* ClsMime::GetEncryptCert(int index)
{
    return runMethod("GetEncryptCert", [&](LogBase& log) -> ClsCert* {
        log.LogDataLong("index", index);
        Certificate* c = CertificateHolder::getNthCert(m_unwrapInfo.m_decryptCerts, index, log);
        ClsCert* out = c ? ClsCert::createFromCert(c, log) : nullptr;
        if (out)
            out->setSystemCerts(getSystemCertsPtr());
        return out;
    });
}

ClsCertChain* ClsMime::GetSignerCertChain(int index)
{
    return runMethod("GetSignerCertChain", [&](LogBase& log) -> ClsCertChain* {
        log.LogDataLong("index", index);
        Certificate* c = CertificateHolder::getNthCert(m_unwrapInfo.m_signerCerts, index, log);
        SystemCerts* store = getSystemCertsPtr();
        // The store is dereferenced below, so it is tested together with the certificate, and one
        // message covers both cases.
        if (!c || !store) {
            log.LogError("No signer cert at the given index.");
            return nullptr;
        }
        return ClsCertChain::constructCertChain(c, *store, true, log);
    });
}

// Tells three cases apart: a null entry means the index is outside the list, an empty string means
// a signature without a time, and other text is the time itself. The text is not parsed here, so
// true means present, not well formed.
bool ClsMime::HasSignatureSigningTime(int index)
{
    return runMethodFrame("HasSignatureSigningTime", false, [&](LogBase& log) {
        log.LogDataLong("index", index);
        const char* t = m_unwrapInfo.m_signingTimes.strAt(index);
        bool has = false;
        if (!t)
            log.LogError("Index out of range.");
        else if (!*t)
            log.LogError("No timestamp included in digital signature.");
        else {
            log.LogData("timestamp", t);
            has = true;
        }
        log.LogDataLong("hasSignatureTimestamp", has ? 1 : 0);
        return has;
    });
}

bool ClsMime::GetSignatureSigningTime(int index, VornSysTime& out)
{
    return runMethod("GetSignatureSigningTime", [&](LogBase& log) {
        // Fills the output before the checks, so after a failure it holds the current time rather
        // than stale data. Callers have to go by the return value, since that time looks as valid
        // as a real signing time.
        out.getCurrentGmt();
        log.LogDataLong("index", index);
        const char* t = m_unwrapInfo.m_signingTimes.strAt(index);
        if (!t) {
            log.LogError("Index out of range.");
            return false;
        }
        if (!*t) {
            log.LogError("No timestamp included in digital signature.");
            return false;
        }
        log.LogData("timestamp", t);
        return out.fromAsnUtcDateTime(t, log);
    });
}

bool ClsMime::GetSignatureSigningTimeStr(int index, XString& out)
{
    // Cleared first, so a bad index or a signature without a time leaves an empty string, in
    // contrast to the current time that GetSignatureSigningTime leaves in its own output.
    out.clear();
    VornSysTime t;
    if (!GetSignatureSigningTime(index, t))
        return false;
    t.getRfc822StringX(out);
    return true;
}

// ---- tests ----

bool ClsMime::IsSigned()
{
    CritSecExitor lock(this);
    // Clears the log, opens the context and writes the entry lines.
    LogContextExitor ctx(this, "IsSigned");
    // A message counts as signed in either form: multipart/signed with a separate signature, or
    // opaque signed data that holds its content. The second test runs when the first fails.
    return withPart(m_log, [&](MimeMessage2& m) { return m.isMultipartSigned(m_log) || m.isSignedData(m_log); });
}

bool ClsMime::IsEncrypted()
{
    CritSecExitor lock(this);
    // Clears the log, opens the context and writes the entry lines.
    LogContextExitor ctx(this, "IsEncrypted");
    return withPart(m_log, [&](MimeMessage2& m) { return m.isEnvelopedData(m_log); });
}

// Opens no log context, unlike IsSigned, so entries already in the object's log are not cleared
// before this test.
bool ClsMime::ContainsSignedParts()
{
    CritSecExitor lock(this);
    return withPart(m_log, [&](MimeMessage2& m) { return m.containsSignedParts(m_log); });
}

bool ClsMime::ContainsEncryptedParts()
{
    CritSecExitor lock(this);
    return withPart(m_log, [&](MimeMessage2& m) { return m.containsEncryptedParts(m_log); });
}

// ---- signing ----

// The signing certificate with its private key (key attached first when
// given and the certificate has none yet).
bool ClsMime::signingCert(ClsCert& cert, ClsPrivateKey* key, bool verbose, LogBase& log)
{
    mergeSysCerts(cert, log);
    Certificate* c = cert.getCertificateDoNotDelete();
    if (!c) {
        log.LogError("Certificate is empty.");
        return false;
    }
    if (key) {
        if (verbose && m_verboseLogging)
            log.LogInfo("A passed-in private key is available.");
        // A key already in the certificate wins: when the caller passes another one, it is
        // ignored. The result of setPrivateKey is not read, because the export further down
        // decides whether a usable key is there.
        if (!c->hasPrivateKey(false, log)) {
            if (verbose && m_verboseLogging)
                log.LogInfo("The cert object does not yet have a private key.");
            cert.setPrivateKey(*key, log);
        }
    }
    // The key is exported as a test and not used for signing. The buffer is marked secure before
    // it receives the key and is wiped on success, and the export's own messages go to a null log
    // so that the caller sees one clear error.
    DataBuffer der;
    der.setSecure(true);
    bool elsewhere = false;
    LogNull quiet;
    if (!c->getPrivateKeyAsDER(der, elsewhere, quiet)) {
        log.LogError("No private key available for signing");
        return false;
    }
    der.secureClear();
    return true;
}

// Turns the current message into the first part of a new multipart/signed message. The order
// matters: check the key, take out the headers to be moved, write the entity as text, sign that
// text, and then replace the message and build the two parts from the saved text and signature.
bool ClsMime::addDetachedSignature(ClsCert& cert, ClsPrivateKey* key, bool transferHeaders, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "addDetachedSignature");
    log.LogDataLong("transferHeaders", transferHeaders ? 1 : 0);
    if (!signingCert(cert, key, true, log))
        return false;
    Certificate* c = cert.getCertificateDoNotDelete();

    // The headers have to be saved outside the message, because initNew starts a new one before
    // they are written back. Name and value share an index, and the lists free their strings.
    ExtPtrArraySb names, values;
    names.m_ownsObjects = true;
    values.m_ownsObjects = true;
    DataBuffer text;
    bool ok = withPart(log, [&](MimeMessage2& m) {
        if (transferHeaders) {
            if (m_verboseLogging)
                log.LogInfo("Transferring headers...");
            for (int i = 0; i < m.getNumHeaderFields(); ++i) {
                StringBuffer n, v;
                m.getHeaderFieldName(i, n, log);
                m.getHeaderFieldValue(i, v, log);
                // These three describe the body of the inner entity and must stay with it. The new
                // root gets its own content type, so moving them would leave the signed part
                // without its description.
                if (n.equalsIgnoreCase("content-type") || n.equalsIgnoreCase("content-disposition") ||
                    n.equalsIgnoreCase("content-transfer-encoding"))
                    continue;
                if (!names.appendString(n.getString())) {
                    log.LogError("createNewSB failed (1)");
                    return false;
                }
                if (!values.appendString(v.getString())) {
                    log.LogError("createNewSB failed (2)");
                    return false;
                }
            }
            // Runs after the loop, since removing fields while counting through them would shift
            // the indexes, and before the text is taken, so the moved headers are not part of the
            // signed bytes.
            m.removeHeaderFieldsAfterSig(log);
        }
        // This text is the exact input of the signature. It is used again below for the parsed
        // content part and for that part's signed data, so it must not change in between.
        m.getMimeTextDb(text, log);
        return true;
    });
    if (!ok)
        return false;

    // The name goes into the log and also becomes the micalg parameter of the multipart/signed
    // type, which tells a receiver which digest to compute.
    StringBuffer hashName;
    CryptDefs::hashAlg_intToStr(m_signingHashAlg, hashName);
    log.LogDataSb("digestAlgorithm", hashName);
    SystemCerts* store = getSystemCertsPtr();
    ExtPtrArray signers;
    signers.m_ownsObjects = true;
    CertificateHolder::appendNewCertHolder(c, signers, log);
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(text.getData2()), text.getSize());
    DataBuffer sig;
    // The second argument, true, asks for a detached signature, with the content left out of it;
    // convertToSigned passes false here. This step comes before initNew, so a failed signature
    // does not replace the message with an empty one.
    if (!store || !Pkcs7::createPkcs7Signature(src, true, m_signingHashAlg, true, true, *this, signers, *store, sig,
                                               log)) {
        log.LogError("createPkcs7Signature failed.");
        log.LogError("Failed to create detached signature");
        return false;
    }
    if (m_verboseLogging)
        log.LogInfo("The PCKS7 signature was created.  Now constructing the S/MIME...");

    StringBuffer boundary;
    signedBoundary(boundary);
    // From here the old message lives on in the text buffer and the saved headers. The root is
    // fetched through withPart again, because the earlier reference belongs to the message before
    // the reset.
    initNew();
    return withPart(log, [&](MimeMessage2& root) {
        _vnCharset none;
        root.setContentType("multipart/signed", "", signatureType(), hashName.getString(), none,
                            boundary.getString(), "", "", log);
        MimeMessage2* s = MimeMessage2::createNewObject();
        MimeMessage2* content = MimeMessage2::createNewObject();
        // Either allocation may have failed. Deleting a null pointer does nothing, so both can be
        // deleted without asking which one exists.
        if (!s || !content) {
            delete s;
            delete content;
            return false;
        }
        s->setContentEncoding("base64", log);
        s->setContentType(signatureType(), "smime.p7s", "", "", none, "", "", "", log);
        s->setContentDisposition("attachment", "smime.p7s", log);
        s->setMimeBodyBinary2(sig.getData2(), sig.getSize(), log);
        // The content part is parsed back from the signed text, so it carries the headers that
        // were not moved to the root.
        content->loadMimeCompleteDb(text, log);
        // Puts the saved headers on the new root in their old order. Without transferHeaders the
        // lists are empty, nothing is added here, and fields such as Subject stay inside the
        // signed part.
        for (int i = 0; i < names.getSize(); ++i)
            root.addHeaderFieldUtf8(names.strAt(i), values.strAt(i), true, log);
        // Gives the part the bytes that were signed. Text written anew from the parsed form could
        // differ in a space or a line fold, and one changed byte breaks the digest.
        content->setSignedData(text.getData2(), text.getSize());
        // The order is fixed by the multipart/signed format: first the content, then the
        // signature.
        root.addPart(content);
        root.addPart(s);
        startNewLists();
        // Signer and signing time share an index, so a time is added when the certificate was. The
        // empty text makes HasSignatureSigningTime answer false for this entry.
        if (CertificateHolder::appendNewCertHolder(c, m_unwrapInfo.m_signerCerts, log))
            m_unwrapInfo.m_signingTimes.appendString("");
        return true;
    });
}

bool ClsMime::AddDetachedSignature(ClsCert& cert)
{
    // With a null key the certificate has to bring its own private key; otherwise signingCert
    // fails before the message is touched.
    return runMethod("AddDetachedSignature",
                     [&](LogBase& log) { return addDetachedSignature(cert, nullptr, false, log); });
}

bool ClsMime::AddDetachedSignature2(ClsCert& cert, bool transferHeaderFields)
{
    return runMethod("AddDetachedSignature2",
                     [&](LogBase& log) { return addDetachedSignature(cert, nullptr, transferHeaderFields, log); });
}

bool ClsMime::AddDetachedSignaturePk(ClsCert& cert, ClsPrivateKey& key)
{
    // The key is a fallback for a certificate without one. It is attached to the caller's
    // certificate object and is not just borrowed for this call.
    return runMethod("AddDetachedSignaturePk",
                     [&](LogBase& log) { return addDetachedSignature(cert, &key, false, log); });
}

bool ClsMime::AddDetachedSignaturePk2(ClsCert& cert, ClsPrivateKey& key, bool transferHeaderFields)
{
    return runMethod("AddDetachedSignaturePk2",
                     [&](LogBase& log) { return addDetachedSignature(cert, &key, transferHeaderFields, log); });
}

namespace {

// The viewed entity, in place, becomes an application/(x-)pkcs7-mime
// entity named smime.p7m with the DER as its body.
void becomeSmimeP7m(MimeMessage2& m, const char* type, const char* smimeType, const DataBuffer& der, LogBase& log)
{
    m.setContentDisposition("attachment", "smime.p7m", log);
    m.setContentEncoding("base64", log);
    _vnCharset none;
    m.setContentType(type, "smime.p7m", "", "", none, "", smimeType, "", log);
    m.setMimeBodyBinary2(der.getData2(), der.getSize(), log);
    // The body is now the DER, so the children of a former multipart have to go. Callers have
    // already written them into the text that the DER was made from.
    m.removeSubparts();
}

}  // namespace

// Signs the entity in place, with the content inside the signature. Unlike addDetachedSignature it
// starts no new message and moves no headers: the full text, headers included, is signed, and the
// same entity then takes the result as its body.
bool ClsMime::convertToSigned(ClsCert& cert, ClsPrivateKey* key, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "convertToSigned");
    if (!signingCert(cert, key, false, log))
        return false;
    Certificate* c = cert.getCertificateDoNotDelete();
    return withPart(log, [&](MimeMessage2& m) {
        DataBuffer text;
        m.getMimeTextDb(text, log);
        StringBuffer hashName;
        CryptDefs::hashAlg_intToStr(m_signingHashAlg, hashName);
        log.LogDataSb("digestAlgorithm", hashName);
        ExtPtrArray signers;
        signers.m_ownsObjects = true;
        CertificateHolder::appendNewCertHolder(c, signers, log);
        MemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const char*>(text.getData2()), text.getSize());
        DataBuffer sig;
        SystemCerts* store = getSystemCertsPtr();
        // The second argument, false, keeps the content in the signature, as the original body is
        // about to be overwritten. The entity is rewritten after this succeeds, so a failure
        // returns before becomeSmimeP7m.
        if (!store ||
            !Pkcs7::createPkcs7Signature(src, false, m_signingHashAlg, true, true, *this, signers, *store, sig, log)) {
            log.LogError("Failed to create opaque signature.");
            return false;
        }
        becomeSmimeP7m(m, opaqueType(), "signed-data", sig, log);
        startNewLists();
        if (CertificateHolder::appendNewCertHolder(c, m_unwrapInfo.m_signerCerts, log))
            m_unwrapInfo.m_signingTimes.appendString("");
        return true;
    });
}

bool ClsMime::ConvertToSigned(ClsCert& cert)
{
    return runMethod("ConvertToSigned", [&](LogBase& log) { return convertToSigned(cert, nullptr, log); });
}

bool ClsMime::ConvertToSignedPk(ClsCert& cert, ClsPrivateKey& key)
{
    return runMethod("ConvertToSignedPk", [&](LogBase& log) { return convertToSigned(cert, &key, log); });
}

// ---- encryption ----

bool ClsMime::envelope(ExtPtrArray& recipients, LogBase& log)
{
    return withPart(log, [&](MimeMessage2& m) {
        DataBuffer text;
        m.getMimeTextDb(text, log);
        MemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const char*>(text.getData2()), text.getSize());
        DataBuffer der;
        SystemCerts* store = getSystemCertsPtr();
        if (!store || !Pkcs7::createPkcs7Enveloped(src, true, m_pkcs7CryptAlg, m_pkcs7KeyLength, recipients, *store,
                                                   der, log))
            return false;
        becomeSmimeP7m(m, opaqueType(), "enveloped-data", der, log);
        return true;
    });
}

bool ClsMime::Encrypt(ClsCert& cert)
{
    return runMethod("Encrypt", [&](LogBase& log) {
        mergeSysCerts(cert, log);
        Certificate* c = cert.getCertificateDoNotDelete();
        if (!c) {
            log.LogError("Certificate is empty.");
            return false;
        }
        // A list for this call alone, so recipients collected with AddEncryptCert play no part
        // here and stay in place for EncryptN.
        ExtPtrArray recipients;
        recipients.m_ownsObjects = true;
        CertificateHolder::appendNewCertHolder(c, recipients, log);
        if (!envelope(recipients, log))
            return false;
        // Comes after the envelope succeeded, so a failed encryption leaves the lists of the last
        // unwrap readable.
        startNewLists();
        return CertificateHolder::appendNewCertHolder(c, m_unwrapInfo.m_decryptCerts, log);
    });
}

bool ClsMime::EncryptN()
{
    return runMethodFrame("EncryptN", false, [&](LogBase& log) {
        // Without a recipient nobody could open the envelope, so an empty list is refused before
        // the message is read.
        if (m_encryptCerts.getSize() == 0) {
            log.LogError("Must first add certificates by calling AddEncryptCert one or more times.");
            return false;
        }
        if (!envelope(m_encryptCerts, log))
            return false;
        startNewLists();
        // The recipients are copied and not moved: a second EncryptN uses the same ones until
        // ClearEncryptCerts is called.
        CertificateHolder::copyCertHolders(m_encryptCerts, m_unwrapInfo.m_decryptCerts);
        return true;
    });
}

// ---- verification, decryption, unwrapping ----

bool ClsMime::UnwrapSecurity()
{
    return runMethod("UnwrapSecurity", [&](LogBase& log) {
        // The results of an earlier unwrap, verify or decrypt must go first, or old signers and
        // counts would mix with those of this message.
        m_unwrapInfo.clearLists();
        m_unwrapInfo.resetFlags();
        SystemCerts* store = getSystemCertsPtr();
        UnwrapInfo& info = m_unwrapInfo;
        withPart(log, [&](MimeMessage2& m) {
            if (store)
                m.unwrapSecurity3(info, *store, log);
            // The X- headers are written when some security was found and m_unwrapExtras is on.
            // Each kind appears if its count is above zero: two signed parts with one bad
            // signature give X-NumPartsSigned 2 and X-SignaturesValid no, with no header about
            // encryption.
            if (!info.m_foundSecurity || !m_unwrapExtras)
                return;
            if (info.m_numSigned > 0) {
                StringBuffer n;
                n.append(info.m_numSigned);
                m.addReplaceHeaderFieldUtf8("X-NumPartsSigned", n.getString(), log);
                m.addReplaceHeaderFieldUtf8("X-SignaturesValid", info.m_allSigsValid ? "yes" : "no", log);
            }
            if (info.m_numEncrypted > 0) {
                StringBuffer n;
                n.append(info.m_numEncrypted);
                m.addReplaceHeaderFieldUtf8("X-NumPartsEncrypted", n.getString(), log);
                m.addReplaceHeaderFieldUtf8("X-Decrypted", info.m_allDecrypted ? "yes" : "no", log);
            }
        });
        // Raised even when no security was found, so the next signing or encrypting call starts
        // with empty lists.
        m_unwrapDone = true;
        // A plain message counts as success, so true does not prove that anything was signed.
        // Callers who need that have to look at the signer count or use Verify, which fails on an
        // unsigned message.
        if (!info.m_foundSecurity)
            return true;
        if (info.m_numSigned > 0 && info.m_numEncrypted > 0)
            log.LogInfo("This message was signed and encrypted");
        else if (info.m_numEncrypted > 0)
            log.LogInfo("This message was encrypted, but not signed");
        else if (info.m_numSigned > 0)
            log.LogInfo("This message was signed, but not encrypted");
        if (!info.m_allSigsValid)
            log.LogError("Not all signatures were valid");
        else if (info.m_numSigned > 0)
            log.LogInfo("All signatures are valid");
        if (!info.m_allDecrypted)
            log.LogError("Not all data was decrypted");
        else if (info.m_numEncrypted > 0)
            log.LogInfo("All data successfully decrypted");
        if (info.m_numSigned > 0)
            log.LogDataLong("num_parts_signed", info.m_numSigned);
        if (info.m_numEncrypted > 0)
            log.LogDataLong("num_parts_encrypted", info.m_numEncrypted);
        // Both flags have to hold: valid signatures do not make up for one layer that could not be
        // decrypted.
        return info.m_allSigsValid && info.m_allDecrypted;
    });
}

bool ClsMime::Verify()
{
    return runMethodFrame("Verify", false, [&](LogBase& log) {
        m_unwrapInfo.clearLists();
        m_unwrapInfo.resetFlags();
        SystemCerts* store = getSystemCertsPtr();
        UnwrapInfo& info = m_unwrapInfo;
        // The flag is up just for this one call and is lowered again below, because UnwrapSecurity
        // and decryptMime work with the same info object.
        info.m_verifyOnly = true;
        withPart(log, [&](MimeMessage2& m) {
            if (store)
                m.unwrapSignedNoRecursion(info, *store, log);
        });
        info.m_verifyOnly = false;
        // An unsigned message fails here, with its own error, so that it cannot pass for a message
        // whose signatures all held.
        if (info.m_numSigned == 0) {
            log.LogError("Not a signed message");
            return false;
        }
        return info.m_foundSecurity && info.m_allSigsValid;
    });
}

// The common end of the decrypting methods; certificates and keys must be in the object's store
// before it runs. It replaces the results of earlier calls and measures success by what the layer
// turned out to be.
bool ClsMime::decryptMime(LogBase& log)
{
    LogContextExitor ctx(log, "decryptMime");
    m_unwrapInfo.clearLists();
    m_unwrapInfo.resetFlags();
    SystemCerts* store = getSystemCertsPtr();
    UnwrapInfo& info = m_unwrapInfo;
    bool wasSigned = false;
    withPart(log, [&](MimeMessage2& m) {
        if (store)
            m.unenvelope(info, *store, wasSigned, log);
    });
    bool ok;
    // Opaque signed data travels under the same MIME type as an envelope, so a call to decrypt may
    // meet a signature. The result then depends on the signatures: one valid signature and no
    // encrypted part gives true.
    if (wasSigned) {
        log.LogInfo("This was really an opaqued signed message.");
        if (info.m_numSigned == 0)
            log.LogError("Not an enveloped message");
        ok = info.m_foundSecurity && info.m_allSigsValid && info.m_numSigned > 0;
    } else {
        if (info.m_numEncrypted == 0)
            log.LogError("Not an encrypted message");
        // The count is tested along with the flag, so a message with no encrypted part fails even
        // if nothing was left undecrypted.
        ok = info.m_foundSecurity && info.m_allDecrypted && info.m_numEncrypted > 0;
    }
    logSuccessFailure2(ok, log);
    return ok;
}

bool ClsMime::Decrypt()
{
    return runMethod("Decrypt", [&](LogBase& log) { return decryptMime(log); });
}

bool ClsMime::DecryptUsingCert(ClsCert& cert)
{
    return runMethod("DecryptUsingCert", [&](LogBase& log) {
        mergeSysCerts(cert, log);
        Certificate* c = cert.getCertificateDoNotDelete();
        SystemCerts* store = getSystemCertsPtr();
        // The certificate goes into the object's store and is not taken out afterwards, so later
        // calls can use it too.
        if (!c || !store || !store->addCertificate(c, log))
            return false;
        return decryptMime(log);
    });
}

bool ClsMime::Decrypt2(ClsCert& cert, ClsPrivateKey& key)
{
    return runMethod("Decrypt2", [&](LogBase& log) {
        // Attaches the key without asking whether the certificate has one, unlike signingCert.
        // This must come before addCertificate, which passes the certificate to the store for the
        // decryption.
        bool ok = cert.setPrivateKey(key, log);
        Certificate* c = cert.getCertificateDoNotDelete();
        SystemCerts* store = getSystemCertsPtr();
        ok = ok && c && store && store->addCertificate(c, log);
        ok = ok && decryptMime(log);
        // Runs whether or not the decryption worked, and its result does not change the return
        // value.
        mergeSysCerts(cert, log);
        return ok;
    });
}

bool ClsMime::DecryptUsingPfxFile(XString& pfxPath, XString& password, ProgressEvent* progress)
{
    password.secure = true;
    return runMethod("DecryptUsingPfxFile", [&](LogBase& log) {
        // Stays alive until the lambda returns, so it spans the loading of the file, the opening
        // of the PFX and the decryption.
        KdfEventScope stop(progress, get_HeartbeatMs());
        log.LogDataX("pfxPath", pfxPath);
        DataBuffer pfx;
        if (!pfx.loadFileUtf8(pfxPath.getUtf8(), &log))
            return false;
        return decryptUsingPfx(pfx, password, log);
    });
}

bool ClsMime::DecryptUsingPfxData(const DataBuffer& pfx, XString& password, ProgressEvent* progress)
{
    password.secure = true;
    return runMethod("DecryptUsingPfxData", [&](LogBase& log) {
        KdfEventScope stop(progress, get_HeartbeatMs());
        // The buffer is const here while decryptUsingPfx takes a non-const one; the view bridges
        // this and lives until the call has returned.
        return decryptUsingPfx(DataBufferView(pfx), password, log);
    });
}

bool ClsMime::decryptUsingPfx(DataBuffer& pfx, XString& password, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "decryptUsingPfx");
    password.secure = true;
    SystemCerts* store = getSystemCertsPtr();
    // A PFX that cannot be added, for example because of a wrong password, ends the call before
    // the message is touched. One that was added stays in the store for later calls.
    if (!store || !store->addPfxSource(pfx, password.getUtf8(), nullptr, log))
        return false;
    return decryptMime(log);
}

// ---- properties ----

void ClsMime::get_SigningHashAlg(XString& out)
{
    CritSecExitor lock(this);
    StringBuffer name;
    // The name is made from the stored number, so it may be spelled differently from the text that
    // was set.
    CryptDefs::hashAlg_intToStr(m_signingHashAlg, name);
    out.clear();
    out.appendSbUtf8(name);
}

void ClsMime::put_SigningHashAlg(XString& name)
{
    CritSecExitor lock(this);
    m_signingHashAlg = CryptDefs::hashAlg_strToInt(name.getUtf8());
}

void ClsMime::get_Pkcs7CryptAlg(XString& out)
{
    CritSecExitor lock(this);
    StringBuffer name;
    CryptDefs::encryptAlg_intToStr(m_pkcs7CryptAlg, name);
    out.clear();
    out.appendSbUtf8(name);
}

void ClsMime::put_Pkcs7CryptAlg(XString& name)
{
    CritSecExitor lock(this);
    // Changes the cipher alone. The key length is a separate member that envelope passes beside
    // it, so the two have to fit together.
    m_pkcs7CryptAlg = CryptDefs::encryptAlg_strToInt(name.getUtf8());
}

void ClsMime::get_Micalg(XString& out)
{
    CritSecExitor lock(this);
    StringBuffer v;
    // Reads the parameter from the message itself, so after loading a signed message it can differ
    // from get_SigningHashAlg.
    withPart(m_log, [&](MimeMessage2& m) { m.getMicalg(v); });
    v.toLowerCase();
    out.clear();
    out.appendSbUtf8(v);
}

void ClsMime::put_Micalg(XString& name)
{
    CritSecExitor lock(this);
    // Also changes the hash for later signatures, not just the header. The inner call takes the
    // same lock again, so the lock has to allow re-entry by its thread.
    put_SigningHashAlg(name);
    // The name goes through the number and back, so the message gets the library's spelling and
    // not the caller's. An existing signature is not computed anew.
    StringBuffer canonical;
    CryptDefs::hashAlg_intToStr(m_signingHashAlg, canonical);
    withPart(m_log, [&](MimeMessage2& m) { m.setMicalg(canonical.getString(), m_log); });
}
