// Root of the Objective-C callback delegates: owns a scratch object for
// turning the library's UTF-8 text into NSString.
#pragma once

#import <Foundation/Foundation.h>

#ifdef __cplusplus
class VnObject;
#else
typedef struct VnObject VnObject;
#endif

@interface VnoProgress : NSObject {
@private
    VnObject *m_obj;
}

- (id)init;
- (void)dealloc;
- (void)dispose;
// Bytes that are not well-formed UTF-8 are dropped instead of yielding nil.
- (NSString *)stringWithUtf8:(const char *)text;

@end
