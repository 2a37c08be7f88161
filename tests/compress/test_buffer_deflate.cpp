// Whole buffers through libdeflate at the zlib level's number: at every
// level the output decodes with zlib and stays within 1% of what zlib
// writes at that level, on source text, man pages and program code; level
// 1 is the largest output and level 9 the smallest; empty input gives
// zlib's empty stream; the zlib form carries 78 9C and the Adler-32 zlib
// checks.
#include <gtest/gtest.h>

#include <zlib.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "compress/BufferDeflate.h"
#include "compress/VornDeflate.h"
#include "core/DataBuffer.h"
#include "test_compress_util.h"

namespace {

using ctest::Bytes;

size_t zlibSize(const Bytes& in, int level)
{
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&s, in.size()));
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    size_t n = s.total_out;
    deflateEnd(&s);
    return n;
}

Bytes ours(const Bytes& in, int level)
{
    DataBuffer out;
    EXPECT_TRUE(BufferDeflate::deflateAppend(in.data(), in.size(), level, out));
    return ctest::toBytes(out);
}

// The files in dir whose names end with suffix, appended to files.
void filesEndingWith(const std::string& dir, const std::string& suffix, std::vector<std::string>& files)
{
    if (DIR* dp = opendir(dir.c_str())) {
        while (dirent* e = readdir(dp)) {
            std::string name = e->d_name;
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                files.push_back(dir + "/" + name);
        }
        closedir(dp);
    }
}

// The library's own sources, joined: real text.
Bytes sourceText(size_t n)
{
    Bytes out;
    const std::string root = std::string(VORN_SOURCE_DIR) + "/src";
    std::vector<std::string> files;
    for (const char* sub : {"core", "compress", "archive", "http", "mime", "xml", "ssh", "tls"})
        filesEndingWith(root + "/" + sub, ".cpp", files);
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
        Bytes b = vorntest::readFile(f);
        out.insert(out.end(), b.begin(), b.end());
        if (out.size() >= n)
            break;
    }
    out.resize(std::min(out.size(), n));
    return out;
}

// This program's own machine code and data.
Bytes programCode(size_t n)
{
    Bytes b = vorntest::readFile("/proc/self/exe");
    b.resize(std::min(b.size(), n));
    return b;
}

// The system's manual pages, decompressed and joined: text written by
// many hands, with markup.
Bytes manPages(size_t n)
{
    Bytes out;
    std::vector<std::string> files;
    filesEndingWith("/usr/share/man/man1", ".gz", files);
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
        Bytes gz = vorntest::readFile(f), page(1u << 20);
        z_stream s{};
        if (gz.empty() || inflateInit2(&s, 15 + 16) != Z_OK)
            continue;
        s.next_in = gz.data();
        s.avail_in = static_cast<uInt>(gz.size());
        s.next_out = page.data();
        s.avail_out = static_cast<uInt>(page.size());
        if (inflate(&s, Z_FINISH) == Z_STREAM_END)
            out.insert(out.end(), page.begin(), page.begin() + static_cast<long>(s.total_out));
        inflateEnd(&s);
        if (out.size() >= n)
            break;
    }
    out.resize(std::min(out.size(), n));
    return out;
}

struct Input {
    const char* name;
    Bytes data;
};

void expectWithinOnePercent(const Input& in, int level)
{
    SCOPED_TRACE(std::string(in.name) + " at level " + std::to_string(level));
    const Bytes packed = ours(in.data, level);
    const size_t ref = zlibSize(in.data, level);
    EXPECT_LE(packed.size() * 100, ref * 101) << packed.size() << " against zlib's " << ref;
    Bytes back;
    ASSERT_TRUE(ctest::zlibInflate(packed, -15, back));
    EXPECT_TRUE(back == in.data);
}

TEST(BufferDeflate, EveryLevelDecodesAndStaysWithinOnePercentOfZlib)
{
    const size_t n = 4u << 20;
    const Input inputs[] = {
        {"source text", sourceText(n)}, {"man pages", manPages(n)}, {"program code", programCode(n)}};
    for (const Input& in : inputs) {
        ASSERT_GE(in.data.size(), n / 2) << in.name;
        for (int level = 0; level <= 9; ++level)
            expectWithinOnePercent(in, level);
    }
}

// A buffer far beyond the compressors' windows and block sizes.
TEST(BufferDeflate, LargeBufferStaysWithinOnePercentOfZlib)
{
    const size_t n = 20u << 20;
    Bytes big = programCode(n);
    const Bytes text = manPages(n - big.size());
    big.insert(big.end(), text.begin(), text.end());
    ASSERT_EQ(big.size(), n);
    const Input in{"program code and man pages", big};
    for (int level : {1, 6})
        expectWithinOnePercent(in, level);
}

TEST(BufferDeflate, LevelOneIsTheLargestAndNineTheSmallest)
{
    const Bytes text = sourceText(2u << 20);
    const size_t one = ours(text, 1).size(), six = ours(text, 6).size(), nine = ours(text, 9).size();
    EXPECT_GT(one, six);
    EXPECT_GT(six, nine);
    EXPECT_GT(ours(text, 0).size(), text.size());
}

TEST(BufferDeflate, EmptyInputAndTheZlibForm)
{
    EXPECT_EQ(vorntest::toHex(ours({}, 6)), "0300");
    const Bytes data = sourceText(300000);
    DataBuffer in, out;
    in.append(data.data(), static_cast<unsigned>(data.size()));
    ctest::RecordingLog log;
    ASSERT_TRUE(VornDeflate::deflateDb(true, in, out, 6, false, nullptr, log));
    ASSERT_GT(out.getSize(), 6u);
    EXPECT_EQ(out.getData2()[0], 0x78);
    EXPECT_EQ(out.getData2()[1], 0x9C);
    Bytes back(data.size() + 1);
    uLongf n = static_cast<uLongf>(back.size());
    ASSERT_EQ(uncompress(back.data(), &n, out.getData2(), out.getSize()), Z_OK);
    back.resize(n);
    EXPECT_TRUE(back == data);
}

}  // namespace
