// Array of reference-counted objects; each slot owns one reference.
#pragma once

#include "core/ExtPtrArray.h"

class RefCountedObject;

class ExtPtrArrayRc {
public:
    ExtPtrArrayRc();
    virtual ~ExtPtrArrayRc();

    ExtPtrArrayRc(const ExtPtrArrayRc&) = delete;
    ExtPtrArrayRc& operator=(const ExtPtrArrayRc&) = delete;

    static ExtPtrArrayRc* createNewObject();

    // Takes over one reference the caller gives up (the count is not raised).
    bool appendRefCounted(RefCountedObject* obj);
    RefCountedObject* elementAt(int i) const;
    int getSize() const { return m_arr.getSize(); }
    // Hands the slot's reference to the caller.
    RefCountedObject* removeRefCountedAt(int i);
    // Releases one reference of every held object.
    void removeAllObjects();

private:
    ExtPtrArray m_arr;
};
