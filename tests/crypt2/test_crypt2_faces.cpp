// The public C++ faces of Crypt2: members reach the implementation with the
// LastMethodSuccess rules of the class, the text twins, the Async twins with
// their task bodies, faces without an implementation, the wide face, the
// callback bridge, and one face shared by several threads.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "FaceWithoutImpl.h"
#include "VnBaseProgress.h"
#include "VnBaseProgressW.h"
#include "SYSTEMTIME.h"
#include "SignerPki.h"
#include "VnByteData.h"
#include "VnCert.h"
#include "VnCertChain.h"
#include "VnCrypt2.h"
#include "VnCrypt2W.h"
#include "VnString.h"
#include "VnTask.h"
#include "VnTaskW.h"
#include "VnXmlCertVault.h"
#include "VornTestSupport.h"

namespace {

// Builds the string from pointer and size together, so zero bytes inside a cipher text or digest
// are kept and take part in comparisons.
std::string bytesText(VnByteData& b) { return std::string(reinterpret_cast<const char*>(b.getData()), b.getSize()); }

// Returns void because ASSERT_NE may be used only in void functions. The mode "wb" writes the
// bytes as given and replaces an earlier file of the same name.
void writeString(const std::string& path, const std::string& s)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
}

// Stands in for an application's callback object: it records the last percentage and the number of
// events, which the callback test reads after the call.
class Counting : public VnBaseProgress {
public:
    // The body runs before the base destructor, so the detach happens while the object is still
    // whole. The callback test destroys this object before the VnCrypt2 that points to it and
    // expects that pointer to read back as null.
    ~Counting() override { detachProgressImpl(); }
    void PercentDone(int pct, bool*) override
    {
        last = pct;
        ++percents;
    }
    int percents = 0;
    // Starts at -1, a value outside 0 to 100, so that no event at all can be told from an event
    // with 0.
    int last = -1;
};

// Counts destructor runs. It is a global because the test has to read it after the object itself
// is gone, and the test sets it to 0 before it counts.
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
    // Each test gets a new fixture and so its own directory. Names such as "in" or "enc" can be
    // used again in another test without a clash.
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
    // 64 hex digits are 32 bytes, which matches the KeyLength of 256 bits set just before.
    c.SetEncodedKey("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "hex");
    EXPECT_TRUE(c.get_LastMethodSuccess());
    c.SetEncodedIV("000102030405060708090a0b0c0d0e0f", "hex");
    c.put_EncodingMode("hex");
    c.put_Charset("utf-8");
    const char* enc = c.encryptStringENC("The quick brown fox");
    ASSERT_NE(enc, nullptr);
    // Copied into a string of the test's own before further members of c are called, since the
    // returned pointer is not the test's to free or to keep.
    std::string cipher = enc;
    EXPECT_TRUE(c.get_LastMethodSuccess());
    VnString back;
    ASSERT_TRUE(c.DecryptStringENC(cipher.c_str(), back));
    EXPECT_STREQ(back.getUtf8(), "The quick brown fox");
    // The returning form gives the text itself or null, while the form above gives a bool and
    // fills an output argument. Both have to yield the same plaintext.
    EXPECT_STREQ(c.decryptStringENC(cipher.c_str()), "The quick brown fox");

    // The three text forms of GetEncodedIV agree.
    std::string a = c.getEncodedIV("hex"), b = c.encodedIV("hex");
    VnString s;
    ASSERT_TRUE(c.GetEncodedIV("hex", s));
    EXPECT_EQ(a, s.getUtf8());
    EXPECT_EQ(b, s.getUtf8());
    // The IV was set with lower-case digits and comes back in upper case: the hex encoder writes A
    // to F, and the decoder takes either.
    EXPECT_EQ(a, "000102030405060708090A0B0C0D0E0F");

    // A wrong key: failure, and the returning form gives null.
    c.SetEncodedKey("ff0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "hex");
    // Only the first key byte differs, ff in place of 00. Key, IV and text are all fixed, so the
    // outcome is the same on every run.
    EXPECT_EQ(c.decryptStringENC(cipher.c_str()), nullptr);
    EXPECT_FALSE(c.get_LastMethodSuccess());

    // Properties round trip; SecretKey through bytes and raw pointers.
    VnByteData key;
    const unsigned char raw[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    // Sixteen bytes are set while KeyLength is still 256. The size read back is 16, so the
    // property returns the key as it was given and does not stretch it to 32 bytes.
    c.SetSecretKey(raw, 16);
    EXPECT_TRUE(c.get_LastMethodSuccess());
    c.get_SecretKey(key);
    EXPECT_EQ(key.getSize(), 16u);
    c.put_PaddingScheme(3);
    EXPECT_EQ(c.get_PaddingScheme(), 3);
    EXPECT_STREQ(c.cryptAlgorithm(), "aes");
    // 16 is the AES block in bytes. It stays the same for every AES key length.
    EXPECT_EQ(c.get_BlockSize(), 16);
    // Encodes the first three of the sixteen bytes: 9, 8, 7 become "090807", two digits each with
    // the leading zero kept.
    EXPECT_STREQ(c.encodeBytes(raw, 3, "hex"), "090807");
}

// A byte argument is read in place and never changed, in CBC (whose last
// block is padded), CTR, the digest and the compressor; one VnByteData as
// input and output gives the same result as two.
TEST_F(Crypt2FacesTest, ByteArgumentsStayTheCallersAlsoAsTheOutput)
{
    VnCrypt2 c;
    c.put_CryptAlgorithm("aes");
    c.put_KeyLength(128);
    c.SetEncodedKey("000102030405060708090a0b0c0d0e0f", "hex");
    c.SetEncodedIV("0f0e0d0c0b0a09080706050403020100", "hex");
    c.put_HashAlgorithm("sha256");
    // The text is 45 bytes, which is 2 full blocks of 16 and 13 bytes over, so CBC has to pad the
    // last block.
    const std::string plain = "Forty-five bytes of plaintext, not a block's.";
    // One row of the table: a label for the trace, the cipher mode to set, and the call to make.
    // The lambdas capture nothing, which is what lets them convert to the plain function pointer
    // in run.
    struct Call {
        const char* name;
        const char* mode;
        bool (*run)(VnCrypt2&, const VnByteData&, VnByteData&);
    };
    const Call calls[] = {
        {"EncryptBytes cbc", "cbc", [](VnCrypt2& x, const VnByteData& i, VnByteData& o) { return x.EncryptBytes(i, o); }},
        {"EncryptBytes ctr", "ctr", [](VnCrypt2& x, const VnByteData& i, VnByteData& o) { return x.EncryptBytes(i, o); }},
        {"HashBytes", "cbc", [](VnCrypt2& x, const VnByteData& i, VnByteData& o) { return x.HashBytes(i, o); }},
        {"CompressBytes", "cbc", [](VnCrypt2& x, const VnByteData& i, VnByteData& o) { return x.CompressBytes(i, o); }},
    };
    for (const Call& k : calls) {
        SCOPED_TRACE(k.name);
        // Set for each row, also for the digest and the compressor, so that no row inherits the
        // mode of the row before it.
        c.put_CipherMode(k.mode);
        VnByteData in, out;
        in.append2(plain.data(), (unsigned long)plain.size());
        ASSERT_TRUE(k.run(c, in, out));
        // The input is compared after the call with the text it was filled from. Padding written
        // into the caller's buffer, or encryption in place, would show up here.
        EXPECT_EQ(bytesText(in), plain);
        // Guards the comparison below: a call that merely copied its input would otherwise pass
        // it.
        EXPECT_NE(bytesText(out), plain);
        VnByteData both;
        both.append2(plain.data(), (unsigned long)plain.size());
        // Input and output are the same object, so the call has to be done with the input before
        // it replaces the content. The object is also used a second time with the same key and IV,
        // and the result must equal the first one, so no cipher state may carry over from the
        // earlier call.
        ASSERT_TRUE(k.run(c, both, both));
        EXPECT_EQ(bytesText(both), bytesText(out));
    }
    // And back: decryption with one buffer as both gives the plaintext.
    c.put_CipherMode("cbc");
    VnByteData both;
    both.append2(plain.data(), (unsigned long)plain.size());
    ASSERT_TRUE(c.EncryptBytes(both, both));
    // 45 bytes are padded with 3 more to reach 48, the next multiple of 16.
    EXPECT_EQ(both.getSize(), 48u);
    ASSERT_TRUE(c.DecryptBytes(both, both));
    EXPECT_EQ(bytesText(both), plain);
}

TEST_F(Crypt2FacesTest, LastMethodSuccessRules)
{
    VnCrypt2 c;
    VnByteData data;
    data.append2("123456789", 9);
    // Set to true first, so that the false read below must have been written by CrcBytes and is
    // not left over from an earlier state.
    c.put_LastMethodSuccess(true);
    // 0xCBF43926 is the well-known check value of CRC-32 for the nine digits "123456789".
    EXPECT_EQ(c.CrcBytes("crc32", data), 0xCBF43926ul);
    EXPECT_FALSE(c.get_LastMethodSuccess()) << "a CRC is a value, not a success";
    writeString(path("f"), "123456789");
    c.put_LastMethodSuccess(true);
    EXPECT_EQ(c.CrcFile("crc32", path("f").c_str()), 0xCBF43926ul);
    EXPECT_FALSE(c.get_LastMethodSuccess());

    // Set to false here, the reverse of the CRC case: the true read afterwards must come from
    // RandomizeIV. The same is done before SetSecretKeyViaPassword.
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
    // No hash algorithm was chosen on this object, so the default applies, and its digest has 20
    // bytes.
    EXPECT_EQ(out.getSize(), 20u);
}

TEST_F(Crypt2FacesTest, AsyncTwins)
{
    VnCrypt2 c;
    writeString(path("in"), std::string(100000, 'q'));
    c.put_LastMethodSuccess(true);
    // The twin returns a task that has not run yet. The digest exists after Run has started the
    // task and Wait has seen it finish, so the results are read in that order.
    VnTask* h = c.HashFileAsync(path("in").c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(c.get_LastMethodSuccess()) << "the twin leaves the flag as it was";
    // The log is copied before other calls on c can replace it. It records the making of the task,
    // which succeeded, and not the hashing, which has not begun.
    std::string log = c.lastErrorText();
    EXPECT_NE(log.find("HashFileAsync"), std::string::npos);
    EXPECT_NE(log.find("Success."), std::string::npos);
    ASSERT_TRUE(h->Run());
    // The limit keeps a task that hangs from blocking the test run; a timeout makes Wait return
    // false and the test stop here.
    ASSERT_TRUE(h->Wait(20000));
    VnByteData digest;
    ASSERT_TRUE(h->GetResultBytes(digest));
    EXPECT_EQ(digest.getSize(), 20u);
    // The task that the twin returns belongs to the caller, so each one in this test is deleted
    // after its last result was read.
    delete h;

    // Set before the twin is called, so the task works with the hex setting. The 40 characters
    // expected below are the 20 digest bytes at two digits each.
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
    // The CRC is the task's unsigned result.
    EXPECT_STREQ(crc->resultType(), "ulong");
    EXPECT_TRUE(crc->get_Finished());
    delete crc;

    // 32 hex digits are 16 bytes. Both file tasks below use this key, and the second reads what
    // the first wrote, so the first must be finished before the second is started.
    c.SetEncodedKey("00112233445566778899aabbccddeeff", "hex");
    VnTask* e = c.VnEncryptFileAsync(path("in").c_str(), path("enc").c_str());
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->Run());
    ASSERT_TRUE(e->Wait(20000));
    // The bool that the plain member would have returned is kept as the task's result. A task can
    // finish and still hold false, so Wait alone does not show that the file was encrypted.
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
    const std::string in = path("in");
    // Widens the path one char at a time, which is correct for plain ASCII paths. A UTF-8 path
    // would need a real conversion.
    std::wstring wpath(in.begin(), in.end());
    VnTaskW* wt = w.HashFileAsync(wpath.c_str());
    ASSERT_NE(wt, nullptr);
    ASSERT_TRUE(wt->Run());
    ASSERT_TRUE(wt->Wait(20000));
    VnByteData wd;
    ASSERT_TRUE(wt->GetResultBytes(wd));
    // Same file and the default algorithm on both faces, so the digest of the wide twin must equal
    // the one taken through the narrow twin.
    EXPECT_EQ(bytesText(wd), bytesText(digest));
    delete wt;
}

TEST_F(Crypt2FacesTest, FaceWithoutImplementationFails)
{
    VnCrypt2 c;
    // Every call on this object has to give the failure value of its return type: false, a null
    // pointer or 0. None may crash.
    vorntest::FaceWithoutImpl<VnCrypt2> noImpl;
    VnByteData data, out;
    data.append2("abc", 3);
    EXPECT_FALSE(noImpl.HashBytes(data, out));
    EXPECT_EQ(noImpl.encryptStringENC("x"), nullptr);
    EXPECT_EQ(noImpl.CrcBytes("crc", data), 0ul);
    // No task is made, so there is nothing to delete here. The null comes from the face and does
    // not depend on the path.
    EXPECT_EQ(noImpl.HashFileAsync("/nonexistent"), nullptr);
    EXPECT_EQ(noImpl.VnEncryptFileAsync("a", "b"), nullptr);
    EXPECT_EQ(noImpl.get_KeyLength(), 0);
    VnString s;
    // Filled beforehand to show that a getter without an implementation leaves its output argument
    // as it was and does not clear it.
    s.append("kept");
    noImpl.get_CryptAlgorithm(s);
    EXPECT_STREQ(s.getUtf8(), "kept");
    // dispose leaves the object usable.
    c.dispose();
    EXPECT_TRUE(c.HashBytes(data, out));
}

TEST_F(Crypt2FacesTest, CallbacksProgressAndOwnership)
{
    // Large enough for the encryption to report progress more than once, which the count of
    // percent events below requires.
    writeString(path("in"), std::string(3000000, 'z'));
    VnCrypt2 c;
    c.SetEncodedKey("00112233445566778899aabbccddeeff", "hex");
    {
        // Lives in an inner block on purpose: it goes away while c still exists, and the check
        // after the block looks at what c then holds.
        Counting cb;
        c.put_EventCallbackObject(&cb);
        EXPECT_EQ(c.get_EventCallbackObject(), &cb);
        ASSERT_TRUE(c.VnEncryptFile(path("in").c_str(), path("enc").c_str()));
        EXPECT_EQ(cb.last, 100);
        EXPECT_GT(cb.percents, 1);
    }
    EXPECT_EQ(c.get_EventCallbackObject(), nullptr) << "the callback object went away";
    // Runs with no callback object left. A pointer kept to the destroyed one would be used here.
    ASSERT_TRUE(c.VnDecryptFile(path("enc").c_str(), path("back").c_str()));

    g_wideDeleted = 0;
    {
        // Constructed with true, the object owns its callback and deletes it when it goes away.
        // The count of exactly 1 rules out both a leak and a second delete.
        VnCrypt2W owns(true);
        owns.put_EventCallbackObject(new CountingW());
    }
    EXPECT_EQ(g_wideDeleted, 1);
    // An automatic object, so a delete by the borrowing face would be an error. It outlives the
    // block below, and its own destructor runs at the end of the test, after the last look at the
    // counter.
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
    // The text has two characters outside ASCII. Wide text becomes UTF-8 bytes before encryption,
    // four characters giving six bytes, and is turned back after decryption, so a wrong step in
    // either direction would change it.
    const wchar_t* enc = w.encryptStringENC(L"gr\u00fc\u00df");
    ASSERT_NE(enc, nullptr);
    // Copied before w is called again, for the same reason as in the narrow test: the pointer
    // belongs to the object.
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
    // One counter for each thread. Different elements of a vector<int> are separate objects, so
    // the threads may write their own without a lock.
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run. c is captured
        // by reference, since sharing that one object is the point of the test.
        threads.emplace_back([&c, &good, t] {
            for (int i = 0; i < 50; ++i) {
                // Thread and round are part of the text, so every message is different. A result
                // that belongs to another thread's call cannot pass the comparison.
                std::string msg = "message " + std::to_string(t) + "/" + std::to_string(i);
                VnString enc, back;
                // A failed call skips the increment, so the thread ends below 50 and the check
                // after the join reports it.
                if (!c.EncryptStringENC(msg.c_str(), enc)) continue;
                if (c.DecryptStringENC(enc.getUtf8(), back) && msg == back.getUtf8()) ++good[t];
                VnByteData data, digest;
                data.append2(msg.data(), msg.size());
                // Mixes another kind of call and a read of the flag in with the encryption. The
                // flag's value is not checked, because another thread may have written it in
                // between.
                c.HashBytes(data, digest);
                c.get_LastMethodSuccess();
            }
        });
    }
    // All threads are joined before the counters are read and before c goes out of scope.
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(good[t], 50) << t;
}

}  // namespace

// Signatures through the faces: the objects that come back, their Utf8
// setting, and the LastMethodSuccess rules of answers and object results.
TEST_F(Crypt2FacesTest, SignaturesAndCertificates)
{
    // The test needs certificates made by the openssl tool. GTEST_SKIP returns at once, so nothing
    // below runs without them.
    if (!vorntest::SignerPki::ok()) GTEST_SKIP() << "openssl could not make the test PKI";
    // A local object, held to the end of the test, so it is still there for the chain checks
    // further down.
    vorntest::SignerRootScope roots;
    ASSERT_TRUE(roots.ok());
    VnCert cert;
    ASSERT_TRUE(cert.LoadPfxFile(vorntest::SignerPki::path("alice.pfx").c_str(), "secret"));
    VnCrypt2 c;
    // The certificate came from a PFX file together with its private key, which signing needs.
    ASSERT_TRUE(c.SetSigningCert(cert));
    c.put_HashAlgorithm("sha256");
    VnByteData data, sig;
    data.append2("signed content", 14);
    ASSERT_TRUE(c.SignBytes(data, sig));
    // True beforehand, so the false after a positive answer is one that VerifyBytes wrote. The
    // signing-time question below is set up the same way.
    c.put_LastMethodSuccess(true);
    EXPECT_TRUE(c.VerifyBytes(data, sig));
    EXPECT_FALSE(c.get_LastMethodSuccess()) << "an answer leaves the flag false";
    c.put_LastMethodSuccess(true);
    EXPECT_TRUE(c.HasSignatureSigningTime(0));
    EXPECT_FALSE(c.get_LastMethodSuccess());
    // The signer count is that of the signature just verified. One signer makes 0 the valid index,
    // so the calls with 5 and with 1 below have to fail.
    EXPECT_EQ(c.get_NumSignerCerts(), 1);
    _SYSTEMTIME st;
    EXPECT_TRUE(c.GetSignatureSigningTime(0, st));
    EXPECT_GE(st.wYear, 2024);
    EXPECT_NE(c.signatureSigningTimeStr(0), nullptr);

    EXPECT_EQ(c.GetSignerCert(5), nullptr);
    EXPECT_FALSE(c.get_LastMethodSuccess());
    // Set to false to see the setting reach the returned object: signer must report false as well.
    // It is set back afterwards so later calls are not affected.
    c.put_Utf8(false);
    VnCert* signer = c.GetSignerCert(0);
    ASSERT_NE(signer, nullptr);
    EXPECT_TRUE(c.get_LastMethodSuccess());
    EXPECT_FALSE(signer->get_Utf8());
    EXPECT_STREQ(signer->subjectCN(), "Alice Signer");
    // Certificates and chains returned by c are new objects for the caller, so this test deletes
    // each of them.
    delete signer;
    c.put_Utf8(true);
    VnCert* last = c.GetLastCert();
    ASSERT_NE(last, nullptr);
    delete last;
    // The signer's chain through the store: Alice, the intermediate and the
    // root that came in her PFX.
    EXPECT_EQ(c.GetSignerCertChain(1), nullptr);
    EXPECT_FALSE(c.get_LastMethodSuccess());
    VnCertChain* chain = c.GetSignerCertChain(0);
    ASSERT_NE(chain, nullptr);
    EXPECT_TRUE(c.get_LastMethodSuccess());
    EXPECT_EQ(chain->get_NumCerts(), 3);
    EXPECT_TRUE(chain->get_ReachesRoot());
    VnCert* leaf = chain->GetCert(0);
    ASSERT_NE(leaf, nullptr);
    EXPECT_STREQ(leaf->subjectCN(), "Alice Signer");
    delete leaf;
    // The three certificates have the indexes 0 to 2, so 3 is the first one outside the range.
    EXPECT_EQ(chain->GetCert(3), nullptr);
    EXPECT_NE(std::string(chain->lastErrorText()).find("Index out of range."), std::string::npos);
    delete chain;

    // Envelopes: recipients added and cleared, the decryption certificate.
    VnCrypt2 e;
    e.put_CryptAlgorithm("pki");
    e.put_Pkcs7CryptAlg("aes");
    e.put_KeyLength(256);
    e.AddEncryptCert(cert);
    EXPECT_TRUE(e.get_LastMethodSuccess());
    VnByteData env;
    ASSERT_TRUE(e.EncryptBytes(data, env));
    // EncryptBytes left the flag true, so it is cleared first; otherwise the check could not tell
    // whether ClearEncryptCerts set it.
    e.put_LastMethodSuccess(false);
    e.ClearEncryptCerts();
    EXPECT_TRUE(e.get_LastMethodSuccess());
    VnByteData again;
    // With the list of recipients empty there is nobody to encrypt for, and the call fails instead
    // of writing an envelope that no key can open.
    EXPECT_FALSE(e.EncryptBytes(data, again));
    VnCrypt2 d;
    d.put_CryptAlgorithm("pki");
    // Nothing has been decrypted on this object yet, so there is no certificate to return. The
    // same call gives one after DecryptBytes below.
    EXPECT_EQ(d.GetDecryptCert(), nullptr);
    ASSERT_TRUE(d.AddPfxSourceFile(vorntest::SignerPki::path("alice.pfx").c_str(), "secret"));
    VnByteData back;
    ASSERT_TRUE(d.DecryptBytes(env, back));
    EXPECT_EQ(bytesText(back), "signed content");
    VnCert* used = d.GetDecryptCert();
    ASSERT_NE(used, nullptr);
    EXPECT_STREQ(used->subjectCN(), "Alice Signer");
    delete used;
    // The key may also come from a certificate vault.
    VnXmlCertVault vault;
    VnCrypt2 fromVault;
    fromVault.put_CryptAlgorithm("pki");
    // Accepting the vault succeeds although it is empty. The lack of a key shows later, when
    // DecryptBytes looks for one.
    ASSERT_TRUE(fromVault.UseCertVault(vault));
    EXPECT_FALSE(fromVault.DecryptBytes(env, back)) << "an empty vault holds no key";
    ASSERT_TRUE(vault.AddPfxFile(vorntest::SignerPki::path("alice.pfx").c_str(), "secret"));
    // The PFX file brought the signer, the intermediate and the root. AddCert further down adds a
    // single certificate, and the count there is 1.
    EXPECT_EQ(vault.get_NumCerts(), 3);
    EXPECT_FALSE(vault.AddPfxFile(vorntest::SignerPki::path("alice.pfx").c_str(), "wrong"));
    // The vault is handed over again now that it has content, and the same object that failed
    // before must then decrypt.
    ASSERT_TRUE(fromVault.UseCertVault(vault));
    EXPECT_TRUE(fromVault.get_LastMethodSuccess());
    ASSERT_TRUE(fromVault.DecryptBytes(env, back)) << fromVault.lastErrorText();
    EXPECT_EQ(bytesText(back), "signed content");
    vorntest::FaceWithoutImpl<VnXmlCertVault> noVault;
    EXPECT_FALSE(fromVault.UseCertVault(noVault));
    // A certificate object goes in with its key.
    VnXmlCertVault signers;
    ASSERT_TRUE(signers.AddCert(cert));
    EXPECT_EQ(signers.get_NumCerts(), 1);
    VnCrypt2 env2;
    env2.put_CryptAlgorithm("pki");
    env2.SetEncryptCert(cert);
    VnByteData env2Bytes;
    ASSERT_TRUE(env2.EncryptBytes(data, env2Bytes));
    VnCrypt2 open2;
    open2.put_CryptAlgorithm("pki");
    ASSERT_TRUE(open2.UseCertVault(signers));
    // Works only if AddCert stored the private key as well, because no PFX source was given to
    // this object.
    ASSERT_TRUE(open2.DecryptBytes(env2Bytes, back)) << open2.lastErrorText();
    EXPECT_EQ(bytesText(back), "signed content");
    // A certificate face without an implementation fails the call.
    vorntest::FaceWithoutImpl<VnCert> noCert;
    // The certificate set at the top is still a good one, so the failure must come from the
    // argument passed here.
    EXPECT_FALSE(c.SetSigningCert(noCert));
    EXPECT_FALSE(c.get_LastMethodSuccess());
}
