// Directory listings through the SFTP object: SSH_FXP_OPENDIR and
// SSH_FXP_READDIR until the server reports the end.
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "sftp/ClsSFtp.h"
#include "sftp/ClsSFtpDir.h"
#include "ssh/SshMessage.h"

namespace {

// Empty NAME replies in a row after which a listing counts as complete.
constexpr int kMaxEmptyNameReplies = 3;

}  // namespace

bool ClsSFtp::openDir(bool quiet, XString& path, XString& handle, ProgressMonitor* pm, LogBase& log)
{
    handle.clear();
    if (!quiet)
        log.LogDataX("path", path);
    StringBuffer p(path.getUtf8());
    p.replaceCharUtf8('\\', '/');
    while (p.getSize() && p.lastChar() == '/')
        p.shorten(1);
    if (p.getSize() == 0)
        p.setString("/");
    XString adjusted;
    adjusted.setFromSbUtf8(p);
    if (!quiet && !p.equals(path.getUtf8()))
        log.LogDataX("autoAdjustedPath", adjusted);
    DataBuffer payload;
    packFilename(adjusted, payload);
    unsigned id = 0;
    if (!sendPacket(FXP_OPENDIR, payload, id, pm, log))
        return false;
    if (!quiet)
        log.LogInfo("Sent FXP_OPENDIR");
    DataBuffer reply;
    unsigned type = 0;
    if (!readReply(id, reply, type, pm, log)) {
        log.LogError("Failed to receive response to FXP_OPENDIR");
        return false;
    }
    if (type == FXP_STATUS) {
        logStatusResponse2("FXP_OPENDIR", reply, 5, log);
        return false;
    }
    if (type != FXP_HANDLE) {
        log.LogError("Unexpected response to FXP_OPENDIR");
        log.LogDataLong("packetType", (long)type);
        return false;
    }
    return registerHandle(reply, &adjusted, !quiet, handle, log);
}

ClsSFtpDir* ClsSFtp::readDir(bool quiet, XString& handle, ProgressMonitor* pm, LogBase& log)
{
    if (!quiet) {
        log.LogDataX("handle", handle);
        if (!m_filenameCharset.isEmpty())
            log.LogDataX("FilenameCharset", m_filenameCharset);
    }
    SftpLastRead* rec = lastReadRecord(handle);
    if (!rec) {
        log.LogError("Invalid handle.");
        log.LogDataX("handle", handle);
        return nullptr;
    }
    ClsSFtpDir* dir = ClsSFtpDir::createNewCls();
    if (!dir)
        return nullptr;
    DataBuffer hbytes;
    handleToBytes(handle, hbytes);
    int empty = 0;
    bool ok = false;
    for (;;) {
        DataBuffer payload;
        SshMessage::pack_db(hbytes, payload);
        unsigned id = 0;
        if (!sendPacket(FXP_READDIR, payload, id, pm, log)) {
            log.LogError("Failed to send READDIR message.");
            break;
        }
        DataBuffer reply;
        unsigned type = 0;
        bool got;
        {
            LogContextExitor ctx(log, "getReadDirResponse", !quiet || log.m_verbose);
            got = readReply(id, reply, type, pm, log);
        }
        if (!got) {
            log.LogError("Failed to read response to READDIR.");
            break;
        }
        if (type == FXP_STATUS) {
            unsigned off = 9, code = 0;
            SshMessage::parseUint32(reply, off, code);
            if (code == 1) {
                if (!quiet)
                    log.LogInfo("Received end-of-dir status.");
                ok = true;
            }
            else {
                logStatusResponse2("FXP_READDIR", reply, 5, log);
            }
            break;
        }
        if (type != FXP_NAME) {
            log.LogError("Unexpected response.");
            log.LogDataLong("packetType", (long)type);
            break;
        }
        unsigned count = 0;
        if (!dir->loadSshFxpName(m_includeDotDirs, m_protocolVersion, m_filenameCharset, reply, count, log)) {
            log.LogError("Failed to parse FXP_NAME response.");
            break;
        }
        if (count) {
            empty = 0;
        }
        else if (++empty > kMaxEmptyNameReplies) {
            ok = true;
            break;
        }
    }
    if (!ok) {
        dir->decRefCount();
        return nullptr;
    }
    dir->setOriginalPath(rec->m_path.getUtf8());
    return dir;
}

bool ClsSFtp::OpenDir(XString& path, XString& handle, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("OpenDir");
    handle.clear();
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    bool ok = openDir(false, path, handle, pm.getPm(), log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

ClsSFtpDir* ClsSFtp::ReadDir(XString& handle, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("ReadDir");
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return nullptr;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    ClsSFtpDir* dir = readDir(false, handle, pm.getPm(), log);
    logSuccessFailure(dir != nullptr);
    log.LeaveContext();
    return dir;
}
