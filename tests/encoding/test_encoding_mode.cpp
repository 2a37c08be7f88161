// The EncodingMode mixin: the lenient name parser, encoding and decoding in
// every mode, the append and in-place rules, and the uu and Q/B settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "encoding/clsEncode.h"
#include "frame/LogBase.h"

namespace {

// Drives _clsEncode through its mode setting: a test picks a mode by name or number, sends bytes
// or text through the binary or string calls, and compares the result. encodeIn makes a new
// encoder for each call, so no mode or uu setting carries over between its checks, while the
// longer tests reuse one encoder whose mode stays until the next put call. str reads a buffer by
// its size and not up to a NUL, which the round trip needs because its data holds a zero byte.
std::string str(const DataBuffer& db)
{
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

std::string encodeIn(const char* mode, const std::string& data)
{
    _clsEncode e;
    XString name(mode);
    e.put_EncodingMode(name);
    DataBuffer db;
    db.append(data.data(), (unsigned)data.size());
    XString out;
    LogNull log;
    // EXPECT and not ASSERT: ASSERT returns without a value, which a function returning a string
    // cannot do.
    EXPECT_TRUE(e.encodeBinary(db, out, false, log)) << mode;
    return out.getUtf8();
}

// Keeps the error messages in the order they come, so a test can check both their number and their
// text.
class ErrorLog : public LogNull {
public:
    bool LogError(const char* m) override
    {
        errors.push_back(m);
        return true;
    }
    std::vector<std::string> errors;
};

}  // namespace

TEST(EncodingMode, ParseNames)
{
    // Case, outer spaces and some separators do not matter, and unknown or empty names give 1. One
    // separator does matter: "url-rfc3986" is 4 but "URL_RFC3986" is 13. Likewise "Q-P" is 2 while
    // "Q" alone is 15.
    struct Case {
        const char* name;
        int code;
    } cases[] = {
        {"Base-64", 1},       {"base 64", 1},          {"BASE64", 1},       {"base64url", 1},
        {"b64", 1},           {"binary", 1},           {"", 1},             {"nonsense", 1},
        {"Base32", 7},        {"base58", 17},          {"qp", 2},           {"Q-P", 2},
        {"quoted-printable", 2}, {"Q", 15},            {"B", 16},           {" q ", 15},
        {"hex", 3},           {"hexadecimal", 3},      {"url", 4},          {"url-rfc3986", 4},
        {"URL_RFC3986", 13},  {"url_rfc1738", 11},     {"url_rfc2396", 12}, {"url_oauth", 14},
        {"ansi", 6},          {"ascii", 6},            {"us-ascii", 6},     {"modBase64", 10},
        {"uuencode", 8},      {"uu", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_clsEncode::parseEncodingName(c.name), c.code);
    }
    // Null gets the same default as an unknown name.
    EXPECT_EQ(_clsEncode::parseEncodingName(nullptr), 1);

    // Every mode's name reads back as the same mode.
    for (int code : {1, 2, 3, 4, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17}) {
        _clsEncode e;
        e.put_EncodingModeInt(code);
        XString name;
        e.get_EncodingMode(name);
        EXPECT_EQ(_clsEncode::parseEncodingName(name.getUtf8()), code) << name.getUtf8();
        e.put_EncodingMode(name);
        EXPECT_EQ(e.get_EncodingModeInt(), code);
    }
}

TEST(EncodingMode, CodesWithoutAMode)
{
    // The getter names these codes "base64", yet encoding and decoding with them fail. A name that
    // reads back is therefore no proof that the number was usable.
    for (int code : {0, 5, 9, 18, -1}) {
        SCOPED_TRACE(code);
        _clsEncode e;
        e.put_EncodingModeInt(code);
        XString name;
        e.get_EncodingMode(name);
        EXPECT_STREQ(name.getUtf8(), "base64");
        DataBuffer db;
        db.append("abc", 3);
        // Old text in the output shows the difference between the two calls: a failed encodeBinary
        // clears it, a failed decodeBinary leaves its buffer as it was.
        XString out("old");
        LogNull log;
        EXPECT_FALSE(e.encodeBinary(db, out, false, log));
        EXPECT_STREQ(out.getUtf8(), "") << "cleared even for a bad mode";
        XString text("YWJj");
        DataBuffer dec;
        dec.append("keep", 4);
        EXPECT_FALSE(e.decodeBinary(text, dec, false, log));
        EXPECT_EQ(str(dec), "keep");
    }
}

TEST(EncodingMode, EncodeEveryMode)
{
    // "abc" is the bits 011000 010110 001001 100011, or 24, 22, 9, 35. Base64 looks these up as Y,
    // W, J, j; uu adds 32 to each and gets 8, 6, ), C, after a '#' (32 + 3) for the length. Base32
    // cuts the same bits in fives and pads to eight characters.
    struct Case {
        const char* mode;
        std::string want;
    } cases[] = {
        {"base64", "YWJj"},
        {"hex", "616263"},
        {"base32", "MFRGG==="},
        {"q", "=?utf-8?Q?abc?="},
        {"b", "=?utf-8?B?YWJj?="},
        {"qp", "abc"},
        {"url", "abc"},
        {"modBase64", "YWJj"},
        {"base58", "ZiCa"},
        {"ansi", "abc"},
        {"uu", "begin 644 file.dat\r\n#86)C\r\n`\r\nend\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(encodeIn(c.mode, "abc"), c.want);
    }
    // Each byte has a purpose: comma and tilde separate RFC 1738 from the other URL modes, and the
    // last byte 0xFF gives a '/' in Base64, which modBase64 writes as '_' while keeping the "=="
    // padding.
    std::string odd = "a b,~\xFB\xFF";
    EXPECT_EQ(encodeIn("url", odd), "a%20b%2C~%FB%FF");
    EXPECT_EQ(encodeIn("url_rfc1738", odd), "a%20b,%7E%FB%FF");
    EXPECT_EQ(encodeIn("url_rfc2396", odd), "a%20b%2C~%FB%FF");
    EXPECT_EQ(encodeIn("url_oauth", odd), "a%20b%2C~%FB%FF");
    EXPECT_EQ(encodeIn("base64", odd), "YSBiLH77/w==");
    EXPECT_EQ(encodeIn("modBase64", odd), "YSBiLH77_w==");
    EXPECT_EQ(encodeIn("hex", odd), "6120622C7EFBFF");
    // The q and b modes encode commas.
    EXPECT_EQ(encodeIn("q", "Doe, J"), "=?utf-8?Q?Doe=2C_J?=");
}

TEST(EncodingMode, RoundTripEveryMode)
{
    std::string all;
    // 53 is odd, so the first 256 steps give every byte value once, zero included; the other 44
    // repeat the start of the sequence. The text form must therefore carry control bytes and bytes
    // above 0x7F.
    for (int i = 0; i < 300; ++i)
        all.push_back((char)(i * 53 + 7));
    for (const char* mode : {"base64", "qp", "hex", "url", "base32", "uu", "modBase64", "url_rfc1738",
                             "url_rfc2396", "url_rfc3986", "url_oauth", "q", "b", "base58"}) {
        SCOPED_TRACE(mode);
        const std::string& data = all;
        _clsEncode e;
        XString name(mode);
        e.put_EncodingMode(name);
        DataBuffer db;
        db.append(data.data(), (unsigned)data.size());
        XString text;
        LogNull log;
        ASSERT_TRUE(e.encodeBinary(db, text, false, log));
        DataBuffer back;
        ASSERT_TRUE(e.decodeBinary(text, back, false, log));
        EXPECT_EQ(str(back), data);
    }
}

// RFC 1738 text writes '+' as itself, so its mode reads '+' as '+'; the
// other URL modes read it as a space, as form data writes it.
TEST(EncodingMode, PlusInUrlModes)
{
    // A literal '+' and one written as %2B must be told apart. In "a+b%2B%20c" the url mode turns
    // only the first into a space, giving "a b+ c"; replacing '+' after the percent decoding would
    // lose the second.
    struct Case {
        const char* mode;
        const char* text;
        std::string want;
    } cases[] = {
        {"url_rfc1738", "a+b%2B%20c", "a+b+ c"},
        {"url_rfc1738", "+", "+"},
        {"url", "a+b%2B%20c", "a b+ c"},
        {"url_rfc3986", "a+b", "a b"},
        {"url_rfc2396", "a+b", "a b"},
    };
    LogNull log;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.text);
        _clsEncode e;
        XString name(c.mode);
        e.put_EncodingMode(name);
        XString text(c.text);
        DataBuffer out;
        ASSERT_TRUE(e.decodeBinary(text, out, false, log));
        EXPECT_EQ(str(out), c.want);
    }
    // What the mode writes for '+' reads back as '+'.
    EXPECT_EQ(encodeIn("url_rfc1738", "1+1"), "1+1");
}

TEST(EncodingMode, AppendAndInPlaceRules)
{
    LogNull log;
    _clsEncode e;
    DataBuffer abc;
    abc.append("abc", 3);
    XString out("x:");
    // The third argument chooses between adding to the output and replacing it: true keeps the
    // "x:", false drops it.
    ASSERT_TRUE(e.encodeBinary(abc, out, true, log));
    EXPECT_STREQ(out.getUtf8(), "x:YWJj");
    ASSERT_TRUE(e.encodeBinary(abc, out, false, log));
    EXPECT_STREQ(out.getUtf8(), "YWJj");

    // The caller's own text object loses its outer whitespace during decoding, so it cannot be
    // counted on to keep its original form afterwards.
    XString text("  YWJj \r\n");
    DataBuffer db;
    db.append("<", 1);
    ASSERT_TRUE(e.decodeBinary(text, db, true, log));
    EXPECT_EQ(str(db), "<abc");
    EXPECT_STREQ(text.getUtf8(), "YWJj") << "trimmed in place";
    ASSERT_TRUE(e.decodeBinary(text, db, false, log));
    EXPECT_EQ(str(db), "abc");

    e.put_EncodingModeInt(10);
    // The values 62, 63, 62, 63 make the bytes FB FF BF. The decoder swaps '-' for '+' and '_' for
    // '/' in the caller's string, so the string holds standard Base64 afterwards.
    XString mod("-_-_");
    ASSERT_TRUE(e.decodeBinary(mod, db, false, log));
    EXPECT_EQ(str(db), "\xFB\xFF\xBF");
    EXPECT_STREQ(mod.getUtf8(), "+/+/") << "rewritten in place";
    e.put_EncodingModeInt(1);
    XString std64("+/+/");
    ASSERT_TRUE(e.decodeBinary(std64, db, false, log));
    EXPECT_EQ(str(db), "\xFB\xFF\xBF");

    // The mode is Q but the word is marked B: the letter inside the encoded word decides, and text
    // around the word passes through.
    XString q("Subject =?utf-8?B?YWJj?=");
    e.put_EncodingModeInt(15);
    ASSERT_TRUE(e.decodeBinary(q, db, false, log));
    EXPECT_EQ(str(db), "Subject abc");
    // The charset comes from the word as well, and the result is UTF-8: the single byte E9 comes
    // out as C3 A9.
    XString latin("=?iso-8859-1?Q?caf=E9?=");
    ASSERT_TRUE(e.decodeBinary(latin, db, false, log));
    EXPECT_EQ(str(db), "caf\xC3\xA9");
}

TEST(EncodingMode, UuSettings)
{
    LogNull log;
    _clsEncode e;
    e.put_EncodingModeInt(8);
    // The mode can be read into a StringBuffer, as here, or into an XString, as further down.
    StringBuffer mode;
    e.get_UuMode(mode);
    XString name;
    e.get_UuFilename(name);
    EXPECT_STREQ(mode.getString(), "644");
    EXPECT_STREQ(name.getUtf8(), "file.dat");

    XString m2("600"), n2("data.bin");
    e.put_UuMode(m2);
    e.put_UuFilename(n2);
    DataBuffer abc;
    abc.append("abc", 3);
    XString text;
    ASSERT_TRUE(e.encodeBinary(abc, text, false, log));
    // 21 characters cover the header line with its CRLF (20) and the length character of the first
    // data line.
    EXPECT_EQ(std::string(text.getUtf8()).substr(0, 21), "begin 600 data.bin\r\n#");

    _clsEncode d;
    d.put_EncodingModeInt(8);
    DataBuffer back;
    // Decoding a section overwrites the decoder's own mode and filename with those of the header.
    // The leading zero of 0755 is dropped, and the filename runs to the line end, so its spaces
    // survive.
    XString section("begin 0755 my file.txt\r\n#86)C\r\n`\r\nend\r\n");
    ASSERT_TRUE(d.decodeBinary(section, back, false, log));
    EXPECT_EQ(str(back), "abc");
    XString got;
    d.get_UuMode(got);
    EXPECT_STREQ(got.getUtf8(), "755");
    d.get_UuFilename(got);
    EXPECT_STREQ(got.getUtf8(), "my file.txt");

    XString none("no section here");
    // Without a begin line the decode fails and both settings end up empty; they neither keep the
    // values of the previous section nor return to the defaults.
    EXPECT_FALSE(d.decodeBinary(none, back, false, log));
    d.get_UuMode(got);
    EXPECT_STREQ(got.getUtf8(), "");
    d.get_UuFilename(got);
    EXPECT_STREQ(got.getUtf8(), "");
}

TEST(EncodingMode, QbCharsetAndStrings)
{
    LogNull log;
    _clsEncode e;
    XString cs;
    e.get_QbCharset(cs);
    EXPECT_STREQ(cs.getUtf8(), "utf-8");
    XString latin1("iso-8859-1");
    e.put_QbCharset(latin1);
    e.put_EncodingModeInt(15);

    XString text("\xC3\xA9");
    XString out;
    // Two charsets are at work: the argument decides the bytes that are encoded, and the Q/B
    // charset is the one named in the word. Both are iso-8859-1 here, so label and bytes agree.
    ASSERT_TRUE(e.encodeString(text, latin1, false, out, log));
    EXPECT_STREQ(out.getUtf8(), "=?iso-8859-1?Q?=E9?=");

    // Hex shows the converted bytes directly: the same character is E9 in iso-8859-1 and C3A9 in
    // UTF-8.
    e.put_EncodingModeInt(3);
    XString utf8("utf-8");
    ASSERT_TRUE(e.encodeString(text, latin1, false, out, log));
    EXPECT_STREQ(out.getUtf8(), "E9");
    ASSERT_TRUE(e.encodeString(text, utf8, false, out, log));
    EXPECT_STREQ(out.getUtf8(), "C3A9");

    XString hex("E9");
    XString decoded("x");
    ASSERT_TRUE(e.decodeString(hex, latin1, true, decoded, log));
    EXPECT_STREQ(decoded.getUtf8(), "x\xC3\xA9");
    ASSERT_TRUE(e.decodeString(hex, latin1, false, decoded, log));
    EXPECT_STREQ(decoded.getUtf8(), "\xC3\xA9");

    // A failed decoding leaves the output alone.
    e.put_EncodingModeInt(17);
    // The Base58 alphabet leaves out exactly these four characters. Append is false, so a success
    // would have replaced the text left by the previous decode.
    XString bad("0OIl");
    ErrorLog elog;
    EXPECT_FALSE(e.decodeString(bad, utf8, false, decoded, elog));
    EXPECT_STREQ(decoded.getUtf8(), "\xC3\xA9");
    ASSERT_EQ(elog.errors.size(), 1u);
    EXPECT_EQ(elog.errors[0], "base58 decode error 2");
}

TEST(EncodingMode, LogsTheMode)
{
    // Holds only the last name and value pair logged.
    class Rec : public LogNull {
    public:
        bool LogData(const char* n, const char* v) override
        {
            got = std::string(n) + "=" + v;
            return true;
        }
        std::string got;
    } rec;
    _clsEncode e;
    e.put_EncodingModeInt(16);
    e.logEncodingMode(rec);
    EXPECT_EQ(rec.got, "EncodingMode=b");
}
