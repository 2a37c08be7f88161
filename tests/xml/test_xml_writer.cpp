// The XML writer: both layouts, the prolog, escaping, CDATA sections,
// indentation depth and writing a subtree on its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/StringBuffer.h"
#include "xml/AttributeSet.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

namespace {

// Passing the size keeps bytes after a NUL, which a std::string made from the pointer alone would
// lose.
std::string sbText(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

// Writes into a fresh buffer, so a test can call it repeatedly on one node and compare whole
// outputs. It drops createXML's return value, the number of U+FFFD written, so a test that needs
// the count calls createXML itself.
std::string write(TreeNode* node, bool compact, bool omitDecl = false)
{
    StringBuffer out;
    node->createXML(compact, out, 0, 0, omitDecl);
    return sbText(out);
}

// Deletes the document record that the nodes hang on, not the node passed in. Call it once per
// document, with any node of it, and use no node of that document afterwards.
void freeDoc(TreeNode* root) { VornObject::deleteObject(root->m_treeInfo); }

// The text is appended as a C string, so it ends at the first NUL. Check the result for null
// before use and release it with freeDoc.
TreeNode* parse(const std::string& text)
{
    StringBuffer sb;
    sb.append(text.c_str());
    return TreeNode::customParseString(sb, nullptr, true, false, false);
}

TEST(XmlWriter, EmptyRootWithDeclarationInBothLayouts)
{
    TreeNode* r = TreeNode::createRoot("r");
    // Setting the encoding brings version="1.0" with it, ahead of the encoding, as the expected
    // text shows.
    ASSERT_TRUE(r->setDocEncoding("utf-8"));
    // The CRLF after the declaration belongs to both layouts; the one after the root element is
    // written in the indented layout and not in the compact one.
    EXPECT_EQ(write(r, false), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<r />\r\n");
    EXPECT_EQ(write(r, true), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<r />");
    EXPECT_EQ(write(r, true, true), "<r />");
    freeDoc(r);

    // A root with no declaration attributes still gets a bare declaration, so a caller who wants
    // none has to pass omitDecl.
    TreeNode* bare = TreeNode::createRoot("b");
    EXPECT_EQ(write(bare, true), "<?xml ?>\r\n<b />");
    freeDoc(bare);
}

TEST(XmlWriter, IndentedLayout)
{
    TreeNode* root = TreeNode::createRoot2("root", "content");
    TreeNode::createNode2(root, "a", "x");
    TreeNode* b = TreeNode::createNode(root, "b");
    TreeNode::createNode2(b, "c", "y");
    // Content comes straight after the start tag, before the children. Each level adds four
    // spaces, so c at depth 2 has eight, and an element without children keeps its text and end
    // tag on one line.
    EXPECT_EQ(write(root, false, true),
              "<root>content\r\n"
              "    <a>x</a>\r\n"
              "    <b>\r\n"
              "        <c>y</c>\r\n"
              "    </b>\r\n"
              "</root>\r\n");
    EXPECT_EQ(write(root, true, true), "<root>content<a>x</a><b><c>y</c></b></root>");
    freeDoc(root);
}

TEST(XmlWriter, StandaloneMovesLastAndStays)
{
    TreeNode* root = parse("<?xml standalone=\"yes\" version=\"1.0\" encoding=\"utf-8\"?><r/>");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(write(root, true),
              "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\r\n<r />");
    // Checks the stored attributes after the write: they too have standalone last, although the
    // source had it first, so the order is not just a matter of the output.
    StringBuffer decl;
    root->m_treeInfo->m_declAttrs.appendXml(decl);
    EXPECT_EQ(sbText(decl), " version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"");
    freeDoc(root);
}

TEST(XmlWriter, PrologPartsInOrder)
{
    TreeNode* root = parse("<?xml version=\"1.0\"?><?xml-stylesheet href=\"s.xsl\"?><!DOCTYPE r>"
                           "<?pi a?><r/>");
    ASSERT_NE(root, nullptr);
    // The DOCTYPE and the processing instruction carry an LF of their own and the indented layout
    // adds CRLF, which gives "\n\r\n"; compact leaves the bare LF. The declaration and the
    // stylesheet line end in CRLF either way and get a space before "?>", which the other
    // instruction does not.
    EXPECT_EQ(write(root, false),
              "<?xml version=\"1.0\" ?>\r\n<?xml-stylesheet href=\"s.xsl\" ?>\r\n<!DOCTYPE r>\n\r\n<?pi a?>\n\r\n"
              "<r />\r\n");
    EXPECT_EQ(write(root, true),
              "<?xml version=\"1.0\" ?>\r\n<?xml-stylesheet href=\"s.xsl\" ?>\r\n<!DOCTYPE r>\n<?pi a?>\n<r />");
    freeDoc(root);
}

struct ContentCase {
    const char* name;
    std::string content;
    bool cdata;
    std::string expected;
    std::string readBack = "="; // as read back ("=": see below)
    unsigned replaced = 0;      // U+FFFD written
};

const std::string kFFFD = "\xEF\xBF\xBD";

TEST(XmlWriter, ContentEscapingAndCdata)
{
    // A literal is split where a hex digit follows a hex escape, because "\x01b" would be read as
    // one escape. In CDATA a terminator is cut between "]]" and ">", so neither section contains
    // it whole. The 12 replacements for ill-formed UTF-8 are 1 for 80, 2 for C0 AF, 1 for E2 82, 3
    // for ED A0 80, 4 for F4 90 80 80 and 1 for FF.
    std::vector<ContentCase> cases = {
        {"specials escaped", "a<b&c>d", false, "<e>a&lt;b&amp;c&gt;d</e>"},
        {"quotes as they are", "say \"hi\" 'x'", false, "<e>say \"hi\" 'x'</e>"},
        {"8-bit bytes as they are", "\xC3\xA9\xF0\x9F\x98\x80", false, "<e>\xC3\xA9\xF0\x9F\x98\x80</e>"},
        {"CDATA section", "1<2 & 3", true, "<e><![CDATA[1<2 & 3]]></e>"},
        {"terminator split across sections", "x]]>y", true, "<e><![CDATA[x]]]]><![CDATA[>y]]></e>"},
        {"two terminators", "]]>]]>", true, "<e><![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]></e>"},
        // A reader turns a CR into LF (CRLF into one LF); TAB and LF read as they are.
        {"CR as a reference", "a\rb\r\nc\td\n", false, "<e>a&#xD;b&#xD;\nc\td\n</e>"},
        {"CR steps out of a section", "a\r\nb<", true, "<e><![CDATA[a]]>&#xD;<![CDATA[\nb<]]></e>"},
        {"CR and terminator in a section", "\r]]>\r", true,
         "<e><![CDATA[]]>&#xD;<![CDATA[]]]]><![CDATA[>]]>&#xD;<![CDATA[]]></e>"},
        {"control characters XML lacks", "a\x01" "b\x08\x0B\x0C\x1F" "c", false,
         "<e>a" + kFFFD + "b" + kFFFD + kFFFD + kFFFD + kFFFD + "c</e>", "=", 5},
        {"same in a section", "a\x1B" "b", true, "<e><![CDATA[a" + kFFFD + "b]]></e>", "=", 1},
        {"U+FFFE and U+FFFF", "\xEF\xBF\xBE" "x\xEF\xBF\xBF", false, "<e>" + kFFFD + "x" + kFFFD + "</e>", "=", 2},
        // One U+FFFD for each maximal subpart, as Unicode and python count them.
        {"ill-formed UTF-8", "a\x80" "b\xC0\xAF" "c\xE2\x82" "d\xED\xA0\x80" "e\xF4\x90\x80\x80" "f\xFF",
         false,
         "<e>a" + kFFFD + "b" + kFFFD + kFFFD + "c" + kFFFD + "d" + kFFFD + kFFFD + kFFFD + "e" + kFFFD + kFFFD +
             kFFFD + kFFFD + "f" + kFFFD + "</e>",
         "=", 12},
        {"cut sequence at the end", "a\xF0\x9F\x98", false, "<e>a" + kFFFD + "</e>", "=", 1},
        // Long enough for the block-wise scan: TAB and LF stay, all else as above.
        {"long text", "0123456789abcdef\tline\n<&>'\"\r\x01\xC3\xA9\xFF" + std::string(20, 'z') + "\t", false,
         "<e>0123456789abcdef\tline\n&lt;&amp;&gt;'\"&#xD;" + kFFFD + "\xC3\xA9" + kFFFD + std::string(20, 'z') +
             "\t</e>",
         "0123456789abcdef\tline\n<&>'\"\r" + kFFFD + "\xC3\xA9" + kFFFD + std::string(20, 'z') + "\t", 2},
        {"long section", std::string(20, 'a') + "\t\n]]>\r" + std::string(20, ']') + ">", true,
         "<e><![CDATA[" + std::string(20, 'a') + "\t\n]]]]><![CDATA[>]]>&#xD;<![CDATA[" + std::string(20, ']') +
             "]]><![CDATA[>]]></e>"},
        {"NUL inside the content", std::string("a\0b", 3), false, "<e>a" + kFFFD + "b</e>", "=", 1},
    };
    // The loop takes a non-const reference because it fills in readBack. The derived value is the
    // expected text without "<e>" (3 bytes) and "</e>" (4), which works while that text holds no
    // escapes; "long text" has some and so spells out its own.
    for (auto& c : cases) {
        // "=": the content itself, or, with replacements, the markup-free text written.
        if (c.readBack == "=")
            c.readBack = c.replaced ? c.expected.substr(3, c.expected.size() - 7) : c.content;
        // Takes off "<![CDATA[" (9 bytes) and "]]>" (3): 17 bytes become the 5 of a, U+FFFD, b.
        // This assumes a single section, and it would also trim a readBack given by hand, so a
        // CDATA case with replacements must leave it at "=".
        if (c.cdata && c.replaced)
            c.readBack = c.readBack.substr(9, c.readBack.size() - 12);
        TreeNode* e = TreeNode::createRoot("e");
        // The explicit length lets the NUL case reach the writer whole; as a C string its content
        // would end after "a".
        e->setTnContentN(c.content.data(), (unsigned)c.content.size());
        e->setCdata(c.cdata);
        StringBuffer text;
        EXPECT_EQ(e->createXML(true, text, 0, 0, true), c.replaced) << c.name;
        EXPECT_EQ(sbText(text), c.expected) << c.name;
        // What XML can carry reads back unchanged, CR included; the rest as U+FFFD.
        TreeNode* back = TreeNode::customParseString(text, nullptr, false, false, false);
        ASSERT_NE(back, nullptr) << c.name;
        EXPECT_EQ(std::string(back->getContent(), back->getContentSize()), c.readBack) << c.name;
        // The mark has to survive even where the writer used several sections: "x]]>y" is written
        // as two and comes back as one marked content.
        EXPECT_EQ(back->getCdata(), c.cdata) << c.name;
        freeDoc(back);
        freeDoc(e);
    }
}

TEST(XmlWriter, AttributeValuesEscaped)
{
    TreeNode* e = TreeNode::createRoot("e");
    const char* v = "\"'&<>";
    e->addAttribute2("v", 1, v, 5, false, false);
    // The numbers are byte lengths of name and value and must match the literals: "a\tb\nc\r\nd"
    // is 8 bytes, with CRLF counting as two.
    e->addAttribute2("empty", 5, "", 0, false, false);
    e->addAttribute2("ws", 2, "a\tb\nc\r\nd", 8, false, false);
    e->addAttribute2("bad", 3, "\x01\xFF", 2, false, false);
    const std::string longValue = std::string(16, 'v') + "\t\n\r\"'<>&" + std::string(16, 'w');
    e->addAttribute2("long", 4, longValue.data(), (unsigned)longValue.size(), false, false);
    unsigned replaced = 0;
    StringBuffer out;
    // With no content and no children, openTag closes the element itself with " />", so its output
    // is a complete document that can be parsed below.
    EXPECT_TRUE(e->openTag(true, out, 0, &replaced));
    EXPECT_EQ(sbText(out), "<e v=\"&quot;&apos;&amp;&lt;&gt;\" empty=\"\" ws=\"a&#x9;b&#xA;c&#xD;&#xA;d\" bad=\"" +
                               kFFFD + kFFFD + "\" long=\"" + std::string(16, 'v') +
                               "&#x9;&#xA;&#xD;&quot;&apos;&lt;&gt;&amp;" + std::string(16, 'w') + "\" />");
    // Both come from "bad", one for 0x01 and one for 0xFF. Characters written as references or
    // entities are not counted.
    EXPECT_EQ(replaced, 2u);
    // TAB, LF and CR read back exactly, not as the spaces a reader makes of
    // them when written raw.
    TreeNode* back = TreeNode::customParseString(out, nullptr, true, false, false);
    ASSERT_NE(back, nullptr);
    StringBuffer value;
    ASSERT_TRUE(back->getAttributeValue("ws", value));
    EXPECT_EQ(sbText(value), "a\tb\nc\r\nd");
    // The same buffer is used again: getAttributeValue replaces what it held, or the comparison
    // below would also see the "ws" value.
    ASSERT_TRUE(back->getAttributeValue("long", value));
    EXPECT_EQ(sbText(value), longValue);
    freeDoc(back);
    freeDoc(e);
}

// The parser reads the references the writer makes, in every spelling XML
// has: TAB, LF and CR in attribute values, CR in text (TAB and LF go into
// text as they are, and a reference to one stays as written there, as other
// numeric references do); an escaped ampersand before one is text.
TEST(XmlWriter, WhitespaceReferencesReadBack)
{
    struct Case {
        const char* name;
        const char* xml;
        const char* attr;
        const char* content;
    };
    // Unescaping must happen once: "&amp;#xA;" gives the text "&#xA;", not an LF. After a section,
    // ordinary text is joined with a space before it, so "b" and "c" give "b c". A run made of CR
    // references alone goes in without one, so content the writer split at a CR comes back
    // unchanged.
    const Case cases[] = {
        {"hex", "<e a=\"1&#xA;2&#x9;3&#xD;\">x&#xD;y</e>", "1\n2\t3\r", "x\ry"},
        {"decimal and upper-case digits", "<e a='&#10;&#9;&#13;&#xa;&#x0D;'>&#13;z&#x0d;</e>", "\n\t\r\n\r",
         "\rz\r"},
        {"TAB and LF in text stay references", "<e>&#10;z&#x9;</e>", "", "&#10;z&#x9;"},
        {"other references kept", "<e a=\"&#65;&#x20;&#X9;&#xD\">&#65;&#32;</e>", "&#65;&#x20;&#X9;&#xD", "&#65;&#32;"},
        {"escaped ampersand is text", "<e a=\"&amp;#xA;\">&amp;#xD;&lt;</e>", "&#xA;", "&#xD;<"},
        {"between two sections", "<e><![CDATA[a]]>&#xD;&#13;<![CDATA[b]]></e>", "", "a\r\rb"},
        {"other text between sections is a run of its own",
         "<e><![CDATA[a]]> &#xD;<![CDATA[b]]>c<![CDATA[d]]>&#xA;<![CDATA[e]]></e>", "", "a \rb cd &#xA;e"},
    };
    for (const Case& c : cases) {
        TreeNode* root = parse(c.xml);
        ASSERT_NE(root, nullptr) << c.name;
        StringBuffer value;
        // The result is ignored because some cases have no attribute "a"; for those the buffer is
        // expected to be empty.
        root->getAttributeValue("a", value);
        EXPECT_EQ(sbText(value), c.attr) << c.name;
        EXPECT_EQ(std::string(root->getContent()), c.content) << c.name;
        freeDoc(root);
    }
}

TEST(XmlWriter, EmptiedChildArrayKeepsEndTag)
{
    TreeNode* root = TreeNode::createRoot("r");
    root->incTreeRefCount();
    TreeNode* p = TreeNode::createNode2(root, "p", "text");
    TreeNode::createNode(p, "x");
    p->removeAllChildren();
    // Once p has had a child, its end tag is indented as if after children, even though none are
    // left, so four spaces follow "text".
    EXPECT_EQ(write(root, false, true), "<r>\r\n    <p>text    </p>\r\n</r>\r\n");
    TreeNode* q = TreeNode::createNode(root, "q");
    TreeNode::createNode(q, "y");
    q->removeAllChildren();
    // An element that never had a child would be written as "<q />"; q had one, so it keeps
    // separate start and end tags.
    EXPECT_EQ(write(q, true, true), "<q></q>");
    freeDoc(root);
}

TEST(XmlWriter, IndentationCappedAtFiftyLevels)
{
    TreeNode* root = TreeNode::createRoot("l0");
    TreeNode* n = root;
    // Builds one chain, l0 to l60, each element the only child of the one before, so the number in
    // a tag is also its depth.
    for (int i = 1; i <= 60; ++i)
        n = TreeNode::createNode(n, ("l" + std::to_string(i)).c_str());
    std::string text = write(root, false, true);
    // 50 levels of four spaces are 200, so l60 gets 200 rather than 240. The leading CRLF ties the
    // spaces to the start of a line, and the last check shows that no line goes beyond the cap.
    EXPECT_NE(text.find("\r\n" + std::string(200, ' ') + "<l60 />"), std::string::npos);
    EXPECT_NE(text.find("\r\n" + std::string(200, ' ') + "<l50>"), std::string::npos);
    EXPECT_EQ(text.find(std::string(201, ' ')), std::string::npos);
    freeDoc(root);
}

TEST(XmlWriter, SubtreeOnItsOwn)
{
    TreeNode* root = parse("<?xml version=\"1.0\"?><r><a><b>t</b></a></r>");
    ASSERT_NE(root, nullptr);
    TreeNode* a = root->getChild(0);
    // Written on its own, a node below the root gets no declaration even though omitDecl is false.
    // Its indentation counts from itself, not from its depth in the document, and the indented
    // layout starts with a CRLF.
    EXPECT_EQ(write(a, false), "\r\n<a>\r\n    <b>t</b>\r\n</a>\r\n");
    EXPECT_EQ(write(a, true), "<a><b>t</b></a>");
    freeDoc(root);
}

TEST(XmlWriter, EmptyTagShownAsNothing)
{
    TreeNode* e = TreeNode::createRoot2("", "v");
    // A stand-alone element needs a name to be well-formed, so an empty tag is written as
    // "nothing" and the content is kept.
    EXPECT_EQ(write(e, true, true), "<nothing>v</nothing>");
    freeDoc(e);
}

TEST(XmlWriter, CdataMarkedOnlyWhenNeeded)
{
    struct Case {
        const char* content;
        bool marked;
    };
    // A quote, "<" or ">" sets the mark, while "&" alone does not, although the writer escapes it
    // in plain text.
    for (Case c : {Case{"a \"q\"", true}, Case{"1<2", true}, Case{"a>b", true}, Case{"x & y", false},
                   Case{"plain", false}}) {
        TreeNode* e = TreeNode::createRoot2("e", c.content);
        e->checkCdataRequired();
        EXPECT_EQ(e->getCdata(), c.marked) << c.content;
        freeDoc(e);
    }
}

TEST(XmlWriter, InvalidNodeWritesNothing)
{
    TreeNode loose; // no document record
    // The tag is set so that the empty output can be put down to the missing record and not to a
    // missing name. The node lives on the stack and has no record, so freeDoc is not for it.
    loose.setTnTag("x");
    StringBuffer out;
    loose.createXML(true, out, 0, 0, false);
    EXPECT_EQ(out.getSize(), 0u);
}

} // namespace
