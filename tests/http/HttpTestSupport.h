// Peers of the HTTP tests: the scripted python server of tests/http/peers,
// and nginx run as a non-daemon process with its own prefix and config in a
// temporary directory, on an ephemeral port.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ServerProcess.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "http/HttpConnection.h"
#include "http/UrlObject.h"
#include "http/_clsHttp.h"
#include "net/SocketParams.h"

namespace vorn_test {

inline std::string httpPeerScript()
{
    return std::string(VORN_SOURCE_DIR) + "/tests/http/peers/http_peer.py";
}

// Starts http_peer.py with extra arguments; the port or -1.
inline int startHttpPeer(ServerProcess& server, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> argv = {"python3", httpPeerScript()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (!server.start(argv))
        return -1;
    return server.readPortLine(10000);
}

// Counts the request lines the peer printed.
inline int countRequests(ServerProcess& server, const std::string& needle = "REQ ")
{
    std::string out = server.output();
    int n = 0;
    for (size_t p = out.find(needle); p != std::string::npos; p = out.find(needle, p + 1))
        ++n;
    return n;
}

inline bool haveNginx()
{
    return haveProgram("nginx") || std::ifstream("/usr/sbin/nginx").good();
}

// nginx serving dir()/www on 127.0.0.1 with gzip for text types, keep-alive
// and a few fixed redirects. Extra server-block lines may be given, and
// words after the listen address (" ssl" for HTTPS).
class NginxServer {
public:
    bool start(const std::string& extraServerLines = "", const std::string& listenSuffix = "")
    {
        std::string d = m_server.dir();
        for (const char* sub : {"/www", "/logs", "/tmp"})
            std::system(("mkdir -p '" + d + sub + "'").c_str());
        // Workers run as an unprivileged user when the tests run as root.
        std::system(("chmod 755 '" + d + "' '" + d + "/www'").c_str());
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = ServerProcess::freePort();
            std::string conf =
                "worker_processes 1;\n"
                "pid " + d + "/nginx.pid;\n"
                "error_log " + d + "/logs/error.log warn;\n"
                "events { worker_connections 256; }\n"
                "http {\n"
                "  access_log off;\n"
                "  client_body_temp_path " + d + "/tmp/body;\n"
                "  proxy_temp_path " + d + "/tmp/proxy;\n"
                "  fastcgi_temp_path " + d + "/tmp/fastcgi;\n"
                "  uwsgi_temp_path " + d + "/tmp/uwsgi;\n"
                "  scgi_temp_path " + d + "/tmp/scgi;\n"
                "  types { text/html html; text/plain txt; application/octet-stream bin; image/png png; }\n"
                "  default_type application/octet-stream;\n"
                "  sendfile on;\n"
                "  keepalive_requests 100000;\n"
                "  gzip on; gzip_types text/plain; gzip_min_length 20;\n"
                "  server {\n"
                "    listen 127.0.0.1:" + std::to_string(m_port) + listenSuffix + ";\n"
                "    root " + d + "/www;\n"
                "    location = /moved { return 301 /index.html; }\n"
                "    location = /found-rel { return 302 index.html; }\n"
                "    location = /loop { return 302 /loop; }\n"
                + extraServerLines +
                "  }\n"
                "}\n";
            m_server.writeFile("nginx.conf", conf);
            std::string nginx = haveProgram("nginx") ? "nginx" : "/usr/sbin/nginx";
            if (!m_server.start({nginx, "-p", d, "-c", d + "/nginx.conf", "-g", "daemon off;"}))
                return false;
            if (ServerProcess::waitForPort("127.0.0.1", m_port, 5000))
                return true;
            m_server.stop();
        }
        return false;
    }
    int port() const { return m_port; }
    std::string www() { return m_server.dir() + "/www"; }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    ServerProcess& process() { return m_server; }

private:
    ServerProcess m_server;
    int m_port = -1;
};

// A suite against one http_peer.py for all its tests, each test with a
// fresh HTTP settings object and the quick road at hand.
template <class Suite>
class HttpPeerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_peer = new ServerProcess();
        s_port = startHttpPeer(*s_peer);
    }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }
    void SetUp() override
    {
        if (s_port <= 0)
            GTEST_SKIP() << "python3 peer did not start";
        m_http = _clsHttp::createNewCls();
    }
    void TearDown() override
    {
        if (m_http)
            m_http->deleteSelf();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(s_port) + path; }

    // The quick road (as QuickGet takes it) to the full URL, into body.
    bool quickRequest(const std::string& target, const char* verb, DataBuffer& body, LogBase& log)
    {
        UrlObject u;
        HttpConnection* c = m_http->getHttpConnectionByUrl(target.c_str(), u, log);
        if (!c)
            return false;
        SocketParams sp(nullptr);
        m_http->m_result.clearHttpResultAll();
        return c->a_quickReq(m_http->m_pool, u, verb, m_http->m_control, *m_http, body, m_http->m_result, sp, log);
    }

    static inline ServerProcess* s_peer = nullptr;
    static inline int s_port = -1;
    _clsHttp* m_http = nullptr;
};

}  // namespace vorn_test
