// The two ZIP ciphers as streaming transforms. Traditional encryption: the
// key schedule, the 12-byte header and its check byte (CRC or DOS time).
// WinZip AES: PBKDF2-HMAC-SHA1 and HMAC-SHA1 against RFC 6070 and RFC 2202,
// a whole encrypted member against python's hashlib, hmac and cryptography
// computing the AE-2 layout from the same salt, data fed in any split, and
// the verifier, code and length checks.
#include <gtest/gtest.h>

#include <cstring>

#include "archive/PwdProtect.h"
#include "archive/WinZipAes.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "io/MemoryDataSource.h"
#include "io/OutputDataBuffer.h"
#include "RecordingLog.h"
#include "zip_test_util.h"

using namespace ziptest;

namespace {

TEST(PwdProtect, EmptyPasswordKeysTheInitialValues)
{
    PwdProtect p;
    XS pw("");
    LogNull nl;
    p.initKeys("ansi", pw, nl);
    EXPECT_EQ(p.m_key0, 0x12345678u);
    EXPECT_EQ(p.m_key1, 0x23456789u);
    EXPECT_EQ(p.m_key2, 0x34567890u);
}

TEST(PwdProtect, HeaderCarriesTheCrcCheckBytes)
{
    LogNull nl;
    XS pw("secret");
    PwdProtect enc;
    unsigned char h[12];
    enc.cryptHeader("ansi", pw, 0xAABBCCDD, h, nl);
    PwdProtect dec;
    dec.initKeys("ansi", pw, nl);
    unsigned char plain[12];
    std::memcpy(plain, h, 12);
    dec._transformDecode(plain, 12, nl);
    EXPECT_EQ(plain[10], 0xBB);
    EXPECT_EQ(plain[11], 0xAA);
    PwdProtect chk;
    chk.initKeys("ansi", pw, nl);
    EXPECT_TRUE(chk.checkPassword(h, 0, 0xAABBCCDD, false, nl));
    // The ten filler bytes are fresh for each header, and the one check
    // byte lets a wrong password through about once in 256 headers: over
    // 20000 of them it passes about 78 (outside 20 to 160 with a chance
    // under 1e-13; a two-byte check would pass almost none) and is refused,
    // with the header in the log, by the rest.
    XS bad("Secret");
    int passed = 0;
    unsigned char refused[12] = {0};
    for (int i = 0; i < 20000; ++i) {
        PwdProtect e;
        unsigned char hh[12];
        e.cryptHeader("ansi", pw, 0xAABBCCDD, hh, nl);
        PwdProtect wrong;
        wrong.initKeys("ansi", bad, nl);
        if (wrong.checkPassword(hh, 0, 0xAABBCCDD, false, nl))
            ++passed;
        else
            std::memcpy(refused, hh, 12);
    }
    EXPECT_GT(passed, 20);
    EXPECT_LT(passed, 160);
    PwdProtect wrong;
    wrong.initKeys("ansi", bad, nl);
    RecordingLog rl;
    rl.m_verbose = true;
    EXPECT_FALSE(wrong.checkPassword(refused, 0, 0xAABBCCDD, false, rl));
    EXPECT_TRUE(rl.contains("PwdProtectData"));
}

TEST(PwdProtect, DescriptorMembersCheckTheDosTime)
{
    LogNull nl;
    XS pw("pw");
    for (unsigned char last : {0x6A, 0x6B}) {
        PwdProtect enc;
        enc.initKeys("ansi", pw, nl);
        unsigned char h[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, last};
        enc._transformEncode(h, 12, nl);
        PwdProtect dec;
        dec.initKeys("ansi", pw, nl);
        EXPECT_EQ(dec.checkPassword(h, 0x6A21, 0xFFFFFFFF, true, nl), last == 0x6A) << int(last);
    }
}

TEST(PwdProtect, ChunkedStreamRoundTrips)
{
    LogNull nl;
    XS pw("chunks");
    Bytes data = pseudoRandom(1000, 9);
    Bytes whole = data;
    PwdProtect a;
    a.initKeys("ansi", pw, nl);
    a._transformEncode(whole.data(), static_cast<unsigned>(whole.size()), nl);
    PwdProtect b;
    b.initKeys("ansi", pw, nl);
    size_t pos = 0;
    for (size_t step : {1u, 7u, 300u, 692u}) {
        b._transformDecode(whole.data() + pos, static_cast<unsigned>(step), nl);
        pos += step;
    }
    EXPECT_EQ(whole, data);
}

std::string hexOf(const unsigned char* p, size_t n)
{
    return vorntest::toHex(p, n);
}

TEST(WinZipAesPrimitives, Pbkdf2MatchesRfc6070)
{
    struct Case {
        const char* pw;
        const char* salt;
        unsigned int iterations;
        const char* dk;
    } cases[] = {
        {"password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
        {"password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
        {"password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
    };
    LogNull nl;
    for (const Case& c : cases) {
        const size_t n = std::strlen(c.dk) / 2;
        unsigned char out[32];
        ASSERT_TRUE(WinZipAes::ZipAes_derive_key(reinterpret_cast<const unsigned char*>(c.pw),
                                                 static_cast<unsigned>(std::strlen(c.pw)),
                                                 reinterpret_cast<const unsigned char*>(c.salt),
                                                 static_cast<unsigned>(std::strlen(c.salt)), c.iterations, out,
                                                 static_cast<unsigned>(n), nl, false));
        EXPECT_EQ(hexOf(out, n), c.dk) << c.pw << " " << c.iterations;
    }
}

TEST(WinZipAesPrimitives, HmacSha1MatchesRfc2202InPieces)
{
    struct Case {
        Bytes key;
        std::string data;
        const char* mac;
    } cases[] = {
        {Bytes(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {toBytes("Jefe"), "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {Bytes(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    };
    for (const Case& c : cases) {
        ZipAesHmac_Context cx;
        WinZipAes::ZipAes_hmac_sha1_begin(cx);
        const size_t half = c.key.size() / 2;
        WinZipAes::ZipAes_hmac_sha1_key(c.key.data(), static_cast<unsigned>(half), cx);
        WinZipAes::ZipAes_hmac_sha1_key(c.key.data() + half, static_cast<unsigned>(c.key.size() - half), cx);
        const unsigned char* d = reinterpret_cast<const unsigned char*>(c.data.data());
        WinZipAes::ZipAes_hmac_sha1_data(d, 3, cx);
        WinZipAes::ZipAes_hmac_sha1_data(d + 3, static_cast<unsigned>(c.data.size() - 3), cx);
        unsigned char mac[20];
        WinZipAes::ZipAes_hmac_sha1_end(mac, 20, cx);
        EXPECT_EQ(hexOf(mac, 20), c.mac) << c.data;
    }
}

// Encrypts data as one member's stored bytes: salt, verifier, cipher text
// (fed in the given pieces), code.
Bytes encryptMember(const std::string& password, unsigned int keyBits, const Bytes& data,
                    const std::vector<size_t>& pieces)
{
    DataBuffer out;
    OutputDataBuffer sink(&out);
    LogNull nl;
    WinZipAes* aes = WinZipAes::createNewObject();
    XS pw(password);
    EXPECT_TRUE(aes->wzEncryptInit(pw, keyBits, sink, nullptr, nl));
    sink.setEncoder(aes);
    size_t pos = 0;
    for (size_t p : pieces) {
        sink.writeUBytes(data.data() + pos, static_cast<unsigned>(p), nullptr, nl);
        pos += p;
    }
    sink.dropEncoder();
    EXPECT_TRUE(aes->wzEncryptFinalize(sink, nullptr, nl, false));
    delete aes;
    return Bytes(out.getData2(), out.getData2() + out.getSize());
}

TEST(WinZipAesMember, MatchesPythonForEveryKeyLength)
{
    std::string dir = vorntest::makeTempDir("vn-zipaes");
    Bytes data = pseudoRandom(5000, 3);
    writeFileBytes(dir + "/plain", data);
    // The password's bytes are those of the process ANSI code page.
    XS pwText("p\xC3\xA4ss");
    writeFileBytes(dir + "/pw", Bytes(pwText.getAnsi(), pwText.getAnsi() + pwText.getSizeAnsi()));
    for (unsigned int bits : {128u, 192u, 256u}) {
        Bytes member = encryptMember("p\xC3\xA4ss", bits, data, {5000});
        const size_t salt = bits == 256 ? 16 : (bits == 192 ? 12 : 8);
        ASSERT_EQ(member.size(), salt + 2 + data.size() + 10) << bits;
        writeFileBytes(dir + "/member", member);
        // The AE-2 layout from the same salt, computed independently.
        std::string code =
            "import hashlib, hmac\n"
            "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
            "m = open('" + dir + "/member','rb').read(); plain = open('" + dir + "/plain','rb').read()\n"
            "kl = " + std::to_string(bits / 8) + "; sl = " + std::to_string(salt) + "\n"
            "salt = m[:sl]\n"
            "dk = hashlib.pbkdf2_hmac('sha1', open('" + dir + "/pw','rb').read(), salt, 1000, 2*kl+2)\n"
            "enc = Cipher(algorithms.AES(dk[:kl]), modes.ECB()).encryptor()\n"
            "ks = b''.join(enc.update((i+1).to_bytes(16,'little')) for i in range((len(plain)+15)//16))\n"
            "ct = bytes(a ^ b for a, b in zip(plain, ks))\n"
            "mac = hmac.new(dk[kl:2*kl], ct, 'sha1').digest()[:10]\n"
            "print('ok' if m == salt + dk[2*kl:] + ct + mac else 'differs')\n";
        bool ok = false;
        std::string out = pyRun(dir, code, &ok);
        EXPECT_TRUE(ok) << out;
        EXPECT_EQ(out, "ok\n") << bits;
    }
    vorntest::removeTree(dir);
}

TEST(WinZipAesMember, SplitIntoPiecesGivesTheSameCipherText)
{
    // The salt is random, so the two members are compared after decryption
    // of each with its own keys: same plain text, and both codes verify.
    Bytes data = pseudoRandom(116, 5);
    for (const std::vector<size_t>& pieces : {std::vector<size_t>{116}, std::vector<size_t>{1, 15, 100}}) {
        Bytes member = encryptMember("pw", 256, data, pieces);
        MemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const char*>(member.data()),
                                static_cast<unsigned>(member.size() - 10));
        WinZipAes dec;
        XS pw("pw");
        RecordingLog log;
        bool bad = true;
        ASSERT_TRUE(dec.wzDecryptInit(src, pw, 256, nullptr, log, bad)) << log.text;
        EXPECT_FALSE(bad);
        Bytes plain(116);
        unsigned int got = 0;
        ASSERT_TRUE(src.readSource(reinterpret_cast<char*>(plain.data()), 116, got, nullptr, log));
        ASSERT_EQ(got, 116u);
        dec._transformDecode(plain.data(), 116, log);
        EXPECT_EQ(plain, data);
        EXPECT_TRUE(dec.wzDecryptFinalize(member.data() + member.size() - 10, log, false)) << log.text;
    }
}

TEST(WinZipAesMember, VerifierCodeAndLengthChecks)
{
    Bytes data = toBytes("authenticated data");
    XS right("right"), wrong("wrong");
    // The salt is fresh each time: in one draw in 65536 "wrong" has the
    // verifier of "right", which no 2-byte check can tell apart. Such a draw
    // is made again, so the refusal below holds for every run.
    Bytes member;
    for (;;) {
        member = encryptMember("right", 128, data, {data.size()});
        WinZipAes k;
        unsigned char v[2];
        LogNull nl;
        ASSERT_TRUE(k.fcrypt_init(1, reinterpret_cast<const unsigned char*>("wrong"), 5, member.data(), v, nl));
        if (v[0] != member[8] || v[1] != member[9])
            break;
    }
    RecordingLog log;
    bool bad = false;
    EXPECT_TRUE(WinZipAes::VerifyPassword(member.data(), static_cast<unsigned>(member.size()), right, 1, log, bad));
    EXPECT_FALSE(WinZipAes::VerifyPassword(member.data(), static_cast<unsigned>(member.size()), wrong, 1, log, bad));
    EXPECT_TRUE(bad);
    EXPECT_TRUE(log.contains("Invalid password for WinZip AES decryption"));

    log.clear();
    EXPECT_FALSE(WinZipAes::VerifyPassword(member.data(), 19, right, 1, log, bad));
    EXPECT_TRUE(log.contains("Not enough data for a WinZip AES entry (1)"));

    // Altered cipher text: the verifier still passes, the code does not.
    Bytes altered = member;
    altered[8 + 2 + 3] ^= 0x01;
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(altered.data()), static_cast<unsigned>(altered.size() - 10));
    WinZipAes dec;
    log.clear();
    ASSERT_TRUE(dec.wzDecryptInit(src, right, 128, nullptr, log, bad));
    Bytes buf(data.size());
    unsigned int got = 0;
    src.readSource(reinterpret_cast<char*>(buf.data()), static_cast<unsigned>(buf.size()), got, nullptr, log);
    dec._transformDecode(buf.data(), got, log);
    EXPECT_FALSE(dec.wzDecryptFinalize(altered.data() + altered.size() - 10, log, false));
    EXPECT_TRUE(log.contains("WZ AES authentication code mismatch."));

    // A password longer than 128 bytes cannot key the cipher.
    WinZipAes k;
    std::string longPw(129, 'x');
    unsigned char salt[16] = {0}, v[2];
    LogNull nl;
    EXPECT_FALSE(k.fcrypt_init(1, reinterpret_cast<const unsigned char*>(longPw.data()), 129, salt, v, nl));
    EXPECT_TRUE(k.fcrypt_init(1, reinterpret_cast<const unsigned char*>(longPw.data()), 128, salt, v, nl));
}

}  // namespace
