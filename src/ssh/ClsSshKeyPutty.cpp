// PuTTY private key files: versions 2 and 3 read and written.
#include <cstdio>

#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/Hmac.h"
#include "crypto/Sha1.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "io/VornSysTime.h"
#include "pkcs/PkcsCipher.h"
#include "pubkey/vnEccKey.h"
#include "pubkey/vnPublicKey.h"
#include "crypto/VornRand.h"
#include "ssh/Argon2.h"
#include "ssh/ClsSshKey.h"
#include "ssh/SshMessage.h"

namespace {

// PuTTY's Ed25519 private blob is the seed alone, as a little-endian number
// in an SSH string (high zero bytes left out); the key holder's is OpenSSH's
// string of seed || public key.
bool ed25519FromPutty(const DataBuffer& pub, const DataBuffer& putty, DataBuffer& out, LogBase& log)
{
    unsigned off = 0, poff = 0;
    StringBuffer type;
    DataBuffer point, seed;
    seed.setSecure();
    if (!SshMessage::parseString(pub, off, type) || !SshMessage::parseBinaryString(pub, off, point, log) ||
        !SshMessage::parseBinaryString(putty, poff, seed, log) || seed.getSize() > 32 || point.getSize() != 32) {
        log.LogError("Invalid PuTTY Ed25519 key.");
        return false;
    }
    seed.appendCharN(0, 32 - seed.getSize());
    seed.append(point);
    out.clear();
    SshMessage::pack_db(seed, out);
    seed.secureClear();
    return true;
}

bool ed25519ToPutty(const DataBuffer& holder, DataBuffer& out, LogBase& log)
{
    unsigned off = 0;
    DataBuffer both;
    both.setSecure();
    if (!SshMessage::parseBinaryString(holder, off, both, log) || both.getSize() != 64)
        return false;
    unsigned n = 32;
    while (n > 0 && both.getData2()[n - 1] == 0)
        --n;
    out.clear();
    SshMessage::pack_binString(both.getData2(), n, out);
    both.secureClear();
    return true;
}

// SHA-1(00 00 00 00 || pass phrase) || SHA-1(00 00 00 01 || pass phrase);
// the first 32 bytes are the AES-256 key.
void puttyCipherKey(XString& password, DataBuffer& key)
{
    key.setSecure();
    key.clear();
    for (unsigned counter = 0; counter < 2; ++counter) {
        DataBuffer in;
        in.setSecure();
        in.appendUint32_be(counter);
        in.append(password.getAnsi(), password.getSizeAnsi());
        Sha1::sha1_db(in, key);
    }
    key.shorten(key.getSize() - 32);
}

// HMAC-SHA1 under SHA-1("putty-private-key-file-mac-key" [|| pass phrase])
// over the five SSH strings of the file.
void puttyMac(const StringBuffer& alg, const StringBuffer& enc, const DataBuffer& comment, const DataBuffer& pub,
              const DataBuffer& priv, XString& password, bool withPassword, DataBuffer& mac)
{
    DataBuffer keyIn, macKey, data;
    keyIn.setSecure();
    macKey.setSecure();
    data.setSecure();
    keyIn.append("putty-private-key-file-mac-key", 30);
    if (withPassword)
        keyIn.append(password.getAnsi(), password.getSizeAnsi());
    Sha1::sha1_db(keyIn, macKey);
    SshMessage::pack_sb(alg, data);
    SshMessage::pack_sb(enc, data);
    SshMessage::pack_db(comment, data);
    SshMessage::pack_db(pub, data);
    SshMessage::pack_db(priv, data);
    Hmac::doHMAC(data.getData2(), (int)data.getSize(), macKey.getData2(), (int)macKey.getSize(), 1, mac);
}

// A header's unsigned 32-bit decimal value; -1 for anything else.
long long decimalOrMinusOne(const StringBuffer& text)
{
    const char* p = text.getString();
    if (!*p || text.getSize() > 10)
        return -1;
    long long v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        v = v * 10 + (*p - '0');
    }
    return v > 0xffffffffLL ? -1 : v;
}

// Version 3: HMAC-SHA-256 under the derived key (none for a plain file)
// over the same five strings.
void puttyMacV3(const StringBuffer& alg, const StringBuffer& enc, const DataBuffer& comment, const DataBuffer& pub,
                const DataBuffer& priv, const DataBuffer& macKey, DataBuffer& mac)
{
    DataBuffer data;
    data.setSecure();
    SshMessage::pack_sb(alg, data);
    SshMessage::pack_sb(enc, data);
    SshMessage::pack_db(comment, data);
    SshMessage::pack_db(pub, data);
    SshMessage::pack_db(priv, data);
    static const unsigned char kNoKey[1] = { 0 };
    Hmac::doHMAC(data.getData2(), (int)data.getSize(), macKey.getSize() ? macKey.getData2() : kNoKey,
                 (int)macKey.getSize(), 7, mac);
}

const char* puttyAlgName(_vnPublicKey& key)
{
    if (key.isRsa())
        return "ssh-rsa";
    if (key.isDsa())
        return "ssh-dss";
    if (key.isEd25519())
        return "ssh-ed25519";
    _vnEccKey* e = key.getEccKey_careful();
    if (!e)
        return nullptr;
    if (e->m_curve.m_name.equals("secp256r1"))
        return "ecdsa-sha2-nistp256";
    if (e->m_curve.m_name.equals("secp384r1"))
        return "ecdsa-sha2-nistp384";
    if (e->m_curve.m_name.equals("secp521r1"))
        return "ecdsa-sha2-nistp521";
    return nullptr;
}

}  // namespace

bool ClsSshKey::splitHeaderLine(StringBuffer& line, StringBuffer& name, StringBuffer& value)
{
    name.clear();
    value.clear();
    if (!line.containsChar(':'))
        return false;
    line.separate(':', name, value);
    name.trim2();
    value.trim2();
    return true;
}

bool ClsSshKey::fromPuttyPrivateKey(XString& text, XString& password, _vnPublicKey& key, XString& comment,
                                    LogBase& log)
{
    LogContextExitor ctx(log, "fromPuttyPrivateKey");
    password.secure = true;
    key.clearPublicKey();
    comment.clear();
    StringBuffer all(text.getUtf8());
    ExtPtrArraySb lines;
    lines.m_ownsObjects = true;
    all.splitByLineEndings(lines, true, true);
    all.secureClear();
    int idx = 0;
    StringBuffer name, value;
    auto nextHeader = [&](const char* missing, const char* expectName, const char* wrong) -> bool {
        if (idx >= lines.getSize()) {
            log.LogError(missing);
            return false;
        }
        StringBuffer* line = lines.sbAt(idx++);
        splitHeaderLine(*line, name, value);
        if (!name.equalsIgnoreCase(expectName)) {
            log.LogError(wrong);
            return false;
        }
        return true;
    };
    if (idx >= lines.getSize()) {
        log.LogError("Invalid Putty Private Key (1)");
        return false;
    }
    splitHeaderLine(*lines.sbAt(idx++), name, value);
    int version = name.equalsIgnoreCase("PuTTY-User-Key-File-3") ? 3
                  : name.equalsIgnoreCase("PuTTY-User-Key-File-2") ? 2
                                                                     : 0;
    if (version == 0) {
        log.LogError("Expecting PuTTY-User-Key-File-2 or -3");
        return false;
    }
    StringBuffer alg(value);
    bool isDss = alg.equalsIgnoreCase("ssh-dss");
    if (!nextHeader("Invalid Putty Private Key (2)", "Encryption", "Expecting Encryption on 2nd line"))
        return false;
    StringBuffer enc(value);
    if (!nextHeader("Invalid Putty Private Key (3)", "Comment", "Expecting Comment on 3rd line"))
        return false;
    DataBuffer commentBytes;
    commentBytes.append(value);
    comment.setFromAnsi(value.getString());
    if (!nextHeader("Invalid Putty Private Key (4)", "Public-Lines", "Expecting Public-Lines on 4th line"))
        return false;
    int nPub = value.intValue();
    StringBuffer b64;
    for (int i = 0; i < nPub; ++i) {
        if (idx >= lines.getSize()) {
            log.LogError("Invalid Putty Private Key (5)");
            return false;
        }
        b64.append(lines.strAt(idx++));
    }
    DataBuffer pub;
    pub.appendEncoded(b64.getString(), "base64");
    bool encrypted = !enc.equalsIgnoreCase("none");
    // Version 3 files name the key derivation of an encrypted key here.
    Argon2::Type kdf = Argon2::kArgon2id;
    long long argonMemory = 0, argonPasses = 0, argonLanes = 0;
    DataBuffer argonSalt;
    if (version == 3 && encrypted) {
        if (!nextHeader("Invalid Putty Private Key (6)", "Key-Derivation", "Expecting Key-Derivation"))
            return false;
        if (value.equalsIgnoreCase("Argon2id"))
            kdf = Argon2::kArgon2id;
        else if (value.equalsIgnoreCase("Argon2i"))
            kdf = Argon2::kArgon2i;
        else if (value.equalsIgnoreCase("Argon2d"))
            kdf = Argon2::kArgon2d;
        else {
            log.LogError("Unsupported PuTTY key derivation");
            log.LogData("keyDerivation", value.getString());
            return false;
        }
        struct Param {
            const char* name;
            long long* value;
        } params[] = { { "Argon2-Memory", &argonMemory },
                       { "Argon2-Passes", &argonPasses },
                       { "Argon2-Parallelism", &argonLanes } };
        for (const Param& p : params) {
            if (!nextHeader("Invalid Putty Private Key (6)", p.name, "Expecting Argon2 parameters"))
                return false;
            *p.value = decimalOrMinusOne(value);
        }
        if (!nextHeader("Invalid Putty Private Key (6)", "Argon2-Salt", "Expecting Argon2-Salt"))
            return false;
        argonSalt.appendEncoded(value.getString(), "hex");
    }
    if (idx >= lines.getSize()) {
        log.LogError("Invalid Putty Private Key (6)");
        return false;
    }
    StringBuffer* privLine = lines.sbAt(idx++);
    splitHeaderLine(*privLine, name, value);
    if (!name.equalsIgnoreCase("Private-Lines")) {
        log.LogError("Expecting Private-Lines");
        return false;
    }
    int nPriv = value.intValue();
    StringBuffer privB64;
    for (int i = 0; i < nPriv; ++i) {
        if (idx >= lines.getSize()) {
            log.LogError("Invalid Putty Private Key (7)");
            return false;
        }
        privB64.append(lines.strAt(idx++));
    }
    DataBuffer priv;
    priv.setSecure();
    priv.appendEncoded(privB64.getString(), "base64");
    privB64.secureClear();
    if (!nextHeader("Invalid Putty Private Key (8)", "Private-MAC", "Expecting Private-MAC"))
        return false;
    value.trim2();
    unsigned macHexLen = version == 3 ? 64 : 40;
    if (value.getSize() > macHexLen)
        value.shorten(value.getSize() - macHexLen);
    DataBuffer expectedMac;
    expectedMac.appendEncoded(value.getString(), "hex");
    DataBuffer macKey;  // version 3: empty for a plain file, else derived
    macKey.setSecure();
    if (encrypted) {
        if (!enc.equalsIgnoreCase("aes256-cbc")) {
            log.LogError("Unsupported PuTTY encryption");
            log.LogData("encryption", enc.getString());
            return false;
        }
        log.LogInfo("Decrypting...");
        DataBuffer aesKey, iv, plain;
        aesKey.setSecure();
        plain.setSecure();
        if (version == 3) {
            // 32 bytes of cipher key, 16 of IV and 32 of MAC key.
            DataBuffer derived;
            if (argonMemory < 0 || argonPasses < 0 || argonLanes < 0 ||
                !Argon2::derive(kdf, (uint32_t)argonMemory, (uint32_t)argonPasses, (uint32_t)argonLanes,
                                (const unsigned char*)password.getAnsi(), password.getSizeAnsi(),
                                argonSalt.getData2(), argonSalt.getSize(), nullptr, 0, nullptr, 0, 80, derived,
                                log)) {
                log.LogError("Failed to derive the PuTTY key.");
                return false;
            }
            aesKey.append(derived.getData2(), 32);
            iv.append(derived.getData2() + 32, 16);
            macKey.append(derived.getData2() + 48, 32);
        }
        else {
            puttyCipherKey(password, aesKey);
            iv.appendCharN(0, 16);
        }
        if (!PkcsCipher::decrypt("aes-256-cbc", aesKey, iv, priv, plain, log, false)) {
            log.LogError("Failed to decrypt private key blob.");
            return false;
        }
        priv.secureClear();
        priv.append(plain);
    }
    DataBuffer mac;
    if (version == 3)
        puttyMacV3(alg, enc, commentBytes, pub, priv, macKey, mac);
    else
        puttyMac(alg, enc, commentBytes, pub, priv, password, encrypted, mac);
    if (!mac.equals(expectedMac)) {
        log.LogError("Calculated MAC does not match Private-MAC");
        log.LogError(password.isEmpty() ? "Need to specify a password for this encrypted private key file."
                                        : "Invalid password");
        key.clearPublicKey();
        return false;
    }
    if (alg.equals("ssh-ed25519")) {
        DataBuffer holder;
        holder.setSecure();
        if (!ed25519FromPutty(pub, priv, holder, log))
            return false;
        priv.secureClear();
        priv.append(holder);
        holder.secureClear();
    }
    if (!SshMessage::publicKeyBlobsToKey(pub, priv, false, key, log))
        return false;
    if (isDss && !key.isDsa()) {
        log.LogError("Unexpected DSA key type.");
        return false;
    }
    if (alg.equalsIgnoreCase("ssh-rsa") && !key.isRsa()) {
        log.LogError("Unexpected RSA key type.");
        return false;
    }
    return true;
}

bool ClsSshKey::toPuttyPrivateKey(_vnPublicKey& key, XString& comment, XString& password, bool encrypt,
                                  XString& out, LogBase& log, int version)
{
    LogContextExitor ctx(log, "toPuttyPrivateKey");
    password.secure = true;
    out.clear();
    if (!key.isPrivateKey()) {
        log.LogError("Must be a private key.");
        return false;
    }
    if (encrypt && password.isEmpty()) {
        log.LogError("A password is required for encryption.");
        return false;
    }
    const char* algName = puttyAlgName(key);
    DataBuffer pub, priv;
    priv.setSecure();
    if (!algName || !SshMessage::keyToPublicKeyBlob(key, pub, log) || !SshMessage::keyToPrivateKeyBlob(key, priv, log))
        return false;
    if (key.isEd25519()) {
        DataBuffer putty;
        putty.setSecure();
        if (!ed25519ToPutty(priv, putty, log))
            return false;
        priv.secureClear();
        priv.append(putty);
        putty.secureClear();
    }
    StringBuffer alg(algName), enc(encrypt ? "aes256-cbc" : "none");
    StringBuffer commentText(comment.getUtf8());
    if (commentText.getSize() == 0) {
        VornSysTime now;
        now.getCurrentGmt();
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s-key-%04d%02d%02d", key.isRsa() ? "rsa" : key.isDsa() ? "dss" : key.isEd25519() ? "ed25519" : "ecdsa",
                      now.m_year, now.m_month, now.m_day);
        commentText.append(buf);
    }
    if (version != 2 && version != 3) {
        log.LogError("PuTTY key files are written as version 2 or 3.");
        return false;
    }
    StringBuffer text;
    text.append(version == 3 ? "PuTTY-User-Key-File-3: " : "PuTTY-User-Key-File-2: ");
    text.append(alg);
    text.append("\r\nEncryption: ");
    text.append(enc);
    text.append("\r\nComment: ");
    text.append(commentText);
    text.append("\r\n");
    ContentCoding coder;
    coder.setLineLength(64);
    auto appendLines = [&](const char* header, const DataBuffer& blob) {
        StringBuffer b64;
        coder.encodeBase64(blob.getData2(), blob.getSize(), b64);
        b64.trimTrailingCRLFs();
        unsigned count = b64.countCharOccurances('\n') + 1;
        text.append(header);
        text.append(count);
        text.append("\r\n");
        text.append(b64);
        text.append("\r\n");
        b64.secureClear();
    };
    appendLines("Public-Lines: ", pub);
    DataBuffer macPriv;
    macPriv.setSecure();
    macPriv.append(priv);
    DataBuffer macKey;
    macKey.setSecure();
    if (version == 3 && encrypt) {
        // puttygen's defaults: Argon2id over 8 MiB, one lane, a 16-byte
        // salt; 80 bytes of cipher key, IV and MAC key.
        DataBuffer salt, derived, aesKey, iv, cipherText;
        derived.setSecure();
        aesKey.setSecure();
        if (!VornRand::randomBytes2(16, salt, log) ||
            !Argon2::derive(Argon2::kArgon2id, kPuttyArgonMemory, kPuttyArgonPasses, 1,
                            (const unsigned char*)password.getAnsi(), password.getSizeAnsi(), salt.getData2(),
                            salt.getSize(), nullptr, 0, nullptr, 0, 80, derived, log)) {
            log.LogError("Failed to derive the PuTTY key.");
            return false;
        }
        aesKey.append(derived.getData2(), 32);
        iv.append(derived.getData2() + 32, 16);
        macKey.append(derived.getData2() + 48, 32);
        derived.secureClear();
        unsigned rem = macPriv.getSize() % 16;
        if (rem && !VornRand::randomBytes2(16 - rem, macPriv, log))
            return false;
        if (!PkcsCipher::encrypt("aes-256-cbc", aesKey, iv, macPriv, cipherText, log, false)) {
            log.LogError("Failed to encrypt private key blob.");
            return false;
        }
        StringBuffer saltHex;
        salt.toHexString(saltHex);
        saltHex.toLowerCase();
        text.append("Key-Derivation: Argon2id\r\nArgon2-Memory: ");
        text.append((int)kPuttyArgonMemory);
        text.append("\r\nArgon2-Passes: ");
        text.append((int)kPuttyArgonPasses);
        text.append("\r\nArgon2-Parallelism: 1\r\nArgon2-Salt: ");
        text.append(saltHex);
        text.append("\r\n");
        appendLines("Private-Lines: ", cipherText);
    }
    else if (version == 3) {
        appendLines("Private-Lines: ", priv);
    }
    else if (encrypt) {
        DataBuffer digest;
        Sha1::sha1_db(priv, digest);
        unsigned rem = macPriv.getSize() % 16;
        if (rem)
            macPriv.append(digest.getData2(), 16 - rem);
        DataBuffer aesKey, iv, cipherText;
        puttyCipherKey(password, aesKey);
        iv.appendCharN(0, 16);
        if (!PkcsCipher::encrypt("aes-256-cbc", aesKey, iv, macPriv, cipherText, log, false)) {
            log.LogError("Failed to encrypt private key blob.");
            return false;
        }
        appendLines("Private-Lines: ", cipherText);
    }
    else {
        appendLines("Private-Lines: ", priv);
    }
    DataBuffer commentBytes, mac;
    commentBytes.append(commentText);
    if (version == 3)
        puttyMacV3(alg, enc, commentBytes, pub, macPriv, macKey, mac);
    else
        puttyMac(alg, enc, commentBytes, pub, macPriv, password, encrypt, mac);
    StringBuffer macHex;
    mac.toHexString(macHex);
    macHex.toLowerCase();
    text.append("Private-MAC: ");
    text.append(macHex);
    text.append("\r\n");
    out.setFromUtf8(text.getString());
    text.secureClear();
    return true;
}
