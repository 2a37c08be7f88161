/*
 * Encrypts and decrypts buffers with Blowfish in ECB over little-endian halves: whole, in pieces,
 * or unpadded into a caller's buffer. The setters just store the key and its length; Initialize
 * turns them into the tables in m_core, and the one-shot, first-piece and unpadded paths run it
 * themselves. Later pieces reuse those tables, so a message's pieces must go through one object in
 * order, with no change of schedule between them. The raw blowfishEncode and blowfishDecode use
 * whatever schedule is in place, so their direct callers run Initialize first.
 */
#include "crypto/BlowFish.h"

#include <cstring>
#include <new>

#include "crypto/CipherResult.h"
#include "crypto/CryptHeader.h"
#include "crypto/HashBlocks.h"
#include "crypto/PassPhrase.h"
#include "frame/LogBase.h"

BlowFish::BlowFish() : m_keyLength(128), m_paddingScheme(0), m_byteSwapOnDecrypt(false)
{
    m_secretKey.setSecure(true);
}

// The key-dependent tables inside m_core are wiped by its own destructor.
BlowFish::~BlowFish() { m_secretKey.secureClear(); }

// Null means the object itself could not be allocated; a non-null object can still lack its
// tables, which m_core.ok() tells.
BlowFish* BlowFish::createNewObject() { return new (std::nothrow) BlowFish(); }

void BlowFish::setKeyLength(int bits)
{
    // 130 becomes 128, and 500 becomes 496 and then 448. The limits are multiples of 8 themselves,
    // so the result divides evenly into bytes.
    bits -= bits % 8;
    m_keyLength = bits < 40 ? 40 : (bits > 448 ? 448 : bits);
}

bool BlowFish::setSecretKey(const DataBuffer& key)
{
    m_secretKey.secureClear();
    return m_secretKey.append(key);
}

bool BlowFish::getSecretKey(DataBuffer& out)
{
    out.clear();
    return out.append(m_secretKey);
}

void BlowFish::setKeyByNullTerminated(const char* passPhrase)
{
    // The local copy is cleared once the key is stored. At the default 128 bits, Initialize takes
    // the first 16 of its 32 bytes.
    DataBuffer key;
    key.setSecure(true);
    PassPhrase::str2Key(passPhrase, key);
    setSecretKey(key);
    key.secureClear();
}

void BlowFish::Initialize()
{
    m_core.schedule(m_secretKey.getData2(), m_secretKey.getSize(), (unsigned)m_keyLength / 8);
}

unsigned int BlowFish::blowfishEncode(const unsigned char* in, unsigned char* out, unsigned int n)
{
    if (!in || !out || n == 0 || !m_core.ok()) return 0;
    const unsigned rounded = GetOutputLength(n);
    for (unsigned off = 0; off < rounded; off += 8) {
        unsigned char block[8] = {0};
        // For n = 13 the second block copies 5 bytes and keeps 3 zeros. Going through block also
        // lets in and out be the same memory, as a block is read in full before it is written.
        std::memcpy(block, in + off, n - off < 8 ? n - off : 8);
        uint32_t l = hashLoad32le(block), r = hashLoad32le(block + 4);
        m_core.encipher(l, r);
        for (int i = 0; i < 4; ++i) {
            out[off + i] = (unsigned char)(l >> (8 * i));
            out[off + 4 + i] = (unsigned char)(r >> (8 * i));
        }
    }
    return rounded;
}

void BlowFish::blowfishDecode(const unsigned char* in, unsigned char* out, unsigned int n)
{
    if (!in || !out || !m_core.ok()) return;
    // n = 20 decodes 16 bytes and leaves out[16..19] untouched.
    for (unsigned off = 0; off + 8 <= n; off += 8) {
        uint32_t l = hashLoad32le(in + off), r = hashLoad32le(in + off + 4);
        m_core.decipher(l, r);
        for (int i = 0; i < 4; ++i) {
            out[off + i] = (unsigned char)(l >> (8 * i));
            out[off + 4 + i] = (unsigned char)(r >> (8 * i));
        }
    }
}

// One piece of an encryption; only the last is padded (to 16 bytes). The
// caller's bytes are restored to their length before the call.
DataBuffer* BlowFish::encryptPiece(DataBuffer& in, bool first, bool last, int failurePoint, LogBase& log)
{
    const unsigned original = in.getSize();
    if (original == 0 || !m_core.ok()) return newCipherResult(0, failurePoint, log);
    if (last) in.padForEncryption(m_paddingScheme, 16);
    const unsigned n = in.getSize();
    // blowfishEncode writes whole blocks, up to 7 bytes past n: an unpadded piece of 13 bytes has
    // 16 written, and the 8 extra bytes make room for that.
    DataBuffer* out = newCipherResult(n + 8, failurePoint, log);
    if (out) {
        if (first) Initialize();
        blowfishEncode(in.getData2(), out->getData2(), n);
        // The result keeps the input's length: a tail a padding scheme left
        // unaligned is not part of it.
        out->setDataSize_CAUTION(n);
    }
    // Takes the padding off again, also when the result could not be allocated: 13 bytes padded to
    // 16 lose 3.
    in.shorten(in.getSize() - original);
    return out;
}

DataBuffer* BlowFish::decryptPiece(DataBuffer& in, bool first, bool last, int failurePoint, LogBase& log)
{
    const unsigned n = in.getSize();
    if (n == 0 || !m_core.ok()) return newCipherResult(0, failurePoint, log);
    DataBuffer* out = newCipherResult(n, failurePoint, log);
    if (!out) return nullptr;
    if (first) Initialize();
    // Whole blocks only: a trailing partial block is never read past its end.
    const unsigned whole = n & ~7u;
    blowfishDecode(in.getData2(), out->getData2(), whole);
    out->setDataSize_CAUTION(whole);
    if (last) {
        // The swap must precede the unpadding, which reads its count from the last byte: a final
        // word A B C D becomes D C B A, so the count is then taken from A.
        if (m_byteSwapOnDecrypt) out->byteSwap4321();
        // Always the scheme-0 rule: as many bytes as the last byte says.
        out->unpadAfterDecryption(0, 8, log);
    }
    return out;
}

DataBuffer* BlowFish::encrypt(DataBuffer& in, LogBase& log) { return encryptPiece(in, true, true, 1011, log); }
DataBuffer* BlowFish::decrypt(DataBuffer& in, LogBase& log) { return decryptPiece(in, true, true, 1012, log); }

// ECB carries nothing from block to block, so the pieces share just the schedule. Pieces before
// the last must be multiples of 8 bytes, as a partial block is not carried into the next call.
DataBuffer* BlowFish::encryptFirstChunk(DataBuffer& in, LogBase& log)
{
    return encryptPiece(in, true, false, 1008, log);
}

DataBuffer* BlowFish::encryptMiddleChunk(DataBuffer& in, LogBase& log)
{
    return encryptPiece(in, false, false, 1009, log);
}

DataBuffer* BlowFish::encryptLastChunk(DataBuffer& in, LogBase& log)
{
    return encryptPiece(in, false, true, 1010, log);
}

DataBuffer* BlowFish::decryptFirstChunk(DataBuffer& in, LogBase& log)
{
    return decryptPiece(in, true, false, 1013, log);
}

DataBuffer* BlowFish::decryptMiddleChunk(DataBuffer& in, LogBase& log)
{
    return decryptPiece(in, false, false, 1014, log);
}

DataBuffer* BlowFish::decryptLastChunk(DataBuffer& in, LogBase& log)
{
    return decryptPiece(in, false, true, 1015, log);
}

bool BlowFish::encrypt2(DataBuffer& in, DataBuffer& out, LogBase& log)
{
    // out is emptied before in is read, so the two must be different buffers.
    out.clear();
    const unsigned n = in.getSize();
    if (n == 0 || !m_core.ok()) return true;
    // The first test catches unsigned wrap-around: n = 0xFFFFFFF0 plus 40 would come out as 24.
    if (n + 40 < n || !out.ensureBuffer(n + 40)) {
        log.MemoryAllocFailed(1066, n + 32);
        return false;
    }
    Initialize();
    blowfishEncode(in.getData2(), out.getData2(), n);
    out.setDataSize_CAUTION(n);
    return true;
}

bool BlowFish::decrypt2(DataBuffer& in, DataBuffer& out, LogBase& log)
{
    out.clear();
    const unsigned n = in.getSize();
    if (n == 0 || !m_core.ok()) return true;
    if (n + 32 < n || !out.ensureBuffer(n + 32)) {
        log.MemoryAllocFailed(1067, n + 32);
        return false;
    }
    Initialize();
    blowfishDecode(in.getData2(), out.getData2(), n);
    out.setDataSize_CAUTION(n & ~7u);
    return true;
}

bool BlowFish::decrypt2_noUnpad(DataBuffer& in, DataBuffer& out, LogBase& log) { return decrypt2(in, out, log); }

void BlowFish::buildHeader(CryptHeader& h) { h.setFields(2, 0, m_keyLength); }

// A length from a header passes the same rounding and limits as one set directly, and takes effect
// at the next Initialize.
void BlowFish::setFromHeader(CryptHeader& h) { setKeyLength(h.keyLengthBits()); }
