// LZMA1 decoding against streams written by python3's lzma module (the
// .lzma "alone" form and raw LZMA1 under a header built here) and by 7z
// (ZIP method-14 members), read from sources handing out pieces of any
// size; header errors, cut and corrupted streams, failing sinks, aborts.
#include <gtest/gtest.h>

#include "compress/LzmaDecode.h"
#include "core/DataBuffer.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitor.h"
#include "io/BufferedOutput.h"
#include "io/BufferedSource.h"
#include "io/MemoryDataSource.h"
#include "codec_test_util.h"
#include "zip_member_util.h"

using ctest::Bytes;
using ctest::RecordingLog;

namespace {

// One test stream and how to hand it to the decoder. With sizeInStream the packed bytes are 5 of
// properties, 8 of size and then the data; without it the data follow the properties directly and
// size is passed, -1 meaning unknown.
struct Stream {
    std::string name;
    Bytes plain;
    Bytes packed;        // the whole stream as the decoder reads it
    bool sizeInStream;
    long long size;      // passed when the size is not in the stream
};

// Decodes packed, not s.packed, so that a test can feed a cut or damaged copy under the settings
// of s. out receives what the sink got even when decoding fails, which the tests on partial output
// rely on.
bool decode(const Stream& s, const Bytes& packed, Bytes& out, RecordingLog& log,
            std::function<size_t(size_t)> piece = nullptr, long sinkLimit = -1,
            ProgressMonitor* pm = nullptr)
{
    // 1 GiB is more than any stream here holds, so by default the source has no reason to split
    // the data.
    if (!piece) piece = [](size_t) { return (size_t)1 << 30; };
    ctest::PieceSource src(packed, piece);
    ctest::VecSink sink;
    sink.failAfter = sinkLimit;
    bool ok = LzmaDecodeSrcOut(sink, src, s.sizeInStream, s.size, pm, log);
    out = sink.out;
    return ok;
}

// Gives each test its own temporary directory, through which python3 and 7z exchange files with
// the test. It is removed afterwards whether the test passed or not.
class LzmaTest : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("lzma"); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string path(const std::string& n) const { return dir + "/" + n; }

    // python3 writes every input under several filter settings, in the
    // alone form and as raw LZMA1 (the header is put in front here).
    std::vector<Stream> pythonStreams()
    {
        // Empty and one-byte inputs test the ends of the format, random bytes hardly compress, and
        // the zeros shrink to almost nothing, so a few packed bytes have to produce a long output.
        std::vector<std::pair<std::string, Bytes>> inputs = {
            {"empty", {}},
            {"one-byte", {0x41}},
            {"text-300k", ctest::textBytes(300000, 7)},
            {"random-70k", ctest::randomBytes(70000, 8)},
            {"zeros-1m", Bytes(1 << 20, 0)},
        };
        // name, preset, lc, lp, pb, dict
        const char* cfgs[] = {"p0,0,3,0,2,65536", "p6,6,3,0,2,8388608", "p9e,9|E,3,0,2,67108864",
                              "lc0lp2,6,0,2,0,1048576", "lc4pb4,6,4,0,4,4096",
                              "odd-dict,6,1,1,1,100000"};
        // The settings go into the script as quoted strings that Python splits at the commas.
        // Output files are named by input and setting index, alone2_0 being text-300k under p0;
        // the loops below read them back by the same pair of indices.
        std::string script = "import lzma\ncfgs=[";
        for (const char* c : cfgs) script += std::string("'") + c + "',";
        script += "]\nfor i in range(" + std::to_string(inputs.size()) + "):\n"
                  "  d=open('" + dir + "/in%d'%i,'rb').read()\n"
                  "  for j,c in enumerate(cfgs):\n"
                  "    n,p,lc,lp,pb,ds=c.split(',')\n"
                  "    p=int(p.split('|')[0])|(lzma.PRESET_EXTREME if '|E' in p else 0)\n"
                  "    f=dict(id=lzma.FILTER_LZMA1,preset=p,lc=int(lc),lp=int(lp),pb=int(pb),dict_size=int(ds))\n"
                  "    open('" + dir + "/alone%d_%d'%(i,j),'wb').write(lzma.compress(d,format=lzma.FORMAT_ALONE,filters=[f]))\n"
                  "    open('" + dir + "/raw%d_%d'%(i,j),'wb').write(lzma.compress(d,format=lzma.FORMAT_RAW,filters=[f]))\n";
        for (size_t i = 0; i < inputs.size(); ++i)
            ctest::writeFile(path("in" + std::to_string(i)), inputs[i].second);
        bool ok = false;
        ctest::python(dir, script, &ok);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return a vector. For the same reason a short file is skipped below with continue.
        EXPECT_TRUE(ok);
        std::vector<Stream> out;
        for (size_t i = 0; i < inputs.size(); ++i) {
            for (size_t j = 0; j < sizeof(cfgs) / sizeof(cfgs[0]); ++j) {
                std::string cfg(cfgs[j]);
                // The text before the first comma names the setting: "p6,6,3,0,2,8388608" becomes
                // "p6".
                cfg = cfg.substr(0, cfg.find(','));
                std::string tag = inputs[i].first + "/" + cfg;
                std::string ij = std::to_string(i) + "_" + std::to_string(j);
                Bytes alone = vorntest::readFile(path("alone" + ij));
                Bytes raw = vorntest::readFile(path("raw" + ij));
                // 13 bytes are the full alone header, 5 of properties and 8 of size. The slices
                // below need at least that many.
                EXPECT_GE(alone.size(), 13u) << tag;
                if (alone.size() < 13) continue;
                const Bytes& plain = inputs[i].second;
                // The alone form: unknown size (all ones), end marker.
                out.push_back({tag + "/alone", plain, alone, true, -1});
                // Raw data after the 5 property bytes, as a ZIP entry holds it,
                // with the size known, and once more with it unknown.
                Bytes zipForm(alone.begin(), alone.begin() + 5);
                zipForm.insert(zipForm.end(), raw.begin(), raw.end());
                out.push_back({tag + "/known-size", plain, zipForm, false, (long long)plain.size()});
                // Without a size only an end marker can stop the decoder, so this form works
                // because the raw data carry one.
                out.push_back({tag + "/unknown-size", plain, zipForm, false, -1});
                // The size in the stream.
                Bytes sized(alone.begin(), alone.begin() + 5);
                // Low byte first: 300000 is 0x493E0 and is written as E0 93 04 and five zeros. The
                // cast to 64 bits comes before the shift, which goes up to 56 and would be
                // undefined for a 32-bit size_t.
                for (int b = 0; b < 8; ++b) sized.push_back((unsigned char)((uint64_t)plain.size() >> (8 * b)));
                sized.insert(sized.end(), raw.begin(), raw.end());
                out.push_back({tag + "/size-in-stream", plain, sized, true, -1});
            }
        }
        return out;
    }

    std::string dir;
};

// Each stream is decoded from one large piece, then into a DataBuffer, then from the different
// piece patterns. The slowest combinations are left out of the last step.
TEST_F(LzmaTest, DecodesPythonStreamsInAnyPieces)
{
    std::vector<Stream> streams = pythonStreams();
    // Five inputs, six settings and four forms make 120. Without this check, streams skipped in
    // pythonStreams() would shorten the test unnoticed.
    ASSERT_EQ(streams.size(), 5u * 6u * 4u);
    auto patterns = ctest::piecePatterns();
    for (const Stream& s : streams) {
        SCOPED_TRACE(s.name);
        RecordingLog log;
        Bytes out;
        ASSERT_TRUE(decode(s, s.packed, out, log)) << log.text;
        ASSERT_TRUE(out == s.plain);
        // The buffer form gives the same bytes.
        DataBuffer db;
        // Old content that must be gone afterwards: LzmaDecodeMem replaces what the block holds
        // and does not append to it.
        db.append("stale", 5);
        ASSERT_TRUE(LzmaDecodeMem(s.packed.data(), (unsigned)s.packed.size(), s.sizeInStream,
                                  s.size, db, nullptr, log)) << log.text;
        ASSERT_TRUE(ctest::toBytes(db) == s.plain);
        // Limits the running time: the 300 KB text and the 1 MB of zeros go through the patterns
        // only under p6, the smaller inputs under every setting.
        if (s.plain.size() > 100000 && s.name.find("/p6/") == std::string::npos) continue;
        for (auto& p : patterns) {
            // One byte per read is slow, so it is kept to packed streams of up to 40000 bytes. The
            // random input does not shrink below that and is left out.
            if (p.first == "1-byte" && s.packed.size() > 40000) continue;
            SCOPED_TRACE(p.first);
            Bytes piecewise;
            ASSERT_TRUE(decode(s, s.packed, piecewise, log, p.second)) << log.text;
            ASSERT_TRUE(piecewise == s.plain);
        }
    }
}

// A size in the stream is what the sender says: decoding into memory grows
// the block with what comes, not to the announced 4 GiB, and a stream that
// ends early still fails.
TEST_F(LzmaTest, AnnouncedSizeDoesNotReserveMemory)
{
    const Bytes plain(1 << 20, 0);
    bool ok = false;
    const std::string hex =
        vorntest::runPython("import lzma;print(lzma.compress(bytes(1<<20),format=lzma.FORMAT_ALONE).hex())", &ok);
    ASSERT_TRUE(ok);
    Bytes alone = vorntest::fromHex(hex);
    ASSERT_GE(alone.size(), 13u);
    // The size field is bytes 5 to 12, low byte first. Four 0xFE bytes and four zeros announce
    // 4,278,124,286 bytes, while the data hold 1,048,576 and then an end marker.
    for (int b = 0; b < 8; ++b)
        alone[5 + b] = b < 4 ? 0xFE : 0;  // 0xFEFEFEFE bytes announced
    RecordingLog log;
    DataBuffer db;
    EXPECT_FALSE(LzmaDecodeMem(alone.data(), (unsigned)alone.size(), true, -1, db, nullptr, log));
    // The same code as in HeaderAndSizeRules for a known size that lies past the end marker.
    EXPECT_TRUE(log.has("D:LzmaError=1")) << log.text;
    EXPECT_EQ(db.getSize(), plain.size()) << "the bytes before the failure stay";
    // 4 MiB leaves room for growth in steps beyond the 1 MiB of data, yet is about a thousandth of
    // the announced size.
    EXPECT_LE(db.getBufSize(), 4u << 20) << "grown with the data, not to the announced size";
}

TEST_F(LzmaTest, DecodesSevenZipMethod14Members)
{
    Bytes text = ctest::textBytes(400000, 21);
    // Structured binary: 32-bit counters with noise in their low byte.
    Bytes bin;
    Bytes noise = ctest::randomBytes(90000, 22);
    // Each i adds four bytes, so the loop ends at i = 22500 and noise[i] stays inside its 90000
    // bytes.
    for (uint32_t i = 0; bin.size() < 90000; ++i)
        for (int b = 0; b < 4; ++b) bin.push_back(b ? (unsigned char)((i * 7) >> (8 * b)) : noise[i]);
    Bytes mixed = ctest::textBytes(100000, 23);
    mixed.insert(mixed.end(), noise.begin(), noise.begin() + 30000);
    ASSERT_TRUE(ctest::writeFile(path("text.txt"), text));
    ASSERT_TRUE(ctest::writeFile(path("bin.dat"), bin));
    ASSERT_TRUE(ctest::writeFile(path("mixed.dat"), mixed));
    ASSERT_TRUE(ctest::writeFile(path("one.txt"), {'z'}));
    const char* opts[] = {"-mm=LZMA", "-mm=LZMA:d=64k:lc=0:lp=2:pb=0", "-mm=LZMA:eos=off",
                          "-mx=9 -mm=LZMA:fb=273", "-mx=1 -mm=LZMA"};
    int checked = 0;
    for (const char* o : opts) {
        SCOPED_TRACE(o);
        std::string zip = path("a.zip");
        // 7z's "a" command adds to an existing archive, so the one from the previous options has
        // to go first.
        std::remove(zip.c_str());
        bool ok = false;
        // Running inside dir stores the members under bare names, which path(m.name) below turns
        // back into the source files.
        vorntest::runCommand("cd '" + dir + "' && 7z a -tzip " + o +
                             " a.zip text.txt bin.dat mixed.dat one.txt >/dev/null 2>&1", &ok);
        ASSERT_TRUE(ok);
        for (const ctest::ZipMember& m : ctest::readZipMembers(vorntest::readFile(zip))) {
            SCOPED_TRACE(m.name);
            // 7z may choose another method for a member, which is then no input for this decoder.
            if (m.method != 14) continue;
            // The entry's own header: version (2 bytes), properties size (2 bytes).
            ASSERT_GE(m.data.size(), 9u);
            ASSERT_EQ(ctest::rd16(m.data, 2), 5u);
            // Drops the four bytes of version and properties size, so that the data start with the
            // five property bytes the decoder reads first.
            Bytes lz(m.data.begin() + 4, m.data.end());
            Bytes plain = vorntest::readFile(path(m.name));
            Stream s{m.name, plain, lz, false, (long long)m.usize};
            RecordingLog log;
            Bytes out;
            ASSERT_TRUE(decode(s, lz, out, log)) << log.text;
            EXPECT_TRUE(out == plain);
            // Bit 1: the data end with an end marker, which an unknown size needs.
            if (m.flags & 2) {
                // Decodes the same bytes again with the size withheld, so that only the marker can
                // end them.
                Stream u = s;
                u.size = -1;
                ASSERT_TRUE(decode(u, lz, out, log)) << log.text;
                EXPECT_TRUE(out == plain);
            }
            // Counted so that the test cannot pass when 7z has stored the members and nothing was
            // decoded.
            ++checked;
        }
    }
    // 7z stores the one-byte file.
    EXPECT_EQ(checked, 5 * 3);
}

// One small valid stream is edited in a different way for each case, and the result, the output
// and the log line are compared with the table.
TEST_F(LzmaTest, HeaderAndSizeRules)
{
    bool ok = false;
    std::string hex = vorntest::runPython(
        "import lzma;print(lzma.compress(b\"abcabcabc\"*50,format=lzma.FORMAT_ALONE,"
        "filters=[dict(id=lzma.FILTER_LZMA1,dict_size=4096)]).hex())", &ok);
    ASSERT_TRUE(ok);
    Bytes alone = vorntest::fromHex(hex);
    Bytes plain;
    // 450 bytes, the number the known-size cases below are chosen around.
    for (int i = 0; i < 50; ++i) plain.insert(plain.end(), {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'});
    Stream s{"alone", plain, alone, true, -1};

    // edit changes a private copy of the stream, its expected plain text included. logLine is null
    // where no particular line is expected.
    struct Case {
        const char* name;
        std::function<void(Stream&)> edit;
        bool ok;
        const char* logLine;
    };
    // The properties byte is (pb * 5 + lp) * 9 + lc. With pb and lp up to 4 and lc up to 8 the
    // largest is 224, so 225 is the first invalid value. A byte of 8 means lc = 8 and lp = 0,
    // which is valid LZMA but over the supported sum of 4.
    std::vector<Case> cases = {
        {"as written", [](Stream&) {}, true, nullptr},
        {"dictionary 1 reads as 4096", [](Stream& t) {
             // The dictionary size takes bytes 1 to 4, low byte first.
             t.packed[1] = 1; t.packed[2] = t.packed[3] = t.packed[4] = 0; }, true, nullptr},
        {"properties byte 225", [](Stream& t) { t.packed[0] = 225; }, false,
         "E:Failed to allocate for LZMA decoding."},
        {"lc + lp above 4", [](Stream& t) { t.packed[0] = 8; }, false,
         "E:LZMA properties with lc + lp above 4 are not supported."},
        {"four bytes", [](Stream& t) { t.packed.resize(4); }, false,
         "E:Failed to read LZMA properties bytes."},
        {"size cut", [](Stream& t) { t.packed.resize(10); }, false,
         "E:Failed to read LZMA uncompressed size bytes."},
        {"known size 0, nothing after the header", [](Stream& t) {
             // Only the property bytes remain. A known size of 0 is complete at once, so the
             // missing data must not count as an error.
             t.packed.resize(5); t.sizeInStream = false; t.size = 0; t.plain.clear(); }, true, nullptr},
        {"size 0 in the stream", [](Stream& t) {
             t.packed.resize(13);
             // Eight zero bytes announce size 0 in the stream, again with nothing behind the
             // header.
             std::fill(t.packed.begin() + 5, t.packed.end(), 0);
             t.plain.clear(); }, true, nullptr},
        {"known size shorter than the data", [](Stream& t) {
             // Removing the 8-byte size field turns the alone form into the ZIP form. Decoding
             // must stop after 100 of the 450 bytes and succeed with more data waiting.
             t.packed.erase(t.packed.begin() + 5, t.packed.begin() + 13);
             t.sizeInStream = false; t.size = 100; t.plain.resize(100); }, true, nullptr},
        {"known size past the end marker", [](Stream& t) {
             t.packed.erase(t.packed.begin() + 5, t.packed.begin() + 13);
             // One byte more than the 450 in the data, so the end marker arrives while a byte is
             // still owed.
             t.sizeInStream = false; t.size = 451; }, false, "D:LzmaError=1"},
        {"unknown size, data cut before the marker", [](Stream& t) {
             // With the size unknown a missing tail cannot be told from lost data, so the decoder
             // must fail although little is gone.
             t.packed.resize(t.packed.size() - 3); }, false, "D:LzmaError=8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream t = s;
        c.edit(t);
        RecordingLog log;
        Bytes out;
        EXPECT_EQ(decode(t, t.packed, out, log), c.ok) << log.text;
        if (c.ok) {
            EXPECT_TRUE(out == t.plain);
        }
        if (c.logLine) {
            EXPECT_TRUE(log.has(c.logLine)) << log.text;
        }
    }
}

// Shortens a valid stream at every length and then damages random bytes. Failure is allowed, but
// it must leave a trace in the log and never give more bytes than the plain text has.
TEST_F(LzmaTest, CutAndCorruptedStreamsFailCleanly)
{
    bool ok = false;
    // Prints two lines, the packed stream and then its plain text in hex, split at the newline
    // below. The fixed seed keeps the data the same on each run.
    std::string hex = vorntest::runPython(
        "import lzma,random;random.seed(5);d=bytes(random.choice(b\"abcdefgh \") for _ in range(3000))"
        "+bytes(random.randrange(256) for _ in range(500));"
        "print(lzma.compress(d,format=lzma.FORMAT_ALONE).hex());print(d.hex())", &ok);
    ASSERT_TRUE(ok);
    Bytes alone = vorntest::fromHex(hex.substr(0, hex.find('\n')));
    Bytes plain = vorntest::fromHex(hex.substr(hex.find('\n') + 1));
    // The ZIP form: the properties, then the data from byte 13 on, without the size field between
    // them.
    Bytes raw(alone.begin(), alone.begin() + 5);
    raw.insert(raw.end(), alone.begin() + 13, alone.end());

    // Every cut, with the size in the stream, unknown, and known as in ZIP.
    for (size_t n = 0; n < alone.size(); ++n) {
        SCOPED_TRACE(n);
        Bytes cut(alone.begin(), alone.begin() + (long)n);
        RecordingLog log;
        Bytes out;
        EXPECT_FALSE(decode({"", plain, cut, true, -1}, cut, out, log));
        // A failure must be visible in one way or the other: as an error line, as for a cut
        // header, or as an LzmaError value, as for cut data.
        EXPECT_FALSE(log.errors.empty() && log.value("LzmaError") == "<none>");
        EXPECT_LE(out.size(), plain.size());
        // raw is 8 bytes shorter than alone, so the longest cuts do not exist for it.
        if (n < raw.size()) {
            Bytes rcut(raw.begin(), raw.begin() + (long)n);
            // Only the end marker may be missing when the size is known.
            if (decode({"", plain, rcut, false, (long long)plain.size()}, rcut, out, log)) {
                EXPECT_TRUE(out == plain);
            }
        }
    }

    // Flipped bytes: any result, never more than the known size.
    ctest::Rng rng{99};
    for (int i = 0; i < 400; ++i) {
        Bytes bad = raw;
        int flips = 1 + (int)rng.below(4);
        // Positions start at 5 to leave the properties valid, so the damage reaches the decoding
        // itself. The xor value is 1 to 255 and never 0, so each flip changes its byte.
        for (int k = 0; k < flips; ++k) bad[5 + rng.below((uint32_t)bad.size() - 5)] ^= (unsigned char)(1 + rng.below(255));
        RecordingLog log;
        Bytes out;
        bool r = decode({"", plain, bad, false, (long long)plain.size()}, bad, out, log);
        EXPECT_LE(out.size(), plain.size());
        if (!r) {
            EXPECT_NE(log.value("LzmaError"), "<none>") << log.text;
        }
        Bytes out2;
        // With no size to stop at, any result is accepted. The call only has to return.
        decode({"", plain, bad, false, -1}, bad, out2, log);
    }
}

TEST_F(LzmaTest, WriteFailuresAndAborts)
{
    Bytes plain = ctest::textBytes(200000, 3);
    ctest::writeFile(path("in"), plain);
    bool ok = false;
    std::string hex = vorntest::runPython(
        "import lzma;print(lzma.compress(open(\"" + path("in") + "\",\"rb\").read(),format=lzma.FORMAT_ALONE).hex())", &ok);
    ASSERT_TRUE(ok);
    Bytes alone = vorntest::fromHex(hex);
    Stream s{"", plain, alone, true, -1};

    RecordingLog log;
    Bytes out;
    // The sink is set to fail after 100000 of the 200000 bytes, and the decoder must report that
    // with its own code, 9.
    EXPECT_FALSE(decode(s, alone, out, log, nullptr, 100000));
    EXPECT_EQ(log.value("LzmaError"), "9") << log.text;

    struct AbortingEvent : ProgressEvent {
        void pevAbortCheck(bool& abort) override { abort = true; }
    } ev;
    // A clock that moves on by 50 at each reading, so that the monitor sees time pass without the
    // test having to wait.
    ProgressMonitor::setTickSource([] { static uint32_t t = 0; return t += 50; });
    ProgressMonitor pm(&ev, 10, 100, 0);
    RecordingLog alog;
    // Pieces of 1000 bytes give the decoder many reads, and so chances to notice the abort before
    // the stream ends.
    EXPECT_FALSE(decode(s, alone, out, alog, [](size_t) { return (size_t)1000; }, -1, &pm));
    // The tick source is set for the whole class, so it must be reset before other tests use a
    // monitor.
    ProgressMonitor::setTickSource(nullptr);
    EXPECT_TRUE(alog.has("E:Aborted by application callback.")) << alog.text;
    EXPECT_LT(out.size(), plain.size());
}

}  // namespace
