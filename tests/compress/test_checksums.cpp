// CRC-32 and Adler-32 against their published check values and against
// python3's zlib.crc32 / zlib.adler32 over generated data; CRC-32 on each
// road of the CPU dispatch against zlib's crc32.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <sstream>
#include <thread>

#include "compress/Adler32.h"
#include "compress/ZipCRC.h"
#include "crypto/CpuFeatures.h"
#include "test_compress_util.h"

using ctest::Bytes;

namespace {

struct KnownCase {
    const char* name;
    std::string data;
    unsigned int crc;
    unsigned int adler;
};

TEST(Checksums, KnownAnswers)
{
    const KnownCase cases[] = {
        {"check-string", "123456789", 0xCBF43926u, 0x091E01DEu},
        {"empty", "", 0u, 1u},
        {"single-a", "a", 0xE8B7BE43u, 0x00620062u},
        {"abc", "abc", 0x352441C2u, 0x024D0127u},
        {"fox", "The quick brown fox jumps over the lazy dog", 0x414FA339u, 0x5BDC0FDAu},
    };
    for (const KnownCase& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(c.data.data());
        unsigned n = static_cast<unsigned>(c.data.size());
        EXPECT_EQ(ZipCRC::getCRC(p, n, nullptr), c.crc);
        EXPECT_EQ(Adler32::adler32(p, n), c.adler);

        ZipCRC crc;
        crc.beginStream();
        for (unsigned i = 0; i < n; ++i)
            crc.moreData(p + i, 1);
        EXPECT_EQ(crc.endStream(), c.crc);
    }
}

TEST(Checksums, StreamingSplitsAndRereads)
{
    ZipCRC crc;
    crc.beginStream();
    crc.moreData(reinterpret_cast<const unsigned char*>("1234"), 4);
    crc.moreData(nullptr, 5);                      // ignored
    crc.moreData(reinterpret_cast<const unsigned char*>("x"), 0);  // ignored
    crc.moreData(reinterpret_cast<const unsigned char*>("56789"), 5);
    EXPECT_EQ(crc.endStream(), 0xCBF43926u);
    EXPECT_EQ(crc.endStream(), 0xCBF43926u);       // reading does not reset
    crc.beginStream();
    EXPECT_EQ(crc.endStream(), 0u);

    unsigned a = Adler32::update_adler32(1, reinterpret_cast<const unsigned char*>("1234"), 4);
    a = Adler32::update_adler32(a, reinterpret_cast<const unsigned char*>("56789"), 5);
    EXPECT_EQ(a, 0x091E01DEu);
    EXPECT_EQ(Adler32::update_adler32(0x12345678u, nullptr, 0), 0x12345678u);
}

// Sizes around the 16-byte unrolling and the Adler-32 reduction run (5552),
// contents that maximise the sums (all 0xFF), against python3.
TEST(Checksums, AgreeWithPythonZlib)
{
    std::string dir = vorntest::makeTempDir("vn-crc");
    ASSERT_FALSE(dir.empty());
    struct Sample { std::string name; Bytes data; };
    std::vector<Sample> samples;
    const size_t sizes[] = {1, 15, 16, 17, 31, 255, 5551, 5552, 5553, 11104, 65536, 1000003};
    for (size_t s : sizes) {
        samples.push_back({"random-" + std::to_string(s), ctest::randomBytes(s, (uint32_t)s)});
        samples.push_back({"ff-" + std::to_string(s), Bytes(s, 0xFF)});
    }
    std::string script = "import zlib,sys\n";
    for (size_t i = 0; i < samples.size(); ++i) {
        std::string path = dir + "/s" + std::to_string(i);
        ASSERT_TRUE(ctest::writeFile(path, samples[i].data));
        script += "d=open('" + path + "','rb').read(); print(zlib.crc32(d), zlib.adler32(d))\n";
    }
    bool ok = false;
    std::string out = ctest::python(dir, script, &ok);
    ASSERT_TRUE(ok) << "python3 zlib not available";
    std::istringstream in(out);
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.name);
        unsigned long long crcRef = 0, adlerRef = 0;
        ASSERT_TRUE(in >> crcRef >> adlerRef);
        unsigned n = (unsigned)s.data.size();
        EXPECT_EQ(ZipCRC::getCRC(s.data.data(), n, nullptr), (unsigned)crcRef);
        EXPECT_EQ(Adler32::adler32(s.data.data(), n), (unsigned)adlerRef);

        // Uneven pieces give the same values.
        ZipCRC crc;
        crc.beginStream();
        unsigned adler = 1;
        size_t off = 0, step = 1;
        while (off < s.data.size()) {
            size_t k = std::min(step, s.data.size() - off);
            crc.moreData(s.data.data() + off, (unsigned)k);
            adler = Adler32::update_adler32(adler, s.data.data() + off, (unsigned)k);
            off += k;
            step = step * 3 + 1;
        }
        EXPECT_EQ(crc.endStream(), (unsigned)crcRef);
        EXPECT_EQ(adler, (unsigned)adlerRef);
    }
    vorntest::removeTree(dir);
}

TEST(Checksums, BinaryOrTextGuess)
{
    struct Case { const char* name; Bytes data; unsigned short expect; };
    auto mix = [](size_t text, size_t bin, unsigned char binByte) {
        Bytes v(text, 'a');
        v.insert(v.end(), bin, binByte);
        return v;
    };
    const Case cases[] = {
        // 75 text bytes: binary only when more than 75 / 4 = 18 binary bytes.
        {"75-text-25-high", mix(75, 25, 200), 1},
        {"75-text-18-high", mix(75, 18, 200), 0},
        {"75-text-19-high", mix(75, 19, 200), 1},
        {"control-bytes-count-binary", mix(8, 3, 0x06), 1},
        {"bell-counts-as-text", mix(8, 3, 0x07), 0},
        {"pure-text", mix(40, 0, 0), 0},
        {"only-binary", mix(0, 1, 0x80), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned short isBinary = 99;
        unsigned crc = ZipCRC::getCRC(c.data.data(), (unsigned)c.data.size(), &isBinary);
        EXPECT_EQ(isBinary, c.expect);
        EXPECT_EQ(crc, ZipCRC::getCRC(c.data.data(), (unsigned)c.data.size(), nullptr));
    }
    unsigned short untouched = 7;
    EXPECT_EQ(ZipCRC::getCRC(nullptr, 0, &untouched), 0u);
    EXPECT_EQ(untouched, 7);
}

// The shared table is freed and rebuilt; threads that race to build it all
// see a complete table.
TEST(Checksums, TableRebuiltAfterCleanupUnderConcurrentFirstUse)
{
    Bytes data = ctest::randomBytes(4096, 9);
    unsigned expect = ZipCRC::getCRC(data.data(), (unsigned)data.size(), nullptr);
    for (int round = 0; round < 20; ++round) {
        ZipCRC::cleanupMemory();
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                if (ZipCRC::getCRC(data.data(), (unsigned)data.size(), nullptr) != expect)
                    ++wrong;
            });
        for (auto& th : threads) th.join();
        EXPECT_EQ(wrong.load(), 0);
    }
    ZipCRC::cleanupMemory();
    ZipCRC::cleanupMemory();   // twice is harmless
    EXPECT_EQ(ZipCRC::getCRC(data.data(), (unsigned)data.size(), nullptr), expect);
}

// Features hidden from the CPU dispatch for a scope.
struct HiddenFeatures {
    explicit HiddenFeatures(unsigned hide) : saved(cpuLimitFeatures(~hide)) {}
    ~HiddenFeatures() { cpuLimitFeatures(saved); }
    unsigned saved;
};

// Each road the dispatch can take, forced by hiding what the wider ones
// need, against zlib's crc32.
struct CrcRoad {
    const char* name;
    unsigned hide;
    ZipCRC::Path path;
};

class CrcRoads : public ::testing::TestWithParam<CrcRoad> {
protected:
    void SetUp() override
    {
        m_hidden.reset(new HiddenFeatures(GetParam().hide));
        if (ZipCRC::carrylessPath() != GetParam().path)
            GTEST_SKIP() << "this CPU does not offer the " << ZipCRC::pathName(GetParam().path) << " road";
    }
    void TearDown() override { m_hidden.reset(); }

    // zlib's running value is the inverted register.
    static unsigned zlibUpdate(unsigned reg, const unsigned char* p, size_t n)
    {
        return ~(unsigned)crc32(~reg & 0xFFFFFFFFul, p, (uInt)n);
    }

    std::unique_ptr<HiddenFeatures> m_hidden;
};

// Every length up to a few KiB (below, across and past the 16-, 64-, 128-
// and 256-byte steps and their remainders), at every alignment within a
// cache line, from any register value.
TEST_P(CrcRoads, EveryLengthAndAlignmentAgreesWithZlib)
{
    EXPECT_EQ(ZipCRC::getCRC(reinterpret_cast<const unsigned char*>("123456789"), 9, nullptr),
              0xCBF43926u);
    const bool carryless = GetParam().path != ZipCRC::PathTables;
    EXPECT_EQ(ZipCRC::hasCarrylessMultiply(), carryless);
    Bytes data = ctest::randomBytes(5000 + 64, 21);
    for (size_t n = 0; n <= 5000; ++n) {
        for (size_t off : {n % 64, size_t(0), size_t(17)}) {
            const unsigned char* p = data.data() + off;
            for (unsigned reg : {0xFFFFFFFFu, 0u, 0x9E3779B9u}) {
                const unsigned want = zlibUpdate(reg, p, n);
                ASSERT_EQ(ZipCRC::updatePortable(reg, p, (unsigned)n), want) << off << " " << n;
                if (carryless) {
                    ASSERT_EQ(ZipCRC::updateCarryless(reg, p, (unsigned)n), want) << off << " " << n;
                }
            }
            ASSERT_EQ(ZipCRC::getCRC(p, (unsigned)n, nullptr), n ? ~zlibUpdate(~0u, p, n) : 0u)
                << off << " " << n;
        }
    }
}

// Buffers of a few MiB, whole and fed in pieces whose split points fall
// inside the folding steps, and runs of one byte value (all-ones data keeps
// every bit of the folds busy).
TEST_P(CrcRoads, MegabytesWholeAndInPiecesAgreeWithZlib)
{
    struct Buffer { const char* name; Bytes data; };
    const Buffer buffers[] = {
        {"random-3MiB+17", ctest::randomBytes((3u << 20) + 17, 22)},
        {"ff-1MiB+5", Bytes((1u << 20) + 5, 0xFF)},
        {"zero-2MiB", Bytes(2u << 20, 0)},
    };
    const size_t pieces[] = {1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 255, 256, 257,
                             1000, 4095, 65537};
    for (const Buffer& b : buffers) {
        SCOPED_TRACE(b.name);
        const unsigned char* p = b.data.data() + 1;   // an odd address
        const size_t n = b.data.size() - 1;
        const unsigned want = ~zlibUpdate(~0u, p, n);
        EXPECT_EQ(ZipCRC::getCRC(p, (unsigned)n, nullptr), want);
        // Piece sizes cycle through the list, so every split point is a
        // different offset within the wide steps.
        ZipCRC crc;
        crc.beginStream();
        size_t off = 0;
        for (size_t i = 0; off < n; ++i) {
            const size_t k = std::min(pieces[i % (sizeof pieces / sizeof *pieces)] * (1 + i % 7), n - off);
            crc.moreData(p + off, (unsigned)k);
            off += k;
        }
        EXPECT_EQ(crc.endStream(), want);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CrcRoads,
    ::testing::Values(CrcRoad{"Clmul512", 0u, ZipCRC::PathClmul512},
                      CrcRoad{"Clmul256", CPU_AVX512, ZipCRC::PathClmul256},
                      CrcRoad{"Clmul128", CPU_VPCLMUL, ZipCRC::PathClmul128},
                      CrcRoad{"Clmul128WithoutAvx2", CPU_AVX2 | CPU_AVX512, ZipCRC::PathClmul128},
                      CrcRoad{"Tables", CPU_PCLMUL, ZipCRC::PathTables}),
    [](const ::testing::TestParamInfo<CrcRoad>& i) { return std::string(i.param.name); });

// The 64- and 32-byte steps of Adler-32 against the byte-wise definition,
// for every length around a few steps and the 5552-byte reduction run, from
// any value; each narrower road the same with the wider ones hidden.
TEST(Checksums, AdlerStepsAgreeWithTheDefinition)
{
    auto naive = [](unsigned adler, const unsigned char* p, size_t n) {
        unsigned long long s1 = adler & 0xFFFF, s2 = adler >> 16;
        while (n--) {
            s1 = (s1 + *p++) % 65521;
            s2 = (s2 + s1) % 65521;
        }
        return (unsigned)((s2 << 16) | s1);
    };
    Bytes data = ctest::randomBytes(20000, 31);
    Bytes ff(20000, 0xFF);
    for (unsigned hide : {0u, unsigned(CPU_AVX2), unsigned(CPU_AVX2 | CPU_SSSE3)}) {
        HiddenFeatures hidden(hide);
        for (const Bytes* d : {&data, &ff})
            for (size_t off = 0; off < 4; ++off)
                for (size_t n = 0; n + off <= d->size(); n += (n < 400 ? 1 : 517))
                    for (unsigned start : {1u, 0xFFF0FFF0u})
                        ASSERT_EQ(Adler32::update_adler32(start, d->data() + off, (unsigned)n),
                                  naive(start, d->data() + off, n))
                            << off << " " << n << " hidden " << hide;
    }
}

}  // namespace
