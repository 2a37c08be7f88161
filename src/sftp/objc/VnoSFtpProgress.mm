#import "VnoSFtpProgress.h"

@implementation VnoSFtpProgress

- (void)dispose
{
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

@end
