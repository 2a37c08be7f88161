// The SSH packet decoder and message dispatch fed arbitrary server bytes:
// packet lengths, padding, MACs, zlib streams, and whatever the payloads
// say (re-key starts, DISCONNECT, global and channel requests, channel
// messages for known and unknown channels). The first byte picks the packet
// state (plain, aes128-ctr with hmac-sha2-256, aes256-cbc with hmac-sha1,
// zlib) and the read options; the transport knows channels 0 and 1 and
// reads for channel 0, whose window is 1000 bytes with bit 32 of the byte;
// bit 64 reads through readChannelData (channel data appended where it was
// decrypted), skipping extended data with bit 128; without bit 64, bit 128
// makes each read a wait for the channel's answer to a request.
// Every input must end without a fault and within its bounded reads.
#include <cstddef>
#include <cstdint>

#include "ssh_fuzz.h"
#include "net/SocketParams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t mode = data[0];
    ++data;
    --size;
    int fds[2];
    if (!vfuzz::peerPair(fds, data, size))
        return 0;
    SshTransport* t = SshTransport::createNewSshTransport();
    if (!t) {
        ::close(fds[0]);
        ::close(fds[1]);
        return 0;
    }
    {
        LogNull log;
        SshTransportTest::adoptSocket(*t, fds[0]);
        SshTransportTest::setState(*t, mode, log);
        SshTransportTest::knowChannel(*t, 0);
        SshTransportTest::knowChannel(*t, 1);
        SshChannel ch;
        ch.m_clientChannelNum = 0;
        ch.m_serverWindowSize = 1000;
        // A small client window lets short inputs overrun it.
        if (mode & 32)
            ch.m_clientWindowSize = 1000;
        DataBuffer data, ext;
        for (int i = 0; i < 64; ++i) {
            SshReadParams rp;
            rp.m_channel = (mode & 4) ? nullptr : &ch;
            rp.m_anyChannel = (mode & 8) != 0;
            rp.m_reliefMode = (mode & 16) != 0;
            rp.m_awaitReply = (mode & 192) == 128;
            rp.m_idleTimeoutMs = 50;
            rp.m_readTimeoutMs = 0;
            SocketParams sp(nullptr);
            bool ok = (mode & 64) ? t->readChannelData(rp, (mode & 128) != 0, data, &ext, sp, log)
                                  : t->sshReadMessage(rp, sp, log);
            if (!ok)
                break;
        }
    }
    t->decRefCount();
    ::close(fds[1]);
    return 0;
}
