// Shared pieces of the socket tests: option objects with scope lifetime,
// timing, and the progress monitor whose abort is raised by the test.
#pragma once

#include <chrono>

#include "frame/ProgressMonitorPtr.h"
#include "net/clsTcp.h"
#include "tls/clsTls.h"

namespace vorn_test {

// A connection-capable option object (reference count 1) released at the
// end of the scope.
template <typename T>
class Opts {
public:
    Opts() : p(new T()) {}
    ~Opts() { p->deleteSelf(); }
    Opts(const Opts&) = delete;
    Opts& operator=(const Opts&) = delete;
    T* operator->() { return p; }
    T& operator*() { return *p; }

private:
    T* p;
};

inline long long msSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

// A monitor without an application callback whose abort the test raises;
// its 100 ms heartbeat makes the waits check it between steps.
class AbortingMonitor {
public:
    AbortingMonitor() { m_pm.newAsyncPm(100, 0); }
    ProgressMonitor* get() { return m_pm.getPm(); }
    void abort() { m_pm.forceAsyncAbort(); }

private:
    ProgressMonitorPtr m_pm;
};

}  // namespace vorn_test
