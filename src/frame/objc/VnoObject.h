#pragma once

#import <Foundation/Foundation.h>

/// @brief The members every Objective-C face shares: the log of the last method, LastMethodSuccess,
/// VerboseLogging, the debug log file, Version and SaveLastError:.
///
/// Each face class (VnoXml, VnoHttp, ...) derives from this one and adds its own members; these
/// reach the C++ face the class owns through its VnMultiByteBase members. A face without its C++
/// object answers nil for text and NO for flags. The class holds no instance variables of its own:
/// init and dealloc are the face class's.
@interface VnoObject : NSObject

/// text (UTF-8) as an NSString; bytes that are not well-formed UTF-8 are dropped.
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

/// Writes the log of the last method to path as XML; NO on failure.
- (BOOL)SaveLastError:(NSString *)path;

@end
