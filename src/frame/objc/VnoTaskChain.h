// The Objective-C face of a task chain: tasks run one after another on one
// pool worker.
#pragma once

#import <Foundation/Foundation.h>

@class VnoBaseProgress;
@class VnoTask;

#ifdef __cplusplus
class VnTaskChain;
class MmBaseProgress;
#else
typedef struct VnTaskChain VnTaskChain;
typedef struct MmBaseProgress MmBaseProgress;
#endif

@interface VnoTaskChain : NSObject {
@private
    VnTaskChain *m_obj;
    // Bridges the C++ face's events to the delegate.
    MmBaseProgress *m_eventCallback;
}

- (id)init;
- (void)dealloc;
- (void)dispose;
- (VnTaskChain *)CppImplObj;
// Takes obj as its own, deleting the object held before.
- (void)setCppImplObj:(VnTaskChain *)obj;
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
@property (nonatomic, readonly, copy) NSNumber *NumTasks;
@property (nonatomic, readonly, copy) NSNumber *StatusInt;
@property (nonatomic, readonly, copy) NSString *Status;
@property (nonatomic) BOOL StopOnFailedTask;

- (BOOL)SaveLastError:(NSString *)path;
- (BOOL)Cancel;
- (BOOL)Run;
- (BOOL)RunSynchronously;
- (void)SleepMs:(NSNumber *)ms;

// The delegate is not retained; nil stops the events.
- (void)setEventCallbackObject:(VnoBaseProgress *)delegate;
// The event callback object, when set, receives the events of the wait.
- (BOOL)Wait:(NSNumber *)maxWaitMs;
// NO for nil, leaving the chain as it was.
- (BOOL)Append:(VnoTask *)task;
// Nil when there is no task at index.
- (VnoTask *)GetTask:(NSNumber *)index;

@end
