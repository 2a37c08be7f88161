// SHA-256, SHA-384 and SHA-512 (FIPS 180-4), SHA-1 as variant 160, and
// SHA-224 through its own factory.
#pragma once

#include <cstdint>

#include "core/VornObject.h"

class DataBuffer;
class _vnBufferSet;
class DataSource;
class LogBase;
class ProgressMonitor;

class Sha2 : public VornObject {
public:
    // bits is 160, 256, 384 or 512; any other value makes an inert object.
    explicit Sha2(int bits);
    ~Sha2() override;

    static Sha2* createSha160();
    static Sha2* createSha256();
    static Sha2* createSha384();
    static Sha2* createSha512();
    // Null when the allocation fails.
    static Sha2* createNewObject(int bits);
    // SHA-224: the SHA-256 engine from its own initial words, its digest cut
    // to 28 bytes (the bits constructor keeps 224 inert).
    static Sha2* createSha224();
    // createNewObject, with 224 giving createSha224.
    static Sha2* createAny(int bits);

    // Null data or a zero length does nothing.
    void AddData(const char* data, unsigned int len);
    // Writes the digest (20, 28, 32, 48 or 64 bytes), then resets.
    void FinalDigest(char* out);
    // Back to the variant's initial state; abandons the message.
    void Reset();
    // Compresses the block buffer into the chaining value.
    void Transform();
    // A new object in exactly this state; null when memory fails.
    Sha2* createCopy();
    // Takes other's variant and state, as createCopy does, without allocating.
    void copyStateFrom(const Sha2& other);

    // Digest length in bytes of the variant; 0 for an inert object.
    int digestLen() const;

    // One-call digests; each appends the digest to out.
    static bool calcSha256(const DataBuffer& in, DataBuffer& out);
    static bool calcSha384(const DataBuffer& in, DataBuffer& out);
    static bool calcSha512(const DataBuffer& in, DataBuffer& out);
    static bool calcSha256_bytes(const unsigned char* data, unsigned int len, DataBuffer& out);
    static bool calcSha384_bytes(const unsigned char* data, unsigned int len, DataBuffer& out);
    static bool calcSha512_bytes(const unsigned char* data, unsigned int len, DataBuffer& out);
    static bool calcSha256_bufferSet(_vnBufferSet& set, DataBuffer& out);
    static bool calcSha384_bufferSet(_vnBufferSet& set, DataBuffer& out);
    static bool calcSha512_bufferSet(_vnBufferSet& set, DataBuffer& out);
    // Append the digest of the source read to its end. False when memory
    // fails (out untouched) or on an abort (out emptied).
    static bool calcSha256DataSource(DataSource& src, DataBuffer& out, ProgressMonitor* pm, LogBase& log,
                                     DataBuffer* copy);
    static bool calcSha384DataSource(DataSource& src, DataBuffer& out, ProgressMonitor* pm, LogBase& log,
                                     DataBuffer* copy);
    static bool calcSha512DataSource(DataSource& src, DataBuffer& out, ProgressMonitor* pm, LogBase& log,
                                     DataBuffer* copy);

    static const uint32_t sm_K160[4];
    static const uint32_t sm_H160[5];
    static const uint32_t sm_K256[64];
    static const uint32_t sm_H256[8];
    static const uint32_t sm_H224[8];
    static const uint64_t sm_H384[8];
    static const uint64_t sm_K512[80];
    static const uint64_t sm_H512[8];

private:
    void transform32(const unsigned char* blocks, unsigned int numBlocks);
    void transform64(const unsigned char* blocks, unsigned int numBlocks);

    int m_bits;
    bool m_sha224;  // with m_bits 256
    uint32_t m_h32[8];
    uint32_t m_len32[2];  // bit length, low word first (variants 160, 256)
    uint64_t m_h64[8];
    uint64_t m_len64[2];  // bit length, low half first (variants 384, 512)
    unsigned char m_block[128];
};
