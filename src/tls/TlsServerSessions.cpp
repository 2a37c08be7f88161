/*
 * Keeps TLS server sessions for resumption in two ways: sealed into a ticket that the client
 * carries, or held in memory under a session id. A ticket is the session written as a flat record
 * and encrypted with a random key made once per object, so another object cannot open it. Opening
 * a ticket does not use it up; takeTicket records that, and its result decides which of two racing
 * connections may resume. One mutex guards the stored sessions, their id index and the used
 * tickets, while the ticket key is set up before the object is handed out.
 */
#include "tls/TlsServerSessions.h"

#include <cstring>
#include <ctime>
#include <memory>

#include "crypto/Aead.h"
#include "crypto/CryptoWipe.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"

namespace {

const unsigned kNonceLen = 12;
const unsigned kTagLen = 16;
const unsigned kNameLen = 16;
// Version, suite, flags, created, age_add, secret length, certificate count.
const unsigned kFixedLen = 2 + 2 + 1 + 8 + 4 + 1 + 1;

void putU64(uint64_t v, DataBuffer& out)
{
    out.appendUint32_be((uint32_t)(v >> 32));
    out.appendUint32_be((uint32_t)v);
}

// Reads the sealed form back; false for anything this object did not write.
bool parseSession(const unsigned char* p, unsigned len, TlsServerSessions::Session& s)
{
    if (len < kFixedLen)
        return false;
    auto u16 = [&](unsigned at) { return (unsigned)((p[at] << 8) | p[at + 1]); };
    auto u32 = [&](unsigned at) {
        return ((uint32_t)p[at] << 24) | ((uint32_t)p[at + 1] << 16) | ((uint32_t)p[at + 2] << 8) | p[at + 3];
    };
    s.version = (uint16_t)u16(0);
    s.suite = (uint16_t)u16(2);
    s.extendedMasterSecret = (p[4] & 1) != 0;
    s.createdMs = (int64_t)(((uint64_t)u32(5) << 32) | u32(9));
    s.ageAdd = u32(13);
    unsigned pos = 17;
    unsigned secretLen = p[pos++];
    // The extra 1 is the certificate count byte after the secret. With len 19 and secretLen 1, pos
    // is 18 and one byte is left where two are needed, so the record is refused. Since pos never
    // passes len, the unsigned subtraction cannot wrap.
    if (secretLen == 0 || len - pos < secretLen + 1u)
        return false;
    s.secret.clear();
    s.secret.setSecure();
    s.secret.append(p + pos, secretLen);
    pos += secretLen;
    unsigned n = p[pos++];
    s.clientCerts.clear();
    for (unsigned i = 0; i < n; ++i) {
        if (len - pos < 3)
            return false;
        unsigned dl = ((unsigned)p[pos] << 16) | ((unsigned)p[pos + 1] << 8) | p[pos + 2];
        pos += 3;
        if (dl == 0 || len - pos < dl)
            return false;
        s.clientCerts.emplace_back((const char*)p + pos, dl);
        pos += dl;
    }
    // Leftover bytes after the last certificate make the record invalid.
    return pos == len;
}

}  // namespace

// Wall-clock milliseconds: 1 s and 500000000 ns give 1500. Session ages are differences from this
// clock, so createdMs has to be on it too, and a clock step changes them.
int64_t TlsServerSessions::nowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

TlsServerSessions::TlsServerSessions() : m_ticketAead(nullptr) { std::memset(m_keyName, 0, sizeof(m_keyName)); }

TlsServerSessions::~TlsServerSessions()
{
    delete m_ticketAead;
    for (Entry& e : m_sessions)
        e.session.secret.secureClear();
}

TlsServerSessions* TlsServerSessions::createNew(LogBase& log)
{
    std::unique_ptr<TlsServerSessions> s(new (std::nothrow) TlsServerSessions());
    if (!s)
        return nullptr;
    DataBuffer key;
    key.setSecure();
    s->m_ticketAead = Aead::create(AEAD_AES_256_GCM);
    // One draw of 48 bytes supplies both values: the first 32 are the AES-256 key, the last 16 the
    // public name that starts each ticket.
    if (!s->m_ticketAead || !VornRand::randomBytes2(32 + kNameLen, key, log) || key.getSize() != 32 + kNameLen ||
        !s->m_ticketAead->setKey(key.getData2(), 32)) {
        log.LogError("Failed to make the server's session ticket key.");
        return nullptr;
    }
    std::memcpy(s->m_keyName, key.getData2() + 32, kNameLen);
    key.secureClear();
    s->incRefCount();
    return s.release();
}

bool TlsServerSessions::sealTicket(const Session& s, DataBuffer& ticket, LogBase& log)
{
    ticket.clear();
    size_t certBytes = 0;
    for (const std::string& c : s.clientCerts)
        certBytes += 3 + c.size();
    // The secret's length and the certificate count are each stored in one byte, hence the limit
    // of 255. An empty secret is refused here because parseSession would reject it.
    if (certBytes > kMaxCertBytes || s.clientCerts.size() > 255 || s.secret.getSize() == 0 ||
        s.secret.getSize() > 255) {
        if (log.m_verboseTls)
            log.LogInfo("The session is not kept in a ticket: its client certificates are too long.");
        return false;
    }
    DataBuffer plain;
    plain.setSecure();
    plain.appendUint16_be(s.version);
    plain.appendUint16_be(s.suite);
    plain.appendChar(s.extendedMasterSecret ? 1 : 0);
    putU64((uint64_t)s.createdMs, plain);
    plain.appendUint32_be(s.ageAdd);
    plain.appendChar((unsigned char)s.secret.getSize());
    plain.append(s.secret);
    plain.appendChar((unsigned char)s.clientCerts.size());
    for (const std::string& c : s.clientCerts) {
        unsigned n = (unsigned)c.size();
        // Three bytes, high byte first: a 700-byte certificate is written as 0, 2, 188.
        plain.appendChar((unsigned char)(n >> 16));
        plain.appendChar((unsigned char)(n >> 8));
        plain.appendChar((unsigned char)n);
        plain.append(c.data(), n);
    }
    DataBuffer nonce;
    // A fresh nonce for each ticket is essential, as GCM loses its protection when one repeats
    // under the same key. The nonce also serves as the ticket's id in openTicket.
    if (!VornRand::randomBytes2(kNonceLen, nonce, log) || nonce.getSize() != kNonceLen)
        return false;
    ticket.append(m_keyName, kNameLen);
    ticket.append(nonce);
    // Ciphertext and tag go in after the name and nonce, at offset 28. A 48-byte secret without
    // certificates makes 67 plain bytes, so the ticket is 16 + 12 + 67 + 16 = 111 bytes.
    unsigned at = ticket.getSize();
    ticket.appendCharN(0, plain.getSize() + kTagLen);
    // The key's name is authenticated with the session: a ticket of another
    // key that happens to open is still refused.
    if (!m_ticketAead->seal(nonce.getData2(), kNonceLen, m_keyName, kNameLen, plain.getData2(), plain.getSize(),
                            ticket.getData2() + at, kTagLen)) {
        ticket.clear();
        return false;
    }
    return true;
}

// True means the ticket is genuine, in date and not yet used, but it still has to be claimed with
// takeTicket. The out session can be filled even when the result is false.
bool TlsServerSessions::openTicket(const unsigned char* ticket, unsigned len, Session& out, std::string& ticketId,
                                   LogBase& log)
{
    ticketId.clear();
    // The length test comes first: it keeps memcmp within the ticket and the ctLen subtractions
    // below from wrapping.
    if (len < kNameLen + kNonceLen + kFixedLen + kTagLen || std::memcmp(ticket, m_keyName, kNameLen) != 0) {
        if (log.m_verboseTls)
            log.LogInfo("The ticket is not one of this server's.");
        return false;
    }
    const unsigned char* nonce = ticket + kNameLen;
    unsigned ctLen = len - kNameLen - kNonceLen;
    DataBuffer plain;
    plain.setSecure();
    plain.appendCharN(0, ctLen - kTagLen);
    if (!m_ticketAead->open(nonce, kNonceLen, m_keyName, kNameLen, nonce + kNonceLen, ctLen, plain.getData2(),
                            kTagLen) ||
        !parseSession(plain.getData2(), plain.getSize(), out)) {
        log.LogError("The session ticket does not open under the server's ticket key.");
        return false;
    }
    int64_t age = nowMs() - out.createdMs;
    // A negative age means the clock now reads earlier than at creation, and such a ticket is
    // refused too.
    if (age < 0 || age > (int64_t)kLifetimeSeconds * 1000) {
        log.LogInfo("The session ticket has expired.");
        return false;
    }
    ticketId.assign((const char*)nonce, kNonceLen);
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_usedTickets.count(ticketId)) {
        log.LogInfo("The session ticket was used before: a ticket resumes once.");
        return false;
    }
    return true;
}

// Claims the ticket in one step under the lock: emplace fails for an id already present, so of two
// connections that both passed openTicket only one gets true.
bool TlsServerSessions::takeTicket(const std::string& ticketId, int64_t createdMs)
{
    std::lock_guard<std::mutex> lock(m_lock);
    int64_t now = nowMs();
    if (m_usedTickets.size() >= kMaxUsedTickets) {
        // Entries are swept only when the table is full. One is dropped once its expiry is before
        // now, which is when openTicket refuses the ticket by age anyway, so forgetting it cannot
        // allow a second use.
        for (auto it = m_usedTickets.begin(); it != m_usedTickets.end();)
            it = it->second < now ? m_usedTickets.erase(it) : std::next(it);
        // With the table full of unexpired entries, the new ticket is refused rather than an old
        // one forgotten.
        if (m_usedTickets.size() >= kMaxUsedTickets)
            return false;
    }
    return m_usedTickets.emplace(ticketId, createdMs + (int64_t)kLifetimeSeconds * 1000).second;
}

bool TlsServerSessions::storeSession(const DataBuffer& id, const Session& s)
{
    if (id.getSize() == 0 || id.getSize() > 32)
        return false;
    std::string key((const char*)id.getData2(), id.getSize());
    std::lock_guard<std::mutex> lock(m_lock);
    // An id already in use keeps its first session; nothing is overwritten.
    if (m_byId.count(key))
        return false;
    // New entries go to the back, so the front is the oldest stored, and lookups do not change
    // that order. The index entry goes first, while the front's id can still be read.
    while (m_sessions.size() >= kMaxSessions) {
        m_byId.erase(m_sessions.front().id);
        m_sessions.front().session.secret.secureClear();
        m_sessions.pop_front();
    }
    m_sessions.emplace_back();
    Entry& e = m_sessions.back();
    e.id = key;
    e.session = s;
    e.session.secret.setSecure();
    m_byId[key] = std::prev(m_sessions.end());
    return true;
}

bool TlsServerSessions::findSession(const DataBuffer& id, Session& out)
{
    if (id.getSize() == 0)
        return false;
    std::string key((const char*)id.getData2(), id.getSize());
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_byId.find(key);
    if (it == m_byId.end())
        return false;
    // Expired sessions are dropped when they are looked up; otherwise they stay until evicted or
    // removed.
    int64_t age = nowMs() - it->second->session.createdMs;
    if (age < 0 || age > (int64_t)kLifetimeSeconds * 1000) {
        it->second->session.secret.secureClear();
        // The list entry is erased before the index entry, because it->second is unusable once the
        // index entry is gone.
        m_sessions.erase(it->second);
        m_byId.erase(it);
        return false;
    }
    // The caller gets a copy made under the lock, and the stored session remains available for
    // later lookups.
    out = it->second->session;
    return true;
}

// An unknown or already evicted id is simply ignored.
void TlsServerSessions::removeSession(const DataBuffer& id)
{
    std::string key((const char*)id.getData2(), id.getSize());
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_byId.find(key);
    if (it == m_byId.end())
        return;
    it->second->session.secret.secureClear();
    m_sessions.erase(it->second);
    m_byId.erase(it);
}
