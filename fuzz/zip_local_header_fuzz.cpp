// libFuzzer target for a member's local header and data: the input is the
// archive bytes before the central directory (local headers and data, as the
// seeds took them from archives that zip, 7z and python wrote); the target
// adds a central directory whose records point at every local header
// signature in the input, with the fields taken from those headers, and the
// end record. So the reader is driven through local headers that agree or
// disagree with their central records, every method and both ciphers.
#include <vector>

#include "archive/ZipRecords.h"
#include "zip_fuzz.h"

using zipfuzz::put16;
using zipfuzz::put32;


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    zipfuzz::setUp();
    const uint8_t mode = data[0];
    // The input's bytes are read from in, never from b, which grows.
    const uint8_t* in = data + 1;
    std::vector<uint8_t> b(in, data + size);
    const size_t localEnd = b.size();
    unsigned count = 0;
    for (size_t i = 0; i + 30 <= localEnd && count < 32; ++i) {
        if (zipfmt::get32(in + i) != zipfmt::kSigLocal)
            continue;
        const uint8_t* l = in + i;
        const unsigned nameLen = zipfmt::get16(l + 26);
        const unsigned extraLen = zipfmt::get16(l + 28);
        put32(b, zipfmt::kSigCentral);
        put16(b, 20);
        b.insert(b.end(), l + 4, l + 26);   // version .. sizes as in the local header
        // With bit 3 the local sizes say nothing: the mode's bits stand in.
        if (zipfmt::get16(l + 6) & 8) {
            const uint32_t guess = static_cast<uint32_t>(localEnd - i - 30 - nameLen - extraLen);
            const size_t at = b.size() - 8;
            for (int k = 0; k < 4; ++k)
                b[at + k] = static_cast<uint8_t>(guess >> (8 * k));
        }
        put16(b, nameLen);
        put16(b, (mode & 2) ? 0 : extraLen);
        put16(b, 0);
        put16(b, 0);
        put16(b, 0);
        put32(b, (mode & 4) ? 0x10 : 0);
        put32(b, static_cast<uint32_t>(i));
        for (unsigned k = 0; k < nameLen && i + 30 + k < localEnd; ++k)
            b.push_back(l[30 + k]);
        if (!(mode & 2))
            for (unsigned k = 0; k < extraLen && i + 30 + nameLen + k < localEnd; ++k)
                b.push_back(l[30 + nameLen + k]);
        ++count;
    }
    const size_t dirSize = b.size() - localEnd;
    put32(b, zipfmt::kSigEnd);
    put16(b, 0);
    put16(b, 0);
    put16(b, count);
    put16(b, count);
    put32(b, static_cast<uint32_t>(dirSize));
    put32(b, static_cast<uint32_t>(localEnd));
    put16(b, 0);
    zipfuzz::exercise(b.data(), b.size(), (mode & 1) != 0, "pw");
    return 0;
}
