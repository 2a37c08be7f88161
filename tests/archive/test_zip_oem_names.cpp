// Names of ZIP members written without the UTF-8 flag: under a UTF-8 locale
// the OEM code page is 65001, which must not make such bytes pass as UTF-8.
// They are code page 437 (python's zipfile reads every unflagged name so,
// Info-ZIP those from MS-DOS and Windows hosts); from a Unix host, names
// that are UTF-8 are taken as UTF-8, as Info-ZIP's unzip takes them. Flagged
// names stay UTF-8 whatever the OEM code page.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "VnZip.h"
#include "VnZipEntry.h"
#include "core/Psdk.h"
#include "zip_test_util.h"

using namespace ziptest;

namespace {

// Restores the process OEM code page after a test changed it.
struct OemScope {
    unsigned saved = Psdk::getOemCodePage();
    explicit OemScope(unsigned cp) { Psdk::setOemCodePage(cp); }
    ~OemScope() { Psdk::setOemCodePage(saved); }
};

// Member names as python writes them when told to use code page 437 (its
// zipfile reads unflagged names so), UTF-8 with the flag where a name does
// not fit code page 437.
const char* const kNames[] = {
    "caf\xC3\xA9-\xC3\x84rger-\xC3\xB1\xC3\xBC.txt",  // é Ä ñ ü: all in code page 437
    "\xC3\xA6o\xC3\xA5.txt",                          // æ o å: bytes 91 6F 86
    "plain.txt",
    "\xE6\x97\xA5\xE6\x9C\xAC.txt",                   // not in 437: flagged UTF-8
};

class ZipOemNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("zipoem");
        zipPath = dir + "/names.zip";
        std::string code = "import zipfile, sys\n"
                           "class Cp437Info(zipfile.ZipInfo):\n"
                           "    def _encodeFilenameFlags(self):\n"
                           "        try:\n"
                           "            return self.filename.encode('cp437'), self.flag_bits\n"
                           "        except UnicodeEncodeError:\n"
                           "            return self.filename.encode('utf-8'), self.flag_bits | 0x800\n"
                           "names = [bytes.fromhex(h).decode('utf-8') for h in sys.argv[2:]]\n"
                           "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                           "    for n in names:\n"
                           "        z.writestr(Cp437Info(n), n.encode('utf-8'))\n"
                           "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                           "    for i in z.infolist():\n"
                           "        print('%d %s' % (i.flag_bits & 0x800, i.filename.encode('utf-8').hex()))\n";
        writeFileBytes(dir + "/make.py", toBytes(code));
        std::string cmd = "/usr/bin/python3 " + q(dir + "/make.py") + " " + q(zipPath);
        for (const char* n : kNames)
            cmd += " " + vorntest::toHex(reinterpret_cast<const unsigned char*>(n), strlen(n));
        bool ok = false;
        pyList = sh(cmd, &ok);
        ASSERT_TRUE(ok) << pyList;
    }
    void TearDown() override { vorntest::removeTree(dir); }

    // Every member's name as the library reads it, one per line.
    std::string namesRead(int oemSetting)
    {
        VnZip zip;
        if (oemSetting >= 0)
            zip.put_OemCodePage(oemSetting);
        EXPECT_TRUE(zip.OpenZip(zipPath.c_str())) << zip.lastErrorText();
        std::string out;
        for (int i = 0; i < zip.get_NumEntries(); ++i) {
            std::unique_ptr<VnZipEntry> e(zip.GetEntryByIndex(i));
            if (!e)
                return out + "(no entry)";
            const char* n = e->fileName();
            out += std::string(n ? n : "(null)") + "\n";
        }
        return out;
    }

    std::string dir, zipPath, pyList;
};

TEST_F(ZipOemNames, PythonWroteCodePage437WithoutTheFlag)
{
    // The fixture is what the test means it to be: the first three names
    // unflagged, the last flagged, each read back by python as written.
    std::string expect;
    for (size_t i = 0; i < sizeof(kNames) / sizeof(kNames[0]); ++i)
        expect += std::string(i == 3 ? "2048 " : "0 ") +
                  vorntest::toHex(reinterpret_cast<const unsigned char*>(kNames[i]), strlen(kNames[i])) + "\n";
    EXPECT_EQ(pyList, expect);
    Bytes raw = readAll(zipPath);
    std::string s = toStr(raw);
    EXPECT_NE(s.find("\x91o\x86.txt"), std::string::npos);
}

TEST_F(ZipOemNames, ReadAsPythonReadsThemUnderEveryOemSetting)
{
    std::string expect;
    for (const char* n : kNames)
        expect += std::string(n) + "\n";
    // The process default under a UTF-8 locale, 65001 set on the object,
    // 65001 as the process setting, and an explicit 437.
    {
        OemScope scope(65001);
        EXPECT_EQ(namesRead(-1), expect) << "process OEM code page 65001";
        EXPECT_EQ(namesRead(65001), expect) << "OemCodePage 65001 on the object";
    }
    EXPECT_EQ(namesRead(437), expect) << "OemCodePage 437";
}

// The host in "version made by" decides for unflagged bytes that are UTF-8:
// an MS-DOS host wrote code page 437, a Unix one (Info-ZIP zip) its UTF-8
// locale's bytes.
TEST_F(ZipOemNames, TheWritingHostDecidesForNamesThatAreUtf8)
{
    std::string path = dir + "/hosts.zip";
    std::string code = "import zipfile, sys\n"
                       "class Raw(zipfile.ZipInfo):\n"
                       "    def _encodeFilenameFlags(self):\n"
                       "        return self.raw, self.flag_bits\n"
                       "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                       "    for host, raw in ((0, b'\\xc3\\xa9-dos.txt'), (3, b'\\xc3\\xa9-unix.txt'),\n"
                       "                      (3, b'\\x82-unix437.txt')):\n"
                       "        i = Raw(raw.decode('cp437')); i.raw = raw; i.create_system = host\n"
                       "        z.writestr(i, b'x')\n";
    writeFileBytes(dir + "/hosts.py", toBytes(code));
    ASSERT_TRUE(shOk("/usr/bin/python3 " + q(dir + "/hosts.py") + " " + q(path)));
    OemScope scope(65001);
    VnZip zip;
    ASSERT_TRUE(zip.OpenZip(path.c_str())) << zip.lastErrorText();
    const char* want[] = {"\xE2\x94\x9C\xE2\x8C\x90-dos.txt",  // C3 A9 in code page 437
                          "\xC3\xA9-unix.txt", "\xC3\xA9-unix437.txt"};
    ASSERT_EQ(zip.get_NumEntries(), 3);
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<VnZipEntry> e(zip.GetEntryByIndex(i));
        ASSERT_TRUE(e);
        EXPECT_STREQ(e->fileName(), want[i]) << i;
    }
}

TEST_F(ZipOemNames, ExtractedUnderTheDecodedNames)
{
    OemScope scope(65001);
    VnZip zip;
    ASSERT_TRUE(zip.OpenZip(zipPath.c_str())) << zip.lastErrorText();
    std::string out = dir + "/out";
    EXPECT_EQ(zip.Unzip(out.c_str()), 4) << zip.lastErrorText();
    for (const char* n : kNames) {
        Bytes got = readAll(out + "/" + n);
        EXPECT_EQ(toStr(got), n) << n;
    }
    // Nothing under the raw code page 437 bytes.
    EXPECT_FALSE(fs::exists(out + "/\x91o\x86.txt"));
}

}  // namespace
