// Quoted-printable (RFC 2045) and its DKIM variant: the encoder's escapes
// and line breaks, the lenient decoder, and python3's quopri as the
// reference decoder of what we write.
#include <gtest/gtest.h>

#include <string>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/ContentCoding.h"

namespace {

std::string str(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }
std::string str(const DataBuffer& db)
{
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

std::string qp(const std::string& in, unsigned lineLength = 76)
{
    ContentCoding cc;
    cc.setLineLength(lineLength);
    StringBuffer out;
    EXPECT_TRUE(cc.encodeQuotedPrintable(in.data(), (unsigned)in.size(), out));
    return str(out);
}

std::string unqp(const std::string& in, bool htmlRefs = false)
{
    ContentCoding cc;
    cc.m_qpHtmlRefs = htmlRefs;
    DataBuffer out;
    EXPECT_TRUE(cc.decodeQuotedPrintable(in.data(), (unsigned)in.size(), out));
    return str(out);
}

std::string allBytes(unsigned repeat)
{
    std::string s;
    for (unsigned r = 0; r < repeat; ++r)
        for (int b = 0; b < 256; ++b)
            s.push_back((char)b);
    s += "\r\nFrom here\r\n.dot\r\nend \r\nx\t\r\n";
    return s;
}

}  // namespace

TEST(QuotedPrintable, EncodeCases)
{
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    } cases[] = {
        {"equals sign", "a=b", "a=3Db"},
        {"trailing space of the text", "Hello ", "Hello=20"},
        {"tab before a line break", "x\t\r\ny", "x=09\r\ny"},
        {"blank inside a line stays", "a b\tc", "a b\tc"},
        {"dot at a line start", ".end", "=2Eend"},
        {"dot after a hard break", "a\r\n.b", "a\r\n=2Eb"},
        {"From at a line start", "From me", "=46rom me"},
        {"From needs all five bytes", "From", "From"},
        {"From inside a line", "a From b", "a From b"},
        {"lone LF", "a\nb", "a=0Ab"},
        {"lone CR", "a\rb", "a=0Db"},
        {"CR LF kept", "a\r\nb", "a\r\nb"},
        {"bytes from 0x80", "caf\xC3\xA9", "caf=C3=A9"},
        {"control and DEL", std::string("\x00\x1F\x7F", 3), "=00=1F=7F"},
        {"F after 0xFF", "\xFF" "FFFFUa", "=FF=46FFFUa"},
        {"F after 0xFF at the text start", "\xFF" "F", "=FF=46"},
        {"other letters after 0xFF", "\xFF" "EFFFFFab", "=FFEFFFFFab"},
        {"F after other escapes", "\xFE" "FFFFab", "=FEFFFFab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qp(c.in), c.want);
    }
}

TEST(QuotedPrintable, SoftLineBreaks)
{
    std::string a100(100, 'a');
    EXPECT_EQ(qp(a100), std::string(75, 'a') + "=\r\n" + std::string(25, 'a'));
    // No soft break is added after the last byte.
    EXPECT_EQ(qp(std::string(75, 'a')), std::string(75, 'a'));
    // An escape that would pass the line length moves to the next line.
    std::string s = std::string(73, 'a') + "=";
    EXPECT_EQ(qp(s), std::string(73, 'a') + "=\r\n=3D");
    // A hard break right at the limit needs no soft break.
    std::string h = std::string(75, 'a') + "\r\nb";
    EXPECT_EQ(qp(h), h);

    for (unsigned L : {10u, 40u, 76u, 200u}) {
        SCOPED_TRACE(L);
        std::string text = qp(allBytes(3), L);
        size_t start = 0;
        while (start < text.size()) {
            size_t e = text.find("\r\n", start);
            if (e == std::string::npos)
                e = text.size();
            EXPECT_LE(e - start, L) << text.substr(start, e - start);
            start = e + 2;
        }
        EXPECT_EQ(unqp(text), allBytes(3));
    }
}

// The decoder takes "=FF" "FFFF" and two characters as one sign-extended
// byte. Data that would spell it (0xFF, then "FFFF") is encoded so that it
// reads back whole, wherever a line break or the block of a run falls.
TEST(QuotedPrintable, NothingReadsAsASignExtendedByte)
{
    struct Case {
        const char* name;
        std::string in;
    } cases[] = {
        {"header text of a request", "2: \xFF" "FFFFUa:\r\n"},
        {"digits after the Fs", "\xFF" "FFFFE9"},
        {"run of 0xFF and F", "\xFF" "F\xFF" "FF\xFF" "FFF\xFF" "FFFF\xFF" "FFFFF"},
        {"at a line start", "x\r\n\xFF" "FFFFab"},
        {"long line", std::string(70, 'a') + "\xFF" "FFFFab" + std::string(70, 'b') + "\xFF" "FFFFcd"},
    };
    for (const Case& c : cases) {
        for (unsigned L : {10u, 11u, 12u, 13u, 76u}) {
            for (size_t shift = 0; shift < 9; ++shift) {
                std::string in = std::string(shift, 'p') + c.in;
                SCOPED_TRACE(std::string(c.name) + ", line length " + std::to_string(L) + ", shift " +
                             std::to_string(shift));
                std::string enc = qp(in, L);
                EXPECT_EQ(enc.find("=FFFFFF"), std::string::npos) << enc;
                EXPECT_EQ(unqp(enc), in) << enc;
            }
        }
    }
}

TEST(QuotedPrintable, PythonDecodesOurOutput)
{
    std::string data = allBytes(2);
    std::string enc = qp(data);
    std::string hex = vorntest::toHex(reinterpret_cast<const unsigned char*>(enc.data()), enc.size());
    bool ok = false;
    std::string back = vorntest::runCommand(
        "python3 -c 'import quopri,sys; sys.stdout.write(quopri.decodestring(bytes.fromhex(\"" + hex +
            "\")).hex())'",
        &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(back, vorntest::toHex(reinterpret_cast<const unsigned char*>(data.data()), data.size()));
}

TEST(QuotedPrintable, DecodeCases)
{
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    } cases[] = {
        {"soft break joins lines", "abc=\ndef", "abcdef"},
        {"soft break before CR LF", "abc=\r\ndef", "abcdef"},
        {"soft break followed by blanks", "abc=  \r\ndef", "abcdef"},
        {"trailing blanks dropped", "abc  \r\nx", "abc\r\nx"},
        {"trailing 0xA0 counts as a blank", "abc\xA0\r\nx", "abc\r\nx"},
        {"line of blanks only keeps them", "  \r\nx", "  \r\nx"},
        {"LF becomes CR LF", "a\nb", "a\r\nb"},
        {"last line gets no break", "a\r\n", "a\r\n"},
        {"escape", "=41", "A"},
        {"lower-case escape", "=e9", "\xE9"},
        {"bad escape kept", "=4g", "=4g"},
        {"escape cut by the line end", "=4\r\nx", "=4\r\nx"},
        {"sign-extended byte", "=FFFFFFE9", "\xE9"},
        {"high bit '=' starts an escape", "\xBD" "41", "A"},
        {"other high bytes copied", "\xC1", "\xC1"},
        {"refs off: =00 is a NUL", "=0000E9;", std::string("\0" "00E9;", 6)},
        {"NUL ends the input", std::string("ab\0=41", 6), "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unqp(c.in), c.want);
    }
    EXPECT_EQ(unqp("=0000E9;", true), "&#233;");
    EXPECT_EQ(unqp("x=00263A;y", true), "x&#9786;y");
    EXPECT_EQ(unqp("=0000E9:", true), std::string("\0" "00E9:", 6)) << "the reference needs its ';'";

    ContentCoding cc;
    DataBuffer out;
    EXPECT_FALSE(cc.decodeQuotedPrintable(nullptr, 4, out));
    EXPECT_FALSE(cc.decodeQuotedPrintable("", 0, out));
    EXPECT_FALSE(cc.decodeQuotedPrintable("\0abc", 4, out));
    out.append("keep", 4);
    EXPECT_TRUE(cc.decodeQuotedPrintable("=41", 3, out));
    EXPECT_EQ(str(out), "keepA") << "the decoder appends";
}

TEST(QuotedPrintable, ArrayForm)
{
    ContentCoding cc;
    unsigned n = 77;
    char* p = cc.encodeQuotedPrintable("a=b", 3, &n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, n), "a=3Db");
    EXPECT_EQ(p[n], '\0');
    delete[] p;
    EXPECT_EQ(cc.encodeQuotedPrintable("", 0, &n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(cc.encodeQuotedPrintable("abc", 3, nullptr), nullptr);
}

TEST(DkimQuotedPrintable, EncodeAndDecode)
{
    ContentCoding cc;
    StringBuffer out;
    ASSERT_TRUE(cc.encodeDkimQuotedPrintable("a;b c=d\xE9|", 9, out));
    // '=' is escaped too, so escapes in the data cannot be misread.
    EXPECT_EQ(str(out), "a=3Bb=20c=3Dd=E9|");

    struct Case {
        const char* name;
        std::string in;
        std::string want;
    } cases[] = {
        {"escapes", "a=3Bb=20c", "a;b c"},
        {"white space skipped", " a =3B\r\n\tb ", "a;b"},
        {"lower-case hex", "=3b", ";"},
        {"bad escape kept", "=zz", "=zz"},
        {"escape among the last two bytes kept", "x=4", "x=4"},
        {"escape at the very end", "x=41", "xA"},
        {"encoder line break carries no data", "ab=\r\ncd", "abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer db;
        ASSERT_TRUE(ContentCoding::decodeDkimQuotedPrintable(c.in.data(), (unsigned)c.in.size(), db));
        EXPECT_EQ(str(db), c.want);
    }

    // Long values are broken at the line length and decode to what went in.
    std::string data = allBytes(1) + "a=41;" + std::string(300, 'x');
    for (unsigned L : {10u, 76u}) {
        ContentCoding c2;
        c2.setLineLength(L);
        StringBuffer enc;
        ASSERT_TRUE(c2.encodeDkimQuotedPrintable(data.data(), (unsigned)data.size(), enc));
        EXPECT_NE(str(enc).find("=\r\n"), std::string::npos);
        DataBuffer back;
        ASSERT_TRUE(ContentCoding::decodeDkimQuotedPrintable(enc.getString(), enc.getSize(), back));
        // Blanks and line-end bytes of the data travel escaped.
        EXPECT_EQ(str(back), data) << L;
    }
}
