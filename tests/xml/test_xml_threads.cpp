// Several threads working on shared documents, each through Xml objects of
// its own: navigation in both shapes, reading, editing, extracting and
// re-inserting subtrees, subtrees moved between two documents in opposite
// directions, documents handed over with takeXml in opposite orders, and
// objects standing inside a subtree while another thread moves it.
// Besides the end state, these runs are meant to be clean under a thread
// sanitizer (no lock-order inversion, no data race).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"

namespace {

struct Xs {
    XString x;
    explicit Xs(const char* s) { x.setFromUtf8(s); }
    explicit Xs(const std::string& s) { x.setFromUtf8(s.c_str()); }
    operator XString&() { return x; }
};

struct Release {
    void operator()(ClsXml* p) const
    {
        if (p)
            p->deleteSelf();
    }
};
using XmlPtr = std::unique_ptr<ClsXml, Release>;

XmlPtr load(const char* text)
{
    XmlPtr x(ClsXml::createNewCls());
    EXPECT_TRUE(x && x->LoadXml(Xs(text))) << text;
    return x;
}

int docRefs(ClsXml& x)
{
    TreeNode* n = x.getTreeNode();
    return n ? n->getTreeRefCount() : -1;
}

bool countsConsistent(ClsXml& x)
{
    TreeNode* n = x.getTreeNode();
    return n && n->verifyRefCounts();
}

std::string tagOf(ClsXml* x)
{
    return x ? x->get_Tag() : "(null)";
}

void runAll(int n, const std::function<void(int)>& body)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back(body, i);
    for (auto& t : threads)
        t.join();
}

// Problems seen inside worker threads, reported from the main thread.
struct Faults {
    std::atomic<int> count{0};
    std::string first;
    std::atomic_flag taken = ATOMIC_FLAG_INIT;
    void note(const std::string& what)
    {
        if (count.fetch_add(1) == 0 && !taken.test_and_set())
            first = what;
    }
};

constexpr int kThreads = 4;
constexpr int kRounds = 150;

} // namespace

// One document, one zone element per thread. Each thread walks the whole
// document (cursor and new-object forms), reads the shared element, edits
// only inside its own zone (new children, attributes, content, removal of a
// child it stands on, extraction and re-insertion), and bumps a shared
// counter attribute. The counter proves the document lock serialises the
// read-modify-write of objects on different threads.
TEST(XmlThreads, ThreadsNavigateReadAndEditOneDocument)
{
    std::string text = "<r><common hits=\"0\">shared</common>";
    for (int i = 0; i < kThreads; ++i)
        text += "<z" + std::to_string(i) + "/>";
    text += "</r>";
    XmlPtr root = load(text.c_str());
    ASSERT_TRUE(root);
    std::vector<XmlPtr> own;
    for (int i = 0; i < kThreads; ++i)
        own.emplace_back(root->GetSelf());
    Faults faults;

    runAll(kThreads, [&](int id) {
        ClsXml* me = own[id].get();
        const std::string zoneTag = "z" + std::to_string(id);
        for (int round = 0; round < kRounds; ++round) {
            // Walk with the cursor: root, shared element, every zone.
            me->GetRoot2();
            if (!me->FirstChild2() || tagOf(me) != "common")
                faults.note("first child is not common");
            XString content;
            me->get_Content(content);
            if (std::string(content.getUtf8()) != "shared")
                faults.note("shared content changed");
            me->AddToAttribute(Xs("hits"), 1);
            int zones = 0;
            while (me->NextSibling2()) {
                ++zones;
                // Other zones change under our feet: read them only from
                // their zone node, never standing on their children.
                int n = me->get_NumChildren();
                XString childTag;
                if (n > 0)
                    me->GetChildTag(0, childTag);
            }
            if (zones != kThreads)
                faults.note("zone count " + std::to_string(zones));
            if (me->PreviousSibling2() && me->GetParent2() && me->get_NumChildren() != kThreads + 1)
                faults.note("root lost a child");

            // New-object navigation to this thread's zone.
            me->GetRoot2();
            XmlPtr zone(me->GetChild(id + 1));
            if (tagOf(zone.get()) != zoneTag) {
                faults.note("GetChild gave " + tagOf(zone.get()));
                continue;
            }
            XmlPtr parent(zone->GetParent());
            XmlPtr rootAgain(zone->GetRoot());
            XmlPtr firstZone(me->FindChild(Xs("z0")));
            XmlPtr last(me->LastChild());
            XmlPtr self(zone->GetSelf());
            if (tagOf(parent.get()) != "r" || tagOf(rootAgain.get()) != "r" || tagOf(firstZone.get()) != "z0" ||
                tagOf(last.get()) != "z" + std::to_string(kThreads - 1) || tagOf(self.get()) != zoneTag)
                faults.note("navigation returned a wrong node");
            if (self && self->get_TreeId() != me->get_TreeId())
                faults.note("GetSelf left the document");

            // Edits inside the zone.
            std::string k = std::to_string(round);
            XmlPtr item(zone->NewChild(Xs("item"), Xs(k)));
            if (!item) {
                faults.note("NewChild failed");
                continue;
            }
            item->AddAttributeInt(Xs("n"), round);
            item->AppendToContent(Xs("+"));
            XmlPtr sub(item->NewChild(Xs("sub"), Xs("s")));
            XmlPtr found(zone->GetChildWithAttr(Xs("item"), Xs("n"), Xs(k)));
            if (!found || found->getTreeNode() != item->getTreeNode())
                faults.note("GetChildWithAttr missed item " + k);

            switch (round % 3) {
            case 0: {
                // Removed while we stand in it: our objects follow it into
                // a document of its own.
                int before = zone->get_NumChildren();
                zone->RemoveChildByIndex(before - 1);
                if (zone->get_NumChildren() != before - 1 || item->get_TreeId() == zone->get_TreeId() ||
                    sub->get_TreeId() != item->get_TreeId())
                    faults.note("removal did not split the document");
                break;
            }
            case 1: {
                // Out and back in: the extracted object holds the subtree.
                int before = zone->get_NumChildren();
                XmlPtr out(zone->ExtractChildByIndex(before - 1));
                if (!out || out->get_TreeId() == zone->get_TreeId() || out->get_NumChildren() != 1) {
                    faults.note("extraction failed");
                    break;
                }
                out->put_TagUtf8("back");
                if (!zone->AddChildTree(*out) || out->get_TreeId() != zone->get_TreeId() ||
                    sub->get_TreeId() != zone->get_TreeId())
                    faults.note("re-insertion failed");
                break;
            }
            default:
                break;
            }
        }
    });

    EXPECT_EQ(faults.count.load(), 0) << faults.first;
    XmlPtr common(root->GetChild(0));
    ASSERT_TRUE(common);
    XString hits;
    common->GetAttrValue(Xs("hits"), hits);
    EXPECT_STREQ(hits.getUtf8(), std::to_string(kThreads * kRounds).c_str());
    // Each round adds one child; every third one is removed again.
    int kept = kRounds - (kRounds + 2) / 3;
    for (int i = 0; i < kThreads; ++i) {
        XmlPtr zone(root->GetChild(i + 1));
        ASSERT_TRUE(zone);
        EXPECT_EQ(zone->get_NumChildren(), kept) << "zone " << i;
        XmlPtr back(zone->GetChildWithTag(Xs("back")));
        EXPECT_TRUE(back) << "zone " << i;
    }
    EXPECT_TRUE(countsConsistent(*root));
    // root, its own objects, and common: all the objects still standing.
    EXPECT_EQ(docRefs(*root), 1 + kThreads + 1);
}

// Two documents; one thread keeps moving a subtree from P to Q and back
// while another moves one from Q to P and back, so the two document locks
// are always wanted in opposite roles. Nodes swapped across the documents
// in opposite roles add the same pressure on the object locks.
TEST(XmlThreads, SubtreesMoveBetweenTwoDocumentsInOppositeDirections)
{
    XmlPtr p = load("<p><pa><x/></pa><keep>P</keep></p>");
    XmlPtr q = load("<q><qa><y/></qa><keep>Q</keep></q>");
    ASSERT_TRUE(p && q);
    XmlPtr pOwn[2] = {XmlPtr(p->GetSelf()), XmlPtr(p->GetSelf())};
    XmlPtr qOwn[2] = {XmlPtr(q->GetSelf()), XmlPtr(q->GetSelf())};
    XmlPtr items[2] = {XmlPtr(p->GetChild(0)), XmlPtr(q->GetChild(0))};
    XmlPtr keeps[2] = {XmlPtr(p->GetChild(1)), XmlPtr(q->GetChild(1))};
    ASSERT_TRUE(items[0] && items[1] && keeps[0] && keeps[1]);
    const int pId = p->get_TreeId();
    const int qId = q->get_TreeId();
    Faults faults;

    runAll(2, [&](int id) {
        ClsXml* home = id == 0 ? pOwn[0].get() : qOwn[1].get();
        ClsXml* away = id == 0 ? qOwn[0].get() : pOwn[1].get();
        const int homeId = id == 0 ? pId : qId;
        const int awayId = id == 0 ? qId : pId;
        ClsXml* item = items[id].get();
        for (int round = 0; round < kRounds; ++round) {
            if (!away->AddChildTree(*item) || item->get_TreeId() != awayId)
                faults.note("move away failed");
            XmlPtr inner(item->FirstChild());
            if (!inner || inner->get_TreeId() != awayId)
                faults.note("inner node did not follow");
            if (!home->InsertChildTreeBefore(0, *item) || item->get_TreeId() != homeId)
                faults.note("move home failed");
            // Two nodes, one per document, in opposite roles on the two
            // threads; swapping twice puts everything back.
            ClsXml* mine = keeps[id].get();
            ClsXml* theirs = keeps[1 - id].get();
            mine->SwapNode(*theirs);
            mine->SwapNode(*theirs);
        }
    });

    EXPECT_EQ(faults.count.load(), 0) << faults.first;
    EXPECT_EQ(tagOf(XmlPtr(p->GetChild(0)).get()), "pa");
    EXPECT_EQ(tagOf(XmlPtr(q->GetChild(0)).get()), "qa");
    EXPECT_EQ(p->get_NumChildren(), 2);
    EXPECT_EQ(q->get_NumChildren(), 2);
    // An even number of swaps in all.
    EXPECT_STREQ(keeps[0]->get_Content(), "P");
    EXPECT_STREQ(keeps[1]->get_Content(), "Q");
    EXPECT_TRUE(countsConsistent(*p));
    EXPECT_TRUE(countsConsistent(*q));
    // p, two own objects, its item and its keep.
    EXPECT_EQ(docRefs(*p), 5);
    EXPECT_EQ(docRefs(*q), 5);
}

// Pairs of objects, each thread calling takeXml on every pair in the
// opposite order (A takes B's document on one thread while B takes A's on
// the other). The object locks are taken in one fixed order, so neither
// blocks; exactly one of each pair wins and stands where the other stood,
// and the loser is left without a node.
TEST(XmlThreads, TakeXmlInOppositeOrders)
{
    std::vector<XmlPtr> as, bs;
    for (int i = 0; i < kRounds; ++i) {
        as.push_back(load("<a><ac/></a>"));
        bs.push_back(load("<b><bc/></b>"));
        ASSERT_TRUE(as.back() && bs.back());
        ASSERT_TRUE(as.back()->FirstChild2() && bs.back()->FirstChild2());
    }

    runAll(2, [&](int id) {
        for (int i = 0; i < kRounds; ++i) {
            if (id == 0)
                as[i]->takeXml(*bs[i]);
            else
                bs[i]->takeXml(*as[i]);
        }
    });

    for (int i = 0; i < kRounds; ++i) {
        ClsXml* a = as[i].get();
        ClsXml* b = bs[i].get();
        bool aWon = a->getTreeNode() != nullptr;
        bool bWon = b->getTreeNode() != nullptr;
        ASSERT_NE(aWon, bWon) << "pair " << i;
        ClsXml* winner = aWon ? a : b;
        EXPECT_EQ(tagOf(winner), aWon ? "bc" : "ac") << "pair " << i;
        EXPECT_EQ(docRefs(*winner), 1) << "pair " << i;
        EXPECT_TRUE(countsConsistent(*winner)) << "pair " << i;
        ASSERT_TRUE(winner->GetParent2());
        EXPECT_EQ(tagOf(winner), aWon ? "b" : "a") << "pair " << i;
        // The loser fails every method's node check, Clear included.
        ClsXml* loser = aWon ? b : a;
        EXPECT_FALSE(loser->Clear());
        EXPECT_EQ(loser->get_TreeId(), 0);
    }
}

// One thread's objects stand deep inside a subtree and read, edit and
// navigate there, while another thread keeps taking that subtree from one
// document to the other: moved as a child tree, extracted and re-inserted,
// and carried along by swapping its holder's children with a node of the
// other document. Each move rewrites the document pointer of every node in
// the subtree and frees the intermediate documents, so the standing
// objects must always find, lock and count in the document their node is
// in at that moment.
TEST(XmlThreads, ObjectsInsideASubtreeThatAnotherThreadMoves)
{
    XmlPtr p = load("<p><hp><s><m><deep>v</deep><side/></m></s></hp><pk/></p>");
    XmlPtr q = load("<q><hq><qk/></hq></q>");
    ASSERT_TRUE(p && q);
    XmlPtr pHolder(p->GetChild(0));
    XmlPtr qHolder(q->GetChild(0));
    ASSERT_TRUE(pHolder && qHolder);
    XmlPtr s(pHolder->GetChild(0));
    ASSERT_TRUE(s && tagOf(s.get()) == "s");
    XmlPtr deep(s->GetChild(0));
    ASSERT_TRUE(deep && deep->FirstChild2() && tagOf(deep.get()) == "deep");
    XmlPtr side(XmlPtr(s->GetChild(0))->GetChild(1));
    ASSERT_TRUE(side && tagOf(side.get()) == "side");
    const int pId = p->get_TreeId();
    const int qId = q->get_TreeId();
    std::atomic<bool> moving{true};
    std::atomic<int> readerRounds{0};
    Faults faults;

    std::thread mover([&] {
        for (int round = 0; round < kRounds; ++round) {
            if (!qHolder->AddChildTree(*s) || s->get_TreeId() != qId)
                faults.note("move to q failed");
            if (!pHolder->InsertChildTreeBefore(0, *s) || s->get_TreeId() != pId)
                faults.note("move to p failed");
            XmlPtr out(pHolder->ExtractChildByIndex(0));
            if (!out || tagOf(out.get()) != "s" || out->get_TreeId() == pId)
                faults.note("extraction failed");
            else if (!qHolder->AddChildTree(*out) || !pHolder->InsertChildTreeBefore(0, *s) ||
                     s->get_TreeId() != pId)
                faults.note("re-insertion failed");
            // s goes to q with hp's children and comes back with them.
            if (!pHolder->SwapTree(*qHolder) || s->get_TreeId() != qId)
                faults.note("swap to q failed");
            if (!pHolder->SwapTree(*qHolder) || s->get_TreeId() != pId)
                faults.note("swap back failed");
        }
        moving = false;
    });

    std::thread reader([&] {
        int round = 0;
        do {
            ++round;
            if (tagOf(deep.get()) != "deep")
                faults.note("lost the deep node");
            std::string value = "v" + std::to_string(round);
            deep->put_ContentUtf8(value.c_str());
            XString got;
            deep->get_Content(got);
            if (value != got.getUtf8())
                faults.note("content " + std::string(got.getUtf8()) + " instead of " + value);
            deep->UpdateAttributeInt(Xs("n"), round);
            // Up and back down with the cursor, then new-object navigation.
            if (!deep->GetParent2() || tagOf(deep.get()) != "m" || !deep->GetChild2(0) ||
                tagOf(deep.get()) != "deep")
                faults.note("cursor walk failed");
            XmlPtr up(deep->GetParent());
            XmlPtr sib(deep->NextSibling());
            XmlPtr top(deep->GetRoot());
            std::string root = tagOf(top.get());
            if (tagOf(up.get()) != "m" || tagOf(sib.get()) != "side" ||
                (root != "p" && root != "q" && root != "s"))
                faults.note("navigation gave " + tagOf(up.get()) + "/" + tagOf(sib.get()) + "/" + root);
            // A child made and removed again while the subtree travels; the
            // object on it then holds it as a document of its own.
            XmlPtr child(deep->NewChild(Xs("t"), Xs("x")));
            side->AddToAttribute(Xs("hits"), 1);
            deep->RemoveChildByIndex(0);
            if (!child || child->get_TreeId() == deep->get_TreeId() || deep->get_NumChildren() != 0)
                faults.note("child was not split off");
            readerRounds = round;
        } while (moving || round < 50);
    });

    mover.join();
    reader.join();

    EXPECT_EQ(faults.count.load(), 0) << faults.first;
    const int rounds = readerRounds.load();
    // Everything is back in p, in place, with the reader's last edits.
    EXPECT_EQ(deep->get_TreeId(), pId);
    EXPECT_EQ(side->get_TreeId(), pId);
    EXPECT_STREQ(deep->get_Content(), ("v" + std::to_string(rounds)).c_str());
    EXPECT_EQ(deep->getAttrValueInt("n"), rounds);
    EXPECT_EQ(side->getAttrValueInt("hits"), rounds);
    EXPECT_EQ(tagOf(pHolder.get()), "hp");
    EXPECT_EQ(tagOf(qHolder.get()), "hq");
    EXPECT_EQ(pHolder->get_NumChildren(), 1);
    EXPECT_EQ(qHolder->get_NumChildren(), 1);
    EXPECT_EQ(p->get_NumChildren(), 2);
    EXPECT_EQ(q->get_NumChildren(), 1);
    XmlPtr qk(qHolder->GetChild(0));
    EXPECT_EQ(tagOf(qk.get()), "qk");
    XString xml;
    ASSERT_TRUE(p->GetXml(xml));
    const std::string text = xml.getUtf8();
    EXPECT_NE(text.find("<deep n=\""), std::string::npos) << text;
    EXPECT_EQ(text.find("<t>"), std::string::npos) << text;
    EXPECT_TRUE(countsConsistent(*p));
    EXPECT_TRUE(countsConsistent(*q));
    // p, pHolder, s, deep and side; q, qHolder and qk.
    EXPECT_EQ(docRefs(*p), 5);
    EXPECT_EQ(docRefs(*q), 3);
}
