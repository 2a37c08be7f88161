// Base64 and base64url: RFC 4648 vectors, the lined layout, exactly what the
// decoders skip, the loose validity tests, and agreement with python3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"

namespace {

// Copies by explicit length, so a NUL or high byte inside the buffer takes part in the comparison
// instead of ending the string early.
std::string str(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }
std::string str(const DataBuffer& db)
{
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

// The script reaches python3 through a shell here-document. Quoting the PYEOF marker stops the
// shell from expanding dollar signs, backquotes or backslashes in it, so the script arrives
// unchanged. It must not contain a line that is just PYEOF.
std::string python(const std::string& script, bool* ok = nullptr)
{
    return vorntest::runCommand("python3 - <<'PYEOF'\n" + script + "\nPYEOF\n", ok);
}

// The deterministic test pattern shared with the python side.
std::string pattern(unsigned n)
{
    std::string s;
    // Byte i is (i * 7 + 3) mod 256, giving 3, 10, 17 and so on. As 7 and 256 share no factor, 256
    // bytes in a row hold each value once. The python scripts below repeat this formula, so both
    // sides must change together.
    for (unsigned i = 0; i < n; ++i)
        s.push_back((char)((i * 7 + 3) % 256));
    return s;
}

// EXPECT is used because ASSERT cannot appear in a function that returns a value. A failed decode
// is recorded and the helper still returns whatever the buffer holds.
std::string decodeStd(const std::string& text)
{
    DataBuffer db;
    EXPECT_TRUE(ContentCoding::decodeBase64ToDb(text.data(), (unsigned)text.size(), db));
    return str(db);
}

}  // namespace

TEST(Base64, Rfc4648Vectors)
{
    // The lengths run from 0 to 6, so each remainder modulo 3 occurs: a last group of one byte
    // ends in "==", of two bytes in "=", and a full group has no padding.
    struct Case {
        const char* plain;
        const char* b64;
    } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        std::string plain = c.plain;
        StringBuffer flat;
        ASSERT_TRUE(ContentCoding::encodeBase64_noCrLf(plain.data(), (unsigned)plain.size(), flat));
        EXPECT_EQ(str(flat), c.b64);
        StringBuffer url;
        ASSERT_TRUE(ContentCoding::encodeModBase64_noCrLf(plain.data(), (unsigned)plain.size(), url));
        // The url encoder keeps the '=' padding. None of these vectors contains '+' or '/', so
        // both alphabets must give the same text here.
        EXPECT_EQ(str(url), c.b64);

        ContentCoding cc;
        StringBuffer lined;
        ASSERT_TRUE(cc.encodeBase64(plain.data(), (unsigned)plain.size(), lined));
        // Even a single short line is closed by CR LF, but empty input produces nothing at all,
        // not even a line end.
        EXPECT_EQ(str(lined), plain.empty() ? std::string() : std::string(c.b64) + "\r\n");

        EXPECT_EQ(decodeStd(c.b64), plain);
        unsigned n = 0;
        bool ok = false;
        unsigned char* a = ContentCoding::decodeBase64_2(c.b64, (unsigned)std::strlen(c.b64), &n, ok);
        EXPECT_TRUE(ok);
        // Empty text decodes to a null pointer, so the length is forced to 0 in that case. The
        // array belongs to the caller and is freed with delete[], which accepts null.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(a), a ? n : 0), plain);
        delete[] a;
    }
}

TEST(Base64, LinedLayout)
{
    ContentCoding cc;
    // 57 bytes are 19 groups of three and fill exactly one 76-character line. The 58th byte is the
    // smallest input that needs a second line.
    std::string s57 = pattern(57), s58 = pattern(58);
    StringBuffer out57, out58, none;
    ASSERT_TRUE(cc.encodeBase64(s57.data(), 57, out57));
    ASSERT_TRUE(cc.encodeBase64(s58.data(), 58, out58));
    // Zero length and null data both count as success and write nothing. The two calls share one
    // buffer, so the size check after them covers both.
    ASSERT_TRUE(cc.encodeBase64(s58.data(), 0, none));
    ASSERT_TRUE(cc.encodeBase64(nullptr, 10, none));
    EXPECT_EQ(none.getSize(), 0u);

    // A full last line is followed by an empty one.
    std::string t57 = str(out57);
    ASSERT_EQ(t57.size(), 76u + 4u);
    EXPECT_EQ(t57.substr(76), "\r\n\r\n");
    std::string t58 = str(out58);
    // 84 characters in total: the full line (0 to 75), CR LF (76, 77), two characters for the
    // leftover byte (78, 79), "==" (80, 81) and the closing CR LF (82, 83).
    ASSERT_EQ(t58.size(), 76u + 2u + 4u + 2u);
    EXPECT_EQ(t58.substr(76, 2), "\r\n");
    EXPECT_EQ(t58.substr(80, 4), "==\r\n");
    EXPECT_EQ(t58.substr(0, 76), t57.substr(0, 76));

    // The minimum line length is 10, and lines are whole 4-character groups.
    cc.setLineLength(5);
    EXPECT_EQ(cc.getLineLength(), 10u);
    std::string s30 = pattern(30);
    StringBuffer small;
    ASSERT_TRUE(cc.encodeBase64(s30.data(), 30, small));
    std::string t = str(small);
    size_t pos = 0;
    for (int line = 0; line < 3; ++line) {
        size_t crlf = t.find("\r\n", pos);
        ASSERT_NE(crlf, std::string::npos);
        // A line ends after the group that reaches the limit, not before it. With a limit of 10
        // the line grows 4, 8, 12 and breaks at 12, so lines can be longer than the set length.
        EXPECT_EQ(crlf - pos, 12u) << "line " << line;
        pos = crlf + 2;
    }
    // 30 bytes fill 40 characters: three lines of 12, then one of 4.
    EXPECT_EQ(t.size() - pos, 6u);
    EXPECT_EQ(t.substr(t.size() - 2), "\r\n");
}

TEST(Base64, LinedTextMatchesPython)
{
    // python's encodebytes uses 76-character lines ended by LF and no empty
    // line; ours differs only in CR LF and the empty line after a full one.
    const unsigned sizes[] = {1, 2, 3, 56, 57, 58, 114, 1000, 4099};
    // The sizes cover the three remainders (1, 2, 3), the edge of one full line (56, 57, 58),
    // exactly two full lines (114), and longer texts of many lines.
    for (unsigned n : sizes) {
        SCOPED_TRACE(n);
        bool ok = false;
        // sys.stdout.write is used rather than print because it adds no newline of its own, so the
        // output holds just the line ends that encodebytes made.
        std::string want = python("import base64,sys\nb=bytes((i*7+3)%256 for i in range(" + std::to_string(n) +
                                      "))\nsys.stdout.write(base64.encodebytes(b).decode())",
                                  &ok);
        ASSERT_TRUE(ok);
        std::string data = pattern(n);
        ContentCoding cc;
        StringBuffer out;
        ASSERT_TRUE(cc.encodeBase64(data.data(), n, out));
        std::string got = str(out), norm;
        for (size_t i = 0; i < got.size(); ++i) {
            if (got[i] == '\r')
                continue;
            // The test looks at the last character kept, not the last one read, because a CR
            // stands between the two LFs. For 57 bytes the ending CR LF CR LF becomes a single LF.
            if (got[i] == '\n' && !norm.empty() && norm.back() == '\n')
                continue;
            norm.push_back(got[i]);
        }
        EXPECT_EQ(norm, want);
        // The decoder gets the original lined text, not the normalized one, so it has to pass over
        // the CR LF pairs and the empty line itself.
        EXPECT_EQ(decodeStd(got), data);
        // The estimate has to cover line ends too, including the empty line after a full one: 57
        // bytes take 80 characters, not 76.
        EXPECT_LE(got.size(), ContentCoding::computeBase64Size(n, 76));
    }
}

TEST(Base64, UnlinedMatchesPythonBothAlphabets)
{
    bool ok = false;
    std::string want = python("import base64\nb=bytes((i*7+3)%256 for i in range(3001))\n"
                              "print(base64.b64encode(b).decode())\nprint(base64.urlsafe_b64encode(b).decode())",
                              &ok);
    ASSERT_TRUE(ok);
    size_t nl = want.find('\n');
    std::string wantStd = want.substr(0, nl);
    // print ends the second line with a newline as well. The output is nl + 1 characters, then the
    // url text, then one newline, so the text is size - nl - 2 long.
    std::string wantUrl = want.substr(nl + 1, want.size() - nl - 2);
    std::string data = pattern(3001);
    StringBuffer s, u;
    ASSERT_TRUE(ContentCoding::encodeBase64_noCrLf(data.data(), 3001, s));
    // The data does tell the alphabets apart. Groups start 21 apart modulo 256, so within 256
    // groups each byte value starts one: 0xF8 there gives '+' or '-', and 0xFC gives '/' or '_'.
    ASSERT_TRUE(ContentCoding::encodeModBase64_noCrLf(data.data(), 3001, u));
    EXPECT_EQ(str(s), wantStd);
    EXPECT_EQ(str(u), wantUrl);

    DataBuffer back;
    ASSERT_TRUE(ContentCoding::decodeModBase64ToDb(wantUrl.data(), (unsigned)wantUrl.size(), back));
    EXPECT_EQ(str(back), data);
}

TEST(Base64, DecoderSkipsAndStops)
{
    // The text is a std::string, not a C string, because one case has a NUL in the middle. Its
    // explicit length of 9 (4 + 1 + 4) keeps the part after the NUL, which the decoder must then
    // ignore.
    struct Case {
        const char* name;
        std::string text;
        std::string want;
    } cases[] = {
        {"line break inside", "QUJD\r\nRA==", "ABCD"},
        {"equals ends input", "QUJD=QUJD", "ABC"},
        {"dot skipped", "QU.JD", "ABC"},
        {"blanks and tabs", " Q U\tJ D ", "ABC"},
        {"padding only", "====", ""},
        {"NUL ends input", std::string("QUJD\0QUJD", 9), "ABC"},
        {"bytes from 0x80 skipped", "QU\xC3\xA9JD", "ABC"},
        {"characters outside the alphabet skipped", "Q!U*J:D", "ABC"},
        {"url alphabet dropped", "-_-_", ""},
        {"two values give one byte", "QQ", "A"},
        {"three values give two bytes", "QUI", "AB"},
        {"a single value gives nothing", "Q", ""},
        {"standard alphabet", "+/+/", "\xFB\xFF\xBF"},
    };
    // Leftover bits are dropped. "QQ" is the values 16 and 16, bits 010000 010000: the first eight
    // make 0x41, 'A', and the last four are lost. A single value carries six bits, too few for a
    // byte.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeStd(c.text), c.want);
        // Every decoder shares the same core.
        unsigned n = 0;
        unsigned char* a = ContentCoding::decodeBase64(c.text.data(), (unsigned)c.text.size(), &n);
        // Text that is not empty gives a non-null array even when no byte comes out of it, as with
        // "====" or "Q". Only the count then says that the result is empty.
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(a), n), c.want);
        delete[] a;
    }

    DataBuffer url;
    ASSERT_TRUE(ContentCoding::decodeModBase64ToDb("-_-_", 4, url));
    // The characters '-' and '_' stand for 62 and 63, so the bits are 111110 111111 111110 111111,
    // which regroup into FB FF BF. The next call reuses this buffer, and its size of 0 shows that
    // the old bytes are gone.
    EXPECT_EQ(str(url), "\xFB\xFF\xBF");
    ASSERT_TRUE(ContentCoding::decodeModBase64ToDb("+/+/", 4, url));
    EXPECT_EQ(url.getSize(), 0u) << "the url decoder drops '+' and '/'";
}

TEST(Base64, FastPathAgreesWithScatteredSkips)
{
    // 1 MiB through the group-at-a-time path, and the same text with
    // skipped characters scattered through it.
    std::string data = pattern(1 << 20);
    StringBuffer enc;
    // 1 MiB is 349,525 groups of three and one byte more, so the text has 1,398,104 characters and
    // ends in a padded group after the long run of full ones.
    ASSERT_TRUE(ContentCoding::encodeBase64_noCrLf(data.data(), (unsigned)data.size(), enc));
    std::string clean = str(enc), noisy;
    for (size_t i = 0; i < clean.size(); ++i) {
        noisy.push_back(clean[i]);
        if (i % 7 == 3)
            noisy.push_back(" \r\n.\t-\x80"[i % 7]);
    }
    EXPECT_EQ(decodeStd(clean), data);
    EXPECT_EQ(decodeStd(noisy), data);
}

TEST(Base64, ResultForms)
{
    // Replacing decoders replace; empty text empties.
    DataBuffer db;
    // The buffer is given old content first, so a decoder that appended would be caught with
    // "oldABC".
    db.append("old", 3);
    ASSERT_TRUE(ContentCoding::decodeBase64ToDb("QUJD", 4, db));
    EXPECT_EQ(str(db), "ABC");
    ASSERT_TRUE(ContentCoding::decodeBase64ToDb("", 0, db));
    EXPECT_EQ(db.getSize(), 0u);

    // The count starts at 99, so finding 0 later shows that the decoder writes it even when it
    // returns null.
    unsigned n = 99;
    bool ok = false;
    EXPECT_EQ(ContentCoding::decodeBase64_2("", 0, &n, ok), nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(n, 0u);
    // Null text is treated as empty whatever length is passed with it. The result is null with ok
    // true, so a null pointer alone does not mean failure.
    EXPECT_EQ(ContentCoding::decodeBase64_2(nullptr, 4, &n, ok), nullptr);
    EXPECT_TRUE(ok);
    // Here null does mean failure: with no place to store the count, the call sets ok to false
    // although the text is good.
    EXPECT_EQ(ContentCoding::decodeBase64_2a("QUJD", 4, ContentCoding::_base64DecodeTable, nullptr, ok), nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ContentCoding::decodeBase64("", 0, &n), nullptr);
    EXPECT_EQ(ContentCoding::decodeBase64(nullptr, 0, &n), nullptr);

    // A caller's table: the url one passed explicitly.
    unsigned char* a = ContentCoding::decodeBase64a("-_-_", 4, ContentCoding::_modbase64DecodeTable, &n);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a), n), "\xFB\xFF\xBF");
    delete[] a;
    a = ContentCoding::decodeModBase64_2("-_-_", 4, &n, ok);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(n, 3u);
    delete[] a;

    // The decoded bytes go after the existing "x:". Null text and text of padding only are both
    // successes that add nothing.
    StringBuffer sb("x:");
    EXPECT_TRUE(ContentCoding::appendBase64(sb, "QUJD"));
    EXPECT_TRUE(ContentCoding::appendBase64(sb, nullptr));
    EXPECT_TRUE(ContentCoding::appendBase64(sb, "===="));
    EXPECT_EQ(str(sb), "x:ABC");
}

TEST(Base64, ValidityTests)
{
    LogNull log;
    ContentCoding cc;
    struct Case {
        const char* name;
        std::string text;
        bool isB64;
        bool valid;
    } cases[] = {
        {"empty", "", true, true},
        {"plain", "QUJD", true, true},
        {"lines and padding", "QU JD\r\n\tRA==", true, true},
        {"colon lies between + and z", "AB:CD", false, true},
        {"bang is below +", "AB!CD", false, false},
        {"url alphabet", "ab-_", false, true},
        {"anything after = is not looked at by validate", "AB=!!", false, true},
        {"NUL ends the walk", std::string("AB\0!", 4), false, true},
        {"high byte", "AB\xC3", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two tests differ on purpose in these cases. isBase64 accepts the alphabet, blanks
        // and line breaks, while validateBase64 accepts whatever lies from '+' to 'z' and stops at
        // '=' or NUL.
        EXPECT_EQ(ContentCoding::isBase64(c.text.data(), (unsigned)c.text.size(), log), c.isB64);
        EXPECT_EQ(cc.validateBase64(c.text.data(), (unsigned)c.text.size()), c.valid);
    }
    // Null is refused by both, unlike text that is empty but not null, which passes both in the
    // first case above.
    EXPECT_FALSE(ContentCoding::isBase64(nullptr, 0, log));
    EXPECT_FALSE(cc.validateBase64(nullptr, 0));

    // UTF-16LE: the first unit is never examined.
    const char good[] = {'\xFF', '\xFE', 'Q', 0, 'U', 0, '=', 0};
    const char bad[] = {'Q', 0, '!', 0};
    const char oddTail[] = {0, 0, 'Q', 0, '!'};
    // The first unit is overwritten with a byte order mark byte, a character refused elsewhere,
    // and zero. The answer must stay true for all three.
    for (char b0 : {'\xFF', '!', '\0'}) {
        char g[8];
        std::memcpy(g, good, 8);
        g[0] = b0;
        g[1] = b0;
        EXPECT_TRUE(ContentCoding::isBase64_utf16LE(g, 8));
    }
    EXPECT_FALSE(ContentCoding::isBase64_utf16LE(bad, 4));
    EXPECT_TRUE(ContentCoding::isBase64_utf16LE(oddTail, 5)) << "a half unit at the end is not examined";
    // Two bytes are just the first unit, which is passed over. With nothing left to examine the
    // answer is false.
    EXPECT_FALSE(ContentCoding::isBase64_utf16LE(good, 2));
    EXPECT_FALSE(ContentCoding::isBase64_utf16LE(nullptr, 8));
    // The second unit is U+0151, whose low byte is 'Q'. It must be refused, so looking at the low
    // byte alone would not be enough.
    const char highByte[] = {0, 0, 'Q', 1};
    EXPECT_FALSE(ContentCoding::isBase64_utf16LE(highByte, 4));
}

TEST(Base64, SizeEstimates)
{
    for (unsigned n : {0u, 1u, 2u, 3u, 57u, 58u, 1000u}) {
        for (unsigned l : {10u, 76u, 1000u}) {
            ContentCoding cc;
            cc.setLineLength(l);
            std::string data = pattern(n);
            StringBuffer out;
            ASSERT_TRUE(cc.encodeBase64(data.data(), n, out));
            // The estimate is an upper bound and must hold for each pair of sizes, including a
            // limit of 10, where the real lines are 12 characters long.
            EXPECT_LE(out.getSize(), ContentCoding::computeBase64Size(n, l)) << n << "/" << l;
        }
    }
    // In integer arithmetic this is 25 / 3 + 3 = 11, more than the 4 characters that three bytes
    // need. A line length of 0 must not lead to a division by zero.
    EXPECT_EQ(ContentCoding::computeBase64Size(3, 0), (5u * 3 + 10) / 3 + 3);
    // Far beyond 32 bits the estimate saturates instead of wrapping.
    EXPECT_EQ(ContentCoding::computeBase64Size(0xFFFFFFF0u, 76), 0xFFFFFFFFu);
}
