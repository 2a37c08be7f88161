// Editing through the Xml object: tag normalisation, child positions,
// child contents by tag, attribute adding/replacing, removal and extraction
// with Xml objects still standing in the removed parts, moving subtrees
// between documents, swapping and copying. After every structural change
// the documents' reference counts must still add up.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"

namespace {

// Wraps a C string so that a temporary can be passed where a method takes XString&: the conversion
// operator hands out a non-const reference to the member. The temporary lives until the end of the
// full expression, so that reference must not be kept beyond the statement that makes the call.
struct Xs {
    XString x;
    explicit Xs(const char* s) { x.setFromUtf8(s); }
    operator XString&() { return x; }
};

// Xml objects are given up through deleteSelf() and not through delete, so a plain unique_ptr
// would be wrong here. The tests wrap pointers returned by methods such as NewChild or GetChild in
// XmlPtr at once, which makes the test the owner.
struct Release {
    void operator()(ClsXml* p) const
    {
        if (p)
            p->deleteSelf();
    }
};
using XmlPtr = std::unique_ptr<ClsXml, Release>;

// Uses EXPECT and not ASSERT because gtest's ASSERT macros need a function that returns void. A
// failed load is reported with its text, but the object still goes back to the caller and the test
// carries on.
XmlPtr load(const char* text)
{
    XmlPtr x(ClsXml::createNewCls());
    EXPECT_TRUE(x && x->LoadXml(Xs(text))) << text;
    return x;
}

// A null object gives the text "(null)", so a lookup that found nothing shows up as a readable
// mismatch instead of a crash.
std::string tagOf(ClsXml* x)
{
    return x ? x->get_Tag() : "(null)";
}

// Gives the tree on one line without the XML declaration, so expected strings stay short. The
// declaration flag is saved and put back, which leaves the object as it was and lets a test call
// this between two edits.
std::string compact(ClsXml& x)
{
    bool emit = x.get_EmitXmlDecl();
    x.put_EmitXmlDecl(false);
    StringBuffer sb;
    LogNull log;
    x.getXml(true, sb, log);
    x.put_EmitXmlDecl(emit);
    return sb.getString();
}

// Lists the attributes by index as name=value pairs with one blank between them, so a single
// comparison checks order, repeated names and values: "k=1 k=2" means two attributes with the same
// name.
std::string attrs(ClsXml& x)
{
    std::string s;
    for (int i = 0; i < x.get_NumAttributes(); ++i) {
        XString n, v;
        x.GetAttributeName(i, n);
        x.GetAttributeValue(i, v);
        s += std::string(i ? " " : "") + n.getUtf8() + "=" + v.getUtf8();
    }
    return s;
}

// The count follows the Xml objects standing in a document: with objects on the root, a child and
// a grandchild the tests expect 3. An object without a node gives -1, which no expected count
// equals.
int docRefs(ClsXml& x)
{
    TreeNode* n = x.getTreeNode();
    return n ? n->getTreeRefCount() : -1;
}

// An object without a node counts as inconsistent, so a lost node fails the test as well.
bool consistent(ClsXml& x)
{
    TreeNode* n = x.getTreeNode();
    return n && n->verifyRefCounts();
}

} // namespace

// Both ways of setting a tag are run on the same input. "  my tag \t" is first trimmed to "my tag"
// by NewChild and its inner blank becomes '_', giving "my_tag"; put_Tag simply drops the blanks
// and gives "mytag". Markup characters such as '<', '&' and quotes are dropped by both, while
// digits in front and non-ASCII letters stay.
TEST(XmlEdit, TagNormalisation)
{
    struct Case {
        const char* given;
        const char* newChild; // NewChild: trim, blanks to '_', tag rule
        const char* putTag;   // put_Tag: tag rule only
    };
    const Case cases[] = {
        {"  my tag \t", "my_tag", "mytag"},
        {"a<b>c", "abc", "abc"},
        {"ns:x-y.z_1", "ns:x-y.z_1", "ns:x-y.z_1"},
        {"1st", "1st", "1st"},
        {"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"a&b\"c'd=e", "abcde", "abcde"},
        {"a long tag name with several words", "a_long_tag_name_with_several_words",
         "alongtagnamewithseveralwords"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        XmlPtr x(ClsXml::createNewCls());
        // The child is made before the tag of its parent changes, and both come from a fresh
        // object, so no row can affect the next.
        XmlPtr child(x->NewChild(Xs(c.given), Xs("")));
        EXPECT_EQ(tagOf(child.get()), c.newChild);
        EXPECT_TRUE(x->put_Tag(Xs(c.given)));
        EXPECT_EQ(tagOf(x.get()), c.putTag);
    }
}

TEST(XmlEdit, ChildPositions)
{
    struct Case {
        bool before;
        int index;
        const char* result;
    };
    // With three children, NewChildBefore puts the node first for 0 or a negative index and last
    // for 3 or more. NewChildAfter treats a negative index like 0, so -5 gives "x n y z", and an
    // index of 2 or more appends.
    const Case cases[] = {
        {true, 0, "n x y z"},  {true, -3, "n x y z"}, {true, 1, "x n y z"},  {true, 3, "x y z n"},
        {true, 4, "x y z n"},  {false, 0, "x n y z"}, {false, -1, "x n y z"}, {false, -5, "x n y z"},
        {false, 1, "x y n z"}, {false, 2, "x y z n"}, {false, 9, "x y z n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before ? "before " : "after ") + std::to_string(c.index));
        XmlPtr x = load("<r><x/><y/><z/></r>");
        XmlPtr n(c.before ? x->NewChildBefore(c.index, Xs("n"), Xs("")) : x->NewChildAfter(c.index, Xs("n"), Xs("")));
        ASSERT_TRUE(n);
        std::string order;
        for (int i = 0; i < x->get_NumChildren(); ++i)
            order += std::string(i ? " " : "") + x->getChildTagPtr(i);
        EXPECT_EQ(order, c.result);
        // Sibling links follow the array.
        XmlPtr first(x->FirstChild());
        // NextSibling2 moves the object itself along the sibling links and returns false at the
        // last child. The walk therefore checks the links independently of the child array read
        // above.
        std::string walk = first->get_Tag();
        while (first->NextSibling2())
            walk += std::string(" ") + first->get_Tag();
        EXPECT_EQ(walk, c.result);
    }
    // Without children there is nothing to be before or after, yet an index of -1, 0 or 5 still
    // has to add the node. The second insertion then runs with exactly one child present.
    for (int index : {-1, 0, 5}) {
        XmlPtr x(ClsXml::createNewCls());
        XmlPtr n(x->NewChildAfter(index, Xs("only"), Xs("c")));
        EXPECT_EQ(x->get_NumChildren(), 1) << index;
        XmlPtr b(x->NewChildBefore(index, Xs("b"), Xs("")));
        EXPECT_EQ(x->get_NumChildren(), 2) << index;
    }
}

TEST(XmlEdit, NewChildFormsAndContents)
{
    XmlPtr x(ClsXml::createNewCls());
    EXPECT_TRUE(x->NewChild2(Xs("a"), Xs("1")));
    EXPECT_STREQ(x->get_Tag(), "unnamed") << "NewChild2 leaves the cursor";
    EXPECT_TRUE(x->NewChildInt2(Xs("n"), -42));
    // The child "a" exists already, so it is returned with its content "1" and nothing is added.
    // The next call finds no "new" and adds an empty child.
    XmlPtr f(x->FindOrAddNewChild(Xs("a")));
    EXPECT_STREQ(f->get_Content(), "1");
    XmlPtr g(x->FindOrAddNewChild(Xs("new")));
    EXPECT_STREQ(g->get_Content(), "");
    StringBuffer t, c;
    t.append("raw tag");
    c.append("v");
    // This form applies the tag rule alone: the blank in "raw tag" is dropped, where NewChild
    // would have turned it into '_'.
    XmlPtr r(x->createChildUtf8(t, c));
    EXPECT_EQ(tagOf(r.get()), "rawtag");
    // Position 0 puts the node ahead of the four children made so far, which is why "first" opens
    // the expected text.
    XmlPtr at(x->createChildAtUtf8(0, "first", "z"));
    EXPECT_EQ(compact(*x), "<unnamed><first>z</first><a>1</a><n>-42</n><new /><rawtag>v</rawtag></unnamed>");

    // The tag is trimmed before the lookup, so " a " updates the child that holds "1" and no
    // second "a" appears.
    x->UpdateChildContent(Xs(" a "), Xs("2"));
    x->UpdateChildContent(Xs("a"), Xs("3"));
    EXPECT_EQ(x->NumChildrenHavingTag(Xs("a")), 1);
    EXPECT_STREQ(x->getChildContentUtf8("a"), "3");
    // The lookup searches for "two words" while the child is stored as "two_words". The second
    // call thus finds nothing and adds another child, which gives the count of 2.
    x->UpdateChildContent(Xs("two words"), Xs("p"));
    x->UpdateChildContent(Xs("two words"), Xs("q"));
    EXPECT_EQ(x->NumChildrenHavingTag(Xs("two_words")), 2) << "a changed tag is never found again";
    x->UpdateChildContentInt(Xs("i"), 5);
    EXPECT_TRUE(x->updateChildContentBool("b", true));
    EXPECT_STREQ(x->getChildContentUtf8("b"), "1");
    // The content is read as an integer and the sum written back: 5 + -7 gives "-2". A missing
    // child counts as 0 and is created, so "fresh" ends as "4".
    EXPECT_TRUE(x->AddToChildContent(Xs("i"), -7));
    EXPECT_STREQ(x->getChildContentUtf8("i"), "-2");
    EXPECT_TRUE(x->AddToChildContent(Xs("fresh"), 4));
    EXPECT_STREQ(x->getChildContentUtf8("fresh"), "4");
}

TEST(XmlEdit, ContentOfTheCurrentNode)
{
    XmlPtr x(ClsXml::createNewCls());
    EXPECT_TRUE(x->put_ContentInt(2));
    EXPECT_TRUE(x->AddToContent(-3));
    EXPECT_STREQ(x->get_Content(), "-1");
    // The sum wraps round at 32 bits: 2147483647 + 1 is written as "-2147483648".
    EXPECT_TRUE(x->put_ContentInt(2147483647));
    EXPECT_TRUE(x->AddToContent(1));
    EXPECT_STREQ(x->get_Content(), "-2147483648");
    EXPECT_TRUE(x->AppendToContent(Xs("")));
    EXPECT_TRUE(x->AppendToContent(Xs("x")));
    EXPECT_STREQ(x->get_Content(), "-2147483648x");
    EXPECT_TRUE(x->put_Cdata(true));
    // The content holds the text that would end a CDATA section, and setting it must neither fail
    // nor switch the flag off.
    EXPECT_TRUE(x->put_ContentUtf8("a]]>b"));
    EXPECT_TRUE(x->get_Cdata()) << "setting content keeps the CDATA flag";
    // Null content is accepted and leaves the node with empty content.
    EXPECT_TRUE(x->put_ContentUtf8(nullptr));
    EXPECT_STREQ(x->get_Content(), "");
}

TEST(XmlEdit, Attributes)
{
    XmlPtr x(ClsXml::createNewCls());
    XmlPtr n(x->NewChild(Xs("n"), Xs("")));
    EXPECT_TRUE(n->AddAttribute(Xs("k"), Xs("1")));
    // The name is trimmed to "k", and AddAttribute appends without looking for an existing
    // attribute of that name.
    EXPECT_TRUE(n->AddAttribute(Xs(" k "), Xs("2")));
    EXPECT_EQ(attrs(*n), "k=1 k=2") << "duplicates are kept";
    EXPECT_TRUE(n->AddAttribute(Xs("j"), Xs("3")));
    // Both attributes named k are removed and one is appended, so "k=1 k=2 j=3" becomes "j=3 k=9".
    EXPECT_TRUE(n->UpdateAttribute(Xs("k"), Xs("9")));
    EXPECT_EQ(attrs(*n), "j=3 k=9") << "the replaced attribute moves last";
    // AddAttribute puts an 'A' in front of a name that starts with a digit, but UpdateAttribute
    // uses the name as given. It therefore finds no "1st" to replace and appends a second
    // attribute beside "A1st".
    EXPECT_TRUE(n->AddAttribute(Xs("1st"), Xs("a")));
    EXPECT_TRUE(n->UpdateAttribute(Xs("1st"), Xs("b")));
    EXPECT_EQ(attrs(*n), "j=3 k=9 A1st=a 1st=b");
    // The name is empty after trimming. The call returns true although nothing is added, so the
    // count is the real check here.
    EXPECT_TRUE(n->AddAttribute(Xs(" \t"), Xs("v")));
    EXPECT_EQ(n->get_NumAttributes(), 4) << "an empty name is refused";
    // The return value for an empty name depends on the method: this one gives true, while the
    // integer form and the forms that take a C string give false.
    EXPECT_TRUE(n->UpdateAttribute(Xs(""), Xs("v")));
    EXPECT_FALSE(n->UpdateAttributeInt(Xs(""), 1));
    EXPECT_FALSE(n->updateAttributeInt(nullptr, 1, n->mlog()));
    EXPECT_FALSE(n->updateAttribute(nullptr, "v", n->mlog()));
    EXPECT_TRUE(n->RemoveAllAttributes());

    struct AddCase {
        const char* before;
        int amount;
        const char* after;
    };
    // A null start value means that the attribute is absent. Absent and non-numeric values both
    // count as 0, so "abc" plus 5 gives "5".
    const AddCase adds[] = {{"10", 5, "15"}, {nullptr, 5, "5"}, {"abc", 5, "5"}, {"-1", -1, "-2"}};
    for (const AddCase& c : adds) {
        SCOPED_TRACE(c.before ? c.before : "absent");
        n->RemoveAllAttributes();
        if (c.before)
            n->AddAttribute(Xs("v"), Xs(c.before));
        EXPECT_TRUE(n->AddToAttribute(Xs("v"), c.amount));
        XString s;
        EXPECT_TRUE(n->GetAttrValue(Xs("v"), s));
        EXPECT_STREQ(s.getUtf8(), c.after);
        EXPECT_EQ(n->get_NumAttributes(), 1);
    }

    // AddOrUpdateAttribute turns a=-1 into a=x in place of adding, b is new and is appended, and
    // the plain AddAttribute then makes a second a. Removal trims the name and takes both of them.
    n->RemoveAllAttributes();
    n->AddAttributeInt(Xs("a"), -1);
    n->AddOrUpdateAttribute(Xs("a"), Xs("x"));
    n->AddOrUpdateAttributeI(Xs("b"), 3);
    n->AddAttribute(Xs("a"), Xs("y"));
    EXPECT_EQ(attrs(*n), "a=x b=3 a=y");
    EXPECT_TRUE(n->RemoveAttribute(Xs(" a ")));
    EXPECT_EQ(attrs(*n), "b=3");
    // Removing a name that is not there still counts as success.
    EXPECT_TRUE(n->RemoveAttribute(Xs("none")));
}

TEST(XmlEdit, ParsedListsKeepTheirRules)
{
    XmlPtr x = load("<r b=\"1\" a=\"2\"/>");
    // Names differ by case, so "B" is appended beside "b" and neither replaces it nor is folded to
    // lower case. The parsed attributes keep their order.
    EXPECT_TRUE(x->AddAttribute(Xs("B"), Xs("3")));
    EXPECT_EQ(attrs(*x), "b=1 a=2 B=3");
}

TEST(XmlEdit, RemovedChildrenStayUsableWhileHeld)
{
    XmlPtr x = load("<r><t>1</t><u/><t>2</t><t>3</t></r>");
    // Index 2 is the second t, with content "2". It is one of the three children that RemoveChild
    // takes out below, so it tests a removed node on which an object still stands.
    XmlPtr held(x->GetChild(2));
    x->RemoveChild(Xs("t"));
    EXPECT_EQ(compact(*x), "<r><u /></r>");
    EXPECT_STREQ(held->get_Content(), "2");
    // The removed part that is still held becomes a document of its own: another tree id, no
    // parent, and a reference count of 1 for its single object. The old document is left with one
    // object too.
    EXPECT_NE(held->get_TreeId(), x->get_TreeId());
    EXPECT_FALSE(held->GetParent2());
    EXPECT_EQ(docRefs(*held), 1);
    EXPECT_EQ(docRefs(*x), 1);
    EXPECT_TRUE(consistent(*x));

    // An index past the end or below zero is ignored, and the remaining child stays.
    x->RemoveChildByIndex(10);
    x->RemoveChildByIndex(-1);
    EXPECT_EQ(x->get_NumChildren(), 1);
    XmlPtr y = load("<r><a>k</a><b/><c>k</c><d>z</d></r>");
    // The match is on content alone, so a and c both go although their tags differ. An empty
    // argument then matches b, which has no content.
    y->RemoveChildWithContent(Xs("k"));
    EXPECT_EQ(compact(*y), "<r><b /><d>z</d></r>");
    y->RemoveChildWithContent(Xs(""));
    EXPECT_EQ(compact(*y), "<r><d>z</d></r>");
    // Taken before all children are removed, so this node has to outlive its parent's list.
    XmlPtr d(y->GetChild(0));
    y->RemoveAllChildren();
    EXPECT_EQ(y->get_NumChildren(), 0);
    EXPECT_STREQ(d->get_Content(), "z");
    EXPECT_TRUE(consistent(*d));
}

TEST(XmlEdit, Extracting)
{
    XmlPtr x = load("<r><i/><a k=\"1\"><b k=\"2\"/></a><a k=\"3\"/></r>");
    // With an empty attribute name the tag alone decides, and the first a is taken together with
    // its child.
    XmlPtr e1(x->ExtractChildByName(Xs("a"), Xs(""), Xs("")));
    ASSERT_TRUE(e1);
    EXPECT_EQ(compact(*e1), "<a k=\"1\"><b k=\"2\" /></a>");
    EXPECT_EQ(x->get_NumChildren(), 2);
    EXPECT_EQ(docRefs(*e1), 1);
    // Breadth-first, and the attribute value is a pattern.
    XmlPtr again = load("<r><a k=\"1\"><b k=\"22\"/></a><c><b k=\"2\"/></c></r>");
    // Tag and attribute name are trimmed. Both b elements lie on the same level and match "2*";
    // the one under a comes first in breadth-first order, so k="22" is returned.
    XmlPtr g(again->ExtractChildByName(Xs(" b "), Xs(" k "), Xs("2*")));
    ASSERT_TRUE(g);
    EXPECT_EQ(compact(*g), "<b k=\"22\" />");
    EXPECT_EQ(again->ExtractChildByName(Xs("zz"), Xs("k"), Xs("*")), nullptr);
    // The current node itself can be the one found.
    XmlPtr c(again->GetChild(1));
    XmlPtr self(c->ExtractChildByName(Xs("c"), Xs("k"), Xs("*")));
    EXPECT_EQ(self, nullptr) << "c has no k attribute";
    XmlPtr inner(c->GetChild(0));
    // The object already stands on the matching node. That node is cut out of c and returned
    // through a second object, so both objects share one tree id and c has no children left.
    XmlPtr same(inner->ExtractChildByName(Xs("b"), Xs("k"), Xs("2")));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->get_TreeId(), inner->get_TreeId());
    EXPECT_FALSE(inner->GetParent2());
    EXPECT_EQ(c->get_NumChildren(), 0);

    // After the first extraction x still holds i and the second a, so index 0 is i. Indexes out of
    // range give null.
    XmlPtr byIndex(x->ExtractChildByIndex(0));
    EXPECT_EQ(tagOf(byIndex.get()), "i");
    EXPECT_EQ(x->ExtractChildByIndex(5), nullptr);
    EXPECT_EQ(x->ExtractChildByIndex(-1), nullptr);
    EXPECT_TRUE(consistent(*x));
    EXPECT_TRUE(consistent(*byIndex));
}

TEST(XmlEdit, AddChildTreeRefusals)
{
    XmlPtr a = load("<r><m><leaf/></m></r>");
    XmlPtr m(a->GetChild(0));
    XmlPtr leaf(m->GetChild(0));
    std::string before = compact(*a);
    // A node can go neither under itself nor under one of its descendants, because the tree would
    // then contain a cycle. The same node reached through a second object must be recognised too.
    // A refusal leaves the tree unchanged, which the comparison with the saved text proves.
    EXPECT_FALSE(m->AddChildTree(*m));
    XmlPtr sameNode(m->GetSelf());
    EXPECT_FALSE(m->AddChildTree(*sameNode));
    EXPECT_FALSE(leaf->AddChildTree(*m)) << "m is an ancestor of leaf";
    EXPECT_FALSE(leaf->AddChildTree(*a));
    EXPECT_EQ(compact(*a), before);
    // Built with the constructor directly and not through createNewCls; such an object is refused
    // as a child tree.
    XmlPtr none(new ClsXml(0));
    EXPECT_FALSE(a->AddChildTree(*none));
    EXPECT_TRUE(consistent(*a));
}

TEST(XmlEdit, AddChildTreeMovesBetweenDocuments)
{
    XmlPtr a = load("<a><x/></a>");
    XmlPtr b = load("<b><c><d/></c><e/></b>");
    XmlPtr c(b->GetChild(0));
    XmlPtr d(c->GetChild(0));
    // The move takes c with its child d, so the objects standing on both must switch to the tree
    // id of a. The count there becomes 3 (a, c and d) and the count of b falls to 1.
    EXPECT_TRUE(a->AddChildTree(*c));
    EXPECT_EQ(c->get_TreeId(), a->get_TreeId());
    EXPECT_EQ(d->get_TreeId(), a->get_TreeId());
    EXPECT_EQ(compact(*a), "<a><x /><c><d /></c></a>");
    EXPECT_EQ(compact(*b), "<b><e /></b>");
    // GetParent2 moves the object c up to its parent, so its tag is now "a". This checks the
    // parent link of the moved node, and c stays in the same document.
    EXPECT_TRUE(c->GetParent2());
    EXPECT_EQ(tagOf(c.get()), "a");
    EXPECT_EQ(docRefs(*a), 3);
    EXPECT_EQ(docRefs(*b), 1);
    EXPECT_TRUE(consistent(*a));
    EXPECT_TRUE(consistent(*b));

    // A whole document (its root) moves, and its record goes.
    XmlPtr solo = load("<s><t/></s>");
    EXPECT_TRUE(a->AddChildTree(*solo));
    EXPECT_EQ(solo->get_TreeId(), a->get_TreeId());
    EXPECT_EQ(docRefs(*a), 4);
    EXPECT_TRUE(consistent(*a));
}

TEST(XmlEdit, InsertChildTreeIndexes)
{
    struct Case {
        bool after;
        int index;
        const char* order;
    };
    // Negative indexes differ from those of NewChildBefore and NewChildAfter: "before -1" appends,
    // "after -1" puts the tree first and "after -2" appends. An index beyond the last child
    // appends in both forms.
    const Case cases[] = {
        {false, -1, "p q n"}, {false, 0, "n p q"}, {false, 1, "p n q"}, {false, 9, "p q n"},
        {true, -1, "n p q"},  {true, 0, "p n q"},  {true, -2, "p q n"}, {true, 1, "p q n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.after ? "after " : "before ") + std::to_string(c.index));
        XmlPtr a = load("<r><p/><q/></r>");
        // Loaded anew for each row because the insertion moves the node out of its own document.
        XmlPtr n = load("<n/>");
        EXPECT_TRUE(c.after ? a->InsertChildTreeAfter(c.index, *n) : a->InsertChildTreeBefore(c.index, *n));
        std::string order;
        for (int i = 0; i < a->get_NumChildren(); ++i)
            order += std::string(i ? " " : "") + a->getChildTagPtr(i);
        EXPECT_EQ(order, c.order);
        XmlPtr last(a->LastChild());
        XmlPtr walk(a->FirstChild());
        // Starts at 1 for the first child, so three linked children give 3. The walk must end on
        // the node that LastChild returns.
        int steps = 1;
        while (walk->NextSibling2())
            ++steps;
        EXPECT_EQ(steps, 3);
        EXPECT_EQ(tagOf(walk.get()), tagOf(last.get()));
        EXPECT_TRUE(consistent(*a));
    }
}

TEST(XmlEdit, SwapNodeAndSwapTree)
{
    XmlPtr a = load("<a k=\"1\">ca<a1/></a>");
    XmlPtr b = load("<b>cb<b1/><b2/></b>");
    XmlPtr b1(b->GetChild(0));
    // Tag, content and attributes change places while the children stay where they are: the node
    // of a is now called "b" but still holds a1.
    EXPECT_TRUE(a->SwapNode(*b));
    EXPECT_EQ(compact(*a), "<b>cb<a1 /></b>");
    EXPECT_EQ(compact(*b), "<a k=\"1\">ca<b1 /><b2 /></a>");
    EXPECT_TRUE(a->SwapNode(*a));

    // Here the children move along with their nodes. After the node swap above, this leaves a with
    // tag "a" and the children b1 and b2.
    EXPECT_TRUE(a->SwapTree(*b));
    EXPECT_EQ(compact(*a), "<a k=\"1\">ca<b1 /><b2 /></a>");
    EXPECT_EQ(compact(*b), "<b>cb<a1 /></b>");
    EXPECT_EQ(b1->get_TreeId(), a->get_TreeId()) << "objects on children move with them";
    // The objects a and b1 now stand in the same document, hence 2 against 1.
    EXPECT_EQ(docRefs(*a), 2);
    EXPECT_EQ(docRefs(*b), 1);
    EXPECT_TRUE(consistent(*a));
    EXPECT_TRUE(consistent(*b));

    XmlPtr child(a->GetChild(0));
    // Swapping a node with its own descendant is refused from either side, since one tree contains
    // the other. Swapping a node with itself succeeds and changes nothing.
    EXPECT_FALSE(a->SwapTree(*child));
    EXPECT_FALSE(child->SwapTree(*a));
    XmlPtr self(a->GetSelf());
    EXPECT_TRUE(a->SwapTree(*self));
}

TEST(XmlEdit, CopyReplacesTagContentAndAttributes)
{
    XmlPtr dst = load("<d x=\"1\">old<kid/></d>");
    XmlPtr src = load("<s b=\"2\" a=\"3\"/>");
    dst->put_Cdata(true);
    // The children and the CDATA flag of the destination are not part of the copy: kid stays, and
    // the flag set above is still on. The content "old" goes because the source has none.
    dst->Copy(*src);
    EXPECT_EQ(tagOf(dst.get()), "s");
    EXPECT_STREQ(dst->get_Content(), "");
    EXPECT_EQ(attrs(*dst), "b=2 a=3");
    EXPECT_EQ(dst->get_NumChildren(), 1);
    EXPECT_TRUE(dst->get_Cdata());
    XmlPtr self(dst->GetSelf());
    // Source and destination are the same node here. Clearing the attributes before reading them
    // would lose the list.
    dst->Copy(*self);
    EXPECT_EQ(attrs(*dst), "b=2 a=3");
}

// Copy walks the source's attributes once: a node of 400,000 of them copies
// whole and in order, with repeated names kept as often as the source has
// them (Copy does not merge them) and the destination's own attributes
// gone. Compared through the written text: reading attributes by index
// would itself cost a walk per index.
TEST(XmlEdit, CopyOfManyAttributesKeepsOrderAndRepeats)
{
    const int kCount = 400000;
    std::string text = "<s";
    for (int i = 0; i < kCount; ++i) {
        std::string n = std::to_string(i);
        // Numbers ending in 999 get the shared name dup, and the others a name of their own such
        // as a17. With 400,000 attributes that makes 400 repeats.
        text += (i % 1000 == 999) ? " dup=\"" + n + "\"" : " a" + n + "=\"" + n + "\"";
    }
    text += " />";
    XmlPtr src = load(text.c_str());
    // Has a dup of its own, so a copy that merged into the old list would leave "mine" in the
    // written text.
    XmlPtr dst = load("<d dup=\"mine\" x=\"1\"/>");
    dst->Copy(*src);
    EXPECT_EQ(dst->get_NumAttributes(), src->get_NumAttributes());
    const std::string written = compact(*dst);
    EXPECT_EQ(written, compact(*src));
    EXPECT_EQ(written.find("mine"), std::string::npos);
    size_t dups = 0;
    // The blank in front of the name keeps the search to whole attribute names, and it resumes one
    // character after the last hit.
    for (size_t at = written.find(" dup="); at != std::string::npos; at = written.find(" dup=", at + 1))
        ++dups;
    EXPECT_EQ(src->get_NumAttributes(), kCount);
    EXPECT_EQ(dups, (size_t)kCount / 1000);
}

// Repeated names of a small source: the copy holds them as parsed, both.
TEST(XmlEdit, CopyKeepsRepeatedNamesAsTheSourceHasThem)
{
    XmlPtr src = load("<s a=\"1\" b=\"2\" a=\"3\"/>");
    XmlPtr dst = load("<d/>");
    dst->Copy(*src);
    EXPECT_EQ(attrs(*dst), "a=1 b=2 a=3");
}
