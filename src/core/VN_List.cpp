#include "core/VN_List.h"

#include <new>

#include "core/Psdk.h"
#include "core/VN_ListItem.h"

VN_List::VN_List() : m_listMagic(kListMagic), m_count(0), m_head(nullptr), m_tail(nullptr) {}

VN_List::~VN_List()
{
    clearList();
    m_listMagic = 0;
}

VN_List* VN_List::createNewObject()
{
    return new (std::nothrow) VN_List();
}

void VN_List::checkTag() const
{
    if (m_listMagic != kListMagic)
        Psdk::corruptObjectFound(nullptr);
}

VN_ListItem* VN_List::getHeadListItem() const
{
    checkTag();
    return m_head;
}

unsigned VN_List::getCount() const
{
    checkTag();
    return m_count;
}

bool VN_List::isListEmpty() const
{
    checkTag();
    return m_count == 0;
}

bool VN_List::addHeadObject(const char* name, NonRefCountedObj* value)
{
    checkTag();
    VN_ListItem* item = VN_ListItem::createNewObject();
    if (!item)
        return false;
    if (!item->_setListObject(name, value)) {
        delete item;
        return false;
    }
    addHeadListItem(item);
    return true;
}

void VN_List::addHeadListItem(VN_ListItem* item)
{
    checkTag();
    if (!item)
        return;
    if (!item->isValidItem())
        Psdk::corruptObjectFound(nullptr);
    item->_setPrev(nullptr);
    item->_setNext(m_head);
    if (m_head)
        m_head->_setPrev(item);
    else
        m_tail = item;
    m_head = item;
    ++m_count;
}

void VN_List::removeListItem(VN_ListItem* item)
{
    checkTag();
    if (!item || m_count == 0)
        return;
    if (!item->isValidItem())
        Psdk::corruptObjectFound(nullptr);
    VN_ListItem* prev = item->getPrev();
    VN_ListItem* next = item->getNext();
    // An item whose links do not fit this list is not unlinked: doing so
    // would corrupt this list or the one it really belongs to.
    if ((!prev && item != m_head) || (!next && item != m_tail)) {
        Psdk::corruptObjectFound(nullptr);
        return;
    }
    if (prev)
        prev->_setNext(next);
    else
        m_head = next;
    if (next)
        next->_setPrev(prev);
    else
        m_tail = prev;
    --m_count;
    delete item;
}

void VN_List::clearList()
{
    checkTag();
    VN_ListItem* item = m_head;
    while (item) {
        if (!item->isValidItem())
            Psdk::corruptObjectFound(nullptr);
        VN_ListItem* next = item->getNext();
        delete item;
        item = next;
    }
    m_head = nullptr;
    m_tail = nullptr;
    m_count = 0;
}
