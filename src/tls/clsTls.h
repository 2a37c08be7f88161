// TLS options every implementation class with a secured connection
// inherits on top of the TCP options: protocol choice, allowed ciphers and
// the smallest RSA key, server-certificate verification, the client
// certificate chain, and the version and cipher suite negotiated last.
#pragma once

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "cert/SystemCerts.h"
#include "net/clsTcp.h"

class ClsCert;
class LogBase;
class SharedCertChain;

class _clsTls : public _clsTcp, public SystemCertsHolder {
public:
    _clsTls();
    ~_clsTls() override;

    // "DEFAULT", "SSL 3.0", "TLS 1.0" ... "TLS 1.3 or higher".
    void get_SslProtocol(XString& out);
    void put_SslProtocol(XString& text);
    void get_SslAllowedCiphers(XString& out);
    // Lower-cased; the items rsa512, rsa1024 and rsa2048 set the minimum
    // RSA key size (the smallest named wins).
    void put_SslAllowedCiphers(XString& text);
    bool get_RequireSslCertVerify() const { return m_requireSslCertVerify; }
    void put_RequireSslCertVerify(bool b) { m_requireSslCertVerify = b; }
    void get_TlsVersion(XString& out);
    void get_TlsCipherSuite(XString& out);
    void get_TlsKeyExchangeGroup(XString& out);

    // Build and keep the client certificate chain for later handshakes; a
    // chain set before is released even when the new one cannot be built.
    // The certificate must come with its private key. What these put into
    // the store helps build chains but is never a trust anchor.
    bool SetSslClientCert(ClsCert& cert);
    bool SetSslClientCertPem(XString& pemOrPath, XString& password);
    bool SetSslClientCertPfx(XString& path, XString& password);

    // The chain (no reference added), null if none.
    SharedCertChain* getClientCertChain() const { return m_clientCertChain; }
    // Replaces the chain (one reference taken on the new one).
    void setClientCertChain(SharedCertChain* chain);
    // Copies SslProtocol, SslAllowedCiphers, the minimum RSA key size,
    // RequireSslCertVerify, the quiet flag, the server handshake's time limit
    // and shares the client chain.
    void copyFromTlsOptions(const _clsTls& other);
    bool verifyRsaKeySize(int bits, LogBase& log);

    // The time a TLS server handshake may take in all, ms: values below 1
    // mean the default, more than six hours is six hours.
    static constexpr int kDefaultServerHandshakeMs = 30000;
    int get_ServerHandshakeTimeoutMs() const { return m_serverHandshakeTimeoutMs; }
    void put_ServerHandshakeTimeoutMs(int ms) { m_serverHandshakeTimeoutMs = ms; }
    uint32_t serverHandshakeBudgetMs() const;

    int m_sslProtocol;
    XString m_sslAllowedCiphers;
    int m_minRsaKeySize;
    bool m_requireSslCertVerify;
    bool m_quietHandshakeLogging;
    int m_serverHandshakeTimeoutMs;
    StringBuffer m_tlsVersion;
    StringBuffer m_tlsCipherSuite;
    // The key exchange group of the last handshake ("secp256r1", "x25519"
    // ...); empty for RSA key transport and DHE.
    StringBuffer m_tlsKeyExchangeGroup;

private:
    bool setClientCertFrom(const char* method, SharedCertChain* (*build)(void*, SystemCerts&, LogBase&), void* arg);

    SharedCertChain* m_clientCertChain;
};
