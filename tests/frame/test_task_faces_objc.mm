// The Objective-C task and chain faces: nil handling, the tasks a chain hands
// out, and the delegate bridge.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include "VnTask.h"
#include "VnTaskChain.h"
#import "VnoBaseProgress.h"
#import "VnoTask.h"
#import "VnoTaskChain.h"
#include "test_task_support.h"
#include "ObjcTestSupport.h"

using namespace tasktest;

@interface TaskFacesDelegate : VnoBaseProgress {
@public
    int checks;
}
@end

@implementation TaskFacesDelegate
- (void)AbortCheck:(BOOL *)abort
{
    checks++;
    *abort = YES;
}
@end

namespace {

VnoTask* doubleTask(ClsBase* worker, int arg)
{
    VnoTask* t = [[[VnoTask alloc] init] autorelease];
    ClsTask* impl = makeTask(worker, fn_testworker_double);
    impl->pushIntArg(arg);
    [t CppImplObj]->inject(impl);
    return t;
}

}  // namespace

TEST(TaskFacesObjc, AppendNilLeavesTheChainAlone)
{
    Pool pool;
    Ref<ClsTestWorker> worker(new ClsTestWorker());
    VnoTaskChain* chain = [[[VnoTaskChain alloc] init] autorelease];
    ASSERT_TRUE([chain Append:doubleTask(worker.get(), 1)]);
    EXPECT_FALSE([chain Append:nil]);
    EXPECT_EQ([chain.NumTasks intValue], 1);
}

TEST(TaskFacesObjc, GetTaskHandsOutTheChainsTasks)
{
    Pool pool;
    Ref<ClsTestWorker> worker(new ClsTestWorker());
    VnoTaskChain* chain = [[[VnoTaskChain alloc] init] autorelease];
    VnoTask* a = doubleTask(worker.get(), 7);
    ASSERT_TRUE([chain Append:a]);
    ASSERT_TRUE([chain RunSynchronously]);
    VnoTask* got = [chain GetTask:[NSNumber numberWithInt:0]];
    ASSERT_TRUE(got != nil);
    EXPECT_EQ([got.TaskId intValue], [a.TaskId intValue]);
    EXPECT_EQ([[got GetResultInt] intValue], 14);
    EXPECT_TRUE([chain GetTask:[NSNumber numberWithInt:5]] == nil);
    EXPECT_FALSE(chain.LastMethodSuccess);
}

TEST(TaskFacesObjc, DelegateReceivesTheWaitsEventsUntilCleared)
{
    Pool pool;
    Ref<ClsTestWorker> worker(new ClsTestWorker());
    Gate gate;
    VnoTask* t = [[[VnoTask alloc] init] autorelease];
    [t CppImplObj]->inject(makeBlockTask(worker.get(), &gate));
    t.HeartbeatMs = [NSNumber numberWithInt:5];
    ASSERT_TRUE([t Run]);
    TaskFacesDelegate* d = [[[TaskFacesDelegate alloc] init] autorelease];
    [t setEventCallbackObject:d];
    EXPECT_FALSE([t Wait:[NSNumber numberWithInt:30000]]) << "the delegate's abort ends the wait";
    int seen = d->checks;
    EXPECT_GT(seen, 0);
    [t setEventCallbackObject:nil];
    EXPECT_FALSE([t Wait:[NSNumber numberWithInt:30]]);
    EXPECT_EQ(d->checks, seen);
    gate.open();
    EXPECT_TRUE([t Wait:[NSNumber numberWithInt:30000]]);
}
