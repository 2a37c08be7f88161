// The proxy handshakes fed arbitrary answers: the first byte picks SOCKS5,
// SOCKS4, HTTP CONNECT or an NTLM Type 2 challenge; the rest is what the
// proxy "sends", through a socket pair whose far end then closes. Every
// input must end (no wait longer than the idle limit) without a fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "http/ClsNtlm.h"
#include "net/HttpProxyClient.h"
#include "net/SocketParams.h"
#include "net/SocksClient.h"
#include "net/VornSocket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    int mode = data[0] % 4;
    ++data;
    --size;
    if (mode == 3) {
        ClsNtlm* n = ClsNtlm::createNewCls();
        DataBuffer msg;
        msg.append(data, (unsigned)size);
        ClsNtlm::Type2 t2;
        LogNull log;
        n->decodeType2Bytes(msg, t2, log);
        n->decRefCount();
        return 0;
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    // The whole answer is waiting before the handshake starts; a send
    // buffer too small for it keeps the rest back.
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    size_t off = 0;
    while (off < size) {
        ssize_t k = ::write(fds[1], data + off, size - off);
        if (k <= 0)
            break;
        off += (size_t)k;
    }
    ::shutdown(fds[1], SHUT_WR);
    {
        VornSocket s(fds[0], AF_UNIX);
        SocketParams sp(nullptr);
        LogNull log;
        const unsigned char addr[4] = {10, 1, 2, 3};
        StringBuffer dest("dest.example"), user("user"), pw("pw");
        if (mode == 0)
            SocksClient::socks5Handshake(s, dest, (size & 1) ? addr : nullptr, 443, user, pw, 200, sp, log);
        else if (mode == 1)
            SocksClient::socks4Handshake(s, addr, 443, user, 200, sp, log);
        else {
            StringBuffer answer;
            if (HttpProxyClient::readConnectAnswer(s, 200, sp, log, answer)) {
                StringBuffer first(answer);
                first.chopAtFirstChar('\r');
                bool needAuth = false;
                HttpProxyClient::judgeFirstLine(first, needAuth);
            }
        }
        s.ensureSocketClosed();
    }
    ::close(fds[1]);
    return 0;
}
