// The algorithm switch: every algorithm's one-shot, streaming and file
// routes checked against reference decoders (python3 zlib/bz2, gzip -dc),
// and the messages of the unavailable routes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compress/VornCompress.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "test_compress_util.h"

using ctest::Bytes;
using ctest::RecordingLog;

namespace {

// Puts VornCompress through its buffer, stream and file calls by algorithm number, and compares
// the results with the input and with what outside decoders make of them. Decoding with a foreign
// tool matters because a mistake made alike in both directions would survive a plain round trip.
// The fixture gives each test its own directory, where referenceDecode exchanges files with those
// tools, and kRoutes supplies the numbers that are expected to work. dbOf fills a buffer owned by
// the caller and returns its address, so a call can take its input in one expression while the
// buffer outlives the call.
DataBuffer* dbOf(DataBuffer& db, const Bytes& b)
{
    ctest::setDb(db, b);
    return &db;
}

class CompressSwitch : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("cswitch"); }
    void TearDown() override { vorntest::removeTree(dir); }

    // Decodes z with a reference tool chosen by the algorithm.
    bool referenceDecode(int alg, const Bytes& z, Bytes& plain)
    {
        // Both names are reused by each call within a test, so a caller has to check the returned
        // flag before it trusts plain, which is read back even when the tool failed.
        std::string zp = dir + "/ref.in", op = dir + "/ref.out";
        ctest::writeFile(zp, z);
        bool ok = false;
        if (alg == 3) {
            // Headerless LZW is a .Z stream without its magic.
            Bytes full = {0x1F, 0x9D};
            // The stream follows directly after the two magic bytes, so z has to begin with the
            // third byte of the .Z format.
            full.insert(full.end(), z.begin(), z.end());
            ctest::writeFile(zp, full);
            vorntest::runCommand("gzip -dc < '" + zp + "' > '" + op + "'", &ok);
        } else {
            std::string dec;
            // Negative window bits tell zlib to expect raw deflate, with neither header nor
            // checksum. Any number other than 1, 3 or 5 ends up at bz2, so the callers keep 0 away
            // from this method.
            if (alg == 1)
                dec = "zlib.decompress(d, -15)";
            else if (alg == 5)
                dec = "zlib.decompress(d)";
            else
                dec = "bz2.decompress(d)";
            // The paths are pasted between single quotes in the script, so they must not contain a
            // quote themselves.
            ctest::python(dir,
                          "import zlib, bz2\nd = open('" + zp + "', 'rb').read()\n"
                          "open('" + op + "', 'wb').write(" + dec + ")\n",
                          &ok);
        }
        plain = vorntest::readFile(op);
        return ok;
    }

    void setPath(XString& x, const std::string& name) { x.setFromUtf8((dir + "/" + name).c_str()); }

    std::string dir;
};

struct Route {
    const char* name;
    int alg;
};
// Number 4 is left out because the messages test expects it to fail. Number 3 works in one shot
// and on files, but the streaming test has to skip it.
const std::vector<Route> kRoutes = {
    {"none", 0}, {"deflate", 1}, {"bzip2", 2}, {"lzw", 3}, {"zlib", 5}};

}  // namespace

TEST_F(CompressSwitch, OneShotRoutesMatchReferenceDecoders)
{
    const Bytes data = ctest::textBytes(80000, 5);
    for (const Route& r : kRoutes) {
        SCOPED_TRACE(r.name);
        VornCompress vc(r.alg);
        RecordingLog log;
        DataBuffer in, out;
        // The byte put in beforehand shows whether Compress keeps what the buffer already holds.
        // It has to be cut off again before decoding, which is why z starts at the second byte.
        out.append("P", 1);   // results are appended
        ASSERT_TRUE(vc.Compress(*dbOf(in, data), out, log, nullptr)) << log.text;
        Bytes all = ctest::toBytes(out);
        ASSERT_EQ(all[0], 'P');
        Bytes z(all.begin() + 1, all.end());
        if (r.alg == 0) {
            EXPECT_TRUE(z == data);
        } else {
            EXPECT_LT(z.size(), data.size());
            Bytes plain;
            ASSERT_TRUE(referenceDecode(r.alg, z, plain));
            EXPECT_TRUE(plain == data);
        }
        if (r.alg == 2) {
            // A bzip2 stream opens with the letters BZh and a block size digit; the digit here is
            // 3, for blocks of 300,000 bytes.
            EXPECT_EQ(vorntest::toHex(Bytes(z.begin(), z.begin() + 4)), "425a6833");
        }
        if (r.alg == 5) {
            // A zlib header, read as one big-endian number, must be divisible by 31: 0x789c is
            // 30876, which is 31 times 996.
            EXPECT_EQ(vorntest::toHex(Bytes(z.begin(), z.begin() + 2)), "789c");
        }
        if (r.alg == 3) {
            EXPECT_EQ(z[0], 0x90);
        }

        DataBuffer zdb, back;
        back.append("Q", 1);
        ASSERT_TRUE(vc.Decompress(*dbOf(zdb, z), back, log, nullptr)) << log.text;
        Bytes expect = {'Q'};
        expect.insert(expect.end(), data.begin(), data.end());
        EXPECT_TRUE(ctest::toBytes(back) == expect);
    }
}

TEST_F(CompressSwitch, NewObjectUsesRawDeflate)
{
    // No number is passed, so this pins the default. Decoding as algorithm 1 would take a zlib
    // header for deflate data, so wrapped output would not pass.
    VornCompress vc;
    RecordingLog log;
    DataBuffer in, out;
    const Bytes data = ctest::strBytes("raw deflate by default, raw deflate by default");
    ASSERT_TRUE(vc.Compress(*dbOf(in, data), out, log, nullptr));
    Bytes plain;
    ASSERT_TRUE(referenceDecode(1, ctest::toBytes(out), plain));
    EXPECT_TRUE(plain == data);
}

TEST_F(CompressSwitch, StreamingRoutesRoundTrip)
{
    const Bytes data = ctest::textBytes(120000, 8);
    // The cuts make pieces of 1,000, 69,000 and 50,000 bytes. BeginCompress already takes the
    // first piece, and output from all the calls gathers in z.
    const size_t cut1 = 1000, cut2 = 70000;
    for (const Route& r : kRoutes) {
        if (r.alg == 3)
            continue;   // no LZW streaming (see the messages test)
        SCOPED_TRACE(r.name);
        VornCompress vc(r.alg);
        RecordingLog log;
        DataBuffer c1, c2, c3, z;
        ASSERT_TRUE(vc.BeginCompress(*dbOf(c1, Bytes(data.begin(), data.begin() + cut1)), z,
                                     log, nullptr))
            << log.text;
        ASSERT_TRUE(vc.MoreCompress(
            *dbOf(c2, Bytes(data.begin() + cut1, data.begin() + cut2)), z, log, nullptr));
        ASSERT_TRUE(vc.MoreCompress(*dbOf(c3, Bytes(data.begin() + cut2, data.end())), z, log,
                                    nullptr));
        ASSERT_TRUE(vc.EndCompress(z, log, nullptr)) << log.text;
        Bytes zb = ctest::toBytes(z);
        if (r.alg != 0) {
            Bytes plain;
            ASSERT_TRUE(referenceDecode(r.alg, zb, plain));
            EXPECT_TRUE(plain == data);
        } else {
            EXPECT_TRUE(zb == data);
        }

        // Decompress in uneven pieces.
        DataBuffer back, p1, p2;
        // Despite its name this is a third: with algorithm 0, zb has 120,000 bytes and is split
        // into 40,000 and 80,000.
        size_t half = zb.size() / 3;
        ASSERT_TRUE(vc.BeginDecompress(*dbOf(p1, Bytes(zb.begin(), zb.begin() + half)), back,
                                       log, nullptr))
            << log.text;
        ASSERT_TRUE(vc.MoreDecompress(*dbOf(p2, Bytes(zb.begin() + half, zb.end())), back, log,
                                      nullptr))
            << log.text;
        ASSERT_TRUE(vc.EndDecompress(back, log, nullptr)) << log.text;
        EXPECT_TRUE(ctest::toBytes(back) == data);
    }
}

TEST_F(CompressSwitch, ZlibStreamingAbcInTwoChunks)
{
    VornCompress vc(5);
    RecordingLog log;
    DataBuffer a, bc, z;
    ASSERT_TRUE(vc.BeginCompress(*dbOf(a, ctest::strBytes("a")), z, log, nullptr));
    ASSERT_TRUE(vc.MoreCompress(*dbOf(bc, ctest::strBytes("bc")), z, log, nullptr));
    ASSERT_TRUE(vc.EndCompress(z, log, nullptr)) << log.text;
    std::string hex = vorntest::toHex(ctest::toBytes(z));
    // Two header bytes and four checksum bytes make at least 12 hex digits; with fewer than 8, the
    // subtraction below would wrap around and substr would throw.
    ASSERT_GE(hex.size(), 12u);
    EXPECT_EQ(hex.substr(0, 4), "789c");
    // The low half is 1 + 97 + 98 + 99 = 295, or 0x0127. The high half adds up the running sums,
    // 98 + 196 + 295 = 589, or 0x024d. The trailer stores the high half first.
    EXPECT_EQ(hex.substr(hex.size() - 8), "024d0127");   // Adler-32 of "abc"

    Bytes plain;
    ASSERT_TRUE(referenceDecode(5, ctest::toBytes(z), plain));
    EXPECT_EQ(plain, ctest::strBytes("abc"));
    DataBuffer back;
    ASSERT_TRUE(vc.Decompress(z, back, log, nullptr)) << log.text;
    EXPECT_EQ(ctest::toBytes(back), ctest::strBytes("abc"));

    // A second stream on the same object starts a fresh checksum.
    DataBuffer x, z2;
    ASSERT_TRUE(vc.BeginCompress(*dbOf(x, ctest::strBytes("abc")), z2, log, nullptr));
    ASSERT_TRUE(vc.EndCompress(z2, log, nullptr));
    std::string hex2 = vorntest::toHex(ctest::toBytes(z2));
    // If the sum had carried over from the first stream, it would have started at 295 instead of 1
    // and the low half would be 589.
    EXPECT_EQ(hex2.substr(hex2.size() - 8), "024d0127");
    ASSERT_TRUE(referenceDecode(5, ctest::toBytes(z2), plain));
    EXPECT_EQ(plain, ctest::strBytes("abc"));
}

TEST_F(CompressSwitch, UnavailableRoutesFailWithTheirMessages)
{
    const std::string ppmd = "PPMD compression not available in 64-bit for this OS.";
    const std::string tar = "PPMD not available for TAR.";
    const std::string lzw = "LZW begin/more/end not implemented yet.";
    XString inPath, outPath;
    setPath(inPath, "in.txt");
    setPath(outPath, "out.bin");
    ASSERT_TRUE(ctest::writeFile(dir + "/in.txt", ctest::strBytes("some data")));
    const unsigned char raw[] = {'x', 'y'};

    struct Op {
        const char* name;
        bool lzwFails;   // also fails for algorithm 3
        bool pointerTwin;
        bool (*run)(VornCompress&, DataBuffer&, DataBuffer&, XString&, XString&,
                    const unsigned char*, RecordingLog&);
    };
    // The lambdas capture nothing, so they convert to the plain function pointer in Op and give
    // calls of different shapes one signature. The pointer variants pass a fixed length of 2,
    // which has to match the size of raw.
    const std::vector<Op> ops = {
        {"Compress", false, false, [](VornCompress& v, DataBuffer& i, DataBuffer& o, XString&, XString&, const unsigned char*, RecordingLog& l) { return v.Compress(i, o, l, nullptr); }},
        {"Decompress", false, false, [](VornCompress& v, DataBuffer& i, DataBuffer& o, XString&, XString&, const unsigned char*, RecordingLog& l) { return v.Decompress(i, o, l, nullptr); }},
        {"BeginCompress", true, false, [](VornCompress& v, DataBuffer& i, DataBuffer& o, XString&, XString&, const unsigned char*, RecordingLog& l) { return v.BeginCompress(i, o, l, nullptr); }},
        {"MoreCompress", true, false, [](VornCompress& v, DataBuffer& i, DataBuffer& o, XString&, XString&, const unsigned char*, RecordingLog& l) { return v.MoreCompress(i, o, l, nullptr); }},
        {"EndCompress", true, false, [](VornCompress& v, DataBuffer&, DataBuffer& o, XString&, XString&, const unsigned char*, RecordingLog& l) { return v.EndCompress(o, l, nullptr); }},
        {"BeginDecompress", true, false, [](VornCompress& v, DataBuffer& i, DataBuffer& o, XString&, XString&, const unsigned char*, RecordingLog& l) { return v.BeginDecompress(i, o, l, nullptr); }},
        {"MoreDecompress", true, false, [](VornCompress& v, DataBuffer& i, DataBuffer& o, XString&, XString&, const unsigned char*, RecordingLog& l) { return v.MoreDecompress(i, o, l, nullptr); }},
        {"EndDecompress", true, false, [](VornCompress& v, DataBuffer&, DataBuffer& o, XString&, XString&, const unsigned char*, RecordingLog& l) { return v.EndDecompress(o, l, nullptr); }},
        {"CompressFile", false, false, [](VornCompress& v, DataBuffer&, DataBuffer&, XString& a, XString& b, const unsigned char*, RecordingLog& l) { return v.CompressFile(a, b, l, nullptr); }},
        {"DecompressFile", false, false, [](VornCompress& v, DataBuffer&, DataBuffer&, XString& a, XString& b, const unsigned char*, RecordingLog& l) { return v.DecompressFile(a, b, l, nullptr); }},
        {"BeginCompress(ptr)", true, true, [](VornCompress& v, DataBuffer&, DataBuffer& o, XString&, XString&, const unsigned char* p, RecordingLog& l) { return v.BeginCompress(p, 2, o, l, nullptr); }},
        {"MoreCompress(ptr)", true, true, [](VornCompress& v, DataBuffer&, DataBuffer& o, XString&, XString&, const unsigned char* p, RecordingLog& l) { return v.MoreCompress(p, 2, o, l, nullptr); }},
    };
    // The numbers 4, 9 and -1 go through the whole table and must give the same messages. For 3
    // only the entries marked lzwFails are run, because its one-shot and file calls work.
    for (int alg : {4, 9, -1, 3}) {
        for (const Op& op : ops) {
            if (alg == 3 && !op.lzwFails)
                continue;
            SCOPED_TRACE(std::string(op.name) + " algorithm " + std::to_string(alg));
            // A new object for each call means that the More and End calls arrive with no stream
            // begun, and they still have to report the algorithm's message.
            VornCompress vc(alg);
            RecordingLog log;
            DataBuffer in, out;
            in.append("abc", 3);
            EXPECT_FALSE(op.run(vc, in, out, inPath, outPath, raw, log));
            EXPECT_EQ(out.getSize(), 0u);
            // Algorithm 3 takes precedence over the pointer flag: BeginCompress(ptr) expects the
            // LZW text for 3 but the TAR text for 4.
            const std::string& msg = alg == 3 ? lzw : (op.pointerTwin ? tar : ppmd);
            EXPECT_TRUE(log.has("E:" + msg)) << log.text;
        }
    }

    // put_Algorithm reroutes the same object.
    VornCompress vc(4);
    vc.put_Algorithm(3);
    RecordingLog log;
    DataBuffer in, out;
    in.append("abc", 3);
    EXPECT_TRUE(vc.Compress(in, out, log, nullptr)) << log.text;
    // After the leading 0x90 come three 9-bit codes, lowest bits first: 97 + (98 << 9) + (99 <<
    // 18) is 0x018cc461, stored from the low byte up as 61 c4 8c 01.
    EXPECT_EQ(vorntest::toHex(ctest::toBytes(out)), "9061c48c01");
}

TEST_F(CompressSwitch, NoneAlgorithmCopies)
{
    VornCompress vc(0);
    RecordingLog log;
    DataBuffer in, out;
    in.append("keep", 4);
    // With algorithm 0 an End call succeeds even though nothing was begun, and it adds no bytes.
    EXPECT_TRUE(vc.EndCompress(out, log, nullptr));
    EXPECT_TRUE(vc.EndDecompress(out, log, nullptr));
    EXPECT_EQ(out.getSize(), 0u);
    const unsigned char raw[] = {1, 2, 3};
    EXPECT_TRUE(vc.BeginCompress(raw, 3, out, log, nullptr));
    EXPECT_TRUE(vc.MoreCompress(in, out, log, nullptr));
    EXPECT_EQ(vorntest::toHex(ctest::toBytes(out)), "0102036b656570");

    const Bytes data = ctest::randomBytes(150000, 77);   // several copy chunks
    ASSERT_TRUE(ctest::writeFile(dir + "/a.bin", data));
    XString a, b, c;
    setPath(a, "a.bin");
    setPath(b, "b.bin");
    setPath(c, "c.bin");
    // The target exists already, so the comparison below also shows that CompressFile replaces old
    // content and doesn't append to it.
    ASSERT_TRUE(ctest::writeFile(dir + "/b.bin", ctest::strBytes("previous longer content")));
    ASSERT_TRUE(vc.CompressFile(a, b, log, nullptr)) << log.text;
    EXPECT_TRUE(vorntest::readFile(dir + "/b.bin") == data);
    ASSERT_TRUE(vc.DecompressFile(b, c, log, nullptr)) << log.text;
    EXPECT_TRUE(vorntest::readFile(dir + "/c.bin") == data);

    XString missing, d;
    setPath(missing, "missing.bin");
    setPath(d, "d.bin");
    EXPECT_FALSE(vc.CompressFile(missing, d, log, nullptr));
}

TEST_F(CompressSwitch, FileRoutesRoundTrip)
{
    const Bytes data = ctest::textBytes(90000, 31);
    ASSERT_TRUE(ctest::writeFile(dir + "/in.txt", data));
    for (const Route& r : kRoutes) {
        SCOPED_TRACE(r.name);
        VornCompress vc(r.alg);
        RecordingLog log;
        XString in, z, back;
        setPath(in, "in.txt");
        setPath(z, "in.z");
        setPath(back, "back.txt");
        // Every algorithm writes to the same in.z and back.txt, so from the second one on, a route
        // also has to replace the file of the one before.
        ASSERT_TRUE(vc.CompressFile(in, z, log, nullptr)) << log.text;
        Bytes zb = vorntest::readFile(dir + "/in.z");
        if (r.alg != 0) {
            Bytes plain;
            ASSERT_TRUE(referenceDecode(r.alg, zb, plain));
            EXPECT_TRUE(plain == data);
        }
        ASSERT_TRUE(vc.DecompressFile(z, back, log, nullptr)) << log.text;
        EXPECT_TRUE(vorntest::readFile(dir + "/back.txt") == data);
    }
}
