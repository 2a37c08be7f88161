/*
 * Makes reference-counted certificates from DER, reads their names and fields, and keeps an
 * optional private key beside the parsed certificate. A copy of a parsed X.509 object is made by
 * parsing its DER again, so it shares nothing with the source. Lists hold certificates through
 * CertificateHolder, which takes one reference when it is created from a certificate and gives it
 * back in its destructor. A private key goes through the key loader first and is stored
 * re-encoded, not as the bytes that were passed in.
 */
#include "cert/Certificate.h"

#include <new>
#include <string>
#include <vector>

#include "cert/Asn1.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "pubkey/rsa_key.h"
#include "pubkey/vnPublicKey.h"

Certificate::Certificate() { m_privateKeyDer.setSecure(); }

Certificate::~Certificate() { m_privateKeyDer.secureClear(); }

Certificate* Certificate::createFromDer_refcount1(const unsigned char* der, unsigned n, LogBase& log)
{
    Certificate* c = new (std::nothrow) Certificate();
    if (!c)
        return nullptr;
    // The caller's reference is taken before parsing, so the failure path can dispose of the
    // object with decRefCount instead of delete.
    c->incRefCount();
    if (!c->m_x509.loadDer(der, n, log)) {
        c->decRefCount();
        return nullptr;
    }
    return c;
}

Certificate* Certificate::createFromX509_refcount1(const VornX509* x509, LogBase& log)
{
    if (!x509)
        return nullptr;
    return createFromDer_refcount1(x509->getDer().getData2(), x509->getDer().getSize(), log);
}

bool Certificate::getSubjectDN(XString& out, LogBase& log)
{
    StringBuffer sb;
    bool ok = m_x509.getDN(true, false, sb, log);
    out.setFromUtf8(sb.getString());
    return ok;
}

bool Certificate::getIssuerDN(XString& out, LogBase& log)
{
    StringBuffer sb;
    bool ok = m_x509.getDN(false, false, sb, log);
    out.setFromUtf8(sb.getString());
    return ok;
}

bool Certificate::getSubjectDN_noTags(XString& out, LogBase&)
{
    StringBuffer sb;
    m_x509.subjectName().toValuesOnly(sb);
    out.setFromUtf8(sb.getString());
    // The result tells whether a certificate is loaded (its DER is not empty), not whether the
    // name had any values.
    return m_x509.getDer().getSize() != 0;
}

bool Certificate::getIssuerDN_noTags(XString& out, LogBase&)
{
    StringBuffer sb;
    m_x509.issuerName().toValuesOnly(sb);
    out.setFromUtf8(sb.getString());
    return m_x509.getDer().getSize() != 0;
}

bool Certificate::getSubjectPart(const char* part, XString& out, LogBase&)
{
    StringBuffer sb;
    bool ok = m_x509.getSubjectPart(part, sb);
    out.setFromUtf8(sb.getString());
    return ok;
}

bool Certificate::getIssuerPart(const char* part, XString& out, LogBase&)
{
    StringBuffer sb;
    bool ok = m_x509.getIssuerPart(part, sb);
    out.setFromUtf8(sb.getString());
    return ok;
}

bool Certificate::getSerialNumber(XString& out, LogBase&)
{
    StringBuffer sb;
    bool ok = m_x509.get_SerialNumber(sb);
    out.setFromUtf8(sb.getString());
    return ok;
}

bool Certificate::getEmailAddress(StringBuffer& out) const
{
    out.clear();
    if (!m_x509.getSubjectPart("E", out)) {
        for (const VornX509::Extension& e : m_x509.extensions()) {
            if (e.oid != "2.5.29.17")
                continue;
            LogNull nolog;
            unsigned used = 0;
            // The extension value is a sequence of GeneralName entries. When it does not decode,
            // names is null and the loop below does not run.
            Asn1Owner names(Asn1::DecodeToAsn(e.value.getData2(), e.value.getSize(), used, nolog));
            for (int i = 0; names && i < names->numAsnParts(); ++i) {
                Asn1* gn = names->getAsnPart(i);
                // rfc822Name is the primitive context tag [1]; DNS names, addresses and the other
                // choices carry different tag numbers and are passed over.
                if (gn->tagClass() == Asn1::kContextSpecific && gn->tagNumber() == 1 && !gn->isConstructed()) {
                    DataBuffer v;
                    gn->getAsnContent(v);
                    out.append(v);
                    break;
                }
            }
        }
    }
    out.trim2();
    out.toLowerCase();
    return out.getSize() != 0;
}

bool Certificate::hasPrivateKey(bool, LogBase&) const { return m_privateKeyDer.getSize() != 0; }

bool Certificate::setPrivateKeyDer(const DataBuffer& der, LogBase& log)
{
    if (der.getSize() == 0) {
        log.LogError("Private key DER is empty.");
        return false;
    }
    // The key is loaded into a local object and must prove to be private; until the re-encoding
    // has succeeded too, a key attached earlier stays as it was.
    _vnPublicKey key;
    if (!key.loadAnyDer(der, log) || !key.isPrivateKey()) {
        log.LogError("Not a private key.");
        return false;
    }
    // The traditional form cannot say that an RSASSA-PSS key signs under
    // PSS alone: such a key is kept in PKCS#8, which names its algorithm.
    const bool pss = key.isRsa() && key.getRsaKey_careful()->m_pss.pssKey;
    DataBuffer trad;
    trad.setSecure();
    // True asks for the traditional form, false for PKCS#8. An ordinary RSA key has pss false and
    // is stored as PKCS#1; a PSS-only key has pss true and is stored as PKCS#8.
    if (!key.toPrivKeyDer(!pss, trad, log))
        return false;
    // The old key is wiped first because append adds to what the buffer holds; without this the
    // two keys would stand one after the other.
    m_privateKeyDer.secureClear();
    return m_privateKeyDer.append(trad);
}

bool Certificate::getPrivateKeyAsDER(DataBuffer& out, bool& keyElsewhere, LogBase& log)
{
    keyElsewhere = false;
    return getPrivateKeyAsDER_noCryptoAPI(out, log);
}

bool Certificate::getPrivateKeyAsDER_noCryptoAPI(DataBuffer& out, LogBase&)
{
    // The caller's buffer is wiped even when no key is attached, so a false result leaves no
    // earlier key in it.
    out.secureClear();
    out.setSecure();
    if (m_privateKeyDer.getSize() == 0)
        return false;
    return out.append(m_privateKeyDer);
}

bool Certificate::privateKeyMatches(const DataBuffer& keyDer, LogBase& log) const
{
    _vnPublicKey priv;
    LogNull nolog;
    if (!priv.loadAnyDer(keyDer, nolog))
        return false;
    // Both sides are reduced to their public half and written by the same encoder with the same
    // flag, so equal keys give equal bytes whatever form they arrived in. A key that does not load
    // or encode counts as no match.
    DataBuffer a, b;
    if (!priv.toPubKeyDer(false, a, nolog))
        return false;
    _vnPublicKey pub;
    DataBuffer spki;
    if (!m_x509.get_PublicKey(spki, log) || !pub.loadAnyDer(spki, nolog) || !pub.toPubKeyDer(false, b, nolog))
        return false;
    return a.equals(b);
}

// ---- CertificateHolder ----

CertificateHolder::CertificateHolder() : m_origin(0), m_cert(nullptr) {}

CertificateHolder::~CertificateHolder()
{
    if (m_cert)
        m_cert->decRefCount();
    m_cert = nullptr;
}

CertificateHolder* CertificateHolder::createFromCert(Certificate* cert, LogBase&)
{
    if (!cert)
        return nullptr;
    CertificateHolder* h = new (std::nothrow) CertificateHolder();
    if (!h)
        return nullptr;
    cert->incRefCount();
    h->m_cert = cert;
    return h;
}

CertificateHolder* CertificateHolder::createFromDer(const unsigned char* der, unsigned n, void*, LogBase& log)
{
    Certificate* c = Certificate::createFromDer_refcount1(der, n, log);
    if (!c)
        return nullptr;
    CertificateHolder* h = createFromCert(c, log);
    // The certificate came with one reference and the holder added a second; dropping ours leaves
    // the holder as sole owner. If no holder could be made, this frees the certificate.
    c->decRefCount();
    return h;
}

CertificateHolder* CertificateHolder::createFromVornX509(const VornX509* x509, LogBase& log)
{
    if (!x509)
        return nullptr;
    return createFromDer(x509->getDer().getData2(), x509->getDer().getSize(), nullptr, log);
}

Certificate* CertificateHolder::newCertFromX509_refcount1(const VornX509* x509, LogBase& log)
{
    return Certificate::createFromX509_refcount1(x509, log);
}

bool CertificateHolder::appendNewCertHolder(Certificate* cert, ExtPtrArray& holders, LogBase& log)
{
    CertificateHolder* h = createFromCert(cert, log);
    if (!h)
        return false;
    // The holder passes to the array only when the append succeeds; otherwise it is deleted here,
    // which also returns its reference.
    if (!holders.appendObject(h)) {
        delete h;
        return false;
    }
    return true;
}

Certificate* CertificateHolder::getNthCert(ExtPtrArray& holders, int n, LogBase& log)
{
    // The cast is unchecked, so the array must contain nothing but CertificateHolder objects.
    CertificateHolder* h = static_cast<CertificateHolder*>(holders.elementAt(n));
    return h ? h->getCertPtr(log) : nullptr;
}

void CertificateHolder::copyCertHolders(ExtPtrArray& from, ExtPtrArray& to)
{
    LogNull nolog;
    // The new holders share the certificates rather than copy them, and are added after whatever
    // the target already has. Holders without a certificate produce no entry, and m_origin is not
    // carried over: it starts at 0 again.
    for (int i = 0; i < from.getSize(); ++i)
        appendNewCertHolder(getNthCert(from, i, nolog), to, nolog);
}
