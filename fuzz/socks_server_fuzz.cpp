// The SOCKS server side fed arbitrary client bytes: the greeting, the
// RFC 1929 credentials and the CONNECT request of SOCKS5, or a SOCKS4
// request with its user id, through a socket pair whose far end then
// closes. The first byte sets the caller's choices: whether a SOCKS5
// client may go without authentication, whether the credentials are
// accepted or rejected, whether the final reply tells success, and the
// connect-fail reason a failed reply reports. Every input must end (no
// wait longer than the idle limit) without a fault.
#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

#include "peer_bytes.h"
#include "frame/LogBase.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/SocksProxyServer.h"
#include "net/VornSocket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t choices = data[0];
    ++data;
    --size;
    int fds[2];
    // The replies (a few hundred bytes at most) wait unread in fds[1].
    if (!vfuzz::peerPair(fds, data, size))
        return 0;
    Socket2* conn = Socket2::createNewSocket2(0);
    if (!conn) {
        ::close(fds[0]);
        ::close(fds[1]);
        return 0;
    }
    conn->incRefCount();
    {
        VornSocket accepted(fds[0], AF_UNIX);
        conn->getUnderlyingVornSocket2()->TakeSocket(accepted);
    }
    conn->put_IdleTimeoutMs(200);
    {
        SocksProxyServer srv;
        srv.m_allowNoAuth = (choices & 1) != 0;
        SocketParams sp(nullptr);
        LogNull log;
        bool rejected = false;
        bool ok = srv.initConnection(*conn, sp, log, rejected);
        if (ok && srv.m_userPassAuthUsed && srv.m_socks5State == 1) {
            if (choices & 2)
                ok = srv.proceedSocks5(*conn, sp, 200, log);
            else {
                srv.rejectConnection(*conn, sp, 200, log);
                ok = false;
            }
        }
        if (ok && (srv.m_socksVersion == 4 || srv.m_socks5State == 3)) {
            if (choices & 4) {
                srv.sendFinalSocksResponse(true, *conn, sp, 200, log);
            }
            else {
                sp.m_connectFailReason = (uint32_t)(choices >> 3);
                srv.sendFinalSocksResponse(false, *conn, sp, 200, log);
            }
        }
        else if (ok) {
            srv.rejectConnection(*conn, sp, 200, log);
        }
    }
    conn->decRefCount();
    ::close(fds[1]);
    return 0;
}
