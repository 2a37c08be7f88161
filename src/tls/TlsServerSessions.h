// What a TLS server object keeps to resume its clients' sessions: the key
// its TLS 1.3 tickets are sealed under (RFC 8446 4.6.1: the ticket is the
// server's own sealed record of the session, opaque to the client), the
// tickets already taken back, and its TLS 1.2 sessions by id (RFC 5246
// 7.4.1.2). One per server identity (the listening object's certificate
// chain), shared by every connection it accepts; thread-safe.
//
// A ticket resumes once: a second ClientHello offering it gets a full
// handshake, so a ticket seen on the wire buys nothing (no 0-RTT is
// accepted, and with psk_dhe_ke every resumption agrees a fresh key). Both
// kinds live at most kLifetimeSeconds; the caches are bounded, and a full
// cache of used tickets refuses every ticket rather than forget one.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/DataBuffer.h"
#include "core/RefCountedObject.h"

class Aead;
class LogBase;

class TlsServerSessions : public RefCountedObject {
public:
    static constexpr uint32_t kLifetimeSeconds = 7200;
    // TLS 1.2 sessions kept, and used tickets remembered, at most.
    static constexpr unsigned kMaxSessions = 20000;
    static constexpr unsigned kMaxUsedTickets = 100000;
    // The certificates a client authenticated with travel in the ticket:
    // a chain whose DER passes this is not kept (no ticket is issued).
    static constexpr unsigned kMaxCertBytes = 16384;

    // One session as the server resumes it.
    struct Session {
        Session() { secret.setSecure(); }
        Session(const Session& o) : Session() { *this = o; }
        Session& operator=(const Session& o)
        {
            version = o.version;
            suite = o.suite;
            extendedMasterSecret = o.extendedMasterSecret;
            secret.secureClear();
            secret.append(o.secret);
            createdMs = o.createdMs;
            ageAdd = o.ageAdd;
            clientCerts = o.clientCerts;
            return *this;
        }
        // 0x0303 or 0x0304, and the suite.
        uint16_t version = 0;
        uint16_t suite = 0;
        // TLS 1.2: made with the extended master secret.
        bool extendedMasterSecret = false;
        // The master secret (TLS 1.2) or the ticket's PSK (TLS 1.3).
        DataBuffer secret;
        // When the session's full handshake completed (ms since the epoch).
        int64_t createdMs = 0;
        // TLS 1.3: the ticket's age_add.
        uint32_t ageAdd = 0;
        // The DER of the certificates the client sent, its own first.
        std::vector<std::string> clientCerts;
    };

    // A new object with a fresh ticket key; null when memory or the random
    // source fails. One reference, the caller's.
    static TlsServerSessions* createNew(LogBase& log);
    ~TlsServerSessions() override;

    // ---- TLS 1.3 tickets ----
    // The ticket that stands for the session: the key's name, a nonce that
    // also names the ticket, and the session sealed under AES-256-GCM.
    // False when the session cannot travel in one (certificates too long).
    bool sealTicket(const Session& s, DataBuffer& ticket, LogBase& log);
    // The session a ticket stands for, when this object sealed it, it is
    // within its lifetime and not yet taken back; ticketId gets its name
    // for takeTicket. False, logged, otherwise.
    bool openTicket(const unsigned char* ticket, unsigned len, Session& out, std::string& ticketId, LogBase& log);
    // Marks the ticket used; false when it already was (another
    // connection took it first) or the cache of used tickets is full.
    bool takeTicket(const std::string& ticketId, int64_t createdMs);

    // ---- TLS 1.2 session ids ----
    // Keeps the session under the id (the ServerHello's); false when it
    // cannot be kept.
    bool storeSession(const DataBuffer& id, const Session& s);
    // The session kept under the id, within its lifetime.
    bool findSession(const DataBuffer& id, Session& out);
    void removeSession(const DataBuffer& id);

    static int64_t nowMs();

private:
    TlsServerSessions();

    std::mutex m_lock;
    Aead* m_ticketAead;
    unsigned char m_keyName[16];
    // Used tickets: name -> when the ticket expires (ms).
    std::unordered_map<std::string, int64_t> m_usedTickets;
    // TLS 1.2 sessions, oldest first, and their index by id.
    struct Entry {
        std::string id;
        Session session;
    };
    std::list<Entry> m_sessions;
    std::map<std::string, std::list<Entry>::iterator> m_byId;
};
