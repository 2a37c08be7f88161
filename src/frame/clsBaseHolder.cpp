#include "frame/clsBaseHolder.h"

#include <new>

#include "core/Psdk.h"
#include "frame/ClsBase.h"

_clsBaseHolder::~_clsBaseHolder() { release(); }

_clsBaseHolder* _clsBaseHolder::createNewObject() { return new (std::nothrow) _clsBaseHolder(); }

void _clsBaseHolder::release()
{
    ClsBase* held = m_cls;
    m_cls = nullptr;
    if (!held)
        return;
    // A damaged object is forgotten rather than released twice.
    if (!held->isValidCls()) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    held->decRefCount();
}

void _clsBaseHolder::holdReference(ClsBase* obj)
{
    if (!obj || obj == m_cls)
        return;
    release();
    obj->incRefCount();
    m_cls = obj;
}

void _clsBaseHolder::setClsBasePtr(ClsBase* obj)
{
    if (!obj || obj == m_cls)
        return;
    release();
    m_cls = obj;
}
