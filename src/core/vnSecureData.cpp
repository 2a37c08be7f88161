#include "core/vnSecureData.h"

#include "core/Psdk.h"
#include "crypto/EasyAes.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"

namespace {

const int kKeyBits = 256;
const unsigned kKeyBytes = 32;

// A damaged buffer is reported; the caller's operation still goes on.
void checkBuffer(const DataBuffer& db)
{
    if (!db.checkValidityDb()) {
        char what[] = "DataBuffer";
        Psdk::badObjectFound(what);
    }
}

void prepareKey(DataBuffer& key)
{
    checkBuffer(key);
    key.setSecure(true);
}

} // namespace

vnSecureData::vnSecureData() { m_cipher.setSecure(true); }

vnSecureData::vnSecureData(const vnSecureData&) : VornObject() { m_cipher.setSecure(true); }

vnSecureData::~vnSecureData() { m_cipher.secureClear(); }

void vnSecureData::secureClear() { m_cipher.secureClear(); }

bool vnSecureData::setSecData2(DataBuffer& key, const unsigned char* bytes, unsigned n,
                               LogBase& log)
{
    prepareKey(key);
    if (key.getSize() == 0 && !VornRand::randomBytes(kKeyBytes, key)) {
        key.secureClear();
        m_cipher.secureClear();
        return false;
    }
    m_cipher.secureClear();
    if (!bytes || n == 0)
        return true;
    if (!EasyAes::encryptData(kKeyBits, nullptr, key, bytes, n, m_cipher, log)) {
        m_cipher.secureClear();
        return false;
    }
    return true;
}

bool vnSecureData::setSecData(DataBuffer& key, DataBuffer& plain)
{
    checkBuffer(plain);
    plain.setSecure(true);
    LogNull log;
    return setSecData2(key, plain.getData2(), plain.getSize(), log);
}

bool vnSecureData::getSecData(DataBuffer& key, DataBuffer& out, LogBase& log) const
{
    prepareKey(key);
    checkBuffer(out);
    out.setSecure(true);
    out.secureClear();
    if (key.getSize() == 0)
        return false;
    if (m_cipher.getSize() == 0)
        return true;
    if (!EasyAes::decryptData(kKeyBits, nullptr, key, m_cipher.getData2(), m_cipher.getSize(), out,
                              log)) {
        out.secureClear();
        return false;
    }
    return true;
}

void vnSecureData::setFromSecureData(DataBuffer& key, DataBuffer& otherKey,
                                     const vnSecureData& other)
{
    if (other.isEmpty()) {
        m_cipher.secureClear();
        return;
    }
    DataBuffer plain;
    plain.setSecure(true);
    LogNull log;
    if (!other.getSecData(otherKey, plain, log))
        plain.secureClear();
    setSecData(key, plain);
}
