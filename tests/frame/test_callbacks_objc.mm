// The Objective-C callback bridge: each event becomes a message to the
// application's delegate, strings become NSString (dropping bytes that are
// not UTF-8), and only an out flag set to exactly YES aborts.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "MmBaseProgress.h"
#import "VnoBaseProgress.h"
#import "VnoProgress.h"
#include "frame/VnBaseCb.h"
#include "ObjcTestSupport.h"

@interface CallbackTestDelegate : VnoBaseProgress {
@public
    BOOL abortAnswer;
    int abortChecks;
    int lastPct;
    NSString *lastName;
    NSString *lastValue;
}
@end

@implementation CallbackTestDelegate

- (void)dealloc
{
    [lastName release];
    [lastValue release];
    [super dealloc];
}

- (void)AbortCheck:(BOOL *)abort
{
    ++abortChecks;
    *abort = abortAnswer;
}

- (void)PercentDone:(NSNumber *)pctDone abort:(BOOL *)abort
{
    lastPct = [pctDone intValue];
    *abort = abortAnswer;
}

- (void)ProgressInfo:(NSString *)name value:(NSString *)value
{
    [lastName release];
    [lastValue release];
    lastName = [name copy];
    lastValue = [value copy];
}

@end

TEST(CallbackObjcTest, OnlyExactlyYesAborts)
{
    Pool pool;
    struct Case {
        const char* name;
        BOOL stored;
        bool aborts;
    };
    const std::vector<Case> cases = {
        {"NO", NO, false},
        {"YES", YES, true},
        {"2", (BOOL)2, false},
    };
    CallbackTestDelegate* d = [[CallbackTestDelegate alloc] init];
    MmBaseProgress bridge;
    bridge.setObjcCallback(d);
    VnBaseCb cb(bridge.getProgressImpl());
    for (const Case& c : cases) {
        d->abortAnswer = c.stored;
        bool abort = !c.aborts;
        cb.pevAbortCheck(abort);
        EXPECT_EQ(abort, c.aborts) << c.name;
        abort = !c.aborts;
        cb.pevPercentDone(37, abort);
        EXPECT_EQ(abort, c.aborts) << c.name;
        EXPECT_EQ(d->lastPct, 37) << c.name;
    }
    EXPECT_EQ(d->abortChecks, 3);

    // Without a delegate nothing is sent and nothing aborts.
    bridge.setObjcCallback(nullptr);
    bool abort = true;
    cb.pevAbortCheck(abort);
    EXPECT_FALSE(abort);
    cb.pevProgressInfo("n", "v");
    EXPECT_EQ(d->abortChecks, 3);
    [d release];
}

TEST(CallbackObjcTest, ProgressInfoArrivesAsNSStringWithoutInvalidBytes)
{
    Pool pool;
    CallbackTestDelegate* d = [[CallbackTestDelegate alloc] init];
    MmBaseProgress bridge;
    bridge.setObjcCallback(d);
    VnBaseCb cb(bridge.getProgressImpl());

    cb.pevProgressInfo("caf\xC3\xA9", "\xF0\x9F\x98\x80");
    EXPECT_EQ(str(d->lastName), "caf\xC3\xA9");
    EXPECT_EQ(str(d->lastValue), "\xF0\x9F\x98\x80");
    EXPECT_EQ([d->lastValue length], 2u);  // one character above U+FFFF: a pair

    cb.pevProgressInfo("a\xFF" "b", nullptr);
    EXPECT_EQ(str(d->lastName), "ab");
    EXPECT_EQ(str(d->lastValue), "");

    VnoProgress* p = [[VnoProgress alloc] init];
    EXPECT_EQ([p stringWithUtf8:nullptr], nil);
    EXPECT_EQ(str([p stringWithUtf8:"x\xC3(y"]), "x(y");
    [p dispose];
    [p release];
    [d release];
}

TEST(CallbackObjcTest, DefaultDelegateLeavesFlagsNo)
{
    Pool pool;
    VnoBaseProgress* d = [[VnoBaseProgress alloc] init];
    BOOL b = YES;
    [d AbortCheck:&b];
    EXPECT_EQ(b, NO);
    b = YES;
    [d PercentDone:[NSNumber numberWithInt:1] abort:&b];
    EXPECT_EQ(b, NO);
    [d ProgressInfo:@"n" value:@"v"];
    [d TaskCompleted:nil];

    MmBaseProgress bridge;
    bridge.setObjcCallback(d);
    VnBaseCb cb(bridge.getProgressImpl());
    bool abort = true;
    cb.pevAbortCheck(abort);
    EXPECT_FALSE(abort);
    [d release];
}

TEST(CallbackObjcTest, EventsFromAnotherThreadReachTheDelegate)
{
    Pool pool;
    CallbackTestDelegate* d = [[CallbackTestDelegate alloc] init];
    d->abortAnswer = YES;
    MmBaseProgress* bridge = new MmBaseProgress();
    bridge->setObjcCallback(d);
    std::vector<bool> answers;
    std::thread worker([&] {
        // A plain thread with no pool of its own, as a pool worker is.
        VnBaseCb cb(bridge->getProgressImpl());
        for (int i = 0; i < 3; ++i) {
            bool abort = false;
            cb.pevPercentDone(i, abort);
            cb.pevProgressInfo("step", "\xC3\xA9");
            answers.push_back(abort);
        }
        delete bridge;
        bool abort = false;
        cb.pevAbortCheck(abort);
        answers.push_back(abort);
    });
    worker.join();
    EXPECT_EQ(answers, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(d->lastPct, 2);
    EXPECT_EQ(str(d->lastValue), "\xC3\xA9");
    EXPECT_EQ(d->abortChecks, 0);
    [d release];
}
