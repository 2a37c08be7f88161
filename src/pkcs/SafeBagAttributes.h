// The PKCS#12 bag attributes that travel with a key or certificate: a
// friendly name, a local key id and any other attributes as text.
#pragma once

#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "core/VornObject.h"

class LogBase;

class SafeBagAttributes : public NonRefCountedObj {
public:
    SafeBagAttributes();
    ~SafeBagAttributes() override;

    bool copySafeBagAttrsFrom(const SafeBagAttributes& src);
    void clear();
    // Reads the "Bag Attributes" lines openssl writes before a PEM block
    // ("friendlyName: ...", "localKeyID: 01 02 ..."); other lines are kept
    // as text.
    bool setFromPemLines(const char* text, LogBase& log);

    StringBuffer m_friendlyName;
    DataBuffer m_localKeyId;
    ExtPtrArraySb m_others;
};
