#include "util/ClsHashtable.h"

#include <new>

#include "core/HashMap.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "frame/LogBase.h"

ClsHashtable::ClsHashtable() : m_capacity(kDefaultCapacity), m_map(nullptr) { m_classCode = kClsCodeNone; }

ClsHashtable::~ClsHashtable()
{
    CritSecExitor lock(this);
    delete m_map;
    m_map = nullptr;
}

ClsHashtable* ClsHashtable::createNewCls() { return new (std::nothrow) ClsHashtable(); }

int ClsHashtable::normalCapacity(int n)
{
    if (n == 0)
        return kDefaultCapacity;
    return n < 101 ? 101 : n;
}

bool ClsHashtable::addStr(const char* key, const char* value)
{
    CritSecExitor lock(this);
    if (!key)
        return false;
    if (!m_map && !(m_map = HashMap::createNewObject(m_capacity)))
        return false;
    return m_map->hashInsertString(key, value ? value : "");
}

bool ClsHashtable::lookupStr(const char* key, StringBuffer& out)
{
    CritSecExitor lock(this);
    out.clear();
    return key && m_map && m_map->hashLookupString(key, out);
}

bool ClsHashtable::AddStr(XString& key, XString& value)
{
    return runMethod("AddStr", [&](LogBase&) { return addStr(key.getUtf8(), value.getUtf8()); });
}

bool ClsHashtable::AddInt(XString& key, int value)
{
    return runMethod("AddInt", [&](LogBase&) {
        StringBuffer text;
        text.append(value);
        return addStr(key.getUtf8(), text.getString());
    });
}

bool ClsHashtable::LookupStr(XString& key, XString& out)
{
    return runMethod("LookupStr", [&](LogBase&) {
        out.clear();
        StringBuffer v;
        if (!lookupStr(key.getUtf8(), v))
            return false;
        out.setFromUtf8(v.getString());
        return true;
    });
}

int ClsHashtable::LookupInt(XString& key)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "LookupInt");
    StringBuffer v;
    if (!lookupStr(key.getUtf8(), v))
        return 0;
    // Sign, leading zeros, then digits up to the first other character;
    // no blanks skipped, wrapping past 32 bits.
    const char* p = v.getString();
    bool neg = false;
    if (*p == '+' || *p == '-')
        neg = *p++ == '-';
    uint32_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        n = n * 10u + (uint32_t)(*p - '0');
    if (neg)
        n = 0u - n;
    return (int)n;
}

bool ClsHashtable::Contains(XString& key)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "Contains");
    return m_map && m_map->hashContains(key.getUtf8());
}

bool ClsHashtable::Remove(XString& key)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "Remove");
    return m_map && m_map->hashDelete(key.getUtf8());
}

void ClsHashtable::Clear()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "Clear");
    if (m_map)
        m_map->hashClear();
}

bool ClsHashtable::ClearWithNewCapacity(int n)
{
    return runMethod("ClearWithNewCapacity", [&](LogBase&) {
        m_capacity = normalCapacity(n);
        delete m_map;
        m_map = HashMap::createNewObject(m_capacity);
        return m_map != nullptr;
    });
}
