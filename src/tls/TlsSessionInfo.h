// A saved TLS session that a later client connection can resume: the
// session id the server gave, its master secret, and the version and
// cipher suite it was made with, which a resumption keeps (RFC 5246
// 7.4.1.3).
#pragma once

#include "core/DataBuffer.h"
#include "core/VornObject.h"

class TlsSessionInfo : public VornObject {
public:
    TlsSessionInfo();
    ~TlsSessionInfo() override;

    // Wipes both buffers and forgets the version and suite.
    void clearSessionInfo();
    bool isEmpty() const { return m_sessionId.getSize() == 0 || m_savedMasterSecret.getSize() != 48; }
    bool copyFrom(const TlsSessionInfo& other);

    DataBuffer m_sessionId;
    DataBuffer m_savedMasterSecret;
    // 0 when not known: a session saved without them is never resumed.
    unsigned m_majorVersion;
    unsigned m_minorVersion;
    unsigned char m_cipherSuite[2];
};
