// The signature schemes of TLS 1.3 (RFC 8446 section 4.2.3) by their
// SignatureScheme code points, for the handshake's CertificateVerify and
// the checks of certificate signatures: one table of scheme, hash, padding
// and key type that signing, verifying and the scheme lists read.
//
//   ecdsa_secp256r1_sha256 (0x0403), ecdsa_secp384r1_sha384 (0x0503),
//   ecdsa_secp521r1_sha512 (0x0603): ECDSA over the named curve only (the
//   key's curve must be it), the hash of the message, and the DER
//   ECDSA-Sig-Value { r, s } as the signature (strict DER on verify).
//   rsa_pss_rsae_sha256/384/512 (0x0804..0x0806): RSASSA-PSS with MGF1 of
//   the same hash and a salt of the hash's length, by a key whose OID is
//   rsaEncryption.
//   rsa_pss_pss_sha256/384/512 (0x0809..0x080b): the same by an
//   RSASSA-PSS key (id-RSASSA-PSS, with or without parameters; parameters
//   that name another hash or MGF1 hash, or a least salt length above the
//   hash's, exclude the scheme).
//   ed25519 (0x0807): Ed25519 (RFC 8032, the pure form) over the message
//   itself, by an Ed25519 key; the signature is its 64 bytes.
//
// On verify the salt must have exactly the hash's length (no other salt
// length, no other layout is accepted), the signature exactly the
// modulus's length. An RSA key whose modulus cannot hold a salt of the
// hash's length (2 hLen + 2 bytes) fits no scheme of that hash.
#pragma once

#include <cstddef>
#include <cstdint>

class DataBuffer;
class LogBase;
class _vnPublicKey;

enum class SigKeyKind { Ecdsa, RsaEncryption, RsaPss, Ed25519 };

struct SignatureScheme {
    uint16_t code;         // the SignatureScheme value on the wire
    const char* name;      // RFC 8446's name, as logged
    int hashId;            // the hash registry's id: 7 SHA-256, 2 SHA-384, 3 SHA-512; 0 for Ed25519
    unsigned hashLen;      // and its length, which is also the PSS salt length
    SigKeyKind key;        // the key the scheme needs
    const char* curveOid;  // ECDSA: the curve's OID; null for RSA
};

// Every scheme, in the order a TLS 1.3 peer is offered them.
const SignatureScheme* signatureSchemes(size_t& count);

// The scheme of a code point; null for one this table does not hold.
const SignatureScheme* signatureScheme(uint16_t code);

// True when the key (public, or private for signing) can sign or verify
// under the scheme: its type, curve or RSA OID, its PSS parameters, its
// size. A refusal is logged with its reason.
bool signatureSchemeFitsKey(const SignatureScheme& scheme, const _vnPublicKey& key, LogBase& log);

// Signs msg (hashed here with the scheme's hash) with the private key;
// sig is cleared, then receives the signature. False, with a log entry,
// for an unknown code point, a key that does not fit, or a failure.
bool signWithScheme(uint16_t code, const _vnPublicKey& key, const unsigned char* msg, size_t msgLen,
                    DataBuffer& sig, LogBase& log);

// True only when sig is a valid signature of msg under the scheme by the
// key; every other outcome (unknown code point, unfitting key, malformed
// or wrong signature) is false with a log entry.
bool verifyWithScheme(uint16_t code, const _vnPublicKey& key, const unsigned char* msg, size_t msgLen,
                      const unsigned char* sig, size_t sigLen, LogBase& log);
