// XML/HTML escaping, entity decoding and the XML writers of StringBuffer.
// The windows-1252 and HTML entity tables are checked against python3's
// cp1252 codec and html.entities.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/StringPair.h"

namespace {

// Feeds short texts to the escaping, decoding and writing methods of StringBuffer and compares the
// exact bytes left in the buffer, plus the returned count where a method has one. The encoders and
// decoders edit their buffer in place, so the loops build a fresh one per case. Small inputs sit
// in tables with a name that SCOPED_TRACE prints on failure. For whole character tables the
// expected bytes come from a python3 script, and such a test skips itself when the script gives no
// usable output.
std::string bytes(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

// Hex makes non-ASCII bytes readable in a failure message and has the same lower-case form as
// python's hex(), so the two can be compared as strings.
std::string hexOf(const StringBuffer& sb)
{
    return vorntest::toHex(reinterpret_cast<const unsigned char*>(sb.getString()), sb.getSize());
}

// Runs a python3 script and returns its output lines; empty when python3
// is not there.
std::vector<std::string> pythonLines(const std::string& script)
{
    bool ok = false;
    // The quoted PYEOF marker stops the shell from expanding dollar signs, backquotes and
    // backslashes, so the script reaches python unchanged. No script line may consist of PYEOF
    // alone, as that would end the input early.
    std::string out = vorntest::runCommand("python3 - <<'PYEOF'\n" + script + "\nPYEOF\n", &ok);
    std::vector<std::string> lines;
    if (!ok)
        return lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// One row of a table test. The input is handed over through c_str(), so a NUL inside it would end
// the text there.
struct TextCase {
    const char* name;
    std::string input;
    std::string expected;
    // Compared only in loops whose method returns a count; the rows for encodeAllXmlSpecial and
    // the decodeAll methods carry an unused 0.
    int result;
};

// encodeXMLSpecial escapes angle brackets and those ampersands that do not start a reference it
// recognises; quotes stay as they are. A recognised name must match in case and end with a
// semicolon, so "&AMP;" and "&amp x" both get their ampersand escaped.
TEST(StringBufferXml, EncodeXMLSpecial)
{
    std::vector<TextCase> cases = {
        {"known references kept", "&amp; &lt; &nbsp; &#169; &#x41;", "&amp; &lt; &nbsp; &#169; &#x41;", 0},
        {"lone ampersand", "a & b", "a &amp; b", 1},
        {"name outside the list", "&Ntilde; &laquo;", "&amp;Ntilde; &amp;laquo;", 2},
        {"angle brackets", "<a href=\"x\">'</a>", "&lt;a href=\"x\"&gt;'&lt;/a&gt;", 4},
        {"nothing to do", "plain \"text\" 'q'", "plain \"text\" 'q'", 0},
        {"name without semicolon", "&amp x", "&amp;amp x", 1},
        {"unusual spellings in the list", "&Aelig;&hibar;&Utilde;&eTH;", "&Aelig;&hibar;&Utilde;&eTH;", 0},
        {"seven-byte name", "&frac12;&plusmn;", "&frac12;&plusmn;", 0},
        {"case matters", "&AMP;", "&amp;AMP;", 1},
        {"ampersand at end", "a&", "a&amp;", 1},
        // "&#" that does not start a numeric reference would leave the
        // output ill-formed.
        {"bare &#", "&# x &#; &#x; &#12", "&amp;# x &amp;#; &amp;#x; &amp;#12", 4},
        {"long numeric reference", "&#1114111;", "&#1114111;", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.input.c_str());
        // The result counts the characters escaped: the anchor example has two '<' and two '>',
        // which gives 4, while its quotes add nothing. The call must come before the byte
        // comparison because it is what changes sb.
        EXPECT_EQ(sb.encodeXMLSpecial(), c.result);
        EXPECT_EQ(bytes(sb), c.expected);
    }
}

// encodeAllXmlSpecial knows nothing of UTF-8 or of existing references. It maps byte by byte, so
// the pair C3 A9 turns into two names, and the ampersand of "&amp;" is escaped once more.
TEST(StringBufferXml, EncodeAllXmlSpecialAndHtml)
{
    std::vector<TextCase> cases = {
        {"windows-1252 bytes", "\x80\xE9\xA0", "&euro;&eacute;\xA0", 0},
        {"utf-8 input taken as bytes", "\xC3\xA9", "&Atilde;&copy;", 0},
        {"five predefined", "\"&'<>", "&quot;&amp;&apos;&lt;&gt;", 0},
        {"copied high bytes", "\x81\x83\x8D\x8E\x8F\x90\x9D\x9E", "\x81\x83\x8D\x8E\x8F\x90\x9D\x9E", 0},
        {"existing reference re-escaped", "&amp;", "&amp;amp;", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.input.c_str());
        sb.encodeAllXmlSpecial();
        EXPECT_EQ(bytes(sb), c.expected);
    }

    // The result of replaceHTMLSpecial is not the total number of escapes. In these rows it equals
    // the number of double quotes: 2 for the first, where five characters are replaced, and 0 for
    // "&lt;" although its ampersand is replaced. That row also shows that an ampersand written by
    // one replacement must not be escaped by another.
    std::vector<TextCase> html = {
        {"all four", "a&b<c>\"d\"", "a&amp;b&lt;c&gt;&quot;d&quot;", 2},
        {"ampersand first", "&lt;", "&amp;lt;", 0},
        {"untouched apostrophe", "it's", "it's", 0},
    };
    for (const auto& c : html) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.input.c_str());
        EXPECT_EQ(sb.replaceHTMLSpecial(), c.result);
        EXPECT_EQ(bytes(sb), c.expected);
    }
}

// Every byte 0x80-0xFF is written as python's HTML 4 name for its
// windows-1252 character, except the bytes that are copied.
TEST(StringBufferXml, EncodeAllMatchesHtmlEntityNames)
{
    // The script prints one line per byte in ascending order. The nine bytes in its copy set are
    // expected back unchanged, the others as the hex of "&name;".
    std::vector<std::string> ref = pythonLines(R"PY(
import html.entities as he
copy = {0xA0, 0x81, 0x83, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E}
for b in range(0x80, 0x100):
    if b in copy:
        print("%02x" % b)
    else:
        print(("&" + he.codepoint2name[ord(bytes([b]).decode("cp1252"))] + ";").encode().hex())
)PY");
    // 0x80 to 0xFF is 128 values. Any other line count means the script did not run to its end,
    // and indexing ref below would then be out of range.
    if (ref.size() != 128)
        GTEST_SKIP() << "python3 not available";
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        SCOPED_TRACE(b);
        StringBuffer sb;
        sb.appendUChar((unsigned char)b);
        sb.encodeAllXmlSpecial();
        EXPECT_EQ(hexOf(sb), ref[b - 0x80]);
    }
}

// The windows-1252 table is reached through replaceAllWithUcharUtf8: a placeholder is replaced by
// the character of each code and the UTF-8 result is read back.
TEST(StringBufferXml, Cp1252TableMatchesCodec)
{
    // Python's codec raises an error for the five undefined bytes, so the script uses the code
    // point of the same value for them: 0x81 becomes U+0081, which is c281 in UTF-8.
    std::vector<std::string> ref = pythonLines(R"PY(
undefined = {0x81, 0x8D, 0x8F, 0x90, 0x9D}
for b in range(0x80, 0x100):
    ch = chr(b) if b in undefined else bytes([b]).decode("cp1252")
    print(ch.encode("utf-8").hex())
)PY");
    if (ref.size() != 128)
        GTEST_SKIP() << "python3 not available";
    for (unsigned code = 0x80; code <= 0xFF; ++code) {
        SCOPED_TRACE(code);
        StringBuffer sb("[X]");
        EXPECT_EQ(sb.replaceAllWithUcharUtf8("X", code), 1);
        // The brackets 5b and 5d prove that the bytes around the placeholder survive. For code
        // 0x80 the whole buffer is 5be282ac5d, the euro sign between them.
        EXPECT_EQ(hexOf(sb), "5b" + ref[code - 0x80] + "5d");
    }
}

// The code is a windows-1252 value, not a Unicode one: 0x99 is the trade mark sign U+2122 and is
// written as E2 84 A2. The result is the number of places replaced.
TEST(StringBufferXml, ReplaceAllWithUcharUtf8)
{
    StringBuffer sb("a(tm)b(tm)");
    EXPECT_EQ(sb.replaceAllWithUcharUtf8("(tm)", 0x99), 2);
    // The literal is split before the b because a hex escape takes every hex digit that follows;
    // "\xA2b" would be read as one escape.
    EXPECT_EQ(bytes(sb), "a\xE2\x84\xA2" "b\xE2\x84\xA2");

    StringBuffer ascii("x&lt;y");
    EXPECT_EQ(ascii.replaceAllWithUcharUtf8("&lt;", '<'), 1);
    EXPECT_EQ(bytes(ascii), "x<y");

    StringBuffer wide("abc");
    // A code above 0xFF, an empty pattern and a null pattern are all refused with 0, and the text
    // stays as it was.
    EXPECT_EQ(wide.replaceAllWithUcharUtf8("b", 0x100), 0);
    EXPECT_EQ(wide.replaceAllWithUcharUtf8("", 0x41), 0);
    EXPECT_EQ(wide.replaceAllWithUcharUtf8(nullptr, 0x41), 0);
    EXPECT_EQ(bytes(wide), "abc");
}

// Every named reference the decoders know, against python's entity table and
// cp1252 codec (the space-like ones decode to a plain space).
TEST(StringBufferXml, DecodeNamedReferencesMatchPython)
{
    const std::string names =
        "quot apos amp lt gt nbsp iexcl curren cent pound yen brvbar sect uml copy ordf laquo not shy reg trade "
        "macr deg plusmn sup2 sup3 acute micro para middot cedil sup1 ordm raquo frac14 frac12 frac34 iquest "
        "times divide Agrave Aacute Acirc Atilde Auml Aring AElig Ccedil Egrave Eacute Ecirc Euml Igrave Iacute "
        "Icirc Iuml ETH Ntilde Ograve Oacute Ocirc Otilde Ouml Oslash Ugrave Uacute Ucirc Uuml Yacute THORN szlig "
        "agrave aacute acirc atilde auml aring aelig ccedil egrave bull eacute ecirc euml igrave iacute icirc iuml "
        "eth ntilde ograve oacute ocirc otilde ouml oslash ugrave uacute ucirc uuml yacute thorn yuml OElig oelig "
        "Scaron scaron Yuml circ tilde ensp emsp thinsp zwnj zwj lrm rlm ndash mdash lsquo rsquo sbquo ldquo "
        "rdquo bdquo dagger Dagger hellip permil lsaquo rsaquo euro";
    // Each output line holds the name, its UTF-8 hex and its cp1252 hex. "apos" is missing from
    // python's HTML 4 table, so the lookup falls back to 39, the code of the apostrophe. The names
    // listed in spaces are mapped to a blank before the lookup.
    std::vector<std::string> ref = pythonLines("import html.entities as he\n"
                                               "names = '" + names + "'.split()\n"
                                               "spaces = {'nbsp','ensp','emsp','thinsp','zwnj','zwj','lrm','rlm'}\n"
                                               "for n in names:\n"
                                               "    ch = ' ' if n in spaces else chr(he.name2codepoint.get(n, 39))\n"
                                               "    print(n, ch.encode('utf-8').hex(), ch.encode('cp1252').hex())\n");
    if (ref.empty())
        GTEST_SKIP() << "python3 not available";
    // Guards against a cut-off list, with which the loop would pass after checking only a few
    // names.
    ASSERT_GT(ref.size(), 130u);
    for (const auto& line : ref) {
        std::istringstream in(line);
        std::string name, utf8, cp1252;
        in >> name >> utf8 >> cp1252;
        SCOPED_TRACE(name);
        std::string ref_text = "[&" + name + ";]";
        StringBuffer u(ref_text.c_str());
        u.decodeAllXmlSpecialUtf8();
        EXPECT_EQ(hexOf(u), "5b" + utf8 + "5d");
        // The first buffer has already been decoded to UTF-8, so the single-byte decoder needs its
        // own copy of the reference.
        StringBuffer i(ref_text.c_str());
        i.decodeAllXmlSpecialIso();
        EXPECT_EQ(hexOf(i), "5b" + cp1252 + "5d");
    }
}

// Decimal references 1-255 decode to the windows-1252 character of the code.
TEST(StringBufferXml, DecodeNumericRangeMatchesPython)
{
    // The range starts at 1 because "&#0;" is not decoded. Codes 0x80 to 0x9F go through cp1252
    // instead of being taken as Unicode control characters, so "&#128;" is expected as the euro
    // sign e282ac.
    std::vector<std::string> ref = pythonLines(R"PY(
undefined = {0x81, 0x8D, 0x8F, 0x90, 0x9D}
for v in range(1, 256):
    ch = chr(v) if (v < 0x80 or v >= 0xA0 or v in undefined) else bytes([v]).decode("cp1252")
    print(ch.encode("utf-8").hex())
)PY");
    if (ref.size() != 255)
        GTEST_SKIP() << "python3 not available";
    for (unsigned v = 1; v <= 255; ++v) {
        SCOPED_TRACE(v);
        std::string dec = "<&#" + std::to_string(v) + ";>";
        StringBuffer d(dec.c_str());
        d.decodeAllXmlSpecialUtf8();
        EXPECT_EQ(hexOf(d), "3c" + ref[v - 1] + "3e");

        char hex[32];
        snprintf(hex, sizeof hex, "<&#x%X;>", v);
        StringBuffer h(hex);
        h.decodeAllXmlSpecialIso();
        // One reference must shrink to one byte between the two angle brackets. The assert stops
        // the test before index 1 is read from a buffer of another size.
        ASSERT_EQ(h.getSize(), 3u);
        // Plain char may be signed, in which case 0xE9 would read as -23 and never equal v; the
        // cast prevents that.
        EXPECT_EQ((unsigned char)h.getString()[1], v);
    }
}

// Numeric references are decoded only if windows-1252 has the character, even when the output is
// UTF-8: 8364 becomes the euro sign but 300 stays as text. Space-like codes such as 8194 are the
// exception and become a blank. References that cannot be decoded are left byte for byte as they
// were.
TEST(StringBufferXml, DecodeAllXmlSpecial)
{
    std::vector<TextCase> utf8 = {
        {"named", "&eacute;", "\xC3\xA9", 0},
        {"hex", "&#x41;", "A", 0},
        {"decimal", "&#233;", "\xC3\xA9", 0},
        {"decimal 255", "&#255;", "\xC3\xBF", 0},
        {"euro decimal", "&#8364;", "\xE2\x82\xAC", 0},
        {"euro hex", "&#x20AC;", "\xE2\x82\xAC", 0},
        {"outside windows-1252", "&#300;", "&#300;", 0},
        {"nbsp is a space", "a&nbsp;b", "a b", 0},
        {"space-like numeric", "&#8194;&#8207;", "  ", 0},
        {"trade", "&trade;", "\xE2\x84\xA2", 0},
        {"unknown name", "&bogus; &Zcaron;", "&bogus; &Zcaron;", 0},
        {"zero", "&#0;", "&#0;", 0},
        {"huge", "&#99999999999999999999;", "&#99999999999999999999;", 0},
        {"lone ampersands", "a & b &", "a & b &", 0},
        {"mixed", "&lt;p&gt;caf&eacute; &amp; &quot;bar&quot;&#39;", "<p>caf\xC3\xA9 & \"bar\"'", 0},
        // One pass: the text an escaped reference stands for stays text.
        {"escaped reference stays text", "&amp;lt;", "&lt;", 0},
        {"escaped numeric stays text", "&amp;#233;", "&#233;", 0},
        {"double escaped amp", "&amp;amp;", "&amp;", 0},
        // All digits belong to the number, leading zeros included.
        {"leading zeros decimal", "&#0065;", "A", 0},
        {"leading zeros hex", "&#x0041;", "A", 0},
        {"upper-case X", "&#X41;", "A", 0},
        // A missing ';' does not swallow the next byte.
        {"missing semicolon", "&#65x", "Ax", 0},
        {"reference at end", "x&#65", "xA", 0},
        {"named needs semicolon", "&eacute x", "&eacute x", 0},
    };
    for (const auto& c : utf8) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.input.c_str());
        sb.decodeAllXmlSpecialUtf8();
        EXPECT_EQ(bytes(sb), c.expected);
    }

    // The same references give a single windows-1252 byte here, for example "&trade;" gives 0x99
    // where the UTF-8 decoder writes three bytes.
    std::vector<TextCase> iso = {
        {"named", "&eacute;", "\xE9", 0},
        {"trade", "&trade;", "\x99", 0},
        {"euro", "&euro;&#8364;", "\x80\x80", 0},
        {"decimal", "&#233;", "\xE9", 0},
        {"outside windows-1252", "&#300;", "&#300;", 0},
    };
    for (const auto& c : iso) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.input.c_str());
        sb.decodeAllXmlSpecialIso();
        EXPECT_EQ(bytes(sb), c.expected);
    }
}

TEST(StringBufferXml, EncodeAllThenDecodeIsoRoundTripsEveryByte)
{
    StringBuffer all;
    for (unsigned b = 1; b <= 255; ++b)
        all.appendUChar((unsigned char)b);
    // Works on a copy, since all must keep the original bytes for the final comparison.
    StringBuffer sb(all);
    sb.encodeAllXmlSpecial();
    // Shows that the encoder did its work; if both calls left the text alone, the round trip would
    // match as well.
    EXPECT_EQ(sb.containsChar('<'), false);
    sb.decodeAllXmlSpecialIso();
    EXPECT_EQ(hexOf(sb), hexOf(all));
}

// Contrasts two narrower decoders. decodeXMLSpecial resolves lt, gt and amp but leaves "&quot;",
// whereas replacePreDefinedXmlEntities resolves the five names of XML. Both return the number of
// references replaced and do not look again at text they have just produced.
TEST(StringBufferXml, DecodeXMLSpecialAndPredefined)
{
    std::vector<TextCase> cases = {
        {"three references", "&lt;a&gt; &amp;&quot;", "<a> &&quot;", 3},
        {"no ampersand", "a<b", "a<b", 0},
        {"escaped reference decoded once", "&amp;lt;", "&lt;", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.input.c_str());
        EXPECT_EQ(sb.decodeXMLSpecial(), c.result);
        EXPECT_EQ(bytes(sb), c.expected);
    }

    struct PreCase {
        const char* name;
        std::string input;
        // Byte index where the search begins; text before it is kept. With "&lt;&lt;" the second
        // reference starts at 4, so only that one is replaced. Starting at 1 in "&lt;" misses the
        // ampersand, and starting at the length does nothing.
        unsigned start;
        std::string expected;
        int result;
    };
    std::vector<PreCase> pre = {
        {"two and an unknown", "&lt;a&gt; &copy;", 0, "<a> &copy;", 2},
        {"all five", "&lt;&gt;&amp;&quot;&apos;", 0, "<>&\"'", 5},
        {"one pass", "&amp;lt;", 0, "&lt;", 1},
        {"from index", "&lt;&lt;", 4, "&lt;<", 1},
        {"start in the middle of a reference", "&lt;", 1, "&lt;", 0},
        {"start at length", "&lt;", 4, "&lt;", 0},
        {"truncated", "&am", 0, "&am", 0},
    };
    for (const auto& c : pre) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.input.c_str());
        EXPECT_EQ(sb.replacePreDefinedXmlEntities(c.start), c.result);
        EXPECT_EQ(bytes(sb), c.expected);
    }
}

// appendXml chooses between two forms: plain text is escaped, but a tab or line feed makes it wrap
// the raw text in a CDATA section, where '<' and '&' need no escape.
TEST(StringBufferXml, AppendXmlText)
{
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"escaped", "a<'b'>&\"", "a&lt;&apos;b&apos;&gt;&amp;&quot;"},
        {"tab goes to cdata", "a\t<b>", "<![CDATA[a\t<b>]]>"},
        {"lf goes to cdata", "l1\nl2&", "<![CDATA[l1\nl2&]]>"},
        // A "]]>" would close the section early; it is split across two.
        {"cdata terminator split", "x\n]]>y", "<![CDATA[x\n]]]]><![CDATA[>y]]>"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting with "=" shows that the text is appended and does not replace what the buffer
        // holds.
        StringBuffer sb("=");
        EXPECT_TRUE(sb.appendXml(c.text.c_str()));
        EXPECT_EQ(bytes(sb), "=" + c.expected);
    }

    StringBuffer n;
    // The variant without CDATA keeps the tab as it is and escapes the rest as usual.
    EXPECT_TRUE(n.appendXmlNoCdata("a\tb<"));
    EXPECT_EQ(bytes(n), "a\tb&lt;");
    EXPECT_TRUE(n.appendXml(nullptr));
    n.clear();
    EXPECT_TRUE(n.appendXmlNoCdataN("<ab>", 2));
    EXPECT_EQ(bytes(n), "&lt;a");
    // The length is an upper limit: reading stops at the NUL, so only "x" is added behind the
    // "&lt;a" of the step before.
    EXPECT_TRUE(n.appendXmlNoCdataN("x\0<y", 9));
    EXPECT_EQ(bytes(n), "&lt;ax");

    // Longer than the writer's local block, with escapes across its edges.
    std::string big;
    // Each round adds 4 bytes of input and 11 of output, so 800 bytes must come out as 2200.
    std::string bigEscaped;
    for (int i = 0; i < 200; ++i) {
        big += "ab<&";
        bigEscaped += "ab&lt;&amp;";
    }
    StringBuffer b;
    EXPECT_TRUE(b.appendXml(big.c_str()));
    EXPECT_EQ(bytes(b), bigEscaped);
}

TEST(StringBufferXml, AppendXmlElements)
{
    ExtPtrArray attrs;
    // The test never deletes the pairs it appends; this flag leaves them to the array.
    attrs.m_ownsObjects = true;
    attrs.appendObject(StringPair::createNewObject2("id", "a\"<1>"));
    // A null entry must be skipped by the tag writers; it leaves no trace in the expected text,
    // not even an extra blank.
    attrs.appendPtr(nullptr);
    // An attribute value never gets a CDATA section.
    attrs.appendObject(StringPair::createNewObject2("note", "x\ty"));

    StringBuffer sb;
    // The opening tag ends with a line feed, as does the closing tag. The same attrs array serves
    // the later calls too, so writing must not change it.
    EXPECT_TRUE(sb.appendXmlOpenTag("item", &attrs));
    EXPECT_TRUE(sb.appendXmlCloseTag("item"));
    EXPECT_EQ(bytes(sb), "<item id=\"a&quot;&lt;1&gt;\" note=\"x\ty\">\n</item>\n");

    sb.clear();
    EXPECT_TRUE(sb.appendXmlOpenTag("empty", nullptr));
    EXPECT_EQ(bytes(sb), "<empty>\n");

    sb.clear();
    // This overload writes the whole element on one line. Its content follows the CDATA rule of
    // appendXml, so the line feed in the second call gives a section while the tab in the
    // attribute stays raw.
    EXPECT_TRUE(sb.appendXml("e", attrs, "1 < 2"));
    EXPECT_EQ(bytes(sb), "<e id=\"a&quot;&lt;1&gt;\" note=\"x\ty\">1 &lt; 2</e>\n");
    sb.clear();
    EXPECT_TRUE(sb.appendXml("e", attrs, "l1\nl2"));
    EXPECT_EQ(bytes(sb), "<e id=\"a&quot;&lt;1&gt;\" note=\"x\ty\"><![CDATA[l1\nl2]]></e>\n");
}

// simpleXml writes an element without a trailing line feed and shortens it to "<x />" when the
// content is null or empty. References already in the content or in a value are kept. Double
// quotes are escaped only in attribute values, where they would end the value.
TEST(StringBufferXml, SimpleXml)
{
    struct Case {
        const char* name;
        const char* content;
        int n;
        std::vector<const char*> names;
        std::vector<const char*> values;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"empty element", "", 0, {}, {}, "<x />"},
        {"null content", nullptr, 0, {}, {}, "<x />"},
        {"content escaped, references kept", "a<b & c &amp; \"d\"", 0, {}, {},
         "<x>a&lt;b &amp; c &amp; \"d\"</x>"},
        {"attributes, null name skipped", "v", 3, {"a", nullptr, "c"}, {"1", "2", "3"}, "<x a=\"1\" c=\"3\">v</x>"},
        // Values are escaped so that any value keeps the element well formed.
        {"attribute value escaped", "", 1, {"k"}, {"say \"hi\" <&> &amp;"},
         "<x k=\"say &quot;hi&quot; &lt;&amp;&gt; &amp;\" />"},
        {"null value", "", 1, {"k"}, {nullptr}, "<x k=\"\" />"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // c is const, so its vectors would only give pointers to const elements; the copies give
        // plain const char** arrays.
        std::vector<const char*> names = c.names;
        std::vector<const char*> values = c.values;
        StringBuffer sb;
        // With no attributes null is passed for both arrays, which checks that they are not
        // touched when the count is 0.
        EXPECT_TRUE(sb.simpleXml("x", c.content, c.n, names.empty() ? nullptr : names.data(),
                                 values.empty() ? nullptr : values.data()));
        EXPECT_EQ(bytes(sb), c.expected);
    }
}

}  // namespace
