// STOR and APPE (RFC 959) from any data source: resume by SIZE and APPE,
// ALLO, the compressed send of MODE Z, the final reply and the XCRC check.
#include "ftp/Ftp2.h"

#include <cstdio>
#include <cstdlib>

#include "core/Psdk.h"
#include "core/RefCountedObject.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "ftp/FtpTransferOutput.h"
#include "io/FileDataSource.h"
#include "io/MemoryDataSource.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "tls/clsTls.h"

bool Ftp2::allo(bool quiet, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "allo", quietRule(quiet, log));
    StringBuffer n;
    n.append((unsigned)m_allocateSize);
    bool ok = simpleCommand("ALLO", n.getString(), quiet, 200, 299, log, pm);
    m_allocateSize = 0;
    return ok;
}

bool Ftp2::sendUploadCommand(bool append, const PathArg& path, bool quiet, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "sendUploadCommand", quietRule(quiet, log));
    if (path.text.getSize() == 0) {
        log.LogError("Filename name is empty or NULL");
        return false;
    }
    return sendCommandUtf8(append ? "APPE" : "STOR", path.text.getString(), quiet, sp, log, path.wire());
}

bool Ftp2::setupResumeUpload(const char* remotePath, DataSource& src, int64_t srcSize, ProgressMonitor* pm,
                             LogBase& log)
{
    LogContextExitor ctx(log, "setupResumeUpload", log.m_verbose);
    m_restartNext = false;
    uint32_t start = Psdk::getTickCount();
    StringBuffer size;
    bool ok = sizeCmd(remotePath, false, size, log, pm);
    log.LogElapsedMs("SizeCommandForAppendRestart", start);
    if (!ok) {
        if (log.m_verbose)
            log.LogInfo("Unable to get remote file size.  Setting resume position to 0.");
        m_restartPosition = 0;
        return true;
    }
    if (size.getSize() == 0) {
        m_restartPosition = 0;
        return true;
    }
    int64_t n = std::strtoll(size.getString(), nullptr, 10);
    m_restartPosition = n > 0 ? n : 0;
    if (n > 0 && !src.discard64(n, nullptr, log)) {
        log.LogError("Failed to discard 1st N bytes.");
        log.LogDataInt64("discardSize", n);
        return false;
    }
    // A file source notices its end only on a read that finds nothing, so
    // a remote file as long as the source counts by its size.
    if (src.endOfStream() || (srcSize >= 0 && n >= srcSize)) {
        log.LogError("Already at end-of-file");
        return false;
    }
    if (pm && n > 0 && pm->consumeProgress(n, log)) {
        log.LogInfo("Aborted by application");
        return false;
    }
    return true;
}

bool Ftp2::sendUploadFileData(bool quiet, Socket2& data, DataSource& src, int64_t srcSize, bool& peerReset,
                              SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "sendUploadFileData", quietRule(quiet, log));
    uint32_t start = Psdk::getTickCount();
    if (!quiet)
        log.LogDataLong("sendBufferSize", (long)m_sendBufferSize);
    bool ok;
    sp.initFlags();
    if (m_modeZActive) {
        if (!quiet)
            log.LogInfo("Sending compressed...");
        uint32_t rate = 0;
        int64_t sent = 0;
        ok = data.SendZlibOnSocketFromSource(src, m_sendBufferSize, m_idleTimeoutMs, log, sp, nullptr, rate, sent);
    }
    else {
        if (!quiet)
            log.LogInfo("Sending uncompressed...");
        // Binary uploads of a file may go out straight from it; an ASCII
        // upload always passes through the buffer.
        FtpCountingSource counting(src, m_asyncBytesSent64, m_uploadTransferRate, m_asyncPercentDone, srcSize,
                                   m_binaryMode && m_typeIsBinary);
        uint32_t rate = 0;
        int64_t sent = 0;
        uint32_t pct = 0;
        DataBuffer last;
        ok = data.SendOnSocketFromSource(counting, m_sendBufferSize, m_idleTimeoutMs, log, sp, &m_sendPerfMon, true,
                                         rate, sent, srcSize, pct, &last);
        if (!quiet && last.getSize() > 0)
            log.LogDataHex("lastBytesSent", last.getData2(), last.getSize());
    }
    if (!ok) {
        if (sp.m_socketErrorKind == SocketParams::kErrReset) {
            log.LogError("Peer reset connection.");
            peerReset = true;
        }
        log.LogError("Failed to upload data.");
    }
    if (quietRule(quiet, log))
        log.LogElapsedMs("UploadData", start);
    return ok;
}

bool Ftp2::uploadFromDataSource(bool append, const char* remotePath, DataSource& src, int64_t srcSize,
                                _clsTls& tls, bool quiet, bool& peerReset, int& status, ProgressMonitor* pm,
                                LogBase& log)
{
    LogContextExitor ctx(log, "uploadFromDataSource");
    status = 0;
    peerReset = false;
    bool show = quietRule(quiet, log);
    bool crc = m_autoXcrc && m_hasXcrc;
    if (crc) {
        if (!quiet)
            log.LogInfo("XCRC enabled for this upload.");
        src.m_computeCrc = true;
    }
    if (!quiet) {
        log.LogDataSb("initialGreeting", m_greeting);
        log.LogDataLong("restartNext", m_restartNext ? 1 : 0);
        log.LogDataLong("modeZ", m_modeZActive ? 1 : 0);
        log.LogDataLong("binaryMode", m_binaryMode ? 1 : 0);
    }
    // Before any data connection: a name that names no single entry ends
    // the upload here.
    PathArg path;
    if (!pathArg("", remotePath, "", path, log))
        return false;
    if (!ensureCorrectMode(log, pm))
        return false;
    if (m_restartNext) {
        append = true;
        if (!setupResumeUpload(remotePath, src, srcSize, pm, log))
            return false;
    }
    if (m_allocateSize != 0) {
        uint32_t t = Psdk::getTickCount();
        bool ok = allo(false, log, pm);
        if (log.m_verbose)
            log.LogElapsedMs("ALLO", t);
        if (!ok) {
            log.LogError("ALLO command failed");
            return false;
        }
    }
    SocketParams sp(pm);
    bool protect = false;
    if (!checkSendPbszProtp(quiet, sp, log, protect))
        return false;

    RefCountedObjectOwner owner;
    bool errQuiet = false, gotPre = false, gotFinal = false;
    StringBuffer reply;
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool accessDenied = false;
        if (!setupDataConnection(quiet, tls, owner, accessDenied, sp, log)) {
            log.LogError("Failed to setup data connection for upload.");
            if (!sp.m_aborted)
                readRepliesAfterFailedDataConn(quiet, sp, log);
            return false;
        }
        if (!sendUploadCommand(append, path, quiet, sp, log)) {
            log.LogError("Failed to send upload command.");
            return false;
        }
        if (completeDataConnection(quiet, tls, owner, errQuiet, gotPre, gotFinal, status, reply, sp, log))
            break;
        if (attempt == 0 && quiet && errQuiet) {
            Psdk::sleepMs(20);
            continue;
        }
        log.LogError("Failed to complete data connection.");
        return false;
    }
    Socket2* data = static_cast<Socket2*>(owner.m_obj);
    if (!(gotPre || gotFinal)) {
        if (show)
            log.LogInfo("Reading intermediate response for upload...");
        if (!readCommandResponse(quiet, status, reply, sp, log)) {
            log.LogError("Failed to read command response.");
            data->sockCloseNoLogging(true, false, 100, nullptr);
            return false;
        }
    }
    if (log.m_verbose) {
        log.LogDataLong("intermediateResponseStatusCode", status);
        log.LogDataSb("intermediateReply", reply);
    }
    if (status >= 200) {
        data->sockCloseNoLogging(true, false, 100, nullptr);
        return status < 300;
    }
    if (protect && !convertDataConnToSsl(quiet, tls, *data, sp, log)) {
        data->sockCloseNoLogging(true, false, 100, nullptr);
        return false;
    }
    if (tls.get_BandwidthThrottleUp() != 0)
        data->setMaxSendBandwidth(tls.get_BandwidthThrottleUp());
    bool sent = sendUploadFileData(quiet, *data, src, srcSize, peerReset, sp, log);
    bool aborted = sp.m_aborted;
    if (pm && pm->get_Aborted()) {
        log.LogError("The FTP upload was aborted in an event callback.");
        pm->clearAbort();
        aborted = true;
    }

    uint32_t wait = m_idleTimeoutMs;
    if (aborted && (m_idleTimeoutMs == 0 || m_idleTimeoutMs > 3000))
        wait = 3000;
    if (pm)
        pm->progressInfo("PutFile", "Closing data connection.");
    if (!sent && m_keepLog)
        m_sessionLog.append("Failed to send data, closing data connection.\r\n");
    {
        LogContextExitor cctx(log, "closingDataConnection", show);
        LogNull nolog;
        data->sockClose(true, data->isTls(), wait, show ? log : static_cast<LogBase&>(nolog), nullptr);
    }
    if (sent)
        m_sendPerfMon.beginPerformanceChunk(log);
    if (pm) {
        pm->progressInfo("PutFile", "Reading final reply.");
        pm->clearAbort();
    }
    if (show)
        log.LogInfo("Reading final response...");
    SocketParams fsp(pm);
    uint32_t saved = m_idleTimeoutMs;
    m_idleTimeoutMs = wait;
    uint32_t t = Psdk::getTickCount();
    int finalStatus = 0;
    StringBuffer finalReply;
    bool readFinal = readCommandResponse(quiet, finalStatus, finalReply, fsp, log);
    m_idleTimeoutMs = saved;
    if (show)
        log.LogElapsedMs("FinalReply", t);
    if (readFinal)
        status = finalStatus;
    bool ok = readFinal && finalStatus >= 200 && finalStatus <= 299;
    if (sent) {
        m_sendPerfMon.endPerformanceChunk(pm, log);
        if (!m_modeZActive && !quiet) {
            log.LogDataLong("uploadRate", (long)m_uploadTransferRate.load());
            log.LogDataInt64("cumulativeNumBytesSent", m_asyncBytesSent64.load());
        }
    }
    if (ok && crc && !aborted) {
        char hex[16];
        std::snprintf(hex, sizeof(hex), "%08x", src.getFinalCrc());
        log.LogData("localFileCrc", hex);
        uint32_t xt = Psdk::getTickCount();
        StringBuffer remoteCrc;
        bool xok = xcrc(remotePath, remoteCrc, log, pm);
        log.LogElapsedMs("Xcrc", xt);
        if (!xok) {
            log.LogError("XCRC failed");
            ok = false;
        }
        else if (remoteCrc.getSize() > 0 && remoteCrc.isHexidecimal() && remoteCrc.getSize() <= 8) {
            uint32_t v = StringBuffer::hexValueUint32(remoteCrc.getString());
            if (v != src.getFinalCrc()) {
                log.LogError("Local and remote CRCs do not match.");
                ok = false;
            }
        }
    }
    if (!sent || aborted)
        return false;
    return ok;
}

bool Ftp2::uploadFromLocalFile(const char* remotePath, const char* localPath, _clsTls& tls, bool quiet,
                               bool& peerReset, int& status, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "uploadFromLocalFile");
    status = 0;
    peerReset = false;
    FileDataSource src;
    if (!src.openDataSourceFileUtf8(localPath, log)) {
        log.LogError("Failed to open file data source.");
        return false;
    }
    int64_t size = src.getFileSize64(nullptr);
    if (!quiet)
        log.LogDataInt64("localFileSize", size);
    bool ok = uploadFromDataSource(false, remotePath, src, size, tls, quiet, peerReset, status, pm, log);
    if (!ok)
        log.LogError("Failed.");
    return ok;
}

bool Ftp2::appendFromLocalFile(const char* remotePath, const char* localPath, _clsTls& tls, bool quiet, int& status,
                               ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "appendFromLocalFile");
    status = 0;
    FileDataSource src;
    if (!src.openDataSourceFileUtf8(localPath, log)) {
        log.LogError("Failed to open file data source.");
        return false;
    }
    int64_t size = src.getFileSize64(nullptr);
    log.LogDataInt64("localFileSize2", size);
    bool peerReset = false;
    return uploadFromDataSource(true, remotePath, src, size, tls, quiet, peerReset, status, pm, log);
}

bool Ftp2::uploadFromMemory(const char* remotePath, const DataBuffer& data, _clsTls& tls, bool quiet,
                            bool& peerReset, int& status, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "uploadFromMemory");
    status = 0;
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(data.getData2()), data.getSize());
    log.LogDataLong("numBytesToUpload", (long)data.getSize());
    return uploadFromDataSource(false, remotePath, src, data.getSize(), tls, quiet, peerReset, status, pm, log);
}

bool Ftp2::appendFromMemory(const char* remotePath, const DataBuffer& data, _clsTls& tls, bool quiet, int& status,
                            ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "appendFromMemory");
    status = 0;
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(data.getData2()), data.getSize());
    bool peerReset = false;
    return uploadFromDataSource(true, remotePath, src, data.getSize(), tls, quiet, peerReset, status, pm, log);
}
