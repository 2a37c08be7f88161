// A list of public objects, as returned by methods that yield several. It
// holds pointers only: DeleteAllObjects is the one member that destroys the
// objects themselves.
#pragma once

#include "VnObject.h"

class ExtPtrArray;

class VORN_EXPORT VnObjectArray : public VnObject {
public:
    VnObjectArray();
    ~VnObjectArray() override;

    VnObjectArray(const VnObjectArray&) = delete;
    VnObjectArray& operator=(const VnObjectArray&) = delete;

    void dispose() {}

    // A null object is ignored.
    void Append(VnObject* obj);
    void InsertAt(int index, VnObject* obj);
    // Null when index is out of range.
    VnObject* GetAt(int index) const;
    VnObject* GetLast() const;
    // Forgets the object at index; the object stays alive.
    void RemoveAt(int index);
    // Forgets the last object and returns it; null when empty.
    VnObject* Pop();
    // Destroys every object, then empties the list.
    void DeleteAllObjects();
    // Empties the list without destroying the objects.
    void ClearWithoutDeleting();
    int get_Size() const;

private:
    ExtPtrArray* m_holders;
};
