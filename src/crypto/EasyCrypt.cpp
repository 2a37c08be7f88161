/*
 * Encrypts and decrypts buffers, strings, files and streams with a password, using AES, Twofish or
 * legacy Blowfish. Buffers and strings go through runEnvelope, which uses two padding layers;
 * files and sources go through streamEnvelope, which has only the engine's layer. The two formats
 * are therefore not interchangeable: streaming decryption of a buffer envelope would leave the
 * inner padding in the output. EnvelopeEngine hides the differences between the ciphers, above all
 * who keeps the CBC chain from one chunk to the next.
 */
#include "crypto/EasyCrypt.h"

#include <initializer_list>
#include <memory>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/BlowFish.h"
#include "crypto/CryptDefs.h"
#include "crypto/EasyAes.h"
#include "crypto/Rijndael2.h"
#include "crypto/TwoFish.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/DataSource.h"
#include "io/FileDataSource.h"
#include "io/Output.h"
#include "io/OutputFile.h"
#include "io/vnFileInfo.h"

namespace {

// These codes are separate from the CRYPT_ALG ids in CryptDefs. There AES is 2, a value that
// selects Twofish here.
const int kAlgAes = 1;
const int kAlgTwofish = 2;
const int kAlgBlowfish = 3;

// One envelope engine: AES (CBC, zero IV), Twofish (CBC, its default IV)
// or legacy Blowfish (ECB), keyed by the pass-phrase key. The one-shot
// calls pad or unpad once; the chunk calls carry the CBC chain.
class EnvelopeEngine {
public:
    // The caller owns the engine. Null means an unsupported code or a failed allocation, both
    // logged.
    static EnvelopeEngine* create(int alg, int keyLength, const char* password, LogBase& log);
    virtual ~EnvelopeEngine() {}
    // Handles a whole message, with no chain carried in or out. The caller owns the returned
    // buffer; null means failure.
    virtual DataBuffer* oneShot(DataBuffer& in, bool encrypt, LogBase& log) = 0;
    // Chunks of one stream must come in order and in one direction on the same engine. The
    // overrides test first before last, so a chunk that is both would be treated as first only;
    // streamEnvelope sends that case to oneShot.
    virtual DataBuffer* chunk(DataBuffer& in, bool encrypt, bool first, bool last, LogBase& log) = 0;
};

// Keeps one chain per direction, because the AES calls take it in different forms: a plain 16-byte
// array for decryption and a buffer for encryption.
class AesEnvelope : public EnvelopeEngine {
public:
    AesEnvelope(int keyLength, const char* password)
    {
        m_aes.setKeyLength(keyLength);
        m_aes.mode = CIPHER_MODE_CBC;
        m_aes.paddingScheme = PAD_SCHEME_PKCS;
        m_aes.setKeyByNullTerminated(password);
    }
    DataBuffer* oneShot(DataBuffer& in, bool encrypt, LogBase& log) override
    {
        return encrypt ? m_aes.encrypt(in, log) : m_aes.decrypt(in, log);
    }
    DataBuffer* chunk(DataBuffer& in, bool encrypt, bool first, bool last, LogBase& log) override
    {
        DataBuffer* out;
        if (!encrypt) {
            out = first ? m_aes.decryptFirstChunk(in, m_decChain, log)
                        : (last ? m_aes.decryptLastChunk(in, m_decChain, log)
                                : m_aes.decryptMiddleChunk(in, m_decChain, log));
            return out;
        }
        // The first call takes no chain, as the stream starts from the zero IV; later calls need
        // the block saved below.
        out = first ? m_aes.encryptFirstChunk(in, log)
                    : (last ? m_aes.encryptLastChunk(in, m_encChain, log) : m_aes.encryptMiddleChunk(in, m_encChain, log));
        // AES chains from the last ciphertext block the caller keeps.
        if (out && out->getSize() >= 16) {
            m_encChain.clear();
            m_encChain.append(out->getData2() + out->getSize() - 16, 16);
        }
        return out;
    }

private:
    Rijndael2 m_aes;
    DataBuffer m_encChain;
    unsigned char m_decChain[16] = {0};
};

// Unlike the AES variant, this one passes its chain to the first call too and never updates it
// itself; carrying it forward is left to the TwoFish calls.
class TwofishEnvelope : public EnvelopeEngine {
public:
    TwofishEnvelope(int keyLength, const char* password)
    {
        m_tf.setKeyLength(keyLength);
        m_tf.setModeCBC();
        m_tf.setKeyByNullTerminated(password);
    }
    DataBuffer* oneShot(DataBuffer& in, bool encrypt, LogBase& log) override
    {
        return encrypt ? m_tf.encrypt2(in, log) : m_tf.decrypt2(in, log);
    }
    DataBuffer* chunk(DataBuffer& in, bool encrypt, bool first, bool last, LogBase& log) override
    {
        if (encrypt)
            return first ? m_tf.encryptFirstChunk(in, m_encChain, log)
                         : (last ? m_tf.encryptLastChunk(in, m_encChain, log)
                                 : m_tf.encryptMiddleChunk(in, m_encChain, log));
        return first ? m_tf.decryptFirstChunk(in, m_decChain, log)
                     : (last ? m_tf.decryptLastChunk(in, m_decChain, log) : m_tf.decryptMiddleChunk(in, m_decChain, log));
    }

private:
    TwoFish m_tf;
    DataBuffer m_encChain;
    unsigned char m_decChain[16] = {0};
};

// ECB ciphers each block on its own, so there is no chain to keep between chunks.
class BlowfishEnvelope : public EnvelopeEngine {
public:
    BlowfishEnvelope(int keyLength, const char* password)
    {
        m_bf.setKeyLength(keyLength);
        m_bf.setKeyByNullTerminated(password);
    }
    DataBuffer* oneShot(DataBuffer& in, bool encrypt, LogBase& log) override
    {
        return encrypt ? m_bf.encrypt(in, log) : m_bf.decrypt(in, log);
    }
    DataBuffer* chunk(DataBuffer& in, bool encrypt, bool first, bool last, LogBase& log) override
    {
        if (encrypt)
            return first ? m_bf.encryptFirstChunk(in, log)
                         : (last ? m_bf.encryptLastChunk(in, log) : m_bf.encryptMiddleChunk(in, log));
        return first ? m_bf.decryptFirstChunk(in, log)
                     : (last ? m_bf.decryptLastChunk(in, log) : m_bf.decryptMiddleChunk(in, log));
    }

private:
    BlowFish m_bf;
};

EnvelopeEngine* EnvelopeEngine::create(int alg, int keyLength, const char* password, LogBase& log)
{
    // The nothrow form turns a failed allocation of the engine object into null, which is logged
    // below.
    EnvelopeEngine* e = nullptr;
    switch (alg) {
    case kAlgAes: e = new (std::nothrow) AesEnvelope(keyLength, password); break;
    case kAlgTwofish: e = new (std::nothrow) TwofishEnvelope(keyLength, password); break;
    case kAlgBlowfish: e = new (std::nothrow) BlowfishEnvelope(keyLength, password); break;
    default:
        log.LogError("Unsupported envelope algorithm");
        log.LogDataLong("alg", alg);
        return nullptr;
    }
    if (!e) log.LogError("Memory allocation failed.");
    return e;
}

// out takes the result's bytes; the result is wiped and deleted.
void replaceWith(DataBuffer& out, DataBuffer* result)
{
    // The old content is wiped before append, which would otherwise add the result behind it.
    out.secureClear();
    out.append(*result);
    result->secureClear();
    delete result;
}

// Envelope A: a first padding layer here, the engine's own second one.
bool runEnvelope(bool encrypt, int alg, int keyLength, const char* password, const unsigned char* data, unsigned n,
                 DataBuffer& out, LogBase& log)
{
    // This comes before the password check, so empty input succeeds even with a null password.
    if (n == 0) {
        out.clear();
        return true;
    }
    // A null password must stop here: EasyAes would take it as a request to use the raw key, and
    // the key passed below is an empty placeholder.
    if (!password || !data) return false;
    // EasyAes applies both padding layers itself, so AES must not reach the padding further down.
    if (alg == kAlgAes) {
        DataBuffer unusedKey;
        return encrypt ? EasyAes::encryptData(keyLength, password, unusedKey, data, n, out, log)
                       : EasyAes::decryptData(keyLength, password, unusedKey, data, n, out, log);
    }
    std::unique_ptr<EnvelopeEngine> engine(EnvelopeEngine::create(alg, keyLength, password, log));
    if (!engine) return false;
    // Works on a copy, since padding lengthens the buffer and the wipe afterwards must not touch
    // the caller's data.
    DataBuffer in;
    in.setSecure(true);
    if (!in.append(data, n)) return false;
    // Twenty bytes become 32 here, before the engine pads again. The block size is 16 for Blowfish
    // as well, although its own block has 8 bytes; the unpadding below has to use the same number.
    if (encrypt) in.padForEncryption(PAD_SCHEME_PKCS, 16);
    DataBuffer* result = engine->oneShot(in, encrypt, log);
    // Wiped before the result is tested, so that a failed cipher call does not skip it.
    in.secureClear();
    if (!result) return false;
    result->setSecure(true);
    // The engine has already removed the outer layer; this takes off the inner one.
    if (!encrypt) result->unpadAfterDecryption(PAD_SCHEME_PKCS, 16, log);
    replaceWith(out, result);
    return true;
}

// Reads up to max bytes, as many reads as it takes; false when a read fails.
bool fillChunk(DataSource& src, DataBuffer& buf, unsigned max, ProgressMonitor* pm, LogBase& log)
{
    // The loop writes beyond the buffer's current size, into room the caller reserved with
    // ensureBuffer, so max must not exceed that reservation.
    buf.clear();
    while (buf.getSize() < max && !src.endOfStream()) {
        unsigned got = 0;
        // Each read continues where the last one ended: reads of 300,000, 300,000 and 200,000
        // bytes make one chunk of 800,000. Chunks before the last must be full to end on a block
        // boundary.
        if (!src.readSource(reinterpret_cast<char*>(buf.getData2()) + buf.getSize(), max - buf.getSize(), got, pm,
                            log))
            return false;
        // A read that succeeds with no bytes ends the chunk, as the loop could otherwise spin on a
        // source that does not report its end.
        if (got == 0) break;
        buf.setDataSize_CAUTION(buf.getSize() + got);
    }
    return true;
}

// Envelope B in either direction: chunks of 800,000 bytes by preference,
// the first through the engine's first-chunk call, the last through its
// last-chunk call (padding), a source that fits one chunk one-shot.
bool streamEnvelope(bool encrypt, int alg, int keyLength, const char* password, DataSource& src, long long size,
                    Output& out, ProgressMonitor* pm, LogBase& log)
{
    if (!password) return false;
    // Created before anything is read, so an unsupported algorithm is refused with the source and
    // output untouched.
    std::unique_ptr<EnvelopeEngine> engine(EnvelopeEngine::create(alg, keyLength, password, log));
    if (!engine) return false;
    DataBuffer buf;
    buf.setSecure(true);
    unsigned chunkSize = 0;
    // Falls back to smaller chunks when memory is short. Each size is a multiple of 16 (50,000 is
    // 3,125 blocks), so a full chunk needs no padding in the middle of the stream.
    for (unsigned want : {800000u, 400000u, 100000u, 50000u}) {
        if (buf.ensureBuffer(want + 64)) {
            chunkSize = want;
            break;
        }
    }
    if (!chunkSize) {
        log.LogError("Memory allocation failed.");
        return false;
    }
    bool first = true;
    // The declared size decides which chunk is last, not the end of the source, because the engine
    // must know before it ciphers a chunk whether to handle padding.
    bool last = size <= (long long)chunkSize;
    long long remaining = size;
    while (!src.endOfStream()) {
        if (!fillChunk(src, buf, chunkSize, pm, log)) {
            log.LogError("Failed to read from the source.");
            return false;
        }
        // An empty source ends up here or skips the loop: nothing is written and the call
        // succeeds.
        if (buf.getSize() == 0) break;
        // Stopping here returns false, but chunks already written to out are not taken back.
        if (pm && pm->consumeProgress((int64_t)buf.getSize(), log)) {
            log.LogError("Aborted by application.");
            return false;
        }
        remaining -= buf.getSize();
        std::unique_ptr<DataBuffer> result;
        // A message in a single chunk needs both the start of the chain and the padding step,
        // which neither the first-chunk nor the last-chunk call covers alone.
        if (first && last) {
            std::unique_ptr<EnvelopeEngine> fresh(EnvelopeEngine::create(alg, keyLength, password, log));
            if (!fresh) return false;
            result.reset(fresh->oneShot(buf, encrypt, log));
        } else {
            result.reset(engine->chunk(buf, encrypt, first, last, log));
        }
        if (!result) {
            log.LogError(encrypt ? "Failed to encrypt chunk." : "Failed to decrypt chunk.");
            return false;
        }
        // An empty result is not an error; there is just nothing to write.
        if (result->getSize() && !out.writeDb(*result, pm, log)) return false;
        result->secureClear();
        first = false;
        // For 2,000,000 bytes, 1,200,000 remain after the first chunk, so the second is a middle
        // one; then 400,000 remain and the third is last. With 1,600,000 bytes, exactly 800,000
        // remain after the first, and the second is already last.
        if (remaining <= (long long)chunkSize) last = true;
    }
    buf.secureClear();
    return true;
}

bool fileEnvelope(bool encrypt, int alg, int keyLength, const char* password, const char* inPath,
                  const char* outPath, ProgressMonitor* pm, LogBase& log)
{
    // The file size read here becomes the size that picks the last chunk. Both input steps come
    // before the output is created, so a missing input does not touch outPath.
    vnFileInfo info;
    if (!info.loadFileInfoUtf8(inPath, &log)) return false;
    FileDataSource src;
    if (!src.openDataSourceFileUtf8(inPath, log)) return false;
    OutputFile dst;
    if (!dst.createFileUtf8_CAREFUL(outPath, log)) return false;
    return streamEnvelope(encrypt, alg, keyLength, password, src, info.size, dst, pm, log);
}

}  // namespace

bool EasyCrypt::encryptData(int alg, int keyLength, const char* password,
                            const unsigned char* data, unsigned n, DataBuffer& out, LogBase& log)
{
    return runEnvelope(true, alg, keyLength, password, data, n, out, log);
}

bool EasyCrypt::decryptData(int alg, int keyLength, const char* password,
                            const unsigned char* data, unsigned n, DataBuffer& out, LogBase& log)
{
    return runEnvelope(false, alg, keyLength, password, data, n, out, log);
}

void EasyCrypt::aesEncryptString(const char* password, StringBuffer& text, LogBase& log)
{
    // Checked before the password, so empty text stays empty in either case. Otherwise EasyAes
    // empties the text when the password is null.
    if (text.getSize() == 0) return;
    EasyAes::aesEncryptString(128, password, text, log);
}

void EasyCrypt::aesDecryptString(const char* password, StringBuffer& text, LogBase& log)
{
    if (text.getSize() == 0) return;
    DataBuffer sealed;
    // On failure the text stays as it was, whereas EasyAes::aesDecryptString empties it.
    if (!CryptDefs::base64Decode(text.getString(), text.getSize(), sealed)) return;
    DataBuffer plain;
    plain.setSecure(true);
    // From here on a failure, including a null password, leaves the text empty. The decoded bytes
    // are already in sealed.
    text.clear();
    if (decryptData(kAlgAes, 128, password, sealed.getData2(), sealed.getSize(), plain, log))
        text.appendN(reinterpret_cast<const char*>(plain.getData2()), plain.getSize());
    plain.secureClear();
}

void EasyCrypt::aesDecryptStringUtf8(const char* password, XString& text, LogBase& log)
{
    // Works on a copy, as the string call replaces its argument. The opened bytes are then taken
    // as UTF-8, and the copy is wiped because it now holds plaintext.
    StringBuffer sb;
    sb.append(text.getAnsi());
    aesDecryptString(password, sb, log);
    text.clear();
    text.appendUtf8N(sb.getString(), sb.getSize());
    sb.secureClear();
}

bool EasyCrypt::encryptFileUtf8(int alg, int keyLength, const char* password, const char* inPath,
                                const char* outPath, ProgressMonitor* pm, LogBase& log)
{
    return fileEnvelope(true, alg, keyLength, password, inPath, outPath, pm, log);
}

bool EasyCrypt::encryptFileAnsi(int alg, int keyLength, const char* password, const char* inPath,
                                const char* outPath, ProgressMonitor* pm, LogBase& log)
{
    XString in, out;
    // fileEnvelope expects UTF-8 paths, so both are converted; a null path becomes an empty one.
    in.setFromAnsi(inPath ? inPath : "");
    out.setFromAnsi(outPath ? outPath : "");
    return fileEnvelope(true, alg, keyLength, password, in.getUtf8(), out.getUtf8(), pm, log);
}

bool EasyCrypt::decryptFileUtf8(int alg, int keyLength, const char* password, const char* inPath,
                                const char* outPath, ProgressMonitor* pm, LogBase& log)
{
    return fileEnvelope(false, alg, keyLength, password, inPath, outPath, pm, log);
}

bool EasyCrypt::streamingEncryptSource(int alg, int keyLength, const char* password, DataSource& src, long long size,
                                       Output& out, ProgressMonitor* pm, LogBase& log)
{
    // size has to be the real byte count of src, because streamEnvelope derives the last chunk,
    // and with it the padding, from that number.
    return streamEnvelope(true, alg, keyLength, password, src, size, out, pm, log);
}

bool EasyCrypt::streamingDecryptSource(int alg, int keyLength, const char* password, DataSource& src, long long size,
                                       Output& out, ProgressMonitor* pm, LogBase& log)
{
    // Here size counts the encrypted bytes. With 800,016 of them, the first chunk takes 800,000
    // and the last holds the remaining 16-byte block.
    return streamEnvelope(false, alg, keyLength, password, src, size, out, pm, log);
}
