// Certificates and keys of the Crypt2 object (signing, decrypting,
// verifying and recipient certificates, PFX sources for its store) and the
// "pki" algorithm: PKCS#7 EnvelopedData for the encryption certificates,
// opened with a certificate's private key.
#include <memory>

#include "cert/Certificate.h"
#include "cert/ClsCert.h"
#include "cert/ClsXmlCertVault.h"
#include "crypt2/ClsCrypt2.h"
#include "crypto/CryptDefs.h"
#include "frame/LogBase.h"
#include "io/MemoryDataSource.h"
#include "pkcs/Pkcs7.h"
#include "pubkey/ClsPrivateKey.h"

// The slot holds one reference of its own, and either side may be null. Passing null empties the
// slot.
void ClsCrypt2::setCertRef(Certificate*& slot, Certificate* cert)
{
    // Taken before the old reference is dropped, because both may be the same certificate. With a
    // count of 1 it goes to 2 and back to 1; the other way round it would reach 0 while still
    // needed.
    if (cert) cert->incRefCount();
    if (slot) slot->decRefCount();
    slot = cert;
}

// ---- certificates ----

bool ClsCrypt2::setSigningCert(ClsCert& cert, LogBase& log)
{
    CritSecExitor lock(this);
    mergeSysCerts(cert, log);
    // Emptied before the new certificate is known to exist. After a failed call the object has no
    // signing certificate, and createSignature says so instead of signing with the previous one.
    setCertRef(m_signingCert, nullptr);
    // A borrowed pointer. setCertRef below takes a reference of the object's own, so the caller
    // may let go of cert after the call.
    Certificate* c = cert.getCertificateDoNotDelete();
    if (!c) {
        log.LogError("No certificate");
        return false;
    }
    XString dn, serial;
    c->getSubjectDN(dn, log);
    c->getSerialNumber(serial, log);
    log.LogDataX("SubjectDN", dn);
    log.LogDataX("SerialNumber", serial);
    setCertRef(m_signingCert, c);
    // A missing key is logged but does not fail the call. createSignature tries to fetch the key
    // again and refuses to sign without it.
    if (!c->hasPrivateKey(false, log)) log.LogError("Certificate may not have a private key.");
    return true;
}

bool ClsCrypt2::SetSigningCert(ClsCert& cert)
{
    return runMethod("SetSigningCert", [&](LogBase& log) { return setSigningCert(cert, log); });
}

bool ClsCrypt2::SetSigningCert2(ClsCert& cert, ClsPrivateKey& key)
{
    return runMethod("SetSigningCert2", [&](LogBase& log) {
        // The key is put into the caller's cert object, which keeps it after the call. This has to
        // come first so that the key test in setSigningCert finds it; if it fails, the previous
        // signing certificate stays.
        if (!cert.setPrivateKey(key, log)) return false;
        return setSigningCert(cert, log);
    });
}

bool ClsCrypt2::SetDecryptCert(ClsCert& cert)
{
    return runMethod("SetDecryptCert", [&](LogBase& log) {
        Certificate* c = cert.getCertificateDoNotDelete();
        // A key left by SetDecryptCert2 belongs to the earlier certificate. Once it is wiped,
        // decryptPkcs7_New takes the key from the new certificate.
        m_decryptKey.secureClear();
        // A null certificate empties the slot, after which decryptPkcs7_New searches the store for
        // a match.
        setCertRef(m_decryptCert, c);
        mergeSysCerts(cert, log);
        if (!c) log.LogError("No certificate");
        return c != nullptr;
    });
}

bool ClsCrypt2::SetDecryptCert2(ClsCert& cert, ClsPrivateKey& key)
{
    return runMethod("SetDecryptCert2", [&](LogBase& log) {
        Certificate* c = cert.getCertificateDoNotDelete();
        // Wiped before the new key is fetched, so the old key cannot end up paired with the new
        // certificate if a step below fails.
        m_decryptKey.secureClear();
        setCertRef(m_decryptCert, c);
        mergeSysCerts(cert, log);
        if (!c) {
            log.LogError("No certificate");
            return false;
        }
        // The key is kept in m_decryptKey and not added to the certificate, unlike in
        // SetSigningCert2. It goes in through m_decryptKeyProtector, which decryptPkcs7_New must
        // use again to read it back. The plain copy in der is wiped once it has been stored.
        DataBuffer der;
        der.setSecure(true);
        if (!key.getPrivateKeyDer(der, log)) return false;
        bool ok = m_decryptKey.setSecData(m_decryptKeyProtector, der);
        der.secureClear();
        return ok;
    });
}

bool ClsCrypt2::SetVerifyCert(ClsCert& cert)
{
    // Fills no slot of its own, so there is nothing to replace on a second call; its whole effect
    // is that of mergeSysCerts.
    return runMethod("SetVerifyCert", [&](LogBase& log) { return mergeSysCerts(cert, log); });
}

bool ClsCrypt2::SetEncryptCert(ClsCert& cert)
{
    return runMethod("SetEncryptCert", [&](LogBase& log) {
        mergeSysCerts(cert, log);
        // Set starts a new list and Add extends it: Set(A) and Add(B) give two recipients, and a
        // following Set(C) leaves one. The list is emptied before the certificate is tested, so a
        // failed call leaves no recipients and pkiEncrypt then refuses to run.
        m_encryptCerts.removeAllObjects();
        Certificate* c = cert.getCertificateDoNotDelete();
        return c && CertificateHolder::appendNewCertHolder(c, m_encryptCerts, log);
    });
}

bool ClsCrypt2::AddEncryptCert(ClsCert& cert)
{
    return runMethod("AddEncryptCert", [&](LogBase& log) {
        mergeSysCerts(cert, log);
        Certificate* c = cert.getCertificateDoNotDelete();
        return c && CertificateHolder::appendNewCertHolder(c, m_encryptCerts, log);
    });
}

void ClsCrypt2::ClearEncryptCerts() { m_encryptCerts.removeAllObjects(); }

ClsCert* ClsCrypt2::GetDecryptCert()
{
    return runMethodFrame("GetDecryptCert", false, [&](LogBase& log) -> ClsCert* {
        // This is the certificate that opened the last envelope, not the one given to
        // SetDecryptCert. It is null until a "pki" decryption has succeeded, and again after one
        // that failed.
        if (!m_lastDecryptCert) return nullptr;
        ClsCert* c = ClsCert::createFromCert(m_lastDecryptCert, log);
        if (c && store()) c->setSystemCerts(store());
        return c;
    });
}

bool ClsCrypt2::AddPfxSourceData(const DataBuffer& pfx, XString& password)
{
    return runMethod("AddPfxSourceData", [&](LogBase& log) {
        // Set on the caller's own string, and before its text is read.
        password.secure = true;
        if (!store()) return false;
        return store()->addPfxSource(pfx, password.getUtf8(), nullptr, log);
    });
}

bool ClsCrypt2::AddPfxSourceFile(XString& path, XString& password)
{
    return runMethod("AddPfxSourceFile", [&](LogBase& log) {
        password.secure = true;
        DataBuffer pfx;
        if (!pfx.loadFileX(path, &log) || !store()) return false;
        return store()->addPfxSource(pfx, password.getUtf8(), nullptr, log);
    });
}

bool ClsCrypt2::UseCertVault(ClsXmlCertVault& vault)
{
    return runMethod("UseCertVault", [&](LogBase& log) {
        CertMgr* mgr = vault.getCertMgr();
        // Both the manager and its own store must exist before the vault is attached to this
        // object's store.
        if (!mgr || !mgr->store()) {
            log.LogError("The certificate vault has no certificate engine.");
            return false;
        }
        if (!store()) return false;
        return store()->addCertVault(*mgr, log);
    });
}

void ClsCrypt2::get_Pkcs7CryptAlg(XString& out)
{
    StringBuffer name;
    CryptDefs::encryptAlg_intToStr(m_pkcs7CryptAlgId, name);
    out.setFromSbUtf8(name);
}

void ClsCrypt2::put_Pkcs7CryptAlg(XString& name)
{
    // Dashes are dropped and the rest is trimmed and lower-cased before the lookup, so " AES-128 "
    // is looked up as "aes128". The number found is stored without a further check here.
    StringBuffer sb;
    for (const char* p = name.getUtf8(); p && *p; ++p)
        if (*p != '-') sb.appendChar(*p);
    sb.trim2();
    sb.toLowerCase();
    m_pkcs7CryptAlgId = CryptDefs::encryptAlg_strToInt(sb.getString());
}

// ---- the "pki" algorithm ----

DataBuffer* ClsCrypt2::pkiEncrypt(DataBuffer& data, bool releaseSource, LogBase& log)
{
    // Set before the checks, so the last algorithm reads "pki" after a failed call too.
    m_lastAlgorithm.setString("pki");
    if (log.m_verbose) log.LogData("algorithm", "pki");
    if (m_encryptCerts.getSize() == 0) {
        log.LogError("No encryption certificates were specified.");
        return nullptr;
    }
    if (!store()) return nullptr;
    MemoryDataSource src;
    // The source is set up over the memory of data, so data must not be changed until the envelope
    // has been made.
    src.initializeMemSource(reinterpret_cast<const char*>(data.getData2()), data.getSize());
    // Frees the buffer on the failure returns; release at the end hands it to the caller, who must
    // delete it. A null result means failure.
    std::unique_ptr<DataBuffer> out(DataBuffer::createNewObject());
    if (!out) return nullptr;
    if (!Pkcs7::createPkcs7Enveloped(src, releaseSource, m_pkcs7CryptAlgId, m_keyLength, m_encryptCerts, *store(),
                                     *out, log))
        return nullptr;
    return out.release();
}

// Opens an envelope in one of two ways: with the certificate set by the SetDecryptCert methods and
// its key, or, without one, by a search of the store. The caller owns the returned buffer, and
// null means failure.
DataBuffer* ClsCrypt2::decryptPkcs7_New(DataBuffer& in, LogBase& log)
{
    LogContextExitor ctx(log, "decryptPkcs7");
    log.LogData("algorithm", "pki");
    m_lastAlgorithm.setString("pki");
    // Dropped at the start so that GetDecryptCert does not return the certificate of an earlier
    // message after this one fails.
    setCertRef(m_lastDecryptCert, nullptr);
    if (!store()) return nullptr;
    DataBuffer key;
    key.setSecure(true);
    // Serial number and issuer name select the recipient entry in the envelope, which may have
    // been made for several certificates.
    StringBuffer serial, issuerCN;
    if (m_decryptCert) {
        log.LogInfo("Using specific decrypt certificate.");
        XString s, cn;
        m_decryptCert->getSerialNumber(s, log);
        m_decryptCert->getIssuerPart("CN", cn, log);
        serial.append(s.getUtf8());
        issuerCN.append(cn.getUtf8());
        log.LogDataSb("certSerialNumber", serial);
        log.LogDataSb("certIssuerCN", issuerCN);
        // A key given to SetDecryptCert2 goes before the certificate's own; the certificate is
        // asked for its key when none was given.
        if (m_decryptKey.isEmpty()) {
            log.LogInfo("Getting pre-installed private key.");
            bool elsewhere = false;
            if (!m_decryptCert->getPrivateKeyAsDER(key, elsewhere, log)) {
                log.LogError("Certificate does not have a private key installed.");
                return nullptr;
            }
        } else {
            log.LogInfo("Using pre-specified private key.");
            if (!m_decryptKey.getSecData(m_decryptKeyProtector, key, log)) return nullptr;
        }
    }
    // Base64 text, with or without the PKCS7 lines, is read as its DER.
    DataBuffer decoded;
    DataBuffer* der = &in;
    // An envelope long enough to need a long-form DER length contains a byte above 7F near its
    // start, so input of 7-bit bytes is taken for text. The size test keeps empty input out of the
    // decoding.
    if (in.getSize() && in.is7bit(20000)) {
        decodeArmoredBase64(in, decoded, log);
        der = &decoded;
    }
    Pkcs7 p7;
    bool gost = false;
    bool loaded = p7.loadPkcs7Der(*der, false, nullptr, Pkcs7::kEnvelopedData, gost, *store(), log);
    if (!loaded) {
        key.secureClear();
        log.LogError("Not PKCS7 DER");
        return nullptr;
    }
    std::unique_ptr<DataBuffer> out(DataBuffer::createNewObject());
    if (!out) return nullptr;
    // The buffer will hold decrypted data, so it is marked secure before anything is written to
    // it.
    out->setSecure(true);
    bool ok;
    if (!m_decryptCert) {
        log.LogInfo("Will search for matching PFX and pre-installed certificates for PKCS7 unenvelope.");
        DataBuffer certDer;
        bool unused = false, wasSigned = false;
        // The search reports the matching certificate as DER in certDer, from which the object's
        // own reference is made below.
        ok = p7.unEnvelope3(false, *store(), *out, certDer, unused, wasSigned, log);
        if (ok && certDer.getSize()) {
            Certificate* c = Certificate::createFromDer_refcount1(certDer.getData2(), certDer.getSize(), log);
            if (c) {
                // The new certificate starts with a count of 1 and setCertRef raises it to 2.
                // Dropping the creator's reference brings it back to 1, the one that belongs to
                // the slot.
                setCertRef(m_lastDecryptCert, c);
                c->decRefCount();
            } else {
                // The data has been decrypted by then, so this is logged and the call still
                // succeeds; GetDecryptCert returns null afterwards.
                log.LogError("Failed to create last decrypt cert from DER.");
            }
        }
    } else {
        log.LogInfo("Using pre-specified certificate for PKCS7 unenvelope.");
        ok = p7.unEnvelope2(serial, issuerCN, key, *out, log);
        if (ok) setCertRef(m_lastDecryptCert, m_decryptCert);
    }
    // Wiped before the result is looked at, so success and failure both pass through here.
    key.secureClear();
    if (!ok) {
        log.LogError("Failed to unenvelope PKCS7 message");
        return nullptr;
    }
    return out.release();
}
