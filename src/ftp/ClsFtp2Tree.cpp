// Walks of the remote tree below the current directory: downloading and
// synchronizing it into a local directory, describing it as "dirTree" XML,
// deleting the remote files that are missing locally, and deleting the
// whole tree. One walker, downloadDir, serves every mode but the deletion
// of the whole tree; it descends with CWD and comes back with CWD "..".
//
// Each level is read from the listing fetched for it. The walker reads the
// entries straight from that listing: a CWD probe of an entry of unknown
// kind, or a DELE, leaves it in place, so every entry of a level is reached.
#include "ftp/ClsFtp2.h"

#include <set>
#include <string>
#include <vector>

#include "core/ExtPtrArraySb.h"
#include "core/vnHelpers.h"
#include "frame/LogBase.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitor.h"
#include "io/DirAutoCreate.h"
#include "io/FileSys.h"
#include "io/RemoteName.h"
#include "io/VornFileTime.h"
#include "io/vnFileInfo.h"
#include "xml/ClsXml.h"

namespace {

// Walk modes of downloadDir.
enum { kModeAll = 0, kModeTreeXml = 4, kModeDeleteRemote = 99 };

void appendEscaped(const StringBuffer& s, bool attribute, StringBuffer& out)
{
    const char* p = s.getString();
    for (unsigned i = 0; i < s.getSize(); ++i) {
        switch (p[i]) {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '"':
            if (attribute) {
                out.append("&quot;");
                break;
            }
            out.appendChar(p[i]);
            break;
        default:
            out.appendChar(p[i]);
        }
    }
}

bool aborted(ProgressMonitor* pm) { return pm && pm->get_Aborted(); }

// The heartbeat check between entries.
bool heartbeatAbort(ProgressMonitor* pm, int heartbeatMs) { return pm && heartbeatMs != 0 && pm->abortCheck(); }

// A subdirectory a level will enter: its shown name, the bytes it was
// listed with when they are known, and its time.
struct ListedDir {
    StringBuffer name;
    StringBuffer listed;
    bool hasListed = false;
    VornFileTime lastModified;
};

// Saves ListPattern, lists every name for the walk, and puts it back.
class ListPatternScope {
public:
    explicit ListPatternScope(Ftp2& e) : m_e(e)
    {
        m_saved.append(e.m_listPattern);
        e.put_ListPatternUtf8("*");
    }
    ~ListPatternScope() { m_e.put_ListPatternUtf8(m_saved.getString()); }
    ListPatternScope(const ListPatternScope&) = delete;
    ListPatternScope& operator=(const ListPatternScope&) = delete;

private:
    Ftp2& m_e;
    StringBuffer m_saved;
};

}  // namespace

#define VN_FTP_PM ProgressMonitorPtr pmp(ev, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0)

void ClsFtp2::syncPatternLists(ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch)
{
    mustMatch.m_ownsObjects = true;
    mustNotMatch.m_ownsObjects = true;
    splitSyncPatterns(m_syncMustMatch, mustMatch);
    splitSyncPatterns(m_syncMustNotMatch, mustNotMatch);
}

void ClsFtp2::splitSyncPatterns(XString& patterns, ExtPtrArraySb& out)
{
    StringBuffer s;
    s.append(patterns.getUtf8());
    ExtPtrArraySb pieces;
    pieces.m_ownsObjects = true;
    s.splitAndTrim(pieces, ';', false, false);
    for (int i = 0; i < pieces.getSize(); ++i) {
        StringBuffer* p = pieces.sbAt(i);
        if (!p || p->getSize() == 0)
            continue;
        StringBuffer* copy = StringBuffer::createNewSB();
        if (!copy)
            return;
        copy->append(*p);
        out.appendSb(copy);
    }
}

const char* ClsFtp2::entryNameRule(const StringBuffer& name)
{
    if (const char* rule = RemoteName::brokenRule(name))
        return rule;
    if (name.containsChar('\r') || name.containsChar('\n'))
        return "holds a line end, which no FTP command can carry";
    return nullptr;
}

const char* ClsFtp2::entryRule(int i) const
{
    const vnFileInfo* e = m_ftp.dirEntry(i);
    if (!e)
        return "is empty";
    if (const char* rule = entryNameRule(e->filename))
        return rule;
    if (!m_ftp.entryReachable(i))
        return "is not text in the listing's charset, and its bytes as listed are not known";
    return nullptr;
}

bool ClsFtp2::plainEntry(int i) const { return entryRule(i) == nullptr; }

bool ClsFtp2::usableEntry(int i, LogBase& log)
{
    const char* rule = entryRule(i);
    if (!rule)
        return true;
    const vnFileInfo* e = m_ftp.dirEntry(i);
    if (e && !(e->isDirectory && (e->filename.equals(".") || e->filename.equals("..")))) {
        StringBuffer listed;
        m_ftp.listedNameOf(i, listed);
        RemoteName::logLeftOut(log, listed, rule);
    }
    return false;
}

bool ClsFtp2::claimLocalName(std::set<std::string>& taken, const StringBuffer& local, int i, LogBase& log)
{
    if (taken.insert(std::string(local.getString(), local.getSize())).second)
        return true;
    StringBuffer listed;
    m_ftp.listedNameOf(i, listed);
    RemoteName::logLeftOut(log, listed, "shows as the name of an entry before it, whose file it would replace");
    ++m_namesTaken;
    return false;
}

bool ClsFtp2::skipBasedOnFilename(StringBuffer& name, ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch,
                                  LogBase&)
{
    if (mustMatch.getSize() > 0 && !vnMatchesAny(name, mustMatch, false))
        return true;
    return mustNotMatch.getSize() > 0 && vnMatchesAny(name, mustNotMatch, false);
}

// ---------------------------------------------------------------- the walker

bool ClsFtp2::skipDownloadOf(int idx, const StringBuffer& name, const char* localPath, int mode, LogBase& log)
{
    bool verbose = log.m_verbose;
    LogContextExitor ctx(log, "decisionLogic", verbose);
    if (verbose)
        log.LogDataSb("remoteFilename", name);
    bool skip = false;
    bool sizesDiffer = false;
    // The entry itself: its shown name may stand for others too.
    VornFileTime remoteTime;
    bool gotRemoteTime = m_ftp.getEntryGmtTime(idx, 0, remoteTime);
    auto noRemoteTime = [&]() {
        skip = true;
        log.LogError("Failed to get last-mod time information");
        log.LogDataSb("filename", name);
    };

    if (mode > 0) {
        XString lp;
        lp.setFromUtf8(localPath);
        bool exists = FileSys::fileExistsUtf8(localPath, nullptr);
        VornFileTime localTime;
        bool gotLocalTime = FileSys::GetFileLastModTimeGmt(lp, localTime, nullptr);
        if (exists) {
            if (mode == 5 || mode == 6) {
                bool ok = false;
                int64_t localSize = FileSys::fileSizeUtf8_64(localPath, nullptr, ok);
                const vnFileInfo* e = m_ftp.dirEntry(idx);
                int64_t remoteSize = e ? e->size : -1;
                if (verbose) {
                    log.LogDataInt64("localFileSize", localSize);
                    log.LogDataInt64("remoteFileSize", remoteSize);
                }
                if (localSize == remoteSize) {
                    if (mode == 5)
                        skip = true;
                }
                else {
                    sizesDiffer = true;
                    if (verbose)
                        log.LogInfo("File sizes are different.");
                }
            }
            else if (mode == 1 || mode == kModeDeleteRemote) {
                skip = true;
                if (verbose)
                    log.LogInfo(mode == 1 ? "Skipping because file exists locally."
                                          : "Not deleting because file exists locally.");
            }
        }
        else if (mode == 3) {
            skip = true;
            if (verbose)
                log.LogInfo("Skipping because file does not exist locally.");
        }
        else if (mode == 1 || mode == 2 || mode == 5 || mode == 6) {
            if (verbose) {
                log.LogInfo("Must download because local file does not exist.");
                log.LogDataSb("fileToDownload", name);
            }
        }
        else if (mode == kModeDeleteRemote && verbose) {
            log.LogInfo("Must delete because local file does not exist.");
            log.LogDataSb("fileToDelete", name);
        }

        if (!skip && gotLocalTime && (mode == 2 || mode == 3 || mode == 6)) {
            if (!gotRemoteTime)
                noRemoteTime();
            else {
                // Whole seconds of UTC, no tolerance: one second later is newer.
                bool newer = VornFileTime::compareFileTimeExact(remoteTime, localTime) > 0;
                if (verbose) {
                    log.LogInfo(newer ? "Must download because file on server is newer."
                                      : "Skipping because file on server is not newer.");
                    log.LogDataSb(newer ? "fileToDownload" : "fileSkipped", name);
                    VornSysTime r, l;
                    remoteTime.toSystemTime_gmt(r);
                    localTime.toSystemTime_gmt(l);
                    log.LogSystemTimeAsLocal("remoteFileDateTime", r);
                    log.LogSystemTimeAsLocal("localFileDateTime", l);
                }
                if (!newer)
                    skip = true;
            }
        }
    }

    if (!skip && m_oldestDate.m_day != 0) {
        if (!gotRemoteTime)
            noRemoteTime();
        else {
            VornSysTime oldest;
            oldest.copyFrom(m_oldestDate);
            VornFileTime oldestFt;
            oldest.toFileTime_gmt(oldestFt);
            if (oldestFt.m_seconds > remoteTime.m_seconds) {
                skip = true;
                if (verbose) {
                    log.LogInfo("Skipping because remote file on server is too old according to SetOldestDate.");
                    log.LogDataSb("fileSkipped", name);
                    VornSysTime r;
                    remoteTime.toSystemTime_gmt(r);
                    log.LogSystemTimeAsLocal("remoteFileDateTime", r);
                }
            }
        }
    }
    return sizesDiffer ? false : skip;
}

bool ClsFtp2::enterRemoteDir(const StringBuffer& name, const StringBuffer* listed, ProgressMonitor* pm, LogBase& log)
{
    StringBuffer cwd;
    if (!m_ftp.pwd(true, cwd, log, pm)) {
        log.LogError("Failed to get current remote directory");
        return false;
    }
    if (aborted(pm))
        return false;
    FtpNamedEntryScope named(m_ftp, "", name, listed);
    if (!m_ftp.changeWorkingDirUtf8(name.getString(), true, log, pm)) {
        log.LogError("Failed to set remote directory");
        log.LogDataSb("dir", name);
        return false;
    }
    return !aborted(pm);
}

bool ClsFtp2::leaveRemoteDir(ProgressMonitor* pm, LogBase& log)
{
    if (!m_ftp.changeWorkingDirUtf8("..", true, log, pm)) {
        log.LogError("Failed to move back up remote directory");
        return false;
    }
    return !aborted(pm);
}

bool ClsFtp2::downloadOneFile(XString& localRoot, const char* relPath, int i, int mode, ProgressMonitor* pm,
                              ProgressEvent* ev, LogBase& log)
{
    StringBuffer name;
    if (!m_ftp.getFilenameUtf8(i, name))
        return false;
    StringBuffer relFile;
    relFile.append(relPath);
    relFile.append(name);
    StringBuffer localPath;
    localPath.append(localRoot.getUtf8());
    localPath.append(relFile);

    if (skipDownloadOf(i, name, localPath.getString(), mode, log))
        return true;
    if (ev) {
        bool skip = false;
        if (mode == kModeDeleteRemote)
            ev->pevFtpVerifyDeleteFile(relFile.getString(), skip);
        else
            ev->pevFtpBeginDownload(relFile.getString(), skip);
        if (skip)
            return true;
    }
    bool ok;
    int64_t bytes = 0;
    bool accessDenied = false;
    {
        // Asked for by its own bytes, whatever else shows as its name.
        FtpNamedEntryScope named(m_ftp, "", i);
        if (mode == kModeDeleteRemote) {
            log.LogDataSb("deleting", name);
            ok = m_ftp.deleteFileUtf8(name.getString(), true, log, pm);
        }
        else {
            XString rp, lp;
            rp.setFromSbUtf8(name);
            lp.setFromSbUtf8(localPath);
            ok = getFile2(rp, lp, true, pm, log, bytes, accessDenied);
        }
    }
    if (ok) {
        m_syncedFiles.append(relFile.getString() + 1);
        m_syncedFiles.appendChar('\n');
    }
    if (aborted(pm))
        return false;
    if (ok) {
        if (mode != kModeDeleteRemote) {
            VornFileTime t;
            if (m_ftp.getEntryGmtTime(i, 0, t)) {
                XString lp;
                lp.setFromSbUtf8(localPath);
                FileSys::setFileTimeGmt(lp, t, nullptr);
            }
            if (ev)
                ev->pevFtpEndDownload(relFile.getString(), bytes);
        }
        return true;
    }
    log.LogError(mode == kModeDeleteRemote ? "Failed to delete file" : "Failed to download file");
    log.LogDataSb("failedPath", relFile);
    if (!accessDenied)
        return false;
    log.LogError("Check access permissions for this file");
    if (ev && mode != kModeDeleteRemote)
        ev->pevFtpEndDownload(relFile.getString(), bytes);
    return true;
}

bool ClsFtp2::downloadDir(XString& localRoot, const char* relPath, int mode, bool recurse, ExtPtrArraySb& mustMatch,
                          ExtPtrArraySb& mustNotMatch, ProgressMonitor* pm, ProgressEvent* ev, StringBuffer& treeXml,
                          LogBase& log)
{
    LogContextExitor ctx(log, "downloadDir");
    m_ftp.m_dirCacheFresh = false;
    int n = get_NumFilesAndDirsPm(pm, true, log);
    if (n < 0) {
        log.LogError("Failed to download directory listing");
        return false;
    }
    if (log.m_verbose) {
        log.LogData("dir", relPath);
        log.LogDataLong("initialCount", n);
    }

    // The local names this level has given out, files and directories.
    std::set<std::string> taken;
    for (int i = 0; i < n; ++i) {
        if (heartbeatAbort(pm, m_heartbeatMs))
            return false;
        vnFileInfo* e = m_ftp.dirEntry(i);
        if (!e || e->isDirectory)
            continue;
        StringBuffer name;
        name.append(e->filename);
        if (e->isSymlink) {
            // Neither fetched nor entered: what it points at is the server's.
            RemoteName::logPassedOver(log, name, "a symbolic link");
            continue;
        }
        if (!usableEntry(i, log) || m_ftp.isFtpDirectory(i, true, log, pm))
            continue;
        if (mode == kModeTreeXml) {
            if (skipBasedOnFilename(name, mustMatch, mustNotMatch, log))
                continue;
            treeXml.append("<file sz=\"");
            treeXml.appendInt64(e->size);
            treeXml.append("\"");
            VornSysTime t;
            if (m_ftp.getEntryLocalSysTime(i, 0, t)) {
                StringBuffer date;
                t.getRfc822String(date);
                treeXml.append(" dt=\"");
                treeXml.append(date);
                treeXml.append("\"");
            }
            treeXml.append(">");
            appendEscaped(name, false, treeXml);
            treeXml.append("</file>");
            continue;
        }
        if (aborted(pm))
            return false;
        if (skipBasedOnFilename(name, mustMatch, mustNotMatch, log) || !claimLocalName(taken, name, i, log))
            continue;
        if (!downloadOneFile(localRoot, relPath, i, mode, pm, ev, log))
            return false;
    }
    if (!recurse)
        return true;

    // Gathered before any descent: entering a subdirectory replaces the
    // listing.
    std::vector<ListedDir> subdirs;
    for (int i = 0; i < n; ++i) {
        vnFileInfo* e = m_ftp.dirEntry(i);
        if (!e || !e->isDirectory || e->isSymlink)
            continue;
        StringBuffer name;
        name.append(e->filename);
        if (!usableEntry(i, log) || skipBasedOnFilename(name, mustMatch, mustNotMatch, log))
            continue;
        if (mode != kModeTreeXml && !claimLocalName(taken, name, i, log))
            continue;
        subdirs.emplace_back();
        ListedDir& d = subdirs.back();
        d.name = name;
        d.hasListed = m_ftp.listedBytesOf(i, d.listed);
        d.lastModified.copyFrom(e->lastModified);
    }
    if (log.m_verbose && !subdirs.empty()) {
        log.LogInfo("---- processing subdirectories ----");
        log.LogDataLong("numSubdirectories", (long)subdirs.size());
    }

    for (ListedDir& sub : subdirs) {
        if (heartbeatAbort(pm, m_heartbeatMs))
            return false;
        StringBuffer& name = sub.name;
        if (log.m_verbose)
            log.LogDataSb("subdir", name);
        treeXml.append("<dir name=\"");
        appendEscaped(name, true, treeXml);
        treeXml.append("\">");
        StringBuffer relDir;
        relDir.append(relPath);
        relDir.append(name);
        StringBuffer localDir;
        localDir.append(localRoot.getUtf8());
        localDir.append(relDir);

        bool skip = false;
        if (ev)
            ev->pevFtpVerifyDownloadDir(relDir.getString(), skip);
        bool lostFound = !skip && relDir.containsSubstring("lost+found");
        if (lostFound)
            RemoteName::logPassedOver(log, name, "a lost+found directory, never entered");
        if (skip || lostFound) {
            treeXml.append("</dir>");
            continue;
        }
        if (mode != kModeTreeXml) {
            LogNull nolog;
            if (!DirAutoCreate::ensureDirUtf8(localDir.getString(), nolog)) {
                log.LogError("Failed to create directory");
                log.LogDataSb("dir", localDir);
                return false;
            }
            XString ld;
            ld.setFromSbUtf8(localDir);
            FileSys::setFileTimeGmt(ld, sub.lastModified, nullptr);
        }
        if (!enterRemoteDir(name, sub.hasListed ? &sub.listed : nullptr, pm, log))
            return false;
        StringBuffer below;
        below.append(relDir);
        below.appendChar('/');
        bool ok = downloadDir(localRoot, below.getString(), mode, true, mustMatch, mustNotMatch, pm, ev, treeXml,
                              log);
        treeXml.append("</dir>");
        if (!ok || aborted(pm))
            return false;
        if (!leaveRemoteDir(pm, log))
            return false;
    }
    return true;
}

bool ClsFtp2::syncLocalTree(XString& localDirPath, int mode, bool recurse, LogBase& log, ProgressMonitor* pm,
                            ProgressEvent* ev)
{
    log.LogDataSb("commandCharset", m_ftp.m_commandCharset);
    log.LogDataSb("dirListingCharset", m_ftp.m_dirListingCharset);
    log.LogDataX("localDirPath", localDirPath);
    log.LogDataLong("mode", mode);
    log.LogDataX("syncMustMatch", m_syncMustMatch);
    log.LogDataX("syncMustNotMatch", m_syncMustNotMatch);
    return downloadTreeInto(localDirPath, mode, recurse, pm, ev, log);
}

bool ClsFtp2::downloadTreeInto(XString& localRoot, int mode, bool recurse, ProgressMonitor* pm, ProgressEvent* ev,
                               LogBase& log)
{
    ExtPtrArraySb mustMatch, mustNotMatch;
    syncPatternLists(mustMatch, mustNotMatch);
    logProgressState(ev, log);
    if (!DirAutoCreate::ensureDirUtf8(localRoot.getUtf8(), log)) {
        log.LogError("Failed to create local root");
        log.LogDataX("localRoot", localRoot);
        return false;
    }
    ListPatternScope scope(m_ftp);
    StringBuffer scratch;
    m_namesTaken = 0;
    if (!downloadDir(localRoot, "/", mode, recurse, mustMatch, mustNotMatch, pm, ev, scratch, log))
        return false;
    if (m_namesTaken > 0) {
        log.LogError("Listed entries were left out because an entry before them has their name (each is named "
                     "above), so the tree was not downloaded whole.");
        log.LogDataLong("numLeftOut", m_namesTaken);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- public methods

bool ClsFtp2::DownloadTree(XString& localRoot, ProgressEvent* ev)
{
    return ftpMethod("DownloadTree", true, false, [&](LogBase& log) {
        VN_FTP_PM;
        m_ftp.resetPerformanceMon(log);
        return downloadTreeInto(localRoot, kModeAll, true, pmp.getPm(), ev, log);
    });
}

bool ClsFtp2::SyncLocalTree(XString& localDirPath, int mode, ProgressEvent* ev)
{
    return ftpMethod("SyncLocalTree", true, true, [&](LogBase& log) {
        m_syncedFiles.clear();
        VN_FTP_PM;
        m_ftp.resetPerformanceMon(log);
        return syncLocalTree(localDirPath, mode, true, log, pmp.getPm(), ev);
    });
}

bool ClsFtp2::SyncLocalDir(XString& localDirPath, int mode, ProgressEvent* ev)
{
    return ftpMethod("SyncLocalDir", true, true, [&](LogBase& log) {
        m_syncedFiles.clear();
        VN_FTP_PM;
        m_ftp.resetPerformanceMon(log);
        return syncLocalTree(localDirPath, mode, false, log, pmp.getPm(), ev);
    });
}

void ClsFtp2::SetOldestDate(VornSysTime& t)
{
    CritSecExitor lock(this);
    m_oldestDate.copyFrom(t);
}

void ClsFtp2::SetOldestDateStr(XString& date)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "SetOldestDateStr");
    VornSysTime t;
    if (t.setFromRfc822String(date.getUtf8(), m_log))
        m_oldestDate.copyFrom(t);
}

bool ClsFtp2::DirTreeXml(XString& out, ProgressEvent* ev)
{
    out.clear();
    return ftpMethod("DirTreeXml", true, false, [&](LogBase& log) {
        logProgressState(ev, log);
        VN_FTP_PM;
        ExtPtrArraySb mustMatch, mustNotMatch;
        syncPatternLists(mustMatch, mustNotMatch);
        StringBuffer xml;
        xml.append("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<dirTree>");
        bool ok;
        {
            ListPatternScope scope(m_ftp);
            XString noLocalRoot;
            ok = downloadDir(noLocalRoot, "/", kModeTreeXml, true, mustMatch, mustNotMatch, pmp.getPm(), ev, xml,
                             log);
        }
        if (!ok)
            return false;
        xml.append("</dirTree>");
        ClsXml* doc = ClsXml::createNewCls();
        if (!doc)
            return false;
        StringBuffer pretty;
        ok = doc->loadXml(xml, true, log) && doc->getXml(false, pretty, log);
        doc->deleteSelf();
        if (ok)
            out.setFromSbUtf8(pretty);
        return ok;
    });
}

bool ClsFtp2::deleteDir(const char* relPath, ProgressMonitor* pm, ProgressEvent* ev, LogBase& log)
{
    m_ftp.m_dirCacheFresh = false;
    int n = get_NumFilesAndDirsPm(pm, true, log);
    if (n < 0)
        return false;

    for (int i = 0; i < n; ++i) {
        vnFileInfo* e = m_ftp.dirEntry(i);
        if (!e || e->isDirectory)
            continue;
        StringBuffer name;
        name.append(e->filename);
        if (!usableEntry(i, log) || m_ftp.isFtpDirectory(i, true, log, pm))
            continue;
        if (aborted(pm))
            return false;
        StringBuffer path;
        path.append(relPath);
        path.append(name);
        bool keep = false;
        if (ev)
            ev->pevFtpVerifyDeleteFile(path.getString(), keep);
        if (keep)
            continue;
        FtpNamedEntryScope named(m_ftp, "", i);
        if (!m_ftp.deleteFileUtf8(name.getString(), true, log, pm)) {
            if (!aborted(pm)) {
                log.LogError("Failed to delete file");
                log.LogDataSb("filename", path);
            }
            return false;
        }
        if (aborted(pm))
            return false;
    }

    // Gathered before any CWD into a subdirectory replaces the listing.
    std::vector<ListedDir> subdirs;
    for (int i = 0; i < n; ++i) {
        vnFileInfo* e = m_ftp.dirEntry(i);
        if (!e || !e->isDirectory || !usableEntry(i, log))
            continue;
        subdirs.emplace_back();
        ListedDir& d = subdirs.back();
        d.name = e->filename;
        d.hasListed = m_ftp.listedBytesOf(i, d.listed);
    }

    for (ListedDir& sub : subdirs) {
        StringBuffer& name = sub.name;
        const StringBuffer* listed = sub.hasListed ? &sub.listed : nullptr;
        StringBuffer path;
        path.append(relPath);
        path.append(name);
        bool keep = false;
        if (ev)
            ev->pevFtpVerifyDeleteDir(path.getString(), keep);
        if (keep)
            continue;
        if (!enterRemoteDir(name, listed, pm, log))
            return false;
        path.appendChar('/');
        if (!deleteDir(path.getString(), pm, ev, log) || aborted(pm))
            return false;
        if (!leaveRemoteDir(pm, log))
            return false;
        // A directory that still holds a kept file stays; that is no failure.
        FtpNamedEntryScope named(m_ftp, "", name, listed);
        m_ftp.removeRemoteDirUtf8(name.getString(), log, pm);
        if (aborted(pm))
            return false;
    }
    return true;
}

bool ClsFtp2::DeleteTree(ProgressEvent* ev)
{
    return ftpMethod("DeleteTree", true, false, [&](LogBase& log) {
        logProgressState(ev, log);
        VN_FTP_PM;
        ListPatternScope scope(m_ftp);
        bool ok = deleteDir("/", pmp.getPm(), ev, log);
        m_ftp.m_dirCacheFresh = false;
        return ok;
    });
}

bool ClsFtp2::SyncDeleteRemote(XString& localRoot, ProgressEvent* ev)
{
    return ftpMethod("SyncDeleteRemote", true, false, [&](LogBase& log) {
        m_syncedFiles.clear();
        logProgressState(ev, log);
        VN_FTP_PM;
        ExtPtrArraySb mustMatch, mustNotMatch;
        syncPatternLists(mustMatch, mustNotMatch);
        if (!DirAutoCreate::ensureDirUtf8(localRoot.getUtf8(), log)) {
            log.LogError("Failed to create local root");
            log.LogDataX("localRoot", localRoot);
            return false;
        }
        ListPatternScope scope(m_ftp);
        StringBuffer scratch;
        return downloadDir(localRoot, "/", kModeDeleteRemote, true, mustMatch, mustNotMatch, pmp.getPm(), ev,
                           scratch, log);
    });
}
