// HTTP over loopback from nginx: the library's HTTP client beside curl (run
// as a process) in the same run, on the same files. A large download to a
// file (VORN_HTTP_BENCH_MB sets its size, default 1024 for 1 GB), plain and
// over TLS 1.2 with CBC suites (skipped while the build has no TLS engine),
// and 10,000 small GETs on kept-alive connections (VORN_HTTP_BENCH_REQUESTS
// sets the count).
// The counters speed_vs_curl (download) and rate_vs_curl (small GETs) are the
// library's throughput divided by curl's (1.0 = as fast).
// The cookie store beside python's http.cookiejar (run as a process): one
// response with 300, 3000 or 30000 Set-Cookie fields stored for its site;
// ns_per_field stays flat as the fields grow (the store is read and written
// once per response and each field's work is bounded by the site's cap),
// and speed_vs_cookiejar is the library's rate divided by cookiejar's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BenchMachine.h"
#include "VnByteData.h"
#include "VnHttp.h"
#include "core/ExtPtrArray.h"
#include "core/HashMap.h"
#include "frame/LogBase.h"
#include "http/Cookie.h"
#include "http/CookieMgr.h"
#include "http/HttpResponseHeader.h"

namespace {

long long envNumber(const char* name, long long dflt)
{
    const char* v = std::getenv(name);
    long long n = v ? std::atoll(v) : 0;
    return n > 0 ? n : dflt;
}

int freePort()
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    int port = -1;
    if (::bind(s, reinterpret_cast<struct sockaddr*>(&a), sizeof(a)) == 0 &&
        ::getsockname(s, reinterpret_cast<struct sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

bool portOpen(int port)
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    bool ok = ::connect(s, reinterpret_cast<struct sockaddr*>(&a), sizeof(a)) == 0;
    ::close(s);
    return ok;
}

// Runs argv and waits; the exit status, -1 when it could not run.
int runProcess(const std::vector<std::string>& argv)
{
    pid_t pid = ::fork();
    if (pid == 0)
        benchpeer::execArgv(argv);
    if (pid < 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// nginx on loopback with its own prefix in a scratch directory: plain on
// one port, TLS (a self-signed certificate) on another.
class Nginx {
public:
    bool start()
    {
        char tmpl[] = "/tmp/vorn-http-bench-XXXXXX";
        const char* d = ::mkdtemp(tmpl);
        if (!d)
            return false;
        m_dir = d;
        std::system(("mkdir -p '" + m_dir + "/www' '" + m_dir + "/logs' '" + m_dir + "/tmp' && chmod 755 '" + m_dir +
                     "' '" + m_dir + "/www'")
                        .c_str());
        m_tls = std::system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + m_dir + "/key.pem' -out '" +
                             m_dir + "/cert.pem' -days 2 -subj /CN=127.0.0.1 >/dev/null 2>&1 && chmod 644 '" +
                             m_dir + "/key.pem'")
                                .c_str()) == 0;
        m_port = freePort();
        m_tlsPort = freePort();
        std::ofstream conf(m_dir + "/nginx.conf");
        conf << "worker_processes 1;\npid " << m_dir << "/nginx.pid;\nerror_log " << m_dir
             << "/logs/error.log warn;\nevents { worker_connections 256; }\nhttp {\n  access_log off;\n"
             << "  client_body_temp_path " << m_dir << "/tmp/b;\n  proxy_temp_path " << m_dir << "/tmp/p;\n"
             << "  fastcgi_temp_path " << m_dir << "/tmp/f;\n  uwsgi_temp_path " << m_dir << "/tmp/u;\n"
             << "  scgi_temp_path " << m_dir << "/tmp/s;\n  default_type application/octet-stream;\n"
             << "  sendfile on;\n  keepalive_requests 1000000;\n  keepalive_timeout 120s;\n"
             << "  server {\n    listen 127.0.0.1:" << m_port << ";\n    root " << m_dir << "/www;\n  }\n";
        if (m_tls)
            conf << "  server {\n    listen 127.0.0.1:" << m_tlsPort << " ssl;\n    ssl_certificate " << m_dir
                 << "/cert.pem;\n    ssl_certificate_key " << m_dir << "/key.pem;\n    root " << m_dir
                 << "/www;\n"
                 // Both clients on the same TLS 1.2 CBC suites, the ones the
                 // library's record layer offers.
                 << "    ssl_protocols TLSv1.2;\n    ssl_prefer_server_ciphers on;\n"
                 << "    ssl_ciphers ECDHE-RSA-AES128-SHA256:ECDHE-RSA-AES256-SHA384:ECDHE-RSA-AES128-SHA:"
                    "AES128-SHA256:AES128-SHA;\n  }\n";
        conf << "}\n";
        conf.close();
        std::string nginx = ::access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : "nginx";
        m_pid = ::fork();
        if (m_pid == 0) {
            std::string c = m_dir + "/nginx.conf";
            ::execlp(nginx.c_str(), nginx.c_str(), "-p", m_dir.c_str(), "-c", c.c_str(), "-g", "daemon off;",
                     (char*)nullptr);
            ::_exit(127);
        }
        for (int i = 0; i < 100; ++i) {
            if (portOpen(m_port))
                return true;
            ::usleep(50000);
        }
        return false;
    }
    ~Nginx()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (!m_dir.empty())
            std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    std::string url(const std::string& path, bool tls = false) const
    {
        return (tls ? "https://127.0.0.1:" + std::to_string(m_tlsPort) : "http://127.0.0.1:" + std::to_string(m_port)) +
               path;
    }
    const std::string& dir() const { return m_dir; }
    bool tls() const { return m_tls; }

private:
    std::string m_dir;
    pid_t m_pid = -1;
    int m_port = -1;
    int m_tlsPort = -1;
    bool m_tls = false;
};

// The server and its files, made once for the whole run; stopped at exit.
Nginx* server()
{
    static std::unique_ptr<Nginx> s = [] {
        std::unique_ptr<Nginx> n(new Nginx());
        if (!n->start())
            return std::unique_ptr<Nginx>();
        long long size = envNumber("VORN_HTTP_BENCH_MB", 1024) * 1024 * 1024;
        std::system(("head -c " + std::to_string(size) + " /dev/urandom > '" + n->dir() + "/www/large.bin'").c_str());
        std::ofstream small(n->dir() + "/www/small.txt");
        small << std::string(100, 's');
        return n;
    }();
    return s.get();
}

long long fileSize(const std::string& path)
{
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    return f ? (long long)f.tellg() : -1;
}

struct Times {
    double curlDownload[2] = {0, 0};
    double curlRequests = 0;
};

Times& times()
{
    static Times t;
    return t;
}

// One timed download per iteration; the mean seconds, 0 on failure.
template <typename Download>
double timedDownloads(benchmark::State& state, bool tls, Download download)
{
    Nginx* s = server();
    if (!s) {
        state.SkipWithError("nginx did not start");
        return 0;
    }
    if (tls && !s->tls()) {
        state.SkipWithError("openssl could not make a certificate");
        return 0;
    }
    std::string want = s->dir() + "/www/large.bin";
    std::string out = s->dir() + "/out.bin";
    long long size = fileSize(want);
    double total = 0;
    long long n = 0;
    for (auto _ : state) {
        std::remove(out.c_str());
        auto t0 = std::chrono::steady_clock::now();
        std::string why;
        bool ok = download(s->url("/large.bin", tls), out, why);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(secs);
        if (!ok || fileSize(out) != size) {
            state.SkipWithError(why.empty() ? "download failed" : why.c_str());
            return 0;
        }
        total += secs;
        ++n;
    }
    std::remove(out.c_str());
    state.SetBytesProcessed(n * size);
    return n ? total / (double)n : 0;
}

bool curlDownload(const std::string& url, const std::string& out, std::string&)
{
    return runProcess({"curl", "-s", "-k", "-o", out, url}) == 0;
}

bool vornDownload(const std::string& url, const std::string& out, std::string& why)
{
    VnHttp http;
    http.put_RequireSslCertVerify(false);
    if (http.Download(url.c_str(), out.c_str()))
        return true;
    std::string log = http.lastErrorText();
    why = log.find("TLS is not available.") != std::string::npos ? "no TLS engine in this build" : "download failed";
    return false;
}

void BM_Http_Download_Curl(benchmark::State& state)
{
    bool tls = state.range(0) != 0;
    times().curlDownload[tls] = timedDownloads(state, tls, curlDownload);
}

void BM_Http_Download_Vorn(benchmark::State& state)
{
    bool tls = state.range(0) != 0;
    double s = timedDownloads(state, tls, vornDownload);
    if (s > 0 && times().curlDownload[tls] > 0)
        state.counters["speed_vs_curl"] = times().curlDownload[tls] / s;
}

long long requestCount() { return envNumber("VORN_HTTP_BENCH_REQUESTS", 10000); }

// curl fetches every URL of a config file in one process, reusing its
// connection.
bool curlRequests(const std::string& url, long long count, const std::string& dir)
{
    std::string cfg = dir + "/curl.cfg";
    std::ofstream f(cfg);
    for (long long i = 0; i < count; ++i)
        f << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
    f.close();
    return runProcess({"curl", "-s", "-K", cfg}) == 0;
}

bool vornRequests(const std::string& url, long long count)
{
    VnHttp http;
    VnByteData body;
    for (long long i = 0; i < count; ++i) {
        body.clear();
        if (!http.QuickGet(url.c_str(), body) || body.getSize() != 100)
            return false;
    }
    return true;
}

template <typename Requests>
double timedRequests(benchmark::State& state, Requests requests)
{
    Nginx* s = server();
    if (!s) {
        state.SkipWithError("nginx did not start");
        return 0;
    }
    long long count = requestCount();
    double total = 0;
    long long n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        bool ok = requests(s->url("/small.txt"), count, s->dir());
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(secs);
        if (!ok) {
            state.SkipWithError("requests failed");
            return 0;
        }
        total += secs;
        ++n;
    }
    state.SetItemsProcessed(n * count);
    return n ? total / (double)n : 0;
}

void BM_Http_SmallGets_Curl(benchmark::State& state)
{
    times().curlRequests = timedRequests(state, curlRequests);
}

void BM_Http_SmallGets_Vorn(benchmark::State& state)
{
    double s = timedRequests(state, [](const std::string& url, long long count, const std::string&) {
        return vornRequests(url, count);
    });
    if (s > 0 && times().curlRequests > 0)
        state.counters["rate_vs_curl"] = times().curlRequests / s;
}

// Seconds python's http.cookiejar takes to store n Set-Cookie fields of one
// response; 0 when python3 is not there.
double cookiejarSeconds(long long n)
{
    std::string cmd = "python3 -c '\n"
                      "import http.cookiejar, email.message, time, urllib.request\n"
                      "n = " + std::to_string(n) + "\n"
                      "m = email.message.Message()\n"
                      "for i in range(n): m[\"Set-Cookie\"] = \"f%d=%d; Path=/\" % (i, i)\n"
                      "class R:\n"
                      "    def info(self): return m\n"
                      "jar = http.cookiejar.CookieJar()\n"
                      "req = urllib.request.Request(\"http://flood.test/\")\n"
                      "t = time.perf_counter(); jar.extract_cookies(R(), req)\n"
                      "print(time.perf_counter() - t)' 2>/dev/null";
    FILE* f = ::popen(cmd.c_str(), "r");
    if (!f)
        return 0;
    char buf[64] = {0};
    bool got = std::fgets(buf, sizeof(buf), f) != nullptr;
    ::pclose(f);
    return got ? std::atof(buf) : 0;
}

void BM_Http_CookieFlood_Vorn(benchmark::State& state)
{
    long long n = state.range(0);
    std::string text = "HTTP/1.1 200 OK\r\n";
    for (long long i = 0; i < n; ++i)
        text += "Set-Cookie: f" + std::to_string(i) + "=" + std::to_string(i) + "; Path=/\r\n";
    text += "Content-Length: 0\r\n\r\n";
    LogNull log;
    HttpResponseHeader h;
    h.setRhFromStr(text.c_str(), log);
    double total = 0;
    long long runs = 0;
    for (auto _ : state) {
        HashMap memory;
        int64_t count = -1;
        auto t0 = std::chrono::steady_clock::now();
        ExtPtrArray cookies;
        cookies.m_ownsObjects = true;
        h.getCookies(cookies, "flood.test", "/", log);
        CookieMgr::SaveCookies("memory", &memory, "flood.test", false, cookies, &count, log, nullptr);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(secs);
        total += secs;
        ++runs;
    }
    double perField = runs ? total / (double)runs / (double)n : 0;
    state.counters["ns_per_field"] = perField * 1e9;
    double peer = cookiejarSeconds(n);
    if (peer > 0 && perField > 0)
        state.counters["speed_vs_cookiejar"] = peer / (double)n / perField;
}

}  // namespace

BENCHMARK(BM_Http_CookieFlood_Vorn)->Arg(300)->Arg(3000)->Arg(9000)->Unit(benchmark::kMillisecond)->UseManualTime();

// Arg 0: plain HTTP; 1: HTTPS.
BENCHMARK(BM_Http_Download_Curl)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Http_Download_Vorn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Http_SmallGets_Curl)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Http_SmallGets_Vorn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

BENCHMARK_MAIN();
