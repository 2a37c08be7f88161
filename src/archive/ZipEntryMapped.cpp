/*
 * Gives access to a member of an opened archive and carries it over into a new one without
 * recompressing it. Headers are parsed on first need through ensureCentralDirInfo and
 * ensureLocalFileInfo and kept in m_info. Reading runs from the mapped bytes through an optional
 * decrypter and the method's decoder into ZipCheckedOutput, which watches size and CRC-32. When
 * copying, _zipFileHeaderAndData must run before _zipCentralDirEntry, because it records the new
 * local header offset that the central record needs. A name, comment or time set on the entry is
 * written in place of the parsed one, except that some encrypted members keep their time.
 */
#include "archive/ZipEntryMapped.h"

#include <cstdint>
#include <memory>
#include <new>

#include "archive/ClsZip.h"
#include "archive/PwdProtect.h"
#include "archive/WinZipAes.h"
#include "archive/ZipEntryInfo.h"
#include "archive/ZipRecords.h"
#include "archive/ZipSystem.h"
#include "compress/Implode.h"
#include "compress/LzmaDecode.h"
#include "compress/PpmdI1Platform.h"
#include "compress/Unshrink.h"
#include "compress/VornBzip2.h"
#include "compress/VornDeflate.h"
#include "compress/ZipCRC.h"
#include "core/DataBuffer.h"
#include "core/HashMap.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/DateParser.h"
#include "io/DirAutoCreate.h"
#include "io/FileSys.h"
#include "io/MemDataObjSource.h"
#include "io/MemoryData.h"
#include "io/OutputFile.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"

using namespace zipfmt;

namespace {

// The sink a member's data is decoded into: it passes the bytes on, keeps
// their CRC-32 and count, and refuses the first byte past the recorded
// uncompressed size, so that data claiming to be small cannot expand into
// memory or disk without bound.
class ZipCheckedOutput : public Output {
public:
    // limit is the recorded uncompressed size. The CRC stream opened here is read out with
    // endStream in inflateChecked. With m_consumeProgress set this output counts the progress
    // itself, which is why the target is given a null monitor in both write paths.
    ZipCheckedOutput(Output& target, int64_t limit) : m_target(target), m_limit(limit), m_count(0), m_tooLarge(false)
    {
        m_crc.beginStream();
        m_consumeProgress = true;
    }

    bool _writeBytes(const char* data, unsigned int n, ProgressMonitor*, LogBase& log) override
    {
        // A block that would cross the limit is refused whole: with a limit of 100 and 60 bytes
        // taken, a block of 50 fails, none of it reaches the target and m_count stays 60.
        if (m_count + static_cast<int64_t>(n) > m_limit) {
            if (!m_tooLarge)
                log.LogError("The member's data is larger than its recorded uncompressed size.");
            m_tooLarge = true;
            return false;
        }
        m_crc.moreData(reinterpret_cast<const unsigned char*>(data), n);
        m_count += n;
        return m_target.writeBytes(data, n, nullptr, log);
    }

    // The target's room, for an inflater that decodes into it in place;
    // this output's own commit counts the progress and checks for an abort.
    unsigned char* _directRoom(unsigned long long n, const void* avoid) override
    {
        // The pointer is remembered because _directCommit gets only a count and needs the start of
        // the bytes for the CRC.
        m_room = m_tooLarge ? nullptr : m_target.directRoom(n, avoid);
        return m_room;
    }

    // Bytes past the recorded size may have been decoded into the room,
    // never past it; they are refused here, and any further room with them.
    void _directCommit(unsigned int n) override
    {
        unsigned char* room = m_room;
        m_room = nullptr;
        if (!room)
            return;
        if (m_count + static_cast<int64_t>(n) > m_limit) {
            m_tooLarge = true;
            m_refusedRoom = true;
            m_failed = true;
            return;
        }
        m_crc.moreData(room, n);
        m_count += n;
        LogNull quiet;
        m_target.directWritten(n, nullptr, quiet);
    }

    Output& m_target;
    int64_t m_limit;
    int64_t m_count;
    bool m_tooLarge;
    ZipCRC m_crc;
    unsigned char* m_room = nullptr;
    // The refusal came in place, where it could not be logged.
    bool m_refusedRoom = false;
};

// Decoded data that is only checked, never kept.
class DiscardOutput : public Output {
public:
    bool _writeBytes(const char*, unsigned int, ProgressMonitor*, LogBase&) override { return true; }
};

// The methods inflateChecked decodes.
bool decodableMethod(int method)
{
    // confirmPassword asks this before decoding, so that an unsupported method is not taken for a
    // wrong password. A method added to the switch in inflateChecked has to be added here too.
    switch (method) {
    case 0:
    case 1:
    case 6:
    case 8:
    case 9:
    case 12:
    case 14:
    case 98:
        return true;
    default:
        return false;
    }
}

// Reads the whole rest of a source (decoded) into a buffer.
bool readAllOfSource(DataSource& src, int64_t n, DataBuffer& out, ProgressMonitor* pm, LogBase& log)
{
    // The length is narrowed to unsigned int below and one byte is added to it, so larger members
    // are turned away before either can overflow.
    if (n > 0x7FFFFFFF) {
        log.LogError("Member too large for its compression method.");
        return false;
    }
    if (!out.ensureBuffer(static_cast<unsigned int>(n) + 1)) {
        log.MemoryAllocFailed(3, static_cast<unsigned int>(n));
        return false;
    }
    char buf[32768];
    int64_t left = n;
    while (left > 0) {
        // n = 70000 is asked for as 32768, 32768 and 4464 bytes. A read may deliver fewer, so left
        // goes down by what really came; 0 bytes before the end is an error.
        unsigned int want = left > static_cast<int64_t>(sizeof(buf)) ? sizeof(buf) : static_cast<unsigned int>(left);
        unsigned int got = src.readBytes(buf, want, pm, log);
        if (got == 0) {
            log.LogError("Member data ends early.");
            return false;
        }
        out.append(buf, got);
        left -= got;
    }
    return true;
}

// The bytes of an extra area without its ZIP64 fields (and its extended
// timestamp when one is written anew); a field that runs past the area is
// kept as it stands.
void stripZip64(const unsigned char* p, unsigned int n, bool dropTimestamp, DataBuffer& out)
{
    // Example with 29 bytes: a ZIP64 field of length 16 fills bytes 0 to 19 and is skipped, then a
    // timestamp of length 5 fills 20 to 28 and is copied, or skipped too when dropTimestamp is
    // set. After the loop, a remainder too short or too damaged to be a field is copied as it is.
    unsigned int pos = 0;
    while (pos + 4 <= n) {
        const uint16_t id = get16(p + pos);
        const unsigned int len = get16(p + pos + 2);
        if (len > n - pos - 4)
            break;
        if (id != kExtraZip64 && !(dropTimestamp && id == kExtraTimestamp))
            out.append(p + pos, 4 + len);
        pos += 4 + len;
    }
    if (pos < n)
        out.append(p + pos, n - pos);
}

}  // namespace

// m_centralDirPos is 0 here and has to hold the position of the member's central header before the
// first property is asked, since loading reads from there.
ZipEntryMapped::ZipEntryMapped(ZipSystem* zs, uint32_t zipId)
    : ZipEntryBase(zs, kMapped, zipId), m_centralDirPos(0), m_info(nullptr)
{
    setAccessibleFlag(true);
}

ZipEntryMapped::~ZipEntryMapped()
{
    delete m_info;
}

ZipEntryMapped* ZipEntryMapped::createNewMappedEntry(ZipSystem* zs, uint32_t zipId, LogBase&)
{
    return new (std::nothrow) ZipEntryMapped(zs, zipId);
}

// The methods ask for this each time instead of keeping the pointer, so the entry does not hold on
// to the archive's memory. Null without a ZipSystem.
MemoryData* ZipEntryMapped::mappedData()
{
    return m_zipSystem ? m_zipSystem->getMappedZipMemory(m_zipId) : nullptr;
}

// A failed load leaves m_info in place with m_centralLoaded false, so the next call tries again. A
// true return guarantees that m_info is not null, which the callers rely on when they dereference
// it.
bool ZipEntryMapped::ensureCentralDirInfo(LogBase& log)
{
    if (m_info && m_info->m_centralLoaded)
        return true;
    MemoryData* md = mappedData();
    if (!md)
        return false;
    if (!m_info) {
        m_info = new (std::nothrow) ZipEntryInfo();
        if (!m_info)
            return false;
        ClsZip* zip = m_zipSystem->getZip(m_zipId);
        // Must be set before the load, which adds it to the recorded offset: 1000 in an archive
        // that starts at byte 512 becomes 1512.
        m_info->m_archiveStart = zip ? zip->getArchiveStart() : 0;
    }
    return m_info->loadCentralDirInfo(*md, m_centralDirPos, m_zipSystem->m_oemCodePage, log);
}

bool ZipEntryMapped::ensureLocalFileInfo(LogBase& log)
{
    if (m_info && m_info->m_localLoaded)
        return true;
    if (!ensureCentralDirInfo(log))
        return false;
    MemoryData* md = mappedData();
    if (!md)
        return false;
    return m_info->loadLocalFileHeader(*md, m_centralDirPos, m_zipSystem->m_oemCodePage, log);
}

// ---------------------------------------------------------------------------
// properties

uint32_t ZipEntryMapped::_get_Crc()
{
    // The getters have no log to report to, so a header that cannot be loaded shows as 0, false or
    // an empty string.
    LogNull quiet;
    return ensureCentralDirInfo(quiet) ? m_info->m_central.m_crc : 0;
}

// A name set on the entry wins over the archive's. Characters not valid in file names are removed
// from either, so the result can differ from the header's bytes; _get_FileNameHex shows those.
void ZipEntryMapped::_get_FileNameUtf8(StringBuffer& out)
{
    out.clear();
    if (m_name) {
        out.append(*m_name);
    } else {
        LogNull quiet;
        if (ensureCentralDirInfo(quiet))
            m_info->getPathUtf8(out);
    }
    out.removeInvalidFilenameChars();
}

void ZipEntryMapped::_get_FileNameHex(StringBuffer& out)
{
    out.clear();
    LogNull quiet;
    if (ensureCentralDirInfo(quiet))
        DataBuffer::toHexString2(reinterpret_cast<const unsigned char*>(m_info->m_rawName.getString()),
                                 m_info->m_rawName.getSize(), out);
}

int64_t ZipEntryMapped::_get_CompressedLength64()
{
    LogNull quiet;
    return ensureCentralDirInfo(quiet) ? m_info->m_central.m_compressedSize : 0;
}

int64_t ZipEntryMapped::_get_UncompressedLength64()
{
    LogNull quiet;
    return ensureCentralDirInfo(quiet) ? m_info->m_central.m_uncompressedSize : 0;
}

int ZipEntryMapped::_get_CompressionLevel()
{
    LogNull quiet;
    if (!ensureCentralDirInfo(quiet))
        return 0;
    // The level used is not among the parsed fields; 6 is reported for a compressed member and 0
    // for a stored one.
    return m_info->m_actualMethod != 0 ? 6 : 0;
}

// Ignored, as is a new method below: the member's bytes go into a new archive as they are stored,
// so neither setting could take effect.
void ZipEntryMapped::_put_CompressionLevel(int) {}

// For a WinZip AES member this is the method named inside the AES field, while the header itself
// says 99.
int ZipEntryMapped::_get_CompressionMethod()
{
    LogNull quiet;
    return ensureCentralDirInfo(quiet) ? m_info->m_actualMethod : 0;
}

void ZipEntryMapped::_put_CompressionMethod(int) {}

bool ZipEntryMapped::_get_IsDirectory()
{
    LogNull quiet;
    if (!ensureCentralDirInfo(quiet))
        return false;
    // 0x10 is the DOS directory bit. Both tests look at the archive's own record, so renaming the
    // entry does not change the answer.
    if (m_info->m_central.m_externalAttrs & 0x10)
        return true;
    // A name ending in "/" is a directory whatever data it carries (that
    // data is not extracted).
    return m_info->m_rawName.getSize() && m_info->m_rawName.lastChar() == '/';
}

// Without an extended timestamp the answer is false: the DOS words are local time with no zone
// recorded and cannot be turned into UTC reliably.
bool ZipEntryMapped::utcMtime(int64_t& out)
{
    if (m_timeSet)
        return ZipEntryBase::utcMtime(out);
    LogNull quiet;
    if (!ensureCentralDirInfo(quiet) || !m_info->m_hasUtMtime)
        return false;
    out = m_info->m_utMtime;
    return true;
}

void ZipEntryMapped::_get_LocalFileDateTime2(VornSysTime& out)
{
    LogNull quiet;
    if (!ensureCentralDirInfo(quiet)) {
        out.getCurrentLocal();
        return;
    }
    out.fromDosDateTime(m_info->m_central.m_dosDate, m_info->m_central.m_dosTime, nullptr);
    DateParser dp;
    dp.checkFixSystemTime(out);
}

void ZipEntryMapped::_get_Comment(StringBuffer& out)
{
    out.clear();
    if (m_comment) {
        out.append(*m_comment);
        return;
    }
    LogNull quiet;
    if (ensureCentralDirInfo(quiet) && m_info->m_comment)
        out.append(*m_info->m_comment);
}

uint32_t ZipEntryMapped::_get_FileAttr()
{
    LogNull quiet;
    return ensureCentralDirInfo(quiet) ? m_info->m_central.m_externalAttrs : 0;
}

// True for traditional ZIP encryption alone: the encrypted bit is set, the strong encryption bit
// is clear and the method is not 99, which marks WinZip AES. Reading, password checks and both
// header rewrites branch on this.
bool ZipEntryMapped::_isPasswordProtected(LogBase& log)
{
    if (!ensureCentralDirInfo(log))
        return false;
    const VNZ_DirectoryEntry2& c = m_info->m_central;
    return (c.m_flags & kFlagEncrypted) && !(c.m_flags & kFlagStrong) && c.m_method != 99;
}

bool ZipEntryMapped::_isWzAesEncrypted(LogBase& log)
{
    return ensureCentralDirInfo(log) && m_info->m_central.m_method == 99;
}

// ---------------------------------------------------------------------------
// passwords

bool ZipEntryMapped::checkPwdProtPassword(PwdProtect& pp, const char* charset, XString& password, bool& wrong,
                                          LogBase& log)
{
    LogContextExitor ctx(log, "checkPwdProtPassword");
    if (!ensureLocalFileInfo(log))
        return false;
    MemoryData* md = mappedData();
    // Traditional encryption puts a 12-byte header in front of the data. With less than that there
    // is nothing to test, and wrong stays untouched so that the caller can tell this from a bad
    // password.
    if (!md || m_info->m_central.m_compressedSize < 12)
        return false;
    const unsigned char* p = md->getMemData64(m_info->m_dataOffset, 12, log);
    if (!p)
        return false;
    unsigned char header[12];
    for (unsigned int i = 0; i < 12; ++i)
        header[i] = p[i];
    // Each attempt starts with fresh keys and a fresh copy of the header. The descriptor flag is
    // passed on because such members are checked against the DOS time: their CRC was not yet known
    // when the header was written.
    pp.initKeys(charset, password, log);
    const bool descriptor = (m_info->m_central.m_flags & kFlagDescriptor) != 0;
    if (!pp.checkPassword(header, m_info->m_central.m_dosTime, m_info->m_central.m_crc, descriptor, log)) {
        wrong = true;
        return false;
    }
    return true;
}

// A password with non-ASCII letters gives different key bytes in each charset, so three are tried
// in turn. On success pp stays keyed for the charset that fitted, and inflateChecked goes on to
// use it as the decoder. On failure wrong is true if at least one attempt got as far as comparing
// the password.
bool ZipEntryMapped::checkPwdProtPasswordA(PwdProtect& pp, XString& password, bool& wrong, LogBase& log)
{
    wrong = false;
    static const char* const kCharsets[] = {"ansi", "cp850", "cp437"};
    for (const char* cs : kCharsets) {
        bool w = false;
        if (checkPwdProtPassword(pp, cs, password, w, log)) {
            wrong = false;
            return true;
        }
        if (w)
            wrong = true;
    }
    return false;
}

bool ZipEntryMapped::verifyPassword(bool& notEncrypted, LogBase& log)
{
    // Turns false once an encryption that can be tested here is found. A false return with
    // notEncrypted still true therefore means that no password was compared, not that one was
    // wrong.
    notEncrypted = true;
    if (!ensureLocalFileInfo(log))
        return false;
    MemoryData* md = mappedData();
    if (!md || !m_zipSystem)
        return false;
    XString& pw = m_zipSystem->m_decryptPassword;
    if (m_info->m_encryption == 4) {
        if (log.m_verbose)
            log.LogInfo("Checking WinZip AES entry...");
        int64_t n = m_info->m_central.m_compressedSize;
        // The check works on the salt and verifier at the front of the data, so the start of a
        // large member is enough.
        if (n > 2000)
            n = 2000;
        unsigned int avail = 0;
        const unsigned char* p = md->getMemDataZ64(m_info->m_dataOffset, static_cast<unsigned int>(n), avail, log);
        DataBuffer copy;
        if (p)
            copy.append(p, avail);
        bool bad = false;
        const int mode = WinZipAes::modeForKeyBits(m_info->m_keyLength);
        bool ok = WinZipAes::VerifyPassword(copy.getData2() ? copy.getData2() : reinterpret_cast<const unsigned char*>(""),
                                            copy.getSize(), pw, mode, log, bad);
        if (!ok && !bad)
            return false;
        notEncrypted = false;
        return ok;
    }
    if (_isPasswordProtected(log)) {
        if (log.m_verbose)
            log.LogInfo("Checking password-protected entry...");
        notEncrypted = false;
        PwdProtect pp;
        bool wrong = false;
        return checkPwdProtPasswordA(pp, pw, wrong, log);
    }
    return false;
}

bool ZipEntryMapped::canConfirmPassword(LogBase& log)
{
    if (!ensureLocalFileInfo(log) || _get_IsDirectory())
        return false;
    if (m_info->m_encryption == 4)
        return true;
    // A traditional member with no content has just its 12-byte header, so decoding it would add
    // nothing to the short check. An AES member has an authentication code in any case.
    return _isPasswordProtected(log) && m_info->m_central.m_uncompressedSize > 0;
}

// Goes further than verifyPassword by decoding the whole member into a sink that drops the bytes,
// so that size, CRC-32 and the AES authentication code take part. The short check alone is weak: a
// comparison of one byte lets through 1 wrong password in 256 on average.
ZipEntryMapped::PasswordCheck ZipEntryMapped::confirmPassword(LogBase& log)
{
    LogContextExitor ctx(log, "confirmPassword");
    if (!ensureLocalFileInfo(log))
        return kPasswordUnconfirmed;
    if (!decodableMethod(m_info->m_actualMethod)) {
        log.LogInfo("The member's compression method is not one this reader decodes.");
        log.LogDataLong("compressionMethod", m_info->m_actualMethod);
        return kPasswordUnconfirmed;
    }
    DiscardOutput sink;
    return inflateChecked(sink, nullptr, log, log.m_verbose) ? kPasswordConfirmed : kPasswordWrong;
}

// ---------------------------------------------------------------------------
// reading the data

bool ZipEntryMapped::inflateChecked(Output& out, ProgressMonitor* pm, LogBase& log, bool verbose)
{
    // The steps build on each other: the local header gives the data offset, decryption narrows
    // the span to read, the decoder runs, and then the authentication code, size and CRC-32 are
    // compared. As those checks come last, out may already hold bytes when false is returned, and
    // the caller has to discard them, as _inflateToBaseDir does by deleting the file.
    if (!ensureLocalFileInfo(log))
        return false;
    // Whatever road the data is read by, a member inside another's bytes
    // is not read.
    ClsZip* zip = m_zipSystem ? m_zipSystem->getZip(m_zipId) : nullptr;
    if (zip && !zip->memberDataSound(*m_zipSystem, log))
        return false;
    MemoryData* md = mappedData();
    if (!md || !m_zipSystem)
        return false;
    const VNZ_DirectoryEntry2& c = m_info->m_central;
    const int64_t declared = c.m_uncompressedSize;
    int64_t stored = c.m_compressedSize;
    // With nothing stored there is nothing to decode, and out receives no bytes. An encrypted
    // member without content still has its encryption header, so it does not end here.
    if (stored == 0) {
        if (declared != 0) {
            log.LogError("The member has no stored data but a recorded size that is not 0.");
            log.LogDataInt64("uncompressedSize", declared);
            return false;
        }
        return true;
    }

    // ---- decryption ----
    std::unique_ptr<PwdProtect> pwd;
    std::unique_ptr<WinZipAes> aes;
    int64_t start = m_info->m_dataOffset;
    if (_isPasswordProtected(log)) {
        pwd.reset(PwdProtect::createNewObject());
        if (!pwd)
            return false;
        if (stored < 12) {
            log.LogError("Compressed data size too small for password-protected.");
            return false;
        }
        bool wrong = false;
        if (!checkPwdProtPasswordA(*pwd, m_zipSystem->m_decryptPassword, wrong, log)) {
            log.LogError("Password for password-protected entry is invalid.");
            return false;
        }
        // The password check has used up the header and advanced the keys past it. A member of 112
        // stored bytes leaves 100, read from 12 bytes further on.
        start += 12;
        stored -= 12;
    } else if (m_info->m_encryption == 4) {
        const unsigned int overhead =
            WinZipAes::saltSize(WinZipAes::modeForKeyBits(m_info->m_keyLength)) + 2 + WinZipAes::kMacSize;
        if (stored < static_cast<int64_t>(overhead)) {
            log.LogError("Compressed data size too small for WZ AES.");
            return false;
        }
        aes.reset(WinZipAes::createNewObject());
        if (!aes)
            return false;
        // The code at the end is not ciphertext and must stay out of the decoder's reach. Salt and
        // verifier remain in the span, because wzDecryptInit reads them from the source.
        stored -= WinZipAes::kMacSize;
    }
    const int method = m_info->m_actualMethod;

    MemDataObjSource src;
    src.setSource64(*md, start, stored);
    // Only a destination in memory can be decoded into in place.
    src.offerMemoryRest(out.m_outputKind == 1);
    if (aes) {
        bool bad = false;
        if (!aes->wzDecryptInit(src, m_zipSystem->m_decryptPassword, m_info->m_keyLength, pm, log, bad))
            return false;
        // The decoder is attached after wzDecryptInit, since the salt and verifier read there are
        // not encrypted.
        src.setDecoder(aes.get());
    } else if (pwd) {
        src.setDecoder(pwd.get());
    }
    // What wzDecryptInit read comes off here. With a 16-byte salt, 128 stored bytes lose 10 for
    // the authentication code above and 18 for salt and verifier here, which leaves 100. For other
    // members nothing has been read yet.
    const int64_t dataLen = stored - (src.getByteCount64());

    ZipCheckedOutput chk(out, declared);
    bool ok = false;
    switch (method) {
    case 0: {
        LogContextExitor m(log, "fromUncompressed");
        ok = src.copyNToOutput(chk, dataLen, pm, log);
        break;
    }
    case 1:
    case 6: {
        LogContextExitor m(log, method == 1 ? "fromShrunk" : "fromImploded");
        DataBuffer in, plain;
        if (!readAllOfSource(src, dataLen, in, pm, log))
            break;
        // One byte more than recorded, so that excess output shows: a recorded size of 100 gives a
        // cap of 101, and a decoder that reaches it had more to write. From 0xFFFFFFFF up the cap
        // stays at the 32-bit maximum, because adding 1 would wrap to 0.
        const unsigned int cap =
            declared >= 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<unsigned int>(declared) + 1;
        if (method == 1) {
            Unshrink u;
            ok = u.unshrink(in.getData2(), in.getSize(), plain, cap);
        } else {
            Implode im;
            im.SetCompressedData(in.getData2(), in.getSize());
            im.setMaxOutput(cap);
            ok = im.UnImplode2((c.m_flags & kFlagImplode8k) != 0, (c.m_flags & kFlagImplode3Trees) != 0, log, plain);
        }
        if (!ok && plain.getSize() >= cap)
            log.LogError("The member's data is larger than its recorded uncompressed size.");
        ok = ok && chk.writeDb(plain, pm, log);
        break;
    }
    case 8:
    case 9: {
        LogContextExitor m(log, method == 8 ? "fromDeflated" : "fromEnhDeflated");
        // The recorded size is what the inflater grows an output in memory
        // to; it bounds an absurd one by the input as any announced size.
        ok = VornDeflate::inflateFromSource(false, src, chk, method == 9, pm, log,
                                            declared > 0 ? static_cast<uint64_t>(declared) : 0);
        if (chk.m_refusedRoom)
            log.LogError("The member's data is larger than its recorded uncompressed size.");
        // _directCommit has no return value by which a refusal could reach the inflater, so the
        // flag is tested as well as the result.
        ok = ok && !chk.m_tooLarge;
        break;
    }
    case 12: {
        LogContextExitor m(log, "fromBzip2");
        VornBzip2 bz;
        ok = bz.DecompressStream(src, chk, log, pm);
        break;
    }
    case 14: {
        LogContextExitor m(log, "fromLzma");
        unsigned char hdr[4];
        if (src.readBytes(reinterpret_cast<char*>(hdr), 4, pm, log) != 4) {
            log.LogError("Failed to read the LZMA header.");
            break;
        }
        ok = LzmaDecodeSrcOut(chk, src, false, declared, pm, log);
        break;
    }
    case 98: {
        LogContextExitor m(log, "fromPpmd");
        unsigned char w2[2];
        if (src.readBytes(reinterpret_cast<char*>(w2), 2, pm, log) != 2) {
            log.LogError("Failed to read the PPMd parameters.");
            break;
        }
        // One 16-bit word packs three settings: 0x00F7 gives order 8 (low 4 bits plus 1), memory
        // size 16 (next 8 bits plus 1) and restoration method 0 (top 4 bits).
        const unsigned int w = get16(w2);
        const int order = static_cast<int>(w & 15) + 1;
        const int mem = static_cast<int>((w >> 4) & 255) + 1;
        const int restore = static_cast<int>(w >> 12);
        if (verbose) {
            log.LogDataLong("maxModelOrder", order);
            log.LogDataLong("subAllocatorSize", mem);
            log.LogDataLong("modelRestorationMethod", restore);
        }
        PpmdI1Platform ppmd;
        ok = ppmd.DecodeSourceToOutput(restore, order, mem, src, chk, pm, log);
        break;
    }
    default:
        // decodableMethod lists the cases above.
        log.LogError("Unsupported compression method.");
        log.LogDataLong("_cMethod", method);
        break;
    }
    // The decoders belong to this call, not to the source.
    src.dropDecoder();
    if (!ok) {
        if (chk.m_tooLarge)
            log.LogDataInt64("uncompressedSize", declared);
        return false;
    }
    if (aes) {
        // Located with the full recorded size, since stored was cut above. With data at 500 and
        // 128 bytes stored, a 10-byte code is read from 618.
        const unsigned char* mac = md->getMemData64(m_info->m_dataOffset + c.m_compressedSize - WinZipAes::kMacSize,
                                                    WinZipAes::kMacSize, log);
        if (!mac) {
            log.LogError("Failed to read WZ AES MAC.");
            return false;
        }
        unsigned char code[WinZipAes::kMacSize];
        for (unsigned int i = 0; i < WinZipAes::kMacSize; ++i)
            code[i] = mac[i];
        if (!aes->wzDecryptFinalize(code, log, verbose))
            return false;
    }
    // The integrity of what was decoded: the size always, the CRC-32 unless
    // the member is AE-2 (CRC 0, authenticated by its code above).
    // 0xFFFFFFFF with no ZIP64 field is the size as written; writers put it
    // there for "see the ZIP64 field" too, so a shorter member stands on its
    // CRC-32 (as unzip and python read it).
    const bool markerSize = c.m_uncompressedSize32 == kMax32 && declared == static_cast<int64_t>(kMax32);
    if (markerSize && chk.m_count < declared) {
        log.LogInfo("The recorded size is 0xFFFFFFFF with no ZIP64 field; the member's CRC-32 decides.");
        log.LogDataInt64("decodedSize", chk.m_count);
    } else if (chk.m_count != declared) {
        log.LogError("The member's uncompressed size does not match the central directory.");
        log.LogDataInt64("recordedSize", declared);
        log.LogDataInt64("decodedSize", chk.m_count);
        return false;
    }
    // For a member without AES aes is null, so ae2 is false and the CRC-32 is compared.
    const bool ae2 = aes && m_info->m_aesVendorVersion != 1;
    if (!ae2) {
        const uint32_t crc = chk.m_crc.endStream();
        if (crc != c.m_crc) {
            log.LogError("The member's CRC-32 does not match the central directory.");
            log.LogHex("recordedCrc", c.m_crc);
            log.LogHex("computedCrc", crc);
            return false;
        }
    }
    return true;
}

bool ZipEntryMapped::_inflateToOutput(Output& out, ProgressMonitor* pm, LogBase& log, bool verbose)
{
    LogContextExitor ctx(log, "mappedInflateToOutput");
    return inflateChecked(out, pm, log, verbose);
}

bool ZipEntryMapped::_inflateToBaseDir(XString& baseDir, bool discardPaths, bool, HashMap* failedDirs, int& count,
                                       ProgressMonitor* pm, LogBase& log, bool verbose)
{
    LogContextExitor ctx(log, "inflateMappedEntry");
    if (!ensureCentralDirInfo(log))
        return false;
    if (m_info->m_unicodePathIgnored) {
        // The headers may have been read before, into another log.
        log.LogInfo("The Unicode Path field does not match the header's name (version or CRC-32); it is ignored.");
        log.LogDataQP_sb("nameInHeaderQP", m_info->m_rawName);
    }
    const bool isDir = _get_IsDirectory();
    XString outPath;
    if (!safeUnzipPath(baseDir, discardPaths, isDir, outPath, log))
        return false;
    // Logs a folder once per failedDirs map, however many entries fail in it. Trailing separators
    // are cut first, so that "out/a/" and "out/a" count as the same folder; the last character is
    // kept, so "/" stays "/". Without a map each failure is logged.
    auto failedDir = [&](const char* dir) {
        StringBuffer d(dir);
        while (d.getSize() > 1 && (d.lastChar() == '/' || d.lastChar() == '\\'))
            d.shorten(1);
        if (failedDirs) {
            if (failedDirs->hashContains(d.getString()))
                return;
            failedDirs->hashAddKey(d.getString());
        }
        log.LogDataSb("UnzipFailedDir", d);
    };
    if (isDir) {
        if (m_info->m_central.m_compressedSize != 0 || m_info->m_central.m_uncompressedSize != 0) {
            log.LogInfo("A directory entry carries data; the data is ignored.");
            log.LogDataInt64("uncompressedSize", m_info->m_central.m_uncompressedSize);
        }
        if (discardPaths)
            return true;
        if (!DirAutoCreate::ensureDirUtf8(outPath.getUtf8(), log)) {
            failedDir(outPath.getUtf8());
            return false;
        }
        VornSysTime st;
        _get_LocalFileDateTime(st);
        VornFileTime ft;
        st.toFileTime_gmt(ft);
        FileSys::setFileTimeGmt(outPath, ft, nullptr);
        return true;
    }
    if (!discardPaths) {
        StringBuffer dirPart;
        if (!DirAutoCreate::ensureFileUtf8(outPath.getUtf8(), dirPart, log)) {
            failedDir(dirPart.getString());
            return false;
        }
    }
    const int64_t size = m_info->m_central.m_uncompressedSize;
    OutputFile* f = nullptr;
    // 0x2 is the DOS hidden bit. For such a member the open is tried with the flag set first; if
    // that gives no file, the plain open below is tried, so the attribute alone does not make the
    // extraction fail.
    if (m_info->m_central.m_externalAttrs & 0x2)
        f = OutputFile::openForWriteUtf8(outPath.getUtf8(), true, log);
    if (!f)
        f = OutputFile::openForWriteUtf8(outPath.getUtf8(), false, log);
    if (!f) {
        // An empty member that cannot be created loses no data, so the result is true, but count
        // is not raised.
        if (size == 0) {
            log.LogInfo("Ignoring error because file size is zero.");
            return true;
        }
        if (outPath.endsWithUtf8("Thumbs.db"))
            return true;
        log.LogDataX("UnzipFailedFilename", outPath);
        // The bytes that will not be written still count as progress, so the total stays in step
        // for the entries that follow.
        if (pm)
            pm->consumeProgressNoAbort(size, log);
        return false;
    }
    std::unique_ptr<OutputFile> own(f);
    // When both sizes are 0 the newly opened file is already the whole result. If just one is 0
    // the member still goes through _inflateToOutput, where the mismatch is found.
    if (m_info->m_central.m_compressedSize != 0 || size != 0) {
        bool ok;
        {
            LogContextExitor ictx(log, "inflateToOutput2");
            ok = _inflateToOutput(*f, pm, log, verbose);
        }
        if (!ok) {
            // The file object is released before the deletion, because Windows does not normally
            // delete a file that is still open. No partly written or unverified output is meant to
            // stay behind.
            own.reset();
            FileSys::deleteFileX(outPath, nullptr);
            log.LogError("Unzip failed");
            log.LogDataX("path", outPath);
            return false;
        }
    }
    ++count;
    VornSysTime st;
    _get_LocalFileDateTime(st);
    VornFileTime ft;
    st.toFileTime_gmt(ft);
    // The handle is closed before the time is set, since writing and closing can themselves change
    // the modification time.
    f->closeHandle();
    f->setFileTimeUtc(ft, nullptr);
    return true;
}

// ---------------------------------------------------------------------------
// copying into a new archive

bool ZipEntryMapped::copyCompressed(DataBuffer& out, LogBase& log)
{
    // No decoder is attached, so the bytes come out as stored, still compressed and, where the
    // member is encrypted, still encrypted. They are appended to out. readAllOfSource sets the
    // tighter limit on size, 0x7FFFFFFF bytes.
    if (!ensureLocalFileInfo(log))
        return false;
    MemoryData* md = mappedData();
    const int64_t n = m_info->m_central.m_compressedSize;
    if (!md || n >= static_cast<int64_t>(kMax32))
        return false;
    if (n == 0)
        return true;
    MemDataObjSource src;
    src.setSource64(*md, m_info->m_dataOffset, n);
    return readAllOfSource(src, n, out, nullptr, log);
}

// True when the old local header can be copied byte for byte. A descriptor normally rules that
// out, because it is not copied after the data and the header must then state the sizes itself; a
// traditionally encrypted member keeps its descriptor and so passes. m_info must have its local
// header loaded, which the caller sees to.
bool ZipEntryMapped::isSimpleLfhRewrite(LogBase& log)
{
    const bool verbose = log.m_verbose;
    if ((m_info->m_local.m_flags & kFlagDescriptor) && !_isPasswordProtected(log)) {
        if (verbose)
            log.LogInfo("Not a simple LFH rewrite because a data descriptor is present.");
        return false;
    }
    if (m_name) {
        if (verbose)
            log.LogInfo("Not a simple LFH rewrite because the filename changed.");
        return false;
    }
    // With a descriptor still present at this point the member is traditionally encrypted and its
    // password check depends on the old DOS time, so a newly set time is not applied.
    if (m_timeSet && !(m_info->m_local.m_flags & kFlagDescriptor)) {
        if (verbose)
            log.LogInfo("Not a simple LFH rewrite because the last-mod date/time changed.");
        return false;
    }
    return true;
}

// The counterpart for the central record, with the same exception for encrypted members with a
// descriptor. A changed comment matters here too, because it is stored in the central record and
// not in the local header. The central header must be loaded.
bool ZipEntryMapped::isSimpleCentralDirRewrite(LogBase& log)
{
    const VNZ_DirectoryEntry2& c = m_info->m_central;
    if ((c.m_flags & kFlagDescriptor) && !_isPasswordProtected(log)) {
        if (log.m_verbose)
            log.LogInfo("Not a simple central dir rewrite because a data descriptor is present.");
        return false;
    }
    if (m_name || m_comment)
        return false;
    if (m_timeSet && !(c.m_flags & kFlagDescriptor))
        return false;
    return true;
}

// Builds the extra area for a rewritten header: a new ZIP64 field first if one is needed, then the
// old fields, then a new timestamp. The old ZIP64 field is left out because its sizes or offset
// may no longer be right. False means the result is longer than the 16-bit length field can state.
bool ZipEntryMapped::rebuildExtra(const unsigned char* extra, unsigned int n, bool central, int64_t uncompressed,
                                  int64_t compressed, int64_t offset, DataBuffer& out)
{
    out.clear();
    if (central) {
        VNZ_DirectoryEntry2 d;
        d.m_uncompressedSize = uncompressed;
        d.m_compressedSize = compressed;
        d.m_localHeaderOffset = offset;
        d.appendZip64(out);
    } else if (uncompressed >= static_cast<int64_t>(kMax32) || compressed >= static_cast<int64_t>(kMax32)) {
        // A local ZIP64 field carries both sizes even if just one is too large: 4 bytes of id and
        // length plus two 8-byte values make 20, and the length field says 16.
        unsigned char z[20];
        put16(z, kExtraZip64);
        put16(z + 2, 16);
        put64(z + 4, static_cast<uint64_t>(uncompressed));
        put64(z + 12, static_cast<uint64_t>(compressed));
        out.append(z, sizeof(z));
    }
    // A time set on the member replaces its extended timestamp, which
    // readers take over the DOS words.
    int64_t secs = 0;
    const bool newTime = m_timeSet && ZipEntryBase::utcMtime(secs);
    if (n)
        stripZip64(extra, n, newTime, out);
    // Seconds outside the signed 32-bit range do not fit the field. The old timestamp has been
    // dropped by then, so the DOS words alone carry the new time.
    if (newTime && secs >= INT32_MIN && secs <= INT32_MAX)
        appendTimestampField(static_cast<int32_t>(secs), out);
    return out.getSize() <= 0xFFFF;
}

bool ZipEntryMapped::_zipFileHeaderAndData(Output& out, bool& accessDenied, bool& notFound, ProgressMonitor* pm,
                                           LogBase& log, bool verbose)
{
    accessDenied = false;
    notFound = false;
    LogContextExitor ctx(log, "mapped_writeLfhAndData");
    if (!ensureLocalFileInfo(log)) {
        log.LogError("Failed to ensure the local file header is loaded.");
        return false;
    }
    MemoryData* md = mappedData();
    if (!md || !m_zipSystem)
        return false;
    // The flag is cleared first and set again at the very end, so it stays clear after a failure
    // at any step between.
    setAccessibleFlag(false);
    // Taken before the first byte goes out; _zipCentralDirEntry later writes this position into
    // the central record.
    m_info->m_newLocalHeaderOffset = out.ftell64();
    if (verbose)
        log.LogDataInt64("lfh_location", m_info->m_newLocalHeaderOffset);
    const VNZ_FileHeader2& l = m_info->m_local;
    const VNZ_DirectoryEntry2& c = m_info->m_central;
    // A traditionally encrypted member written with a data descriptor checks
    // its password against the DOS time and bit 3: both must stay, and so
    // must a descriptor after the data.
    const bool keepDescriptor = (l.m_flags & kFlagDescriptor) && _isPasswordProtected(log);
    const int64_t extraPos = m_info->m_localHeaderOffset + kLocalSize + l.m_nameLen;

    DataBuffer hdr;
    if (isSimpleLfhRewrite(log)) {
        if (verbose)
            log.LogInfo("Simple LFH rewrite...");
        const unsigned int n = kLocalSize + l.m_nameLen + l.m_extraLen;
        const unsigned char* p = md->getMemData64(m_info->m_localHeaderOffset, n, log);
        if (!p || !hdr.append(p, n) || !out.writeDb(hdr, pm, log)) {
            log.LogError("Failed to write local file header to output.");
            return false;
        }
    } else {
        if (verbose)
            log.LogInfo("Modified LFH rewrite...");
        VNZ_FileHeader2 h = l;
        // The CRC and sizes come from the central header, because a local header with a descriptor
        // may hold zeros. With the real values in place no descriptor is needed, so its flag is
        // cleared to match the data that follows.
        if (!keepDescriptor) {
            h.m_crc = c.m_crc;
            h.m_compressedSize = c.m_compressedSize;
            h.m_uncompressedSize = c.m_uncompressedSize;
            h.m_flags = static_cast<uint16_t>(h.m_flags & ~kFlagDescriptor);
            if (m_timeSet) {
                h.m_dosDate = m_dosDate;
                h.m_dosTime = m_dosTime;
            }
        }
        StringBuffer name;
        if (m_name) {
            name.append(*m_name);
            // A name set on the entry is written as UTF-8 and the flag has to say so. An unchanged
            // name keeps its original bytes and flag.
            h.m_flags |= kFlagUtf8;
        } else {
            const unsigned char* p = md->getMemData64(m_info->m_localHeaderOffset + kLocalSize, l.m_nameLen, log);
            if (l.m_nameLen && !p) {
                log.LogError("Failed to write unmodified filename.");
                return false;
            }
            if (p)
                name.appendN(reinterpret_cast<const char*>(p), l.m_nameLen);
        }
        if (name.getSize() > 0xFFFF) {
            log.LogError("Entry name is longer than a ZIP header can hold.");
            return false;
        }
        h.m_nameLen = static_cast<uint16_t>(name.getSize());
        DataBuffer storedExtra, extra;
        if (l.m_extraLen) {
            const unsigned char* p = md->getMemData64(extraPos, l.m_extraLen, log);
            if (!p) {
                log.LogError("Failed to write unmodified lfh extra field.");
                return false;
            }
            storedExtra.append(p, l.m_extraLen);
        }
        // loadLocalFileHeader recognises this area by its exact total length, so adding or
        // removing a field would make the encryption settings unreadable. It is copied as it
        // stands, as are the extra fields of a member that keeps its descriptor.
        const bool product = l.m_extraLen == kProductEncSize && get32(storedExtra.getData2()) == kProductEncMarker;
        if (!keepDescriptor && !product) {
            if (!rebuildExtra(storedExtra.getData2(), storedExtra.getSize(), false, h.m_uncompressedSize,
                              h.m_compressedSize, 0, extra))
                return false;
            // 45 stands for ZIP version 4.5, the first with ZIP64; a higher requirement is left
            // alone.
            if (h.needsZip64() && h.m_versionNeeded < 45)
                h.m_versionNeeded = 45;
        } else {
            extra.append(storedExtra);
        }
        h.m_extraLen = static_cast<uint16_t>(extra.getSize());
        if (!h.PackToDb(hdr) || !out.writeDb(hdr, pm, log)) {
            log.LogError("Failed to write local file header struct.");
            return false;
        }
        if (verbose && m_name)
            log.LogDataSb("modifiedPath", name);
        if (!out.writeSb(name, pm, log)) {
            log.LogError(m_name ? "Failed to write modified filename." : "Failed to write unmodified filename.");
            return false;
        }
        if (!out.writeDb(extra, pm, log)) {
            log.LogError("Failed to write unmodified lfh extra field.");
            return false;
        }
    }
    if (c.m_compressedSize > 0) {
        MemDataObjSource src;
        src.setSource64(*md, m_info->m_dataOffset, c.m_compressedSize);
        src.m_consumeProgress = pm != nullptr;
        if (!src.copyNToOutput(out, c.m_compressedSize, pm, log)) {
            log.LogError("Failed to write compressed data to output.");
            return false;
        }
    }
    if (keepDescriptor) {
        unsigned char d[24];
        put32(d, kSigDescriptor);
        put32(d + 4, c.m_crc);
        // Signature, CRC and two 4-byte sizes make 16 bytes; when a size reaches the 32-bit limit
        // both are written with 8 bytes, which makes 24.
        unsigned int n = 16;
        if (c.m_compressedSize >= static_cast<int64_t>(kMax32) || c.m_uncompressedSize >= static_cast<int64_t>(kMax32)) {
            put64(d + 8, static_cast<uint64_t>(c.m_compressedSize));
            put64(d + 16, static_cast<uint64_t>(c.m_uncompressedSize));
            n = 24;
        } else {
            put32(d + 8, static_cast<uint32_t>(c.m_compressedSize));
            put32(d + 12, static_cast<uint32_t>(c.m_uncompressedSize));
        }
        if (!out.writeUBytes(d, n, pm, log))
            return false;
    }
    setAccessibleFlag(true);
    return true;
}

bool ZipEntryMapped::_zipCentralDirEntry(Output& out, ProgressMonitor* pm, LogBase& log, bool verbose)
{
    LogContextExitor ctx(log, "mapped_writeCentralDirEntry");
    if (!ensureCentralDirInfo(log))
        return false;
    MemoryData* md = mappedData();
    if (!md || !m_zipSystem)
        return false;
    const VNZ_DirectoryEntry2& c = m_info->m_central;
    const int64_t newOffset = m_info->m_newLocalHeaderOffset;
    const int64_t pos = m_info->m_centralHeaderPos;
    const unsigned int fixedAndName = kCentralSize + c.m_nameLen;
    DataBuffer rec;
    // The quick copy patches just the 4-byte offset. That fails to fit if the new offset needs 64
    // bits, and it would have no effect if the old record held the marker, because readers would
    // then take the offset from the copied ZIP64 field.
    const bool offsetFits = newOffset < static_cast<int64_t>(kMax32) && c.m_localHeaderOffset32 != kMax32;
    if (isSimpleCentralDirRewrite(log) && offsetFits) {
        const unsigned int n = fixedAndName + c.m_extraLen + c.m_commentLen;
        const unsigned char* p = md->getMemData64(pos, n, log);
        if (!p || !rec.append(p, n))
            return false;
        // The local header offset is the last 4 bytes of the 46-byte fixed part, so it starts at
        // 42.
        put32(rec.getData2() + 42, static_cast<uint32_t>(newOffset));
        return out.writeDb(rec, pm, log);
    }
    const bool keepDescriptor = (c.m_flags & kFlagDescriptor) && _isPasswordProtected(log);
    VNZ_DirectoryEntry2 d = c;
    if (m_timeSet && !keepDescriptor) {
        d.m_dosDate = m_dosDate;
        d.m_dosTime = m_dosTime;
    }
    // The flag is cleared under the same condition as in _zipFileHeaderAndData; the two headers
    // and the bytes after the data have to agree on whether a descriptor exists.
    if (!keepDescriptor)
        d.m_flags = static_cast<uint16_t>(d.m_flags & ~kFlagDescriptor);
    d.m_localHeaderOffset = newOffset;
    StringBuffer name;
    if (m_name) {
        name.append(*m_name);
        d.m_flags |= kFlagUtf8;
        if (verbose)
            log.LogDataSb("entryName1", name);
    } else {
        // The raw bytes are used, not the decoded name, because the flags and code page of the old
        // record still apply to them.
        name.append(m_info->m_rawName);
    }
    DataBuffer storedExtra, extra;
    if (c.m_extraLen) {
        const unsigned char* p = md->getMemData64(pos + fixedAndName, c.m_extraLen, log);
        if (!p)
            return false;
        storedExtra.append(p, c.m_extraLen);
    }
    if (!rebuildExtra(storedExtra.getData2(), storedExtra.getSize(), true, d.m_uncompressedSize, d.m_compressedSize,
                      newOffset, extra))
        return false;
    unsigned int z64 = 0;
    if (d.needsZip64(z64, log) && d.m_versionNeeded < 45)
        d.m_versionNeeded = 45;
    StringBuffer comment;
    if (m_comment) {
        comment.append(*m_comment);
    } else if (c.m_commentLen) {
        const unsigned char* p = md->getMemData64(pos + fixedAndName + c.m_extraLen, c.m_commentLen, log);
        if (!p)
            return false;
        comment.appendN(reinterpret_cast<const char*>(p), c.m_commentLen);
    }
    // An overlong comment is cut to what the 16-bit length can state (65540 bytes lose the last
    // 5), while an overlong name fails below, since cutting it would name a different file.
    if (comment.getSize() > 0xFFFF)
        comment.shorten(comment.getSize() - 0xFFFF);
    if (name.getSize() > 0xFFFF)
        return false;
    d.m_nameLen = static_cast<uint16_t>(name.getSize());
    d.m_extraLen = static_cast<uint16_t>(extra.getSize());
    d.m_commentLen = static_cast<uint16_t>(comment.getSize());
    // The lengths were set just above because they are part of the fixed record. The parts must
    // follow in the order name, extra fields, comment, which is how loadCentralDirInfo steps
    // through them.
    if (!d.PackToDb(rec) || !rec.append(name.getString(), name.getSize()) || !rec.append(extra) ||
        !rec.append(comment.getString(), comment.getSize()))
        return false;
    return out.writeDb(rec, pm, log);
}
