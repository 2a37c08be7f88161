// Single-file transfers of the FTP client object, into and out of files,
// memory and text, and the background transfers that run one of them on a
// thread of their own.
#include "ftp/ClsFtp2.h"

#include <cstdlib>
#include <pthread.h>

#include "core/Psdk.h"
#include "encoding/EncodingConvert.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitor.h"
#include "io/FileSys.h"
#include "net/SocketParams.h"

bool ClsFtp2::GetFile(XString& remotePath, XString& localPath, ProgressEvent* ev)
{
    return ftpMethod("GetFile", true, true, [&](LogBase& log) {
        checkHttpProxyPassive(log);
        logProgressState(ev, log);
        ProgressMonitorPtr pmp(ev, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        ProgressMonitor* pm = pmp.getPm();
        if (ev) {
            bool skip = false;
            ev->pevFtpBeginDownload(localPath.getUtf8(), skip);
            if (skip) {
                log.LogInfo("Application skipping download from BeginDownloadFile callback.");
                return false;
            }
        }
        m_ftp.resetPerformanceMon(log);
        m_ftp.m_asyncPercentDone = 0;
        m_ftp.m_asyncBytesReceived64 = 0;
        if (!autoGetSizeForProgress(remotePath, pm, log))
            return false;
        int64_t bytes = 0;
        bool accessDenied = false;
        if (!m_ftp.downloadToFile(remotePath.getUtf8(), *this, false, pm, true, localPath.getUtf8(), log, bytes,
                                  accessDenied, false))
            return false;
        if (ev)
            ev->pevFtpEndDownload(localPath.getUtf8(), bytes);
        pmp.consumeRemaining(log);
        return true;
    });
}

bool ClsFtp2::getFile2(XString& remotePath, XString& localPath, bool quiet, ProgressMonitor* pm, LogBase& log,
                       int64_t& bytes, bool& accessDenied)
{
    LogContextExitor ctx(log, "getFile2");
    bytes = 0;
    accessDenied = false;
    if (!autoGetSizeForProgress(remotePath, pm, log))
        return false;
    checkHttpProxyPassive(log);
    bool ok = m_ftp.downloadToFile(remotePath.getUtf8(), *this, quiet, pm, true, localPath.getUtf8(), log, bytes,
                                   accessDenied, true);
    if (!ok && !accessDenied && m_ftp.m_transferStatusCode == 550 &&
        m_ftp.m_transferReply.containsSubstringNoCase("no access"))
        accessDenied = true;
    return ok;
}

namespace {

// The frame of the memory downloads: progress, the size for progress and
// the counters, then the download into the buffer.
template <typename Fn>
bool memoryDownload(ClsFtp2& c, XString& remotePath, ProgressEvent* ev, LogBase& log, Fn&& finish)
{
    c.checkHttpProxyPassive(log);
    c.logProgressState(ev, log);
    ProgressMonitorPtr pmp(ev, (uint32_t)c.get_HeartbeatMs(), (uint32_t)c.get_PercentDoneScale(), 0);
    if (!c.autoGetSizeForProgress(remotePath, pmp.getPm(), log))
        return false;
    Ftp2& e = c.engine();
    e.resetPerformanceMon(log);
    e.m_asyncBytesReceived64 = 0;
    e.m_asyncPercentDone = 0;
    DataBuffer data;
    if (!e.downloadToMemory(remotePath.getUtf8(), c, false, pmp.getPm(), true, data, log))
        return false;
    pmp.consumeRemaining(log);
    return finish(data);
}

}  // namespace

bool ClsFtp2::GetRemoteFileBinaryData(XString& remotePath, DataBuffer& out, ProgressEvent* ev)
{
    out.clear();
    return ftpMethod("GetRemoteFileBinaryData", true, true, [&](LogBase& log) {
        return memoryDownload(*this, remotePath, ev, log, [&](DataBuffer& data) {
            out.takeData(data);
            return true;
        });
    });
}

bool ClsFtp2::GetRemoteFileTextData(XString& remotePath, XString& out, ProgressEvent* ev)
{
    out.clear();
    return ftpMethod("GetRemoteFileTextData", true, true, [&](LogBase& log) {
        return memoryDownload(*this, remotePath, ev, log, [&](DataBuffer& data) {
            bool had = data.getSize() > 0;
            out.takeFromAnsiDb(data);
            return !(had && out.isEmpty());
        });
    });
}

bool ClsFtp2::GetRemoteFileTextC(XString& remotePath, XString& charset, XString& out, ProgressEvent* ev)
{
    out.clear();
    return ftpMethod("GetRemoteFileTextC", true, true, [&](LogBase& log) {
        log.LogDataX("remotePath", remotePath);
        log.LogDataX("charset", charset);
        return memoryDownload(*this, remotePath, ev, log, [&](DataBuffer& data) {
            unsigned n = data.getSize();
            _vnCharset cs;
            cs.setByName(charset.getUtf8());
            if (cs.getCodePage() == 1200) {
                if (!out.appendUtf16N_le(data.getData2(), n / 2)) {
                    log.LogError("Out of memory appending Unicode.");
                    return false;
                }
            }
            else {
                data.replaceChar(0, ' ');
                // The file is a document: a leading UTF-8 byte-order mark is
                // not text (UTF-16 bytes drop theirs above).
                if (!out.appendDocumentFromEncodingDb(data, charset.getUtf8())) {
                    log.LogError("Failed to append/convert from charset.");
                    log.LogError("May be out of memory if the downloaded file is large.");
                    return false;
                }
            }
            return !(n >= 4 && out.isEmpty());
        });
    });
}

bool ClsFtp2::PutFile(XString& localPath, XString& remotePath, ProgressEvent* ev)
{
    return ftpMethod("PutFile", true, true, [&](LogBase& log) {
        if (localPath.getNumChars() == 0) {
            log.LogError("Local filename argument is an empty string!");
            return false;
        }
        if (remotePath.getNumChars() == 0) {
            log.LogError("Remote filename argument is an empty string!");
            return false;
        }
        uint32_t start = Psdk::getTickCount();
        log.LogDataX("LocalFilename", localPath);
        log.LogDataX("RemoteFilename", remotePath);
        logProgressState(ev, log);
        if (ev) {
            bool skip = false;
            ev->pevFtpBeginUpload(localPath.getUtf8(), skip);
        }
        m_ftp.resetPerformanceMon(log);
        log.LogDataLong("IdleTimeoutMs", (long)m_ftp.m_idleTimeoutMs);
        log.LogDataLong("ReceiveTimeoutMs", (long)m_ftp.m_receiveTimeoutMs);
        log.LogDataLong("ConnectTimeoutSeconds", m_connectTimeoutMs / 1000);
        // Both names go on exactly as given: " p1 " is a name of its own
        // on either side, and RETR, DELE and RNFR reach it by that name.
        checkHttpProxyPassive(log);
        bool sizeOk = false;
        int64_t size = FileSys::fileSizeUtf8_64(localPath.getUtf8(), nullptr, sizeOk);
        if (!sizeOk) {
            log.LogError("Failed to get local file size.");
            log.LogDataX("localFilePath", localPath);
            log.LogInfo("Percent done event callbacks are disabled for this call.");
            size = 0;
        }
        ProgressMonitorPtr pmp(ev, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, size);
        m_ftp.m_asyncBytesSent64 = 0;
        bool peerReset = false;
        int status = 0;
        bool ok = m_ftp.uploadFromLocalFile(remotePath.getUtf8(), localPath.getUtf8(), *this, false, peerReset,
                                            status, pmp.getPm(), log);
        if (ok)
            pmp.consumeRemaining(log);
        if (ev)
            ev->pevFtpEndUpload(localPath.getUtf8(), size);
        log.LogElapsedMs("TotalTime", start);
        return ok;
    });
}

bool ClsFtp2::AppendFile(XString& localPath, XString& remotePath, ProgressEvent* ev)
{
    return ftpMethod("AppendFile", true, false, [&](LogBase& log) {
        checkHttpProxyPassive(log);
        bool sizeOk = false;
        int64_t size = FileSys::fileSizeUtf8_64(localPath.getUtf8(), nullptr, sizeOk);
        ProgressMonitorPtr pmp(ev, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, sizeOk ? size : 0);
        m_ftp.m_asyncBytesSent64 = 0;
        int status = 0;
        bool ok = m_ftp.appendFromLocalFile(remotePath.getUtf8(), localPath.getUtf8(), *this, false, status,
                                            pmp.getPm(), log);
        if (ok)
            pmp.consumeRemaining(log);
        return ok;
    });
}

bool ClsFtp2::textToBytes(XString& text, XString& charset, DataBuffer& out)
{
    out.clear();
    const char* utf8 = text.getUtf8();
    unsigned n = text.getSizeUtf8();
    if (n == 0)
        return true;
    EncodingConvert conv;
    LogNull nolog;
    conv.ChConvert3p(65001, charset.getUtf8(), reinterpret_cast<const unsigned char*>(utf8), n, out, nolog);
    if (out.getSize() == 0)
        out.append(utf8, n);
    return true;
}

namespace {

bool memoryUpload(ClsFtp2& c, bool append, XString& remotePath, DataBuffer& data, ProgressEvent* ev,
                  LogBase& log)
{
    const char* rp = remotePath.getUtf8();
    c.checkHttpProxyPassive(log);
    ProgressMonitorPtr pmp(ev, (uint32_t)c.get_HeartbeatMs(), (uint32_t)c.get_PercentDoneScale(), data.getSize());
    Ftp2& e = c.engine();
    e.m_asyncBytesSent64 = 0;
    bool peerReset = false;
    int status = 0;
    bool ok = append ? e.appendFromMemory(rp, data, c, false, status, pmp.getPm(), log)
                     : e.uploadFromMemory(rp, data, c, false, peerReset, status, pmp.getPm(), log);
    if (ok)
        pmp.consumeRemaining(log);
    return ok;
}

}  // namespace

bool ClsFtp2::PutFileFromBinaryData(XString& remotePath, const DataBuffer& data, ProgressEvent* ev)
{
    return ftpMethod("PutFileFromBinaryData", true, true, [&](LogBase& log) {
        if (remotePath.getNumChars() == 0) {
            log.LogError("Remote filename argument is an empty string!");
            return false;
        }
        m_ftp.resetPerformanceMon(log);
        return memoryUpload(*this, false, remotePath, DataBufferView(data), ev, log);
    });
}

bool ClsFtp2::AppendFileFromBinaryData(XString& remotePath, const DataBuffer& data, ProgressEvent* ev)
{
    return ftpMethod("AppendFileFromBinaryData", true, false,
                     [&](LogBase& log) { return memoryUpload(*this, true, remotePath, DataBufferView(data), ev, log); });
}

bool ClsFtp2::PutFileFromTextData(XString& remotePath, XString& text, XString& charset, ProgressEvent* ev)
{
    return ftpMethod("PutFileFromTextData", true, true, [&](LogBase& log) {
        log.LogData("charset", charset.isEmpty() ? "NULL" : charset.getUtf8());
        DataBuffer data;
        textToBytes(text, charset, data);
        m_ftp.resetPerformanceMon(log);
        log.LogDataLong("IdleTimeoutMs", (long)m_ftp.m_idleTimeoutMs);
        log.LogDataLong("ReadTimeoutMs", (long)m_ftp.m_receiveTimeoutMs);
        return memoryUpload(*this, false, remotePath, data, ev, log);
    });
}

bool ClsFtp2::AppendFileFromTextData(XString& remotePath, XString& text, XString& charset, ProgressEvent* ev)
{
    return ftpMethod("AppendFileFromTextData", true, false, [&](LogBase& log) {
        DataBuffer data;
        textToBytes(text, charset, data);
        return memoryUpload(*this, true, remotePath, data, ev, log);
    });
}

// ---------------------------------------------------------------- background

namespace {

// The thread holds a reference to the object for its whole run, so the
// object outlives its transfer even when the application drops it.
template <void (ClsFtp2::*Work)()>
void* backgroundThread(void* arg)
{
    ClsFtp2* c = static_cast<ClsFtp2*>(arg);
    if (c->isValidCls()) {
        try {
            (c->*Work)();
        }
        catch (...) {
        }
        c->m_asyncInProgress = false;
    }
    c->decRefCount();
    return nullptr;
}

}  // namespace

bool ClsFtp2::startThread(void* (*proc)(void*), LogBase& log)
{
    // The abort flags are cleared here, under the object lock and before the
    // thread exists, never by the thread: an AsyncAbort made as soon as the
    // start returned is not lost.
    m_asyncPm.clearAbort();
    m_asyncInProgress = true;
    incRefCount();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    int rc = pthread_create(&t, &attr, proc, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        decRefCount();
        m_asyncInProgress = false;
        log.LogError("Failed to start thread");
        return false;
    }
    return true;
}

namespace {

void prepareAsyncLog(Logger& asyncLog, ClsFtp2& c)
{
    XString path;
    c.get_DebugLogFilePath(path);
    asyncLog.put_DebugLogFilePath(path);
    asyncLog.m_verbose = c.get_VerboseLogging();
}

}  // namespace

bool ClsFtp2::AsyncGetFileStart(XString& remotePath, XString& localPath)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "AsyncGetFileStart");
    if (asyncBusy(m_log))
        return false;
    m_log.LogDataX("remoteFilepath", remotePath);
    m_log.LogDataX("localFilepath", localPath);
    m_asyncRemotePath.copyFromX(remotePath);
    m_asyncLocalPath.copyFromX(localPath);
    prepareAsyncLog(m_asyncLog, *this);
    m_ftp.m_asyncBytesReceived64 = 0;
    m_ftp.m_downloadTransferRate = 0;
    m_ftp.m_asyncPercentDone = 0;
    return startThread(&backgroundThread<&ClsFtp2::doAsyncGetFile>, m_log);
}

bool ClsFtp2::AsyncPutFileStart(XString& localPath, XString& remotePath)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "AsyncPutFileStart");
    prepareAsyncLog(m_asyncLog, *this);
    m_log.LogDataX("remoteFilepath", remotePath);
    m_log.LogDataX("localFilepath", localPath);
    if (asyncBusy(m_log))
        return false;
    m_asyncRemotePath.copyFromX(remotePath);
    m_asyncLocalPath.copyFromX(localPath);
    m_ftp.m_asyncBytesSent64 = 0;
    m_ftp.m_uploadTransferRate = 0;
    return startThread(&backgroundThread<&ClsFtp2::doAsyncPutFile>, m_log);
}

bool ClsFtp2::AsyncAppendFileStart(XString& localPath, XString& remotePath)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "AsyncAppendFileStart");
    prepareAsyncLog(m_asyncLog, *this);
    if (asyncBusy(m_log))
        return false;
    m_asyncRemotePath.copyFromX(remotePath);
    m_asyncLocalPath.copyFromX(localPath);
    m_ftp.m_asyncBytesSent64 = 0;
    m_ftp.m_uploadTransferRate = 0;
    m_ftp.m_asyncPercentDone = 0;
    return startThread(&backgroundThread<&ClsFtp2::doAsyncAppendFile>, m_log);
}

void ClsFtp2::doAsyncGetFile()
{
    m_asyncInProgress = true;
    enterContextBase2("AsyncGetFile", m_asyncLog);
    ProgressMonitor* pm = m_asyncPm.getPm();
    if (!autoGetSizeForProgress(m_asyncRemotePath, pm, m_asyncLog)) {
        m_asyncLog.LogError("Failed.");
        m_asyncSuccess = false;
        m_asyncLog.LeaveContext();
        return;
    }
    m_ftp.m_asyncBytesReceived64 = 0;
    m_ftp.m_asyncPercentDone = 0;
    checkHttpProxyPassive(m_asyncLog);
    int64_t bytes = 0;
    bool accessDenied = false;
    bool ok = m_ftp.downloadToFile(m_asyncRemotePath.getUtf8(), *this, false, pm, true, m_asyncLocalPath.getUtf8(),
                                   m_asyncLog, bytes, accessDenied, false);
    m_asyncSuccess = ok;
    logSuccessFailure2(ok, m_asyncLog);
    m_asyncLog.LeaveContext();
}

void ClsFtp2::doAsyncPutFile()
{
    m_asyncInProgress = true;
    enterContextBase2("AsyncPutFile", m_asyncLog);
    checkHttpProxyPassive(m_asyncLog);
    m_ftp.m_asyncBytesSent64 = 0;
    m_asyncSuccess = false;
    bool peerReset = false;
    int status = 0;
    bool ok = m_ftp.uploadFromLocalFile(m_asyncRemotePath.getUtf8(), m_asyncLocalPath.getUtf8(), *this, false,
                                        peerReset, status, m_asyncPm.getPm(), m_asyncLog);
    m_asyncSuccess = ok;
    m_asyncLog.LeaveContext();
}

void ClsFtp2::doAsyncAppendFile()
{
    m_asyncInProgress = true;
    enterContextBase2("AsyncAppendFile", m_asyncLog);
    checkHttpProxyPassive(m_asyncLog);
    m_ftp.m_asyncBytesSent64 = 0;
    m_ftp.m_asyncPercentDone = 0;
    m_asyncSuccess = false;
    int status = 0;
    bool ok = m_ftp.appendFromLocalFile(m_asyncRemotePath.getUtf8(), m_asyncLocalPath.getUtf8(), *this, false,
                                        status, m_asyncPm.getPm(), m_asyncLog);
    m_asyncSuccess = ok;
    m_asyncLog.LeaveContext();
}

void ClsFtp2::AsyncAbort()
{
    CritSecExitor lock(this);
    m_asyncPm.forceAsyncAbort();
}

void ClsFtp2::SleepMs(int ms)
{
    if (ms > 0)
        Psdk::sleepMs(ms);
}

void ClsFtp2::get_AsyncLog(XString& out)
{
    CritSecExitor lock(this);
    StringBuffer sb;
    m_asyncLog.getText(sb);
    sb.toCRLF();
    out.setFromSbUtf8(sb);
}

void ClsFtp2::get_AsyncBytesReceivedStr(XString& out)
{
    out.clear();
    out.appendInt64(m_ftp.m_asyncBytesReceived64.load());
}

void ClsFtp2::get_AsyncBytesSentStr(XString& out)
{
    out.clear();
    out.appendInt64(m_ftp.m_asyncBytesSent64.load());
}
