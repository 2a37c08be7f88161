/*
 * Builds, edits, searches and takes apart XML trees whose nodes each hold a tag, optional content,
 * optional attributes and an optional child array. A node made by createNewObject is loose;
 * linking it under a parent gives it that parent's document record, and createRoot pairs a first
 * node with a new record that owns the tree. Insertions funnel into linkChild and removals into
 * detachChildAt, which keep the child array, the sibling links, the parent link, the record
 * pointer and the reference totals in step. A record's count must equal the sum of its nodes' own
 * counts, because a count of zero is what permits deletion. Apart from removeFromTree and
 * detachChildAt, the methods here take no lock themselves, so a tree shared between threads has to
 * be locked by the caller.
 */
#include "xml/TreeNode.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/StringPair.h"
#include "core/VornCritSec.h"
#include "core/vnHelpers.h"
#include "xml/AttributeSet.h"
#include "xml/TreeInfo.h"
#include "xml/XmlChars.h"

// Tests m_magic directly, so it works only inside member functions. Void methods pass an empty
// argument, which turns the exit into a plain return. A node that has been destroyed or
// overwritten is reported and the method ends with its failure value.
#define TN_CHECK(failValue)                                                                                  \
    do {                                                                                                     \
        if (m_magic != kAlive) {                                                                             \
            Psdk::badObjectFound(nullptr);                                                                   \
            return failValue;                                                                                \
        }                                                                                                    \
    } while (0)

namespace {

// A null array reads as having no child, which lets methods skip their own test of m_children. The
// result can be null, and loops over children check for that.
inline TreeNode* childAt(const ExtPtrArray* kids, int i)
{
    return kids ? static_cast<TreeNode*>(kids->elementAt(i)) : nullptr;
}

// The lock of a record made a moment ago, which no other thread can reach.
class FreshLock {
public:
    // Tries first, so the usual path never waits; the blocking call is a fallback for a failed
    // try. A null section is accepted because detachChildAt passes its new record even when it
    // could not be allocated.
    explicit FreshLock(VornCritSec* cs) : m_cs(cs)
    {
        if (m_cs && !m_cs->tryEnterCriticalSection())
            m_cs->enterCriticalSection();
    }
    ~FreshLock()
    {
        if (m_cs)
            m_cs->leaveCriticalSection();
    }
    FreshLock(const FreshLock&) = delete;
    FreshLock& operator=(const FreshLock&) = delete;

private:
    VornCritSec* m_cs;
};

// Covers both a node without a record and a record whose magic is no longer kAlive.
inline bool recordOk(const TreeInfo* r)
{
    return r && r->isValid();
}

// Tags are short and most differ in their first bytes: a plain loop beats a
// library strcmp call here, where lookups by tag compare every child.
inline bool sameText(const char* a, const char* b)
{
    // Stops at the first difference or at the end of a. For "td" and "tr" one step is made, then
    // 'd' against 'r' gives false; for "t" and "td" the loop ends at a's terminator, which differs
    // from 'd'.
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Pre-order walk over a subtree with an explicit stack. visit(node) returns
// true to descend into the node's children. False when the stack could not
// grow (the walk is then incomplete).
template <class Visit>
bool walkSubtree(TreeNode* start, Visit visit)
{
    // Having nothing to visit counts as a complete walk.
    if (!start || !start->isValid())
        return true;
    // The start node is visited here and later nodes just before they are pushed, so a frame on
    // the stack stands for a node already visited. A leaf returns here without any allocation.
    if (!visit(start) || !start->m_children || start->m_children->getSize() == 0)
        return true;
    struct Frame {
        TreeNode* node;
        int next;
    };
    try {
        std::vector<Frame> stack;
        stack.reserve(16);
        stack.push_back({start, 0});
        while (!stack.empty()) {
            // This reference dies when push_back below reallocates the vector. That is why next is
            // advanced while reading the child, before the push, and top is not used after it.
            Frame& top = stack.back();
            ExtPtrArray* kids = top.node->m_children;
            if (!kids || top.next >= kids->getSize()) {
                stack.pop_back();
                continue;
            }
            TreeNode* c = childAt(kids, top.next++);
            if (!c || !c->isValid())
                continue;
            if (visit(c) && c->m_children && c->m_children->getSize() > 0)
                stack.push_back({c, 0});
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Deletes a subtree that belongs to no record (its root has no parent).
void deleteLooseSubtree(TreeNode* node)
{
    // A temporary record is made the owner so that the record's destructor frees the nodes with
    // its loop, which uses neither recursion nor memory however deep the subtree is.
    TreeInfo* holder = TreeInfo::createNewObject();
    if (!holder)
        return;
    holder->m_root = node;
    VornObject::deleteObject(holder);
}

} // namespace

// ---- construction ----

TreeNode::TreeNode()
    : m_content(nullptr), m_treeInfo(nullptr), m_tagInline(1), m_cdata(0), m_refCount(0), m_attributes(nullptr),
      m_children(nullptr), m_parent(nullptr), m_nextSibling(nullptr), m_prevSibling(nullptr), m_magic(kAlive)
{
    // Together with m_tagInline set to 1 this makes the tag of a new node an empty string rather
    // than an undefined one.
    std::memset(m_tag.m_inline, 0, sizeof(m_tag.m_inline));
}

// Copies nothing: the result is an empty loose node, whatever the source holds. Use copySubtree to
// duplicate a node with its data and children.
TreeNode::TreeNode(const TreeNode&) : TreeNode() {}

// Frees what the node itself holds and leaves its children alone; whole trees are freed by
// deleting their record, which reaches every node and deletes it singly. It does not unlink the
// node from its parent or siblings either, so a linked node must be detached first.
TreeNode::~TreeNode()
{
    if (m_magic != kAlive)
        return;
    releaseTag();
    if (m_content)
        StringBuffer::deleteSb(m_content);
    m_content = nullptr;
    delete m_attributes;
    m_attributes = nullptr;
    if (m_children) {
        // The child array must not delete its elements along with itself, since the children are
        // owned by the document record and may still be in use.
        m_children->m_ownsObjects = false;
        delete m_children;
    }
    m_children = nullptr;
    m_refCount = 0;
    m_parent = m_nextSibling = m_prevSibling = nullptr;
    m_treeInfo = nullptr;
    m_magic = kDead;
}

// The new node has no parent and no record, so until it is linked or given a record its creator
// must delete it. Null when memory runs out.
TreeNode* TreeNode::createNewObject()
{
    return new (std::nothrow) TreeNode();
}

TreeNode* TreeNode::createRoot(const char* tag)
{
    TreeNode* node = createNewObject();
    if (!node)
        return nullptr;
    // The record is requested only after the tag was stored, so a null rec stands for either
    // failure and the node is the one thing left to clean up.
    TreeInfo* rec = node->setTnTag(tag) ? TreeInfo::createNewObject() : nullptr;
    if (!rec) {
        delete node;
        return nullptr;
    }
    // Both directions are needed: through m_root the record owns and later deletes the node, and
    // through m_treeInfo the node finds its document and its lock.
    rec->m_root = node;
    node->m_treeInfo = rec;
    return node;
}

// Like createRoot, with content. A null content is accepted and leaves the node without a content
// buffer.
TreeNode* TreeNode::createRoot2(const char* tag, const char* content)
{
    TreeNode* node = createNewObject();
    if (!node)
        return nullptr;
    TreeInfo* rec = nullptr;
    if (node->setTnContentUtf8(content) && node->setTnTag(tag))
        rec = TreeInfo::createNewObject();
    if (!rec) {
        delete node;
        return nullptr;
    }
    rec->m_root = node;
    node->m_treeInfo = rec;
    return node;
}

// With a null parent this starts a new document, so the caller then owns a record and not just a
// node. With a parent, the new node goes last among its children and belongs to the parent's
// document.
TreeNode* TreeNode::createNode(TreeNode* parent, const char* tag)
{
    if (!parent)
        return createRoot(tag);
    if (!parent->isValid())
        return nullptr;
    TreeNode* node = createNewObject();
    if (!node)
        return nullptr;
    // A failed append has not linked the node anywhere, so deleting it directly is correct. The
    // reference delta is 0 because nothing refers to a node this new.
    if (!node->setTnTag(tag) || !parent->appendTreeNode(node, 0)) {
        delete node;
        return nullptr;
    }
    return node;
}

TreeNode* TreeNode::createNode2(TreeNode* parent, const char* tag, const char* content)
{
    if (!parent)
        return createRoot2(tag, content);
    if (!parent->isValid())
        return nullptr;
    TreeNode* node = createNewObject();
    if (!node)
        return nullptr;
    if (!node->setTnTag(tag) || !node->setTnContentUtf8(content) || !parent->appendTreeNode(node, 0)) {
        delete node;
        return nullptr;
    }
    return node;
}

// The index is clamped by linkChild, so a negative one inserts first and one past the end appends.
// It plays no part when parent is null.
TreeNode* TreeNode::createNode2i(TreeNode* parent, int index, const char* tag, const char* content)
{
    if (!parent)
        return createRoot2(tag, content);
    if (!parent->isValid())
        return nullptr;
    TreeNode* node = createNewObject();
    if (!node)
        return nullptr;
    if (!node->setTnTag(tag) || !node->setTnContentUtf8(content) || !parent->insertNewNode(index, node, 0)) {
        delete node;
        return nullptr;
    }
    return node;
}

// Child arrays are made on first need, so both a null array and an empty one mean that there are
// no children.
bool TreeNode::ensureChildren()
{
    if (m_children)
        return true;
    m_children = ExtPtrArray::createNewObject();
    return m_children != nullptr;
}

// Takes loose nodes only; a node that already names a record is refused, and the root of another
// document has to come through appendChildTree. On false the node still belongs to the caller.
bool TreeNode::appendTreeNode(TreeNode* node, int refDelta)
{
    TN_CHECK(false);
    if (!node || !node->isValid() || node->m_treeInfo)
        return false;
    return insertNewNode(getNumChildren(), node, refDelta);
}

// The checks keep a node from being its own child or having two parents, either of which would
// break the parent walk and the deletion of the tree.
bool TreeNode::insertNewNode(int index, TreeNode* node, int refDelta)
{
    TN_CHECK(false);
    if (!node || node == this || !node->isValid() || node->m_treeInfo || node->m_parent)
        return false;
    return linkChild(index, node, refDelta);
}

// The common last step of every insertion, used once the caller has checked the node. refDelta is
// the number of references that the arriving subtree brings along.
bool TreeNode::linkChild(int index, TreeNode* node, int refDelta)
{
    if (!ensureChildren())
        return false;
    // The size before insertion. With n = 3, index 7 becomes 3: the previous sibling is child 2
    // and there is no next one, as 4 <= 3 fails. Index 1 gives child 0 as previous and, as next,
    // child 2, which was child 1 before.
    int n = m_children->getSize();
    if (index < 0)
        index = 0;
    if (index > n)
        index = n;
    // The one step that can fail comes before any link is changed, so a failure leaves the tree
    // and the node as they were.
    if (!m_children->insertAt(index, node))
        return false;
    TreeNode* prev = index > 0 ? childAt(m_children, index - 1) : nullptr;
    TreeNode* next = index + 1 <= n ? childAt(m_children, index + 1) : nullptr;
    node->m_prevSibling = prev;
    node->m_nextSibling = next;
    if (prev)
        prev->m_nextSibling = node;
    if (next)
        next->m_prevSibling = node;
    node->m_parent = this;
    TreeInfo* rec = m_treeInfo;
    // Keeps the record's total equal to the sum of its nodes' counts, now that the subtree counts
    // towards it.
    if (recordOk(rec))
        rec->m_refCount += refDelta;
    // Descendants must name the same record as their new ancestor. A leaf is assigned directly,
    // which saves a walk in the frequent case. rec is null when this node is itself loose.
    if (node->m_children && node->m_children->getSize() > 0)
        node->setInfoRecursive(rec);
    else
        node->m_treeInfo = rec;
    return true;
}

bool TreeNode::appendChildTree(TreeInfo* record)
{
    TN_CHECK(false);
    return insertChildTree(getNumChildren(), record);
}

// Moves the whole tree of another record under this node. True is also returned when there is
// nothing to graft: a null or dead record, one without a root, or this node's own record. The
// emptied record is not deleted here and stays with the caller.
bool TreeNode::insertChildTree(int index, TreeInfo* record)
{
    TN_CHECK(false);
    if (!recordOk(record) || !record->m_root || record == m_treeInfo)
        return true;
    // The root must be a real root: alive, without a parent, and not claimed by some other record.
    TreeNode* root = record->m_root;
    if (!root->isValid() || root == this || root->m_parent ||
        (root->m_treeInfo && root->m_treeInfo != record))
        return false;
    // The grafted nodes keep naming their record until each names this one:
    // an Xml object standing on one of them must always find a document to
    // lock (both are locked by the caller), never none, or its release would
    // go uncounted while its reference travels with the record's count.
    if (!linkChild(index, root, record->m_refCount))
        return false;
    // Without this the old record's destructor would delete nodes that now live in this tree. Its
    // count goes to zero too, as linkChild has just added it to this document's record.
    record->m_root = nullptr;
    record->m_refCount = 0;
    return true;
}

// Keeps children sorted by tag bytes and, among equal tags, by content. The scan stops at the
// first larger child, so the result is in order only when the existing children already were.
TreeNode* TreeNode::insertAscending(const char* tag, const char* content)
{
    TN_CHECK(nullptr);
    TreeNode* node = createNewObject();
    if (!node)
        return nullptr;
    if (!node->setTnTag(tag) || (content && !node->setTnContentUtf8(content))) {
        delete node;
        return nullptr;
    }
    // Read back from the node because storing a tag cleans it; the order must follow the tag as
    // stored, not as passed.
    const char* newTag = node->getTag();
    int n = getNumChildren();
    int pos = n;
    for (int i = 0; i < n; ++i) {
        TreeNode* c = childAt(m_children, i);
        if (!c)
            continue;
        int cmp = std::strcmp(c->getTag(), newTag);
        // Among children tagged a, c, c, a new b stops at the first c and gets position 1. A new c
        // with null content passes both equal tags and goes last, since content is compared only
        // when it was given.
        if (cmp > 0 || (cmp == 0 && content && std::strcmp(c->getContent(), content) > 0)) {
            pos = i;
            break;
        }
    }
    if (!insertNewNode(pos, node, 0)) {
        delete node;
        return nullptr;
    }
    return node;
}

// Finds or creates: the first child with this tag and, when a pair is given, this attribute value
// is returned as it is. Otherwise a child without content is inserted in ascending place and
// receives the pair as an attribute.
TreeNode* TreeNode::checkInsertAscending(const char* tag, StringPair* attrPair)
{
    TN_CHECK(nullptr);
    TreeNode* found = getChild(tag, attrPair);
    if (found)
        return found;
    TreeNode* node = insertAscending(tag, nullptr);
    if (node && attrPair) {
        const char* k = attrPair->getKey();
        const char* v = attrPair->getValue();
        node->addAttribute2(k, (unsigned)std::strlen(k), v, (unsigned)std::strlen(v), false, false);
    }
    return node;
}

// The copy is a new document with its own record and id, which the caller must delete. Reference
// counts are not copied, so the new record starts at zero.
TreeNode* TreeNode::copySubtree() const
{
    TN_CHECK(nullptr);
    TreeNode* newRoot = createRoot(getTag());
    if (!newRoot)
        return nullptr;
    // One level of the copy in progress: the source node, its counterpart and the next source
    // child to copy. An explicit stack keeps deep trees from exhausting the call stack.
    struct Pair {
        const TreeNode* src;
        TreeNode* dst;
        int next;
    };
    // Copies everything but the tag and the children: createRoot or createNode sets the tag, and
    // the loop below handles the children.
    auto copyBody = [](const TreeNode* s, TreeNode* d) -> bool {
        d->m_cdata = s->m_cdata;
        if (s->m_content && !d->setContentBytes(s->m_content->getString(), s->m_content->getSize()))
            return false;
        if (s->m_attributes) {
            d->m_attributes = AttributeSet::createNewObject();
            if (!d->m_attributes || !d->m_attributes->copyFrom(*s->m_attributes))
                return false;
        }
        return true;
    };
    bool ok = copyBody(this, newRoot);
    try {
        std::vector<Pair> stack;
        // A child array is created even when the source's is empty, so the copy has an array
        // wherever the source has one.
        if (ok && m_children) {
            if (!newRoot->ensureChildren())
                ok = false;
            else
                stack.push_back({this, newRoot, 0});
        }
        while (ok && !stack.empty()) {
            Pair& top = stack.back();
            const ExtPtrArray* kids = top.src->m_children;
            if (top.next >= kids->getSize()) {
                stack.pop_back();
                continue;
            }
            const TreeNode* s = childAt(kids, top.next++);
            if (!s || !s->isValid())
                continue;
            // Appending in source order preserves the order of siblings, and the new node joins
            // the copy's record at once.
            TreeNode* d = createNode(top.dst, s->getTag());
            if (!d || !copyBody(s, d)) {
                ok = false;
                break;
            }
            if (s->m_children) {
                if (!d->ensureChildren()) {
                    ok = false;
                    break;
                }
                stack.push_back({s, d, 0});
            }
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) {
        // Each node copied so far hangs below newRoot, so deleting the record frees the whole
        // partial copy.
        VornObject::deleteObject(newRoot->m_treeInfo);
        return nullptr;
    }
    return newRoot;
}

// ---- removal and moves ----

TreeInfo* TreeNode::removeFromTree(bool deleteOld)
{
    // Makes this node the root of a document of its own and returns the document it left. Null
    // means that the node had no parent holding it, that the old document was not alive, or that
    // deleteOld applied and the old document has been deleted.
    TN_CHECK(nullptr);
    // The parent links are read under the lock of the document this node is
    // in once the lock is held: the caller may have locked the document the
    // node was in before another thread moved it.
    TreeInfo* held = TreeInfo::lockDocOf(this);
    TreeInfo* old = nullptr;
    bool drop = false;
    TreeNode* parent = m_parent;
    if (parent && parent->isValid() && parent->m_children) {
        // Most removals take the first or the last child: search from both ends.
        ExtPtrArray* kids = parent->m_children;
        // Each round tests one child from either end. With five children and this node at index 3,
        // the first round tests 0 and 4, the second 1 and 3, and the search ends there.
        int lo = 0, hi = kids->getSize() - 1, idx = -1;
        while (lo <= hi) {
            if (childAt(kids, lo) == this) {
                idx = lo;
                break;
            }
            if (childAt(kids, hi) == this) {
                idx = hi;
                break;
            }
            ++lo;
            --hi;
        }
        if (idx >= 0) {
            // The old record must outlive this call because its lock is still held, so deletion is
            // not left to detachChildAt. The decision is made here, while the count cannot change,
            // and carried out below.
            old = parent->detachChildAt(idx, false);
            drop = deleteOld && old && old->m_refCount == 0;
        }
    }
    // The lock is part of the record itself, so it has to be left before the record can be
    // deleted.
    if (held)
        held->leaveCriticalSection();
    if (drop) {
        VornObject::deleteObject(old);
        return nullptr;
    }
    return old;
}

// Cuts child i out and gives it a record of its own. Returns the old record, or null when there is
// no such child, no live record, or it was deleted for lack of references. The caller must have
// checked this node.
TreeInfo* TreeNode::detachChildAt(int i, bool deleteOld)
{
    TreeNode* child = childAt(m_children, i);
    if (!child)
        return nullptr;
    TreeInfo* cur = m_treeInfo;
    TreeInfo* old = recordOk(cur) ? cur : nullptr;
    // Decided under the lock but acted on after the block has ended, since the lock lives inside
    // the record to be deleted.
    bool dropOld = false;
    {
        CritSecExitor lock(old);
        // The neighbours are joined to each other before the child forgets them, so the sibling
        // list stays whole.
        TreeNode* prev = child->m_prevSibling;
        TreeNode* next = child->m_nextSibling;
        if (prev)
            prev->m_nextSibling = next;
        if (next)
            next->m_prevSibling = prev;
        m_children->removeAt(i);
        child->m_prevSibling = nullptr;
        child->m_nextSibling = nullptr;

        // The references held inside the subtree, which have to move from the old record's total
        // to the new one's.
        int sum = child->localRefcountSum();
        TreeInfo* rec = TreeInfo::createNewObject();
        child->m_parent = nullptr;
        // When no record could be made, the child becomes a loose node naming no document;
        // removeChildByIndex handles that case separately.
        if (rec) {
            rec->m_root = child;
            rec->m_refCount = sum;
        }
        // Held while the subtree is pointed at it: an Xml object inside
        // may lock the new document as soon as its node names it. Nobody
        // can hold it yet, so it is taken without waiting (a try, which also
        // keeps this one order, old then new, out of lock-order checks:
        // elsewhere two documents are locked by address).
        FreshLock newLock(rec);
        child->setInfoRecursive(rec);
        // With 5 references in the old document and 2 of them inside the subtree, the old record
        // ends with 3 and the new one with 2. A negative result is cut to zero, the value that
        // allows deletion.
        if (old) {
            old->m_refCount -= sum;
            if (old->m_refCount < 0)
                old->m_refCount = 0;
            dropOld = deleteOld && old->m_refCount == 0;
        }
    }
    if (dropOld) {
        VornObject::deleteObject(old);
        return nullptr;
    }
    return old;
}

// Removes every direct child with exactly this tag, not just the first. Deeper descendants are not
// searched.
void TreeNode::removeChild(const char* tag)
{
    TN_CHECK();
    if (!tag || !m_children)
        return;
    // Last to first, so indexes below the removed one stay valid.
    for (int i = m_children->getSize() - 1; i >= 0; --i) {
        TreeNode* c = childAt(m_children, i);
        if (c && std::strcmp(c->getTag(), tag) == 0)
            removeChildByIndex(i);
    }
}

// Compares the whole content, case included. Since a child without content reads as "", an empty
// string removes the children that have none.
void TreeNode::removeChildWithContent(const char* content)
{
    TN_CHECK();
    if (!content || !m_children)
        return;
    for (int i = m_children->getSize() - 1; i >= 0; --i) {
        TreeNode* c = childAt(m_children, i);
        if (c && std::strcmp(c->getContent(), content) == 0)
            removeChildByIndex(i);
    }
}

// Detaches the child and deletes it unless something in its subtree is still referenced. A
// referenced subtree lives on as its own document, so the objects standing on its nodes stay
// valid.
void TreeNode::removeChildByIndex(int index)
{
    TN_CHECK();
    TreeNode* c = childAt(m_children, index);
    if (!c)
        return;
    // The old document is never deleted here: this node lives in it.
    detachChildAt(index, false);
    TreeInfo* rec = c->m_treeInfo;
    // The child now names the record made by detachChildAt, whose count covers just this subtree.
    if (recordOk(rec)) {
        if (rec->m_refCount == 0)
            VornObject::deleteObject(rec);
    } else if (c->localRefcountSum() == 0) {
        deleteLooseSubtree(c);
    }
}

void TreeNode::removeAllChildren()
{
    TN_CHECK();
    if (!m_children)
        return;
    // Last to first: each removal is then O(1) in the child array.
    for (int i = m_children->getSize() - 1; i >= 0; --i)
        removeChildByIndex(i);
}

// Exchanges tag, content and attributes. Position, children, reference counts and the CDATA flag
// stay with each node, so an object that refers to a node sees new data at the same place in the
// tree.
bool TreeNode::swapNode(TreeNode* other)
{
    TN_CHECK(false);
    if (!other || !other->isValid())
        return false;
    if (other == this)
        return true;
    // Holds this node's tag while it is overwritten. Tags are exchanged by copying because a short
    // one is stored within the node, whereas content and attributes just trade pointers.
    StringBuffer myTag;
    if (!myTag.append(getTag()) || !setTnTag(other->getTag()) || !other->setTnTag(myTag.getString()))
        return false;
    StringBuffer* c = m_content;
    m_content = other->m_content;
    other->m_content = c;
    // An empty content leaves its node without a buffer.
    if (m_content && m_content->getSize() == 0) {
        StringBuffer::deleteSb(m_content);
        m_content = nullptr;
    }
    if (other->m_content && other->m_content->getSize() == 0) {
        StringBuffer::deleteSb(other->m_content);
        other->m_content = nullptr;
    }
    AttributeSet* a = m_attributes;
    m_attributes = other->m_attributes;
    other->m_attributes = a;
    return true;
}

// Exchanges the data and the children of two nodes while the nodes themselves stay where they are.
// Neither may lie inside the other, or the exchange would make a node its own descendant.
bool TreeNode::swapTree(TreeNode* other)
{
    TN_CHECK(false);
    if (!other || !other->isValid())
        return false;
    if (other == this)
        return true;
    if (!swapNode(other))
        return false;
    // Each node keeps an (empty) child array when it had one, and gets one
    // when it receives children.
    int mine = getNumChildren();
    int theirs = other->getNumChildren();
    // With an array on both sides the pointers trade places, which costs the same for any number
    // of children.
    if (m_children && other->m_children) {
        ExtPtrArray* t = m_children;
        m_children = other->m_children;
        other->m_children = t;
    } else if (m_children && mine > 0) {
        ExtPtrArray* fresh = ExtPtrArray::createNewObject();
        if (!fresh)
            return false;
        other->m_children = m_children;
        m_children = fresh;
    } else if (other->m_children && theirs > 0) {
        ExtPtrArray* fresh = ExtPtrArray::createNewObject();
        if (!fresh)
            return false;
        m_children = other->m_children;
        other->m_children = fresh;
    }
    TreeInfo* myRec = m_treeInfo;
    TreeInfo* otherRec = other->m_treeInfo;
    // Within one document the moved nodes already name the right record and its total does not
    // change, so the parent links are all that needs updating.
    bool sameDoc = myRec == otherRec;
    long long sumA = 0, sumB = 0; // A: moved to other, B: moved here
    for (int i = 0; i < getNumChildren(); ++i) {
        TreeNode* c = childAt(m_children, i);
        if (!c)
            continue;
        // Sibling links need no repair, since each group of children moves as a whole and keeps
        // its order.
        c->m_parent = this;
        sumB += c->localRefcountSum();
        if (!sameDoc)
            c->setInfoRecursive(myRec);
    }
    for (int i = 0; i < other->getNumChildren(); ++i) {
        TreeNode* c = childAt(other->m_children, i);
        if (!c)
            continue;
        c->m_parent = other;
        sumA += c->localRefcountSum();
        if (!sameDoc)
            c->setInfoRecursive(otherRec);
    }
    if (!sameDoc) {
        // With a count of 4 in the other record, 3 references moving there and 1 moving here, it
        // becomes 6; this record changes by the opposite amount, from 5 to 3. The counts of the
        // two nodes themselves do not move.
        if (recordOk(otherRec)) {
            long long v = otherRec->m_refCount + sumA - sumB;
            otherRec->m_refCount = v < 0 ? 0 : (int32_t)v;
        }
        if (recordOk(myRec)) {
            long long v = myRec->m_refCount + sumB - sumA;
            myRec->m_refCount = v < 0 ? 0 : (int32_t)v;
        }
    }
    return true;
}

// Renames direct children only. A failure stops the loop, and children renamed before it keep the
// new tag. A null argument changes nothing and counts as success.
bool TreeNode::renameChildTag(const char* oldTag, const char* newTag)
{
    TN_CHECK(false);
    if (!oldTag || !newTag)
        return true;
    int n = getNumChildren();
    for (int i = 0; i < n; ++i) {
        TreeNode* c = childAt(m_children, i);
        if (c && std::strcmp(c->getTag(), oldTag) == 0 && !c->setTnTag(newTag))
            return false;
    }
    return true;
}

// Takes the child array as the true order and rewrites the sibling links from it, passing over
// null slots. With fewer than two children the links are left as they are.
void TreeNode::rebuildChildrenSiblingList()
{
    TN_CHECK();
    int n = getNumChildren();
    if (n < 2)
        return;
    TreeNode* prev = nullptr;
    for (int i = 0; i < n; ++i) {
        TreeNode* c = childAt(m_children, i);
        if (!c)
            continue;
        c->m_prevSibling = prev;
        // Null until the next child, if there is one, fills it in; the last child thus ends the
        // list.
        c->m_nextSibling = nullptr;
        if (prev)
            prev->m_nextSibling = c;
        prev = c;
    }
}

// Points this node and all its descendants at record, which may be null. Reference totals are not
// touched, so callers adjust those themselves.
void TreeNode::setInfoRecursive(TreeInfo* record)
{
    TN_CHECK();
    walkSubtree(this, [record](TreeNode* n) {
        n->m_treeInfo = record;
        return true;
    });
}

// Tells whether this node is a proper ancestor of node, by climbing the parent links; a node is
// not its own predecessor. The cost depends on the depth of node, not on the size of the tree.
bool TreeNode::isPredecessor(const TreeNode* node) const
{
    TN_CHECK(false);
    if (!node || !node->isValid())
        return false;
    for (const TreeNode* p = node->m_parent; p; p = p->m_parent) {
        if (p == this)
            return true;
        if (!p->isValid())
            break;
    }
    return false;
}

// ---- tag and content ----

void TreeNode::releaseTag()
{
    // m_tagInline says which storage is in use, so the heap pointer is read only when the flag is
    // 0. Afterwards the tag is an empty inline string, never a dangling pointer.
    if (!m_tagInline && m_tag.m_heap)
        delete[] m_tag.m_heap;
    m_tagInline = 1;
    std::memset(m_tag.m_inline, 0, sizeof(m_tag.m_inline));
}

bool TreeNode::setTagRaw(const char* tag, unsigned len)
{
    // The length before cleaning decides where the tag lives.
    if (len < kInlineTag) {
        // Cleaned into a separate buffer before the old tag is released, because the source may be
        // this node's own tag. The longest tag kept inline is kInlineTag - 1 bytes, which leaves
        // room for the terminator.
        char tmp[kInlineTag];
        unsigned n = xmlchars::cleanName(tag, len, tmp);
        releaseTag();
        std::memcpy(m_tag.m_inline, tmp, n);
        m_tag.m_inline[n] = 0;
        return true;
    }
    // Allocated before the old tag is given up, so running out of memory leaves the tag unchanged.
    // A long tag stays on the heap even if cleaning shortens it.
    char* heap = new (std::nothrow) char[len + 1];
    if (!heap)
        return false;
    unsigned n = xmlchars::cleanName(tag, len, heap);
    heap[n] = 0;
    releaseTag();
    m_tagInline = 0;
    m_tag.m_heap = heap;
    return true;
}

// The pointer refers to the node's own storage and holds until the tag is next set or the node is
// deleted. Null is returned only for a node that is not alive.
const char* TreeNode::getTag() const
{
    TN_CHECK(nullptr);
    return m_tagInline ? m_tag.m_inline : m_tag.m_heap;
}

bool TreeNode::setTnTag(const char* tag)
{
    TN_CHECK(false);
    if (!tag)
        tag = "";
    return setTagRaw(tag, (unsigned)std::strlen(tag));
}

bool TreeNode::tagEquals(const char* text) const
{
    TN_CHECK(false);
    if (!text)
        return false;
    return std::strcmp(getTag(), text) == 0;
}

// Puts an "A" before a tag that starts with a digit, '-' or '.', none of which may start an XML
// name: "1st" becomes "A1st". Other tags are left alone.
void TreeNode::ensureLegalTagStartChar()
{
    TN_CHECK();
    char c = getTag()[0];
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
        StringBuffer sb;
        if (sb.append("A") && sb.append(getTag()))
            setTagRaw(sb.getString(), sb.getSize());
    }
}

// A live node without content yields "", so callers may compare the result without testing for
// null.
const char* TreeNode::getContent() const
{
    TN_CHECK(nullptr);
    return m_content ? m_content->getString() : "";
}

unsigned TreeNode::getContentSize() const
{
    TN_CHECK(0);
    return m_content ? m_content->getSize() : 0;
}

bool TreeNode::hasContent() const
{
    TN_CHECK(false);
    return m_content && m_content->getSize() > 0;
}

int TreeNode::getContentIntValue() const
{
    TN_CHECK(0);
    return m_content ? m_content->intValue() : 0;
}

// Replaces the content with n bytes, which may lie inside the present content.
bool TreeNode::setContentBytes(const char* bytes, unsigned n)
{
    if (!m_content) {
        m_content = StringBuffer::createNewSB();
        if (!m_content)
            return false;
        // The first block fits the text exactly; growth is geometric after.
        m_content->setExtendSize(0);
    } else {
        const char* cur = m_content->getString();
        // Clearing first would destroy such a source, so it is copied out. With content "abcdef",
        // bytes at offset 2 and n = 3, tmp receives "cde" before the buffer is cleared and
        // refilled. The end position counts as inside too.
        if (bytes >= cur && bytes <= cur + m_content->getSize()) {
            // The new text is (part of) the old one.
            StringBuffer tmp;
            if (!tmp.appendN(bytes, n))
                return false;
            m_content->weakClear();
            return m_content->append(tmp);
        }
        m_content->weakClear();
    }
    return m_content->appendN(bytes, n);
}

// Null empties the content and succeeds, but an existing buffer object stays in place, so
// getContentSb still returns it.
bool TreeNode::setTnContentUtf8(const char* text)
{
    TN_CHECK(false);
    if (!text) {
        if (m_content)
            m_content->weakClear();
        return true;
    }
    return setContentBytes(text, (unsigned)std::strlen(text));
}

bool TreeNode::setTnContentN(const char* bytes, unsigned n)
{
    TN_CHECK(false);
    if (!bytes) {
        if (m_content)
            m_content->weakClear();
        return true;
    }
    return setContentBytes(bytes, n);
}

bool TreeNode::setTnContentUtf8Data(const DataBuffer& data)
{
    TN_CHECK(false);
    return setTnContentN(reinterpret_cast<const char*>(data.getData2()), data.getSize());
}

bool TreeNode::appendTnContent(const char* text)
{
    TN_CHECK(false);
    if (!text || !*text)
        return true;
    return appendTnContentN(text, (unsigned)std::strlen(text));
}

bool TreeNode::appendTnContentN(const char* bytes, unsigned n)
{
    TN_CHECK(false);
    // A run whose first byte is zero is treated as empty, whatever n says, and appending nothing
    // is a success that creates no buffer.
    if (!bytes || n == 0 || bytes[0] == 0)
        return true;
    if (!ensureContentObj())
        return false;
    return m_content->appendN(bytes, n);
}

bool TreeNode::appendTnContentInt(int value)
{
    TN_CHECK(false);
    if (!ensureContentObj())
        return false;
    return m_content->append(value);
}

bool TreeNode::appendTnContentChar(char ch)
{
    TN_CHECK(false);
    if (!ensureContentObj())
        return false;
    return m_content->appendChar(ch);
}

bool TreeNode::appendTnContent(const DataBuffer& data)
{
    TN_CHECK(false);
    if (data.getSize() == 0)
        return true;
    if (!ensureContentObj())
        return false;
    return m_content->append(data);
}

// Gives the node an empty buffer when it has none, so null means that memory ran out or the node
// is not alive. getContentSb, in contrast, also returns null for a node without content. The node
// keeps ownership of the buffer.
StringBuffer* TreeNode::getOrCreateContentSb()
{
    TN_CHECK(nullptr);
    ensureContentObj();
    return m_content;
}

StringBuffer* TreeNode::getContentSb() const
{
    TN_CHECK(nullptr);
    return m_content;
}

bool TreeNode::ensureContentObj()
{
    TN_CHECK(false);
    if (m_content)
        return true;
    m_content = StringBuffer::createNewSB();
    return m_content != nullptr;
}

// Moves the content to the end of out and wipes it here. The wipe happens even if the append
// failed, so after a false result the text is no longer in this node.
bool TreeNode::transferTnContent_sc(StringBuffer& out)
{
    TN_CHECK(false);
    if (!m_content)
        return true;
    bool ok = out.append(*m_content);
    m_content->secureClear();
    return ok;
}

// A node without a content buffer equals nothing, not even "", while one with an emptied buffer
// does equal "". A null text is taken as "".
bool TreeNode::contentEquals(const char* text, bool caseSensitive) const
{
    TN_CHECK(false);
    if (!m_content)
        return false;
    if (!text)
        text = "";
    return caseSensitive ? m_content->equals(text) : m_content->equalsIgnoreCase(text);
}

bool TreeNode::contentMatches(const char* pattern, bool caseSensitive) const
{
    TN_CHECK(false);
    if (!m_content || !pattern)
        return false;
    return wildcardMatch(m_content->getString(), pattern, caseSensitive);
}

bool TreeNode::getCdata() const
{
    TN_CHECK(false);
    return m_cdata != 0;
}

void TreeNode::setCdata(bool flag)
{
    TN_CHECK();
    m_cdata = flag ? 1 : 0;
}

// ---- navigation ----

TreeNode* TreeNode::getParent() const
{
    TN_CHECK(nullptr);
    return m_parent;
}

// Read from the record without climbing the parents. Null for a loose node.
TreeNode* TreeNode::getRoot() const
{
    TN_CHECK(nullptr);
    return recordOk(m_treeInfo) ? m_treeInfo->m_root : nullptr;
}

// Zero means no live document; record ids are handed out from 100 upwards.
uint32_t TreeNode::getTreeId() const
{
    TN_CHECK(0);
    return recordOk(m_treeInfo) ? m_treeInfo->m_treeId : 0;
}

int TreeNode::getNumChildren() const
{
    TN_CHECK(0);
    return m_children ? m_children->getSize() : 0;
}

TreeNode* TreeNode::getChild(int i) const
{
    TN_CHECK(nullptr);
    return childAt(m_children, i);
}

TreeNode* TreeNode::getFirstChild() const
{
    TN_CHECK(nullptr);
    return childAt(m_children, 0);
}

TreeNode* TreeNode::getLastChild() const
{
    TN_CHECK(nullptr);
    return m_children ? childAt(m_children, m_children->getSize() - 1) : nullptr;
}

TreeNode* TreeNode::getPrevSibling() const
{
    TN_CHECK(nullptr);
    return m_prevSibling;
}

TreeNode* TreeNode::getNextSibling() const
{
    TN_CHECK(nullptr);
    return m_nextSibling;
}

// Returns the first direct child with this exact tag that also carries the attribute value when a
// pair is given; a null pair asks for the tag alone.
TreeNode* TreeNode::getChild(const char* tag, const StringPair* attrPair) const
{
    TN_CHECK(nullptr);
    if (!tag)
        return nullptr;
    int n = getNumChildren();
    for (int i = 0; i < n; ++i) {
        TreeNode* c = childAt(m_children, i);
        if (!c || std::strcmp(c->getTag(), tag) != 0)
            continue;
        if (!attrPair || c->hasAttributeWithValue(attrPair))
            return c;
    }
    return nullptr;
}

bool TreeNode::hasChildWithTag(const char* tag) const
{
    return getChild(tag, nullptr) != nullptr;
}

int TreeNode::numChildrenHavingTag(const char* tag) const
{
    TN_CHECK(0);
    if (!tag)
        return 0;
    int count = 0;
    int n = getNumChildren();
    for (int i = 0; i < n; ++i) {
        TreeNode* c = childAt(m_children, i);
        if (c && std::strcmp(c->getTag(), tag) == 0)
            ++count;
    }
    return count;
}

// nth counts from zero among the matching children, not among all of them.
TreeNode* TreeNode::getNthChildWithTag(int nth, const char* tag) const
{
    TN_CHECK(nullptr);
    if (!tag || nth < 0)
        return nullptr;
    int n = getNumChildren();
    for (int i = 0; i < n; ++i) {
        TreeNode* c = childAt(m_children, i);
        // The order of the tests matters: nth is decremented only for a match. With nth = 1 and
        // children td, th, td, the first td lowers it to 0, th leaves it alone and the second td
        // is returned.
        if (c && sameText(c->getTag(), tag) && nth-- == 0)
            return c;
    }
    return nullptr;
}

TreeNode* TreeNode::getNthChildWithContent(int nth, const char* content) const
{
    TN_CHECK(nullptr);
    if (!content || nth < 0)
        return nullptr;
    int n = getNumChildren();
    for (int i = 0; i < n; ++i) {
        TreeNode* c = childAt(m_children, i);
        if (c && std::strcmp(c->getContent(), content) == 0 && nth-- == 0)
            return c;
    }
    return nullptr;
}

TreeNode* TreeNode::getNthChildExact(int nth, const char* tag, const char* content) const
{
    TN_CHECK(nullptr);
    if (!tag || nth < 0)
        return nullptr;
    // Null content asks for children with empty content here, whereas getNthChildWithContent finds
    // nothing for null.
    if (!content)
        content = "";
    int n = getNumChildren();
    for (int i = 0; i < n; ++i) {
        TreeNode* c = childAt(m_children, i);
        if (c && std::strcmp(c->getTag(), tag) == 0 && std::strcmp(c->getContent(), content) == 0 && nth-- == 0)
            return c;
    }
    return nullptr;
}

// The tag must match exactly, while the attribute's value is tested against a pattern. The first
// child meeting both is returned.
TreeNode* TreeNode::getChildWithAttr(const char* tag, const char* attrName, const char* valuePattern) const
{
    TN_CHECK(nullptr);
    if (!tag)
        return nullptr;
    int n = getNumChildren();
    for (int i = 0; i < n; ++i) {
        TreeNode* c = childAt(m_children, i);
        if (c && std::strcmp(c->getTag(), tag) == 0 && c->hasMatchingAttribute(attrName, valuePattern))
            return c;
    }
    return nullptr;
}

bool TreeNode::hasChildWithContent(const char* content) const
{
    return getNthChildWithContent(0, content) != nullptr;
}

bool TreeNode::hasChildWithTagAndContent(const char* tag, const char* content) const
{
    TN_CHECK(false);
    // Rejected here because getNthChildExact would read null as a search for empty content.
    if (!content)
        return false;
    return getNthChildExact(0, tag, content) != nullptr;
}

// ---- attributes ----

int TreeNode::getNumAttributes() const
{
    // The attribute set is created with the first attribute added, so a null pointer simply means
    // none; the readers below answer 0 or false in that case.
    TN_CHECK(0);
    return m_attributes ? m_attributes->numAttributes() : 0;
}

bool TreeNode::getAttributeName(int i, StringBuffer& out) const
{
    TN_CHECK(false);
    return m_attributes && m_attributes->getAttributeName(i, out);
}

bool TreeNode::getAttributeValue(int i, StringBuffer& out) const
{
    TN_CHECK(false);
    return m_attributes && m_attributes->getAttributeValue(i, out);
}

bool TreeNode::getAttributePair(int i, StringBuffer& name, StringBuffer& value) const
{
    TN_CHECK(false);
    return m_attributes && m_attributes->getAttribute(i, name, value);
}

bool TreeNode::getAttributeValue(const char* name, StringBuffer& out) const
{
    TN_CHECK(false);
    return m_attributes && m_attributes->getAttributeValue(name, out);
}

bool TreeNode::hasAttribute(const char* name) const
{
    TN_CHECK(false);
    return m_attributes && m_attributes->hasAttribute(name);
}

bool TreeNode::hasAttributeWithValue(const char* name, const char* value) const
{
    TN_CHECK(false);
    return m_attributes && m_attributes->hasAttrWithValue(name, value);
}

bool TreeNode::hasAttributeWithValue(const StringPair* pair) const
{
    TN_CHECK(false);
    if (!pair)
        return false;
    return m_attributes && m_attributes->hasAttrWithValue(pair->getKey(), pair->getValue());
}

bool TreeNode::hasMatchingAttribute(const char* name, const char* pattern) const
{
    TN_CHECK(false);
    return m_attributes && m_attributes->hasMatchingAttribute(name, pattern);
}

void TreeNode::removeAttribute(const char* name)
{
    TN_CHECK();
    if (m_attributes)
        m_attributes->removeAttribute(name);
}

void TreeNode::removeAllAttributes()
{
    TN_CHECK();
    if (m_attributes)
        m_attributes->clear();
}

// Cleans the caller's name buffer in place, so nameSb may come back changed. The attribute set is
// created here when the node has none.
bool TreeNode::addAttributeSb(StringBuffer& nameSb, const char* value, unsigned valueLen, bool preventDuplicates,
                              bool lowercaseNames)
{
    TN_CHECK(false);
    // Source and target are the same buffer, after which the unused tail is cut off: if 6 of 8
    // bytes are kept, the name is shortened by 2.
    unsigned n = xmlchars::cleanName(nameSb.getString(), nameSb.getSize(), nameSb.pCharAt(0));
    nameSb.shorten(nameSb.getSize() - n);
    // A name made only of illegal characters cannot be written back.
    if (n == 0)
        return true;
    char c = nameSb.charAt(0);
    // These characters cannot start an XML name, so "2x" is stored as "A2x", the same repair that
    // ensureLegalTagStartChar makes for tags.
    if ((c >= '0' && c <= '9') || c == '.' || c == '-') {
        if (!nameSb.prepend("A"))
            return false;
    }
    if (!m_attributes) {
        m_attributes = AttributeSet::createNewObject();
        if (!m_attributes)
            return false;
    }
    // The flags are settings of the set, not of one attribute, so they are set anew before each
    // addition to keep an earlier call's choice from applying.
    m_attributes->setPreventDuplicates(preventDuplicates);
    m_attributes->setLowercaseNames(lowercaseNames);
    return m_attributes->addAttributeSb(nameSb, value, valueLen);
}

// Works on a copy of the name, as addAttributeSb rewrites the buffer it is given. An empty name
// adds nothing and counts as success.
bool TreeNode::addAttribute2(const char* name, unsigned nameLen, const char* value, unsigned valueLen,
                             bool preventDuplicates, bool lowercaseNames)
{
    TN_CHECK(false);
    if (!name || nameLen == 0)
        return true;
    StringBuffer sb;
    if (!sb.appendN(name, nameLen))
        return false;
    return addAttributeSb(sb, value, valueLen, preventDuplicates, lowercaseNames);
}

bool TreeNode::updateAttribute2(const char* name, unsigned nameLen, const char* value, unsigned valueLen,
                                bool preventDuplicates, bool lowercaseNames)
{
    TN_CHECK(false);
    if (!name || nameLen == 0)
        return true;
    StringBuffer sb;
    if (!sb.appendN(name, nameLen))
        return false;
    if (!m_attributes) {
        m_attributes = AttributeSet::createNewObject();
        if (!m_attributes)
            return false;
    }
    // The existing attribute goes first, so the addition replaces its value even when duplicates
    // are allowed.
    m_attributes->removeAttribute(sb.getString());
    m_attributes->setPreventDuplicates(preventDuplicates);
    m_attributes->setLowercaseNames(lowercaseNames);
    return m_attributes->addAttributeSb(sb, value, valueLen);
}

bool TreeNode::copyAttributes(const TreeNode* source)
{
    TN_CHECK(false);
    removeAllAttributes();
    if (!source || !source->isValid() || source == this)
        return source == this;
    const AttributeSet* from = source->m_attributes;
    const int n = from ? from->numAttributes() : 0;
    StringBuffer name, value;
    bool ok = true;
    // Walked in order: reading pair i by its index would sum the lengths of
    // all pairs before it.
    unsigned offset = 0;
    for (int i = 0; i < n; ++i) {
        if (!from->nextAttribute(i, offset, name, value))
            break;
        // Names that are blank after trimming are skipped and do not count as a failure.
        name.trim2();
        if (name.getSize() == 0)
            continue;
        // A pair that cannot be added makes the result false, but the remaining pairs are still
        // copied.
        if (!addAttributeSb(name, value.getString(), value.getSize(), false, false))
            ok = false;
    }
    return ok;
}

// ---- reference counting ----

bool TreeNode::incTreeRefCount()
{
    // Counts the reference twice, on the node and in the record's total. The total answers at once
    // whether a document is in use, and the node's count lets its share follow when the subtree
    // moves. False means that there was no live record to count in, though the node's own count
    // has risen.
    TN_CHECK(false);
    ++m_refCount;
    if (recordOk(m_treeInfo)) {
        ++m_treeInfo->m_refCount;
        return true;
    }
    return false;
}

// Undoes one incTreeRefCount and never deletes anything; acting on a total of zero is up to the
// caller. Neither count goes below zero, and a count already at zero is reported as false.
bool TreeNode::decTreeRefCount()
{
    TN_CHECK(false);
    bool recOk = true;
    // Having no record at all is not an error, since the reference was then counted on the node
    // alone.
    if (m_treeInfo) {
        if (m_treeInfo->isValid() && m_treeInfo->m_refCount > 0)
            --m_treeInfo->m_refCount;
        else
            recOk = false;
    }
    if (m_refCount > 0) {
        --m_refCount;
        return recOk;
    }
    return false;
}

int TreeNode::getTreeRefCount() const
{
    TN_CHECK(0);
    return recordOk(m_treeInfo) ? m_treeInfo->m_refCount : 0;
}

// Checks the rule that insertions, removals and swaps maintain: the node counts over the whole
// document add up to the record's total. It walks every node, so its cost grows with the tree.
bool TreeNode::verifyRefCounts() const
{
    TN_CHECK(false);
    if (!recordOk(m_treeInfo) || !m_treeInfo->m_root)
        return false;
    return m_treeInfo->m_root->localRefcountSum() == m_treeInfo->m_refCount;
}

// Adds the counts of this node and all its descendants. The const_cast is needed because the
// shared walk takes a mutable node; the visitor here only reads.
int TreeNode::localRefcountSum() const
{
    TN_CHECK(0);
    long long sum = 0;
    walkSubtree(const_cast<TreeNode*>(this), [&sum](TreeNode* n) {
        sum += n->m_refCount;
        return true;
    });
    return (int)sum;
}
