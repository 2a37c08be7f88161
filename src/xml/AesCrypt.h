// AES under a pass phrase, as the Xml object stores encrypted content: the
// key is MD5(pass phrase) || MD5(base64 of the pass phrase) of which the key
// length takes the front (16 bytes at the default 128 bits), CBC with a
// fixed all-zero IV and pad-length padding unless changed. One call's life.
#pragma once

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

class AesCrypt {
public:
    AesCrypt();
    virtual ~AesCrypt();

    AesCrypt(const AesCrypt&) = delete;
    AesCrypt& operator=(const AesCrypt&) = delete;

    // Stores the pass phrase and derives the key from it.
    void setPassPhrase(const char* text);
    // An empty pass phrase leaves the key as it is.
    void checkUpdateSecretKey();
    void getPassPhrase(StringBuffer& out) const;

    // Also forgets the pass phrase.
    void setKey(const unsigned char* bytes, unsigned int n);
    void getKey(DataBuffer& out) const;
    void setIV(const unsigned char* bytes, unsigned int n);
    void getIV(DataBuffer& out) const;

    void setKeyLength(int bits) { m_keyLength = bits; }
    int getKeyLength() const { return m_keyLength; }
    void setPaddingScheme(int n) { m_paddingScheme = n; }
    int getPaddingScheme() const { return m_paddingScheme; }
    void setCipherMode(int n) { m_cipherMode = n; }
    int getCipherMode() const { return m_cipherMode; }

    // Replace out with the result; empty input gives empty output. False
    // when the engine fails, and for decryption when the input is not whole
    // blocks or (pad-length padding) the padding does not check out, as
    // after a wrong pass phrase; out is then empty.
    bool encrypt(DataBuffer& in, DataBuffer& out);
    bool decrypt(DataBuffer& in, DataBuffer& out);

private:
    StringBuffer m_passPhrase;
    DataBuffer m_key;
    DataBuffer m_iv;
    int m_keyLength;
    int m_paddingScheme;
    int m_cipherMode;
};
