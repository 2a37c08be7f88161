// Doubly linked list of named items; the buckets of HashMap.
#pragma once

#include <cstdint>

class NonRefCountedObj;
class VN_ListItem;

class VN_List {
public:
    static constexpr uint32_t kListMagic = 0x5920ABC4;

    VN_List();
    virtual ~VN_List();

    VN_List(const VN_List&) = delete;
    VN_List& operator=(const VN_List&) = delete;

    static VN_List* createNewObject();

    VN_ListItem* getHeadListItem() const;
    unsigned getCount() const;
    bool isListEmpty() const;

    // The item copies the name and takes the value; on false the value still
    // belongs to the caller.
    bool addHeadObject(const char* name, NonRefCountedObj* value);
    void addHeadListItem(VN_ListItem* item);
    // Unlinks and deletes the item with its name and value.
    void removeListItem(VN_ListItem* item);
    void clearList();

private:
    void checkTag() const;

    uint32_t m_listMagic;
    unsigned m_count;
    VN_ListItem* m_head;
    VN_ListItem* m_tail;
};
