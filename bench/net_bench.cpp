// Bulk TCP transfer over loopback: the library's Socket class at both ends
// against a raw POSIX send/recv loop, the same bytes in the same run.
// VORN_NET_BENCH_MB sets the size of one transfer (default 256; 1024 for
// the 1 GB run). The counter speed_vs_raw is the library's throughput
// divided by the raw loop's (1.0 = as fast).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "VnByteData.h"
#include "VnSocket.h"

namespace {

const unsigned kChunk = 1 << 20;

long long transferBytes()
{
    const char* mb = std::getenv("VORN_NET_BENCH_MB");
    long long n = mb ? std::atoll(mb) : 256;
    return (n > 0 ? n : 256) * 1024LL * 1024LL;
}

double& rawSeconds()
{
    static double s = 0;
    return s;
}

double& rawSameBufSeconds()
{
    static double s = 0;
    return s;
}

// The buffer sizes the library asks of its sockets by default.
void libraryBuffers(int fd)
{
    int snd = 262144, rcv = 4194304;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &snd, sizeof(snd));
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof(rcv));
}

// One transfer of the raw loop: a listener, a sender thread, a receiving
// loop until the sender's close; with sameBuffers the sockets get the
// library's buffer sizes, else the kernel's.
bool rawTransfer(long long total, bool sameBuffers)
{
    int l = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before listen, as the library does: the window scale is chosen
    // at the handshake.
    if (sameBuffers)
        libraryBuffers(l);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(l, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa)) != 0 || ::listen(l, 1) != 0)
        return false;
    socklen_t len = sizeof(sa);
    ::getsockname(l, reinterpret_cast<struct sockaddr*>(&sa), &len);
    std::thread sender([&] {
        int c = ::socket(AF_INET, SOCK_STREAM, 0);
        if (sameBuffers)
            libraryBuffers(c);
        if (::connect(c, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa)) != 0) {
            ::close(c);
            return;
        }
        std::vector<char> buf(kChunk, 'x');
        long long sent = 0;
        while (sent < total) {
            size_t want = (size_t)std::min<long long>(kChunk, total - sent);
            ssize_t k = ::send(c, buf.data(), want, MSG_NOSIGNAL);
            if (k <= 0)
                break;
            sent += k;
        }
        ::close(c);
    });
    int a = ::accept(l, nullptr, nullptr);
    if (sameBuffers)
        libraryBuffers(a);
    std::vector<char> buf(kChunk);
    long long got = 0;
    for (;;) {
        ssize_t k = ::recv(a, buf.data(), buf.size(), 0);
        if (k <= 0)
            break;
        got += k;
    }
    sender.join();
    ::close(a);
    ::close(l);
    return got == total;
}

// The same transfer with Socket objects at both ends.
bool libraryTransfer(long long total)
{
    VnSocket listener;
    if (!listener.BindAndListen(0, 1))
        return false;
    int port = listener.get_ListenPort();
    std::atomic<bool> sendOk(false);
    std::thread sender([&] {
        VnSocket c;
        if (!c.Connect("127.0.0.1", port, false, 5000))
            return;
        c.put_SendPacketSize(kChunk);
        VnByteData chunk;
        std::string x(kChunk, 'x');
        chunk.append2(x.data(), x.size());
        long long sent = 0;
        bool ok = true;
        while (ok && sent + kChunk <= total) {
            ok = c.SendBytes(chunk);
            sent += kChunk;
        }
        if (ok && sent < total) {
            VnByteData tail;
            tail.append2(x.data(), (unsigned long)(total - sent));
            ok = c.SendBytes(tail);
        }
        sendOk = ok;
        c.Close(0);
    });
    VnSocket* server = listener.AcceptNextConnection(5000);
    if (!server) {
        sender.join();
        return false;
    }
    server->put_ReceivePacketSize(kChunk);
    VnByteData buf;
    long long got = 0;
    while (server->ReceiveBytes(buf)) {
        got += buf.getSize();
        buf.clear();
    }
    sender.join();
    delete server;
    return sendOk && got == total;
}

template <typename Transfer>
double run(benchmark::State& state, Transfer transfer)
{
    long long total = transferBytes();
    double seconds = 0;
    long long n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        bool ok = transfer(total);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        if (!ok) {
            state.SkipWithError("transfer failed");
            return 0;
        }
        seconds += s;
        ++n;
    }
    state.SetBytesProcessed(n * total);
    return n ? seconds / (double)n : 0;
}

void BM_Tcp_RawLoop(benchmark::State& state)
{
    rawSeconds() = run(state, [](long long n) { return rawTransfer(n, false); });
}

void BM_Tcp_RawLoopLibraryBuffers(benchmark::State& state)
{
    rawSameBufSeconds() = run(state, [](long long n) { return rawTransfer(n, true); });
}

// speed_vs_raw: against the raw loop with the kernel's buffer sizes;
// speed_vs_raw_same_buffers: against the raw loop with the library's.
void BM_Tcp_Socket(benchmark::State& state)
{
    double s = run(state, libraryTransfer);
    if (s > 0 && rawSeconds() > 0)
        state.counters["speed_vs_raw"] = rawSeconds() / s;
    if (s > 0 && rawSameBufSeconds() > 0)
        state.counters["speed_vs_raw_same_buffers"] = rawSameBufSeconds() / s;
}

}  // namespace

BENCHMARK(BM_Tcp_RawLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Tcp_RawLoopLibraryBuffers)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Tcp_Socket)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

BENCHMARK_MAIN();
