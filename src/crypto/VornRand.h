// The library's one random source: an R250 shift-register table seeded
// through Fortuna from the system random device, one state per process
// under one recursive lock. Every key, IV, salt, nonce and random padding
// byte of the library is drawn here.
#pragma once

#include <atomic>
#include <cstdint>

class DataBuffer;
class StringBuffer;
class LogBase;
class VornCritSec;
class _vnPrngFortuna;

class VornRand {
public:
    // False once finalised; otherwise initialises on first use and says
    // whether the lock exists.
    static bool checkInitialize();
    static bool checkInitialize2(LogBase& log);

    // Append n random bytes; true for n = 0.
    static bool randomBytes(unsigned n, DataBuffer& out);
    static bool randomBytes2(unsigned n, DataBuffer& out, LogBase& log);
    // Append n random bytes, none of them 0.
    static bool randomNonZeroBytes2(unsigned n, DataBuffer& out, LogBase& log);

    // One 32-bit word; 0 when the source is unavailable.
    static uint32_t randomUnsignedLong();
    // lo..hi inclusive; lo when the source is unavailable or lo == hi.
    static int randomInt(int lo, int hi);
    // Process-wide counter: 1, 2, ..., 0xFFFFFFFF, 1, ...; never 0 while the
    // source is available.
    static uint32_t getUniqueCounter32();

    // SHA-256 of the table as base64 (the table itself never leaves).
    static bool prngExportEntropy(StringBuffer& out, LogBase& log);
    static bool prngImportEntropy(const StringBuffer& text, LogBase& log);
    static bool prngReseed(const DataBuffer& seed);

    // Finalises the source for good and frees its lock. Call only when no
    // other thread will draw again.
    static void cleanupMemory();

private:
    VornRand() = delete;

    static bool reseed(const DataBuffer& seed);
    static bool reseedWithR250Table(DataBuffer& bytes);
    static uint32_t r250Step();
    static uint32_t nextWord();
    static bool refillWhitening();
    static void feedWhitener(const unsigned char* data, unsigned n);

public:
    // Process-wide state; defined in VornRand.cpp.
    static uint32_t IL_R250Table[250];
    static int IL_R250RandomIndex1;
    static int IL_R250RandomIndex2;
    static const unsigned char IL_R250IncrementTable[250];
    static std::atomic<bool> m_initialized;
    static std::atomic<bool> m_initializing;
    static std::atomic<bool> m_finalized;
    static std::atomic<VornCritSec*> m_critSec;
    static uint32_t m_counter32;
};
