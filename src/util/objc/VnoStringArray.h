// An ordered list of strings. Stored strings can be trimmed, have their line
// ends made CRLF or LF, and kept free of duplicates. Many other classes
// return their lists of texts as one of these.
#pragma once

#import <Foundation/Foundation.h>

#ifdef __cplusplus
class VnStringArray;
#else
typedef struct VnStringArray VnStringArray;
#endif

@class VnoTask;

@interface VnoStringArray : NSObject {
@private
    VnStringArray *m_obj;
}

- (id)init;
- (void)dealloc;
- (void)dispose;
- (VnStringArray *)CppImplObj;
// Takes obj as its own, deleting the object held before.
- (void)setCppImplObj:(VnStringArray *)obj;
// Forgets the object without deleting it.
- (void)clearCppImplObj;
// Bytes that are not well-formed UTF-8 are dropped.
- (NSString *)stringWithUtf8:(const char *)text;

@property (nonatomic, readonly, copy) NSNumber *Count;
@property (nonatomic, readonly, copy) NSNumber *Length;
// Line ends of stored strings and of saved text are CRLF (else LF);
// changing it normalises the stored strings again.
@property (nonatomic) BOOL Crlf;
// Stored strings lose space, TAB, CR and LF at both ends; changing it
// normalises the stored strings again.
@property (nonatomic) BOOL Trim;
// Adding a text already present is silently dropped.
@property (nonatomic) BOOL Unique;

@property (nonatomic, copy) NSString *DebugLogFilePath;
@property (nonatomic, readonly, copy) NSString *LastErrorHtml;
@property (nonatomic, readonly, copy) NSString *LastErrorText;
@property (nonatomic, readonly, copy) NSString *LastErrorXml;
@property (nonatomic) BOOL LastMethodSuccess;
@property (nonatomic) BOOL VerboseLogging;
@property (nonatomic, readonly, copy) NSString *Version;

- (BOOL)SaveLastError:(NSString *)path;

- (BOOL)Append:(NSString *)str;
- (BOOL)AppendSerialized:(NSString *)encoded;
- (void)Clear;
- (BOOL)Contains:(NSString *)str;
// -1 when no string at or after firstIndex equals str.
- (NSNumber *)Find:(NSString *)str firstIndex:(NSNumber *)firstIndex;
// Only "*" is a wildcard; a case-significant pass comes first.
- (NSNumber *)FindFirstMatch:(NSString *)pattern firstIndex:(NSNumber *)firstIndex;
// nil out of range.
- (NSString *)GetString:(NSNumber *)index;
// Bytes of UTF-8; 0 out of range.
- (NSNumber *)GetStringLen:(NSNumber *)index;
// Appends when index is negative or past the end.
- (void)InsertAt:(NSNumber *)index str:(NSString *)str;
- (NSString *)LastString;
// The lines of a file read in the ANSI code page (unless it begins with a
// UTF-8 or UTF-16 byte-order mark).
- (BOOL)LoadFromFile:(NSString *)path;
- (BOOL)LoadFromFile2:(NSString *)path charset:(NSString *)charset;
- (void)LoadFromText:(NSString *)text;
- (BOOL)LoadTaskResult:(VnoTask *)task;
- (NSString *)Pop;
- (void)Prepend:(NSString *)str;
// Every string equal to str.
- (void)Remove:(NSString *)str;
- (BOOL)RemoveAt:(NSNumber *)index;
// Inserts when there is no string at index.
- (void)ReplaceAt:(NSNumber *)index str:(NSString *)str;
- (BOOL)SaveNthToFile:(NSNumber *)index path:(NSString *)path;
// Every string followed by its line end, as UTF-8.
- (BOOL)SaveToFile:(NSString *)path;
- (BOOL)SaveToFile2:(NSString *)path charset:(NSString *)charset;
- (NSString *)SaveToText;
// Comma-separated base64 fields, one per string.
- (NSString *)Serialize;
- (void)Sort:(BOOL)ascending;
// The non-empty pieces of text between occurrences of boundary.
- (void)SplitAndAppend:(NSString *)text boundary:(NSString *)boundary;
- (NSString *)StrAt:(NSNumber *)index;
- (void)Subtract:(VnoStringArray *)other;
- (void)Union:(VnoStringArray *)other;

@end
