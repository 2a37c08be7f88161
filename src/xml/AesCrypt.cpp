#include "xml/AesCrypt.h"

#include "crypto/Rijndael2.h"
#include "frame/LogBase.h"

namespace {

const unsigned char kZero16[16] = {0};

// The engine set up with the object's fields; the engine itself takes the
// key's front by key length and zero-fills a short key or IV.
void setUp(Rijndael2& aes, int keyLength, int mode, int padding, const DataBuffer& key,
           const DataBuffer& iv)
{
    aes.setKeyLength(keyLength);
    aes.mode = mode;
    aes.paddingScheme = padding;
    aes.setSecretKey(key);
    aes.setIV(iv);
}

}  // namespace

AesCrypt::AesCrypt() : m_keyLength(128), m_paddingScheme(0), m_cipherMode(0)
{
    m_key.setSecure(true);
    m_key.append(kZero16, 16);
    m_iv.append(kZero16, 16);
}

AesCrypt::~AesCrypt()
{
    m_key.secureClear();
    m_passPhrase.secureClear();
}

void AesCrypt::setPassPhrase(const char* text)
{
    m_passPhrase.secureClear();
    m_passPhrase.append(text ? text : "");
    checkUpdateSecretKey();
}

void AesCrypt::checkUpdateSecretKey()
{
    if (m_passPhrase.getSize() == 0)
        return;
    Rijndael2 aes;
    aes.setKeyByNullTerminated(m_passPhrase.getString());
    aes.getSecretKey(m_key);
}

void AesCrypt::getPassPhrase(StringBuffer& out) const
{
    out.clear();
    out.append(m_passPhrase);
}

void AesCrypt::setKey(const unsigned char* bytes, unsigned int n)
{
    m_key.secureClear();
    if (bytes && n)
        m_key.append(bytes, n);
    m_passPhrase.secureClear();
}

void AesCrypt::getKey(DataBuffer& out) const
{
    out.clear();
    out.append(m_key);
}

void AesCrypt::setIV(const unsigned char* bytes, unsigned int n)
{
    m_iv.clear();
    if (bytes && n)
        m_iv.append(bytes, n);
}

void AesCrypt::getIV(DataBuffer& out) const
{
    out.clear();
    out.append(m_iv);
}

bool AesCrypt::encrypt(DataBuffer& in, DataBuffer& out)
{
    out.clear();
    if (in.getSize() == 0)
        return true;
    Rijndael2 aes;
    setUp(aes, m_keyLength, m_cipherMode, m_paddingScheme, m_key, m_iv);
    LogNull log;
    if (!aes.encrypt2(in, out, log)) {
        out.clear();
        return false;
    }
    return true;
}

bool AesCrypt::decrypt(DataBuffer& in, DataBuffer& out)
{
    out.clear();
    if (in.getSize() == 0)
        return true;
    Rijndael2 aes;
    setUp(aes, m_keyLength, m_cipherMode, m_paddingScheme, m_key, m_iv);
    LogNull log;
    // Pad-length padding is checked here: the engine would cut as many bytes
    // as the last one says, whatever the key was.
    const bool checkPad = (m_paddingScheme == 0);
    if (checkPad && (in.getSize() % 16) != 0)
        return false;
    bool ok = checkPad ? aes.decrypt2_noUnpad(in, out, log) : aes.decrypt2(in, out, log);
    if (!ok) {
        out.clear();
        return false;
    }
    if (!checkPad)
        return true;
    unsigned int n = out.getSize();
    const unsigned char* p = out.getData2();
    unsigned int pad = n ? p[n - 1] : 0;
    if (pad == 0 || pad > 16 || pad > n) {
        out.secureClear();
        return false;
    }
    for (unsigned int i = n - pad; i < n; ++i) {
        if (p[i] != pad) {
            out.secureClear();
            return false;
        }
    }
    out.shorten(pad);
    return true;
}
