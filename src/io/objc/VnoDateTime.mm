#import "VnoDateTime.h"

#include <new>

#include "VnByteData.h"
#include "VnDateTime.h"
#include "VnDtObj.h"
#include "VnString.h"
#include "VnoConvert.h"
#include "frame/VnoCalls.h"
#import "VnoTask.h"
#include "SYSTEMTIME.h"
#include "VnTask.h"
#include "VnoDtObj.h"

@implementation VnoDateTime

- (id)init
{
    self = [super init];
    if (self)
        m_obj = new (std::nothrow) VnDateTime();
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

- (VnDateTime *)CppImplObj
{
    return m_obj;
}

- (void)setCppImplObj:(VnDateTime *)obj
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

- (VnMultiByteBase *)cppBase
{
    return m_obj;
}

- (NSNumber *)IsDst
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithInt:m_obj->get_IsDst()];
}

- (NSNumber *)UtcOffset
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithInt:m_obj->get_UtcOffset()];
}

- (BOOL)AddDays:(NSNumber *)numDays
{
    if (!m_obj)
        return NO;
    return m_obj->AddDays([numDays intValue]) ? YES : NO;
}

- (void)DeSerialize:(NSString *)serializedDateTime
{
    if (!m_obj)
        return;
    m_obj->DeSerialize(VnoConvert::utf8Arg(serializedDateTime));
}

- (NSNumber *)GetAsDateTimeTicks:(BOOL)local
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithLongLong:m_obj->GetAsDateTimeTicks(local != NO)];
}

- (NSNumber *)GetAsDosDate:(BOOL)local
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithUnsignedLong:m_obj->GetAsDosDate(local != NO)];
}

- (NSNumber *)GetAsOleDate:(BOOL)local
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithDouble:m_obj->GetAsOleDate(local != NO)];
}

- (NSString *)GetAsRfc822:(BOOL)local
{
    if (!m_obj)
        return nil;
    VnString s;
    if (!m_obj->GetAsRfc822(local != NO, s))
        return nil;
    return [self stringWithUtf8:s.getUtf8()];
}

- (NSNumber *)GetAsUnixTime:(BOOL)local
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithInt:m_obj->GetAsUnixTime(local != NO)];
}

- (NSNumber *)GetAsUnixTime64:(BOOL)local
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithLongLong:m_obj->GetAsUnixTime64(local != NO)];
}

- (NSNumber *)GetAsUnixTimeDbl:(BOOL)local
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithDouble:m_obj->GetAsUnixTimeDbl(local != NO)];
}

- (VnoDtObj *)GetDtObj:(BOOL)local
{
    if (!m_obj)
        return nil;
    VnDtObj *result = m_obj->GetDtObj(local != NO);
    if (!result)
        return nil;
    VnoDtObj *wrapper = [[[VnoDtObj alloc] init] autorelease];
    if (!wrapper) {
        delete result;
        return nil;
    }
    [wrapper setCppImplObj:result];
    return wrapper;
}

- (BOOL)LoadTaskResult:(VnoTask *)task
{
    if (!m_obj || !task || ![task CppImplObj])
        return NO;
    return m_obj->LoadTaskResult(*[task CppImplObj]) ? YES : NO;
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

- (void)SetFromCurrentSystemTime
{
    if (!m_obj)
        return;
    m_obj->SetFromCurrentSystemTime();
}

- (void)SetFromDateTimeTicks:(BOOL)local n:(NSNumber *)n
{
    if (!m_obj)
        return;
    m_obj->SetFromDateTimeTicks(local != NO, [n longLongValue]);
}

- (void)SetFromDosDate:(BOOL)local t:(NSNumber *)t
{
    if (!m_obj)
        return;
    m_obj->SetFromDosDate(local != NO, [t unsignedLongValue]);
}

- (BOOL)SetFromDtObj:(VnoDtObj *)dtObj
{
    if (!m_obj || !dtObj)
        return NO;
    VnDtObj *oDtObj = [dtObj CppImplObj];
    if (!oDtObj)
        return NO;
    return m_obj->SetFromDtObj(*oDtObj) ? YES : NO;
}

- (void)SetFromNtpTime:(NSNumber *)ntpTime
{
    if (!m_obj)
        return;
    m_obj->SetFromNtpTime([ntpTime intValue]);
}

- (void)SetFromOleDate:(BOOL)local dt:(NSNumber *)dt
{
    if (!m_obj)
        return;
    m_obj->SetFromOleDate(local != NO, [dt doubleValue]);
}

- (BOOL)SetFromRfc822:(NSString *)rfc822Str
{
    if (!m_obj)
        return NO;
    return m_obj->SetFromRfc822(VnoConvert::utf8Arg(rfc822Str)) ? YES : NO;
}

- (void)SetFromSystemTime:(BOOL)local sysTime:(NSDate *)sysTime
{
    if (!m_obj || !sysTime)
        return;
    _SYSTEMTIME st;
    VnoConvert::dateToSystemTime(sysTime, st);
    m_obj->SetFromSystemTime(local != NO, st);
}

- (void)SetFromUnixTime:(BOOL)local t:(NSNumber *)t
{
    if (!m_obj)
        return;
    m_obj->SetFromUnixTime(local != NO, [t intValue]);
}

- (void)SetFromUnixTime64:(BOOL)local t:(NSNumber *)t
{
    if (!m_obj)
        return;
    m_obj->SetFromUnixTime64(local != NO, [t longLongValue]);
}

- (void)SetFromUnixTimeDbl:(BOOL)local t:(NSNumber *)t
{
    if (!m_obj)
        return;
    m_obj->SetFromUnixTimeDbl(local != NO, [t doubleValue]);
}

@end
