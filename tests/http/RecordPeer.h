// The recording peer of tests/http/peers/record_peer.py: every request it
// received (header and body), byte for byte, with the number of the
// connection that carried it, for tests of what a client sends (or must not send) and of how many
// connections it used.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ServerProcess.h"
#include "VornTestSupport.h"

namespace vorn_test {

class RecordPeer {
public:
    struct Request {
        int connection;
        std::string raw;   // request line and header fields, CRLF included
        std::string body;  // the Content-Length bytes that followed
        bool has(const std::string& text) const { return raw.find(text) != std::string::npos; }
        // The value of the first field of that name (exact case), or "".
        std::string field(const std::string& name) const
        {
            size_t p = raw.find("\r\n" + name + ": ");
            if (p == std::string::npos)
                return "";
            p += name.size() + 4;
            return raw.substr(p, raw.find("\r\n", p) - p);
        }
        std::string line() const { return raw.substr(0, raw.find("\r\n")); }
    };

    // False when the peer did not come up. The arguments are the script's
    // (--tls CERT KEY adds the TLS listener of tlsPort()).
    bool start(const std::vector<std::string>& args = {})
    {
        std::string script = std::string(VORN_SOURCE_DIR) + "/tests/http/peers/record_peer.py";
        std::vector<std::string> argv = {"/usr/bin/python3", script};
        argv.insert(argv.end(), args.begin(), args.end());
        if (!m_server.start(argv))
            return false;
        m_port = m_server.readPortLine(10000);
        for (const std::string& a : args)
            if (a == "--tls")
                m_tlsPort = m_server.readNumberLine("TLSPORT ", 10000);
        return m_port > 0 && (m_tlsPort > 0 || std::find(args.begin(), args.end(), "--tls") == args.end());
    }
    int port() const { return m_port; }
    int tlsPort() const { return m_tlsPort; }
    std::string output() { return m_server.output(); }
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const
    {
        return "http://" + host + ":" + std::to_string(m_port) + path;
    }

    // Everything received so far, in order (the lines read before are
    // not read again).
    std::vector<Request> requests()
    {
        std::vector<Request>& out = m_parsed;
        std::string text = m_server.output();
        for (size_t p = text.find("REQ ", m_parsedTo); p != std::string::npos; p = text.find("REQ ", p + 1)) {
            size_t sp = text.find(' ', p + 4);
            size_t end = text.find('\n', sp);
            if (sp == std::string::npos || end == std::string::npos)
                break;
            m_parsedTo = end;
            Request r;
            r.connection = std::stoi(text.substr(p + 4, sp - p - 4));
            std::string hex = text.substr(sp + 1, end - sp - 1);
            size_t gap = hex.find(' ');
            std::string bodyHex = gap == std::string::npos ? "" : hex.substr(gap + 1);
            hex = hex.substr(0, gap);
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                r.raw.push_back((char)std::stoi(hex.substr(i, 2), nullptr, 16));
            for (size_t i = 0; i + 1 < bodyHex.size(); i += 2)
                r.body.push_back((char)std::stoi(bodyHex.substr(i, 2), nullptr, 16));
            out.push_back(r);
        }
        return out;
    }
    // Requests whose request line holds the text.
    std::vector<Request> requestsFor(const std::string& needle)
    {
        std::vector<Request> out;
        for (const Request& r : requests())
            if (r.line().find(needle) != std::string::npos)
                out.push_back(r);
        return out;
    }
    // The peer prints a request before it answers, so once the client has
    // its answer the line is normally there; this waits briefly for the
    // output to be flushed to the log file.
    std::vector<Request> waitFor(const std::string& needle, size_t count = 1)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::vector<Request> got = requestsFor(needle);
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            got = requestsFor(needle);
        }
        return got;
    }

private:
    ServerProcess m_server;
    int m_port = -1;
    int m_tlsPort = -1;
    std::vector<Request> m_parsed;
    size_t m_parsedTo = 0;
};

// A suite with Peers recording peers for all its tests and a temporary
// directory per test; the tests are skipped when a peer does not start.
template <class Derived, int Peers = 1>
class RecordPeerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::vector<std::string> args = Derived::peerArgs();
        for (int i = 0; i < Peers; ++i) {
            s_peers[i] = new RecordPeer();
            if (!s_peers[i]->start(args))
                s_ok = false;
        }
    }
    // The arguments of the peers (a suite that wants others hides this).
    static std::vector<std::string> peerArgs() { return {}; }
    static void TearDownTestSuite()
    {
        for (RecordPeer*& p : s_peers) {
            delete p;
            p = nullptr;
        }
    }
    void SetUp() override
    {
        if (!s_ok)
            GTEST_SKIP() << "python3 peer did not start";
        m_dir = vorntest::makeTempDir("vorn-http-peer");
    }
    void TearDown() override
    {
        if (!m_dir.empty())
            vorntest::removeTree(m_dir);
    }
    static RecordPeer& peer(int i = 0) { return *s_peers[i]; }

    static inline RecordPeer* s_peers[Peers] = {};
    static inline bool s_ok = true;
    std::string m_dir;
};

}  // namespace vorn_test
