// The object behind the public PEM class. What it holds so far: the
// private keys (decrypted, with their bag attributes), the public keys and
// every other block of the PEM texts loaded into it.
#pragma once

#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/ClsBase.h"

class LogBase;
class ProgressMonitor;
class UnshroudedKey2;
class XString;
class _vnPublicKey;

class ClsPem : public ClsBase {
public:
    ClsPem();
    ~ClsPem() override;

    // One reference, owned by the caller; null when memory fails.
    static ClsPem* createNewCls();

    // Loads every block of the text. Blocks whose label contains "PRIVATE
    // KEY" become decrypted keys (OpenSSL traditional encryption by their
    // "DEK-Info" header, encrypted PKCS#8 with the password); "PUBLIC KEY"
    // and "RSA PUBLIC KEY" public keys; anything else is kept as it is.
    // False when the text holds no block, a key block does not load or the
    // encrypted blocks together ask for more key-derivation work than
    // Pkcs8::kMaxLoadIterations.
    bool loadPem(XString& text, XString& password, ProgressMonitor* pm, LogBase& log);
    // Clears dest and loads the first private key into it.
    bool getFirstValidPrivateKey(_vnPublicKey& dest, LogBase& log);
    // The first public key, or when there is none the first private key.
    bool getFirstValidPublicKey(_vnPublicKey& dest, LogBase& log);

    int numPrivateKeys() const { return (int)m_privateKeys.size(); }
    int numPublicKeys() const { return (int)m_publicKeys.size(); }
    int numOtherBlocks() const { return (int)m_otherLabels.size(); }
    void clearPem();

    // Decrypts an OpenSSL traditional encrypted block body.
    static bool decryptTraditional(const StringBuffer& dekInfo, const DataBuffer& cipherText, XString& password,
                                   DataBuffer& plain, LogBase& log);

private:
    // The iterations an encrypted PKCS#8 block asks for; 0 for any other.
    static unsigned long long keyBlockWork(const DataBuffer& der);
    // The sum of keyBlockWork over the text's plain key blocks.
    static unsigned long long textWork(const StringBuffer& all);
    bool addKeyBlock(const char* label, DataBuffer& der, const StringBuffer& preamble, LogBase& log);

    std::vector<UnshroudedKey2*> m_privateKeys;
    std::vector<_vnPublicKey*> m_publicKeys;
    std::vector<StringBuffer*> m_otherLabels;
    std::vector<DataBuffer*> m_otherDer;
};
