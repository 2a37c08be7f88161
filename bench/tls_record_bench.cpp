// The CBC record check as a network attacker times it (Lucky Thirteen):
// the library's TLS engine reads a forged 16 KiB record with bad padding,
// or one with good padding and a bad MAC, and the time from the record's
// send to the bad_record_mac alert's arrival is measured on the other end
// of a socket pair, the two kinds interleaved. Counters: bad_padding_us
// and bad_mac_us (medians of 150 each) and padding_vs_mac (their ratio; 1
// when the check tells the two apart by nothing). One case per MAC (TLS
// 1.2, AES-128-CBC with HMAC-SHA1 and with HMAC-SHA256).
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "../tests/tls/TlsEnginePair.h"
#include "frame/LogBase.h"
#include "net/SocketParams.h"

namespace {

using vorn_test::EnginePair;
using vorn_test::Spoil;

// Microseconds from the forged record's send to the alert's arrival.
double timeOneFailure(unsigned char suite, Spoil spoil)
{
    EnginePair p;
    LogNull log;
    if (!p.installKeys(3, suite, log))
        return -1;
    std::vector<unsigned char> data(16384 - 256, 0x41);
    DataBuffer rec;
    vorn_test::forgeCbcRecord(p.client, 23, data, spoil, true, rec, log);
    int fd = EnginePair::fdOf(p.a);
    std::thread reader([&p] {
        LogNull rlog;
        SocketParams sp(nullptr);
        TlsRawRecord got;
        p.server.readTlsRecord(p.b, 5000, sp, rlog, got);
    });
    // The reader is waiting for the header before the clock starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto t0 = std::chrono::steady_clock::now();
    ssize_t w = ::send(fd, rec.getData2(), rec.getSize(), 0);
    unsigned char alert[5];
    ssize_t r = ::recv(fd, alert, sizeof(alert), MSG_WAITALL);
    auto t1 = std::chrono::steady_clock::now();
    // Closing this end lets the reader's close of its endpoint end at once.
    ::shutdown(fd, SHUT_RDWR);
    reader.join();
    if (w != (ssize_t)rec.getSize() || r != (ssize_t)sizeof(alert) || alert[0] != 21)
        return -1;
    return std::chrono::duration<double, std::micro>(t1 - t0).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_CbcRecordCheck(benchmark::State& state)
{
    unsigned char suite = (unsigned char)state.range(0);
    std::vector<double> padding, mac;
    for (auto _ : state) {
        for (int i = 0; i < 150; ++i) {
            double a = timeOneFailure(suite, Spoil::PaddingByte);
            double b = timeOneFailure(suite, Spoil::Mac);
            if (a < 0 || b < 0) {
                state.SkipWithError("a forged record was not refused with an alert");
                return;
            }
            padding.push_back(a);
            mac.push_back(b);
        }
    }
    double p = median(padding), m = median(mac);
    state.counters["bad_padding_us"] = p;
    state.counters["bad_mac_us"] = m;
    state.counters["padding_vs_mac"] = m > 0 ? p / m : 0;
}

}  // namespace

BENCHMARK(BM_CbcRecordCheck)->Arg(0x2F)->Arg(0x3C)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
