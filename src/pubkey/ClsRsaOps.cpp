// The RSA object's operations: encryption, decryption, signatures with a
// DigestInfo or PSS, and the raw OpenSSL-style signatures.
#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/vnHash.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "pubkey/ClsRsa.h"
#include "pubkey/Rsa2.h"

// Turns text into bytes of the object's charset. Signer and verifier must use the same charset, or
// they hash different bytes: "é" is the single byte E9 in windows-1252 but C3 A9 in UTF-8.
bool ClsRsa::toBytes(XString& text, DataBuffer& out, LogBase& log)
{
    return ClsBase::prepInputString(m_charset, text, out, false, true, false, log);
}

void ClsRsa::db_to_str(DataBuffer& bytes, XString& out, LogBase& log)
{
    // The text ends at its first zero byte.
    unsigned n = 0;
    // The size test comes first, so an empty buffer gives n = 0 and no byte past the end is read.
    // For the bytes 48 69 00 78 the loop stops at n = 2 and the text is "Hi".
    while (n < bytes.getSize() && bytes.getData2()[n] != 0)
        ++n;
    int cp = m_charset.getCodePage();
    // Code page 28591 is ISO-8859-1, whose bytes 80 to 9F are control characters. Reading them as
    // windows-1252 gives printable ones instead, so 80 becomes the euro sign.
    if (cp == 28591)
        cp = 1252;
    DataBuffer utf8;
    utf8.setSecure();
    // 65001 is UTF-8, which needs no conversion; a code page of 0 is treated the same way.
    if (cp == 0 || cp == 65001) {
        utf8.append(bytes.getData2(), n);
    }
    else {
        EncodingConvert conv;
        conv.EncConvert(cp, 65001, bytes.getData2(), n, utf8, log);
    }
    // setFromUtf8 is given a bare pointer, so the bytes need a terminating zero. It also makes an
    // empty result a valid empty string.
    utf8.appendChar(0);
    out.setFromUtf8((const char*)utf8.getData2());
}

// ---- internal members ----

bool ClsRsa::encryptBytes(DataBuffer& in, bool usePrivateKey, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "rsaEncryptBytes");
    // The padding code is 2 for OAEP and 1 for PKCS#1 v1.5. These are not the signature codes,
    // where PSS is 3. The byte-order argument means big-endian, hence the negated setting.
    return Rsa2::bulkEncrypt(in.getData2(), in.getSize(), nullptr, 0, m_oaepHash, m_oaepPadding ? 2 : 1, m_key,
                             usePrivateKey ? 1 : 0, !m_littleEndian, out, log);
}

bool ClsRsa::decryptBytes(DataBuffer& in, bool usePrivateKey, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "rsaDecryptBytes");
    // Marked before any plaintext arrives, which covers callers such as DecryptString that pass a
    // plain local buffer.
    out.setSecure();
    // Must mirror the arguments of encryptBytes, or data encrypted by this object won't decrypt
    // with the same settings. The added m_noUnpad is handed on as it is.
    return Rsa2::bulkDecrypt(in.getData2(), in.getSize(), nullptr, 0, m_oaepHash, m_oaepPadding ? 2 : 1, m_noUnpad,
                             m_key, usePrivateKey ? 1 : 0, !m_littleEndian, out, log);
}

bool ClsRsa::signHash(const char* hashAlg, DataBuffer& hash, DataBuffer& sig, LogBase& log)
{
    LogContextExitor ctx(log, "rsaSignHash");
    // A modulus length of 0 means that no key has been loaded or generated, so signing stops with
    // a clear message.
    if (m_key.get_ModulusBitLen() == 0) {
        log.LogError("No signature key.");
        return false;
    }
    int id = _vnHash::hashId(hashAlg);
    // The expression gives 1 (PKCS#1 v1.5) when m_oaepPadding is false and 3 (PSS) when it is
    // true. The 1 after m_key selects the private key; verification passes 0 there.
    if (!Rsa2::padAndSignHash(hash.getData2(), hash.getSize(), 2 * (m_oaepPadding ? 1 : 0) + 1, id, m_key, 1,
                              m_zeroExtend, sig, log))
        return false;
    // The signature is made in big-endian order and turned around as a whole afterwards: 01 02 03
    // becomes 03 02 01.
    if (m_littleEndian) {
        if (log.m_verbose)
            log.LogInfo("Byte swapping to produce little-endian output.");
        sig.reverseBytes();
    }
    return true;
}

// Computes the digest itself and then signs as signHash does, with the same padding codes and byte
// order. A change to one of them usually belongs in the other as well.
bool ClsRsa::hashAndSign(const char* hashAlg, DataBuffer& data, DataBuffer& sig, LogBase& log)
{
    LogContextExitor ctx(log, "hashAndSign");
    if (m_key.get_ModulusBitLen() == 0) {
        log.LogError("No signature key.");
        return false;
    }
    if (log.m_verbose)
        log.LogDataLong("modulus_bitlen", m_key.get_ModulusBitLen());
    int id = _vnHash::hashId(hashAlg);
    DataBuffer digest;
    _vnHash::doHash(data.getData2(), (int)data.getSize(), id, digest);
    if (log.m_verbose)
        log.LogDataHex("hashBytes", digest.getData2(), digest.getSize());
    bool ok = Rsa2::padAndSignHash(digest.getData2(), digest.getSize(), 2 * (m_oaepPadding ? 1 : 0) + 1, id, m_key,
                                   1, m_zeroExtend, sig, log);
    if (log.m_verbose)
        log.LogData("byteOrder", m_littleEndian ? "LittleEndian" : "BigEndian");
    // The test on ok keeps the reversal to finished signatures.
    if (ok && m_littleEndian)
        sig.reverseBytes();
    return ok;
}

// Checks the signature with the configured padding first and turns to the other one only when that
// call fails. A signature can therefore verify under either padding, whatever OaepPadding says.
bool ClsRsa::verifyWith(int firstPadding, const char* retryToPss, const char* retryToV15, bool retryContext,
                        int hashId, DataBuffer& digest, DataBuffer& sig, LogBase& log)
{
    bool matched = false;
    bool ok = Rsa2::verifyHash(sig.getData2(), sig.getSize(), digest.getData2(), digest.getSize(), firstPadding,
                               hashId, matched, m_key, 0, log);
    // A true return settles the question, match or not: a wrong digest found here gives false
    // without a second try.
    if (ok)
        return matched;
    // Swaps the two codes: 1 leads to a retry with 3, and 3 to a retry with 1.
    int other = firstPadding == 1 ? 3 : 1;
    log.LogInfo(other == 3 ? retryToPss : retryToV15);
    LogContextExitor ctx(log, "verifyHash", retryContext);
    ok = Rsa2::verifyHash(sig.getData2(), sig.getSize(), digest.getData2(), digest.getSize(), other, hashId, matched,
                          m_key, 0, log);
    // Both are needed: ok alone says that the check ran through, and matched that the digest
    // agreed.
    return ok && matched;
}

bool ClsRsa::verifyBytes(const char* hashAlg, DataBuffer& data, DataBuffer& sig, LogBase& log)
{
    LogContextExitor ctx(log, "rsaVerifyBytes");
    log.LogDataLong("dataSize", (long)data.getSize());
    log.LogDataLong("signatureSize", (long)sig.getSize());
    int id = _vnHash::hashId(hashAlg);
    DataBuffer digest;
    // The digest is computed from the data with the caller's algorithm, so a different hashAlg
    // from the one used to sign ends in a mismatch.
    _vnHash::doHash(data.getData2(), (int)data.getSize(), id, digest);
    log.LogDataLong("hashSize", (long)digest.getSize());
    log.LogDataHex("hashBytes", digest.getData2(), digest.getSize());
    log.LogInfo(m_oaepPadding ? "Using PSS decoding" : "Using PKCS 1.5 decoding");
    // The setting only chooses which padding is tried first; the two strings are log messages for
    // the retry.
    return verifyWith(m_oaepPadding ? 3 : 1, "Retry with PSS decoding...", "Retry with PKCS v1.5 decoding...", true,
                      id, digest, sig, log);
}

bool ClsRsa::verifyHash(XString& hashAlg, DataBuffer& hash, DataBuffer& sig, LogBase& log)
{
    LogContextExitor ctx(log, "rsaVerifyHash");
    log.LogDataLong("HashSize", (long)hash.getSize());
    log.LogDataLong("SignatureSize", (long)sig.getSize());
    log.LogDataX("HashAlg", hashAlg);
    // The digest is used as given and isn't computed here. The name supplies the hash id that the
    // padding check works with.
    int id = _vnHash::hashId(hashAlg.getUtf8());
    return verifyWith(m_oaepPadding ? 3 : 1, "Retry with PSS padding...", "Retry with PKCS v1.5 padding...", false,
                      id, hash, sig, log);
}

bool ClsRsa::openSslPadAndSign(DataBuffer& data, DataBuffer& sig, LogBase& log)
{
    LogContextExitor ctx(log, "openSslPadAndSign");
    log.LogDataLong("inputNumBytes", (long)data.getSize());
    if (m_key.get_ModulusBitLen() == 0) {
        log.LogError("No signature key.");
        return false;
    }
    log.LogDataLong("modulusBitlen", m_key.get_ModulusBitLen());
    // The data goes to the padding step directly, with no hash id and no digest computed here.
    // Callers who want a hash signed must pass the hash as the data.
    if (!Rsa2::openSslPadAndSignHash(data.getData2(), data.getSize(), m_key, 1, true, sig, log))
        return false;
    if (m_littleEndian) {
        if (log.m_verbose)
            log.LogInfo("Byte swapping to produce little-endian output.");
        sig.reverseBytes();
    }
    log.LogDataLong("signatureNumBytes", (long)sig.getSize());
    return true;
}

// Reverses openSslPadAndSign: undoes the byte order, applies the public key and leaves the
// recovered data in out. It compares nothing.
bool ClsRsa::openSslUnsignBytes(DataBuffer& sig, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "openSslUnsignBytes");
    DataBuffer s;
    // Works on a copy because reverseBytes changes the buffer in place, and the signature belongs
    // to the caller.
    s.append(sig);
    if (m_littleEndian) {
        if (log.m_verbose)
            log.LogInfo("Byte swapping to little-endian.");
        s.reverseBytes();
    }
    return Rsa2::openSslUnsign(s.getData2(), s.getSize(), out, m_key, 0, log);
}

// ---- public members ----

bool ClsRsa::EncryptBytes(const DataBuffer& data, bool usePrivateKey, DataBuffer& out)
{
    return runMethod("EncryptBytes", [&](LogBase& log) {
        log.LogDataLong("usePrivateKey", usePrivateKey ? 1 : 0);
        out.clear();
        return encryptBytes(DataBufferView(data, out), usePrivateKey, out, log);
    });
}

bool ClsRsa::EncryptBytesENC(const DataBuffer& data, bool usePrivateKey, XString& out)
{
    return runMethod("EncryptBytesENC", [&](LogBase& log) {
        log.LogDataLong("usePrivateKey", usePrivateKey ? 1 : 0);
        out.clear();
        DataBuffer c;
        // The ciphertext stays in a local buffer, and encoding runs only after encryption
        // succeeds. A failed encryption leaves out empty.
        return encryptBytes(DataBufferView(data), usePrivateKey, c, log) && encodeBinary(c, out, false, log);
    });
}

bool ClsRsa::EncryptString(XString& text, bool usePrivateKey, DataBuffer& out)
{
    return runMethod("EncryptString", [&](LogBase& log) {
        log.LogDataLong("usePrivateKey", usePrivateKey ? 1 : 0);
        out.clear();
        DataBuffer bytes;
        // This buffer holds the plaintext in the object's charset, so it is marked before toBytes
        // fills it. The ciphertext needs no such mark.
        bytes.setSecure();
        return toBytes(text, bytes, log) && encryptBytes(bytes, usePrivateKey, out, log);
    });
}

bool ClsRsa::EncryptStringENC(XString& text, bool usePrivateKey, XString& out)
{
    return runMethod("EncryptStringENC", [&](LogBase& log) {
        log.LogDataLong("usePrivateKey", usePrivateKey ? 1 : 0);
        unsigned start = Psdk::getTickCount();
        DataBuffer bytes, c;
        bytes.setSecure();
        if (!toBytes(text, bytes, log) || !encryptBytes(bytes, usePrivateKey, c, log))
            return false;
        // The time covers the charset conversion as well as the encryption, but not the encoding
        // that follows.
        log.LogElapsedMs("encrypt", start);
        // The first write to out, so a failure in conversion or encryption leaves the caller's
        // earlier text in place.
        return encodeBinary(c, out, false, log);
    });
}

bool ClsRsa::DecryptBytes(const DataBuffer& data, bool usePrivateKey, DataBuffer& out)
{
    return runMethod("DecryptBytes", [&](LogBase& log) {
        log.LogDataLong("usePrivateKey", usePrivateKey ? 1 : 0);
        out.clear();
        return decryptBytes(DataBufferView(data, out), usePrivateKey, out, log);
    });
}

bool ClsRsa::DecryptBytesENC(XString& encoded, bool usePrivateKey, DataBuffer& out)
{
    return runMethod("DecryptBytesENC", [&](LogBase& log) {
        log.LogDataLong("usePrivateKey", usePrivateKey ? 1 : 0);
        out.clear();
        DataBuffer c;
        decodeBinary(encoded, c, false, log);
        return decryptBytes(c, usePrivateKey, out, log);
    });
}

bool ClsRsa::DecryptString(const DataBuffer& data, bool usePrivateKey, XString& out)
{
    return runMethod("DecryptString", [&](LogBase& log) {
        log.LogDataLong("usePrivateKey", usePrivateKey ? 1 : 0);
        out.clear();
        // Needs no setSecure call here, since decryptBytes marks the buffer it is given.
        DataBuffer plain;
        if (!decryptBytes(DataBufferView(data), usePrivateKey, plain, log))
            return false;
        // Text stops at the first zero byte, so binary plaintext has to be fetched with
        // DecryptBytes to arrive whole.
        db_to_str(plain, out, log);
        return true;
    });
}

bool ClsRsa::DecryptStringENC(XString& encoded, bool usePrivateKey, XString& out)
{
    return runMethod("DecryptStringENC", [&](LogBase& log) {
        log.LogDataLong("usePrivateKey", usePrivateKey ? 1 : 0);
        unsigned start = Psdk::getTickCount();
        DataBuffer c, plain;
        decodeBinary(encoded, c, false, log);
        if (!decryptBytes(c, usePrivateKey, plain, log))
            return false;
        // The time includes decoding the input as well as decrypting it.
        log.LogElapsedMs("decrypt", start);
        db_to_str(plain, out, log);
        return true;
    });
}

bool ClsRsa::SignBytes(const DataBuffer& data, XString& hashAlg, DataBuffer& out)
{
    return runMethod("SignBytes", [&](LogBase& log) {
        log.LogDataX("HashAlgorithm", hashAlg);
        out.clear();
        return hashAndSign(hashAlg.getUtf8(), DataBufferView(data, out), out, log);
    });
}

bool ClsRsa::SignBytesENC(const DataBuffer& data, XString& hashAlg, XString& out)
{
    return runMethod("SignBytesENC", [&](LogBase& log) {
        log.LogDataX("HashAlgorithm", hashAlg);
        out.clear();
        DataBuffer sig;
        // Signs into a local buffer and encodes only a finished signature. The object's byte order
        // has already been applied, so the encoded text carries it too.
        if (!hashAndSign(hashAlg.getUtf8(), DataBufferView(data), sig, log) || !encodeBinary(sig, out, false, log))
            return false;
        log.LogDataX("signature", out);
        return true;
    });
}

bool ClsRsa::SignString(XString& text, XString& hashAlg, DataBuffer& out)
{
    return runMethod("SignString", [&](LogBase& log) {
        log.LogDataX("HashAlgorithm", hashAlg);
        DataBuffer bytes;
        if (!toBytes(text, bytes, log))
            return false;
        // Cleared only after the text has been converted, so a failed conversion leaves the
        // caller's buffer unchanged.
        out.clear();
        return hashAndSign(hashAlg.getUtf8(), bytes, out, log);
    });
}

bool ClsRsa::SignStringENC(XString& text, XString& hashAlg, XString& out)
{
    return runMethod("SignStringENC", [&](LogBase& log) {
        log.LogDataX("hashAlgorithm", hashAlg);
        // The charset decides which bytes are signed, so it is logged to help explain a signature
        // that doesn't verify elsewhere.
        log.LogData("charset", m_charset.getName());
        DataBuffer bytes, sig;
        if (!toBytes(text, bytes, log))
            return false;
        // The converted bytes are the message itself, so they go into the log only in verbose
        // mode.
        if (log.m_verbose)
            log.LogDataQP2("inputBytesQP", bytes.getData2(), bytes.getSize());
        if (!hashAndSign(hashAlg.getUtf8(), bytes, sig, log))
            return false;
        // Encoding into a local string means that out is replaced only when the whole call has
        // worked; on failure it keeps its old text.
        XString enc;
        if (!encodeBinary(sig, enc, false, log))
            return false;
        out.copyFromX(enc);
        log.LogDataX("signature", out);
        return true;
    });
}

bool ClsRsa::SignHash(const DataBuffer& hash, XString& hashAlg, DataBuffer& out)
{
    return runMethod("SignHash", [&](LogBase& log) {
        log.LogDataX("HashAlgorithm", hashAlg);
        out.clear();
        // The bytes are signed as a digest without hashing them again. Passing the message itself
        // here would not match what SignBytes does.
        return signHash(hashAlg.getUtf8(), DataBufferView(hash, out), out, log);
    });
}

bool ClsRsa::SignHashENC(XString& encodedHash, XString& hashAlg, XString& out)
{
    return runMethod("SignHashENC", [&](LogBase& log) {
        out.clear();
        DataBuffer hash, sig;
        // The digest is turned back into raw bytes first. With hex, the 64 characters of a SHA-256
        // digest become the 32 bytes that signHash expects.
        decodeBinary(encodedHash, hash, false, log);
        return signHash(hashAlg.getUtf8(), hash, sig, log) && encodeBinary(sig, out, false, log);
    });
}

bool ClsRsa::VerifyBytes(const DataBuffer& data, XString& hashAlg, const DataBuffer& sig)
{
    return runMethod("VerifyBytes", [&](LogBase& log) {
        log.LogDataX("HashAlgorithm", hashAlg);
        // False covers a signature that doesn't match as well as a check that could not be
        // completed.
        return verifyBytes(hashAlg.getUtf8(), DataBufferView(data), DataBufferView(sig), log);
    });
}

bool ClsRsa::VerifyBytesENC(const DataBuffer& data, XString& hashAlg, XString& encodedSig)
{
    return runMethod("VerifyBytesENC", [&](LogBase& log) {
        log.LogDataX("signature", encodedSig);
        log.LogDataX("HashAlgorithm", hashAlg);
        DataBuffer sig;
        decodeBinary(encodedSig, sig, false, log);
        return verifyBytes(hashAlg.getUtf8(), DataBufferView(data), DataBufferView(sig), log);
    });
}

bool ClsRsa::VerifyString(XString& text, XString& hashAlg, const DataBuffer& sig)
{
    return runMethod("VerifyString", [&](LogBase& log) {
        log.LogDataX("HashAlgorithm", hashAlg);
        DataBuffer bytes;
        // The text must be converted with the charset used for signing, or the digest differs
        // although the text looks the same.
        return toBytes(text, bytes, log) && verifyBytes(hashAlg.getUtf8(), bytes, DataBufferView(sig), log);
    });
}

bool ClsRsa::VerifyStringENC(XString& text, XString& hashAlg, XString& encodedSig)
{
    return runMethod("VerifyStringENC", [&](LogBase& log) {
        log.LogDataX("signature", encodedSig);
        log.LogDataLong("sigStrLen", (long)encodedSig.getSizeUtf8());
        log.LogDataX("hashAlgorithm", hashAlg);
        DataBuffer bytes, sig;
        if (!toBytes(text, bytes, log))
            return false;
        // Logs the bytes that are about to be hashed, after the charset conversion, so they can be
        // compared with inputBytesQP from SignStringENC.
        if (log.m_verbose)
            log.LogDataQP2("dataQP", bytes.getData2(), bytes.getSize());
        decodeBinary(encodedSig, sig, false, log);
        return verifyBytes(hashAlg.getUtf8(), bytes, sig, log);
    });
}

bool ClsRsa::VerifyHash(const DataBuffer& hash, XString& hashAlg, const DataBuffer& sig)
{
    return runMethod("VerifyHash", [&](LogBase& log) {
        log.LogDataX("HashAlgorithm", hashAlg);
        return verifyHash(hashAlg, DataBufferView(hash), DataBufferView(sig), log);
    });
}

bool ClsRsa::VerifyHashENC(XString& encodedHash, XString& hashAlg, XString& encodedSig)
{
    return runMethod("VerifyHashENC", [&](LogBase& log) {
        DataBuffer hash, sig;
        decodeBinary(encodedHash, hash, false, log);
        decodeBinary(encodedSig, sig, false, log);
        // Both inputs use the object's one encoding setting, so a hex digest can't be combined
        // with a base64 signature in a single call.
        return verifyHash(hashAlg, hash, sig, log);
    });
}

bool ClsRsa::OpenSslSignBytes(const DataBuffer& data, DataBuffer& out)
{
    return runMethod("OpenSslSignBytes", [&](LogBase& log) {
        out.clear();
        return openSslPadAndSign(DataBufferView(data, out), out, log);
    });
}

bool ClsRsa::OpenSslSignBytesENC(const DataBuffer& data, XString& out)
{
    return runMethod("OpenSslSignBytesENC", [&](LogBase& log) {
        out.clear();
        DataBuffer sig;
        // The encoding step sees the signature after any little-endian reversal, so
        // OpenSslVerifyBytesENC must run with the same setting.
        return openSslPadAndSign(DataBufferView(data), sig, log) && encodeBinary(sig, out, false, log);
    });
}

bool ClsRsa::OpenSslSignString(XString& text, DataBuffer& out)
{
    return runMethod("OpenSslSignString", [&](LogBase& log) {
        out.clear();
        DataBuffer bytes;
        // Signs the converted text itself, not a digest of it. RSA works on one block, so text and
        // padding together have to fit the modulus.
        return toBytes(text, bytes, log) && openSslPadAndSign(bytes, out, log);
    });
}

bool ClsRsa::OpenSslSignStringENC(XString& text, XString& out)
{
    return runMethod("OpenSslSignStringENC", [&](LogBase& log) {
        DataBuffer bytes, sig;
        if (!toBytes(text, bytes, log) || !openSslPadAndSign(bytes, sig, log))
            return false;
        // As in SignStringENC, the local string keeps out unchanged until the encoding has
        // succeeded.
        XString enc;
        if (!encodeBinary(sig, enc, false, log))
            return false;
        return out.copyFromX(enc);
    });
}

bool ClsRsa::OpenSslVerifyBytes(const DataBuffer& sig, DataBuffer& out)
{
    return runMethod("OpenSslVerifyBytes", [&](LogBase& log) {
        out.clear();
        // Success says that the data was recovered with the public key. Whether it is the expected
        // data is for the caller to compare.
        return openSslUnsignBytes(DataBufferView(sig, out), out, log);
    });
}

bool ClsRsa::OpenSslVerifyBytesENC(XString& encodedSig, DataBuffer& out)
{
    return runMethod("OpenSslVerifyBytesENC", [&](LogBase& log) {
        out.clear();
        DataBuffer sig;
        decodeBinary(encodedSig, sig, false, log);
        return openSslUnsignBytes(sig, out, log);
    });
}

bool ClsRsa::OpenSslVerifyString(const DataBuffer& sig, XString& out)
{
    return runMethod("OpenSslVerifyString", [&](LogBase& log) {
        out.clear();
        DataBuffer data;
        if (!openSslUnsignBytes(DataBufferView(sig, data), data, log))
            return false;
        // Logs the recovered bytes only for sizes 1 to 255: an empty result or one of 256 bytes is
        // left out of the log.
        if (data.getSize() >= 1 && data.getSize() <= 255)
            log.LogDataQP2("qpResult", data.getData2(), data.getSize());
        // The recovered bytes are read in the object's charset, which must be the signer's. The
        // text is cut at the first zero byte; OpenSslVerifyBytes returns the data whole.
        db_to_str(data, out, log);
        return true;
    });
}

bool ClsRsa::OpenSslVerifyStringENC(XString& encodedSig, XString& out)
{
    return runMethod("OpenSslVerifyStringENC", [&](LogBase& log) {
        DataBuffer sig, data;
        decodeBinary(encodedSig, sig, false, log);
        if (!openSslUnsignBytes(sig, data, log))
            return false;
        if (data.getSize() >= 1 && data.getSize() <= 255)
            log.LogDataQP2("qpResult", data.getData2(), data.getSize());
        // The first write to out: when the signature can't be opened, the caller's string keeps
        // its earlier content, whereas OpenSslVerifyString clears it at the start.
        db_to_str(data, out, log);
        return true;
    });
}
