#include "MmHttpProgress.h"

#import <Foundation/Foundation.h>

#import "VnoHttpProgress.h"

namespace {

// Events may arrive on a pool worker, which has no pool of its own for the
// autoreleased strings and numbers made here.
class LocalPool {
public:
    LocalPool() : m_pool([[NSAutoreleasePool alloc] init]) {}
    ~LocalPool() { [m_pool drain]; }
    LocalPool(const LocalPool&) = delete;
    LocalPool& operator=(const LocalPool&) = delete;

private:
    NSAutoreleasePool* m_pool;
};

}  // namespace

MmHttpProgress::MmHttpProgress() : m_delegate(nullptr) {}

MmHttpProgress::~MmHttpProgress()
{
    // Detach first so that no event is still reading the delegate below.
    detachProgressImpl();
    m_delegate = nullptr;
    m_base.setObjcCallback(nullptr);
}

void MmHttpProgress::setObjcCallback(void* delegate)
{
    m_delegate = delegate;
    m_base.setObjcCallback(delegate);
}

void MmHttpProgress::AbortCheck(bool* abort) { m_base.AbortCheck(abort); }

void MmHttpProgress::PercentDone(int pctDone, bool* abort) { m_base.PercentDone(pctDone, abort); }

void MmHttpProgress::ProgressInfo(const char* name, const char* value) { m_base.ProgressInfo(name, value); }

void MmHttpProgress::TaskCompleted(VnTask& task) { m_base.TaskCompleted(task); }

void MmHttpProgress::HttpRedirect(const char* originalUrl, const char* redirectUrl, bool* abort)
{
    VnoHttpProgress* d = (VnoHttpProgress*)m_delegate;
    if (!d)
        return;
    LocalPool pool;
    BOOL answer = NO;
    [d HttpRedirect:[d stringWithUtf8:(originalUrl ? originalUrl : "")]
        redirectUrl:[d stringWithUtf8:(redirectUrl ? redirectUrl : "")]
              abort:&answer];
    // Only exactly YES aborts; any other value a delegate stores does not.
    if (abort)
        *abort = (answer == YES);
}

void MmHttpProgress::HttpChunked()
{
    if (m_delegate)
        [(VnoHttpProgress*)m_delegate HttpChunked];
}

void MmHttpProgress::HttpBeginReceive()
{
    if (m_delegate)
        [(VnoHttpProgress*)m_delegate HttpBeginReceive];
}

void MmHttpProgress::HttpEndReceive(bool success)
{
    if (m_delegate)
        [(VnoHttpProgress*)m_delegate HttpEndReceive:(success ? YES : NO)];
}

void MmHttpProgress::HttpBeginSend()
{
    if (m_delegate)
        [(VnoHttpProgress*)m_delegate HttpBeginSend];
}

void MmHttpProgress::HttpEndSend(bool success)
{
    if (m_delegate)
        [(VnoHttpProgress*)m_delegate HttpEndSend:(success ? YES : NO)];
}

void MmHttpProgress::ReceiveRate(long long byteCount, unsigned long bytesPerSec)
{
    if (!m_delegate)
        return;
    LocalPool pool;
    [(VnoHttpProgress*)m_delegate ReceiveRate:[NSNumber numberWithLongLong:byteCount]
                                  bytesPerSec:[NSNumber numberWithUnsignedLong:bytesPerSec]];
}

void MmHttpProgress::SendRate(long long byteCount, unsigned long bytesPerSec)
{
    if (!m_delegate)
        return;
    LocalPool pool;
    [(VnoHttpProgress*)m_delegate SendRate:[NSNumber numberWithLongLong:byteCount]
                               bytesPerSec:[NSNumber numberWithUnsignedLong:bytesPerSec]];
}
