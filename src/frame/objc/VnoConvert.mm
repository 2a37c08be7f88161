#include "VnoConvert.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "frame/VnoDates.h"

NSString* VnoConvert::stringWithUtf8(const char* text, VnObject* scratch)
{
    if (!text)
        return nil;
    // Foundation reads a leading EF BB BF as a byte-order mark and drops it,
    // and so do its character and appending constructors for a leading
    // U+FEFF; in a result (a name, say) it is a character. UTF-16 of a
    // stated byte order has no mark, so the marks go in as characters.
    const unsigned char* u = reinterpret_cast<const unsigned char*>(text);
    size_t marks = 0;
    while (u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
        ++marks;
        u += 3;
    }
    if (marks) {
        NSString* rest = stringWithUtf8(text + 3 * marks, scratch);
        if (!rest)
            return nil;
        NSUInteger n = [rest length];
        std::vector<unichar> units(marks + n, 0xFEFF);
        [rest getCharacters:units.data() + marks range:NSMakeRange(0, n)];
        NSStringEncoding order =
            NSHostByteOrder() == NS_LittleEndian ? NSUTF16LittleEndianStringEncoding : NSUTF16BigEndianStringEncoding;
        return [[[NSString alloc] initWithBytes:units.data() length:units.size() * sizeof(unichar) encoding:order]
            autorelease];
    }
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

bool VnoConvert::borrowByteData(NSData* data, VnByteData& out)
{
    out.clear();
    const unsigned long n = data ? static_cast<unsigned long>([data length]) : 0;
    // The buffer holds at most 4 GiB - 1.
    if (!out.append2(nullptr, 0) || n > 0xFFFFFFFFul)
        return false;
    if (n)
        out.borrowData([data bytes], n);
    return out.getSize() == n;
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
    // The all-zero record says "no date".
    if (in.wMonth == 0)
        return nil;
    return [NSDate dateWithTimeIntervalSince1970:static_cast<double>(VnoDates::unixFromLocal(in))];
}
