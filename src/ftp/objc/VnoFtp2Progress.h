#pragma once

#import <Foundation/Foundation.h>

#import "VnoBaseProgress.h"

/// The Objective-C delegate of the FTP client (VnoFtp2): subclass it and override the events wanted.
/// Beside the events of VnoBaseProgress it receives the FTP events of blocking calls. Every default
/// does nothing and leaves the out flags NO; only a flag set to exactly YES skips.
@interface VnoFtp2Progress : VnoBaseProgress

/// Does nothing; for symmetry with the public classes.
- (void)dispose;
/// A download of the file at path is about to begin: set *skip to YES to leave it out.
- (void)BeginDownloadFile:(NSString *)path skip:(BOOL *)skip;
/// The file at path was downloaded: numBytes bytes.
- (void)EndDownloadFile:(NSString *)path numBytes:(NSNumber *)numBytes;
/// A tree download is about to enter the remote directory at path: set *skip to YES to leave the subtree out.
- (void)VerifyDownloadDir:(NSString *)path skip:(BOOL *)skip;
/// An upload of the file at path is about to begin: set *skip to YES to leave it out.
- (void)BeginUploadFile:(NSString *)path skip:(BOOL *)skip;
/// The file at path was uploaded: numBytes bytes.
- (void)EndUploadFile:(NSString *)path numBytes:(NSNumber *)numBytes;
/// A tree upload is about to enter the local directory at path: set *skip to YES to leave the subtree out.
- (void)VerifyUploadDir:(NSString *)path skip:(BOOL *)skip;
/// A tree deletion is about to enter the remote directory at path: set *skip to YES to keep it and all in it.
- (void)VerifyDeleteDir:(NSString *)path skip:(BOOL *)skip;
/// The remote file at path is about to be deleted: set *skip to YES to keep it.
- (void)VerifyDeleteFile:(NSString *)path skip:(BOOL *)skip;
/// byteCount bytes sent so far, at bytesPerSec bytes per second.
- (void)UploadRate:(NSNumber *)byteCount bytesPerSec:(NSNumber *)bytesPerSec;
/// byteCount bytes received so far, at bytesPerSec bytes per second.
- (void)DownloadRate:(NSNumber *)byteCount bytesPerSec:(NSNumber *)bytesPerSec;
/// Never sent by the library.
- (void)DataPort:(id)port;

@end
