// No key, password or entropy byte reaches a log: operations run with a
// recognisable key and pass phrase, VerboseLogging on and failures forced,
// and LastErrorText/Xml and every recorded line are searched for the
// secrets' raw, hex and base64 forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CryptoVectors.h"
#include "RecordingLog.h"
#include "VnByteData.h"
#include "VnPrng.h"
#include "VnString.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypt2/ClsCrypt2.h"
#include "crypto/BlowFish2.h"
#include "crypto/CryptDefs.h"
#include "crypto/EasyCrypt.h"
#include "crypto/Pkcs5.h"
#include "crypto/VornRc2.h"

namespace {

const std::string kKey = "KEYMARKER-0123456789-abcdefXYZ!!";  // 32 bytes
const std::string kPassword = "PassMarker-Phrase-42";

std::string upper(std::string s)
{
    // The cast inside the loop is needed because std::toupper is undefined for a negative char
    // other than EOF.
    for (auto& c : s)
        c = (char)std::toupper((unsigned char)c);
    return s;
}

// The forms a secret could be logged in; each long enough to be unique.
std::vector<std::string> formsOf(const std::string& secret)
{
    std::vector<unsigned char> b(secret.begin(), secret.end());
    std::string hex = vorntest::toHex(b);
    StringBuffer b64;
    CryptDefs::base64Encode(b.data(), (unsigned)b.size(), b64);
    std::string base64 = b64.getString();
    // Each form covers the first 12 bytes: 12 raw characters, 24 hex digits or 16 base64
    // characters. As 12 is a multiple of 3, those 16 characters do not depend on the bytes that
    // follow, so they also match when a longer run starting with the secret was encoded.
    return {secret.substr(0, 12), hex.substr(0, 24), upper(hex.substr(0, 24)), base64.substr(0, 16)};
}

// Looks for both secrets whichever one the caller used. Sample data such as "secret data" is not
// searched for, so it may appear in a log.
void expectNoSecret(const std::string& text, const char* where)
{
    for (const std::string& s : {kKey, kPassword})
        for (const std::string& form : formsOf(s))
            EXPECT_EQ(text.find(form), std::string::npos) << where << " shows " << form;
}

}  // namespace

TEST(SecretLogging, CipherEnginesAndTheCrypt2Object)
{
    ClsCrypt2* c = ClsCrypt2::createNewCls();
    ASSERT_NE(c, nullptr);
    c->put_VerboseLogging(true);
    // This log belongs to the object, and LastErrorText and LastErrorXml are read from the same
    // object below. The reference must not be used after decRefCount.
    LogBase& log = c->mlog();
    DataBuffer key, iv, in, out;
    key.append(kKey.data(), (unsigned)kKey.size());
    iv.appendStr("0123456789abcdef");
    in.appendStr("plain text of the message");
    for (const char* alg : {"aes", "blowfish", "blowfish2", "twofish", "des", "3des", "rc2", "rc4", "none", "pbes2"}) {
        for (int mode : {0, 1, 2, 3}) {
            c->put_CryptAlgorithmUtf8(alg);
            c->put_CipherModeInt(mode);
            c->put_KeyLength(512);  // longer than the key: the warning path
            c->put_SecretKey(key);
            c->put_IV(iv);
            // The results of encrypt and decrypt are ignored on purpose: some pairs of algorithm
            // and mode may fail, and what counts is the text they leave in the log.
            c->encrypt(in, out, nullptr, log);
            DataBuffer bad;
            bad.appendStr("not whole blocks");
            // The extra character makes 17 bytes, a whole number of neither 8-byte nor 16-byte
            // blocks.
            bad.appendChar('!');
            c->decrypt(bad, out, log);
        }
    }
    XString text, xml;
    c->get_LastErrorText(text);
    c->get_LastErrorXml(xml);
    // Shows that the warning path really ran and the log has text in it; the searches below would
    // pass on an empty log too.
    EXPECT_NE(std::string(text.getUtf8()).find("Warning: Secret key size"), std::string::npos);
    expectNoSecret(text.getUtf8(), "LastErrorText");
    expectNoSecret(xml.getUtf8(), "LastErrorXml");
    c->decRefCount();

    // Engine error paths write only sizes and messages.
    RecordingLog rec;
    BlowFish2 bf;
    bf.setSecretKey(key);
    DataBuffer twelve;
    twelve.appendStr("123456789012");
    // 12 bytes are not a whole number of 8-byte Blowfish blocks. The caller owns the returned
    // buffer, and delete accepts a null result.
    delete bf.decrypt(twelve, rec);
    VornRc2 rc2;
    rc2.PrepareKey(key, 32, 1024);
    rc2.setPadding(9);
    delete rc2.encrypt(twelve, rec);
    expectNoSecret(rec.text, "engine log");
}

TEST(SecretLogging, PasswordsOfKeyDerivationAndEnvelopes)
{
    RecordingLog rec;
    DataBuffer salt, ivb, in, out;
    salt.appendStr("saltsalt");
    ivb.appendStr("0123456789abcdef");
    in.appendStr("secret data");
    Pkcs5::Pbkdf2(kPassword.c_str(), "sha256", salt, 10, 32, out, rec);
    Pkcs5::Pbes1Encrypt(kPassword.c_str(), "md5", "aes", salt, 10, in, out, rec);
    Pkcs5::Pbes2Encrypt(kPassword.c_str(), "sha1", "3des", 192, 128, salt, 10, ivb, in, out, rec);
    // The input is the 11 plain bytes of in, not the result of the call above, so this decrypts
    // something that was never encrypted. The decryptData calls below do the same.
    Pkcs5::Pbes2Decrypt(kPassword.c_str(), "sha1", "pki", 192, 128, salt, 10, ivb, in, out, rec);
    for (int alg : {1, 2, 3, 9}) {
        EasyCrypt::encryptData(alg, 256, kPassword.c_str(), in.getData2(), in.getSize(), out, rec);
        EasyCrypt::decryptData(alg, 256, kPassword.c_str(), in.getData2(), in.getSize(), out, rec);
    }
    expectNoSecret(rec.text, "derivation and envelope log");
}

TEST(SecretLogging, PrngEntropyWithVerboseLogging)
{
    VnPrng prng;
    prng.put_VerboseLogging(true);
    VnByteData entropy;
    entropy.append2(kKey.data(), kKey.size());
    // The two secrets serve as entropy here, one as raw bytes and one as text, so expectNoSecret
    // can find them without new markers.
    EXPECT_TRUE(prng.AddEntropyBytes(entropy));
    expectNoSecret(prng.lastErrorText(), "AddEntropyBytes");
    EXPECT_TRUE(prng.AddEntropy(kPassword.c_str(), "ansi"));
    expectNoSecret(prng.lastErrorText(), "AddEntropy");
    expectNoSecret(prng.lastErrorXml(), "AddEntropy xml");
    EXPECT_FALSE(prng.AddEntropy("", "hex"));
    prng.genRandom(16, "hex");
    expectNoSecret(prng.lastErrorText(), "GenRandom");
}
