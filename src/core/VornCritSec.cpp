#include "core/VornCritSec.h"

#include <new>

#include "core/Psdk.h"

VornCritSec::VornCritSec() : m_csMagic(kMagic)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

VornCritSec::~VornCritSec()
{
    if (m_csMagic != kMagic) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    pthread_mutex_destroy(&m_mutex);
    m_csMagic = 0;
}

void VornCritSec::enterCriticalSection()
{
    if (m_csMagic != kMagic) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    pthread_mutex_lock(&m_mutex);
}

void VornCritSec::leaveCriticalSection()
{
    if (m_csMagic != kMagic) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    pthread_mutex_unlock(&m_mutex);
}

VornCritSec* VornCritSec::createNewCritSec() { return new (std::nothrow) VornCritSec(); }

CritSecExitor::CritSecExitor() : m_exitorMagic(kMagic), m_cs(nullptr) {}

CritSecExitor::CritSecExitor(VornCritSec* cs) : m_exitorMagic(kMagic), m_cs(cs)
{
    if (m_cs)
        m_cs->enterCriticalSection();
}

CritSecExitor::~CritSecExitor()
{
    if (m_exitorMagic != kMagic) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    if (m_cs)
        m_cs->leaveCriticalSection();
    m_cs = nullptr;
    m_exitorMagic = 0;
}
