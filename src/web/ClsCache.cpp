#include "web/ClsCache.h"

#include <new>

#include "core/HashMap.h"
#include "core/VornCritSec.h"

std::atomic<bool> ClsCache::m_initialized(false);
std::atomic<bool> ClsCache::m_finalized(false);
std::atomic<VornCritSec*> ClsCache::m_fileCritSec(nullptr);
HashMap* ClsCache::m_openFiles = nullptr;

bool ClsCache::checkInitialize()
{
    if (m_finalized.load())
        return false;
    if (m_initialized.load())
        return true;

    // Concurrent first calls race to publish a lock; exactly one wins.
    VornCritSec* cs = m_fileCritSec.load();
    if (!cs) {
        VornCritSec* mine = new (std::nothrow) VornCritSec();
        if (!mine)
            return false;
        if (m_fileCritSec.compare_exchange_strong(cs, mine))
            cs = mine;
        else
            delete mine;
    }
    CritSecExitor lock(cs);
    if (!m_initialized.load()) {
        m_openFiles = HashMap::createNewObject(kOpenFilesTableSize);
        if (!m_openFiles)
            return false;
        m_initialized.store(true);
    }
    return true;
}

void ClsCache::cleanupMemory()
{
    bool expected = false;
    if (!m_finalized.compare_exchange_strong(expected, true))
        return;
    VornCritSec* cs = m_fileCritSec.load();
    {
        CritSecExitor lock(cs);
        delete m_openFiles;
        m_openFiles = nullptr;
    }
    m_fileCritSec.store(nullptr);
    delete cs;
}
