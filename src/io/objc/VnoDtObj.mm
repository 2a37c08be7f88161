#import "VnoDtObj.h"

#include <new>

#include "VnByteData.h"
#include "VnDtObj.h"
#include "VnString.h"
#include "VnoConvert.h"
#include "frame/VnoCalls.h"

@implementation VnoDtObj

- (id)init
{
    self = [super init];
    if (self)
        m_obj = new (std::nothrow) VnDtObj();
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

- (VnDtObj *)CppImplObj
{
    return m_obj;
}

- (void)setCppImplObj:(VnDtObj *)obj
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

- (NSNumber *)Day
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithInt:m_obj->get_Day()];
}

- (void)setDay:(NSNumber *)newVal
{
    if (m_obj)
        m_obj->put_Day([newVal intValue]);
}

- (NSNumber *)Hour
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithInt:m_obj->get_Hour()];
}

- (void)setHour:(NSNumber *)newVal
{
    if (m_obj)
        m_obj->put_Hour([newVal intValue]);
}

- (NSNumber *)Minute
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithInt:m_obj->get_Minute()];
}

- (void)setMinute:(NSNumber *)newVal
{
    if (m_obj)
        m_obj->put_Minute([newVal intValue]);
}

- (NSNumber *)Month
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithInt:m_obj->get_Month()];
}

- (void)setMonth:(NSNumber *)newVal
{
    if (m_obj)
        m_obj->put_Month([newVal intValue]);
}

- (NSNumber *)Second
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithInt:m_obj->get_Second()];
}

- (void)setSecond:(NSNumber *)newVal
{
    if (m_obj)
        m_obj->put_Second([newVal intValue]);
}

- (NSNumber *)StructTmMonth
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithInt:m_obj->get_StructTmMonth()];
}

- (void)setStructTmMonth:(NSNumber *)newVal
{
    if (m_obj)
        m_obj->put_StructTmMonth([newVal intValue]);
}

- (NSNumber *)StructTmYear
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithInt:m_obj->get_StructTmYear()];
}

- (void)setStructTmYear:(NSNumber *)newVal
{
    if (m_obj)
        m_obj->put_StructTmYear([newVal intValue]);
}

- (BOOL)Utc
{
    return (m_obj && m_obj->get_Utc()) ? YES : NO;
}

- (void)setUtc:(BOOL)newVal
{
    if (m_obj)
        m_obj->put_Utc(newVal == YES);
}

- (NSNumber *)Year
{
    if (!m_obj)
        return nil;
    return [NSNumber numberWithInt:m_obj->get_Year()];
}

- (void)setYear:(NSNumber *)newVal
{
    if (m_obj)
        m_obj->put_Year([newVal intValue]);
}

- (void)DeSerialize:(NSString *)text
{
    if (!m_obj)
        return;
    m_obj->DeSerialize(VnoConvert::utf8Arg(text));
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

@end
