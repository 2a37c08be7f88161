// The direct to-Unicode table of a single-byte code page: one UTF-16 unit
// per byte value, 0 for a byte without a character. Entry 0 stays 0: byte 0
// is read as U+0000 without the table.
#pragma once

#include <cstdint>

class UnicodeLookup {
public:
    UnicodeLookup();
    virtual ~UnicodeLookup();

    // A table with every entry 0; null when memory is short.
    static UnicodeLookup* createNewObject();

    uint16_t m_units[256];
    // Bytes 0x01-0x7F read as themselves: the reader may take ASCII runs
    // without the table.
    bool m_asciiIdentity;
};
