/*
 * Reads and writes password-protected private keys in the PKCS#8 and Java key store forms, and
 * holds the PKCS#12 key derivation. asnToKey hands an encrypted root to decryptWithAlgId, which
 * picks PBES2, PBES1 or a PKCS#12 scheme by OID; the helper for that scheme checks its parameters,
 * derives a key and ends in PkcsCipher::decrypt. The tables map OIDs to cipher names that
 * PkcsCipher must also know. Writing goes through getPkcs8Encrypted2 or encapsulateJks. No state
 * is kept between calls: the running total that spendLoadWork updates belongs to the caller.
 */
#include "pkcs/Pkcs8.h"

#include <cstring>

#include "cert/Asn1.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/CryptoWipe.h"
#include "crypto/KdfStop.h"
#include "crypto/Sha1.h"
#include "crypto/Sha2.h"
#include "crypto/VornRand.h"
#include "crypto/vnHash.h"
#include "frame/LogBase.h"
#include "pkcs/PkcsCipher.h"
#include "pubkey/vnPublicKey.h"

namespace {

const char kPbes2[] = "1.2.840.113549.1.5.13";
const char kPbkdf2[] = "1.2.840.113549.1.5.12";

struct CipherOid {
    const char* oid;
    const char* name;
};
// Ciphers accepted as a PBES2 encryption scheme. The name also fixes the key length through
// PkcsCipher::keyLength; a name missing there would give length 0, and pbkdf2Key would then take
// the length from the file's own keyLength field.
const CipherOid kCiphers[] = {
    { "2.16.840.1.101.3.4.1.2", "aes-128-cbc" },  { "2.16.840.1.101.3.4.1.22", "aes-192-cbc" },
    { "2.16.840.1.101.3.4.1.42", "aes-256-cbc" }, { "1.2.840.113549.3.7", "des-ede3-cbc" },
    { "1.3.14.3.2.7", "des-cbc" },
};

struct PrfOid {
    const char* oid;
    // The number PkcsCipher::pbkdf2 turns into a hash name. pbkdf2Key uses 0 for "no match", so no
    // entry may have it.
    int hashId;
};
const PrfOid kPrfs[] = {
    { "1.2.840.113549.2.7", 1 }, { "1.2.840.113549.2.9", 7 }, { "1.2.840.113549.2.10", 2 },
    { "1.2.840.113549.2.11", 3 },
};

// pbeWithSHAAnd*: RFC 7292 appendix C.
struct Pkcs12Pbe {
    const char* oid;
    const char* cipher;
    // Bytes to draw from the key derivation, which can be fewer than the cipher needs: the second
    // des-ede3-cbc entry draws 16 of 24, and pkcs12Decrypt supplies the rest.
    unsigned keyLen;
};
const Pkcs12Pbe kPkcs12Pbes[] = {
    { "1.2.840.113549.1.12.1.1", "rc4-128", 16 },      { "1.2.840.113549.1.12.1.2", "rc4-40", 5 },
    { "1.2.840.113549.1.12.1.3", "des-ede3-cbc", 24 }, { "1.2.840.113549.1.12.1.4", "des-ede3-cbc", 16 },
    { "1.2.840.113549.1.12.1.5", "rc2-128-cbc", 16 },  { "1.2.840.113549.1.12.1.6", "rc2-40-cbc", 5 },
};

// The password form for PBES1 and PBES2. The PKCS#12 schemes take toBmpPassword instead, and the
// JKS pair takes UTF-16BE without a terminator.
void passwordBytes(XString& password, DataBuffer& out)
{
    out.setSecure();
    out.append(password.getAnsi(), password.getSizeAnsi());
}

// Takes ownership of params whether or not it succeeds: the owner p holds it from the start, so
// callers pass a fresh or released node and must not touch it afterwards. A null params gives
// null, which lets a failed inner allocation surface here.
Asn1* newAlg(const char* oid, Asn1* params)
{
    Asn1Owner alg(Asn1::newSequence());
    Asn1Owner p(params);
    if (!alg || !alg->AppendPart(Asn1::newOid(oid)) || !p || !alg->AppendPart(p.release()))
        return nullptr;
    return alg.release();
}

// params is SEQUENCE { kdf, encryption scheme }. The scheme is resolved first because its cipher
// decides how many key bytes the derivation must produce.
bool pbes2Decrypt(Asn1* params, XString& password, const DataBuffer& cipherText, DataBuffer& plain, LogBase& log)
{
    Asn1* kdf = params ? params->getAsnPart(0) : nullptr;
    Asn1* enc = params ? params->getAsnPart(1) : nullptr;
    StringBuffer encOid;
    if (!kdf || !enc || !enc->getAsnPart(0) || !enc->getAsnPart(0)->GetOid(encOid)) {
        log.LogError("Invalid PBES2 parameters");
        return false;
    }
    const char* cipher = nullptr;
    for (const CipherOid& c : kCiphers)
        if (encOid.equals(c.oid))
            cipher = c.name;
    if (!cipher) {
        log.LogError("Unrecognized OID");
        log.LogDataSb("oid", encOid);
        return false;
    }
    // PBES2 carries its IV in the file as the scheme's parameter, while PBES1 and PKCS#12 derive
    // theirs from the password. Its length is checked later, in PkcsCipher::run.
    DataBuffer iv;
    if (!enc->getAsnPart(1) || !enc->getAsnPart(1)->getAsnContent(iv)) {
        log.LogError("No IV for the PBES2 cipher");
        return false;
    }
    DataBuffer pw, key;
    passwordBytes(password, pw);
    // Passing the cipher's key length makes an optional keyLength field in the file a cross-check:
    // with aes-256-cbc a field of 32 or none passes, and 16 is refused.
    if (!Pkcs8::pbkdf2Key(kdf, pw, PkcsCipher::keyLength(cipher), key, log))
        return false;
    return PkcsCipher::decrypt(cipher, key, iv, cipherText, plain, log);
}

bool pkcs12Decrypt(const Pkcs12Pbe& pbe, Asn1* params, XString& password, bool zeroLength,
                   const DataBuffer& cipherText, DataBuffer& plain, LogBase& log)
{
    Asn1* salt = params ? params->getAsnPart(0) : nullptr;
    Asn1* iter = params ? params->getAsnPart(1) : nullptr;
    if (!salt || !iter || !salt->isOctetString() || !iter->isInteger()) {
        log.LogError("Invalid PKCS12 PBE parameters");
        return false;
    }
    unsigned iterations = iter->asnIntValue();
    // Zero has to be refused here: pkcs12Kdf does its first digest outside the counting loop, so a
    // count of 0 would give the same result as 1.
    if (iterations == 0 || iterations > Pkcs8::kMaxKdfIterations) {
        log.LogError("Invalid PKCS12 PBE parameters");
        return false;
    }
    DataBuffer bmp, saltBytes, key, iv;
    Pkcs8::toBmpPassword(password, bmp, zeroLength);
    salt->getAsnContent(saltBytes);
    key.setSecure();
    // Two separate runs over the same password and salt. The id byte, 1 for the key and 2 for the
    // IV, is what makes their outputs differ. Eight IV bytes cover the DES and RC2 block; for RC4,
    // whose table block is 1, PkcsCipher::run needs just one byte to pass its length check.
    if (!Pkcs8::pkcs12Kdf(bmp, saltBytes, iterations, 1, pbe.keyLen, key) ||
        !Pkcs8::pkcs12Kdf(bmp, saltBytes, iterations, 2, 8, iv)) {
        log.LogError("The key derivation was aborted.");
        return false;
    }
    if (pbe.keyLen == 16 && !std::strcmp(pbe.cipher, "des-ede3-cbc")) {
        // Two-key triple DES: K1 K2 K1.
        key.append(key.getData2(), 8);
    }
    return PkcsCipher::decrypt(pbe.cipher, key, iv, cipherText, plain, log);
}

// PBES1 (RFC 8018 6.1): pbeWithMD5AndDES-CBC, pbeWithMD5AndRC2-CBC,
// pbeWithSHA1AndDES-CBC, pbeWithSHA1AndRC2-CBC (RC2 of 64 effective bits).
struct Pbes1 {
    const char* oid;
    int hashId;
    const char* cipher;
};
const Pbes1 kPbes1[] = {
    { "1.2.840.113549.1.5.3", 5, "des-cbc" },
    { "1.2.840.113549.1.5.6", 5, "rc2-64-cbc" },
    { "1.2.840.113549.1.5.10", 1, "des-cbc" },
    { "1.2.840.113549.1.5.11", 1, "rc2-64-cbc" },
};

// Returns a pointer into the static table, so the caller frees nothing. Null is not an error here:
// decryptWithAlgId goes on to the PKCS#12 table.
const Pbes1* findPbes1(const StringBuffer& oid)
{
    for (const Pbes1& p : kPbes1)
        if (oid.equals(p.oid))
            return &p;
    return nullptr;
}

bool pbes1Decrypt(const Pbes1& scheme, Asn1* params, XString& password, const DataBuffer& cipherText,
                  DataBuffer& plain, LogBase& log)
{
    const int hashId = scheme.hashId;
    Asn1* salt = params ? params->getAsnPart(0) : nullptr;
    Asn1* iter = params ? params->getAsnPart(1) : nullptr;
    if (!salt || !iter || !salt->isOctetString() || !iter->isInteger() || iter->asnIntValue() == 0 ||
        iter->asnIntValue() > Pkcs8::kMaxKdfIterations) {
        log.LogError("Invalid PBES1 parameters");
        return false;
    }
    DataBuffer pw, saltBytes, dk, key, iv;
    passwordBytes(password, pw);
    salt->getAsnContent(saltBytes);
    // One 16-byte derivation serves both purposes: bytes 0 to 7 become the key and bytes 8 to 15
    // the IV. MD5 gives exactly 16 bytes and SHA-1 gives 20, of which the last four go unused. The
    // size test guards the two fixed-offset reads below.
    if (!PkcsCipher::pbkdf1(pw, hashId, saltBytes, iter->asnIntValue(), 16, dk) || dk.getSize() < 16) {
        log.LogError("The key derivation was aborted.");
        return false;
    }
    key.setSecure();
    key.append(dk.getData2(), 8);
    iv.append(dk.getData2() + 8, 8);
    return PkcsCipher::decrypt(scheme.cipher, key, iv, cipherText, plain, log);
}

}  // namespace

// The count is tested before the parts are reached. A plain PrivateKeyInfo does not match, as it
// opens with an INTEGER version and has at least three elements.
bool Pkcs8::isEncrypted(Asn1* root)
{
    return root && root->isSequence() && root->numAsnParts() == 2 && root->getAsnPart(0)->isSequence() &&
           root->getAsnPart(1)->isOctetString();
}

bool Pkcs8::asnToKey(Asn1* root, XString& password, _vnPublicKey& dest, LogBase& log)
{
    LogContextExitor ctx(log, "pkcs8AsnToKey");
    password.secure = true;
    if (!isEncrypted(root))
        return dest.loadAnyAsn(root, log);
    // plain is marked secure before anything is decrypted into it, since it will hold the bare
    // private key.
    DataBuffer cipherText, plain;
    plain.setSecure();
    root->getAsnPart(1)->getAsnContent(cipherText);
    bool decrypted = decryptWithAlgId(root->getAsnPart(0), password, cipherText, plain, log);
    if (!decrypted) {
        log.LogError("Password may be incorrect.");
        return false;
    }
    // A wrong password can still leave valid padding by chance, roughly once in 256 tries when the
    // last byte happens to be 01. The garbage then fails to parse as a key, so this case gets the
    // same message as a failed decryption.
    if (!dest.loadAnyDer(plain, log)) {
        log.LogError("Password may be incorrect.");
        return false;
    }
    return true;
}

// work is the caller's running total for one load, started at 0 and passed to each call. A refused
// request leaves it unchanged: with 25,000,000 spent, asking for 10,000,000 would make 35,000,000,
// so the call logs that sum and returns false. Reaching 30,000,000 exactly is still allowed.
bool Pkcs8::spendLoadWork(unsigned long long& work, unsigned long long iterations, const char* source, LogBase& log)
{
    if (work + iterations <= kMaxLoadIterations) {
        work += iterations;
        return true;
    }
    StringBuffer msg;
    msg.append3("The ", source, " asks for more key-derivation work than a ");
    msg.append2(source, " may.");
    log.LogError(msg.getString());
    log.LogDataInt64("iterationsAskedFor", (int64_t)(work + iterations));
    log.LogDataInt64("maxTotalIterations", (int64_t)kMaxLoadIterations);
    return false;
}

// Reads the count without deriving anything, so a caller can charge it to spendLoadWork before
// paying for the work. No range is checked here; zero and counts over kMaxKdfIterations are turned
// down by the decrypting code.
unsigned long long Pkcs8::announcedIterations(Asn1* alg)
{
    StringBuffer oid;
    if (!alg || !alg->isSequence() || !alg->getAsnPart(0) || !alg->getAsnPart(0)->GetOid(oid))
        return 0;
    Asn1* params = alg->getAsnPart(1);
    // PBES2 and PBMAC1 { kdf { oid, { salt, iterationCount, ... } }, ... };
    // PBES1 and the PKCS#12 PBEs { salt, iterations }.
    Asn1* iter = nullptr;
    // These two nest the count one level deeper, inside the parameters of their key derivation.
    // Other OIDs are read in the flat form without being looked up.
    if (oid.equals(kPbes2) || oid.equals("1.2.840.113549.1.5.14")) {
        Asn1* kdf = params ? params->getAsnPart(0) : nullptr;
        Asn1* kp = kdf ? kdf->getAsnPart(1) : nullptr;
        iter = kp ? kp->getAsnPart(1) : nullptr;
    }
    else {
        iter = params ? params->getAsnPart(1) : nullptr;
    }
    if (!iter || !iter->isInteger())
        return 0;
    return iter->asnIntValue();
}

// Used by pbes2Decrypt with the cipher's key length; a caller with no length of its own passes 0.
// key is cleared before password is read, so the two must be different buffers.
bool Pkcs8::pbkdf2Key(Asn1* kdfAlg, const DataBuffer& password, unsigned keyLen, DataBuffer& key, LogBase& log)
{
    key.setSecure();
    key.clear();
    StringBuffer kdfOid;
    if (!kdfAlg || !kdfAlg->getAsnPart(0) || !kdfAlg->getAsnPart(0)->GetOid(kdfOid)) {
        log.LogError("Invalid PBES2 parameters");
        return false;
    }
    if (!kdfOid.equals(kPbkdf2)) {
        log.LogError("Unrecognized OID");
        log.LogDataSb("oid", kdfOid);
        return false;
    }
    // PBKDF2-params: salt, iterationCount, keyLength OPTIONAL, prf DEFAULT
    // hmacWithSHA1.
    Asn1* kp = kdfAlg->getAsnPart(1);
    Asn1* salt = kp ? kp->getAsnPart(0) : nullptr;
    Asn1* iter = kp ? kp->getAsnPart(1) : nullptr;
    if (!salt || !salt->isOctetString() || !iter || !iter->isInteger()) {
        log.LogError("Invalid PBKDF2 parameters");
        return false;
    }
    unsigned iterations = iter->asnIntValue();
    // 0 stands for "no keyLength field". hashId starts at the standard's default, HMAC-SHA1, which
    // applies when the prf field is left out.
    unsigned givenLen = 0;
    int hashId = 1;
    // Both remaining fields are optional, so they are told apart by type rather than position: an
    // INTEGER is the key length and a SEQUENCE the prf.
    for (int i = 2; i < kp->numAsnParts(); ++i) {
        Asn1* e = kp->getAsnPart(i);
        if (e->isInteger()) {
            givenLen = e->asnIntValue();
        }
        else if (e->isSequence() && e->getAsnPart(0)) {
            StringBuffer prf;
            e->getAsnPart(0)->GetOid(prf);
            // Drops the SHA-1 default once a prf is present, so an unknown one is reported instead
            // of silently deriving a wrong key.
            hashId = 0;
            for (const PrfOid& p : kPrfs)
                if (prf.equals(p.oid))
                    hashId = p.hashId;
            if (!hashId) {
                log.LogError("Unrecognized OID");
                log.LogDataSb("oid", prf);
                return false;
            }
        }
    }
    // From here keyLen is the length to derive. It stays 0 when neither the caller nor the file
    // gave one, and the check below refuses that.
    if (keyLen == 0)
        keyLen = givenLen;
    // A hostile file must not buy minutes of work: OpenSSL's own limit.
    if (iterations == 0 || iterations > kMaxKdfIterations || keyLen == 0 || keyLen > 1024 ||
        (givenLen && givenLen != keyLen)) {
        log.LogError("Invalid PBKDF2 parameters");
        log.LogDataLong("iterations", (long)iterations);
        return false;
    }
    DataBuffer saltBytes;
    salt->getAsnContent(saltBytes);
    return PkcsCipher::pbkdf2(password, hashId, saltBytes, iterations, keyLen, key, log);
}

// Dispatches on the OID, trying PBES2, then PBES1, then the PKCS#12 table. zeroLength reaches the
// PKCS#12 branch alone, because the other schemes do not use the BMPString form. Callers who want
// a cap across several derivations must apply spendLoadWork themselves.
bool Pkcs8::decryptWithAlgId(Asn1* alg, XString& password, const DataBuffer& cipherText, DataBuffer& plain,
                             LogBase& log, bool zeroLength)
{
    password.secure = true;
    if (!alg || !alg->isSequence()) {
        log.LogError("Unrecognized OID");
        return false;
    }
    StringBuffer oid;
    if (!alg->getAsnPart(0) || !alg->getAsnPart(0)->GetOid(oid)) {
        log.LogError("Unrecognized OID");
        return false;
    }
    bool decrypted = false;
    if (oid.equals(kPbes2)) {
        decrypted = pbes2Decrypt(alg->getAsnPart(1), password, cipherText, plain, log);
    }
    else if (const Pbes1* p1 = findPbes1(oid)) {
        decrypted = pbes1Decrypt(*p1, alg->getAsnPart(1), password, cipherText, plain, log);
    }
    else {
        const Pkcs12Pbe* pbe = nullptr;
        for (const Pkcs12Pbe& p : kPkcs12Pbes)
            if (oid.equals(p.oid))
                pbe = &p;
        if (!pbe) {
            log.LogError("Unrecognized OID");
            log.LogDataSb("oid", oid);
            return false;
        }
        decrypted = pkcs12Decrypt(*pbe, alg->getAsnPart(1), password, zeroLength, cipherText, plain, log);
    }
    return decrypted;
}

// Encrypts first and builds the DER from the inside out afterwards. out is wiped before der is
// read, so they must not be the same buffer.
bool Pkcs8::getPkcs8Encrypted2(DataBuffer& der, XString& password, const char* alg, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "getPkcs8Encrypted2");
    der.setSecure();
    password.secure = true;
    out.secureClear();
    StringBuffer name(alg ? alg : "3des");
    name.trim2();
    name.toLowerCase();
    const char* cipher = "des-ede3-cbc";
    const char* cipherOid = "1.2.840.113549.3.7";
    if (name.equals("aes128")) {
        cipher = "aes-128-cbc";
        cipherOid = "2.16.840.1.101.3.4.1.2";
    }
    else if (name.equals("aes192")) {
        cipher = "aes-192-cbc";
        cipherOid = "2.16.840.1.101.3.4.1.22";
    }
    else if (name.equals("aes256")) {
        cipher = "aes-256-cbc";
        cipherOid = "2.16.840.1.101.3.4.1.42";
    }
    // Used both for the derivation and for the count written into the file; the two must stay
    // equal or the key cannot be recovered.
    const unsigned iterations = 2048;
    DataBuffer salt, iv;
    if (!VornRand::randomBytes2(8, salt, log) || !VornRand::randomBytes2(PkcsCipher::blockLength(cipher), iv, log))
        return false;
    DataBuffer pw, key, enc;
    passwordBytes(password, pw);
    key.setSecure();
    if (!PkcsCipher::pbkdf2(pw, 1, salt, iterations, PkcsCipher::keyLength(cipher), key, log))
        return false;
    if (!PkcsCipher::encrypt(cipher, key, iv, der, enc, log))
        return false;
    // With no prf field written, readers assume HMAC-SHA1, which matches the hash number 1 given
    // to pbkdf2 above. Changing that hash means writing a prf here too. The keyLength field is
    // also left out, since the cipher OID implies it.
    Asn1Owner kdfParams(Asn1::newSequence());
    if (!kdfParams || !kdfParams->AppendPart(Asn1::newOctetString(salt.getData2(), salt.getSize())) ||
        !kdfParams->AppendPart(Asn1::newInteger((int)iterations)))
        return false;
    Asn1Owner pbes2Params(Asn1::newSequence());
    // release() passes each finished node on to newAlg, so a node has one owner at a time and an
    // early return frees whatever was built.
    if (!pbes2Params || !pbes2Params->AppendPart(newAlg(kPbkdf2, kdfParams.release())) ||
        !pbes2Params->AppendPart(newAlg(cipherOid, Asn1::newOctetString(iv.getData2(), iv.getSize()))))
        return false;
    Asn1Owner root(Asn1::newSequence());
    if (!root || !root->AppendPart(newAlg(kPbes2, pbes2Params.release())) ||
        !root->AppendPart(Asn1::newOctetString(enc.getData2(), enc.getSize())))
        return false;
    return root->EncodeToDer(out, false, log);
}

// "ab" becomes 00 61 00 62 00 00, and an empty password becomes 00 00, or nothing when zeroLength
// is set. Those two empty forms derive different keys, so a reader may have to try both.
void Pkcs8::toBmpPassword(XString& password, DataBuffer& out, bool zeroLength)
{
    out.setSecure();
    out.clear();
    if (zeroLength && password.isEmpty())
        return;
    password.getUtf16_be(false, out);
    out.appendCharN(0, 2);
}

bool Pkcs8::pkcs12Kdf(const DataBuffer& bmpPassword, const DataBuffer& salt, unsigned iterations, int id,
                      unsigned n, DataBuffer& out, int hashBits)
{
    // RFC 7292 B.2: u is the digest length, v the hash's block length.
    out.clear();
    Sha2* h = Sha2::createAny(hashBits);
    const unsigned u = h ? (unsigned)h->digestLen() : 0;
    if (u == 0) {
        delete h;
        return false;
    }
    // SHA-384 and SHA-512 work on 128-byte blocks, the smaller variants on 64. D and B are sized
    // for the larger block and A for the longest digest, 64 bytes.
    const unsigned v = hashBits >= 384 ? 128u : 64u;
    unsigned char D[128], A[64], B[128];
    // D is a whole block of the id byte; it separates the key, IV and MAC streams.
    std::memset(D, id, v);
    DataBuffer I;
    I.setSecure();
    auto fill = [&](const DataBuffer& src) {
        if (src.getSize() == 0)
            return;
        // Rounds up to whole blocks and repeats the source to fill them. With v = 64, an 8-byte
        // salt is repeated eight times, and a 6-byte password ten times plus its first 4 bytes. An
        // empty source adds nothing.
        unsigned len = v * ((src.getSize() + v - 1) / v);
        for (unsigned i = 0; i < len; ++i)
            I.appendChar(src.getData2()[i % src.getSize()]);
    };
    fill(salt);
    fill(bmpPassword);
    bool stopped = false;
    while (out.getSize() < n && !stopped) {
        h->AddData((const char*)D, v);
        h->AddData((const char*)I.getData2(), I.getSize());
        h->FinalDigest((char*)A);
        // Starts at 1 because the digest above was the first iteration. The same hash object is
        // reused, so FinalDigest has to leave it ready for new input. The stop request is polled
        // at intervals to keep the loop cheap.
        for (unsigned r = 1; r < iterations; ++r) {
            if (r % KdfStop::kCheckEvery == 0 && KdfStop::requested()) {
                stopped = true;
                break;
            }
            h->AddData((const char*)A, u);
            h->FinalDigest((char*)A);
        }
        if (stopped)
            break;
        unsigned take = n - out.getSize() < u ? n - out.getSize() : u;
        out.append(A, take);
        if (out.getSize() >= n)
            break;
        // I_j = (I_j + B + 1) mod 2^v for each v-byte block of I.
        for (unsigned i = 0; i < v; ++i)
            B[i] = A[i % u];
        for (unsigned j = 0; j < I.getSize(); j += v) {
            // The initial carry supplies the "+ 1". The addition runs from the last byte, as
            // blocks are big-endian: FF + 01 + 1 is 101 hex, so 01 is stored and 1 carried. A
            // carry out of the first byte is dropped, which is the mod 2^v.
            unsigned carry = 1;
            for (int k = (int)v - 1; k >= 0; --k) {
                unsigned sum = (unsigned)I.getData2()[j + k] + B[k] + carry;
                I.getData2()[j + k] = (unsigned char)sum;
                carry = sum >> 8;
            }
        }
    }
    delete h;
    secureWipe(A, sizeof(A));
    secureWipe(B, sizeof(B));
    if (stopped)
        out.secureClear();
    return !stopped && out.getSize() == n;
}

namespace {

// Sun's key protector: a SHA-1 keystream over the password (UTF-16BE)
// and a 20-byte salt, and a SHA-1 check digest of password || plaintext.
void jksKeystream(const DataBuffer& pw, const unsigned char* salt, unsigned n, DataBuffer& stream)
{
    // digest begins as the salt and then holds the previous SHA-1 result, so block i is
    // SHA-1(password || block i-1). Blocks depend on each other and must be made in order. For n =
    // 50 the stream takes 20, 20 and 10 bytes.
    DataBuffer digest;
    digest.append(salt, 20);
    while (stream.getSize() < n) {
        DataBuffer in, d;
        in.setSecure();
        in.append(pw);
        in.append(digest);
        Sha1::sha1_db(in, d);
        digest.clear();
        digest.append(d);
        unsigned take = n - stream.getSize() < 20 ? n - stream.getSize() : 20;
        stream.append(d.getData2(), take);
    }
}

}  // namespace

// The protected body is salt (20) || key XOR keystream (n) || check digest (20), 40 bytes longer
// than the input. decapsulateJks relies on exactly these offsets.
bool Pkcs8::encapsulateJks(DataBuffer& pkcs8Der, XString& password, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "encapsulateJks");
    out.clear();
    DataBuffer pw, salt, stream, check, body;
    pw.setSecure();
    stream.setSecure();
    password.getUtf16_be(false, pw);
    if (!VornRand::randomBytes2(20, salt, log)) {
        log.LogError("JKS encrypt failed.");
        return false;
    }
    jksKeystream(pw, salt.getData2(), pkcs8Der.getSize(), stream);
    body.append(salt);
    for (unsigned i = 0; i < pkcs8Der.getSize(); ++i)
        body.appendChar((unsigned char)(pkcs8Der.getData2()[i] ^ stream.getData2()[i]));
    // The digest covers the plain key, not the XORed bytes, which is how a reader can tell that
    // its password was right.
    DataBuffer in;
    in.setSecure();
    in.append(pw);
    in.append(pkcs8Der);
    Sha1::sha1_db(in, check);
    body.append(check);
    Asn1Owner alg(Asn1::newSequence());
    Asn1Owner root(Asn1::newSequence());
    if (!alg || !root || !alg->AppendPart(Asn1::newOid("1.3.6.1.4.1.42.2.17.1.1")) ||
        !alg->AppendPart(Asn1::newNull()) || !root->AppendPart(alg.release()) ||
        !root->AppendPart(Asn1::newOctetString(body.getData2(), body.getSize())) ||
        !root->EncodeToDer(out, false, log)) {
        log.LogError("PKCS8 encode to DER failed.");
        return false;
    }
    return true;
}

// pkcs8Der is wiped before protectedDer is decoded, so the two must be different buffers.
bool Pkcs8::decapsulateJks(DataBuffer& protectedDer, XString& password, DataBuffer& pkcs8Der, LogBase& log)
{
    LogContextExitor ctx(log, "decapsulateJks");
    pkcs8Der.setSecure();
    pkcs8Der.secureClear();
    unsigned used = 0;
    Asn1Owner root(Asn1::DecodeToAsn(protectedDer.getData2(), protectedDer.getSize(), used, log));
    DataBuffer body;
    if (!root || root->numAsnParts() != 2 || !root->getAsnPart(1)->isOctetString() ||
        !root->getAsnPart(1)->getAsnContent(body) || body.getSize() < 40) {
        log.LogError("Invalid JKS protected key.");
        return false;
    }
    // The size test above keeps this from wrapping below zero. A body of 1258 bytes gives n =
    // 1218, with the key at offset 20 and the check digest at 1238.
    unsigned n = body.getSize() - 40;
    DataBuffer pw, stream;
    pw.setSecure();
    stream.setSecure();
    password.getUtf16_be(false, pw);
    jksKeystream(pw, body.getData2(), n, stream);
    for (unsigned i = 0; i < n; ++i)
        pkcs8Der.appendChar((unsigned char)(body.getData2()[20 + i] ^ stream.getData2()[i]));
    DataBuffer in, check;
    in.setSecure();
    in.append(pw);
    in.append(pkcs8Der);
    Sha1::sha1_db(in, check);
    // XOR produces output for any password, so this comparison is what detects a wrong one. The
    // recovered bytes are wiped before returning, and the caller does not receive garbage as a
    // key.
    if (std::memcmp(check.getData2(), body.getData2() + 20 + n, 20) != 0) {
        pkcs8Der.secureClear();
        log.LogError("Password may be incorrect.");
        return false;
    }
    return true;
}
