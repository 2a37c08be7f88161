/*
 * Computes the 16-byte MD2 digest of data fed in pieces, in one call or from a data source.
 * process() collects bytes into 16-byte blocks, and each block goes through compress(), which
 * mixes it into m_state, and update_chksum(), which folds it into m_checksum. finalize() pads the
 * last block, then compresses the checksum as one more block. The running message lives in the
 * object, so initialize() must come before each new message, and one object can serve only one
 * message at a time.
 */
#include "crypto/Md2.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/vnBufferSet.h"
#include "crypto/HashBlocks.h"
#include "crypto/HashSourceLoop.h"

namespace {

// RFC 1319 substitution: a permutation of 0..255 built from the digits of pi.
const unsigned char kPiSubst[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,
    98,  167, 5,   243, 192, 199, 115, 140, 152, 147, 43,  217, 188, 76,  130, 202,
    30,  155, 87,  60,  253, 212, 224, 22,  103, 66,  111, 24,  138, 23,  229, 18,
    190, 78,  196, 214, 218, 158, 222, 73,  160, 251, 245, 142, 187, 47,  238, 122,
    169, 104, 121, 145, 21,  178, 7,   63,  148, 194, 16,  137, 11,  34,  95,  33,
    128, 127, 93,  154, 90,  144, 50,  39,  53,  62,  204, 231, 191, 247, 151, 3,
    255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,  170, 198,
    79,  184, 56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241,
    69,  157, 112, 89,  100, 113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,
    27,  96,  37,  173, 174, 176, 185, 246, 28,  70,  97,  105, 52,  64,  126, 15,
    85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249, 206, 186, 197, 234, 38,
    44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129, 77,  82,
    106, 220, 55,  200, 108, 193, 171, 250, 36,  225, 123, 8,   12,  189, 177, 74,
    120, 136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254, 59,  0,   29,  57,
    242, 239, 183, 14,  102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,
    49,  68,  80,  180, 143, 237, 31,  26,  219, 153, 141, 51,  159, 17,  131, 20,
};

}  // namespace

// Zeroing here is the same as initialize(): an engine used before its reset
// still computes MD2 instead of working from indeterminate memory.
Md2::Md2() { initialize(); }

Md2::~Md2() {}

// Returns null when the allocation fails instead of throwing; the caller owns the object.
Md2* Md2::createNewObject() { return new (std::nothrow) Md2(); }

void Md2::initialize()
{
    memset(m_checksum, 0, sizeof(m_checksum));
    memset(m_state, 0, sizeof(m_state));
    memset(m_buffer, 0, sizeof(m_buffer));
    m_buffered = 0;
}

// m_state is three 16-byte sections: the chaining value, the block, and the XOR of both. Only the
// first carries over between blocks, as the other two are rewritten here.
void Md2::compress(const unsigned char* block)
{
    unsigned char* x = m_state;
    for (int j = 0; j < 16; ++j) {
        x[16 + j] = block[j];
        x[32 + j] = (unsigned char)(block[j] ^ x[j]);
    }
    unsigned int t = 0;
    for (unsigned int round = 0; round < 18; ++round) {
        for (int k = 0; k < 48; k += 8) {
            // Each new byte selects the table entry for the next one, so the 48 updates must run
            // in order. x holds unsigned chars, which keeps t within the 256 entries.
            t = x[k] ^= kPiSubst[t];
            t = x[k + 1] ^= kPiSubst[t];
            t = x[k + 2] ^= kPiSubst[t];
            t = x[k + 3] ^= kPiSubst[t];
            t = x[k + 4] ^= kPiSubst[t];
            t = x[k + 5] ^= kPiSubst[t];
            t = x[k + 6] ^= kPiSubst[t];
            t = x[k + 7] ^= kPiSubst[t];
        }
        // The round number is added modulo 256 so that t stays a valid index: t = 250 in round 10
        // gives 260, which wraps to 4.
        t = (t + round) & 0xFF;
    }
}

// The corrected checksum of the RFC errata: L chains through the new bytes.
void Md2::update_chksum(const unsigned char* block)
{
    // Starts from the last checksum byte of the previous block, or zero for the first, which ties
    // the blocks together.
    unsigned int l = m_checksum[15];
    for (int j = 0; j < 16; ++j)
        l = m_checksum[j] ^= kPiSubst[block[j] ^ l];
}

void Md2::process(const unsigned char* data, unsigned int len)
{
    if (!data || len == 0)
        return;
    // Keeps the fill count a valid offset into the 16-byte buffer.
    if (m_buffered >= 16)
        m_buffered = 0;
    // The result becomes the new fill count, so a partial block waits in m_buffer for the next
    // call and the way a message is split doesn't change its digest.
    m_buffered = hashFeedBlocks<16>(m_buffer, m_buffered, data, len, [this](const unsigned char* blocks, unsigned n) {
        for (; n; --n, blocks += 16) {
            compress(blocks);
            update_chksum(blocks);
        }
    });
}

bool Md2::finalize(DataBuffer& out)
{
    if (m_buffered >= 16)
        m_buffered = 0;
    // Padding is added even when the message ends on a block boundary: n bytes of value n, with n
    // from 1 to 16. With 5 bytes waiting, 11 bytes of value 11 follow; with none, a whole block of
    // 16s.
    unsigned int n = 16 - m_buffered;
    memset(m_buffer + m_buffered, (int)n, n);
    compress(m_buffer);
    // The padded block counts towards the checksum, so this must run before the checksum is
    // compressed below.
    update_chksum(m_buffer);
    unsigned char checksum[16];
    memcpy(checksum, m_checksum, 16);
    compress(checksum);
    // Only the fill count is reset; m_state and m_checksum keep their old values until
    // initialize().
    m_buffered = 0;
    return out.append(m_state, 16);
}

bool Md2::md2_db(const DataBuffer& in, DataBuffer& out)
{
    initialize();
    process(in.getData2(), in.getSize());
    return finalize(out);
}

bool Md2::md2_sb(const StringBuffer& in, DataBuffer& out)
{
    initialize();
    process((const unsigned char*)in.getString(), in.getSize());
    return finalize(out);
}

bool Md2::md2_bytes(const unsigned char* data, unsigned int len, DataBuffer& out)
{
    initialize();
    process(data, len);
    return finalize(out);
}

bool Md2::md2_bufferSet(_vnBufferSet& set, DataBuffer& out)
{
    initialize();
    // The ranges are hashed as one continuous message, in the order in which they are visited.
    set.forEachRange([this](const unsigned char* p, unsigned len) { process(p, len); });
    return finalize(out);
}

bool Md2::digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, DataBuffer& out,
                           DataBuffer* copy)
{
    out.clear();
    initialize();
    HashSourceResult r = hashReadSource(source, monitor, log, copy, "Digest MD2 aborted by application",
                                        [this](const unsigned char* p, unsigned int n) { process(p, n); });
    if (r == HashSourceResult::NoMemory)
        return false;
    // An aborted read also gets here, so out receives a digest of the partial data while the
    // return value is false.
    finalize(out);
    return r == HashSourceResult::Done;
}
