// The library's one lock type (recursive) and its scope guard.
#pragma once

#include <cstdint>
#include <pthread.h>

class VornCritSec {
public:
    static constexpr uint32_t kMagic = 0xCBCB2903;

    VornCritSec();
    virtual ~VornCritSec();

    VornCritSec(const VornCritSec&) = delete;
    VornCritSec& operator=(const VornCritSec&) = delete;

    void enterCriticalSection();
    void leaveCriticalSection();

    static VornCritSec* createNewCritSec();

    uint32_t m_csMagic;
    pthread_mutex_t m_mutex;
};

// Holds a lock for the length of a scope; a null lock means "no locking".
class CritSecExitor {
public:
    static constexpr uint32_t kMagic = 0x7521A004;

    CritSecExitor();
    explicit CritSecExitor(VornCritSec* cs);
    virtual ~CritSecExitor();

    CritSecExitor(const CritSecExitor&) = delete;
    CritSecExitor& operator=(const CritSecExitor&) = delete;

    uint32_t m_exitorMagic;
    VornCritSec* m_cs;
};
