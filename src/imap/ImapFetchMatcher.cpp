#include "imap/ImapFetchMatcher.h"

#include <algorithm>
#include <cstdlib>

#include "core/ExtIntArray.h"
#include "imap/ImapFetchResponse.h"

void ImapFetchMatcher::want(uint32_t lo, uint32_t hi)
{
    if (lo > hi)
        std::swap(lo, hi);
    if (lo == 0)
        lo = 1;
    m_ranges.push_back(Range{lo, hi, lo});
    m_sorted = false;
}

void ImapFetchMatcher::wantIds(const ExtIntArray& ids)
{
    for (int i = 0; i < ids.getSize(); ++i) {
        int id = ids.elementAt(i);
        if (id > 0)
            want((uint32_t)id, (uint32_t)id);
    }
}

bool ImapFetchMatcher::wantSet(const char* text)
{
    const char* p = text ? text : "";
    if (!*p)
        return false;
    auto one = [&](uint32_t& v) {
        if (*p == '*') {
            ++p;
            v = 0xFFFFFFFFu;
            return true;
        }
        if (*p < '0' || *p > '9')
            return false;
        uint64_t n = 0;
        while (*p >= '0' && *p <= '9') {
            n = n * 10 + (uint64_t)(*p++ - '0');
            if (n > 0xFFFFFFFFull)
                return false;
        }
        v = (uint32_t)n;
        return true;
    };
    while (*p) {
        uint32_t lo = 0, hi = 0;
        if (!one(lo))
            return false;
        hi = lo;
        if (*p == ':') {
            ++p;
            if (!one(hi))
                return false;
        }
        want(lo, hi);
        if (*p == ',')
            ++p;
        else if (*p)
            return false;
    }
    return true;
}

void ImapFetchMatcher::sortRanges()
{
    if (m_sorted)
        return;
    m_sorted = true;
    std::sort(m_ranges.begin(), m_ranges.end(), [](const Range& a, const Range& b) { return a.lo < b.lo; });
    // Overlapping ranges (an id asked twice) are asked once.
    std::vector<Range> merged;
    for (const Range& r : m_ranges) {
        if (!merged.empty() && r.lo <= merged.back().hi) {
            if (r.hi > merged.back().hi)
                merged.back().hi = r.hi;
            continue;
        }
        merged.push_back(r);
    }
    m_ranges.swap(merged);
}

void ImapFetchMatcher::expunged(uint32_t n)
{
    if (n == 0)
        return;
    sortRanges();
    if (!m_byUid) {
        std::vector<Range> out;
        out.reserve(m_ranges.size() + 1);
        for (const Range& r : m_ranges) {
            if (r.hi < n) {
                out.push_back(r);
            } else if (r.lo > n) {
                out.push_back(Range{r.lo - 1, r.hi - 1, r.asked});
            } else {
                // The message at n is gone; those after it move down by one.
                if (r.lo < n)
                    out.push_back(Range{r.lo, n - 1, r.asked});
                if (r.hi > n)
                    out.push_back(Range{n, r.hi - 1, r.asked + (n - r.lo) + 1});
            }
        }
        m_ranges.swap(out);
    }
    auto gone = m_bySeq.find(n);
    if (gone != m_bySeq.end()) {
        m_seqOfUid.erase(gone->second);
        m_bySeq.erase(gone);
    }
    std::map<uint32_t, uint32_t> shifted;
    for (auto it = m_bySeq.begin(); it != m_bySeq.end(); ++it) {
        uint32_t s = it->first > n ? it->first - 1 : it->first;
        shifted[s] = it->second;
        if (it->first > n)
            m_seqOfUid[it->second] = s;
    }
    m_bySeq.swap(shifted);
}

uint32_t ImapFetchMatcher::askedFor(uint32_t current)
{
    sortRanges();
    auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), current,
                               [](uint32_t v, const Range& r) { return v < r.lo; });
    if (it == m_ranges.begin())
        return 0;
    --it;
    if (current > it->hi)
        return 0;
    return m_byUid ? current : it->asked + (current - it->lo);
}

uint32_t ImapFetchMatcher::match(const ImapFetchResponse& f)
{
    if (!m_byUid)
        return f.seqNum ? askedFor(f.seqNum) : 0;
    uint32_t uid = 0;
    if (f.hasUid) {
        uid = f.uid;
        // Learnt: the message with this UID has this number (until an
        // EXPUNGE before it).
        auto old = m_seqOfUid.find(uid);
        if (old != m_seqOfUid.end())
            m_bySeq.erase(old->second);
        auto other = m_bySeq.find(f.seqNum);
        if (other != m_bySeq.end())
            m_seqOfUid.erase(other->second);
        if (f.seqNum) {
            m_bySeq[f.seqNum] = uid;
            m_seqOfUid[uid] = f.seqNum;
        }
    } else {
        auto known = m_bySeq.find(f.seqNum);
        if (known == m_bySeq.end())
            return 0;
        uid = known->second;
    }
    return askedFor(uid);
}
