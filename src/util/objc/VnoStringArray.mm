#import "VnoStringArray.h"

#include <new>

#include "VnString.h"
#include "VnStringArray.h"
#include "VnoConvert.h"
#import "VnoTask.h"
#include "VnTask.h"

@implementation VnoStringArray

- (id)init
{
    self = [super init];
    if (self)
        m_obj = new (std::nothrow) VnStringArray();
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

- (VnStringArray *)CppImplObj
{
    return m_obj;
}

- (void)setCppImplObj:(VnStringArray *)obj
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

// ---- properties ----

- (NSNumber *)Count
{
    return [NSNumber numberWithInt:(m_obj ? m_obj->get_Count() : 0)];
}

- (NSNumber *)Length
{
    return [NSNumber numberWithInt:(m_obj ? m_obj->get_Length() : 0)];
}

- (BOOL)Crlf
{
    return (m_obj && m_obj->get_Crlf()) ? YES : NO;
}

- (void)setCrlf:(BOOL)newVal
{
    if (m_obj)
        m_obj->put_Crlf(newVal == YES);
}

- (BOOL)Trim
{
    return (m_obj && m_obj->get_Trim()) ? YES : NO;
}

- (void)setTrim:(BOOL)newVal
{
    if (m_obj)
        m_obj->put_Trim(newVal == YES);
}

- (BOOL)Unique
{
    return (m_obj && m_obj->get_Unique()) ? YES : NO;
}

- (void)setUnique:(BOOL)newVal
{
    if (m_obj)
        m_obj->put_Unique(newVal == YES);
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

- (BOOL)SaveLastError:(NSString *)path
{
    return (m_obj && m_obj->SaveLastError(VnoConvert::utf8Arg(path))) ? YES : NO;
}

// ---- methods ----

- (BOOL)Append:(NSString *)str
{
    return (m_obj && m_obj->Append(VnoConvert::utf8Arg(str))) ? YES : NO;
}

- (BOOL)AppendSerialized:(NSString *)encoded
{
    return (m_obj && m_obj->AppendSerialized(VnoConvert::utf8Arg(encoded))) ? YES : NO;
}

- (void)Clear
{
    if (m_obj)
        m_obj->Clear();
}

- (BOOL)Contains:(NSString *)str
{
    return (m_obj && m_obj->Contains(VnoConvert::utf8Arg(str))) ? YES : NO;
}

- (NSNumber *)Find:(NSString *)str firstIndex:(NSNumber *)firstIndex
{
    if (!m_obj)
        return [NSNumber numberWithInt:-1];
    return [NSNumber numberWithInt:m_obj->Find(VnoConvert::utf8Arg(str), [firstIndex intValue])];
}

- (NSNumber *)FindFirstMatch:(NSString *)pattern firstIndex:(NSNumber *)firstIndex
{
    if (!m_obj)
        return [NSNumber numberWithInt:-1];
    return [NSNumber numberWithInt:m_obj->FindFirstMatch(VnoConvert::utf8Arg(pattern), [firstIndex intValue])];
}

- (NSString *)GetString:(NSNumber *)index
{
    if (!m_obj)
        return nil;
    VnString s;
    if (!m_obj->GetString([index intValue], s))
        return nil;
    return [self stringWithUtf8:s.getUtf8()];
}

- (NSNumber *)GetStringLen:(NSNumber *)index
{
    if (!m_obj)
        return [NSNumber numberWithInt:-1];
    return [NSNumber numberWithInt:m_obj->GetStringLen([index intValue])];
}

- (void)InsertAt:(NSNumber *)index str:(NSString *)str
{
    if (m_obj)
        m_obj->InsertAt([index intValue], VnoConvert::utf8Arg(str));
}

- (NSString *)LastString
{
    if (!m_obj)
        return nil;
    VnString s;
    if (!m_obj->LastString(s))
        return nil;
    return [self stringWithUtf8:s.getUtf8()];
}

- (BOOL)LoadFromFile:(NSString *)path
{
    return (m_obj && m_obj->LoadFromFile(VnoConvert::utf8Arg(path))) ? YES : NO;
}

- (BOOL)LoadFromFile2:(NSString *)path charset:(NSString *)charset
{
    if (!m_obj)
        return NO;
    return m_obj->LoadFromFile2(VnoConvert::utf8Arg(path), VnoConvert::utf8Arg(charset)) ? YES : NO;
}

- (void)LoadFromText:(NSString *)text
{
    if (m_obj)
        m_obj->LoadFromText(VnoConvert::utf8Arg(text));
}

- (BOOL)LoadTaskResult:(VnoTask *)task
{
    if (!m_obj || !task || ![task CppImplObj])
        return NO;
    return m_obj->LoadTaskResult(*[task CppImplObj]) ? YES : NO;
}

- (NSString *)Pop
{
    if (!m_obj)
        return nil;
    VnString s;
    if (!m_obj->Pop(s))
        return nil;
    return [self stringWithUtf8:s.getUtf8()];
}

- (void)Prepend:(NSString *)str
{
    if (m_obj)
        m_obj->Prepend(VnoConvert::utf8Arg(str));
}

- (void)Remove:(NSString *)str
{
    if (m_obj)
        m_obj->Remove(VnoConvert::utf8Arg(str));
}

- (BOOL)RemoveAt:(NSNumber *)index
{
    return (m_obj && m_obj->RemoveAt([index intValue])) ? YES : NO;
}

- (void)ReplaceAt:(NSNumber *)index str:(NSString *)str
{
    if (m_obj)
        m_obj->ReplaceAt([index intValue], VnoConvert::utf8Arg(str));
}

- (BOOL)SaveNthToFile:(NSNumber *)index path:(NSString *)path
{
    return (m_obj && m_obj->SaveNthToFile([index intValue], VnoConvert::utf8Arg(path))) ? YES : NO;
}

- (BOOL)SaveToFile:(NSString *)path
{
    return (m_obj && m_obj->SaveToFile(VnoConvert::utf8Arg(path))) ? YES : NO;
}

- (BOOL)SaveToFile2:(NSString *)path charset:(NSString *)charset
{
    if (!m_obj)
        return NO;
    return m_obj->SaveToFile2(VnoConvert::utf8Arg(path), VnoConvert::utf8Arg(charset)) ? YES : NO;
}

- (NSString *)SaveToText
{
    if (!m_obj)
        return nil;
    VnString s;
    if (!m_obj->SaveToText(s))
        return nil;
    return [self stringWithUtf8:s.getUtf8()];
}

- (NSString *)Serialize
{
    if (!m_obj)
        return nil;
    VnString s;
    if (!m_obj->Serialize(s))
        return nil;
    return [self stringWithUtf8:s.getUtf8()];
}

- (void)Sort:(BOOL)ascending
{
    if (m_obj)
        m_obj->Sort(ascending != NO);
}

- (void)SplitAndAppend:(NSString *)text boundary:(NSString *)boundary
{
    if (m_obj)
        m_obj->SplitAndAppend(VnoConvert::utf8Arg(text), VnoConvert::utf8Arg(boundary));
}

- (NSString *)StrAt:(NSNumber *)index
{
    if (!m_obj)
        return nil;
    VnString s;
    if (!m_obj->StrAt([index intValue], s))
        return nil;
    return [self stringWithUtf8:s.getUtf8()];
}

- (void)Subtract:(VnoStringArray *)other
{
    if (!m_obj || !other)
        return;
    VnStringArray *o = [other CppImplObj];
    if (o)
        m_obj->Subtract(*o);
}

- (void)Union:(VnoStringArray *)other
{
    if (!m_obj || !other)
        return;
    VnStringArray *o = [other CppImplObj];
    if (o)
        m_obj->Union(*o);
}

@end
