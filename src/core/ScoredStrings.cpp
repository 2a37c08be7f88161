#include "core/ScoredStrings.h"

#include "core/IntStr.h"

namespace {
const int kByScoreAscending = 10;
const int kByScoreDescending = 11;
}

ScoredStrings::ScoredStrings()
{
    m_entries.m_ownsObjects = true;
}

ScoredStrings::~ScoredStrings() {}

void ScoredStrings::SetScore(int score, const char* text)
{
    IntStr* e = IntStr::createNewObject();
    if (!e)
        return;
    e->m_value = score;
    if (!e->m_str.append(text)) {
        VornObject::deleteObject(e);
        return;
    }
    e->m_str.minimizeMemoryUsage();
    if (!m_entries.appendObject(e))
        VornObject::deleteObject(e);
}

void ScoredStrings::sortScoredStrings(bool ascending)
{
    m_entries.sortExtArray(ascending ? kByScoreAscending : kByScoreDescending, *this);
}

int ScoredStrings::qsortCompare(int mode, const void* a, const void* b)
{
    if (!a || !b)
        return 0;
    const IntStr* x = *static_cast<const IntStr* const*>(a);
    const IntStr* y = *static_cast<const IntStr* const*>(b);
    if (!x || !y)
        return 0;
    int cmp = x->m_value < y->m_value ? -1 : (x->m_value > y->m_value ? 1 : 0);
    if (mode == kByScoreAscending)
        return cmp;
    if (mode == kByScoreDescending)
        return -cmp;
    return 0;
}
