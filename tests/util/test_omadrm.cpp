// OMA DRM content files (DCF): a file laid out byte by byte in the test with
// openssl's AES-128-CBC ciphertext decrypts here, a file written here parses
// by the layout and decrypts with openssl; uintvars, the bounds of every
// field (uintvars of more than five bytes, lengths that would wrap 32-bit
// offsets), header fields, and the faces with their Async twins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileFixtures.h"
#include "RecordingLog.h"
#include "VnByteData.h"
#include "VnOmaDrm.h"
#include "VnOmaDrmW.h"
#include "VnString.h"
#include "VnTask.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "util/OmaDrm.h"

namespace {

// Files are checked in both directions: dcf() lays one out around ciphertext from openssl for the
// class to read, and a file the class writes is taken apart by offset and decrypted by openssl.
// Tests on the fixture mostly use the public faces and a temporary directory, while the
// OmaDrmFormat tests drive OmaDrm directly on buffers. The hex and base64 constants must spell the
// same 16 key bytes, since openssl gets one and the class the other.
const char kKeyHex[] = "000102030405060708090a0b0c0d0e0f";
const char kKeyB64[] = "AAECAwQFBgcICQoLDA0ODw==";
const char kIvHex[] = "f0e0d0c0b0a090807060504030201000";

std::string hexToBytes(const std::string& hex)
{
    std::vector<unsigned char> b = vorntest::fromHex(hex);
    return std::string(b.begin(), b.end());
}

// This uses the class's own encoder, so the files dcf() builds rest on it; the Uintvars test pins
// that encoder to fixed bytes.
std::string uintvar(uint32_t v)
{
    DataBuffer d;
    OmaDrm::makeUintvar(v, d);
    return std::string(reinterpret_cast<const char*>(d.getData2()), d.getSize());
}

VnByteData vbd(const std::string& s)
{
    VnByteData d;
    d.append2(s.data(), static_cast<unsigned long>(s.size()));
    return d;
}

std::string str(VnByteData& d) { return std::string(reinterpret_cast<const char*>(d.getData()), d.getSize()); }

// The DCF layout: version, the two one-byte lengths, type, URI, the two
// uintvar lengths, headers, IV, ciphertext.
std::string dcf(int version, const std::string& type, const std::string& uri, const std::string& headers,
                const std::string& iv, const std::string& cipher)
{
    // Type and URI lengths are cut to one byte each, so callers must pass at most 255 bytes; 256
    // would be written as 0.
    std::string f;
    f += static_cast<char>(version);
    f += static_cast<char>(type.size());
    f += static_cast<char>(uri.size());
    // The second uintvar counts the IV together with the ciphertext: 16 + 48 gives 64 for the
    // ringtone file.
    f += type + uri + uintvar(static_cast<uint32_t>(headers.size())) +
         uintvar(static_cast<uint32_t>(iv.size() + cipher.size()));
    return f + headers + iv + cipher;
}

class OmaDrmTest : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("vn-omadrm"); }
    void TearDown() override { vorntest::removeTree(dir); }

    // openssl enc of the bytes, AES-128-CBC with PKCS#7 padding.
    std::string openssl(const std::string& in, bool decrypt)
    {
        // Both files are overwritten by each call, so the result is read back before returning.
        // With -K and -iv openssl derives no key from a password and writes no salt header, so the
        // output is bare ciphertext.
        writeBytes(dir + "/in.bin", in);
        bool ok = false;
        std::string out = vorntest::runCommand(std::string("openssl enc -aes-128-cbc ") + (decrypt ? "-d " : "") +
                                                   "-K " + kKeyHex + " -iv " + kIvHex + " -in '" + dir +
                                                   "/in.bin' -out '" + dir + "/out.bin' 2>&1",
                                               &ok);
        EXPECT_TRUE(ok) << out;
        std::vector<unsigned char> b = vorntest::readFile(dir + "/out.bin");
        return std::string(b.begin(), b.end());
    }

    std::string dir;
};

TEST_F(OmaDrmTest, FileLaidOutByTheFormatDecryptsHere)
{
    const std::string plain = "The content of a protected ringtone, 45 bytes.";
    const std::string headers = "Encryption-Method: AES128CBC;padding=RFC2630\r\nRights-Issuer: "
                                "http://ri.example.test/\r\nContent-Name: Tone\r\n";
    std::string cipher = openssl(plain, false);
    // The text fills two blocks and part of a third, and the padding completes the third.
    ASSERT_EQ(cipher.size(), 48u);
    std::string file = dcf(1, "audio/midi", "cid:tone@example.test", headers, hexToBytes(kIvHex), cipher);
    writeBytes(dir + "/tone.dcf", file);

    VnOmaDrm drm;
    drm.put_Base64Key(kKeyB64);
    ASSERT_TRUE(drm.LoadDcfFile((dir + "/tone.dcf").c_str())) << drm.lastErrorText();
    EXPECT_TRUE(drm.get_LastMethodSuccess());
    EXPECT_EQ(drm.get_DrmContentVersion(), 1);
    EXPECT_STREQ(drm.contentType(), "audio/midi");
    EXPECT_STREQ(drm.contentUri(), "cid:tone@example.test");
    EXPECT_STREQ(drm.headers(), headers.c_str());
    // Field names are matched without regard to case. A missing field gives a null pointer here
    // and false from GetHeaderField.
    EXPECT_STREQ(drm.headerField("rights-issuer"), "http://ri.example.test/");
    EXPECT_STREQ(drm.headerField("Content-Name"), "Tone");
    EXPECT_EQ(drm.headerField("Missing"), nullptr);
    VnString missing;
    EXPECT_FALSE(drm.GetHeaderField("Missing", missing));
    VnByteData iv, enc, dec;
    drm.get_IV(iv);
    drm.get_EncryptedData(enc);
    drm.get_DecryptedData(dec);
    EXPECT_EQ(str(iv), hexToBytes(kIvHex));
    EXPECT_EQ(str(enc), cipher);
    EXPECT_EQ(str(dec), plain);
    ASSERT_TRUE(drm.SaveDecrypted((dir + "/plain.bin").c_str()));
    std::vector<unsigned char> saved = vorntest::readFile(dir + "/plain.bin");
    EXPECT_EQ(std::string(saved.begin(), saved.end()), plain);

    // A wrong key gives no plain text, not garbage reported as content.
    drm.put_Base64Key("AAAAAAAAAAAAAAAAAAAAAA==");
    // The loaded data stays and only the key changes, so a plain text kept from the first call
    // would fail this check.
    drm.get_DecryptedData(dec);
    EXPECT_NE(str(dec), plain);
}

TEST_F(OmaDrmTest, FileWrittenHereParsesByTheLayoutAndDecryptsWithOpenssl)
{
    const std::string plain = "twenty bytes of data";
    VnOmaDrm drm;
    drm.put_Base64Key(kKeyB64);
    drm.SetEncodedIV(kIvHex, "hex");
    EXPECT_TRUE(drm.get_LastMethodSuccess());
    drm.put_ContentType("image/png");
    drm.put_ContentUri("cid:logo");
    drm.put_Headers("Encryption-Method: AES128CBC\r\n");
    drm.LoadUnencryptedData(vbd(plain));
    ASSERT_TRUE(drm.CreateDcfFile((dir + "/out.dcf").c_str())) << drm.lastErrorText();
    std::vector<unsigned char> raw = vorntest::readFile(dir + "/out.dcf");
    std::string f(raw.begin(), raw.end());
    ASSERT_GE(f.size(), 3u);
    EXPECT_EQ(f[0], 1);
    ASSERT_EQ(f[1], 9);
    ASSERT_EQ(f[2], 8);
    EXPECT_EQ(f.substr(3, 17), "image/pngcid:logo");
    // Three fixed bytes, 9 of type and 8 of URI put the uintvars at 20. Both lengths are below 128
    // and take one byte each, so the headers start at 22, the IV at 52 and the ciphertext at 68.
    size_t at = 20;
    EXPECT_EQ(static_cast<unsigned char>(f[at]), 30u);   // HeadersLen
    EXPECT_EQ(static_cast<unsigned char>(f[at + 1]), 48u);   // DataLen = 16 + 32
    EXPECT_EQ(f.substr(at + 2, 30), "Encryption-Method: AES128CBC\r\n");
    EXPECT_EQ(f.substr(at + 32, 16), hexToBytes(kIvHex));
    std::string cipher = f.substr(at + 48);
    EXPECT_EQ(cipher.size(), 32u);
    EXPECT_EQ(openssl(cipher, true), plain);

    // A fresh object with the same key reads it back.
    VnOmaDrm back;
    back.put_Base64Key(kKeyB64);
    ASSERT_TRUE(back.LoadDcfFile((dir + "/out.dcf").c_str()));
    VnByteData dec;
    back.get_DecryptedData(dec);
    EXPECT_EQ(str(dec), plain);
    EXPECT_STREQ(back.headerField("encryption-method"), "AES128CBC");
}

TEST(OmaDrmFormat, FieldsKeepEveryByte)
{
    // Trailing NULs of a field are part of it: the lengths written are
    // those of the bytes kept.
    const std::string iv(16, 'v'), cipher(16, 'c');
    // The explicit lengths keep the NULs, which a plain C string constructor would drop. The
    // ciphertext is filler and no key is set, so loading and writing must work without decrypting.
    std::string f = dcf(1, std::string("t/x\0\0", 5), std::string("u\0", 2), std::string("H: 1\r\n\0", 7), iv, cipher);
    OmaDrm drm;
    RecordingLog log;
    DataBuffer d;
    d.append(f.data(), static_cast<unsigned>(f.size()));
    ASSERT_TRUE(drm.loadDcf2(d, log)) << log.text;
    EXPECT_EQ(drm.m_contentType.getSize(), 5u);
    EXPECT_EQ(drm.m_contentUri.getSize(), 2u);
    EXPECT_EQ(drm.m_headers.getSize(), 7u);
    DataBuffer out;
    ASSERT_TRUE(drm.writeDcf2(out, log));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()), f);
}

TEST_F(OmaDrmTest, VersionTwoIsWrittenAsVersionOne)
{
    std::string cipher = openssl("x", false);
    std::string v2 = dcf(2, "text/plain", "", "", hexToBytes(kIvHex), cipher);
    VnOmaDrm drm;
    ASSERT_TRUE(drm.LoadDcfData(vbd(v2)));
    EXPECT_EQ(drm.get_DrmContentVersion(), 2);
    // No key was given, so the file has to be written from the IV and ciphertext that were loaded.
    // Only the first byte may change.
    ASSERT_TRUE(drm.CreateDcfFile((dir + "/v1.dcf").c_str()));
    std::vector<unsigned char> raw = vorntest::readFile(dir + "/v1.dcf");
    std::string v1 = v2;
    v1[0] = 1;
    EXPECT_EQ(std::string(raw.begin(), raw.end()), v1);
}

TEST(OmaDrmFormat, Uintvars)
{
    // Each byte carries seven bits, highest group first, and its top bit says that another
    // follows. 300 is 2 * 128 + 44, hence 82 2c. A full 32-bit value needs five bytes, with only
    // four bits in the first.
    struct Case {
        uint32_t value;
        const char* hex;
    } cases[] = {{0, "00"}, {127, "7f"}, {128, "8100"}, {300, "822c"}, {16383, "ff7f"}, {16384, "818000"},
                 {0xFFFFFFFFu, "8fffffff7f"}};
    for (const Case& k : cases) {
        std::string enc = uintvar(k.value);
        EXPECT_EQ(vorntest::toHex(reinterpret_cast<const unsigned char*>(enc.data()), enc.size()), k.hex) << k.value;
        DataBuffer d;
        d.append(enc.data(), static_cast<unsigned>(enc.size()));
        EXPECT_EQ(OmaDrm::decodeUintvar(d), k.value);
    }
    // Longer than five bytes, or more than 32 bits: refused.
    for (const char* bad : {"808080808000", "9080808000", "ffffffffff7f", "80", ""}) {
        // The second text is five bytes long but encodes 16 * 2^28 = 2^32, one more than fits.
        // "80" promises another byte that never comes.
        std::vector<unsigned char> b = vorntest::fromHex(bad);
        uint64_t pos = 0;
        uint32_t v = 0;
        EXPECT_FALSE(OmaDrm::readUintvar(b.data(), b.size(), pos, v)) << bad;
    }
}

TEST(OmaDrmFormat, DamagedFilesFailToLoad)
{
    const std::string iv(16, 'v');
    // Version 1, a type of three bytes and an empty URI: whatever a case appends starts at offset
    // 6 with the HeadersLen uintvar.
    const std::string head = std::string("\x01\x03\x00", 3) + "a/b";
    // The near-2^32 cases are built so that 32-bit sums would look valid. With HeadersLen FFFFFFF0
    // the headers start at 12, and 12 + FFFFFFF0 + 32 wraps to 28, inside a file of 44 bytes. With
    // DataLen FFFFFFFF the end wraps to 11.
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"empty", ""},
        {"3 bytes", std::string("\x07\x00\x00", 3)},
        {"type runs past the end", std::string("\x01\x09\x00", 3) + "abc"},
        {"type ends at the last byte", std::string("\x01\x03\x00", 3) + "abc"},
        {"empty ciphertext", dcf(1, "a/b", "", "", iv, "")},
        // Bytes after an empty ciphertext do not make it one: what loads
        // must write a DCF that loads again.
        {"empty ciphertext before more bytes", dcf(1, "a/b", "", "", iv, "") + std::string(20, 'z')},
        {"DataLen below 16", head + uintvar(0) + uintvar(8) + iv + "12345678"},
        {"DataLen past the end", head + uintvar(0) + uintvar(16 + 32) + iv + std::string(16, 'c')},
        // Lengths near 2^32 must not wrap an offset back into the data.
        {"HeadersLen near 2^32", head + uintvar(0xFFFFFFF0u) + uintvar(32) + iv + std::string(16, 'c')},
        {"DataLen near 2^32", head + uintvar(0) + uintvar(0xFFFFFFFFu) + iv + std::string(16, 'c')},
        {"uintvar of six bytes", head + std::string("\x80\x80\x80\x80\x80\x00", 6) + uintvar(32) + iv +
                                     std::string(16, 'c')},
        {"uintvar over 32 bits", head + std::string("\x9f\xff\xff\xff\x7f", 5) + uintvar(32) + iv +
                                     std::string(16, 'c')},
        {"uintvar at the end", head + std::string("\x80\x80", 2)},
    };
    for (const Case& k : cases) {
        OmaDrm drm;
        RecordingLog log;
        DataBuffer d;
        d.append(k.file.data(), static_cast<unsigned>(k.file.size()));
        EXPECT_FALSE(drm.loadDcf2(d, log)) << k.name;
        // The version is kept even when the rest is refused, as 7 is for the three-byte file. An
        // empty file has no such byte to compare.
        if (!k.file.empty()) {
            EXPECT_EQ(drm.m_version, static_cast<unsigned char>(k.file[0])) << k.name;
        }
        // A refused file must leave no ciphertext behind for a later decrypt or write to pick up.
        EXPECT_TRUE(drm.m_encrypted.getSize() == 0) << k.name;
    }
}

TEST_F(OmaDrmTest, WhatTheFormatCannotCarryIsRefused)
{
    VnOmaDrm drm;
    drm.put_Base64Key(kKeyB64);
    // Four bytes are accepted by the setter; the refusal comes only when the file is written.
    drm.SetEncodedIV("00112233", "hex");
    drm.LoadUnencryptedData(vbd("data"));
    EXPECT_FALSE(drm.CreateDcfFile((dir + "/short-iv.dcf").c_str()));
    EXPECT_NE(std::string(drm.lastErrorText()).find("DCF IV must be 16 bytes."), std::string::npos);
    drm.SetEncodedIV(kIvHex, "hex");
    // The type length is a single byte, so 255 is the longest that can be written and 256 must be
    // refused, not cut.
    drm.put_ContentType(std::string(256, 't').c_str());
    EXPECT_FALSE(drm.CreateDcfFile((dir + "/long-type.dcf").c_str()));
    drm.put_ContentType(std::string(255, 't').c_str());
    EXPECT_TRUE(drm.CreateDcfFile((dir + "/ok.dcf").c_str()));
    VnOmaDrm back;
    EXPECT_TRUE(back.LoadDcfFile((dir + "/ok.dcf").c_str()));
    // The length byte is FF here, so this also fails if it is read as a signed char, which would
    // give -1.
    EXPECT_EQ(std::string(back.contentType()).size(), 255u);
}

TEST_F(OmaDrmTest, AsyncTwinsAndTheWideFace)
{
    std::string cipher = openssl("async content", false);
    std::string file = dcf(1, "text/plain", "cid:a", "A: 1\r\n", hexToBytes(kIvHex), cipher);
    VnOmaDrm drm;
    drm.put_Base64Key(kKeyB64);
    // The byte data is a temporary that is gone before Run is called, so the task needs its own
    // copy. The call only creates the task: Run starts it, Wait gives it up to 20 seconds, and the
    // caller deletes it.
    VnTask* t = drm.LoadDcfDataAsync(vbd(file));
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Run());
    ASSERT_TRUE(t->Wait(20000));
    EXPECT_TRUE(t->GetResultBool());
    delete t;
    VnByteData dec;
    // The task worked on drm itself, so the loaded content is still there after the task is
    // deleted.
    drm.get_DecryptedData(dec);
    EXPECT_EQ(str(dec), "async content");
    // The path string is a temporary too and does not live until Run.
    VnTask* s = drm.SaveDecryptedAsync((dir + "/async.bin").c_str());
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->Run());
    ASSERT_TRUE(s->Wait(20000));
    EXPECT_TRUE(s->GetResultBool());
    delete s;
    std::vector<unsigned char> saved = vorntest::readFile(dir + "/async.bin");
    EXPECT_EQ(std::string(saved.begin(), saved.end()), "async content");

    // The wide face takes the same byte data but wide strings for the key and names, and it also
    // finds "A" when asked for "a".
    VnOmaDrmW w;
    w.put_Base64Key(L"AAECAwQFBgcICQoLDA0ODw==");
    ASSERT_TRUE(w.LoadDcfData(vbd(file)));
    EXPECT_STREQ(w.headerField(L"a"), L"1");
    EXPECT_STREQ(w.contentUri(), L"cid:a");
}

}  // namespace
