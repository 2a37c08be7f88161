// X25519 and Ed25519: RFC 7748 and RFC 8032 vectors (the files of
// python3-cryptography-vectors, and tests/data/pubkey/curve25519_vectors.txt
// for what no file holds), libcrypto as a differential peer over random
// keys and messages, forged input, every CPU kernel against the others, and
// the secret-independence run (Curve25519Ct, under memcheck as ctgrind).
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "CpuPaths.h"
#include "CtGrind.h"
#include "VornTestSupport.h"
#include "pubkey/Curve25519Field.h"
#include "pubkey/Ed25519.h"
#include "pubkey/X25519.h"

namespace {

using Bytes = std::vector<unsigned char>;
using vorntest::fromHex;
using vorntest::toHex;

const std::string kPackaged = "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/";

std::string trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The records of curve25519_vectors.txt of one kind: "kind | field | ...".
std::vector<std::vector<std::string>> ours(const std::string& kind)
{
    std::vector<std::vector<std::string>> out;
    std::ifstream f(vorntest::dataPath("pubkey/curve25519_vectors.txt"));
    std::string line;
    while (std::getline(f, line)) {
        if (trim(line).empty() || trim(line)[0] == '#')
            continue;
        std::vector<std::string> rec;
        size_t s = 0;
        for (;;) {
            size_t bar = line.find('|', s);
            rec.push_back(trim(line.substr(s, bar == std::string::npos ? std::string::npos : bar - s)));
            if (bar == std::string::npos)
                break;
            s = bar + 1;
        }
        if (rec[0] == kind)
            out.push_back(rec);
    }
    return out;
}

// "NAME = value" records of rfc7748.txt, a blank line between records.
std::vector<std::map<std::string, std::string>> rfc7748Records()
{
    std::vector<std::map<std::string, std::string>> out;
    std::ifstream f(kPackaged + "X25519/rfc7748.txt");
    std::string line;
    std::map<std::string, std::string> cur;
    while (std::getline(f, line)) {
        size_t eq = line.find(" = ");
        if (eq == std::string::npos) {
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
            continue;
        }
        cur[line.substr(0, eq)] = trim(line.substr(eq + 3));
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

// Every kernel this build and CPU have.
std::vector<const Curve25519Kernel*> kernels()
{
    std::vector<const Curve25519Kernel*> v{&curve25519PortableKernel()};
    if (curve25519AdxKernel())
        v.push_back(curve25519AdxKernel());
    if (curve25519IfmaKernel())
        v.push_back(curve25519IfmaKernel());
    return v;
}

Bytes x25519Bytes(const Bytes& k, const Bytes& u, bool* ok = nullptr)
{
    Bytes out(32);
    bool r = x25519(out.data(), k.data(), u.data());
    if (ok)
        *ok = r;
    return out;
}

Bytes iterate(unsigned long n)
{
    Bytes k(32), u(32), t(32);
    k[0] = u[0] = 9;
    for (unsigned long i = 0; i < n; ++i) {
        x25519(t.data(), k.data(), u.data());
        u = k;
        k = t;
    }
    return k;
}

class X25519Vectors : public vorntest::CpuPathTest {};

TEST_P(X25519Vectors, Rfc7748Section5)
{
    auto recs = rfc7748Records();
    ASSERT_GE(recs.size(), 3u);
    for (auto& r : recs) {
        SCOPED_TRACE("COUNT " + r["COUNT"]);
        EXPECT_EQ(toHex(x25519Bytes(fromHex(r["INPUT_SCALAR"]), fromHex(r["INPUT_U"]))), r["OUTPUT_U"]);
    }
}

TEST_P(X25519Vectors, IteratedThousand)
{
    for (auto& r : ours("iterate")) {
        if (r[1] == "1000") {
            EXPECT_EQ(toHex(iterate(1000)), r[2]);
        }
    }
}

TEST_P(X25519Vectors, Rfc7748Section6DiffieHellman)
{
    auto recs = ours("dh");
    ASSERT_EQ(recs.size(), 1u);
    const auto& r = recs[0];
    Bytes pa(32), pb(32);
    x25519PublicKey(pa.data(), fromHex(r[1]).data());
    x25519PublicKey(pb.data(), fromHex(r[3]).data());
    EXPECT_EQ(toHex(pa), r[2]);
    EXPECT_EQ(toHex(pb), r[4]);
    Bytes nine(32);
    nine[0] = 9;
    EXPECT_EQ(toHex(x25519Bytes(fromHex(r[1]), nine)), r[2]);  // the ladder agrees with the tables
    EXPECT_EQ(toHex(x25519Bytes(fromHex(r[1]), pb)), r[5]);
    EXPECT_EQ(toHex(x25519Bytes(fromHex(r[3]), pa)), r[5]);
}

// A point of small order gives the all-zero secret, which x25519 reports.
TEST_P(X25519Vectors, AllZeroSecretReported)
{
    auto recs = ours("zero-u");
    ASSERT_GE(recs.size(), 7u);
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        Bytes k = vorntest::randomBytes(32, seed);
        for (auto& r : recs) {
            bool ok = true;
            Bytes out = x25519Bytes(k, fromHex(r[1]), &ok);
            EXPECT_FALSE(ok) << r[1];
            EXPECT_EQ(out, Bytes(32)) << r[1];
        }
    }
    bool ok = false;
    Bytes nine(32);
    nine[0] = 9;
    x25519Bytes(vorntest::randomBytes(32, 9), nine, &ok);
    EXPECT_TRUE(ok);
}

// libcrypto's X25519 of k and u; false where it refuses (an all-zero secret).
bool peerX25519(Bytes& out, const Bytes& k, const Bytes& u, Bytes* pub = nullptr)
{
    EVP_PKEY* a = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, k.data(), 32);
    EVP_PKEY* b = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, u.data(), 32);
    EVP_PKEY_CTX* ctx = a ? EVP_PKEY_CTX_new(a, nullptr) : nullptr;
    EXPECT_TRUE(a && b && ctx && EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_derive_set_peer(ctx, b) > 0);
    out.assign(32, 0);
    size_t n = 32;
    const bool ok = ctx && EVP_PKEY_derive(ctx, out.data(), &n) > 0;
    if (pub) {
        pub->assign(32, 0);
        n = 32;
        EXPECT_TRUE(a && EVP_PKEY_get_raw_public_key(a, pub->data(), &n) > 0);
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(a);
    EVP_PKEY_free(b);
    return ok;
}

// libcrypto over random scalars and u coordinates (bit 255 set or not,
// unreduced values above p among them).
TEST_P(X25519Vectors, AgreesWithLibcrypto)
{
    for (uint32_t i = 0; i < 200; ++i) {
        Bytes k = vorntest::randomBytes(32, 1000 + i), u = vorntest::randomBytes(32, 5000 + i);
        if (i % 10 == 0)
            std::memset(u.data() + 1, 0xff, 31);  // above p
        Bytes want, peerPub;
        const bool peerOk = peerX25519(want, k, u, &peerPub);
        bool ok = false;
        Bytes got = x25519Bytes(k, u, &ok);
        EXPECT_EQ(ok, peerOk) << i;
        if (peerOk) {
            EXPECT_EQ(toHex(got), toHex(want)) << i;
        }
        Bytes pub(32);
        x25519PublicKey(pub.data(), k.data());
        EXPECT_EQ(toHex(pub), toHex(peerPub)) << i;
    }
}

// The coordinates whose limbs sit at their largest (p - 1, p, 2^255 - 1,
// with bit 255 set or not) and at their smallest, under scalars of all ones
// and of the fewest bits: the carries of the field code at their bounds.
TEST_P(X25519Vectors, ExtremeCoordinatesAgreeWithLibcrypto)
{
    const char* us[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
        "0200000000000000000000000000000000000000000000000000000000000000",
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p - 1
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p + 1
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // 2^255 - 1
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
        "0000000000000000000000000000000000000000000000000000000000000080",
    };
    const char* ks[] = {
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
        "0000000000000000000000000000000000000000000000000000000000000000",
        "f8ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "0800000000000000000000000000000000000000000000000000000000000040",
    };
    for (const char* uh : us) {
        for (const char* kh : ks) {
            const Bytes u = fromHex(uh), k = fromHex(kh);
            Bytes want;
            const bool peerOk = peerX25519(want, k, u);
            bool ok = false;
            Bytes got = x25519Bytes(k, u, &ok);
            EXPECT_EQ(ok, peerOk) << uh << " " << kh;
            EXPECT_EQ(toHex(got), toHex(want)) << uh << " " << kh;
        }
    }
}

VORN_INSTANTIATE_CPU_PATHS(X25519Vectors);

// The million-step ladder of RFC 7748 5.2, on the path this CPU takes; a
// few seconds on a fast path, too long for the instrumented trees.
TEST(X25519Slow, IteratedMillion)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "instrumented build";
#endif
    if (vorn_test::underValgrind())
        GTEST_SKIP() << "under valgrind";
    for (auto& r : ours("iterate")) {
        if (r[1] == "1000000") {
            EXPECT_EQ(toHex(iterate(1000000)), r[2]);
        }
    }
}

// ---- Ed25519 ----

struct SignLine {
    Bytes seed, pub, msg, sig;
};

// sign.input: seed||pub : pub : msg : sig||msg : per line. Its first lines
// are RFC 8032 section 7.1's tests 1 to 3.
std::vector<SignLine> signInput()
{
    std::vector<SignLine> out;
    std::ifstream f(kPackaged + "Ed25519/sign.input");
    std::string line;
    while (std::getline(f, line)) {
        std::vector<std::string> p;
        size_t s = 0;
        for (size_t c; (c = line.find(':', s)) != std::string::npos; s = c + 1)
            p.push_back(line.substr(s, c - s));
        if (p.size() < 4)
            continue;
        SignLine l;
        Bytes sk = fromHex(p[0]);
        l.seed.assign(sk.begin(), sk.begin() + 32);
        l.pub = fromHex(p[1]);
        l.msg = fromHex(p[2]);
        Bytes sm = fromHex(p[3]);
        l.sig.assign(sm.begin(), sm.begin() + 64);
        out.push_back(l);
    }
    return out;
}

Bytes sign(const Bytes& seed, const Bytes& msg)
{
    Bytes pub(32), sig(64);
    ed25519PublicKey(pub.data(), seed.data());
    ed25519Sign(sig.data(), msg.data(), msg.size(), seed.data(), pub.data());
    return sig;
}

bool verify(const Bytes& sig, const Bytes& msg, const Bytes& pub)
{
    return ed25519Verify(sig.data(), msg.data(), msg.size(), pub.data());
}

class Ed25519Vectors : public vorntest::CpuPathTest {};

TEST_P(Ed25519Vectors, SignInputFile)
{
    auto lines = signInput();
    ASSERT_EQ(lines.size(), 1024u);
    // RFC 8032 7.1 TEST 1 opens the file.
    EXPECT_EQ(toHex(lines[0].pub), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    for (size_t i = 0; i < lines.size(); ++i) {
        const SignLine& l = lines[i];
        Bytes pub(32);
        ed25519PublicKey(pub.data(), l.seed.data());
        ASSERT_EQ(toHex(pub), toHex(l.pub)) << "line " << i + 1;
        ASSERT_EQ(toHex(sign(l.seed, l.msg)), toHex(l.sig)) << "line " << i + 1;
        ASSERT_TRUE(verify(l.sig, l.msg, l.pub)) << "line " << i + 1;
        Bytes bad = l.sig;
        bad[i % 64] ^= (unsigned char)(1u << (i % 8));
        EXPECT_FALSE(verify(bad, l.msg, l.pub)) << "line " << i + 1;
        if (!l.msg.empty()) {
            Bytes m = l.msg;
            m[i % m.size()] ^= 0x20;
            EXPECT_FALSE(verify(l.sig, m, l.pub)) << "line " << i + 1;
        }
    }
}

// libcrypto signs the same bytes (signatures are deterministic), and each
// side accepts the other's.
TEST_P(Ed25519Vectors, AgreesWithLibcrypto)
{
    for (uint32_t i = 0; i < 120; ++i) {
        Bytes seed = vorntest::randomBytes(32, 700 + i);
        Bytes msg = vorntest::randomBytes((i * 37) % 4097, 900 + i);
        EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), 32);
        ASSERT_TRUE(key);
        Bytes peerPub(32), peerSig(64);
        size_t n = 32;
        ASSERT_TRUE(EVP_PKEY_get_raw_public_key(key, peerPub.data(), &n) > 0);
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        n = 64;
        ASSERT_TRUE(EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key) > 0);
        ASSERT_TRUE(EVP_DigestSign(md, peerSig.data(), &n, msg.data(), msg.size()) > 0);
        EVP_MD_CTX_free(md);

        Bytes pub(32);
        ed25519PublicKey(pub.data(), seed.data());
        EXPECT_EQ(toHex(pub), toHex(peerPub)) << i;
        Bytes sig = sign(seed, msg);
        EXPECT_EQ(toHex(sig), toHex(peerSig)) << i;
        EXPECT_TRUE(verify(peerSig, msg, pub)) << i;

        md = EVP_MD_CTX_new();
        ASSERT_TRUE(EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, key) > 0);
        EXPECT_EQ(EVP_DigestVerify(md, sig.data(), sig.size(), msg.data(), msg.size()), 1) << i;
        EVP_MD_CTX_free(md);
        EVP_PKEY_free(key);
    }
}

// ---- forged input ----

struct Bn {
    BIGNUM* v = BN_new();
    Bn() = default;
    explicit Bn(const char* hex) { BN_hex2bn(&v, hex); }
    ~Bn() { BN_free(v); }
    Bn(const Bn&) = delete;
    Bn& operator=(const Bn&) = delete;
};

void bnFromLe(Bn& b, const unsigned char* p, size_t n) { BN_lebin2bn(p, (int)n, b.v); }

Bytes bnToLe(const Bn& b)
{
    Bytes out(32);
    BN_bn2lebinpad(b.v, out.data(), 32);
    return out;
}

const char* kLHex = "1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED";
const char* kPHex = "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED";

Bytes validSignature(Bytes& msg, Bytes& pub)
{
    Bytes seed = vorntest::randomBytes(32, 42);
    msg = vorntest::randomBytes(100, 43);
    pub.assign(32, 0);
    ed25519PublicKey(pub.data(), seed.data());
    return sign(seed, msg);
}

TEST_P(Ed25519Vectors, NonCanonicalSRefused)
{
    Bytes msg, pub, sig = validSignature(msg, pub);
    ASSERT_TRUE(verify(sig, msg, pub));
    Bn s, l(kLHex), t;
    bnFromLe(s, sig.data() + 32, 32);
    BN_add(t.v, s.v, l.v);  // S + L: the same value mod L, not canonical
    Bytes forged = sig;
    Bytes enc = bnToLe(t);
    std::memcpy(forged.data() + 32, enc.data(), 32);
    EXPECT_FALSE(verify(forged, msg, pub));
    enc = bnToLe(l);  // S = L
    std::memcpy(forged.data() + 32, enc.data(), 32);
    EXPECT_FALSE(verify(forged, msg, pub));
    std::memset(forged.data() + 32, 0xff, 32);
    EXPECT_FALSE(verify(forged, msg, pub));
}

// R is compared as bytes with the canonical encoding of S B - k A, so an
// unreduced y (y + p) or x = 0 with the sign bit never matches.
TEST_P(Ed25519Vectors, NonCanonicalRRefused)
{
    Bytes msg, pub, sig = validSignature(msg, pub);
    Bn p(kPHex), t;
    // The encodings y + p for small y: never accepted as R.
    for (int k = 0; k < 19; ++k) {
        Bn small;
        BN_set_word(small.v, (BN_ULONG)k);
        BN_add(t.v, small.v, p.v);
        Bytes enc = bnToLe(t);
        Bytes forged = sig;
        std::memcpy(forged.data(), enc.data(), 32);
        EXPECT_FALSE(verify(forged, msg, pub)) << k;
    }
}

// Whether y is the y of a curve point, by Euler's criterion in libcrypto's
// arithmetic: x^2 = (y^2 - 1) / (d y^2 + 1) with d = -121665 / 121666.
bool onCurve(unsigned long yv)
{
    BN_CTX* ctx = BN_CTX_new();
    Bn p(kPHex), y, d, n, den, t, e;
    BN_set_word(y.v, yv);
    BN_set_word(t.v, 121666);
    BN_mod_inverse(d.v, t.v, p.v, ctx);
    BN_set_word(t.v, 121665);
    BN_mod_mul(d.v, d.v, t.v, p.v, ctx);
    BN_sub(d.v, p.v, d.v);
    BN_mod_sqr(n.v, y.v, p.v, ctx);
    BN_mod_mul(den.v, n.v, d.v, p.v, ctx);
    BN_add_word(den.v, 1);
    BN_sub_word(n.v, 1);
    BN_mod_mul(t.v, n.v, den.v, p.v, ctx);
    bool ok;
    if (BN_is_zero(t.v)) {
        ok = true;
    } else {
        BN_sub(e.v, p.v, BN_value_one());
        BN_rshift1(e.v, e.v);
        BN_mod_exp(t.v, t.v, e.v, p.v, ctx);
        ok = BN_is_one(t.v);
    }
    BN_CTX_free(ctx);
    return ok;
}

// A that is not a point, not canonical (y >= p) or of small order is
// refused by every kernel; the points among small y are accepted.
TEST(Ed25519Keys, PublicKeyDecodingOnEveryKernel)
{
    Bytes one(32), out(32);
    one[0] = 1;
    int notOnCurve = 0, accepted = 0;
    for (unsigned long y = 2; y < 60; ++y) {
        const bool expect = onCurve(y);
        for (int sign = 0; sign < 2; ++sign) {
            Bytes a(32);
            a[0] = (unsigned char)y;
            a[31] = (unsigned char)(sign << 7);
            for (auto* k : kernels())
                EXPECT_EQ(k->verifyCombine(out.data(), one.data(), one.data(), a.data()), expect)
                    << k->name << " y=" << y << " sign=" << sign;
        }
        (expect ? accepted : notOnCurve)++;
    }
    EXPECT_GT(notOnCurve, 10);
    EXPECT_GT(accepted, 10);
    Bn p(kPHex), t, small;
    for (unsigned long k = 0; k < 19; ++k) {
        BN_set_word(small.v, k);
        BN_add(t.v, small.v, p.v);
        for (int sign = 0; sign < 2; ++sign) {
            Bytes a = bnToLe(t);
            a[31] |= (unsigned char)(sign << 7);
            for (auto* kr : kernels())
                EXPECT_FALSE(kr->verifyCombine(out.data(), one.data(), one.data(), a.data())) << kr->name << " " << k;
        }
    }
    auto small8 = ours("small-ed");
    ASSERT_EQ(small8.size(), 8u);
    for (auto& r : small8)
        for (auto* k : kernels())
            EXPECT_FALSE(k->verifyCombine(out.data(), one.data(), one.data(), fromHex(r[1]).data())) << r[1];
}

// SHA-512 of the parts, reduced mod L, in libcrypto's arithmetic.
void hashModL(Bn& out, const Bytes& a, const Bytes& b, const Bytes& m)
{
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    all.insert(all.end(), m.begin(), m.end());
    unsigned char h[64];
    SHA512(all.data(), all.size(), h);
    BN_CTX* ctx = BN_CTX_new();
    Bn l(kLHex), x;
    bnFromLe(x, h, 64);
    BN_mod(out.v, x.v, l.v, ctx);
    BN_CTX_free(ctx);
}

// With its own key a signer can make (R, S) for a small-order R that the
// cofactorless equation accepts (S = k a with R the identity, or R of
// order 8 when the equation is cofactored); both are refused, and so is
// every signature under a small-order key.
TEST_P(Ed25519Vectors, SmallOrderPointsRefused)
{
    Bytes seed = vorntest::randomBytes(32, 77), msg = vorntest::randomBytes(50, 78), pub(32);
    ed25519PublicKey(pub.data(), seed.data());
    unsigned char h[64];
    SHA512(seed.data(), 32, h);
    h[0] &= 248;
    h[31] &= 127;
    h[31] |= 64;
    BN_CTX* ctx = BN_CTX_new();
    Bn a, l(kLHex), k, s;
    bnFromLe(a, h, 32);
    for (auto& r : ours("small-ed")) {
        Bytes R = fromHex(r[1]);
        hashModL(k, R, pub, msg);
        BN_mod_mul(s.v, k.v, a.v, l.v, ctx);  // S B = k A: R must be the identity
        Bytes sig = R, enc = bnToLe(s);
        sig.insert(sig.end(), enc.begin(), enc.end());
        EXPECT_FALSE(verify(sig, msg, pub)) << r[1];
        // The same under the small-order key itself: any S with S B = R + k A.
        Bytes anyS = sign(seed, msg);
        EXPECT_FALSE(verify(anyS, msg, R)) << r[1];
    }
    // The identity as R with S = k a satisfies [S]B = R + [k]A, which
    // libcrypto accepts: the refusal is this library's rule.
    Bytes ident = fromHex(ours("small-ed")[0][1]);
    hashModL(k, ident, pub, msg);
    BN_mod_mul(s.v, k.v, a.v, l.v, ctx);
    Bytes sig = ident, enc = bnToLe(s);
    sig.insert(sig.end(), enc.begin(), enc.end());
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub.data(), 32);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ASSERT_TRUE(EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, key) > 0);
    EXPECT_EQ(EVP_DigestVerify(md, sig.data(), 64, msg.data(), msg.size()), 1);
    EXPECT_FALSE(verify(sig, msg, pub));
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(key);
    BN_CTX_free(ctx);
}

VORN_INSTANTIATE_CPU_PATHS(Ed25519Vectors);

// The kernels give the same bytes for the same inputs.
TEST(Curve25519Kernels, AgreeWithEachOther)
{
    auto ks = kernels();
    if (ks.size() < 2)
        GTEST_SKIP() << "one kernel on this CPU";
    for (size_t n = 1; n < ks.size(); ++n) {
        for (uint32_t i = 0; i < 100; ++i) {
            Bytes k = vorntest::randomBytes(32, 3000 + i), u = vorntest::randomBytes(32, 4000 + i);
            k[0] &= 248;
            k[31] = (unsigned char)((k[31] & 127) | 64);
            Bytes o0(32), o1(32), e0(32), e1(32), m0(32), m1(32);
            ks[0]->ladder(o0.data(), k.data(), u.data());
            ks[n]->ladder(o1.data(), k.data(), u.data());
            EXPECT_EQ(toHex(o0), toHex(o1)) << ks[n]->name << " " << i;
            ks[0]->baseMul(e0.data(), m0.data(), k.data());
            ks[n]->baseMul(e1.data(), m1.data(), k.data());
            EXPECT_EQ(toHex(e0), toHex(e1)) << i;
            EXPECT_EQ(toHex(m0), toHex(m1)) << i;
            Bytes h = vorntest::randomBytes(32, 6000 + i);
            h[31] &= 0x0f;
            const bool v0 = ks[0]->verifyCombine(o0.data(), k.data(), h.data(), e0.data());
            const bool v1 = ks[n]->verifyCombine(o1.data(), k.data(), h.data(), e0.data());
            ASSERT_TRUE(v0 && v1) << i;
            EXPECT_EQ(toHex(o0), toHex(o1)) << ks[n]->name << " " << i;
        }
    }
}

// A CPU without mulx or ADX (Haswell has mulx alone; before it, neither)
// and the forced portable code take the portable kernel, whatever else the
// CPU offers: the others would not run there.
TEST(Curve25519Kernels, CpusWithoutAdxTakeThePortableKernel)
{
    const unsigned was = cpuLimitFeatures(~0u);
    for (unsigned hide : {(unsigned)CPU_ADX, (unsigned)CPU_BMI2, (unsigned)(CPU_ADX | CPU_BMI2 | CPU_AVX2)}) {
        cpuLimitFeatures(~hide);
        EXPECT_EQ(&curve25519Kernel(), &curve25519PortableKernel()) << hide;
        EXPECT_EQ(curve25519AdxKernel(), nullptr) << hide;
        EXPECT_EQ(curve25519IfmaKernel(), nullptr) << hide;
    }
    cpuLimitFeatures(~0u);
    const bool wasPortable = cpuPortable();
    cpuSetPortable(true);
    EXPECT_EQ(&curve25519Kernel(), &curve25519PortableKernel());
    cpuSetPortable(wasPortable);
    cpuLimitFeatures(was);
}

// ---- secret independence (run under memcheck by ctgrind) ----

class Curve25519Ct : public vorntest::CpuPathTest {};

TEST_P(Curve25519Ct, SecretsSteerNothing)
{
    using vorn_test::ctPublic;
    using vorn_test::ctSecret;
    for (uint32_t i = 0; i < 3; ++i) {
        Bytes scalar = vorntest::randomBytes(32, 100 + i), u = vorntest::randomBytes(32, 200 + i);
        Bytes out(32), pub(32), sig(64), seed = vorntest::randomBytes(32, 300 + i);
        Bytes msg = vorntest::randomBytes(40 + i * 100, 400 + i);

        ctSecret(scalar.data(), 32);
        bool ok = x25519(out.data(), scalar.data(), u.data());
        x25519PublicKey(pub.data(), scalar.data());
        ctPublic(&ok, sizeof ok);
        ctPublic(out.data(), 32);
        ctPublic(pub.data(), 32);
        ctPublic(scalar.data(), 32);
        EXPECT_TRUE(ok);

        ctSecret(seed.data(), 32);
        ed25519PublicKey(pub.data(), seed.data());
        ctPublic(pub.data(), 32);
        ed25519Sign(sig.data(), msg.data(), msg.size(), seed.data(), pub.data());
        ctPublic(sig.data(), 64);
        ctPublic(seed.data(), 32);
        EXPECT_TRUE(ed25519Verify(sig.data(), msg.data(), msg.size(), pub.data()));
    }
}

VORN_INSTANTIATE_CPU_PATHS(Curve25519Ct);

// The mulx/adx kernel's secret operations, run directly: memcheck's CPU
// model hides ADX from cpuid (so the dispatch above takes the portable
// kernel there) but executes the instructions.
TEST(Curve25519Ct, AdxKernelSecretsSteerNothing)
{
    using vorn_test::ctPublic;
    using vorn_test::ctSecret;
    const Curve25519Kernel* k = curve25519AdxKernelBuilt();
    if (!k || !(vorn_test::underValgrind() || curve25519AdxKernel()))
        GTEST_SKIP() << "no mulx/adx kernel to run";
    for (uint32_t i = 0; i < 3; ++i) {
        Bytes scalar = vorntest::randomBytes(32, 500 + i), u = vorntest::randomBytes(32, 600 + i);
        scalar[31] &= 127;
        Bytes out(32), ed(32), mont(32), ref(32);
        ctSecret(scalar.data(), 32);
        k->ladder(out.data(), scalar.data(), u.data());
        k->baseMul(ed.data(), mont.data(), scalar.data());
        ctPublic(out.data(), 32);
        ctPublic(ed.data(), 32);
        ctPublic(mont.data(), 32);
        ctPublic(scalar.data(), 32);
        curve25519PortableKernel().ladder(ref.data(), scalar.data(), u.data());
        EXPECT_EQ(toHex(out), toHex(ref));
    }
}

}  // namespace
