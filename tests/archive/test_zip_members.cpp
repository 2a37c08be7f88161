// ZIP members as their records write them, each case read by this library
// (the entry objects, Inflate, Extract) beside Info-ZIP unzip and python's
// zipfile: a 32-bit size of 0xFFFFFFFF with no ZIP64 field, a Unicode Path
// field whose CRC-32 does not match the name, an end record whose count
// disagrees with the central directory, a directory entry that carries
// data, and libarchive's ZIP test archives.
#include <gtest/gtest.h>

#include "archive/ClsZip.h"
#include "archive/ClsZipEntry.h"
#include "zip_test_util.h"

using namespace ziptest;

namespace {

// Helpers of the python scripts: make() an archive of (name, data, extra)
// members, p16/p32 field writers, the signatures, and OUT.
const char* const kZipBuilder = R"PY(
import io, struct, sys, zipfile, zlib
OUT = sys.argv[1]
LOCAL, CENTRAL, END = b'PK\x03\x04', b'PK\x01\x02', b'PK\x05\x06'
def make(members, method=zipfile.ZIP_DEFLATED):
    bio = io.BytesIO()
    z = zipfile.ZipFile(bio, 'w', method)
    for m in members:
        i = zipfile.ZipInfo(m[0], (2024, 1, 1, 0, 0, 0))
        i.external_attr = 0o644 << 16
        i.compress_type = method
        if len(m) > 2:
            i.extra = m[2]
        z.writestr(i, m[1])
    z.close()
    return bytearray(bio.getvalue())
def p16(b, off, v):
    b[off:off + 2] = struct.pack('<H', v)
def p32(b, off, v):
    b[off:off + 4] = struct.pack('<I', v)
def unicode_path(name, crc):
    u = name.encode()
    return struct.pack('<HHB', 0x7075, 5 + len(u), 1) + struct.pack('<I', crc) + u
)PY";

const std::string kData500 = [] {
    std::string s;
    for (int i = 0; s.size() < 500; ++i)
        s += "line " + std::to_string(i) + "\n";
    return s.substr(0, 500);
}();

struct Reader {
    bool ok = false;
    std::map<std::string, std::string> tree;
    std::string log;
};

class ZipMembers : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-zipmembers");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        if (zip)
            zip->deleteSelf();
        vorntest::removeTree(dir);
    }

    std::string build(const std::string& script)
    {
        return buildWithPython(dir, "case.zip", std::string(kZipBuilder) + "D500 = b'" + kData500Escaped() + "'\n",
                               script);
    }
    static std::string kData500Escaped()
    {
        std::string out;
        for (char c : kData500)
            out += c == '\n' ? std::string("\\n") : std::string(1, c);
        return out;
    }
    std::string fresh(const std::string& name) { return emptyOutDir(dir, name); }

    bool open(const std::string& archive)
    {
        if (zip)
            zip->deleteSelf();
        zip = ClsZip::createNewCls();
        XS p(archive);
        return zip->OpenZip(p, nullptr);
    }
    Reader extract(const std::string& archive)
    {
        Reader r;
        const std::string d = fresh("lib");
        // Extract starts a log of its own: what opening logged comes first.
        const bool opened = open(archive);
        r.log = lastError(*zip);
        if (opened) {
            XS t(d);
            r.ok = zip->Extract(t, nullptr);
            r.log += lastError(*zip);
        }
        r.tree = snapshot(d);
        return r;
    }
    Reader unzip(const std::string& archive)
    {
        Reader r;
        const std::string d = fresh("unzip");
        r.log = sh("unzip -o -qq " + q(archive) + " -d " + q(d), &r.ok);
        r.tree = snapshot(d);
        return r;
    }
    Reader python(const std::string& archive)
    {
        Reader r;
        const std::string d = fresh("python");
        r.log = pyRun(dir, "import zipfile\nzipfile.ZipFile('" + archive + "').extractall('" + d + "')\n", &r.ok);
        r.tree = snapshot(d);
        return r;
    }
    std::string entryName(int i)
    {
        ClsZipEntry* e = zip->GetEntryByIndex(i);
        if (!e)
            return "<none>";
        XString n;
        e->get_FileName(n);
        e->deleteSelf();
        return n.getUtf8();
    }

    std::string dir;
    ClsZip* zip = nullptr;
};

TEST_F(ZipMembers, ASizeOf0xFFFFFFFFWithoutZip64IsTheValueAsWritten)
{
    // The uncompressed size at the marker in both headers; the data and
    // its CRC-32 are the member's.
    const std::string script = R"PY(
b = make([('z.txt', D500)])
c = b.index(CENTRAL)
p32(b, 22, 0xFFFFFFFF)
p32(b, c + 24, 0xFFFFFFFF)
if BADCRC:
    p32(b, 14, 0x12345678)
    p32(b, c + 16, 0x12345678)
open(OUT, 'wb').write(b)
)PY";
    const std::string archive = build("BADCRC = False\n" + script);
    const std::map<std::string, std::string> want = {{"z.txt", "f:" + kData500}};
    EXPECT_EQ(treeDiff(unzip(archive).tree, want), "") << "unzip";
    EXPECT_EQ(treeDiff(python(archive).tree, want), "") << "python";

    ASSERT_TRUE(open(archive)) << lastError(*zip);
    ClsZipEntry* e = zip->GetEntryByIndex(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->get_UncompressedLength64(), 0xFFFFFFFFLL);   // as python lists it
    DB out;
    EXPECT_TRUE(e->Inflate(out, nullptr)) << lastError(*e);
    EXPECT_EQ(toStr(out.bytes()), kData500);
    e->deleteSelf();
    Reader r = extract(archive);
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_EQ(treeDiff(r.tree, want), "");
    EXPECT_NE(r.log.find("the member's CRC-32 decides"), std::string::npos) << r.log;

    // The CRC-32 is checked: a wrong one fails every road, as unzip and
    // python fail.
    const std::string bad = build("BADCRC = True\n" + script);
    EXPECT_FALSE(unzip(bad).ok);
    EXPECT_FALSE(python(bad).ok);
    Reader rb = extract(bad);
    EXPECT_FALSE(rb.ok);
    EXPECT_NE(rb.log.find("The member's CRC-32 does not match the central directory."), std::string::npos) << rb.log;
    EXPECT_EQ(rb.tree.count("z.txt"), 0u);
    ASSERT_TRUE(open(bad));
    e = zip->GetEntryByIndex(0);
    ASSERT_NE(e, nullptr);
    DB none;
    EXPECT_FALSE(e->Inflate(none, nullptr));
    e->deleteSelf();

    // The compressed size at the marker too: 4 GiB of data past the end of
    // a small file is refused, as python refuses it.
    const std::string both = build(R"PY(
b = make([('z.txt', D500)])
c = b.index(CENTRAL)
p32(b, 18, 0xFFFFFFFF); p32(b, 22, 0xFFFFFFFF)
p32(b, c + 20, 0xFFFFFFFF); p32(b, c + 24, 0xFFFFFFFF)
open(OUT, 'wb').write(b)
)PY");
    EXPECT_FALSE(python(both).ok);
    Reader r2 = extract(both);
    EXPECT_FALSE(r2.ok);
    EXPECT_NE(r2.log.find("The member's data runs past the end of the archive."), std::string::npos) << r2.log;
}

TEST_F(ZipMembers, AUnicodePathFieldCountsOnlyWhenItsCrcMatchesTheName)
{
    const std::string script = R"PY(
crc = zlib.crc32(b'plain.txt') ^ (0 if GOOD else 1)
open(OUT, 'wb').write(make([('plain.txt', b'plain\n', unicode_path('other.txt', crc))]))
)PY";
    for (bool good : {false, true}) {
        SCOPED_TRACE(good ? "matching CRC" : "CRC of another name");
        const std::string archive = build(std::string("GOOD = ") + (good ? "True" : "False") + "\n" + script);
        const std::map<std::string, std::string> want = {{good ? "other.txt" : "plain.txt", "f:plain\n"}};
        EXPECT_EQ(treeDiff(unzip(archive).tree, want), "") << "unzip";
        if (!good) {
            EXPECT_EQ(treeDiff(python(archive).tree, want), "") << "python";
        }
        Reader r = extract(archive);
        EXPECT_TRUE(r.ok) << r.log;
        EXPECT_EQ(treeDiff(r.tree, want), "");
        EXPECT_EQ(entryName(0), good ? "other.txt" : "plain.txt");
        EXPECT_EQ(r.log.find("Unicode Path field does not match") == std::string::npos, good) << r.log;
    }

    // libarchive's archive: two fields with a wrong CRC, one with a right
    // one; each name is the one python and libarchive read.
    const std::string lib = vorntest::dataPath("archive/test_read_format_zip_7075_utf8_paths.zip");
    ASSERT_TRUE(open(lib)) << lastError(*zip);
    bool ok = false;
    const std::string py = pyRun(dir,
                                 "import zipfile\nfor i in zipfile.ZipFile('" + lib +
                                     "').infolist(): print(i.filename)\n",
                                 &ok);
    ASSERT_TRUE(ok) << py;
    std::string names;
    for (int i = 0; i < zip->get_NumEntries(); ++i)
        names += entryName(i) + "\n";
    EXPECT_EQ(names, py);
    EXPECT_EQ(names, "File 1.txt\nFile 2 - \xC3\xB6.txt\nFile 3 - \xC3\xA4.txt\nFile 4 - \xC3\xA5.txt\n");
    Reader r = extract(lib);
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_EQ(r.tree.size(), 4u);
}

TEST_F(ZipMembers, TheCentralDirectoryIsReadToItsSize)
{
    for (int count : {1, 3}) {
        SCOPED_TRACE("end record count " + std::to_string(count));
        const std::string archive = build("b = make([('a.txt', b'a'), ('b.txt', b'b')])\ne = b.rindex(END)\np16(b, e + 8, " +
                                          std::to_string(count) + ")\np16(b, e + 10, " + std::to_string(count) +
                                          ")\nopen(OUT, 'wb').write(b)\n");
        const std::map<std::string, std::string> want = {{"a.txt", "f:a"}, {"b.txt", "f:b"}};
        EXPECT_EQ(treeDiff(unzip(archive).tree, want), "") << "unzip";
        EXPECT_EQ(treeDiff(python(archive).tree, want), "") << "python";
        Reader r = extract(archive);
        EXPECT_TRUE(r.ok) << r.log;
        EXPECT_EQ(treeDiff(r.tree, want), "");
        EXPECT_NE(r.log.find("The end record's entry count differs from the headers in the central directory"),
                  std::string::npos)
            << r.log;
        EXPECT_EQ(zip->get_NumEntries(), 2);
    }
    // A directory size 10 bytes short is refused, as python refuses it:
    // the directory then reads as starting 10 bytes later (after data
    // before the archive), where no header is.
    const std::string shortDir =
        build("b = make([('a.txt', b'a'), ('b.txt', b'b')])\ne = b.rindex(END)\n"
              "p32(b, e + 12, struct.unpack('<I', b[e + 12:e + 16])[0] - 10)\nopen(OUT, 'wb').write(b)\n");
    EXPECT_FALSE(python(shortDir).ok);
    EXPECT_FALSE(open(shortDir));
    EXPECT_NE(lastError(*zip).find("Did not find central file header signature."), std::string::npos)
        << lastError(*zip);
}

TEST_F(ZipMembers, ANameEndingInSlashIsADirectoryWhateverItCarries)
{
    const std::string archive =
        build("open(OUT, 'wb').write(make([('d-data/', b'0123456789'), ('f.txt', b'f')], zipfile.ZIP_STORED))\n");
    const std::map<std::string, std::string> want = {{"d-data", "d"}, {"f.txt", "f:f"}};
    EXPECT_EQ(treeDiff(unzip(archive).tree, want), "") << "unzip";
    EXPECT_EQ(treeDiff(python(archive).tree, want), "") << "python";
    Reader r = extract(archive);
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_EQ(treeDiff(r.tree, want), "");
    EXPECT_NE(r.log.find("A directory entry carries data; the data is ignored."), std::string::npos) << r.log;
    ClsZipEntry* e = zip->GetEntryByIndex(0);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->get_IsDirectory());
    e->deleteSelf();
}

TEST_F(ZipMembers, LibarchiveExtraPaddingArchiveHasNoEndRecord)
{
    // Its end record's signature starts with a NUL: libarchive reads it by
    // its local headers alone; unzip and python, which read the central
    // directory as this library does, refuse it too.
    const std::string archive = vorntest::dataPath("archive/test_read_format_zip_extra_padding.zip");
    EXPECT_FALSE(unzip(archive).ok);
    EXPECT_FALSE(python(archive).ok);
    EXPECT_FALSE(open(archive));
    EXPECT_NE(lastError(*zip).find("Failed to find end-of-central-directory-record."), std::string::npos);
}

}  // namespace
