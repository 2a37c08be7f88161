// The Xml object as a cursor over a shared document: construction, the node
// check, navigation in both shapes, and the reference model (which objects
// see which document after detaching, moving and clearing). Every test also
// checks the invariant that a document's count equals the number of Xml
// objects standing in it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "xml/ClsXml.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

namespace {

// The tests load small literal documents, move ClsXml objects about in them and check by tag where
// each one stands. Since every object standing in a document adds one to its count, the number
// docRefs should give follows from the XmlPtr variables alive there, and countsConsistent has the
// tree verify the same thing from its side. Xs turns a literal into the XString& that the calls
// take; as a temporary it lasts only until the end of the full expression, which is enough for one
// call.
struct Xs {
    XString x;
    explicit Xs(const char* s) { x.setFromUtf8(s); }
    operator XString&() { return x; }
};

// Owns objects from createNewCls, from new and from the navigation twins alike. Ending one also
// takes it off its document's count, which the docRefs checks depend on.
struct Release {
    void operator()(ClsXml* p) const
    {
        if (p)
            p->deleteSelf();
    }
};
using XmlPtr = std::unique_ptr<ClsXml, Release>;

// A failed load is recorded with its text, but the object is still returned and the calling test
// goes on.
XmlPtr load(const char* text)
{
    XmlPtr x(ClsXml::createNewCls());
    EXPECT_TRUE(x && x->LoadXml(Xs(text))) << text;
    return x;
}

// A missing object becomes the text "(null)", so tests can compare a twin's result with one string
// check whether or not there was a target.
std::string tagOf(ClsXml* x)
{
    return x ? x->get_Tag() : "(null)";
}

// Compact text of the subtree without the declaration.
std::string compact(ClsXml& x)
{
    // The caller's setting is put back at the end, so looking at the text does not change the
    // object under test.
    bool emit = x.get_EmitXmlDecl();
    x.put_EmitXmlDecl(false);
    StringBuffer sb;
    LogNull log;
    x.getXml(true, sb, log);
    x.put_EmitXmlDecl(emit);
    return sb.getString();
}

int docRefs(ClsXml& x)
{
    TreeNode* n = x.getTreeNode();
    // -1 marks an object without a node and cannot be mistaken for a real count.
    return n ? n->getTreeRefCount() : -1;
}

bool countsConsistent(ClsXml& x)
{
    TreeNode* n = x.getTreeNode();
    return n && n->verifyRefCounts();
}

std::string lastError(ClsXml& x)
{
    XString s;
    x.get_LastErrorText(s);
    return s.getUtf8();
}

} // namespace

TEST(XmlObject, NewObjectIsAnEmptyUnnamedRoot)
{
    XmlPtr x(ClsXml::createNewCls());
    ASSERT_TRUE(x);
    EXPECT_STREQ(x->get_Tag(), "unnamed");
    EXPECT_EQ(x->get_NumChildren(), 0);
    EXPECT_EQ(x->get_NumAttributes(), 0);
    EXPECT_STREQ(x->get_Content(), "");
    EXPECT_TRUE(x->get_EmitXmlDecl());
    EXPECT_EQ(x->m_classCode, 25);
    EXPECT_EQ(docRefs(*x), 1);
    EXPECT_NE(x->get_TreeId(), 0);
}

TEST(XmlObject, ObjectWithoutNodeFailsEveryCheck)
{
    // Built with 0, the object has no node at all, unlike one from createNewCls, which stands on
    // an "unnamed" root.
    XmlPtr x(new ClsXml(0));
    EXPECT_FALSE(x->FirstChild2());
    EXPECT_NE(lastError(*x).find("m_tree is null."), std::string::npos);
    EXPECT_FALSE(x->Clear());
    EXPECT_EQ(x->GetSelf(), nullptr);
    EXPECT_EQ(x->get_TreeId(), 0);
    EXPECT_STREQ(x->get_Tag(), "");
    EXPECT_EQ(x->getChildIntValue("a"), -1);
    // Loading does not supply the missing node, so it fails like the other calls.
    EXPECT_FALSE(x->LoadXml(Xs("<a/>")));
    XString out;
    EXPECT_FALSE(x->GetXml(out));
    EXPECT_TRUE(out.isEmpty());
}

TEST(XmlObject, CopyConstructorSharesTheNode)
{
    XmlPtr a = load("<r><c/></r>");
    // Moving off the root first shows that the copy takes over the position and not just the
    // document: it starts at c.
    ASSERT_TRUE(a->FirstChild2());
    a->put_EmitXmlDecl(false);
    XmlPtr b(new ClsXml(*a));
    EXPECT_EQ(tagOf(b.get()), "c");
    EXPECT_EQ(b->get_TreeId(), a->get_TreeId());
    EXPECT_FALSE(b->get_EmitXmlDecl());
    EXPECT_EQ(docRefs(*a), 2);
    b.reset();
    EXPECT_EQ(docRefs(*a), 1);
}

// Cursor methods move on success and stay on failure; the twins return
// the same target as a new object, or null.
TEST(XmlObject, NavigationBothShapes)
{
    using Cursor = bool (ClsXml::*)();
    using Twin = ClsXml* (ClsXml::*)();
    struct Case {
        const char* name;
        int startChild; // -1: root; otherwise child index of the root
        Cursor cursor;
        Twin twin;
        const char* expect; // null: no target
    };
    // Indexes refer to the document loaded below: 0 is a, which has a child, while 1 and 2 are the
    // leaves b and c.
    const Case cases[] = {
        {"FirstChild at root", -1, &ClsXml::FirstChild2, &ClsXml::FirstChild, "a"},
        {"LastChild at root", -1, &ClsXml::LastChild2, &ClsXml::LastChild, "c"},
        {"FirstChild of leaf", 1, &ClsXml::FirstChild2, &ClsXml::FirstChild, nullptr},
        {"LastChild of leaf", 2, &ClsXml::LastChild2, &ClsXml::LastChild, nullptr},
        {"Parent of child", 1, &ClsXml::GetParent2, &ClsXml::GetParent, "r"},
        {"Parent of root", -1, &ClsXml::GetParent2, &ClsXml::GetParent, nullptr},
        {"Next of first", 0, &ClsXml::NextSibling2, &ClsXml::NextSibling, "b"},
        {"Next of last", 2, &ClsXml::NextSibling2, &ClsXml::NextSibling, nullptr},
        {"Next of root", -1, &ClsXml::NextSibling2, &ClsXml::NextSibling, nullptr},
        {"Previous of last", 2, &ClsXml::PreviousSibling2, &ClsXml::PreviousSibling, "b"},
        {"Previous of first", 0, &ClsXml::PreviousSibling2, &ClsXml::PreviousSibling, nullptr},
        {"Previous of root", -1, &ClsXml::PreviousSibling2, &ClsXml::PreviousSibling, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh document, because the cursor call moves x.
        XmlPtr x = load("<r><a><a1/></a><b/><c/></r>");
        if (c.startChild >= 0) {
            ASSERT_TRUE(x->GetChild2(c.startChild));
        }
        std::string before = tagOf(x.get());
        // The twin runs before the cursor method, so both start from the same node and a twin that
        // moved x would be noticed.
        XmlPtr other((x.get()->*c.twin)());
        EXPECT_EQ(tagOf(other.get()), c.expect ? c.expect : "(null)");
        EXPECT_EQ(tagOf(x.get()), before) << "twin moved the cursor";
        bool moved = (x.get()->*c.cursor)();
        EXPECT_EQ(moved, c.expect != nullptr);
        EXPECT_EQ(tagOf(x.get()), c.expect ? c.expect : before);
        // A found twin is a second object in the document. Moving x changes nothing here, since it
        // stays in the same document.
        EXPECT_EQ(docRefs(*x), other ? 2 : 1);
        EXPECT_TRUE(countsConsistent(*x));
    }
}

TEST(XmlObject, ChildByIndexAndRoot)
{
    XmlPtr x = load("<r><a><a1><deep/></a1></a><b/></r>");
    // The root has children 0 and 1, so -1 and 2 lie just outside. The failed calls must leave x
    // on the root for the steps that follow.
    EXPECT_FALSE(x->GetChild2(-1));
    EXPECT_FALSE(x->GetChild2(2));
    EXPECT_EQ(x->GetChild(2), nullptr);
    EXPECT_EQ(x->getChild(-1), nullptr);
    XmlPtr b(x->GetChild(1));
    EXPECT_EQ(tagOf(b.get()), "b");
    // From here x goes down one level per call: a, a1, deep.
    EXPECT_TRUE(x->getChild2(0));
    EXPECT_TRUE(x->GetChild2(0));
    EXPECT_TRUE(x->FirstChild2());
    EXPECT_EQ(tagOf(x.get()), "deep");
    XmlPtr root(x->GetRoot());
    EXPECT_EQ(tagOf(root.get()), "r");
    x->GetRoot2();
    EXPECT_EQ(tagOf(x.get()), "r");
    x->GetRoot2();
    EXPECT_EQ(tagOf(x.get()), "r");
    XmlPtr self(x->GetSelf());
    EXPECT_EQ(tagOf(self.get()), "r");
    EXPECT_EQ(self->get_TreeId(), x->get_TreeId());
    EXPECT_TRUE(countsConsistent(*x));
    // The four are x, b, root and self.
    EXPECT_EQ(docRefs(*x), 4);
}

TEST(XmlObject, ChildObjectOutlivesItsParentObject)
{
    // Declared outside the block so that it is still alive when x is released.
    XmlPtr child;
    {
        XmlPtr x = load("<r><a>text</a></r>");
        child.reset(x->GetChild(0));
    }
    ASSERT_TRUE(child);
    EXPECT_STREQ(child->get_Content(), "text");
    // The one remaining object keeps the whole document alive, not just its own subtree, so the
    // parent can still be reached.
    EXPECT_TRUE(child->GetParent2());
    EXPECT_EQ(tagOf(child.get()), "r");
    EXPECT_EQ(docRefs(*child), 1);
}

TEST(XmlObject, RemoveFromTreeDetachesTheSubtree)
{
    XmlPtr b = load("<r><x/><mid><m1/></mid><y/></r>");
    XmlPtr a(b->GetChild(1));
    // Three objects now share one document: b on r, a on mid and inner on m1.
    XmlPtr inner(a->GetChild(0));
    int oldId = b->get_TreeId();
    a->RemoveFromTree();
    EXPECT_NE(a->get_TreeId(), oldId);
    // inner stands below the detached node, so it moves to the new document without being called
    // itself.
    EXPECT_EQ(inner->get_TreeId(), a->get_TreeId());
    EXPECT_EQ(b->get_TreeId(), oldId);
    EXPECT_FALSE(a->GetParent2());
    EXPECT_FALSE(a->NextSibling2());
    EXPECT_FALSE(a->PreviousSibling2());
    EXPECT_EQ(b->get_NumChildren(), 2);
    XmlPtr x(b->GetChild(0));
    // x and y were separated by mid and must now be linked to each other in both directions.
    ASSERT_TRUE(x->NextSibling2());
    EXPECT_EQ(tagOf(x.get()), "y");
    EXPECT_TRUE(x->PreviousSibling2());
    EXPECT_EQ(tagOf(x.get()), "x");
    XmlPtr top(inner->GetRoot());
    EXPECT_EQ(tagOf(top.get()), "mid");
    // a, inner and top stand in the detached tree; b and x remain in the old one.
    EXPECT_EQ(docRefs(*a), 3);
    EXPECT_EQ(docRefs(*b), 2);
    EXPECT_TRUE(countsConsistent(*a));
    EXPECT_TRUE(countsConsistent(*b));
    // At a root nothing happens.
    a->RemoveFromTree();
    EXPECT_EQ(tagOf(a.get()), "mid");
    EXPECT_EQ(a->get_NumChildren(), 1);
}

TEST(XmlObject, RemoveFromTreeByTheOnlyObjectKeepsItsSubtree)
{
    XmlPtr x = load("<r><keep><k/></keep><other/></r>");
    ASSERT_TRUE(x->FirstChild2());
    // No object is left in the rest of the document after this call, yet the detached subtree has
    // to survive.
    x->RemoveFromTree();
    EXPECT_EQ(compact(*x), "<keep><k /></keep>");
    EXPECT_EQ(docRefs(*x), 1);
    EXPECT_TRUE(countsConsistent(*x));
    EXPECT_FALSE(x->GetParent2());
}

TEST(XmlObject, ClearAndCopyRefMoveOnlyThisObject)
{
    XmlPtr a = load("<r><c/></r>");
    XmlPtr b(a->GetChild(0));
    int id = a->get_TreeId();
    // Clear gives a a new document of its own; the old one stays as it was for b, whose count
    // drops to 1.
    ASSERT_TRUE(a->Clear());
    EXPECT_STREQ(a->get_Tag(), "unnamed");
    EXPECT_NE(a->get_TreeId(), id);
    EXPECT_EQ(b->get_TreeId(), id);
    EXPECT_EQ(tagOf(b.get()), "c");
    EXPECT_EQ(docRefs(*b), 1);

    a->CopyRef(*b);
    EXPECT_EQ(a->get_TreeId(), id);
    EXPECT_EQ(tagOf(a.get()), "c");
    EXPECT_EQ(docRefs(*b), 2);
    EXPECT_TRUE(countsConsistent(*a));

    XmlPtr none(new ClsXml(0));
    // A source without a node leaves a where it stands.
    a->CopyRef(*none);
    EXPECT_EQ(tagOf(a.get()), "c");
}

TEST(XmlObject, TakeXmlHandsOverTheDocument)
{
    XmlPtr a = load("<a/>");
    XmlPtr b = load("<b><c/></b>");
    // The cursor is moved first to show that a receives b's position along with the document.
    ASSERT_TRUE(b->FirstChild2());
    b->put_EmitXmlDecl(false);
    a->takeXml(*b);
    EXPECT_EQ(tagOf(a.get()), "c");
    EXPECT_FALSE(a->get_EmitXmlDecl());
    // The reference moves over from b instead of being added, so the count stays at 1.
    EXPECT_EQ(docRefs(*a), 1);
    // b ends up like an object built with 0, which is why loading and clearing fail below.
    EXPECT_EQ(b->getTreeNode(), nullptr);
    EXPECT_FALSE(b->LoadXml(Xs("<z/>")));
    EXPECT_FALSE(b->Clear());
}

// Two threads that pass the same two objects in opposite roles and walk the
// shared document must neither deadlock nor break the counts.
TEST(XmlObject, ConcurrentUseOfOneDocument)
{
    XmlPtr root = load("<r><a/><b/></r>");
    XmlPtr a(root->GetChild(0));
    XmlPtr b(root->GetChild(1));
    XmlPtr other = load("<o/>");
    auto work = [](ClsXml* x, ClsXml* y) {
        for (int i = 0; i < 300; ++i) {
            x->SwapNode(*y);
            // Each round creates and releases extra objects, so the count rises and falls from
            // several threads at once. What they point to is not checked, because it depends on
            // how the swaps interleave.
            XmlPtr p(x->GetParent());
            XmlPtr c(x->FirstChild());
            XString s;
            x->get_Tag(s);
        }
    };
    std::thread t1(work, a.get(), other.get());
    std::thread t2(work, other.get(), a.get());
    std::thread t3(work, b.get(), a.get());
    t1.join();
    t2.join();
    t3.join();
    EXPECT_TRUE(countsConsistent(*root));
    // root, a and b are left: p and c were released in every round, and other counts towards its
    // own document.
    EXPECT_EQ(docRefs(*root), 3);
}
