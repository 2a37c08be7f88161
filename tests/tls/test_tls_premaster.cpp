// The server's RSA key exchange under Bleichenbacher's attack: a pre-master
// with bad padding, the wrong length or the wrong client_version is
// replaced by random bytes without failing the message, so the client
// learns nothing before Finished; a good one gives the master secret that
// python's PRF computes. The cipher texts are made by openssl.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "RecordingLog.h"
#include "TestPki.h"
#include "TlsEnginePair.h"
#include "VornTestSupport.h"
#include "cert/SharedCertChain.h"
#include "core/XString.h"
#include "tls/SslCerts.h"

using namespace vorn_test;

namespace {

class ServerPremaster : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vorntest::TestPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKI";
        m_dir = vorntest::makeTempDir("vornpms");
        XString path, pw;
        path.setFromUtf8(vorntest::TestPki::path("server.pfx").c_str());
        pw.setFromUtf8("secret");
        RecordingLog log;
        m_chain = SslCerts::buildSslClientCertChainPfx(path, pw, *m_pair.opts->getSystemCertsPtr(), log);
        ASSERT_NE(m_chain, nullptr) << log.text;
    }
    void TearDown() override
    {
        if (m_chain)
            m_chain->decRefCount();
        if (!m_dir.empty())
            vorntest::removeTree(m_dir);
    }

    // The RSA cipher text of pm under the server certificate's key, openssl
    // choosing the padding ("pkcs1" or "none" for a block made here).
    std::vector<unsigned char> encrypt(const std::vector<unsigned char>& pm, const char* padding)
    {
        std::string in = m_dir + "/pm.bin", out = m_dir + "/enc.bin";
        std::ofstream(in, std::ios::binary).write((const char*)pm.data(), (std::streamsize)pm.size());
        bool ok = false;
        vorntest::runCommand("openssl pkeyutl -encrypt -certin -inkey '" + vorntest::TestPki::path("server.pem") +
                                 "' -pkeyopt rsa_padding_mode:" + padding + " -in '" + in + "' -out '" + out +
                                 "' 2>&1",
                             &ok);
        return ok ? vorntest::readFile(out) : std::vector<unsigned char>();
    }

    // Runs the server's ClientKeyExchange step over a TLS 1.2 hello pair and
    // returns the master secret (hex), or "" when the step failed.
    std::string master(const std::vector<unsigned char>& cipherText)
    {
        TlsProtocol& s = m_pair.server;
        s.m_majorVersion = 3;
        s.m_minorVersion = 3;
        delete s.m_clientHello;
        delete s.m_serverHello;
        s.m_clientHello = TlsClientHello::createNewObject();
        s.m_serverHello = TlsServerHello::createNewObject();
        s.m_clientHello->m_majorVersion = 3;
        s.m_clientHello->m_minorVersion = 3;
        s.m_clientHello->m_random.appendCharN(0x11, 32);
        s.m_serverHello->m_random.appendCharN(0x22, 32);
        s.m_serverHello->m_cipherSuite[0] = 0;
        s.m_serverHello->m_cipherSuite[1] = 0x3C;
        std::vector<unsigned char> body = { (unsigned char)(cipherText.size() >> 8),
                                            (unsigned char)cipherText.size() };
        body.insert(body.end(), cipherText.begin(), cipherText.end());
        RecordingLog log;
        if (!s.processClientKeyExchange(body.data(), (uint32_t)body.size(), log) ||
            !s.svrProcessClientKeyExchange(m_pair.b, *m_chain, log))
            return "";
        m_lastLog = log.text;
        return vorntest::toHex(s.m_masterSecret.getData2(), s.m_masterSecret.getSize());
    }

    static std::string pythonMaster(const std::vector<unsigned char>& pm)
    {
        bool ok = false;
        std::string out = vorntest::runPython(
            "import hmac,hashlib\n"
            "pm=bytes.fromhex(\"" + vorntest::toHex(pm) + "\")\n"
            "seed=bytes(\"master secret\",\"ascii\")+bytes([0x11])*32+bytes([0x22])*32\n"
            "out=bytes();a=seed\n"
            "while len(out)<48:\n"
            "  a=hmac.new(pm,a,hashlib.sha256).digest();out+=hmac.new(pm,a+seed,hashlib.sha256).digest()\n"
            "print(out[:48].hex())",
            &ok);
        return ok ? out : std::string("python3 failed");
    }

    EnginePair m_pair;
    SharedCertChain* m_chain = nullptr;
    std::string m_dir;
    std::string m_lastLog;
};

std::vector<unsigned char> premaster(unsigned char major, unsigned char minor, size_t len = 48)
{
    std::vector<unsigned char> pm(len, 0x5A);
    if (len >= 2) {
        pm[0] = major;
        pm[1] = minor;
    }
    return pm;
}

}  // namespace

TEST_F(ServerPremaster, AGoodPremasterGivesTheMasterSecret)
{
    std::vector<unsigned char> pm = premaster(3, 3);
    std::vector<unsigned char> enc = encrypt(pm, "pkcs1");
    ASSERT_FALSE(enc.empty());
    EXPECT_EQ(master(enc), pythonMaster(pm));
}

TEST_F(ServerPremaster, BadPremastersAreReplacedSilently)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> pm;
        const char* padding;
    };
    // A raw block of the modulus size (256 bytes for the test PKI's key)
    // whose type-2 padding is wrong.
    std::vector<unsigned char> badBlock(256, 0x77);
    badBlock[0] = 0;
    badBlock[1] = 1;
    const Case cases[] = {
        { "WrongVersion", premaster(3, 1), "pkcs1" },
        { "OldVersion", premaster(3, 0), "pkcs1" },
        { "Short", premaster(3, 3, 47), "pkcs1" },
        { "Long", premaster(3, 3, 49), "pkcs1" },
        { "BadPadding", badBlock, "none" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> enc = encrypt(c.pm, c.padding);
        ASSERT_FALSE(enc.empty());
        std::string first = master(enc);
        const std::string firstLog = m_lastLog;
        ASSERT_FALSE(first.empty()) << "the message must not fail before Finished";
        EXPECT_NE(first, pythonMaster(c.pm));
        EXPECT_NE(master(enc), first) << "the stand-in is random each time";
        EXPECT_EQ(firstLog.find("E:"), std::string::npos) << firstLog;
    }
}
