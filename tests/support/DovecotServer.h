// A real Dovecot (IMAP and POP3) for the mail tests: its own config in a
// temporary directory, one virtual user in a passwd-file, Maildir storage
// under the same directory, listeners for IMAP, IMAPS, POP3 and POP3S on
// four consecutive ports of 127.0.0.1 (one ServerProcess::freePortRun) with
// a certificate made at start. Messages
// are put straight into the Maildir, so mailboxes of thousands of messages
// take no protocol round trips. Stopped and removed by the destructor.
//
// Run as root (CI), the mail processes use the user nobody (Dovecot refuses
// mail access as root) and the directory is opened for them; run as any
// other user, everything runs as that user.
#pragma once

#include <string>
#include <vector>

#include "ServerProcess.h"

namespace vorn_test {

class DovecotServer {
public:
    DovecotServer();
    ~DovecotServer();

    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    // True when the dovecot binary and its IMAP and POP3 services exist.
    static bool available();

    // Authentication mechanisms offered besides PLAIN and LOGIN.
    void setMechanisms(const std::string& mechs) { m_mechanisms = mechs; }
    // Options after the Maildir path of mail_location (":LAYOUT=index").
    void setMailLocationOptions(const std::string& options) { m_locationOptions = options; }
    // Starts the server presenting this chain (PEM, leaf first) and key in
    // place of the self-signed certificate it makes.
    bool startWithCertificate(const std::string& chainPem, const std::string& keyPem, std::string* error = nullptr)
    {
        m_certChain = chainPem;
        m_certKey = keyPem;
        return start(error);
    }
    // Before start: the lowest TLS version the server takes ("TLSv1.3":
    // that version alone); empty, Dovecot's default.
    void setMinTlsProtocol(const std::string& version) { m_minTlsProtocol = version; }
    // Starts the server; false with the reason in error.
    bool start(std::string* error = nullptr);
    void stop();

    int imapPort() const { return m_imapPort; }
    int imapsPort() const { return m_imapsPort; }
    int pop3Port() const { return m_pop3Port; }
    int pop3sPort() const { return m_pop3sPort; }
    const std::string& user() const { return m_user; }
    const std::string& password() const { return m_password; }
    // PEM of the server certificate (self-signed, CN localhost, unless
    // startWithCertificate named another).
    std::string certPath();
    const std::string& dir();

    // A mailbox as the server names it with separator "." ("INBOX",
    // "Archive", "Entw&APw-rfe", "Archive.2024"); made when missing.
    bool createMailbox(const std::string& name);
    // Puts one message into the mailbox's cur/ with the Maildir flag
    // letters (any of "DFRST": draft, flagged, answered, seen, deleted).
    bool addMessage(const std::string& mailbox, const std::string& mime, const std::string& flags = "");
    // Puts a message into new/, as a delivery agent does (IDLE notices it).
    bool deliver(const std::string& mailbox, const std::string& mime);
    // The Maildir directory of a mailbox.
    std::string maildir(const std::string& mailbox);
    // What the server logged.
    std::string log();

private:
    bool writeMessage(const std::string& mailbox, const std::string& mime, const std::string& sub,
                      const std::string& flags);
    void ownForMail(const std::string& path);

    ServerProcess m_proc;
    std::string m_user;
    std::string m_password;
    std::string m_mechanisms;
    std::string m_locationOptions;
    std::string m_minTlsProtocol;
    std::string m_certChain;
    std::string m_certKey;
    int m_imapPort;
    int m_imapsPort;
    int m_pop3Port;
    int m_pop3sPort;
    int m_mailUid;
    int m_mailGid;
    unsigned m_counter;
};

// Runs tests/imap/peers/imaplib_ref.py (python's imaplib) against the
// server with the given commands; its stdout (one JSON document) or empty.
std::string imaplibReference(DovecotServer& server, const std::vector<std::string>& args);

}  // namespace vorn_test
