#pragma once

#import <Foundation/Foundation.h>

#import "VnoObject.h"

#ifdef __cplusplus
class VnDtObj;
#else
typedef struct VnDtObj VnDtObj;
#endif

/// An editable calendar date and time (year to second, plus whether the
/// fields are UTC) and its shortest text form, seven numbers separated by
/// spaces. Setters store any value; only Serialize brings fields into range.
/// The members every face shares (the log, LastMethodSuccess, VerboseLogging,
/// DebugLogFilePath, Version, SaveLastError:) are those of its base VnoObject.
@interface VnoDtObj : VnoObject {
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

/// Reads "year month day hour minute second utc"; a short text changes only
/// the leading fields.
- (void)DeSerialize:(NSString *)text;
/// Clamps the fields into a real date (the day within its month), then writes
/// their text.
- (NSString *)Serialize;

@end
