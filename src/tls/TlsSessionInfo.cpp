/*
 * Wipes and copies saved client sessions, and keeps them in one process-wide list, ordered by
 * latest store and guarded by a single mutex. A put places its own copy at the front and trims the
 * list from the back. A take looks the key up, removes the entry and hands out a copy when its age
 * allows, so one put serves at most one take.
 */
#include "tls/TlsSessionInfo.h"

#include <ctime>
#include <list>
#include <mutex>
#include <utility>

TlsSessionInfo::TlsSessionInfo() : m_majorVersion(0), m_minorVersion(0), m_extendedMasterSecret(false), m_group(0), m_created(0)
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
    m_extendedMasterSecret = false;
    m_group = 0;
    m_serverCerts.clear();
    m_created = 0;
    m_tls13 = false;
    m_ticket.clear();
    m_psk.secureClear();
    m_ticketAgeAdd = m_ticketLifetime = 0;
    m_ticketReceivedMs = 0;
}

bool TlsSessionInfo::copyFrom(const TlsSessionInfo& other)
{
    // This test must come before the wipe: copying an object onto itself would otherwise clear the
    // very data about to be copied.
    if (&other == this)
        return true;
    clearSessionInfo();
    m_majorVersion = other.m_majorVersion;
    m_minorVersion = other.m_minorVersion;
    m_cipherSuite[0] = other.m_cipherSuite[0];
    m_cipherSuite[1] = other.m_cipherSuite[1];
    m_extendedMasterSecret = other.m_extendedMasterSecret;
    m_group = other.m_group;
    m_serverCerts = other.m_serverCerts;
    m_created = other.m_created;
    m_tls13 = other.m_tls13;
    m_ticket.append(other.m_ticket);
    m_psk.setSecure();
    m_psk.append(other.m_psk);
    m_ticketAgeAdd = other.m_ticketAgeAdd;
    m_ticketLifetime = other.m_ticketLifetime;
    m_ticketReceivedMs = other.m_ticketReceivedMs;
    return m_sessionId.append(other.m_sessionId) && m_savedMasterSecret.append(other.m_savedMasterSecret);
}

namespace {

struct Entry {
    std::string key;
    TlsSessionInfo session;
};

std::mutex g_lock;
// Most recently stored first.
std::list<Entry>& entries()
{
    // Never deleted, so the list stays usable by code that still runs while static objects are
    // destroyed at exit.
    static std::list<Entry>* e = new std::list<Entry>();
    return *e;
}

}  // namespace

bool TlsSessionCache::take(const std::string& key, TlsSessionInfo& out)
{
    std::lock_guard<std::mutex> lock(g_lock);
    auto& list = entries();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->key != key)
            continue;
        // In whole seconds. The age is negative when the clock was set back since the session was
        // made, and such a session is refused. A ticket with a lifetime of 600 made at 1000 is
        // still given out at 1600, but not at 1601.
        int64_t age = (int64_t)time(nullptr) - it->session.m_created;
        int64_t maxAge = it->session.isTls13Ticket() ? (int64_t)it->session.m_ticketLifetime : kMaxAgeSeconds;
        bool ok = age >= 0 && age <= maxAge && out.copyFrom(it->session);
        // Erased whether or not it was usable, so a stale entry is not found again.
        list.erase(it);
        return ok;
    }
    return false;
}

void TlsSessionCache::put(const std::string& key, const TlsSessionInfo& session)
{
    std::lock_guard<std::mutex> lock(g_lock);
    auto& list = entries();
    // Keeps each key in the list once; take and remove rely on that when they stop at the first
    // match.
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->key == key) {
            list.erase(it);
            break;
        }
    list.emplace_front();
    list.front().key = key;
    // When the copy fails the half-filled entry goes, and the key is left with no session, as the
    // older one was erased above.
    if (!list.front().session.copyFrom(session))
        list.pop_front();
    while (list.size() > kMaxEntries)
        list.pop_back();
}

void TlsSessionCache::remove(const std::string& key)
{
    std::lock_guard<std::mutex> lock(g_lock);
    auto& list = entries();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->key == key) {
            list.erase(it);
            return;
        }
}

void TlsSessionCache::clearAll()
{
    std::lock_guard<std::mutex> lock(g_lock);
    entries().clear();
}
