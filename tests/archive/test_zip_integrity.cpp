// Extraction checks what it decoded: the CRC-32 and the size against the
// central directory, and the authentication code of AES members. Forged
// archives: a CRC field that lies about intact data, a flipped data byte
// (stored and deflated), a size that lies, a wrong traditional password that
// passes the one-byte header check (found by search), and AES members whose
// code or cipher text was altered, in the AE-2 form and the AE-1 form (which
// keeps and checks the CRC). unzip, 7z or python refuse the same archives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "archive/ClsZip.h"
#include "archive/ClsZipEntry.h"
#include "archive/PwdProtect.h"
#include "archive/WinZipAes.h"
#include "frame/LogBase.h"
#include "zip_test_util.h"

using namespace ziptest;

namespace {

class ZipIntegrity : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-zipint");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { vorntest::removeTree(dir); }

    // An archive of one member "m.bin" written here.
    Bytes writeOne(const Bytes& data, int encryption, int method, const std::string& password = "pw")
    {
        return writeMembers({{"m.bin", data}}, encryption, method, password);
    }

    // An archive of the members in order, each with that method.
    Bytes writeMembers(const std::vector<std::pair<std::string, Bytes>>& members, int encryption, int method,
                       const std::string& password = "pw")
    {
        ClsZip* zip = ClsZip::createNewCls();
        if (encryption == 5)
            zip->put_PasswordProtect(true);
        else
            zip->put_Encryption(encryption);
        zip->put_EncryptKeyLength(256);
        XS pw(password);
        zip->SetPassword(pw);
        for (const auto& m : members) {
            XS name(m.first);
            DB d(m.second);
            ClsZipEntry* e = zip->AppendData(name, d);
            e->put_CompressionMethod(method);
            e->deleteSelf();
        }
        DB out;
        EXPECT_TRUE(zip->WriteToMemory(out, nullptr)) << lastError(*zip);
        zip->deleteSelf();
        return out.bytes();
    }

    // The first of "wrong0", "wrong1", ... whose header check at the member
    // whose local header starts at `at` gives `passes` (one in 256 passes
    // the traditional check byte, one in 65536 the AES-256 verifier): found
    // by search, so no test leans on a lucky draw of the salt or header.
    static std::string wrongPassword(const Bytes& b, size_t at, bool passes)
    {
        const size_t data0 = at + 30 + get16at(b, at + 26) + get16at(b, at + 28);
        const unsigned char* header = b.data() + data0;
        const bool aes = get16at(b, at + 8) == 99;
        const uint32_t crc = get32at(b, at + 14);
        LogNull nl;
        for (int i = 0; i < 100000; ++i) {
            XS cand("wrong" + std::to_string(i));
            bool ok = false;
            if (aes) {
                bool bad = false;
                ok = WinZipAes::VerifyPassword(header, static_cast<unsigned>(b.size() - data0), cand, 3, nl, bad);
            } else {
                PwdProtect p;
                p.initKeys("ansi", cand, nl);
                ok = p.checkPassword(header, 0, crc, false, nl);
            }
            if (ok == passes)
                return "wrong" + std::to_string(i);
        }
        return "";
    }

    // VerifyPassword of the archive with the password, and its log.
    bool verify(const Bytes& archive, const std::string& password, std::string& log)
    {
        ClsZip* zip = ClsZip::createNewCls();
        DB d(archive);
        EXPECT_TRUE(zip->OpenFromMemory(d)) << lastError(*zip);
        XS pw(password);
        zip->put_DecryptPassword(pw);
        const bool ok = zip->VerifyPassword();
        log = lastError(*zip);
        zip->deleteSelf();
        return ok;
    }

    // Unzips the archive bytes with the password; the result and the log.
    bool unzip(const Bytes& archive, const std::string& password, std::string& log, const std::string& sub = "out")
    {
        ClsZip* zip = ClsZip::createNewCls();
        DB d(archive);
        bool opened = zip->OpenFromMemory(d);
        EXPECT_TRUE(opened) << lastError(*zip);
        XS pw(password);
        zip->put_DecryptPassword(pw);
        XS o(dir + "/" + sub);
        zip->Unzip(o, nullptr);
        log = lastError(*zip);
        const bool ok = log.find("Success.") != std::string::npos;
        zip->deleteSelf();
        return ok;
    }

    std::string saved(const Bytes& b, const std::string& name)
    {
        std::string p = dir + "/" + name;
        writeFileBytes(p, b);
        return p;
    }

    std::string dir;
};

TEST_F(ZipIntegrity, CrcAndSizeAreChecked)
{
    const Bytes data = pseudoRandom(20000, 4);
    struct Case {
        const char* name;
        int method;
        const char* expect;
        void (*forge)(Bytes&);
    } cases[] = {
        {"crc field lies (stored)", 0, "CRC-32 does not match",
         [](Bytes& b) {
             const size_t c = findSig(b, 0x02014B50);
             b[c + 16] ^= 0x55;
             b[14] ^= 0x55;
         }},
        {"crc field lies (deflated)", 8, "CRC-32 does not match",
         [](Bytes& b) {
             const size_t c = findSig(b, 0x02014B50);
             b[c + 16] ^= 0x01;
             b[14] ^= 0x01;
         }},
        {"data byte flipped (stored)", 0, "CRC-32 does not match", [](Bytes& b) { b[30 + 5 + 1000] ^= 0x80; }},
        {"size lies (stored)", 0, "larger than its recorded",
         [](Bytes& b) {
             const size_t c = findSig(b, 0x02014B50);
             put32at(b, c + 24, get32at(b, c + 24) - 1);
             put32at(b, 22, get32at(b, 22) - 1);
         }},
        {"size lies short (deflated)", 8, "does not match the central directory",
         [](Bytes& b) {
             const size_t c = findSig(b, 0x02014B50);
             put32at(b, c + 24, get32at(b, c + 24) + 1);
             put32at(b, 22, get32at(b, 22) + 1);
         }},
    };
    for (const Case& c : cases) {
        Bytes b = writeOne(data, 0, c.method);
        std::string log;
        ASSERT_TRUE(unzip(b, "", log, "ok")) << c.name << "\n" << log;
        c.forge(b);
        EXPECT_FALSE(unzip(b, "", log, "bad")) << c.name;
        EXPECT_NE(log.find(c.expect), std::string::npos) << c.name << "\n" << log;
        // The damaged member's file is removed, not left half right.
        EXPECT_FALSE(fs::exists(dir + "/bad/m.bin")) << c.name;
        fs::remove_all(dir + "/bad");
        // The reference readers refuse the same bytes (unzip does not check
        // the size of a deflated member; 7z does).
        std::string path = saved(b, "forged.zip");
        EXPECT_FALSE(shOk("7z t -bd " + q(path))) << c.name;
    }
}

TEST_F(ZipIntegrity, WrongTraditionalPasswordThatPassesTheHeaderCheck)
{
    const Bytes data = pseudoRandom(5000, 8);
    const Bytes b = writeOne(data, 5, 0, "right");
    // A wrong password whose check byte happens to match (one in 256).
    const std::string wrong = wrongPassword(b, 0, true);
    ASSERT_FALSE(wrong.empty());
    std::string log;
    EXPECT_TRUE(unzip(b, "right", log, "right")) << log;
    EXPECT_EQ(readAll(dir + "/right/m.bin"), data);
    EXPECT_FALSE(unzip(b, wrong, log, "wrong"));
    EXPECT_NE(log.find("CRC-32 does not match"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(dir + "/wrong/m.bin"));
    // python's zipfile refuses it as well.
    std::string path = saved(b, "trad.zip");
    bool ok = false;
    std::string out = pyRun(dir, "import zipfile\nz = zipfile.ZipFile('" + path + "')\nz.setpassword(b'" + wrong +
                                     "')\nz.read('m.bin')\n",
                            &ok);
    EXPECT_FALSE(ok) << out;
}

TEST_F(ZipIntegrity, AesCodeAndAe1Crc)
{
    const Bytes data = pseudoRandom(3000, 6);
    const Bytes good = writeOne(data, 4, 8);
    std::string log;
    ASSERT_TRUE(unzip(good, "pw", log, "good")) << log;
    EXPECT_EQ(readAll(dir + "/good/m.bin"), data);

    const uint32_t csize = get32at(good, 18);
    const size_t dataStart = 30 + 5 + 11;
    struct Case {
        const char* name;
        size_t at;
    } cases[] = {
        {"code byte", dataStart + csize - 1},
        {"cipher text byte", dataStart + 16 + 2 + 7},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        b[c.at] ^= 0x20;
        EXPECT_FALSE(unzip(b, "pw", log, "bad")) << c.name;
        EXPECT_TRUE(log.find("WZ AES authentication code mismatch.") != std::string::npos ||
                    log.find("Inflate") != std::string::npos)
            << c.name << "\n" << log;
        EXPECT_FALSE(fs::exists(dir + "/bad/m.bin")) << c.name;
        EXPECT_FALSE(shOk("7z t -bd -ppw " + q(saved(b, "aes.zip")))) << c.name;
    }

    // AE-1: vendor version 1 in both AES fields and the plain data's CRC in
    // both headers; a wrong CRC then fails the member even with a good code.
    Bytes ae1 = good;
    const size_t central = findSig(ae1, 0x02014B50);
    const size_t cExtra = central + 46 + get16at(ae1, central + 28);
    ASSERT_EQ(get16at(ae1, 30 + 5), 0x9901);
    ASSERT_EQ(get16at(ae1, cExtra), 0x9901);
    ae1[30 + 5 + 4] = 1;
    ae1[cExtra + 4] = 1;
    bool ok = false;
    std::string crcText = pyRun(dir, "import zlib\nprint(zlib.crc32(open('" + saved(data, "plain") + "','rb').read()))\n",
                                &ok);
    const uint32_t crc = static_cast<uint32_t>(std::stoul(crcText));
    put32at(ae1, 14, crc);
    put32at(ae1, central + 16, crc);
    EXPECT_TRUE(unzip(ae1, "pw", log, "ae1")) << log;
    put32at(ae1, central + 16, crc ^ 1);
    EXPECT_FALSE(unzip(ae1, "pw", log, "ae1bad"));
    EXPECT_NE(log.find("CRC-32 does not match"), std::string::npos) << log;
}

// VerifyPassword's header check lets a wrong password through once in 256
// (traditional) or once in 65536 (the AES verifier): such a password is
// then refused by decoding the smallest member that can tell, whose CRC-32
// or authentication code a wrong key misses. The refused passwords and the
// passing traditional one are found by search; the passing AES one is
// forged, its verifier computed by python's hashlib (PBKDF2-HMAC-SHA1 over
// the member's salt) and written over the stored one. An empty traditional
// member tells nothing (it decodes to nothing under any key) and is never
// the one decoded.
TEST_F(ZipIntegrity, VerifyPasswordRefusesAWrongPasswordPastTheHeaderCheck)
{
    const Bytes data = pseudoRandom(5000, 9);
    struct Case {
        const char* name;
        int encryption;
        bool emptyFirst;   // an empty member before m.bin: the header check is the empty one's
    };
    const Case cases[] = {
        {"traditional", 5, false},
        {"traditional, empty member first", 5, true},
        {"aes256", 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, Bytes>> members;
        if (c.emptyFirst)
            members.push_back({"e.bin", Bytes()});
        members.push_back({"m.bin", data});
        const Bytes b = writeMembers(members, c.encryption, 8, "right");
        ASSERT_TRUE(get16at(b, 6) & 1);   // the first member is encrypted, also when empty
        std::string log;
        EXPECT_TRUE(verify(b, "right", log)) << log;

        Bytes past = b;
        const std::string refused = wrongPassword(b, 0, false);
        std::string passing;
        if (c.encryption == 5) {
            passing = wrongPassword(b, 0, true);
        } else {
            passing = "wrong-aes";
            const size_t data0 = 30 + get16at(b, 26) + get16at(b, 28);
            std::string salt;
            for (size_t i = 0; i < 16; ++i) {
                char hex[3];
                std::snprintf(hex, sizeof(hex), "%02x", past[data0 + i]);
                salt += hex;
            }
            bool ok = false;
            std::string v = pyRun(dir,
                                  "import hashlib\n"
                                  "dk = hashlib.pbkdf2_hmac('sha1', b'wrong-aes', bytes.fromhex('" + salt +
                                      "'), 1000, 66)\n"
                                      "print(dk[-2:].hex())\n",
                                  &ok);
            ASSERT_TRUE(ok) << v;
            for (size_t i = 0; i < 2; ++i)
                past[data0 + 16 + i] = static_cast<unsigned char>(std::stoi(v.substr(2 * i, 2), nullptr, 16));
            EXPECT_FALSE(shOk("7z t -bd -pwrong-aes " + q(saved(past, "forged-aes.zip"))));
        }
        ASSERT_FALSE(refused.empty());
        ASSERT_FALSE(passing.empty());
        EXPECT_FALSE(verify(b, refused, log)) << refused;
        EXPECT_EQ(log.find("passes the header check"), std::string::npos) << log;
        EXPECT_FALSE(verify(past, passing, log)) << passing;
        EXPECT_NE(log.find("The password passes the header check but does not decode the member."),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("member: m.bin"), std::string::npos) << log;
    }
}

}  // namespace
