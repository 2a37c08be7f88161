#include "net/clsTcp.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "VnSettings.h"
#include "frame/LogBase.h"
#include "http/VornUrl.h"

// ---- _clsSocksClient ----

_clsSocksClient::_clsSocksClient() : m_socksPort(1080), m_socksVersion(0)
{
    m_socksPassword.secure = true;
}

_clsSocksClient::~_clsSocksClient() {}

void _clsSocksClient::put_SocksVersion(int version)
{
    m_socksVersion = (version == 4 || version == 5) ? version : 0;
}

void _clsSocksClient::get_SocksUsername(XString& out) { out.copyFromX(m_socksUsername); }
void _clsSocksClient::put_SocksUsername(XString& name) { m_socksUsername.copyFromX(name); }

void _clsSocksClient::get_SocksPassword(XString& out)
{
    out.secure = true;
    out.copyFromX(m_socksPassword);
}

void _clsSocksClient::put_SocksPassword(XString& password)
{
    password.secure = true;
    m_socksPassword.secure = true;
    m_socksPassword.copyFromX(password);
}

void _clsSocksClient::get_SocksHostname(XString& out) { out.copyFromX(m_socksHostname); }
void _clsSocksClient::put_SocksHostname(XString& host) { m_socksHostname.copyFromX(host); }

void _clsSocksClient::getSocksHostnameAnsi(StringBuffer& out) { out.setString(m_socksHostname.getAnsi()); }
void _clsSocksClient::getSocksUsernameAnsi(StringBuffer& out) { out.setString(m_socksUsername.getAnsi()); }
void _clsSocksClient::getSocksPasswordAnsi(StringBuffer& out) { out.setString(m_socksPassword.getAnsi()); }

// ---- _clsHttpProxyClient ----

_clsHttpProxyClient::_clsHttpProxyClient() : m_httpProxyPort(80), m_useIEProxy(false), m_httpProxyTlsOnly(true)
{
    m_httpProxyPassword.secure = true;
}

_clsHttpProxyClient::~_clsHttpProxyClient() {}

_clsHttpProxyClient* _clsHttpProxyClient::createNewCls() { return new (std::nothrow) _clsHttpProxyClient(); }

void _clsHttpProxyClient::get_HttpProxyAuthMethod(XString& out) { out.copyFromX(m_httpProxyAuthMethod); }
void _clsHttpProxyClient::put_HttpProxyAuthMethod(XString& method) { m_httpProxyAuthMethod.copyFromX(method); }
void _clsHttpProxyClient::get_HttpProxyUsername(XString& out) { out.copyFromX(m_httpProxyUsername); }
void _clsHttpProxyClient::put_HttpProxyUsername(XString& name) { m_httpProxyUsername.copyFromX(name); }
void _clsHttpProxyClient::get_HttpProxyPassword(XString& out) { out.copyFromX(m_httpProxyPassword); }
void _clsHttpProxyClient::put_HttpProxyPassword(XString& password) { m_httpProxyPassword.copyFromX(password); }
void _clsHttpProxyClient::get_HttpProxyDomain(XString& out) { out.copyFromX(m_httpProxyDomain); }
void _clsHttpProxyClient::put_HttpProxyDomain(XString& domain) { m_httpProxyDomain.copyFromX(domain); }
void _clsHttpProxyClient::get_HttpProxyHostname(XString& out) { out.copyFromX(m_httpProxyHostname); }

void _clsHttpProxyClient::put_HttpProxyHostname(XString& host)
{
    StringBuffer sb(host.getUtf8());
    sb.trim2();
    // A proxy given as a URL is read by the library's URL parser: its host,
    // and its port when it names one. One the parser refuses is kept as it
    // is, so that no request goes out through a proxy other than the one
    // meant (nor around it).
    if (sb.containsSubstring("://")) {
        VornUrl::Parts u;
        if (!VornUrl::parseUrl(sb.getString(), u, nullptr) || !VornUrl::isHttpScheme(u)) {
            m_httpProxyHostname.setFromUtf8(sb.getString());
            return;
        }
        m_httpProxyHostname.setFromUtf8(u.host.c_str());
        if (u.explicitPort)
            m_httpProxyPort = u.port;
        return;
    }
    sb.toLowerCase();
    sb.replaceAllOccurances("http://", "");
    sb.replaceAllOccurances("https://", "");
    sb.removeCharOccurances('/');
    m_httpProxyHostname.setFromUtf8(sb.getString());
}

bool _clsHttpProxyClient::hasHttpProxy()
{
    return !m_httpProxyHostname.isEmpty() && m_httpProxyPort != 0;
}

void _clsHttpProxyClient::getEffectiveProxy(bool, StringBuffer& host, int& port, LogBase&)
{
    host.setString(m_httpProxyHostname.getUtf8());
    port = m_httpProxyPort;
}

bool _clsHttpProxyClient::setProxyHostnameAndPort(const char* hostAndPort)
{
    if (!hostAndPort)
        hostAndPort = "";
    const char* colon = std::strchr(hostAndPort, ':');
    m_httpProxyPort = 80;
    if (!colon)
        return m_httpProxyHostname.setFromUtf8(hostAndPort);
    int port = 0;
    if (std::sscanf(colon + 1, "%d", &port) == 1)
        m_httpProxyPort = port;
    return m_httpProxyHostname.setFromUtf8N(hostAndPort, (unsigned)(colon - hostAndPort));
}

void _clsHttpProxyClient::clearHttpProxy()
{
    m_httpProxyAuthMethod.clear();
    m_httpProxyUsername.clear();
    m_httpProxyPassword.secureClear();
    m_httpProxyDomain.clear();
    m_httpProxyHostname.clear();
    m_httpProxyPort = 80;
}

void _clsHttpProxyClient::copyHttpProxyInfo(_clsHttpProxyClient& other)
{
    if (&other == this)
        return;
    m_httpProxyAuthMethod.copyFromX(other.m_httpProxyAuthMethod);
    m_httpProxyUsername.copyFromX(other.m_httpProxyUsername);
    m_httpProxyPassword.copyFromX(other.m_httpProxyPassword);
    m_httpProxyDomain.copyFromX(other.m_httpProxyDomain);
    m_httpProxyHostname.copyFromX(other.m_httpProxyHostname);
    m_httpProxyPort = other.m_httpProxyPort;
    m_useIEProxy = other.m_useIEProxy;
}

// ---- _clsTcp ----

_clsTcp::_clsTcp()
    : m_soSndBuf(VnSettings::m_socketSendBufSize),
      m_soRcvBuf(VnSettings::m_socketRecvBufSize),
      m_tcpNoDelay(false),
      m_clientPort(0),
      m_connectTimeoutMs(30000),
      m_preferIpv6(false),
      m_bandwidthThrottleUp(0),
      m_bandwidthThrottleDown(0),
      m_connectFailReason(0)
{
}

_clsTcp::~_clsTcp() {}

void _clsTcp::get_ClientIpAddress(XString& out) { out.setFromUtf8(m_clientIpAddress.getString()); }

void _clsTcp::put_ClientIpAddress(XString& address)
{
    StringBuffer sb(address.getUtf8());
    sb.trim2();
    sb.replaceFirstOccurance("http://", "");
    sb.replaceFirstOccurance("https://", "");
    sb.removeCharOccurances('/');
    m_clientIpAddress.setString(sb);
}
