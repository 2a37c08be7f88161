#include "MmMailManProgress.h"

#import <Foundation/Foundation.h>

#import "VnoMailManProgress.h"

MmMailManProgress::MmMailManProgress() : m_delegate(nullptr) {}

MmMailManProgress::~MmMailManProgress()
{
    // Detach first so that no event is still reading the delegate below.
    detachProgressImpl();
    m_delegate = nullptr;
    m_base.setObjcCallback(nullptr);
}

void MmMailManProgress::setObjcCallback(void* delegate)
{
    m_delegate = delegate;
    m_base.setObjcCallback(delegate);
}

void MmMailManProgress::AbortCheck(bool* abort) { m_base.AbortCheck(abort); }

void MmMailManProgress::PercentDone(int pctDone, bool* abort) { m_base.PercentDone(pctDone, abort); }

void MmMailManProgress::ProgressInfo(const char* name, const char* value) { m_base.ProgressInfo(name, value); }

void MmMailManProgress::TaskCompleted(VnTask& task) { m_base.TaskCompleted(task); }

void MmMailManProgress::EmailReceived(const char* subject, const char* fromAddr, const char* fromName,
                                      const char* returnPath, const char* dateTime, const char* uidl,
                                      int sizeInBytes)
{
    VnoMailManProgress* d = (VnoMailManProgress*)m_delegate;
    if (!d)
        return;
    // Events of a blocking call may come on a thread without a pool of its own.
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    [d EmailReceived:[d stringWithUtf8:(subject ? subject : "")]
            fromAddr:[d stringWithUtf8:(fromAddr ? fromAddr : "")]
            fromName:[d stringWithUtf8:(fromName ? fromName : "")]
          returnPath:[d stringWithUtf8:(returnPath ? returnPath : "")]
            dateTime:[d stringWithUtf8:(dateTime ? dateTime : "")]
                uidl:[d stringWithUtf8:(uidl ? uidl : "")]
         sizeInBytes:[NSNumber numberWithInt:sizeInBytes]];
    [pool drain];
}
