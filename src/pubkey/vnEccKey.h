// One elliptic-curve key on a named curve, public or private: key
// generation, ECDSA over a hash (cut to the order's length when longer, as
// SEC 1 says), ECDH, and the key's DER, PEM and XML forms (SubjectPublicKey
// Info, the SEC 1 ECPrivateKey, PKCS#8 PrivateKeyInfo).
#pragma once

#include "pubkey/VornMp.h"
#include "pubkey/vnEccCurve.h"
#include "pubkey/vnKeyBase.h"

class Asn1;
class ClsXml;
class DataBuffer;
class LogBase;
class StringBuffer;
class _vnPrng;

class _vnEccKey : public _vnKeyBase {
public:
    _vnEccKey();
    ~_vnEccKey() override;

    static _vnEccKey* createNewObject();
    void clearEccKey();
    bool copyFromEccKey(const _vnEccKey& src);
    // Significant bits of d; 0 for a public key.
    int get_ModulusBitLen() const { return mp_count_bits(&m_d.m()); }
    bool isPrivate() const { return m_private == 1; }

    bool generateNewKey(const StringBuffer& curveName, _vnPrng& prng, LogBase& log);
    // SEQUENCE { INTEGER r, INTEGER s }.
    bool signHash(const unsigned char* hash, unsigned hashLen, _vnPrng& prng, DataBuffer& sig, LogBase& log);
    bool unpackDsaSig(const unsigned char* sig, unsigned sigLen, mp_int& r, mp_int& s, LogBase& log);
    // Result: the check could be made; valid: the signature matches.
    bool verifyHash(const unsigned char* sig, unsigned sigLen, const unsigned char* hash, unsigned hashLen,
                    bool& valid, LogBase& log);
    // x of d * Q_peer, right-aligned in the field size.
    bool sharedSecret(_vnEccKey& peer, DataBuffer& out, LogBase& log);
    bool sharedSecret2(_vnEccPoint& peerPoint, DataBuffer& out, LogBase& log);
    bool regeneratePubKey(_vnEccKey& src, LogBase& log);
    bool getCurveOid(StringBuffer& out) const { return out.append(m_curve.m_oid); }
    bool loadCurveByOid(StringBuffer& oid, LogBase& log) { return m_curve.loadCurveByOid(oid, log); }
    // The point lies on the key's curve (and is not infinity).
    bool pointOnCurve(const _vnEccPoint& P) const;
    // True when d lies in [1, n-1] and d G is the held public point: the
    // readers refuse a private key whose two halves disagree.
    bool privateMatchesPublic(LogBase& log) const;

    // ---- point arithmetic on the key's curve ----
    int pointDouble(_vnEccPoint& P, _vnEccPoint& R, mp_int& p, unsigned& rho);
    int pointAdd(_vnEccPoint& P, _vnEccPoint& Q, _vnEccPoint& R, mp_int& p, unsigned& rho);
    // R = d * G with the key's d.
    bool pointMultiply(_vnEccPoint& G, _vnEccPoint& R, mp_int& p, int map);
    int mapPointBack(_vnEccPoint& P, mp_int& p, unsigned& rho);
    int mul2add(_vnEccPoint& A, mp_int& kA, _vnEccPoint& B, mp_int& kB, _vnEccPoint& C, mp_int& p);

    // ---- formats ----
    // SubjectPublicKeyInfo.
    bool toPublicKeyDer(DataBuffer& out, LogBase& log);
    // SEC 1 ECPrivateKey with [0] curve and [1] public point.
    bool toPrivateKeyDer(DataBuffer& out, LogBase& log);
    // PKCS#8 PrivateKeyInfo: id-ecPublicKey with the curve OID around the
    // SEC 1 key.
    bool toPkcs8PrivateKeyDer(DataBuffer& out, LogBase& log);
    // "PUBLIC KEY" / "PRIVATE KEY" (PKCS#8) blocks, appended.
    bool toEccPublicKeyPem(StringBuffer& out, LogBase& log);
    bool toEccPrivateKeyPem(StringBuffer& out, LogBase& log);
    // ECCPublicKey / ECCKeyValue with the curve attribute; out cleared.
    bool toEccPublicKeyXml(StringBuffer& out, LogBase& log);
    bool toEccPrivateKeyXml(StringBuffer& out, LogBase& log);
    bool loadEccDer(DataBuffer& der, LogBase& log);
    bool loadAnyEccAsn(Asn1* root, LogBase& log);
    static bool parseAldId(Asn1* algId, StringBuffer& algOid, StringBuffer& paramOid, LogBase& log);
    bool loadEccPublicAsn(Asn1* bitString, StringBuffer& curveOid, LogBase& log);
    bool loadEccPrivateAsn(Asn1* ecPrivateKey, StringBuffer& curveOid, LogBase& log);
    bool loadAnyXml(ClsXml& xml, LogBase& log);

    int m_private;
    _vnEccCurve m_curve;
    _vnEccPoint m_pub;
    _vnMpInt m_d;

private:
    bool setPublicFromD(LogBase& log);
};
