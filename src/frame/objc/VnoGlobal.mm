#import "VnoGlobal.h"

#include <new>

#include "VnByteData.h"
#include "VnGlobal.h"
#include "VnString.h"
#include "VnoConvert.h"

@implementation VnoGlobal

- (id)init
{
    self = [super init];
    if (self)
        m_obj = new (std::nothrow) VnGlobal();
    return self;
}

- (void)dealloc
{
    delete m_obj;
    m_obj = nullptr;
    [super dealloc];
}

- (void)dispose
{
    if (m_obj)
        m_obj->dispose();
}

- (VnGlobal *)CppImplObj
{
    return m_obj;
}

- (void)setCppImplObj:(VnGlobal *)obj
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

- (NSNumber *)AnsiCodePage
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithInt:m_obj->get_AnsiCodePage()];
}

- (void)setAnsiCodePage:(NSNumber *)newVal
{
    if (m_obj)
        m_obj->put_AnsiCodePage([newVal intValue]);
}

- (NSNumber *)DefaultNtlmVersion
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithInt:m_obj->get_DefaultNtlmVersion()];
}

- (void)setDefaultNtlmVersion:(NSNumber *)newVal
{
    if (m_obj)
        m_obj->put_DefaultNtlmVersion([newVal intValue]);
}

- (BOOL)DefaultUtf8
{
    return (m_obj && m_obj->get_DefaultUtf8()) ? YES : NO;
}

- (void)setDefaultUtf8:(BOOL)newVal
{
    if (m_obj)
        m_obj->put_DefaultUtf8(newVal == YES);
}

- (NSNumber *)DnsTimeToLive
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithInt:m_obj->get_DnsTimeToLive()];
}

- (void)setDnsTimeToLive:(NSNumber *)newVal
{
    if (m_obj)
        m_obj->put_DnsTimeToLive([newVal intValue]);
}

- (BOOL)EnableDnsCaching
{
    return (m_obj && m_obj->get_EnableDnsCaching()) ? YES : NO;
}

- (void)setEnableDnsCaching:(BOOL)newVal
{
    if (m_obj)
        m_obj->put_EnableDnsCaching(newVal == YES);
}

- (NSNumber *)MaxThreads
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithInt:m_obj->get_MaxThreads()];
}

- (void)setMaxThreads:(NSNumber *)newVal
{
    if (m_obj)
        m_obj->put_MaxThreads([newVal intValue]);
}

- (NSString *)ThreadPoolLogPath
{
    if (!m_obj)
        return nil;
    VnString s;
    m_obj->get_ThreadPoolLogPath(s);
    return [self stringWithUtf8:s.getUtf8()];
}

- (void)setThreadPoolLogPath:(NSString *)newVal
{
    if (m_obj)
        m_obj->put_ThreadPoolLogPath(VnoConvert::utf8Arg(newVal));
}

- (BOOL)SaveLastError:(NSString *)path
{
    return (m_obj && m_obj->SaveLastError(VnoConvert::utf8Arg(path))) ? YES : NO;
}

- (BOOL)DnsClearCache
{
    if (!m_obj)
        return NO;
    return m_obj->DnsClearCache() ? YES : NO;
}

@end
