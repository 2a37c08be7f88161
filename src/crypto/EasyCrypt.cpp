#include "crypto/EasyCrypt.h"

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/CryptDefs.h"
#include "crypto/EasyAes.h"
#include "frame/LogBase.h"

namespace {

const int kAlgAes = 1;

// Only the AES envelope exists so far; Twofish (2) and Blowfish (3) come
// with their engines, and an unknown id is refused rather than guessed.
bool checkAlg(int alg, LogBase& log)
{
    if (alg == kAlgAes) return true;
    log.LogError("Unsupported envelope algorithm");
    log.LogDataLong("alg", alg);
    return false;
}

using AesEnvelope = bool (*)(int, const char*, DataBuffer&, const unsigned char*, unsigned, DataBuffer&,
                             LogBase&);

// The checks both directions make before handing over to the AES envelope.
bool runEnvelope(AesEnvelope envelope, int alg, int keyLength, const char* password,
                 const unsigned char* data, unsigned n, DataBuffer& out, LogBase& log)
{
    if (n == 0) {
        out.clear();
        return true;
    }
    if (!password || !data) return false;
    if (!checkAlg(alg, log)) return false;
    DataBuffer unusedKey;
    return envelope(keyLength, password, unusedKey, data, n, out, log);
}

}  // namespace

bool EasyCrypt::encryptData(int alg, int keyLength, const char* password,
                            const unsigned char* data, unsigned n, DataBuffer& out, LogBase& log)
{
    return runEnvelope(EasyAes::encryptData, alg, keyLength, password, data, n, out, log);
}

bool EasyCrypt::decryptData(int alg, int keyLength, const char* password,
                            const unsigned char* data, unsigned n, DataBuffer& out, LogBase& log)
{
    return runEnvelope(EasyAes::decryptData, alg, keyLength, password, data, n, out, log);
}

void EasyCrypt::aesEncryptString(const char* password, StringBuffer& text, LogBase& log)
{
    if (text.getSize() == 0) return;
    EasyAes::aesEncryptString(128, password, text, log);
}

void EasyCrypt::aesDecryptString(const char* password, StringBuffer& text, LogBase& log)
{
    if (text.getSize() == 0) return;
    DataBuffer sealed;
    if (!CryptDefs::base64Decode(text.getString(), text.getSize(), sealed)) return;
    DataBuffer plain;
    plain.setSecure(true);
    text.clear();
    if (decryptData(kAlgAes, 128, password, sealed.getData2(), sealed.getSize(), plain, log))
        text.appendN(reinterpret_cast<const char*>(plain.getData2()), plain.getSize());
    plain.secureClear();
}
