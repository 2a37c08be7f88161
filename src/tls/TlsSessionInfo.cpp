#include "tls/TlsSessionInfo.h"

TlsSessionInfo::TlsSessionInfo() : m_majorVersion(0), m_minorVersion(0)
{
    m_cipherSuite[0] = m_cipherSuite[1] = 0;
    m_sessionId.setSecure();
    m_savedMasterSecret.setSecure();
}

TlsSessionInfo::~TlsSessionInfo() { clearSessionInfo(); }

void TlsSessionInfo::clearSessionInfo()
{
    m_sessionId.secureClear();
    m_savedMasterSecret.secureClear();
    m_majorVersion = m_minorVersion = 0;
    m_cipherSuite[0] = m_cipherSuite[1] = 0;
}

bool TlsSessionInfo::copyFrom(const TlsSessionInfo& other)
{
    clearSessionInfo();
    m_majorVersion = other.m_majorVersion;
    m_minorVersion = other.m_minorVersion;
    m_cipherSuite[0] = other.m_cipherSuite[0];
    m_cipherSuite[1] = other.m_cipherSuite[1];
    return m_sessionId.append(other.m_sessionId) && m_savedMasterSecret.append(other.m_savedMasterSecret);
}
