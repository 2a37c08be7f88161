// The key holder's writers.
#include <cstdlib>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/Md5.h"
#include "crypto/VornRand.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "pkcs/PkcsCipher.h"
#include "pkcs/Pkcs8.h"
#include "pubkey/Dsa.h"
#include "pubkey/Rsa2.h"
#include "pubkey/VornMp.h"
#include "pubkey/dsa_key.h"
#include "pubkey/rsa_key.h"
#include "pubkey/vnCurveKey.h"
#include "pubkey/vnEccKey.h"
#include "pubkey/vnPublicKey.h"
#include "ssh/SshMessage.h"

// Turns the holder's one key record into DER, PEM, encrypted PEM or PKCS#8, XML, an SSH
// fingerprint or a key identifier. The writers test the record pointers in turn and hand the work
// to the one that is set, so an empty holder falls through to the end. The DER and XML writers
// clear out first, while the PEM writers append to it. Both encrypted forms start from
// toPrivKeyDer and keep its plain DER in a local secure buffer. toDer, toPem and toXml only choose
// between the private and the public writer.
bool _vnPublicKey::toPubKeyDer(bool pkcs1, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toPubKeyDer");
    out.clear();
    if (m_rsa)
        return pkcs1 ? m_rsa->toRsaPkcs1PublicKeyDer(out, log) : m_rsa->toRsaPkcs8PublicKeyDer(out, log);
    if (m_dsa)
        return m_dsa->toDsaPkcs8PublicKeyDer(out, log);
    if (m_ecc)
        return m_ecc->toPublicKeyDer(out, log);
    if (m_curve)
        return m_curve->toSpkiDer(out, log);
    log.LogError("No public key.");
    return false;
}

bool _vnPublicKey::toPrivKeyDer(bool pkcs1, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toPrivKeyDer");
    // The buffer is marked secure before any key bytes go in, and a failed call leaves it empty,
    // not holding an earlier key.
    out.setSecure();
    out.secureClear();
    // This guard also serves the last return: with the holder not empty and RSA, DSA and curve
    // ruled out, m_ecc must be set, so it is used there without a test.
    if (isEmpty() || !isPrivateKey()) {
        log.LogError("This is a public key, not a private key.");
        return false;
    }
    if (m_rsa)
        return pkcs1 ? m_rsa->toRsaPkcs1PrivateKeyDer(out, log) : m_rsa->toRsaPkcs8PrivateKeyDer(out, log);
    if (m_dsa)
        return pkcs1 ? m_dsa->toDsaPkcs1PrivateKeyDer(out, log) : m_dsa->toDsaPkcs8PrivateKeyDer(out, log);
    if (m_curve)
        return m_curve->toPkcs8Der(out, log);
    // The PKCS#8 form of an EC key is a PrivateKeyInfo around the SEC 1 key,
    // which is what other implementations expect in PKCS#8 and encrypted
    // PKCS#8 files.
    return pkcs1 ? m_ecc->toPrivateKeyDer(out, log) : m_ecc->toPkcs8PrivateKeyDer(out, log);
}

// An empty holder fails whichever way the test goes, since both writers refuse it. Either way out
// has been cleared.
bool _vnPublicKey::toDer(bool pkcs1, DataBuffer& out, LogBase& log)
{
    return isPrivateKey() ? toPrivKeyDer(pkcs1, out, log) : toPubKeyDer(pkcs1, out, log);
}

bool _vnPublicKey::toPublicKeyPem(bool pkcs1, StringBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toPublicKeyPem");
    if (m_rsa)
        return m_rsa->toRsaPublicKeyPem(pkcs1, out, log);
    if (m_dsa)
        return m_dsa->toDsaPublicKeyPem(out, log);
    if (m_ecc)
        return m_ecc->toEccPublicKeyPem(out, log);
    if (m_curve) {
        DataBuffer der;
        // The && order matters: if the DER cannot be made, nothing is appended to out.
        return m_curve->toSpkiDer(der, log) && derToPem("PUBLIC KEY", der, out, log);
    }
    log.LogError("No public key.");
    return false;
}

bool _vnPublicKey::toPrivateKeyPem(bool pkcs1, StringBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toPrivateKeyPem");
    if (m_rsa)
        return m_rsa->toRsaPrivateKeyPem(pkcs1, out, log);
    if (m_dsa)
        return m_dsa->toDsaPrivateKeyPem(pkcs1, out, log);
    if (m_ecc) {
        if (!m_ecc->isPrivate()) {
            log.LogError("Not a private key.");
            return false;
        }
        return m_ecc->toEccPrivateKeyPem(out, log);
    }
    if (m_curve) {
        // RFC 8410 keys have no traditional form: PKCS#8 whatever pkcs1 says.
        DataBuffer der;
        der.setSecure();
        return m_curve->toPkcs8Der(der, log) && derToPem("PRIVATE KEY", der, out, log);
    }
    log.LogError("No public key.");
    return false;
}

// Appends to out, so several keys can be written one after another into the same text. An empty
// holder adds nothing and gives false.
bool _vnPublicKey::toPem(bool pkcs1, StringBuffer& out, LogBase& log)
{
    return isPrivateKey() ? toPrivateKeyPem(pkcs1, out, log) : toPublicKeyPem(pkcs1, out, log);
}

// Derives D1 = MD5(password, salt) and D2 = MD5(D1, password, salt) and returns D1 followed by D2,
// 16 + 16 = 32 bytes. The caller cuts this to the length its cipher needs. key is emptied before
// iv is read, so the two must be different buffers.
bool _vnPublicKey::openSshPasswordToSecretKey(XString& password, DataBuffer& key, const DataBuffer& iv,
                                              LogBase& log)
{
    LogContextExitor ctx(log, "setOpenSshPassword");
    key.setSecure();
    key.secureClear();
    // Only the first 8 bytes serve as salt, so a longer IV is accepted and its rest ignored. On
    // failure key stays empty.
    if (iv.getSize() < 8) {
        log.LogError("No IV found in DEK-Info header.");
        return false;
    }
    // EVP_BytesToKey with MD5 and one iteration.
    DataBuffer pw;
    pw.setSecure();
    pw.append(password.getAnsi(), password.getSizeAnsi());
    DataBuffer m;
    m.setSecure();
    m.append(pw);
    m.append(iv.getData2(), 8);
    unsigned char d1[16], d2[16];
    Md5 md5;
    md5.digestData(m, d1);
    m.secureClear();
    // The second round starts with the first digest; without it both halves of the key would be
    // the same.
    m.append(d1, 16);
    m.append(pw);
    m.append(iv.getData2(), 8);
    md5.digestData(m, d2);
    key.append(d1, 16);
    key.append(d2, 16);
    std::memset(d1, 0, 16);
    std::memset(d2, 0, 16);
    return true;
}

// Takes one of two routes. RSA and DSA with pkcs1 get the traditional block, whose header lines
// carry the IV and whose cipher is fixed, so cipherName is not used. Everything else is wrapped as
// encrypted PKCS#8 and armoured by derToPem.
bool _vnPublicKey::toPrivateKeyEncryptedPem(bool pkcs1, XString& password, const char* cipherName, StringBuffer& out,
                                            LogBase& log)
{
    LogContextExitor ctx(log, "toPrivateKeyEncryptedPem");
    password.secure = true;
    if (isEmpty() || !isPrivateKey()) {
        log.LogError("Not a private key.");
        return false;
    }
    DataBuffer der;
    der.setSecure();
    // pkcs1 is dropped for ECC and curve keys because they take the PKCS#8 route below, which
    // wraps a PrivateKeyInfo. An EC key asked for with pkcs1 true is therefore written here with
    // false, not as a bare SEC 1 key.
    if (!toPrivKeyDer(pkcs1 && (m_rsa || m_dsa), der, log))
        return false;
    if (pkcs1 && (m_rsa || m_dsa)) {
        const char* kind = m_dsa ? "DSA" : "RSA";
        // A BEGIN line must start its own line, so text already in out is closed with a line end
        // first.
        if (out.getSize() && !out.endsWith("\r\n"))
            out.append("\r\n");
        out.append("-----BEGIN ");
        out.append(kind);
        out.append(" PRIVATE KEY-----\r\nProc-Type: 4,ENCRYPTED\r\nDEK-Info: DES-EDE3-CBC,");
        DataBuffer iv;
        if (!VornRand::randomBytes(8, iv)) {
            log.LogError("Failed to generate random IV.");
            return false;
        }
        StringBuffer hex;
        // The 8 IV bytes become 16 hex digits in the DEK-Info line. A reader needs them twice, as
        // the salt of the key derivation and as the CBC start value, so the same iv must go to
        // both calls below.
        iv.toHexString(hex);
        hex.toUpperCase();
        out.append(hex);
        // The second line end makes the empty line that separates the header lines from the base64
        // body.
        out.append("\r\n\r\n");
        DataBuffer key;
        key.setSecure();
        if (!openSshPasswordToSecretKey(password, key, iv, log))
            return false;
        // Triple DES takes 24 bytes: 32 - 24 = 8 bytes are cut from the end, leaving all of D1 and
        // the first half of D2.
        key.shorten(key.getSize() - 24);
        DataBuffer enc;
        if (!PkcsCipher::encrypt("des-ede3-cbc", key, iv, der, enc, log))
            return false;
        ContentCoding coder;
        coder.setLineLength(64);
        coder.encodeBase64(enc.getData2(), enc.getSize(), out);
        // A last line that is exactly full would leave an empty line before
        // END, which OpenSSL's reader refuses.
        while (out.endsWith("\r\n\r\n"))
            out.shorten(2);
        out.append("-----END ");
        out.append(kind);
        out.append(" PRIVATE KEY-----\r\n");
        return true;
    }
    DataBuffer enc;
    if (!Pkcs8::getPkcs8Encrypted2(der, password, cipherName, enc, log))
        return false;
    return derToPem("ENCRYPTED PRIVATE KEY", enc, out, log);
}

bool _vnPublicKey::toPkcs8EncryptedDer(XString& password, const char* cipherName, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toPkcs8EncryptedDer");
    out.clear();
    if (isEmpty() || !isPrivateKey()) {
        log.LogError("Not a private key.");
        return false;
    }
    DataBuffer der;
    der.setSecure();
    // Passes false whatever the key type, because the encrypted container holds a PrivateKeyInfo
    // and not a traditional key.
    if (!toPrivKeyDer(false, der, log))
        return false;
    return Pkcs8::getPkcs8Encrypted2(der, password, cipherName, out, log);
}

bool _vnPublicKey::toPubKeyXml(StringBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toPubKeyXml");
    out.clear();
    if (m_rsa)
        return m_rsa->toRsaPublicKeyXml(out, log);
    if (m_dsa)
        return m_dsa->toDsaKeyXml(false, out, log);
    if (m_ecc)
        return m_ecc->toEccPublicKeyXml(out, log);
    if (m_curve) {
        log.LogError("Ed25519 and X25519 keys have no XML form.");
        return false;
    }
    log.LogError("No public key.");
    return false;
}

bool _vnPublicKey::toPrivKeyXml(StringBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toPrivKeyXml");
    // Wiped and not just cleared, since out may still hold the XML of an earlier private key.
    out.secureClear();
    if (isEmpty() || !isPrivateKey()) {
        log.LogError("This is a public key, not a private key.");
        return false;
    }
    if (m_rsa)
        return m_rsa->toRsaPrivateKeyXml(out, log);
    if (m_dsa)
        return m_dsa->toDsaKeyXml(true, out, log);
    // The empty holder was refused above, so no ECC record at this point means a curve key.
    if (!m_ecc) {
        log.LogError("Ed25519 and X25519 keys have no XML form.");
        return false;
    }
    return m_ecc->toEccPrivateKeyXml(out, log);
}

bool _vnPublicKey::toXml(StringBuffer& out, LogBase& log)
{
    return isPrivateKey() ? toPrivKeyXml(out, log) : toPubKeyXml(out, log);
}

// RSA and DSA have their own fingerprint code; ECC and Ed25519 go through the SSH public-key blob
// built from this holder. An X25519 key gives false, with out left empty.
bool _vnPublicKey::calc_fingerprint(StringBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "calc_fingerprint");
    out.clear();
    if (m_rsa)
        return Rsa2::calc_fingerprint(*m_rsa, out);
    if (m_dsa)
        return Dsa::calc_fingerprint(*m_dsa, out);
    if (m_ecc) {
        // "ecdsa-sha2-nistp256 256 ...": the curve's size is in its SSH name.
        DataBuffer blob;
        StringBuffer name;
        unsigned off = 0;
        // The blob begins with the algorithm name as a length-prefixed string, so parsing at
        // offset 0 yields the name to print.
        if (!SshMessage::keyToPublicKeyBlob(*this, blob, log) || !SshMessage::parseString(blob, off, name))
            return false;
        // Walks back from the end over the trailing digits: "ecdsa-sha2-nistp256" stops at "256",
        // which atoi turns into 256. The test against the start keeps the walk inside the name.
        const char* digits = name.getString() + name.getSize();
        while (digits > name.getString() && digits[-1] >= '0' && digits[-1] <= '9')
            --digits;
        return Rsa2::sshFingerprintText(name.getString(), std::atoi(digits), blob, out);
    }
    if (isEd25519()) {
        // The size is given outright, because the digits that end "ssh-ed25519" are part of the
        // curve's name and would read as 25519 bits.
        DataBuffer blob;
        return SshMessage::keyToPublicKeyBlob(*this, blob, log) &&
               Rsa2::sshFingerprintText("ssh-ed25519", 256, blob, out);
    }
    return false;
}

// Built from public values only (the RSA modulus, the DSA fingerprint, the EC point's x, the 32
// public curve bytes), so a private key and its public half give the same identifier. Changing
// what goes in would break the pairing with identifiers made earlier.
bool _vnPublicKey::getVornKeyId64(StringBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "getVornKeyId64");
    out.clear();
    if (m_rsa)
        return VornMp::to_base64(m_rsa->n, 0, out, true, log);
    if (m_dsa)
        return Dsa::calc_fingerprint(*m_dsa, out);
    if (m_ecc)
        return VornMp::to_base64(m_ecc->m_pub.x, 0, out, true, log);
    if (m_curve) {
        DataBuffer pub;
        return pub.append(m_curve->publicKey(), 32) && pub.encodeDB("base64", out);
    }
    return false;
}

// Curve keys and an empty holder have no attributes to export: out is left as it was and the
// result is still true.
bool _vnPublicKey::exportPemKeyAttributes(StringBuffer& out, LogBase& log)
{
    if (m_rsa)
        return m_rsa->exportPemKeyAttributes(out, log);
    if (m_dsa)
        return m_dsa->exportPemKeyAttributes(out, log);
    if (m_ecc)
        return m_ecc->exportPemKeyAttributes(out, log);
    return true;
}

// Null text counts as nothing to set and succeeds. For a curve key or an empty holder the text is
// dropped, also with true.
bool _vnPublicKey::setKeyAttributes(const char* text, LogBase& log)
{
    if (!text)
        return true;
    if (m_rsa)
        return m_rsa->setKeyAttributes(text, log);
    if (m_dsa)
        return m_dsa->setKeyAttributes(text, log);
    if (m_ecc)
        return m_ecc->setKeyAttributes(text, log);
    return true;
}

// False when the holder has no RSA record, in which case dest is not touched. The DSA and ECC
// versions below follow the same rule.
bool _vnPublicKey::toRsaKey(rsa_key& dest, LogBase& /*log*/)
{
    return m_rsa && dest.copyFromRsaKey(*m_rsa);
}

bool _vnPublicKey::toDsaKey(dsa_key& dest, LogBase& /*log*/)
{
    return m_dsa && dest.copyFromDsaKey(*m_dsa);
}

bool _vnPublicKey::toEccKey(_vnEccKey& dest, LogBase& /*log*/)
{
    return m_ecc && dest.copyFromEccKey(*m_ecc);
}
