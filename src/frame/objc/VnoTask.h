// The Objective-C face of one asynchronous call.
#pragma once

#import <Foundation/Foundation.h>

@class VnoBaseProgress;

#ifdef __cplusplus
class VnTask;
class MmBaseProgress;
#else
typedef struct VnTask VnTask;
typedef struct MmBaseProgress MmBaseProgress;
#endif

@interface VnoTask : NSObject {
@private
    VnTask *m_obj;
    // Bridges the C++ face's events to the delegate.
    MmBaseProgress *m_eventCallback;
}

- (id)init;
- (void)dealloc;
- (void)dispose;
- (VnTask *)CppImplObj;
// Takes obj as its own, deleting the object held before.
- (void)setCppImplObj:(VnTask *)obj;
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
@property (nonatomic, readonly) BOOL Finished;
@property (nonatomic, readonly) BOOL Inert;
@property (nonatomic, readonly) BOOL Live;
@property (nonatomic, copy) NSNumber *HeartbeatMs;
@property (nonatomic) BOOL KeepProgressLog;
@property (nonatomic, readonly, copy) NSNumber *PercentDone;
@property (nonatomic, readonly, copy) NSNumber *ProgressLogSize;
@property (nonatomic, readonly, copy) NSNumber *StatusInt;
@property (nonatomic, readonly, copy) NSNumber *TaskId;
@property (nonatomic, readonly) BOOL TaskSuccess;
@property (nonatomic, readonly, copy) NSString *ResultErrorText;
@property (nonatomic, readonly, copy) NSString *ResultType;
@property (nonatomic, readonly, copy) NSString *Status;
@property (nonatomic, copy) NSString *UserData;

- (BOOL)SaveLastError:(NSString *)path;
- (BOOL)Cancel;
- (void)ClearProgressLog;
- (NSData *)CopyResultBytes;
- (BOOL)GetResultBool;
- (NSData *)GetResultBytes;
- (NSNumber *)GetResultInt;
- (NSString *)GetResultString;
- (NSString *)ProgressInfoName:(NSNumber *)index;
- (NSString *)ProgressInfoValue:(NSNumber *)index;
- (void)RemoveProgressInfo:(NSNumber *)index;
- (BOOL)Run;
- (BOOL)RunSynchronously;
- (void)SleepMs:(NSNumber *)ms;

// The delegate is not retained; nil stops the events.
- (void)setEventCallbackObject:(VnoBaseProgress *)delegate;
// The event callback object, when set, receives the events of the wait.
- (BOOL)Wait:(NSNumber *)maxWaitMs;

@end
