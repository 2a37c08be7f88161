// The UIDLs of a POP3 session: each message number's UIDL, and the message
// number of each UIDL. All UIDLs sit in one block with a few integers each
// and an open-addressed index, so a mailbox of a million messages costs
// about the bytes of its UIDL listing.
#pragma once

#include "core/DataBuffer.h"
#include "core/ExtIntArray.h"
#include "core/StringBuffer.h"

class UidlTable {
public:
    UidlTable() {}
    UidlTable(const UidlTable&) = delete;
    UidlTable& operator=(const UidlTable&) = delete;

    void clear();
    bool isEmpty() const { return m_entryNum.getSize() == 0; }
    // The UIDL of message num from now on; a UIDL met again moves to num.
    // False when memory is short (the table is then as before).
    bool add(const char* uidl, unsigned len, int num);
    // -1 when the UIDL is not known.
    int msgNumOf(const char* uidl) const;
    // False (out empty) when message num has no UIDL.
    bool uidlOf(int num, StringBuffer& out) const;

private:
    const char* textOf(int entry) const;
    unsigned hashOf(const char* p, unsigned len) const;
    // The slot that holds the UIDL, or the empty slot where it would go.
    unsigned slotFor(const char* uidl, unsigned len) const;
    bool growIndex();

    DataBuffer m_text;       // each UIDL followed by a NUL
    ExtIntArray m_entryAt;   // entry -> offset of its UIDL in m_text
    ExtIntArray m_entryNum;  // entry -> message number
    ExtIntArray m_numEntry;  // message number -> entry + 1 (0: none)
    ExtIntArray m_slots;     // index: entry + 1 (0: empty); a power of two long
};
