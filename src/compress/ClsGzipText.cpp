// The Gzip object's text, encoded-text, .tar.gz and XFDL operations.
#include <cstring>
#include <memory>
#include <new>

#include "archive/ClsTar.h"
#include "compress/ClsGzip.h"
#include "compress/ClsGzipFrame.h"
#include "compress/Gzip.h"
#include "compress/VornDeflate.h"
#include "core/StringBuffer.h"
#include "core/vnHelpers.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/clsEncode.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "frame/clsBaseHolder.h"
#include "io/DirAutoCreate.h"
#include "io/FileDataSource.h"
#include "io/MemoryDataSource.h"
#include "io/OutputDataBuffer.h"
#include "io/OutputFile.h"
#include "io/vnFileInfo.h"

namespace {

// The Windows code page number of UTF-8, the target of the conversion in bytesToText.
constexpr int kCpUtf8 = 65001;

// The source reads the buffer in place, so the buffer has to outlive the source and stay unchanged
// while it is read. The callers here declare the buffer before the source, which destroys them in
// the right order.
void initMemSource(MemoryDataSource& src, const DataBuffer& in)
{
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
}

}  // namespace

// The compressing text operations all convert through here, so one charset name gives the same
// bytes in each of them. False means there is nothing to compress, and the callers stop at once.
bool ClsGzip::textToBytes(XString& text, XString& charset, DataBuffer& out, LogBase& log)
{
    // "bom:" before the name asks for the byte-order mark; ISO-8859-1 text
    // is written as windows-1252.
    return ClsBase::prepInputString2(charset.getUtf8(), text, out, false, false, log);
}

// Reverse step for the decompressing text operations. It returns nothing, so a conversion that
// yields no text does not turn a successful decompression into a failed call. Text is appended to
// out, which is not cleared here; a caller that passes a string with content keeps that content in
// front.
void ClsGzip::bytesToText(DataBuffer& bytes, XString& charset, XString& out, LogBase& log)
{
    // An unknown charset is logged by the converter and appends nothing.
    DataBuffer utf8;
    EncodingConvert conv;
    conv.ChConvert2p(charset.getUtf8(), kCpUtf8, bytes.getData2(), bytes.getSize(), utf8, log);
    // A document: a leading byte-order mark is not text.
    out.appendUtf8Document(reinterpret_cast<const char*>(utf8.getData2()), utf8.getSize());
}

bool ClsGzip::CompressString(XString& text, XString& charset, DataBuffer& out, ProgressEvent* progress)
{
    // The unnamed bool is the outcome flag of gzMethod. It stays true here, so each way out of the
    // body, a failed charset conversion included, is followed by the closing log line.
    return gzMethod(this, "CompressString", [&](LogBase& log, bool&) {
        DataBuffer bytes;
        if (!textToBytes(text, charset, bytes, log))
            return false;
        MemoryDataSource src;
        initMemSource(src, bytes);
        OutputDataBuffer sink(&out);
        // The progress total is the size of the converted bytes, not of the string, because those
        // bytes are what gzip reads. The same text can give different totals under different
        // charsets.
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, bytes.getSize());
        bool ok = gzip(src, sink, log, pm.getPm());
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

bool ClsGzip::CompressStringToFile(XString& text, XString& charset, XString& destPath,
                                   ProgressEvent* progress)
{
    return gzMethod(this, "CompressStringToFile", [&](LogBase& log, bool& outcome) {
        // The file is created before the text is converted, so an unusable path ends the call
        // early. Clearing outcome marks this as a failure before the work began, and no closing
        // line is written. A failed conversion further down leaves outcome true and does get one.
        std::unique_ptr<OutputFile> file(OutputFile::createFileUtf8(destPath.getUtf8(), log));
        if (!file) {
            outcome = false;
            return false;
        }
        // Text that cannot be converted leaves the new file empty.
        DataBuffer bytes;
        if (!textToBytes(text, charset, bytes, log))
            return false;
        MemoryDataSource src;
        initMemSource(src, bytes);
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, bytes.getSize());
        bool ok = gzip(src, *file, log, pm.getPm());
        // Destroying the object lets go of the file before progress is completed and the closing
        // line is logged, so neither comes while the file is still held.
        file.reset();
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

bool ClsGzip::UncompressString(const DataBuffer& in, XString& charset, XString& out, ProgressEvent* progress)
{
    return gzMethod(this, "UncompressString", [&](LogBase& log, bool&) {
        MemoryDataSource src;
        initMemSource(src, in);
        // The whole decompressed result is collected before any of it is converted. A failed
        // stream therefore leaves out untouched, and a character of several bytes cannot be split
        // between two conversions.
        DataBuffer work;
        OutputDataBuffer sink(&work);
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, in.getSize());
        unsigned int mtime = 0;
        bool ok = unGzip(src, &sink, mtime, false, log, pm.getPm());
        if (ok) {
            pm.consumeRemaining(log);
            bytesToText(work, charset, out, log);
        } else {
            log.LogError("Invalid compressed data (B)");
        }
        return ok;
    });
}

bool ClsGzip::UncompressFileToString(XString& inPath, XString& charset, XString& out,
                                     ProgressEvent* progress)
{
    return gzMethod(this, "UncompressFileToString", [&](LogBase& log, bool& outcome) {
        // Outcome starts false and turns true once the file has been examined and opened. The two
        // early returns in between need no code of their own to suppress the closing line.
        outcome = false;
        vnFileInfo info;
        if (!info.loadFileInfoUtf8(inPath.getUtf8(), &log))
            return false;
        FileDataSource src;
        if (!src.openDataSourceFile(inPath, log))
            return false;
        outcome = true;
        DataBuffer work;
        OutputDataBuffer sink(&work);
        // The total is the compressed size on disk, since progress follows the input; the
        // decompressed size is not known at this point.
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, info.size);
        unsigned int mtime = 0;
        bool ok = unGzip(src, &sink, mtime, false, log, pm.getPm());
        if (ok) {
            pm.consumeRemaining(log);
            bytesToText(work, charset, out, log);
        } else {
            log.LogError("Invalid compressed data (C)");
        }
        return ok;
    });
}

// ---- encoded text ----

bool ClsGzip::compressStringENC(XString& text, XString& charset, XString& encoding, XString& out,
                                LogBase& log, ProgressMonitor* pm)
{
    // The callers in this class already hold this lock, so the same thread enters it a second
    // time. Taking it here as well protects a caller that comes in without it.
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "compressStringENC");
    // Cleared before anything can fail, so a failed call does not leave an earlier result in out.
    out.clear();
    log.LogDataX("charset", charset);
    log.LogDataX("encoding", encoding);
    log.LogDataUint32("inStringLen", text.getSizeUtf8());
    DataBuffer bytes;
    // This return bypasses the logSuccessFailure2 call at the end, so the failure line is written
    // by hand.
    if (!textToBytes(text, charset, bytes, log)) {
        log.LogError("Failed.");
        return false;
    }
    log.LogDataUint32("preppedLen", bytes.getSize());
    MemoryDataSource src;
    initMemSource(src, bytes);
    DataBuffer gz;
    OutputDataBuffer sink(&gz);
    bool ok = gzip(src, sink, log, pm);
    // The gzip bytes are complete in gz before they are encoded. The result of the encoder
    // replaces ok, so an encoding failure fails the whole call even though the compression worked.
    if (ok) {
        log.LogDataUint32("gzipOutNumBytes", gz.getSize());
        _clsEncode enc;
        enc.put_EncodingMode(encoding);
        ok = enc.encodeBinary(gz, out, false, log);
    }
    logSuccessFailure2(ok, log);
    return ok;
}

// Mirror of compressStringENC: text to bytes by encoding, bytes through unGzip, then bytes to text
// by charset. Unlike its counterpart it does not clear out, so the decoded text is added to what
// is there.
bool ClsGzip::uncompressStringENC(XString& text, XString& charset, XString& encoding, XString& out,
                                  LogBase& log, ProgressMonitor* pm)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "uncompressStringENC");
    log.LogDataX("charset", charset);
    log.LogDataX("encoding", encoding);
    log.LogDataUint32("inStringLen", text.getSizeUtf8());
    // Text that does not decode gives fewer or no bytes, which then fail to
    // decompress.
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    DataBuffer decoded;
    // The decoder gets a null log and its result is not tested, so bad input shows up in the log
    // through decodedSize and the decompression error instead.
    LogNull quiet;
    enc.decodeBinary(text, decoded, false, quiet);
    log.LogDataUint32("decodedSize", decoded.getSize());
    MemoryDataSource src;
    initMemSource(src, decoded);
    DataBuffer work;
    OutputDataBuffer sink(&work);
    unsigned int mtime = 0;
    bool ok = unGzip(src, &sink, mtime, false, log, pm);
    if (ok) {
        log.LogDataUint32("ungzipOutNumBytes", work.getSize());
        bytesToText(work, charset, out, log);
        log.LogDataUint32("outStrUtf8Size", out.getSizeUtf8());
    } else {
        log.LogError("Invalid compressed data.");
    }
    logSuccessFailure2(ok, log);
    return ok;
}

// Built without gzMethod because compressStringENC writes its own closing line and gzMethod would
// add a second one. The helper takes log and monitor as parameters; this entry passes the object's
// log and no monitor, so the call reports no progress.
bool ClsGzip::CompressStringENC(XString& text, XString& charset, XString& encoding, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "CompressStringENC");
    try {
        return compressStringENC(text, charset, encoding, out, m_log, nullptr);
    }
    catch (...) {
        m_log.LogError("Memory allocation failed.");
    }
    return false;
}

bool ClsGzip::UncompressStringENC(XString& text, XString& charset, XString& encoding, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "UncompressStringENC");
    try {
        return uncompressStringENC(text, charset, encoding, out, m_log, nullptr);
    }
    catch (...) {
        m_log.LogError("Memory allocation failed.");
    }
    return false;
}

// Produces the deflate data without a gzip header or trailer, which makes InflateStringENC its
// counterpart and not UncompressStringENC. The checksum and length handed back by gzDeflate64 have
// no place in this output and are dropped.
bool ClsGzip::DeflateStringENC(XString& text, XString& charset, XString& encoding, XString& out)
{
    return gzMethod(this, "DeflateStringENC", [&](LogBase& log, bool&) {
        out.clear();
        log.LogDataX("charset", charset);
        log.LogDataX("encoding", encoding);
        DataBuffer bytes;
        if (!textToBytes(text, charset, bytes, log))
            return false;
        log.LogDataUint32("inputLen", bytes.getSize());
        MemoryDataSource src;
        initMemSource(src, bytes);
        DataBuffer raw;
        OutputDataBuffer sink(&raw);
        unsigned int crc = 0;
        long long size = 0;
        if (!Gzip::gzDeflate64(src, m_compressionLevel, sink, crc, size, log, nullptr))
            return false;
        _clsEncode enc;
        enc.put_EncodingMode(encoding);
        return enc.encodeBinary(raw, out, false, log);
    });
}

// Takes text from DeflateStringENC given the same charset and encoding. Outcome stays false for
// the whole body, so success and failure alike end without a closing line; an exception still gets
// one, because gzMethod sets the flag again when it catches.
bool ClsGzip::InflateStringENC(XString& text, XString& charset, XString& encoding, XString& out)
{
    return gzMethod(this, "InflateStringENC", [&](LogBase& log, bool& outcome) {
        outcome = false;   // the inflater's result, without a closing line
        _clsEncode enc;
        enc.put_EncodingMode(encoding);
        DataBuffer decoded;
        LogNull quiet;
        enc.decodeBinary(text, decoded, false, quiet);
        MemoryDataSource src;
        initMemSource(src, decoded);
        DataBuffer work;
        OutputDataBuffer sink(&work);
        if (!VornDeflate::inflateFromSource(false, src, sink, false, nullptr, log)) {
            log.LogError("Invalid compressed data (A)");
            return false;
        }
        bytesToText(work, charset, out, log);
        return true;
    });
}

bool ClsGzip::Encode(const DataBuffer& in, XString& encoding, XString& out)
{
    return gzMethod(this, "Encode", [&](LogBase&, bool&) {
        _clsEncode enc;
        enc.put_EncodingMode(encoding);
        // The encoder's own messages go to a null log, so a failure appears in the object's log as
        // the closing line alone.
        LogNull quiet;
        return enc.encodeBinary(in, out, false, quiet);
    });
}

bool ClsGzip::Decode(XString& text, XString& encoding, DataBuffer& out)
{
    return gzMethod(this, "Decode", [&](LogBase&, bool&) {
        _clsEncode enc;
        enc.put_EncodingMode(encoding);
        LogNull quiet;
        return enc.decodeBinary(text, out, false, quiet);
    });
}

// ---- .tar.gz ----

bool ClsGzip::unTarGz(DataSource& src, XString& untarDir, bool noAbsolute, LogBase& log,
                      ProgressMonitor* pm)
{
    // The fixed part of a gzip header is 10 bytes: two identification bytes, the method, the
    // flags, then time and system fields that are not used here. A shorter source fails before any
    // byte is examined.
    unsigned char fixed[10];
    if (Gzip::readUpTo(src, fixed, 10, pm, log) != 10) {
        log.LogError("(unTarGz) Failed to get gzip signature");
        return false;
    }
    if (fixed[0] != 0x1F || fixed[1] != 0x8B) {
        log.LogError("(unTarGz) Invalid GZip ID");
        return false;
    }
    if (fixed[2] != 8) {
        log.LogError("(unTarGz) Invalid GZip compression method");
        return false;
    }
    // The fields of an earlier archive are cleared so that a header without a name or comment
    // leaves them empty. This comes after the checks above, so input rejected there leaves the
    // earlier values in place.
    m_comment.clear();
    m_filename.clear();
    m_extraData.clear();
    static const GzipFieldMessages kMsgs = {
        "(unTarGz) Failed to get extra length", "(unTarGz) Failed to get extra data",
        "(unTarGz) Failed to get filename", "(unTarGz) Failed to get comment",
        "(unTarGz) Failed to get CRC"};
    // Name and comment arrive as raw header bytes and are converted to the object's strings below.
    // The extra data is binary and goes straight into its member.
    StringBuffer name, comment;
    if (!Gzip::readOptionalFields(src, fixed[3], kMsgs, &m_extraData, &name, &comment, nullptr, pm, log))
        return false;
    // The flag bit decides, so the member is assigned when the header announces a name. The fields
    // kept are those of the first gzip member; the headers read later in the loop hand nothing
    // back.
    if (fixed[3] & Gzip::kFname)
        m_filename.setFromAnsi(name.getString());
    if (fixed[3] & Gzip::kFcomment)
        m_comment.setFromAnsi(comment.getString());
    log.LogInfo("GZip header OK.");

    ClsTar* tar = ClsTar::createNewCls();
    if (!tar)
        return false;
    // The holder takes charge of the tar object, which is why none of the returns below releases
    // it.
    _clsBaseHolder hold;
    hold.setClsBasePtr(tar);
    tar->put_UntarFromDir(untarDir);
    // The tar object is the output that the inflater writes to, so streaming has to begin before
    // the first member is inflated. From here on each way out calls FinishStreamingUntar.
    tar->BeginStreamingUntar(log);
    tar->put_NoAbsolutePaths(noAbsolute);

    // Every member of the file carries on the one tar stream, as gzip -dc
    // would hand it to tar; each member's trailer tells an archive cut short
    // or damaged inside its compressed data from a whole one.
    int more = 0;
    // Inflate first, then look for another header: 1 means a further member follows, 0 a proper
    // end, a negative value a failure. With two members the loop inflates, gets 1, inflates again,
    // gets 0 and leaves.
    do {
        if (!Gzip::inflateMemberChecked(src, *tar, pm, log)) {
            log.LogError("unTarGz inflate failed (1)");
            // The result is ignored because the call has already failed; the call is made to end
            // the streaming begun above.
            tar->FinishStreamingUntar(pm, log);
            return false;
        }
    } while ((more = Gzip::readNextMemberHeader(src, pm, log)) == 1);
    if (more < 0) {
        tar->FinishStreamingUntar(pm, log);
        return false;
    }
    // A stream that inflated without error can still hold a bad archive, so the result of the
    // untar decides the call.
    if (!tar->FinishStreamingUntar(pm, log)) {
        log.LogError("Untar failed, possible corrupt .gz file.");
        return false;
    }
    return true;
}

bool ClsGzip::UnTarGz(XString& tgzPath, XString& untarDir, bool noAbsolute, ProgressEvent* progress)
{
    return gzMethod(this, "UnTarGz", [&](LogBase& log, bool& outcome) {
        log.LogDataX("filename", tgzPath);
        log.LogDataX("untarDir", untarDir);
        log.LogDataLong("noAbsolute", noAbsolute ? 1 : 0);
        // Recorded before the file is opened, so the source path changes even when the open fails.
        m_sourcePath.copyFromX(tgzPath);
        outcome = false;
        FileDataSource src;
        if (!src.openDataSourceFile(tgzPath, log)) {
            log.LogError("Failed to open file");
            log.LogDataX("filename", tgzPath);
            return false;
        }
        // A negative size means the length could not be obtained. It becomes a progress total of
        // 0, and the extraction goes ahead.
        long long size = src.getFileSize64(&log);
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, size < 0 ? 0 : size);
        // The directory has to exist before the stream is read, since extraction starts with the
        // first inflated bytes. Failure here still counts as a failure before the work, so outcome
        // is not yet true.
        if (!DirAutoCreate::ensureDirUtf8(untarDir.getUtf8(), log)) {
            log.LogError("Failed to set or create directory to untar root");
            log.LogDataX("untarRoot", untarDir);
            return false;
        }
        outcome = true;
        bool ok = unTarGz(src, untarDir, noAbsolute, log, pm.getPm());
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

// ---- XFDL and asc-gzip ----

bool ClsGzip::unAscGzip(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm)
{
    // An empty source fails without a message. The loop below tests for the end after a block, so
    // it relies on at least one block being there.
    if (src.endOfStream())
        return false;
    // Each round handles one block: two bytes of compressed length, two bytes of uncompressed
    // length, then the compressed data. Blocks are written to out as they are inflated, so output
    // from earlier blocks remains when a later one fails.
    for (;;) {
        unsigned char len[2];
        if (Gzip::readUpTo(src, len, 2, pm, log) != 2) {
            log.LogError("Failed to get compressed len (asc-gzip)");
            return false;
        }
        // These two bytes have to be consumed so that the next read starts at the block's data.
        unsigned char ulen[2];
        if (Gzip::readUpTo(src, ulen, 2, pm, log) != 2) {
            log.LogError("Failed to get uncompressed len (asc-gzip)");
            return false;
        }
        const unsigned int n = vnGetUnaligned16(false, len);
        DataBuffer block;
        // A length of zero is refused together with a failed allocation and shares its message.
        // The two length bytes limit a block to 65535 bytes.
        if (n == 0 || !block.ensureBuffer(n)) {
            log.LogError("memory allocation failed (asc-gzip).");
            return false;
        }
        if (Gzip::readUpTo(src, block.getData2(), n, pm, log) != n) {
            log.LogError("Failed to get compressed data (asc-gzip).");
            return false;
        }
        // The data was read through the raw pointer, so the buffer's size is set by hand, and only
        // once all n bytes have arrived. With n = 10, ten bytes are stored and the last eight go
        // to the inflater.
        block.setDataSize_CAUTION(n);
        // The block's first 2 bytes are skipped; a block shorter than that
        // holds no deflate data, which the inflater then rejects.
        MemoryDataSource bsrc;
        if (n > 2)
            bsrc.initializeMemSource(reinterpret_cast<const char*>(block.getData2() + 2), n - 2);
        if (!VornDeflate::inflateFromSource(false, bsrc, out, false, pm, log)) {
            log.LogError("Failed to inflate asc-gzip");
            return false;
        }
        // The end of the source counts as success just here, between blocks. Anything left over is
        // taken as the next block, so one or two stray bytes after the last block make the call
        // fail.
        if (src.endOfStream())
            return true;
    }
}

// Splits the text into a first line and a base64 body. The first line is not decoded; it just
// selects the reader, unAscGzip when it contains "asc-gzip" in any case and unGzip otherwise.
bool ClsGzip::decodeUuBase64Gz(XString& text, DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    out.clear();
    StringBuffer ansi(text.getAnsi());
    const char* s = ansi.getString();
    const char* lf = std::strchr(s, '\n');
    StringBuffer firstLine;
    const char* data = s;
    if (lf) {
        // The count includes the line feed. For "ab\nXYZ" the feed is at offset 2, so three
        // characters are copied and the body starts at "X". Without a line feed the whole text is
        // the body and firstLine stays empty, which selects unGzip.
        firstLine.appendN(s, static_cast<unsigned int>(lf - s + 1));
        data = lf + 1;
    }
    DataBuffer decoded;
    ContentCoding::decodeBase64ToDb(data, static_cast<unsigned int>(std::strlen(data)), decoded);
    MemoryDataSource src;
    initMemSource(src, decoded);
    OutputDataBuffer sink(&out);
    if (firstLine.containsSubstringNoCase("asc-gzip"))
        return unAscGzip(src, sink, log, pm);
    unsigned int mtime = 0;
    return unGzip(src, &sink, mtime, false, log, pm);
}

bool ClsGzip::XfdlToXml(XString& xfdl, XString& xml)
{
    return gzMethod(this, "XfdlToXml", [&](LogBase& log, bool&) {
        xml.clear();
        // This changes the caller's string in place. The line feed search below works on the
        // converted text.
        xfdl.toCRLF();
        StringBuffer ansi(xfdl.getAnsi());
        const char* s = ansi.getString();
        const char* lf = std::strchr(s, '\n');
        StringBuffer firstLine;
        const char* data = s;
        if (lf) {
            firstLine.appendN(s, static_cast<unsigned int>(lf - s + 1));
            // Trimming removes the line ending so that the logged value is clean; the search for
            // "asc-gzip" does not depend on it.
            firstLine.trim2();
            log.LogDataSb("firstLine", firstLine);
            data = lf + 1;
        } else {
            log.LogInfo("No LF found?");
        }
        DataBuffer decoded;
        ContentCoding::decodeBase64ToDb(data, static_cast<unsigned int>(std::strlen(data)), decoded);
        log.LogDataUint32("decodedSize", decoded.getSize());
        MemoryDataSource src;
        initMemSource(src, decoded);
        DataBuffer bytes;
        OutputDataBuffer sink(&bytes);
        bool ok;
        if (firstLine.containsSubstringNoCase("asc-gzip")) {
            ok = unAscGzip(src, sink, log, nullptr);
        } else {
            unsigned int mtime = 0;
            ok = unGzip(src, &sink, mtime, false, log, nullptr);
        }
        if (!ok)
            return false;
        // The charset is chosen in steps: the one the XML declares, then utf-8 if the bytes begin
        // with its byte-order mark, then windows-1252 if there is still none. The mark overrides a
        // declaration that says otherwise.
        StringBuffer charset;
        bytes.getXmlCharset(charset);
        if (charset.containsSubstringNoCase("gzip"))
            charset.clear();
        const unsigned char* p = bytes.getData2();
        if (bytes.getSize() >= 4 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
            charset.setString("utf-8");
        if (charset.getSize())
            log.LogDataSb("charset", charset);
        else
            charset.setString("windows-1252");
        log.LogDataUint32("ungzippedSize", bytes.getSize());
        // A second copy is kept for the retry below, so the retry does not depend on what the
        // first conversion does to the buffer it is given.
        DataBuffer copy;
        copy.append(bytes);
        XString text;
        text.takeFromEncodingDb(bytes, charset.getString());
        // An empty result is taken as a charset that could not be used, and the bytes are read
        // again as windows-1252. A form that is truly empty takes this path too and stays empty.
        if (text.isEmpty())
            text.takeFromEncodingDb(copy, "windows-1252");
        // The form's XML is a document: a leading byte-order mark is not text.
        xml.appendUtf8Document(text.getUtf8(), text.getSizeUtf8());
        return true;
    });
}
