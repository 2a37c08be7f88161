#include "core/VN_ListItem.h"

#include <cstring>
#include <new>

#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/VornObject.h"

VN_ListItem::VN_ListItem()
    : m_itemMagic(kItemMagic), m_name(nullptr), m_value(nullptr), m_next(nullptr), m_prev(nullptr)
{
}

VN_ListItem::~VN_ListItem()
{
    checkTag();
    delete[] m_name;
    m_name = nullptr;
    if (m_value)
        VornObject::deleteObject(m_value);
    m_value = nullptr;
    m_next = nullptr;
    m_prev = nullptr;
    m_itemMagic = 0;
}

VN_ListItem* VN_ListItem::createNewObject()
{
    return new (std::nothrow) VN_ListItem();
}

void VN_ListItem::checkTag() const
{
    if (m_itemMagic != kItemMagic)
        Psdk::corruptObjectFound(nullptr);
}

VN_ListItem* VN_ListItem::getNext() const
{
    checkTag();
    return m_next;
}

VN_ListItem* VN_ListItem::getPrev() const
{
    checkTag();
    return m_prev;
}

const char* VN_ListItem::getItemName() const
{
    checkTag();
    return m_name;
}

NonRefCountedObj* VN_ListItem::getItemValue_DoNotDelete() const
{
    checkTag();
    return m_value;
}

bool VN_ListItem::itemNameEquals(const StringBuffer& sb) const
{
    checkTag();
    const char* name = m_name ? m_name : "";
    size_t n = std::strlen(name);
    return sb.getSize() == n && std::memcmp(sb.getString(), name, n) == 0;
}

void VN_ListItem::replaceValue(NonRefCountedObj* v)
{
    checkTag();
    if (m_value && m_value != v)
        VornObject::deleteObject(m_value);
    m_value = v;
}

bool VN_ListItem::_setListObject(const char* name, NonRefCountedObj* value)
{
    checkTag();
    char* copy = nullptr;
    if (name) {
        size_t n = std::strlen(name);
        copy = new (std::nothrow) char[n + 1];
        if (!copy)
            return false;
        std::memcpy(copy, name, n + 1);
    }
    replaceValue(value);
    delete[] m_name;
    m_name = copy;
    return true;
}

void VN_ListItem::_setNext(VN_ListItem* item)
{
    checkTag();
    m_next = item;
}

void VN_ListItem::_setPrev(VN_ListItem* item)
{
    checkTag();
    m_prev = item;
}
