// The e-mail object's S/MIME side: the send flags and algorithms the mail
// manager's sending path reads, the signing and encryption certificates,
// what unwrapping found on load, and the global key digest.
#include "cert/ClsCert.h"
#include "cert/ClsCertChain.h"
#include "cert/ClsXmlCertVault.h"
#include "cert/Certificate.h"
#include "core/DataBuffer.h"
#include "crypto/CryptDefs.h"
#include "crypto/Md5.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "frame/LogBase.h"
#include "pubkey/ClsPrivateKey.h"

// Manages the S/MIME settings used for sending and reports what was found when a received message
// was unwrapped. Send flags, the digest name and the signing and encryption certificates are kept
// in the Email2 tree, while the algorithm numbers are fields of ClsEmail. Certificates for
// decryption go to the system certificate store instead, which is also where issuers are looked
// up, so they can be supplied without a message. Signing certificates go to both places. The
// signer and encrypter getters look at the first certificate, index 0.
bool ClsEmail::get_SendSigned()
{
    CritSecExitor lock(this);
    return m_email && m_email->tagOk() && m_email->getSendSigned();
}

void ClsEmail::put_SendSigned(bool b)
{
    CritSecExitor lock(this);
    if (m_email)
        m_email->setSendSigned(b);
}

bool ClsEmail::get_SendEncrypted()
{
    CritSecExitor lock(this);
    return m_email && m_email->tagOk() && m_email->getSendEncrypted();
}

void ClsEmail::put_SendEncrypted(bool b)
{
    CritSecExitor lock(this);
    if (m_email)
        m_email->setSendEncrypted(b);
}

// Reads the name held in the tree, not m_signingHashAlg. "sha1" is the answer when there is no
// usable tree or the tree has no name set.
void ClsEmail::get_SigningHashAlg(XString& out)
{
    CritSecExitor lock(this);
    StringBuffer micalg;
    if (m_email && m_email->tagOk())
        m_email->getMicalg(micalg);
    out.setFromUtf8(micalg.getSize() ? micalg.getString() : "sha1");
}

// Stores the choice twice, as a number in this object and as the canonical name in the tree, which
// get_SigningHashAlg reads; the two must be changed together. "SHA-256 " loses its hyphen, space
// and capitals and is looked up as "sha256". Without a usable tree nothing changes, not even the
// number.
void ClsEmail::put_SigningHashAlg(XString& name)
{
    CritSecExitor lock(this);
    if (!m_email || !m_email->tagOk())
        return;
    StringBuffer n(name.getUtf8());
    n.removeCharOccurances('-');
    n.trim2();
    n.toLowerCase();
    m_signingHashAlg = CryptDefs::hashAlg_strToInt(n.getString());
    StringBuffer canonical;
    CryptDefs::hashAlg_intToStr(m_signingHashAlg, canonical);
    m_email->setMicalg(canonical.getString());
}

void ClsEmail::get_Pkcs7CryptAlg(XString& out)
{
    StringBuffer name;
    CryptDefs::encryptAlg_intToStr(m_pkcs7CryptAlg, name);
    out.setFromUtf8(name.getString());
}

// Three spellings of triple DES are mapped here directly and other names go through
// encryptAlg_strToInt. Trimming and lowercasing come first, so " 3DES" matches too. Unlike in
// put_SigningHashAlg, hyphens stay in the name and no tree is needed.
void ClsEmail::put_Pkcs7CryptAlg(XString& name)
{
    StringBuffer n(name.getUtf8());
    n.trim2();
    n.toLowerCase();
    if (n.equals("3des") || n.equals("tripledes") || n.equals("tdes"))
        m_pkcs7CryptAlg = 7;
    else
        m_pkcs7CryptAlg = CryptDefs::encryptAlg_strToInt(n.getString());
}

bool ClsEmail::get_ReceivedSigned()
{
    CritSecExitor lock(this);
    if (!m_email || !m_email->tagOk())
        return false;
    // A signature on one part of a multipart/mixed leaves the message as a
    // whole unsigned.
    return m_email->getSignedWhole() || m_email->contentType().containsSubstringNoCase("pkcs7-signature");
}

bool ClsEmail::get_ReceivedEncrypted()
{
    CritSecExitor lock(this);
    if (!m_email || !m_email->tagOk())
        return false;
    // Either sign is enough: encrypted parts counted by the tree, or a Content-Type that still
    // names pkcs7-mime, as on a message that is still in its envelope.
    return m_email->getNumEncrypted() > 0 || m_email->contentType().containsSubstringNoCase("pkcs7-mime");
}

bool ClsEmail::get_SignaturesValid()
{
    CritSecExitor lock(this);
    return m_email && m_email->tagOk() && m_email->getAllSignaturesValid();
}

bool ClsEmail::get_Decrypted()
{
    CritSecExitor lock(this);
    return m_email && m_email->tagOk() && m_email->getAllDataDecrypted();
}

// Serves both name properties. out is cleared first, so an empty string stands for no usable tree
// as well as for no certificate. Further signers or recipients after index 0 are not reported.
void ClsEmail::securityCertDn(bool signer, XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    if (!m_email || !m_email->tagOk())
        return;
    LogNull log;
    Certificate* c = signer ? m_email->getSignedBy(0, log) : m_email->getEncryptedBy(0, log);
    if (c)
        c->getSubjectDN_noTags(out, log);
}

void ClsEmail::get_SignedBy(XString& out) { securityCertDn(true, out); }

void ClsEmail::get_EncryptedBy(XString& out) { securityCertDn(false, out); }

bool ClsEmail::SetSigningCert(ClsCert& cert)
{
    return runMethod("SetSigningCert", [&](LogBase& log) {
        return verifyEmailObject(true, log) && verifyNotReadOnly(log) && useSigningCert(cert, log);
    });
}

// Uses m_email unchecked, so callers must run verifyEmailObject first, as both do. The certificate
// goes into the tree for signing and into the store for lookups. A false result can come after
// setSigningCert has taken effect, when the store is missing or does not accept the certificate.
bool ClsEmail::useSigningCert(ClsCert& cert, LogBase& log)
{
    mergeSysCerts(cert, log);
    Certificate* c = cert.getCertificateDoNotDelete();
    if (!c)
        return false;
    m_email->setSigningCert(c);
    SystemCerts* store = getSystemCertsPtr();
    return store && store->addCertificate(c, log);
}

// The key is attached to the caller's own cert object, which stays changed after the call. If cert
// rejects the key, the call ends before the e-mail's signing certificate is replaced.
bool ClsEmail::SetSigningCert2(ClsCert& cert, ClsPrivateKey& key)
{
    return runMethod("SetSigningCert2", [&](LogBase& log) {
        if (!verifyEmailObject(true, log) || !verifyNotReadOnly(log))
            return false;
        if (!cert.setPrivateKey(key, log)) {
            log.LogError("Invalid private key.");
            return false;
        }
        return useSigningCert(cert, log);
    });
}

ClsCert* ClsEmail::GetSigningCert()
{
    return runMethodFrame("GetSigningCert", false, [&](LogBase& log) -> ClsCert* {
        if (!verifyEmailObject(true, log))
            return nullptr;
        Certificate* c = m_email->getSigningCert();
        if (!c) {
            log.LogError("No signing certificate has been set for this email.");
            return nullptr;
        }
        // The tree keeps its certificate and the caller gets a new ClsCert made from it. The
        // e-mail's store is attached so that lookups starting from the returned object can draw on
        // the same certificates.
        ClsCert* out = ClsCert::createFromCert(c, log);
        if (out)
            out->setSystemCerts(getSystemCertsPtr());
        logSuccessFailure(out != nullptr);
        return out;
    });
}

bool ClsEmail::SetEncryptCert(ClsCert& cert)
{
    return runMethod("SetEncryptCert", [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        mergeSysCerts(cert, log);
        Certificate* c = cert.getCertificateDoNotDelete();
        if (!c)
            return false;
        XString dn;
        c->getSubjectDN(dn, log);
        log.LogDataX("DN", dn);
        m_email->setEncryptCert(c, log);
        return true;
    });
}

// Adds a certificate to those already held by the tree, so a message for several recipients takes
// one call for each further certificate. No certificates are merged if cert is empty or the tree
// is not usable.
bool ClsEmail::AddEncryptCert(ClsCert& cert)
{
    return runMethod("AddEncryptCert", [&](LogBase& log) {
        Certificate* c = cert.getCertificateDoNotDelete();
        if (!c || !m_email || !m_email->tagOk())
            return false;
        m_email->addEncryptCert(c, log);
        mergeSysCerts(cert, log);
        return true;
    });
}

void ClsEmail::ClearEncryptCerts()
{
    CritSecExitor lock(this);
    if (m_email)
        m_email->clearEncryptCerts();
}

ClsCert* ClsEmail::GetEncryptCert()
{
    return runMethodFrame("GetEncryptCert", false, [&](LogBase& log) -> ClsCert* {
        if (!verifyEmailObject(true, log))
            return nullptr;
        Certificate* c = m_email->getEncryptCert(log);
        if (!c) {
            log.LogError("No encrypt certificate has been set for this email.");
            return nullptr;
        }
        ClsCert* out = ClsCert::createFromCert(c, log);
        if (out)
            out->setSystemCerts(getSystemCertsPtr());
        logSuccessFailure(out != nullptr);
        return out;
    });
}

// Computes an MD5 digest over the values of five header fields, joined without separators, and
// returns it in the requested encoding. A field that is missing adds nothing. Without a usable
// tree the text stays empty, and the result is the digest of empty text, still with a return value
// of true.
bool ClsEmail::ComputeGlobalKey(XString& encoding, bool fold, XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    StringBuffer text;
    if (m_email && m_email->tagOk()) {
        LogNull log;
        // The order of the names is part of the key. Reordering, adding or dropping one changes
        // the keys of existing messages, and keys stored earlier no longer match.
        for (const char* name : {"Message-ID", "Subject", "From", "Date", "To"}) {
            StringBuffer v;
            if (m_email->getHeaderFieldUtf8(name, v, log))
                text.append(v);
        }
    }
    unsigned char d[16];
    Md5 md5;
    md5.digestString(text, d);
    unsigned n = 16;
    // Folding XORs the second half of the digest onto the first, leaving 8 bytes instead of 16:
    // 0x3C in d[0] and 0x0F in d[8] give 0x33. In hexadecimal the key shrinks from 32 characters
    // to 16.
    if (fold) {
        for (int i = 0; i < 8; i++)
            d[i] ^= d[i + 8];
        n = 8;
    }
    DataBuffer bytes;
    bytes.append(d, n);
    StringBuffer enc;
    bytes.encodeDB(encoding.getUtf8(), enc);
    out.setFromUtf8(enc.getString());
    return true;
}

// Needs no loaded message, because the certificate goes to the store and not to the tree. The
// result tells whether that one certificate was added; merging the others that come with cert runs
// in either case and does not affect it.
bool ClsEmail::SetDecryptCert(ClsCert& cert)
{
    return runMethod("SetDecryptCert", [&](LogBase& log) {
        Certificate* c = cert.getCertificateDoNotDelete();
        SystemCerts* store = getSystemCertsPtr();
        bool ok = c && store && store->addCertificate(c, log);
        mergeSysCerts(cert, log);
        return ok;
    });
}

bool ClsEmail::SetDecryptCert2(ClsCert& cert, ClsPrivateKey& key)
{
    return runMethod("SetDecryptCert2", [&](LogBase& log) {
        // A rejected key ends the call before the store is touched. An accepted one stays in the
        // caller's cert object, and it has to be there before the certificate is added.
        if (!cert.setPrivateKey(key, log))
            return false;
        Certificate* c = cert.getCertificateDoNotDelete();
        SystemCerts* store = getSystemCertsPtr();
        bool ok = c && store && store->addCertificate(c, log);
        mergeSysCerts(cert, log);
        return ok;
    });
}

bool ClsEmail::AddPfxSourceFile(XString& path, XString& password)
{
    // Set before runMethod so that the mark is in place for everything the call does with the
    // password.
    password.secure = true;
    return runMethod("AddPfxSourceFile",
                     [&](LogBase& log) { return addPfxSourceFile(path.getUtf8(), password.getUtf8(), log); });
}

bool ClsEmail::AddPfxSourceData(const DataBuffer& pfx, XString& password)
{
    password.secure = true;
    return runMethod("AddPfxSourceData", [&](LogBase& log) { return addPfxSourceBytes(pfx, password.getUtf8(), log); });
}

bool ClsEmail::UseCertVault(ClsXmlCertVault& vault)
{
    return runMethod("UseCertVault", [&](LogBase& log) { return addVaultCerts(vault.getCertMgr(), log); });
}

ClsCert* ClsEmail::FindIssuer(ClsCert& cert)
{
    return runMethod("FindIssuer", [&](LogBase& log) -> ClsCert* {
        if (!verifyEmailObject(true, log))
            return nullptr;
        // Merging first puts the certificates that came with cert into the store searched below,
        // so an issuer known only through cert can be found as well.
        mergeSysCerts(cert, log);
        return cert.findClsCertIssuer2(getSystemCertsPtr(), log);
    });
}

// Counterpart of securityCertDn that returns the certificate itself, again for index 0. Null
// covers both a missing tree and a message without such a certificate.
ClsCert* ClsEmail::securityCert(bool signer, LogBase& log)
{
    if (!verifyEmailObject(true, log))
        return nullptr;
    Certificate* c = signer ? m_email->getSignedBy(0, log) : m_email->getEncryptedBy(0, log);
    if (!c)
        return nullptr;
    ClsCert* out = ClsCert::createFromCert(c, log);
    if (out)
        out->setSystemCerts(getSystemCertsPtr());
    return out;
}

ClsCert* ClsEmail::GetSignedByCert()
{
    return runMethod("GetSignedByCert", [&](LogBase& log) { return securityCert(true, log); });
}

ClsCert* ClsEmail::GetEncryptedByCert()
{
    return runMethod("GetEncryptedByCert", [&](LogBase& log) { return securityCert(false, log); });
}

ClsCertChain* ClsEmail::GetSignedByCertChain()
{
    return runMethod("GetSignedByCertChain", [&](LogBase& log) -> ClsCertChain* {
        if (!m_email || !m_email->tagOk())
            return nullptr;
        Certificate* c = m_email->getSignedBy(0, log);
        SystemCerts* store = getSystemCertsPtr();
        // Issuers are looked up in the store, so there is no chain without it, even when the
        // signer is known.
        if (!c || !store)
            return nullptr;
        return ClsCertChain::constructCertChain(c, *store, true, log);
    });
}

bool ClsEmail::AesEncrypt(XString& password)
{
    password.secure = true;
    return runMethod("AesEncrypt", [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        // The password is passed in its ANSI form. AesDecrypt converts it in the same way, and the
        // two must stay alike for a message to decrypt with the password it was encrypted with.
        m_email->aesStandardEncryptAnsi(password.getAnsi(), log);
        return true;
    });
}

bool ClsEmail::AesDecrypt(XString& password)
{
    password.secure = true;
    return runMethod("AesDecrypt", [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        m_email->aesStandardDecryptAnsi(password.getAnsi(), log);
        return true;
    });
}
