#pragma once

#import <Foundation/Foundation.h>

#import "VnoObject.h"

#ifdef __cplusplus
class VnDateTime;
#else
typedef struct VnDateTime VnDateTime;
#endif
@class VnoDtObj;
@class VnoTask;

/// One point in time, converted between Unix time, NTP time, .NET ticks,
/// MS-DOS words, OLE dates, RFC 822 text, NSDate and date objects. Each
/// getter and setter takes local (YES) or GMT (NO); no getter changes the
/// value, every instant from year 1 to 9999 survives each 64-bit form.
/// The members every face shares (the log, LastMethodSuccess, VerboseLogging,
/// DebugLogFilePath, Version, SaveLastError:) are those of its base VnoObject.
@interface VnoDateTime : VnoObject {
@private
    VnDateTime *m_obj;
}

/// A new object with its own C++ face.
- (id)init;
/// Deletes the C++ face.
- (void)dealloc;
/// Releases connections or threads early; the object stays usable.
- (void)dispose;
/// The C++ face this object forwards to (owned by this object).
- (VnDateTime *)CppImplObj;
/// Takes obj as its own, deleting the object held before.
- (void)setCppImplObj:(VnDateTime *)obj;
/// Forgets the object without deleting it.
- (void)clearCppImplObj;

/// 1 when daylight-saving time is in force at the value, 0 when not, -1
/// when the platform cannot tell.
@property (nonatomic, readonly, copy) NSNumber *IsDst;
/// Seconds east of UTC in force at the value.
@property (nonatomic, readonly, copy) NSNumber *UtcOffset;

/// The result is local time.
- (BOOL)AddDays:(NSNumber *)numDays;
/// Sets the value from the text of Serialize.
- (void)DeSerialize:(NSString *)serializedDateTime;
/// The value in 100-nanosecond ticks since 0001-01-01, with its milliseconds.
- (NSNumber *)GetAsDateTimeTicks:(BOOL)local;
/// Date word in the high 16 bits, time word in the low 16. The words hold
/// 1980-01-01 to 2107-12-31 in two-second steps: an odd second rounds up, a
/// time outside gives the nearest end, in this result only.
- (NSNumber *)GetAsDosDate:(BOOL)local;
/// Days since 1899-12-30 with the time of day as fraction, to the second, for
/// 0100-01-01 to 9999-12-31; 2.0 when the value is no valid date.
- (NSNumber *)GetAsOleDate:(BOOL)local;
/// The value as an RFC 822 date; nil on failure.
- (NSString *)GetAsRfc822:(BOOL)local;
/// Unsigned 32 bits (1970 to 2106) kept in an int.
- (NSNumber *)GetAsUnixTime:(BOOL)local;
/// Seconds since 1970 as a 64-bit value.
- (NSNumber *)GetAsUnixTime64:(BOOL)local;
/// Seconds since 1970 in 64 bits, with the milliseconds as fraction.
- (NSNumber *)GetAsUnixTimeDbl:(BOOL)local;
/// Owned by the caller.
- (VnoDtObj *)GetDtObj:(BOOL)local;
/// NO, nothing changed, when the task holds no date-time result.
- (BOOL)LoadTaskResult:(VnoTask *)task;
/// Seven numbers, the value as GMT: "2024 1 15 12 45 0 1".
- (NSString *)Serialize;
/// Sets the value to now.
- (void)SetFromCurrentSystemTime;
/// Sets the value from 100-nanosecond ticks since 0001-01-01.
- (void)SetFromDateTimeTicks:(BOOL)local n:(NSNumber *)n;
/// Sets the value from a DOS date and time.
- (void)SetFromDosDate:(BOOL)local t:(NSNumber *)t;
/// Sets the value from dtObj's fields; NO for nil.
- (BOOL)SetFromDtObj:(VnoDtObj *)dtObj;
/// Sets the value from NTP seconds: the 32 bits unsigned, counted from
/// 1900-01-01 (era 0, to 2036-02-07).
- (void)SetFromNtpTime:(NSNumber *)ntpTime;
/// 0100-01-01 00:00:00 to 9999-12-31 23:59:59, rounded to the second; a date
/// outside leaves the value unchanged.
- (void)SetFromOleDate:(BOOL)local dt:(NSNumber *)dt;
/// Reads RFC 5322, HTTP and ISO 8601 dates; a text that names no date gives
/// NO, leaves the value as it was, and LastErrorText names the text.
- (BOOL)SetFromRfc822:(NSString *)rfc822Str;
/// The date broken down as local calendar time, stored as local or GMT by
/// the flag.
- (void)SetFromSystemTime:(BOOL)local sysTime:(NSDate *)sysTime;
/// t is read as GMT seconds; local marks the fields local.
- (void)SetFromUnixTime:(BOOL)local t:(NSNumber *)t;
/// Sets the value from 64-bit seconds since 1970.
- (void)SetFromUnixTime64:(BOOL)local t:(NSNumber *)t;
/// Seconds since 1970 with their fraction, kept to the millisecond.
- (void)SetFromUnixTimeDbl:(BOOL)local t:(NSNumber *)t;

@end
