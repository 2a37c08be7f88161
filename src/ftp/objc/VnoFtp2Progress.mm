#import "VnoFtp2Progress.h"

@implementation VnoFtp2Progress

- (void)dispose
{
}

- (void)BeginDownloadFile:(NSString *)path skip:(BOOL *)skip
{
    (void)path;
    if (skip)
        *skip = NO;
}

- (void)EndDownloadFile:(NSString *)path numBytes:(NSNumber *)numBytes
{
    (void)path;
    (void)numBytes;
}

- (void)VerifyDownloadDir:(NSString *)path skip:(BOOL *)skip
{
    (void)path;
    if (skip)
        *skip = NO;
}

- (void)BeginUploadFile:(NSString *)path skip:(BOOL *)skip
{
    (void)path;
    if (skip)
        *skip = NO;
}

- (void)EndUploadFile:(NSString *)path numBytes:(NSNumber *)numBytes
{
    (void)path;
    (void)numBytes;
}

- (void)VerifyUploadDir:(NSString *)path skip:(BOOL *)skip
{
    (void)path;
    if (skip)
        *skip = NO;
}

- (void)VerifyDeleteDir:(NSString *)path skip:(BOOL *)skip
{
    (void)path;
    if (skip)
        *skip = NO;
}

- (void)VerifyDeleteFile:(NSString *)path skip:(BOOL *)skip
{
    (void)path;
    if (skip)
        *skip = NO;
}

- (void)UploadRate:(NSNumber *)byteCount bytesPerSec:(NSNumber *)bytesPerSec
{
    (void)byteCount;
    (void)bytesPerSec;
}

- (void)DownloadRate:(NSNumber *)byteCount bytesPerSec:(NSNumber *)bytesPerSec
{
    (void)byteCount;
    (void)bytesPerSec;
}

- (void)DataPort:(id)port
{
    (void)port;
}

@end
