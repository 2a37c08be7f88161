// The PKCS#1 (RFC 8017) message encodings around the RSA operation: the
// v1.5 blocks of type 1 (signatures) and 2 (encryption), MGF1, OAEP and PSS.
// Bytes only: the caller passes the modulus length in bits. Encoders clear
// out first; decoders append to it.
#pragma once

class DataBuffer;
class LogBase;

class Pkcs1 {
public:
    Pkcs1() {}
    virtual ~Pkcs1() {}

    static bool v1_5_encode(const unsigned char* msg, unsigned msgLen, int blockType, unsigned modulusBits,
                            DataBuffer& out, LogBase& log);
    // Accepts a block whose leading zero byte the RSA operation dropped.
    // Type 2 (decryption) is checked without a branch on the block's bytes
    // and fails with one message whatever is wrong with it.
    static bool v1_5_decode(const unsigned char* block, unsigned blockLen, int blockType, unsigned modulusBits,
                            DataBuffer& out, LogBase& log);
    // Exactly maskLen bytes of MGF1 with the hash; tag names the calling step
    // in the log.
    static bool mgf1(int tag, int hashId, const unsigned char* seed, unsigned seedLen, unsigned maskLen,
                     DataBuffer& out, LogBase& log);
    static bool oaep_encode(const unsigned char* msg, unsigned msgLen, const unsigned char* label,
                            unsigned labelLen, unsigned modulusBits, int hashId, DataBuffer& out, LogBase& log);
    // Without a branch on the block's bytes; one message for every fault.
    static bool oaep_decode(const unsigned char* block, unsigned blockLen, const unsigned char* label,
                            unsigned labelLen, unsigned modulusBits, int hashId, DataBuffer& out, LogBase& log);
    // EM of ceil((modulusBits - 1) / 8) bytes (RFC 8017 section 9.1.1), salt
    // length min(hLen, emLen - hLen - 2); out is the k-byte block, a zero
    // byte in front of EM when the modulus has 8m + 1 bits.
    static bool pss_encode(const unsigned char* mHash, unsigned mHashLen, int hashId, unsigned modulusBits,
                           DataBuffer& out, LogBase& log);
    // True for a well-formed block of any salt length; verified only when
    // the hash inside matches too. The block is the k-byte RSA result.
    static bool pss_decode(const unsigned char* mHash, unsigned mHashLen, const unsigned char* block,
                           unsigned blockLen, int hashId, unsigned modulusBits, bool& verified, LogBase& log);
    // EMSA-PSS-VERIFY in its standard layout only, MGF1 of the same hash
    // and a salt of exactly saltLen bytes (TLS 1.3 asks for the hash's
    // length): true when the k-byte RSA result is well-formed and the hash
    // inside matches.
    static bool pss_verify_exact(const unsigned char* mHash, unsigned mHashLen, const unsigned char* block,
                                 unsigned blockLen, int hashId, unsigned modulusBits, unsigned saltLen, LogBase& log);
};
