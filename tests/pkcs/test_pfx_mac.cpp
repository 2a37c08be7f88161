// The integrity MAC of PKCS#12 files: PFX files openssl and python's
// cryptography write at test time open with their password and no other;
// every MAC digest openssl offers, the two forms of the empty password, files
// without MacData; files changed after the MAC was made (a certificate, the
// MAC digest, its iteration count) are refused with the reason logged;
// PBMAC1 (RFC 9579) forged with python's hashlib.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DerEdit.h"
#include "OpensslPeer.h"
#include "RecordingLog.h"
#include "VnByteData.h"
#include "VnCert.h"
#include "VornTestSupport.h"
#include "cert/Certificate.h"
#include "cert/SystemCerts.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

using vorntest::Der;

namespace {

// The PFX files of the tests, made once per program in a temporary
// directory over the rsa1024 test key and a self-signed certificate whose
// CN is "Vorn PFX Test".
class PfxFiles {
public:
    static PfxFiles& get()
    {
        static PfxFiles f;
        return f;
    }
    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    Der bytes(const std::string& name) const { return vorntest::readFile(path(name)); }
    // False, with the reason in error, when a tool could not make a file.
    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    bool legacy() const { return m_legacy; }

private:
    PfxFiles() : m_dir(vorntest::makeTempDir("vornpfx"))
    {
        const std::string key = vorntest::dataPath("pubkey/keys/rsa1024.pem");
        const std::string cert = path("cert.pem");
        run("openssl req -x509 -key '" + key + "' -out '" + cert + "' -days 3650 -subj '/CN=Vorn PFX Test'");
        const std::string in = "openssl pkcs12 -export -in '" + cert + "' -inkey '" + key + "' -name vorn ";
        struct Make {
            const char* file;
            const char* args;
        } makes[] = {
            { "default.pfx", "-passout pass:secret" },
            { "mac-sha1.pfx", "-macalg sha1 -passout pass:secret" },
            { "mac-sha224.pfx", "-macalg sha224 -passout pass:secret" },
            { "mac-sha256.pfx", "-macalg sha256 -passout pass:secret" },
            { "mac-sha384.pfx", "-macalg sha384 -passout pass:secret" },
            { "mac-sha512.pfx", "-macalg sha512 -passout pass:secret" },
            { "mac-iter1.pfx", "-nomaciter -passout pass:secret" },
            { "nomac.pfx", "-nomac -passout pass:secret" },
            { "plain.pfx", "-keypbe NONE -certpbe NONE -passout pass:secret" },
            { "empty.pfx", "-passout pass:" },
            { "nomac-empty.pfx", "-nomac -passout pass:" },
            { "unicode.pfx", "-passout 'pass:p\xc3\xa4ss\xe2\x82\xac'" },
        };
        for (const Make& m : makes)
            run(in + m.args + " -out '" + path(m.file) + "'");
        m_legacy = vorntest::haveOpensslLegacy();
        if (m_legacy) {
            run(in + "-legacy -passout pass:secret -out '" + path("legacy.pfx") + "'");
            run(in + "-legacy -passout pass: -out '" + path("legacy-empty.pfx") + "'");
        }
        const std::string forge = "/usr/bin/python3 '" VORN_SOURCE_DIR "/tests/pkcs/pfx_forge.py' ";
        run(forge + "nullpass '" + key + "' '" + cert + "' '" + path("nullpass.pfx") + "'");
        run(forge + "noenc '" + key + "' '" + cert + "' '" + path("py-noenc.pfx") + "'");
        run(forge + "pbmac1 '" + path("plain.pfx") + "' '" + path("pbmac1.pfx") + "' secret");
        run(forge + "pbmac1 '" + path("default.pfx") + "' '" + path("pbmac1-sha512.pfx") + "' secret 64 sha512");
        run(forge + "pbmac1 '" + path("plain.pfx") + "' '" + path("pbmac1-short-key.pfx") + "' secret 1");
    }
    ~PfxFiles() { vorntest::removeTree(m_dir); }
    void run(const std::string& cmd)
    {
        bool ok = false;
        vorntest::runCommand(cmd + " 2>&1", &ok);
        if (!ok && m_error.empty())
            m_error = cmd;
    }

    std::string m_dir;
    std::string m_error;
    bool m_legacy = false;
};

struct Loaded {
    bool ok = false;
    int numCerts = 0;
    bool hasKey = false;
    std::string cn;
    RecordingLog log;
};

// Opens PFX bytes into a certificate store as the public classes do.
std::unique_ptr<Loaded> load(const Der& pfx, const char* password)
{
    std::unique_ptr<Loaded> r(new Loaded);
    SystemCertsHolder h;
    DataBuffer data;
    data.append(pfx.data(), (unsigned)pfx.size());
    CertificateHolder* first = nullptr;
    r->ok = h.getSystemCertsPtr()->addPfxSource(data, password, &first, r->log);
    r->numCerts = h.getSystemCertsPtr()->getNumCerts();
    if (first) {
        Certificate* c = first->getCertPtr(r->log);
        r->hasKey = c->hasPrivateKey(false, r->log);
        StringBuffer cn;
        c->x509().get_SubjectCN(cn);
        r->cn = cn.getString();
        delete first;
    }
    return r;
}

bool logged(const Loaded& r, const std::string& what) { return r.log.text.find(what) != std::string::npos; }

const char kMacFailed[] = "PKCS12 MAC verification failed";
const char kNotAuthenticated[] = "not authenticated";

class Pfx : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vorntest::haveOpensslTool())
            GTEST_SKIP() << "no openssl tool";
        ASSERT_TRUE(PfxFiles::get().ok()) << PfxFiles::get().error();
    }
    static PfxFiles& files() { return PfxFiles::get(); }
};

// The PFX of the MacData edits: root { version, authSafe, macData } with the
// MacData rebuilt by edit.
template <class Edit>
Der editMacData(const Der& pfx, Edit edit)
{
    std::vector<Der> root = vorntest::derChildren(pfx);
    std::vector<Der> mac = vorntest::derChildren(root.at(2));
    edit(mac);
    root[2] = vorntest::derRebuild(root[2], mac);
    return vorntest::derRebuild(pfx, root);
}

}  // namespace

TEST_F(Pfx, OpensWithItsPasswordAndNoOther)
{
    struct Case {
        const char* file;
        const char* password;
        bool ok;
        const char* logs;  // a text the log must hold
    } cases[] = {
        { "default.pfx", "secret", true, "" },
        { "default.pfx", "wrong", false, kMacFailed },
        { "default.pfx", "", false, kMacFailed },
        { "default.pfx", "secret ", false, kMacFailed },
        { "mac-sha1.pfx", "secret", true, "" },
        { "mac-sha1.pfx", "Secret", false, kMacFailed },
        { "mac-sha224.pfx", "secret", true, "" },
        { "mac-sha224.pfx", "wrong", false, kMacFailed },
        { "mac-sha256.pfx", "secret", true, "" },
        { "mac-sha384.pfx", "secret", true, "" },
        { "mac-sha384.pfx", "wrong", false, kMacFailed },
        { "mac-sha512.pfx", "secret", true, "" },
        { "mac-sha512.pfx", "wrong", false, kMacFailed },
        // MacData without its iterations field: the default of 1.
        { "mac-iter1.pfx", "secret", true, "" },
        { "mac-iter1.pfx", "wrong", false, kMacFailed },
        { "plain.pfx", "secret", true, "" },
        // Its bags need no password: only the MAC tells the wrong one.
        { "plain.pfx", "wrong", false, kMacFailed },
        { "unicode.pfx", "p\xc3\xa4ss\xe2\x82\xac", true, "" },
        { "unicode.pfx", "pass", false, kMacFailed },
        // Without MacData the encrypted bags still need the password.
        { "nomac.pfx", "secret", true, kNotAuthenticated },
        { "nomac.pfx", "wrong", false, "the password may be incorrect" },
        { "pbmac1.pfx", "secret", true, "" },
        { "pbmac1.pfx", "wrong", false, kMacFailed },
        { "pbmac1-sha512.pfx", "secret", true, "" },
        { "pbmac1-sha512.pfx", "wrong", false, kMacFailed },
        // A one-byte PBMAC1 key could be guessed by whoever forges the file.
        { "pbmac1-short-key.pfx", "secret", false, "PBMAC1 key too short." },
    };
    for (const Case& c : cases) {
        std::unique_ptr<Loaded> r = load(files().bytes(c.file), c.password);
        EXPECT_EQ(r->ok, c.ok) << c.file << " '" << c.password << "'\n" << r->log.text;
        EXPECT_TRUE(logged(*r, c.logs)) << c.file << " '" << c.password << "' wants " << c.logs << "\n"
                                        << r->log.text;
        if (c.ok) {
            EXPECT_EQ(r->numCerts, 1) << c.file;
            EXPECT_TRUE(r->hasKey) << c.file;
            EXPECT_EQ(r->cn, "Vorn PFX Test") << c.file;
        } else {
            EXPECT_EQ(r->numCerts, 0) << c.file;
        }
    }
}

TEST_F(Pfx, EmptyPasswordInBothForms)
{
    struct Case {
        const char* file;
        bool needsLegacy;
    } cases[] = {
        // openssl's "" is the BMPString 00 00 in the MAC.
        { "empty.pfx", false },
        { "nomac-empty.pfx", false },
        // ... and in the PKCS#12 PBE of the bags.
        { "legacy-empty.pfx", true },
        // A NULL password is no bytes at all, in the MAC and in the bags.
        { "nullpass.pfx", false },
        // python's NoEncryption: plain bags, the MAC over no bytes.
        { "py-noenc.pfx", false },
    };
    for (const Case& c : cases) {
        if (c.needsLegacy && !files().legacy())
            continue;
        std::unique_ptr<Loaded> r = load(files().bytes(c.file), "");
        EXPECT_TRUE(r->ok) << c.file << "\n" << r->log.text;
        EXPECT_EQ(r->numCerts, 1) << c.file;
        EXPECT_TRUE(r->hasKey) << c.file;
        std::unique_ptr<Loaded> wrong = load(files().bytes(c.file), "x");
        EXPECT_FALSE(wrong->ok) << c.file;
    }
    // A password-protected file is not opened by the empty password in
    // either form.
    EXPECT_FALSE(load(files().bytes("default.pfx"), "")->ok);
}

TEST_F(Pfx, LegacyEncryptionWithTheMac)
{
    if (!files().legacy())
        GTEST_SKIP() << "openssl has no legacy provider";
    EXPECT_TRUE(load(files().bytes("legacy.pfx"), "secret")->ok);
    std::unique_ptr<Loaded> r = load(files().bytes("legacy.pfx"), "wrong");
    EXPECT_FALSE(r->ok);
    EXPECT_TRUE(logged(*r, kMacFailed)) << r->log.text;
}

TEST_F(Pfx, ChangedFilesAreRefused)
{
    const Der plain = files().bytes("plain.pfx");
    // The certificate's CN (issuer and subject), in the clear in the
    // unencrypted bag, changed after the MAC was made.
    const std::string cn = "Vorn PFX Test";
    Der changed = plain;
    int found = 0;
    for (auto at = changed.begin(); (at = std::search(at, changed.end(), cn.begin(), cn.end())) != changed.end();
         ++found)
        at[cn.size() - 1] = 'u';
    ASSERT_EQ(found, 2);
    std::unique_ptr<Loaded> r = load(changed, "secret");
    EXPECT_FALSE(r->ok);
    EXPECT_TRUE(logged(*r, kMacFailed)) << r->log.text;

    // The same change with the MacData taken away loads, and says the file
    // is not authenticated: what the MAC guards against.
    std::vector<Der> root = vorntest::derChildren(changed);
    ASSERT_EQ(root.size(), 3u);
    root.pop_back();
    r = load(vorntest::derRebuild(changed, root), "secret");
    EXPECT_TRUE(r->ok) << r->log.text;
    EXPECT_EQ(r->cn, "Vorn PFX Tesu");
    EXPECT_TRUE(logged(*r, kNotAuthenticated)) << r->log.text;

    struct Edit {
        const char* name;
        void (*edit)(std::vector<Der>& macData);
        const char* logs;
    } edits[] = {
        { "last MAC byte flipped",
          [](std::vector<Der>& m) {
              std::vector<Der> di = vorntest::derChildren(m[0]);
              di[1].back() ^= 1;
              m[0] = vorntest::derRebuild(m[0], di);
          },
          kMacFailed },
        { "MAC cut to 16 bytes",
          [](std::vector<Der>& m) {
              std::vector<Der> di = vorntest::derChildren(m[0]);
              Der d = vorntest::derContent(di[1]);
              d.resize(16);
              di[1] = vorntest::derElement(0x04, d);
              m[0] = vorntest::derRebuild(m[0], di);
          },
          kMacFailed },
        { "salt changed", [](std::vector<Der>& m) { m[1].back() ^= 0x80; }, kMacFailed },
        { "iterations 2049", [](std::vector<Der>& m) { m[2] = Der{ 0x02, 0x02, 0x08, 0x01 }; }, kMacFailed },
        { "iterations past the limit",
          [](std::vector<Der>& m) { m[2] = Der{ 0x02, 0x04, 0x00, 0x98, 0x96, 0x81 }; },
          "Invalid PKCS12 MAC iteration count." },
        { "iterations 2^32 + 2048",
          [](std::vector<Der>& m) { m[2] = Der{ 0x02, 0x05, 0x01, 0x00, 0x00, 0x08, 0x00 }; },
          "Invalid PKCS12 MAC iteration count." },
        { "iterations 0", [](std::vector<Der>& m) { m[2] = Der{ 0x02, 0x01, 0x00 }; },
          "Invalid PKCS12 MAC iteration count." },
        { "iterations negative", [](std::vector<Der>& m) { m[2] = Der{ 0x02, 0x01, 0xff }; },
          "Invalid PKCS12 MAC iteration count." },
        { "MD5 digest",
          [](std::vector<Der>& m) {
              std::vector<Der> di = vorntest::derChildren(m[0]);
              di[0] = vorntest::derElement(
                  0x30, vorntest::derJoin({ vorntest::fromHex("06082a864886f70d0205"), Der{ 0x05, 0x00 } }));
              m[0] = vorntest::derRebuild(m[0], di);
          },
          "Unsupported PKCS12 MAC algorithm." },
        { "no salt", [](std::vector<Der>& m) { m.erase(m.begin() + 1); }, "Invalid PKCS12 MacData." },
    };
    for (const Edit& e : edits) {
        r = load(editMacData(plain, e.edit), "secret");
        EXPECT_FALSE(r->ok) << e.name;
        EXPECT_TRUE(logged(*r, e.logs)) << e.name << " wants " << e.logs << "\n" << r->log.text;
    }
    // The edit helper itself leaves a sound file sound.
    EXPECT_TRUE(load(editMacData(plain, [](std::vector<Der>&) {}), "secret")->ok);
    // PBMAC1 takes its count from its PBKDF2 parameters, not from MacData.
    r = load(editMacData(files().bytes("pbmac1.pfx"),
                         [](std::vector<Der>& m) { m[2] = Der{ 0x02, 0x04, 0x7f, 0xff, 0xff, 0xff }; }),
             "secret");
    EXPECT_TRUE(r->ok) << r->log.text;
}

TEST_F(Pfx, MacCoversTheContentOctetsNotTheirEncoding)
{
    // The authSafe's data as a constructed BER OCTET STRING of 100-byte
    // pieces, as some writers send it: the MAC is over the joined octets.
    const Der pfx = files().bytes("default.pfx");
    std::vector<Der> root = vorntest::derChildren(pfx);
    std::vector<Der> authSafe = vorntest::derChildren(root.at(1));
    const Der octets = vorntest::derContent(vorntest::derChildren(authSafe.at(1)).at(0));
    std::vector<Der> pieces;
    for (size_t at = 0; at < octets.size(); at += 100)
        pieces.push_back(vorntest::derElement(
            0x04, Der(octets.begin() + (long)at, octets.begin() + (long)std::min(at + 100, octets.size()))));
    authSafe[1] = vorntest::derElement(0xa0, vorntest::derElement(0x24, vorntest::derJoin(pieces)));
    root[1] = vorntest::derRebuild(root[1], authSafe);
    const Der ber = vorntest::derRebuild(pfx, root);
    ASSERT_NE(ber, pfx);
    std::unique_ptr<Loaded> r = load(ber, "secret");
    EXPECT_TRUE(r->ok) << r->log.text;
    EXPECT_TRUE(r->hasKey);
    EXPECT_FALSE(load(ber, "wrong")->ok);
}

TEST_F(Pfx, PublicCertClassSaysWhy)
{
    VnCert cert;
    EXPECT_FALSE(cert.LoadPfxFile(files().path("mac-sha384.pfx").c_str(), "wrong"));
    EXPECT_NE(std::string(cert.lastErrorText()).find(kMacFailed), std::string::npos) << cert.lastErrorText();
    ASSERT_TRUE(cert.LoadPfxFile(files().path("mac-sha384.pfx").c_str(), "secret")) << cert.lastErrorText();
    EXPECT_STREQ(cert.subjectCN(), "Vorn PFX Test");
    EXPECT_TRUE(cert.get_HasPrivateKey());

    Der d = files().bytes("py-noenc.pfx");
    VnByteData data;
    data.append2(d.data(), d.size());
    VnCert empty;
    ASSERT_TRUE(empty.LoadPfxData(data, "")) << empty.lastErrorText();
    EXPECT_TRUE(empty.get_HasPrivateKey());
    EXPECT_FALSE(empty.LoadPfxData(data, "secret"));
}
