// Process-wide settings: the task thread pool, the DNS cache, the ANSI code
// page and the defaults other classes read. Every instance reads and writes
// the same values.
#pragma once

#import <Foundation/Foundation.h>

#ifdef __cplusplus
class VnGlobal;
#else
typedef struct VnGlobal VnGlobal;
#endif

@interface VnoGlobal : NSObject {
@private
    VnGlobal *m_obj;
}

- (id)init;
- (void)dealloc;
- (void)dispose;
- (VnGlobal *)CppImplObj;
// Takes obj as its own, deleting the object held before.
- (void)setCppImplObj:(VnGlobal *)obj;
// Forgets the object without deleting it.
- (void)clearCppImplObj;
// Bytes that are not well-formed UTF-8 are dropped.
- (NSString *)stringWithUtf8:(const char *)text;

@property (nonatomic, copy) NSString *DebugLogFilePath;
@property (nonatomic, readonly, copy) NSString *LastErrorHtml;
@property (nonatomic, readonly, copy) NSString *LastErrorText;
@property (nonatomic, readonly, copy) NSString *LastErrorXml;
@property (nonatomic) BOOL LastMethodSuccess;
@property (nonatomic) BOOL VerboseLogging;
@property (nonatomic, readonly, copy) NSString *Version;
@property (nonatomic, copy) NSNumber *AnsiCodePage;
@property (nonatomic, copy) NSNumber *DefaultNtlmVersion;
@property (nonatomic) BOOL DefaultUtf8;
@property (nonatomic, copy) NSNumber *DnsTimeToLive;
@property (nonatomic) BOOL EnableDnsCaching;
@property (nonatomic, copy) NSNumber *MaxThreads;
@property (nonatomic, copy) NSString *ThreadPoolLogPath;

- (BOOL)SaveLastError:(NSString *)path;
- (BOOL)DnsClearCache;

@end
