// A CMS content-encryption AlgorithmIdentifier (RFC 5652, RFC 2268, RFC
// 3565): the cipher's OID with its parameters, the key length the OID or
// the RC2 version implies, and the IV. PKCS#7 envelopes write and read
// their content cipher through it.
#pragma once

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

class Asn1;
class LogBase;

class AlgorithmIdentifier {
public:
    AlgorithmIdentifier();
    ~AlgorithmIdentifier();

    void clear();

    // The DER of the identifier: for RC2 a SEQUENCE of the version INTEGER
    // (key length 40 as 160, 56 as 52, 64 as 120, other lengths below 256 as
    // 58, 256 and more as the length itself) and the IV (8 random bytes when
    // it is not 8 bytes); for AES, DES and DES-EDE3 the IV as an OCTET
    // STRING; for RC4 a NULL.
    bool generateEncryptAsn(DataBuffer& out, LogBase& log);
    // Reads an identifier node: the OID, the IV of the ciphers that carry
    // one, and for RC2 the key length of its version (160, 120, 58, 52 give
    // 40, 64, 128, 56; no version 32; another version fails).
    bool loadAsn(const Asn1& node, LogBase& log);

    StringBuffer m_oid;
    int m_keyLength;
    DataBuffer m_iv;
    DataBuffer m_pbeSalt;
    int m_pbeIterations;
};
