/*
 * Keeps certificates in two structures that change together: an array of holders, and a hash map
 * from a certificate's DN to a list of those same holders. Adding checks the DN's list for an
 * identical certificate before it extends both; lookups go through the map alone. The caller owns
 * both structures and must pass the same pair each time, since nothing is stored here.
 */
#include "cert/CertRootIndex.h"

#include "cert/Certificate.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/HashMap.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "pkcs/PemCoder.h"

bool CertRootIndex::addCert(ExtPtrArray& roots, HashMap& index, Certificate* cert, LogBase& log)
{
    CertificateHolder* held = nullptr;
    return addCert2(roots, index, cert, &held, log);
}

// True with held set to the holder now in the index, which for a duplicate is the earlier one, so
// the array does not grow.
bool CertRootIndex::addCert2(ExtPtrArray& roots, HashMap& index, Certificate* cert, CertificateHolder** held,
                             LogBase& log)
{
    *held = nullptr;
    if (!cert)
        return false;
    StringBuffer dn;
    cert->x509().getDN(true, false, dn, log);
    ExtPtrArray* same = static_cast<ExtPtrArray*>(index.hashLookupSb(dn));
    if (same) {
        // Different certificates can share a DN, as when a root is renewed, so only equal DER
        // counts as a duplicate. Two such roots give one map entry with two holders.
        for (int i = 0; i < same->getSize(); ++i) {
            Certificate* c = CertificateHolder::getNthCert(*same, i, log);
            if (c && c->getDer().equals(cert->getDer())) {
                *held = static_cast<CertificateHolder*>(same->elementAt(i));
                return true;
            }
        }
    }
    else {
        same = ExtPtrArray::createNewObject();
        if (!same || !index.hashInsertSb(dn, same)) {
            delete same;
            return false;
        }
    }
    CertificateHolder* h = CertificateHolder::createFromCert(cert, log);
    if (!h)
        return false;
    if (!roots.appendObject(h)) {
        delete h;
        return false;
    }
    if (!same->appendPtr(h))
        return false;
    *held = h;
    return true;
}

// With a null der the first certificate added under the DN is returned. The caller must release
// the reference it gets.
Certificate* CertRootIndex::find(HashMap& index, const StringBuffer& dn, const DataBuffer* der)
{
    ExtPtrArray* same = static_cast<ExtPtrArray*>(index.hashLookupSb(dn));
    if (!same)
        return nullptr;
    LogNull nolog;
    for (int i = 0; i < same->getSize(); ++i) {
        Certificate* c = CertificateHolder::getNthCert(*same, i, nolog);
        if (c && (!der || c->getDer().equals(*der))) {
            c->incRefCount();
            return c;
        }
    }
    return nullptr;
}

// Appends to out without clearing it. The holders are borrowed, with no reference taken.
void CertRootIndex::findAll(HashMap& index, const StringBuffer& dn, std::vector<CertificateHolder*>& out)
{
    ExtPtrArray* same = static_cast<ExtPtrArray*>(index.hashLookupSb(dn));
    for (int i = 0; same && i < same->getSize(); ++i)
        if (CertificateHolder* h = static_cast<CertificateHolder*>(same->elementAt(i)))
            out.push_back(h);
}

void CertRootIndex::findAllCerts(HashMap& index, const StringBuffer& dn, std::vector<Certificate*>& out)
{
    std::vector<CertificateHolder*> held;
    findAll(index, dn, held);
    LogNull nolog;
    for (CertificateHolder* h : held)
        if (Certificate* c = h->getCertPtr(nolog)) {
            c->incRefCount();
            out.push_back(c);
        }
}

// Returns how many blocks were accepted, duplicates included: a file holding one certificate twice
// gives 2. An unreadable file gives 0.
int CertRootIndex::addPemFile(ExtPtrArray& roots, HashMap& index, const char* path, LogBase& log)
{
    StringBuffer text;
    DataBuffer raw;
    if (!raw.loadFileUtf8(path, nullptr))
        return 0;
    text.append(raw);
    int added = 0;
    unsigned pos = 0;
    LogNull nolog;
    PemCoder pem;
    while (pem.nextBlock(text.getString(), pos, nolog)) {
        if (!pem.m_label.equals("CERTIFICATE") && !pem.m_label.equals("TRUSTED CERTIFICATE"))
            continue;
        DataBuffer der;
        pem.getPemBody(der);
        Certificate* c = Certificate::createFromDer_refcount1(der.getData2(), der.getSize(), nolog);
        if (!c)
            continue;
        if (addCert(roots, index, c, log))
            ++added;
        // Drops the reference from creation, whether or not the add succeeded.
        c->decRefCount();
    }
    return added;
}

void CertRootIndex::clear(ExtPtrArray& roots, HashMap& index)
{
    // The map goes first, so its lists never point at removed holders.
    index.hashClear();
    roots.removeAllObjects();
}
