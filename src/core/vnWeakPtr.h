// Counted cell through which worker threads reach an object another party
// owns (application callback objects). The cell's lock is held for the whole
// of each use, so the owner cannot detach and destroy the object mid-use.
#pragma once

#include "core/RefCountedObject.h"

class _vnWeakPtr : public RefCountedObject {
public:
    _vnWeakPtr() : m_ptr(nullptr) {}
    ~_vnWeakPtr() override;

    // New cell holding p, with its first reference taken. Null on exhaustion.
    static _vnWeakPtr* createNewObject(void* p);

    // Returns the pointer with the cell locked, or null (lock left) when
    // detached. A non-null result must be followed by unlockPointer.
    void* lockPointer();
    void unlockPointer();
    void setPointer(void* p);

    void* m_ptr;
};
