// The connection protocol's message parsers fed arbitrary payloads: the
// data and extended-data readers (length only and full), the channel
// request and exit-status readers, and the processing of one message for
// the channel being read (window accounting, the channel's data rules, EOF,
// CLOSE, requests with their replies). The first byte is the message type
// (91 to 100); its bit 0 gives the channel a small window, bit 7 a small
// maximum packet and a received EOF. Replies go to a socket pair nobody
// reads. Each must end without a fault.
#include <cstddef>
#include <cstdint>

#include "ssh_fuzz.h"
#include "net/SocketParams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    DataBuffer payload;
    payload.appendChar((unsigned char)(91 + data[0] % 10));
    payload.append(data + 1, (unsigned)(size - 1));
    LogNull log;
    unsigned channel = 0, len = 0, type = 0, status = 0;
    bool want = false;
    StringBuffer req;
    DataBuffer out;
    SshTransport::parseData(payload, channel, len, true, out, log);
    SshTransport::parseData(payload, channel, len, false, out, log);
    out.clear();
    SshTransport::parseExtendedData(payload, channel, type, len, true, out, log);
    SshTransport::parseExtendedData(payload, channel, type, len, false, out, log);
    SshTransport::parseChannelRequest2(payload, channel, req, want);
    SshTransport::parseExitStatus2(payload, channel, req, status);
    SshTransport::parseChannelNum(payload);

    int fds[2];
    // The far end has nothing to say: its shut side lets the transport's
    // close see the end at once instead of waiting for it.
    if (!vfuzz::peerPair(fds, nullptr, 0))
        return 0;
    SshTransport* t = SshTransport::createNewSshTransport();
    if (t) {
        SshTransportTest::adoptSocket(*t, fds[0]);
        SshTransportTest::setState(*t, 0, log);
        SshChannel ch;
        ch.m_clientChannelNum = channel;
        ch.m_clientWindowSize = (data[0] & 1) ? 100 : 327680;
        if (data[0] & 0x80) {
            ch.m_clientMaxPacketSize = 64;
            ch.m_receivedEof = true;
        }
        SshReadParams rp;
        rp.m_channel = &ch;
        SshTransportTest::processChannelMsg(*t, payload, rp, log);
        t->decRefCount();
    }
    ::close(fds[1]);
    return 0;
}
