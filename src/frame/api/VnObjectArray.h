#pragma once

#include "VnObject.h"

class ExtPtrArray;

/// A list of public objects, as returned by methods that yield several. It
/// holds pointers only: DeleteAllObjects is the one member that destroys the
/// objects themselves.
class VORN_EXPORT VnObjectArray : public VnObject {
public:
    VnObjectArray();
    ~VnObjectArray() override;

    ///@{
    /// Copying is not offered: pass the object by reference.
    VnObjectArray(const VnObjectArray&) = delete;
    VnObjectArray& operator=(const VnObjectArray&) = delete;
    ///@}

    /// Does nothing; for symmetry with the other public classes.
    void dispose() {}

    /// A null object is ignored.
    void Append(VnObject* obj);
    /// Inserts obj before index; a null object is ignored.
    void InsertAt(int index, VnObject* obj);
    /// Null when index is out of range.
    VnObject* GetAt(int index) const;
    /// The last object; null when empty.
    VnObject* GetLast() const;
    /// Forgets the object at index; the object stays alive.
    void RemoveAt(int index);
    /// Forgets the last object and returns it; null when empty.
    VnObject* Pop();
    /// Destroys every object, then empties the list.
    void DeleteAllObjects();
    /// Empties the list without destroying the objects.
    void ClearWithoutDeleting();
    /// The number of objects held.
    int get_Size() const;

private:
    ExtPtrArray* m_holders;
};
