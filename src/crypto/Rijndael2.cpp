/*
 * Runs AES over byte buffers in CBC, ECB and 1-bit CFB, plus two counter-mode stream functions.
 * Key bytes and length are stored first, and initRijndael then turns them into round keys for one
 * direction; the whole-message calls and the first-chunk calls do this themselves, while middle
 * and last chunks and the counter functions rely on an earlier set-up. Data then passes through a
 * byte-level call that checks state and returns a code, a block-level call that picks the mode,
 * and at the bottom either the AES-NI routines or the table code. Both paths use the same key
 * schedule, held once as words and once as bytes. The stored IV starts each whole message and
 * survives it, whereas chunked encryption replaces it with the chaining value handed in.
 */
#include "crypto/Rijndael2.h"

#include <cstring>
#include <new>

#include "crypto/AesNi.h"
#include "crypto/AesTables.h"
#include "crypto/CryptDefs.h"
#include "crypto/PassPhrase.h"
#include "frame/LogBase.h"

namespace {

const AesTables& T = g_aesTables;

// Big-endian regardless of the CPU: the bytes 01 02 03 04 become 0x01020304. The table lookups
// depend on row 0 of a column being in the top byte.
inline uint32_t load32(const unsigned char* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline void store32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Puts each of the four bytes through the S-box and leaves it in its own position; the rotation
// that some key-schedule words need is done by the caller.
inline uint32_t subWord(uint32_t w)
{
    return (static_cast<uint32_t>(T.sbox[w >> 24]) << 24) |
           (static_cast<uint32_t>(T.sbox[(w >> 16) & 0xFF]) << 16) |
           (static_cast<uint32_t>(T.sbox[(w >> 8) & 0xFF]) << 8) |
           static_cast<uint32_t>(T.sbox[w & 0xFF]);
}

// InvMixColumns of one round-key word: td[k][sbox[b]] is InvMixColumns of
// the byte b in row k.
inline uint32_t invMixWord(uint32_t w)
{
    return T.td[0][T.sbox[w >> 24]] ^ T.td[1][T.sbox[(w >> 16) & 0xFF]] ^
           T.td[2][T.sbox[(w >> 8) & 0xFF]] ^ T.td[3][T.sbox[w & 0xFF]];
}

// The volatile pointer makes every store count as observable, so the compiler cannot drop the
// clearing of a buffer that is about to go out of scope, as it may with a plain memset.
void wipe(void* p, size_t n)
{
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (n--) *v++ = 0;
}

// Room for n bytes plus the 32 spare bytes every result gets; false when
// the size would not fit in 32 bits or memory is short.
DataBuffer* newResult(unsigned n, int failurePoint, LogBase& log, DataBuffer* spare)
{
    unsigned want = n + 32;
    DataBuffer* db = nullptr;
    // Fails when the addition wrapped: n = 0xFFFFFFF0 gives want = 16, which is below n, so no
    // buffer is made and the call ends in the failure log.
    if (want > n) {
        db = DataBuffer::createNewObject();
        // Reuses the storage of an earlier result when it is large enough and owned by that
        // buffer. The contents are cleared and only the capacity is kept, which lets ensureBuffer
        // below succeed without growing it.
        if (db && spare && !spare->isBorrowed() && spare->getBufSize() >= want) {
            db->takeData(*spare);
            db->clear();
        }
        if (db && !db->ensureBuffer(want)) {
            delete db;
            db = nullptr;
        }
    }
    if (!db) log.MemoryAllocFailed(failurePoint, want);
    return db;
}

// A result with no data. Callers return it for empty input and for a refused operation, which
// keeps a null pointer for the case where memory ran out.
DataBuffer* newEmpty(int failurePoint, LogBase& log)
{
    DataBuffer* db = DataBuffer::createNewObject();
    if (!db) log.MemoryAllocFailed(failurePoint, 32);
    return db;
}

}  // namespace

// Nothing can be encrypted or decrypted through the checked calls until initRijndael sets ready.
// The rounds value given here is replaced by expandKey, which works it out from the key length.
Rijndael2::Rijndael2()
    : keyLength(256),
      rounds(10),
      ready(false),
      forEncryption(true),
      mode(0),
      paddingScheme(0),
      byteSwapOnDecrypt(false)
{
    std::memset(iv, 0, sizeof(iv));
    std::memset(roundKeys, 0, sizeof(roundKeys));
    std::memset(hwRoundKeys, 0, sizeof(hwRoundKeys));
    secretKey.setSecure(true);
}

// Clears the key, the IV and both copies of the schedule, since the key can be worked back from
// the round keys.
Rijndael2::~Rijndael2()
{
    secretKey.secureClear();
    wipe(iv, sizeof(iv));
    wipe(roundKeys, sizeof(roundKeys));
    wipe(hwRoundKeys, sizeof(hwRoundKeys));
}

// Returns null rather than throwing when the object itself cannot be allocated; the caller owns
// the result.
Rijndael2* Rijndael2::createNewObject()
{
    return new (std::nothrow) Rijndael2();
}

// ---------------------------------------------------------------- set-up

int Rijndael2::setKeyLength(int bits)
{
    // Rounds up to the next AES key size: 100 becomes 128, 160 becomes 192, and 193 or more
    // becomes 256. The schedule is not rebuilt here, so a new length takes effect at the next
    // initRijndael.
    if (bits >= 193)
        keyLength = 256;
    else if (bits <= 128)
        keyLength = 128;
    else
        keyLength = 192;
    return keyLength;
}

// Replaces the stored bytes but not the round keys: until initRijndael runs again, block calls go
// on using the previous key. Any size is accepted, and fitting it to the key length happens in
// initRijndael.
bool Rijndael2::setSecretKey(const DataBuffer& key)
{
    secretKey.secureClear();
    return secretKey.append(key);
}

bool Rijndael2::setSecretKey2(const unsigned char* key, int n)
{
    secretKey.secureClear();
    // A null or empty key counts as success and leaves the stored key empty.
    if (!key || n <= 0) return true;
    return secretKey.append(key, static_cast<unsigned>(n));
}

// The key bytes come from PassPhrase::str2Key, and the temporary copy is cleared once setSecretKey
// has taken them.
void Rijndael2::setKeyByNullTerminated(const char* passPhrase)
{
    DataBuffer key;
    key.setSecure(true);
    PassPhrase::str2Key(passPhrase, key);
    setSecretKey(key);
    key.secureClear();
}

// Hands back the bytes as they were stored, before the zero fill or truncation that initRijndael
// applies to its own copy.
bool Rijndael2::getSecretKey(DataBuffer& out)
{
    out.secureClear();
    return out.append(secretKey);
}

void Rijndael2::setIV(const DataBuffer& ivBytes)
{
    // Zeroing first means a short IV leaves no bytes of the previous one behind: 8 bytes given
    // fill iv[0..7], and iv[8..15] are 0. Bytes past the sixteenth are ignored.
    std::memset(iv, 0, sizeof(iv));
    unsigned n = ivBytes.getSize();
    if (n > 16) n = 16;
    if (n) std::memcpy(iv, ivBytes.getData2(), n);
}

// Unlike setIV this takes no size, so the pointer must have 16 readable bytes; null keeps the
// current IV.
void Rijndael2::setIV_16(const unsigned char* ivBytes)
{
    if (ivBytes) std::memcpy(iv, ivBytes, 16);
}

// Fills roundKeys and hwRoundKeys for the current keyLength and direction, reading keyLength / 8
// bytes of key. A 128-bit key gives nk = 4, 10 rounds and 44 words; 192 bits give 12 rounds and 52
// words; 256 bits give 14 rounds and 60 words.
void Rijndael2::expandKey(const unsigned char* key)
{
    const int nk = keyLength / 32;
    rounds = nk + 6;
    const int total = 4 * (rounds + 1);
    uint32_t* w = roundKeys;
    for (int i = 0; i < nk; ++i) w[i] = load32(key + 4 * i);
    for (int i = nk; i < total; ++i) {
        uint32_t temp = w[i - 1];
        // Every nk-th word is rotated by one byte, substituted and mixed with a round constant.
        // For a 256-bit key (nk = 8) the word halfway between, such as w[12], is substituted too,
        // but without rotation or constant.
        if (i % nk == 0)
            temp = subWord((temp << 8) | (temp >> 24)) ^ T.rcon[i / nk - 1];
        else if (nk > 6 && i % nk == 4)
            temp = subWord(temp);
        w[i] = w[i - nk] ^ temp;
    }
    if (!forEncryption) {
        // Equivalent inverse cipher: round keys in reverse order, with
        // InvMixColumns applied to all but the first and the last.
        for (int i = 0, j = total - 4; i < j; i += 4, j -= 4) {
            // Whole round keys trade places while the word order inside each stays the same. With
            // 44 words, words 0..3 swap with 40..43, then 4..7 with 36..39, and the middle key at
            // 20..23 stays where it is.
            for (int k = 0; k < 4; ++k) {
                uint32_t t = w[i + k];
                w[i + k] = w[j + k];
                w[j + k] = t;
            }
        }
        for (int i = 4; i < total - 4; ++i) w[i] = invMixWord(w[i]);
    }
    // The same schedule in byte order is what aesenc/aesdec take.
    for (int i = 0; i < total; ++i) store32(hwRoundKeys + 4 * i, w[i]);
}


// Makes the object ready for one direction in mode m, which must be 0 to 4. A mode in that range
// that is not CBC, ECB or CFB still gets its key schedule, as the counter functions need, but
// encryptBlocks refuses it with -1.
void Rijndael2::initRijndael(int m, bool encrypting, LogBase& /*log*/)
{
    unsigned char keyBlock[32];
    std::memset(keyBlock, 0, sizeof(keyBlock));
    // The stored key is cut at 32 bytes or filled up with zeros, so expandKey can read a full key
    // of any length. With keyLength 128 it uses just the first 16 bytes of this block.
    unsigned n = secretKey.getSize();
    if (n > 32) n = 32;
    if (n) std::memcpy(keyBlock, secretKey.getData2(), n);

    // Cleared before the checks, so a rejected mode leaves the object unusable instead of running
    // on the old schedule. The unsigned comparison also catches negative values: -1 becomes
    // 4294967295.
    ready = false;
    if (static_cast<unsigned>(m) > 4) {
        wipe(keyBlock, sizeof(keyBlock));
        return;
    }
    mode = m;
    forEncryption = encrypting;
    // Brings a keyLength that did not come through setKeyLength to a valid size, because expandKey
    // derives its word counts and loop bounds from it.
    if (keyLength != 128 && keyLength != 192 && keyLength != 256) setKeyLength(keyLength);
    expandKey(keyBlock);
    wipe(keyBlock, sizeof(keyBlock));
    ready = true;
}

// Counter mode encrypts the counter and XORs the result with the data, so both directions need the
// forward schedule.
void Rijndael2::initCtrMode(int m, LogBase& log)
{
    initRijndael(m, true, log);
}

// ---------------------------------------------------------------- one block

// Word cores: the state is four big-endian column words, so chained modes
// can keep it in registers between blocks.
static inline void encryptWords(const uint32_t* roundKeys, int rounds, uint32_t* st)
{
    const uint32_t* rk = roundKeys;
    uint32_t s0 = st[0] ^ rk[0];
    uint32_t s1 = st[1] ^ rk[1];
    uint32_t s2 = st[2] ^ rk[2];
    uint32_t s3 = st[3] ^ rk[3];
    const uint32_t* t0 = T.te[0];
    const uint32_t* t1 = T.te[1];
    const uint32_t* t2 = T.te[2];
    const uint32_t* t3 = T.te[3];
    // Each table lookup does SubBytes and MixColumns for one byte, and ShiftRows is in the choice
    // of columns: new column 0 takes its rows from s0, s1, s2, s3, and column 1 from s1, s2, s3,
    // s0. The u values are needed because each new column reads all four old ones.
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        uint32_t u0 = t0[s0 >> 24] ^ t1[(s1 >> 16) & 0xFF] ^ t2[(s2 >> 8) & 0xFF] ^
                      t3[s3 & 0xFF] ^ rk[0];
        uint32_t u1 = t0[s1 >> 24] ^ t1[(s2 >> 16) & 0xFF] ^ t2[(s3 >> 8) & 0xFF] ^
                      t3[s0 & 0xFF] ^ rk[1];
        uint32_t u2 = t0[s2 >> 24] ^ t1[(s3 >> 16) & 0xFF] ^ t2[(s0 >> 8) & 0xFF] ^
                      t3[s1 & 0xFF] ^ rk[2];
        uint32_t u3 = t0[s3 >> 24] ^ t1[(s0 >> 16) & 0xFF] ^ t2[(s1 >> 8) & 0xFF] ^
                      t3[s2 & 0xFF] ^ rk[3];
        s0 = u0;
        s1 = u1;
        s2 = u2;
        s3 = u3;
    }
    // The last AES round has no MixColumns, so it uses the plain S-box. By now rk points at the
    // words starting at 4 * rounds, the last round key.
    rk += 4;
    const uint8_t* S = T.sbox;
    st[0] = ((uint32_t)S[s0 >> 24] << 24) ^ ((uint32_t)S[(s1 >> 16) & 0xFF] << 16) ^
            ((uint32_t)S[(s2 >> 8) & 0xFF] << 8) ^ (uint32_t)S[s3 & 0xFF] ^ rk[0];
    st[1] = ((uint32_t)S[s1 >> 24] << 24) ^ ((uint32_t)S[(s2 >> 16) & 0xFF] << 16) ^
            ((uint32_t)S[(s3 >> 8) & 0xFF] << 8) ^ (uint32_t)S[s0 & 0xFF] ^ rk[1];
    st[2] = ((uint32_t)S[s2 >> 24] << 24) ^ ((uint32_t)S[(s3 >> 16) & 0xFF] << 16) ^
            ((uint32_t)S[(s0 >> 8) & 0xFF] << 8) ^ (uint32_t)S[s1 & 0xFF] ^ rk[2];
    st[3] = ((uint32_t)S[s3 >> 24] << 24) ^ ((uint32_t)S[(s0 >> 16) & 0xFF] << 16) ^
            ((uint32_t)S[(s1 >> 8) & 0xFF] << 8) ^ (uint32_t)S[s2 & 0xFF] ^ rk[3];
}

static inline void loadBlock(const unsigned char* p, uint32_t* w)
{
    w[0] = load32(p);
    w[1] = load32(p + 4);
    w[2] = load32(p + 8);
    w[3] = load32(p + 12);
}

static inline void storeBlock(unsigned char* p, const uint32_t* w)
{
    store32(p, w[0]);
    store32(p + 4, w[1]);
    store32(p + 8, w[2]);
    store32(p + 12, w[3]);
}

// Needs the forward schedule and does not check ready or forEncryption, so that is up to the
// caller. The table path loads the whole block before it stores anything, which lets in and out be
// the same.
void Rijndael2::encryptOneBlock(const unsigned char* in, unsigned char* out)
{
    if (aesNiUsable()) {
        aesNiEncryptBlock(hwRoundKeys, rounds, in, out);
        return;
    }
    uint32_t st[4];
    loadBlock(in, st);
    encryptWords(roundKeys, rounds, st);
    storeBlock(out, st);
}

// Mirror image of encryptWords with the rows shifted the other way: new column 0 takes its rows
// from s0, s3, s2, s1. It walks the keys forwards as well, which works because expandKey already
// reversed them and applied InvMixColumns to the inner ones. With a forward schedule the output
// would be garbage.
static inline void decryptWords(const uint32_t* roundKeys, int rounds, uint32_t* st)
{
    const uint32_t* rk = roundKeys;
    uint32_t s0 = st[0] ^ rk[0];
    uint32_t s1 = st[1] ^ rk[1];
    uint32_t s2 = st[2] ^ rk[2];
    uint32_t s3 = st[3] ^ rk[3];
    const uint32_t* t0 = T.td[0];
    const uint32_t* t1 = T.td[1];
    const uint32_t* t2 = T.td[2];
    const uint32_t* t3 = T.td[3];
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        uint32_t u0 = t0[s0 >> 24] ^ t1[(s3 >> 16) & 0xFF] ^ t2[(s2 >> 8) & 0xFF] ^
                      t3[s1 & 0xFF] ^ rk[0];
        uint32_t u1 = t0[s1 >> 24] ^ t1[(s0 >> 16) & 0xFF] ^ t2[(s3 >> 8) & 0xFF] ^
                      t3[s2 & 0xFF] ^ rk[1];
        uint32_t u2 = t0[s2 >> 24] ^ t1[(s1 >> 16) & 0xFF] ^ t2[(s0 >> 8) & 0xFF] ^
                      t3[s3 & 0xFF] ^ rk[2];
        uint32_t u3 = t0[s3 >> 24] ^ t1[(s2 >> 16) & 0xFF] ^ t2[(s1 >> 8) & 0xFF] ^
                      t3[s0 & 0xFF] ^ rk[3];
        s0 = u0;
        s1 = u1;
        s2 = u2;
        s3 = u3;
    }
    rk += 4;
    const uint8_t* S = T.invSbox;
    st[0] = ((uint32_t)S[s0 >> 24] << 24) ^ ((uint32_t)S[(s3 >> 16) & 0xFF] << 16) ^
            ((uint32_t)S[(s2 >> 8) & 0xFF] << 8) ^ (uint32_t)S[s1 & 0xFF] ^ rk[0];
    st[1] = ((uint32_t)S[s1 >> 24] << 24) ^ ((uint32_t)S[(s0 >> 16) & 0xFF] << 16) ^
            ((uint32_t)S[(s3 >> 8) & 0xFF] << 8) ^ (uint32_t)S[s2 & 0xFF] ^ rk[1];
    st[2] = ((uint32_t)S[s2 >> 24] << 24) ^ ((uint32_t)S[(s1 >> 16) & 0xFF] << 16) ^
            ((uint32_t)S[(s0 >> 8) & 0xFF] << 8) ^ (uint32_t)S[s3 & 0xFF] ^ rk[2];
    st[3] = ((uint32_t)S[s3 >> 24] << 24) ^ ((uint32_t)S[(s2 >> 16) & 0xFF] << 16) ^
            ((uint32_t)S[(s1 >> 8) & 0xFF] << 8) ^ (uint32_t)S[s0 & 0xFF] ^ rk[3];
}

// Needs the schedule built with encrypting set to false; like encryptOneBlock it leaves that check
// to its callers.
void Rijndael2::decryptOneBlock(const unsigned char* in, unsigned char* out)
{
    if (aesNiUsable()) {
        aesNiDecryptBlock(hwRoundKeys, rounds, in, out);
        return;
    }
    uint32_t st[4];
    loadBlock(in, st);
    decryptWords(roundKeys, rounds, st);
    storeBlock(out, st);
}

// ---------------------------------------------------------------- modes

// 1-bit CFB: one forward cipher call per bit; the shift register R takes
// the ciphertext bit at its low end.
void Rijndael2::cfbProcess(const unsigned char* in, unsigned nBlocks, unsigned char* out,
                           bool encrypting)
{
    unsigned char reg[16];
    unsigned char o[16];
    // Works on a copy, so the stored IV is unchanged and each call starts again from it. A message
    // split over two calls would therefore not chain on.
    std::memcpy(reg, iv, 16);
    for (unsigned b = 0; b < nBlocks; ++b) {
        unsigned char* blk = out + 16 * static_cast<size_t>(b);
        // The input block is moved to the output and then changed bit by bit in place, which lets
        // in and out be the same buffer.
        std::memmove(blk, in + 16 * static_cast<size_t>(b), 16);
        for (int bit = 0; bit < 128; ++bit) {
            // Bits are taken from the top of each byte down: bit 10 is in byte 1 under mask 0x20.
            // The input bit is read before the same position is overwritten, since decryption
            // needs it below as the ciphertext bit.
            const int idx = bit >> 3;
            const unsigned char mask = static_cast<unsigned char>(0x80 >> (bit & 7));
            const unsigned inBit = (blk[idx] & mask) ? 1u : 0u;
            // Just the top bit of the 16-byte output is used, so a block costs 128 cipher calls.
            // The register is encrypted in both directions, which is why CFB decryption needs the
            // forward schedule.
            encryptOneBlock(reg, o);
            const unsigned outBit = inBit ^ (o[0] >> 7);
            if (outBit)
                blk[idx] |= mask;
            else
                blk[idx] &= static_cast<unsigned char>(~mask);
            // Feedback is the ciphertext bit in either direction: the result when encrypting, the
            // input when decrypting. Then the 128-bit register moves left by one, each byte taking
            // the top bit of its right neighbour.
            const unsigned cBit = encrypting ? outBit : inBit;
            for (int i = 0; i < 15; ++i)
                reg[i] = static_cast<unsigned char>((reg[i] << 1) | (reg[i + 1] >> 7));
            reg[15] = static_cast<unsigned char>((reg[15] << 1) | cBit);
        }
    }
    wipe(o, sizeof(o));
    wipe(reg, sizeof(reg));
}

// Encrypts whole blocks in the stored mode from the stored IV (which is left
// alone). Returns 1, or -1 for a mode the block level does not run.
int Rijndael2::encryptBlocks(const unsigned char* in, unsigned nBlocks, unsigned char* out)
{
    if ((mode == CIPHER_MODE_CBC || mode == CIPHER_MODE_ECB) && aesNiUsable()) {
        if (mode == CIPHER_MODE_ECB) {
            aesNiEcbEncrypt(hwRoundKeys, rounds, in, out, nBlocks);
        } else {
            // The chaining value is passed as a local copy so that the iv member stays as it was
            // for the next message.
            unsigned char chain[16];
            std::memcpy(chain, iv, 16);
            aesNiCbcEncrypt(hwRoundKeys, rounds, chain, in, out, nBlocks);
        }
        return 1;
    }
    if (mode == CIPHER_MODE_CBC) {
        uint32_t chain[4], p[4];
        loadBlock(iv, chain);
        for (unsigned b = 0; b < nBlocks; ++b) {
            const size_t off = 16 * static_cast<size_t>(b);
            loadBlock(in + off, p);
            // chain holds the previous ciphertext block, or the IV at first; after the XOR it is
            // encrypted in place and becomes both the output and the next chaining value. The
            // plaintext is loaded before the store, so encrypting in place works.
            for (int k = 0; k < 4; ++k) chain[k] ^= p[k];
            encryptWords(roundKeys, rounds, chain);
            storeBlock(out + off, chain);
        }
        return 1;
    }
    if (mode == CIPHER_MODE_ECB) {
        for (unsigned b = 0; b < nBlocks; ++b) {
            const size_t off = 16 * static_cast<size_t>(b);
            encryptOneBlock(in + off, out + off);
        }
        return 1;
    }
    if (mode == CIPHER_MODE_CFB) {
        cfbProcess(in, nBlocks, out, true);
        return 1;
    }
    return -1;
}

// Returns 1 on success, 0 when there is no whole block to do, -5 when not initialized, -6 when set
// up for decryption and -1 for an unsupported mode. Bytes after the last whole block are ignored:
// for n = 40, 32 are encrypted and the other 8 positions of out are not written.
int Rijndael2::encryptBytes(const unsigned char* in, unsigned n, unsigned char* out,
                            LogBase& /*log*/)
{
    if (!ready) return -5;
    if (!forEncryption) return -6;
    if (!in || n == 0) return 0;
    const unsigned nBlocks = n / 16;
    if (nBlocks == 0) return 0;
    return encryptBlocks(in, nBlocks, out);
}

// The same operation with sizes in bits, returning the number of bits encrypted: 300 bits hold 2
// blocks, so the result is 256. Zero and negative codes pass through unchanged.
int Rijndael2::blockEncrypt(const unsigned char* in, int inBits, unsigned char* out,
                            LogBase& log)
{
    if (!ready) return -5;
    if (!forEncryption) return -6;
    if (!in || inBits <= 0) return 0;
    const unsigned nBlocks = static_cast<unsigned>(inBits) / 128;
    int rc = encryptBytes(in, nBlocks * 16, out, log);
    return rc > 0 ? static_cast<int>(nBlocks * 128) : rc;
}

int Rijndael2::encryptBytes2(const unsigned char* in, unsigned n, unsigned char* out,
                             DataBuffer& chain, bool keepStoredIv)
{
    // setIV takes the first 16 bytes, so a short chain is in effect filled with zeros: 5 bytes
    // plus the 16 appended give those 5 and 11 zeros. This changes the caller's buffer.
    if (chain.getSize() < 16) chain.appendCharN(0, 16);
    // The chaining value becomes the stored IV, even if a check below then fails. The last
    // ciphertext block is not written back to chain, so for CBC the caller must put it there
    // before the next chunk.
    if (!keepStoredIv) setIV(chain);
    if (!ready) return -5;
    if (!forEncryption) return -6;
    if (!in || n == 0) return 0;
    const unsigned nBlocks = n / 16;
    if (nBlocks == 0) return 0;
    if (mode != CIPHER_MODE_CBC && mode != CIPHER_MODE_ECB) return -1;
    return encryptBlocks(in, nBlocks, out);
}

int Rijndael2::blockEncrypt2(const unsigned char* in, int inBits, unsigned char* out,
                             DataBuffer& chain, bool keepStoredIv)
{
    // Rounds down to whole blocks, so 200 bits become 16 bytes and a successful call returns 128.
    const unsigned n = inBits > 0 ? (static_cast<unsigned>(inBits) / 128) * 16 : 0;
    int rc = encryptBytes2(in, inBits > 0 ? n : 0, out, chain, keepStoredIv);
    if (rc > 0) return static_cast<int>((n / 16) * 128);
    return rc;
}

// Decrypts whole blocks. start is the CBC chaining value; when chain is not
// null it receives the last ciphertext block (or the start value).
bool Rijndael2::decryptBlocks(const unsigned char* in, unsigned nBlocks, unsigned char* out,
                              unsigned char* chain, bool useStoredIv, bool allowCfb)
{
    // Starts from the stored IV when asked to or when there is no chain to read. This copy becomes
    // the new chaining value, so the iv member is not modified.
    unsigned char prev[16];
    std::memcpy(prev, (useStoredIv || !chain) ? iv : chain, 16);
    if ((mode == CIPHER_MODE_CBC || mode == CIPHER_MODE_ECB) && aesNiUsable()) {
        if (mode == CIPHER_MODE_CBC) {
            aesNiCbcDecrypt(hwRoundKeys, rounds, prev, in, out, nBlocks);
        } else {
            // The chain value of ECB is the last input block; read it
            // before an in-place decryption overwrites it.
            if (nBlocks) std::memcpy(prev, in + 16 * static_cast<size_t>(nBlocks - 1), 16);
            aesNiEcbDecrypt(hwRoundKeys, rounds, in, out, nBlocks);
        }
    } else if (mode == CIPHER_MODE_CBC) {
        uint32_t pv[4], ct[4], st[4];
        loadBlock(prev, pv);
        for (unsigned b = 0; b < nBlocks; ++b) {
            const size_t off = 16 * static_cast<size_t>(b);
            loadBlock(in + off, ct);  // read first: in and out may overlap
            // Decryption overwrites st, while ct must survive as the value to XOR into the next
            // block.
            for (int k = 0; k < 4; ++k) st[k] = ct[k];
            decryptWords(roundKeys, rounds, st);
            for (int k = 0; k < 4; ++k) {
                st[k] ^= pv[k];
                pv[k] = ct[k];
            }
            storeBlock(out + off, st);
        }
        storeBlock(prev, pv);
        wipe(st, sizeof(st));
    } else if (mode == CIPHER_MODE_ECB) {
        for (unsigned b = 0; b < nBlocks; ++b) {
            const size_t off = 16 * static_cast<size_t>(b);
            if (b + 1 == nBlocks) std::memcpy(prev, in + off, 16);
            decryptOneBlock(in + off, out + off);
        }
    } else if (mode == CIPHER_MODE_CFB && allowCfb) {
        // CFB starts from the iv member and does not touch prev, so the chaining interface would
        // not carry its state. decryptBytes2 therefore passes allowCfb as false.
        cfbProcess(in, nBlocks, out, false);
    } else {
        return false;
    }
    if (chain) std::memcpy(chain, prev, 16);
    return true;
}

bool Rijndael2::decryptBytes(const unsigned char* in, unsigned n, unsigned char* out,
                             unsigned& outBytes, LogBase& log)
{
    // Zeroed first so that each failure, and empty input, reports no output.
    outBytes = 0;
    if (!ready) {
        log.LogError("AES not initialized.");
        return false;
    }
    // CFB runs the forward cipher; the other modes need the inverse schedule.
    if (mode != CIPHER_MODE_CFB && forEncryption) {
        log.LogError("AES initialized for encryption, not decryption.");
        return false;
    }
    if (mode == CIPHER_MODE_CFB && !forEncryption) {
        log.LogError("AES CFB needs a key set up for encryption.");
        return false;
    }
    if (!in || n == 0) return true;
    if (mode != CIPHER_MODE_CBC && mode != CIPHER_MODE_ECB && mode != CIPHER_MODE_CFB) {
        log.LogError("AES invalid mode");
        log.LogDataLong("mode", mode);
        return false;
    }
    // A partial last block is dropped: 50 input bytes give outBytes = 48, and fewer than 16 give 0
    // with the call still succeeding. With no chain passed, each call starts from the stored IV.
    const unsigned nBlocks = n / 16;
    decryptBlocks(in, nBlocks, out, nullptr, true, true);
    outBytes = nBlocks * 16;
    return true;
}

bool Rijndael2::aesBlockDecrypt(const unsigned char* in, unsigned int inBits, unsigned char* out,
                                unsigned int& outBytes, LogBase& log)
{
    return decryptBytes(in, (inBits / 128) * 16, out, outBytes, log);
}

// Decrypts one chunk and leaves the last ciphertext block in chain, 16 bytes, ready for the next
// call. useStoredIv is meant for the first chunk, where chain holds nothing useful yet. CFB is
// refused.
bool Rijndael2::decryptBytes2(const unsigned char* in, unsigned n, unsigned char* out,
                              unsigned& outBytes, unsigned char* chain, bool useStoredIv,
                              LogBase& log)
{
    outBytes = 0;
    if (!ready) {
        log.LogError("AES not yet initialized.");
        return false;
    }
    if (forEncryption) {
        log.LogError("AES initialized for encryption, not decryption.");
        return false;
    }
    const unsigned nBlocks = n / 16;
    if (!in || nBlocks == 0) {
        // A first chunk without a whole block still puts the IV in chain, so the following chunk
        // starts from the right value.
        if (chain && useStoredIv) std::memcpy(chain, iv, 16);
        return true;
    }
    if (mode != CIPHER_MODE_CBC && mode != CIPHER_MODE_ECB) {
        log.LogError("Invalid AES mode");
        log.LogDataLong("mode", mode);
        return false;
    }
    decryptBlocks(in, nBlocks, out, chain, useStoredIv, false);
    outBytes = nBlocks * 16;
    return true;
}

bool Rijndael2::aesBlockDecrypt2(const unsigned char* in, unsigned int inBits,
                                 unsigned char* out, unsigned int& outBytes,
                                 unsigned char* chain, bool useStoredIv, LogBase& log)
{
    return decryptBytes2(in, (inBits / 128) * 16, out, outBytes, chain, useStoredIv, log);
}

// ---------------------------------------------------------------- one-shot

DataBuffer* Rijndael2::encrypt(const DataBuffer& in, LogBase& log)
{
    if (in.getSize() == 0) return newEmpty(1003, log);
    initRijndael(mode, true, log);
    // The input is read in place: its whole blocks go straight to the
    // output, and only the last partial block with its padding is built
    // aside (at most two blocks).
    const unsigned n = in.getSize();
    // For 37 input bytes, whole is 32 and the tail holds 5; a scheme that fills the block makes
    // the tail 16 bytes and padded 48.
    const unsigned whole = (n / 16) * 16;
    DataBuffer tail;
    tail.setSecure(true);
    if (!tail.append(in.getData2() + whole, n - whole) || !tail.padForEncryption(paddingScheme, 16)) {
        log.MemoryAllocFailed(1003, 32);
        return nullptr;
    }
    const unsigned tailBlocks = tail.getSize() / 16;
    const unsigned padded = whole + tailBlocks * 16;
    DataBuffer* out = newResult(padded, 1003, log, resultSpare);
    if (!out) return nullptr;
    int rc = 0;
    if (mode == CIPHER_MODE_CBC || mode == CIPHER_MODE_ECB) {
        // With no whole blocks rc is set to 1, the success code, so that the tail is still
        // encrypted below.
        rc = whole ? encryptBytes(in.getData2(), whole, out->getData2(), log) : 1;
        if (rc > 0 && tailBlocks) {
            // CBC chains on from the last whole block's ciphertext.
            unsigned char savedIv[16];
            std::memcpy(savedIv, iv, 16);
            // encryptBytes starts from the iv member, so the last ciphertext block is put there
            // for the tail and the real IV is restored afterwards. Without the restore, the next
            // message would start from this one's ciphertext.
            if (whole && mode == CIPHER_MODE_CBC) std::memcpy(iv, out->getData2() + whole - 16, 16);
            rc = encryptBytes(tail.getData2(), tailBlocks * 16, out->getData2() + whole, log);
            std::memcpy(iv, savedIv, 16);
        }
    } else {
        // Other modes carry state across the whole message: one pass over a
        // padded copy.
        DataBuffer work;
        work.setSecure(true);
        if (!work.ensureBuffer(padded) || !work.append(in.getData2(), whole) || !work.append(tail)) {
            delete out;
            log.MemoryAllocFailed(1003, padded);
            return nullptr;
        }
        rc = encryptBytes(work.getData2(), padded, out->getData2(), log);
    }
    if (rc > 0) {
        // Only whole blocks are ciphertext; a tail left by a scheme that adds
        // nothing is dropped rather than handed out unencrypted.
        out->setDataSize_CAUTION(padded);
        return out;
    }
    // The block level refused the job, for example because of the mode. The caller gets an empty
    // buffer here, and null when an allocation failed.
    delete out;
    return newEmpty(1003, log);
}

DataBuffer* Rijndael2::decrypt(const DataBuffer& in, LogBase& log)
{
    if (in.getSize() == 0) {
        log.LogInfo("Input data size is 0.");
        return newEmpty(1006, log);
    }
    // CFB decrypts with the forward cipher, so it asks for the encryption schedule; the other
    // modes get the inverse one. decryptBytes checks for the same pairing.
    initRijndael(mode, mode == CIPHER_MODE_CFB, log);
    const unsigned n = in.getSize();
    DataBuffer* out = newResult(n, 1006, log, resultSpare);
    if (!out) return nullptr;
    unsigned outBytes = 0;
    if (!decryptBytes(in.getData2(), n, out->getData2(), outBytes, log)) {
        log.LogError("AES decryption failed");
        delete out;
        return newEmpty(1006, log);
    }
    out->setDataSize_CAUTION(outBytes);
    if (outBytes) {
        // Swapping comes first because unpadding looks at the end of the data, and the padding
        // must be read from the bytes in their final order.
        if (byteSwapOnDecrypt) out->byteSwap4321();
        out->unpadAfterDecryption(paddingScheme, 16, log);
        // Logged but not treated as an error: a message that held nothing but padding also ends up
        // empty.
        if (out->getSize() == 0) {
            log.LogDataLong("outSizeBeforeUnpadding", static_cast<long>(outBytes));
            log.LogDataLong("outSizeAfterUnpadding", 0);
        }
    }
    return out;
}

bool Rijndael2::encrypt2(DataBuffer& in, DataBuffer& out, LogBase& log)
{
    if (in.getSize() == 0) return true;
    initRijndael(mode, true, log);
    // Padding is added to the caller's own buffer, so the exits below take it off again. in and
    // out must be different objects, because out is cleared before in is read.
    in.padForEncryption(paddingScheme, 16);
    const unsigned padded = in.getSize();
    out.clear();
    // The first test catches a sum that wrapped past 32 bits, which would otherwise ask for a tiny
    // buffer.
    if (padded + 32 < padded || !out.ensureBuffer(padded + 32)) {
        log.MemoryAllocFailed(1070, padded + 32);
        in.unpadAfterDecryption(paddingScheme, 16, log);
        return false;
    }
    int rc = encryptBytes(in.getData2(), padded, out.getData2(), log);
    in.unpadAfterDecryption(paddingScheme, 16, log);
    if (rc <= 0) {
        // The block level refused (counter modes, no key): report it rather
        // than hand back a buffer that was never written.
        log.LogError("AES encryption failed");
        out.clear();
        return false;
    }
    out.setDataSize_CAUTION((padded / 16) * 16);
    return true;
}

// Decrypts into a buffer the caller provides and leaves in unpadded and unchanged. Empty input
// succeeds without touching out, so earlier contents of out remain.
bool Rijndael2::decrypt2(DataBuffer& in, DataBuffer& out, LogBase& log)
{
    if (in.getSize() == 0) return true;
    initRijndael(mode, mode == CIPHER_MODE_CFB, log);
    const unsigned n = in.getSize();
    out.clear();
    if (n + 32 < n || !out.ensureBuffer(n + 32)) {
        log.MemoryAllocFailed(1071, n + 32);
        return false;
    }
    unsigned outBytes = 0;
    if (!decryptBytes(in.getData2(), n, out.getData2(), outBytes, log)) return false;
    out.setDataSize_CAUTION(outBytes);
    if (outBytes) {
        if (byteSwapOnDecrypt) out.byteSwap4321();
        out.unpadAfterDecryption(paddingScheme, 16, log);
    }
    return true;
}

// Like decrypt2, but the padding stays in the output and no byte swap is done, so the output size
// is the input size rounded down to 16.
bool Rijndael2::decrypt2_noUnpad(DataBuffer& in, DataBuffer& out, LogBase& log)
{
    if (in.getSize() == 0) return true;
    initRijndael(mode, mode == CIPHER_MODE_CFB, log);
    const unsigned n = in.getSize();
    out.clear();
    if (n + 32 < n || !out.ensureBuffer(n + 32)) {
        log.MemoryAllocFailed(1072, n + 32);
        return false;
    }
    unsigned outBytes = 0;
    bool ok = decryptBytes(in.getData2(), n, out.getData2(), outBytes, log);
    // Correct on failure too, since decryptBytes then leaves outBytes at 0 and out ends up empty.
    out.setDataSize_CAUTION(outBytes);
    return ok;
}

// ---------------------------------------------------------------- chunks

DataBuffer* Rijndael2::encryptFirstChunk(DataBuffer& in, LogBase& log)
{
    if (in.getSize() == 0) return newEmpty(1000, log);
    // The one key set-up of a chunked encryption: the middle and last calls reuse this schedule,
    // so the key, mode or direction must not be changed between them.
    initRijndael(mode, true, log);
    const unsigned n = in.getSize();
    DataBuffer* out = newResult(n, 1000, log, resultSpare);
    if (!out) return nullptr;
    DataBuffer scratch;
    // scratch merely fills the chain parameter; with keepStoredIv true the stored IV is the
    // starting value. Only whole blocks come out, and leftover bytes are not carried over: a
    // 20-byte chunk yields 16 bytes, so chunks before the last should be multiples of 16.
    if (encryptBytes2(in.getData2(), n, out->getData2(), scratch, true) > 0) {
        out->setDataSize_CAUTION((n / 16) * 16);
        return out;
    }
    delete out;
    return newEmpty(1000, log);
}

DataBuffer* Rijndael2::middleChunkCore(DataBuffer& in, DataBuffer& chain, int failurePoint,
                                       LogBase& log)
{
    const unsigned n = in.getSize();
    DataBuffer* out = newResult(n, failurePoint, log, resultSpare);
    if (!out) return nullptr;
    // Passing false copies chain over the stored IV. After a chunked message the original IV is
    // gone and must be set again before a new message.
    if (encryptBytes2(in.getData2(), n, out->getData2(), chain, false) > 0) {
        out->setDataSize_CAUTION((n / 16) * 16);
        return out;
    }
    delete out;
    return newEmpty(failurePoint, log);
}

DataBuffer* Rijndael2::encryptMiddleChunk(DataBuffer& in, DataBuffer& chain, LogBase& log)
{
    if (in.getSize() == 0) return newEmpty(1001, log);
    return middleChunkCore(in, chain, 1001, log);
}

// Pads the caller's buffer for the length of the call and then takes the padding off again. An
// empty last chunk returns early, so it produces no padding block.
DataBuffer* Rijndael2::encryptLastChunk(DataBuffer& in, DataBuffer& chain, LogBase& log)
{
    if (in.getSize() == 0) return newEmpty(1002, log);
    in.padForEncryption(paddingScheme, 16);
    DataBuffer* out = middleChunkCore(in, chain, 1002, log);
    in.unpadAfterDecryption(paddingScheme, 16, log);
    return out;
}

// Shared by the three decrypting chunk calls; first selects the stored IV as the starting value
// instead of chain. A refusal gives an empty buffer and a failed allocation gives null.
DataBuffer* Rijndael2::decryptChunkCore(DataBuffer& in, unsigned char* chain, bool first,
                                        int failurePoint, LogBase& log)
{
    const unsigned n = in.getSize();
    DataBuffer* out = newResult(n, failurePoint, log, resultSpare);
    if (!out) return nullptr;
    unsigned outBytes = 0;
    if (!decryptBytes2(in.getData2(), n, out->getData2(), outBytes, chain, first, log)) {
        delete out;
        return newEmpty(failurePoint, log);
    }
    out->setDataSize_CAUTION(outBytes);
    return out;
}

DataBuffer* Rijndael2::decryptFirstChunk(DataBuffer& in, unsigned char* chain, LogBase& log)
{
    if (in.getSize() == 0) return newEmpty(1007, log);
    // Sets up the inverse schedule for the whole chunk sequence; the middle and last calls do not
    // initialize again. In CFB mode the call ends with an empty buffer, because decryptBytes2 does
    // not accept that mode.
    initRijndael(mode, false, log);
    return decryptChunkCore(in, chain, true, 1007, log);
}

DataBuffer* Rijndael2::decryptMiddleChunk(DataBuffer& in, unsigned char* chain, LogBase& log)
{
    if (in.getSize() == 0) return newEmpty(1004, log);
    return decryptChunkCore(in, chain, false, 1004, log);
}

DataBuffer* Rijndael2::decryptLastChunk(DataBuffer& in, unsigned char* chain, LogBase& log)
{
    if (in.getSize() == 0) return newEmpty(1005, log);
    DataBuffer* out = decryptChunkCore(in, chain, false, 1005, log);
    // Padding sits at the end of the message, so it is removed here and left alone by the first
    // and middle calls.
    if (out && out->getSize()) {
        if (byteSwapOnDecrypt) out->byteSwap4321();
        out->unpadAfterDecryption(paddingScheme, 16, log);
    }
    return out;
}

// ---------------------------------------------------------------- counters

void Rijndael2::inPlaceSshCtrEncryptOrDecrypt(unsigned char* data, unsigned int n,
                                              unsigned char* counter, unsigned int counterLen,
                                              unsigned char* keystream, unsigned int& pos,
                                              LogBase& /*log*/)
{
    // counterLen is tested for zero but not otherwise used: the counter is treated as a full 16
    // bytes whatever it says.
    if (!data || counterLen == 0) return;
    sshCtrEncryptOrDecrypt(data, data, n, counter, keystream, pos);
}

// Encrypts and decrypts alike, given a forward schedule from initCtrMode. counter, keystream and
// pos belong to the caller and carry the stream from call to call, so data may be split anywhere.
// Starting at pos 0, 20 bytes use one full keystream block and 4 bytes of a second, leaving pos =
// 4 for the next call.
void Rijndael2::sshCtrEncryptOrDecrypt(const unsigned char* in, unsigned char* out, unsigned int n,
                                       unsigned char* counter, unsigned char* keystream, unsigned int& pos)
{
    if (!in || !out || n == 0 || !counter || !keystream) return;
    // Position 0 means that a new keystream block is due, so a pos of 16 or more is treated the
    // same way.
    unsigned p = pos < 16 ? pos : 0;
    unsigned i = 0;
    if (aesNiUsable()) {
        // The rest of the current keystream block, then whole blocks eight
        // at a time; the tail goes the byte way below.
        for (; i < n && p != 0; ++i, p = (p + 1) & 15) out[i] = in[i] ^ keystream[p];
        // A nonzero count implies p is 0, since the loop above stops early only at a block
        // boundary. The bulk call therefore starts on a fresh counter block.
        const unsigned whole = (n - i) / 16;
        if (whole) {
            aesNiCtrBigEndian(hwRoundKeys, rounds, counter, in + i, out + i, whole, keystream);
            i += whole * 16;
        }
    }
    for (; i < n; ++i) {
        if (p == 0) {
            // The counter is encrypted first and incremented afterwards, so the first keystream
            // block comes from the initial counter value itself. Between calls, counter holds the
            // value for the next block.
            encryptOneBlock(counter, keystream);
            // 128-bit big-endian increment, wrapping after all ones.
            for (int k = 15; k >= 0; --k)
                if (++counter[k] != 0) break;
        }
        out[i] = in[i] ^ keystream[p];
        p = (p + 1) & 15;
    }
    pos = p;
}

// Differs from the SSH variant in two ways: the counter is little-endian, and it is incremented
// before each block, so a counter starting at 0 first encrypts the value 1. The counter buffer
// must hold 16 bytes even if counterLen is smaller, because the whole block is encrypted.
void Rijndael2::inPlaceZipCtrEncryptOrDecrypt(unsigned char* data, unsigned int n,
                                              unsigned char* counter, unsigned int counterLen,
                                              unsigned char* keystream, unsigned int& pos,
                                              LogBase& /*log*/)
{
    if (!data || n == 0 || !counter || !keystream) return;
    const unsigned len = counterLen < 16 ? counterLen : 16;
    // Here 16 marks a used-up keystream block, and 0 means that a full block is waiting. A new
    // stream must therefore start with pos = 16; with 0 the first 16 bytes would be XORed with
    // whatever keystream already contains.
    unsigned p = pos < 16 ? pos : 16;
    unsigned i = 0;
    if (aesNiUsable()) {
        for (; i < n && p != 16; ++i, ++p) data[i] ^= keystream[p];
        const unsigned whole = (n - i) / 16;
        // Reached with p at 16 whenever whole is not zero, so the bulk call begins with the next
        // counter value, and the remainder below makes its own block.
        if (whole) {
            aesNiCtrLittleEndian(hwRoundKeys, rounds, counter, len, data + i, whole, keystream);
            i += whole * 16;
        }
    }
    for (; i < n; ++i) {
        if (p == 16) {
            // Little-endian increment over the first len bytes.
            for (unsigned k = 0; k < len; ++k)
                if (++counter[k] != 0) break;
            encryptOneBlock(counter, keystream);
            p = 0;
        }
        data[i] ^= keystream[p];
        ++p;
    }
    // After exactly 16 bytes of a new stream this is 16, not 0 as in the SSH variant, so the two
    // functions cannot share a saved position.
    pos = p;
}
