// ClsSsh: reading channel messages into the channels' buffers (read, poll,
// read-and-poll, receive to close, receive until a pattern, exactly N bytes
// into a stream, any channel), taking the buffered data out, and the
// channels' EOF, close and exit status.
#include <cstring>

#include "core/Psdk.h"
#include "core/vnHelpers.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/Output.h"
#include "net/SocketParams.h"
#include "ssh/ClsSsh.h"
#include "ssh/SshTransport.h"
#include "util/ClsStringArray.h"

// ---------------------------------------------------------------- common steps

void ClsSsh::prepareRead(SshReadParams& rp, SshChannel& channel, uint32_t idle, uint32_t readMs)
{
    rp.m_channel = &channel;
    rp.m_idleTimeoutMs = idle;
    rp.m_readTimeoutMs = readMs;
}

bool ClsSsh::readOnce(SshReadParams& rp, SshChannel& ch, SocketParams& sp, LogBase& log)
{
    // With StderrToStdout, stderr joins stdout in arrival order.
    DataBuffer* ext = m_stderrToStdout ? &ch.m_receivedData : &ch.m_receivedExtData;
    bool ok = m_transport->readChannelData(rp, false, ch.m_receivedData, ext, sp, log);
    if (!ok)
        handleReadFailure(sp, rp.m_receivedDisconnect, log);
    return ok;
}

void ClsSsh::afterRead(SshReadParams& rp)
{
    if (rp.m_receivedDisconnect)
        m_pool.moveAllToDisconnected();
    else if (rp.m_receivedClose)
        m_pool.checkMoveClosed();
}

int ClsSsh::bufferedCount(SshChannel& ch) { return (int)(ch.m_receivedData.getSize() + ch.m_receivedExtData.getSize()); }

void ClsSsh::logChannelStatus(SshChannel& ch, LogBase& log)
{
    if (ch.m_disconnected)
        log.LogInfo("This channel is from a previously SSH connection.");
    else if (ch.m_receivedEof)
        log.LogInfo("This channel already received the EOF.");
    else if (ch.m_receivedClose)
        log.LogInfo("This channel has already been closed.");
    else
        log.LogInfo("This channel is open and active.");
}

// ---------------------------------------------------------------- read and poll

int ClsSsh::channelRead(int channel, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "channelRead");
    if (log.m_verbose)
        log.LogDataLong("channel", channel);
    // A channel that is closed or from an earlier connection answers from its
    // buffers, connected or not.
    SshChannel* ch = m_pool.findChannel((uint32_t)channel);
    if (ch && (ch->m_receivedClose || ch->m_disconnected)) {
        logChannelStatus(*ch, log);
        return bufferedCount(*ch);
    }
    if (!checkConnected2(false, log))
        return -1;
    if (!ch) {
        log.LogInfo("Channel is no longer open.");
        return -1;
    }
    if (ch->m_receivedEof)
        logChannelStatus(*ch, log);
    SshReadParams rp;
    prepareRead(rp, *ch, readIdleMs(), m_readTimeoutMs);
    int r = readOnce(rp, *ch, sp, log) ? bufferedCount(*ch) : (sp.m_timedOut ? -2 : -1);
    afterRead(rp);
    if ((rp.m_receivedDisconnect || rp.m_receivedClose) && r == 0)
        r = -1;
    return r;
}

int ClsSsh::ChannelRead(int channel, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "ChannelRead");
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    int r = channelRead(channel, sp, m_log);
    m_log.LogDataLong("retval", r);
    return r;
}

int ClsSsh::ChannelPoll(int channel, int pollTimeoutMs, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("ChannelPoll");
    LogBase& log = m_log;
    if (!checkConnected2(true, log))
        return -1;
    log.LogDataUint32("readTimeoutMs", m_readTimeoutMs);
    log.LogDataLong("pollTimeoutMs", pollTimeoutMs);
    log.LogDataLong("channel", channel);
    SshChannel* ch = m_pool.findChannel((uint32_t)channel);
    if (!ch) {
        log.LogInfo("Channel is no longer open.");
        log.LeaveContext();
        return -1;
    }
    int r;
    if (ch->m_receivedClose || ch->m_disconnected) {
        logChannelStatus(*ch, log);
        r = bufferedCount(*ch);
        log.LogDataLong("retval", r);
        log.LeaveContext();
        return r;
    }
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    SshReadParams rp;
    prepareRead(rp, *ch, pollTimeoutMs < 0 ? 0 : (uint32_t)pollTimeoutMs, m_readTimeoutMs);
    rp.m_startTickMs = Psdk::getTickCount();
    if (readOnce(rp, *ch, sp, log)) {
        r = bufferedCount(*ch);
    }
    else if (sp.m_timedOut) {
        r = -2;
    }
    else if (rp.m_receivedEof) {
        log.LogInfo("Received EOF");
        r = bufferedCount(*ch);
    }
    else if (rp.m_receivedClose) {
        log.LogInfo("Received Close");
        r = bufferedCount(*ch);
    }
    else {
        log.LogError("ReadChannelData Failed");
        r = -1;
    }
    afterRead(rp);
    if ((rp.m_receivedDisconnect || rp.m_receivedClose) && r == 0)
        r = -1;
    log.LogDataLong("retval", r);
    log.LeaveContext();
    return r;
}

int ClsSsh::channelReadAndPoll_A(int channel, int pollTimeoutMs, unsigned maxNumBytes, ProgressEvent* progress,
                                 LogBase& log)
{
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    if (log.m_verbose)
        log.LogDataLong("channel", channel);
    SshChannel* ch = m_pool.findChannel((uint32_t)channel);
    if (!ch) {
        log.LogInfo("Channel is no longer open.");
        return -1;
    }
    if (log.m_verbose) {
        log.LogDataUint32("maxPacketSize", m_maxPacketSize);
        log.LogDataLong("pollTimeoutMs", pollTimeoutMs);
        log.LogDataUint32("idleTimeoutMs", m_sshSettings.m_idleTimeoutMs);
    }
    int b0 = bufferedCount(*ch);
    if (ch->m_receivedClose || ch->m_disconnected)
        return b0;
    SshReadParams rp;
    prepareRead(rp, *ch, readIdleMs(), m_sshSettings.m_idleTimeoutMs);
    if (!readOnce(rp, *ch, sp, log)) {
        bool timedOut = sp.m_timedOut;
        afterRead(rp);
        log.LogError(timedOut ? "Initial read timed out." : "Initial read failed.");
        return timedOut ? -2 : -1;
    }
    if (maxNumBytes && (unsigned)(bufferedCount(*ch) - b0) >= maxNumBytes) {
        int r = bufferedCount(*ch);
        afterRead(rp);
        log.LogDataLong("retval", r);
        log.LogInfo("Success.");
        return r;
    }
    uint32_t start = Psdk::getTickCount();
    rp.m_idleTimeoutMs = pollTimeoutMs < 0 ? 0 : (uint32_t)pollTimeoutMs;
    rp.m_readTimeoutMs = m_readTimeoutMs;
    while (m_transport) {
        if (rp.m_receivedEof || rp.m_receivedClose || ch->m_receivedClose)
            break;
        if (m_readTimeoutMs && Psdk::getTickCount() - start > m_readTimeoutMs) {
            log.LogError("ReadTimeoutMs exceeded.");
            log.LogDataUint32("ReadTimeoutMs", m_readTimeoutMs);
            break;
        }
        rp.m_startTickMs = 0;
        if (!readOnce(rp, *ch, sp, log)) {
            if (!sp.m_timedOut) {
                afterRead(rp);
                log.LogError("Failed to read channel.");
                return -1;
            }
            if (log.m_verbose)
                log.LogInfo("Normal (non-failure) poll timeout...");
            break;
        }
        if (maxNumBytes && (unsigned)(bufferedCount(*ch) - b0) >= maxNumBytes) {
            int r = bufferedCount(*ch);
            afterRead(rp);
            log.LogDataLong("retval", r);
            return r;
        }
        if (sp.m_progressMonitor && sp.m_progressMonitor->get_Aborted()) {
            log.LogError("Aborted by application.");
            int r = bufferedCount(*ch);
            afterRead(rp);
            return r;
        }
    }
    int r = bufferedCount(*ch) == b0 ? -2 : bufferedCount(*ch);
    bool ended = rp.m_receivedDisconnect || rp.m_receivedClose;
    afterRead(rp);
    if (ended && r == 0)
        r = -1;
    if (log.m_verbose) {
        log.LogDataLong("retval", r);
        if (r >= 0)
            log.LogInfo("Success.");
    }
    return r;
}

int ClsSsh::ChannelReadAndPoll(int channel, int pollTimeoutMs, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("ChannelReadAndPoll");
    if (!checkConnected2(true, m_log))
        return -1;
    int r = channelReadAndPoll_A(channel, pollTimeoutMs, 0, progress, m_log);
    m_log.LogDataLong("retval", r);
    m_log.LeaveContext();
    return r;
}

int ClsSsh::ChannelReadAndPoll2(int channel, int pollTimeoutMs, int maxNumBytes, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("ChannelReadAndPoll2");
    if (!checkConnected2(true, m_log))
        return -1;
    m_log.LogDataLong("maxNumBytes", maxNumBytes);
    int r = channelReadAndPoll_A(channel, pollTimeoutMs, maxNumBytes < 0 ? 0 : (unsigned)maxNumBytes, progress,
                                 m_log);
    m_log.LogDataLong("retval", r);
    m_log.LeaveContext();
    return r;
}

// ---------------------------------------------------------------- to close, until a match

bool ClsSsh::channelReceiveToClose(int channel, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "channelReceiveToClose");
    if (!checkConnected2(false, log))
        return false;
    log.LogDataLong("channel", channel);
    SshChannel* ch = m_pool.findChannel((uint32_t)channel);
    if (!ch) {
        log.LogInfo("Channel is no longer open.");
        return false;
    }
    if (ch->m_receivedClose || ch->m_disconnected) {
        log.LogDataLong("numBytesAvailable", bufferedCount(*ch));
        logChannelStatus(*ch, log);
        return true;
    }
    uint32_t start = Psdk::getTickCount();
    SshReadParams rp;
    prepareRead(rp, *ch, readIdleMs(), m_readTimeoutMs);
    bool ok = true;
    while (m_transport) {
        if (m_readTimeoutMs && Psdk::getTickCount() - start > m_readTimeoutMs) {
            log.LogError("ReadTimeoutMs exceeded.");
            log.LogDataUint32("ReadTimeoutMs", m_readTimeoutMs);
            ok = false;
            break;
        }
        rp.m_startTickMs = 0;
        ok = readOnce(rp, *ch, sp, log);
        if (!ok)
            break;
        if (rp.m_receivedClose || ch->m_receivedClose || rp.m_receivedDisconnect)
            break;
        if (sp.m_progressMonitor && sp.m_progressMonitor->get_Aborted())
            break;
    }
    afterRead(rp);
    return ok;
}

bool ClsSsh::ChannelReceiveToClose(int channel, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "ChannelReceiveToClose");
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    bool ok = channelReceiveToClose(channel, sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

namespace {

// The pattern as bytes between "*"s, and its look-back: how far into the
// older data a match may start.
bool preparePattern(XString& pattern, const char* charset, StringBuffer& out, unsigned& lookBack)
{
    DataBuffer bytes;
    pattern.getConverted2(charset, bytes);
    out.clear();
    out.append(bytes);
    if (out.getSize() == 0)
        out.append("*");
    else {
        if (!out.endsWith("*"))
            out.append("*");
        if (!out.beginsWith("*"))
            out.prepend("*");
    }
    unsigned stars = (unsigned)out.countCharOccurances('*');
    unsigned s = out.getSize();
    lookBack = s == stars ? 2 : s - stars + 1;
    return true;
}

bool matchFrom(DataBuffer& buf, unsigned from, const StringBuffer& pattern, bool caseSensitive)
{
    buf.appendChar(0);
    bool m = wildcardMatch((const char*)buf.getData2() + from, pattern.getString(), caseSensitive);
    buf.shorten(1);
    return m;
}

}  // namespace

bool ClsSsh::receiveUntilPatterns(int channel, ExtPtrArraySb& rawPatterns, const char* charsetArg,
                                  bool caseSensitive, bool nForm, SocketParams& sp, LogBase& log)
{
    SshChannel* ch = m_pool.findChannel((uint32_t)channel);
    if (!ch) {
        log.LogInfo("Channel is no longer open.");
        return false;
    }
    StringBuffer cs(charsetArg ? charsetArg : "");
    cs.toLowerCase();
    cs.trim2();
    if (cs.getSize() == 0)
        cs.setString("ansi");
    else if (cs.equals("unicode"))
        cs.setString("utf-8");
    SshStrings patterns;
    unsigned lookBack = 0;
    for (int i = 0; i < rawPatterns.getSize(); ++i) {
        XString p;
        p.setFromUtf8(rawPatterns.strAt(i));
        StringBuffer prepared;
        unsigned lb = 0;
        preparePattern(p, cs.getString(), prepared, lb);
        patterns.appendString(prepared.getString());
        if (i == 0 || lb < lookBack)
            lookBack = lb;
    }
    if (ch->m_receivedClose || ch->m_disconnected) {
        log.LogDataLong("numBytesAvailable", bufferedCount(*ch));
        logChannelStatus(*ch, log);
        return false;
    }
    uint32_t start = Psdk::getTickCount();
    SshReadParams rp;
    prepareRead(rp, *ch, readIdleMs(), m_readTimeoutMs);
    bool matched = false;
    while (m_transport && !matched) {
        if (m_readTimeoutMs && Psdk::getTickCount() - start > m_readTimeoutMs) {
            log.LogError("ReadTimeoutMs exceeded.");
            log.LogDataUint32("ReadTimeoutMs", m_readTimeoutMs);
            break;
        }
        unsigned before = ch->m_receivedData.getSize();
        unsigned beforeExt = ch->m_receivedExtData.getSize();
        rp.m_startTickMs = 0;
        if (!readOnce(rp, *ch, sp, log))
            break;
        for (int which = 0; which < 2 && !matched; ++which) {
            DataBuffer& buf = which == 0 ? ch->m_receivedData : ch->m_receivedExtData;
            unsigned prev = which == 0 ? before : beforeExt;
            if (buf.getSize() <= prev)
                continue;
            unsigned from = prev > lookBack ? prev - lookBack : 0;
            for (int i = 0; i < patterns.getSize() && !matched; ++i) {
                StringBuffer* p = patterns.sbAt(i);
                if (!p || !matchFrom(buf, from, *p, caseSensitive))
                    continue;
                matched = true;
                if (which == 1)
                    log.LogInfo(nForm ? "Found a match in extended data (stderr)"
                                      : "Found a match in extended data. (stderr)");
                else if (nForm)
                    log.LogInfo("Got a match!");
                if (nForm)
                    log.LogDataSb("MatchedPattern", *p);
            }
        }
        if (matched)
            break;
        if (sp.m_aborted || (sp.m_progressMonitor && sp.m_progressMonitor->get_Aborted()))
            break;
        if (rp.m_receivedClose || ch->m_receivedClose)
            break;
        if (rp.m_receivedDisconnect) {
            if (nForm)
                logChannelStatus(*ch, log);
            break;
        }
    }
    afterRead(rp);
    return matched;
}

bool ClsSsh::channelReceiveUntilMatch(int channel, XString& pattern, XString& charset, bool caseSensitive,
                                      SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "channelReceiveUntilMatch");
    if (!checkConnected2(false, log))
        return false;
    log.LogDataLong("channel", channel);
    if (!m_pool.findChannel((uint32_t)channel)) {
        log.LogInfo("Channel is no longer open.");
        return false;
    }
    log.LogDataX("pattern", pattern);
    log.LogDataX("charset", charset);
    log.LogDataLong("caseSensitive", caseSensitive ? 1 : 0);
    SshStrings list;
    list.appendString(pattern.getUtf8());
    bool ok = receiveUntilPatterns(channel, list, charset.getAnsi(), caseSensitive, false, sp, log);
    if (!ok)
        log.LogError("Failed to receive until match.");
    return ok;
}

bool ClsSsh::ChannelReceiveUntilMatch(int channel, XString& matchPattern, XString& charset, bool caseSensitive,
                                      ProgressEvent* progress)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "ChannelReceiveUntilMatch");
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    bool ok = channelReceiveUntilMatch(channel, matchPattern, charset, caseSensitive, sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::ChannelReceiveUntilMatchN(int channel, ClsStringArray& matchPatterns, XString& charset,
                                       bool caseSensitive, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "ChannelReceiveUntilMatchN");
    LogBase& log = m_log;
    if (!checkConnected2(false, log))
        return false;
    int n = matchPatterns.get_Count();
    if (n == 0) {
        log.LogError("No patterns in string array object.");
        return false;
    }
    XString text;
    matchPatterns.saveToText(text, log);
    log.LogDataX("patterns", text);
    if (!m_pool.findChannel((uint32_t)channel)) {
        log.LogInfo("Channel is no longer open.");
        return false;
    }
    SshStrings list;
    for (int i = 0; i < n; ++i) {
        XString p;
        matchPatterns.getString(i, p);
        list.appendString(p.getUtf8());
    }
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    bool ok = receiveUntilPatterns(channel, list, charset.getUtf8(), caseSensitive, true, sp, log);
    logSuccessFailure(ok);
    return ok;
}

// ---------------------------------------------------------------- exactly N bytes

bool ClsSsh::channelReadNToOutput(int channel, long long numBytes, Output& out, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "channelReadNToOutput");
    if (!checkConnected2(false, log))
        return false;
    if (log.m_verbose)
        log.LogDataLong("channel", channel);
    SshChannel* ch = m_pool.findChannel((uint32_t)channel);
    if (!ch) {
        log.LogError("Channel is no longer open.");
        return false;
    }
    long long want = numBytes;
    DataBuffer& have = ch->m_receivedData;
    if (have.getSize() > 0) {
        if ((long long)have.getSize() >= want) {
            if (!out.writeUBytes(have.getData2(), (unsigned)want, sp.m_progressMonitor, log))
                return false;
            have.removeHead((unsigned)want);
            return true;
        }
        if (!out.writeDb(have, sp.m_progressMonitor, log))
            return false;
        want -= have.getSize();
        have.clear();
    }
    DataBuffer scratch;
    while (want > 0) {
        if (ch->m_receivedClose || ch->m_disconnected) {
            logChannelStatus(*ch, log);
            return false;
        }
        if (ch->m_receivedEof)
            logChannelStatus(*ch, log);
        SshReadParams rp;
        prepareRead(rp, *ch, readIdleMs(), m_readTimeoutMs);
        scratch.clear();
        if (!m_transport->readChannelData(rp, true, scratch, nullptr, sp, log)) {
            handleReadFailure(sp, rp.m_receivedDisconnect, log);
            afterRead(rp);
            return false;
        }
        unsigned m = scratch.getSize();
        if ((long long)m >= want) {
            if (!out.writeUBytes(scratch.getData2(), (unsigned)want, sp.m_progressMonitor, log))
                return false;
            have.append(scratch.getData2() + want, m - (unsigned)want);
            return true;
        }
        if (m && !out.writeDb(scratch, sp.m_progressMonitor, log))
            return false;
        want -= m;
        if (rp.m_receivedDisconnect || rp.m_receivedClose) {
            afterRead(rp);
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- any channel

int ClsSsh::WaitForChannelMessage(int pollTimeoutMs, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("WaitForChannelMessage");
    LogBase& log = m_log;
    if (!checkConnected2(true, log))
        return -2;
    log.LogDataLong("pollTimeoutMs", pollTimeoutMs);
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    SshReadParams rp;
    rp.m_idleTimeoutMs = pollTimeoutMs < 0 ? 0 : (uint32_t)pollTimeoutMs;
    rp.m_readTimeoutMs = m_readTimeoutMs;
    int num = 0;
    int rc = m_transport->waitForChannelData(rp, num, sp, log);
    int r = rc == 1 ? num : (rc == 0 ? -1 : -2);
    if (rc < 0)
        handleReadFailure(sp, rp.m_receivedDisconnect, log);
    log.LogDataLong("retval", r);
    log.LeaveContext();
    return r;
}

// ---------------------------------------------------------------- taking buffered data

bool ClsSsh::getReceivedData(int channel, DataBuffer& out, LogBase& log)
{
    SshChannel* ch = m_pool.findChannel((uint32_t)channel);
    if (!ch) {
        log.LogInfo("Channel is no longer open.");
        return false;
    }
    if (log.m_verbose)
        log.LogDataUint32("numBytes", ch->m_receivedData.getSize());
    out.takeData(ch->m_receivedData);
    return true;
}

bool ClsSsh::GetReceivedData(int channel, DataBuffer& outBytes)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetReceivedData");
    outBytes.clear();
    bool ok = getReceivedData(channel, outBytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::GetReceivedDataN(int channel, int maxNumBytes, DataBuffer& outBytes)
{
    CritSecExitor lock(this);
    enterContext("GetReceivedDataN");
    outBytes.clear();
    m_log.LogDataLong("channel", channel);
    m_log.LogDataLong("numBytes", maxNumBytes);
    SshChannel* ch = m_pool.findChannel((uint32_t)channel);
    bool ok = ch != nullptr;
    if (!ch) {
        m_log.LogInfo("Channel is no longer open.");
    }
    else {
        DataBuffer& d = ch->m_receivedData;
        m_log.LogDataUint32("numBytesAvailable", d.getSize());
        unsigned n = maxNumBytes < 0 ? 0 : (unsigned)maxNumBytes;
        if (n >= d.getSize()) {
            outBytes.takeData(d);
        }
        else {
            outBytes.append(d.getData2(), n);
            d.removeHead(n);
        }
    }
    logSuccessFailure(ok);
    m_log.LeaveContext();
    return ok;
}

bool ClsSsh::GetReceivedStderr(int channel, DataBuffer& outBytes)
{
    CritSecExitor lock(this);
    enterContext("GetReceivedStderr");
    outBytes.clear();
    m_log.LogDataLong("channel", channel);
    SshChannel* ch = m_pool.findChannel((uint32_t)channel);
    if (!ch)
        m_log.LogInfo("Channel is no longer open.");
    else
        outBytes.takeData(ch->m_receivedExtData);
    m_log.LeaveContext();
    return true;
}

int ClsSsh::GetReceivedNumBytes(int channel)
{
    CritSecExitor lock(this);
    enterContext("GetReceivedNumBytes");
    m_log.LogDataLong("channel", channel);
    SshChannel* ch = m_pool.findChannel((uint32_t)channel);
    int r = -1;
    if (!ch)
        m_log.LogInfo("Channel is no longer open.");
    else
        r = (int)ch->m_receivedData.getSize();
    m_log.LeaveContext();
    return r;
}

bool ClsSsh::takeText(int channel, bool stderrBuf, bool peek, XString& charset, XString& outStr, const char* method)
{
    CritSecExitor lock(this);
    enterContext(method);
    outStr.clear();
    m_log.LogDataLong("channel", channel);
    m_log.LogDataX("charset", charset);
    SshChannel* ch = m_pool.findChannel((uint32_t)channel);
    if (!ch) {
        m_log.LogInfo("Channel is no longer open.");
        logSuccessFailure(false);
        m_log.LeaveContext();
        return false;
    }
    DataBuffer& d = stderrBuf ? ch->m_receivedExtData : ch->m_receivedData;
    m_log.LogDataUint32("numBytes", d.getSize());
    if (peek) {
        outStr.appendFromEncodingDb(d, charset.getUtf8());
    }
    else {
        outStr.takeFromEncodingDb(d, charset.getUtf8());
        d.clear();
    }
    logSuccessFailure(true);
    m_log.LeaveContext();
    return true;
}

bool ClsSsh::GetReceivedText(int channel, XString& charset, XString& outStr)
{
    return takeText(channel, false, false, charset, outStr, "GetReceivedText");
}

bool ClsSsh::GetReceivedStderrText(int channel, XString& charset, XString& outStr)
{
    return takeText(channel, true, false, charset, outStr, "GetReceivedStderrText");
}

bool ClsSsh::PeekReceivedText(int channel, XString& charset, XString& outStr)
{
    return takeText(channel, false, true, charset, outStr, "PeekReceivedText");
}

bool ClsSsh::GetReceivedTextS(int channel, XString& substr, XString& charset, XString& outStr)
{
    CritSecExitor lock(this);
    enterContext("GetReceivedTextS");
    outStr.clear();
    m_log.LogDataLong("channel", channel);
    m_log.LogDataX("substr", substr);
    m_log.LogDataX("charset", charset);
    SshChannel* ch = m_pool.findChannel((uint32_t)channel);
    bool ok = false;
    if (!ch) {
        m_log.LogInfo("Channel is no longer open.");
    }
    else {
        DataBuffer pat;
        substr.getConverted2(charset.getUtf8(), pat);
        if (pat.getSize() == 0) {
            m_log.LogError("Invalid substring or charset.");
        }
        else {
            DataBuffer& d = ch->m_receivedData;
            bool found = false;
            unsigned idx = d.findBytesIdx(pat.getData2(), pat.getSize(), found);
            if (found) {
                unsigned end = idx + pat.getSize();
                DataBuffer part;
                part.append(d.getData2(), end);
                outStr.takeFromEncodingDb(part, charset.getUtf8());
                d.removeHead(end);
            }
            ok = true;
        }
    }
    logSuccessFailure(ok);
    m_log.LeaveContext();
    return ok;
}

bool ClsSsh::receivedDataContainsChar(int channel, char c)
{
    CritSecExitor lock(this);
    SshChannel* ch = m_pool.findChannel((uint32_t)channel);
    return ch && ch->m_receivedData.containsChar((unsigned char)c);
}

// ---------------------------------------------------------------- channel state

bool ClsSsh::channelReceivedEof(int channel, LogBase& log)
{
    LogContextExitor ctx(log, "channelReceivedEof");
    if (log.m_verbose)
        log.LogDataLong("channel", channel);
    SshChannel* ch = m_pool.findChannel((uint32_t)channel);
    if (!ch) {
        log.LogError("Channel is no longer open.");
        log.LogDataLong("channel", channel);
        return false;
    }
    if (log.m_verbose)
        log.LogDataLong("receivedEof", ch->m_receivedEof ? 1 : 0);
    return ch->m_receivedEof;
}

bool ClsSsh::channelReceivedClose(int channel, LogBase& log)
{
    LogContextExitor ctx(log, "channelReceivedClose");
    if (log.m_verbose)
        log.LogDataLong("channel", channel);
    SshChannel* ch = m_pool.findChannel((uint32_t)channel);
    if (!ch) {
        log.LogError("Channel is no longer open.");
        log.LogDataLong("channel", channel);
        return false;
    }
    if (log.m_verbose)
        log.LogDataLong("receivedClose", ch->m_receivedClose ? 1 : 0);
    return ch->m_receivedClose;
}

bool ClsSsh::ChannelReceivedEof(int channel)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "ChannelReceivedEof");
    return channelReceivedEof(channel, m_log);
}

bool ClsSsh::ChannelReceivedClose(int channel)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "ChannelReceivedClose");
    return channelReceivedClose(channel, m_log);
}

bool ClsSsh::ChannelReceivedExitStatus(int channel)
{
    CritSecExitor lock(this);
    enterContext("ChannelReceivedExitStatus");
    m_log.LogDataLong("channel", channel);
    SshChannel* ch = m_pool.findChannel((uint32_t)channel);
    bool r = false;
    if (!ch) {
        m_log.LogError("Channel is no longer open.");
    }
    else {
        r = ch->m_receivedExitStatus;
        m_log.LogDataLong("receivedExitStatus", r ? 1 : 0);
    }
    m_log.LeaveContext();
    return r;
}

int ClsSsh::GetChannelExitStatus(int channel)
{
    CritSecExitor lock(this);
    enterContext("GetChannelExitStatus");
    m_log.LogDataLong("channel", channel);
    SshChannel* ch = m_pool.findChannel((uint32_t)channel);
    int r = 0;
    if (!ch) {
        m_log.LogError("Channel is no longer open.");
    }
    else if (!ch->m_receivedExitStatus) {
        m_log.LogError("Exit status has not yet been received.");
    }
    else {
        r = (int)ch->m_exitStatus;
        m_log.LogDataLong("exitStatus", r);
    }
    m_log.LeaveContext();
    return r;
}
