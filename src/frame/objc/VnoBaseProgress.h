#pragma once

#import <Foundation/Foundation.h>

#import "VnoProgress.h"

@class VnoTask;

/// Base of an Objective-C application's event delegate: subclass it and
/// override the events wanted. Every default does nothing and leaves the out
/// flags NO; only a flag set to exactly YES aborts.
@interface VnoBaseProgress : VnoProgress

/// A task started from an object with this delegate has ended its run; this
/// comes on the thread that ran it, after the task's result and final state
/// are set. The task's Wait on another thread may return before or while this
/// runs, so a thread that needs what the delegate records here waits for a
/// signal the delegate gives, not for Wait. Here the task's Wait, Run,
/// RunSynchronously and Cancel return NO at once.
- (void)TaskCompleted:(VnoTask *)task;
/// Asked every HeartbeatMs milliseconds during a long call: set *abort to YES to end it.
- (void)AbortCheck:(BOOL *)abort;
/// The call has done pctDone percent of its work; *abort as in AbortCheck.
- (void)PercentDone:(NSNumber *)pctDone abort:(BOOL *)abort;
/// A named piece of information about the running call.
- (void)ProgressInfo:(NSString *)name value:(NSString *)value;
/// Does nothing; for symmetry with the public classes.
- (void)dispose;

@end
