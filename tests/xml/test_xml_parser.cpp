// The tolerant XML parser: text runs and whitespace, CDATA, markup kinds,
// attributes, the prolog, repairs of malformed input and file loading by
// byte-order mark and declared encoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "core/XString.h"
#include "xml/AttributeSet.h"
#include "xml/ClsXml.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

namespace {

// tag[name=value;...]{content}#(children) -- {} only when a content buffer
// exists, # for the CDATA flag, () only when a child array exists.
void dumpInto(const TreeNode* n, std::string& out)
{
    // Works depth first and appends to one string. The notation separates states that look alike
    // through the getters: "a{}" has an empty content buffer, and "a" has none at all.
    out += n->getTag();
    int na = n->getNumAttributes();
    if (na > 0) {
        out += "[";
        StringBuffer name, value;
        for (int i = 0; i < na; ++i) {
            n->getAttributePair(i, name, value);
            if (i)
                out += ";";
            // Built from pointer and size, so a NUL inside a value would show up in the result and
            // not cut it short.
            out += std::string(name.getString(), name.getSize()) + "=" +
                   std::string(value.getString(), value.getSize());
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

// A missing tree gives an empty string, which differs from the dump of a tree since that starts
// with the root's tag.
std::string dump(const TreeNode* n)
{
    std::string s;
    if (n)
        dumpInto(n, s);
    return s;
}

// Copies the text by length, so a NUL byte reaches the parser and its handling can be tested. The
// flags are pd for replacing repeated attributes and lc for lower-casing attribute names. The
// result may be null, and otherwise the caller frees it with freeDoc.
TreeNode* parse(const std::string& text, bool autoTrim = true, bool pd = false, bool lc = false)
{
    StringBuffer sb;
    sb.appendN(text.data(), (unsigned)text.size());
    return TreeNode::customParseString(sb, nullptr, autoTrim, pd, lc);
}

// Deletes the document through its TreeInfo record and not through the node, so it must be given a
// node of a document that is still whole. Null is allowed, which suits a parse that gave no tree.
void freeDoc(TreeNode* root)
{
    if (root)
        VornObject::deleteObject(root->m_treeInfo);
}

std::string sbText(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

// The three flags go to parse() in this order, and the expected text uses the notation of
// dumpInto.
struct ParseCase {
    const char* name;
    std::string input;
    bool autoTrim;
    bool preventDuplicates;
    bool lowercaseNames;
    std::string expected;
};

TEST(XmlParser, TreeShapes)
{
    // Some rows worked out. In the untrimmed "<a> x <b/> y </a>" the runs " x " and " y " are
    // joined by one more blank, which makes three between x and y; the end tag then trims the
    // outer ones. In "<e x=1 y=\"2\"/>" the value of x runs up to the next quote and becomes "1
    // y=", after which 2 is read as a name and turns into A2 with an empty value.
    std::vector<ParseCase> cases = {
        {"no markup gives the placeholder root", "just text", true, false, false, "empty"},
        {"only a comment", "<!-- nothing here -->", true, false, false, "empty"},
        {"runs around a child joined by one space", "<a>x<b/>y</a>", true, false, false, "a{x y}(b)"},
        {"autoTrim cuts whitespace around text", "<a>\n   x  \n</a>", true, false, false, "a{x}"},
        {"untrimmed runs keep their blanks, trimmed at the end tag", "<a> x <b/> y </a>", false, false, false,
         "a{x   y}(b)"},
        {"untrimmed whitespace-only content stays", "<a>   </a>", false, false, false, "a{   }"},
        {"untrimmed blanks around an empty child vanish", "<a>  <b/>  </a>", false, false, false, "a(b)"},
        {"CDATA keeps markup, the tail is a run of its own", "<a><![CDATA[1<2]]>tail</a>", true, false, false,
         "a{1<2 tail}#"},
        {"adjacent CDATA sections join", "<a><![CDATA[x]]><![CDATA[y]]></a>", true, false, false, "a{xy}#"},
        {"text then CDATA joins without blank", "<a>x<![CDATA[y]]></a>", true, false, false, "a{xy}#"},
        {"CDATA keeps entities and lone brackets", "<a><![CDATA[&amp; ]] ]>]]></a>", true, false, false,
         "a{&amp; ]] ]>}#"},
        {"unclosed CDATA takes the rest", "<a><![CDATA[abc <b>", true, false, false, "a{abc <b>}#"},
        {"predefined entities decoded once", "<a>&amp;lt; &lt;&gt;&quot;&apos;</a>", true, false, false,
         "a{&lt; <>\"'}"},
        {"numeric references stay as written", "<a>&#65;&#x1F600;</a>", true, false, false, "a{&#65;&#x1F600;}"},
        {"end tag with another name closes the element", "<a><b>1</c>2</a>", true, false, false, "a{2}(b{1})"},
        {"open elements closed at the end", "<a><b><c>t", true, false, false, "a(b(c{t}))"},
        {"second root ignored", "<a/><b/>", true, false, false, "a"},
        {"text before the root dropped", "junk > here <r>x</r> after", true, false, false, "r{x}"},
        {"end tag before the root ignored", "</x><r/>", true, false, false, "r"},
        {"unclosed comment ends the parse", "<a>x<!-- never closed <b/>", true, false, false, "a{x}"},
        {"comment inside text", "<a>x<!--c-->y</a>", true, false, false, "a{x y}"},
        {"unclosed instruction read as text", "<a><?pi x</a>", true, false, false, "a{pi x}"},
        {"tag characters cleaned", "<my$tag>v</my$tag>", true, false, false, "mytag{v}"},
        {"blank after < skipped", "< a>v</a>", true, false, false, "a{v}"},
        {"'<' removed from a tag", "<a<b>v</a>", true, false, false, "ab{v}"},
        {"quoted values and entities", "<a v=\"&lt;&amp;&quot;&apos;&gt;\" w='say \"hi\"'/>", true, false, false,
         "a[v=<&\"'>;w=say \"hi\"]"},
        {"unquoted value runs to the next quote", "<e x=1 y=\"2\"/>", true, false, false, "e[x=1 y=;A2=]"},
        {"name without value", "<e checked/>", true, false, false, "e[checked=]"},
        {"attribute names get the A prefix", "<e 1st=\"a\" -x=\"b\" .y=\"c\"/>", true, false, false,
         "e[A1st=a;A-x=b;A.y=c]"},
        {"duplicates kept, first found", "<e k=\"1\" k=\"2\"/>", true, false, false, "e[k=1;k=2]"},
        {"duplicates replaced", "<e k=\"1\" j=\"x\" k=\"2\"/>", true, true, false, "e[j=x;k=2]"},
        {"names lower-cased", "<e NaMe=\"V\"/>", true, false, true, "e[name=V]"},
        {"self-closing child after attributes", "<r><c a=\"1\" /><d/></r>", true, false, false, "r(c[a=1],d)"},
        {"slash between attributes", "<r a=\"1\"/ b=\"2\">t</r>", true, false, false, "r[a=1;b=2]"},
        {"unclosed attribute value", "<r a=\"never closed>text", true, false, false, "r[a=never closed>text]"},
        {"characters above U+FFFF survive", "<a b=\"\xF0\x9F\x98\x80\">\xF0\x9F\x98\x80x</a>", true, false, false,
         "a[b=\xF0\x9F\x98\x80]{\xF0\x9F\x98\x80x}"},
        {"NUL ends the text", std::string("<a>x\0<b/></a>", 13), true, false, false, "a{x}"},
        {"truncated start tag ends the parse", "<a><b", true, false, false, "a"},
        {"lone '<' at the end", "<a>x<", true, false, false, "a{x}"},
    };
    for (const auto& c : cases) {
        // Malformed input must still give a tree: text without a usable element yields a root with
        // the tag "empty". The reference counts are checked for each row because the repairs close
        // elements that have no end tag of their own.
        TreeNode* root = parse(c.input, c.autoTrim, c.preventDuplicates, c.lowercaseNames);
        ASSERT_NE(root, nullptr) << c.name;
        EXPECT_EQ(dump(root), c.expected) << c.name;
        EXPECT_TRUE(root->verifyRefCounts()) << c.name;
        freeDoc(root);
    }
}

// Text and instructions the parser's own rules keep: the run after a CDATA
// section, blanks before one, a DOCTYPE whose literals and comments hold
// '<' or '>', prolog values holding the other quote, instructions after the
// root. Each row gives the tree and what GetXml writes for it.
struct KeptCase {
    // The autoTrim value is used for the direct parse, for loading through the Xml object and for
    // reading the written text back, so the three runs are comparable.
    const char* name;
    std::string input;
    bool autoTrim;
    std::string tree;
    std::string xml; // GetXml; kDecl goes in front unless it starts with a declaration
};

// The declaration GetXml writes when the input sets nothing different. Rows whose output carries
// further declaration values spell out the whole line themselves.
const char kDecl[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";

// Shared by the round-trip test and the comparison with xmllint. The list is built on the first
// call and kept, so the returned reference stays valid.
const std::vector<KeptCase>& keptCases()
{
    // Text after a section is joined to it with one blank, text before a section without any. So
    // the trimmed mixed row gives "acdata section in mixed content", while untrimmed " in" keeps
    // its own blank and two appear. A reference to CR is decoded and joins without a blank; it is
    // written between two sections because inside one it would stay literal text. Quotes inside
    // prolog values come back as entities.
    static const std::vector<KeptCase> cases = {
        // ---- the run after a CDATA section ----
        {"text after a section", "<doc><![CDATA[kept]]>lost</doc>", true, "doc{kept lost}#",
         "<doc><![CDATA[kept lost]]></doc>\r\n"},
        {"mixed content, trimmed", "<foo>a <![CDATA[cdata section]]> in mixed content</foo>", true,
         "foo{acdata section in mixed content}#", "<foo><![CDATA[acdata section in mixed content]]></foo>\r\n"},
        {"mixed content, untrimmed", "<foo>a <![CDATA[cdata section]]> in mixed content</foo>", false,
         "foo{a cdata section  in mixed content}#", "<foo><![CDATA[a cdata section  in mixed content]]></foo>\r\n"},
        {"entities decoded in the tail", "<a><![CDATA[x]]>&lt;y&amp;&gt;</a>", true, "a{x <y&>}#",
         "<a><![CDATA[x <y&>]]></a>\r\n"},
        {"tails around a child", "<a><![CDATA[x]]>t<b/>u</a>", true, "a{x t u}#(b)",
         "<a><![CDATA[x t u]]>\r\n    <b />\r\n</a>\r\n"},
        {"a reference to CR still joins two sections", "<a><![CDATA[x]]>&#xD;<![CDATA[y]]></a>", true, "a{x\ry}#",
         "<a><![CDATA[x]]>&#xD;<![CDATA[y]]></a>\r\n"},
        // ---- blanks before a section ----
        {"blank after a comment, before a section", "<doc>a<!--c--> <![CDATA[b]]></doc>", false, "doc{a b}#",
         "<doc><![CDATA[a b]]></doc>\r\n"},
        {"blanks opening the content", "<doc>\t <![CDATA[b]]></doc>", false, "doc{\t b}#",
         "<doc><![CDATA[\t b]]></doc>\r\n"},
        {"blank between two sections", "<a><![CDATA[x]]> <![CDATA[y]]></a>", false, "a{x y}#",
         "<a><![CDATA[x y]]></a>\r\n"},
        {"autoTrim still drops them", "<doc>a<!--c--> <![CDATA[b]]></doc>", true, "doc{ab}#",
         "<doc><![CDATA[ab]]></doc>\r\n"},
        // ---- the end of the DOCTYPE ----
        {"'>' in an entity value", "<!DOCTYPE doc [<!ENTITY gt \">\"><!ELEMENT doc ANY>]><doc>text</doc>", true,
         "doc{text}", "<!DOCTYPE doc [<!ENTITY gt \">\"><!ELEMENT doc ANY>]>\n\r\n<doc>text</doc>\r\n"},
        {"'<' in a comment", "<!DOCTYPE doc [<!-- a < sign -->]><doc>text</doc>", true, "doc{text}",
         "<!DOCTYPE doc [<!-- a < sign -->]>\n\r\n<doc>text</doc>\r\n"},
        {"'<' and '>' in apostrophe literals", "<!DOCTYPE d [<!ENTITY less '<'><!ATTLIST d a CDATA 'a>b'>]><d a=\"1\"/>",
         true, "d[a=1]", "<!DOCTYPE d [<!ENTITY less '<'><!ATTLIST d a CDATA 'a>b'>]>\n\r\n<d a=\"1\" />\r\n"},
        {"apostrophe in a comment", "<!DOCTYPE d [<!-- it's -->]><d/>", true, "d",
         "<!DOCTYPE d [<!-- it's -->]>\n\r\n<d />\r\n"},
        {"'<' and '>' in an instruction", "<!DOCTYPE d [<?pi > < ?>]><d/>", true, "d",
         "<!DOCTYPE d [<?pi > < ?>]>\n\r\n<d />\r\n"},
        {"'>' in a system literal", "<!DOCTYPE d SYSTEM \"a>b.dtd\"><d/>", true, "d",
         "<!DOCTYPE d SYSTEM \"a>b.dtd\">\n\r\n<d />\r\n"},
        // ---- quoted values of the declaration and style sheets ----
        {"apostrophe in a double-quoted href", "<?xml-stylesheet href=\"Joe's.css\" type=\"text/css\"?><r/>", true, "r",
         "<?xml-stylesheet href=\"Joe&apos;s.css\" type=\"text/css\" ?>\r\n<r />\r\n"},
        {"double quotes in an apostrophe value", "<?xml-stylesheet title='say \"hi\"' href='a.css'?><r/>", true, "r",
         "<?xml-stylesheet title=\"say &quot;hi&quot;\" href=\"a.css\" ?>\r\n<r />\r\n"},
        {"both kinds in the declaration", "<?xml version='1.0' encoding=\"utf-8\"?><r/>", true, "r", "<r />\r\n"},
        {"unquoted standalone ends at the instruction", "<?xml version=\"1.0\" standalone=yes?><doc>t</doc>", true,
         "doc{t}", "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\r\n<doc>t</doc>\r\n"},
        {"a value never reads past '?>'", "<?xml-stylesheet href=\"a?>b\"?><r/>", true, "r",
         "<?xml-stylesheet href=\"a\" ?>\r\n<r />\r\n"},
        // ---- instructions after the root ----
        {"one after an empty root", "<doc/><?pi after?>", true, "doc", "<doc />\r\n<?pi after?>\n"},
        {"in order, past comments and text", "<doc>t</doc><!-- c --><?a 1?> junk <?b 2?>", true, "doc{t}",
         "<doc>t</doc>\r\n<?a 1?>\n<?b 2?>\n"},
        {"before the root and after it", "<?before?><doc/><?after?>", true, "doc",
         "<?before?>\n\r\n<doc />\r\n<?after?>\n"},
        {"'<?' in a comment after the root", "<doc/><!-- <?no?> --><?yes?>", true, "doc", "<doc />\r\n<?yes?>\n"},
        {"a style sheet after the root is an instruction", "<doc/><?xml-stylesheet href=\"a.css\"?>", true, "doc",
         "<doc />\r\n<?xml-stylesheet href=\"a.css\"?>\n"},
    };
    return cases;
}

TEST(XmlParser, KeptTextAndInstructions)
{
    for (const auto& c : keptCases()) {
        // The tree is checked first with the parser alone, then the same text goes through the Xml
        // object to check the writer.
        TreeNode* root = parse(c.input, c.autoTrim);
        ASSERT_NE(root, nullptr) << c.name;
        EXPECT_EQ(dump(root), c.tree) << c.name;
        freeDoc(root);

        ClsXml* x = ClsXml::createNewCls();
        ASSERT_NE(x, nullptr);
        XString in, out;
        in.setFromUtf8(c.input.c_str());
        ASSERT_TRUE(x->LoadXml2(in, c.autoTrim)) << c.name;
        ASSERT_TRUE(x->GetXml(out)) << c.name;
        std::string written = out.getUtf8();
        // The trailing blank in the search text matters: "<?xml-stylesheet" does not start with
        // "<?xml ", so such rows still get the default declaration put in front.
        EXPECT_EQ(written, c.xml.rfind("<?xml ", 0) == 0 ? c.xml : kDecl + c.xml) << c.name;

        // What GetXml wrote reads back as the same tree and text.
        ClsXml* back = ClsXml::createNewCls();
        ASSERT_NE(back, nullptr);
        XString again;
        // The second load reads the output of the first and not the original input. Writing it
        // again must give identical text, so a blank or an escape added on each pass would be
        // caught here.
        ASSERT_TRUE(back->LoadXml2(out, c.autoTrim)) << c.name;
        ASSERT_TRUE(back->GetXml(again)) << c.name;
        EXPECT_EQ(std::string(again.getUtf8()), written) << c.name;
        back->deleteSelf();
        x->deleteSelf();
    }
}

TEST(XmlParser, PrologValuesKeepTheOtherQuote)
{
    // The unquoted standalone value ends before "?>", so it is "yes" and takes nothing from the
    // instruction's end. The apostrophe in the double-quoted href belongs to the value.
    TreeNode* root = parse("<?xml version='1.0' encoding=\"utf-8\" standalone=yes?>"
                           "<?xml-stylesheet href=\"Joe's.css\"?><doc/>");
    ASSERT_NE(root, nullptr);
    TreeInfo* rec = root->m_treeInfo;
    std::string decl;
    StringBuffer name, value;
    for (int i = 0; i < rec->m_declAttrs.numAttributes(); ++i) {
        rec->m_declAttrs.getAttribute(i, name, value);
        decl += sbText(name) + "=" + sbText(value) + ";";
    }
    EXPECT_EQ(decl, "version=1.0;encoding=utf-8;standalone=yes;");
    ASSERT_EQ(rec->m_styleSheets.getSize(), 1);
    // The style sheet list hands out its elements by a general type, so the cast relies on
    // AttributeSet being what the parser stores there.
    AttributeSet* ss = static_cast<AttributeSet*>(rec->m_styleSheets.elementAt(0));
    ASSERT_EQ(ss->numAttributes(), 1);
    ss->getAttribute(0, name, value);
    EXPECT_EQ(sbText(name) + "=" + sbText(value), "href=Joe's.css");
    EXPECT_STREQ(root->getTag(), "doc");
    freeDoc(root);

    // AddStyleSheet reads its text by the same rule.
    root = parse("<r/>");
    LogNull log;
    // A value in apostrophes may hold double quotes. Since the writer puts values in double
    // quotes, the inner ones come out as &quot; and the apostrophe of the other value as &apos;.
    EXPECT_TRUE(root->addStyleSheet("<?xml-stylesheet title=\"Joe's\" href='a \"b\".css'?>", log));
    StringBuffer out;
    root->m_treeInfo->appendStyleInfoToString(out);
    EXPECT_EQ(sbText(out), "<?xml-stylesheet title=\"Joe&apos;s\" href=\"a &quot;b&quot;.css\" ?>\r\n");
    freeDoc(root);
}

// The root's name, the number of elements and the number of instructions
// after the root, as xmllint reads them and as the parser does, for the
// well-formed rows above.
TEST(XmlParser, KeptRowsAgreeWithXmllint)
{
    bool ok = false;
    // Probes for the tool first. It is an optional helper, so the test is skipped and not failed
    // on a machine without it.
    vorntest::runCommand("xmllint --version >/dev/null 2>&1", &ok);
    if (!ok)
        GTEST_SKIP() << "xmllint is not installed";
    std::string dir = vorntest::makeTempDir("xmlkept");
    int i = 0;
    for (const auto& c : keptCases()) {
        // Left out are the rows with text after the root, an unquoted value, or "?>" inside a
        // value. The tolerant parser accepts them, but a conforming one rejects them and there
        // would be nothing to compare.
        if (c.input.find("junk") != std::string::npos || c.input.find("standalone=yes") != std::string::npos ||
            c.input.find("a?>b") != std::string::npos)
            continue; // not well-formed
        // The counter advances only for rows that are written, so each gets its own file. The path
        // goes to the shell in single quotes.
        std::string path = dir + "/row" + std::to_string(i++) + ".xml";
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Written by size and in binary mode, so the file holds exactly the bytes that the parser
        // gets from memory.
        fwrite(c.input.data(), 1, c.input.size(), f);
        fclose(f);
        bool ran = false;
        // The XPath prints the root name, the number of elements and the number of instructions
        // after the root, separated by blanks; for "<doc/><?pi after?>" that is "doc 1 1".
        // Messages go to /dev/null, so the output holds the result alone.
        std::string lint = vorntest::runCommand(
            "xmllint --nonet --xpath \"concat(name(/*),' ',count(//*),' ',"
            "count(/*/following-sibling::processing-instruction()))\" '" + path + "' 2>/dev/null", &ran);
        ASSERT_TRUE(ran) << c.name;

        TreeNode* root = parse(c.input, c.autoTrim);
        ASSERT_NE(root, nullptr) << c.name;
        int elements = 0;
        // Counts the nodes with an explicit stack. The order of the visit does not matter since
        // only the total is used.
        std::vector<const TreeNode*> todo{root};
        while (!todo.empty()) {
            const TreeNode* n = todo.back();
            todo.pop_back();
            ++elements;
            for (int k = 0; k < n->getNumChildren(); ++k)
                todo.push_back(n->getChild(k));
        }
        int trailing = 0;
        const std::string t = sbText(root->m_treeInfo->m_trailingPis);
        // The parser ends each stored instruction with a newline, so counting newlines counts
        // instructions. This holds as long as no row has a newline inside an instruction after the
        // root.
        for (char ch : t)
            trailing += ch == '\n';
        std::string ours = std::string(root->getTag()) + " " + std::to_string(elements) + " " + std::to_string(trailing);
        // The tool ends its output with a line break, which would spoil the comparison.
        while (!lint.empty() && (lint.back() == '\n' || lint.back() == '\r'))
            lint.pop_back();
        EXPECT_EQ(ours, lint) << c.name;
        freeDoc(root);
    }
    vorntest::removeTree(dir);
}

TEST(XmlParser, EmptyTextGivesNoTree)
{
    EXPECT_EQ(parse(""), nullptr);
    // The text ends at the NUL, so the element after it is not seen and the input counts as empty.
    // That gives null, while non-empty text without markup gives the placeholder root.
    EXPECT_EQ(parse(std::string("\0<a/>", 5)), nullptr);
    // A null pointer gives no tree even when the length passed with it is not zero.
    EXPECT_EQ(TreeNode::customParseBytes(nullptr, 5, true, false, false), nullptr);
}

TEST(XmlParser, LookupFindsFirstDuplicate)
{
    TreeNode* root = parse("<e k=\"1\" k=\"2\"/>");
    StringBuffer v;
    // Repeated names are both kept by default, and a lookup by name stops at the first one.
    ASSERT_TRUE(root->getAttributeValue("k", v));
    EXPECT_EQ(sbText(v), "1");
    freeDoc(root);
}

TEST(XmlParser, PrologParts)
{
    // One input with each kind of prolog part, to show where it is stored: the declaration and the
    // style sheets as attribute lists, the DOCTYPE and other instructions as text. The instruction
    // inside r is there to show that it joins those from before the root.
    TreeNode* root = parse("<?xml version=\"1.0\" encoding='utf-8' standalone=\"yes\"?>\n"
                           "<?xml-stylesheet type=\"text/xsl\" href=\"style.xsl\"?>\n"
                           "<?other one?>\n"
                           "<!DOCTYPE r [\n  <!ENTITY e \"v\">\n  <!ELEMENT r ANY>\n]>\n"
                           "<r><?inner x=\"1\"?><c/></r><?after?>");
    ASSERT_NE(root, nullptr);
    TreeInfo* rec = root->m_treeInfo;
    StringBuffer name, value;
    ASSERT_EQ(rec->m_declAttrs.numAttributes(), 3);
    rec->m_declAttrs.getAttribute(0, name, value);
    EXPECT_EQ(sbText(name) + "=" + sbText(value), "version=1.0");
    rec->m_declAttrs.getAttribute(1, name, value);
    EXPECT_EQ(sbText(name) + "=" + sbText(value), "encoding=utf-8");

    StringBuffer enc;
    bool found = false;
    // The encoding comes back in the buffer and the flag tells whether the declaration has one at
    // all.
    root->getDocEncoding(enc, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(sbText(enc), "utf-8");

    ASSERT_EQ(rec->m_styleSheets.getSize(), 1);
    AttributeSet* ss = static_cast<AttributeSet*>(rec->m_styleSheets.elementAt(0));
    ASSERT_EQ(ss->numAttributes(), 2);
    // Index 1 is the second attribute, so this also checks that the order of the source is kept.
    ss->getAttribute(1, name, value);
    EXPECT_EQ(sbText(name) + "=" + sbText(value), "href=style.xsl");

    // Instructions before and inside the root share one text in document order; those after the
    // root are kept apart so that they can be written back behind it.
    EXPECT_EQ(sbText(rec->m_otherPis), "<?other one?>\n<?inner x=\"1\"?>\n");
    EXPECT_EQ(sbText(rec->m_trailingPis), "<?after?>\n");
    // The declaration is kept exactly as written, with its line breaks, and one newline is added
    // after it.
    EXPECT_EQ(sbText(rec->m_docType), "<!DOCTYPE r [\n  <!ENTITY e \"v\">\n  <!ELEMENT r ANY>\n]>\n");
    // The instruction inside the root leaves no trace in the tree: neither a child nor content.
    EXPECT_EQ(dump(root), "r(c)");
    freeDoc(root);
}

TEST(XmlParser, DeclarationNeedsABlankAfterXml)
{
    // A tab follows "xml" where the parser looks for a blank, so the text is not taken as the
    // declaration. It is stored unchanged as an ordinary instruction and no declaration attributes
    // are set.
    TreeNode* root = parse("<?xml\tversion=\"1.0\"?><r/>");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->m_treeInfo->m_declAttrs.numAttributes(), 0);
    EXPECT_EQ(sbText(root->m_treeInfo->m_otherPis), "<?xml\tversion=\"1.0\"?>\n");
    freeDoc(root);
}

TEST(XmlParser, PrologValueEndsAtItsOwnQuote)
{
    // The first value holds the other kind of quote and the second uses it as its delimiter.
    // Ending the first value at the apostrophe would give "Joe" and shift everything after it.
    TreeNode* root = parse("<?xml-stylesheet title=\"Joe's\" href='a.css'?><r/>");
    ASSERT_NE(root, nullptr);
    AttributeSet* ss = static_cast<AttributeSet*>(root->m_treeInfo->m_styleSheets.elementAt(0));
    ASSERT_NE(ss, nullptr);
    std::string all;
    StringBuffer name, value;
    for (int i = 0; i < ss->numAttributes(); ++i) {
        ss->getAttribute(i, name, value);
        all += sbText(name) + "=" + sbText(value) + ";";
    }
    EXPECT_EQ(all, "title=Joe's;href=a.css;");
    freeDoc(root);
}

TEST(XmlParser, UnclosedDoctypeAndInstructionNotStored)
{
    // The subset is never closed, so the declaration takes the rest of the text. Nothing is stored
    // and no element is found, which leaves the placeholder root.
    TreeNode* root = parse("<!DOCTYPE x [ <!ENTITY y \"z\">");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->m_treeInfo->m_docType.getSize(), 0u);
    EXPECT_STREQ(root->getTag(), "empty");
    freeDoc(root);

    // An unclosed instruction behaves differently from an unclosed DOCTYPE: it is not stored, but
    // parsing goes on and finds the element after it.
    root = parse("<?pi never closed <r>t</r>");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->m_treeInfo->m_otherPis.getSize(), 0u);
    EXPECT_EQ(dump(root), "r{t}");
    freeDoc(root);

    // A literal or comment of the subset that never closes leaves the
    // declaration open as well.
    for (const char* text : {"<!DOCTYPE d [<!ENTITY e \"never closed>]><d/>", "<!DOCTYPE d [<!-- never closed ]><d/>",
                             "<!DOCTYPE d [<?pi never closed ]><d/>"}) {
        // In each of these texts the "]>" lies inside the open literal, comment or instruction and
        // so does not end the declaration. The element d is swallowed with it, and the root is the
        // placeholder.
        root = parse(text);
        ASSERT_NE(root, nullptr) << text;
        EXPECT_EQ(root->m_treeInfo->m_docType.getSize(), 0u) << text;
        EXPECT_STREQ(root->getTag(), "empty") << text;
        freeDoc(root);
    }

    // The same rule after the root: the instruction has no end, so nothing is kept for writing.
    root = parse("<r/><?pi never closed");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->m_treeInfo->m_trailingPis.getSize(), 0u);
    freeDoc(root);
}

TEST(XmlParser, StyleSheetAdder)
{
    TreeNode* root = parse("<r/>");
    LogNull log;
    // Leading blanks, a blank between '<' and '?' and an upper-case name are accepted. The writer
    // later gives the normal spelling.
    EXPECT_TRUE(root->addStyleSheet("  < ?XML-STYLESHEET type=\"text/css\" href=\"s.css\" ?>", log));
    // Refused are another instruction name, text without markup and a style sheet without
    // attributes. The list size of 1 below shows that a refusal leaves nothing behind.
    EXPECT_FALSE(root->addStyleSheet("<?xml-other a=\"b\"?>", log));
    EXPECT_FALSE(root->addStyleSheet("no markup", log));
    EXPECT_FALSE(root->addStyleSheet("<?xml-stylesheet ?>", log));
    ASSERT_EQ(root->m_treeInfo->m_styleSheets.getSize(), 1);
    StringBuffer out;
    root->m_treeInfo->appendStyleInfoToString(out);
    EXPECT_EQ(sbText(out), "<?xml-stylesheet type=\"text/css\" href=\"s.css\" ?>\r\n");
    freeDoc(root);
}

TEST(XmlParser, DeclarationSetters)
{
    TreeNode* root = parse("<r/>");
    // The document has no declaration yet, so a version attribute is put in first. The encoding is
    // set afterwards and therefore follows standalone in the written text.
    EXPECT_TRUE(root->setDocStandalone("no"));
    EXPECT_TRUE(root->setDocEncoding("iso-8859-1"));
    // Fills in an encoding only when there is none. It reports success here although iso-8859-1
    // stays.
    EXPECT_TRUE(root->checkSetDocEncoding("utf-8")); // already there: unchanged
    StringBuffer out;
    root->m_treeInfo->m_declAttrs.appendXml(out);
    EXPECT_EQ(sbText(out), " version=\"1.0\" standalone=\"no\" encoding=\"iso-8859-1\"");
    // Null removes the encoding from the declaration.
    EXPECT_TRUE(root->setDocEncoding(nullptr));
    // Starts as true so that the false checked below must have been set by the call.
    bool found = true;
    root->getDocEncoding(out, found);
    EXPECT_FALSE(found);
    EXPECT_FALSE(root->getEmitBom());
    root->setEmitBom(true);
    EXPECT_TRUE(root->getEmitBom());
    freeDoc(root);
}

// The path is relative to the test data directory, and the expected text uses the notation of
// dumpInto.
struct FileCase {
    const char* file;
    std::string expected;
};

// The files differ in encoding and in whether a byte-order mark is present, yet they must give the
// same UTF-8 tree. The exception is windows-1252, which has no code for U+1F600, so the attribute
// there is '?'. The literals are split after \x9F because the letter e that follows is a hex digit
// and would be read as part of the escape.
TEST(XmlParser, FilesByEncoding)
{
    // Each fixture holds the same document: root r with text "Grüße €" and
    // an attribute holding U+1F600.
    std::vector<FileCase> cases = {
        {"xml/utf16le-bom.xml", "r[smile=\xF0\x9F\x98\x80]{Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC}"},
        {"xml/utf16be-bom.xml", "r[smile=\xF0\x9F\x98\x80]{Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC}"},
        {"xml/utf16le-no-bom.xml", "r[smile=\xF0\x9F\x98\x80]{Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC}"},
        {"xml/utf16be-no-bom.xml", "r[smile=\xF0\x9F\x98\x80]{Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC}"},
        {"xml/utf32le-bom.xml", "r[smile=\xF0\x9F\x98\x80]{Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC}"},
        {"xml/utf32be-bom.xml", "r[smile=\xF0\x9F\x98\x80]{Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC}"},
        {"xml/utf8-bom.xml", "r[smile=\xF0\x9F\x98\x80]{Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC}"},
        {"xml/declared-windows-1252.xml", "r[smile=?]{Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC}"},
    };
    for (const auto& c : cases) {
        std::string path = vorntest::dataPath(c.file);
        // Parses straight from the file, since converting the bytes to UTF-8 is the part under
        // test. The null second argument shows that a log is optional.
        TreeNode* root = TreeNode::customParseFile(path.c_str(), nullptr, true, false, false);
        ASSERT_NE(root, nullptr) << c.file;
        EXPECT_EQ(dump(root), c.expected) << c.file;
        freeDoc(root);
    }
}

TEST(XmlParser, UnreadableOrEmptyFile)
{
    LogNull log;
    // A file that cannot be opened gives null, the same result as an empty one, so the return
    // value does not tell the two apart.
    EXPECT_EQ(TreeNode::customParseFile("/nonexistent/dir/x.xml", log, true, false, false), nullptr);
    std::string dir = vorntest::makeTempDir("xmlparse");
    std::string empty = dir + "/empty.xml";
    // Opening for writing and closing at once leaves a file of zero bytes.
    FILE* f = fopen(empty.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(TreeNode::customParseFile(empty.c_str(), nullptr, true, false, false), nullptr);
    vorntest::removeTree(dir);
}

TEST(XmlParser, EntityDeclarationsAreNotExpanded)
{
    // A nested-entity bomb stays as its literal references: nothing expands.
    std::string text = "<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    // Each entity refers ten times to the one before: lol1 holds ten &lol; and lol9 ten &lol8;.
    // Fully expanded, &lol9; would stand for 10 to the power of 9 copies of "lol".
    for (int i = 1; i < 10; ++i) {
        text += "<!ENTITY lol" + std::to_string(i) + " \"";
        // The first level has no number in its reference, because the base entity is called plain
        // lol.
        for (int k = 0; k < 10; ++k)
            text += "&lol" + (i > 1 ? std::to_string(i - 1) : std::string()) + ";";
        text += "\">";
    }
    text += "]><lolz>&lol9;</lolz>";
    TreeNode* root = parse(text);
    ASSERT_NE(root, nullptr);
    // The content is still the six characters of the reference. The declarations are not used to
    // replace anything, so the size of the tree depends on the input alone.
    EXPECT_EQ(dump(root), "lolz{&lol9;}");
    freeDoc(root);
}

} // namespace
