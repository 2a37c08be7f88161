#import "VnoHttpProgress.h"

@implementation VnoHttpProgress

- (void)dispose
{
}

- (void)HttpRedirect:(NSString *)url redirectUrl:(NSString *)redirectUrl abort:(BOOL *)abort
{
    (void)url;
    (void)redirectUrl;
    if (abort)
        *abort = NO;
}

- (void)HttpChunked
{
}

- (void)HttpBeginReceive
{
}

- (void)HttpEndReceive:(BOOL)success
{
    (void)success;
}

- (void)HttpBeginSend
{
}

- (void)HttpEndSend:(BOOL)success
{
    (void)success;
}

- (void)ReceiveRate:(NSNumber *)byteCount bytesPerSec:(NSNumber *)bytesPerSec
{
    (void)byteCount;
    (void)bytesPerSec;
}

- (void)SendRate:(NSNumber *)byteCount bytesPerSec:(NSNumber *)bytesPerSec
{
    (void)byteCount;
    (void)bytesPerSec;
}

@end
