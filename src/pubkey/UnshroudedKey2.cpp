/*
 * Creates and clones objects that hold a key with its bag attributes, and derives the local key id
 * as the MD5 digest of the public key's DER.
 */
#include "pubkey/UnshroudedKey2.h"

#include <new>

#include "core/DataBuffer.h"
#include "crypto/Md5.h"
#include "frame/LogBase.h"

UnshroudedKey2::UnshroudedKey2() {}

UnshroudedKey2::~UnshroudedKey2() {}

UnshroudedKey2* UnshroudedKey2::createNewObject()
{
    return new (std::nothrow) UnshroudedKey2();
}

bool UnshroudedKey2::generateLocalKeyId(LogBase& log)
{
    DataBuffer der;
    if (!m_key.toPubKeyDer(true, der, log))
        return false;
    unsigned char digest[16];
    Md5 md5;
    md5.digestData(der, digest);
    // Cleared only after the DER step succeeded, so a failure there keeps the old id.
    m_bagAttrs.m_localKeyId.clear();
    return m_bagAttrs.m_localKeyId.append(digest, 16);
}

// The caller owns the clone; a failed key copy yields null, not a partial object.
UnshroudedKey2* UnshroudedKey2::cloneUnshroudedKey(LogBase& log)
{
    UnshroudedKey2* c = createNewObject();
    if (!c)
        return nullptr;
    c->m_bagAttrs.copySafeBagAttrsFrom(m_bagAttrs);
    if (!c->m_key.copyFromPubKey(m_key, log)) {
        delete c;
        return nullptr;
    }
    return c;
}
