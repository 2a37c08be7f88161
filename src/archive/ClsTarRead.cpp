// The reading side of the TAR object: the pull-mode reader with and without
// extraction, the compressed-archive drivers of the streaming extractor, the
// XML listing and the first-match extraction into memory.
#include "archive/ClsTar.h"
#include "archive/TarSparse.h"

#include <cstring>
#include <memory>
#include <new>

#include "compress/Gzip.h"
#include "compress/VornBzip2.h"
#include "compress/VornDeflate.h"
#include "compress/VornLzw.h"
#include "core/VornCritSec.h"
#include "frame/LogBase.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitor.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/DirAutoCreate.h"
#include "io/FileDataSource.h"
#include "io/MemoryDataSource.h"
#include "io/OutputDataBuffer.h"
#include "io/OutputFile.h"
#include "io/VornFileTime.h"

namespace {

// Being 64-bit, this carries the size and position sums below into 64 bits, so a member of more
// than 4 GB is rounded without wrapping.
const int64_t kBlock = TarHeader::kBlockSize;

// Rounds a data size up to whole blocks, the room it takes in the archive. With tar's 512-byte
// blocks, 0 stays 0, 1 gives 512, 512 stays 512 and 513 gives 1024. The addition could overflow
// for a size close to INT64_MAX; the limit check in readHeaderStep turns such headers away first.
int64_t padded(int64_t size)
{
    return (size + kBlock - 1) / kBlock * kBlock;
}

// Record data of a long-name, long-link or pax header, 1 to
// ClsTar::kMaxRecordSize bytes; what it logs names the record kind.
bool readRecordData(DataSource& src, int64_t size, char kind, DataBuffer& out, LogBase& log)
{
    const char* what = kind == 'x' ? "PAX extended" : (kind == 'K' ? "long link name" : "long filename");
    StringBuffer msg;
    // The range is checked on the 64-bit value before the casts to unsigned int below, which would
    // otherwise cut a huge size down to a small one. An empty record is refused too, since it
    // would give the next member nothing.
    if (size < 1 || size > ClsTar::kMaxRecordSize) {
        msg.append3("Invalid size in ", what, " header.");
        log.LogError(msg.getString());
        log.LogDataInt64("size", size);
        return false;
    }
    // The caller passes the same buffer for record after record, so the previous record's bytes
    // are dropped first.
    out.clear();
    if (!out.ensureBuffer(static_cast<unsigned int>(size) + 1)) {
        msg.append3("Out of memory for ", what, " header.");
        log.LogError(msg.getString());
        return false;
    }
    // The source may deliver fewer bytes than asked for; a short read means that the archive was
    // cut inside the record and fails the step.
    unsigned int got = Gzip::readUpTo(src, out.getData2(), static_cast<unsigned int>(size), nullptr, log);
    if (got != static_cast<unsigned int>(size)) {
        msg.append3("Failed to read ", what, " header.");
        log.LogError(msg.getString());
        return false;
    }
    // The bytes were read straight into the buffer's memory, so its size has to be set by hand,
    // and this happens after the full length has arrived.
    out.setDataSize_CAUTION(got);
    return true;
}

// Headers that describe other entries or the volume and are never a
// member: the pax global header, the GNU volume label and the Solaris ACL
// record before its file.
bool isMetaRecord(char t)
{
    return t == 'g' || t == 'V' || t == 'A';
}

// Records whose data belongs to the header that follows them.
bool isNameRecord(char t)
{
    // readHeaderStep asks this about two flags: for the current header it means that the data is
    // read and held, for the previous one that the header now being read must be merged into what
    // is held instead of replacing it.
    return t == 'x' || t == 'L' || t == 'K';
}

// The seek is absolute, from the position the caller has computed. It therefore does not matter
// whether the data before it was read fully, in part or not at all.
bool seekTo(DataSource& src, int64_t pos, LogBase& log)
{
    if (src.fseekAbsolute64(pos, log))
        return true;
    log.LogError("Failed to seek to the next TAR header.");
    return false;
}

}  // namespace

// Each call expects the source and pos at the start of a header block. After kStepRecord both
// already stand at the next header. After kStepEntry pos stands at the entry's data, and the
// caller must add the padded data size and seek before calling again. prev starts as ' ', and
// prev, held, next and record must be kept between calls, because a long name read in one call is
// used in the next.
ClsTar::HeaderStep ClsTar::readHeaderStep(DataSource& src, int64_t srcSize, int64_t& pos, char& prev,
                                          TarHeader& held, TarHeader& next, DataBuffer& record, LogBase& log,
                                          XString* listing)
{
    const bool verbose = log.m_verbose;
    // A 700-byte file takes 512 bytes of header and 1024 of data, so pos is 1536 after it. A
    // source of exactly 1536 bytes ends well here; with 1300 bytes pos lies past the end, so the
    // data was cut. An empty source fails, as pos is still 0. With srcSize -1 this test is passed
    // over and the end has to show in the header read below.
    if (srcSize >= 0 && pos >= srcSize) {
        if (pos == srcSize && pos > 0 && !isNameRecord(prev)) {
            // GNU tar, bsdtar and python take this end too.
            log.LogInfo("The archive ends after a complete member, without its end-of-archive blocks.");
            return kStepEnd;
        }
        log.LogError(pos == 0 ? "Failed to read TAR header."
                              : (pos == srcSize ? "The archive ends after a record, before the member it belongs to."
                                                : "The archive ends inside a member's data."));
        log.LogDataInt64("archiveSize", srcSize);
        return kStepFailed;
    }
    bool end = false;
    unsigned char block[TarHeader::kBlockSize];
    // The follower is parsed into next, since parsing into held would overwrite the name or pax
    // values just gathered there. The merge chosen by prev then combines the two. The rest of the
    // step takes the type flag and size from held, so it depends on the merge having set them.
    if (isNameRecord(prev)) {
        if (!next.parseFromDataSource(src, block, end, log, verbose)) {
            log.LogError("Failed to parse header from data source (1)");
            return kStepFailed;
        }
        if (!end) {
            if (prev == 'x')
                held.mergePaxFollower(next);
            else if (prev == 'K')
                held.mergeLongLinkFollower(next);
            else
                held.mergeLongNameFollower(next);
        }
    } else {
        if (!held.parseFromDataSource(src, block, end, log, verbose)) {
            log.LogError("Failed to parse header from data source (2)");
            return kStepFailed;
        }
        if (verbose) {
            if (held.m_prefix.getSize())
                log.LogDataSb("prefix", held.m_prefix);
            log.LogDataSb("name", held.m_name);
        }
    }
    if (end) {
        // End blocks straight after a name record leave a name without a member, so this end is a
        // failure and not a normal finish.
        if (isNameRecord(prev)) {
            log.LogError("The archive ends after a record, before the member it belongs to.");
            return kStepFailed;
        }
        if (verbose)
            log.LogInfo("End-of-TAR");
        return kStepEnd;
    }
    // The fields come from the raw block, so they show the header as it is stored even when held
    // already carries a long name from an earlier record. This stands before records and entries
    // are told apart and so covers both.
    if (listing && verbose) {
        StringBuffer qp;
        TarHeader::getFieldsQP(block, qp);
        listing->appendUtf8("\t\t<qp><![CDATA[");
        listing->appendSbUtf8(qp);
        listing->appendUtf8("]]></qp>\r\n");
    }
    if (verbose) {
        char t[2] = {held.m_typeflag, 0};
        log.LogData("currentTypeFlag", t);
        log.LogDataInt64("size", held.m_size);
    }
    // Written as a subtraction because adding pos to a huge size could itself overflow. The four
    // blocks left free cover what is added later: one header block and the rounding up of the
    // data, less than one block more.
    if (held.m_size > INT64_MAX - pos - 4 * kBlock) {
        log.LogError("Invalid size in TAR header.");
        return kStepFailed;
    }

    const char t = held.m_typeflag;
    // A record listed as itself: its own header's fields, and the text of a
    // long-name or pax record.
    auto listRecord = [&](const char* extra) {
        if (!listing)
            return;
        // By the time this runs, held may carry a long name or pax values, so the block is parsed
        // again into a fresh header. The quiet log keeps this second parse from repeating
        // messages.
        TarHeader raw;
        LogNull quiet;
        bool rawEnd = false;
        if (raw.parseFromMemory(block, rawEnd, quiet, false))
            raw.toXmlEntry(*listing, extra, m_charset.getUtf8(), nullptr, quiet);
    };
    if (isNameRecord(t)) {
        const bool pax = t == 'x';
        if (verbose)
            log.LogInfo(pax ? "Processing extended PAX header."
                            : (t == 'K' ? "Processing long link name header."
                                        : "Processing long filename header."));
        // A pax "size" record replaces the held size: the record's own
        // length is what to pass over.
        const int64_t recordSize = held.m_size;
        if (!readRecordData(src, recordSize, t, record, log))
            return kStepFailed;
        // Each kind fills a different part of held: K the link target, x whatever its pax records
        // name, L the path. Several records can precede one member, because a record that follows
        // another is merged into held like an entry is.
        if (t == 'K') {
            held.setLongLink(record.getData2(), record.getSize());
        } else if (pax) {
            // The record's own header fields are not the entry's.
            held.m_paxPresent = 0;
            if (!held.parsePaxRecords(record.getData2(), record.getSize(), log)) {
                log.LogError("Failed to parse PAX extended header.");
                return kStepFailed;
            }
        } else {
            held.setLongName(record.getData2(), record.getSize());
            if (verbose)
                log.LogDataSb("longFilename", held.m_fullPath);
        }
        if (listing) {
            StringBuffer text;
            text.appendN(reinterpret_cast<const char*>(record.getData2()), record.getSize());
            // A long link name is listed without its text; for a long file name or a pax record
            // the text goes along.
            listRecord(t == 'K' ? nullptr : text.getString());
        }
        // A long-name record of 150 bytes moves pos by 512 + 512 = 1024. The seek is needed
        // because the read above stopped after the 150 data bytes, with the padding still ahead.
        pos += kBlock + padded(recordSize);
        if (!seekTo(src, pos, log))
            return kStepFailed;
        // Set last, once the record is complete; this is what makes the next call merge the header
        // it reads.
        prev = t;
        return kStepRecord;
    }
    if (isMetaRecord(t)) {
        // Its data describes other entries or the volume; nothing is made
        // of it.
        if (verbose)
            log.LogInfo(t == 'V' ? "Passing over the volume label."
                                 : (t == 'A' ? "Passing over an ACL record." : "Passing over a global PAX header."));
        listRecord(nullptr);
        pos += kBlock + padded(held.m_size);
        if (!seekTo(src, pos, log))
            return kStepFailed;
        // This flag is not a name record's, so the next header is parsed directly into held.
        prev = t;
        return kStepRecord;
    }
    // From here pos moves over the header block but not over the data, which is left for the
    // caller to read or skip.
    prev = t;
    pos += kBlock;
    if (held.m_isDirectory && held.m_size > 0)
        log.LogInfo("A directory header carries a size; no data is read for it.");
    // The extension blocks lie between the header and the data. They must be consumed before the
    // caller copies anything, or they would be taken for file content.
    if (held.m_sparseExtended && !readSparseExtensions(src, pos, held, log))
        return kStepFailed;
    return kStepEntry;
}

// Reads one block per round until parseSparseExtension leaves m_sparseExtended unset, so that call
// has to update the flag. Two extension blocks move pos on by 1024, to where the stored data
// begins. A chain that does not end stops with a short read at the end of the source.
bool ClsTar::readSparseExtensions(DataSource& src, int64_t& pos, TarHeader& h, LogBase& log)
{
    unsigned char block[TarHeader::kBlockSize];
    while (h.m_sparseExtended) {
        if (Gzip::readUpTo(src, block, TarHeader::kBlockSize, nullptr, log) != TarHeader::kBlockSize) {
            log.LogError("Failed to read a sparse header extension block.");
            return false;
        }
        pos += kBlock;
        if (!h.parseSparseExtension(block, log))
            return false;
    }
    return true;
}

// Walks the archive header by header and returns the number of entries, or -1. Without extract,
// member data is not read, just sought over. Nothing here removes files written before a failure,
// so -1 can leave part of the tree on disk.
int ClsTar::_untar(DataSource& src, int64_t srcSize, bool extract, LogBase& log, ProgressMonitor* pm,
                   ProgressEvent* progress)
{
    LogContextExitor ctx(log, "_untar");
    xmlListingInit();
    setMatchPatternExactFlags();
    // SuppressOutput turns an extraction into a pass over the headers: entries are counted as for
    // VerifyTar, and neither the patterns nor an unsuitable path matter.
    const bool selecting = extract && !m_suppressOutput;
    if (selecting && !m_mustMatch.isEmpty())
        log.LogDataX("matchPattern", m_mustMatch);
    log.LogDataX("UntarFromDir", m_untarFromDir);

    unsigned int bufSize = 40000;
    // The allocation does not throw, so a failed one can be tried again at half the size before
    // giving up.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[bufSize]);
    if (!buf) {
        bufSize = 20000;
        buf.reset(new (std::nothrow) char[bufSize]);
        if (!buf)
            return -1;
    }

    const bool verbose = log.m_verbose;
    int64_t pos = 0;
    char prev = ' ';
    int count = 0;
    bool failed = false;
    // A member left unwritten for safety fails the call once the others
    // are out.
    bool declined = false;
    // These live outside the loop because a record and its member are read in different rounds:
    // the name gathered in held has to outlast the "continue" below.
    TarHeader held;
    TarHeader next;
    DataBuffer record;
    for (;;) {
        LogContextExitor fileCtx(log, "file");
        // Asked once per header, so an abort is noticed even when many entries are skipped. A
        // heartbeat of 0 turns this check off.
        if (pm && m_heartbeatMs != 0 && pm->abortCheck()) {
            log.LogError("Untar aborted by application. (1)");
            failed = true;
            break;
        }
        if (verbose) {
            log.LogDataInt64("filePosition", pos);
            char t[2] = {prev, 0};
            log.LogData("previousTypeFlag", t);
        }
        const HeaderStep step = readHeaderStep(src, srcSize, pos, prev, held, next, record, log);
        if (step == kStepFailed) {
            failed = true;
            break;
        }
        if (step == kStepEnd)
            break;
        // Records do not count as entries, neither in the result nor towards UntarMaxCount, and
        // pos already stands behind them.
        if (step == kStepRecord)
            continue;

        // Comes before any selection, so the listing also holds entries that the patterns or the
        // application then skip.
        if (m_captureXmlListing)
            held.toXmlEntry(m_xmlListing, nullptr, m_charset.getUtf8(), pm, log);
        XString entryPath, localPath;
        const bool safe = entryPaths(held, m_untarDiscardPaths, entryPath, localPath, log);

        bool skip = false;
        bool engineSkip = false;
        // The order matters: the patterns are asked before the path check counts. An entry "../x"
        // that the patterns exclude is passed over quietly, while the same entry when selected
        // sets declined and makes the whole call return -1. The remaining members are still
        // extracted.
        if (!selecting) {
            engineSkip = true;
            ++count;
        } else if (excludeByMatch(entryPath, log)) {
            engineSkip = true;
        } else if (!safe) {
            engineSkip = true;
            declined = true;
        }
        skip = engineSkip;
        if (progress) {
            // The application gets a copy of the decision and can add a skip but not lift one.
            // Clearing the flag for an entry that was refused because of its path has no effect.
            bool flag = skip;
            progress->pevTarNextFile(localPath.getUtf8(), held.m_isDirectory ? 0 : held.fileSize(),
                                     held.m_isDirectory, flag);
            if (flag)
                skip = true;
        }

        if (skip) {
            if (progress && verbose)
                log.LogDataX("skipping", localPath);
            if (m_untarDebugLog && !entryPath.isEmpty())
                log.LogDataX("skipping", entryPath);
        } else if (held.m_isDirectory) {
            // With UntarDiscardPaths no directories are made, since files lose their paths, yet
            // such an entry still counts below.
            if (!m_untarDiscardPaths) {
                if (m_untarDebugLog)
                    log.LogDataX("dir", entryPath);
                if (verbose)
                    log.LogDataX("createDir", localPath);
                if (!DirAutoCreate::ensureDirUtf8(localPath.getUtf8(), log)) {
                    log.LogError("Unable to create directory");
                    log.LogDataX("dirPath", localPath);
                    failed = true;
                    break;
                }
            }
        } else {
            if (m_untarDebugLog)
                log.LogDataX("file", entryPath);
            if (verbose)
                log.LogDataX("outputFile", localPath);
            StringBuffer parent;
            // An archive may hold a file without an entry for its directory, or with that entry
            // later on, so the parent directories are made here for each file.
            if (!DirAutoCreate::ensureFileUtf8(localPath.getUtf8(), parent, log)) {
                log.LogError("Failed to ensure directory exists.");
                log.LogDataX("filePath", localPath);
                failed = true;
                break;
            }
            // The modification time is always passed on. An access or change time of 0 means that
            // the header gave none; it goes on as null, and extractToFile puts the modification
            // time in its place.
            VornFileTime modified, accessed, created;
            modified.m_seconds = held.m_mtime;
            accessed.fromUnixTime32(held.m_atime, 0);
            created.fromUnixTime32(held.m_ctime, 0);
            if (!extractToFile(src, localPath, held.m_ctime ? &created : nullptr,
                               held.m_atime ? &accessed : nullptr, &modified, held.dataSize(), buf.get(),
                               bufSize, log, pm, held.m_sparse ? &held : nullptr)) {
                log.LogError("Failed to extract to file.");
                failed = true;
                break;
            }
        }
        // When nothing is being selected, entries were counted above and skip is set, so they are
        // not counted twice, and UntarMaxCount does not stop such a pass. When the maximum is
        // reached, the loop ends as a success and the rest of the archive stays unread.
        if (!skip) {
            ++count;
            if (m_untarMaxCount > 0 && count >= m_untarMaxCount) {
                log.LogInfo("Reached untar maximum count");
                log.LogDataLong("UntarMaxCount", m_untarMaxCount);
                break;
            }
        }
        // Links and directories have no data whatever their size field
        // says; the next header follows at once.
        pos += padded(held.dataSize());
        if (!seekTo(src, pos, log)) {
            failed = true;
            break;
        }
    }
    xmlListingFinish();
    if (declined && !failed)
        log.LogError("A member was not extracted because its path is not safe to write.");
    // A refused member gives -1 even though the others were written, so the caller does not learn
    // the count in that case.
    return failed || declined ? -1 : count;
}

bool ClsTar::extractToFile(DataSource& src, XString& localPath, VornFileTime* created,
                           VornFileTime* accessed, VornFileTime* modified, int64_t size, char* buf,
                           unsigned int bufSize, LogBase& log, ProgressMonitor* pm, const TarHeader* sparse)
{
    LogContextExitor ctx(log, "extractToFile");
    std::unique_ptr<OutputFile> file(OutputFile::createFileUtf8(localPath.getUtf8(), log));
    if (!file) {
        log.LogError("Failed to create OutputFile");
        return false;
    }
    // For a sparse member the file is handed over twice, as the output for the data and as the
    // file to seek in. The size argument is not used then; the lengths come from the header.
    bool ok = sparse ? copyEntryData(src, *sparse, *file, file.get(), buf, bufSize, pm, log)
                     : src.copyNToOutput2(*file, size, buf, bufSize, pm, log);
    if (ok && log.m_verbose)
        log.LogDataInt64("numBytesWritten", static_cast<int64_t>(file->getBytesWritten()));
    // The handle is closed before the times are set, so no later write can move the modification
    // time again. The times are also set when the copy failed; ok still reports that failure.
    file->closeHandle();
    if (modified) {
        // A missing access or creation time becomes a reference to the modification time. For a
        // header with just an mtime, all three times of the file are equal.
        VornFileTime& m = *modified;
        VornFileTime& a = accessed ? *accessed : m;
        VornFileTime& c = created ? *created : m;
        if (log.m_verbose) {
            m.logFileTimeAsGmt("lastModDateTimeGmt", log);
            a.logFileTimeAsGmt("lastAccessDateTimeGmt", log);
            c.logFileTimeAsGmt("createDateTimeGmt", log);
        }
        file->setFileTimeUtc_3(c, a, m, nullptr);
    }
    return ok;
}

bool ClsTar::copyEntryData(DataSource& src, const TarHeader& h, Output& out, OutputFile* file, char* buf,
                           unsigned int bufSize, ProgressMonitor* pm, LogBase& log)
{
    if (!h.m_sparse)
        return src.copyNToOutput2(out, h.dataSize(), buf, bufSize, pm, log);
    // The expander stands between the source and out: it is fed h.m_size bytes, the stored
    // segments, and what reaches out is the expanded file. The chain stops at the first failure,
    // so finish is not called after a failed copy.
    TarSparseOutput sparse(out, file, h);
    return sparse.begin(log) && src.copyNToOutput2(sparse, h.m_size, buf, bufSize, pm, log) &&
           sparse.finish(pm, log);
}

// Untar and VerifyTar: the pull-mode reader over a file.
int ClsTar::untarFile(const char* method, XString& tarPath, bool extract, ProgressEvent* progress)
{
    // Held for the whole call, because _untar works with the object's properties and its XML
    // listing.
    CritSecExitor lock(this);
    LogContextExitor ctx(this, method);
    LogBase& log = m_log;
    // Exceptions end here and become -1, so callers have a single failure value to test.
    try {
        FileDataSource src;
        if (!src.openDataSourceFile(tarPath, log)) {
            logSuccessFailure(false);
            return -1;
        }
        // A negative size means unknown. The progress total then becomes 0, while _untar receives
        // the negative value itself and leaves out its end-of-source test.
        long long size = src.getFileSize64(&log);
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, size < 0 ? 0 : size);
        uint32_t start = ProgressMonitor::tickNow();
        int count = _untar(src, src.getFileSize64(&log), extract, log, pm.getPm(), progress);
        if (extract) {
            log.LogElapsedMs("untar", start);
        }
        if (count >= 0)
            pm.consumeRemaining(log);
        if (extract)
            log.LogDataLong("untarCount", count);
        logSuccessFailure(count >= 0);
        return count;
    }
    catch (const std::bad_alloc&) {
        log.LogError("Memory allocation failed.");
    }
    catch (...) {
    }
    logSuccessFailure(false);
    return -1;
}

int ClsTar::Untar(XString& tarPath, ProgressEvent* progress)
{
    return untarFile("Untar", tarPath, true, progress);
}

bool ClsTar::VerifyTar(XString& tarPath, ProgressEvent* progress)
{
    // An archive with end blocks but no entries gives a count of 0 and so passes; a negative count
    // is what fails.
    return untarFile("VerifyTar", tarPath, false, progress) >= 0;
}

int ClsTar::UntarFromMemory(const DataBuffer& tarData, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "UntarFromMemory");
    LogBase& log = m_log;
    try {
        MemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const char*>(tarData.getData2()), tarData.getSize());
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, 0);
        // The exact size goes along, so data that stops right after a complete member is accepted
        // without end blocks. Empty data gives -1, as there is no header to read.
        return _untar(src, tarData.getSize(), true, log, pm.getPm(), progress);
    }
    catch (const std::bad_alloc&) {
        log.LogError("Memory allocation failed.");
    }
    catch (...) {
    }
    return -1;
}

// Checks the first gzip header itself, then has each member inflated into this object, whose
// _writeBytes extracts the tar stream as it arrives. The match flags are not set here;
// untarCompressed does that before calling.
bool ClsTar::unTarGz(DataSource& src, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "unTarGz");
    unsigned char fixed[10];
    // The fixed part of a gzip header: two ID bytes, the method, the flags, then six bytes that
    // are not looked at here.
    if (Gzip::readUpTo(src, fixed, 10, nullptr, log) != 10) {
        log.LogError("Failed to get gzip signature");
        return false;
    }
    if (fixed[0] != 0x1F || fixed[1] != 0x8B) {
        log.LogError("Invalid GZip ID");
        return false;
    }
    // Method 8 is deflate, the one the inflater below can read.
    if (fixed[2] != 8) {
        log.LogError("Invalid GZip compression method");
        return false;
    }
    static const GzipFieldMessages kMsgs = {"Failed to get extra length", "Failed to get extra data",
                                            "Failed to get filename", "Failed to get comment",
                                            "Failed to get CRC"};
    // The flag byte tells which optional fields follow. They must be consumed even though their
    // values are not wanted, so that the source stands at the first deflate byte.
    if (!Gzip::readOptionalFields(src, fixed[3], kMsgs, nullptr, nullptr, nullptr, nullptr, pm, log))
        return false;
    log.LogInfo("GZip header OK.");
    // Resets the extractor once, ahead of the first inflated byte. Repeating it for each gzip
    // member would lose a tar entry that runs across two of them.
    BeginStreamingUntar(log);
    // Every member of the file carries on the one tar stream, as gzip -dc
    // would hand it to tar.
    int more = 0;
    do {
        // On failure the stream is still finished, which closes a file that was being written; the
        // result of that call is not needed, as the method fails anyway.
        if (!Gzip::inflateMemberChecked(src, *this, pm, log)) {
            log.LogError("unTarGz inflate failed (2)");
            FinishStreamingUntar(pm, log);
            return false;
        }
    } while ((more = Gzip::readNextMemberHeader(src, pm, log)) == 1);
    // The loop goes on while the header reader answers 1. A negative answer is a bad following
    // member and fails the call, although the members before it have been extracted.
    if (more < 0) {
        FinishStreamingUntar(pm, log);
        return false;
    }
    if (!FinishStreamingUntar(pm, log)) {
        log.LogError("unTarGz failed.");
        return false;
    }
    return true;
}

// UntarGz, UntarBz2, UntarZ: a compressed file decompressed into the
// streaming extractor. kind 1 gzip, 2 bzip2, 3 LZW.
bool ClsTar::untarCompressed(const char* method, int kind, XString& path, ProgressEvent* progress)
{
    return runMethod(method, [&](LogBase& log) {
        // The streaming path does not run through _untar, which sets these flags for itself, so
        // they are brought up to date here before any data arrives.
        setMatchPatternExactFlags();
        FileDataSource src;
        if (!src.openDataSourceFile(path, log))
            return false;
        long long size = src.getFileSize64(&log);
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, size < 0 ? 0 : size);
        // gzip and LZW archives advance the percentage as the file is read.
        src.m_consumeProgress = kind != 2;
        bool ok = false;
        if (kind == 1) {
            ok = unTarGz(src, pm.getPm(), log);
        } else if (kind == 2) {
            BeginStreamingUntar(log);
            VornBzip2 bz;
            bool decoded = bz.DecompressStream(src, *this, log, pm.getPm());
            // FinishStreamingUntar stands first on purpose of evaluation order: with decoded in
            // front, a failed decompression would skip the call and leave the open file unclosed.
            ok = FinishStreamingUntar(pm.getPm(), log) && decoded;
        } else {
            BeginStreamingUntar(log);
            // Both failures are told apart in the log: bad LZW data here, and below data that
            // unpacked but did not form a complete tar stream.
            if (!VornLzw::decompressLzwSource(src, *this, true, log, pm.getPm())) {
                log.LogError("Invalid compressed data (D)");
                FinishStreamingUntar(pm.getPm(), log);
            } else if (!FinishStreamingUntar(pm.getPm(), log)) {
                log.LogError("Untar failed, possible corrupt .Z file.");
            } else {
                ok = true;
            }
        }
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

bool ClsTar::UntarGz(XString& path, ProgressEvent* progress)
{
    return untarCompressed("UntarGz", 1, path, progress);
}

bool ClsTar::UntarBz2(XString& path, ProgressEvent* progress)
{
    return untarCompressed("UntarBz2", 2, path, progress);
}

bool ClsTar::UntarZ(XString& path, ProgressEvent* progress)
{
    return untarCompressed("UntarZ", 3, path, progress);
}

bool ClsTar::ListXml(XString& tarPath, XString& xml, ProgressEvent* progress)
{
    return runMethod("ListXml", [&](LogBase& log) {
        bool ok = false;
        log.LogDataX("tarPath", tarPath);
        FileDataSource src;
        if (!src.openDataSourceFile(tarPath, log))
            return false;
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, 0);
        // Cleared after the file has been opened, so a path that cannot be opened leaves the
        // caller's xml as it was.
        xml.clear();
        xml.appendUtf8("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<tar>\r\n");
        // The headers are read as extraction reads them: each record is
        // listed as itself, and the member after it with what the records
        // gave (its pax or long name, its pax size).
        const int64_t srcSize = src.getFileSize64(&log);
        int64_t pos = 0;
        char prev = ' ';
        TarHeader h, next;
        DataBuffer record;
        for (;;) {
            // Passing xml makes the step append each record itself, which is why the loop adds
            // nothing for kStepRecord.
            const HeaderStep step = readHeaderStep(src, srcSize, pos, prev, h, next, record, log, &xml);
            if (step == kStepFailed)
                break;
            if (step == kStepEnd) {
                ok = true;
                break;
            }
            if (step == kStepRecord)
                continue;
            h.toXmlEntry(xml, nullptr, m_charset.getUtf8(), pm.getPm(), log);
            pos += padded(h.dataSize());
            if (!seekTo(src, pos, log))
                break;
        }
        // Written after a failure too, so the root element is closed and the entries read up to
        // that point remain in xml.
        xml.appendUtf8("</tar>\r\n");
        return ok;
    });
}

// excludeByMatch reads its pattern from m_mustMatch, so the caller's pattern is put there for the
// search and the property is restored afterwards. Inside the loop use break, not return, or the
// restore would be skipped.
bool ClsTar::_untarFirstMatchingToOutput(DataSource& src, int64_t srcSize, XString& pattern, Output& out,
                                         LogBase& log, bool logDetails, ProgressMonitor* pm)
{
    XString saved;
    saved.copyFromX(m_mustMatch);
    m_mustMatch.copyFromX(pattern);
    if (!pattern.isEmpty())
        log.LogDataX("matchPattern", pattern);
    int64_t pos = 0;
    bool copied = false;
    bool ok = false;
    // Long names, long links and pax records apply to the entry after them,
    // as when extracting.
    TarHeader h, next;
    DataBuffer record;
    char prev = ' ';
    for (;;) {
        const HeaderStep step = readHeaderStep(src, srcSize, pos, prev, h, next, record, log);
        if (step == kStepFailed || step == kStepEnd)
            break;
        if (step == kStepRecord)
            continue;
        // The path is used for matching and the log, not to create a file. With NoAbsolutePaths
        // set, "\docs\a.txt" becomes "/docs/a.txt" and then "docs/a.txt", so one pattern fits
        // either spelling.
        StringBuffer p(h.m_fullPath.getString());
        p.replaceCharAnsi('\\', '/');
        if (m_noAbsolutePaths) {
            while (p.getSize() && p.charAt(0) == '/')
                p.removeChunk(0, 1);
        }
        XString entryPath;
        // A path marked as UTF-8 is decoded as that whatever the Charset property says; the
        // property applies to the other names.
        entryPath.appendFromEncoding(p.getString(), h.m_pathUtf8 ? "utf-8" : m_charset.getUtf8());
        if (m_untarDebugLog)
            log.LogDataX("entry", entryPath);
        if (logDetails)
            log.LogDataX("entryFilepath", entryPath);
        if (!excludeByMatch(entryPath, log)) {
            log.LogDataX("extractingFilename", entryPath);
            char buf[16384];
            // There is no file to seek in, hence the null: the holes of a sparse member cannot be
            // made by seeking. The first match ends the search whatever its kind, so a matching
            // directory does too.
            ok = copyEntryData(src, h, out, nullptr, buf, sizeof(buf), pm, log);
            copied = true;
            break;
        }
        pos += padded(h.dataSize());
        if (!seekTo(src, pos, log))
            break;
    }
    m_mustMatch.copyFromX(saved);
    // copied means that an entry matched, ok that its data came through. A failed copy therefore
    // returns false without the "no match" message, while a header that cannot be read before any
    // match does end with it.
    if (!copied) {
        log.LogError("No match found to extract.");
        return false;
    }
    return ok;
}

bool ClsTar::UntarFirstMatchingToMemory(const DataBuffer& tarData, XString& pattern, DataBuffer& out)
{
    return runMethod("UntarFirstMatchingToMemory", [&](LogBase& log) {
        MemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const char*>(tarData.getData2()), tarData.getSize());
        // The sink writes directly into the caller's buffer. Nothing here takes bytes back, so
        // after a failed copy out may hold the first part of the member.
        OutputDataBuffer sink(&out);
        return _untarFirstMatchingToOutput(src, tarData.getSize(), pattern, sink, log, log.m_verbose, nullptr);
    });
}
