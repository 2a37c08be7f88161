#include "MmZipProgress.h"

#import <Foundation/Foundation.h>

#import "VnoZipProgress.h"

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

NSNumber* num(long long v)
{
    return [NSNumber numberWithLongLong:v];
}

// Only exactly YES sets a flag; any other value a delegate stores does not.
void answer(bool* flag, BOOL value)
{
    if (flag)
        *flag = (value == YES);
}

}  // namespace

MmZipProgress::MmZipProgress() : m_delegate(nullptr) {}

MmZipProgress::~MmZipProgress()
{
    // Detach first so that no event is still reading the delegate below.
    detachProgressImpl();
    m_delegate = nullptr;
    m_base.setObjcCallback(nullptr);
}

void MmZipProgress::setObjcCallback(void* delegate)
{
    m_delegate = delegate;
    m_base.setObjcCallback(delegate);
}

void MmZipProgress::AbortCheck(bool* abort) { m_base.AbortCheck(abort); }

void MmZipProgress::PercentDone(int pctDone, bool* abort) { m_base.PercentDone(pctDone, abort); }

void MmZipProgress::ProgressInfo(const char* name, const char* value) { m_base.ProgressInfo(name, value); }

void MmZipProgress::TaskCompleted(VnTask& task) { m_base.TaskCompleted(task); }

#define ZIP_DELEGATE                                                                                                   \
    VnoZipProgress* d = (VnoZipProgress*)m_delegate;                                                                   \
    if (!d)                                                                                                            \
        return;                                                                                                        \
    LocalPool pool

void MmZipProgress::ToBeAdded(const char* path, long long fileSize, bool* excludeFlag)
{
    ZIP_DELEGATE;
    BOOL flag = NO;
    [d ToBeAdded:[d stringWithUtf8:(path ? path : "")] fileSize:num(fileSize) excludeFlag:&flag];
    answer(excludeFlag, flag);
}

void MmZipProgress::DirToBeAdded(const char* path, bool* excludeFlag)
{
    ZIP_DELEGATE;
    BOOL flag = NO;
    [d DirToBeAdded:[d stringWithUtf8:(path ? path : "")] excludeFlag:&flag];
    answer(excludeFlag, flag);
}

void MmZipProgress::FileAdded(const char* path, long long fileSize, bool* abort)
{
    ZIP_DELEGATE;
    BOOL flag = NO;
    [d FileAdded:[d stringWithUtf8:(path ? path : "")] fileSize:num(fileSize) abort:&flag];
    answer(abort, flag);
}

void MmZipProgress::ToBeZipped(const char* path, long long fileSize, bool* abort)
{
    ZIP_DELEGATE;
    BOOL flag = NO;
    [d ToBeZipped:[d stringWithUtf8:(path ? path : "")] fileSize:num(fileSize) abort:&flag];
    answer(abort, flag);
}

void MmZipProgress::FileZipped(const char* path, long long fileSize, long long compressedSize, bool* abort)
{
    ZIP_DELEGATE;
    BOOL flag = NO;
    [d FileZipped:[d stringWithUtf8:(path ? path : "")]
              fileSize:num(fileSize)
        compressedSize:num(compressedSize)
                 abort:&flag];
    answer(abort, flag);
}

void MmZipProgress::ToBeUnzipped(const char* path, long long compressedSize, long long fileSize, bool isDirectory,
                                 bool* abort)
{
    ZIP_DELEGATE;
    BOOL flag = NO;
    [d ToBeUnzipped:[d stringWithUtf8:(path ? path : "")]
        compressedSize:num(compressedSize)
              fileSize:num(fileSize)
           isDirectory:(isDirectory ? YES : NO)
                 abort:&flag];
    answer(abort, flag);
}

void MmZipProgress::FileUnzipped(const char* path, long long compressedSize, long long fileSize, bool isDirectory,
                                 bool* abort)
{
    ZIP_DELEGATE;
    BOOL flag = NO;
    [d FileUnzipped:[d stringWithUtf8:(path ? path : "")]
        compressedSize:num(compressedSize)
              fileSize:num(fileSize)
           isDirectory:(isDirectory ? YES : NO)
                 abort:&flag];
    answer(abort, flag);
}

void MmZipProgress::SkippedForUnzip(const char* path, long long compressedSize, long long fileSize, bool isDirectory)
{
    ZIP_DELEGATE;
    [d SkippedForUnzip:[d stringWithUtf8:(path ? path : "")]
        compressedSize:num(compressedSize)
              fileSize:num(fileSize)
           isDirectory:(isDirectory ? YES : NO)];
}

#undef ZIP_DELEGATE

void MmZipProgress::AddFilesBegin()
{
    if (m_delegate)
        [(VnoZipProgress*)m_delegate AddFilesBegin];
}

void MmZipProgress::AddFilesEnd()
{
    if (m_delegate)
        [(VnoZipProgress*)m_delegate AddFilesEnd];
}

void MmZipProgress::WriteZipBegin()
{
    if (m_delegate)
        [(VnoZipProgress*)m_delegate WriteZipBegin];
}

void MmZipProgress::WriteZipEnd()
{
    if (m_delegate)
        [(VnoZipProgress*)m_delegate WriteZipEnd];
}

void MmZipProgress::UnzipBegin()
{
    if (m_delegate)
        [(VnoZipProgress*)m_delegate UnzipBegin];
}

void MmZipProgress::UnzipEnd()
{
    if (m_delegate)
        [(VnoZipProgress*)m_delegate UnzipEnd];
}
