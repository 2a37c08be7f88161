// The deflate/zlib front end and its stream driver: output checked by
// python3's zlib (the reference decoder) and by the library's inflater,
// streaming and per-message (SSH "zlib") behaviour, misuse of streams.
#include <gtest/gtest.h>

#include <sstream>

#include "compress/Adler32.h"
#include "compress/InflateState.h"
#include "compress/VornDeflate.h"
#include "compress/ZeeStream.h"
#include "core/XString.h"
#include "test_compress_util.h"

using ctest::Bytes;
using ctest::RecordingLog;

namespace {

// Gives each test its own directory, through which streams are exchanged with Python as files. The
// shared helpers use fixed file names there, so a later call overwrites the files of an earlier
// one.
class DeflateTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs with an
    // empty dir.
    void SetUp() override { dir = vorntest::makeTempDir("vn-deflate"); ASSERT_FALSE(dir.empty()); }
    void TearDown() override { vorntest::removeTree(dir); }

    // Decompresses with python3 zlib (wbits -15 raw, 15 zlib); false when
    // python rejects the stream.
    // Many streams in one python run; a stream python rejects gives an
    // empty result and clears *allOk.
    std::vector<Bytes> pythonInflateMany(const std::vector<std::pair<Bytes, bool>>& streams,
                                         bool* allOk)
    {
        // One script handles the whole list, which saves starting an interpreter for each stream.
        // Stream 0 is read from m_in0 and its result goes to m_in0.out, and so on by index.
        std::string script = "import zlib\n";
        for (size_t i = 0; i < streams.size(); ++i) {
            std::string in = dir + "/m_in" + std::to_string(i);
            ctest::writeFile(in, streams[i].first);
            // Decompressing without an exception is not enough: eof demands that the stream is
            // complete, and the empty unused_data that nothing follows it. A failed assert ends
            // the script, which is what clears ok.
            script += "o=zlib.decompressobj(" + std::string(streams[i].second ? "15" : "-15") +
                      ")\nr=o.decompress(open('" + in + "','rb').read())+o.flush()\n"
                      "assert o.eof and not o.unused_data\n"
                      "open('" + in + ".out','wb').write(r)\n";
        }
        bool ok = false;
        ctest::python(dir, script, &ok);
        *allOk = ok;
        std::vector<Bytes> res;
        // Results keep the order of the input list, so callers can match them to their own data by
        // index.
        for (size_t i = 0; i < streams.size(); ++i)
            res.push_back(vorntest::readFile(dir + "/m_in" + std::to_string(i) + ".out"));
        return res;
    }

    // Leaves plain untouched when Python rejects the stream, so callers assert the return value
    // before comparing.
    bool pythonInflate(const Bytes& packed, bool zlib, Bytes& plain)
    {
        std::string in = dir + "/py_in", out = dir + "/py_out";
        ctest::writeFile(in, packed);
        bool ok = false;
        ctest::python(dir, "import zlib\nd=open('" + in + "','rb').read()\n"
                      "o=zlib.decompressobj(" + std::string(zlib ? "15" : "-15") + ")\n"
                      "r=o.decompress(d)+o.flush()\n"
                      "assert o.eof and not o.unused_data\n"
                      "open('" + out + "','wb').write(r)\n", &ok);
        if (ok) plain = vorntest::readFile(out);
        return ok;
    }
    std::string dir;
};

// Returns whatever is in dst even when *ok is false; the flag alone tells whether the call
// succeeded.
Bytes deflateBytes(bool zlib, const Bytes& in, int level, bool* ok, RecordingLog* log = nullptr)
{
    DataBuffer src, dst;
    ctest::setDb(src, in);
    // Stands in when the caller passes no log, because the call below takes a log object and not a
    // pointer.
    RecordingLog local;
    *ok = VornDeflate::deflateDb(zlib, src, dst, level, false, nullptr, log ? *log : local);
    return ctest::toBytes(dst);
}

// Also returns the output of a failed call. ZlibTrailerIsChecked uses this to see the data decoded
// before the checksum was rejected.
Bytes inflateBytes(bool zlib, const Bytes& in, bool* ok, RecordingLog* log = nullptr)
{
    DataBuffer src, dst;
    ctest::setDb(src, in);
    RecordingLog local;
    *ok = VornDeflate::inflateDb(zlib, src, dst, false, nullptr, log ? *log : local);
    return ctest::toBytes(dst);
}

TEST_F(DeflateTest, EmptyInputGivesMinimalStreams)
{
    bool ok = false;
    // The zlib form splits into header 789c, deflate data 0300 and checksum 00000001, the Adler-32
    // of no bytes. In 0300 the low bits hold the final flag 1 and the fixed-code block type 01,
    // followed by the seven zero bits of the end-of-block code: 10 bits, padded to two bytes.
    EXPECT_EQ(vorntest::toHex(deflateBytes(true, {}, 6, &ok)), "789c030000000001");
    EXPECT_TRUE(ok);
    EXPECT_EQ(vorntest::toHex(deflateBytes(false, {}, 6, &ok)), "0300");
    EXPECT_TRUE(ok);
}

TEST_F(DeflateTest, OneShotAtEveryLevelDecodesWithPython)
{
    struct Input { const char* name; Bytes data; };
    const Input inputs[] = {
        {"text-300k", ctest::textBytes(300000, 7)},
        {"random-70k", ctest::randomBytes(70000, 8)},
        {"tiny", ctest::strBytes("hello")},
    };
    std::vector<std::pair<Bytes, bool>> streams;
    std::vector<std::string> names;
    // Pointers into inputs, which lives until the end of the test, so the large samples are not
    // copied for every stream.
    std::vector<const Bytes*> plains;
    for (const Input& in : inputs) {
        // The list reaches past zlib's 0 to 9 on both sides, and -1 and 10 have to succeed as
        // well. Three inputs, eight levels and two formats give 48 streams.
        for (int level : {-1, 0, 1, 3, 4, 6, 9, 10}) {
            for (bool zlib : {false, true}) {
                std::string name = std::string(in.name) + " level " + std::to_string(level) +
                                   (zlib ? " zlib" : " raw");
                SCOPED_TRACE(name);
                bool ok = false;
                Bytes packed = deflateBytes(zlib, in.data, level, &ok);
                ASSERT_TRUE(ok);
                streams.push_back({packed, zlib});
                names.push_back(name);
                plains.push_back(&in.data);
                if (zlib) {
                    // Two header bytes and four checksum bytes are the least a zlib stream carries
                    // besides its data; the check also keeps the indexing below in range.
                    ASSERT_GE(packed.size(), 6u);
                    EXPECT_EQ(packed[0], 0x78);
                    // Expected at every level, so the level hint in the header does not follow the
                    // level used. The pair 0x789C is 30876, or 31 times 996, which meets zlib's
                    // rule that the header divides by 31.
                    EXPECT_EQ(packed[1], 0x9C);
                    unsigned a = Adler32::adler32(in.data.data(), (unsigned)in.data.size());
                    size_t n = packed.size();
                    // The checksum is stored with its highest byte first and covers the plain
                    // data, not the packed bytes.
                    EXPECT_EQ((unsigned)((packed[n - 4] << 24) | (packed[n - 3] << 16) |
                                         (packed[n - 2] << 8) | packed[n - 1]), a);
                }
                Bytes mine = inflateBytes(zlib, packed, &ok);
                EXPECT_TRUE(ok);
                EXPECT_TRUE(mine == in.data);
            }
        }
    }
    bool allOk = false;
    std::vector<Bytes> back = pythonInflateMany(streams, &allOk);
    EXPECT_TRUE(allOk);
    for (size_t i = 0; i < back.size(); ++i)
        EXPECT_TRUE(back[i] == *plains[i]) << names[i];
    // Level 0 stores: output larger than input.
    bool ok = false;
    // Random bytes leave nothing to gain. A stored block holds at most 65535 bytes, so 100000
    // bytes need at least two blocks, each with its own header.
    Bytes r = ctest::randomBytes(100000, 9);
    EXPECT_GT(deflateBytes(false, r, 0, &ok).size(), r.size());
    // Compressible text really shrinks at level 6.
    Bytes t = ctest::textBytes(100000, 9);
    EXPECT_LT(deflateBytes(false, t, 6, &ok).size(), t.size() / 2);
}

TEST_F(DeflateTest, ZlibTrailerIsChecked)
{
    Bytes data = ctest::textBytes(5000, 12);
    bool ok = false;
    Bytes z = deflateBytes(true, data, 6, &ok);
    ASSERT_TRUE(ok);

    Bytes altered = z;
    // Flips one bit of the stored checksum and leaves the deflate data intact, so the trailer
    // comparison is the only thing that can fail.
    altered[altered.size() - 1] ^= 0x01;
    RecordingLog log;
    inflateBytes(true, altered, &ok, &log);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.contains("E:Computed and received Adler checksums do NOT match.")) << log.text;

    // Removes exactly the four checksum bytes. The deflate data is still complete, which is why
    // the whole plain text can be expected despite the failure.
    Bytes cut(z.begin(), z.end() - 4);
    // A fresh log, since the first one already contains the message looked for here.
    RecordingLog log2;
    Bytes out = inflateBytes(true, cut, &ok, &log2);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log2.contains("E:Computed and received Adler checksums do NOT match."));
    EXPECT_TRUE(out == data);   // what was decoded stays in the output

    // Verbose logging names both values.
    RecordingLog log3;
    // Set before the call, because the two values are expected in the log of a successful check
    // only under verbose logging.
    log3.m_verbose = true;
    inflateBytes(true, z, &ok, &log3);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(log3.contains("computedAdler") && log3.contains("receivedAdler")) << log3.text;
    EXPECT_TRUE(log3.contains("I:Computed and received Adler checksums match."));
}

TEST_F(DeflateTest, StreamingCompressionInChunks)
{
    // Text followed by random bytes makes one stream cover both compressible and incompressible
    // data, 340000 bytes in all.
    Bytes data = ctest::textBytes(250000, 13);
    Bytes r = ctest::randomBytes(90000, 14);
    data.insert(data.end(), r.begin(), r.end());
    VornDeflate d;
    RecordingLog log;
    DataBuffer out;
    ASSERT_TRUE(d.BeginCompress(nullptr, 0, out, log, nullptr));   // empty first chunk
    // The chunks grow as 1, 8, 43, 218, 1093, 5468, 27343 and 136718 bytes, and the ninth takes
    // the remaining 169108. Tiny and very large pieces thus pass through the same stream.
    size_t off = 0, step = 1;
    while (off < data.size()) {
        size_t n = std::min(step, data.size() - off);
        ASSERT_TRUE(d.MoreCompress(data.data() + off, (unsigned)n, out, log, nullptr));
        off += n;
        step = step * 5 + 3;
    }
    // The stream is incomplete until this call, and Python's eof check would reject the output
    // without it.
    ASSERT_TRUE(d.EndCompress(out, log, nullptr));
    Bytes packed = ctest::toBytes(out);
    Bytes back;
    ASSERT_TRUE(pythonInflate(packed, false, back));
    EXPECT_TRUE(back == data);

    // Finished: more data is refused, a second End appends nothing.
    unsigned size = out.getSize();
    // Refusing late data matters because the stream has already been closed in out; the size taken
    // above shows that the second End leaves it as it was.
    EXPECT_FALSE(d.MoreCompress(data.data(), 10, out, log, nullptr));
    EXPECT_TRUE(d.EndCompress(out, log, nullptr));
    EXPECT_EQ(out.getSize(), size);
    // A new Begin starts over.
    DataBuffer out2, in2;
    ctest::setDb(in2, ctest::strBytes("again"));
    // Uses the same object with a separate output buffer, so that Python sees the second stream
    // alone.
    ASSERT_TRUE(d.BeginCompress(in2, out2, log, nullptr));
    ASSERT_TRUE(d.EndCompress(out2, log, nullptr));
    ASSERT_TRUE(pythonInflate(ctest::toBytes(out2), false, back));
    EXPECT_EQ(back, ctest::strBytes("again"));
}

TEST_F(DeflateTest, StreamMisuseIsReported)
{
    VornDeflate d;
    RecordingLog log;
    DataBuffer in, out;
    ctest::setDb(in, ctest::strBytes("abc"));
    // None of these calls has a Begin before it, and each must fail without one.
    EXPECT_FALSE(d.MoreCompress(in, out, log, nullptr));
    EXPECT_FALSE(d.EndCompress(out, log, nullptr));
    EXPECT_FALSE(d.zlibMoreCompress(in, false, out, log, nullptr));
    EXPECT_TRUE(log.contains("E:Deflate not initialized."));
    EXPECT_FALSE(d.MoreDecompress(in, out, log, nullptr));
    EXPECT_TRUE(log.contains("E:Inflator not initialized."));
    // Unlike EndCompress, ending a decompression that was not begun counts as success and produces
    // no output.
    EXPECT_TRUE(d.EndDecompress(out, log, nullptr));
    EXPECT_EQ(out.getSize(), 0u);
}

// SSH "zlib": every message decodes completely as soon as it arrives.
TEST_F(DeflateTest, PerMessageZlibDecodesMessageByMessage)
{
    // The sizes 63 and 64 sit on either side of the limit for storing a message, and the same
    // letter in both keeps size as the only difference.
    std::vector<Bytes> msgs = {
        ctest::strBytes("0123456789"),                // stored (at most 63 bytes)
        Bytes(63, 'q'),                               // stored
        Bytes(64, 'q'),                               // fast matcher
        ctest::textBytes(5000, 15),
        ctest::randomBytes(200000, 16),               // compressed form > 60,000 bytes
        ctest::textBytes(64, 17),
    };
    // One sender and one receiver serve all messages, so the compression history carries over from
    // one message to the next. Packets therefore have to be decoded in the order they were made.
    VornDeflate tx, rx;
    RecordingLog log;
    DataBuffer head;
    ASSERT_TRUE(tx.zlibStartCompress(head, log));
    EXPECT_EQ(vorntest::toHex(ctest::toBytes(head)), "789c");

    Bytes whole = ctest::toBytes(head);
    DataBuffer plain;
    // The receiver gets the two header bytes alone, which must be accepted without yielding any
    // plain data.
    ASSERT_TRUE(rx.BeginDecompress(true, head, plain, log, nullptr));
    EXPECT_EQ(plain.getSize(), 0u);

    for (size_t i = 0; i < msgs.size(); ++i) {
        SCOPED_TRACE("message " + std::to_string(i));
        DataBuffer m, packet;
        ctest::setDb(m, msgs[i]);
        ASSERT_TRUE(tx.zlibMoreCompress(m, false, packet, log, nullptr)) << log.text;
        Bytes p = ctest::toBytes(packet);
        ASSERT_GE(p.size(), 4u);
        // These are the length 0 and its complement of an empty stored block. It ends on a byte
        // boundary, so the receiver can decode everything sent so far and the next packet starts
        // with a fresh block header in the low bits of its first byte.
        EXPECT_EQ(vorntest::toHex(Bytes(p.end() - 4, p.end())), "0000ffff");
        // The first block header: BTYPE 00 (stored) for small messages.
        int btype = (p[0] >> 1) & 3;
        if (msgs[i].size() <= 63) {
            EXPECT_EQ(btype, 0);
        } else if (i == 2) {
            // Checked for message 2 alone; what block type the larger messages start with is left
            // open.
            EXPECT_NE(btype, 0);
        }
        if (i == 4) {
            EXPECT_GT(p.size(), 60000u);
        }

        DataBuffer got;
        // got is new for every message, so the comparison fails both when output is held back and
        // when it arrives late with the next message.
        ASSERT_TRUE(rx.MoreDecompress(packet, got, log, nullptr)) << log.text;
        EXPECT_TRUE(ctest::toBytes(got) == msgs[i]);
        whole.insert(whole.end(), p.begin(), p.end());
    }
    // storeOnly keeps even compressible data stored.
    DataBuffer m, packet;
    ctest::setDb(m, Bytes(5000, 'z'));
    ASSERT_TRUE(tx.zlibMoreCompress(m, true, packet, log, nullptr));
    EXPECT_EQ((packet.getData2()[0] >> 1) & 3, 0);
    // Storing adds block headers to the 5000 bytes, while compressing a run of one letter would
    // make it far smaller.
    EXPECT_GT(packet.getSize(), 5000u);
    Bytes p = ctest::toBytes(packet);
    // This packet is not given to rx; Python checks it as part of the whole stream.
    whole.insert(whole.end(), p.begin(), p.end());

    // The owner ends the stream and writes the Adler-32 of all messages.
    DataBuffer tail;
    ASSERT_TRUE(tx.EndCompress(tail, log, nullptr));
    Bytes t = ctest::toBytes(tail);
    whole.insert(whole.end(), t.begin(), t.end());
    // Read after the last message, because the value covers all plain data sent so far, including
    // the stored run. It is appended highest byte first, as the zlib format requires.
    unsigned a = tx.getCompressAdler();
    whole.push_back((unsigned char)(a >> 24)); whole.push_back((unsigned char)(a >> 16));
    whole.push_back((unsigned char)(a >> 8)); whole.push_back((unsigned char)a);
    Bytes all;
    for (const Bytes& b : msgs) all.insert(all.end(), b.begin(), b.end());
    // The stored message is not in msgs, so its bytes are added by hand to match what was sent.
    all.insert(all.end(), 5000, 'z');
    Bytes back;
    ASSERT_TRUE(pythonInflate(whole, true, back));
    EXPECT_TRUE(back == all);
    EXPECT_EQ(a, Adler32::adler32(all.data(), (unsigned)all.size()));
}

TEST(ZeeStreamDriver, StepContract)
{
    unsigned char out[64];
    ZeeStream z;
    ASSERT_TRUE(z.zeeStreamInitialize(6, false));
    z.next_out = out;
    z.avail_out = sizeof(out);
    bool done = false;
    // Asking to finish with no input at all is valid and completes the stream in a single step.
    ASSERT_TRUE(z.NextIteration(true, done));
    EXPECT_TRUE(done);
    EXPECT_EQ(vorntest::toHex(out, sizeof(out) - z.avail_out), "0300");
    EXPECT_EQ(z.m_status, ZeeStream::kStatusFinished);

    unsigned before = z.avail_out;
    // Finishing again is harmless and writes nothing, while the call without the finish request
    // below is refused, so a finished stream can only be asked to finish.
    ASSERT_TRUE(z.NextIteration(true, done));
    EXPECT_TRUE(done);
    EXPECT_EQ(z.avail_out, before);
    EXPECT_FALSE(z.NextIteration(false, done));

    RecordingLog log;
    const unsigned char msg[] = "late";
    // Input offered after the end has to fail with a logged error and not be dropped silently.
    z.next_in = msg;
    z.avail_in = 4;
    EXPECT_FALSE(z.NextZlibIteration(false, log));
    EXPECT_TRUE(log.contains("E:Zlib compression stream error (2)."));

    // Misuse: no output window, missing input pointer.
    ZeeStream y;
    ASSERT_TRUE(y.zeeStreamInitialize(6, false));
    // No output window has been set on this stream yet. The second call then has a valid window
    // but claims three input bytes behind a null pointer, so each refusal has its own cause.
    EXPECT_FALSE(y.NextIteration(false, done));
    y.next_out = out;
    y.avail_out = sizeof(out);
    y.next_in = nullptr;
    y.avail_in = 3;
    EXPECT_FALSE(y.NextIteration(false, done));
}

TEST(ZeeStreamDriver, AdlerAndStoredMessage)
{
    ZeeStream z;
    ASSERT_TRUE(z.zeeStreamInitialize(6, true));
    const unsigned char abc[] = {'a', 'b', 'c'};
    unsigned char out[256];
    z.next_in = abc;
    z.avail_in = 3;
    z.next_out = out;
    z.avail_out = sizeof(out);
    bool done = false;
    ASSERT_TRUE(z.NextIteration(false, done));
    EXPECT_EQ(z.avail_in, 0u);
    // For "abc" the low half is 1 + 97 + 98 + 99 = 295, or 0x127, and the high half is the sum of
    // the running values 98 + 196 + 295 = 589, or 0x24D. The checksum is current as soon as the
    // input is consumed, before the stream is finished.
    EXPECT_EQ(z.m_adler, 0x024D0127u);

    // 10 bytes per message: a stored block of them, then the marker.
    ZeeStream m;
    ASSERT_TRUE(m.zeeStreamInitialize(6, true));
    const unsigned char ten[] = "0123456789";
    m.next_in = ten;
    m.avail_in = 10;
    m.next_out = out;
    m.avail_out = sizeof(out);
    RecordingLog log;
    ASSERT_TRUE(m.NextZlibIteration(false, log));
    std::string hex = vorntest::toHex(out, sizeof(out) - m.avail_out);
    // Byte 00 starts a stored block that is not the last, 0a00 is the length 10 with its low byte
    // first, and f5ff is the complement of that length, 0xFFF5.
    EXPECT_EQ(hex.substr(0, 10), "000a00f5ff");
    // Two hex digits per byte, so 20 digits cover the ten message bytes; the literal's terminating
    // zero is not part of the message.
    EXPECT_EQ(hex.substr(10, 20), vorntest::toHex(ten, 10));
    EXPECT_EQ(hex.substr(hex.size() - 8), "0000ffff");

    // A window of 1 byte takes many steps and yields the same bytes.
    ZeeStream s;
    ASSERT_TRUE(s.zeeStreamInitialize(6, true));
    s.next_in = ten;
    s.avail_in = 10;
    Bytes got;
    // The input is set once, above, and only the output window is renewed in each step. A step
    // that leaves its byte unused means the message is done. The bound of 100 ends the loop if the
    // stream kept on producing output.
    for (int i = 0; i < 100; ++i) {
        unsigned char one;
        s.next_out = &one;
        s.avail_out = 1;
        ASSERT_TRUE(s.NextZlibIteration(false, log));
        if (s.avail_out == 0) got.push_back(one);
        else break;
    }
    // Equality also shows that the last call, made with no input left, did not write a second
    // marker.
    EXPECT_EQ(vorntest::toHex(got), hex);
}

TEST_F(DeflateTest, CodeBinaryRoundTrip)
{
    Bytes data = ctest::textBytes(120000, 19);
    // The array name looked for below contains the base name of this input file with a capital
    // first letter.
    std::string in = dir + "/payload.bin", out = dir + "/payload.inc";
    ctest::writeFile(in, data);
    XString inPath, outPath;
    inPath.setFromUtf8(in.c_str());
    outPath.setFromUtf8(out.c_str());
    ASSERT_TRUE(VornDeflate::createCodeBinary(inPath, outPath));
    Bytes text = vorntest::readFile(out);
    std::string s(text.begin(), text.end());
    EXPECT_NE(s.find("g_saPayload_0"), std::string::npos);
    EXPECT_NE(s.find("g_saCount"), std::string::npos);

    // Read the numbers back and inflate them.
    Bytes packed;
    size_t pos = 0;
    // Collects the numbers between each pair of braces in file order, so data spread over several
    // arrays is joined into one stream. A body of "12,34" becomes "12 34" and adds the bytes 12
    // and 34.
    while ((pos = s.find('{', pos)) != std::string::npos) {
        size_t end = s.find('}', pos);
        std::string body = s.substr(pos + 1, end - pos - 1);
        for (char& c : body) if (c == ',') c = ' ';
        std::istringstream is(body);
        int v;
        while (is >> v) packed.push_back((unsigned char)v);
        pos = end;
    }
    bool ok = false;
    // The collected bytes are a raw deflate stream, without zlib header or checksum, hence false.
    EXPECT_TRUE(inflateBytes(false, packed, &ok) == data);
    EXPECT_TRUE(ok);
    XString missing;
    missing.setFromUtf8((dir + "/nope").c_str());
    EXPECT_FALSE(VornDeflate::createCodeBinary(missing, outPath));
}

}  // namespace
