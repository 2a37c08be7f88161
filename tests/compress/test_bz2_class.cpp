// The Bz2 implementation class: its eight file/memory operations checked
// against the bzip2 tool and python3's bz2 module in both directions, the
// append and replace rules of its outputs, failures with their log lines,
// and the progress events a call fires.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "compress/ClsBz2.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/ProgressEvent.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Builds exactly n bytes of wordy text, the same for the same n and seed, so a failing case can be
// repeated. The last word is cut short when n falls inside it. With six words to choose from, the
// result compresses well.
Bytes textBytes(size_t n, unsigned seed)
{
    static const char* words[] = {"alpha ", "bravo ", "charlie ", "delta ", "echo\n", "foxtrot "};
    Bytes out;
    unsigned x = seed;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        // The word is picked from the upper half of x because the low bits of such a generator
        // repeat in short cycles. Unsigned overflow in the step above wraps by definition and is
        // part of the arithmetic.
        const char* w = words[(x >> 16) % 6];
        for (const char* p = w; *p && out.size() < n; ++p)
            out.push_back(static_cast<unsigned char>(*p));
    }
    return out;
}

// Builds n repeatable bytes that hardly compress, taking the top byte of each generator step.
// Tests use it where the compressed stream must stay about as long as the input.
Bytes randomBytes(size_t n, unsigned seed)
{
    Bytes out(n);
    unsigned x = seed;
    for (auto& b : out) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }
    return out;
}

// Replaces the file at path with data; empty data leaves a file of zero length. The stream is
// closed when f goes out of scope, so the bytes are written out before an outside tool or the
// tested class opens the path.
void writeFile(const std::string& path, const Bytes& data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// True for whatever stat can reach, directories included, which UncreatableDestinationFails relies
// on.
bool exists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

Bytes toBytes(const DataBuffer& db)
{
    return vorntest::bytesOf(db);
}

// Sets db to exactly data, dropping what it held. Empty data skips the append, since an empty
// vector may have a null data pointer.
void fill(DataBuffer& db, const Bytes& data)
{
    db.clear();
    if (!data.empty())
        db.append(data.data(), static_cast<unsigned>(data.size()));
}

// A UTF-8 path or text as the implementation takes it.
struct XS : XString {
    explicit XS(const std::string& s) { setFromUtf8(s.c_str()); }
};

// Records the events a call fires and optionally asks for an abort.
class Recorder : public ProgressEvent {
public:
    // Counts the calls and raises abort only when the test asked for it; otherwise the caller's
    // flag is left as it came.
    void pevAbortCheck(bool& abort) override
    {
        ++abortChecks;
        if (abortOnCheck)
            abort = true;
    }
    // Keeps the percentages in order of arrival, so a test can look at the last one. The abort
    // flag is ignored, which leaves AbortCheck as the one place where this recorder can stop a
    // call.
    void pevPercentDone(int pct, bool&) override { percents.push_back(pct); }
    int abortChecks = 0;
    bool abortOnCheck = false;
    std::vector<int> percents;
};

// Gives each test its own implementation object and its own temporary directory. Settings such as
// HeartbeatMs and the last log therefore don't carry over from one test to the next, and fixed
// file names don't clash between tests.
class Bz2ClassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        obj = ClsBz2::createNewCls();
        ASSERT_NE(obj, nullptr);
        dir = vorntest::makeTempDir("bz2cls");
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when the assertion in SetUp has failed, so obj can still
        // be null here. An object from createNewCls is given back through deleteSelf, not with
        // delete.
        if (obj)
            obj->deleteSelf();
        vorntest::removeTree(dir);
    }
    std::string path(const char* name) const { return dir + "/" + name; }
    // The text belongs to the latest call on obj, so it has to be read before another operation is
    // run. Where it is streamed into an assertion, GoogleTest evaluates it only if that assertion
    // fails.
    std::string lastLog()
    {
        XString t;
        obj->get_LastErrorText(t);
        return t.getUtf8();
    }
    // The reference decoder's view of a .bz2 file.
    Bytes toolDecompress(const std::string& bz2Path, bool* ok)
    {
        std::string outPath = bz2Path + ".tooldec";
        // The decoded bytes go through a file instead of the command's text output, as they can
        // hold any value, zero included. The output name is derived from the input name, so a
        // second decode of the same path overwrites the first.
        vorntest::runCommand("bzip2 -dc '" + bz2Path + "' > '" + outPath + "'", ok);
        return vorntest::readFile(outPath);
    }
    Bytes pythonDecompress(const std::string& bz2Path, bool* ok)
    {
        std::string outPath = bz2Path + ".pydec";
        // Python opens the output file before it evaluates the decompress call. A stream it
        // rejects therefore leaves an empty file, and the comparison in the test fails as well as
        // the ok flag.
        vorntest::runPython("import bz2; open(\"" + outPath + "\", \"wb\").write(bz2.decompress(open(\"" +
                                bz2Path + "\", \"rb\").read()))",
                            ok);
        return vorntest::readFile(outPath);
    }

    ClsBz2* obj = nullptr;
    std::string dir;
};

struct Sample {
    const char* name;
    Bytes data;
};

// Inputs chosen for different paths through the coder: tiny data, every byte value, more than one
// block, data that barely shrinks and one long run. At block size 3 a block takes about 300,000
// bytes, so 700,000 bytes need three: two full ones and one of about 100,000.
std::vector<Sample> samples()
{
    return {
        {"one-byte", Bytes{'x'}},
        {"short-text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}},
        {"all-byte-values", [] {
             Bytes b;
             // The counter is an int because an unsigned char would wrap from 255 to 0 and the
             // loop would not end.
             for (int i = 0; i < 256; ++i)
                 b.push_back(static_cast<unsigned char>(i));
             return b;
         }()},
        {"text-700k-three-blocks", textBytes(700000, 3)},
        {"random-50k", randomBytes(50000, 9)},
        {"run-100k", Bytes(100000, 'a')},
    };
}

// Memory in, memory out: our stream is read by the bzip2 tool and python,
// and starts with the block-size-3 signature.
TEST_F(Bz2ClassTest, CompressMemoryIsReadByReferenceDecoders)
{
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        DataBuffer in, out;
        fill(in, s.data);
        ASSERT_TRUE(obj->CompressMemory(in, out, nullptr)) << lastLog();
        Bytes z = toBytes(out);
        // Stops the test before toHex reads four bytes from a shorter result.
        ASSERT_GE(z.size(), 4u);
        // These bytes spell BZh3: the bzip2 signature followed by the block size digit, in units
        // of 100,000 bytes.
        EXPECT_EQ(vorntest::toHex(z.data(), 4), "425a6833");
        std::string zp = path("m.bz2");
        writeFile(zp, z);
        bool ok = false;
        EXPECT_EQ(toolDecompress(zp, &ok), s.data);
        EXPECT_TRUE(ok);
        EXPECT_EQ(pythonDecompress(zp, &ok), s.data);
        EXPECT_TRUE(ok);
    }
}

// Streams made by the bzip2 tool at two block sizes are read back by every
// uncompress form.
TEST_F(Bz2ClassTest, UncompressFormsReadToolStreams)
{
    for (const Sample& s : samples()) {
        for (const char* level : {"-1", "-9"}) {
            SCOPED_TRACE(std::string(s.name) + " " + level);
            std::string raw = path("raw"), zp = path("raw.bz2");
            writeFile(raw, s.data);
            bool ok = false;
            // The -k option keeps the raw file, and -f lets the tool overwrite the raw.bz2 left by
            // the previous pass, which it would otherwise refuse to do.
            vorntest::runCommand(std::string("bzip2 -kf ") + level + " '" + raw + "'", &ok);
            ASSERT_TRUE(ok);
            XS src(zp);

            DataBuffer mem;
            ASSERT_TRUE(obj->UncompressFileToMem(src, mem, nullptr)) << lastLog();
            EXPECT_EQ(toBytes(mem), s.data);

            DataBuffer zin, mem2;
            fill(zin, vorntest::readFile(zp));
            ASSERT_TRUE(obj->UncompressMemory(zin, mem2, nullptr)) << lastLog();
            EXPECT_EQ(toBytes(mem2), s.data);

            // The same output names serve all passes, so replacement is tested too. The 50,000
            // random bytes come after the 700,000 bytes of text, and a destination that wasn't
            // truncated would still be 700,000 bytes long.
            XS dest(path("out1"));
            ASSERT_TRUE(obj->UncompressFile(src, dest, nullptr)) << lastLog();
            EXPECT_EQ(vorntest::readFile(path("out1")), s.data);

            XS dest2(path("out2"));
            ASSERT_TRUE(obj->UncompressMemToFile(zin, dest2, nullptr)) << lastLog();
            EXPECT_EQ(vorntest::readFile(path("out2")), s.data);
        }
    }
}

// Files the bzip2 tool made from several inputs, and such files cut short or
// damaged, read by every uncompress form alike: several streams are one
// result, and a cut or damaged file fails after the bytes decoded before
// the fault.
TEST_F(Bz2ClassTest, UncompressFormsAgreeOnToolFilesOfSeveralStreams)
{
    Bytes a = textBytes(650000, 21), b = randomBytes(40000, 22);
    writeFile(path("a"), a);
    writeFile(path("b"), b);
    bool ok = false;
    // With -c and two inputs the tool writes two complete streams one after the other. A reader
    // that stops at the first end mark would return a alone and miss the 40,000 bytes of b.
    vorntest::runCommand("bzip2 -c -3 '" + path("a") + "' '" + path("b") + "' > '" + path("ab.bz2") + "'", &ok);
    ASSERT_TRUE(ok);
    Bytes multi = vorntest::readFile(path("ab.bz2"));
    Bytes ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    // A bzip2 block can be decoded only once all of it has been read. The cut has to leave at
    // least one whole block of a in front of it, because the check below expects some output from
    // the cut file.
    Bytes cut(multi.begin(), multi.begin() + static_cast<long>(multi.size() / 3));
    Bytes damaged = multi;
    // Flips a single bit, which leaves the length and the signature intact, so the fault shows up
    // only while the data is being decoded.
    damaged[multi.size() / 4] ^= 0x08;

    struct Case {
        const char* name;
        Bytes data;
        bool ok;
        // Null for the case that succeeds; the loop moves on before using it there, as searching a
        // string for a null pointer is undefined.
        const char* logged;
    };
    const Case cases[] = {
        {"two-streams", multi, true, nullptr},
        {"cut", cut, false, "Bzip2 data ends before the end of its stream"},
        {"damaged", damaged, false, "Failed to Bzip2 decompress data"},
    };
    struct Form {
        const char* name;
        std::function<bool(const std::string& zp, Bytes& got)> run;
    };
    const Bytes prefix{'P', 'R', 'E'};
    // Checks that the three bytes already in the buffer survived, then returns what follows them,
    // so buffer and file results can be compared alike. The failed check doesn't stop the test,
    // hence the min, which keeps the start within a result shorter than three bytes.
    auto afterPrefix = [&](const DataBuffer& db, Bytes& got) {
        Bytes all = toBytes(db);
        EXPECT_TRUE(all.size() >= 3 && std::equal(prefix.begin(), prefix.end(), all.begin()));
        got.assign(all.begin() + std::min<size_t>(3, all.size()), all.end());
    };
    const Form forms[] = {
        {"UncompressMemory", [&](const std::string& zp, Bytes& got) {
             DataBuffer in, out;
             fill(in, vorntest::readFile(zp));
             fill(out, prefix);
             bool r = obj->UncompressMemory(in, out, nullptr);
             afterPrefix(out, got);
             return r;
         }},
        {"UncompressFileToMem", [&](const std::string& zp, Bytes& got) {
             XS src(zp);
             DataBuffer out;
             fill(out, prefix);
             bool r = obj->UncompressFileToMem(src, out, nullptr);
             afterPrefix(out, got);
             return r;
         }},
        {"UncompressMemToFile", [&](const std::string& zp, Bytes& got) {
             DataBuffer in;
             fill(in, vorntest::readFile(zp));
             XS dest(path("out"));
             bool r = obj->UncompressMemToFile(in, dest, nullptr);
             got = vorntest::readFile(path("out"));
             return r;
         }},
        {"UncompressFile", [&](const std::string& zp, Bytes& got) {
             XS src(zp), dest(path("out"));
             bool r = obj->UncompressFile(src, dest, nullptr);
             got = vorntest::readFile(path("out"));
             return r;
         }},
    };
    for (const Case& c : cases) {
        std::string zp = path("case.bz2");
        writeFile(zp, c.data);
        for (const Form& f : forms) {
            SCOPED_TRACE(std::string(c.name) + " / " + f.name);
            Bytes got;
            EXPECT_EQ(f.run(zp, got), c.ok) << lastLog();
            if (c.ok) {
                EXPECT_TRUE(got == ab) << got.size();
                continue;
            }
            EXPECT_NE(lastLog().find(c.logged), std::string::npos) << lastLog();
            EXPECT_LT(got.size(), ab.size());
            // Only the cut file is compared byte for byte with the start of ab; compare returns 0
            // on a match. In a damaged file a block's bytes can come out before its checksum is
            // tested, so there only the shorter length is required.
            if (!std::string(c.name).compare("cut")) {
                EXPECT_GT(got.size(), 0u);
                EXPECT_TRUE(std::equal(got.begin(), got.end(), ab.begin()));
            }
        }
    }
}

// The compress forms with a file on either side agree with the memory form
// and with the reference decoder.
TEST_F(Bz2ClassTest, CompressFileFormsAreReadByTool)
{
    // More than one 300,000-byte block, so the file forms have to carry on across a block
    // boundary.
    Bytes data = textBytes(350000, 11);
    std::string raw = path("in.txt");
    writeFile(raw, data);
    XS src(raw);
    DataBuffer in;
    fill(in, data);

    struct Form {
        const char* name;
        std::function<bool(const std::string& outPath)> run;
    };
    // Each form ends with its stream in outPath, the memory result being written there by hand, so
    // one check with the tool serves all three.
    const Form forms[] = {
        {"CompressFile", [&](const std::string& p) {
             XS d(p);
             return obj->CompressFile(src, d, nullptr);
         }},
        {"CompressFileToMem", [&](const std::string& p) {
             DataBuffer out;
             bool ok = obj->CompressFileToMem(src, out, nullptr);
             writeFile(p, toBytes(out));
             return ok;
         }},
        {"CompressMemToFile", [&](const std::string& p) {
             XS d(p);
             return obj->CompressMemToFile(in, d, nullptr);
         }},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        std::string zp = path("form.bz2");
        ASSERT_TRUE(f.run(zp)) << lastLog();
        bool ok = false;
        EXPECT_EQ(toolDecompress(zp, &ok), data);
        EXPECT_TRUE(ok);
    }
}

// Byte results go after what the output buffer already holds.
TEST_F(Bz2ClassTest, OutputBuffersAreAppendedTo)
{
    Bytes data = textBytes(5000, 2);
    std::string raw = path("in"), zp = path("in.bz2");
    writeFile(raw, data);
    bool ok = false;
    vorntest::runCommand("bzip2 -kf '" + raw + "'", &ok);
    ASSERT_TRUE(ok);
    Bytes z = vorntest::readFile(zp);
    const Bytes prefix{'P', 'R', 'E'};

    DataBuffer in, zin;
    fill(in, data);
    fill(zin, z);
    XS rawX(raw), zX(zp);

    struct Case {
        const char* name;
        std::function<bool(DataBuffer&)> run;
        bool compressed;
    };
    const Case cases[] = {
        {"CompressMemory", [&](DataBuffer& o) { return obj->CompressMemory(in, o, nullptr); }, true},
        {"CompressFileToMem", [&](DataBuffer& o) { return obj->CompressFileToMem(rawX, o, nullptr); }, true},
        {"UncompressMemory", [&](DataBuffer& o) { return obj->UncompressMemory(zin, o, nullptr); }, false},
        {"UncompressFileToMem", [&](DataBuffer& o) { return obj->UncompressFileToMem(zX, o, nullptr); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer out;
        fill(out, prefix);
        ASSERT_TRUE(c.run(out)) << lastLog();
        Bytes got = toBytes(out);
        // Guards the steps below: the comparison reads three bytes of got, and rest starts at
        // offset 3.
        ASSERT_GT(got.size(), prefix.size());
        EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), got.begin()));
        Bytes rest(got.begin() + 3, got.end());
        // Compressed output goes to the bzip2 tool without the prefix, because a stream must begin
        // with its signature. Uncompressed output can be compared directly.
        if (c.compressed) {
            std::string p = path("app.bz2");
            writeFile(p, rest);
            EXPECT_EQ(toolDecompress(p, &ok), data);
        } else {
            EXPECT_EQ(rest, data);
        }
    }
}

TEST_F(Bz2ClassTest, EmptyInputsGiveTheEmptyStream)
{
    // Empty data compresses to the 14-byte empty stream that bzip2 -d reads.
    DataBuffer empty, out;
    EXPECT_TRUE(obj->CompressMemory(empty, out, nullptr)) << lastLog();
    // Four signature bytes, the six-byte end-of-stream mark 177245385090 and a four-byte combined
    // checksum of zero make 14 bytes, with no block in between.
    EXPECT_EQ(vorntest::hexOf(out), "425a683317724538509000000000");
    DataBuffer none;
    EXPECT_TRUE(obj->UncompressMemory(out, none, nullptr)) << lastLog();
    EXPECT_EQ(none.getSize(), 0u);
    // Input of zero bytes is a different case from the empty stream above: there isn't even a
    // signature, yet the call succeeds and adds nothing.
    EXPECT_TRUE(obj->UncompressMemory(empty, none, nullptr)) << lastLog();
    EXPECT_EQ(none.getSize(), 0u);

    std::string dp = path("empty.bz2");
    // The file starts with 100 bytes, so a size of 14 afterwards shows that it was replaced even
    // though there was no data to compress.
    writeFile(dp, textBytes(100, 1));
    XS d(dp);
    EXPECT_TRUE(obj->CompressMemToFile(empty, d, nullptr)) << lastLog();
    ASSERT_TRUE(exists(dp));
    EXPECT_EQ(vorntest::readFile(dp).size(), 14u);
    bool ok = false;
    EXPECT_EQ(vorntest::runCommand("bzip2 -dc '" + dp + "' | wc -c", &ok), "0\n");
    EXPECT_TRUE(ok);

    // An empty .bz2 file holds no stream and decompresses to nothing.
    std::string ep = path("zero.bz2");
    writeFile(ep, Bytes());
    XS e(ep);
    DataBuffer back;
    EXPECT_TRUE(obj->UncompressFileToMem(e, back, nullptr)) << lastLog();
    EXPECT_EQ(back.getSize(), 0u);
}

TEST_F(Bz2ClassTest, ExistingDestinationFileIsReplaced)
{
    std::string dp = path("dest");
    // The old content is far longer than the new stream, so writing over it in place would leave a
    // tail behind.
    writeFile(dp, randomBytes(400000, 4));
    DataBuffer in;
    fill(in, Bytes{'s', 'm', 'a', 'l', 'l'});
    XS d(dp);
    ASSERT_TRUE(obj->CompressMemToFile(in, d, nullptr)) << lastLog();
    bool ok = false;
    EXPECT_EQ(toolDecompress(dp, &ok), toBytes(in));
    EXPECT_TRUE(ok);
}

// One buffer as both input and output: the input is taken whole before the
// output grows, and the result follows the original bytes.
TEST_F(Bz2ClassTest, SameBufferAsInputAndOutput)
{
    Bytes data = textBytes(120000, 5);
    DataBuffer buf;
    fill(buf, data);
    ASSERT_TRUE(obj->CompressMemory(buf, buf, nullptr)) << lastLog();
    Bytes got = toBytes(buf);
    ASSERT_GT(got.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
    Bytes z(got.begin() + static_cast<long>(data.size()), got.end());

    // A fresh buffer is needed because buf begins with the plain text, which is no bzip2 stream.
    // Here the input is z alone, and afterwards the buffer holds z followed by the 120,000 decoded
    // bytes.
    DataBuffer zb;
    fill(zb, z);
    ASSERT_TRUE(obj->UncompressMemory(zb, zb, nullptr)) << lastLog();
    Bytes back = toBytes(zb);
    ASSERT_EQ(back.size(), z.size() + data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin() + static_cast<long>(z.size())));
}

TEST_F(Bz2ClassTest, BadStreamsFailWithCoderLog)
{
    Bytes good;
    {
        DataBuffer in, out;
        fill(in, textBytes(30000, 8));
        ASSERT_TRUE(obj->CompressMemory(in, out, nullptr));
        good = toBytes(out);
    }
    // The 30,000 bytes of text fit in one block, so half the stream holds no complete block.
    Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    Bytes corrupt = good;
    // An exclusive or with a nonzero value always changes the byte, so both positions are sure to
    // differ from the good stream.
    corrupt[corrupt.size() / 2] ^= 0x55;
    corrupt[corrupt.size() / 2 + 1] ^= 0xAA;

    // expect: the library's error code for data it refuses outright; a
    // stream that stops early or breaks mid-way fails either way.
    struct Case {
        const char* name;
        Bytes data;
        const char* expect;
    };
    // The first two inputs don't start with the bzip2 signature, which libbz2 reports as -5,
    // BZ_DATA_ERROR_MAGIC. The signature-only case has a valid start and simply ends too soon, so
    // no particular code is expected.
    const Case cases[] = {
        {"not-bzip2", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "-5"},
        {"gzip-magic", Bytes{0x1f, 0x8b, 0x08, 0, 0, 0, 0, 0, 0, 3}, "-5"},
        {"truncated", truncated, nullptr},
        {"corrupt", corrupt, nullptr},
        {"signature-only", Bytes{'B', 'Z', 'h', '3'}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer in, out;
        fill(in, c.data);
        EXPECT_FALSE(obj->UncompressMemory(in, out, nullptr));
        std::string log = lastLog();
        if (c.expect) {
            EXPECT_NE(log.find("Failed to Bzip2 decompress data"), std::string::npos) << log;
            EXPECT_NE(log.find("BzipErrorCode"), std::string::npos) << log;
            EXPECT_NE(log.find(c.expect), std::string::npos) << log;
        } else {
            EXPECT_TRUE(log.find("Failed to Bzip2 decompress data") != std::string::npos ||
                        log.find("ends before the end of its stream") != std::string::npos)
                << log;
        }
        // The full stop matters: the expected message begins with "Failed to" and doesn't match
        // this search.
        EXPECT_EQ(log.find("Failed."), std::string::npos) << log;

        // The same bytes from a file.
        std::string zp = path("bad.bz2");
        writeFile(zp, c.data);
        XS src(zp), dest(path("bad.out"));
        DataBuffer out2;
        EXPECT_FALSE(obj->UncompressFileToMem(src, out2, nullptr));
        EXPECT_FALSE(obj->UncompressFile(src, dest, nullptr));
    }
}

// The source has to be examined before the destination is opened, or the kept file would be
// truncated by a call that can't succeed. The two directions report a missing source differently:
// uncompressing to a file stops at the stat step, while compressing fails on opening the data
// source.
TEST_F(Bz2ClassTest, MissingSourceLeavesDestinationAlone)
{
    XS missing(path("no-such-file"));
    std::string dp = path("keep");
    const Bytes keep{'k', 'e', 'e', 'p'};
    writeFile(dp, keep);
    XS d(dp);

    EXPECT_FALSE(obj->UncompressFile(missing, d, nullptr));
    std::string log = lastLog();
    EXPECT_NE(log.find("Failed to get file information (stat)"), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed to open file data source."), std::string::npos) << log;
    EXPECT_EQ(vorntest::readFile(dp), keep);

    XS fresh(path("never-made"));
    EXPECT_FALSE(obj->UncompressFile(missing, fresh, nullptr));
    EXPECT_FALSE(exists(path("never-made")));

    EXPECT_FALSE(obj->CompressFile(missing, d, nullptr));
    EXPECT_NE(lastLog().find("Failed to open file data source."), std::string::npos) << lastLog();
    EXPECT_EQ(vorntest::readFile(dp), keep);

    // The same rule for buffers: after two failed calls the output still holds just its original
    // four bytes.
    DataBuffer out;
    fill(out, keep);
    EXPECT_FALSE(obj->CompressFileToMem(missing, out, nullptr));
    EXPECT_FALSE(obj->UncompressFileToMem(missing, out, nullptr));
    EXPECT_EQ(toBytes(out), keep);
}

TEST_F(Bz2ClassTest, UncreatableDestinationFails)
{
    std::string raw = path("in");
    writeFile(raw, textBytes(1000, 1));
    XS src(raw);
    DataBuffer in;
    fill(in, textBytes(1000, 1));
    // The parent directory doesn't exist, and the check below makes sure that the call doesn't
    // create it.
    XS noDir(path("missing-dir/out.bz2"));
    EXPECT_FALSE(obj->CompressFile(src, noDir, nullptr));
    EXPECT_NE(lastLog().find("open_failed"), std::string::npos) << lastLog();
    EXPECT_FALSE(obj->CompressMemToFile(in, noDir, nullptr));
    EXPECT_FALSE(exists(path("missing-dir")));

    // A non-empty directory at the destination is not replaced.
    vorntest::runCommand("mkdir -p '" + path("full") + "' && touch '" + path("full/x") + "'");
    XS full(path("full"));
    EXPECT_FALSE(obj->CompressMemToFile(in, full, nullptr));
    EXPECT_TRUE(exists(path("full/x")));
}

// With HeartbeatMs 0 no AbortCheck reaches the application, and a file
// source's PercentDone arrives only once the coder is done, ending at 100.
TEST_F(Bz2ClassTest, ProgressWithoutHeartbeat)
{
    std::string raw = path("in");
    writeFile(raw, textBytes(200000, 6));
    XS src(raw);
    obj->put_HeartbeatMs(0);
    Recorder rec;
    DataBuffer out;
    ASSERT_TRUE(obj->CompressFileToMem(src, out, &rec)) << lastLog();
    EXPECT_EQ(rec.abortChecks, 0);
    // Must come before back(), which is undefined on an empty vector.
    ASSERT_FALSE(rec.percents.empty());
    EXPECT_EQ(rec.percents.back(), 100);

    Recorder memRec;
    DataBuffer in, out2;
    fill(in, textBytes(20000, 6));
    ASSERT_TRUE(obj->CompressMemory(in, out2, &memRec)) << lastLog();
    EXPECT_EQ(memRec.abortChecks, 0);
}

// An abort answered from AbortCheck stops the call with false.
TEST_F(Bz2ClassTest, AbortFromApplicationStopsTheCall)
{
    std::string raw = path("big");
    // Three million bytes that barely compress fill about ten blocks, which gives the 1 ms
    // heartbeat time to fire while the coder is working.
    writeFile(raw, randomBytes(3000000, 12));
    XS src(raw), dest(path("big.bz2"));
    obj->put_HeartbeatMs(1);
    Recorder rec;
    rec.abortOnCheck = true;
    EXPECT_FALSE(obj->CompressFile(src, dest, &rec));
    // Shows that the callback was reached, so the false result isn't taken for an abort when the
    // call failed earlier for another reason.
    EXPECT_GT(rec.abortChecks, 0);
    EXPECT_NE(lastLog().find("aborted by application callback"), std::string::npos) << lastLog();
}

}  // namespace
