#import "VnoObject.h"

#include "VnString.h"
#include "VnoConvert.h"
#include "frame/VnoCalls.h"

namespace {

// A flag property: NO without an object; the setter passes true only for YES.
BOOL readFlag(VnMultiByteBase* obj, bool (VnMultiByteBase::*get)())
{
    return (obj && (obj->*get)()) ? YES : NO;
}

void writeFlag(VnMultiByteBase* obj, void (VnMultiByteBase::*put)(bool), BOOL value)
{
    if (obj)
        (obj->*put)(value == YES);
}

}  // namespace

@implementation VnoObject

// Each face class answers with the C++ object it owns; the base has none.
- (VnMultiByteBase *)cppBase
{
    return nullptr;
}

- (NSString *)stringWithUtf8:(const char *)text
{
    return VnoConvert::stringWithUtf8(text, [self cppBase]);
}

- (NSString *)DebugLogFilePath
{
    return VnoCalls::text(self, [self cppBase], &VnMultiByteBase::get_DebugLogFilePath);
}

- (void)setDebugLogFilePath:(NSString *)newVal
{
    if (VnMultiByteBase *obj = [self cppBase])
        obj->put_DebugLogFilePath(VnoConvert::utf8Arg(newVal));
}

- (NSString *)LastErrorHtml
{
    return VnoCalls::text(self, [self cppBase], &VnMultiByteBase::LastErrorHtml);
}

- (NSString *)LastErrorText
{
    return VnoCalls::text(self, [self cppBase], &VnMultiByteBase::LastErrorText);
}

- (NSString *)LastErrorXml
{
    return VnoCalls::text(self, [self cppBase], &VnMultiByteBase::LastErrorXml);
}

- (BOOL)LastMethodSuccess
{
    return readFlag([self cppBase], &VnMultiByteBase::get_LastMethodSuccess);
}

- (void)setLastMethodSuccess:(BOOL)newVal
{
    writeFlag([self cppBase], &VnMultiByteBase::put_LastMethodSuccess, newVal);
}

- (BOOL)VerboseLogging
{
    return readFlag([self cppBase], &VnMultiByteBase::get_VerboseLogging);
}

- (void)setVerboseLogging:(BOOL)newVal
{
    writeFlag([self cppBase], &VnMultiByteBase::put_VerboseLogging, newVal);
}

- (NSString *)Version
{
    return VnoCalls::text(self, [self cppBase], &VnMultiByteBase::get_Version);
}

- (BOOL)SaveLastError:(NSString *)path
{
    VnMultiByteBase *obj = [self cppBase];
    return (obj && obj->SaveLastError(VnoConvert::utf8Arg(path))) ? YES : NO;
}

@end
