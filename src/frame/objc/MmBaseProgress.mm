#include "MmBaseProgress.h"

#import <Foundation/Foundation.h>

#import "VnoBaseProgress.h"

#import "VnoTask.h"
#include "VnTask.h"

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

inline VnoBaseProgress* delegateOf(void* p) { return (VnoBaseProgress*)p; }

}  // namespace

MmBaseProgress::MmBaseProgress() : m_delegate(nullptr) {}

MmBaseProgress::~MmBaseProgress()
{
    // Detach first so that no event is still reading the delegate below.
    detachProgressImpl();
    m_delegate = nullptr;
}

void MmBaseProgress::setObjcCallback(void* delegate) { m_delegate = delegate; }

void MmBaseProgress::AbortCheck(bool* abort)
{
    VnoBaseProgress* d = delegateOf(m_delegate);
    if (!d)
        return;
    LocalPool pool;
    BOOL answer = NO;
    [d AbortCheck:&answer];
    // Only exactly YES aborts; any other value a delegate stores does not.
    if (abort)
        *abort = (answer == YES);
}

void MmBaseProgress::PercentDone(int pctDone, bool* abort)
{
    VnoBaseProgress* d = delegateOf(m_delegate);
    if (!d)
        return;
    LocalPool pool;
    BOOL answer = NO;
    [d PercentDone:[NSNumber numberWithInt:pctDone] abort:&answer];
    if (abort)
        *abort = (answer == YES);
}

void MmBaseProgress::ProgressInfo(const char* name, const char* value)
{
    VnoBaseProgress* d = delegateOf(m_delegate);
    if (!d)
        return;
    LocalPool pool;
    NSString* n = [d stringWithUtf8:(name ? name : "")];
    NSString* v = [d stringWithUtf8:(value ? value : "")];
    [d ProgressInfo:n value:v];
}

void MmBaseProgress::TaskCompleted(VnTask& task)
{
    VnoBaseProgress* d = delegateOf(m_delegate);
    if (!d)
        return;
    LocalPool pool;
    VnoTask* t = [[[VnoTask alloc] init] autorelease];
    if (!t)
        return;
    [t setCppImplObj:&task];
    // The facade is only lent: the wrapper must never delete it, whatever
    // the delegate does.
    @try {
        [d TaskCompleted:t];
    }
    @finally {
        [t clearCppImplObj];
    }
}
