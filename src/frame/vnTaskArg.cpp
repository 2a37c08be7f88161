#include "frame/vnTaskArg.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/clsBaseHolder.h"

_vnTaskArg::~_vnTaskArg() { clearArg(); }

_vnTaskArg* _vnTaskArg::createNewObject() { return new (std::nothrow) _vnTaskArg(); }

void _vnTaskArg::clearArg()
{
    VornObject* owned = m_ptr;
    m_ptr = nullptr;
    m_value = 0;
    m_kind = kTaskArgNone;
    // Deleting a holder releases its reference to the object.
    if (owned)
        VornObject::deleteObject(owned);
}

const char* _vnTaskArg::kindName(int kind)
{
    switch (kind) {
    case kTaskArgInt: return "int";
    case kTaskArgInt64: return "int64";
    case kTaskArgULong: return "ulong";
    case kTaskArgBool: return "bool";
    case kTaskArgString: return "string";
    case kTaskArgBytes: return "bytes";
    case kTaskArgObject: return "object";
    default: return "void";
    }
}

void _vnTaskArg::setInt(int v)
{
    clearArg();
    m_kind = kTaskArgInt;
    m_value = v;
}

void _vnTaskArg::setInt64(long long v)
{
    clearArg();
    m_kind = kTaskArgInt64;
    m_value = v;
}

void _vnTaskArg::setULong(unsigned long v)
{
    clearArg();
    m_kind = kTaskArgULong;
    m_value = static_cast<long long>(v);
}

void _vnTaskArg::setBool(bool v)
{
    clearArg();
    m_kind = kTaskArgBool;
    m_value = v ? 1 : 0;
}

void _vnTaskArg::setString(XString* s)
{
    clearArg();
    m_kind = kTaskArgString;
    m_ptr = s;
}

void _vnTaskArg::setBytes(DataBuffer* db)
{
    clearArg();
    m_kind = kTaskArgBytes;
    m_ptr = db;
}

void _vnTaskArg::setObject(_clsBaseHolder* holder)
{
    clearArg();
    m_kind = kTaskArgObject;
    m_ptr = holder;
}

XString* _vnTaskArg::getString() const
{
    return m_kind == kTaskArgString ? static_cast<XString*>(m_ptr) : nullptr;
}

DataBuffer* _vnTaskArg::getBytes() const
{
    return m_kind == kTaskArgBytes ? static_cast<DataBuffer*>(m_ptr) : nullptr;
}

ClsBase* _vnTaskArg::getObject() const
{
    if (m_kind != kTaskArgObject || !m_ptr)
        return nullptr;
    return static_cast<_clsBaseHolder*>(m_ptr)->getClsBasePtr();
}
