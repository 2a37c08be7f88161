// SHA-1 (FIPS 180-4).
#pragma once

#include <cstdint>

class StringBuffer;
class DataBuffer;
class _vnBufferSet;
class DataSource;
class LogBase;
class ProgressMonitor;

class Sha1 {
public:
    // Every field zero: initialize() must come before the first process().
    Sha1();
    virtual ~Sha1();

    static Sha1* createNewObject();

    void initialize();
    // Null data or a zero length does nothing.
    void process(const unsigned char* data, unsigned int len);
    // Writes the 20-byte digest; a null out leaves the state untouched.
    void finalize(unsigned char* out);
    // Appends the 20-byte digest, or with fold the 8-byte RFC 2289 fold.
    void finalize(DataBuffer& out, bool fold);

    // Forks a running digest, buffered bytes included.
    void copyFrom(const Sha1& other);

    // Compresses the block buffer into h0..h4.
    void compress();

    // One-call digests; each appends 20 bytes to out.
    static void sha1_db(const DataBuffer& in, DataBuffer& out);
    static void sha1_bytes(const unsigned char* data, unsigned int len, DataBuffer& out);
    static void sha1_sb(const StringBuffer& in, DataBuffer& out);
    static void sha1_bufferSet(_vnBufferSet& set, DataBuffer& out);
    // Replaces out with the digest of the source read to its end. False when
    // the read buffer cannot be allocated (out empty) or on an abort (out
    // then holds the digest of the bytes consumed so far).
    static bool digestDataSource(DataSource& src, ProgressMonitor* pm, LogBase& log, DataBuffer& out,
                                 DataBuffer* copy);

    // The compression function over whole 64-byte blocks on five state
    // words; also the engine of Sha2's variant 160.
    static void compressBlocks(uint32_t* hv, const unsigned char* blocks, unsigned int numBlocks);

private:
    void finish();

    uint64_t m_bitLen;
    uint32_t m_h[5];
    uint32_t m_count;
    unsigned char m_block[64];
};
