// The implode (ZIP method 6) decoder against streams from the independent
// encoder tests/data/compress/implode_encode.py (no tool here writes
// implode) in all four dictionary and tree settings, committed fixtures made
// by it, hand-built streams for the match and tree rules, and cut or
// corrupted streams.
#include <gtest/gtest.h>

#include "compress/Implode.h"
#include "core/DataBuffer.h"
#include "codec_test_util.h"

using ctest::BitWriter;
using ctest::Bytes;
using ctest::RecordingLog;

namespace {

bool unimplode(const Bytes& in, bool dict8k, bool litTree, Bytes& out, RecordingLog& log)
{
    Implode imp;
    imp.SetCompressedData(in.empty() ? nullptr : in.data(), (unsigned)in.size());
    DataBuffer db;
    bool ok = imp.UnImplode2(dict8k, litTree, log, db);
    out = ctest::toBytes(db);
    return ok;
}

// Trees in which every value has the same bit length: 64 values of 6 bits
// (four runs of 16), 256 values of 8 bits. Value v then has the code 63 - v
// (255 - v), sent from its most significant bit.
struct HandStream {
    bool litTree;
    BitWriter w;
    explicit HandStream(bool lit) : litTree(lit)
    {
        if (lit) {
            w.bits(15, 8);
            for (int i = 0; i < 16; ++i) w.bits(0xF7, 8);
        }
        for (int t = 0; t < 2; ++t) {
            w.bits(3, 8);
            for (int i = 0; i < 4; ++i) w.bits(0xF5, 8);
        }
    }
    void literal(unsigned char c)
    {
        w.bits(1, 1);
        if (litTree) w.code(255 - c, 8);
        else w.bits(c, 8);
    }
    // dist: bytes back - 1; lowBits 6 (4 KiB) here.
    void match(unsigned dist, unsigned length, int lowBits = 6)
    {
        unsigned minMatch = litTree ? 3 : 2;
        w.bits(0, 1);
        w.bits(dist & ((1u << lowBits) - 1), lowBits);
        w.code(63 - (dist >> lowBits), 6);
        unsigned lv = length - minMatch;
        if (lv >= 63) {
            w.code(0, 6);
            w.bits(lv - 63, 8);
        } else {
            w.code(63 - lv, 6);
        }
    }
};

TEST(Implode, MatchRules)
{
    struct Case {
        const char* name;
        std::function<void(HandStream&)> build;
        bool litTree;
        std::string out;
    };
    std::string ff(2 + 63 + 255 + 1, 'q');
    std::vector<Case> cases = {
        {"raw literals, two-byte match", [](HandStream& h) { h.literal('A'); h.match(0, 2); },
         false, "AAA"},
        {"tree literals, three-byte match", [](HandStream& h) {
             h.literal('x'); h.literal('y'); h.match(1, 3); }, true, "xyxyx"},
        {"length 63 and the byte FF", [](HandStream& h) { h.literal('q'); h.match(0, 63 + 255 + 2); },
         false, ff},
        {"distance 0 repeats the last byte", [](HandStream& h) {
             h.literal('a'); h.literal('b'); h.match(0, 10); }, false, "abbbbbbbbbbb"},
        {"reaching before the start gives zeros", [](HandStream& h) {
             h.literal('a'); h.literal('b'); h.match(4, 10); }, false,
         std::string("ab\0\0\0ab\0\0\0ab", 12)},
        {"far distance through the tree", [](HandStream& h) {
             for (int i = 0; i < 200; ++i) h.literal((unsigned char)('a' + i % 26));
             h.match(129, 4); }, false, ""},
        // One literal of 9 bits leaves 7 zero bits: a 0 flag and 6 distance
        // bits fit in them, but the rest of that match does not.
        {"padding bits are not a symbol", [](HandStream& h) { h.literal('Z'); }, false, "Z"},
    };
    {
        std::string s;
        for (int i = 0; i < 200; ++i) s += (char)('a' + i % 26);
        s += s.substr(200 - 130, 4);
        cases[5].out = s;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandStream h(c.litTree);
        c.build(h);
        RecordingLog log;
        Bytes out;
        ASSERT_TRUE(unimplode(h.w.done(), false, c.litTree, out, log)) << log.text;
        EXPECT_EQ(std::string(out.begin(), out.end()), c.out);
    }
}

TEST(Implode, TreeDescriptionErrors)
{
    // 17 runs of 16 values: 272 values.
    auto tooMany = [](BitWriter& w) {
        w.bits(16, 8);
        for (int i = 0; i < 17; ++i) w.bits(0xF5, 8);
    };
    auto good64 = [](BitWriter& w) {
        w.bits(3, 8);
        for (int i = 0; i < 4; ++i) w.bits(0xF5, 8);
    };
    struct Case {
        const char* name;
        bool litTree;
        std::function<void(BitWriter&)> build;
        const char* tree;
    };
    std::vector<Case> cases = {
        {"literal tree", true, [&](BitWriter& w) { tooMany(w); }, "LitTree"},
        {"length tree", false, [&](BitWriter& w) { tooMany(w); }, "LengthTree"},
        {"distance tree", false, [&](BitWriter& w) { good64(w); tooMany(w); }, "DistanceTree"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        c.build(w);
        for (int i = 0; i < 40; ++i) w.bits(0, 8);
        RecordingLog log;
        Bytes out;
        EXPECT_FALSE(unimplode(w.done(), true, c.litTree, out, log));
        EXPECT_TRUE(log.has("E:(Implode) ReadLengths failed.")) << log.text;
        EXPECT_TRUE(log.has(std::string("E:(Implode) Loading of ") + c.tree + " failed.")) << log.text;
    }
    // Data that end inside the trees.
    RecordingLog log;
    Bytes out;
    EXPECT_FALSE(unimplode({3, 0xF5, 0xF5}, false, false, out, log));
    EXPECT_TRUE(log.has("E:(Implode) Loading of LengthTree failed.")) << log.text;
    EXPECT_FALSE(unimplode({}, false, true, out, log));
}

TEST(Implode, CommittedFixtures)
{
    // Made by: implode_encode.py implode-sample.txt implode-sample-8k-lit.imp --8k --literal-tree
    //          implode_encode.py implode-sample.txt implode-sample-4k.imp
    Bytes plain = vorntest::readFile(vorntest::dataPath("compress/implode-sample.txt"));
    ASSERT_FALSE(plain.empty());
    struct F { const char* file; bool dict8k, lit; } files[] = {
        {"compress/implode-sample-8k-lit.imp", true, true},
        {"compress/implode-sample-4k.imp", false, false},
    };
    for (const F& f : files) {
        SCOPED_TRACE(f.file);
        RecordingLog log;
        Bytes out;
        ASSERT_TRUE(unimplode(vorntest::readFile(vorntest::dataPath(f.file)), f.dict8k, f.lit, out, log))
            << log.text;
        EXPECT_TRUE(out == plain);
    }
}

TEST(Implode, DecodesTheIndependentEncoder)
{
    std::string dir = vorntest::makeTempDir("implode");
    Bytes mixed = ctest::textBytes(15000, 41);
    Bytes r = ctest::randomBytes(8000, 42);
    mixed.insert(mixed.end(), r.begin(), r.end());
    mixed.insert(mixed.end(), 5000, 0);
    struct Input { std::string name; Bytes data; };
    std::vector<Input> inputs = {
        {"text", ctest::textBytes(30000, 40)},
        {"random", ctest::randomBytes(10000, 43)},
        {"zeros", Bytes(30000, 0)},
        {"mixed", mixed},
        {"one", {'!'}},
        {"two", {'a', 'b'}},
    };
    struct Opt { const char* flags; bool dict8k, lit; } opts[] = {
        {"", false, false}, {"--8k", true, false}, {"--literal-tree", false, true},
        {"--8k --literal-tree", true, true},
        // One bits after the last symbol: a flag 1 and 8 raw bits never fit
        // in them. (With a literal tree they could spell a literal code, so
        // an encoder pads with zero bits.)
        {"--pad-ones", false, false}, {"--8k --pad-ones", true, false},
    };
    // One python3 run encodes every input in every setting.
    std::string jobs;
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::string in = dir + "/in" + std::to_string(i);
        ASSERT_TRUE(ctest::writeFile(in, inputs[i].data));
        for (size_t k = 0; k < sizeof(opts) / sizeof(opts[0]); ++k)
            jobs += "('" + in + "','" + in + "." + std::to_string(k) + "','" + opts[k].flags + "'),";
    }
    bool ok = false;
    ctest::python(dir, "import sys\nsys.path.insert(0,'" + std::string(VORN_TEST_DATA_DIR) +
                  "/compress')\nimport implode_encode as e\nfor i,o,f in [" + jobs + "]:\n"
                  "  open(o,'wb').write(e.implode(open(i,'rb').read(),'--8k' in f,"
                  "'--literal-tree' in f,'--pad-ones' in f))\n", &ok);
    ASSERT_TRUE(ok);
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::string in = dir + "/in" + std::to_string(i);
        for (size_t k = 0; k < sizeof(opts) / sizeof(opts[0]); ++k) {
            const Opt& o = opts[k];
            SCOPED_TRACE(inputs[i].name + " " + o.flags);
            RecordingLog log;
            Bytes out;
            ASSERT_TRUE(unimplode(vorntest::readFile(in + "." + std::to_string(k)), o.dict8k, o.lit, out, log))
                << log.text;
            EXPECT_TRUE(out == inputs[i].data);
        }
    }
    vorntest::removeTree(dir);
}

TEST(Implode, CutAndCorruptedStreams)
{
    Bytes plain = vorntest::readFile(vorntest::dataPath("compress/implode-sample.txt"));
    Bytes packed = vorntest::readFile(vorntest::dataPath("compress/implode-sample-8k-lit.imp"));
    ASSERT_FALSE(packed.empty());
    // A cut stream decodes to a start of the data, or fails in its trees.
    for (size_t n = 0; n <= packed.size(); n += (n < 700 ? 1 : 61)) {
        SCOPED_TRACE(n);
        RecordingLog log;
        Bytes out;
        if (unimplode(Bytes(packed.begin(), packed.begin() + (long)n), true, true, out, log)) {
            ASSERT_LE(out.size(), plain.size());
            ASSERT_TRUE(std::equal(out.begin(), out.end(), plain.begin()));
        } else {
            ASSERT_FALSE(log.errors.empty());
        }
    }
    ctest::Rng rng{11};
    for (int i = 0; i < 1500; ++i) {
        Bytes bad = packed;
        for (int k = 0, flips = 1 + (int)rng.below(6); k < flips; ++k)
            bad[rng.below((uint32_t)bad.size())] ^= (unsigned char)(1 + rng.below(255));
        RecordingLog log;
        Bytes out;
        bool dict8k = rng.below(2), lit = rng.below(2);
        if (!unimplode(bad, dict8k, lit, out, log)) {
            ASSERT_FALSE(log.errors.empty());
        }
        // At most one 321-byte match per two input bits.
        ASSERT_LE(out.size(), bad.size() * 4 * 321);
    }
}

}  // namespace
