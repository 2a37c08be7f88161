#include "cert/SysTrustedRoots.h"

#include <new>

#include "core/ExtPtrArray.h"
#include "core/HashMap.h"
#include "core/VornCritSec.h"

std::atomic<VornCritSec*> SysTrustedRoots::m_critSec(nullptr);
ExtPtrArray* SysTrustedRoots::m_roots = nullptr;
HashMap* SysTrustedRoots::m_index = nullptr;
std::atomic<bool> SysTrustedRoots::m_initialized(false);
std::atomic<bool> SysTrustedRoots::m_finalized(false);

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
        if (m_critSec.compare_exchange_strong(cs, mine))
            cs = mine;
        else
            delete mine;
    }
    CritSecExitor lock(cs);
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
