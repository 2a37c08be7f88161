// The shrink (ZIP method 1) decoder against streams from the independent
// encoder tests/data/compress/shrink_encode.py (no tool here writes shrink),
// committed fixtures made by it, hand-built code sequences for the control
// codes, and cut or corrupted streams.
#include <gtest/gtest.h>

#include "compress/Unshrink.h"
#include "core/DataBuffer.h"
#include "codec_test_util.h"

using ctest::Bytes;

namespace {

// Codes least significant bit first; {0, n} entries change the width.
Bytes packCodes(const std::vector<std::pair<unsigned, int>>& codes)
{
    ctest::BitWriter w;
    for (auto& c : codes) w.bits(c.first, c.second);
    return w.done();
}

bool unshrinkBytes(const Bytes& in, Bytes& out)
{
    Unshrink u;
    DataBuffer db;
    bool ok = u.unshrink(in.empty() ? nullptr : in.data(), (unsigned)in.size(), db);
    out = ctest::toBytes(db);
    return ok;
}

TEST(Unshrink, ControlCodesAndUndefinedCodes)
{
    struct Case {
        const char* name;
        Bytes in;
        bool ok;
        std::string out;
    };
    std::vector<Case> cases = {
        {"empty", {}, true, ""},
        {"one code", packCodes({{0x41, 9}}), true, "A"},
        {"eight bits only", {0x41}, true, ""},
        {"code 257 before it is defined", packCodes({{65, 9}, {257, 9}}), true, "AAA"},
        {"defined codes", packCodes({{'a', 9}, {'b', 9}, {257, 9}, {259, 9}}), true, "abababa"},
        // 256,1: ten-bit codes follow.
        {"wider codes", packCodes({{'x', 9}, {256, 9}, {1, 9}, {'y', 10}, {257, 10}}), true, "xyxy"},
        // A subcode other than 1 and 2 changes nothing.
        {"unknown subcode", packCodes({{'x', 9}, {256, 9}, {7, 9}, {'y', 9}}), true, "xy"},
        // 257 "ab" and 258 "ba" are leaves: the clear frees both, and the
        // next string ("b" + "c") takes 257 again.
        {"partial clear reuses the lowest code",
         packCodes({{'a', 9}, {'b', 9}, {'a', 9}, {256, 9}, {2, 9}, {'c', 9}, {'d', 9}, {257, 9}}),
         true, "abacdac"},
        // A parent survives the clear: 257 "ab" has the child 259 "abc".
        {"parents survive the clear",
         packCodes({{'a', 9}, {'b', 9}, {257, 9}, {'c', 9}, {256, 9}, {2, 9}, {'d', 9}, {257, 9},
                    {258, 9}}),
         true, "ababcdabcd"},
        {"fourteen-bit codes are corrupt",
         packCodes({{'x', 9}, {256, 9}, {1, 9}, {256, 10}, {1, 10}, {256, 11}, {1, 11}, {256, 12},
                    {1, 12}, {256, 13}, {1, 13}}),
         false, "x"},
        // The clear frees 257 (the previous code); the next string is then
        // given 257 with itself as parent, and reading it never ends.
        {"endless chain",
         packCodes({{'a', 9}, {'b', 9}, {257, 9}, {256, 9}, {2, 9}, {'c', 9}, {257, 9}}), false,
         "ababc"},
        // A control code whose subcode is cut off ends the data.
        {"cut subcode", packCodes({{'q', 9}, {256, 9}}), true, "q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        EXPECT_EQ(unshrinkBytes(c.in, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::string(out.begin(), out.end()), c.out);
        }
    }
}

TEST(Unshrink, CommittedFixtures)
{
    // Made by: shrink_encode.py shrink-clears.txt shrink-clears.shr --clear-every 150
    Bytes plain = vorntest::readFile(vorntest::dataPath("compress/shrink-clears.txt"));
    Bytes packed = vorntest::readFile(vorntest::dataPath("compress/shrink-clears.shr"));
    ASSERT_FALSE(plain.empty());
    Bytes out;
    ASSERT_TRUE(unshrinkBytes(packed, out));
    EXPECT_TRUE(out == plain);
}

TEST(Unshrink, DecodesTheIndependentEncoder)
{
    std::string dir = vorntest::makeTempDir("unshrink");
    Bytes mixed = ctest::textBytes(40000, 31);
    Bytes r = ctest::randomBytes(20000, 32);
    mixed.insert(mixed.end(), r.begin(), r.end());
    mixed.insert(mixed.end(), 30000, 'z');
    struct Input { std::string name; Bytes data; };
    std::vector<Input> inputs = {
        {"text", ctest::textBytes(120000, 30)},   // fills the table: clears when full
        {"random", ctest::randomBytes(60000, 33)},
        {"zeros", Bytes(200000, 0)},
        {"mixed", mixed},
        {"one", {'!'}},
    };
    const char* opts[] = {"", "--clear-every 97", "--no-kwkwk", "--clear-every 1000 --no-kwkwk"};
    // One python3 run encodes every input in every setting.
    std::string jobs;
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::string in = dir + "/in" + std::to_string(i);
        ASSERT_TRUE(ctest::writeFile(in, inputs[i].data));
        for (size_t k = 0; k < sizeof(opts) / sizeof(opts[0]); ++k)
            jobs += "('" + in + "','" + in + "." + std::to_string(k) + "','" + opts[k] + "'),";
    }
    bool ok = false;
    ctest::python(dir, "import sys\nsys.path.insert(0,'" + std::string(VORN_TEST_DATA_DIR) +
                  "/compress')\nimport shrink_encode as e\nfor i,o,f in [" + jobs + "]:\n"
                  "  a=f.split(); n=int(a[a.index('--clear-every')+1]) if '--clear-every' in a else 0\n"
                  "  open(o,'wb').write(e.shrink(open(i,'rb').read(),n,'--no-kwkwk' not in a))\n", &ok);
    ASSERT_TRUE(ok);
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::string in = dir + "/in" + std::to_string(i);
        for (size_t k = 0; k < sizeof(opts) / sizeof(opts[0]); ++k) {
            SCOPED_TRACE(inputs[i].name + " " + opts[k]);
            Bytes out;
            ASSERT_TRUE(unshrinkBytes(vorntest::readFile(in + "." + std::to_string(k)), out));
            EXPECT_TRUE(out == inputs[i].data);
        }
    }
    vorntest::removeTree(dir);
}

TEST(Unshrink, CutAndCorruptedStreams)
{
    Bytes plain = vorntest::readFile(vorntest::dataPath("compress/shrink-clears.txt"));
    Bytes packed = vorntest::readFile(vorntest::dataPath("compress/shrink-clears.shr"));
    ASSERT_FALSE(packed.empty());
    // A cut stream decodes to a start of the data.
    for (size_t n = 0; n <= packed.size(); n += (n < 600 ? 1 : 97)) {
        SCOPED_TRACE(n);
        Bytes out;
        ASSERT_TRUE(unshrinkBytes(Bytes(packed.begin(), packed.begin() + (long)n), out));
        ASSERT_LE(out.size(), plain.size());
        ASSERT_TRUE(std::equal(out.begin(), out.end(), plain.begin()));
    }
    // Flipped bytes: true or false, and never more than a chain per code.
    ctest::Rng rng{7};
    for (int i = 0; i < 2000; ++i) {
        Bytes bad = packed;
        for (int k = 0, flips = 1 + (int)rng.below(8); k < flips; ++k)
            bad[rng.below((uint32_t)bad.size())] ^= (unsigned char)(1 + rng.below(255));
        Bytes out;
        unshrinkBytes(bad, out);
        ASSERT_LE(out.size(), (bad.size() * 8 / 9 + 1) * 8193);
    }
}

}  // namespace
