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

std::string sbText(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

std::string write(TreeNode* node, bool compact, bool omitDecl = false)
{
    StringBuffer out;
    node->createXML(compact, out, 0, 0, omitDecl);
    return sbText(out);
}

void freeDoc(TreeNode* root) { VornObject::deleteObject(root->m_treeInfo); }

TreeNode* parse(const std::string& text)
{
    StringBuffer sb;
    sb.append(text.c_str());
    return TreeNode::customParseString(sb, nullptr, true, false, false);
}

TEST(XmlWriter, EmptyRootWithDeclarationInBothLayouts)
{
    TreeNode* r = TreeNode::createRoot("r");
    ASSERT_TRUE(r->setDocEncoding("utf-8"));
    EXPECT_EQ(write(r, false), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<r />\r\n");
    EXPECT_EQ(write(r, true), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<r />");
    EXPECT_EQ(write(r, true, true), "<r />");
    freeDoc(r);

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
};

TEST(XmlWriter, ContentEscapingAndCdata)
{
    std::vector<ContentCase> cases = {
        {"specials escaped", "a<b&c>d", false, "<e>a&lt;b&amp;c&gt;d</e>"},
        {"quotes as they are", "say \"hi\" 'x'", false, "<e>say \"hi\" 'x'</e>"},
        {"8-bit bytes as they are", "\xC3\xA9\xF0\x9F\x98\x80", false, "<e>\xC3\xA9\xF0\x9F\x98\x80</e>"},
        {"CDATA section", "1<2 & 3", true, "<e><![CDATA[1<2 & 3]]></e>"},
        {"terminator split across sections", "x]]>y", true, "<e><![CDATA[x]]]]><![CDATA[>y]]></e>"},
        {"two terminators", "]]>]]>", true, "<e><![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]></e>"},
    };
    for (const auto& c : cases) {
        TreeNode* e = TreeNode::createRoot2("e", c.content.c_str());
        e->setCdata(c.cdata);
        EXPECT_EQ(write(e, true, true), c.expected) << c.name;
        // Whatever the content, it reads back unchanged.
        StringBuffer text;
        e->createXML(true, text, 0, 0, true);
        TreeNode* back = TreeNode::customParseString(text, nullptr, false, false, false);
        ASSERT_NE(back, nullptr) << c.name;
        EXPECT_EQ(std::string(back->getContent()), c.content) << c.name;
        freeDoc(back);
        freeDoc(e);
    }
}

TEST(XmlWriter, AttributeValuesEscaped)
{
    TreeNode* e = TreeNode::createRoot("e");
    const char* v = "\"'&<>";
    e->addAttribute2("v", 1, v, 5, false, false);
    e->addAttribute2("empty", 5, "", 0, false, false);
    EXPECT_EQ(write(e, true, true), "<e v=\"&quot;&apos;&amp;&lt;&gt;\" empty=\"\" />");
    freeDoc(e);
}

TEST(XmlWriter, EmptiedChildArrayKeepsEndTag)
{
    TreeNode* root = TreeNode::createRoot("r");
    root->incTreeRefCount();
    TreeNode* p = TreeNode::createNode2(root, "p", "text");
    TreeNode::createNode(p, "x");
    p->removeAllChildren();
    EXPECT_EQ(write(root, false, true), "<r>\r\n    <p>text    </p>\r\n</r>\r\n");
    TreeNode* q = TreeNode::createNode(root, "q");
    TreeNode::createNode(q, "y");
    q->removeAllChildren();
    EXPECT_EQ(write(q, true, true), "<q></q>");
    freeDoc(root);
}

TEST(XmlWriter, IndentationCappedAtFiftyLevels)
{
    TreeNode* root = TreeNode::createRoot("l0");
    TreeNode* n = root;
    for (int i = 1; i <= 60; ++i)
        n = TreeNode::createNode(n, ("l" + std::to_string(i)).c_str());
    std::string text = write(root, false, true);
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
    EXPECT_EQ(write(a, false), "\r\n<a>\r\n    <b>t</b>\r\n</a>\r\n");
    EXPECT_EQ(write(a, true), "<a><b>t</b></a>");
    freeDoc(root);
}

TEST(XmlWriter, EmptyTagShownAsNothing)
{
    TreeNode* e = TreeNode::createRoot2("", "v");
    EXPECT_EQ(write(e, true, true), "<nothing>v</nothing>");
    freeDoc(e);
}

TEST(XmlWriter, CdataMarkedOnlyWhenNeeded)
{
    struct Case {
        const char* content;
        bool marked;
    };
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
    loose.setTnTag("x");
    StringBuffer out;
    loose.createXML(true, out, 0, 0, false);
    EXPECT_EQ(out.getSize(), 0u);
}

} // namespace
