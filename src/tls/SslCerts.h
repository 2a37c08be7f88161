// Builds the shared certificate chain (with its private key) that a TLS
// client presents, or a TLS server sends, from a certificate object, a PEM
// file or a PFX file, through the object's certificate store.
#pragma once

class ClsCert;
class LogBase;
class SharedCertChain;
class SystemCerts;
class XString;

class SslCerts {
public:
    SslCerts() {}
    virtual ~SslCerts() {}

    // Each returns a chain with one reference (the caller releases it), or
    // null with the reason logged. The chain need not reach a root.
    static SharedCertChain* buildSslClientCertChain(ClsCert& cert, SystemCerts& store, LogBase& log);
    // pemOrPath: PEM text, or the path of a PEM file.
    static SharedCertChain* buildSslClientCertChainPem(XString& pemOrPath, XString& password, SystemCerts& store,
                                                       LogBase& log);
    static SharedCertChain* buildSslClientCertChainPfx(XString& path, XString& password, SystemCerts& store,
                                                       LogBase& log);
};
