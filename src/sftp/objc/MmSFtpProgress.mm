#include "MmSFtpProgress.h"

#import <Foundation/Foundation.h>

#import "VnoSFtpProgress.h"

MmSFtpProgress::MmSFtpProgress() : m_delegate(nullptr) {}

MmSFtpProgress::~MmSFtpProgress()
{
    // Detach first so that no event is still reading the delegate below.
    detachProgressImpl();
    m_delegate = nullptr;
    m_base.setObjcCallback(nullptr);
}

void MmSFtpProgress::setObjcCallback(void* delegate)
{
    m_delegate = delegate;
    m_base.setObjcCallback(delegate);
}

void MmSFtpProgress::AbortCheck(bool* abort) { m_base.AbortCheck(abort); }

void MmSFtpProgress::PercentDone(int pctDone, bool* abort) { m_base.PercentDone(pctDone, abort); }

void MmSFtpProgress::ProgressInfo(const char* name, const char* value) { m_base.ProgressInfo(name, value); }

void MmSFtpProgress::TaskCompleted(VnTask& task) { m_base.TaskCompleted(task); }

void MmSFtpProgress::UploadRate(long long byteCount, unsigned long bytesPerSec)
{
    VnoSFtpProgress* d = (VnoSFtpProgress*)m_delegate;
    if (!d)
        return;
    // Events of a blocking call may come on a thread without a pool of its own.
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    [d UploadRate:[NSNumber numberWithLongLong:byteCount] bytesPerSec:[NSNumber numberWithUnsignedLong:bytesPerSec]];
    [pool drain];
}

void MmSFtpProgress::DownloadRate(long long byteCount, unsigned long bytesPerSec)
{
    VnoSFtpProgress* d = (VnoSFtpProgress*)m_delegate;
    if (!d)
        return;
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    [d DownloadRate:[NSNumber numberWithLongLong:byteCount] bytesPerSec:[NSNumber numberWithUnsignedLong:bytesPerSec]];
    [pool drain];
}
