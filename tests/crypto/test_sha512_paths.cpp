// SHA-384 and SHA-512 on each of their paths (portable rounds, the AVX2
// assembly, the AVX-512VL schedule) against libcrypto: whole block counts
// odd and even (the vector paths schedule two blocks at once, the assembly
// the next pair while the current one runs), every length around the block
// edges, odd alignments, uneven feeds, input that ends or starts at an
// unmapped page, and random messages in random pieces against the portable
// code as well.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CpuPaths.h"
#include "VornTestSupport.h"
#include "crypto/CpuFeatures.h"
#include "crypto/Sha2.h"

namespace {

using vorntest::randomBytes;
using vorntest::toHex;

enum class Sha512Path { Portable, Avx2, Avx512 };

std::string pathName(const ::testing::TestParamInfo<Sha512Path>& info)
{
    switch (info.param) {
    case Sha512Path::Portable: return "Portable";
    case Sha512Path::Avx2: return "Avx2";
    default: return "Avx512";
    }
}

class Sha512Paths : public ::testing::TestWithParam<Sha512Path> {
protected:
    void SetUp() override
    {
        m_wasPortable = cpuPortable();
        cpuSetPortable(GetParam() == Sha512Path::Portable);
        m_wasMask = cpuLimitFeatures(GetParam() == Sha512Path::Avx2 ? ~(unsigned)CPU_AVX512 : ~0u);
        if (GetParam() == Sha512Path::Avx2 && !cpuHas(CPU_AVX2 | CPU_BMI2))
            GTEST_SKIP() << "no AVX2 and BMI2 here";
        if (GetParam() == Sha512Path::Avx512 && !cpuHas(CPU_AVX512 | CPU_AVX2 | CPU_BMI2))
            GTEST_SKIP() << "no AVX-512 here";
    }
    void TearDown() override
    {
        cpuLimitFeatures(m_wasMask);
        cpuSetPortable(m_wasPortable);
    }

    static std::string reference(int bits, const unsigned char* p, size_t n)
    {
        unsigned char out[64];
        unsigned int len = 0;
        EVP_Digest(p, n, out, &len, bits == 384 ? EVP_sha384() : EVP_sha512(), nullptr);
        return toHex(out, len);
    }

    static std::string ours(int bits, const unsigned char* p, size_t n, size_t piece)
    {
        Sha2 s(bits);
        for (size_t done = 0; done < n;) {
            size_t take = piece && piece < n - done ? piece : n - done;
            s.AddData((const char*)p + done, (unsigned)take);
            done += take;
        }
        unsigned char out[64];
        s.FinalDigest((char*)out);
        return toHex(out, (size_t)s.digestLen());
    }

private:
    bool m_wasPortable = false;
    unsigned m_wasMask = ~0u;
};

TEST_P(Sha512Paths, BlockCountsAndEdgesMatchLibcrypto)
{
    std::vector<unsigned char> pool = randomBytes(41 * 128 + 8, 512);
    for (int bits : {384, 512})
        for (size_t blocks = 0; blocks <= 40; ++blocks)
            for (long delta : {-17L, -1L, 0L, 1L, 111L, 112L}) {
                long n = (long)blocks * 128 + delta;
                if (n < 0)
                    continue;
                for (size_t off : {0, 3}) {
                    const unsigned char* p = pool.data() + off;
                    ASSERT_EQ(ours(bits, p, (size_t)n, 0), reference(bits, p, (size_t)n))
                        << "SHA-" << bits << " length " << n << " offset " << off;
                }
            }
}

// Pieces that leave a partial block buffered, so whole blocks are compressed
// both from the engine's buffer (one at a time) and in runs from the caller's.
TEST_P(Sha512Paths, UnevenFeedsMatchLibcrypto)
{
    const size_t n = (1u << 18) + 45;
    std::vector<unsigned char> big = randomBytes(n + 1, 77);
    for (int bits : {384, 512}) {
        const std::string want = reference(bits, big.data() + 1, n);
        for (size_t piece : {1u, 127u, 129u, 255u, 256u, 384u, 1000u, 65537u})
            EXPECT_EQ(ours(bits, big.data() + 1, n, piece), want) << "SHA-" << bits << " pieces of " << piece;
    }
}

// Random lengths from empty to a dozen blocks at random offsets, fed in
// random pieces (some empty, some longer than a block), against libcrypto on
// the whole message and against the portable code fed the same pieces. A
// copy taken halfway carries on to the same digest.
TEST_P(Sha512Paths, RandomMessagesMatchPortableAndLibcrypto)
{
    std::vector<unsigned char> pool = randomBytes(13 * 128 + 64, 4099);
    uint32_t x = 0x2545F491u;
    auto next = [&x](uint32_t bound) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x % bound;
    };
    for (int round = 0; round < 300; ++round) {
        const int bits = (round & 1) ? 384 : 512;
        const size_t n = next(12 * 128 + 1);
        const unsigned char* p = pool.data() + next(64);
        std::vector<size_t> pieces;
        for (size_t done = 0; done < n;) {
            size_t take = std::min<size_t>(n - done, next(3) == 0 ? next(400) : next(130));
            pieces.push_back(take);
            done += take;
        }
        auto feed = [&](Sha2& s, size_t first, size_t last) {
            size_t at = 0;
            for (size_t i = 0; i < first; ++i)
                at += pieces[i];
            for (size_t i = first; i < last; ++i) {
                s.AddData((const char*)p + at, (unsigned)pieces[i]);
                at += pieces[i];
            }
        };
        auto finish = [](Sha2& s) {
            unsigned char out[64];
            s.FinalDigest((char*)out);
            return toHex(out, (size_t)s.digestLen());
        };

        Sha2 s(bits);
        feed(s, 0, pieces.size() / 2);
        Sha2 copy(bits);
        copy.copyStateFrom(s);
        feed(s, pieces.size() / 2, pieces.size());
        feed(copy, pieces.size() / 2, pieces.size());
        const std::string mine = finish(s);

        const bool wasPortable = cpuPortable();
        cpuSetPortable(true);
        Sha2 portable(bits);
        feed(portable, 0, pieces.size());
        const std::string byPortable = finish(portable);
        cpuSetPortable(wasPortable);

        const std::string what = "SHA-" + std::to_string(bits) + " length " + std::to_string(n) + " in " +
                                 std::to_string(pieces.size()) + " pieces";
        ASSERT_EQ(mine, reference(bits, p, n)) << what;
        ASSERT_EQ(mine, byPortable) << what;
        ASSERT_EQ(finish(copy), mine) << what << " (copy)";
    }
}

// Blocks are compressed where they lie and the next pair is loaded ahead of
// its rounds: a message whose last byte is the last of a mapped page, or
// whose first is the first, must not be read past (an unmapped page stops
// the test) for any block count, the odd ones that pair the last block with
// itself included.
TEST_P(Sha512Paths, InputAtUnmappedPagesIsNotOverread)
{
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    const size_t span = ((40 * 128 + page - 1) / page) * page;
    void* map = mmap(nullptr, span + 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    unsigned char* lo = (unsigned char*)map + page;
    unsigned char* hi = lo + span;
    ASSERT_EQ(mprotect(map, page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(hi, page, PROT_NONE), 0);
    const std::vector<unsigned char> fill = randomBytes(span, 8191);
    std::copy(fill.begin(), fill.end(), lo);
    for (int bits : {384, 512})
        for (size_t blocks = 1; blocks <= 40; ++blocks) {
            const size_t n = blocks * 128;
            EXPECT_EQ(ours(bits, hi - n, n, 0), reference(bits, hi - n, n)) << "SHA-" << bits << " " << blocks
                                                                               << " blocks ending at the page";
            EXPECT_EQ(ours(bits, lo, n, 0), reference(bits, lo, n)) << "SHA-" << bits << " " << blocks
                                                                       << " blocks from the page";
        }
    munmap(map, span + 2 * page);
}

// FIPS 180-4 examples (one block, two blocks, a million 'a's).
TEST_P(Sha512Paths, KnownAnswers)
{
    const std::string twoBlocks = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopq"
                                  "klmnopqrlmnopqrsmnopqrstnopqrstu";
    const std::string million(1000000, 'a');
    EXPECT_EQ(ours(512, (const unsigned char*)"abc", 3, 0),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    EXPECT_EQ(ours(512, (const unsigned char*)twoBlocks.data(), twoBlocks.size(), 0),
              "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
              "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909");
    EXPECT_EQ(ours(384, (const unsigned char*)"abc", 3, 0),
              "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
              "8086072ba1e7cc2358baeca134c825a7");
    EXPECT_EQ(ours(512, (const unsigned char*)million.data(), million.size(), 0),
              "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
              "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b");
}

INSTANTIATE_TEST_SUITE_P(Path, Sha512Paths,
                         ::testing::Values(Sha512Path::Portable, Sha512Path::Avx2, Sha512Path::Avx512), pathName);

}  // namespace
