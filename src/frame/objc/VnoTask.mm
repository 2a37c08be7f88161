#import "VnoTask.h"

#include <new>

#include "VnByteData.h"
#include "VnString.h"
#include "MmBaseProgress.h"
#include "VnTask.h"
#include "VnoConvert.h"

@implementation VnoTask

- (id)init
{
    self = [super init];
    if (self) {
        m_obj = new (std::nothrow) VnTask();
        m_eventCallback = new (std::nothrow) MmBaseProgress();
    }
    return self;
}

- (void)dealloc
{
    // The face goes first: it holds a reference to the bridge's cell.
    delete m_obj;
    m_obj = nullptr;
    delete m_eventCallback;
    m_eventCallback = nullptr;
    [super dealloc];
}

- (void)dispose
{
    if (m_obj)
        m_obj->dispose();
}

- (VnTask *)CppImplObj
{
    return m_obj;
}

- (void)setCppImplObj:(VnTask *)obj
{
    if (obj == m_obj)
        return;
    delete m_obj;
    m_obj = obj;
}

- (void)clearCppImplObj
{
    m_obj = nullptr;
}

- (NSString *)stringWithUtf8:(const char *)text
{
    return VnoConvert::stringWithUtf8(text, m_obj);
}

- (NSString *)DebugLogFilePath
{
    if (!m_obj)
        return nil;
    VnString s;
    m_obj->get_DebugLogFilePath(s);
    return [self stringWithUtf8:s.getUtf8()];
}

- (void)setDebugLogFilePath:(NSString *)newVal
{
    if (m_obj)
        m_obj->put_DebugLogFilePath(VnoConvert::utf8Arg(newVal));
}

- (NSString *)LastErrorHtml
{
    if (!m_obj)
        return nil;
    VnString s;
    m_obj->LastErrorHtml(s);
    return [self stringWithUtf8:s.getUtf8()];
}

- (NSString *)LastErrorText
{
    if (!m_obj)
        return nil;
    VnString s;
    m_obj->LastErrorText(s);
    return [self stringWithUtf8:s.getUtf8()];
}

- (NSString *)LastErrorXml
{
    if (!m_obj)
        return nil;
    VnString s;
    m_obj->LastErrorXml(s);
    return [self stringWithUtf8:s.getUtf8()];
}

- (BOOL)LastMethodSuccess
{
    return (m_obj && m_obj->get_LastMethodSuccess()) ? YES : NO;
}

- (void)setLastMethodSuccess:(BOOL)newVal
{
    if (m_obj)
        m_obj->put_LastMethodSuccess(newVal == YES);
}

- (BOOL)VerboseLogging
{
    return (m_obj && m_obj->get_VerboseLogging()) ? YES : NO;
}

- (void)setVerboseLogging:(BOOL)newVal
{
    if (m_obj)
        m_obj->put_VerboseLogging(newVal == YES);
}

- (NSString *)Version
{
    if (!m_obj)
        return nil;
    VnString s;
    m_obj->get_Version(s);
    return [self stringWithUtf8:s.getUtf8()];
}

- (BOOL)Finished
{
    return (m_obj && m_obj->get_Finished()) ? YES : NO;
}

- (BOOL)Inert
{
    return (m_obj && m_obj->get_Inert()) ? YES : NO;
}

- (BOOL)Live
{
    return (m_obj && m_obj->get_Live()) ? YES : NO;
}

- (NSNumber *)HeartbeatMs
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithInt:m_obj->get_HeartbeatMs()];
}

- (void)setHeartbeatMs:(NSNumber *)newVal
{
    if (m_obj)
        m_obj->put_HeartbeatMs([newVal intValue]);
}

- (BOOL)KeepProgressLog
{
    return (m_obj && m_obj->get_KeepProgressLog()) ? YES : NO;
}

- (void)setKeepProgressLog:(BOOL)newVal
{
    if (m_obj)
        m_obj->put_KeepProgressLog(newVal == YES);
}

- (NSNumber *)PercentDone
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithInt:m_obj->get_PercentDone()];
}

- (NSNumber *)ProgressLogSize
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithInt:m_obj->get_ProgressLogSize()];
}

- (NSNumber *)StatusInt
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithInt:m_obj->get_StatusInt()];
}

- (NSNumber *)TaskId
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithInt:m_obj->get_TaskId()];
}

- (BOOL)TaskSuccess
{
    return (m_obj && m_obj->get_TaskSuccess()) ? YES : NO;
}

- (NSString *)ResultErrorText
{
    if (!m_obj)
        return nil;
    VnString s;
    m_obj->get_ResultErrorText(s);
    return [self stringWithUtf8:s.getUtf8()];
}

- (NSString *)ResultType
{
    if (!m_obj)
        return nil;
    VnString s;
    m_obj->get_ResultType(s);
    return [self stringWithUtf8:s.getUtf8()];
}

- (NSString *)Status
{
    if (!m_obj)
        return nil;
    VnString s;
    m_obj->get_Status(s);
    return [self stringWithUtf8:s.getUtf8()];
}

- (NSString *)UserData
{
    if (!m_obj)
        return nil;
    VnString s;
    m_obj->get_UserData(s);
    return [self stringWithUtf8:s.getUtf8()];
}

- (void)setUserData:(NSString *)newVal
{
    if (m_obj)
        m_obj->put_UserData(VnoConvert::utf8Arg(newVal));
}

- (BOOL)SaveLastError:(NSString *)path
{
    return (m_obj && m_obj->SaveLastError(VnoConvert::utf8Arg(path))) ? YES : NO;
}

- (BOOL)Cancel
{
    if (!m_obj)
        return NO;
    return m_obj->Cancel() ? YES : NO;
}

- (void)ClearProgressLog
{
    if (!m_obj)
        return;
    m_obj->ClearProgressLog();
}

- (NSData *)CopyResultBytes
{
    if (!m_obj)
        return nil;
    VnByteData bOut;
    if (!m_obj->CopyResultBytes(bOut))
        return nil;
    return VnoConvert::dataWithByteData(bOut);
}

- (BOOL)GetResultBool
{
    if (!m_obj)
        return NO;
    return m_obj->GetResultBool() ? YES : NO;
}

- (NSData *)GetResultBytes
{
    if (!m_obj)
        return nil;
    VnByteData bOut;
    if (!m_obj->GetResultBytes(bOut))
        return nil;
    return VnoConvert::dataWithByteData(bOut);
}

- (NSNumber *)GetResultInt
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithInt:m_obj->GetResultInt()];
}

- (NSString *)GetResultString
{
    if (!m_obj)
        return nil;
    VnString s;
    if (!m_obj->GetResultString(s))
        return nil;
    return [self stringWithUtf8:s.getUtf8()];
}

- (NSString *)ProgressInfoName:(NSNumber *)index
{
    if (!m_obj)
        return nil;
    VnString s;
    if (!m_obj->ProgressInfoName([index intValue], s))
        return nil;
    return [self stringWithUtf8:s.getUtf8()];
}

- (NSString *)ProgressInfoValue:(NSNumber *)index
{
    if (!m_obj)
        return nil;
    VnString s;
    if (!m_obj->ProgressInfoValue([index intValue], s))
        return nil;
    return [self stringWithUtf8:s.getUtf8()];
}

- (void)RemoveProgressInfo:(NSNumber *)index
{
    if (!m_obj)
        return;
    m_obj->RemoveProgressInfo([index intValue]);
}

- (BOOL)Run
{
    if (!m_obj)
        return NO;
    return m_obj->Run() ? YES : NO;
}

- (BOOL)RunSynchronously
{
    if (!m_obj)
        return NO;
    return m_obj->RunSynchronously() ? YES : NO;
}

- (void)SleepMs:(NSNumber *)ms
{
    if (!m_obj)
        return;
    m_obj->SleepMs([ms intValue]);
}

- (void)setEventCallbackObject:(VnoBaseProgress *)delegate
{
    if (!m_eventCallback)
        return;
    m_eventCallback->setObjcCallback(delegate);
    if (m_obj)
        m_obj->put_EventCallbackObject(delegate ? m_eventCallback : nullptr);
}

- (BOOL)Wait:(NSNumber *)maxWaitMs
{
    if (!m_obj)
        return NO;
    return m_obj->Wait([maxWaitMs intValue]) ? YES : NO;
}

@end
