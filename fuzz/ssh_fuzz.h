// Helper of the SSH fuzz targets: a transport whose "server" is a socket
// pair holding the fuzzer's bytes, put into a chosen packet state (keys and
// algorithms fixed, so the decoder runs its encrypted, MAC and zlib paths)
// and given known channels, so that dispatch reaches channel processing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

#include "peer_bytes.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "net/SocketParams.h"
#include "net/VornSocket.h"
#include "ssh/SshTransport.h"

class SshTransportTest {
public:
    // mode: 0 plain; 1 aes128-ctr and hmac-sha2-256; 2 aes256-cbc and
    // hmac-sha1; 3 plain with zlib in both directions.
    static void setState(SshTransport& t, unsigned mode, LogBase& log)
    {
        DataBuffer key, iv, mac;
        for (unsigned i = 0; i < 64; ++i) {
            key.appendChar((unsigned char)(i * 7 + 1));
            iv.appendChar((unsigned char)(i * 5 + 3));
            mac.appendChar((unsigned char)(i * 3 + 2));
        }
        t.m_idleTimeoutMs = 100;
        switch (mode % 4) {
        case 1:
            t.m_cipherIn = SshCipher::kAes128Ctr;
            t.m_macIn = SshMac::kSha256;
            break;
        case 2:
            t.m_cipherIn = SshCipher::kAes256Cbc;
            t.m_macIn = SshMac::kSha1;
            break;
        case 3:
            t.m_compressionIn = 1;
            t.m_compressionOut = 1;
            break;
        default:
            break;
        }
        // As after the first exchange: re-keys and the messages allowed only
        // under keys are dispatched.
        t.m_keyed = true;
        t.m_decryptor.setup((int)t.m_cipherIn, key, iv, false, log);
        t.m_macInState.setup((int)t.m_macIn, mac, log);
        t.m_inBlockSize = t.m_decryptor.blockSize();
    }
    static void adoptSocket(SshTransport& t, int fd)
    {
        VornSocket s(fd, AF_UNIX);
        t.m_tcpSocket.TakeSocket(s);
    }
    static void knowChannel(SshTransport& t, uint32_t num) { t.rememberChannel(num, 327680); }
    static bool processChannelMsg(SshTransport& t, DataBuffer& payload, SshReadParams& rp, LogBase& log)
    {
        SocketParams sp(nullptr);
        unsigned type = payload.getSize() ? payload.getData2()[0] : 0;
        bool dropped = false;
        return t.sshRead_ProcessChannelMsg(type, payload, rp, sp, log, false, dropped);
    }
    static void extInfo(SshTransport& t, DataBuffer& payload, LogBase& log) { t.handleExtInfo(payload, log); }
};
