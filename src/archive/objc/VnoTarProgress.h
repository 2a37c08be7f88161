#pragma once

#import <Foundation/Foundation.h>

#import "VnoBaseProgress.h"

/// The Objective-C delegate of the Tar class (VnoTar): subclass it and override the events wanted.
/// Beside the events of VnoBaseProgress it receives NextTarFile for each file a blocking call is
/// about to add to an archive or take out of one. Every default does nothing and leaves the out
/// flags NO; only a flag set to exactly YES skips or aborts.
@interface VnoTarProgress : VnoBaseProgress

/// Does nothing; for symmetry with the public classes.
- (void)dispose;
/// A file (or directory) is about to be added to an archive or extracted from one: set *skip to YES
/// to pass over it. fileSize is 0 for a directory being extracted.
- (void)NextTarFile:(NSString *)path
           fileSize:(NSNumber *)fileSize
       bIsDirectory:(BOOL)bIsDirectory
               skip:(BOOL *)skip;

@end
