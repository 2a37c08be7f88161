// The PPMd variant I engine (ZIP method 98) against 7z: members written by 7z
// decode, read from sources handing out pieces of any size; the engine's
// coder writes 7z's bytes exactly, for every order, memory size and
// restoration method 7z offers, also when the heap runs out and the model
// restarts or is cut back; and 7z reads archives around the engine's data.
// Frozen models, which 7z does not write, go round trip. Then the edges:
// empty input, cut and damaged streams, failing sources and sinks, aborts,
// refused parameters.
#include <gtest/gtest.h>

#include "compress/PpmdI1Platform.h"
#include "compress/ZipCRC.h"
#include "core/DataBuffer.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitor.h"
#include "codec_test_util.h"
#include "zip_member_util.h"

using ctest::Bytes;
using ctest::RecordingLog;

namespace {

struct Props {
    int order, memMiB, restore;
};

Props propsOf(const Bytes& member)
{
    unsigned w = ctest::rd16(member, 0);
    return {(int)(w & 15) + 1, (int)((w >> 4) & 255) + 1, (int)(w >> 12)};
}

Bytes encode(const Bytes& plain, Props p, bool* ok = nullptr)
{
    PpmdI1Platform e;
    DataBuffer in, out;
    ctest::setDb(in, plain);
    RecordingLog log;
    bool r = e.EncodeDb(p.restore, p.order, p.memMiB, in, out, nullptr, log);
    if (ok) *ok = r;
    return ctest::toBytes(out);
}

bool decode(const Bytes& coded, Props p, Bytes& out, RecordingLog& log,
            std::function<size_t(size_t)> piece = nullptr, long sinkLimit = -1, long failAt = -1,
            ProgressMonitor* pm = nullptr)
{
    if (!piece) piece = [](size_t) { return (size_t)1 << 30; };
    ctest::PieceSource src(coded, piece, failAt);
    ctest::VecSink sink;
    sink.failAfter = sinkLimit;
    PpmdI1Platform e;
    bool ok = e.DecodeSourceToOutput(p.restore, p.order, p.memMiB, src, sink, pm, log);
    out = sink.out;
    return ok;
}

class PpmdI1Test : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("ppmd-i1"); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string path(const std::string& n) const { return dir + "/" + n; }

    // 7z's method-98 member of one file.
    Bytes sevenZip(const std::string& file, const std::string& opts)
    {
        std::string zip = path("a.zip");
        std::remove(zip.c_str());
        bool ok = false;
        vorntest::runCommand("cd '" + dir + "' && 7z a -tzip -mm=PPMd " + opts + " a.zip '" + file +
                             "' >/dev/null 2>&1", &ok);
        EXPECT_TRUE(ok) << opts;
        auto members = ctest::readZipMembers(vorntest::readFile(zip));
        if (members.size() != 1 || members[0].method != 98) {
            ADD_FAILURE() << "no PPMd member for " << file << " " << opts;
            return {};
        }
        return members[0].data;
    }

    std::string dir;
};

// Text of words, a structured binary file, base64-like noise: the heap of
// 1 MiB fills with the first two, so the model restarts or is cut back.
std::vector<std::pair<std::string, Bytes>> inputs()
{
    Bytes bin;
    Bytes noise = ctest::randomBytes(400000, 72);
    for (uint32_t i = 0; bin.size() < 400000; ++i)
        for (int b = 0; b < 4; ++b) bin.push_back(b ? (unsigned char)((i * 11) >> (4 * b)) : noise[i % noise.size()]);
    // Random letters of a 64-character alphabet (as base64): little to model.
    Bytes b64 = ctest::randomBytes(150000, 73);
    for (auto& c : b64) c = (unsigned char)("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[c & 63]);
    return {{"text.txt", ctest::textBytes(600000, 71)},
            {"bin.dat", bin},
            {"base64.txt", b64},
            {"short.txt", ctest::strBytes("abracadabra, abracadabra!\n")}};
}

TEST_F(PpmdI1Test, DecodesSevenZipAndCodesItsBytesExactly)
{
    auto files = inputs();
    for (auto& f : files) ASSERT_TRUE(ctest::writeFile(path(f.first), f.second));
    std::vector<const char*> opts = {"-mo=8 -mmem=1m -ma=0", "-mo=16 -mmem=1m -ma=1"};
    // The slow sanitizer builds take the restart and the cut-off; the
    // release build every order range and a roomy heap too.
    if (!vorntest::underSanitizer())
        opts.insert(opts.end(), {"-mo=2 -mmem=1m -ma=0", "-mo=16 -mmem=1m -ma=0", "-mo=10 -mmem=16m -ma=1"});
    auto patterns = ctest::piecePatterns();
    for (const char* o : opts) {
        for (auto& f : files) {
            SCOPED_TRACE(std::string(o) + " " + f.first);
            Bytes member = sevenZip(f.first, o);
            ASSERT_GE(member.size(), 2u);
            Props p = propsOf(member);
            Bytes coded(member.begin() + 2, member.end());
            RecordingLog log;
            Bytes out;
            ASSERT_TRUE(decode(coded, p, out, log)) << log.text;
            ASSERT_TRUE(out == f.second);
            // The coder writes the same bytes as 7z.
            bool ok = false;
            ASSERT_TRUE(encode(f.second, p, &ok) == coded);
            ASSERT_TRUE(ok);
            if (std::string(o).find("-mo=8 ") == std::string::npos) continue;
            for (auto& pat : patterns) {
                if (pat.first == "1-byte" && coded.size() > 100000) continue;
                SCOPED_TRACE(pat.first);
                ASSERT_TRUE(decode(coded, p, out, log, pat.second)) << log.text;
                ASSERT_TRUE(out == f.second);
            }
        }
    }
}

TEST_F(PpmdI1Test, SevenZipReadsArchivesOfTheEnginesData)
{
    Bytes plain = ctest::textBytes(900000, 81);
    for (Props p : {Props{8, 1, 0}, Props{16, 1, 1}, Props{3, 4, 0}}) {
        SCOPED_TRACE(p.order);
        bool ok = false;
        Bytes coded = encode(plain, p, &ok);
        ASSERT_TRUE(ok);
        unsigned w = (unsigned)(p.order - 1) | ((unsigned)(p.memMiB - 1) << 4) | ((unsigned)p.restore << 12);
        Bytes member = {(unsigned char)(w & 0xFF), (unsigned char)(w >> 8)};
        member.insert(member.end(), coded.begin(), coded.end());
        uint32_t crc = ZipCRC::getCRC(plain.data(), (unsigned)plain.size(), nullptr);
        ASSERT_TRUE(ctest::writeFile(path("ours.zip"),
                                     ctest::writeZipOneMember("plain.txt", 98, 0, member, crc,
                                                              (uint32_t)plain.size())));
        std::string outp = vorntest::runCommand("cd '" + dir + "' && 7z t ours.zip 2>&1", &ok);
        EXPECT_TRUE(ok) << outp;
        EXPECT_NE(outp.find("Everything is Ok"), std::string::npos) << outp;
    }
}

TEST_F(PpmdI1Test, FrozenModelsGoRoundTrip)
{
    Bytes plain = ctest::textBytes(700000, 91);
    Bytes r = ctest::randomBytes(100000, 92);
    plain.insert(plain.end(), r.begin(), r.end());
    // 4 and above: an already frozen model (regress-restore-method-4: such
    // values must be held as they are).
    for (int restore : {2, 3, 4, 15}) {
        for (int order : {4, 16}) {
            SCOPED_TRACE(std::to_string(restore) + " " + std::to_string(order));
            Props p{order, 1, restore};
            bool ok = false;
            Bytes coded = encode(plain, p, &ok);
            ASSERT_TRUE(ok);
            RecordingLog log;
            Bytes out;
            ASSERT_TRUE(decode(coded, p, out, log)) << log.text;
            ASSERT_TRUE(out == plain);
        }
    }
}

TEST_F(PpmdI1Test, EmptyInputCutAndDamagedStreams)
{
    // The end mark alone: an escape at 256 of 257 in the root, one
    // normalisation byte, the four final bytes.
    for (int order : {2, 8, 16}) {
        Bytes e = encode({}, {order, 1, 0});
        EXPECT_EQ(vorntest::toHex(e), "ff00ff0000") << order;
    }
    RecordingLog log;
    Bytes out;
    EXPECT_TRUE(decode(vorntest::fromHex("ff00ff0000"), {8, 1, 0}, out, log));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(decode({}, {8, 1, 0}, out, log));
    EXPECT_TRUE(out.empty());

    // A stream cut anywhere still ends (the missing bytes read as 0xFF),
    // true, with the data before the cut mostly intact.
    Bytes plain = ctest::textBytes(3000, 5);
    Props p{6, 1, 0};
    Bytes coded = encode(plain, p);
    for (size_t n = 0; n < coded.size(); ++n) {
        SCOPED_TRACE(n);
        Bytes cut(coded.begin(), coded.begin() + (long)n);
        ASSERT_TRUE(decode(cut, p, out, log));
        ASSERT_LT(out.size(), plain.size() + 4000);
    }
    // Damaged bytes: any result, but an end, within a sink's limit.
    ctest::Rng rng{3};
    for (int i = 0; i < 300; ++i) {
        Bytes bad = coded;
        for (int k = 0, flips = 1 + (int)rng.below(5); k < flips; ++k)
            bad[rng.below((uint32_t)bad.size())] ^= (unsigned char)(1 + rng.below(255));
        decode(bad, p, out, log, nullptr, 1 << 20);
        ASSERT_LE(out.size(), 1u << 20);
    }
}

TEST_F(PpmdI1Test, FailuresAndRefusedParameters)
{
    Bytes plain = ctest::textBytes(200000, 6);
    Props p{8, 1, 0};
    Bytes coded = encode(plain, p);

    // A source failing in the middle: false, what was decoded is written.
    RecordingLog log;
    Bytes out;
    EXPECT_FALSE(decode(coded, p, out, log, [](size_t) { return (size_t)1000; }, -1, (long)coded.size() / 2));
    EXPECT_GT(out.size(), 0u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + (long)std::min(out.size(), plain.size() / 4), plain.begin()));
    // A sink that refuses.
    EXPECT_FALSE(decode(coded, p, out, log, nullptr, 10000));

    struct Refused { Props p; const char* line; } refused[] = {
        {{1, 1, 0}, "E:PPMd model order must be 2 to 16."},
        {{17, 1, 0}, "E:PPMd model order must be 2 to 16."},
        {{8, 0, 0}, "E:PPMd model memory must be 1 to 4095 MiB."},
        {{8, 4096, 0}, "E:PPMd model memory must be 1 to 4095 MiB."},
        {{8, 1, -1}, "E:PPMd restoration method must not be negative."},
    };
    for (const Refused& r : refused) {
        RecordingLog l;
        EXPECT_FALSE(decode(coded, r.p, out, l));
        EXPECT_TRUE(l.has(r.line)) << l.text;
        PpmdI1Platform e;
        DataBuffer in, o;
        ctest::setDb(in, plain);
        RecordingLog l2;
        EXPECT_FALSE(e.EncodeDb(r.p.restore, r.p.order, r.p.memMiB, in, o, nullptr, l2));
    }

    // An abort through the monitor.
    struct AbortingEvent : ProgressEvent {
        void pevAbortCheck(bool& abort) override { abort = true; }
    } ev;
    ProgressMonitor::setTickSource([] { static uint32_t t = 0; return t += 50; });
    ProgressMonitor pm(&ev, 10, 100, 0);
    RecordingLog alog;
    EXPECT_FALSE(decode(coded, p, out, alog, [](size_t) { return (size_t)500; }, -1, -1, &pm));
    ProgressMonitor::setTickSource(nullptr);
    EXPECT_TRUE(alog.has("E:Aborted by application callback.")) << alog.text;
}

TEST(PpmdI1Tables, FilledAsPublished)
{
    PpmdI1Platform e;
    const unsigned char* i2u = PpmdI1Platform::indx2Units();
    const unsigned char* u2i = PpmdI1Platform::units2Indx();
    const unsigned char* ns = PpmdI1Platform::ns2BSIndx();
    const unsigned char* q = PpmdI1Platform::qTable();
    const int units[] = {1, 2, 3, 4, 6, 8, 10, 12, 15, 18, 21, 24, 28, 32};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(i2u[i], units[i]);
    EXPECT_EQ(i2u[37], 128);
    EXPECT_EQ(u2i[4], 4);    // 5 units: the 6-unit index
    EXPECT_EQ(u2i[127], 37);
    EXPECT_EQ(ns[0], 0);
    EXPECT_EQ(ns[1], 2);
    EXPECT_EQ(ns[10], 4);
    EXPECT_EQ(ns[11], 6);
    const int qs[] = {0, 1, 2, 3, 4, 5, 6, 6, 7, 7, 7, 8, 8, 8, 8, 9};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(q[i], qs[i]);
    EXPECT_EQ(q[259], 27);
}

}  // namespace
