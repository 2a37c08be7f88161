// RFC 2047 encoded words (Q and B encoding, header-field folding, decoding
// of whole header values), RFC 2231 parameter values, and the content-type
// table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"

namespace {

// Both overloads build the string from pointer and size, not from a terminator, so a NUL byte
// inside a result still takes part in the comparison.
std::string str(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }
std::string str(const DataBuffer& db)
{
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

// The decoder works in place: the same buffer carries the raw header value in and the UTF-8 text
// out. The value is appended with its length, and a false return fails the calling test without
// stopping it.
std::string toUtf8(const std::string& value, LogBase& log)
{
    StringBuffer sb;
    sb.appendN(value.data(), (unsigned)value.size());
    EXPECT_TRUE(ContentCoding::QB_DecodeToUtf8(sb, log));
    return str(sb);
}

std::string toUtf8(const std::string& value)
{
    LogNull log;
    return toUtf8(value, log);
}

// The encoders return a new[] array that the caller must delete[], with its length in n. A null
// result becomes an empty string here, so tests that need to tell null from empty call the encoder
// directly.
std::string qEncode(const std::string& in, bool commas)
{
    ContentCoding cc;
    unsigned n = 0;
    char* p = commas ? cc.Q_EncodeCommaToo(in.data(), (unsigned)in.size(), &n)
                     : cc.Q_Encode(in.data(), (unsigned)in.size(), &n);
    std::string r = p ? std::string(p, n) : std::string();
    delete[] p;
    return r;
}

// Ownership is the same as in qEncode. An empty input is passed on as length 0, which the decoder
// takes as "read up to the NUL"; that works because std::string::data() is terminated.
std::string qDecode(const std::string& in)
{
    unsigned n = 0;
    unsigned char* p = ContentCoding::Q_Decode(in.data(), (unsigned)in.size(), &n);
    std::string r = p ? std::string(reinterpret_cast<char*>(p), n) : std::string();
    delete[] p;
    return r;
}

// Well-formed UTF-8 with no encoded surrogates.
bool wellFormedUtf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = (unsigned char)s[i];
        // Number of continuation bytes the lead byte calls for, or -1 if it cannot start a
        // sequence: 0x80 to 0xC1 and 0xF5 upwards. For example 0xC3 gives 1 and 0xF0 gives 3.
        int extra = c < 0x80 ? 0 : (c >= 0xC2 && c < 0xE0) ? 1 : (c >= 0xE0 && c < 0xF0) ? 2 : (c >= 0xF0 && c < 0xF5) ? 3 : -1;
        // The last byte of the sequence, at i + extra, must lie inside the string. With only F0 9F
        // 98 left, i = 0 and extra = 3 give 3 >= 3, so a character cut at the end of a word is
        // rejected.
        if (extra < 0 || i + extra >= s.size())
            return false;
        // ED A0 80 to ED BF BF would encode U+D800 to U+DFFF, the surrogates; ED 9F BF, which is
        // U+D7FF, still passes.
        if (c == 0xED && extra == 2 && (unsigned char)s[i + 1] >= 0xA0)
            return false;
        for (int k = 1; k <= extra; ++k)
            if (((unsigned char)s[i + k] & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// Splits a folded field value into its encoded words.
std::vector<std::string> words(const std::string& folded)
{
    // A value that was not folded comes back as a single entry, so the size of the result is the
    // number of lines.
    std::vector<std::string> w;
    size_t start = 0;
    for (;;) {
        size_t e = folded.find("\r\n ", start);
        w.push_back(folded.substr(start, e == std::string::npos ? std::string::npos : e - start));
        if (e == std::string::npos)
            return w;
        // Steps over CR, LF and the one blank that starts the continuation line, so the next entry
        // begins right at its "=?".
        start = e + 3;
    }
}

// Keeps what is logged as "name=value" strings in call order, so a test can check both the content
// and the number of entries. Verbose is on from construction; a test may clear m_verbose
// afterwards to check that nothing is logged.
class VerboseLog : public LogNull {
public:
    VerboseLog() { m_verbose = true; }
    bool LogData(const char* name, const char* value) override
    {
        entries.push_back(std::string(name) + "=" + value);
        return true;
    }
    std::vector<std::string> entries;
};

}  // namespace

TEST(QEncoding, EncodeAndDecode)
{
    // In Q encoding a bare underscore stands for a space, so a real underscore has to be written
    // as =5F or it would come back as a blank.
    EXPECT_EQ(qEncode("a b_c?", false), "a_b=5Fc=3F");
    EXPECT_EQ(qEncode("x,y", false), "x,y");
    EXPECT_EQ(qEncode("x,y", true), "x=2Cy");
    // Tab, the equals sign, DEL and bytes above 0x7F become "=" and two upper-case hex digits.
    EXPECT_EQ(qEncode("t\tx=\x7F\xE9", false), "t=09x=3D=7F=E9");
    EXPECT_EQ(qEncode("", false), "");

    // The decoder is lenient with escapes and strict with raw bytes: a malformed escape stays as
    // literal text, while a raw question mark, control byte, DEL or C1 byte disappears. Bytes such
    // as 0xE9 and 0xA0 pass through unchanged.
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    } cases[] = {
        {"underscore and space", "a_b c", "a b c"},
        {"escapes in either case", "=3F=3f", "??"},
        {"bad escape kept", "=4x", "=4x"},
        {"escape needs two more bytes", "a=4", "a=4"},
        {"question mark dropped", "a?b", "ab"},
        {"control bytes and DEL dropped", "a\tb\x7F", "ab"},
        {"C1 range dropped", "a\x85", "a"},
        {"Latin-1 letters kept", "\xE9\xA0", "\xE9\xA0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qDecode(c.in), c.want);
    }
    // A zero length means NUL-terminated text.
    unsigned n = 0;
    unsigned char* p = ContentCoding::Q_Decode("a_b", 0, &n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p), n), "a b");
    delete[] p;
    // Null input and empty text both give a null pointer, not an empty array, so a caller has to
    // check before reading the result.
    EXPECT_EQ(ContentCoding::Q_Decode(nullptr, 3, &n), nullptr);
    EXPECT_EQ(ContentCoding::Q_Decode("", 0, &n), nullptr);

    // The decoder drops some raw bytes, so all 256 values survive only if the encoder escapes
    // every one of those. NUL is included, which is why lengths are used throughout.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back((char)b);
    EXPECT_EQ(qDecode(qEncode(all, true)), all);
}

TEST(EncodedWords, SingleWords)
{
    ContentCoding cc;
    StringBuffer out;
    // A null charset is written as utf-8 by the Q form; the B form further down treats it
    // differently.
    EXPECT_TRUE(cc.qEncodeData2("a b", 3, nullptr, out));
    EXPECT_EQ(str(out), "=?utf-8?Q?a_b?=");
    out.clear();
    // A raw comma would be read as a separator in an address list. The flag stays set on cc for
    // the rest of this test.
    cc.m_qEncodeCommas = true;
    cc.qEncodeData2("Doe, J", 6, "iso-8859-1", out);
    EXPECT_EQ(str(out), "=?iso-8859-1?Q?Doe=2C_J?=");
    out.clear();
    cc.bEncodeData2("abc", 3, "utf-8", out);
    EXPECT_EQ(str(out), "=?utf-8?B?YWJj?=");
    out.clear();
    // With no charset the B form writes nothing yet reports success, and so does the Q form for
    // empty data. The single size check after both calls covers the two of them, as out was
    // cleared just before.
    EXPECT_TRUE(cc.bEncodeData2("abc", 3, nullptr, out));
    EXPECT_TRUE(cc.qEncodeData2("", 0, "utf-8", out));
    EXPECT_EQ(out.getSize(), 0u);

    unsigned n = 0;
    char* b = cc.B_Encode("abc", 3, &n);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(b, n), "YWJj");
    delete[] b;
    EXPECT_EQ(cc.B_Encode("", 0, &n), nullptr);

    // qbEncodeData picks the form from the charset name and leaves text alone that already holds
    // an encoded-word marker, "?Q?" or "?b?", even when plain text comes before it. Encoding such
    // text again would show the marker to the reader.
    struct Case {
        const char* name;
        const char* in;
        const char* charset;
        const char* want;
    } cases[] = {
        {"already encoded", "x =?utf-8?Q?a?=", "utf-8", "x =?utf-8?Q?a?="},
        {"already encoded, lower-case marker", "=?utf-8?b?YQ==?=", "utf-8", "=?utf-8?b?YQ==?="},
        {"Japanese charset gets B", "abc", "Shift_JIS", "=?Shift_JIS?B?YWJj?="},
        {"Turkish charset gets B", "abc", "windows-1254", "=?windows-1254?B?YWJj?="},
        {"Latin charset gets Q", "a b", "iso-8859-1", "=?iso-8859-1?Q?a_b?="},
        {"no charset gets a utf-8 Q word", "a", nullptr, "=?utf-8?Q?a?="},
    };
    // A new ContentCoding for each row keeps the comma flag set on cc above out of these results.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentCoding c2;
        StringBuffer o;
        EXPECT_TRUE(c2.qbEncodeData(c.in, (unsigned)std::strlen(c.in), c.charset, o));
        EXPECT_EQ(str(o), c.want);
    }
    // The already-encoded test looks at the first 100 bytes only.
    std::string late = std::string(100, 'x') + "?Q?";
    // The marker starts at offset 100, just past the bytes examined, so the text counts as not yet
    // encoded and gets wrapped. The ten characters compared below are exactly the prefix
    // "=?utf-8?Q?".
    StringBuffer o;
    cc.qbEncodeData(late.data(), (unsigned)late.size(), "utf-8", o);
    EXPECT_EQ(str(o).substr(0, 10), "=?utf-8?Q?");
}

TEST(EncodedWords, HeaderFieldEncoding)
{
    ContentCoding cc;
    // Code page and charset name are separate arguments and must agree; the defaults pair 65001
    // with utf-8. Both helpers share one ContentCoding, whose comma flag is left at its default.
    auto q = [&](const std::string& v, bool fold, int cp = 65001, const char* cs = "utf-8") {
        StringBuffer o;
        EXPECT_TRUE(cc.qEncodeForMimeField(v.data(), (unsigned)v.size(), fold, cp, cs, o));
        return str(o);
    };
    auto b = [&](const std::string& v, bool fold, int cp = 65001, const char* cs = "utf-8") {
        StringBuffer o;
        EXPECT_TRUE(cc.bEncodeForMimeField(v.data(), (unsigned)v.size(), fold, cp, cs, o));
        return str(o);
    };

    std::string ascii70(70, 'k');
    EXPECT_EQ(b(ascii70, true), ascii70) << "B leaves plain ASCII alone";
    EXPECT_EQ(q("plain", true), "=?utf-8?Q?plain?=") << "Q always encodes";
    // A value of blanks only is passed through by both forms, even though Q wraps other plain
    // text.
    EXPECT_EQ(q(" \t ", true), " \t ");
    EXPECT_EQ(b(" \t ", true), " \t ");
    EXPECT_EQ(q("", true), "");
    // The bytes are all ASCII, but a raw CR LF would end the header line, so B encodes them: 61 0D
    // 0A 62 becomes YQ0KYg==.
    EXPECT_EQ(b("a\r\nb", false), "=?utf-8?B?YQ0KYg==?=");
    // ISO-2022-JP is made of 7-bit bytes, with "$" in its escape sequences, so having no high
    // bytes does not prove the text is plain. The next line shows the same three bytes left alone
    // under utf-8.
    EXPECT_EQ(b("a$b", false, 50220, "iso-2022-jp"), "=?iso-2022-jp?B?YSRi?=");
    EXPECT_EQ(b("a$b", false), "a$b");
    // A missing code page means utf-8, whatever the name says.
    EXPECT_EQ(q("a", false, 0, "iso-8859-1"), "=?utf-8?Q?a?=");

    // Folding puts at most 50 of these characters in a Q word, so 70 split into 50 and 20. Without
    // folding they stay in one word, however long.
    std::vector<std::string> w = words(q(ascii70, true));
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0], "=?utf-8?Q?" + std::string(50, 'k') + "?=");
    EXPECT_EQ(w[1], "=?utf-8?Q?" + std::string(20, 'k') + "?=");
    EXPECT_EQ(words(q(ascii70, false)).size(), 1u);

    // 82 Latin-1 bytes split into 36, 36 and 10. The two high bytes at the end are what makes B
    // encode the value at all.
    std::string latin(80, 'a');
    latin += "\xE9\xE9";
    w = words(b(latin, true, 28591, "iso-8859-1"));
    ASSERT_EQ(w.size(), 3u) << "36 characters per B word";
    std::string aaa;
    // 36 bytes of "a" are 12 groups of three, and each group "aaa" is YWFh in base64, so a full
    // word needs no padding.
    for (int i = 0; i < 12; ++i)
        aaa += "YWFh";
    EXPECT_EQ(w[0], "=?iso-8859-1?B?" + aaa + "?=");
    LogNull log;
    StringBuffer all;
    all.append(b(latin, true, 28591, "iso-8859-1").c_str());
    // The line breaks and blanks added by folding sit between encoded words and must vanish on
    // decoding.
    EXPECT_EQ(toUtf8(str(all)), std::string(80, 'a') + "\xC3\xA9\xC3\xA9");
}

TEST(EncodedWords, FoldingKeepsCharactersAboveU10000Whole)
{
    // Emoji after one ASCII byte straddle every 100- and 72-byte cut.
    std::string v = "a";
    // The leading "a" puts the emoji at offsets 1, 5, 9 and so on. One covers bytes 69 to 72 and
    // another 97 to 100, so a cut at 72 or at 100 would leave three of the four bytes behind.
    for (int i = 0; i < 60; ++i)
        v += "\xF0\x9F\x98\x80";
    v += "\xC3\xA9z";
    for (bool useB : {false, true}) {
        SCOPED_TRACE(useB ? "B" : "Q");
        ContentCoding cc;
        StringBuffer o;
        if (useB)
            cc.bEncodeForMimeField(v.data(), (unsigned)v.size(), true, 65001, "utf-8", o);
        else
            cc.qEncodeForMimeField(v.data(), (unsigned)v.size(), true, 65001, "utf-8", o);
        std::vector<std::string> w = words(str(o));
        // Makes sure that folding took place; with a single word the check on word boundaries
        // would prove nothing.
        EXPECT_GT(w.size(), 2u);
        std::string joined;
        for (const std::string& word : w) {
            DataBuffer raw;
            StringBuffer sb(word.c_str());
            ContentCoding::QB_Decode(sb, raw);
            // Each word is decoded on its own because a character split over two words would be
            // whole again in the joined text and go unnoticed there.
            EXPECT_TRUE(wellFormedUtf8(str(raw))) << word;
            joined += str(raw);
        }
        EXPECT_EQ(joined, v);
        EXPECT_EQ(toUtf8(str(o)), v);
    }
}

TEST(EncodedWords, DecodeRfc2047Examples)
{
    // Blanks and line breaks between two adjacent encoded words are dropped, but a blank between a
    // word and plain text is kept. A blank wanted between two words therefore has to be inside one
    // of them, as "_b" in the last row.
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"=?US-ASCII?Q?Keith_Moore?=", "Keith Moore"},
        {"=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?=", "Keld J\xC3\xB8rn Simonsen"},
        {"=?ISO-8859-1?Q?Andr=E9?= Pirard", "Andr\xC3\xA9 Pirard"},
        {"=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=\r\n    "
         "=?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=",
         "If you can read this you understand the example."},
        {"=?ISO-8859-1?Q?Patrik_F=E4ltstr=F6m?=", "Patrik F\xC3\xA4ltstr\xC3\xB6m"},
        {"(=?ISO-8859-1?Q?a?=)", "(a)"},
        {"(=?ISO-8859-1?Q?a?= b)", "(a b)"},
        {"(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)", "(ab)"},
        {"(=?ISO-8859-1?Q?a?=  =?ISO-8859-1?Q?b?=)", "(ab)"},
        {"(=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)", "(ab)"},
        {"(=?ISO-8859-1?Q?a_b?=)", "(a b)"},
        {"(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)", "(a b)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(toUtf8(c.in), c.want);
    }
}

TEST(EncodedWords, DecodeEdgeCases)
{
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    } cases[] = {
        {"adjacent words joined", "=?utf-8?Q?a?= =?utf-8?Q?b?=", "ab"},
        {"plain text after a word keeps its blank", "=?utf-8?Q?Hello?= world", "Hello world"},
        {"text before a word", "Re: =?iso-8859-1?Q?caf=E9?=", "Re: caf\xC3\xA9"},
        {"unterminated word drops the rest", "abc =?utf-8?Q?x", "abc "},
        {"word without kind drops the rest", "abc =?utf-8", "abc "},
        {"leading blanks of the value dropped", "  plain", "plain"},
        {"no encoded word", "just text", "just text"},
        {"empty encoded text", "a =?utf-8?Q?" "?= b", "a  b"},
        {"8bit means utf-8", "=?8bit?Q?=C3=A9?=", "\xC3\xA9"},
        {"lower-case b", "=?utf-8?b?YWJj?=", "abc"},
        {"four-byte character", "=?utf-8?B?8J+YgA==?=", "\xF0\x9F\x98\x80"},
        {"language suffix", "=?iso-8859-1*fr?Q?=E9?=", "\xC3\xA9"},
        {"multibyte split across words", "=?utf-8?B?8J+Y?= =?utf-8?B?gA==?=", "\xF0\x9F\x98\x80"},
        {"shift_jis pair split across words", "=?shift_jis?B?gg==?= =?shift_jis?B?oA==?=", "\xE3\x81\x82"},
        // What is invalid in a word's charset shows as U+FFFD.
        {"bad utf-8 byte", "=?utf-8?Q?caf=FF?= x", "caf\xEF\xBF\xBD x"},
        {"lone surrogate in utf-16le", "=?utf-16le?B?QQAA2A==?=", "A\xEF\xBF\xBD"},
        {"cut sequence before plain text", "=?utf-8?B?8J+Y?= ok", "\xEF\xBF\xBD ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toUtf8(c.in), c.want);
    }

    // Raw form: the bytes as they were encoded, appended.
    DataBuffer raw;
    // The byte already in the buffer shows that QB_Decode appends to its output. E9 stays a single
    // byte, since this form does no charset conversion.
    raw.append("<", 1);
    StringBuffer v("x =?iso-8859-1?Q?caf=E9?= y");
    EXPECT_TRUE(ContentCoding::QB_Decode(v, raw));
    EXPECT_EQ(str(raw), "<x caf\xE9 y");

    // An unknown charset passes its bytes through as UTF-8 (what is not
    // UTF-8 shows as U+FFFD), logged when verbose.
    VerboseLog vlog;
    // C3 A9 is valid UTF-8 and is kept, while the lone E9 from the B word becomes U+FFFD. The log
    // gets one entry per word, named after its kind, Q or B.
    EXPECT_EQ(toUtf8("=?x-nothing?Q?=C3=A9?= =?x-nothing?B?6Q==?=", vlog), "\xC3\xA9\xEF\xBF\xBD");
    ASSERT_EQ(vlog.entries.size(), 2u);
    EXPECT_EQ(vlog.entries[0], "invalidQCharset=x-nothing");
    EXPECT_EQ(vlog.entries[1], "invalidBCharset=x-nothing");
    VerboseLog quiet;
    quiet.m_verbose = false;
    toUtf8("=?x-nothing?Q?a?=", quiet);
    EXPECT_TRUE(quiet.entries.empty());
}

TEST(Rfc2231, DecodeStarEncoded)
{
    // The charset column is the name reported back, in lower case, and is empty when the value has
    // no charset part; the default then serves for conversion only. Apostrophes alone do not make
    // a charset part: "Bob's 'file'" comes back whole.
    struct Case {
        const char* name;
        const char* value;
        const char* defaultCharset;
        const char* charset;
        std::string want;
    } cases[] = {
        {"utf-8 with empty language", "utf-8''caf%C3%A9", "utf-8", "utf-8", "caf\xC3\xA9"},
        {"charset is lower-cased", "UTF-8''x", "utf-8", "utf-8", "x"},
        {"Latin-1 converted", "iso-8859-1''caf%E9", "utf-8", "iso-8859-1", "caf\xC3\xA9"},
        {"language part", "us-ascii'en-us'This%20is%20%2A%2A%2Afun%2A%2A%2A", "utf-8", "us-ascii",
         "This is ***fun***"},
        {"plus is a plus", "utf-8''a+b%20c", "utf-8", "utf-8", "a+b c"},
        {"bad escape kept", "utf-8''100%", "utf-8", "utf-8", "100%"},
        {"four-byte character", "utf-8''%F0%9F%98%80", "utf-8", "utf-8", "\xF0\x9F\x98\x80"},
        {"no charset part: default charset", "caf%E9", "iso-8859-1", "", "caf\xC3\xA9"},
        {"null default is utf-8", "a%20b", nullptr, "", "a b"},
        {"apostrophes in a plain value", "Bob's 'file'", "utf-8", "", "Bob's 'file'"},
        {"no escapes", "utf-8''plain.txt", "utf-8", "utf-8", "plain.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer value(c.value);
        // The old content shows that the charset is overwritten, even with an empty name, while
        // the "[" in out shows that the decoded text is appended.
        StringBuffer charset("stale");
        StringBuffer out("[");
        LogNull log;
        EXPECT_TRUE(ContentCoding::decodeStarEncoded(value, c.defaultCharset, charset, out, log));
        EXPECT_EQ(str(out), "[" + c.want);
        EXPECT_EQ(str(charset), c.charset);
    }
}

TEST(MimeContentTypes, Table)
{
    // The table is flat: a type at each even index and its extension at the following odd one.
    // Index 393 is the last entry, and an index outside the table, negative ones included, gives
    // an empty string rather than null.
    EXPECT_STREQ(vnMimeContentType(0), "image/jpeg");
    EXPECT_STREQ(vnMimeContentType(1), "jpg");
    EXPECT_STREQ(vnMimeContentType(392), "x-world/x-vrml");
    EXPECT_STREQ(vnMimeContentType(393), "xof");
    EXPECT_STREQ(vnMimeContentType(394), "");
    EXPECT_STREQ(vnMimeContentType(395), "");
    EXPECT_STREQ(vnMimeContentType(396), "");
    EXPECT_STREQ(vnMimeContentType(-1), "");

    // Callers walk the pairs until an empty string; the first match wins.
    auto typeOf = [](const char* ext) -> std::string {
        // The loop needs no count: it ends at the empty string that follows the last pair.
        // Stepping by two keeps i on a type and i + 1 on its extension.
        for (int i = 0; *vnMimeContentType(i); i += 2)
            if (std::strcmp(vnMimeContentType(i + 1), ext) == 0)
                return vnMimeContentType(i);
        return "";
    };
    auto extOf = [](const char* type) -> std::string {
        for (int i = 0; *vnMimeContentType(i); i += 2)
            if (std::strcmp(vnMimeContentType(i), type) == 0)
                return vnMimeContentType(i + 1);
        return "";
    };
    EXPECT_EQ(typeOf("p7m"), "application/x-pkcs7-mime");
    EXPECT_EQ(typeOf("cdf"), "application/x-cdf");
    EXPECT_EQ(typeOf("png"), "image/png");
    EXPECT_EQ(typeOf("323"), "text/h323");
    EXPECT_EQ(typeOf("nope"), "");
    // Where a type is listed with several extensions, the order of the table decides which one is
    // returned, so reordering rows can change these answers.
    EXPECT_EQ(extOf("application/octet-stream"), "dat");
    EXPECT_EQ(extOf("text/html"), "html");
    EXPECT_EQ(extOf("application/pkcs7-mime"), "p7m");
    int pairs = 0;
    while (*vnMimeContentType(2 * pairs))
        ++pairs;
    // 197 pairs fill indices 0 to 393, which agrees with the first empty string at 394 checked
    // above.
    EXPECT_EQ(pairs, 197);
}
