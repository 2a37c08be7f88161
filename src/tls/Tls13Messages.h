// The TLS 1.3 forms of the handshake (RFC 8446 4): the extensions a
// ClientHello adds for it and a ServerHello or HelloRetryRequest answers,
// EncryptedExtensions, the Certificate and CertificateRequest of 1.3,
// what a CertificateVerify signs, NewSessionTicket and KeyUpdate. Builders
// append wire bytes; parsers read a message body and say why they refuse
// it (the alert in alert).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/DataBuffer.h"

class Tls13Messages {
public:
    // RFC 8446 4.1.3: the random of a HelloRetryRequest, and the last
    // eight bytes of a server random that negotiated below TLS 1.3 (the
    // last byte 01 for TLS 1.2, 00 for TLS 1.1 and below).
    static const unsigned char kHelloRetryRandom[32];
    static const unsigned char kDowngradeTls12[8];
    static const unsigned char kDowngradeTls11[8];

    struct KeyShareEntry {
        uint16_t group;
        DataBuffer share;
    };

    // Appends an extension: type, two-byte length, body.
    static void appendExtension(uint16_t type, const DataBuffer& body, DataBuffer& out);
    // supported_versions of a ClientHello: 0304 down to 03<lowestMinor>.
    static void clientSupportedVersions(uint32_t lowestMinor, DataBuffer& body);
    // key_share of a ClientHello: the entries in order.
    static void clientKeyShares(const std::vector<KeyShareEntry>& shares, DataBuffer& body);

    // What a ServerHello or HelloRetryRequest carries for TLS 1.3.
    struct ServerHelloExts {
        uint16_t selectedVersion = 0;
        // key_share: the server's entry, or the group a HelloRetryRequest
        // asks for (no share).
        bool hasKeyShare = false;
        KeyShareEntry keyShare;
        bool hasPsk = false;
        uint16_t selectedIdentity = 0;
        DataBuffer cookie;
    };
    // One extension of a ServerHello; false for a malformed one.
    static bool parseServerHelloExt(uint32_t type, const unsigned char* p, uint32_t len, bool helloRetry,
                                    ServerHelloExts& out);

    // A ClientHello's key_share, supported_versions and psk_key_exchange_modes.
    static bool parseClientKeyShares(const unsigned char* p, uint32_t len, std::vector<KeyShareEntry>& out);
    static bool parseClientVersions(const unsigned char* p, uint32_t len, std::vector<uint16_t>& out);
    static bool parsePskModes(const unsigned char* p, uint32_t len, DataBuffer& modes);

    // A ClientHello's pre_shared_key (RFC 8446 4.2.11): the identities and
    // the binders, as many of each, none empty; bindersLen is the length of
    // the binders list with its two-byte length, the part of the hello a
    // binder does not cover.
    struct PskIdentity {
        std::string identity;
        uint32_t obfuscatedAge = 0;
    };
    static bool parsePreSharedKey(const unsigned char* p, uint32_t len, std::vector<PskIdentity>& identities,
                                  std::vector<std::string>& binders, unsigned& bindersLen);

    // EncryptedExtensions: the extension types, each once (the body is
    // checked, not kept). False with the alert for a malformed message.
    static bool parseEncryptedExtensions(const unsigned char* body, uint32_t len, std::vector<uint32_t>& types,
                                         uint32_t& alert);

    // Certificate (RFC 8446 4.4.2): the request context and the DER of each
    // entry, in order; the entries' extensions are skipped.
    static bool parseCertificate(const unsigned char* body, uint32_t len, DataBuffer& context,
                                 std::vector<std::string>& certs, uint32_t& alert);
    static void buildCertificate(const DataBuffer& context, const std::vector<std::string>& certs, DataBuffer& body);

    // CertificateRequest (RFC 8446 4.3.2): its context and the
    // signature_algorithms it lists (two bytes each), and the certificate
    // authorities (DER names).
    static bool parseCertificateRequest(const unsigned char* body, uint32_t len, DataBuffer& context,
                                        DataBuffer& sigSchemes, std::vector<std::string>& caNames, uint32_t& alert);
    static void buildCertificateRequest(const DataBuffer& sigSchemes, const std::vector<std::string>& caNames,
                                        DataBuffer& body);

    // What a CertificateVerify signs (RFC 8446 4.4.3): 64 spaces, the
    // context string of the side, a zero byte, the transcript hash.
    static void certificateVerifyInput(bool server, const unsigned char* transcriptHash, unsigned hashLen,
                                       DataBuffer& out);

    // NewSessionTicket (RFC 8446 4.6.1), with no extensions.
    static void buildNewSessionTicket(uint32_t lifetime, uint32_t ageAdd, const DataBuffer& nonce,
                                      const DataBuffer& ticket, DataBuffer& body);

    struct Ticket {
        uint32_t lifetime = 0;
        uint32_t ageAdd = 0;
        DataBuffer nonce;
        DataBuffer ticket;
        uint32_t maxEarlyData = 0;
    };
    static bool parseNewSessionTicket(const unsigned char* body, uint32_t len, Ticket& out, uint32_t& alert);

    // KeyUpdate: 0 update_not_requested, 1 update_requested.
    static bool parseKeyUpdate(const unsigned char* body, uint32_t len, bool& requested, uint32_t& alert);
};
