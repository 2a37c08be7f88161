// The pipelined upload: SSH_FXP_WRITE requests sent ahead of their STATUS
// replies, which are collected in batches and matched to their writes by
// request id. Every write's status counts, the last ones too: any status
// but OK fails the upload, so a full disk on the final chunks cannot leave a
// cut remote file reported as sent. After a failure the replies still due
// are read and dropped. Also the public upload methods and the writes
// through handles.
#include <cstdlib>
#include <vector>

#include "core/Psdk.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/FileDataSource.h"
#include "io/MemoryDataSource.h"
#include "io/VornFileTime.h"
#include "net/SocketParams.h"
#include "sftp/ClsSFtp.h"
#include "sftp/SFtpFileAttr.h"
#include "ssh/SshMessage.h"
#include "ssh/SshTransport.h"

namespace {

// The writes sent whose replies have not come yet, in sending order.
class WriteReplies {
public:
    explicit WriteReplies(ClsSFtp& sftp) : m_sftp(sftp) {}
    void sent(unsigned id) { m_ids.push_back(id); }
    size_t outstanding() const { return m_ids.size(); }
    bool take(unsigned id)
    {
        for (size_t i = 0; i < m_ids.size(); ++i) {
            if (m_ids[i] == id) {
                m_ids.erase(m_ids.begin() + (long)i);
                return true;
            }
        }
        return false;
    }

private:
    ClsSFtp& m_sftp;
    std::vector<unsigned> m_ids;
};

}  // namespace

namespace sftp_upload {

// Reads write replies until at most `leave` remain outstanding. False on a
// read failure, an abort, a reply that is no STATUS, or any status but OK
// (its code in lastStatus).
template <class ReadFn, class LogStatusFn>
bool collect(WriteReplies& replies, size_t leave, unsigned& lastStatus, ReadFn readOne, LogStatusFn logStatus,
             ProgressMonitor* pm, LogBase& log)
{
    int foreign = 0;
    while (replies.outstanding() > leave) {
        DataBuffer packet;
        unsigned type = 0, id = 0;
        if (!readOne(packet, type, id)) {
            log.LogError("Failed to read packet (write status response) in SFTP file upload");
            log.LogDataLong("numStatusMessagesRequired", (long)replies.outstanding());
            return false;
        }
        if (pm && pm->abortCheck()) {
            log.LogError("SFTP upload aborted by application while reading status replies.");
            return false;
        }
        if (!replies.take(id)) {
            if (++foreign > ClsSFtp::kMaxForeignReplies) {
                log.LogError("Too many replies to requests that are not outstanding.");
                return false;
            }
            log.LogInfo("Dropped a reply to another request.");
            log.LogDataUint32("requestId", id);
            continue;
        }
        if (type != ClsSFtp::FXP_STATUS) {
            log.LogError("Unexpected response.");
            log.LogDataLong("packetType", (long)type);
            return false;
        }
        unsigned off = 9, code = 0;
        SshMessage::parseUint32(packet, off, code);
        lastStatus = code;
        if (code != 0) {
            logStatus(packet);
            return false;
        }
    }
    return true;
}

}  // namespace sftp_upload

bool ClsSFtp::writeDataSource(bool quiet, XString& handle, int64_t offset, DataSource& source, ProgressMonitor* pm,
                              LogBase& log)
{
    LogContextExitor ctx(log, "writeDataSource");
    bool detail = !quiet || log.m_verbose;
    if (!m_transport || !m_channel)
        return false;
    if (log.m_verbose)
        log.LogDataUint32("serverWindowSize", m_channel->m_serverWindowSize);
    uint32_t chunkSize = m_uploadChunkSize;
    if (!quiet && log.m_verbose) {
        log.LogDataInt64("startingOffset", offset);
        log.LogDataUint32("uploadChunkSize", chunkSize);
    }
    SftpLastRead* rec = lastReadRecord(handle);
    if (rec)
        rec->m_lastReadFailed = true;
    DataBuffer handleBytes;
    handleToBytes(handle, handleBytes);
    DataBuffer chunk;
    if (!chunk.ensureBuffer(chunkSize + 8)) {
        log.MemoryAllocFailed(1, chunkSize + 8);
        return false;
    }
    WriteReplies replies(*this);
    unsigned lastStatus = 0;
    auto readOne = [&](DataBuffer& packet, unsigned& type, unsigned& id) {
        return readPacket2(packet, type, id, pm, log);
    };
    auto logStatus = [&](const DataBuffer& packet) { logStatusResponse2("SSH_FXP_WRITE", packet, 5, log); };
    const uint32_t lowWindow = chunkSize + 1024;
    SFtpRate rate(pm, true);
    int64_t total = 0;
    bool ok = true;
    for (;;) {
        if (source.endOfStream()) {
            if (detail)
                log.LogInfo("End of data stream...");
            break;
        }
        unsigned got = 0;
        bool eof = false;
        chunk.clear();
        if (!source.readSource2((char*)chunk.getData2(), chunkSize, got, eof, nullptr, log)) {
            log.LogError("Failed to get next chunk from data source.");
            ok = false;
            break;
        }
        chunk.setDataSize_CAUTION(got);
        if (pm && got && pm->consumeProgress(got, log)) {
            log.LogError("SFTP upload aborted by application (1)");
            ok = false;
            break;
        }
        if (got == 0) {
            if (detail)
                log.LogInfo("Finished because chunkSize is 0 indicating the end of the data source.");
            break;
        }
        if (!m_channel) {
            log.LogError("No channel for writing.");
            ok = false;
            break;
        }
        DataBuffer payload;
        SshMessage::pack_db(handleBytes, payload);
        SshMessage::pack_int64(offset, payload);
        SshMessage::pack_db(chunk, payload);
        unsigned id = 0;
        if (!sendPacket(FXP_WRITE, payload, id, pm, log)) {
            log.LogError("Failed to send packet in SFTP file upload.");
            ok = false;
            break;
        }
        replies.sent(id);
        if (pm && pm->abortCheck()) {
            log.LogError("SFTP upload aborted by application (2)");
            ok = false;
            break;
        }
        total += got;
        offset += got;
        rate.add(got);
        bool lowWin = m_channel && m_channel->m_serverWindowSize < lowWindow;
        size_t leave = replies.outstanding();
        if (lowWin && replies.outstanding() > 0) {
            if (!quiet && log.m_verbose) {
                log.LogInfo("Window size is running low...");
                log.LogHex("curServerWinSize", m_channel->m_serverWindowSize);
                log.LogInfo("Need status replies because window size is getting low...");
            }
            leave = 0;
        }
        else if (replies.outstanding() >= m_sendAheadMaxCount) {
            leave = 2;
        }
        if (leave < replies.outstanding() &&
            !sftp_upload::collect(replies, leave, lastStatus, readOne, logStatus, pm, log)) {
            log.LogError("Failed to get write status replies (1)");
            ok = false;
            break;
        }
    }
    if (detail)
        log.LogInfo("------------------------------------------------");
    if (ok && replies.outstanding() &&
        !sftp_upload::collect(replies, 0, lastStatus, readOne, logStatus, pm, log)) {
        log.LogError("Failed to get write status replies (final)");
        ok = false;
    }
    rate.finish();
    // Replies still due after a failure are read and dropped, so that the
    // next operation does not take one of them for its own answer.
    if (!ok && replies.outstanding() && m_transport && m_channel) {
        LogContextExitor dctx(log, "discardRemaining");
        for (int i = 0; replies.outstanding() && i < kMaxForeignReplies && m_transport && m_channel; ++i) {
            DataBuffer packet;
            unsigned type = 0, id = 0;
            if (!readPacket2(packet, type, id, nullptr, log))
                break;
            replies.take(id);
        }
    }
    rec = lastReadRecord(handle);
    if (rec) {
        rec->m_nextWriteOffset = offset;
        rec->m_lastReadFailed = !ok;
    }
    if (detail)
        log.LogDataInt64("totalNumBytesSent", total);
    return ok;
}

bool ClsSFtp::uploadFile(bool quiet, XString& handle, XString& localPath, bool resume, int64_t remoteSize,
                         ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "uploadFile");
    bool detail = !quiet || log.m_verbose;
    if (!quiet && m_transport)
        m_transport->logSocketOptions(log);
    if (detail) {
        log.LogDataX("handle", handle);
        log.LogDataX("fromLocalPath", localPath);
    }
    SftpLastRead* rec = lastReadRecord(handle);
    if (!rec) {
        log.LogError("Invalid handle.");
        return false;
    }
    if (detail && remoteSize >= 0)
        log.LogDataInt64("existingRemoteFileSize", remoteSize);
    if (log.m_verbose)
        log.LogDataUint32("sendAheadMaxCount", m_sendAheadMaxCount);
    int64_t start = 0;
    if (resume) {
        start = remoteSize;
        if (remoteSize < 0) {
            log.LogInfo("Resuming upload.  Getting remote file size..");
            bool cached = false;
            SFtpFileAttr* a = fetchAttributes(true, handle, false, true, true, cached, pm, log);
            start = a && a->m_sizeKnown ? a->m_size : 0;
            if (!cached)
                VornObject::deleteObject(a);
            log.LogDataInt64("startingRemoteFileSize", start);
        }
    }
    FileDataSource src;
    if (!src.openDataSourceFile(localPath, log)) {
        log.LogError("Failed to create data source");
        return false;
    }
    long long localSize = src.getFileSize64(&log);
    if (detail)
        log.LogDataInt64("localFileSize2", localSize);
    if (localSize < 0)
        return false;
    if (start > 0) {
        if (localSize <= start) {
            log.LogInfo("Local file size already equal or larger than remote file size.");
            return true;
        }
        if (!src.setFilePointer64(start, &log)) {
            log.LogError("Failed to seek ahead on local file.");
            return false;
        }
        if (detail)
            log.LogDataInt64("numBytesToUpload", localSize - start);
        rec->m_nextWriteOffset = start;
    }
    if (pm && !quiet) {
        pm->progressReset(localSize, log);
        pm->consumeProgressNoAbort(start, log);
    }
    uint32_t t0 = Psdk::getTickCount();
    bool ok = writeDataSource(quiet, handle, rec->m_nextWriteOffset, src, pm, log);
    if (detail) {
        uint32_t ms = Psdk::getTickCount() - t0;
        if (ok && ms) {
            log.LogDataLong("elapsedTimeMs", (long)ms);
            log.LogDataInt64("bytesPerSecond", (localSize - start) * 1000 / ms);
        }
        log.LogDataLong("uploadFileSuccess", ok ? 1 : 0);
    }
    return ok;
}

bool ClsSFtp::uploadFileByName(XString& remotePath, XString& localPath, bool quiet, ProgressMonitor* pm,
                               LogBase& log, unsigned* refusedStatus)
{
    if (refusedStatus)
        *refusedStatus = 0;
    LogContextExitor ctx(log, "uploadFileByName");
    log.LogDataX("remoteFilePath", remotePath);
    log.LogDataX("localFilePath", localPath);
    uint32_t localMod = 0;
    {
        FileDataSource src;
        if (!src.openDataSourceFile(localPath, log)) {
            log.LogError("The local file to be uploaded could not be opened.");
            return false;
        }
        log.LogDataInt64("localFileSize", src.getFileSize64(&log));
        VornFileTime c, a, m;
        if (src.getFileTime(c, a, m))
            localMod = m.toUnixTime32();
    }
    XString handle, used;
    unsigned status = 0;
    uint32_t t0 = Psdk::getTickCount();
    if (!openRemoteSFtpFile(quiet, remotePath, "writeOnly", "createTruncate", handle, log, pm, &localPath, status,
                            used)) {
        log.LogError("Failed to open file.");
        clearAttrCache();
        if (refusedStatus)
            *refusedStatus = status;
        return false;
    }
    if (!quiet && log.m_verbose)
        log.LogElapsedMs("timeToOpenMs", t0);
    bool ok = uploadFile(quiet, handle, localPath, false, -1, pm, log);
    if (!ok)
        log.LogError("Failed to upload file.");
    bool retryTime = false;
    if (ok && m_preserveDate && localMod) {
        SFtpFileAttr attr;
        if (m_protocolVersion < 4) {
            attr.m_flags = SFtpFileAttr::kAcModTime;
            attr.m_atime32 = localMod;
            attr.m_mtime32 = localMod;
        }
        else {
            attr.m_flags = SFtpFileAttr::kModifyTime;
            attr.setFromUnix(32, localMod);
        }
        if (!setAttributes(handle, true, attr, pm, log)) {
            log.LogError("Failed to preserve the last-mod date/time for the uploaded file.  Will retry after closing "
                         "the handle.");
            retryTime = true;
        }
    }
    // A failed close after the writes can mean the server could not keep
    // the data: it fails the upload too.
    bool closed = closeHandle(quiet, handle, unlessAborted(pm), log);
    if (ok && !closed) {
        log.LogError("The server did not close the uploaded file cleanly.");
        ok = false;
    }
    if (ok && retryTime) {
        log.LogInfo("Retrying to set the last-mod date/time..");
        SFtpFileAttr attr;
        attr.m_flags = m_protocolVersion < 4 ? (uint32_t)SFtpFileAttr::kAcModTime : (uint32_t)SFtpFileAttr::kModifyTime;
        attr.m_atime32 = attr.m_mtime32 = localMod;
        attr.setFromUnix(32, localMod);
        ok = setAttributes(used, false, attr, pm, log);
        if (!ok)
            log.LogError("Failed to preserve the last-mod date/time for the uploaded file.");
    }
    clearAttrCache();
    return ok;
}

bool ClsSFtp::UploadFileByName(XString& remotePath, XString& localPath, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("UploadFileByName");
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    if (log.m_verbose)
        log.LogDataUint32("ServerInitialWindowSize", m_channel->m_serverInitialWindowSize);
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    bool ok = uploadFileByName(remotePath, localPath, false, pm.getPm(), log);
    if (ok && pm.getPm())
        pm.getPm()->consumeRemaining(log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsSFtp::ResumeUploadFileByName(XString& remotePath, XString& localPath, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("ResumUploadFileByName");
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    log.LogDataX("remoteFilepath", remotePath);
    log.LogDataX("localFilepath", localPath);
    log.LogDataUint32("IdleTimeoutMs", m_sshSettings.m_idleTimeoutMs);
    log.LogDataLong("HeartbeatMs", m_heartbeatMs);
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    bool cached = false;
    SFtpFileAttr* a = fetchAttributes(true, remotePath, true, false, true, cached, pm.getPm(), log);
    int64_t remoteSize = a && a->m_sizeKnown ? a->m_size : -1;
    if (!cached)
        VornObject::deleteObject(a);
    XString handle, used;
    unsigned status = 0;
    bool opened;
    {
        LogContextExitor oc(log, "openFile");
        opened = openRemoteSFtpFile(false, remotePath, "readWrite", "openOrCreate", handle, log, pm.getPm(), nullptr,
                                    status, used);
    }
    if (!opened && status == 2) {
        log.LogError("Remote file does not exist. Retrying with writeOnly instead of readWrite...");
        LogContextExitor oc(log, "openFile");
        opened = openRemoteSFtpFile(false, remotePath, "writeOnly", "createTruncate", handle, log, pm.getPm(),
                                    nullptr, status, used);
    }
    bool ok = false;
    if (opened) {
        ok = uploadFile(false, handle, localPath, true, remoteSize, pm.getPm(), log);
        bool closed = closeHandle(false, handle, unlessAborted(pm.getPm()), log);
        if (ok && !closed) {
            log.LogError("The server did not close the uploaded file cleanly.");
            ok = false;
        }
    }
    clearAttrCache();
    if (ok && pm.getPm())
        pm.getPm()->consumeRemaining(log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsSFtp::UploadFile(XString& handle, XString& localPath, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("UploadFile");
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    log.LogDataX("handle", handle);
    log.LogDataX("fromPath", localPath);
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    bool ok = uploadFile(false, handle, localPath, false, -1, pm.getPm(), log);
    clearAttrCache();
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

// ---------------------------------------------------------------- writes through handles

bool ClsSFtp::writeThroughHandle(XString& handle, bool useOffset, int64_t offset, DataBuffer& data,
                                 ProgressEvent* progress, const char* method)
{
    CritSecExitor lock(this);
    enterContext(method);
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    log.LogDataX("handle", handle);
    bool ok = false;
    SftpLastRead* rec = lastReadRecord(handle);
    if (useOffset && offset < 0) {
        log.LogError("Invalid offset");
    }
    else if (!useOffset && !rec) {
        log.LogError("Invalid handle.");
    }
    else {
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, data.getSize());
        if (!useOffset) {
            offset = rec->m_nextWriteOffset;
            // Nothing written through the handle yet: the first sequential
            // write goes after what the file holds (FSTAT of the handle).
            if (offset == 0) {
                bool cached = false;
                SFtpFileAttr* a = fetchAttributes(true, handle, false, true, true, cached, pm.getPm(), log);
                offset = a && a->m_sizeKnown ? a->m_size : 0;
                if (!cached)
                    VornObject::deleteObject(a);
            }
        }
        log.LogDataInt64("offset", offset);
        log.LogDataLong("numBytes", (long)data.getSize());
        MemoryDataSource src;
        src.initializeMemSource((const char*)data.getData2(), data.getSize());
        ok = writeDataSource(false, handle, offset, src, pm.getPm(), log);
        if (ok && pm.getPm())
            pm.getPm()->consumeRemaining(log);
    }
    clearAttrCache();
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsSFtp::WriteFileBytes(XString& handle, const DataBuffer& data, ProgressEvent* progress)
{
    return writeThroughHandle(handle, false, 0, DataBufferView(data), progress, "WriteFileBytes");
}

bool ClsSFtp::WriteFileBytes64(XString& handle, int64_t offset, const DataBuffer& data, ProgressEvent* progress)
{
    return writeThroughHandle(handle, true, offset, DataBufferView(data), progress, "WriteFileBytes64");
}

bool ClsSFtp::WriteFileBytes64s(XString& handle, XString& offset, const DataBuffer& data, ProgressEvent* progress)
{
    return writeThroughHandle(handle, true, std::strtoll(offset.getUtf8(), nullptr, 10), DataBufferView(data), progress,
                              "WriteFileBytes64s");
}

bool ClsSFtp::WriteFileText(XString& handle, XString& charset, XString& text, ProgressEvent* progress)
{
    DataBuffer bytes;
    StringBuffer cs(charset.getUtf8());
    text.getConverted2(cs.getSize() ? cs.getString() : "utf-8", bytes);
    return writeThroughHandle(handle, false, 0, bytes, progress, "WriteFileText");
}

bool ClsSFtp::WriteFileText64(XString& handle, int64_t offset, XString& charset, XString& text,
                              ProgressEvent* progress)
{
    DataBuffer bytes;
    StringBuffer cs(charset.getUtf8());
    text.getConverted2(cs.getSize() ? cs.getString() : "utf-8", bytes);
    return writeThroughHandle(handle, true, offset, bytes, progress, "WriteFileText64");
}

bool ClsSFtp::WriteFileText64s(XString& handle, XString& offset, XString& charset, XString& text, ProgressEvent* pe)
{
    return WriteFileText64(handle, std::strtoll(offset.getUtf8(), nullptr, 10), charset, text, pe);
}
