// Digests of bytes, text and files in one call or in pieces, HMAC and the
// CRC-32 of the Crypt2 object, and the packet MAC the SSH transport drives.
#include <memory>

#include "compress/ZipCRC.h"
#include "crypt2/ClsCrypt2.h"
#include "crypto/CryptDefs.h"
#include "crypto/Haval2.h"
#include "crypto/Hmac.h"
#include "crypto/Md2.h"
#include "crypto/Md4.h"
#include "crypto/Md5.h"
#include "crypto/Ripemd128.h"
#include "crypto/Ripemd160.h"
#include "crypto/Ripemd256.h"
#include "crypto/Ripemd320.h"
#include "crypto/Sha1.h"
#include "crypto/Sha2.h"
#include "crypto/vnHash.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/FileDataSource.h"
#include "io/FileSys.h"

namespace {

enum {
    kSha1 = 1, kSha384 = 2, kSha512 = 3, kMd2 = 4, kMd5 = 5, kHaval = 6, kSha256 = 7, kMd4 = 8,
    kRipemd128 = 9, kRipemd160 = 10, kRipemd256 = 11, kRipemd320 = 12
};

}  // namespace

// ---- settings ----

void ClsCrypt2::get_HashAlgorithm(XString& out)
{
    StringBuffer name;
    CryptDefs::hashAlg_intToStr(m_hashAlgorithmId, name);
    out.setFromSbUtf8(name);
}

void ClsCrypt2::put_HashAlgorithm(XString& name) { put_HashAlgorithmUtf8(name.getUtf8()); }

void ClsCrypt2::put_HashAlgorithmUtf8(const char* name)
{
    CritSecExitor lock(this);
    m_hashAlgorithmId = CryptDefs::hashAlg_strToInt(name);
}

// HAVAL's output size follows KeyLength: 256, 224, 192, 160 or 128 bits.
int ClsCrypt2::havalBits() const
{
    if (m_keyLength >= 256) return 256;
    if (m_keyLength >= 224) return 224;
    if (m_keyLength >= 192) return 192;
    if (m_keyLength >= 160) return 160;
    return 128;
}

// ---- one-shot ----

void ClsCrypt2::haval(const DataBuffer& in, int bits, DataBuffer& out)
{
    Haval2 h;
    h.m_numPasses = m_havalRounds;
    h.setNumBits(bits);
    unsigned char digest[32];
    h.haval_data(reinterpret_cast<const char*>(in.getData2()), in.getSize(), digest);
    out.clear();
    out.append(digest, (unsigned)bits / 8);
}

void ClsCrypt2::sha256(const DataBuffer& in, DataBuffer& out) { Sha2::calcSha256(in, out); }
void ClsCrypt2::sha384(const DataBuffer& in, DataBuffer& out) { Sha2::calcSha384(in, out); }
void ClsCrypt2::sha512(const DataBuffer& in, DataBuffer& out) { Sha2::calcSha512(in, out); }

void ClsCrypt2::hashBytes(const DataBuffer& in, DataBuffer& out)
{
    switch (m_hashAlgorithmId) {
    case kSha1:
    case kSha384:
    case kSha512:
    case kMd2:
    case kMd5:
    case kSha256: _vnHash::doHash(in.getData2(), (int)in.getSize(), m_hashAlgorithmId, out); return;
    case kHaval: haval(in, havalBits(), out); return;
    case kMd4: {
        Md4 md4;
        out.clear();
        md4.md4_db(in, out);
        return;
    }
    case kRipemd128: out.clear(); Ripemd128().ripemd128_db(in, out); return;
    case kRipemd160: out.clear(); Ripemd160().ripemd160_db(in, out); return;
    case kRipemd256: out.clear(); Ripemd256().ripemd256_db(in, out); return;
    case kRipemd320: out.clear(); Ripemd320().ripemd320_db(in, out); return;
    default:
        // GOST and unknown ids have no engine: SHA-1, and the setting says so.
        m_hashAlgorithmId = kSha1;
        _vnHash::doHash(in.getData2(), (int)in.getSize(), kSha1, out);
        return;
    }
}

// ---- incremental: one slot per digest family ----

// Makes a new digest object in the slot of HashAlgorithm, replacing the
// one there when fresh is set, keeping it otherwise.
static void startSlot(int id, bool fresh, Sha1*& sha1, Sha2*& sha2, Md2*& md2, Md4*& md4, Md5*& md5,
                      Ripemd128*& r128, Ripemd160*& r160, Ripemd256*& r256, Ripemd320*& r320, Haval2*& hav,
                      int havalRounds, int havalBits)
{
    switch (id) {
    case kSha384:
    case kSha512:
    case kSha256:
        if (sha2 && !fresh) return;
        delete sha2;
        sha2 = Sha2::createNewObject(id == kSha256 ? 256 : (id == kSha384 ? 384 : 512));
        return;
#define VORN_SLOT(kid, slot, Type, init)  \
    case kid:                             \
        if (slot && !fresh) return;       \
        delete slot;                      \
        slot = Type::createNewObject();   \
        if (slot) slot->init();           \
        return;
        VORN_SLOT(kMd2, md2, Md2, initialize)
        VORN_SLOT(kMd5, md5, Md5, initialize)
        VORN_SLOT(kMd4, md4, Md4, initialize)
        VORN_SLOT(kRipemd128, r128, Ripemd128, initialize)
        VORN_SLOT(kRipemd160, r160, Ripemd160, initialize)
        VORN_SLOT(kRipemd256, r256, Ripemd256, initialize)
        VORN_SLOT(kRipemd320, r320, Ripemd320, initialize)
#undef VORN_SLOT
    case kHaval:
        if (hav && !fresh) return;
        delete hav;
        hav = Haval2::createNewObject();
        if (hav) {
            hav->m_numPasses = havalRounds;
            hav->setNumBits(havalBits);
            hav->haval_start();
        }
        return;
    default:
        if (sha1 && !fresh) return;
        delete sha1;
        sha1 = Sha1::createNewObject();
        if (sha1) sha1->initialize();
        return;
    }
}

void ClsCrypt2::hashBeginBytes(const DataBuffer& in)
{
    startSlot(m_hashAlgorithmId, true, m_sha1Ctx, m_sha2Ctx, m_md2Ctx, m_md4Ctx, m_md5Ctx, m_ripemd128Ctx,
              m_ripemd160Ctx, m_ripemd256Ctx, m_ripemd320Ctx, m_havalCtx, m_havalRounds, havalBits());
    hashMoreBytes(in);
}

// Adds the bytes to the hash in progress, starting one when the slot is
// empty; a digest object that cannot be made leaves the slot empty.
void ClsCrypt2::hashMoreBytes(const DataBuffer& in)
{
    startSlot(m_hashAlgorithmId, false, m_sha1Ctx, m_sha2Ctx, m_md2Ctx, m_md4Ctx, m_md5Ctx, m_ripemd128Ctx,
              m_ripemd160Ctx, m_ripemd256Ctx, m_ripemd320Ctx, m_havalCtx, m_havalRounds, havalBits());
    const unsigned char* p = in.getData2();
    const unsigned n = in.getSize();
    if (n == 0) return;
    switch (m_hashAlgorithmId) {
    case kSha384:
    case kSha512:
    case kSha256:
        if (m_sha2Ctx) m_sha2Ctx->AddData(reinterpret_cast<const char*>(p), n);
        return;
    case kMd2: if (m_md2Ctx) m_md2Ctx->process(p, n); return;
    case kMd5: if (m_md5Ctx) m_md5Ctx->update(p, n); return;
    case kHaval: if (m_havalCtx) m_havalCtx->haval_hash(p, n); return;
    case kMd4: if (m_md4Ctx) m_md4Ctx->update(p, n); return;
    case kRipemd128: if (m_ripemd128Ctx) m_ripemd128Ctx->process(p, n); return;
    case kRipemd160: if (m_ripemd160Ctx) m_ripemd160Ctx->process(p, n); return;
    case kRipemd256: if (m_ripemd256Ctx) m_ripemd256Ctx->process(p, n); return;
    case kRipemd320: if (m_ripemd320Ctx) m_ripemd320Ctx->process(p, n); return;
    default: if (m_sha1Ctx) m_sha1Ctx->process(p, n); return;
    }
}

void ClsCrypt2::hashFinal(DataBuffer& out)
{
    out.clear();
    unsigned char digest[64];
    switch (m_hashAlgorithmId) {
    case kSha384:
    case kSha512:
    case kSha256:
        if (!m_sha2Ctx) return;
        m_sha2Ctx->FinalDigest(reinterpret_cast<char*>(digest));
        out.append(digest, (unsigned)m_sha2Ctx->digestLen());
        delete m_sha2Ctx;
        m_sha2Ctx = nullptr;
        return;
    case kMd2:
        if (!m_md2Ctx) return;
        m_md2Ctx->finalize(out);
        delete m_md2Ctx;
        m_md2Ctx = nullptr;
        return;
    case kMd5:
        if (!m_md5Ctx) return;
        m_md5Ctx->final(digest);
        out.append(digest, 16);
        delete m_md5Ctx;
        m_md5Ctx = nullptr;
        return;
    case kHaval:
        if (!m_havalCtx) return;
        m_havalCtx->haval_end(digest);
        out.append(digest, (unsigned)m_havalCtx->getNumBits() / 8);
        delete m_havalCtx;
        m_havalCtx = nullptr;
        return;
    case kMd4:
        if (!m_md4Ctx) return;
        m_md4Ctx->final(digest);
        out.append(digest, 16);
        delete m_md4Ctx;
        m_md4Ctx = nullptr;
        return;
#define VORN_SLOT(id, slot)   \
    case id:                  \
        if (!slot) return;    \
        slot->finalize(out);  \
        delete slot;          \
        slot = nullptr;       \
        return;
        VORN_SLOT(kRipemd128, m_ripemd128Ctx)
        VORN_SLOT(kRipemd160, m_ripemd160Ctx)
        VORN_SLOT(kRipemd256, m_ripemd256Ctx)
        VORN_SLOT(kRipemd320, m_ripemd320Ctx)
#undef VORN_SLOT
    default:
        if (!m_sha1Ctx) return;
        m_sha1Ctx->finalize(out, false);
        delete m_sha1Ctx;
        m_sha1Ctx = nullptr;
        return;
    }
}

// ---- files ----

bool ClsCrypt2::hashFile(XString& path, DataBuffer& out, ProgressMonitor* pm, LogBase& log)
{
    out.clear();
    log.LogDataX("filename", path);
    FileDataSource src;
    if (!src.openDataSourceFile(path, log)) return false;
    if (pm) {
        long long size = src.getFileSize64(&log);
        pm->progressReset(size < 0 ? 0 : size, log);
    }
    StringBuffer name;
    _vnHash::hashName(m_hashAlgorithmId, name);
    log.LogDataSb("hashAlg", name);
    int id = m_hashAlgorithmId;
    bool ok;
    if (id == kHaval) {
        Haval2 h;
        h.m_numPasses = m_havalRounds;
        h.setNumBits(havalBits());
        unsigned char digest[32];
        ok = h.haval_dataSource(src, digest, pm, log);
        if (ok) out.append(digest, (unsigned)h.getNumBits() / 8);
    } else {
        if (id < kSha1 || id > kRipemd320) id = kSha1;
        ok = _vnHash::hashDataSource(src, id, nullptr, out, pm, log);
    }
    if (!ok) out.clear();
    return ok;
}

// ---- public digests ----

bool ClsCrypt2::HashBytes(const DataBuffer& data, DataBuffer& out)
{
    return runMethodFrame("HashBytes", false, [&](LogBase&) {
        hashBytes(data, out);
        return true;
    });
}

bool ClsCrypt2::HashBytesENC(const DataBuffer& data, XString& out)
{
    return runMethodFrame("HashBytesENC", false, [&](LogBase& log) {
        DataBuffer digest;
        hashBytes(data, digest);
        encodeOut(digest, out, log);
        return true;
    });
}

bool ClsCrypt2::HashString(XString& text, DataBuffer& out)
{
    return runMethod("HashString", [&](LogBase& log) {
        out.clear();
        DataBuffer bytes;
        if (!textToBytes(text, bytes, log)) return false;
        hashBytes(bytes, out);
        return true;
    });
}

bool ClsCrypt2::HashStringENC(XString& text, XString& out)
{
    return runMethod("HashStringENC", [&](LogBase& log) {
        out.clear();
        DataBuffer bytes;
        if (!textToBytes(text, bytes, log)) return false;
        DataBuffer digest;
        hashBytes(bytes, digest);
        return encodeOut(digest, out, log);
    });
}

bool ClsCrypt2::HashBeginBytes(const DataBuffer& data)
{
    return runMethodFrame("HashBeginBytes", false, [&](LogBase&) {
        hashBeginBytes(data);
        return true;
    });
}

bool ClsCrypt2::HashBeginString(XString& text)
{
    return runMethod("HashBeginString", [&](LogBase& log) {
        DataBuffer bytes;
        if (!textToBytes(text, bytes, log)) return false;
        hashBeginBytes(bytes);
        return true;
    });
}

bool ClsCrypt2::HashMoreBytes(const DataBuffer& data)
{
    return runMethodFrame("HashMoreBytes", false, [&](LogBase&) {
        hashMoreBytes(data);
        return true;
    });
}

bool ClsCrypt2::HashMoreString(XString& text)
{
    return runMethodFrame("HashMoreString", false, [&](LogBase& log) {
        DataBuffer bytes;
        if (!textToBytes(text, bytes, log)) {
            log.LogError("Failed.");
            return false;
        }
        hashMoreBytes(bytes);
        log.LogInfo("Success.");
        return true;
    });
}

bool ClsCrypt2::HashFinal(DataBuffer& out)
{
    return runMethodFrame("HashFinal", false, [&](LogBase&) {
        hashFinal(out);
        return true;
    });
}

bool ClsCrypt2::HashFinalENC(XString& out)
{
    return runMethodFrame("HashFinalENC", false, [&](LogBase& log) {
        DataBuffer digest;
        hashFinal(digest);
        out.clear();
        if (digest.getSize()) encodeOut(digest, out, log);
        return true;
    });
}

bool ClsCrypt2::HashFile(XString& path, DataBuffer& out, ProgressEvent* events)
{
    return runMethod("HashFile", [&](LogBase& log) {
        ProgressMonitorPtr pm(events, m_heartbeatMs, m_percentDoneScale, 0);
        bool ok = hashFile(path, out, pm.getPm(), log);
        if (ok) pm.consumeRemaining(log);
        return ok;
    });
}

bool ClsCrypt2::HashFileENC(XString& path, XString& out, ProgressEvent* events)
{
    return runMethod("HashFileENC", [&](LogBase& log) {
        out.clear();
        ProgressMonitorPtr pm(events, m_heartbeatMs, m_percentDoneScale, 0);
        DataBuffer digest;
        if (!hashFile(path, digest, pm.getPm(), log)) return false;
        pm.consumeRemaining(log);
        return encodeOut(digest, out, log);
    });
}

// ---- CRC-32 ----

unsigned long ClsCrypt2::CrcBytes(XString& /*crcAlg*/, const DataBuffer& data)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "CrcBytes");
    m_log.LogDataLong("numBytes", (long)data.getSize());
    if (m_log.m_verbose && data.getSize())
        m_log.LogDataHex("initialBytes", data.getData2(), data.getSize() < 1024 ? data.getSize() : 1024);
    return ZipCRC::getCRC(data.getData2(), data.getSize(), nullptr);
}

unsigned long ClsCrypt2::CrcFile(XString& /*crcAlg*/, XString& path, ProgressEvent* events)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "CrcFile");
    bool ok = false;
    long long size = FileSys::fileSizeX_64(path, &m_log, ok);
    if (!ok) size = 0;
    m_log.LogDataInt64("numBytes", size);
    ProgressMonitorPtr pm(events, m_heartbeatMs, m_percentDoneScale, size);
    unsigned crc = ZipCRC::fileCRC(path, pm.getPm(), m_log);
    pm.consumeRemaining(m_log);
    return crc;
}

// ---- HMAC ----

bool ClsCrypt2::hmacKeyBytes(DataBuffer& out)
{
    out.setSecure(true);
    out.secureClear();
    if (m_hmacKey.isEmpty()) return true;
    LogNull quiet;
    return m_hmacKey.getSecData(m_secretProtector, out, quiet);
}

bool ClsCrypt2::setHmacKeyBytes(const DataBuffer& key, LogBase& log)
{
    m_hmacKey.secureClear();
    if (key.getSize() == 0) return true;
    return m_hmacKey.setSecData2(m_secretProtector, key.getData2(), key.getSize(), log);
}

void ClsCrypt2::SetHmacKeyBytes(const DataBuffer& key)
{
    runMethodFrame("SetHmacKeyBytes", false, [&](LogBase& log) { return setHmacKeyBytes(key, log); });
}

void ClsCrypt2::SetHmacKeyString(XString& key)
{
    runMethodFrame("SetHmacKeyString", false, [&](LogBase& log) {
        key.secure = true;
        DataBuffer bytes;
        bytes.setSecure(true);
        key.getConverted(m_charset, bytes);
        bool ok = setHmacKeyBytes(bytes, log);
        bytes.secureClear();
        return ok;
    });
}

void ClsCrypt2::SetHmacKeyEncoded(XString& key, XString& encoding)
{
    runMethodFrame("SetHmacKeyEncoded", false, [&](LogBase& log) {
        key.secure = true;
        DataBuffer bytes;
        bytes.setSecure(true);
        decodeNamed(encoding.getUtf8(), key, bytes, log);
        bool ok = setHmacKeyBytes(bytes, log);
        bytes.secureClear();
        return ok;
    });
}

bool ClsCrypt2::hmacBytes(const DataBuffer& in, DataBuffer& out, LogBase& /*log*/)
{
    DataBuffer key;
    hmacKeyBytes(key);
    Hmac::doHMAC(in.getData2(), (int)in.getSize(), key.getData2(), (int)key.getSize(), m_hashAlgorithmId, out);
    key.secureClear();
    return true;
}

bool ClsCrypt2::hmacBufferSet(_vnBufferSet& parts, DataBuffer& out, LogBase& /*log*/)
{
    DataBuffer key;
    hmacKeyBytes(key);
    out.clear();
    Hmac::doHMAC_bs(parts, key.getData2(), (int)key.getSize(), m_hashAlgorithmId, out);
    key.secureClear();
    return true;
}

bool ClsCrypt2::HmacBytes(const DataBuffer& data, DataBuffer& out)
{
    return runMethod("HmacBytes", [&](LogBase& log) { return hmacBytes(data, out, log); });
}

bool ClsCrypt2::HmacBytesENC(const DataBuffer& data, XString& out)
{
    return runMethodFrame("HmacBytesENC", false, [&](LogBase& log) {
        DataBuffer mac;
        hmacBytes(data, mac, log);
        encodeOut(mac, out, log);
        return true;
    });
}

bool ClsCrypt2::HmacString(XString& text, DataBuffer& out)
{
    return runMethod("HmacString", [&](LogBase& log) {
        out.clear();
        DataBuffer bytes;
        if (!textToBytes(text, bytes, log)) return false;
        return hmacBytes(bytes, out, log);
    });
}

bool ClsCrypt2::HmacStringENC(XString& text, XString& out)
{
    return runMethod("HmacStringENC", [&](LogBase& log) {
        out.clear();
        log.LogData("charset", m_charset.getName());
        XString hashName;
        get_HashAlgorithm(hashName);
        log.LogDataX("hashAlg", hashName);
        DataBuffer bytes;
        if (!textToBytes(text, bytes, log)) return false;
        DataBuffer key;
        hmacKeyBytes(key);
        log.LogDataLong("HmacKeySize", (long)key.getSize());
        key.secureClear();
        log.LogDataLong("NumBytesToHash", (long)bytes.getSize());
        if (log.m_verbose && bytes.getSize())
            log.LogDataHex("dataBytesHex", bytes.getData2(), bytes.getSize() < 400 ? bytes.getSize() : 400);
        DataBuffer mac;
        hmacBytes(bytes, mac, log);
        return encodeOut(mac, out, log);
    });
}
