// Two TLS engines joined by a socket pair, for tests of the record layer
// and the handshake parsers without a network: the endpoints adopt the two
// descriptors, and keys for a chosen suite and version are installed on
// both sides from one master secret (or, for TLS 1.3, from two traffic
// secrets). Also a forger of CBC records with a spoiled part, under any
// engine's write keys. Header-only.
#pragma once

#include <sys/socket.h>

#include <cstring>
#include <vector>

#include "../net/NetTestSupport.h"
#include "core/DataBuffer.h"
#include "net/VornSocket.h"
#include "tls/Tls13KeySchedule.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsHandshakeMessages.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSecurityParams.h"
#include "tls/clsTls.h"

namespace vorn_test {

struct EnginePair {
    EnginePair()
    {
        int fds[2];
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        int big = 1 << 21;
        ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof(big));
        ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof(big));
        a.setVornSocket(new VornSocket(fds[0], AF_UNIX));
        b.setVornSocket(new VornSocket(fds[1], AF_UNIX));
    }
    // The version and suite on both engines, with keys derived from one
    // master secret: a writes as the client, b reads as the server (and the
    // other way round).
    bool installKeys(uint32_t minor, unsigned char suiteByte, LogBase& log)
    {
        for (TlsProtocol* p : { &client, &server }) {
            p->m_majorVersion = 3;
            p->m_minorVersion = minor;
            delete p->m_clientHello;
            delete p->m_serverHello;
            p->m_clientHello = TlsClientHello::createNewObject();
            p->m_serverHello = TlsServerHello::createNewObject();
            p->m_clientHello->m_random.appendCharN(0x11, 32);
            p->m_serverHello->m_random.appendCharN(0x22, 32);
            p->m_serverHello->m_cipherSuite[0] = 0;
            p->m_serverHello->m_cipherSuite[1] = suiteByte;
            p->m_masterSecret.clear();
            p->m_masterSecret.appendCharN(0x33, 48);
        }
        if (!client.derive_keys(a, *opts, true, log) || !server.derive_keys(b, *opts, false, log))
            return false;
        client.installNewOutgoingParams(client.m_pendingWriteParams);
        client.installNewIncomingParams(client.m_pendingReadParams);
        server.installNewOutgoingParams(server.m_pendingWriteParams);
        server.installNewIncomingParams(server.m_pendingReadParams);
        client.m_pendingWriteParams = TlsSecurityParams::createNewObject();
        client.m_pendingReadParams = TlsSecurityParams::createNewObject();
        server.m_pendingWriteParams = TlsSecurityParams::createNewObject();
        server.m_pendingReadParams = TlsSecurityParams::createNewObject();
        client.m_sessionEstablished = server.m_sessionEstablished = true;
        return true;
    }
    // TLS 1.3 application keys of the suite 0x13 suiteByte on both engines
    // from two fixed traffic secrets, as after a completed handshake: a
    // writes as the client, b as the server.
    bool installTls13Keys(unsigned char suiteByte, LogBase& log)
    {
        unsigned char toServer[Tls13KeySchedule::kMaxHashLen], toClient[Tls13KeySchedule::kMaxHashLen];
        std::memset(toServer, 0x44, sizeof(toServer));
        std::memset(toClient, 0x55, sizeof(toClient));
        for (TlsProtocol* p : { &client, &server }) {
            bool isServer = p == &server;
            p->m_isServer = isServer;
            p->m_tls13 = true;
            p->m_majorVersion = 3;
            p->m_minorVersion = 4;
            delete p->m_serverHello;
            p->m_serverHello = TlsServerHello::createNewObject();
            p->m_serverHello->m_cipherSuite[0] = 0x13;
            p->m_serverHello->m_cipherSuite[1] = suiteByte;
            delete p->m_ks13;
            p->m_ks13 = new Tls13KeySchedule(suiteByte == 0x02 ? 384 : 256);
            if (!p->tls13InstallKeys(false, isServer ? toClient : toServer, log) ||
                !p->tls13InstallKeys(true, isServer ? toServer : toClient, log))
                return false;
            p->m_handshakeComplete = p->m_sessionEstablished = true;
        }
        return true;
    }
    // Raw bytes into b's side, as if from the peer.
    bool inject(const void* bytes, size_t n) { return ::send(fdOf(a), bytes, n, 0) == (ssize_t)n; }
    static int fdOf(TlsEndpoint& e) { return e.getUnderlyingVornSocket2()->getSocketHandle(); }

    TlsEndpoint a, b;
    TlsProtocol client, server;
    Opts<_clsTls> opts;
};

// What a forged CBC record gets wrong. PadOverABlock pads a block more
// than the shortest padding: allowed in TLS, too long for SSL 3.0.
enum class Spoil { Nothing, PaddingByte, Mac, PadLength, PadOverABlock };

// The record of type and data as w's write keys protect it, with the
// longest padding that fits in 256 bytes (or the shortest; SSL 3.0 has
// only the one shorter than a block), and one part spoiled; w's write
// sequence number advances as for a record sent.
inline void forgeCbcRecord(TlsProtocol& w, unsigned char type, const std::vector<unsigned char>& data, Spoil spoil,
                           bool longestPadding, DataBuffer& rec, LogBase& log)
{
    TlsSecurityParams& p = *w.m_writeParams;
    uint32_t minor = w.m_minorVersion;
    unsigned bl = p.m_ivLen;
    bool explicitIv = minor >= 2;
    DataBuffer plain;
    if (explicitIv)
        plain.appendCharN(0x5A, bl);
    plain.append(data.data(), (unsigned)data.size());
    unsigned char mac[32];
    unsigned macLen = w.calculateMac(p, true, type, 3, minor, data.data(), (uint32_t)data.size(), mac, log);
    if (spoil == Spoil::Mac)
        mac[macLen - 1] ^= 0x01;
    plain.append(mac, macLen);
    bool ssl3 = minor == 0;
    unsigned pad = (bl - (plain.getSize() + 1) % bl) % bl;
    if (pad == 0 && !ssl3)
        pad = bl;
    if (longestPadding && !ssl3)
        pad += bl * ((255 - pad) / bl);
    if (spoil == Spoil::PadOverABlock)
        pad += bl;
    unsigned padStart = plain.getSize();
    plain.appendCharN((unsigned char)pad, pad + 1);
    if (spoil == Spoil::PaddingByte)
        plain.getData2()[padStart] ^= 0x01;
    if (spoil == Spoil::PadLength)
        plain.getData2()[plain.getSize() - 1] = 0xFF;
    if (explicitIv) {
        static const unsigned char kZero[16] = { 0 };
        p.setIv(kZero, 16);
        p.encryptInPlace(plain.getData2(), plain.getSize(), log);
    }
    else {
        p.encryptInPlace(plain.getData2(), plain.getSize(), log);
        p.put_FirstChunk(false);
    }
    TlsProtocol::incrementSeqNum(w.m_writeSeqNum);
    rec.clear();
    unsigned char hdr[5] = { type, 3, (unsigned char)minor, (unsigned char)(plain.getSize() >> 8),
                             (unsigned char)plain.getSize() };
    rec.append(hdr, 5);
    rec.append(plain);
}

}  // namespace vorn_test
