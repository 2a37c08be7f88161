// A saved TLS session that a later client connection can resume: the
// session id the server gave, its master secret, and the version, cipher
// suite and extended_master_secret it was made with, which a resumption
// keeps (RFC 5246 7.4.1.3, RFC 7627 5.3). A session the client keeps for
// itself also holds the certificates the server sent, so that a resumed
// connection checks them as the first one did.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/VornObject.h"

class TlsSessionInfo : public VornObject {
public:
    TlsSessionInfo();
    ~TlsSessionInfo() override;

    // Wipes both buffers and forgets the version, suite and certificates.
    void clearSessionInfo();
    bool isEmpty() const
    {
        return (m_sessionId.getSize() == 0 || m_savedMasterSecret.getSize() != 48) && !isTls13Ticket();
    }
    bool copyFrom(const TlsSessionInfo& other);

    DataBuffer m_sessionId;
    DataBuffer m_savedMasterSecret;
    // 0 when not known: a session saved without them is never resumed.
    unsigned m_majorVersion;
    unsigned m_minorVersion;
    unsigned char m_cipherSuite[2];
    bool m_extendedMasterSecret;
    // The key exchange group of the session's full handshake (0: none).
    unsigned m_group;
    // The DER of the certificates the server sent, its own first.
    std::vector<std::string> m_serverCerts;
    // When the session was made (seconds since the epoch).
    int64_t m_created;
    // A TLS 1.3 ticket (RFC 8446 4.6.1): the ticket, the PSK it stands for,
    // its age_add and lifetime, and when it came (ms since the epoch).
    bool m_tls13 = false;
    DataBuffer m_ticket;
    DataBuffer m_psk;
    uint32_t m_ticketAgeAdd = 0;
    uint32_t m_ticketLifetime = 0;
    int64_t m_ticketReceivedMs = 0;
    bool isTls13Ticket() const { return m_tls13 && m_ticket.getSize() && m_psk.getSize(); }
};

// The sessions a client keeps for itself, one per host, port and TLS
// settings, so that the next connection with the same settings resumes
// (RFC 8446 C.4: a session is used once and then replaced by the one the
// resumed handshake gives). Process-wide, bounded, thread-safe.
class TlsSessionCache {
public:
    // Sessions kept at most, and their longest life.
    static constexpr unsigned kMaxEntries = 256;
    static constexpr int64_t kMaxAgeSeconds = 2 * 3600;

    // Takes the session stored under the key out of the cache into out;
    // false when there is none (or it is too old).
    static bool take(const std::string& key, TlsSessionInfo& out);
    // Stores a copy under the key, replacing what was there.
    static void put(const std::string& key, const TlsSessionInfo& session);
    static void remove(const std::string& key);
    // Forgets every session (the tests start from nothing).
    static void clearAll();
};
