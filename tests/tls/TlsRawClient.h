// A raw TLS client for the tests of the library's server: records and
// handshake messages built byte by byte, sent over a plain loopback socket,
// and the first answer read back. Header-only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace vorn_test {

using Bytes = std::vector<unsigned char>;

inline int connectTo(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, (struct sockaddr*)&sa, sizeof(sa)) != 0) {
        ::close(fd);
        return -1;
    }
    struct timeval tv = { 8, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    return fd;
}

inline bool sendAll(int fd, const Bytes& b)
{
    size_t off = 0;
    while (off < b.size()) {
        ssize_t n = ::send(fd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        off += (size_t)n;
    }
    return true;
}

inline bool recvAll(int fd, unsigned char* p, size_t n)
{
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::recv(fd, p + got, n - got, 0);
        if (r <= 0)
            return false;
        got += (size_t)r;
    }
    return true;
}

inline std::string hex4(unsigned a, unsigned b)
{
    char s[8];
    std::snprintf(s, sizeof(s), "%02x%02x", a, b);
    return s;
}

// What the server answered first: "hello VVVV SSSS" (version, suite) for a
// ServerHello, "alert N" for an alert, "closed" when nothing came.
inline std::string firstAnswer(int fd)
{
    unsigned char h[5];
    if (!recvAll(fd, h, 5))
        return "closed";
    Bytes body((size_t)((h[3] << 8) | h[4]));
    if (!recvAll(fd, body.data(), body.size()))
        return "closed";
    if (h[0] == 21 && body.size() == 2)
        return "alert " + std::to_string(body[1]);
    if (h[0] == 22 && body.size() > 41 && body[0] == 2) {
        size_t sid = body[38];
        if (body.size() >= 41 + sid)
            return "hello " + hex4(body[4], body[5]) + " " + hex4(body[39 + sid], body[40 + sid]);
    }
    return "record " + std::to_string(h[0]);
}

struct Hello {
    unsigned version = 0x0303;
    Bytes sessionId;
    std::vector<unsigned> suites = { 0x002F };
    Bytes compression = { 0 };
    // The extensions block with its length; none when empty.
    Bytes extensions;
    Bytes trailing;
    // When set, the body sent in place of the one of the fields above.
    Bytes body;
    // When set, the bytes sent in place of the handshake record.
    Bytes wire;
};

inline Bytes helloBody(const Hello& h)
{
    if (!h.body.empty())
        return h.body;
    Bytes b = { (unsigned char)(h.version >> 8), (unsigned char)h.version };
    for (int i = 0; i < 32; ++i)
        b.push_back((unsigned char)(i * 7));
    b.push_back((unsigned char)h.sessionId.size());
    b.insert(b.end(), h.sessionId.begin(), h.sessionId.end());
    size_t n = h.suites.size() * 2;
    b.push_back((unsigned char)(n >> 8));
    b.push_back((unsigned char)n);
    for (unsigned s : h.suites) {
        b.push_back((unsigned char)(s >> 8));
        b.push_back((unsigned char)s);
    }
    b.push_back((unsigned char)h.compression.size());
    b.insert(b.end(), h.compression.begin(), h.compression.end());
    b.insert(b.end(), h.extensions.begin(), h.extensions.end());
    b.insert(b.end(), h.trailing.begin(), h.trailing.end());
    return b;
}

// A handshake message of type 1 announcing len body bytes, with body, in
// records of at most 16 KiB.
inline Bytes helloRecords(const Bytes& body, size_t announced)
{
    Bytes msg = { 1, (unsigned char)(announced >> 16), (unsigned char)(announced >> 8), (unsigned char)announced };
    msg.insert(msg.end(), body.begin(), body.end());
    Bytes out;
    for (size_t off = 0; off < msg.size(); off += 16384) {
        size_t n = msg.size() - off < 16384 ? msg.size() - off : 16384;
        out.insert(out.end(), { 22, 3, 1, (unsigned char)(n >> 8), (unsigned char)n });
        out.insert(out.end(), msg.begin() + (long)off, msg.begin() + (long)(off + n));
    }
    return out;
}

inline Bytes extensionsBlock(const Bytes& exts)
{
    Bytes b = { (unsigned char)(exts.size() >> 8), (unsigned char)exts.size() };
    b.insert(b.end(), exts.begin(), exts.end());
    return b;
}

// renegotiation_info, empty: the smallest extension a client sends.
inline const Bytes kRenegInfo = { 0xFF, 0x01, 0x00, 0x01, 0x00 };

// One handshake message.
inline Bytes handshake(unsigned type, const Bytes& body)
{
    Bytes m = { (unsigned char)type, (unsigned char)(body.size() >> 16), (unsigned char)(body.size() >> 8),
                (unsigned char)body.size() };
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes plainRecord(unsigned char type, const Bytes& fragment)
{
    Bytes r = { type, 3, 3, (unsigned char)(fragment.size() >> 8), (unsigned char)fragment.size() };
    r.insert(r.end(), fragment.begin(), fragment.end());
    return r;
}

inline Bytes bytesOf(std::initializer_list<unsigned char> head, size_t zeros = 0)
{
    Bytes b(head);
    b.resize(b.size() + zeros, 0);
    return b;
}

// Sends a TLS 1.2 ClientHello (plus the extensions given) and reads the
// server's flight up to ServerHelloDone: its messages by type. False when
// something else came.
inline bool helloAndFlight(int fd, std::map<unsigned, Bytes>& msgs, unsigned version = 0x0303)
{
    Hello h;
    h.version = version;
    Bytes body = helloBody(h);
    if (!sendAll(fd, helloRecords(body, body.size())))
        return false;
    Bytes pending;
    while (!msgs.count(14)) {
        unsigned char hdr[5];
        if (!recvAll(fd, hdr, 5) || hdr[0] != 22)
            return false;
        Bytes frag((size_t)((hdr[3] << 8) | hdr[4]));
        if (!recvAll(fd, frag.data(), frag.size()))
            return false;
        pending.insert(pending.end(), frag.begin(), frag.end());
        while (pending.size() >= 4) {
            size_t n = ((size_t)pending[1] << 16) | ((size_t)pending[2] << 8) | pending[3];
            if (pending.size() < 4 + n)
                break;
            msgs[pending[0]] = Bytes(pending.begin() + 4, pending.begin() + 4 + (long)n);
            pending.erase(pending.begin(), pending.begin() + 4 + (long)n);
        }
    }
    return true;
}

}  // namespace vorn_test
