#include "ssh/OpensshKey.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/PiDigits.h"
#include "crypto/VornRand.h"
#include "crypto/vnHash.h"
#include "frame/LogBase.h"
#include "pkcs/PkcsCipher.h"
#include "pubkey/Rsa2.h"
#include "pubkey/VornMp.h"
#include "pubkey/dsa_key.h"
#include "pubkey/rsa_key.h"
#include "pubkey/vnEccKey.h"
#include "pubkey/vnPublicKey.h"
#include "ssh/SshMessage.h"

namespace {

const char kMagic[] = "openssh-key-v1";  // followed by a zero byte
const int kSha512 = 3;                   // the hash registry's id

// Blowfish with the "expensive key schedule" of bcrypt: the state is keyed
// by salt and key together, then by each alone, many times over.
class Eksblowfish {
public:
    Eksblowfish() : m_p(18), m_s(1024)
    {
        std::memcpy(m_p.data(), g_piFractionWords, 18 * sizeof(uint32_t));
        std::memcpy(m_s.data(), g_piFractionWords + 18, 1024 * sizeof(uint32_t));
    }
    ~Eksblowfish()
    {
        std::fill(m_p.begin(), m_p.end(), 0u);
        std::fill(m_s.begin(), m_s.end(), 0u);
    }

    // data null: the schedule of the key alone (expand0state).
    void expand(const unsigned char* data, unsigned dataLen, const unsigned char* key, unsigned keyLen)
    {
        unsigned j = 0;
        for (int i = 0; i < 18; ++i)
            m_p[i] ^= word(key, keyLen, j);
        j = 0;
        uint32_t l = 0, r = 0;
        auto next = [&](uint32_t& a, uint32_t& b) {
            if (data) {
                a ^= word(data, dataLen, j);
                b ^= word(data, dataLen, j);
            }
            encipher(a, b);
        };
        for (int i = 0; i < 18; i += 2) {
            next(l, r);
            m_p[i] = l;
            m_p[i + 1] = r;
        }
        for (int i = 0; i < 1024; i += 2) {
            next(l, r);
            m_s[i] = l;
            m_s[i + 1] = r;
        }
    }

    void encipher(uint32_t& xl, uint32_t& xr) const
    {
        uint32_t l = xl ^ m_p[0], r = xr;
        for (int i = 1; i <= 16; i += 2) {
            r ^= f(l) ^ m_p[i];
            l ^= f(r) ^ m_p[i + 1];
        }
        xl = r ^ m_p[17];
        xr = l;
    }

private:
    // Four bytes of the data taken cyclically, big-endian.
    static uint32_t word(const unsigned char* data, unsigned len, unsigned& pos)
    {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos >= len)
                pos = 0;
            w = (w << 8) | data[pos++];
        }
        return w;
    }
    uint32_t f(uint32_t x) const
    {
        return ((m_s[x >> 24] + m_s[256 + ((x >> 16) & 0xFF)]) ^ m_s[512 + ((x >> 8) & 0xFF)]) + m_s[768 + (x & 0xFF)];
    }

    std::vector<uint32_t> m_p;
    std::vector<uint32_t> m_s;
};

// bcrypt_hash: 32 bytes from the SHA-512 of the pass phrase and of the salt.
void bcryptHash(const unsigned char* sha2pass, const unsigned char* sha2salt, unsigned char* out)
{
    Eksblowfish state;
    state.expand(sha2salt, 64, sha2pass, 64);
    for (int i = 0; i < 64; ++i) {
        state.expand(nullptr, 0, sha2salt, 64);
        state.expand(nullptr, 0, sha2pass, 64);
    }
    static const char kText[] = "OxychromaticBlowfishSwatDynamite";
    uint32_t c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = (uint32_t)(unsigned char)kText[4 * i] << 24 | (uint32_t)(unsigned char)kText[4 * i + 1] << 16 |
               (uint32_t)(unsigned char)kText[4 * i + 2] << 8 | (uint32_t)(unsigned char)kText[4 * i + 3];
    for (int i = 0; i < 64; ++i)
        for (int b = 0; b < 8; b += 2)
            state.encipher(c[b], c[b + 1]);
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k)
            out[4 * i + k] = (unsigned char)(c[i] >> (8 * k));
    std::memset(c, 0, sizeof c);
}

struct CipherInfo {
    const char* sshName;
    const char* name;  // the PkcsCipher name
    unsigned keyLen;
    unsigned ivLen;
};
const CipherInfo kCiphers[] = {
    { "aes256-ctr", "aes-256-ctr", 32, 16 }, { "aes192-ctr", "aes-192-ctr", 24, 16 },
    { "aes128-ctr", "aes-128-ctr", 16, 16 }, { "aes256-cbc", "aes-256-cbc", 32, 16 },
    { "aes192-cbc", "aes-192-cbc", 24, 16 }, { "aes128-cbc", "aes-128-cbc", 16, 16 },
};

// The key of one private section: RSA n e d iqmp p q; DSA p q g y x; ECDSA
// curve, point, d; Ed25519 the key, seed || key.
bool readPrivateKey(const DataBuffer& sec, unsigned& off, _vnPublicKey& key, LogBase& log)
{
    StringBuffer type;
    if (!SshMessage::parseString(sec, off, type)) {
        log.LogError("Invalid OpenSSH private key section.");
        return false;
    }
    DataBuffer pub, priv;
    if (type.equals("ssh-rsa")) {
        _vnMpInt n, e, d, iqmp, p, q;
        if (!SshMessage::parseMpInt(sec, off, n, log) || !SshMessage::parseMpInt(sec, off, e, log) ||
            !SshMessage::parseMpInt(sec, off, d, log) || !SshMessage::parseMpInt(sec, off, iqmp, log) ||
            !SshMessage::parseMpInt(sec, off, p, log) || !SshMessage::parseMpInt(sec, off, q, log)) {
            log.LogError("Invalid OpenSSH RSA key.");
            return false;
        }
        SshMessage::pack_string("ssh-rsa", pub);
        SshMessage::pack_mpint(e, pub);
        SshMessage::pack_mpint(n, pub);
        for (_vnMpInt* v : { &d, &p, &q, &iqmp })
            SshMessage::pack_mpint(*v, priv);
    }
    else if (type.equals("ssh-dss")) {
        _vnMpInt v[5];
        for (_vnMpInt& x : v) {
            if (!SshMessage::parseMpInt(sec, off, x, log)) {
                log.LogError("Invalid OpenSSH DSA key.");
                return false;
            }
        }
        SshMessage::pack_string("ssh-dss", pub);
        for (int i = 0; i < 4; ++i)
            SshMessage::pack_mpint(v[i], pub);
        SshMessage::pack_mpint(v[4], priv);
    }
    else if (type.beginsWith("ecdsa-sha2-")) {
        StringBuffer curve;
        DataBuffer point;
        _vnMpInt d;
        if (!SshMessage::parseString(sec, off, curve) || !SshMessage::parseBinaryString(sec, off, point, log) ||
            !SshMessage::parseMpInt(sec, off, d, log)) {
            log.LogError("Invalid OpenSSH ECDSA key.");
            return false;
        }
        SshMessage::pack_sb(type, pub);
        SshMessage::pack_sb(curve, pub);
        SshMessage::pack_db(point, pub);
        SshMessage::pack_mpint(d, priv);
    }
    else if (type.equals("ssh-ed25519")) {
        DataBuffer point, both;
        both.setSecure();
        if (!SshMessage::parseBinaryString(sec, off, point, log) || !SshMessage::parseBinaryString(sec, off, both, log)) {
            log.LogError("Invalid OpenSSH Ed25519 key.");
            return false;
        }
        SshMessage::pack_sb(type, pub);
        SshMessage::pack_db(point, pub);
        SshMessage::pack_db(both, priv);
        both.secureClear();
    }
    else {
        log.LogError("Unsupported OpenSSH private key type.");
        log.LogDataSb("keyType", type);
        return false;
    }
    priv.setSecure();
    bool ok = SshMessage::publicKeyBlobsToKey(pub, priv, false, key, log);
    priv.secureClear();
    return ok;
}

}  // namespace

bool OpensshKey::bcryptPbkdf(const DataBuffer& password, const DataBuffer& salt, unsigned rounds, unsigned keyLen,
                             DataBuffer& out)
{
    out.secureClear();
    out.setSecure();
    if (rounds < 1 || password.getSize() == 0 || salt.getSize() == 0 || keyLen == 0 || keyLen > 32 * 32 ||
        salt.getSize() > (1u << 20))
        return false;
    DataBuffer sha2pass, sha2salt, countSalt;
    sha2pass.setSecure();
    _vnHash::doHash(password.getData2(), (int)password.getSize(), kSha512, sha2pass);
    if (sha2pass.getSize() != 64)
        return false;
    std::vector<unsigned char> key(keyLen, 0);
    const unsigned stride = (keyLen + 31) / 32;
    unsigned amt = (keyLen + stride - 1) / stride;
    unsigned left = keyLen;
    unsigned char outBlock[32], tmp[32];
    for (uint32_t count = 1; left > 0; ++count) {
        countSalt.clear();
        countSalt.append(salt);
        countSalt.appendUint32_be(count);
        sha2salt.clear();
        _vnHash::doHash(countSalt.getData2(), (int)countSalt.getSize(), kSha512, sha2salt);
        bcryptHash(sha2pass.getData2(), sha2salt.getData2(), tmp);
        std::memcpy(outBlock, tmp, 32);
        for (unsigned i = 1; i < rounds; ++i) {
            sha2salt.clear();
            _vnHash::doHash(tmp, 32, kSha512, sha2salt);
            bcryptHash(sha2pass.getData2(), sha2salt.getData2(), tmp);
            for (int j = 0; j < 32; ++j)
                outBlock[j] ^= tmp[j];
        }
        // Not PBKDF2's order: the output bytes are spread over the key.
        if (amt > left)
            amt = left;
        unsigned i = 0;
        for (; i < amt; ++i) {
            unsigned dest = i * stride + (count - 1);
            if (dest >= keyLen)
                break;
            key[dest] = outBlock[i];
        }
        left -= i;
    }
    bool ok = out.append(key.data(), keyLen);
    std::fill(key.begin(), key.end(), (unsigned char)0);
    std::memset(outBlock, 0, sizeof outBlock);
    std::memset(tmp, 0, sizeof tmp);
    return ok;
}

bool OpensshKey::load(const DataBuffer& all, XString& password, _vnPublicKey& key, XString& comment, LogBase& log)
{
    LogContextExitor ctx(log, "loadOpenSshPrivateKey");
    password.secure = true;
    key.clearPublicKey();
    comment.clear();
    if (all.getSize() < sizeof kMagic || std::memcmp(all.getData2(), kMagic, sizeof kMagic) != 0) {
        log.LogError("Not an OpenSSH private key.");
        return false;
    }
    unsigned off = sizeof kMagic;
    StringBuffer cipherName, kdfName;
    DataBuffer kdfOptions, pubBlob, section;
    unsigned numKeys = 0;
    if (!SshMessage::parseString(all, off, cipherName) || !SshMessage::parseString(all, off, kdfName) ||
        !SshMessage::parseBinaryString(all, off, kdfOptions, log) || !SshMessage::parseUint32(all, off, numKeys) ||
        numKeys != 1 || !SshMessage::parseBinaryString(all, off, pubBlob, log) ||
        !SshMessage::parseBinaryString(all, off, section, log)) {
        log.LogError("Invalid OpenSSH private key.");
        return false;
    }
    log.LogDataSb("cipher", cipherName);
    DataBuffer plain;
    plain.setSecure();
    if (cipherName.equals("none")) {
        plain.append(section);
    }
    else {
        const CipherInfo* ci = nullptr;
        for (const CipherInfo& c : kCiphers)
            if (cipherName.equals(c.sshName))
                ci = &c;
        if (!ci || !kdfName.equals("bcrypt")) {
            log.LogError("Unsupported OpenSSH private key encryption.");
            log.LogDataSb("kdf", kdfName);
            return false;
        }
        unsigned kOff = 0, rounds = 0;
        DataBuffer salt;
        if (!SshMessage::parseBinaryString(kdfOptions, kOff, salt, log) ||
            !SshMessage::parseUint32(kdfOptions, kOff, rounds)) {
            log.LogError("Invalid OpenSSH KDF options.");
            return false;
        }
        if (rounds == 0 || rounds > kMaxRounds) {
            log.LogError("The bcrypt round count is out of range.");
            log.LogDataLong("rounds", (long)rounds);
            return false;
        }
        DataBuffer pw, derived, k, iv;
        pw.setSecure();
        k.setSecure();
        pw.append(password.getUtf8(), (unsigned)std::strlen(password.getUtf8()));
        if (pw.getSize() == 0) {
            log.LogError("This OpenSSH private key needs a pass phrase.");
            return false;
        }
        if (!bcryptPbkdf(pw, salt, rounds, ci->keyLen + ci->ivLen, derived)) {
            log.LogError("bcrypt_pbkdf failed.");
            return false;
        }
        k.append(derived.getData2(), ci->keyLen);
        iv.append(derived.getData2() + ci->keyLen, ci->ivLen);
        derived.secureClear();
        if (!PkcsCipher::decrypt(ci->name, k, iv, section, plain, log, false))
            return false;
    }
    // Two equal check words open the section: unequal, the pass phrase
    // was wrong (or the file damaged).
    unsigned poff = 0, check1 = 0, check2 = 1;
    if (!SshMessage::parseUint32(plain, poff, check1) || !SshMessage::parseUint32(plain, poff, check2) ||
        check1 != check2) {
        log.LogError("Wrong pass phrase, or the OpenSSH private key is damaged.");
        return false;
    }
    if (!readPrivateKey(plain, poff, key, log))
        return false;
    // The file's public key must be the private key's own.
    DataBuffer own;
    if (!SshMessage::keyToPublicKeyBlob(key, own, log) || own.getSize() != pubBlob.getSize() ||
        std::memcmp(own.getData2(), pubBlob.getData2(), own.getSize()) != 0) {
        log.LogError("The OpenSSH private key does not match its public key.");
        key.clearPublicKey();
        return false;
    }
    SshMessage::parseUtf8(plain, poff, comment);
    return true;
}

namespace {

// The private section's key (the reverse of readPrivateKey): the type, then
// RSA n e d iqmp p q; DSA p q g y x; ECDSA curve, point, d.
bool writePrivateKey(_vnPublicKey& key, DataBuffer& out, LogBase& log)
{
    DataBuffer pub, priv;
    priv.setSecure();
    if (!SshMessage::keyToPublicKeyBlob(key, pub, log) || !SshMessage::keyToPrivateKeyBlob(key, priv, log))
        return false;
    unsigned off = 0;
    StringBuffer type;
    if (!SshMessage::parseString(pub, off, type))
        return false;
    if (!type.equals("ssh-rsa")) {
        // DSA and ECDSA: the public blob's fields, then the private value.
        out.append(pub);
        out.append(priv);
        return true;
    }
    _vnMpInt e, n, d, p, q, iqmp;
    unsigned poff = 0;
    if (!SshMessage::parseMpInt(pub, off, e, log) || !SshMessage::parseMpInt(pub, off, n, log) ||
        !SshMessage::parseMpInt(priv, poff, d, log) || !SshMessage::parseMpInt(priv, poff, p, log) ||
        !SshMessage::parseMpInt(priv, poff, q, log) || !SshMessage::parseMpInt(priv, poff, iqmp, log))
        return false;
    SshMessage::pack_sb(type, out);
    for (_vnMpInt* v : { &n, &e, &d, &iqmp, &p, &q })
        SshMessage::pack_mpint(*v, out);
    priv.secureClear();
    return true;
}

}  // namespace

bool OpensshKey::save(_vnPublicKey& key, XString& comment, XString& password, bool encrypt, StringBuffer& pem,
                      LogBase& log)
{
    LogContextExitor ctx(log, "saveOpenSshPrivateKey");
    pem.clear();
    if (!key.isPrivateKey()) {
        log.LogError("This is a public key.  A private key is required.");
        return false;
    }
    DataBuffer pubBlob, section;
    section.setSecure();
    if (!SshMessage::keyToPublicKeyBlob(key, pubBlob, log))
        return false;
    // Two equal random check words, the key, the comment, then padding 1,
    // 2, 3, ... to the cipher's block.
    DataBuffer check;
    if (!VornRand::randomBytes2(4, check, log))
        return false;
    section.append(check);
    section.append(check);
    if (!writePrivateKey(key, section, log))
        return false;
    SshMessage::pack_string(comment.getUtf8(), section);
    const unsigned block = encrypt ? 16 : 8;
    for (unsigned char i = 1; section.getSize() % block; ++i)
        section.appendChar(i);

    DataBuffer all;
    all.setSecure();
    all.append(kMagic, sizeof kMagic);
    DataBuffer body;
    body.setSecure();
    if (encrypt) {
        DataBuffer pw, salt, derived, k, iv, kdf;
        pw.setSecure();
        k.setSecure();
        pw.append(password.getUtf8(), (unsigned)std::strlen(password.getUtf8()));
        if (pw.getSize() == 0) {
            log.LogError("A pass phrase is needed to encrypt the key.");
            return false;
        }
        if (!VornRand::randomBytes2(kSaltLen, salt, log) ||
            !bcryptPbkdf(pw, salt, kWriteRounds, 32 + 16, derived)) {
            log.LogError("bcrypt_pbkdf failed.");
            return false;
        }
        k.append(derived.getData2(), 32);
        iv.append(derived.getData2() + 32, 16);
        derived.secureClear();
        if (!PkcsCipher::encrypt("aes-256-ctr", k, iv, section, body, log, false))
            return false;
        SshMessage::pack_string("aes256-ctr", all);
        SshMessage::pack_string("bcrypt", all);
        SshMessage::pack_db(salt, kdf);
        SshMessage::pack_uint32(kWriteRounds, kdf);
        SshMessage::pack_db(kdf, all);
    }
    else {
        body.append(section);
        SshMessage::pack_string("none", all);
        SshMessage::pack_string("none", all);
        SshMessage::pack_string("", all);
    }
    section.secureClear();
    SshMessage::pack_uint32(1, all);
    SshMessage::pack_db(pubBlob, all);
    SshMessage::pack_db(body, all);
    body.secureClear();
    // ssh-keygen's lines: 70 base64 characters, LF.
    StringBuffer b64;
    all.encodeDB("base64", b64);
    pem.append("-----BEGIN OPENSSH PRIVATE KEY-----\n");
    for (unsigned i = 0; i < b64.getSize(); i += 70) {
        unsigned n = b64.getSize() - i < 70 ? b64.getSize() - i : 70;
        pem.appendN(b64.getString() + i, n);
        pem.appendChar('\n');
    }
    pem.append("-----END OPENSSH PRIVATE KEY-----\n");
    all.secureClear();
    b64.secureClear();
    return true;
}
