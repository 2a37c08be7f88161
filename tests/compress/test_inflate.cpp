// The inflater against streams made by python3's zlib (every level and
// strategy, small windows, flush points), hand-made streams for the paths
// zlib never emits (deflate64 codes, symbols 286/287, repeat code 16 first,
// distances past the start), and every numbered decode error.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "compress/InflateState.h"
#include "compress/VornDeflate.h"
#include "io/MemoryDataSource.h"
#include "io/Output.h"
#include "test_compress_util.h"

using ctest::BitWriter;
using ctest::Bytes;
using ctest::RecordingLog;

namespace {

struct VecSink : Output {
    bool _writeBytes(const char* p, unsigned n, ProgressMonitor*, LogBase&) override
    {
        if (failAfter >= 0 && (long)out.size() + (long)n > failAfter)
            return false;
        out.insert(out.end(), p, p + n);
        return true;
    }
    Bytes out;
    long failAfter = -1;
};

// Feeds the stream in pieces of the given sizes (cycled), raw or zlib.
bool inflatePieces(const Bytes& in, bool zlib, bool d64, const std::vector<int>& pieces,
                   Bytes& out, RecordingLog& log, int* unusedAtEnd = nullptr,
                   InflateState* keep = nullptr)
{
    InflateState local;
    InflateState& st = keep ? *keep : local;
    if (!zlib) st.startAtBlockHeader();
    if (d64) st.useDeflate64Window();
    VecSink sink;
    size_t off = 0, k = 0;
    bool ok = true;
    while (off < in.size() && ok && !st.isFinished()) {
        int n = std::min<int>(pieces[k++ % pieces.size()], (int)(in.size() - off));
        int unused = -1;
        ok = st.inflateBlock(in.data() + off, n, unused, sink, nullptr, log);
        if (ok && unusedAtEnd && st.isFinished()) *unusedAtEnd = unused;
        off += (size_t)n;
    }
    out = sink.out;
    return ok;
}

Bytes inflateWhole(const Bytes& in, bool zlib, bool d64, bool* ok, RecordingLog* logOut = nullptr)
{
    DataBuffer src, dst;
    ctest::setDb(src, in);
    RecordingLog local;
    RecordingLog& log = logOut ? *logOut : local;
    *ok = VornDeflate::inflateDb(zlib, src, dst, d64, nullptr, log);
    return ctest::toBytes(dst);
}

// A raw stream decodes to want into room given up front and through the
// window in pieces.
void expectBothRoads(const Bytes& packed, const Bytes& want)
{
    bool ok = false;
    Bytes out = inflateWhole(packed, false, false, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(out == want) << "room given up front: " << out.size() << " of " << want.size();
    for (int piece : {4096, 65536}) {
        RecordingLog log;
        ASSERT_TRUE(inflatePieces(packed, false, false, {piece}, out, log)) << piece;
        EXPECT_TRUE(out == want) << "window road, pieces of " << piece;
    }
}

// The order in which a dynamic header gives the code-length code's lengths.
const int kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// ---------------------------------------------------------------------------

struct RefStream {
    std::string name;
    Bytes plain;
    Bytes packed;
    bool zlib;
};

// python3 compresses generated inputs under many settings.
std::vector<RefStream> pythonStreams(const std::string& dir)
{
    struct Input { std::string name; Bytes data; };
    std::vector<Input> inputs = {
        {"empty", {}},
        {"one-byte", {0x41}},
        {"text-200k", ctest::textBytes(200000, 1)},
        {"random-100k", ctest::randomBytes(100000, 2)},
        {"zeros-300k", Bytes(300000, 0)},
        {"mixed-150k", {}},
    };
    {
        Bytes m = ctest::textBytes(50000, 3);
        Bytes r = ctest::randomBytes(50000, 4);
        m.insert(m.end(), r.begin(), r.end());
        Bytes t = ctest::textBytes(50000, 5);
        m.insert(m.end(), t.begin(), t.end());
        inputs[5].data = m;
    }
    // name, wbits, level, memLevel, strategy, flush-every (0: none)
    const char* configs[] = {
        "raw-l0,-15,0,8,0,0",   "raw-l1,-15,1,8,0,0",     "raw-l6,-15,6,8,0,0",
        "raw-l9,-15,9,9,0,0",   "raw-huff,-15,6,8,2,0",   "raw-rle,-15,6,8,3,0",
        "raw-fixed,-15,6,8,4,0", "raw-w9,-9,9,1,0,0",     "raw-sync,-15,6,8,0,7777",
        "zlib-l6,15,6,8,0,0",   "zlib-l9-w10,10,9,8,0,0", "zlib-full,15,1,8,0,30001",
    };
    std::string script = "import zlib\n";
    for (size_t i = 0; i < inputs.size(); ++i)
        ctest::writeFile(dir + "/in" + std::to_string(i), inputs[i].data);
    script += "cfgs=[";
    for (const char* c : configs) script += std::string("'") + c + "',";
    script += "]\n"
              "for i in range(" + std::to_string(inputs.size()) + "):\n"
              "  d=open('" + dir + "/in%d'%i,'rb').read()\n"
              "  for j,c in enumerate(cfgs):\n"
              "    n,w,l,m,s,f=c.split(','); w=int(w);l=int(l);m=int(m);s=int(s);f=int(f)\n"
              "    o=zlib.compressobj(l,zlib.DEFLATED,w,m,s)\n"
              "    out=b''\n"
              "    if f:\n"
              "      for k in range(0,len(d),f): out+=o.compress(d[k:k+f])+o.flush(zlib.Z_FULL_FLUSH if n.endswith('full') else zlib.Z_SYNC_FLUSH)\n"
              "    else: out=o.compress(d)\n"
              "    out+=o.flush()\n"
              "    open('" + dir + "/out%d_%d'%(i,j),'wb').write(out)\n";
    bool ok = false;
    ctest::python(dir, script, &ok);
    std::vector<RefStream> refs;
    if (!ok) return refs;
    for (size_t i = 0; i < inputs.size(); ++i)
        for (size_t j = 0; j < sizeof(configs) / sizeof(configs[0]); ++j) {
            std::string cfg = configs[j];
            RefStream r;
            r.name = inputs[i].name + "/" + cfg.substr(0, cfg.find(','));
            r.plain = inputs[i].data;
            r.packed = vorntest::readFile(dir + "/out" + std::to_string(i) + "_" + std::to_string(j));
            r.zlib = cfg.rfind("zlib", 0) == 0;
            refs.push_back(r);
        }
    return refs;
}

TEST(Inflate, DecodesPythonZlibStreams)
{
    std::string dir = vorntest::makeTempDir("vn-inflate");
    std::vector<RefStream> refs = pythonStreams(dir);
    ASSERT_FALSE(refs.empty()) << "python3 zlib not available";
    for (const RefStream& r : refs) {
        SCOPED_TRACE(r.name);
        ASSERT_FALSE(r.packed.empty());
        bool ok = false;
        RecordingLog log;
        Bytes out = inflateWhole(r.packed, r.zlib, false, &ok, &log);
        EXPECT_TRUE(ok) << log.text;
        EXPECT_TRUE(out == r.plain);

        // Resumable: odd piece sizes give the same bytes.
        Bytes out2;
        RecordingLog log2;
        EXPECT_TRUE(inflatePieces(r.packed, r.zlib, false, {1, 7, 300, 4093, 2, 65536}, out2, log2));
        EXPECT_TRUE(out2 == r.plain);
    }
    vorntest::removeTree(dir);
}

TEST(Inflate, OneBytePerCallMatchesWholeAndTrailerSplits)
{
    std::string dir = vorntest::makeTempDir("vn-inflate1");
    Bytes plain = ctest::textBytes(40000, 11);
    ctest::writeFile(dir + "/in", plain);
    bool ok = false;
    ctest::python(dir, "import zlib\nd=open('" + dir + "/in','rb').read()\n"
                  "open('" + dir + "/z','wb').write(zlib.compress(d,9))\n", &ok);
    ASSERT_TRUE(ok);
    Bytes z = vorntest::readFile(dir + "/z");

    Bytes out;
    RecordingLog log;
    InflateState st;
    ASSERT_TRUE(inflatePieces(z, true, false, {1}, out, log, nullptr, &st)) << log.text;
    EXPECT_TRUE(out == plain);
    EXPECT_TRUE(st.isFinished());
    EXPECT_EQ(st.getReceivedAdler(),
              (unsigned)((z[z.size() - 4] << 24) | (z[z.size() - 3] << 16) |
                         (z[z.size() - 2] << 8) | z[z.size() - 1]));

    // The trailer split 2 + 2 across calls is read in the second call.
    InflateState st2;
    VecSink sink;
    int unused = 0;
    ASSERT_TRUE(st2.inflateBlock(z.data(), (int)z.size() - 2, unused, sink, nullptr, log));
    EXPECT_FALSE(st2.isFinished());
    EXPECT_EQ(st2.getReceivedAdler(), 0u);
    ASSERT_TRUE(st2.inflateBlock(z.data() + z.size() - 2, 2, unused, sink, nullptr, log));
    EXPECT_TRUE(st2.isFinished());
    EXPECT_EQ(st2.getReceivedAdler(), st.getReceivedAdler());
    vorntest::removeTree(dir);
}

TEST(Inflate, ZlibHeaderChecks)
{
    struct Case { const char* name; unsigned char cmf, flg; bool ok; };
    const Case cases[] = {
        {"78-9C-default", 0x78, 0x9C, true},
        {"78-01-fastest", 0x78, 0x01, true},
        {"78-DA-best", 0x78, 0xDA, true},
        {"08-1D-small-window", 0x08, 0x1D, true},
        {"78-9D-check-fails", 0x78, 0x9D, false},
        {"79-9C-method-9", 0x79, 0x9C, false},
        {"78-BB-fdict", 0x78, 0xBB, false},
        {"88-98-cinfo-8", 0x88, 0x98, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // header, an empty final fixed block, Adler-32 of nothing
        Bytes s = {c.cmf, c.flg, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
        bool ok = false;
        RecordingLog log;
        inflateWhole(s, true, false, &ok, &log);
        EXPECT_EQ(ok, c.ok) << log.text;
        if (!c.ok) {
            EXPECT_TRUE(log.contains("D:decodeErrNum=1")) << log.text;
            EXPECT_TRUE(log.contains("E:inflate decode error.")) << log.text;
        }
    }
}

TEST(Inflate, StoredBlocks)
{
    // LEN 0 / NLEN FFFF produces nothing and decoding goes on.
    BitWriter w;
    w.bits(0, 1); w.bits(0, 2); w.align();
    for (unsigned char b : Bytes{0x00, 0x00, 0xFF, 0xFF}) w.byte(b);
    w.bits(1, 1); w.bits(0, 2); w.align();
    for (unsigned char b : Bytes{0x03, 0x00, 0xFC, 0xFF, 'x', 'y', 'z'}) w.byte(b);
    bool ok = false;
    Bytes out = inflateWhole(w.done(), false, false, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, ctest::strBytes("xyz"));

    // NLEN that is not the complement: error 7.
    Bytes bad = {0x01, 0x03, 0x00, 0xFC, 0xFE, 'x', 'y', 'z'};
    RecordingLog log;
    inflateWhole(bad, false, false, &ok, &log);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.contains("D:decodeErrNum=7"));
}

TEST(Inflate, MatchesOverlapAndReachBeforeTheStart)
{
    // 'a', then distance 1 length 258: 259 times 'a'.
    BitWriter w;
    w.bits(1, 1); w.bits(1, 2);
    w.fixedLit('a');
    w.fixedLit(285); w.fixedDist(0);
    w.fixedLit(256);
    bool ok = false;
    Bytes out = inflateWhole(w.done(), false, false, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, Bytes(259, 'a'));

    // "xy", then distance 5 length 4: three zeros from the fresh window, then 'x'.
    BitWriter w2;
    w2.bits(1, 1); w2.bits(1, 2);
    w2.fixedLit('x'); w2.fixedLit('y');
    w2.fixedLit(258);                 // length 4
    w2.fixedDist(4); w2.bits(0, 1);   // distance 5
    w2.fixedLit(256);
    out = inflateWhole(w2.done(), false, false, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, (Bytes{'x', 'y', 0, 0, 0, 'x'}));
}

// A match of each length around the copy's step sizes at each distance up
// to past the longest step: the copies that read past the match's end, the
// ones that reach into what they write, and the short periods. Made with
// the fixed codes, so that each (distance, length) pair is exactly there;
// both the room given up front and the window road decode it.
TEST(Inflate, EveryDistanceAndLengthAroundTheCopySteps)
{
    struct Code { int sym, extra, base; };
    auto lengthCode = [](int len) {
        static const int base[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const int extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        int i = 28;
        while (base[i] > len) --i;
        return Code{257 + i, extra[i], base[i]};
    };
    auto distCode = [](int dist) {
        int sym = 0, base = 1, extra = 0;
        for (int s = 0; s < 30; ++s) {
            const int e = s < 4 ? 0 : s / 2 - 1;
            const int b = s < 4 ? s + 1 : ((2 + (s & 1)) << e) + 1;
            if (b <= dist) { sym = s; base = b; extra = e; }
        }
        return Code{sym, extra, base};
    };

    BitWriter w;
    w.bits(1, 1); w.bits(1, 2);
    Bytes want;
    uint32_t x = 12345;
    auto literal = [&] {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        const int b = static_cast<int>(x >> 24);
        w.fixedLit(b);
        want.push_back(static_cast<unsigned char>(b));
    };
    for (int i = 0; i < 200; ++i) literal();
    std::vector<int> dists;
    for (int d = 1; d <= 100; ++d) dists.push_back(d);
    for (int d : {127, 128, 129, 255, 256, 257, 1000}) dists.push_back(d);
    const int lens[] = {3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 39, 40, 41, 47, 48, 49,
                        50, 63, 64, 65, 95, 96, 97, 98, 130, 144, 145, 257, 258};
    for (int d : dists)
        for (int len : lens) {
            for (int i = 0; i < 3; ++i) literal();
            const Code lc = lengthCode(len), dc = distCode(d);
            w.fixedLit(lc.sym); w.bits(static_cast<uint32_t>(len - lc.base), lc.extra);
            w.fixedDist(dc.sym); w.bits(static_cast<uint32_t>(d - dc.base), dc.extra);
            for (int i = 0; i < len; ++i) want.push_back(want[want.size() - static_cast<size_t>(d)]);
        }
    w.fixedLit(256);
    const Bytes packed = w.done();

    expectBothRoads(packed, want);
}

// Canonical Huffman codes for the given lengths (RFC 1951, 3.2.2).
std::vector<uint32_t> canonicalCodes(const std::vector<int>& lens)
{
    int count[16] = {0};
    for (int l : lens) if (l) ++count[l];
    uint32_t next[16] = {0}, code = 0;
    for (int b = 1; b < 16; ++b) {
        code = (code + static_cast<uint32_t>(count[b - 1] * (b > 1))) << 1;
        next[b] = code;
    }
    std::vector<uint32_t> codes(lens.size(), 0);
    for (size_t i = 0; i < lens.size(); ++i)
        if (lens[i]) codes[i] = next[lens[i]]++;
    return codes;
}

// The longest codes with the most extra bits, one after another, so that
// together they take more bits than a word holds: a 15-bit length code with
// 5 extra bits, a 15-bit distance code with 13, then a literal of 4 to 15
// bits; two 11-bit literals, an 11-bit length code with 5 extra bits, the
// same distance and an 11-bit literal.
TEST(Inflate, LongestCodesWithTheMostExtraBitsBackToBack)
{
    // Literal/length lengths, a complete code: 'a' 1, end of block 2, the
    // length 3 symbol 3, 'b' to 'g' 4 to 9, 'h', 'i' and symbol 281 11, 'j'
    // to 'l' 12 to 14, symbol 284 and 'z' 15.
    std::vector<int> litLens(285, 0);
    litLens['a'] = 1; litLens[256] = 2; litLens[257] = 3;
    for (int i = 0; i < 6; ++i) litLens['b' + i] = 4 + i;
    litLens['h'] = 11; litLens['i'] = 11; litLens[281] = 11;
    litLens['j'] = 12; litLens['k'] = 13; litLens['l'] = 14;
    litLens[284] = 15; litLens['z'] = 15;
    // Distances: symbol 0 (distance 1) 1, symbols 1-13 2 to 14, 28 and 29 15.
    std::vector<int> distLens(30, 0);
    for (int i = 0; i < 14; ++i) distLens[i] = i + 1;
    distLens[28] = 15; distLens[29] = 15;
    const std::vector<uint32_t> litCodes = canonicalCodes(litLens), distCodes = canonicalCodes(distLens);

    BitWriter w;
    w.bits(1, 1); w.bits(2, 2);
    w.bits(285 - 257, 5); w.bits(30 - 1, 5); w.bits(19 - 4, 4);
    // Code-length code: lengths 0-15 all of 4 bits, 16-18 unused.
    for (int sym : kCodeLengthOrder) w.bits(sym < 16 ? 4 : 0, 3);
    for (int l : litLens) w.code(static_cast<uint32_t>(l), 4);
    for (int l : distLens) w.code(static_cast<uint32_t>(l), 4);

    Bytes want;
    auto lit = [&](int c) { w.code(litCodes[c], litLens[c]); want.push_back(static_cast<unsigned char>(c)); };
    auto match = [&](int lsym, int lextra, int lbits, int len, int dsym, int dextra, int dbits, int dist) {
        w.code(litCodes[lsym], litLens[lsym]); w.bits(static_cast<uint32_t>(lextra), lbits);
        w.code(distCodes[dsym], distLens[dsym]); w.bits(static_cast<uint32_t>(dextra), dbits);
        for (int i = 0; i < len; ++i) want.push_back(want[want.size() - static_cast<size_t>(dist)]);
    };
    for (int i = 0; i < 33000; ++i) lit(i % 7 ? 'a' : 'b' + i % 6);
    const int lits[] = {'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'z'};
    uint32_t x = 99;
    for (int i = 0; i < 3000; ++i) {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        match(257, 0, 0, 3, 0, 0, 0, 1);
        const int lextra = static_cast<int>(x % 31), dextra = static_cast<int>((x >> 8) % 8192);
        match(284, lextra, 5, 227 + lextra, 29, dextra, 13, 24577 + dextra);
        lit(lits[(x >> 24) % 12]);
        lit('h'); lit('i');
        match(281, lextra, 5, 131 + lextra, 29, 8191 - dextra, 13, 24577 + 8191 - dextra);
        lit('h');
    }
    w.code(litCodes[256], litLens[256]);
    const Bytes packed = w.done();

    expectBothRoads(packed, want);
}

// A dynamic header whose code lengths come as runs of zeros, each taking
// 14 bits (a 7-bit code and 7 extra bits), then a few symbols; split in two
// at every byte. However the split falls, the pieces decode as the whole:
// the header's word-wide reads may leave few bits with input still in the
// piece, which must be read before a code is judged short of bits.
TEST(Inflate, ADynamicHeaderSplitAtEveryByte)
{
    // Code-length code: 1 takes 1 bit, 2 2, 17 3, 0 4, 3 5, 4 6, 18 and 5 7.
    std::vector<int> clLens(19, 0);
    clLens[1] = 1; clLens[2] = 2; clLens[17] = 3; clLens[0] = 4; clLens[3] = 5; clLens[4] = 6;
    clLens[18] = 7; clLens[5] = 7;
    const std::vector<uint32_t> clCodes = canonicalCodes(clLens);

    BitWriter w;
    w.bits(1, 1); w.bits(2, 2);
    w.bits(0, 5); w.bits(0, 5); w.bits(18 - 4, 4);
    for (int i = 0; i < 18; ++i) w.bits(static_cast<uint32_t>(clLens[kCodeLengthOrder[i]]), 3);
    auto cl = [&](int sym) { w.code(clCodes[sym], clLens[sym]); };
    auto zeros = [&](int n) {
        for (; n >= 11 + 3; n -= 11) { cl(18); w.bits(0, 7); }
        if (n >= 11) { cl(18); w.bits(static_cast<uint32_t>(n - 11), 7); n = 0; }
        if (n >= 3) { cl(17); w.bits(static_cast<uint32_t>(n - 3), 3); n = 0; }
        for (; n > 0; --n) cl(0);
    };
    // Literal/length lengths: 'a' 1, 'b' 2, end of block 2; one distance
    // code of 1 bit.
    zeros('a'); cl(1); cl(2); zeros(256 - 'b' - 1); cl(2); cl(1);
    Bytes want;
    for (int i = 0; i < 40; ++i) {
        const bool b = (i * 7) % 3 == 0;
        w.code(b ? 2u : 0u, b ? 2 : 1);
        want.push_back(b ? 'b' : 'a');
    }
    w.code(3, 2);
    const Bytes packed = w.done();

    bool ok = false;
    ASSERT_EQ(inflateWhole(packed, false, false, &ok), want);
    ASSERT_TRUE(ok);
    for (size_t k = 1; k < packed.size(); ++k) {
        InflateState st;
        st.startAtBlockHeader();
        VecSink sink;
        RecordingLog log;
        int unused = 0;
        ASSERT_TRUE(st.inflateBlock(packed.data(), (int)k, unused, sink, nullptr, log)) << k;
        ASSERT_TRUE(st.inflateBlock(packed.data() + k, (int)(packed.size() - k), unused, sink, nullptr, log)) << k;
        EXPECT_TRUE(st.isFinished()) << "split after " << k << " bytes";
        EXPECT_EQ(sink.out, want) << "split after " << k << " bytes";
    }
}

TEST(Inflate, UnusedCountAfterTheFinalBlock)
{
    BitWriter w;
    w.bits(1, 1); w.bits(1, 2);
    w.fixedLit('q');
    w.fixedLit(256);
    Bytes s = w.done();
    size_t deflateLen = s.size();
    for (int i = 0; i < 10; ++i) s.push_back((unsigned char)(0xA0 + i));

    Bytes out;
    RecordingLog log;
    int unused = -1;
    ASSERT_TRUE(inflatePieces(s, false, false, {(int)s.size()}, out, log, &unused));
    EXPECT_EQ(out, ctest::strBytes("q"));
    EXPECT_EQ(unused, 10);

    // Split so that the deflate data ends in the first call: all of the
    // second call is unused.
    InflateState st;
    st.startAtBlockHeader();
    VecSink sink;
    ASSERT_TRUE(st.inflateBlock(s.data(), (int)deflateLen, unused, sink, nullptr, log));
    EXPECT_TRUE(st.isFinished());
    EXPECT_EQ(unused, 0);
    ASSERT_TRUE(st.inflateBlock(s.data() + deflateLen, 10, unused, sink, nullptr, log));
    EXPECT_EQ(unused, 10);
    EXPECT_EQ(sink.out, ctest::strBytes("q"));
}

// A dynamic block whose tables are easy to write by hand: 19 code-length
// codes of 5 bits (code = symbol), literal/length codes of 9 bits and
// distance codes of 5 bits in symbol order.
struct EasyDynamic {
    explicit EasyDynamic(BitWriter& w, int hlit, int hdist, bool startWithRepeat16)
        : w(w), hlit(hlit)
    {
        w.bits(1, 1); w.bits(2, 2);
        w.bits(hlit - 257, 5); w.bits(hdist - 1, 5); w.bits(19 - 4, 4);
        for (int i = 0; i < 19; ++i) w.bits(5, 3);
        int filled = 0;
        if (startWithRepeat16) {
            // 16 with nothing before it: three zero lengths (symbols 0, 1, 2).
            w.code(16, 5); w.bits(0, 2);
            filled = 3;
            firstLit = 3;
        }
        for (; filled < hlit; ++filled) w.code(9, 5);
        for (int i = 0; i < hdist; ++i) w.code(5, 5);
    }
    void lit(int sym) { w.code((uint32_t)(sym - firstLit), 9); }
    void dist(int sym) { w.code((uint32_t)sym, 5); }
    BitWriter& w;
    int hlit;
    int firstLit = 0;
};

TEST(Inflate, HandMadeDynamicBlocks)
{
    // Repeat code 16 first fills zeros; symbols 286 and 287 are skipped.
    {
        BitWriter w;
        EasyDynamic d(w, 288, 30, true);
        d.lit('A'); d.lit(286); d.lit('B'); d.lit(287); d.lit(256);
        bool ok = false;
        RecordingLog log;
        Bytes out = inflateWhole(w.done(), false, false, &ok, &log);
        EXPECT_TRUE(ok) << log.text;
        EXPECT_EQ(out, ctest::strBytes("AB"));
    }
    // Symbol 0 has no code after the repeat: its index decodes as invalid (error 3).
    {
        BitWriter w;
        EasyDynamic d(w, 257, 1, true);
        d.lit('A');
        w.code(0x1FF, 9);     // past the last assigned code
        bool ok = false;
        RecordingLog log;
        inflateWhole(w.done(), false, false, &ok, &log);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(log.contains("D:decodeErrNum=3")) << log.text;
    }
}

// Deflate64: length 285 with 16 extra bits and distances 30 and 31.
Bytes deflate64Stream(const Bytes& prefix, int lenExtra, int distSym, int distExtra)
{
    BitWriter w;
    // the prefix in stored blocks (not final)
    for (size_t off = 0; off < prefix.size(); off += 65535) {
        size_t n = std::min<size_t>(65535, prefix.size() - off);
        w.bits(0, 1); w.bits(0, 2); w.align();
        w.byte((unsigned char)n); w.byte((unsigned char)(n >> 8));
        w.byte((unsigned char)~n); w.byte((unsigned char)(~n >> 8));
        for (size_t i = 0; i < n; ++i) w.byte(prefix[off + i]);
    }
    w.bits(1, 1); w.bits(1, 2);
    w.fixedLit(285); w.bits((uint32_t)lenExtra, 16);
    w.fixedDist(distSym); w.bits((uint32_t)distExtra, 14);
    w.fixedLit(256);
    return w.done();
}

Bytes expectCopy(Bytes data, size_t len, size_t dist)
{
    size_t start = data.size();
    data.resize(start + len);
    for (size_t i = 0; i < len; ++i) {
        size_t from = start + i;
        data[from] = from >= dist ? data[from - dist] : 0;
    }
    return data;
}

TEST(Inflate, Deflate64LongMatchesAndFarDistances)
{
    Bytes prefix = ctest::randomBytes(60000, 21);
    struct Case { const char* name; int lenExtra, distSym, distExtra; size_t len, dist; };
    const Case cases[] = {
        {"len-65538-dist-49153", 0xFFFF, 31, 0, 65538, 49153},
        {"len-3-dist-32769", 0, 30, 0, 3, 32769},
        {"len-1000-dist-65536", 997, 31, 16383, 1000, 65536},
        {"len-40000-dist-1", 39997, 0, 0, 40000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes s = deflate64Stream(prefix, c.lenExtra, c.distSym, c.distExtra);
        if (c.distSym == 0) {
            // distance symbol 0 carries no extra bits: rebuild without them
            BitWriter w;
            w.bits(1, 1); w.bits(1, 2);
            w.fixedLit('k');
            w.fixedLit(285); w.bits((uint32_t)c.lenExtra, 16);
            w.fixedDist(0);
            w.fixedLit(256);
            s = w.done();
            bool ok = false;
            Bytes out = inflateWhole(s, false, true, &ok);
            EXPECT_TRUE(ok);
            EXPECT_EQ(out, Bytes(c.len + 1, 'k'));
            continue;
        }
        bool ok = false;
        RecordingLog log;
        Bytes out = inflateWhole(s, false, true, &ok, &log);
        EXPECT_TRUE(ok) << log.text;
        EXPECT_TRUE(out == expectCopy(prefix, c.len, c.dist));

        Bytes pieces;
        RecordingLog log2;
        EXPECT_TRUE(inflatePieces(s, false, true, {3, 1, 999}, pieces, log2));
        EXPECT_TRUE(pieces == out);

        // Without the deflate64 flag, distance codes 30 and 31 are invalid
        // (a plain length code in front, whose meaning both modes share).
        BitWriter w;
        w.bits(1, 1); w.bits(1, 2);
        w.fixedLit('k'); w.fixedLit(257);
        w.fixedDist(c.distSym); w.bits((uint32_t)c.distExtra, 14);
        w.fixedLit(256);
        RecordingLog log3;
        inflateWhole(w.done(), false, false, &ok, &log3);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(log3.contains("D:decodeErrNum=5")) << log3.text;
    }
}

TEST(Inflate, NumberedDecodeErrors)
{
    struct Case { const char* name; Bytes stream; const char* expect; };
    std::vector<Case> cases;
    cases.push_back({"block-type-3", {0x07, 0x00}, "E:inflate decode error."});
    {
        BitWriter w;     // dynamic header with every code-length code absent
        w.bits(1, 1); w.bits(2, 2); w.bits(0, 5); w.bits(0, 5); w.bits(0, 4);
        for (int i = 0; i < 4; ++i) w.bits(0, 3);
        w.bits(0xFF, 8);
        cases.push_back({"code-length-code-invalid", w.done(), "D:decodeErrNum=2"});
    }
    {
        BitWriter w;
        w.bits(1, 1); w.bits(1, 2);
        w.fixedLit('a'); w.fixedLit(257); w.fixedDist(30);
        cases.push_back({"distance-30-fixed", w.done(), "D:decodeErrNum=5"});
    }
    {
        BitWriter w;   // a dynamic block with one distance code; the other bit is invalid
        w.bits(1, 1); w.bits(2, 2);
        w.bits(1, 5); w.bits(0, 5); w.bits(19 - 4, 4);
        for (int i = 0; i < 19; ++i) w.bits(5, 3);
        for (int i = 0; i < 258; ++i) w.code(9, 5);
        w.code(1, 5);            // distance symbol 0: 1 bit, code 0
        w.code('a', 9); w.code(257, 9); w.code(1, 1);
        cases.push_back({"distance-code-unassigned", w.done(), "D:decodeErrNum=5"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = true;
        RecordingLog log;
        inflateWhole(c.stream, false, false, &ok, &log);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(log.contains(c.expect)) << log.text;
        EXPECT_TRUE(log.contains("E:Inflate from source failed.")) << log.text;
    }
}

TEST(Inflate, OutputFailuresAreWriteErrors)
{
    Bytes plain = ctest::textBytes(200000, 31);
    DataBuffer src, packed;
    ctest::setDb(src, plain);
    RecordingLog log;
    ASSERT_TRUE(VornDeflate::deflateDb(false, src, packed, 6, false, nullptr, log));
    Bytes z = ctest::toBytes(packed);
    // A sink that refuses after 1000 bytes: the window write fails (4 or 6),
    // or the flush at the end of the call.
    InflateState st;
    st.startAtBlockHeader();
    VecSink sink;
    sink.failAfter = 1000;
    int unused = 0;
    RecordingLog log2;
    EXPECT_FALSE(st.inflateBlock(z.data(), (int)z.size(), unused, sink, nullptr, log2));
    EXPECT_TRUE(log2.contains("D:decodeErrNum=4") || log2.contains("D:decodeErrNum=6")) << log2.text;

    InflateState st2;
    st2.startAtBlockHeader();
    VecSink sink2;
    sink2.failAfter = 0;
    RecordingLog log3;
    EXPECT_FALSE(st2.inflateBlock(z.data(), 2000, unused, sink2, nullptr, log3));
    EXPECT_TRUE(log3.contains("E:Failed to flush to output.")) << log3.text;

    // A stored block larger than the window fails while copying (error 8).
    Bytes stored;
    stored.push_back(0x01);
    stored.push_back(0xFF); stored.push_back(0xFF); stored.push_back(0x00); stored.push_back(0x00);
    Bytes body = ctest::randomBytes(65535, 3);
    stored.insert(stored.end(), body.begin(), body.end());
    InflateState st3;
    st3.startAtBlockHeader();
    VecSink sink3;
    sink3.failAfter = 10;
    RecordingLog log4;
    EXPECT_FALSE(st3.inflateBlock(stored.data(), (int)stored.size(), unused, sink3, nullptr, log4));
    EXPECT_TRUE(log4.contains("D:decodeErrNum=8")) << log4.text;
}

TEST(Inflate, DecodeTableLookup)
{
    // Lengths 2,1,3,3 give codes 10, 0, 110, 111 (RFC 1951 example shape).
    const unsigned char lens[4] = {2, 1, 3, 3};
    HuffDecodeTbl* t = InflateState::createHuffDecodeTable(lens, 4);
    ASSERT_NE(t, nullptr);
    struct Case { unsigned bits; int count; int sym; int left; };
    // bits are LSB-first: code "10" arrives as 1 then 0 -> value 0b01
    const Case cases[] = {{0x0, 1, 1, 0}, {0x1, 2, 0, 0}, {0x3, 3, 2, 0}, {0x7, 3, 3, 0},
                          {0x3, 2, -1, 2}, {0x1, 1, -1, 1}, {0x1F, 5, 3, 2}};
    for (const Case& c : cases) {
        unsigned b = c.bits;
        int n = c.count;
        EXPECT_EQ(InflateState::huffLookup(&b, &n, t), c.sym);
        EXPECT_EQ(n, c.left);
    }
    InflateState::freeHuffDecodeTable(&t);
    EXPECT_EQ(t, nullptr);

    // 15-bit codes go through a sub-table.
    unsigned char deep[16];
    for (int i = 0; i < 15; ++i) deep[i] = (unsigned char)(i + 1);
    deep[15] = 15;
    t = InflateState::createHuffDecodeTable(deep, 16);
    ASSERT_NE(t, nullptr);
    unsigned b = 0x7FFF;  // fifteen 1 bits: the last symbol
    int n = 15;
    EXPECT_EQ(InflateState::huffLookup(&b, &n, t), 15);
    EXPECT_EQ(n, 0);
    b = 0x3FFF;           // fourteen 1s then 0: symbol 14
    n = 15;
    EXPECT_EQ(InflateState::huffLookup(&b, &n, t), 14);
    b = 0x7FFF;
    n = 12;               // not enough bits yet
    EXPECT_EQ(InflateState::huffLookup(&b, &n, t), -1);
    EXPECT_EQ(n, 12);
    InflateState::freeHuffDecodeTable(&t);

    // Over-subscribed sets build without running out of bounds.
    unsigned char over[19];
    for (int i = 0; i < 19; ++i) over[i] = 1;
    t = InflateState::createHuffDecodeTable(over, 19);
    ASSERT_NE(t, nullptr);
    InflateState::freeHuffDecodeTable(&t);
}

// The shared fixed tables are freed and rebuilt; inflaters constructed at
// once on several threads all find complete tables.
TEST(Inflate, FixedTablesRebuiltAfterDeallocate)
{
    BitWriter w;
    w.bits(1, 1); w.bits(1, 2);
    for (int c = 0; c < 256; ++c) w.fixedLit(c);   // 8- and 9-bit codes
    w.fixedLit(257); w.fixedDist(0);               // a 7-bit length code
    w.fixedLit(280); w.bits(0, 4); w.fixedDist(0); // an 8-bit length code
    w.fixedLit(256);
    Bytes s = w.done();
    Bytes expect;
    for (int c = 0; c < 256; ++c) expect.push_back((unsigned char)c);
    expect.insert(expect.end(), 3 + 115, 0xFF);
    for (int round = 0; round < 20; ++round) {
        InflateState::deallocateFixedTables();
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&] {
                bool ok = false;
                RecordingLog log;
                Bytes out = inflateWhole(s, false, false, &ok, &log);
                if (!ok || out != expect)
                    ++wrong;
            });
        for (auto& th : threads) th.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}

}  // namespace

namespace {

// Reading from a source leaves it right after the deflate data, whatever
// the chunk size, so that a trailer (gzip CRC and size) can be read next.
TEST(Inflate, SourceIsLeftRightAfterTheDeflateData)
{
    Bytes plain = ctest::textBytes(70000, 51);
    DataBuffer src, packed;
    ctest::setDb(src, plain);
    RecordingLog log;
    ASSERT_TRUE(VornDeflate::deflateDb(false, src, packed, 6, false, nullptr, log));
    Bytes s = ctest::toBytes(packed);
    size_t deflateLen = s.size();
    Bytes trailer = {1, 2, 3, 4, 5, 6, 7, 8};
    s.insert(s.end(), trailer.begin(), trailer.end());

    for (unsigned chunk : {0u, 1u, 256u, 257u, 1000u, 4096u, 300000u}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        MemoryDataSource mem;
        mem.initializeMemSource(reinterpret_cast<const char*>(s.data()), (unsigned)s.size());
        InflateState st;
        st.startAtBlockHeader();
        VecSink sink;
        ASSERT_TRUE(st.inflateSource(mem, chunk, sink, nullptr, log));
        EXPECT_TRUE(st.isFinished());
        EXPECT_TRUE(sink.out == plain);
        EXPECT_EQ(mem.getPosition64(), deflateLen);
    }

    // A source that ends inside the deflate data: true, not finished.
    MemoryDataSource cut;
    cut.initializeMemSource(reinterpret_cast<const char*>(s.data()), (unsigned)(deflateLen / 2));
    InflateState st;
    st.startAtBlockHeader();
    VecSink sink;
    EXPECT_TRUE(st.inflateSource(cut, 512, sink, nullptr, log));
    EXPECT_FALSE(st.isFinished());
    EXPECT_TRUE(std::equal(sink.out.begin(), sink.out.end(), plain.begin()));
}

// Lengths whose codes overlap (more codes than a length allows) are not a
// code: decoding them fails at the first symbol instead of giving output
// that depends on how the input was split.
TEST(Inflate, OverSubscribedCodeSetsAreInvalid)
{
    ctest::BitWriter w;
    w.bits(1, 1); w.bits(2, 2);
    w.bits(0, 5); w.bits(0, 5); w.bits(19 - 4, 4);
    for (int i = 0; i < 19; ++i) w.bits(5, 3);
    for (int i = 0; i < 257; ++i) w.code(1, 5);   // 257 codes of one bit
    w.code(1, 5);
    w.code(0, 1); w.code(1, 1);
    bool ok = true;
    RecordingLog log;
    Bytes out = inflateWhole(w.done(), false, false, &ok, &log);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(log.contains("D:decodeErrNum=3")) << log.text;

    // The mutant that showed it: one call and one byte per call agree.
    Bytes fx = vorntest::readFile(vorntest::dataPath("compress/inflate-oversubscribed-chunking.bin"));
    ASSERT_FALSE(fx.empty());
    Bytes whole, split;
    RecordingLog l1, l2;
    bool a = inflatePieces(fx, false, false, {(int)fx.size()}, whole, l1);
    bool b = inflatePieces(fx, false, false, {1}, split, l2);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(whole == split);
}

}  // namespace
