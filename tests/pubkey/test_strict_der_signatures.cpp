// DSA and ECDSA signatures are read as strict DER only: one SEQUENCE
// filling the input with exactly two positive, minimal INTEGERs. openssl's
// signatures with the fixture keys verify; the same signatures re-encoded
// another way (bytes after them, a negative or padded INTEGER, a long-form
// length, a third element, another outer tag, an indefinite length, the raw
// r || s form) are refused, where a lax reader would take the same (r, s)
// and say valid. The library's own signatures come out in that one form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingLog.h"
#include "VnByteData.h"
#include "VnEcc.h"
#include "VnPublicKey.h"
#include "crypto/vnHash.h"
#include "crypto/vnPrngR250.h"
#include "pubkey/Dsa.h"
#include "pubkey/dsa_key.h"
#include "pubkey/vnEccKey.h"
#include "pubkey_test_util.h"

using namespace pktest;

namespace {

// The contents of r and s in openssl's DER signature.
void split(const Bytes& sig, Bytes& r, Bytes& s)
{
    size_t pos = sig.at(1) == 0x81 ? 3 : 2;
    for (Bytes* out : { &r, &s }) {
        ASSERT_EQ(sig.at(pos), 0x02);
        size_t len = sig.at(pos + 1);
        out->assign(sig.begin() + pos + 2, sig.begin() + pos + 2 + len);
        pos += 2 + len;
    }
    ASSERT_EQ(pos, sig.size());
}

Bytes magnitude(Bytes v)
{
    while (v.size() > 1 && v[0] == 0)
        v.erase(v.begin());
    return v;
}

Bytes fixed(const Bytes& v, size_t n)
{
    Bytes m = magnitude(v);
    Bytes out(n - m.size(), 0);
    out.insert(out.end(), m.begin(), m.end());
    return out;
}

struct Variant {
    std::string name;
    Bytes sig;
};

// Other encodings of the same (r, s), and forms that are not a signature.
std::vector<Variant> variants(const Bytes& sig, size_t fieldBytes)
{
    Bytes r, s;
    split(sig, r, s);
    Bytes body = cat({ tlv(0x02, r), tlv(0x02, s) });
    std::vector<Variant> out;
    out.push_back({ "a zero byte after the SEQUENCE", cat({ sig, Bytes{ 0x00 } }) });
    out.push_back({ "garbage after the SEQUENCE", cat({ sig, Bytes{ 'x', 'y', 'z' } }) });
    out.push_back({ "a third INTEGER", tlv(0x30, cat({ body, tlv(0x02, Bytes{ 0x01 }) })) });
    out.push_back({ "a NULL after s", tlv(0x30, cat({ body, Bytes{ 0x05, 0x00 } })) });
    out.push_back({ "a SET for the SEQUENCE", tlv(0x31, body) });
    out.push_back({ "an indefinite length", cat({ Bytes{ 0x30, 0x80 }, body, Bytes{ 0x00, 0x00 } }) });
    if (body.size() < 0x80)
        out.push_back({ "a long-form SEQUENCE length", cat({ Bytes{ 0x30, 0x81, (unsigned char)body.size() }, body }) });
    out.push_back({ "a long-form INTEGER length",
                    tlv(0x30, cat({ Bytes{ 0x02, 0x81, (unsigned char)r.size() }, r, tlv(0x02, s) })) });
    out.push_back({ "r with an extra leading zero", tlv(0x30, cat({ tlv(0x02, cat({ Bytes{ 0 }, r })), tlv(0x02, s) })) });
    out.push_back({ "s with an extra leading zero", tlv(0x30, cat({ tlv(0x02, r), tlv(0x02, cat({ Bytes{ 0 }, s })) })) });
    if (r[0] == 0)
        out.push_back({ "a negative r (its zero octet dropped)",
                        tlv(0x30, cat({ tlv(0x02, magnitude(r)), tlv(0x02, s) })) });
    if (s[0] == 0)
        out.push_back({ "a negative s (its zero octet dropped)",
                        tlv(0x30, cat({ tlv(0x02, r), tlv(0x02, magnitude(s)) })) });
    out.push_back({ "r as an OCTET STRING", tlv(0x30, cat({ tlv(0x04, r), tlv(0x02, s) })) });
    out.push_back({ "an empty r", tlv(0x30, cat({ Bytes{ 0x02, 0x00 }, tlv(0x02, s) })) });
    out.push_back({ "the raw r || s", cat({ fixed(r, fieldBytes), fixed(s, fieldBytes) }) });
    out.push_back({ "the SEQUENCE cut short", Bytes(sig.begin(), sig.end() - 1) });
    return out;
}

// openssl signs the hash with the key file until both a signature whose r
// needs a zero octet in front and one whose s does exist: about half the
// signatures of each curve and group here, a quarter of P-521's (only a
// value from 2^519 to 2^520 needs one). 400 draws miss one with a chance
// under 1e-49.
std::vector<Bytes> opensslSignatures(Scratch& sc, const std::string& keyFile, const DataBuffer& hash)
{
    writeDb(sc.path("h"), hash);
    std::vector<Bytes> out;
    bool rHigh = false, sHigh = false;
    for (int i = 0; i < 400 && !(rHigh && sHigh && out.size() >= 2); ++i) {
        if (!sh("openssl pkeyutl -sign -inkey '" + keyFile + "' -in '" + sc.path("h") + "' -out '" + sc.path("s") +
                "'"))
            break;
        Bytes sig = vorntest::readFile(sc.path("s"));
        Bytes r, s;
        split(sig, r, s);
        bool rh = r[0] == 0, shh = s[0] == 0;
        if (out.empty() || (rh && !rHigh) || (shh && !sHigh))
            out.push_back(sig);
        rHigh |= rh;
        sHigh |= shh;
    }
    EXPECT_TRUE(rHigh && sHigh) << keyFile;
    return out;
}

// One verifier of each kind behind the same interface.
struct Verifier {
    const char* file;
    size_t fieldBytes;  // for the raw form
    bool dsa;
};

bool verify(_vnPublicKey& key, bool dsa, const Bytes& sig, const DataBuffer& hash, bool& valid, LogBase& log)
{
    if (dsa)
        return Dsa::verify_hash(sig.data(), (unsigned)sig.size(), hash.getData2(), hash.getSize(),
                                *key.getDsaKey_careful(), valid, log);
    return key.getEccKey_careful()->verifyHash(sig.data(), (unsigned)sig.size(), hash.getData2(), hash.getSize(),
                                               valid, log);
}

}  // namespace

class StrictDer : public ::testing::TestWithParam<Verifier> {};

TEST_P(StrictDer, OpensslSignaturesVerifyOtherEncodingsAreRefused)
{
    const Verifier& v = GetParam();
    Scratch sc;
    _vnPublicKey key;
    RecordingLog log;
    ASSERT_TRUE(loadKeyFile(fixture(v.file), key, true, log)) << log.text;
    DataBuffer hash;
    _vnHash::doHash((const unsigned char*)"strict", 6, 7, hash);
    for (const Bytes& sig : opensslSignatures(sc, fixture(v.file), hash)) {
        bool valid = false;
        log.clear();
        ASSERT_TRUE(verify(key, v.dsa, sig, hash, valid, log)) << log.text;
        EXPECT_TRUE(valid);
        for (const Variant& var : variants(sig, v.fieldBytes)) {
            SCOPED_TRACE(var.name);
            valid = true;
            log.clear();
            EXPECT_FALSE(verify(key, v.dsa, var.sig, hash, valid, log));
            EXPECT_FALSE(valid);
            EXPECT_FALSE(log.errors.empty());
        }
    }
}

TEST_P(StrictDer, OwnSignaturesAreStrictDerAndOpensslReadsThem)
{
    const Verifier& v = GetParam();
    Scratch sc;
    _vnPublicKey key;
    RecordingLog log;
    ASSERT_TRUE(loadKeyFile(fixture(v.file), key, true, log));
    ASSERT_TRUE(sh("openssl pkey -in '" + fixture(v.file) + "' -pubout -out '" + sc.path("pub.pem") + "'"));
    DataBuffer hash;
    _vnHash::doHash((const unsigned char*)"own", 3, 7, hash);
    writeDb(sc.path("h"), hash);
    _vnPrngR250 prng;
    bool rHigh = false, sHigh = false;
    // Forty signatures at least, and on until an r and an s with a zero
    // octet in front have come (for P-521 a quarter of the draws each).
    for (int i = 0; i < 400 && (i < 40 || !(rHigh && sHigh)); ++i) {
        DataBuffer sig;
        ASSERT_TRUE(v.dsa ? Dsa::sign_hash(hash.getData2(), hash.getSize(), *key.getDsaKey_careful(), sig, log)
                          : key.getEccKey_careful()->signHash(hash.getData2(), hash.getSize(), prng, sig, log));
        Bytes b = vorntest::bytesOf(sig);
        Bytes r, s;
        split(b, r, s);
        rHigh |= r[0] == 0;
        sHigh |= s[0] == 0;
        bool valid = false;
        EXPECT_TRUE(verify(key, v.dsa, b, hash, valid, log)) << log.text;
        EXPECT_TRUE(valid);
        if (i < 2) {
            writeDb(sc.path("sig"), sig);
            sh("openssl pkeyutl -verify -pubin -inkey '" + sc.path("pub.pem") + "' -in '" + sc.path("h") +
               "' -sigfile '" + sc.path("sig") + "'");
        }
    }
    EXPECT_TRUE(rHigh && sHigh);
}

INSTANTIATE_TEST_SUITE_P(Keys, StrictDer,
                         testing::Values(Verifier{ "ec_P-256.pem", 32, false }, Verifier{ "ec_P-384.pem", 48, false },
                                         Verifier{ "ec_P-521.pem", 66, false },
                                         Verifier{ "ec_secp256k1.pem", 32, false },
                                         Verifier{ "dsa1024.pem", 20, true }, Verifier{ "dsa2048.pem", 32, true }),
                         [](const testing::TestParamInfo<Verifier>& i) {
                             std::string n = i.param.file;
                             n = n.substr(0, n.find('.'));
                             for (char& c : n)
                                 if (c == '-')
                                     c = '_';
                             return n;
                         });

// The public ECC class says -1 (no signature) for a re-encoded signature,
// 1 for openssl's own.
TEST(StrictDerFace, EccVerifyHashEncRefusesTrailingBytes)
{
    Scratch sc;
    DataBuffer hash;
    _vnHash::doHash((const unsigned char*)"face", 4, 7, hash);
    writeDb(sc.path("h"), hash);
    ASSERT_TRUE(sh("openssl pkeyutl -sign -inkey '" + fixture("ec_P-256.pem") + "' -in '" + sc.path("h") +
                   "' -out '" + sc.path("s") + "'"));
    ASSERT_TRUE(sh("openssl pkey -in '" + fixture("ec_P-256.pem") + "' -pubout -out '" + sc.path("pub.pem") + "'"));
    VnPublicKey pub;
    ASSERT_TRUE(pub.LoadOpenSslPemFile(sc.path("pub.pem").c_str())) << pub.lastErrorText();
    std::string sigHex = vorntest::toHex(vorntest::readFile(sc.path("s")));
    std::string hashHex = vorntest::hexOf(hash);
    VnEcc ecc;
    EXPECT_EQ(ecc.VerifyHashENC(hashHex.c_str(), sigHex.c_str(), "hex", pub), 1) << ecc.lastErrorText();
    EXPECT_EQ(ecc.VerifyHashENC(hashHex.c_str(), (sigHex + "00").c_str(), "hex", pub), -1);
    EXPECT_NE(std::string(ecc.lastErrorText()).find("bytes follow it"), std::string::npos) << ecc.lastErrorText();
}
