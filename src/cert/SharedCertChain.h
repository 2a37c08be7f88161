// A reference-counted certificate chain with its private key: the chain a
// TLS client presents or a TLS server sends, shared between the options
// object that built it and the TLS channels that use it.
#pragma once

#include <memory>
#include <mutex>

#include "core/RefCountedObject.h"

class Certificate;
class ClsCertChain;
class DataBuffer;
class LogBase;
class _vnPublicKey;

class SharedCertChain : public RefCountedObject {
public:
    SharedCertChain();
    ~SharedCertChain() override;

    // Wraps the chain (taking over its reference) with one reference; null
    // for a null chain or when memory fails.
    static SharedCertChain* createWithRefcount1(ClsCertChain* chain, LogBase& log);

    int get_NumCerts() const;
    // Borrowed certificate index; null out of range.
    Certificate* getCert_doNotDelete(int index, LogBase& log) const;
    // Replaces out with the DER of certificate index.
    bool getCertBinary(int index, DataBuffer& out, LogBase& log) const;
    // The private key of certificate index as DER (out wiped first); false
    // when there is no such certificate or it has no key.
    bool getPrivateKey(int index, DataBuffer& out, LogBase& log) const;
    bool getPrivateKey2(int index, DataBuffer& keyDer, Certificate** cert, LogBase& log) const;
    // The private key of the first certificate, parsed on first use and
    // kept as long as the chain: an RSA key's blinding stock and CRT
    // constants then serve every handshake instead of being made afresh
    // for each. Signing and decrypting with it is safe on several threads
    // at once (the RSA key draws its blinding pairs under its own lock).
    // Null, with the reason logged, when there is no certificate, no key,
    // or the key is not a private key this library reads.
    const _vnPublicKey* keptPrivateKey(LogBase& log);
    // One context "certChain" with the subject DN of each certificate.
    void logCertChain(LogBase& log) const;

private:
    ClsCertChain* m_chain;
    std::mutex m_keyLock;
    std::unique_ptr<_vnPublicKey> m_key;
};
