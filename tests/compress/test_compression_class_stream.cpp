// Compression class, streaming: Begin/More/End in chunks gives data python
// reads like the one-shot data, the streamed base64 texts join to the base64
// of the whole, and what each call empties or keeps.
#include <algorithm>
#include <cctype>
#include <functional>

#include "test_compression_class_util.h"

using cctest::CompressionClassTest;
using cctest::DB;
using cctest::str;
using cctest::XS;
using ctest::Bytes;

namespace {

std::vector<Bytes> split(const Bytes& data, const std::vector<size_t>& sizes)
{
    std::vector<Bytes> out;
    size_t off = 0;
    for (size_t s : sizes) {
        size_t n = std::min(s, data.size() - off);
        out.emplace_back(data.begin() + off, data.begin() + off + n);
        off += n;
    }
    if (off < data.size())
        out.emplace_back(data.begin() + off, data.end());
    return out;
}

void append(Bytes& to, const DataBuffer& db)
{
    Bytes b = ctest::toBytes(db);
    to.insert(to.end(), b.begin(), b.end());
}

std::string b64(const Bytes& b)
{
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (size_t i = 0; i < b.size(); i += 3) {
        unsigned v = b[i] << 16;
        if (i + 1 < b.size()) v |= b[i + 1] << 8;
        if (i + 2 < b.size()) v |= b[i + 2];
        s += a[(v >> 18) & 63];
        s += a[(v >> 12) & 63];
        s += i + 1 < b.size() ? a[(v >> 6) & 63] : '=';
        s += i + 2 < b.size() ? a[v & 63] : '=';
    }
    return s;
}

class CompressionStreamTest : public CompressionClassTest {
protected:
    // Streams pieces through Begin/More.../End of the bytes form.
    Bytes streamCompress(const std::vector<Bytes>& pieces)
    {
        Bytes all;
        for (size_t i = 0; i < pieces.size(); ++i) {
            DB in(pieces[i]), out;
            bool ok = i == 0 ? obj->BeginCompressBytes(in, out, nullptr) : obj->MoreCompressBytes(in, out, nullptr);
            EXPECT_TRUE(ok) << "piece " << i << "\n" << lastLog();
            append(all, out);
        }
        DataBuffer last;
        EXPECT_TRUE(obj->EndCompressBytes(last, nullptr)) << lastLog();
        append(all, last);
        return all;
    }
    Bytes streamDecompress(const std::vector<Bytes>& pieces)
    {
        Bytes all;
        for (size_t i = 0; i < pieces.size(); ++i) {
            DB in(pieces[i]), out;
            bool ok = i == 0 ? obj->BeginDecompressBytes(in, out, nullptr)
                             : obj->MoreDecompressBytes(in, out, nullptr);
            EXPECT_TRUE(ok) << "piece " << i << "\n" << lastLog();
            append(all, out);
        }
        DataBuffer last;
        EXPECT_TRUE(obj->EndDecompressBytes(last, nullptr)) << lastLog();
        append(all, last);
        return all;
    }
    // Texts of BeginCompressBytesENC / More... / EndCompressBytesENC.
    std::vector<std::string> streamCompressEnc(const std::vector<Bytes>& pieces)
    {
        std::vector<std::string> texts;
        for (size_t i = 0; i < pieces.size(); ++i) {
            DB in(pieces[i]);
            XS out("stale");
            bool ok = i == 0 ? obj->BeginCompressBytesENC(in, out, nullptr)
                             : obj->MoreCompressBytesENC(in, out, nullptr);
            EXPECT_TRUE(ok) << "piece " << i << "\n" << lastLog();
            texts.push_back(str(out));
        }
        XS last("stale");
        EXPECT_TRUE(obj->EndCompressBytesENC(last, nullptr)) << lastLog();
        texts.push_back(str(last));
        return texts;
    }
    Bytes streamDecompressEnc(const std::vector<std::string>& texts)
    {
        Bytes all;
        for (size_t i = 0; i < texts.size(); ++i) {
            XS in(texts[i]);
            DataBuffer out;
            bool ok = i == 0 ? obj->BeginDecompressBytesENC(in, out, nullptr)
                             : obj->MoreDecompressBytesENC(in, out, nullptr);
            EXPECT_TRUE(ok) << "piece " << i << "\n" << lastLog();
            append(all, out);
        }
        DataBuffer last;
        EXPECT_TRUE(obj->EndDecompressBytesENC(last, nullptr)) << lastLog();
        append(all, last);
        return all;
    }
};

std::string join(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& t : v)
        s += t;
    return s;
}

std::vector<std::string> splitText(const std::string& s, const std::vector<size_t>& sizes)
{
    std::vector<std::string> out;
    size_t off = 0;
    for (size_t n : sizes) {
        out.push_back(s.substr(off, n));
        off += std::min(n, s.size() - off);
    }
    if (off < s.size())
        out.push_back(s.substr(off));
    return out;
}

const std::vector<size_t> kOddChunks = {1, 0, 7, 4096, 33333, 2, 65536};

TEST_F(CompressionStreamTest, ChunkedBytesAgreeWithPython)
{
    Bytes data = ctest::textBytes(250000, 31);
    Bytes noise = ctest::randomBytes(50000, 32);
    data.insert(data.end(), noise.begin(), noise.end());
    for (const char* alg : {"deflate", "zlib", "bz2", "none"}) {
        SCOPED_TRACE(alg);
        setAlgorithm(alg);
        Bytes packed = streamCompress(split(data, kOddChunks));
        bool ok = false;
        EXPECT_EQ(py(pyDecompress(alg), packed, &ok), data);
        EXPECT_TRUE(ok);

        Bytes theirs = py(pyCompress(alg), data, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(streamDecompress(split(theirs, kOddChunks)), data);
        // One-shot decompression of our streamed data as well.
        DB in(packed), out;
        EXPECT_TRUE(obj->DecompressBytes(in, out, nullptr)) << lastLog();
        EXPECT_EQ(ctest::toBytes(out), data);
    }
}

TEST_F(CompressionStreamTest, StreamedBase64JoinsToBase64OfWhole)
{
    Bytes data = ctest::textBytes(120000, 41);
    for (const char* alg : {"deflate", "zlib", "bz2", "none"}) {
        SCOPED_TRACE(alg);
        setAlgorithm(alg);
        std::vector<Bytes> pieces = split(data, kOddChunks);
        Bytes packed = streamCompress(pieces);
        std::vector<std::string> texts = streamCompressEnc(pieces);
        std::string all = join(texts);
        EXPECT_EQ(all, b64(packed));
        for (size_t i = 0; i + 1 < texts.size(); ++i)
            EXPECT_EQ(texts[i].find('='), std::string::npos) << "padding before the end, piece " << i;

        // Decoded in pieces that cut the groups anywhere.
        EXPECT_EQ(streamDecompressEnc(splitText(all, {1, 2, 5, 4, 4097, 3, 10})), data);
    }
}

// Compressed pieces of exact sizes through "none": what each call emits.
TEST_F(CompressionStreamTest, Base64CarryPerPiece)
{
    setAlgorithm("none");
    setEncoding("base64");
    struct Case { const char* name; std::vector<size_t> sizes; std::vector<size_t> textLens; };
    const Case cases[] = {
        {"3-5-2", {3, 5, 2}, {4, 4, 4, 4}},
        {"1-1-1", {1, 1, 1}, {0, 0, 4, 0}},
        {"2-1-5", {2, 1, 5}, {0, 4, 4, 4}},
        {"held-then-1", {4, 1}, {4, 0, 4}},
        {"exact", {6, 3}, {8, 4, 0}},
        {"empty", {0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t total = 0;
        for (size_t s : c.sizes) total += s;
        Bytes data = ctest::randomBytes(total, 5);
        std::vector<Bytes> pieces;
        size_t off = 0;
        for (size_t s : c.sizes) {
            pieces.emplace_back(data.begin() + off, data.begin() + off + s);
            off += s;
        }
        std::vector<std::string> texts = streamCompressEnc(pieces);
        ASSERT_EQ(texts.size(), c.textLens.size());
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(texts[i].size(), c.textLens[i]) << "call " << i << ": " << texts[i];
        EXPECT_EQ(join(texts), b64(data));
    }
}

TEST_F(CompressionStreamTest, BeginDropsStaleCarries)
{
    setAlgorithm("none");
    // Leave 2 bytes held back and an unfinished stream.
    {
        DB in(ctest::strBytes("abcde"));
        XString out;
        ASSERT_TRUE(obj->BeginCompressBytesENC(in, out, nullptr));
        EXPECT_EQ(str(out), "YWJj");
    }
    EXPECT_EQ(join(streamCompressEnc({ctest::strBytes("xyz")})), "eHl6");

    // Leave 3 characters held back on the decoding side.
    {
        XS in("eHl");
        DataBuffer out;
        ASSERT_TRUE(obj->BeginDecompressBytesENC(in, out, nullptr));
        EXPECT_EQ(out.getSize(), 0u);
    }
    EXPECT_EQ(streamDecompressEnc({"YW", "Jj"}), ctest::strBytes("abc"));
}

TEST_F(CompressionStreamTest, Base64InputWithLineBreaksDecodesInAnySplit)
{
    setAlgorithm("zlib");
    Bytes data = ctest::textBytes(3000, 51);
    DB in(data);
    XString whole;
    ASSERT_TRUE(obj->CompressBytesENC(in, whole, nullptr));
    // Break the text into 76-character lines, as mail bodies carry it.
    std::string flat = str(whole), lined;
    for (size_t i = 0; i < flat.size(); i += 76)
        lined += flat.substr(i, 76) + "\r\n";
    EXPECT_EQ(streamDecompressEnc(splitText(lined, {5, 77, 1, 150, 3})), data);
}

// Base64 without its "=" padding: the last 2 or 3 characters still reach
// the decompressor when the stream ends.
TEST_F(CompressionStreamTest, UnpaddedBase64KeepsItsTail)
{
    for (const char* alg : {"none", "zlib"}) {
        for (size_t n : {1000u, 1001u, 1002u}) {
            SCOPED_TRACE(std::string(alg) + " " + std::to_string(n));
            setAlgorithm(alg);
            Bytes data = ctest::randomBytes(n, 71);
            DB in(data);
            XS whole;
            ASSERT_TRUE(obj->CompressBytesENC(in, whole, nullptr));
            std::string t = str(whole);
            while (!t.empty() && t.back() == '=')
                t.pop_back();
            EXPECT_EQ(streamDecompressEnc(splitText(t, {10, 7})), data);

        }
    }
    setAlgorithm("deflate");
    setCharset("utf-8");
    int padded = 0;
    for (const char* tail : {"", "!", "!!", "!!!"}) {
        XS text(std::string("h\xc3\xa9llo w\xc3\xb6rld \xf0\x9f\x98\x80") + tail), enc;
        ASSERT_TRUE(obj->CompressStringENC(text, enc, nullptr));
        std::string t = str(enc);
        if (t.back() != '=')
            continue;
        ++padded;
        while (t.back() == '=')
            t.pop_back();
        XS in(t), out, endOut;
        ASSERT_TRUE(obj->BeginDecompressStringENC(in, out, nullptr));
        ASSERT_TRUE(obj->EndDecompressStringENC(endOut, nullptr)) << lastLog();
        EXPECT_EQ(str(out) + str(endOut), str(text)) << t;
    }
    EXPECT_GT(padded, 0);
}

TEST_F(CompressionStreamTest, HexPiecesStandAlone)
{
    setAlgorithm("none");
    setEncoding("hex");
    std::vector<std::string> texts = streamCompressEnc({ctest::strBytes("a"), ctest::strBytes("bc"), Bytes()});
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "61");
    EXPECT_EQ(texts[1], "6263");
    EXPECT_EQ(texts[2], "");
    EXPECT_EQ(texts[3], "");
    EXPECT_EQ(streamDecompressEnc({"61", "6263"}), ctest::strBytes("abc"));
}

TEST_F(CompressionStreamTest, WhatEndEmptiesOrKeeps)
{
    setAlgorithm("zlib");
    DB in(ctest::strBytes("abc")), out;
    ASSERT_TRUE(obj->BeginCompressBytes(in, out, nullptr));
    Bytes begun = ctest::toBytes(out);
    // End appends after what the buffer still holds.
    ASSERT_TRUE(obj->EndCompressBytes(out, nullptr));
    Bytes all = ctest::toBytes(out);
    ASSERT_GT(all.size(), begun.size());
    EXPECT_TRUE(std::equal(begun.begin(), begun.end(), all.begin()));
    bool ok = false;
    EXPECT_EQ(py("r = zlib.decompress(d)", all, &ok), ctest::strBytes("abc"));
    // The finished zlib stream ends with the Adler-32 of "abc".
    EXPECT_EQ(vorntest::toHex(Bytes(all.end() - 4, all.end())), "024d0127");

    DB cin(all), dout;
    ASSERT_TRUE(obj->BeginDecompressBytes(cin, dout, nullptr));
    DataBuffer tail;
    tail.appendStr("stale");
    ASSERT_TRUE(obj->EndDecompressBytes(tail, nullptr));
    EXPECT_EQ(vorntest::hexOf(tail).find("7374616c65"), std::string::npos);

    // The ENC End returns only its own text.
    XS s("previous"), sout;
    ASSERT_TRUE(obj->BeginCompressStringENC(s, sout, nullptr));
    XS endText("previous text");
    ASSERT_TRUE(obj->EndCompressStringENC(endText, nullptr));
    EXPECT_EQ(str(endText).find("previous"), std::string::npos);
}

TEST_F(CompressionStreamTest, StringStreamsRoundTripInCharsets)
{
    const std::vector<std::string> pieces = {"\xd0\x9f\xd1\x80\xd0\xb8 ", "\xd0\xb2\xd0\xb5\xd1\x82 ",
                                             "", "zum Schluss"};
    std::string whole;
    for (const std::string& p : pieces) whole += p;
    for (const char* cs : {"utf-8", "utf-16le", "koi8-r"}) {
        for (const char* enc : {"base64", "hex", "base32"}) {
            SCOPED_TRACE(std::string(cs) + "/" + enc);
            setAlgorithm("deflate");
            setCharset(cs);
            setEncoding(enc);
            std::string joined;
            for (size_t i = 0; i < pieces.size(); ++i) {
                XS in(pieces[i]), out;
                bool ok = i == 0 ? obj->BeginCompressStringENC(in, out, nullptr)
                                 : obj->MoreCompressStringENC(in, out, nullptr);
                ASSERT_TRUE(ok) << lastLog();
                joined += str(out);
            }
            XString last;
            ASSERT_TRUE(obj->EndCompressStringENC(last, nullptr));
            joined += str(last);
            // base32 and hex pieces stand alone; only base64 joins into one text.
            if (std::string(enc) != "base64")
                continue;
            XS jx(joined), back;
            ASSERT_TRUE(obj->DecompressStringENC(jx, back, nullptr)) << lastLog();
            EXPECT_EQ(str(back), whole);

            // Streamed back in one piece: each call converts only its own
            // bytes, so pieces could split a character.
            XS in(joined), out, endOut;
            ASSERT_TRUE(obj->BeginDecompressStringENC(in, out, nullptr)) << lastLog();
            ASSERT_TRUE(obj->EndDecompressStringENC(endOut, nullptr));
            EXPECT_EQ(str(out) + str(endOut), whole);
        }
    }
}

// A byte-order-mark charset marks the start of the stream only, so the
// streamed bytes equal the one-shot bytes.
TEST_F(CompressionStreamTest, OneByteOrderMarkPerStream)
{
    for (const char* cs : {"bom-utf-8", "bom-utf-16le"}) {
        SCOPED_TRACE(cs);
        setAlgorithm("none");
        setCharset(cs);
        XS a("ab"), b("\xf0\x9f\x98\x80"), c("c"), whole("ab\xf0\x9f\x98\x80" "c");
        DataBuffer o1, o2, o3, one;
        ASSERT_TRUE(obj->BeginCompressString(a, o1, nullptr));
        ASSERT_TRUE(obj->MoreCompressString(b, o2, nullptr));
        ASSERT_TRUE(obj->MoreCompressString(c, o3, nullptr));
        ASSERT_TRUE(obj->EndCompressString(o3, nullptr));
        Bytes streamed;
        for (DataBuffer* d : {&o1, &o2, &o3}) append(streamed, *d);
        ASSERT_TRUE(obj->CompressString(whole, one, nullptr));
        EXPECT_EQ(vorntest::toHex(streamed), vorntest::hexOf(one));

        setEncoding("hex");
        XS e1, e2, e3, ab("ab\xf0\x9f\x98\x80");
        ASSERT_TRUE(obj->BeginCompressStringENC(a, e1, nullptr));
        ASSERT_TRUE(obj->MoreCompressStringENC(b, e2, nullptr));
        ASSERT_TRUE(obj->EndCompressStringENC(e3, nullptr));
        std::string got = str(e1) + str(e2) + str(e3);
        std::transform(got.begin(), got.end(), got.begin(), ::tolower);
        DataBuffer abBytes;
        ASSERT_TRUE(obj->CompressString(ab, abBytes, nullptr));
        EXPECT_EQ(got, vorntest::hexOf(abBytes));
        setEncoding("base64");
    }
}

// Decompressed pieces end wherever the codec stops, also inside a
// character; the streamed text must still equal the whole text.
TEST_F(CompressionStreamTest, PiecesSplittingACharacterJoinBack)
{
    struct Case { const char* name; const char* charset; const char* pyCodec; std::vector<size_t> cuts; };
    const Case cases[] = {
        {"utf-8 2/3/4-byte", "utf-8", "utf-8", {1, 2, 1, 3, 2, 1}},
        {"utf-8 bytewise", "utf-8", "utf-8", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"utf-16le odd and surrogates", "utf-16le", "utf-16-le", {1, 2, 3, 5, 1, 2}},
        {"utf-16be odd and surrogates", "utf-16be", "utf-16-be", {3, 3, 2, 1, 6}},
    };
    const std::string text = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80x\xf0\x90\x8d\x88";  // é € U+1F600 x U+10348
    setAlgorithm("none");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setCharset(c.charset);
        bool ok = false;
        Bytes raw = py(std::string("r = d.decode('utf-8').encode('") + c.pyCodec + "')", ctest::strBytes(text), &ok);
        ASSERT_TRUE(ok);
        std::vector<Bytes> pieces = split(raw, c.cuts);
        std::string got;
        for (size_t i = 0; i < pieces.size(); ++i) {
            DB in(pieces[i]);
            XS out;
            bool r = i == 0 ? obj->BeginDecompressString(in, out, nullptr) : obj->MoreDecompressString(in, out, nullptr);
            ASSERT_TRUE(r) << lastLog();
            got += str(out);
        }
        XS last;
        ASSERT_TRUE(obj->EndDecompressString(last, nullptr));
        got += str(last);
        EXPECT_EQ(got, text);

        // The same through base64 text, cut into odd pieces.
        setEncoding("base64");
        std::string b = b64(raw);
        std::vector<std::string> tp = splitText(b, {2, 3, 2, 5, 1});
        got.clear();
        for (size_t i = 0; i < tp.size(); ++i) {
            XS in(tp[i]), out;
            bool r = i == 0 ? obj->BeginDecompressStringENC(in, out, nullptr)
                            : obj->MoreDecompressStringENC(in, out, nullptr);
            ASSERT_TRUE(r) << lastLog();
            got += str(out);
        }
        ASSERT_TRUE(obj->EndDecompressStringENC(last, nullptr));
        got += str(last);
        EXPECT_EQ(got, text);
    }
}

TEST_F(CompressionStreamTest, StringBytesStreamAgreesWithPython)
{
    setAlgorithm("bz2");
    setCharset("shift_jis");
    const std::vector<std::string> pieces = {"\xe6\x97\xa5\xe6\x9c\xac", "\xe8\xaa\x9e", " text"};
    Bytes packed;
    for (size_t i = 0; i < pieces.size(); ++i) {
        XS in(pieces[i]);
        DataBuffer out;
        bool ok = i == 0 ? obj->BeginCompressString(in, out, nullptr) : obj->MoreCompressString(in, out, nullptr);
        ASSERT_TRUE(ok) << lastLog();
        append(packed, out);
    }
    DataBuffer last;
    ASSERT_TRUE(obj->EndCompressString(last, nullptr));
    append(packed, last);
    bool ok = false;
    Bytes raw = py("r = bz2.decompress(d).decode('shift_jis').encode('utf-8')", packed, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::string(raw.begin(), raw.end()), "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e text");

    DB in(packed);
    XString out, endOut;
    ASSERT_TRUE(obj->BeginDecompressString(in, out, nullptr));
    ASSERT_TRUE(obj->EndDecompressString(endOut, nullptr));
    EXPECT_EQ(str(out) + str(endOut), "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e text");
}

TEST_F(CompressionStreamTest, FailedConversionLeavesStreamIntact)
{
    setAlgorithm("zlib");
    setCharset("windows-1252");
    XS a("first "), bad("\xe6\x97\xa5"), c("last");
    DataBuffer o1, o2, o3, o4;
    ASSERT_TRUE(obj->BeginCompressString(a, o1, nullptr));
    EXPECT_FALSE(obj->MoreCompressString(bad, o2, nullptr));
    EXPECT_TRUE(logHas("Character encoding conversion failed."));
    ASSERT_TRUE(obj->MoreCompressString(c, o3, nullptr));
    ASSERT_TRUE(obj->EndCompressString(o4, nullptr));
    Bytes packed;
    for (DataBuffer* d : {&o1, &o2, &o3, &o4}) append(packed, *d);
    bool ok = false;
    EXPECT_EQ(py("r = zlib.decompress(d)", packed, &ok), ctest::strBytes("first last"));
}

TEST_F(CompressionStreamTest, UnsupportedAlgorithmsFailEveryStreamingCall)
{
    struct Case { const char* alg; const char* message; };
    const Case cases[] = {
        {"lzw", "LZW begin/more/end not implemented yet."},
        {"ppmd", "PPMD compression not available in 64-bit for this OS."},
    };
    for (const Case& c : cases) {
        setAlgorithm(c.alg);
        DB in(ctest::strBytes("abc")), out;
        XS text("YWJj"), tout;
        const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
            {"BeginCompressBytes", [&] { return obj->BeginCompressBytes(in, out, nullptr); }},
            {"MoreCompressBytes", [&] { return obj->MoreCompressBytes(in, out, nullptr); }},
            {"EndCompressBytes", [&] { return obj->EndCompressBytes(out, nullptr); }},
            {"BeginDecompressBytes", [&] { return obj->BeginDecompressBytes(in, out, nullptr); }},
            {"EndDecompressBytes", [&] { return obj->EndDecompressBytes(out, nullptr); }},
            {"BeginCompressBytesENC", [&] { return obj->BeginCompressBytesENC(in, tout, nullptr); }},
            {"EndCompressBytesENC", [&] { return obj->EndCompressBytesENC(tout, nullptr); }},
            {"MoreDecompressBytesENC", [&] { return obj->MoreDecompressBytesENC(text, out, nullptr); }},
            {"MoreCompressString", [&] { return obj->MoreCompressString(text, out, nullptr); }},
            {"EndDecompressString", [&] { return obj->EndDecompressString(tout, nullptr); }},
            {"BeginCompressStringENC", [&] { return obj->BeginCompressStringENC(text, tout, nullptr); }},
            {"EndDecompressStringENC", [&] { return obj->EndDecompressStringENC(tout, nullptr); }},
        };
        for (const auto& call : calls) {
            EXPECT_FALSE(call.second()) << c.alg << " " << call.first;
            std::string log = lastLog();
            EXPECT_NE(log.find(c.message), std::string::npos) << c.alg << " " << call.first << "\n" << log;
            EXPECT_NE(log.find("Failed."), std::string::npos) << c.alg << " " << call.first;
            EXPECT_TRUE(tout.isEmpty()) << c.alg << " " << call.first;
        }
    }
}

TEST_F(CompressionStreamTest, CorruptStreamFailsWithLog)
{
    for (const char* alg : {"zlib", "bz2"}) {
        setAlgorithm(alg);
        Bytes garbage = ctest::randomBytes(5000, 61);
        DB in(garbage), out;
        bool ok = obj->BeginDecompressBytes(in, out, nullptr);
        if (ok) {
            DataBuffer end;
            ok = obj->EndDecompressBytes(end, nullptr);
        }
        EXPECT_FALSE(ok) << alg;
        EXPECT_TRUE(logHas("Failed.")) << alg;
    }
}

}  // namespace

namespace {

// Pieces of a plan: all of one size, or sizes from a seeded generator.
std::vector<Bytes> pieces(const Bytes& data, size_t fixed, uint32_t seed)
{
    std::vector<Bytes> out;
    uint32_t x = seed * 2654435761u + 1;
    for (size_t off = 0; off < data.size();) {
        size_t n = fixed;
        if (!fixed) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            n = x % 70000;   // empty pieces included
        }
        n = std::min(n, data.size() - off);
        out.emplace_back(data.begin() + off, data.begin() + off + n);
        off += n;
    }
    return out;
}

}  // namespace

// Whatever the pieces, a stream gives the same compressed bytes as the
// whole data streamed in one piece, and for bz2 and none what one call
// gives (a one-shot deflate compresses the whole buffer with another
// engine; zlib's stream flushes each piece, so there only the data it
// decodes to counts), and the same data back when decompressed in pieces.
TEST_F(CompressionStreamTest, StreamsMatchOneShotWhateverThePieces)
{
    struct Plan {
        const char* name;
        size_t dataSize;
        size_t fixed;   // 0: random sizes
    };
    const Plan plans[] = {{"1-byte pieces", 40000, 1}, {"random pieces", 1500000, 0}, {"1 MB pieces", 3 << 20, 1 << 20}};
    for (const char* alg : {"deflate", "bz2", "none", "zlib"}) {
        setAlgorithm(alg);
        for (const Plan& p : plans) {
            SCOPED_TRACE(std::string(alg) + ", " + p.name);
            Bytes data = ctest::textBytes(p.dataSize / 2, 41);
            Bytes noise = ctest::randomBytes(p.dataSize - data.size(), 42);
            data.insert(data.end(), noise.begin(), noise.end());
            DB whole(data), oneShot;
            ASSERT_TRUE(obj->CompressBytes(whole, oneShot, nullptr)) << lastLog();
            Bytes streamed = streamCompress(pieces(data, p.fixed, 7));
            if (std::string(alg) == "deflate") {
                EXPECT_TRUE(streamed == streamCompress({data}));
            } else if (std::string(alg) != "zlib") {
                EXPECT_TRUE(streamed == ctest::toBytes(oneShot));
            }
            DB in(streamed), back;
            ASSERT_TRUE(obj->DecompressBytes(in, back, nullptr)) << lastLog();
            EXPECT_TRUE(ctest::toBytes(back) == data);
            EXPECT_TRUE(streamDecompress(pieces(ctest::toBytes(oneShot), p.fixed, 8)) == data);
        }
    }
}
