// The work a PFX or an encrypted key may ask for: a PFX whose bags together
// ask for more key-derivation iterations than the cap (forged in the test
// with ten bags of 10,000,000 iterations, as shrouded key bags, nested bags
// or encrypted safes; openssl reads the same files) is refused before any
// derivation runs, with the cap in the log; PFX files written by openssl
// (default and legacy forms, several -iter values) and Java's keytool still
// load. A key derivation of 10,000,000 iterations stops within a tenth of a
// second (plus scheduling slack) when its task is cancelled or AbortCheck
// answers abort, in each derivation loop (PBKDF2 over SHA-256 and SHA-1,
// the PKCS#12 derivation, PBKDF1), and so does a PFX load of another class
// (Mime's Async twins). The same cap holds for a PEM text of many encrypted
// key blocks, and a cancel stops a PEM key load of the key classes' Async
// twins (Dsa, Rsa, PublicKey, PrivateKey's XML loader that also reads PEM).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "OpensslPeer.h"
#include "RecordingLog.h"
#include "VnBaseProgress.h"
#include "VnByteData.h"
#include "VnDsa.h"
#include "VnMime.h"
#include "VnPrivateKey.h"
#include "VnPublicKey.h"
#include "VnRsa.h"
#include "VnTask.h"
#include "VornTestSupport.h"
#include "cert/Certificate.h"
#include "cert/SystemCerts.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "pkcs/ClsPem.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string forge(const std::string& args)
{
    bool ok = false;
    std::string out = vorntest::runCommand(
        "/usr/bin/python3 '" VORN_SOURCE_DIR "/tests/pkcs/pfx_forge.py' " + args + " 2>&1", &ok);
    EXPECT_TRUE(ok) << out;
    return out;
}

bool run(const std::string& cmd)
{
    bool ok = false;
    std::string out = vorntest::runCommand(cmd + " 2>&1", &ok);
    EXPECT_TRUE(ok) << cmd << "\n" << out;
    return ok;
}

struct Loaded {
    bool ok = false;
    int numCerts = 0;
    int withKey = 0;
    RecordingLog log;
};

// Opens a PFX file into a certificate store as the public classes do.
std::unique_ptr<Loaded> loadPfx(const std::string& path, const char* password)
{
    std::unique_ptr<Loaded> r(new Loaded);
    std::vector<unsigned char> bytes = vorntest::readFile(path);
    DataBuffer data;
    data.append(bytes.data(), (unsigned)bytes.size());
    SystemCertsHolder h;
    r->ok = h.getSystemCertsPtr()->addPfxSource(data, password, nullptr, r->log);
    r->numCerts = h.getSystemCertsPtr()->getNumCerts();
    for (int i = 0; i < r->numCerts; ++i) {
        Certificate* c = h.getSystemCertsPtr()->getCert(i, nullptr);
        if (c && c->hasPrivateKey(false, r->log))
            ++r->withKey;
        if (c)
            c->decRefCount();
    }
    return r;
}

// The PEM text of a DER file under a label (openssl's base64 lines).
std::string pemOf(const std::string& derFile, const char* label)
{
    bool ok = false;
    std::string b64 = vorntest::runCommand("openssl base64 -in '" + derFile + "'", &ok);
    EXPECT_TRUE(ok) << b64;
    return std::string("-----BEGIN ") + label + "-----\n" + b64 + "-----END " + label + "-----\n";
}

struct PemLoaded {
    bool ok = false;
    int numKeys = 0;
    int numOther = 0;
    RecordingLog log;
};

std::unique_ptr<PemLoaded> loadPemText(const std::string& text, const char* password)
{
    std::unique_ptr<PemLoaded> r(new PemLoaded);
    ClsPem* pem = ClsPem::createNewCls();
    XString t, pw;
    t.setFromUtf8(text.c_str());
    pw.setFromUtf8(password);
    r->ok = pem->loadPem(t, pw, nullptr, r->log);
    r->numKeys = pem->numPrivateKeys();
    r->numOther = pem->numOtherBlocks();
    pem->decRefCount();
    return r;
}

class PfxWork : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vorntest::haveOpensslTool())
            GTEST_SKIP() << "no openssl tool";
        m_dir = vorntest::makeTempDir("vornpfxwork");
    }
    void TearDown() override
    {
        if (!m_dir.empty())
            vorntest::removeTree(m_dir);
    }
    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    std::string m_dir;
};

// Ten bags of 10,000,000 iterations each: each one alone is allowed, the
// ten together are not, and none is derived (no PBKDF2 context in the log).
TEST_F(PfxWork, TooMuchDerivationWorkIsRefusedBeforeAnyDerivation)
{
    for (const char* form : {"bags", "nested", "encrypted"}) {
        SCOPED_TRACE(form);
        const std::string file = path(std::string(form) + ".pfx");
        forge("manybags '" + file + "' 10 10000000 " + form);
        // openssl reads the structure: ten bags of that count (the encrypted
        // safes it would have to derive first).
        if (std::string(form) != "encrypted") {
            bool ok = false;
            std::string info = vorntest::runCommand("openssl pkcs12 -in '" + file +
                                                        "' -info -noout -nomacver -passin pass:x 2>&1 | grep -c 'Iteration 10000000'",
                                                    &ok);
            EXPECT_EQ(info, "10\n");
        }
        std::unique_ptr<Loaded> r = loadPfx(file, "x");
        EXPECT_FALSE(r->ok);
        EXPECT_NE(r->log.text.find("more key-derivation work than a PFX may"), std::string::npos) << r->log.text;
        EXPECT_NE(r->log.text.find("D:maxTotalIterations=30000000"), std::string::npos) << r->log.text;
        EXPECT_NE(r->log.text.find("D:iterationsAskedFor=100000000"), std::string::npos) << r->log.text;
        EXPECT_EQ(r->log.text.find("C:Pbkdf2"), std::string::npos) << "a derivation ran:\n" << r->log.text;
    }
}

// Without MacData a wrong password is caught only by what the bags decrypt
// to, and a wrong key passes the padding check about once in 256 tries: a
// shrouded key bag whose plaintext is no key structure is refused as a
// wrong password, and nothing loads.
TEST_F(PfxWork, ShroudedBagThatDecryptsToNoKeyIsAWrongPassword)
{
    const std::string file = path("notakey.pfx");
    forge("notakey '" + file + "' secret");
    // openssl reads the bag as one it decrypts under this password.
    bool ok = false;
    const std::string info = vorntest::runCommand(
        "openssl pkcs12 -in '" + file + "' -info -noout -nomacver -passin pass:secret 2>&1", &ok);
    EXPECT_NE(info.find("Shrouded Keybag: PBES2, PBKDF2, AES-256-CBC"), std::string::npos) << info;
    std::unique_ptr<Loaded> r = loadPfx(file, "secret");
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->numCerts, 0);
    EXPECT_NE(r->log.text.find("the password may be incorrect"), std::string::npos) << r->log.text;
    EXPECT_NE(r->log.text.find("C:Pbkdf2"), std::string::npos) << "the bag must be decrypted:\n" << r->log.text;
}

// What openssl and keytool write still loads: the certificate and its key.
TEST_F(PfxWork, OpensslAndKeytoolFilesStillLoad)
{
    const std::string key = vorntest::dataPath("pubkey/keys/rsa1024.pem");
    const std::string cert = path("cert.pem");
    ASSERT_TRUE(run("openssl req -x509 -key '" + key + "' -out '" + cert + "' -days 3650 -subj '/CN=Vorn PFX Work'"));
    const std::string in = "openssl pkcs12 -export -in '" + cert + "' -inkey '" + key + "' -passout pass:secret ";
    struct Made {
        const char* file;
        std::string args;
    };
    std::vector<Made> made = {
        {"default.pfx", ""},
        {"iter1.pfx", "-iter 1"},
        {"iter100000.pfx", "-iter 100000"},
        {"iter1000000.pfx", "-iter 1000000"},
        {"nomac-iter1000000.pfx", "-iter 1000000 -nomac"},
        {"aes-sha512.pfx", "-keypbe AES-256-CBC -certpbe AES-128-CBC -macalg sha512 -iter 50000"},
    };
    if (vorntest::haveOpensslLegacy()) {
        made.push_back({"legacy.pfx", "-legacy"});
        made.push_back({"legacy-iter100000.pfx", "-legacy -iter 100000"});
    }
    for (const Made& m : made) {
        SCOPED_TRACE(m.file);
        ASSERT_TRUE(run(in + m.args + " -out '" + path(m.file) + "'"));
        std::unique_ptr<Loaded> r = loadPfx(path(m.file), "secret");
        EXPECT_TRUE(r->ok) << r->log.text;
        EXPECT_EQ(r->numCerts, 1);
        EXPECT_EQ(r->withKey, 1);
    }

    if (!vorntest::runCommand("command -v keytool").size())
        GTEST_SKIP() << "no keytool";
    // A Java key store of three entries: three shrouded key bags.
    const std::string ks = path("java.p12");
    for (const char* alias : {"one", "two", "three"})
        ASSERT_TRUE(run(std::string("keytool -genkeypair -alias ") + alias +
                        " -keyalg EC -groupname secp256r1 -dname CN=" + alias +
                        " -validity 365 -storetype PKCS12 -keystore '" + ks + "' -storepass secret"));
    std::unique_ptr<Loaded> r = loadPfx(ks, "secret");
    EXPECT_TRUE(r->ok) << r->log.text;
    EXPECT_EQ(r->numCerts, 3);
    EXPECT_EQ(r->withKey, 3);
}

// The derivation loops under a stop request: 10,000,000 iterations would
// take seconds; a cancel or an abort ends them within 0.1 s plus slack.
struct Scheme {
    const char* name;
};
const Scheme kSchemes[] = {{"pbes2-sha256"}, {"pbes2-sha1"}, {"pkcs12-3des"}, {"pbes1-md5-des"}};
const auto kSlack = std::chrono::milliseconds(vorntest::underSanitizer() ? 600 : 300);

VnByteData bytesOf(const std::string& file)
{
    std::vector<unsigned char> v = vorntest::readFile(file);
    VnByteData b;
    b.append2(v.data(), (unsigned long)v.size());
    return b;
}

// Runs a task of a long derivation, cancels it well into the derivation and
// expects it aborted within 0.1 s plus slack.
void expectCancelStops(VnTask* task)
{
    ASSERT_TRUE(task && task->Run());
    for (int i = 0; i < 2000 && task->get_StatusInt() != 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_FALSE(task->get_Finished()) << "the derivation ended by itself";
    const Clock::time_point cancelled = Clock::now();
    EXPECT_TRUE(task->Cancel());
    EXPECT_TRUE(task->Wait(5000));
    const auto took = Clock::now() - cancelled;
    EXPECT_LT(took, std::chrono::milliseconds(100) + kSlack)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_FALSE(task->get_TaskSuccess());
    EXPECT_EQ(task->get_StatusInt(), 6) << "aborted";
    EXPECT_NE(std::string(task->resultErrorText()).find("The key derivation was aborted."), std::string::npos)
        << task->resultErrorText();
}

// Each loop under LoadPkcs8EncryptedAsync, and LoadPkcs8Async, which tries
// the empty password.
TEST_F(PfxWork, CancelStopsALongDerivation)
{
    std::vector<std::pair<const char*, bool>> cases;
    for (const Scheme& s : kSchemes)
        cases.push_back({s.name, true});
    cases.push_back({"pbes2-sha256", false});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + (c.second ? " LoadPkcs8EncryptedAsync" : " LoadPkcs8Async"));
        const std::string file = path(std::string(c.first) + ".der");
        forge("pkcs8 '" + file + "' 10000000 " + c.first);
        VnPrivateKey key;
        std::unique_ptr<VnTask> task(c.second ? key.LoadPkcs8EncryptedAsync(bytesOf(file), "pw")
                                              : key.LoadPkcs8Async(bytesOf(file)));
        expectCancelStops(task.get());
    }
}

// A PFX-loading Async twin of another class under a cancel: openssl's file
// of one shrouded key bag at 5,000,000 iterations (without MAC, so that
// derivation is the load's first), read from the file and from bytes.
TEST_F(PfxWork, CancelStopsAPfxLoadOfAnotherClass)
{
    const std::string key = vorntest::dataPath("pubkey/keys/rsa1024.pem");
    const std::string cert = path("cert.pem");
    const std::string pfx = path("heavy.pfx");
    ASSERT_TRUE(run("openssl req -x509 -key '" + key + "' -out '" + cert + "' -days 3650 -subj '/CN=Vorn PFX Work'"));
    ASSERT_TRUE(run("openssl pkcs12 -export -in '" + cert + "' -inkey '" + key +
                    "' -passout pass:secret -iter 5000000 -certpbe NONE -nomac -out '" + pfx + "'"));
    for (bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "Mime DecryptUsingPfxFileAsync" : "Mime DecryptUsingPfxDataAsync");
        VnMime mime;
        std::unique_ptr<VnTask> task(fromFile ? mime.DecryptUsingPfxFileAsync(pfx.c_str(), "secret")
                                              : mime.DecryptUsingPfxDataAsync(bytesOf(pfx), "secret"));
        expectCancelStops(task.get());
    }
}

// AbortCheck answers abort after a while: the call returns within one
// heartbeat plus slack.
class AbortLater : public VnBaseProgress {
public:
    explicit AbortLater(Clock::time_point at) : m_at(at) {}
    bool AbortCheck() override
    {
        ++checks;
        return Clock::now() >= m_at;
    }
    int checks = 0;

private:
    Clock::time_point m_at;
};

TEST_F(PfxWork, AbortCheckStopsALongDerivation)
{
    for (const Scheme& s : kSchemes) {
        SCOPED_TRACE(s.name);
        const std::string file = path(std::string(s.name) + ".der");
        forge("pkcs8 '" + file + "' 10000000 " + s.name);
        VnPrivateKey key;
        const Clock::time_point abortAt = Clock::now() + std::chrono::milliseconds(200);
        AbortLater cb(abortAt);
        key.put_EventCallbackObject(&cb);
        key.put_HeartbeatMs(20);
        EXPECT_FALSE(key.LoadPkcs8Encrypted(bytesOf(file), "pw"));
        const auto late = Clock::now() - abortAt;
        EXPECT_LT(late, std::chrono::milliseconds(100) + kSlack)
            << std::chrono::duration_cast<std::chrono::milliseconds>(late).count() << " ms";
        EXPECT_GT(cb.checks, 1);
        EXPECT_NE(std::string(key.lastErrorText()).find("The key derivation was aborted."), std::string::npos)
            << key.lastErrorText();
    }
}

// Ten encrypted PKCS#8 blocks of 10,000,000 iterations each in one PEM text,
// under the given password and under the empty one: refused before any
// derivation, with the cap in the log, also through a public loader.
TEST_F(PfxWork, PemTextOfTooManyEncryptedBlocksIsRefusedBeforeAnyDerivation)
{
    const std::string der = path("heavy.der");
    forge("pkcs8 '" + der + "' 10000000 pbes2-sha256");
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += pemOf(der, "ENCRYPTED PRIVATE KEY");
    for (const char* password : {"pw", ""}) {
        SCOPED_TRACE(*password ? "given password" : "empty password");
        const Clock::time_point start = Clock::now();
        std::unique_ptr<PemLoaded> r = loadPemText(text, password);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
        EXPECT_FALSE(r->ok);
        EXPECT_EQ(r->numKeys, 0);
        EXPECT_NE(r->log.text.find("E:The PEM text asks for more key-derivation work than a PEM text may."),
                  std::string::npos)
            << r->log.text;
        EXPECT_NE(r->log.text.find("D:maxTotalIterations=30000000"), std::string::npos) << r->log.text;
        EXPECT_NE(r->log.text.find("D:iterationsAskedFor=100000000"), std::string::npos) << r->log.text;
        EXPECT_EQ(r->log.text.find("C:pkcs8AsnToKey"), std::string::npos) << "a derivation ran:\n" << r->log.text;
    }
    VnPrivateKey key;
    EXPECT_FALSE(key.LoadEncryptedPem(text.c_str(), "pw"));
    EXPECT_NE(std::string(key.lastErrorText()).find("more key-derivation work than a PEM text may"),
              std::string::npos)
        << key.lastErrorText();
}

// PEM files openssl writes: keys (plain, PKCS#8 encrypted at its default and
// at a high count, traditional encrypted) beside certificates still load.
TEST_F(PfxWork, OrdinaryPemFilesStillLoad)
{
    const std::string key = vorntest::dataPath("pubkey/keys/rsa1024.pem");
    const std::string cert = path("cert.pem"), cert2 = path("cert2.pem");
    ASSERT_TRUE(run("openssl req -x509 -key '" + key + "' -out '" + cert + "' -days 3650 -subj '/CN=Vorn PEM One'"));
    ASSERT_TRUE(run("openssl req -x509 -key '" + key + "' -out '" + cert2 + "' -days 3650 -subj '/CN=Vorn PEM Two'"));
    const std::string p8 = path("p8.pem"), p8heavy = path("p8heavy.pem"), trad = path("trad.pem");
    ASSERT_TRUE(run("openssl pkcs8 -topk8 -v2 aes-256-cbc -in '" + key + "' -passout pass:pw -out '" + p8 + "'"));
    ASSERT_TRUE(run("openssl pkcs8 -topk8 -v2 aes-256-cbc -iter 1000000 -in '" + key +
                    "' -passout pass:pw -out '" + p8heavy + "'"));
    ASSERT_TRUE(run("openssl rsa -traditional -aes256 -in '" + key + "' -passout pass:pw -out '" + trad + "'"));
    auto read = [](const std::string& f) {
        std::vector<unsigned char> v = vorntest::readFile(f);
        return std::string(v.begin(), v.end());
    };
    const std::string certs = read(cert) + read(cert2);
    struct Case {
        const char* name;
        std::string text;
        int numKeys;
    };
    const Case cases[] = {
        {"plain key and two certificates", read(key) + certs, 1},
        {"PKCS#8 key and two certificates", read(p8) + certs, 1},
        {"PKCS#8 key of 1,000,000 iterations and two certificates", read(p8heavy) + certs, 1},
        {"traditional encrypted key and two certificates", read(trad) + certs, 1},
        {"three PKCS#8 keys and a certificate", read(p8) + read(p8) + read(p8) + read(cert), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PemLoaded> r = loadPemText(c.text, "pw");
        EXPECT_TRUE(r->ok) << r->log.text;
        EXPECT_EQ(r->numKeys, c.numKeys);
        EXPECT_EQ(r->numOther, 2 - (c.numKeys == 3));
    }
}

// The key classes' Async twins that read a PEM key (an encrypted block is
// tried with the empty password where no password is given) under a cancel.
TEST_F(PfxWork, CancelStopsAPemKeyLoadOfTheKeyClasses)
{
    const std::string der = path("heavy.der");
    forge("pkcs8 '" + der + "' 10000000 pbes2-sha256");
    const std::string pem = pemOf(der, "ENCRYPTED PRIVATE KEY");
    const char* text = pem.c_str();
    VnDsa dsa;
    VnRsa rsa;
    VnPublicKey pub;
    VnPrivateKey priv;
    const std::pair<const char*, std::function<VnTask*()>> cases[] = {
        {"Dsa FromEncryptedPemAsync", [&] { return dsa.FromEncryptedPemAsync("pw", text); }},
        {"Dsa FromPemAsync", [&] { return dsa.FromPemAsync(text); }},
        {"Rsa ImportPrivateKeyAsync", [&] { return rsa.ImportPrivateKeyAsync(text); }},
        {"PublicKey LoadOpenSslPemAsync", [&] { return pub.LoadOpenSslPemAsync(text); }},
        {"PrivateKey LoadXmlAsync", [&] { return priv.LoadXmlAsync(text); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        std::unique_ptr<VnTask> task(c.second());
        expectCancelStops(task.get());
    }
}

}  // namespace
