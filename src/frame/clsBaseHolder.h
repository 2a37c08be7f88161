// Holds one counted reference to an implementation object, e.g. to keep an
// argument alive for the length of a call.
#pragma once

#include "core/VornObject.h"

class ClsBase;

class _clsBaseHolder : public VornObject {
public:
    _clsBaseHolder() : m_cls(nullptr) {}
    ~_clsBaseHolder() override;

    // Null when memory is exhausted.
    static _clsBaseHolder* createNewObject();

    // Releases the held object and takes a new reference on obj.
    void holdReference(ClsBase* obj);
    // Releases the held object and adopts the caller's reference of obj.
    void setClsBasePtr(ClsBase* obj);
    ClsBase* getClsBasePtr() const { return m_cls; }

    ClsBase* m_cls;

private:
    void release();
};
