// Signatures of the TLS handshake, both versions: a ServerKeyExchange's,
// a CertificateVerify's, made and checked under a signature scheme of the
// table (RSASSA-PKCS1-v1_5, RSASSA-PSS with a salt of the hash's length,
// ECDSA), and the pre-TLS 1.2 forms that name no scheme.
#pragma once

#include "tls/TlsTables.h"

class DataBuffer;
class LogBase;
class _vnPublicKey;

class TlsSignature {
public:
    // The kind of key a holder carries; 0 for none this engine signs with.
    static int keyKind(const _vnPublicKey& key);
    // The scheme can be made or checked with the key: its kind, and for
    // TLS 1.3 an ECDSA key on the scheme's curve.
    static bool schemeFitsKey(const TlsSigScheme& s, const _vnPublicKey& key, bool tls13);
    // The first scheme of this engine's order that the peer lists (each two
    // bytes) and the key can make; null when none. TLS 1.2's PKCS#1 v1.5
    // schemes only when not tls13.
    static const TlsSigScheme* choose(const DataBuffer& peerList, const _vnPublicKey& key, bool tls13);

    // Over msg, hashed under the scheme.
    static bool sign(const TlsSigScheme& s, const _vnPublicKey& key, const unsigned char* msg, unsigned len,
                     DataBuffer& sig, LogBase& log);
    // The result: the signature could be checked (of the key's length, a
    // well-formed block under it); valid: it matches.
    static bool verify(const TlsSigScheme& s, const _vnPublicKey& key, const unsigned char* msg, unsigned len,
                       const unsigned char* sig, unsigned sigLen, bool& valid, LogBase& log);

    // Before TLS 1.2: RSA signs MD5 and SHA-1 of msg (36 bytes, no
    // DigestInfo), ECDSA signs SHA-1 of msg.
    static bool signLegacy(const _vnPublicKey& key, const unsigned char* msg, unsigned len, DataBuffer& sig,
                           LogBase& log);
    static bool verifyLegacy(const _vnPublicKey& key, const unsigned char* msg, unsigned len,
                             const unsigned char* sig, unsigned sigLen, bool& valid, LogBase& log);
    // The same over a digest already made (digest36 for RSA: MD5 then
    // SHA-1; for ECDSA the 20 SHA-1 bytes at digest36 + 16).
    static bool signLegacyDigest(const _vnPublicKey& key, const unsigned char* digest36, DataBuffer& sig,
                                 LogBase& log);
    static bool verifyLegacyDigest(const _vnPublicKey& key, const unsigned char* digest36, const unsigned char* sig,
                                   unsigned sigLen, bool& valid, LogBase& log);

    // ECDSA signing with the process random source.
    static bool ecdsaSignHash(const _vnPublicKey& key, const unsigned char* hash, unsigned hashLen, DataBuffer& sig,
                              LogBase& log);
};
