#pragma once

#import <Foundation/Foundation.h>

#import "VnoBaseProgress.h"

/// The Objective-C delegate of the HTTP client (VnoHttp): subclass it and override the events
/// wanted. Beside the events of VnoBaseProgress it receives the HTTP events of blocking calls. Every
/// default does nothing and leaves the out flags NO; only a flag set to exactly YES aborts.
@interface VnoHttpProgress : VnoBaseProgress

/// Does nothing; for symmetry with the public classes.
- (void)dispose;
/// The server at url answered with a redirect to redirectUrl, which the call is about to follow: set
/// *abort to YES to stop it there.
- (void)HttpRedirect:(NSString *)url redirectUrl:(NSString *)redirectUrl abort:(BOOL *)abort;
/// The response body comes in chunks.
- (void)HttpChunked;
/// The call begins to read a response.
- (void)HttpBeginReceive;
/// The call has read a response; success tells whether the read went well.
- (void)HttpEndReceive:(BOOL)success;
/// The call begins to send a request.
- (void)HttpBeginSend;
/// The call has sent a request; success tells whether the send went well.
- (void)HttpEndSend:(BOOL)success;
/// byteCount bytes received so far, at bytesPerSec bytes per second.
- (void)ReceiveRate:(NSNumber *)byteCount bytesPerSec:(NSNumber *)bytesPerSec;
/// byteCount bytes sent so far, at bytesPerSec bytes per second.
- (void)SendRate:(NSNumber *)byteCount bytesPerSec:(NSNumber *)bytesPerSec;

@end
