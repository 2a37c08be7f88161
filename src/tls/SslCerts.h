// Builds the shared certificate chain (with its private key) that a TLS
// client presents, or a TLS server sends, from a certificate object, a PEM
// file or a PFX file, through the object's certificate store.
#pragma once

#include "cert/SystemCerts.h"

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
    // null with the reason logged. The chain need not reach a root. The
    // certificates they put into the store get origin (a client's own
    // chain is never a trust anchor).
    static SharedCertChain* buildSslClientCertChain(ClsCert& cert, SystemCerts& store, LogBase& log,
                                                    SystemCerts::Origin origin = SystemCerts::kOriginApplication);
    // pemOrPath: PEM text, or the path of a PEM file.
    static SharedCertChain* buildSslClientCertChainPem(XString& pemOrPath, XString& password, SystemCerts& store,
                                                       LogBase& log,
                                                       SystemCerts::Origin origin = SystemCerts::kOriginApplication);
    static SharedCertChain* buildSslClientCertChainPfx(XString& path, XString& password, SystemCerts& store,
                                                       LogBase& log,
                                                       SystemCerts::Origin origin = SystemCerts::kOriginApplication);
};
