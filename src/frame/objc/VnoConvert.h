#pragma once

#import <Foundation/Foundation.h>

#ifdef __cplusplus

#include "SYSTEMTIME.h"
#include "VnByteData.h"
#include "VnObject.h"

/// The conversions every Objective-C face makes between Foundation values
/// and the C++ faces: NSString as UTF-8, NSData as VnByteData, NSDate as a
/// local _SYSTEMTIME through its seconds since 1970.
class VORN_EXPORT VnoConvert {
public:
    /// A string of UTF-8 text. Bytes that are not well-formed UTF-8 are
    /// dropped (through scratch's buffer) instead of yielding nil; null
    /// text gives nil.
    static NSString* stringWithUtf8(const char* text, VnObject* scratch);
    /// Null for nil.
    static const char* utf8Arg(NSString* s);

    /// out takes the data's bytes; nil is empty data.
    static bool fillByteData(NSData* data, VnByteData& out);
    /// out refers to the data's bytes without copying them (nil is empty
    /// data); the data must outlive out's use. False when out has no buffer.
    static bool borrowByteData(NSData* data, VnByteData& out);
    /// The bytes as NSData.
    static NSData* dataWithByteData(VnByteData& bytes);

    /// The instant as local calendar time (whole seconds).
    static void dateToSystemTime(NSDate* date, _SYSTEMTIME& out);
    /// st taken as local calendar time.
    static NSDate* dateWithSystemTime(const _SYSTEMTIME& st);
};

#endif
