// The handshake message records of the TLS engine, one class per message,
// each carrying its HandshakeType: the hellos, the certificate messages,
// the key exchanges, CertificateRequest, CertificateVerify and Finished.
// Owned by the protocol object or its queue of received messages.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/VornObject.h"
#include "core/vnStringTable.h"
#include "tls/Tls13Messages.h"

class LogBase;
class StringBuffer;
class VornX509;

class TlsHandshakeMessage : public NonRefCountedObj {
public:
    enum {
        kHelloRequest = 0, kClientHello = 1, kServerHello = 2, kNewSessionTicket = 4, kEncryptedExtensions = 8,
        kCertificate = 11,
        kServerKeyExchange = 12, kCertificateRequest = 13, kServerHelloDone = 14, kCertificateVerify = 15,
        kClientKeyExchange = 16, kFinished = 20, kCertificateUrl = 21, kCertificateStatus = 22, kKeyUpdate = 24
    };

    explicit TlsHandshakeMessage(uint32_t type = 0) : m_msgType(type) {}
    ~TlsHandshakeMessage() override {}

    // A plain message of the type (HelloRequest and the like); null when
    // memory fails.
    static TlsHandshakeMessage* createNewObject(uint32_t type = 0);
    // Appends the 4-byte header: type and the 3-byte big-endian length.
    static void appendHeader(uint32_t type, unsigned bodyLen, DataBuffer& out);

    uint32_t m_msgType;
};

// A message kept as its body: the TLS 1.3 handshake reads these itself.
class TlsRawMessage : public TlsHandshakeMessage {
public:
    explicit TlsRawMessage(uint32_t type) : TlsHandshakeMessage(type) {}
    DataBuffer m_body;
};

class TlsClientHello : public TlsHandshakeMessage {
public:
    TlsClientHello();
    ~TlsClientHello() override;
    static TlsClientHello* createNewObject();

    // Appends the ClientHello handshake message (header and body) with the
    // extensions server_name (when sniHostName is not empty), status_request,
    // renegotiation_info (carrying clientVerifyData when renegotiating), and
    // those the hello's fields ask for: supported_groups, ec_point_formats,
    // signature_algorithms, extended_master_secret.
    bool buildMessage(bool renegotiating, const DataBuffer& clientVerifyData, const StringBuffer& sniHostName,
                      DataBuffer& out, LogBase& log);
    // Whether a ServerHello may carry the extension in answer to this hello:
    // server_name when it was sent, status_request, renegotiation_info, and
    // ec_point_formats and extended_master_secret when offered.
    // signature_algorithms and supported_groups are never answered (RFC 5246
    // 7.4.1.4.1, RFC 8422 5.2).
    bool serverMayAnswer(uint32_t type, bool sniSent) const;
    // Whether this client's hello carries the extension (server_name aside,
    // which depends on the host name).
    bool sentExtension(uint32_t type) const;

    uint32_t m_majorVersion;
    uint32_t m_minorVersion;
    DataBuffer m_random;
    DataBuffer m_sessionId;
    DataBuffer m_cipherSuites;
    DataBuffer m_compressionMethods;
    bool m_statusRequest;
    bool m_renegotiationInfo;
    bool m_signatureAlgorithms;
    DataBuffer m_renegotiatedConnection;
    // Two bytes each: NamedGroup and SignatureScheme codes; one byte each
    // for the point formats. Empty: the extension is not sent (or was not
    // received).
    DataBuffer m_supportedGroups;
    DataBuffer m_pointFormats;
    DataBuffer m_sigSchemes;
    // extended_master_secret (RFC 7627) offered.
    bool m_extendedMasterSecret;
    // The TLS 1.3 extensions (supported_versions, key_share, ...), written
    // last, as they are.
    DataBuffer m_tls13Extensions;
    // Server side: the versions of supported_versions and the key shares
    // the hello carries.
    std::vector<uint16_t> m_tls13Versions;
    std::vector<Tls13Messages::KeyShareEntry> m_keyShares;
    // key_share was sent (an empty list asks for a HelloRetryRequest).
    bool m_hasKeyShare = false;
    // psk_key_exchange_modes (one byte each), and pre_shared_key: the
    // identities with their obfuscated ages, the binders, and how many
    // bytes the binders take at the end of the hello (RFC 8446 4.2.11).
    bool m_hasPskModes = false;
    DataBuffer m_pskModes;
    std::vector<Tls13Messages::PskIdentity> m_pskIdentities;
    std::vector<std::string> m_pskBinders;
    unsigned m_pskBindersLen = 0;
};

class TlsServerHello : public TlsHandshakeMessage {
public:
    TlsServerHello();
    ~TlsServerHello() override;
    static TlsServerHello* createNewObject();

    uint32_t m_majorVersion;
    uint32_t m_minorVersion;
    DataBuffer m_random;
    DataBuffer m_sessionId;
    unsigned char m_cipherSuite[2];
    unsigned char m_compressionMethod;
    bool m_renegotiationInfo;
    DataBuffer m_renegotiatedConnection;
    // The hello answers status_request: a CertificateStatus may follow
    // the Certificate (RFC 6066 8).
    bool m_statusRequest;
    // The hello echoes the session id the client offered: the abbreviated
    // handshake follows.
    bool m_resumes;
    // extended_master_secret answered (RFC 7627).
    bool m_extendedMasterSecret;
    // ec_point_formats answered; the formats it lists.
    DataBuffer m_pointFormats;
    // supported_versions chose TLS 1.3; the hello is a HelloRetryRequest;
    // the TLS 1.3 extensions it carries.
    bool m_isTls13 = false;
    bool m_helloRetry = false;
    Tls13Messages::ServerHelloExts m_tls13;
};

class TlsCertificates : public TlsHandshakeMessage {
public:
    TlsCertificates();
    ~TlsCertificates() override;
    static TlsCertificates* createNewObject();

    int getNumCertificates() const { return m_certs.getSize(); }
    // Borrowed; null and "Certificate not available in TlsCertificates
    // object." out of range.
    VornX509* getCertificate(int index, LogBase& log) const;
    void logCerts(LogBase& log) const;

    // VornX509Holder elements, the sender's own certificate first.
    ExtPtrArray m_certs;
    // How many of them the peer sent; validation appends the issuers it
    // finds and sets this on its first run, so that a later run starts
    // again from what was sent. -1 before.
    int m_numSent = -1;
};

class TlsServerKeyExchange : public TlsHandshakeMessage {
public:
    TlsServerKeyExchange();
    ~TlsServerKeyExchange() override;
    static TlsServerKeyExchange* createNewObject();

    uint32_t m_hashAlg;
    uint32_t m_sigAlg;
    DataBuffer m_params;
    // ECDHE: the named group and the server's point.
    uint32_t m_namedGroup;
    DataBuffer m_ecPoint;
    DataBuffer m_dhP;
    DataBuffer m_dhG;
    DataBuffer m_dhYs;
    DataBuffer m_signature;
};

class TlsCertificateRequest : public TlsHandshakeMessage {
public:
    TlsCertificateRequest();
    ~TlsCertificateRequest() override;
    static TlsCertificateRequest* createNewObject();

    uint32_t m_numCertTypes;
    uint32_t m_certTypes[4];
    uint32_t m_numSigAndHash;
    uint32_t m_sigAlgs[32];
    uint32_t m_hashAlgs[32];
    _vnStringTable m_caNames;
};

class TlsCertificateVerify : public TlsHandshakeMessage {
public:
    TlsCertificateVerify();
    ~TlsCertificateVerify() override;
    static TlsCertificateVerify* createNewObject();

    DataBuffer m_signature;
    uint32_t m_hashAlg;
    uint32_t m_sigAlg;
};

class TlsClientKeyExchange : public TlsHandshakeMessage {
public:
    TlsClientKeyExchange();
    ~TlsClientKeyExchange() override;
    static TlsClientKeyExchange* createNewObject();

    // Appends the message: the body is a 2-byte length and the exchange
    // keys (1-byte for an ECDH point), except for an RSA pre-master secret
    // under SSL 3.0, sent bare.
    bool buildMessage(uint32_t minorVersion, DataBuffer& out, LogBase& log);

    DataBuffer m_exchangeKeys;
    // The keys are a Diffie-Hellman public value (not an RSA pre-master).
    bool m_isDh;
    // The keys are an ECDH point.
    bool m_isEcdh = false;
};

class TlsFinished : public TlsHandshakeMessage {
public:
    TlsFinished();
    ~TlsFinished() override;
    static TlsFinished* createNewObject();

    unsigned char m_verifyData[36];
    uint32_t m_verifyDataLen;
};
