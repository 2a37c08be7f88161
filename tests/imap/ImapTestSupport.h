// Helpers of the IMAP tests: the scripted server of
// tests/imap/peers/imap_script_peer.py (a transcript in, the client's lines
// out) and a Dovecot started once per test program.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DovecotServer.h"
#include "ServerProcess.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "imap/ClsImap.h"

namespace vorn_test {

class ScriptPeer {
public:
    // transcript: the lines of the script (see the peer's doc).
    bool start(const std::vector<std::string>& transcript, bool tls = false)
    {
        std::string text;
        for (const std::string& l : transcript)
            text += l + "\n";
        std::string path = m_server.writeFile("transcript.txt", text);
        m_record = m_server.dir() + "/record.txt";
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         std::string(VORN_SOURCE_DIR) + "/tests/imap/peers/imap_script_peer.py",
                                         path, m_record};
        if (tls) {
            std::string cert = m_server.dir() + "/cert.pem", key = m_server.dir() + "/key.pem";
            std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + key + "' -out '" + cert +
                              "' -days 2 -subj /CN=localhost >/dev/null 2>&1";
            if (std::system(cmd.c_str()) != 0)
                return false;
            argv.insert(argv.end(), {"--tls", cert, key});
        }
        if (!m_server.start(argv))
            return false;
        m_port = m_server.readPortLine(10000);
        return m_port > 0;
    }
    int port() const { return m_port; }
    // The client's lines as the peer recorded them (CR LF removed).
    std::vector<std::string> received()
    {
        std::vector<std::string> out;
        std::ifstream f(m_record, std::ios::binary);
        std::string line;
        while (std::getline(f, line))
            out.push_back(line);
        return out;
    }
    std::string receivedText()
    {
        std::string all;
        for (const std::string& l : received())
            all += l + "\n";
        return all;
    }
    // Waits (bounded) for the peer to end, so its record is complete.
    void finish()
    {
        for (int i = 0; i < 100 && m_server.running(); ++i)
            ::usleep(50000);
    }

private:
    ServerProcess m_server;
    std::string m_record;
    int m_port = -1;
};

// A transcript line that sends text as it stands (CR LF kept): the peer
// reads python escapes in an "R:" line.
inline std::string rawLine(const std::string& text)
{
    std::string out = "R: ";
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

// A transcript that takes the login and the selection of a mailbox of one
// message, then answers the next command (a header fetch) with fetch, a
// whole FETCH response.
inline std::vector<std::string> headerFetchScript(const std::string& fetch)
{
    return {"S: * OK ready", "C:", "S: {tag} OK", "C:", "S: * 1 EXISTS", "S: {tag} OK", "C:", rawLine(fetch),
            "S: {tag} OK done"};
}

// Answers the next command, the FETCH of one body part of message uid, with
// the part's bytes as they travel.
inline void answerPartFetch(std::vector<std::string>& script, int uid, const std::string& part,
                            const std::string& bytes)
{
    script.insert(script.end(), {"C:",
                                 rawLine("* 1 FETCH (UID " + std::to_string(uid) + " BODY[" + part + "] {" +
                                         std::to_string(bytes.size()) + "}\r\n" + bytes + ")\r\n"),
                                 "S: {tag} OK done"});
}

// One Dovecot for all the cases of a test program.
class DovecotEnv {
public:
    static DovecotServer* get()
    {
        static std::unique_ptr<DovecotServer> server;
        static bool tried = false;
        if (!tried) {
            tried = true;
            if (DovecotServer::available()) {
                server.reset(new DovecotServer());
                std::string why;
                if (!server->start(&why)) {
                    ADD_FAILURE() << "dovecot: " << why;
                    server.reset();
                }
            }
        }
        return server.get();
    }
};

// Holds one reference to a new Cls object (or the given one) and releases it.
template <typename T>
struct ClsRef {
    T* p;
    explicit ClsRef(T* q = T::createNewCls()) : p(q) {}
    ~ClsRef()
    {
        if (p)
            p->deleteSelf();
    }
    ClsRef(const ClsRef&) = delete;
    ClsRef& operator=(const ClsRef&) = delete;
    T* operator->() { return p; }
    explicit operator bool() const { return p != nullptr; }
};

inline std::string lastError(ClsBase* o)
{
    XString s;
    o->get_LastErrorText(s);
    return s.getUtf8();
}

inline std::string header(ClsEmail* e, const char* name)
{
    XString n(name), v;
    e->GetHeaderField(n, v);
    return v.getUtf8();
}

// Connect, login and select on 127.0.0.1.
inline bool openMailbox(ClsImap* imap, int port, const std::string& user, const std::string& pass,
                        const char* mailbox)
{
    imap->put_Port(port);
    imap->put_ReadTimeout(5);
    XString host("127.0.0.1"), u(user.c_str()), p(pass.c_str()), m(mailbox);
    return imap->Connect(host, nullptr) && imap->Login(u, p, nullptr) && imap->SelectMailbox(m, nullptr);
}

// Ends script (headerFetchScript and what follows) with the answer to
// LOGOUT, starts peer on it and opens its INBOX with imap: the e-mail of the
// header fetch of message uid, null when any step fails.
inline ClsEmail* headerFromScript(ScriptPeer& peer, std::vector<std::string> script, ClsImap* imap, int uid)
{
    script.insert(script.end(), {"C:", "S: * BYE", "S: {tag} OK"});
    if (!peer.start(script) || !openMailbox(imap, peer.port(), "u", "p", "INBOX"))
        return nullptr;
    return imap->FetchSingleHeader(uid, true, nullptr);
}

// Seconds since t0, for the figures a big test prints.
inline double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Connect and login to a Dovecot on 127.0.0.1.
inline bool loginTo(ClsImap* imap, DovecotServer& server, int readTimeoutSec)
{
    imap->put_Port(server.imapPort());
    imap->put_ReadTimeout(readTimeoutSec);
    XString host("127.0.0.1"), u(server.user().c_str()), p(server.password().c_str());
    return imap->Connect(host, nullptr) && imap->Login(u, p, nullptr);
}

// Tests against the program's Dovecot (skipped when it is not installed).
class DovecotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server = DovecotEnv::get();
        if (!m_server)
            GTEST_SKIP() << "dovecot is not installed";
    }
    bool open(ClsImap* imap, const char* mailbox)
    {
        return openMailbox(imap, m_server->imapPort(), m_server->user(), m_server->password(), mailbox);
    }
    DovecotServer* m_server = nullptr;
};

// Fills a mailbox of the server with count short messages written straight
// into its Maildir ("Subject: m0" to "m<count-1>", in that order), so a big
// mailbox costs seconds, not protocol round trips.
inline bool fillMailbox(DovecotServer& server, const std::string& box, int count)
{
    if (!server.createMailbox(box))
        return false;
    for (int i = 0; i < count; ++i) {
        if (!server.addMessage(box, "Subject: m" + std::to_string(i) + "\r\n\r\nbody\r\n"))
            return false;
    }
    return true;
}

#define VORN_NEED_DOVECOT(var)                                         \
    vorn_test::DovecotServer* var = vorn_test::DovecotEnv::get();       \
    if (!var)                                                          \
        GTEST_SKIP() << "dovecot is not installed";

}  // namespace vorn_test
