#include "net/VornFdSet.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <poll.h>

#include "core/ExtIntArray.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"

VornFdSet::VornFdSet() : m_objectIds(nullptr), m_entries(nullptr), m_count(0), m_readMode(true)
{
    m_entries = new (std::nothrow) struct pollfd[kCapacity];
    if (m_entries)
        std::memset(m_entries, 0, sizeof(struct pollfd) * kCapacity);
}

VornFdSet::~VornFdSet()
{
    delete m_objectIds;
    m_objectIds = nullptr;
    delete[] m_entries;
    m_entries = nullptr;
    m_count = 0;
}

VornFdSet* VornFdSet::createNewObject()
{
    VornFdSet* s = new (std::nothrow) VornFdSet();
    if (s && !s->m_entries) {
        delete s;
        return nullptr;
    }
    return s;
}

void VornFdSet::fd_Zero()
{
    m_count = 0;
    if (m_objectIds)
        m_objectIds->clear();
}

bool VornFdSet::fd_Set(int descriptor, int objectId)
{
    if (descriptor == -1 || !m_entries || m_count >= kCapacity)
        return false;
    for (unsigned i = 0; i < m_count; ++i)
        if (m_entries[i].fd == descriptor)
            return true;
    if (!m_objectIds) {
        m_objectIds = ExtIntArray::createNewObject();
        if (!m_objectIds)
            return false;
    }
    if (!m_objectIds->append(objectId))
        return false;
    m_entries[m_count].fd = descriptor;
    m_entries[m_count].events = 0;
    m_entries[m_count].revents = 0;
    ++m_count;
    return true;
}

bool VornFdSet::readyEvents(short revents) const
{
    short want = m_readMode ? POLLIN : POLLOUT;
    return (revents & (want | POLLERR | POLLHUP | POLLNVAL)) != 0;
}

bool VornFdSet::isSet(int descriptor) const
{
    if (descriptor == -1)
        return false;
    for (unsigned i = 0; i < m_count; ++i)
        if (m_entries[i].fd == descriptor)
            return readyEvents(m_entries[i].revents);
    return false;
}

int VornFdSet::getNthSocket(unsigned i) const { return i < m_count ? m_entries[i].fd : -1; }

int VornFdSet::getNthObjectId(unsigned i) const
{
    if (i >= m_count || !m_objectIds)
        return -1;
    return m_objectIds->elementAt((int)i);
}

bool VornFdSet::pollOnce(int timeoutMs, bool forRead, LogBase& log, int& numReady)
{
    for (unsigned i = 0; i < m_count; ++i) {
        m_entries[i].revents = 0;
        m_entries[i].events |= forRead ? POLLIN : POLLOUT;
    }
    int n;
    do {
        n = ::poll(m_entries, m_count, timeoutMs < 0 ? 0 : timeoutMs);
    } while (n < 0 && errno == EINTR);
    numReady = n;
    if (n < 0) {
        log.LogError("socket poll failed.");
        return false;
    }
    if (n > (int)kCapacity)
        log.LogError("Internal error in socket polling.");
    return true;
}

bool VornFdSet::fdSetSelectSimpleLinux(int timeoutMs, bool forRead, LogBase& log, int& numReady)
{
    numReady = -1;
    m_readMode = forRead;
    if (m_count == 0) {
        log.LogError("No sockets exists for fdSetSelect..");
        return false;
    }
    if (!pollOnce(timeoutMs, forRead, log, numReady))
        return false;
    keepOnlyReady();
    return true;
}

void VornFdSet::keepOnlyReady()
{
    unsigned kept = 0;
    for (unsigned i = 0; i < m_count; ++i) {
        if (!readyEvents(m_entries[i].revents))
            continue;
        if (kept != i) {
            m_entries[kept] = m_entries[i];
            if (m_objectIds)
                m_objectIds->setAt((int)kept, m_objectIds->elementAt((int)i));
        }
        ++kept;
    }
    m_count = kept;
    if (m_objectIds)
        while (m_objectIds->getSize() > (int)kept)
            m_objectIds->pop();
}

bool VornFdSet::fdSetSelect(uint32_t heartbeatMs, int timeoutMs, bool forRead, LogBase& log, int& numReady,
                            ProgressMonitor* monitor)
{
    if (timeoutMs < 51 || heartbeatMs == 0)
        return fdSetSelectSimpleLinux(timeoutMs, forRead, log, numReady);
    numReady = -1;
    m_readMode = forRead;
    if (m_count == 0) {
        log.LogError("No sockets exists for fdSetSelect.");
        return false;
    }
    int elapsed = 0;
    bool first = true;
    while (elapsed < timeoutMs) {
        int step = timeoutMs - elapsed;
        if (step > (int)heartbeatMs)
            step = (int)heartbeatMs;
        if (first) {
            step /= 2;
            if (step < 1)
                step = 1;
            first = false;
        }
        if (!pollOnce(step, forRead, log, numReady))
            return false;
        if (numReady > 0) {
            keepOnlyReady();
            return true;
        }
        elapsed += step;
        if (elapsed >= timeoutMs)
            break;
        if (monitor && monitor->abortCheck()) {
            log.LogError("socket set select aborted by application callback");
            numReady = 0;
            fd_Zero();
            return true;
        }
    }
    fd_Zero();
    numReady = 0;
    return true;
}
