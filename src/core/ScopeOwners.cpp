#include "core/ScopeOwners.h"

#include <cstring>
#include <new>

#include "core/StringBuffer.h"
#include "frame/ClsBase.h"

ObjectOwner::~ObjectOwner()
{
    VornObject::deleteObject(m_obj);
    m_obj = nullptr;
}

_clsOwner::~_clsOwner()
{
    if (m_cls)
        m_cls->deleteSelf();
    m_cls = nullptr;
}

ByteArrayOwner::~ByteArrayOwner()
{
    delete[] m_data;
    m_data = nullptr;
}

Utf8StringOwner::~Utf8StringOwner() { clear(); }

void Utf8StringOwner::clear()
{
    delete[] m_str;
    m_str = nullptr;
}

void Utf8StringOwner::takeUtf8String(StringBuffer& sb)
{
    clear();
    m_str = sb.extractString(nullptr);
}

void Utf8StringOwner::copyUtf8String(const StringBuffer& sb)
{
    clear();
    unsigned n = sb.getSize();
    char* p = new (std::nothrow) char[static_cast<size_t>(n) + 1];
    if (!p)
        return;
    if (n)
        std::memcpy(p, sb.getString(), n);
    p[n] = '\0';
    m_str = p;
}
