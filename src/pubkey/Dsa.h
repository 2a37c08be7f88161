// The DSA engine: domain parameters and key pairs, explicit keys from hex,
// key checks, signing and verifying hashes in the DER, SSH and raw forms,
// the SSH fingerprint and the engine's XML form. Stateless; every call
// works on a dsa_key passed in. A hash longer than q is cut to its leftmost
// bitlen(q) bits (FIPS 186-4).
#pragma once

#include <tommath.h>

class DataBuffer;
class LogBase;
class StringBuffer;
class dsa_key;

class Dsa {
public:
    Dsa() {}
    virtual ~Dsa() {}

    // q of groupSize bytes (16 to 511), p of modulusSize bytes, larger than
    // the group by 1 to 511 bytes; p = q*m + 1.
    static bool make_key(int groupSize, int modulusSize, dsa_key& key, LogBase& log);
    // A key pair for the Dss-Parms (SEQUENCE { p, q, g }) given.
    static bool make_key_from_params(DataBuffer& paramsDer, int groupSize, dsa_key& key, LogBase& log);
    static bool toKeyParams(DataBuffer& paramsDer, dsa_key& key, LogBase& log);
    static bool set_key_hex(int groupSize, const char* pHex, const char* qHex, const char* gHex, const char* xHex,
                            dsa_key& key, LogBase& log);
    static bool set_pubkey_hex(int groupSize, const char* pHex, const char* qHex, const char* gHex,
                               const char* yHex, dsa_key& key, LogBase& log);
    static bool verify_key(dsa_key& key, LogBase& log);

    static bool sign_hash_raw(const unsigned char* hash, unsigned hashLen, mp_int& r, mp_int& s, dsa_key& key,
                              LogBase& log);
    // SEQUENCE { INTEGER r, INTEGER s }.
    static bool sign_hash(const unsigned char* hash, unsigned hashLen, dsa_key& key, DataBuffer& sig,
                          LogBase& log);
    // r then s, each left-padded to 20 bytes (the "ssh-dss" blob).
    static bool sign_hash_for_ssh(const unsigned char* hash, unsigned hashLen, dsa_key& key, DataBuffer& sig,
                                  LogBase& log);
    // Result: the check could be made; valid: the signature matches.
    static bool verify_hash_raw(const mp_int& r, const mp_int& s, const unsigned char* hash, unsigned hashLen,
                                dsa_key& key, bool& valid, LogBase& log);
    static bool verify_hash(const unsigned char* sig, unsigned sigLen, const unsigned char* hash, unsigned hashLen,
                            dsa_key& key, bool& valid, LogBase& log);
    static bool hash_and_sign(const unsigned char* data, unsigned len, int hashAlg, dsa_key& key, DataBuffer& sig,
                              LogBase& log);
    static bool hash_and_verify(const unsigned char* data, unsigned len, const unsigned char* sig, unsigned sigLen,
                                int hashAlg, dsa_key& key, bool& valid, LogBase& log);

    // r and s of a DER SEQUENCE { INTEGER r, INTEGER s } (DSA and ECDSA):
    // strict DER only, the SEQUENCE filling the input and holding the two
    // positive, minimal INTEGERs and nothing more.
    static bool unpackSig(const unsigned char* sig, unsigned sigLen, mp_int& r, mp_int& s, LogBase& log);

    static bool calc_fingerprint(dsa_key& key, StringBuffer& out);
    static bool keyToXml(dsa_key& key, bool publicOnly, StringBuffer& out, LogBase& log);
    static bool xmlToKey(const char* xml, dsa_key& key, LogBase& log);

    // The hash as an integer, cut to the leftmost bits of the order's
    // length when it is longer (FIPS 186-4 section 4.6; SEC 1 4.1.3 for
    // ECDSA).
    static bool hashToInt(const unsigned char* hash, unsigned hashLen, const mp_int& order, mp_int& out);
};
