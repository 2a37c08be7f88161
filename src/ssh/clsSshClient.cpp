// SshSettings and _clsSshClient: the settings of an SSH connection, how a
// new transport takes them, and the connection steps the session and SFTP
// classes share.
#include "ssh/clsSshClient.h"

#include "frame/LogBase.h"
#include "net/SocketParams.h"
#include "ssh/SshTransport.h"

SshSettings::SshSettings() : m_preferRsaHostKey(false), m_idleTimeoutMs(30000), m_keepSessionLog(false) {}

void SshSettings::getKnownHostKey(XString& out) const { out.setFromSbUtf8(m_knownHostKey); }

void SshSettings::setKnownHostKey(XString& v)
{
    m_knownHostKey.setString(v.getUtf8());
    m_knownHostKey.trim2();
}

void SshSettings::getHostKeyAlg(XString& out) const { out.setFromUtf8(m_preferRsaHostKey ? "RSA" : "DSS"); }

void SshSettings::setHostKeyAlg(XString& v)
{
    StringBuffer s(v.getUtf8());
    m_preferRsaHostKey = s.containsSubstringNoCase("RSA");
}

SshTransport* SshSettings::newTransport(const char* hostUtf8, int port, LogBase& log) const
{
    SshTransport* t = SshTransport::createNewSshTransport();
    if (!t) {
        log.LogError("Failed to allocate memory for SSH transport");
        return nullptr;
    }
    applyLive(*t);
    t->setStringPropUtf8("forcecipher", m_forceCipher.getString());
    // An empty identification line would break the version exchange.
    if (m_clientIdentifier.getSize())
        t->setStringPropUtf8("clientversion", m_clientIdentifier.getString());
    t->setHostnameUtf8(hostUtf8);
    t->m_port = (uint32_t)port;
    return t;
}

void SshSettings::applyLive(SshTransport& t) const
{
    t.m_keepSessionLog = m_keepSessionLog;
    t.setIdleTimeoutMs(m_idleTimeoutMs);
    t.m_preferRsaHostKey = m_preferRsaHostKey;
    t.setStringPropUtf8("knownhostkey", m_knownHostKey.getString());
}

void SshSettings::applySocketOptions(const _clsTcp& tcp, SshTransport& t, LogBase& log)
{
    if (tcp.m_tcpNoDelay)
        t.setNoDelay(true, log);
    if (tcp.m_soRcvBuf)
        t.setSoRcvBuf((uint32_t)tcp.m_soRcvBuf, log);
    if (tcp.m_soSndBuf)
        t.setSoSndBuf((uint32_t)tcp.m_soSndBuf, log);
    t.logSocketOptions(log);
}

// ---------------------------------------------------------------- _clsSshClient

_clsSshClient::_clsSshClient() : m_transport(nullptr), m_disconnectCode(0)
{
    m_sshSettings.m_clientIdentifier.setString("SSH-2.0-PuTTY_Release_0.63");
}

_clsSshClient::~_clsSshClient()
{
    if (m_transport) {
        m_transport->decRefCount();
        m_transport = nullptr;
    }
}

void _clsSshClient::put_SoRcvBuf(int n)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "SoRcvBuf");
    m_soRcvBuf = n;
    if (m_transport)
        m_transport->setSoRcvBuf((uint32_t)n, m_log);
}

void _clsSshClient::put_SoSndBuf(int n)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "SoSndBuf");
    m_soSndBuf = n;
    if (m_transport)
        m_transport->setSoSndBuf((uint32_t)n, m_log);
}

void _clsSshClient::put_TcpNoDelay(bool b)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "TcpNoDelay");
    m_tcpNoDelay = b;
    if (b && m_transport)
        m_transport->setNoDelay(true, m_log);
}

void _clsSshClient::put_BandwidthThrottleUp(int n)
{
    CritSecExitor lock(this);
    m_bandwidthThrottleUp = n;
    if (m_transport)
        m_transport->setMaxSendBandwidth(n);
}

void _clsSshClient::put_BandwidthThrottleDown(int n)
{
    CritSecExitor lock(this);
    m_bandwidthThrottleDown = n;
    if (m_transport)
        m_transport->setMaxRecvBandwidth(n);
}

void _clsSshClient::get_ClientIdentifier(XString& out)
{
    CritSecExitor lock(this);
    out.setFromSbUtf8(m_sshSettings.m_clientIdentifier);
}

void _clsSshClient::put_ClientIdentifier(XString& v)
{
    CritSecExitor lock(this);
    m_sshSettings.m_clientIdentifier.setString(v.getUtf8());
}

void _clsSshClient::get_ForceCipher(XString& out)
{
    CritSecExitor lock(this);
    out.setFromSbUtf8(m_sshSettings.m_forceCipher);
}

void _clsSshClient::put_ForceCipher(XString& v)
{
    CritSecExitor lock(this);
    m_sshSettings.m_forceCipher.setString(v.getUtf8());
}

void _clsSshClient::get_HostKeyAlg(XString& out)
{
    CritSecExitor lock(this);
    m_sshSettings.getHostKeyAlg(out);
}

void _clsSshClient::put_HostKeyAlg(XString& v)
{
    CritSecExitor lock(this);
    m_sshSettings.setHostKeyAlg(v);
    if (m_transport)
        m_sshSettings.applyLive(*m_transport);
}

void _clsSshClient::get_HostKeyFingerprint(XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    if (!m_transport)
        return;
    StringBuffer v;
    m_transport->getStringPropUtf8("hostkeyfingerprint", v);
    out.setFromSbUtf8(v);
}

void _clsSshClient::get_KnownHostKey(XString& out)
{
    CritSecExitor lock(this);
    m_sshSettings.getKnownHostKey(out);
}

void _clsSshClient::put_KnownHostKey(XString& v)
{
    CritSecExitor lock(this);
    m_sshSettings.setKnownHostKey(v);
    if (m_transport)
        m_sshSettings.applyLive(*m_transport);
}

void _clsSshClient::put_IdleTimeoutMs(int ms)
{
    CritSecExitor lock(this);
    m_sshSettings.setIdleTimeoutMs(ms);
    if (m_transport)
        m_sshSettings.applyLive(*m_transport);
}

void _clsSshClient::put_KeepSessionLog(bool b)
{
    CritSecExitor lock(this);
    m_sshSettings.m_keepSessionLog = b;
    if (m_transport)
        m_sshSettings.applyLive(*m_transport);
}

void _clsSshClient::get_SessionLog(XString& out)
{
    CritSecExitor lock(this);
    StringBuffer s;
    if (m_transport)
        m_transport->getSessionLog(s);
    else
        s.append(m_savedSessionLog);
    out.setFromSbUtf8(s);
}

// ---------------------------------------------------------------- connecting

void _clsSshClient::enterSshContext(const char* name)
{
    enterContextBase(name);
    if (m_transport) {
        StringBuffer v;
        m_transport->getStringPropUtf8("serverversion", v);
        m_log.LogDataSb("SshVersion", v);
    }
}

SshTransport* _clsSshClient::newTransport(const StringBuffer& host, int port, LogBase& log)
{
    SshTransport* t = m_sshSettings.newTransport(host.getString(), port, log);
    if (!t)
        return nullptr;
    t->setMaxRecvBandwidth(m_bandwidthThrottleDown);
    t->setMaxSendBandwidth(m_bandwidthThrottleUp);
    return t;
}

bool _clsSshClient::connectTransport(SshTransport* t, bool keepFailedLog, SocketParams& sp, LogBase& log)
{
    if (!t->sshConnect(*this, sp, log)) {
        // A server that refuses early says why only in its DISCONNECT.
        takeDisconnect(*t);
        if (keepFailedLog) {
            m_savedSessionLog.clear();
            t->getSessionLog(m_savedSessionLog);
        }
        t->decRefCount();
        return false;
    }
    m_transport = t;
    SshSettings::applySocketOptions(*this, *t, log);
    return true;
}

void _clsSshClient::takeDisconnect(SshTransport& t)
{
    m_disconnectCode = t.m_disconnectCode;
    t.getStringPropUtf8("disconnectreason", m_disconnectReason);
}

void _clsSshClient::releaseTransport(bool saveLog)
{
    if (!m_transport)
        return;
    if (saveLog)
        saveSessionLog();
    m_transport->decRefCount();
    m_transport = nullptr;
}

void _clsSshClient::saveSessionLog()
{
    if (!m_transport)
        return;
    m_savedSessionLog.clear();
    m_transport->getSessionLog(m_savedSessionLog);
}

bool _clsSshClient::serverVersionContains(const char* text)
{
    return m_transport && m_transport->stringPropContainsUtf8("serverversion", text);
}
