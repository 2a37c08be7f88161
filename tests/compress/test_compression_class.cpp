// Compression class, properties and one-shot operations: algorithm names,
// compressed bytes checked by python3 zlib/bz2 in both directions, text in
// several charsets, the ENC encodings, files, and failures with their log.
#include <sys/stat.h>

#include <functional>

#include "test_compression_class_util.h"

using cctest::CompressionClassTest;
using cctest::RecordingProgress;
using cctest::DB;
using cctest::str;
using cctest::XS;
using ctest::Bytes;

namespace {

bool fileExists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

TEST_F(CompressionClassTest, AlgorithmNamesSelectTheirCodec)
{
    struct Case { const char* given; const char* stored; };
    const Case cases[] = {
        {"deflate", "deflate"}, {"DeFlate", "deflate"}, {"  ZLIB \t", "zlib"}, {"bzip2", "bz2"},
        {"BZ2", "bz2"},         {"lzma", "lzw"},        {"lzw", "lzw"},        {"nonexistent", "none"},
        {"none", "none"},       {"deflate64", "ppmd"},  {"gzip", "ppmd"},      {"", "ppmd"},
        {"raw deflate", "ppmd"}, {"ppmd", "ppmd"},
    };
    for (const Case& c : cases) {
        setAlgorithm(c.given);
        EXPECT_EQ(algorithm(), c.stored) << "name '" << c.given << "'";
    }
}

TEST_F(CompressionClassTest, FreshObjectReportsPpmdButUsesRawDeflate)
{
    EXPECT_EQ(algorithm(), "ppmd");
    Bytes data = ctest::textBytes(20000, 7);
    DB in(data), out;
    ASSERT_TRUE(obj->CompressBytes(in, out, nullptr)) << lastLog();
    bool ok = false;
    Bytes back = py("r = zlib.decompress(d, -15)", ctest::toBytes(out), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(back, data);

    ClsCompression* other = ClsCompression::createNewCls();
    ASSERT_NE(other, nullptr);
    DataBuffer restored;
    EXPECT_TRUE(other->DecompressBytes(out, restored, nullptr));
    EXPECT_EQ(ctest::toBytes(restored), data);
    other->deleteSelf();
}

// Our output read by python, python's output read by us, for each codec
// and a spread of inputs.
TEST_F(CompressionClassTest, BytesAgreeWithPythonBothWays)
{
    struct Sample { const char* name; Bytes data; };
    const Sample samples[] = {
        {"empty", Bytes()},
        {"abc", ctest::strBytes("abc")},
        {"text-150k", ctest::textBytes(150000, 3)},
        {"random-40k", ctest::randomBytes(40000, 5)},
        {"run-70k", Bytes(70000, 'x')},
    };
    for (const char* alg : {"deflate", "zlib", "bz2", "none"}) {
        setAlgorithm(alg);
        for (const Sample& s : samples) {
            SCOPED_TRACE(std::string(alg) + "/" + s.name);
            DB in(s.data), out;
            ASSERT_TRUE(obj->CompressBytes(in, out, nullptr)) << lastLog();
            bool ok = false;
            EXPECT_EQ(py(pyDecompress(alg), ctest::toBytes(out), &ok), s.data);
            EXPECT_TRUE(ok);

            Bytes theirs = py(pyCompress(alg), s.data, &ok);
            ASSERT_TRUE(ok);
            DB cin(theirs), plain;
            EXPECT_TRUE(obj->DecompressBytes(cin, plain, nullptr)) << lastLog();
            EXPECT_EQ(ctest::toBytes(plain), s.data);
        }
    }
}

// "lzw" data is a .Z stream without its 2-byte magic: with 1F 9D in front
// gzip reads it.
TEST_F(CompressionClassTest, LzwReadByGzip)
{
    setAlgorithm("lzw");
    struct Sample { const char* name; Bytes data; };
    const Sample samples[] = {
        {"abc", ctest::strBytes("abc")},
        {"text-200k", ctest::textBytes(200000, 17)},
        {"random-30k", ctest::randomBytes(30000, 18)},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.name);
        DB in(s.data), out;
        ASSERT_TRUE(obj->CompressBytes(in, out, nullptr)) << lastLog();
        Bytes z = {0x1f, 0x9d};
        Bytes body = ctest::toBytes(out);
        z.insert(z.end(), body.begin(), body.end());
        ctest::writeFile(path("lzw.Z"), z);
        bool ok = false;
        vorntest::runCommand("gzip -dc < '" + path("lzw.Z") + "' > '" + path("lzw.out") + "'", &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(vorntest::readFile(path("lzw.out")), s.data);

        DB plain;
        ASSERT_TRUE(obj->DecompressBytes(out, plain, nullptr)) << lastLog();
        EXPECT_EQ(ctest::toBytes(plain), s.data);
    }
    // The file form writes the same headerless stream.
    Bytes data = ctest::textBytes(100000, 19);
    ctest::writeFile(path("plain"), data);
    XS in(path("plain")), out(path("packed"));
    ASSERT_TRUE(obj->CompressFile(in, out, nullptr)) << lastLog();
    Bytes z = {0x1f, 0x9d};
    Bytes body = vorntest::readFile(path("packed"));
    z.insert(z.end(), body.begin(), body.end());
    ctest::writeFile(path("packed.Z"), z);
    bool ok = false;
    vorntest::runCommand("gzip -dc < '" + path("packed.Z") + "' > '" + path("unpacked") + "'", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(vorntest::readFile(path("unpacked")), data);
    XS pin(path("packed")), pout(path("restored"));
    ASSERT_TRUE(obj->DecompressFile(pin, pout, nullptr)) << lastLog();
    EXPECT_EQ(vorntest::readFile(path("restored")), data);
}

TEST_F(CompressionClassTest, NoneCopiesBytes)
{
    setAlgorithm("none");
    Bytes data = ctest::randomBytes(1000, 9);
    DB in(data), out;
    out.appendStr("stale");
    ASSERT_TRUE(obj->CompressBytes(in, out, nullptr));
    EXPECT_EQ(ctest::toBytes(out), data);
}

TEST_F(CompressionClassTest, SizeEntryNamesPerOperation)
{
    setAlgorithm("zlib");
    DB in(ctest::strBytes("hello hello hello")), out, back;
    ASSERT_TRUE(obj->CompressBytes(in, out, nullptr));
    std::string log = lastLog();
    EXPECT_NE(log.find("inSize"), std::string::npos) << log;
    EXPECT_NE(log.find("outSize"), std::string::npos) << log;
    EXPECT_EQ(log.find("InSize"), std::string::npos) << log;
    ASSERT_TRUE(obj->DecompressBytes(out, back, nullptr));
    log = lastLog();
    EXPECT_NE(log.find("InSize"), std::string::npos) << log;
    EXPECT_NE(log.find("OutSize"), std::string::npos) << log;
    EXPECT_NE(log.find("Success."), std::string::npos) << log;
}

// Every operation fails for ppmd, with the engine's reason and "Failed.".
TEST_F(CompressionClassTest, PpmdFailsEveryOperation)
{
    setAlgorithm("ppmd");
    ctest::writeFile(path("in.bin"), ctest::strBytes("some file data"));
    struct Op { const char* name; std::function<bool()> run; };
    const std::vector<Op> ops = {
        {"CompressBytes", [&] { DB i(ctest::strBytes("abc")), o; return obj->CompressBytes(i, o, nullptr); }},
        {"DecompressBytes", [&] { DB i(ctest::strBytes("abc")), o; return obj->DecompressBytes(i, o, nullptr); }},
        {"CompressBytesENC", [&] { DB i(ctest::strBytes("abc")); XString o; return obj->CompressBytesENC(i, o, nullptr); }},
        {"DecompressBytesENC", [&] { XS i("YWJj"); DataBuffer o; return obj->DecompressBytesENC(i, o, nullptr); }},
        {"CompressString", [&] { XS i("abc"); DataBuffer o; return obj->CompressString(i, o, nullptr); }},
        {"DecompressString", [&] { DB i(ctest::strBytes("abc")); XString o; return obj->DecompressString(i, o, nullptr); }},
        {"CompressStringENC", [&] { XS i("abc"), o; return obj->CompressStringENC(i, o, nullptr); }},
        {"DecompressStringENC", [&] { XS i("YWJj"), o; return obj->DecompressStringENC(i, o, nullptr); }},
        {"CompressFile", [&] { XS i(path("in.bin")), o(path("out1")); return obj->CompressFile(i, o, nullptr); }},
        {"DecompressFile", [&] { XS i(path("in.bin")), o(path("out2")); return obj->DecompressFile(i, o, nullptr); }},
    };
    for (const Op& op : ops) {
        EXPECT_FALSE(op.run()) << op.name;
        std::string log = lastLog();
        EXPECT_NE(log.find("PPMD compression not available in 64-bit for this OS."), std::string::npos)
            << op.name << "\n" << log;
        EXPECT_NE(log.find("Failed."), std::string::npos) << op.name;
        EXPECT_NE(log.find(op.name), std::string::npos) << op.name;
    }
}

TEST_F(CompressionClassTest, CorruptInputFailsWithLog)
{
    Bytes garbage = ctest::randomBytes(300, 77);
    bool ok = false;
    Bytes truncatedZlib = py("r = zlib.compress(bytes(range(256)) * 50)[:-9]", Bytes(), &ok);
    ASSERT_TRUE(ok);
    struct Case { const char* alg; Bytes data; };
    const Case cases[] = {
        {"deflate", Bytes{0xff, 0xff, 0xff, 0xff}},
        {"zlib", garbage},
        {"zlib", truncatedZlib},
        {"bz2", garbage},
    };
    for (const Case& c : cases) {
        setAlgorithm(c.alg);
        DB in(c.data), out;
        EXPECT_FALSE(obj->DecompressBytes(in, out, nullptr)) << c.alg;
        EXPECT_TRUE(logHas("Failed.")) << c.alg;
        XString text;
        EXPECT_FALSE(obj->DecompressString(in, text, nullptr)) << c.alg;
        EXPECT_TRUE(text.isEmpty()) << c.alg;
    }
}

// Text is compressed as the charset's bytes (checked against python's
// codecs) and comes back as the same text.
TEST_F(CompressionClassTest, StringsInSeveralCharsets)
{
    struct Case { const char* charset; const char* pyCodec; std::string text; };
    const std::string mixed = "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac 1";          // Grüße € 1
    const std::string astral = "A\xf0\x9f\x98\x80Z \xf0\x90\x8d\x88";         // U+1F600, U+10348
    const Case cases[] = {
        {"utf-8", "utf-8", mixed + astral},
        {"utf-16le", "utf-16-le", mixed + astral},
        {"utf-16be", "utf-16-be", astral},
        {"windows-1252", "cp1252", mixed},
        {"iso-8859-1", "cp1252", mixed},          // written as windows-1252
        {"shift_jis", "shift_jis", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e abc"},
        {"gb2312", "gb2312", "\xe4\xb8\xad\xe6\x96\x87"},
        {"koi8-r", "koi8-r", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
    };
    setAlgorithm("zlib");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        setCharset(c.charset);
        XS in(c.text);
        DataBuffer compressed;
        ASSERT_TRUE(obj->CompressString(in, compressed, nullptr)) << lastLog();
        bool ok = false;
        Bytes raw = py("r = zlib.decompress(d)", ctest::toBytes(compressed), &ok);
        ASSERT_TRUE(ok);
        Bytes expect = py(std::string("r = d.decode('utf-8').encode('") + c.pyCodec + "')",
                          ctest::strBytes(c.text), &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(vorntest::toHex(raw), vorntest::toHex(expect));

        XString back;
        ASSERT_TRUE(obj->DecompressString(compressed, back, nullptr)) << lastLog();
        EXPECT_EQ(str(back), c.text);

        XString enc, back2;
        ASSERT_TRUE(obj->CompressStringENC(in, enc, nullptr));
        ASSERT_TRUE(obj->DecompressStringENC(enc, back2, nullptr)) << lastLog();
        EXPECT_EQ(str(back2), c.text);
    }
}

TEST_F(CompressionClassTest, ByteOrderMarkOnlyWithBomPrefix)
{
    setAlgorithm("deflate");
    XS in("abc");
    struct Case { const char* charset; const char* hex; };
    const Case cases[] = {
        {"bom-utf-8", "efbbbf616263"},
        {"utf-8", "616263"},
        {"bom-utf-16le", "fffe610062006300"},
        {"no-bom-utf-16le", "610062006300"},
    };
    for (const Case& c : cases) {
        setCharset(c.charset);
        DataBuffer compressed, raw;
        ASSERT_TRUE(obj->CompressString(in, compressed, nullptr)) << c.charset;
        ASSERT_TRUE(obj->DecompressBytes(compressed, raw, nullptr));
        EXPECT_EQ(vorntest::hexOf(raw), c.hex) << c.charset;
    }
}

TEST_F(CompressionClassTest, UnknownOrDefaultCharsetReadsUtf8)
{
    setAlgorithm("zlib");
    bool ok = false;
    Bytes z = py("r = zlib.compress('\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80'.encode('utf-8'))", Bytes(), &ok);
    ASSERT_TRUE(ok);
    for (const char* name : {"default", "no-such-charset"}) {
        setCharset(name);
        EXPECT_EQ(charset(), "") << name;
        DB in(z);
        XString out;
        ASSERT_TRUE(obj->DecompressString(in, out, nullptr)) << name;
        EXPECT_EQ(str(out), "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80") << name;
        EXPECT_EQ(charset(), "utf-8") << name;
    }
}

TEST_F(CompressionClassTest, UnconvertibleTextFailsBeforeCompressing)
{
    setAlgorithm("none");
    setCharset("iso-8859-7");
    XS in("\xe6\x97\xa5\xe6\x9c\xac");
    DataBuffer out;
    EXPECT_FALSE(obj->CompressString(in, out, nullptr));
    std::string log = lastLog();
    for (const char* s : {"Character encoding conversion failed.", "NumCharsIn", "ConvertedToNumBytes",
                          "Set the Charset property equal to an appropriate charset", "Failed."})
        EXPECT_NE(log.find(s), std::string::npos) << s << "\n" << log;
    XString enc;
    EXPECT_FALSE(obj->CompressStringENC(in, enc, nullptr));
    EXPECT_TRUE(enc.isEmpty());
}

// The ENC text in each encoding, decoded by python and inflated there.
TEST_F(CompressionClassTest, EncodedFormsMatchPython)
{
    struct Case { const char* mode; const char* pyDecode; };
    const Case cases[] = {
        {"base64", "t = base64.b64decode(d)"},
        {"hex", "t = bytes.fromhex(d.decode())"},
        {"base32", "t = base64.b32decode(d)"},
    };
    setAlgorithm("zlib");
    Bytes data = ctest::textBytes(5000, 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        setEncoding(c.mode);
        DB in(data);
        XString text;
        ASSERT_TRUE(obj->CompressBytesENC(in, text, nullptr));
        std::string t = str(text);
        EXPECT_EQ(t.find_first_of("\r\n"), std::string::npos);
        bool ok = false;
        Bytes back = py(std::string(c.pyDecode) + "\nr = zlib.decompress(t)", ctest::strBytes(t), &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(back, data);

        DataBuffer plain;
        ASSERT_TRUE(obj->DecompressBytesENC(text, plain, nullptr)) << lastLog();
        EXPECT_EQ(ctest::toBytes(plain), data);
        EXPECT_TRUE(logHas("InDecodedBytesLen"));
    }
}

TEST_F(CompressionClassTest, HexTextFromPythonDecompresses)
{
    setAlgorithm("deflate");
    setEncoding("hex");
    bool ok = false;
    Bytes hex = py("c = zlib.compressobj(6, zlib.DEFLATED, -15)\nr = (c.compress(b'hex in, bytes out') + c.flush()).hex().encode()",
                   Bytes(), &ok);
    ASSERT_TRUE(ok);
    XS text(std::string(hex.begin(), hex.end()));
    DataBuffer out;
    ASSERT_TRUE(obj->DecompressBytesENC(text, out, nullptr)) << lastLog();
    EXPECT_EQ(ctest::toBytes(out), ctest::strBytes("hex in, bytes out"));
}

TEST_F(CompressionClassTest, FilesAgreeWithPython)
{
    Bytes data = ctest::textBytes(300000, 21);
    ctest::writeFile(path("plain"), data);
    for (const char* alg : {"deflate", "zlib", "bz2", "none"}) {
        SCOPED_TRACE(alg);
        setAlgorithm(alg);
        XS in(path("plain")), out(path("packed"));
        ASSERT_TRUE(obj->CompressFile(in, out, nullptr)) << lastLog();
        EXPECT_TRUE(logHas("compressTime"));
        bool ok = false;
        EXPECT_EQ(py(pyDecompress(alg), vorntest::readFile(path("packed")), &ok), data);

        ctest::writeFile(path("theirs"), py(pyCompress(alg), data, &ok));
        ASSERT_TRUE(ok);
        XS tin(path("theirs")), tout(path("restored"));
        ASSERT_TRUE(obj->DecompressFile(tin, tout, nullptr)) << lastLog();
        EXPECT_EQ(vorntest::readFile(path("restored")), data);
    }
}

TEST_F(CompressionClassTest, MissingInputFileMakesNoOutput)
{
    setAlgorithm("zlib");
    XS in(path("does-not-exist")), out(path("never"));
    EXPECT_FALSE(obj->CompressFile(in, out, nullptr));
    EXPECT_TRUE(logHas("statPath"));
    EXPECT_FALSE(fileExists(path("never")));
    EXPECT_FALSE(obj->DecompressFile(in, out, nullptr));
    EXPECT_FALSE(fileExists(path("never")));
}

TEST_F(CompressionClassTest, ProgressEndsAtHundred)
{
    setAlgorithm("deflate");
    Bytes data = ctest::textBytes(200000, 2);
    RecordingProgress prog;
    DB in(data), out;
    ASSERT_TRUE(obj->CompressBytes(in, out, &prog));
    EXPECT_EQ(prog.maxPercent, 100);

    XString text;
    RecordingProgress prog2;
    ASSERT_TRUE(obj->CompressBytesENC(in, text, &prog2));
    EXPECT_EQ(prog2.maxPercent, 100);
}

TEST_F(CompressionClassTest, AbortFromProgressSinkFails)
{
    obj->put_HeartbeatMs(1);
    Bytes data = ctest::randomBytes(3000000, 13);
    ctest::writeFile(path("big"), data);
    for (const char* alg : {"deflate", "zlib", "bz2"}) {
        SCOPED_TRACE(alg);
        setAlgorithm(alg);
        RecordingProgress prog;
        prog.abortAlways = true;
        DB in(data), out;
        EXPECT_FALSE(obj->CompressBytes(in, out, &prog));
        EXPECT_TRUE(logHas("Failed."));
        XS fin(path("big")), fout(path("big.out"));
        EXPECT_FALSE(obj->CompressFile(fin, fout, &prog));
    }
}

}  // namespace
