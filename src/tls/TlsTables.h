// The three tables the TLS engine offers from: cipher suites, key exchange
// groups and signature schemes, each row a name, a wire id and what the
// engine needs to run it. The default offer, SslAllowedCiphers, the server's
// choice, SslProtocol and the logs all read these rows, so a suite, group or
// scheme is added by adding its row.
#pragma once

#include <cstdint>

class DataBuffer;
class StringBuffer;

// How a suite agrees its keys and how the server proves itself.
enum TlsKeyExchangeKind : uint8_t { kKxRsa = 1, kKxDhe = 2, kKxEcdhe = 3, kKxTls13 = 4 };
enum TlsAuthKind : uint8_t { kAuthRsa = 1, kAuthEcdsa = 2, kAuthCert = 3 };
// The record protection of a suite.
enum TlsBulkKind : uint8_t { kBulkRc4 = 1, kBulk3Des = 2, kBulkAesCbc = 3, kBulkAesGcm = 4, kBulkChaCha = 5 };

struct TlsSuite {
    uint16_t id;
    // As logged and reported in TlsCipherSuite.
    const char* name;
    // The IANA constant, as SslAllowedCiphers may name it.
    const char* ianaName;
    TlsKeyExchangeKind kx;
    TlsAuthKind auth;
    TlsBulkKind bulk;
    uint16_t keyBits;
    // The record MAC's hash id (1 SHA-1, 5 MD5, 7 SHA-256, 2 SHA-384); 0 for
    // an AEAD.
    uint8_t macAlg;
    // The PRF hash (TLS 1.2) or the transcript hash (TLS 1.3): 256 or 384.
    uint16_t prfBits;
    // The lowest minor version the suite runs under (4 = TLS 1.3 only); a
    // TLS 1.3 suite runs under nothing else.
    uint8_t minMinor;
    // Offered without the application naming it.
    bool byDefault;

    bool isAead() const { return bulk == kBulkAesGcm || bulk == kBulkChaCha; }
    bool isTls13() const { return kx == kKxTls13; }
    // Runs under TLS 1.minor-1 (minor 3 = TLS 1.2, 4 = TLS 1.3).
    bool usableAt(uint32_t minor) const { return isTls13() ? minor == 4 : minor >= minMinor && minor <= 3; }
    // Runs under some version from TLS 1.lo-1 to 1.hi-1.
    bool runsWithin(uint32_t lo, uint32_t hi) const { return isTls13() ? hi >= 4 : minMinor <= hi && lo <= 3; }
    // Key bytes, IV bytes of the record layer (the CBC block, or the
    // AEAD's fixed nonce part: 4 for TLS 1.2 GCM, 12 otherwise).
    unsigned keyLen() const { return keyBits / 8u; }
    unsigned macLen() const { return macAlg == 1 ? 20 : macAlg == 5 ? 16 : macAlg == 7 ? 32 : macAlg == 2 ? 48 : 0; }
};

enum TlsGroupKind : uint8_t { kGroupEcdh = 1, kGroupX25519 = 2, kGroupX25519MlKem = 3 };

struct TlsGroup {
    uint16_t id;
    const char* name;
    TlsGroupKind kind;
    // The curve name the ECC code knows, for kGroupEcdh.
    const char* curve;
    // The length of a key share: client's, then server's.
    unsigned clientShareLen;
    unsigned serverShareLen;
    // Usable in TLS 1.2's ECDHE (the hybrid is TLS 1.3 only).
    bool tls12;
    // The client sends a TLS 1.3 key share for it in its first ClientHello.
    bool shareByDefault;
};

enum TlsSigKeyKind : uint8_t { kSigRsa = 1, kSigEcdsa = 2, kSigEd25519 = 3, kSigRsaPss = 4 };

struct TlsSigScheme {
    uint16_t id;
    const char* name;
    // The kind of key that signs (kSigRsa for the rsa_pkcs1 and rsa_pss_rsae
    // schemes, kSigRsaPss for an RSASSA-PSS key).
    TlsSigKeyKind key;
    // The hash id of the registry (7 SHA-256, 2 SHA-384, 3 SHA-512, 1
    // SHA-1); 0 for Ed25519, which signs the message itself.
    int hashId;
    // 1 PKCS#1 v1.5, 3 PSS (with a salt of the hash's length); 0 otherwise.
    int padding;
    // TLS 1.3 ties an ECDSA scheme to its curve.
    const char* curve;
    // Allowed in a TLS 1.3 CertificateVerify (PKCS#1 v1.5 and SHA-1 are not).
    bool tls13;
};

class TlsTables {
public:
    static const TlsSuite* suite(uint16_t id);
    static const TlsSuite* suite(const unsigned char* twoBytes)
    {
        return suite((uint16_t)(((unsigned)twoBytes[0] << 8) | twoBytes[1]));
    }
    // The row whose name or IANA name equals the text (ASCII case aside).
    static const TlsSuite* suiteByName(const char* name);
    // Every row, in the default order of preference; n out.
    static const TlsSuite* suites(unsigned& n);
    // The name of a suite the engine may not run (for logs); null when the
    // code has none.
    static const char* otherSuiteName(uint16_t id);

    static const TlsGroup* group(uint16_t id);
    static const TlsGroup* groupByName(const char* name);
    // In the client's order of preference.
    static const TlsGroup* groups(unsigned& n);

    static const TlsSigScheme* sigScheme(uint16_t id);
    // In the order both sides offer them.
    static const TlsSigScheme* sigSchemes(unsigned& n);
    // The scheme list of signature_algorithms for a hello (each 2 bytes):
    // TLS 1.2 lists the PKCS#1 v1.5 schemes too; both list only what this
    // engine verifies.
    static void appendSigSchemeList(bool withTls12, DataBuffer& out);
    // Whether a two-byte list holds the id.
    static bool listHas(const DataBuffer& list, uint16_t id);
};
