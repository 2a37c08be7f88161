/*
 * Allocates the result buffers of cipher operations and stretches a caller's state buffer until it
 * can hold a chaining block.
 */
#include "crypto/CipherResult.h"

#include "core/DataBuffer.h"
#include "frame/LogBase.h"

DataBuffer* newCipherResult(unsigned n, int failurePoint, LogBase& log)
{
    const unsigned want = n + 32;
    DataBuffer* db = nullptr;
    // An n of 4294967290 wraps to a want of 26; allocation is skipped then.
    if (want > n) {
        db = DataBuffer::createNewObject();
        if (db && !db->ensureBuffer(want)) {
            delete db;
            db = nullptr;
        }
    }
    if (!db) log.MemoryAllocFailed(failurePoint, want);
    return db;
}

unsigned char* chainOf(DataBuffer& state, unsigned n)
{
    if (state.getSize() < n && !state.appendCharN(0, n - state.getSize()))
        return nullptr;
    return state.getData2();
}
