// A saved TLS session (the session id the server gave and its master
// secret) that a later client connection can resume.
#pragma once

#include "core/DataBuffer.h"
#include "core/VornObject.h"

class TlsSessionInfo : public VornObject {
public:
    TlsSessionInfo();
    ~TlsSessionInfo() override;

    // Wipes both buffers.
    void clearSessionInfo();
    bool isEmpty() const { return m_sessionId.getSize() == 0 || m_savedMasterSecret.getSize() != 48; }
    bool copyFrom(const TlsSessionInfo& other);

    DataBuffer m_sessionId;
    DataBuffer m_savedMasterSecret;
};
