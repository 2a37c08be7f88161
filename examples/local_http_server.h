// A tiny HTTP server the HTTP examples start on loopback so that they run
// offline: python3's http.server over a scratch directory, on a port the
// system chooses, with two extra pages (/cookies sets cookies, /quit ends the
// server). Not part of the library.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

class LocalHttpServer {
public:
    // Serves dir; false when python3 is missing or the server does not start.
    bool start(const std::string& dir)
    {
        m_script = dir + "/server.py";
        FILE* f = std::fopen(m_script.c_str(), "w");
        if (!f)
            return false;
        std::fputs(
            "import http.server, os, sys, threading\n"
            "os.chdir(sys.argv[1])\n"
            "class H(http.server.SimpleHTTPRequestHandler):\n"
            "    protocol_version = 'HTTP/1.1'\n"
            "    def log_message(self, *a):\n"
            "        pass\n"
            "    def do_GET(self):\n"
            "        if self.path == '/quit':\n"
            "            self.send_response(200); self.send_header('Content-Length', '0'); self.end_headers()\n"
            "            threading.Thread(target=srv.shutdown).start(); return\n"
            "        if self.path == '/cookies':\n"
            "            body = b'two cookies set'\n"
            "            self.send_response(200)\n"
            "            self.send_header('Set-Cookie', 'session=abc123; Path=/; HttpOnly')\n"
            "            self.send_header('Set-Cookie', 'theme=dark; Max-Age=3600; Path=/')\n"
            "            self.send_header('Content-Type', 'text/plain; charset=utf-8')\n"
            "            self.send_header('Content-Length', str(len(body))); self.end_headers()\n"
            "            self.wfile.write(body); return\n"
            "        super().do_GET()\n"
            "srv = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)\n"
            "print(srv.server_address[1], flush=True)\n"
            "t = threading.Timer(60, srv.shutdown)\n"
            "t.daemon = True\n"
            "t.start()\n"
            "srv.serve_forever()\n",
            f);
        std::fclose(f);
        std::string cmd = "python3 -u '" + m_script + "' '" + dir + "' 2>/dev/null";
        m_pipe = popen(cmd.c_str(), "r");
        if (!m_pipe)
            return false;
        char line[32] = {0};
        if (!std::fgets(line, sizeof(line), m_pipe)) {
            pclose(m_pipe);
            m_pipe = nullptr;
            return false;
        }
        m_port = std::atoi(line);
        return m_port > 0;
    }
    int port() const { return m_port; }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // The example asks for /quit before this; pclose waits for the server.
    ~LocalHttpServer()
    {
        if (m_pipe)
            pclose(m_pipe);
        if (!m_script.empty())
            unlink(m_script.c_str());
    }

private:
    FILE* m_pipe = nullptr;
    int m_port = 0;
    std::string m_script;
};

// A scratch directory under /tmp; empty on failure.
inline std::string scratchDir()
{
    char tmpl[] = "/tmp/vorn-example-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "";
}
