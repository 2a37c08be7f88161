// Bulk SFTP transfers on loopback: one sshd (started here from a config in
// a temporary directory, compression off, OpenSSH's sftp-server) and, in the
// same run with the same cipher and MAC, the library's SFtp class and
// OpenSSH's sftp client (as a process) each downloading and uploading one
// file. VORN_SFTP_BENCH_MB sets the size (default 256; 1024 for the 1 GB
// run). Counters: vorn_MBps and sftp_MBps (wall-clock throughput), vs_sftp
// (the library's throughput over sftp's), each timed from its connect.
// With the client and the server on cores of their own, as on two hosts:
//   VORN_SSHD_CPUS=2,3 taskset -c 0,1 sftp_bench --benchmark_repetitions=3
// (sftp and its ssh share the client's cores, sshd and sftp-server the
// server's).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSshd.h"
#include "VnSFtp.h"
#include "VnSshKey.h"

namespace {

using namespace bench_sshd;

long long totalBytes()
{
    const char* mb = std::getenv("VORN_SFTP_BENCH_MB");
    long long n = mb ? std::atoll(mb) : 256;
    return (n > 0 ? n : 256) * 1024LL * 1024LL;
}

// The file both clients move, made once per run.
const std::string& sourceFile()
{
    static std::string path;
    if (path.empty()) {
        path = sshd().dir() + "/source.bin";
        run("head -c " + std::to_string(totalBytes()) + " /dev/urandom > '" + path + "'");
    }
    return path;
}

bool sameFile(const std::string& a, const std::string& b)
{
    return run("cmp -s '" + a + "' '" + b + "'");
}

bool vornLogin(VnSFtp& sftp, const char* cipher)
{
    VnSshKey key;
    std::string priv = readText(sshd().dir() + "/user");
    sftp.put_ForceCipher(cipher);
    sftp.put_IdleTimeoutMs(30000);
    sftp.put_TcpNoDelay(true);
    if (std::getenv("VORN_SFTP_BENCH_PACKET"))
        sftp.put_MaxPacketSize(std::atoi(std::getenv("VORN_SFTP_BENCH_PACKET")));
    return key.FromOpenSshPrivateKey(priv.c_str()) && sftp.Connect("127.0.0.1", sshd().port()) &&
           sftp.AuthenticatePk(user().c_str(), key) && sftp.InitializeSftp();
}

std::string sftpCommand(const char* cipher)
{
    return "sftp -q -c " + std::string(cipher) +
           " -o MACs=hmac-sha2-256 -o Compression=no -o BatchMode=yes -o StrictHostKeyChecking=no"
           " -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -i '" +
           sshd().dir() + "/user' -P " + std::to_string(sshd().port()) + " ";
}

// download true: server file to local; false: local file to the server.
void BM_Sftp(benchmark::State& state, const char* cipher, bool download)
{
    if (!sshd().start()) {
        state.SkipWithError("sshd could not be started");
        return;
    }
    const std::string src = sourceFile();
    const std::string vornOut = sshd().dir() + "/vorn.out", peerOut = sshd().dir() + "/peer.out";
    using Clock = std::chrono::steady_clock;
    double vornSec = 0, peerSec = 0;
    long long bytes = 0;
    for (auto _ : state) {
        // Both sides are timed from the connect: sftp's time holds its login.
        auto t0 = Clock::now();
        VnSFtp sftp;
        if (!vornLogin(sftp, cipher)) {
            state.SkipWithError(sftp.lastErrorText());
            break;
        }
        bool ok = download ? sftp.DownloadFileByName(src.c_str(), vornOut.c_str())
                           : sftp.UploadFileByName(vornOut.c_str(), src.c_str());
        auto t1 = Clock::now();
        sftp.Disconnect();
        if (!ok || !sameFile(src, vornOut)) {
            state.SkipWithError("the library's transfer failed");
            break;
        }
        std::string cmd = download ? sftpCommand(cipher) + user() + "@127.0.0.1:'" + src + "' '" + peerOut + "'"
                                   : "echo \"put '" + src + "' '" + peerOut + "'\" | " + sftpCommand(cipher) +
                                         "-b - " + user() + "@127.0.0.1";
        auto t2 = Clock::now();
        if (!run(cmd + " > /dev/null")) {
            state.SkipWithError("sftp failed");
            break;
        }
        auto t3 = Clock::now();
        if (!sameFile(src, peerOut)) {
            state.SkipWithError("sftp's copy differs");
            break;
        }
        ::unlink(vornOut.c_str());
        ::unlink(peerOut.c_str());
        vornSec += std::chrono::duration<double>(t1 - t0).count();
        peerSec += std::chrono::duration<double>(t3 - t2).count();
        bytes += totalBytes();
    }
    const double mb = (double)bytes / (1024.0 * 1024.0);
    state.SetBytesProcessed(bytes);
    state.counters["vorn_MBps"] = vornSec > 0 ? mb / vornSec : 0;
    state.counters["sftp_MBps"] = peerSec > 0 ? mb / peerSec : 0;
    state.counters["vs_sftp"] = vornSec > 0 ? peerSec / vornSec : 0;
}

}  // namespace

BENCHMARK_CAPTURE(BM_Sftp, Download_AES128_CTR_HMAC_SHA256, "aes128-ctr", true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_Sftp, Upload_AES128_CTR_HMAC_SHA256, "aes128-ctr", false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_Sftp, Download_AES128_GCM, "aes128-gcm@openssh.com", true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_Sftp, Upload_AES128_GCM, "aes128-gcm@openssh.com", false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_Sftp, Download_CHACHA20_POLY1305, "chacha20-poly1305@openssh.com", true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_Sftp, Upload_CHACHA20_POLY1305, "chacha20-poly1305@openssh.com", false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

BENCHMARK_MAIN();
