#include "core/StringPair.h"

#include <new>

#include "core/StringBuffer.h"

StringPair::StringPair() : m_key(nullptr), m_value(nullptr) {}

StringPair::StringPair(const char* key, const char* value) : m_key(nullptr), m_value(nullptr)
{
    if (key && *key)
        m_key = StringBuffer::createNewSB(key);
    if (value && *value)
        m_value = StringBuffer::createNewSB(value);
}

StringPair::~StringPair()
{
    if (m_key)
        StringBuffer::deleteSb(m_key);
    if (m_value)
        StringBuffer::deleteSb(m_value);
    m_key = nullptr;
    m_value = nullptr;
}

StringPair* StringPair::createNewObject()
{
    return new (std::nothrow) StringPair();
}

StringPair* StringPair::createNewObject2(const char* key, const char* value)
{
    StringPair* p = new (std::nothrow) StringPair(key, value);
    if (!p)
        return nullptr;
    // A part that was asked for but could not be made fails the factory.
    if ((key && *key && !p->m_key) || (value && *value && !p->m_value)) {
        delete p;
        return nullptr;
    }
    return p;
}

const char* StringPair::getKey() const
{
    return m_key ? m_key->getString() : "";
}

const char* StringPair::getValue() const
{
    return m_value ? m_value->getString() : "";
}

StringBuffer* StringPair::getKeyBuf()
{
    if (!m_key)
        m_key = StringBuffer::createNewSB();
    return m_key;
}

StringBuffer* StringPair::getValueBuf()
{
    if (!m_value)
        m_value = StringBuffer::createNewSB();
    return m_value;
}

void StringPair::replaceValue(const char* v)
{
    if (m_value)
        m_value->setString(v);
    else if (v && *v)
        m_value = StringBuffer::createNewSB(v);
}
