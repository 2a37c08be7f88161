#import "VnoTaskChain.h"

#include <new>

#include "VnByteData.h"
#include "VnString.h"
#include "MmBaseProgress.h"
#import "VnoTask.h"
#include "VnTask.h"
#include "VnTaskChain.h"
#include "VnoConvert.h"

@implementation VnoTaskChain

- (id)init
{
    self = [super init];
    if (self) {
        m_obj = new (std::nothrow) VnTaskChain();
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

- (VnTaskChain *)CppImplObj
{
    return m_obj;
}

- (void)setCppImplObj:(VnTaskChain *)obj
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

- (NSNumber *)NumTasks
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithInt:m_obj->get_NumTasks()];
}

- (NSNumber *)StatusInt
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithInt:m_obj->get_StatusInt()];
}

- (NSString *)Status
{
    if (!m_obj)
        return nil;
    VnString s;
    m_obj->get_Status(s);
    return [self stringWithUtf8:s.getUtf8()];
}

- (BOOL)StopOnFailedTask
{
    return (m_obj && m_obj->get_StopOnFailedTask()) ? YES : NO;
}

- (void)setStopOnFailedTask:(BOOL)newVal
{
    if (m_obj)
        m_obj->put_StopOnFailedTask(newVal == YES);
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

- (BOOL)Append:(VnoTask *)task
{
    if (!m_obj || !task)
        return NO;
    VnTask *t = [task CppImplObj];
    if (!t)
        return NO;
    return m_obj->Append(*t) ? YES : NO;
}

- (VnoTask *)GetTask:(NSNumber *)index
{
    if (!m_obj)
        return nil;
    VnTask *t = m_obj->GetTask([index intValue]);
    if (!t)
        return nil;
    VnoTask *face = [[[VnoTask alloc] init] autorelease];
    if (!face) {
        delete t;
        return nil;
    }
    [face setCppImplObj:t];
    return face;
}

@end
