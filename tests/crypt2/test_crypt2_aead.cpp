// Crypt2's authenticated modes through the public face: AES-GCM (aes with
// CipherMode "gcm", every key length) against libcrypto with additional
// data, 12- and 16-byte nonces; ChaCha20-Poly1305 (CryptAlgorithm
// "chacha20") by RFC 8439 section 2.8.2 as the packaged BoringSSL file
// holds it; the text methods; a tag that does not match giving nothing;
// and the settings the modes refuse, each with its log line. CipherMode
// names: "gcm" is GCM; an unknown name is refused with a log line and the
// block ciphers then fail.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "AeadPeer.h"
#include "CavpFile.h"
#include "CryptoVectors.h"
#include "VnByteData.h"
#include "VnCrypt2.h"
#include "VnString.h"
#include "VornTestSupport.h"

namespace {

using Bytes = std::vector<unsigned char>;
using vorntest::fromHex;
using vorntest::toHex;

// An empty object gives an empty vector, since both ends of the range are then the same pointer.
Bytes bytesOf(VnByteData& b) { return Bytes(b.getData(), b.getData() + b.getSize()); }

// Length 0 is a valid input: the GCM test passes an empty vector here for its n = 0 round.
VnByteData dataOf(const Bytes& v)
{
    VnByteData d;
    d.append2(v.data(), (unsigned long)v.size());
    return d;
}

std::string hex(const Bytes& v) { return toHex(v); }

// Crypt2 writes hex in upper case.
std::string lower(const char* s)
{
    // Building a std::string from a null pointer is undefined, so null becomes empty text and
    // shows up as a failed comparison rather than a crash.
    std::string r = s ? s : "";
    // std::tolower is undefined for negative values other than EOF, and char may be signed, hence
    // the cast to unsigned char.
    for (char& ch : r)
        ch = (char)std::tolower((unsigned char)ch);
    return r;
}

// Looks for a substring, so a test names just the telling part of a log line. The text belongs to
// recent calls on the object: ask right after the call being judged.
bool logHas(VnCrypt2& c, const char* text)
{
    VnString s;
    c.LastErrorText(s);
    return std::string(s.getString()).find(text) != std::string::npos;
}

TEST(Crypt2Aead, GcmMatchesLibcryptoAtEveryKeyLength)
{
    // 30 combinations. Length 0 leaves a tag and no cipher text, 1 and 45 end in a partial block,
    // 16 is exactly one block, and 1000 runs over many.
    for (int bits : {128, 192, 256})
        for (size_t nonceLen : {12, 16})
            for (size_t n : {0, 1, 16, 45, 1000}) {
                SCOPED_TRACE(std::to_string(bits) + " bits, nonce " + std::to_string(nonceLen) + ", " +
                             std::to_string(n) + " bytes");
                const Bytes key = vorntest::randomBytes(bits / 8, (unsigned)(bits + n));
                const Bytes nonce = vorntest::randomBytes(nonceLen, (unsigned)n + 1);
                // The additional data gets lengths that differ from the message's: n = 0, 1, 16,
                // 45, 1000 give 0, 5, 10, 15, 30 bytes (1000 % 7 is 6, times 5).
                const Bytes aad = vorntest::randomBytes(n % 7 * 5, 3), pt = vorntest::randomBytes(n, 4);
                const Bytes sealed = vorntest::peerAeadSeal(vorntest::evpAesGcm(key.size()), key, nonce, aad, pt, 16);
                // The peer returns the cipher text with the 16-byte tag appended, while Crypt2
                // keeps the two apart, so the reference is split before comparing.
                const Bytes wantCt(sealed.begin(), sealed.end() - 16), wantTag(sealed.end() - 16, sealed.end());

                VnCrypt2 c;
                c.put_CryptAlgorithm("aes");
                c.put_CipherMode("gcm");
                c.SetEncodedKey(hex(key).c_str(), "hex");
                // KeyLength is not set beforehand: it has to follow from the key, a 24-byte one
                // giving 192.
                EXPECT_EQ(c.get_KeyLength(), bits);
                c.SetEncodedIV(hex(nonce).c_str(), "hex");
                ASSERT_TRUE(c.SetEncodedAad(hex(aad).c_str(), "hex"));
                VnByteData in = dataOf(pt), out;
                ASSERT_TRUE(c.EncryptBytes(in, out));
                EXPECT_EQ(hex(bytesOf(out)), hex(wantCt)) << "no padding, no tag in the data";
                VnString tag;
                // The tag exists once EncryptBytes has run. It is read both ways, through the
                // output argument and as a returned string, and both must agree with the peer.
                ASSERT_TRUE(c.GetEncodedAuthTag("hex", tag));
                EXPECT_EQ(lower(tag.getString()), hex(wantTag));
                EXPECT_EQ(lower(c.encodedAuthTag("hex")), hex(wantTag));

                // A second object decrypts, so nothing the first one kept from encrypting, its tag
                // above all, can make this pass. The expected tag has to be in place before
                // DecryptBytes.
                VnCrypt2 d;
                d.put_CryptAlgorithm("aes");
                d.put_CipherMode("gcm");
                d.SetEncodedKey(hex(key).c_str(), "hex");
                d.SetEncodedIV(hex(nonce).c_str(), "hex");
                d.SetEncodedAad(hex(aad).c_str(), "hex");
                ASSERT_TRUE(d.SetEncodedAuthTag(hex(wantTag).c_str(), "hex"));
                VnByteData ct = dataOf(wantCt), back;
                ASSERT_TRUE(d.DecryptBytes(ct, back));
                EXPECT_EQ(bytesOf(back), pt);
            }
}

TEST(Crypt2Aead, WrongTagGivesNoPlaintext)
{
    VnCrypt2 c;
    // CryptAlgorithm stays at its default, which must be aes for this to work: GCM is refused with
    // twofish, for example.
    c.put_CipherMode("gcm");
    c.SetEncodedKey("000102030405060708090a0b0c0d0e0f", "hex");
    c.SetEncodedIV("cafebabefacedbaddecaf888", "hex");
    c.SetEncodedAad("feedfacedeadbeef", "hex");
    VnByteData in, out;
    in.append2("attack at dawn, from the north", 30);
    ASSERT_TRUE(c.EncryptBytes(in, out));
    VnString tag;
    ASSERT_TRUE(c.GetEncodedAuthTag("hex", tag));
    std::string bad = tag.getString();
    // Always changes the digit ('0' becomes '1', anything else becomes '0') and leaves valid hex,
    // so the setter accepts the tag and the failure has to come from the comparison in
    // DecryptBytes.
    bad[0] = bad[0] == '0' ? '1' : '0';
    struct Case {
        const char* what;
        std::string tag, aad, iv;
    };
    // Each case spoils one of the three values and keeps the other two right. GCM's tag depends on
    // the additional data and the nonce as well as the cipher text, so a change in the last hex
    // digit of either must fail like a wrong tag.
    for (const Case& k : {Case{"tag", bad, "feedfacedeadbeef", "cafebabefacedbaddecaf888"},
                          Case{"aad", tag.getString(), "feedfacedeadbeee", "cafebabefacedbaddecaf888"},
                          Case{"iv", tag.getString(), "feedfacedeadbeef", "cafebabefacedbaddecaf889"}}) {
        SCOPED_TRACE(k.what);
        // All three values are set again for every case, so the wrong one of the case before does
        // not linger.
        ASSERT_TRUE(c.SetEncodedAuthTag(k.tag.c_str(), "hex"));
        c.SetEncodedAad(k.aad.c_str(), "hex");
        c.SetEncodedIV(k.iv.c_str(), "hex");
        VnByteData back;
        // The output starts with 9 bytes in it, so the size check below proves that a failed
        // decryption empties the buffer; an untouched one would still hold them.
        back.append2("left over", 9);
        EXPECT_FALSE(c.DecryptBytes(out, back));
        EXPECT_FALSE(c.get_LastMethodSuccess());
        EXPECT_EQ(back.getSize(), 0u) << "plaintext released";
        EXPECT_TRUE(logHas(c, "The authentication tag does not match"));
    }
    // The right settings open it.
    c.SetEncodedAuthTag(tag.getString(), "hex");
    c.SetEncodedAad("feedfacedeadbeef", "hex");
    c.SetEncodedIV("cafebabefacedbaddecaf888", "hex");
    VnByteData back;
    // The same object and the same cipher text, after three failures: neither may have been
    // altered by them.
    ASSERT_TRUE(c.DecryptBytes(out, back));
    EXPECT_EQ(std::string((const char*)back.getData(), back.getSize()), "attack at dawn, from the north");
}

// RFC 8439 2.8.2: the first record of the BoringSSL file.
TEST(Crypt2Aead, ChaCha20Poly1305Rfc8439Vector)
{
    const auto recs = vorntest::loadCavpFile(vorntest::debianVectorsDir() + "/ciphers/ChaCha20Poly1305/boringssl.txt");
    ASSERT_FALSE(recs.empty());
    const auto& r = recs[0];
    const Bytes in = vorntest::fieldBytes(r.get("IN"));
    // Makes sure the first record is the RFC's message before its results are relied on.
    ASSERT_EQ(std::string(in.begin(), in.begin() + 9), "Ladies an");
    VnCrypt2 c;
    // No CipherMode is set: the algorithm brings its own authentication. The decrypting object
    // below uses the shorter name "chacha20", so the round trip also shows that both names select
    // the same cipher.
    c.put_CryptAlgorithm("ChaCha20-Poly1305");
    c.SetEncodedKey(r.get("KEY").c_str(), "hex");
    c.SetEncodedIV(r.get("NONCE").c_str(), "hex");
    c.SetEncodedAad(toHex(vorntest::fieldBytes(r.get("AD"))).c_str(), "hex");
    // EncodingMode governs the text of the ENC methods; the key, IV, additional data and tag calls
    // name their encoding themselves.
    c.put_EncodingMode("hex");
    VnString ct;
    ASSERT_TRUE(c.EncryptBytesENC(dataOf(in), ct));
    EXPECT_EQ(lower(ct.getString()), r.get("CT"));
    EXPECT_EQ(lower(c.encodedAuthTag("hex")), r.get("TAG"));
    // A stream cipher has no block to fill, so the cipher text is as long as the message.
    EXPECT_EQ(c.get_BlockSize(), 1);

    VnCrypt2 d;
    d.put_CryptAlgorithm("chacha20");
    d.SetEncodedKey(r.get("KEY").c_str(), "hex");
    d.SetEncodedIV(r.get("NONCE").c_str(), "hex");
    d.SetEncodedAad(toHex(vorntest::fieldBytes(r.get("AD"))).c_str(), "hex");
    d.SetEncodedAuthTag(r.get("TAG").c_str(), "hex");
    d.put_EncodingMode("hex");
    VnByteData back;
    ASSERT_TRUE(d.DecryptBytesENC(r.get("CT").c_str(), back));
    EXPECT_EQ(bytesOf(back), in);
}

TEST(Crypt2Aead, TextMethodsRoundTrip)
{
    for (const char* alg : {"aes", "chacha20"}) {
        SCOPED_TRACE(alg);
        VnCrypt2 c;
        c.put_CryptAlgorithm(alg);
        // Set for chacha20 too, which must work with this mode name in place.
        c.put_CipherMode("gcm");
        // Comes before RandomizeKey, which has to produce a key of this size: chacha20 takes 32
        // bytes and nothing else.
        c.put_KeyLength(256);
        c.RandomizeKey();
        c.RandomizeIV();
        VnString iv;
        ASSERT_TRUE(c.GetEncodedIV("hex", iv));
        EXPECT_EQ(std::string(iv.getString()).size(), 24u) << "a 12-byte nonce";
        // The message has letters outside ASCII, so the charset decides which bytes are encrypted
        // and how they are read back.
        c.put_Charset("utf-8");
        c.SetEncodedAad("header", "ansi");
        VnString aad;
        ASSERT_TRUE(c.GetEncodedAad("ansi", aad));
        EXPECT_STREQ(aad.getString(), "header");
        VnString enc, tag, back;
        ASSERT_TRUE(c.EncryptStringENC("Grüße, authentifiziert", enc));
        ASSERT_TRUE(c.GetEncodedAuthTag("base64", tag));
        // Handing the tag back in base64 must give the same 16 bytes as the hex used elsewhere.
        c.SetEncodedAuthTag(tag.getString(), "base64");
        ASSERT_TRUE(c.DecryptStringENC(enc.getString(), back));
        EXPECT_STREQ(back.getString(), "Grüße, authentifiziert");
    }
}

// Each refused setting: false, nothing out, and the reason in the log.
TEST(Crypt2Aead, RefusedSettingsSayWhy)
{
    struct Case {
        const char* name;
        // A null pointer marks the row that runs without an IV.
        void (*set)(VnCrypt2&);
        const char* logged;
    };
    // Each row breaks one thing in a working GCM set-up with a 16-byte key. The chacha20 nonce row
    // therefore installs a 32-byte key first; otherwise the key would be at fault as well.
    const Case cases[] = {
        {"key shorter than KeyLength", [](VnCrypt2& c) { c.put_KeyLength(256); }, "KeyLength / 8 bytes"},
        {"chacha20 key of 16 bytes", [](VnCrypt2& c) { c.put_CryptAlgorithm("chacha20"); },
         "takes a 32-byte secret key"},
        {"chacha20 nonce of 16 bytes",
         [](VnCrypt2& c) {
             c.put_CryptAlgorithm("chacha20");
             c.SetEncodedKey("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "hex");
             c.SetEncodedIV("000102030405060708090a0b0c0d0e0f", "hex");
         },
         "12-byte IV"},
        {"no IV", nullptr, "needs an IV"},
        // The IV setters keep 16 bytes: a longer nonce is not cut short.
        {"gcm nonce of 20 bytes",
         [](VnCrypt2& c) { c.SetEncodedIV("000102030405060708090a0b0c0d0e0f10111213", "hex"); }, "1 to 16 bytes"},
        {"a stream of chunks", [](VnCrypt2& c) { c.put_LastChunk(false); }, "whole messages"},
        {"gcm with twofish", [](VnCrypt2& c) { c.put_CryptAlgorithm("twofish"); }, "runs with CryptAlgorithm aes"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        VnCrypt2 c;
        c.put_CipherMode("gcm");
        c.SetEncodedKey("000102030405060708090a0b0c0d0e0f", "hex");
        if (k.set) {
            // The valid 12-byte nonce goes in before the row's own change, so that the row can
            // replace it.
            c.SetEncodedIV("000102030405060708090a0b", "hex");
            k.set(c);
        }
        VnByteData in, out;
        in.append2("sixteen bytes!!!", 16);
        EXPECT_FALSE(c.EncryptBytes(in, out));
        EXPECT_EQ(out.getSize(), 0u);
        EXPECT_TRUE(logHas(c, k.logged));
    }
    // Decryption without a tag to check.
    VnCrypt2 c;
    c.put_CipherMode("gcm");
    c.SetEncodedKey("000102030405060708090a0b0c0d0e0f", "hex");
    c.SetEncodedIV("000102030405060708090a0b", "hex");
    VnByteData in, out;
    in.append2("sixteen bytes!!!", 16);
    // Key and nonce are valid here, so the missing tag is the one reason to fail.
    EXPECT_FALSE(c.DecryptBytes(in, out));
    EXPECT_TRUE(logHas(c, "No authentication tag"));
    // A tag of 3 bytes is turned down by the setter itself, without waiting for a decryption.
    EXPECT_FALSE(c.SetEncodedAuthTag("001122", "hex"));
    EXPECT_TRUE(logHas(c, "An authentication tag is 16 bytes"));
    VnString none;
    // Nothing has been encrypted and the short tag was not kept, so there is no tag to give.
    EXPECT_FALSE(c.GetEncodedAuthTag("hex", none));
    // Files stream in chunks: refused.
    EXPECT_FALSE(c.VnEncryptFile("in.bin", "out.bin"));
    // The log text matters: a false result alone could also mean that in.bin is not there.
    EXPECT_TRUE(logHas(c, "Files are encrypted in chunks"));
}

// "gcm" is GCM; a name the class does not know is refused: it reads back
// as given, and the block ciphers then fail rather than run another mode.
TEST(Crypt2Aead, CipherModeNames)
{
    VnCrypt2 c;
    c.SetEncodedKey("000102030405060708090a0b0c0d0e0f", "hex");
    // A 16-byte IV suits CBC and CTR and is within GCM's 1 to 16 bytes, so the mode name is all
    // that varies below.
    c.SetEncodedIV("000102030405060708090a0b0c0d0e0f", "hex");
    struct Mode {
        const char* set;
        const char* read;
        bool refused;
    };
    // Case and hyphens do not count ("GCM" reads back as "gcm", "c-t-r" as "ctr"), and "cbc-foo"
    // is taken as cbc. One object goes through all the names, so a refused one must not spoil the
    // valid one after it.
    for (Mode m : {Mode{"GCM", "gcm", false}, Mode{"ecb", "ecb", false}, Mode{"ofb", "ofb", true},
                   Mode{"cbc-foo", "cbc", false}, Mode{"xts", "xts", true}, Mode{"", "", true},
                   Mode{"c-t-r", "ctr", false}}) {
        SCOPED_TRACE(m.set);
        VnString alg;
        c.get_CryptAlgorithm(alg);  // a call of its own: LastErrorText starts anew
        c.put_CipherMode(m.set);
        VnString s;
        c.get_CipherMode(s);
        EXPECT_STREQ(s.getString(), m.read);
        EXPECT_EQ(logHas(c, "Unknown cipher mode"), m.refused);
        VnByteData in, out;
        // One whole AES block, so the length gives no mode a reason to fail.
        in.append2("sixteen bytes!!!", 16);
        EXPECT_EQ(c.EncryptBytes(in, out), !m.refused);
        if (m.refused) {
            EXPECT_EQ(out.getSize(), 0u);
            EXPECT_TRUE(logHas(c, "CipherMode names no mode of this class"));
        }
    }
    // Algorithms that take no mode are not held up by it.
    c.put_CipherMode("ofb");
    // The refused mode is still set when the algorithm changes; "none" must encrypt all the same.
    c.put_CryptAlgorithm("none");
    VnByteData in, out;
    in.append2("plain", 5);
    EXPECT_TRUE(c.EncryptBytes(in, out));
}

}  // namespace
