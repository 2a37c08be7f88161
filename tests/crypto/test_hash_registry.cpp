// The hash registry: names, lengths and OIDs by id, and hashing by id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/vnBufferSet.h"
#include "crypto/vnHash.h"

namespace {

// Checks the static functions of _vnHash with tables of cases: name to id, id to name and length,
// OID to id, and hashing by id from one buffer or a set of ranges. Expected digests are literals,
// except in the last test, which holds doHashBs to the result of doHash over the same bytes. The
// tests share only constants and this hex helper, so their order does not matter. Unrecognised
// input to the lookups by name and OID ends in id 1, and doHash treats ids without an engine the
// same way.
std::string hex(const DataBuffer& db) { return vorntest::toHex(db.getData2(), db.getSize()); }

// Serves both as the answer for id 1 and as the answer for the ids that fall back to it.
const char* kSha1Abc = "a9993e364706816aba3e25717850c26c9cd0d89d";

}  // namespace

TEST(HashRegistry, HashIdFromNames)
{
    struct Case {
        const char* name;
        int id;
    };
    const Case cases[] = {
        { "SHA-1", 1 }, { "sha1", 1 }, { "Sha 1", 1 }, { "hmac-sha1", 1 },
        { "SHA-384", 2 }, { "sha384", 2 },
        { "SHA-512", 3 }, { "sha-512", 3 },
        { "MD2", 4 }, { " MD5 ", 5 }, { "\tmd5\r\n", 5 },
        { "SHA-256", 7 }, { "sha 256", 7 }, { "Sha256WithRSAEncryption", 7 }, { "SHA256Digest", 7 },
        { "SHA-256 digest", 7 }, { "s-h-a-2-5-6", 7 },
        { "GOST R 34.11-94", 13 }, { "gost", 13 },
        // Not recognised here: SHA-1.
        { "", 1 }, { "   ", 1 }, { "ripemd160", 1 }, { "md4", 1 }, { "haval", 1 }, { "whatever", 1 },
        // "sha1" is tested first.
        { "sha1-and-sha256", 1 }, { "sha256 sha1", 1 },
        // "digest" is removed before matching, so it can join a name.
        { "shdigesta256", 7 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(_vnHash::hashId(c.name), c.id) << "'" << c.name << "'";
    // A null name takes the same fallback as an empty one.
    EXPECT_EQ(_vnHash::hashId(nullptr), 1);

    // A long name goes through the heap path.
    std::string longName(500, ' ');
    // The name sits at offset 500 of a text of 1006 characters, so id 3 comes back only if the
    // whole text is kept and the blanks are dropped.
    longName += "sha512";
    longName += std::string(500, ' ');
    EXPECT_EQ(_vnHash::hashId(longName.c_str()), 3);
    std::string longOther(1000, 'x');
    // Matching looks for the name anywhere in the text: 1000 other letters in front of "md2" still
    // give 4.
    longOther += "md2";
    EXPECT_EQ(_vnHash::hashId(longOther.c_str()), 4);
}

TEST(HashRegistry, NamesAndLengths)
{
    struct Case {
        int id;
        const char* name;
        int len;
    };
    const Case cases[] = {
        { 1, "SHA-1", 20 }, { 2, "SHA-384", 48 }, { 3, "SHA-512", 64 }, { 4, "MD2", 16 },
        { 5, "MD5", 16 }, { 6, "Unknown", 16 }, { 7, "SHA-256", 32 }, { 8, "Unknown", 16 },
        { 9, "Unknown", 16 }, { 10, "Unknown", 16 }, { 11, "Unknown", 16 }, { 12, "Unknown", 16 },
        { 13, "Unknown", 16 }, { 0, "Unknown", 16 }, { -1, "Unknown", 16 }, { 99, "Unknown", 16 },
    };
    for (const Case& c : cases) {
        // The earlier content shows that hashName replaces the buffer; if it appended, the
        // comparison with c.name would fail.
        StringBuffer sb("previous content");
        EXPECT_TRUE(_vnHash::hashName(c.id, sb));
        EXPECT_STREQ(sb.getString(), c.name) << c.id;
        EXPECT_EQ(_vnHash::hashLen(c.id), c.len) << c.id;
    }
}

TEST(HashRegistry, OidToHashAlg)
{
    struct Case {
        const char* oid;
        int id;
    };
    // The whole text has to match. The SHA-512 OID with ".0" added or a blank in front gives 1,
    // not 3. A result of 1 therefore does not tell the SHA-1 OID from an unrecognised one.
    const Case cases[] = {
        { "1.3.14.3.2.26", 1 },
        { "1.2.840.113549.2.5", 5 },
        { "1.2.840.113549.2.2", 4 },
        { "2.16.840.1.101.3.4.2.1", 7 },
        { "2.16.840.1.101.3.4.2.2", 2 },
        { "2.16.840.1.101.3.4.2.3", 3 },
        // Signature (not digest) OID, near misses and the empty text.
        { "1.2.840.113549.1.1.5", 1 },
        { "2.16.840.1.101.3.4.2.3.0", 1 },
        { " 2.16.840.1.101.3.4.2.3", 1 },
        { "", 1 },
    };
    for (const Case& c : cases) {
        StringBuffer sb(c.oid);
        EXPECT_EQ(_vnHash::oidToHashAlg(sb), c.id) << "'" << c.oid << "'";
    }
}

TEST(HashRegistry, DoHashDispatchesById)
{
    struct Case {
        int id;
        const char* abc;
    };
    const Case cases[] = {
        { 1, kSha1Abc },
        { 2, "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7" },
        { 3, "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
             "454d4423643ce80e2a9ac94fa54ca49f" },
        { 4, "da853b0d3f88d99b30283a69e6ded6bb" },
        { 5, "900150983cd24fb0d6963f7d28e17f72" },
        { 7, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        // Ids without an in-memory engine are hashed as SHA-1.
        { 6, kSha1Abc }, { 8, kSha1Abc }, { 9, kSha1Abc }, { 10, kSha1Abc }, { 11, kSha1Abc },
        { 12, kSha1Abc }, { 13, kSha1Abc }, { 0, kSha1Abc }, { -1, kSha1Abc },
    };
    const unsigned char* abc = (const unsigned char*)"abc";
    for (const Case& c : cases) {
        DataBuffer out;
        // Eleven old bytes must be gone after doHash; appending would put their hex in front of
        // the digest.
        out.append("stale bytes", 11);
        _vnHash::doHash(abc, 3, c.id, out);
        EXPECT_EQ(hex(out), c.abc) << "doHash id " << c.id;

        // The same message as three ranges, one empty.
        _vnBufferSet set;
        set.m_data[0] = abc;
        set.m_len[0] = 1;
        // Range 1 has a valid pointer but length 0, so range 2 starts at the same address. The set
        // reads "a", nothing, "bc", and an empty range must neither end the message nor add to it.
        set.m_data[1] = abc + 1;
        set.m_len[1] = 0;
        set.m_data[2] = abc + 1;
        set.m_len[2] = 2;
        set.m_count = 3;
        DataBuffer bs;
        bs.append("stale", 5);
        _vnHash::doHashBs(set, c.id, bs);
        EXPECT_EQ(hex(bs), c.abc) << "doHashBs id " << c.id;
    }
}

TEST(HashRegistry, DoHashTreatsBadLengthsAsEmpty)
{
    struct Case {
        const char* name;
        const unsigned char* data;
        int len;
    };
    // All three rows count as the empty message. The null row claims 40 bytes, so the pointer has
    // to be tested before anything is read.
    const Case cases[] = {
        { "zero length", (const unsigned char*)"abc", 0 },
        { "negative length", (const unsigned char*)"abc", -5 },
        { "null data", nullptr, 40 },
    };
    for (const Case& c : cases) {
        // The buffer is used for both calls without a clear, which works because doHash replaces
        // its content.
        DataBuffer out;
        _vnHash::doHash(c.data, c.len, 5, out);
        EXPECT_EQ(hex(out), "d41d8cd98f00b204e9800998ecf8427e") << c.name;
        _vnHash::doHash(c.data, c.len, 1, out);
        EXPECT_EQ(hex(out), "da39a3ee5e6b4b0d3255bfef95601890afd80709") << c.name;
    }
}

TEST(HashRegistry, DoHashBsOverManyRangesMatchesDoHash)
{
    // 256 ranges of varying sizes, each algorithm.
    std::vector<unsigned char> data(256 * 37);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (unsigned char)(i * 7 + 3);
    _vnBufferSet set;
    size_t off = 0;
    for (unsigned i = 0; i < 256; ++i) {
        // Lengths run through 0..73 in a scrambled order, with an empty range at i = 0, 74, 148
        // and 222. They add up to 9328 bytes, which fits the 9472 allocated; a change to the
        // formula or to the count needs that sum checked again.
        uint32_t n = (i * 13) % 74;
        set.m_data[i] = data.data() + off;
        set.m_len[i] = n;
        off += n;
    }
    set.m_count = 256;
    // Only ids with their own engine belong here. For the others doHash gives a 20-byte SHA-1
    // digest while hashLen answers 16, so the length check below would not hold.
    const int ids[] = { 1, 2, 3, 4, 5, 7 };
    for (int id : ids) {
        DataBuffer a, b;
        // The length is off, not data.size(), because the ranges stop short of the end of the
        // data.
        _vnHash::doHash(data.data(), (int)off, id, a);
        _vnHash::doHashBs(set, id, b);
        EXPECT_EQ(hex(a), hex(b)) << id;
        EXPECT_EQ((int)a.getSize(), _vnHash::hashLen(id)) << id;
    }
}
