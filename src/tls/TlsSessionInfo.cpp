#include "tls/TlsSessionInfo.h"

TlsSessionInfo::TlsSessionInfo()
{
    m_sessionId.setSecure();
    m_savedMasterSecret.setSecure();
}

TlsSessionInfo::~TlsSessionInfo() { clearSessionInfo(); }

void TlsSessionInfo::clearSessionInfo()
{
    m_sessionId.secureClear();
    m_savedMasterSecret.secureClear();
}

bool TlsSessionInfo::copyFrom(const TlsSessionInfo& other)
{
    clearSessionInfo();
    return m_sessionId.append(other.m_sessionId) && m_savedMasterSecret.append(other.m_savedMasterSecret);
}
