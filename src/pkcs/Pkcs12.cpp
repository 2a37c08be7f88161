/*
 * Reads a PKCS#12 file into two lists, certificates as DER and private keys as decrypted DER.
 * parsePfx checks the structure, caps the key-derivation work the file announces, verifies the MAC
 * when there is one, and then lets readAuthSafe walk the safes and decrypt the encrypted ones;
 * readSafeContents sorts their bags and calls itself for nested ones. One work counter runs by
 * reference through the MAC check and the decryptions. The list entries belong to the caller, who
 * can release them with freeAll; when parsePfx fails, the lists are cut back to what they held on
 * entry.
 */
#include "pkcs/Pkcs12.h"

#include "cert/Asn1.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/Hmac.h"
#include "frame/LogBase.h"
#include "pkcs/Pkcs8.h"

namespace {

// oidIs compares these as dotted text. Content and bag types that are not listed, such as CRL
// bags, are skipped and do not fail the load.
const char kData[] = "1.2.840.113549.1.7.1";
const char kEncryptedData[] = "1.2.840.113549.1.7.6";
const char kKeyBag[] = "1.2.840.113549.1.12.10.1.1";
const char kShroudedKeyBag[] = "1.2.840.113549.1.12.10.1.2";
const char kCertBag[] = "1.2.840.113549.1.12.10.1.3";
const char kSafeContentsBag[] = "1.2.840.113549.1.12.10.1.6";
const char kX509Certificate[] = "1.2.840.113549.1.9.22.1";
const char kPbmac1[] = "1.2.840.113549.1.5.14";

// The digests of a MacData DigestInfo, and the HMACs of a PBMAC1
// messageAuthScheme, as Sha2 variants.
struct MacHash {
    const char* oid;
    // The digest is named by its output size, 160 being SHA-1. For the MacData digests, bits / 8
    // is also the length of the MAC key.
    int bits;
};
const MacHash kMacDigests[] = {
    { "1.3.14.3.2.26", 160 },           { "2.16.840.1.101.3.4.2.4", 224 }, { "2.16.840.1.101.3.4.2.1", 256 },
    { "2.16.840.1.101.3.4.2.2", 384 }, { "2.16.840.1.101.3.4.2.3", 512 },
};
const MacHash kPbmac1Hmacs[] = {
    { "1.2.840.113549.2.7", 160 },  { "1.2.840.113549.2.8", 224 },  { "1.2.840.113549.2.9", 256 },
    { "1.2.840.113549.2.10", 384 }, { "1.2.840.113549.2.11", 512 },
};

// Returns 0, a value no table row uses, when alg is not a sequence that starts with an OID or the
// OID is not in the table. The logged oid is empty in the first case.
int macBits(const MacHash* table, size_t n, Asn1* alg, LogBase& log)
{
    StringBuffer oid;
    if (alg && alg->isSequence() && alg->getAsnPart(0) && alg->getAsnPart(0)->GetOid(oid))
        for (size_t i = 0; i < n; ++i)
            if (oid.equals(table[i].oid))
                return table[i].bits;
    log.LogError("Unsupported PKCS12 MAC algorithm.");
    log.LogDataSb("oid", oid);
    return 0;
}

// A null node or one that is not an OID is simply no match, which lets callers pass the result of
// getAsnPart without testing it.
bool oidIs(Asn1* node, const char* oid)
{
    StringBuffer s;
    return node && node->isOid() && node->GetOid(s) && s.equals(oid);
}

// The content of [0] EXPLICIT ANY.
Asn1* explicit0(Asn1* node)
{
    // A missing or differently tagged node gives null, so lookups can be chained and tested once
    // at the end.
    return (node && node->isContextSpecific(0)) ? node->getAsnPart(0) : nullptr;
}

// The content of the octet string is itself DER and is decoded into a second tree, separate from
// the one octets belongs to. The callers hold that tree in an Asn1Owner.
Asn1* decodeOctets(Asn1* octets, LogBase& log)
{
    if (!octets || !octets->isOctetString())
        return nullptr;
    DataBuffer der;
    octets->getAsnContent(der);
    unsigned used = 0;
    return Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log);
}

// node must not be null. The new buffer passes to the list only after the encoding has worked;
// until then a failure deletes it here.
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

// Equal lengths and bytes, in time that does not depend on where they differ.
bool sameMac(const DataBuffer& a, const DataBuffer& b)
{
    // Two empty values do not match, so a file with an empty digest cannot verify.
    if (a.getSize() != b.getSize() || a.getSize() == 0)
        return false;
    const unsigned char* p = a.getData2();
    const unsigned char* q = b.getData2();
    // A differing bit stays set in diff, so diff ends at 0 only when every pair of bytes was
    // equal.
    unsigned char diff = 0;
    for (unsigned i = 0; i < a.getSize(); ++i)
        diff |= (unsigned char)(p[i] ^ q[i]);
    return diff == 0;
}

// MacData.iterations: a positive INTEGER of at most the KDF limit.
bool readIterations(Asn1* iter, unsigned& out, LogBase& log)
{
    const DataBuffer* c = iter->contentPtr();
    // A DER INTEGER is big-endian and signed, so a set top bit means a negative number. Five bytes
    // leave room for a 32-bit value behind a leading zero byte. The bytes 08 00 build up as 8,
    // then 8 * 256 + 0 = 2048.
    bool ok = c && c->getSize() > 0 && c->getSize() <= 5 && !(c->getData2()[0] & 0x80);
    unsigned long long v = 0;
    for (unsigned i = 0; ok && i < c->getSize(); ++i)
        v = (v << 8) | c->getData2()[i];
    if (!ok || v == 0 || v > Pkcs8::kMaxKdfIterations) {
        log.LogError("Invalid PKCS12 MAC iteration count.");
        if (ok)
            log.LogDataLong("iterations", (long)v);
        return false;
    }
    out = (unsigned)v;
    return true;
}

// The load's share of the cap on key-derivation work.
bool spend(unsigned long long& work, unsigned long long iterations, LogBase& log)
{
    return Pkcs8::spendLoadWork(work, iterations, "PFX", log);
}

// The iterations the derivations of a safe contents ask for, nested
// safe-contents bags included, without deriving anything.
unsigned long long bagsWork(Asn1* contents, int depth)
{
    unsigned long long sum = 0;
    // Depths 0 to 8 are counted, the same ones readSafeContents accepts; it refuses deeper
    // nesting.
    if (!contents || !contents->isSequence() || depth > 8)
        return 0;
    for (int i = 0; i < contents->numAsnParts(); ++i) {
        Asn1* bag = contents->getAsnPart(i);
        Asn1* value = explicit0(bag->getAsnPart(1));
        // The first part of a shrouded bag's value is its encryption algorithm, which carries the
        // iteration count in the clear.
        if (oidIs(bag->getAsnPart(0), kShroudedKeyBag) && value)
            sum += Pkcs8::announcedIterations(value->getAsnPart(0));
        else if (oidIs(bag->getAsnPart(0), kSafeContentsBag))
            sum += bagsWork(value, depth + 1);
    }
    return sum;
}

// What a whole authenticated safe asks for that can be seen before any
// decryption: the encrypted safes and the shrouded key bags of the plain
// ones.
unsigned long long visibleWork(Asn1* safes)
{
    unsigned long long sum = 0;
    for (int i = 0; i < safes->numAsnParts(); ++i) {
        Asn1* ci = safes->getAsnPart(i);
        Asn1* type = ci->getAsnPart(0);
        if (oidIs(type, kData)) {
            // Content that does not decode adds nothing and is not reported here; readAuthSafe
            // decodes it again and fails on it.
            LogNull quiet;
            Asn1Owner contents(decodeOctets(explicit0(ci->getAsnPart(1)), quiet));
            sum += bagsWork(contents.get(), 0);
        }
        else if (oidIs(type, kEncryptedData)) {
            // The algorithm is the second part of EncryptedContentInfo, itself the second part of
            // EncryptedData. Shrouded bags inside stay hidden until decryption, so
            // readSafeContents charges them when it reaches them.
            Asn1* ed = explicit0(ci->getAsnPart(1));
            Asn1* eci = ed ? ed->getAsnPart(1) : nullptr;
            if (eci)
                sum += Pkcs8::announcedIterations(eci->getAsnPart(1));
        }
    }
    return sum;
}

// The iterations of a MacData's derivation: PBMAC1's own count, else its
// iterations field (1 when absent).
unsigned long long macWork(Asn1* macData)
{
    Asn1* digestInfo = macData->isSequence() ? macData->getAsnPart(0) : nullptr;
    Asn1* alg = digestInfo ? digestInfo->getAsnPart(0) : nullptr;
    if (alg && oidIs(alg->getAsnPart(0), kPbmac1))
        return Pkcs8::announcedIterations(alg);
    Asn1* iter = macData->getAsnPart(2);
    return iter && iter->isInteger() ? iter->asnIntValue() : 1;
}

// PBMAC1 (RFC 9579): HMAC under a key from PBKDF2 over the password's UTF-8
// bytes.
bool pbmac1(Asn1* params, XString& password, const DataBuffer& content, DataBuffer& mac, LogBase& log)
{
    // The parameters are a key-derivation algorithm followed by an HMAC algorithm. Both are looked
    // up before the derivation, so an unsupported HMAC costs no iterations.
    Asn1* kdf = params && params->isSequence() ? params->getAsnPart(0) : nullptr;
    int bits = macBits(kPbmac1Hmacs, sizeof kPbmac1Hmacs / sizeof kPbmac1Hmacs[0],
                       params ? params->getAsnPart(1) : nullptr, log);
    if (!kdf || !bits)
        return false;
    DataBuffer pw, key;
    pw.setSecure();
    pw.append(password.getUtf8(), password.getSizeUtf8());
    if (!Pkcs8::pbkdf2Key(kdf, pw, 0, key, log))
        return false;
    // A short key would let a forger guess it: RFC 9579 wants the HMAC's
    // own strength.
    if (key.getSize() < 20) {
        log.LogError("PBMAC1 key too short.");
        log.LogDataLong("keyLength", (long)key.getSize());
        return false;
    }
    return Hmac::sha2Hmac(bits, key.getData2(), (int)key.getSize(), content.getData2(), content.getSize(), mac);
}

// Which of the password's forms (0: BMPString with its terminator, 1: no
// bytes, tried only for an empty password) the MacData verifies under;
// -1, logged, when none does or the MacData cannot be read.
int verifyMac(Asn1* macData, const DataBuffer& content, XString& password, int numForms,
              unsigned long long& work, LogBase& log)
{
    LogContextExitor ctx(log, "verifyMac");
    // MacData ::= SEQUENCE { mac DigestInfo, macSalt OCTET STRING,
    //                        iterations INTEGER DEFAULT 1 }
    Asn1* digestInfo = macData->isSequence() ? macData->getAsnPart(0) : nullptr;
    Asn1* alg = digestInfo && digestInfo->isSequence() ? digestInfo->getAsnPart(0) : nullptr;
    Asn1* digest = digestInfo ? digestInfo->getAsnPart(1) : nullptr;
    Asn1* salt = macData->getAsnPart(1);
    Asn1* iter = macData->getAsnPart(2);
    // Only the iterations may be absent. The types are checked first because the steps below read
    // the content of these nodes without further tests.
    if (!alg || !alg->isSequence() || !digest || !digest->isOctetString() || !salt || !salt->isOctetString() ||
        (iter && !iter->isInteger()) || macData->numAsnParts() > 3) {
        log.LogError("Invalid PKCS12 MacData.");
        return -1;
    }
    // PBMAC1 carries its own salt and count; MacData's are not used there.
    const bool isPbmac1 = oidIs(alg->getAsnPart(0), kPbmac1);
    unsigned iterations = 1;
    if (!isPbmac1 && iter && !readIterations(iter, iterations, log))
        return -1;
    DataBuffer expected, saltBytes;
    digest->getAsnContent(expected);
    salt->getAsnContent(saltBytes);
    int bits = 0;
    if (!isPbmac1 && !(bits = macBits(kMacDigests, sizeof kMacDigests / sizeof kMacDigests[0], alg, log)))
        return -1;
    const unsigned long long macIterations = isPbmac1 ? Pkcs8::announcedIterations(alg) : iterations;
    for (int form = 0; form < numForms; ++form) {
        DataBuffer mac;
        // Charged before deriving, so a count beyond the cap ends the check without the work being
        // done. Each form costs a full derivation: 2048 iterations tried in both forms add 4096.
        if (!spend(work, macIterations, log))
            return -1;
        if (isPbmac1) {
            // PBKDF2 takes the password's bytes, so an empty one has one form.
            if (form > 0 || !pbmac1(alg->getAsnPart(1), password, content, mac, log))
                break;
        }
        else {
            DataBuffer bmp, key;
            key.setSecure();
            Pkcs8::toBmpPassword(password, bmp, form == 1);
            // The MAC key is as long as the digest: SHA-256 gives 256 / 8 = 32 bytes.
            const unsigned u = (unsigned)(bits / 8);
            // A derivation that fails ends the whole check instead of moving on to the next form,
            // so a request to stop is not followed by another derivation.
            if (!Pkcs8::pkcs12Kdf(bmp, saltBytes, iterations, 3, u, key, bits)) {
                log.LogError("The key derivation was aborted.");
                return -1;
            }
            if (!Hmac::sha2Hmac(bits, key.getData2(), (int)key.getSize(), content.getData2(), content.getSize(),
                                mac))
                return -1;
        }
        if (sameMac(mac, expected)) {
            if (form == 1)
                log.LogInfo("The MAC is over the empty password as zero bytes.");
            return form;
        }
    }
    log.LogError("PKCS12 MAC verification failed: the password is incorrect or the file was altered.");
    return -1;
}

// Deletes from the end until n entries remain: a list of 5 with n = 3 loses its last two. This
// undoes a failed try without touching earlier entries. With secure set, the bytes are wiped
// before the buffer is freed.
void dropFrom(std::vector<DataBuffer*>& list, size_t n, bool secure)
{
    while (list.size() > n) {
        if (secure)
            list.back()->secureClear();
        delete list.back();
        list.pop_back();
    }
}

}  // namespace

// Both lists are empty afterwards, so a second call does nothing.
void Pkcs12::freeAll(std::vector<DataBuffer*>& certs, std::vector<DataBuffer*>& keys)
{
    dropFrom(certs, 0, false);
    dropFrom(keys, 0, true);
}

bool Pkcs12::parsePfx(const DataBuffer& pfx, XString& password, std::vector<DataBuffer*>& certs,
                      std::vector<DataBuffer*>& keys, LogBase& log)
{
    LogContextExitor ctx(log, "parsePfx");
    password.secure = true;
    unsigned used = 0;
    // PFX ::= SEQUENCE { version, authSafe ContentInfo, macData MacData OPTIONAL }
    Asn1Owner root(Asn1::DecodeToAsn(pfx.getData2(), pfx.getSize(), used, log));
    // root has to outlive authSafe, octets and macData, which all point into its tree.
    Asn1* authSafe = root ? root->getAsnPart(1) : nullptr;
    if (!root || !root->isSequence() || !authSafe || !authSafe->isSequence() ||
        !oidIs(authSafe->getAsnPart(0), kData)) {
        log.LogError("Not a PKCS12 PFX.");
        return false;
    }
    // The MAC covers the content octets of the authSafe's data.
    Asn1* octets = explicit0(authSafe->getAsnPart(1));
    DataBuffer content;
    if (!octets || !octets->isOctetString() || !octets->getAsnContent(content)) {
        log.LogError("Invalid PKCS12 authenticated safe.");
        return false;
    }
    // An empty password has two PKCS#12 forms: 00 00, what openssl writes for
    // "", and no bytes, what a PFX made without any password has.
    bool zeroLength[2] = { false, true };
    int numForms = password.isEmpty() ? 2 : 1;
    // The work the file asks for is added up before any derivation runs, so
    // a file of too many bags is refused at once.
    LogNull quietDecode;
    Asn1Owner safes(Asn1::DecodeToAsn(content.getData2(), content.getSize(), used, quietDecode));
    if (safes && safes->isSequence()) {
        Asn1* macData = root->getAsnPart(2);
        unsigned long long seen = 0;
        if (!spend(seen, visibleWork(safes.get()) + (macData ? macWork(macData) : 0), log))
            return false;
    }
    // A fresh counter for the derivations as they happen. It also catches what the sum above could
    // not see, such as shrouded bags inside encrypted safes.
    unsigned long long work = 0;
    if (Asn1* macData = root->getAsnPart(2)) {
        int form = verifyMac(macData, content, password, numForms, work, log);
        if (form < 0)
            return false;
        // The MAC has settled which form the password takes, so that form moves to slot 0 and the
        // loop below runs once. When form 1 verified, zeroLength[0] becomes true.
        zeroLength[0] = zeroLength[form];
        numForms = 1;
    }
    else {
        log.LogInfo("The PFX has no MAC: its contents are not authenticated.");
    }
    // Reported only after the MAC check, so that a wrong password or an altered file is named
    // first.
    if (!safes || !safes->isSequence()) {
        log.LogError("Invalid PKCS12 authenticated safe.");
        return false;
    }
    for (int form = 0; form < numForms; ++form) {
        // Without a MAC an empty password may need two tries. The sizes mark where this try began,
        // so its entries can be dropped when it fails part way while those the caller already had
        // stay.
        const size_t numCerts = certs.size(), numKeys = keys.size();
        const bool last = form + 1 == numForms;
        LogNull quiet;
        // work is not reset between tries, because both derive keys and both count towards the
        // cap. Only the last try writes to log, since the failure of an earlier one is not final.
        if (readAuthSafe(safes.get(), password, zeroLength[form], certs, keys, work, last ? log : quiet))
            return true;
        dropFrom(certs, numCerts, false);
        dropFrom(keys, numKeys, true);
        if (!last)
            log.LogInfo("Trying the empty password as zero bytes.");
    }
    return false;
}

// A failure returns at once and leaves the entries already appended in the lists; parsePfx drops
// them.
bool Pkcs12::readAuthSafe(Asn1* safes, XString& password, bool zeroLength, std::vector<DataBuffer*>& certs,
                          std::vector<DataBuffer*>& keys, unsigned long long& work, LogBase& log)
{
    unsigned used = 0;
    for (int i = 0; i < safes->numAsnParts(); ++i) {
        Asn1* ci = safes->getAsnPart(i);
        Asn1* type = ci->getAsnPart(0);
        if (oidIs(type, kData)) {
            Asn1Owner contents(decodeOctets(explicit0(ci->getAsnPart(1)), log));
            if (!contents || !readSafeContents(contents.get(), password, zeroLength, certs, keys, 0, work, log))
                return false;
        }
        else if (oidIs(type, kEncryptedData)) {
            // EncryptedData { version, EncryptedContentInfo { type, alg, [0] IMPLICIT octets } }
            Asn1* ed = explicit0(ci->getAsnPart(1));
            Asn1* eci = ed ? ed->getAsnPart(1) : nullptr;
            Asn1* enc = eci ? eci->getAsnPart(2) : nullptr;
            // PKCS#7 allows the encrypted content to be absent, but then there is nothing to
            // decrypt, so here that is an error.
            if (!eci || !enc || !enc->isContextSpecific(0)) {
                log.LogError("Invalid PKCS12 EncryptedData.");
                return false;
            }
            DataBuffer cipherText, plain;
            plain.setSecure();
            enc->getAsnContent(cipherText);
            if (!spend(work, Pkcs8::announcedIterations(eci->getAsnPart(1)), log))
                return false;
            if (!Pkcs8::decryptWithAlgId(eci->getAsnPart(1), password, cipherText, plain, log, zeroLength)) {
                log.LogError("Failed to decrypt PKCS12 safe contents; the password may be incorrect.");
                return false;
            }
            // A wrong key can slip through the padding check, so the decrypted bytes must still
            // decode as safe contents. If they do not, the message is the same as for a failed
            // decryption.
            Asn1Owner contents(Asn1::DecodeToAsn(plain.getData2(), plain.getSize(), used, log));
            if (!contents || !readSafeContents(contents.get(), password, zeroLength, certs, keys, 0, work, log)) {
                log.LogError("Failed to decrypt PKCS12 safe contents; the password may be incorrect.");
                return false;
            }
        }
        else {
            // An unknown type is no failure, and the remaining safes are still read.
            log.LogInfo("Skipping PKCS12 content of an unsupported type.");
        }
    }
    return true;
}

// A bag is a SEQUENCE of its type, an explicitly tagged value and optional attributes, which are
// not read. Entries are appended in file order, those of a nested bag at the place where that bag
// stands.
bool Pkcs12::readSafeContents(Asn1* contents, XString& password, bool zeroLength, std::vector<DataBuffer*>& certs,
                              std::vector<DataBuffer*>& keys, int depth, unsigned long long& work, LogBase& log)
{
    if (!contents->isSequence() || depth > 8) {
        log.LogError("Invalid PKCS12 safe contents.");
        return false;
    }
    for (int i = 0; i < contents->numAsnParts(); ++i) {
        Asn1* bag = contents->getAsnPart(i);
        Asn1* id = bag->getAsnPart(0);
        Asn1* value = explicit0(bag->getAsnPart(1));
        // A bag without a type or a value is passed over, as is a certificate bag of another kind
        // below; neither fails the load.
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
            // The octets are the certificate's DER, taken as they stand and not parsed here.
            octets->getAsnContent(*d);
            certs.push_back(d);
        }
        else if (oidIs(id, kKeyBag)) {
            // An unencrypted key is written back as DER, so it reaches the list in the same form
            // as a decrypted one.
            if (!appendDer(value, keys, true, log))
                return false;
        }
        else if (oidIs(id, kShroudedKeyBag)) {
            DataBuffer cipherText;
            // plain is owned here until keys takes it, so the failing paths below delete it before
            // they return.
            DataBuffer* plain = DataBuffer::createNewObject();
            if (!plain)
                return false;
            plain->setSecure();
            Asn1* octets = value->getAsnPart(1);
            if (octets)
                octets->getAsnContent(cipherText);
            if (!spend(work, Pkcs8::announcedIterations(value->getAsnPart(0)), log)) {
                delete plain;
                return false;
            }
            // A wrong key passes the padding check about once in 256 tries:
            // without MacData only the key's own structure tells.
            unsigned used = 0;
            // A bag without its ciphertext ends the same way as one that does not decrypt.
            bool ok = octets &&
                      Pkcs8::decryptWithAlgId(value->getAsnPart(0), password, cipherText, *plain, log, zeroLength);
            if (ok) {
                LogNull quiet;
                // This tree serves only as a test; the list gets the decrypted bytes themselves.
                Asn1Owner info(Asn1::DecodeToAsn(plain->getData2(), plain->getSize(), used, quiet));
                ok = info && info->isSequence();
            }
            if (!ok) {
                log.LogError("Failed to decrypt PKCS12 private key; the password may be incorrect.");
                delete plain;
                return false;
            }
            keys.push_back(plain);
        }
        else if (oidIs(id, kSafeContentsBag)) {
            // The nested call shares the lists and the work counter, so nesting does not restart
            // the count, and the raised depth bounds the recursion.
            if (!readSafeContents(value, password, zeroLength, certs, keys, depth + 1, work, log))
                return false;
        }
    }
    return true;
}
