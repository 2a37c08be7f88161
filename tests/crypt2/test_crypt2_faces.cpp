// The public C++ faces of Crypt2: members reach the implementation with the
// LastMethodSuccess rules of the class, the text twins, the Async twins with
// their task bodies, copies without an implementation, the wide face, the
// callback bridge, and one face shared by several threads.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "VnBaseProgress.h"
#include "VnBaseProgressW.h"
#include "VnByteData.h"
#include "VnCrypt2.h"
#include "VnCrypt2W.h"
#include "VnString.h"
#include "VnTask.h"
#include "VnTaskW.h"
#include "VornTestSupport.h"

namespace {

std::string bytesText(VnByteData& b) { return std::string(reinterpret_cast<const char*>(b.getData()), b.getSize()); }

void writeString(const std::string& path, const std::string& s)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
}

class Counting : public VnBaseProgress {
public:
    ~Counting() override { detachProgressImpl(); }
    void PercentDone(int pct, bool*) override
    {
        last = pct;
        ++percents;
    }
    int percents = 0;
    int last = -1;
};

int g_wideDeleted = 0;
class CountingW : public VnBaseProgressW {
public:
    ~CountingW() override
    {
        ++g_wideDeleted;
        detachProgressImpl();
    }
};

class Crypt2FacesTest : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("crypt2faces"); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string path(const char* name) const { return dir + "/" + name; }
    std::string dir;
};

TEST_F(Crypt2FacesTest, EncryptAndDecryptThroughTheFace)
{
    VnCrypt2 c;
    c.put_CryptAlgorithm("aes");
    c.put_KeyLength(256);
    c.SetEncodedKey("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "hex");
    EXPECT_TRUE(c.get_LastMethodSuccess());
    c.SetEncodedIV("000102030405060708090a0b0c0d0e0f", "hex");
    c.put_EncodingMode("hex");
    c.put_Charset("utf-8");
    const char* enc = c.encryptStringENC("The quick brown fox");
    ASSERT_NE(enc, nullptr);
    std::string cipher = enc;
    EXPECT_TRUE(c.get_LastMethodSuccess());
    VnString back;
    ASSERT_TRUE(c.DecryptStringENC(cipher.c_str(), back));
    EXPECT_STREQ(back.getUtf8(), "The quick brown fox");
    EXPECT_STREQ(c.decryptStringENC(cipher.c_str()), "The quick brown fox");

    // The three text forms of GetEncodedIV agree.
    std::string a = c.getEncodedIV("hex"), b = c.encodedIV("hex");
    VnString s;
    ASSERT_TRUE(c.GetEncodedIV("hex", s));
    EXPECT_EQ(a, s.getUtf8());
    EXPECT_EQ(b, s.getUtf8());
    EXPECT_EQ(a, "000102030405060708090A0B0C0D0E0F");

    // A wrong key: failure, and the returning form gives null.
    c.SetEncodedKey("ff0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "hex");
    EXPECT_EQ(c.decryptStringENC(cipher.c_str()), nullptr);
    EXPECT_FALSE(c.get_LastMethodSuccess());

    // Properties round trip; SecretKey through bytes and raw pointers.
    VnByteData key;
    const unsigned char raw[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    c.SetSecretKey(raw, 16);
    EXPECT_TRUE(c.get_LastMethodSuccess());
    c.get_SecretKey(key);
    EXPECT_EQ(key.getSize(), 16u);
    c.put_PaddingScheme(3);
    EXPECT_EQ(c.get_PaddingScheme(), 3);
    EXPECT_STREQ(c.cryptAlgorithm(), "aes");
    EXPECT_EQ(c.get_BlockSize(), 16);
    EXPECT_STREQ(c.encodeBytes(raw, 3, "hex"), "090807");
}

TEST_F(Crypt2FacesTest, LastMethodSuccessRules)
{
    VnCrypt2 c;
    VnByteData data;
    data.append2("123456789", 9);
    c.put_LastMethodSuccess(true);
    EXPECT_EQ(c.CrcBytes("crc32", data), 0xCBF43926ul);
    EXPECT_FALSE(c.get_LastMethodSuccess()) << "a CRC is a value, not a success";
    writeString(path("f"), "123456789");
    c.put_LastMethodSuccess(true);
    EXPECT_EQ(c.CrcFile("crc32", path("f").c_str()), 0xCBF43926ul);
    EXPECT_FALSE(c.get_LastMethodSuccess());

    c.put_LastMethodSuccess(false);
    c.RandomizeIV();
    EXPECT_TRUE(c.get_LastMethodSuccess());
    c.put_LastMethodSuccess(false);
    c.SetSecretKeyViaPassword("pass");
    EXPECT_TRUE(c.get_LastMethodSuccess());
    // An argument without an implementation fails without a call.
    VnByteData out;
    EXPECT_TRUE(c.HashBytes(data, out));
    EXPECT_TRUE(c.get_LastMethodSuccess());
    EXPECT_EQ(out.getSize(), 20u);
}

TEST_F(Crypt2FacesTest, AsyncTwins)
{
    VnCrypt2 c;
    writeString(path("in"), std::string(100000, 'q'));
    c.put_LastMethodSuccess(true);
    VnTask* h = c.HashFileAsync(path("in").c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(c.get_LastMethodSuccess()) << "the twin leaves the flag as it was";
    std::string log = c.lastErrorText();
    EXPECT_NE(log.find("HashFileAsync"), std::string::npos);
    EXPECT_NE(log.find("Success."), std::string::npos);
    ASSERT_TRUE(h->Run());
    ASSERT_TRUE(h->Wait(20000));
    VnByteData digest;
    ASSERT_TRUE(h->GetResultBytes(digest));
    EXPECT_EQ(digest.getSize(), 20u);
    delete h;

    c.put_EncodingMode("hex");
    VnTask* he = c.HashFileENCAsync(path("in").c_str());
    ASSERT_NE(he, nullptr);
    ASSERT_TRUE(he->Run());
    ASSERT_TRUE(he->Wait(20000));
    VnString hex;
    ASSERT_TRUE(he->GetResultString(hex));
    EXPECT_EQ(std::string(hex.getUtf8()).size(), 40u);
    delete he;

    VnTask* crc = c.CrcFileAsync("crc32", path("in").c_str());
    ASSERT_NE(crc, nullptr);
    ASSERT_TRUE(crc->Run());
    ASSERT_TRUE(crc->Wait(20000));
    VnByteData inBytes;
    inBytes.append2(std::string(100000, 'q').data(), 100000);
    EXPECT_EQ((unsigned long)(unsigned)crc->GetResultInt(), c.CrcBytes("x", inBytes));
    delete crc;

    c.SetEncodedKey("00112233445566778899aabbccddeeff", "hex");
    VnTask* e = c.VnEncryptFileAsync(path("in").c_str(), path("enc").c_str());
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->Run());
    ASSERT_TRUE(e->Wait(20000));
    EXPECT_TRUE(e->GetResultBool());
    delete e;
    VnTask* d = c.VnDecryptFileAsync(path("enc").c_str(), path("back").c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->Run());
    ASSERT_TRUE(d->Wait(20000));
    EXPECT_TRUE(d->GetResultBool());
    delete d;
    EXPECT_EQ(vorntest::readFile(path("back")).size(), 100000u);

    // The wide face's twins.
    VnCrypt2W w;
    std::wstring wpath(path("in").begin(), path("in").end());
    VnTaskW* wt = w.HashFileAsync(wpath.c_str());
    ASSERT_NE(wt, nullptr);
    ASSERT_TRUE(wt->Run());
    ASSERT_TRUE(wt->Wait(20000));
    VnByteData wd;
    ASSERT_TRUE(wt->GetResultBytes(wd));
    EXPECT_EQ(bytesText(wd), bytesText(digest));
    delete wt;
}

TEST_F(Crypt2FacesTest, CopiesHaveNoImplementation)
{
    VnCrypt2 c;
    VnCrypt2 copy(c);
    VnByteData data, out;
    data.append2("abc", 3);
    EXPECT_FALSE(copy.HashBytes(data, out));
    EXPECT_EQ(copy.encryptStringENC("x"), nullptr);
    EXPECT_EQ(copy.CrcBytes("crc", data), 0ul);
    EXPECT_EQ(copy.HashFileAsync("/nonexistent"), nullptr);
    EXPECT_EQ(copy.VnEncryptFileAsync("a", "b"), nullptr);
    EXPECT_EQ(copy.get_KeyLength(), 0);
    VnString s;
    s.append("kept");
    copy.get_CryptAlgorithm(s);
    EXPECT_STREQ(s.getUtf8(), "kept");
    // dispose leaves the original usable.
    c.dispose();
    EXPECT_TRUE(c.HashBytes(data, out));
}

TEST_F(Crypt2FacesTest, CallbacksProgressAndOwnership)
{
    writeString(path("in"), std::string(3000000, 'z'));
    VnCrypt2 c;
    c.SetEncodedKey("00112233445566778899aabbccddeeff", "hex");
    {
        Counting cb;
        c.put_EventCallbackObject(&cb);
        EXPECT_EQ(c.get_EventCallbackObject(), &cb);
        ASSERT_TRUE(c.VnEncryptFile(path("in").c_str(), path("enc").c_str()));
        EXPECT_EQ(cb.last, 100);
        EXPECT_GT(cb.percents, 1);
    }
    EXPECT_EQ(c.get_EventCallbackObject(), nullptr) << "the callback object went away";
    ASSERT_TRUE(c.VnDecryptFile(path("enc").c_str(), path("back").c_str()));

    g_wideDeleted = 0;
    {
        VnCrypt2W owns(true);
        owns.put_EventCallbackObject(new CountingW());
    }
    EXPECT_EQ(g_wideDeleted, 1);
    CountingW kept;
    {
        VnCrypt2W borrows(false);
        borrows.put_EventCallbackObject(&kept);
    }
    EXPECT_EQ(g_wideDeleted, 1);
    VnCrypt2W w;
    w.put_Charset(L"utf-8");
    w.put_EncodingMode(L"base64");
    w.SetEncodedKey(L"00112233445566778899aabbccddeeff", L"hex");
    const wchar_t* enc = w.encryptStringENC(L"gr\u00fc\u00df");
    ASSERT_NE(enc, nullptr);
    std::wstring cipher = enc;
    EXPECT_EQ(std::wstring(w.decryptStringENC(cipher.c_str())), L"gr\u00fc\u00df");
}

// One face used by several threads: each call holds the object's lock, and
// LastMethodSuccess is written outside it.
TEST_F(Crypt2FacesTest, SharedBetweenThreads)
{
    VnCrypt2 c;
    c.SetEncodedKey("00112233445566778899aabbccddeeff", "hex");
    c.put_EncodingMode("base64");
    c.put_Charset("utf-8");
    std::vector<std::thread> threads;
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&c, &good, t] {
            for (int i = 0; i < 50; ++i) {
                std::string msg = "message " + std::to_string(t) + "/" + std::to_string(i);
                VnString enc, back;
                if (!c.EncryptStringENC(msg.c_str(), enc)) continue;
                if (c.DecryptStringENC(enc.getUtf8(), back) && msg == back.getUtf8()) ++good[t];
                VnByteData data, digest;
                data.append2(msg.data(), msg.size());
                c.HashBytes(data, digest);
                c.get_LastMethodSuccess();
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(good[t], 50) << t;
}

}  // namespace
