// ZIP64 both ways: 70,000 entries written here and read by unzip, 7z,
// bsdtar and python, and written by python and read here; the ZIP64 end
// records appearing at exactly 65,536 entries; and a stored member of zeros
// just over 4 GiB, from a sparse file, written here and checked by unzip and
// 7z, then written by python's zipfile and read back here with its CRC-32
// and size checked. The 4 GiB case needs about 5 GB of free disk and skips
// with a message when the temp directory lacks it; Info-ZIP's unzip -t and
// zip take some 45 seconds more on it, so they run only with
// VORN_ZIP_SLOW_TESTS=1 in the environment.
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <cstdlib>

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

class ZipZip64 : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-zip64");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string dir;
};

// An archive of n tiny entries written to a file here.
std::string writeMany(const std::string& path, int n)
{
    ClsZip* zip = ClsZip::createNewCls();
    XS p(path);
    zip->NewZip(p);
    for (int i = 0; i < n; ++i) {
        XS name("d" + std::to_string(i / 1000) + "/f" + std::to_string(i) + ".txt");
        DB data(toBytes(std::to_string(i)));
        ClsZipEntry* e = zip->AppendData(name, data);
        if (!e)
            break;
        e->deleteSelf();
    }
    EXPECT_TRUE(zip->WriteZipAndClose(nullptr)) << lastError(*zip);
    zip->deleteSelf();
    return path;
}

TEST_F(ZipZip64, SeventyThousandEntriesBothWays)
{
    const std::string ours = writeMany(dir + "/ours.zip", 70000);
    EXPECT_TRUE(shOk("unzip -tqq " + q(ours)));
    EXPECT_TRUE(shOk("7z t -bd " + q(ours) + " >/dev/null"));
    EXPECT_EQ(sh("bsdtar -tf " + q(ours) + " | wc -l"), "70000\n");
    bool ok = false;
    std::string out = pyRun(dir,
                            "import zipfile\nz = zipfile.ZipFile('" + ours + "')\n"
                            "assert len(z.infolist()) == 70000\n"
                            "assert z.read('d69/f69999.txt') == b'69999'\nprint('ok')\n",
                            &ok);
    EXPECT_EQ(out, "ok\n");

    const std::string theirs = dir + "/theirs.zip";
    out = pyRun(dir,
                "import zipfile\nz = zipfile.ZipFile('" + theirs + "', 'w')\n"
                "for i in range(70000): z.writestr('e%d' % i, str(i))\nz.close()\n",
                &ok);
    ASSERT_TRUE(ok) << out;
    ClsZip* zip = ClsZip::createNewCls();
    XS p(theirs);
    ASSERT_TRUE(zip->OpenZip(p, nullptr)) << lastError(*zip);
    EXPECT_EQ(zip->get_NumEntries(), 70000);
    for (int i : {0, 65535, 65536, 69999}) {
        ClsZipEntry* e = zip->GetEntryByIndex(i);
        ASSERT_NE(e, nullptr);
        DB data;
        EXPECT_TRUE(e->Inflate(data, nullptr));
        EXPECT_EQ(toStr(data.bytes()), std::to_string(i));
        e->deleteSelf();
    }
    zip->deleteSelf();
}

TEST_F(ZipZip64, EndRecordsAppearAtExactly65536Entries)
{
    for (int n : {65535, 65536}) {
        const Bytes b = readAll(writeMany(dir + "/n" + std::to_string(n) + ".zip", n));
        const size_t eocd = findLastSig(b, 0x06054B50);
        ASSERT_NE(eocd, std::string::npos);
        const bool hasZip64 = eocd >= 20 && get32at(b, eocd - 20) == 0x07064B50;
        EXPECT_EQ(hasZip64, n == 65536) << n;
        EXPECT_EQ(get16at(b, eocd + 8), 0xFFFF) << n;
        EXPECT_EQ(get16at(b, eocd + 10), 0xFFFF) << n;
        ClsZip* zip = ClsZip::createNewCls();
        DB d(b);
        ASSERT_TRUE(zip->OpenFromMemory(d));
        EXPECT_EQ(zip->get_NumEntries(), n);
        zip->deleteSelf();
    }
}

// Counts the bytes that reach it.
class NullOutput : public Output {
public:
    bool _writeBytes(const char*, unsigned int n, ProgressMonitor*, LogBase&) override
    {
        m_total += n;
        return true;
    }
    long long m_total = 0;
};

// Reads the archive's only member through its checks into nothing.
void readBack(const std::string& path, long long size)
{
    ClsZip* zip = ClsZip::createNewCls();
    XS p(path);
    ASSERT_TRUE(zip->OpenZip(p, nullptr)) << lastError(*zip);
    ClsZipEntry* e = zip->FirstEntry();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->get_UncompressedLength64(), size);
    EXPECT_EQ(e->get_UncompressedLength(), 4294967295ul);
    e->deleteSelf();
    ZipEntryBase* entry = zip->getZipSystem()->zipEntryAt(0);
    NullOutput sink;
    RecordingLog log;
    EXPECT_TRUE(entry->_inflateToOutput(sink, nullptr, log, false)) << log.text;
    EXPECT_EQ(sink.m_total, size);
    zip->deleteSelf();
}

TEST_F(ZipZip64, MemberOver4GiBBothWays)
{
    const long long size = (4LL << 30) + (1 << 20);
    struct statvfs st;
    ASSERT_EQ(statvfs(dir.c_str(), &st), 0);
    const unsigned long long freeBytes = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
    if (freeBytes < (5ULL << 30))
        GTEST_SKIP() << "needs 5 GB free in " << dir << ", has " << (freeBytes >> 20) << " MiB";

    const std::string input = dir + "/zeros.bin";
    ASSERT_TRUE(shOk("truncate -s " + std::to_string(size) + " " + q(input)));

    // Written here: stored, so the 4 GiB of zeros stream straight through.
    const std::string ours = dir + "/ours.zip";
    {
        ClsZip* zip = ClsZip::createNewCls();
        XS p(ours);
        zip->NewZip(p);
        XS f(input);
        ASSERT_TRUE(zip->AppendOneFileOrDir(f, false, nullptr)) << lastError(*zip);
        ClsZipEntry* e = zip->FirstEntry();
        e->put_CompressionMethod(0);
        e->deleteSelf();
        ASSERT_TRUE(zip->WriteZipAndClose(nullptr)) << lastError(*zip);
        zip->deleteSelf();
    }
    const bool slow = std::getenv("VORN_ZIP_SLOW_TESTS") != nullptr;
    if (slow) {
        EXPECT_TRUE(shOk("unzip -tqq " + q(ours)));
    }
    EXPECT_TRUE(shOk("7z t -bd " + q(ours) + " >/dev/null"));
    bool ok = false;
    std::string out = pyRun(dir,
                            "import zipfile\ni = zipfile.ZipFile('" + ours + "').infolist()[0]\n"
                            "print(i.file_size, i.compress_size)\n",
                            &ok);
    EXPECT_EQ(out, std::to_string(size) + " " + std::to_string(size) + "\n");
    readBack(ours, size);
    fs::remove(ours);

    // Written by python's zipfile (stored), read here.
    const std::string theirs = dir + "/theirs.zip";
    out = pyRun(dir,
                "import zipfile\nz = zipfile.ZipFile('" + theirs + "', 'w')\nz.write('" + input +
                    "', 'zeros.bin')\nz.close()\n",
                &ok);
    ASSERT_TRUE(ok) << out;
    readBack(theirs, size);
    fs::remove(theirs);
    if (slow) {
        ASSERT_TRUE(shOk("cd " + q(dir) + " && zip -q -0 theirs.zip zeros.bin"));
        readBack(theirs, size);
    }
}

}  // namespace
