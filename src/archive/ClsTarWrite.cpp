// The writing side of the TAR object: the single-file and directory-root
// lists, the walk of each root, one entry's header, data and padding, and
// the write routine every archive byte goes through, which feeds the gzip
// (raw deflate inside the gzip framing) or bzip2 compressor when one is on.
#include "archive/ArchivePath.h"
#include "archive/ClsTar.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>

#include "compress/VornBzip2.h"
#include "compress/VornDeflate.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "frame/LogBase.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitor.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/ClsDirTree.h"
#include "io/FileDataSource.h"
#include "io/LocalEntry.h"
#include "io/OutputFile.h"
#include "io/vnFileInfo.h"
#include "io/vnFilePath.h"

namespace {

const unsigned int kBlock = TarHeader::kBlockSize;
// Upper limit for one read and one write of file data. A 45,000-byte file goes out as 20,000,
// 20,000 and 5,000 bytes when the reads are full.
const unsigned int kCopyChunk = 20000;

// The name an extractor would use: backslashes are separators there too.
bool escapesOnExtraction(XString& path)
{
    // The test runs on a copy, so the caller's path keeps its backslashes. A name such as "a\..\b"
    // is tested as "a/../b" and is found to escape.
    StringBuffer p(path.getUtf8());
    p.replaceCharAnsi('\\', '/');
    return ArchivePath::hasDotDotSegment(p.getString());
}

// Releases the one reference createNewCls gave.
struct DirTreeRef {
    ClsDirTree* tree;
    // The pointer stays null when the tree cannot be created. walkDirRoot tests for that before
    // using it.
    DirTreeRef() : tree(ClsDirTree::createNewCls()) {}
    ~DirTreeRef()
    {
        if (tree)
            tree->deleteSelf();
    }
    // A copy would make two destructors release the same single reference.
    DirTreeRef(const DirTreeRef&) = delete;
    DirTreeRef& operator=(const DirTreeRef&) = delete;
};

// Gets the text of a link whose length is not known beforehand. readlink does not say when it cuts
// a target short, so a result that fills the whole buffer counts as possibly cut and is read again
// with four times the room, from 256 up to 65536 bytes. A 300-byte target first returns 256 of
// 256, then 300 of 1024, and the second result is accepted.
bool readLinkTarget(const char* path, StringBuffer& out, LogBase& log)
{
    out.clear();
    std::unique_ptr<char[]> buf;
    for (size_t size = 256; size <= 65536; size *= 4) {
        buf.reset(new (std::nothrow) char[size]);
        if (!buf) {
            log.MemoryAllocFailed(1130, static_cast<unsigned>(size));
            return false;
        }
        ssize_t n = readlink(path, buf.get(), size);
        if (n < 0)
            break;
        if (static_cast<size_t>(n) < size) {
            // readlink writes no terminating zero, so the length has to be passed along.
            out.appendN(buf.get(), static_cast<unsigned>(n));
            return true;
        }
    }
    log.LogLastErrorOS();
    log.LogError("Failed to read the target of a symbolic link.");
    log.LogData("path", path);
    return false;
}

}  // namespace

// ---- input lists ----

bool ClsTar::AddFile(XString& path)
{
    // The path is only recorded here. Whether it exists shows when the archive is written, where a
    // failing stat ends the write.
    return runMethod("AddFile", [&](LogBase& log) {
        log.LogDataX("filePath", path);
        return m_singleFiles.appendString(path.getUtf8());
    });
}

bool ClsTar::AddDirRoot(XString& path)
{
    // Unlike AddFile, this checks at once that the path is a directory. Its contents are not read
    // until an archive is written, so files put there in the meantime are included.
    return runMethod("AddDirRoot", [&](LogBase& log) {
        log.LogDataX("dirPath", path);
        vnFileInfo info;
        if (!info.loadFileInfoX(path, &log))
            return false;
        if (!info.isDirectory) {
            log.LogError("Not a directory.");
            return false;
        }
        return m_dirRoots.appendString(path.getUtf8());
    });
}

int ClsTar::get_NumDirRoots()
{
    CritSecExitor lock(this);
    return m_dirRoots.getSize();
}

bool ClsTar::GetDirRoot(int index, XString& out)
{
    return runMethod("GetDirRoot", [&](LogBase& log) {
        // Cleared before the index test, so a failed call does not leave an old value in out.
        out.clear();
        if (index < 0 || index >= m_dirRoots.getSize()) {
            log.LogError("Index out of range");
            log.LogDataLong("index", index);
            return false;
        }
        return m_dirRoots.getStringX(index, out);
    });
}

// ---- the write methods ----

bool ClsTar::WriteTar(XString& path, ProgressEvent* progress)
{
    return writeArchive("WriteTar", kCompressNone, path, progress);
}

bool ClsTar::WriteTarGz(XString& path, ProgressEvent* progress)
{
    return writeArchive("WriteTarGz", kCompressDeflate, path, progress);
}

bool ClsTar::WriteTarBz2(XString& path, ProgressEvent* progress)
{
    return writeArchive("WriteTarBz2", kCompressBzip2, path, progress);
}

// Shared body of the three write methods. It resets the per-call state, opens the output, writes
// the entries between the gzip header and trailer where those apply, then flushes and closes.
// Files that were left out or changed do not stop the work: they are counted on the way and turn
// the result into false at the end, with the rest of the archive written.
bool ClsTar::writeArchive(const char* method, int compressKind, XString& path, ProgressEvent* progress)
{
    return runMethod(method, [&](LogBase& log) {
        setMatchPatternExactFlags();
        log.LogDataX("tarFormat", m_writeFormat);
        log.LogDataX(compressKind == kCompressNone      ? "outputFile"
                     : compressKind == kCompressDeflate ? "tarGzFilePath"
                                                        : "tarBz2FilePath",
                     path);
        if (escapesOnExtraction(m_dirPrefix)) {
            // Every entry would be refused; say so once.
            log.LogError("DirPrefix has a \"..\" segment: its entries would leave the extraction directory.");
            log.LogDataX("DirPrefix", m_dirPrefix);
            return false;
        }

        int64_t total = 0;
        // Sizing walks each root an extra time, so it is done only when someone listens for
        // progress. The first monitor has a total of 0 and serves for abort checks; the second
        // one, made below, gets the real total. A negative total means that a walk failed or was
        // aborted.
        if (progress) {
            ProgressMonitorPtr first(progress, m_heartbeatMs, m_percentDoneScale, 0);
            total = calcTotalProgressForWrite(log, first.getPm());
            if (total < 0 || first.get_Aborted())
                return false;
        }
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, total);

        // One object can write several archives, so everything the previous call counted or
        // switched must start afresh. m_firstBlock in particular makes compressOut begin a new
        // compressed stream and a new CRC.
        m_numLeftOut = 0;
        m_numChanged = 0;
        m_compressing = compressKind != kCompressNone;
        m_compressKind = compressKind;
        m_firstBlock = true;
        m_finalBlock = false;
        m_totalUncompressed = 0;
        // Only the gzip trailer needs this CRC; the bzip2 format carries checksums of its own.
        m_crcOn = compressKind == kCompressDeflate;
        // The compressor is created on first use and kept in the object for later archives.
        if (compressKind == kCompressDeflate && !m_deflate) {
            m_deflate = VornDeflate::createVornDeflate();
            if (!m_deflate) {
                log.MemoryAllocFailed(1131, sizeof(VornDeflate));
                return false;
            }
        }
        if (compressKind == kCompressBzip2 && !m_bzip2) {
            m_bzip2 = new (std::nothrow) VornBzip2();
            if (!m_bzip2) {
                log.MemoryAllocFailed(1132, sizeof(VornBzip2));
                return false;
            }
        }

        // The write state points into this call's file: it goes with the
        // call, however the call ends.
        struct WriteStateReset {
            ClsTar& tar;
            ~WriteStateReset()
            {
                tar.m_writeSink = nullptr;
                tar.m_compressing = false;
                // Left set, the identity of this archive would still be compared in a later call
                // whose own fstat failed.
                tar.m_haveArchiveId = false;
            }
        } reset{*this};
        std::unique_ptr<OutputFile> out(OutputFile::createFileUtf8(path.getUtf8(), log));
        if (!out)
            return false;
        out->getHandle().useLargeBuffer();
        struct stat st;
        // Device and inode identify the archive whatever path leads to it, so writeFileToOutput
        // can recognize it inside a folder being archived, also through a hard link. The file must
        // exist first, hence the place after createFileUtf8. If fstat fails, the comparison is
        // simply off.
        if (FILE* fp = out->getHandle().getFp()) {
            if (fstat(fileno(fp), &st) == 0) {
                m_haveArchiveId = true;
                m_archiveDev = static_cast<uint64_t>(st.st_dev);
                m_archiveIno = static_cast<uint64_t>(st.st_ino);
            }
        }

        // Tar bytes reach the file through this pointer. The gzip header and trailer are written
        // to out directly, which keeps them out of the compressor, the CRC and the byte count.
        m_writeSink = out.get();
        bool ok = compressKind != kCompressDeflate || beginGzip(path, *out, pm.getPm(), log);
        ok = ok && writeTarToOutput(*out, pm.getPm(), log, progress);
        if (ok && compressKind == kCompressDeflate) {
            log.LogDataInt64("originalDataSize", static_cast<int64_t>(m_totalUncompressed));
            // gzip records the uncompressed length modulo 2^32, which is what the cast yields:
            // 5,368,709,120 bytes are recorded as 1,073,741,824. This must follow
            // writeTarToOutput, since both the CRC and the length are complete only then.
            ok = endGzip(*out, m_writeCrc.endStream(), static_cast<unsigned int>(m_totalUncompressed));
        }
        m_writeSink = nullptr;
        // Buffered bytes that cannot reach the disk are a lost archive, not
        // a success.
        FILE* fp = out->getHandle().getFp();
        // The flush has to come before closeHandle, after which fp can no longer be used.
        if (ok && fp && std::fflush(fp) != 0) {
            log.LogLastErrorOS();
            log.LogError("Failed to write the archive file.");
            ok = false;
        }
        out->closeHandle();
        if (ok)
            pm.consumeRemaining(log);
        // When files both changed and were left out, only this summary is logged, because ok is
        // false by the time the next test runs. The single files have been named in the log either
        // way.
        if (ok && m_numChanged > 0) {
            log.LogError("Files changed while they were read (each is named above): their entries may not hold "
                         "what the files hold now.");
            log.LogDataLong("numChanged", m_numChanged);
            ok = false;
        }
        if (ok && m_numLeftOut > 0) {
            LocalEntry::logIncomplete(log, m_numLeftOut);
            ok = false;
        }
        return ok;
    });
}

// ---- the walk ----

// DirPrefix is the application's archive path, where a backslash is a
// separator written the Windows way; the rest is a name read from the file
// system, where a backslash is part of the name and stays.
void ClsTar::pathInArchive(XString& rel, XString& out)
{
    // Joins the cleaned DirPrefix and the relative name with exactly one slash. A prefix "a\b\"
    // and the name "c/d.txt" give "a/b/c/d.txt".
    out.clear();
    if (!m_dirPrefix.isEmpty()) {
        StringBuffer prefix(m_dirPrefix.getUtf8());
        prefix.replaceCharAnsi('\\', '/');
        // A prefix made only of slashes is trimmed to nothing and then adds nothing, so the entry
        // name does not become absolute through it.
        while (prefix.getSize() && prefix.lastChar() == '/')
            prefix.shorten(1);
        if (prefix.getSize()) {
            prefix.appendChar('/');
            out.setFromSbUtf8(prefix);
        }
    }
    out.appendX(rel);
}

// Walks one root and hands each item to visit with its full path, its path relative to the root,
// the directory and link flags and its size. A false from visit stops the walk and is returned
// just like a failed walk, so a caller that must tell the two apart keeps its own flag. The
// unreadable list may be null and is filled only after a complete walk.
bool ClsTar::walkDirRoot(XString& root, LogBase& log,
                         const std::function<bool(XString&, XString&, bool, bool, int64_t)>& visit,
                         ExtPtrArraySb* unreadable)
{
    DirTreeRef ref;
    ClsDirTree* tree = ref.tree;
    if (!tree) {
        log.MemoryAllocFailed(1133, sizeof(ClsDirTree));
        return false;
    }
    tree->put_BaseDir(root);
    tree->put_Recurse(true);
    // Links and special files are asked for so that visit gets to see them: writeFileToOutput
    // stores a link as an entry and reports a special file as left out, instead of both vanishing
    // silently.
    tree->put_IncludeLinks(true);
    tree->put_IncludeOthers(true);
    if (!tree->beginIterate(log)) {
        log.LogError("Failed to read directory root.");
        log.LogDataX("dirRoot", root);
        return false;
    }
    while (!tree->get_DoneIterating()) {
        XString full, rel;
        tree->get_FullPath(full);
        tree->get_RelativePath(rel);
        const bool isLink = tree->get_IsSymlink();
        const bool isOther = tree->get_IsOther();
        // Being a link takes precedence, so a link to a folder is archived as a link and not as a
        // directory.
        const bool isDir = !isLink && !isOther && tree->get_IsDirectory();
        if (!visit(full, rel, isDir, isLink, (isDir || isLink || isOther) ? 0 : tree->get_FileSize64()))
            return false;
        tree->advancePosition(log);
        if (tree->get_WalkFailed())
            return false;
    }
    // Collected once the iteration is over, when the list is complete, and before ref releases the
    // tree on return.
    for (int i = 0; unreadable && i < tree->get_NumUnreadableDirs(); ++i) {
        XString dir;
        tree->get_UnreadableDir(i, dir);
        unreadable->appendString(dir.getUtf8());
    }
    return true;
}

// Adds up the file bytes the write is expected to read. Headers and padding are not counted. It
// applies the same excludeByMatch test as writeFileToOutput, as the total would otherwise include
// files that are never copied. It returns -1 on failure or abort; 0 is a valid total, for example
// for empty folders.
int64_t ClsTar::calcTotalProgressForWrite(LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "calcTotalProgressForWrite");
    int64_t total = 0;
    bool aborted = false;
    for (int i = 0; i < m_dirRoots.getSize(); ++i) {
        XString root;
        m_dirRoots.getStringX(i, root);
        bool ok = walkDirRoot(root, log, [&](XString& full, XString&, bool isDir, bool isLink, int64_t size) {
            if (!isDir && !isLink && !excludeByMatch(full, log))
                total += size;
            // Checked for each item, because a large tree can take long to walk before the first
            // archive byte is written.
            if (pm && pm->abortCheck()) {
                aborted = true;
                return false;
            }
            return true;
        });
        // walkDirRoot returns false for both causes; the flag set in the visitor tells an abort
        // from a failed walk.
        if (!ok) {
            if (aborted)
                log.LogError("Write TAR to output aborted by application.");
            return -1;
        }
    }
    for (int i = 0; i < m_singleFiles.getSize(); ++i) {
        XString path;
        m_singleFiles.getStringX(i, path);
        if (excludeByMatch(path, log))
            continue;
        struct stat st;
        // stat follows links, as the write does for single files. A path that cannot be read adds
        // nothing here and is reported when the write reaches it.
        if (stat(path.getUtf8(), &st) == 0 && S_ISREG(st.st_mode))
            total += st.st_size;
    }
    log.LogDataInt64("totalSize", total);
    return total;
}

// Writes the single files, then each root, then the end marker. Single files are stored under the
// last part of their path and root items under their path relative to the root, so "/x/a.txt" and
// "/y/a.txt" added as single files become two entries named "a.txt".
bool ClsTar::writeTarToOutput(Output& /*out*/, ProgressMonitor* pm, LogBase& log, ProgressEvent* progress)
{
    LogContextExitor ctx(log, "writeTarToOutput");
    auto entryFailed = [&](XString& full, XString& inTar) {
        // Logs the failed entry and returns false, so that callers can leave with its result.
        log.LogError("Failed to write file to output.");
        log.LogDataX("fullFilePath", full);
        log.LogDataX("relFilePath", inTar);
        if (pm && pm->get_Aborted())
            log.LogError("Write TAR to output aborted by application.");
        return false;
    };
    auto abortAsked = [&]() {
        if (pm && pm->abortCheck()) {
            log.LogError("Write TAR to output aborted by application.");
            return true;
        }
        return false;
    };

    for (int i = 0; i < m_singleFiles.getSize(); ++i) {
        XString local, name, inTar;
        m_singleFiles.getStringX(i, local);
        // "dir/" names dir, not an empty name.
        StringBuffer trimmed(local.getUtf8());
        // "dir//" becomes "dir". The limit of 1 keeps a lone "/" from being emptied.
        while (trimmed.getSize() > 1 && trimmed.lastChar() == '/')
            trimmed.shorten(1);
        XString bare;
        bare.setFromSbUtf8(trimmed);
        _vnFilePath::GetFinalFilenamePart(bare, name);
        pathInArchive(name, inTar);
        // A directory added as a single file gets an entry of its own, without its contents; only
        // the roots are walked.
        if (!writeFileToOutput(local, inTar, pm, log, progress, false))
            return entryFailed(local, inTar);
        if (abortAsked())
            return false;
    }

    const bool verbose = log.m_verbose;
    for (int i = 0; i < m_dirRoots.getSize(); ++i) {
        XString root;
        m_dirRoots.getStringX(i, root);
        // Folders that cannot be listed: named when met, or when the walk
        // fails to open one that could be listed then.
        std::set<std::string> named;
        ExtPtrArraySb unreadable;
        unreadable.m_ownsObjects = true;
        bool ok = walkDirRoot(
            root, log,
            [&](XString& full, XString& rel, bool isDir, bool, int64_t) {
                if (verbose)
                    log.LogDataX("fullPath", full);
                StringBuffer rule;
                if (isDir && LocalEntry::unreadableRule(full.getUtf8(), true, rule)) {
                    if (!excludeByMatch(full, log)) {
                        LocalEntry::logLeftOut(log, full, rule.getString());
                        ++m_numLeftOut;
                    }
                    // Recorded even when the match patterns exclude the folder. Otherwise the loop
                    // after the walk could count a deliberately excluded folder as left out.
                    named.insert(full.getUtf8());
                    return true;
                }
                XString inTar;
                pathInArchive(rel, inTar);
                if (!writeFileToOutput(full, inTar, pm, log, progress, true))
                    return entryFailed(full, inTar);
                return !abortAsked();
            },
            &unreadable);
        if (!ok)
            return false;
        for (int k = 0; k < unreadable.getSize(); ++k) {
            const char* dir = unreadable.strAt(k);
            // Folders the visitor already dealt with are skipped, so none is reported or counted
            // twice.
            if (!dir || named.count(dir))
                continue;
            StringBuffer d(dir);
            LocalEntry::logLeftOut(log, d, "cannot be read: it could not be opened during the walk");
            ++m_numLeftOut;
        }
    }

    // The end of the archive: two zero blocks, the second one finishing the
    // compressed stream.
    static const unsigned char zeros[kBlock] = {0};
    if (!writeOut_pm(zeros, kBlock, pm, log))
        return false;
    // The order matters: compressOut ends the stream in the call that finds this flag set, so it
    // may be set only when the last block is about to go out. An uncompressed archive is not
    // affected by it.
    m_finalBlock = true;
    return writeOut_pm(zeros, kBlock, pm, log);
}

// Writes one entry, or decides to write none. True means the archive can go on, also when the item
// was skipped or left out; false ends the whole archive. The tests that may drop an item all come
// before its header, because a header promises data that must then follow.
bool ClsTar::writeFileToOutput(XString& localPath, XString& pathInTar, ProgressMonitor* pm, LogBase& log,
                               ProgressEvent* progress, bool fromTree)
{
    LogContextExitor ctx(log, "writeFileToOutput");
    const bool verbose = log.m_verbose;
    if (excludeByMatch(localPath, log)) {
        if (verbose)
            log.LogDataX("excluded", localPath);
        return true;
    }

    struct stat st;
    const char* local = localPath.getUtf8();
    // A link found in a tree is stored as a link, while a single file named by the application is
    // followed to its target. isLink can therefore be true only for tree entries.
    if ((fromTree ? lstat(local, &st) : stat(local, &st)) != 0) {
        log.LogLastErrorOS();
        log.LogError("Failed to get file information (stat)");
        log.LogDataX("path", localPath);
        return false;
    }
    const bool isLink = S_ISLNK(st.st_mode);
    if (!isLink && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
        // A device, FIFO or socket is not archived (and reading a FIFO
        // would wait for a writer).
        LocalEntry::logLeftOut(log, localPath, LocalEntry::kindRule(LocalEntry::kindOf(local)));
        ++m_numLeftOut;
        return true;
    }
    // This case returns true without counting the file as left out, so the write still succeeds.
    if (m_haveArchiveId && static_cast<uint64_t>(st.st_dev) == m_archiveDev &&
        static_cast<uint64_t>(st.st_ino) == m_archiveIno) {
        log.LogInfo("The archive being written is not added to itself.");
        log.LogDataX("path", localPath);
        return true;
    }
    vnFileInfo info;
    info.isDirectory = S_ISDIR(st.st_mode);
    info.isSymlink = isLink;
    // A directory or link can have a nonzero st_size, but its entry carries no data, so its
    // recorded size must be 0.
    info.size = S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : 0;
    info.lastModified.m_seconds = static_cast<int64_t>(st.st_mtime);
    StringBuffer linkTarget;
    if (isLink && !readLinkTarget(local, linkTarget, log))
        return false;

    // A ustar header holds a name of at most 100 bytes, or up to 255 split
    // at a "/" into 155 and 100 (a longer one goes in a long-name record),
    // and a link target of 100: one it cannot hold is left out by name, and
    // the archive goes on without it.
    if (m_formatUstar) {
        XString name, prefix, normalized;
        normalized.copyFromX(pathInTar);
        // The slash counts toward the length: a folder path of 100 bytes becomes 101 and has to be
        // split.
        if (info.isDirectory && !normalized.endsWithUtf8("/"))
            normalized.appendUtf8("/");
        // A failing trial split is an expected answer here, so its messages are discarded.
        LogNull quiet;
        const unsigned len = normalized.getSizeUtf8();
        if ((len > 100 && len <= 255 && !splitPathForTar(normalized, name, prefix, quiet)) ||
            (isLink && linkTarget.getSize() > 100)) {
            LocalEntry::logLeftOut(log, localPath,
                                   len > 100 ? "has a path longer than a ustar header holds"
                                             : "is a link whose target is longer than a ustar header holds");
            ++m_numLeftOut;
            return true;
        }
    }

    // DirPrefix was tested before the write began, so this catches names from the file system. A
    // file here may really be called "..\x", which another system would read as a step out of the
    // folder.
    if (escapesOnExtraction(pathInTar)) {
        log.LogError("Entry path has a \"..\" segment; not written.");
        log.LogDataX("pathInTar", pathInTar);
        return true;
    }

    if (progress) {
        bool skip = false;
        progress->pevTarNextFile(local, info.size, info.isDirectory, skip);
        if (skip) {
            if (verbose)
                log.LogDataX("skippingFile", localPath);
            return true;
        }
        progress->pevProgressInfo("pathInTar", pathInTar.getUtf8());
    }
    // A heartbeat of 0 turns this abort check off, as it does in writeOut_pm.
    if (pm && m_heartbeatMs != 0 && pm->abortCheck()) {
        log.LogError("TAR aborted by application. (2)");
        return false;
    }

    // The file is opened before its header is written: one that cannot be
    // read is named and left out, and the archive goes on without it.
    FileDataSource src;
    // An empty file is not opened at all; its header is the whole entry.
    const bool hasData = !info.isDirectory && !isLink && info.size != 0;
    if (hasData) {
        StringBuffer rule;
        // A single file named by the application is followed when it is a
        // link; a tree's entries are opened as what they are.
        if ((fromTree && LocalEntry::unreadableRule(local, false, rule)) || !src.openDataSourceFile(localPath, log)) {
            // An empty rule means that opening the file is what failed, so the general wording is
            // used.
            LocalEntry::logLeftOut(log, localPath, rule.getSize() ? rule.getString() : "cannot be read");
            ++m_numLeftOut;
            return true;
        }
    }

    if (!writeEntryHeader(pathInTar, info, isLink ? &linkTarget : nullptr, pm, log)) {
        log.LogError("Failed to write TAR header.");
        return false;
    }
    if (verbose) {
        log.LogDataInt64("fileSize", info.size);
        log.LogDataLong("isSymbolicLink", isLink ? 1 : 0);
        log.LogDataLong("isDirectory", info.isDirectory ? 1 : 0);
    }
    if (!hasData)
        return true;

    src.m_consumeProgress = true;
    bool shortRead = false;
    if (!copySourceToOutput(src, info.size, shortRead, pm, log)) {
        log.LogError("Failed to copy file contents to TAR.");
        log.LogDataX("fullPath", localPath);
        return false;
    }
    // A file written to while it was read: its entry holds its first
    // info.size bytes as they were read (zeros past an early end), which
    // need not be the file as it was or is.
    struct stat now;
    // Compares size and both times with the stat taken before the header. Times down to the
    // nanosecond reveal a rewrite that keeps the size, and the change time reveals one whose
    // modification time was set back. A file that has disappeared counts as changed too.
    const bool same = ::stat(local, &now) == 0 && now.st_size == st.st_size &&
                      now.st_mtim.tv_sec == st.st_mtim.tv_sec && now.st_mtim.tv_nsec == st.st_mtim.tv_nsec &&
                      now.st_ctim.tv_sec == st.st_ctim.tv_sec && now.st_ctim.tv_nsec == st.st_ctim.tv_nsec;
    if (shortRead || !same) {
        log.LogError("The file changed while it was read; its entry may not hold the file.");
        log.LogDataX("fullPath", localPath);
        log.LogDataInt64("recordedSize", info.size);
        if (::stat(local, &now) == 0)
            log.LogDataInt64("currentSize", static_cast<int64_t>(now.st_size));
        ++m_numChanged;
    }
    static const unsigned char zeros[kBlock] = {0};
    // Fills the last block. With the 512-byte blocks of the tar format, 1000 bytes need 24 more;
    // for 1024 bytes the inner result is 512, which the outer modulo turns into 0.
    const unsigned int pad = static_cast<unsigned int>((kBlock - info.size % kBlock) % kBlock);
    return pad == 0 || writeOut_pm(zeros, pad, pm, log);
}

// On success this has written exactly size bytes, whatever happened to the file. Data appended
// since the stat is not read, because each request is limited to what is left, and missing data is
// replaced by zeros with shortRead set. False means a failed allocation, read or write.
bool ClsTar::copySourceToOutput(DataSource& src, int64_t size, bool& shortRead, ProgressMonitor* pm, LogBase& log)
{
    shortRead = false;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[kCopyChunk]);
    if (!buf) {
        log.MemoryAllocFailed(1134, kCopyChunk);
        return false;
    }
    int64_t left = size;
    while (left > 0) {
        const unsigned int want = left < kCopyChunk ? static_cast<unsigned int>(left) : kCopyChunk;
        unsigned int got = 0;
        bool eof = false;
        if (!src.readSource2(buf.get(), want, got, eof, pm, log))
            return false;
        // A read of no bytes marks the end of the file. A read that merely returns less than asked
        // goes round the loop again.
        if (got == 0) {
            // The header already promised the size: zeros in place of the
            // missing bytes keep every later entry where its header is.
            log.LogError("The file shrank while it was archived.");
            log.LogDataInt64("recordedSize", size);
            log.LogDataInt64("bytesRead", size - left);
            shortRead = true;
            std::memset(buf.get(), 0, kCopyChunk);
            // If 50,000 bytes were promised and the file ended after 10,000, two chunks of 20,000
            // zeros follow.
            while (left > 0) {
                const unsigned int n = left < kCopyChunk ? static_cast<unsigned int>(left) : kCopyChunk;
                if (!writeOut_pm(reinterpret_cast<const unsigned char*>(buf.get()), n, pm, log))
                    return false;
                left -= n;
            }
            return true;
        }
        if (!writeOut_pm(reinterpret_cast<const unsigned char*>(buf.get()), got, pm, log)) {
            log.LogError("Failed to write file data to TAR output.");
            return false;
        }
        left -= got;
    }
    return true;
}

// ---- the write routine ----

bool ClsTar::writeOut_pm(const unsigned char* data, unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    // Polled for each piece written, which lets a large file be aborted halfway.
    if (pm && m_heartbeatMs != 0 && pm->abortCheck()) {
        log.LogError("TAR aborted by application. (1)");
        return false;
    }
    if (!m_writeSink)
        return false;
    if (!m_compressing)
        return m_writeSink->writeUBytes(data, n, pm, log);
    return compressOut(data, n, pm, log);
}

// Compresses one piece and passes on what comes out. The byte count and CRC are taken from the
// input, since the gzip trailer describes the uncompressed data. Calls must arrive in archive
// order, the first with m_firstBlock set and the last with m_finalBlock set.
bool ClsTar::compressOut(const unsigned char* data, unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    m_totalUncompressed += n;
    if (m_crcOn) {
        if (m_firstBlock)
            m_writeCrc.beginStream();
        m_writeCrc.moreData(data, n);
    }
    m_compressed.clear();
    const bool deflate = m_compressKind == kCompressDeflate;
    bool ok;
    if (m_firstBlock) {
        m_firstBlock = false;
        ok = deflate ? m_deflate->BeginCompress(data, n, m_compressed, log, pm)
                     : m_bzip2->BeginCompress(data, n, m_compressed, log, pm);
    } else {
        ok = deflate ? m_deflate->MoreCompress(data, n, m_compressed, log, pm)
                     : m_bzip2->MoreCompress(data, n, m_compressed, log, pm);
    }
    // The end of the stream lands in the same buffer as the output of the last block, so one write
    // below covers both.
    if (ok && m_finalBlock)
        ok = deflate ? m_deflate->EndCompress(m_compressed, log, pm) : m_bzip2->EndCompress(m_compressed, log, pm);
    if (!ok) {
        log.LogError("Failed to compress TAR data.");
        return false;
    }
    // A compressor may hold data back and return nothing for a piece; that is success, with
    // nothing to write yet.
    return m_compressed.getSize() == 0 ||
           m_writeSink->writeUBytes(m_compressed.getData2(), m_compressed.getSize(), pm, log);
}

// ---- gzip framing ----

bool ClsTar::beginGzip(XString& path, Output& out, ProgressMonitor* pm, LogBase& log)
{
    // Derives the name stored in the gzip header from the output path: "backup.tar.gz" and
    // "backup.tgz" both give "backup.tar", "data.gz" gives "data", and a name without one of these
    // endings is kept as it is.
    XString name;
    _vnFilePath::GetFinalFilenamePart(path, name);
    StringBuffer n(name.getAnsi());
    if (n.endsWithIgnoreCase(".tar.gz"))
        n.replaceAllOccurancesNoCase(".tar.gz", ".tar");
    else if (n.endsWithIgnoreCase(".tgz"))
        n.replaceAllOccurancesNoCase(".tgz", ".tar");
    else if (n.endsWithIgnoreCase(".gz"))
        n.replaceAllOccurancesNoCase(".gz", "");
    else if (n.endsWithIgnoreCase(".gzip"))
        n.replaceAllOccurancesNoCase(".gzip", "");
    // ID1 ID2, CM deflate, FLG (FNAME with a name), MTIME 0, XFL 0, OS 11.
    unsigned char hdr[10] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 11};
    // The flag must agree with what follows, because a reader that sees it takes the next bytes as
    // a name up to a zero. An output called just ".gz" leaves no name, so the flag stays off.
    if (n.getSize())
        hdr[3] = 0x08;
    if (!out.writeUBytes(hdr, sizeof(hdr), pm, log))
        return false;
    if (n.getSize() == 0)
        return true;
    log.LogDataSb("GZ_embedded_filename", n);
    // The extra byte is the terminating zero that ends the name field.
    return out.writeUBytes(reinterpret_cast<const unsigned char*>(n.getString()), n.getSize() + 1, pm, log);
}

bool ClsTar::endGzip(Output& out, unsigned int crc, unsigned int size32)
{
    unsigned char trailer[8];
    for (int i = 0; i < 4; ++i) {
        // Shifting fixes the little-endian order gzip requires on any host: a CRC of 0x12345678 is
        // written as 78 56 34 12.
        trailer[i] = static_cast<unsigned char>(crc >> (8 * i));
        trailer[4 + i] = static_cast<unsigned char>(size32 >> (8 * i));
    }
    // Messages are discarded here, so a failed write shows only in the return value.
    LogNull log;
    return out.writeUBytes(trailer, sizeof(trailer), nullptr, log);
}
