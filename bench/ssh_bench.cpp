// SSH on loopback against OpenSSH's ssh client in the same run, each side
// served by an sshd started here from a config in a temporary directory.
//
// BM_SshCat: bulk data through an exec channel, the library's session class
// and ssh (as a process) each pushing the bytes through "cat" on the server
// and reading them all back, with the same cipher and MAC, compression off.
// VORN_SSH_BENCH_MB sets the size (default 256; 1024 for the 1 GB run).
// Counters: vorn_MBps and ssh_MBps (wall-clock throughput of the bytes
// sent), vs_ssh (the library's throughput over ssh's), cpu_vs_ssh (ssh's CPU
// seconds over the library's). sshd's own encryption runs on its own core
// and can bound both clients.
//
// BM_SshConnect: one login to an sshd that keeps its defaults but for the
// key exchange, which it allows as the method of the case alone (ssh is told
// the same): diffie-hellman-group16-sha512 and curve25519-sha256 with
// OpenSSH 9.2's sshd and ssh, mlkem768x25519-sha256 with OpenSSH 10's of the
// Debian 13 root (both run there by chroot); a 3072-bit RSA host key; connect, public-key
// authentication with a 3072-bit RSA key, a session channel opened on sshd's
// in-process sftp subsystem and closed at once, disconnect. (A command would
// time the user's shell starting up instead.) ssh's time includes starting
// the process, as a script calling it pays. Counters:
// vorn_logins_per_second, ssh_logins_per_second and vs_ssh (the library's
// rate over ssh's). Both sides share the server's cost of each login (sshd
// starts a session process and makes its half of the exchange), so the
// ratio understates the client's difference.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "BenchSshd.h"
#include "VnByteData.h"
#include "VnSsh.h"
#include "VnSshKey.h"

namespace {

using namespace bench_sshd;

long long totalBytes()
{
    const char* mb = std::getenv("VORN_SSH_BENCH_MB");
    long long n = mb ? std::atoll(mb) : 256;
    return (n > 0 ? n : 256) * 1024LL * 1024LL;
}

double threadCpu()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The library: pieces sent on the exec channel, what came back drained
// between them, then the rest up to the server's close.
long long vornThroughCat(const char* cipher, double& cpu)
{
    double c0 = threadCpu();
    VnSshKey key;
    std::string priv = readText(sshd().dir() + "/user");
    if (!key.FromOpenSshPrivateKey(priv.c_str()))
        return -1;
    VnSsh ssh;
    ssh.put_ForceCipher(cipher);
    ssh.put_IdleTimeoutMs(30000);
    // The packets ssh asks for (its default maximum); the session's default
    // of 8192 would make four times as many.
    ssh.put_MaxPacketSize(32768);
    if (!ssh.Connect("127.0.0.1", sshd().port()) || !ssh.AuthenticatePk(user().c_str(), key))
        return -1;
    int ch = ssh.OpenSessionChannel();
    if (ch < 0 || !ssh.SendReqExec(ch, "cat"))
        return -1;
    const size_t piece = 256 * 1024;
    std::vector<unsigned char> block(piece);
    for (size_t i = 0; i < piece; ++i)
        block[i] = (unsigned char)(i * 131 + 7);
    VnByteData chunk;
    chunk.append2(block.data(), block.size());
    long long total = totalBytes(), sent = 0, got = 0;
    VnByteData out;
    while (sent < total) {
        if (!ssh.ChannelSendData(ch, chunk))
            return -1;
        sent += (long long)piece;
        while (ssh.ChannelPoll(ch, 0) > 0) {
            ssh.GetReceivedData(ch, out);
            got += (long long)out.getSize();
        }
    }
    ssh.ChannelSendEof(ch);
    while (got < total) {
        int n = ssh.ChannelRead(ch);
        if (n < 0)
            break;
        ssh.GetReceivedData(ch, out);
        got += (long long)out.getSize();
    }
    ssh.Disconnect();
    cpu = threadCpu() - c0;
    return got;
}

// OpenSSH's client with the same cipher and MAC, fed from /dev/zero.
bool sshThroughCat(const char* cipher, double& cpu)
{
    struct rusage before, after;
    getrusage(RUSAGE_CHILDREN, &before);
    std::string cmd = "head -c " + std::to_string(totalBytes()) + " /dev/zero | ssh -T -c " + cipher +
                      " -m hmac-sha2-256 -o Compression=no -o BatchMode=yes -o StrictHostKeyChecking=no"
                      " -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -i '" +
                      sshd().dir() + "/user' -p " + std::to_string(sshd().port()) + " " + user() +
                      "@127.0.0.1 cat > /dev/null";
    bool ok = run(cmd);
    getrusage(RUSAGE_CHILDREN, &after);
    cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) + (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6 +
          (after.ru_stime.tv_sec - before.ru_stime.tv_sec) + (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
    return ok;
}

void BM_SshCat(benchmark::State& state, const char* cipher)
{
    if (!sshd().start()) {
        state.SkipWithError("sshd could not be started");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double vornSec = 0, peerSec = 0, vornCpu = 0, peerCpu = 0;
    long long bytes = 0;
    for (auto _ : state) {
        double cpu = 0;
        auto t0 = Clock::now();
        long long got = vornThroughCat(cipher, cpu);
        auto t1 = Clock::now();
        if (got != totalBytes()) {
            state.SkipWithError("the library's transfer came short");
            break;
        }
        vornCpu += cpu;
        double pcpu = 0;
        if (!sshThroughCat(cipher, pcpu)) {
            state.SkipWithError("ssh failed");
            break;
        }
        auto t2 = Clock::now();
        peerCpu += pcpu;
        vornSec += std::chrono::duration<double>(t1 - t0).count();
        peerSec += std::chrono::duration<double>(t2 - t1).count();
        bytes += totalBytes();
    }
    const double mb = (double)bytes / (1024.0 * 1024.0);
    state.SetBytesProcessed(2 * bytes);
    state.counters["vorn_MBps"] = vornSec > 0 ? mb / vornSec : 0;
    state.counters["ssh_MBps"] = peerSec > 0 ? mb / peerSec : 0;
    state.counters["vs_ssh"] = vornSec > 0 ? peerSec / vornSec : 0;
    state.counters["cpu_vs_ssh"] = vornCpu > 0 ? peerCpu / vornCpu : 0;
}

// One login by the library, as a program making one would: the key read
// from its file, connect, authenticate, the subsystem's channel opened and
// closed, disconnect.
bool vornLogin(Sshd& server)
{
    VnSshKey key;
    std::string priv = readText(server.dir() + "/user");
    if (!key.FromOpenSshPrivateKey(priv.c_str()))
        return false;
    VnSsh ssh;
    ssh.put_IdleTimeoutMs(10000);
    if (!ssh.Connect("127.0.0.1", server.port()) || !ssh.AuthenticatePk(user().c_str(), key))
        return false;
    int ch = ssh.OpenSessionChannel();
    bool ok = ch >= 0 && ssh.SendReqSubsystem(ch, "sftp") && ssh.ChannelSendEof(ch) && ssh.ChannelReceiveToClose(ch);
    ssh.Disconnect();
    return ok;
}

// The same login by OpenSSH's client (the root's beside the root's sshd).
bool sshLogin(Sshd& server, const char* kex)
{
    return run(server.clientPrefix() + "ssh -T -s -o KexAlgorithms=" + kex +
               " -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -i '" +
               server.seenDir() + "/user' -p " + std::to_string(server.port()) + " " + user() +
               "@127.0.0.1 sftp </dev/null");
}

void BM_SshConnect(benchmark::State& state, const char* kex, bool openssh10)
{
    Sshd& server = openssh10 ? rootKexSshd(kex) : kexSshd(kex);
    if (!server.start()) {
        state.SkipWithError(openssh10 ? "no OpenSSH 10 root (scripts/peer-root.sh), or its sshd did not start"
                                      : "sshd could not be started");
        return;
    }
    // Both clients log in once before anything is timed: the server would
    // refuse any key exchange but the case's, so a login that works used it.
    if (!vornLogin(server) || !sshLogin(server, kex)) {
        state.SkipWithError("a login to the sshd failed");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double vornSec = 0, peerSec = 0;
    const int reps = 4;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < reps; ++i)
            if (!vornLogin(server)) {
                state.SkipWithError("the library's login failed");
                return;
            }
        auto t1 = Clock::now();
        for (int i = 0; i < reps; ++i)
            if (!sshLogin(server, kex)) {
                state.SkipWithError("ssh's login failed");
                return;
            }
        auto t2 = Clock::now();
        vornSec += std::chrono::duration<double>(t1 - t0).count();
        peerSec += std::chrono::duration<double>(t2 - t1).count();
    }
    const double logins = (double)state.iterations() * reps;
    state.counters["vorn_logins_per_second"] = vornSec > 0 ? logins / vornSec : 0;
    state.counters["ssh_logins_per_second"] = peerSec > 0 ? logins / peerSec : 0;
    state.counters["vs_ssh"] = vornSec > 0 ? peerSec / vornSec : 0;
}

}  // namespace

BENCHMARK_CAPTURE(BM_SshCat, AES128_CTR_HMAC_SHA256, "aes128-ctr")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_SshCat, AES256_CTR_HMAC_SHA256, "aes256-ctr")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_SshCat, AES128_GCM, "aes128-gcm@openssh.com")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_SshCat, AES256_GCM, "aes256-gcm@openssh.com")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_SshCat, CHACHA20_POLY1305, "chacha20-poly1305@openssh.com")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

BENCHMARK_CAPTURE(BM_SshConnect, Group16_Sha512, "diffie-hellman-group16-sha512", false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);
BENCHMARK_CAPTURE(BM_SshConnect, Curve25519_Sha256, "curve25519-sha256", false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);
BENCHMARK_CAPTURE(BM_SshConnect, MlKem768X25519_Sha256_OpenSsh10, "mlkem768x25519-sha256", true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

BENCHMARK_MAIN();
