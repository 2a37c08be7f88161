// HMAC: every RFC 2202 and RFC 4231 case through the plain, byte-range and
// fixed-size forms; block sizes and long keys per id; openssl on random
// keys and messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CryptoVectors.h"
#include "OpensslPeer.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/vnBufferSet.h"
#include "crypto/Hmac.h"
#include "crypto/Md2.h"
#include "crypto/vnHash.h"

using vorntest::fieldBytes;
using vorntest::hexOf;
using vorntest::toHex;

namespace {

// Checks Hmac in three ways: against stored vectors, against the openssl tool, and against MACs
// put together by hand from plain digests. macHex, which passes the message as one buffer, is the
// form the others are measured by; macHexRanges sends the same message through the byte-range
// form. In that form range 0 of the set is reserved for the HMAC, so callers put the message in
// from range 1 and count the reserved range in m_count. Keys longer than the hash's block are
// replaced by their digest, and several tests probe that limit.
struct HmacKat {
    std::string name;
    int id;
    std::vector<unsigned char> key, data;
    std::string mac;
};

std::vector<HmacKat> loadHmacKats()
{
    // Fields are taken by position: name, hash id, key, message, expected MAC in hex. std::stoi
    // throws if the id field does not start with a number.
    std::vector<HmacKat> out;
    for (const auto& r : vorntest::loadVectorRecords("crypto/hmac_kat.txt", 5))
        out.push_back({r[0], std::stoi(r[1]), fieldBytes(r[2]), fieldBytes(r[3]), r[4]});
    return out;
}

std::string macHex(const std::vector<unsigned char>& data, const std::vector<unsigned char>& key, int id)
{
    DataBuffer out;
    Hmac::doHMAC(data.data(), (int)data.size(), key.data(), (int)key.size(), id, out);
    return hexOf(out);
}

// The message as ranges 1..n of a set (range 0 left to the HMAC), cut
// into pieces of `piece` bytes.
std::string macHexRanges(const std::vector<unsigned char>& data, const std::vector<unsigned char>& key, int id,
                         size_t piece)
{
    _vnBufferSet set;
    // Starts at 1 to skip the reserved range. An empty message leaves it at 1, so the HMAC then
    // gets a set with no message range.
    set.m_count = 1;
    for (size_t off = 0; off < data.size() && set.m_count < _vnBufferSet::kMaxRanges; off += piece) {
        size_t n = std::min(piece, data.size() - off);
        // The last free range takes everything that is left. Otherwise a long message in 1-byte
        // pieces would run out of ranges and be cut short.
        if (set.m_count == _vnBufferSet::kMaxRanges - 1)
            n = data.size() - off;
        set.m_data[set.m_count] = data.data() + off;
        set.m_len[set.m_count] = (uint32_t)n;
        set.m_count++;
        if (off + n >= data.size())
            break;
    }
    DataBuffer out;
    Hmac::doHMAC_bs(set, key.data(), (int)key.size(), id, out);
    return hexOf(out);
}

}  // namespace

TEST(HmacKnownAnswer, RfcVectorsInEveryForm)
{
    std::vector<HmacKat> kats = loadHmacKats();
    // Guards against a record file that loads only in part, which would quietly reduce what is
    // tested.
    ASSERT_EQ(kats.size(), 37u);
    for (const HmacKat& k : kats) {
        SCOPED_TRACE(k.name);
        std::string full = macHex(k.data, k.key, k.id);
        // Two hex digits make one byte. The lengths for MD5 and SHA-1 are written out, so for
        // those two the check does not depend on hashLen.
        EXPECT_EQ((int)full.size() / 2, k.id == 5 ? 16 : (k.id == 1 ? 20 : _vnHash::hashLen(k.id)));
        // Only as many digits as the record holds are compared, because some published MACs are
        // truncated. RFC 4231 case 5 lists 128 bits, so 32 digits are checked there.
        EXPECT_EQ(full.substr(0, k.mac.size()), k.mac);
        for (size_t piece : {1, 3, 17, 64, 1000})
            EXPECT_EQ(macHexRanges(k.data, k.key, k.id, piece), full) << "piece " << piece;

        // The longest MAC written here is 32 bytes, which leaves filler behind it. The byte just
        // after the MAC must still be 0xEE.
        unsigned char fixed[40];
        std::memset(fixed, 0xEE, sizeof(fixed));
        if (k.id == 5 || k.id == 1 || k.id == 7) {
            auto fn = k.id == 5 ? Hmac::md5_hmac : (k.id == 1 ? Hmac::sha1_hmac : Hmac::sha256_hmac);
            // These functions take the key before the message, the reverse of doHMAC. Both pairs
            // have the same types, so swapped arguments would still compile.
            fn(k.key.data(), (int)k.key.size(), k.data.data(), (int)k.data.size(), fixed);
            size_t n = full.size() / 2;
            EXPECT_EQ(toHex(fixed, n), full);
            EXPECT_EQ(fixed[n], 0xEE) << "wrote past the MAC";
        }
    }
}

TEST(HmacKnownAnswer, OpensslOnRandomKeysAndMessages)
{
    if (!vorntest::haveOpensslTool())
        GTEST_SKIP() << "openssl not available";
    const struct {
        int id;
        const char* digest;
    } algs[] = {{1, "sha1"}, {2, "sha384"}, {3, "sha512"}, {5, "md5"}, {7, "sha256"}};
    // Key lengths around both block sizes; messages around block boundaries.
    const size_t keyLens[] = {1, 63, 64, 65, 127, 128, 129, 300};
    // Advances twice a round, so key and message come from different seeds and a failure can be
    // repeated. In the first round the key uses seed 1, and the message has (2 * 37) % 300 = 74
    // bytes.
    unsigned seed = 1;
    for (const auto& a : algs) {
        for (size_t kl : keyLens) {
            SCOPED_TRACE(std::string(a.digest) + " key " + std::to_string(kl));
            std::vector<unsigned char> key = vorntest::randomBytes(kl, seed++);
            std::vector<unsigned char> msg = vorntest::randomBytes((seed * 37) % 300, seed + 1000);
            ++seed;
            bool ok = false;
            std::vector<unsigned char> mac =
                vorntest::runOpenssl("dgst -" + std::string(a.digest) + " -binary -mac HMAC -macopt hexkey:" +
                                         toHex(key) + " -out {out} {in}",
                                     msg, &ok);
            ASSERT_TRUE(ok);
            EXPECT_EQ(macHex(msg, key, a.id), toHex(mac));
        }
    }
}

TEST(HmacKeys, BlockSizeDecidesWhenTheKeyIsHashed)
{
    std::vector<unsigned char> msg = vorntest::randomBytes(100, 5);
    struct Case {
        int id;
        size_t keyLen;
        bool hashed;
    };
    // A key of exactly the block is used as it is; one byte more is
    // replaced by its digest.
    const Case cases[] = {{5, 64, false}, {5, 65, true}, {1, 64, false}, {1, 65, true}, {7, 65, true},
                          {3, 128, false}, {3, 129, true}, {2, 128, false}, {2, 100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.keyLen));
        // A key of 100 bytes with id 2 lies between the two block sizes. It would be hashed if
        // SHA-384 were wrongly given a 64-byte block.
        std::vector<unsigned char> key = vorntest::randomBytes(c.keyLen, 77);
        DataBuffer digest;
        _vnHash::doHash(key.data(), (int)key.size(), c.id, digest);
        std::vector<unsigned char> hashedKey = vorntest::bytesOf(digest);
        // The digest passed as the key gives the same MAC only if doHMAC had hashed the long key
        // itself. With id 5, a 65-byte key and its 16-byte digest agree, while a 64-byte key and
        // its digest do not.
        EXPECT_EQ(macHex(msg, key, c.id) == macHex(msg, hashedKey, c.id), c.hashed);
    }
}

TEST(HmacKeys, EmptyKeyIsAllPadBytes)
{
    // HMAC with an empty key is the hash over 0x5C*B || H(0x36*B || m).
    std::vector<unsigned char> msg = fieldBytes("\"message\"");
    for (int id : {5, 1, 3}) {
        // SHA-512 works on 128-byte blocks, MD5 and SHA-1 on 64. An empty key is padded with zeros
        // to the block, and zero XOR pad leaves the pad byte itself.
        size_t B = id == 3 ? 128 : 64;
        std::vector<unsigned char> inner(B, 0x36);
        inner.insert(inner.end(), msg.begin(), msg.end());
        DataBuffer d;
        _vnHash::doHash(inner.data(), (int)inner.size(), id, d);
        std::vector<unsigned char> outer(B, 0x5C);
        std::vector<unsigned char> id1 = vorntest::bytesOf(d);
        outer.insert(outer.end(), id1.begin(), id1.end());
        // The inner digest was copied into outer first, so d can take the result; doHash replaces
        // what it held.
        _vnHash::doHash(outer.data(), (int)outer.size(), id, d);
        EXPECT_EQ(macHex(msg, {}, id), hexOf(d)) << id;
        DataBuffer nullKey;
        // The length of 10 must be ignored, since there is nothing to read behind a null pointer.
        Hmac::doHMAC(msg.data(), (int)msg.size(), nullptr, 10, id, nullKey);
        EXPECT_EQ(hexOf(nullKey), hexOf(d)) << "null key pointer counts as empty";
    }
}

TEST(HmacIds, UnregisteredIdsAreHmacSha1AndMd2UsesA64ByteBlock)
{
    std::vector<unsigned char> msg = vorntest::randomBytes(77, 9);
    // The lengths 65 and 100 matter most: such a key is hashed first, and the fallback to SHA-1
    // has to apply to that step as well as to the MAC.
    for (size_t kl : {0, 20, 64, 65, 100}) {
        std::vector<unsigned char> key = vorntest::randomBytes(kl, 11);
        std::string sha1 = macHex(msg, key, 1);
        for (int id : {6, 8, 9, 12, 13, 0, -1, 99})
            EXPECT_EQ(macHex(msg, key, id), sha1) << id << "/" << kl;
    }
    // MD2 through the registry, block 64: H(K^opad || H(K^ipad || m)).
    std::vector<unsigned char> key = vorntest::randomBytes(20, 3);
    // The 20-byte key changes the first 20 bytes of each pad; the other 44 stay plain 0x36 and
    // 0x5C. MD2's own block is 16 bytes, so the 64 here is a choice of the HMAC code that this
    // test pins down.
    std::vector<unsigned char> ik(64, 0x36), ok(64, 0x5C);
    for (size_t i = 0; i < key.size(); ++i) {
        ik[i] ^= key[i];
        ok[i] ^= key[i];
    }
    ik.insert(ik.end(), msg.begin(), msg.end());
    // Two buffers are needed because md2_bytes appends; with one, the inner digest would stand in
    // front of the final MAC.
    DataBuffer d1, d2;
    Md2 md2;
    md2.md2_bytes(ik.data(), (unsigned)ik.size(), d1);
    std::vector<unsigned char> inner = vorntest::bytesOf(d1);
    ok.insert(ok.end(), inner.begin(), inner.end());
    md2.md2_bytes(ok.data(), (unsigned)ok.size(), d2);
    EXPECT_EQ(macHex(msg, key, 4), hexOf(d2));
}

TEST(HmacEdges, OutputIsReplacedAndNullMacIsIgnored)
{
    DataBuffer out;
    out.appendStr("stale bytes");
    Hmac::doHMAC(reinterpret_cast<const unsigned char*>("Hi There"), 8, nullptr, 0, 5, out);
    // If the MAC were appended to the 11 old bytes, the size would be 27.
    EXPECT_EQ(out.getSize(), 16u);
    // No MAC array: nothing computed, nothing written.
    Hmac::md5_hmac(reinterpret_cast<const unsigned char*>("k"), 1, reinterpret_cast<const unsigned char*>("m"), 1,
                   nullptr);
    Hmac::sha1_hmac(nullptr, 0, nullptr, 0, nullptr);
    Hmac::sha256_hmac(nullptr, 0, nullptr, 0, nullptr);
    // Range 0 carries nothing afterwards; a reused set gives the same MAC.
    std::vector<unsigned char> msg = vorntest::randomBytes(50, 1), key = vorntest::randomBytes(10, 2);
    _vnBufferSet set;
    // Counts the reserved range 0 and one message range; range 0 itself is not filled in here.
    set.m_count = 2;
    set.m_data[1] = msg.data();
    set.m_len[1] = 50;
    DataBuffer a, b;
    Hmac::doHMAC_bs(set, key.data(), 10, 7, a);
    EXPECT_EQ(set.m_len[0], 0u);
    Hmac::doHMAC_bs(set, key.data(), 10, 7, b);
    EXPECT_EQ(hexOf(a), hexOf(b));
    // Equal results from the two calls could still both be wrong, so they are also tied to the
    // one-buffer form.
    EXPECT_EQ(hexOf(a), macHex(msg, key, 7));
}
