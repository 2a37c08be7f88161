// Subtree searches, accumulation and child sorting on the tree itself:
// level-order walk and the after node, wildcard patterns, skip lists,
// base64 parts with external buffers, every sort mode, and documents deep
// or wide enough that a recursive walk would overflow the stack.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"
#include "xml/TreeNodeSorter.h"

namespace {

// Owns one parsed document for the length of a test.
class Doc {
public:
    explicit Doc(const char* xml, bool autoTrim = true)
        : m_root(TreeNode::customParseBytes(xml, (unsigned)std::strlen(xml), autoTrim, false, false))
    {
    }
    explicit Doc(TreeNode* root) : m_root(root) {}
    ~Doc()
    {
        if (m_root)
            VornObject::deleteObject(m_root->m_treeInfo);
    }
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;
    TreeNode* root() const { return m_root; }

private:
    TreeNode* m_root;
};

std::string str(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

// "tag=content" of a node, or "null".
std::string desc(const TreeNode* n)
{
    if (!n)
        return "null";
    return std::string(n->getTag()) + "=" + n->getContent();
}

std::string childContents(const TreeNode* n)
{
    std::string s;
    for (int i = 0; i < n->getNumChildren(); ++i) {
        if (i)
            s += ",";
        s += n->getChild(i)->getContent();
    }
    return s;
}

// Sibling links must agree with the (re-ordered) child array.
void expectSiblingLinks(const TreeNode* p)
{
    int n = p->getNumChildren();
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(p->getChild(i)->getPrevSibling(), i > 0 ? p->getChild(i - 1) : nullptr);
        EXPECT_EQ(p->getChild(i)->getNextSibling(), i + 1 < n ? p->getChild(i + 1) : nullptr);
    }
}

// root, b1, b2, c1, c2 in level order; depth-first would give b1, c1 first.
const char* kLevels =
    "<r>r<b>b1<c>c1</c></b><b>b2<c n=\"x\">c2<d>d1</d></c></b></r>";

TEST(XmlSearch, WalkIsLevelOrderAndStartsWithTheNodeItself)
{
    Doc d(kLevels);
    ASSERT_TRUE(d.root());
    StringBuffer all;
    d.root()->getAllContent(all, '|');
    EXPECT_EQ(str(all), "r|b1|b2|c1|c2|d1");

    // The start node is tested first.
    EXPECT_EQ(d.root()->searchForTag(nullptr, "r"), d.root());
    TreeNode* b2 = d.root()->getChild(1);
    EXPECT_EQ(b2->searchForTag(nullptr, "b"), b2);
    // With itself as the after node the search begins below it.
    EXPECT_EQ(desc(b2->searchForTag(b2, "b")), "null");
    EXPECT_EQ(desc(b2->searchForTag(b2, "c")), "c=c2");
}

TEST(XmlSearch, AfterNodeContinuesTheWalk)
{
    Doc d(kLevels);
    TreeNode* r = d.root();
    TreeNode* c1 = r->searchForTag(nullptr, "c");
    ASSERT_EQ(desc(c1), "c=c1");
    TreeNode* c2 = r->searchForTag(c1, "c");
    EXPECT_EQ(desc(c2), "c=c2");
    EXPECT_EQ(r->searchForTag(c2, "c"), nullptr);

    // Repeated searches visit every match exactly once, in level order.
    std::string seen;
    for (TreeNode* n = r->searchAllForMatchingNode(nullptr, "*1"); n; n = r->searchAllForMatchingNode(n, "*1"))
        seen += desc(n) + ";";
    EXPECT_EQ(seen, "b=b1;c=c1;d=d1;");

    // An after node outside the searched subtree: nothing is found.
    TreeNode* b1 = r->getChild(0);
    TreeNode* b2 = r->getChild(1);
    Doc other("<r><c>c9</c></r>");
    struct Case {
        const char* name;
        TreeNode* found;
    } cases[] = {
        {"tag, sibling subtree", b2->searchForTag(b1->getChild(0), "c")},
        {"tag, other document", r->searchForTag(other.root()->getChild(0), "c")},
        {"attribute", b2->searchForAttribute(b1, "c", "n", "*")},
        {"content", b2->searchForMatchingNode(r, "c", "*")},
        {"any content", b2->searchAllForMatchingNode(b1, "*")},
        {"exact", b2->searchExactAttrAndContent(b1, "c", "n", "x", "c2")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.found, nullptr) << c.name;
    // Without the stray after node the same searches succeed.
    EXPECT_EQ(desc(b2->searchExactAttrAndContent(nullptr, "c", "n", "x", "c2")), "c=c2");
}

TEST(XmlSearch, ContentAndAttributePatterns)
{
    Doc d("<r><a>abcz</a><a>abc</a><a/><a>ABCZ</a><a></a>"
          "<e k=\"\"/><e k=\"v1\"/><e j=\"v\"/><e k=\"some value\"/></r>");
    TreeNode* r = d.root();
    ASSERT_TRUE(r);
    auto contents = [&](const char* tag, const char* pattern) {
        std::string s;
        for (TreeNode* n = r->searchForMatchingNode(nullptr, tag, pattern); n;
             n = r->searchForMatchingNode(n, tag, pattern))
            s += std::string("[") + n->getContent() + "]";
        return s;
    };
    struct Case {
        const char* pattern;
        const char* expect;
    } cases[] = {
        {"a*z", "[abcz]"},   // case-sensitive: ABCZ does not match
        {"*", "[abcz][abc][][ABCZ][]"},
        {"", "[][]"},        // only empty or absent content
        {"abc", "[abc]"},    // no '*': the whole text
        {"*c", "[abc]"},
        {"a*", "[abcz][abc]"},
        {"*b*", "[abcz][abc]"},
        {"**", "[abcz][abc][][ABCZ][]"},
        {"x*", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(contents("a", c.pattern), c.expect) << "pattern '" << c.pattern << "'";
    EXPECT_EQ(r->searchForMatchingNode(nullptr, nullptr, "*"), nullptr);
    EXPECT_EQ(r->searchForMatchingNode(nullptr, "A", "*"), nullptr);  // tags compare with case

    auto attrs = [&](const char* pattern) {
        std::string s;
        StringBuffer v;
        for (TreeNode* n = r->searchForAttribute(nullptr, "e", "k", pattern); n;
             n = r->searchForAttribute(n, "e", "k", pattern)) {
            n->getAttributeValue("k", v);
            s += "[" + str(v) + "]";
        }
        return s;
    };
    EXPECT_EQ(attrs("*"), "[][v1][some value]");
    EXPECT_EQ(attrs(""), "[]");
    EXPECT_EQ(attrs("v*"), "[v1]");
    EXPECT_EQ(attrs("* *"), "[some value]");

    // Exact search needs an existing content buffer.
    EXPECT_EQ(desc(r->searchExactAttrAndContent(nullptr, "e", "k", "v1", "")), "null");
}

TEST(XmlSearch, NextMatchingRecord)
{
    Doc d("<r><rec><k>apple</k></rec><rec><x>pear</x><k>pear</k></rec><rec><k/></rec>"
          "<rec><k>pearl</k></rec></r>");
    TreeNode* first = d.root()->getChild(0);
    // The node itself counts when it matches.
    EXPECT_EQ(first->nextMatchingRecord("k", "a*"), first);
    EXPECT_EQ(first->nextMatchingRecord("k", "pear*"), d.root()->getChild(1));
    TreeNode* second = d.root()->getChild(1);
    EXPECT_EQ(second->getNextSibling()->nextMatchingRecord("k", "pear*"), d.root()->getChild(3));
    EXPECT_EQ(first->nextMatchingRecord("k", ""), d.root()->getChild(2));
    EXPECT_EQ(first->nextMatchingRecord("k", "banana"), nullptr);
    EXPECT_EQ(first->nextMatchingRecord("nothere", "*"), nullptr);
}

TEST(XmlSearch, AccumulateContent)
{
    Doc d("<r><a>x</a><a/><a>y</a><s>s1<t>hidden</t></s><t>t2</t></r>");
    TreeNode* r = d.root();
    struct Case {
        const char* name;
        const char* tag;
        const char* skip;
        const char* expect;
    } cases[] = {
        // Every node, the root's empty content included, adds a piece.
        {"star", "*", nullptr, " x  y s1 t2 hidden"},
        {"empty tag is all", "", nullptr, " x  y s1 t2 hidden"},
        {"tag trimmed", " \ta\r\n", nullptr, "x  y"},
        {"skip keeps own content", "*", "s", " x  y s1 t2"},
        {"skip pieces not trimmed", "*", " s|q", " x  y s1 t2 hidden"},
        {"skip second piece", "t", "q|s", "t2"},
        {"no match", "zz", nullptr, ""},
    };
    for (const Case& c : cases) {
        StringBuffer out;
        ASSERT_TRUE(out.append("keep:"));
        EXPECT_TRUE(r->accumulateTagContent(c.tag, out, c.skip)) << c.name;
        EXPECT_EQ(str(out), std::string("keep:") + c.expect) << c.name;
    }
    StringBuffer all;
    EXPECT_TRUE(r->accumulateContent(all, "s"));
    EXPECT_EQ(str(all), " x  y s1 t2");
    // A skip list on the start node stops the walk below it.
    StringBuffer top;
    EXPECT_TRUE(r->accumulateContent(top, "r"));
    EXPECT_EQ(str(top), "");
}

TEST(XmlSearch, GetAllContentSeparators)
{
    Doc d("<r>r<a>a</a><b>b</b></r>");
    StringBuffer out;
    d.root()->getAllContent(out, '|');
    EXPECT_EQ(str(out), "r|a|b");

    Doc e("<r><a/></r>");
    StringBuffer pre;
    ASSERT_TRUE(pre.append("x"));
    e.root()->getAllContent(pre, ',');
    EXPECT_EQ(str(pre), "x,");
}

TEST(XmlSearch, Base64Accumulation)
{
    // AQID = 01 02 03 (short part); AAECAwQFBgc= = 00..07 (long part).
    Doc d("<r><p>AQID</p><p>AAECAwQFBgc=</p><p src=\"ext\">1</p><p src=\"ext\"/>"
          "<p src=\"ext\">7</p></r>");
    DataBuffer e0, e1;
    ASSERT_TRUE(e0.append("E0", 2));
    ASSERT_TRUE(e1.append("E1", 2));
    ExtPtrArray ext;
    ext.appendPtr(&e0);
    ext.appendPtr(&e1);

    DataBuffer out;
    EXPECT_TRUE(d.root()->accumulateBase64Content(out, &ext));
    // Level order: root (empty), p..p; index 7 has no buffer and adds nothing.
    const unsigned char expect[] = {1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7, 'E', '1', 'E', '0'};
    ASSERT_EQ(out.getSize(), sizeof(expect));
    EXPECT_EQ(std::memcmp(out.getData2(), expect, sizeof(expect)), 0);

    // Without externals the marked parts are decoded as base64 ("1" is
    // too short to give a byte).
    DataBuffer plain;
    EXPECT_TRUE(d.root()->accumulateBase64Content(plain, nullptr));
    EXPECT_EQ(plain.getSize(), 11u);
    ext.removeAll();
}

struct SortCase {
    const char* name;
    const char* xml;
    // Applies one sort to the root.
    void (*sort)(TreeNode*);
    const char* expect;  // child contents after the sort
};

class XmlSort : public ::testing::TestWithParam<SortCase> {};

TEST_P(XmlSort, OrdersChildren)
{
    const SortCase& c = GetParam();
    Doc d(c.xml, false);
    ASSERT_TRUE(d.root());
    c.sort(d.root());
    EXPECT_EQ(childContents(d.root()), c.expect);
    expectSiblingLinks(d.root());
}

const char* kTags = "<r><b>1</b><C>2</C><a>3</a><d>4</d></r>";
const char* kContents = "<r><x>b</x><x>C</x><x>a</x><x>_</x></r>";
const char* kAttrs = "<r><x n=\"b\">1</x><x n=\"A\">2</x><x>3</x><x n=\"c\">4</x></r>";
const char* kAttrInts = "<r><x n=\"1\">1</x><x n=\"3\">3</x><x n=\"-2\">-2</x><x>0</x><x n=\"12\">12</x></r>";
const char* kRecords =
    "<r><rec>10<k>10</k></rec><rec>9<k> 9</k></rec><rec>100<k>100</k></rec><rec>-1<k>-1</k></rec></r>";
const char* kRecordText = "<r><rec>1<k>b</k></rec><rec>2<k>A</k></rec><rec>3<k>c</k></rec></r>";
const char* kRecordAttrs =
    "<r><rec>1<k v=\"b\"/></rec><rec>2<k v=\"a\"/></rec><rec>3<k v=\"C\"/></rec></r>";

INSTANTIATE_TEST_SUITE_P(
    Modes, XmlSort,
    ::testing::Values(
        SortCase{"TagBytes", kTags, [](TreeNode* r) { r->sortByTag(true, false); }, "2,3,1,4"},
        SortCase{"TagNoCase", kTags, [](TreeNode* r) { r->sortByTag(true, true); }, "3,1,2,4"},
        SortCase{"TagDescending", kTags, [](TreeNode* r) { r->sortByTag(false, false); }, "4,1,3,2"},
        // strcmp order puts C (0x43) before _ (0x5F) before a; strcasecmp
        // order folds to lower case, so _ sorts before the letters.
        SortCase{"ContentBytes", kContents, [](TreeNode* r) { r->sortByContent(true, false); }, "C,_,a,b"},
        SortCase{"ContentNoCase", kContents, [](TreeNode* r) { r->sortByContent(true, true); },
                 "_,a,b,C"},
        SortCase{"ContentNoCaseDesc", kContents, [](TreeNode* r) { r->sortByContent(false, true); },
                 "C,b,a,_"},
        SortCase{"AttrAbsentIsEmpty", kAttrs, [](TreeNode* r) { r->sortByAttribute("n", true, true); },
                 "3,2,1,4"},
        SortCase{"AttrBytesDesc", kAttrs, [](TreeNode* r) { r->sortByAttribute("n", false, false); },
                 "4,1,2,3"},
        // Ascending puts the largest value first.
        SortCase{"AttrIntAscending", kAttrInts, [](TreeNode* r) { r->sortByAttributeInt("n", true); },
                 "12,3,1,0,-2"},
        SortCase{"AttrIntDescending", kAttrInts, [](TreeNode* r) { r->sortByAttributeInt("n", false); },
                 "-2,0,1,3,12"},
        SortCase{"RecordIntAscending", kRecords,
                 [](TreeNode* r) { r->sortRecordsByContentInt("k", true); }, "-1,9,10,100"},
        SortCase{"RecordIntDescending", kRecords,
                 [](TreeNode* r) { r->sortRecordsByContentInt("k", false); }, "100,10,9,-1"},
        SortCase{"RecordTextAsText", kRecords,
                 [](TreeNode* r) { r->sortRecordsByContent("k", true, false); }, "9,-1,10,100"},
        SortCase{"RecordTextNoCase", kRecordText,
                 [](TreeNode* r) { r->sortRecordsByContent("k", true, true); }, "2,1,3"},
        SortCase{"RecordAttrNoCase", kRecordAttrs,
                 [](TreeNode* r) { r->sortRecordsByAttribute("k", "v", true, true); }, "2,1,3"},
        SortCase{"RecordAttrBytesDesc", kRecordAttrs,
                 [](TreeNode* r) { r->sortRecordsByAttribute("k", "v", false, false); }, "1,2,3"}),
    [](const ::testing::TestParamInfo<SortCase>& info) { return std::string(info.param.name); });

TEST(XmlSortEdges, RecordsWithoutKeyCompareEqualAndNothingBreaks)
{
    // A record without the key is "equal" to all: the order is not defined,
    // but every child stays and the links stay consistent.
    Doc d("<r><rec>a<k>3</k></rec><rec>b</rec><rec>c<k>1</k></rec></r>");
    d.root()->sortRecordsByContentInt("k", true);
    std::string s = childContents(d.root());
    EXPECT_EQ(s.size(), 5u);
    for (const char* piece : {"a", "b", "c"})
        EXPECT_NE(s.find(piece), std::string::npos);
    expectSiblingLinks(d.root());

    // No children, one child, null names: nothing to do, no crash.
    Doc e("<r><only/></r>");
    e.root()->getChild(0)->sortByTag(true, true);
    e.root()->sortByAttribute(nullptr, true, true);
    e.root()->sortRecordsByContent(nullptr, true, true);
    EXPECT_EQ(e.root()->getNumChildren(), 1);

    // The sorter itself: null slots compare equal, unknown modes too.
    TreeNodeSorter sorter;
    TreeNode* kids[2] = {d.root()->getChild(0), nullptr};
    EXPECT_EQ(sorter.qsortCompare(TreeNodeSorter::kByTag, &kids[0], &kids[1]), 0);
    EXPECT_EQ(sorter.qsortCompare(TreeNodeSorter::kByTag, nullptr, &kids[0]), 0);
    kids[1] = d.root()->getChild(1);
    EXPECT_EQ(sorter.qsortCompare(7, &kids[0], &kids[1]), 0);
}

// 100,000 nested levels: every walk must be iterative.
TEST(XmlSearchDeep, DeepChainIsWalkedWithoutRecursion)
{
    const int kDepth = 100000;
    TreeNode* root = TreeNode::createRoot("n");
    ASSERT_TRUE(root);
    Doc d(root);
    TreeNode* cur = root;
    for (int i = 1; i < kDepth; ++i) {
        cur = TreeNode::createNode(cur, "n");
        ASSERT_TRUE(cur);
    }
    ASSERT_TRUE(cur->setTnContentUtf8("bottom"));
    ASSERT_TRUE(TreeNode::createNode2(cur, "leaf", "x"));

    EXPECT_EQ(desc(root->searchForTag(nullptr, "leaf")), "leaf=x");
    EXPECT_EQ(root->searchForMatchingNode(nullptr, "n", "bot*"), cur);
    EXPECT_EQ(root->searchForTag(cur, "n"), nullptr);
    StringBuffer acc;
    EXPECT_TRUE(root->accumulateTagContent("leaf", acc, nullptr));
    EXPECT_EQ(str(acc), "x");
    StringBuffer all;
    root->getAllContent(all, 0x01);
    // Every node adds its content and a separator; the last one is removed.
    EXPECT_EQ(all.getSize(), (unsigned)(kDepth + 1 + 6 + 1 - 1));
    DataBuffer bytes;
    EXPECT_TRUE(root->accumulateBase64Content(bytes, nullptr));
}

TEST(XmlSearchDeep, WideSortKeepsEveryChild)
{
    const int kWidth = 100000;
    TreeNode* root = TreeNode::createRoot("r");
    ASSERT_TRUE(root);
    Doc d(root);
    // Descending keys, many duplicates.
    for (int i = 0; i < kWidth; ++i) {
        std::string v = std::to_string((kWidth - i) % 1000);
        TreeNode* c = TreeNode::createNode2(root, "x", v.c_str());
        ASSERT_TRUE(c);
    }
    root->sortRecordsByContentInt("x", true);  // no record has a key child
    root->sortByContent(true, false);
    ASSERT_EQ(root->getNumChildren(), kWidth);
    // Byte order of the texts.
    for (int i = 1; i < kWidth; ++i)
        ASSERT_LE(std::strcmp(root->getChild(i - 1)->getContent(), root->getChild(i)->getContent()), 0) << i;
    expectSiblingLinks(root);
    EXPECT_EQ(desc(root->searchForMatchingNode(nullptr, "x", "999")), "x=999");
}

}  // namespace
