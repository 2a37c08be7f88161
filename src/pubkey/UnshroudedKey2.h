// One private key as it comes out of a key container after decryption,
// with the PKCS#12 bag attributes that travelled with it.
#pragma once

#include "core/VornObject.h"
#include "pkcs/SafeBagAttributes.h"
#include "pubkey/vnPublicKey.h"

class LogBase;

class UnshroudedKey2 : public NonRefCountedObj {
public:
    UnshroudedKey2();
    ~UnshroudedKey2() override;

    static UnshroudedKey2* createNewObject();
    // The local key id becomes the MD5 of the key's public DER (PKCS#1 for
    // RSA, SubjectPublicKeyInfo otherwise); false for an empty key.
    bool generateLocalKeyId(LogBase& log);
    // A deep copy; null when the key cannot be copied.
    UnshroudedKey2* cloneUnshroudedKey(LogBase& log);

    _vnPublicKey m_key;
    SafeBagAttributes m_bagAttrs;
};
