// Text and bytes around the Crypt2 cipher: Charset on the way in and out,
// the EncodingMode forms, bzip2 in its headed buffer, the encoding and
// charset helpers against python, and the small byte and text utilities.
#include <gtest/gtest.h>

#include <string>

#include "Crypt2Fixture.h"
#include "RecordingLog.h"

using namespace crypt2test;
using vorntest::toHex;

namespace {

std::string lastError(ClsCrypt2& c)
{
    XString t;
    c.get_LastErrorText(t);
    return t.getUtf8();
}

// The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value. After a failure the caller still gets the output bytes to compare.
Bytes encryptedBytesOf(ClsCrypt2& c, const std::string& text)
{
    X t(text);
    D out;
    EXPECT_TRUE(c.EncryptString(t, out));
    return out.bytes();
}

}  // namespace

// The cipher "none" shows the bytes each Charset makes of the text.
TEST(Crypt2Text, CharsetOnTheWayIn)
{
    Crypt c;
    X none("none");
    c->put_CryptAlgorithm(none);
    // readBack is the name get_Charset reports after the set. It differs from charset only in the
    // bom-utf-8 row, where the prefix is dropped from the name but the mark ef bb bf still leads
    // the bytes. The euro sign row gives 80, its windows-1252 position, although ISO-8859-1 itself
    // has no euro sign. For hex and base64 the text is decoded: QUJD becomes 41 42 43.
    struct Case {
        const char* charset;
        const char* text;
        const char* hex;
        const char* readBack;
    };
    // The byte-order-mark choice outlives the name it came with, so the
    // bom- name comes last.
    for (Case k : {Case{"utf-8", "\xc3\xa9", "c3a9", "utf-8"}, Case{"iso-8859-1", "\xe2\x82\xac", "80", "iso-8859-1"},
                   Case{"windows-1252", "caf\xc3\xa9", "636166e9", "windows-1252"},
                   Case{"hex", "414243", "414243", "hex"}, Case{"base64", "QUJD", "414243", "base64"},
                   Case{"bom-utf-8", "\xc3\xa9", "efbbbfc3a9", "utf-8"}}) {
        X cs(k.charset);
        c->put_Charset(cs);
        X read;
        c->get_Charset(read);
        EXPECT_EQ(read.str(), k.readBack) << k.charset;
        EXPECT_EQ(toHex(encryptedBytesOf(*c, k.text)), k.hex) << k.charset;
    }
    // The mark stays on until a no-bom- name.
    X bom16("bom-utf-16"), utf8("utf-8"), noBom("no-bom-utf-8"), read;
    // The name reads back without the prefix, yet the mark is written: ff fe, then 41 00 for the
    // letter A in little-endian order.
    c->put_Charset(bom16);
    c->get_Charset(read);
    EXPECT_EQ(read.str().find("bom"), std::string::npos);
    EXPECT_EQ(toHex(encryptedBytesOf(*c, "A")), "fffe4100");
    // Plain utf-8 changes the encoding but not the mark choice, so A comes out as ef bb bf 41.
    // Only the no-bom- name below brings it down to 41.
    c->put_Charset(utf8);
    EXPECT_EQ(toHex(encryptedBytesOf(*c, "A")), "efbbbf41");
    c->put_Charset(noBom);
    EXPECT_EQ(toHex(encryptedBytesOf(*c, "A")), "41");
    // An unknown name leaves the process ANSI code page.
    Crypt fresh;
    X ansi;
    // An untouched object supplies the expected name, so the test does not depend on the code page
    // of the machine it runs on.
    fresh->get_Charset(ansi);
    X bogus("no-such-charset");
    c->put_Charset(bogus);
    c->get_Charset(read);
    EXPECT_EQ(read.str(), ansi.str());
    // Text the charset cannot hold fails with the conversion's message.
    X ascii("us-ascii");
    c->put_Charset(ascii);
    // Greek alpha and beta have no ASCII codes, so the conversion fails before there is anything
    // to encrypt.
    X greek("\xce\xb1\xce\xb2"), b64;
    D out;
    EXPECT_FALSE(c->EncryptString(greek, out));
    EXPECT_NE(lastError(*c).find("Character encoding conversion failed."), std::string::npos);
}

TEST(Crypt2Text, DecryptedTextAndEncodingModes)
{
    Crypt c;
    configure(*c, "aes", 128, 0, 0, Bytes(16, 4), Bytes(16, 5));
    X utf8("utf-8");
    c->put_Charset(utf8);
    // The literal is split after \x9f because a hex escape takes in every hex digit that follows,
    // and the e would become part of it. The text mixes one-, two- and three-byte UTF-8 sequences.
    const std::string text = "Gr\xc3\xbc\xc3\x9f" "e, \xe4\xb8\x96\xe7\x95\x8c, and a longer tail of plain ASCII";
    for (const char* mode : {"base64", "hex", "base32", "base58", "qp", "url", "modBase64", "uu", "url_rfc3986"}) {
        X m(mode), in(text), enc, back;
        c->put_EncodingMode(m);
        ASSERT_TRUE(c->EncryptStringENC(in, enc)) << mode;
        ASSERT_TRUE(c->DecryptStringENC(enc, back)) << mode;
        EXPECT_EQ(back.str(), text) << mode;
        // EncryptEncoded/DecryptEncoded carry both sides in the mode.
        X encodedPlain, cipher, plainAgain;
        D bytes(Bytes(text.begin(), text.end()));
        // The plaintext is first put into the mode, since EncryptEncoded decodes its input with
        // EncodingMode before encrypting. The round trip is compared as decoded bytes, so the
        // result does not hang on how a mode lays out its text.
        c->Encode(bytes, m, encodedPlain);
        ASSERT_TRUE(c->EncryptEncoded(encodedPlain, cipher)) << mode;
        ASSERT_TRUE(c->DecryptEncoded(cipher, plainAgain)) << mode;
        D decoded;
        c->Decode(plainAgain, m, decoded);
        EXPECT_EQ(decoded.bytes(), bytes.bytes()) << mode;
    }
    // Charset hex and base64 give the plaintext's bytes as text.
    X hexCs("hex"), b64Cs("base64"), b64("base64");
    // The loop leaves its last mode set, and the later string calls need base64.
    c->put_EncodingMode(b64);
    D cipher;
    X abc("abc");
    // Encrypted while Charset is still utf-8, so the plaintext is the bytes 61 62 63. The same
    // ciphertext is then decrypted twice, and only the Charset set in between changes how those
    // bytes are shown.
    ASSERT_TRUE(c->EncryptString(abc, cipher));
    X plainHex, plainB64;
    c->put_Charset(hexCs);
    ASSERT_TRUE(c->DecryptString(cipher, plainHex));
    EXPECT_EQ(plainHex.str(), "616263");
    c->put_Charset(b64Cs);
    ASSERT_TRUE(c->DecryptString(cipher, plainB64));
    EXPECT_EQ(plainB64.str(), "YWJj");
    // Text that is not valid in EncodingMode is named in the log.
    c->put_Charset(utf8);
    X junk("!!!***"), out;
    c->DecryptStringENC(junk, out);
    EXPECT_NE(lastError(*c).find("Input string does not conform to EncodingMode"), std::string::npos);
    // A wrong key under PKCS#7 fails DecryptStringENC with its own line.
    X in("secret text"), enc;
    ASSERT_TRUE(c->EncryptStringENC(in, enc));
    Crypt w;
    // Same settings and IV as the first object. Only the key differs, with bytes of 9 instead of
    // 4.
    configure(*w, "aes", 128, 0, 0, Bytes(16, 9), Bytes(16, 5));
    EXPECT_FALSE(w->DecryptStringENC(enc, out));
    EXPECT_NE(lastError(*w).find("Failed to decrypt data."), std::string::npos);
}

TEST(Crypt2Text, Bzip2HeadedBuffers)
{
    Crypt c;
    D empty, packed, out;
    ASSERT_TRUE(c->CompressBytes(empty, packed));
    // Empty input still gives the full 8-byte header: a 4-byte marker, then the uncompressed
    // length, here zero, with no stream after it.
    EXPECT_EQ(toHex(packed.bytes()), "e1a794b300000000");
    ASSERT_TRUE(c->InflateBytes(packed, out));
    EXPECT_TRUE(out.bytes().empty());
    // Input shorter than the header counts as empty and succeeds, unlike a full header with the
    // wrong marker, which fails below.
    D three(Bytes{1, 2, 3});
    EXPECT_TRUE(c->InflateBytes(three, out));
    EXPECT_TRUE(out.bytes().empty());
    // The length field (5) and the bzip2 signature look plausible, so the first four bytes are
    // what sets this buffer apart.
    D wrongMarker(Bytes{1, 2, 3, 4, 5, 0, 0, 0, 'B', 'Z', 'h'});
    X text;
    EXPECT_FALSE(c->InflateString(wrongMarker, text));
    X deflate("deflate"), alg;
    // Setting another algorithm has no effect: the property still reads bzip2.
    c->put_CompressionAlgorithm(deflate);
    c->get_CompressionAlgorithm(alg);
    EXPECT_EQ(alg.str(), "bzip2");

    // The stream after the header is plain bzip2: python reads it.
    Bytes data = vorntest::randomBytes(5000, 3);
    // 5000 random bytes that hardly compress are followed by a long run that compresses very well,
    // so one stream covers both kinds of data.
    data.insert(data.end(), 20000, 'z');
    D in(data);
    ASSERT_TRUE(c->CompressBytes(in, packed));
    Bytes p = packed.bytes();
    // An ASSERT, because the iterators and the unsigned p.size() - 8 below are only valid when the
    // buffer is longer than the header.
    ASSERT_GT(p.size(), 8u);
    // The length is stored little-endian: 5000 + 20000 = 25000 = 0x61a8, written as a8 61 00 00.
    EXPECT_EQ(toHex(Bytes(p.begin() + 4, p.begin() + 8)), "a8610000");
    std::string path = vorntest::makeTempDir("crypt2bz") + "/p.bz2";
    {
        FILE* f = fopen(path.c_str(), "wb");
        // Skips the 8-byte header, which a bzip2 reader would not recognise. The fclose must come
        // before python runs, so that the buffered data is on disk.
        fwrite(p.data() + 8, 1, p.size() - 8, f);
        fclose(f);
    }
    bool ok = false;
    std::string digest = vorntest::runPython(
        "import bz2,hashlib;print(hashlib.sha1(bz2.decompress(open(\"" + path + "\",\"rb\").read())).hexdigest())",
        &ok);
    vorntest::removeTree(path.substr(0, path.rfind('/')));
    // The comparison is skipped when python could not be run, so the test does not require it. The
    // digest is of the decompressed data and must match the hash of the original input.
    if (ok) {
        X sha1("sha1");
        c->put_HashAlgorithm(sha1);
        D d;
        c->HashBytes(in, d);
        EXPECT_EQ(digest, toHex(d.bytes()));
    }
    ASSERT_TRUE(c->InflateBytes(packed, out));
    EXPECT_EQ(out.bytes(), data);
    // Text through Charset and EncodingMode, both ways.
    X utf8("utf-8"), hex("hex"), s("k\xc3\xb6nnen " + std::string(300, 'x')), enc, back;
    c->put_Charset(utf8);
    c->put_EncodingMode(hex);
    ASSERT_TRUE(c->CompressStringENC(s, enc));
    ASSERT_TRUE(c->InflateStringENC(enc, back));
    EXPECT_EQ(back.str(), s.str());
    D bytes;
    ASSERT_TRUE(c->CompressString(s, bytes));
    ASSERT_TRUE(c->InflateString(bytes, back));
    EXPECT_EQ(back.str(), s.str());
    D corrupt(bytes.bytes());
    // Offset 20 is 12 bytes into the stream. The bzip2 signature and level take 4 bytes and the
    // block magic 6, so this lands in the block's CRC at bytes 10 to 13, and the checksum no
    // longer matches.
    corrupt.b.getData2()[20] ^= 0x55;
    EXPECT_FALSE(c->InflateBytes(corrupt, out));
}

TEST(Crypt2Text, EncodingAndCharsetHelpers)
{
    Crypt c;
    Bytes data = vorntest::randomBytes(100, 8);
    bool ok = false;
    std::string ref = vorntest::runPython("import base64;print(base64.b32encode(bytes.fromhex(\"" + toHex(data) +
                                              "\")).decode())",
                                          &ok);
    D in(data);
    X b32("base32"), hex("hex"), out, back;
    ASSERT_TRUE(c->Encode(in, b32, out));
    if (ok) {
        EXPECT_EQ(out.str(), ref);
    }
    ASSERT_TRUE(c->ReEncode(out, b32, hex, back));
    std::string lower;
    // The library writes hex in upper case, as the shift_jis result below shows, while toHex gives
    // lower case.
    for (char ch : back.str()) lower += (char)std::tolower((unsigned char)ch);
    EXPECT_EQ(lower, toHex(data));

    // EncodeString / DecodeString and the charsets.
    X text("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"), sjis("shift_jis"), enc, dec;
    ASSERT_TRUE(c->EncodeString(text, sjis, hex, enc));
    EXPECT_EQ(enc.str(), "93FA967B8CEA");
    ASSERT_TRUE(c->DecodeString(enc, sjis, hex, dec));
    EXPECT_EQ(dec.str(), text.str());
    D bytes;
    X utf16le("utf-16le");
    ASSERT_TRUE(c->StringToBytes(text, utf16le, bytes));
    // Three characters, low byte first and without a mark: U+65E5 becomes e5 65, U+672C becomes 2c
    // 67 and U+8A9E becomes 9e 8a.
    EXPECT_EQ(toHex(bytes.bytes()), "e5652c679e8a");
    X s;
    ASSERT_TRUE(c->BytesToString(bytes, utf16le, s));
    EXPECT_EQ(s.str(), text.str());

    // uu: Encode takes the object's settings, Decode brings the begin line's
    // back; DecodeString resets them, Decode of base64 leaves them.
    X uu("uu"), mode("600"), name("x.bin"), uuText;
    c->put_UuMode(mode);
    c->put_UuFilename(name);
    ASSERT_TRUE(c->Encode(in, uu, uuText));
    EXPECT_NE(uuText.str().find("begin 600 x.bin"), std::string::npos);
    // A second object that was never given a name, so x.bin can only have come from the begin
    // line.
    Crypt d;
    D decoded;
    ASSERT_TRUE(d->Decode(uuText, uu, decoded));
    EXPECT_EQ(decoded.bytes(), data);
    X readName;
    d->get_UuFilename(readName);
    EXPECT_EQ(readName.str(), "x.bin");
    X b64("base64"), b64text("AAEC");
    d->Decode(b64text, b64, decoded);
    d->get_UuFilename(readName);
    EXPECT_EQ(readName.str(), "x.bin");
    // The decoded text is of no interest here. The call is made for its side effect of putting the
    // file name back to file.dat.
    d->DecodeString(b64text, sjis, b64, dec);
    d->get_UuFilename(readName);
    EXPECT_EQ(readName.str(), "file.dat");
}

TEST(Crypt2Text, SmallUtilities)
{
    Crypt c;
    D six(Bytes{1, 2, 3, 4, 5, 6}), seven(Bytes{1, 2, 3, 4, 5, 6, 7}), out;
    // Each group of four bytes is reversed, and a shorter tail is reversed by itself: 05 06
    // becomes 06 05, and 05 06 07 becomes 07 06 05.
    c->ByteSwap4321(six, out);
    EXPECT_EQ(toHex(out.bytes()), "040302010605");
    c->ByteSwap4321(seven, out);
    EXPECT_EQ(toHex(out.bytes()), "04030201070605");
    // Input and output are the same object, so the method must not clear the output before it has
    // read the input.
    c->ByteSwap4321(seven, seven);
    EXPECT_EQ(toHex(seven.bytes()), "04030201070605");

    X t("abcxyxy"), xy("xy"), none(""), r;
    // The suffix is removed repeatedly: abcxyxy, abcxy, abc. An empty suffix leaves the text as it
    // is, and a text made only of suffixes ends up empty.
    c->TrimEndingWith(t, xy, r);
    EXPECT_EQ(r.str(), "abc");
    c->TrimEndingWith(t, none, r);
    EXPECT_EQ(r.str(), "abcxyxy");
    X all("xyxy");
    c->TrimEndingWith(all, xy, r);
    EXPECT_EQ(r.str(), "");

    X b64("base64"), rnd;
    c->put_EncodingMode(b64);
    EXPECT_TRUE(c->GenRandomBytesENC(0, rnd));
    EXPECT_EQ(rnd.str(), "");
    // 30 bytes are ten groups of three, giving 40 base64 characters without padding. A count of
    // zero succeeds with empty text, and a negative count fails.
    EXPECT_TRUE(c->GenRandomBytesENC(30, rnd));
    EXPECT_EQ(rnd.str().size(), 40u);
    EXPECT_FALSE(c->GenRandomBytesENC(-1, rnd));

    D data(Bytes{1, 2, 3, 4, 5}), rest;
    // The last two bytes are dropped, the rest goes to the output, and the source is left empty.
    c->Shorten(data, 2, rest);
    EXPECT_EQ(toHex(rest.bytes()), "010203");
    EXPECT_TRUE(data.bytes().empty());
    D again(Bytes{1, 2});
    // A count larger than the data gives an empty result, here with one object as both source and
    // output.
    c->Shorten(again, 9, again);
    EXPECT_TRUE(again.bytes().empty());

    std::string dir = vorntest::makeTempDir("crypt2rw");
    // The parent directories of the second path do not exist, so reading fails and writing must
    // fail too instead of creating them.
    X path(dir + "/f.bin"), missing(dir + "/no/such/f.bin");
    D content(Bytes{9, 8, 7});
    EXPECT_TRUE(c->WriteFile(path, content));
    D read;
    EXPECT_TRUE(c->ReadFile(path, read));
    EXPECT_EQ(read.bytes(), content.bytes());
    EXPECT_FALSE(c->ReadFile(missing, read));
    EXPECT_FALSE(c->WriteFile(missing, content));
    vorntest::removeTree(dir);
}
