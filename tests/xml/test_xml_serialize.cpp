// Typed values stored as child elements: the stored text of each type
// (checked against python3's base64 and quopri), reading back, absent and
// malformed children, tag cleaning, and the values surviving a save and
// reload of the document.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "xml/ClsXml.h"

namespace {

struct Release {
    void operator()(ClsXml* x) const
    {
        if (x)
            x->deleteSelf();
    }
};
using Xml = std::unique_ptr<ClsXml, Release>;

Xml fresh()
{
    Xml x(ClsXml::createNewCls());
    EXPECT_TRUE(x);
    return x;
}

std::string child(ClsXml& x, const char* tag)
{
    StringBuffer sb;
    if (!x.getChildContentUtf8(tag, sb))
        return "(absent)";
    return std::string(sb.getString(), sb.getSize());
}

std::string hexOfStr(const std::string& s)
{
    return vorntest::toHex(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// Saves the document and loads the text into a new object, untrimmed: a
// trimming load would drop a value's final hard line break.
Xml reloaded(ClsXml& x)
{
    StringBuffer text;
    LogNull log;
    EXPECT_TRUE(x.getXml(false, text, log));
    Xml y = fresh();
    EXPECT_TRUE(y->loadXml(text, false, log));
    return y;
}

TEST(XmlSerialize, BytesAreOneLineOfBase64)
{
    Xml x = fresh();
    DataBuffer data;
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(data.appendChar(static_cast<unsigned char>(i * 37 + 11)));
    ASSERT_TRUE(x->serializeDb("blob", data));
    std::string text = child(*x, "blob");
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    bool ok = false;
    std::string expect = vorntest::runPython(
        "import base64; print(base64.b64encode(bytes((i*37+11)%256 for i in range(100))).decode())", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(text, expect);

    DataBuffer back;
    ASSERT_TRUE(back.append("junk", 4));
    EXPECT_TRUE(x->unserializeDb("blob", back));
    EXPECT_EQ(vorntest::hexOf(back), vorntest::hexOf(data));

    // Empty buffers round-trip; an absent child clears out and fails.
    DataBuffer none;
    ASSERT_TRUE(x->serializeDb("empty", none));
    EXPECT_EQ(child(*x, "empty"), "");
    ASSERT_TRUE(back.append("junk", 4));
    EXPECT_TRUE(x->unserializeDb("empty", back));
    EXPECT_EQ(back.getSize(), 0u);
    ASSERT_TRUE(back.append("junk", 4));
    EXPECT_FALSE(x->unserializeDb("missing", back));
    EXPECT_EQ(back.getSize(), 0u);
}

TEST(XmlSerialize, StringsAreQuotedPrintable)
{
    struct Case {
        const char* name;
        std::string value;
    } cases[] = {
        {"equals and accents", "a=b caf\xC3\xA9 \xF0\x9F\x98\x80 end"},
        {"long line", std::string(150, 'x') + "=" + std::string(80, 'y')},
        {"line breaks", "one\r\ntwo\r\n"},
        {"trailing blanks", "tail \t"},
        {"binary", std::string("\x00\x01\xFF<&>", 6)},
    };
    for (const Case& c : cases) {
        Xml x = fresh();
        StringBuffer in;
        ASSERT_TRUE(in.appendN(c.value.data(), (unsigned)c.value.size()));
        ASSERT_TRUE(x->serializeSb("s", in)) << c.name;
        std::string stored = child(*x, "s");
        // Every stored line is short and plain ASCII.
        for (unsigned char ch : stored)
            EXPECT_TRUE(ch == '\r' || ch == '\n' || (ch >= 0x20 && ch < 0x7F)) << c.name;
        bool ok = false;
        std::string decoded = vorntest::runPython(
            "import quopri,sys; sys.stdout.write(quopri.decodestring(bytes.fromhex(\"" + hexOfStr(stored) +
                "\")).hex())",
            &ok);
        ASSERT_TRUE(ok) << c.name;
        EXPECT_EQ(decoded, hexOfStr(c.value)) << c.name;

        StringBuffer out("stale");
        EXPECT_TRUE(x->unserializeSb("s", out)) << c.name;
        EXPECT_EQ(std::string(out.getString(), out.getSize()), c.value) << c.name;

        // The stored form survives writing the document out and parsing it.
        Xml y = reloaded(*x);
        StringBuffer again;
        EXPECT_TRUE(y->unserializeSb("s", again)) << c.name;
        EXPECT_EQ(std::string(again.getString(), again.getSize()), c.value) << c.name;
    }
    Xml x = fresh();
    StringBuffer eq("=");
    ASSERT_TRUE(x->serializeSb("eq", eq));
    EXPECT_EQ(child(*x, "eq"), "=3D");
}

TEST(XmlSerialize, EmptyAndAbsentStrings)
{
    Xml x = fresh();
    StringBuffer empty;
    ASSERT_TRUE(x->serializeSb("e", empty));
    EXPECT_EQ(child(*x, "e"), "");
    // An empty string reads back as an empty string.
    StringBuffer out("stale");
    EXPECT_TRUE(x->unserializeSb("e", out));
    EXPECT_EQ(out.getSize(), 0u);
    ASSERT_TRUE(out.append("stale"));
    EXPECT_FALSE(x->unserializeSb("missing", out));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(XmlSerialize, IntegersAndBooleans)
{
    Xml x = fresh();
    ASSERT_TRUE(x->serializeInt("neg", -2147483647 - 1));
    ASSERT_TRUE(x->serializeInt("pos", 42));
    ASSERT_TRUE(x->serializeBool("t", true));
    ASSERT_TRUE(x->serializeBool("f", false));
    EXPECT_EQ(child(*x, "neg"), "-2147483648");
    EXPECT_EQ(child(*x, "t"), "true");
    EXPECT_EQ(child(*x, "f"), "false");

    LogNull log;
    StringBuffer extra("<r><word>abc</word><lead>12abc</lead><True>True</True><one>1</one></r>");
    Xml y = fresh();
    ASSERT_TRUE(y->loadXml(extra, true, log));

    struct IntCase {
        ClsXml* x;
        const char* tag;
        int expect;
    } ints[] = {
        {x.get(), "neg", -2147483647 - 1}, {x.get(), "pos", 42}, {x.get(), "missing", 0},
        {y.get(), "word", 0},              {y.get(), "lead", 12},
    };
    for (const IntCase& c : ints) {
        int v = 99;
        EXPECT_TRUE(c.x->unserializeInt(c.tag, v)) << c.tag;
        EXPECT_EQ(v, c.expect) << c.tag;
    }

    struct BoolCase {
        ClsXml* x;
        const char* tag;
        bool found;
        bool expect;
    } bools[] = {
        {x.get(), "t", true, true},     {x.get(), "f", true, false}, {y.get(), "True", true, false},
        {y.get(), "one", true, false},  {x.get(), "missing", false, true},
    };
    for (const BoolCase& c : bools) {
        bool v = true;
        EXPECT_EQ(c.x->unserializeBool(c.tag, v), c.found) << c.tag;
        EXPECT_EQ(v, c.expect) << c.tag;
    }
}

TEST(XmlSerialize, TagsAreCleanedAndFirstChildWins)
{
    Xml x = fresh();
    ASSERT_TRUE(x->serializeInt("  two words ", 1));
    int v = 5;
    EXPECT_TRUE(x->unserializeInt("two words", v));
    EXPECT_EQ(v, 0);  // the spaced tag finds nothing
    EXPECT_TRUE(x->unserializeInt("two_words", v));
    EXPECT_EQ(v, 1);

    ASSERT_TRUE(x->serializeInt("n", 1));
    ASSERT_TRUE(x->serializeInt("n", 2));
    EXPECT_TRUE(x->unserializeInt("n", v));
    EXPECT_EQ(v, 1);
    StringBuffer a("first"), b("second");
    ASSERT_TRUE(x->serializeSb("s", a));
    ASSERT_TRUE(x->serializeSb("s", b));
    StringBuffer out;
    EXPECT_TRUE(x->unserializeSb("s", out));
    EXPECT_EQ(std::string(out.getString()), "first");
    EXPECT_EQ(x->get_NumChildren(), 5);
    // Writers never move the cursor.
    EXPECT_EQ(std::string(x->get_Tag()), "unnamed");

    // An object without a node refuses both directions.
    Xml none(new ClsXml(0));
    EXPECT_FALSE(none->serializeBool("b", true));
    bool flag = true;
    EXPECT_FALSE(none->unserializeBool("b", flag));
    EXPECT_FALSE(none->unserializeInt("b", v));
}

}  // namespace
