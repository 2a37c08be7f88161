// libFuzzer target for the SFTP packet reader: the bytes are what a server
// sent on the channel, already received. Whole packets are taken out one by
// one with their length fields checked; the first one that is not whole
// ends the run (there is no channel to read the rest from). Nothing may
// crash, hang, allocate for a length it has not checked, or read out of
// bounds.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "sftp/ClsSFtp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    ClsSFtp* sftp = ClsSFtp::createNewCls();
    if (!sftp)
        return 0;
    sftp->setProtocolVersion(3 + (size ? data[0] % 4 : 0));
    DataBuffer pending;
    pending.append(data, (unsigned)size);
    LogNull log;
    for (int i = 0; i < 100000; ++i) {
        DataBuffer packet;
        bool disc = false, eof = false, closed = false;
        if (!sftp->readSftpPacket(packet, pending, disc, eof, closed, nullptr, log))
            break;
        if (!ClsSFtp::packetLengthOk(packet.getSize() - 4))
            __builtin_trap();
        unsigned type = 0, id = 0;
        sftp->parsePacket(packet, type, id, log);
    }
    sftp->deleteSelf();
    return 0;
}
