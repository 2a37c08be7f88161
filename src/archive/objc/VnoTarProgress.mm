#import "VnoTarProgress.h"

@implementation VnoTarProgress

- (void)dispose
{
}

- (void)NextTarFile:(NSString *)path
           fileSize:(NSNumber *)fileSize
       bIsDirectory:(BOOL)bIsDirectory
               skip:(BOOL *)skip
{
    (void)path;
    (void)fileSize;
    (void)bIsDirectory;
    if (skip)
        *skip = NO;
}

@end
