// MD2 (RFC 1319).
#pragma once

#include <cstdint>

class StringBuffer;
class DataBuffer;
class _vnBufferSet;
class DataSource;
class LogBase;
class ProgressMonitor;

class Md2 {
public:
    Md2();
    virtual ~Md2();

    static Md2* createNewObject();

    void initialize();
    // Null data or a zero length does nothing.
    void process(const unsigned char* data, unsigned int len);
    // Appends the 16-byte digest; the result is that of the append.
    bool finalize(DataBuffer& out);

    // One-shot forms: reset, feed, append the digest (out is not cleared).
    bool md2_db(const DataBuffer& in, DataBuffer& out);
    bool md2_sb(const StringBuffer& in, DataBuffer& out);
    bool md2_bytes(const unsigned char* data, unsigned int len, DataBuffer& out);
    bool md2_bufferSet(_vnBufferSet& set, DataBuffer& out);

    // Clears out, then hashes the source to its end and appends the digest.
    // False on an abort (out then holds the digest of the bytes so far) or
    // when the chunk buffer cannot be allocated.
    bool digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, DataBuffer& out,
                          DataBuffer* copy);

private:
    void compress(const unsigned char* block);
    void update_chksum(const unsigned char* block);

    unsigned char m_checksum[16];
    unsigned char m_state[48];
    unsigned char m_buffer[16];
    uint32_t m_buffered;
};
