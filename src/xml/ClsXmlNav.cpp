// ClsXml navigation: the cursor forms (moving this object, bool) and their
// twins returning a new object on the target. Cursor moves allocate nothing.
#include "xml/ClsXml.h"
#include "xml/ClsXmlFrame.h"

#include "core/VornCritSec.h"
#include "frame/LogBase.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

namespace {

enum class Dir { Root, Parent, First, Last, Next, Prev };

TreeNode* targetOf(TreeNode* n, Dir d)
{
    switch (d) {
    case Dir::Root: return n->getRoot();
    case Dir::Parent: return n->getParent();
    case Dir::First: return n->getFirstChild();
    case Dir::Last: return n->getLastChild();
    case Dir::Next: return n->getNextSibling();
    case Dir::Prev: return n->getPrevSibling();
    }
    return nullptr;
}

} // namespace

#define XML_CURSOR(name, dir)                                                                                \
    XML_PUBLIC_FRAME(name, false);                                                                           \
    return moveTo(targetOf(m_tree, dir))

// New-object forms: the target's reference is taken under the locks and the
// object is made after they are left, so its lock never nests in the
// document lock (the object itself then takes the two in the usual order).
#define XML_NEWOBJ(name, dir) XML_NEWOBJ_PUBLIC(name, targetOf(m_tree, dir))

void ClsXml::GetRoot2()
{
    XML_PUBLIC_FRAME("GetRoot2", );
    moveTo(targetOf(m_tree, Dir::Root));
}

ClsXml* ClsXml::GetRoot() { XML_NEWOBJ("GetRoot", Dir::Root); }
bool ClsXml::GetParent2() { XML_CURSOR("GetParent2", Dir::Parent); }
ClsXml* ClsXml::GetParent() { XML_NEWOBJ("GetParent", Dir::Parent); }
bool ClsXml::FirstChild2() { XML_CURSOR("FirstChild2", Dir::First); }
ClsXml* ClsXml::FirstChild() { XML_NEWOBJ("FirstChild", Dir::First); }
bool ClsXml::LastChild2() { XML_CURSOR("LastChild2", Dir::Last); }
ClsXml* ClsXml::LastChild() { XML_NEWOBJ("LastChild", Dir::Last); }
bool ClsXml::NextSibling2() { XML_CURSOR("NextSibling2", Dir::Next); }
ClsXml* ClsXml::NextSibling() { XML_NEWOBJ("NextSibling", Dir::Next); }
bool ClsXml::PreviousSibling2() { XML_CURSOR("PreviousSibling2", Dir::Prev); }
ClsXml* ClsXml::PreviousSibling() { XML_NEWOBJ("PreviousSibling", Dir::Prev); }

bool ClsXml::getParent2()
{
    // Internal form: the node check logs into this object's log without
    // clearing it.
    CritSecExitor objLock(this);
    if (!assert_m_tree(m_log))
        return false;
    CritSecExitor docLock(docCs());
    return moveTo(m_tree->getParent());
}

bool ClsXml::GetChild2(int index)
{
    XML_PUBLIC_FRAME("GetChild2", false);
    return moveTo(index < 0 ? nullptr : m_tree->getChild(index));
}

bool ClsXml::getChild2(int index)
{
    CritSecExitor objLock(this);
    if (!assert_m_tree(m_log))
        return false;
    CritSecExitor docLock(docCs());
    return moveTo(index < 0 ? nullptr : m_tree->getChild(index));
}

ClsXml* ClsXml::GetChild(int index)
{
    XML_NEWOBJ_PUBLIC("GetChild", index < 0 ? nullptr : m_tree->getChild(index));
}

ClsXml* ClsXml::getChild(int index)
{
    return fromPinned([&]() -> Pinned {
        CritSecExitor objLock(this);
        if (!assert_m_tree())
            return Pinned();
        CritSecExitor docLock(docCs());
        return pin(index < 0 ? nullptr : m_tree->getChild(index));
    }());
}
