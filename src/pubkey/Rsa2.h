// The RSA engine: primes and key generation, the private-key checks, the
// RSA primitive (public exponent, or the private key through the Chinese
// remainder theorem), padded encryption and decryption, signatures with
// DigestInfo or PSS and the raw type-1 forms, and the SSH fingerprint. It
// keeps no state: every call works on a key record passed in.
//
// Selectors: key type 0 = public exponent, 1 = private key; padding 1 =
// PKCS#1 v1.5, 2 = OAEP (encryption), 3 = PSS (signatures); hash ids as in
// the hash registry.
#pragma once

#include <tommath.h>

class DataBuffer;
class LogBase;
class StringBuffer;
class rsa_key;

class Rsa2 {
public:
    Rsa2() {}
    virtual ~Rsa2() {}

    // ---- keys ----
    // A random prime of |numBytes| bytes, top two bits set; a negative
    // length asks for a prime = 3 mod 4. 2 to 512 bytes.
    static bool rand_prime(mp_int& out, long numBytes, LogBase& log);
    // 64 to 1024 bytes, odd exponent of at least 3; primes of half the size.
    static bool make_key(int modulusBytes, long exponent, rsa_key& key, LogBase& log);
    static bool derive_key(mp_int& p, mp_int& q, long exponent, rsa_key& key, LogBase& log);
    // As derive_key with d taken modulo lcm(p-1, q-1).
    static bool derive_key_old(mp_int& p, mp_int& q, long exponent, rsa_key& key, LogBase& log);
    // A private key from p, q, e, d and qInv (the SSH key blobs carry these).
    static bool calc_dq_dq(mp_int& p, mp_int& q, long exponent, mp_int& d, mp_int& qInv, rsa_key& key);
    static bool verifyPrime(rsa_key& key, LogBase& log);
    // A private key is consistent: p and q prime, n = pq, e*d = 1 modulo
    // lcm(p-1, q-1) (so d mod (p-1)(q-1) and d mod lcm both pass), the CRT
    // values those of d, qInv = q^-1 mod p. A public key passes at once.
    static bool verify_key(rsa_key& key, LogBase& log);
    static bool key_equals(rsa_key& a, rsa_key& b);
    static bool key_equals_withLogging(rsa_key& a, rsa_key& b, LogBase& log);
    // "ssh-rsa 2048 " and the MD5 of the SSH public-key blob as hex pairs
    // joined by ':'.
    static bool calc_fingerprint(rsa_key& key, StringBuffer& out);
    // The fingerprint text of any SSH public-key blob: the key's SSH name,
    // a blank, its size in bits, a blank, the blob's MD5 as hex pairs.
    static bool sshFingerprintText(const char* keyName, int bits, const DataBuffer& blob, StringBuffer& out);

    // ---- the primitive ----
    // Appends x^e mod n (key type 0) or x^d mod n by CRT (key type 1) as
    // minimal big-endian bytes; with zeroExtend and a k-byte input the
    // result is padded to k bytes. An x of n or more is refused.
    static bool exptmod(const unsigned char* in, unsigned inLen, int keyType, rsa_key& key, bool zeroExtend,
                        DataBuffer& out, LogBase& log);

    // ---- encryption ----
    static bool padAndEncrypt(const unsigned char* in, unsigned inLen, const unsigned char* label,
                              unsigned labelLen, int hashId, int padding, rsa_key& key, int keyType,
                              bool bigEndian, DataBuffer& out, LogBase& log);
    // One ciphertext of exactly k bytes; any other length, none included,
    // is refused.
    static bool decryptAndUnpad(const unsigned char* in, unsigned inLen, const unsigned char* label,
                                unsigned labelLen, int hashId, int padding, bool noUnpad, rsa_key& key,
                                int keyType, bool bigEndian, DataBuffer& out, LogBase& log);
    // Blocks of k bytes, as many as the input needs; an empty input is one
    // block of the empty message.
    static bool bulkEncrypt(const unsigned char* in, unsigned inLen, const unsigned char* label, unsigned labelLen,
                            int hashId, int padding, rsa_key& key, int keyType, bool bigEndian, DataBuffer& out,
                            LogBase& log);
    // One or more whole k-byte blocks, each through decryptAndUnpad.
    static bool bulkDecrypt(const unsigned char* in, unsigned inLen, const unsigned char* label, unsigned labelLen,
                            int hashId, int padding, bool noUnpad, rsa_key& key, int keyType, bool bigEndian,
                            DataBuffer& out, LogBase& log);
    static bool simpleEncrypt(DataBuffer& keyDer, DataBuffer& in, DataBuffer& out, LogBase& log);
    static bool simpleDecrypt(DataBuffer& keyDer, bool oaep, DataBuffer& in, DataBuffer& out, LogBase& log);
    // A Windows .snk key blob file as the RSAKeyValue XML.
    static bool SnkToXml(const char* path, StringBuffer& xml, LogBase& log);

    // ---- signatures ----
    static bool padAndSignHash(const unsigned char* hash, unsigned hashLen, int padding, int hashId, rsa_key& key,
                               int keyType, bool zeroExtend, DataBuffer& out, LogBase& log);
    static bool openSslPadAndSignHash(const unsigned char* data, unsigned n, rsa_key& key, int keyType,
                                      bool zeroExtend, DataBuffer& out, LogBase& log);
    static bool signSslSig(const unsigned char* data, unsigned n, rsa_key& key, DataBuffer& out, LogBase& log);
    // The RSA operation on a signature, and on its bytes reversed when that
    // fails. Every verifier starts here or at the same length rule: a
    // signature of other than k bytes is refused in either order.
    static bool exptMod_forSig(const unsigned char* sig, unsigned sigLen, rsa_key& key, int keyType,
                               bool zeroExtend, DataBuffer& out, LogBase& log, bool& reversed);
    // Result: the signature could be checked; verified: the hash matched.
    static bool verifyHash(const unsigned char* sig, unsigned sigLen, const unsigned char* hash, unsigned hashLen,
                           int padding, int hashId, bool& verified, rsa_key& key, int keyType, LogBase& log);
    static bool verifySslSig(const unsigned char* sig, unsigned sigLen, const unsigned char* data, unsigned n,
                             bool& verified, rsa_key& key, LogBase& log);
    static bool unsignSslSig(const unsigned char* sig, unsigned sigLen, rsa_key& key, DataBuffer& out,
                             LogBase& log);
    static bool openSslUnsign(const unsigned char* sig, unsigned sigLen, DataBuffer& out, rsa_key& key,
                              int keyType, LogBase& log);
    static bool verifyHashSsh(const unsigned char* sig, unsigned sigLen, const unsigned char* hash,
                              unsigned hashLen, bool& verified, rsa_key& key, LogBase& log);

    // The SSH mpint form (length, then the bytes with a zero byte in front
    // when the bit count is a multiple of 8).
    static void _add_mpint(const mp_int& v, DataBuffer& out);

private:
    // The data inside a signature's type-1 block is a DigestInfo only when
    // it is, byte for byte, the DER one EMSA-PKCS1-v1_5 (RFC 8017 section
    // 9.2) makes of the hash id and the hash: its OID with NULL parameters,
    // the digest, nothing else. True with verified false for a clean
    // DigestInfo of another hash; false for one that is not in that form.
    static bool checkDigestInfo(const DataBuffer& decoded, const unsigned char* hash, unsigned hashLen, int hashId,
                                bool sshMessages, bool& verified, LogBase& log);
};
