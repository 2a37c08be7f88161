// The Objective-C faces of the date-time and date-object classes: NSNumber
// and NSDate conversions, BOOL local flags, object results and nil
// arguments, on known instants.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#import "VnoDateTime.h"
#import "VnoDtObj.h"
#include "ObjcTestSupport.h"

namespace {

NSString* ns(const char* utf8)
{
    return [NSString stringWithUTF8String:utf8];
}

NSNumber* num(long long v)
{
    return [NSNumber numberWithLongLong:v];
}

}  // namespace

TEST(ObjcDateTime, UnixTicksAndRfc822)
{
    Pool pool;
    VnoDateTime* dt = [[VnoDateTime alloc] init];
    // A new object holds the current time.
    long long now = (long long)[[NSDate date] timeIntervalSince1970];
    EXPECT_LE(std::llabs([[dt GetAsUnixTime64:NO] longLongValue] - now), 2);

    [dt SetFromUnixTime:NO t:num(0)];
    EXPECT_EQ(str([dt GetAsRfc822:NO]), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ([[dt GetAsDateTimeTicks:NO] longLongValue], 621355968000000000LL);
    EXPECT_EQ([[dt GetAsUnixTimeDbl:NO] doubleValue], 0.0);

    // 64-bit values keep their sign; the 32-bit getter keeps 32 bits.
    [dt SetFromUnixTime64:NO t:num(-86400)];
    EXPECT_EQ([[dt GetAsUnixTime64:NO] longLongValue], -86400);
    EXPECT_EQ((unsigned)[[dt GetAsUnixTime:NO] intValue], 4294880896u);

    [dt SetFromUnixTimeDbl:NO t:[NSNumber numberWithDouble:1700000000.9]];
    EXPECT_EQ([[dt GetAsUnixTime64:NO] longLongValue], 1700000000LL);

    [dt SetFromDateTimeTicks:NO n:num(621355968000000000LL + 10000000LL * 86400)];
    EXPECT_EQ(str([dt GetAsRfc822:NO]), "Fri, 02 Jan 1970 00:00:00 GMT");

    // 3913056000 NTP seconds is 2024-01-01; as an int it is negative.
    [dt SetFromNtpTime:[NSNumber numberWithInt:(int)3913056000u]];
    EXPECT_EQ(str([dt GetAsRfc822:NO]), "Mon, 01 Jan 2024 00:00:00 GMT");

    EXPECT_EQ([dt SetFromRfc822:ns("Mon, 15 Jan 2024 13:45:00 +0100")], YES);
    EXPECT_EQ(str([dt GetAsRfc822:NO]), "Mon, 15 Jan 2024 12:45:00 GMT");
    EXPECT_EQ([dt SetFromRfc822:ns("not a date at all")], NO);
    EXPECT_NE(str([dt LastErrorText]).find("SetFromRfc822"), std::string::npos);

    EXPECT_EQ([dt AddDays:[NSNumber numberWithInt:1]], YES);
    EXPECT_NE([dt IsDst], nil);
    EXPECT_NE([dt UtcOffset], nil);
    [dt release];
}

TEST(ObjcDateTime, DosOleAndSerializedForms)
{
    Pool pool;
    VnoDateTime* dt = [[VnoDateTime alloc] init];
    ASSERT_EQ([dt SetFromRfc822:ns("Mon, 15 Jan 2024 12:45:59 GMT")], YES);
    // MS-DOS time has two-second steps: 12:45:59 is stored as 12:46:00.
    const unsigned long dosDate = ((2024 - 1980) << 9) | (1 << 5) | 15;
    const unsigned long dosTime = (12 << 11) | (46 << 5);
    EXPECT_EQ([[dt GetAsDosDate:NO] unsignedLongValue], (dosDate << 16) | dosTime);
    [dt SetFromDosDate:NO t:[NSNumber numberWithUnsignedLong:(dosDate << 16) | dosTime]];
    EXPECT_EQ(str([dt GetAsRfc822:NO]), "Mon, 15 Jan 2024 12:46:00 GMT");

    [dt SetFromOleDate:NO dt:[NSNumber numberWithDouble:45306.5]];
    EXPECT_EQ(str([dt GetAsRfc822:NO]), "Mon, 15 Jan 2024 12:00:00 GMT");
    // The OLE epoch, 1899-12-30 00:00:00 GMT.
    [dt SetFromUnixTime64:NO t:num(-2209161600LL)];
    EXPECT_EQ([[dt GetAsOleDate:NO] doubleValue], 0.0);

    ASSERT_EQ([dt SetFromRfc822:ns("Mon, 15 Jan 2024 12:45:00 GMT")], YES);
    EXPECT_EQ(str([dt Serialize]), "2024 1 15 12 45 0 1");
    [dt DeSerialize:ns("2024 2 29 23 59 58 1")];
    EXPECT_EQ(str([dt GetAsRfc822:NO]), "Thu, 29 Feb 2024 23:59:58 GMT");
    [dt release];
}

TEST(ObjcDateTime, DatesAndObjects)
{
    Pool pool;
    VnoDateTime* dt = [[VnoDateTime alloc] init];
    // An NSDate is broken down as local time; stored as local it is the
    // same instant.
    NSDate* when = [NSDate dateWithTimeIntervalSince1970:1705322700.0];
    [dt SetFromSystemTime:YES sysTime:when];
    EXPECT_EQ([[dt GetAsUnixTime64:NO] longLongValue], 1705322700LL);
    [dt SetFromSystemTime:YES sysTime:nil];
    EXPECT_EQ([[dt GetAsUnixTime64:NO] longLongValue], 1705322700LL);

    VnoDtObj* o = [dt GetDtObj:NO];
    ASSERT_NE(o, nil);
    EXPECT_EQ([[o Year] intValue], 2024);
    EXPECT_EQ([[o Month] intValue], 1);
    EXPECT_EQ([[o Day] intValue], 15);
    EXPECT_EQ([[o Hour] intValue], 12);
    EXPECT_EQ([[o Minute] intValue], 45);
    EXPECT_EQ([o Utc], YES);

    [o setDay:[NSNumber numberWithInt:16]];
    EXPECT_EQ([dt SetFromDtObj:o], YES);
    EXPECT_EQ(str([dt GetAsRfc822:NO]), "Tue, 16 Jan 2024 12:45:00 GMT");
    EXPECT_EQ([dt SetFromDtObj:nil], NO);
    EXPECT_EQ([dt LoadTaskResult:nil], NO);
    EXPECT_EQ(str([dt GetAsRfc822:NO]), "Tue, 16 Jan 2024 12:45:00 GMT");
    [dt release];
}

TEST(ObjcDtObj, FieldsAndTextForm)
{
    Pool pool;
    VnoDtObj* o = [[VnoDtObj alloc] init];
    EXPECT_EQ(str([o Serialize]), "1900 1 1 0 0 0 0");
    [o setMonth:[NSNumber numberWithInt:13]];
    [o setDay:[NSNumber numberWithInt:0]];
    EXPECT_EQ(str([o Serialize]), "1900 12 1 0 0 0 0");
    EXPECT_EQ([[o Month] intValue], 12);
    EXPECT_EQ([[o Day] intValue], 1);

    [o setStructTmYear:[NSNumber numberWithInt:124]];
    [o setStructTmMonth:[NSNumber numberWithInt:0]];
    EXPECT_EQ([[o Year] intValue], 2024);
    EXPECT_EQ([[o Month] intValue], 1);
    EXPECT_EQ([[o StructTmMonth] intValue], 0);

    [o setUtc:YES];
    [o DeSerialize:ns("2023 7 4")];
    EXPECT_EQ([[o Year] intValue], 2023);
    EXPECT_EQ([[o Month] intValue], 7);
    EXPECT_EQ([[o Day] intValue], 4);
    EXPECT_EQ([o Utc], NO);
    [o DeSerialize:ns("2024 13 40 25 0 0 5")];
    EXPECT_EQ([[o Month] intValue], 13);
    EXPECT_EQ([o Utc], YES);
    [o DeSerialize:nil];
    EXPECT_EQ(str([o Serialize]), "2024 12 31 23 0 0 0");
    [o release];
}
