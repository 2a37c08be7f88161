// The XML tree model: tag rule and storage, attribute sets, linking,
// detaching and grafting with reference counts, swaps, ordered insertion,
// content states and deep copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/StringBuffer.h"
#include "core/StringPair.h"
#include "xml/AttributeSet.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

namespace {

// Builds the string from the stored size instead of stopping at the first NUL, so stray bytes
// behind the visible text would make a comparison fail.
std::string sbText(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

// Deletes the document record, and the nodes go with it. Any node of the document will do as the
// argument, root or not. Call it once per document: after a graft the moved nodes belong to the
// receiving record, and after a removal the split-off node has a record of its own that needs a
// separate call.
void freeDoc(TreeNode* root) { VornObject::deleteObject(root->m_treeInfo); }

// Joins the tags of the direct children in order, so one comparison pins both membership and
// position. No children gives an empty string.
std::string childTags(const TreeNode* n)
{
    std::string s;
    for (int i = 0; i < n->getNumChildren(); ++i) {
        if (i)
            s += ",";
        s += n->getChild(i)->getTag();
    }
    return s;
}

// Invariant 1 of a tree: parent and sibling links agree with child arrays.
void expectLinksConsistent(const TreeNode* p)
{
    int n = p->getNumChildren();
    for (int i = 0; i < n; ++i) {
        const TreeNode* c = p->getChild(i);
        EXPECT_EQ(c->getParent(), p);
        // The first child must have no previous sibling and the last no next one. A stale pointer
        // at either end is what a faulty insertion or removal would leave behind.
        EXPECT_EQ(c->getPrevSibling(), i > 0 ? p->getChild(i - 1) : nullptr);
        EXPECT_EQ(c->getNextSibling(), i + 1 < n ? p->getChild(i + 1) : nullptr);
        // Only direct children are checked. A test that moves deeper subtrees has to look at the
        // records of the inner nodes itself.
        EXPECT_EQ(c->m_treeInfo, p->m_treeInfo);
    }
}

// Writes each attribute as name=value; in stored order. Duplicates appear separately, so the
// expected strings fix order and repetition as well as values.
std::string attrs(const TreeNode* n)
{
    std::string s;
    StringBuffer name, value;
    for (int i = 0; i < n->getNumAttributes(); ++i) {
        // The two buffers are reused on every pass, so the expected strings hold only if this call
        // replaces their old text and does not append to it.
        n->getAttributePair(i, name, value);
        s += sbText(name) + "=" + sbText(value) + ";";
    }
    return s;
}

TEST(XmlTree, TagRuleAndStorage)
{
    struct Case {
        const char* in;
        const char* stored;
        bool inlineTag;
    };
    // Spaces and angle brackets are dropped, while the colon, dash, dot, exclamation mark and
    // bytes above 127 stay. The 15 and 16 byte tags sit on either side of the inline limit.
    std::vector<Case> cases = {
        {"my tag<1>", "mytag1", true},
        {"exactly15bytes_", "exactly15bytes_", true},
        {"sixteen_bytes_xx", "sixteen_bytes_xx", false},
        // The length before cleaning decides: 16 bytes, 14 after.
        {"a b c_defghijklm", "abc_defghijklm", false},
        {"ns:x-y.z_!", "ns:x-y.z_!", true},
        {"caf\xC3\xA9", "caf\xC3\xA9", true},
        {"", "", true},
    };
    // One node serves all cases, so each tag also replaces the storage left by the one before. The
    // two 16 byte cases are followed by a short tag, which must switch the node back to inline
    // storage.
    TreeNode* n = TreeNode::createRoot("start");
    for (const auto& c : cases) {
        ASSERT_TRUE(n->setTnTag(c.in)) << c.in;
        EXPECT_STREQ(n->getTag(), c.stored) << c.in;
        EXPECT_EQ(n->m_tagInline != 0, c.inlineTag) << c.in;
    }
    // Long to short and back keeps exactly the new text.
    n->setTnTag("a_rather_long_tag_name_indeed");
    n->setTnTag("s");
    EXPECT_STREQ(n->getTag(), "s");
    n->setTnTag("another_long_tag_name_here");
    EXPECT_STREQ(n->getTag(), "another_long_tag_name_here");
    // Setting the tag from its own text.
    n->setTnTag(n->getTag());
    EXPECT_STREQ(n->getTag(), "another_long_tag_name_here");
    // A null tag counts as an empty one and does not leave the old text in place.
    n->setTnTag(nullptr);
    EXPECT_STREQ(n->getTag(), "");
    n->setTnTag("9lives");
    // The digit is kept and an A is put in front of it, so 9lives becomes A9lives.
    n->ensureLegalTagStartChar();
    EXPECT_STREQ(n->getTag(), "A9lives");
    freeDoc(n);
}

TEST(XmlTree, AttributeNamesCleanedThroughNode)
{
    TreeNode* n = TreeNode::createRoot("e");
    // Name and value each come with their length. A name whose first character may not start a
    // name gets an A in front, here for the digit and below for the dash.
    n->addAttribute2("1st", 3, "a", 1, false, false);
    n->addAttribute2("-x", 2, "b", 1, false, false);
    n->addAttribute2("my attr", 7, "c", 1, false, false);
    // Cleaning removes both characters, and an attribute left without a name is not added at all.
    // The null name below is ignored too, although its length says 3.
    n->addAttribute2("$%", 2, "dropped", 7, false, false);
    n->addAttribute2(nullptr, 3, "x", 1, false, false);
    EXPECT_EQ(attrs(n), "A1st=a;A-x=b;myattr=c;");
    StringBuffer v;
    EXPECT_TRUE(n->getAttributeValue("myattr", v));
    EXPECT_EQ(sbText(v), "c");
    freeDoc(n);
}

TEST(XmlTree, DuplicatesAndLookups)
{
    TreeNode* pd = TreeNode::createRoot("e");
    pd->addAttribute2("a", 1, "1", 1, true, false);
    pd->addAttribute2("b", 1, "2", 1, true, false);
    // With the fifth argument true, an earlier attribute of the same name is removed and the new
    // one goes to the end: a=1, b=2 plus a=3 gives b=2, a=3. With false, as in the next block,
    // both stay.
    pd->addAttribute2("a", 1, "3", 1, true, false);
    EXPECT_EQ(attrs(pd), "b=2;a=3;");

    TreeNode* dup = TreeNode::createRoot("e");
    dup->addAttribute2("a", 1, "1", 1, false, false);
    dup->addAttribute2("b", 1, "2", 1, false, false);
    dup->addAttribute2("a", 1, "3", 1, false, false);
    EXPECT_EQ(attrs(dup), "a=1;b=2;a=3;");
    StringBuffer v;
    // Reading by name gives the first duplicate, while hasAttributeWithValue below looks at all of
    // them and so finds the 3 held by the second a.
    dup->getAttributeValue("a", v);
    EXPECT_EQ(sbText(v), "1");
    EXPECT_TRUE(dup->hasAttributeWithValue("a", "3"));
    EXPECT_FALSE(dup->hasAttributeWithValue("a", "2"));
    StringPair pair("b", "2");
    EXPECT_TRUE(dup->hasAttributeWithValue(&pair));
    EXPECT_TRUE(dup->hasMatchingAttribute("a", "*3"));
    EXPECT_FALSE(dup->hasMatchingAttribute("a", "x*"));
    // Removes every attribute of that name, not just the first.
    dup->removeAttribute("a");
    EXPECT_EQ(attrs(dup), "b=2;");
    // The buffer still holds 1 from the earlier lookup, so this also shows that a bad index
    // empties it as well as returning false.
    EXPECT_FALSE(dup->getAttributeName(5, v));
    EXPECT_EQ(v.getSize(), 0u);

    TreeNode* lc = TreeNode::createRoot("e");
    // The last argument lowercases the name only; the value keeps its capital V.
    lc->addAttribute2("MiXed", 5, "V", 1, false, true);
    EXPECT_EQ(attrs(lc), "mixed=V;");
    freeDoc(pd);
    freeDoc(dup);
    freeDoc(lc);
}

TEST(XmlTree, MatchingLongValuesAndEmptyPatterns)
{
    TreeNode* n = TreeNode::createRoot("e");
    // The value is 2003 bytes long and its distinctive end comes last, so a match that looked at
    // only a leading part of it would fail.
    std::string longValue(2000, 'x');
    longValue += "end";
    n->addAttribute2("big", 3, longValue.c_str(), (unsigned)longValue.size(), false, false);
    n->addAttribute2("none", 4, "", 0, false, false);
    EXPECT_TRUE(n->hasMatchingAttribute("big", "x*end"));
    EXPECT_FALSE(n->hasMatchingAttribute("big", "*y*"));
    // An empty pattern matches an empty value only. It is not a wildcard, as the check on the long
    // value shows.
    EXPECT_TRUE(n->hasMatchingAttribute("none", ""));
    EXPECT_FALSE(n->hasMatchingAttribute("big", ""));
    freeDoc(n);
}

TEST(XmlTree, CopyAttributesTrimsAndKeepsOrder)
{
    TreeNode* src = TreeNode::createRoot("s");
    AttributeSet* set = AttributeSet::createNewObject();
    // Filling the set directly bypasses the name cleaning of addAttribute2, which is how names
    // with surrounding blanks get into the source.
    src->m_attributes = set;
    StringBuffer n1(" b "), n2("\t\r\n"), n3("a");
    set->addAttributeSb(n1, "2", 1);
    set->addAttributeSb(n2, "skipped", 7);
    set->addAttributeSb(n3, "1", 1);
    TreeNode* dst = TreeNode::createRoot("d");
    dst->addAttribute2("old", 3, "x", 1, false, false);
    // The copy replaces what dst had, so old disappears. Names are trimmed on the way, and the one
    // made only of whitespace is left out along with its value.
    EXPECT_TRUE(dst->copyAttributes(src));
    EXPECT_EQ(attrs(dst), "b=2;a=1;");
    freeDoc(src);
    freeDoc(dst);
}

TEST(XmlTree, InsertAtClampedIndexes)
{
    TreeNode* p = TreeNode::createRoot("p");
    TreeNode::createNode(p, "a");
    TreeNode::createNode(p, "b");
    // Index 7 is past the end and appends, giving a,b,c. Index -1 then inserts at the front,
    // giving first,a,b,c, and index 2 puts mid before b.
    TreeNode::createNode2i(p, 7, "c", nullptr);
    TreeNode::createNode2i(p, -1, "first", nullptr);
    TreeNode::createNode2i(p, 2, "mid", "m");
    EXPECT_EQ(childTags(p), "first,a,mid,b,c");
    expectLinksConsistent(p);
    EXPECT_EQ(p->getFirstChild()->getTag(), std::string("first"));
    EXPECT_EQ(p->getLastChild()->getTag(), std::string("c"));
    freeDoc(p);
}

TEST(XmlTree, InsertRefusesAttachedNodes)
{
    TreeNode* p = TreeNode::createRoot("p");
    TreeNode* c = TreeNode::createNode(p, "c");
    EXPECT_FALSE(p->insertNewNode(0, c, 0));       // already has a record and parent
    EXPECT_FALSE(p->insertNewNode(0, p, 0));       // itself
    EXPECT_FALSE(p->insertNewNode(0, nullptr, 0)); // nothing
    TreeNode* other = TreeNode::createRoot("o");
    EXPECT_FALSE(p->appendTreeNode(other, 0));     // root of another document
    // The refused append left other with its own record, so it must be freed separately from p.
    freeDoc(other);
    freeDoc(p);
}

TEST(XmlTree, RemovingReferencedChildKeepsItAlive)
{
    TreeNode* root = TreeNode::createRoot("r");
    root->incTreeRefCount();
    TreeNode* kept = TreeNode::createNode(root, "kept");
    TreeNode* inner = TreeNode::createNode(kept, "inner");
    inner->incTreeRefCount();
    kept->incTreeRefCount();
    TreeNode::createNode(root, "gone");
    // The count covers the whole document: one reference each on root, inner and kept.
    EXPECT_EQ(root->getTreeRefCount(), 3);

    // The references of kept and inner leave with the subtree, so the total of 3 splits into 1 for
    // root and 2 for the new document headed by kept.
    root->removeChild("kept");
    EXPECT_EQ(childTags(root), "gone");
    EXPECT_EQ(root->getTreeRefCount(), 1);
    EXPECT_TRUE(root->verifyRefCounts());
    EXPECT_EQ(kept->getParent(), nullptr);
    EXPECT_EQ(kept->getNextSibling(), nullptr);
    EXPECT_EQ(kept->getPrevSibling(), nullptr);
    EXPECT_EQ(kept->getRoot(), kept);
    EXPECT_EQ(kept->getTreeRefCount(), 2);
    EXPECT_TRUE(kept->verifyRefCounts());
    EXPECT_NE(kept->getTreeId(), root->getTreeId());
    EXPECT_EQ(inner->m_treeInfo, kept->m_treeInfo);

    root->removeChild("gone"); // unreferenced: deleted with its subtree
    EXPECT_EQ(root->getNumChildren(), 0);
    freeDoc(kept);
    freeDoc(root);
}

TEST(XmlTree, RemovalOnUnreferencedDocumentIsSafe)
{
    // Trees built without references (a parse whose caller only reads) may
    // still drop children: the document and the parent stay alive.
    TreeNode* root = TreeNode::createRoot("r");
    for (int i = 0; i < 5; ++i)
        TreeNode::createNode2(root, i % 2 ? "odd" : "even", std::to_string(i).c_str());
    // The children hold 0 to 4, so the odd ones are 1 and 3, and both go in one call. Removing
    // content 2 and then index 0 below leaves only the child holding 4.
    root->removeChild("odd");
    EXPECT_EQ(childTags(root), "even,even,even");
    expectLinksConsistent(root);
    root->removeChildWithContent("2");
    EXPECT_EQ(root->getNumChildren(), 2);
    root->removeChildByIndex(0);
    EXPECT_STREQ(root->getChild(0)->getContent(), "4");
    // An index past the end is ignored.
    root->removeChildByIndex(9);
    root->removeAllChildren();
    EXPECT_EQ(root->getNumChildren(), 0);
    EXPECT_TRUE(root->isValid());
    freeDoc(root);
}

TEST(XmlTree, RemoveFromTreeOfRootDoesNothing)
{
    TreeNode* root = TreeNode::createRoot("r");
    // A root has no parent to be taken from, so there is no old document to hand back.
    EXPECT_EQ(root->removeFromTree(true), nullptr);
    EXPECT_EQ(root->getRoot(), root);
    freeDoc(root);
}

TEST(XmlTree, RemoveFromTreeDeletesUnreferencedOldDocument)
{
    TreeNode* root = TreeNode::createRoot("r");
    TreeNode* c = TreeNode::createNode(root, "c");
    c->incTreeRefCount();
    // The reference moves with c, the old document has none left.
    EXPECT_EQ(c->removeFromTree(true), nullptr);
    EXPECT_EQ(c->getRoot(), c);
    EXPECT_EQ(c->getTreeRefCount(), 1);

    TreeNode* root2 = TreeNode::createRoot("r2");
    root2->incTreeRefCount();
    TreeNode* d = TreeNode::createNode(root2, "d");
    // The reference on root2 keeps the old document in use, so its record is returned and still
    // has to be freed. In the first half the result was null because that record was already
    // deleted, which is why root is not freed below.
    TreeInfo* old = d->removeFromTree(true);
    EXPECT_EQ(old, root2->m_treeInfo);
    freeDoc(d);
    freeDoc(root2);
    freeDoc(c);
}

TEST(XmlTree, GraftAnotherDocument)
{
    TreeNode* a = TreeNode::createRoot("a");
    a->incTreeRefCount();
    TreeNode* b = TreeNode::createRoot("b");
    TreeNode* bc = TreeNode::createNode(b, "bc");
    bc->incTreeRefCount();
    // Saved before the graft, because afterwards b points to the record of a and its former record
    // could no longer be reached through it.
    TreeInfo* bRec = b->m_treeInfo;
    TreeNode::createNode(a, "first");
    ASSERT_TRUE(a->insertChildTree(0, bRec));
    EXPECT_EQ(bRec->m_root, nullptr);
    VornObject::deleteObject(bRec); // emptied: deletes no nodes
    EXPECT_EQ(childTags(a), "b,first");
    expectLinksConsistent(a);
    EXPECT_EQ(bc->m_treeInfo, a->m_treeInfo);
    // One reference from a itself plus the one that bc brought along.
    EXPECT_EQ(a->getTreeRefCount(), 2);
    EXPECT_TRUE(a->verifyRefCounts());
    // Own record or nothing: no change.
    EXPECT_TRUE(a->appendChildTree(a->m_treeInfo));
    EXPECT_TRUE(a->appendChildTree(nullptr));
    EXPECT_EQ(a->getNumChildren(), 2);
    freeDoc(a);
}

TEST(XmlTree, SwapTreeAcrossDocumentsKeepsCounts)
{
    TreeNode* d1 = TreeNode::createRoot("d1");
    TreeNode* x = TreeNode::createNode2(d1, "x", "xc");
    x->addAttribute2("k", 1, "1", 1, false, false);
    TreeNode* x1 = TreeNode::createNode(x, "x1");
    x1->incTreeRefCount();
    x1->incTreeRefCount();
    TreeNode* d2 = TreeNode::createRoot("d2");
    TreeNode* y = TreeNode::createNode(d2, "y");
    TreeNode* y1 = TreeNode::createNode(y, "y1");
    TreeNode::createNode(y, "y2");
    y1->incTreeRefCount();

    // The nodes keep their places under d1 and d2 and exchange tag, content, attributes and
    // children.
    ASSERT_TRUE(x->swapTree(y));
    EXPECT_STREQ(x->getTag(), "y");
    EXPECT_STREQ(y->getTag(), "x");
    EXPECT_STREQ(y->getContent(), "xc");
    EXPECT_EQ(x->getContentSb(), nullptr);
    EXPECT_EQ(attrs(y), "k=1;");
    EXPECT_EQ(childTags(x), "y1,y2");
    EXPECT_EQ(childTags(y), "x1");
    expectLinksConsistent(x);
    expectLinksConsistent(y);
    EXPECT_TRUE(d1->verifyRefCounts());
    EXPECT_TRUE(d2->verifyRefCounts());
    // References belong to the nodes that moved: x1 took its two to d2, and y1 brought its one to
    // d1.
    EXPECT_EQ(d1->getTreeRefCount(), 1);
    EXPECT_EQ(d2->getTreeRefCount(), 2);
    freeDoc(d1);
    freeDoc(d2);
}

TEST(XmlTree, SwapNodeLeavesChildrenAndFlags)
{
    TreeNode* r = TreeNode::createRoot("r");
    TreeNode* a = TreeNode::createNode2(r, "a", "");
    TreeNode* b = TreeNode::createNode2(r, "b", "bee");
    b->setCdata(true);
    TreeNode::createNode(a, "achild");
    // Only what the node itself holds changes sides, here tag and content. The children and the
    // CDATA flag stay, so achild is still under a, and b is still marked although its text has
    // gone.
    ASSERT_TRUE(a->swapNode(b));
    EXPECT_STREQ(a->getTag(), "b");
    EXPECT_STREQ(a->getContent(), "bee");
    EXPECT_EQ(b->getContentSb(), nullptr); // empty content leaves no buffer
    EXPECT_FALSE(a->getCdata());
    EXPECT_TRUE(b->getCdata());
    EXPECT_EQ(childTags(a), "achild");
    freeDoc(r);
}

TEST(XmlTree, InsertAscending)
{
    TreeNode* p = TreeNode::createRoot("p");
    TreeNode::createNode(p, "a");
    TreeNode::createNode(p, "c");
    // Children are ordered by tag, and those with equal tags by content, as the t nodes below
    // show: 2, then 1 before it, another 2 after its equal, and 3 last.
    p->insertAscending("b", nullptr);
    EXPECT_EQ(childTags(p), "a,b,c");
    TreeNode* q = TreeNode::createRoot("q");
    q->insertAscending("t", "2");
    q->insertAscending("t", "1");
    TreeNode* same = q->insertAscending("t", "2");
    q->insertAscending("t", "3");
    EXPECT_STREQ(q->getChild(0)->getContent(), "1");
    EXPECT_EQ(q->getChild(2), same); // after the equal one
    EXPECT_STREQ(q->getChild(3)->getContent(), "3");
    expectLinksConsistent(q);

    StringPair pair("id", "7");
    // No bb with id 7 exists yet, so one is created with that attribute at its sorted place. The
    // same call again finds it and returns that node.
    TreeNode* made = p->checkInsertAscending("bb", &pair);
    EXPECT_EQ(childTags(p), "a,b,bb,c");
    EXPECT_EQ(p->checkInsertAscending("bb", &pair), made);
    EXPECT_EQ(attrs(made), "id=7;");
    freeDoc(p);
    freeDoc(q);
}

TEST(XmlTree, ContentStates)
{
    TreeNode* r = TreeNode::createRoot("r");
    TreeNode* never = TreeNode::createNode(r, "never");
    TreeNode* emptied = TreeNode::createNode2(r, "emptied", "x");
    // Clearing content is not the same as never having had any. Even the pattern * fails on a node
    // that never had content but matches one that was emptied, although hasContent is false for
    // the latter.
    emptied->setTnContentUtf8(nullptr);
    EXPECT_FALSE(never->contentMatches("*", true));
    EXPECT_TRUE(emptied->contentMatches("*", true));
    EXPECT_FALSE(never->contentEquals("", true));
    EXPECT_TRUE(emptied->contentEquals("", true));
    EXPECT_FALSE(emptied->hasContent());
    EXPECT_STREQ(never->getContent(), "");

    TreeNode* n = TreeNode::createNode(r, "n");
    n->appendTnContent("-12");
    n->appendTnContentInt(3);
    n->appendTnContentChar('x');
    n->appendTnContentN("\0zz", 3); // starts with NUL: ignored
    EXPECT_STREQ(n->getContent(), "-123x");
    // Conversion stops at the x, so -123x reads as -123.
    EXPECT_EQ(n->getContentIntValue(), -123);
    EXPECT_TRUE(n->contentEquals("-123X", false));
    EXPECT_FALSE(n->contentEquals("-123X", true));
    // Content set from (part of) itself.
    n->setTnContentN(n->getContent() + 1, 4);
    EXPECT_STREQ(n->getContent(), "123x");
    n->setTnContentUtf8(n->getContent());
    EXPECT_STREQ(n->getContent(), "123x");
    n->setTnContentUtf8("-123x");
    StringBuffer out("pre:");
    // Appends to what the buffer already holds and leaves the node with no content.
    n->transferTnContent_sc(out);
    EXPECT_EQ(sbText(out), "pre:-123x");
    EXPECT_EQ(n->getContentSize(), 0u);

    EXPECT_EQ(r->getNthChildWithTag(0, "n"), n);
    // This lookup treats missing content as empty, so the first child qualifies, whereas
    // contentEquals above refuses the same node.
    EXPECT_EQ(r->getNthChildWithContent(0, ""), never);
    // The index counts matching children only. There is a single one named emptied, so index 1
    // finds nothing although r has more children.
    EXPECT_EQ(r->getNthChildExact(1, "emptied", nullptr), nullptr);
    EXPECT_EQ(r->getNthChildExact(0, "emptied", nullptr), emptied);
    EXPECT_EQ(r->numChildrenHavingTag("n"), 1);
    EXPECT_TRUE(r->renameChildTag("n", "m"));
    EXPECT_TRUE(r->hasChildWithTag("m"));
    freeDoc(r);
}

TEST(XmlTree, ChildLookupsByAttribute)
{
    TreeNode* r = TreeNode::createRoot("r");
    TreeNode* a = TreeNode::createNode(r, "item");
    a->addAttribute2("id", 2, "abc", 3, false, false);
    TreeNode* b = TreeNode::createNode(r, "item");
    b->addAttribute2("id", 2, "xyz", 3, false, false);
    StringPair pair("id", "xyz");
    EXPECT_EQ(r->getChild("item", &pair), b);
    // Without a pair the tag alone decides, and the first item is returned.
    EXPECT_EQ(r->getChild("item", nullptr), a);
    EXPECT_EQ(r->getChildWithAttr("item", "id", "x*"), b);
    EXPECT_EQ(r->getChildWithAttr("item", "id", "q*"), nullptr);
    // True when the object called is an ancestor of the argument. A node does not count as its own
    // ancestor.
    EXPECT_TRUE(r->isPredecessor(b));
    EXPECT_FALSE(b->isPredecessor(r));
    EXPECT_FALSE(r->isPredecessor(r));
    freeDoc(r);
}

TEST(XmlTree, ReferenceCountsNeverNegative)
{
    TreeNode* r = TreeNode::createRoot("r");
    // At zero the decrement is refused and reports false, so the count cannot drop below it.
    EXPECT_FALSE(r->decTreeRefCount());
    EXPECT_EQ(r->getTreeRefCount(), 0);
    EXPECT_TRUE(r->incTreeRefCount());
    EXPECT_TRUE(r->decTreeRefCount());
    EXPECT_EQ(r->m_refCount, 0);
    freeDoc(r);
}

TEST(XmlTree, DeadObjectsRefuseWork)
{
    TreeNode* r = TreeNode::createRoot("r");
    TreeNode* c = TreeNode::createNode(r, "c");
    c->m_magic = 0x31; // as after destruction
    EXPECT_EQ(c->getTag(), nullptr);
    EXPECT_EQ(c->getContent(), nullptr);
    EXPECT_FALSE(c->setTnTag("x"));
    EXPECT_EQ(c->getNumChildren(), 0);
    EXPECT_EQ(TreeNode::createNode(c, "child"), nullptr);
    // The marker has to be restored before the document is freed, since c is still linked under r
    // and must be a live node when it is reached.
    c->m_magic = TreeNode::kAlive;
    freeDoc(r);
}

TEST(XmlTree, CopySubtreeIsIndependent)
{
    StringBuffer text("<?xml version=\"1.0\"?><r a=\"1\"><x><![CDATA[c<d]]></x><y b=\"2\">t<z/></y></r>");
    TreeNode* r = TreeNode::customParseString(text, nullptr, true, false, false);
    ASSERT_NE(r, nullptr);
    // The source is an inner node, yet the copy has no parent and starts a document with its own
    // id, so it needs its own freeDoc.
    TreeNode* copy = r->getChild(1)->copySubtree();
    ASSERT_NE(copy, nullptr);
    StringBuffer a, b;
    r->getChild(1)->createXML(true, a, 0, 0, true);
    copy->createXML(true, b, 0, 0, true);
    EXPECT_EQ(sbText(a), sbText(b));
    EXPECT_EQ(copy->getParent(), nullptr);
    EXPECT_NE(copy->getTreeId(), r->getTreeId());
    TreeNode* whole = r->copySubtree();
    // The original goes before the copy is written out, so the copy cannot be leaning on any text
    // or node of r.
    freeDoc(r);
    StringBuffer c;
    whole->createXML(true, c, 0, 0, true);
    // The XML declaration does not appear in this output, the CDATA section survives, and the
    // empty element is written with a space before the slash.
    EXPECT_EQ(sbText(c), "<r a=\"1\"><x><![CDATA[c<d]]></x><y b=\"2\">t<z /></y></r>");
    freeDoc(whole);
    freeDoc(copy);
}

TEST(XmlTree, TreeIdsIncrease)
{
    TreeNode* a = TreeNode::createRoot("a");
    TreeNode* b = TreeNode::createRoot("b");
    // Only a lower bound and the order are checked, so the test does not depend on how many
    // documents were created before it.
    EXPECT_GE(a->getTreeId(), 100u);
    EXPECT_GT(b->getTreeId(), a->getTreeId());
    freeDoc(a);
    freeDoc(b);
}

TEST(XmlTree, CopiedNodeIsFreshAndDetached)
{
    TreeNode* r = TreeNode::createRoot2("r", "c");
    // Copying carries nothing over. A member-wise copy would leave two nodes pointing to the same
    // record and buffers. This one lives on the stack without a record, so freeDoc must not be
    // called on it.
    TreeNode copy(*r);
    EXPECT_STREQ(copy.getTag(), "");
    EXPECT_EQ(copy.getContentSb(), nullptr);
    EXPECT_EQ(copy.m_treeInfo, nullptr);
    // Assignment transfers nothing either: the tag stays empty although r has one.
    copy = *r;
    EXPECT_STREQ(copy.getTag(), "");
    freeDoc(r);
}

} // namespace
