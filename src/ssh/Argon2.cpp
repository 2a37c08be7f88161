// Argon2d, Argon2i and Argon2id as RFC 9106 defines them, with the BLAKE2b
// of RFC 7693 they are built on.
#include "ssh/Argon2.h"

#include <cstring>
#include <vector>

#include "core/DataBuffer.h"
#include "crypto/CryptoWipe.h"
#include "frame/LogBase.h"

namespace {

// BLAKE2b's starting state. compress() also loads it into the upper half of its work vector, so
// the table serves every block, not just the constructor.
const uint64_t kIv[8] = { 0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                          0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                          0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL };

// The order in which each round takes the 16 message words. BLAKE2b has ten such orders but twelve
// rounds, so the last two rows repeat the first two and compress() can index by round number
// directly.
const unsigned char kSigma[12][16] = {
    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, { 14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3 },
    { 11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4 }, { 7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8 },
    { 9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13 }, { 2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9 },
    { 12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11 }, { 13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10 },
    { 6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5 }, { 10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0 },
    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, { 14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3 }
};

// n must lie between 1 and 63: a rotation by 0 would shift left by 64, which is undefined for a
// 64-bit value.
inline uint64_t rotr(uint64_t v, int n)
{
    return (v >> n) | (v << (64 - n));
}

inline uint64_t load64(const unsigned char* p)
{
    uint64_t v = 0;
    // Going down from the last byte leaves p[0] in the lowest bits, so the result is little-endian
    // on any host: bytes 01 02 followed by zeros give 0x0201.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

inline void store64(unsigned char* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

inline void store32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

// Incremental hash without a key: construct with the digest length, call update() any number of
// times, then final() once. final() pads the buffer and alters the state, so an object cannot be
// continued or reused afterwards.
class Blake2b {
public:
    explicit Blake2b(unsigned outLen) : m_outLen(outLen)
    {
        std::memcpy(m_h, kIv, sizeof m_h);
        // Mixes in the parameter word: digest length in the low byte, key length zero, fanout and
        // depth one. For 64 bytes it is 0x01010040, so digests of different lengths are unrelated,
        // not prefixes of each other.
        m_h[0] ^= 0x01010000ULL ^ outLen;
    }
    ~Blake2b()
    {
        secureWipe(m_h, sizeof m_h);
        secureWipe(m_buf, sizeof m_buf);
    }

    void update(const unsigned char* data, size_t n)
    {
        while (n > 0) {
            // The last block is compressed by final(), so a full buffer waits
            // until more bytes come.
            if (m_bufLen == 128) {
                // The count goes up before compressing because compress() mixes in the total
                // including the current block.
                addCount(128);
                compress(false);
                m_bufLen = 0;
            }
            size_t take = 128 - m_bufLen;
            if (take > n)
                take = n;
            std::memcpy(m_buf + m_bufLen, data, take);
            m_bufLen += (unsigned)take;
            data += take;
            n -= take;
        }
    }

    void update32(uint32_t v)
    {
        unsigned char b[4];
        store32(b, v);
        update(b, 4);
    }

    void final(unsigned char* out)
    {
        // Only real bytes are counted, not the padding. Empty input still compresses one block,
        // with a count of zero.
        addCount(m_bufLen);
        // The rest of the block must be zeros for the digest to be right, so this relies on
        // secureWipe writing zeros and is more than hygiene.
        secureWipe(m_buf + m_bufLen, 128 - m_bufLen);
        compress(true);
        unsigned char full[64];
        for (int i = 0; i < 8; ++i)
            store64(full + 8 * i, m_h[i]);
        // The whole 64-byte state is written out first and then cut to m_outLen, which must
        // therefore not exceed 64.
        std::memcpy(out, full, m_outLen);
        secureWipe(full, sizeof full);
    }

private:
    void addCount(unsigned n)
    {
        m_t[0] += n;
        // Carry of the 128-bit byte count: an unsigned sum that wrapped is smaller than what was
        // added.
        if (m_t[0] < n)
            ++m_t[1];
    }

    void compress(bool last)
    {
        uint64_t m[16], v[16];
        for (int i = 0; i < 16; ++i)
            m[i] = load64(m_buf + 8 * i);
        for (int i = 0; i < 8; ++i) {
            v[i] = m_h[i];
            v[i + 8] = kIv[i];
        }
        v[12] ^= m_t[0];
        v[13] ^= m_t[1];
        // Inverting this word marks the final block, so a message's last block hashes differently
        // from the same bytes in the middle.
        if (last)
            v[14] = ~v[14];
        auto g = [&](int a, int b, int c, int d, uint64_t x, uint64_t y) {
            v[a] = v[a] + v[b] + x;
            v[d] = rotr(v[d] ^ v[a], 32);
            v[c] = v[c] + v[d];
            v[b] = rotr(v[b] ^ v[c], 24);
            v[a] = v[a] + v[b] + y;
            v[d] = rotr(v[d] ^ v[a], 16);
            v[c] = v[c] + v[d];
            v[b] = rotr(v[b] ^ v[c], 63);
        };
        for (int r = 0; r < 12; ++r) {
            const unsigned char* s = kSigma[r];
            // The first four calls mix the columns of the 4 by 4 state, the next four its
            // diagonals.
            g(0, 4, 8, 12, m[s[0]], m[s[1]]);
            g(1, 5, 9, 13, m[s[2]], m[s[3]]);
            g(2, 6, 10, 14, m[s[4]], m[s[5]]);
            g(3, 7, 11, 15, m[s[6]], m[s[7]]);
            g(0, 5, 10, 15, m[s[8]], m[s[9]]);
            g(1, 6, 11, 12, m[s[10]], m[s[11]]);
            g(2, 7, 8, 13, m[s[12]], m[s[13]]);
            g(3, 4, 9, 14, m[s[14]], m[s[15]]);
        }
        for (int i = 0; i < 8; ++i)
            m_h[i] ^= v[i] ^ v[i + 8];
        secureWipe(m, sizeof m);
        secureWipe(v, sizeof v);
    }

    uint64_t m_h[8];
    uint64_t m_t[2] = { 0, 0 };
    unsigned char m_buf[128];
    unsigned m_bufLen = 0;
    unsigned m_outLen;
};

// H' of RFC 9106: BLAKE2b stretched to any length.
void hashLong(const unsigned char* in, size_t n, unsigned char* out, uint32_t outLen)
{
    // Up to 64 bytes come from a single hash. Longer output is a chain of 64-byte digests, each
    // giving its first 32 bytes, except the last, which is used whole. For 1024 bytes: 32 from the
    // first, 29 turns of the loop giving 928, then a last digest of 64.
    if (outLen <= 64) {
        Blake2b h(outLen);
        h.update32(outLen);
        h.update(in, n);
        h.final(out);
        return;
    }
    unsigned char v[64];
    Blake2b first(64);
    first.update32(outLen);
    first.update(in, n);
    first.final(v);
    std::memcpy(out, v, 32);
    out += 32;
    uint32_t left = outLen - 32;
    while (left > 64) {
        Blake2b h(64);
        h.update(v, 64);
        // v may be both input and output, since update() has already copied it into the hash's
        // buffer.
        h.final(v);
        std::memcpy(out, v, 32);
        out += 32;
        left -= 32;
    }
    // left is 33 to 64 here, a valid digest length.
    Blake2b last(left);
    last.update(v, 64);
    last.final(out);
    secureWipe(v, sizeof v);
}

const int kBlockWords = 128;  // 1024-byte blocks of 64-bit words

struct Block {
    uint64_t v[kBlockWords];
};

inline uint64_t blaMka(uint64_t a, uint64_t b)
{
    // BLAKE2b's addition plus twice the product of the low halves, modulo 2^64; a = 3 and b = 5
    // give 3 + 5 + 30 = 38. The multiplication makes the mixing slower to shortcut in hardware.
    return a + b + 2 * (a & 0xffffffffULL) * (b & 0xffffffffULL);
}

inline void gb(uint64_t& a, uint64_t& b, uint64_t& c, uint64_t& d)
{
    a = blaMka(a, b);
    d = rotr(d ^ a, 32);
    c = blaMka(c, d);
    b = rotr(b ^ c, 24);
    a = blaMka(a, b);
    d = rotr(d ^ a, 16);
    c = blaMka(c, d);
    b = rotr(b ^ c, 63);
}

// The BLAKE2 round without message on 16 words given by their places.
inline void permute(uint64_t* w, const int* ix)
{
    gb(w[ix[0]], w[ix[4]], w[ix[8]], w[ix[12]]);
    gb(w[ix[1]], w[ix[5]], w[ix[9]], w[ix[13]]);
    gb(w[ix[2]], w[ix[6]], w[ix[10]], w[ix[14]]);
    gb(w[ix[3]], w[ix[7]], w[ix[11]], w[ix[15]]);
    gb(w[ix[0]], w[ix[5]], w[ix[10]], w[ix[15]]);
    gb(w[ix[1]], w[ix[6]], w[ix[11]], w[ix[12]]);
    gb(w[ix[2]], w[ix[7]], w[ix[8]], w[ix[13]]);
    gb(w[ix[3]], w[ix[4]], w[ix[9]], w[ix[14]]);
}

// next = G(prev, ref), XORed over next's old value when withXor.
void fillBlock(const Block& prev, const Block& ref, Block& next, bool withXor)
{
    // All reading of prev, ref and the old next is done in this loop, before next is written, so
    // next may be the same block as ref. The address generation in derive() depends on that.
    Block r, t;
    for (int i = 0; i < kBlockWords; ++i) {
        r.v[i] = prev.v[i] ^ ref.v[i];
        t.v[i] = r.v[i] ^ (withXor ? next.v[i] : 0);
    }
    int ix[16];
    // The block is seen as an 8 by 8 matrix of 16-byte cells, two words each. This pass permutes
    // the rows, the following one the columns: column 1 takes words 2, 3, 18, 19 and so on to 114,
    // 115.
    for (int row = 0; row < 8; ++row) {
        for (int k = 0; k < 16; ++k)
            ix[k] = 16 * row + k;
        permute(r.v, ix);
    }
    for (int col = 0; col < 8; ++col) {
        for (int k = 0; k < 8; ++k) {
            ix[2 * k] = 2 * col + 16 * k;
            ix[2 * k + 1] = 2 * col + 16 * k + 1;
        }
        permute(r.v, ix);
    }
    for (int i = 0; i < kBlockWords; ++i)
        next.v[i] = t.v[i] ^ r.v[i];
}

void blockFromBytes(Block& b, const unsigned char* p)
{
    for (int i = 0; i < kBlockWords; ++i)
        b.v[i] = load64(p + 8 * i);
}

}  // namespace

bool Argon2::blake2b(const unsigned char* data, unsigned n, unsigned outLen, DataBuffer& out)
{
    if (outLen < 1 || outLen > 64)
        return false;
    unsigned char tag[64];
    Blake2b h(outLen);
    h.update(data, n);
    h.final(tag);
    return out.append(tag, outLen);
}

// Hashes all inputs into h0, seeds two blocks per lane from it, fills the memory pass by pass, and
// hashes the XOR of the lanes' last blocks into the tag. out is emptied first, so a rejected call
// leaves no earlier key in it.
bool Argon2::derive(Type type, uint32_t memoryKiB, uint32_t passes, uint32_t lanes, const unsigned char* pwd,
                    unsigned pwdLen, const unsigned char* salt, unsigned saltLen, const unsigned char* secret,
                    unsigned secretLen, const unsigned char* ad, unsigned adLen, unsigned outLen, DataBuffer& out,
                    LogBase& log)
{
    out.secureClear();
    out.setSecure();
    // lanes is bounded before it is multiplied by 8, and memory times passes is computed in 64
    // bits, so neither check can wrap. At the full 262144 KiB the work limit allows 16 passes.
    if (lanes < 1 || lanes > kMaxLanes || passes < 1 || memoryKiB < 8 * lanes || memoryKiB > kMaxMemoryKiB ||
        (uint64_t)memoryKiB * passes > kMaxWorkKiB || outLen < 4 || outLen > 1024 || (unsigned)type > 2) {
        log.LogError("Argon2 parameters out of range");
        log.LogDataLong("memoryKiB", (long)memoryKiB);
        log.LogDataLong("passes", (long)passes);
        log.LogDataLong("parallelism", (long)lanes);
        return false;
    }
    // Rounds the memory down to four equal segments per lane: 100 KiB with 3 lanes gives segments
    // of 8, lanes of 32 and 96 blocks. The minimum of 8 KiB per lane makes segLen at least 2, room
    // for the two seed blocks.
    const uint32_t segLen = memoryKiB / (4 * lanes);
    const uint32_t laneLen = 4 * segLen;
    const uint32_t blocks = laneLen * lanes;

    // 64 bytes of hash, then two 32-bit words for the block index and lane, filled in below for
    // each seed block.
    unsigned char h0[72];
    {
        Blake2b h(64);
        h.update32(lanes);
        h.update32(outLen);
        // The requested size is hashed, not the rounded one, so 100 and 96 KiB with 3 lanes give
        // different tags from equally large memory.
        h.update32(memoryKiB);
        h.update32(passes);
        h.update32(0x13);
        h.update32((uint32_t)type);
        // Each length goes before its bytes, so moving a byte from the password to the salt
        // changes the hash.
        h.update32(pwdLen);
        h.update(pwd, pwdLen);
        h.update32(saltLen);
        h.update(salt, saltLen);
        h.update32(secretLen);
        h.update(secret, secretLen);
        h.update32(adLen);
        h.update(ad, adLen);
        h.final(h0);
    }
    std::vector<Block> mem;
    try {
        mem.resize(blocks);
    }
    catch (...) {
        log.LogError("Argon2 memory allocation failed.");
        return false;
    }
    unsigned char bytes[1024];
    for (uint32_t lane = 0; lane < lanes; ++lane) {
        for (uint32_t j = 0; j < 2; ++j) {
            store32(h0 + 64, j);
            store32(h0 + 68, lane);
            hashLong(h0, sizeof h0, bytes, 1024);
            blockFromBytes(mem[lane * laneLen + j], bytes);
        }
    }
    const Block zero = {};
    for (uint32_t pass = 0; pass < passes; ++pass) {
        // All lanes finish a slice before the next slice starts. References into another lane
        // reach only finished slices, so this loop order must stay.
        for (uint32_t slice = 0; slice < 4; ++slice) {
            for (uint32_t lane = 0; lane < lanes; ++lane) {
                // Argon2i takes its references from a counter, not from password-dependent memory.
                // Argon2id does so for the first half of the first pass and then behaves like
                // Argon2d.
                bool independent = type == kArgon2i || (type == kArgon2id && pass == 0 && slice < 2);
                Block input = {}, address = {};
                input.v[0] = pass;
                input.v[1] = lane;
                input.v[2] = slice;
                input.v[3] = blocks;
                input.v[4] = passes;
                input.v[5] = (uint64_t)type;
                auto nextAddresses = [&]() {
                    // The counter goes up first, so a segment's first address block uses 1. Each
                    // block yields 128 pseudo-random words, hence the refill at every multiple of
                    // 128.
                    ++input.v[6];
                    fillBlock(zero, input, address, false);
                    fillBlock(zero, address, address, false);
                };
                uint32_t start = (pass == 0 && slice == 0) ? 2 : 0;
                // The very first segment starts at block 2, past the seeds, and so misses the
                // refill at i = 0; its first addresses are made here.
                if (independent && start == 2)
                    nextAddresses();
                for (uint32_t i = start; i < segLen; ++i) {
                    uint32_t cur = lane * laneLen + slice * segLen + i;
                    // The first block of a lane follows the lane's last block. That happens only
                    // from the second pass on, as block 0 is a seed in the first.
                    uint32_t prev = (cur % laneLen == 0) ? cur + laneLen - 1 : cur - 1;
                    uint64_t rand;
                    if (independent) {
                        if (i % kBlockWords == 0)
                            nextAddresses();
                        rand = address.v[i % kBlockWords];
                    }
                    else {
                        rand = mem[prev].v[0];
                    }
                    // The high half of rand picks the lane, the low half the position in it. In
                    // the first slice no other lane has a finished segment, so the reference stays
                    // in its own lane.
                    uint32_t refLane = (uint32_t)((rand >> 32) % lanes);
                    if (pass == 0 && slice == 0)
                        refLane = lane;
                    bool sameLane = refLane == lane;
                    // The number of blocks that may be referenced, leaving out the immediately
                    // preceding one. With segLen 8, first pass, slice 2 and i = 3, the own lane
                    // offers 16 + 3 - 1 = 18 and another lane its 16 finished blocks.
                    uint64_t area;
                    if (pass == 0) {
                        if (slice == 0)
                            area = i - 1;
                        else if (sameLane)
                            area = (uint64_t)slice * segLen + i - 1;
                        else
                            area = (uint64_t)slice * segLen - (i == 0 ? 1 : 0);
                    }
                    else {
                        area = sameLane ? laneLen - segLen + i - 1 : laneLen - segLen - (i == 0 ? 1 : 0);
                    }
                    uint64_t x = rand & 0xffffffffULL;
                    // Squaring favours recent blocks. With area 18 and a low half of 0x80000000, x
                    // becomes 0x40000000, 18 * x >> 32 is 4, and rel is 18 - 1 - 4 = 13.
                    x = (x * x) >> 32;
                    uint64_t rel = area - 1 - ((area * x) >> 32);
                    // In later passes the window starts at the oldest data, the segment after the
                    // current one, and wraps round the lane. For slice 3 that is the lane's start,
                    // hence 0.
                    uint64_t startPos = (pass != 0 && slice != 3) ? (uint64_t)(slice + 1) * segLen : 0;
                    uint32_t ref = refLane * laneLen + (uint32_t)((startPos + rel) % laneLen);
                    // Later passes XOR into the old block instead of replacing it, as version 0x13
                    // requires.
                    fillBlock(mem[prev], mem[ref], mem[cur], pass != 0);
                }
            }
        }
    }
    Block last = mem[laneLen - 1];
    for (uint32_t lane = 1; lane < lanes; ++lane)
        for (int k = 0; k < kBlockWords; ++k)
            last.v[k] ^= mem[lane * laneLen + laneLen - 1].v[k];
    for (int k = 0; k < kBlockWords; ++k)
        store64(bytes + 8 * k, last.v[k]);
    std::vector<unsigned char> tag(outLen);
    hashLong(bytes, sizeof bytes, tag.data(), outLen);
    bool ok = out.append(tag.data(), outLen);
    secureWipe(tag.data(), tag.size());
    secureWipe(bytes, sizeof bytes);
    secureWipe(h0, sizeof h0);
    secureWipe(&last, sizeof last);
    secureWipe(mem.data(), mem.size() * sizeof(Block));
    return ok;
}
