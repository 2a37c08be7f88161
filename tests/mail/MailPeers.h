// The peers of the mail tests: the scripted SMTP/POP3 server of
// tests/mail/peers/script_peer.py (answers from a transcript, records what
// it read) and aiosmtpd started by tests/mail/peers/aiosmtpd_peer.py (a real
// SMTP server that writes every message it accepts into a directory).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ServerProcess.h"
#include "VornTestSupport.h"

namespace vorn_test {

using vorntest::runCommand;

inline std::string mailPeer(const char* name) { return std::string(VORN_SOURCE_DIR) + "/tests/mail/peers/" + name; }

inline std::string unhex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((char)std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

class ScriptPeer {
public:
    struct Item {
        int conn;
        bool data;
        std::string bytes;
    };

    // The transcript as text (see script_peer.py); extra arguments follow it.
    bool start(const std::string& transcript, const std::vector<std::string>& extra = {})
    {
        std::string path = m_server.writeFile("transcript.txt", transcript);
        std::vector<std::string> argv = {"/usr/bin/python3", mailPeer("script_peer.py"), path};
        argv.insert(argv.end(), extra.begin(), extra.end());
        if (!m_server.start(argv))
            return false;
        m_port = m_server.readPortLine(10000);
        return m_port > 0;
    }
    int port() const { return m_port; }

    std::vector<Item> items()
    {
        std::vector<Item> out;
        std::istringstream in(m_server.output());
        std::string word;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            int conn = 0;
            std::string hex;
            ls >> word >> conn >> hex;
            if (word == "LINE" || word == "DATA")
                out.push_back({conn, word == "DATA", unhex(hex)});
        }
        return out;
    }
    // The client lines read, in order (CRLF included).
    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        for (const Item& i : items())
            if (!i.data)
                out.push_back(i.bytes);
        return out;
    }
    std::vector<std::string> data()
    {
        std::vector<std::string> out;
        for (const Item& i : items())
            if (i.data)
                out.push_back(i.bytes);
        return out;
    }
    bool sawLine(const std::string& prefix)
    {
        for (const std::string& l : lines())
            if (l.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }
    int connections()
    {
        std::string o = m_server.output();
        int n = 0;
        for (size_t p = o.find("CONNECT "); p != std::string::npos; p = o.find("CONNECT ", p + 1))
            n++;
        return n;
    }

private:
    ServerProcess m_server;
    int m_port = -1;
};

class AiosmtpdPeer {
public:
    struct Message {
        std::string from;
        std::vector<std::string> rcpts;
        std::string options;
        std::string data;
    };

    bool start(const std::vector<std::string>& args = {})
    {
        m_dir = m_server.dir() + "/mail";
        runCommand("mkdir -p '" + m_dir + "'");
        // A port taken meanwhile by a program outside the claims ends the
        // peer at once: it is started again on another.
        for (int attempt = 0; attempt < 5; ++attempt) {
            const int port = ServerProcess::freePort();
            std::vector<std::string> argv = {"/usr/bin/python3", mailPeer("aiosmtpd_peer.py"), m_dir,
                                             "--port", std::to_string(port)};
            argv.insert(argv.end(), args.begin(), args.end());
            if (port <= 0 || !m_server.start(argv))
                return false;
            m_port = m_server.readPortLine(15000);
            if (m_port > 0)
                return true;
            const std::string out = m_server.output();
            m_server.stop();
            if (out.find("in use") == std::string::npos)
                return false;
        }
        return false;
    }
    int port() const { return m_port; }

    // The n-th message accepted (1-based); the server writes it before it
    // answers the end of data, so it is there once the send returned.
    bool message(int n, Message& out)
    {
        std::string base = m_dir + "/" + std::to_string(n);
        std::ifstream env(base + ".env");
        if (!env)
            return false;
        std::string line;
        std::getline(env, out.from);
        out.rcpts.clear();
        while (std::getline(env, line)) {
            if (line.compare(0, 8, "OPTIONS ") == 0)
                out.options = line.substr(8);
            else
                out.rcpts.push_back(line);
        }
        std::ifstream eml(base + ".eml", std::ios::binary);
        if (!eml)
            return false;
        std::ostringstream ss;
        ss << eml.rdbuf();
        out.data = ss.str();
        return true;
    }
    int count()
    {
        int n = 0;
        Message m;
        while (message(n + 1, m))
            n++;
        return n;
    }

private:
    ServerProcess m_server;
    std::string m_dir;
    int m_port = -1;
};

// aiosmtpd is a Debian package the install script provides; a machine
// without it skips the test with a message rather than failing.
inline bool haveAiosmtpd()
{
    bool ok = false;
    runCommand("/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null", &ok);
    return ok;
}

}  // namespace vorn_test
