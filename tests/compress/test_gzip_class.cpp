// The Gzip implementation object: what it writes gzip -dc reads, its header
// fields as properties, every member of concatenated data, the trailer and
// the header checks, the naming of output files, text and encoded forms,
// .tar.gz and XFDL.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "SavedPartsSandbox.h"
#include "VornTestSupport.h"
#include "compress/ClsGzip.h"
#include "compress/ClsUnixCompress.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/vnHelpers.h"
#include "encoding/ContentCoding.h"
#include "io/ClsDateTime.h"
#include "io/VornSysTime.h"
#include "test_compress_util.h"

namespace {

using ctest::Bytes;

// An XString that a test can build from a std::string and compare through str(). The text passes
// through c_str(), so it ends at the first zero byte; data that may hold zeros belongs in DB. The
// empty constructor is spelled out because the other one removes the implicit default, and the
// tests declare many empty outputs.
struct XS : XString {
    XS() {}
    explicit XS(const std::string& utf8) { setFromUtf8(utf8.c_str()); }
    std::string str() { return getUtf8(); }
};

// The byte counterpart of XS. Both converting constructors go through a Bytes range and not a C
// string, so zero bytes in the input count as data. bytes() hands back a copy that can be compared
// with ==.
struct DB : DataBuffer {
    DB() {}
    explicit DB(const Bytes& b) { ctest::setDb(*this, b); }
    explicit DB(const std::string& s) { ctest::setDb(*this, Bytes(s.begin(), s.end())); }
    Bytes bytes() const { return ctest::toBytes(*this); }
};

// Joins two byte strings so that concatenated members read as gzA + gzB. The left operand is taken
// by value and extended, which leaves the caller's vector as it was.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each test gets its own Gzip object and its own temporary directory. Within a test, obj is shared
// by compress(), uncompress() and log(), so properties set on it, or filled in by reading a
// member, are still there at the next call. Tests that must prove a value came from the data use a
// second object.
class GzipClass : public ::testing::Test {
protected:
    void SetUp() override
    {
        obj = ClsGzip::createNewCls();
        ASSERT_NE(obj, nullptr);
        dir = vorntest::makeTempDir("vn-gzcls");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        // cwd is empty unless enterDir() ran. The process has to step out of dir before removeTree
        // deletes it, or later tests in the same process would start in a directory that no longer
        // exists.
        if (!cwd.empty()) {
            EXPECT_EQ(chdir(cwd.c_str()), 0);
        }
        obj->deleteSelf();
        vorntest::removeTree(dir);
    }
    std::string path(const std::string& name) { return dir + "/" + name; }
    // The object's LastErrorText as a string. Where it is streamed into an assertion, it is
    // evaluated on failure, so it must be read before another call on obj can replace the text.
    std::string log()
    {
        XString out;
        obj->get_LastErrorText(out);
        return out.getUtf8();
    }
    bool logHas(const std::string& s) { return log().find(s) != std::string::npos; }
    // Runs in dir, so that names the reader chooses land there.
    void enterDir()
    {
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof(buf)), nullptr);
        cwd = buf;
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    // Compresses with the gzip program as an independent writer. The data arrives on standard
    // input, so gzip knows no file name and stores none; a test that needs a stored name runs gzip
    // on a file itself. The tool.* files are overwritten at each call.
    Bytes gzipTool(const Bytes& in, const std::string& flags = "-c")
    {
        ctest::writeFile(path("tool.in"), in);
        bool ok = false;
        vorntest::runCommand("gzip " + flags + " < '" + path("tool.in") + "' > '" + path("tool.out") + "'", &ok);
        EXPECT_TRUE(ok);
        return vorntest::readFile(path("tool.out"));
    }
    // Decompresses with the gzip program, so that a mistake shared by the class's own writer and
    // reader would still show. The result is gzip's exit status; out is filled from whatever gzip
    // wrote, even when it failed.
    bool gunzipTool(const Bytes& gz, Bytes& out)
    {
        ctest::writeFile(path("tool.gz"), gz);
        bool ok = false;
        vorntest::runCommand("gzip -dc < '" + path("tool.gz") + "' > '" + path("tool.raw") + "'", &ok);
        out = vorntest::readFile(path("tool.raw"));
        return ok;
    }
    // Uses EXPECT and not ASSERT because gtest's ASSERT macros return without a value and so
    // cannot stand in a function that returns Bytes. After a failure the caller still gets what
    // was written, hence the size checks before some tests index into it.
    Bytes compress(const Bytes& in)
    {
        DB src(in), out;
        EXPECT_TRUE(obj->CompressMemory(src, out, nullptr)) << log();
        return out.bytes();
    }
    // Reports the outcome instead of asserting it, since the tests of damaged data want false. dst
    // is new at each call, so output from an earlier call never mixes into out.
    bool uncompress(const Bytes& gz, Bytes& out)
    {
        DB src(gz), dst;
        bool ok = obj->UncompressMemory(src, dst, nullptr);
        out = dst.bytes();
        return ok;
    }

    ClsGzip* obj = nullptr;
    std::string dir;
    std::string cwd;
};

TEST_F(GzipClass, FreshObjectWritesAPlainMemberGzipReads)
{
    Bytes gz = compress(ctest::strBytes("abc"));
    // Ten header bytes and eight trailer bytes make 18; with fewer, the two slices below would
    // overlap or run outside the vector.
    ASSERT_GE(gz.size(), 18u);
    // ID, CM 8, FLG 0, MTIME 0, XFL 0, OS 11; the trailer is CRC32, ISIZE.
    EXPECT_EQ(vorntest::toHex(Bytes(gz.begin(), gz.begin() + 10)), "1f8b080000000000000b");
    // Both trailer fields are little-endian: the CRC-32 of "abc" is 352441C2, stored as c2 41 24
    // 35, and the length 3 is stored as 03 00 00 00.
    EXPECT_EQ(vorntest::toHex(Bytes(gz.end() - 8, gz.end())), "c241243503000000");
    Bytes back;
    ASSERT_TRUE(gunzipTool(gz, back));
    EXPECT_EQ(back, ctest::strBytes("abc"));

    // Levels outside 0 to 9 are clamped, not refused: -5 becomes 0 and 12 becomes 9.
    obj->put_CompressionLevel(-5);
    EXPECT_EQ(obj->get_CompressionLevel(), 0);
    obj->put_CompressionLevel(12);
    EXPECT_EQ(obj->get_CompressionLevel(), 9);
}

TEST_F(GzipClass, HeaderFieldsAreWrittenAndReadBack)
{
    XS name("report.txt"), comment("made by a test");
    // One well-formed subfield: the two ID bytes A and B, a little-endian length of 4, then four
    // data bytes.
    DB extra(Bytes{'A', 'B', 4, 0, 1, 2, 3, 4});
    obj->put_Filename(name);
    obj->put_Comment(comment);
    obj->put_ExtraData(extra);
    XS date("Tue, 14 Nov 2023 22:13:20 GMT");
    obj->put_LastModStr(date);
    Bytes gz = compress(ctest::textBytes(5000, 1));
    EXPECT_EQ(gz[3], 0x1C);   // FEXTRA, FNAME, FCOMMENT
    // MTIME starts at offset 4 of the header; 1700000000 is the Unix time of the date string set
    // above.
    EXPECT_EQ(vnGetUnaligned32(true, &gz[4]), 1700000000u);
    Bytes back;
    ASSERT_TRUE(gunzipTool(gz, back));
    EXPECT_EQ(back, ctest::textBytes(5000, 1));

    // A second object, because obj already holds these values from the setters; here they can only
    // come from the bytes.
    ClsGzip* other = ClsGzip::createNewCls();
    DB in(gz);
    EXPECT_TRUE(other->ExamineMemory(in));
    XS n, c;
    DB e;
    other->get_Filename(n);
    other->get_Comment(c);
    other->get_ExtraData(e);
    EXPECT_EQ(n.str(), "report.txt");
    EXPECT_EQ(c.str(), "made by a test");
    EXPECT_EQ(e.bytes(), extra.bytes());
    XS lm;
    other->get_LastModStr(lm);
    VornSysTime st;
    other->get_LastMod(st);
    EXPECT_EQ(st.toUnixTime_gmt(), 1700000000u) << lm.str();
    DB notGzip(ctest::strBytes("not gzip data at all"));
    EXPECT_FALSE(other->ExamineMemory(notGzip));
    other->deleteSelf();
}

// A member with every optional field, FHCRC included, as python writes it.
TEST_F(GzipClass, EveryOptionalFieldFromPythonIsHonoured)
{
    bool ok = false;
    // The flag byte 0x1e is FHCRC 2 + FEXTRA 4 + FNAME 8 + FCOMMENT 16, and the fields follow in
    // the order the format fixes: extra, name, comment, header CRC. The header CRC is the low 16
    // bits of the CRC-32 over all header bytes before it, so the script must add it last.
    std::string hex = vorntest::runPython(
        "import zlib,struct,binascii; d=b\"hello, world \"*100; "
        "c=zlib.compressobj(6,zlib.DEFLATED,-15); body=c.compress(d)+c.flush(); "
        "h=b\"\\x1f\\x8b\\x08\\x1e\"+struct.pack(\"<I\",1234567890)+b\"\\x00\\x03\"; "
        "h+=struct.pack(\"<H\",6)+b\"XY\\x02\\x00ab\"+b\"name.bin\\x00\"+b\"a comment\\x00\"; "
        "h+=struct.pack(\"<H\",zlib.crc32(h)&0xffff); "
        "print(binascii.hexlify(h+body+struct.pack(\"<II\",zlib.crc32(d),len(d))).decode())",
        &ok);
    ASSERT_TRUE(ok);
    Bytes gz = vorntest::fromHex(hex);
    Bytes out;
    ASSERT_TRUE(uncompress(gz, out)) << log();
    std::string want;
    for (int i = 0; i < 100; ++i)
        want += "hello, world ";
    EXPECT_EQ(out, ctest::strBytes(want));
    XS n, c;
    DB e;
    obj->get_Filename(n);
    obj->get_Comment(c);
    obj->get_ExtraData(e);
    EXPECT_EQ(n.str(), "name.bin");
    EXPECT_EQ(c.str(), "a comment");
    // 58 59 is XY, 02 00 the subfield length and 61 62 its data. The property holds the six bytes
    // of the field without the two-byte XLEN in front of them.
    EXPECT_EQ(vorntest::toHex(e.bytes()), "585902006162");
    EXPECT_TRUE(logHas("storedCrc"));
    VornSysTime st;
    obj->get_LastMod(st);
    EXPECT_EQ(st.toUnixTime_gmt(), 1234567890u);
}

TEST_F(GzipClass, EveryMemberOfConcatenatedDataIsRead)
{
    Bytes a = ctest::textBytes(30000, 2), b = ctest::randomBytes(20000, 3);
    Bytes gzA = gzipTool(a, "-c -n");
    // The second member carries a name, as `gzip -c file` writes it.
    ctest::writeFile(path("second.dat"), b);
    // gzip runs inside dir so that it is given, and stores, the bare name second.dat.
    bool ok = false;
    vorntest::runCommand("cd '" + dir + "' && gzip -c second.dat > second.gz", &ok);
    ASSERT_TRUE(ok);
    Bytes gzB = vorntest::readFile(path("second.gz"));
    Bytes out;
    ASSERT_TRUE(uncompress(gzA + gzB, out)) << log();
    EXPECT_EQ(out, a + b);
    XS n;
    obj->get_Filename(n);
    // The first member was made with -n from standard input and has no name, so this name shows
    // that the second member's header was parsed too, not just skipped.
    EXPECT_EQ(n.str(), "second.dat");

    // Junk before the first member is skipped; bytes after the last member
    // that hold no further member are ignored.
    Bytes junk = ctest::strBytes("junk ") + gzA + ctest::strBytes("trailing bytes");
    ASSERT_TRUE(uncompress(junk, out)) << log();
    EXPECT_EQ(out, a);
    // A thousand zeros after the trailer are padding, not the start of a broken member, so the
    // result is still a alone.
    Bytes zeros = gzA + Bytes(1000, 0);
    ASSERT_TRUE(uncompress(zeros, out)) << log();
    EXPECT_EQ(out, a);
}

// One damaged input and a fragment of the reason expected in the log; name labels the row in
// failure output.
struct BadCase {
    const char* name;
    Bytes data;
    const char* message;
};

TEST_F(GzipClass, DamagedDataFailsWithItsReason)
{
    Bytes data = ctest::textBytes(40000, 4);
    Bytes gz = gzipTool(data, "-c -n");
    Bytes badCrc = gz;
    // The CRC-32 begins eight bytes from the end and ISIZE four bytes from the end. The last byte
    // is the highest of ISIZE, so flipping its lowest bit below makes the announced size wrong by
    // 16,777,216.
    badCrc[gz.size() - 8] ^= 1;
    Bytes badSize = gz;
    badSize[gz.size() - 1] ^= 1;
    Bytes noTrailer(gz.begin(), gz.end() - 8);
    // Cutting four bytes leaves the CRC-32 whole and removes ISIZE.
    Bytes halfTrailer(gz.begin(), gz.end() - 4);
    // The first member is intact here and in secondCut, so success on the first member must not
    // hide the failure of the second.
    Bytes secondBad = gz + badCrc;
    Bytes secondCut = gz + Bytes(gz.begin(), gz.begin() + static_cast<long>(gz.size() / 2));
    Bytes body = gz;
    // A flipped bit in the middle may break the deflate codes or merely change the output, which
    // the CRC-32 then catches, so this row is not tied to one reason.
    body[gz.size() / 2] ^= 0x10;
    Bytes pk = ctest::strBytes("PK\x03\x04 something");
    Bytes method = gz;
    method[2] = 9;
    // FEXTRA announcing 65,535 bytes that are not there; FNAME with no end.
    Bytes hugeExtra = {0x1F, 0x8B, 8, 0x04, 0, 0, 0, 0, 0, 3, 0xFF, 0xFF};
    hugeExtra.resize(hugeExtra.size() + 1000, 'x');
    Bytes endlessName = {0x1F, 0x8B, 8, 0x08, 0, 0, 0, 0, 0, 3};
    // Three mebibytes of name without a terminator: the reader has to give up at the end of the
    // data.
    endlessName.resize(endlessName.size() + (3 << 20), 'n');
    const BadCase cases[] = {
        {"extra field longer than the data", hugeExtra, "Failed to get extra data"},
        {"a name without its 0 byte", endlessName, "Failed to get filename"},
        {"wrong CRC-32", badCrc, "GZip CRC32 does not match the decompressed data"},
        {"wrong ISIZE", badSize, "GZip ISIZE does not match the decompressed size"},
        {"no trailer", noTrailer, "End of stream encountered prior to CRC32 and ISIZE."},
        {"half a trailer", halfTrailer, "Failed to get CRC32 and ISIZE"},
        {"damaged second member", secondBad, "GZip CRC32 does not match"},
        {"second member cut short", secondCut, "End of stream encountered prior to CRC32 and ISIZE."},
        {"damaged body", body, ""},
        {"a zip archive", pk, "This is a zip archive, not a GZIP."},
        {"compression method 9", method, "Invalid GZip compression method"},
        {"empty", Bytes(), "Failed to get 1st gzip signature bytes"},
        {"9 bytes", Bytes(gz.begin(), gz.begin() + 9), "Failed to get gzip signature"},
        {"1F 9B", Bytes{0x1F, 0x9B, 8, 0, 0, 0, 0, 0, 0, 3}, "Invalid GZip ID"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        EXPECT_FALSE(uncompress(c.data, out));
        EXPECT_TRUE(logHas(c.message)) << log();
        EXPECT_TRUE(logHas("Failed."));
    }

    // Cut at every length: never a success, never a crash.
    Bytes small = gzipTool(ctest::textBytes(3000, 5), "-c");
    // n stops one short of the full size, since the whole member is valid. The cuts fall in the
    // header, in the deflate data and in the trailer.
    for (size_t n = 0; n < small.size(); ++n) {
        Bytes out;
        EXPECT_FALSE(uncompress(Bytes(small.begin(), small.begin() + static_cast<long>(n)), out)) << n;
    }
}

TEST_F(GzipClass, AnEmptyExtraFieldIsAccepted)
{
    // RFC 1952 allows FEXTRA with XLEN 0, and gzip reads it.
    Bytes gz = gzipTool(ctest::strBytes("payload"), "-c -n");
    // With -n the flag byte is 0 and the deflate data starts at byte 10. Setting FEXTRA therefore
    // calls for XLEN exactly there, so two zero bytes go between header and data.
    Bytes withExtra(gz.begin(), gz.begin() + 10);
    withExtra[3] |= 0x04;
    withExtra.push_back(0);
    withExtra.push_back(0);
    withExtra.insert(withExtra.end(), gz.begin() + 10, gz.end());
    Bytes tool;
    // gzip reads the handmade member first, which shows that the test data itself is valid.
    ASSERT_TRUE(gunzipTool(withExtra, tool));
    Bytes out;
    ASSERT_TRUE(uncompress(withExtra, out)) << log();
    EXPECT_EQ(out, ctest::strBytes("payload"));
}

TEST_F(GzipClass, FileFormsAndOutputNames)
{
    enterDir();
    ctest::writeFile("in.txt", ctest::textBytes(70000, 6));
    ASSERT_EQ(mkdir("logs", 0755), 0);
    XS in("in.txt"), gzPath("logs/x.gz");
    ASSERT_TRUE(obj->CompressFile(in, gzPath, nullptr)) << log();
    XS stored;
    obj->get_Filename(stored);
    // Compressing a file records its name, which then travels in the member's header.
    EXPECT_EQ(stored.str(), "in.txt");
    Bytes back;
    ASSERT_TRUE(gunzipTool(vorntest::readFile("logs/x.gz"), back));
    EXPECT_EQ(back, ctest::textBytes(70000, 6));

    struct NameCase {
        const char* input;
        const char* storedName;   // null: no FNAME
        const char* written;
    };
    // Without a stored name, a .gz ending is dropped and the file lands beside the archive:
    // logs/x.gz gives logs/x. Other endings, .Gz with its capital among them, give ungzip.dat. A
    // stored name loses its directories, so ../up/b.txt gives b.txt, and an unusable one such as
    // .. falls back on the archive: w.gz gives w.
    const NameCase cases[] = {
        {"logs/x.gz", nullptr, "logs/x"},
        {"x.tgz", nullptr, "ungzip.dat"},
        {"x.Gz", nullptr, "ungzip.dat"},
        {"y.gz", "../up/b.txt", "b.txt"},
        {"z.gz", "/etc/passwd", "passwd"},
        {"w.gz", "..", "w"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.input);
        ClsGzip* w = ClsGzip::createNewCls();
        if (c.storedName) {
            XS n(c.storedName);
            w->put_Filename(n);
        }
        DB data(ctest::strBytes(c.input)), gz;
        ASSERT_TRUE(w->CompressMemory(data, gz, nullptr));
        w->deleteSelf();
        ctest::writeFile(c.input, gz.bytes());
        XS src(c.input), none;
        ASSERT_TRUE(obj->UncompressFile(src, none, nullptr)) << log();
        // Each archive contains its own input name, so a file left by another row could not pass
        // here.
        EXPECT_EQ(vorntest::readFile(c.written), ctest::strBytes(c.input));
        if (!c.storedName && std::string(c.written) == "ungzip.dat") {
            XS f;
            obj->get_Filename(f);
            EXPECT_EQ(f.str(), "ungzip.dat");
        }
        // Two rows write ungzip.dat; removing it lets each start without a file of that name.
        unlink(c.written);
    }
}

// A member's stored name, forged in the test, as the file UncompressFile
// writes with no destination: one file name in the current directory, never
// the archive being read nor a directory, and Filename names it. GNU gzip -N,
// which keeps only the text after the last '/', writes the same file for
// the names it takes that way.
TEST_F(GzipClass, StoredNamesBecomeOneFileInTheCurrentDirectory)
{
    // stored goes into the header, written is the file expected in the sandbox, and sameAsGzipN
    // marks the rows also run through gzip -N for comparison.
    struct StoredCase {
        const char* label;
        std::string stored;
        std::string written;
        bool sameAsGzipN;
    };
    // Control bytes and | become an underscore while ? is dropped, so a|b?.txt gives a_b.txt. A
    // name already taken by the archive or a directory gets _1 before its extension. The long name
    // has 296 + 4 = 300 bytes and is cut to 251 + 4 = 255, the usual limit for one file name, with
    // .txt kept.
    const std::vector<StoredCase> cases = {
        {"plain", "plain.txt", "plain.txt", true},
        {"climb", "../../top.txt", "top.txt", true},
        {"absolute", "/etc/passwd", "passwd", true},
        {"backslashes", "C:\\dir\\f.txt", "f.txt", false},
        {"control byte", "x\x01y.txt", "x_y.txt", false},
        {"terminal escape", "x\x1b[31my.txt", "x_[31my.txt", false},
        {"reserved characters", "a|b?.txt", "a_b.txt", false},
        {"the archive itself", "in.gz", "in_1.gz", false},
        {"a directory's name", "dir", "dir_1", false},
        {"300 bytes", std::string(296, 's') + ".txt", std::string(251, 's') + ".txt", false},
        // Nothing usable: named after the archive, as without a stored name.
        {"dot", ".", "in", false},
        {"dot dot", "..", "in", false},
        {"directory only", "sub/", "in", false},
        {"only a question mark", "?", "in", false},
    };
    // This test moves into a new sandbox for each row and returns by hand, so it keeps the
    // starting directory itself instead of calling enterDir().
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.label);
        ClsGzip* w = ClsGzip::createNewCls();
        XS n(c.stored);
        w->put_Filename(n);
        DB data(std::string("stored ") + c.label), gz;
        ASSERT_TRUE(w->CompressMemory(data, gz, nullptr));
        w->deleteSelf();

        saved_parts::Sandbox box("gz-stored");
        ctest::writeFile(box.folder() + "/in.gz", gz.bytes());
        ASSERT_EQ(mkdir((box.folder() + "/dir").c_str(), 0700), 0);
        // The mark comes after the archive and the directory are in place and before the call
        // under test, so the setup is not taken for its effect.
        box.mark();
        ASSERT_EQ(chdir(box.folder().c_str()), 0);
        XS in("in.gz"), none;
        bool ok = obj->UncompressFile(in, none, nullptr);
        // Going back comes before the check of ok: a failed ASSERT leaves the function at once and
        // would strand the process inside the sandbox.
        EXPECT_EQ(chdir(here), 0);
        ASSERT_TRUE(ok) << log();
        box.expectOutsideUnchanged(c.label);
        auto files = box.files();
        // The archive and one output file; the directory dir is not counted.
        EXPECT_EQ(files.size(), 2u);
        const Bytes archive = gz.bytes();
        EXPECT_EQ(files["in.gz"], std::string(archive.begin(), archive.end()));
        EXPECT_EQ(files[c.written], std::string("stored ") + c.label);
        // Rows that end in "in" took their name from the archive, so Filename is compared only
        // where the stored name supplied the file's name.
        if (c.written != "in") {
            XS f;
            obj->get_Filename(f);
            EXPECT_EQ(f.str(), c.written);
        }
        if (c.sameAsGzipN) {
            // The same archive in a sandbox of its own: -N makes gzip use the stored name and -k
            // keeps the archive.
            saved_parts::Sandbox peer("gz-stored-peer");
            ctest::writeFile(peer.folder() + "/in.gz", gz.bytes());
            bool toolOk = false;
            vorntest::runCommand("cd '" + peer.folder() + "' && gzip -dNk in.gz", &toolOk);
            EXPECT_TRUE(toolOk);
            EXPECT_EQ(peer.files()[c.written], std::string("stored ") + c.label);
        }
    }

    // The Unix-compress class names no file from the data: an empty
    // destination writes nothing.
    saved_parts::Sandbox box("gz-stored-z");
    ClsGzip* w = ClsGzip::createNewCls();
    XS n("../../z.txt");
    w->put_Filename(n);
    DB data(std::string("z")), gz;
    ASSERT_TRUE(w->CompressMemory(data, gz, nullptr));
    w->deleteSelf();
    ctest::writeFile(box.folder() + "/in.Z", gz.bytes());
    box.mark();
    ASSERT_EQ(chdir(box.folder().c_str()), 0);
    ClsUnixCompress* uc = ClsUnixCompress::createNewCls();
    XS in("in.Z"), none;
    EXPECT_FALSE(uc->UncompressFile(in, none, nullptr));
    uc->deleteSelf();
    EXPECT_EQ(chdir(here), 0);
    box.expectOutsideUnchanged("UnixCompress");
    EXPECT_EQ(box.files().size(), 1u);
}

TEST_F(GzipClass, ModificationTimesOfDecompressedFiles)
{
    XS date("Tue, 14 Nov 2023 22:13:20 GMT");
    obj->put_LastModStr(date);
    DB data(ctest::strBytes("dated")), gz;
    ASSERT_TRUE(obj->CompressMemory(data, gz, nullptr));
    XS out(path("dated.txt"));
    ASSERT_TRUE(obj->UncompressMemToFile(gz, out, nullptr)) << log();
    struct stat st;
    ASSERT_EQ(stat(path("dated.txt").c_str(), &st), 0);
    // The file takes its time from the member's MTIME, not from the moment it was written.
    EXPECT_EQ(st.st_mtime, 1700000000);

    obj->put_UseCurrentDate(true);
    XS out2(path("now.txt"));
    ASSERT_TRUE(obj->UncompressMemToFile(gz, out2, nullptr));
    ASSERT_EQ(stat(path("now.txt").c_str(), &st), 0);
    // The same data with UseCurrentDate set: the stored time no longer applies. One day past it is
    // enough to tell the two apart, provided the machine's clock is right.
    EXPECT_GT(st.st_mtime, 1700000000 + 86400);
}

TEST_F(GzipClass, TextAndEncodedForms)
{
    XS abc("abc"), utf8("utf-8"), bom("bom:utf-8"), b64("base64");
    DB viaText, viaBytes, withBom;
    ASSERT_TRUE(obj->CompressString(abc, utf8, viaText, nullptr));
    DB raw(ctest::strBytes("abc"));
    ASSERT_TRUE(obj->CompressMemory(raw, viaBytes, nullptr));
    // "abc" is the same three bytes in UTF-8, and neither call has a name or date to store, so the
    // members must match byte for byte.
    EXPECT_EQ(viaText.bytes(), viaBytes.bytes());
    ASSERT_TRUE(obj->CompressString(abc, bom, withBom, nullptr));
    Bytes back;
    ASSERT_TRUE(gunzipTool(withBom.bytes(), back));
    // The literal is split because a hex escape takes in every hex digit that follows; joined,
    // \xBF would swallow abc.
    EXPECT_EQ(back, ctest::strBytes("\xEF\xBB\xBF" "abc"));

    XS hello("hello"), deflated, inflated;
    ASSERT_TRUE(obj->DeflateStringENC(hello, utf8, b64, deflated));
    ASSERT_TRUE(obj->InflateStringENC(deflated, utf8, b64, inflated));
    EXPECT_EQ(inflated.str(), "hello");
    XS notGzip;
    // DeflateStringENC writes bare deflate data without a gzip header, so the gzip reader must
    // refuse what InflateStringENC just accepted.
    EXPECT_FALSE(obj->UncompressStringENC(deflated, utf8, b64, notGzip));

    XS enc, twice;
    ASSERT_TRUE(obj->CompressStringENC(hello, utf8, b64, enc));
    ASSERT_TRUE(obj->CompressStringENC(hello, utf8, b64, enc));   // replaces
    ASSERT_TRUE(obj->UncompressStringENC(enc, utf8, b64, twice));
    ASSERT_TRUE(obj->UncompressStringENC(enc, utf8, b64, twice));   // appends
    EXPECT_EQ(twice.str(), "hellohello");

    XS unknown("no-such-charset"), kept("kept");
    // An unknown charset does not fail the call; the output string simply keeps what it had.
    EXPECT_TRUE(obj->UncompressString(viaBytes, unknown, kept, nullptr));
    EXPECT_EQ(kept.str(), "kept");

    XS hex("hex"), hexText;
    DB bytes(ctest::strBytes("\x01\xAB")), decoded;
    ASSERT_TRUE(obj->Encode(bytes, hex, hexText));
    EXPECT_EQ(hexText.str(), "01AB");
    ASSERT_TRUE(obj->Decode(hexText, hex, decoded));
    EXPECT_EQ(decoded.bytes(), bytes.bytes());
}

TEST_F(GzipClass, XfdlForms)
{
    bool ok = false;
    // gzip data of an XML form declaring UTF-8, base64 after a first line.
    std::string gzForm = vorntest::runPython(
        "import gzip,base64; x=\"<?xml version=\\\"1.0\\\" encoding=\\\"UTF-8\\\"?><f>\\u00e9</f>\".encode(\"utf-8\"); "
        "print(\"application/vnd.xfdl; content-encoding=\\\"base64-gzip\\\"\"); "
        "print(base64.encodebytes(gzip.compress(x)).decode(), end=\"\")",
        &ok);
    ASSERT_TRUE(ok);
    XS form(gzForm), xml;
    ASSERT_TRUE(obj->XfdlToXml(form, xml)) << log();
    EXPECT_EQ(xml.str(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><f>\xC3\xA9</f>");

    // asc-gzip blocks: 2-byte lengths, 2 skipped bytes, raw deflate.
    std::string asc = vorntest::runPython(
        "import zlib,struct,base64; x=b\"<f>\\xe9</f>\"; c=zlib.compressobj(6,zlib.DEFLATED,-15); "
        "d=b\"\\x78\\x9c\"+c.compress(x)+c.flush(); blk=struct.pack(\">HH\",len(d),len(x))+d; "
        "print(\"application/vnd.xfdl; content-encoding=\\\"asc-gzip\\\"\"); "
        "print(base64.b64encode(blk).decode())",
        &ok);
    ASSERT_TRUE(ok);
    XS ascForm(asc), ascXml;
    ASSERT_TRUE(obj->XfdlToXml(ascForm, ascXml)) << log();
    EXPECT_EQ(ascXml.str(), "<f>\xC3\xA9</f>");   // windows-1252 without a declaration

    XS empty("asc-gzip\nAAAAAA=="), none;
    EXPECT_FALSE(obj->XfdlToXml(empty, none));
    EXPECT_TRUE(logHas("memory allocation failed (asc-gzip)."));

    Bytes gz = compress(ctest::strBytes("<a/>"));
    StringBuffer b64;
    ContentCoding::encodeBase64_noCrLf(gz.data(), static_cast<unsigned>(gz.size()), b64);
    // Base64 alone, with no first line and no line end: it is still decoded, and the log notes the
    // missing line feed.
    XS noLf(b64.getString()), plain;
    ASSERT_TRUE(obj->XfdlToXml(noLf, plain)) << log();
    EXPECT_EQ(plain.str(), "<a/>");
    EXPECT_TRUE(logHas("No LF found?"));
}

TEST_F(GzipClass, DatesThroughObjects)
{
    XS date("Tue, 14 Nov 2023 22:13:20 GMT");
    obj->put_LastModStr(date);
    // The test releases this object itself with deleteSelf(), after SetDt has used it.
    ClsDateTime* dt = obj->GetDt();
    ASSERT_NE(dt, nullptr);
    VornSysTime copy;
    copy.copyFrom(dt->getVornSysTime());
    EXPECT_EQ(copy.toUnixTime_gmt(), 1700000000u);
    ClsGzip* other = ClsGzip::createNewCls();
    EXPECT_TRUE(other->SetDt(*dt));
    XS s1, s2;
    obj->get_LastModStr(s1);
    other->get_LastModStr(s2);
    EXPECT_EQ(s1.str(), s2.str());
    DB data(ctest::strBytes("x")), gz;
    ASSERT_TRUE(other->CompressMemory(data, gz, nullptr));
    // Checks the written header as well as the property: the date given through SetDt must reach
    // MTIME at offset 4.
    EXPECT_EQ(vnGetUnaligned32(true, gz.getData2() + 4), 1700000000u);
    dt->deleteSelf();
    other->deleteSelf();
}

TEST_F(GzipClass, UnTarGzNeedsTheHeaderAtTheStart)
{
    ctest::writeFile(path("src/a.txt"), ctest::strBytes("a"));
    bool ok = false;
    // Builds a.tgz and a copy with a single X in front. echo ends its text with a newline, hence
    // "hi\n" below.
    vorntest::runCommand("mkdir -p '" + dir + "/src' && echo hi > '" + dir + "/src/a.txt' && tar -C '" + dir +
                             "/src' -czf '" + dir + "/a.tgz' a.txt && (printf X; cat '" + dir + "/a.tgz') > '" +
                             dir + "/junk.tgz'",
                         &ok);
    ASSERT_TRUE(ok);
    XS tgz(path("a.tgz")), junk(path("junk.tgz")), to(path("out/deep")), none;
    ASSERT_TRUE(obj->UnTarGz(tgz, to, true, nullptr)) << log();
    EXPECT_EQ(vorntest::readFile(path("out/deep/a.txt")), ctest::strBytes("hi\n"));
    // One byte before the header is enough for UnTarGz to refuse the file, whereas UncompressFile
    // below skips the same byte and finds the member.
    EXPECT_FALSE(obj->UnTarGz(junk, to, true, nullptr));
    EXPECT_TRUE(logHas("(unTarGz) Invalid GZip ID"));
    XS dest(path("junk.out"));
    EXPECT_TRUE(obj->UncompressFile(junk, dest, nullptr)) << log();
}

}  // namespace
