// Subtree searches, content accumulation and child sorting of TreeNode.
// Every walk is breadth-first with two FIFO queues, so neither deep nor
// wide documents touch the call stack.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/vnHelpers.h"
#include "frame/vnQueue.h"
#include "xml/TreeNode.h"
#include "xml/TreeNodeSorter.h"

#define TN_CHECK(failValue)                                                                                  \
    do {                                                                                                     \
        if (m_magic != kAlive) {                                                                             \
            Psdk::badObjectFound(nullptr);                                                                   \
            return failValue;                                                                                \
        }                                                                                                    \
    } while (0)

namespace {

enum class Visit { Descend, SkipChildren, Stop };

// Level-order walk starting with start itself. The first queue holds the
// nodes still to visit; the second the visited nodes whose children are to
// be queued once the first runs empty. visit(node) decides whether the
// node's children are walked. False when a queue could not grow.
template <class F>
bool walkLevelOrder(TreeNode* start, F visit)
{
    if (!start || !start->isValid())
        return true;
    _vnQueue toVisit;
    _vnQueue withChildren;
    if (!toVisit.push(start))
        return false;
    for (;;) {
        while (toVisit.hasObjects()) {
            TreeNode* node = static_cast<TreeNode*>(toVisit.pop());
            if (!node || !node->isValid())
                continue;
            Visit v = visit(node);
            if (v == Visit::Stop)
                return true;
            if (v == Visit::Descend && node->getNumChildren() > 0 && !withChildren.push(node))
                return false;
        }
        if (!withChildren.hasObjects())
            return true;
        TreeNode* parent = static_cast<TreeNode*>(withChildren.pop());
        int n = parent ? parent->getNumChildren() : 0;
        for (int i = 0; i < n; ++i) {
            TreeNode* c = parent->getChild(i);
            if (c && c->isValid() && !toVisit.push(c))
                return false;
        }
    }
}

// The first node after `after` (or from the start when after is null) that
// passes test.
template <class T>
TreeNode* searchAfter(TreeNode* start, const TreeNode* after, T test)
{
    bool testing = (after == nullptr);
    TreeNode* found = nullptr;
    walkLevelOrder(start, [&](TreeNode* node) {
        if (!testing) {
            if (node == after)
                testing = true;
            return Visit::Descend;
        }
        if (test(node)) {
            found = node;
            return Visit::Stop;
        }
        return Visit::Descend;
    });
    return found;
}

// True when tag equals one of the '|'-separated pieces of list; an empty
// piece (for instance after a trailing '|') matches an empty tag.
bool inBarList(const char* list, const char* tag)
{
    if (!list || !tag)
        return false;
    size_t tagLen = std::strlen(tag);
    const char* p = list;
    for (;;) {
        const char* bar = std::strchr(p, '|');
        size_t len = bar ? static_cast<size_t>(bar - p) : std::strlen(p);
        if (len == tagLen && std::memcmp(p, tag, len) == 0)
            return true;
        if (!bar)
            return false;
        p = bar + 1;
    }
}

bool accumulate(TreeNode* start, const char* tag, StringBuffer& out, const char* skipTags)
{
    // The tag is trimmed of white space; empty or "*" takes every node.
    StringBuffer t;
    if (tag && !t.append(tag))
        return false;
    t.trim2();
    bool all = t.getSize() == 0 || t.equals("*");
    bool first = true;
    bool ok = true;
    bool walked = walkLevelOrder(start, [&](TreeNode* node) {
        if (all || std::strcmp(node->getTag(), t.getString()) == 0) {
            if (!first && !out.appendChar(' '))
                ok = false;
            first = false;
            StringBuffer* c = node->getContentSb();
            if (c && !out.append(*c))
                ok = false;
            if (!ok)
                return Visit::Stop;
        }
        return (skipTags && inBarList(skipTags, node->getTag())) ? Visit::SkipChildren : Visit::Descend;
    });
    return ok && walked;
}

void sortChildren(TreeNode* node, int mode, TreeNodeSorter& sorter)
{
    if (!node->m_children)
        return;
    node->m_children->sortExtArray(mode, sorter);
    node->rebuildChildrenSiblingList();
}

}  // namespace

TreeNode* TreeNode::searchForTag(const TreeNode* after, const char* tag)
{
    TN_CHECK(nullptr);
    if (!tag)
        return nullptr;
    return searchAfter(this, after, [tag](TreeNode* n) { return std::strcmp(n->getTag(), tag) == 0; });
}

TreeNode* TreeNode::searchForAttribute(const TreeNode* after, const char* tag, const char* attrName,
                                       const char* valuePattern)
{
    TN_CHECK(nullptr);
    if (!tag || !attrName)
        return nullptr;
    return searchAfter(this, after, [=](TreeNode* n) {
        return std::strcmp(n->getTag(), tag) == 0 && n->hasMatchingAttribute(attrName, valuePattern);
    });
}

TreeNode* TreeNode::searchForMatchingNode(const TreeNode* after, const char* tag, const char* contentPattern)
{
    TN_CHECK(nullptr);
    if (!tag || !contentPattern)
        return nullptr;
    return searchAfter(this, after, [=](TreeNode* n) {
        return std::strcmp(n->getTag(), tag) == 0 && wildcardMatch(n->getContent(), contentPattern, true);
    });
}

TreeNode* TreeNode::searchAllForMatchingNode(const TreeNode* after, const char* contentPattern)
{
    TN_CHECK(nullptr);
    if (!contentPattern)
        return nullptr;
    return searchAfter(this, after,
                       [=](TreeNode* n) { return wildcardMatch(n->getContent(), contentPattern, true); });
}

TreeNode* TreeNode::searchExactAttrAndContent(const TreeNode* after, const char* tag, const char* attrName,
                                              const char* attrValue, const char* content)
{
    TN_CHECK(nullptr);
    if (!tag || !attrName || !attrValue || !content)
        return nullptr;
    return searchAfter(this, after, [=](TreeNode* n) {
        StringBuffer* c = n->getContentSb();
        return c && std::strcmp(n->getTag(), tag) == 0 && n->hasAttributeWithValue(attrName, attrValue) &&
               c->equals(content);
    });
}

TreeNode* TreeNode::nextMatchingRecord(const char* tag, const char* contentPattern)
{
    TN_CHECK(nullptr);
    if (!tag || !contentPattern)
        return nullptr;
    for (TreeNode* rec = this; rec && rec->isValid(); rec = rec->getNextSibling()) {
        TreeNode* key = rec->getChild(tag, nullptr);
        if (key && wildcardMatch(key->getContent(), contentPattern, true))
            return rec;
    }
    return nullptr;
}

bool TreeNode::accumulateTagContent(const char* tag, StringBuffer& out, const char* skipTags)
{
    TN_CHECK(false);
    return accumulate(this, tag, out, skipTags);
}

bool TreeNode::accumulateContent(StringBuffer& out, const char* skipTags)
{
    TN_CHECK(false);
    return accumulate(this, nullptr, out, skipTags);
}

void TreeNode::getAllContent(StringBuffer& out, char separator)
{
    TN_CHECK();
    bool appended = false;
    walkLevelOrder(this, [&](TreeNode* node) {
        StringBuffer* c = node->getContentSb();
        if ((c && !out.append(*c)) || !out.appendChar(separator))
            return Visit::Stop;
        appended = true;
        return Visit::Descend;
    });
    // Only a separator this call wrote is taken off again.
    if (appended && out.getSize() > 0)
        out.shorten(1);
}

bool TreeNode::accumulateBase64Content(DataBuffer& out, ExtPtrArray* externals)
{
    TN_CHECK(false);
    bool ok = true;
    bool walked = walkLevelOrder(this, [&](TreeNode* node) {
        StringBuffer* c = node->getContentSb();
        if (c && c->getSize() >= 8) {
            // Long parts are inline data; a bad decode here is not fatal.
            out.appendEncoded(c->getString(), "base64");
            return Visit::Descend;
        }
        if (externals && node->hasAttributeWithValue("src", "ext")) {
            int idx = c ? c->intValue() : 0;
            DataBuffer* ext = (idx >= 0 && idx < externals->getSize())
                                  ? static_cast<DataBuffer*>(externals->elementAt(idx))
                                  : nullptr;
            if (ext && !out.append(*ext)) {
                ok = false;
                return Visit::Stop;
            }
            return Visit::Descend;
        }
        if (!out.appendEncoded(c ? c->getString() : "", "base64")) {
            ok = false;
            return Visit::Stop;
        }
        return Visit::Descend;
    });
    return ok && walked;
}

void TreeNode::sortByTag(bool ascending, bool caseInsensitive)
{
    TN_CHECK();
    TreeNodeSorter s;
    s.m_ascending = ascending;
    s.m_caseInsensitive = caseInsensitive;
    sortChildren(this, TreeNodeSorter::kByTag, s);
}

void TreeNode::sortByContent(bool ascending, bool caseInsensitive)
{
    TN_CHECK();
    TreeNodeSorter s;
    s.m_ascending = ascending;
    s.m_caseInsensitive = caseInsensitive;
    sortChildren(this, TreeNodeSorter::kByContent, s);
}

void TreeNode::sortByAttribute(const char* attrName, bool ascending, bool caseInsensitive)
{
    TN_CHECK();
    TreeNodeSorter s;
    s.m_ascending = ascending;
    s.m_caseInsensitive = caseInsensitive;
    s.m_attrName = attrName;
    sortChildren(this, TreeNodeSorter::kByAttribute, s);
}

void TreeNode::sortByAttributeInt(const char* attrName, bool ascending)
{
    TN_CHECK();
    TreeNodeSorter s;
    s.m_ascending = ascending;
    s.m_attrName = attrName;
    sortChildren(this, TreeNodeSorter::kByAttributeInt, s);
}

void TreeNode::sortRecordsByContent(const char* childTag, bool ascending, bool caseInsensitive)
{
    TN_CHECK();
    TreeNodeSorter s;
    s.m_ascending = ascending;
    s.m_caseInsensitive = caseInsensitive;
    s.m_childTag = childTag;
    sortChildren(this, TreeNodeSorter::kByRecordContent, s);
}

void TreeNode::sortRecordsByContentInt(const char* childTag, bool ascending)
{
    TN_CHECK();
    TreeNodeSorter s;
    s.m_ascending = ascending;
    s.m_childTag = childTag;
    sortChildren(this, TreeNodeSorter::kByRecordContentInt, s);
}

void TreeNode::sortRecordsByAttribute(const char* childTag, const char* attrName, bool ascending,
                                      bool caseInsensitive)
{
    TN_CHECK();
    TreeNodeSorter s;
    s.m_ascending = ascending;
    s.m_caseInsensitive = caseInsensitive;
    s.m_childTag = childTag;
    s.m_attrName = attrName;
    sortChildren(this, TreeNodeSorter::kByRecordAttribute, s);
}
