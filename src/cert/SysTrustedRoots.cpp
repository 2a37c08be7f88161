/*
 * Loads the system CA bundle into static storage on demand and looks roots up by subject. Lookups
 * go through checkLoaded, which calls checkInitialize for the lock, list and index and then reads
 * the file once. The list, index, path and loaded flag are worked on under the lock, while the two
 * atomic flags can be tested without it.
 */
#include "cert/SysTrustedRoots.h"

#include <cstring>

#include "cert/CertRootIndex.h"
#include "cert/Certificate.h"
#include "frame/LogBase.h"

#include <new>

#include "core/ExtPtrArray.h"
#include "core/HashMap.h"
#include "core/VornCritSec.h"

std::atomic<VornCritSec*> SysTrustedRoots::m_critSec(nullptr);
ExtPtrArray* SysTrustedRoots::m_roots = nullptr;
HashMap* SysTrustedRoots::m_index = nullptr;
std::atomic<bool> SysTrustedRoots::m_initialized(false);
std::atomic<bool> SysTrustedRoots::m_finalized(false);
bool SysTrustedRoots::m_loaded = false;
char SysTrustedRoots::m_bundlePath[1024] = "/etc/ssl/certs/ca-certificates.crt";

bool SysTrustedRoots::checkInitialize()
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
        // When another thread has published first, the failed exchange puts that thread's lock
        // into cs, and this one is discarded.
        if (m_critSec.compare_exchange_strong(cs, mine))
            cs = mine;
        else
            delete mine;
    }
    CritSecExitor lock(cs);
    // Tested again under the lock, as another thread may have finished meanwhile. The flag is set
    // last, so whoever sees it true finds both list and index; after a failed allocation the next
    // call creates only what is still null.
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
        m_initialized.store(true);
    }
    return true;
}

int SysTrustedRoots::getNumRoots()
{
    if (m_finalized.load() || !m_initialized.load())
        return 0;
    CritSecExitor lock(m_critSec.load());
    return m_roots ? m_roots->getSize() : 0;
}

void SysTrustedRoots::cleanupMemory()
{
    bool expected = false;
    // Finalising comes before the deletion, so a later checkInitialize fails instead of creating
    // everything anew.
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

void SysTrustedRoots::setBundlePath(const char* path)
{
    if (!checkInitialize())
        return;
    CritSecExitor lock(m_critSec.load());
    // strncpy adds no terminator when the path fills the space, hence the next line; longer paths
    // are cut to 1023 bytes.
    std::strncpy(m_bundlePath, path ? path : "", sizeof(m_bundlePath) - 1);
    m_bundlePath[sizeof(m_bundlePath) - 1] = 0;
    m_loaded = false;
    if (m_roots && m_index)
        CertRootIndex::clear(*m_roots, *m_index);
}

bool SysTrustedRoots::checkLoaded(LogBase& log)
{
    if (!checkInitialize())
        return false;
    // Held while the file is read, so concurrent first callers load it once.
    CritSecExitor lock(m_critSec.load());
    if (m_loaded)
        return true;
    if (!m_roots || !m_index)
        return false;
    int n = CertRootIndex::addPemFile(*m_roots, *m_index, m_bundlePath, log);
    // m_loaded stays false here, so each later lookup tries the file again.
    if (n == 0) {
        log.LogError("Unable to read the system CA certificates.");
        log.LogData("caBundle", m_bundlePath);
        return false;
    }
    m_loaded = true;
    return true;
}

Certificate* SysTrustedRoots::findBySubjectDN(const StringBuffer& dn, const DataBuffer* der, LogBase& log)
{
    if (!checkLoaded(log))
        return nullptr;
    // checkLoaded has released the lock by now, so it is taken again and the index tested anew.
    CritSecExitor lock(m_critSec.load());
    return m_index ? CertRootIndex::find(*m_index, dn, der) : nullptr;
}

void SysTrustedRoots::findAllBySubjectDN(const StringBuffer& dn, std::vector<Certificate*>& out, LogBase& log)
{
    if (!checkLoaded(log))
        return;
    CritSecExitor lock(m_critSec.load());
    if (m_index)
        CertRootIndex::findAllCerts(*m_index, dn, out);
}
