#include "pubkey/dsa_key.h"

#include <initializer_list>
#include <cstdio>
#include <new>

#include "cert/Asn1.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/Md5.h"
#include "frame/LogBase.h"
#include "pubkey/KeyDer.h"
#include "pubkey/VornMont.h"
#include "pubkey/vnPublicKey.h"
#include "xml/ClsXml.h"

namespace {

const char kDsaOid[] = "1.2.840.10040.4.1";

}  // namespace

dsa_key::dsa_key() : type(1), qord(20) {}

dsa_key::~dsa_key() {}

dsa_key* dsa_key::createNewObject()
{
    return new (std::nothrow) dsa_key();
}

void dsa_key::clearDsaKey()
{
    type = 1;
    qord = 20;
    for (_vnMpInt* v : { &p, &q, &g, &y, &x })
        v->wipe();
    clearKeyBase();
}

bool dsa_key::copyFromDsaKey(const dsa_key& src)
{
    qord = src.qord;
    type = src.type;
    bool ok = mp_copy(src.g, g) == MP_OKAY && mp_copy(src.p, p) == MP_OKAY && mp_copy(src.q, q) == MP_OKAY &&
              mp_copy(src.x, x) == MP_OKAY && mp_copy(src.y, y) == MP_OKAY;
    return copyFromKeyBase(src) && ok;
}

bool dsa_key::checkSize(LogBase& log) const
{
    if (mp_count_bits(&p.m()) > kMaxModulusBits || mp_count_bits(&q.m()) > kMaxGroupBits) {
        log.LogError("DSA key is too large.");
        log.LogDataLong("pBits", mp_count_bits(&p.m()));
        log.LogDataLong("qBits", mp_count_bits(&q.m()));
        return false;
    }
    if (mp_cmp_d(p, 2) != MP_GT || mp_cmp_d(q, 1) != MP_GT || mp_cmp(q, p) != MP_LT || mp_cmp_d(g, 1) != MP_GT ||
        mp_cmp(g, p) != MP_LT) {
        log.LogError("The DSA domain numbers are out of range.");
        return false;
    }
    return true;
}

bool dsa_key::checkKeyValues(LogBase& log) const
{
    if (mp_cmp_d(y, 1) != MP_GT || mp_cmp(y, p) != MP_LT) {
        log.LogError("The DSA public value is out of range.");
        return false;
    }
    if (type != 1)
        return true;
    _vnMpInt gx;
    bool ok = !mp_iszero(&x.m()) && !mp_isneg(&x.m()) && mp_cmp(x, q) == MP_LT &&
              VornMont::exptmod(g, x, p, gx, true) && mp_cmp(gx, y) == MP_EQ;
    if (!ok)
        log.LogError("The DSA private value does not match the public value.");
    return ok;
}

// ---- reading ----

bool dsa_key::loadDsaPkcs1Asn(Asn1* root, LogBase& log)
{
    LogContextExitor ctx(log, "loadDsaPkcs1Asn");
    if (!root)
        return false;
    if (!root->isSequence() || root->numAsnParts() != 6) {
        log.LogError("Invalid ASN.1 for DSA key");
        return false;
    }
    _vnMpInt* fields[5] = { &p, &q, &g, &y, &x };
    bool ok = true;
    for (int i = 0; i < 5; ++i)
        if (!root->getAsnPart(i + 1)->GetMpInt(*fields[i]))
            ok = false;
    if (!ok) {
        log.LogError("Failed to parse DSA bignums");
        clearDsaKey();
        return false;
    }
    type = 1;
    qord = 20;
    if (!checkSize(log) || !checkKeyValues(log)) {
        clearDsaKey();
        return false;
    }
    return true;
}

bool dsa_key::loadDsaPkcs8Asn(Asn1* root, LogBase& log)
{
    LogContextExitor ctx(log, "loadDsaPkcs8Asn");
    clearDsaKey();
    if (!root)
        return false;
    Asn1* first = root->getAsnPart(0);
    if (!first) {
        log.LogError("Invalid PKCS8 ASN.1 for DSA key");
        return false;
    }
    bool isPublic = first->isSequence();
    type = isPublic ? 0 : 1;
    Asn1* alg = isPublic ? first : root->getAsnPart(1);
    Asn1* keyPart = root->getAsnPart(isPublic ? 1 : 2);
    Asn1* oidNode = alg ? alg->getAsnPart(0) : nullptr;
    StringBuffer oid;
    if (!alg || !oidNode || !keyPart || !oidNode->isOid() || !oidNode->GetOid(oid)) {
        log.LogError("Invalid PKCS8 ASN.1 for DSA key");
        return false;
    }
    if (!oid.equals(kDsaOid)) {
        log.LogError("The OID is not for DSA.");
        return false;
    }
    Asn1* params = alg->getAsnPart(1);
    if (!params || !params->getAsnPart(0) || !params->getAsnPart(1) || !params->getAsnPart(2)) {
        log.LogError("Invalid PKCS8 ASN.1 for DSA key");
        return false;
    }
    bool ok = params->getAsnPart(0)->GetMpInt(p);
    ok = params->getAsnPart(1)->GetMpInt(q) && ok;
    ok = params->getAsnPart(2)->GetMpInt(g) && ok;
    if (!ok) {
        log.LogError("Failed to parse DSS param bignums");
        int t = type;
        clearDsaKey();
        type = t;
        return false;
    }
    qord = 20;
    if (!checkSize(log))
        return false;
    if (!isPublic) {
        // The standard form holds INTEGER x inside the OCTET STRING; older
        // files of this library hold x's bytes directly.
        DataBuffer octets;
        octets.setSecure();
        keyPart->getAsnContent(octets);
        bool haveX = false;
        LogNull quiet;
        unsigned used = 0;
        Asn1Owner inner(octets.getSize() ? KeyDer::decode(octets.getData2(), octets.getSize(), used, quiet)
                                         : nullptr);
        if (inner && used == octets.getSize() && inner->isInteger() && inner->GetMpInt(x) &&
            !mp_iszero(&x.m()) && mp_cmp(x, q) == MP_LT)
            haveX = true;
        if (!haveX && !keyPart->GetMpIntFromOctetStr(x, log)) {
            log.LogError("Failed to parse DSA private key from octet string.");
            return false;
        }
        if (mp_iszero(&x.m()) || mp_cmp(x, q) != MP_LT || !VornMont::exptmod(g, x, p, y, true)) {
            log.LogError("Failed to parse DSA private key from octet string.");
            return false;
        }
        return checkKeyValues(log);
    }
    if (!keyPart->GetMpIntFromBitstr(y, log)) {
        log.LogError("Failed to parse DSA public key from bitstring.");
        return false;
    }
    x.wipe();
    return checkKeyValues(log);
}

bool dsa_key::loadAnyAsn(Asn1* root, LogBase& log)
{
    LogContextExitor ctx(log, "loadAnyAsn");
    if (!root)
        return false;
    if (!root->isSequence() || !root->getAsnPart(0) || !root->getAsnPart(1)) {
        log.LogError("Invalid ASN.1 for DSA key");
        return false;
    }
    if (!root->getAsnPart(0)->isSequence() && !root->getAsnPart(1)->isSequence())
        return loadDsaPkcs1Asn(root, log);
    return loadDsaPkcs8Asn(root, log);
}

bool dsa_key::loadDsaDer(const DataBuffer& der, LogBase& log)
{
    LogContextExitor ctx(log, "loadDsaDer");
    unsigned used = 0;
    Asn1Owner root(KeyDer::decode(der.getData2(), der.getSize(), used, log));
    if (!root)
        return false;
    return loadAnyAsn(root.get(), log);
}

bool dsa_key::loadAnyXml(ClsXml& xml, LogBase& log)
{
    LogContextExitor ctx(log, "loadAnyXml");
    clearDsaKey();
    bool ok = _vnKeyBase::xmlContentToMpInt(xml, "P", p, log) && _vnKeyBase::xmlContentToMpInt(xml, "Q", q, log) &&
              _vnKeyBase::xmlContentToMpInt(xml, "G", g, log) && _vnKeyBase::xmlContentToMpInt(xml, "Y", y, log);
    type = 0;
    if (ok && (xml.tagEquals("DSAKeyValue") || xml.hasChildWithTag("X"))) {
        type = 1;
        ok = _vnKeyBase::xmlContentToMpInt(xml, "X", x, log);
    }
    if (!ok || !checkSize(log) || !checkKeyValues(log)) {
        clearDsaKey();
        return false;
    }
    return true;
}

// ---- writing ----

Asn1* dsa_key::newAlgId(LogBase& log)
{
    Asn1Owner params(Asn1::newSequence());
    if (!params || !params->AppendPart(Asn1::newMpInt(p, log)) || !params->AppendPart(Asn1::newMpInt(q, log)) ||
        !params->AppendPart(Asn1::newMpInt(g, log)))
        return nullptr;
    Asn1Owner alg(Asn1::newSequence());
    if (!alg || !alg->AppendPart(Asn1::newOid(kDsaOid)) || !alg->AppendPart(params.release()))
        return nullptr;
    return alg.release();
}

bool dsa_key::toDsaPkcs1PrivateKeyDer(DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toDsaPkcs1PrivateKeyDer");
    out.secureClear();
    out.setSecure();
    if (type != 1) {
        log.LogError("Not a private key.");
        return false;
    }
    Asn1Owner seq(Asn1::newSequence());
    if (!seq || !seq->AppendPart(Asn1::newInteger(0)))
        return false;
    for (_vnMpInt* v : { &p, &q, &g, &y, &x })
        if (!seq->AppendPart(Asn1::newMpInt(*v, log)))
            return false;
    return seq->EncodeToDer(out, false, log);
}

bool dsa_key::toDsaPkcs8PrivateKeyDer(DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toDsaPkcs8PrivateKeyDer");
    out.secureClear();
    out.setSecure();
    if (type != 1) {
        log.LogError("Not a private key.");
        return false;
    }
    Asn1Owner xInt(Asn1::newMpInt(x, log));
    DataBuffer xDer;
    xDer.setSecure();
    if (!xInt || !xInt->EncodeToDer(xDer, false, log))
        return false;
    Asn1Owner seq(Asn1::newSequence());
    if (!seq || !seq->AppendPart(Asn1::newInteger(0)) || !seq->AppendPart(newAlgId(log)) ||
        !seq->AppendPart(Asn1::newOctetString(xDer.getData2(), xDer.getSize())))
        return false;
    return seq->EncodeToDer(out, false, log);
}

bool dsa_key::toDsaPkcs8PublicKeyDer(DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toDsaPkcs8PublicKeyDer");
    out.secureClear();
    out.setSecure();
    Asn1Owner yInt(Asn1::newMpInt(y, log));
    DataBuffer yDer;
    if (!yInt || !yInt->EncodeToDer(yDer, false, log))
        return false;
    Asn1Owner seq(Asn1::newSequence());
    if (!seq || !seq->AppendPart(newAlgId(log)) ||
        !seq->AppendPart(Asn1::newBitString(yDer.getData2(), yDer.getSize())))
        return false;
    return seq->EncodeToDer(out, false, log);
}

bool dsa_key::toDsaPrivateKeyPem(bool traditional, StringBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toDsaPrivateKeyPem");
    DataBuffer der;
    if (!(traditional ? toDsaPkcs1PrivateKeyDer(der, log) : toDsaPkcs8PrivateKeyDer(der, log)))
        return false;
    return _vnPublicKey::derToPem(traditional ? "DSA PRIVATE KEY" : "PRIVATE KEY", der, out, log);
}

bool dsa_key::toDsaPublicKeyPem(StringBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toDsaPublicKeyPem");
    DataBuffer der;
    if (!toDsaPkcs8PublicKeyDer(der, log))
        return false;
    return _vnPublicKey::derToPem("PUBLIC KEY", der, out, log);
}

bool dsa_key::toDsaKeyXml(bool privateForm, StringBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toDsaKeyXml");
    out.clear();
    DataBuffer der;
    if (!(privateForm ? toDsaPkcs1PrivateKeyDer(der, log) : toDsaPkcs8PublicKeyDer(der, log)))
        return false;
    unsigned used = 0;
    Asn1Owner root(KeyDer::decode(der.getData2(), der.getSize(), used, log));
    if (!root)
        return false;
    Asn1* nums[5] = { nullptr, nullptr, nullptr, nullptr, nullptr };
    Asn1Owner yInner;
    if (privateForm) {
        for (int i = 0; i < 5; ++i)
            nums[i] = root->getAsnPart(i + 1);
    }
    else {
        Asn1* params = root->getAsnPart(0) ? root->getAsnPart(0)->getAsnPart(1) : nullptr;
        if (params)
            for (int i = 0; i < 3; ++i)
                nums[i] = params->getAsnPart(i);
        DataBuffer bits;
        if (root->getAsnPart(1) && root->getAsnPart(1)->getBitString(bits)) {
            unsigned u = 0;
            yInner.reset(KeyDer::decode(bits.getData2(), bits.getSize(), u, log));
            nums[3] = yInner.get();
        }
    }
    static const char* kTags[5] = { "P", "Q", "G", "Y", "X" };
    int count = privateForm ? 5 : 4;
    out.append(privateForm ? "<DSAKeyValue>" : "<DSAPublicKey>");
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        if (!nums[i]) {
            ok = false;
            break;
        }
        out.appendChar('<');
        out.append(kTags[i]);
        out.appendChar('>');
        ok = nums[i]->GetPositiveIntegerContentBase64_2(out, log);
        out.append("</");
        out.append(kTags[i]);
        out.appendChar('>');
    }
    out.append(privateForm ? "</DSAKeyValue>" : "</DSAPublicKey>");
    if (!ok)
        out.secureClear();
    return ok;
}

// ---- diagnostics ----

void dsa_key::infoLines(bool withX, StringBuffer& out)
{
    struct Item {
        char letter;
        _vnMpInt* v;
    } items[5] = { { 'g', &g }, { 'q', &q }, { 'p', &p }, { 'x', &x }, { 'y', &y } };
    for (const Item& it : items) {
        if (it.letter == 'x' && !withX)
            continue;
        int bits = 0;
        StringBuffer hex;
        VornMp::mp_info(*it.v, bits, hex);
        char buf[48];
        std::snprintf(buf, sizeof buf, "%c: %d-bits, ", it.letter, bits);
        out.append(buf);
        out.append(hex);
        out.appendChar('\n');
    }
}

void dsa_key::get_info(StringBuffer& out)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "type: %d\nqord: %d\n", type, qord);
    out.append(buf);
    infoLines(true, out);
}

void dsa_key::get_pubKeyInfo(StringBuffer& out)
{
    infoLines(false, out);
}

void dsa_key::get_pubKeyInfoFingerprint(StringBuffer& out)
{
    StringBuffer info;
    get_pubKeyInfo(info);
    unsigned char digest[16];
    Md5 md5;
    md5.digestString(info, digest);
    out.appendSmallDataAsSpacedHexString(digest, 16);
}
