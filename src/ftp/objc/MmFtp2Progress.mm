#include "MmFtp2Progress.h"

#import <Foundation/Foundation.h>

#import "VnoFtp2Progress.h"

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

MmFtp2Progress::MmFtp2Progress() : m_delegate(nullptr) {}

MmFtp2Progress::~MmFtp2Progress()
{
    // Detach first so that no event is still reading the delegate below.
    detachProgressImpl();
    m_delegate = nullptr;
    m_base.setObjcCallback(nullptr);
}

void MmFtp2Progress::setObjcCallback(void* delegate)
{
    m_delegate = delegate;
    m_base.setObjcCallback(delegate);
}

void MmFtp2Progress::AbortCheck(bool* abort) { m_base.AbortCheck(abort); }

void MmFtp2Progress::PercentDone(int pctDone, bool* abort) { m_base.PercentDone(pctDone, abort); }

void MmFtp2Progress::ProgressInfo(const char* name, const char* value) { m_base.ProgressInfo(name, value); }

void MmFtp2Progress::TaskCompleted(VnTask& task) { m_base.TaskCompleted(task); }

void MmFtp2Progress::BeginDownloadFile(const char* path, bool* skip)
{
    VnoFtp2Progress* d = (VnoFtp2Progress*)m_delegate;
    if (!d)
        return;
    LocalPool pool;
    BOOL answer = NO;
    [d BeginDownloadFile:[d stringWithUtf8:(path ? path : "")] skip:&answer];
    // Only exactly YES skips; any other value a delegate stores does not.
    if (skip)
        *skip = (answer == YES);
}

void MmFtp2Progress::VerifyDownloadDir(const char* path, bool* skip)
{
    VnoFtp2Progress* d = (VnoFtp2Progress*)m_delegate;
    if (!d)
        return;
    LocalPool pool;
    BOOL answer = NO;
    [d VerifyDownloadDir:[d stringWithUtf8:(path ? path : "")] skip:&answer];
    // Only exactly YES skips; any other value a delegate stores does not.
    if (skip)
        *skip = (answer == YES);
}

void MmFtp2Progress::BeginUploadFile(const char* path, bool* skip)
{
    VnoFtp2Progress* d = (VnoFtp2Progress*)m_delegate;
    if (!d)
        return;
    LocalPool pool;
    BOOL answer = NO;
    [d BeginUploadFile:[d stringWithUtf8:(path ? path : "")] skip:&answer];
    // Only exactly YES skips; any other value a delegate stores does not.
    if (skip)
        *skip = (answer == YES);
}

void MmFtp2Progress::VerifyUploadDir(const char* path, bool* skip)
{
    VnoFtp2Progress* d = (VnoFtp2Progress*)m_delegate;
    if (!d)
        return;
    LocalPool pool;
    BOOL answer = NO;
    [d VerifyUploadDir:[d stringWithUtf8:(path ? path : "")] skip:&answer];
    // Only exactly YES skips; any other value a delegate stores does not.
    if (skip)
        *skip = (answer == YES);
}

void MmFtp2Progress::VerifyDeleteDir(const char* path, bool* skip)
{
    VnoFtp2Progress* d = (VnoFtp2Progress*)m_delegate;
    if (!d)
        return;
    LocalPool pool;
    BOOL answer = NO;
    [d VerifyDeleteDir:[d stringWithUtf8:(path ? path : "")] skip:&answer];
    // Only exactly YES skips; any other value a delegate stores does not.
    if (skip)
        *skip = (answer == YES);
}

void MmFtp2Progress::VerifyDeleteFile(const char* path, bool* skip)
{
    VnoFtp2Progress* d = (VnoFtp2Progress*)m_delegate;
    if (!d)
        return;
    LocalPool pool;
    BOOL answer = NO;
    [d VerifyDeleteFile:[d stringWithUtf8:(path ? path : "")] skip:&answer];
    // Only exactly YES skips; any other value a delegate stores does not.
    if (skip)
        *skip = (answer == YES);
}

void MmFtp2Progress::EndDownloadFile(const char* path, long long numBytes)
{
    VnoFtp2Progress* d = (VnoFtp2Progress*)m_delegate;
    if (!d)
        return;
    LocalPool pool;
    [d EndDownloadFile:[d stringWithUtf8:(path ? path : "")] numBytes:[NSNumber numberWithLongLong:numBytes]];
}

void MmFtp2Progress::EndUploadFile(const char* path, long long numBytes)
{
    VnoFtp2Progress* d = (VnoFtp2Progress*)m_delegate;
    if (!d)
        return;
    LocalPool pool;
    [d EndUploadFile:[d stringWithUtf8:(path ? path : "")] numBytes:[NSNumber numberWithLongLong:numBytes]];
}

void MmFtp2Progress::UploadRate(long long byteCount, unsigned long bytesPerSec)
{
    VnoFtp2Progress* d = (VnoFtp2Progress*)m_delegate;
    if (!d)
        return;
    LocalPool pool;
    [d UploadRate:[NSNumber numberWithLongLong:byteCount] bytesPerSec:[NSNumber numberWithUnsignedLong:bytesPerSec]];
}

void MmFtp2Progress::DownloadRate(long long byteCount, unsigned long bytesPerSec)
{
    VnoFtp2Progress* d = (VnoFtp2Progress*)m_delegate;
    if (!d)
        return;
    LocalPool pool;
    [d DownloadRate:[NSNumber numberWithLongLong:byteCount] bytesPerSec:[NSNumber numberWithUnsignedLong:bytesPerSec]];
}
