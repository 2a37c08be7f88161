#include "core/ExtIntArray.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

const int kDefaultStep = 50;
const int kStepCeiling = 500000;

int* newInts(long long n)
{
    if (n <= 0 || n > INT_MAX)
        return nullptr;
    return new (std::nothrow) int[static_cast<size_t>(n)];
}

} // namespace

ExtIntArray::ExtIntArray() : m_extendSize(kDefaultStep), m_capacity(0), m_count(0), m_values(nullptr) {}

ExtIntArray::~ExtIntArray()
{
    delete[] m_values;
    m_values = nullptr;
    m_capacity = 0;
    m_count = 0;
}

ExtIntArray* ExtIntArray::createNewObject()
{
    return new (std::nothrow) ExtIntArray();
}

bool ExtIntArray::initAfterConstruct(int initialCapacity, int step)
{
    m_extendSize = step;
    if (m_values)
        return true;
    int n = initialCapacity < 1 ? 2 : initialCapacity;
    m_values = newInts(n);
    m_capacity = m_values ? n : 0;
    return m_values != nullptr;
}

bool ExtIntArray::growByOne()
{
    if (m_values && m_count < m_capacity) {
        ++m_count;
        return true;
    }
    if (m_extendSize < 4)
        m_extendSize = 4;
    int* p = newInts(static_cast<long long>(m_capacity) + m_extendSize);
    if (!p && m_extendSize >= 1001) {
        // A huge step may be what failed; retry once with a small one.
        m_extendSize = 20;
        p = newInts(static_cast<long long>(m_capacity) + m_extendSize);
    }
    if (!p)
        return false;
    if (m_values && m_count > 0)
        std::memcpy(p, m_values, static_cast<size_t>(m_count) * sizeof(int));
    delete[] m_values;
    m_values = p;
    m_capacity += m_extendSize;
    ++m_count;
    // Past the ceiling the step grows with half the capacity, so a very long
    // array is not copied at every fixed step.
    if (m_extendSize < kStepCeiling)
        m_extendSize = m_capacity < kStepCeiling ? m_capacity : kStepCeiling;
    else if (m_capacity / 2 > m_extendSize)
        m_extendSize = m_capacity / 2;
    return true;
}

bool ExtIntArray::append(int v)
{
    if (!growByOne())
        return false;
    m_values[m_count - 1] = v;
    return true;
}

bool ExtIntArray::insertAt(int i, int v)
{
    if (i < 0)
        i = 0;
    if (i > m_count)
        i = m_count;
    if (!growByOne())
        return false;
    int tail = m_count - 1 - i;
    if (tail > 0)
        std::memmove(&m_values[i + 1], &m_values[i], static_cast<size_t>(tail) * sizeof(int));
    m_values[i] = v;
    return true;
}

// Zeros are appended until index i exists; false for a negative index or
// when growing fails.
bool ExtIntArray::reachIndex(int i)
{
    if (i < 0)
        return false;
    while (m_count <= i) {
        if (!append(0))
            return false;
    }
    return true;
}

bool ExtIntArray::setAt(int i, int v)
{
    if (!reachIndex(i))
        return false;
    m_values[i] = v;
    return true;
}

bool ExtIntArray::addToValue(int i, int delta)
{
    if (!reachIndex(i))
        return false;
    // Wraps like the unsigned arithmetic it stands for, without signed overflow.
    m_values[i] = static_cast<int>(static_cast<unsigned>(m_values[i]) + static_cast<unsigned>(delta));
    return true;
}

int ExtIntArray::elementAt(int i) const
{
    if (i < 0 || i >= m_count || !m_values)
        return 0;
    return m_values[i];
}

int ExtIntArray::lastElement() const
{
    return elementAt(m_count - 1);
}

int ExtIntArray::peek() const
{
    return elementAt(m_count - 1);
}

int ExtIntArray::pop()
{
    if (m_count <= 0 || !m_values)
        return 0;
    --m_count;
    return m_values[m_count];
}

void ExtIntArray::deleteAt(int i)
{
    if (i < 0 || i >= m_count || !m_values)
        return;
    int tail = m_count - 1 - i;
    if (tail > 0)
        std::memmove(&m_values[i], &m_values[i + 1], static_cast<size_t>(tail) * sizeof(int));
    --m_count;
}

void ExtIntArray::removeVal(int v)
{
    if (!m_values)
        return;
    int w = 0;
    for (int r = 0; r < m_count; ++r) {
        if (m_values[r] != v)
            m_values[w++] = m_values[r];
    }
    m_count = w;
}

int ExtIntArray::firstOccurance(int v) const
{
    return findNext(v, 0);
}

int ExtIntArray::findNext(int v, int start) const
{
    if (!m_values || start < 0 || start >= m_count)
        return -1;
    for (int i = start; i < m_count; ++i) {
        if (m_values[i] == v)
            return i;
    }
    return -1;
}

int ExtIntArray::numGreaterThan(int v) const
{
    int n = 0;
    for (int i = 0; i < m_count; ++i) {
        if (m_values[i] > v)
            ++n;
    }
    return n;
}

bool ExtIntArray::copyIntArray(const ExtIntArray& other)
{
    if (&other == this)
        return true;
    if (m_capacity < other.m_capacity) {
        int* p = newInts(other.m_capacity);
        if (!p)
            return false;
        delete[] m_values;
        m_values = p;
    }
    m_extendSize = other.m_extendSize;
    m_capacity = other.m_capacity;
    m_count = other.m_count;
    if (m_count > 0 && other.m_values)
        std::memcpy(m_values, other.m_values, static_cast<size_t>(m_count) * sizeof(int));
    return true;
}

void ExtIntArray::copyTo(int* dest) const
{
    if (!dest || !m_values || m_count <= 0)
        return;
    std::memcpy(dest, m_values, static_cast<size_t>(m_count) * sizeof(int));
}
