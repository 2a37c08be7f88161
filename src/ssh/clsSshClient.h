// The SSH settings every class that opens an SSH session shares, and the
// mixin of the classes that own their connection.
//
// SshSettings is what a new transport is given before its connect: the
// host key the server must present, the identification line, the forced
// cipher, the host-key preference, the idle time-out and the session-log
// switch. The session and SFTP classes hold it through _clsSshClient; the
// tunnel class and the SSH tunnels of the socket, IMAP and mail classes
// hold a record of their own and hand it to the code that connects. A new
// setting added here reaches every one of them.
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "net/clsTcp.h"

class LogBase;
class SocketParams;
class SshTransport;

class SshSettings {
public:
    SshSettings();

    // The host key the server must present: an SSH fingerprint as
    // HostKeyFingerprint gives it, an OpenSSH "SHA256:..." fingerprint or a
    // public-key line; stored trimmed. Empty takes any host key.
    void getKnownHostKey(XString& out) const;
    void setKnownHostKey(XString& v);
    // "RSA" when ssh-rsa host keys come before ssh-dss in the offer, else
    // "DSS"; a value that holds "RSA" in any case turns the preference on.
    void getHostKeyAlg(XString& out) const;
    void setHostKeyAlg(XString& v);
    // A negative time-out is stored as 0.
    void setIdleTimeoutMs(int ms) { m_idleTimeoutMs = ms < 0 ? 0u : (uint32_t)ms; }

    // A new transport for host:port with every setting, one reference for
    // the caller; null (logged) when memory is short.
    SshTransport* newTransport(const char* hostUtf8, int port, LogBase& log) const;
    // The settings a connected transport still acts on: the host-key pin
    // and preference (a re-key checks them again), the idle time-out and
    // the session-log switch.
    void applyLive(SshTransport& t) const;
    // The socket options of the TCP settings onto a transport that has just
    // connected (its socket exists only then), then logged.
    static void applySocketOptions(const _clsTcp& tcp, SshTransport& t, LogBase& log);

    // The identification line (UTF-8); empty keeps the transport's own.
    StringBuffer m_clientIdentifier;
    // The one cipher key exchange must agree on; empty lets the order decide.
    StringBuffer m_forceCipher;
    bool m_preferRsaHostKey;
    StringBuffer m_knownHostKey;
    uint32_t m_idleTimeoutMs;
    bool m_keepSessionLog;
};

// An implementation class with one SSH connection of its own (the session
// and SFTP classes): the settings record with its properties, the
// transport, and the steps of connecting and dropping it that both share.
class _clsSshClient : public _clsTcp {
public:
    _clsSshClient();
    ~_clsSshClient() override;

    // Stored, and applied at once to a live connection (TcpNoDelay only
    // when switched on); the first three run a method frame of their name.
    void put_SoRcvBuf(int n) override;
    void put_SoSndBuf(int n) override;
    void put_TcpNoDelay(bool b) override;
    void put_BandwidthThrottleUp(int n) override;
    void put_BandwidthThrottleDown(int n) override;

    void get_ClientIdentifier(XString& out);
    void put_ClientIdentifier(XString& v);
    void get_ForceCipher(XString& out);
    void put_ForceCipher(XString& v);
    void get_HostKeyAlg(XString& out);
    void put_HostKeyAlg(XString& v);
    // The server's host key ("ssh-rsa 2048 aa:bb:..."); empty without a
    // connection.
    void get_HostKeyFingerprint(XString& out);
    void get_KnownHostKey(XString& out);
    void put_KnownHostKey(XString& v);
    int get_IdleTimeoutMs() const { return (int)m_sshSettings.m_idleTimeoutMs; }
    void put_IdleTimeoutMs(int ms);
    bool get_KeepSessionLog() const { return m_sshSettings.m_keepSessionLog; }
    void put_KeepSessionLog(bool b);
    // The live transport's session log; without one, the log of the last
    // transport dropped.
    void get_SessionLog(XString& out);

protected:
    // The method frame's entry, with the server's identification line as
    // "SshVersion" when connected.
    void enterSshContext(const char* name);
    // A transport for host:port with the settings; null (logged) when
    // memory is short.
    SshTransport* newTransport(const StringBuffer& host, int port, LogBase& log);
    // The SSH connect of a new transport through this object's TCP and
    // proxy options. Connected, it becomes m_transport with the socket
    // options applied; otherwise it is released, its session log first
    // kept when keepFailedLog.
    bool connectTransport(SshTransport* t, bool keepFailedLog, SocketParams& sp, LogBase& log);
    // Drops m_transport, its session log first kept when saveLog.
    void releaseTransport(bool saveLog);
    // The code and text of the last DISCONNECT the transport received, as
    // DisconnectCode and DisconnectReason give them.
    void takeDisconnect(SshTransport& t);
    void saveSessionLog();
    bool serverVersionContains(const char* text);
    // The idle time-out of a read: 0 means 6 hours.
    uint32_t readIdleMs() const
    {
        return m_sshSettings.m_idleTimeoutMs ? m_sshSettings.m_idleTimeoutMs : 21600000u;
    }

    SshSettings m_sshSettings;
    SshTransport* m_transport;
    StringBuffer m_savedSessionLog;
    uint32_t m_disconnectCode;
    StringBuffer m_disconnectReason;
};
