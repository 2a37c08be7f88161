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

// "Newer" is a last-modified second strictly later than the other side's
// (an item without times is at 0); an unreadable local time never counts
// as older or newer.
bool localModTime(XString& path, VornFileTime& t, LogBase& log)
{
    LogNull quiet;
    return FileSys::GetFileLastModTimeGmt(path, t, log.m_verbose ? &log : &quiet);
}

bool sizeDiffers(XString& path, long long otherSize)
{
    bool ok = false;
    long long size = FileSys::fileSizeX_64(path, nullptr, ok);
    return ok && size != otherSize;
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
        VornFileTime local;
        if (!localModTime(outLocalPath, local, log))
            return false;
        bool newer = fi.m_lastMod.m_seconds > local.m_seconds;
        if (newer && log.m_verbose)
            log.LogInfo("because remote file is newer.");
        return newer;
    };
    auto otherSize = [&]() {
        bool differs = sizeDiffers(outLocalPath, fi.m_size);
        if (differs && log.m_verbose)
            log.LogInfo("because remote file has a different size.");
        return differs;
    };
    if (mode == 5)
        return otherSize();
    if (mode == 6)
        return remoteNewer() || otherSize();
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
        if (log.m_verbose)
            log.LogInfo("because remote file does not yet exist.");
        return mode == 1 || mode == 2 || mode == 4 || mode == 5;
    }
    if (mode == 1)
        return false;
    auto localNewer = [&]() {
        VornFileTime local;
        if (!localModTime(localPath, local, log))
            return false;
        bool newer = local.m_seconds > remote->m_lastMod.m_seconds;
        if (newer && log.m_verbose)
            log.LogInfo("because local file is newer.");
        return newer;
    };
    auto otherSize = [&]() {
        bool differs = sizeDiffers(localPath, remote->m_size);
        if (differs && log.m_verbose)
            log.LogInfo("because remote file has a different size.");
        return differs;
    };
    if (mode == 4)
        return otherSize();
    if (mode == 5)
        return localNewer() || otherSize();
    return localNewer();
}
