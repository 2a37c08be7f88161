// Where members are found: an archive with data before it (a script or a
// self-extractor's program), read by the offsets its end record implies as
// Info-ZIP and python read it, also with ZIP64 end records and after
// `zip -A` adjusted the offsets; and members whose stored bytes overlap
// (one member inside another's data), which Info-ZIP and python refuse and
// every reading road here refuses too.
#include <gtest/gtest.h>

#include <memory>

#include "archive/ClsZip.h"
#include "archive/ClsZipEntry.h"
#include "zip_test_util.h"

using namespace ziptest;

namespace {

const char kScript[] = "#!/bin/sh\necho 'a script before the archive'\nexit 0\n";

class ZipPrefixed : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("zipprefix");
        src = dir + "/src";
        writeFileBytes(src + "/a.txt", toBytes("alpha\n"));
        writeFileBytes(src + "/sub/b.bin", pseudoRandom(70000, 3));
        writeFileBytes(src + "/c.txt", toBytes(std::string(5000, 'c')));
        want = snapshot(src);
        writeFileBytes(dir + "/script.sh", toBytes(kScript));
    }
    void TearDown() override { vorntest::removeTree(dir); }

    // zip's archive of the tree (extra options such as -fz), then the
    // script put before it.
    std::string prefixed(const std::string& name, const std::string& options)
    {
        std::string plain = dir + "/" + name + ".plain.zip";
        std::string out = dir + "/" + name + ".zip";
        EXPECT_TRUE(shOk("cd " + q(src) + " && zip -q -r " + options + " " + q(plain) + " ."));
        EXPECT_TRUE(shOk("cat " + q(dir + "/script.sh") + " " + q(plain) + " > " + q(out)));
        return out;
    }

    // The references read every member of it.
    void expectToolsRead(const std::string& path)
    {
        // Info-ZIP warns of the bytes before the archive (exit 1) and reads
        // every member.
        std::string t = sh("unzip -t " + q(path));
        EXPECT_NE(t.find("No errors detected"), std::string::npos) << t;
        std::string out = pyRun(dir, "import zipfile, sys\n"
                                     "z = zipfile.ZipFile(" + pyQuote(path) + ")\n"
                                     "print(sum(len(z.read(n)) for n in z.namelist()))\n");
        EXPECT_EQ(out, "75006\n");
    }

    static std::string pyQuote(const std::string& s) { return "'" + s + "'"; }

    // The archive opened from its file or from memory; null (with a
    // failure) when it does not open.
    static ClsZip* open(const std::string& path, bool fromMemory)
    {
        ClsZip* zip = ClsZip::createNewCls();
        if (!zip)
            return nullptr;
        XS p(path);
        DB data(readAll(path));
        if (fromMemory ? zip->OpenFromMemory(data) : zip->OpenZip(p, nullptr))
            return zip;
        ADD_FAILURE() << lastError(*zip);
        zip->deleteSelf();
        return nullptr;
    }

    // The library's reading of it: open from the file and from memory,
    // extract the whole tree, one member to memory.
    void expectLibraryReads(const std::string& path, const std::string& tag)
    {
        for (int fromMemory = 0; fromMemory < 2; ++fromMemory) {
            SCOPED_TRACE(tag + (fromMemory ? " memory" : " file"));
            ClsZip* zip = open(path, fromMemory != 0);
            ASSERT_NE(zip, nullptr);
            EXPECT_EQ(zip->get_NumEntries(), 4);
            std::string out = dir + "/out_" + tag + std::to_string(fromMemory);
            fs::create_directories(out);
            XS o(out);
            EXPECT_EQ(zip->Unzip(o, nullptr), 3) << lastError(*zip);  // the files
            EXPECT_EQ(treeDiff(snapshot(out), want), "") << lastError(*zip);
            XS name("sub/b.bin");
            ClsZipEntry* e = zip->GetEntryByName(name);
            ASSERT_NE(e, nullptr);
            DB mem;
            EXPECT_TRUE(e->Inflate(mem, nullptr)) << lastError(*e);
            EXPECT_TRUE(mem.bytes() == pseudoRandom(70000, 3));
            e->deleteSelf();
            zip->deleteSelf();
        }
    }

    std::string dir, src;
    std::map<std::string, std::string> want;
};

TEST_F(ZipPrefixed, ScriptBeforeTheArchive)
{
    std::string path = prefixed("script", "");
    // The offsets are the archive's own: the script's bytes are not counted.
    Bytes b = readAll(path);
    ASSERT_EQ(std::string(b.begin(), b.begin() + 9), "#!/bin/sh");
    expectToolsRead(path);
    expectLibraryReads(path, "script");
}

TEST_F(ZipPrefixed, Zip64EndRecordsAfterAScript)
{
    std::string path = prefixed("zip64", "-fz");
    ASSERT_NE(findSig(readAll(path), 0x06064B50), std::string::npos) << "no ZIP64 end record";
    expectToolsRead(path);
    expectLibraryReads(path, "zip64");
}

TEST_F(ZipPrefixed, OffsetsAdjustedByZipA)
{
    std::string path = prefixed("adjusted", "");
    ASSERT_TRUE(shOk("zip -q -A " + q(path)));
    expectToolsRead(path);
    expectLibraryReads(path, "adjusted");
}

TEST_F(ZipPrefixed, RewrittenArchiveIsReadByTheTools)
{
    std::string path = prefixed("rewrite", "");
    ClsZip* zip = ClsZip::createNewCls();
    XS p(path);
    ASSERT_TRUE(zip->OpenZip(p, nullptr)) << lastError(*zip);
    std::string copy = dir + "/copy.zip";
    XS c(copy);
    zip->put_FileName(c);
    EXPECT_TRUE(zip->WriteZipAndClose(nullptr)) << lastError(*zip);
    zip->deleteSelf();
    EXPECT_TRUE(shOk("unzip -tq " + q(copy)));
    std::string out = dir + "/copy_out";
    EXPECT_TRUE(shOk("unzip -q " + q(copy) + " -d " + q(out)));
    EXPECT_EQ(treeDiff(snapshot(out), want), "");
}

// One member's local header and data inside another member's stored
// data: the layout of overlap zip bombs.
const char kOverlapScript[] = R"PY(
import struct, zlib, sys
def local(name, data):
    return struct.pack('<IHHHHHIIIHH', 0x04034b50, 10, 0, 0, 0, 0, zlib.crc32(data), len(data), len(data),
                       len(name), 0) + name
def central(name, data, off):
    return struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 10, 0, 0, 0, 0, zlib.crc32(data), len(data),
                       len(data), len(name), 0, 0, 0, 0, 0, off) + name
bdata = b'inner member data ' * 10
inner = local(b'b.txt', bdata) + bdata
adata = b'A' * 50 + inner + b'Z' * 50
out = local(b'a.txt', adata) + adata
boff = len(local(b'a.txt', adata)) + 50
cd = central(b'a.txt', adata, 0) + central(b'b.txt', bdata, boff)
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 2, 2, len(cd), len(out), 0)
open(sys.argv[1], 'wb').write(out + cd + end)
)PY";

TEST_F(ZipPrefixed, OverlappingMembersRefusedOnEveryRoad)
{
    std::string path = dir + "/overlap.zip";
    writeFileBytes(dir + "/overlap.py", toBytes(kOverlapScript));
    ASSERT_TRUE(shOk("/usr/bin/python3 " + q(dir + "/overlap.py") + " " + q(path)));
    // The references refuse it.
    bool ok = true;
    std::string u = sh("unzip -t " + q(path), &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(u.find("overlapped"), std::string::npos) << u;
    std::string py = pyRun(dir, "import zipfile\n"
                                "z = zipfile.ZipFile('" + path + "')\n"
                                "try:\n"
                                "    z.read('a.txt'); print('read')\n"
                                "except zipfile.BadZipFile as e:\n"
                                "    print('refused')\n");
    EXPECT_EQ(py, "refused\n");

    struct Road {
        const char* name;
        bool (*read)(ClsZip&, ClsZipEntry&, const std::string&);
    };
    const Road roads[] = {
        {"Inflate", [](ClsZip&, ClsZipEntry& e, const std::string&) {
             DB out;
             bool r = e.Inflate(out, nullptr);
             return r || out.getSize() != 0;
         }},
        {"Extract", [](ClsZip&, ClsZipEntry& e, const std::string& d) {
             XS x(d);
             return e.Extract(x, nullptr);
         }},
        {"ExtractInto", [](ClsZip&, ClsZipEntry& e, const std::string& d) {
             XS x(d);
             return e.ExtractInto(x, nullptr);
         }},
        {"UnzipToString", [](ClsZip&, ClsZipEntry& e, const std::string&) {
             XS cs("utf-8"), out;
             return e.UnzipToString(0, cs, out, nullptr);
         }},
        {"UnzipMatching", [](ClsZip& z, ClsZipEntry&, const std::string& d) {
             XS x(d), pat("*.txt");
             return z.UnzipMatching(x, pat, false, nullptr) > 0;
         }},
        {"ExtractMatching", [](ClsZip& z, ClsZipEntry&, const std::string& d) {
             XS x(d), pat("b.txt");
             return z.ExtractMatching(x, pat, nullptr);
         }},
    };
    for (const Road& r : roads) {
        for (const char* member : {"a.txt", "b.txt"}) {
            SCOPED_TRACE(std::string(r.name) + " " + member);
            ClsZip* zip = ClsZip::createNewCls();
            XS p(path);
            ASSERT_TRUE(zip->OpenZip(p, nullptr)) << lastError(*zip);
            XS name(member);
            ClsZipEntry* e = zip->GetEntryByName(name);
            ASSERT_NE(e, nullptr);
            std::string out = dir + "/o_" + r.name + member;
            fs::create_directories(out);
            EXPECT_FALSE(r.read(*zip, *e, out));
            std::string log = lastError(*e) + lastError(*zip);
            EXPECT_NE(log.find("overlap"), std::string::npos) << log;
            EXPECT_TRUE(snapshot(out).empty());
            e->deleteSelf();
            zip->deleteSelf();
        }
    }
}

// A Zip64 extra may give a member any 64-bit local header offset: one past
// any file (near the top of the signed range, or above it so it reads as
// negative) in an archive with a script before it. The archive opens, the
// member with the offset is refused with a log line, the other reads.
const char kFarOffsetScript[] = R"PY(
import struct, zlib, sys
far = int(sys.argv[2])
out = open(sys.argv[3], 'rb').read()
cd = b''
body = b''
for name, data in ((b'good.txt', b'good\n'), (b'far.txt', b'far\n')):
    off = len(body)
    crc = zlib.crc32(data)
    body += struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, 0, 0, 0, crc, len(data), len(data), len(name), 0)
    body += name + data
    extra = b''
    if name == b'far.txt':
        extra = struct.pack('<HHQ', 1, 8, far)
        off = 0xFFFFFFFF
    cd += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 45, 45, 0, 0, 0, 0, crc, len(data), len(data),
                      len(name), len(extra), 0, 0, 0, 0, off) + name + extra
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 2, 2, len(cd), len(body), 0)
open(sys.argv[1], 'wb').write(out + body + cd + end)
)PY";

TEST_F(ZipPrefixed, LocalHeaderOffsetsPastAnyFile)
{
    writeFileBytes(dir + "/far.py", toBytes(kFarOffsetScript));
    for (const char* far : {"9223372036854775807", "9223372036854775700", "4611686018427387905",
                            "9223372036854775808", "18446744073709551615"}) {
        SCOPED_TRACE(far);
        std::string path = dir + "/far" + far + ".zip";
        ASSERT_TRUE(shOk("/usr/bin/python3 " + q(dir + "/far.py") + " " + q(path) + " " + far + " " +
                         q(dir + "/script.sh")));
        for (int fromMemory = 0; fromMemory < 2; ++fromMemory) {
            ClsZip* zip = open(path, fromMemory != 0);
            ASSERT_NE(zip, nullptr);
            ASSERT_EQ(zip->get_NumEntries(), 2);
            XS good("good.txt"), farName("far.txt");
            ClsZipEntry* g = zip->GetEntryByName(good);
            ClsZipEntry* f = zip->GetEntryByName(farName);
            ASSERT_NE(g, nullptr);
            ASSERT_NE(f, nullptr);
            DB mem;
            EXPECT_TRUE(g->Inflate(mem, nullptr)) << lastError(*g);
            EXPECT_TRUE(mem.bytes() == toBytes("good\n"));
            DB none;
            EXPECT_FALSE(f->Inflate(none, nullptr));
            EXPECT_EQ(none.getSize(), 0u);
            std::string log = lastError(*f) + lastError(*zip);
            EXPECT_NE(log.find("Failed to access local file header"), std::string::npos) << log;
            g->deleteSelf();
            f->deleteSelf();
            zip->deleteSelf();
        }
    }
}

}  // namespace
