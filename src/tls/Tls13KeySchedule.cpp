/*
 * Runs the TLS 1.3 secret chain on HMAC: extraction condenses input into one hash-sized secret,
 * and labelled expansion turns a secret into the next salt, a traffic secret or a key. An object
 * moves forward through start, deriveHandshake, deriveApplication and deriveResumption in that
 * order, since each reads a secret its predecessor stored. The handshake and master secrets are
 * overwritten once the step that consumes them ends, so going back means calling start again.
 * finishedVerifyData, nextTrafficSecret and trafficKeys take their secret from the caller and need
 * only the object's hash size.
 */
#include "tls/Tls13KeySchedule.h"

#include <cstring>
#include <initializer_list>

#include "crypto/CryptoWipe.h"
#include "crypto/Hmac.h"
#include "crypto/Sha2.h"

bool Tls13KeySchedule::hkdfExtract(int bits, const unsigned char* salt, unsigned saltLen, const unsigned char* ikm,
                                   unsigned ikmLen, unsigned char* prk)
{
    // An absent salt is a string of hashLen zeros (RFC 5869 2.2).
    unsigned char zeros[kMaxHashLen] = { 0 };
    if (!salt || saltLen == 0) {
        salt = zeros;
        saltLen = hashLen(bits);
    }
    Sha2HmacKey k;
    if (!k.init(bits, salt, saltLen))
        return false;
    // A null ikm counts as an empty message, and zeros merely supplies a valid pointer. That
    // differs from hashLen zero bytes, which is why start passes such a block explicitly.
    k.mac(ikm ? ikm : zeros, ikm ? ikmLen : 0, prk);
    return true;
}

bool Tls13KeySchedule::hkdfExpand(int bits, const unsigned char* prk, unsigned prkLen, const unsigned char* info,
                                  unsigned infoLen, unsigned char* out, unsigned outLen)
{
    unsigned h = hashLen(bits);
    // The block counter is a single byte, so 255 blocks is the limit: 8160 bytes with SHA-256,
    // 12240 with SHA-384. The 1024 bound on info also sizes buf below, so the two must change
    // together.
    if (outLen > 255 * h || infoLen > 1024)
        return false;
    Sha2HmacKey k;
    if (!k.init(bits, prk, prkLen))
        return false;
    unsigned char t[kMaxHashLen];
    unsigned char buf[kMaxHashLen + 1024 + 1];
    unsigned tLen = 0;
    // Each round MACs the previous block, info and a counter starting at 1; the first round has no
    // previous block because tLen is still 0. With a 32-byte hash and outLen 80, the rounds copy
    // 32, 32 and 16 bytes.
    for (unsigned pos = 0, i = 1; pos < outLen; ++i) {
        std::memcpy(buf, t, tLen);
        if (infoLen)
            std::memcpy(buf + tLen, info, infoLen);
        buf[tLen + infoLen] = (unsigned char)i;
        k.mac(buf, tLen + infoLen + 1, t);
        tLen = h;
        unsigned n = outLen - pos < h ? outLen - pos : h;
        std::memcpy(out + pos, t, n);
        pos += n;
    }
    secureWipe(t, sizeof(t));
    secureWipe(buf, sizeof(buf));
    return true;
}

bool Tls13KeySchedule::expandLabel(int bits, const unsigned char* secret, unsigned secretLen, const char* label,
                                   const unsigned char* context, unsigned contextLen, unsigned char* out,
                                   unsigned outLen)
{
    // struct { uint16 length; opaque label<7..255> = "tls13 " + Label;
    // opaque context<0..255>; } HkdfLabel.
    unsigned l = (unsigned)std::strlen(label);
    if (l + 6 > 255 || contextLen > 255 || outLen > 0xFFFF)
        return false;
    // Holds the largest input the check above admits, 514 bytes, which is also below hkdfExpand's
    // limit on info.
    unsigned char info[2 + 1 + 255 + 1 + 255];
    unsigned n = 0;
    // The output length is part of the input, high byte first. Label "key" with outLen 16 and no
    // context gives 00 10, 09, "tls13 key", 00: 13 bytes.
    info[n++] = (unsigned char)(outLen >> 8);
    info[n++] = (unsigned char)outLen;
    info[n++] = (unsigned char)(6 + l);
    std::memcpy(info + n, "tls13 ", 6);
    n += 6;
    std::memcpy(info + n, label, l);
    n += l;
    info[n++] = (unsigned char)contextLen;
    if (contextLen)
        std::memcpy(info + n, context, contextLen);
    n += contextLen;
    return hkdfExpand(bits, secret, secretLen, info, n, out, outLen);
}

void Tls13KeySchedule::hash(int bits, const unsigned char* data, unsigned len, unsigned char* out)
{
    DataBuffer d;
    if (bits == 384)
        Sha2::calcSha384_bytes(data, len, d);
    else
        Sha2::calcSha256_bytes(data, len, d);
    std::memcpy(out, d.getData2(), hashLen(bits));
}

// Anything but 384 is stored as 256, the same rule hashLen(int) follows, so m_bits has just two
// possible values.
Tls13KeySchedule::Tls13KeySchedule(int bits) : m_bits(bits == 384 ? 384 : 256) { wipe(); }

Tls13KeySchedule::~Tls13KeySchedule() { wipe(); }

void Tls13KeySchedule::wipe()
{
    // The array elements decay to pointers here, so the size must be spelled out; sizeof(p) would
    // give the pointer's size. A new secret member has to be added to this list.
    for (unsigned char* p : { m_early, m_handshake, m_master, m_clientHandshakeSecret, m_serverHandshakeSecret,
                              m_clientAppSecret, m_serverAppSecret, m_resumptionSecret })
        secureWipe(p, kMaxHashLen);
}

// A null transcriptHash stands for the hash of an empty message, not for an empty context. The
// "derived" and "res binder" steps rely on this.
bool Tls13KeySchedule::deriveSecret(const unsigned char* secret, const char* label, const unsigned char* transcriptHash,
                                    unsigned char* out)
{
    unsigned char empty[kMaxHashLen];
    if (!transcriptHash) {
        static const unsigned char kNone = 0;
        hash(m_bits, &kNone, 0, empty);
        transcriptHash = empty;
    }
    return expandLabel(m_bits, secret, hashLen(), label, transcriptHash, hashLen(), out, hashLen());
}

void Tls13KeySchedule::start(const unsigned char* psk, unsigned pskLen)
{
    // The wipe comes before psk is read, so psk must not point into this object's own secret
    // buffers.
    wipe();
    unsigned char zeros[kMaxHashLen] = { 0 };
    if (!psk) {
        psk = zeros;
        pskLen = hashLen();
    }
    hkdfExtract(m_bits, nullptr, 0, psk, pskLen, m_early);
}

bool Tls13KeySchedule::binderKey(unsigned char* out) { return deriveSecret(m_early, "res binder", nullptr, out); }

// Needs start first. The && chain stops at the first failure, so on false some of the output
// secrets may not have been set.
bool Tls13KeySchedule::deriveHandshake(const unsigned char* shared, unsigned sharedLen, const unsigned char* helloHash)
{
    unsigned char derived[kMaxHashLen];
    bool ok = deriveSecret(m_early, "derived", nullptr, derived) &&
              hkdfExtract(m_bits, derived, hashLen(), shared, sharedLen, m_handshake) &&
              deriveSecret(m_handshake, "c hs traffic", helloHash, m_clientHandshakeSecret) &&
              deriveSecret(m_handshake, "s hs traffic", helloHash, m_serverHandshakeSecret);
    secureWipe(derived, sizeof(derived));
    return ok;
}

// Needs deriveHandshake first and works once per handshake, because m_handshake is overwritten at
// the end even on failure. The two handshake traffic secrets stay, so Finished values can still be
// computed from them afterwards.
bool Tls13KeySchedule::deriveApplication(const unsigned char* serverFinishedHash)
{
    unsigned char derived[kMaxHashLen];
    unsigned char zeros[kMaxHashLen] = { 0 };
    bool ok = deriveSecret(m_handshake, "derived", nullptr, derived) &&
              hkdfExtract(m_bits, derived, hashLen(), zeros, hashLen(), m_master) &&
              deriveSecret(m_master, "c ap traffic", serverFinishedHash, m_clientAppSecret) &&
              deriveSecret(m_master, "s ap traffic", serverFinishedHash, m_serverAppSecret);
    secureWipe(derived, sizeof(derived));
    secureWipe(m_handshake, kMaxHashLen);
    return ok;
}

bool Tls13KeySchedule::deriveResumption(const unsigned char* clientFinishedHash)
{
    bool ok = deriveSecret(m_master, "res master", clientFinishedHash, m_resumptionSecret);
    // Nothing later in the chain reads the master secret; ticketPsk works from m_resumptionSecret
    // alone.
    secureWipe(m_master, kMaxHashLen);
    return ok;
}

// baseKey must hold hashLen() bytes, and out receives as many. The label expansion gives a
// separate MAC key, so the traffic secret itself never keys this HMAC directly.
bool Tls13KeySchedule::finishedVerifyData(const unsigned char* baseKey, const unsigned char* transcriptHash,
                                          unsigned char* out)
{
    unsigned char fk[kMaxHashLen];
    if (!expandLabel(m_bits, baseKey, hashLen(), "finished", nullptr, 0, fk, hashLen()))
        return false;
    Sha2HmacKey k;
    bool ok = k.init(m_bits, fk, hashLen());
    if (ok)
        k.mac(transcriptHash, hashLen(), out);
    secureWipe(fk, sizeof(fk));
    return ok;
}

bool Tls13KeySchedule::ticketPsk(const unsigned char* nonce, unsigned nonceLen, unsigned char* out)
{
    // The nonce is the context, so tickets with different nonces get different PSKs from one
    // resumption secret. A nonce over 255 bytes is refused by expandLabel.
    return expandLabel(m_bits, m_resumptionSecret, hashLen(), "resumption", nonce, nonceLen, out, hashLen());
}

bool Tls13KeySchedule::nextTrafficSecret(unsigned char* secret)
{
    // Expanding into a temporary leaves the caller's secret unchanged on failure.
    unsigned char next[kMaxHashLen];
    bool ok = expandLabel(m_bits, secret, hashLen(), "traffic upd", nullptr, 0, next, hashLen());
    if (ok)
        std::memcpy(secret, next, hashLen());
    secureWipe(next, sizeof(next));
    return ok;
}

bool Tls13KeySchedule::trafficKeys(const unsigned char* secret, unsigned keyLen, unsigned char* key,
                                   unsigned char* iv12)
{
    // keyLen enters the expansion input, so a 16-byte key is not the start of the 32-byte key from
    // the same secret. If the second expansion fails, key has already been written.
    return expandLabel(m_bits, secret, hashLen(), "key", nullptr, 0, key, keyLen) &&
           expandLabel(m_bits, secret, hashLen(), "iv", nullptr, 0, iv12, 12);
}
