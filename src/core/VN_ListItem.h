// One named item of a VN_List; owns its name copy and its value.
#pragma once

#include <cstdint>

class NonRefCountedObj;
class StringBuffer;

class VN_ListItem {
public:
    static constexpr uint32_t kItemMagic = 0x5920ABC4;

    VN_ListItem();
    virtual ~VN_ListItem();

    VN_ListItem(const VN_ListItem&) = delete;
    VN_ListItem& operator=(const VN_ListItem&) = delete;

    static VN_ListItem* createNewObject();

    VN_ListItem* getNext() const;
    VN_ListItem* getPrev() const;
    const char* getItemName() const;
    NonRefCountedObj* getItemValue_DoNotDelete() const;

    bool itemNameEquals(const StringBuffer& sb) const;
    // Deletes the old value unless it is v itself.
    void replaceValue(NonRefCountedObj* v);
    // False when the name copy cannot be allocated (the value is still set).
    bool _setListObject(const char* name, NonRefCountedObj* value);
    void _setNext(VN_ListItem* item);
    void _setPrev(VN_ListItem* item);

    bool isValidItem() const { return m_itemMagic == kItemMagic; }

private:
    void checkTag() const;

    uint32_t m_itemMagic;
    char* m_name;
    NonRefCountedObj* m_value;
    VN_ListItem* m_next;
    VN_ListItem* m_prev;
};
