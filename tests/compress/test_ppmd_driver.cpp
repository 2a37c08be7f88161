// The second PPMd engine, which no other tool reads or writes: its streams
// go round trip (text, binary, noise, runs; a heap of 10 MiB filled so the
// model restarts, and smaller heaps cut back with the cut-off on); chunked
// coding in pieces of any size gives the one-shot bytes both ways; the
// entries' order and error rules; files; the tables filled at load and
// the SEE and binary rules.
#include <gtest/gtest.h>

#include "compress/PpmdDriver.h"
#include "compress/PpmdModel.h"
#include "core/DataBuffer.h"
#include "codec_test_util.h"

using ctest::Bytes;
using ctest::RecordingLog;

namespace {

// One-shot coding through fresh buffers. A failed call is recorded but does not stop the test, so
// the caller still gets whatever was written. The defaults (cut-off off, order 4, heap 10) must
// stay equal to those of decodeDb, because the decoder has to rebuild the same model.
Bytes encodeDb(PpmdDriver& d, const Bytes& plain, bool cutOff = false, int order = 4, int mem = 10)
{
    DataBuffer in, out;
    ctest::setDb(in, plain);
    RecordingLog log;
    EXPECT_TRUE(d.encodeDb2(cutOff, order, mem, in, out, nullptr, log)) << log.text;
    return ctest::toBytes(out);
}

Bytes decodeDb(PpmdDriver& d, const Bytes& coded, bool cutOff = false, int order = 4, int mem = 10)
{
    DataBuffer in, out;
    ctest::setDb(in, coded);
    RecordingLog log;
    EXPECT_TRUE(d.decodeDb2(cutOff, order, mem, in, out, nullptr, log)) << log.text;
    return ctest::toBytes(out);
}

// Chunks of the sizes the pattern gives; the outputs of all calls joined.
Bytes compressChunked(PpmdDriver& d, const Bytes& plain, const std::function<size_t(size_t)>& piece)
{
    DataBuffer out;
    RecordingLog log;
    size_t off = 0, k = 0;
    // piece must return at least 1, or off never moves and the loop does not end. With empty input
    // no BeginCompress happens and EndCompress would fail, so callers pass at least one byte.
    while (off < plain.size()) {
        size_t n = std::min(piece(k++), plain.size() - off);
        DataBuffer chunk;
        chunk.append(plain.data() + off, (unsigned)n);
        bool ok = off == 0 ? d.BeginCompress(chunk, out, log, nullptr) : d.MoreCompress(chunk, out, log, nullptr);
        EXPECT_TRUE(ok) << log.text;
        off += n;
    }
    EXPECT_TRUE(d.EndCompress(out, log, nullptr)) << log.text;
    return ctest::toBytes(out);
}

Bytes decompressChunked(PpmdDriver& d, const Bytes& coded, const std::function<size_t(size_t)>& piece)
{
    DataBuffer out;
    RecordingLog log;
    size_t off = 0, k = 0;
    while (off < coded.size()) {
        size_t n = std::min(piece(k++), coded.size() - off);
        DataBuffer chunk;
        chunk.append(coded.data() + off, (unsigned)n);
        bool ok = off == 0 ? d.BeginDecompress(chunk, out, log, nullptr) : d.MoreDecompress(chunk, out, log, nullptr);
        EXPECT_TRUE(ok) << log.text;
        off += n;
    }
    // Needed even when the end mark was already met in an earlier chunk: in that state the call
    // still succeeds and flushes the remainder to the output.
    EXPECT_TRUE(d.EndDecompress(out, log, nullptr)) << log.text;
    return ctest::toBytes(out);
}

std::vector<std::pair<std::string, Bytes>> inputs()
{
    Bytes bin;
    Bytes noise = ctest::randomBytes(200000, 5);
    // Each round adds one noise byte and then i * 7 shifted right by 4, 8 and 12 bits. For i = 100
    // the product is 0x2BC, giving 0x2B, 0x02 and 0x00 after the noise.
    for (uint32_t i = 0; bin.size() < 300000; ++i)
        for (int b = 0; b < 4; ++b) bin.push_back(b ? (unsigned char)((i * 7) >> (4 * b)) : noise[i % noise.size()]);
    Bytes runs;
    // The remainder is taken before the 1 is added, so lengths stay within 1 to 500: i = 100 gives
    // 700 % 500 + 1 = 201 bytes of 'y'. Neighbouring runs differ because i % 3 changes each time.
    for (int i = 0; i < 300; ++i) runs.insert(runs.end(), (size_t)(1 + i * 7 % 500), (unsigned char)(i % 3 + 'x'));
    return {{"text", ctest::textBytes(400000, 1)}, {"binary", bin}, {"random", ctest::randomBytes(50000, 2)},
            {"runs", runs}, {"one", {'q'}}, {"two", {0, 255}}};
}

TEST(PpmdDriver, RoundTripsAndFullHeaps)
{
    // One engine serves every input and model setting below, so state leaking from one coding into
    // the next can show up as a mismatch.
    PpmdDriver d;
    for (auto& in : inputs()) {
        SCOPED_TRACE(in.first);
        Bytes coded = encodeDb(d, in.second);
        ASSERT_TRUE(decodeDb(d, coded) == in.second);
        if (in.first == "text") {
            EXPECT_LT(coded.size(), in.second.size() / 3);
        }
    }
    // Noise of base64 letters fills the 10 MiB heap (the model restarts,
    // cut-off off); with the cut-off on, a smaller heap is cut back again
    // and again, and a deep model fills it fastest.
    // (The slow sanitizer builds fill only the small heaps below.)
    Bytes b64 = ctest::randomBytes(vorntest::underSanitizer() ? 500000 : 3000000, 3);
    // The mask folds the 256 byte values evenly onto 64 letters, four to each: 200 & 63 is 8, the
    // letter 'I'.
    for (auto& c : b64) c = (unsigned char)("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[c & 63]);
    ASSERT_TRUE(decodeDb(d, encodeDb(d, b64)) == b64);
    Bytes mixed = ctest::textBytes(300000, 4);
    // b64 must hold at least 400000 bytes here; the smaller sanitizer size of 500000 still does.
    // Going below that would read past its end.
    mixed.insert(mixed.end(), b64.begin(), b64.begin() + 400000);
    struct Model { bool cutOff; int order, mem; } models[] = {{true, 4, 1}, {true, 16, 1}, {false, 16, 1}, {true, 2, 2}};
    for (const Model& m : models) {
        SCOPED_TRACE(std::to_string(m.cutOff) + " " + std::to_string(m.order) + " " + std::to_string(m.mem));
        Bytes coded = encodeDb(d, mixed, m.cutOff, m.order, m.mem);
        ASSERT_TRUE(decodeDb(d, coded, m.cutOff, m.order, m.mem) == mixed);
    }
}

TEST(PpmdDriver, ChunkedCodingGivesTheOneShotBytes)
{
    auto patterns = ctest::piecePatterns();
    // A first chunk shorter than the four code bytes, then single bytes.
    patterns.push_back({"2-then-1", [](size_t k) { return k == 0 ? (size_t)2 : (size_t)1; }});
    // The first chunk holds just the four code bytes, then the sizes cycle 2, 3, 4, 1, so later
    // chunk borders keep shifting.
    patterns.push_back({"4-then-1..4", [](size_t k) { return k == 0 ? (size_t)4 : (size_t)(1 + k % 4); }});
    for (auto& in : inputs()) {
        size_t cap = vorntest::underSanitizer() ? 40000 : 300000;
        if (in.second.size() > cap) in.second.resize(cap);
        PpmdDriver d;
        // BeginCompress takes no order or heap size, so the comparison holds only while the
        // defaults of encodeDb match the settings that the chunked entries use.
        Bytes coded = encodeDb(d, in.second);
        for (auto& p : patterns) {
            SCOPED_TRACE(in.first + " " + p.first);
            // Feeding large inputs a byte at a time costs one call per byte, so they skip this
            // pattern. Outside that limit "2-then-1" still covers single bytes.
            if (p.first == "1-byte" && in.second.size() > 60000) continue;
            if (vorntest::underSanitizer() && p.first == "random") continue;
            ASSERT_TRUE(compressChunked(d, in.second, p.second) == coded);
            ASSERT_TRUE(decompressChunked(d, coded, p.second) == in.second);
        }
    }
}

TEST(PpmdDriver, EntryRulesAndMessages)
{
    PpmdDriver d;
    DataBuffer empty, out;
    RecordingLog log;
    // Empty input is a success with no output for the one-shot entries, while the Begin entries
    // below refuse it.
    EXPECT_TRUE(d.EncodeDb(empty, out, nullptr, log));
    EXPECT_TRUE(d.DecodeDb(empty, out, nullptr, log));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_FALSE(d.isActive());

    struct Case { const char* name; std::function<bool(PpmdDriver&, RecordingLog&)> call; const char* line; bool ok; };
    DataBuffer abc;
    abc.append("abc", 3);
    std::vector<Case> cases = {
        {"BeginCompress of nothing", [&](PpmdDriver& e, RecordingLog& l) { return e.BeginCompress(empty, out, l, nullptr); },
         "E:Passed 0 bytes to BeginCompress.", false},
        {"BeginDecompress of nothing", [&](PpmdDriver& e, RecordingLog& l) { return e.BeginDecompress(empty, out, l, nullptr); },
         "E:Passed 0 bytes to BeginDecompress.", false},
        {"MoreCompress first", [&](PpmdDriver& e, RecordingLog& l) { return e.MoreCompress(abc, out, l, nullptr); },
         "E:Sub-allocator not yet started.", false},
        {"EndCompress first", [&](PpmdDriver& e, RecordingLog& l) { return e.EndCompress(out, l, nullptr); },
         "E:PPMD EncodeStreamingEnd - no min context!", false},
        {"MoreDecompress first", [&](PpmdDriver& e, RecordingLog& l) { return e.MoreDecompress(abc, out, l, nullptr); },
         "E:PPM decode stream not yet begun, or already finished.", false},
        {"EndDecompress first", [&](PpmdDriver& e, RecordingLog& l) { return e.EndDecompress(out, l, nullptr); },
         "I:PPM stream has already ended, flushing remainder to output...", true},
        {"MoreCompress after EndCompress", [&](PpmdDriver& e, RecordingLog& l) {
             // These two calls only bring the engine to the state after a finished stream.
             // MoreCompress must then give a different message from the one a new engine gives.
             e.BeginCompress(abc, out, l, nullptr);
             e.EndCompress(out, l, nullptr);
             return e.MoreCompress(abc, out, l, nullptr); },
         "E:No min context!", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, since the "first" cases depend on no stream having been
        // started. The out buffer is shared and may grow, so only the result and the log are
        // checked.
        PpmdDriver e;
        RecordingLog l;
        EXPECT_EQ(c.call(e, l), c.ok);
        EXPECT_TRUE(l.has(c.line)) << l.text;
    }

    // The end mark seen while chunks still come: logged, then the stream is closed.
    Bytes coded = encodeDb(d, ctest::strBytes("end of the stream"));
    coded.insert(coded.end(), 40, 0);   // bytes after the stream
    DataBuffer chunk, dec;
    ctest::setDb(chunk, coded);
    RecordingLog l2;
    EXPECT_TRUE(d.BeginDecompress(chunk, dec, l2, nullptr));
    EXPECT_TRUE(l2.has("I:Reached end of PPM compressed data.")) << l2.text;
    EXPECT_FALSE(d.isDecoding());
    EXPECT_TRUE(d.EndDecompress(dec, l2, nullptr));
    EXPECT_TRUE(l2.has("I:PPM stream has already ended, flushing remainder to output..."));
    EXPECT_EQ(std::string((const char*)dec.getData2(), dec.getSize()), "end of the stream");

    // Orders and memory the model cannot take.
    DataBuffer in2, o2;
    in2.append("xyz", 3);
    RecordingLog l3;
    // 1 and 17 lie just outside the orders 2 and 16 that the round trips above use with success.
    EXPECT_FALSE(d.encodeDb2(false, 1, 10, in2, o2, nullptr, l3));
    EXPECT_FALSE(d.encodeDb2(false, 17, 10, in2, o2, nullptr, l3));
    EXPECT_TRUE(l3.has("E:Failed to prepare coding"));
}

TEST(PpmdDriver, FilesAndDamagedStreams)
{
    std::string dir = vorntest::makeTempDir("ppmd-driver");
    Bytes plain = ctest::textBytes(200000, 9);
    ASSERT_TRUE(ctest::writeFile(dir + "/in.txt", plain));
    PpmdDriver d;
    RecordingLog log;
    ASSERT_TRUE(d.EncodeFileNoHeader((dir + "/in.txt").c_str(), (dir + "/in.ppmd").c_str(), nullptr, log)) << log.text;
    ASSERT_TRUE(d.DecodeFileNoHeader((dir + "/in.ppmd").c_str(), (dir + "/out.txt").c_str(), nullptr, log)) << log.text;
    EXPECT_TRUE(vorntest::readFile(dir + "/out.txt") == plain);
    EXPECT_TRUE(vorntest::readFile(dir + "/in.ppmd") == encodeDb(d, plain));
    RecordingLog l2;
    EXPECT_FALSE(d.DecodeFileNoHeader((dir + "/missing").c_str(), (dir + "/x").c_str(), nullptr, l2));
    EXPECT_FALSE(l2.errors.empty());
    vorntest::removeTree(dir);

    // Cut or damaged coded bytes: an end, true, with bounded output.
    Bytes coded = encodeDb(d, ctest::textBytes(5000, 10));
    // A cut stream still returns true, so the result alone does not tell a caller that data is
    // missing. The output limit is 40 times the 5000 plain bytes.
    for (size_t n = 1; n < coded.size(); n += 7) {
        DataBuffer in, out;
        in.append(coded.data(), (unsigned)n);
        RecordingLog l;
        EXPECT_TRUE(d.DecodeDb(in, out, nullptr, l));
        EXPECT_LT(out.getSize(), 200000u);
    }
    ctest::Rng rng{4};
    for (int i = 0; i < 100; ++i) {
        Bytes bad = coded;
        // Adding 1 keeps the mask from being zero, so the chosen byte really changes.
        bad[rng.below((uint32_t)bad.size())] ^= (unsigned char)(1 + rng.below(255));
        DataBuffer in, out;
        ctest::setDb(in, bad);
        RecordingLog l;
        // The result is ignored on purpose: damage may decode to anything, and the loop only asks
        // that the call returns.
        d.DecodeDb(in, out, nullptr, l);
    }
}

TEST(PpmdDriver, TablesAndModelRules)
{
    // The tables are read without creating an engine, so they must not depend on a constructor
    // having run.
    const unsigned char* ns = PpmdNS2BSIndx();
    EXPECT_EQ(ns[0], 0);
    EXPECT_EQ(ns[1], 2);
    EXPECT_EQ(ns[2], 2);
    EXPECT_EQ(ns[3], 4);
    EXPECT_EQ(ns[28], 4);
    EXPECT_EQ(ns[29], 6);
    EXPECT_EQ(PpmdIndx2Units()[8], 15);
    EXPECT_EQ(PpmdQTable()[7], 6);

    PpmdState st;
    // The heap must be started before StartModelRare, which builds the model in it.
    ASSERT_TRUE(st.subAlloc.start(1));
    StartModelRare(st, 4, false);
    // Column 0 sums the even escape coefficients (76); row 0 divides by 2.
    EXPECT_EQ(st.binSumm[0][0], 16384 - 76 * 128 / 2);
    EXPECT_EQ(st.runLength, -4);
    EXPECT_EQ(st.see2Cont[22][5].Summ, (8 * 22 + 5) << 3);
    EXPECT_EQ(st.see2Cont[22][5].Shift, 3);
    EXPECT_EQ(st.see2Cont[22][5].Count, 7);
    StartModelRare(st, 16, true);
    // The start value follows the order only up to a cap: order 4 gave -4, but 16 gives -13, not
    // -16. The second start also has to replace the values left by the first.
    EXPECT_EQ(st.runLength, -13);

    PpmdSee2Context see;
    see.Shift = 3;
    see.Summ = 300 << 3;
    see.Count = 1;
    see.update();
    EXPECT_EQ(see.Shift, 4);   // toward 5 by one step
    // Summ doubles as Shift rises by one, so the mean, Summ >> Shift, stays 300.
    EXPECT_EQ(see.Summ, 300 << 4);
    EXPECT_EQ(see.Count, (6 << 4) & 0xFF);
    see.Shift = 7;
    // The mean is now 100 >> 7, which is 0, and a mean this low leaves Shift at 7.
    see.Summ = 100;
    see.Count = 1;
    see.update();
    EXPECT_EQ(see.Shift, 7);
    EXPECT_EQ(see.Count, 0);   // 6 << 7 kept to 8 bits: lasts 256 updates
}

}  // namespace
