// The TLS 1.3 key schedule: HKDF against RFC 5869's cases (read from the
// file Debian's python3-cryptography-vectors ships), and the secrets of a
// handshake without PSK against RFC 8448's simple 1-RTT trace.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "tls/Tls13KeySchedule.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string hx(const unsigned char* p, size_t n) { return vorntest::toHex(p, n); }

// The records of an RFC 5869 vector file: "Name = value" lines, a blank
// line between records.
std::vector<std::map<std::string, std::string>> rfc5869(const char* path)
{
    std::vector<std::map<std::string, std::string>> out;
    std::ifstream in(path);
    std::map<std::string, std::string> rec;
    std::string line;
    auto flush = [&] {
        if (rec.count("OKM"))
            out.push_back(rec);
        rec.clear();
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t eq = line.find('=');
        if (line.empty() || line[0] == '#') {
            if (line.empty() && rec.count("OKM"))
                flush();
            continue;
        }
        if (eq == std::string::npos)
            continue;
        auto trim = [](std::string s) {
            size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
            return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
        };
        rec[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    flush();
    return out;
}

}  // namespace

TEST(Tls13KeySchedule, HkdfRfc5869)
{
    const char* path = "/usr/lib/python3/dist-packages/cryptography_vectors/KDF/rfc-5869-HKDF-SHA256.txt";
    auto recs = rfc5869(path);
    if (recs.empty())
        GTEST_SKIP() << "python3-cryptography-vectors is not installed";
    for (auto& r : recs) {
        SCOPED_TRACE(r["COUNT"]);
        Bytes ikm = vorntest::fromHex(r["IKM"]), salt = vorntest::fromHex(r["salt"]),
              info = vorntest::fromHex(r["info"]);
        unsigned len = (unsigned)std::stoul(r["L"]);
        unsigned char prk[48];
        ASSERT_TRUE(Tls13KeySchedule::hkdfExtract(256, salt.data(), (unsigned)salt.size(), ikm.data(),
                                                  (unsigned)ikm.size(), prk));
        EXPECT_EQ(hx(prk, 32), r["PRK"]);
        std::vector<unsigned char> okm(len);
        ASSERT_TRUE(Tls13KeySchedule::hkdfExpand(256, prk, 32, info.data(), (unsigned)info.size(), okm.data(), len));
        EXPECT_EQ(hx(okm.data(), len), r["OKM"]);
    }
    EXPECT_EQ(recs.size(), 3u);
}

// RFC 8448 3: the early secret without PSK, the handshake secrets from its
// x25519 shared secret and hello hash, and the server's handshake key and IV.
TEST(Tls13KeySchedule, SimpleOneRttTrace)
{
    Tls13KeySchedule ks(256);
    ks.start(nullptr, 0);
    Bytes shared = vorntest::fromHex("8bd4054fb55b9d63fdfbacf9f04b9f0d35e6d63f537563efd46272900f89492d");
    Bytes helloHash = vorntest::fromHex("860c06edc07858ee8e78f0e7428c58edd6b43f2ca3e6e95f02ed063cf0e1cad8");
    ASSERT_TRUE(ks.deriveHandshake(shared.data(), 32, helloHash.data()));
    EXPECT_EQ(hx(ks.m_clientHandshakeSecret, 32), "b3eddb126e067f35a780b3abf45e2d8f3b1a950738f52e9600746a0e27a55a21");
    EXPECT_EQ(hx(ks.m_serverHandshakeSecret, 32), "b67b7d690cc16c4e75e54213cb2d37b4e9c912bcded9105d42befd59d391ad38");
    unsigned char key[16], iv[12];
    ASSERT_TRUE(ks.trafficKeys(ks.m_serverHandshakeSecret, 16, key, iv));
    EXPECT_EQ(hx(key, 16), "3fce516009c21727d0f2e4e86ee403bc");
    EXPECT_EQ(hx(iv, 12), "5d313eb2671276ee13000b30");
}
