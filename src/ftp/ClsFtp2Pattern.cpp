// Files chosen by a wildcard pattern in one directory: the matching remote
// files downloaded or deleted, the matching local files uploaded. None of
// them descends into subdirectories.
#include "ftp/ClsFtp2.h"

#include <cstring>
#include <set>
#include <string>

#include "core/ExtPtrArraySb.h"
#include "core/ExtPtrArrayXs.h"
#include "core/Psdk.h"
#include "frame/LogBase.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitor.h"
#include "io/FileSys.h"
#include "io/LocalEntry.h"
#include "io/vnFileInfo.h"
#include "io/vnFileList2.h"
#include "io/vnFilePath.h"

namespace {

bool aborted(ProgressMonitor* pm) { return pm && pm->get_Aborted(); }

void logElapsed(LogBase& log, uint32_t start)
{
    log.LogDataLong("elapsedTimeInSeconds", (long)((Psdk::getTickCount() - start) / 1000));
}

void trimmedCopy(XString& in, XString& out)
{
    out.copyFromX(in);
    out.trim2();
}

// The directory part of a remote pattern ("in/*.txt" gives "in/"), empty
// when it has none. A listing of such a pattern names the files bare, so
// RETR and DELE get the directory part back: the bare name would reach a
// file of the same name in the current directory, which nothing matched.
void remoteDirPart(XString& pattern, StringBuffer& out)
{
    out.clear();
    const char* p = pattern.getUtf8();
    const char* slash = std::strrchr(p, '/');
    if (slash)
        out.appendN(p, (unsigned int)(slash - p + 1));
}

}  // namespace

void ClsFtp2::parseFilePattern(XString& pattern, XString& dirOut, XString& filePatternOut)
{
    dirOut.clear();
    filePatternOut.clear();
    XString full;
    _vnFilePath::GetFullPathname(pattern, full);
    if (full.isEmpty())
        full.copyFromX(pattern);
    bool statFailed = false;
    if (!pattern.containsSubstringUtf8("*") && FileSys::IsExistingDirectory(full, statFailed, nullptr)) {
        dirOut.copyFromX(full);
        filePatternOut.setFromUtf8("*");
        return;
    }
    _vnFilePath::GetFinalFilenamePart(pattern, filePatternOut);
    dirOut.copyFromX(full);
    _vnFilePath::RemoveFilenamePart(dirOut);
}

int ClsFtp2::MGetFiles(XString& remotePattern, XString& localDir, ProgressEvent* ev)
{
    return ftpMethodR<int>("MGetFiles", true, 0, [&](LogBase& log) {
        uint32_t start = Psdk::getTickCount();
        logProgressState(ev, log);
        checkHttpProxyPassive(log);
        XString pattern, dir;
        trimmedCopy(remotePattern, pattern);
        trimmedCopy(localDir, dir);
        log.LogDataX("pattern", pattern);
        log.LogDataX("localDir", dir);

        ProgressMonitorPtr listPm(ev, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        StringBuffer text;
        if (!m_ftp.fetchDirListing(pattern.getUtf8(), m_allowMlsd, *this, true, log, listPm.getPm(), text)) {
            // No listing is no "nothing matched" (that is a 550, which succeeds).
            log.LogError("Failed to get directory contents");
            logElapsed(log, start);
            return -1;
        }
        if (aborted(listPm.getPm()))
            return -1;

        int n = m_ftp.getNumFilesAndDirs();
        int64_t total = 0;
        int fileCount = 0;
        for (int i = 0; i < n; ++i) {
            vnFileInfo* e = m_ftp.dirEntry(i);
            if (e && usableEntry(i, log) && !m_ftp.isFtpDirectory(i, true, log, listPm.getPm())) {
                total += e->size;
                ++fileCount;
            }
            if (aborted(listPm.getPm()))
                return -1;
        }
        log.LogDataLong("fileCount", fileCount);
        StringBuffer totalText;
        totalText.appendInt64(total);
        log.LogDataSb("totalByteCount", totalText);

        StringBuffer dirPart;
        remoteDirPart(pattern, dirPart);
        ProgressMonitorPtr pmp(ev, 0, (uint32_t)m_percentDoneScale, total);
        ProgressMonitor* pm = pmp.getPm();
        int count = 0;
        bool ok = true;
        std::set<std::string> taken;
        for (int i = 0; ok && i < n; ++i) {
            vnFileInfo* e = m_ftp.dirEntry(i);
            if (!e)
                continue;
            StringBuffer name;
            name.append(e->filename);
            if (!plainEntry(i))
                continue;
            bool isDir = m_ftp.isFtpDirectory(i, true, log, pm);
            if (aborted(pm)) {
                ok = false;
                break;
            }
            if (isDir)
                continue;
            StringBuffer localName;
            localName.append(name);
            localName.replaceChar10(":\"|<>?*", '_');
            if (!claimLocalName(taken, localName, i, log))
                continue;
            log.LogDataSb("filename", name);
            XString ln, lp;
            ln.setFromSbUtf8(localName);
            _vnFilePath::CombineDirAndFilename(dir, ln, lp);
            if (ev) {
                bool skip = false;
                ev->pevFtpBeginDownload(name.getString(), skip);
                if (skip)
                    continue;
            }
            int64_t bytes = 0;
            bool accessDenied = false;
            StringBuffer remotePath;
            remotePath.append(dirPart);
            remotePath.append(name);
            FtpNamedEntryScope named(m_ftp, dirPart.getString(), i);
            if (!m_ftp.downloadToFile(remotePath.getString(), *this, true, pm, false, lp.getUtf8(), log, bytes,
                                      accessDenied, true)) {
                ok = false;
                break;
            }
            if (ev)
                ev->pevFtpEndDownload(name.getString(), bytes);
            ++count;
            if (aborted(pm))
                ok = false;
        }
        int result = count;
        if (!ok) {
            log.LogError("Not all files transferred");
            result = -1;
        }
        else if (count == n && pm)
            pm->consumeRemaining(log);
        logElapsed(log, start);
        return result;
    });
}

int ClsFtp2::MPutFiles(XString& localPattern, ProgressEvent* ev)
{
    return ftpMethodR<int>("MPutFiles", true, 0, [&](LogBase& log) {
        uint32_t start = Psdk::getTickCount();
        logProgressState(ev, log);
        checkHttpProxyPassive(log);
        XString pattern;
        trimmedCopy(localPattern, pattern);
        XString dir, filePattern;
        parseFilePattern(pattern, dir, filePattern);

        _vnFileList2 files;
        files.setBaseDir(dir);
        files.setPattern(filePattern);
        files.put_Recurse(false);
        // Links, FIFOs, devices and sockets the pattern takes are named.
        files.put_CollectLeftOut(true);
        ExtPtrArraySb none1, none2;
        none1.m_ownsObjects = true;
        none2.m_ownsObjects = true;
        ExtPtrArrayXs excluded;
        if (!files.addFiles(none1, none2, excluded, nullptr, log)) {
            log.LogError("Failed to add files, directory may not exist.");
            log.LogDataX("sourceFiles", pattern);
            return -1;
        }
        int64_t total = 0;
        int fileCount = 0;
        for (files.reset(); files.hasMoreFiles(); files.advanceFileListPosition()) {
            if (files.isDirectory())
                continue;
            total += files.getFileSize64();
            ++fileCount;
        }
        log.LogDataLong("fileCount", fileCount);
        StringBuffer totalText;
        totalText.appendInt64(total);
        log.LogDataSb("totalByteCount", totalText);

        ProgressMonitorPtr pmp(ev, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, total);
        ProgressMonitor* pm = pmp.getPm();
        int count = 0;
        int leftOut = 0;
        logLeftOutPaths(files.leftOut(), leftOut, log);
        bool ok = true;
        for (files.reset(); ok && files.hasMoreFiles(); files.advanceFileListPosition()) {
            if (files.isDirectory())
                continue;
            XString full, name;
            files.getFullFilenameUtf8(full);
            files.getFilenameUtf8(name);
            log.LogDataX("filename", full);
            if (ev) {
                bool skip = false;
                ev->pevFtpBeginUpload(full.getUtf8(), skip);
                if (skip)
                    continue;
            }
            StringBuffer fullSb(full.getUtf8()), nameSb(name.getUtf8());
            WalkedPut put = putWalkedFile(fullSb, nameSb, "retry_upload", pm, log);
            if (put == kPutSent) {
                if (ev) {
                    bool sizeOk = false;
                    int64_t n = FileSys::fileSizeUtf8_64(full.getUtf8(), nullptr, sizeOk);
                    ev->pevFtpEndUpload(full.getUtf8(), sizeOk ? n : 0);
                }
                ++count;
            }
            else if (put == kPutStop)
                ok = false;
            else
                ++leftOut;
        }
        logElapsed(log, start);
        if (!ok) {
            log.LogError("Not all files transferred");
            return -1;
        }
        if (leftOut > 0) {
            // Every file that could go went; the count would hide the rest.
            LocalEntry::logIncomplete(log, leftOut);
            log.LogError("Not all files transferred");
            return -1;
        }
        if (pm)
            pm->consumeRemaining(log);
        return count;
    });
}

int ClsFtp2::DeleteMatching(XString& remotePattern, ProgressEvent* ev)
{
    return ftpMethodR<int>("DeleteMatching", true, 0, [&](LogBase& log) {
        uint32_t start = Psdk::getTickCount();
        logProgressState(ev, log);
        checkHttpProxyPassive(log);
        XString pattern;
        trimmedCopy(remotePattern, pattern);
        log.LogDataX("pattern", pattern);
        ProgressMonitorPtr pmp(ev, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        ProgressMonitor* pm = pmp.getPm();
        StringBuffer text;
        int result = 0;
        if (!m_ftp.fetchDirListing(pattern.getUtf8(), m_allowMlsd, *this, false, log, pm, text)) {
            log.LogError("Failed to get directory contents");
            result = -1;
        }
        int n = result < 0 ? 0 : m_ftp.getNumFilesAndDirs();
        int fileCount = 0;
        for (int i = 0; i < n; ++i) {
            vnFileInfo* e = m_ftp.dirEntry(i);
            if (e && usableEntry(i, log) && !m_ftp.isFtpDirectory(i, true, log, pm))
                ++fileCount;
        }
        log.LogDataLong("fileCount", fileCount);
        StringBuffer dirPart;
        remoteDirPart(pattern, dirPart);
        for (int i = 0; i < n; ++i) {
            vnFileInfo* e = m_ftp.dirEntry(i);
            if (!e || e->isDirectory || !e->knownNotDir)
                continue;
            StringBuffer name;
            name.append(e->filename);
            if (!plainEntry(i))
                continue;
            log.LogDataSb("filename", name);
            StringBuffer remotePath;
            remotePath.append(dirPart);
            remotePath.append(name);
            FtpNamedEntryScope named(m_ftp, dirPart.getString(), i);
            if (!m_ftp.deleteFileUtf8(remotePath.getString(), true, log, pm)) {
                log.LogError("Not all files deleted");
                result = -1;
                break;
            }
            ++result;
        }
        m_ftp.m_dirCacheFresh = false;
        logElapsed(log, start);
        return result;
    });
}
