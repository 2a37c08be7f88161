// Whole buffers through libdeflate: at every level the output decodes with
// zlib and stays within 1% of what zlib writes at that level, on source
// text, program code and record data; a buffer of 16 MiB and more picks its
// engine from slices of itself, so that data on which libdeflate's levels
// fall behind zlib's (a soup of few words) still holds the 1%; level 1 is
// the largest output and level 9 the smallest; empty input gives zlib's
// empty stream; the zlib form carries 78 9C and the Adler-32 zlib checks.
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

bool zlibInflateRaw(const Bytes& in, size_t expected, Bytes& out)
{
    z_stream s{};
    if (inflateInit2(&s, -15) != Z_OK)
        return false;
    out.assign(expected + 1, 0);
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&s, Z_FINISH);
    out.resize(s.total_out);
    bool ok = rc == Z_STREAM_END && s.avail_in == 0;
    inflateEnd(&s);
    return ok;
}

Bytes ours(const Bytes& in, int level)
{
    DataBuffer out;
    EXPECT_TRUE(BufferDeflate::deflateAppend(in.data(), in.size(), level, out));
    return ctest::toBytes(out);
}

// The library's own sources, joined: real text.
Bytes sourceText(size_t n)
{
    Bytes out;
    const std::string root = std::string(VORN_SOURCE_DIR) + "/src";
    std::vector<std::string> files;
    for (const char* sub : {"core", "compress", "archive", "http", "mime", "xml", "ssh", "tls"}) {
        const std::string d = root + "/" + sub;
        if (DIR* dp = opendir(d.c_str())) {
            while (dirent* e = readdir(dp)) {
                std::string name = e->d_name;
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cpp") == 0)
                    files.push_back(d + "/" + name);
            }
            closedir(dp);
        }
    }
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

// Records of counting words, opcodes from a small set, runs, small values
// and noise, as program and record files hold them.
Bytes records(size_t n)
{
    Bytes r;
    r.reserve(n + 128);
    uint32_t x = 0x1234567u, counter = 0x401000u;
    auto step = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    static const unsigned char ops[] = {0x48, 0x89, 0x8b, 0xe8, 0xc3, 0x0f, 0x85, 0x74,
                                        0x31, 0xc0, 0xff, 0x15, 0x83, 0xec, 0x5d, 0x90};
    while (r.size() < n) {
        uint32_t kind = step() % 8;
        int k = 4 + static_cast<int>(step() % 24);
        for (int i = 0; i < k; ++i) {
            switch (kind) {
            case 0: case 1:
                counter += 4 + (step() & 3);
                for (int b = 0; b < 4; ++b)
                    r.push_back(static_cast<unsigned char>(counter >> (8 * b)));
                break;
            case 2: case 3: case 4: r.push_back(ops[step() % 16]); break;
            case 5: r.push_back(0); break;
            case 6: r.push_back(static_cast<unsigned char>(step() % 8)); break;
            default: r.push_back(static_cast<unsigned char>(step() >> 24)); break;
            }
        }
    }
    r.resize(n);
    return r;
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
    ASSERT_TRUE(zlibInflateRaw(packed, in.data.size(), back));
    EXPECT_TRUE(back == in.data);
}

TEST(BufferDeflate, EveryLevelDecodesAndStaysWithinOnePercentOfZlib)
{
    const size_t n = 1u << 20;
    const Input inputs[] = {
        {"source text", sourceText(n)}, {"program code", programCode(n)}, {"records", records(n)}};
    for (const Input& in : inputs) {
        ASSERT_EQ(in.data.size(), n) << in.name;
        for (int level = 0; level <= 9; ++level)
            expectWithinOnePercent(in, level);
    }
}

TEST(BufferDeflate, LargeBuffersChooseTheirEngineAndStillHoldOnePercent)
{
    const size_t n = BufferDeflate::kChosenPerInputMin + 1;
    const Input words{"word soup", ctest::textBytes(n, 5)};
    const Input recs{"records", records(n)};
    // On word soup libdeflate's level 6 writes some 6% more than zlib's,
    // and on these records its level 1 a third more.
    EXPECT_NE(BufferDeflate::engineFor(words.data.data(), n, 6), 6);
    EXPECT_NE(BufferDeflate::engineFor(recs.data.data(), n, 1), 1);
    for (int level : {1, 6}) {
        expectWithinOnePercent(words, level);
        expectWithinOnePercent(recs, level);
    }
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
