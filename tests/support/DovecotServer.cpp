/*
 * Sets up a throwaway mail server and fills its mailboxes through the file system. Starting it
 * writes keys, a user file and a configuration into the process helper's directory, launches
 * dovecot there and waits until its listeners accept. The message calls build Maildir paths under
 * that same directory and rename finished files into place, so the server finds them without a
 * protocol upload. Ports and the mail owner's ids are settled during start, and the mailbox calls
 * rely on those ids when running as root. A Python client can then be run against the live server
 * to obtain reference output.
 */
#include "DovecotServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn_test {

namespace {

const char kDovecot[] = "/usr/sbin/dovecot";

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool makeDir(const std::string& path)
{
    // A directory that is already there counts as success, so callers may repeat the call. Only
    // one level is made: parents have to come first.
    return ::mkdir(path.c_str(), 0700) == 0 || exists(path);
}

std::string shellQuote(const std::string& s)
{
    // Inside single quotes the shell leaves everything alone except the single quote itself, which
    // has to close the string, add an escaped quote and reopen it: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Waits until every port accepts; false on time-out or once the server has
// ended (as dovecot does at once when a listener cannot bind).
bool listening(ServerProcess& server, const std::vector<int>& ports, int timeoutMs)
{
    // One deadline covers all the ports together. They are probed in order, and a port that has
    // accepted once is not probed again.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t up = 0;
    while (up < ports.size()) {
        if (ServerProcess::waitForPort("127.0.0.1", ports[up], 100))
            ++up;
        else if (!server.running() || std::chrono::steady_clock::now() > end)
            return false;
    }
    return true;
}

}  // namespace

// The password holds a double quote and a backslash, the two characters an IMAP quoted string has
// to escape. Ids of -1 make ownForMail do nothing until start() sets them.
DovecotServer::DovecotServer()
    : m_user("alice"),
      m_password("s3cret\"pa\\ss"),
      m_mechanisms("cram-md5"),
      m_imapPort(-1),
      m_imapsPort(-1),
      m_pop3Port(-1),
      m_pop3sPort(-1),
      m_mailUid(-1),
      m_mailGid(-1),
      m_counter(0)
{
}

DovecotServer::~DovecotServer()
{
    stop();
}

bool DovecotServer::available()
{
    return exists(kDovecot) && exists("/usr/lib/dovecot/imap") && exists("/usr/lib/dovecot/imap-login");
}

const std::string& DovecotServer::dir()
{
    return m_proc.dir();
}

std::string DovecotServer::certPath()
{
    return dir() + "/cert.pem";
}

std::string DovecotServer::log()
{
    // A log file that does not exist yet adds nothing. The process output is appended as well, so
    // messages that never reached the log file are still found; start() searches this text for a
    // bind failure.
    std::ifstream f(dir() + "/dovecot.log");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str() + m_proc.output();
}

void DovecotServer::ownForMail(const std::string& path)
{
    // Only root may give files away, and the ids are set only when start() runs as root. For any
    // other user the files already belong to the account the mail processes use.
    if (m_mailUid >= 0 && ::geteuid() == 0) {
        int rc = ::chown(path.c_str(), (uid_t)m_mailUid, (gid_t)m_mailGid);
        (void)rc;
    }
}

bool DovecotServer::start(std::string* error)
{
    // Every failure below leaves through this helper, so the reason is stored when the caller
    // asked for one and the result is false.
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!available())
        return fail("dovecot is not installed");
    const std::string& d = dir();
    if (d.empty())
        return fail("no temporary directory");
    bool root = ::geteuid() == 0;
    std::string mailUser, mailGroup;
    if (root) {
        // Dovecot refuses mail access as root; its processes must reach the
        // files through the directory.
        struct passwd* pw = ::getpwnam("nobody");
        if (!pw)
            return fail("no user nobody");
        // Stored before the first ownForMail call below, which tests them.
        m_mailUid = (int)pw->pw_uid;
        m_mailGid = (int)pw->pw_gid;
        struct group* gr = ::getgrgid(pw->pw_gid);
        mailUser = "nobody";
        mailGroup = gr ? gr->gr_name : "nogroup";
        ::chmod(d.c_str(), 0711);
    } else {
        struct passwd* pw = ::getpwuid(::geteuid());
        struct group* gr = ::getgrgid(::getegid());
        if (!pw || !gr)
            return fail("cannot name the current user");
        mailUser = pw->pw_name;
        mailGroup = gr->gr_name;
    }
    makeDir(d + "/run");
    makeDir(d + "/state");
    makeDir(d + "/mail");
    ownForMail(d + "/mail");
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + shellQuote(d + "/key.pem") +
                      " -out " + shellQuote(d + "/cert.pem") +
                      " -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 >/dev/null 2>&1";
    // A supplied chain replaces the openssl command instead of following it. Both copies land
    // under the names the configuration uses, so nothing later depends on where the certificate
    // came from.
    if (!m_certChain.empty())
        cmd = "cp " + shellQuote(m_certChain) + " " + shellQuote(d + "/cert.pem") + " && cp " + shellQuote(m_certKey) +
              " " + shellQuote(d + "/key.pem");
    if (std::system(cmd.c_str()) != 0)
        return fail(m_certChain.empty() ? "openssl could not make the certificate" : "the certificate was not copied");
    // DHE needs parameters (a named group, so nothing is generated at
    // length); the cipher list also lets RSA key exchange through, which
    // Dovecot's own default leaves out.
    cmd = "openssl genpkey -genparam -algorithm DH -pkeyopt dh_param:ffdhe2048 -out " + shellQuote(d + "/dh.pem") +
          " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        return fail("openssl could not write the DH parameters");
    // passwd-file: user:password:uid:gid:gecos:home:shell
    m_proc.writeFile("users", m_user + ":{PLAIN}" + m_password + ":::::\n");
    // The four listeners take one run of claimed ports. Should dovecot still
    // find one of them bound by another program, it ends at once: it is
    // started again on other ports.
    std::string why;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Returns the first of four consecutive ports: 40000 would give IMAP 40000, IMAPS 40001,
        // POP3 40002 and POP3S 40003.
        m_imapPort = ServerProcess::freePortRun(4);
        if (m_imapPort <= 0)
            return fail("no free ports");
        m_imapsPort = m_imapPort + 1;
        m_pop3Port = m_imapPort + 2;
        m_pop3sPort = m_imapPort + 3;
        std::ostringstream c;
        // Rewritten on each attempt because the ports change. In mail_location %u becomes the
        // login name, which must lead to the same directory that maildir() builds. The users file
        // leaves uid and gid empty, so mail_uid and mail_gid apply.
        c << "base_dir = " << d << "/run\n"
          << "state_dir = " << d << "/state\n"
          << "log_path = " << d << "/dovecot.log\n"
          << "protocols = imap pop3\n"
          << "listen = 127.0.0.1\n"
          << "ssl = yes\n"
          << "ssl_cert = <" << d << "/cert.pem\n"
          << "ssl_key = <" << d << "/key.pem\n"
          << "ssl_dh = <" << d << "/dh.pem\n"
          << "ssl_cipher_list = ALL:!aNULL:!eNULL\n"
          << (m_minTlsProtocol.empty() ? "" : "ssl_min_protocol = " + m_minTlsProtocol + "\n")
          << "disable_plaintext_auth = no\n"
          << "auth_mechanisms = plain login " << m_mechanisms << "\n"
          << "mail_uid = " << mailUser << "\n"
          << "mail_gid = " << mailGroup << "\n"
          << "mail_location = maildir:" << d << "/mail/%u" << m_locationOptions << "\n"
          << "mail_fsync = never\n"
          << "imap_idle_notify_interval = 1 secs\n"
          << "auth_failure_delay = 0\n"
          // Failed logins of the tests must not slow the next ones (auth penalty).
          << "login_trusted_networks = 127.0.0.0/8\n"
          << "pop3_uidl_format = %08Xu%08Xv\n"
          // Without the penalty socket the auth process never delays a login
          // after a failed one (the tests fail logins on purpose).
          << "service anvil {\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n"
          << (root ? "default_internal_user = root\n" : "")
          << (root ? "" : "default_login_user = " + mailUser + "\n")
          << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " << d << "/users\n}\n"
          << "userdb {\n  driver = passwd-file\n  args = username_format=%u " << d << "/users\n}\n"
          << "service imap-login {\n"
          << "  inet_listener imap {\n    address = 127.0.0.1\n    port = " << m_imapPort << "\n  }\n"
          << "  inet_listener imaps {\n    address = 127.0.0.1\n    port = " << m_imapsPort << "\n    ssl = yes\n  }\n"
          << "}\n"
          << "service pop3-login {\n"
          << "  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " << m_pop3Port << "\n  }\n"
          << "  inet_listener pop3s {\n    address = 127.0.0.1\n    port = " << m_pop3sPort << "\n    ssl = yes\n  }\n"
          << "}\n";
        std::string conf = m_proc.writeFile("dovecot.conf", c.str());
        // A log left from an earlier attempt could still contain the bind error and cause a retry
        // for an unrelated failure.
        std::remove((d + "/dovecot.log").c_str());
        // -F keeps dovecot in the foreground, so the process being watched is the server itself
        // and not a parent that forks and exits.
        if (!m_proc.start({kDovecot, "-c", conf, "-F"}, &why))
            return fail("dovecot did not start: " + why);
        if (listening(m_proc, {m_imapPort, m_imapsPort, m_pop3Port, m_pop3sPort}, 15000))
            return true;
        why = log();
        m_proc.stop();
        // Only a port conflict can be cured by other ports; any other failure ends the loop and is
        // reported with the log.
        if (why.find("Address already in use") == std::string::npos)
            break;
    }
    return fail("dovecot is not listening: " + why);
}

void DovecotServer::stop()
{
    m_proc.stop();
}

std::string DovecotServer::maildir(const std::string& mailbox)
{
    // INBOX is the user's directory itself, and other mailboxes are dot-prefixed directories
    // inside it: Archive.2024 becomes mail/alice/.Archive.2024.
    std::string base = dir() + "/mail/" + m_user;
    if (mailbox.empty() || mailbox == "INBOX")
        return base;
    return base + "/." + mailbox;
}

bool DovecotServer::createMailbox(const std::string& name)
{
    std::string user = dir() + "/mail/" + m_user;
    if (!makeDir(user))
        return false;
    ownForMail(user);
    std::string md = maildir(name);
    // The empty suffix comes first because it makes the mailbox directory that holds the other
    // three. Running this on an existing mailbox is harmless, and writeMessage does so for each
    // message.
    for (const char* sub : {"", "/cur", "/new", "/tmp"}) {
        if (!makeDir(md + sub))
            return false;
        ownForMail(md + sub);
    }
    // This empty file marks a directory as a subfolder in the Maildir++ layout; the inbox has
    // none.
    if (name != "INBOX" && !name.empty()) {
        std::ofstream(md + "/maildirfolder").close();
        ownForMail(md + "/maildirfolder");
    }
    return true;
}

bool DovecotServer::writeMessage(const std::string& mailbox, const std::string& mime, const std::string& sub,
                                 const std::string& flags)
{
    if (!createMailbox(mailbox))
        return false;
    // The counter keeps names apart when several messages are written within one second by the
    // same process.
    ++m_counter;
    std::ostringstream name;
    name << (long long)std::time(nullptr) << ".M" << m_counter << "P" << ::getpid() << ".vorntest";
    // The message is written under tmp/ and then renamed, so a running server never sees a
    // half-written file in cur/ or new/.
    std::string tmpPath = maildir(mailbox) + "/tmp/" + name.str();
    std::string final = maildir(mailbox) + "/" + sub + "/" + name.str();
    // Flags live in the file name after ":2,", so a flagged and seen message ends in ":2,FS".
    // Names in new/ carry no such suffix.
    if (sub == "cur")
        final += ":2," + flags;
    {
        std::ofstream f(tmpPath, std::ios::binary);
        if (!f)
            return false;
        f.write(mime.data(), (std::streamsize)mime.size());
        if (!f)
            return false;
    }
    // Ownership changes before the rename, so the file already belongs to the mail user when it
    // becomes visible.
    ownForMail(tmpPath);
    return std::rename(tmpPath.c_str(), final.c_str()) == 0;
}

bool DovecotServer::addMessage(const std::string& mailbox, const std::string& mime, const std::string& flags)
{
    return writeMessage(mailbox, mime, "cur", flags);
}

bool DovecotServer::deliver(const std::string& mailbox, const std::string& mime)
{
    return writeMessage(mailbox, mime, "new", "");
}

std::string imaplibReference(DovecotServer& server, const std::vector<std::string>& args)
{
    // The command passes through a shell, so each variable argument is quoted separately; the
    // password's double quote and backslash would otherwise be altered.
    std::string cmd = "/usr/bin/python3 " + shellQuote(std::string(VORN_SOURCE_DIR) + "/tests/imap/peers/imaplib_ref.py") +
                      " 127.0.0.1 " + std::to_string(server.imapPort()) + " " + shellQuote(server.user()) + " " +
                      shellQuote(server.password());
    for (const std::string& a : args)
        cmd += " " + shellQuote(a);
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return "";
    std::string out;
    char buf[4096];
    size_t n;
    // Reads to end of file before pclose, so the script can finish writing however long its output
    // is.
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    int rc = ::pclose(p);
    // Output from a script that exits with an error is dropped, so callers never take a partial
    // document for a result.
    return rc == 0 ? out : "";
}

}  // namespace vorn_test
