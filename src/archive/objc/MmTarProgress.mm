#include "MmTarProgress.h"

#import <Foundation/Foundation.h>

#import "VnoTarProgress.h"

MmTarProgress::MmTarProgress() : m_delegate(nullptr) {}

MmTarProgress::~MmTarProgress()
{
    // Detach first so that no event is still reading the delegate below.
    detachProgressImpl();
    m_delegate = nullptr;
    m_base.setObjcCallback(nullptr);
}

void MmTarProgress::setObjcCallback(void* delegate)
{
    m_delegate = delegate;
    m_base.setObjcCallback(delegate);
}

void MmTarProgress::AbortCheck(bool* abort) { m_base.AbortCheck(abort); }

void MmTarProgress::PercentDone(int pctDone, bool* abort) { m_base.PercentDone(pctDone, abort); }

void MmTarProgress::ProgressInfo(const char* name, const char* value) { m_base.ProgressInfo(name, value); }

void MmTarProgress::TaskCompleted(VnTask& task) { m_base.TaskCompleted(task); }

void MmTarProgress::NextTarFile(const char* path, long long fileSize, bool bIsDirectory, bool* skip)
{
    VnoTarProgress* d = (VnoTarProgress*)m_delegate;
    if (!d)
        return;
    // Events of a blocking call may come on a thread without a pool of its own.
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    BOOL answer = NO;
    [d NextTarFile:[d stringWithUtf8:(path ? path : "")]
            fileSize:[NSNumber numberWithLongLong:fileSize]
        bIsDirectory:(bIsDirectory ? YES : NO)
                skip:&answer];
    // Only exactly YES skips; any other value a delegate stores does not.
    if (skip)
        *skip = (answer == YES);
    [pool drain];
}
