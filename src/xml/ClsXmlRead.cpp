// ClsXml reading: tag, content and attributes of the current node, children
// by position, tag, content and attribute, and the breadth-first tag lookup.
// Nothing here changes the document (except the wiping transfer).
#include "xml/ClsXml.h"
#include "xml/ClsXmlFrame.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "core/vnHelpers.h"
#include "frame/LogBase.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

// New-object forms: the target's reference is taken under the locks and the
// object is made after they are left, so its lock never nests in the
// document lock. The target expression is evaluated inside the frame.
namespace {

// Returned by the pointer methods when there is nothing to point at.
const char kEmpty[] = "";

// Turns null into "", so strcmp and the tree lookups get a real C string; strcmp on a null pointer
// is undefined.
inline const char* nz(const char* s)
{
    return s ? s : "";
}

// Tag and name arguments of the trimming lookups lose spaces, TABs, CRs and
// LFs at both ends.
struct Trimmed {
    // Owns the trimmed copy. The pointer from get() points into this buffer, so a caller keeps the
    // Trimmed as a named local until the lookup has finished.
    StringBuffer sb;
    explicit Trimmed(const char* s)
    {
        sb.append(nz(s));
        sb.trim2();
    }
    const char* get() const { return sb.getString(); }
};

// Index 0 counts among the children with this tag, not among all children. The result can be null
// and most callers test it; node itself is used unchecked, so m_tree must be known to be set
// before the call.
TreeNode* firstChildWithTag(TreeNode* node, const char* tag)
{
    return node->getNthChildWithTag(0, nz(tag));
}

// The text result of a small getter, emptied first: its memory is kept for
// the next value (a secure one is wiped, as clear does).
void emptyOut(XString& out)
{
    if (out.secure)
        out.clear();
    else
        out.weakClear();
}

// A node's text appended straight into the UTF-8 store, byte for byte.
bool appendText(XString& out, const char* text)
{
    // Null or empty text counts as success. A child that exists but holds nothing therefore gives
    // true with an empty out, and false from the callers below means that there is no such child
    // or that the append failed.
    if (!text || !*text)
        return true;
    return out.getUtf8Sb_rw().append(text);
}

} // namespace

// ---- the current node ----

bool ClsXml::get_Tag(XString& out)
{
    // The object's lock is taken first and the document's second. Keep that order: two threads
    // taking the pair in opposite orders could wait on each other for good. The document lock is
    // asked for after the tree check, once there is a node to read.
    CritSecExitor objLock(this);
    out.clear();
    if (!assert_m_tree())
        return false;
    CritSecExitor docLock(docCs());
    return out.appendUtf8(m_tree->getTag());
}

bool ClsXml::get_Tag(StringBuffer& out)
{
    CritSecExitor objLock(this);
    out.clear();
    if (!assert_m_tree())
        return false;
    CritSecExitor docLock(docCs());
    return out.append(m_tree->getTag());
}

// The pointer comes from the node and no copy is made here. The locks are left on return, so a
// caller must use or copy the text before the document can change. The result is "" rather than
// null when there is nothing to return.
const char* ClsXml::get_Tag()
{
    XML_INTERNAL_FRAME(kEmpty);
    const char* t = m_tree->getTag();
    return t ? t : kEmpty;
}

// Exact comparison: case counts and the argument is not trimmed, so "item " does not equal the tag
// "item".
bool ClsXml::TagEquals(XString& tag)
{
    XML_PUBLIC_FRAME("TagEquals", false);
    return std::strcmp(m_tree->getTag(), tag.getUtf8()) == 0;
}

// A null tag is compared as "", so it matches just a node whose tag is empty.
bool ClsXml::tagEquals(const char* tag)
{
    XML_INTERNAL_FRAME(false);
    return std::strcmp(m_tree->getTag(), nz(tag)) == 0;
}

const char* ClsXml::get_Content()
{
    XML_INTERNAL_FRAME(kEmpty);
    const char* c = m_tree->getContent();
    return c ? c : kEmpty;
}

// Clears out before the tree check, so a failed call leaves no earlier text behind. A node without
// a content store is a success with an empty result.
bool ClsXml::get_Content(XString& out)
{
    CritSecExitor objLock(this);
    out.clear();
    if (!assert_m_tree())
        return false;
    CritSecExitor docLock(docCs());
    StringBuffer* c = m_tree->getContentSb();
    return !c || out.appendSbUtf8(*c);
}

// Differs from the XString form in not clearing out. A caller that reuses one buffer over several
// nodes has to clear it itself: after a node holding "A", a node with no content returns true and
// the buffer still reads "A".
bool ClsXml::get_Content(StringBuffer& out)
{
    XML_INTERNAL_FRAME(false);
    StringBuffer* c = m_tree->getContentSb();
    // No content leaves the caller's text in place.
    if (!c || c->getSize() == 0)
        return true;
    return out.setString(*c);
}

int ClsXml::get_ContentInt()
{
    XML_INTERNAL_FRAME(0);
    return m_tree->getContentIntValue();
}

int ClsXml::get_ContentSize()
{
    XML_INTERNAL_FRAME(0);
    return (int)m_tree->getContentSize();
}

bool ClsXml::contentEquals(const char* text)
{
    XML_INTERNAL_FRAME(false);
    return std::strcmp(m_tree->getContent(), nz(text)) == 0;
}

bool ClsXml::ContentMatches(XString& pattern, bool caseSensitive)
{
    XML_PUBLIC_FRAME("ContentMatches", false);
    return m_tree->contentMatches(pattern.getUtf8(), caseSensitive);
}

bool ClsXml::get_Cdata()
{
    XML_INTERNAL_FRAME(false);
    return m_tree->getCdata();
}

int ClsXml::get_NumChildren()
{
    XML_INTERNAL_FRAME(0);
    return m_tree->getNumChildren();
}

int ClsXml::get_NumAttributes()
{
    XML_INTERNAL_FRAME(0);
    return m_tree->getNumAttributes();
}

// ---- attributes ----

bool ClsXml::GetAttrValue(XString& name, XString& out)
{
    // Cleared ahead of the frame, so that out is empty even when the frame returns early.
    out.clear();
    XML_PUBLIC_FRAME("GetAttrValue", false);
    StringBuffer sb;
    // The helper opens a frame of its own while this one is still open, so the nesting relies on
    // locks that the same thread may take again. It also does the trimming of the name.
    if (!getAttrValue(name.getUtf8(), sb))
        return false;
    return out.appendSbUtf8(sb);
}

// Looks the name up after trimming it. out is cleared a second time when the lookup fails, so
// nothing the lookup may have written reaches a caller that ignores the result.
bool ClsXml::getAttrValue(const char* name, StringBuffer& out)
{
    out.clear();
    XML_INTERNAL_FRAME(false);
    Trimmed n(name);
    if (!m_tree->getAttributeValue(n.get(), out)) {
        out.clear();
        return false;
    }
    return true;
}

int ClsXml::GetAttrValueInt(XString& name)
{
    XML_PUBLIC_FRAME("GetAttrValueInt", 0);
    return getAttrValueInt(name.getUtf8());
}

// A missing attribute gives 0, the same as a stored "0". Where the difference matters, ask for the
// text with getAttrValue and test its result.
int ClsXml::getAttrValueInt(const char* name)
{
    XML_INTERNAL_FRAME(0);
    StringBuffer sb;
    if (!getAttrValue(name, sb))
        return 0;
    return sb.intValue();
}

// The name is passed on as written, while getAttrValue trims it first. A name with blanks around
// it can therefore get different answers from the two.
bool ClsXml::HasAttribute(XString& name)
{
    XML_PUBLIC_FRAME("HasAttribute", false);
    return m_tree->hasAttribute(name.getUtf8());
}

bool ClsXml::HasAttrWithValue(XString& name, XString& value)
{
    XML_PUBLIC_FRAME("HasAttrWithValue", false);
    return m_tree->hasAttributeWithValue(name.getUtf8(), value.getUtf8());
}

bool ClsXml::hasAttrWithValue(const char* name, const char* value)
{
    XML_INTERNAL_FRAME(false);
    return m_tree->hasAttributeWithValue(nz(name), nz(value));
}

// The helper's result is not tested because it reports success for an index outside the list too.
// With two attributes, index 2 gives true and an empty name, so a loop over names must be bounded
// by get_NumAttributes and not by this result.
bool ClsXml::GetAttributeName(int index, XString& out)
{
    out.clear();
    XML_PUBLIC_FRAME("GetAttributeName", false);
    StringBuffer sb;
    getAttributeName(index, sb);
    return out.appendSbUtf8(sb);
}

bool ClsXml::getAttributeName(int index, StringBuffer& out)
{
    out.clear();
    XML_INTERNAL_FRAME(false);
    // An index out of range is not a failure: the name is just empty.
    if (!m_tree->getAttributeName(index, out))
        out.clear();
    return true;
}

// Here an index outside the list does fail, unlike in GetAttributeName. out is then empty, having
// been cleared before the frame.
bool ClsXml::GetAttributeValue(int index, XString& out)
{
    out.clear();
    XML_PUBLIC_FRAME("GetAttributeValue", false);
    StringBuffer sb;
    if (!getAttributeValue(index, sb))
        return false;
    return out.appendSbUtf8(sb);
}

bool ClsXml::getAttributeValue(int index, StringBuffer& out)
{
    out.clear();
    XML_INTERNAL_FRAME(false);
    if (!m_tree->getAttributeValue(index, out)) {
        out.clear();
        return false;
    }
    return true;
}

// Gives 0 for an index without an attribute, which looks the same as a stored "0".
int ClsXml::GetAttributeValueInt(int index)
{
    XML_PUBLIC_FRAME("GetAttributeValueInt", 0);
    StringBuffer sb;
    if (!getAttributeValue(index, sb))
        return 0;
    return sb.intValue();
}

// ---- children by position ----

bool ClsXml::GetChildTag(int index, XString& out)
{
    // Emptied before the frame, so text from an earlier call cannot be taken for this child's tag
    // when the call fails.
    emptyOut(out);
    XML_PUBLIC_FRAME("GetChildTag", false);
    TreeNode* c = m_tree->getChild(index);
    // A null child, as for a position that does not exist, gives false; an existing child with an
    // empty tag gives true.
    return c && appendText(out, c->getTag());
}

bool ClsXml::GetChildTagByIndex(int index, XString& out)
{
    emptyOut(out);
    XML_PUBLIC_FRAME("GetChildTagByIndex", false);
    TreeNode* c = m_tree->getChild(index);
    return c && appendText(out, c->getTag());
}

// Hands out the child's own tag pointer without copying it. As with get_Tag, use it before the
// document changes.
const char* ClsXml::getChildTagPtr(int index)
{
    XML_INTERNAL_FRAME(kEmpty);
    TreeNode* c = m_tree->getChild(index);
    return c ? c->getTag() : kEmpty;
}

bool ClsXml::GetChildContent(int index, XString& out)
{
    emptyOut(out);
    XML_PUBLIC_FRAME("GetChildContent", false);
    TreeNode* c = m_tree->getChild(index);
    return c && appendText(out, c->getContent());
}

bool ClsXml::GetChildContentByIndex(int index, XString& out)
{
    emptyOut(out);
    XML_PUBLIC_FRAME("GetChildContentByIndex", false);
    TreeNode* c = m_tree->getChild(index);
    return c && appendText(out, c->getContent());
}

// The pointer form spares a copy, but the text still belongs to the child: it must be used before
// that child's content is changed or the child is removed. A position without a child gives "".
const char* ClsXml::getChildContentPtr(int index)
{
    XML_INTERNAL_FRAME(kEmpty);
    TreeNode* c = m_tree->getChild(index);
    return c ? c->getContent() : kEmpty;
}

// Test the result before reading out: with no such child, or a child without attributes, out is
// not touched and keeps what it held. It is emptied when the child has attributes but the lookup
// at attrIndex fails.
bool ClsXml::GetChildAttributeByIndex(int childIndex, int attrIndex, StringBuffer& out)
{
    XML_PUBLIC_FRAME("GetChildAttributeByIndex", false);
    TreeNode* c = m_tree->getChild(childIndex);
    if (!c || c->getNumAttributes() == 0)
        return false;
    if (!c->getAttributeValue(attrIndex, out)) {
        out.clear();
        return false;
    }
    return true;
}

// ---- values of the first child having a tag ----

bool ClsXml::GetChildContent(XString& tag, XString& out)
{
    emptyOut(out);
    XML_PUBLIC_FRAME("GetChildContent", false);
    // The tag is used as given, without the trimming that GetChildWithTag does, and the first
    // match decides even when a later child with the same tag has more content.
    TreeNode* c = firstChildWithTag(m_tree, tag.getUtf8());
    return c && appendText(out, c->getContent());
}

// A missing child gives false and an empty out. unserializeInt ignores the result and depends on
// that emptiness to read an absent child as 0, so the clear has to stay.
bool ClsXml::getChildContentUtf8(const char* tag, StringBuffer& out)
{
    out.clear();
    XML_INTERNAL_FRAME(false);
    TreeNode* c = firstChildWithTag(m_tree, tag);
    return c && out.append(c->getContent());
}

// Same lookup, but returning the child's own text. A missing child and an empty one both read as
// "", so use the bool form to tell them apart.
const char* ClsXml::getChildContentUtf8(const char* tag)
{
    XML_INTERNAL_FRAME(kEmpty);
    TreeNode* c = firstChildWithTag(m_tree, tag);
    return c ? c->getContent() : kEmpty;
}

// A missing child reads as 0 here; GetChildIntValue gives -1 for it instead.
int ClsXml::GetChildContentI(XString& tag)
{
    XML_PUBLIC_FRAME("GetChildContentI", 0);
    TreeNode* c = firstChildWithTag(m_tree, tag.getUtf8());
    return c ? c->getContentIntValue() : 0;
}

int ClsXml::getChildContentI(const char* tag)
{
    XML_INTERNAL_FRAME(0);
    TreeNode* c = firstChildWithTag(m_tree, tag);
    return c ? c->getContentIntValue() : 0;
}

// A child that is not there gives -1, so a stored 0 can be told from an absent value. A stored -1
// cannot.
int ClsXml::GetChildIntValue(XString& tag)
{
    XML_PUBLIC_FRAME("GetChildIntValue", 0);
    TreeNode* c = firstChildWithTag(m_tree, tag.getUtf8());
    return c ? c->getContentIntValue() : -1;
}

int ClsXml::getChildIntValue(const char* tag)
{
    XML_INTERNAL_FRAME(-1);
    TreeNode* c = firstChildWithTag(m_tree, tag);
    return c ? c->getContentIntValue() : -1;
}

// The flag is the content's integer value tested against 0, not the words "true" and "false" that
// serializeBool stores. Read those with unserializeBool.
bool ClsXml::GetChildBoolValue(XString& tag)
{
    XML_PUBLIC_FRAME("GetChildBoolValue", false);
    TreeNode* c = firstChildWithTag(m_tree, tag.getUtf8());
    return c && c->getContentIntValue() != 0;
}

bool ClsXml::getChildBoolValue(const char* tag)
{
    XML_INTERNAL_FRAME(false);
    TreeNode* c = firstChildWithTag(m_tree, tag);
    return c && c->getContentIntValue() != 0;
}

// Both failures, no such child and no attribute at that position, end with an empty out and false.
bool ClsXml::getChildAttributeValue(const char* tag, int attrIndex, StringBuffer& out)
{
    out.clear();
    XML_INTERNAL_FRAME(false);
    TreeNode* c = firstChildWithTag(m_tree, tag);
    if (!c || !c->getAttributeValue(attrIndex, out)) {
        out.clear();
        return false;
    }
    return true;
}

// Treat this as a read that can be done once: the text is moved out of the tree into out, so a
// later getter on the same child will not find it. out is cleared first, and stays empty when no
// child has the tag.
bool ClsXml::transferChildContentUtf8_sc(const char* tag, StringBuffer& out)
{
    out.clear();
    XML_INTERNAL_FRAME(false);
    TreeNode* c = firstChildWithTag(m_tree, tag);
    if (!c)
        return false;
    return c->transferTnContent_sc(out);
}

// The tag is trimmed but the content is compared byte for byte, so " a " finds the child a while
// "1 " does not equal "1". Just the first child with the tag is tested: for <a>1</a><a>2</a>,
// asking for a with "2" gives false.
bool ClsXml::childContentEquals(const char* tag, const char* content)
{
    XML_INTERNAL_FRAME(false);
    Trimmed t(tag);
    TreeNode* c = firstChildWithTag(m_tree, t.get());
    return c && std::strcmp(c->getContent(), nz(content)) == 0;
}

// Like childContentEquals this tests the first child with the tag and no later one, but the tag is
// not trimmed here.
bool ClsXml::ChildContentMatches(XString& tag, XString& pattern, bool caseSensitive)
{
    XML_PUBLIC_FRAME("ChildContentMatches", false);
    TreeNode* c = firstChildWithTag(m_tree, tag.getUtf8());
    return c && c->contentMatches(pattern.getUtf8(), caseSensitive);
}

// ---- tests and counts over the children ----

bool ClsXml::HasChildWithTag(XString& tag)
{
    XML_PUBLIC_FRAME("HasChildWithTag", false);
    return m_tree->hasChildWithTag(tag.getUtf8());
}

bool ClsXml::hasChildWithTag(const char* tag)
{
    XML_INTERNAL_FRAME(false);
    return m_tree->hasChildWithTag(nz(tag));
}

bool ClsXml::HasChildWithContent(XString& content)
{
    XML_PUBLIC_FRAME("HasChildWithContent", false);
    return m_tree->hasChildWithContent(content.getUtf8());
}

bool ClsXml::HasChildWithTagAndContent(XString& tag, XString& content)
{
    XML_PUBLIC_FRAME("HasChildWithTagAndContent", false);
    return m_tree->hasChildWithTagAndContent(tag.getUtf8(), content.getUtf8());
}

int ClsXml::NumChildrenHavingTag(XString& tag)
{
    XML_PUBLIC_FRAME("NumChildrenHavingTag", 0);
    return numChildrenHavingTagUtf8(tag.getUtf8());
}

// Does the trimming for the public form too, so both count the same children.
int ClsXml::numChildrenHavingTagUtf8(const char* tag)
{
    XML_INTERNAL_FRAME(0);
    Trimmed t(tag);
    return m_tree->numChildrenHavingTag(t.get());
}

// ---- finding a child ----

ClsXml* ClsXml::GetChildWithTag(XString& tag)
{
    // Made before the macro and named, so that the trimmed text is still there when the macro
    // evaluates the lookup. It needs no lock, as it reads just the argument.
    Trimmed t(tag.getUtf8());
    XML_NEWOBJ_PUBLIC("GetChildWithTag", firstChildWithTag(m_tree, t.get()));
}

ClsXml* ClsXml::getChildWithTagUtf8(const char* tag)
{
    Trimmed t(tag);
    XML_NEWOBJ_INTERNAL(firstChildWithTag(m_tree, t.get()));
}

ClsXml* ClsXml::FindChild(XString& tag)
{
    Trimmed t(tag.getUtf8());
    XML_NEWOBJ_PUBLIC("FindChild", firstChildWithTag(m_tree, t.get()));
}

// Another name for getChildWithTagUtf8. It gives back a new object for the child, where findChild2
// applies the lookup to this object through moveTo.
ClsXml* ClsXml::findChild(const char* tag)
{
    return getChildWithTagUtf8(tag);
}

bool ClsXml::FindChild2(XString& tag)
{
    XML_PUBLIC_FRAME("FindChild2", false);
    return findChild2(tag.getUtf8());
}

bool ClsXml::findChild2(const char* tag)
{
    XML_INTERNAL_FRAME(false);
    Trimmed t(tag);
    // A tag that is not found arrives at moveTo as null. That case is not tested here, so moveTo
    // decides the result.
    return moveTo(firstChildWithTag(m_tree, t.get()));
}

// n counts from 0 over the children with this tag, skipping the others. With the children a, b, a
// and the tag a, n = 1 gives the third child.
ClsXml* ClsXml::GetNthChildWithTag(XString& tag, int n)
{
    Trimmed t(tag.getUtf8());
    XML_NEWOBJ_PUBLIC("GetNthChildWithTag", m_tree->getNthChildWithTag(n, t.get()));
}

ClsXml* ClsXml::getNthChildWithTagUtf8(const char* tag, int n)
{
    Trimmed t(tag);
    XML_NEWOBJ_INTERNAL(m_tree->getNthChildWithTag(n, t.get()));
}

// Goes to the nth match with this object instead of making a new one. The tag is taken as written,
// while GetNthChildWithTag trims it.
bool ClsXml::GetNthChildWithTag2(XString& tag, int n)
{
    XML_PUBLIC_FRAME("GetNthChildWithTag2", false);
    return moveTo(m_tree->getNthChildWithTag(n, tag.getUtf8()));
}

ClsXml* ClsXml::GetChildWithContent(XString& content)
{
    XML_NEWOBJ_PUBLIC("GetChildWithContent", m_tree->getNthChildWithContent(0, content.getUtf8()));
}

// A null content means no target at all. It is not turned into "" as nz would do, because that
// would ask for a child with empty content.
ClsXml* ClsXml::getChildWithContent(const char* content)
{
    XML_NEWOBJ_INTERNAL(content ? m_tree->getNthChildWithContent(0, content) : nullptr);
}

namespace {

// Without an attribute name there is nothing to search for, and null is returned before the tree
// is touched. The tag is trimmed, the name and the pattern are not, and a null pattern becomes "".
// The node returned belongs to the tree, so it outlives the local Trimmed.
inline TreeNode* childWithAttr(TreeNode* node, const char* tag, const char* attrName, const char* valuePattern)
{
    if (!attrName || !*attrName)
        return nullptr;
    Trimmed t(tag);
    return node->getChildWithAttr(t.get(), attrName, nz(valuePattern));
}

} // namespace

ClsXml* ClsXml::GetChildWithAttr(XString& tag, XString& attrName, XString& valuePattern)
{
    XML_NEWOBJ_PUBLIC("GetChildWithAttr",
                      childWithAttr(m_tree, tag.getUtf8(), attrName.getUtf8(), valuePattern.getUtf8()));
}

ClsXml* ClsXml::getChildWithAttr(const char* tag, const char* attrName, const char* valuePattern)
{
    XML_NEWOBJ_INTERNAL(childWithAttr(m_tree, tag, attrName, valuePattern));
}

// Tag and content are both passed on untrimmed, and the first child that fits is taken.
ClsXml* ClsXml::GetChildExact(XString& tag, XString& content)
{
    XML_NEWOBJ_PUBLIC("GetChildExact", m_tree->getNthChildExact(0, tag.getUtf8(), content.getUtf8()));
}

// ---- deep lookup ----

bool ClsXml::TagContent(XString& tag, XString& out)
{
    out.clear();
    XML_PUBLIC_FRAME("TagContent", false);
    // Points into tag and is not trimmed, so the tags are compared exactly as the caller wrote
    // them.
    const char* want = tag.getUtf8();
    // Level by level, each level in document order: a FIFO over a vector.
    try {
        std::vector<TreeNode*> queue;
        // The search starts with the current node itself, so its own content is returned when its
        // tag already matches.
        queue.push_back(m_tree);
        // The size is read again each round because the body adds to the vector. Moving head along
        // instead of erasing the front keeps each step cheap. For a root r with the children a and
        // b, where a holds another b, the order is r, a, b, inner b: the shallower b wins although
        // the inner one comes first in the document.
        for (size_t head = 0; head < queue.size(); ++head) {
            TreeNode* n = queue[head];
            // The first match ends the search even if its content is empty; nodes further on are
            // not tried.
            if (std::strcmp(n->getTag(), want) == 0)
                return out.appendUtf8(n->getContent());
            int count = n->getNumChildren();
            for (int i = 0; i < count; ++i) {
                TreeNode* c = n->getChild(i);
                // A child that is null or not valid is left out together with everything below it.
                if (c && c->isValid())
                    queue.push_back(c);
            }
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory for the queue is logged and then ends like a tag that was not
        // found: false with an empty out.
        m_log.LogError("Memory allocation failed.");
    }
    return false;
}
