// A secret byte string kept AES-256 encrypted while it sits in memory, so a
// long-lived password or key is not readable in a memory dump. The key is
// the owner's: it lives in the owner's DataBuffer and is passed to every
// store and read (an empty buffer gets 32 random bytes at the first store).
// Plain bytes exist only inside those calls, in buffers that are wiped.
#pragma once

#include "core/DataBuffer.h"
#include "core/VornObject.h"

class LogBase;

class vnSecureData : public VornObject {
public:
    vnSecureData();
    // A copy starts empty: ciphertext is moved only via setFromSecureData.
    vnSecureData(const vnSecureData&);
    // Leaves this object's value as it is, for the same reason.
    vnSecureData& operator=(const vnSecureData&) { return *this; }
    ~vnSecureData() override;

    // Replaces the value with n bytes (nothing for null or n = 0).
    bool setSecData2(DataBuffer& key, const unsigned char* bytes, unsigned n, LogBase& log);
    bool setSecData(DataBuffer& key, DataBuffer& plain);
    // out is cleared first; true with out empty when nothing is stored.
    bool getSecData(DataBuffer& key, DataBuffer& out, LogBase& log) const;
    // Re-encrypts other's value (under otherKey) under key; an empty or
    // unreadable other leaves this object empty.
    void setFromSecureData(DataBuffer& key, DataBuffer& otherKey, const vnSecureData& other);

    bool isEmpty() const { return m_cipher.getSize() == 0; }
    void secureClear();

private:
    DataBuffer m_cipher;
};
