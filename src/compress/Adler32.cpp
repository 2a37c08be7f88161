#include "compress/Adler32.h"

namespace {
const unsigned int kBase = 65521;
// Largest run of bytes whose sums cannot overflow 32 bits before reducing,
// even when the running halves start at 0xFFFF.
const unsigned int kRun = 5552;
}  // namespace

unsigned int Adler32::update_adler32(unsigned int adler, const unsigned char* data,
                                     unsigned int len)
{
    if (!data || len == 0)
        return adler;
    unsigned int s1 = adler & 0xFFFFu;
    unsigned int s2 = adler >> 16;
    while (len > 0) {
        unsigned int n = len < kRun ? len : kRun;
        len -= n;
        while (n--) {
            s1 += *data++;
            s2 += s1;
        }
        s1 %= kBase;
        s2 %= kBase;
    }
    return (s2 << 16) | s1;
}

unsigned int Adler32::adler32(const unsigned char* data, unsigned int len)
{
    return update_adler32(1, data, len);
}
