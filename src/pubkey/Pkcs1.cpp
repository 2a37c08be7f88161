#include "pubkey/Pkcs1.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "crypto/ConstTime.h"
#include "crypto/VornRand.h"
#include "crypto/vnHash.h"
#include "frame/LogBase.h"

namespace {

unsigned blockLen(unsigned modulusBits)
{
    return (modulusBits + 7) / 8;
}

void hashOf(const unsigned char* p, unsigned n, int hashId, DataBuffer& out)
{
    static const unsigned char kEmpty = 0;
    _vnHash::doHash(p ? p : &kEmpty, (int)n, hashId, out);
}

void xorInto(unsigned char* dst, const unsigned char* mask, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        dst[i] ^= mask[i];
}

// EMSA-PSS encodes into modBits - 1 bits, emLen = ceil((modBits - 1) / 8)
// bytes: one byte fewer than the modulus when it has 8m + 1 bits.
unsigned pssEmBits(unsigned modulusBits)
{
    return modulusBits ? modulusBits - 1 : 0;
}

// The bits of EM's first byte that lie within emBits; a wider EM (the
// k-byte layout of an 8m + 1-bit modulus) has none there.
unsigned char pssTopMask(unsigned emLen, unsigned emBits)
{
    unsigned clear = 8 * emLen - emBits;
    return (unsigned char)(clear >= 8 ? 0 : 0xFF >> clear);
}

// Whatever part of a decrypted block's padding is wrong, the caller learns
// this and nothing more: a message, a time or a branch that tells the
// checks apart is the oracle of Bleichenbacher's (v1.5) and Manger's
// (OAEP) attacks.
const char kBadPadding[] = "The decrypted block is not validly padded.";

// The message of a decoded block: the bytes of block[0..n) from start on,
// where start lies between minStart and n. It is copied out with every
// byte of the block's tail read alike, wherever it starts; only its length
// shows, as it does in the result.
bool appendMessage(const unsigned char* block, unsigned n, unsigned minStart, unsigned start, DataBuffer& out)
{
    DataBuffer tail;
    tail.setSecure();
    if (!tail.append(block + minStart, n - minStart))
        return false;
    ct::shiftDown(tail.getData2(), n - minStart, start - minStart);
    return out.append(tail.getData2(), n - start);
}

// EME-PKCS1-v1_5 decoding (RFC 8017 section 7.2.2) of a k-byte block,
// without a branch on its bytes until the one verdict: 00 02, at least 8
// non-zero bytes, 00, then the message, which may be empty (the 00 in the
// last byte).
bool decodeType2(const unsigned char* em, unsigned k, DataBuffer& out, LogBase& log)
{
    unsigned good = ct::isZero(em[0]) & ct::eq(em[1], 2);
    unsigned looking = ~0u, zeroIndex = 0;
    for (unsigned i = 2; i < k; ++i) {
        unsigned z = ct::isZero(em[i]);
        zeroIndex = ct::select(looking & z, i, zeroIndex);
        looking &= ~z;
    }
    good &= ~looking;
    good &= ~ct::lt(zeroIndex, 10);
    if (!ct::barrier(good)) {
        log.LogError(kBadPadding);
        return false;
    }
    return appendMessage(em, k, 11, zeroIndex + 1, out);
}

}  // namespace

bool Pkcs1::v1_5_encode(const unsigned char* msg, unsigned msgLen, int blockType, unsigned modulusBits,
                        DataBuffer& out, LogBase& log)
{
    out.clear();
    unsigned k = blockLen(modulusBits);
    if (msgLen + 11 > k) {
        log.LogError("PKCS v1.5 message length too large");
        log.LogDataLong("MessageLen", (long)msgLen);
        log.LogDataLong("ModulusLen", (long)k);
        return false;
    }
    out.appendChar(0);
    out.appendChar((unsigned char)blockType);
    unsigned psLen = k - msgLen - 3;
    if (blockType == 2) {
        if (!VornRand::randomNonZeroBytes2(psLen, out, log)) {
            out.clear();
            return false;
        }
    }
    else {
        out.appendCharN(0xFF, psLen);
    }
    out.appendChar(0);
    if (msgLen)
        out.append(msg, msgLen);
    return true;
}

bool Pkcs1::v1_5_decode(const unsigned char* block, unsigned blockLenIn, int blockType, unsigned modulusBits,
                        DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "Pkcs1_5_decode");
    if (!block || blockLenIn == 0) {
        log.LogError("PKCS v1.5 decode NULL input.");
        return false;
    }
    unsigned k = blockLen(modulusBits);
    if (blockType == 2) {
        if (blockLenIn > k || k < 11) {
            log.LogError("Invalid PKCS v1.5 decode length");
            log.LogDataLong("messageLen", (long)blockLenIn);
            log.LogDataLong("modulusLen", (long)k);
            return false;
        }
        // The block is the integer the RSA operation gave, without its
        // leading zero bytes: as EM it is those bytes behind zeros to k.
        DataBuffer em;
        em.setSecure();
        em.appendCharN(0, k - blockLenIn);
        em.append(block, blockLenIn);
        return decodeType2(em.getData2(), k, out, log);
    }
    // The RSA result comes without leading zero bytes: 00 02 ... arrives as
    // 02 ..., read as if the zero stood in front. A block shorter than 00,
    // the type, 7 bytes of padding and the 00 after it (a small number out
    // of the RSA operation) holds none.
    unsigned shift = block[0] != 0 ? 1 : 0;
    unsigned L = blockLenIn + shift;
    if (blockLenIn > k || k < 11 || L < 11) {
        log.LogError("Invalid PKCS v1.5 decode length");
        log.LogDataLong("messageLen", (long)blockLenIn);
        log.LogDataLong("modulusLen", (long)k);
        return false;
    }
    auto at = [&](unsigned pos) -> unsigned char {
        return pos < shift || pos >= L ? 0 : block[pos - shift];
    };
    unsigned kk = L < k ? L : k;
    unsigned psLen = 0;
    // A signature's block is public: it is logged when it is refused.
    if (blockType == 1 && (at(0) != 0 || at(1) != blockType)) {
        log.LogError("Invalid PKCS v1.5 block type.");
        log.LogDataHex("pkcsData", block, blockLenIn);
        return false;
    }
    if (blockType == 1) {
        unsigned pos = 2;
        while (pos < kk - 1 && at(pos) == 0xFF)
            ++pos;
        if (at(pos) != 0) {
            log.LogError("Invalid PKCS v1.5 PS separator");
            log.LogDataHex("pkcsData", block, blockLenIn);
            return false;
        }
        psLen = pos - 2;
        if (psLen <= 6) {
            log.LogError("ps_len is too short for PKCS1.5 padding.");
            log.LogDataHex("pkcsData", block, blockLenIn);
            return false;
        }
    }
    else {
        log.LogError("Invalid PKCS v1.5 block type.");
        log.LogDataHex("pkcsData", block, blockLenIn);
        return false;
    }
    unsigned msgLen = L - psLen - 3;
    if (msgLen == 0) {
        log.LogInfo("PKCS1.5 contains no data.");
        return true;
    }
    unsigned start = psLen + 3;  // in the view
    return out.append(block + (start - shift), msgLen);
}

bool Pkcs1::mgf1(int tag, int hashId, const unsigned char* seed, unsigned seedLen, unsigned maskLen,
                 DataBuffer& out, LogBase& log)
{
    out.clear();
    if (!seed || seedLen == 0 || maskLen == 0) {
        log.LogError("NULL input param in Mask Generation Function");
        log.LogDataLong("MgfError", tag);
        return false;
    }
    DataBuffer work;
    work.setSecure();
    if (!work.ensureBuffer(seedLen + 4) || !work.append(seed, seedLen)) {
        log.LogError("Memory error");
        log.LogDataLong("SeedLen", (long)seedLen);
        return false;
    }
    DataBuffer digest;
    for (uint32_t counter = 0; out.getSize() < maskLen; ++counter) {
        work.shorten(work.getSize() - seedLen);
        work.appendUint32_be(counter);
        _vnHash::doHash(work.getData2(), (int)work.getSize(), hashId, digest);
        unsigned take = maskLen - out.getSize();
        if (take > digest.getSize())
            take = digest.getSize();
        out.append(digest.getData2(), take);
    }
    return true;
}

bool Pkcs1::oaep_encode(const unsigned char* msg, unsigned msgLen, const unsigned char* label, unsigned labelLen,
                        unsigned modulusBits, int hashId, DataBuffer& out, LogBase& log)
{
    out.clear();
    if (!msg) {
        log.LogError("null input to OAEP encoder");
        return false;
    }
    unsigned k = blockLen(modulusBits);
    unsigned hLen = (unsigned)_vnHash::hashLen(hashId);
    if (k < 2 || k - 2 <= 2 * hLen) {
        log.LogError("Encoded message size too small given hash size in OAEP");
        log.LogDataLong("EncodedLen", (long)k);
        log.LogDataLong("HashLen", (long)hLen);
        return false;
    }
    if (msgLen > k - 2 * hLen - 2) {
        log.LogError("Message length too large for OAEP");
        log.LogDataLong("EncodedLen", (long)k);
        log.LogDataLong("HashLen", (long)hLen);
        log.LogDataLong("MessageLen", (long)msgLen);
        return false;
    }
    DataBuffer db;
    db.setSecure();
    hashOf(labelLen ? label : nullptr, labelLen, hashId, db);
    db.appendCharN(0, k - msgLen - 2 * hLen - 2);
    db.appendChar(1);
    if (msgLen)
        db.append(msg, msgLen);
    DataBuffer seed;
    seed.setSecure();
    if (!VornRand::randomBytes2(hLen, seed, log))
        return false;
    DataBuffer mask;
    mask.setSecure();
    if (!mgf1(100, hashId, seed.getData2(), hLen, db.getSize(), mask, log))
        return false;
    xorInto(db.getData2(), mask.getData2(), db.getSize());
    if (!mgf1(101, hashId, db.getData2(), db.getSize(), hLen, mask, log))
        return false;
    xorInto(seed.getData2(), mask.getData2(), hLen);
    out.appendChar(0);
    out.append(seed);
    out.append(db);
    if (out.getSize() != k) {
        log.LogError("OAEP encoding output size error");
        log.LogDataLong("OutputSize", (long)out.getSize());
        log.LogDataLong("ExpectedSize", (long)k);
        out.clear();
        return false;
    }
    return true;
}

bool Pkcs1::oaep_decode(const unsigned char* block, unsigned blockLenIn, const unsigned char* label,
                        unsigned labelLen, unsigned modulusBits, int hashId, DataBuffer& out, LogBase& log)
{
    unsigned k = blockLen(modulusBits);
    unsigned hLen = (unsigned)_vnHash::hashLen(hashId);
    if (!block || !(k >= 2 && 2 * hLen < k - 2) || blockLenIn != k) {
        log.LogError("Invalid OAEP hash / message size");
        log.LogDataLong("MessageLen", (long)blockLenIn);
        log.LogDataLong("HashLen", (long)hLen);
        log.LogDataLong("ModulusLen", (long)k);
        return false;
    }
    DataBuffer seed, db, mask;
    seed.setSecure();
    db.setSecure();
    mask.setSecure();
    seed.append(block + 1, hLen);
    db.append(block + 1 + hLen, k - hLen - 1);
    if (!mgf1(104, hashId, db.getData2(), db.getSize(), hLen, mask, log))
        return false;
    xorInto(seed.getData2(), mask.getData2(), hLen);
    if (!mgf1(105, hashId, seed.getData2(), hLen, db.getSize(), mask, log))
        return false;
    xorInto(db.getData2(), mask.getData2(), db.getSize());
    DataBuffer lHash;
    hashOf(labelLen ? label : nullptr, labelLen, hashId, lHash);
    // RFC 8017 section 7.1.2 step 3g: the leading zero byte, lHash and the
    // 0x01 after the zero padding fold into one flag, read without a branch
    // on the block's bytes.
    const unsigned char* d = db.getData2();
    unsigned dbLen = db.getSize();
    unsigned good = ct::isZero(block[0]) & ct::memEq(d, lHash.getData2(), hLen);
    unsigned looking = ~0u, oneIndex = 0, stray = 0;
    for (unsigned i = hLen; i < dbLen; ++i) {
        unsigned isOne = ct::eq(d[i], 1);
        unsigned isZero = ct::isZero(d[i]);
        oneIndex = ct::select(looking & isOne, i, oneIndex);
        stray |= looking & ~isOne & ~isZero;
        looking &= ~isOne;
    }
    good &= ~stray & ~looking;
    if (!ct::barrier(good)) {
        log.LogError(kBadPadding);
        return false;
    }
    return appendMessage(d, dbLen, hLen + 1, oneIndex + 1, out);
}

bool Pkcs1::pss_encode(const unsigned char* mHash, unsigned mHashLen, int hashId, unsigned modulusBits,
                       DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "pss_encode");
    out.clear();
    if (!mHash || mHashLen == 0) {
        log.LogError("Null or zero-length input to PSS encoder");
        return false;
    }
    unsigned k = blockLen(modulusBits);
    unsigned emBits = pssEmBits(modulusBits);
    unsigned emLen = blockLen(emBits);
    log.LogDataLong("emLen", (long)emLen);
    unsigned hLen = (unsigned)_vnHash::hashLen(hashId);
    unsigned sLen = hLen;
    unsigned room = emLen - hLen - 2;  // wraps when emLen < hLen + 2
    if (room < sLen)
        sLen = room;
    log.LogDataLong("autoSelectedSaltLen", (long)sLen);
    if (emLen < sLen || emLen < hLen + sLen + 2) {
        log.LogError("Invalid size(s) in PSS encoding");
        log.LogDataLong("emLen", (long)emLen);
        log.LogDataLong("hLen", (long)hLen);
        return false;
    }
    DataBuffer salt;
    if (sLen && !VornRand::randomBytes2(sLen, salt, log))
        return false;
    DataBuffer mPrime, h;
    mPrime.appendCharN(0, 8);
    mPrime.append(mHash, mHashLen);
    mPrime.append(salt);
    _vnHash::doHash(mPrime.getData2(), (int)mPrime.getSize(), hashId, h);
    DataBuffer db;
    db.appendCharN(0, emLen - sLen - hLen - 2);
    db.appendChar(1);
    db.append(salt);
    DataBuffer mask;
    if (!mgf1(106, hashId, h.getData2(), h.getSize(), emLen - hLen - 1, mask, log))
        return false;
    xorInto(db.getData2(), mask.getData2(), db.getSize());
    db.getData2()[0] &= pssTopMask(emLen, emBits);
    // The k-byte block: EM behind the zero byte a modulus of 8m + 1 bits
    // has in front of it.
    out.appendCharN(0, k - emLen);
    out.append(db);
    out.append(h);
    out.appendChar(0xBC);
    return true;
}

namespace {

// EMSA-PSS-VERIFY (RFC 8017 section 9.1.2) from step 6 on: em of emLen
// bytes (at least hLen + 2, ending in 0xBC) holding emBits bits.
// wantSaltLen >= 0: the salt must have exactly that length.
bool pssVerifyEm(const unsigned char* mHash, unsigned hLen, const unsigned char* em, unsigned emLen, unsigned emBits,
                 int hashId, bool& verified, LogBase& log, int wantSaltLen = -1)
{
    verified = false;
    // The data block only needs room for its 0x01 byte: with SHA-512 on a
    // 1024-bit key it is 63 bytes, shorter than the hash.
    unsigned maskedLen = emLen - hLen - 1;
    if (maskedLen < 1) {
        log.LogError("maskedLen is less than hLen+1");
        return false;
    }
    const unsigned char* h = em + maskedLen;
    unsigned char mask = pssTopMask(emLen, emBits);
    if (em[0] & ~mask) {
        log.LogError("Invalid PSS encoded message content (2)");
        return false;
    }
    DataBuffer db;
    if (!Pkcs1::mgf1(107, hashId, h, hLen, maskedLen, db, log))
        return false;
    xorInto(db.getData2(), em, maskedLen);
    db.getData2()[0] &= mask;
    unsigned pos = 0;
    while (pos < maskedLen && db.getData2()[pos] == 0)
        ++pos;
    if (pos == maskedLen) {
        log.LogError("Invalid PSS encoded message content (3)");
        return false;
    }
    if (db.getData2()[pos] != 1) {
        log.LogError("Invalid PSS encoded message content (4)");
        log.LogDataHex("DB", db.getData2(), db.getSize());
        return false;
    }
    ++pos;
    unsigned sLen = maskedLen - pos;
    log.LogDataLong("autoRecoveredSaltLen", (long)sLen);
    if (wantSaltLen >= 0 && sLen != (unsigned)wantSaltLen) {
        log.LogError("The PSS salt does not have the required length.");
        log.LogDataLong("requiredSaltLen", wantSaltLen);
        return false;
    }
    DataBuffer mPrime, hPrime;
    mPrime.appendCharN(0, 8);
    mPrime.append(mHash, hLen);
    if (sLen)
        mPrime.append(db.getData2() + pos, sLen);
    _vnHash::doHash(mPrime.getData2(), (int)mPrime.getSize(), hashId, hPrime);
    if (hPrime.getSize() == hLen && std::memcmp(hPrime.getData2(), h, hLen) == 0) {
        log.LogInfo("Success: PSS encoding is OK and hashes match.");
        verified = true;
        return true;
    }
    log.LogError("PSS encoding is OK, but hashes do not match");
    log.LogDataHex("Hprime", hPrime.getData2(), hPrime.getSize());
    log.LogDataHex("H", h, hLen);
    return true;
}

}  // namespace

bool Pkcs1::pss_decode(const unsigned char* mHash, unsigned mHashLen, const unsigned char* block, unsigned size,
                       int hashId, unsigned modulusBits, bool& verified, LogBase& log)
{
    verified = false;
    if (!mHash) {
        log.LogError("mHash is null");
        return false;
    }
    if (mHashLen == 0) {
        log.LogError("hLen is zero");
        return false;
    }
    if (!block) {
        log.LogError("EM is null");
        return false;
    }
    if (size == 0) {
        log.LogError("emLen is zero");
        return false;
    }
    unsigned hLen = mHashLen;
    if ((unsigned)_vnHash::hashLen(hashId) != mHashLen) {
        log.LogError("Incorrect hash algorithm for PSS verify.");
        log.LogDataLong("hashAlg", hashId);
        log.LogDataLong("hashLen", (long)mHashLen);
        return false;
    }
    unsigned emBits = pssEmBits(modulusBits);
    unsigned emLen = blockLen(emBits);
    if (mHashLen + 2 > size || mHashLen + 2 > emLen) {
        log.LogError("Inconsistent PSS verify params.");
        log.LogDataLong("emLen", (long)size);
        log.LogDataLong("hLen", (long)mHashLen);
        return false;
    }
    if (block[size - 1] != 0xBC) {
        log.LogInfo("Reversing signature bytes...");
        if (block[0] == 0xBC)
            return false;
        log.LogError("Invalid PSS encoded message content (1)");
        return false;
    }
    // EM is the last emLen bytes of the block (the RSA result with zeros in
    // front up to k bytes); any byte before them is zero.
    DataBuffer em;
    if (size < emLen)
        em.appendCharN(0, emLen - size);
    unsigned lead = size > emLen ? size - emLen : 0;
    for (unsigned i = 0; i < lead; ++i) {
        if (block[i] != 0) {
            log.LogError("Invalid PSS encoded message content (2)");
            return false;
        }
    }
    em.append(block + lead, size - lead);
    // A modulus of 8m + 1 bits: the k-byte layout (EM in all k bytes, its
    // first byte cleared) is read too, so that signatures already made in
    // it keep verifying. Its verdict stands when it matches, or when the
    // block is well-formed in it alone.
    if (modulusBits % 8 == 1 && size == emLen + 1) {
        LogNull quiet;
        bool whole = false, standard = false;
        if (pssVerifyEm(mHash, hLen, block, size, emBits, hashId, whole, quiet) &&
            (whole || !pssVerifyEm(mHash, hLen, em.getData2(), emLen, emBits, hashId, standard, quiet)))
            return pssVerifyEm(mHash, hLen, block, size, emBits, hashId, verified, log);
    }
    return pssVerifyEm(mHash, hLen, em.getData2(), emLen, emBits, hashId, verified, log);
}

bool Pkcs1::pss_verify_exact(const unsigned char* mHash, unsigned mHashLen, const unsigned char* block,
                             unsigned size, int hashId, unsigned modulusBits, unsigned saltLen, LogBase& log)
{
    const unsigned emBits = pssEmBits(modulusBits);
    const unsigned emLen = blockLen(emBits);
    if (!mHash || !block || mHashLen == 0 || (unsigned)_vnHash::hashLen(hashId) != mHashLen || size < emLen ||
        emLen < mHashLen + saltLen + 2) {
        log.LogError("Inconsistent PSS verify params.");
        return false;
    }
    // The RSA result is k bytes; EM is its last emLen, any byte before zero.
    const unsigned lead = size - emLen;
    unsigned char nonzero = 0;
    for (unsigned i = 0; i < lead; ++i)
        nonzero |= block[i];
    if (nonzero || block[size - 1] != 0xBC) {
        log.LogError("Invalid PSS encoded message content (1)");
        return false;
    }
    bool verified = false;
    return pssVerifyEm(mHash, mHashLen, block + lead, emLen, emBits, hashId, verified, log, (int)saltLen) && verified;
}
