#import "VnoZipProgress.h"

@implementation VnoZipProgress

- (void)ToBeAdded:(NSString *)path fileSize:(NSNumber *)fileSize excludeFlag:(BOOL *)excludeFlag
{
    (void)path;
    (void)fileSize;
    if (excludeFlag)
        *excludeFlag = NO;
}

- (void)DirToBeAdded:(NSString *)path excludeFlag:(BOOL *)excludeFlag
{
    (void)path;
    if (excludeFlag)
        *excludeFlag = NO;
}

- (void)FileAdded:(NSString *)path fileSize:(NSNumber *)fileSize abort:(BOOL *)abort
{
    (void)path;
    (void)fileSize;
    if (abort)
        *abort = NO;
}

- (void)ToBeZipped:(NSString *)path fileSize:(NSNumber *)fileSize abort:(BOOL *)abort
{
    (void)path;
    (void)fileSize;
    if (abort)
        *abort = NO;
}

- (void)FileZipped:(NSString *)path
          fileSize:(NSNumber *)fileSize
    compressedSize:(NSNumber *)compressedSize
             abort:(BOOL *)abort
{
    (void)path;
    (void)fileSize;
    (void)compressedSize;
    if (abort)
        *abort = NO;
}

- (void)ToBeUnzipped:(NSString *)path
      compressedSize:(NSNumber *)compressedSize
            fileSize:(NSNumber *)fileSize
         isDirectory:(BOOL)isDirectory
               abort:(BOOL *)abort
{
    (void)path;
    (void)compressedSize;
    (void)fileSize;
    (void)isDirectory;
    if (abort)
        *abort = NO;
}

- (void)FileUnzipped:(NSString *)path
      compressedSize:(NSNumber *)compressedSize
            fileSize:(NSNumber *)fileSize
         isDirectory:(BOOL)isDirectory
               abort:(BOOL *)abort
{
    (void)path;
    (void)compressedSize;
    (void)fileSize;
    (void)isDirectory;
    if (abort)
        *abort = NO;
}

- (void)SkippedForUnzip:(NSString *)path
         compressedSize:(NSNumber *)compressedSize
               fileSize:(NSNumber *)fileSize
            isDirectory:(BOOL)isDirectory
{
    (void)path;
    (void)compressedSize;
    (void)fileSize;
    (void)isDirectory;
}

- (void)AddFilesBegin
{
}

- (void)AddFilesEnd
{
}

- (void)WriteZipBegin
{
}

- (void)WriteZipEnd
{
}

- (void)UnzipBegin
{
}

- (void)UnzipEnd
{
}

@end
