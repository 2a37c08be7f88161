// Archives the reference tools write, read back byte-exact: Info-ZIP zip
// (stored, deflate, bzip2, traditional encryption), 7z (stored, deflate,
// deflate64, bzip2, LZMA, PPMd, ZipCrypto and AES-128/192/256), bsdtar
// (stored, deflate, ZipCrypto, AES-256, all streamed with data
// descriptors) and python's zipfile (stored, deflate, bzip2, LZMA, and
// streamed through a pipe). Each archive is extracted whole and compared
// with the tree it was made from, and one member is inflated to memory.
#include <gtest/gtest.h>

#include "archive/ClsZip.h"
#include "archive/ClsZipEntry.h"
#include "archive/ZipEntryMapped.h"
#include "archive/ZipSystem.h"
#include "frame/LogBase.h"
#include "zip_test_util.h"

using namespace ziptest;

namespace {

// The first of "wrong0", "wrong1", ... that the header check of the
// archive's first encrypted member refuses (passes false) or lets through
// (passes true), within `tries`; empty when none did. The tools write a
// random encryption header each run: a wrong password searched for this
// way does what the test says whatever the draw.
std::string wrongPassword(ClsZip& zip, bool passes, int tries)
{
    ZipSystem* zs = zip.getZipSystem();
    LogNull nl;
    for (int i = 0; i < tries; ++i) {
        const std::string cand = "wrong" + std::to_string(i);
        XS pw(cand);
        zip.put_DecryptPassword(pw);
        for (int k = 0; k < zs->numZipEntries(); ++k) {
            ZipEntryBase* e = zs->zipEntryAt(k);
            if (!e || e->isEmpty() || e->getEntryType() != ZipEntryBase::kMapped)
                continue;
            bool notEncrypted = true;
            const bool ok = static_cast<ZipEntryMapped*>(e)->verifyPassword(notEncrypted, nl);
            if (notEncrypted)
                continue;
            if (ok == passes)
                return cand;
            break;
        }
    }
    return "";
}

// The tree every tool archives: text that compresses, random bytes that do
// not, an empty file, an empty directory, names in UTF-8.
void makeTree(const std::string& root)
{
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += "line " + std::to_string(i) + " of a text that repeats itself\n";
    writeFileBytes(root + "/text.txt", toBytes(text));
    writeFileBytes(root + "/random.bin", pseudoRandom(150000, 7));
    writeFileBytes(root + "/empty", Bytes());
    writeFileBytes(root + "/sub/dir/deep.bin", pseudoRandom(70000, 2));
    writeFileBytes(root + "/sub/Stra\xC3\x9F" "e.txt", toBytes("gr\xC3\xBC\xC3\x9F" "e\n"));
    writeFileBytes(root + "/\xE6\x97\xA5\xE6\x9C\xAC.txt", toBytes("nihon\n"));
    fs::create_directories(root + "/emptydir");
}

struct Maker {
    const char* name;
    // Run in the source directory; %s is the archive's path.
    const char* cmd;
    const char* password;
};

const Maker kMakers[] = {
    {"zip_stored", "zip -r -q -0 %s .", nullptr},
    {"zip_deflate", "zip -r -q %s .", nullptr},
    {"zip_bzip2", "zip -r -q -Z bzip2 %s .", nullptr},
    {"zip_traditional", "zip -r -q -P 'zip pw' %s .", "zip pw"},
    {"7z_copy", "7z a -tzip -bd -mm=Copy %s . >/dev/null", nullptr},
    {"7z_deflate", "7z a -tzip -bd -mm=Deflate %s . >/dev/null", nullptr},
    {"7z_deflate64", "7z a -tzip -bd -mm=Deflate64 %s . >/dev/null", nullptr},
    {"7z_bzip2", "7z a -tzip -bd -mm=BZip2 %s . >/dev/null", nullptr},
    {"7z_lzma", "7z a -tzip -bd -mm=LZMA %s . >/dev/null", nullptr},
    {"7z_ppmd", "7z a -tzip -bd -mm=PPMd %s . >/dev/null", nullptr},
    {"7z_zipcrypto", "7z a -tzip -bd -p7pass -mem=ZipCrypto %s . >/dev/null", "7pass"},
    {"7z_aes128", "7z a -tzip -bd -p7pass -mem=AES128 %s . >/dev/null", "7pass"},
    {"7z_aes192", "7z a -tzip -bd -p7pass -mem=AES192 %s . >/dev/null", "7pass"},
    {"7z_aes256", "7z a -tzip -bd -p7pass -mem=AES256 %s . >/dev/null", "7pass"},
    {"7z_aes256_lzma", "7z a -tzip -bd -p7pass -mem=AES256 -mm=LZMA %s . >/dev/null", "7pass"},
    {"bsdtar_stored", "bsdtar -a --options zip:compression=store -cf %s *", nullptr},
    {"bsdtar_deflate", "bsdtar -a -cf %s *", nullptr},
    {"bsdtar_zipcrypt", "bsdtar -a --options zip:encryption=zipcrypt --passphrase bsd -cf %s *", "bsd"},
    {"bsdtar_aes256", "bsdtar -a --options zip:encryption=aes256 --passphrase bsd -cf %s *", "bsd"},
    // "./" before every name: the "." segments are dropped when extracting.
    {"bsdtar_dot", "bsdtar -a -cf %s .", nullptr},
};

std::string format(const char* cmd, const std::string& arg)
{
    std::string s = cmd;
    size_t at = s.find("%s");
    return s.replace(at, 2, q(arg));
}

class ZipRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-zipread");
        ASSERT_FALSE(dir.empty());
        src = dir + "/src";
        makeTree(src);
        want = snapshot(src);
    }
    void TearDown() override { vorntest::removeTree(dir); }

    // Opens the archive, unzips it into a fresh directory and compares.
    void checkArchive(const std::string& name, const std::string& path, const char* password)
    {
        ClsZip* zip = ClsZip::createNewCls();
        ASSERT_NE(zip, nullptr);
        XS p(path);
        ASSERT_TRUE(zip->OpenZip(p, nullptr)) << name << "\n" << lastError(*zip);
        if (password) {
            XS pw(password);
            zip->put_DecryptPassword(pw);
            EXPECT_TRUE(zip->VerifyPassword()) << name;
        }
        std::string out = dir + "/out_" + name;
        XS o(out);
        const int n = zip->Unzip(o, nullptr);
        EXPECT_TRUE(lastError(*zip).find("Success.") != std::string::npos) << name << "\n" << lastError(*zip);
        EXPECT_EQ(n, 6) << name;
        EXPECT_EQ(treeDiff(snapshot(out), want), "") << name;

        // One member to memory through its entry object.
        XS entryName("*sub/dir/deep.bin");
        ClsZipEntry* e = zip->FirstMatchingEntry(entryName);
        ASSERT_NE(e, nullptr) << name;
        DB data;
        EXPECT_TRUE(e->Inflate(data, nullptr)) << name << "\n" << lastError(*e);
        EXPECT_EQ(data.bytes(), pseudoRandom(70000, 2)) << name;
        e->deleteSelf();

        if (password) {
            // A wrong password that the header check refuses, and (with
            // traditional encryption, one in 256 passes it; 20000 tries
            // miss one with a chance under 1e-33) one it lets through, which
            // decoding a member then refuses.
            const bool aes = std::string(name).find("aes") != std::string::npos;
            const std::string refused = wrongPassword(*zip, false, 20000);
            ASSERT_FALSE(refused.empty()) << name;
            XS r(refused);
            zip->put_DecryptPassword(r);
            EXPECT_FALSE(zip->VerifyPassword()) << name;
            if (!aes) {
                const std::string passing = wrongPassword(*zip, true, 20000);
                ASSERT_FALSE(passing.empty()) << name;
                XS p2(passing);
                zip->put_DecryptPassword(p2);
                EXPECT_FALSE(zip->VerifyPassword()) << name;
                EXPECT_NE(lastError(*zip).find("passes the header check but does not decode"), std::string::npos)
                    << name << "\n" << lastError(*zip);
            }
            // Every encrypted member fails, and nothing is written that could
            // not be verified.
            XS bad(refused);
            zip->put_DecryptPassword(bad);
            std::string out2 = dir + "/bad_" + name;
            XS o2(out2);
            zip->Unzip(o2, nullptr);
            EXPECT_TRUE(lastError(*zip).find("Failed.") != std::string::npos) << name;
            for (const auto& f : snapshot(out2))
                EXPECT_TRUE(f.second == "d" || f.second == "f:") << name << " wrote " << f.first;
        }
        zip->deleteSelf();
    }

    std::string dir, src;
    std::map<std::string, std::string> want;
};

TEST_F(ZipRead, ArchivesOfTheReferenceTools)
{
    for (const Maker& m : kMakers) {
        std::string path = dir + "/" + m.name + ".zip";
        ASSERT_TRUE(shOk("cd " + q(src) + " && " + format(m.cmd, path))) << m.name;
        checkArchive(m.name, path, m.password);
    }
}

TEST_F(ZipRead, PythonZipfileMethodsAndStreamedMembers)
{
    struct Case {
        const char* name;
        const char* compression;
        bool streamed;
    } cases[] = {
        {"py_stored", "ZIP_STORED", false}, {"py_deflate", "ZIP_DEFLATED", false},
        {"py_bzip2", "ZIP_BZIP2", false},   {"py_lzma", "ZIP_LZMA", false},
        {"py_streamed", "ZIP_DEFLATED", true},
    };
    for (const Case& c : cases) {
        std::string path = dir + "/" + c.name + ".zip";
        std::string code = "import zipfile, os, sys\n"
                           "root = " + std::string("'") + src + "'\n"
                           "dest = open('" + path + "', 'wb')\n" +
                           (c.streamed ? "class Pipe:\n"
                                         "    def __init__(self, f): self.f = f\n"
                                         "    def write(self, b): return self.f.write(b)\n"
                                         "    def flush(self): self.f.flush()\n"
                                         "dest = Pipe(dest)\n"
                                       : "") +
                           "z = zipfile.ZipFile(dest, 'w', zipfile." + c.compression + ")\n"
                           "for d, dirs, files in sorted(os.walk(root)):\n"
                           "    rel = os.path.relpath(d, root)\n"
                           "    if rel != '.':\n"
                           "        z.write(d, rel + '/')\n"
                           "    for f in sorted(files):\n"
                           "        p = os.path.join(d, f)\n"
                           "        if " + (c.streamed ? "True" : "False") + ":\n"
                           "            with z.open(os.path.relpath(p, root), 'w') as w: w.write(open(p,'rb').read())\n"
                           "        else:\n"
                           "            z.write(p, os.path.relpath(p, root))\n"
                           "z.close()\n";
        bool ok = false;
        std::string out = pyRun(dir, code, &ok);
        ASSERT_TRUE(ok) << c.name << "\n" << out;
        if (c.streamed) {
            // The members carry data descriptors (flag bit 3).
            Bytes b = readAll(path);
            ASSERT_GT(b.size(), 8u);
            EXPECT_TRUE(get16at(b, 6) & 8) << c.name;
        }
        checkArchive(c.name, path, nullptr);
    }
}

TEST_F(ZipRead, NamesInCodePage437AndUtf8)
{
    // python writes ASCII names without flag bit 11 and others as UTF-8 with
    // it; the byte X of the first name then becomes 0x82, which is an e
    // acute in code page 437.
    std::string path = dir + "/names.zip";
    std::string code = "import zipfile\n"
                       "z = zipfile.ZipFile('" + path + "', 'w')\n"
                       "z.writestr('cafX.txt', b'437')\n"
                       "z.writestr('\\u65e5\\u672c.txt', b'utf8')\n"
                       "z.close()\n"
                       "for i in zipfile.ZipFile('" + path + "').infolist(): print(hex(i.flag_bits))\n";
    bool ok = false;
    std::string out = pyRun(dir, code, &ok);
    ASSERT_TRUE(ok) << out;
    EXPECT_EQ(out, "0x0\n0x800\n");
    Bytes b = readAll(path);
    for (auto& c : b)
        if (c == 'X')
            c = 0x82;
    writeFileBytes(path, b);
    ClsZip* zip = ClsZip::createNewCls();
    zip->put_OemCodePage(437);
    XS p(path);
    ASSERT_TRUE(zip->OpenZip(p, nullptr));
    XS o(dir + "/names");
    EXPECT_EQ(zip->Unzip(o, nullptr), 2) << lastError(*zip);
    EXPECT_EQ(toStr(readAll(dir + "/names/caf\xC3\xA9.txt")), "437");
    EXPECT_EQ(toStr(readAll(dir + "/names/\xE6\x97\xA5\xE6\x9C\xAC.txt")), "utf8");
    zip->deleteSelf();
}

}  // namespace
