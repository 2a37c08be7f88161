// The process-wide list of root certificates the application trusts, with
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

class TrustedRoots {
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

    // Adds a root (one reference taken; a certificate with the same DER is
    // held once). False once finalised or when memory fails.
    static bool addCertificate(Certificate* cert, LogBase& log);
    // Drops every root.
    static void removeAll();
    // Makes the certificates of holders (an array of CertificateHolder; a
    // DER given twice is held once) the whole list in one step under the
    // lock, so a lookup meanwhile sees the old list or the new one. False,
    // with the old list kept, once finalised or when memory fails.
    static bool replaceAll(ExtPtrArray& holders, LogBase& log);
    // True when a root whose subject DN text equals dn is held; its DER is
    // appended to der. False when the list is not loaded, finalised or
    // does not have the DN.
    static bool isTrustedRoot(const StringBuffer& dn, DataBuffer& der, LogBase& log);
    // The root with this subject DN and exactly this DER; one reference for
    // the caller, or null.
    static Certificate* findRoot(const StringBuffer& dn, const DataBuffer* der);
    // Every root with this subject DN (re-keyed roots share one), each
    // with one reference for the caller, appended to out.
    static void findRoots(const StringBuffer& dn, std::vector<Certificate*>& out);
    // Root i with one reference for the caller, or null.
    static Certificate* getRoot(int i);

private:
    TrustedRoots() = delete;

    static std::atomic<VornCritSec*> m_critSec;
    static ExtPtrArray* m_roots;
    static HashMap* m_index;
    static std::atomic<bool> m_initialized;
    static std::atomic<bool> m_finalized;
};
