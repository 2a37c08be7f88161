// A listing made in the test: the SSH_FXP_NAME reply of a version-6 server
// with one regular file per entry (its name any bytes), its size and its
// attribute bits (all eleven marked valid), read into a new directory
// object.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "sftp/ClsSFtpDir.h"
#include "ssh/SshMessage.h"

namespace sftp_test {

using ForgedEntries = std::vector<std::pair<std::string, uint32_t>>;

inline DataBuffer v6NameReply(const ForgedEntries& entries, uint64_t size)
{
    DataBuffer body;
    body.appendChar(104);
    SshMessage::pack_uint32(9, body);
    SshMessage::pack_uint32((uint32_t)entries.size(), body);
    for (const auto& e : entries) {
        SshMessage::pack_binString(reinterpret_cast<const unsigned char*>(e.first.data()), (unsigned)e.first.size(),
                                   body);
        SshMessage::pack_uint32(0x1 | 0x4 | 0x200, body);  // SIZE, PERMISSIONS, BITS
        body.appendChar(1);
        SshMessage::pack_int64((long long)size, body);
        SshMessage::pack_uint32(0100644, body);
        SshMessage::pack_uint32(e.second, body);
        SshMessage::pack_uint32(0x7FF, body);
    }
    DataBuffer reply;
    SshMessage::pack_uint32(body.getSize(), reply);
    reply.append(body);
    return reply;
}

// One reference, the caller's; null when the reply does not read. What the
// reader logs goes to log when one is given.
inline ClsSFtpDir* v6Listing(const ForgedEntries& entries, uint64_t size, LogBase* log = nullptr)
{
    ClsSFtpDir* dir = ClsSFtpDir::createNewCls();
    XString charset;
    unsigned count = 0;
    LogNull quiet;
    DataBuffer reply = v6NameReply(entries, size);
    if (dir && !dir->loadSshFxpName(false, 6, charset, reply, count, log ? *log : quiet)) {
        dir->decRefCount();
        dir = nullptr;
    }
    return dir;
}

// The attribute bits, each with the one property that reads it.
struct BitCase {
    const char* name;
    uint32_t bit;
};
inline const std::vector<BitCase>& attributeBits()
{
    static const std::vector<BitCase> bits = {
        { "IsReadOnly", 0x1 },      { "IsSystem", 0x2 },       { "IsHidden", 0x4 },
        { "IsCaseInsensitive", 0x8 }, { "IsArchive", 0x10 },   { "IsEncrypted", 0x20 },
        { "IsCompressed", 0x40 },   { "IsSparse", 0x80 },      { "IsAppendOnly", 0x100 },
        { "IsImmutable", 0x200 },   { "IsSync", 0x400 },
    };
    return bits;
}

}  // namespace sftp_test
