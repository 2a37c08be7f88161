// The scripted peer of tests/http/peers/framing_peer.py: it answers a
// request with the bytes the test put in its target, on several listeners
// (two hosts and ports are two origins; a "tls:" one answers https and http
// on one port), also as an HTTP proxy, and records what every connection
// received.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ServerProcess.h"
#include "VnTrustedRoots.h"
#include "VornTestSupport.h"

namespace vorn_test {

class FramingPeer {
public:
    struct Request {
        int connection = 0;
        int listener = 0;
        bool tls = false;  // the connection spoke TLS
        std::string raw;   // request line and header, CRLF included
        std::string body;
        std::string line() const { return raw.substr(0, raw.find("\r\n")); }
        bool has(const std::string& text) const { return raw.find(text) != std::string::npos; }
    };

    FramingPeer() = default;
    FramingPeer(const FramingPeer&) = delete;
    FramingPeer& operator=(const FramingPeer&) = delete;
    ~FramingPeer()
    {
        m_server.stop();
        if (!m_tlsDir.empty())
            vorntest::removeTree(m_tlsDir);
    }

    // Listens on each host ("127.0.0.1", or "tls:127.0.0.1" for TLS and
    // plain HTTP on one port), a free port each; false when it did not
    // start.
    bool start(const std::vector<std::string>& hosts)
    {
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         std::string(VORN_SOURCE_DIR) + "/tests/http/peers/framing_peer.py"};
        for (const std::string& h : hosts) {
            bool tls = h.rfind("tls:", 0) == 0;
            if (tls && m_tlsDir.empty()) {
                m_tlsDir = vorntest::makeTempDir("vorn-framing-tls");
                argv.insert(argv.end(), {"--tls-dir", m_tlsDir});
            }
            m_hosts.push_back(tls ? h.substr(4) : h);
        }
        argv.insert(argv.end(), hosts.begin(), hosts.end());
        if (!m_server.start(argv) || m_server.readPortLine(10000) <= 0)
            return false;
        std::string out = m_server.output();
        size_t p = out.find("PORTS ");
        std::istringstream in(out.substr(p + 6, out.find('\n', p) - p - 6));
        for (int port; in >> port;)
            m_ports.push_back(port);
        return m_ports.size() == hosts.size();
    }
    int port(int listener = 0) const { return m_ports[listener]; }
    std::string origin(int listener = 0, const std::string& scheme = "http") const
    {
        return scheme + "://" + m_hosts[listener] + ":" + std::to_string(m_ports[listener]);
    }
    // The certificate of the CA that issued the TLS listeners' certificate.
    std::string caPem() const { return m_tlsDir + "/ca.pem"; }
    std::string output() { return m_server.output(); }

    std::vector<Request> requests()
    {
        std::vector<Request> out;
        std::string text = m_server.output();
        for (size_t p = text.find("REQ "); p != std::string::npos; p = text.find("REQ ", p + 1)) {
            size_t end = text.find('\n', p);
            if (end == std::string::npos)
                break;
            std::istringstream in(text.substr(p + 4, end - p - 4));
            Request r;
            std::string rawHex, bodyHex;
            in >> r.connection >> r.listener >> r.tls >> rawHex >> bodyHex;
            r.raw = unhex(rawHex);
            r.body = unhex(bodyHex);
            out.push_back(r);
        }
        return out;
    }
    // The requests whose request line holds the text, once count of them
    // are recorded (the peer prints a request before it answers it); the
    // test's own pokes are not among them.
    std::vector<Request> waitFor(const std::string& needle, size_t count = 1)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            std::vector<Request> got;
            for (const Request& r : requests())
                if (r.line().find(needle) != std::string::npos && r.line().find(" /poke?") == std::string::npos)
                    got.push_back(r);
            if (got.size() >= count || std::chrono::steady_clock::now() > end)
                return got;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The connection that carried the request marked "mark=<mark>&", or -1.
    int connectionOf(const std::string& mark)
    {
        auto got = waitFor("mark=" + mark + "&");
        return got.size() == 1 ? got[0].connection : -1;
    }

    // Has the peer write a complete second response on the connection of
    // the marked request, and returns once it reports that it did.
    bool poke(const std::string& mark)
    {
        std::string answer = rawGet("/poke?mark=" + mark + "&");
        return answer.find("poked") != std::string::npos &&
               m_server.output().find("POKED " + mark + "\n") != std::string::npos;
    }

    static std::string hex(const std::string& bytes)
    {
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }
    static std::string unhex(const std::string& h)
    {
        std::string out;
        for (size_t i = 0; i + 1 < h.size(); i += 2)
            out.push_back((char)std::stoi(h.substr(i, 2), nullptr, 16));
        return out;
    }

private:
    // One request on a connection of its own, read until the peer closes.
    std::string rawGet(const std::string& target)
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)m_ports[0]);
        ::inet_pton(AF_INET, m_hosts[0].c_str(), &a.sin_addr);
        std::string out;
        if (fd >= 0 && ::connect(fd, (sockaddr*)&a, sizeof(a)) == 0) {
            std::string req = "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
            if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == (ssize_t)req.size()) {
                char buf[4096];
                for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
                    out.append(buf, (size_t)n);
            }
        }
        if (fd >= 0)
            ::close(fd);
        return out;
    }

    ServerProcess m_server;
    std::string m_tlsDir;
    std::vector<std::string> m_hosts;
    std::vector<int> m_ports;
};

// A suite with one peer for all its tests, listening on Derived::hosts(),
// whose CA the library trusts while the suite runs (its TLS connections
// verify the server as an application's do); the tests are skipped when it
// does not start.
template <class Derived>
class FramingPeerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_peer = new FramingPeer();
        if (!s_peer->start(Derived::hosts())) {
            delete s_peer;
            s_peer = nullptr;
            return;
        }
        for (const std::string& h : Derived::hosts()) {
            if (h.rfind("tls:", 0) != 0)
                continue;
            s_roots = new VnTrustedRoots();
            s_roots->put_TrustSystemCaRoots(false);
            if (!s_roots->LoadCaCertsPem(s_peer->caPem().c_str()) || !s_roots->Activate())
                s_trustFailure = s_roots->lastErrorText();
            break;
        }
    }
    static void TearDownTestSuite()
    {
        if (s_roots) {
            s_roots->Deactivate();
            s_roots->put_TrustSystemCaRoots(true);
            delete s_roots;
            s_roots = nullptr;
        }
        delete s_peer;
        s_peer = nullptr;
    }
    void SetUp() override
    {
        if (!s_peer)
            GTEST_SKIP() << "python3 peer did not start";
        ASSERT_EQ(s_trustFailure, "") << "the peer's CA could not be trusted";
    }
    static std::vector<std::string> hosts() { return {"127.0.0.1"}; }

    static inline FramingPeer* s_peer = nullptr;
    static inline VnTrustedRoots* s_roots = nullptr;
    static inline std::string s_trustFailure;
};

}  // namespace vorn_test
