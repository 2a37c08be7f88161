/*
 * Writes and reads gzip members between sources and outputs. Writing builds the header in memory,
 * streams the deflate body, then adds the CRC-32 and size that the source gathered while it was
 * read. Reading parses the fixed ten bytes and the optional fields, inflates through
 * GzipCrcOutput, which sums the decoded bytes on their way to the real output, and compares the
 * sums with the trailer. The reading steps share nothing but the source's read position, so they
 * must run in exactly that order. The buffer and file functions are wrappers around these two
 * paths.
 */
#include "compress/Gzip.h"

#include <new>
#include <string>

#include "compress/ParallelDeflate.h"
#include "compress/VornDeflate.h"
#include "compress/ZipCRC.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/vnHelpers.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "frame/vnWorkGroup.h"
#include "io/DataSource.h"
#include "io/FileDataSource.h"
#include "io/FileSys.h"
#include "io/MemoryDataSource.h"
#include "io/Output.h"
#include "io/OutputDataBuffer.h"
#include "io/OutputFile.h"
#include "io/VornFileTime.h"

namespace {

const unsigned char kFextra = Gzip::kFextra;
const unsigned char kFname = Gzip::kFname;
const unsigned char kFcomment = Gzip::kFcomment;

const unsigned char kOsCode = 11;

// Reads until n bytes came or the source ends; the count actually read.
unsigned int readUpTo(DataSource& src, unsigned char* buf, unsigned int n, ProgressMonitor* pm,
                      LogBase& log)
{
    unsigned int total = 0;
    // One read may bring fewer bytes than asked for: an 8-byte trailer can arrive as 5 and then 3.
    // A failed read ends the loop just as the end of data does, so callers compare the returned
    // count with n.
    while (total < n) {
        unsigned int got = 0;
        bool eof = false;
        if (!src.readSource2(reinterpret_cast<char*>(buf + total), n - total, got, eof, pm, log))
            break;
        total += got;
        // An empty read also stops the loop, so a source that brings nothing without setting its
        // end flag cannot keep it spinning.
        if (got == 0 || (eof && total < n))
            break;
    }
    return total;
}

// Reads up to and including a 0 byte (FNAME, FCOMMENT), keeping at most
// Gzip::kMaxTextKept bytes in out (when given); false when the source ends
// first.
bool readZeroTerminated(DataSource& src, StringBuffer* out, ProgressMonitor* pm, LogBase& log)
{
    for (;;) {
        int c = src.getChar(pm, log);
        if (c < 0)
            return false;
        if (c == 0)
            return true;
        // Bytes beyond the limit are still consumed, which leaves the source right behind the 0
        // byte, where the next header field or the deflate data starts.
        if (out && out->getSize() < Gzip::kMaxTextKept)
            out->appendChar(static_cast<char>(c));
    }
}

}  // namespace

GzipCrcOutput::GzipCrcOutput(Output& target) : m_target(target), m_count(0), m_room(nullptr)
{
    m_crc.beginStream();
}

bool GzipCrcOutput::_writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    // The sums are taken before the write, so they cover these bytes even when the target refuses
    // them; the caller learns of that from the result.
    m_crc.moreData(reinterpret_cast<const unsigned char*>(data), n);
    m_count += n;
    return m_target.writeBytes(data, n, pm, log);
}

unsigned char* GzipCrcOutput::_directRoom(unsigned long long n, const void* avoid)
{
    // The room is remembered because the commit receives only a count and has to find the bytes
    // again for the CRC.
    m_room = m_target.m_consumeProgress ? nullptr : m_target.directRoom(n, avoid);
    return m_room;
}

void GzipCrcOutput::_directCommit(unsigned int n)
{
    // Each room serves one commit. The pointer is cleared below, so a commit without a newly
    // granted room counts nothing.
    if (!m_room)
        return;
    // The bytes already lie in the target's own memory, so they are summed there and only their
    // number is passed on.
    m_crc.moreData(m_room, n);
    m_count += n;
    // This output's own commit does the abort check.
    LogNull quiet;
    m_target.directWritten(n, nullptr, quiet);
    m_room = nullptr;
}

bool GzipCrcOutput::checkTrailer(const unsigned char* trailer, LogBase& log)
{
    const unsigned int storedCrc = vnGetUnaligned32(true, trailer);
    const unsigned int storedSize = vnGetUnaligned32(true, trailer + 4);
    const unsigned int computedCrc = m_crc.endStream();
    // ISIZE holds the length modulo 2^32, so the 64-bit count is cut the same way: 5,368,709,120
    // decoded bytes compare as 1,073,741,824.
    const unsigned int computedSize = static_cast<unsigned int>(m_count);
    if (storedCrc != computedCrc) {
        log.LogError("GZip CRC32 does not match the decompressed data");
        log.LogHex("storedCrc", storedCrc);
        log.LogHex("computedCrc", computedCrc);
        return false;
    }
    if (storedSize != computedSize) {
        log.LogError("GZip ISIZE does not match the decompressed size");
        log.LogDataUint32("storedSize", storedSize);
        log.LogDataUint32("computedSize", computedSize);
        return false;
    }
    return true;
}

bool Gzip::compressesInBlocks(DataSource& src)
{
    // The cast below relies on kind 2 belonging to FileDataSource objects only; another source
    // class using that number would be read as the wrong type.
    if (src.m_sourceKind != 2)
        return false;
    FileDataSource& file = static_cast<FileDataSource&>(src);
    const long long size = file.getFileSize64(nullptr);
    const long long pos = file.getFilePointer64(nullptr);
    // What counts is the part still unread: a 10 MiB file already read up to 7 MiB has 3 MiB left
    // and is streamed. Exactly 4,194,304 bytes left are streamed too. A negative size or position
    // also selects streaming.
    return size >= 0 && pos >= 0 && size - pos > kBlocksFrom;
}

bool Gzip::gzDeflate64(DataSource& src, int level, Output& out, unsigned int& crc,
                       long long& size, LogBase& log, ProgressMonitor* pm)
{
    crc = 0;
    size = 0;
    // The option has to be on before the first read, because the checksum is gathered as bytes
    // leave the source.
    src.m_computeCrc = true;
    // The source may have been read before this call, so the size is a difference: a counter going
    // from 100 to 1,100 gives 1,000.
    const long long before = src.getByteCount64();
    const bool ok = compressesInBlocks(src)
                        ? ParallelDeflate::deflateSource(src, out, level, _vnWorkGroup::availableThreads(), pm, log)
                        : VornDeflate::deflateFromSource(false, src, out, level, false, pm, log);
    if (!ok)
        return false;
    crc = src.getFinalCrc();
    size = src.getByteCount64() - before;
    return true;
}

bool Gzip::gzipSource(DataSource& src, int level, Output& out, XString& fileName,
                      bool includeTime, VornFileTime& fileTime, DataBuffer& extra,
                      XString& comment, LogBase& log, ProgressMonitor* pm)
{
    const bool hasName = !fileName.isEmpty();
    const bool hasComment = !comment.isEmpty();
    const unsigned int extraLen = extra.getSize();
    const bool hasExtra = extraLen > 0;
    // This test comes before any output, so a rejected call writes nothing.
    if (extraLen > 0xFFFF) {
        // XLEN is 16 bits; a longer field would corrupt the header.
        log.LogError("Gzip extra field is too long");
        log.LogDataUint32("extraLen", extraLen);
        return false;
    }

    unsigned char fixed[10];
    fixed[0] = 0x1F;
    fixed[1] = 0x8B;
    fixed[2] = 8;
    // The flags must agree with the fields appended below, since a reader has no other sign of
    // them. A name and a comment without extra data give 0x08 | 0x10 = 0x18.
    fixed[3] = static_cast<unsigned char>((hasExtra ? kFextra : 0) | (hasName ? kFname : 0) |
                                          (hasComment ? kFcomment : 0));
    // Zero is the format's value for "no time stamp available".
    unsigned int mtime = 0;
    if (includeTime)
        mtime = fileTime.toUnixTime32();
    else if (log.m_verbose)
        log.LogInfo("Not including file last-mod time in Gzip");
    vnWriteLittleEndian32(true, mtime, fixed + 4);
    fixed[8] = 0;
    fixed[9] = kOsCode;

    // The whole header is collected first, so running out of memory here is noticed before the
    // output has received a byte. The fields follow in the order extra, name, comment, which is
    // the order readOptionalFields expects.
    DataBuffer header;
    bool ok = header.append(fixed, 10);
    if (ok && hasExtra) {
        // The length goes low byte first: 300 is stored as 2C 01.
        unsigned char xlen[2] = {static_cast<unsigned char>(extraLen),
                                 static_cast<unsigned char>(extraLen >> 8)};
        ok = header.append(xlen, 2) && header.append(extra);
    }
    if (ok && hasName) {
        const char* name = fileName.getAnsi();
        // Appending one byte of an empty literal adds its terminating 0, which marks the end of
        // the field.
        ok = name && header.append(name, fileName.getSizeAnsi()) && header.append("", 1);
    }
    if (ok && hasComment) {
        const char* text = comment.getAnsi();
        ok = text && header.append(text, comment.getSizeAnsi()) && header.append("", 1);
    }
    if (!ok) {
        log.LogError("Memory allocation failed.");
        return false;
    }

    if (!out.writeDb(header, pm, log)) {
        log.LogError("Failed to write gzip header to output");
        return false;
    }
    unsigned int crc = 0;
    long long size = 0;
    // The checksum and size are known only after the source has been read through, which is why
    // the format puts them behind the body. A failure here leaves the header, and perhaps part of
    // the body, in the output.
    if (!gzDeflate64(src, level, out, crc, size, log, pm)) {
        log.LogError("Failed to deflate to output");
        return false;
    }
    // CRC32 and ISIZE (the size modulo 2^32)
    if (!out.writeLittleEndianUInt32(crc, pm, log))
        return false;
    return out.writeLittleEndianUInt32(static_cast<unsigned int>(size), pm, log);
}

bool Gzip::gzipDb(DataBuffer& in, int level, DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    if (&in == &out) {
        // Appending to the buffer being read would move it under the source.
        DataBuffer result;
        OutputDataBuffer sink(&result);
        XString noName, noComment;
        VornFileTime noTime;
        DataBuffer noExtra;
        if (!gzipSource(src, level, sink, noName, false, noTime, noExtra, noComment, log, pm))
            return false;
        // The buffer ends up with its original bytes followed by the member; a failure before this
        // point leaves it untouched.
        return out.append(result);
    }
    OutputDataBuffer sink(&out);
    XString noName, noComment;
    VornFileTime noTime;
    DataBuffer noExtra;
    return gzipSource(src, level, sink, noName, false, noTime, noExtra, noComment, log, pm);
}

unsigned int Gzip::readUpTo(DataSource& src, unsigned char* buf, unsigned int n, ProgressMonitor* pm,
                            LogBase& log)
{
    // The leading :: selects the helper at the top; without it this method would call itself
    // forever.
    return ::readUpTo(src, buf, n, pm, log);
}

// The fields carry no tags, only their order and the flag bits. Each announced field must
// therefore be consumed even when the caller does not want it, or the inflater would start in the
// middle of the header. Flags 0x0C, for example, mean an extra field followed by a name.
bool Gzip::readOptionalFields(DataSource& src, unsigned char flg, const GzipFieldMessages& msgs,
                              DataBuffer* extra, StringBuffer* name, StringBuffer* comment,
                              unsigned char* hcrc, ProgressMonitor* pm, LogBase& log)
{
    if (flg & kFextra) {
        unsigned char xlen[2];
        if (readUpTo(src, xlen, 2, pm, log) != 2) {
            log.LogError(msgs.xlen);
            return false;
        }
        // XLEN is at most 65,535, so the field is read in one piece.
        const unsigned int n = vnGetUnaligned16(true, xlen);
        // An announced field of length 0 is valid and takes up only its two length bytes.
        if (n > 0) {
            unsigned char* tmp = new (std::nothrow) unsigned char[n];
            if (!tmp) {
                log.LogError("Failed to allocated tmp buf.");
                return false;
            }
            const unsigned int got = readUpTo(src, tmp, n, pm, log);
            // The data is appended only when all n bytes arrived, so a field cut short adds
            // nothing to the caller's buffer.
            bool ok = got == n && (!extra || extra->append(tmp, n));
            delete[] tmp;
            if (!ok) {
                log.LogError(msgs.extra);
                return false;
            }
        }
    }
    if ((flg & kFname) && !readZeroTerminated(src, name, pm, log)) {
        log.LogError(msgs.name);
        return false;
    }
    if ((flg & kFcomment) && !readZeroTerminated(src, comment, pm, log)) {
        log.LogError(msgs.comment);
        return false;
    }
    if (flg & kFhcrc) {
        unsigned char two[2];
        if (readUpTo(src, two, 2, pm, log) != 2) {
            log.LogError(msgs.crc);
            return false;
        }
        if (hcrc) {
            hcrc[0] = two[0];
            hcrc[1] = two[1];
        }
    }
    return true;
}

unsigned long long Gzip::memorySizeHint(DataSource& src)
{
    const unsigned char* p = nullptr;
    unsigned long long n = 0;
    // Fewer than 8 bytes cannot hold a trailer. Otherwise the last four are taken: with 100 bytes
    // left, those at offsets 96 to 99. Data following the member makes the value wrong, so it
    // serves only as a hint to the inflater, and checkTrailer works from the trailer actually
    // read.
    if (!src.peekMemoryRest(p, n) || n < 8)
        return 0;
    return vnGetUnaligned32(true, p + n - 4);
}

bool Gzip::inflateMemberChecked(DataSource& src, Output& out, ProgressMonitor* pm, LogBase& log)
{
    GzipCrcOutput counted(out);
    // Decoded bytes reach out before the trailer is checked. On false, out may already hold part
    // or all of the data, and the caller has to discard it.
    if (!VornDeflate::inflateFromSource(false, src, counted, false, pm, log, memorySizeHint(src)))
        return false;
    // The inflater leaves the source at the trailer; a body cut short leaves
    // no trailer behind it, and a damaged body or trailer shows as a mismatch.
    unsigned char trailer[8];
    if (readUpTo(src, trailer, 8, pm, log) != 8) {
        log.LogError("GZip data is truncated: missing CRC32/ISIZE trailer");
        return false;
    }
    return counted.checkTrailer(trailer, log);
}

int Gzip::readNextMemberHeader(DataSource& src, ProgressMonitor* pm, LogBase& log)
{
    if (src.endOfStream())
        return 0;
    unsigned char fixed[10];
    const unsigned int got = readUpTo(src, fixed, 10, pm, log);
    // Anything but a complete fixed header with the gzip signature and method 8 counts as trailing
    // data, not as an error. The bytes taken are handed back: after 3 stray bytes the source is
    // moved by -3.
    if (got != 10 || fixed[0] != 0x1F || fixed[1] != 0x8B || fixed[2] != 8) {
        if (got)
            src.fseekRelative64(-static_cast<long long>(got), log);
        return 0;
    }
    static const GzipFieldMessages kMsgs = {"Failed to read XLEN", "Failed to read extra field",
                                            "Failed to read original filename",
                                            "Failed to read comment", "Failed to read CRC"};
    // Once the fixed part has matched, a member has definitely begun, so a missing field is
    // reported as damage (-1) rather than as the end of the data (0). The field contents are
    // dropped.
    return readOptionalFields(src, fixed[3], kMsgs, nullptr, nullptr, nullptr, nullptr, pm, log) ? 1 : -1;
}

bool Gzip::unGzipSource(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "unGzipSource");

    unsigned char fixed[10];
    // No gzip member is shorter than its fixed header, so a short read, including an empty source,
    // fails here.
    if (readUpTo(src, fixed, 10, pm, log) != 10) {
        log.LogError("Failed to read 1st 10 bytes.");
        return false;
    }
    if (fixed[0] != 0x1F || fixed[1] != 0x8B) {
        log.LogError("Invalid GZip ID");
        log.LogDataHex("initialBytes", fixed, 10);
        return false;
    }
    if (fixed[2] != 8) {
        log.LogError("Invalid GZip compression method");
        return false;
    }
    static const GzipFieldMessages kMsgs = {"Failed to read XLEN", "Failed to read extra field",
                                            "Failed to read original filename",
                                            "Failed to read comment", "Failed to read CRC"};
    // The header CRC is skipped, not checked.
    unsigned char hcrc[2];
    if (!readOptionalFields(src, fixed[3], kMsgs, nullptr, nullptr, nullptr, hcrc, pm, log))
        return false;

    // Only this member is decoded. On success the source stands behind its trailer, where
    // readNextMemberHeader can look for another one.
    return inflateMemberChecked(src, out, pm, log);
}

bool Gzip::unGzipData(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    if (&in == &out) {
        // Decode from a copy: clearing the output would erase the input.
        DataBuffer copy;
        if (!copy.append(in)) {
            log.LogError("Memory allocation failed.");
            return false;
        }
        // The copy is a different object from out, so this recursion goes one level deep.
        return unGzipData(copy, out, log, pm);
    }
    // Earlier content is gone from here on, even when decoding fails; a failure can also leave
    // partly decoded bytes.
    out.clear();
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer sink(&out);
    return unGzipSource(src, sink, log, pm);
}

bool Gzip::unGzipFile(const char* path, DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    if (!path)
        return false;
    FileDataSource src;
    // The file is opened before out is cleared, so a path that cannot be opened leaves the
    // caller's data alone.
    if (!src.openDataSourceFileUtf8(path, log))
        return false;
    out.clear();
    OutputDataBuffer sink(&out);
    return unGzipSource(src, sink, log, pm);
}

bool Gzip::inPlaceUnGzipFile(const char* path, long long beginIndex, LogBase& log,
                             ProgressMonitor* pm)
{
    // The lambda captures by reference, which is fine because rewriteFileThrough calls it before
    // returning and does not keep it.
    return rewriteFileThrough(
        path, beginIndex,
        [&](DataSource& src, Output& out) {
            if (unGzipSource(src, out, log, pm))
                return true;
            log.LogError("Failed to unGzip output file");
            return false;
        },
        pm, log);
}

bool Gzip::rewriteFileThrough(const char* path, long long beginIndex,
                              const std::function<bool(DataSource& src, Output& out)>& decode,
                              ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "inPlaceUnGzipFile");
    if (!path || !*path)
        return false;

    FileDataSource src;
    if (!src.openDataSourceFileUtf8(path, log))
        return false;

    std::string tmpPath;
    // Building the string can throw when memory runs out; the exception is turned into the logged
    // false that the other failures here use. The temporary file lies beside the original ("a.gz"
    // gives "a.gz.tmp"), so the final rename stays within one directory.
    try {
        tmpPath = std::string(path) + ".tmp";
    } catch (const std::bad_alloc&) {
        log.LogError("Memory allocation failed.");
        return false;
    }
    log.LogData("ungzipTempFile", tmpPath.c_str());
    OutputFile* tmp = OutputFile::createFileUtf8(tmpPath.c_str(), log);
    if (!tmp) {
        log.LogError("Failed to open temp file for ungzip.");
        return false;
    }

    bool ok = true;
    // Copying the prefix also moves the source forward, so decode starts exactly at beginIndex:
    // with 512, bytes 0 to 511 are copied and decoding begins at byte 512. Zero or a negative
    // index copies nothing.
    if (beginIndex > 0) {
        log.LogDataInt64("gzBeginIndex", beginIndex);
        ok = src.copyNToOutput(*tmp, beginIndex, pm, log);
    }
    if (ok)
        ok = decode(src, *tmp);
    // Both files are released before the delete or rename below, because Windows can refuse either
    // on a file that is still open.
    src.closeFileDataSource();
    delete tmp;

    // Until the rename the original has only been read, so undoing a failed run takes no more than
    // removing the temporary file.
    if (!ok) {
        FileSys::deleteFileUtf8(tmpPath.c_str(), nullptr);
        return false;
    }
    // rename replaces the original in one step, so the original is never
    // lost when the move fails.
    if (!FileSys::moveFileUtf8(tmpPath.c_str(), path, &log)) {
        log.LogError("Failed to move temp file to destination");
        log.LogData("tmpFile", tmpPath.c_str());
        log.LogData("destFile", path);
        FileSys::deleteFileUtf8(tmpPath.c_str(), nullptr);
        return false;
    }
    return true;
}
