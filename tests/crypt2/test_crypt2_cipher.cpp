// The Crypt2 cipher core against openssl enc: every algorithm, mode, key
// length and padding scheme one-shot, the same bytes through the chunk
// flags at every cut, the chunk rule's edge cases, counter mode, and bad
// input (wrong key, cut or unaligned cipher text) failing with a log entry.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "Crypt2Fixture.h"
#include "OpensslPeer.h"
#include "RecordingLog.h"
#include "crypto/CryptDefs.h"

using namespace crypt2test;
using vorntest::toHex;

namespace {

struct CipherCase {
    const char* name;  // for the failure message
    const char* alg;
    int keyBits;
    int mode;
    const char* ossl;  // openssl enc cipher, null when openssl has none
    size_t osslKeyLen;
    size_t osslIvLen;
    int rc2Bits;
};

// Every engine, mode and key length openssl also offers. The key given to
// openssl is the one the engine uses: DES two-key is K1 K2 K1.
const CipherCase kCases[] = {
    {"aes128cbc", "aes", 128, 0, "aes-128-cbc", 16, 16, 0},
    {"aes192cbc", "aes", 192, 0, "aes-192-cbc", 24, 16, 0},
    {"aes256cbc", "aes", 256, 0, "aes-256-cbc", 32, 16, 0},
    {"aes128ecb", "aes", 128, 1, "aes-128-ecb", 16, 0, 0},
    {"aes256ecb", "aes", 256, 1, "aes-256-ecb", 32, 0, 0},
    {"aes128cfb", "aes", 128, 2, "aes-128-cfb1", 16, 16, 0},
    {"aes192cfb", "aes", 192, 2, "aes-192-cfb1", 24, 16, 0},
    {"aes256cfb", "aes", 256, 2, "aes-256-cfb1", 32, 16, 0},
    {"des64cbc", "des", 64, 0, "des-cbc", 8, 8, 0},
    {"des56ecb", "des", 56, 1, "des-ecb", 8, 0, 0},
    {"des64cfb", "des", 64, 2, "des-cfb", 8, 8, 0},
    {"3des128cbc", "3des", 128, 0, "des-ede-cbc", 16, 8, 0},
    {"3des128ecb", "3des", 128, 1, "des-ede-ecb", 16, 0, 0},
    {"3des192cbc", "3des", 192, 0, "des-ede3-cbc", 24, 8, 0},
    {"3des192ecb", "3des", 192, 1, "des-ede3-ecb", 24, 0, 0},
    {"3des192cfb", "3des", 192, 2, "des-ede3-cfb", 24, 8, 0},
    {"bf128cbc", "blowfish2", 128, 0, "bf-cbc", 16, 8, 0},
    {"bf128ecb", "blowfish2", 128, 1, "bf-ecb", 16, 0, 0},
    {"bf128cfb", "blowfish2", 128, 2, "bf-cfb", 16, 8, 0},
    {"rc2_128cbc", "rc2", 128, 0, "rc2-cbc", 16, 8, 128},
    {"rc2_64cbc", "rc2", 64, 0, "rc2-64-cbc", 8, 8, 64},
    {"rc2_40cbc", "rc2", 40, 0, "rc2-40-cbc", 5, 8, 40},
    {"rc2_128ecb", "rc2", 128, 1, "rc2-ecb", 16, 0, 128},
    {"rc4_128", "arc4", 128, 0, "rc4", 16, 0, 0},
    {"rc4_40", "arc4", 40, 0, "rc4-40", 5, 0, 0},
};

std::string osslArgs(const CipherCase& k, const Bytes& key, const Bytes& iv)
{
    Bytes okey(key.begin(), key.begin() + (long)k.osslKeyLen);
    std::string args = std::string("-") + k.ossl + " -nopad -K " + toHex(okey);
    if (k.osslIvLen) args += " -iv " + toHex(Bytes(iv.begin(), iv.begin() + (long)k.osslIvLen));
    return args;
}

void setUp(Crypt& c, const CipherCase& k, int scheme, const Bytes& key, const Bytes& iv)
{
    configure(*c, k.alg, k.keyBits, k.mode, scheme, key, iv);
    if (k.rc2Bits) c->put_Rc2EffectiveKeyLength(k.rc2Bits);
}

size_t padBlock(const CipherCase& k)
{
    std::string a = k.alg;
    return a == "aes" ? 16 : (a == "arc4" ? 1 : 8);
}

}  // namespace

// One-shot encryption is openssl's cipher over the plaintext padded by the
// scheme; decryption gives the plaintext back. The random schemes are
// checked through openssl's decryption.
TEST(Crypt2Cipher, OneShotAgreesWithOpenssl)
{
    if (!vorntest::haveOpensslLegacy()) GTEST_SKIP() << "openssl with its legacy provider is needed";
    unsigned seed = 100;
    for (const CipherCase& k : kCases) {
        const bool stream = std::string(k.alg) == "arc4";
        for (int scheme : {0, 1, 2, 3, 4}) {
            if (stream && scheme) continue;
            SCOPED_TRACE(std::string(k.name) + " scheme " + std::to_string(scheme));
            Bytes key = vorntest::randomBytes(std::max<size_t>(k.keyBits / 8, k.osslKeyLen), seed++);
            Bytes iv = vorntest::randomBytes(16, seed++);
            // Lengths 0 mod the block, and not; one shorter than a block.
            for (size_t len : {size_t(7), size_t(45), size_t(48)}) {
                Bytes pt = vorntest::randomBytes(len, seed++);
                Crypt c;
                setUp(c, k, scheme, key, iv);
                bool ok = false;
                Bytes ct = oneShot(*c, true, pt, &ok);
                ASSERT_TRUE(ok);
                const size_t b = padBlock(k);
                if (scheme == 0 || scheme == 3 || scheme == 4 || stream) {
                    bool sslOk = false;
                    Bytes ref = vorntest::opensslLegacyEnc(osslArgs(k, key, iv), stream ? pt : padded(pt, scheme, b),
                                                           &sslOk);
                    ASSERT_TRUE(sslOk);
                    EXPECT_EQ(toHex(ct), toHex(ref));
                } else {
                    bool sslOk = false;
                    Bytes dec = vorntest::opensslLegacyEnc(osslArgs(k, key, iv) + " -d", ct, &sslOk);
                    ASSERT_TRUE(sslOk);
                    ASSERT_GE(dec.size(), pt.size());
                    EXPECT_EQ(Bytes(dec.begin(), dec.begin() + (long)len), pt);
                    if (scheme == 1) {
                        EXPECT_EQ(dec.size() % b, 0u);
                        EXPECT_EQ(dec.back(), (unsigned char)(dec.size() - len));
                    } else {
                        EXPECT_EQ(dec.size(), len % b ? len + b - len % b : len);
                    }
                }
                // Decryption removes what schemes 0 and 1 added and keeps the rest.
                Crypt d;
                setUp(d, k, scheme, key, iv);
                Bytes back = oneShot(*d, false, ct, &ok);
                ASSERT_TRUE(ok);
                if (scheme == 0 || scheme == 1 || stream)
                    EXPECT_EQ(back, pt);
                else
                    EXPECT_EQ(Bytes(back.begin(), back.begin() + (long)len), pt);
            }
        }
    }
}

// Twofish has no openssl counterpart: the published known answers, and the
// first block of the legacy Blowfish against bf-ecb over byte-swapped words.
TEST(Crypt2Cipher, TwofishAndLegacyBlowfishKnownAnswers)
{
    struct Kat {
        int bits;
        std::string key, pt, ct;
    };
    for (const Kat& t : {Kat{128, "00000000000000000000000000000000", "00000000000000000000000000000000",
                             "9f589f5cf6122c32b6bfec2f2ae8c35a"},
                         Kat{256, "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
                             "00000000000000000000000000000000", "37527be0052334b89f0cfccae87cfa20"}}) {
        Crypt c;
        configure(*c, "twofish", t.bits, 1, 3, vorntest::fromHex(t.key), {});
        EXPECT_EQ(toHex(oneShot(*c, true, vorntest::fromHex(t.pt))), t.ct);
    }
    if (!vorntest::haveOpensslLegacy()) return;
    Bytes key = vorntest::randomBytes(16, 5), pt = vorntest::randomBytes(32, 6);
    Crypt c;
    configure(*c, "blowfish", 128, 0, 3, key, {});
    Bytes ct = oneShot(*c, true, pt);
    auto swapWords = [](Bytes b) {
        for (size_t i = 0; i + 4 <= b.size(); i += 4) std::swap(b[i], b[i + 3]), std::swap(b[i + 1], b[i + 2]);
        return b;
    };
    bool ok = false;
    Bytes ref = vorntest::opensslLegacyEnc("-bf-ecb -nopad -K " + toHex(key), swapWords(pt), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(toHex(ct), toHex(swapWords(ref)));
}

// Pieces through FirstChunk/LastChunk give the one-shot bytes at every
// cut, both ways, for every algorithm and scheme (random schemes by their
// round trip).
TEST(Crypt2Cipher, ChunksEqualOneShotAtEveryCut)
{
    struct Alg {
        const char* alg;
        int bits;
        int mode;
    };
    const Alg algs[] = {{"aes", 128, 0}, {"aes", 256, 1}, {"aes", 192, 2},      {"twofish", 256, 0},
                        {"twofish", 128, 1}, {"blowfish", 128, 1}, {"blowfish2", 128, 0}, {"blowfish2", 64, 2},
                        {"des", 64, 0},    {"3des", 192, 2},   {"3des", 128, 1},    {"rc2", 128, 0},
                        {"rc2", 64, 1},    {"arc4", 128, 0},   {"none", 0, 0}};
    unsigned seed = 900;
    for (const Alg& a : algs) {
        for (int scheme : {0, 1, 2, 3, 4}) {
            SCOPED_TRACE(std::string(a.alg) + "/" + std::to_string(a.bits) + " mode " + std::to_string(a.mode) +
                         " scheme " + std::to_string(scheme));
            Bytes key = vorntest::randomBytes(a.bits ? a.bits / 8 : 16, seed++);
            Bytes iv = vorntest::randomBytes(16, seed++);
            Bytes pt = vorntest::randomBytes(53, seed++);
            Crypt c;
            configure(*c, a.alg, a.bits, a.mode, scheme, key, iv);
            Bytes ref = oneShot(*c, true, pt);
            const bool deterministic = scheme != 1 && scheme != 2;
            for (const auto& split : someSplits(pt.size(), seed++)) {
                bool failed = false;
                Bytes ct = runPieces(*c, true, pt, split, &failed);
                ASSERT_FALSE(failed);
                if (deterministic) {
                    ASSERT_EQ(toHex(ct), toHex(ref)) << "encrypting split at " << split[0];
                } else {
                    ASSERT_EQ(ct.size(), ref.size());
                }
                Bytes back = oneShot(*c, false, ct);
                if (scheme <= 1) {
                    ASSERT_EQ(back, pt);
                }
            }
            // Decryption in pieces; an empty last piece cannot carry the
            // padding, so those splits end with at least one byte.
            Bytes expect = oneShot(*c, false, ref);
            for (const auto& split : someSplits(ref.size(), seed++)) {
                if (split.back() == 0) continue;
                bool failed = false;
                Bytes back = runPieces(*c, false, ref, split, &failed);
                ASSERT_FALSE(failed) << "decrypting split at " << split[0];
                ASSERT_EQ(toHex(back), toHex(expect)) << "decrypting split at " << split[0];
            }
        }
    }
}

// The chunk rule's corners: a first piece shorter than a block, a middle
// piece after it, and the Part's 20 + 10 byte example.
TEST(Crypt2Cipher, ChunkRuleCorners)
{
    Bytes key = vorntest::randomBytes(16, 1), iv = vorntest::randomBytes(16, 2);
    Bytes pt = vorntest::randomBytes(30, 3);
    Crypt c;
    configure(*c, "aes", 128, 0, 0, key, iv);
    Bytes ref = oneShot(*c, true, pt);
    ASSERT_EQ(ref.size(), 32u);

    // 20 then 10: 16 bytes out first, 16 more last.
    c->put_FirstChunk(true);
    c->put_LastChunk(false);
    D in1(Bytes(pt.begin(), pt.begin() + 20)), out1;
    LogNull log;
    ASSERT_TRUE(c->encrypt(in1, out1, nullptr, log));
    EXPECT_EQ(out1.b.getSize(), 16u);
    EXPECT_EQ(in1.b.getSize(), 20u) << "the caller's input keeps its length";
    c->put_FirstChunk(false);
    c->put_LastChunk(true);
    D in2(Bytes(pt.begin() + 20, pt.end())), out2;
    ASSERT_TRUE(c->encrypt(in2, out2, nullptr, log));
    Bytes joined = out1.bytes();
    Bytes second = out2.bytes();
    joined.insert(joined.end(), second.begin(), second.end());
    EXPECT_EQ(toHex(joined), toHex(ref));

    // 5 then 3: nothing, then the one-shot of all 8.
    c->put_FirstChunk(true);
    c->put_LastChunk(true);
    Bytes eight = Bytes(pt.begin(), pt.begin() + 8);
    Bytes ref8 = oneShot(*c, true, eight);
    EXPECT_EQ(toHex(runPieces(*c, true, eight, {5, 3})), toHex(ref8));
    // 5, 20, 5: the middle piece starts the engine with the carry.
    EXPECT_EQ(toHex(runPieces(*c, true, pt, {5, 20, 5})), toHex(ref));
    // pbes2 is not chunkable: first-only calls run whole messages.
    Crypt p;
    p->put_CryptAlgorithmUtf8("pbes2");
    X pw("secret");
    p->put_PbesPassword(pw);
    X pbesAlg("aes");
    p->put_PbesAlgorithm(pbesAlg);
    p->put_KeyLength(128);
    D salt(Bytes(8, 1));
    p->put_Salt(salt);
    D v(iv);
    p->put_IV(v);
    Bytes whole = oneShot(*p, true, pt);
    p->put_FirstChunk(true);
    p->put_LastChunk(false);
    EXPECT_EQ(oneShot(*p, true, pt), whole);
}

// Counter mode: one keystream across pieces of any size, restarted by
// FirstChunk; only aes and none take it.
TEST(Crypt2Cipher, CounterModeStreams)
{
    Bytes key = vorntest::randomBytes(32, 9), iv = vorntest::randomBytes(16, 10);
    Bytes pt = vorntest::randomBytes(32, 11);
    if (vorntest::haveOpensslTool()) {
        // Every key length, over a counter that carries across bytes.
        Bytes odd = vorntest::randomBytes(1000, 12);
        Bytes highIv = iv;
        for (int i = 12; i < 16; ++i) highIv[(size_t)i] = 0xff;
        for (int bits : {128, 192, 256}) {
            SCOPED_TRACE(bits);
            Bytes k(key.begin(), key.begin() + bits / 8);
            Crypt o;
            configure(*o, "aes", bits, 3, 0, k, highIv);
            bool ok = false;
            Bytes ssl = vorntest::runOpenssl(
                "enc -aes-" + std::to_string(bits) + "-ctr -K " + toHex(k) + " -iv " + toHex(highIv), odd, &ok);
            ASSERT_TRUE(ok);
            EXPECT_EQ(toHex(oneShot(*o, true, odd)), toHex(ssl));
        }
    }
    Crypt c;
    configure(*c, "aes", 256, 3, 0, key, iv);
    Bytes ref = oneShot(*c, true, pt);
    for (auto split : std::vector<std::vector<size_t>>{{10, 22}, {1, 1, 30}, {16, 16}, {31, 1}, {0, 32}}) {
        Bytes out;
        size_t off = 0;
        for (size_t i = 0; i < split.size(); ++i) {
            c->put_FirstChunk(i == 0);
            Bytes piece(pt.begin() + (long)off, pt.begin() + (long)(off + split[i]));
            off += split[i];
            Bytes r = oneShot(*c, true, piece);
            out.insert(out.end(), r.begin(), r.end());
        }
        EXPECT_EQ(toHex(out), toHex(ref));
    }
    c->put_FirstChunk(true);
    EXPECT_EQ(oneShot(*c, false, ref), pt) << "FirstChunk restarts the counter from the IV";

    Crypt des;
    configure(*des, "des", 64, 3, 0, Bytes(8, 1), Bytes(16, 2));
    RecordingLog log;
    D in(pt), out;
    EXPECT_FALSE(des->encrypt(in, out, nullptr, log));
    EXPECT_TRUE(log.has("E:Invalid algorithm for CTR mode."));
    Crypt none;
    configure(*none, "none", 0, 3, 0, {}, {});
    EXPECT_EQ(oneShot(*none, true, pt), pt);
}

// One output buffer handed to call after call: a result may take over its
// block, so sizes that grow and shrink (large ones past the huge-page
// advice included), a block last holding decrypted text, and chunked
// streams all give the bytes a fresh object and buffer give.
TEST(Crypt2Cipher, ReusedOutputBufferGivesFreshResults)
{
    const Bytes key = vorntest::randomBytes(32, 41), iv = vorntest::randomBytes(16, 42);
    const size_t sizes[] = {(9u << 20) + 5, 100, (9u << 20) + 37, 0, 33, (9u << 20) + 37, 16};
    for (int mode : {0, 3}) {
        SCOPED_TRACE(mode == 0 ? "cbc" : "ctr");
        Crypt c;
        configure(*c, "aes", 256, mode, 0, key, iv);
        DataBuffer out, back;
        for (size_t n : sizes) {
            SCOPED_TRACE(n);
            const Bytes pt = vorntest::randomBytes(n, (uint32_t)n + 7);
            D in(pt);
            ASSERT_TRUE(c->EncryptBytes(in, out));
            Crypt fresh;
            configure(*fresh, "aes", 256, mode, 0, key, iv);
            D want;
            ASSERT_TRUE(fresh->EncryptBytes(in, want));
            ASSERT_TRUE(vorntest::bytesOf(out) == want.bytes());
            ASSERT_TRUE(c->DecryptBytes(out, back));
            ASSERT_TRUE(vorntest::bytesOf(back) == pt);
            // The decrypted block is the next encryption's output buffer.
            ASSERT_TRUE(c->EncryptBytes(in, back));
            ASSERT_TRUE(vorntest::bytesOf(back) == want.bytes());
        }
    }
}

// A wrong key under PKCS#7 or FIPS 81 padding is seen by the padding and
// fails with a log entry; the schemes without a length byte keep returning
// what the cipher gives.
TEST(Crypt2Cipher, WrongKeyFailsWhereThePaddingTells)
{
    struct Alg {
        const char* alg;
        int bits;
        int mode;
    };
    unsigned seed = 40;
    int caught = 0, tried = 0;
    for (const Alg& a : {Alg{"aes", 128, 0}, Alg{"aes", 256, 1}, Alg{"aes", 128, 2}, Alg{"des", 192, 0},
                         Alg{"twofish", 128, 0}, Alg{"blowfish2", 128, 0}, Alg{"blowfish", 128, 1},
                         Alg{"rc2", 128, 0}}) {
        for (int scheme : {0, 1}) {
            for (int trial = 0; trial < 8; ++trial) {
                Bytes key = vorntest::randomBytes(a.bits / 8, seed++);
                Bytes wrong = vorntest::randomBytes(a.bits / 8, seed++);
                Bytes iv = vorntest::randomBytes(16, seed++);
                Bytes pt = vorntest::randomBytes(40, seed++);
                Crypt c;
                configure(*c, a.alg, a.bits, a.mode, scheme, key, iv);
                Bytes ct = oneShot(*c, true, pt);
                Crypt d;
                configure(*d, a.alg, a.bits, a.mode, scheme, wrong, iv);
                RecordingLog log;
                D in(ct), out;
                ++tried;
                bool ok = d->decrypt(in, out, log);
                if (!ok) {
                    ++caught;
                    EXPECT_TRUE(log.contains("padding of the decrypted data is not valid")) << a.alg;
                    EXPECT_TRUE(log.has("E:Failed to decrypt data"));
                }
            }
        }
    }
    // FIPS 81 lets one wrong key in 8 or 16 through by chance, PKCS#7 about
    // one in 256.
    EXPECT_GT(caught, tried * 3 / 4);

    // The right key with the schemes that carry no length is not judged.
    Crypt c;
    configure(*c, "aes", 128, 0, 3, Bytes(16, 1), Bytes(16, 2));
    Bytes ct = oneShot(*c, true, Bytes(20, 'a'));
    Crypt w;
    configure(*w, "aes", 128, 0, 3, Bytes(16, 9), Bytes(16, 2));
    bool ok = false;
    EXPECT_EQ(oneShot(*w, false, ct, &ok).size(), 32u);
    EXPECT_TRUE(ok);
}

// Cut and unaligned cipher text, an engine without a key, unknown ids and
// schemes: failure values and log entries.
TEST(Crypt2Cipher, BadInput)
{
    Bytes key = vorntest::randomBytes(16, 1), iv = vorntest::randomBytes(16, 2);
    Bytes pt = vorntest::randomBytes(40, 3);
    Crypt c;
    configure(*c, "aes", 128, 0, 0, key, iv);
    Bytes ct = oneShot(*c, true, pt);
    {
        RecordingLog log;
        D in(Bytes(ct.begin(), ct.end() - 3)), out;
        EXPECT_FALSE(c->decrypt(in, out, log));
        EXPECT_TRUE(log.has("E:The cipher text is not a whole number of blocks."));
    }
    {
        // Cut at a block boundary: the padding no longer checks out (or, by
        // chance, a shorter plaintext comes back).
        RecordingLog log;
        D in(Bytes(ct.begin(), ct.end() - 16)), out;
        bool ok = c->decrypt(in, out, log);
        if (ok) {
            EXPECT_NE(out.bytes(), pt);
        }
    }
    {
        RecordingLog log;
        Crypt d;
        configure(*d, "des", 64, 0, 3, Bytes(8, 1), Bytes(8, 1));
        D in(Bytes(13, 1)), out;
        EXPECT_FALSE(d->decrypt(in, out, log));
        EXPECT_EQ(log.value("blockSize"), "8");
    }
    {
        // A scheme that pads nothing cannot encrypt a partial block.
        RecordingLog log;
        Crypt d;
        configure(*d, "aes", 128, 0, 9, key, iv);
        D in(Bytes(20, 1)), out;
        EXPECT_FALSE(d->encrypt(in, out, nullptr, log));
        EXPECT_TRUE(log.hasPrefix("E:The data is not a whole number of blocks"));
        D whole(Bytes(32, 1));
        EXPECT_TRUE(d->encrypt(whole, out, nullptr, log));
    }
    {
        RecordingLog log;
        Crypt d;
        d->setCryptAlgorithmId(42);
        D k(key);
        d->put_SecretKey(k);
        D in(pt), out;
        EXPECT_FALSE(d->encrypt(in, out, nullptr, log));
        EXPECT_TRUE(log.has("E:Unrecognized encryption method"));
        EXPECT_FALSE(d->decrypt(in, out, log));
        EXPECT_TRUE(log.has("E:Algorithm ID is unrecognized"));
    }
    {
        // Middle pieces without a first one.
        RecordingLog log;
        Crypt d;
        configure(*d, "twofish", 128, 0, 0, key, iv);
        d->put_FirstChunk(false);
        d->put_LastChunk(false);
        D in(Bytes(32, 1)), out;
        EXPECT_TRUE(d->encrypt(in, out, nullptr, log)) << "a stream that never started begins with its first piece";
    }
    {
        // An empty last piece after whole-block pieces: encryption still
        // ends with the padding block; decryption cannot remove padding
        // that already went out, and says so.
        Crypt d;
        configure(*d, "aes", 128, 0, 0, key, iv);
        Bytes p32 = vorntest::randomBytes(32, 8);
        Bytes ref = oneShot(*d, true, p32);
        EXPECT_EQ(toHex(runPieces(*d, true, p32, {32, 0})), toHex(ref));
        bool failed = false;
        runPieces(*d, false, ref, {48, 0}, &failed);
        EXPECT_TRUE(failed);
    }
    // Random bytes as cipher text, every padding scheme: failure or bytes, never a crash.
    for (int scheme = 0; scheme <= 5; ++scheme) {
        for (size_t n : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(64)}) {
            Crypt d;
            configure(*d, "aes", 256, 0, scheme, Bytes(32, 3), Bytes(16, 4));
            bool ok = false;
            Bytes r = oneShot(*d, false, vorntest::randomBytes(n, (unsigned)(scheme * 100 + n)), &ok);
            if (ok) {
                EXPECT_LE(r.size(), n);
            }
        }
    }
}

TEST(Crypt2Cipher, EngineSetUpRules)
{
    Bytes key = vorntest::randomBytes(24, 21), iv = vorntest::randomBytes(16, 22);
    Bytes pt = vorntest::randomBytes(24, 23);
    // KeyLength 128 with des is two-key triple DES: the third key is the first.
    Crypt a, b;
    configure(*a, "des", 128, 0, 0, key, iv);
    Bytes k3(key.begin(), key.begin() + 16);
    k3.insert(k3.end(), key.begin(), key.begin() + 8);
    configure(*b, "des", 192, 0, 0, k3, iv);
    EXPECT_EQ(oneShot(*a, true, pt), oneShot(*b, true, pt));
    // Twofish and rc2 run CBC for cfb; the legacy Blowfish ECB in any mode.
    for (const char* alg : {"twofish", "rc2"}) {
        Crypt x, y;
        configure(*x, alg, 128, 2, 0, key, iv);
        configure(*y, alg, 128, 0, 0, key, iv);
        EXPECT_EQ(oneShot(*x, true, pt), oneShot(*y, true, pt)) << alg;
    }
    Crypt x, y;
    configure(*x, "blowfish", 128, 0, 0, key, iv);
    configure(*y, "blowfish", 128, 1, 0, key, {});
    EXPECT_EQ(oneShot(*x, true, pt), oneShot(*y, true, pt));
    // RC4 with the drop of 1536 bytes is the keystream from byte 1536 on.
    Crypt r, s;
    configure(*r, "arc4", 128, 0, 0, key, {});
    configure(*s, "arc4", 128, 0, 0, key, {});
    s->setRc4Drop1536(true);
    Bytes zeros(1536 + 40, 0);
    Bytes stream = oneShot(*r, true, zeros);
    EXPECT_EQ(oneShot(*s, true, Bytes(40, 0)), Bytes(stream.begin() + 1536, stream.end()));
    // The 8-byte block ciphers use the first 8 IV bytes.
    Crypt d1, d2;
    configure(*d1, "des", 64, 0, 0, Bytes(8, 5), iv);
    configure(*d2, "des", 64, 0, 0, Bytes(8, 5), Bytes(iv.begin(), iv.begin() + 8));
    EXPECT_EQ(oneShot(*d1, true, pt), oneShot(*d2, true, pt));
    // Empty data: an empty result, with PKCS#7 padding too.
    EXPECT_TRUE(oneShot(*a, true, {}).empty());
}
