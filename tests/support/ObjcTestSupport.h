// What the Objective-C face tests share: a pool around each test body
// (the faces are built with manual retain/release) and NSString as text.
#pragma once

#import <Foundation/Foundation.h>

#include <string>

namespace objc_test {

class Pool {
public:
    Pool() : m_pool([[NSAutoreleasePool alloc] init]) {}
    ~Pool() { [m_pool drain]; }

private:
    NSAutoreleasePool* m_pool;
};

// "(nil)" for nil, so a missing result reads plainly in a failed check.
inline std::string str(NSString* s)
{
    return s ? std::string([s UTF8String]) : std::string("(nil)");
}

}  // namespace objc_test

using objc_test::Pool;
using objc_test::str;
