// Reading through the Xml object: tag, content, attributes, children by
// position, tag, content and attribute, integer and boolean values, and the
// breadth-first tag lookup. The rules that differ between methods (trimmed
// versus exact arguments, the value of a missing child) are in tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "xml/ClsXml.h"

namespace {

// Lets a string literal be passed to a method that takes XString&. The wrapped value dies with the
// statement, so results are read from a separately declared XString.
struct Xs {
    XString x;
    explicit Xs(const char* s) { x.setFromUtf8(s); }
    operator XString&() { return x; }
};

// Ownership rule for pointers returned by the API: they are released with deleteSelf(), which
// XmlPtr does when it goes out of scope.
struct Release {
    void operator()(ClsXml* p) const
    {
        if (p)
            p->deleteSelf();
    }
};
using XmlPtr = std::unique_ptr<ClsXml, Release>;

// A load that fails is recorded together with the text, and the test goes on, because a function
// with a return value cannot use ASSERT.
XmlPtr load(const char* text)
{
    XmlPtr x(ClsXml::createNewCls());
    EXPECT_TRUE(x && x->LoadXml(Xs(text))) << text;
    return x;
}

std::string tagOf(ClsXml* x)
{
    return x ? x->get_Tag() : "(null)";
}

// Keeps "no such child" apart from "child without content": the first gives "(null)", the second
// an empty string.
std::string contentOf(ClsXml* x)
{
    return x ? x->get_Content() : "(null)";
}

} // namespace

TEST(XmlRead, TrimmedAndExactTagArguments)
{
    XmlPtr x = load("<r><a>1</a><b>2</b><a>3</a></r>");
    EXPECT_EQ(x->NumChildrenHavingTag(Xs("a")), 2);
    EXPECT_EQ(x->NumChildrenHavingTag(Xs(" a\t")), 2);
    // Tags are compared with case, so "A" does not count the two a children.
    EXPECT_EQ(x->numChildrenHavingTagUtf8("A"), 0);

    // The index counts the children with that tag from 0 and skips b, so 1 is the a with content
    // "3". An index past the last match or below 0 gives null.
    XmlPtr second(x->GetNthChildWithTag(Xs("a"), 1));
    EXPECT_EQ(contentOf(second.get()), "3");
    EXPECT_EQ(x->GetNthChildWithTag(Xs("a"), 2), nullptr);
    EXPECT_EQ(x->GetNthChildWithTag(Xs("a"), -1), nullptr);

    // Trimmed lookups.
    XmlPtr t1(x->GetChildWithTag(Xs("  a \r\n")));
    EXPECT_EQ(contentOf(t1.get()), "1");
    XmlPtr t2(x->FindChild(Xs(" b ")));
    EXPECT_EQ(contentOf(t2.get()), "2");
    EXPECT_EQ(x->GetChildWithTag(Xs("A")), nullptr);
    // Exact lookups.
    EXPECT_FALSE(x->HasChildWithTag(Xs(" a ")));
    EXPECT_TRUE(x->HasChildWithTag(Xs("a")));
    // Methods with a trailing 2 move the object itself and report success. After a miss it must
    // stay where it was, as the check of the tag "r" shows.
    EXPECT_FALSE(x->GetNthChildWithTag2(Xs(" a "), 0));
    EXPECT_EQ(tagOf(x.get()), "r");
    EXPECT_TRUE(x->GetNthChildWithTag2(Xs("a"), 1));
    EXPECT_STREQ(x->get_Content(), "3");
    // The object stands on the second a now and has to go back to the root before the next child
    // lookup can work.
    EXPECT_TRUE(x->GetParent2());
    EXPECT_TRUE(x->FindChild2(Xs(" b")));
    EXPECT_STREQ(x->get_Content(), "2");
}

// Sends one content through the child value getters, in the XString and C string forms, which must
// agree. They differ for a missing child: the content integer is 0, the int value is -1 and the
// boolean is false.
TEST(XmlRead, ChildValues)
{
    struct Case {
        const char* name;
        const char* content; // null: no such child
        int contentI;
        int intValue;
        bool boolValue;
    };
    // Digits are read up to the first other character, so "-12abc" gives -12 and " 5" gives 0
    // because the blank stops it at once. The boolean is true when that integer is not 0, so "007"
    // is true while the words "true" and "yes" are false.
    const Case cases[] = {
        {"missing child", nullptr, 0, -1, false},
        {"leading zeros", "007", 7, 7, true},
        {"blank before digits", " 5", 0, 0, false},
        {"negative then letters", "-12abc", -12, -12, true},
        {"explicit plus", "+4", 4, 4, true},
        {"word true", "true", 0, 0, false},
        {"word yes", "yes", 0, 0, false},
        {"one", "1", 1, 1, true},
        {"zero", "0", 0, 0, false},
        {"empty", "", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built through the API: loading would trim the blank away.
        XmlPtr x(ClsXml::createNewCls());
        // For the first row no child is created, which is how "missing" differs from the last row,
        // where the child exists with empty content.
        if (c.content) {
            ASSERT_TRUE(x->appendNewChild2("v", c.content));
        }
        EXPECT_EQ(x->GetChildContentI(Xs("v")), c.contentI);
        EXPECT_EQ(x->getChildContentI("v"), c.contentI);
        EXPECT_EQ(x->GetChildIntValue(Xs("v")), c.intValue);
        EXPECT_EQ(x->getChildIntValue("v"), c.intValue);
        EXPECT_EQ(x->GetChildBoolValue(Xs("v")), c.boolValue);
        EXPECT_EQ(x->getChildBoolValue("v"), c.boolValue);
        XString s;
        // Old text in the output shows whether a failed lookup really clears it.
        s.setFromUtf8("stale");
        EXPECT_EQ(x->GetChildContent(Xs("v"), s), c.content != nullptr);
        EXPECT_STREQ(s.getUtf8(), c.content ? c.content : "");
        EXPECT_STREQ(x->getChildContentUtf8("v"), c.content ? c.content : "");
    }
}

TEST(XmlRead, ChildrenByPosition)
{
    XmlPtr x = load("<r><a k=\"v\" n=\"42\">x</a><b/></r>");
    XString s;
    // The same check is repeated for each getter: an index out of range returns false and must
    // also empty the output. The buffer is refilled before each call so that one success cannot
    // hide the next failure.
    s.setFromUtf8("stale");
    EXPECT_FALSE(x->GetChildTag(5, s));
    EXPECT_TRUE(s.isEmpty());
    s.setFromUtf8("stale");
    EXPECT_FALSE(x->GetChildTagByIndex(-1, s));
    EXPECT_TRUE(s.isEmpty());
    s.setFromUtf8("stale");
    EXPECT_FALSE(x->GetChildContent(5, s));
    EXPECT_TRUE(s.isEmpty());
    s.setFromUtf8("stale");
    EXPECT_FALSE(x->GetChildContentByIndex(5, s));
    EXPECT_TRUE(s.isEmpty());
    EXPECT_TRUE(x->GetChildTag(1, s));
    EXPECT_STREQ(s.getUtf8(), "b");
    EXPECT_TRUE(x->GetChildContentByIndex(0, s));
    EXPECT_STREQ(s.getUtf8(), "x");
    EXPECT_STREQ(x->getChildTagPtr(0), "a");
    // The pointer forms return an empty string and not null for an index out of range, so their
    // result can be used directly.
    EXPECT_STREQ(x->getChildTagPtr(9), "");
    EXPECT_STREQ(x->getChildContentPtr(9), "");

    StringBuffer sb;
    sb.append("keep");
    // Child 0, attribute 1 is n="42"; its value replaces "keep" and is not appended to it.
    EXPECT_TRUE(x->GetChildAttributeByIndex(0, 1, sb));
    EXPECT_STREQ(sb.getString(), "42");
    EXPECT_FALSE(x->GetChildAttributeByIndex(0, 7, sb));
    EXPECT_STREQ(sb.getString(), "") << "a child with attributes clears the buffer";
    sb.append("keep");
    EXPECT_FALSE(x->GetChildAttributeByIndex(1, 0, sb));
    EXPECT_STREQ(sb.getString(), "keep") << "a child without attributes leaves it";
    EXPECT_TRUE(x->getChildAttributeValue("a", 0, sb));
    EXPECT_STREQ(sb.getString(), "v");
    // With a tag that matches no child the buffer is cleared, unlike the case above of a child
    // that has no attributes.
    EXPECT_FALSE(x->getChildAttributeValue("zz", 0, sb));
    EXPECT_STREQ(sb.getString(), "");
}

TEST(XmlRead, Attributes)
{
    XmlPtr x = load("<r id=\"7\" empty=\"\" id2=\"-3x\"/>");
    XString s;
    // The value lookup trims the name, whereas HasAttribute below takes it exactly and misses "
    // id". Both tell upper from lower case.
    EXPECT_TRUE(x->GetAttrValue(Xs(" id "), s));
    EXPECT_STREQ(s.getUtf8(), "7");
    EXPECT_FALSE(x->GetAttrValue(Xs("ID"), s));
    EXPECT_TRUE(s.isEmpty());
    // The number ends at the first other character, so "-3x" gives -3. A missing attribute gives 0
    // and cannot be told from a real zero this way.
    EXPECT_EQ(x->GetAttrValueInt(Xs("id2")), -3);
    EXPECT_EQ(x->getAttrValueInt("missing"), 0);
    EXPECT_TRUE(x->HasAttribute(Xs("empty")));
    EXPECT_FALSE(x->HasAttribute(Xs(" id")));
    EXPECT_TRUE(x->HasAttrWithValue(Xs("empty"), Xs("")));
    EXPECT_TRUE(x->hasAttrWithValue("id", "7"));
    // Values are compared as text and not as numbers, so "07" is not "7".
    EXPECT_FALSE(x->hasAttrWithValue("id", "07"));

    // Past the end GetAttributeName still returns true and empties the output, while
    // GetAttributeValue returns false. Callers cannot use the result of the first to detect the
    // end of the list.
    EXPECT_TRUE(x->GetAttributeName(9, s));
    EXPECT_TRUE(s.isEmpty());
    EXPECT_TRUE(x->GetAttributeName(2, s));
    EXPECT_STREQ(s.getUtf8(), "id2");
    EXPECT_FALSE(x->GetAttributeValue(9, s));
    EXPECT_TRUE(s.isEmpty());
    EXPECT_TRUE(x->GetAttributeValue(0, s));
    EXPECT_STREQ(s.getUtf8(), "7");
    EXPECT_EQ(x->GetAttributeValueInt(0), 7);
    EXPECT_EQ(x->GetAttributeValueInt(9), 0);
}

TEST(XmlRead, ContentAccessors)
{
    XmlPtr x(ClsXml::createNewCls());
    StringBuffer sb;
    sb.append("earlier");
    // The two overloads differ on a node without content: the StringBuffer form leaves the old
    // text alone, the XString form clears it.
    EXPECT_TRUE(x->get_Content(sb));
    EXPECT_STREQ(sb.getString(), "earlier") << "no content leaves the buffer";
    XString s;
    s.setFromUtf8("earlier");
    EXPECT_TRUE(x->get_Content(s));
    EXPECT_TRUE(s.isEmpty());

    // A never-set content matches no pattern; an empty one matches "*".
    EXPECT_FALSE(x->ContentMatches(Xs("*"), true));
    x->put_ContentUtf8("");
    EXPECT_TRUE(x->ContentMatches(Xs("*"), true));
    // Null is treated as equal to empty content.
    EXPECT_TRUE(x->contentEquals(nullptr));

    x->put_ContentUtf8("ABC");
    // Once there is content the buffer is replaced, so "earlier" is gone.
    EXPECT_TRUE(x->get_Content(sb));
    EXPECT_STREQ(sb.getString(), "ABC");
    EXPECT_EQ(x->get_ContentSize(), 3);
    EXPECT_TRUE(x->contentEquals("ABC"));
    EXPECT_FALSE(x->contentEquals("abc"));
    EXPECT_TRUE(x->TagEquals(Xs("unnamed")));
    EXPECT_FALSE(x->tagEquals("Unnamed"));
}

TEST(XmlRead, PatternMatching)
{
    struct Case {
        const char* content;
        const char* pattern;
        bool caseSensitive;
        bool match;
    };
    // A pattern has to cover the whole content. "a*c*e" fails on "abcd" for want of the final e,
    // and "*b" fails on "abc" but matches "abcb", where the star must reach past the first b. An
    // empty pattern does not match "abc".
    const Case cases[] = {
        {"ABC", "ab*", false, true},  {"ABC", "ab*", true, false}, {"abcde", "a*c*e", true, true},
        {"abcd", "a*c*e", true, false}, {"abc", "abc", true, true}, {"abc", "", true, false},
        {"x", "**", true, true},       {"abc", "*b", true, false},  {"abcb", "*b", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.content) + " ~ " + c.pattern);
        XmlPtr x = load((std::string("<r><v>") + c.content + "</v></r>").c_str());
        EXPECT_EQ(x->ChildContentMatches(Xs("v"), Xs(c.pattern), c.caseSensitive), c.match);
        // Moves the object down to v, so the same pattern is now tried on the current node. It has
        // to follow the child form, which needs the object on the parent.
        ASSERT_TRUE(x->FirstChild2());
        EXPECT_EQ(x->ContentMatches(Xs(c.pattern), c.caseSensitive), c.match);
    }
}

TEST(XmlRead, FindingChildrenByContentAndAttribute)
{
    XmlPtr x = load("<r><i v=\"x1\">a</i><i v=\"15\">b</i><i v=\"\">c</i><j v=\"1\">d</j><k/></r>");
    // The pattern must match from the start of the value: "x1" fails, "15" matches and leads to
    // content "b". The j child has v="1" but the wrong tag.
    XmlPtr c1(x->GetChildWithAttr(Xs(" i "), Xs("v"), Xs("1*")));
    EXPECT_EQ(contentOf(c1.get()), "b");
    // An empty pattern matches an empty value, so the third i is found.
    XmlPtr c2(x->GetChildWithAttr(Xs("i"), Xs("v"), Xs("")));
    EXPECT_EQ(contentOf(c2.get()), "c");
    EXPECT_EQ(x->GetChildWithAttr(Xs("i"), Xs(""), Xs("*")), nullptr);
    EXPECT_EQ(x->getChildWithAttr("i", nullptr, "*"), nullptr);

    XmlPtr d(x->GetChildWithContent(Xs("d")));
    EXPECT_EQ(tagOf(d.get()), "j");
    XmlPtr k(x->GetChildWithContent(Xs("")));
    EXPECT_EQ(tagOf(k.get()), "k") << "a child without content counts as empty";
    // Null finds nothing, although an empty argument finds k.
    EXPECT_EQ(x->getChildWithContent(nullptr), nullptr);
    EXPECT_TRUE(x->HasChildWithContent(Xs("")));
    EXPECT_TRUE(x->HasChildWithTagAndContent(Xs("i"), Xs("c")));
    // Tag and content must belong to the same child. Both j and "c" occur here, but not together.
    EXPECT_FALSE(x->HasChildWithTagAndContent(Xs("j"), Xs("c")));
    XmlPtr e(x->GetChildExact(Xs("i"), Xs("b")));
    EXPECT_EQ(contentOf(e.get()), "b");
    EXPECT_EQ(x->GetChildExact(Xs("i"), Xs("d")), nullptr);
    // The tag is trimmed, while the content is compared exactly and with case.
    EXPECT_TRUE(x->childContentEquals(" j ", "d"));
    EXPECT_FALSE(x->childContentEquals("j", "D"));
}

TEST(XmlRead, TagContentIsBreadthFirst)
{
    // The t under a/b comes first in the text but lies one level deeper than the t under c, so the
    // search by levels finds "grandchild" first.
    XmlPtr x = load("<r><a><b><t>deep</t></b></a><c><t>grandchild</t></c></r>");
    XString s;
    EXPECT_TRUE(x->TagContent(Xs("t"), s));
    EXPECT_STREQ(s.getUtf8(), "grandchild");
    EXPECT_FALSE(x->TagContent(Xs("none"), s));
    EXPECT_TRUE(s.isEmpty());
    // The search begins with the current node, so its own content wins over the child with the
    // same tag.
    XmlPtr t = load("<t>own<t>child</t></t>");
    EXPECT_TRUE(t->TagContent(Xs("t"), s));
    EXPECT_STREQ(s.getUtf8(), "own");
}

TEST(XmlRead, TransferWipesTheChildContent)
{
    XmlPtr x = load("<r><secret>p4ss</secret></r>");
    StringBuffer out;
    out.append("old");
    // The content moves to the output, replacing what was there. The child itself remains, but
    // empty.
    EXPECT_TRUE(x->transferChildContentUtf8_sc("secret", out));
    EXPECT_STREQ(out.getString(), "p4ss");
    EXPECT_EQ(x->get_NumChildren(), 1);
    EXPECT_STREQ(x->getChildContentUtf8("secret"), "");
    // A missing child returns false and still clears the output, so the value moved before does
    // not stay in it.
    EXPECT_FALSE(x->transferChildContentUtf8_sc("none", out));
    EXPECT_STREQ(out.getString(), "");
}
