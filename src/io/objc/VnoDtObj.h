// An editable calendar date and time (year to second, plus whether the
// fields are UTC) and its shortest text form, seven numbers separated by
// spaces. Setters store any value; only Serialize brings fields into range.
#pragma once

#import <Foundation/Foundation.h>

#ifdef __cplusplus
class VnDtObj;
#else
typedef struct VnDtObj VnDtObj;
#endif

@interface VnoDtObj : NSObject {
@private
    VnDtObj *m_obj;
}

- (id)init;
- (void)dealloc;
- (void)dispose;
- (VnDtObj *)CppImplObj;
// Takes obj as its own, deleting the object held before.
- (void)setCppImplObj:(VnDtObj *)obj;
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
@property (nonatomic, copy) NSNumber *Day;
@property (nonatomic, copy) NSNumber *Hour;
@property (nonatomic, copy) NSNumber *Minute;
@property (nonatomic, copy) NSNumber *Month;
@property (nonatomic, copy) NSNumber *Second;
// Month counted from 0, as in struct tm.
@property (nonatomic, copy) NSNumber *StructTmMonth;
// Year counted from 1900, as in struct tm.
@property (nonatomic, copy) NSNumber *StructTmYear;
// True when the fields are UTC, false when local time.
@property (nonatomic) BOOL Utc;
@property (nonatomic, copy) NSNumber *Year;

- (BOOL)SaveLastError:(NSString *)path;
// Reads "year month day hour minute second utc"; a short text changes only
// the leading fields.
- (void)DeSerialize:(NSString *)text;
// Clamps the fields into range, then writes their text.
- (NSString *)Serialize;

@end
