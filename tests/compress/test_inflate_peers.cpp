// The inflater on streams of other writers and on the shapes its fast loop
// and window handle specially: deflate and deflate64 ZIP members written by
// 7z, python3 zlib streams of short-period data (overlapping copies of every
// distance below 16) and of data repeating at exactly the window size (the
// farthest matches, across the buffer's slides), each fed whole, in 1-byte,
// random and 1 MB pieces.
#include <gtest/gtest.h>

#include <map>

#include "compress/InflateState.h"
#include "codec_test_util.h"
#include "zip_member_util.h"

using ctest::Bytes;
using ctest::RecordingLog;

namespace {

// Decodes in pieces from the pattern; true when the stream finished.
bool inflateInPieces(const Bytes& in, bool zlib, bool d64, const std::function<size_t(size_t)>& piece,
                     Bytes& out, RecordingLog& log)
{
    InflateState st;
    if (!zlib) st.startAtBlockHeader();
    if (d64) st.useDeflate64Window();
    ctest::VecSink sink;
    size_t off = 0, k = 0;
    while (off < in.size() && !st.isFinished()) {
        size_t n = std::min(piece(k++), in.size() - off);
        int unused = 0;
        if (!st.inflateBlock(in.data() + off, (int)n, unused, sink, nullptr, log)) {
            out = sink.out;
            return false;
        }
        off += n;
    }
    out = sink.out;
    return st.isFinished();
}

void expectAllPieces(const Bytes& packed, bool zlib, bool d64, const Bytes& plain,
                     const std::string& what)
{
    SCOPED_TRACE(what);
    RecordingLog log;
    Bytes out;
    ASSERT_TRUE(inflateInPieces(packed, zlib, d64, [](size_t) { return (size_t)1 << 30; }, out, log))
        << log.text;
    ASSERT_TRUE(out == plain);
    for (auto& p : ctest::piecePatterns()) {
        if (p.first == "1-byte" && packed.size() > 300000) continue;
        SCOPED_TRACE(p.first);
        ASSERT_TRUE(inflateInPieces(packed, zlib, d64, p.second, out, log)) << log.text;
        ASSERT_TRUE(out == plain);
    }
}

class InflatePeers : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("inflate-peers"); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string path(const std::string& n) const { return dir + "/" + n; }
    std::string dir;
};

TEST_F(InflatePeers, SevenZipDeflateAndDeflate64Members)
{
    // Text, structured binary, and a random block repeated past 64 KiB so
    // that deflate64 reaches back farther than 32 KiB.
    Bytes text = ctest::textBytes(700000, 61);
    Bytes bin;
    Bytes noise = ctest::randomBytes(200000, 62);
    for (uint32_t i = 0; bin.size() < 400000; ++i)
        for (int b = 0; b < 4; ++b) bin.push_back(b ? (unsigned char)((i * 13) >> (3 * b)) : noise[i % noise.size()]);
    Bytes far;
    Bytes block = ctest::randomBytes(50000, 63);
    Bytes filler = ctest::textBytes(20000, 64);
    for (int i = 0; i < 6; ++i) {
        far.insert(far.end(), block.begin(), block.end());
        far.insert(far.end(), filler.begin(), filler.end());
    }
    std::map<std::string, Bytes> files = {{"text.txt", text}, {"bin.dat", bin}, {"far.dat", far}};
    for (auto& f : files) ASSERT_TRUE(ctest::writeFile(path(f.first), f.second));

    struct Run { const char* opts; unsigned method; } runs[] = {
        {"-mm=Deflate64", 9}, {"-mm=Deflate64 -mx=9", 9}, {"-mm=Deflate64 -mx=1", 9},
        {"-mm=Deflate", 8}, {"-mm=Deflate -mx=9", 8},
    };
    for (const Run& r : runs) {
        std::string zip = path("a.zip");
        std::remove(zip.c_str());
        bool ok = false;
        vorntest::runCommand("cd '" + dir + "' && 7z a -tzip " + r.opts +
                             " a.zip text.txt bin.dat far.dat >/dev/null 2>&1", &ok);
        ASSERT_TRUE(ok) << r.opts;
        auto members = ctest::readZipMembers(vorntest::readFile(zip));
        ASSERT_EQ(members.size(), 3u);
        for (const auto& m : members) {
            ASSERT_EQ(m.method, r.method) << r.opts << " " << m.name;
            expectAllPieces(m.data, false, m.method == 9, files[m.name],
                            std::string(r.opts) + " " + m.name);
        }
    }
}

TEST_F(InflatePeers, ShortPeriodsAndWindowSizeDistances)
{
    struct Input { std::string name; Bytes data; };
    std::vector<Input> inputs;
    // Runs repeating every 1 to 15 bytes, of lengths around the 8- and
    // 16-byte steps of the copy and up to the longest match.
    {
        Bytes d;
        ctest::Rng rng{5};
        for (int period = 1; period < 16; ++period)
            for (int len : {3, 7, 8, 9, 15, 16, 17, 31, 33, 100, 258, 259, 1000}) {
                Bytes unit = ctest::randomBytes((size_t)period, rng.next());
                for (int i = 0; i < len + period; ++i) d.push_back(unit[(size_t)i % unit.size()]);
                d.push_back((unsigned char)rng.next());
            }
        inputs.push_back({"short-periods", d});
    }
    // A random block of exactly the window size, repeated: every match is
    // 32768 back, and the output passes several buffer slides.
    {
        Bytes block = ctest::randomBytes(32768, 6);
        Bytes d;
        for (int i = 0; i < 8; ++i) d.insert(d.end(), block.begin(), block.end());
        inputs.push_back({"window-period", d});
    }
    // Long literal runs between matches, and matches straddling 32 KiB steps.
    {
        Bytes d = ctest::randomBytes(32768 * 3 + 100, 7);
        Bytes t = ctest::textBytes(32768 * 4, 8);
        d.insert(d.end(), t.begin(), t.end());
        inputs.push_back({"literals-then-text", d});
    }
    std::string script = "import zlib\n";
    for (size_t i = 0; i < inputs.size(); ++i) {
        ASSERT_TRUE(ctest::writeFile(path("in" + std::to_string(i)), inputs[i].data));
        script += "d=open('" + path("in" + std::to_string(i)) + "','rb').read()\n"
                  "for l in (1,6,9):\n"
                  "  o=zlib.compressobj(l,zlib.DEFLATED,-15,9)\n"
                  "  open('" + path("out" + std::to_string(i)) + "_%d'%l,'wb').write(o.compress(d)+o.flush())\n"
                  "o=zlib.compressobj(9,zlib.DEFLATED,15,9)\n"
                  "open('" + path("zout" + std::to_string(i)) + "','wb').write(o.compress(d)+o.flush())\n";
    }
    bool ok = false;
    ctest::python(dir, script, &ok);
    ASSERT_TRUE(ok);
    for (size_t i = 0; i < inputs.size(); ++i) {
        for (int l : {1, 6, 9})
            expectAllPieces(vorntest::readFile(path("out" + std::to_string(i) + "_" + std::to_string(l))),
                            false, false, inputs[i].data, inputs[i].name + " level " + std::to_string(l));
        expectAllPieces(vorntest::readFile(path("zout" + std::to_string(i))), true, false,
                        inputs[i].data, inputs[i].name + " zlib");
    }
}

}  // namespace
