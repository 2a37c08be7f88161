// The suites of the mail manager's SSH tests: Dovecot and aiosmtpd started
// once per suite, and the SSH peers forwarding to their SMTP and POP3 ports
// (Dovecot's IMAP port left out, so a connect that reaches it went around
// the tunnel). The tests skip when a server is not installed.
#pragma once

#include <string>
#include <vector>

#include "DovecotServer.h"
#include "MailPeers.h"
#include "MailSshPeers.h"

namespace vorn_test {

class MailServersSshTest : public MailSshTest {
protected:
    // smtpArgs: aiosmtpd_peer.py's options; a message is put into INBOX.
    static void startServers(const std::vector<std::string>& smtpArgs, const std::string& inboxMessage)
    {
        if (!DovecotServer::available() || !haveAiosmtpd())
            return;
        s_dovecot = new DovecotServer();
        s_smtp = new AiosmtpdPeer();
        if (!s_dovecot->start() || !s_smtp->start(smtpArgs)) {
            TearDownTestSuite();
            return;
        }
        s_dovecot->addMessage("INBOX", inboxMessage);
        startPeers({ s_smtp->port(), s_dovecot->pop3Port(), s_dovecot->pop3sPort() });
    }
    static void TearDownTestSuite()
    {
        stopPeers();
        delete s_smtp;
        s_smtp = nullptr;
        delete s_dovecot;
        s_dovecot = nullptr;
    }
    void SetUp() override
    {
        if (!s_dovecot)
            GTEST_SKIP() << "dovecot or python3-aiosmtpd is not installed";
        MailSshTest::SetUp();
    }

    static inline DovecotServer* s_dovecot = nullptr;
    static inline AiosmtpdPeer* s_smtp = nullptr;
};

}  // namespace vorn_test
