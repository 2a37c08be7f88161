// The Objective-C faces through GNUstep Foundation: NSString, NSData,
// NSNumber and NSDate conversions, nil and NO on failure, object results as
// autoreleased wrappers, and one call followed through all three faces.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

#include "EventRecord.h"
#include "VnLog.h"
#include "VnLogW.h"
#include "VnString.h"
#import "VnoBaseProgress.h"
#import "VnoLog.h"
#import "VnoObject.h"
#import "VnoTask.h"
#import "VnoDateTime.h"
#import "VnoDtObj.h"
#include "frame/ClsBase.h"

#include "faces_probe/VnProbe.cpp"
#include "faces_probe/VnoProbe.mm"
#include "ObjcTestSupport.h"

// Percent-done values a probe task forwarded to its delegate, and its
// TaskCompleted, which comes after the task's final state: a test waits for
// that line in the record (the test's) instead of reading after Wait.
@interface ProbeAsyncDelegate : VnoBaseProgress {
@public
    int percents[8];
    int count;
    vorntest::EventRecord* record;
}
@end

@implementation ProbeAsyncDelegate
- (void)PercentDone:(NSNumber *)pctDone abort:(BOOL *)abort
{
    if (count < 8)
        percents[count++] = [pctDone intValue];
    *abort = NO;
}
- (void)TaskCompleted:(VnoTask *)task
{
    if (record)
        record->add(std::string("TaskCompleted ") + ([task GetResultBool] ? "true" : "false"));
}
@end

namespace {

// The log text with the entry pairs whose values change between builds and
// faces removed, so the three faces can be compared line for line.
std::string withoutEntryPairs(const std::string& text)
{
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        bool entry = false;
        for (const char* name : {"DllDate:", "VornVersion:", "Architecture:", "Language:", "VerboseLogging:"})
            if (line.find(name) != std::string::npos)
                entry = true;
        if (!entry)
            out += line + "\n";
    }
    return out;
}

}  // namespace

TEST(ObjcFaces, OneCallThroughAllThreeFaces)
{
    Pool pool;
    const char* expected =
        "MyLog:\n"
        "  step: 1\n"
        "  h\xC3\xA9llo \xF0\x9F\x98\x80\n"
        "--MyLog\n";

    // 8-bit face.
    VnLog log8;
    log8.put_LastMethodSuccess(false);
    log8.Clear("MyLog");
    log8.LogInt("step", 1);
    log8.LogInfo("h\xC3\xA9llo \xF0\x9F\x98\x80");
    EXPECT_TRUE(log8.get_LastMethodSuccess());
    EXPECT_STREQ(log8.lastErrorText(), expected);

    // Wide face: the same tree, and the flag left as it was.
    VnLogW logW;
    logW.put_LastMethodSuccess(false);
    logW.Clear(L"MyLog");
    logW.LogInt(L"step", 1);
    logW.LogInfo(L"h\u00E9llo \U0001F600");
    EXPECT_FALSE(logW.get_LastMethodSuccess());
    VnString textW;
    logW.LastErrorText(textW);
    EXPECT_STREQ(textW.getUtf8(), expected);
    EXPECT_EQ(std::wstring(logW.lastErrorText()), std::wstring(textW.getUnicode()));

    // Objective-C face.
    VnoLog* logO = [[[VnoLog alloc] init] autorelease];
    logO.LastMethodSuccess = NO;
    [logO Clear:@"MyLog"];
    [logO LogInt:@"step" value:[NSNumber numberWithInt:1]];
    [logO LogInfo:[NSString stringWithUTF8String:"h\xC3\xA9llo \xF0\x9F\x98\x80"]];
    EXPECT_EQ(logO.LastMethodSuccess, YES);
    EXPECT_EQ(str(logO.LastErrorText), expected);
    EXPECT_EQ(std::string(log8.lastErrorXml()), str(logO.LastErrorXml));
    EXPECT_EQ(std::string(log8.lastErrorHtml()), str(logO.LastErrorHtml));
}

TEST(ObjcFaces, FailedMethodRendersTheSameLogInEveryFace)
{
    Pool pool;
    VnProbe probe8;
    EXPECT_FALSE(probe8.Check(""));
    EXPECT_FALSE(probe8.get_LastMethodSuccess());

    VnoProbe* probeO = [[[VnoProbe alloc] init] autorelease];
    EXPECT_EQ([probeO Check:@""], NO);
    EXPECT_EQ(probeO.LastMethodSuccess, NO);
    std::string text = str(probeO.LastErrorText);
    EXPECT_EQ(withoutEntryPairs(text), "VornLog:\n  Check:\n    Failed.\n  --Check\n--VornLog\n") << text;
    EXPECT_EQ(withoutEntryPairs(std::string(probe8.lastErrorText())), withoutEntryPairs(text));
    EXPECT_NE(text.find("    Language: Cocoa Objective-C\n"), std::string::npos) << text;
}

TEST(ObjcFaces, StringsInAndOut)
{
    Pool pool;
    VnoProbe* p = [[[VnoProbe alloc] init] autorelease];
    NSString* text = [NSString stringWithUTF8String:"caf\xC3\xA9 \xF0\x9F\x98\x80"];
    EXPECT_TRUE([[p Echo:text] isEqualToString:text]);
    EXPECT_EQ([p Echo:@"fail"], nil);
    EXPECT_EQ(p.LastMethodSuccess, NO);
    p.Label = @"named";
    EXPECT_EQ(str(p.Label), "named");
    EXPECT_EQ(str(p.Kind), "probe");
    EXPECT_FALSE(str(p.Version).empty());
    // A nil string argument is the empty text.
    EXPECT_EQ([p Check:nil], NO);
}

TEST(ObjcFaces, StringWithUtf8DropsInvalidBytes)
{
    Pool pool;
    VnoLog* log = [[[VnoLog alloc] init] autorelease];
    EXPECT_EQ(str([log stringWithUtf8:"ab\xFF" "cd"]), "abcd");
    EXPECT_EQ(str([log stringWithUtf8:"\xC3\xA9"]), "\xC3\xA9");
    EXPECT_EQ([log stringWithUtf8:nullptr], nil);
}

TEST(ObjcFaces, NumbersAndBools)
{
    Pool pool;
    VnoProbe* p = [[[VnoProbe alloc] init] autorelease];
    EXPECT_EQ([[p Count:@"abc"] intValue], 3);
    EXPECT_EQ([[p Count:@"fail"] intValue], -1);
    EXPECT_EQ([[p Twice:[NSNumber numberWithLongLong:1LL << 40]] longLongValue], 1LL << 41);
    p.Level = [NSNumber numberWithInt:-12];
    EXPECT_EQ([p.Level intValue], -12);
    p.Big = [NSNumber numberWithLongLong:-(1LL << 50)];
    EXPECT_EQ([p.Big longLongValue], -(1LL << 50));

    // A BOOL argument is true for any value but 0; a BOOL property only for YES.
    EXPECT_EQ([p Toggle:(BOOL)2], YES);
    EXPECT_EQ([p Toggle:NO], NO);
    p.Flag = (BOOL)2;
    EXPECT_EQ(p.Flag, NO);
    p.Flag = YES;
    EXPECT_EQ(p.Flag, YES);
}

TEST(ObjcFaces, DataInAndOut)
{
    Pool pool;
    VnoProbe* p = [[[VnoProbe alloc] init] autorelease];
    const unsigned char bytes[] = {0x00, 0x01, 0xFF, 0x80};
    NSData* d = [NSData dataWithBytes:bytes length:sizeof(bytes)];
    NSData* r = [p Reverse:d];
    ASSERT_NE(r, nil);
    EXPECT_EQ(ClsProbe::s_lastInput, [d bytes]) << "the NSData is read in place";
    ASSERT_EQ([r length], 4u);
    const unsigned char* rb = static_cast<const unsigned char*>([r bytes]);
    EXPECT_EQ(rb[0], 0x80);
    EXPECT_EQ(rb[3], 0x00);
    EXPECT_EQ([p Reverse:[NSData data]], nil);
    EXPECT_EQ([p Reverse:nil], nil);
    // A call that takes its input over works on a copy; the NSData is left.
    NSData* sw = [p Swallow:d];
    ASSERT_NE(sw, nil);
    EXPECT_TRUE([sw isEqualToData:r]);
    EXPECT_NE(ClsProbe::s_lastInput, [d bytes]);
    EXPECT_EQ(static_cast<const unsigned char*>([d bytes])[0], 0x00);

    VnoLog* log = [[[VnoLog alloc] init] autorelease];
    [log Clear:@"L"];
    [log LogDataHex:@"bytes" data:d];
    [log LogDataBase64:@"b64" data:[NSData dataWithBytes:"abc" length:3]];
    EXPECT_EQ(str(log.LastErrorText), "L:\n  bytes: 0001FF80\n  b64: YWJj\n--L\n");
}

TEST(ObjcFaces, DatesGoThroughLocalSystemTime)
{
    Pool pool;
    VnoProbe* p = [[[VnoProbe alloc] init] autorelease];
    // 2021-06-15 12:00:00 UTC, and one from before 1970.
    for (double t : {1623758400.0, -86400.0 * 400}) {
        NSDate* when = [NSDate dateWithTimeIntervalSince1970:t];
        NSDate* next = [p NextDay:when];
        ASSERT_NE(next, nil);
        // One calendar day later in local time is 86400 s give or take a
        // daylight-saving change.
        double diff = [next timeIntervalSince1970] - t;
        EXPECT_GE(diff, 86400.0 - 3600.0) << t;
        EXPECT_LE(diff, 86400.0 + 3600.0) << t;
    }
    // The fraction of a second is dropped on the way down.
    NSDate* next = [p NextDay:[NSDate dateWithTimeIntervalSince1970:1000.75]];
    EXPECT_EQ([next timeIntervalSince1970], 1000.0 + 86400.0);
    EXPECT_EQ([p NextDay:nil], nil);

    // The instant reaches the C++ face as the local calendar time.
    _SYSTEMTIME st;
    VnoConvert::dateToSystemTime([NSDate dateWithTimeIntervalSince1970:1623758400.0], st);
    time_t tt = 1623758400;
    struct tm lt;
    localtime_r(&tt, &lt);
    EXPECT_EQ(st.wYear, lt.tm_year + 1900);
    EXPECT_EQ(st.wMonth, lt.tm_mon + 1);
    EXPECT_EQ(st.wDay, lt.tm_mday);
    EXPECT_EQ(st.wHour, lt.tm_hour);
}

TEST(ObjcFaces, ObjectsInAndOut)
{
    Pool pool;
    int before = ClsProbe::s_live;
    {
        Pool inner;
        VnoProbe* p = [[[VnoProbe alloc] init] autorelease];
        VnoProbe* child = [p Spawn:@"kid"];
        ASSERT_NE(child, nil);
        EXPECT_EQ(str(child.Label), "kid");
        EXPECT_EQ([p Spawn:@""], nil);
        EXPECT_EQ(p.LastMethodSuccess, NO);
        // Part of what was asked: the object comes, the call does not succeed.
        VnoProbe* part = [p SpawnPart:@"part!"];
        ASSERT_NE(part, nil);
        EXPECT_EQ(str(part.Label), "part!");
        EXPECT_EQ(p.LastMethodSuccess, NO);
        EXPECT_NE([p SpawnPart:@"whole"], nil);
        EXPECT_EQ(p.LastMethodSuccess, YES);

        EXPECT_EQ([p Adopt:child], YES);
        EXPECT_EQ(str(p.Label), "kid");
        // A nil object argument fails before the call is made: the log of
        // the previous call stays.
        std::string logBefore = str(p.LastErrorText);
        EXPECT_EQ([p Adopt:nil], NO);
        EXPECT_EQ(str(p.LastErrorText), logBefore);
    }
    EXPECT_EQ(ClsProbe::s_live, before) << "the autoreleased wrappers must free their objects";
}

TEST(ObjcFaces, CppImplObjHandover)
{
    Pool pool;
    int before = ClsProbe::s_live;
    VnoProbe* p = [[VnoProbe alloc] init];
    VnProbe* mine = new VnProbe();
    mine->put_Label("handed over");
    [p setCppImplObj:mine];
    EXPECT_EQ([p CppImplObj], mine);
    EXPECT_EQ(str(p.Label), "handed over");
    [p clearCppImplObj];
    EXPECT_EQ([p CppImplObj], nullptr);
    EXPECT_EQ(p.Label, nil);
    EXPECT_EQ([p Check:@"x"], NO);
    [p release];
    EXPECT_STREQ(mine->label(), "handed over") << "clearCppImplObj must not delete";
    delete mine;
    EXPECT_EQ(ClsProbe::s_live, before);
}

TEST(ObjcFaces, LogCommonMembers)
{
    Pool pool;
    VnoLog* log = [[[VnoLog alloc] init] autorelease];
    log.VerboseLogging = YES;
    EXPECT_EQ(log.VerboseLogging, YES);
    log.VerboseLogging = NO;
    [log Clear:@"T"];
    [log LogDataMax:@"m" message:@"0123456789" maxNumChars:[NSNumber numberWithInt:4]];
    [log LogInt64:@"big" value:[NSNumber numberWithLongLong:4294967296LL]];
    [log LogDateTime:@"when" gmt:YES];
    EXPECT_EQ(str(log.LastErrorText).substr(0, 30), "T:\n  m: 0123...\n  big: 4294967");
    EXPECT_NE(str(log.LastErrorText).find(" +0000\n"), std::string::npos) << str(log.LastErrorText);
    EXPECT_EQ([log SaveLastError:@"  "], NO);
    log.DebugLogFilePath = @"";
    EXPECT_EQ(str(log.DebugLogFilePath), "");
    [log dispose];
    [log LogError:@"still usable"];
    EXPECT_NE(str(log.LastErrorText).find("  still usable\n"), std::string::npos);
}

// The shared members live once in VnoObject and reach each face's own C++
// object; without one they answer nil and NO and their setters do nothing.
TEST(ObjcFaces, SharedMembersComeFromTheBaseClass)
{
    Pool pool;
    EXPECT_EQ([VnoObject superclass], [NSObject class]);
    for (Class c : {[VnoProbe class], [VnoLog class], [VnoTask class], [VnoDateTime class], [VnoDtObj class]})
        EXPECT_EQ([c superclass], [VnoObject class]) << [NSStringFromClass(c) UTF8String];

    VnoLog* log = [[[VnoLog alloc] init] autorelease];
    VnoProbe* probe = [[[VnoProbe alloc] init] autorelease];
    // Each face's members work on its own object, not on a shared one.
    log.VerboseLogging = YES;
    [log LogInfo:@"only in the log"];
    EXPECT_EQ(log.VerboseLogging, YES);
    EXPECT_EQ(probe.VerboseLogging, NO);
    EXPECT_EQ(log.LastMethodSuccess, YES);
    probe.LastMethodSuccess = NO;
    EXPECT_EQ(log.LastMethodSuccess, YES);
    EXPECT_NE(str(log.LastErrorText).find("only in the log"), std::string::npos);
    EXPECT_EQ(str(probe.LastErrorText).find("only in the log"), std::string::npos);
    VnString version;
    [log CppImplObj]->get_Version(version);
    EXPECT_EQ(str(log.Version), version.getUtf8());
    EXPECT_EQ(str(probe.Version), version.getUtf8());

    VnLog* held = [log CppImplObj];
    [log clearCppImplObj];
    EXPECT_EQ(log.LastErrorText, nil);
    EXPECT_EQ(log.LastErrorXml, nil);
    EXPECT_EQ(log.LastErrorHtml, nil);
    EXPECT_EQ(log.Version, nil);
    EXPECT_EQ(log.DebugLogFilePath, nil);
    log.VerboseLogging = YES;
    log.LastMethodSuccess = YES;
    log.DebugLogFilePath = @"ignored.log";
    EXPECT_EQ(log.VerboseLogging, NO);
    EXPECT_EQ(log.LastMethodSuccess, NO);
    EXPECT_EQ([log SaveLastError:@"ignored.xml"], NO);
    EXPECT_EQ(str([log stringWithUtf8:"still converts"]), "still converts");
    [log setCppImplObj:held];
    EXPECT_EQ(log.VerboseLogging, YES) << "the setters without an object must not have reached it";
    EXPECT_EQ(str(log.DebugLogFilePath), "");
}

TEST(ObjcFaces, RawBytesCountsAndNullableObjects)
{
    Pool pool;
    VnoProbe* p = [[[VnoProbe alloc] init] autorelease];
    const unsigned char bytes[] = {1, 2, 250};
    NSData* d = [NSData dataWithBytes:bytes length:sizeof(bytes)];
    EXPECT_EQ([[p SumBytes:d count:[NSNumber numberWithUnsignedLong:3]] longLongValue], 253);
    // A count beyond the data would read past it: refused.
    EXPECT_EQ([p SumBytes:d count:[NSNumber numberWithUnsignedLong:4]], nil);
    // nil is "no object" here, not a failure.
    EXPECT_EQ([p AdoptOrNone:nil], YES);
    VnoProbe* other = [[[VnoProbe alloc] init] autorelease];
    EXPECT_EQ([p AdoptOrNone:other], YES);
    EXPECT_EQ([p IsEmpty:@""], YES);
    EXPECT_EQ([[p Length:@"abc"] intValue], 3);
}

TEST(ObjcFaces, AsyncTwinsCopyTheirDataAndDeliverResults)
{
    Pool pool;
    VnoProbe* p = [[[VnoProbe alloc] init] autorelease];
    const unsigned char bytes[] = {0x01, 0x02, 0x03};
    NSData* d = [NSData dataWithBytes:bytes length:sizeof(bytes)];
    VnoTask* t = [p ReverseAsync:d];
    ASSERT_NE(t, nil);
    EXPECT_EQ([d length], 3u) << "the task got a copy; the caller's NSData is untouched";
    EXPECT_NE(str(p.LastErrorText).find("ReverseAsync"), std::string::npos) << str(p.LastErrorText);
    EXPECT_NE(str(p.LastErrorText).find("Success."), std::string::npos);
    ASSERT_TRUE([t Run]);
    ASSERT_TRUE([t Wait:[NSNumber numberWithInt:10000]]);
    NSData* r = [t GetResultBytes];
    ASSERT_EQ([r length], 3u);
    EXPECT_EQ(static_cast<const unsigned char*>([r bytes])[0], 0x03);

    t = [p EchoAsync:@"caf\u00e9"];
    ASSERT_TRUE([t Run]);
    ASSERT_TRUE([t Wait:[NSNumber numberWithInt:10000]]);
    EXPECT_EQ(str([t GetResultString]), "caf\xC3\xA9");
    EXPECT_EQ(str(t.ResultType), "string");

    vorntest::EventRecord rec;
    ProbeAsyncDelegate* del = [[[ProbeAsyncDelegate alloc] init] autorelease];
    del->record = &rec;
    [p setEventCallbackObject:del];
    t = [p StepsAsync:@"x" steps:[NSNumber numberWithInt:2]];
    ASSERT_TRUE([t Run]);
    ASSERT_TRUE([t Wait:[NSNumber numberWithInt:10000]]);
    EXPECT_TRUE([t GetResultBool]);
    ASSERT_EQ(del->count, 2);
    EXPECT_EQ(del->percents[0], 50);
    EXPECT_EQ(del->percents[1], 100);
    // The delegate goes only once its TaskCompleted has been and gone.
    ASSERT_TRUE(rec.waitFor("TaskCompleted"));
    EXPECT_EQ(rec.lines(), (std::vector<std::string>{"TaskCompleted true"}));
    [p setEventCallbackObject:nil];
}

TEST(ObjcFaces, AsyncTwinsRefuseMissingObjects)
{
    Pool pool;
    VnoProbe* p = [[[VnoProbe alloc] init] autorelease];
    EXPECT_EQ([p AdoptAsync:nil], nil);
    VnoProbe* empty = [[[VnoProbe alloc] init] autorelease];
    VnProbe* held = [empty CppImplObj];
    [empty clearCppImplObj];
    EXPECT_EQ([empty EchoAsync:@"x"], nil);
    [empty setCppImplObj:held];
    VnoProbe* other = [[[VnoProbe alloc] init] autorelease];
    [other setLabel:@"theirs"];
    VnoTask* t = [p AdoptAsync:other];
    ASSERT_NE(t, nil);
    ASSERT_TRUE([t RunSynchronously]);
    EXPECT_TRUE([t GetResultBool]);
    EXPECT_EQ(str(p.Label), "theirs");
}
