// Files encrypted and decrypted as streams of chunks (public-key envelopes
// in one piece), and the values of MySQL's AES_ENCRYPT and AES_DECRYPT.
#include <memory>
#include <new>

#include "core/Psdk.h"
#include "crypt2/ClsCrypt2.h"
#include "crypto/CryptDefs.h"
#include "crypto/CryptoWipe.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/FileDataSource.h"
#include "io/FileSys.h"
#include "io/OutputFile.h"
#include "io/vnFileInfo.h"

namespace {

// The read buffer of a file call: the first size that can be had among
// 800,064, 400,064, 100,064 and 50,064 bytes; chunks are 64 bytes less.
char* allocChunkBuffer(unsigned& chunk)
{
    static const unsigned kSizes[] = {800064, 400064, 100064, 50064};
    for (unsigned size : kSizes) {
        char* p = new (std::nothrow) char[size];
        if (p) {
            chunk = size - 64;
            return p;
        }
    }
    chunk = 0;
    return nullptr;
}

}  // namespace

namespace {

// A whole message through the object's dispatch, whatever FirstChunk and
// LastChunk say for the object's own stream.
class WholeMessage {
public:
    // The old values are copied in the initializer list, before the body overwrites the flags
    // through the references.
    WholeMessage(bool& first, bool& last) : m_first(first), m_last(last), m_savedFirst(first), m_savedLast(last)
    {
        first = last = true;
    }
    ~WholeMessage()
    {
        m_first = m_savedFirst;
        m_last = m_savedLast;
    }

private:
    bool& m_first;
    bool& m_last;
    bool m_savedFirst, m_savedLast;
};

}  // namespace

// The whole-file loop of both directions: chunks of the buffer's size
// through the first, middle and last chunk functions with the call's own
// engine and chain block; a file of one chunk goes through the ordinary
// dispatch. The output file is created anew.
bool ClsCrypt2::cryptFileChunks(bool encrypting, XString& inPath, XString& outPath, ProgressMonitorPtr& pm,
                                LogBase& log)
{
    if (!cipherModeKnown(log)) return false;
    if (aeadSelected()) {
        log.LogError("Files are encrypted in chunks, which AES-GCM and ChaCha20-Poly1305 do not take: "
                     "encrypt the file's bytes as one message instead.");
        return false;
    }
    vnFileInfo info;
    if (!info.loadFileInfoX(inPath, &log)) return false;
    if (encrypting) log.LogDataInt64("inFileSize", info.size);
    pm.progressReset(info.size, log);
    FileDataSource src;
    if (!src.openDataSourceFile(inPath, log)) return false;
    // Each read counts as progress, and an abort shows as a failed read.
    src.m_consumeProgress = true;
    // This size, taken from the opened source, decides which chunk is the last one, and the
    // progress total is reset to match it.
    long long remaining = src.getFileSize64(&log);
    if (remaining < 0) remaining = 0;
    pm.progressReset(remaining, log);
    OutputFile dst;
    if (!dst.createFileUtf8_CAREFUL(outPath.getUtf8(), log)) return false;
    unsigned chunk = 0;
    std::unique_ptr<char[]> buf(allocChunkBuffer(chunk));
    if (!buf) {
        log.MemoryAllocFailed(encrypting ? 1081 : 1080, 50064);
        return false;
    }
    const bool verbose = encrypting && log.m_verbose;
    // The engine and chain blocks are local, so the multi-chunk functions carry their state from
    // chunk to chunk here and not in a stream the caller may have in progress on the object.
    CryptoPtr engines(m_cryptAlgorithmId);
    DataBuffer encChain;
    encChain.setSecure(true);
    unsigned char decChain[32] = {0};
    // Decided before reading, since the last chunk needs its own function. With 800,000-byte
    // chunks, a file of 2,000,000 bytes runs as first (800,000), middle (800,000) and last
    // (400,000). A file of exactly 800,000 bytes is first and last at once.
    bool last = remaining <= (long long)chunk;
    bool first = true;
    bool ok = true;
    // Failures inside the loop clear ok and break instead of returning, so that the wiping after
    // the loop is reached.
    while (ok) {
        if (src.endOfStream()) {
            if (verbose) log.LogInfo("End of input stream.");
            break;
        }
        unsigned n = 0;
        if (!src.readSource(buf.get(), chunk, n, pm.getPm(), log)) {
            log.LogError("Failed to read next chunk from input file");
            ok = false;
            break;
        }
        if (n == 0) {
            if (verbose) log.LogInfo("Received 0 bytes.");
            break;
        }
        if (verbose) log.LogDataLong("numBytesIn", (long)n);
        remaining -= n;
        DataBuffer piece;
        piece.setSecure(true);
        piece.borrowData(buf.get(), n);
        std::unique_ptr<DataBuffer> result;
        // This test must come first: a single chunk sent to the first-chunk function would never
        // be followed by a last-chunk call. The guard ends with this branch, so the object's flags
        // are restored before the result is written.
        if (first && last) {
            WholeMessage whole(m_firstChunk, m_lastChunk);
            result.reset(encrypting ? encryptData(piece, true, pm.getPm(), log) : decryptData(piece, log));
        } else if (encrypting) {
            result.reset(first ? encryptFirstChunk(engines, piece, encChain, log)
                               : (last ? encryptLastChunk(engines, piece, encChain, log)
                                       : encryptMiddleChunk(engines, piece, encChain, log)));
        } else {
            result.reset(first ? decryptFirstChunk(engines, piece, decChain, log)
                               : (last ? decryptLastChunk(engines, piece, decChain, log)
                                       : decryptMiddleChunk(engines, piece, decChain, log)));
        }
        if (!result) {
            log.LogError(encrypting ? "Failed to encrypt data" : "Failed to decrypt data");
            ok = false;
            break;
        }
        // When decrypting, the result is plaintext, so it gets the same marking as the input
        // piece.
        if (!encrypting) result->setSecure(true);
        if (verbose) log.LogDataLong("numBytesOut", (long)result->getSize());
        if (!dst.writeDb(*result, pm.getPm(), log)) {
            log.LogError("Failed to write to output file.");
            ok = false;
            break;
        }
        first = false;
        // Looks ahead to the next read: if what remains fits in one chunk, that read is the last.
        // Using <= matters for exact multiples: with 1,600,000 bytes, 800,000 remain after the
        // first chunk and the second is treated as last.
        if (remaining <= (long long)chunk) last = true;
    }
    // The buffer has held plaintext or ciphertext, depending on the direction. Reads are limited
    // to chunk bytes, so wiping that many covers all that was read.
    secureWipe(buf.get(), chunk);
    secureWipe(decChain, sizeof(decChain));
    if (ok) pm.consumeRemaining(log);
    return ok;
}

// Every algorithm but CRYPT_ALG_PKI goes through the chunk loop. The public-key path holds the
// input and the envelope in memory, so its memory use grows with the file.
bool ClsCrypt2::VnEncryptFile(XString& inPath, XString& outPath, ProgressEvent* events)
{
    return runMethod("VnEncryptFile", [&](LogBase& log) -> bool {
        log.LogDataX("inputFile", inPath);
        log.LogDataX("outputFile", outPath);
        ProgressMonitorPtr pm(events, m_heartbeatMs, m_percentDoneScale, 0);
        log.LogDataLong("encryptionMethod", m_cryptAlgorithmId);
        if (m_cryptAlgorithmId != CRYPT_ALG_PKI) return cryptFileChunks(true, inPath, outPath, pm, log);

        // A public-key envelope is made of the whole file at once.
        DataBuffer data;
        if (!data.loadFileX(inPath, &log)) return false;
        if (pm.getPm()) {
            bool ok = false;
            // The size serves progress reporting alone, so failing to get it is logged and
            // encryption carries on.
            long long size = FileSys::fileSizeX_64(inPath, &log, ok);
            if (ok) {
                log.LogDataInt64("inFileSize", size);
                pm.progressReset(size, log);
            } else {
                log.LogError("Unable to get file size for progress monitoring.");
            }
        }
        WholeMessage whole(m_firstChunk, m_lastChunk);
        std::unique_ptr<DataBuffer> enc(encryptData(data, true, pm.getPm(), log));
        // Releases the input as soon as the envelope exists, before saving, and ahead of the null
        // check so that a failed encryption releases it as well.
        data.clearWithDeallocate();
        if (!enc) return false;
        bool ok = enc->saveToFileUtf8(outPath.getUtf8(), &log);
        if (ok) pm.consumeRemaining(log);
        return ok;
    });
}

// Mirrors VnEncryptFile: chunks for the ordinary algorithms, the whole file at once for a
// public-key envelope.
bool ClsCrypt2::VnDecryptFile(XString& inPath, XString& outPath, ProgressEvent* events)
{
    return runMethod("VnDecryptFile", [&](LogBase& log) -> bool {
        log.LogDataX("inputFile", inPath);
        log.LogDataX("outputFile", outPath);
        ProgressMonitorPtr pm(events, m_heartbeatMs, m_percentDoneScale, 0);
        if (m_cryptAlgorithmId != CRYPT_ALG_PKI) return cryptFileChunks(false, inPath, outPath, pm, log);

        DataBuffer data;
        if (!data.loadFileX(inPath, &log)) return false;
        WholeMessage whole(m_firstChunk, m_lastChunk);
        std::unique_ptr<DataBuffer> dec(decryptData(data, log));
        data.clearWithDeallocate();
        if (!dec) return false;
        bool ok = dec->saveToFileUtf8(outPath.getUtf8(), &log);
        // Here the result is the plaintext, so it is cleared whether or not the save succeeded.
        dec->secureClear();
        return ok;
    });
}

// ---- MySQL AES_ENCRYPT / AES_DECRYPT ----

void ClsCrypt2::mysqlKeyTransform(XString& key, DataBuffer& out)
{
    out.setSecure(true);
    out.clear();
    unsigned char folded[16] = {0};
    const char* ansi = key.getAnsi();
    const unsigned n = key.getSizeAnsi();
    for (unsigned i = 0; ansi && i < n; ++i) folded[i % 16] ^= (unsigned char)ansi[i];
    out.append(folded, 16);
    secureWipe(folded, sizeof(folded));
}

namespace {

// The settings the MySQL functions replace for the length of the call.
struct SavedSettings {
    int alg, mode, keyLength, encodingMode;
    long long padding;
    DataBuffer key;
};

}  // namespace

// Borrows the object's own cipher settings for one AES-128 ECB encryption and returns the result
// as hex. With PKCS padding, 5 bytes of text become 16 bytes or 32 hex digits, while 16 bytes of
// text become 32 bytes or 64 digits.
bool ClsCrypt2::MySqlAesEncrypt(XString& strData, XString& strKey, XString& outStr)
{
    return runMethod("MySqlAesEncrypt", [&](LogBase& log) -> bool {
        outStr.clear();
        DataBuffer bytes;
        // Runs before a setting is changed, so this early return has nothing to restore.
        if (!textToBytes(strData, bytes, log)) return false;
        SavedSettings saved{m_cryptAlgorithmId, m_cipherModeId, m_keyLength, m_encodingMode, m_paddingScheme, {}};
        secretKeyBytes(saved.key);
        WholeMessage whole(m_firstChunk, m_lastChunk);
        // From here to the restore at the end there must be no return: the guard brings back only
        // the two chunk flags, and the other settings are put back by hand.
        m_cryptAlgorithmId = CRYPT_ALG_AES;
        m_cipherModeId = CIPHER_MODE_ECB;
        m_keyLength = 128;
        m_paddingScheme = PAD_SCHEME_PKCS;
        m_encodingMode = 3;
        DataBuffer key;
        mysqlKeyTransform(strKey, key);
        put_SecretKey(key);
        // MySQL pads empty text too: one whole padding block.
        if (bytes.getSize() == 0) {
            bytes.padForEncryption(PAD_SCHEME_PKCS, 16);
            // The block just added is already 16 bytes long, and PKCS would append a second one.
            // Zero padding is selected because the data already ends on a block boundary.
            m_paddingScheme = PAD_SCHEME_ZEROS;
        }
        std::unique_ptr<DataBuffer> enc(encryptData(bytes, true, nullptr, log));
        bool ok = false;
        if (enc) {
            StringBuffer hex;
            enc->toHexString(hex);
            outStr.setFromSbUtf8(hex);
            ok = true;
        }
        m_cryptAlgorithmId = saved.alg;
        m_cipherModeId = saved.mode;
        m_keyLength = saved.keyLength;
        m_paddingScheme = (long long)(int)saved.padding;
        m_encodingMode = saved.encodingMode;
        // The caller's key goes back in before the saved copy is cleared; the other order would
        // install an emptied key.
        put_SecretKey(saved.key);
        saved.key.secureClear();
        key.secureClear();
        return ok;
    });
}

// The reverse of MySqlAesEncrypt, with the same borrowed settings and the same need to reach the
// restore at the end. When decryption fails, outStr stays empty and the result is false.
bool ClsCrypt2::MySqlAesDecrypt(XString& strEncryptedHex, XString& strKey, XString& outStr)
{
    return runMethod("MySqlAesDecrypt", [&](LogBase& log) -> bool {
        outStr.clear();
        SavedSettings saved{m_cryptAlgorithmId, m_cipherModeId, m_keyLength, m_encodingMode, m_paddingScheme, {}};
        secretKeyBytes(saved.key);
        WholeMessage whole(m_firstChunk, m_lastChunk);
        m_cryptAlgorithmId = CRYPT_ALG_AES;
        m_cipherModeId = CIPHER_MODE_ECB;
        m_keyLength = 128;
        m_paddingScheme = PAD_SCHEME_PKCS;
        m_encodingMode = 3;
        DataBuffer key;
        mysqlKeyTransform(strKey, key);
        put_SecretKey(key);
        DataBuffer cipher;
        decodeNamed("hex", strEncryptedHex, cipher, log);
        std::unique_ptr<DataBuffer> dec(decryptData(cipher, log));
        bool ok = false;
        if (dec) {
            dec->setSecure(true);
            DataBuffer utf16;
            EncodingConvert conv;
            // Converts the plaintext from the object's charset to code page 1200, which is UTF-16
            // little-endian. Two bytes make one unit, hence the division by 2 when appending.
            conv.EncConvert(m_charset.getCodePage(), 1200, dec->getData2(), dec->getSize(), utf16, log);
            if (utf16.getSize())
                outStr.appendUtf16N_le(utf16.getData2(), utf16.getSize() / 2);
            else if (dec->getSize()) {
                // Reached when the conversion gave nothing although there is plaintext: the bytes
                // are then taken as ANSI text. That call gets no length, so the terminating zero
                // has to be appended before the pointer is fetched. An empty plaintext skips both
                // branches and succeeds with an empty string.
                dec->appendChar(0);
                outStr.setFromAnsi(reinterpret_cast<const char*>(dec->getData2()));
            }
            ok = true;
        }
        m_cryptAlgorithmId = saved.alg;
        m_cipherModeId = saved.mode;
        m_keyLength = saved.keyLength;
        m_paddingScheme = (long long)(int)saved.padding;
        m_encodingMode = saved.encodingMode;
        put_SecretKey(saved.key);
        saved.key.secureClear();
        key.secureClear();
        return ok;
    });
}
