#pragma once

#import <Foundation/Foundation.h>

#import "VnoBaseProgress.h"

/// The Objective-C delegate of the Zip class (VnoZip): subclass it and override the events wanted.
/// Beside the events of VnoBaseProgress it receives the ZIP events of blocking calls. Every default
/// does nothing and leaves the flags NO; only a flag set to exactly YES excludes, skips or aborts.
@interface VnoZipProgress : VnoBaseProgress

/// A file is about to be added: set *excludeFlag to YES to leave it out.
- (void)ToBeAdded:(NSString *)path fileSize:(NSNumber *)fileSize excludeFlag:(BOOL *)excludeFlag;
/// A directory is about to be added: set *excludeFlag to YES to leave its entry out.
- (void)DirToBeAdded:(NSString *)path excludeFlag:(BOOL *)excludeFlag;
/// A file was added: set *abort to YES to stop adding more.
- (void)FileAdded:(NSString *)path fileSize:(NSNumber *)fileSize abort:(BOOL *)abort;
/// An entry is about to be written: set *abort to YES to leave it out of this archive.
- (void)ToBeZipped:(NSString *)path fileSize:(NSNumber *)fileSize abort:(BOOL *)abort;
/// An entry was written: set *abort to YES to fail the write.
- (void)FileZipped:(NSString *)path
          fileSize:(NSNumber *)fileSize
    compressedSize:(NSNumber *)compressedSize
             abort:(BOOL *)abort;
/// An entry is about to be extracted: set *abort to YES to skip it.
- (void)ToBeUnzipped:(NSString *)path
      compressedSize:(NSNumber *)compressedSize
            fileSize:(NSNumber *)fileSize
         isDirectory:(BOOL)isDirectory
               abort:(BOOL *)abort;
/// An entry was extracted: set *abort to YES to stop extracting.
- (void)FileUnzipped:(NSString *)path
      compressedSize:(NSNumber *)compressedSize
            fileSize:(NSNumber *)fileSize
         isDirectory:(BOOL)isDirectory
               abort:(BOOL *)abort;
/// An entry was not extracted (only newer, or not overwriting).
- (void)SkippedForUnzip:(NSString *)path
         compressedSize:(NSNumber *)compressedSize
               fileSize:(NSNumber *)fileSize
            isDirectory:(BOOL)isDirectory;
/// Adding files begins.
- (void)AddFilesBegin;
/// Adding files ends.
- (void)AddFilesEnd;
/// Writing an archive begins.
- (void)WriteZipBegin;
/// Writing an archive ends.
- (void)WriteZipEnd;
/// Unzipping begins.
- (void)UnzipBegin;
/// Unzipping ends.
- (void)UnzipEnd;

@end
