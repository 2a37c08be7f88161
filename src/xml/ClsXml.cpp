// ClsXml: construction, destruction, the reference model of the shared
// document and the node check every method begins with.
#include "xml/ClsXml.h"

#include <new>

#include "core/VornCritSec.h"
#include "frame/LogBase.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

// ---- locks ----

ClsXml::LockPair::LockPair(VornCritSec* a, VornCritSec* b) : m_first(nullptr), m_second(nullptr)
{
    enter(a, b);
}

ClsXml::LockPair::LockPair(const DocRef& a, const DocRef& b) : m_first(nullptr), m_second(nullptr)
{
    lockNodes(a.node(), b.node(), nullptr);
}

ClsXml::LockPair::LockPair(const DocRef& a, VornCritSec* b) : m_first(nullptr), m_second(nullptr)
{
    lockNodes(a.node(), nullptr, b);
}

ClsXml::LockPair::~LockPair()
{
    leave();
}

// Sorts the pair so that a non-null m_second implies a non-null m_first at a lower address. With a
// at 0x2000 and b at 0x1000, b is entered first; two threads locking the same pair from opposite
// sides therefore cannot deadlock. Equal pointers are entered once, and two nulls enter nothing.
void ClsXml::LockPair::enter(VornCritSec* a, VornCritSec* b)
{
    m_first = a;
    m_second = b;
    if (m_first == m_second)
        m_second = nullptr;
    else if (m_first && m_second && m_second < m_first) {
        m_first = b;
        m_second = a;
    } else if (!m_first) {
        m_first = m_second;
        m_second = nullptr;
    }
    if (m_first)
        m_first->enterCriticalSection();
    if (m_second)
        m_second->enterCriticalSection();
}

void ClsXml::LockPair::leave()
{
    if (m_second)
        m_second->leaveCriticalSection();
    if (m_first)
        m_first->leaveCriticalSection();
    // Cleared so that a later leave does nothing and lockNodes can call enter again.
    m_first = m_second = nullptr;
}

namespace {

const TreeNode* liveNode(const TreeNode* node)
{
    return node && node->isValid() ? node : nullptr;
}

VornCritSec* usable(TreeInfo* rec)
{
    return rec && rec->isValid() ? rec : nullptr;
}

} // namespace

void ClsXml::LockPair::lockNodes(const TreeNode* a, const TreeNode* b, VornCritSec* fixedB)
{
    // A null or dead node becomes null here: it takes no lock and counts as current in the
    // recheck.
    a = liveNode(a);
    b = liveNode(b);
    for (;;) {
        // Both records are guarded until both are locked and rechecked, so
        // neither can be freed by a thread that moves a node out of it.
        TreeInfo* ra = a ? TreeInfo::guardDocOf(a, 0) : nullptr;
        TreeInfo* rb = b ? TreeInfo::guardDocOf(b, 1) : nullptr;
        // fixedB is used only when there is no live b.
        enter(usable(ra), b ? usable(rb) : fixedB);
        // A node can move to another document between reading its record and getting the lock.
        // Only a record that is still the node's own after locking protects it.
        bool current = (!a || a->m_treeInfo.load(std::memory_order_relaxed) == ra) &&
                       (!b || b->m_treeInfo.load(std::memory_order_relaxed) == rb);
        if (current) {
            TreeInfo::unguard(0);
            TreeInfo::unguard(1);
            return;
        }
        // Both locks are given up, not just the stale one, because the node's new record may sort
        // differently by address.
        leave();
        TreeInfo::unguard(0);
        TreeInfo::unguard(1);
    }
}

ClsXml::DocRef::~DocRef()
{
    if (m_held)
        m_held->leaveCriticalSection();
}

ClsXml::DocRef::operator VornCritSec*()
{
    // A second conversion returns the lock already held, so the destructor's single leave matches
    // a single acquisition.
    if (!m_held)
        m_held = TreeInfo::lockDocOf(liveNode(m_node));
    return m_held;
}

ClsXml::DocHold::DocHold(const TreeNode* node) : m_held(TreeInfo::lockDocOf(liveNode(node))) {}

ClsXml::DocHold::~DocHold()
{
    if (m_held)
        m_held->leaveCriticalSection();
}

ClsXml::DocRef ClsXml::docCs() const
{
    return DocRef(m_tree);
}

// ---- references ----

void ClsXml::releaseNode(TreeNode* node)
{
    if (!node || !node->isValid())
        return;
    TreeInfo* rec = TreeInfo::lockDocOf(node);
    if (!rec) {
        node->decTreeRefCount();
        return;
    }
    node->decTreeRefCount();
    // Read before the lock is left, as another thread may change the count right after. With two
    // cursors in a document, the first release reads 1 and the second reads 0, so just one of them
    // deletes.
    int remaining = rec->m_refCount;
    rec->leaveCriticalSection();
    // Deleted only after its lock was left: nobody else can reach a document
    // no Xml object stands in.
    if (remaining == 0)
        VornObject::deleteObject(rec);
}

bool ClsXml::moveTo(TreeNode* target)
{
    if (!target || !target->isValid())
        return false;
    if (target == m_tree)
        return true;
    // Taken before the former reference is dropped, so a move within one document never brings its
    // count to zero. Unlike releaseNode, this method does not delete a document.
    target->incTreeRefCount();
    if (m_tree && m_tree->isValid())
        m_tree->decTreeRefCount();
    m_tree = target;
    return true;
}

ClsXml::Pinned ClsXml::pin(TreeNode* target)
{
    Pinned p;
    if (!target || !target->isValid())
        return p;
    target->incTreeRefCount();
    p.node = target;
    // Settings are captured here, while the object lock is held, because fromPinned runs after it
    // has been left.
    p.emitXmlDecl = EmitXmlDecl;
    p.sortCaseInsensitive = SortCaseInsensitive;
    return p;
}

ClsXml* ClsXml::fromPinned(const Pinned& p)
{
    if (!p.node)
        return nullptr;
    ClsXml* x = new (std::nothrow) ClsXml(0);
    if (!x) {
        releaseNode(p.node);
        return nullptr;
    }
    x->EmitXmlDecl = p.emitXmlDecl;
    x->SortCaseInsensitive = p.sortCaseInsensitive;
    // The reference was taken by pin: it moves to the object unchanged.
    x->m_tree = p.node;
    return x;
}

ClsXml::Spare::Spare() : m_obj(new (std::nothrow) ClsXml(0)) {}

ClsXml::Spare::~Spare()
{
    if (m_obj)
        m_obj->deleteSelf();
}

ClsXml* ClsXml::Spare::bind(const ClsXml& owner, TreeNode* node)
{
    if (!m_obj || !node || !node->isValid())
        return nullptr;
    ClsXml* x = m_obj;
    // Ownership passes to the caller: the destructor no longer deletes the object, and a second
    // bind returns null.
    m_obj = nullptr;
    x->EmitXmlDecl = owner.EmitXmlDecl;
    x->SortCaseInsensitive = owner.SortCaseInsensitive;
    node->incTreeRefCount();
    x->m_tree = node;
    return x;
}

bool ClsXml::newDocument(const char* rootTag)
{
    TreeNode* root = TreeNode::createRoot(rootTag);
    if (!root)
        return false;
    DocHold lock(root);
    root->incTreeRefCount();
    m_tree = root;
    return true;
}

void ClsXml::adoptRoot(TreeNode* root)
{
    if (!root || !root->isValid())
        return;
    // The former node is released last, once the new document's lock is left, so the two document
    // locks do not nest.
    TreeNode* old = m_tree;
    {
        DocHold lock(root);
        root->incTreeRefCount();
    }
    m_tree = root;
    releaseNode(old);
}

// ---- construction ----

ClsXml::ClsXml() : m_xmlMagic(kXmlMagic), SortCaseInsensitive(false), m_tree(nullptr), EmitXmlDecl(true)
{
    m_classCode = kClsCodeXml;
    newDocument("unnamed");
}

ClsXml::ClsXml(int) : m_xmlMagic(kXmlMagic), SortCaseInsensitive(false), m_tree(nullptr), EmitXmlDecl(true)
{
    m_classCode = kClsCodeXml;
}

ClsXml::ClsXml(const ClsXml& other)
    : ClsBase(), m_xmlMagic(kXmlMagic), SortCaseInsensitive(other.SortCaseInsensitive), m_tree(nullptr),
      EmitXmlDecl(other.EmitXmlDecl)
{
    m_classCode = kClsCodeXml;
    TreeNode* node = other.m_tree;
    if (node && node->isValid()) {
        DocHold lock(node);
        node->incTreeRefCount();
        m_tree = node;
        return;
    }
    // Reached when other has no live node: the copy then gets a document of its own.
    newDocument("unnamed");
}

ClsXml::~ClsXml()
{
    // Without the expected magic this is not a live object, so m_tree is not followed.
    if (m_xmlMagic != kXmlMagic)
        return;
    CritSecExitor lock(this);
    removeTree();
    m_xmlMagic = 0;
}

ClsXml* ClsXml::createNewCls()
{
    return new (std::nothrow) ClsXml();
}

ClsXml* ClsXml::createFromTn(TreeNode* node)
{
    bool emit, sortCi;
    {
        CritSecExitor lock(this);
        emit = EmitXmlDecl;
        sortCi = SortCaseInsensitive;
    }
    if (!node || !node->isValid())
        return new (std::nothrow) ClsXml();
    // Made before the document lock is taken: the constructor takes the new
    // object's own lock, which must never nest inside a document lock.
    ClsXml* x = new (std::nothrow) ClsXml(0);
    if (!x)
        return nullptr;
    x->EmitXmlDecl = emit;
    x->SortCaseInsensitive = sortCi;
    {
        DocHold docLock(node);
        node->incTreeRefCount();
    }
    x->m_tree = node;
    return x;
}

void ClsXml::removeTree()
{
    // The destructor already holds this lock when it calls here, so the object lock has to be
    // re-entrant; the node checks made inside locked methods rely on the same.
    CritSecExitor lock(this);
    TreeNode* node = m_tree;
    // Detached first, so the object never points into a document that releaseNode may delete.
    m_tree = nullptr;
    // A dead node is dropped without touching any count.
    if (node && node->isValid())
        releaseNode(node);
}

// ---- node check ----

bool ClsXml::assert_m_tree()
{
    CritSecExitor lock(this);
    return checkTree(nullptr);
}

bool ClsXml::assert_m_tree(LogBase& log)
{
    CritSecExitor lock(this);
    return checkTree(&log);
}

// A null m_tree is reported but not repaired. A dead node is replaced, yet the call still fails,
// so the current operation stops and the next check passes on the new root.
bool ClsXml::checkTree(LogBase* log)
{
    if (!m_tree) {
        if (log)
            log->LogError("m_tree is null.");
        return false;
    }
    if (m_tree->isValid())
        return true;
    if (log)
        log->LogError("m_tree is invalid.");
    // The dead node is not released. If newDocument fails, m_tree stays null and later checks
    // report that.
    m_tree = nullptr;
    newDocument(log ? "rroot" : "rRoot");
    return false;
}

// ---- document ----

bool ClsXml::Clear()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "Clear");
    if (!assert_m_tree(m_log))
        return false;
    // newDocument overwrites m_tree without releasing it, so the former node is kept here. On
    // failure m_tree is unchanged and the cursor stays in place; on success other cursors remain
    // in the old document.
    TreeNode* old = m_tree;
    if (!newDocument("unnamed"))
        return false;
    releaseNode(old);
    return true;
}

void ClsXml::CopyRef(ClsXml& other)
{
    if (&other == this)
        return;
    LockPair objects(this, &other);
    LogContextExitor ctx(this, "CopyRef");
    if (!assert_m_tree(m_log))
        return;
    TreeNode* target = other.m_tree;
    // With no live node in other, or both already on the same node, this object stays where it is
    // and no count changes.
    if (!target || !target->isValid() || target == m_tree)
        return;
    {
        // The lock is scoped to the increment and left before releaseNode locks the former
        // document.
        DocHold docLock(target);
        target->incTreeRefCount();
    }
    TreeNode* old = m_tree;
    m_tree = target;
    releaseNode(old);
}

ClsXml* ClsXml::GetSelf()
{
    // The lambda's locks are left when it returns, before fromPinned constructs the new object and
    // takes that object's lock. The pinned reference keeps the document alive in between, and an
    // empty Pinned gives null.
    return fromPinned([&]() -> Pinned {
        CritSecExitor lock(this);
        LogContextExitor ctx(this, "GetSelf");
        if (!assert_m_tree(m_log))
            return Pinned();
        DocHold docLock(m_tree);
        return pin(m_tree);
    }());
}

// Returns 0 when the node check fails.
int ClsXml::get_TreeId()
{
    CritSecExitor lock(this);
    if (!assert_m_tree())
        return 0;
    DocHold docLock(m_tree);
    return (int)m_tree->getTreeId();
}
