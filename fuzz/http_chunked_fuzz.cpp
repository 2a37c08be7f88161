// The HTTP response readers fed arbitrary bytes over a loopback connection
// whose far end closes after sending them: with an even first byte the rest
// is the body of a chunked response (chunk sizes, extensions, trailers,
// missing or short data); with an odd one it is a whole response (status
// line, header, then a body by length, chunked or until close, gzip-coded
// when its fields say so). Every input
// must end without a fault, in bounded time and memory.
//
// With bit 1 of the first byte set the far end stays open after the input:
// when the client, having read the first response, would keep the
// connection (nothing waits on it), the far end then sends a second
// response, and the client must read exactly that one: no byte of the
// first may be taken for the second.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "http/HttpConnection.h"
#include "http/HttpResult.h"
#include "http/_clsHttp.h"
#include "io/OutputDataBuffer.h"
#include "net/SocketParams.h"

namespace {

// One listening socket on 127.0.0.1 for the whole run; connects complete
// into its backlog, so the target accepts after the client has connected.
int listener(int& port)
{
    static int fd = -1;
    static int boundPort = 0;
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a;
        std::memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (fd < 0 || ::bind(fd, (sockaddr*)&a, sizeof(a)) != 0 || ::listen(fd, 64) != 0 ||
            ::getsockname(fd, (sockaddr*)&a, &len) != 0)
            return -1;
        boundPort = ntohs(a.sin_port);
    }
    port = boundPort;
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static _clsHttp* http = _clsHttp::createNewCls();
    int port = 0;
    int lfd = listener(port);
    if (lfd < 0 || !http)
        return 0;
    std::string wire;
    if (data[0] % 2 == 0)
        wire = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    wire.append(reinterpret_cast<const char*>(data) + 1, size - 1);

    http->m_control.ReadTimeoutMs = 500;
    // A gzip-coded body is decoded as it is read; the limit keeps a small
    // bomb from costing a run seconds.
    http->m_control.MaxResponseSize = 4u << 20;
    LogNull log;
    HttpConnection conn;
    SocketParams sp(nullptr);
    if (!conn.openHttpConnection(http->m_control, *http, "127.0.0.1", port, false, false, sp, log))
        return 0;
    int peer = ::accept(lfd, nullptr, nullptr);
    if (peer < 0)
        return 0;
    bool second = (data[0] & 2) != 0;
    auto sendAll = [peer](const std::string& bytes) {
        size_t off = 0;
        while (off < bytes.size()) {
            ssize_t k = ::send(peer, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (k <= 0)
                break;
            off += (size_t)k;
        }
    };
    sendAll(wire);
    if (!second)
        ::shutdown(peer, SHUT_WR);
    // A body read until close ends at the read time-out when the far end
    // stays open; every byte it will send is already on its way.
    http->m_control.ReadTimeoutMs = second ? 20 : 500;
    DataBuffer header;
    HttpResult result;
    bool complete = false;
    if (conn.readResponseHeader(http->m_control, header, sp, log) &&
        result.m_responseHeader.setRhFromDb(header, log) &&
        conn.skipInterimResponses(false, http->m_control, result, header, sp, log)) {
        DataBuffer body;
        OutputDataBuffer out(&body);
        complete = conn.readResponseBody(http->m_control, result, out, false, sp, log);
    }
    if (second && complete) {
        conn.checkCloseConnection(false, http->m_control, result, nullptr, log);
        if (!conn.isNonConnectedHttp(log) &&
            conn.openHttpConnection(http->m_control, *http, "127.0.0.1", port, false, false, sp, log)) {
            if (conn.m_connectedThisCall) {
                // Closed for bytes that waited on it, and connected anew.
                int extra = ::accept(lfd, nullptr, nullptr);
                if (extra >= 0)
                    ::close(extra);
            } else {
                sendAll("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nMARKER2");
                ::shutdown(peer, SHUT_WR);
                HttpResult next;
                DataBuffer body;
                OutputDataBuffer out(&body);
                if (!conn.readResponseHeader(http->m_control, header, sp, log) ||
                    !next.m_responseHeader.setRhFromDb(header, log) || next.statusCode() != 200 ||
                    !conn.readResponseBody(http->m_control, next, out, false, sp, log) || body.getSize() != 7 ||
                    std::memcmp(body.getData2(), "MARKER2", 7) != 0)
                    __builtin_trap();
            }
        }
    }
    conn.quickCloseHttpConnection(nullptr, log);
    ::close(peer);
    return 0;
}
