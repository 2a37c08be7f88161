// Base of an Objective-C application's event delegate: subclass it and
// override the events wanted. Every default does nothing and leaves the out
// flags NO; only a flag set to exactly YES aborts.
#pragma once

#import <Foundation/Foundation.h>

#import "VnoProgress.h"

@class VnoTask;

@interface VnoBaseProgress : VnoProgress

- (void)TaskCompleted:(VnoTask *)task;
- (void)AbortCheck:(BOOL *)abort;
- (void)PercentDone:(NSNumber *)pctDone abort:(BOOL *)abort;
- (void)ProgressInfo:(NSString *)name value:(NSString *)value;
- (void)dispose;

@end
