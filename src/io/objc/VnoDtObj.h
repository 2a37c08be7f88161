#pragma once

#import <Foundation/Foundation.h>

#ifdef __cplusplus
class VnDtObj;
#else
typedef struct VnDtObj VnDtObj;
#endif

/// An editable calendar date and time (year to second, plus whether the
/// fields are UTC) and its shortest text form, seven numbers separated by
/// spaces. Setters store any value; only Serialize brings fields into range.
@interface VnoDtObj : NSObject {
@private
    VnDtObj *m_obj;
}

/// A new object with its own C++ face.
- (id)init;
/// Deletes the C++ face.
- (void)dealloc;
/// Releases connections or threads early; the object stays usable.
- (void)dispose;
/// The C++ face this object forwards to (owned by this object).
- (VnDtObj *)CppImplObj;
/// Takes obj as its own, deleting the object held before.
- (void)setCppImplObj:(VnDtObj *)obj;
/// Forgets the object without deleting it.
- (void)clearCppImplObj;
/// Bytes that are not well-formed UTF-8 are dropped.
- (NSString *)stringWithUtf8:(const char *)text;

/// A file that receives the log of every call as it happens; empty (the default) for none.
@property (nonatomic, copy) NSString *DebugLogFilePath;
/// The log of the last method, as HTML.
@property (nonatomic, readonly, copy) NSString *LastErrorHtml;
/// The log of the last method, as text: what it did and, on failure, why it failed.
@property (nonatomic, readonly, copy) NSString *LastErrorText;
/// The log of the last method, as XML.
@property (nonatomic, readonly, copy) NSString *LastErrorXml;
/// Whether the last method succeeded.
@property (nonatomic) BOOL LastMethodSuccess;
/// Whether the log records more detail. Default NO.
@property (nonatomic) BOOL VerboseLogging;
/// The library's version.
@property (nonatomic, readonly, copy) NSString *Version;
/// The day of the month, 1 to 31.
@property (nonatomic, copy) NSNumber *Day;
/// The hour, 0 to 23.
@property (nonatomic, copy) NSNumber *Hour;
/// The minute, 0 to 59.
@property (nonatomic, copy) NSNumber *Minute;
/// The month, 1 to 12.
@property (nonatomic, copy) NSNumber *Month;
/// The second, 0 to 59.
@property (nonatomic, copy) NSNumber *Second;
/// Month counted from 0, as in struct tm.
@property (nonatomic, copy) NSNumber *StructTmMonth;
/// Year counted from 1900, as in struct tm.
@property (nonatomic, copy) NSNumber *StructTmYear;
/// True when the fields are UTC, false when local time.
@property (nonatomic) BOOL Utc;
/// The year, e.g. 2024.
@property (nonatomic, copy) NSNumber *Year;

/// Writes the log of the last method to path as XML; NO on failure.
- (BOOL)SaveLastError:(NSString *)path;
/// Reads "year month day hour minute second utc"; a short text changes only
/// the leading fields.
- (void)DeSerialize:(NSString *)text;
/// Clamps the fields into range, then writes their text.
- (NSString *)Serialize;

@end
