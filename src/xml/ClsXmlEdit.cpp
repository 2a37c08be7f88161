// ClsXml editing: tag, content and attributes of the current node, new
// children, child contents by tag, removing, extracting and moving subtrees,
// swapping and copying nodes. The document lock is held across each change.
#include "xml/ClsXml.h"
#include "xml/ClsXmlFrame.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "xml/AttributeSet.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

namespace {

inline const char* nz(const char* s)
{
    return s ? s : "";
}

// Tags of created children: trimmed, inner spaces as '_' (the tag setter
// then drops what a tag may not hold).
void childTag(const char* tag, StringBuffer& out)
{
    out.append(nz(tag));
    out.trim2();
    out.replaceCharAnsi(' ', '_');
}

// Appends a child made from the caller's tag (cleaned as above) and content.
TreeNode* appendChildNode(TreeNode* parent, const char* tag, const char* content)
{
    StringBuffer t;
    childTag(tag, t);
    return TreeNode::createNode2(parent, t.getString(), nz(content));
}

void decimal(int v, StringBuffer& out)
{
    out.clear();
    out.append(v);
}

// Integer value plus n with 32-bit wrap-around.
int wrapAdd(int a, int n)
{
    return (int)(uint32_t)((uint32_t)a + (uint32_t)n);
}

TreeNode* firstChildWithTag(TreeNode* node, const char* tag)
{
    return node->getNthChildWithTag(0, nz(tag));
}

// The list's own duplicate and case rules; a list made here allows
// duplicates and keeps the case of names.
void listRules(TreeNode* node, bool& preventDup, bool& lowercase)
{
    AttributeSet* set = node->getAttributeSet();
    preventDup = set && set->getPreventDuplicates();
    lowercase = set && set->getLowercaseNames();
}

bool addCleanAttribute(TreeNode* node, const char* name, const char* value)
{
    StringBuffer nameSb;
    if (!nameSb.append(nz(name)))
        return false;
    nameSb.trim2();
    value = nz(value);
    bool dup, lower;
    listRules(node, dup, lower);
    return node->addAttributeSb(nameSb, value, (unsigned)std::strlen(value), dup, lower);
}

bool replaceAttribute(TreeNode* node, const char* name, const char* value)
{
    value = nz(value);
    bool dup, lower;
    listRules(node, dup, lower);
    return node->updateAttribute2(name, (unsigned)std::strlen(name), value, (unsigned)std::strlen(value), dup,
                                  lower);
}

// After a detachment made under its lock: the document the node left is
// deleted when no Xml object remains on it.
void dropIfUnreferenced(TreeInfo* old)
{
    if (!old || !old->isValid())
        return;
    int remaining;
    {
        CritSecExitor lock(old);
        remaining = old->m_refCount;
    }
    if (remaining == 0)
        VornObject::deleteObject(old);
}

// Detaches node (not a root) into a document of its own, under the lock of
// the document it is in; returns the former document, still alive.
TreeInfo* detachKeepingOld(TreeNode* node)
{
    if (!node->getParent())
        return nullptr;
    // The document is read, locked and checked as one step: another thread
    // may be moving this subtree and freeing the document it leaves.
    TreeInfo* old = TreeInfo::lockDocOf(node);
    if (!old)
        return nullptr;
    TreeInfo* result = node->getParent() ? node->removeFromTree(false) : nullptr;
    old->leaveCriticalSection();
    return result;
}

} // namespace

// ---- the current node ----

bool ClsXml::put_Tag(XString& tag)
{
    return put_TagUtf8(tag.getUtf8());
}

bool ClsXml::put_TagUtf8(const char* tag)
{
    XML_INTERNAL_FRAME(false);
    return m_tree->setTnTag(nz(tag));
}

bool ClsXml::put_Content(XString& content)
{
    return put_ContentUtf8(content.getUtf8());
}

bool ClsXml::put_ContentUtf8(const char* content)
{
    XML_INTERNAL_FRAME(false);
    return m_tree->setTnContentUtf8(content);
}

bool ClsXml::put_ContentInt(int value)
{
    StringBuffer sb;
    decimal(value, sb);
    return put_ContentUtf8(sb.getString());
}

bool ClsXml::put_Cdata(bool flag)
{
    XML_INTERNAL_FRAME(false);
    m_tree->setCdata(flag);
    return true;
}

bool ClsXml::AppendToContent(XString& text)
{
    XML_PUBLIC_FRAME("AppendToContent", false);
    return m_tree->appendTnContent(text.getUtf8());
}

bool ClsXml::AddToContent(int n)
{
    XML_PUBLIC_FRAME("AddToContent", false);
    StringBuffer sb;
    decimal(wrapAdd(m_tree->getContentIntValue(), n), sb);
    return m_tree->setTnContentUtf8(sb.getString());
}

// ---- new children ----

// The methods creating a child and returning an object on it allocate the
// object first (Spare), before any lock: its constructor takes its own lock,
// which must never nest in the document lock, and no child is created when
// the object cannot be made.

ClsXml* ClsXml::NewChild(XString& tag, XString& content)
{
    Spare spare;
    XML_PUBLIC_FRAME("NewChild", nullptr);
    if (!spare.ok())
        return nullptr;
    return spare.bind(*this, appendChildNode(m_tree, tag.getUtf8(), content.getUtf8()));
}

ClsXml* ClsXml::newChild(const char* tag, const char* content)
{
    Spare spare;
    XML_INTERNAL_FRAME(nullptr);
    if (!spare.ok())
        return nullptr;
    return spare.bind(*this, appendChildNode(m_tree, tag, content));
}

bool ClsXml::NewChild2(XString& tag, XString& content)
{
    XML_PUBLIC_FRAME("NewChild2", false);
    return appendNewChild2(tag.getUtf8(), content.getUtf8());
}

bool ClsXml::appendNewChild2(const char* tag, const char* content)
{
    XML_INTERNAL_FRAME(false);
    return appendChildNode(m_tree, tag, content) != nullptr;
}

bool ClsXml::NewChildInt2(XString& tag, int value)
{
    XML_PUBLIC_FRAME("NewChildInt2", false);
    StringBuffer sb;
    decimal(value, sb);
    return appendNewChild2(tag.getUtf8(), sb.getString());
}

ClsXml* ClsXml::NewChildBefore(int index, XString& tag, XString& content)
{
    Spare spare;
    XML_PUBLIC_FRAME("NewChildBefore", nullptr);
    if (!spare.ok())
        return nullptr;
    int n = m_tree->getNumChildren();
    StringBuffer t;
    childTag(tag.getUtf8(), t);
    int pos = index > n ? n : (index < 0 ? 0 : index);
    return spare.bind(*this, TreeNode::createNode2i(m_tree, pos, t.getString(), content.getUtf8()));
}

ClsXml* ClsXml::NewChildAfter(int index, XString& tag, XString& content)
{
    Spare spare;
    XML_PUBLIC_FRAME("NewChildAfter", nullptr);
    if (!spare.ok())
        return nullptr;
    int n = m_tree->getNumChildren();
    StringBuffer t;
    childTag(tag.getUtf8(), t);
    int pos;
    if (index >= n - 1)
        pos = n;
    else
        pos = (index < 0 ? 0 : index) + 1;
    if (pos > n)
        pos = n;
    return spare.bind(*this, TreeNode::createNode2i(m_tree, pos, t.getString(), content.getUtf8()));
}

ClsXml* ClsXml::FindOrAddNewChild(XString& tag)
{
    Spare spare;
    XML_PUBLIC_FRAME("FindOrAddNewChild", nullptr);
    if (!spare.ok())
        return nullptr;
    TreeNode* c = firstChildWithTag(m_tree, tag.getUtf8());
    if (!c)
        c = appendChildNode(m_tree, tag.getUtf8(), "");
    return spare.bind(*this, c);
}

ClsXml* ClsXml::createChildUtf8(StringBuffer& tag, StringBuffer& content)
{
    Spare spare;
    XML_INTERNAL_FRAME(nullptr);
    if (!spare.ok())
        return nullptr;
    return spare.bind(*this, TreeNode::createNode2(m_tree, tag.getString(), content.getString()));
}

bool ClsXml::createChildUtf8_2(StringBuffer& tag, StringBuffer& content)
{
    XML_INTERNAL_FRAME(false);
    return TreeNode::createNode2(m_tree, tag.getString(), content.getString()) != nullptr;
}

ClsXml* ClsXml::createChildAtUtf8(int index, const char* tag, const char* content)
{
    Spare spare;
    XML_INTERNAL_FRAME(nullptr);
    if (!spare.ok())
        return nullptr;
    int n = m_tree->getNumChildren();
    int pos = index < 0 ? 0 : (index > n ? n : index);
    return spare.bind(*this, TreeNode::createNode2i(m_tree, pos, nz(tag), nz(content)));
}

// ---- contents of children by tag ----

void ClsXml::UpdateChildContent(XString& tag, XString& content)
{
    XML_PUBLIC_FRAME("UpdateChildContent", );
    updateChildContent(tag.getUtf8(), content.getUtf8());
}

bool ClsXml::updateChildContent(const char* tag, const char* content)
{
    XML_INTERNAL_FRAME(false);
    StringBuffer t;
    t.append(nz(tag));
    t.trim2();
    TreeNode* c = firstChildWithTag(m_tree, t.getString());
    if (c)
        return c->setTnContentUtf8(nz(content));
    return appendNewChild2(t.getString(), content);
}

void ClsXml::UpdateChildContentInt(XString& tag, int value)
{
    XML_PUBLIC_FRAME("UpdateChildContentInt", );
    updateChildContentInt(tag.getUtf8(), value);
}

bool ClsXml::updateChildContentInt(const char* tag, int value)
{
    StringBuffer sb;
    decimal(value, sb);
    return updateChildContent(tag, sb.getString());
}

bool ClsXml::updateChildContentBool(const char* tag, bool value)
{
    return updateChildContent(tag, value ? "1" : "0");
}

bool ClsXml::AddToChildContent(XString& tag, int n)
{
    XML_PUBLIC_FRAME("AddToChildContent", false);
    StringBuffer sb;
    TreeNode* c = firstChildWithTag(m_tree, tag.getUtf8());
    if (c) {
        decimal(wrapAdd(c->getContentIntValue(), n), sb);
        return c->setTnContentUtf8(sb.getString());
    }
    decimal(n, sb);
    return appendNewChild2(tag.getUtf8(), sb.getString());
}

// ---- attributes ----

bool ClsXml::AddAttribute(XString& name, XString& value)
{
    XML_PUBLIC_FRAME("AddAttribute", false);
    return addCleanAttribute(m_tree, name.getUtf8(), value.getUtf8());
}

bool ClsXml::addAttribute(const char* name, const char* value)
{
    XML_INTERNAL_FRAME(false);
    return addCleanAttribute(m_tree, name, value);
}

bool ClsXml::AddAttributeInt(XString& name, int value)
{
    XML_PUBLIC_FRAME("AddAttributeInt", false);
    StringBuffer sb;
    decimal(value, sb);
    return addCleanAttribute(m_tree, name.getUtf8(), sb.getString());
}

bool ClsXml::addAttributeInt(const char* name, int value)
{
    XML_INTERNAL_FRAME(false);
    StringBuffer sb;
    decimal(value, sb);
    return addCleanAttribute(m_tree, name, sb.getString());
}

bool ClsXml::UpdateAttribute(XString& name, XString& value)
{
    XML_PUBLIC_FRAME("UpdateAttribute", false);
    return replaceAttribute(m_tree, name.getUtf8(), value.getUtf8());
}

bool ClsXml::updateAttribute(const char* name, const char* value, LogBase&)
{
    XML_INTERNAL_FRAME(false);
    if (!name)
        return false;
    return replaceAttribute(m_tree, name, value);
}

bool ClsXml::UpdateAttributeInt(XString& name, int value)
{
    XML_PUBLIC_FRAME("UpdateAttributeInt", false);
    const char* n = name.getUtf8();
    if (!*n)
        return false;
    StringBuffer sb;
    decimal(value, sb);
    return replaceAttribute(m_tree, n, sb.getString());
}

bool ClsXml::updateAttributeInt(const char* name, int value, LogBase&)
{
    XML_INTERNAL_FRAME(false);
    if (!name)
        return false;
    StringBuffer sb;
    decimal(value, sb);
    return replaceAttribute(m_tree, name, sb.getString());
}

bool ClsXml::AddOrUpdateAttribute(XString& name, XString& value)
{
    XML_PUBLIC_FRAME("AddOrUpdateAttribute", false);
    const char* n = name.getUtf8();
    if (m_tree->hasAttribute(n))
        return replaceAttribute(m_tree, n, value.getUtf8());
    return addCleanAttribute(m_tree, n, value.getUtf8());
}

bool ClsXml::AddOrUpdateAttributeI(XString& name, int value)
{
    XML_PUBLIC_FRAME("AddOrUpdateAttributeI", false);
    const char* n = name.getUtf8();
    StringBuffer sb;
    decimal(value, sb);
    if (m_tree->hasAttribute(n))
        return replaceAttribute(m_tree, n, sb.getString());
    return addCleanAttribute(m_tree, n, sb.getString());
}

bool ClsXml::AddToAttribute(XString& name, int n)
{
    XML_PUBLIC_FRAME("AddToAttribute", false);
    const char* nm = name.getUtf8();
    StringBuffer value;
    if (m_tree->getAttributeValue(nm, value)) {
        int v = value.intValue();
        decimal(wrapAdd(v, n), value);
        replaceAttribute(m_tree, nm, value.getString());
    } else {
        decimal(n, value);
        addCleanAttribute(m_tree, nm, value.getString());
    }
    return true;
}

bool ClsXml::RemoveAttribute(XString& name)
{
    XML_PUBLIC_FRAME("RemoveAttribute", false);
    return removeAttribute(name.getUtf8());
}

bool ClsXml::removeAttribute(const char* name)
{
    XML_INTERNAL_FRAME(false);
    StringBuffer n;
    n.append(nz(name));
    n.trim2();
    m_tree->removeAttribute(n.getString());
    return true;
}

bool ClsXml::RemoveAllAttributes()
{
    XML_PUBLIC_FRAME("RemoveAllAttributes", false);
    m_tree->removeAllAttributes();
    return true;
}

// ---- removing and extracting ----

void ClsXml::RemoveChild(XString& tag)
{
    XML_PUBLIC_FRAME("RemoveChild", );
    m_tree->removeChild(tag.getUtf8());
}

void ClsXml::removeChild(const char* tag)
{
    XML_INTERNAL_FRAME();
    m_tree->removeChild(nz(tag));
}

void ClsXml::RemoveChildByIndex(int index)
{
    XML_PUBLIC_FRAME("RemoveChildByIndex", );
    if (index >= 0 && index < m_tree->getNumChildren())
        m_tree->removeChildByIndex(index);
}

void ClsXml::RemoveChildWithContent(XString& content)
{
    XML_PUBLIC_FRAME("RemoveChildWithContent", );
    m_tree->removeChildWithContent(content.getUtf8());
}

void ClsXml::RemoveAllChildren()
{
    XML_PUBLIC_FRAME("RemoveAllChildren", );
    m_tree->removeAllChildren();
}

void ClsXml::removeAllChildren()
{
    XML_INTERNAL_FRAME();
    m_tree->removeAllChildren();
}

void ClsXml::RemoveFromTree()
{
    CritSecExitor objLock(this);
    LogContextExitor ctx(this, "RemoveFromTree");
    if (!assert_m_tree(m_log))
        return;
    // The old document's lock is left before the document may be deleted.
    TreeInfo* old = detachKeepingOld(m_tree);
    dropIfUnreferenced(old);
}

// Extraction pins the child (so the detached document counts the result's
// reference) and makes the object after the locks are left; should that
// fail, releasing the pin deletes the detached subtree.

ClsXml* ClsXml::ExtractChildByIndex(int index)
{
    return fromPinned([&]() -> Pinned {
        CritSecExitor objLock(this);
        LogContextExitor ctx(this, "ExtractChildByIndex");
        if (!assert_m_tree(m_log))
            return Pinned();
        CritSecExitor docLock(docCs());
        Pinned p = pin(index < 0 ? nullptr : m_tree->getChild(index));
        // This object stays on the old document, which therefore lives on.
        if (p.node)
            detachKeepingOld(p.node);
        return p;
    }());
}

ClsXml* ClsXml::ExtractChildByName(XString& tag, XString& attrName, XString& attrValue)
{
    return fromPinned([&]() -> Pinned {
        CritSecExitor objLock(this);
        LogContextExitor ctx(this, "ExtractChildByName");
        if (!assert_m_tree(m_log))
            return Pinned();
        return pinExtracted(tag.getUtf8(), attrName.getUtf8(), attrValue.getUtf8());
    }());
}

ClsXml* ClsXml::extractChildByName(const char* tag, const char* attrName, const char* attrValue)
{
    return fromPinned(pinExtracted(tag, attrName, attrValue));
}

ClsXml::Pinned ClsXml::pinExtracted(const char* tag, const char* attrName, const char* attrValue)
{
    CritSecExitor objLock(this);
    if (!assert_m_tree())
        return Pinned();
    StringBuffer t, a;
    t.append(nz(tag));
    t.trim2();
    a.append(nz(attrName));
    a.trim2();
    TreeNode* found = nullptr;
    TreeInfo* old = nullptr;
    Pinned p;
    {
        CritSecExitor docLock(docCs());
        if (a.getSize() == 0) {
            found = firstChildWithTag(m_tree, t.getString());
        } else {
            // Breadth-first from the current node itself.
            try {
                std::vector<TreeNode*> queue;
                queue.push_back(m_tree);
                for (size_t head = 0; head < queue.size() && !found; ++head) {
                    TreeNode* n = queue[head];
                    if (std::strcmp(n->getTag(), t.getString()) == 0 &&
                        n->hasMatchingAttribute(a.getString(), nz(attrValue))) {
                        found = n;
                        break;
                    }
                    int count = n->getNumChildren();
                    for (int i = 0; i < count; ++i) {
                        TreeNode* c = n->getChild(i);
                        if (c && c->isValid())
                            queue.push_back(c);
                    }
                }
            } catch (const std::bad_alloc&) {
                m_log.LogError("Memory allocation failed.");
                return Pinned();
            }
        }
        p = pin(found);
        if (!p.node)
            return Pinned();
        old = detachKeepingOld(found);
    }
    // The current node itself may have gone with the subtree, leaving the
    // rest of the old document without any Xml object.
    dropIfUnreferenced(old);
    return p;
}

// ---- moving subtrees ----

bool ClsXml::AddChildTree(ClsXml& tree)
{
    LockPair objects(this, &tree);
    LogContextExitor ctx(this, "AddChildTree");
    return addChildTree(-1, tree, m_log);
}

bool ClsXml::InsertChildTreeBefore(int index, ClsXml& tree)
{
    LockPair objects(this, &tree);
    LogContextExitor ctx(this, "InsertChildTreeBefore");
    return addChildTree(index, tree, m_log);
}

bool ClsXml::InsertChildTreeAfter(int index, ClsXml& tree)
{
    LockPair objects(this, &tree);
    LogContextExitor ctx(this, "InsertChildTreeAfter");
    // index + 1 without overflow; a negative result appends.
    return addChildTree(index == 0x7FFFFFFF ? index : index + 1, tree, m_log);
}

bool ClsXml::addChildTreeOld(int index, ClsXml& tree, LogBase& log)
{
    return addChildTree(index, tree, log);
}

bool ClsXml::addChildTree(int index, ClsXml& tree, LogBase&)
{
    if (&tree == this)
        return false;
    LockPair objects(this, &tree);
    if (!assert_m_tree() || !tree.assert_m_tree())
        return false;
    TreeNode* a = m_tree;
    TreeNode* b = tree.m_tree;
    if (a == b)
        return false;
    {
        LockPair docs(docCs(), tree.docCs());
        if (a->m_treeInfo == b->m_treeInfo && b->isPredecessor(a))
            return false;
    }
    // Detach B's node into a document of its own, under B's document lock
    // alone; a root already heads its own.
    if (b->getParent()) {
        TreeInfo* old = detachKeepingOld(b);
        dropIfUnreferenced(old);
    }
    TreeInfo* sub = nullptr;
    bool ok;
    {
        // B's document is taken through the checked lock and read again
        // under it: it must still be the document B heads.
        LockPair docs(docCs(), tree.docCs());
        sub = b->m_treeInfo;
        if (!sub || !sub->isValid() || sub->m_root != b)
            return false;
        int n = a->getNumChildren();
        int pos = (index < 0 || index > n) ? n : index;
        ok = a->insertChildTree(pos, sub);
    }
    if (ok && sub->m_root == nullptr)
        VornObject::deleteObject(sub);
    return ok;
}

// ---- swapping and copying ----

bool ClsXml::SwapNode(ClsXml& other)
{
    LockPair objects(this, &other);
    LogContextExitor ctx(this, "SwapNode");
    if (!assert_m_tree(m_log))
        return false;
    if (&other == this)
        return true;
    if (!other.assert_m_tree(m_log))
        return false;
    LockPair docs(docCs(), other.docCs());
    return m_tree->swapNode(other.m_tree);
}

bool ClsXml::SwapTree(ClsXml& other)
{
    LockPair objects(this, &other);
    LogContextExitor ctx(this, "SwapTree");
    if (!assert_m_tree(m_log))
        return false;
    if (&other == this)
        return true;
    if (!other.assert_m_tree(m_log))
        return false;
    LockPair docs(docCs(), other.docCs());
    TreeNode* b = other.m_tree;
    if (b == m_tree)
        return true;
    if (m_tree->isPredecessor(b) || b->isPredecessor(m_tree))
        return false;
    return m_tree->swapTree(b);
}

void ClsXml::Copy(ClsXml& other)
{
    LockPair objects(this, &other);
    LogContextExitor ctx(this, "Copy");
    if (!assert_m_tree(m_log))
        return;
    if (&other == this || !other.m_tree || !other.m_tree->isValid())
        return;
    LockPair docs(docCs(), other.docCs());
    TreeNode* src = other.m_tree;
    if (src == m_tree)
        return;
    m_tree->setTnTag(src->getTag());
    m_tree->setTnContentUtf8(src->getContent());
    m_tree->copyAttributes(src);
}
