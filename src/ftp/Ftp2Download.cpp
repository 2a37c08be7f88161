// RETR (RFC 959) into an output, a local file or memory: REST for a resumed
// download, the size announced by the 150 reply, the data received exactly,
// until close or inflated from MODE Z, line ends rewritten for ASCII
// transfers, the final reply checked and the file dated by MDTM.
#include "ftp/Ftp2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compress/VornDeflate.h"
#include "core/Psdk.h"
#include "core/RefCountedObject.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "ftp/FtpTransferOutput.h"
#include "io/FileSys.h"
#include "io/OutputDataBuffer.h"
#include "io/OutputPipeCrlf.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/VornSocket.h"
#include "tls/clsTls.h"

namespace {

// Reads per receive on a data connection.
constexpr uint32_t kDataReadSize = 65536;

// Leading decimal digits of p; -1 when there are none.
int64_t leadingDecimal(const char* p)
{
    // A null pointer, an empty text and a leading blank or sign all count as having no digits.
    if (!p || *p < '0' || *p > '9')
        return -1;
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        // Tested before the multiplication, so v * 10 + 9 always fits and signed overflow cannot
        // occur. A number too long for this yields -1, the same as no number; "2048 bytes" yields
        // 2048.
        if (v > (INT64_MAX - 9) / 10)
            return -1;
        v = v * 10 + (*p - '0');
        ++p;
    }
    return v;
}

}  // namespace

void Ftp2::resetPerformanceMon(LogBase& log)
{
    m_receivePerfMon.resetPerformanceMon(log);
    m_sendPerfMon.resetPerformanceMon(log);
}

// Sends the offset as given, trimmed but not checked to be a number. Success is a 3xx reply, since
// REST only prepares the transfer command that must follow it. A null or blank offset fails before
// anything is sent.
bool Ftp2::restart(const char* offset, LogBase& log, ProgressMonitor* pm)
{
    if (!offset) {
        log.LogError("Restart size is NULL");
        return false;
    }
    StringBuffer o;
    o.append(offset);
    o.trim2();
    if (o.getSize() == 0) {
        log.LogError("Restart size is zero-length");
        return false;
    }
    LogContextExitor ctx(log, "restart");
    return simpleCommand("REST", o.getString(), false, 300, 399, log, pm);
}

// Derives the number of bytes still to come from the announced size and, if the caller lets this
// transfer drive the progress, sets the monitor up. expected is set whether or not there is a
// monitor.
void Ftp2::initDownloadProgress(bool ownProgress, bool resumed, int64_t announced, int64_t& expected,
                                ProgressMonitor* pm, LogBase& log)
{
    expected = announced;
    // On a resumed download the announced size is taken as that of the whole file, so the restart
    // position is subtracted: 1000 announced and a restart at 400 leave 600. With m_isProFtpd the
    // number is taken as the remainder and kept. A position beyond the announced size gives 0, not
    // a negative count.
    if (resumed && m_restartPosition != 0 && !m_isProFtpd) {
        expected = m_restartPosition > announced ? 0 : announced - m_restartPosition;
        if (log.m_verbose)
            log.LogDataInt64("adjustedExpectedNumDownloadBytes", expected);
    }
    if (ownProgress && pm) {
        // The monitor runs over the announced size, and the bytes already held are consumed at
        // once, so that a resume at 400 of 1000 starts at 40 percent.
        pm->progressReset(announced, log);
        if (resumed && m_restartPosition != 0)
            pm->consumeProgress(m_restartPosition, log);
    }
}

// Extracts the file size from the preliminary RETR reply, whose wording differs between servers.
// expected is the count still to come, or 0 if unknown. emptyFile makes the caller skip receiving.
// unreliable means that the count may feed the progress display but must not decide whether the
// download is complete.
void Ftp2::parseIntermediateRetryReply(const StringBuffer& reply, bool resumed, bool ownProgress,
                                       ProgressMonitor* pm, LogBase& log, bool& emptyFile, int64_t& expected,
                                       bool& unreliable)
{
    emptyFile = false;
    expected = 0;
    unreliable = false;
    bool verbose = log.m_verbose;
    if (verbose)
        log.LogDataSb("RETR_reply", reply);
    const char* text = reply.getString();
    bool found = false;
    int64_t size = 0;

    // Shared by all the reply forms below. A positive size goes through initDownloadProgress,
    // which also fills expected; a size of zero marks the file as empty and leaves expected at 0.
    auto takeSize = [&](int64_t n, const char* tag) {
        size = n < 0 ? 0 : n;
        if (verbose)
            log.LogDataInt64(tag, size);
        if (size > 0)
            initDownloadProgress(ownProgress, resumed, size, expected, pm, log);
        else
            emptyFile = true;
        found = true;
    };

    // Set before the parsing, which is skipped when the flag is on. The size in the reply is then
    // not read at all, and progress can come only from m_progressMonSize64. Under MODE Z the bytes
    // on the wire are compressed, so a file size would not match them.
    if (m_ignoreReplySize || m_modeZActive)
        unreliable = true;
    if (reply.containsSubstringNoCase("Opening data connection for") && reply.containsChar(';')) {
        int idx = reply.indexOfNoCase("Opening data connection for");
        const char* p = text + idx + std::strlen("Opening data connection for");
        while (*p == ' ')
            ++p;
        const char* e = p;
        while (*e && *e != ' ')
            ++e;
        // Only the first word after the phrase is searched, so "A.TXT;3" sets the flag while a
        // semicolon later in the reply does not.
        if (std::memchr(p, ';', (size_t)(e - p)))
            unreliable = true;
    }
    bool skipToRule9 = false;
    if (reply.containsSubstring("_ bytes") || reply.containsSubstring("( 0 : ")) {
        unreliable = true;
        skipToRule9 = true;
    }
    if (!skipToRule9 &&
        (m_greeting.containsSubstringNoCase("One Communications FTP Server") ||
         m_greeting.containsSubstringNoCase("EdiBasic FTP Server") ||
         m_greeting.containsSubstringNoCase("Oracle Internet") || m_systReply.containsSubstringNoCase("UNIX TCPware"))) {
        if (verbose)
            log.LogInfo("Ignoring size information from this particular server.");
        unreliable = true;
        skipToRule9 = true;
    }
    if (!skipToRule9 && !unreliable) {
        const char* bytesAt = std::strstr(text, "Bytes)");
        const char* tag = "expectedSize64_1";
        if (!bytesAt) {
            bytesAt = std::strstr(text, "bytes)");
            tag = "expectedSize64_2";
        }
        if (bytesAt) {
            const char* open = nullptr;
            // The last "(" before the word counts, because the file name may contain one as well:
            // in "a(1).txt (2048 bytes)" the size read is 2048, not 1.
            for (const char* p = text; p < bytesAt; ++p)
                if (*p == '(')
                    open = p;
            int64_t n = open ? leadingDecimal(open + 1) : 0;
            takeSize(n < 0 ? 0 : n, tag);
        }
        else if (const char* kb = std::strstr(text, "kbytes to")) {
            // Walks back from the keyword over blanks and then over one word, so "12.5 kbytes to"
            // isolates "12.5". With a kbyte taken as 1000 bytes this becomes 12500.
            const char* end = kb;
            while (end > text && end[-1] == ' ')
                --end;
            const char* start = end;
            while (start > text && start[-1] != ' ')
                --start;
            StringBuffer word;
            word.appendN(start, (unsigned)(end - start));
            char* stop = nullptr;
            double v = std::strtod(word.getString(), &stop);
            // A size the server states as a huge or negative fraction is no size.
            if (word.getSize() > 0 && stop && *stop == 0 && v >= 0 && v < 9.0e15) {
                // A size given in kbytes is rounded, so it is good enough for progress but not for
                // comparing byte counts.
                unreliable = true;
                takeSize((int64_t)(v * 1000.0), "expectedSize64_3");
            }
        }
        else if (reply.lastChar() == ')') {
            const char* open = std::strrchr(text, '(');
            if (open && !std::strpbrk(open, ".,")) {
                int64_t n = leadingDecimal(open + 1);
                takeSize(n < 0 ? 0 : n, "expectedSize64_4");
            }
        }
    }
    // Set after the parsing, unlike the cases above, so a size already found still drives the
    // progress and only the exact comparison is dropped.
    if (m_listingDialect == kDialectOpenVms)
        unreliable = true;
    else if (!unreliable && reply.containsSubstring("IMAGE retrieve of"))
        unreliable = true;
    // The caller supplied a nonzero size, which contradicts the zero in the reply of such a
    // server. Without this step emptyFile would stay set and the data would never be read.
    if (m_progressMonSize64 != 0 && found && size == 0 && m_systReply.containsSubstring("UNKNOWN")) {
        if (verbose)
            log.LogInfo("Ignoring \"0 bytes\" in intermediate reply.");
        emptyFile = false;
        found = false;
    }
    if (!found && ownProgress && pm && m_progressMonSize64 != 0) {
        if (verbose)
            log.LogDataInt64("expectedSize64_5", m_progressMonSize64);
        // The supplied size is used for progress only. Its result goes into a throwaway variable,
        // so expected stays 0 and the byte count is not checked against a number the server never
        // announced.
        int64_t ignored = 0;
        initDownloadProgress(ownProgress, resumed, m_progressMonSize64, ignored, pm, log);
    }
    if (verbose) {
        if (emptyFile) {
            log.LogInfo("This file is known to be 0 bytes in length.");
            log.LogDataSb("ftpServerGreeting", m_greeting);
            log.LogDataSb("ftpServerSyst", m_systReply);
        }
        else if (!found) {
            LogContextExitor ctx(log, "NoPercentCompleteEventsPossible");
            log.LogInfo("The remote file size is not known.");
            log.LogInfo("If percent progress monitoring events are needed,");
            log.LogInfo("set the AutoGetSizeForProgress property = true");
            log.LogInfo("or explicitly set the ProgressMonSize property");
        }
    }
}

// Runs one complete RETR exchange. The order matters: type and protection are settled first, then
// the data connection is prepared, REST directly precedes RETR, and TLS starts only after the
// preliminary reply. The final reply is read after the data socket has been closed. addressInUse
// tells the callers that a new attempt may succeed.
bool Ftp2::downloadToOutput(const char* remotePath, _clsTls& tls, bool quiet, ProgressMonitor* pm,
                            bool ownProgress, Output& out, LogBase& log, DataBuffer* memTarget,
                            bool& accessDenied, bool& addressInUse)
{
    bool show = quietRule(quiet, log);
    LogContextExitor ctx(log, "downloadToOutput", show);
    m_transferReply.clear();
    m_transferStatusCode = 0;
    accessDenied = false;
    addressInUse = false;
    m_partialTransfer = false;

    // Before any data connection: a name that names no single entry ends
    // the download here.
    PathArg path;
    if (!pathArg("", remotePath, "", path, log))
        return false;
    if (!ensureCorrectMode(log, pm))
        return false;
    if (!quiet) {
        log.LogDataLong("ModeZ", m_modeZActive ? 1 : 0);
        log.LogDataLong("BinaryMode", m_binaryMode ? 1 : 0);
    }
    // Declared at this level because counter keeps writing through it until the end of the
    // transfer. It is put in front of out only for ASCII transfers with a line end mode set.
    OutputPipeCrlf crlf;
    Output* target = &out;
    if (!m_binaryMode && m_crlfMode != 0) {
        crlf.m_target = &out;
        crlf.m_mode = (unsigned)m_crlfMode;
        target = &crlf;
    }

    SocketParams sp(pm);
    bool protect = false;
    if (!checkSendPbszProtp(quiet, sp, log, protect))
        return false;
    RefCountedObjectOwner owner;
    if (!setupDataConnection(quiet, tls, owner, accessDenied, sp, log)) {
        log.LogError("Failed to setup data connection for download.");
        // The server may still have replies under way for the failed setup, and they must not be
        // left for the next command. After an abort they are not waited for.
        if (!sp.m_aborted)
            readRepliesAfterFailedDataConn(quiet, sp, log);
        return false;
    }
    bool resumed = false;
    if (m_restartNext) {
        // A restart applies to one transfer only. The flag is cleared before REST is sent, so a
        // refused REST does not carry it over to the next download. REST comes after the data
        // connection setup because RFC 959 wants the transfer command to follow it directly.
        m_restartNext = false;
        log.LogDataInt64("RestartPosition", m_restartPosition);
        StringBuffer off;
        off.appendInt64(m_restartPosition);
        if (!restart(off.getString(), log, pm))
            return false;
        resumed = true;
    }
    if (path.text.getSize() == 0) {
        log.LogError("Filename name is empty or NULL");
        return false;
    }
    if (!sendCommandUtf8("RETR", path.text.getString(), quiet, sp, log, path.wire()))
        return false;

    bool errQuiet = false, gotPre = false, gotFinal = false;
    int status = 0;
    StringBuffer reply;
    if (!completeDataConnection(quiet, tls, owner, errQuiet, gotPre, gotFinal, status, reply, sp, log)) {
        // A nonzero status means that a reply was read while waiting for the connection. It is
        // kept so that the caller can see why the server refused.
        if (status != 0) {
            m_transferStatusCode = status;
            m_transferReply.setString(reply);
        }
        log.LogError("Failed to complete data connection.");
        return false;
    }
    Socket2* data = static_cast<Socket2*>(owner.m_obj);
    // In active mode the reply may already have been read during the accept. Reading again would
    // then take the final reply for the preliminary one, or wait for a reply that is not due yet.
    if (!(gotPre || gotFinal)) {
        if (!readCommandResponse(quiet, status, reply, sp, log)) {
            log.LogError("Failed to read RETR intermediate reply");
            return false;
        }
    }
    m_transferStatusCode = status;
    m_transferReply.setString(reply);
    // The data phase starts only after a 1xx reply; anything from 200 up ends the download, and
    // being final it is not followed by another read. A 425 with this text is the one case the
    // callers repeat.
    if (status >= 200) {
        if (reply.beginsWith("425") && reply.containsSubstringNoCase("Address already in use"))
            addressInUse = true;
        data->sockCloseNoLogging(true, false, 100, nullptr);
        log.LogError("Failed due to status code.");
        log.LogDataLong("statusCode", status);
        return false;
    }

    bool emptyFile = false, unreliable = false;
    int64_t expected = 0;
    parseIntermediateRetryReply(reply, resumed, ownProgress, pm, log, emptyFile, expected, unreliable);
    if (expected > 0 && memTarget) {
        // An announced size close to 2 GB or above is refused before any memory is requested. The
        // buffer is otherwise enlarged once, with 128 spare bytes, on top of what it already
        // holds.
        if (expected > 0x7FFFFF00LL || !memTarget->ensureBuffer((unsigned)(memTarget->getSize() + expected + 128))) {
            log.LogError("Unable to allocate memory to receive FTP file download");
            log.LogDataInt64("numBytesRequired", expected + 128);
            return false;
        }
    }
    if (tls.get_BandwidthThrottleDown() != 0) {
        data->setMaxRecvBandwidth(tls.get_BandwidthThrottleDown());
        if (log.m_verbose)
            log.LogDataLong("BandwidthThrottleDown", tls.get_BandwidthThrottleDown());
    }
    // The handshake waits until the server has accepted RETR. On failure the socket is closed
    // here, and nothing has been written to the output yet.
    if (protect && !convertDataConnToSsl(quiet, tls, *data, sp, log)) {
        data->sockCloseNoLogging(true, false, 100, nullptr);
        return false;
    }

    int64_t written = 0;
    bool outputFailed = false;
    bool sizeReliable = expected > 0 && !unreliable;
    // In ASCII mode the announced size is the file's on the server, not what
    // the wire carries once line ends are converted: the data is read to the
    // server's close, never cut at that count.
    bool exactCount = sizeReliable && m_binaryMode;
    // The counter sits in front of target, and thus ahead of any line end rewriting, so written
    // can be compared with the size announced for the wire.
    FtpCountingOutput counter(*target, m_asyncBytesReceived64, m_downloadTransferRate, m_asyncPercentDone,
                              show ? &m_receivePerfMon : nullptr, expected);
    if (!emptyFile) {
        if (log.m_verbose)
            log.LogDataLong("tlsDataConnection", data->isTls() ? 1 : 0);
        uint32_t start = Psdk::getTickCount();
        if (show)
            m_receivePerfMon.beginPerformanceChunk(log);
        {
            LogContextExitor rctx(log, "receiveDataToOutput", show);
            uint32_t rate = 0;
            int64_t total = 0;
            sp.initFlags();
            if (m_modeZActive) {
                // Under MODE Z the socket would count compressed bytes. Its counting is switched
                // off and the counter reports progress instead, by the inflated bytes that pass
                // through it.
                if (VornSocket* tcp = data->getUnderlyingVornSocket2())
                    tcp->m_countRecvProgress = false;
                counter.m_consumeProgress = true;
                data->m_sourceSettings.m_readSize = 4096;
                data->m_sourceSettings.m_readTimeoutMs = m_receiveTimeoutMs;
                data->m_sourceSettings.m_sp = &sp;
                if (!VornDeflate::inflateFromSource(true, *data, counter, false, pm, log)) {
                    // A failed inflate has three causes. An output error is recorded as such and a
                    // socket error is already in sp; if neither applies, the compressed data
                    // itself is bad, and m_fatalError is set so that the checks at the end return
                    // false.
                    if (counter.getFailed() || target->getFailed())
                        outputFailed = true;
                    else if (!sp.hasAnyError())
                        sp.m_fatalError = true;
                }
                // sp is local to this method, so the socket must not keep a pointer to it.
                data->m_sourceSettings.m_sp = nullptr;
            }
            else if (exactCount) {
                // Stops after exactly the announced count, so the download does not depend on the
                // server closing the connection. Bytes beyond it that are already buffered are
                // reported but never reach the output.
                data->receiveToOutput_N(counter, kDataReadSize, expected, m_receiveTimeoutMs, nullptr, sp,
                                        outputFailed, rate, total, log);
                if (data->getRumAlreadyBufferedSize() > 0) {
                    log.LogInfo("The server sent more data than it announced; only the announced size is kept.");
                    log.LogDataUint32("numBytesBeyondAnnouncedSize", data->getRumAlreadyBufferedSize());
                }
            }
            else
                data->receiveToOutput(counter, kDataReadSize, m_receiveTimeoutMs, nullptr, sp, outputFailed, rate,
                                      total, log);
        }
        written = (int64_t)counter.getByteCount();
        if (show) {
            log.LogDataLong("downloadRate", (long)m_downloadTransferRate.load());
            log.LogDataInt64("totalNumBytesReceived", written);
            log.LogElapsedMs("receiveTimeMs", start);
        }
        if (!quiet) {
            m_receivePerfMon.endPerformanceChunk(pm, log);
        }
    }

    // closed says that no more data can come over this connection; stopped says that the download
    // has failed. Neither returns at once, because the final reply still has to be read from the
    // control connection.
    bool stopped = false;
    bool closed = false;
    if (sp.m_connectionClosed) {
        if (!quiet)
            log.LogInfo("Data connection closed.");
        closed = true;
    }
    if (sp.m_fatalError)
        log.LogInfo("Data read fatal error.");
    if (sp.m_timedOut) {
        log.LogInfo("Timeout while receiving data to output.");
        log.LogDataLong("readTimeoutMs", (long)m_receiveTimeoutMs);
        data->sockCloseNoLogging(true, false, 100, nullptr);
        closed = true;
    }
    // The monitor is asked as well, since the application may have requested the abort without a
    // socket call having noticed it. The result is kept in a local because the monitor's flag is
    // cleared further down.
    bool aborted = sp.m_aborted || (pm && pm->get_Aborted());
    if (aborted) {
        log.LogError("Data read aborted by application");
        m_partialTransfer = true;
        data->sockCloseNoLogging(true, false, 100, nullptr);
        stopped = true;
    }
    else if (outputFailed) {
        log.LogError("Failed to send received data to output.");
        m_partialTransfer = true;
        data->sockCloseNoLogging(true, false, 100, nullptr);
        stopped = true;
    }
    else if (closed && !emptyFile && sizeReliable && written < expected) {
        log.LogError("Partial transfer received.");
        log.LogDataInt64("numBytesDownloaded", written);
        log.LogDataInt64("expectedNumBytesToDownload", expected);
        m_partialTransfer = true;
        data->sockCloseNoLogging(true, false, 100, nullptr);
        stopped = true;
    }
    // From here on an ASCII transfer is no longer measured by the size: 1000 bytes with 100 bare
    // line feeds arrive as 1100 once each becomes CR LF.
    if (!m_binaryMode)
        unreliable = true;
    sizeReliable = expected > 0 && !unreliable;

    // Reads on if a reliable count was not reached although the connection is still open. MODE Z
    // is left out because its end is marked by the compressed stream and not by a byte count.
    if (!stopped && sizeReliable && !emptyFile && !m_modeZActive && !closed && written < expected &&
        data->isSock2Connected(false, log)) {
        bool firstMore = true;
        while (written < expected) {
            if (!firstMore) {
                log.LogInfo("Did not receive the full amount, reading more...");
                log.LogDataInt64("receivedSoFar", written);
                log.LogDataInt64("expectedNumBytes", expected);
            }
            firstMore = false;
            uint32_t rate = 0;
            int64_t total = 0;
            int64_t before = written;
            bool failed = false;
            data->receiveToOutput(counter, kDataReadSize, m_receiveTimeoutMs, nullptr, sp, failed, rate, total, log);
            sp.logSocketResults("ftpReceiveToOutput", log);
            written = (int64_t)counter.getByteCount();
            if (failed)
                log.LogError("Data write to output failed.");
            // Leaving the loop here does not set stopped. A count that is still short is caught by
            // the comparison after the final reply.
            if (failed || sp.hasAnyError()) {
                data->sockCloseNoLogging(true, false, 100, nullptr);
                if (m_listingDialect != kDialectOpenVms)
                    log.LogError("Failed to read data socket. (2)");
                if (sp.m_aborted)
                    log.LogError("aborted by app callback.");
                break;
            }
            // A round that brought nothing ends the loop; otherwise an idle but open connection
            // would keep it spinning.
            if (written == before)
                break;
        }
    }
    // Closed before the final reply is awaited, since a server still sending may not answer on the
    // control connection until the data connection ends.
    if (data->isSock2Connected(false, log))
        data->sockCloseNoLogging(true, false, 100, nullptr);
    // The pointer is taken out of owner first, so that the reference dropped on the next line is
    // not released a second time.
    owner.m_obj = nullptr;
    data->decRefCount();

    uint32_t saved = m_idleTimeoutMs;
    // After an abort the application should not wait long for the server's last word: 0 and 60000
    // become 3000, while 2000 stays.
    if (aborted && (m_idleTimeoutMs == 0 || m_idleTimeoutMs > 3000))
        m_idleTimeoutMs = 3000;
    // A pending abort would also break off the reading of the final reply and leave that reply for
    // the next command.
    if (pm)
        pm->clearAbort();
    SocketParams fsp(pm);
    int finalStatus = 0;
    StringBuffer finalReply;
    bool readFinal = readCommandResponse(quiet, finalStatus, finalReply, fsp, log);
    m_idleTimeoutMs = saved;
    if (!readFinal) {
        log.LogError("No final status reply.");
        return false;
    }
    if (finalStatus < 200 || finalStatus > 299) {
        log.LogError("Reply status code indicates an error.");
        log.LogError("Failed.");
        return false;
    }
    // Tested only now, so that an aborted or broken transfer has consumed its final reply too. A
    // 2xx from the server does not turn it into a success.
    if (aborted || stopped)
        return false;
    if (sizeReliable && m_listingDialect != kDialectOpenVms && written != expected) {
        log.LogError("Downloaded byte count not equal to expected byte count.");
        log.LogDataInt64("downloadedByteCount", written);
        log.LogDataInt64("expectedByteCount", expected);
        return false;
    }
    if (sp.m_fatalError) {
        log.LogError("Returning false because of fatal error on data socket.");
        return false;
    }
    return true;
}

// Downloads into a local file, optionally resuming it. The file is opened once and serves all
// attempts; at the end it is either committed or discarded. A resume starts at the current size of
// the local file, so a position set earlier by the caller is replaced.
bool Ftp2::downloadToFile(const char* remotePath, _clsTls& tls, bool quiet, ProgressMonitor* pm, bool ownProgress,
                          const char* localPath, LogBase& log, int64_t& bytesWritten, bool& accessDenied,
                          bool deleteOnFailure)
{
    bool show = quietRule(quiet, log);
    LogContextExitor ctx(log, "downloadToFile", show);
    bytesWritten = 0;
    accessDenied = false;
    m_transferReply.clear();
    m_transferStatusCode = 0;
    if (show)
        log.LogData("localFilename", localPath);

    bool exists = FileSys::fileExistsUtf8(localPath, nullptr);
    if (!exists) {
        // With no local file there is nothing to resume, so a requested restart is dropped and the
        // whole file is fetched.
        m_restartNext = false;
        m_restartPosition = 0;
    }
    else if (!m_restartNext) {
        if (show)
            log.LogInfo("Replacing existing local file");
    }
    else {
        if (show)
            log.LogInfo("Resuming transfer to local file");
        bool ok = false;
        int64_t sz = FileSys::fileSizeUtf8_64(localPath, nullptr, ok);
        if (!ok) {
            log.LogError("Failed to get files size for restart position.");
            // If the size cannot be found, the download falls back to a full one; resuming at a
            // guessed position would damage the file.
            m_restartPosition = 0;
            m_restartNext = false;
        }
        else {
            m_restartPosition = sz;
            log.LogDataInt64("RestartSize32", sz);
        }
    }

    FtpLocalFile file;
    bool notPermitted = false;
    if (m_restartNext && show)
        log.LogInfo("Opening local file for append...");
    if (!file.open(localPath, m_restartNext, notPermitted, log)) {
        m_restartNext = false;
        // A local file that may not be opened is reported as denied access only to quiet callers;
        // others find the reason in the log.
        if (notPermitted && quiet)
            accessDenied = true;
        return false;
    }

    bool addressInUse = false;
    bool ok = false;
    // At most six attempts, and only for the "Address already in use" reply. Any other failure
    // ends the loop at once.
    for (int run = 0; run < 6; ++run) {
        uint32_t start = Psdk::getTickCount();
        ok = downloadToOutput(remotePath, tls, quiet, pm, ownProgress, file, log, nullptr, accessDenied, addressInUse);
        if (show)
            log.LogElapsedMs("downloadToOutput", start);
        if (ok || !addressInUse)
            break;
        bool abortedWait = false;
        // Waits five seconds in steps of 50 ms, so that an abort by the application is noticed
        // quickly. The pause gives the address time to become free.
        for (int i = 0; i < 100 && !abortedWait; ++i) {
            Psdk::sleepMs(50);
            if (pm && pm->abortCheck())
                abortedWait = true;
        }
        if (abortedWait || run == 5)
            break;
        log.LogInfo("Retrying because problem may be temporary.");
        file.resetOutput(log);
    }
    bytesWritten = file.written();

    if (!m_hasMdtm && show) {
        log.LogInfo("MDTM is not supported by this FTP server.");
        log.LogInfo("Cannot maintain the last-modified date/time automatically.");
    }
    if (!ok) {
        // A partial new file stays for a resume unless asked otherwise; an
        // existing file is never replaced by a failed download.
        file.discard(!deleteOnFailure, log);
        return false;
    }
    // The file is committed before its date is set, as the date is applied to localPath by name
    // and must reach the finished file.
    if (!file.commit(log))
        return false;
    if (m_hasMdtm) {
        StringBuffer t;
        // The date is an extra: if MDTM fails, its reply does not parse or the date cannot be set,
        // the download still counts as successful.
        if (mdtm(quiet, remotePath, t, log, pm)) {
            int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
            // All six fields must be read, four digits for the year and two for each of the
            // others. A fraction of a second behind them is ignored.
            if (std::sscanf(t.getString(), "%04d%02d%02d%02d%02d%02d", &y, &mo, &d, &h, &mi, &s) == 6) {
                VornSysTime st;
                st.m_year = (uint16_t)y;
                st.m_month = (uint16_t)mo;
                st.m_day = (uint16_t)d;
                st.m_hour = (uint16_t)h;
                st.m_minute = (uint16_t)mi;
                st.m_second = (uint16_t)s;
                // MDTM times are in UTC by RFC 3659, so they must not be taken as local time.
                st.m_isLocal = false;
                VornFileTime ft;
                st.toFileTime_gmt(ft);
                XString lp;
                lp.setFromUtf8(localPath);
                if (!FileSys::setFileTimeGmt(lp, ft, &log))
                    log.LogError("Unable to set file date/time");
            }
        }
    }
    return true;
}

// Downloads onto the end of out, which may already hold data. For a resume that content is taken
// as the start of the file and its size becomes the restart position; an empty buffer turns the
// resume into a full download.
bool Ftp2::downloadToMemory(const char* remotePath, _clsTls& tls, bool quiet, ProgressMonitor* pm,
                            bool ownProgress, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "downloadToMemory", quietRule(quiet, log));
    m_transferReply.clear();
    m_transferStatusCode = 0;
    if (m_restartNext) {
        if (out.getSize() == 0) {
            m_restartNext = false;
            m_restartPosition = 0;
        }
        else
            m_restartPosition = out.getSize();
    }
    unsigned initial = out.getSize();
    OutputDataBuffer sink(&out);
    bool accessDenied = false, addressInUse = false;
    bool ok = downloadToOutput(remotePath, tls, quiet, pm, ownProgress, sink, log, &out, accessDenied, addressInUse);
    // One retry after 50 ms, far less patient than downloadToFile with its six attempts and five
    // second pauses.
    if (!ok && addressInUse) {
        Psdk::sleepMs(50);
        log.LogInfo("Retrying one time because problem may be temporary.");
        // The argument is the number of bytes the failed attempt added: with 100 bytes at the
        // start and 130 now it is 30, so the caller's own data is not counted.
        out.shorten(out.getSize() - initial);
        ok = downloadToOutput(remotePath, tls, quiet, pm, ownProgress, sink, log, &out, accessDenied, addressInUse);
    }
    return ok;
}
