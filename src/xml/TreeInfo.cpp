#include "xml/TreeInfo.h"

#include <atomic>
#include <new>
#include <thread>

#include "xml/TreeNode.h"

namespace {

std::atomic<uint32_t> g_nextTreeId{100};

// Per-thread guard slots naming the records a thread is about to lock.
// Slots are never freed: a thread that ends hands its slot to the next.
// A fixed set needs no allocation; more are allocated when many threads
// work on documents at once.
// A cache line each: every Xml call writes its thread's slot.
struct alignas(64) GuardSlot {
    std::atomic<TreeInfo*> doc[2];
    std::atomic<bool> inUse;
    GuardSlot* next;
};

constexpr int kFixedSlots = 64;
GuardSlot g_fixedSlots[kFixedSlots];
std::atomic<GuardSlot*> g_extraSlots{nullptr};
std::atomic<unsigned> g_barrier{0};

bool claim(GuardSlot& s)
{
    bool expected = false;
    return !s.inUse.load(std::memory_order_relaxed) &&
           s.inUse.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
}

GuardSlot* claimSlot()
{
    for (GuardSlot& s : g_fixedSlots)
        if (claim(s))
            return &s;
    for (GuardSlot* s = g_extraSlots.load(std::memory_order_acquire); s; s = s->next)
        if (claim(*s))
            return s;
    GuardSlot* s = new (std::nothrow) GuardSlot();
    if (!s)
        return nullptr;
    s->doc[0].store(nullptr, std::memory_order_relaxed);
    s->doc[1].store(nullptr, std::memory_order_relaxed);
    s->inUse.store(true, std::memory_order_relaxed);
    GuardSlot* head = g_extraSlots.load(std::memory_order_relaxed);
    do {
        s->next = head;
    } while (!g_extraSlots.compare_exchange_weak(head, s, std::memory_order_release, std::memory_order_relaxed));
    return s;
}

struct ThreadSlot {
    GuardSlot* slot = nullptr;
    ~ThreadSlot()
    {
        if (!slot)
            return;
        slot->doc[0].store(nullptr, std::memory_order_release);
        slot->doc[1].store(nullptr, std::memory_order_release);
        slot->inUse.store(false, std::memory_order_release);
        slot = nullptr;
    }
};

thread_local ThreadSlot t_slot;

GuardSlot* mySlot()
{
    GuardSlot* s = t_slot.slot;
    if (s)
        return s;
    // Only when every slot is taken and memory has run out: wait for a
    // thread to end.
    while (!(s = claimSlot()))
        std::this_thread::yield();
    t_slot.slot = s;
    return s;
}

bool guards(const GuardSlot& s, const TreeInfo* rec)
{
    return s.doc[0].load(std::memory_order_seq_cst) == rec || s.doc[1].load(std::memory_order_seq_cst) == rec;
}

// Returns once no thread guards rec. Called when rec is no longer any
// node's document of an Xml object, so no new guard on it can hold.
void waitUntilUnguarded(const TreeInfo* rec)
{
    // Full barrier (a read-modify-write, which thread sanitizers model):
    // the move that took the last node out of rec is ordered before the
    // slots are read, as a reader's guard is before its second read.
    g_barrier.fetch_add(1, std::memory_order_seq_cst);
    for (GuardSlot& s : g_fixedSlots)
        while (guards(s, rec))
            std::this_thread::yield();
    for (GuardSlot* s = g_extraSlots.load(std::memory_order_acquire); s; s = s->next)
        while (guards(*s, rec))
            std::this_thread::yield();
}

} // namespace

TreeInfo* TreeInfo::guardDocOf(const TreeNode* node, int slot)
{
    if (!node || slot < 0 || slot > 1)
        return nullptr;
    std::atomic<TreeInfo*>& g = mySlot()->doc[slot];
    TreeInfo* rec = node->m_treeInfo.load(std::memory_order_acquire);
    for (;;) {
        if (!rec) {
            g.store(nullptr, std::memory_order_release);
            return nullptr;
        }
        // The guard must be visible before the pointer is read again: a
        // record freed in between is then no longer the node's.
        g.store(rec, std::memory_order_seq_cst);
        TreeInfo* again = node->m_treeInfo.load(std::memory_order_seq_cst);
        if (again == rec)
            return rec;
        rec = again;
    }
}

void TreeInfo::unguard(int slot)
{
    if (slot < 0 || slot > 1)
        return;
    GuardSlot* s = t_slot.slot;
    if (s)
        s->doc[slot].store(nullptr, std::memory_order_release);
}

TreeInfo* TreeInfo::lockDocOf(const TreeNode* node)
{
    if (!node)
        return nullptr;
    for (;;) {
        TreeInfo* rec = guardDocOf(node, 0);
        if (!rec || !rec->isValid()) {
            unguard(0);
            return nullptr;
        }
        rec->enterCriticalSection();
        // Stable now: moving the node out of rec needs rec's lock.
        if (node->m_treeInfo.load(std::memory_order_relaxed) == rec) {
            unguard(0);
            return rec;
        }
        rec->leaveCriticalSection();
        unguard(0);
    }
}

uint32_t TreeInfo::nextTreeId()
{
    return g_nextTreeId.fetch_add(1, std::memory_order_relaxed);
}

TreeInfo::TreeInfo()
    : m_magic(kAlive), m_emitBom(0), m_root(nullptr), m_treeId(nextTreeId()), m_refCount(0)
{
    m_styleSheets.m_ownsObjects = true;
}

TreeInfo::~TreeInfo()
{
    // A thread whose node was just moved out of this document may still be
    // about to lock it.
    waitUntilUnguarded(this);
    deleteTreeNodes();
    m_magic = kDead;
    m_root = nullptr;
}

TreeInfo* TreeInfo::createNewObject()
{
    return new (std::nothrow) TreeInfo();
}

void TreeInfo::deleteTreeNodes()
{
    TreeNode* root = m_root;
    m_root = nullptr;
    if (!root || !root->isValid())
        return;
    // Depth-first, taking each child out of its parent's array before
    // descending, so every node is reached once and going back up follows
    // the parent link that was just set. Needs no memory, whatever the depth.
    root->m_parent = nullptr;
    TreeNode* node = root;
    while (node) {
        ExtPtrArray* kids = node->m_children;
        if (kids && kids->getSize() > 0) {
            TreeNode* child = static_cast<TreeNode*>(kids->pop());
            if (child && child->isValid() && child != node) {
                child->m_parent = node;
                node = child;
            }
            continue;
        }
        TreeNode* up = (node == root) ? nullptr : node->m_parent;
        delete node;
        node = up;
    }
}

void TreeInfo::appendStyleInfoToString(StringBuffer& out) const
{
    int n = m_styleSheets.getSize();
    for (int i = 0; i < n; ++i) {
        const AttributeSet* set = static_cast<const AttributeSet*>(m_styleSheets.elementAt(i));
        if (!set)
            continue;
        out.append("<?xml-stylesheet");
        set->appendXml(out);
        out.append(" ?>\r\n");
    }
}
