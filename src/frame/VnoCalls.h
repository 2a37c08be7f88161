// The pieces every generated Objective-C face member is made of: Foundation
// results made from what the C++ face filled in, so a member body is the
// call and one conversion.
#pragma once

#import <Foundation/Foundation.h>

#include "SYSTEMTIME.h"
#include "VnByteData.h"
#include "VnMultiByteBase.h"
#include "VnString.h"
#include "VnoConvert.h"
#import "VnoObject.h"

// Every face answers this; declared once so the helpers can send it to self.
@protocol VnoUtf8Text
- (NSString *)stringWithUtf8:(const char *)text;
@end

// The C++ face behind VnoObject's shared members: every face class answers
// with the object it owns, converted to its base by the compiler.
@interface VnoObject (VnoCppBase)
- (VnMultiByteBase *)cppBase;
@end

class VnoCalls {
public:
    // setCppImplObj: the face owns obj from now on; the one held before goes.
    template <class Vn>
    static void adopt(Vn*& held, Vn* obj)
    {
        if (obj == held)
            return;
        delete held;
        held = obj;
    }

    // A text property through the face's getter; absent without an object.
    template <class Face, class Owner>
    static NSString* text(id self, Face* obj, void (Owner::*get)(VnString&), NSString* absent = nil)
    {
        if (!obj)
            return absent;
        VnString s;
        (obj->*get)(s);
        return [self stringWithUtf8:s.getUtf8()];
    }

    // A text result goes back through self's stringWithUtf8: (bytes that are
    // not UTF-8 dropped); nil when the call failed.
    static NSString* textIf(id self, bool ok, VnString& s)
    {
        return ok ? [self stringWithUtf8:s.getUtf8()] : nil;
    }
    // Bytes and date results: nil when the call failed.
    static NSData* dataIf(bool ok, VnByteData& b) { return ok ? VnoConvert::dataWithByteData(b) : nil; }
    static NSDate* dateIf(bool ok, const _SYSTEMTIME& st) { return ok ? VnoConvert::dateWithSystemTime(st) : nil; }

    // An object result as a new autoreleased face of its class that owns
    // it; nil when none came back (or the face cannot be made).
    template <class Vno, class Vn>
    static Vno* wrap(Vn* result)
    {
        if (!result)
            return nil;
        Vno* wrapper = [[[Vno alloc] init] autorelease];
        if (!wrapper) {
            delete result;
            return nil;
        }
        [wrapper setCppImplObj:result];
        return wrapper;
    }
};

// An NSDate argument as the local _SYSTEMTIME the C++ face takes, alive to
// the end of the call expression.
class VnoDateArg {
public:
    explicit VnoDateArg(NSDate* date) { VnoConvert::dateToSystemTime(date, m_st); }
    operator _SYSTEMTIME&() { return m_st; }

private:
    _SYSTEMTIME m_st;
};

// An NSData argument as a VnByteData that refers to its bytes for the length
// of the call (nil is empty data): the C++ face reads it in place, or copies
// it for a call that keeps or edits its input. False when it cannot be
// represented, which fails the call.
class VnoBytesArg {
public:
    explicit VnoBytesArg(NSData* data) : m_ok(VnoConvert::borrowByteData(data, m_b)) {}
    explicit operator bool() const { return m_ok; }
    operator VnByteData&() { return m_b; }

private:
    VnByteData m_b;
    bool m_ok;
};
