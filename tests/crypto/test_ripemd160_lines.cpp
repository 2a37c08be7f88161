// RIPEMD-160's straight-line compression (the two lines side by side)
// against libcrypto: every length through eight blocks, so each place of
// the padding and of the length field meets each block edge, and random
// messages of up to 64 KiB fed in random pieces.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CpuPaths.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "crypto/Ripemd160.h"

namespace {

using vorntest::hexOf;
using vorntest::randomBytes;
using vorntest::toHex;

// The expected digest, made by libcrypto in one call. Callers first check that EVP_ripemd160() is
// not null, as a build may lack the algorithm.
std::string reference(const unsigned char* p, size_t n)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EXPECT_EQ(EVP_Digest(p, n, out, &len, EVP_ripemd160(), nullptr), 1);
    return toHex(out, len);
}

// Digests the message in pieces, going round the list until all is used: sizes 3 and 64 over 70
// bytes take 3, 64, 3. An empty list means one single call. For n = 0 process is never called and
// finalize works alone. A list of only zeros would never end.
std::string ours(const unsigned char* p, size_t n, const std::vector<size_t>& pieces)
{
    Ripemd160 r;
    r.initialize();
    size_t done = 0;
    for (size_t i = 0; done < n; ++i) {
        size_t take = pieces.empty() ? n - done : std::min(pieces[i % pieces.size()], n - done);
        r.process(p + done, (unsigned)take);
        done += take;
    }
    DataBuffer out;
    r.finalize(out);
    return hexOf(out);
}

TEST(Ripemd160Lines, EveryLengthThroughEightBlocksMatchesLibcrypto)
{
    if (!EVP_ripemd160())
        GTEST_SKIP() << "libcrypto offers no RIPEMD-160 here";
    std::vector<unsigned char> pool = randomBytes(8 * 64 + 1, 160);
    for (size_t n = 0; n <= pool.size(); ++n) {
        SCOPED_TRACE(n);
        const std::string want = reference(pool.data(), n);
        ASSERT_EQ(ours(pool.data(), n, {}), want);
        // From pool + 1 only 512 of the 513 bytes remain, so the last round takes one byte less to
        // stay inside the pool.
        ASSERT_EQ(ours(pool.data() + 1, n - (n == pool.size()), {}),
                  reference(pool.data() + 1, n - (n == pool.size())))
            << "odd alignment";
    }
}

TEST(Ripemd160Lines, RandomMessagesInRandomPiecesMatchLibcrypto)
{
    if (!EVP_ripemd160())
        GTEST_SKIP() << "libcrypto offers no RIPEMD-160 here";
    std::vector<unsigned char> sizes = randomBytes(64, 7);
    for (int i = 0; i < 16; ++i) {
        const size_t n = ((size_t)sizes[4 * i] << 8 | sizes[4 * i + 1]) % 65536;
        std::vector<unsigned char> msg = randomBytes(n, 1000 + (unsigned)i);
        // Four random bytes drive each message: two for its length, two for the piece sizes.
        // Adding 1 keeps those above zero, giving 1..256 and 1..1786, with a full 64-byte block
        // between them.
        const std::vector<size_t> pieces = { (size_t)sizes[4 * i + 2] + 1, 64, (size_t)sizes[4 * i + 3] * 7 + 1 };
        SCOPED_TRACE(n);
        EXPECT_EQ(ours(msg.data(), n, pieces), reference(msg.data(), n));
    }
}

}  // namespace
