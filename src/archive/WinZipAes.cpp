/*
 * Encrypts and authenticates ZIP entry data in the WinZip AES layout: salt, two verifier bytes,
 * encrypted data, ten MAC bytes. An init call derives the keys from password and salt through
 * fcrypt_init(), the transform calls then run AES in counter mode and feed an HMAC-SHA1, and a
 * finalize call writes or checks the MAC. Counter, keystream, position and HMAC state live in the
 * object and run on between transform calls, so the data must pass through once and in order, with
 * one object per entry at a time.
 */
#include "archive/WinZipAes.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "io/DataSource.h"
#include "io/Output.h"

namespace {

// Part of the WinZip AES format: another count would derive other keys and make existing archives
// unreadable.
const unsigned int kIterations = 1000;

void wipe(void* p, size_t n)
{
    // Writing through a volatile pointer keeps the compiler from dropping the stores as dead when
    // the buffer is about to go out of scope.
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (n--)
        *v++ = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// records

ZipAesHmac_Context::ZipAesHmac_Context() : m_keyLen(0)
{
    std::memset(m_key, 0, sizeof(m_key));
}

ZipAesHmac_Context::~ZipAesHmac_Context()
{
    wipe(m_key, sizeof(m_key));
}

ZipCryptParams::ZipCryptParams() : m_encryption(0), m_keyLength(128), m_unused(0) {}

ZipCryptParams::~ZipCryptParams()
{
    m_password.secureClear();
}

void ZipCryptParams::copyParams(const ZipCryptParams& other)
{
    m_encryption = other.m_encryption;
    m_keyLength = other.m_keyLength;
    m_password.copyFromX(other.m_password);
}

// ---------------------------------------------------------------------------
// HMAC-SHA1

void WinZipAes::ZipAes_hmac_sha1_begin(ZipAesHmac_Context& cx)
{
    // The zeros also matter to the result: HMAC pads a key shorter than 64 bytes with zeros, and
    // the later steps read all 64 bytes of m_key.
    wipe(cx.m_key, sizeof(cx.m_key));
    cx.m_keyLen = 0;
}

void WinZipAes::ZipAes_hmac_sha1_key(const unsigned char* key, unsigned int n, ZipAesHmac_Context& cx)
{
    // Once data has been hashed the key is fixed, so further key bytes are ignored.
    if (cx.m_keyLen == ZipAesHmac_Context::kDataStarted)
        return;
    // The key may come in pieces. With two pieces of 40 bytes the first is only stored; the second
    // makes 80, so the stored 40 are hashed first and then the new 40. From then on m_keyLen stays
    // above 64 and later pieces go straight into the hash.
    if (cx.m_keyLen + n > 64) {
        // A key longer than a block is replaced by its digest.
        if (cx.m_keyLen <= 64) {
            cx.m_sha.initialize();
            cx.m_sha.process(cx.m_key, cx.m_keyLen);
        }
        cx.m_sha.process(key, n);
        cx.m_keyLen += n;
        return;
    }
    std::memcpy(cx.m_key + cx.m_keyLen, key, n);
    cx.m_keyLen += n;
}

void WinZipAes::ZipAes_hmac_sha1_data(const unsigned char* data, unsigned int n, ZipAesHmac_Context& cx)
{
    // The first call closes the key and starts the inner hash with the key block XORed with 0x36;
    // later calls only add data.
    if (cx.m_keyLen != ZipAesHmac_Context::kDataStarted) {
        if (cx.m_keyLen > 64) {
            unsigned char d[20];
            cx.m_sha.finalize(d);
            wipe(cx.m_key, sizeof(cx.m_key));
            // The digest takes the first 20 bytes of the block and the wiped rest stays zero, as
            // HMAC asks for long keys.
            std::memcpy(cx.m_key, d, 20);
            wipe(d, sizeof(d));
        }
        unsigned char pad[64];
        for (unsigned int i = 0; i < 64; ++i)
            pad[i] = static_cast<unsigned char>(cx.m_key[i] ^ 0x36);
        cx.m_sha.initialize();
        cx.m_sha.process(pad, 64);
        wipe(pad, sizeof(pad));
        cx.m_keyLen = ZipAesHmac_Context::kDataStarted;
    }
    if (data && n)
        cx.m_sha.process(data, n);
}

void WinZipAes::ZipAes_hmac_sha1_end(unsigned char* out, unsigned int outLen, ZipAesHmac_Context& cx)
{
    // With no data at all the inner hash has not been started, so an empty call does it and the
    // MAC of an empty message comes out.
    if (cx.m_keyLen != ZipAesHmac_Context::kDataStarted)
        ZipAes_hmac_sha1_data(nullptr, 0, cx);
    unsigned char inner[20];
    cx.m_sha.finalize(inner);
    unsigned char pad[64];
    // m_key still holds the padded key block, which is why it is not wiped when the data starts.
    for (unsigned int i = 0; i < 64; ++i)
        pad[i] = static_cast<unsigned char>(cx.m_key[i] ^ 0x5C);
    Sha1 outer;
    outer.initialize();
    outer.process(pad, 64);
    outer.process(inner, 20);
    unsigned char mac[20];
    outer.finalize(mac);
    // A shorter outLen gives the leading bytes of the MAC; the finalize methods take kMacSize of
    // them.
    std::memcpy(out, mac, outLen < 20 ? outLen : 20);
    wipe(pad, sizeof(pad));
    wipe(inner, sizeof(inner));
    wipe(mac, sizeof(mac));
}

bool WinZipAes::ZipAes_derive_key(const unsigned char* pw, unsigned int pwLen, const unsigned char* salt,
                                  unsigned int saltLen, unsigned int iterations, unsigned char* out,
                                  unsigned int outLen, LogBase&, bool)
{
    // PBKDF2 with HMAC-SHA1 (RFC 2898 section 5.2). The SHA-1 states after
    // the key's inner and outer pads are made once and forked for every
    // HMAC, so an iteration costs two compressions.
    unsigned char key[64];
    std::memset(key, 0, sizeof(key));
    // A password over 64 bytes is replaced by its 20-byte digest, the same HMAC rule as above; a
    // shorter one is padded with zeros.
    if (pwLen > 64) {
        Sha1 h;
        h.initialize();
        h.process(pw, pwLen);
        h.finalize(key);
    } else if (pwLen) {
        std::memcpy(key, pw, pwLen);
    }
    unsigned char pad[64];
    Sha1 inner, outer;
    for (unsigned int i = 0; i < 64; ++i)
        pad[i] = static_cast<unsigned char>(key[i] ^ 0x36);
    inner.initialize();
    inner.process(pad, 64);
    for (unsigned int i = 0; i < 64; ++i)
        pad[i] = static_cast<unsigned char>(key[i] ^ 0x5C);
    outer.initialize();
    outer.process(pad, 64);
    wipe(key, sizeof(key));
    wipe(pad, sizeof(pad));

    if (iterations < 1)
        iterations = 1;
    Sha1 h;
    unsigned char u[20], t[20];
    // Each block yields 20 bytes and is numbered from 1. For the 66 bytes of a 256-bit key set,
    // blocks 1 to 4 give 20, 20, 20 and 6 bytes.
    for (unsigned int block = 1, done = 0; done < outLen; ++block) {
        const unsigned char be[4] = {static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
                                     static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
        // The first HMAC of a block covers the salt and the big-endian block number. Copying the
        // prepared states leaves inner and outer unchanged for the next round.
        h.copyFrom(inner);
        h.process(salt, saltLen);
        h.process(be, 4);
        h.finalize(u);
        h.copyFrom(outer);
        h.process(u, 20);
        h.finalize(u);
        std::memcpy(t, u, 20);
        // Starts at 1 because the HMAC above was the first iteration. Each round hashes the
        // previous result and XORs it into t.
        for (unsigned int it = 1; it < iterations; ++it) {
            h.copyFrom(inner);
            h.process(u, 20);
            h.finalize(u);
            h.copyFrom(outer);
            h.process(u, 20);
            h.finalize(u);
            for (unsigned int k = 0; k < 20; ++k)
                t[k] ^= u[k];
        }
        const unsigned int n = outLen - done < 20 ? outLen - done : 20;
        std::memcpy(out + done, t, n);
        done += n;
    }
    wipe(u, sizeof(u));
    wipe(t, sizeof(t));
    return true;
}

// ---------------------------------------------------------------------------
// the cipher

WinZipAes::WinZipAes() : m_position(16), m_pwLen(0), m_mode(1)
{
    std::memset(m_counter, 0, sizeof(m_counter));
    std::memset(m_keystream, 0, sizeof(m_keystream));
}

WinZipAes::~WinZipAes()
{
    wipe(m_counter, sizeof(m_counter));
    wipe(m_keystream, sizeof(m_keystream));
}

WinZipAes* WinZipAes::createNewObject()
{
    return new (std::nothrow) WinZipAes();
}

int WinZipAes::modeForKeyBits(unsigned int keyBits)
{
    // Any size other than 256 or 192 is treated as 128 bits.
    return keyBits == 256 ? 3 : (keyBits == 192 ? 2 : 1);
}

// The verifier and all keys depend on these exact bytes, so encryption, decryption and
// VerifyPassword() all get them here.
void WinZipAes::passwordBytes(XString& password, DataBuffer& out)
{
    out.clear();
    out.append(password.getAnsi(), password.getSizeAnsi());
}

bool WinZipAes::fcrypt_init(int mode, const unsigned char* pw, unsigned int pwLen, const unsigned char* salt,
                            unsigned char verifier[2], LogBase& log)
{
    LogContextExitor ctx(log, "fcrypt_init");
    const bool verbose = log.m_verbose;
    if (verbose)
        log.LogDataLong("mode", mode);
    // Takes a key size in bits as well as a mode number from 1 to 3; anything else is refused
    // below.
    if (mode == 128)
        mode = 1;
    else if (mode == 192)
        mode = 2;
    else if (mode == 256)
        mode = 3;
    if (pwLen > kMaxPasswordLen) {
        if (verbose)
            log.LogError("Password too long");
        return false;
    }
    if (mode < 1 || mode > 3) {
        if (verbose)
            log.LogError("Bad mode");
        return false;
    }
    m_mode = static_cast<unsigned int>(mode);
    m_pwLen = pwLen;
    const unsigned int kl = keySize(mode);
    // Room for the largest case: two 32-byte keys and the two verifier bytes.
    unsigned char derived[66];
    // One derivation gives everything, cut in this order: AES key, HMAC key, verifier. With a
    // 16-byte key size these are bytes 0 to 15, 16 to 31 and 32 to 33 of 34.
    if (!ZipAes_derive_key(pw, pwLen, salt, saltSize(mode), kIterations, derived, 2 * kl + 2, log, verbose))
        return false;
    m_aes.setKeyLength(static_cast<int>(kl * 8));
    m_aes.setSecretKey2(derived, static_cast<int>(kl));
    m_aes.initCtrMode(0, log);
    // Counter, position and HMAC start afresh, so an object can be used for another entry after a
    // new init.
    std::memset(m_counter, 0, sizeof(m_counter));
    m_position = 16;
    ZipAes_hmac_sha1_begin(m_hmac);
    ZipAes_hmac_sha1_key(derived + kl, kl, m_hmac);
    verifier[0] = derived[2 * kl];
    verifier[1] = derived[2 * kl + 1];
    wipe(derived, sizeof(derived));
    if (verbose) {
        log.LogDataLong("key_length", static_cast<long>(kl * 8));
        log.LogDataHex("passwordVerifier", verifier, 2);
    }
    return true;
}

bool WinZipAes::_transformEncode(unsigned char* bytes, unsigned int n, LogBase& log)
{
    if (!bytes)
        return false;
    if (n == 0)
        return true;
    // Encrypts in place and leaves the counter and the place within the keystream block in the
    // members, so a piece need not be a multiple of 16 bytes.
    m_aes.inPlaceZipCtrEncryptOrDecrypt(bytes, n, m_counter, 8, m_keystream, m_position, log);
    // The MAC covers the encrypted bytes, so it has to come after the encryption.
    ZipAes_hmac_sha1_data(bytes, n, m_hmac);
    return true;
}

bool WinZipAes::_transformDecode(unsigned char* bytes, unsigned int n, LogBase& log)
{
    if (!bytes)
        return false;
    if (n == 0)
        return true;
    // The reverse order of encoding: the buffer is overwritten with plain text by the next step,
    // and the MAC needs the encrypted bytes.
    ZipAes_hmac_sha1_data(bytes, n, m_hmac);
    m_aes.inPlaceZipCtrEncryptOrDecrypt(bytes, n, m_counter, 8, m_keystream, m_position, log);
    return true;
}

bool WinZipAes::wzEncryptInit(XString& password, unsigned int keyBits, Output& out, ProgressMonitor* pm,
                              LogBase& log)
{
    LogContextExitor ctx(log, "wzEncryptInit");
    if (log.m_verbose)
        log.LogDataInt64("aesSaltLoc", out.ftell64());
    const int mode = modeForKeyBits(keyBits);
    const unsigned int sl = saltSize(mode);
    // Sized for the longest salt and filled whole; just the first sl bytes are written and used
    // for the keys.
    unsigned char salt[16];
    for (unsigned int i = 0; i < 4; ++i) {
        const uint32_t w = VornRand::randomUnsignedLong();
        std::memcpy(salt + 4 * i, &w, 4);
    }
    DataBuffer pw;
    pw.setSecure(true);
    passwordBytes(password, pw);
    // The salt goes out before the verifier because a reader needs it first to derive the keys.
    if (!out.writeUBytes(salt, sl, pm, log)) {
        log.LogError("Failed to write WZ AES salt to output.");
        return false;
    }
    unsigned char verifier[2];
    if (!fcrypt_init(mode, pw.getData2(), pw.getSize(), salt, verifier, log)) {
        log.LogError("WinZip AES encrypt initialization failed");
        return false;
    }
    if (log.m_verbose)
        log.LogDataHex("aesVerificationBytes", verifier, 2);
    return out.writeUBytes(verifier, 2, pm, log);
}

// Call it once, after the last piece has been encoded; the MAC lands directly behind the data.
bool WinZipAes::wzEncryptFinalize(Output& out, ProgressMonitor* pm, LogBase& log, bool verbose)
{
    unsigned char mac[kMacSize];
    ZipAes_hmac_sha1_end(mac, kMacSize, m_hmac);
    if (verbose)
        log.LogDataHex("wzAesMAC", mac, kMacSize);
    return out.writeUBytes(mac, kMacSize, pm, log);
}

bool WinZipAes::wzDecryptInit(DataSource& src, XString& password, unsigned int keyBits, ProgressMonitor* pm,
                              LogBase& log, bool& badPassword)
{
    LogContextExitor ctx(log, "wzDecryptInit");
    badPassword = false;
    const int mode = modeForKeyBits(keyBits);
    const unsigned int sl = saltSize(mode);
    if (log.m_verbose) {
        log.LogDataLong("mode", mode);
        log.LogDataLong("saltSize", static_cast<long>(sl));
    }
    DataBuffer pw;
    pw.setSecure(true);
    passwordBytes(password, pw);
    unsigned char salt[16];
    // A short read counts as a failure, since part of a salt would derive wrong keys.
    if (src.readBytes(reinterpret_cast<char*>(salt), sl, pm, log) != sl) {
        log.LogError("Failed to read salt value for AES decryption");
        return false;
    }
    unsigned char verifier[2];
    if (!fcrypt_init(mode, pw.getData2(), pw.getSize(), salt, verifier, log)) {
        log.LogError("WinZip AES decrypt initialization failed");
        return false;
    }
    unsigned char stored[2];
    if (src.readBytes(reinterpret_cast<char*>(stored), 2, pm, log) != 2) {
        log.LogError("Failed to read pwd verification for AES decryption");
        return false;
    }
    if (log.m_verbose)
        log.LogDataHex("aesVerificationBytes", stored, 2);
    // Only two bytes are compared, so about one wrong password in 65536 gets through;
    // wzDecryptFinalize() then finds the mismatch. badPassword lets the caller tell a wrong
    // password from a read or setup error.
    if (stored[0] != verifier[0] || stored[1] != verifier[1]) {
        log.LogError("Invalid password for WinZip AES decryption;");
        badPassword = true;
        return false;
    }
    return true;
}

// The plain text has already been handed out piece by piece by now, so on false the caller must
// discard it.
bool WinZipAes::wzDecryptFinalize(const unsigned char code[10], LogBase& log, bool verbose)
{
    unsigned char mac[kMacSize];
    ZipAes_hmac_sha1_end(mac, kMacSize, m_hmac);
    if (verbose) {
        log.LogDataHex("computedMAC", mac, kMacSize);
        log.LogDataHex("storedMAC", code, kMacSize);
    }
    // Constant time: the comparison must not tell how many bytes matched.
    unsigned char diff = 0;
    for (unsigned int i = 0; i < kMacSize; ++i)
        diff = static_cast<unsigned char>(diff | (mac[i] ^ code[i]));
    wipe(mac, sizeof(mac));
    if (diff != 0) {
        log.LogError("WZ AES authentication code mismatch.");
        return false;
    }
    return true;
}

bool WinZipAes::VerifyPassword(const unsigned char* data, unsigned int n, XString& password, int mode,
                               LogBase& log, bool& badPassword)
{
    badPassword = false;
    // An entry without data has no verifier to compare, so any password is accepted.
    if (data && n == 0)
        return true;
    if (!data || n < 20) {
        log.LogError("Not enough data for a WinZip AES entry (1)");
        return false;
    }
    // Expects a mode number here, not a key size: every value outside 1 to 3 is taken as 1.
    if (mode < 1 || mode > 3)
        mode = 1;
    // A separate object, so the check leaves no running decryption disturbed.
    WinZipAes aes;
    DataBuffer pw;
    pw.setSecure(true);
    passwordBytes(password, pw);
    unsigned char verifier[2];
    if (!aes.fcrypt_init(mode, pw.getData2(), pw.getSize(), data, verifier, log)) {
        log.LogError("WinZip AES decrypt initialization failed");
        return false;
    }
    const unsigned int sl = saltSize(mode);
    // The data starts with the salt, so the stored verifier sits right behind it at sl and sl + 1.
    if (data[sl] != verifier[0] || data[sl + 1] != verifier[1]) {
        log.LogError("Invalid password for WinZip AES decryption");
        badPassword = true;
        return false;
    }
    return true;
}
