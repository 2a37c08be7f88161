// MD4 (RFC 1320).
#pragma once

#include <cstdint>

class DataBuffer;
class DataSource;
class LogBase;
class ProgressMonitor;

class Md4 {
public:
    Md4();
    virtual ~Md4();

    static Md4* createNewObject();

    void initialize();
    // A zero length does nothing.
    void update(const unsigned char* data, unsigned int len);
    // Writes 16 bytes; the engine must be re-initialised before reuse.
    void final(unsigned char* digest);

    // Reset, feed, append the 16 bytes to out (not cleared).
    void md4_db(const DataBuffer& in, DataBuffer& out);
    // Reset, feed, write 16 bytes at digest; nothing when digest is null.
    void md4_db2(const DataBuffer& in, unsigned char* digest);

    // Resets, hashes the source to its end and writes 16 bytes to digest;
    // false at once for a null digest, and on an abort or a failed allocation.
    bool digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, unsigned char* digest,
                          DataBuffer* copy);

private:
    void transform(const unsigned char* blocks, unsigned int numBlocks);
    static void decode(uint32_t* out, const unsigned char* in, unsigned int len);

    uint32_t m_state[4];
    uint32_t m_count[2];  // bit count, low word first
    unsigned char m_buffer[64];
};
