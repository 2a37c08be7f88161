// The process-wide list of root certificates of the system store, with
// an index by subject DN. Created on first use under its own lock; freed for
// good at the end of the process.
#pragma once

#include <atomic>
#include <vector>

class Certificate;
class DataBuffer;
class ExtPtrArray;
class LogBase;
class StringBuffer;
class HashMap;
class VornCritSec;

class SysTrustedRoots {
public:
    // Creates the lock, list and index once; false once finalised or when
    // memory is exhausted.
    static bool checkInitialize();
    // Marks the list finalised, deletes it and its index under the lock,
    // then deletes the lock. Only the first call does anything.
    static void cleanupMemory();

    static bool isFinalized() { return m_finalized.load(); }
    // The number of roots held; 0 once finalised.
    static int getNumRoots();

    // The certificates of the system CA bundle, read on first use (again
    // after setBundlePath). False when the file cannot be read.
    static bool checkLoaded(LogBase& log);
    // The bundle file; default /etc/ssl/certs/ca-certificates.crt.
    static void setBundlePath(const char* path);
    // A system root with this subject DN, and exactly this DER when der is
    // not null; one reference for the caller, or null.
    static Certificate* findBySubjectDN(const StringBuffer& dn, const DataBuffer* der, LogBase& log);
    // Every system root with this subject DN, each with one reference for
    // the caller, appended to out.
    static void findAllBySubjectDN(const StringBuffer& dn, std::vector<Certificate*>& out, LogBase& log);

private:
    SysTrustedRoots() = delete;

    static std::atomic<VornCritSec*> m_critSec;
    static ExtPtrArray* m_roots;
    static HashMap* m_index;
    static std::atomic<bool> m_initialized;
    static std::atomic<bool> m_finalized;
    static bool m_loaded;
    static char m_bundlePath[1024];
};
