// ML-KEM-768 against two independent implementations: @noble/post-quantum
// under node (keys, ciphertexts and shared keys from fixed and random
// seeds, and the implicit-rejection key of a tampered ciphertext) and
// OpenSSL 3.5 from the Debian 13 root (key generation from the seed,
// encapsulation from m, decapsulation of a tampered ciphertext, and its
// refusal of an unreduced key); then the input checks with forged keys
// and ciphertexts. Every CPU path runs the same cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CpuPaths.h"
#include "NpmPeers.h"
#include "PeerRoot.h"
#include "VornTestSupport.h"
#include "crypto/Sha3.h"
#include "pubkey/MlKem768.h"

namespace {

using Bytes = std::vector<unsigned char>;
using vorntest::fromHex;
using vorntest::toHex;

// The seed is d || z, 32 bytes each. tamper must stay below the 1088 bytes of a ciphertext, since
// ours() uses it as an index without a check.
struct Case {
    Bytes seed, m;
    size_t tamper;  // byte of the ciphertext flipped for the rejection case
};

// The outcome of one case. rejectKey is what decapsulation returns for ct with the lowest bit of
// byte Case::tamper flipped.
struct Result {
    Bytes ek, dk, ct, key, rejectKey;
};

// Builds three fixed cases, then 21 drawn by number. The list must come out the same on every
// call: the peer's results are kept from one call and compared by index with the cases of another.
std::vector<Case> cases()
{
    std::vector<Case> out;
    // This case and the next tamper with the two ends of the ciphertext, bytes 0 and 1087.
    out.push_back({ Bytes(64, 0), Bytes(32, 0), 0 });
    out.push_back({ Bytes(64, 0xFF), Bytes(32, 0xFF), MLKEM768_CIPHERTEXT_LEN - 1 });
    Bytes counting(64), m(32);
    for (int i = 0; i < 64; ++i)
        counting[(size_t)i] = (unsigned char)i;
    for (int i = 0; i < 32; ++i)
        m[(size_t)i] = (unsigned char)(100 + i);
    out.push_back({ counting, m, 5 });
    // The tampered byte moves in steps of 53, from 0 to 20 * 53 = 1060, so the modulo never wraps
    // here. Up to i = 18 (byte 954) it falls in the first part of the ciphertext, the 960 bytes of
    // u; 1007 and 1060 fall in v.
    for (uint32_t i = 0; i < 21; ++i)
        out.push_back({ vorntest::randomBytes(64, 1000 + i), vorntest::randomBytes(32, 2000 + i), (size_t)(i * 53) % 1088 });
    return out;
}

// Runs key generation, encapsulation and two decapsulations on the CPU path in force at the call.
// It returns a value, so it can use EXPECT but not ASSERT: after a failed step it goes on, and the
// caller still gets a full-sized Result.
Result ours(const Case& c)
{
    Result r;
    // The library writes through bare pointers, so each buffer has its final size before the
    // calls.
    r.ek.resize(MLKEM768_ENCAPS_KEY_LEN);
    r.dk.resize(MLKEM768_DECAPS_KEY_LEN);
    r.ct.resize(MLKEM768_CIPHERTEXT_LEN);
    r.key.resize(32);
    r.rejectKey.resize(32);
    mlKem768KeyGen(r.ek.data(), r.dk.data(), c.seed.data());
    // Passing m in, rather than drawing it, makes the ciphertext repeatable and so comparable with
    // a peer's.
    EXPECT_TRUE(mlKem768Encaps(r.ct.data(), r.key.data(), r.ek.data(), r.ek.size(), c.m.data()));
    Bytes back(32);
    EXPECT_TRUE(mlKem768Decaps(back.data(), r.ct.data(), r.ct.size(), r.dk.data(), r.dk.size()));
    EXPECT_EQ(toHex(back), toHex(r.key)) << "decapsulation of a good ciphertext";
    Bytes bad = r.ct;
    // The node script and the OpenSSL test flip the same bit. The rejection key hashes the whole
    // ciphertext, so a different flip on one side would make the keys disagree.
    bad[c.tamper] ^= 0x01;
    // Implicit rejection: a tampered ciphertext of the right length is no error. The call returns
    // true and hands back a different key.
    EXPECT_TRUE(mlKem768Decaps(r.rejectKey.data(), bad.data(), bad.size(), r.dk.data(), r.dk.size()));
    return r;
}

// The peer's results for every case, from one node run; empty when the
// peer is not installed.
const std::vector<Result>& nobleResults(std::string* why)
{
    // Kept for the life of the process, so the runs on the other CPU paths compare against the
    // same node output.
    static std::vector<Result> results;
    static std::string failure;
    static bool done = false;
    if (!done) {
        // Set before the work starts, so a failed run is remembered and not tried again.
        done = true;
        if (vorn_test::npmPeersDir().empty()) {
            // The test looks for the word "missing" in this text to skip instead of fail; keep it
            // when rewording.
            failure = "node or @noble/post-quantum missing (scripts/npm-peers.sh installs it)";
        } else {
            std::string input;
            for (const Case& c : cases())
                input += toHex(c.seed) + " " + toHex(c.m) + " " + std::to_string(c.tamper) + "\n";
            std::string dir = vorntest::makeTempDir("noble");
            // The unnamed stream is closed at the end of this statement, so the file is complete
            // before node reads it.
            std::ofstream(dir + "/cases.txt") << input;
            // The script prints one line per case with five hex fields in the order of Result's
            // members; the loop that reads them back goes by position alone.
            std::string code =
                "import { ml_kem768 } from '" + vorn_test::npmModule("@noble/post-quantum/ml-kem.js") +
                "';\n"
                "import { readFileSync } from 'node:fs';\n"
                "const hex = (u) => Buffer.from(u).toString('hex');\n"
                "const bytes = (h) => Uint8Array.from(Buffer.from(h, 'hex'));\n"
                "for (const line of readFileSync(process.argv[2], 'utf8').split('\\n')) {\n"
                "  if (!line) continue;\n"
                "  const [seed, m, tamper] = line.split(' ');\n"
                "  const { publicKey, secretKey } = ml_kem768.keygen(bytes(seed));\n"
                "  const { cipherText, sharedSecret } = ml_kem768.encapsulate(publicKey, bytes(m));\n"
                "  const bad = Uint8Array.from(cipherText); bad[Number(tamper)] ^= 1;\n"
                "  console.log([publicKey, secretKey, cipherText, sharedSecret,\n"
                "               ml_kem768.decapsulate(bad, secretKey)].map(hex).join(' '));\n"
                "}\n";
            bool ok = false;
            std::string out = vorn_test::runNodeModule(code, "'" + dir + "/cases.txt'", &ok);
            vorntest::removeTree(dir);
            std::istringstream lines(out);
            std::string ek, dk, ct, key, rej;
            while (ok && lines >> ek >> dk >> ct >> key >> rej)
                results.push_back({ fromHex(ek), fromHex(dk), fromHex(ct), fromHex(key), fromHex(rej) });
            // A crash halfway or a cut-off line leaves too few results. They are dropped
            // altogether, because the caller takes a non-empty list as complete and indexes it by
            // case.
            if (!ok || results.size() != cases().size()) {
                failure = "the node peer failed: " + out.substr(0, 2000);
                results.clear();
            }
        }
    }
    *why = failure;
    return results;
}

class MlKemPeers : public vorntest::CpuPathTest {};

TEST_P(MlKemPeers, NobleGivesTheSameKeysCiphertextsAndSharedKeys)
{
    std::string why;
    const std::vector<Result>& peer = nobleResults(&why);
    if (peer.empty()) {
        if (why.find("missing") != std::string::npos)
            GTEST_SKIP() << why;
        FAIL() << why;
    }
    std::vector<Case> all = cases();
    for (size_t i = 0; i < all.size(); ++i) {
        Result r = ours(all[i]);
        // Keys are compared before ciphertexts and secrets, so the first mismatch reported points
        // to the earliest step that went wrong.
        EXPECT_EQ(toHex(r.ek), toHex(peer[i].ek)) << "case " << i << " ek";
        EXPECT_EQ(toHex(r.dk), toHex(peer[i].dk)) << "case " << i << " dk";
        EXPECT_EQ(toHex(r.ct), toHex(peer[i].ct)) << "case " << i << " ciphertext";
        EXPECT_EQ(toHex(r.key), toHex(peer[i].key)) << "case " << i << " shared key";
        EXPECT_EQ(toHex(r.rejectKey), toHex(peer[i].rejectKey)) << "case " << i << " rejection key";
        // Equality with the peer would also hold if both sides ignored the flipped bit; this rules
        // that out.
        EXPECT_NE(toHex(r.rejectKey), toHex(r.key)) << "case " << i;
    }
}

// OpenSSL 3.5 in the Debian 13 root: genpkey from the seed d || z,
// pkeyutl -encap with m as its ikme, -decap of the tampered ciphertext;
// and an encapsulation key with an unreduced coefficient is refused by it
// as by the library.
TEST_P(MlKemPeers, OpenSsl35GivesTheSameKeysCiphertextsAndSharedKeys)
{
    const std::string root = vorn_test::peerRoot();
    if (root.empty())
        GTEST_SKIP() << "no Debian 13 peer root (scripts/peer-root.sh makes it)";
    // The directory lies inside the peer root, so both sides reach it: the test by its full path,
    // the commands run in the root by rel. With root /r, /r/tmp/mlkem-abc becomes /tmp/mlkem-abc.
    std::string tmpl = root + "/tmp/mlkem-XXXXXX";
    // mkdtemp replaces the X's in place, so dir and rel can be taken from tmpl only after it.
    ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
    const std::string dir = tmpl, rel = tmpl.substr(root.size());
    // A failing ASSERT returns from the test at once; the destructor removes the directory on that
    // way out as well.
    struct RemoveOnExit {
        std::string path;
        ~RemoveOnExit() { vorntest::removeTree(path); }
    } cleanup{ dir };
    std::vector<Case> all = cases();
    // Keeps the three fixed cases and the first three drawn ones; each costs four openssl
    // processes.
    all.resize(6);
    std::vector<Result> mine;
    // With set -e the first openssl command that fails ends the script, instead of leaving a
    // missing file to be found later.
    std::string script = "set -e\ncd " + rel + "\n";
    for (size_t i = 0; i < all.size(); ++i) {
        mine.push_back(ours(all[i]));
        Bytes bad = mine[i].ct;
        bad[all[i].tamper] ^= 0x01;
        std::ofstream(dir + "/bad" + std::to_string(i) + ".bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(bad.data()), (std::streamsize)bad.size());
        const std::string n = std::to_string(i);
        // Two files share a stem: key0.pem is the private key, key0.bin the shared key from
        // encapsulation.
        script += "openssl genpkey -algorithm ML-KEM-768 -pkeyopt hexseed:" + toHex(all[i].seed) + " -out key" + n +
                  ".pem\n"
                  "openssl pkey -in key" + n + ".pem -pubout -outform DER -out pub" + n + ".der\n"
                  "openssl pkeyutl -encap -pubin -inkey pub" + n + ".der -keyform DER -pkeyopt hexikme:" +
                  toHex(all[i].m) + " -out ct" + n + ".bin -secret key" + n + ".bin\n"
                  "openssl pkeyutl -decap -inkey key" + n + ".pem -in bad" + n + ".bin -secret rej" + n + ".bin\n";
    }
    // The first key's SPKI with the first coefficient set to q.
    Bytes forged = mine[0].ek;
    // 3329 is 0xD01: 0x01 goes to byte 0 and 0xD to the low half of byte 1. The high half of byte
    // 1 belongs to the second coefficient and is kept.
    forged[0] = (unsigned char)(3329u & 0xFF);
    forged[1] = (unsigned char)((forged[1] & 0xF0) | (3329u >> 8));
    std::ofstream(dir + "/forged.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(forged.data()), (std::streamsize)forged.size());
    // The first 22 bytes of the DER are the header before the raw key. The forged key has the same
    // length, so the header still fits. Standing as the condition of an if, the refusal does not
    // trip set -e.
    script += "head -c 22 pub0.der > forged.der && cat forged.raw >> forged.der\n"
              "if openssl pkeyutl -encap -pubin -inkey forged.der -keyform DER -out f.bin -secret fk.bin "
              "2>/dev/null; then echo forged-accepted; else echo forged-refused; fi\n";
    std::ofstream(dir + "/run.sh") << script;
    bool ok = false;
    std::string out = vorntest::runCommand(vorn_test::inPeerRoot("sh " + rel + "/run.sh") + " 2>&1", &ok);
    ASSERT_TRUE(ok) << out;
    EXPECT_NE(out.find("forged-refused"), std::string::npos) << out;
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string n = std::to_string(i);
        Bytes spki = vorntest::readFile(dir + "/pub" + n + ".der");
        // Must stop the test on a wrong size, since the next line takes iterators 22 bytes into
        // the vector.
        ASSERT_EQ(spki.size(), 22 + MLKEM768_ENCAPS_KEY_LEN) << "case " << i;
        EXPECT_EQ(toHex(Bytes(spki.begin() + 22, spki.end())), toHex(mine[i].ek)) << "case " << i << " ek";
        EXPECT_EQ(toHex(vorntest::readFile(dir + "/ct" + n + ".bin")), toHex(mine[i].ct)) << "case " << i;
        EXPECT_EQ(toHex(vorntest::readFile(dir + "/key" + n + ".bin")), toHex(mine[i].key)) << "case " << i;
        EXPECT_EQ(toHex(vorntest::readFile(dir + "/rej" + n + ".bin")), toHex(mine[i].rejectKey)) << "case " << i;
    }
    EXPECT_FALSE(mlKem768CheckEncapsKey(forged.data(), forged.size()));
}

VORN_INSTANTIATE_CPU_PATHS(MlKemPeers);

// Gives each test a freshly made valid key pair, ciphertext and shared key, which the tests copy
// and then damage in one place.
class MlKemForged : public vorntest::CpuPathTest {
protected:
    void SetUp() override
    {
        CpuPathTest::SetUp();
        // Index 3 is the first case after the three fixed ones.
        Case c = cases()[3];
        good = ours(c);
    }
    Result good;
};

// Sets the 12-bit value at index i of the encoded vector.
void setCoefficient(Bytes& ek, size_t i, unsigned v)
{
    // Two coefficients share three bytes, so i / 2 picks the group: 767 gives 3 * 383 = 1149, the
    // last group before the 32-byte seed at 1152. v must be below 4096.
    unsigned char* p = ek.data() + 3 * (i / 2);
    if (i % 2 == 0) {
        p[0] = (unsigned char)v;
        p[1] = (unsigned char)((p[1] & 0xF0) | (v >> 8));
    } else {
        // An odd index has its low four bits in the top of p[1] and the rest in p[2]: 0xD01 puts 1
        // in the high half of p[1] and 0xD0 in p[2].
        p[1] = (unsigned char)((p[1] & 0x0F) | ((v & 0xF) << 4));
        p[2] = (unsigned char)(v >> 4);
    }
}

// FIPS 203 section 7.2: every coefficient of ek below q. q - 1 passes;
// q and 4095 are refused wherever they stand, and nothing is written.
TEST_P(MlKemForged, UnreducedEncapsulationKeyIsRefused)
{
    // Both ends of the key's three polynomials of 256 coefficients, or next to them, with even and
    // odd indices, so that both packings are met.
    const size_t positions[] = { 0, 1, 255, 256, 511, 766, 767 };
    for (size_t pos : positions) {
        for (unsigned v : { 3328u, 3329u, 4000u, 4095u }) {
            Bytes ek = good.ek;
            setCoefficient(ek, pos, v);
            const bool expected = v < 3329;
            EXPECT_EQ(mlKem768CheckEncapsKey(ek.data(), ek.size()), expected) << pos << " = " << v;
            // The 0xAA fill makes a write by a refused call visible.
            Bytes ct(MLKEM768_CIPHERTEXT_LEN, 0xAA), key(32, 0xAA);
            EXPECT_EQ(mlKem768Encaps(ct.data(), key.data(), ek.data(), ek.size(), cases()[3].m.data()), expected)
                << pos << " = " << v;
            if (!expected) {
                EXPECT_EQ(ct, Bytes(MLKEM768_CIPHERTEXT_LEN, 0xAA));
                EXPECT_EQ(key, Bytes(32, 0xAA));
            }
        }
    }
}

TEST_P(MlKemForged, WrongLengthsAreRefused)
{
    // The buffers are one byte longer than the valid sizes, so a length that is one too large
    // still describes memory that exists.
    Bytes ct(MLKEM768_CIPHERTEXT_LEN + 1), key(32, 0xAA), ek = good.ek, dk = good.dk;
    ek.push_back(0);
    dk.push_back(0);
    const unsigned char* m = cases()[3].m.data();
    EXPECT_FALSE(mlKem768CheckEncapsKey(ek.data(), MLKEM768_ENCAPS_KEY_LEN - 1));
    EXPECT_FALSE(mlKem768CheckEncapsKey(ek.data(), MLKEM768_ENCAPS_KEY_LEN + 1));
    EXPECT_FALSE(mlKem768CheckEncapsKey(nullptr, MLKEM768_ENCAPS_KEY_LEN));
    EXPECT_FALSE(mlKem768Encaps(ct.data(), key.data(), ek.data(), MLKEM768_ENCAPS_KEY_LEN + 1, m));
    EXPECT_FALSE(mlKem768Encaps(ct.data(), key.data(), ek.data(), 0, m));
    // With a genuine ciphertext in place, the length is the only thing wrong in the
    // ciphertext-length calls that follow.
    std::copy(good.ct.begin(), good.ct.end(), ct.begin());
    EXPECT_FALSE(mlKem768Decaps(key.data(), ct.data(), MLKEM768_CIPHERTEXT_LEN - 1, good.dk.data(), good.dk.size()));
    EXPECT_FALSE(mlKem768Decaps(key.data(), ct.data(), MLKEM768_CIPHERTEXT_LEN + 1, good.dk.data(), good.dk.size()));
    EXPECT_FALSE(mlKem768Decaps(key.data(), ct.data(), MLKEM768_CIPHERTEXT_LEN, dk.data(), MLKEM768_DECAPS_KEY_LEN - 1));
    EXPECT_FALSE(mlKem768Decaps(key.data(), ct.data(), MLKEM768_CIPHERTEXT_LEN, dk.data(), MLKEM768_DECAPS_KEY_LEN + 1));
    EXPECT_FALSE(mlKem768Decaps(key.data(), nullptr, MLKEM768_CIPHERTEXT_LEN, good.dk.data(), good.dk.size()));
    EXPECT_EQ(key, Bytes(32, 0xAA)) << "a refused call writes nothing";
}

// FIPS 203 section 7.3: H(ek) stored in dk must be the hash of the ek
// beside it; a change to either is refused. A changed z is no key error:
// the good ciphertext still gives K, a tampered one another rejection key.
TEST_P(MlKemForged, DecapsulationKeyHashCheck)
{
    // dk is the 1152-byte secret vector, ek (1184), H(ek) (32) and z (32), so the hash starts at
    // 2336 and z at 2368, and the whole is 2400 bytes.
    const size_t ekAt = 1152, hAt = 1152 + 1184, zAt = hAt + 32;
    // First and last byte of the hash and of ek, so a comparison or a hash that stops short would
    // show.
    for (size_t at : { hAt, hAt + 31, ekAt, ekAt + 1183 }) {
        Bytes dk = good.dk, key(32, 0xAA);
        dk[at] ^= 0x80;
        EXPECT_FALSE(mlKem768Decaps(key.data(), good.ct.data(), good.ct.size(), dk.data(), dk.size())) << at;
        EXPECT_EQ(key, Bytes(32, 0xAA)) << at;
    }
    Bytes dk = good.dk, key(32);
    dk[zAt] ^= 1;
    ASSERT_TRUE(mlKem768Decaps(key.data(), good.ct.data(), good.ct.size(), dk.data(), dk.size()));
    EXPECT_EQ(key, good.key);
}

// A tampered ciphertext gives J(z || c) = SHAKE256(z || c)[0:32], checked
// with hashlib; a flip anywhere (either half of c) gives it.
TEST_P(MlKemForged, TamperedCiphertextGivesTheRejectionKey)
{
    // z is the last 32 bytes of dk.
    const unsigned char* z = good.dk.data() + MLKEM768_DECAPS_KEY_LEN - 32;
    // Prints one line of 64 hex digits per ciphertext, in argument order. The shell gets the
    // script in single quotes, so it must contain none itself.
    std::string script = "import hashlib,sys\nz=bytes.fromhex(sys.argv[1])\nfor c in sys.argv[2:]:\n"
                         "  print(hashlib.shake_256(z+bytes.fromhex(c)).hexdigest(32))\n";
    std::string args = toHex(z, 32);
    std::vector<Bytes> tampered;
    // u is three blocks of 320 bytes and v the last 128: these are the ends of u's first block,
    // then the first and last byte of v.
    for (size_t at : { (size_t)0, (size_t)319, (size_t)960, (size_t)1087 }) {
        Bytes bad = good.ct;
        bad[at] ^= 0x10;
        tampered.push_back(bad);
        args += " " + toHex(bad);
    }
    bool ok = false;
    std::string out = vorntest::runCommand("/usr/bin/python3 -c '" + script + "' " + args, &ok);
    ASSERT_TRUE(ok) << out;
    std::istringstream lines(out);
    for (const Bytes& bad : tampered) {
        std::string expected;
        ASSERT_TRUE(lines >> expected);
        Bytes key(32);
        // Success is expected here too; the tampering shows in the key, not in the return value.
        ASSERT_TRUE(mlKem768Decaps(key.data(), bad.data(), bad.size(), good.dk.data(), good.dk.size()));
        EXPECT_EQ(toHex(key), expected);
    }
}

VORN_INSTANTIATE_CPU_PATHS(MlKemForged);

}  // namespace
