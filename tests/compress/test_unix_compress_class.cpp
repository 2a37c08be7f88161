// The UnixCompress implementation object: .Z results checked with gzip -dc,
// text conversions with python3's codecs, and the log lines of failures.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "VornTestSupport.h"
#include "compress/ClsUnixCompress.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/ProgressEvent.h"
#include "test_compress_util.h"

namespace {

using ctest::Bytes;

// Runs the .Z operations of ClsUnixCompress over memory, files, strings and tar archives, and
// checks the results against gzip, tar and python3 rather than against the class alone. The
// UnixCompressClass fixture gives every test its own object and temporary directory, and the small
// wrappers here build the library's string and buffer arguments from plain test data. Calls that
// append get a buffer or string with a known prefix, so lost or overwritten content shows up. A
// log check reads the object's error text as it stands at that moment, so it has to come before
// the next call on the same object.
struct XS : XString {
    XS() {}
    explicit XS(const std::string& utf8) { setFromUtf8(utf8.c_str()); }
};

struct DB : DataBuffer {
    DB() {}
    explicit DB(const Bytes& b) { ctest::setDb(*this, b); }
};

class Percent : public ProgressEvent {
public:
    void pevPercentDone(int pct, bool&) override
    {
        if (pct > maxPercent)
            maxPercent = pct;
    }
    // The abort flag is written only when abortAlways is set; otherwise a call runs on undisturbed
    // and checks just counts how often it asked.
    void pevAbortCheck(bool& abort) override
    {
        ++checks;
        if (abortAlways)
            abort = true;
    }
    // Starts below zero so that a call that reports no percentage (-1) differs from one that
    // reports 0.
    int maxPercent = -1;
    int checks = 0;
    bool abortAlways = false;
};

class UnixCompressClass : public ::testing::Test {
protected:
    void SetUp() override
    {
        obj = ClsUnixCompress::createNewCls();
        // A fatal failure here skips the test body, but TearDown still runs, which is why TearDown
        // tests obj before using it.
        ASSERT_NE(obj, nullptr);
        dir = vorntest::makeTempDir("vn-unixcls");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        if (obj)
            obj->deleteSelf();
        vorntest::removeTree(dir);
    }
    std::string path(const std::string& name) { return dir + "/" + name; }
    std::string lastLog()
    {
        XString out;
        obj->get_LastErrorText(out);
        // Returns a copy, because the text behind getUtf8 belongs to the local XString and ends
        // with it.
        return std::string(out.getUtf8());
    }
    bool logHas(const std::string& s) { return lastLog().find(s) != std::string::npos; }

    // The reference decoder: gzip reads .Z data.
    Bytes gunzipZ(const Bytes& z, bool* ok)
    {
        ctest::writeFile(path("ref.Z"), z);
        vorntest::runCommand("gzip -dc '" + path("ref.Z") + "' > '" + path("ref.out") + "'", ok);
        // A failed gzip run gives empty bytes, the same as a stream of no data, so callers have to
        // look at *ok before they compare.
        return *ok ? vorntest::readFile(path("ref.out")) : Bytes();
    }
    Bytes compressed(const Bytes& in)
    {
        DB src(in);
        DB out;
        // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a
        // value. After a failure the caller still gets whatever out holds.
        EXPECT_TRUE(obj->CompressMemory(src, out)) << lastLog();
        return ctest::toBytes(out);
    }

    // Owned by the fixture and released through deleteSelf in TearDown, not with delete.
    ClsUnixCompress* obj = nullptr;
    std::string dir;
};

struct DataCase {
    const char* name;
    Bytes data;
};

// Inputs picked for different states of an LZW coder: no code at all, a single code, a full table
// with resets, the widest codes, and zeros, where the encoder keeps sending the code it has only
// just defined.
std::vector<DataCase> dataCases()
{
    return {
        {"empty", {}},
        {"one byte", {0x41}},
        {"abc", ctest::strBytes("abc")},
        {"text 200k (table fills, CLEAR codes)", ctest::textBytes(200000, 7)},
        {"random 70k (16-bit codes)", ctest::randomBytes(70000, 3)},
        {"zeros 100k (long runs)", Bytes(100000, 0)},
    };
}

TEST_F(UnixCompressClass, MemoryResultsAreZDataGzipReadsAndThatComeBack)
{
    for (const DataCase& c : dataCases()) {
        SCOPED_TRACE(c.name);
        Bytes z = compressed(c.data);
        // Has to be fatal, since the next line takes the first three bytes without a further
        // check.
        ASSERT_GE(z.size(), 3u);
        // 1f 9d is the .Z magic. The third byte 0x90 is 0x80, the flag that allows CLEAR codes,
        // plus 16, the largest code width.
        EXPECT_EQ(vorntest::toHex(Bytes(z.begin(), z.begin() + 3)), "1f9d90");
        if (c.data.empty())
            EXPECT_EQ(z.size(), 3u);
        else {
            bool ok = false;
            Bytes ref = gunzipZ(z, &ok);
            ASSERT_TRUE(ok);
            EXPECT_TRUE(ref == c.data);
        }
        // Decoding appends behind what the buffer already holds.
        DB in(z);
        DB out(ctest::strBytes("keep"));
        ASSERT_TRUE(obj->UncompressMemory(in, out)) << lastLog();
        Bytes expect = ctest::strBytes("keep");
        expect.insert(expect.end(), c.data.begin(), c.data.end());
        EXPECT_TRUE(ctest::toBytes(out) == expect);
        EXPECT_TRUE(logHas("Success."));
    }
}

TEST_F(UnixCompressClass, FileFormsAgreeWithGzipAndEachOther)
{
    Bytes data = ctest::textBytes(150000, 11);
    ctest::writeFile(path("plain"), data);
    // An existing destination is replaced, not appended to.
    ctest::writeFile(path("packed.Z"), ctest::randomBytes(300000, 9));
    // The random bytes already in packed.Z outnumber the compressed form of the text, so a
    // destination that was overwritten but not cut would leave a tail that gzip decodes as extra
    // data.
    XS plain(path("plain")), packed(path("packed.Z")), back(path("back"));
    Percent pe;
    ASSERT_TRUE(obj->CompressFile(plain, packed, &pe)) << lastLog();
    // Checks both ends: progress has to reach 100 and may not go past it.
    EXPECT_EQ(pe.maxPercent, 100);
    EXPECT_TRUE(logHas("inputFile")) << lastLog();
    bool ok = false;
    vorntest::runCommand("gzip -dc '" + path("packed.Z") + "' > '" + path("ref") + "'", &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(vorntest::readFile(path("ref")) == data);

    Percent pe2;
    ASSERT_TRUE(obj->UncompressFile(packed, back, &pe2)) << lastLog();
    EXPECT_EQ(pe2.maxPercent, 100);
    EXPECT_TRUE(vorntest::readFile(path("back")) == data);

    DB mem(ctest::strBytes("P"));
    ASSERT_TRUE(obj->CompressFileToMem(plain, mem, nullptr));
    Bytes z = ctest::toBytes(mem);
    // Skipping the "P" leaves the bare stream, which must equal the file byte for byte: the
    // coder's output may not depend on where it is written.
    EXPECT_TRUE(Bytes(z.begin() + 1, z.end()) == vorntest::readFile(path("packed.Z")));

    DB out(ctest::strBytes("Q"));
    ASSERT_TRUE(obj->UncompressFileToMem(packed, out, nullptr));
    Bytes expect = ctest::strBytes("Q");
    expect.insert(expect.end(), data.begin(), data.end());
    EXPECT_TRUE(ctest::toBytes(out) == expect);

    DB zin(vorntest::readFile(path("packed.Z")));
    XS m2f(path("m2f"));
    ASSERT_TRUE(obj->UncompressMemToFile(zin, m2f));
    EXPECT_TRUE(vorntest::readFile(path("m2f")) == data);
    DB din(data);
    XS c2f(path("c2f.Z"));
    ASSERT_TRUE(obj->CompressMemToFile(din, c2f));
    // Completes the comparison from the other side: memory as the source and a file as the
    // destination also give the bytes of packed.Z.
    EXPECT_TRUE(vorntest::readFile(path("c2f.Z")) == vorntest::readFile(path("packed.Z")));

    XS cs("utf-8"), text("before:");
    ASSERT_TRUE(obj->UncompressFileToString(packed, cs, text, nullptr));
    // The decoded text goes behind "before:", as bytes do in the memory forms.
    EXPECT_EQ(std::string(text.getUtf8()), "before:" + std::string(data.begin(), data.end()));
}

TEST_F(UnixCompressClass, SourceOrDestinationProblemsFailBeforeTheCoder)
{
    XS missing(path("missing")), out(path("out"));
    ASSERT_FALSE(obj->UncompressFile(missing, out, nullptr));
    EXPECT_TRUE(logHas("Failed to get file information (stat)")) << lastLog();
    // The full stop matters: "Failed." does not match the "Failed to get file information (stat)"
    // line that the same log contains. Its absence tells this early exit from a failure in the
    // coder, which does log "Failed.".
    EXPECT_FALSE(logHas("Failed.")) << lastLog();
    struct stat st;
    // A nonzero result from stat means the path does not exist, so the source must be examined
    // before the destination is created.
    EXPECT_NE(stat(path("out").c_str(), &st), 0) << "no destination is made";

    ctest::writeFile(path("plain"), ctest::strBytes("x"));
    XS plain(path("plain")), badDest(path("no/such/dir/out.Z"));
    // The source is fine here and only the destination's directory is missing. CompressFile does
    // not create parent directories, and this exit also comes without the "Failed." line.
    ASSERT_FALSE(obj->CompressFile(plain, badDest, nullptr));
    EXPECT_FALSE(logHas("Failed.")) << lastLog();

    DB mem;
    ASSERT_FALSE(obj->CompressFileToMem(missing, mem, nullptr));
    EXPECT_EQ(mem.getSize(), 0u);
}

struct BadCase {
    const char* name;
    Bytes data;
    const char* coderLine;  // null: the coder's own line is not checked
};

// The number in "Invalid compressed data (n)" tells which operation gave up: 1
// UncompressFileToString, 2 UncompressFileToMem, 3 UncompressString, 4 UncompressMemToFile, 5
// UncompressMemory, 6 UncompressFile, and 7 UnTarZ in its own test. Code that moves between these
// operations has to keep its number.
TEST_F(UnixCompressClass, DataThatIsNotZFailsWithItsLines)
{
    Bytes good = compressed(ctest::textBytes(5000, 1));
    Bytes truncated(good.begin(), good.begin() + good.size() / 2);
    // The header takes three bytes, so the first two cases fail on length alone. "bad magic" is
    // long enough and fails on its second byte, 0x9E instead of 0x9D. In "maxbits 17" the byte
    // 0x91 is 0x80 plus 17, one more than the 16 bits the format allows.
    std::vector<BadCase> cases = {
        {"empty", {}, "Failed to read header."},
        {"two bytes", {0x1F, 0x9D}, "Failed to read header."},
        {"bad magic", {0x1F, 0x9E, 0x90, 0x00}, "Invalid header."},
        {"maxbits 17", {0x1F, 0x9D, 0x91, 0x41, 0x00}, "maxbits too large."},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        DB in(c.data);
        DB out(ctest::strBytes("kept"));
        EXPECT_FALSE(obj->UncompressMemory(in, out));
        EXPECT_TRUE(logHas(c.coderLine)) << lastLog();
        EXPECT_TRUE(logHas("Invalid compressed data (5)")) << lastLog();
        // The gzip attempt follows any .Z failure, even for input of no bytes, and its own failure
        // must not hide the coder's earlier lines in the log.
        EXPECT_TRUE(logHas("Checking to see if this is really GZip data..")) << lastLog();
        EXPECT_TRUE(logHas("Failed.")) << lastLog();
        // What was in the caller's buffer stays, the gzip attempt included.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), 4), "kept");

        XS cs("utf-8"), text("t");
        EXPECT_FALSE(obj->UncompressString(in, cs, text));
        EXPECT_TRUE(logHas("Invalid compressed data (3)")) << lastLog();
        // Stricter than the buffer check above: the whole string must be unchanged, so no partly
        // decoded text may reach it.
        EXPECT_EQ(std::string(text.getUtf8()), "t");

        XS dest(path("dest"));
        EXPECT_FALSE(obj->UncompressMemToFile(in, dest));
        EXPECT_TRUE(logHas("Invalid compressed data (4)")) << lastLog();

        ctest::writeFile(path("bad.Z"), c.data);
        XS bad(path("bad.Z"));
        EXPECT_FALSE(obj->UncompressFile(bad, dest, nullptr));
        EXPECT_TRUE(logHas("Invalid compressed data (6)")) << lastLog();
        DB fm;
        EXPECT_FALSE(obj->UncompressFileToMem(bad, fm, nullptr));
        EXPECT_TRUE(logHas("Invalid compressed data (2)")) << lastLog();
        XS ft;
        EXPECT_FALSE(obj->UncompressFileToString(bad, cs, ft, nullptr));
        EXPECT_TRUE(logHas("Invalid compressed data (1)")) << lastLog();
    }
    // .Z has no trailer: a stream cut short gives at most a prefix of the
    // data, never bytes that were not there.
    DB in(truncated);
    DB out;
    // The return value is ignored on purpose, as the cut may or may not be noticed. Only the bytes
    // that came out are judged.
    obj->UncompressMemory(in, out);
    Bytes orig = ctest::textBytes(5000, 1);
    Bytes got = ctest::toBytes(out);
    // Has to be fatal: the next line slices orig at got.size(), which would run past its end if
    // more had come out.
    ASSERT_LE(got.size(), orig.size());
    EXPECT_TRUE(Bytes(orig.begin(), orig.begin() + got.size()) == got);
}

// Data that is not .Z is read as gzip by every decoding operation but
// UnTarZ; what the caller's buffer held before stays in front.
TEST_F(UnixCompressClass, GzipDataComesOutThroughTheFallback)
{
    Bytes data = ctest::textBytes(30000, 9);
    Bytes more = ctest::randomBytes(5000, 10);
    ctest::writeFile(path("a"), data);
    ctest::writeFile(path("b"), more);
    bool ok = false;
    // Puts two gzip members one after the other in one file. A decoder that stops at the end of
    // the first would return only the 30000 text bytes and miss the 5000 random ones.
    vorntest::runCommand("cd '" + dir + "' && gzip -c a > two.gz && gzip -c b >> two.gz", &ok);
    ASSERT_TRUE(ok);
    Bytes gz = vorntest::readFile(path("two.gz"));
    Bytes want = data;
    want.insert(want.end(), more.begin(), more.end());

    DB in(gz), out(ctest::strBytes("kept"));
    ASSERT_TRUE(obj->UncompressMemory(in, out)) << lastLog();
    Bytes got = ctest::toBytes(out);
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(std::string(got.begin(), got.begin() + 4), "kept");
    EXPECT_TRUE(Bytes(got.begin() + 4, got.end()) == want);
    // The "(5)" line is expected although the call succeeds, because the data is tried as .Z first
    // and the log keeps that failed attempt in front of the gzip lines.
    for (const char* line : {"Invalid compressed data (5)", "Checking to see if this is really GZip data..",
                             "Successfully ungzipped data.", "Success."})
        EXPECT_TRUE(logHas(line)) << line << lastLog();

    XS file(path("two.gz")), dest(path("two.out"));
    ASSERT_TRUE(obj->UncompressFile(file, dest, nullptr)) << lastLog();
    EXPECT_TRUE(vorntest::readFile(path("two.out")) == want);
    DB fm(ctest::strBytes("kept"));
    ASSERT_TRUE(obj->UncompressFileToMem(file, fm, nullptr)) << lastLog();
    EXPECT_EQ(fm.getSize(), want.size() + 4);
    XS memDest(path("mem.out"));
    // Uses the same input buffer as the first call, which therefore must not have been consumed or
    // altered.
    ASSERT_TRUE(obj->UncompressMemToFile(in, memDest)) << lastLog();
    EXPECT_TRUE(vorntest::readFile(path("mem.out")) == want);
    Bytes textGz;
    {
        ctest::writeFile(path("t"), ctest::strBytes("plain text"));
        vorntest::runCommand("gzip -c '" + path("t") + "' > '" + path("t.gz") + "'", &ok);
        textGz = vorntest::readFile(path("t.gz"));
    }
    DB tin(textGz);
    XS cs("utf-8"), text("> ");
    ASSERT_TRUE(obj->UncompressString(tin, cs, text)) << lastLog();
    EXPECT_EQ(std::string(text.getUtf8()), "> plain text");
    XS tfile(path("t.gz")), ftext;
    ASSERT_TRUE(obj->UncompressFileToString(tfile, cs, ftext, nullptr)) << lastLog();
    EXPECT_EQ(std::string(ftext.getUtf8()), "plain text");

    // A gzip member whose trailer is damaged is refused there too.
    Bytes bad = gz;
    // A gzip member ends with four bytes of CRC32 and four of length, so size - 8 is the first CRC
    // byte of the second member. The first member is intact, yet the call as a whole has to fail.
    bad[bad.size() - 8] ^= 1;
    DB badIn(bad), badOut;
    EXPECT_FALSE(obj->UncompressMemory(badIn, badOut));
    EXPECT_TRUE(logHas("GZip CRC32 does not match")) << lastLog();
}

TEST_F(UnixCompressClass, UnTarZExtractsWhatTarExtracts)
{
    bool ok = false;
    // GNU tar's -Z runs an external compress program, so one must be installed. The steps are
    // joined with &&, so a failed one leaves ok false. The files cover a small one, one of 108894
    // bytes (the numbers 1 to 20000, one per line) in a subdirectory, and an empty one, which has
    // a tar header but no data blocks.
    vorntest::runCommand("mkdir -p '" + dir + "/src/sub' && cd '" + dir + "/src' && printf one > a.txt && "
                         "seq 1 20000 > sub/r.bin && : > empty && tar -cZf ../a.tar.Z a.txt "
                         "sub empty && tar -czf ../a.tgz a.txt && mkdir ../ref && tar -C ../ref -xZf ../a.tar.Z",
                         &ok);
    ASSERT_TRUE(ok);
    XS z(path("a.tar.Z")), root(path("new/deeper/root"));
    // None of the directories in new/deeper/root exists yet, so the extraction has to create the
    // whole chain.
    ASSERT_TRUE(obj->UnTarZ(z, root, true, nullptr)) << lastLog();
    for (const char* f : {"a.txt", "sub/r.bin", "empty"})
        EXPECT_TRUE(vorntest::readFile(path(std::string("new/deeper/root/") + f)) ==
                    vorntest::readFile(path(std::string("ref/") + f)))
            << f;
    XS tgz(path("a.tgz")), other(path("other"));
    // The archive is a valid gzip tar, so the refusal comes from its compression alone. The
    // missing "Checking" line proves that the fallback was not even tried.
    EXPECT_FALSE(obj->UnTarZ(tgz, other, true, nullptr));
    EXPECT_TRUE(logHas("Invalid compressed data (7)")) << lastLog();
    EXPECT_FALSE(logHas("Checking to see if this is really GZip data.."));
}

TEST_F(UnixCompressClass, SameBufferAsInputAndOutputIsRefused)
{
    DB both(ctest::strBytes("abcabc"));
    // Output is appended to the destination, so with one buffer in both roles the input would grow
    // while it is read. The refusal must come before anything is written, and the size stays at 6.
    EXPECT_FALSE(obj->CompressMemory(both, both));
    EXPECT_EQ(both.getSize(), 6u);
    EXPECT_FALSE(obj->UncompressMemory(both, both));
    EXPECT_EQ(both.getSize(), 6u);
}

struct TextCase {
    const char* name;
    const char* charset;
    const char* text;        // UTF-8
    const char* pyEncoding;  // python codec of the expected bytes
    const char* pyPrefix;    // hex of the mark python's codec does not write
};

// The charset name sets both the byte encoding and the mark, and a "no-bom-" prefix drops the
// mark. For "a\xC3\xA9" in utf-16le python gives 6100e900, and with the prefix the stream must
// hold fffe6100e900.
TEST_F(UnixCompressClass, TextIsConvertedWithItsMarkAndComesBack)
{
    // The euro literal is split before the "5" because a hex escape in C++ takes every hex digit
    // that follows, so the 5 would become part of \xAC.
    std::vector<TextCase> cases = {
        {"utf-8 gets EF BB BF", "utf-8", "abc", "utf-8", "efbbbf"},
        {"no-bom-utf-8 has no mark", "no-bom-utf-8", "abc", "utf-8", ""},
        {"utf-16le gets FF FE", "utf-16le", "a\xC3\xA9", "utf-16-le", "fffe"},
        {"utf-16be gets FE FF", "utf-16be", "a\xC3\xA9", "utf-16-be", "feff"},
        {"windows-1252 has no mark", "windows-1252", "\xE2\x82\xAC" "5", "cp1252", ""},
        {"no-bom-iso-8859-1 written as 1252", "no-bom-iso-8859-1", "\xE2\x82\xAC", "cp1252", ""},
        {"utf-8 above U+FFFF", "no-bom-utf-8", "x\xF0\x9F\x98\x80y", "utf-8", ""},
        {"utf-16le above U+FFFF", "no-bom-utf-16le", "\xF0\x9F\x98\x80", "utf-16-le", ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        XS text(c.text), cs(c.charset);
        DB z(ctest::strBytes("Z"));
        ASSERT_TRUE(obj->CompressString(text, cs, z)) << lastLog();
        // A CompressString that works logs neither closing line, unlike CompressMemory, so success
        // shows only in the return value.
        EXPECT_FALSE(logHas("Success.")) << lastLog();
        EXPECT_FALSE(logHas("Failed.")) << lastLog();
        Bytes zb = ctest::toBytes(z);
        ASSERT_EQ(zb[0], 'Z');
        bool ok = false;
        Bytes raw = gunzipZ(Bytes(zb.begin() + 1, zb.end()), &ok);
        ASSERT_TRUE(ok);
        // The text goes to python as hex digits, which keeps quotes, escapes and the console's
        // encoding out of the comparison.
        std::string hexText = vorntest::toHex(reinterpret_cast<const unsigned char*>(c.text),
                                              std::string(c.text).size());
        std::string expect = vorntest::runPython("import sys; sys.stdout.write(bytes.fromhex(\"" +
                                                     hexText + "\").decode(\"utf-8\").encode(\"" +
                                                     c.pyEncoding + "\").hex())",
                                                 &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(vorntest::toHex(raw), std::string(c.pyPrefix) + expect);

        DB zin(Bytes(zb.begin() + 1, zb.end()));
        XS decodeCs(c.charset), back("<");
        ASSERT_TRUE(obj->UncompressString(zin, decodeCs, back)) << lastLog();
        // The mark written on the way in must not come back as a character: "abc" as utf-8 returns
        // as "<abc" with nothing in between.
        EXPECT_EQ(std::string(back.getUtf8()), std::string("<") + c.text);

        XS file(path("s.Z"));
        ASSERT_TRUE(obj->CompressStringToFile(text, cs, file)) << lastLog();
        EXPECT_TRUE(vorntest::readFile(path("s.Z")) == Bytes(zb.begin() + 1, zb.end()));
    }
}

TEST_F(UnixCompressClass, TextOutStopsAtNulAndIgnoresUnknownCharsets)
{
    Bytes withNul = ctest::strBytes("left");
    withNul.push_back(0);
    Bytes right = ctest::strBytes("right");
    withNul.insert(withNul.end(), right.begin(), right.end());
    DB z(compressed(withNul));
    XS cs("utf-8"), text;
    ASSERT_TRUE(obj->UncompressString(z, cs, text));
    // The stream decodes to ten bytes, but the text ends at the zero byte after the fourth. Data
    // with embedded zeros needs the byte forms.
    EXPECT_EQ(std::string(text.getUtf8()), "left");

    DB z2(compressed(ctest::strBytes("abc")));
    XS unknown("no-such-charset-xyz"), kept("as before");
    // Decoding still succeeds when the charset name is unknown. The string is left alone, and only
    // the log says that no text was added.
    EXPECT_TRUE(obj->UncompressString(z2, unknown, kept)) << lastLog();
    EXPECT_EQ(std::string(kept.getUtf8()), "as before");
    EXPECT_TRUE(logHas("Unrecognized fromCharset")) << lastLog();
}

TEST_F(UnixCompressClass, UnconvertibleTextFailsAndLeavesAnEmptyFile)
{
    // The character is U+4E2D, which us-ascii cannot express.
    XS text("\xE4\xB8\xAD"), cs("us-ascii"), file(path("t.Z"));
    DB out;
    EXPECT_FALSE(obj->CompressString(text, cs, out));
    EXPECT_TRUE(logHas("Character encoding conversion failed.")) << lastLog();
    EXPECT_TRUE(logHas("Failed.")) << lastLog();
    EXPECT_EQ(out.getSize(), 0u);

    EXPECT_FALSE(obj->CompressStringToFile(text, cs, file));
    struct stat st;
    // The file exists with size 0, so CompressStringToFile creates its destination before the
    // conversion fails. This differs from a missing source, where no destination appears.
    ASSERT_EQ(stat(path("t.Z").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
}

TEST_F(UnixCompressClass, UnknownCharsetNameCompressesAsUtf8WithMark)
{
    XS text("abc"), cs("no-such-charset-xyz");
    DB z;
    ASSERT_TRUE(obj->CompressString(text, cs, z)) << lastLog();
    bool ok = false;
    Bytes raw = gunzipZ(ctest::toBytes(z), &ok);
    ASSERT_TRUE(ok);
    // Here an unknown name is taken as utf-8: ef bb bf, then 61 62 63 for "abc". UncompressString
    // treats such a name differently and adds no text.
    EXPECT_EQ(vorntest::toHex(raw), "efbbbf616263");
}

TEST_F(UnixCompressClass, AbortFailsTheCallAndKeepsTheDestination)
{
    // Random bytes do not shrink, so both directions have plenty to work through and an abort
    // check can fall due before the end.
    ctest::writeFile(path("plain"), ctest::randomBytes(400000, 2));
    XS plain(path("plain")), packed(path("p.Z")), back(path("back"));
    ASSERT_TRUE(obj->CompressFile(plain, packed, nullptr));
    // Set to the small value of 1 so that abort checks come often; the test needs at least one in
    // each direction. The compression above runs without a callback and prepares the input of the
    // UncompressFile case.
    obj->put_HeartbeatMs(1);
    struct Case {
        const char* name;
        bool compress;
    };
    for (const Case& c : {Case{"CompressFile", true}, Case{"UncompressFile", false}}) {
        SCOPED_TRACE(c.name);
        Percent pe;
        pe.abortAlways = true;
        XS src(c.compress ? path("plain") : path("p.Z"));
        XS dst(path(std::string("aborted-") + c.name));
        bool r = c.compress ? obj->CompressFile(src, dst, &pe) : obj->UncompressFile(src, dst, &pe);
        EXPECT_FALSE(r);
        EXPECT_GT(pe.checks, 0);
        // Also holds when no percentage was reported, as maxPercent is then still -1.
        EXPECT_LT(pe.maxPercent, 100);
        EXPECT_TRUE(logHas("Failed.")) << lastLog();
        struct stat st;
        // The destination has to remain on disk after the abort. How much it contains is not
        // checked.
        EXPECT_EQ(stat(path(std::string("aborted-") + c.name).c_str(), &st), 0);
    }
}

}  // namespace
