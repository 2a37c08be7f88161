// The process-wide host-name-to-address cache of the connect sequence. Two
// generations of entries: inserts go to the newer one, which becomes the
// older one after 800 inserts, so the cache stays bounded without a sweep.
// Everything is static; the lock is created on first use.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/StringBuffer.h"
#include "core/VornObject.h"

class HashMap;
class VornCritSec;

// One cached answer.
class DnsCacheRecord : public NonRefCountedObj {
public:
    DnsCacheRecord() : m_insertTick(0) {}
    ~DnsCacheRecord() override;

    StringBuffer m_ipText;
    uint32_t m_insertTick;
};

class DnsCache {
public:
    static constexpr int kNumBuckets = 1000;
    static constexpr int kRotateAfter = 800;

    // Clears out; true with the cached address text of host when caching is
    // on and an entry that has not expired is present. An expired entry is
    // dropped.
    static bool dnsCacheLookup(const char* host, StringBuffer& out);
    // Records host -> ipText; a null host only rotates the generations.
    static void dnsCacheInsert(const char* host, const char* ipText);
    // Empties both generations.
    static void dnsCacheClear();
    // Frees everything and switches the cache off for good.
    static void cleanupMemory();

    // First-use set-up; false once finalised or when the lock cannot be made.
    static bool checkInitialize();
    static bool isDnsCachingReady();
    static bool isFinalized() { return m_finalized.load(); }

    // Switches read and written directly by the global settings.
    static bool m_dnsCachingEnabled;
    // 0: entries never expire.
    static unsigned int m_timeToLiveMs;

private:
    DnsCache() = delete;

    static std::atomic<VornCritSec*> m_critSec;
    static HashMap* m_new;
    static int m_newCount;
    static HashMap* m_old;
    static std::atomic<bool> m_initialized;
    static std::atomic<bool> m_finalized;
};
