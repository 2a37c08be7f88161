// ClsMessageSet: the id list and its compact sequence-set text.
#include "imap/ClsMessageSet.h"

#include <new>

#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/XString.h"

// Holds message ids in an int array and converts them to and from sequence-set text. compact
// writes a slice of the array and serves both ToCompactString and ToStrings; parseCompact goes the
// other way and fills an array from text. Ids are not sorted, so a range is formed just where
// neighbours in the array rise by one.
ClsMessageSet::ClsMessageSet() : m_hasUids(true)
{
    m_classCode = kClsCodeMessageSet;
}

ClsMessageSet::~ClsMessageSet() {}

ClsMessageSet* ClsMessageSet::createNewCls() { return new (std::nothrow) ClsMessageSet(); }

int ClsMessageSet::get_Count()
{
    CritSecExitor lock(this);
    return m_ids.getSize();
}

int ClsMessageSet::GetId(int index)
{
    CritSecExitor lock(this);
    if (index < 0 || index >= m_ids.getSize())
        return -1;
    return m_ids.elementAt(index);
}

bool ClsMessageSet::ContainsId(int id)
{
    CritSecExitor lock(this);
    return m_ids.firstOccurance(id) >= 0;
}

void ClsMessageSet::InsertId(int id)
{
    CritSecExitor lock(this);
    // This test covers InsertId alone: replaceSet and parseCompact store duplicates as they come,
    // which is why RemoveId goes through the whole array.
    if (m_ids.firstOccurance(id) < 0)
        m_ids.append(id);
}

void ClsMessageSet::RemoveId(int id)
{
    CritSecExitor lock(this);
    // Runs from the end, so a deletion shifts just the entries already looked at.
    for (int i = m_ids.getSize() - 1; i >= 0; --i) {
        if (m_ids.elementAt(i) == id)
            m_ids.deleteAt(i);
    }
}

bool ClsMessageSet::ToCommaSeparatedStr(XString& out)
{
    CritSecExitor lock(this);
    StringBuffer sb;
    for (int i = 0; i < m_ids.getSize(); ++i) {
        if (i)
            sb.appendChar(',');
        sb.append(m_ids.elementAt(i));
    }
    out.setFromSbUtf8(sb);
    return true;
}

void ClsMessageSet::compact(const ExtIntArray& ids, int begin, int end, StringBuffer& out)
{
    int i = begin;
    while (i < end) {
        // Finds the run that starts at i, with j as its last index. Ids 1,2,3,7 give 1:3 and then
        // 7 alone, so 1:3,7; ids 3,2,1 form no run and stay 3,2,1.
        int first = ids.elementAt(i);
        int j = i;
        while (j + 1 < end && first != 0x7FFFFFFF && ids.elementAt(j + 1) == ids.elementAt(j) + 1 &&
               ids.elementAt(j) != 0x7FFFFFFF)
            ++j;
        if (i != begin)
            out.appendChar(',');
        out.append(first);
        if (j > i) {
            out.appendChar(':');
            out.append(ids.elementAt(j));
        }
        i = j + 1;
    }
}

bool ClsMessageSet::ToCompactString(XString& out)
{
    CritSecExitor lock(this);
    StringBuffer sb;
    // parseCompact stops at the minus sign with no ids and returns true, so this text reads back
    // as an empty set.
    if (m_ids.getSize() == 0)
        sb.append("-1");
    else
        compact(m_ids, 0, m_ids.getSize(), sb);
    out.setFromSbUtf8(sb);
    return true;
}

namespace {

void skipSpace(const char*& p)
{
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
}

// A run of digits; false when none (a value past INT_MAX is also refused).
bool readNumber(const char*& p, int& out)
{
    if (*p < '0' || *p > '9')
        return false;
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        // Tested after each digit, so v never gets past 2147483647 * 10 + 9, however long the run
        // of digits is.
        if (v > 0x7FFFFFFF)
            return false;
    }
    out = (int)v;
    return true;
}

}  // namespace

bool ClsMessageSet::parseCompact(const char* text, ExtIntArray& ids)
{
    ids.clear();
    const char* p = text ? text : "";
    while (true) {
        skipSpace(p);
        int a;
        if (!readNumber(p, a))
            return *p == '\0' || !(*p >= '0' && *p <= '9');
        skipSpace(p);
        if (*p == ',') {
            ids.append(a);
            ++p;
            continue;
        }
        if (*p == '\0') {
            ids.append(a);
            return true;
        }
        if (*p != ':')
            return false;
        ++p;
        skipSpace(p);
        int b;
        // The difference is taken in 64 bits. With kMaxRange at 500000, 1:500001 passes and
        // 1:500002 is refused; the limit holds per range, not for the whole text.
        if (!readNumber(p, b) || b < a || (long long)b - a > kMaxRange)
            return false;
        // The counter is wider than int so that it can step past b when b is 0x7FFFFFFF and end
        // the loop.
        for (long long v = a; v <= b; ++v)
            ids.append((int)v);
        skipSpace(p);
        if (*p == ',') {
            ++p;
            continue;
        }
        return *p == '\0';
    }
}

bool ClsMessageSet::FromCompactString(XString& text)
{
    CritSecExitor lock(this);
    // Parses straight into m_ids, so the former ids are gone even when this returns false.
    // m_hasUids is not touched, as the text does not tell UIDs from sequence numbers.
    return parseCompact(text.getUtf8(), m_ids);
}

void ClsMessageSet::ToStrings(int maxIds, ExtPtrArraySb& out)
{
    CritSecExitor lock(this);
    int n = m_ids.getSize();
    if (n == 0)
        return;
    // Slices are counted in ids, not in characters, and a run is split at a slice's edge: ids 1 to
    // 7 with maxIds 3 give 1:3, 4:6 and 7.
    int step = maxIds < 1 ? n : maxIds;
    for (int begin = 0; begin < n; begin += step) {
        int end = begin + step < n ? begin + step : n;
        StringBuffer* sb = StringBuffer::createNewSB();
        if (!sb)
            return;
        compact(m_ids, begin, end, *sb);
        out.appendSb(sb);
    }
}

bool ClsMessageSet::replaceSet(const ExtIntArray& ids, bool hasUids)
{
    m_hasUids = hasUids;
    return m_ids.copyIntArray(ids);
}

ClsMessageSet* ClsMessageSet::createSubset(int index, int count)
{
    ClsMessageSet* s = createNewCls();
    if (!s)
        return nullptr;
    s->m_hasUids = m_hasUids;
    // A negative index gives an empty set, so a null result means that the allocation failed.
    if (index < 0)
        return s;
    for (int i = index; i < m_ids.getSize() && i - index < count; ++i)
        s->m_ids.append(m_ids.elementAt(i));
    return s;
}
