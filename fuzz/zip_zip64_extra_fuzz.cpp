// libFuzzer target for the ZIP64 records: the extra field of one central
// record (with its 32-bit sizes and offset saturated or not, as the first
// byte says) and the ZIP64 end record and locator, whose fields come from
// the input too. The seeds are the central extra fields and ZIP64 end
// records of archives that zip, 7z and python wrote with ZIP64 forced. The
// reader must take the 64-bit values only where they belong and never read
// outside what it was given.
#include <vector>

#include "archive/ZipRecords.h"
#include "zip_fuzz.h"

using zipfuzz::put16;
using zipfuzz::put32;
using zipfuzz::put64;

namespace {

uint64_t take64(const uint8_t*& p, size_t& n)
{
    uint64_t v = 0;
    for (int i = 0; i < 8 && n; ++i, --n)
        v |= static_cast<uint64_t>(*p++) << (8 * i);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 70000)
        return 0;
    zipfuzz::setUp();
    const uint8_t mode = data[0];
    const size_t extraLen = data[1] < size - 2 ? data[1] : size - 2;
    const uint8_t* extra = data + 2;
    const uint8_t* rest = extra + extraLen;
    size_t restLen = size - 2 - extraLen;

    std::vector<uint8_t> b;
    // One stored member "z" of five bytes.
    const char* body = "hello";
    put32(b, zipfmt::kSigLocal);
    put16(b, 45);
    put16(b, 0);
    put16(b, 0);
    put16(b, 0);
    put16(b, 0x21);
    put32(b, 0x3610A686);
    put32(b, 5);
    put32(b, 5);
    put16(b, 1);
    put16(b, 0);
    b.push_back('z');
    b.insert(b.end(), body, body + 5);
    const size_t dirPos = b.size();
    put32(b, zipfmt::kSigCentral);
    put16(b, 45);
    put16(b, 45);
    put16(b, 0);
    put16(b, 0);
    put16(b, 0);
    put16(b, 0x21);
    put32(b, 0x3610A686);
    put32(b, (mode & 1) ? 0xFFFFFFFF : 5);
    put32(b, (mode & 2) ? 0xFFFFFFFF : 5);
    put16(b, 1);
    put16(b, static_cast<unsigned>(extraLen));
    put16(b, 0);
    put16(b, 0);
    put16(b, 0);
    put32(b, 0);
    put32(b, (mode & 4) ? 0xFFFFFFFF : 0);
    b.push_back('z');
    b.insert(b.end(), extra, extra + extraLen);
    const size_t dirSize = b.size() - dirPos;
    const size_t z64Pos = b.size();
    if (mode & 8) {
        // The ZIP64 end record: its counts, size and offset from the input.
        put32(b, zipfmt::kSigZip64End);
        put64(b, 44);
        put16(b, 45);
        put16(b, 45);
        put32(b, 0);
        put32(b, 0);
        const uint64_t n = (mode & 16) ? take64(rest, restLen) : 1;
        put64(b, n);
        put64(b, n);
        put64(b, (mode & 32) ? take64(rest, restLen) : dirSize);
        put64(b, (mode & 64) ? take64(rest, restLen) : dirPos);
        put32(b, zipfmt::kSigZip64Locator);
        put32(b, 0);
        put64(b, (mode & 128) ? take64(rest, restLen) : z64Pos);
        put32(b, 1);
    }
    put32(b, zipfmt::kSigEnd);
    put16(b, 0);
    put16(b, 0);
    put16(b, (mode & 8) ? 0xFFFF : 1);
    put16(b, (mode & 8) ? 0xFFFF : 1);
    put32(b, (mode & 8) ? 0xFFFFFFFF : static_cast<uint32_t>(dirSize));
    put32(b, (mode & 8) ? 0xFFFFFFFF : static_cast<uint32_t>(dirPos));
    put16(b, 0);
    zipfuzz::exercise(b.data(), b.size(), false, "");
    return 0;
}
