#include "core/VertBarList.h"

#include <climits>
#include <cstring>
#include <new>

#include "core/vnHelpers.h"

namespace {

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A score as "%d" reads it (blanks, optional sign, digits); saturates
// instead of overflowing. False when no number is there.
bool readScore(const char* p, const char* end, int& out)
{
    while (p < end && isCSpace(*p))
        ++p;
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        ++p;
    }
    if (p >= end || *p < '0' || *p > '9')
        return false;
    long long v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        if (v <= (long long)INT_MAX + 1)
            v = v * 10 + (*p - '0');
    }
    if (neg)
        v = -v;
    out = v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : (int)v);
    return true;
}

inline bool bytesEqual(const VertBarItem& it, const char* s, unsigned n)
{
    return (unsigned)it.length == n && (n == 0 || vnStrNCmp(it.text, s, n) == 0);
}

inline bool bytesEndWith(const VertBarItem& it, const char* s, unsigned n)
{
    if ((unsigned)it.length < n)
        return false;
    return n == 0 || vnStrNCmp(it.text + it.length - n, s, n) == 0;
}

inline bool bytesBeginWith(const VertBarItem& it, const char* s, unsigned n)
{
    return (unsigned)it.length >= n && (n == 0 || vnStrNCmp(it.text, s, n) == 0);
}

// An item holding '|' could not be written back in the text form.
inline bool storable(const char* text) { return text && !std::strchr(text, '|'); }

} // namespace

VertBarList::VertBarList()
    : m_alphabetical(false), m_count(0), m_capacity(0), m_items(nullptr)
{
    m_added.m_ownsObjects = true;
}

VertBarList::VertBarList(const char* text) : VertBarList()
{
    m_stored.append(text);
    parse();
}

VertBarList::VertBarList(const StringBuffer& text) : VertBarList()
{
    m_stored.append(text);
    parse();
}

VertBarList::VertBarList(const VertBarList&) : VertBarList() {}

VertBarList::~VertBarList()
{
    delete[] m_items;
    m_added.removeAllObjects();
}

void VertBarList::deleteAdded() { m_added.removeAllObjects(); }

void VertBarList::clear()
{
    m_count = 0;
    m_stored.clear();
    deleteAdded();
}

void VertBarList::initializeWithStr(const char* text)
{
    clear();
    m_stored.append(text);
    parse();
}

void VertBarList::initializeWithSb(const StringBuffer& text)
{
    if (&text == &m_stored) {
        // Re-parse our own stored text: clearing it first would lose it.
        m_count = 0;
        deleteAdded();
        parse();
        return;
    }
    clear();
    m_stored.append(text);
    parse();
}

void VertBarList::parse()
{
    const char* p = m_stored.getString();
    const char* end = p + m_stored.getSize();
    unsigned bars = 0;
    for (const char* q = p; q < end; ++q)
        if (*q == '|')
            ++bars;
    int count = (int)(bars / 2);

    if (!m_items || m_capacity < count) {
        unsigned long long slots = (unsigned long long)count + 5;
        VertBarItem* items = slots <= (unsigned long long)INT_MAX
                                 ? new (std::nothrow) VertBarItem[(size_t)slots]
                                 : nullptr;
        if (!items) {
            m_count = 0;
            return;
        }
        delete[] m_items;
        m_items = items;
        m_capacity = (int)slots;
    } else {
        for (int i = 0; i < count; ++i)
            m_items[i] = VertBarItem();
    }
    m_count = count;

    int read = 0;
    while (p < end && read < count) {
        int score = 1;
        if (!m_alphabetical && !readScore(p, end, score))
            break;
        const char* bar = static_cast<const char*>(std::memchr(p, '|', (size_t)(end - p)));
        if (!bar)
            break;
        const char* item = bar + 1;
        bar = static_cast<const char*>(std::memchr(item, '|', (size_t)(end - item)));
        if (!bar)
            break;
        m_items[read].score = score;
        m_items[read].length = (int)(bar - item);
        m_items[read].text = item;
        ++read;
        p = bar + 1;
    }
}

// ---- output and access ----

void VertBarList::writeToSb(StringBuffer& out) const
{
    out.clear();
    for (int i = 0; i < m_count; ++i) {
        out.append(m_items[i].score);
        out.appendChar('|');
        out.appendN(m_items[i].text, (unsigned)m_items[i].length);
        out.appendChar('|');
    }
}

void VertBarList::writeToSbNoScores(StringBuffer& out) const
{
    out.clear();
    for (int i = 0; i < m_count; ++i) {
        out.append("1|");
        out.appendN(m_items[i].text, (unsigned)m_items[i].length);
        out.appendChar('|');
    }
}

bool VertBarList::getItem(int index, StringBuffer& text, int& score) const
{
    if (!m_items)
        return false;
    text.clear();
    score = 0;
    if (index < 0 || index >= m_count)
        return false;
    score = m_items[index].score;
    return text.appendN(m_items[index].text, (unsigned)m_items[index].length);
}

bool VertBarList::getItem2(int index, StringBuffer& text) const
{
    int score;
    return getItem(index, text, score);
}

// ---- finding ----

int VertBarList::findEqual(const char* s, unsigned n) const
{
    for (int i = 0; i < m_count; ++i)
        if (bytesEqual(m_items[i], s, n))
            return i;
    return -1;
}

int VertBarList::findEnding(const char* s, unsigned n) const
{
    for (int i = 0; i < m_count; ++i)
        if (bytesEndWith(m_items[i], s, n))
            return i;
    return -1;
}

int VertBarList::findBeginning(const char* s, unsigned n) const
{
    for (int i = 0; i < m_count; ++i)
        if (bytesBeginWith(m_items[i], s, n))
            return i;
    return -1;
}

bool VertBarList::itemExists(const char* s) const
{
    return s && findEqual(s, (unsigned)std::strlen(s)) >= 0;
}

bool VertBarList::itemEndingExists(const char* s) const
{
    return s && *s && findEnding(s, (unsigned)std::strlen(s)) >= 0;
}

bool VertBarList::itemBeginningExists(const char* s) const
{
    return s && *s && findBeginning(s, (unsigned)std::strlen(s)) >= 0;
}

bool VertBarList::findItemEnding(const char* s, StringBuffer& text, int& score, int& index) const
{
    if (!m_items)
        return false;
    text.clear();
    score = 0;
    if (!s || !*s)
        return false;
    int i = findEnding(s, (unsigned)std::strlen(s));
    if (i < 0)
        return false;
    score = m_items[i].score;
    index = i;
    return text.appendN(m_items[i].text, (unsigned)m_items[i].length);
}

// ---- scores ----

void VertBarList::adjustScore(int index, int delta)
{
    if (index < 0)
        return;
    VertBarItem& it = m_items[index];
    if (delta > 0) {
        if (it.score < INT_MAX)
            ++it.score;
        moveUp(index);
    } else {
        if (it.score > INT_MIN)
            --it.score;
        moveDown(index);
    }
}

void VertBarList::incEqual(const StringBuffer& sb) { adjustScore(findEqual(sb.getString(), sb.getSize()), 1); }

void VertBarList::incEqualStr(const char* s)
{
    if (s && *s)
        adjustScore(findEqual(s, (unsigned)std::strlen(s)), 1);
}

void VertBarList::incEndsWith(const StringBuffer& sb)
{
    adjustScore(findEnding(sb.getString(), sb.getSize()), 1);
}

void VertBarList::incEndsWithStr(const char* s)
{
    if (s && *s)
        adjustScore(findEnding(s, (unsigned)std::strlen(s)), 1);
}

void VertBarList::decEqual(const StringBuffer& sb) { adjustScore(findEqual(sb.getString(), sb.getSize()), -1); }

void VertBarList::decEqualStr(const char* s)
{
    if (s && *s)
        adjustScore(findEqual(s, (unsigned)std::strlen(s)), -1);
}

void VertBarList::decEndsWith(const StringBuffer& sb)
{
    adjustScore(findEnding(sb.getString(), sb.getSize()), -1);
}

void VertBarList::decEndsWithStr(const char* s)
{
    if (s && *s)
        adjustScore(findEnding(s, (unsigned)std::strlen(s)), -1);
}

bool VertBarList::setScore(const StringBuffer& sb, int score)
{
    int i = findEqual(sb.getString(), sb.getSize());
    if (i < 0 || m_items[i].score == score)
        return false;
    bool up = score > m_items[i].score;
    m_items[i].score = score;
    if (up)
        moveUp(i);
    else
        moveDown(i);
    return true;
}

bool VertBarList::setScoreEndsWith(const StringBuffer& sb, int score)
{
    int i = findEnding(sb.getString(), sb.getSize());
    if (i < 0 || m_items[i].score == score)
        return false;
    bool up = score > m_items[i].score;
    m_items[i].score = score;
    if (up)
        moveUp(i);
    else
        moveDown(i);
    return true;
}

// ---- ordering ----

void VertBarList::swapItems(int i, int j)
{
    VertBarItem t = m_items[i];
    m_items[i] = m_items[j];
    m_items[j] = t;
}

void VertBarList::moveUp(int i)
{
    while (i > 0 && m_items[i].score > m_items[i - 1].score) {
        swapItems(i, i - 1);
        --i;
    }
}

void VertBarList::moveDown(int i)
{
    while (i < m_count - 1 && m_items[i].score < m_items[i + 1].score) {
        swapItems(i, i + 1);
        ++i;
    }
}

void VertBarList::moveUpByName(int i)
{
    while (i > 0) {
        const VertBarItem& a = m_items[i];
        const VertBarItem& b = m_items[i - 1];
        unsigned n = (unsigned)(a.length < b.length ? a.length : b.length);
        if (n == 0 || vnStrNICmp(a.text, b.text, n) >= 0)
            break;
        swapItems(i, i - 1);
        --i;
    }
}

// ---- adding, replacing, removing ----

const char* VertBarList::keepCopy(const char* text, unsigned& len)
{
    StringBuffer* copy = StringBuffer::createNewSB(text);
    if (!copy)
        return nullptr;
    if (!m_added.appendSb(copy)) {
        StringBuffer::deleteSb(copy);
        return nullptr;
    }
    len = copy->getSize();
    return copy->getString();
}

bool VertBarList::appendSlot()
{
    if (m_items && m_count < m_capacity)
        return true;
    long long want = (long long)m_capacity + 5;
    if (want < (long long)m_count + 1)
        want = (long long)m_count + 1;
    if (want > INT_MAX)
        return false;
    VertBarItem* items = new (std::nothrow) VertBarItem[(size_t)want];
    if (!items)
        return false;
    for (int i = 0; i < m_count; ++i)
        items[i] = m_items[i];
    delete[] m_items;
    m_items = items;
    m_capacity = (int)want;
    return true;
}

bool VertBarList::addItem(int score, const char* text)
{
    if (!storable(text) || itemExists(text))
        return false;
    if (!appendSlot())
        return false;
    unsigned len = 0;
    const char* copy = keepCopy(text, len);
    if (!copy)
        return false;
    VertBarItem& it = m_items[m_count];
    it.score = score;
    it.length = (int)len;
    it.text = copy;
    ++m_count;
    moveUp(m_count - 1);
    return true;
}

bool VertBarList::addItem2(const char* text)
{
    if (!m_alphabetical)
        return addItem(1, text);
    if (!storable(text) || itemExists(text) || !appendSlot())
        return false;
    unsigned len = 0;
    const char* copy = keepCopy(text, len);
    if (!copy)
        return false;
    VertBarItem& it = m_items[m_count];
    it.score = 1;
    it.length = (int)len;
    it.text = copy;
    ++m_count;
    moveUpByName(m_count - 1);
    return true;
}

bool VertBarList::addItemEnding(int score, const char* text, const char* ending)
{
    if (itemEndingExists(ending))
        return false;
    return addItem(score, text);
}

bool VertBarList::replaceItem(int index, int score, const char* text)
{
    if (index < 0 || index >= m_count || !storable(text))
        return false;
    unsigned len = 0;
    const char* copy = keepCopy(text, len);
    if (!copy)
        return false;
    VertBarItem& it = m_items[index];
    int old = it.score;
    it.score = score;
    it.length = (int)len;
    it.text = copy;
    if (score > old)
        moveUp(index);
    else if (score < old)
        moveDown(index);
    return true;
}

void VertBarList::removeByIndex(int index)
{
    if (index < 0 || index >= m_count)
        return;
    for (int i = index; i < m_count - 1; ++i)
        m_items[i] = m_items[i + 1];
    --m_count;
    m_items[m_count] = VertBarItem();
}

bool VertBarList::removeItem(const char* s)
{
    if (!s)
        return false;
    int i = findEqual(s, (unsigned)std::strlen(s));
    if (i < 0)
        return false;
    removeByIndex(i);
    return true;
}

bool VertBarList::removeItemEnding(const char* s)
{
    if (!s)
        return false;
    int i = findEnding(s, (unsigned)std::strlen(s));
    if (i < 0)
        return false;
    removeByIndex(i);
    return true;
}
