#include "pkcs/Pkcs12.h"

#include "cert/Asn1.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "pkcs/Pkcs8.h"

namespace {

const char kData[] = "1.2.840.113549.1.7.1";
const char kEncryptedData[] = "1.2.840.113549.1.7.6";
const char kKeyBag[] = "1.2.840.113549.1.12.10.1.1";
const char kShroudedKeyBag[] = "1.2.840.113549.1.12.10.1.2";
const char kCertBag[] = "1.2.840.113549.1.12.10.1.3";
const char kSafeContentsBag[] = "1.2.840.113549.1.12.10.1.6";
const char kX509Certificate[] = "1.2.840.113549.1.9.22.1";

bool oidIs(Asn1* node, const char* oid)
{
    StringBuffer s;
    return node && node->isOid() && node->GetOid(s) && s.equals(oid);
}

// The content of [0] EXPLICIT ANY.
Asn1* explicit0(Asn1* node)
{
    return (node && node->isContextSpecific(0)) ? node->getAsnPart(0) : nullptr;
}

Asn1* decodeOctets(Asn1* octets, LogBase& log)
{
    if (!octets || !octets->isOctetString())
        return nullptr;
    DataBuffer der;
    octets->getAsnContent(der);
    unsigned used = 0;
    return Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log);
}

bool appendDer(Asn1* node, std::vector<DataBuffer*>& list, bool secure, LogBase& log)
{
    DataBuffer* d = DataBuffer::createNewObject();
    if (!d)
        return false;
    if (secure)
        d->setSecure();
    if (!node->EncodeToDer(*d, false, log)) {
        delete d;
        return false;
    }
    list.push_back(d);
    return true;
}

}  // namespace

void Pkcs12::freeAll(std::vector<DataBuffer*>& certs, std::vector<DataBuffer*>& keys)
{
    for (DataBuffer* d : certs)
        delete d;
    for (DataBuffer* d : keys) {
        d->secureClear();
        delete d;
    }
    certs.clear();
    keys.clear();
}

bool Pkcs12::parsePfx(const DataBuffer& pfx, XString& password, std::vector<DataBuffer*>& certs,
                      std::vector<DataBuffer*>& keys, LogBase& log)
{
    LogContextExitor ctx(log, "parsePfx");
    password.secure = true;
    unsigned used = 0;
    Asn1Owner root(Asn1::DecodeToAsn(pfx.getData2(), pfx.getSize(), used, log));
    Asn1* authSafe = root ? root->getAsnPart(1) : nullptr;
    if (!root || !root->isSequence() || !authSafe || !authSafe->isSequence() ||
        !oidIs(authSafe->getAsnPart(0), kData)) {
        log.LogError("Not a PKCS12 PFX.");
        return false;
    }
    Asn1Owner safes(decodeOctets(explicit0(authSafe->getAsnPart(1)), log));
    if (!safes || !safes->isSequence()) {
        log.LogError("Invalid PKCS12 authenticated safe.");
        return false;
    }
    for (int i = 0; i < safes->numAsnParts(); ++i) {
        Asn1* ci = safes->getAsnPart(i);
        Asn1* type = ci->getAsnPart(0);
        if (oidIs(type, kData)) {
            Asn1Owner contents(decodeOctets(explicit0(ci->getAsnPart(1)), log));
            if (!contents || !readSafeContents(contents.get(), password, certs, keys, 0, log))
                return false;
        }
        else if (oidIs(type, kEncryptedData)) {
            // EncryptedData { version, EncryptedContentInfo { type, alg, [0] IMPLICIT octets } }
            Asn1* ed = explicit0(ci->getAsnPart(1));
            Asn1* eci = ed ? ed->getAsnPart(1) : nullptr;
            Asn1* enc = eci ? eci->getAsnPart(2) : nullptr;
            if (!eci || !enc || !enc->isContextSpecific(0)) {
                log.LogError("Invalid PKCS12 EncryptedData.");
                return false;
            }
            DataBuffer cipherText, plain;
            plain.setSecure();
            enc->getAsnContent(cipherText);
            if (!Pkcs8::decryptWithAlgId(eci->getAsnPart(1), password, cipherText, plain, log)) {
                log.LogError("Failed to decrypt PKCS12 safe contents; the password may be incorrect.");
                return false;
            }
            Asn1Owner contents(Asn1::DecodeToAsn(plain.getData2(), plain.getSize(), used, log));
            if (!contents || !readSafeContents(contents.get(), password, certs, keys, 0, log)) {
                log.LogError("Failed to decrypt PKCS12 safe contents; the password may be incorrect.");
                return false;
            }
        }
        else {
            log.LogInfo("Skipping PKCS12 content of an unsupported type.");
        }
    }
    return true;
}

bool Pkcs12::readSafeContents(Asn1* contents, XString& password, std::vector<DataBuffer*>& certs,
                              std::vector<DataBuffer*>& keys, int depth, LogBase& log)
{
    if (!contents->isSequence() || depth > 8) {
        log.LogError("Invalid PKCS12 safe contents.");
        return false;
    }
    for (int i = 0; i < contents->numAsnParts(); ++i) {
        Asn1* bag = contents->getAsnPart(i);
        Asn1* id = bag->getAsnPart(0);
        Asn1* value = explicit0(bag->getAsnPart(1));
        if (!id || !value)
            continue;
        if (oidIs(id, kCertBag)) {
            if (!oidIs(value->getAsnPart(0), kX509Certificate))
                continue;
            Asn1* octets = explicit0(value->getAsnPart(1));
            if (!octets || !octets->isOctetString())
                continue;
            DataBuffer* d = DataBuffer::createNewObject();
            if (!d)
                return false;
            octets->getAsnContent(*d);
            certs.push_back(d);
        }
        else if (oidIs(id, kKeyBag)) {
            if (!appendDer(value, keys, true, log))
                return false;
        }
        else if (oidIs(id, kShroudedKeyBag)) {
            DataBuffer cipherText;
            DataBuffer* plain = DataBuffer::createNewObject();
            if (!plain)
                return false;
            plain->setSecure();
            Asn1* octets = value->getAsnPart(1);
            if (octets)
                octets->getAsnContent(cipherText);
            if (!octets || !Pkcs8::decryptWithAlgId(value->getAsnPart(0), password, cipherText, *plain, log)) {
                log.LogError("Failed to decrypt PKCS12 private key; the password may be incorrect.");
                delete plain;
                return false;
            }
            keys.push_back(plain);
        }
        else if (oidIs(id, kSafeContentsBag)) {
            if (!readSafeContents(value, password, certs, keys, depth + 1, log))
                return false;
        }
    }
    return true;
}
