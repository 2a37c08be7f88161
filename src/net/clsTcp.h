// Connection settings every public class with a network connection shares:
// the SOCKS proxy, the HTTP proxy and the TCP options. Plain stored values;
// the code that connects reads them at the start of each connect.
#pragma once

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"

class LogBase;

class _clsSocksClient {
public:
    _clsSocksClient();
    virtual ~_clsSocksClient();

    int get_SocksPort() const { return m_socksPort; }
    void put_SocksPort(int port) { m_socksPort = port; }
    // 4 and 5 are kept; any other value means no SOCKS proxy (0).
    int get_SocksVersion() const { return m_socksVersion; }
    void put_SocksVersion(int version);
    void get_SocksUsername(XString& out);
    void put_SocksUsername(XString& name);
    // The caller's string is marked to be wiped when it is destroyed.
    void get_SocksPassword(XString& out);
    void put_SocksPassword(XString& password);
    void get_SocksHostname(XString& out);
    void put_SocksHostname(XString& host);

    // The values in the process ANSI code page: the bytes on the wire.
    void getSocksHostnameAnsi(StringBuffer& out);
    void getSocksUsernameAnsi(StringBuffer& out);
    void getSocksPasswordAnsi(StringBuffer& out);

    int m_socksPort;
    int m_socksVersion;
    XString m_socksUsername;
    XString m_socksPassword;
    XString m_socksHostname;
};

class _clsHttpProxyClient {
public:
    _clsHttpProxyClient();
    virtual ~_clsHttpProxyClient();

    // A stand-alone option object with the defaults; null when memory is out.
    static _clsHttpProxyClient* createNewCls();

    void get_HttpProxyAuthMethod(XString& out);
    void put_HttpProxyAuthMethod(XString& method);
    void get_HttpProxyUsername(XString& out);
    void put_HttpProxyUsername(XString& name);
    void get_HttpProxyPassword(XString& out);
    void put_HttpProxyPassword(XString& password);
    void get_HttpProxyDomain(XString& out);
    void put_HttpProxyDomain(XString& domain);
    void get_HttpProxyHostname(XString& out);
    // Lower-cased; every "http://", "https://" and '/' removed; not trimmed.
    void put_HttpProxyHostname(XString& host);
    int get_HttpProxyPort() const { return m_httpProxyPort; }
    void put_HttpProxyPort(int port) { m_httpProxyPort = port; }
    bool get_UseIEProxy() const { return m_useIEProxy; }
    void put_UseIEProxy(bool b) { m_useIEProxy = b; }

    // Host name not empty and port not 0.
    bool hasHttpProxy();
    void getEffectiveProxy(bool, StringBuffer& host, int& port, LogBase& log);
    // "host" (port 80) or "host:port"; a port that does not parse stays 80.
    bool setProxyHostnameAndPort(const char* hostAndPort);
    void clearHttpProxy();
    void copyHttpProxyInfo(_clsHttpProxyClient& other);

    XString m_httpProxyAuthMethod;
    XString m_httpProxyUsername;
    XString m_httpProxyPassword;
    XString m_httpProxyDomain;
    XString m_httpProxyHostname;
    int m_httpProxyPort;
    bool m_useIEProxy;
    // Only connections that carry TLS go through the proxy with CONNECT.
    bool m_httpProxyTlsOnly;
};

class _clsTcp : public _clsSocksClient, public _clsHttpProxyClient, public ClsBase {
public:
    _clsTcp();
    ~_clsTcp() override;

    // The five setters a class with a live connection overrides to apply
    // the value to it at once; here they only store.
    virtual void put_SoRcvBuf(int n) { m_soRcvBuf = n; }
    virtual void put_SoSndBuf(int n) { m_soSndBuf = n; }
    virtual void put_TcpNoDelay(bool b) { m_tcpNoDelay = b; }
    virtual void put_BandwidthThrottleUp(int n) { m_bandwidthThrottleUp = n; }
    virtual void put_BandwidthThrottleDown(int n) { m_bandwidthThrottleDown = n; }

    int get_SoRcvBuf() const { return m_soRcvBuf; }
    int get_SoSndBuf() const { return m_soSndBuf; }
    bool get_TcpNoDelay() const { return m_tcpNoDelay; }
    int get_BandwidthThrottleUp() const { return m_bandwidthThrottleUp; }
    int get_BandwidthThrottleDown() const { return m_bandwidthThrottleDown; }

    // Seconds: ConnectTimeoutMs / 1000.
    int get_ConnectTimeout() const { return (int)((unsigned)m_connectTimeoutMs / 1000u); }
    void put_ConnectTimeout(int seconds) { m_connectTimeoutMs = seconds * 1000; }
    int get_ConnectTimeoutMs() const { return m_connectTimeoutMs; }
    void put_ConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }
    bool get_PreferIpv6() const { return m_preferIpv6; }
    void put_PreferIpv6(bool b) { m_preferIpv6 = b; }
    int get_ClientPort() const { return m_clientPort; }
    void put_ClientPort(int port) { m_clientPort = port; }
    int get_ConnectFailReason() const { return m_connectFailReason; }
    void get_ClientIpAddress(XString& out);
    // Trimmed; the first "http://" and "https://" and every '/' removed.
    void put_ClientIpAddress(XString& address);

    int m_soSndBuf;
    int m_soRcvBuf;
    bool m_tcpNoDelay;
    StringBuffer m_clientIpAddress;
    int m_clientPort;
    int m_connectTimeoutMs;
    bool m_preferIpv6;
    int m_bandwidthThrottleUp;
    int m_bandwidthThrottleDown;
    int m_connectFailReason;
};

// Member of the same family without fields; nothing derives from it.
class MixinTcpSock {
public:
    MixinTcpSock() {}
    virtual ~MixinTcpSock() {}
};
