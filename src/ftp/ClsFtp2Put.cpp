// Uploading a local tree into the current remote directory and keeping the
// remote tree in step with it, previewing that, writing the same work down
// as an upload plan, and carrying a plan out later with a log of the lines
// done, so that a rerun resumes where the last one stopped.
//
// A plan is text of CR LF lines: "c,<remote dir>" (CWD), "d,<remote dir>"
// (MKD, its failure ignored) and "p,<local path>,<remote name>" (upload into
// the current remote directory), with "," inside the two last fields
// written as "\,".
#include "ftp/ClsFtp2.h"

#include "core/ExtPtrArraySb.h"
#include "core/HashMap.h"
#include <cstring>

#include "core/Psdk.h"
#include "frame/LogBase.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitor.h"
#include "ftp/FtpTransferOutput.h"
#include "io/FileSys.h"
#include "io/LocalEntry.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"
#include "io/vnFileInfo.h"
#include "io/vnFileList.h"
#include "io/vnFileList2.h"

namespace {

void withSlash(StringBuffer& s)
{
    if (!s.endsWith("/"))
        s.appendChar('/');
}

void escapeCommas(const StringBuffer& in, StringBuffer& out)
{
    out.append(in);
    out.replaceAllOccurances(",", "\\,");
}

// The remote directory of a local one: the base directory and the local
// path below the root, without a trailing "/" unless that is all.
void remoteDirOf(const StringBuffer& baseNoSlash, const StringBuffer& rootNoDrive, const StringBuffer& localDir,
                 StringBuffer& out)
{
    StringBuffer local;
    local.append(localDir);
    if (local.getSize() >= 2 && local.getString()[1] == ':')
        local.removeChunk(0, 2);
    out.clear();
    out.append(baseNoSlash);
    out.appendChar('/');
    if (local.beginsWith(rootNoDrive.getString()))
        out.append(local.getString() + rootNoDrive.getSize());
    else
        out.append(local);
    while (out.getSize() > 1 && out.endsWith("/"))
        out.shorten(1);
}

const char* kModeLines[6] = {"mode 0: Upload all files.",
                             "mode 1: Upload only missing files.",
                             "mode 2: Upload missing and newer files.",
                             "mode 3: Upload only newer (already existing) files.",
                             "mode 4: Upload missing or files with size differences.",
                             "mode 5: Upload missing, newer, or files with size differences."};

}  // namespace

bool ClsFtp2::uploadRetryingReset(const char* remoteName, const char* localPath, const char* retryCtx, int& status,
                                  ProgressMonitor* pm, LogBase& log)
{
    bool peerReset = false;
    status = 0;
    if (m_ftp.uploadFromLocalFile(remoteName, localPath, *this, true, peerReset, status, pm, log))
        return true;
    if (!peerReset)
        return false;
    LogContextExitor ctx(log, retryCtx);
    Psdk::sleepMs(200);
    peerReset = false;
    return m_ftp.uploadFromLocalFile(remoteName, localPath, *this, true, peerReset, status, pm, log);
}

ClsFtp2::WalkedPut ClsFtp2::putWalkedFile(const StringBuffer& localPath, const StringBuffer& name,
                                          const char* retryCtx, ProgressMonitor* pm, LogBase& log)
{
    if (const char* rule = LocalEntry::ftpNameRule(name.getString(), name.getSize())) {
        LocalEntry::logLeftOut(log, localPath, rule);
        return kPutLeftOut;
    }
    StringBuffer rule;
    if (LocalEntry::unreadableRule(localPath.getString(), false, rule)) {
        LocalEntry::logLeftOut(log, localPath, rule.getString());
        return kPutLeftOut;
    }
    FtpNamedEntryScope named(m_ftp, name);
    int status = 0;
    if (uploadRetryingReset(name.getString(), localPath.getString(), retryCtx, status, pm, log))
        return kPutSent;
    // The server refused this file (its name, its place): the rest may go.
    if (status == 550 || status == 553) {
        StringBuffer why("was refused by the server (reply ");
        why.append(status);
        why.append(")");
        LocalEntry::logLeftOut(log, localPath, why.getString());
        return kPutRefused;
    }
    return kPutStop;
}

void ClsFtp2::logLeftOutPaths(ExtPtrArraySb& paths, int& leftOut, LogBase& log)
{
    StringBuffer rule;
    for (int i = 0; i < paths.getSize(); ++i) {
        const StringBuffer* p = paths.sbAt(i);
        if (!p || !LocalEntry::leftOutRule(p->getString(), rule))
            continue;
        LocalEntry::logLeftOut(log, *p, rule.getString());
        ++leftOut;
    }
}

// ---------------------------------------------------------------- the walker

namespace {

// Whether a local file is to be uploaded, by the listing of its remote
// directory (modes 1 to 5).
bool uploadWanted(Ftp2& e, const StringBuffer& name, const StringBuffer& localPath, int mode,
                  VornSysTime& oldestDate, LogBase& log)
{
    bool verbose = log.m_verbose;
    int idx = e.findFilenameUtf8(name.getString(), true);
    if (idx < 0) {
        if (verbose)
            log.LogInfo("remote file does not yet exist.");
        return mode != 3;
    }
    if (mode == 1)
        return false;
    vnFileInfo* entry = e.dirEntry(idx);
    bool dateSkip = false;
    if (mode == 2 || mode == 3 || mode == 5) {
        XString lp;
        lp.setFromSbUtf8(localPath);
        VornFileTime local;
        if (!entry) {
            log.LogError("Failed to get remote last-mod time.");
            log.LogDataSb("filename", name);
            dateSkip = true;
        }
        else if (!FileSys::GetFileLastModTimeGmt(lp, local, nullptr)) {
            log.LogError("Failed to get local last-mod time.");
            log.LogDataSb("localPath", localPath);
            dateSkip = true;
        }
        else {
            VornFileTime remote;
            remote.copyFrom(entry->lastModified);
            // The listing's precision decides how much of the local time counts.
            if (!remote.m_timeOfDayKnown || !remote.m_secondsKnown) {
                VornSysTime t;
                local.toSystemTime_gmt(t);
                if (!remote.m_timeOfDayKnown) {
                    if (verbose)
                        log.LogInfo("No remote date/time available.");
                    t.m_hour = t.m_minute = 0;
                }
                t.m_second = 0;
                t.m_isLocal = false;
                t.toFileTime_gmt(local);
            }
            if (VornFileTime::compareFileTimeExact(local, remote) <= 0) {
                if (verbose)
                    log.LogInfo("File is older and will not upload.");
                dateSkip = true;
            }
            if (oldestDate.m_day != 0) {
                VornSysTime o;
                o.copyFrom(oldestDate);
                VornFileTime oft;
                o.toFileTime_gmt(oft);
                if (oft.m_seconds > local.m_seconds) {
                    if (verbose)
                        log.LogInfo("File is tool old to upload.");
                    dateSkip = true;
                }
            }
        }
    }
    bool sameSize = false;
    if (mode == 4 || mode == 5) {
        bool ok = false;
        int64_t localSize = FileSys::fileSizeUtf8_64(localPath.getString(), nullptr, ok);
        if (ok) {
            if (!entry) {
                log.LogError("Failed to get remote file size.");
                log.LogDataSb("remotePath", name);
                sameSize = true;
            }
            else {
                sameSize = entry->size == localSize;
                if (!sameSize && verbose)
                    log.LogInfo("remote file has a different size.");
            }
        }
    }
    if ((mode == 2 || mode == 3) && dateSkip)
        return false;
    if (mode == 4 && sameSize)
        return false;
    if (mode == 5 && sameSize && dateSkip)
        return false;
    return true;
}

}  // namespace

bool ClsFtp2::putTree2(XString& localRootDir, XString& planOut, bool planOnly, int mode, bool previewOnly,
                       bool recurse, int& leftOut, ProgressEvent* ev, LogBase& log)
{
    LogContextExitor ctx(log, "putTree2");
    log.LogDataX("localRootDir", localRootDir);
    ExtPtrArraySb mustMatch, mustNotMatch;
    syncPatternLists(mustMatch, mustNotMatch);
    logProgressState(ev, log);
    if (mode >= 0 && mode <= 5)
        log.LogInfo(kModeLines[mode]);
    if ((mode == 4 || mode == 5) && !m_ftp.m_binaryMode) {
        log.LogInfo("Warning: The current transfer mode is ASCII.");
        log.LogInfo("Synchronized files may still be different in size because of possible line-ending changes "
                    "caused by this transfer mode.");
    }
    m_ftp.resetPerformanceMon(log);
    bool relative = m_ftp.m_greeting.containsSubstring("WS_FTP");
    if (relative)
        log.LogInfo("Detected WS_FTP server, using relative paths..");
    checkHttpProxyPassive(log);
    m_syncPreview.clear();
    log.LogDataLong("PlanOnly", planOnly ? 1 : 0);
    log.LogDataLong("Mode", mode);
    log.LogDataLong("PreviewOnly", previewOnly ? 1 : 0);
    log.LogDataLong("RecursiveDescend", recurse ? 1 : 0);
    StringBuffer savedPattern;
    savedPattern.append(m_ftp.m_listPattern);
    planOut.clear();

    ProgressMonitorPtr pmp;
    if (ev) {
        long long total = 0;
        unsigned numFiles = 0, numDirs = 0;
        bool abortedSum = false;
        if (_vnFileList::treeSize(localRootDir, recurse, mustMatch, mustNotMatch, total, numFiles, numDirs, ev,
                                  (unsigned)m_heartbeatMs, abortedSum, log)) {
            pmp.newPm(ev, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, total);
            log.LogDataLong("FileCount", (long)numFiles);
            log.LogDataLong("DirCount", (long)numDirs);
            log.LogDataInt64("TotalSizeInBytes", total);
        }
        else if (abortedSum) {
            log.LogError("Aborted by application");
            return false;
        }
        else
            log.LogError("Failed to get summed size of directory tree.");
    }
    ProgressMonitor* pm = pmp.getPm();

    bool undecided = false;
    if (!FileSys::fileExistsX(localRootDir, undecided, nullptr)) {
        log.LogError("Directory not accessible. Check to make sure the local directory exists.");
        log.LogBracketed("dir", localRootDir.getUtf8());
        return false;
    }
    StringBuffer root;
    root.append(localRootDir.getUtf8());
    root.trim2();
    root.replaceAllOccurances("\\", "/");
    withSlash(root);
    StringBuffer rootNoDrive;
    rootNoDrive.append(root);
    if (rootNoDrive.getSize() >= 2 && rootNoDrive.getString()[1] == ':')
        rootNoDrive.removeChunk(0, 2);
    log.LogDataSb("rootDir", root);

    StringBuffer base;
    if (!m_ftp.pwd(false, base, log, pm))
        return false;
    log.LogDataSb("remoteBaseDir", base);
    log.LogDataSb("initialCurrentRemoteDir", base);
    StringBuffer baseSlash, baseNoSlash;
    baseSlash.append(base);
    withSlash(baseSlash);
    baseNoSlash.append(baseSlash);
    baseNoSlash.shorten(1);
    StringBuffer current;
    current.append(baseSlash);

    StringBuffer plan;
    ExtPtrArraySb stack;
    stack.m_ownsObjects = true;
    StringBuffer* first = StringBuffer::createNewSB();
    if (!first)
        return false;
    first->append(root);
    stack.appendSb(first);
    bool ok = true;

    while (ok && stack.getSize() > 0) {
        StringBuffer localDir;
        stack.getStringSb(stack.getSize() - 1, localDir);
        VornObject* popped = stack.pop();
        if (popped)
            VornObject::deleteObject(popped);

        StringBuffer remoteDir;
        if (localDir.equals(root.getString()))
            remoteDir.append(base);
        else
            remoteDirOf(baseNoSlash, rootNoDrive, localDir, remoteDir);

        bool skip = false;
        if (planOnly) {
            if (ev)
                ev->pevFtpVerifyUploadDir(localDir.getString(), skip);
            if (skip)
                continue;
            plan.append("c,");
            plan.append(remoteDir);
            plan.append("\r\n");
        }
        else {
            if (ev)
                ev->pevFtpVerifyUploadDir(remoteDir.getString(), skip);
            if (skip)
                continue;
            StringBuffer target;
            target.append(remoteDir);
            withSlash(target);
            if (!target.equals(current.getString())) {
                // A path that is not UTF-8 text goes out as its bytes.
                FtpNamedEntryScope named(m_ftp, remoteDir);
                bool cwdOk;
                int cwdReply = 0;
                if (!relative)
                    cwdOk = m_ftp.changeWorkingDirUtf8(remoteDir.getString(), true, log, pm, &cwdReply);
                else if (target.beginsWith(current.getString()))
                    cwdOk = m_ftp.changeWorkingDirUtf8(remoteDir.getString() + current.getSize(), true, log, pm,
                                                       &cwdReply);
                else {
                    if (!m_ftp.changeWorkingDirUtf8(base.getString(), true, log, pm)) {
                        log.LogError("ChangeRemoteDir failed (1)");
                        log.LogDataSb("dir", remoteDir);
                        ok = false;
                        break;
                    }
                    current.setString(baseSlash);
                    const char* rest = remoteDir.getString() + baseSlash.getSize();
                    cwdOk = remoteDir.getSize() <= baseSlash.getSize() ||
                            m_ftp.changeWorkingDirUtf8(rest, true, log, pm, &cwdReply);
                }
                // A subdirectory the server answered with a refusal was not
                // made (its MKD went unlogged: one that exists fails too):
                // it and what lies below it are left out, the rest goes.
                if (!cwdOk && !localDir.equals(root.getString()) && cwdReply >= 500 && cwdReply < 600) {
                    StringBuffer why("was not made by the server, or cannot be entered (reply ");
                    why.append(cwdReply);
                    why.append(")");
                    StringBuffer shown(localDir);
                    shown.shorten(1);
                    LocalEntry::logLeftOut(log, shown, why.getString());
                    ++leftOut;
                    continue;
                }
                if (!cwdOk) {
                    log.LogError("ChangeRemoteDir failed (2)");
                    log.LogDataSb("dir", remoteDir);
                    StringBuffer now;
                    if (m_ftp.pwd(true, now, log, pm))
                        log.LogDataSb("currentRemoteDir", now);
                    ok = false;
                    break;
                }
                current.setString(target);
            }
            if (mode != 0) {
                m_ftp.put_ListPatternUtf8("*");
                if (get_NumFilesAndDirsPm(pm, true, log) < 0) {
                    ok = false;
                    break;
                }
            }
        }

        XString ldir;
        ldir.setFromSbUtf8(localDir);
        XString star;
        star.setFromUtf8("*");
        ExtPtrArraySb files, others;
        files.m_ownsObjects = true;
        others.m_ownsObjects = true;
        if (!_vnFileList2::getFilesInDirectory(ldir, star, mustMatch, mustNotMatch, files, others, log)) {
            StringBuffer rule;
            LocalEntry::unreadableRule(localDir.getString(), true, rule);
            LocalEntry::logLeftOut(log, localDir, rule.getSize() ? rule.getString() : "cannot be read");
            ++leftOut;
            continue;
        }
        logLeftOutPaths(others, leftOut, log);
        for (int i = 0; ok && i < files.getSize(); ++i) {
            // The path as the directory gave it: a backslash in a name is
            // part of the name.
            StringBuffer localPath;
            localPath.append(*files.sbAt(i));
            StringBuffer name;
            const char* slash = std::strrchr(localPath.getString(), '/');
            name.append(slash ? slash + 1 : localPath.getString());
            if (log.m_verbose)
                log.LogDataSb("remotePath", name);
            // A name no command line carries is left out whatever the mode.
            if (const char* rule = LocalEntry::ftpNameRule(name.getString(), name.getSize())) {
                LocalEntry::logLeftOut(log, localPath, rule);
                ++leftOut;
                continue;
            }
            if (planOnly) {
                StringBuffer rule;
                const char* why = LocalEntry::unreadableRule(localPath.getString(), false, rule);
                if (why) {
                    LocalEntry::logLeftOut(log, localPath, why);
                    ++leftOut;
                    continue;
                }
                StringBuffer lpEsc, nameEsc;
                escapeCommas(localPath, lpEsc);
                escapeCommas(name, nameEsc);
                bool skipFile = false;
                if (ev)
                    ev->pevFtpBeginUpload(lpEsc.getString(), skipFile);
                if (skipFile)
                    continue;
                plan.append("p,");
                plan.append(lpEsc);
                plan.appendChar(',');
                plan.append(nameEsc);
                plan.append("\r\n");
                continue;
            }
            if (mode >= 1 && mode <= 5 && !uploadWanted(m_ftp, name, localPath, mode, m_oldestDate, log))
                continue;
            bool skipFile = false;
            if (ev)
                ev->pevFtpBeginUpload(localPath.getString(), skipFile);
            if (skipFile)
                continue;
            LogContextExitor fctx(log, "putFile");
            log.LogDataSb("localFilepath", localPath);
            log.LogDataSb("remoteFilepath", name);
            int64_t sent = 0;
            if (previewOnly) {
                m_syncPreview.appendUtf8(localPath.getString());
                m_syncPreview.appendUtf8("\r\n");
            }
            else {
                if (!m_ftp.ensureCorrectMode(log, pm)) {
                    ok = false;
                    break;
                }
                m_ftp.m_asyncBytesSent64 = 0;
                WalkedPut put = putWalkedFile(localPath, name, "retry_upload", pm, log);
                if (put == kPutLeftOut || put == kPutRefused) {
                    ++leftOut;
                    continue;
                }
                if (put == kPutStop) {
                    ok = false;
                    break;
                }
                sent = m_ftp.m_asyncBytesSent64.load();
                StringBuffer rel;
                rel.append(localPath);
                rel.replaceFirstOccurance(localRootDir.getUtf8(), "");
                if (rel.beginsWith("/"))
                    rel.removeChunk(0, 1);
                m_syncedFiles.append(rel);
                m_syncedFiles.appendChar('\n');
            }
            if (ev) {
                if (log.m_verbose)
                    log.LogDataInt64("thisFileNumBytesSent", sent);
                ev->pevFtpEndUpload(localPath.getString(), sent);
            }
        }
        if (!ok || !recurse)
            continue;

        ExtPtrArraySb dirs;
        dirs.m_ownsObjects = true;
        _vnFileList2::getDirsInDirectory(ldir, star, dirs, log);
        for (int i = 0; ok && i < dirs.getSize(); ++i) {
            StringBuffer* sub = StringBuffer::createNewSB();
            if (!sub) {
                ok = false;
                break;
            }
            sub->append(*dirs.sbAt(i));
            // A subdirectory that no command line can name, or that cannot
            // be listed, is left out before anything is made for it.
            const char* slash = std::strrchr(sub->getString(), '/');
            const char* subName = slash ? slash + 1 : sub->getString();
            StringBuffer rule;
            const char* why = LocalEntry::ftpNameRule(subName, std::strlen(subName));
            if (!why)
                why = LocalEntry::unreadableRule(sub->getString(), true, rule);
            if (why) {
                LocalEntry::logLeftOut(log, *sub, why);
                ++leftOut;
                StringBuffer::deleteSb(sub);
                continue;
            }
            withSlash(*sub);
            stack.appendSb(sub);
            StringBuffer remoteSub;
            remoteDirOf(baseNoSlash, rootNoDrive, *sub, remoteSub);
            bool skipDir = false;
            if (planOnly) {
                if (ev)
                    ev->pevFtpVerifyUploadDir(sub->getString(), skipDir);
                if (!skipDir) {
                    plan.append("d,");
                    plan.append(remoteSub);
                    plan.append("\r\n");
                }
                continue;
            }
            if (ev)
                ev->pevFtpVerifyUploadDir(remoteSub.getString(), skipDir);
            if (skipDir)
                continue;
            LogNull nolog;
            FtpNamedEntryScope named(m_ftp, remoteSub);
            if (!relative) {
                m_ftp.createRemoteDirUtf8(remoteSub.getString(), nolog, pm);
                continue;
            }
            if (!remoteSub.beginsWith(current.getString())) {
                log.LogInfo("----- CANNOT create remote dir -----");
                log.LogDataSb("sbCurrentRemoteDir", current);
                log.LogDataSb("sbC", remoteSub);
                ok = false;
                break;
            }
            const char* rest = remoteSub.getString() + current.getSize();
            if (*rest == 0) {
                log.LogInfo("----- create remote dir??? -----");
                log.LogDataSb("sbCurrentRemoteDir", current);
                log.LogDataSb("sbC", remoteSub);
                continue;
            }
            m_ftp.createRemoteDirUtf8(rest, nolog, pm);
        }
    }

    planOut.appendUtf8(plan.getString());
    if (!relative) {
        log.LogDataSb("originalDir", base);
        m_ftp.changeWorkingDirUtf8(base.getString(), true, log, pm);
    }
    if (ok && pm)
        pm->consumeRemaining(log);
    m_ftp.put_ListPatternUtf8(savedPattern.getString());
    return ok;
}

// ---------------------------------------------------------------- public methods

namespace {

// A walk that left entries out did not send the tree it was given.
bool wholeTree(int leftOut, LogBase& log)
{
    if (leftOut == 0)
        return true;
    LocalEntry::logIncomplete(log, leftOut);
    return false;
}

}  // namespace

bool ClsFtp2::PutTree(XString& localRootDir, ProgressEvent* ev)
{
    return ftpMethod("PutTree", true, true, [&](LogBase& log) {
        m_syncedFiles.clear();
        XString plan;
        int leftOut = 0;
        return putTree2(localRootDir, plan, false, 0, false, true, leftOut, ev, log) && wholeTree(leftOut, log);
    });
}

bool ClsFtp2::SyncRemoteTree(XString& localRootDir, int mode, ProgressEvent* ev)
{
    return ftpMethod("SyncRemoteTree", true, true, [&](LogBase& log) {
        m_syncedFiles.clear();
        XString plan;
        int leftOut = 0;
        return putTree2(localRootDir, plan, false, mode, false, true, leftOut, ev, log) && wholeTree(leftOut, log);
    });
}

bool ClsFtp2::SyncRemoteTree2(XString& localRootDir, int mode, bool bDescend, bool bPreviewOnly, ProgressEvent* ev)
{
    return ftpMethod("SyncRemoteTree2", true, true, [&](LogBase& log) {
        m_syncedFiles.clear();
        XString plan;
        int leftOut = 0;
        return putTree2(localRootDir, plan, false, mode, bPreviewOnly, bDescend, leftOut, ev, log) &&
               wholeTree(leftOut, log);
    });
}

bool ClsFtp2::CreatePlan(XString& localRootDir, XString& planOut, ProgressEvent* ev)
{
    return ftpMethod("CreatePlan", true, true, [&](LogBase& log) {
        int leftOut = 0;
        return putTree2(localRootDir, planOut, true, 0, false, true, leftOut, ev, log) && wholeTree(leftOut, log);
    });
}

namespace {

// Appends a plan line that is done to the plan's log file.
void logPlanLine(const XString& logPath, const StringBuffer& line)
{
    if (const_cast<XString&>(logPath).isEmpty())
        return;
    StringBuffer entry;
    entry.append(line);
    entry.replaceAllOccurances("\\", "/");
    entry.append("\r\n");
    FileSys::appendFileX(const_cast<XString&>(logPath), entry.getString(), entry.getSize(), nullptr);
}

}  // namespace

bool ClsFtp2::PutPlan(XString& plan, XString& planLogFilePath, ProgressEvent* ev)
{
    return ftpMethod("PutPlan", true, true, [&](LogBase& log) {
        logProgressState(ev, log);
        checkHttpProxyPassive(log);
        m_ftp.resetPerformanceMon(log);

        HashMap done(211);
        if (!planLogFilePath.isEmpty()) {
            StringBuffer text;
            if (text.loadFromFile(planLogFilePath, nullptr)) {
                ExtPtrArraySb lines;
                lines.m_ownsObjects = true;
                text.split(lines, '\n', false, false);
                for (int i = 0; i < lines.getSize(); ++i) {
                    StringBuffer* l = lines.sbAt(i);
                    l->trim2();
                    l->replaceAllOccurances("\\", "/");
                    if (l->getSize())
                        done.hashInsertString(l->getString(), "1");
                }
            }
        }
        StringBuffer text;
        text.append(plan.getUtf8());
        text.removeCharOccurances('\r');
        ExtPtrArraySb lines;
        lines.m_ownsObjects = true;
        text.split(lines, '\n', false, false);
        ProgressMonitorPtr pmp(ev, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, lines.getSize());
        ProgressMonitor* pm = pmp.getPm();
        int leftOut = 0;

        for (int i = 0; i < lines.getSize(); ++i) {
            StringBuffer line;
            line.append(*lines.sbAt(i));
            StringBuffer key;
            key.append(line);
            key.replaceAllOccurances("\\", "/");
            bool counted = false;
            {
                SuspendCounting quietPercent(pm);
                if (!line.beginsWith("c,") && done.hashContains(key.getString())) {
                    // Carried out by an earlier run.
                }
                else if (line.beginsWith("c,")) {
                    StringBuffer dir(line.getString() + 2);
                    FtpNamedEntryScope named(m_ftp, dir);
                    if (!m_ftp.changeWorkingDirUtf8(dir.getString(), true, log, pm) || (pm && pm->get_Aborted()))
                        return false;
                    counted = true;
                }
                else if (line.beginsWith("d,")) {
                    StringBuffer dir(line.getString() + 2);
                    FtpNamedEntryScope named(m_ftp, dir);
                    m_ftp.createRemoteDirUtf8(dir.getString(), log, pm);
                    if (pm && pm->get_Aborted())
                        return false;
                    counted = true;
                }
                else if (line.beginsWith("p,")) {
                    ExtPtrArraySb parts;
                    parts.m_ownsObjects = true;
                    line.split(parts, ',', false, true);
                    counted = true;
                    if (parts.getSize() >= 3) {
                        StringBuffer local, remote;
                        local.append(*parts.sbAt(1));
                        remote.append(*parts.sbAt(2));
                        local.replaceAllOccurances("\\,", ",");
                        remote.replaceAllOccurances("\\,", ",");
                        bool skip = false;
                        if (ev)
                            ev->pevFtpBeginUpload(local.getString(), skip);
                        if (!skip) {
                            LogContextExitor uctx(log, "uploadFile");
                            WalkedPut put = putWalkedFile(local, remote, "retry_uploadFile", pm, log);
                            if (put == kPutSent) {
                                if (ev) {
                                    bool sizeOk = false;
                                    int64_t n = FileSys::fileSizeUtf8_64(local.getString(), nullptr, sizeOk);
                                    ev->pevFtpEndUpload(local.getString(), sizeOk ? n : 0);
                                }
                            }
                            else if (put == kPutStop) {
                                return false;
                            }
                            else {
                                // A refusal is done (a rerun does not ask again);
                                // a file that could not be read is asked for again.
                                ++leftOut;
                                counted = put == kPutRefused;
                            }
                        }
                    }
                    if (pm && pm->get_Aborted())
                        return false;
                }
            }
            if (counted)
                logPlanLine(planLogFilePath, line);
            if (pm && pm->consumeProgress(1, log))
                return false;
        }
        return wholeTree(leftOut, log);
    });
}
