#include "VnObjectArray.h"

#include <new>

#include "core/ExtPtrArray.h"
#include "core/VornObject.h"

namespace {

// One slot of the list; the object is not owned.
class VnObjectHolder : public VornObject {
public:
    explicit VnObjectHolder(VnObject* obj) : m_obj(obj) {}
    ~VnObjectHolder() override {}

    VnObject* m_obj;
};

VnObjectHolder* holderOf(VornObject* p)
{
    return static_cast<VnObjectHolder*>(p);
}

}  // namespace

VnObjectArray::VnObjectArray() : m_holders(ExtPtrArray::createNewObject())
{
    if (m_holders)
        m_holders->m_ownsObjects = true;
}

VnObjectArray::~VnObjectArray()
{
    delete m_holders;
}

void VnObjectArray::Append(VnObject* obj)
{
    if (!obj || !m_holders)
        return;
    VnObjectHolder* h = new (std::nothrow) VnObjectHolder(obj);
    if (h && !m_holders->appendObject(h))
        delete h;
}

void VnObjectArray::InsertAt(int index, VnObject* obj)
{
    if (!obj || !m_holders)
        return;
    VnObjectHolder* h = new (std::nothrow) VnObjectHolder(obj);
    if (h && !m_holders->insertAt(index, h))
        delete h;
}

VnObject* VnObjectArray::GetAt(int index) const
{
    if (!m_holders)
        return nullptr;
    VornObject* p = m_holders->elementAt(index);
    return p ? holderOf(p)->m_obj : nullptr;
}

VnObject* VnObjectArray::GetLast() const
{
    if (!m_holders)
        return nullptr;
    VornObject* p = m_holders->lastElement();
    return p ? holderOf(p)->m_obj : nullptr;
}

void VnObjectArray::RemoveAt(int index)
{
    if (!m_holders || index < 0 || index >= m_holders->getSize())
        return;
    VornObject::deleteObject(m_holders->removeAt(index));
}

VnObject* VnObjectArray::Pop()
{
    if (!m_holders)
        return nullptr;
    VornObject* p = m_holders->pop();
    if (!p)
        return nullptr;
    VnObject* obj = holderOf(p)->m_obj;
    VornObject::deleteObject(p);
    return obj;
}

void VnObjectArray::DeleteAllObjects()
{
    if (!m_holders)
        return;
    int n = m_holders->getSize();
    for (int i = 0; i < n; ++i) {
        VornObject* p = m_holders->elementAt(i);
        if (!p || !holderOf(p)->m_obj)
            continue;
        VnObject* obj = holderOf(p)->m_obj;
        // An object appended twice is destroyed once.
        for (int j = i; j < n; ++j) {
            VornObject* q = m_holders->elementAt(j);
            if (q && holderOf(q)->m_obj == obj)
                holderOf(q)->m_obj = nullptr;
        }
        delete obj;
    }
    m_holders->removeAllObjects();
}

void VnObjectArray::ClearWithoutDeleting()
{
    if (m_holders)
        m_holders->removeAllObjects();
}

int VnObjectArray::get_Size() const
{
    return m_holders ? m_holders->getSize() : 0;
}
