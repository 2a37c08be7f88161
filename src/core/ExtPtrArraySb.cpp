/*
 * Adds string handling to ExtPtrArray: appending, searching, joining, splitting and sorting
 * StringBuffer elements. Reads by index, searches and loops go through sbAt, so a null or invalid
 * element is skipped or reported as missing. The constructor does not set m_ownsObjects; an owner
 * that wants the strings deleted with the array sets it, or calls removeAllSbs.
 */
#include "core/ExtPtrArraySb.h"

#include <new>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"

namespace {

// True when match(string, text) holds for a valid element; a null text
// matches nothing.
template <class Match>
bool anyMatch(const ExtPtrArraySb& array, const char* text, Match match)
{
    if (!text)
        return false;
    int n = array.getSize();
    for (int i = 0; i < n; ++i) {
        StringBuffer* sb = array.sbAt(i);
        if (sb && match(*sb, text))
            return true;
    }
    return false;
}

} // namespace

ExtPtrArraySb::ExtPtrArraySb() {}

ExtPtrArraySb::~ExtPtrArraySb() {}

ExtPtrArraySb* ExtPtrArraySb::createNewObject()
{
    return new (std::nothrow) ExtPtrArraySb();
}

// elementAt checks range and tag before isValidObject is called on the element. The cast itself is
// unchecked, so the array must hold nothing but StringBuffer objects.
StringBuffer* ExtPtrArraySb::sbAt(int i) const
{
    StringBuffer* sb = static_cast<StringBuffer*>(elementAt(i));
    return (sb && sb->isValidObject()) ? sb : nullptr;
}

const char* ExtPtrArraySb::strAt(int i) const
{
    StringBuffer* sb = sbAt(i);
    return sb ? sb->getString() : nullptr;
}

// On false for a missing element sb is left empty. It must not be element i itself, which would be
// cleared before it is copied.
bool ExtPtrArraySb::getStringSb(int i, StringBuffer& sb) const
{
    sb.clear();
    StringBuffer* s = sbAt(i);
    if (!s)
        return false;
    return sb.append(*s);
}

bool ExtPtrArraySb::getStringX(int i, XString& xs) const
{
    xs.clear();
    StringBuffer* s = sbAt(i);
    if (!s)
        return false;
    return xs.setFromSbUtf8(*s);
}

// Null is let through and takes a slot. On false the caller still owns sb and has to delete it.
bool ExtPtrArraySb::appendSb(StringBuffer* sb)
{
    if (sb && (sb->m_objMagic != VornObject::kMagic || !sb->isValidObject()))
        return false;
    return appendObject(sb);
}

bool ExtPtrArraySb::appendString(const char* text)
{
    StringBuffer* sb = StringBuffer::createNewSB(text);
    if (!sb)
        return false;
    if (!appendObject(sb)) {
        StringBuffer::deleteSb(sb);
        return false;
    }
    return true;
}

bool ExtPtrArraySb::containsString(const char* text) const
{
    return containsString(text, false);
}

bool ExtPtrArraySb::containsString(const char* text, bool noCase) const
{
    return anyMatch(*this, text, [noCase](const StringBuffer& sb, const char* t) {
        return noCase ? sb.equalsIgnoreCase(t) : sb.equals(t);
    });
}

bool ExtPtrArraySb::containsSubString(const char* text, bool noCase) const
{
    return anyMatch(*this, text, [noCase](const StringBuffer& sb, const char* t) {
        return noCase ? sb.containsSubstringNoCase(t) : sb.containsSubstring(t);
    });
}

void ExtPtrArraySb::removeAllSbs()
{
    for (int i = 0; i < m_count; ++i) {
        StringBuffer* sb = sbAt(i);
        // The slot is nulled before the delete, so it does not point at a freed string. The slot
        // array keeps its capacity for reuse.
        m_slots[i] = nullptr;
        if (sb)
            VornObject::deleteObject(sb);
    }
    m_count = 0;
}

bool ExtPtrArraySb::popX(XString& xs)
{
    xs.clear();
    if (m_count <= 0)
        return false;
    StringBuffer* sb = static_cast<StringBuffer*>(pop());
    if (!sb || !sb->isValidObject())
        return false;
    // pop handed over the element, so it is deleted here even when the conversion fails; the
    // string is then gone from the array.
    bool ok = xs.setFromSbUtf8(*sb);
    VornObject::deleteObject(sb);
    return ok;
}

void ExtPtrArraySb::toDelimitedString(const char* delim, XString& xs) const
{
    xs.clear();
    bool first = true;
    for (int i = 0; i < m_count; ++i) {
        StringBuffer* sb = sbAt(i);
        if (!sb)
            continue;
        // Tracks the first string written, not index 0, so skipped elements leave no stray
        // delimiter: "a", null, "b" joined with "," gives "a,b".
        if (!first)
            xs.appendAnsi(delim);
        xs.appendSbUtf8(*sb);
        first = false;
    }
}

bool ExtPtrArraySb::splitAndAppend(const char* text, const char* boundary)
{
    // Nothing to split counts as success and adds no element.
    if (!text || !*text)
        return true;
    StringBuffer whole;
    StringBuffer b;
    if (!whole.append(text) || !b.append(boundary))
        return false;
    return whole.splitUsingBoundary(b, *this, 0);
}

void ExtPtrArraySb::logStrings(LogBase& log, const char* name) const
{
    for (int i = 0; i < m_count; ++i) {
        StringBuffer* sb = sbAt(i);
        if (sb)
            log.LogDataSb(name, *sb);
    }
}

unsigned ExtPtrArraySb::getMemUsage() const
{
    // Counts capacity, not m_count, since unused slots take memory too: 10 slots of 8 bytes
    // holding 3 strings give 80 plus the usage of those 3.
    unsigned total = static_cast<unsigned>(m_capacity) * static_cast<unsigned>(sizeof(void*));
    for (int i = 0; i < m_count; ++i) {
        StringBuffer* sb = sbAt(i);
        if (sb)
            total += sb->getMemUsage();
    }
    return total;
}

void ExtPtrArraySb::sortSb(bool ascending)
{
    if (m_count <= 0)
        return;
    VornQSorter byText;
    // Mode 1 sorts ascending, mode 2 descending.
    sortExtArray(ascending ? 1 : 2, byText);
}
