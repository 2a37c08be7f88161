// Interoperability with the real tools, in both directions and byte for
// byte: gzip, bzip2, compress, 7z and python's zlib, gzip and bz2 modules read
// what the Gzip, Bz2, UnixCompress and Compression classes write, and those
// classes read what the tools write, for empty data, one byte, a megabyte of
// text and a megabyte of random bytes; plus what only the tools make:
// multi-member gzip files, concatenated bzip2 streams and gzip headers with
// every optional field.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "compress/ClsBz2.h"
#include "compress/ClsCompression.h"
#include "compress/ClsGzip.h"
#include "compress/ClsUnixCompress.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "test_compress_util.h"

namespace {

using ctest::Bytes;

// Each library class is paired with outside programs in a table of encode and decode functions,
// and data is passed across in both directions. formats() builds that table, while tool() and py()
// turn shell commands and Python expressions into the same function type, so one loop can treat
// them alike. The test parameter picks a row by name. Commands exchange data through two fixed
// files in the fixture's directory, so they must run one after another. Only decoded data is
// compared, since two correct encoders may produce different bytes.
struct Sample {
    const char* name;
    Bytes data;
};

const std::vector<Sample>& samples()
{
    // Built once and returned by reference, because each format's test walks the list and two of
    // the entries are a megabyte long.
    static const std::vector<Sample> s = {
        {"empty", {}},
        {"one byte", {0x5A}},
        {"1 MB text", ctest::textBytes(1 << 20, 11)},
        {"1 MB random", ctest::randomBytes(1 << 20, 12)},
    };
    return s;
}

// One side of the exchange: a way to encode and a way to decode.
using Coder = std::function<bool(const Bytes& in, Bytes& out)>;

struct Peer {
    const char* name;
    Coder encode;   // null when the peer only reads
    Coder decode;
};

struct Format {
    const char* name;
    // Both functions return success separately from the data, so a decoder that reports failure is
    // caught even when its bytes are right.
    Coder encode;   // the library's
    Coder decode;
    std::vector<Peer> peers;
};

// The parameter is a format name. Tests declared through the Made alias use the same fixture
// without one.
class Interop : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-interop");
        // An empty name would turn the paths below into /in and /out at the file system root. A
        // fatal failure in SetUp also keeps the test body from running.
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { vorntest::removeTree(dir); }

    // A shell filter from a file to a file; allowStatus2 for compress,
    // which reports 2 when the result is not smaller than the input.
    bool shell(const std::string& cmd, const Bytes& in, Bytes& out, bool allowStatus2 = false)
    {
        // The names are the same for each call, so a new command overwrites the previous input and
        // output. The 7z reader for .Z data relies on the name "in".
        const std::string a = dir + "/in", b = dir + "/out";
        ctest::writeFile(a, in);
        bool ok = false;
        // The parentheses make both redirections apply to the whole command. As its output goes to
        // the file, the only text captured is the exit status from echo, for example "0" and a
        // newline.
        std::string status = vorntest::runCommand("(" + cmd + ") < '" + a + "' > '" + b + "'; echo $?", &ok);
        // The output is read whatever the status, so a caller must look at the return value before
        // relying on it.
        out = vorntest::readFile(b);
        return status == "0\n" || (allowStatus2 && status == "2\n");
    }
    bool python(const std::string& expr, const Bytes& in, Bytes& out)
    {
        // The interpreter itself: a version manager's launcher in front of it
        // costs more than the work.
        static const std::string exe = [] {
            // Looked up once per process and kept, with plain python3 as the fallback when the
            // query returns nothing.
            std::string p = vorntest::runPython("import sys; print(sys.executable)");
            return p.empty() ? std::string("python3") : p;
        }();
        // The script sits in single quotes for the shell, so an expression must use double quotes
        // for its own strings. It sees the input as the bytes object d and must yield bytes.
        return shell("'" + exe + "' -c 'import sys,gzip,bz2,zlib; d=sys.stdin.buffer.read(); "
                     "sys.stdout.buffer.write(" + expr + ")'",
                     in, out);
    }

    // An empty enc leaves the encode function null, which marks a peer that only reads. The
    // status2 allowance goes to encoding alone; a decoder must exit with 0.
    Peer tool(const char* name, const std::string& enc, const std::string& dec, bool status2 = false)
    {
        // Copying by value here also captures the fixture's pointer, so a Peer can be used only
        // while the fixture is alive.
        return Peer{name,
                    enc.empty() ? Coder() : Coder([=](const Bytes& i, Bytes& o) { return shell(enc, i, o, status2); }),
                    [=](const Bytes& i, Bytes& o) { return shell(dec, i, o); }};
    }
    Peer py(const char* name, const std::string& enc, const std::string& dec)
    {
        return Peer{name,
                    enc.empty() ? Coder() : Coder([=](const Bytes& i, Bytes& o) { return python(enc, i, o); }),
                    [=](const Bytes& i, Bytes& o) { return python(dec, i, o); }};
    }

    std::vector<Format> formats()
    {
        std::vector<Format> f;
        // The Python zlib peer uses a window value of 31, that is 15 for a 32 KiB window plus 16
        // for a gzip header and trailer.
        f.push_back({"gzip",
                     [](const Bytes& i, Bytes& o) {
                         ClsGzip* g = ClsGzip::createNewCls();
                         DataBuffer a, b;
                         ctest::setDb(a, i);
                         // The result is kept in a variable instead of being returned at once, so
                         // that deleteSelf runs on failure too. The other coders follow the same
                         // order.
                         bool ok = g->CompressMemory(a, b, nullptr);
                         o = ctest::toBytes(b);
                         g->deleteSelf();
                         return ok;
                     },
                     [](const Bytes& i, Bytes& o) {
                         ClsGzip* g = ClsGzip::createNewCls();
                         DataBuffer a, b;
                         ctest::setDb(a, i);
                         bool ok = g->UncompressMemory(a, b, nullptr);
                         o = ctest::toBytes(b);
                         g->deleteSelf();
                         return ok;
                     },
                     {tool("gzip -1", "gzip -c -1", "gzip -dc"), tool("gzip -9", "gzip -c -9", "gzip -dc"),
                      py("python gzip", "gzip.compress(d)", "gzip.decompress(d)"),
                      tool("7z reads", "", "7z x -si -so -tgzip 2>/dev/null"),
                      py("python zlib", "(lambda c: c.compress(d)+c.flush())(zlib.compressobj(6, zlib.DEFLATED, 31))",
                         "zlib.decompress(d, 31)")}});
        f.push_back({"bzip2",
                     [](const Bytes& i, Bytes& o) {
                         ClsBz2* z = ClsBz2::createNewCls();
                         DataBuffer a, b;
                         ctest::setDb(a, i);
                         bool ok = z->CompressMemory(a, b, nullptr);
                         o = ctest::toBytes(b);
                         z->deleteSelf();
                         return ok;
                     },
                     [](const Bytes& i, Bytes& o) {
                         ClsBz2* z = ClsBz2::createNewCls();
                         DataBuffer a, b;
                         ctest::setDb(a, i);
                         bool ok = z->UncompressMemory(a, b, nullptr);
                         o = ctest::toBytes(b);
                         z->deleteSelf();
                         return ok;
                     },
                     {tool("bzip2", "bzip2 -c", "bzip2 -dc"), py("python bz2", "bz2.compress(d)", "bz2.decompress(d)"),
                      tool("7z reads", "", "7z x -si -so -tbzip2 2>/dev/null")}});
        // Random data does not shrink under compress, which then exits with 2, hence the extra
        // true for that tool. 7z is given the input by path and not through standard input, using
        // the file shell() has just written.
        f.push_back({"compress",
                     [](const Bytes& i, Bytes& o) {
                         ClsUnixCompress* u = ClsUnixCompress::createNewCls();
                         DataBuffer a, b;
                         ctest::setDb(a, i);
                         bool ok = u->CompressMemory(a, b);
                         o = ctest::toBytes(b);
                         u->deleteSelf();
                         return ok;
                     },
                     [](const Bytes& i, Bytes& o) {
                         ClsUnixCompress* u = ClsUnixCompress::createNewCls();
                         DataBuffer a, b;
                         ctest::setDb(a, i);
                         bool ok = u->UncompressMemory(a, b);
                         o = ctest::toBytes(b);
                         u->deleteSelf();
                         return ok;
                     },
                     {tool("compress", "compress -c", "compress -dc", true), tool("gzip reads .Z", "", "gzip -dc"),
                      tool("7z reads", "", "7z x -so -tZ '" + dir + "/in' 2>/dev/null")}});
        // Both formats go through one class and differ only in the algorithm name, so a single
        // pair of coders serves them.
        for (const char* algo : {"deflate", "zlib"}) {
            std::string a = algo;
            // The name is captured by value because the coders are stored in the table and outlive
            // this round of the loop.
            auto run = [a](bool comp, const Bytes& i, Bytes& o) {
                ClsCompression* c = ClsCompression::createNewCls();
                XString name;
                name.setFromUtf8(a.c_str());
                c->put_Algorithm(name);
                DataBuffer in, out;
                ctest::setDb(in, i);
                bool ok = comp ? c->CompressBytes(in, out, nullptr) : c->DecompressBytes(in, out, nullptr);
                o = ctest::toBytes(out);
                c->deleteSelf();
                return ok;
            };
            // Raw deflate has no header, so Python must be told with a window of -15 on both
            // sides; zlib uses the defaults.
            const bool raw = a == "deflate";
            f.push_back({algo, [run](const Bytes& i, Bytes& o) { return run(true, i, o); },
                         [run](const Bytes& i, Bytes& o) { return run(false, i, o); },
                         {py("python zlib",
                             raw ? "(lambda c: c.compress(d)+c.flush())(zlib.compressobj(6, zlib.DEFLATED, -15))"
                                 : "zlib.compress(d)",
                             raw ? "zlib.decompress(d, -15)" : "zlib.decompress(d)")}});
        }
        return f;
    }

    std::string dir;
};

TEST_P(Interop, BothWaysByteExact)
{
    for (const Format& f : formats()) {
        // The name is made a std::string so that the text is compared and not two pointers.
        if (std::string(f.name) != GetParam())
            continue;
        for (const Sample& s : samples()) {
            SCOPED_TRACE(std::string(f.name) + ", " + s.name);
            Bytes ours;
            // Fatal, because the peers below would have nothing valid to read.
            ASSERT_TRUE(f.encode(s.data, ours));
            for (const Peer& p : f.peers) {
                SCOPED_TRACE(p.name);
                Bytes back;
                EXPECT_TRUE(p.decode(ours, back));
                EXPECT_TRUE(back == s.data) << back.size() << " vs " << s.data.size();
                // Peers that only read are finished here; the others also produce data for the
                // library to decode.
                if (!p.encode)
                    continue;
                Bytes theirs, mine;
                ASSERT_TRUE(p.encode(s.data, theirs));
                // The reverse direction has its own buffers, so a result left from the first
                // direction cannot pass for this one.
                EXPECT_TRUE(f.decode(theirs, mine));
                EXPECT_TRUE(mine == s.data) << mine.size() << " vs " << s.data.size();
            }
        }
    }
}

// These strings must match the names in formats(), since an unmatched one would run no comparison
// at all and still pass. They also become part of the test names, which allow only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, Interop, ::testing::Values("gzip", "bzip2", "compress", "deflate", "zlib"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

using Made = Interop;

// Data only the tools make: multi-member gzip, concatenated bzip2 streams
// (as pbzip2 and `cat` make them), a header with every optional field.
TEST_F(Made, WhatOnlyTheToolsMake)
{
    // Made is the same fixture under another suite name, so this test runs once and must not call
    // GetParam.
    const Bytes a = ctest::textBytes(300000, 13), b = ctest::randomBytes(70000, 14);
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    ctest::writeFile(dir + "/a", a);
    ctest::writeFile(dir + "/b", b);
    bool ok = false;
    // The two parts use different levels, so the decoder has to start afresh at each member. The
    // bzip2 file ends with a stream made from empty input, which must add nothing: the expected
    // result stays 300,000 + 70,000 bytes.
    vorntest::runCommand("cd '" + dir + "' && gzip -c a > ab.gz && gzip -9 -c b >> ab.gz && bzip2 -c a > ab.bz2 "
                         "&& bzip2 -1 -c b >> ab.bz2 && printf '' | bzip2 -c >> ab.bz2",
                         &ok);
    ASSERT_TRUE(ok);
    for (const Format& f : formats()) {
        // Formats without a joined file give a null pointer and are skipped.
        const char* file = std::string(f.name) == "gzip" ? "/ab.gz" : std::string(f.name) == "bzip2" ? "/ab.bz2" : nullptr;
        if (!file)
            continue;
        SCOPED_TRACE(f.name);
        Bytes out;
        EXPECT_TRUE(f.decode(vorntest::readFile(dir + file), out));
        EXPECT_TRUE(out == both) << out.size();
    }

    // FTEXT, FHCRC, FEXTRA, FNAME, FCOMMENT, with python's CRC of the header.
    Bytes header;
    Bytes gz;
    // Flag byte 0x1f sets the five flags (1+2+4+8+16). The header is 10 fixed bytes, 2 for the
    // extra length, 4 of extra data, 6 for the name and 5 for the comment, 27 in total, followed
    // by the low 16 bits of their CRC-32. The body, the data's CRC and its length come last, with
    // numbers low byte first.
    ASSERT_TRUE(python("(lambda body: (lambda h: h + (zlib.crc32(h) & 0xffff).to_bytes(2, \"little\") + body + "
                       "zlib.crc32(d).to_bytes(4, \"little\") + len(d).to_bytes(4, \"little\"))(b\"\\x1f\\x8b\\x08\\x1f\" "
                       "+ bytes(4) + b\"\\x02\\x03\" + (4).to_bytes(2, \"little\") + b\"AB\\x00\\x00\" + b\"f.txt\\x00\" + "
                       "b\"note\\x00\"))((lambda c: c.compress(d)+c.flush())(zlib.compressobj(9, zlib.DEFLATED, -15)))",
                       a, gz));
    Bytes tool;
    // The gzip tool reads the hand-built file first, so a mistake in building it is not blamed on
    // the library.
    ASSERT_TRUE(shell("gzip -dc", gz, tool));
    EXPECT_TRUE(tool == a);
    for (const Format& f : formats()) {
        if (std::string(f.name) != "gzip")
            continue;
        Bytes out;
        EXPECT_TRUE(f.decode(gz, out));
        EXPECT_TRUE(out == a);
    }
}

// gzip -dc reads the Gzip class's files, header fields included.
TEST_F(Made, GzipReadsTheClassFiles)
{
    const Bytes data = ctest::textBytes(200000, 15);
    ctest::writeFile(dir + "/plain.txt", data);
    ClsGzip* g = ClsGzip::createNewCls();
    XString in, out, comment;
    in.setFromUtf8((dir + "/plain.txt").c_str());
    out.setFromUtf8((dir + "/plain.txt.gz").c_str());
    comment.setFromUtf8("with a comment");
    // The comment and the extra data go into the gzip header, so they are set before CompressFile
    // writes it.
    g->put_Comment(comment);
    DataBuffer extra;
    // One extra subfield: the id XY, the length 2 as two bytes low byte first, then "hi". That is
    // 2 + 2 + 2 = 6 bytes, given explicitly because the zero byte would end a C string early.
    extra.append("XY\x02\x00hi", 6);
    g->put_ExtraData(extra);
    ASSERT_TRUE(g->CompressFile(in, out, nullptr));
    g->deleteSelf();
    bool ok = false;
    std::string listed = vorntest::runCommand("gzip -lN '" + dir + "/plain.txt.gz'", &ok);
    EXPECT_TRUE(ok);
    EXPECT_NE(listed.find("plain.txt"), std::string::npos) << listed;
    Bytes back;
    ASSERT_TRUE(shell("gzip -dc", vorntest::readFile(dir + "/plain.txt.gz"), back));
    EXPECT_TRUE(back == data);
    // With -t gzip checks the file and prints nothing, so this call empties back; the comparison
    // has to come before it.
    ASSERT_TRUE(shell("gzip -t", vorntest::readFile(dir + "/plain.txt.gz"), back));
}

}  // namespace
