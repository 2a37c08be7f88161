// AES-GCM and ChaCha20-Poly1305 through the one Aead interface, and
// ChaCha20 and Poly1305 alone, on every CPU path (AeadPaths.h): NIST's GCM
// response files (encryption with external IVs of every length, and
// decryption with its FAIL records), RFC 7539's ChaCha20, Poly1305 and
// ChaCha20-Poly1305 files and the ChaCha20-Poly1305 files of OpenSSL's
// and BoringSSL's suites (all as python3-cryptography-vectors ships them),
// libcrypto as a differential peer over random keys, nonces, additional
// data and lengths, in place and misaligned, and the GCM counter's wrap
// within its last 32 bits on every kernel.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AeadPaths.h"
#include "AeadPeer.h"
#include "CavpFile.h"
#include "CryptoVectors.h"
#include "CtGrind.h"
#include "VornTestSupport.h"
#include "crypto/Aead.h"
#include "crypto/AesGcm.h"
#include "crypto/AesGcmKernel.h"
#include "crypto/ChaCha20.h"
#include "crypto/ChaCha20Poly1305.h"
#include "crypto/Poly1305.h"

namespace {

using Bytes = std::vector<unsigned char>;
using vorntest::fromHex;
using vorntest::randomBytes;
using vorntest::toHex;

std::string vectors(const std::string& rel) { return vorntest::debianVectorsDir() + "/" + rel; }

// The joined form is ciphertext followed by tag, the layout seal() writes and open() reads, so
// vectors that store the two apart pass through here before a comparison.
Bytes cat(const Bytes& a, const Bytes& b)
{
    Bytes r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

using vorntest::evpAesGcm;
using vorntest::peerAeadSeal;

// EXPECT_TRUE rather than ASSERT_TRUE, because gtest's ASSERT macros return without a value and so
// cannot stand in a function that returns one. The null test comes first so that setKey() is not
// called through a null pointer.
std::unique_ptr<Aead> keyed(AeadAlgorithm alg, const Bytes& key)
{
    std::unique_ptr<Aead> a(Aead::create(alg));
    EXPECT_TRUE(a && a->setKey(key.data(), key.size()));
    return a;
}

// Lengths are in bytes. Whatever is neither 16 nor 24 maps to AES-256, so an odd key length from a
// file shows up as a setKey() refusal in keyed().
AeadAlgorithm gcmFor(size_t keyLen)
{
    return keyLen == 16 ? AEAD_AES_128_GCM : keyLen == 24 ? AEAD_AES_192_GCM : AEAD_AES_256_GCM;
}

class AeadVectors : public vorntest::AeadPathTest {};
VORN_INSTANTIATE_AEAD_PATHS(AeadVectors);

// The kernels each path is meant to reach, where this CPU has them all.
TEST_P(AeadVectors, PathSelectsItsKernels)
{
    if (!vorntest::cpuHasEveryAeadFeature())
        GTEST_SKIP() << "this CPU lacks some feature; paths may share kernels";
    AesGcm gcm(16);
    ChaCha20 chacha;
    Poly1305 poly;
    // One buffer serves all three: AES-128 takes the first 16 bytes, ChaCha20 and Poly1305 take
    // all 32.
    const Bytes key(32, 7);
    ASSERT_TRUE(gcm.setKey(key.data(), 16) && chacha.setKey(key.data(), 32) && poly.init(key.data(), 32));
    EXPECT_STREQ(gcm.kernelName(), path().gcm);
    EXPECT_STREQ(chacha.kernelName(), path().chacha);
    EXPECT_STREQ(poly.kernelName(), path().poly);
}

// gcmEncryptExtIV*.rsp: every record sealed, and opened back.
TEST_P(AeadVectors, NistGcmEncryptFiles)
{
    size_t checked = 0;
    for (const char* bits : {"128", "192", "256"}) {
        const std::string file = vectors(std::string("ciphers/AES/GCM/gcmEncryptExtIV") + bits + ".rsp");
        const auto recs = vorntest::loadCavpFile(file);
        ASSERT_FALSE(recs.empty()) << file;
        for (const auto& r : recs) {
            if (!r.has("Key"))
                continue;
            const Bytes key = fromHex(r.get("Key")), iv = fromHex(r.get("IV")), pt = fromHex(r.get("PT"));
            const Bytes aad = fromHex(r.get("AAD")), want = cat(fromHex(r.get("CT")), fromHex(r.get("Tag")));
            // GCM ciphertext is as long as its plaintext, so what is left of want is the tag: a
            // 16-byte PT with a 28-byte want gives a tag of 12. The files vary the tag length,
            // hence it is derived for each record.
            const size_t tagLen = want.size() - pt.size();
            auto gcm = keyed(gcmFor(key.size()), key);
            Bytes out(want.size());
            ASSERT_TRUE(gcm->seal(iv.data(), iv.size(), aad.data(), aad.size(), pt.data(), pt.size(), out.data(),
                                  tagLen))
                << file << " line " << r.line;
            ASSERT_EQ(toHex(out), toHex(want)) << file << " line " << r.line;
            // The spare byte gives back real storage even when PT is empty, since data() of an
            // empty vector may be null. It is cut off again before the comparison.
            Bytes back(pt.size() + 1);
            ASSERT_TRUE(gcm->open(iv.data(), iv.size(), aad.data(), aad.size(), want.data(), want.size(), back.data(),
                                  tagLen))
                << file << " line " << r.line;
            back.resize(pt.size());
            ASSERT_EQ(back, pt) << file << " line " << r.line;
            ++checked;
        }
    }
    // A floor on the count keeps the test from passing on a file that parsed into few or no usable
    // records, where the loop body would hardly run.
    EXPECT_GT(checked, 20000u);
}

// gcmDecrypt*.rsp: a record without PT is a FAIL record, whose open must
// fail and leave the output zeroed.
TEST_P(AeadVectors, NistGcmDecryptFiles)
{
    size_t passes = 0, fails = 0;
    for (const char* bits : {"128", "192", "256"}) {
        const std::string file = vectors(std::string("ciphers/AES/GCM/gcmDecrypt") + bits + ".rsp");
        const auto recs = vorntest::loadCavpFile(file);
        ASSERT_FALSE(recs.empty()) << file;
        for (const auto& r : recs) {
            if (!r.has("Key"))
                continue;
            const Bytes key = fromHex(r.get("Key")), iv = fromHex(r.get("IV")), ct = fromHex(r.get("CT"));
            const Bytes aad = fromHex(r.get("AAD")), tag = fromHex(r.get("Tag"));
            const Bytes in = cat(ct, tag);
            auto gcm = keyed(gcmFor(key.size()), key);
            // The 0xA5 fill makes the zero check below mean something: an open that fails without
            // touching the buffer would leave 0xA5 behind and be caught.
            Bytes out(ct.size(), 0xA5);
            const bool ok =
                gcm->open(iv.data(), iv.size(), aad.data(), aad.size(), in.data(), in.size(), out.data(), tag.size());
            if (r.has("PT")) {
                ASSERT_TRUE(ok) << file << " line " << r.line;
                ASSERT_EQ(toHex(out), toHex(fromHex(r.get("PT")))) << file << " line " << r.line;
                ++passes;
            } else {
                ASSERT_FALSE(ok) << file << " line " << r.line;
                // With an empty CT both sides are empty vectors and this holds trivially, so for
                // such records the verdict above is the whole check.
                ASSERT_EQ(out, Bytes(ct.size(), 0)) << "plaintext released, " << file << " line " << r.line;
                ++fails;
            }
        }
    }
    // Both outcomes have their own floor, so a loader that lost the PT fields, or the records
    // without them, would not go unnoticed.
    EXPECT_GT(passes, 5000u);
    EXPECT_GT(fails, 2000u);
}

// One ChaCha20-Poly1305 record: sealed to ct || tag, and opened back; with
// expectFail the open must fail with the output zeroed.
void checkChaChaPoly(const Bytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& pt, const Bytes& ct,
                     const Bytes& tag, bool expectFail, const std::string& where)
{
    auto a = keyed(AEAD_CHACHA20_POLY1305, key);
    const Bytes sealed = cat(ct, tag);
    // A record that must fail to open cannot be what sealing its plaintext gives, so the seal half
    // is left out for it.
    if (!expectFail) {
        Bytes out(pt.size() + 16);
        // A failing ASSERT leaves only this helper. The caller's loop goes on to the next record
        // and still counts this one.
        ASSERT_TRUE(a->seal(nonce.data(), nonce.size(), aad.data(), aad.size(), pt.data(), pt.size(), out.data(), 16))
            << where;
        EXPECT_EQ(toHex(out), toHex(sealed)) << where;
    }
    Bytes back(ct.size(), 0xA5);
    const bool ok = a->open(nonce.data(), nonce.size(), aad.data(), aad.size(), sealed.data(), sealed.size(),
                            back.data(), 16);
    EXPECT_EQ(ok, !expectFail) << where;
    EXPECT_EQ(toHex(back), toHex(expectFail ? Bytes(ct.size(), 0) : pt)) << where;
}

// RFC 8439 2.8.2 and appendix A.5 are among these (the BoringSSL file's
// first record, the OpenSSL file's first).
TEST_P(AeadVectors, ChaCha20Poly1305Files)
{
    size_t checked = 0;
    for (const auto& r : vorntest::loadCavpFile(vectors("ciphers/ChaCha20Poly1305/boringssl.txt"))) {
        if (!r.has("KEY"))
            continue;
        checkChaChaPoly(fromHex(r.get("KEY")), fromHex(r.get("NONCE")), vorntest::fieldBytes(r.get("AD")),
                        vorntest::fieldBytes(r.get("IN")), fromHex(r.get("CT")), fromHex(r.get("TAG")), false,
                        "boringssl.txt line " + std::to_string(r.line));
        ++checked;
    }
    for (const auto& r : vorntest::loadCavpFile(vectors("ciphers/ChaCha20Poly1305/openssl.txt"))) {
        if (!r.has("Key"))
            continue;
        // Only a Result of CIPHERFINAL_ERROR asks for a failed open; a record with another Result
        // has to seal and open cleanly.
        checkChaChaPoly(fromHex(r.get("Key")), fromHex(r.get("IV")), fromHex(r.get("AAD")),
                        fromHex(r.get("Plaintext")), fromHex(r.get("Ciphertext")), fromHex(r.get("Tag")),
                        r.get("Result") == "CIPHERFINAL_ERROR", "openssl.txt line " + std::to_string(r.line));
        ++checked;
    }
    EXPECT_GT(checked, 60u);
}

// RFC 7539 appendix A.2 (its A.1 keystream is the first record), whole
// and in uneven pieces.
TEST_P(AeadVectors, ChaCha20File)
{
    size_t checked = 0;
    for (const auto& r : vorntest::loadCavpFile(vectors("ciphers/ChaCha20/rfc7539.txt"))) {
        if (!r.has("KEY"))
            continue;
        const Bytes key = fromHex(r.get("KEY")), nonce = fromHex(r.get("NONCE"));
        const Bytes pt = fromHex(r.get("PLAINTEXT")), ct = fromHex(r.get("CIPHERTEXT"));
        const uint32_t counter = (uint32_t)std::stoul(r.get("INITIAL_BLOCK_COUNTER"));
        // Pieces of 1, 7 and 65 bytes end inside a 64-byte block, so crypt() has to carry the
        // unused keystream into the next call; 64 stays on block boundaries. An empty plaintext
        // gives a first piece of 0, which is harmless because the loop over off then never runs.
        for (size_t piece : {pt.size(), (size_t)1, (size_t)7, (size_t)64, (size_t)65}) {
            ChaCha20 c;
            // A fresh object for each piece size, keyed before the nonce is set: setNonce()
            // refuses to work without a key. Both calls reset the run to the record's starting
            // counter.
            ASSERT_TRUE(c.setKey(key.data(), key.size()) && c.setNonce(nonce.data(), nonce.size(), counter));
            Bytes out(pt.size());
            for (size_t off = 0; off < pt.size(); off += piece)
                ASSERT_TRUE(c.crypt(pt.data() + off, out.data() + off, std::min(piece, pt.size() - off)));
            EXPECT_EQ(toHex(out), toHex(ct)) << "line " << r.line << " pieces of " << piece;
        }
        ++checked;
    }
    EXPECT_GE(checked, 3u);
}

// RFC 7539 appendix A.3, one call and byte by byte.
TEST_P(AeadVectors, Poly1305File)
{
    size_t checked = 0;
    for (const auto& r : vorntest::loadCavpFile(vectors("poly1305/rfc7539.txt"))) {
        if (!r.has("KEY"))
            continue;
        const Bytes key = fromHex(r.get("KEY")), msg = fromHex(r.get("MSG")), want = fromHex(r.get("TAG"));
        unsigned char tag[16];
        Poly1305::mac(key.data(), msg.data(), msg.size(), tag);
        EXPECT_EQ(toHex(tag, 16), toHex(want)) << "line " << r.line;
        Poly1305 p;
        ASSERT_TRUE(p.init(key.data(), key.size()));
        // Single bytes never hand update() a whole 16-byte block, so each block has to be gathered
        // across calls, and final() has to deal with whatever is left over.
        for (unsigned char b : msg)
            p.update(&b, 1);
        p.final(tag);
        EXPECT_EQ(toHex(tag, 16), toHex(want)) << "line " << r.line << " byte by byte";
        ++checked;
    }
    EXPECT_GE(checked, 11u);
}

// Lengths at and around every kernel's group sizes (8, 16 and 32 GCM
// blocks; 4, 8 and 16 ChaCha20 blocks; the Poly1305 thresholds), and some
// of a few KiB.
std::vector<size_t> messageLengths()
{
    std::vector<size_t> v;
    // Every length up to 80 covers all the tails of a 16-byte block several times over, and those
    // of a 64-byte ChaCha20 block once with 16 bytes to spare.
    for (size_t n = 0; n <= 80; ++n)
        v.push_back(n);
    // The values sit one below, on and one above the group sizes in bytes: 8, 16 and 32 AES blocks
    // are 128, 256 and 512; 4, 8 and 16 ChaCha20 blocks are 256, 512 and 1024.
    for (size_t n : {95, 96, 97, 127, 128, 129, 255, 256, 257, 511, 512, 513, 767, 1023, 1024, 1025, 1039, 1535,
                     2047, 2048, 2049, 3000, 4095, 4096, 4097, 5000, 8191, 8192, 8193, 12345})
        v.push_back(n);
    return v;
}

TEST_P(AeadVectors, GcmMatchesLibcrypto)
{
    const std::vector<size_t> lengths = messageLengths();
    // These three tables have 9, 8 and 7 entries and are indexed by i % 9, i % 8 and i % 7. The
    // sizes share no factor, so the index triples repeat only after 504 lengths, more than the 111
    // that messageLengths() gives. The divisors are written out below and must change together
    // with the tables.
    const size_t aadLengths[] = {0, 1, 13, 16, 17, 64, 100, 513, 1100};
    // A 12-byte nonce goes straight into GCM's first counter block, while other lengths are hashed
    // into one. Listing 12 three times gives the direct form a fair share of the cases.
    const size_t nonceLengths[] = {12, 12, 12, 1, 8, 16, 17, 64};
    const size_t tagLengths[] = {16, 16, 12, 13, 15, 8, 4};
    // The seed runs on across the key lengths, so no case reuses another's key seed. The 333 cases
    // stay below the offsets of 1000, 2000 and 3000, which keeps the seeds for nonce, additional
    // data and plaintext apart as well.
    uint32_t seed = 1;
    for (size_t keyLen : {16, 24, 32})
        for (size_t i = 0; i < lengths.size(); ++i, ++seed) {
            const size_t n = lengths[i];
            const Bytes key = randomBytes(keyLen, seed);
            const Bytes nonce = randomBytes(nonceLengths[i % 8], seed + 1000);
            const Bytes aad = randomBytes(aadLengths[i % 9], seed + 2000);
            const Bytes pt = randomBytes(n, seed + 3000);
            const size_t tagLen = tagLengths[i % 7];
            const Bytes want = peerAeadSeal(evpAesGcm(keyLen), key, nonce, aad, pt, tagLen);
            auto gcm = keyed(gcmFor(keyLen), key);
            const std::string where = "key " + std::to_string(keyLen) + " length " + std::to_string(n) + " aad " +
                                      std::to_string(aad.size()) + " nonce " + std::to_string(nonce.size());
            // Misaligned output, then in place.
            Bytes buf(n + tagLen + 3);
            ASSERT_TRUE(gcm->seal(nonce.data(), nonce.size(), aad.data(), aad.size(), pt.data(), n, buf.data() + 3,
                                  tagLen))
                << where;
            ASSERT_EQ(toHex(buf.data() + 3, n + tagLen), toHex(want)) << where;
            // Sealing in place needs room for the tag behind the plaintext, so the buffer is n +
            // tagLen long although only n bytes go in.
            Bytes inPlace(n + tagLen);
            std::copy(pt.begin(), pt.end(), inPlace.begin());
            ASSERT_TRUE(gcm->seal(nonce.data(), nonce.size(), aad.data(), aad.size(), inPlace.data(), n,
                                  inPlace.data(), tagLen));
            ASSERT_EQ(toHex(inPlace), toHex(want)) << where << " in place";
            ASSERT_TRUE(gcm->open(nonce.data(), nonce.size(), aad.data(), aad.size(), inPlace.data(), n + tagLen,
                                  inPlace.data(), tagLen));
            ASSERT_EQ(Bytes(inPlace.begin(), inPlace.begin() + n), pt) << where << " opened in place";
            // A flipped bit of the ciphertext, the tag, the additional data
            // or the nonce: no plaintext.
            for (int what = 0; what < 4; ++what) {
                // Fresh copies each time, so exactly one field differs from the good record. With
                // a 16-byte key and n = 5 the seed is 6, the tag 8 bytes, the additional data 64
                // and the nonce 16: the flips hit c[1], then c[11] in the tag, then a[6], then
                // nn[6]. An empty ciphertext or empty additional data has no bit to flip and falls
                // through to continue.
                Bytes c = want, a = aad, nn = nonce;
                if (what == 0 && n)
                    c[seed % n] ^= 0x10;
                else if (what == 1)
                    c[n + seed % tagLen] ^= 0x01;
                else if (what == 2 && !a.empty())
                    a[seed % a.size()] ^= 0x80;
                else if (what == 3)
                    nn[seed % nn.size()] ^= 0x02;
                else
                    continue;
                // One guard byte past the plaintext: the first n bytes must come back zeroed,
                // while out[n] must keep its 0x5A.
                Bytes out(n + 1, 0x5A);
                ASSERT_FALSE(
                    gcm->open(nn.data(), nn.size(), a.data(), a.size(), c.data(), c.size(), out.data(), tagLen))
                    << where << " tampered " << what;
                ASSERT_EQ(Bytes(out.begin(), out.begin() + n), Bytes(n, 0)) << where << " tampered " << what;
                ASSERT_EQ(out[n], 0x5A) << "written past the plaintext";
            }
        }
}

TEST_P(AeadVectors, ChaCha20Poly1305MatchesLibcrypto)
{
    const std::vector<size_t> lengths = messageLengths();
    const size_t aadLengths[] = {0, 1, 12, 16, 17, 64, 100, 513, 1100};
    uint32_t seed = 7;
    for (size_t i = 0; i < lengths.size(); ++i, ++seed) {
        const size_t n = lengths[i];
        const Bytes key = randomBytes(32, seed), nonce = randomBytes(12, seed + 1000);
        const Bytes aad = randomBytes(aadLengths[i % 9], seed + 2000), pt = randomBytes(n, seed + 3000);
        const Bytes want = peerAeadSeal(EVP_chacha20_poly1305(), key, nonce, aad, pt, 16);
        auto a = keyed(AEAD_CHACHA20_POLY1305, key);
        const std::string where = "length " + std::to_string(n) + " aad " + std::to_string(aad.size());
        Bytes buf(n + 16 + 1);
        // This shorter overload takes no nonce or tag length; the nonce here is 12 bytes and the
        // output n + 16. Writing at buf + 1 makes the output misaligned.
        ASSERT_TRUE(a->seal(nonce.data(), aad.data(), aad.size(), pt.data(), n, buf.data() + 1)) << where;
        ASSERT_EQ(toHex(buf.data() + 1, n + 16), toHex(want)) << where;
        Bytes inPlace = want;
        ASSERT_TRUE(a->open(nonce.data(), aad.data(), aad.size(), inPlace.data(), n + 16, inPlace.data())) << where;
        ASSERT_EQ(Bytes(inPlace.begin(), inPlace.begin() + n), pt) << where;
        Bytes bad = want, out(n, 0x5A);
        // The flip wanders over ciphertext and tag as the seed grows: for n = 0 the seed is 7 and
        // 217 % 16 = 9 lands in the tag; for n = 80 it is 87 and 2697 % 96 = 9 lands in the
        // ciphertext.
        bad[(seed * 31) % bad.size()] ^= 0x04;
        ASSERT_FALSE(a->open(nonce.data(), aad.data(), aad.size(), bad.data(), bad.size(), out.data())) << where;
        ASSERT_EQ(out, Bytes(n, 0)) << where;
    }
}

// libcrypto's chacha20 takes a 16-byte IV: the counter's low word, then
// what follows it in the state (the RFC 8439 nonce, or the 64-bit form's
// high counter word and nonce); it carries the counter into word 13.
Bytes peerChaCha(const Bytes& key, const Bytes& iv16, const Bytes& in)
{
    // A stream cipher holds nothing back, so EVP_EncryptUpdate gives every byte and no final call
    // is needed. Empty input skips the update and returns an empty vector.
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(c, EVP_chacha20(), nullptr, key.data(), iv16.data());
    Bytes out(in.size());
    int len = 0;
    if (!in.empty())
        EVP_EncryptUpdate(c, out.data(), &len, in.data(), (int)in.size());
    EVP_CIPHER_CTX_free(c);
    return out;
}

// ChaCha20 loads its state words little-endian, so a counter given to libcrypto as IV bytes has to
// be in that order: 0x01020304 becomes 04 03 02 01.
Bytes le32(uint32_t v) { return {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16), (unsigned char)(v >> 24)}; }

TEST_P(AeadVectors, ChaCha20MatchesLibcryptoInAnySplit)
{
    const std::vector<size_t> lengths = messageLengths();
    uint32_t seed = 11;
    for (size_t i = 0; i < lengths.size(); ++i, ++seed) {
        const size_t n = lengths[i];
        const Bytes key = randomBytes(32, seed), nonce = randomBytes(12, seed + 1), pt = randomBytes(n, seed + 2);
        // The product wraps modulo 2^32 and scatters the starting counters. crypt() refuses a run
        // past block 2^32 - 1 and the longest message takes 193 blocks, so a changed seed must not
        // start a run too near the end.
        const uint32_t counter = seed * 2654435761u;
        const Bytes want = peerChaCha(key, cat(le32(counter), nonce), pt);
        // Pieces of 1 to 200 bytes by the seed, and the whole.
        for (size_t piece : {n ? n : (size_t)1, (size_t)1 + seed % 200}) {
            ChaCha20 c;
            ASSERT_TRUE(c.setKey(key.data(), 32) && c.setNonce(nonce.data(), 12, counter));
            Bytes out(n);
            for (size_t off = 0; off < n; off += piece)
                ASSERT_TRUE(c.crypt(pt.data() + off, out.data() + off, std::min(piece, n - off)));
            ASSERT_EQ(toHex(out), toHex(want)) << "length " << n << " pieces of " << piece;
        }
    }
}

// The 64-bit counter carries from word 12 into word 13, also in the
// middle of a kernel's group.
TEST_P(AeadVectors, ChaCha20WideCounterCarries)
{
    const Bytes key = randomBytes(32, 3), nonce = randomBytes(8, 4), pt = randomBytes(64 * 40 + 5, 5);
    // The message is 2565 bytes, or 41 blocks. The low word wraps after 16 blocks for the first
    // start, after 1 for the second and after 3 for the third, where the high word goes from 1 to
    // 2; starting at 5 it does not wrap at all.
    for (uint64_t start : {0xFFFFFFF0ull, 0xFFFFFFFFull, 0x1FFFFFFFDull, 5ull}) {
        const Bytes iv = cat(cat(le32((uint32_t)start), le32((uint32_t)(start >> 32))), nonce);
        const Bytes want = peerChaCha(key, iv, pt);
        ChaCha20 c;
        ASSERT_TRUE(c.setKey(key.data(), 32) && c.setNonce64(nonce.data(), start));
        Bytes out(pt.size());
        // 100 bytes stop 36 bytes into the second block, so the second call begins with 28
        // leftover keystream bytes and its kernel groups start at a shifted counter.
        ASSERT_TRUE(c.crypt(pt.data(), out.data(), 100));
        ASSERT_TRUE(c.crypt(pt.data() + 100, out.data() + 100, pt.size() - 100));
        EXPECT_EQ(toHex(out), toHex(want)) << std::hex << start;
    }
}

// The 32-bit counter of RFC 8439 ends: a run past block 2^32 - 1 is
// refused before anything is written.
TEST_P(AeadVectors, ChaCha20CounterEndIsRefused)
{
    const Bytes key(32, 1), nonce(12, 2);
    ChaCha20 c;
    // From 0xFFFFFFFE two blocks remain, which is 128 bytes of keystream, so a run of 129 is one
    // byte too long.
    ASSERT_TRUE(c.setKey(key.data(), 32) && c.setNonce(nonce.data(), 12, 0xFFFFFFFEu));
    Bytes buf(129, 0x33);
    EXPECT_FALSE(c.crypt(buf.data(), buf.data(), 129));
    EXPECT_EQ(buf, Bytes(129, 0x33));
    // The refusal must also leave the position alone, since 100 + 28 still fit afterwards. The 28
    // bytes come from the block already begun, so they must be given out even though the counter
    // has none left; the next single byte needs a new block and is refused.
    EXPECT_TRUE(c.crypt(buf.data(), buf.data(), 100));
    EXPECT_TRUE(c.crypt(buf.data(), buf.data(), 28));
    EXPECT_FALSE(c.crypt(buf.data(), buf.data(), 1));
}

// The fetched EVP_MAC and its context are separate objects and both are freed here. The 32-byte
// key is the one-time key, r followed by s, as Poly1305::init() takes it.
Bytes peerPoly1305(const Bytes& key, const Bytes& msg)
{
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "POLY1305", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    EVP_MAC_init(ctx, key.data(), key.size(), nullptr);
    EVP_MAC_update(ctx, msg.data(), msg.size());
    Bytes tag(16);
    size_t len = 0;
    EVP_MAC_final(ctx, tag.data(), &len, tag.size());
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    return tag;
}

TEST_P(AeadVectors, Poly1305MatchesLibcryptoInAnySplit)
{
    std::vector<size_t> lengths = messageLengths();
    // 65553 bytes are 4097 whole blocks and one byte, far longer than the other lengths, so the
    // bulk loops run long before the tail.
    lengths.push_back(65536 + 17);
    uint32_t seed = 21;
    for (size_t n : lengths) {
        ++seed;
        Bytes key = randomBytes(32, seed);
        const Bytes msg = randomBytes(n, seed + 1);
        const Bytes want = peerPoly1305(key, msg);
        unsigned char tag[16];
        Poly1305::mac(key.data(), msg.data(), n, tag);
        ASSERT_EQ(toHex(tag, 16), toHex(want)) << "length " << n;
        Poly1305 p;
        ASSERT_TRUE(p.init(key.data(), 32));
        // Piece sizes run 1, 4, 13, 40, 121, 364, 62, 187 and so on. The remainder plus one keeps
        // them between 1 and 1031, so the loop always advances, and they mix buffered fragments
        // with pieces long enough for the bulk code.
        for (size_t off = 0, piece = 1; off < n; off += piece, piece = piece * 3 % 1031 + 1)
            p.update(msg.data() + off, std::min(piece, n - off));
        p.final(tag);
        ASSERT_EQ(toHex(tag, 16), toHex(want)) << "length " << n << " in pieces";
    }
    // Accumulators near the modulus: all-ones messages with r and s at
    // their largest.
    const Bytes key(32, 0xFF), ones(4096, 0xFF);
    unsigned char tag[16];
    // init() clamps r, which clears 22 of its bits, so the all-ones key gives the largest r that
    // can occur. The 4096 bytes are 256 full blocks with no partial tail.
    Poly1305::mac(key.data(), ones.data(), ones.size(), tag);
    EXPECT_EQ(toHex(tag, 16), toHex(peerPoly1305(key, ones)));
}

// inc32: the counter wraps within the counter block's last four bytes,
// whichever kernel runs (the portable one hashes each block alone, the
// others a group at once): each kernel's ciphertext is AES of the wrapped
// counters, and all agree on the hash.
TEST(AesGcmKernels, CounterWrapsInItsLastFourBytes)
{
    const Bytes key = randomBytes(16, 41), pt = randomBytes(16 * 100 + 9, 42);
    // The kernels take this block as the counter of the first data block itself. The same array
    // goes to seal, to open and to each kernel in turn, so a kernel has to leave it unchanged for
    // the later comparisons to hold.
    unsigned char ctr[16];
    std::memset(ctr, 0xEE, 12);
    ctr[12] = ctr[13] = ctr[14] = 0xFF;
    ctr[15] = 0xF0;
    // Reference keystream: AES-ECB of the counters.
    Bytes counters;
    // The 1609-byte message needs 101 counters; one more is spare. At i = 16 the sum wraps to 0
    // while the twelve 0xEE bytes stay as they are, so a kernel that carried into byte 11 would
    // differ from block 16 on. The counter is stored most significant byte first.
    for (uint32_t i = 0; i < 102; ++i) {
        uint32_t c = 0xFFFFFFF0u + i;
        counters.insert(counters.end(), ctr, ctr + 12);
        for (int s = 24; s >= 0; s -= 8)
            counters.push_back((unsigned char)(c >> s));
    }
    EVP_CIPHER_CTX* e = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(e, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(e, 0);
    Bytes ks(counters.size());
    int len = 0;
    EVP_EncryptUpdate(e, ks.data(), &len, counters.data(), (int)counters.size());
    EVP_CIPHER_CTX_free(e);
    Bytes want(pt.size());
    for (size_t i = 0; i < pt.size(); ++i)
        want[i] = pt[i] ^ ks[i];

    // The raw accumulator has no outside value to compare with here, so the first kernel that runs
    // sets the reference and the others must match it. Whether tags are right is settled against
    // libcrypto in GcmMatchesLibcrypto.
    std::string firstHash;
    for (const GcmKernel* k : {gcmKernelPortable(), gcmKernelAesni(), gcmKernelAesniAvx(), gcmKernelVaesAvx2(),
                               gcmKernelVaesAvx512()}) {
        if (!k)
            continue;
        GcmKey gk;
        // The key is set up by hand because the kernels are called below AesGcm. The order
        // matters: sliceKeys() reads the expanded round keys, encryptBlock() needs the finished
        // schedule, and gcmFillPowers() needs the hash key that encryptBlock() gives.
        std::memset(&gk, 0, sizeof(gk));
        gk.rounds = aesct::expandKey(key.data(), 16, gk.roundKeys);
        aesct::sliceKeys(gk.roundKeys, gk.rounds, gk.sliced);
        // GCM's hash key is the encryption of the all-zero block, made here in place. The powers
        // are filled for this kernel's own group size.
        unsigned char h[16] = {0};
        k->encryptBlock(gk, h, h);
        gcmFillPowers(gk, h, k->group);
        uint64_t acc[2] = {0, 0};
        Bytes out(pt.size());
        k->seal(gk, ctr, acc, pt.data(), out.data(), pt.size());
        EXPECT_EQ(toHex(out), toHex(want)) << k->name;
        const std::string hash = toHex(reinterpret_cast<unsigned char*>(acc), 16);
        if (firstHash.empty())
            firstHash = hash;
        EXPECT_EQ(hash, firstHash) << k->name;
        // GHASH runs over the ciphertext in both directions, so open, starting again from zero,
        // must end on the same accumulator as seal. It therefore has to hash its input, not the
        // plaintext it produces.
        uint64_t acc2[2] = {0, 0};
        Bytes back(pt.size());
        k->open(gk, ctr, acc2, out.data(), back.data(), out.size());
        EXPECT_EQ(back, pt) << k->name;
        EXPECT_EQ(toHex(reinterpret_cast<unsigned char*>(acc2), 16), firstHash) << k->name;
    }
}

// Bad lengths and missing keys: a false answer and nothing written; a
// failed open never leaves plaintext behind.
TEST(AeadBadInput, LengthsAndKeysAreChecked)
{
    // The key buffer has 32 bytes, yet lengths up to 64 are tried on it below, so setKey() must
    // refuse a length before it reads any key byte.
    const Bytes key(32, 9), nonce(12, 3), aad(5, 4), pt(40, 5);
    struct Alg {
        AeadAlgorithm alg;
        size_t keyLen;
    };
    for (const Alg& a : {Alg{AEAD_AES_128_GCM, 16}, Alg{AEAD_AES_192_GCM, 24}, Alg{AEAD_AES_256_GCM, 32},
                         Alg{AEAD_CHACHA20_POLY1305, 32}}) {
        std::unique_ptr<Aead> e(Aead::create(a.alg));
        ASSERT_TRUE(e);
        const std::string name = e->name();
        EXPECT_EQ(e->keyLength(), a.keyLen) << name;
        Bytes out(pt.size() + 16, 0x77);
        const Bytes untouched = out;
        // No key yet.
        EXPECT_FALSE(e->seal(nonce.data(), aad.data(), aad.size(), pt.data(), pt.size(), out.data())) << name;
        for (size_t bad : {(size_t)0, (size_t)1, a.keyLen - 1, a.keyLen + 1, (size_t)64})
            EXPECT_FALSE(e->setKey(key.data(), bad)) << name << " key of " << bad;
        EXPECT_FALSE(e->setKey(nullptr, a.keyLen)) << name;
        ASSERT_TRUE(e->setKey(key.data(), a.keyLen)) << name;
        const bool gcm = a.alg != AEAD_CHACHA20_POLY1305;
        // Nonces: GCM takes any length from one byte, ChaCha20-Poly1305
        // only 12.
        for (size_t n : {(size_t)0, (size_t)8, (size_t)11, (size_t)13, (size_t)16}) {
            // The buffer keeps at least one byte, so a zero-length nonce comes with a valid
            // pointer and is refused for its length alone. The null pointer is tried separately
            // below.
            Bytes longNonce(n ? n : 1, 1);
            const bool ok = e->seal(longNonce.data(), n, aad.data(), aad.size(), pt.data(), pt.size(), out.data(), 16);
            EXPECT_EQ(ok, gcm && n != 0) << name << " nonce of " << n;
        }
        EXPECT_FALSE(e->seal(nullptr, 12, aad.data(), aad.size(), pt.data(), pt.size(), out.data(), 16)) << name;
        out = untouched;
        // Tags: GCM 4, 8, 12..16; ChaCha20-Poly1305 16.
        for (size_t t = 0; t <= 20; ++t) {
            const bool allowed = gcm ? (t == 4 || t == 8 || (t >= 12 && t <= 16)) : t == 16;
            // Room for the longest tag tried, 20 bytes, so a wrongly accepted length would still
            // write inside the buffer and be reported as a failed expectation.
            Bytes o(pt.size() + 20, 0x77);
            const bool ok = e->seal(nonce.data(), 12, aad.data(), aad.size(), pt.data(), pt.size(), o.data(), t);
            EXPECT_EQ(ok, allowed) << name << " tag of " << t;
            if (!ok) {
                EXPECT_EQ(o, Bytes(pt.size() + 20, 0x77)) << name << " wrote on a refused seal";
            }
        }
        // A ciphertext shorter than its tag, or a null buffer.
        Bytes sealed(pt.size() + 16);
        ASSERT_TRUE(e->seal(nonce.data(), aad.data(), aad.size(), pt.data(), pt.size(), sealed.data())) << name;
        // An input shorter than the tag is turned away before any decryption, so the output keeps
        // its 0x77. A tag that fails to verify zeroes the output instead, as the truncated-tag
        // case further down expects.
        for (size_t n : {(size_t)0, (size_t)1, (size_t)15}) {
            Bytes o(pt.size(), 0x77);
            EXPECT_FALSE(e->open(nonce.data(), aad.data(), aad.size(), sealed.data(), n, o.data())) << name << " " << n;
            EXPECT_EQ(o, Bytes(pt.size(), 0x77)) << name;
        }
        EXPECT_FALSE(e->open(nonce.data(), aad.data(), aad.size(), nullptr, sealed.size(), out.data())) << name;
        // Null additional data is refused when its length is not zero. A null plaintext with
        // length 0 is accepted by the seal below.
        EXPECT_FALSE(e->open(nonce.data(), nullptr, 3, sealed.data(), sealed.size(), out.data())) << name;
        // The tag alone (an empty message) opens; one byte off does not.
        Bytes empty(16);
        ASSERT_TRUE(e->seal(nonce.data(), aad.data(), aad.size(), nullptr, 0, empty.data())) << name;
        EXPECT_TRUE(e->open(nonce.data(), aad.data(), aad.size(), empty.data(), 16, out.data())) << name;
        empty[15] ^= 1;
        EXPECT_FALSE(e->open(nonce.data(), aad.data(), aad.size(), empty.data(), 16, out.data())) << name;
        // Opened with a tag length other than the one sealed: no plaintext.
        if (gcm) {
            // Read with a 12-byte tag, the 56 sealed bytes become 44 of ciphertext, the last 4 of
            // them really tag, and the last 12 bytes of the old tag. That cannot verify, and all
            // 44 output bytes must be zero.
            Bytes o(sealed.size() - 12, 0x77);
            EXPECT_FALSE(e->open(nonce.data(), 12, aad.data(), aad.size(), sealed.data(), sealed.size(), o.data(), 12))
                << name;
            EXPECT_EQ(o, Bytes(o.size(), 0)) << name;
        }
    }
    EXPECT_EQ(Aead::create((AeadAlgorithm)99), nullptr);
}

TEST(AeadBadInput, TableNamesEveryAlgorithm)
{
    size_t rows = 0;
    // The table ends at a row whose name is null. Each row's make() has to agree with the row's
    // own name, algorithm and key length, and aeadByName() has to return the table's row itself,
    // since the pointers are compared.
    for (const AeadInfo* row = aeadTable(); row->name; ++row, ++rows) {
        std::unique_ptr<Aead> e(row->make());
        ASSERT_TRUE(e);
        EXPECT_STREQ(e->name(), row->name);
        EXPECT_EQ(e->algorithm(), row->algorithm);
        EXPECT_EQ(e->keyLength(), row->keyLength);
        EXPECT_EQ(aeadByName(row->name), row);
    }
    EXPECT_EQ(rows, 4u);
    // Lookup ignores case and accepts a name without its hyphens. An unknown name or a null one
    // gives null, not a default algorithm.
    EXPECT_EQ(aeadByName("aes128gcm")->algorithm, AEAD_AES_128_GCM);
    EXPECT_EQ(aeadByName("CHACHA20-POLY1305")->algorithm, AEAD_CHACHA20_POLY1305);
    EXPECT_EQ(aeadByName("aes-128-ccm"), nullptr);
    EXPECT_EQ(aeadByName(nullptr), nullptr);
}

TEST(AeadBadInput, StandaloneCipherAndMacRefuseBadKeys)
{
    ChaCha20 c;
    const Bytes key(32, 1), nonce(12, 2);
    unsigned char b[8] = {0};
    // The calls have a fixed order: key, then nonce, then data. Each step is tried too early here
    // and must be refused until the one before it has succeeded.
    EXPECT_FALSE(c.crypt(b, b, 8));  // no key
    EXPECT_FALSE(c.setKey(key.data(), 16));
    EXPECT_FALSE(c.setNonce(nonce.data(), 12, 0));  // still no key
    ASSERT_TRUE(c.setKey(key.data(), 32));
    EXPECT_FALSE(c.crypt(b, b, 8));  // no nonce
    // The key is in place by now, so it is the length that is refused: setNonce() wants 12 bytes,
    // and the 8-byte nonce belongs to setNonce64().
    EXPECT_FALSE(c.setNonce(nonce.data(), 8, 0));
    Poly1305 p;
    EXPECT_FALSE(p.init(key.data(), 31));
    const unsigned char t1[16] = {1}, t2[16] = {1};
    unsigned char t3[16] = {1};
    // t3 differs from t1 only in the top bit of its last byte, so verify() has to compare all 16
    // bytes to tell them apart.
    t3[15] = 0x80;
    EXPECT_TRUE(Poly1305::verify(t1, t2));
    EXPECT_FALSE(Poly1305::verify(t1, t3));
}

// Secret-independence (run under memcheck by the ctgrind test of this
// program): key, nonce, additional data and plaintext are marked secret;
// sealing, opening with the right tag and with a wrong one, and ChaCha20
// and Poly1305 alone may then neither branch on them nor index memory by
// them. The ciphertext, the tag and the verdict are public.
class AeadCt : public vorntest::AeadPathTest {};
VORN_INSTANTIATE_AEAD_PATHS(AeadCt);

TEST_P(AeadCt, SealAndOpenDoNotDependOnSecrets)
{
    using vorn_test::ctPublic;
    using vorn_test::ctSecret;
    for (AeadAlgorithm alg : {AEAD_AES_128_GCM, AEAD_AES_256_GCM, AEAD_CHACHA20_POLY1305}) {
        for (size_t n : {(size_t)0, (size_t)17, (size_t)300, (size_t)1029}) {
            // 20 bytes make GCM hash the nonce into its counter block, so that path is covered
            // with a secret nonce too. ChaCha20-Poly1305 takes only 12.
            for (size_t nonceLen : {(size_t)12, (size_t)20}) {
                if (alg == AEAD_CHACHA20_POLY1305 && nonceLen != 12)
                    continue;
                std::unique_ptr<Aead> e(Aead::create(alg));
                Bytes key = randomBytes(e->keyLength(), (uint32_t)(n + alg));
                Bytes nonce = randomBytes(nonceLen, 5), aad = randomBytes(21, 6), pt = randomBytes(n, 7);
                ctSecret(key.data(), key.size());
                ctSecret(nonce.data(), nonce.size());
                ctSecret(aad.data(), aad.size());
                ctSecret(pt.data(), pt.size());
                ASSERT_TRUE(e->setKey(key.data(), key.size()));
                Bytes sealed(n + 16);
                ASSERT_TRUE(e->seal(nonce.data(), nonceLen, aad.data(), aad.size(), pt.data(), n, sealed.data(), 16));
                // The sealed bytes are computed from secrets and would stay marked, so they are
                // released here, as a ciphertext is once it is sent.
                ctPublic(sealed.data(), sealed.size());
                Bytes out(n);
                const bool good =
                    e->open(nonce.data(), nonceLen, aad.data(), aad.size(), sealed.data(), sealed.size(), out.data(), 16);
                // sealed[n] is the first tag byte and exists even for n = 0. The second open
                // writes over the buffer that holds the first one's plaintext, so the zero check
                // below shows that a failed open clears old contents.
                sealed[n] ^= 1;
                const bool bad =
                    e->open(nonce.data(), nonceLen, aad.data(), aad.size(), sealed.data(), sealed.size(), out.data(), 16);
                // The comparison below branches on the output bytes, so they must be made public
                // first. The two verdicts are not marked here, which means open() has to return
                // them already public.
                ctPublic(out.data(), out.size());
                EXPECT_TRUE(good) << e->name() << " " << n;
                EXPECT_FALSE(bad) << e->name() << " " << n;
                EXPECT_EQ(out, Bytes(n, 0));
            }
        }
    }

    Bytes key = randomBytes(32, 8), nonce = randomBytes(12, 9), data = randomBytes(2000, 10);
    ctSecret(key.data(), key.size());
    ctSecret(nonce.data(), nonce.size());
    ctSecret(data.data(), data.size());
    ChaCha20 c;
    ASSERT_TRUE(c.setKey(key.data(), 32) && c.setNonce(nonce.data(), 12, 1));
    Bytes out(data.size());
    // 1500 bytes are 23 blocks and 28 bytes, so the second call starts from leftover keystream and
    // the buffered path runs on secret data as well.
    ASSERT_TRUE(c.crypt(data.data(), out.data(), 1500) && c.crypt(data.data() + 1500, out.data() + 1500, 500));
    // setNonce64() uses the first 8 bytes of the nonce. Starting at 0xFFFFFFFF makes the counter
    // carry into its high word after one block.
    ASSERT_TRUE(c.setNonce64(nonce.data(), 0xFFFFFFFFull) && c.crypt(data.data(), out.data(), data.size()));
    unsigned char tag[16], again[16];
    Poly1305::mac(key.data(), data.data(), data.size(), tag);
    Poly1305 p;
    ASSERT_TRUE(p.init(key.data(), 32));
    // 999 bytes leave 7 in a partial block, which the second update() has to complete before it
    // goes on with whole ones.
    p.update(data.data(), 999);
    p.update(data.data() + 999, data.size() - 999);
    p.final(again);
    bool same = Poly1305::verify(tag, again);
    // verify() derives its answer from secret tags, so the result is marked public here before
    // EXPECT_TRUE branches on it.
    ctPublic(&same, sizeof(same));
    EXPECT_TRUE(same);
    AesGcm g(16);
    ASSERT_TRUE(g.setKey(key.data(), 16));
    // The log names the kernels that really ran, since on a CPU without every feature several
    // paths may share them.
    std::cout << "[ path " << path().name << " ] kernels: gcm " << g.kernelName() << ", chacha20 " << c.kernelName()
              << ", poly1305 " << p.kernelName() << std::endl;
}

}  // namespace
