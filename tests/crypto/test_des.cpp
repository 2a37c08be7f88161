// DES and Triple-DES: the SP 800-20, FIPS 81 and SP 800-67 known answers;
// openssl on random data in every mode and key size; libcrypto on long
// random data, one-shot and in random whole-block chunks; chunked calls
// against one-shot for every cut; key, IV and length rules.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CipherChunks.h"
#include "CryptoVectors.h"
#include "OpensslPeer.h"
#include "RecordingLog.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "crypto/VornDes.h"

using vorntest::bytesOf;
using vorntest::fieldBytes;
using vorntest::toHex;

namespace {

using Bytes = std::vector<unsigned char>;

using vorntest::fillBuffer;

// Any name other than ecb or cfb, cbc included, gives mode 0.
int modeNumber(const std::string& m) { return m == "ecb" ? 1 : (m == "cfb" ? 2 : 0); }

// Puts the engine back to a known start. Callers repeat it before each one-shot call that must
// begin from the given IV, because a one-shot call moves the stored IV on. keyBits is passed apart
// from the key since it, not the key's size, selects the variant. An empty iv clears the stored
// one.
void setUp(VornDes& des, const Bytes& key, int keyBits, int mode, const Bytes& iv, int scheme)
{
    RecordingLog log;
    DataBuffer k;
    des.PrepareKey(fillBuffer(k, key), keyBits, log);
    des.setDesMode(mode);
    des.setPadding(scheme);
    DataBuffer ivb;
    if (iv.empty())
        des.clearIV();
    else
        des.setIV(fillBuffer(ivb, iv));
}

// Takes ownership of the buffer the engine returns. A null result is recorded as a failure and
// turned into empty bytes, so the caller's own comparison goes on without dereferencing it.
Bytes oneShot(VornDes& des, const Bytes& in, bool encrypt)
{
    RecordingLog log;
    DataBuffer db;
    fillBuffer(db, in);
    std::unique_ptr<DataBuffer> r(encrypt ? des.encrypt(db, log) : des.decrypt(db, log));
    EXPECT_NE(r, nullptr);
    return r ? bytesOf(*r) : Bytes();
}

}  // namespace

TEST(DesKnownAnswer, PublishedVectorsBothWays)
{
    int n = 0;
    // Fields 0 to 6 are the label, algorithm, mode, key, IV, plaintext and ciphertext. The file
    // holds records of other algorithms too, which are skipped.
    for (const auto& r : vorntest::loadVectorRecords("crypto/cipher_kat.txt", 7)) {
        if (r[1] != "des" && r[1] != "3des")
            continue;
        SCOPED_TRACE(r[0]);
        Bytes key = fieldBytes(r[3]), iv = fieldBytes(r[4]), pt = fieldBytes(r[5]), ct = fieldBytes(r[6]);
        VornDes des;
        // Scheme 3 adds nothing to whole blocks.
        setUp(des, key, (int)key.size() * 8, modeNumber(r[2]), iv, 3);
        EXPECT_EQ(toHex(oneShot(des, pt, true)), toHex(ct));
        // The encryption above advanced the stored IV, so decryption needs the original one set
        // again.
        setUp(des, key, (int)key.size() * 8, modeNumber(r[2]), iv, 3);
        EXPECT_EQ(toHex(oneShot(des, ct, false)), toHex(pt));
        ++n;
    }
    // The exact count makes the test fail if records go missing or the algorithm filter stops
    // matching; otherwise an empty loop would pass.
    EXPECT_EQ(n, 172);
}

TEST(DesKnownAnswer, OpensslOnRandomDataEveryModeAndKeySize)
{
    if (!vorntest::haveOpensslLegacy())
        GTEST_SKIP() << "openssl legacy provider not available";
    struct Alg {
        const char* name;
        size_t keyLen;
        int mode;
    };
    // Each row pairs a cipher name with its key length in bytes and the mode number that
    // setDesMode takes. The key length times 8 is what selects single, two-key or three-key DES.
    const Alg algs[] = {{"des-ecb", 8, 1},     {"des-cbc", 8, 0},       {"des-cfb", 8, 2},
                        {"des-ede-ecb", 16, 1}, {"des-ede-cbc", 16, 0},  {"des-ede-cfb", 16, 2},
                        {"des-ede3-ecb", 24, 1}, {"des-ede3-cbc", 24, 0}, {"des-ede3-cfb", 24, 2}};
    // Each case draws its key, IV and text from successive seeds, so the data differ between cases
    // but repeat from run to run.
    unsigned seed = 40;
    for (const Alg& a : algs) {
        // The short lengths sit around the 8-byte block. With PKCS#7, 7 bytes become 8, while 8
        // and 9 bytes both become 16.
        for (size_t len : {1, 7, 8, 9, 64, 100}) {
            SCOPED_TRACE(std::string(a.name) + " " + std::to_string(len));
            Bytes key = vorntest::randomBytes(a.keyLen, seed++), iv = vorntest::randomBytes(8, seed++);
            Bytes pt = vorntest::randomBytes(len, seed++);
            // openssl pads ECB and CBC with PKCS#7 (scheme 0); CFB not at all.
            bool stream = a.mode == 2;
            bool ok = false;
            // ECB has no IV, so the option is left out for mode 1.
            Bytes ref = vorntest::opensslLegacyEnc(std::string("-") + a.name + " -K " + toHex(key) +
                                                       (a.mode == 1 ? "" : " -iv " + toHex(iv)),
                                                   pt, &ok);
            ASSERT_TRUE(ok);
            VornDes des;
            setUp(des, key, (int)a.keyLen * 8, a.mode, iv, stream ? 3 : 0);
            Bytes mine = oneShot(des, pt, true);
            // openssl's CFB output is as long as its input, while this engine works in whole
            // 8-byte segments. The minimum means the resize can only shorten: a result that is too
            // short stays short and fails the comparison.
            if (stream)
                mine.resize(std::min(mine.size(), pt.size()));  // a final partial segment
            EXPECT_EQ(toHex(mine), toHex(ref));
            // In the padded modes the reference is whole blocks, so it can be fed back, and
            // decryption has to strip the padding to return exactly pt.
            if (!stream) {
                setUp(des, key, (int)a.keyLen * 8, a.mode, iv, 0);
                EXPECT_EQ(toHex(oneShot(des, ref, false)), toHex(pt)) << "openssl's ciphertext opens";
            }
        }
    }
}

namespace {

// libcrypto's answer, padding off; null cipher when the provider lacks it.
bool evpCrypt(const char* name, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& in, Bytes& out)
{
    // The fetched cipher is a reference this function owns; it is freed at the end along with the
    // context.
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (!cipher)
        return false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // EVP_CipherUpdate may write up to a block more than it was given, so the output gets spare
    // room and is cut to size afterwards.
    out.assign(in.size() + 16, 0);
    int len = 0, tail = 0;
    // The calls run in this order and stop at the first failure. Padding is switched off after the
    // init that sets up the context, and the final call writes behind the len bytes already
    // produced. With padding off, input that isn't whole blocks fails in the final call for ECB
    // and CBC.
    bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_CipherUpdate(ctx, out.data(), &len, in.data(), (int)in.size()) == 1 &&
              EVP_CipherFinal_ex(ctx, out.data() + len, &tail) == 1;
    // After a failure the output is emptied, so no partial result can be mistaken for a reference.
    out.resize(ok ? (size_t)(len + tail) : 0);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    return ok;
}

// n bytes as whole-block pieces of random sizes.
std::vector<size_t> randomCut(size_t n, std::mt19937& rng)
{
    // Each piece is 1 to 9 blocks, 8 to 72 bytes, clipped to what is left: a draw of 40 with 24
    // bytes left gives 24. n has to be a multiple of 8 for the last piece to be whole blocks too.
    // The pieces add up to n, and n = 0 gives an empty list.
    std::vector<size_t> cut;
    for (size_t left = n; left;) {
        size_t piece = std::min(left, 8 * (1 + rng() % 9));
        cut.push_back(piece);
        left -= piece;
    }
    return cut;
}

}  // namespace

TEST(DesLibcrypto, LongRandomDataOneShotChunkedAndBlockCalls)
{
    // Single DES lives in libcrypto's legacy provider.
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Once a provider is loaded explicitly, libcrypto no longer loads the default one by itself.
    // Without this line the triple DES fetches would fail after the legacy load above.
    OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    struct Case {
        const char* evpName;
        size_t keyLen;
        int mode;
    };
    const Case cases[] = {{"DES-ECB", 8, 1},       {"DES-CBC", 8, 0},       {"DES-CFB", 8, 2},
                          {"DES-EDE-ECB", 16, 1},  {"DES-EDE-CBC", 16, 0},  {"DES-EDE-CFB", 16, 2},
                          {"DES-EDE3-ECB", 24, 1}, {"DES-EDE3-CBC", 24, 0}, {"DES-EDE3-CFB", 24, 2}};
    std::mt19937 rng(77);
    unsigned seed = 500;
    int compared = 0;
    for (const Case& c : cases) {
        // Block counts around the engine's group of independent blocks,
        // then long runs.
        for (size_t blocks : {1, 2, 3, 4, 5, 6, 7, 8, 13, 64, 255, 2049}) {
            SCOPED_TRACE(std::string(c.evpName) + " " + std::to_string(blocks) + " blocks");
            const size_t n = 8 * blocks;
            Bytes key = vorntest::randomBytes(c.keyLen, seed++), iv = vorntest::randomBytes(8, seed++);
            Bytes pt = vorntest::randomBytes(n, seed++);
            // An empty IV makes evpCrypt pass null, as ECB takes none.
            Bytes evpIv = c.mode == 1 ? Bytes() : iv;
            Bytes ref, back;
            if (!evpCrypt(c.evpName, true, key, evpIv, pt, ref)) {
                // Only single DES may be skipped. A triple DES cipher that can't be fetched or run
                // is a failure, not a reason to go on.
                ASSERT_EQ(c.keyLen, 8u) << "triple DES is in the default provider";
                continue;  // no legacy provider here
            }
            // The reference is checked against itself first, so a later mismatch points at the
            // engine and not at the libcrypto call.
            ASSERT_TRUE(evpCrypt(c.evpName, false, key, evpIv, ref, back));
            ASSERT_EQ(toHex(back), toHex(pt));

            VornDes des;
            // Scheme 3 adds nothing to whole blocks.
            setUp(des, key, (int)c.keyLen * 8, c.mode, iv, 3);
            ASSERT_EQ(toHex(oneShot(des, pt, true)), toHex(ref));
            setUp(des, key, (int)c.keyLen * 8, c.mode, iv, 3);
            ASSERT_EQ(toHex(oneShot(des, ref, false)), toHex(pt));

            // The one-shot calls moved the stored IV on; the chunk calls
            // start from it and leave it.
            setUp(des, key, (int)c.keyLen * 8, c.mode, iv, 3);
            RecordingLog log;
            std::vector<size_t> cut = randomCut(n, rng);
            DataBuffer state;
            // The three callbacks handle the first, middle and last piece. On encryption the
            // chaining state travels between calls in a DataBuffer that the caller owns, so the
            // engine's stored IV is not needed to carry it.
            Bytes got = vorntest::runChunks(
                pt, cut, [&](DataBuffer& d) { return des.encryptFirstChunk(d, state, log); },
                [&](DataBuffer& d) { return des.encryptMiddleChunk(d, state, log); },
                [&](DataBuffer& d) { return des.encryptLastChunk(d, state, log); });
            ASSERT_EQ(toHex(got), toHex(ref)) << "encrypted in " << cut.size() << " chunks";
            // No new setUp is needed before decrypting, because the chunk calls left the stored IV
            // as it was. The chain array starts uninitialised, so a right result depends on
            // decryptFirstChunk starting from the stored IV and not from these bytes.
            cut = randomCut(n, rng);
            unsigned char chain[8];
            got = vorntest::runChunks(
                ref, cut, [&](DataBuffer& d) { return des.decryptFirstChunk(d, chain, log); },
                [&](DataBuffer& d) { return des.decryptMiddleChunk(d, chain, log); },
                [&](DataBuffer& d) { return des.decryptLastChunk(d, chain, log); });
            ASSERT_EQ(toHex(got), toHex(pt)) << "decrypted in " << cut.size() << " chunks";

            // The block calls take no IV and do no chaining, so their result can be compared only
            // with the first block of the ECB reference.
            if (c.mode == 1) {
                // The block calls, in place as the record layer makes them.
                Bytes block(pt.begin(), pt.begin() + 8);
                // Source and destination are the same 8 bytes, so the engine has to read the block
                // before it overwrites it.
                des.encryptBlock(block.data(), block.data());
                EXPECT_EQ(toHex(block), toHex(Bytes(ref.begin(), ref.begin() + 8)));
                des.decryptBlock(block.data(), block.data());
                EXPECT_EQ(toHex(block), toHex(Bytes(pt.begin(), pt.begin() + 8)));
            }
            ++compared;
        }
    }
    // Nine ciphers times twelve block counts make 108. Without the legacy provider the three
    // single DES rows drop out, leaving 6 * 12 = 72.
    EXPECT_EQ(compared, legacy ? 108 : 72) << "single DES runs wherever the legacy provider loads";
    if (legacy)
        OSSL_PROVIDER_unload(legacy);
    if (deflt)
        OSSL_PROVIDER_unload(deflt);
}

TEST(DesChunks, EveryCutMatchesOneShot)
{
    // One 24-byte key serves all three variants; keyBits decides how much of it counts.
    Bytes key = vorntest::randomBytes(24, 1), iv = vorntest::randomBytes(8, 2);
    for (int keyBits : {64, 128, 192}) {
        for (int mode : {0, 1, 2}) {
            // 48 is whole blocks and 53 ends inside one. Under scheme 0 in ECB and CBC both
            // encrypt to 56 bytes: 48 gains a full padding block, 53 gains three bytes.
            for (size_t len : {48, 53}) {
                SCOPED_TRACE(std::to_string(keyBits) + "/" + std::to_string(mode) + "/" + std::to_string(len));
                Bytes pt = vorntest::randomBytes(len, (unsigned)(len + mode));
                VornDes ref;
                setUp(ref, key, keyBits, mode, iv, 0);
                Bytes ct = oneShot(ref, pt, true);
                setUp(ref, key, keyBits, mode, iv, 0);
                ASSERT_EQ(toHex(oneShot(ref, ct, false)), toHex(pt));

                VornDes des;
                // This engine is set up once for all the cuts below, which works only while the
                // chunk calls don't move its stored IV.
                setUp(des, key, keyBits, mode, iv, 0);
                RecordingLog log;
                for (const auto& cut : vorntest::blockCuts(pt.size(), 8)) {
                    DataBuffer state;
                    // Leftover bytes in the state stand for a buffer used before:
                    // encryptFirstChunk has to replace them, or the first chunk would chain from
                    // the wrong data.
                    state.appendStr("stale chain bytes");
                    Bytes got = vorntest::runChunks(
                        pt, cut, [&](DataBuffer& c) { return des.encryptFirstChunk(c, state, log); },
                        [&](DataBuffer& c) { return des.encryptMiddleChunk(c, state, log); },
                        [&](DataBuffer& c) { return des.encryptLastChunk(c, state, log); });
                    ASSERT_EQ(toHex(got), toHex(ct)) << "encrypt cut of " << cut.size();
                }
                for (const auto& cut : vorntest::blockCuts(ct.size(), 8)) {
                    // Decryption is given only cuts whose last piece is whole blocks.
                    if (cut.back() % 8)
                        continue;
                    unsigned char chain[8] = {0};
                    Bytes got = vorntest::runChunks(
                        ct, cut, [&](DataBuffer& c) { return des.decryptFirstChunk(c, chain, log); },
                        [&](DataBuffer& c) { return des.decryptMiddleChunk(c, chain, log); },
                        [&](DataBuffer& c) { return des.decryptLastChunk(c, chain, log); });
                    ASSERT_EQ(toHex(got), toHex(pt)) << "decrypt cut of " << cut.size();
                }
                // The chunk calls leave the stored IV alone.
                EXPECT_EQ(toHex(oneShot(des, pt, true)), toHex(ct));
            }
        }
    }
}

TEST(DesKeys, KeyLengthChoosesTheVariant)
{
    Bytes pt = vorntest::randomBytes(16, 5);
    Bytes k10 = vorntest::randomBytes(10, 6);
    Bytes k24 = k10;
    // The 10-byte key is filled up with 14 zero bytes. The comparison below shows that PrepareKey
    // treats a short key as if it were zero-filled to the full 24 bytes.
    k24.resize(24, 0);
    VornDes a, b;
    RecordingLog log;
    DataBuffer kb;
    fillBuffer(kb, k10);
    a.PrepareKey(kb, 168, log);
    EXPECT_EQ(kb.getSize(), 10u) << "the caller's key keeps its length";
    EXPECT_EQ(a.get_KeyLength(), 168);
    setUp(b, k24, 192, 1, {}, 3);
    // Both engines run ECB, so a needs no IV to match b, and 168 and 192 bits select the same
    // three-key variant.
    a.setDesMode(1);
    a.setPadding(3);
    EXPECT_EQ(toHex(oneShot(a, pt, true)), toHex(oneShot(b, pt, true)));

    struct Case {
        int bits;
        int length;
    };
    // The pairs 111 and 112, and 167 and 168, sit on either side of the two thresholds. Any bit
    // count below 112 gives single DES (56), from 112 to 167 two-key (112), and from 168 up
    // three-key (168).
    for (Case c : {Case{0, 56}, Case{64, 56}, Case{111, 56}, Case{112, 112}, Case{128, 112}, Case{167, 112},
                   Case{168, 168}, Case{1000, 168}}) {
        VornDes d;
        d.PrepareKey(kb, c.bits, log);
        EXPECT_EQ(d.get_KeyLength(), c.length) << c.bits;
    }
    // Two-key Triple-DES with K1 = K2 is single DES with K1.
    Bytes k1 = vorntest::randomBytes(8, 9), k11 = k1;
    // Triple-DES encrypts with K1, decrypts with K2 and encrypts with K1 again. With K1 = K2 the
    // first two steps cancel, leaving one encryption with K1.
    k11.insert(k11.end(), k1.begin(), k1.end());
    VornDes single, triple;
    setUp(single, k1, 64, 0, k10, 0);
    setUp(triple, k11, 128, 0, k10, 0);
    EXPECT_EQ(toHex(oneShot(single, pt, true)), toHex(oneShot(triple, pt, true)));
}

TEST(DesEdges, LengthsIvAndChaining)
{
    Bytes key = vorntest::randomBytes(8, 1), iv = vorntest::randomBytes(8, 2);
    VornDes des;
    setUp(des, key, 64, 0, iv, 0);
    Bytes eight = vorntest::randomBytes(8, 3);
    Bytes ct = oneShot(des, eight, true);
    // Eight bytes fill a block exactly, so the padding takes a whole block of its own.
    EXPECT_EQ(ct.size(), 16u);
    // The one-shot call carried the chain on: the same data encrypts anew.
    Bytes again = oneShot(des, eight, true);
    EXPECT_NE(toHex(again), toHex(ct));
    setUp(des, key, 64, 0, iv, 0);
    EXPECT_EQ(toHex(oneShot(des, ct, false)), toHex(eight));

    // A short IV leaves the previous one in place.
    setUp(des, key, 64, 0, iv, 0);
    // Seven bytes is one short of a block. The same ciphertext as before shows that setIV kept the
    // IV from setUp.
    DataBuffer shortIv;
    shortIv.append("1234567", 7);
    des.setIV(shortIv);
    EXPECT_EQ(toHex(oneShot(des, eight, true)), toHex(ct));

    // CBC ignores a trailing partial block; CFB decrypts it (zero-filled).
    RecordingLog log;
    Bytes twelve = vorntest::randomBytes(12, 4);
    setUp(des, key, 64, 0, iv, 3);
    DataBuffer in;
    fillBuffer(in, twelve);
    std::unique_ptr<DataBuffer> cbc(des.decrypt(in, log));
    ASSERT_NE(cbc, nullptr);
    // Of the 12 bytes only the first 8 form a block. CFB below rounds the same input up to 16.
    EXPECT_EQ(cbc->getSize(), 8u);
    setUp(des, key, 64, 2, iv, 3);
    std::unique_ptr<DataBuffer> cfb(des.decrypt(in, log));
    ASSERT_NE(cfb, nullptr);
    EXPECT_EQ(cfb->getSize(), 16u);
    EXPECT_EQ(in.getSize(), 12u) << "the zero fill is taken off the input again";
    // A scheme that adds nothing leaves a partial block, which is dropped
    // rather than handed out unencrypted.
    setUp(des, key, 64, 2, iv, 9);
    Bytes cfbCt = oneShot(des, twelve, true);
    EXPECT_EQ(cfbCt.size(), 8u);

    // Short chunks and empty input.
    unsigned char chain[8];
    // Less than one block yields an empty buffer, not null, so callers can use the result without
    // a separate case.
    DataBuffer seven;
    seven.append("1234567", 7);
    std::unique_ptr<DataBuffer> r(des.decryptFirstChunk(seven, chain, log));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getSize(), 0u);
    setUp(des, key, 64, 0, iv, 0);
    DataBuffer none;
    std::unique_ptr<DataBuffer> e(des.encrypt(none, log));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getSize(), 0u) << "no padding block for empty input";
    // CBC chunk decryption without a chain block has nothing to work with.
    DataBuffer block;
    // The input is two whole blocks, so the empty result comes from the missing chain and not from
    // the length.
    fillBuffer(block, ct);
    std::unique_ptr<DataBuffer> noChain(des.decryptFirstChunk(block, nullptr, log));
    ASSERT_NE(noChain, nullptr);
    EXPECT_EQ(noChain->getSize(), 0u);
    // The partial block, the short chunk, the empty input and the null chain are all handled
    // quietly. Only calls given this log count, as oneShot uses one of its own.
    EXPECT_TRUE(log.errors.empty());
}
