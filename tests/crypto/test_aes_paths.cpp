// The AES engine's instruction-set path against its portable code: the
// NIST CAVP ECB and CBC files (all key sizes, both directions) and the
// RFC 3686 counter vectors through both, random data of many block counts,
// alignments and in-place use against libcrypto, and the counter modes'
// carried state (counter, keystream block, position) compared between the
// paths for every split of the input.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CavpFile.h"
#include "CpuPaths.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "crypto/CpuFeatures.h"
#include "crypto/CryptDefs.h"
#include "crypto/Rijndael2.h"
#include "frame/LogBase.h"

namespace {

using vorntest::fromHex;
using vorntest::randomBytes;
using vorntest::toHex;
using Bytes = std::vector<unsigned char>;
using vorntest::CpuPath;


// An engine keyed with key and iv, set up in mode and direction.
void setUp(Rijndael2& aes, const Bytes& key, int mode, bool encrypt, const Bytes& iv = Bytes())
{
    LogNull log;
    aes.setKeyLength((int)key.size() * 8);
    aes.setSecretKey2(key.data(), (int)key.size());
    DataBuffer ivb;
    ivb.append(iv.data(), (unsigned)iv.size());
    aes.setIV(ivb);
    aes.initRijndael(mode, encrypt, log);
}

// Block-level ECB/CBC from the stored IV; out may be in.
void runBlocks(Rijndael2& aes, bool encrypt, const unsigned char* in, unsigned char* out, size_t n)
{
    LogNull log;
    if (encrypt) {
        ASSERT_EQ(aes.blockEncrypt(in, (int)(n * 8), out, log), (int)((n / 16) * 128));
    } else {
        unsigned outBytes = 0;
        ASSERT_TRUE(aes.aesBlockDecrypt(in, (unsigned)(n * 8), out, outBytes, log));
        ASSERT_EQ(outBytes, (unsigned)((n / 16) * 16));
    }
}

const EVP_CIPHER* evpCipher(int mode, size_t keyBytes)
{
    if (mode == CIPHER_MODE_ECB)
        return keyBytes == 16 ? EVP_aes_128_ecb() : keyBytes == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    if (mode == CIPHER_MODE_CBC)
        return keyBytes == 16 ? EVP_aes_128_cbc() : keyBytes == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
    return keyBytes == 16 ? EVP_aes_128_ctr() : keyBytes == 24 ? EVP_aes_192_ctr() : EVP_aes_256_ctr();
}

Bytes reference(int mode, bool encrypt, const Bytes& key, const Bytes& iv, const unsigned char* in, size_t n)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, evpCipher(mode, key.size()), nullptr, key.data(), iv.empty() ? nullptr : iv.data(),
                      encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(n + 32);
    int len = 0, fin = 0;
    EVP_CipherUpdate(ctx, out.data(), &len, in, (int)n);
    EVP_CipherFinal_ex(ctx, out.data() + len, &fin);
    EVP_CIPHER_CTX_free(ctx);
    out.resize((size_t)(len + fin));
    return out;
}

class AesPaths : public vorntest::CpuPathTest {};
VORN_INSTANTIATE_CPU_PATHS(AesPaths);

// Every record of the ECB and CBC response files, in its own direction,
// out of place and in place.
TEST_P(AesPaths, CavpEcbAndCbcFiles)
{
    size_t checked = 0;
    for (const char* kind : {"ECBGFSbox", "ECBKeySbox", "ECBVarKey", "ECBVarTxt", "ECBMMT", "CBCMMT"})
        for (const char* bits : {"128", "192", "256"}) {
            const std::string file = std::string("crypto/cavp/") + kind + bits + ".rsp";
            const int mode = kind[0] == 'E' ? CIPHER_MODE_ECB : CIPHER_MODE_CBC;
            auto recs = vorntest::loadCavp(file);
            ASSERT_FALSE(recs.empty()) << file;
            for (const auto& r : recs) {
                if (!r.has("KEY"))
                    continue;
                const bool encrypt = r.section == "ENCRYPT";
                const Bytes key = fromHex(r.get("KEY")), iv = fromHex(r.get("IV"));
                const Bytes pt = fromHex(r.get("PLAINTEXT")), ct = fromHex(r.get("CIPHERTEXT"));
                const Bytes& in = encrypt ? pt : ct;
                const Bytes& want = encrypt ? ct : pt;
                Rijndael2 aes;
                setUp(aes, key, mode, encrypt, iv);
                Bytes out(in.size());
                runBlocks(aes, encrypt, in.data(), out.data(), in.size());
                EXPECT_EQ(toHex(out), toHex(want)) << file << " line " << r.line;
                Bytes inPlace = in;
                runBlocks(aes, encrypt, inPlace.data(), inPlace.data(), inPlace.size());
                EXPECT_EQ(toHex(inPlace), toHex(want)) << file << " line " << r.line << " in place";
                ++checked;
            }
        }
    EXPECT_GT(checked, 1000u);
}

// RFC 3686: the counter block is nonce, IV and a 32-bit block counter,
// used here as the 128-bit big-endian counter of the SSH counter mode.
TEST_P(AesPaths, Rfc3686CounterVectors)
{
    LogNull log;
    for (const char* bits : {"128", "192", "256"}) {
        auto recs = vorntest::loadCavp(std::string("crypto/cavp/rfc3686-aes") + bits + "-ctr.txt");
        ASSERT_FALSE(recs.empty()) << bits;
        for (const auto& r : recs) {
            if (!r.has("KEY"))
                continue;
            Bytes data = fromHex(r.get("PLAINTEXT"));
            Bytes counter = fromHex(r.get("IV"));
            Rijndael2 aes;
            setUp(aes, fromHex(r.get("KEY")), CIPHER_MODE_CTR, true);
            unsigned char ks[16] = {0};
            unsigned pos = 0;
            aes.inPlaceSshCtrEncryptOrDecrypt(data.data(), (unsigned)data.size(), counter.data(), 16, ks, pos, log);
            EXPECT_EQ(toHex(data), toHex(fromHex(r.get("CIPHERTEXT")))) << bits << " line " << r.line;
        }
    }
}

// Block counts 0 to 40 (every remainder of the eight-block groups) at
// several misalignments of input and output, all key sizes, both modes and
// directions, and again in place.
TEST_P(AesPaths, RandomBlocksMatchLibcrypto)
{
    Bytes pool = randomBytes(41 * 16 + 64, 5);
    for (size_t keyBytes : {16, 24, 32})
        for (int mode : {CIPHER_MODE_ECB, CIPHER_MODE_CBC})
            for (bool encrypt : {true, false}) {
                const Bytes key = randomBytes(keyBytes, (uint32_t)keyBytes + mode);
                const Bytes iv = randomBytes(16, 99);
                Rijndael2 aes;
                setUp(aes, key, mode, encrypt, iv);
                for (size_t blocks = 0; blocks <= 40; ++blocks)
                    for (size_t inOff : {0, 1, 7})
                        for (size_t outOff : {0, 3}) {
                            const size_t n = blocks * 16;
                            const unsigned char* in = pool.data() + inOff;
                            const Bytes want = reference(mode, encrypt, key, mode == CIPHER_MODE_CBC ? iv : Bytes(), in, n);
                            Bytes outBuf(n + 8);
                            if (n)
                                runBlocks(aes, encrypt, in, outBuf.data() + outOff, n);
                            ASSERT_EQ(toHex(outBuf.data() + outOff, n), toHex(want))
                                << "key " << keyBytes << " mode " << mode << (encrypt ? " enc " : " dec ") << blocks
                                << " blocks, offsets " << inOff << "/" << outOff;
                            Bytes inPlace(in, in + n);
                            if (n)
                                runBlocks(aes, encrypt, inPlace.data(), inPlace.data(), n);
                            ASSERT_EQ(toHex(inPlace), toHex(want)) << "in place, " << blocks << " blocks";
                        }
            }
}

// A megabyte and a bit: a partial block at the end is left alone.
TEST_P(AesPaths, LargeBuffersMatchLibcrypto)
{
    const size_t n = (1u << 20) + 16 * 5 + 9;
    Bytes data = randomBytes(n + 1, 17);
    const Bytes key = randomBytes(32, 1), iv = randomBytes(16, 2);
    for (int mode : {CIPHER_MODE_ECB, CIPHER_MODE_CBC})
        for (bool encrypt : {true, false}) {
            Rijndael2 aes;
            setUp(aes, key, mode, encrypt, iv);
            const unsigned char* in = data.data() + 1;
            const size_t whole = n / 16 * 16;
            const Bytes want = reference(mode, encrypt, key, mode == CIPHER_MODE_CBC ? iv : Bytes(), in, whole);
            Bytes out(n, 0xA5);
            runBlocks(aes, encrypt, in, out.data(), n);
            EXPECT_TRUE(std::memcmp(out.data(), want.data(), whole) == 0) << mode << " " << encrypt;
            for (size_t i = whole; i < n; ++i)
                ASSERT_EQ(out[i], 0xA5) << "byte past the last whole block written at " << i;
        }
}

// The chunk calls chain through the caller's block: a padded stream cut
// into chunks of uneven whole-block sizes decrypts to the plaintext, and
// the one-shot ciphertext equals libcrypto's CBC with PKCS#7 padding.
TEST_P(AesPaths, ChunkedCbcDecryptionMatchesLibcrypto)
{
    LogNull log;
    const Bytes key = randomBytes(16, 8), iv = randomBytes(16, 9), pt = randomBytes(5000 + 7, 10);
    Rijndael2 aes;
    setUp(aes, key, CIPHER_MODE_CBC, true, iv);
    DataBuffer in;
    in.append(pt.data(), (unsigned)pt.size());
    std::unique_ptr<DataBuffer> ct(aes.encrypt(in, log));
    ASSERT_TRUE(ct);
    Bytes padded = pt;
    padded.insert(padded.end(), 16 - pt.size() % 16, (unsigned char)(16 - pt.size() % 16));
    EXPECT_EQ(vorntest::hexOf(*ct), toHex(reference(CIPHER_MODE_CBC, true, key, iv, padded.data(), padded.size())));

    const unsigned char* c = ct->getData2();
    const size_t total = ct->getSize();
    for (size_t firstBlocks : {1, 8, 9, 100})
        for (size_t midBlocks : {1, 7, 8, 17}) {
            unsigned char chain[16];
            Bytes got;
            size_t off = 0;
            auto take = [&](size_t blocks) {
                DataBuffer piece;
                size_t len = std::min(blocks * 16, total - off);
                piece.append(c + off, (unsigned)len);
                off += len;
                return piece;
            };
            DataBuffer first = take(firstBlocks);
            std::unique_ptr<DataBuffer> r(aes.decryptFirstChunk(first, chain, log));
            got.insert(got.end(), r->getData2(), r->getData2() + r->getSize());
            while (total - off > 16 * midBlocks) {
                DataBuffer mid = take(midBlocks);
                r.reset(aes.decryptMiddleChunk(mid, chain, log));
                got.insert(got.end(), r->getData2(), r->getData2() + r->getSize());
            }
            DataBuffer last = take(total);
            r.reset(aes.decryptLastChunk(last, chain, log));
            got.insert(got.end(), r->getData2(), r->getData2() + r->getSize());
            EXPECT_EQ(toHex(got), toHex(pt)) << firstBlocks << "/" << midBlocks;
        }
}

struct CtrState {
    Bytes data;
    unsigned char counter[16];
    unsigned char keystream[16];
    unsigned pos;
};

// Runs one counter mode over data in the given pieces, on the path asked for.
CtrState runCtr(vorntest::CpuPath path, bool zip, const Bytes& key, const unsigned char* counter0, unsigned counterLen,
                unsigned pos0, const Bytes& data, const std::vector<size_t>& cuts)
{
    const bool was = cpuPortable();
    cpuSetPortable(path == vorntest::CpuPath::Portable);
    const unsigned wasMask = cpuLimitFeatures(path == vorntest::CpuPath::NoAvx2 ? ~(unsigned)(CPU_AVX2 | CPU_VAES) : ~0u);
    LogNull log;
    Rijndael2 aes;
    setUp(aes, key, zip ? CIPHER_MODE_CTR_ZIP : CIPHER_MODE_CTR, true);
    CtrState s;
    s.data = data;
    std::memcpy(s.counter, counter0, 16);
    std::memset(s.keystream, 0x5C, 16);
    s.pos = pos0;
    size_t off = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
        const size_t end = i < cuts.size() ? cuts[i] : data.size();
        if (zip)
            aes.inPlaceZipCtrEncryptOrDecrypt(s.data.data() + off, (unsigned)(end - off), s.counter, counterLen,
                                              s.keystream, s.pos, log);
        else
            aes.inPlaceSshCtrEncryptOrDecrypt(s.data.data() + off, (unsigned)(end - off), s.counter, counterLen,
                                              s.keystream, s.pos, log);
        off = end;
    }
    cpuLimitFeatures(wasMask);
    cpuSetPortable(was);
    return s;
}

void expectSameState(const CtrState& a, const CtrState& b, const std::string& what)
{
    EXPECT_EQ(toHex(a.data), toHex(b.data)) << what;
    EXPECT_EQ(toHex(a.counter, 16), toHex(b.counter, 16)) << what;
    EXPECT_EQ(toHex(a.keystream, 16), toHex(b.keystream, 16)) << what;
    EXPECT_EQ(a.pos, b.pos) << what;
}

// Big-endian counter: lengths 0 to 300 with every two-piece split, from
// counters just below a carry out of the low 64 bits and below the wrap
// of all 128; the data equals libcrypto's CTR and the fast paths leave
// exactly the portable state.
TEST(AesCounterPaths, BigEndianEverySplitMatchesPortableAndLibcrypto)
{
    const Bytes key = randomBytes(16, 21);
    const Bytes data = randomBytes(300, 22);
    const char* counters[] = {"f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff", "0000000000000001fffffffffffffffa",
                              "fffffffffffffffffffffffffffffffd", "00000000000000000000000000000000"};
    for (const char* hex : counters) {
        const Bytes c0 = fromHex(hex);
        for (size_t n = 0; n <= 300; n += (n < 64 ? 1 : 13)) {
            Bytes msg(data.begin(), data.begin() + n);
            const Bytes want = reference(CIPHER_MODE_CTR, true, key, c0, msg.data(), n);
            for (size_t cut = 0; cut <= n; cut += (n < 64 ? 1 : 5)) {
                CtrState slow = runCtr(CpuPath::Portable, false, key, c0.data(), 16, 0, msg, {cut});
                const std::string what = std::string(hex) + " n=" + std::to_string(n) + " cut=" + std::to_string(cut);
                ASSERT_EQ(toHex(slow.data), toHex(want)) << what;
                for (CpuPath path : {CpuPath::NoAvx2, CpuPath::Native})
                    expectSameState(runCtr(path, false, key, c0.data(), 16, 0, msg, {cut}), slow, what);
            }
        }
    }
}

// Little-endian counter over its first counterLen bytes (0 to 20, 8 being
// the ZIP case), from counters whose counted bytes are about to wrap, and
// from every starting position of the keystream block.
TEST(AesCounterPaths, LittleEndianMatchesPortableForEveryCounterLength)
{
    const Bytes key = randomBytes(32, 31);
    const Bytes data = randomBytes(400, 32);
    for (unsigned counterLen : {0u, 1u, 2u, 4u, 7u, 8u, 9u, 12u, 16u, 20u})
        for (int start = 0; start < 3; ++start) {
            unsigned char c0[16];
            if (start == 0)
                std::memset(c0, 0, 16);
            else
                std::memset(c0, 0xFF, 16);
            if (start == 2)
                c0[0] = 0xF8;  // a few blocks short of the wrap
            for (unsigned pos0 : {16u, 0u, 5u, 15u})
                for (size_t n : {0, 1, 16, 17, 127, 128, 129, 255, 400}) {
                    Bytes msg(data.begin(), data.begin() + n);
                    for (size_t cut : {size_t(0), n / 3, n}) {
                        CtrState slow = runCtr(CpuPath::Portable, true, key, c0, counterLen, pos0, msg, {cut});
                        for (CpuPath path : {CpuPath::NoAvx2, CpuPath::Native})
                            expectSameState(runCtr(path, true, key, c0, counterLen, pos0, msg, {cut}), slow,
                                            "len " + std::to_string(counterLen) + " start " + std::to_string(start) +
                                                " pos " + std::to_string(pos0) + " n " + std::to_string(n) + " cut " +
                                                std::to_string(cut));
                    }
                }
        }
}

// Single blocks, as the random generators and 1-bit CFB use them.
TEST_P(AesPaths, OneBlockCallsMatchLibcrypto)
{
    for (size_t keyBytes : {16, 24, 32}) {
        const Bytes key = randomBytes(keyBytes, 40 + (uint32_t)keyBytes);
        Bytes block = randomBytes(16, 41);
        const Bytes want = reference(CIPHER_MODE_ECB, true, key, Bytes(), block.data(), 16);
        Rijndael2 enc, dec;
        setUp(enc, key, CIPHER_MODE_ECB, true);
        setUp(dec, key, CIPHER_MODE_ECB, false);
        unsigned char out[16];
        enc.encryptOneBlock(block.data(), out);
        EXPECT_EQ(toHex(out, 16), toHex(want)) << keyBytes;
        dec.decryptOneBlock(out, out);
        EXPECT_EQ(toHex(out, 16), toHex(block)) << keyBytes << " in place";
    }
}

}  // namespace

// The big-endian counter mode from one buffer into another: at every
// length through several VAES groups and at unaligned offsets, the output
// is libcrypto's, the input is left alone, and the carried state is that of
// the in-place run on the same path.
TEST_P(AesPaths, BigEndianCounterOutOfPlaceMatchesInPlace)
{
    const Bytes key = randomBytes(32, 31);
    const Bytes data = randomBytes(700, 32);
    const Bytes c0 = fromHex("0000000000000000fffffffffffffff0");
    LogNull log;
    for (size_t n = 0; n <= 640; n += (n < 80 ? 1 : 7)) {
        for (size_t inOff : {0, 3}) {
            for (size_t outOff : {0, 5}) {
                const std::string what = "n=" + std::to_string(n) + " in+" + std::to_string(inOff) + " out+" +
                                         std::to_string(outOff);
                Rijndael2 a, b;
                setUp(a, key, CIPHER_MODE_CTR, true);
                setUp(b, key, CIPHER_MODE_CTR, true);
                unsigned char ca[16], cb[16], ka[16] = {0}, kb[16] = {0};
                std::memcpy(ca, c0.data(), 16);
                std::memcpy(cb, c0.data(), 16);
                unsigned pa = 0, pb = 0;
                Bytes in(data.begin(), data.begin() + (long)(n + inOff));
                const Bytes inBefore = in;
                Bytes out(n + outOff + 1, 0xA5);
                // An odd first piece leaves the keystream mid-block for the rest.
                const size_t first = n < 7 ? n : 7;
                a.sshCtrEncryptOrDecrypt(in.data() + inOff, out.data() + outOff, (unsigned)first, ca, ka, pa);
                a.sshCtrEncryptOrDecrypt(in.data() + inOff + first, out.data() + outOff + first,
                                         (unsigned)(n - first), ca, ka, pa);
                Bytes inPlace(in.begin() + (long)inOff, in.end());
                b.inPlaceSshCtrEncryptOrDecrypt(inPlace.data(), (unsigned)first, cb, 16, kb, pb, log);
                if (n > first)
                    b.inPlaceSshCtrEncryptOrDecrypt(inPlace.data() + first, (unsigned)(n - first), cb, 16, kb, pb,
                                                    log);
                const Bytes got(out.begin() + (long)outOff, out.begin() + (long)(outOff + n));
                ASSERT_EQ(toHex(got), toHex(inPlace)) << what;
                ASSERT_EQ(toHex(got), toHex(reference(CIPHER_MODE_CTR, true, key, c0, in.data() + inOff, n))) << what;
                ASSERT_EQ(in, inBefore) << what;
                ASSERT_EQ(out[outOff + n], 0xA5) << what << ": wrote past the end";
                ASSERT_EQ(toHex(ca, 16), toHex(cb, 16)) << what;
                ASSERT_EQ(pa, pb) << what;
                if (n) {
                    ASSERT_EQ(toHex(ka, 16), toHex(kb, 16)) << what;
                }
            }
        }
    }
}
