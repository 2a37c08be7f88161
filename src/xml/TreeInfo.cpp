#include "xml/TreeInfo.h"

#include <atomic>
#include <new>

#include "core/SharedDocGuard.h"
#include "xml/TreeNode.h"

namespace {

std::atomic<uint32_t> g_nextTreeId{100};

} // namespace

TreeInfo* TreeInfo::guardDocOf(const TreeNode* node, int slot)
{
    return node ? SharedDocGuard::guard(node->m_treeInfo.atom(), slot) : nullptr;
}

void TreeInfo::unguard(int slot)
{
    SharedDocGuard::unguard(slot);
}

TreeInfo* TreeInfo::lockDocOf(const TreeNode* node)
{
    return node ? SharedDocGuard::lock(node->m_treeInfo.atom()) : nullptr;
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
    SharedDocGuard::waitUntilUnguarded(this);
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

unsigned TreeInfo::appendStyleInfoToString(StringBuffer& out) const
{
    unsigned replaced = 0;
    int n = m_styleSheets.getSize();
    for (int i = 0; i < n; ++i) {
        const AttributeSet* set = static_cast<const AttributeSet*>(m_styleSheets.elementAt(i));
        if (!set)
            continue;
        out.append("<?xml-stylesheet");
        replaced += set->appendXml(out);
        out.append(" ?>\r\n");
    }
    return replaced;
}
