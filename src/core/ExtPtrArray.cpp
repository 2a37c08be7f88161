#include "core/ExtPtrArray.h"

#include <climits>
#include <cstring>
#include <new>

#include "core/Psdk.h"
#include "core/vnHelpers.h"

namespace {

const int kDefaultStep = 5;
const int kStepCeiling = 100000;

inline bool tagOk(const VornObject* obj)
{
    return obj->m_objMagic == VornObject::kMagic;
}

VornObject** newNullSlots(long long n)
{
    if (n <= 0 || n > INT_MAX)
        return nullptr;
    VornObject** p = new (std::nothrow) VornObject*[static_cast<size_t>(n)];
    if (p)
        std::memset(p, 0, static_cast<size_t>(n) * sizeof(VornObject*));
    return p;
}

} // namespace

ExtPtrArray::ExtPtrArray()
    : m_extendSize(kDefaultStep), m_capacity(0), m_count(0), m_slots(nullptr),
      m_ownsObjects(false), m_doNotDelete(false)
{
}

ExtPtrArray::ExtPtrArray(int initialCapacity, int extendStep)
    : m_extendSize(extendStep < 1 ? kDefaultStep : extendStep), m_capacity(0), m_count(0),
      m_slots(nullptr), m_ownsObjects(false), m_doNotDelete(false)
{
    int n = initialCapacity < 1 ? kDefaultStep : initialCapacity;
    m_slots = newNullSlots(n);
    if (m_slots)
        m_capacity = n;
}

ExtPtrArray::~ExtPtrArray()
{
    if (m_slots) {
        if (m_ownsObjects && !m_doNotDelete) {
            for (int i = 0; i < m_count; ++i) {
                if (m_slots[i])
                    VornObject::deleteObject(m_slots[i]);
            }
        }
        delete[] m_slots;
    }
    m_slots = nullptr;
    m_count = 0;
    m_capacity = 0;
}

ExtPtrArray* ExtPtrArray::createNewObject()
{
    return new (std::nothrow) ExtPtrArray();
}

bool ExtPtrArray::checkInitialize()
{
    if (m_slots)
        return true;
    // The first block is always 5 slots, whatever the step says.
    m_slots = newNullSlots(kDefaultStep);
    m_capacity = m_slots ? kDefaultStep : 0;
    return m_slots != nullptr;
}

bool ExtPtrArray::growByOne()
{
    if (!m_slots && !checkInitialize())
        return false;
    if (m_count < m_capacity) {
        ++m_count;
        return true;
    }
    long long want = static_cast<long long>(m_capacity) + m_extendSize;
    if (want < static_cast<long long>(m_count) + 2)
        want = static_cast<long long>(m_count) + 2;
    VornObject** p = newNullSlots(want);
    if (!p)
        return false;
    if (m_count > 0)
        std::memcpy(p, m_slots, static_cast<size_t>(m_count) * sizeof(VornObject*));
    delete[] m_slots;
    m_slots = p;
    m_capacity = static_cast<int>(want);
    ++m_count;
    // The step follows the capacity (doubling) until it reaches the ceiling,
    // and past that grows with half the capacity, so a very long array is
    // not copied every 100,000 slots.
    if (m_extendSize < kStepCeiling)
        m_extendSize = m_capacity < kStepCeiling ? m_capacity : kStepCeiling;
    else if (m_capacity / 2 > m_extendSize)
        m_extendSize = m_capacity / 2;
    return true;
}

VornObject* ExtPtrArray::lastElement() const
{
    return elementAt(m_count - 1);
}

bool ExtPtrArray::appendPtr(VornObject* obj)
{
    if (obj && !tagOk(obj))
        return false;
    if (!growByOne())
        return false;
    m_slots[m_count - 1] = obj;
    return true;
}

bool ExtPtrArray::appendObject(VornObject* obj)
{
    return appendPtr(obj);
}

bool ExtPtrArray::insertAt(int i, VornObject* obj)
{
    if (obj && !tagOk(obj))
        return false;
    if (i < 0)
        i = 0;
    if (i > m_count)
        i = m_count;
    if (!growByOne())
        return false;
    int tail = m_count - 1 - i;
    if (tail > 0)
        std::memmove(&m_slots[i + 1], &m_slots[i], static_cast<size_t>(tail) * sizeof(VornObject*));
    m_slots[i] = obj;
    return true;
}

bool ExtPtrArray::setAt(int i, VornObject* obj)
{
    if ((obj && !tagOk(obj)) || i < 0)
        return false;
    if (i < m_count) {
        m_slots[i] = obj;
        return true;
    }
    while (m_count <= i) {
        if (!growByOne())
            return false;
        m_slots[m_count - 1] = nullptr;
    }
    m_slots[i] = obj;
    return true;
}

VornObject* ExtPtrArray::removeAt(int i)
{
    if (i < 0 || i >= m_count || !m_slots)
        return nullptr;
    VornObject* obj = m_slots[i];
    int tail = m_count - 1 - i;
    if (tail > 0)
        std::memmove(&m_slots[i], &m_slots[i + 1], static_cast<size_t>(tail) * sizeof(VornObject*));
    --m_count;
    m_slots[m_count] = nullptr;
    if (obj && !tagOk(obj)) {
        Psdk::badObjectFound(nullptr);
        return nullptr;
    }
    return obj;
}

VornObject* ExtPtrArray::pop()
{
    return removeAt(m_count - 1);
}

void ExtPtrArray::removeAll()
{
    if (m_slots && m_count > 0)
        std::memset(m_slots, 0, static_cast<size_t>(m_count) * sizeof(VornObject*));
    m_count = 0;
}

void ExtPtrArray::removeAllObjects()
{
    if (m_slots && !m_doNotDelete) {
        for (int i = 0; i < m_count; ++i) {
            VornObject* obj = m_slots[i];
            m_slots[i] = nullptr;
            if (obj)
                VornObject::deleteObject(obj);
        }
    }
    removeAll();
}

bool ExtPtrArray::transferPtrs(ExtPtrArray& other)
{
    // Moving an array into itself would empty it.
    if (&other == this)
        return true;
    int oldCount = m_count;
    for (int i = 0; i < other.m_count; ++i) {
        VornObject* obj = other.m_slots[i];
        if (!obj || !tagOk(obj))
            continue;
        if (!appendPtr(obj)) {
            // Undo the partial move so no element ends up in both arrays.
            for (int j = oldCount; j < m_count; ++j)
                m_slots[j] = nullptr;
            m_count = oldCount;
            return false;
        }
    }
    m_doNotDelete = other.m_doNotDelete;
    other.removeAll();
    return true;
}

void ExtPtrArray::swap(int i, int j)
{
    if (i < 0 || j < 0 || i >= m_count || j >= m_count || i == j)
        return;
    VornObject* t = m_slots[i];
    m_slots[i] = m_slots[j];
    m_slots[j] = t;
}

void ExtPtrArray::copyTo(VornObject** dest) const
{
    if (!dest || !m_slots || m_count <= 0)
        return;
    std::memcpy(dest, m_slots, static_cast<size_t>(m_count) * sizeof(VornObject*));
}

void ExtPtrArray::sortExtArray(int mode, VornQSorter& sorter)
{
    if (!m_slots || m_count <= 0)
        return;
    vn_qsort(m_slots, static_cast<unsigned long>(m_count), sizeof(VornObject*), mode, sorter);
}
