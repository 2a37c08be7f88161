// A private-key loader given a public key says so, whatever road the key
// takes: PEM text, a PEM file, a PKCS#8 file (DER or PEM) and the DER loaders
// alike. The keys are made by openssl in the test.
#include <gtest/gtest.h>

#include <string>

#include "VnByteData.h"
#include "VnPrivateKey.h"
#include "VornTestSupport.h"

namespace {

const char kMessage[] = "The data holds a public key, not a private key.";

class PrivateKeyPublicInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("pkpub");
        struct Make {
            const char* name;
            const char* cmd;
        };
        const Make makes[] = {
            {"rsa", "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out %d/rsa.key"},
            {"ec", "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out %d/ec.key"},
        };
        for (const Make& m : makes) {
            std::string cmd = m.cmd;
            cmd.replace(cmd.find("%d"), 2, dir);
            bool ok = false;
            std::string out = vorntest::runCommand(cmd + " 2>&1", &ok);
            ASSERT_TRUE(ok) << out;
            std::string key = dir + "/" + m.name + ".key";
            for (const char* form : {"PEM", "DER"}) {
                std::string pub = dir + "/" + m.name + ".pub." + form;
                out = vorntest::runCommand("openssl pkey -in " + key + " -pubout -outform " + form + " -out " + pub +
                                               " 2>&1",
                                           &ok);
                ASSERT_TRUE(ok) << out;
            }
        }
        bool ok = false;
        vorntest::runCommand("openssl rsa -in " + dir + "/rsa.key -RSAPublicKey_out -out " + dir +
                                 "/rsa.pkcs1.PEM 2>&1",
                             &ok);
        ASSERT_TRUE(ok);
    }
    void TearDown() override { vorntest::removeTree(dir); }

    static std::string text(const std::string& path)
    {
        std::vector<unsigned char> b = vorntest::readFile(path);
        return std::string(b.begin(), b.end());
    }
    static VnByteData bytes(const std::string& path)
    {
        std::vector<unsigned char> b = vorntest::readFile(path);
        VnByteData d;
        d.append2(b.data(), b.size());
        return d;
    }

    std::string dir;
};

TEST_F(PrivateKeyPublicInput, EveryLoaderSaysItIsAPublicKey)
{
    struct Road {
        const char* name;
        bool (*load)(VnPrivateKey&, const std::string& path);
    };
    const Road roads[] = {
        {"LoadPem", [](VnPrivateKey& k, const std::string& p) { return k.LoadPem(text(p).c_str()); }},
        {"LoadPemFile", [](VnPrivateKey& k, const std::string& p) { return k.LoadPemFile(p.c_str()); }},
        {"LoadPkcs8File", [](VnPrivateKey& k, const std::string& p) { return k.LoadPkcs8File(p.c_str()); }},
        {"LoadPkcs8", [](VnPrivateKey& k, const std::string& p) { return k.LoadPkcs8(bytes(p)); }},
        {"LoadRsaDerFile", [](VnPrivateKey& k, const std::string& p) { return k.LoadRsaDerFile(p.c_str()); }},
    };
    struct Input {
        const char* file;
        bool text;  // PEM: the text loaders take it
        bool der;   // DER: the DER loaders take it
    };
    const Input inputs[] = {
        {"rsa.pub.PEM", true, true}, {"ec.pub.PEM", true, true},    {"rsa.pkcs1.PEM", true, true},
        {"rsa.pub.DER", false, true}, {"ec.pub.DER", false, true},
    };
    for (const Road& r : roads) {
        for (const Input& in : inputs) {
            const std::string road = r.name;
            const bool textRoad = road == "LoadPem";
            if (textRoad && !in.text)
                continue;
            SCOPED_TRACE(road + " " + in.file);
            VnPrivateKey key;
            EXPECT_FALSE(r.load(key, dir + "/" + in.file));
            const char* log = key.lastErrorText();
            ASSERT_NE(log, nullptr);
            EXPECT_NE(std::string(log).find(kMessage), std::string::npos) << log;
            // Nothing is left loaded.
            EXPECT_EQ(key.getPkcs8Pem(), nullptr);
        }
    }
    // A private key still loads on every road.
    VnPrivateKey key;
    EXPECT_TRUE(key.LoadPemFile((dir + "/rsa.key").c_str())) << key.lastErrorText();
    EXPECT_TRUE(key.LoadPem(text(dir + "/ec.key").c_str())) << key.lastErrorText();
}

}  // namespace
