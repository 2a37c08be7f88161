// The object behind the public SSH tunnel class: a local TCP server that
// forwards each accepted connection through its own "direct-tcpip" channel
// of one SSH connection, to a fixed destination or to the one a SOCKS4 or
// SOCKS5 client names. A listen thread accepts, one thread per client moves
// bytes between the client's socket and two queues, and one manager thread
// alone reads the SSH connection and writes the queued client data to it.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/ExtPtrArrayRc.h"
#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/ProgressEvent.h"
#include "frame/VornLog.h"
#include "frame/vnQueue.h"
#include "ssh/clsSshClient.h"
#include "tls/clsTls.h"

class ClsSshKey;
class DataBuffer;
class Socket2;
class SshChannel;
class _vnPublicKey;

// One forwarded connection.
class TunnelClientEnd : public RefCountedObject {
public:
    TunnelClientEnd();
    ~TunnelClientEnd() override;

    // Takes a reference to the client socket; makes m_sshServer, holding the
    // tunnel's transport and owning the channel.
    bool setClientChannel(Socket2* client, Socket2* sshConnection, SshChannel* channel);
    uint32_t getClientChannel();
    bool hasPendingToServer();
    bool writeOneChunkToServer(VornLog& log);
    void sendToClient(DataBuffer& data);
    void tunnelClientThread();

    _vnQueue m_toServer;
    _vnQueue m_toClient;
    Socket2* m_clientSocket;
    Socket2* m_sshServer;
    VornLog m_log;
    std::atomic<bool> m_running;
    std::atomic<bool> m_stop;
    std::atomic<bool> m_serverClosed;
    std::atomic<bool> m_serverEof;

private:
    static void drain(_vnQueue& q);
};

class ClsSshTunnel : public _clsTls, public ProgressEvent {
public:
    ClsSshTunnel();
    ~ClsSshTunnel() override;
    ClsSshTunnel(const ClsSshTunnel&) = delete;
    ClsSshTunnel& operator=(const ClsSshTunnel&) = delete;

    static ClsSshTunnel* createNewCls();

    // The stop-listening request answers the accept waits' abort checks.
    void pevAbortCheck(bool& abort) override;

    // ---- properties ----
    void get_DestHostname(XString& out);
    void put_DestHostname(XString& v);
    int get_DestPort();
    void put_DestPort(int v);
    bool get_DynamicPortForwarding();
    void put_DynamicPortForwarding(bool v);
    void get_InboundSocksUsername(XString& out);
    void put_InboundSocksUsername(XString& v);
    void get_InboundSocksPassword(XString& out);
    void put_InboundSocksPassword(XString& v);
    int get_ListenPort();
    int get_IdleTimeoutMs();
    void put_IdleTimeoutMs(int v);
    void get_AcceptLog(XString& out);
    void put_AcceptLog(XString& v);
    void get_AcceptLogPath(XString& out);
    void put_AcceptLogPath(XString& v);
    void get_TunnelLog(XString& out);
    void put_TunnelLog(XString& v);
    void get_TunnelLogPath(XString& out);
    void put_TunnelLogPath(XString& v);
    bool get_KeepAcceptLog();
    void put_KeepAcceptLog(bool v);
    bool get_KeepTunnelLog();
    void put_KeepTunnelLog(bool v);
    // The local address to listen on; empty (the default) means 127.0.0.1,
    // as OpenSSH's -L and -D without GatewayPorts; "0.0.0.0" or "::" for
    // every interface.
    void get_ListenBindIpAddress(XString& out);
    void put_ListenBindIpAddress(XString& v);
    void get_OutboundBindIpAddress(XString& out);
    void put_OutboundBindIpAddress(XString& v);
    int get_OutboundBindPort();
    void put_OutboundBindPort(int v);
    bool get_IsAccepting() { return m_isAccepting.load(); }
    // The host key the SSH server must present (as the SSH session's
    // KnownHostKey); empty takes any.
    void get_KnownHostKey(XString& out);
    void put_KnownHostKey(XString& v);

    // ---- methods ----
    bool Connect(XString& hostname, int port, ProgressEvent* progress);
    bool AuthenticatePw(XString& login, XString& password, ProgressEvent* progress);
    bool AuthenticatePk(XString& login, ClsSshKey& key, ProgressEvent* progress);
    bool AuthenticatePwPk(XString& login, XString& password, ClsSshKey& key, ProgressEvent* progress);
    bool BeginAccepting(int listenPort, ProgressEvent* progress);
    bool StopAccepting(bool wait);
    bool DisconnectAllClients(bool wait);
    bool CloseTunnel(bool wait);

    // ---- threads ----
    void runListenThread();
    void tunnelManagerThread();

private:
    bool isConnectedToSsh(LogBase& log);
    bool authenticate(const char* method, XString& login, XString* password, ClsSshKey* key, ProgressEvent* progress);
    bool stopAllClients(bool wait, LogBase& log);
    void removeAllClients();
    void handleLostSshServer(VornLog& log);
    void startNewTunnel(Socket2* client);
    void startNewDpfTunnel(Socket2* client);
    bool finishTunnel(Socket2* client, const char* openedMsg);
    bool startClientThread(TunnelClientEnd* client);
    bool checkStartTunnelsThread();
    TunnelClientEnd* findClientEndByChannel(uint32_t channelNum);
    bool checkIncomingFromServer(bool& didWork, VornLog& log);
    bool checkOutgoingToServer(bool& didWork, VornLog& log);
    void removeDisconnectedClients(VornLog& log);
    void releaseSshConnection();

    bool m_authenticated;
    Socket2* m_sshConnection;
    ExtPtrArrayRc m_clients;
    XString m_destHostname;
    int m_destPort;
    bool m_dynamicPortForwarding;
    XString m_inboundSocksUsername;
    XString m_inboundSocksPassword;
    std::atomic<int> m_listenPort;
    VornLog m_acceptLog;
    VornLog m_tunnelLog;
    StringBuffer m_listenBindIpAddress;
    StringBuffer m_outboundBindIpAddress;
    int m_outboundBindPort;
    // The settings of the SSH connection (IdleTimeoutMs also bounds the
    // SOCKS exchanges and the manager's reads).
    SshSettings m_sshSettings;
    std::atomic<bool> m_managerRunning;
    std::atomic<bool> m_stopManager;
    std::atomic<bool> m_isAccepting;
    std::atomic<bool> m_stopListening;
};
