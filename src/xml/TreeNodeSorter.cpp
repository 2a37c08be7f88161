#include "xml/TreeNodeSorter.h"

#include <cstring>

#include "core/StringBuffer.h"
#include "core/vnHelpers.h"
#include "xml/TreeNode.h"

namespace {

const TreeNode* slotNode(const void* slot)
{
    if (!slot)
        return nullptr;
    const TreeNode* n = *static_cast<TreeNode* const*>(slot);
    return (n && n->isValid()) ? n : nullptr;
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int compareInts(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }

// A record key as a decimal integer: leading white space and a sign are
// accepted, anything else reads as 0.
int keyIntValue(const TreeNode* node)
{
    const char* p = node->getContent();
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    return vnIntValue(p);
}

}  // namespace

TreeNodeSorter::TreeNodeSorter()
    : m_caseInsensitive(true), m_ascending(true), m_attrName(nullptr), m_childTag(nullptr)
{
}

TreeNodeSorter::~TreeNodeSorter()
{
    m_attrName = nullptr;
    m_childTag = nullptr;
}

int TreeNodeSorter::compareText(const char* a, const char* b) const
{
    if (!a)
        a = "";
    if (!b)
        b = "";
    if (!m_caseInsensitive)
        return sign(std::strcmp(a, b));
    // strcasecmp order: ASCII letters folded to lower case, bytes unsigned.
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
}

bool TreeNodeSorter::attrValue(const TreeNode* node, StringBuffer& out) const
{
    out.clear();
    if (!node || !m_attrName)
        return false;
    return node->getAttributeValue(m_attrName, out);
}

int TreeNodeSorter::qsortCompare(int mode, const void* a, const void* b)
{
    const TreeNode* na = slotNode(a);
    const TreeNode* nb = slotNode(b);
    if (!na || !nb)
        return 0;

    if (mode == kByRecordContent || mode == kByRecordContentInt || mode == kByRecordAttribute) {
        if (!m_childTag)
            return 0;
        na = na->getChild(m_childTag, nullptr);
        nb = nb->getChild(m_childTag, nullptr);
        // A record without the key child is equal to every other record.
        if (!na || !nb)
            return 0;
    }

    switch (mode) {
    case kByTag:
    case kByContent:
    case kByRecordContent: {
        int r = (mode == kByTag) ? compareText(na->getTag(), nb->getTag())
                                 : compareText(na->getContent(), nb->getContent());
        return m_ascending ? r : -r;
    }
    case kByAttribute:
    case kByRecordAttribute: {
        StringBuffer va, vb;
        attrValue(na, va);
        attrValue(nb, vb);
        return m_ascending ? compareText(va.getString(), vb.getString())
                           : compareText(vb.getString(), va.getString());
    }
    case kByRecordContentInt: {
        int r = compareInts(keyIntValue(na), keyIntValue(nb));
        return m_ascending ? r : -r;
    }
    case kByAttributeInt: {
        StringBuffer va, vb;
        attrValue(na, va);
        attrValue(nb, vb);
        int r = compareInts(va.intValue(), vb.intValue());
        return m_ascending ? -r : r;
    }
    default:
        return 0;
    }
}
