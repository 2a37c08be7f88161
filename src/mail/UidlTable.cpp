#include "mail/UidlTable.h"

#include <cstring>

void UidlTable::clear()
{
    m_text.clearWithDeallocate();
    m_entryAt.clear();
    m_entryNum.clear();
    m_numEntry.clear();
    m_slots.clear();
}

const char* UidlTable::textOf(int entry) const
{
    return reinterpret_cast<const char*>(m_text.getData2()) + m_entryAt.elementAt(entry);
}

unsigned UidlTable::hashOf(const char* p, unsigned len) const
{
    uint32_t h = 2166136261u;
    for (unsigned i = 0; i < len; ++i)
        h = (h ^ (unsigned char)p[i]) * 16777619u;
    return h;
}

unsigned UidlTable::slotFor(const char* uidl, unsigned len) const
{
    unsigned mask = (unsigned)m_slots.getSize() - 1;
    for (unsigned s = hashOf(uidl, len) & mask;; s = (s + 1) & mask) {
        int e = m_slots.elementAt((int)s);
        if (e == 0)
            return s;
        const char* t = textOf(e - 1);
        if (std::strncmp(t, uidl, len) == 0 && t[len] == 0)
            return s;
    }
}

// Keeps the index at most half full, so a probe ends soon.
bool UidlTable::growIndex()
{
    long long want = m_slots.getSize() ? 2LL * m_slots.getSize() : 64;
    if (want > 0x40000000LL)
        return false;
    ExtIntArray next;
    if (!next.initAfterConstruct((int)want, (int)want))
        return false;
    for (int i = 0; i < (int)want; ++i)
        next.append(0);
    if (next.getSize() != (int)want)
        return false;
    unsigned mask = (unsigned)want - 1;
    for (int i = 0; i < m_slots.getSize(); ++i) {
        int e = m_slots.elementAt(i);
        if (e == 0)
            continue;
        const char* t = textOf(e - 1);
        unsigned s = hashOf(t, (unsigned)std::strlen(t)) & mask;
        while (next.elementAt((int)s) != 0)
            s = (s + 1) & mask;
        next.setAt((int)s, e);
    }
    m_slots.clear();
    return m_slots.copyIntArray(next);
}

bool UidlTable::add(const char* uidl, unsigned len, int num)
{
    if (!uidl || len == 0 || num < 0 || m_text.getSize() > 0x7FFFFF00u - len)
        return false;
    if ((long long)(m_entryNum.getSize() + 1) * 2 > m_slots.getSize() && !growIndex())
        return false;
    int entry = m_entryNum.getSize();
    unsigned at = m_text.getSize();
    while (m_numEntry.getSize() <= num) {
        if (!m_numEntry.append(0))
            return false;
    }
    if (!m_text.append(uidl, len) || !m_text.appendChar(0) || !m_entryAt.append((int)at) ||
        !m_entryNum.append(num)) {
        m_text.shorten(m_text.getSize() - at);
        while (m_entryAt.getSize() > entry)
            m_entryAt.pop();
        return false;
    }
    m_slots.setAt((int)slotFor(uidl, len), entry + 1);
    m_numEntry.setAt(num, entry + 1);
    return true;
}

int UidlTable::msgNumOf(const char* uidl) const
{
    if (!uidl || m_slots.getSize() == 0)
        return -1;
    int e = m_slots.elementAt((int)slotFor(uidl, (unsigned)std::strlen(uidl)));
    return e ? m_entryNum.elementAt(e - 1) : -1;
}

bool UidlTable::uidlOf(int num, StringBuffer& out) const
{
    out.clear();
    if (num < 0 || num >= m_numEntry.getSize())
        return false;
    int e = m_numEntry.elementAt(num);
    return e && out.append(textOf(e - 1));
}
