// MD5 (RFC 1321).
#pragma once

#include <cstdint>

class StringBuffer;
class DataBuffer;
class _vnBufferSet;
class DataSource;
class LogBase;
class ProgressMonitor;

class Md5 {
public:
    Md5();
    virtual ~Md5();

    // Null when memory is short.
    static Md5* createNewObject();

    void initialize();
    // Null data or a zero length does nothing.
    void update(const unsigned char* data, unsigned int len);
    // Writes 16 bytes; the engine must be re-initialised before reuse.
    void final(unsigned char* digest);

    // Forks a running digest: finishing the copy leaves other running.
    void copyFrom(const Md5& other);

    // One-shot forms; each resets first and writes 16 bytes to digest.
    void digestString(const StringBuffer& s, unsigned char* digest);
    void digestBytes(const unsigned char* data, unsigned int len, unsigned char* digest);
    void digestBufferSet(_vnBufferSet& set, unsigned char* digest);
    void digestData(const DataBuffer& data, unsigned char* digest);

    // Resets, hashes the source to its end and writes 16 bytes to digest.
    // False when the chunk buffer cannot be allocated or the monitor aborts;
    // a failed read ends the input. copy, when given, receives every byte.
    bool digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, unsigned char* digest,
                          DataBuffer* copy);

    // Appends two lower-case hex digits per byte; nothing when count <= 0.
    static void toHex(unsigned char* bytes, int count, StringBuffer& out);

private:
    void MD5Transform(const unsigned char* blocks, unsigned int numBlocks);

    uint32_t m_state[4];
    uint32_t m_count[2];  // bit count, low word first
    unsigned char m_buffer[64];
};
