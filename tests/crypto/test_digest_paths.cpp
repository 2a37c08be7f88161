// The digest engines' instruction-set paths against their portable code:
// every NIST CAVP vector (short, long and Monte Carlo messages) through
// both, and random messages of every length to 300 bytes, odd alignments,
// every two-piece split and large buffers against libcrypto.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "CavpFile.h"
#include "CpuPaths.h"
#include "VornTestSupport.h"
#include "crypto/CpuFeatures.h"
#include "crypto/Md5.h"
#include "crypto/Sha1.h"
#include "crypto/Sha2.h"

namespace {

using vorntest::fromHex;
using vorntest::randomBytes;
using vorntest::toHex;

// One message digest behind a common face, so one loop drives them all.
struct Engine {
    // Engines are held and deleted through std::unique_ptr<Engine>, so the destructor must be
    // virtual.
    virtual ~Engine() {}
    // A digest is one reset, any number of feeds, then one finish. Starting with reset lets one
    // engine object serve many messages.
    virtual void reset() = 0;
    virtual void feed(const unsigned char* p, size_t n) = 0;
    // The caller's buffer must hold the whole digest; the tests pass 64 bytes, enough for SHA-512,
    // the longest here.
    virtual void finish(unsigned char* out) = 0;
};

struct Sha1Engine : Engine {
    Sha1 s;
    void reset() override { s.initialize(); }
    // The length is narrowed to unsigned, as in the other adapters. The largest feed in these
    // tests is about a megabyte, well within range.
    void feed(const unsigned char* p, size_t n) override { s.process(p, (unsigned)n); }
    void finish(unsigned char* out) override { s.finalize(out); }
};

struct Sha2Engine : Engine {
    Sha2 s;
    explicit Sha2Engine(int bits) : s(bits) {}
    void reset() override { s.Reset(); }
    void feed(const unsigned char* p, size_t n) override { s.AddData((const char*)p, (unsigned)n); }
    void finish(unsigned char* out) override { s.FinalDigest((char*)out); }
};

struct Md5Engine : Engine {
    Md5 m;
    void reset() override { m.initialize(); }
    void feed(const unsigned char* p, size_t n) override { m.update(p, (unsigned)n); }
    void finish(unsigned char* out) override { m.final(out); }
};

// Ties an engine factory to the libcrypto digest it must agree with. Both are plain function
// pointers, which the captureless lambdas in the table convert to.
struct Algo {
    const char* name;
    size_t digestLen;
    const EVP_MD* (*md)();
    std::unique_ptr<Engine> (*make)();
};

// SHA-1 appears twice, once through Sha1 and once through Sha2 at 160 bits, and both are held to
// EVP_sha1.
const Algo kAlgos[] = {
    {"sha1", 20, EVP_sha1, [] { return std::unique_ptr<Engine>(new Sha1Engine); }},
    {"sha2-160", 20, EVP_sha1, [] { return std::unique_ptr<Engine>(new Sha2Engine(160)); }},
    {"sha256", 32, EVP_sha256, [] { return std::unique_ptr<Engine>(new Sha2Engine(256)); }},
    {"sha384", 48, EVP_sha384, [] { return std::unique_ptr<Engine>(new Sha2Engine(384)); }},
    {"sha512", 64, EVP_sha512, [] { return std::unique_ptr<Engine>(new Sha2Engine(512)); }},
    {"md5", 16, EVP_md5, [] { return std::unique_ptr<Engine>(new Md5Engine); }},
};

const Algo& algo(const std::string& name)
{
    // A name missing from the table is a mistake in the test's own tables. There is no Algo to
    // return a reference to, so the program aborts.
    for (const Algo& a : kAlgos)
        if (name == a.name)
            return a;
    std::abort();
}

std::string digestOf(Engine& e, size_t len, const unsigned char* p, size_t n)
{
    unsigned char out[64];
    // The reset clears whatever an earlier message, or a test that stopped half way, left in the
    // engine.
    e.reset();
    e.feed(p, n);
    e.finish(out);
    return toHex(out, len);
}

// The length comes from libcrypto and not from digestLen, so a wrong digestLen in the table shows
// up as a mismatch.
std::string reference(const Algo& a, const unsigned char* p, size_t n)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(p, n, out, &len, a.md(), nullptr);
    return toHex(out, len);
}


class DigestPaths : public vorntest::CpuPathTest {};
VORN_INSTANTIATE_CPU_PATHS(DigestPaths);

struct CavpFile {
    const char* file;
    const char* algo;
};

// The second column names an entry of kAlgos. SHA1ShortMsg is listed twice so that both SHA-1
// implementations run it.
const CavpFile kMsgFiles[] = {
    {"SHA1ShortMsg.rsp", "sha1"},     {"SHA1LongMsg.rsp", "sha1"},     {"SHA1ShortMsg.rsp", "sha2-160"},
    {"SHA256ShortMsg.rsp", "sha256"}, {"SHA256LongMsg.rsp", "sha256"}, {"SHA384ShortMsg.rsp", "sha384"},
    {"SHA512ShortMsg.rsp", "sha512"}, {"SHA512LongMsg.rsp", "sha512"},
};

// Each message in one call, and again in pieces of 1, 55, 64 and 129 bytes
// so whole blocks are taken both from the buffer and from the caller.
TEST_P(DigestPaths, CavpMessages)
{
    for (const CavpFile& f : kMsgFiles) {
        const Algo& a = algo(f.algo);
        auto recs = vorntest::loadCavp(std::string("crypto/cavp/") + f.file);
        // Guards against a missing or badly parsed file, whose empty loop would otherwise pass.
        ASSERT_GT(recs.size(), 60u) << f.file;
        auto e = a.make();
        for (const auto& r : recs) {
            // Records without a length carry no message to hash.
            if (!r.has("Len"))
                continue;
            const size_t bits = std::strtoul(r.get("Len").c_str(), nullptr, 10);
            std::vector<unsigned char> msg = fromHex(r.get("Msg"));
            // Len counts bits. CAVP writes the empty message as Len = 0 with a placeholder byte
            // 00, so the decoded bytes must be cut to bits / 8, here none.
            msg.resize(bits / 8);
            const std::string want = r.get("MD");
            EXPECT_EQ(digestOf(*e, a.digestLen, msg.data(), msg.size()), want)
                << f.file << " line " << r.line << " via " << f.algo;
            // 55 bytes is the most that fits one 64-byte block with its padding (55 + 1 + 8). 129
            // is one past two such blocks, or one past a 128-byte SHA-512 block. An empty message
            // gets no feed at all, only reset and finish.
            for (size_t piece : {1, 55, 64, 129}) {
                e->reset();
                for (size_t off = 0; off < msg.size(); off += piece)
                    e->feed(msg.data() + off, std::min(piece, msg.size() - off));
                unsigned char out[64];
                e->finish(out);
                EXPECT_EQ(toHex(out, a.digestLen), want) << f.file << " line " << r.line << " pieces of " << piece;
            }
        }
    }
}

// The CAVP Monte Carlo chain: MD[i] = H(MD[i-3] || MD[i-2] || MD[i-1]),
// 1,000 steps per checkpoint, each checkpoint seeding the next.
TEST_P(DigestPaths, CavpMonteCarlo)
{
    const CavpFile files[] = {{"SHA1Monte.rsp", "sha1"}, {"SHA256Monte.rsp", "sha256"}, {"SHA512Monte.rsp", "sha512"}};
    for (const CavpFile& f : files) {
        const Algo& a = algo(f.algo);
        auto recs = vorntest::loadCavp(std::string("crypto/cavp/") + f.file);
        ASSERT_FALSE(recs.empty()) << f.file;
        ASSERT_TRUE(recs[0].has("Seed")) << f.file;
        std::vector<unsigned char> seed = fromHex(recs[0].get("Seed"));
        auto e = a.make();
        size_t checked = 0;
        // Record 0 holds the seed, so the checkpoints start at 1.
        for (size_t j = 1; j < recs.size(); ++j) {
            if (!recs[j].has("MD"))
                continue;
            const size_t L = a.digestLen;
            // md is a sliding window of the last three digests, and each checkpoint starts with
            // all three equal to the seed.
            std::vector<unsigned char> md(3 * L);
            for (int k = 0; k < 3; ++k)
                std::memcpy(md.data() + k * L, seed.data(), L);
            // Counting starts at 3 because the window already holds digests 0 to 2; 3 to 1002
            // makes 1,000 steps.
            for (int i = 3; i < 1003; ++i) {
                unsigned char out[64];
                e->reset();
                e->feed(md.data(), 3 * L);
                e->finish(out);
                // Source and destination overlap, so this must be memmove: for SHA-1, bytes 20 to
                // 59 move down to 0 to 39. The new digest then takes the last slot.
                std::memmove(md.data(), md.data() + L, 2 * L);
                std::memcpy(md.data() + 2 * L, out, L);
            }
            seed.assign(md.begin() + 2 * L, md.end());
            // Each checkpoint depends on the one before, so the test stops at the first mismatch.
            ASSERT_EQ(toHex(seed), recs[j].get("MD")) << f.file << " checkpoint " << recs[j].get("COUNT");
            ++checked;
        }
        EXPECT_EQ(checked, 100u) << f.file;
    }
}

// Lengths 0 to 300 at every offset from 0 to 15 of one allocation, so the
// loads of the fast paths meet every misalignment.
TEST_P(DigestPaths, RandomLengthsAndAlignmentsMatchLibcrypto)
{
    // The furthest read is 300 bytes from offset 15, which ends at 315, inside the 316 allocated.
    std::vector<unsigned char> pool = randomBytes(300 + 16, 7);
    for (const Algo& a : kAlgos) {
        auto e = a.make();
        // Lengths below 140, past one 128-byte block, meet all 16 offsets; longer ones only 0, 5,
        // 10 and 15, which keeps the loop short.
        for (size_t n = 0; n <= 300; ++n)
            for (size_t off = 0; off < 16; off += (n < 140 ? 1 : 5)) {
                const unsigned char* p = pool.data() + off;
                ASSERT_EQ(digestOf(*e, a.digestLen, p, n), reference(a, p, n))
                    << a.name << " length " << n << " offset " << off;
            }
    }
}

// Every cut of messages up to 300 bytes into two pieces, and a three-piece
// feed with a middle piece of each size from 1 to 200.
TEST_P(DigestPaths, EverySplitMatchesLibcrypto)
{
    std::vector<unsigned char> msg = randomBytes(300, 11);
    for (const Algo& a : kAlgos) {
        auto e = a.make();
        // Every length up to 139, then every seventh: 140, 147 and so on to 294. The full 300
        // bytes are covered by the three-piece loop.
        for (size_t n = 0; n <= 300; n += (n < 140 ? 1 : 7)) {
            const std::string want = reference(a, msg.data(), n);
            // Cuts at 0 and at n are included, so an empty feed before or after the data must
            // change nothing.
            for (size_t cut = 0; cut <= n; ++cut) {
                unsigned char out[64];
                e->reset();
                e->feed(msg.data(), cut);
                e->feed(msg.data() + cut, n - cut);
                e->finish(out);
                ASSERT_EQ(toHex(out, a.digestLen), want) << a.name << " length " << n << " cut at " << cut;
            }
        }
        const std::string want = reference(a, msg.data(), 300);
        // The first 37 bytes leave a partly filled block. A middle piece of 27 then completes 64
        // bytes exactly and one of 91 completes 128; the other sizes fall short or run over. The
        // last piece shrinks from 262 to 63 bytes.
        for (size_t mid = 1; mid <= 200; ++mid) {
            unsigned char out[64];
            e->reset();
            e->feed(msg.data(), 37);
            e->feed(msg.data() + 37, mid);
            e->feed(msg.data() + 37 + mid, 300 - 37 - mid);
            e->finish(out);
            ASSERT_EQ(toHex(out, a.digestLen), want) << a.name << " middle piece " << mid;
        }
    }
}

// A megabyte and a bit at odd offsets, in one call and in uneven pieces.
TEST_P(DigestPaths, LargeBuffersMatchLibcrypto)
{
    // The extra 77 bytes keep the length off a block boundary for both 64-byte and 128-byte
    // blocks.
    const size_t n = (1u << 20) + 77;
    std::vector<unsigned char> big = randomBytes(n + 8, 3);
    for (const Algo& a : kAlgos) {
        auto e = a.make();
        for (size_t off : {0, 1, 3, 7}) {
            const unsigned char* p = big.data() + off;
            const std::string want = reference(a, p, n);
            EXPECT_EQ(digestOf(*e, a.digestLen, p, n), want) << a.name << " offset " << off;
            unsigned char out[64];
            e->reset();
            // Pieces grow as 1, 4, 13, 40, 121, 364 and so on, with the last clipped to what is
            // left. Small feeds that only fill the buffer are thus followed by ones that span many
            // blocks.
            size_t done = 0, piece = 1;
            while (done < n) {
                size_t take = std::min(piece, n - done);
                e->feed(p + done, take);
                done += take;
                piece = piece * 3 + 1;
            }
            e->finish(out);
            EXPECT_EQ(toHex(out, a.digestLen), want) << a.name << " growing pieces, offset " << off;
        }
    }
}

TEST(CpuFeatures, PortableSettingAndMaskHideFeatures)
{
    // The setting outlives this test, so it is saved here and put back at the end; otherwise later
    // tests would run on the wrong path.
    const bool was = cpuPortable();
    cpuSetPortable(true);
    EXPECT_TRUE(cpuPortable());
    EXPECT_EQ(cpuFeatures(), 0u);
    EXPECT_FALSE(cpuHas(CPU_SSSE3));
    cpuSetPortable(false);
    EXPECT_EQ(cpuFeatures(), cpuDetectedFeatures());
    // cpuLimitFeatures installs a new mask and returns the previous one. The second call below
    // therefore restores the old mask and, in the same step, shows that this one was in force.
    const unsigned wasMask = cpuLimitFeatures(~(unsigned)CPU_AVX2);
    EXPECT_FALSE(cpuHas(CPU_AVX2));
    EXPECT_EQ(cpuFeatures(), cpuDetectedFeatures() & ~(unsigned)CPU_AVX2);
    EXPECT_EQ(cpuLimitFeatures(wasMask), ~(unsigned)CPU_AVX2);
    cpuSetPortable(was);
    // Informational: which fast paths this run exercised.
    const unsigned f = cpuDetectedFeatures();
    std::printf("cpu: sha=%d aesni=%d ssse3=%d sse4.1=%d avx2=%d vaes=%d\n", !!(f & CPU_SHA), !!(f & CPU_AESNI),
                !!(f & CPU_SSSE3), !!(f & CPU_SSE41), !!(f & CPU_AVX2), !!(f & CPU_VAES));
}

// The environment variable is read when the setting is first needed: the
// test runs itself again with it set and checks from inside.
TEST(CpuFeatures, EnvironmentVariableForcesPortable)
{
    // The second variable marks the child run. Without this branch the child would start another
    // copy of itself, and so on without end.
    if (std::getenv("VORN_CRYPTO_PORTABLE_CHILD")) {
        EXPECT_TRUE(cpuPortable());
        EXPECT_EQ(cpuFeatures(), 0u);
        return;
    }
    char self[4096];
    // readlink doesn't terminate the string, so one byte is held back for the zero written below.
    // It returns -1 on failure, which the check on len catches before the index is used.
    ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(len, 0);
    self[len] = 0;
    bool ok = false;
    // The filter limits the child to this one test, and 2>&1 puts its error output into the
    // failure message.
    std::string out = vorntest::runCommand("VORN_CRYPTO_PORTABLE=1 VORN_CRYPTO_PORTABLE_CHILD=1 '" + std::string(self) +
                                               "' --gtest_filter=CpuFeatures.EnvironmentVariableForcesPortable 2>&1",
                                           &ok);
    EXPECT_TRUE(ok) << out;
    // A filter that matches nothing also exits with success, so the text has to show that one test
    // really ran.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
