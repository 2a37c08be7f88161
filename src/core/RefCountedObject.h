// Reference-counting base (the count is guarded by the object's own lock)
// and the single-reference owner used by arrays of counted objects.
#pragma once

#include <cstdint>

#include "core/VornCritSec.h"
#include "core/VornObject.h"

class RefCountedObject : public VornCritSec {
public:
    static constexpr uint32_t kRcMagic = 0xC64D29EA;

    RefCountedObject();
    ~RefCountedObject() override;

    // Destroys the object when the count returns to 0; returns the new count.
    virtual int decRefCount();

    // The argument is not used; each call adds exactly one reference.
    void incRefCount(int unused = 0);
    int decRefCountBase();
    // Read under the lock: another thread may be releasing a reference.
    int getRefCount() const;

    int m_refCount;
    uint32_t m_rcMagic;
};

// Owns one reference of a counted object and releases it on destruction.
class RefCountedObjectOwner : public NonRefCountedObj {
public:
    RefCountedObjectOwner() : m_obj(nullptr) {}
    ~RefCountedObjectOwner() override;

    // Takes over the caller's reference (no increment). Null on exhaustion.
    static RefCountedObjectOwner* createRcOwner(RefCountedObject* obj);

    RefCountedObject* m_obj;
};
