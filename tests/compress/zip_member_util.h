// A tiny ZIP reader and writer for the codec tests: the raw member data of
// archives written by 7z (found through the central directory, so data
// descriptors do not matter), and one-member archives around data the
// library coded, for 7z to check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_compress_util.h"

namespace ctest {

struct ZipMember {
    std::string name;
    unsigned method = 0;
    unsigned flags = 0;
    uint32_t crc = 0;
    uint64_t usize = 0;
    Bytes data;   // the member's compressed bytes
};

inline uint32_t rd16(const Bytes& b, size_t o) { return b[o] | (b[o + 1] << 8); }
inline uint32_t rd32(const Bytes& b, size_t o)
{
    return rd16(b, o) | (static_cast<uint32_t>(rd16(b, o + 2)) << 16);
}

// Every member of the archive; empty when the central directory is missing.
inline std::vector<ZipMember> readZipMembers(const Bytes& zip)
{
    std::vector<ZipMember> out;
    if (zip.size() < 22) return out;
    size_t eocd = zip.size() - 22;
    while (eocd > 0 && rd32(zip, eocd) != 0x06054b50) --eocd;
    if (rd32(zip, eocd) != 0x06054b50) return out;
    size_t count = rd16(zip, eocd + 10);
    size_t p = rd32(zip, eocd + 16);
    for (size_t i = 0; i < count && p + 46 <= zip.size() && rd32(zip, p) == 0x02014b50; ++i) {
        ZipMember m;
        m.flags = rd16(zip, p + 8);
        m.method = rd16(zip, p + 10);
        m.crc = rd32(zip, p + 16);
        uint64_t csize = rd32(zip, p + 20);
        m.usize = rd32(zip, p + 24);
        size_t nameLen = rd16(zip, p + 28), extraLen = rd16(zip, p + 30),
               commentLen = rd16(zip, p + 32);
        size_t local = rd32(zip, p + 42);
        m.name.assign(zip.begin() + (long)p + 46, zip.begin() + (long)(p + 46 + nameLen));
        size_t start = local + 30 + rd16(zip, local + 26) + rd16(zip, local + 28);
        if (start + csize <= zip.size())
            m.data.assign(zip.begin() + (long)start, zip.begin() + (long)(start + csize));
        out.push_back(m);
        p += 46 + nameLen + extraLen + commentLen;
    }
    return out;
}

// One stored-size member (no data descriptor) with the given method and data.
inline Bytes writeZipOneMember(const std::string& name, unsigned method, unsigned flags,
                               const Bytes& data, uint32_t crc, uint32_t usize)
{
    Bytes z;
    auto w16 = [&](uint32_t v) { z.push_back(v & 0xFF); z.push_back((v >> 8) & 0xFF); };
    auto w32 = [&](uint32_t v) { w16(v & 0xFFFF); w16(v >> 16); };
    auto common = [&]() {
        w16(63); w16(flags); w16(method); w16(0); w16(0x21);   // version, flags, method, time, date
        w32(crc); w32((uint32_t)data.size()); w32(usize);
        w16((uint32_t)name.size()); w16(0);
    };
    w32(0x04034b50);
    common();
    z.insert(z.end(), name.begin(), name.end());
    z.insert(z.end(), data.begin(), data.end());
    size_t cd = z.size();
    w32(0x02014b50);
    w16(63);
    common();
    w16(0); w16(0); w16(0); w32(0); w32(0);   // comment, disk, attrs, local offset
    z.insert(z.end(), name.begin(), name.end());
    size_t cdSize = z.size() - cd;
    w32(0x06054b50);
    w16(0); w16(0); w16(1); w16(1);
    w32((uint32_t)cdSize); w32((uint32_t)cd); w16(0);
    return z;
}

}  // namespace ctest
