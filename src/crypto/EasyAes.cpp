/*
 * Seals and opens byte buffers with AES-CBC under a password or a raw key, and wraps the same
 * envelope in base64 for text. Both directions meet in runEnvelope, which builds a fresh engine
 * for each call, runs the two padding layers and hands the result over to the output buffer. The
 * string calls always use a password and replace their text in place. Nothing in the output
 * records key length or algorithm, so the opener must supply the same settings as the sealer.
 */
#include "crypto/EasyAes.h"

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/CryptDefs.h"
#include "crypto/Rijndael2.h"
#include "frame/LogBase.h"

namespace {

// CBC, zero IV, PKCS#7 padding; keyed by the pass-phrase key of password,
// or by key when the password is null.
Rijndael2* makeEngine(int keyLength, const char* password, const DataBuffer& key)
{
    // The caller owns the engine and deletes it. Null means that creation failed, which
    // runEnvelope logs.
    Rijndael2* aes = Rijndael2::createNewObject();
    if (!aes) return nullptr;
    aes->setKeyLength(keyLength);
    aes->mode = CIPHER_MODE_CBC;
    aes->paddingScheme = PAD_SCHEME_PKCS;
    if (password)
        aes->setKeyByNullTerminated(password);
    else
        aes->setSecretKey(key);
    return aes;
}

// out takes the result's bytes; the result is wiped and deleted.
void replaceWith(DataBuffer& out, DataBuffer* result)
{
    // append adds to existing content, so the old bytes must go first.
    out.secureClear();
    out.append(*result);
    result->secureClear();
    delete result;
}

// First padding layer here; the engine adds the second (a whole block).
DataBuffer* sealLayers(Rijndael2& aes, const unsigned char* data, unsigned n, LogBase& log)
{
    // Five bytes are padded here to 16 with eleven bytes of value 11, and the engine's layer makes
    // that 32. An input of 16 bytes grows to 32 here and to 48 in the engine.
    DataBuffer plain;
    plain.setSecure(true);
    bool ok = plain.append(data, n) && plain.padForEncryption(PAD_SCHEME_PKCS, 16);
    DataBuffer* result = ok ? aes.encrypt(plain, log) : nullptr;
    plain.secureClear();
    return result;
}

// The engine removes its layer; this removes ours.
DataBuffer* openLayers(Rijndael2& aes, const unsigned char* data, unsigned n, LogBase& log)
{
    DataBuffer sealed;
    // The input is only borrowed, so it must stay in place until decrypt returns.
    sealed.borrowData(data, n);
    DataBuffer* result = aes.decrypt(sealed, log);
    if (!result) return nullptr;
    result->setSecure(true);
    // Layers come off in reverse order: the engine has removed the outer one, and what remains is
    // the inner padding added by sealLayers.
    result->unpadAfterDecryption(PAD_SCHEME_PKCS, 16, log);
    return result;
}

// Either direction of the envelope: an empty input is an empty result;
// the allocation-failure code tells the log which side it was.
bool runEnvelope(bool encrypt, int keyLength, const char* password, const DataBuffer& key,
                 const unsigned char* data, unsigned n, DataBuffer& out, LogBase& log)
{
    // Tested before the data pointer, so a null pointer with length 0 succeeds. Empty input gets
    // no padding block, and opening an empty envelope gives empty output in turn.
    if (n == 0) {
        out.clear();
        return true;
    }
    if (!data) return false;
    Rijndael2* aes = makeEngine(keyLength, password, key);
    if (!aes) {
        log.MemoryAllocFailed(encrypt ? 1003 : 1006, sizeof(Rijndael2));
        return false;
    }
    DataBuffer* result = encrypt ? sealLayers(*aes, data, n, log) : openLayers(*aes, data, n, log);
    delete aes;
    if (!result) return false;
    // out is first touched here, after the cipher has finished, so a failed call leaves its
    // earlier content.
    replaceWith(out, result);
    return true;
}

}  // namespace

bool EasyAes::encryptData(int keyLength, const char* password, DataBuffer& key,
                          const unsigned char* data, unsigned n, DataBuffer& out, LogBase& log)
{
    return runEnvelope(true, keyLength, password, key, data, n, out, log);
}

bool EasyAes::decryptData(int keyLength, const char* password, DataBuffer& key,
                          const unsigned char* data, unsigned n, DataBuffer& out, LogBase& log)
{
    return runEnvelope(false, keyLength, password, key, data, n, out, log);
}

void EasyAes::aesEncryptString(int keyLength, const char* password, StringBuffer& text,
                               LogBase& log)
{
    if (!password) {
        text.secureClear();
        return;
    }
    if (text.getSize() == 0) return;
    // Stays empty: the password is known to be non-null here, so makeEngine does not look at the
    // key.
    DataBuffer key;
    DataBuffer sealed;
    encryptData(keyLength, password, key, reinterpret_cast<const unsigned char*>(text.getString()),
                text.getSize(), sealed, log);
    // The plaintext was read straight from text's own buffer, so it can be wiped only after
    // sealing. base64Encode appends and needs the text empty.
    text.secureClear();
    CryptDefs::base64Encode(sealed.getData2(), sealed.getSize(), text);
}

void EasyAes::aesDecryptString(int keyLength, const char* password, StringBuffer& text,
                               LogBase& log)
{
    if (!password) {
        text.secureClear();
        return;
    }
    if (text.getSize() == 0) return;
    DataBuffer sealed;
    if (!CryptDefs::base64Decode(text.getString(), text.getSize(), sealed)) {
        text.clear();
        return;
    }
    DataBuffer key;
    DataBuffer plain;
    plain.setSecure(true);
    // sealed already holds the decoded bytes. Clearing before the decryption means that a failed
    // one leaves the text empty.
    text.clear();
    if (decryptData(keyLength, password, key, sealed.getData2(), sealed.getSize(), plain, log))
        text.appendN(reinterpret_cast<const char*>(plain.getData2()), plain.getSize());
    plain.secureClear();
}
