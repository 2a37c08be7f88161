// One RSA key, public or private, and its formats: PKCS#1 RSAPrivateKey and
// RSAPublicKey, PKCS#8 PrivateKeyInfo, SubjectPublicKeyInfo, the two XML
// forms and PEM. Records are copied with copyFromRsaKey, never shared.
#pragma once

#include <mutex>

#include "core/DataBuffer.h"
#include "pubkey/VornMont.h"
#include "pubkey/VornMp.h"
#include "pubkey/vnKeyBase.h"

class Asn1;
class ClsXml;
class DataBuffer;
class LogBase;
class StringBuffer;

class rsa_key : public _vnKeyBase {
public:
    rsa_key();
    ~rsa_key() override;

    static rsa_key* createNewObject();
    void clearRsaKey();
    bool copyFromRsaKey(const rsa_key& src);

    // The stored bit length when set, else the bit count of n.
    int get_ModulusBitLen() const;
    void set_ModulusBitLen(int bits) { m_modulusBitLen = bits; }
    bool isPrivate() const { return m_private == 1; }

    bool loadRsaDer(const DataBuffer& der, LogBase& log);
    // PKCS#1 when neither element 1 nor 2 is a SEQUENCE, else PKCS#8.
    bool loadAnyAsn(Asn1* root, LogBase& log);
    bool loadRsaPkcs1Asn(Asn1* root, LogBase& log);
    bool loadRsaPkcs8Asn(Asn1* root, LogBase& log);
    // RSAKeyValue (private) or any element with Modulus and Exponent.
    bool loadAnyXml(ClsXml& xml, LogBase& log);

    // DER writers clear out and mark it secure.
    bool toRsaPkcs1PrivateKeyDer(DataBuffer& out, LogBase& log);
    bool toRsaPkcs1PublicKeyDer(DataBuffer& out, LogBase& log);
    bool toRsaPkcs8PrivateKeyDer(DataBuffer& out, LogBase& log);
    bool toRsaPkcs8PublicKeyDer(DataBuffer& out, LogBase& log);
    // XML writers clear out first and leave it empty on failure.
    bool toRsaPrivateKeyXml(StringBuffer& out, LogBase& log);
    bool toRsaPublicKeyXml(StringBuffer& out, LogBase& log);
    // PEM writers append: "RSA PRIVATE KEY" / "PRIVATE KEY", "RSA PUBLIC
    // KEY" / "PUBLIC KEY" by the PKCS#1 flag.
    bool toRsaPrivateKeyPem(bool pkcs1, StringBuffer& out, LogBase& log);
    bool toRsaPublicKeyPem(bool pkcs1, StringBuffer& out, LogBase& log);

    // Moduli past 16384 bits, public exponents past 64 bits on moduli of
    // more than 3072 bits (or longer than the modulus), and an even or
    // smaller-than-3 modulus or exponent are refused with a log entry: the
    // readers and the RSA engine call this.
    static constexpr int kMaxModulusBits = 16384;
    bool checkSize(LogBase& log) const;
    // A private key whose parts disagree (n other than p q, a CRT exponent
    // other than d mod (p-1) or d mod (q-1), qInv not the inverse of q mod
    // p) signs wrongly, and a wrong CRT signature gives away a factor of n:
    // the readers refuse such a key with a log entry.
    bool checkPrivateParts(LogBase& log) const;

    // The AlgorithmIdentifier SEQUENCE { rsaEncryption, NULL }.
    static Asn1* newRsaAlgId();
    // The key's own AlgorithmIdentifier: an RSASSA-PSS key's as it was
    // read, otherwise newRsaAlgId().
    Asn1* newAlgId() const;

    // An RSASSA-PSS key (OID id-RSASSA-PSS, RFC 4055 section 3.1), read
    // from SubjectPublicKeyInfo or PKCS#8 and written back with the same
    // AlgorithmIdentifier. Its parameters, when present, restrict the
    // signatures it makes and accepts: hash and MGF1 hash ids of the hash
    // registry (-1 for a hash the registry does not have), and the least
    // salt length. Without parameters every field is 0: no restriction.
    struct PssRestriction {
        bool pssKey = false;
        bool restricted = false;
        int hashId = 0;
        int mgf1HashId = 0;
        int minSaltLen = 0;
        // Whether a signature with these hashes and salt length fits.
        bool allows(int hash, int mgf1Hash, int saltLen) const
        {
            return !restricted || (hash == hashId && mgf1Hash == mgf1HashId && saltLen >= minSaltLen);
        }
        // The key's parameters as log data, beside a refusal.
        void logLimits(LogBase& log) const;
    };
    PssRestriction m_pss;

    // RSASSA-PSS-params (RFC 4055 section 3.1) into out, the defaults where
    // a field is absent; null or NULL parameters restrict nothing. The one
    // reader of these parameters, for a key's and for a signature's (where
    // minSaltLen is the salt length the signature used); false, with a log
    // entry, for fields out of order, a mask other than MGF1 or a trailer
    // other than 1.
    static bool parsePssParams(Asn1* params, PssRestriction& out, LogBase& log);

    int m_modulusBitLen;
    int m_private;
    _vnMpInt e;
    _vnMpInt n;
    _vnMpInt d;
    _vnMpInt p;
    _vnMpInt q;
    _vnMpInt dP;
    _vnMpInt dQ;
    _vnMpInt qInv;
    // R and R^2 mod p and mod q for the CRT exponentiations, made on the
    // first private operation and wiped with the key.
    VornMont::Kept montP;
    VornMont::Kept montQ;

    // The blinding pair of the private operation, r^e and r^-1 mod n: a
    // fresh r every kBlindingUses uses, or when n or e has changed, else
    // the last pair squared. The fresh r are drawn kBlindingBatch at a time
    // and share one inversion mod n (the product's, then a product each
    // per r), the rest kept for the next times. False when no r can be had.
    static constexpr int kBlindingUses = 32;
    static constexpr int kBlindingBatch = 4;
    bool nextBlinding(mp_int& re, mp_int& rInv, LogBase& log);

private:
    bool xmlFromPkcs1(bool privateForm, StringBuffer& out, LogBase& log);
    // kBlindingBatch fresh pairs for n and e into the stock.
    bool drawBlindingPairs();
    void wipeBlinding();

    // One record may sign on several threads at once.
    // The DER of an RSASSA-PSS key's AlgorithmIdentifier.
    DataBuffer m_pssAlgId;

    std::mutex m_blindingLock;
    int m_blindingUses = 0;
    _vnMpInt m_blindingN;
    _vnMpInt m_blindingE;
    _vnMpInt m_blindingRe;
    _vnMpInt m_blindingRInv;
    // Fresh pairs not used yet, for m_blindingN and m_blindingE.
    int m_blindingStock = 0;
    _vnMpInt m_stockRe[kBlindingBatch];
    _vnMpInt m_stockRInv[kBlindingBatch];
};
