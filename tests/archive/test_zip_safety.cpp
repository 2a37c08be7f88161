// Hostile and damaged ZIP archives. Names that try to leave the target
// (".." segments, absolute paths, backslashes, a member below a directory
// that is a symbolic link already in the target, a member named like a link
// in the target), through the unzip family and the entry object. Damaged
// archives: a central directory past the end of the file, more entries
// declared than present, a local header that disagrees with the central
// directory, a name that runs past the end, a member that inflates far past
// its recorded size, members that overlap, an unknown method, and the
// archive cut at every length. Each must fail with a log line, quickly and
// in bounded memory, and nothing may appear outside the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "archive/ClsZip.h"
#include "archive/ClsZipEntry.h"
#include "archive/ZipEntryBase.h"
#include "archive/ZipSystem.h"
#include "frame/LogBase.h"
#include "io/Output.h"
#include "RecordingLog.h"
#include "zip_test_util.h"

using namespace ziptest;

namespace {

class ZipSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-zipsafe");
        ASSERT_FALSE(dir.empty());
        outside = dir + "/outside";
        target = dir + "/target";
        fs::create_directories(outside);
        fs::create_directories(target);
        writeFileBytes(outside + "/keep.txt", toBytes("untouched"));
    }
    void TearDown() override { vorntest::removeTree(dir); }

    // An archive written by python's zipfile from (name, data) pairs, the
    // names exactly as given.
    std::string pyZip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& members)
    {
        std::string path = dir + "/" + name;
        std::string code = "import zipfile\nz = zipfile.ZipFile('" + path + "', 'w', zipfile.ZIP_DEFLATED)\n";
        for (const auto& m : members) {
            std::string n;
            for (char c : m.first)
                n += c == '\\' ? std::string("\\\\") : std::string(1, c);
            code += "i = zipfile.ZipInfo('" + n + "')\ni.external_attr = 0o644 << 16\n"
                    "z.writestr(i, b'" + m.second + "')\n";
        }
        code += "z.close()\n";
        bool ok = false;
        std::string out = pyRun(dir, code, &ok);
        EXPECT_TRUE(ok) << out;
        return path;
    }

    // Everything below dir except the target and the outside sentinel.
    std::map<std::string, std::string> outsideTarget()
    {
        auto all = snapshot(dir);
        std::map<std::string, std::string> out;
        for (const auto& e : all) {
            if (e.first.rfind("target", 0) == 0 || e.first == "outside" || e.first == "outside/keep.txt" ||
                (e.first.size() > 4 && e.first.compare(e.first.size() - 4, 4, ".zip") == 0) || e.first == "script.py")
                continue;
            out.insert(e);
        }
        return out;
    }

    ClsZip* open(const std::string& path)
    {
        ClsZip* zip = ClsZip::createNewCls();
        XS p(path);
        EXPECT_TRUE(zip->OpenZip(p, nullptr)) << lastError(*zip);
        return zip;
    }

    std::string dir, outside, target;
};

TEST_F(ZipSafety, NamesNeverLeaveTheTarget)
{
    const std::vector<std::pair<std::string, std::string>> members = {
        {"../escape.txt", "1"},     {"../../etc/escape2.txt", "2"}, {"/abs/escape3.txt", "3"},
        {"a/../../escape4.txt", "4"}, {"..\\win.txt", "5"},      {"./././dots.txt", "6"},
        {"ok/fine.txt", "7"},
    };
    std::string path = pyZip("names.zip", members);
    for (bool into : {false, true}) {
        vorntest::removeTree(target);
        fs::create_directories(target);
        ClsZip* zip = open(path);
        XS t(target);
        const int n = into ? zip->UnzipInto(t, nullptr) : zip->Unzip(t, nullptr);
        EXPECT_EQ(n, 7) << into;
        zip->deleteSelf();
        EXPECT_TRUE(outsideTarget().empty()) << into;
        EXPECT_EQ(toStr(readAll(outside + "/keep.txt")), "untouched");
        if (!into) {
            EXPECT_EQ(toStr(readAll(target + "/escape.txt")), "1");
            EXPECT_EQ(toStr(readAll(target + "/etc/escape2.txt")), "2");
            EXPECT_EQ(toStr(readAll(target + "/abs/escape3.txt")), "3");
            EXPECT_EQ(toStr(readAll(target + "/a/escape4.txt")), "4");
            EXPECT_EQ(toStr(readAll(target + "/win.txt")), "5");
            EXPECT_EQ(toStr(readAll(target + "/dots.txt")), "6");
        } else {
            EXPECT_EQ(toStr(readAll(target + "/escape2.txt")), "2");
            EXPECT_EQ(toStr(readAll(target + "/fine.txt")), "7");
        }
    }
    // The entry object's own extraction follows the same rules.
    ClsZip* zip = open(path);
    XS pat("*escape2*");
    ClsZipEntry* e = zip->FirstMatchingEntry(pat);
    ASSERT_NE(e, nullptr);
    std::string sub = dir + "/target/one";
    XS s(sub);
    EXPECT_TRUE(e->Extract(s, nullptr)) << lastError(*e);
    EXPECT_EQ(toStr(readAll(sub + "/etc/escape2.txt")), "2");
    e->deleteSelf();
    zip->deleteSelf();
    EXPECT_TRUE(outsideTarget().empty());
}

TEST_F(ZipSafety, SymbolicLinksInTheTargetAreNotFollowed)
{
    fs::create_symlink(outside, target + "/a");
    fs::create_symlink(outside + "/keep.txt", target + "/link.txt");
    std::string path = pyZip("links.zip", {{"a/b.txt", "via link"}, {"a/sub/c.txt", "deeper"},
                                          {"link.txt", "replaces the link"}, {"plain.txt", "p"}});
    ClsZip* zip = open(path);
    XS t(target);
    EXPECT_FALSE(zip->Extract(t, nullptr));
    const std::string log = lastError(*zip);
    EXPECT_NE(log.find("symbolic link"), std::string::npos) << log;
    zip->deleteSelf();
    EXPECT_FALSE(fs::exists(outside + "/b.txt"));
    EXPECT_FALSE(fs::exists(outside + "/sub"));
    EXPECT_EQ(toStr(readAll(outside + "/keep.txt")), "untouched");
    // The member named like the link replaced the link, not its target.
    EXPECT_FALSE(fs::is_symlink(target + "/link.txt"));
    EXPECT_EQ(toStr(readAll(target + "/link.txt")), "replaces the link");
    EXPECT_EQ(toStr(readAll(target + "/plain.txt")), "p");

    // A directory member through the link creates nothing there either.
    std::string d = pyZip("dirs.zip", {{"a/newdir/", ""}});
    zip = open(d);
    EXPECT_FALSE(zip->Extract(t, nullptr));
    zip->deleteSelf();
    EXPECT_FALSE(fs::exists(outside + "/newdir"));
}

// A good archive of a few members, to damage.
Bytes goodArchive(const std::string& dir)
{
    ClsZip* zip = ClsZip::createNewCls();
    for (int i = 0; i < 4; ++i) {
        XS n("file" + std::to_string(i) + ".bin");
        DB d(pseudoRandom(3000 + i * 500, static_cast<uint32_t>(i)));
        ClsZipEntry* e = zip->AppendData(n, d);
        e->deleteSelf();
    }
    DB out;
    EXPECT_TRUE(zip->WriteToMemory(out, nullptr));
    zip->deleteSelf();
    (void)dir;
    return out.bytes();
}

bool openMem(const Bytes& b, ClsZip*& zip, std::string& log)
{
    zip = ClsZip::createNewCls();
    DB d(b);
    bool ok = zip->OpenFromMemory(d);
    log = lastError(*zip);
    return ok;
}

TEST_F(ZipSafety, DamagedDirectoriesAndHeadersFailWithALogLine)
{
    const Bytes good = goodArchive(dir);
    const size_t eocd = findLastSig(good, 0x06054B50);
    const size_t cd = findSig(good, 0x02014B50);
    ASSERT_NE(eocd, std::string::npos);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> forge;
        bool opens;   // the damage shows at open, or when the members are read
        const char* expect;
    } cases[] = {
        {"directory past the end", [&](Bytes& b) { put32at(b, eocd + 16, 0x7FFF0000); }, false,
         "Failed to access Nth central directory header."},
        {"local header method differs", [&](Bytes& b) { b[8] = 0; }, true, "compression method differs"},
        {"local header moved", [&](Bytes& b) { b[0] = 'X'; }, true, "signature not found"},
        {"name length past the end", [&](Bytes& b) { b[cd + 28] = 0xFF; b[cd + 29] = 0xFF; }, false,
         "A central directory header runs past the directory's recorded size."},
        {"unknown method", [&](Bytes& b) { b[8] = 77; b[cd + 10] = 77; }, true, "Unsupported compression method."},
        {"no end record", [&](Bytes& b) { b[eocd] = 'Q'; }, false, "Failed to find end-of-central-directory-record."},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        c.forge(b);
        ClsZip* zip = nullptr;
        std::string log;
        const bool opened = openMem(b, zip, log);
        EXPECT_EQ(opened, c.opens) << c.name << "\n" << log;
        if (opened) {
            XS t(target + "/" + c.name);
            zip->Unzip(t, nullptr);
            log = lastError(*zip);
            EXPECT_NE(log.find("Failed."), std::string::npos) << c.name;
        }
        EXPECT_NE(log.find(c.expect), std::string::npos) << c.name << "\n" << log;
        zip->deleteSelf();
    }
}

// Counts what reaches it; refuses nothing.
class CountingOutput : public Output {
public:
    bool _writeBytes(const char*, unsigned int n, ProgressMonitor*, LogBase&) override
    {
        m_total += n;
        return true;
    }
    long long m_total = 0;
};

TEST_F(ZipSafety, MemberInflatingPastItsRecordedSizeStopsThere)
{
    // About 1 MB of deflate data that expands to 1 GiB of zeros, recorded as
    // 1 MiB uncompressed.
    std::string path = dir + "/bomb.zip";
    std::string code =
        "import zlib, struct, zipfile\n"
        // One block of 64 MiB of zeros ending in a full flush, which needs no
        // history, sixteen times over, then an empty final block.
        "c = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
        "blk = c.compress(bytes(64 << 20)) + c.flush(zlib.Z_FULL_FLUSH)\n"
        "data = blk * 16 + b'\\x03\\x00'\n"
        "usize = 1 << 20\n"
        "crc = zlib.crc32(bytes(usize))\n"
        "name = b'bomb.bin'\n"
        "lh = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 8, 0, 0x21, crc, len(data), usize, len(name), 0) + name\n"
        "ch = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 8, 0, 0x21, crc, len(data), usize, len(name), 0, 0, 0, 0, 0, 0) + name\n"
        "eocd = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(ch), len(lh) + len(data), 0)\n"
        "open('" + path + "', 'wb').write(lh + data + ch + eocd)\n"
        "print(len(data))\n";
    bool ok = false;
    std::string out = pyRun(dir, code, &ok);
    ASSERT_TRUE(ok) << out;
    EXPECT_LT(std::stoul(out), 2000000u);

    ClsZip* zip = open(path);
    ZipEntryBase* e = zip->getZipSystem()->zipEntryAt(0);
    ASSERT_NE(e, nullptr);
    CountingOutput sink;
    RecordingLog log;
    EXPECT_FALSE(e->_inflateToOutput(sink, nullptr, log, false));
    EXPECT_LE(sink.m_total, 1 << 20);
    EXPECT_TRUE(log.contains("larger than its recorded uncompressed size")) << log.text;

    // To memory and to disk: nothing left over.
    XS name("bomb.bin");
    ClsZipEntry* entry = zip->GetEntryByName(name);
    DB mem;
    EXPECT_FALSE(entry->Inflate(mem, nullptr));
    EXPECT_EQ(mem.getSize(), 0u);
    entry->deleteSelf();
    XS t(target);
    EXPECT_EQ(zip->Unzip(t, nullptr), 0);
    EXPECT_FALSE(fs::exists(target + "/bomb.bin"));
    zip->deleteSelf();
}

TEST_F(ZipSafety, OverlappingMembersAreRefused)
{
    // Two central records for the same local header: the way a small archive
    // is made to unpack into many times its size.
    Bytes b = goodArchive(dir);
    const size_t cd = findSig(b, 0x02014B50);
    const size_t cd2 = findSig(b, 0x02014B50, cd + 4);
    // The second central record becomes a copy of the first (the names have
    // the same length), so both describe the first member's bytes.
    std::copy(b.begin() + cd, b.begin() + cd2, b.begin() + cd2);
    ClsZip* zip = nullptr;
    std::string log;
    ASSERT_TRUE(openMem(b, zip, log)) << log;
    XS t(target);
    EXPECT_EQ(zip->Unzip(t, nullptr), 0);
    log = lastError(*zip);
    EXPECT_NE(log.find("overlap"), std::string::npos) << log;
    zip->deleteSelf();
    EXPECT_TRUE(snapshot(target).empty());
}

TEST_F(ZipSafety, ArchiveCutAtEveryLength)
{
    const Bytes good = goodArchive(dir);
    int opened = 0;
    for (size_t len = 0; len < good.size(); ++len) {
        Bytes b(good.begin(), good.begin() + len);
        ClsZip* zip = ClsZip::createNewCls();
        DB d(b);
        if (zip->OpenFromMemory(d)) {
            ++opened;
            DB out;
            for (int i = 0; i < zip->get_NumEntries(); ++i) {
                ClsZipEntry* e = zip->GetEntryByIndex(i);
                EXPECT_FALSE(e->Inflate(out, nullptr)) << len;
                e->deleteSelf();
            }
        }
        zip->deleteSelf();
    }
    // Only a cut inside the end record's comment could still open; there
    // is none, so no cut opens.
    EXPECT_EQ(opened, 0);

    // A chunk cut from the middle, the end kept: the offsets point past.
    Bytes mid(good.begin(), good.begin() + 2000);
    mid.insert(mid.end(), good.begin() + 4000, good.end());
    ClsZip* zip = nullptr;
    std::string log;
    if (openMem(mid, zip, log)) {
        XS t(target);
        zip->Unzip(t, nullptr);
        EXPECT_NE(lastError(*zip).find("Failed."), std::string::npos);
    }
    zip->deleteSelf();
}

}  // namespace
