/*
 * Keeps one process-wide list of root certificates and its subject DN index in static members,
 * made on first use and guarded by one lock. Calls that change the list go through checkInitialize
 * first, while lookups only test the two flags and give an empty answer when nothing was ever
 * loaded. Adding, clearing and searching are left to CertRootIndex, which is called with the lock
 * held on the shared list.
 */
#include "cert/TrustedRoots.h"

#include "cert/CertRootIndex.h"
#include "cert/Certificate.h"
#include "frame/LogBase.h"

#include <new>
#include <utility>

#include "core/ExtPtrArray.h"
#include "core/HashMap.h"
#include "core/VornCritSec.h"

std::atomic<VornCritSec*> TrustedRoots::m_critSec(nullptr);
// The list and the index are plain pointers, read and changed only with the lock held. The two
// flags are atomic because they are tested before the lock is taken.
ExtPtrArray* TrustedRoots::m_roots = nullptr;
HashMap* TrustedRoots::m_index = nullptr;
std::atomic<bool> TrustedRoots::m_initialized(false);
std::atomic<bool> TrustedRoots::m_finalized(false);

bool TrustedRoots::checkInitialize()
{
    if (m_finalized.load())
        return false;
    if (m_initialized.load())
        return true;

    // Concurrent first calls race to publish a lock; exactly one wins.
    VornCritSec* cs = m_critSec.load();
    if (!cs) {
        VornCritSec* mine = new (std::nothrow) VornCritSec();
        if (!mine)
            return false;
        // A failed exchange writes the winner's pointer into cs, so the losing thread deletes its
        // own lock and goes on with the published one.
        if (m_critSec.compare_exchange_strong(cs, mine))
            cs = mine;
        else
            delete mine;
    }
    CritSecExitor lock(cs);
    // Tested again under the lock, since another thread may have finished the work while this one
    // waited. A list left by an earlier attempt whose index could not be made is kept and used
    // now.
    if (!m_initialized.load()) {
        if (!m_roots) {
            m_roots = new (std::nothrow) ExtPtrArray();
            if (m_roots)
                m_roots->m_ownsObjects = true;
        }
        if (!m_index)
            m_index = HashMap::createNewObject(0);
        if (!m_roots || !m_index)
            return false;
        // Set last, so a lookup that sees true finds the lock, the list and the index in place.
        m_initialized.store(true);
    }
    return true;
}

int TrustedRoots::getNumRoots()
{
    if (m_finalized.load() || !m_initialized.load())
        return 0;
    CritSecExitor lock(m_critSec.load());
    return m_roots ? m_roots->getSize() : 0;
}

void TrustedRoots::cleanupMemory()
{
    bool expected = false;
    if (!m_finalized.compare_exchange_strong(expected, true))
        return;
    VornCritSec* cs = m_critSec.load();
    {
        CritSecExitor lock(cs);
        delete m_roots;
        m_roots = nullptr;
        delete m_index;
        m_index = nullptr;
    }
    m_critSec.store(nullptr);
    delete cs;
}

bool TrustedRoots::addCertificate(Certificate* cert, LogBase& log)
{
    if (!checkInitialize())
        return false;
    CritSecExitor lock(m_critSec.load());
    return m_roots && m_index && CertRootIndex::addCert(*m_roots, *m_index, cert, log);
}

void TrustedRoots::removeAll()
{
    if (!checkInitialize())
        return;
    CritSecExitor lock(m_critSec.load());
    if (m_roots && m_index)
        CertRootIndex::clear(*m_roots, *m_index);
}

bool TrustedRoots::replaceAll(ExtPtrArray& holders, LogBase& log)
{
    if (!checkInitialize())
        return false;
    // The new list and index are built outside the lock; only the swap is
    // under it.
    ExtPtrArray* roots = new (std::nothrow) ExtPtrArray();
    HashMap* index = HashMap::createNewObject(0);
    bool ok = roots && index;
    if (roots)
        roots->m_ownsObjects = true;
    for (int i = 0; ok && i < holders.getSize(); ++i) {
        Certificate* c = CertificateHolder::getNthCert(holders, i, log);
        // One holder without a certificate, or one failed add, ends the loop and the half-built
        // list is dropped whole.
        ok = c && CertRootIndex::addCert(*roots, *index, c, log);
    }
    if (ok) {
        CritSecExitor lock(m_critSec.load());
        std::swap(m_roots, roots);
        std::swap(m_index, index);
    }
    // The old list once swapped, else the unused new one.
    delete roots;
    delete index;
    return ok;
}

Certificate* TrustedRoots::findRoot(const StringBuffer& dn, const DataBuffer* der)
{
    if (m_finalized.load() || !m_initialized.load())
        return nullptr;
    CritSecExitor lock(m_critSec.load());
    return m_index ? CertRootIndex::find(*m_index, dn, der) : nullptr;
}

void TrustedRoots::findRoots(const StringBuffer& dn, std::vector<Certificate*>& out)
{
    if (m_finalized.load() || !m_initialized.load())
        return;
    CritSecExitor lock(m_critSec.load());
    if (m_index)
        CertRootIndex::findAllCerts(*m_index, dn, out);
}

bool TrustedRoots::isTrustedRoot(const StringBuffer& dn, DataBuffer& der, LogBase&)
{
    // The null DER asks for a match by DN alone, so where re-keyed roots share the DN only one of
    // them is reported.
    Certificate* c = findRoot(dn, nullptr);
    if (!c)
        return false;
    der.append(c->getDer());
    c->decRefCount();
    return true;
}

Certificate* TrustedRoots::getRoot(int i)
{
    if (m_finalized.load() || !m_initialized.load())
        return nullptr;
    CritSecExitor lock(m_critSec.load());
    LogNull nolog;
    Certificate* c = m_roots ? CertificateHolder::getNthCert(*m_roots, i, nolog) : nullptr;
    // The reference is taken before the lock is released; otherwise removeAll or replaceAll on
    // another thread could free the certificate first.
    if (c)
        c->incRefCount();
    return c;
}
