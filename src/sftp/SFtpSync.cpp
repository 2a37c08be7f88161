// SFTP tree synchronisation: a local tree uploaded into a remote directory
// and a remote tree downloaded into a local one (or, in mode 99, remote files
// missing locally removed), by mode and name filters, with the relative
// paths of what was transferred in SyncedFiles. The name filters are those
// of the SCP synchronisation. A name a server lists never leads outside the
// local directory being synchronised.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

#include "core/ExtPtrArraySb.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/ClsDirTree.h"
#include "io/DirAutoCreate.h"
#include "io/FileSys.h"
#include "io/LocalEntry.h"
#include "io/RemoteName.h"
#include "io/VornFileTime.h"
#include "sftp/ClsSFtp.h"
#include "sftp/ClsSFtpDir.h"
#include "sftp/SFtpFileAttr.h"
#include "sftp/ScpSyncRules.h"
#include "ssh/SshMessage.h"

namespace {

// The last part of a "/"-separated path.
void lastPart(const StringBuffer& path, XString& out)
{
    const char* s = path.getString();
    const char* slash = nullptr;
    for (const char* p = s; *p; ++p)
        if (*p == '/')
            slash = p;
    out.setFromUtf8(slash ? slash + 1 : s);
}

void withTrailingSlash(XString& in, StringBuffer& out)
{
    out.setString(in.getUtf8());
    if (out.getSize() && out.lastChar() != '/')
        out.appendChar('/');
}

// What stat says of a local path: 0 missing, 1 a directory, 2 a file, 3
// present but not a readable file or directory.
int localKind(const char* path, int64_t& size, uint32_t& mtime)
{
    struct stat st;
    size = 0;
    mtime = 0;
    if (::stat(path, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? 0 : 3;
    size = st.st_size;
    mtime = (uint32_t)st.st_mtime;
    if (S_ISDIR(st.st_mode))
        return 1;
    if (!S_ISREG(st.st_mode) || ::access(path, R_OK) != 0)
        return 3;
    return 2;
}

}  // namespace

void ClsSFtp::get_SyncMustMatch(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_syncMustMatch);
}

void ClsSFtp::put_SyncMustMatch(XString& v)
{
    CritSecExitor lock(this);
    m_syncMustMatch.copyFromX(v);
}

void ClsSFtp::get_SyncMustNotMatch(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_syncMustNotMatch);
}

void ClsSFtp::put_SyncMustNotMatch(XString& v)
{
    CritSecExitor lock(this);
    m_syncMustNotMatch.copyFromX(v);
}

void ClsSFtp::get_SyncedFiles(XString& out)
{
    CritSecExitor lock(this);
    m_syncedFiles.trim2();
    out.setFromSbUtf8(m_syncedFiles);
}

void ClsSFtp::put_SyncedFiles(XString& v)
{
    CritSecExitor lock(this);
    m_syncedFiles.setString(v.getUtf8());
}

void ClsSFtp::addSynced(const StringBuffer& remotePath, const StringBuffer& remoteBase)
{
    StringBuffer rel(remotePath);
    rel.replaceFirstOccurance(remoteBase.getString(), "");
    if (rel.beginsWith("/"))
        rel.removeChunk(0, 1);
    m_syncedFiles.append(rel);
    m_syncedFiles.appendChar('\n');
}

// ---------------------------------------------------------------- upload

bool ClsSFtp::needToUpload(int mode, XString& remotePath, uint32_t localMtime, int64_t localSize,
                           ProgressMonitor* pm, LogBase& log)
{
    if (mode != 4) {
        bool cached = false;
        SFtpFileAttr* a = fetchAttributes(true, remotePath, true, false, false, cached, pm, log);
        if (!a) {
            if (mode == 3)
                return false;
            if (log.m_verbose)
                log.LogInfo("Uploading because remote file is missing.");
            return true;
        }
        uint32_t remoteMtime = 0;
        a->lastModifiedUnix(remoteMtime);
        int64_t remoteSize = a->m_sizeKnown ? a->m_size : -1;
        if (!cached)
            VornObject::deleteObject(a);
        if (mode == 0)
            return true;
        if ((mode == 2 || mode == 3 || mode == 5) && remoteMtime < localMtime) {
            if (log.m_verbose) {
                log.LogInfo("Uploading because local file is newer.");
                log.LogDataUint32("localFile", localMtime);
                log.LogDataUint32("remoteFile", remoteMtime);
            }
            return true;
        }
        if (mode == 5 && remoteSize != localSize) {
            if (log.m_verbose)
                log.LogInfo("Uploading because of size difference.");
            return true;
        }
        return false;
    }
    bool cached = false;
    SFtpFileAttr* a = fetchAttributes(true, remotePath, true, false, true, cached, pm, log);
    int64_t remoteSize = a && a->m_sizeKnown ? a->m_size : -1;
    if (!cached)
        VornObject::deleteObject(a);
    if (remoteSize < 0) {
        if (log.m_verbose)
            log.LogInfo("Uploading because remote file is missing.");
        return true;
    }
    if (remoteSize != localSize) {
        if (log.m_verbose)
            log.LogInfo("Uploading because of size difference.");
        return true;
    }
    return false;
}

bool ClsSFtp::isRemoteDir(XString& remotePath, ProgressMonitor* pm, LogBase& log)
{
    bool cached = false;
    SFtpFileAttr* a = fetchAttributes(true, remotePath, true, false, false, cached, pm, log);
    // Type 2 is SSH_FILEXFER_TYPE_DIRECTORY (version 3 derives it from the mode).
    const bool dir = a && a->m_type == 2;
    if (!cached)
        VornObject::deleteObject(a);
    return dir;
}

bool ClsSFtp::countUploadTree(XString& localBase, bool recurse, ExtPtrArraySb& mustMatch,
                              ExtPtrArraySb& mustNotMatch, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "getDirTreeSize");
    ClsDirTree* tree = ClsDirTree::createNewCls();
    if (!tree)
        return false;
    tree->put_BaseDir(localBase);
    tree->put_Recurse(recurse);
    int64_t total = 0;
    long files = 0, dirs = 0;
    bool walked = tree->beginIterate(log);
    bool aborted = false;
    while (walked && !tree->get_DoneIterating()) {
        if (pm->abortCheck()) {
            aborted = true;
            break;
        }
        if (tree->get_IsDirectory()) {
            ++dirs;
        }
        else {
            XString rel, name;
            tree->get_RelativePath(rel);
            // A backslash is part of a name, as in the upload below.
            StringBuffer relSb(rel.getUtf8());
            lastPart(relSb, name);
            if (!ScpSyncRules::skipFromMustMatch(name, mustMatch, mustNotMatch)) {
                ++files;
                long long n = tree->get_FileSize64();
                if (n > 0)
                    total += n;
            }
        }
        if (!tree->advancePosition(log))
            break;
    }
    if (tree->get_WalkFailed())
        walked = false;
    tree->decRefCount();
    if (aborted) {
        log.LogError("Aborted by application");
        return false;
    }
    if (!walked) {
        log.LogError("Failed to get summed size of directory tree.");
        log.LogInfo("Continuing without percent-done callbacks.");
        pm->progressReset(0, log);
        return true;
    }
    pm->progressReset(total, log);
    log.LogDataLong("fileCount", files);
    log.LogDataLong("dirCount", dirs);
    log.LogDataInt64("totalSizeInBytes", total);
    log.LogInfo("This is the total size if all files are uploaded.");
    return true;
}

bool ClsSFtp::syncTreeUpload(XString& localBaseDir, XString& remoteBaseDir, int mode, bool recurse,
                             ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "syncTreeUpload");
    ExtPtrArraySb mustMatch, mustNotMatch;
    ScpSyncRules::splitPatterns(m_syncMustMatch, mustMatch);
    ScpSyncRules::splitPatterns(m_syncMustNotMatch, mustNotMatch);
    StringBuffer remoteBase;
    withTrailingSlash(remoteBaseDir, remoteBase);
    XString localBase;
    StringBuffer lb(localBaseDir.getUtf8());
    lb.replaceCharUtf8('\\', '/');
    localBase.setFromSbUtf8(lb);
    static const char* const kModes[] = { "mode 0: Upload all files.", "mode 1: Upload only missing files.",
                                          "mode 2: Upload missing and newer files.",
                                          "mode 3: Upload only newer (already existing) files.",
                                          "mode 4: Upload missing or files with size differences.",
                                          "mode 5: Upload missing, newer, or files with size differences." };
    if (mode >= 0 && mode <= 5)
        log.LogInfo(kModes[mode]);
    else
        mode = 1;
    log.LogBracketed("localBaseDir", localBase.getUtf8());
    log.LogBracketed("remoteBaseDir", remoteBaseDir.getUtf8());
    log.LogDataLong("syncMode", mode);
    log.LogDataLong("recursiveDescend", recurse ? 1 : 0);
    bool statFailed = false;
    if (!FileSys::IsExistingDirectory(localBase, statFailed, nullptr)) {
        log.LogError("Local root directory not accessible. Check to make sure the local directory exists.");
        return false;
    }
    XString h;
    if (!openDir(true, remoteBaseDir, h, pm, log)) {
        log.LogError("The remote base directory does not exist.");
        return false;
    }
    if (!closeHandle(true, h, pm, log)) {
        log.LogError("Failed to close directory handle after test to determine remote base directory existence.");
        return false;
    }
    if (pm && !countUploadTree(localBase, recurse, mustMatch, mustNotMatch, pm, log))
        return false;
    ClsDirTree* tree = ClsDirTree::createNewCls();
    if (!tree)
        return false;
    tree->put_BaseDir(localBase);
    tree->put_Recurse(recurse);
    // Links, FIFOs, devices and sockets come up too, to be named and left out.
    tree->put_IncludeOthers(true);
    bool ok = true;
    int uploaded = 0;
    int leftOut = 0;
    // Directories already named as left out, so the walk's own failure to
    // read them later is not named twice.
    std::set<std::string> leftOutDirs;
    auto leaveOut = [&](XString& path, const char* rule) {
        LocalEntry::logLeftOut(log, path, rule);
        ++leftOut;
    };
    LogNull quiet;
    LogBase& inner = log.m_verbose ? log : quiet;
    if (tree->beginIterate(log)) {
        while (!tree->get_DoneIterating()) {
            if (pm && pm->abortCheck()) {
                log.LogError("Aborted by application");
                ok = false;
                break;
            }
            LogContextExitor ictx(log, "nextFileOrDir", log.m_verbose);
            XString rel, full;
            tree->get_RelativePath(rel);
            tree->get_FullPath(full);
            // The relative path is made of names from the file system: a
            // backslash in one is part of the name, not a separator.
            StringBuffer relSb(rel.getUtf8());
            StringBuffer remoteSb(remoteBase);
            remoteSb.append(relSb);
            XString remotePath;
            remotePath.setFromSbUtf8(remoteSb);
            StringBuffer rule;
            if (tree->get_IsOther()) {
                XString name;
                lastPart(remoteSb, name);
                if (!ScpSyncRules::skipFromMustMatch(name, mustMatch, mustNotMatch) &&
                    LocalEntry::leftOutRule(full.getUtf8(), rule))
                    leaveOut(full, rule.getString());
            }
            else if (tree->get_IsDirectory()) {
                if (recurse) {
                    if (LocalEntry::unreadableRule(full.getUtf8(), true, rule)) {
                        leaveOut(full, rule.getString());
                        leftOutDirs.insert(full.getUtf8());
                    }
                    else {
                        DataBuffer payload;
                        packFilename(remotePath, payload);
                        SshMessage::pack_uint32(0, payload);
                        if (m_protocolVersion >= 4)
                            payload.appendChar(2);
                        if (simpleRequest(FXP_MKDIR, payload, "FXP_MKDIR", pm, inner)) {
                            if (pm)
                                pm->progressInfo("createdRemoteDir", remoteSb.getString());
                            addSynced(remoteSb, remoteBase);
                        }
                        else if (!isRemoteDir(remotePath, pm, inner)) {
                            // Not made, and not there before: a folder
                            // with no files in it would go missing unnamed.
                            leaveOut(full, "was not made by the server, which has no folder of that name");
                        }
                    }
                }
            }
            else {
                XString name;
                lastPart(remoteSb, name);
                if (!ScpSyncRules::skipFromMustMatch(name, mustMatch, mustNotMatch)) {
                    int64_t localSize = 0;
                    uint32_t localMtime = 0;
                    // A file that cannot be read is decided on like any
                    // other and left out only when it was to go up.
                    const int kind = localKind(full.getUtf8(), localSize, localMtime);
                    if (kind == 0) {
                        leaveOut(full, LocalEntry::kindRule(LocalEntry::kMissing));
                    }
                    else if (kind == 1) {
                        log.LogError("Failed to get local file's last-mod date/time.");
                        log.LogDataX("localPath", full);
                        ok = false;
                        break;
                    }
                    else {
                        bool up = needToUpload(mode, remotePath, localMtime, localSize, pm, inner);
                        if (pm && pm->get_Aborted()) {
                            ok = false;
                            break;
                        }
                        if (up && LocalEntry::unreadableRule(full.getUtf8(), false, rule)) {
                            leaveOut(full, rule.getString());
                        }
                        else if (up) {
                            if (pm) {
                                StringBuffer xml("<file localPath=\"");
                                xml.append(full.getUtf8());
                                xml.append("\" remotePath=\"");
                                xml.append(remoteSb);
                                xml.append("\" />");
                                pm->progressInfo("syncUploadFile", xml.getString());
                            }
                            unsigned refused = 0;
                            if (!uploadFileByName(remotePath, full, true, pm, log, &refused)) {
                                // A server that answered the open with a
                                // refusal takes the rest; a lost channel
                                // ends the walk.
                                if (refused == 0 || (pm && pm->get_Aborted())) {
                                    ok = false;
                                    break;
                                }
                                StringBuffer why("was refused by the server (status ");
                                why.appendInt64(static_cast<long long>(refused));
                                why.append(")");
                                leaveOut(full, why.getString());
                            }
                            else {
                                addSynced(remoteSb, remoteBase);
                                ++uploaded;
                                SFtpFileAttr attr;
                                if (m_protocolVersion < 4) {
                                    attr.m_flags = SFtpFileAttr::kAcModTime;
                                    attr.m_atime32 = attr.m_mtime32 = localMtime;
                                }
                                else {
                                    attr.m_flags = SFtpFileAttr::kModifyTime;
                                    attr.setFromUnix(32, localMtime);
                                }
                                if (!setAttributes(remotePath, false, attr, nullptr, log)) {
                                    ok = false;
                                    break;
                                }
                            }
                        }
                        else if (pm && localSize > 0) {
                            // A file left as it is still counts toward percent-done.
                            pm->consumeProgressNoAbort(localSize, log);
                        }
                    }
                }
            }
            if (!tree->advancePosition(log))
                break;
        }
    }
    if (tree->get_WalkFailed())
        ok = false;
    for (int i = 0; i < tree->get_NumUnreadableDirs(); ++i) {
        XString dir;
        tree->get_UnreadableDir(i, dir);
        if (!leftOutDirs.count(dir.getUtf8()))
            leaveOut(dir, "cannot be read: it could not be opened during the walk");
    }
    tree->decRefCount();
    if (leftOut > 0) {
        LocalEntry::logIncomplete(log, leftOut);
        ok = false;
    }
    log.LogDataLong("numFilesUploaded", uploaded);
    return ok;
}

// ---------------------------------------------------------------- download

bool ClsSFtp::syncOneFileOrDir(StringBuffer& remoteBase, ClsSFtpFile& entry, StringBuffer& remoteDir,
                               StringBuffer& localDir, ExtPtrArraySb& remoteStack, ExtPtrArraySb& localStack,
                               int mode, bool recurse, ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch,
                               ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "syncOneFileOrDir", log.m_verbose);
    XString name;
    entry.get_Filename(name);
    StringBuffer n(name.getUtf8());
    bool isDir = entry.get_IsDirectory();
    // A name never leads outside the local directory; the directory's own
    // "." and ".." (listed with IncludeDotDirs) are no entries to sync.
    if (const char* rule = RemoteName::brokenRule(n)) {
        if (!(isDir && (n.equals(".") || n.equals(".."))))
            RemoteName::logLeftOut(log, n, rule);
        return true;
    }
    if (entry.get_IsSymLink()) {
        RemoteName::logPassedOver(log, n, "a symbolic link");
        return true;
    }
    if (!entry.get_IsRegular() && !isDir) {
        XString type;
        entry.get_FileType(type);
        StringBuffer why("not a regular file or directory: ");
        why.append(type.getUtf8());
        RemoteName::logPassedOver(log, n, why.getString());
        return true;
    }
    if (entry.get_IsSparse()) {
        RemoteName::logPassedOver(log, n, "marked sparse");
        return true;
    }
    if (!isDir && ScpSyncRules::skipFromMustMatch(name, mustMatch, mustNotMatch))
        return true;
    StringBuffer localPath(localDir);
    localPath.appendChar('/');
    localPath.append(n);
    StringBuffer remotePath(remoteDir);
    if (remotePath.lastChar() != '/' && remotePath.lastChar() != '\\')
        remotePath.appendChar('/');
    remotePath.append(n);
    int64_t localSize = 0;
    uint32_t localMtime = 0;
    int kind = localKind(localPath.getString(), localSize, localMtime);
    if (isDir) {
        if (kind == 1) {
            if (recurse) {
                remoteStack.appendString(remotePath.getString());
                localStack.appendString(localPath.getString());
            }
            return true;
        }
        if (kind == 0) {
            if (recurse) {
                remoteStack.appendString(remotePath.getString());
                localStack.appendString(localPath.getString());
            }
            if (pm)
                pm->progressInfo("syncCreateLocalDir", localPath.getString());
            if (!DirAutoCreate::ensureDirUtf8(localPath.getString(), log))
                return false;
            addSynced(remotePath, remoteBase);
            return true;
        }
        log.LogError("A local path of a remote directory is not a directory.");
        log.LogDataSb("localPath", localPath);
        return true;
    }
    const char* why = nullptr;
    if (kind == 3 || kind == 1) {
        // Present but not a readable file: left alone, also in mode 99.
        log.LogInfo("Local path exists but cannot be read as a file; skipped.");
        log.LogDataSb("localPath", localPath);
        return true;
    }
    if (kind == 2) {
        if (mode == 0)
            why = "syncDownload.all";
        else if (mode == 1 || mode == 99)
            return true;
        else if ((mode == 5 || mode == 6) && localSize != entry.get_Size64())
            why = "syncDownload.sizeDiff";
        else if ((mode == 2 || mode == 3 || mode == 6) && entry.unixTime(32) > localMtime)
            why = "syncDownload.newer";
        else
            return true;
    }
    else {
        if (mode == 99) {
            if (pm)
                pm->progressInfo("syncDeleteRemoteFile", remotePath.getString());
            XString rp;
            rp.setFromSbUtf8(remotePath);
            DataBuffer payload;
            packFilename(rp, payload);
            if (!simpleRequest(FXP_REMOVE, payload, "FXP_REMOVE", pm, log))
                return false;
            addSynced(remotePath, remoteBase);
            return true;
        }
        if (mode == 3)
            return true;
        why = mode == 0 ? "syncDownload.all" : "syncDownload.nonExist";
    }
    if (pm)
        pm->progressInfo(why, remotePath.getString());
    XString rp, lp;
    rp.setFromSbUtf8(remotePath);
    lp.setFromSbUtf8(localPath);
    if (!downloadFileByName(true, rp, lp, false, nullptr, log))
        return false;
    addSynced(remotePath, remoteBase);
    return true;
}

bool ClsSFtp::syncDirDownload(StringBuffer& remoteBase, StringBuffer& remoteDir, StringBuffer& localDir,
                              ExtPtrArraySb& remoteStack, ExtPtrArraySb& localStack, int mode, bool recurse,
                              ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch, ProgressMonitor* pm,
                              LogBase& log)
{
    LogContextExitor ctx(log, "syncDirDownload");
    if (pm)
        pm->progressInfo("syncRemoteDir", remoteDir.getString());
    if (!DirAutoCreate::ensureDirUtf8(localDir.getString(), log)) {
        log.LogDataSb("localDir", localDir);
        log.LogError("Failed to create local directory.");
        return false;
    }
    XString rd, h;
    rd.setFromSbUtf8(remoteDir);
    if (!openDir(true, rd, h, pm, log)) {
        log.LogDataSb("remoteDir", remoteDir);
        log.LogError("Failed to open the remote directory.");
        return false;
    }
    ClsSFtpDir* dir = readDir(true, h, pm, log);
    if (!dir) {
        log.LogDataSb("remoteDir", remoteDir);
        log.LogError("Failed to read the remote directory.");
        return false;
    }
    bool ok = true;
    for (int i = 0; ok && i < dir->get_NumFilesAndDirs(); ++i) {
        ClsSFtpFile* f = dir->GetFileObject(i);
        if (!f)
            continue;
        ok = syncOneFileOrDir(remoteBase, *f, remoteDir, localDir, remoteStack, localStack, mode, recurse,
                              mustMatch, mustNotMatch, pm, log);
        f->decRefCount();
    }
    dir->decRefCount();
    if (ok && !closeHandle(true, h, pm, log)) {
        log.LogError("Failed to close remote directory handle.");
        ok = false;
    }
    return ok;
}

bool ClsSFtp::syncTreeDownload(XString& remoteBaseDir, XString& localBaseDir, int mode, bool recurse,
                               ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "syncTreeDownload");
    ExtPtrArraySb mustMatch, mustNotMatch;
    ScpSyncRules::splitPatterns(m_syncMustMatch, mustMatch);
    ScpSyncRules::splitPatterns(m_syncMustNotMatch, mustNotMatch);
    StringBuffer remoteBase;
    withTrailingSlash(remoteBaseDir, remoteBase);
    StringBuffer localBase(localBaseDir.getUtf8());
    localBase.replaceCharUtf8('\\', '/');
    const char* line = nullptr;
    switch (mode) {
        case 0: line = "mode 0: Download all files."; break;
        case 1: line = "mode 1: Download only missing files."; break;
        case 2: line = "mode 2: Download missing and newer files."; break;
        case 3: line = "mode 3: Download only newer (already existing) files."; break;
        case 5: line = "mode 5: Download missing or files with size differences."; break;
        case 6: line = "mode 6: Download missing, newer, or files with size differences."; break;
        case 99: line = "mode 99: Do not download files, but instead delete remote files that do not exist locally."; break;
        default: break;
    }
    if (!line) {
        log.LogError("Not a valid mode");
        log.LogDataLong("syncMode", mode);
        return false;
    }
    log.LogInfo(line);
    log.LogBracketed("localBaseDir", localBase.getString());
    log.LogBracketed("remoteBaseDir", remoteBaseDir.getUtf8());
    log.LogDataLong("syncMode", mode);
    log.LogDataLong("recursiveDescend", recurse ? 1 : 0);
    if (!DirAutoCreate::ensureDirUtf8(localBase.getString(), log)) {
        log.LogDataSb("localDir", localBase);
        log.LogError("Failed to create local root directory.");
        return false;
    }
    ExtPtrArraySb remoteStack, localStack;
    remoteStack.m_ownsObjects = true;
    localStack.m_ownsObjects = true;
    remoteStack.appendString(remoteBaseDir.getUtf8());
    localStack.appendString(localBase.getString());
    XString r, l;
    while (remoteStack.popX(r) && localStack.popX(l)) {
        StringBuffer rd(r.getUtf8()), ld(l.getUtf8());
        if (!syncDirDownload(remoteBase, rd, ld, remoteStack, localStack, mode, recurse, mustMatch, mustNotMatch,
                             pm, log))
            return false;
    }
    return true;
}

bool ClsSFtp::SyncTreeUpload(XString& localBaseDir, XString& remoteBaseDir, int mode, bool recurse,
                             ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("SyncTreeUpload");
    m_syncedFiles.clear();
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    bool ok = syncTreeUpload(localBaseDir, remoteBaseDir, mode, recurse, pm.getPm(), log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsSFtp::SyncTreeDownload(XString& remoteBaseDir, XString& localBaseDir, int mode, bool recurse,
                               ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("SyncTreeDownload");
    m_syncedFiles.clear();
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    bool ok = syncTreeDownload(remoteBaseDir, localBaseDir, mode, recurse, pm.getPm(), log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}
