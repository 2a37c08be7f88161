// Long files gzipped in blocks side by side: the deflate stream is the same
// bytes for 1, 2 and 8 threads, whatever the length (empty, one byte, one
// block, a block and a byte, several blocks and a tail), zlib decodes it;
// the gzip file the Gzip class writes with MaxThreads 1, 2 and 8 is the
// same bytes, gzip tests and decompresses it, zlib and the library read it
// back; its levels keep their meaning (level 6, which searches less than
// zlib's, among them) and its size stays within 1% of gzip's and of zlib's
// single stream at the same level; shorter files keep the streaming road.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "compress/ClsGzip.h"
#include "compress/Gzip.h"
#include "compress/ParallelDeflate.h"
#include "compress/VornDeflate.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/vnThreadPool.h"
#include "io/FileDataSource.h"
#include "io/MemoryDataSource.h"
#include "io/OutputDataBuffer.h"
#include "test_compress_util.h"

namespace {

using ctest::Bytes;

const unsigned int kBlock = ParallelDeflate::kBlockSize;

// Text, noise and runs of zeros in turn, so that blocks see matches into
// their dictionary, stored stretches and long runs.
Bytes mixed(size_t n, uint32_t seed)
{
    Bytes out;
    out.reserve(n);
    uint32_t part = 0;
    while (out.size() < n) {
        size_t k = std::min<size_t>(n - out.size(), 50000 + (part * 7919) % 90000);
        Bytes piece;
        switch (part % 3) {
        case 0: piece = ctest::textBytes(k, seed + part); break;
        case 1: piece = ctest::randomBytes(k, seed + part); break;
        default: piece.assign(k, 0); break;
        }
        out.insert(out.end(), piece.begin(), piece.end());
        ++part;
    }
    return out;
}

// The size of zlib's gzip stream of the whole input in one go.
size_t zlibGzipSize(const Bytes& data, int level)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return 0;
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<unsigned char*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    const size_t n = z.total_out;
    deflateEnd(&z);
    return rc == Z_STREAM_END ? n : 0;
}

class GzipBlocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-gzblocks");
        ASSERT_FALSE(dir.empty());
        savedMaxThreads = _vnThreadPool::getThreadPoolSize();
    }
    void TearDown() override
    {
        _vnThreadPool::setThreadPoolSize(savedMaxThreads);
        vorntest::removeTree(dir);
    }
    std::string path(const std::string& name) { return dir + "/" + name; }

    Bytes blockDeflate(const std::string& file, int level, int threads)
    {
        FileDataSource src;
        XString p;
        p.setFromUtf8(file.c_str());
        EXPECT_TRUE(src.openDataSourceFile(p, log));
        DataBuffer out;
        OutputDataBuffer sink(&out);
        EXPECT_TRUE(ParallelDeflate::deflateSource(src, sink, level, threads, nullptr, log)) << log.text;
        return ctest::toBytes(out);
    }

    // The Gzip class's CompressFile under MaxThreads.
    Bytes gzipFile(const std::string& in, int maxThreads, int level = 6)
    {
        _vnThreadPool::setThreadPoolSize(maxThreads);
        ClsGzip* gz = ClsGzip::createNewCls();
        gz->put_CompressionLevel(level);
        XString i, o;
        i.setFromUtf8(in.c_str());
        const std::string out = in + ".gz";
        o.setFromUtf8(out.c_str());
        EXPECT_TRUE(gz->CompressFile(i, o, nullptr));
        gz->deleteSelf();
        return vorntest::readFile(out);
    }

    std::string dir;
    int savedMaxThreads = 100;
    ctest::RecordingLog log;
};

TEST_F(GzipBlocks, TheStreamIsTheSameBytesForAnyThreadCountAndZlibDecodesIt)
{
    struct Case {
        const char* name;
        size_t size;
    };
    const Case cases[] = {
        {"empty", 0},
        {"one byte", 1},
        {"dictionary size", ParallelDeflate::kDictSize},
        {"one block", kBlock},
        {"one block and a byte", kBlock + 1},
        {"nine blocks and a tail", 9 * kBlock + 777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = mixed(c.size, 11);
        ASSERT_TRUE(ctest::writeFile(path("in"), data));
        const Bytes one = blockDeflate(path("in"), 6, 1);
        EXPECT_TRUE(blockDeflate(path("in"), 6, 2) == one);
        EXPECT_TRUE(blockDeflate(path("in"), 6, 8) == one);
        Bytes back;
        ASSERT_TRUE(ctest::zlibInflate(one, -15, back));
        EXPECT_TRUE(back == data);
    }
}

TEST_F(GzipBlocks, ALongGzipFileIsTheSameForAnyMaxThreadsAndEveryReaderReadsIt)
{
    const Bytes data = mixed(Gzip::kBlocksFrom + 3 * kBlock + 5, 12);
    const std::string in = path("long.dat");
    ASSERT_TRUE(ctest::writeFile(in, data));
    const Bytes one = gzipFile(in, 1);
    ASSERT_GT(one.size(), 18u);
    EXPECT_TRUE(gzipFile(in, 2) == one);
    EXPECT_TRUE(gzipFile(in, 8) == one);

    bool ok = false;
    vorntest::runCommand("gzip -t '" + in + ".gz'", &ok);
    EXPECT_TRUE(ok) << "gzip -t";
    vorntest::runCommand("gzip -dc < '" + in + ".gz' > '" + path("by-gzip") + "'", &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(vorntest::readFile(path("by-gzip")) == data);

    Bytes back;
    ASSERT_TRUE(ctest::zlibInflate(one, 31, back));
    EXPECT_TRUE(back == data);

    ClsGzip* gz = ClsGzip::createNewCls();
    XString i, o;
    i.setFromUtf8((in + ".gz").c_str());
    o.setFromUtf8(path("by-vorn").c_str());
    EXPECT_TRUE(gz->UncompressFile(i, o, nullptr));
    gz->deleteSelf();
    EXPECT_TRUE(vorntest::readFile(path("by-vorn")) == data);
}

TEST_F(GzipBlocks, LevelsKeepTheirMeaningWithinOnePercentOfGzipAndZlib)
{
    const Bytes data = mixed(Gzip::kBlocksFrom + kBlock, 13);
    const std::string in = path("levels.dat");
    ASSERT_TRUE(ctest::writeFile(in, data));
    size_t previous = 0;
    // 5 and 7 are the neighbours of level 6, whose search is not zlib's.
    for (int level : {1, 5, 6, 7, 9}) {
        SCOPED_TRACE(level);
        const Bytes ours = gzipFile(in, 4, level);
        bool ok = false;
        vorntest::runCommand("gzip -" + std::to_string(level) + " -n -c < '" + in + "' > '" + path("ref.gz") + "'", &ok);
        ASSERT_TRUE(ok);
        const size_t ref = vorntest::readFile(path("ref.gz")).size();
        EXPECT_LE(ours.size() * 100, ref * 101) << ours.size() << " against gzip's " << ref;
        const size_t zlibRef = zlibGzipSize(data, level);
        ASSERT_GT(zlibRef, 0u);
        EXPECT_LE(ours.size() * 100, zlibRef * 101) << ours.size() << " against zlib's " << zlibRef;
        if (previous) {
            EXPECT_LT(ours.size(), previous);
        }
        previous = ours.size();
        Bytes back;
        ASSERT_TRUE(ctest::zlibInflate(ours, 31, back));
        EXPECT_TRUE(back == data);
    }
}

TEST_F(GzipBlocks, OnlyFilesLongerThanTheThresholdGoInBlocks)
{
    struct Case {
        const char* name;
        long long size;
        bool blocks;
    };
    const Case cases[] = {{"at the threshold", Gzip::kBlocksFrom, false},
                          {"a byte more", Gzip::kBlocksFrom + 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ctest::writeFile(path("t"), Bytes(static_cast<size_t>(c.size), 'x')));
        FileDataSource src;
        XString p;
        p.setFromUtf8(path("t").c_str());
        ASSERT_TRUE(src.openDataSourceFile(p, log));
        EXPECT_EQ(Gzip::compressesInBlocks(src), c.blocks);
    }
    // A memory source is never a file to split.
    DataBuffer big;
    big.appendCharN('x', static_cast<unsigned>(Gzip::kBlocksFrom + 1));
    MemoryDataSource mem;
    mem.initializeMemSource(reinterpret_cast<const char*>(big.getData2()), big.getSize());
    EXPECT_FALSE(Gzip::compressesInBlocks(mem));
}

}  // namespace
