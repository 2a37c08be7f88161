// One point in time, converted between Unix time, NTP time, .NET ticks,
// MS-DOS words, OLE dates, RFC 822 text, NSDate and date objects. Each
// getter and setter takes local (YES) or GMT (NO).
#pragma once

#import <Foundation/Foundation.h>

#ifdef __cplusplus
class VnDateTime;
#else
typedef struct VnDateTime VnDateTime;
#endif
@class VnoDtObj;
@class VnoTask;

@interface VnoDateTime : NSObject {
@private
    VnDateTime *m_obj;
}

- (id)init;
- (void)dealloc;
- (void)dispose;
- (VnDateTime *)CppImplObj;
// Takes obj as its own, deleting the object held before.
- (void)setCppImplObj:(VnDateTime *)obj;
// Forgets the object without deleting it.
- (void)clearCppImplObj;
// Bytes that are not well-formed UTF-8 are dropped.
- (NSString *)stringWithUtf8:(const char *)text;

@property (nonatomic, copy) NSString *DebugLogFilePath;
@property (nonatomic, readonly, copy) NSString *LastErrorHtml;
@property (nonatomic, readonly, copy) NSString *LastErrorText;
@property (nonatomic, readonly, copy) NSString *LastErrorXml;
@property (nonatomic) BOOL LastMethodSuccess;
@property (nonatomic) BOOL VerboseLogging;
@property (nonatomic, readonly, copy) NSString *Version;
// 1 when daylight-saving time is in force at the value, 0 when not, -1
// when the platform cannot tell.
@property (nonatomic, readonly, copy) NSNumber *IsDst;
// Seconds east of UTC in force at the value.
@property (nonatomic, readonly, copy) NSNumber *UtcOffset;

- (BOOL)SaveLastError:(NSString *)path;
// The result is local time.
- (BOOL)AddDays:(NSNumber *)numDays;
- (void)DeSerialize:(NSString *)serializedDateTime;
- (NSNumber *)GetAsDateTimeTicks:(BOOL)local;
// Date word in the high 16 bits, time word in the low 16.
- (NSNumber *)GetAsDosDate:(BOOL)local;
// 2.0 when the value is no valid date.
- (NSNumber *)GetAsOleDate:(BOOL)local;
- (NSString *)GetAsRfc822:(BOOL)local;
// Unsigned 32 bits (1970 to 2106) kept in an int.
- (NSNumber *)GetAsUnixTime:(BOOL)local;
- (NSNumber *)GetAsUnixTime64:(BOOL)local;
- (NSNumber *)GetAsUnixTimeDbl:(BOOL)local;
// Owned by the caller.
- (VnoDtObj *)GetDtObj:(BOOL)local;
// NO, nothing changed, when the task holds no date-time result.
- (BOOL)LoadTaskResult:(VnoTask *)task;
// Seven numbers, the value as GMT: "2024 1 15 12 45 0 1".
- (NSString *)Serialize;
- (void)SetFromCurrentSystemTime;
- (void)SetFromDateTimeTicks:(BOOL)local n:(NSNumber *)n;
- (void)SetFromDosDate:(BOOL)local t:(NSNumber *)t;
- (BOOL)SetFromDtObj:(VnoDtObj *)dtObj;
- (void)SetFromNtpTime:(NSNumber *)ntpTime;
// Out-of-range dates leave the value unchanged.
- (void)SetFromOleDate:(BOOL)local dt:(NSNumber *)dt;
// Malformed text leaves the current local time; LastErrorText says why.
- (BOOL)SetFromRfc822:(NSString *)rfc822Str;
// The date broken down as local calendar time, stored as local or GMT by
// the flag.
- (void)SetFromSystemTime:(BOOL)local sysTime:(NSDate *)sysTime;
// t is read as GMT seconds; local marks the fields local.
- (void)SetFromUnixTime:(BOOL)local t:(NSNumber *)t;
- (void)SetFromUnixTime64:(BOOL)local t:(NSNumber *)t;
// The fraction is dropped.
- (void)SetFromUnixTimeDbl:(BOOL)local t:(NSNumber *)t;

@end
