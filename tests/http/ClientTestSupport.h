// Helpers of the HTTP client tests: text arguments, a client object with
// short time-outs, a progress recorder, file digests and the proxies.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "HttpTestSupport.h"
#include "PythonScript.h"
#include "SecretLogs.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/ProgressEvent.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpRequest.h"
#include "http/ClsHttpResponse.h"

namespace vorn_test {

using namespace vorntest;

// A text argument of the implementation classes.
struct X : XString {
    explicit X(const std::string& s) : XString(s.c_str()) {}
};

inline std::string str(XString& x) { return x.getUtf8(); }

inline std::string bytes(const DataBuffer& d)
{
    return std::string(reinterpret_cast<const char*>(d.getData2()), d.getSize());
}

// One reference to a new client, released at the end of the scope.
class Client {
public:
    Client()
    {
        m_h = ClsHttp::createNewCls();
        m_h->m_control.ReadTimeoutMs = 5000;
        m_h->put_ConnectTimeout(5);
    }
    ~Client() { m_h->decRefCount(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ClsHttp* operator->() { return m_h; }
    ClsHttp& operator*() { return *m_h; }
    std::string err()
    {
        XString e;
        m_h->get_LastErrorText(e);
        return str(e);
    }
    // Requests go to the proxy at 127.0.0.1:port whatever host the URL names.
    void viaProxy(int port)
    {
        X host("127.0.0.1");
        m_h->put_ProxyDomain(host);
        m_h->put_ProxyPort(port);
    }

private:
    ClsHttp* m_h;
};

// Owns one counted reference to a response object.
class Resp {
public:
    explicit Resp(ClsHttpResponse* r) : m_r(r) {}
    ~Resp()
    {
        if (m_r)
            m_r->decRefCount();
    }
    Resp(const Resp&) = delete;
    Resp& operator=(const Resp&) = delete;
    explicit operator bool() const { return m_r != nullptr; }
    ClsHttpResponse* operator->() { return m_r; }
    std::string body()
    {
        XString b;
        m_r->get_BodyStr(b);
        return str(b);
    }
    std::string header(const char* name)
    {
        X n(name);
        XString v;
        m_r->GetHeaderField(n, v);
        return str(v);
    }

private:
    ClsHttpResponse* m_r;
};

// One reference to a new request object, released at the end of the scope.
class Request {
public:
    Request() : m_r(ClsHttpRequest::createNewCls()) {}
    ~Request() { m_r->decRefCount(); }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    ClsHttpRequest* operator->() { return m_r; }
    ClsHttpRequest& operator*() { return *m_r; }

private:
    ClsHttpRequest* m_r;
};

// Polls until the client's background task is finished, at most ms.
inline bool waitBg(Client& h, int ms = 20000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (h->get_BgTaskFinished() && !h->get_BgTaskRunning())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

inline std::string bgErr(Client& h)
{
    XString e;
    h->get_BgLastErrorText(e);
    return str(e);
}

// Records percent-done events; aborts at a percentage when asked.
class Progress : public ProgressEvent {
public:
    void pevPercentDone(int pct, bool& abort) override
    {
        if (pct == 100)
            ++hundreds;
        if (pct < last)
            ++backwards;
        last = pct;
        ++events;
        if (abortAt >= 0 && pct >= abortAt)
            abort = true;
    }
    void pevAbortCheck(bool& abort) override
    {
        if (abortAt >= 0 && last >= abortAt)
            abort = true;
    }
    void pevHttpRedirect(const char*, const char*, bool&) override { ++redirects; }
    std::atomic<int> hundreds{0};
    std::atomic<int> backwards{0};
    std::atomic<int> events{0};
    std::atomic<int> redirects{0};
    std::atomic<int> last{0};
    int abortAt = -1;
};

inline std::string sha256File(const std::string& path)
{
    std::string out = runCommand("sha256sum '" + path + "'");
    return out.substr(0, out.find(' '));
}

inline long long fileSize(const std::string& path)
{
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    return f ? (long long)f.tellg() : -1;
}

inline void writeFile(const std::string& path, const std::string& data)
{
    std::ofstream f(path, std::ios::binary);
    f << data;
}

// Runs python code (given the table codec of PythonScript.h) over a table
// of rows written to dir; the table it writes comes back.
inline pyscript::Table pyJudge(const std::string& dir, const char* name, const std::string& code,
                               const pyscript::Table& rows)
{
    std::string in = dir + "/" + name + ".in";
    writeFile(in, pyscript::encodeTable(rows));
    bool ok = false;
    std::string out = pyscript::run(dir, name, std::string(pyscript::tableCodec()) + code, {in}, &ok);
    EXPECT_TRUE(ok) << out;
    return pyscript::decodeTable(out);
}

inline std::string readText(const std::string& path)
{
    std::vector<unsigned char> v = readFile(path);
    return std::string(v.begin(), v.end());
}

// A query argument value for the peers: every byte but letters, digits,
// '-', '.', '_', '~' and '/' written "%XX" (the peers decode any byte).
inline std::string percentEncoded(const std::string& s)
{
    return vorntest::percentEncoded(s, "/");
}

// The peer's pattern: n bytes of a repeating, position-dependent sequence.
inline std::string pattern(size_t n)
{
    std::string block(65536, '\0');
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (char)((i * 7 + i / 256) & 0xFF);
    std::string out;
    out.reserve(n);
    while (out.size() + block.size() <= n)
        out += block;
    out += block.substr(0, n - out.size());
    return out;
}

// A size in megabytes from the environment, else the default.
inline long long envMegabytes(const char* name, long long dflt)
{
    const char* v = std::getenv(name);
    long long n = v ? std::atoll(v) : 0;
    return (n > 0 ? n : dflt) * 1024 * 1024;
}

// tinyproxy on a free port, without authentication; the port or -1.
inline int startTinyproxy(ServerProcess& tp)
{
    if (!haveProgram("tinyproxy"))
        return -1;
    int port = ServerProcess::freePort();
    std::string conf = tp.writeFile("tinyproxy.conf", "Port " + std::to_string(port) +
                                                          "\nListen 127.0.0.1\nTimeout 60\nLogLevel Info\n"
                                                          "MaxClients 20\nAllow 127.0.0.1\nDisableViaHeader Yes\n");
    if (!tp.start({"tinyproxy", "-d", "-c", conf}) || !ServerProcess::waitForPort("127.0.0.1", port, 10000))
        return -1;
    return port;
}

// danted as a SOCKS5 server without authentication; the port or -1.
inline int startDanted(ServerProcess& s)
{
    if (!haveProgram("danted"))
        return -1;
    int port = ServerProcess::freePort();
    std::string conf = s.writeFile("danted.conf", "logoutput: " + s.dir() + "/danted.log\n"
                                                  "internal: 127.0.0.1 port = " + std::to_string(port) + "\n"
                                                  "external: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n"
                                                  "user.privileged: root\nuser.unprivileged: nobody\n"
                                                  "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                                                  "socks pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n"
                                                  "  command: connect\n}\n");
    if (!s.start({"danted", "-f", conf}) || !ServerProcess::waitForPort("127.0.0.1", port, 10000))
        return -1;
    return port;
}

// A suite with one scripted peer for all its tests (started with the
// arguments of Derived::peerArgs()) and a temporary directory per test.
template <class Derived>
class PeerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_peer = new ServerProcess();
        s_port = startHttpPeer(*s_peer, Derived::peerArgs());
    }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }
    static std::vector<std::string> peerArgs() { return {}; }
    void SetUp() override
    {
        if (s_port <= 0)
            GTEST_SKIP() << "python3 peer did not start";
        m_dir = makeTempDir("vorn-http-case");
    }
    void TearDown() override
    {
        if (!m_dir.empty())
            removeTree(m_dir);
    }
    static std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(s_port) + path; }

    static inline ServerProcess* s_peer = nullptr;
    static inline int s_port = -1;
    std::string m_dir;
};

// The three logs of a call with VerboseLogging on: LastErrorText, and a
// debug log file and a session log file in dir (made here) that begin()
// makes new for the next call.
class CallLogs {
public:
    CallLogs(Client& h, const std::string& dir) : m_h(h), m_dir(dir)
    {
        runCommand("mkdir -p '" + dir + "'");
        m_h->put_VerboseLogging(true);
    }
    void begin()
    {
        ++m_calls;
        X debug(path("debug")), session(path("session"));
        m_h->put_DebugLogFilePath(debug);
        m_h->put_SessionLogFilename(session);
    }
    NamedLog lastErrorText() { return {"LastErrorText", m_h.err()}; }
    NamedLog debugLog() { return {"the debug log", readText(path("debug"))}; }
    NamedLog sessionLog() { return {"the session log", readText(path("session"))}; }

private:
    std::string path(const char* kind) const { return m_dir + "/" + kind + "-" + std::to_string(m_calls) + ".log"; }

    Client& m_h;
    std::string m_dir;
    int m_calls = 0;
};

// The connection stack of this build has no TLS engine: a handshake failed
// with the stand-in's own reason.
inline bool tlsEngineMissing(const std::string& lastErrorText)
{
    return lastErrorText.find("TLS is not available.") != std::string::npos;
}

}  // namespace vorn_test
