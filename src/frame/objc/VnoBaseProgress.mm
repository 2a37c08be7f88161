#import "VnoBaseProgress.h"

@implementation VnoBaseProgress

- (void)TaskCompleted:(VnoTask *)task
{
    (void)task;
}

- (void)AbortCheck:(BOOL *)abort
{
    if (abort)
        *abort = NO;
}

- (void)PercentDone:(NSNumber *)pctDone abort:(BOOL *)abort
{
    (void)pctDone;
    if (abort)
        *abort = NO;
}

- (void)ProgressInfo:(NSString *)name value:(NSString *)value
{
    (void)name;
    (void)value;
}

- (void)dispose
{
}

@end
