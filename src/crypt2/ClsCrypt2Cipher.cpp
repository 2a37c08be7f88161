// The cipher core of the Crypt2 object: the two dispatchers with their
// warnings and chunk rule, counter mode, the one-shot and chunk functions
// over the engines, and the stream encryption of PKCS#7 envelopes.
#include <cstring>
#include <memory>
#include <new>

#include "crypt2/ClsCrypt2.h"
#include "crypto/BlowFish.h"
#include "crypto/BlowFish2.h"
#include "crypto/CryptDefs.h"
#include "crypto/CryptoWipe.h"
#include "crypto/Pkcs5.h"
#include "crypto/Rijndael2.h"
#include "crypto/TwoFish.h"
#include "crypto/VornArc4.h"
#include "crypto/VornDes.h"
#include "crypto/VornRc2.h"
#include "frame/LogBase.h"
#include "io/DataSource.h"
#include "io/Output.h"

namespace {

// The place of a piece in its stream, handed to the chunk functions as which. kFirst keys and
// configures the engine, the other two reuse the engine held since then, and kLast is where the
// caller's padding scheme comes into play.
enum { kFirst = 0, kMiddle = 1, kLast = 2 };

// Gives the caller a buffer of its own to delete, as an engine would, so the results of algorithm
// none need no special ownership rule. A failed allocation or append gives nullptr, which callers
// report as failure.
DataBuffer* copyOf(const DataBuffer& data)
{
    DataBuffer* out = DataBuffer::createNewObject();
    if (out && !out->append(data)) {
        delete out;
        out = nullptr;
    }
    return out;
}

// An empty buffer is a success with no bytes to give. nullptr is the failure value throughout
// these functions, so the two must not be exchanged.
DataBuffer* emptyBuffer() { return DataBuffer::createNewObject(); }

// Says which algorithms may run as a stream; chunkRule gives the others one-shot treatment
// whatever FirstChunk and LastChunk say. The range test rests on the numeric values of the
// CRYPT_ALG ids, so adding or renumbering an id changes the answer here.
bool isChunkable(int id) { return id >= 2 && id <= 9 && id != CRYPT_ALG_NONE; }

// The block the padding schemes fill: 16 for AES, Twofish and the legacy
// Blowfish (which pads to 16 although its cipher block is 8), else 8.
unsigned padBlockOf(int id)
{
    return (id == CRYPT_ALG_AES || id == CRYPT_ALG_TWOFISH || id == CRYPT_ALG_BLOWFISH_OLD) ? 16 : 8;
}

// The unit a stream's pieces are cut to: the padding block, so that the
// legacy Blowfish (which pads every piece to 16 bytes) gives the one-shot
// bytes too; 1 for RC4.
unsigned chunkBlockOf(int id) { return id == CRYPT_ALG_ARC4 ? 1 : padBlockOf(id); }

// Schemes whose last byte tells the padding's length, so that a wrong key
// or a damaged cipher text shows on decryption.
bool paddingIsChecked(long long scheme) { return scheme == PAD_SCHEME_PKCS || scheme == PAD_SCHEME_FIPS81; }

// Engines decrypt with this scheme when the object checks the padding
// itself: nothing is removed.
const int kNoUnpad = PAD_SCHEME_ZEROS;

// Removes checked padding: PKCS#7 needs every padding byte equal to the
// count, FIPS 81 only the count byte; either count must lie within 1..b and
// the data.
bool stripCheckedPadding(DataBuffer& out, long long scheme, unsigned b, LogBase& log)
{
    const unsigned n = out.getSize();
    const unsigned char* p = out.getData2();
    // An empty buffer yields a count of 0, which the range test refuses, so the last byte is read
    // only when there is one.
    unsigned pad = n ? p[n - 1] : 0;
    // The bound by n matters as well as the one by b: without it n - pad below could wrap around
    // and the loop would start far outside the data.
    bool ok = pad >= 1 && pad <= b && pad <= n;
    if (ok && scheme == PAD_SCHEME_PKCS) {
        // With n = 32 and a last byte of 5, bytes 27 to 31 must all be 5, and the shorten below
        // then leaves 27 bytes.
        for (unsigned i = n - pad; i < n; ++i)
            if (p[i] != pad) {
                ok = false;
                break;
            }
    }
    if (!ok) {
        log.LogError("The padding of the decrypted data is not valid: the key, IV or cipher text is wrong.");
        log.LogDataInt64("paddingScheme", scheme);
        // What was decrypted with a wrong key or from damaged data is wiped here, before the
        // caller deletes the buffer, so none of it reaches the application.
        out.secureClear();
        return false;
    }
    out.shorten(pad);
    return true;
}

bool wholeBlocks(unsigned n, unsigned block, LogBase& log)
{
    // A block of 0 or 1 accepts every length, which also keeps the remainder from dividing by
    // zero. Zero bytes pass too, so callers decide themselves what empty cipher text means.
    if (block <= 1 || n % block == 0) return true;
    log.LogError("The cipher text is not a whole number of blocks.");
    log.LogDataLong("blockSize", (long)block);
    log.LogDataLong("numBytes", (long)n);
    return false;
}

// The settings one engine is keyed and configured from.
struct Setup {
    // Counted in bits; the RC2 and RC4 set-ups divide by 8 for engines that want bytes.
    int keyLength;
    int mode;
    int rc2Effective;
    // Either the caller's scheme or kNoUnpad, the latter when the padding is handled outside the
    // engine or the piece is not the last of its stream.
    int padding;
    bool byteSwap;
    // When false, the IV of the engine is left as it is, except for DES, which is told to clear
    // it.
    bool hasIV;
    // Both buffers are references: they must outlive the set-up call. The functions that fill a
    // Setup wipe the key once the engine has done its work, so a Setup must not be kept for later
    // use.
    DataBuffer& key;
    DataBuffer& iv;
};

void setUpAes(Rijndael2& aes, const Setup& s)
{
    aes.setKeyLength(s.keyLength);
    aes.setSecretKey(s.key);
    aes.mode = s.mode;
    if (s.hasIV) aes.setIV(s.iv);
    aes.paddingScheme = s.padding;
    aes.byteSwapOnDecrypt = s.byteSwap;
}

void setUpBlowfishOld(BlowFish& bf, const Setup& s)
{
    // This engine is given neither the mode nor the IV, so those two settings do not reach the
    // legacy Blowfish, and its chunk calls accordingly take no chain block.
    bf.setKeyLength(s.keyLength);
    bf.setSecretKey(s.key);
    bf.setPadding(s.padding);
    bf.setByteSwap(s.byteSwap);
}

void setUpTwofish(TwoFish& tf, const Setup& s)
{
    tf.setKeyLength(s.keyLength);
    tf.setSecretKey(s.key);
    if (s.mode == CIPHER_MODE_ECB)
        tf.setModeECB();
    else
        tf.setModeCBC();
    if (s.hasIV) tf.setIV(s.iv);
    tf.setPadding(s.padding);
    tf.setByteSwap(s.byteSwap);
}

void setUpBlowfish2(BlowFish2& bf, const Setup& s)
{
    bf.setKeyLength(s.keyLength);
    bf.setSecretKey(s.key);
    if (s.mode == CIPHER_MODE_CFB)
        bf.setModeCFB();
    else if (s.mode == CIPHER_MODE_ECB)
        bf.setModeECB();
    else
        bf.setModeCBC();
    if (s.hasIV) bf.setIV(s.iv);
    bf.setPadding(s.padding);
    bf.Initialize();
}

void setUpDes(VornDes& des, const Setup& s, LogBase& log)
{
    des.PrepareKey(s.key, s.keyLength, log);
    // The engine numbers its modes itself: 2 for CFB, 1 for ECB and 0 for CBC. These are not the
    // CIPHER_MODE values, so s.mode cannot be passed straight through.
    des.setDesMode(s.mode == CIPHER_MODE_CFB ? 2 : (s.mode == CIPHER_MODE_ECB ? 1 : 0));
    if (s.hasIV)
        des.setIV(s.iv);
    else
        des.clearIV();
    des.setPadding(s.padding);
}

void setUpRc2(VornRc2& rc2, const Setup& s)
{
    // The key length goes from bits to bytes, 128 becoming 16, while the effective key length is
    // passed on as set. RC2 output depends on both, so both sides of an exchange must agree on the
    // two numbers.
    rc2.PrepareKey(s.key, (unsigned)(s.keyLength / 8), (unsigned)s.rc2Effective);
    rc2.setMode(s.mode == CIPHER_MODE_ECB ? 1 : 0);
    if (s.hasIV) rc2.setIV(s.iv);
    rc2.setPadding(s.padding);
}

void keyArc4(VornArc4& rc4, DataBuffer& key, int keyLength, bool drop1536)
{
    rc4.PrepareKey(key, (unsigned)(keyLength / 8));
    // The stirring changes the cipher's state, so it belongs between keying and the first data
    // byte. Encryption and decryption need the same setting, or their keystreams do not line up.
    if (drop1536) rc4.stir1536();
}

const char* lastAlgorithmName(int id)
{
    // These names are kept in m_lastAlgorithm and differ from the logged ones: AES is rijndael
    // here but aes in the log, and CRYPT_ALG_BLOWFISH is blowfish2 here but blowfish there. None
    // and unknown ids give nullptr, so callers filter the id first.
    switch (id) {
    case CRYPT_ALG_AES: return "rijndael";
    case CRYPT_ALG_BLOWFISH_OLD: return "blowfish";
    case CRYPT_ALG_TWOFISH: return "twofish";
    case CRYPT_ALG_BLOWFISH: return "blowfish2";
    case CRYPT_ALG_DES: return "des";
    case CRYPT_ALG_RC2: return "rc2";
    case CRYPT_ALG_ARC4: return "arc4";
    case CRYPT_ALG_PKI: return "pki";
    case CRYPT_ALG_PBES1: return "pbes1";
    case CRYPT_ALG_PBES2: return "pbes2";
    default: return nullptr;
    }
}

const char* loggedAlgorithmName(int id)
{
    // Has a text for every id, unknown ones included, so the result can go to the log without a
    // null check.
    switch (id) {
    case CRYPT_ALG_PKI: return "pki";
    case CRYPT_ALG_AES: return "aes";
    case CRYPT_ALG_BLOWFISH_OLD: return "blowfishOld";
    case CRYPT_ALG_TWOFISH: return "twofish";
    case CRYPT_ALG_NONE: return "none";
    case CRYPT_ALG_BLOWFISH: return "blowfish";
    case CRYPT_ALG_DES: return "des";
    case CRYPT_ALG_RC2: return "rc2";
    case CRYPT_ALG_ARC4: return "arc4";
    case CRYPT_ALG_PBES1: return "pbes1";
    case CRYPT_ALG_PBES2: return "pbes2";
    default: return "unknown";
    }
}

// AES in CFB over a stream of whole blocks. The engine's CFB runs from its
// stored IV over whole blocks and leaves the IV alone; after each block the
// shift register holds that cipher block, so the last cipher block of one
// piece starts the next.
bool aesCfbRun(Rijndael2& aes, bool encrypting, const unsigned char* chainIn, DataBuffer& in, DataBuffer& out,
               unsigned char* chainOut, LogBase& log)
{
    // Rounds down to whole blocks, 37 bytes becoming 32. A tail would be dropped without an error,
    // so callers pad or cut the input to a multiple of 16 beforehand.
    const unsigned n = in.getSize() & ~15u;
    out.clear();
    if (!out.ensureBuffer(n + 32)) {
        log.MemoryAllocFailed(1090, n + 32);
        return false;
    }
    unsigned char reg[16];
    // The register is a private copy, so the caller's starting block stays unchanged and the
    // ending block is handed back only after every step has succeeded.
    std::memcpy(reg, chainIn, 16);
    // Pieces of 64 MiB keep the engine's bit counts within range.
    const unsigned kStep = 64u << 20;
    // A full step is 67,108,864 bytes or 536,870,912 bits, which fits the int that blockEncrypt
    // takes. The step is also a multiple of 16, so each one begins on a block boundary.
    unsigned done = 0;
    while (done < n) {
        const unsigned len = (n - done) < kStep ? (n - done) : kStep;
        // Needed on every turn, not just the first: the engine does not advance its stored IV, so
        // without this each step would start again from the same register.
        aes.setIV_16(reg);
        const unsigned char* src = in.getData2() + done;
        unsigned char* dst = out.getData2() + done;
        if (encrypting) {
            if (aes.blockEncrypt(src, (int)(len * 8), dst, log) <= 0) return false;
        } else {
            unsigned got = 0;
            if (!aes.aesBlockDecrypt(src, len * 8, dst, got, log)) return false;
        }
        // CFB feeds back cipher text, which is the output when encrypting and the input when
        // decrypting. For a step of 48 bytes this copies bytes 32 to 47.
        std::memcpy(reg, (encrypting ? dst : src) + len - 16, 16);
        done += len;
    }
    out.setDataSize_CAUTION(n);
    // For empty input the loop does not run, and the chain comes out equal to the one that went
    // in.
    if (chainOut) std::memcpy(chainOut, reg, 16);
    secureWipe(reg, sizeof(reg));
    return true;
}

// Joins carry and data into work, or borrows data alone when the carry is
// empty.
bool joinCarry(DataBuffer& carry, DataBuffer& data, DataBuffer& work)
{
    work.setSecure(true);
    // In the borrowed case work points into the memory of data, so it must not be used after data
    // changes or goes away. With a carry it owns a copy, and the carry may be wiped once this
    // returns.
    if (carry.getSize() == 0) return work.borrowData(data.getData2(), data.getSize());
    return work.append(carry) && work.append(data);
}

// The first, middle or last chunk call of an engine with a chain block.
template <class Engine, class Chain>
DataBuffer* encryptPiece(Engine& e, int which, DataBuffer& data, Chain& chain, LogBase& log)
{
    // Chain is a template parameter so that the engine decides which chain type it takes. The
    // engine is handed the caller's chain itself, not a copy, and so can update it for the next
    // piece.
    if (which == kFirst) return e.encryptFirstChunk(data, chain, log);
    if (which == kMiddle) return e.encryptMiddleChunk(data, chain, log);
    return e.encryptLastChunk(data, chain, log);
}

template <class Engine>
DataBuffer* decryptPiece(Engine& e, int which, DataBuffer& data, unsigned char* chain, LogBase& log)
{
    // Mirrors encryptPiece, but the chain is a plain byte array here because decryption keeps it
    // in a fixed block rather than in a DataBuffer.
    if (which == kFirst) return e.decryptFirstChunk(data, chain, log);
    if (which == kMiddle) return e.decryptMiddleChunk(data, chain, log);
    return e.decryptLastChunk(data, chain, log);
}

}  // namespace

// ---------------------------------------------------------------- helpers

bool ClsCrypt2::secretKeyBytes(DataBuffer& out)
{
    // The buffer is marked secure before the key goes in. An unset key gives an empty buffer and
    // true; encryptData2 is where a missing key is refused for the symmetric algorithms.
    out.setSecure(true);
    out.secureClear();
    if (m_secretKey.isEmpty()) return true;
    // The details of unlocking the key are kept out of the caller's log; the outcome is told only
    // by the return value.
    LogNull quiet;
    return m_secretKey.getSecData(m_secretProtector, out, quiet);
}

void ClsCrypt2::warnShortKeyOrIv(LogBase& log)
{
    // Only writes to the log: the operation goes on with what was set, and callers get no result
    // to test.
    const int id = m_cryptAlgorithmId;
    const int b = blockSizeOf(id);
    const bool block = isBlockEncryptionAlgorithm();
    if (m_cipherModeId == CIPHER_MODE_CBC && block && (int)m_iv.getSize() < b) {
        log.LogError("Warning: IV length is less than the algorithm's block size");
        log.LogDataLong("blockSize", b);
        log.LogDataLong("IV_len", (long)m_iv.getSize());
    }
    // Compares bits with bytes times eight, in 64 bits so the product cannot overflow. A KeyLength
    // of 256 with a 16-byte key warns, since 256 is more than 128; a key longer than KeyLength
    // draws no warning.
    if ((block || id == CRYPT_ALG_ARC4) && (long long)m_keyLength > 8LL * m_secretKeyLen) {
        log.LogError("Warning: Secret key size not equal to specified key length");
        log.LogDataLong("keyLengthInBits", m_keyLength);
        log.LogDataLong("secretKeyLengthInBytes", (long)m_secretKeyLen);
    }
}

// ---------------------------------------------------------------- the cipher object

bool ClsCrypt2::encrypt(DataBuffer& in, DataBuffer& out, ProgressMonitor* pm, LogBase& log)
{
    // The lock is held for the whole operation because the settings, stream state and spare buffer
    // it works with are members shared by every call on this object.
    CritSecExitor lock(this);
    std::unique_ptr<DataBuffer> result(encryptData(in, false, pm, log));
    if (!result) {
        log.LogError("Failed to encrypt data");
        return false;
    }
    // The storage is moved rather than copied, and only after success, so a failed call leaves out
    // as it was.
    out.takeData(*result);
    return true;
}

bool ClsCrypt2::decrypt(DataBuffer& in, DataBuffer& out, LogBase& log)
{
    CritSecExitor lock(this);
    std::unique_ptr<DataBuffer> result(decryptData(in, log));
    if (!result) {
        log.LogError("Failed to decrypt data");
        return false;
    }
    out.takeData(*result);
    return true;
}

// ---------------------------------------------------------------- dispatch

// A cipher that takes a mode never runs in one the caller did not name.
bool ClsCrypt2::cipherModeKnown(LogBase& log)
{
    // Algorithms that take no mode pass even when the mode text was refused, since the setting has
    // no effect on them.
    if (m_cipherModeId != CIPHER_MODE_UNKNOWN || !isBlockEncryptionAlgorithm()) return true;
    log.LogError("CipherMode names no mode of this class (cbc, ecb, cfb, ctr, gcm): nothing is encrypted "
                 "or decrypted.");
    log.LogDataSb("cipherMode", m_refusedCipherMode);
    return false;
}

DataBuffer* ClsCrypt2::encryptData(DataBuffer& data, bool releaseSource, ProgressMonitor* pm, LogBase& log)
{
    // The order counts. An unknown mode must stop before any engine runs, and the authenticated
    // test must precede the CTR test: chacha20 is authenticated whatever the mode says, and
    // cryptCtrMode would refuse it. The caller owns the returned buffer.
    if (!cipherModeKnown(log)) return nullptr;
    warnShortKeyOrIv(log);
    if (aeadSelected()) return aeadCrypt(true, data, log);
    if (m_cipherModeId == CIPHER_MODE_CTR) return cryptCtrMode(data, log);
    return chunkRule(true, data, releaseSource, pm, log);
}

DataBuffer* ClsCrypt2::decryptData(DataBuffer& data, LogBase& log)
{
    if (!cipherModeKnown(log)) return nullptr;
    warnShortKeyOrIv(log);
    if (aeadSelected()) return aeadCrypt(false, data, log);
    // The same call as for encryption: counter mode combines the data with a keystream by
    // exclusive or, so running it again restores the text.
    if (m_cipherModeId == CIPHER_MODE_CTR) return cryptCtrMode(data, log);
    return chunkRule(false, data, false, nullptr, log);
}

// FirstChunk, LastChunk and whether the stream's engine has started decide
// between one whole message and a piece of a stream; the bytes past the
// last whole block of a piece wait in the carry for the next one.
DataBuffer* ClsCrypt2::chunkRule(bool encrypting, DataBuffer& data, bool releaseSource, ProgressMonitor* pm,
                                 LogBase& log)
{
    const int id = m_cryptAlgorithmId;
    // S is read once, before any piece runs, because encryptChunk and decryptChunk change the
    // member. The branches below then cover each combination of the three flags exactly once.
    const bool F = m_firstChunk, L = m_lastChunk, S = m_chunkStreamStarted;
    const unsigned b = chunkBlockOf(id);

    auto oneShot = [&](DataBuffer& work) -> DataBuffer* {
        // Encryption logs its own errors further down, so only decryption adds a closing line with
        // the size or the failure.
        if (encrypting) return encryptData2(work, releaseSource, pm, log);
        DataBuffer* out = decryptData2(work, log);
        if (out)
            log.LogDataLong("outputSize", (long)out->getSize());
        else
            log.LogError("Failed to decrypt.");
        return out;
    };
    auto run = [&](int which, DataBuffer& work) -> DataBuffer* {
        // The two directions have separate chain blocks but share the engines, the carry and the
        // started flag. One object therefore carries one stream at a time, and a decryption stream
        // cannot be interleaved with an encryption stream.
        if (encrypting) return encryptChunk(which, m_streamEngines, work, m_encryptChainBlock, log);
        return decryptChunk(which, m_streamEngines, work, m_decryptChainBlock, log);
    };
    // Runs a chunk over work less its tail, which goes to the carry.
    auto runWithTail = [&](int which, DataBuffer& work) -> DataBuffer* {
        // With AES and 37 bytes the tail is 5: those bytes go to the carry and 32 are run. With 10
        // bytes the head is empty, the chunk call returns an empty buffer without starting the
        // stream, and all 10 bytes wait in the carry.
        const unsigned tail = b ? work.getSize() % b : 0;
        if (tail) {
            if (!m_chunkCarry.append(work.getData2() + work.getSize() - tail, tail)) return nullptr;
        }
        DataBuffer head;
        head.setSecure(true);
        head.borrowData(work.getData2(), work.getSize() - tail);
        return run(which, head);
    };

    // a: the last piece of a stream whose earlier pieces never filled a block.
    if (!S && !F && L) {
        const bool hadCarry = m_chunkCarry.getSize() != 0;
        LogContextExitor ctx(log, hadCarry ? "encryptData2b" : "encryptData2a", encrypting && log.m_verbose);
        DataBuffer work;
        if (!joinCarry(m_chunkCarry, data, work)) return nullptr;
        // Wiping comes after the join, which has copied the carried bytes. Doing it sooner would
        // lose the start of the message; leaving it out would put those bytes in front of a later
        // one.
        m_chunkCarry.secureClear();
        return oneShot(work);
    }
    // b, d: whole messages.
    if (!isChunkable(id) || (F && L)) return oneShot(data);

    DataBuffer* out = nullptr;
    if (F) {
        // c: a new stream.
        m_streamEngines.clearCryptoPtr();
        // Whatever an abandoned stream left behind is dropped here. The started flag goes back to
        // false as well, and the chunk call sets it again only if this piece fills at least one
        // block.
        m_chunkCarry.secureClear();
        m_chunkStreamStarted = false;
        if (encrypting && log.m_verbose) log.LogInfo("Encrypting 1st chunk...");
        out = runWithTail(kFirst, data);
    } else if (!L && !S) {
        // e: the stream's first pieces were shorter than a block.
        m_streamEngines.clearCryptoPtr();
        DataBuffer work;
        if (!joinCarry(m_chunkCarry, data, work)) return nullptr;
        DataBuffer joined;
        joined.setSecure(true);
        if (!joined.append(work)) return nullptr;
        // Must stand between the join and runWithTail, which appends the new tail to this same
        // carry. Two AES pieces of 10 bytes join to 20 here: 16 run as the first chunk and 4 are
        // carried on.
        m_chunkCarry.secureClear();
        if (encrypting && log.m_verbose) log.LogInfo("Encrypting middle chunk (A)...");
        out = runWithTail(kFirst, joined);
    } else if (!L) {
        // f: a middle piece.
        DataBuffer joined;
        joined.setSecure(true);
        if (m_chunkCarry.getSize()) {
            if (!joined.append(m_chunkCarry) || !joined.append(data)) return nullptr;
            m_chunkCarry.secureClear();
            out = runWithTail(kMiddle, joined);
        } else {
            // With nothing carried the caller's data is used where it lies, which spares a copy of
            // each large middle piece.
            out = runWithTail(kMiddle, data);
        }
    } else {
        // g: the last piece.
        if (encrypting && log.m_verbose) log.LogInfo("Encrypting last chunk...");
        DataBuffer work;
        if (!joinCarry(m_chunkCarry, data, work)) return nullptr;
        DataBuffer joined;
        joined.setSecure(true);
        // The last piece runs from memory of its own, not from the borrowed view that joinCarry
        // may give, because encryptChunk pads its CFB input in place.
        if (!joined.append(work)) return nullptr;
        m_chunkCarry.secureClear();
        // No tail is cut now: on encryption the padding fills the last block, and on decryption an
        // incomplete block is an error that decryptChunk reports.
        out = run(kLast, joined);
    }
    return out;
}

// ---------------------------------------------------------------- counter mode

DataBuffer* ClsCrypt2::resultBuffer(unsigned n)
{
    DataBuffer* out = emptyBuffer();
    if (!out) return nullptr;
    // Reuses the object's spare storage when it is large enough and really owned; a borrowed
    // buffer must not be given away to the caller. Only room for n bytes is promised, so callers
    // set the size once the bytes are written. For n = 0 the spare is left alone.
    if (n && !m_spareOut.isBorrowed() && m_spareOut.getBufSize() >= n) out->takeData(m_spareOut);
    if (n && !out->ensureBuffer(n)) {
        delete out;
        return nullptr;
    }
    return out;
}

DataBuffer* ClsCrypt2::cryptCtrMode(DataBuffer& data, LogBase& log)
{
    const int id = m_cryptAlgorithmId;
    // FirstChunk starts a new keystream. Later calls continue from the stored counter, keystream
    // block and position, so pieces may have any length and need no carry; LastChunk is not looked
    // at.
    if (m_firstChunk) {
        std::memset(m_ctrCounter, 0, sizeof(m_ctrCounter));
        // At most 32 IV bytes go in, and the rest of the counter stays zero from the memset above,
        // so a short or absent IV still gives a defined starting value.
        unsigned n = m_iv.getSize() < 32 ? m_iv.getSize() : 32;
        if (n) std::memcpy(m_ctrCounter, m_iv.getData2(), n);
        std::memset(m_ctrKeystream, 0, sizeof(m_ctrKeystream));
        // The leftover keystream belongs to the old key and counter, so the position is reset
        // together with them.
        m_ctrKeystreamPos = 0;
        m_streamEngines.clearCryptoPtr();
        if (id == CRYPT_ALG_AES) {
            Rijndael2* aes = m_streamEngines.GetRijndael();
            if (aes) {
                m_lastAlgorithm.setString("rijndael");
                DataBuffer key;
                secretKeyBytes(key);
                aes->setKeyLength(m_keyLength);
                aes->setSecretKey(key);
                key.secureClear();
                aes->initCtrMode(CIPHER_MODE_CTR, log);
            }
        }
    }
    if (id == CRYPT_ALG_NONE) return copyOf(data);
    if (id != CRYPT_ALG_AES) {
        log.LogError("Invalid algorithm for CTR mode.");
        return nullptr;
    }
    // A later piece without a keyed AES engine stops here. The test uses heldAlgorithm because
    // GetRijndael also serves to obtain a new engine, as it does above after the clear.
    if (m_streamEngines.heldAlgorithm() != CRYPT_ALG_AES) return nullptr;
    Rijndael2* aes = m_streamEngines.GetRijndael();
    const unsigned n = data.getSize();
    DataBuffer* out = resultBuffer(n);
    // An empty piece succeeds and leaves counter and keystream position as they were, so it does
    // not disturb the pieces after it.
    if (!out || n == 0) return out;
    aes->sshCtrEncryptOrDecrypt(data.getData2(), out->getData2(), n, m_ctrCounter, m_ctrKeystream,
                                m_ctrKeystreamPos);
    out->setDataSize_CAUTION(n);
    return out;
}

// ---------------------------------------------------------------- one-shot

DataBuffer* ClsCrypt2::encryptData2(DataBuffer& data, bool releaseSource, ProgressMonitor* /*pm*/, LogBase& log)
{
    LogContextExitor ctx(log, "encryptData2", log.m_verbose);
    const int id = m_cryptAlgorithmId;
    // Public-key and password-based encryption take their keys from elsewhere, so the check for a
    // secret key is limited to the other algorithms.
    if (id != CRYPT_ALG_PKI && id != CRYPT_ALG_PBES1 && id != CRYPT_ALG_PBES2) {
        if (id == CRYPT_ALG_NONE) {
            if (log.m_verbose) log.LogData("algorithm", "none");
            return copyOf(data);
        }
        if (m_secretKey.isEmpty()) {
            log.LogError("No secret key has been set.  Need a secret key for symmetric encryption algorithms");
            return nullptr;
        }
    }
    // Comes after the key check, so a missing secret key is an error even for an empty message.
    // With a key, empty input gives empty output and no padding block, and oneShotEngine turns
    // empty cipher text back into an empty message.
    if (data.getSize() == 0) return emptyBuffer();
    if (log.m_verbose) {
        log.LogDataLong("keyLength", m_keyLength);
        // Two names for one algorithm id: DES with a KeyLength above 64 bits is logged as 3des.
        log.LogData("algorithm",
                    id == CRYPT_ALG_DES && m_keyLength > 64 ? "3des" : loggedAlgorithmName(id));
    }
    switch (id) {
    case CRYPT_ALG_PKI: return pkiEncrypt(data, releaseSource, log);
    case CRYPT_ALG_AES:
    case CRYPT_ALG_BLOWFISH_OLD:
    case CRYPT_ALG_TWOFISH:
    case CRYPT_ALG_BLOWFISH:
    case CRYPT_ALG_DES:
    case CRYPT_ALG_RC2: return oneShotEngine(true, data, log);
    case CRYPT_ALG_ARC4: return arc4OneShot(data, log);
    case CRYPT_ALG_PBES1:
    case CRYPT_ALG_PBES2: return pbesCrypt(true, data, log);
    default: log.LogError("Unrecognized encryption method"); return nullptr;
    }
}

DataBuffer* ClsCrypt2::decryptData2(DataBuffer& data, LogBase& log)
{
    LogContextExitor ctx(log, "decryptData2", log.m_verbose);
    const int id = m_cryptAlgorithmId;
    log.LogData("algorithm", loggedAlgorithmName(id));
    switch (id) {
    case CRYPT_ALG_PKI: return decryptPkcs7_New(data, log);
    case CRYPT_ALG_NONE: return copyOf(data);
    case CRYPT_ALG_AES:
    case CRYPT_ALG_BLOWFISH_OLD:
    case CRYPT_ALG_TWOFISH:
    case CRYPT_ALG_BLOWFISH:
    case CRYPT_ALG_DES:
    case CRYPT_ALG_RC2: log.LogDataLong("keyLength", m_keyLength); return oneShotEngine(false, data, log);
    case CRYPT_ALG_ARC4: log.LogDataLong("keyLength", m_keyLength); return arc4OneShot(data, log);
    case CRYPT_ALG_PBES1:
    case CRYPT_ALG_PBES2: return pbesCrypt(false, data, log);
    default: log.LogError("Algorithm ID is unrecognized"); return nullptr;
    }
}

// A fresh engine of the block algorithm, keyed and configured from the
// settings, over one whole message. On decryption the PKCS#7 and FIPS 81
// padding is checked here rather than cut blindly by the engine.
DataBuffer* ClsCrypt2::oneShotEngine(bool encrypting, DataBuffer& data, LogBase& log)
{
    const int id = m_cryptAlgorithmId;
    const unsigned cipherBlock = (unsigned)blockSizeOf(id);
    const unsigned padBlock = padBlockOf(id);
    const bool checked = !encrypting && paddingIsChecked(m_paddingScheme);
    // Schemes 0 to 4 fill the last block; outside that range nothing does. With such a scheme, 30
    // bytes for AES are refused while 32 are accepted.
    if (encrypting && data.getSize() % padBlock && (m_paddingScheme < 0 || m_paddingScheme > 4)) {
        log.LogError("The data is not a whole number of blocks and the padding scheme adds no padding.");
        log.LogDataInt64("paddingScheme", m_paddingScheme);
        return nullptr;
    }
    if (!encrypting) {
        if (data.getSize() == 0) return emptyBuffer();
        // Tested against the cipher's block rather than the padding block, which differs for the
        // legacy Blowfish and serves only as the upper bound of the padding count.
        if (!wholeBlocks(data.getSize(), cipherBlock, log)) return nullptr;
    }
    DataBuffer key;
    secretKeyBytes(key);
    // With checked padding the engine removes nothing and swaps nothing:
    // the swap and the padding are applied below in the engine's order.
    Setup s{m_keyLength, m_cipherModeId, m_rc2EffectiveKeyLength,
            checked ? kNoUnpad : (int)m_paddingScheme, checked ? false : m_byteSwapOnDecrypt,
            m_hasIV, key, m_iv};
    m_lastAlgorithm.setString(lastAlgorithmName(id));
    DataBuffer* out = nullptr;
    // Tells where the byte swap stands relative to the unpadding. The padding count is read from
    // the last byte, so AES and the legacy Blowfish must be swapped before it is read and Twofish
    // only afterwards.
    bool swapFirst = true;
    switch (id) {
    case CRYPT_ALG_AES: {
        Rijndael2 aes;
        setUpAes(aes, s);
        aes.resultSpare = &m_spareOut;
        out = encrypting ? aes.encrypt(data, log) : aes.decrypt(data, log);
        break;
    }
    case CRYPT_ALG_BLOWFISH_OLD: {
        BlowFish bf;
        setUpBlowfishOld(bf, s);
        // The engine's own decryption always cuts by the last byte; its
        // first-chunk form cuts nothing, and the padding table applies here
        // as for every engine.
        bf.setByteSwap(false);
        out = encrypting ? bf.encrypt(data, log) : bf.decryptFirstChunk(data, log);
        // The engine was told not to swap, so the setting is honoured here. Checked padding is
        // left out because the common code after the switch swaps in that case, and a second swap
        // would undo the first.
        if (out && !encrypting && !checked && m_byteSwapOnDecrypt) out->byteSwap4321();
        break;
    }
    case CRYPT_ALG_TWOFISH: {
        TwoFish tf;
        setUpTwofish(tf, s);
        out = encrypting ? tf.encrypt2(data, log) : tf.decrypt2(data, log);
        swapFirst = false;
        break;
    }
    case CRYPT_ALG_BLOWFISH: {
        BlowFish2 bf;
        setUpBlowfish2(bf, s);
        out = encrypting ? bf.encrypt(data, log) : bf.decrypt(data, log);
        break;
    }
    case CRYPT_ALG_DES: {
        VornDes des;
        setUpDes(des, s, log);
        out = encrypting ? des.encrypt(data, log) : des.decrypt(data, log);
        break;
    }
    case CRYPT_ALG_RC2: {
        VornRc2 rc2;
        setUpRc2(rc2, s);
        out = encrypting ? rc2.encrypt(data, log) : rc2.decrypt(data, log);
        break;
    }
    default: break;
    }
    // Each arm of the switch ends in break, so the key is wiped whether the engine succeeded or
    // not.
    key.secureClear();
    if (!out || !checked) return out;
    // Only these three algorithms know the swap setting; for DES, RC2 and the newer Blowfish it
    // has no effect.
    const bool swap = m_byteSwapOnDecrypt && (id == CRYPT_ALG_AES || id == CRYPT_ALG_BLOWFISH_OLD || id == CRYPT_ALG_TWOFISH);
    if (swap && swapFirst) out->byteSwap4321();
    if (!stripCheckedPadding(*out, m_paddingScheme, padBlock, log)) {
        delete out;
        return nullptr;
    }
    if (swap && !swapFirst) out->byteSwap4321();
    return out;
}

DataBuffer* ClsCrypt2::arc4OneShot(DataBuffer& data, LogBase& /*log*/)
{
    m_lastAlgorithm.setString("arc4");
    VornArc4 rc4;
    DataBuffer key;
    secretKeyBytes(key);
    // A new engine is keyed for each message, so each starts at the beginning of the keystream.
    // RC4 is its own inverse, which is why one function serves both directions.
    keyArc4(rc4, key, m_keyLength, m_rc4Drop1536);
    key.secureClear();
    return rc4.encryptOrDecrypt(data);
}

DataBuffer* ClsCrypt2::pbesCrypt(bool encrypting, DataBuffer& data, LogBase& log)
{
    const bool v1 = m_cryptAlgorithmId == CRYPT_ALG_PBES1;
    m_lastAlgorithm.setString(v1 ? "pbes1" : "pbes2");
    XString pw;
    pw.secure = true;
    LogNull quiet;
    m_pbesPassword.getSecStringX(m_secretProtector, pw, quiet);
    DataBuffer password;
    password.setSecure(true);
    pw.getConverted(m_charset, password);
    // The Pkcs5 calls take the password as a C string, so the zero ends it. It has to be appended
    // before pwText is taken, since growing the buffer may move its bytes.
    password.appendChar(0);
    pw.secureClear();
    StringBuffer hashName;
    CryptDefs::hashAlg_intToStr(m_hashAlgorithmId, hashName);
    log.LogDataX("pbesAlgorithm", m_pbesAlgorithm);
    const char* pwText = reinterpret_cast<const char*>(password.getData2());
    DataBuffer* out = DataBuffer::createNewObject();
    if (!out) return nullptr;
    bool ok;
    if (v1)
        ok = encrypting ? Pkcs5::Pbes1Encrypt(pwText, hashName.getString(), m_pbesAlgorithm.getUtf8(), m_salt,
                                              (int)m_iterationCount, data, *out, log)
                        : Pkcs5::Pbes1Decrypt(pwText, hashName.getString(), m_pbesAlgorithm.getUtf8(), m_keyLength,
                                              m_salt, (int)m_iterationCount, data, *out, log);
    else
        ok = encrypting ? Pkcs5::Pbes2Encrypt(pwText, hashName.getString(), m_pbesAlgorithm.getUtf8(), m_keyLength,
                                              m_rc2EffectiveKeyLength, m_salt, (int)m_iterationCount, m_iv, data,
                                              *out, log)
                        : Pkcs5::Pbes2Decrypt(pwText, hashName.getString(), m_pbesAlgorithm.getUtf8(), m_keyLength,
                                              m_rc2EffectiveKeyLength, m_salt, (int)m_iterationCount, m_iv, data,
                                              *out, log);
    // Done before the result is looked at, so failure and success both leave the password wiped.
    password.secureClear();
    if (!ok) {
        delete out;
        return nullptr;
    }
    return out;
}

// ---------------------------------------------------------------- chunks

DataBuffer* ClsCrypt2::encryptFirstChunk(CryptoPtr& engines, DataBuffer& data, DataBuffer& chainBlock, LogBase& log)
{
    LogContextExitor ctx(log, "encryptFirstChunk", log.m_verbose);
    // The state of the stream lives in the caller's engines and chain block. The same two objects
    // must be passed to every call of one stream, in order from first to last.
    return encryptChunk(kFirst, engines, data, chainBlock, log);
}

DataBuffer* ClsCrypt2::encryptMiddleChunk(CryptoPtr& engines, DataBuffer& data, DataBuffer& chainBlock, LogBase& log)
{
    return encryptChunk(kMiddle, engines, data, chainBlock, log);
}

DataBuffer* ClsCrypt2::encryptLastChunk(CryptoPtr& engines, DataBuffer& data, DataBuffer& chainBlock, LogBase& log)
{
    return encryptChunk(kLast, engines, data, chainBlock, log);
}

DataBuffer* ClsCrypt2::decryptFirstChunk(CryptoPtr& engines, DataBuffer& data, unsigned char* chainBlock,
                                         LogBase& log)
{
    // The chain block is raw memory of the caller and must last for the whole stream. AES in CFB
    // reads and writes 16 bytes of it.
    return decryptChunk(kFirst, engines, data, chainBlock, log);
}

DataBuffer* ClsCrypt2::decryptMiddleChunk(CryptoPtr& engines, DataBuffer& data, unsigned char* chainBlock,
                                          LogBase& log)
{
    return decryptChunk(kMiddle, engines, data, chainBlock, log);
}

DataBuffer* ClsCrypt2::decryptLastChunk(CryptoPtr& engines, DataBuffer& data, unsigned char* chainBlock, LogBase& log)
{
    return decryptChunk(kLast, engines, data, chainBlock, log);
}

DataBuffer* ClsCrypt2::encryptChunk(int which, CryptoPtr& engines, DataBuffer& data, DataBuffer& chainBlock,
                                    LogBase& log)
{
    const int id = m_cryptAlgorithmId;
    // Without this the last cipher block of an earlier stream could be chained into the new one.
    if (which == kFirst) chainBlock.clear();
    switch (id) {
    case CRYPT_ALG_PBES1: log.LogError("PBES1 not supported with chunks."); return nullptr;
    case CRYPT_ALG_PBES2: log.LogError("PBES2 not supported with chunks."); return nullptr;
    case CRYPT_ALG_PKI: log.LogError("Cannot do public-key encryption in chunks."); return nullptr;
    case CRYPT_ALG_NONE: return copyOf(data);
    default: break;
    }
    if (!isChunkable(id)) {
        log.LogError("Unrecognized encryption method");
        return nullptr;
    }
    // An empty first piece leaves the stream unstarted, so chunkRule makes the next piece the
    // first chunk. An empty last piece goes on, because it may still owe a padding block.
    if (data.getSize() == 0 && which != kLast) {
        if (which == kFirst) m_chunkStreamStarted = false;
        return emptyBuffer();
    }
    if (which == kFirst) {
        m_chunkStreamStarted = true;
        if (log.m_verbose) log.LogDataLong("keyLength", m_keyLength);
    } else if (engines.heldAlgorithm() != id) {
        log.LogError("Did not yet encrypt FirstChunk.");
        return nullptr;
    }
    // Only the end of the message is padded. Padding a middle piece would put extra bytes inside
    // the plain text, so earlier pieces are expected to be whole blocks.
    const int padding = which == kLast ? (int)m_paddingScheme : kNoUnpad;
    if (which == kLast && data.getSize() % padBlockOf(id) && (m_paddingScheme < 0 || m_paddingScheme > 4)) {
        log.LogError("The data is not a whole number of blocks and the padding scheme adds no padding.");
        return nullptr;
    }
    if (which == kLast && data.getSize() == 0) {
        // An empty last piece still ends the stream with its padding block.
        if (id == CRYPT_ALG_ARC4 || !paddingIsChecked(m_paddingScheme)) return emptyBuffer();
        DataBuffer block;
        block.setSecure(true);
        // A PKCS#7 message that ended on a block boundary needs one block made of padding alone.
        // For AES, 32 bytes sent earlier and then an empty last piece give 48 bytes of cipher
        // text.
        if (!block.padForEncryption((int)m_paddingScheme, (int)padBlockOf(id))) return nullptr;
        // Run as a middle piece so that the block, already padding, is not padded a second time.
        return encryptChunk(kMiddle, engines, block, chainBlock, log);
    }

    DataBuffer key;
    // The key is fetched for the first chunk alone. For later pieces the buffer stays empty, and
    // the set-up functions that would read it are not called.
    if (which == kFirst) {
        m_lastAlgorithm.setString(lastAlgorithmName(id));
        secretKeyBytes(key);
    }
    Setup s{m_keyLength, m_cipherModeId, m_rc2EffectiveKeyLength, padding, m_byteSwapOnDecrypt, m_hasIV, key, m_iv};
    DataBuffer* out = nullptr;
    switch (id) {
    case CRYPT_ALG_AES: {
        Rijndael2* aes = engines.GetRijndael();
        if (!aes) break;
        if (which == kFirst) setUpAes(*aes, s);
        aes->resultSpare = &m_spareOut;
        // The engine is kept between pieces, so the scheme is set anew each time; the value left
        // from the piece before would be wrong for the last one.
        aes->paddingScheme = padding;
        if (m_cipherModeId == CIPHER_MODE_CFB) {
            unsigned char start[16];
            if (which == kFirst) {
                aes->initRijndael(CIPHER_MODE_CFB, true, log);
                // Read after initRijndael, so the stream starts from the IV as the engine holds
                // it.
                std::memcpy(start, aes->iv, 16);
            } else {
                unsigned char* c = chainBlock.getSize() >= 16 ? chainBlock.getData2() : nullptr;
                if (c) std::memcpy(start, c, 16); else std::memset(start, 0, 16);
            }
            const unsigned original = data.getSize();
            if (which == kLast) data.padForEncryption(padding, 16);
            out = DataBuffer::createNewObject();
            unsigned char next[16];
            if (out && !aesCfbRun(*aes, true, start, data, *out, next, log)) {
                delete out;
                out = nullptr;
            }
            // Takes the padding off the caller's buffer again. A last piece of 20 bytes with
            // PKCS#7 grew to 32 above, so 12 bytes are removed here, and 0 for the other pieces.
            data.shorten(data.getSize() - original);
            if (out) {
                chainBlock.clear();
                chainBlock.append(next, 16);
            }
            break;
        }
        if (which == kFirst) {
            out = aes->encryptFirstChunk(data, log);
        } else if (which == kMiddle) {
            out = aes->encryptMiddleChunk(data, chainBlock, log);
        } else {
            out = aes->encryptLastChunk(data, chainBlock, log);
        }
        // The last cipher block chains into the next piece. Output shorter than a block leaves the
        // previous chain standing.
        if (out && out->getSize() >= 16) {
            chainBlock.clear();
            chainBlock.append(out->getData2() + out->getSize() - 16, 16);
        }
        break;
    }
    case CRYPT_ALG_BLOWFISH_OLD: {
        BlowFish* bf = engines.GetBlowfish();
        if (!bf) break;
        if (which == kFirst) setUpBlowfishOld(*bf, s);
        bf->setPadding(padding);
        out = which == kFirst ? bf->encryptFirstChunk(data, log)
                              : (which == kMiddle ? bf->encryptMiddleChunk(data, log) : bf->encryptLastChunk(data, log));
        break;
    }
    case CRYPT_ALG_TWOFISH: {
        TwoFish* tf = engines.GetTwofish();
        if (!tf) break;
        if (which == kFirst) setUpTwofish(*tf, s);
        tf->setPadding(padding);
        out = encryptPiece(*tf, which, data, chainBlock, log);
        break;
    }
    case CRYPT_ALG_BLOWFISH: {
        BlowFish2* bf = engines.GetBlowfish2();
        if (!bf) break;
        if (which == kFirst) setUpBlowfish2(*bf, s);
        bf->setPadding(padding);
        out = encryptPiece(*bf, which, data, chainBlock, log);
        break;
    }
    case CRYPT_ALG_DES: {
        VornDes* des = engines.GetDes();
        if (!des) break;
        if (which == kFirst) setUpDes(*des, s, log);
        des->setPadding(padding);
        out = encryptPiece(*des, which, data, chainBlock, log);
        break;
    }
    case CRYPT_ALG_RC2: {
        VornRc2* rc2 = engines.GetRc2();
        if (!rc2) break;
        if (which == kFirst) setUpRc2(*rc2, s);
        rc2->setPadding(padding);
        out = encryptPiece(*rc2, which, data, chainBlock, log);
        break;
    }
    case CRYPT_ALG_ARC4: {
        VornArc4* rc4 = engines.GetArc4();
        if (!rc4) break;
        // Keyed once per stream: the held engine remembers its place in the keystream. Keying it
        // again for each piece would repeat the keystream and give different bytes from the
        // one-shot call.
        if (which == kFirst) keyArc4(*rc4, key, m_keyLength, m_rc4Drop1536);
        out = rc4->encryptOrDecrypt(data);
        break;
    }
    default: break;
    }
    // A failed engine request also arrives here, by break with out still null, so the key is wiped
    // on that path too.
    key.secureClear();
    return out;
}

DataBuffer* ClsCrypt2::decryptChunk(int which, CryptoPtr& engines, DataBuffer& data, unsigned char* chainBlock,
                                    LogBase& log)
{
    const int id = m_cryptAlgorithmId;
    switch (id) {
    case CRYPT_ALG_PBES1: log.LogError("PBES1 not supported with chunks."); return nullptr;
    case CRYPT_ALG_PBES2: log.LogError("PBES2 not supported with chunks."); return nullptr;
    case CRYPT_ALG_NONE: return copyOf(data);
    default: break;
    }
    if (!isChunkable(id)) {
        log.LogError("Algorithm ID is unrecognized");
        return nullptr;
    }
    const bool blockCipher = id != CRYPT_ALG_ARC4;
    const bool checked = which == kLast && blockCipher && paddingIsChecked(m_paddingScheme);
    if (which == kFirst) {
        // An empty first piece does not count as a start, which lets chunkRule collect short
        // pieces until a block is full.
        if (data.getSize()) m_chunkStreamStarted = true;
        m_lastAlgorithm.setString(lastAlgorithmName(id));
    } else if (engines.heldAlgorithm() != id) {
        log.LogError("Did not yet decrypt FirstChunk.");
        return nullptr;
    }
    // Only the last piece is tested, since chunkRule cuts the earlier ones to whole blocks. Anyone
    // calling the first and middle functions directly must keep to that rule.
    if (which == kLast && !wholeBlocks(data.getSize(), (unsigned)blockSizeOf(id), log)) return nullptr;
    if (data.getSize() == 0) {
        if (checked) {
            // The padding went out with an earlier piece.
            log.LogError("The last piece holds no cipher text, so its padding cannot be removed.");
            return nullptr;
        }
        return emptyBuffer();
    }

    // AES and the legacy Blowfish swap and unpad here, after the engine,
    // so every piece is swapped alike; Twofish swaps each piece itself.
    const bool swapHere = m_byteSwapOnDecrypt && (id == CRYPT_ALG_AES || id == CRYPT_ALG_BLOWFISH_OLD);
    const int padding = (which == kLast && !checked && !swapHere) ? (int)m_paddingScheme : kNoUnpad;
    DataBuffer key;
    if (which == kFirst) secretKeyBytes(key);
    // The swap flag is false for every engine here; it is applied after the switch, or set apart
    // in the Twofish arm.
    Setup s{m_keyLength, m_cipherModeId, m_rc2EffectiveKeyLength, padding, false, m_hasIV, key, m_iv};
    DataBuffer* out = nullptr;
    switch (id) {
    case CRYPT_ALG_AES: {
        Rijndael2* aes = engines.GetRijndael();
        if (!aes) break;
        if (which == kFirst) setUpAes(*aes, s);
        aes->resultSpare = &m_spareOut;
        aes->paddingScheme = padding;
        aes->byteSwapOnDecrypt = false;
        if (m_cipherModeId == CIPHER_MODE_CFB) {
            unsigned char start[16];
            if (which == kFirst) {
                aes->initRijndael(CIPHER_MODE_CFB, true, log);
                // The starting block is kept in a local array because chainBlock is the place
                // where aesCfbRun writes the last cipher block for the next call.
                std::memcpy(start, aes->iv, 16);
            } else {
                std::memcpy(start, chainBlock, 16);
            }
            out = DataBuffer::createNewObject();
            if (out && !aesCfbRun(*aes, false, start, data, *out, chainBlock, log)) {
                delete out;
                out = nullptr;
            }
            if (out && padding != kNoUnpad) out->unpadAfterDecryption(padding, 16, log);
            break;
        }
        out = decryptPiece(*aes, which, data, chainBlock, log);
        break;
    }
    case CRYPT_ALG_BLOWFISH_OLD: {
        BlowFish* bf = engines.GetBlowfish();
        if (!bf) break;
        if (which == kFirst) setUpBlowfishOld(*bf, s);
        bf->setByteSwap(false);
        // The last piece goes through the middle call too, so the engine cuts nothing; checked
        // padding is removed after the switch.
        out = which == kFirst ? bf->decryptFirstChunk(data, log) : bf->decryptMiddleChunk(data, log);
        break;
    }
    case CRYPT_ALG_TWOFISH: {
        TwoFish* tf = engines.GetTwofish();
        if (!tf) break;
        if (which == kFirst) setUpTwofish(*tf, s);
        tf->setPadding(which == kLast && !checked ? (int)m_paddingScheme : kNoUnpad);
        // For checked padding the engine's swap is turned off, since the count must be read from
        // unswapped bytes; the swap follows once the padding is gone.
        tf->setByteSwap(checked ? false : m_byteSwapOnDecrypt);
        out = decryptPiece(*tf, which, data, chainBlock, log);
        if (out && checked) {
            if (!stripCheckedPadding(*out, m_paddingScheme, 16, log)) {
                delete out;
                return nullptr;
            }
            if (m_byteSwapOnDecrypt) out->byteSwap4321();
        }
        key.secureClear();
        // Returns directly because swap and padding are already done; the common code below would
        // check the padding a second time.
        return out;
    }
    case CRYPT_ALG_BLOWFISH: {
        BlowFish2* bf = engines.GetBlowfish2();
        if (!bf) break;
        if (which == kFirst) setUpBlowfish2(*bf, s);
        bf->setPadding(padding);
        out = decryptPiece(*bf, which, data, chainBlock, log);
        break;
    }
    case CRYPT_ALG_DES: {
        VornDes* des = engines.GetDes();
        if (!des) break;
        if (which == kFirst) setUpDes(*des, s, log);
        des->setPadding(padding);
        out = decryptPiece(*des, which, data, chainBlock, log);
        break;
    }
    case CRYPT_ALG_RC2: {
        VornRc2* rc2 = engines.GetRc2();
        if (!rc2) break;
        if (which == kFirst) setUpRc2(*rc2, s);
        rc2->setPadding(padding);
        out = decryptPiece(*rc2, which, data, chainBlock, log);
        break;
    }
    case CRYPT_ALG_ARC4: {
        VornArc4* rc4 = engines.GetArc4();
        if (!rc4) break;
        if (which == kFirst) keyArc4(*rc4, key, m_keyLength, m_rc4Drop1536);
        out = rc4->encryptOrDecrypt(data);
        break;
    }
    default: break;
    }
    key.secureClear();
    if (!out) return nullptr;
    // Before the padding check, because for these algorithms the padding bytes are in their places
    // only after the swap.
    if (swapHere) out->byteSwap4321();
    if (checked && !stripCheckedPadding(*out, m_paddingScheme, padBlockOf(id), log)) {
        delete out;
        return nullptr;
    }
    return out;
}

// ---------------------------------------------------------------- streams

bool ClsCrypt2::encryptSourceToOutput(DataSource& src, Output& out, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "encryptSourceToOutput");
    // Engines and chain block are local, so they go away with this call and the object's own
    // stream engines are not used by the pieces below.
    CryptoPtr engines(m_cryptAlgorithmId);
    DataBuffer chain;
    chain.setSecure(true);
    // A multiple of 16, being 4000 AES blocks or 8000 blocks of 8 bytes, so a full read needs no
    // carry. Any other size chosen here must keep that property.
    const unsigned kRead = 64000;
    char* buf = new (std::nothrow) char[kRead + 64];
    if (!buf) {
        log.MemoryAllocFailed(1091, kRead + 64);
        return false;
    }
    std::unique_ptr<char[]> own(buf);
    bool first = true;
    // A source already at its end is not read at all: nothing is written and the result is true.
    while (!src.endOfStream()) {
        unsigned n = 0;
        if (!src.readSource(buf, kRead, n, pm, log)) {
            log.LogError("Failed to read next chunk from data source");
            return false;
        }
        DataBuffer piece;
        piece.setSecure(true);
        // The piece only points into buf, so it has to be encrypted before the next read
        // overwrites those bytes.
        piece.borrowData(buf, n);
        // A source that fits one read is handled as a message through encryptData, which also
        // reaches the algorithms that the chunk functions refuse, such as pki and pbes.
        if (first && src.endOfStream()) {
            std::unique_ptr<DataBuffer> enc(encryptData(piece, false, pm, log));
            // No output is a success as well; the writer is called only when there are bytes.
            bool ok = enc && (enc->getSize() == 0 || out.writeDb(*enc, pm, log));
            secureWipe(buf, kRead);
            return ok;
        }
        if (n == 0) {
            secureWipe(buf, kRead);
            return true;
        }
        // The end of the source is asked after the read, so the read that reaches it becomes the
        // last chunk. The case of first and last at once was dealt with above.
        std::unique_ptr<DataBuffer> enc(first ? encryptFirstChunk(engines, piece, chain, log)
                                              : (src.endOfStream() ? encryptLastChunk(engines, piece, chain, log)
                                                                   : encryptMiddleChunk(engines, piece, chain, log)));
        first = false;
        if (!enc) {
            log.LogError("Failed to encrypt data source to output...");
            secureWipe(buf, kRead);
            return false;
        }
        if (enc->getSize() && !out.writeDb(*enc, pm, log)) {
            secureWipe(buf, kRead);
            return false;
        }
    }
    // The buffer still holds plain text from the last read, so it is wiped before own frees it.
    secureWipe(buf, kRead);
    return true;
}
