// RSA encryption and decryption: single blocks, whole buffers, the DER-key
// shortcuts of the PKCS#7 code, and the .snk key blob reader.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/vnHash.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "io/MemoryData.h"
#include "pubkey/Pkcs1.h"
#include "pubkey/Rsa2.h"
#include "pubkey/rsa_key.h"
#include "pubkey/vnPublicKey.h"

namespace {

// Encrypts and decrypts with RSA in single blocks or whole buffers, and turns .snk key files into
// XML. bulkEncrypt cuts its input into pieces that fit one padded block and calls padAndEncrypt
// for each; bulkDecrypt cuts at the modulus length and calls decryptAndUnpad. The two block
// methods pair a Pkcs1 encoder or decoder with exptmod, and the two DER shortcuts load a key and
// run a single block through them. The bulk methods clear the output once and the block methods
// then add to it, so that clearing must not move into the block methods. SnkToXml stands apart and
// only reads bytes at computed offsets.
unsigned modulusBytes(rsa_key& key)
{
    return (unsigned)mp_ubin_size(key.n);
}

void logPadding(int padding, int hashId, unsigned labelLen, LogBase& log)
{
    if (padding == 1) {
        log.LogData("Padding", "PKCS v1.5");
        return;
    }
    log.LogData("Padding", "OAEP");
    StringBuffer name;
    _vnHash::hashName(hashId, name);
    log.LogDataSb("HashAlg", name);
    log.LogDataLong("ParamLen", (long)labelLen);
}

}  // namespace

// Pads one message, applies RSA and appends the k-byte result. Nothing reaches out unless every
// step succeeded, because the ciphertext is built in its own buffer first.
bool Rsa2::padAndEncrypt(const unsigned char* in, unsigned inLen, const unsigned char* label, unsigned labelLen,
                         int hashId, int padding, rsa_key& key, int keyType, bool bigEndian, DataBuffer& out,
                         LogBase& log)
{
    unsigned bits = (unsigned)key.get_ModulusBitLen();
    unsigned k = modulusBytes(key);
    if (log.m_verbose) {
        log.LogDataLong("modulus_bitlen", (long)bits);
        log.LogDataLong("bigEndian", bigEndian ? 1 : 0);
    }
    DataBuffer block;
    block.setSecure();
    if (padding == 2) {
        if (log.m_verbose)
            log.LogData("padding", "OAEP");
        if (!Pkcs1::oaep_encode(in, inLen, label, labelLen, bits, hashId, block, log))
            return false;
    }
    else {
        if (log.m_verbose)
            log.LogData("padding", "PKCS 1.5");
        if (!Pkcs1::v1_5_encode(in, inLen, 2, bits, block, log))
            return false;
    }
    DataBuffer cipher;
    // Zero extension is asked for because a ciphertext can be numerically small: about one in 256
    // starts with a zero byte, and the receiver still expects k bytes.
    bool ok = exptmod(block.getData2(), block.getSize(), keyType, key, true, cipher, log);
    if (!ok || cipher.getSize() != k) {
        log.LogError("Output of RSA encryption not equal to modulus size.");
        log.LogDataLong("modulus_bytelen", (long)k);
        log.LogDataLong("InLength", (long)block.getSize());
        log.LogDataLong("OutputLength", (long)cipher.getSize());
        return false;
    }
    // The order of bytes is changed only after the operation, as exptmod works on big-endian
    // numbers; decryptAndUnpad undoes it before its own call.
    if (!bigEndian) {
        if (log.m_verbose)
            log.LogInfo("Byte swapping from big-endian to little-endian");
        cipher.byteSwap4321();
    }
    return out.append(cipher);
}

// The steps depend on their order: bring the input to k bytes, put it in big-endian order, run the
// operation, then remove the padding. The padding selector is checked even when noUnpad is set.
bool Rsa2::decryptAndUnpad(const unsigned char* in, unsigned inLen, const unsigned char* label, unsigned labelLen,
                           int hashId, int padding, bool noUnpad, rsa_key& key, int keyType, bool bigEndian,
                           DataBuffer& out, LogBase& log)
{
    if (padding != 1 && padding != 2) {
        log.LogError("Invalid padding selection.");
        log.LogDataLong("padding", padding);
        return false;
    }
    unsigned bits = (unsigned)key.get_ModulusBitLen();
    unsigned k = modulusBytes(key);
    if (log.m_verbose) {
        log.LogDataLong("modulus_bitlen", (long)bits);
        log.LogDataLong("bigEndian", bigEndian ? 1 : 0);
    }
    // A ciphertext is k bytes (RFC 8017 sections 7.1.2 and 7.2.2, step 1):
    // an empty one holds no message, and one with bytes put in front is not
    // the ciphertext the sender made. Encoders that write the number without
    // its leading zero bytes send one or two bytes less: that is the same
    // number, so it is read as k bytes.
    DataBuffer input;
    // With k = 256, an input of 254 bytes gets two zeros and one of 255 gets one, while 253 stays
    // as it is and fails the size test below. Null or empty input leaves the buffer empty and
    // fails there too. The sums inLen + 2 and inLen + 1 avoid an unsigned k - 2 that would wrap
    // for a tiny k.
    if (in && inLen) {
        if (inLen + 2 == k)
            input.appendCharN(0, 2);
        else if (inLen + 1 == k)
            input.appendChar(0);
        input.append(in, inLen);
    }
    if (input.getSize() != k) {
        log.LogError("Input length not equal to modulus length");
        log.LogDataLong("ModulusLen", (long)k);
        log.LogDataLong("InputLen", (long)inLen);
        return false;
    }
    if (!bigEndian) {
        if (log.m_verbose)
            log.LogInfo("Byte swapping from big-endian to little-endian");
        input.byteSwap4321();
    }
    DataBuffer plain;
    plain.setSecure();
    // Without zero extension the result loses its leading zero bytes. The type-2 decoder is handed
    // that short form, the OAEP branch restores the full length, and a noUnpad caller gets the
    // number as it is.
    if (!exptmod(input.getData2(), input.getSize(), keyType, key, false, plain, log))
        return false;
    if (noUnpad)
        return out.append(plain);
    if (padding == 1) {
        if (log.m_verbose)
            log.LogData("padding", "PKCS 1.5");
        if (!Pkcs1::v1_5_decode(plain.getData2(), plain.getSize(), 2, bits, out, log))
            return false;
        if (log.m_verbose)
            log.LogDataLong("sizeAfterPkcs15_decode", (long)out.getSize());
        return true;
    }
    if (log.m_verbose)
        log.LogData("padding", "OAEP");
    // An OAEP block starts with a zero byte, which the minimal result has dropped, so it is
    // normally at least one byte short here. For 2048 bits want is 256, and a 255-byte result gets
    // one zero back; without it the decoder would read the seed and data parts one byte off.
    unsigned want = (bits + 7) / 8;
    if (plain.getSize() < want) {
        DataBuffer zeros;
        zeros.appendCharN(0, want - plain.getSize());
        plain.prepend(zeros.getData2(), zeros.getSize());
    }
    if (!Pkcs1::oaep_decode(plain.getData2(), plain.getSize(), label, labelLen, bits, hashId, out, log)) {
        log.LogError("OAEP decoding failed.");
        return false;
    }
    return true;
}

// Each piece becomes one k-byte block. With k = 256 and padding 1 the capacity is 245, so 600
// bytes are cut into 245, 245 and 110 and give 768 bytes. A failure part way leaves the earlier
// blocks in out, so the result must be looked at before the output.
bool Rsa2::bulkEncrypt(const unsigned char* in, unsigned inLen, const unsigned char* label, unsigned labelLen,
                       int hashId, int padding, rsa_key& key, int keyType, bool bigEndian, DataBuffer& out,
                       LogBase& log)
{
    LogContextExitor ctx(log, "rsa_encrypt");
    log.LogData("KeyType", keyType == 1 ? "Private" : "Public");
    log.LogDataLong("InputSize", (long)inLen);
    logPadding(padding, hashId, labelLen, log);
    log.LogDataLong("ModulusBitLen", key.get_ModulusBitLen());
    out.clear();
    unsigned k = modulusBytes(key);
    unsigned capacity = 0;
    if (padding == 1) {
        // Version 1.5 padding costs 11 bytes: three fixed ones and at least eight of filler. At k
        // = 12 one byte of message is left per block.
        if (k < 12) {
            log.LogError("key size (modulus) too small for PKCS v1.5 padding");
            log.LogDataLong("ModulusSizeInBytes", (long)k);
            return false;
        }
        capacity = k - 11;
    }
    else {
        unsigned hLen = (unsigned)_vnHash::hashLen(hashId);
        // The comparison includes equality because a capacity of 0 would never move off forward
        // and the loop below would not end. With k = 256 and a 20-byte hash the capacity is 256 -
        // 40 - 2 = 214.
        if (k <= 2 * hLen + 2) {
            log.LogError("key size (modulus) too small for OAEP padding");
            log.LogDataLong("ModulusSizeInBytes", (long)k);
            log.LogDataLong("HashSizeInBytes", (long)hLen);
            return false;
        }
        capacity = k - 2 * hLen - 2;
    }
    // An empty input is the empty message, one block, so that it decrypts
    // back to nothing.
    static const unsigned char kNothing = 0;
    const unsigned char* data = in ? in : &kNothing;
    unsigned off = 0;
    do {
        // off never passes inLen, so the subtraction cannot wrap. For an empty input piece is 0
        // and the loop body runs exactly once.
        unsigned piece = inLen - off < capacity ? inLen - off : capacity;
        if (!padAndEncrypt(data + off, piece, label, labelLen, hashId, padding, key, keyType, bigEndian, out, log))
            return false;
        off += piece;
    } while (off < inLen);
    log.LogDataLong("OutputSize", (long)out.getSize());
    return true;
}

// Checks the total length first, then sends the blocks through decryptAndUnpad in order and stops
// at the first that fails.
bool Rsa2::bulkDecrypt(const unsigned char* in, unsigned inLen, const unsigned char* label, unsigned labelLen,
                       int hashId, int padding, bool noUnpad, rsa_key& key, int keyType, bool bigEndian,
                       DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "rsa_decrypt");
    log.LogData("KeyType", keyType == 1 ? "Private" : "Public");
    log.LogDataLong("InputSize", (long)inLen);
    logPadding(padding, hashId, labelLen, log);
    if (log.m_verbose)
        log.LogDataLong("ModulusBitLen", key.get_ModulusBitLen());
    out.clear();
    unsigned k = modulusBytes(key);
    // This must come before the remainder below, which would divide by zero.
    if (k == 0) {
        log.LogError("Invalid modulus length");
        return false;
    }
    if (log.m_verbose) {
        log.LogDataLong("inlen", (long)inLen);
        log.LogDataLong("modulus_bytelen", (long)k);
    }
    // A first block that lost its leading zero byte is read with it; later
    // blocks must be whole.
    unsigned r = inLen % k;
    // Only the log entry is made here; decryptAndUnpad puts the zero in. With k = 256, 511 bytes
    // leave r = 255, so the blocks are 255 and 256 bytes long.
    if (r == k - 1 && inLen) {
        if (log.m_verbose)
            log.LogInfo("Adding leading zero...");
    }
    else if (r != 0) {
        log.LogError("Input size must be a multiple of modulus length");
        log.LogDataLong("ModulusByteLen", (long)k);
        return false;
    }
    // Block by block; an empty input is one empty ciphertext, which
    // decryptAndUnpad refuses as it refuses any that is not k bytes.
    unsigned first = r ? r : (inLen < k ? inLen : k);
    // When r is 0 the input is either empty or at least k bytes long, so first is 0 only for an
    // empty input.
    unsigned off = 0;
    do {
        unsigned len = off == 0 ? first : k;
        // A null input is passed on as null instead of having an offset added to it.
        if (!decryptAndUnpad(in ? in + off : nullptr, len, label, labelLen, hashId, padding, noUnpad, key, keyType,
                             bigEndian, out, log))
            return false;
        off += len;
    } while (off < inLen);
    log.LogDataLong("OutputSize", (long)out.getSize());
    return true;
}

// One block with PKCS#1 v1.5 padding and the public exponent, so the input may be at most k - 11
// bytes. The hash id in the call has no effect with this padding.
bool Rsa2::simpleEncrypt(DataBuffer& keyDer, DataBuffer& in, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "simpleEncrypt");
    _vnPublicKey holder;
    if (!holder.loadAnyDer(keyDer, log)) {
        log.LogError("Invalid public key.");
        return false;
    }
    // The key is reached through holder and not deleted here, so holder has to stay alive until
    // the encryption is done.
    rsa_key* key = holder.getRsaKey_careful();
    if (!key) {
        log.LogError("Not an RSA key.");
        return false;
    }
    return padAndEncrypt(in.getData2(), in.getSize(), nullptr, 0, 1, 1, *key, 0, true, out, log);
}

// The counterpart of simpleEncrypt when oaep is false. With oaep set, the block must have been
// made with hash id 1 and an empty label.
bool Rsa2::simpleDecrypt(DataBuffer& keyDer, bool oaep, DataBuffer& in, DataBuffer& out, LogBase& log)
{
    rsa_key key;
    if (!key.loadRsaDer(keyDer, log))
        return false;
    return decryptAndUnpad(in.getData2(), in.getSize(), nullptr, 0, 1, oaep ? 2 : 1, false, key, 1, true, out,
                           log);
}

bool Rsa2::SnkToXml(const char* path, StringBuffer& xml, LogBase& log)
{
    xml.clear();
    MemoryData md;
    if (!md.setDataFromFileUtf8(path, log)) {
        log.LogError("Failed to get data from file");
        return false;
    }
    const unsigned char* magic = md.getMemData32(8, 4, log);
    if (!magic) {
        log.LogError("failed to get magic");
        return false;
    }
    // With the magic at offset 8 the bit length follows at 12. Otherwise the key blob is taken to
    // sit behind 12 more header bytes, which moves the bit length to 24.
    unsigned base = (memcmp(magic, "RSA2", 4) == 0 || memcmp(magic, "RSA1", 4) == 0) ? 12 : 24;
    const unsigned char* lp = md.getMemData32(base, 4, log);
    if (!lp) {
        log.LogError("The .snk file ends before its bit length.");
        return false;
    }
    // Least significant byte first: 00 08 00 00 is 2048. The bound below keeps the field lengths
    // derived from it small, at most 8192 bytes.
    unsigned bits = (unsigned)lp[0] | ((unsigned)lp[1] << 8) | ((unsigned)lp[2] << 16) | ((unsigned)lp[3] << 24);
    if (bits == 0 || bits > 65536) {
        log.LogError("Invalid .snk modulus bit length.");
        log.LogDataLong("bitLength", (long)bits);
        return false;
    }
    unsigned offset = base + 4;
    // Each value little-endian on file, written big-endian as base64.
    auto field = [&](const char* tag, unsigned len, bool exponent) {
        xml.appendChar('<');
        xml.append(tag);
        xml.appendChar('>');
        const unsigned char* v = md.getMemData32(offset, len, log);
        // When the bytes cannot be had the element stays empty, but offset moves on all the same,
        // so later fields keep their places.
        if (v) {
            DataBuffer be;
            be.setSecure();
            // Exponent bytes 01 00 01 00 on file become 00 01 00 01; leaving out the first gives
            // 01 00 01, which is AQAB in base64.
            be.appendReverse(v, len, true);
            if (exponent)
                ContentCoding::encodeBase64_noCrLf(be.getData2() + 1, 3, xml);
            else
                ContentCoding::encodeBase64_noCrLf(be.getData2(), be.getSize(), xml);
        }
        offset += len;
        xml.append("</");
        xml.append(tag);
        xml.appendChar('>');
    };
    xml.append("<RSAKeyValue>");
    // On file the exponent comes before the modulus, in the XML after it, so offset jumps over the
    // exponent, back to it and forward again. With base 12 and 2048 bits the exponent is at 16,
    // the modulus at 20 and P at 276.
    unsigned expOffset = offset;
    offset += 4;
    field("Modulus", bits / 8, false);
    unsigned after = offset;
    offset = expOffset;
    field("Exponent", 4, true);
    offset = after;
    // The order of these calls is the order on file, since each one advances offset. For 2048 bits
    // the first five take 128 bytes each and D takes 256, which ends at 1172.
    field("P", bits / 16, false);
    field("Q", bits / 16, false);
    field("DP", bits / 16, false);
    field("DQ", bits / 16, false);
    field("InverseQ", bits / 16, false);
    field("D", bits / 8, false);
    xml.append("</RSAKeyValue>");
    return true;
}
