// The pipelined download: several SSH_FXP_READ requests outstanding at once,
// each reply matched to its request by id and written to the output in file
// order. A short DATA reply (legal, and what servers that cap their reads
// send for every chunk) is followed by a read of the remainder; the end of
// the file is only taken from an EOF status or the EOF flag of a reply, and
// an error status, a lost channel, a time-out or an abort fails the
// transfer. Before returning, the replies still outstanding are read and
// dropped, so the next operation sees only its own. Also the public
// download methods and the reads through handles.
#include <climits>
#include <cstdlib>

#include "core/Psdk.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/FileSys.h"
#include "io/OutputDataBuffer.h"
#include "io/OutputFile.h"
#include "io/VornFileTime.h"
#include "net/SocketParams.h"
#include "sftp/ClsSFtp.h"
#include "sftp/SFtpFileAttr.h"
#include "ssh/SshMessage.h"
#include "ssh/SshTransport.h"

namespace {

uint32_t be32(const unsigned char* p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

// Empty DATA replies for one range before the server is given up on.
constexpr unsigned kMaxEmptyReplies = 11;
// Replies read while draining the outstanding requests after a stop.
constexpr int kMaxDrainReads = 101;
// Bytes of replies taken from the head of the receive buffer before they
// are dropped from it.
constexpr unsigned kCompactAfter = 1024 * 1024;

}  // namespace

// One pipeline slot.
class SFtpDataRequest {
public:
    virtual ~SFtpDataRequest() {}
    void clearForReuse()
    {
        available = true;
        state = 0;
        requestId = 0;
        offset = 0;
        numBytes = 0;
        retryCount = 0;
        replyType = 0;
        data.clear();
        replyEof = false;
        remainderAfterWrite = false;
    }
    bool available = true;
    // 0 idle, 1 outstanding, 2 reply held, 3 to be sent again.
    unsigned state = 0;
    unsigned requestId = 0;
    int64_t offset = 0;
    unsigned numBytes = 0;
    unsigned retryCount = 0;
    unsigned char replyType = 0;
    DataBuffer data;
    bool replyEof = false;
    // A short reply held out of order: once written, the slot asks for the
    // rest of its range.
    bool remainderAfterWrite = false;
};

// One download.
class SftpDownloadState {
public:
    static constexpr int kMaxSlots = 64;
    virtual ~SftpDownloadState() {}

    int numInUse() const
    {
        int n = 0;
        for (int i = 0; i < maxOutstanding; ++i)
            if (!requests[i].available)
                ++n;
        return n;
    }
    int getNumOutstandingRequests() const
    {
        int n = 0;
        for (int i = 0; i < maxOutstanding; ++i)
            if (!requests[i].available && requests[i].state == 1)
                ++n;
        return n;
    }
    SFtpDataRequest* findOutstandingRequest(unsigned id)
    {
        for (int i = 0; i < maxOutstanding; ++i)
            if (!requests[i].available && requests[i].state == 1 && requests[i].requestId == id)
                return &requests[i];
        return nullptr;
    }
    void noteEof(int64_t at)
    {
        if (!endOfFile || at < eofOffset)
            eofOffset = at;
        endOfFile = true;
    }

    XString handle;
    DataBuffer handleBytes;
    bool discarding = false;
    int64_t chunkSize = 0;
    int64_t nextRequestOffset = 0;
    int64_t nextOutputOffset = 0;
    int64_t bytesToRequest = 0;
    bool readUntilEnd = false;
    int maxOutstanding = kMaxSlots;
    SFtpDataRequest requests[kMaxSlots];
    // Channel data received; the bytes from partialPos on are not yet taken.
    DataBuffer partialMessages;
    unsigned partialPos = 0;
    bool disconnectReceived = false;
    bool endOfFile = false;
    bool channelClosed = false;
    bool timedOut = false;
    int64_t numBytesSentToOutput = 0;
    // Where the server said the file ends (the lowest such offset).
    int64_t eofOffset = 0;
    // A reply that ends the transfer short: an error status, too many empty
    // replies, more data than asked for.
    bool failed = false;
    SFtpRate* rate = nullptr;
};

bool ClsSFtp::sendFxpRead(DataBuffer& handleBytes, int64_t offset, unsigned length, unsigned& requestId,
                          ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "sendFxpRead", log.m_verbose);
    DataBuffer payload;
    SshMessage::pack_db(handleBytes, payload);
    SshMessage::pack_int64(offset, payload);
    SshMessage::pack_uint32(length, payload);
    return sendPacket(FXP_READ, payload, requestId, pm, log);
}

bool ClsSFtp::handleFxpStatus(SftpDownloadState& st, unsigned requestId, DataBuffer& buf, unsigned& idx,
                              LogBase& log)
{
    SFtpDataRequest* slot = st.findOutstandingRequest(requestId);
    unsigned code = 0;
    StringBuffer msg;
    if (!SshMessage::parseUint32(buf, idx, code)) {
        if (slot)
            slot->clearForReuse();
        log.LogError("Failed to parse status code from FXP_STATUS.");
        return false;
    }
    SshMessage::parseString(buf, idx, msg);
    if (!slot) {
        log.LogInfo("Dropped a status reply to another request.");
        log.LogDataUint32("requestId", requestId);
        return true;
    }
    if (code == 1) {
        st.noteEof(slot->offset);
        slot->clearForReuse();
        return true;
    }
    if (st.discarding) {
        slot->clearForReuse();
        return true;
    }
    // Any other status leaves a hole in the file: the transfer fails.
    LogContextExitor ctx(log, "dataRequestStatus");
    log.LogDataUint32("reqId", requestId);
    log.LogDataUint32("statusCode", code);
    log.LogDataSb("statusMessage", msg);
    log.LogDataInt64("offset", slot->offset);
    slot->clearForReuse();
    st.failed = true;
    return true;
}

bool ClsSFtp::handleFxpData(SftpDownloadState& st, unsigned requestId, DataBuffer& buf, unsigned& idx,
                            unsigned messageEnd, Output& output, SocketParams& sp, LogBase& log)
{
    SFtpDataRequest* slot = st.findOutstandingRequest(requestId);
    if (messageEnd - idx < 4) {
        log.LogError("Failed to parse FXP_DATA to buffer.");
        return false;
    }
    uint32_t n = be32(buf.getData2() + idx);
    if (n > messageEnd - idx - 4) {
        log.LogError("Failed to parse FXP_DATA to buffer.");
        return false;
    }
    const unsigned char* data = buf.getData2() + idx + 4;
    idx += 4 + n;
    bool eof = false;
    if (idx == messageEnd - 1)
        eof = buf.getData2()[idx] != 0;
    else if (idx != messageEnd)
        log.LogError("Warning: Inexact FXP_DATA received.");
    if (!slot) {
        log.LogInfo("Dropped a data reply to another request.");
        log.LogDataUint32("requestId", requestId);
        return true;
    }
    if (st.discarding) {
        if (eof)
            st.noteEof(slot->offset + n);
        slot->clearForReuse();
        return true;
    }
    if (n > slot->numBytes) {
        log.LogError("Received more data than requested.");
        log.LogDataUint32("numBytesRequested", slot->numBytes);
        log.LogDataUint32("numBytesReceived", n);
        slot->clearForReuse();
        st.failed = true;
        return false;
    }
    bool written = false;
    if (slot->offset == st.nextOutputOffset) {
        if (n && !output.writeUBytes(data, n, nullptr, log)) {
            slot->clearForReuse();
            log.LogError("Failed to send FXP_DATA to output.");
            return false;
        }
        st.nextOutputOffset += n;
        st.numBytesSentToOutput += n;
        if (st.rate)
            st.rate->add(n);
        written = true;
        ProgressMonitor* pm = sp.m_progressMonitor;
        if (pm && n && pm->consumeProgress(n, log))
            sp.m_aborted = true;
    }
    else if (!slot->data.append(data, n)) {
        slot->clearForReuse();
        log.LogError("Failed to parse FXP_DATA to buffer.");
        return false;
    }
    if (eof)
        st.noteEof(slot->offset + n);
    if (n == 0) {
        if (slot->numBytes == 0) {
            slot->clearForReuse();
            log.LogError("0 bytes in read request?");
            return false;
        }
        if (slot->retryCount < kMaxEmptyReplies) {
            slot->state = 3;
            slot->retryCount++;
            return true;
        }
        slot->clearForReuse();
        log.LogError("Too many 0 byte status responses..");
        st.failed = true;
        return false;
    }
    if (n < slot->numBytes) {
        // A short reply is legal: the rest of the range is asked for again.
        if (log.m_verbose) {
            log.LogInfo("Short read reply; asking for the remainder.");
            log.LogDataUint32("numBytesReceived", n);
        }
        if (written) {
            slot->offset += n;
            slot->numBytes -= n;
            slot->retryCount = 0;
            slot->state = 3;
        }
        else {
            slot->state = 2;
            slot->replyType = FXP_DATA;
            slot->replyEof = eof;
            slot->remainderAfterWrite = true;
        }
        return true;
    }
    if (written) {
        slot->clearForReuse();
    }
    else {
        slot->state = 2;
        slot->replyType = FXP_DATA;
        slot->replyEof = eof;
    }
    return true;
}

bool ClsSFtp::readDataResponses(SftpDownloadState& st, Output& output, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "readDataResponses", log.m_verbose);
    st.disconnectReceived = false;
    st.channelClosed = false;
    st.timedOut = false;
    if (st.getNumOutstandingRequests() == 0) {
        log.LogError("No outstanding data requests.");
        return false;
    }
    // Channel data is appended to partialMessages and the replies are taken
    // where they lie; a reply cut at the end of a read stays in place for the
    // next one. The consumed head is dropped only once it is large, so a
    // reply's bytes are moved at most once more.
    DataBuffer& buf = st.partialMessages;
    if (st.partialPos >= buf.getSize()) {
        buf.clear();
        st.partialPos = 0;
    }
    else if (st.partialPos >= kCompactAfter) {
        buf.removeHead(st.partialPos);
        st.partialPos = 0;
    }
    // Take what a whole message already waits in, without a channel read.
    bool haveWhole = false;
    if (buf.getSize() - st.partialPos >= 4) {
        uint32_t len = be32(buf.getData2() + st.partialPos);
        haveWhole = (uint64_t)len + 4 <= buf.getSize() - st.partialPos;
    }
    if (!haveWhole) {
        bool disc = false, timedOut = false, eof = false, closed = false;
        bool ok = readChannelDataMessagesInner(buf, st.partialPos, 1, disc, timedOut, eof, closed,
                                               sp.m_progressMonitor, log);
        st.disconnectReceived = disc;
        st.timedOut = timedOut;
        st.channelClosed = eof || closed;
        if (!ok)
            return false;
    }
    unsigned idx = st.partialPos;
    unsigned size = buf.getSize();
    while (idx < size) {
        st.partialPos = idx;
        if (idx + 4 >= size)
            return true;
        uint32_t len = be32(buf.getData2() + idx);
        if (!packetLengthOk(len)) {
            refuseLength(len, log);
            return false;
        }
        if ((uint64_t)idx + 4 + len > size)
            return true;
        unsigned messageEnd = idx + 4 + len;
        unsigned char type = buf.getData2()[idx + 4];
        if (type != FXP_STATUS && type != FXP_DATA) {
            log.LogError("Unexpected packet type received.");
            log.LogData("packetType", msgName(type));
            return false;
        }
        if (len < 5) {
            log.LogError("Failed to parse request ID.");
            return false;
        }
        unsigned reqId = be32(buf.getData2() + idx + 5);
        if (log.m_verbose)
            log.LogDataUint32("receivedReqId", reqId);
        if (m_transport)
            m_transport->toSessionLog("SFTP< Received ", msgName(type), "\r\n");
        unsigned p = idx + 9;
        st.partialPos = messageEnd;
        bool ok = type == FXP_STATUS ? handleFxpStatus(st, reqId, buf, p, log)
                                     : handleFxpData(st, reqId, buf, p, messageEnd, output, sp, log);
        if (!ok)
            return false;
        idx = messageEnd;
    }
    st.partialPos = idx;
    return true;
}

bool ClsSFtp::checkDataWaitingForOutput(SftpDownloadState& st, Output& output, SocketParams& sp, LogBase& log)
{
    bool wrote = true;
    while (wrote) {
        wrote = false;
        for (int i = 0; i < st.maxOutstanding; ++i) {
            SFtpDataRequest& r = st.requests[i];
            if (r.available || r.state != 2 || r.replyType != FXP_DATA || r.offset != st.nextOutputOffset)
                continue;
            unsigned n = r.data.getSize();
            if (n && !output.writeDb(r.data, nullptr, log)) {
                log.LogError("Failed to send SFTP channel data to output.");
                r.clearForReuse();
                return false;
            }
            st.nextOutputOffset += n;
            st.numBytesSentToOutput += n;
            if (st.rate)
                st.rate->add(n);
            ProgressMonitor* pm = sp.m_progressMonitor;
            if (pm && n && pm->consumeProgress(n, log))
                sp.m_aborted = true;
            if (r.remainderAfterWrite) {
                r.offset += n;
                r.numBytes -= n;
                r.data.clear();
                r.retryCount = 0;
                r.remainderAfterWrite = false;
                r.state = 3;
            }
            else {
                r.clearForReuse();
            }
            wrote = true;
        }
    }
    return true;
}

bool ClsSFtp::downloadLoop(bool quiet, XString& handle, int64_t startOffset, int64_t numBytes, bool readUntilEnd,
                           Output& output, SocketParams& sp, LogBase& log, int64_t& numBytesSent)
{
    LogContextExitor ctx(log, "newDownloadLoop");
    numBytesSent = 0;
    if (!m_transport || !m_channel)
        return false;
    if (!quiet) {
        m_transport->logSocketOptions(log);
        log.LogDataInt64("startingOffset", startOffset);
        log.LogDataInt64("numBytesToDownload", numBytes);
        log.LogDataLong("bReadUntilEnd", readUntilEnd ? 1 : 0);
    }
    SftpDownloadState st;
    st.handle.copyFromX(handle);
    handleToBytes(handle, st.handleBytes);
    st.nextRequestOffset = st.nextOutputOffset = startOffset;
    st.bytesToRequest = numBytes;
    st.readUntilEnd = readUntilEnd;
    if (serverVersionContains("SSH-2.0-srtSSHServer_10.00") || serverVersionContains("CrushFTPSSHD_5") ||
        serverVersionContains("SSH-2.0-WS_FTP") || serverVersionContains("Globalscape"))
        st.maxOutstanding = 2;
    // Bytes read after the last whole packet of an earlier reply belong to
    // this loop's stream.
    if (m_pendingBytes.getSize())
        st.partialMessages.takeData(m_pendingBytes);
    // Each read asks for the whole chunk, not for less than the channel's
    // packet size: the server splits a reply into packets anyway, and every
    // read costs it a request to parse and a file read, so halving their
    // number is what lets it keep up. A server that reads less sends a short
    // reply and the rest is asked for again.
    st.chunkSize = m_maxDownloadChunk;
    uint32_t startTick = Psdk::getTickCount();
    SFtpRate rate(sp.m_progressMonitor, false);
    st.rate = &rate;

    bool readFailed = false;
    bool aborted = false;
    for (;;) {
        if (!m_transport)
            break;
        m_transport->holdSends();
        // Re-send the marked reads; those beyond a known end are dropped.
        for (int i = 0; i < st.maxOutstanding && !readFailed; ++i) {
            SFtpDataRequest& r = st.requests[i];
            if (r.available || r.state != 3)
                continue;
            if (st.endOfFile && r.offset >= st.eofOffset) {
                r.clearForReuse();
                continue;
            }
            if (log.m_verbose) {
                LogContextExitor rc(log, "resendRequest");
                log.LogDataInt64("offset", r.offset);
                log.LogDataUint32("numBytes", r.numBytes);
            }
            unsigned id = 0;
            if (!sendFxpRead(st.handleBytes, r.offset, r.numBytes, id, sp.m_progressMonitor, log)) {
                log.LogError("Failed to send FXP_READ...");
                readFailed = true;
                break;
            }
            r.state = 1;
            r.requestId = id;
        }
        // New reads, until the end is known or the range is requested; once
        // a quarter of the slots is free (or nothing is outstanding), in one
        // socket write, so the server wakes once for a run of requests
        // rather than once per reply.
        const int refillAt = st.maxOutstanding / 4 > 1 ? st.maxOutstanding / 4 : 1;
        const bool refill =
            st.maxOutstanding - st.numInUse() >= refillAt || st.getNumOutstandingRequests() == 0;
        for (int i = 0; refill && !readFailed && i < st.maxOutstanding && !st.endOfFile && !st.failed; ++i) {
            if (!st.readUntilEnd && st.bytesToRequest <= 0)
                break;
            SFtpDataRequest& r = st.requests[i];
            if (!r.available)
                continue;
            int64_t len = st.chunkSize;
            if (!st.readUntilEnd && st.bytesToRequest < len)
                len = st.bytesToRequest;
            if (len <= 0)
                break;
            unsigned id = 0;
            if (!sendFxpRead(st.handleBytes, st.nextRequestOffset, (unsigned)len, id, sp.m_progressMonitor, log)) {
                log.LogError("Failed to send FXP_READ..");
                readFailed = true;
                break;
            }
            r.available = false;
            r.state = 1;
            r.requestId = id;
            r.offset = st.nextRequestOffset;
            r.numBytes = (unsigned)len;
            st.bytesToRequest = st.bytesToRequest > len ? st.bytesToRequest - len : 0;
            st.nextRequestOffset += len;
        }
        if (m_transport && !m_transport->flushSends(sp, log) && !readFailed) {
            log.LogError("Failed to send FXP_READ..");
            readFailed = true;
        }
        if (readFailed || st.numInUse() == 0 || st.failed)
            break;
        if (st.getNumOutstandingRequests() == 0) {
            // Only held replies below a hole: nothing will fill it.
            log.LogError("No outstanding data requests.");
            st.failed = true;
            break;
        }
        if (!readDataResponses(st, output, sp, log) || !checkDataWaitingForOutput(st, output, sp, log)) {
            readFailed = true;
            break;
        }
        if (!m_transport || !m_channel || st.disconnectReceived || st.channelClosed) {
            readFailed = true;
            break;
        }
        if (sp.m_aborted || (sp.m_progressMonitor && sp.m_progressMonitor->abortCheck())) {
            log.LogInfo("SFTP download aborted by user application.");
            aborted = true;
            break;
        }
    }

    rate.finish();
    st.rate = nullptr;
    // Drain the replies still outstanding so that they cannot be taken for
    // the answers of the next operation. Aborts no longer count here.
    if (m_transport && m_channel && !st.disconnectReceived && !st.channelClosed && st.getNumOutstandingRequests()) {
        LogContextExitor dctx(log, "discardRemaining");
        st.discarding = true;
        SocketParams quietSp(nullptr);
        for (int i = 0; i < kMaxDrainReads && st.getNumOutstandingRequests() > 0; ++i) {
            quietSp.initFlags();
            if (!readDataResponses(st, output, quietSp, log))
                break;
            if (!m_transport || !m_channel || st.channelClosed)
                break;
        }
    }
    // What follows the last whole reply stays for the next read.
    if (st.partialPos < st.partialMessages.getSize() && m_channel)
        m_pendingBytes.append(st.partialMessages.getData2() + st.partialPos,
                              st.partialMessages.getSize() - st.partialPos);

    numBytesSent = st.numBytesSentToOutput;
    bool complete;
    if (readFailed || aborted || st.failed)
        complete = false;
    else if (st.readUntilEnd)
        complete = st.endOfFile;
    else
        complete = st.numBytesSentToOutput == numBytes || (st.endOfFile && st.eofOffset == st.nextOutputOffset);
    SftpLastRead* rec = lastReadRecord(handle);
    if (rec) {
        if (st.endOfFile && st.nextOutputOffset >= st.eofOffset)
            rec->m_eof = true;
        rec->m_lastNumBytes = numBytesSent;
        // The next sequential read starts after the last byte received.
        rec->m_nextReadOffset = st.nextOutputOffset;
        rec->m_lastReadFailed = true;
    }
    if (!quiet) {
        log.LogElapsedMs("timeToDownloadFileDataMs", startTick);
        log.LogDataInt64("NumBytesSentToOutput", numBytesSent);
    }
    if (!complete && !readFailed && !aborted)
        log.LogError("The server ended the read before the data requested.");
    return complete;
}

void ClsSFtp::setLocalFileTimes(bool quiet, XString& localPath, SFtpFileAttr& attr, LogBase& log)
{
    uint32_t mt = 0, ct = 0, at = 0;
    bool hasMod = attr.lastModifiedUnix(mt), hasCreate = attr.createTimeUnix(ct), hasAccess = attr.lastAccessUnix(at);
    if (!quiet) {
        log.LogDataLong("hasLastModifiedDate", hasMod ? 1 : 0);
        log.LogDataLong("hasCreateDate", hasCreate ? 1 : 0);
        log.LogDataLong("hasLastAccessDate", hasAccess ? 1 : 0);
    }
    if (hasMod) {
        if (!hasCreate)
            ct = mt;
        if (!hasAccess)
            at = mt;
    }
    if (!hasMod && !hasCreate && !hasAccess)
        return;
    uint32_t now = (uint32_t)time(nullptr);
    VornFileTime c, a, m;
    c.fromUnixTime32(hasMod || hasCreate ? ct : now, 0);
    a.fromUnixTime32(hasMod || hasAccess ? at : now, 0);
    m.fromUnixTime32(hasMod ? mt : now, 0);
    FileSys::setFileTimeGmt_3(localPath, c, a, m, &log);
}

bool ClsSFtp::downloadFileByName(bool quiet, XString& remotePath, XString& localPath, bool resume,
                                 ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "downloadFileByName");
    if (!quiet) {
        log.LogDataLong("PreserveDate", m_preserveDate ? 1 : 0);
        log.LogDataX("fromFilePath", remotePath);
        log.LogDataX("toFilePath", localPath);
    }
    uint32_t t0 = Psdk::getTickCount();
    XString handle, used;
    unsigned status = 0;
    bool opened;
    {
        LogContextExitor oc(log, "OpenRemoteFile");
        opened = openRemoteSFtpFile(quiet, remotePath, "readOnly", "openExisting", handle, log, pm, nullptr, status,
                                    used);
    }
    if (!quiet)
        log.LogElapsedMs("timeToOpenMs", t0);
    if (!opened)
        return false;

    bool savedCache = m_enableCache;
    m_enableCache = false;
    SFtpFileAttr* attr = nullptr;
    bool cached = false;
    {
        LogContextExitor fc(log, "FetchRemoteFileAttributes");
        attr = fetchAttributes(quiet, used, true, false, !m_preserveDate, cached, pm, log);
    }
    m_enableCache = savedCache;
    bool sizeKnown = attr && attr->m_sizeKnown;
    int64_t remoteSize = sizeKnown ? attr->m_size : 0;
    if (!quiet) {
        if (!attr)
            log.LogInfo("Remote file size is unknown because attributes could not be retrieved.");
        else if (!sizeKnown)
            log.LogInfo("SFTP server did not provide remote file size.");
        else
            log.LogDataInt64("remoteFileSize", remoteSize);
        log.LogDataLong("resumeFlag", resume ? 1 : 0);
    }

    OutputFile* out = nullptr;
    int64_t start = 0;
    bool ok = true;
    bool nothingToDo = false;
    if (resume) {
        bool undecided = false;
        bool existed = FileSys::fileExistsX(localPath, undecided, nullptr);
        out = OutputFile::openForAppendUtf8(localPath.getUtf8(), log);
        if (out) {
            long long localSize = out->fileSizeViaHandle64(&log);
            if (!quiet)
                log.LogDataInt64("startingLocalFileSize", localSize);
            if (localSize < 0) {
                log.LogError("Failed to get local file size for resuming download.");
                ok = false;
            }
            else if (localSize >= remoteSize) {
                log.LogInfo("Local file size is already equal or greater than remote file size");
                nothingToDo = true;
            }
            else {
                start = localSize;
            }
        }
        else if (!existed) {
            out = OutputFile::createFileUtf8(localPath.getUtf8(), log);
        }
        if (!out)
            ok = false;
    }
    else {
        out = OutputFile::createFileUtf8(localPath.getUtf8(), log);
        if (!out) {
            log.LogError("Failed to create output file on local filesystem.");
            ok = false;
        }
    }

    if (ok && !nothingToDo) {
        int64_t numBytes = sizeKnown ? remoteSize - start : 0;
        if (!quiet) {
            if (sizeKnown)
                log.LogDataInt64("numBytesToDownload", numBytes);
            else
                log.LogInfo("Reading until end of file..");
        }
        if (pm)
            pm->progressReset(numBytes, log);
        SocketParams sp(pm);
        int64_t sent = 0;
        ok = downloadLoop(quiet, handle, start, numBytes, !sizeKnown, *out, sp, log, sent);
        if (sizeKnown && sent != numBytes) {
            log.LogError("Num bytes sent to output was not equal to the expected number.");
            log.LogDataInt64("numBytesExpected", numBytes);
            log.LogDataInt64("numBytesSentToOutput", sent);
            ok = false;
        }
    }
    if (m_transport && m_channel && m_transport->isConnected(log)) {
        uint32_t t1 = Psdk::getTickCount();
        closeHandle(quiet, handle, unlessAborted(pm), log);
        if (!quiet)
            log.LogElapsedMs("timeToCloseHandleMs", t1);
    }
    if (out) {
        if (!quiet)
            log.LogInfo("Closing local output file...");
        delete out;
    }
    if (ok && attr && m_preserveDate && !nothingToDo) {
        if (!quiet)
            log.LogInfo("Setting file times...");
        setLocalFileTimes(quiet, localPath, *attr, log);
    }
    if (ok && sizeKnown) {
        if (!quiet)
            log.LogInfo("Verifying local output file size...");
        bool sok = false;
        long long localSize = FileSys::fileSizeX_64(localPath, &log, sok);
        int64_t expected = nothingToDo ? localSize : remoteSize;
        if (!quiet) {
            log.LogDataInt64("localFileSizeAfterDownload", localSize);
            log.LogDataInt64("expectedFileSizeAfterDownload", expected);
        }
        if (!sok || localSize != expected) {
            log.LogError("Local file size not equal to the expected size!");
            ok = false;
        }
        else if (!quiet) {
            log.LogInfo("Good. The local file is the expected size.");
        }
    }
    if (!cached)
        VornObject::deleteObject(attr);
    if (ok && pm)
        pm->consumeRemaining(log);
    if (!quiet)
        log.LogElapsedMs("totalTimeMs", t0);
    return ok;
}

bool ClsSFtp::DownloadFileByName(XString& remotePath, XString& localPath, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("DownloadFileByName");
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    bool ok = downloadFileByName(false, remotePath, localPath, false, pm.getPm(), log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsSFtp::ResumeDownloadFileByName(XString& remotePath, XString& localPath, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("ResumeDownloadFileByName");
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    bool ok = downloadFileByName(false, remotePath, localPath, true, pm.getPm(), log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsSFtp::DownloadFile(XString& handle, XString& localPath, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("DownloadFile");
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    log.LogDataX("handle", handle);
    log.LogDataX("toFilename", localPath);
    log.LogDataLong("tcpNoDelay", m_tcpNoDelay ? 1 : 0);
    handle.trim2();
    if (handle.isEmpty()) {
        log.LogError("Handle argument is a zero-length string.");
        logSuccessFailure(false);
        log.LeaveContext();
        return false;
    }
    bool savedCache = m_enableCache;
    m_enableCache = false;
    SFtpFileAttr* attr = nullptr;
    bool cached = false;
    {
        LogContextExitor fc(log, "FetchRemoteFileAttributes");
        attr = fetchAttributes(false, handle, true, true, !m_preserveDate, cached, pm.getPm(), log);
    }
    m_enableCache = savedCache;
    bool sizeKnown = attr && attr->m_sizeKnown;
    if (!attr) {
        log.LogInfo("Unable to get file size information from open handle.  Proceeding without the ability to "
                    "monitor progress.");
        log.LogInfo("IMPORTANT: The DownloadFile method expects a handle, not a filename.  The handle must have "
                    "been obtained from a previous call to OpenFile.");
        log.LogInfo("SFTP server did not provide remote file size.");
    }
    else if (!sizeKnown) {
        log.LogInfo("SFTP server did not provide remote file size.");
    }
    else {
        log.LogDataInt64("remoteFileSize", attr->m_size);
    }
    bool ok = false;
    OutputFile* out = OutputFile::createFileUtf8(localPath.getUtf8(), log);
    if (!out) {
        log.LogError("Failed to create output file on local filesystem.");
    }
    else {
        int64_t numBytes = sizeKnown ? attr->m_size : 0;
        if (!sizeKnown)
            log.LogInfo("Reading until end of file...");
        if (pm.getPm())
            pm.getPm()->progressReset(numBytes, log);
        SocketParams sp(pm.getPm());
        int64_t sent = 0;
        ok = downloadLoop(false, handle, 0, numBytes, !sizeKnown, *out, sp, log, sent);
        // With a known size the count must match, as for a download by name.
        if (ok && sizeKnown && sent != numBytes) {
            log.LogError("Num bytes sent to output was not equal to the expected number.");
            log.LogDataInt64("numBytesExpected", numBytes);
            log.LogDataInt64("numBytesSentToOutput", sent);
            ok = false;
        }
        delete out;
        if (ok && attr && m_preserveDate)
            setLocalFileTimes(false, localPath, *attr, log);
    }
    if (!cached)
        VornObject::deleteObject(attr);
    if (ok && pm.getPm())
        pm.getPm()->consumeRemaining(log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

// ---------------------------------------------------------------- reads through handles

bool ClsSFtp::readBytesThroughHandle(XString& handle, bool useOffset, int64_t offset, int numBytes,
                                     DataBuffer& out, ProgressEvent* progress, LogBase& log)
{
    log.LogDataX("handle", handle);
    unsigned before = out.getSize();
    SftpLastRead* rec = lastReadRecord(handle);
    if (!useOffset) {
        if (!rec) {
            log.LogError("Invalid handle.");
            return false;
        }
        if (rec->m_eof) {
            log.LogError("Already at end-of-file.");
            rec->m_lastNumBytes = 0;
            rec->m_lastReadFailed = false;
            return true;
        }
        offset = rec->m_nextReadOffset;
        log.LogDataLong("numBytes", numBytes);
        log.LogDataInt64("nextReadIdx", offset);
    }
    else {
        log.LogDataInt64("offset64", offset);
        log.LogDataLong("numBytes", numBytes);
    }
    if (numBytes < 0) {
        log.LogError("Invalid number of bytes.");
        return false;
    }
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, numBytes);
    OutputDataBuffer sink(&out);
    SocketParams sp(pm.getPm());
    int64_t sent = 0;
    bool ok = downloadLoop(false, handle, offset, numBytes, false, sink, sp, log, sent);
    // A read that meets the end of the file is short, not failed.
    rec = lastReadRecord(handle);
    if (!ok && rec && rec->m_eof && !sp.m_aborted && m_channel)
        ok = out.getSize() - before == (unsigned)sent;
    if (ok && pm.getPm())
        pm.getPm()->consumeRemaining(log);
    if (rec) {
        if (!useOffset) {
            log.LogDataInt64("newNextReadIdx", rec->m_nextReadOffset);
            log.LogDataInt64("numBytesReceived", rec->m_nextReadOffset - offset);
        }
        rec->m_lastReadFailed = !ok;
    }
    log.LogDataLong("numBytesReturned", (long)(out.getSize() - before));
    return ok;
}

bool ClsSFtp::ReadFileBytes(XString& handle, int numBytes, DataBuffer& outBytes, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("ReadFileBytes");
    outBytes.clear();
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    bool ok = readBytesThroughHandle(handle, false, 0, numBytes, outBytes, progress, log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsSFtp::ReadFileBytes64(XString& handle, int64_t offset, int numBytes, DataBuffer& outBytes,
                              ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("ReadFileBytes64");
    outBytes.clear();
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    if (offset < 0) {
        log.LogError("Invalid offset");
        log.LeaveContext();
        return false;
    }
    bool ok = readBytesThroughHandle(handle, true, offset, numBytes, outBytes, progress, log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsSFtp::ReadFileBytes64s(XString& handle, XString& offset, int numBytes, DataBuffer& outBytes,
                               ProgressEvent* progress)
{
    return ReadFileBytes64(handle, std::strtoll(offset.getUtf8(), nullptr, 10), numBytes, outBytes, progress);
}

bool ClsSFtp::ReadFileText(XString& handle, int numBytes, XString& charset, XString& outText,
                           ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("ReadFileText");
    outText.clear();
    LogBase& log = m_log;
    SftpLastRead* rec = lastReadRecord(handle);
    if (!rec || rec->m_eof) {
        log.LogError(rec ? "Already at end-of-file." : "Invalid handle.");
        logSuccessFailure(false);
        log.LeaveContext();
        return false;
    }
    if (!checkChannelAndInit(log))
        return false;
    log.LogDataX("charset", charset);
    DataBuffer bytes;
    bool ok = readBytesThroughHandle(handle, false, 0, numBytes, bytes, progress, log);
    if (ok)
        ok = decodeText(bytes, charset, outText, log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsSFtp::ReadFileText64(XString& handle, int64_t offset, int numBytes, XString& charset, XString& outText,
                             ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("ReadFileText64");
    outText.clear();
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    log.LogDataX("charset", charset);
    if (offset < 0) {
        log.LogError("Invalid offset");
        log.LeaveContext();
        return false;
    }
    DataBuffer bytes;
    bool ok = readBytesThroughHandle(handle, true, offset, numBytes, bytes, progress, log);
    if (ok)
        ok = decodeText(bytes, charset, outText, log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsSFtp::decodeText(DataBuffer& bytes, XString& charset, XString& out, LogBase& log)
{
    StringBuffer cs(charset.getUtf8());
    if (cs.getSize() == 0)
        cs.setString("utf-8");
    if (out.appendFromEncodingDb(bytes, cs.getString()))
        return true;
    log.LogError("possible out-of-memory error.");
    return false;
}

bool ClsSFtp::ReadFileText64s(XString& handle, XString& offset, int numBytes, XString& charset, XString& outText,
                              ProgressEvent* pe)
{
    return ReadFileText64(handle, std::strtoll(offset.getUtf8(), nullptr, 10), numBytes, charset, outText, pe);
}

int ClsSFtp::AccumulateBytes(XString& handle, int maxBytes, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("AccumulateBytes");
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return -1;
    unsigned before = m_accumulateBuffer.getSize();
    bool ok = readBytesThroughHandle(handle, false, 0, maxBytes, m_accumulateBuffer, progress, log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok ? (int)(m_accumulateBuffer.getSize() - before) : -1;
}

void ClsSFtp::ClearAccumulateBuffer()
{
    CritSecExitor lock(this);
    m_accumulateBuffer.clear();
}
