// Archives written here, checked by every reference reader: unzip -t and
// unzip extraction, 7z t and 7z x, bsdtar -t and -x, python's zipfile
// (testzip and reading every member), for stored, deflated and bzip2
// members, traditional and AES-128/192/256 encryption, and names in code
// pages 437 and UTF-8. unzip and python cannot decrypt AES members; there
// they only list the archive.
#include <gtest/gtest.h>

#include "archive/ClsZip.h"
#include "archive/ClsZipEntry.h"
#include "zip_test_util.h"

using namespace ziptest;

namespace {

// Builds a small source tree, packs it with ClsZip once per row of a case table, and lets outside
// tools extract the archive so that the result can be compared with a snapshot of the tree. The
// fixture owns a temporary directory for sources, archives and extractions, and its write method
// turns one case into a closed archive whose path the tests pass on. Two further tests check raw
// header bytes at known offsets, and reopen archives made by Info-ZIP and python to write them
// again.
void makeTree(const std::string& root, bool cjk)
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "row " + std::to_string(i) + ": some text that compresses well\n";
    writeFileBytes(root + "/notes.txt", toBytes(text));
    writeFileBytes(root + "/noise.bin", pseudoRandom(100000, 11));
    // A member without data, like the empty directory below, exists in the archive only as an
    // entry; losing it shows up in the tree comparison.
    writeFileBytes(root + "/empty.dat", Bytes());
    writeFileBytes(root + "/photo.jpg", pseudoRandom(3000, 12));
    writeFileBytes(root + "/sub/deeper/x.bin", pseudoRandom(40000, 13));
    // The literal is split because a hex escape swallows every hex digit after it, and the e of
    // the name is one. Code page 437 has this letter too, so the name suits all cases.
    writeFileBytes(root + "/sub/Stra\xC3\x9F" "e.txt", toBytes("stra\xC3\x9F" "e\n"));
    // Code page 437 has no Japanese characters, so this name goes only into the UTF-8 cases.
    if (cjk)
        writeFileBytes(root + "/\xE6\x97\xA5\xE6\x9C\xAC.txt", toBytes("nihon\n"));
    fs::create_directories(root + "/emptydir");
}

struct Case {
    // Becomes part of archive and directory names under one temporary directory, so it must be
    // unique in the table and valid as a file name.
    const char* name;
    int encryption;        // 0, 4 (AES), 5 (traditional)
    // 0 leaves the key length at the library's default.
    int keyBits;
    unsigned int codePage;
    int method;            // -1: the default (deflate)
};

// The last column holds ZIP method numbers: 0 is stored, 12 is bzip2.
const Case kCases[] = {
    {"deflate_utf8", 0, 0, 65001, -1},
    {"stored_utf8", 0, 0, 65001, 0},
    {"bzip2_utf8", 0, 0, 65001, 12},
    {"deflate_437", 0, 0, 437, -1},
    {"traditional_utf8", 5, 0, 65001, -1},
    {"traditional_437_stored", 5, 0, 437, 0},
    {"aes128", 4, 128, 65001, -1},
    {"aes192", 4, 192, 65001, -1},
    {"aes256", 4, 256, 65001, -1},
    {"aes256_stored", 4, 256, 65001, 0},
};

// The space tests the quoting on the command lines. A single quote would break the python literal
// built from it below.
const char* kPassword = "p4ss word";

class ZipWrite : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-zipwrite");
        // A fatal failure here keeps the test body from running, so no path is built on an empty
        // root.
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { vorntest::removeTree(dir); }

    // Packs src as the case asks. Its checks are non-fatal, so the path comes back even when
    // writing failed, and the readers then fail on it too.
    std::string write(const Case& c, const std::string& src)
    {
        std::string path = dir + "/" + c.name + ".zip";
        ClsZip* zip = ClsZip::createNewCls();
        XS p(path);
        zip->NewZip(p);
        zip->put_OemCodePage(static_cast<int>(c.codePage));
        // Traditional encryption is chosen through PasswordProtect; only the AES value goes to
        // put_Encryption.
        if (c.encryption == 5)
            zip->put_PasswordProtect(true);
        else if (c.encryption == 4)
            zip->put_Encryption(4);
        if (c.keyBits)
            zip->put_EncryptKeyLength(c.keyBits);
        // Set for plain cases too. unzip and 7z get no password there, so a member encrypted by
        // mistake would not read.
        XS pw(kPassword);
        zip->SetPassword(pw);
        XS s(src);
        EXPECT_TRUE(zip->AppendFiles(s, true, nullptr)) << lastError(*zip);
        // The method belongs to each entry, so it can be set only after AppendFiles has created
        // them.
        if (c.method >= 0) {
            for (int i = 0; i < zip->get_NumEntries(); ++i) {
                ClsZipEntry* e = zip->GetEntryByIndex(i);
                e->put_CompressionMethod(c.method);
                e->deleteSelf();
            }
        }
        XS comment("archive comment");
        zip->put_Comment(comment);
        EXPECT_TRUE(zip->WriteZipAndClose(nullptr)) << c.name << "\n" << lastError(*zip);
        zip->deleteSelf();
        return path;
    }

    std::string dir;
};

TEST_F(ZipWrite, EveryReaderAcceptsEveryForm)
{
    for (const Case& c : kCases) {
        const std::string src = dir + "/src_" + c.name;
        makeTree(src, c.codePage == 65001);
        const auto want = snapshot(src);
        const std::string zip = write(c, src);
        const bool aes = c.encryption == 4;
        // 7z wants the password joined to its switch, while unzip takes it as a separate argument
        // after -P.
        const std::string pw = c.encryption ? std::string(" -p") + q(kPassword) : "";

        // Info-ZIP unzip (no AES support: it only lists those).
        if (aes) {
            EXPECT_TRUE(shOk("unzip -l " + q(zip))) << c.name;
        } else {
            EXPECT_TRUE(shOk("unzip -t -qq " + std::string(c.encryption ? "-P " + q(kPassword) + " " : "") + q(zip)))
                << c.name;
            const std::string out = dir + "/unzip_" + c.name;
            EXPECT_TRUE(shOk("unzip -qq " + std::string(c.encryption ? "-P " + q(kPassword) + " " : "") + q(zip) +
                             " -d " + q(out)))
                << c.name;
            EXPECT_EQ(treeDiff(snapshot(out), want), "") << c.name << " (unzip)";
        }

        // 7z.
        EXPECT_TRUE(shOk("7z t -bd" + pw + " " + q(zip))) << c.name;
        const std::string out7 = dir + "/7z_" + c.name;
        EXPECT_TRUE(shOk("7z x -bd -y" + pw + " -o" + q(out7) + " " + q(zip) + " >/dev/null")) << c.name;
        EXPECT_EQ(treeDiff(snapshot(out7), want), "") << c.name << " (7z)";

        // bsdtar.
        EXPECT_TRUE(shOk("bsdtar -tf " + q(zip) + " >/dev/null")) << c.name;
        const std::string outB = dir + "/bsdtar_" + c.name;
        // bsdtar changes into the -C directory and does not create it, unlike the other two
        // extractors.
        fs::create_directories(outB);
        EXPECT_TRUE(shOk("bsdtar -x -f " + q(zip) + " -C " + q(outB) +
                         (c.encryption ? " --passphrase " + q(kPassword) : std::string())))
            << c.name;
        EXPECT_EQ(treeDiff(snapshot(outB), want), "") << c.name << " (bsdtar)";

        // python's zipfile: every member read against the tree.
        std::string code = "import zipfile, os, sys\n"
                           "z = zipfile.ZipFile('" + zip + "')\n"
                           "assert z.comment == b'archive comment', z.comment\n";
        // zipfile can list AES members but not decrypt them, so the script checks only names and
        // method 99, the AES marker.
        if (aes) {
            code += "names = sorted(i.filename for i in z.infolist())\n"
                    "assert 'notes.txt' in names, names\n"
                    "assert all(i.compress_type == 99 for i in z.infolist() if not i.is_dir())\n";
        } else {
            // The password has no effect on plain members. testzip returns the first bad member's
            // name, or None.
            code += "z.setpassword(b'" + std::string(kPassword) + "')\n"
                    "assert z.testzip() is None\n"
                    "for i in z.infolist():\n"
                    "    p = os.path.join('" + src + "', i.filename)\n"
                    "    if i.is_dir():\n"
                    "        assert os.path.isdir(p), p\n"
                    "    else:\n"
                    "        assert z.read(i) == open(p, 'rb').read(), p\n";
        }
        code += "print('ok')\n";
        bool ok = false;
        std::string out = pyRun(dir, code, &ok);
        EXPECT_TRUE(ok && out == "ok\n") << c.name << "\n" << out;
    }
}

TEST_F(ZipWrite, HeadersOfTheWrittenForms)
{
    // The AES members: method 99, CRC 0, the 11-byte AE-2 field (then the
    // 9-byte extended timestamp), and a stored size of salt + verifier +
    // data + code.
    const std::string src = dir + "/src";
    writeFileBytes(src + "/a.bin", pseudoRandom(1000, 1));
    Case c = {"aes_headers", 4, 256, 65001, 0};
    Bytes b = readAll(write(c, src));
    // From the local header's start, the method is at 8, the CRC at 14, the stored size at 18 and
    // the extra length at 28.
    const size_t lh = findSig(b, 0x04034B50);
    ASSERT_NE(lh, std::string::npos);
    EXPECT_EQ(get16at(b, lh + 8), 99);
    EXPECT_EQ(get32at(b, lh + 14), 0u);
    // A 256-bit key has a 16-byte salt, so 1000 bytes become 1028.
    EXPECT_EQ(get32at(b, lh + 18), 16u + 2 + 1000 + 10);
    EXPECT_EQ(get16at(b, lh + 28), 11 + 9);
    const size_t ch = findSig(b, 0x02014B50);
    ASSERT_NE(ch, std::string::npos);
    EXPECT_EQ(get16at(b, ch + 10), 99);
    EXPECT_EQ(get16at(b, ch + 30), 11 + 9);
    const size_t nameLen = get16at(b, ch + 28);
    // The central header's fixed part is 46 bytes, followed by the name and then the extra fields:
    // with the 5 bytes of a.bin they start at ch + 51.
    const size_t ex = ch + 46 + nameLen;
    EXPECT_EQ(get16at(b, ex), 0x9901);
    EXPECT_EQ(get16at(b, ex + 4), 2);     // AE-2
    EXPECT_EQ(b[ex + 8], 3);              // 256-bit
    EXPECT_EQ(get16at(b, ex + 9), 0);     // stored inside
    EXPECT_EQ(get16at(b, ex + 11), 0x5455);

    // Traditional: 12 bytes more than the stored data, the plain data's CRC.
    writeFileBytes(dir + "/t/b.bin", pseudoRandom(500, 2));
    Case t = {"trad_headers", 5, 0, 65001, 0};
    b = readAll(write(t, dir + "/t"));
    // The first local header starts at byte 0, so the offsets need no search; 500 + 12 gives 512.
    EXPECT_EQ(get32at(b, 18), 512u);
    bool ok = false;
    std::string crc = sh("/usr/bin/python3 -c \"import zlib; print(zlib.crc32(open('" + dir +
                             "/t/b.bin','rb').read()))\"",
                         &ok);
    // print ends the number with a newline, hence the one added here.
    EXPECT_EQ(std::to_string(get32at(b, 14)) + "\n", crc);
    // Bit 3 must be clear: with a descriptor, the size and CRC checked above would not have to be
    // in the local header.
    EXPECT_EQ(get16at(b, 6) & 0x0809, 0x0801);   // encrypted, UTF-8, no descriptor
}

TEST_F(ZipWrite, CopiedMembersStayReadable)
{
    // Members of opened archives written again: Info-ZIP's traditionally
    // encrypted members carry data descriptors (their check byte is the DOS
    // time's), python's forced ZIP64 fields; copied as they are, renamed,
    // and re-dated.
    const std::string src = dir + "/src";
    writeFileBytes(src + "/a.txt", toBytes("alpha alpha alpha"));
    writeFileBytes(src + "/b.bin", pseudoRandom(5000, 3));
    ASSERT_TRUE(shOk("cd " + q(src) + " && zip -q -P pw " + q(dir + "/trad.zip") + " a.txt b.bin"));
    bool ok = false;
    std::string out = pyRun(dir,
                            "import zipfile\nz = zipfile.ZipFile('" + dir + "/z64.zip', 'w', zipfile.ZIP_DEFLATED)\n"
                            "for n in ('a.txt', 'b.bin'):\n"
                            "    with z.open(n, 'w', force_zip64=True) as w: w.write(open('" + src + "/' + n, 'rb').read())\n"
                            "z.close()\n",
                            &ok);
    ASSERT_TRUE(ok) << out;
    for (const char* name : {"trad.zip", "z64.zip"}) {
        // 0 changes nothing, 1 renames the first entry and 2 re-dates it.
        for (int change = 0; change < 3; ++change) {
            ClsZip* zip = ClsZip::createNewCls();
            XS p(dir + "/" + name);
            ASSERT_TRUE(zip->OpenZip(p, nullptr)) << name;
            // An archive opened encrypted is written encrypted: it needs the
            // password even when only its members are copied.
            XS pw("pw");
            zip->SetPassword(pw);
            ClsZipEntry* e = zip->FirstEntry();
            if (change == 1) {
                XS renamed("renamed.txt");
                e->put_FileName(renamed);
            } else if (change == 2) {
                // The delicate change for trad.zip: the encrypted check byte came from the old DOS
                // time, and a reader comparing it with the new time would take the password for
                // wrong.
                XS date("Mon, 02 Jan 2023 10:00:00 +0000");
                e->put_FileDateTimeStr(date);
            }
            e->deleteSelf();
            // A separate output name per change keeps the source archive intact for the next
            // round.
            const std::string copy = dir + "/copy" + std::to_string(change) + "_" + name;
            XS c(copy);
            zip->put_FileName(c);
            ASSERT_TRUE(zip->WriteZipAndClose(nullptr)) << name << " " << change << "\n" << lastError(*zip);
            zip->deleteSelf();
            EXPECT_TRUE(shOk("unzip -tqq -P pw " + q(copy))) << name << " " << change;
            EXPECT_TRUE(shOk("7z t -bd -ppw " + q(copy) + " >/dev/null")) << name << " " << change;
            const std::string x = dir + "/x" + std::to_string(change) + name;
            ASSERT_TRUE(shOk("unzip -qq -P pw " + q(copy) + " -d " + q(x)));
            // b.bin is the second member and keeps its name under every change, so it can be
            // compared each time.
            EXPECT_EQ(readAll(x + "/b.bin"), readAll(src + "/b.bin")) << name << " " << change;
        }
    }
}

}  // namespace
