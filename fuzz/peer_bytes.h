// Helper of the network fuzz targets: the input becomes what a peer sent,
// waiting in a socket pair whose far end then closes for writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vfuzz {

// Writes as much of the bytes as the far end fd takes without blocking
// (the rest stays unsent), then shuts its sending side.
inline void sendAndShut(int fd, const uint8_t* data, size_t size)
{
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    size_t off = 0;
    while (off < size) {
        ssize_t k = ::write(fd, data + off, size - off);
        if (k <= 0)
            break;
        off += (size_t)k;
    }
    ::shutdown(fd, SHUT_WR);
}

// A socket pair whose fds[1] has sent the bytes and shut: fds[0] is the
// reading end handed to the code under test. False when no pair is made.
inline bool peerPair(int fds[2], const uint8_t* data, size_t size)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return false;
    sendAndShut(fds[1], data, size);
    return true;
}

}  // namespace vfuzz
