/*
 * Derives a 32-byte key from password bytes by hashing them once raw and once as base64 text. The
 * string, buffer and charset forms reduce their input to bytes and meet in bytes2Key.
 */
#include "crypto/PassPhrase.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/CryptDefs.h"
#include "crypto/CryptoWipe.h"
#include "crypto/Md5.h"
#include "encoding/vnCharset.h"

void PassPhrase::bytes2Key(const unsigned char* bytes, unsigned n, DataBuffer& key)
{
    key.clear();
    unsigned char digest[32];
    Md5 md5;
    md5.digestBytes(n ? bytes : nullptr, n, digest);

    StringBuffer text;
    CryptDefs::base64Encode(bytes, n, text);
    // The one-shot call resets md5 first, so this half does not depend on the one before it.
    md5.digestString(text, digest + 16);
    text.secureClear();

    key.append(digest, 32);
    secureWipe(digest, sizeof(digest));
}

void PassPhrase::db2Key(const DataBuffer& bytes, DataBuffer& key)
{
    bytes2Key(bytes.getData2(), bytes.getSize(), key);
}

void PassPhrase::str2Key(const char* password, DataBuffer& key)
{
    const unsigned n = password ? static_cast<unsigned>(std::strlen(password)) : 0;
    bytes2Key(reinterpret_cast<const unsigned char*>(password), n, key);
}

void PassPhrase::x2Key(XString& password, _vnCharset& charset, DataBuffer& key)
{
    DataBuffer bytes;
    // Marked before the converted password goes in, and cleared once the key is made.
    bytes.setSecure(true);
    password.getConverted(charset, bytes);
    db2Key(bytes, key);
    bytes.secureClear();
}
