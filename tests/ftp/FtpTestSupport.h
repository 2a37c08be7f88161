// Peers of the FTP tests: vsftpd run in the foreground as the launching user
// with its config, certificate and served directory in a temporary
// directory (plain, explicit FTPS with TLS session reuse required, or
// implicit FTPS), and the scripted server of tests/ftp/peers.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ServerProcess.h"

namespace vorn_test {

enum class FtpsMode { Plain, Explicit, Implicit };

inline bool haveVsftpd() { return ::access("/usr/sbin/vsftpd", X_OK) == 0; }

// Bytes of a pattern that no line-end conversion leaves unchanged.
inline std::string ftpPattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)((i * 7 + 3) & 0xFF);
    return s;
}

inline std::string readWhole(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void writeWhole(const std::string& path, const std::string& data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

inline std::string testServerKey() { return std::string(VORN_TEST_DATA_DIR) + "/tls/server.key"; }

// A certificate for localhost over testServerKey(), made by openssl in dir;
// empty when openssl failed.
inline std::string selfSignedCert(const std::string& dir)
{
    std::string cert = dir + "/cert.pem";
    std::string cmd = "openssl req -x509 -key '" + testServerKey() + "' -out '" + cert +
                      "' -days 2 -subj /CN=localhost >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 ? cert : std::string();
}

// vsftpd on 127.0.0.1: anonymous login (the only login run_as_launching_user
// allows) with uploads, directories and deletes allowed in root().
class Vsftpd {
public:
    explicit Vsftpd(FtpsMode mode) : m_mode(mode), m_port(-1) {}
    // Before start: every command the server receives (and its replies) is
    // written to its log ("FTP command: ..."), which commandLog() reads.
    void logCommands() { m_logCommands = true; }
    // Before start, for the TLS modes: the chain (PEM, leaf first) and key
    // the server presents in place of a self-signed certificate, and its
    // TLS 1.2 cipher list in place of the RSA key-transport CBC suites.
    void setCertificate(const std::string& chainPem, const std::string& keyPem)
    {
        m_certChain = chainPem;
        m_certKey = keyPem;
    }
    void setCiphers(const std::string& list) { m_ciphers = list; }
    // Before start, for the TLS modes: TLS 1.3 alone. vsftpd has no setting
    // for it; its OpenSSL reads the version floor from a configuration
    // file named by OPENSSL_CONF.
    void setTls13Only() { m_tls13Only = true; }

    bool start()
    {
        std::string dir = m_server.dir();
        m_root = dir + "/root";
        if (::mkdir(m_root.c_str(), 0755) != 0)
            return false;
        std::string conf;
        m_port = ServerProcess::freePort();
        conf += "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(m_port) + "\n";
        conf += "background=NO\nrun_as_launching_user=YES\nseccomp_sandbox=NO\n";
        conf += "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\nanon_root=" + m_root + "\n";
        conf += "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n";
        conf += "anon_other_write_enable=YES\nanon_umask=022\n";
        conf += "pasv_enable=YES\nport_enable=YES\nconnect_from_port_20=NO\npasv_address=127.0.0.1\n";
        conf += "ascii_upload_enable=YES\nascii_download_enable=YES\n";
        if (m_logCommands)
            conf += "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\n";
        else
            conf += "xferlog_enable=NO\n";
        conf += "vsftpd_log_file=" + dir + "/vsftpd.log\n";
        if (m_mode != FtpsMode::Plain) {
            std::string cert = m_certChain.empty() ? selfSignedCert(dir) : m_certChain;
            std::string key = m_certChain.empty() ? testServerKey() : m_certKey;
            if (cert.empty())
                return false;
            conf += "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n";
            conf += "rsa_cert_file=" + cert + "\nrsa_private_key_file=" + key + "\n";
            conf += "ssl_tlsv1=YES\nssl_sslv2=NO\nssl_sslv3=NO\nrequire_ssl_reuse=YES\n";
            conf += "ssl_ciphers=" + m_ciphers + "\n";
            if (m_mode == FtpsMode::Implicit)
                conf += "implicit_ssl=YES\n";
        }
        std::string path = m_server.writeFile("vsftpd.conf", conf);
        std::vector<std::string> argv = {"/usr/sbin/vsftpd", path};
        if (m_tls13Only) {
            std::string cnf = m_server.writeFile("openssl.cnf", "openssl_conf = conf\n[conf]\nssl_conf = ssl\n"
                                                                 "[ssl]\nsystem_default = sys\n[sys]\n"
                                                                 "MinProtocol = TLSv1.3\n");
            argv.insert(argv.begin(), {"/usr/bin/env", "OPENSSL_CONF=" + cnf});
        }
        if (!m_server.start(argv))
            return false;
        return ServerProcess::waitForPort("127.0.0.1", m_port, 10000);
    }

    int port() const { return m_port; }
    const std::string& root() const { return m_root; }
    std::string log() { return readWhole(m_server.dir() + "/vsftpd.log") + m_server.output(); }
    // The commands received so far, as the log shows them (what lies between
    // the quotes of each "FTP command" line).
    std::vector<std::string> commandLog()
    {
        std::vector<std::string> out;
        std::istringstream in(readWhole(m_server.dir() + "/vsftpd.log"));
        for (std::string line; std::getline(in, line);) {
            size_t at = line.find("FTP command: Client \"");
            if (at == std::string::npos)
                continue;
            size_t q = line.find("\", \"", at);
            if (q == std::string::npos || line.size() < q + 4)
                continue;
            out.push_back(line.substr(q + 4, line.size() - q - 5));
        }
        return out;
    }

private:
    bool m_logCommands = false;
    bool m_tls13Only = false;
    std::string m_certChain;
    std::string m_certKey;
    std::string m_ciphers = "AES128-SHA:AES256-SHA:AES128-SHA256:AES256-SHA256";
    FtpsMode m_mode;
    int m_port;
    std::string m_root;
    ServerProcess m_server;
};

// The script lines of a plain login (greeting, USER, PASS, SYST, TYPE and
// QUIT) that the scripted-server tests start from.
inline const char* scriptedLogin()
{
    return "greet 220 scripted\n"
           "USER reply 331 password please\n"
           "PASS reply 230 logged in\n"
           "SYST reply 215 UNIX Type: L8\n"
           "TYPE reply 200 type set\n"
           "QUIT reply 221 bye\n";
}

// Connects a client of the narrow face to the scripted server on port as
// the scriptedLogin() user; false when that fails.
template <typename Ftp>
bool connectScripted(Ftp& ftp, int port)
{
    ftp.put_Hostname("127.0.0.1");
    ftp.put_Port(port);
    ftp.put_Username("alice");
    ftp.put_Password("pw");
    ftp.put_ReadTimeout(5);
    return ftp.Connect();
}

// Connects a client of the narrow face to vsftpd on port (anonymous, no
// automatic setting changes, 10 s timeouts); false when that fails.
template <typename Ftp>
bool connectVsftpd(Ftp& ftp, int port)
{
    ftp.put_Hostname("127.0.0.1");
    ftp.put_Port(port);
    ftp.put_AutoFix(false);
    ftp.put_IdleTimeoutMs(10000);
    ftp.put_ReadTimeout(10);
    return ftp.Connect();
}

// tests/ftp/peers/ftp_script_peer.py with a script written into its dir.
class ScriptedFtp {
public:
    // With tls, the peer gets a self-signed certificate for its "tls" rules.
    bool start(const std::string& script, bool tls = false)
    {
        std::string path = m_server.writeFile("script.txt", script);
        std::string peer = std::string(VORN_SOURCE_DIR) + "/tests/ftp/peers/ftp_script_peer.py";
        std::vector<std::string> argv = {"/usr/bin/python3", peer, path};
        if (tls) {
            std::string cert = selfSignedCert(m_server.dir());
            if (cert.empty())
                return false;
            argv.insert(argv.end(), {"--tls", cert, testServerKey()});
        }
        if (!m_server.start(argv))
            return false;
        m_port = m_server.readPortLine(10000);
        return m_port > 0;
    }
    int port() const { return m_port; }
    // The command lines received so far, in order.
    std::vector<std::string> commands()
    {
        std::vector<std::string> out;
        std::istringstream in(m_server.output());
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("CMD ", 0) == 0)
                out.push_back(line.substr(4));
        return out;
    }
    // The exact bytes of each command line received, line end included.
    std::vector<std::string> rawCommands()
    {
        std::vector<std::string> out;
        std::istringstream in(m_server.output());
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("RAW ", 0) != 0)
                continue;
            std::string bytes;
            for (size_t i = 4; i + 1 < line.size(); i += 2)
                bytes.push_back((char)std::stoi(line.substr(i, 2), nullptr, 16));
            out.push_back(bytes);
        }
        return out;
    }
    bool received(const std::string& cmd)
    {
        for (const std::string& c : commands())
            if (c == cmd)
                return true;
        return false;
    }
    std::string output() { return m_server.output(); }

private:
    ServerProcess m_server;
    int m_port = -1;
};

}  // namespace vorn_test
