// Attribute queries and changes (SSH_FXP_STAT, LSTAT, FSTAT, SETSTAT and
// FSETSTAT) with the optional attribute cache, and the path operations:
// remove, rmdir, mkdir, rename and realpath.
#include <cstdio>

#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/ClsDateTime.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"
#include "sftp/ClsSFtp.h"
#include "sftp/ClsSFtpDir.h"
#include "sftp/SFtpFileAttr.h"
#include "ssh/SshMessage.h"
#include "ssh/SshTransport.h"

namespace {

// Records the cache holds before it starts over.
constexpr int kMaxCachedAttrs = 20;

}  // namespace

void ClsSFtp::clearAttrCache()
{
    m_attrCache.hashClear();
    m_attrCacheCount = 0;
}

void ClsSFtp::ClearCache()
{
    CritSecExitor lock(this);
    enterContext("ClearCache");
    clearAttrCache();
    m_log.LeaveContext();
}

SFtpFileAttr* ClsSFtp::fetchAttributes(bool quiet, XString& pathOrHandle, bool followLinks, bool isHandle,
                                       bool sizeOnly, bool& ownedByCache, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "fetchAttributes", !quiet || log.m_verbose);
    ownedByCache = false;
    bool detail = !quiet || log.m_verbose;
    if (m_enableCache && !isHandle) {
        SFtpFileAttr* hit = static_cast<SFtpFileAttr*>(m_attrCache.hashLookup(pathOrHandle.getUtf8()));
        if (hit) {
            if (detail)
                log.LogInfo("Using cached file information.");
            ownedByCache = true;
            return hit;
        }
    }
    DataBuffer payload;
    if (isHandle) {
        packHandleOrFilename(pathOrHandle, true, payload);
        if (detail)
            log.LogDataX("handle", pathOrHandle);
    }
    else {
        packFilename(pathOrHandle, payload);
        if (detail)
            log.LogDataX("filename", pathOrHandle);
    }
    if (m_protocolVersion >= 4) {
        uint32_t flags = sizeOnly ? 0x01 : (m_protocolVersion == 4 ? 0xFD : 0x8000FFFD);
        SshMessage::pack_uint32(flags, payload);
        if (detail)
            log.LogHex("flags", flags);
    }
    int type = isHandle ? FXP_FSTAT : (followLinks ? FXP_STAT : FXP_LSTAT);
    unsigned id = 0;
    if (!sendPacket(type, payload, id, pm, log))
        return nullptr;
    DataBuffer packet;
    unsigned replyType = 0;
    if (!readReply(id, packet, replyType, pm, log)) {
        log.LogError("Failed to receive response to fetch attributes.");
        return nullptr;
    }
    if (replyType == FXP_STATUS) {
        if (detail)
            logStatusResponse2(msgName(type), packet, 5, log);
        return nullptr;
    }
    if (replyType != FXP_ATTRS) {
        log.LogError("Unexpected response.");
        log.LogDataLong("packetType", (long)replyType);
        return nullptr;
    }
    SFtpFileAttr* attr = SFtpFileAttr::createNewObject();
    if (!attr)
        return nullptr;
    unsigned off = 9;
    if (!attr->unpackFileAttr(m_protocolVersion, off, packet, log)) {
        log.LogError("Failed to unpack ATTRS");
        VornObject::deleteObject(attr);
        return nullptr;
    }
    attr->m_cacheKey.setString(pathOrHandle.getUtf8());
    attr->m_cacheKeyIsHandle = isHandle;
    if (!isHandle && m_enableCache) {
        if (m_attrCacheCount >= kMaxCachedAttrs)
            clearAttrCache();
        if (!m_attrCache.hashDelete(pathOrHandle.getUtf8()))
            ++m_attrCacheCount;
        if (m_attrCache.hashInsert(pathOrHandle.getUtf8(), attr)) {
            ownedByCache = true;
            return attr;
        }
    }
    return attr;
}

namespace {

// The record of a fetch, deleted on scope exit unless the cache owns it.
struct AttrRef {
    SFtpFileAttr* attr = nullptr;
    bool cached = false;
    ~AttrRef()
    {
        if (!cached)
            VornObject::deleteObject(attr);
    }
};

}  // namespace

int64_t ClsSFtp::GetFileSize64(XString& pathOrHandle, bool followLinks, bool isHandle, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("GetFileSize");
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return -1;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    AttrRef a;
    a.attr = fetchAttributes(false, pathOrHandle, followLinks, isHandle, true, a.cached, pm.getPm(), log);
    int64_t size = -1;
    if (a.attr && a.attr->m_sizeKnown)
        size = a.attr->m_size;
    else if (a.attr)
        log.LogError("The server did not give the file's size.");
    log.LogDataInt64("fileSize", size);
    logSuccessFailure(size >= 0);
    log.LeaveContext();
    return size;
}

int ClsSFtp::GetFileSize32(XString& pathOrHandle, bool followLinks, bool isHandle, ProgressEvent* progress)
{
    int64_t n = GetFileSize64(pathOrHandle, followLinks, isHandle, progress);
    return n > 0x7FFFFFFF ? -1 : (int)n;
}

bool ClsSFtp::GetFileSizeStr(XString& pathOrHandle, bool followLinks, bool isHandle, XString& out,
                             ProgressEvent* progress)
{
    // The text of -1 says the size could not be had.
    int64_t n = GetFileSize64(pathOrHandle, followLinks, isHandle, progress);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", (long long)n);
    out.setFromUtf8(buf);
    return n >= 0;
}

int64_t ClsSFtp::getFileTimeUnix(int which, XString& pathOrHandle, bool followLinks, bool isHandle,
                                 ProgressEvent* progress, const char* method)
{
    CritSecExitor lock(this);
    enterContext(method);
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return -1;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    AttrRef a;
    a.attr = fetchAttributes(false, pathOrHandle, followLinks, isHandle, false, a.cached, pm.getPm(), log);
    uint32_t t = 0;
    bool ok = false;
    if (a.attr) {
        ok = which == 8 ? a.attr->lastAccessUnix(t) : which == 16 ? a.attr->createTimeUnix(t)
                                                                   : a.attr->lastModifiedUnix(t);
        if (!ok)
            log.LogError("The server did not give this time of the file.");
    }
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok ? (int64_t)t : -1;
}

int ClsSFtp::GetFilePermissions(XString& pathOrHandle, bool followLinks, bool isHandle, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("GetFilePermissions");
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return -1;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    AttrRef a;
    a.attr = fetchAttributes(false, pathOrHandle, followLinks, isHandle, false, a.cached, pm.getPm(), log);
    int perm = a.attr ? (int)a.attr->m_permissions : -1;
    logSuccessFailure(a.attr != nullptr);
    log.LeaveContext();
    return perm;
}

namespace {

void ownerOrGroup(SFtpFileAttr& a, bool owner, XString& out)
{
    if (a.m_attr4) {
        if (owner)
            a.getOwner(out);
        else
            a.getGroup(out);
        return;
    }
    // Version 3 carries the numbers only.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u", owner ? a.m_uid : a.m_gid);
    out.setFromUtf8(buf);
}

}  // namespace

bool ClsSFtp::fileOwnerOrGroup(bool owner, XString& pathOrHandle, bool followLinks, bool isHandle, XString& out,
                               ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext(owner ? "GetFileOwner" : "GetFileGroup");
    out.clear();
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    AttrRef a;
    a.attr = fetchAttributes(false, pathOrHandle, followLinks, isHandle, false, a.cached, pm.getPm(), log);
    if (a.attr)
        ownerOrGroup(*a.attr, owner, out);
    logSuccessFailure(a.attr != nullptr);
    log.LeaveContext();
    return a.attr != nullptr;
}

bool ClsSFtp::GetFileOwner(XString& pathOrHandle, bool followLinks, bool isHandle, XString& out,
                           ProgressEvent* progress)
{
    return fileOwnerOrGroup(true, pathOrHandle, followLinks, isHandle, out, progress);
}

bool ClsSFtp::GetFileGroup(XString& pathOrHandle, bool followLinks, bool isHandle, XString& out,
                           ProgressEvent* progress)
{
    return fileOwnerOrGroup(false, pathOrHandle, followLinks, isHandle, out, progress);
}

bool ClsSFtp::setAttributes(XString& pathOrHandle, bool isHandle, SFtpFileAttr& attr, ProgressMonitor* pm,
                            LogBase& log)
{
    DataBuffer payload;
    if (isHandle)
        packHandleOrFilename(pathOrHandle, true, payload);
    else
        packFilename(pathOrHandle, payload);
    if (m_protocolVersion >= 4)
        attr.m_type = 5;
    attr.packFileAttr(m_protocolVersion, payload, log);
    unsigned id = 0;
    if (!sendPacket(isHandle ? FXP_FSETSTAT : FXP_SETSTAT, payload, id, pm, log))
        return false;
    return readStatusResponse(id, isHandle ? "FXP_FSETSTAT" : "FXP_SETSTAT", false, pm, log);
}

bool ClsSFtp::SetPermissions(XString& pathOrHandle, bool isHandle, int permissions, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("SetPermissions");
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SFtpFileAttr attr;
    attr.m_flags = SFtpFileAttr::kPermissions;
    attr.m_permissions = (uint32_t)permissions;
    bool ok = setAttributes(pathOrHandle, isHandle, attr, pm.getPm(), log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsSFtp::setFileTimeUnix(int which, XString& pathOrHandle, bool isHandle, int64_t t, ProgressEvent* progress,
                              const char* method)
{
    CritSecExitor lock(this);
    enterContext(method);
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SFtpFileAttr attr;
    bool ok = true;
    if (m_protocolVersion < 4) {
        if (which == 16) {
            log.LogError("SFTP version 3 has no creation time.");
            ok = false;
        }
        else {
            // ACMODTIME carries both times: the other one is kept as the
            // server has it.
            bool cached = false;
            SFtpFileAttr* cur =
                fetchAttributes(true, pathOrHandle, true, isHandle, false, cached, pm.getPm(), log);
            uint32_t at = 0, mt = 0;
            if (cur) {
                cur->lastAccessUnix(at);
                cur->lastModifiedUnix(mt);
                if (!cached)
                    VornObject::deleteObject(cur);
            }
            if (which == 8)
                at = (uint32_t)t;
            else
                mt = (uint32_t)t;
            attr.m_flags = SFtpFileAttr::kAcModTime;
            attr.m_atime32 = at;
            attr.m_mtime32 = mt;
        }
    }
    else {
        attr.m_flags = which == 8 ? SFtpFileAttr::kAccessTime
                                  : which == 16 ? SFtpFileAttr::kCreateTime : SFtpFileAttr::kModifyTime;
        attr.setFromUnix(which, t);
    }
    if (ok)
        ok = setAttributes(pathOrHandle, isHandle, attr, pm.getPm(), log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

// ---------------------------------------------------------------- paths

bool ClsSFtp::simpleRequest(int type, DataBuffer& payload, const char* requestName, ProgressMonitor* pm, LogBase& log)
{
    unsigned id = 0;
    if (!sendPacket(type, payload, id, pm, log))
        return false;
    return readStatusResponse(id, requestName, false, pm, log);
}

bool ClsSFtp::RemoveFile(XString& path, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("RemoveFile");
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    log.LogDataX("remotePath", path);
    DataBuffer payload;
    packFilename(path, payload);
    unsigned id = 0;
    unsigned code = 0;
    StringBuffer msg;
    bool ok = sendPacket(FXP_REMOVE, payload, id, pm.getPm(), log) &&
              readStatusResponse2(id, "FXP_REMOVE", code, msg, pm.getPm(), log);
    XString rp;
    if (!ok && code != 0 && m_transport &&
        (msg.containsSubstringNoCase("not found") || msg.containsSubstringNoCase("No such file")) &&
        relativeRetryPath(path, rp, log)) {
        payload.clear();
        packFilename(rp, payload);
        ok = sendPacket(FXP_REMOVE, payload, id, pm.getPm(), log) &&
             readStatusResponse2(id, "FXP_REMOVE", code, msg, pm.getPm(), log);
    }
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsSFtp::RemoveDir(XString& path, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("RemoveDir");
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    log.LogDataX("path", path);
    DataBuffer payload;
    packFilename(path, payload);
    bool ok = simpleRequest(FXP_RMDIR, payload, "FXP_RMDIR", pm.getPm(), log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsSFtp::CreateDir(XString& path, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("CreateDir");
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    log.LogDataX("path", path);
    DataBuffer payload;
    packFilename(path, payload);
    SshMessage::pack_uint32(0, payload);
    if (m_protocolVersion >= 4)
        payload.appendChar(2);
    bool ok = simpleRequest(FXP_MKDIR, payload, "FXP_MKDIR", pm.getPm(), log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsSFtp::RenameFileOrDir(XString& oldPath, XString& newPath, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("RenameFile");
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    log.LogDataX("oldFilename", oldPath);
    log.LogDataX("newFilename", newPath);
    DataBuffer payload;
    packFilename(oldPath, payload);
    packFilename(newPath, payload);
    if (m_protocolVersion >= 5)
        SshMessage::pack_uint32(0, payload);
    bool ok = simpleRequest(FXP_RENAME, payload, "FXP_RENAME", pm.getPm(), log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsSFtp::RealPath(XString& originalPath, XString& composePath, XString& outPath, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("RealPath");
    outPath.clear();
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    log.LogDataX("originalPath", originalPath);
    log.LogDataX("composePath", composePath);
    DataBuffer payload;
    packFilename(originalPath, payload);
    if (!composePath.isEmpty() && (m_protocolVersion == 5 || m_protocolVersion == 6)) {
        payload.appendChar(1);
        packFilename(composePath, payload);
    }
    unsigned id = 0;
    bool ok = sendPacket(FXP_REALPATH, payload, id, pm.getPm(), log);
    DataBuffer packet;
    unsigned type = 0;
    if (ok && !readReply(id, packet, type, pm.getPm(), log)) {
        log.LogError("Failed to read response to RealPath.");
        ok = false;
    }
    if (ok && type == FXP_STATUS) {
        logStatusResponse2("FXP_REALPATH", packet, 5, log);
        ok = false;
    }
    else if (ok && type == FXP_NAME) {
        log.LogInfo("Received FXP_NAME response.");
        ClsSFtpDir* dir = ClsSFtpDir::createNewCls();
        unsigned count = 0;
        if (!dir || !dir->loadSshFxpName(false, m_protocolVersion, m_filenameCharset, packet, count, log)) {
            log.LogError("Failed to parse FXP_NAME response..");
            ok = false;
        }
        else if (dir->get_NumFilesAndDirs() == 0) {
            log.LogError("No filenames in response.");
            ok = false;
        }
        else {
            dir->GetFilename(0, outPath);
        }
        if (dir)
            dir->decRefCount();
    }
    else if (ok) {
        log.LogError("Unexpected response.");
        log.LogDataLong("packetType", (long)type);
        ok = false;
    }
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

// ---------------------------------------------------------------- times as dates (UTC)

namespace {

const char* timeMethod(int which, bool str)
{
    if (which == 8)
        return str ? "GetFileLastAccessStr" : "GetFileLastAccess";
    if (which == 16)
        return str ? "GetFileCreateTimeStr" : "GetFileCreateTime";
    return str ? "GetFileLastModifiedStr" : "GetFileLastModified";
}

}  // namespace

bool ClsSFtp::getFileTime(int which, XString& pathOrHandle, bool followLinks, bool isHandle, VornSysTime& out,
                          ProgressEvent* progress)
{
    int64_t t = getFileTimeUnix(which, pathOrHandle, followLinks, isHandle, progress, timeMethod(which, false));
    VornFileTime ft;
    if (t < 0)
        ft.getCurrentGmt();
    else
        ft.fromUnixTime32((uint32_t)t, 0);
    ft.toSystemTime_gmt(out);
    return t >= 0;
}

bool ClsSFtp::getFileTimeStr(int which, XString& pathOrHandle, bool followLinks, bool isHandle, XString& out,
                             ProgressEvent* progress)
{
    out.clear();
    int64_t t = getFileTimeUnix(which, pathOrHandle, followLinks, isHandle, progress, timeMethod(which, true));
    if (t < 0)
        return false;
    VornFileTime ft;
    ft.fromUnixTime32((uint32_t)t, 0);
    VornSysTime st;
    ft.toSystemTime_gmt(st);
    st.getRfc822StringX(out);
    return true;
}

bool ClsSFtp::setFileTime(int which, XString& pathOrHandle, bool isHandle, VornSysTime& t, ProgressEvent* progress)
{
    const char* method = which == 8 ? "SetLastAccessTime" : which == 16 ? "SetCreateTime" : "SetLastModifiedTime";
    return setFileTimeUnix(which, pathOrHandle, isHandle, t.toUnixTime_gmt64(), progress, method);
}

bool ClsSFtp::setFileTimeStr(int which, XString& pathOrHandle, bool isHandle, XString& dateText,
                             ProgressEvent* progress)
{
    VornSysTime t;
    LogNull quiet;
    if (!t.setFromRfc822String(dateText.getUtf8(), quiet)) {
        CritSecExitor lock(this);
        enterContext(which == 8 ? "SetLastAccessTimeStr" : which == 16 ? "SetCreateTimeStr" : "SetLastModifiedTimeStr");
        m_log.LogError("Invalid RFC 822 date text.");
        m_log.LogDataX("dateTimeStr", dateText);
        logSuccessFailure(false);
        m_log.LeaveContext();
        return false;
    }
    return setFileTime(which, pathOrHandle, isHandle, t, progress);
}

bool ClsSFtp::SetOwnerAndGroup(XString& pathOrHandle, bool isHandle, XString& owner, XString& group,
                               ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("SetOwnerAndGroup");
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SFtpFileAttr attr;
    attr.m_flags = SFtpFileAttr::kOwnerGroup;
    if (m_protocolVersion >= 4) {
        attr.setOwner(owner.getUtf8());
        attr.setGroup(group.getUtf8());
    }
    bool ok = setAttributes(pathOrHandle, isHandle, attr, pm.getPm(), log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

// ---------------------------------------------------------------- times as date objects

ClsDateTime* ClsSFtp::getFileTimeDt(int which, XString& pathOrHandle, bool followLinks, bool isHandle,
                                    ProgressEvent* progress)
{
    const char* method = which == 8 ? "GetFileLastAccessDt" : which == 16 ? "GetFileCreateDt" : "GetFileLastModifiedDt";
    int64_t t = getFileTimeUnix(which, pathOrHandle, followLinks, isHandle, progress, method);
    if (t < 0)
        return nullptr;
    ClsDateTime* dt = ClsDateTime::createNewCls();
    if (dt)
        dt->SetFromUnixTime64(false, t);
    return dt;
}

bool ClsSFtp::setFileTimeDt(int which, XString& pathOrHandle, bool isHandle, ClsDateTime& dt, ProgressEvent* progress)
{
    const char* method = which == 8 ? "SetLastAccessDt" : which == 16 ? "SetCreateDt" : "SetLastModifiedDt";
    return setFileTimeUnix(which, pathOrHandle, isHandle, dt.GetAsUnixTime64(false), progress, method);
}

bool ClsSFtp::CopyFileAttr(XString& localPath, XString& remotePathOrHandle, bool isHandle, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("CopyFileAttr");
    LogBase& log = m_log;
    log.LogDataX("localFilenameOrHandle", localPath);
    log.LogDataLong("isHandle", isHandle ? 1 : 0);
    log.LogDataX("remoteFilename", remotePathOrHandle);
    if (!checkChannelAndInit(log))
        return false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    DataBuffer payload;
    if (isHandle)
        packHandleOrFilename(remotePathOrHandle, true, payload);
    else
        packFilename(remotePathOrHandle, payload);
    bool ok = packAttrs(&localPath, payload, log);
    if (!ok)
        log.LogError("The local file cannot be examined.");
    else
        ok = simpleRequest(isHandle ? FXP_FSETSTAT : FXP_SETSTAT, payload, "copyFileAttr", pm.getPm(), log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}
