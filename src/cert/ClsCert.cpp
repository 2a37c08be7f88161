/*
 * Wraps one shared Certificate and the certificate store that goes with it. The loaders turn their
 * input into a Certificate and end in setCertificate, which swaps the reference held here and also
 * puts the certificate into the store, if there is one. The properties read the current
 * certificate under the object's lock and give empty text or false when nothing is loaded. Private
 * keys are kept in the shared Certificate itself, so a key attached through one object is seen by
 * every other object that holds the same certificate.
 */
#include "cert/ClsCert.h"

#include <new>

#include "cert/Certificate.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "io/DateParser.h"
#include "pkcs/PemCoder.h"
#include "pubkey/ClsPrivateKey.h"
#include "pubkey/vnPublicKey.h"

ClsCert::ClsCert() : m_cert(nullptr) { m_classCode = kClsCodeCert; }

ClsCert::~ClsCert()
{
    if (m_cert)
        m_cert->decRefCount();
    m_cert = nullptr;
}

ClsCert* ClsCert::createNewCls() { return new (std::nothrow) ClsCert(); }

ClsCert* ClsCert::createFromCert(Certificate* cert, LogBase& log)
{
    if (!cert)
        return nullptr;
    ClsCert* c = createNewCls();
    // setCertificate takes its own reference, so the caller keeps the one it came with. The new
    // object is dropped through deleteSelf if that fails.
    if (c && !c->setCertificate(cert, log)) {
        c->deleteSelf();
        return nullptr;
    }
    return c;
}

ClsCert* ClsCert::cloneClsCert(LogBase& log)
{
    CritSecExitor lock(this);
    ClsCert* c = createNewCls();
    if (!c)
        return nullptr;
    // The store is set before the certificate because setCertificate adds to whichever store is
    // current; this way the certificate goes into the shared store. With no certificate loaded,
    // the clone is an empty object with the same store.
    c->setSystemCerts(getSystemCertsPtr());
    if (m_cert)
        c->setCertificate(m_cert, log);
    return c;
}

ClsCert* ClsCert::findClsCertIssuer2(SystemCerts* store, LogBase& log)
{
    CritSecExitor lock(this);
    if (!m_cert || !store)
        return nullptr;
    // A self-issued certificate is its own issuer, so no search is made. The clone keeps this
    // object's store, not the one passed in.
    if (m_cert->isIssuerSelf(log))
        return cloneClsCert(log);
    Certificate* issuer = store->findIssuer(*m_cert, log);
    if (!issuer)
        return nullptr;
    ClsCert* c = createFromCert(issuer, log);
    // findIssuer handed over one reference and createFromCert took another; ours is returned
    // whether or not the object was made.
    issuer->decRefCount();
    if (c)
        c->setSystemCerts(store);
    return c;
}

bool ClsCert::setCertificate(Certificate* cert, LogBase& log)
{
    if (!cert)
        return false;
    // The new reference is taken before the old one is released because both may be the same
    // certificate: a count of 1 goes to 2 and back to 1, where the other order would reach 0 and
    // destroy it.
    cert->incRefCount();
    if (m_cert)
        m_cert->decRefCount();
    m_cert = cert;
    // Adding to the store is a side step: its result is not looked at, and the certificate is set
    // either way.
    if (getSystemCertsPtr())
        getSystemCertsPtr()->addCertificate(cert, log);
    return true;
}

bool ClsCert::loadBytes(const DataBuffer& data, LogBase& log)
{
    DataBuffer der;
    const DataBuffer* src = &data;
    // A DER certificate starts with the SEQUENCE tag 0x30. PEM starts with '-' (0x2D), and base64
    // of bytes that begin with 0x30 starts with 'M' (0x4D), so one byte tells DER from text. Empty
    // input skips this branch and is left to the parser.
    if (data.getSize() && data.byteAt(0) != 0x30) {
        // PEM or base64 text.
        StringBuffer text;
        text.append(data);
        PemCoder pem;
        LogNull nolog;
        if (text.containsSubstring("-----BEGIN")) {
            unsigned pos = 0;
            bool found = false;
            // Blocks with other labels, such as a private key placed before the certificate, are
            // passed over. The first match ends the loop, so pem still holds that block when its
            // body is read below.
            while (pem.nextBlock(text.getString(), pos, nolog))
                if (pem.m_label.containsSubstring("CERTIFICATE")) {
                    found = true;
                    break;
                }
            if (!found) {
                log.LogError("No certificate in the PEM.");
                return false;
            }
            pem.getPemBody(der);
        }
        else {
            // Line breaks are taken out so that wrapped base64 is decoded as one run.
            text.removeCharOccurances('\r');
            text.removeCharOccurances('\n');
            der.appendEncoded(text.getString(), "base64");
        }
        src = &der;
    }
    Certificate* c = Certificate::createFromDer_refcount1(src->getData2(), src->getSize(), log);
    if (!c)
        return false;
    bool ok = setCertificate(c, log);
    // setCertificate has taken its own reference; this returns the one from creation.
    c->decRefCount();
    return ok;
}

bool ClsCert::LoadFromFile(XString& path)
{
    return runMethod("LoadFromFile", [&](LogBase& log) {
        log.LogDataX("path", path);
        DataBuffer data;
        if (!data.loadFileX(path, &log))
            return false;
        return loadBytes(data, log);
    });
}

bool ClsCert::LoadFromBinary(const DataBuffer& data)
{
    return runMethod("LoadFromBinary", [&](LogBase& log) { return loadBytes(data, log); });
}

bool ClsCert::LoadPem(XString& text)
{
    return runMethod("LoadPem", [&](LogBase& log) {
        DataBuffer data;
        data.appendStr(text.getUtf8());
        return loadBytes(data, log);
    });
}

bool ClsCert::LoadPfxData(const DataBuffer& data, XString& password)
{
    // Marked before the method starts, so the password has its secure flag set during all the work
    // below.
    password.secure = true;
    return runMethod("LoadPfxData", [&](LogBase& log) {
        SystemCerts* store = getSystemCertsPtr();
        CertificateHolder* first = nullptr;
        // The PFX is unpacked by the store, so this cannot work without one. The chosen
        // certificate comes back in a holder that is ours to delete.
        if (!store || !store->addPfxSource(data, password.getUtf8(), &first, log))
            return false;
        // first may still be null after a successful call, and that counts as failure. The
        // certificate outlives the deleted holder because setCertificate takes a reference of its
        // own.
        bool ok = first && setCertificate(first->getCertPtr(log), log);
        delete first;
        return ok;
    });
}

bool ClsCert::LoadPfxFile(XString& path, XString& password)
{
    password.secure = true;
    return runMethod("LoadPfxFile", [&](LogBase& log) {
        log.LogDataX("path", path);
        DataBuffer data;
        if (!data.loadFileX(path, &log))
            return false;
        SystemCerts* store = getSystemCertsPtr();
        CertificateHolder* first = nullptr;
        // From here on the steps are those of LoadPfxData; a file that cannot be read has returned
        // before the store is touched.
        if (!store || !store->addPfxSource(data, password.getUtf8(), &first, log))
            return false;
        bool ok = first && setCertificate(first->getCertPtr(log), log);
        delete first;
        return ok;
    });
}

bool ClsCert::SetPrivateKeyPem(XString& pem)
{
    return runMethod("SetPrivateKeyPem", [&](LogBase& log) {
        if (!m_cert) {
            log.LogError("No certificate");
            return false;
        }
        _vnPublicKey key;
        DataBuffer der;
        der.setSecure();
        // False asks for PKCS#8, which names the key's algorithm; setPrivateKeyDer chooses the
        // form that is finally stored.
        if (!key.loadPem(true, pem, log) || !key.isPrivateKey() || !key.toPrivKeyDer(false, der, log)) {
            log.LogError("The PEM holds no private key.");
            return false;
        }
        // Checked before anything is stored, so a key that belongs to another certificate leaves
        // the attached one in place.
        if (!m_cert->privateKeyMatches(der, log)) {
            log.LogError("The private key does not belong to the certificate.");
            return false;
        }
        return m_cert->setPrivateKeyDer(der, log);
    });
}

bool ClsCert::setPrivateKey(ClsPrivateKey& key, LogBase& log)
{
    if (!m_cert) {
        log.LogError("No certificate");
        return false;
    }
    DataBuffer der;
    der.setSecure();
    // An empty result is refused here as well as a failed call, so both cases log the same reason.
    if (!key.getPrivateKeyDer(der, log) || der.getSize() == 0) {
        log.LogError("Private key DER is empty.");
        return false;
    }
    return m_cert->setPrivateKeyDer(der, log);
}

bool ClsCert::SetPrivateKey(ClsPrivateKey& key)
{
    return runMethod("SetPrivateKey", [&](LogBase& log) { return setPrivateKey(key, log); });
}

namespace {

void dnText(Certificate* c, bool subject, XString& out)
{
    // Cleared before the null test so that an object without a certificate gives empty text, not
    // what the caller's string held before.
    out.clear();
    if (!c)
        return;
    StringBuffer sb;
    LogNull nolog;
    c->x509().getDN(subject, false, sb, nolog);
    out.setFromUtf8(sb.getString());
}

void partText(Certificate* c, bool subject, const char* part, XString& out)
{
    out.clear();
    if (!c)
        return;
    StringBuffer sb;
    if (subject)
        c->x509().getSubjectPart(part, sb);
    else
        c->x509().getIssuerPart(part, sb);
    out.setFromUtf8(sb.getString());
}

// IMF-fixdate, with English names whatever the C library's locale.
void timeText(int64_t t, XString& out)
{
    StringBuffer sb;
    DateParser().generateHttpDate(t, sb);
    out.setFromUtf8(sb.getString());
}

}  // namespace

void ClsCert::get_SubjectDN(XString& out)
{
    CritSecExitor lock(this);
    dnText(m_cert, true, out);
}

void ClsCert::get_IssuerDN(XString& out)
{
    CritSecExitor lock(this);
    dnText(m_cert, false, out);
}

void ClsCert::get_SubjectCN(XString& out)
{
    CritSecExitor lock(this);
    partText(m_cert, true, "CN", out);
}

void ClsCert::get_SubjectO(XString& out)
{
    CritSecExitor lock(this);
    partText(m_cert, true, "O", out);
}

void ClsCert::get_IssuerCN(XString& out)
{
    CritSecExitor lock(this);
    partText(m_cert, false, "CN", out);
}

void ClsCert::get_SerialNumber(XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    if (!m_cert)
        return;
    StringBuffer sb;
    m_cert->x509().get_SerialNumber(sb);
    out.setFromUtf8(sb.getString());
}

void ClsCert::get_Sha1Thumbprint(XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    if (!m_cert)
        return;
    StringBuffer sb;
    m_cert->x509().getSha1Thumbprint(sb);
    out.setFromUtf8(sb.getString());
}

void ClsCert::get_ValidFromStr(XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    // With no certificate the text stays empty; no placeholder date is written.
    if (m_cert)
        timeText(m_cert->x509().notBefore(), out);
}

void ClsCert::get_ValidToStr(XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    if (m_cert)
        timeText(m_cert->x509().notAfter(), out);
}

bool ClsCert::get_Expired()
{
    CritSecExitor lock(this);
    LogNull nolog;
    // False has two meanings here: the certificate has not expired, or there is none. A caller
    // that must tell them apart has to check for a certificate first.
    return m_cert && m_cert->x509().isCertExpired(nolog);
}

bool ClsCert::get_SelfSigned()
{
    CritSecExitor lock(this);
    LogNull nolog;
    return m_cert && m_cert->isIssuerSelf(nolog);
}

bool ClsCert::get_HasPrivateKey()
{
    CritSecExitor lock(this);
    LogNull nolog;
    return m_cert && m_cert->hasPrivateKey(false, nolog);
}

bool ClsCert::GetEncoded(XString& base64)
{
    return runMethod("GetEncoded", [&](LogBase& log) {
        base64.clear();
        if (!m_cert) {
            log.LogError("No certificate");
            return false;
        }
        StringBuffer sb;
        // This is the bare base64 of the DER without BEGIN and END lines, which ExportCertPem
        // adds. Only the certificate is written, not an attached private key.
        m_cert->getDer().encodeDB("base64", sb);
        base64.setFromUtf8(sb.getString());
        return true;
    });
}

bool ClsCert::ExportCertPem(XString& out)
{
    return runMethod("ExportCertPem", [&](LogBase& log) {
        out.clear();
        if (!m_cert) {
            log.LogError("No certificate");
            return false;
        }
        StringBuffer sb;
        _vnPublicKey::derToPem("CERTIFICATE", m_cert->getDer(), sb, log);
        out.setFromUtf8(sb.getString());
        return true;
    });
}

bool ClsCert::ExportCertDer(DataBuffer& out)
{
    return runMethod("ExportCertDer", [&](LogBase& log) {
        // Cleared before the check, so a failed export leaves an empty buffer and a good one holds
        // exactly this certificate.
        out.clear();
        if (!m_cert) {
            log.LogError("No certificate");
            return false;
        }
        return out.append(m_cert->getDer());
    });
}
