#include "net/DnsCache.h"

#include <new>

#include "core/HashMap.h"
#include "core/Psdk.h"
#include "core/VornCritSec.h"

bool DnsCache::m_dnsCachingEnabled = false;
unsigned int DnsCache::m_timeToLiveMs = 0;
std::atomic<VornCritSec*> DnsCache::m_critSec(nullptr);
HashMap* DnsCache::m_new = nullptr;
int DnsCache::m_newCount = 0;
HashMap* DnsCache::m_old = nullptr;
std::atomic<bool> DnsCache::m_initialized(false);
std::atomic<bool> DnsCache::m_finalized(false);

DnsCacheRecord::~DnsCacheRecord() {}

bool DnsCache::checkInitialize()
{
    if (m_finalized.load())
        return false;
    if (m_initialized.load())
        return m_critSec.load() != nullptr;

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
        m_new = HashMap::createNewObject(kNumBuckets);
        m_newCount = 0;
        m_initialized.store(true);
    }
    return true;
}

bool DnsCache::isDnsCachingReady() { return m_initialized.load() && m_critSec.load() != nullptr; }

bool DnsCache::dnsCacheLookup(const char* host, StringBuffer& out)
{
    out.clear();
    if (!host || !m_dnsCachingEnabled || m_finalized.load())
        return false;
    if (!checkInitialize())
        return false;
    CritSecExitor lock(m_critSec.load());

    HashMap* where = m_new;
    DnsCacheRecord* rec = where ? static_cast<DnsCacheRecord*>(where->hashLookup(host)) : nullptr;
    if (!rec) {
        where = m_old;
        rec = where ? static_cast<DnsCacheRecord*>(where->hashLookup(host)) : nullptr;
    }
    if (!rec)
        return false;

    bool good = true;
    if (m_timeToLiveMs != 0) {
        uint32_t now = Psdk::getTickCount();
        // A tick count that went backwards (wrap) counts as expired.
        good = now >= rec->m_insertTick && now - rec->m_insertTick <= m_timeToLiveMs;
    }
    if (good)
        return out.append(rec->m_ipText);

    where->hashDelete(host);
    if (where == m_new && m_newCount > 0)
        --m_newCount;
    return false;
}

void DnsCache::dnsCacheInsert(const char* host, const char* ipText)
{
    if (!m_dnsCachingEnabled || m_finalized.load())
        return;
    if (!checkInitialize())
        return;
    CritSecExitor lock(m_critSec.load());

    if (!m_new) {
        m_new = HashMap::createNewObject(kNumBuckets);
        m_newCount = 0;
        if (!m_new)
            return;
    }
    if (!host || m_newCount >= kRotateAfter) {
        HashMap* fresh = HashMap::createNewObject(kNumBuckets);
        if (!fresh)
            return;
        delete m_old;
        m_old = m_new;
        m_new = fresh;
        m_newCount = 0;
    }
    if (!host || !ipText)
        return;

    DnsCacheRecord* rec = new (std::nothrow) DnsCacheRecord();
    if (!rec)
        return;
    if (!rec->m_ipText.append(ipText)) {
        delete rec;
        return;
    }
    rec->m_insertTick = Psdk::getTickCount();
    // The table takes the record and deletes one it replaces.
    if (!m_new->hashInsert(host, rec)) {
        delete rec;
        return;
    }
    ++m_newCount;
}

void DnsCache::dnsCacheClear()
{
    if (m_finalized.load())
        return;
    if (!checkInitialize())
        return;
    CritSecExitor lock(m_critSec.load());
    if (!m_new)
        return;
    delete m_new;
    m_new = nullptr;
    m_newCount = 0;
    delete m_old;
    m_old = nullptr;
}

void DnsCache::cleanupMemory()
{
    bool expected = false;
    if (!m_finalized.compare_exchange_strong(expected, true))
        return;
    VornCritSec* cs = m_critSec.load();
    {
        CritSecExitor lock(cs);
        delete m_new;
        m_new = nullptr;
        delete m_old;
        m_old = nullptr;
        m_newCount = 0;
    }
    m_critSec.store(nullptr);
    delete cs;
}
