#include "VnoConvert.h"

#include <cmath>
#include <cstdint>

#include "frame/VnoDates.h"

NSString* VnoConvert::stringWithUtf8(const char* text, VnObject* scratch)
{
    if (!text)
        return nil;
    NSString* s = [NSString stringWithUTF8String:text];
    if (s || !scratch)
        return s;
    const char* safe = scratch->objcUtf8(text);
    if (safe)
        s = [NSString stringWithUTF8String:safe];
    scratch->objcUtf8_free();
    return s;
}

const char* VnoConvert::utf8Arg(NSString* s)
{
    return s ? [s UTF8String] : nullptr;
}

bool VnoConvert::fillByteData(NSData* data, VnByteData& out)
{
    out.clear();
    if (!data)
        return out.append2(nullptr, 0);
    return out.append2([data bytes], static_cast<unsigned long>([data length]));
}

NSData* VnoConvert::dataWithByteData(VnByteData& bytes)
{
    const unsigned char* p = bytes.getData();
    if (!p)
        return nil;
    return [NSData dataWithBytes:p length:static_cast<NSUInteger>(bytes.getSize())];
}

void VnoConvert::dateToSystemTime(NSDate* date, _SYSTEMTIME& out)
{
    double t = date ? [date timeIntervalSince1970] : 0.0;
    // Whole seconds, truncated toward zero; signed 64 bits so dates before
    // 1970 and after 2106 keep their value.
    int64_t seconds = (std::isfinite(t) && std::fabs(t) < 9.0e18) ? static_cast<int64_t>(t) : 0;
    VnoDates::localFromUnix(seconds, out);
}

NSDate* VnoConvert::dateWithSystemTime(const _SYSTEMTIME& in)
{
    return [NSDate dateWithTimeIntervalSince1970:static_cast<double>(VnoDates::unixFromLocal(in))];
}
