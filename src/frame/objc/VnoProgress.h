#pragma once

#import <Foundation/Foundation.h>

#ifdef __cplusplus
class VnObject;
#else
typedef struct VnObject VnObject;
#endif

/// Root of the Objective-C callback delegates: owns a scratch object for
/// turning the library's UTF-8 text into NSString.
@interface VnoProgress : NSObject {
@private
    VnObject *m_obj;
}

/// A delegate with its own scratch object.
- (id)init;
/// Deletes the scratch object.
- (void)dealloc;
/// Does nothing; for symmetry with the public classes.
- (void)dispose;
/// Bytes that are not well-formed UTF-8 are dropped instead of yielding nil.
- (NSString *)stringWithUtf8:(const char *)text;

@end
