// The wide faces (wchar_t text) of the Dh, Dsa, Ecc and PublicKey classes:
// every method called with its result checked, keys and signatures checked
// with openssl or against the narrow face, and the Async twins run through
// VnTaskW to their results.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "VnByteData.h"
#include "VnDh.h"
#include "VnDhW.h"
#include "VnDsaW.h"
#include "VnEccW.h"
#include "VnPrivateKeyW.h"
#include "VnPrngW.h"
#include "VnPublicKeyW.h"
#include "VnString.h"
#include "VnTaskW.h"
#include "pubkey_test_util.h"

namespace {

using pktest::fixture;
using pktest::readText;
using pktest::sh;
using pktest::writeText;

// The texts here are ASCII (PEM, hex, base64, paths): widened and narrowed
// byte for byte.
std::wstring W(const std::string& s)
{
    // Each char becomes one wchar_t with no decoding step, so "ab" gives L"ab", while a UTF-8
    // sequence of two bytes would turn into two wrong characters.
    return std::wstring(s.begin(), s.end());
}

std::string N(const wchar_t* s)
{
    // A null pointer becomes the visible text "(null)". Building a std::string from null is
    // undefined, and this way a comparison with the expected text fails with a readable message.
    if (!s)
        return "(null)";
    std::string out;
    for (; *s; ++s)
        out += static_cast<char>(*s);
    return out;
}

// The library writes hex in upper case, openssl and toHex in lower.
std::string lower(std::string s)
{
    // The cast to unsigned char comes first because std::tolower is defined only for EOF and
    // values that fit in an unsigned char, and a plain char can be negative.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string bytesStr(VnByteData& b)
{
    // The length is passed along because DER and raw signatures may hold zero bytes, which would
    // end a C string early. Null data yields an empty string, as the std::string constructor must
    // not be given a null pointer.
    return b.getData() ? std::string(reinterpret_cast<const char*>(b.getData()), b.getSize()) : std::string();
}

VnByteData bytesOfFile(const std::string& path)
{
    std::vector<unsigned char> v = vorntest::readFile(path);
    VnByteData b;
    // Pointer and length are handed over together, so zero bytes inside the file do not cut the
    // data short.
    b.append2(v.data(), v.size());
    return b;
}

// Runs a task to its end; false when it could not be run.
bool runTask(VnTaskW* t)
{
    // An Async call that yields no task counts as a failure here, so callers can pass its result
    // straight in without a null check of their own.
    if (!t)
        return false;
    // The order matters: a task that did not start is not waited for, and the finished flag is
    // read only after the wait. True says only that the task came to its end. Whether the
    // operation itself worked is a separate question, which callers ask through GetResultBool,
    // get_TaskSuccess or the result they read.
    return t->Run() && t->Wait(60000) && t->get_Finished();
}

class PubkeyWideFaces : public ::testing::Test {
public:
    // path() gives the narrow name used for openssl commands and the file helpers, and wpath() the
    // same name widened for the library's calls. Both are built by the same call, so a file saved
    // through one is found through the other.
    std::string path(const std::string& n) { return s.path(n); }
    std::wstring wpath(const std::string& n) { return W(s.path(n)); }
    pktest::Scratch s;
};

}  // namespace

TEST_F(PubkeyWideFaces, DhAgreesWithTheNarrowFace)
{
    VnDhW a;
    VnDh b;
    EXPECT_EQ(a.get_G(), 2);
    VnString p;
    a.get_P(p);
    EXPECT_EQ(N(a.p()), p.getUtf8());
    EXPECT_EQ(N(a.p()), b.p()) << "the same default prime";

    // Each side sends its E to the other, and K comes from the peer's E together with the private
    // exponent that createE left in the object. So both E values must exist before either FindK.
    // Here the wide object gets the narrow one's E and the reverse, which checks that the two
    // faces read each other's text.
    VnString ea;
    ASSERT_TRUE(a.CreateE(160, ea));
    std::string eb = b.createE(160);
    VnString ka;
    ASSERT_TRUE(a.FindK(W(eb).c_str(), ka));
    EXPECT_EQ(std::string(ka.getUtf8()), b.findK(ea.getUtf8()));
    // Equality alone would also hold for two empty strings, so the length check shows that a real
    // secret came out.
    EXPECT_GT(std::string(ka.getUtf8()).size(), 200u);
    // Peer values that pin the secret are refused.
    EXPECT_EQ(N(a.findK(L"000101")), "");

    // Each of these calls replaces the group in the same object. The known prime gives way to the
    // narrow object's prime with generator 5, and that to a freshly generated 256-bit group, which
    // the first Async calls below then use.
    a.UseKnownPrime(8);
    EXPECT_EQ(N(a.p()).size(), 2052u);
    ASSERT_TRUE(a.SetPG(W(b.p()).c_str(), 5));
    EXPECT_EQ(a.get_G(), 5);
    EXPECT_EQ(N(a.p()), b.p());
    ASSERT_TRUE(a.GenPG(256, 2)) << N(a.lastErrorText());
    EXPECT_GE(N(a.p()).size(), 64u);

    std::unique_ptr<VnTaskW> t(a.CreateEAsync(160));
    ASSERT_TRUE(runTask(t.get()));
    // N copies the text out of the task. That is needed because the next t.reset destroys the
    // task, while e is still to be used as an argument.
    std::string e = N(t->getResultString());
    EXPECT_GT(e.size(), 10u) << e << " " << N(a.p());
    // The object's own E serves as the peer value. It is a valid public value in the current
    // group, so the derivation must succeed, and no second party with the generated prime is
    // needed.
    t.reset(a.FindKAsync(W(e).c_str()));
    ASSERT_TRUE(runTask(t.get()));
    EXPECT_TRUE(t->get_TaskSuccess());
    t.reset(a.UseKnownPrimeAsync(2));
    ASSERT_TRUE(runTask(t.get()));
    t.reset(a.SetPGAsync(W(b.p()).c_str(), 2));
    ASSERT_TRUE(runTask(t.get()));
    EXPECT_TRUE(t->GetResultBool());
    t.reset(a.GenPGAsync(256, 2));
    ASSERT_TRUE(runTask(t.get()));
    EXPECT_TRUE(t->GetResultBool());
}

TEST_F(PubkeyWideFaces, DsaKeysAndSignaturesAgainstOpenssl)
{
    VnDsaW dsa;
    ASSERT_TRUE(dsa.FromPem(W(readText(fixture("dsa2048.pem"))).c_str())) << N(dsa.lastErrorText());
    EXPECT_TRUE(dsa.VerifyKey());
    // The lengths are in hex digits, two to a byte. The 2048-bit P is 256 bytes or 512 digits, and
    // 56 digits make Q 28 bytes or 224 bits. The same 28 is passed to SetKeyExplicit further down.
    EXPECT_EQ(N(dsa.hexQ()).size(), 56u);
    EXPECT_EQ(N(dsa.hexP()).size(), 512u);
    EXPECT_EQ(N(dsa.hexG()).size(), 512u);
    EXPECT_FALSE(N(dsa.hexX()).empty());
    EXPECT_FALSE(N(dsa.hexY()).empty());
    VnString hs;
    dsa.get_HexY(hs);
    EXPECT_EQ(std::string(hs.getUtf8()), N(dsa.hexY()));

    // A signature of a hash, checked by openssl.
    ASSERT_TRUE(dsa.SetEncodedHash(L"hex", W(std::string(64, 'c')).c_str()));
    // Sixty-four digits of 'c' decode to 32 bytes of 0xCC, the same bytes written to h.bin below
    // for openssl. If the two differ, the openssl check cannot pass.
    EXPECT_EQ(lower(N(dsa.getEncodedHash(L"hex"))), std::string(64, 'c'));
    VnByteData hash;
    dsa.get_Hash(hash);
    EXPECT_EQ(hash.getSize(), 32u);
    // The hash must be set before this call, because SignHash takes no argument and signs what the
    // object holds. Q has 224 bits, so DSA uses only the leftmost 28 of the 32 hash bytes, and
    // openssl has to cut the hash in the same way for its check to succeed.
    ASSERT_TRUE(dsa.SignHash()) << N(dsa.lastErrorText());
    VnByteData sig;
    dsa.get_Signature(sig);
    writeText(path("s.der"), bytesStr(sig));
    writeText(path("h.bin"), std::string(32, '\xCC'));
    VnString pubPem;
    ASSERT_TRUE(dsa.ToPublicPem(pubPem));
    writeText(path("pub.pem"), pubPem.getUtf8());
    EXPECT_TRUE(sh("openssl pkeyutl -verify -pubin -inkey '" + path("pub.pem") + "' -in '" + path("h.bin") +
                   "' -sigfile '" + path("s.der") + "'"));

    // The public half verifies; a changed signature does not.
    VnDsaW ver;
    // This object is given only the public PEM, so the checks that follow cannot lean on the
    // private value held by dsa.
    ASSERT_TRUE(ver.FromPublicPem(W(pubPem.getUtf8()).c_str()));
    VnByteData h2;
    h2.appendEncoded(std::string(64, 'c').c_str(), "hex");
    ver.put_Hash(h2);
    ver.put_Signature(sig);
    EXPECT_TRUE(ver.Verify());
    std::string sigHex = N(dsa.getEncodedSignature(L"hex"));
    ASSERT_TRUE(ver.SetEncodedSignature(L"hex", W(sigHex).c_str()));
    EXPECT_TRUE(ver.Verify());
    // Setting the pair succeeds, as it only stores r and s. DSA requires 0 < r < q, so r = 0 must
    // be refused by Verify whatever the hash is.
    ASSERT_TRUE(ver.SetEncodedSignatureRS(L"hex", L"00", L"01"));
    EXPECT_FALSE(ver.Verify());
    VnString es;
    EXPECT_TRUE(dsa.GetEncodedSignature(L"base64", es));
    EXPECT_FALSE(std::string(es.getUtf8()).empty());
    EXPECT_TRUE(dsa.GetEncodedHash(L"base64", es));
    EXPECT_EQ(lower(N(dsa.encodedHash(L"hex"))), std::string(64, 'c'));
    // Reading the signature in any encoding must return the stored one. The signature was made
    // once by SignHash, and the getters in between must not have changed it.
    EXPECT_EQ(N(dsa.encodedSignature(L"hex")), sigHex);

    // Every written form loads back (and in openssl).
    VnString pem, encPem, xml;
    ASSERT_TRUE(dsa.ToPem(pem));
    ASSERT_TRUE(dsa.ToEncryptedPem(L"wide pw", encPem));
    ASSERT_TRUE(dsa.ToXml(false, xml));
    ASSERT_TRUE(dsa.SaveText(W(encPem.getUtf8()).c_str(), wpath("enc.pem").c_str()));
    // The password contains a space, so it is quoted for the shell. With -check openssl also tests
    // that the key's parts fit together, beyond merely decrypting and parsing the file.
    EXPECT_TRUE(sh("openssl pkey -check -noout -passin pass:'wide pw' -in '" + path("enc.pem") + "'"));
    EXPECT_EQ(N(dsa.loadText(wpath("enc.pem").c_str())), encPem.getUtf8());
    VnString loaded;
    EXPECT_TRUE(dsa.LoadText(wpath("enc.pem").c_str(), loaded));
    const std::string y = N(dsa.hexY());
    const std::string pemText = pem.getUtf8(), encText = encPem.getUtf8(), xmlText = xml.getUtf8();
    VnDsaW other;
    EXPECT_TRUE(other.FromPem(W(pemText).c_str()));
    EXPECT_EQ(N(other.hexY()), y);
    EXPECT_TRUE(other.FromEncryptedPem(L"wide pw", W(encText).c_str()));
    // Comparing X shows that the private half survived the encrypted form. Y alone would match for
    // a public key too.
    EXPECT_EQ(N(other.hexX()), N(dsa.hexX()));
    EXPECT_FALSE(other.FromEncryptedPem(L"wrong", W(encText).c_str()));
    EXPECT_TRUE(other.FromXml(W(xmlText).c_str()));
    EXPECT_EQ(N(other.hexY()), y);
    // With true the XML holds the public key only, so the element for the private value must be
    // absent. The export made above with false is the one loaded back by FromXml.
    EXPECT_EQ(N(dsa.toXml(true)).find("<X>"), std::string::npos);
    EXPECT_EQ(N(dsa.toPem()), pemText);
    EXPECT_EQ(N(dsa.toPublicPem()), pubPem.getUtf8());
    EXPECT_FALSE(N(dsa.toEncryptedPem(L"pw2")).empty());

    VnByteData der, pubDer;
    ASSERT_TRUE(dsa.ToDer(der));
    ASSERT_TRUE(dsa.ToPublicDer(pubDer));
    EXPECT_TRUE(other.FromDer(der));
    EXPECT_EQ(N(other.hexX()), N(dsa.hexX()));
    EXPECT_TRUE(other.FromPublicDer(pubDer));
    EXPECT_EQ(N(other.hexY()), y);
    ASSERT_TRUE(dsa.ToDerFile(wpath("k.der").c_str()));
    ASSERT_TRUE(dsa.ToPublicDerFile(wpath("p.der").c_str()));
    EXPECT_TRUE(sh("openssl pkey -inform DER -check -noout -in '" + path("k.der") + "'"));
    EXPECT_TRUE(sh("openssl pkey -pubin -inform DER -noout -in '" + path("p.der") + "'"));
    EXPECT_TRUE(other.FromDerFile(wpath("k.der").c_str()));
    EXPECT_TRUE(other.FromPublicDerFile(wpath("p.der").c_str()));
    EXPECT_EQ(N(other.hexY()), y);
    EXPECT_FALSE(other.FromDerFile(wpath("missing.der").c_str()));

    // Explicit keys from the hex parts.
    VnDsaW ex;
    // The first argument is the byte length of Q, 56 hex digits being 28 bytes. Y is not passed
    // in: it follows from the other parts as G^X mod P, and the next check compares it with the
    // original key's Y.
    ASSERT_TRUE(ex.SetKeyExplicit(28, W(N(dsa.hexP())).c_str(), W(N(dsa.hexQ())).c_str(),
                                  W(N(dsa.hexG())).c_str(), W(N(dsa.hexX())).c_str()))
        << N(ex.lastErrorText());
    EXPECT_EQ(N(ex.hexY()), y);
    // The object still holds the private key from the call above. Setting a public key must drop
    // the old X, which then reads as "0"; otherwise a private value would sit beside a public key
    // set on its own.
    ASSERT_TRUE(ex.SetPubKeyExplicit(28, W(N(dsa.hexP())).c_str(), W(N(dsa.hexQ())).c_str(),
                                     W(N(dsa.hexG())).c_str(), W(y).c_str()));
    EXPECT_EQ(N(ex.hexX()), "0");

    // Generation: from openssl's parameters (PEM and DER, text and file), and
    // on its own.
    ASSERT_TRUE(sh("openssl dsaparam -in '" + fixture("dsaparam1024.pem") + "' -outform DER -out '" +
                   path("param.der") + "'"));
    VnDsaW gen;
    EXPECT_EQ(gen.get_GroupSize(), 160);
    gen.put_GroupSize(160);
    ASSERT_TRUE(gen.GenKeyFromParamsPemFile(W(fixture("dsaparam1024.pem")).c_str())) << N(gen.lastErrorText());
    // A 1024-bit prime is 128 bytes, hence 256 hex digits. The size comes from the parameter file,
    // as these calls take no bit length.
    EXPECT_EQ(N(gen.hexP()).size(), 256u);
    ASSERT_TRUE(gen.GenKeyFromParamsPem(W(readText(fixture("dsaparam1024.pem"))).c_str()));
    ASSERT_TRUE(gen.GenKeyFromParamsDerFile(wpath("param.der").c_str()));
    ASSERT_TRUE(gen.GenKeyFromParamsDer(bytesOfFile(path("param.der"))));
    EXPECT_TRUE(gen.VerifyKey());
    ASSERT_TRUE(gen.GenKey(1024)) << N(gen.lastErrorText());
    EXPECT_TRUE(gen.VerifyKey());
    // The setter has no result to check, so an unsupported group size comes to light only when
    // GenKey returns false.
    gen.put_GroupSize(100);
    EXPECT_FALSE(gen.GenKey(1024));
}

TEST_F(PubkeyWideFaces, DsaAsyncTwins)
{
    VnDsaW dsa;
    // The widened PEM is a temporary that is gone at the end of this statement, before runTask
    // starts the task. This works only if the Async call keeps its own copy of the text. The tasks
    // below also act on the one dsa object, so each is run to its end before the next call.
    std::unique_ptr<VnTaskW> t(dsa.FromPemAsync(W(readText(fixture("dsa1024.pem"))).c_str()));
    ASSERT_TRUE(runTask(t.get()));
    ASSERT_TRUE(t->GetResultBool()) << N(t->resultErrorText());
    t.reset(dsa.VerifyKeyAsync());
    ASSERT_TRUE(runTask(t.get()));
    EXPECT_TRUE(t->GetResultBool());
    t.reset(dsa.SetEncodedHashAsync(L"hex", W(std::string(40, 'a')).c_str()));
    ASSERT_TRUE(runTask(t.get()));
    t.reset(dsa.SignHashAsync());
    ASSERT_TRUE(runTask(t.get()));
    EXPECT_TRUE(t->GetResultBool());
    t.reset(dsa.GetEncodedSignatureAsync(L"hex"));
    ASSERT_TRUE(runTask(t.get()));
    std::string sigHex = N(t->getResultString());
    // A DER signature with two 20-byte integers takes 2 + 2 * (2 + 20) = 46 bytes, or 92 hex
    // digits. The integers vary a little in length from one signature to the next, so the test
    // sets a lower bound and not an exact size.
    EXPECT_GT(sigHex.size(), 80u);
    t.reset(dsa.SetEncodedSignatureAsync(L"hex", W(sigHex).c_str()));
    ASSERT_TRUE(runTask(t.get()));
    t.reset(dsa.VerifyAsync());
    ASSERT_TRUE(runTask(t.get()));
    EXPECT_TRUE(t->GetResultBool());
    t.reset(dsa.SetEncodedSignatureRSAsync(L"hex", L"00", L"01"));
    ASSERT_TRUE(runTask(t.get()));
    t.reset(dsa.VerifyAsync());
    ASSERT_TRUE(runTask(t.get()));
    EXPECT_FALSE(t->GetResultBool());
    t.reset(dsa.GetEncodedHashAsync(L"hex"));
    ASSERT_TRUE(runTask(t.get()));
    EXPECT_EQ(lower(N(t->getResultString())), std::string(40, 'a'));

    t.reset(dsa.ToPemAsync());
    ASSERT_TRUE(runTask(t.get()));
    std::string pem = N(t->getResultString());
    EXPECT_EQ(pem.find("-----BEGIN"), 0u);
    t.reset(dsa.ToPublicPemAsync());
    ASSERT_TRUE(runTask(t.get()));
    std::string pubPem = N(t->getResultString());
    t.reset(dsa.ToEncryptedPemAsync(L"pw"));
    ASSERT_TRUE(runTask(t.get()));
    std::string enc = N(t->getResultString());
    t.reset(dsa.ToXmlAsync(false));
    ASSERT_TRUE(runTask(t.get()));
    std::string xml = N(t->getResultString());
    t.reset(dsa.ToDerAsync());
    ASSERT_TRUE(runTask(t.get()));
    VnByteData der;
    EXPECT_TRUE(t->GetResultBytes(der));
    t.reset(dsa.ToPublicDerAsync());
    ASSERT_TRUE(runTask(t.get()));
    VnByteData pubDer;
    EXPECT_TRUE(t->GetResultBytes(pubDer));
    // The files written here are read back by the FromDerFile and FromPublicDerFile steps below,
    // so these tasks must have finished before those run.
    t.reset(dsa.ToDerFileAsync(wpath("a.der").c_str()));
    ASSERT_TRUE(runTask(t.get()));
    t.reset(dsa.ToPublicDerFileAsync(wpath("b.der").c_str()));
    ASSERT_TRUE(runTask(t.get()));
    t.reset(dsa.SaveTextAsync(W(pem).c_str(), wpath("a.pem").c_str()));
    ASSERT_TRUE(runTask(t.get()));
    t.reset(dsa.LoadTextAsync(wpath("a.pem").c_str()));
    ASSERT_TRUE(runTask(t.get()));
    EXPECT_EQ(N(t->getResultString()), pem);

    const std::string y = N(dsa.hexY());
    VnDsaW o;
    struct Step {
        const char* name;
        VnTaskW* task;
    };
    // The whole table is built first, but a task does its work only when the loop runs it. The
    // steps therefore change the key in o one after another, in table order. Public and private
    // forms are mixed, which is why the loop compares Y, the part they have in common.
    const Step steps[] = {
        {"FromPublicPem", o.FromPublicPemAsync(W(pubPem).c_str())},
        {"FromEncryptedPem", o.FromEncryptedPemAsync(L"pw", W(enc).c_str())},
        {"FromXml", o.FromXmlAsync(W(xml).c_str())},
        {"FromDer", o.FromDerAsync(der)},
        {"FromPublicDer", o.FromPublicDerAsync(pubDer)},
        {"FromDerFile", o.FromDerFileAsync(wpath("a.der").c_str())},
        {"FromPublicDerFile", o.FromPublicDerFileAsync(wpath("b.der").c_str())},
        {"SetPubKeyExplicit", o.SetPubKeyExplicitAsync(20, W(N(dsa.hexP())).c_str(), W(N(dsa.hexQ())).c_str(),
                                                       W(N(dsa.hexG())).c_str(), W(y).c_str())},
        {"SetKeyExplicit", o.SetKeyExplicitAsync(20, W(N(dsa.hexP())).c_str(), W(N(dsa.hexQ())).c_str(),
                                                 W(N(dsa.hexG())).c_str(), W(N(dsa.hexX())).c_str())},
    };
    for (const Step& st : steps) {
        // The table holds plain pointers. Each task is owned from here on and is freed at the end
        // of its round.
        std::unique_ptr<VnTaskW> task(st.task);
        ASSERT_TRUE(runTask(task.get())) << st.name;
        EXPECT_TRUE(task->GetResultBool()) << st.name << " " << N(task->resultErrorText());
        EXPECT_EQ(N(o.hexY()), y) << st.name;
    }

    ASSERT_TRUE(sh("openssl dsaparam -in '" + fixture("dsaparam1024.pem") + "' -outform DER -out '" +
                   path("param.der") + "'"));
    VnDsaW g;
    // The first four steps take P from the same 1024-bit parameters and the last generates its
    // own, so P has 256 hex digits after every step, though its value may differ.
    const Step gens[] = {
        {"GenKeyFromParamsPemFile", g.GenKeyFromParamsPemFileAsync(W(fixture("dsaparam1024.pem")).c_str())},
        {"GenKeyFromParamsPem", g.GenKeyFromParamsPemAsync(W(readText(fixture("dsaparam1024.pem"))).c_str())},
        {"GenKeyFromParamsDerFile", g.GenKeyFromParamsDerFileAsync(wpath("param.der").c_str())},
        {"GenKeyFromParamsDer", g.GenKeyFromParamsDerAsync(bytesOfFile(path("param.der")))},
        {"GenKey", g.GenKeyAsync(1024)},
    };
    for (const Step& st : gens) {
        std::unique_ptr<VnTaskW> task(st.task);
        ASSERT_TRUE(runTask(task.get())) << st.name;
        EXPECT_TRUE(task->GetResultBool()) << st.name << " " << N(task->resultErrorText());
        EXPECT_EQ(N(g.hexP()).size(), 256u) << st.name;
    }
}

TEST_F(PubkeyWideFaces, EccSignaturesAndSecrets)
{
    VnEccW ecc;
    VnPrngW prng;
    // The caller owns the returned key, hence the unique_ptr. Failure is a null pointer, as the
    // unknown curve name below shows, so the result must be checked before it is used.
    std::unique_ptr<VnPrivateKeyW> a(ecc.GenEccKey(L"prime256v1", prng));
    ASSERT_NE(a, nullptr) << N(ecc.lastErrorText());
    std::unique_ptr<VnPublicKeyW> pa(a->GetPublicKey());
    ASSERT_NE(pa, nullptr);
    EXPECT_EQ(N(pa->keyType()), "ecc");
    EXPECT_EQ(ecc.GenEccKey(L"no-such-curve", prng), nullptr);

    const std::wstring hash = W(std::string(64, '5'));
    VnString sig;
    ASSERT_TRUE(ecc.SignHashENC(hash.c_str(), L"hex", *a, prng, sig)) << N(ecc.lastErrorText());
    ASSERT_TRUE(pa->SaveOpenSslPemFile(wpath("a.pem").c_str()));
    writeText(path("h.bin"), std::string(32, '\x55'));
    VnByteData sigBytes;
    // openssl expects the signature as binary DER, so the hex text is decoded before it goes to
    // the file.
    sigBytes.appendEncoded(sig.getUtf8(), "hex");
    writeText(path("s.der"), bytesStr(sigBytes));
    EXPECT_TRUE(sh("openssl pkeyutl -verify -pubin -inkey '" + path("a.pem") + "' -in '" + path("h.bin") +
                   "' -sigfile '" + path("s.der") + "'"));
    const std::wstring wsig = W(sig.getUtf8());
    // The result has three values: 1 for a match, 0 for a signature that does not fit the hash,
    // and -1 when the signature cannot be read, as with "zz", which is not hex. Compare with 1 and
    // do not use the result as a bool, since -1 would count as true.
    EXPECT_EQ(ecc.VerifyHashENC(hash.c_str(), wsig.c_str(), L"hex", *pa), 1);
    EXPECT_EQ(ecc.VerifyHashENC(W(std::string(64, '6')).c_str(), wsig.c_str(), L"hex", *pa), 0);
    EXPECT_EQ(ecc.VerifyHashENC(hash.c_str(), L"zz", L"hex", *pa), -1);
    EXPECT_FALSE(N(ecc.signHashENC(hash.c_str(), L"base64", *a, prng)).empty());

    // ECDH with openssl's derivation as the reference.
    std::unique_ptr<VnPrivateKeyW> b(ecc.GenEccKey(L"prime256v1", prng));
    ASSERT_NE(b, nullptr);
    std::unique_ptr<VnPublicKeyW> pb(b->GetPublicKey());
    VnString ab;
    // Each side joins its own private key with the other's public key, and both must reach the
    // same point on the curve. A mix-up of the two arguments or a wrong encoding would show in the
    // comparison below.
    ASSERT_TRUE(ecc.SharedSecretENC(*a, *pb, L"hex", ab));
    EXPECT_EQ(N(ecc.sharedSecretENC(*b, *pa, L"hex")), ab.getUtf8());
    ASSERT_TRUE(b->SavePkcs8PemFile(wpath("b.pem").c_str()));
    // openssl gets b's private key and a's public key, the latter from the a.pem saved for the
    // signature check above.
    ASSERT_TRUE(sh("openssl pkeyutl -derive -inkey '" + path("b.pem") + "' -peerkey '" + path("a.pem") +
                   "' -out '" + path("z.bin") + "'"));
    std::string z = vorntest::toHex(vorntest::readFile(path("z.bin")));
    EXPECT_EQ(lower(ab.getUtf8()), z);

    std::unique_ptr<VnTaskW> t(ecc.GenEccKeyAsync(L"secp384r1", prng));
    ASSERT_TRUE(runTask(t.get()));
    EXPECT_TRUE(t->get_TaskSuccess());
    t.reset(ecc.SignHashENCAsync(hash.c_str(), L"hex", *a, prng));
    ASSERT_TRUE(runTask(t.get()));
    std::string asig = N(t->getResultString());
    // The new signature is tested by verifying it and not against the earlier text, because ECDSA
    // signatures of one hash may differ. The shared secret below has a single correct value, so it
    // is compared directly.
    t.reset(ecc.VerifyHashENCAsync(hash.c_str(), W(asig).c_str(), L"hex", *pa));
    ASSERT_TRUE(runTask(t.get()));
    EXPECT_EQ(t->GetResultInt(), 1);
    t.reset(ecc.SharedSecretENCAsync(*a, *pb, L"hex"));
    ASSERT_TRUE(runTask(t.get()));
    EXPECT_EQ(N(t->getResultString()), ab.getUtf8());
}

TEST_F(PubkeyWideFaces, PublicKeyFormsAgainstOpenssl)
{
    const std::string key = fixture("rsa2048.pem");
    ASSERT_TRUE(sh("openssl pkey -in '" + key + "' -pubout -out '" + path("spki.pem") + "'"));
    ASSERT_TRUE(sh("openssl pkey -in '" + key + "' -pubout -outform DER -out '" + path("spki.der") + "'"));
    ASSERT_TRUE(sh("openssl rsa -in '" + key + "' -RSAPublicKey_out -out '" + path("pkcs1.pem") + "'"));
    ASSERT_TRUE(sh("openssl rsa -in '" + key + "' -RSAPublicKey_out -outform DER -out '" + path("pkcs1.der") + "'"));
    // These two encodings are the references for the whole test. The SPKI form wraps the PKCS #1
    // key together with an algorithm identifier, so the two differ in bytes for the same key.
    const std::string spkiHex = vorntest::toHex(vorntest::readFile(path("spki.der")));
    const std::string pkcs1Hex = vorntest::toHex(vorntest::readFile(path("pkcs1.der")));

    // Each loader gives the key openssl wrote.
    struct Load {
        const char* name;
        bool (*load)(VnPublicKeyW&, PubkeyWideFaces&);
    };
    // The lambdas capture nothing, which lets them convert to the plain function pointer in Load.
    // That is why the fixture is passed in as a parameter.
    const Load loads[] = {
        {"LoadOpenSslPem", [](VnPublicKeyW& k, PubkeyWideFaces& f) {
             return k.LoadOpenSslPem(W(readText(f.path("spki.pem"))).c_str());
         }},
        {"LoadPkcs1Pem", [](VnPublicKeyW& k, PubkeyWideFaces& f) {
             return k.LoadPkcs1Pem(W(readText(f.path("pkcs1.pem"))).c_str());
         }},
        {"LoadOpenSslDer", [](VnPublicKeyW& k, PubkeyWideFaces& f) {
             return k.LoadOpenSslDer(bytesOfFile(f.path("spki.der")));
         }},
        {"LoadRsaDer", [](VnPublicKeyW& k, PubkeyWideFaces& f) { return k.LoadRsaDer(bytesOfFile(f.path("pkcs1.der"))); }},
        {"LoadBase64", [](VnPublicKeyW& k, PubkeyWideFaces& f) {
             VnByteData d = bytesOfFile(f.path("spki.der"));
             return k.LoadBase64(d.getEncodedW(L"base64"));
         }},
        {"LoadOpenSslPemFile", [](VnPublicKeyW& k, PubkeyWideFaces& f) {
             return k.LoadOpenSslPemFile(f.wpath("spki.pem").c_str());
         }},
        {"LoadOpenSslDerFile", [](VnPublicKeyW& k, PubkeyWideFaces& f) {
             return k.LoadOpenSslDerFile(f.wpath("spki.der").c_str());
         }},
        {"LoadRsaDerFile", [](VnPublicKeyW& k, PubkeyWideFaces& f) {
             return k.LoadRsaDerFile(f.wpath("pkcs1.der").c_str());
         }},
    };
    for (const Load& l : loads) {
        // A new object in each round keeps a loader that changes nothing from passing on the key
        // of the round before.
        VnPublicKeyW k;
        ASSERT_TRUE(l.load(k, *this)) << l.name << " " << N(k.lastErrorText());
        EXPECT_EQ(N(k.keyType()), "rsa") << l.name;
        VnByteData der;
        ASSERT_TRUE(k.GetOpenSslDer(der)) << l.name;
        EXPECT_EQ(vorntest::toHex(der.getData(), der.getSize()), spkiHex) << l.name;
        // The same buffer is filled a second time. The exact comparison that follows also shows
        // that the getter replaces the old content and does not append to it.
        ASSERT_TRUE(k.GetRsaDer(der)) << l.name;
        EXPECT_EQ(vorntest::toHex(der.getData(), der.getSize()), pkcs1Hex) << l.name;
    }

    // The text forms and the savers, read again by openssl and by the loaders.
    VnPublicKeyW k;
    ASSERT_TRUE(k.LoadOpenSslPemFile(wpath("spki.pem").c_str()));
    VnString ks;
    k.get_KeyType(ks);
    EXPECT_STREQ(ks.getUtf8(), "rsa");
    // For a public key the Pkcs8 getters give the SPKI bytes, so openssl's -pubout output is the
    // right reference, while the Pkcs1 getters match -RSAPublicKey_out.
    EXPECT_EQ(lower(N(k.getPkcs8ENC(L"hex"))), spkiHex);
    EXPECT_EQ(lower(N(k.pkcs8ENC(L"hex"))), spkiHex);
    EXPECT_EQ(lower(N(k.getPkcs1ENC(L"hex"))), pkcs1Hex);
    VnString enc;
    EXPECT_TRUE(k.GetPkcs1ENC(L"hex", enc));
    EXPECT_EQ(lower(enc.getUtf8()), pkcs1Hex);
    EXPECT_TRUE(k.GetPkcs8ENC(L"base64", enc));
    EXPECT_EQ(lower(N(k.pkcs1ENC(L"hex"))), pkcs1Hex);
    VnString pem, xml;
    ASSERT_TRUE(k.GetOpenSslPem(pem));
    EXPECT_EQ(N(k.getOpenSslPem()), pem.getUtf8());
    EXPECT_EQ(N(k.openSslPem()), pem.getUtf8());
    ASSERT_TRUE(k.GetXml(xml));
    EXPECT_EQ(N(k.getXml()), xml.getUtf8());
    EXPECT_EQ(N(k.xml()), xml.getUtf8());
    VnPublicKeyW fromXml;
    ASSERT_TRUE(fromXml.LoadXml(W(xml.getUtf8()).c_str()));
    EXPECT_EQ(lower(N(fromXml.getPkcs8ENC(L"hex"))), spkiHex);

    ASSERT_TRUE(k.SaveOpenSslPemFile(wpath("o.pem").c_str()));
    ASSERT_TRUE(k.SaveOpenSslDerFile(wpath("o.der").c_str()));
    ASSERT_TRUE(k.SaveRsaDerFile(wpath("r.der").c_str()));
    ASSERT_TRUE(k.SaveXmlFile(wpath("k.xml").c_str()));
    EXPECT_TRUE(sh("openssl pkey -pubin -noout -in '" + path("o.pem") + "'"));
    EXPECT_EQ(vorntest::toHex(vorntest::readFile(path("o.der"))), spkiHex);
    EXPECT_EQ(vorntest::toHex(vorntest::readFile(path("r.der"))), pkcs1Hex);
    VnPublicKeyW fromFile;
    ASSERT_TRUE(fromFile.LoadXmlFile(wpath("k.xml").c_str()));
    EXPECT_EQ(lower(N(fromFile.getPkcs8ENC(L"hex"))), spkiHex);
    EXPECT_FALSE(fromFile.LoadOpenSslPem(L"not a key"));
    EXPECT_FALSE(fromFile.LoadXmlFile(wpath("missing.xml").c_str()));
}

TEST_F(PubkeyWideFaces, PublicKeyAsyncTwins)
{
    // An EC key is used for the forms that suit both key types. The PKCS #1 and RsaDer forms exist
    // for RSA only and are tested on a separate key at the end.
    const std::string key = fixture("ec_P-384.pem");
    ASSERT_TRUE(sh("openssl pkey -in '" + key + "' -pubout -out '" + path("spki.pem") + "'"));
    ASSERT_TRUE(sh("openssl pkey -in '" + key + "' -pubout -outform DER -out '" + path("spki.der") + "'"));
    const std::string spkiHex = vorntest::toHex(vorntest::readFile(path("spki.der")));
    VnPublicKeyW k;
    std::unique_ptr<VnTaskW> t(k.LoadOpenSslPemAsync(W(readText(path("spki.pem"))).c_str()));
    ASSERT_TRUE(runTask(t.get()));
    ASSERT_TRUE(t->GetResultBool());
    EXPECT_EQ(N(k.keyType()), "ecc");
    t.reset(k.GetOpenSslDerAsync());
    ASSERT_TRUE(runTask(t.get()));
    VnByteData der;
    ASSERT_TRUE(t->GetResultBytes(der));
    EXPECT_EQ(vorntest::toHex(der.getData(), der.getSize()), spkiHex);
    t.reset(k.GetPkcs8ENCAsync(L"hex"));
    ASSERT_TRUE(runTask(t.get()));
    EXPECT_EQ(lower(N(t->getResultString())), spkiHex);
    t.reset(k.GetOpenSslPemAsync());
    ASSERT_TRUE(runTask(t.get()));
    std::string pem = N(t->getResultString());
    t.reset(k.GetXmlAsync());
    ASSERT_TRUE(runTask(t.get()));
    std::string xml = N(t->getResultString());
    EXPECT_NE(xml.find("<ECCPublicKey curve=\"secp384r1\">"), std::string::npos) << xml;
    // These three files are the input of the LoadOpenSslPemFile, LoadOpenSslDerFile and
    // LoadXmlFile steps below, so they have to be written before that table is run.
    for (auto* task : {k.SaveOpenSslPemFileAsync(wpath("a.pem").c_str()), k.SaveOpenSslDerFileAsync(wpath("a.der").c_str()),
                       k.SaveXmlFileAsync(wpath("a.xml").c_str())}) {
        std::unique_ptr<VnTaskW> owned(task);
        ASSERT_TRUE(runTask(owned.get()));
        EXPECT_TRUE(owned->GetResultBool());
    }
    EXPECT_EQ(vorntest::toHex(vorntest::readFile(path("a.der"))), spkiHex);

    // A byte argument moves into its task (the caller's VnByteData is left
    // empty), so each task gets its own.
    VnPublicKeyW o;
    VnByteData spki = bytesOfFile(path("spki.der"));
    const std::wstring spkiBase64 = bytesOfFile(path("spki.der")).getEncodedW(L"base64");
    struct Step {
        const char* name;
        VnTaskW* task;
    };
    const Step steps[] = {
        {"LoadOpenSslDer", o.LoadOpenSslDerAsync(spki)},
        {"LoadBase64", o.LoadBase64Async(spkiBase64.c_str())},
        {"LoadXml", o.LoadXmlAsync(W(xml).c_str())},
        {"LoadOpenSslPemFile", o.LoadOpenSslPemFileAsync(wpath("a.pem").c_str())},
        {"LoadOpenSslDerFile", o.LoadOpenSslDerFileAsync(wpath("a.der").c_str())},
        {"LoadXmlFile", o.LoadXmlFileAsync(wpath("a.xml").c_str())},
    };
    for (const Step& st : steps) {
        std::unique_ptr<VnTaskW> task(st.task);
        ASSERT_TRUE(runTask(task.get())) << st.name;
        EXPECT_TRUE(task->GetResultBool()) << st.name << " " << N(task->resultErrorText());
        // The full SPKI encoding is compared after each step, so the curve and the point must both
        // have come through, whichever form was loaded.
        EXPECT_EQ(lower(N(o.getPkcs8ENC(L"hex"))), spkiHex) << st.name;
    }

    // The RSA-only forms on an RSA key.
    ASSERT_TRUE(sh("openssl rsa -in '" + fixture("rsa1024.pem") + "' -RSAPublicKey_out -out '" + path("p1.pem") + "'"));
    ASSERT_TRUE(sh("openssl rsa -in '" + fixture("rsa1024.pem") + "' -RSAPublicKey_out -outform DER -out '" +
                   path("p1.der") + "'"));
    const std::string p1Hex = vorntest::toHex(vorntest::readFile(path("p1.der")));
    VnPublicKeyW r;
    const Step rsaSteps[] = {
        {"LoadPkcs1Pem", r.LoadPkcs1PemAsync(W(readText(path("p1.pem"))).c_str())},
        {"LoadRsaDer", r.LoadRsaDerAsync(bytesOfFile(path("p1.der")))},
        {"LoadRsaDerFile", r.LoadRsaDerFileAsync(wpath("p1.der").c_str())},
    };
    for (const Step& st : rsaSteps) {
        std::unique_ptr<VnTaskW> task(st.task);
        ASSERT_TRUE(runTask(task.get())) << st.name;
        EXPECT_TRUE(task->GetResultBool()) << st.name;
        EXPECT_EQ(lower(N(r.getPkcs1ENC(L"hex"))), p1Hex) << st.name;
    }
    t.reset(r.GetRsaDerAsync());
    ASSERT_TRUE(runTask(t.get()));
    // der still holds the EC key's bytes from earlier in the test, so the comparison also needs
    // GetResultBytes to replace them.
    ASSERT_TRUE(t->GetResultBytes(der));
    EXPECT_EQ(vorntest::toHex(der.getData(), der.getSize()), p1Hex);
    t.reset(r.GetPkcs1ENCAsync(L"hex"));
    ASSERT_TRUE(runTask(t.get()));
    EXPECT_EQ(lower(N(t->getResultString())), p1Hex);
    // r holds the key loaded by the last table step. The bytes of the saved file serve as the
    // proof of success here, in place of the task's bool result.
    t.reset(r.SaveRsaDerFileAsync(wpath("p2.der").c_str()));
    ASSERT_TRUE(runTask(t.get()));
    EXPECT_EQ(vorntest::toHex(vorntest::readFile(path("p2.der"))), p1Hex);
}
