// Percent-encoding styles and the URL decoder, checked against python3's
// urllib.parse for the styles it has.
#include <gtest/gtest.h>

#include <string>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/UrlEncode.h"

namespace {

// The size goes along with the pointer, so a NUL byte in the middle stays in the string instead of
// ending it.
std::string str(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }
std::string str(const DataBuffer& db)
{
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Decodes into a fresh buffer and returns its bytes. The check inside holds callers to a decoder
// that reports success even for broken escapes such as "%zz" or a lone "%" at the end.
std::string decode(const std::string& in)
{
    StringBuffer sb;
    sb.appendN(in.data(), (unsigned)in.size());
    DataBuffer db;
    EXPECT_TRUE(UrlEncode::urlDecode(sb, db));
    return str(db);
}

}  // namespace

TEST(UrlEncode, Styles)
{
    using Fn = bool (*)(const unsigned char*, unsigned, StringBuffer&);
    struct Case {
        const char* name;
        Fn fn;
        std::string in;
        std::string want;
    } cases[] = {
        {"rfc3986", UrlEncode::urlEncodeRfc3986, "a b,c~", "a%20b%2Cc~"},
        {"rfc1738", UrlEncode::urlEncodeRfc1738, "a b,c~", "a%20b,c%7E"},
        {"rfc2396", UrlEncode::urlEncodeRfc2396, "a b,c~", "a%20b%2Cc~"},
        {"form", UrlEncode::urlEncode3, "a b,c~", "a+b%2Cc%7E"},
        {"form keeps & and =", UrlEncode::urlEncode3, "x=1&y=2", "x=1&y=2"},
        {"form UTF-8", UrlEncode::urlEncode3, "\xC3\xA9", "%C3%A9"},
        {"rfc1738 marks", UrlEncode::urlEncodeRfc1738, "!$'()*+,-._/:", "!$'()*+,-._%2F%3A"},
        {"rfc2396 marks", UrlEncode::urlEncodeRfc2396, "-_.!~*'()/$", "-_.!~*'()%2F%24"},
        {"NUL byte", UrlEncode::urlEncodeRfc3986, std::string("a\0b", 3), "a%00b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The output starts out as "<", so a style that cleared its output instead of appending to
        // it would lose the mark and fail.
        StringBuffer out("<");
        EXPECT_TRUE(c.fn(u(c.in), (unsigned)c.in.size(), out));
        EXPECT_EQ(str(out), "<" + c.want);
        // A null input must succeed and write nothing, although the length claims 5 bytes.
        StringBuffer none;
        EXPECT_TRUE(c.fn(nullptr, 5, none));
        EXPECT_EQ(none.getSize(), 0u);
    }

    DataBuffer db;
    db.append("a b/", 4);
    StringBuffer out;
    UrlEncode::urlEncode(db, out);
    EXPECT_EQ(str(out), "a%20b%2F");
    // The text is encoded in place and byte by byte: the single byte 0xE9 becomes "%E9", with no
    // conversion to UTF-8 first.
    StringBuffer inPlace("x y\xE9");
    UrlEncode::urlEncodeSb(inPlace);
    EXPECT_EQ(str(inPlace), "x%20y%E9");
}

TEST(UrlEncode, EveryByteMatchesPython)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back((char)b);
    bool ok = false;
    // The script prints two answers split by a newline, which neither half can contain because
    // byte 0x0A is escaped. quote_plus leaves "-", ".", "_" and "~" alone, so the replace calls,
    // which apply to the second half only, escape them for the form style.
    std::string want = vorntest::runCommand(
        "python3 -c 'import urllib.parse as p,sys; b=bytes(range(256)); "
        "sys.stdout.write(p.quote(b,safe=\"\")+\"\\n\"+p.quote_plus(b,safe=\"&=\").replace(\"-\",\"%2D\")"
        ".replace(\".\",\"%2E\").replace(\"_\",\"%5F\").replace(\"~\",\"%7E\"))'",
        &ok);
    ASSERT_TRUE(ok);
    size_t nl = want.find('\n');
    StringBuffer rfc3986, form;
    UrlEncode::urlEncodeRfc3986(u(all), 256, rfc3986);
    UrlEncode::urlEncode3(u(all), 256, form);
    EXPECT_EQ(str(rfc3986), want.substr(0, nl));
    // The form style keeps only letters, digits, '&' and '='.
    EXPECT_EQ(str(form), want.substr(nl + 1));
    // The NUL travels as "%00" and the plus as "%2B", so neither the end-of-text rule nor the
    // plus-to-space rule of the decoder touches them on the way back.
    EXPECT_EQ(decode(str(rfc3986)), all);
}

TEST(UrlDecode, Cases)
{
    // Upper and lower case digits share one formula: for 'c', 0x63 AND 0x4F is 0x43, and 67 - 55 =
    // 12, so "%c3" gives 16 * 12 + 3 = 0xC3.
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    } cases[] = {
        {"plus and escape", "a+b%41", "a bA"},
        {"lower-case escape", "%c3%a9", "\xC3\xA9"},
        {"percent at the end", "100%", "100"},
        {"one character after percent", "%4", ""},
        {"escape cut short drops the rest", "ab%4", "ab"},
        // 'z' reads as ('z' AND 0x4F) - 55 = 19: (16 * 19 + 19) mod 256 is 'C'.
        {"bad digits still give a byte", "%zz", "C"},
        {"NUL ends the text", std::string("a\0b", 3), "a"},
        {"plain", "abc", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.in), c.want);
    }

    // Appends, never clears.
    DataBuffer db;
    db.append("<", 1);
    UrlEncode::urlDecode(StringBuffer("%41"), db);
    EXPECT_EQ(str(db), "<A");

    StringBuffer sb("a+b%20c");
    UrlEncode::urlDecodeSb(sb);
    EXPECT_EQ(str(sb), "a b c");
}

TEST(UrlDecode, PercentOnly)
{
    // Unlike urlDecode, this decoder keeps a plus and copies a broken escape as it stands. In
    // "%zz%41" the first three characters pass through, and the escape after them still becomes
    // 'A'.
    struct Case {
        std::string in;
        std::string want;
    } cases[] = {{"a+b%20c", "a+b c"}, {"100%", "100%"}, {"%4", "%4"}, {"%zz%41", "%zzA"}, {"%e9", "\xE9"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        DataBuffer db;
        EXPECT_TRUE(UrlEncode::percentDecode(c.in.data(), (unsigned)c.in.size(), db));
        EXPECT_EQ(str(db), c.want);
    }
}
