// One DSA key: domain parameters p, q, g, the public value y and, for a
// private key, x; with its formats: the OpenSSL DSA private key sequence,
// PKCS#8 PrivateKeyInfo, SubjectPublicKeyInfo, PEM and two XML forms.
#pragma once

#include "pubkey/VornMp.h"
#include "pubkey/vnKeyBase.h"

class Asn1;
class ClsXml;
class DataBuffer;
class LogBase;
class StringBuffer;

class dsa_key : public _vnKeyBase {
public:
    dsa_key();
    ~dsa_key() override;

    static dsa_key* createNewObject();
    void clearDsaKey();
    bool copyFromDsaKey(const dsa_key& src);
    int get_ModulusBitLen() const { return mp_count_bits(&p.m()); }
    bool isPrivate() const { return type == 1; }

    bool loadAnyXml(ClsXml& xml, LogBase& log);
    // SEQUENCE { version, p, q, g, y, x }.
    bool loadDsaPkcs1Asn(Asn1* root, LogBase& log);
    // PrivateKeyInfo or SubjectPublicKeyInfo with id-dsa. The private value
    // is read both as the DER INTEGER inside the OCTET STRING (as every other
    // implementation writes it) and as the bare bytes of older files.
    bool loadDsaPkcs8Asn(Asn1* root, LogBase& log);
    bool loadAnyAsn(Asn1* root, LogBase& log);
    bool loadDsaDer(const DataBuffer& der, LogBase& log);

    bool toDsaPkcs1PrivateKeyDer(DataBuffer& out, LogBase& log);
    // x written as a DER INTEGER inside the OCTET STRING.
    bool toDsaPkcs8PrivateKeyDer(DataBuffer& out, LogBase& log);
    bool toDsaPkcs8PublicKeyDer(DataBuffer& out, LogBase& log);
    bool toDsaPrivateKeyPem(bool traditional, StringBuffer& out, LogBase& log);
    bool toDsaPublicKeyPem(StringBuffer& out, LogBase& log);
    bool toDsaKeyXml(bool privateForm, StringBuffer& out, LogBase& log);

    void get_info(StringBuffer& out);
    void get_pubKeyInfo(StringBuffer& out);
    void get_pubKeyInfoFingerprint(StringBuffer& out);

    // Limits other implementations apply; the readers refuse larger keys,
    // and domain numbers out of range (p > 2, 1 < q < p, 1 < g < p).
    static constexpr int kMaxModulusBits = 10000;
    static constexpr int kMaxGroupBits = 512;
    bool checkSize(LogBase& log) const;
    // What the readers ask of a loaded key besides: 1 < y < p, and for a
    // private key 0 < x < q with y = g^x mod p.
    bool checkKeyValues(LogBase& log) const;

    int type;
    int qord;
    _vnMpInt p;
    _vnMpInt q;
    _vnMpInt g;
    _vnMpInt y;
    _vnMpInt x;

private:
    Asn1* newAlgId(LogBase& log);
    void infoLines(bool withX, StringBuffer& out);
};
