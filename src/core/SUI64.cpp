#include "core/SUI64.h"

SUI64& SUI64::operator++()
{
    if (++m_low == 0)
        ++m_high;
    return *this;
}

SUI64 SUI64::operator++(int)
{
    SUI64 old = *this;
    ++*this;
    return old;
}

SUI64& SUI64::operator--()
{
    if (m_low-- == 0)
        --m_high;
    return *this;
}

SUI64 SUI64::operator--(int)
{
    SUI64 old = *this;
    --*this;
    return old;
}

SUI64& SUI64::operator+=(const SUI64& o)
{
    uint32_t low = m_low + o.m_low;
    m_high += o.m_high + (low < m_low ? 1u : 0u);
    m_low = low;
    return *this;
}

SUI64& SUI64::operator|=(const SUI64& o)
{
    m_high |= o.m_high;
    m_low |= o.m_low;
    return *this;
}

SUI64& SUI64::operator&=(const SUI64& o)
{
    m_high &= o.m_high;
    m_low &= o.m_low;
    return *this;
}

SUI64& SUI64::operator^=(const SUI64& o)
{
    m_high ^= o.m_high;
    m_low ^= o.m_low;
    return *this;
}

SUI64& SUI64::operator<<=(unsigned n)
{
    if (n == 0)
        return *this;
    if (n < 32) {
        m_high = (m_high << n) | (m_low >> (32 - n));
        m_low <<= n;
    } else if (n < 64) {
        m_high = m_low << (n - 32);
        m_low = 0;
    } else {
        m_high = 0;
        m_low = 0;
    }
    return *this;
}

SUI64& SUI64::operator>>=(unsigned n)
{
    if (n == 0)
        return *this;
    if (n < 32) {
        m_low = (m_low >> n) | (m_high << (32 - n));
        m_high >>= n;
    } else if (n < 64) {
        m_low = m_high >> (n - 32);
        m_high = 0;
    } else {
        m_high = 0;
        m_low = 0;
    }
    return *this;
}

bool SUI64::operator>(const SUI64& o) const
{
    if (m_high != o.m_high)
        return m_high > o.m_high;
    return m_low > o.m_low;
}

bool SUI64::operator<(const SUI64& o) const
{
    if (m_high != o.m_high)
        return m_high < o.m_high;
    return m_low < o.m_low;
}
