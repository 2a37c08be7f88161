#include "sftp/ScpSyncRules.h"

#include "core/ExtPtrArraySb.h"
#include "core/HashMap.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/vnHelpers.h"
#include "frame/LogBase.h"
#include "io/FileSys.h"
#include "io/VornFileTime.h"
#include "io/vnFilePath.h"
#include "sftp/ScpFileInfo.h"

void ScpSyncRules::splitPatterns(XString& text, ExtPtrArraySb& out)
{
    out.m_ownsObjects = true;
    StringBuffer all(text.getUtf8());
    if (all.getSize() == 0)
        return;
    all.splitAndTrim(out, ';', true, true);
}

bool ScpSyncRules::skipFromMustMatch(XString& name, ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch)
{
    StringBuffer n(name.getUtf8());
    if (mustMatch.getSize() > 0 && !vnMatchesAny(n, mustMatch, false))
        return true;
    return mustNotMatch.getSize() > 0 && vnMatchesAny(n, mustNotMatch, false);
}

namespace {

// The local file's last-modified second against another side's (an item
// without times is at 0): -1 older, 0 the same, 1 newer. An unreadable
// local time never counts as older or newer.
int compareLocalModTime(XString& path, const VornFileTime& other, LogBase& log)
{
    LogNull quiet;
    VornFileTime local;
    if (!FileSys::GetFileLastModTimeGmt(path, local, log.m_verbose ? &log : &quiet))
        return 0;
    return local.m_seconds < other.m_seconds ? -1 : local.m_seconds > other.m_seconds ? 1 : 0;
}

bool because(bool yes, const char* reason, LogBase& log)
{
    if (yes && log.m_verbose)
        log.LogInfo(reason);
    return yes;
}

bool sizeDiffers(XString& path, long long otherSize, LogBase& log)
{
    bool ok = false;
    long long size = FileSys::fileSizeX_64(path, nullptr, ok);
    return because(ok && size != otherSize, "because remote file has a different size.", log);
}

}  // namespace

bool ScpSyncRules::needToDownload(int mode, XString& localRoot, ScpFileInfo& fi, XString& outLocalPath,
                                  LogBase& log)
{
    XString rel;
    rel.setFromSbUtf8(fi.m_relativePath);
    _vnFilePath::CombineDirAndFilepath(localRoot, rel, outLocalPath);
    if (mode == 0)
        return true;
    if (log.m_verbose)
        log.LogDataX(fi.m_isDirectory ? "localDir" : "localPath", outLocalPath);
    if (fi.m_isDirectory) {
        bool statFailed = false;
        if (FileSys::IsExistingDirectory(outLocalPath, statFailed, nullptr))
            return false;
        if (log.m_verbose)
            log.LogInfo("local directory does not exist, must create.");
        return true;
    }
    if (!FileSys::fileExistsUtf8(outLocalPath.getUtf8(), nullptr)) {
        if (log.m_verbose)
            log.LogInfo("because local file does not exist.");
        return mode == 1 || mode == 2 || mode == 5 || mode == 6;
    }
    if (mode == 1)
        return false;
    auto remoteNewer = [&]() {
        return because(compareLocalModTime(outLocalPath, fi.m_lastMod, log) < 0, "because remote file is newer.", log);
    };
    if (mode == 5)
        return sizeDiffers(outLocalPath, fi.m_size, log);
    if (mode == 6)
        return remoteNewer() || sizeDiffers(outLocalPath, fi.m_size, log);
    return remoteNewer();
}

bool ScpSyncRules::needToUpload(int mode, XString& localPath, XString& localRoot, HashMap* remoteFiles,
                                LogBase& log)
{
    if (mode == 0)
        return true;
    if (!remoteFiles) {
        log.LogInfo("No hash map.");
        return false;
    }
    if (log.m_verbose) {
        log.LogDataX("xPath", localPath);
        log.LogDataX("xLocalRoot", localRoot);
    }
    StringBuffer path(localPath.getUtf8());
    const char* root = localRoot.getUtf8();
    if (!path.beginsWith(root)) {
        log.LogInfo("path does not begin with local root dir.");
        log.LogDataX("localPath", localPath);
        log.LogDataX("localRoot", localRoot);
        return false;
    }
    // The same key whether the root was given with a trailing "/" or not.
    const char* rel = path.getString() + localRoot.getSizeUtf8();
    while (*rel == '/')
        ++rel;
    ScpFileInfo* remote = static_cast<ScpFileInfo*>(remoteFiles->hashLookup(rel));
    if (!remote) {
        return because(mode == 1 || mode == 2 || mode == 4 || mode == 5, "because remote file does not yet exist.",
                       log);
    }
    if (mode == 1)
        return false;
    auto localNewer = [&]() {
        return because(compareLocalModTime(localPath, remote->m_lastMod, log) > 0, "because local file is newer.", log);
    };
    if (mode == 4)
        return sizeDiffers(localPath, remote->m_size, log);
    if (mode == 5)
        return localNewer() || sizeDiffers(localPath, remote->m_size, log);
    return localNewer();
}
