// The HTTP disk cache. For now only its process-wide table of locked cache
// files: created on first use, finalised at the end of the process, after
// which saves, fetches and expiry updates fail.
#pragma once

#include <atomic>

class HashMap;
class VornCritSec;

class ClsCache {
public:
    static constexpr int kOpenFilesTableSize = 100;

    // Creates the lock and the table once; false once finalised or when
    // memory is exhausted.
    static bool checkInitialize();
    // Marks the table finalised, deletes it under its lock, then deletes the
    // lock. Only the first call does anything.
    static void cleanupMemory();

    static bool isFinalized() { return m_finalized.load(); }

private:
    static std::atomic<bool> m_initialized;
    static std::atomic<bool> m_finalized;
    static std::atomic<VornCritSec*> m_fileCritSec;
    static HashMap* m_openFiles;
};
