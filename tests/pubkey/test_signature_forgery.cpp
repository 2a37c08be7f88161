// PKCS#1 v1.5 signatures forged without the private key (Bleichenbacher
// 2006) for an openssl-made RSA-2048 key with e = 3: the block 00 01 FF..
// 00 DigestInfo with the signer's digest and room for garbage, whose cube
// root (rounded so the fixed bytes come out right) is the "signature". Such
// a block is refused by the RSA engine, the RSA object, the SSH check, a
// certificate signature check and a PKCS#7 signer check, while the
// signatures openssl makes with the key verify through the same paths.
// Blocks signed by the key itself but not in the DER form EMSA-PKCS1-v1_5
// makes (another hash OID, no NULL parameters, a short padding) are refused
// too. openssl dgst -verify gives the same verdict on every one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "RecordingLog.h"
#include "VnByteData.h"
#include "VnCert.h"
#include "VnCrypt2.h"
#include "VnRsa.h"
#include "VnTrustedRoots.h"
#include "cert/VornX509.h"
#include "crypto/vnHash.h"
#include "pubkey/Rsa2.h"
#include "pubkey/VornMp.h"
#include "pubkey/rsa_key.h"
#include "pubkey_test_util.h"

using namespace pktest;

namespace {

const unsigned kK = 256;  // RSA-2048 block length

Bytes hexBytes(const char* hex) { return vorntest::fromHex(hex); }

Bytes sha256(const Bytes& data)
{
    DataBuffer d;
    _vnHash::doHash(data.data(), (int)data.size(), 7, d);
    return vorntest::bytesOf(d);
}

const Bytes kSha256Oid = hexBytes("0609608648016503040201");
const Bytes kSha1Oid = hexBytes("06052b0e03021a");
const Bytes kNull = hexBytes("0500");

Bytes digestInfo(const Bytes& oidTlv, const Bytes& params, const Bytes& digest)
{
    return tlv(0x30, cat({ tlv(0x30, cat({ oidTlv, params })), tlv(0x04, digest) }));
}

// 00 01, psLen FF bytes, 00, then the data.
Bytes type1(unsigned psLen, const Bytes& data)
{
    Bytes b{ 0x00, 0x01 };
    b.insert(b.end(), psLen, 0xFF);
    b.push_back(0x00);
    return cat({ b, data });
}

void fromBytes(const Bytes& b, mp_int& v) { ASSERT_EQ(mp_from_ubin(&v, b.data(), b.size()), MP_OKAY); }

Bytes toBytes(const mp_int& v, unsigned len)
{
    DataBuffer d;
    VornMp::to_fixed_db(v, len, d);
    return vorntest::bytesOf(d);
}

void cube(const mp_int& x, mp_int& out) { ASSERT_EQ(mp_expt_u32(&x, 3, &out), MP_OKAY); }

// The smallest c with c^3 >= x.
void cubeRootUp(const mp_int& x, mp_int& c)
{
    _vnMpInt t;
    ASSERT_EQ(mp_root_u32(&x, 3, &c), MP_OKAY);
    cube(c, t);
    if (mp_cmp(t, &x) == MP_LT) {
        ASSERT_EQ(mp_add_d(&c, 1, &c), MP_OKAY);
    }
}

// y with y^3 = s (mod 2^bits), s odd: lifted one bit at a time, since
// (y + 2^i)^3 = y^3 + 2^i (mod 2^(i+1)) for odd y.
void cubeRootMod2k(const mp_int& s, int bits, mp_int& y)
{
    _vnMpInt t, bit;
    mp_set(&y, 1);
    for (int i = 1; i < bits; ++i) {
        cube(y, t);
        ASSERT_EQ(mp_sub(t, &s, t), MP_OKAY);
        ASSERT_EQ(mp_div_2d(t, i, t, nullptr), MP_OKAY);
        if (mp_isodd(&t.m())) {
            ASSERT_EQ(mp_2expt(bit, i), MP_OKAY);
            ASSERT_EQ(mp_add(&y, bit, &y), MP_OKAY);
        }
    }
}

// A "signature" s with s^3 = the block wherever its bytes are fixed: every
// byte but [freeFrom, freeTo) is the block's. With nothing fixed after the
// free bytes the cube root of the block rounded up does it; with a fixed
// tail (the digest after garbage in the parameters) the low bits come from
// the cube root modulo 2^(8 * tail) and the high bits from the rounded
// root of the whole.
Bytes forge(const Bytes& block, size_t freeFrom, size_t freeTo)
{
    EXPECT_EQ(block.size(), kK);
    _vnMpInt x, c;
    fromBytes(block, x);
    cubeRootUp(x, c);
    size_t tail = block.size() - freeTo;
    if (tail) {
        _vnMpInt s, y, high;
        int bits = (int)(8 * tail);
        EXPECT_TRUE(block.back() & 1) << "the fixed tail must be odd";
        EXPECT_EQ(mp_mod_2d(x, bits, s), MP_OKAY);
        cubeRootMod2k(s, bits, y);
        // c rounded down to a multiple of 2^bits, one step up, plus y: still
        // at least the root and y below the cut.
        EXPECT_EQ(mp_div_2d(c, bits, high, nullptr), MP_OKAY);
        EXPECT_EQ(mp_add_d(high, 1, high), MP_OKAY);
        EXPECT_EQ(mp_mul_2d(high, bits, c), MP_OKAY);
        EXPECT_EQ(mp_add(c, y, c), MP_OKAY);
    }
    // The forgery works: its cube has every fixed byte of the block.
    _vnMpInt t;
    cube(c, t);
    Bytes got = toBytes(t, kK);
    EXPECT_EQ(got.size(), kK);
    for (size_t i = 0; i < kK; ++i) {
        if (i < freeFrom || i >= freeTo) {
            EXPECT_EQ(got[i], block[i]) << "fixed byte " << i;
        }
    }
    return toBytes(c, kK);
}

VnByteData vb(const Bytes& b)
{
    VnByteData d;
    if (!b.empty())
        d.append2(b.data(), b.size());
    return d;
}

class SignatureForgery : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_scratch = new Scratch();
        // openssl draws the e = 3 key, writes its public half, and a
        // self-signed CA certificate with it.
        s_ok = sh("(cd '" + s_scratch->dir() +
                  "' && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_keygen_pubexp:3"
                  " -out e3.pem && openssl pkey -in e3.pem -pubout -out e3pub.pem"
                  " && openssl req -x509 -new -key e3.pem -sha256 -days 30 -subj '/CN=E3 Root'"
                  " -addext basicConstraints=critical,CA:TRUE -out root.pem"
                  " && openssl x509 -in root.pem -outform DER -out root.der)");
    }
    static void TearDownTestSuite()
    {
        delete s_scratch;
        s_scratch = nullptr;
    }
    void SetUp() override
    {
        if (!s_ok)
            GTEST_FAIL() << "openssl could not make the e = 3 key";
        RecordingLog log;
        ASSERT_TRUE(loadKeyFile(path("e3pub.pem"), m_pub, false, log)) << log.text;
        ASSERT_TRUE(m_pub.getRsaKey_careful());
        EXPECT_EQ(mp_get_mag_ul(m_pub.getRsaKey_careful()->e), 3u);
    }
    static std::string path(const std::string& name) { return s_scratch->path(name); }
    rsa_key& key() { return *m_pub.getRsaKey_careful(); }

    // openssl's own PKCS#1 v1.5 signature of data with SHA-256.
    Bytes opensslSign(const Bytes& data)
    {
        writeText(path("data"), std::string(data.begin(), data.end()));
        EXPECT_TRUE(sh("openssl dgst -sha256 -sign '" + path("e3.pem") + "' -out '" + path("sig") + "' '" +
                       path("data") + "'"));
        return vorntest::readFile(path("sig"));
    }
    // The key's raw RSA private operation on a type-1 block built here:
    // openssl signs the data bytes as given.
    Bytes opensslSignBlockData(const Bytes& blockData)
    {
        writeText(path("bd"), std::string(blockData.begin(), blockData.end()));
        EXPECT_TRUE(sh("openssl pkeyutl -sign -inkey '" + path("e3.pem") + "' -in '" + path("bd") + "' -out '" +
                       path("bs") + "'"));
        return vorntest::readFile(path("bs"));
    }
    // Every RSA verifier that takes a DigestInfo: the engine, the SSH check
    // and the public RSA object's VerifyBytes. All must agree, and with
    // openssl's own verdict.
    void expectVerdict(const Bytes& data, const Bytes& sig, bool want, const std::string& what)
    {
        SCOPED_TRACE(what);
        writeText(path("vdata"), std::string(data.begin(), data.end()));
        writeText(path("vsig"), std::string(sig.begin(), sig.end()));
        EXPECT_EQ(shQuiet("openssl dgst -sha256 -verify '" + path("e3pub.pem") + "' -signature '" + path("vsig") +
                          "' '" + path("vdata") + "'"),
                  want)
            << "openssl's verdict";
        Bytes digest = sha256(data);
        RecordingLog log;
        bool verified = !want;
        bool checked = Rsa2::verifyHash(sig.data(), (unsigned)sig.size(), digest.data(), 32, 1, 7, verified, key(),
                                        0, log);
        EXPECT_EQ(checked && verified, want) << log.text;
        bool sshVerified = !want;
        bool sshChecked =
            Rsa2::verifyHashSsh(sig.data(), (unsigned)sig.size(), digest.data(), 32, sshVerified, key(), log);
        EXPECT_EQ(sshChecked && sshVerified, want) << log.text;
        VnRsa rsa;
        ASSERT_TRUE(rsa.ImportPublicKey(readText(path("e3pub.pem")).c_str())) << rsa.lastErrorText();
        EXPECT_EQ(rsa.VerifyBytes(vb(data), "sha256", vb(sig)), want) << rsa.lastErrorText();
    }

    _vnPublicKey m_pub;
    static Scratch* s_scratch;
    static bool s_ok;
};

Scratch* SignatureForgery::s_scratch = nullptr;
bool SignatureForgery::s_ok = false;

// A block to forge: every byte fixed but those of [freeFrom, freeTo).
struct Forgery {
    const char* name;
    Bytes block;
    size_t freeFrom, freeTo;
};

// The forgeries of Bleichenbacher's attack and its later variants for a
// SHA-256 digest, each a 256-byte block with a free region the cube root
// may fill with anything.
std::vector<Forgery> forgeries(const Bytes& digest)
{
    std::vector<Forgery> out;
    Bytes info = digestInfo(kSha256Oid, kNull, digest);
    {
        // 00 01 FF x8 00 DigestInfo garbage: bytes after the DER item.
        Bytes b = type1(8, info);
        size_t from = b.size();
        b.resize(kK, 0);
        out.push_back({ "garbage after the DigestInfo", b, from, kK });
    }
    {
        // A third element in the DigestInfo SEQUENCE carrying the garbage.
        Bytes inner = cat({ tlv(0x30, cat({ kSha256Oid, kNull })), tlv(0x04, digest) });
        unsigned garbage = kK - 11 - 3 - (unsigned)inner.size() - 3;
        Bytes g(garbage, 0);
        Bytes b = type1(8, tlv(0x30, cat({ inner, tlv(0x04, g) })));
        out.push_back({ "garbage in an extra DigestInfo element", b, kK - garbage, kK });
    }
    {
        // The NULL parameters replaced by an OCTET STRING of garbage, the
        // digest after it: the OID and the digest land where a lax parser
        // looks for them.
        unsigned garbage = kK - 11 - 3 - 3 - (unsigned)kSha256Oid.size() - 3 - 34;
        Bytes g(garbage, 0);
        Bytes alg = tlv(0x30, cat({ kSha256Oid, tlv(0x04, g) }));
        Bytes b = type1(8, tlv(0x30, cat({ alg, tlv(0x04, digest) })));
        size_t from = 11 + 3 + 3 + kSha256Oid.size() + 3;
        out.push_back({ "garbage in the AlgorithmIdentifier parameters", b, from, from + garbage });
    }
    for (const Forgery& f : out)
        EXPECT_EQ(f.block.size(), kK) << f.name;
    return out;
}

// Data whose SHA-256 ends in an odd byte, as the fixed-tail forgery needs.
Bytes attackerData()
{
    for (int i = 0;; ++i) {
        std::string s = "pay the bearer 1000000, #" + std::to_string(i);
        Bytes d(s.begin(), s.end());
        if (sha256(d).back() & 1)
            return d;
    }
}

}  // namespace

TEST_F(SignatureForgery, ForgedSignaturesAreRefusedOpensslSignaturesVerify)
{
    Bytes data = attackerData();
    expectVerdict(data, opensslSign(data), true, "openssl's signature");
    Bytes other(data);
    other.push_back('!');
    expectVerdict(other, opensslSign(data), false, "openssl's signature over other data");
    for (const Forgery& f : forgeries(sha256(data)))
        expectVerdict(data, forge(f.block, f.freeFrom, f.freeTo), false, f.name);
}

TEST_F(SignatureForgery, BlocksSignedByTheKeyInAnotherFormAreRefused)
{
    Bytes data = attackerData();
    Bytes digest = sha256(data);
    struct Case {
        const char* name;
        Bytes blockData;
        bool valid;
    } cases[] = {
        { "the DER DigestInfo", digestInfo(kSha256Oid, kNull, digest), true },
        { "the SHA-1 OID over a SHA-256 digest", digestInfo(kSha1Oid, kNull, digest), false },
        { "no NULL parameters", digestInfo(kSha256Oid, {}, digest), false },
        { "an empty OCTET STRING for parameters", digestInfo(kSha256Oid, hexBytes("0400"), digest), false },
        { "a non-minimal length", cat({ hexBytes("3081"), Bytes{ 0x31 },
                                        tlv(0x30, cat({ kSha256Oid, kNull })), tlv(0x04, digest) }),
          false },
        { "the digest alone", digest, false },
    };
    for (const Case& c : cases)
        expectVerdict(data, opensslSignBlockData(c.blockData), c.valid, c.name);

    // Blocks shorter than the modulus (a small number out of the RSA
    // operation), with 8 FF bytes and with 7 (RFC 8017 asks for at least
    // 8): openssl will not make them, the key's own operation does.
    _vnPublicKey priv;
    RecordingLog log;
    ASSERT_TRUE(loadKeyFile(path("e3.pem"), priv, true, log));
    for (unsigned ps : { 8u, 7u }) {
        Bytes block = type1(ps, digestInfo(kSha256Oid, kNull, digest));
        DataBuffer sig;
        ASSERT_TRUE(Rsa2::exptmod(block.data(), (unsigned)block.size(), 1, *priv.getRsaKey_careful(), false, sig,
                                  log));
        Bytes s = vorntest::bytesOf(sig);
        s.insert(s.begin(), kK - s.size(), 0);
        expectVerdict(data, s, false, "a short block with " + std::to_string(ps) + " FF bytes");
    }
}

TEST_F(SignatureForgery, ForgedCertificateSignatureIsRefused)
{
    // The same leaf request signed by the e = 3 root and by a fake root of
    // the same name: the forgery then takes the fake leaf's TBS, which the
    // real root never signed.
    ASSERT_TRUE(sh("(cd '" + s_scratch->dir() +
                   "' && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out leaf.key"
                   " && openssl req -new -key leaf.key -subj '/CN=victim.example' -out leaf.csr"
                   " && openssl x509 -req -in leaf.csr -CA root.pem -CAkey e3.pem -set_serial 7 -days 30 -sha256"
                   " -outform DER -out leaf.der"
                   " && openssl req -x509 -new -key leaf.key -sha256 -days 30 -subj '/CN=E3 Root' -out fake.pem"
                   " && openssl req -new -key leaf.key -subj '/CN=attacker.example' -out evil.csr)"));
    RecordingLog log;
    Bytes rootDer = vorntest::readFile(path("root.der"));
    Bytes leafDer = vorntest::readFile(path("leaf.der"));
    std::unique_ptr<VornX509> root(VornX509::createFromDer(rootDer.data(), (unsigned)rootDer.size(), log));
    std::unique_ptr<VornX509> leaf(VornX509::createFromDer(leafDer.data(), (unsigned)leafDer.size(), log));
    ASSERT_TRUE(root && leaf) << log.text;
    EXPECT_TRUE(leaf->verifyCertSignature(root.get(), log)) << log.text;
    EXPECT_TRUE(root->verifyCertSignature(nullptr, log)) << log.text;

    // Certificate ::= SEQUENCE { tbs, signatureAlgorithm, BIT STRING }: the
    // 256 signature bytes end the DER. The serial number is stepped until
    // the TBS digest is odd, as the fixed-tail forgery needs.
    Bytes evilDer, digest;
    for (int serial = 8; serial < 200 && !(digest.size() && (digest.back() & 1)); ++serial) {
        ASSERT_TRUE(sh("(cd '" + s_scratch->dir() +
                       "' && openssl x509 -req -in evil.csr -CA fake.pem -CAkey leaf.key -days 30 -sha256"
                       " -outform DER -out evil.der -set_serial " + std::to_string(serial) + ")"));
        evilDer = vorntest::readFile(path("evil.der"));
        ASSERT_GT(evilDer.size(), 8u + kK);
        ASSERT_EQ(evilDer[0], 0x30);
        ASSERT_EQ(evilDer[1], 0x82);
        ASSERT_EQ(evilDer[4], 0x30);
        ASSERT_EQ(evilDer[5], 0x82);
        size_t tbsLen = 4 + (((size_t)evilDer[6] << 8) | evilDer[7]);
        digest = sha256(Bytes(evilDer.begin() + 4, evilDer.begin() + 4 + tbsLen));
    }
    ASSERT_TRUE(digest.back() & 1);
    for (const Forgery& f : forgeries(digest)) {
        SCOPED_TRACE(f.name);
        Bytes forged = evilDer;
        Bytes sig = forge(f.block, f.freeFrom, f.freeTo);
        std::copy(sig.begin(), sig.end(), forged.end() - kK);
        std::unique_ptr<VornX509> evil(VornX509::createFromDer(forged.data(), (unsigned)forged.size(), log));
        ASSERT_TRUE(evil) << log.text;
        log.clear();
        EXPECT_FALSE(evil->verifyCertSignature(root.get(), log));
        EXPECT_TRUE(log.has("E:Certificate signature is not valid.")) << log.text;
    }
}

TEST_F(SignatureForgery, ForgedPkcs7SignerIsRefused)
{
    // A detached CMS signature without signed attributes: the signer's
    // RSA signature is over the content's digest and ends the DER.
    Bytes content = attackerData();
    writeText(path("content"), std::string(content.begin(), content.end()));
    ASSERT_TRUE(sh("cd '" + s_scratch->dir() +
                   "' && openssl cms -sign -binary -noattr -md sha256 -outform DER -in content -signer root.pem"
                   " -inkey e3.pem -out content.p7s"));
    Bytes p7s = vorntest::readFile(path("content.p7s"));
    // The self-signed signer is trusted as its own root: only the signature
    // decides.
    VnCert root;
    ASSERT_TRUE(root.LoadFromFile(path("root.pem").c_str()));
    VnTrustedRoots roots;
    ASSERT_TRUE(roots.AddCert(root) && roots.Activate());
    VnCrypt2 crypt;
    ASSERT_TRUE(crypt.VerifyBytes(vb(content), vb(p7s))) << crypt.lastErrorText();

    Bytes other = content;
    other.push_back('\n');
    other.insert(other.end(), { 'a', 'n', 'd', ' ', '1', '0', 'x' });
    while (!(sha256(other).back() & 1))
        other.push_back('!');
    Bytes digest = sha256(other);
    // openssl's signature of the other content's digest, put in place of
    // the first: it verifies, so the bytes replaced are the signature.
    writeText(path("od"), std::string(digest.begin(), digest.end()));
    ASSERT_TRUE(sh("openssl pkeyutl -sign -inkey '" + path("e3.pem") + "' -pkeyopt digest:sha256 -in '" +
                   path("od") + "' -out '" + path("os") + "'"));
    Bytes genuine = vorntest::readFile(path("os"));
    ASSERT_EQ(genuine.size(), kK);
    Bytes swapped = p7s;
    std::copy(genuine.begin(), genuine.end(), swapped.end() - kK);
    EXPECT_TRUE(crypt.VerifyBytes(vb(other), vb(swapped))) << crypt.lastErrorText();

    for (const Forgery& f : forgeries(digest)) {
        SCOPED_TRACE(f.name);
        Bytes forged = p7s;
        Bytes sig = forge(f.block, f.freeFrom, f.freeTo);
        std::copy(sig.begin(), sig.end(), forged.end() - kK);
        EXPECT_FALSE(crypt.VerifyBytes(vb(other), vb(forged)));
    }
    roots.Deactivate();
}
