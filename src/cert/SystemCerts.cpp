/*
 * Keeps an indexed store of certificates, each with the origin it came from, and searches it by
 * subject, issuer or e-mail address. DER, PEM, PFX and other stores all feed addCertificateAs,
 * which drops duplicates and rescues their private keys. Lookups by name try this store first and
 * the system bundle last. Certificates handed out carry a reference that the caller must release.
 * SystemCertsHolder owns a reference to one store and forwards to it when there is one.
 */
#include "cert/SystemCerts.h"

#include <new>
#include <string>
#include <vector>

#include "cert/CertMgr.h"
#include "cert/CertRootIndex.h"
#include "cert/Certificate.h"
#include "cert/SysTrustedRoots.h"
#include "cert/TrustedRoots.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/HashMap.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "pkcs/PemCoder.h"
#include "pkcs/Pkcs12.h"
#include "pubkey/vnPublicKey.h"

SystemCerts::SystemCerts() : m_certs(ExtPtrArray::createNewObject()), m_index(HashMap::createNewObject(0))
{
    // The list frees its holders when it is deleted. A failed allocation cannot be reported from
    // here, so createWithRefcount1 checks both members.
    if (m_certs)
        m_certs->m_ownsObjects = true;
}

SystemCerts::~SystemCerts()
{
    delete m_index;
    delete m_certs;
}

SystemCerts* SystemCerts::createWithRefcount1()
{
    SystemCerts* s = new (std::nothrow) SystemCerts();
    if (!s)
        return nullptr;
    // The reference is taken before the check so that the failure path can free the object through
    // decRefCount.
    s->incRefCount();
    if (!s->m_certs || !s->m_index) {
        s->decRefCount();
        return nullptr;
    }
    return s;
}

bool SystemCerts::addCertificate(Certificate* cert, LogBase& log)
{
    return addCertificateAs(cert, kOriginApplication, log);
}

// A duplicate is a certificate with the same subject and the same DER. It counts as success, gives
// its private key to the held copy if that has none, and leaves the held origin alone: one first
// added as kOriginApplication keeps that origin when it arrives again as kOriginSystemCa.
bool SystemCerts::addCertificateAs(Certificate* cert, Origin origin, LogBase& log)
{
    if (!cert)
        return false;
    CritSecExitor lock(this);
    StringBuffer dn;
    cert->x509().getDN(true, false, dn, log);
    Certificate* held = CertRootIndex::find(*m_index, dn, &cert->getDer());
    if (held) {
        if (!held->hasPrivateKey(false, log) && cert->hasPrivateKey(false, log)) {
            DataBuffer key;
            key.setSecure();
            bool elsewhere = false;
            if (cert->getPrivateKeyAsDER(key, elsewhere, log))
                held->setPrivateKeyDer(key, log);
        }
        // Gives back the reference that find took for this method.
        held->decRefCount();
        return true;
    }
    CertificateHolder* entry = nullptr;
    if (!CertRootIndex::addCert2(*m_certs, *m_index, cert, &entry, log) || !entry)
        return false;
    // Set while the lock is still held, so no reader of the store sees the entry without its
    // proper origin.
    entry->m_origin = origin;
    return true;
}

bool SystemCerts::addCertDer(const unsigned char* der, unsigned n, LogBase& log)
{
    Certificate* c = Certificate::createFromDer_refcount1(der, n, log);
    if (!c)
        return false;
    bool ok = addCertificate(c, log);
    // The store does not use up the caller's reference, so the one from creation is dropped
    // whether or not the add succeeded.
    c->decRefCount();
    return ok;
}

namespace {

// Attaches each key to the certificate of the list whose public key matches.
void attachKeys(std::vector<Certificate*>& certs, std::vector<DataBuffer*>& keys, LogBase& log)
{
    // Each key goes to the first matching certificate that has none yet, and the search for that
    // key then stops. Of two certificates sharing a key pair, a single copy of the key reaches
    // only the first.
    for (DataBuffer* k : keys)
        for (Certificate* c : certs)
            if (!c->hasPrivateKey(false, log) && c->privateKeyMatches(*k, log)) {
                c->setPrivateKeyDer(*k, log);
                break;
            }
}

void releaseAll(std::vector<Certificate*>& certs, std::vector<DataBuffer*>& keys)
{
    for (Certificate* c : certs)
        c->decRefCount();
    for (DataBuffer* k : keys) {
        // Wiped before being freed, because the buffers hold unencrypted private keys.
        k->secureClear();
        delete k;
    }
    certs.clear();
    keys.clear();
}

}  // namespace

bool SystemCerts::addPemSource(XString& pemOrPath, XString& password, CertificateHolder** first, LogBase& log,
                               Origin origin)
{
    LogContextExitor ctx(log, "addPemSource");
    password.secure = true;
    if (first)
        *first = nullptr;
    StringBuffer text(pemOrPath.getUtf8());
    // The argument is PEM text if it contains a BEGIN marker, and a file path otherwise.
    if (!text.containsSubstring("-----BEGIN")) {
        DataBuffer raw;
        if (!raw.loadFileUtf8(pemOrPath.getUtf8(), &log))
            return false;
        text.clear();
        text.append(raw);
    }
    std::vector<Certificate*> certs;
    std::vector<DataBuffer*> keys;
    PemCoder pem;
    LogNull nolog;
    unsigned pos = 0;
    for (;;) {
        // Remembers where the search began, because a key block is cut out of the text by
        // position. With before 0, a preamble of 20 and pos 500, the block is the 480 bytes from
        // offset 20.
        unsigned before = pos;
        // Running out of blocks is the normal end of the loop, so it is kept out of the log.
        if (!pem.nextBlock(text.getString(), pos, nolog))
            break;
        if (pem.m_label.equals("CERTIFICATE") || pem.m_label.equals("TRUSTED CERTIFICATE") ||
            pem.m_label.equals("X509 CERTIFICATE")) {
            DataBuffer der;
            pem.getPemBody(der);
            Certificate* c = Certificate::createFromDer_refcount1(der.getData2(), der.getSize(), log);
            // A certificate that cannot be read is skipped, and the rest of the text is still
            // imported.
            if (c)
                certs.push_back(c);
        }
        else if (pem.m_label.containsSubstring("PRIVATE KEY")) {
            unsigned start = before + pem.m_preamble.getSize();
            XString block;
            block.setFromUtf8N(text.getString() + start, pos - start);
            _vnPublicKey key;
            DataBuffer* der = DataBuffer::createNewObject();
            if (!der)
                continue;
            der->setSecure();
            // loadPem2 gets the whole block with its password rather than the decoded body. A key
            // that fails to load is dropped without failing the import.
            if (key.loadPem2(true, password, block, log) && key.toPrivKeyDer(false, *der, log))
                keys.push_back(der);
            else
                delete der;
        }
    }
    if (certs.empty()) {
        log.LogError("No certificates found in the PEM.");
        releaseAll(certs, keys);
        return false;
    }
    // Keys must be attached before the certificates are added, since addCertificateAs passes a key
    // on to a copy already held.
    attachKeys(certs, keys, log);
    for (Certificate* c : certs)
        addCertificateAs(c, origin, log);
    // Done before releaseAll, which gives up the references in certs. This is the first
    // certificate of the text, with or without a key.
    if (first)
        *first = CertificateHolder::createFromCert(certs[0], log);
    releaseAll(certs, keys);
    return true;
}

bool SystemCerts::addPfxSource(const DataBuffer& pfx, const char* password, CertificateHolder** first, LogBase& log,
                               Origin origin)
{
    LogContextExitor ctx(log, "addPfxSource");
    if (first)
        *first = nullptr;
    if (pfx.getSize() == 0) {
        log.LogError("PFX data is empty.");
        return false;
    }
    XString pw;
    pw.secure = true;
    pw.setFromUtf8(password ? password : "");
    std::vector<DataBuffer*> certDers, keyDers;
    if (!Pkcs12::parsePfx(pfx, pw, certDers, keyDers, log)) {
        log.LogError("Failed to load and parse PCKS12.");
        // The parser may have filled part of the lists before it failed.
        Pkcs12::freeAll(certDers, keyDers);
        return false;
    }
    std::vector<Certificate*> certs;
    for (DataBuffer* d : certDers) {
        Certificate* c = Certificate::createFromDer_refcount1(d->getData2(), d->getSize(), log);
        if (c)
            certs.push_back(c);
    }
    attachKeys(certs, keyDers, log);
    // Frees the key buffers once they have been matched, which is why releaseAll gets an empty key
    // list below.
    Pkcs12::freeAll(certDers, keyDers);
    for (Certificate* c : certs)
        addCertificateAs(c, origin, log);
    if (first && !certs.empty()) {
        // The first certificate that has its key is the one the PFX is for.
        Certificate* pick = certs[0];
        // Stays with the first certificate when none of them has a key.
        for (Certificate* c : certs)
            if (c->hasPrivateKey(false, log)) {
                pick = c;
                break;
            }
        *first = CertificateHolder::createFromCert(pick, log);
    }
    bool ok = !certs.empty();
    std::vector<DataBuffer*> none;
    releaseAll(certs, none);
    if (!ok)
        log.LogError("The PFX holds no certificates.");
    return ok;
}

// Copies the certificates of other into this store, lowering an origin above cap to cap and
// keeping a smaller one. getCert and addCertificateAs each lock only their own store in turn, so
// this method does not hold both locks, and two stores may merge into each other without deadlock.
bool SystemCerts::mergeSysCerts(SystemCerts& other, LogBase& log, Origin cap)
{
    if (&other == this)
        return true;
    int n = other.getNumCerts();
    for (int i = 0; i < n; ++i) {
        Origin origin = kOriginApplication;
        Certificate* c = other.getCert(i, &origin);
        // The count was read once before the loop, so an index may no longer have a certificate
        // behind it.
        if (c) {
            addCertificateAs(c, origin < cap ? origin : cap, log);
            c->decRefCount();
        }
    }
    return true;
}

bool SystemCerts::addCertVault(CertMgr& vault, LogBase& log)
{
    // A vault without a store adds nothing and still succeeds.
    if (vault.store()) mergeSysCerts(*vault.store(), log);
    return true;
}

int SystemCerts::getNumCerts()
{
    CritSecExitor lock(this);
    return m_certs->getSize();
}

Certificate* SystemCerts::getCert(int i, Origin* origin)
{
    CritSecExitor lock(this);
    LogNull nolog;
    CertificateHolder* h = static_cast<CertificateHolder*>(m_certs->elementAt(i));
    Certificate* c = h ? h->getCertPtr(nolog) : nullptr;
    if (!c)
        return nullptr;
    // Taken under the lock, so the certificate outlives any later change to the store. origin is
    // written only when a certificate is returned.
    c->incRefCount();
    if (origin)
        *origin = (Origin)h->m_origin;
    return c;
}

Certificate* SystemCerts::findOwnByDn(const StringBuffer& dn)
{
    CritSecExitor lock(this);
    return CertRootIndex::find(*m_index, dn, nullptr);
}

Certificate* SystemCerts::findBySubjectDN2(const StringBuffer& dn, const StringBuffer& dnAlt, LogBase& log)
{
    Certificate* c = findOwnByDn(dn);
    // The alternative form of the name is tried in this store only; the system roots are asked for
    // dn alone.
    if (!c && dnAlt.getSize())
        c = findOwnByDn(dnAlt);
    if (!c)
        c = SysTrustedRoots::findBySubjectDN(dn, nullptr, log);
    return c;
}

void SystemCerts::findAllBySubjectDN(const StringBuffer& dn, const StringBuffer& dnAlt, std::vector<Candidate>& out,
                                     LogBase& log)
{
    {
        // The block ends the lock before the system roots are searched, which uses another lock
        // and may read the bundle file.
        CritSecExitor lock(this);
        std::vector<CertificateHolder*> held;
        CertRootIndex::findAll(*m_index, dn, held);
        // Skipped when both forms are equal, or every match would be listed twice.
        if (dnAlt.getSize() && !dnAlt.equals(dn))
            CertRootIndex::findAll(*m_index, dnAlt, held);
        for (CertificateHolder* h : held) {
            Certificate* c = h->getCertPtr(log);
            if (!c)
                continue;
            c->incRefCount();
            out.push_back({ c, (Origin)h->m_origin });
        }
    }
    std::vector<Certificate*> sys;
    SysTrustedRoots::findAllBySubjectDN(dn, sys, log);
    // The references obtained from the system list pass to out. A certificate also held in this
    // store appears once for each place.
    for (Certificate* c : sys)
        out.push_back({ c, kOriginSystemCa });
}

bool SystemCerts::isTrustAnchor(const StringBuffer& dn, const DataBuffer& der, bool withApplication, LogBase& log)
{
    {
        CritSecExitor lock(this);
        std::vector<CertificateHolder*> held;
        CertRootIndex::findAll(*m_index, dn, held);
        for (CertificateHolder* h : held) {
            Certificate* c = h->getCertPtr(log);
            // The name only narrows the search, as different certificates can share a subject; the
            // whole DER has to match. An application certificate counts only with withApplication,
            // and an entry of any origin other than these two does not count.
            if (c && c->getDer().equals(der) &&
                (h->m_origin == kOriginSystemCa || (withApplication && h->m_origin == kOriginApplication)))
                return true;
        }
    }
    Certificate* c = SysTrustedRoots::findBySubjectDN(dn, &der, log);
    if (!c)
        return false;
    // Only its existence mattered, so the reference goes back at once.
    c->decRefCount();
    return true;
}

namespace {

// Accepts a null issuer, so lookup results can be passed in directly. Failures go unlogged because
// trying candidates that do not fit is expected.
bool signs(Certificate* issuer, Certificate& cert)
{
    LogNull nolog;
    return issuer && cert.x509().verifyCertSignature(&issuer->x509(), nolog);
}

}  // namespace

Certificate* SystemCerts::findIssuer(Certificate& cert, LogBase& log)
{
    StringBuffer dn;
    // False as the first argument selects the issuer's name, where the index is filled with true
    // for the subject. The second argument is the same in both, so the texts can match.
    cert.x509().getDN(false, false, dn, log);
    // Several certificates may share the issuer's name (re-keyed or
    // cross-signed CAs): the one whose key verifies the signature wins.
    {
        CritSecExitor lock(this);
        ExtPtrArray* same = static_cast<ExtPtrArray*>(m_index->hashLookupSb(dn));
        for (int i = 0; same && i < same->getSize(); ++i) {
            Certificate* c = CertificateHolder::getNthCert(*same, i, log);
            if (signs(c, cert)) {
                // The certificate is borrowed from its holder, so it needs a reference before the
                // lock ends. A self-signed certificate held here can be returned as its own
                // issuer, so a caller walking up a chain needs a stop for that.
                c->incRefCount();
                return c;
            }
        }
    }
    Certificate* c = TrustedRoots::findRoot(dn, nullptr);
    // On a match the reference from the lookup passes to the caller; otherwise it is released
    // before the next source is tried.
    if (signs(c, cert))
        return c;
    if (c)
        c->decRefCount();
    c = SysTrustedRoots::findBySubjectDN(dn, nullptr, log);
    if (signs(c, cert))
        return c;
    if (c)
        c->decRefCount();
    return nullptr;
}

Certificate* SystemCerts::findByEmailAddr(const char* address, bool, LogBase& log)
{
    StringBuffer want(address ? address : "");
    want.trim2();
    want.toLowerCase();
    // An address that is blank after trimming would otherwise equal an empty address read from a
    // certificate.
    if (want.getSize() == 0)
        return nullptr;
    CritSecExitor lock(this);
    for (int i = 0; i < m_certs->getSize(); ++i) {
        Certificate* c = CertificateHolder::getNthCert(*m_certs, i, log);
        StringBuffer e;
        // The first match in list order wins.
        if (c && c->getEmailAddress(e) && e.equals(want)) {
            c->incRefCount();
            return c;
        }
    }
    return nullptr;
}

// ---- SystemCertsHolder ----

SystemCertsHolder::SystemCertsHolder() : m_sysCerts(SystemCerts::createWithRefcount1()) {}

SystemCertsHolder::~SystemCertsHolder()
{
    if (m_sysCerts)
        m_sysCerts->decRefCount();
    m_sysCerts = nullptr;
}

void SystemCertsHolder::setSystemCerts(SystemCerts* store)
{
    // Null is ignored, so a holder cannot lose its store this way.
    if (!store || store == m_sysCerts)
        return;
    // The new store is referenced before the old one is released, so it survives even if the old
    // one was keeping it alive.
    store->incRefCount();
    if (m_sysCerts)
        m_sysCerts->decRefCount();
    m_sysCerts = store;
}

bool SystemCertsHolder::mergeSysCerts(SystemCertsHolder& other, LogBase& log, SystemCerts::Origin cap)
{
    // With a store missing, or the same one on both sides, there is nothing to copy, and that
    // counts as success.
    if (!m_sysCerts || !other.m_sysCerts || m_sysCerts == other.m_sysCerts)
        return true;
    return m_sysCerts->mergeSysCerts(*other.m_sysCerts, log, cap);
}

bool SystemCertsHolder::addPfxSourceFile(const char* path, const char* password, LogBase& log)
{
    log.LogData("path", path ? path : "");
    DataBuffer pfx;
    if (!path || !pfx.loadFileUtf8(path, &log) || pfx.getSize() == 0)
        return false;
    bool ok = addPfxSourceBytes(pfx, password, log);
    // The file bytes can contain private keys, so they are wiped whether or not the import
    // succeeded.
    pfx.secureClear();
    return ok;
}

bool SystemCertsHolder::addPfxSourceBytes(const DataBuffer& pfx, const char* password, LogBase& log)
{
    // A null password is treated as an empty one.
    return m_sysCerts && pfx.getSize() > 0 && m_sysCerts->addPfxSource(pfx, password ? password : "", nullptr, log);
}

bool SystemCertsHolder::addVaultCerts(CertMgr* vault, LogBase& log)
{
    return m_sysCerts && vault && m_sysCerts->addCertVault(*vault, log);
}
