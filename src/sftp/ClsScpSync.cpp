// SCP tree synchronisation: one recursive conversation ("scp -rpf" down,
// "scp -rt" up) that transfers what the synchronisation mode and the name
// filters ask for, with counting passes that give progress its total.
#include <memory>
#include <new>

#include "core/ExtPtrArray.h"
#include "core/ExtPtrArraySb.h"
#include "core/HashMap.h"
#include "core/VornCritSec.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/DirAutoCreate.h"
#include "io/FileDataSource.h"
#include "io/FileSys.h"
#include "io/LocalEntry.h"
#include "io/vnFileIterator.h"
#include "io/vnFilePath.h"
#include "net/SocketParams.h"
#include "sftp/ClsScp.h"
#include "sftp/ScpFileInfo.h"
#include "sftp/ScpSyncRules.h"
#include "ssh/ClsSsh.h"

namespace {

// A directory entered in a download: where it is locally and the D line's
// mode and times, applied when its E line arrives (after its contents are
// written, so a read-only directory still receives them and its time is
// not moved by them), as scp -p does.
class EnteredDir : public NonRefCountedObj {
public:
    // With m_apply false, the E line pops the record and touches nothing on disk. It stays so in a
    // listing, in a counting pass and for a directory that needToDownload turned down.
    EnteredDir() : m_apply(false) {}
    XString m_localPath;
    ScpFileInfo m_fi;
    bool m_apply;
};

// Asks the application whether to stop and logs it if so. Callers only return false then; the
// channel is closed by whoever opened it.
bool aborted(SocketParams& sp, LogBase& log)
{
    if (!sp.spAbortCheck())
        return false;
    log.LogError("Aborted by application callback");
    return true;
}

// Spends the fixed 100 units that a directory is worth in the total. The figure must stay equal to
// the factor in the progressReset calls, or the percentage drifts.
void consumeDirUnits(SocketParams& sp, LogBase& log)
{
    if (sp.m_progressMonitor)
        sp.m_progressMonitor->consumeProgress(100, log);
}

// Reports one named event with its path; without a monitor nothing happens.
void progressInfo(SocketParams& sp, const char* name, XString& value)
{
    if (sp.m_progressMonitor)
        sp.m_progressMonitor->progressInfo(name, value.getUtf8());
}

}  // namespace

// Called once at the start of a traversal; the two lists then serve for the names met in it.
void ClsScp::splitFilters(ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch)
{
    ScpSyncRules::splitPatterns(m_syncMustMatch, mustMatch);
    ScpSyncRules::splitPatterns(m_syncMustNotMatch, mustNotMatch);
}

// ---- the receiver's side ----

bool ClsScp::consumeRecursiveResponse(bool computeMode, int channel, int mode, bool recurse, XString& localRoot,
                                      long long& totalBytes, unsigned& numDirs, HashMap* remoteFiles,
                                      SocketParams& sp, LogBase& log)
{
    // Works in one of three ways. With remoteFiles set it records each file's header and declines
    // the data; with computeMode it adds up sizes and directories; otherwise it writes to disk.
    // The server walks its tree and sends one header at a time, and each header must get exactly
    // one answer, 0 to go on or a skip, before the next one comes. A false return leaves the
    // channel open for doRemoteTraverse to close.
    LogContextExitor ctx(log, "consumeRecursiveResponse");
    totalBytes = 0;
    numDirs = 0;
    log.LogDataLong("bComputeMode", computeMode ? 1 : 0);
    const bool verbose = log.m_verbose;
    const bool listing = remoteFiles != nullptr;
    // The remote sender waits for this first 0 before it sends any header.
    if (!sendByte(channel, 0, sp, log))
        return false;
    ExtPtrArraySb mustMatch, mustNotMatch;
    splitFilters(mustMatch, mustNotMatch);
    // Names of the directories now open, the root first. The list below runs parallel to it: both
    // grow at a D line and shrink together at an E line or a skip, so their last elements describe
    // the same directory.
    ExtPtrArraySb dirStack;
    dirStack.m_ownsObjects = true;
    ExtPtrArray entered;
    entered.m_ownsObjects = true;
    // Declines the item just announced, so the sender passes over it without sending its data.
    auto skipData = [&](const char* what) {
        if (verbose)
            log.LogInfo(what);
        return sendSkip(channel, sp, log);
    };
    ScpFileInfo fi;
    for (;;) {
        // The wait for a header can be long, so an abort is looked for on both sides of it.
        if (sp.spAbortCheck() || !receiveFileInfo(channel, fi, true, sp, log) || sp.spAbortCheck())
            return false;
        // An E line closes the innermost open directory. With none open the two sides are out of
        // step, and the conversation is given up.
        if (fi.m_isEndOfDir) {
            if (dirStack.getSize() == 0) {
                log.LogError("unexpected empty dir stack.");
                abortRemainder(channel, sp, log);
                return false;
            }
            if (verbose)
                log.LogData("exitDir", dirStack.strAt(dirStack.getSize() - 1));
            delete dirStack.pop();
            // pop hands over the record, and the unique_ptr frees it at the end of this block.
            std::unique_ptr<EnteredDir> dir(static_cast<EnteredDir*>(entered.pop()));
            if (dir && dir->m_apply)
                applyTimesAndMode(dir->m_localPath, dir->m_fi, log);
            if (verbose)
                log.LogInfo("Sending 0 ready/continue byte..");
            // An E line needs its answer as well, or the sender waits.
            if (!sendByte(channel, 0, sp, log))
                return false;
            // The root's own E line was the last: the tree is complete.
            if (dirStack.getSize() == 0)
                return true;
            continue;
        }
        // A file is tested at any depth, so a root that is a single file can be filtered out too.
        XString name;
        name.setFromSbUtf8(fi.m_name);
        // The root's own D line stands for the local root, as the local root
        // does in an upload: the filters test the names below it.
        const bool filtered = (!fi.m_isDirectory || dirStack.getSize() > 0) &&
                              ScpSyncRules::skipFromMustMatch(name, mustMatch, mustNotMatch);
        if (!fi.m_isDirectory) {
            // Built before the branches below, since the relative path is the key in remoteFiles
            // and the line added to m_syncedFiles.
            fi.contructRPath(dirStack, log);
            if (verbose) {
                log.LogDataSb("filename", fi.m_name);
                log.LogDataSb("rFilePath", fi.m_relativePath);
                log.LogDataInt64("fileSize", fi.m_size);
            }
            bool ok;
            if (listing) {
                if (verbose)
                    log.LogDataSb("hashingRemoteFile", fi.m_relativePath);
                // The map needs an object of its own because fi is overwritten by the next header.
                // Deleting first lets a later header with the same path replace the earlier one,
                // and a copy the map does not take is freed here.
                ScpFileInfo* copy = fi.cloneScpFi();
                remoteFiles->hashDeleteSb(fi.m_relativePath);
                if (copy && !remoteFiles->hashInsertSb(fi.m_relativePath, copy))
                    delete copy;
                ok = skipData("Sending 1 skip-data byte..");
            }
            else {
                XString localPath;
                // needToDownload also fills localPath, which the write below depends on. The
                // filter comes first, so a filtered name is not compared with the local tree.
                if (filtered || !ScpSyncRules::needToDownload(mode, localRoot, fi, localPath, log)) {
                    ok = skipData("Sending 1 skip-data byte..");
                }
                else if (computeMode) {
                    // The size comes from the C line, so the count costs no file data.
                    totalBytes += fi.m_size;
                    ok = skipData("Sending 1 skip-data byte..");
                }
                else {
                    totalBytes += fi.m_size;
                    if (verbose)
                        log.LogInfo("Sending 0 ready/continue byte..");
                    // This 0 answers the C line and starts the file's bytes. From here the item
                    // can no longer be skipped, so a failure to place or write the file ends the
                    // whole traversal.
                    if (!sendByte(channel, 0, sp, log))
                        return false;
                    // A remote root that is one file goes into the local root,
                    // which may not exist yet.
                    bool placed = dirStack.getSize() > 0 || DirAutoCreate::ensureDirUtf8(localRoot.getUtf8(), log);
                    if (!placed || !streamScpDataToFile(channel, localPath, fi, sp, log)) {
                        abortRemainder(channel, sp, log);
                        return false;
                    }
                    // Added only after the file is written, so after a failure halfway the list
                    // holds the files that were completed.
                    m_syncedFiles.append(fi.m_relativePath);
                    m_syncedFiles.append("\n");
                    progressInfo(sp, "scp-localfile-created", localPath);
                    // The second 0 for this file: it acknowledges the data, where the first one
                    // asked for it.
                    ok = sendByte(channel, 0, sp, log);
                }
            }
            if (!ok)
                return false;
            // The root of the conversation was this one file.
            if (dirStack.getSize() == 0)
                return true;
            continue;
        }
        // A directory.
        if (verbose)
            log.LogDataSb(filtered ? "skipDir" : "enterDir", fi.m_name);
        // Depth before this directory is pushed: 0 for the root, 1 for a directory directly in it.
        const int depth = dirStack.getSize();
        // Pushed before the path is built, so that the directory's own name is on the stack for
        // it.
        dirStack.appendString(fi.m_name.getString());
        fi.contructRPath(dirStack, log);
        // The root is entered even without recurse. With recurse false, the root at depth 0 is
        // entered and its files are handled, while a directory "sub" at depth 1 is skipped.
        const bool enter = (depth == 0 || recurse) && !filtered;
        EnteredDir* dir = new (std::nothrow) EnteredDir();
        if (!dir)
            return false;
        // Appended even for a directory about to be skipped, which keeps the two stacks the same
        // length.
        entered.appendObject(dir);
        XString localPath;
        // needToDownload decides only whether the directory itself is made, counted and given its
        // mode and times. If it says no, the directory is still entered and its files are judged
        // one by one.
        if (!listing && enter && ScpSyncRules::needToDownload(mode, localRoot, fi, localPath, log)) {
            ++numDirs;
            if (!computeMode) {
                // Made with owner access, so the contents can be written;
                // the D line's mode follows at its E line.
                bool statFailed = false;
                // Tried in order, each step only if the one before gave no directory. One that
                // existed already counts as made, so it too gets the mode and times of the D line.
                bool made = FileSys::IsExistingDirectory(localPath, statFailed, nullptr) ||
                            FileSys::createDirLinux(localPath, nullptr) ||
                            DirAutoCreate::ensureDirUtf8(localPath.getUtf8(), log);
                if (!made) {
                    abortRemainder(channel, sp, log);
                    return false;
                }
                progressInfo(sp, "scp-localdir-created", localPath);
                consumeDirUnits(sp, log);
                // Copied field by field because fi is reused for the headers of the contents,
                // which arrive before this directory's E line.
                dir->m_localPath.copyFromX(localPath);
                dir->m_fi.m_mode = fi.m_mode;
                dir->m_fi.m_hasTimes = fi.m_hasTimes;
                dir->m_fi.m_lastMod = fi.m_lastMod;
                dir->m_fi.m_lastAccess = fi.m_lastAccess;
                dir->m_apply = true;
            }
        }
        if (enter) {
            if (verbose)
                log.LogInfo("Sending 0 ready/continue byte..");
            // After this 0 the headers that follow belong to this directory, up to its E line.
            if (!sendByte(channel, 0, sp, log))
                return false;
            continue;
        }
        if (verbose)
            log.LogInfo("Skipping this directory: sending 1 skip-data byte..");
        // A skipped directory sends neither contents nor an E line, so both stacks are popped at
        // once instead of waiting for one.
        if (!sendSkip(channel, sp, log))
            return false;
        delete dirStack.pop();
        delete entered.pop();
    }
}

// Runs one whole conversation on a channel of its own and closes that channel on success and on
// failure. It serves the counting and the writing pass of a download, and the listing that
// precedes an upload.
bool ClsScp::doRemoteTraverse(bool computeMode, XString& remoteDirRoot, XString& localRoot, int mode, bool recurse,
                              HashMap* remoteFiles, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "doRemoteTraverse");
    // The -p makes the server send a T line with the times before each item; the directory times
    // applied at the E lines come from there.
    int channel = startRemote("scp -rpf ", remoteDirRoot, sp, log);
    if (channel < 0) {
        log.LogError("Failed.");
        return false;
    }
    long long totalBytes = 0;
    unsigned numDirs = 0;
    if (!consumeRecursiveResponse(computeMode, channel, mode, recurse, localRoot, totalBytes, numDirs, remoteFiles,
                                  sp, log)) {
        endChannel(channel, sp, log);
        log.LogError("Failed.");
        return false;
    }
    // Only a counting pass sets the progress total; a listing leaves it alone. For 3 directories
    // and 5000 bytes it is 3 * 100 + 5000 = 5300. The cast comes before the product, which in 32
    // unsigned bits would wrap from 42,949,673 directories on.
    if (computeMode && !remoteFiles) {
        log.LogDataInt64("totalByteCount", totalBytes);
        log.LogDataUint32("totalNumDirs", numDirs);
        if (sp.m_progressMonitor)
            sp.m_progressMonitor->progressReset((long long)numDirs * 100 + totalBytes, log);
    }
    endChannel(channel, sp, log, true);
    return true;
}

// With a progress monitor the remote tree is walked twice, each time over a new channel: first to
// count, then to write. Without one only the writing pass runs.
bool ClsScp::SyncTreeDownload(XString& remoteDirRoot, XString& localRoot, int mode, bool bRecurse,
                              ProgressEvent* progress)
{
    return runMethod("SyncTreeDownload", [&](LogBase& log) {
        // Cleared before anything can fail, so the list does not show the files of an earlier
        // operation.
        m_syncedFiles.clear();
        log.LogDataX("remoteDirRoot", remoteDirRoot);
        log.LogDataX("localDirRoot", localRoot);
        log.LogDataLong("mode", mode);
        if (!haveSsh(log))
            return false;
        // Declared before sp, which uses its monitor, and so destroyed after it.
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        // The counting pass, only for a caller that follows progress.
        if (sp.m_progressMonitor &&
            !doRemoteTraverse(true, remoteDirRoot, localRoot, mode, bRecurse, nullptr, sp, log))
            return false;
        if (!doRemoteTraverse(false, remoteDirRoot, localRoot, mode, bRecurse, nullptr, sp, log))
            return false;
        // The tree may change between the two passes, so the counted total need not be used up
        // exactly; what is left is consumed here.
        if (sp.m_progressMonitor)
            sp.m_progressMonitor->consumeRemaining(log);
        return true;
    });
}

// ---- the sender's side ----

bool ClsScp::doLocalTraverse(bool computeMode, int channel, XString& localRoot, int mode, bool recurse,
                             HashMap* remoteFiles, SocketParams& sp, LogBase& log, int* leftOut)
{
    // One loop serves counting and sending, so both apply the same tests to an entry. Counting is
    // called with channel -1, so each use of the channel must stay behind sending or after the
    // computeMode branch. The walk keeps its own stack of iterators instead of calling itself;
    // curDir is the path of the directory whose iterator is on top.
    LogContextExitor ctx(log, "doLocalTraverse");
    const bool verbose = log.m_verbose;
    const bool sending = !computeMode;
    // The counting pass walks the same entries; only the sending pass names
    // what it leaves out.
    auto leaveOut = [&](XString& path, const char* rule) {
        // Leaving an entry out does not stop the walk. The count lets SyncTreeUpload report
        // failure once the rest has been sent.
        if (!sending)
            return;
        LocalEntry::logLeftOut(log, path, rule);
        if (leftOut)
            ++*leftOut;
    };
    // An item the server answered with its error line; the server reads
    // the next line as OpenSSH's scp sink does.
    auto refusedBy = [&](XString& path, const char* what, const StringBuffer& refusal) {
        // Joins the text and the server's line: a refusal "disk full" gives "was refused by the
        // server (disk full)".
        StringBuffer why(what);
        why.append(" (");
        why.append(refusal);
        why.append(")");
        leaveOut(path, why.getString());
    };
    XString curDir;
    curDir.copyFromX(localRoot);
    ExtPtrArray iterators;
    iterators.m_ownsObjects = true;
    ExtPtrArraySb names;
    // Parallel to iterators, one name for each open directory. The "." stands for the root and is
    // left out of the paths written to m_syncedFiles.
    names.m_ownsObjects = true;
    names.appendString(".");
    _vnFileIterator* root = _vnFileIterator::createNewObject();
    if (!root)
        return false;
    // Handed to the list before it is opened, so the early returns below free it.
    iterators.appendObject(root);
    // Links, FIFOs, devices and sockets come up too, to be named.
    root->setReportOthers(true);
    if (!root->openDirectory(curDir, log)) {
        log.LogError("Failed to open local root directory");
        return false;
    }
    if (verbose)
        log.LogDataX("xLocalRoot", localRoot);
    if (sending) {
        if (verbose)
            log.LogInfo("Waiting for the initial ready response...");
        // The receiving scp sends a 0 when it is ready; nothing may be sent before that.
        if (!waitForGo(channel, sp, log))
            return false;
    }
    ExtPtrArraySb mustMatch, mustNotMatch;
    splitFilters(mustMatch, mustNotMatch);
    long long totalBytes = 0;
    unsigned numDirs = 0;
    StringBuffer rule;
    for (;;) {
        _vnFileIterator* top = static_cast<_vnFileIterator*>(iterators.lastElement());
        if (!top->noMoreDirEntries()) {
            if (aborted(sp, log))
                return false;
            XString name;
            top->getFilename(name);
            const bool isDir = top->isDirectory();
            const bool isOther = top->isOther();
            // Everything needed from the entry is read before this step, and the step comes before
            // the first continue. Moved further down, a skipped entry would be met again without
            // end.
            top->advanceToNext(log);
            // Entries dropped here are not counted as left out, since the caller's filters or
            // recurse asked for it. Directories go through the same filters as files, and a
            // filtered one takes its whole content with it.
            if (name.equalsUtf8(".") || name.equalsUtf8("..") ||
                ScpSyncRules::skipFromMustMatch(name, mustMatch, mustNotMatch) || (isDir && !recurse))
                continue;
            XString path;
            path.copyFromX(curDir);
            // With curDir "/" the path becomes "/x", with "/srv" it becomes "/srv/x".
            if (!path.endsWithUtf8("/"))
                path.appendUtf8("/");
            path.appendX(name);
            if (isOther) {
                if (LocalEntry::leftOutRule(path.getUtf8(), rule))
                    leaveOut(path, rule.getString());
                continue;
            }
            // A C or D line ends at its LF: a name holding one cannot be sent.
            if (const char* r = LocalEntry::scpNameRule(name.getUtf8(), name.getSizeUtf8())) {
                leaveOut(path, r);
                continue;
            }
            if (!isDir) {
                if (verbose)
                    log.LogDataX("file", path);
                // A file the mode does not ask for is passed over silently: it is neither listed
                // nor counted as left out.
                if (!ScpSyncRules::needToUpload(mode, path, localRoot, remoteFiles, log))
                    continue;
                if (computeMode) {
                    bool ok = false;
                    // A file whose size cannot be read adds nothing to the total, and the count
                    // goes on.
                    long long size = FileSys::fileSizeX_64(path, nullptr, ok);
                    if (ok)
                        totalBytes += size;
                    else
                        log.LogError("Failed to add file size to total.");
                    continue;
                }
                FileDataSource src;
                // Nothing about this file has been sent yet, so one that cannot be opened is left
                // out and the conversation continues with the next entry.
                ScpFileInfo fi;
                if (LocalEntry::unreadableRule(path.getUtf8(), false, rule) ||
                    !openLocalFile(path, name.getUtf8(), src, fi, log)) {
                    log.LogError("Unable to open local file..");
                    leaveOut(path, rule.getSize() ? rule.getString() : "cannot be read");
                    progressInfo(sp, "scp-localfile-cannot-open", path);
                    continue;
                }
                StringBuffer refusal;
                // A refusal concerns this file alone, and the walk goes on. With kNoAnswer the
                // state of the conversation is unknown, so the traversal ends. Both raise the
                // upload-failed event.
                const Answer a = sendFile(channel, src, fi, refusal, sp, log);
                if (a != kGo)
                    progressInfo(sp, "scp-localfile-upload-failed", path);
                if (a == kNoAnswer)
                    return false;
                if (a == kRefused) {
                    refusedBy(path, "was refused by the server", refusal);
                    continue;
                }
                // Starts at 1 to pass over the "." of the root: names ".", "a", "b" and the file
                // "c.txt" give the line "a/b/c.txt".
                for (int i = 1; i < names.getSize(); ++i) {
                    m_syncedFiles.append(names.strAt(i));
                    m_syncedFiles.append("/");
                }
                m_syncedFiles.append(name.getUtf8());
                m_syncedFiles.append("\n");
                progressInfo(sp, "scp-localfile-uploaded", path);
                continue;
            }
            if (verbose)
                log.LogDataX("subDir", path);
            // A directory that cannot be listed is left out before its D
            // line, so the server makes no empty copy of it.
            if (LocalEntry::unreadableRule(path.getUtf8(), true, rule)) {
                leaveOut(path, rule.getString());
                continue;
            }
            // Counted after the tests that both passes share, so the total has 100 units for each
            // directory the sending pass announces. The root is not counted, as it gets no D line.
            ++numDirs;
            if (sending) {
                progressInfo(sp, "scp-localdir-entered", path);
                ScpFileInfo fi;
                fi.m_isDirectory = true;
                fi.m_name.setString(name.getUtf8());
                bool permsOk = false;
                fi.m_mode = LocalEntry::uploadMode(FileSys::getUnixPerms(path, nullptr, permsOk));
                if (!permsOk)
                    fi.m_mode = 0644;
                // If the time cannot be read, m_hasTimes is false. The access time is given the
                // value of the modification time.
                fi.m_hasTimes = FileSys::GetFileLastModTimeGmt(path, fi.m_lastMod, nullptr);
                fi.m_lastAccess = fi.m_lastMod;
                if (aborted(sp, log))
                    return false;
                StringBuffer refusal;
                const Answer a = sendDirInfo(channel, fi, refusal, sp, log);
                if (a == kNoAnswer)
                    return false;
                if (a == kRefused) {
                    // The server stays in the parent: nothing below goes.
                    refusedBy(path, "was not made by the server", refusal);
                    // Neither an iterator nor a name has been pushed yet, so the walk stays in the
                    // parent as the server does.
                    continue;
                }
                consumeDirUnits(sp, log);
            }
            _vnFileIterator* sub = _vnFileIterator::createNewObject();
            if (!sub)
                return false;
            sub->setReportOthers(true);
            iterators.appendObject(sub);
            // Unlike the root, a subdirectory is opened without following a link. When sending,
            // the server has already accepted the D line and stands in this directory, so a
            // failure here ends the traversal instead of leaving the entry out.
            if (!sub->openDirectoryNoFollow(path, log)) {
                log.LogError("Failed to open directory");
                log.LogDataX("curLocalPath", path);
                return false;
            }
            // The name and curDir move down together with the iterator pushed above; all three go
            // back up when the directory is done.
            names.appendString(name.getUtf8());
            curDir.copyFromX(path);
            continue;
        }
        // This directory is done: its E line, the root's too.
        top->closeDirectory();
        if (sending) {
            // Each E line takes the server up one level. The root's, sent without a D line before
            // it, ends the server's receiving.
            StringBuffer e("E\n");
            if (aborted(sp, log) || !sendLine(channel, e, "E_message", sp, log))
                return false;
            if (verbose && iterators.getSize() == 1)
                log.LogInfo("Waiting for the final response...");
            // The answer to the E line must be read before the next line is sent; anything but a
            // go ends the traversal.
            if (!waitForGo(channel, sp, log))
                return false;
        }
        if (aborted(sp, log))
            return false;
        if (iterators.lastElement() != top) {
            log.LogError("dir traversal stack mismatch.");
            return false;
        }
        // The iterator and the name leave together. Once the root's are gone the loop ends before
        // UpOneDir, so curDir does not climb above the local root.
        delete iterators.pop();
        delete names.pop();
        if (iterators.getSize() == 0)
            break;
        if (verbose)
            log.LogDataX("leavingDir", curDir);
        if (sending)
            progressInfo(sp, "scp-localdir-leaving", curDir);
        // Back to the parent, whose iterator is now on top: from "/srv/a/b" to "/srv/a".
        _vnFilePath::UpOneDir(curDir);
    }
    if (computeMode) {
        // Sets the total that the sending pass then consumes, by the same formula as in
        // doRemoteTraverse.
        if (sp.m_progressMonitor) {
            log.LogDataInt64("totalByteCount", totalBytes);
            log.LogDataUint32("totalNumDirs", numDirs);
            sp.m_progressMonitor->progressReset((long long)numDirs * 100 + totalBytes, log);
        }
        return true;
    }
    return true;
}

// Opens the channel of the sending pass and closes it on both outcomes. True means the
// conversation ran to its end, even if entries were left out; the caller must look at leftOut for
// those.
bool ClsScp::recursiveUpload(XString& localRoot, XString& remoteBaseDir, int mode, bool recurse,
                             HashMap* remoteFiles, SocketParams& sp, LogBase& log, int& leftOut)
{
    LogContextExitor ctx(log, "recursiveUpload");
    // Without -p the server's umask decides the modes of what it creates;
    // the T lines still give the files their times.
    int channel = startRemote("scp -rt ", remoteBaseDir, sp, log);
    if (channel < 0) {
        log.LogError("Failed.");
        return false;
    }
    if (!doLocalTraverse(false, channel, localRoot, mode, recurse, remoteFiles, sp, log, &leftOut)) {
        endChannel(channel, sp, log);
        log.LogError("Failed.");
        return false;
    }
    endChannel(channel, sp, log, true);
    return true;
}

// Up to three passes in a fixed order: list the server's files, count what will be sent, send it.
// The listing comes first because the other two hand its map to needToUpload, and they must choose
// the same files for the total to fit.
bool ClsScp::SyncTreeUpload(XString& localBaseDir, XString& remoteBaseDir, int mode, bool bRecurse,
                            ProgressEvent* progress)
{
    return runMethod("SyncTreeUpload", [&](LogBase& log) {
        m_syncedFiles.clear();
        log.LogDataX("localDirRoot", localBaseDir);
        log.LogDataX("remoteDirRoot", remoteBaseDir);
        log.LogDataLong("mode", mode);
        if (!haveSsh(log))
            return false;
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        // What the server has already: only headers cross, no file data.
        std::unique_ptr<HashMap> remoteFiles;
        // Mode 0 needs no listing, so remoteFiles stays null in both local passes. For other modes
        // the traversal runs with computeMode false, yet nothing is written locally, because a
        // non-null map turns it into a listing.
        if (mode != 0) {
            remoteFiles.reset(HashMap::createNewObject(16691));
            if (remoteFiles &&
                !doRemoteTraverse(false, remoteBaseDir, localBaseDir, mode, bRecurse, remoteFiles.get(), sp, log)) {
                log.LogError("Initial remote traverse to identify existing files failed.");
                return false;
            }
            if (sp.spAbortCheck())
                return false;
        }
        // The counting pass reads only the local tree and the map, hence the -1 for the channel.
        if (sp.m_progressMonitor) {
            if (!doLocalTraverse(true, -1, localBaseDir, mode, bRecurse, remoteFiles.get(), sp, log)) {
                log.LogError("local traverse to compute total cost failed.");
                return false;
            }
            if (sp.spAbortCheck())
                return false;
        }
        int leftOut = 0;
        if (!recursiveUpload(localBaseDir, remoteBaseDir, mode, bRecurse, remoteFiles.get(), sp, log, leftOut))
            return false;
        // Entries left out turn the result to false only now, after all the others were sent. With
        // 10 files of which one is refused, 9 are on the server and in m_syncedFiles, and the
        // method still returns false.
        if (leftOut > 0) {
            LocalEntry::logIncomplete(log, leftOut);
            return false;
        }
        if (sp.m_progressMonitor)
            sp.m_progressMonitor->consumeRemaining(log);
        return true;
    });
}
