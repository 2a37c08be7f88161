// Hostile and damaged input: very deep nesting (parse, write, copy,
// destroy), huge attributes, every truncation of a rich document, random
// markup soup and the regression fixtures under tests/data/xml/.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/StringBuffer.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

namespace {

// Code that used one stack frame per level would be likely to exhaust an ordinary thread stack at
// this depth, so the helpers here build and walk the chain with loops.
const int kDeep = 100000;

// Deletion goes through the document record, not the node, so the root pointer must not be used
// afterwards. Null is accepted, which lets a test call this after a non-fatal check on the parse
// result.
void freeDoc(TreeNode* root)
{
    if (root)
        VornObject::deleteObject(root->m_treeInfo);
}

// The text is passed by length, so a zero byte would not cut it short. The two false flags leave
// removal of repeated attributes and lower-casing of names off; tests that need them call
// customParseString themselves.
TreeNode* parse(const std::string& text, bool autoTrim = true)
{
    StringBuffer sb;
    sb.appendN(text.data(), (unsigned)text.size());
    return TreeNode::customParseString(sb, nullptr, autoTrim, false, false);
}

// The steady clock is used because it never goes backwards when the system time is adjusted.
double secondsFor(const std::function<void()>& work)
{
    auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Linear work on 8 times the input takes about 8 times as long, quadratic
// work 64 times; the bound sits between, plus a second for noise, so the
// check holds on a loaded machine and under sanitizers. The smaller run is
// the best of three.
void expectLinearGrowth(const std::function<void(int scale)>& run, const std::string& what)
{
    double small = 1e9;
    for (int i = 0; i < 3; ++i)
        small = std::min(small, secondsFor([&] { run(1); }));
    double big = secondsFor([&] { run(8); });
    // With 0.05 s at 1x the bound is 24 * 0.05 + 1 = 2.2 s: linear work needs about 0.4 s and
    // passes, quadratic work about 3.2 s and fails. The two separate only once the 1x run takes
    // more than about 0.025 s, so the work given here must not be too small.
    EXPECT_LT(big, 24 * small + 1.0) << what << ": " << small << " s at 1x, " << big << " s at 8x";
}

// Counts steps down the first-child chain, not elements: a lone root gives 0 and a chain of kDeep
// elements gives kDeep - 1. Siblings after the first are ignored, and null gives 0.
int depthOf(const TreeNode* n)
{
    int d = 0;
    while (n && n->getNumChildren() > 0) {
        n = n->getChild(0);
        ++d;
    }
    return d;
}

// For depth 2 and closed this yields <d a="1"><d a="1">leaf</d></d>; without closed the text ends
// right after "leaf", with all the elements still open.
std::string deepText(int depth, bool closed)
{
    std::string s;
    s.reserve((size_t)depth * 8);
    for (int i = 0; i < depth; ++i)
        s += "<d a=\"1\">";
    s += "leaf";
    if (closed)
        for (int i = 0; i < depth; ++i)
            s += "</d>";
    return s;
}

TEST(XmlRobustness, DeepDocumentParsesWritesCopiesAndDies)
{
    TreeNode* root = parse(deepText(kDeep, true));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(depthOf(root), kDeep - 1);

    for (bool compact : {true, false}) {
        StringBuffer out;
        root->createXML(compact, out, 0, 0, true);
        TreeNode* again = TreeNode::customParseString(out, nullptr, true, false, false);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(depthOf(again), kDeep - 1);
        freeDoc(again);
    }

    // The copy has a document record of its own, so it is freed separately from root at the end.
    TreeNode* copy = root->copySubtree();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(depthOf(copy), kDeep - 1);
    EXPECT_EQ(copy->localRefcountSum(), 0);

    // Whole-subtree walks over the deep chain.
    TreeNode* mid = root;
    for (int i = 0; i < kDeep / 2; ++i)
        mid = mid->getChild(0);
    // One reference halfway down must be counted in the tree it belongs to. After the cut it has
    // to move with the detached half: mid's tree then reports 1 and root's reports 0.
    mid->incTreeRefCount();
    EXPECT_TRUE(root->verifyRefCounts());
    // The return value is the record of the tree that mid left, still owned by root. From here on
    // mid is the root of its own document, so three documents have to be freed.
    TreeInfo* old = mid->removeFromTree(false);
    EXPECT_EQ(old, root->m_treeInfo);
    EXPECT_EQ(mid->getTreeRefCount(), 1);
    EXPECT_EQ(root->getTreeRefCount(), 0);

    freeDoc(mid);
    freeDoc(copy);
    freeDoc(root);
}

TEST(XmlRobustness, DeepUnclosedDocumentIsRepaired)
{
    // Elements still open at the end of the text must nest just as if they had been closed, so the
    // expected depth equals that of the closed document.
    TreeNode* root = parse(deepText(kDeep, false), false);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(depthOf(root), kDeep - 1);
    freeDoc(root);
}

TEST(XmlRobustness, DeepTreeBuiltByHandIsDeleted)
{
    TreeNode* root = TreeNode::createRoot("r");
    TreeNode* n = root;
    for (int i = 0; i < kDeep; ++i) {
        n = TreeNode::createNode(n, "n");
        ASSERT_NE(n, nullptr);
        // At every third level a leaf is added next to the chain node, so that counting, record
        // setting and deletion also meet nodes with several children. It is added after the chain
        // node, while n itself stays on the chain.
        if (i % 3 == 0)
            TreeNode::createNode2(n->getParent(), "side", "x");
    }
    n->incTreeRefCount();
    EXPECT_TRUE(root->verifyRefCounts());
    // Sets the record the nodes already belong to, so the tree stays the same and only the walk
    // over the full depth is exercised.
    root->setInfoRecursive(root->m_treeInfo);
    freeDoc(root);
}

TEST(XmlRobustness, HugeAttributesAndManyAttributes)
{
    // 16 MiB. The short attribute and the child that follow show that parsing resumes at the right
    // place after the huge value.
    const size_t big = 16u << 20;
    std::string value(big, 'v');
    std::string text = "<r huge=\"" + value + "\" tail=\"t\"><c/></r>";
    TreeNode* root = parse(text);
    ASSERT_NE(root, nullptr);
    StringBuffer out;
    ASSERT_TRUE(root->getAttributeValue("huge", out));
    EXPECT_EQ(out.getSize(), big);
    EXPECT_TRUE(root->getAttributeValue("tail", out));
    EXPECT_EQ(root->getNumChildren(), 1);
    freeDoc(root);

    // An unclosed huge value takes the rest of the text and stops there.
    root = parse("<r huge=\"" + value);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->getAttributeValue("huge", out));
    // The buffer still held "t" from the lookup of "tail", so an exact size also shows that the
    // lookup replaces the old content instead of appending to it.
    EXPECT_EQ(out.getSize(), big);
    freeDoc(root);

    expectLinearGrowth(
        [&](int scale) {
            const int count = 25000 * scale;
            std::string many = "<r";
            for (int i = 0; i < count; ++i)
                many += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
            many += "/>";
            TreeNode* r = parse(many);
            // A fatal check leaves only this lambda, not the test, so the timing goes on after a
            // failure here.
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->getNumAttributes(), count);
            StringBuffer written;
            r->createXML(true, written, 0, 0, true);
            EXPECT_EQ(written.getSize(), many.size() + 1); // "/>" is written " />"
            freeDoc(r);
        },
        "many attributes");
}

TEST(XmlRobustness, RepeatedNamesResolvedLikeOneByOne)
{
    // Against the rule applied attribute by attribute: a repeated name drops
    // the earlier one and goes to the end.
    std::mt19937 rng(7);
    // The fixed seed gives the same documents on each run. With only 40 possible names and up to
    // 300 attributes, most rounds contain many repeats.
    for (int round = 0; round < 20; ++round) {
        std::vector<std::pair<std::string, std::string>> model;
        std::string text = "<e";
        int n = 1 + (int)(rng() % 300);
        for (int i = 0; i < n; ++i) {
            std::string name = "N" + std::to_string(rng() % 40);
            std::string value = std::to_string(i);
            text += " " + name + "=\"" + value + "\"";
            std::string lower = name;
            // Only the first character is a letter, so changing it lower-cases the whole name, as
            // the parser is asked to do below.
            lower[0] = 'n';
            for (auto it = model.begin(); it != model.end();)
                it = it->first == lower ? model.erase(it) : it + 1;
            // For N3="0" N7="1" N3="2" the model ends as n7=1, n3=2. The order is compared too,
            // since the loop below reads the attributes by index.
            model.emplace_back(lower, value);
        }
        text += "/>";
        StringBuffer sb;
        sb.append(text.c_str());
        TreeNode* root = TreeNode::customParseString(sb, nullptr, true, true, true);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->getNumAttributes(), (int)model.size());
        StringBuffer name, value;
        for (int i = 0; i < (int)model.size(); ++i) {
            root->getAttributePair(i, name, value);
            EXPECT_EQ(std::string(name.getString()), model[i].first);
            EXPECT_EQ(std::string(value.getString()), model[i].second);
        }
        freeDoc(root);
    }

    // Many distinct names with duplicates prevented stay linear.
    expectLinearGrowth(
        [&](int scale) {
            const int distinct = 25000 * scale;
            std::string many = "<r";
            // At 1x this writes 37500 attributes over 25000 names, so the first 12500 names occur
            // twice. a5 is written with 5 and again with 25005, and the later value must win.
            for (int i = 0; i < distinct * 3 / 2; ++i)
                many += " a" + std::to_string(i % distinct) + "=\"" + std::to_string(i) + "\"";
            many += ">";
            StringBuffer sb;
            sb.append(many.c_str());
            TreeNode* root = TreeNode::customParseString(sb, nullptr, true, true, false);
            ASSERT_NE(root, nullptr);
            EXPECT_EQ(root->getNumAttributes(), distinct);
            StringBuffer v;
            root->getAttributeValue("a5", v);
            EXPECT_EQ(std::string(v.getString()), std::to_string(distinct + 5));
            freeDoc(root);
        },
        "duplicate names");
}

TEST(XmlRobustness, UnclosedMarkupRepeatedStaysLinear)
{
    // Each kind of unclosed markup, repeated through a large text.
    struct Case {
        const char* name;
        const char* unit;
    };
    // None of these units contains its own end mark. A parser that searched the rest of the text
    // for it at each unit would do quadratic work.
    for (Case c : {Case{"instructions", "<?x "}, Case{"end tags", "</x "}, Case{"bangs", "<!x "},
                   Case{"start tags", "< x "}, Case{"quotes", "<x a='1' b=\"2\" c=3 "}}) {
        expectLinearGrowth(
            [&](int scale) {
                std::string text = "<r>";
                // The text is at least 512 KiB at 1x and 4 MiB at 8x; whole units are appended, so
                // it may run over by part of one.
                while (text.size() < (512u << 10) * scale)
                    text += c.unit;
                for (bool autoTrim : {true, false}) {
                    TreeNode* root = parse(text, autoTrim);
                    ASSERT_NE(root, nullptr) << c.name;
                    freeDoc(root);
                }
            },
            c.name);
    }
}

TEST(XmlRobustness, EveryTruncationGivesATree)
{
    std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>\n"
                      "<!DOCTYPE r [<!ENTITY e \"v\"><!ELEMENT r ANY>]>\n"
                      "<r a=\"1\" b='2' c=3>\n"
                      "  text &amp; more &#233; <!-- comment -->\n"
                      "  <x><![CDATA[raw < & ]] data]]>after</x>\n"
                      "  <?pi inside?>\n"
                      "  <y k=\"&lt;v&gt;\"/><z>\xF0\x9F\x98\x80</z>\n"
                      "</r>\n";
    // The cuts also fall inside the entity references, the CDATA end mark and the four-byte
    // character. What is written from each damaged tree must parse again.
    for (size_t n = 1; n <= doc.size(); ++n) {
        for (bool autoTrim : {true, false}) {
            TreeNode* root = parse(doc.substr(0, n), autoTrim);
            ASSERT_NE(root, nullptr) << n;
            StringBuffer out;
            root->createXML(false, out, 0, 0, false);
            TreeNode* again = TreeNode::customParseString(out, nullptr, autoTrim, false, false);
            // Not a fatal check, so both trees are still freed when it fails.
            EXPECT_NE(again, nullptr) << n;
            freeDoc(again);
            freeDoc(root);
        }
    }
}

TEST(XmlRobustness, MarkupSoup)
{
    const char pieces[] = "<>/!?=\"' \n\tab&;[]-";
    std::mt19937 rng(20240611);
    for (int iter = 0; iter < 20000; ++iter) {
        std::string s;
        size_t len = rng() % 80 + 1;
        for (size_t i = 0; i < len; ++i) {
            // The 18 single characters take values 0 to 17, and 20 to 22 pick the CDATA and
            // comment marks. The remaining 18, 19 and 23 all give "<?xml ". Lengthening pieces
            // past 20 characters would start to hide the marks.
            unsigned r = rng() % 24;
            if (r < sizeof(pieces) - 1)
                s += pieces[r];
            else if (r == 20)
                s += "<![CDATA[";
            else if (r == 21)
                s += "<!--";
            else if (r == 22)
                s += "]]>";
            else
                s += "<?xml ";
        }
        // Trimming alternates by 2 and the layout by 3, so all four combinations occur.
        TreeNode* root = parse(s, iter % 2 == 0);
        ASSERT_NE(root, nullptr) << s;
        StringBuffer out;
        root->createXML(iter % 3 == 0, out, 0, 0, false);
        freeDoc(root);
    }
}

struct Fixture {
    const char* file;
    std::string compact; // the tree written compact, no declaration
};

TEST(XmlRobustness, RegressionFixtures)
{
    // The unclosed CDATA section takes everything up to the end of the file, markup included. In
    // the mismatched case an element's text is written ahead of its children. Content holding
    // "]]>" has to be split over two sections, because one section cannot contain its own end
    // mark.
    std::vector<Fixture> cases = {
        {"xml/unterminated-cdata.xml", "<doc><item><![CDATA[never closed <item/>\n]]></item></doc>"},
        {"xml/unterminated-comment.xml", "<doc><a>1</a></doc>"},
        {"xml/mismatched-end-tags.xml", "<doc>three<a>one<b>two</b></a></doc>"},
        {"xml/attribute-soup.xml", "<doc k=\"v\" A2=\"\" x=\"1 y=\" empty=\"\" />"},
        {"xml/cdata-terminator-in-content.xml", "<doc><![CDATA[a]]]]><![CDATA[>b]]></doc>"},
    };
    for (const auto& c : cases) {
        std::string path = vorntest::dataPath(c.file);
        TreeNode* root = TreeNode::customParseFile(path.c_str(), nullptr, true, false, false);
        ASSERT_NE(root, nullptr) << c.file;
        StringBuffer out;
        root->createXML(true, out, 0, 0, true);
        EXPECT_EQ(std::string(out.getString(), out.getSize()), c.compact) << c.file;
        freeDoc(root);
    }
}

} // namespace
