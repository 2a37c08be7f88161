// A reference-counted certificate chain with its private key: the chain a
// TLS client presents or a TLS server sends, shared between the options
// object that built it and the TLS channels that use it.
#pragma once

#include "core/RefCountedObject.h"

class Certificate;
class ClsCertChain;
class DataBuffer;
class LogBase;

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
    // One context "certChain" with the subject DN of each certificate.
    void logCertChain(LogBase& log) const;

private:
    ClsCertChain* m_chain;
};
