/*
 * Converts object identifiers between arcs, dotted text and DER content octets at two widths. The
 * member functions keep up to kMaxArcs arcs of 32 bits each in a fixed array, while derToDotted
 * and dottedToDer carry each arc as a multi-word number through the helpers below. setByString and
 * setByDer clear the object, parse into a local array and copy it only once the whole input has
 * passed, so a failed parse leaves an empty OID.
 */
#include "cert/Oid.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

namespace {

// An unsigned number of any size as little-endian 32-bit words, just big
// enough for the arc arithmetic below.
using Words = std::vector<uint32_t>;

// Computes w = w * mul + add in place. The largest word times the largest mul plus a 32-bit carry
// still fits 64 bits. An empty w counts as zero and stays empty when add is 0, so zero may have no
// words at all.
void mulAdd(Words& w, uint32_t mul, uint32_t add)
{
    uint64_t carry = add;
    for (uint32_t& x : w) {
        uint64_t v = (uint64_t)x * mul + carry;
        x = (uint32_t)v;
        carry = v >> 32;
    }
    if (carry)
        w.push_back((uint32_t)carry);
}

// Zero has two forms, no words or only zero words, and both must pass here.
bool isZero(const Words& w)
{
    for (uint32_t x : w)
        if (x)
            return false;
    return true;
}

// Divides in place; returns the remainder.
uint32_t divSmall(Words& w, uint32_t d)
{
    // d must not be 0. The remainder stays below d, so each quotient digit fits 32 bits; trimming
    // the top zero words leaves a zero quotient empty.
    uint64_t rem = 0;
    for (size_t i = w.size(); i-- > 0;) {
        uint64_t cur = (rem << 32) | w[i];
        w[i] = (uint32_t)(cur / d);
        rem = cur % d;
    }
    while (!w.empty() && w.back() == 0)
        w.pop_back();
    return (uint32_t)rem;
}

void subSmall(Words& w, uint32_t s)
{
    // Needs w >= s, since a borrow past the top word is dropped. With words {0, 1}, taking 80
    // leaves {4294967216, 0}.
    uint64_t borrow = s;
    for (size_t i = 0; i < w.size() && borrow; ++i) {
        uint64_t x = w[i];
        if (x >= borrow) {
            w[i] = (uint32_t)(x - borrow);
            borrow = 0;
        }
        else {
            w[i] = (uint32_t)((x + (1ull << 32)) - borrow);
            borrow = 1;
        }
    }
}

bool lessThanSmall(const Words& w, uint32_t v)
{
    for (size_t i = 1; i < w.size(); ++i)
        if (w[i])
            return false;
    return w.empty() || w[0] < v;
}

void appendDecimal(Words w, StringBuffer& out)
{
    if (isZero(w)) {
        out.appendChar('0');
        return;
    }
    // Nine-digit groups, lowest first. 5000000012 gives {12, 5}, printed as "5" and then
    // "000000012"; without the zero padding the lower groups would lose digits.
    std::vector<uint32_t> groups;
    while (!isZero(w))
        groups.push_back(divSmall(w, 1000000000u));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u", groups.back());
    out.append(buf);
    for (size_t i = groups.size() - 1; i-- > 0;) {
        std::snprintf(buf, sizeof buf, "%09u", groups[i]);
        out.append(buf);
    }
}

// Base-128 digits of w, most significant first, continuation bits set.
void appendBase128(Words w, DataBuffer& out)
{
    unsigned char tmp[160];
    int n = 0;
    // The do loop gives zero its one octet. 840 yields the digits 72 and 6, written in reverse as
    // 0x86 0x48.
    do {
        tmp[n++] = (unsigned char)divSmall(w, 128);
    } while (!isZero(w) && n < (int)sizeof tmp);
    for (int i = n - 1; i >= 0; --i)
        out.appendChar((unsigned char)(tmp[i] | (i ? 0x80 : 0)));
}

}  // namespace

Oid::Oid() : m_numArcs(0)
{
    std::memset(m_arcs, 0, sizeof m_arcs);
}

Oid::~Oid() {}

void Oid::setByLongs(const unsigned* arcs, int count)
{
    // A refused call leaves the arcs already held, unlike the parsers, which clear first.
    if (!arcs || count < 1 || count > 10)
        return;
    for (int i = 0; i < count; ++i)
        m_arcs[i] = arcs[i];
    m_numArcs = count;
}

bool Oid::setByString(const char* dotted)
{
    clear();
    if (!dotted || !*dotted)
        return false;
    unsigned arcs[kMaxArcs];
    int n = 0;
    const char* p = dotted;
    while (*p == ' ')
        ++p;
    for (;;) {
        // Each arc must open with a digit, so "1..2" and a trailing dot fail here.
        if (*p < '0' || *p > '9')
            return false;
        unsigned long long v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (unsigned)(*p - '0');
            // Testing after each digit keeps v within 32 bits before the next multiplication, so
            // the 64-bit value cannot wrap.
            if (v > 0xFFFFFFFFull)
                return false;
            ++p;
        }
        if (n == kMaxArcs)
            return false;
        arcs[n++] = (unsigned)v;
        if (*p == '.') {
            ++p;
            continue;
        }
        while (*p == ' ')
            ++p;
        if (*p)
            return false;
        break;
    }
    if (n < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40))
        return false;
    // 80 plus the second arc has to fit 32 bits, or setByDer would refuse the octets that getDer
    // writes.
    if (arcs[0] == 2 && arcs[1] > 0xFFFFFFFFu - 80)
        return false;
    std::memcpy(m_arcs, arcs, sizeof(unsigned) * n);
    m_numArcs = n;
    return true;
}

bool Oid::setByDer(const unsigned char* content, unsigned n)
{
    clear();
    // A clear top bit in the last octet is what stops the inner loop below from reading past n.
    if (!content || n == 0 || (content[n - 1] & 0x80))
        return false;
    unsigned arcs[kMaxArcs];
    int count = 0;
    unsigned i = 0;
    while (i < n) {
        if (content[i] == 0x80)
            return false;
        unsigned long long v = 0;
        for (;;) {
            v = (v << 7) | (content[i] & 0x7F);
            if (v > 0xFFFFFFFFull)
                return false;
            if (!(content[i++] & 0x80))
                break;
        }
        if (count == 0) {
            // Splits the shared subidentifier: 42 becomes 1 and 2, 85 becomes 2 and 5. Only a
            // first arc of 2 may have a second arc of 40 or more, so everything from 80 up belongs
            // to it.
            unsigned first = v < 40 ? 0 : (v < 80 ? 1 : 2);
            arcs[count++] = first;
            arcs[count++] = (unsigned)(v - 40ull * first);
        }
        else {
            if (count == kMaxArcs)
                return false;
            arcs[count++] = (unsigned)v;
        }
    }
    std::memcpy(m_arcs, arcs, sizeof(unsigned) * count);
    m_numArcs = count;
    return true;
}

bool Oid::getString(StringBuffer& out) const
{
    if (m_numArcs == 0)
        return false;
    for (int i = 0; i < m_numArcs; ++i) {
        if (i)
            out.appendChar('.');
        out.append(m_arcs[i]);
    }
    return true;
}

bool Oid::getDer(DataBuffer& out) const
{
    if (m_numArcs < 2)
        return false;
    // Starts at arc 1 because arc 0 is folded into it: 1.2.840 gives 0x2A 0x86 0x48.
    for (int i = 1; i < m_numArcs; ++i) {
        // The first two arcs share one subidentifier: 40 * a0 + a1.
        Words w{ i == 1 ? m_arcs[1] : m_arcs[i] };
        if (i == 1)
            mulAdd(w, 1, 40 * m_arcs[0]);
        appendBase128(w, out);
    }
    return true;
}

bool Oid::equals(const Oid& other) const
{
    // Only the arcs in use are compared, as clear resets the count and leaves old values in the
    // array.
    return m_numArcs == other.m_numArcs &&
           std::memcmp(m_arcs, other.m_arcs, sizeof(unsigned) * m_numArcs) == 0;
}

bool Oid::equalsString(const char* dotted) const
{
    Oid o;
    // Malformed text equals nothing, not even an empty OID.
    return o.setByString(dotted) && equals(o);
}

void Oid::copyFrom(const Oid& other)
{
    std::memcpy(m_arcs, other.m_arcs, sizeof m_arcs);
    m_numArcs = other.m_numArcs;
}

bool Oid::derToDotted(const unsigned char* content, unsigned n, StringBuffer& out)
{
    if (!content || n == 0 || (content[n - 1] & 0x80))
        return false;
    // Collected apart from out, so malformed content found halfway appends nothing to it.
    StringBuffer text;
    unsigned i = 0;
    bool first = true;
    while (i < n) {
        // A subidentifier opening 0x80 is padded: DER has one spelling of
        // each arc, so it is not an OID.
        if (content[i] == 0x80)
            return false;
        Words w;
        for (;;) {
            mulAdd(w, 128, content[i] & 0x7F);
            if (!(content[i++] & 0x80))
                break;
        }
        if (first) {
            first = false;
            if (lessThanSmall(w, 40)) {
                text.append("0.");
            }
            else if (lessThanSmall(w, 80)) {
                text.append("1.");
                subSmall(w, 40);
            }
            else {
                text.append("2.");
                subSmall(w, 80);
            }
        }
        else {
            text.appendChar('.');
        }
        appendDecimal(w, text);
    }
    return out.append(text);
}

bool Oid::dottedToDer(const char* dotted, DataBuffer& out)
{
    if (!dotted)
        return false;
    std::vector<Words> arcs;
    const char* p = dotted;
    for (;;) {
        if (*p < '0' || *p > '9')
            return false;
        Words w;
        while (*p >= '0' && *p <= '9') {
            mulAdd(w, 10, (uint32_t)(*p - '0'));
            // Bounds the work on a long run of digits, since every digit costs a pass over all the
            // words.
            if (w.size() > 64)
                return false;
            ++p;
        }
        arcs.push_back(w);
        if (arcs.size() > 256)
            return false;
        if (*p == '.') {
            ++p;
            continue;
        }
        if (*p)
            return false;
        break;
    }
    if (arcs.size() < 2 || !lessThanSmall(arcs[0], 3))
        return false;
    // A zero arc was parsed into an empty word list, so it has no first word to read.
    uint32_t a0 = arcs[0].empty() ? 0 : arcs[0][0];
    if (a0 < 2 && !lessThanSmall(arcs[1], 40))
        return false;
    // The first two arcs share one subidentifier: 40 * a0 + a1.
    Words firstSub = arcs[1];
    if (firstSub.empty())
        firstSub.push_back(0);
    mulAdd(firstSub, 1, 40 * a0);
    DataBuffer der;
    appendBase128(firstSub, der);
    for (size_t i = 2; i < arcs.size(); ++i)
        appendBase128(arcs[i], der);
    return out.append(der);
}
