// Growable array of VornObject pointers. Deletes its elements only when its
// owner has set m_ownsObjects; no lock (the owner serialises access).
#pragma once

#include "core/VornObject.h"

class ExtPtrArray : public NonRefCountedObj {
public:
    ExtPtrArray();
    // Allocates initialCapacity null slots at once; values below 1 become 5.
    ExtPtrArray(int initialCapacity, int extendStep);
    ~ExtPtrArray() override;

    ExtPtrArray(const ExtPtrArray&) = delete;
    ExtPtrArray& operator=(const ExtPtrArray&) = delete;

    static ExtPtrArray* createNewObject();

    int getSize() const { return m_count; }

    // Null when out of range or when the element's tag is not valid.
    // Inline: tree walks call it for every child they look at.
    VornObject* elementAt(int i) const
    {
        if (i < 0 || i >= m_count || !m_slots)
            return nullptr;
        VornObject* obj = m_slots[i];
        return obj && obj->m_objMagic == VornObject::kMagic ? obj : nullptr;
    }
    VornObject* lastElement() const;

    // Null is allowed; an object with a bad tag is refused.
    bool appendPtr(VornObject* obj);
    bool appendObject(VornObject* obj);
    // i is clamped to 0 ... count.
    bool insertAt(int i, VornObject* obj);
    // Overwrites without deleting, or grows with null slots up to i.
    bool setAt(int i, VornObject* obj);

    // Remove without deleting; the caller takes the element.
    VornObject* removeAt(int i);
    VornObject* pop();
    void removeAll();
    // Deletes every element unless m_doNotDelete is set.
    void removeAllObjects();

    // Moves every valid element of other here; other is left empty.
    bool transferPtrs(ExtPtrArray& other);
    void swap(int i, int j);
    void copyTo(VornObject** dest) const;
    void sortExtArray(int mode, VornQSorter& sorter);
    bool checkInitialize();

protected:
    bool growByOne();

    int m_extendSize;
    int m_capacity;
    int m_count;
    VornObject** m_slots;

public:
    // Set directly by the owner after construction.
    bool m_ownsObjects;
    // When set, no operation of the array deletes elements.
    bool m_doNotDelete;
};
