#pragma once

#import <Foundation/Foundation.h>

#import "VnoBaseProgress.h"

/// The Objective-C delegate of the SFtp class (VnoSFtp): subclass it and override the events
/// wanted. Beside the events of VnoBaseProgress it receives UploadRate and DownloadRate during a
/// blocking upload or download. Every default does nothing.
@interface VnoSFtpProgress : VnoBaseProgress

/// Does nothing; for symmetry with the public classes.
- (void)dispose;
/// The bytes an upload has sent so far and its current rate in bytes per second.
- (void)UploadRate:(NSNumber *)byteCount bytesPerSec:(NSNumber *)bytesPerSec;
/// The bytes a download has received so far and its current rate in bytes per second.
- (void)DownloadRate:(NSNumber *)byteCount bytesPerSec:(NSNumber *)bytesPerSec;

@end
