// Saving and loading again: a tree the parser builds, written out and read
// back with the same options, is the same tree. Inputs include the
// malformed texts that once broke this (tags that read back as
// declarations, blanks kept in elements left open at the end of the text).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/StringBuffer.h"
#include "encoding/Utf.h"
#include "xml/AttributeSet.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

namespace {

std::string str(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

// tag[name=value;...]{content}#(children): {} only with a content buffer,
// # for the CDATA flag, () only with a child array.
void dumpInto(const TreeNode* n, std::string& out)
{
    out += n->getTag();
    int na = n->getNumAttributes();
    if (na > 0) {
        out += "[";
        StringBuffer name, value;
        for (int i = 0; i < na; ++i) {
            n->getAttributePair(i, name, value);
            out += (i ? ";" : "") + str(name) + "=" + str(value);
        }
        out += "]";
    }
    if (n->getContentSb())
        out += "{" + std::string(n->getContent(), n->getContentSize()) + "}";
    if (n->getCdata())
        out += "#";
    if (n->m_children) {
        out += "(";
        for (int i = 0; i < n->getNumChildren(); ++i) {
            if (i)
                out += ",";
            dumpInto(n->getChild(i), out);
        }
        out += ")";
    }
}

// The element tree plus what the document record keeps outside it.
std::string dumpDoc(const TreeNode* root)
{
    if (!root)
        return "<null>";
    const TreeInfo* rec = root->m_treeInfo;
    std::string s;
    StringBuffer decl;
    rec->m_declAttrs.appendXml(decl);
    s += "decl:" + str(decl) + "\n";
    for (int i = 0; i < rec->m_styleSheets.getSize(); ++i) {
        StringBuffer ss;
        static_cast<const AttributeSet*>(rec->m_styleSheets.elementAt(i))->appendXml(ss);
        s += "style:" + str(ss) + "\n";
    }
    s += "doctype:" + str(rec->m_docType) + "\npis:" + str(rec->m_otherPis) + "\n";
    dumpInto(root, s);
    return s;
}

TreeNode* parse(const std::string& text, bool autoTrim, bool pd, bool lc)
{
    return TreeNode::customParseBytes(text.data(), (unsigned)text.size(), autoTrim, pd, lc);
}

void freeDoc(TreeNode* root)
{
    if (root)
        VornObject::deleteObject(root->m_treeInfo);
}

std::string write(TreeNode* root, bool compact)
{
    StringBuffer out;
    root->createXML(compact, out, 0, 0, false);
    return str(out);
}

// A dump as the written text reads back: each maximal subpart of bytes
// that are not UTF-8 is written, and so read, as U+FFFD.
std::string shownAsXml(const std::string& dump)
{
    StringBuffer sb;
    Utf::appendUtf8Replacing(reinterpret_cast<const unsigned char*>(dump.data()), (unsigned)dump.size(), sb);
    return str(sb);
}

// Parses text, writes it in the layout, parses that again with the same
// options: both trees (but for what XML cannot carry) and both written
// texts must agree.
void expectRoundTrip(const std::string& label, const std::string& text, bool autoTrim, bool pd, bool lc,
                     bool compact)
{
    TreeNode* first = parse(text, autoTrim, pd, lc);
    if (!first)
        return;
    std::string tree1 = shownAsXml(dumpDoc(first));
    std::string out1 = write(first, compact);
    freeDoc(first);
    TreeNode* second = parse(out1, autoTrim, pd, lc);
    ASSERT_NE(second, nullptr) << label;
    EXPECT_EQ(dumpDoc(second), tree1) << label << "\nwritten: " << out1;
    EXPECT_EQ(write(second, compact), out1) << label;
    freeDoc(second);
}

struct Case {
    const char* name;
    std::string input;
    std::string expected; // element tree after the first parse (auto-trim off)
};

// Inputs found by fuzzing the save + load cycle, and their close relatives.
const std::vector<Case>& cases()
{
    static const std::vector<Case> v = {
        // A tag cleaned down to "!rquo" was written as "<!rquo ...>", which
        // reads back as a declaration and loses the element.
        {"tag cleaned to a leading bang",
         std::string("<\x01<!<r&]quo  il]]>d>&lt;]><![CDATA[ x<\xa2\"1@[[[[[[[[[[[[\x7fr;"),
         "empty"},
        {"blank then bang tag as root", "< !x a=\"1\">t<b>v</b></!x>", "b{v}"},
        {"bang tag inside an element", "<r>a< !x k='>'>in</x>tail<c/></r>", "r{a in}"},
        {"bang tag beside siblings", "<r><p/><\t!x/><q/></r>", "r(p,q)"},
        {"bang comment look-alike", "<r>< !-- no comment --><c>1</c></r>", "r(c{1})"},
        // An element left open kept its blanks on the first parse and lost
        // them on the second.
        {"leading blank before a child, never closed", "<]> x<\xa2\"1@[[\x7fr;]]></!rquo>",
         "nothing{x}(\xa2" "1r)"},
        {"blanks around text, never closed", "<a>\t x <b/> y ", "a{x   y}(b)"},
        {"open nested elements", "<a> 1 <b> 2 <c/> 3 ", "a{1}(b{2   3}(c))"},
        {"whitespace only, never closed", "<a>  <b/>  ", "a(b)"},
        // Tag bytes are kept as the parser reads them, whatever their
        // encoding; what is not UTF-8 is written as U+FFFD.
        {"invalid UTF-8 and a quote in a tag", "<\xa2\"1r />", "\xa2" "1r"},
        {"invalid UTF-8 tag with content", "<r><\xff\xfe a=\"1\">v</\xff\xfe></r>", "r(\xff\xfe[a=1]{v})"},
        {"four-byte UTF-8 tag", "<r><\xF0\x9F\x98\x80>v</\xF0\x9F\x98\x80></r>", "r(\xF0\x9F\x98\x80{v})"},
        // Attribute names are kept as written, so two that differ only in
        // bytes that are not UTF-8 are one name to a duplicate check.
        // Whitespace a reference made was written as it is and trimmed on
        // the second reading; only CR references are read in text.
        {"whitespace references at the ends of text", "<a>x&#x9;<b/>&#xA;&#xD;</a>", "a{x&#x9; &#xA;}(b)"},
        {"attribute names that are not UTF-8", "<a \xC4 \xD5=\"1\" k/>",
         "a[\xEF\xBF\xBD=;\xEF\xBF\xBD=1;k=]"},
        // Well-formed neighbours of the above.
        {"declaration and prolog",
         "<?xml version=\"1.0\" standalone=\"yes\"?><?xml-stylesheet href=\"s.css\"?><!DOCTYPE r>"
         "<?pi x?><r a=\"&lt;&quot;\">t &amp; u<k/></r>",
         "r[a=<\"]{t & u}(k)"},
        // Prolog names began with '/' and lost one at each reload.
        {"style sheet name after slashes",
         std::string("<?xml-stylesheet ///a=\"1\" //b='2'?><?xml /version=\"1.0\" //x=\"y\" /?><r/>"), "r"},
        {"cdata holding the close marker", "<r><![CDATA[a]]]]><![CDATA[>b]]></r>", "r{a]]>b}#"},
        // An empty tag is written as "nothing" and so is stored as that.
        {"empty tag", "<r><>v</></r>", "r(nothing{v})"},
    };
    return v;
}

TEST(XmlRoundTrip, FirstParseGivesTheExpectedTree)
{
    for (const Case& c : cases()) {
        TreeNode* root = parse(c.input, false, false, false);
        ASSERT_NE(root, nullptr) << c.name;
        std::string tree;
        dumpInto(root, tree);
        EXPECT_EQ(tree, c.expected) << c.name;
        freeDoc(root);
    }
}

TEST(XmlRoundTrip, SlashesBeforePrologNamesAreDropped)
{
    struct PrologCase {
        const char* name;
        std::string input;
        std::string decl;  // declaration attributes as written
        std::string style; // first style sheet's attributes as written
    };
    const std::vector<PrologCase> v = {
        {"after the keyword", "<?xml-stylesheet ///href=\"s.css\"?><r/>", "", " href=\"s.css\""},
        {"before a later name", "<?xml version=\"1.0\" //standalone=\"yes\"?><r/>",
         " version=\"1.0\" standalone=\"yes\"", ""},
        {"trailing slash makes no attribute", "<?xml-stylesheet type=\"t\" /?><?xml version=\"1\" /?><r/>",
         " version=\"1\"", " type=\"t\""},
        {"slash inside a name stays", "<?xml-stylesheet a/b=\"1\"?><r/>", "", " a/b=\"1\""},
    };
    for (const PrologCase& c : v) {
        TreeNode* root = parse(c.input, true, false, false);
        ASSERT_NE(root, nullptr) << c.name;
        StringBuffer decl, style;
        root->m_treeInfo->m_declAttrs.appendXml(decl);
        if (root->m_treeInfo->m_styleSheets.getSize() > 0)
            static_cast<const AttributeSet*>(root->m_treeInfo->m_styleSheets.elementAt(0))->appendXml(style);
        EXPECT_EQ(str(decl), c.decl) << c.name;
        EXPECT_EQ(str(style), c.style) << c.name;
        freeDoc(root);
    }
}

TEST(XmlRoundTrip, FoundInputsSurviveSaveAndLoad)
{
    for (const Case& c : cases()) {
        for (int opts = 0; opts < 8; ++opts) {
            for (bool compact : {true, false}) {
                std::string label = std::string(c.name) + " opts=" + std::to_string(opts) +
                                    (compact ? " compact" : " indented");
                expectRoundTrip(label, c.input, opts & 1, opts & 2, opts & 4, compact);
            }
        }
    }
}

TEST(XmlRoundTrip, EveryTruncationSurvivesSaveAndLoad)
{
    // Each prefix leaves a different set of elements, sections and
    // attribute values open at the end of the text.
    const std::string doc = "<?xml version=\"1.0\"?>\n"
                            "<r a=\"1\" b='2'>\n"
                            "  lead <x> one <![CDATA[raw < ]]> </x>\n"
                            "  mid &amp; <y k=\"&lt;v&gt;\"/>\n"
                            "  <z> <w>deep</w> tail </z>\n"
                            "</r>\n";
    for (size_t n = 1; n <= doc.size(); ++n) {
        for (bool autoTrim : {true, false}) {
            expectRoundTrip("prefix " + std::to_string(n) + (autoTrim ? " trim" : " keep"), doc.substr(0, n),
                            autoTrim, false, false, true);
        }
    }
}

TEST(XmlRoundTrip, TagSetToBeginWithBangStaysAnElement)
{
    // Trees built through the API can hold any tag the tag rule keeps; the
    // writer must not emit one that reads back as a declaration.
    TreeNode* root = TreeNode::createRoot("r");
    ASSERT_NE(root, nullptr);
    TreeNode* bang = TreeNode::createNode2(root, "!x", "in");
    ASSERT_NE(bang, nullptr);
    ASSERT_NE(TreeNode::createNode(bang, "c"), nullptr);
    ASSERT_NE(TreeNode::createNode(root, "after"), nullptr);
    for (bool compact : {true, false}) {
        std::string out = write(root, compact);
        TreeNode* again = parse(out, true, false, false);
        ASSERT_NE(again, nullptr);
        std::string tree;
        dumpInto(again, tree);
        EXPECT_EQ(tree, "r(A!x{in}(c),after)") << out;
        freeDoc(again);
    }
    freeDoc(root);
}

} // namespace
