// Imap: the connection, tags, the session log, sending command lines and
// reading responses (lines and counted literals), and the commands of the
// frame (CAPABILITY, raw commands, LOGOUT).
#include "imap/Imap.h"

#include <cstdio>
#include <cstring>

#include "core/ExtPtrArraySb.h"
#include "core/Psdk.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "imap/ImapResultSet.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "tls/clsTls.h"

namespace {

// Carries tagged commands to the server over m_connection and collects the replies. A command
// takes a tag from getNextTag and goes out through sendCommand; readResponse then gathers lines
// and literals up to the line with that tag. A true result means that this line came, not that its
// status is OK. connectToImapServer or an SSH method sets m_connection first; sending without it
// fails with the text below. Socket failures end in handleSocketFailure, which sets m_sessionLost.
// The methods share the session log, the last command and the idle state, and take no lock here.
const char kNoConnectionText[] = "No connection to IMAP server.";

// Reads of literal data take at most this many bytes at a time.
const uint32_t kLiteralReadSize = 16384;

// Literals up to this size stand in the session log as they are; larger
// ones as "(n bytes)".
const uint64_t kLoggedLiteralMax = 4096;

}  // namespace

Imap::Imap()
    : m_idling(false),
      m_keepSessionLog(false),
      m_numEmailsInMailbox(0),
      m_ssl(false),
      m_startTls(false),
      m_examined(false),
      m_readOnly(false),
      m_autoDownloadAttachments(true),
      m_sendBufferSize(32767),
      m_sessionLost(false),
      m_connection(nullptr),
      m_readTimeoutMs(60000),
      m_maxLiteral(kDefaultMaxLiteral)
{
    // Both lists own their strings, so emptying them in beginPipeline also frees completions that
    // were not picked up.
    m_pendingTags.m_ownsObjects = true;
    m_earlyCompletions.m_ownsObjects = true;
    // Copies the four letters without a NUL, which is why getNextTag passes a length when it reads
    // them. The first tag handed out is aaab, as getNextTag steps before it copies.
    std::memcpy(m_tag, "aaaa", 4);
}

Imap::~Imap()
{
    releaseConnection();
}

// Gives back the reference taken with incRefCount when the socket was made. The pointer is set to
// null, so a second call does nothing.
void Imap::releaseConnection()
{
    if (m_connection) {
        m_connection->decRefCount();
        m_connection = nullptr;
    }
}

// True means that the connection is missing, and callers return at once. It tests the pointer
// alone; isImapConnected is the one that asks the socket.
bool Imap::noConnection(LogBase& log)
{
    if (m_connection)
        return false;
    log.LogError(kNoConnectionText);
    return true;
}

// ---- tags ----

void Imap::getNextTag(StringBuffer& out)
{
    // Counts from the last letter like an odometer: aaab becomes aaac, while aaaz turns its z into
    // a and carries to the next letter, giving aaba.
    int i = 3;
    while (i >= 0) {
        if (m_tag[i] < 'z') {
            ++m_tag[i];
            break;
        }
        m_tag[i] = 'a';
        --i;
    }
    // zzzz is followed by aaaa: the loop above already wrapped every letter.
    out.clear();
    out.appendN(m_tag, 4);
}

// ---- session log ----

void Imap::autoTrimSessionLog()
{
    // Trims in jumps, not at each append: past kSessionLogMax the oldest bytes go until
    // kSessionLogKeep are left. The cut is made by size, so the log may then start in the middle
    // of a line.
    unsigned n = m_sessionLog.getSize();
    if (n > kSessionLogMax)
        m_sessionLog.removeChunk(0, n - kSessionLogKeep);
}

namespace {

// Puts the marker at the start of a line. The CRLF is also added to an empty log, so a fresh log
// opens with a blank line.
void blockMarker(StringBuffer& log, const char* marker)
{
    if (log.getSize() == 0 || log.lastChar() != '\n')
        log.append("\r\n");
    log.append(marker);
}

}  // namespace

void Imap::appendRequestToSessionLog(const char* text)
{
    if (!m_keepSessionLog)
        return;
    blockMarker(m_sessionLog, "----IMAP REQUEST----\r\n");
    m_sessionLog.append(text ? text : "");
    autoTrimSessionLog();
}

void Imap::appendResponseStartToSessionLog()
{
    if (!m_keepSessionLog)
        return;
    blockMarker(m_sessionLog, "----IMAP RESPONSE----\r\n");
    autoTrimSessionLog();
}

// Adds no marker: the text continues the block that appendResponseStartToSessionLog opened, so
// that call has to come first.
void Imap::appendResponseLineToSessionLog(const char* line)
{
    if (!m_keepSessionLog)
        return;
    m_sessionLog.append(line ? line : "");
    autoTrimSessionLog();
}

void Imap::appendInfoToSessionLog(const char* text)
{
    if (!m_keepSessionLog)
        return;
    blockMarker(m_sessionLog, "----INFO----\r\n");
    m_sessionLog.append(text ? text : "");
    autoTrimSessionLog();
}

void Imap::appendErrorToSessionLog(const char* text)
{
    if (!m_keepSessionLog)
        return;
    blockMarker(m_sessionLog, "----ERROR----\r\n");
    m_sessionLog.append(text ? text : "");
    autoTrimSessionLog();
}

// The progress monitor, if there is one, gets the line in any case; the log gets it just in
// verbose mode.
void Imap::reportLine(const char* name, const char* line, LogBase& log, ProgressMonitor* pm)
{
    if (pm)
        pm->progressInfo(name, line);
    if (log.m_verbose) {
        StringBuffer sb(line);
        log.LogDataTrimmed(name, sb);
    }
}

// ---- sending ----

bool Imap::sendCommand(StringBuffer& line, LogBase& log, ProgressMonitor* pm)
{
    if (noConnection(log))
        return false;
    SocketParams sp(pm);
    bool ok = m_connection->SendBytes2(reinterpret_cast<const unsigned char*>(line.getString()), line.getSize(),
                                       m_sendBufferSize, m_readTimeoutMs, log, sp);
    // After a failed send the server may hold part of the line, so the stream cannot be carried on
    // and the socket is closed.
    if (!ok) {
        appendErrorToSessionLog("Failed to send to IMAP server.");
        handleSocketFailure();
    }
    return ok;
}

// The counterpart of sendCommand for bytes that may include NULs, which sendRawCommand builds.
bool Imap::sendCommandDb(DataBuffer& bytes, LogBase& log, ProgressMonitor* pm)
{
    if (noConnection(log))
        return false;
    SocketParams sp(pm);
    bool ok = m_connection->SendBytes2(bytes.getData2(), bytes.getSize(), m_sendBufferSize, m_readTimeoutMs, log, sp);
    if (!ok) {
        appendErrorToSessionLog("Failed to send to IMAP server.");
        handleSocketFailure();
    }
    return ok;
}

// lastCommand, request block, send and the "ImapCmdSent" report of one
// command line; a failed send logs failText and the line.
bool Imap::sendAndLog(StringBuffer& line, const char* failText, LogBase& log, ProgressMonitor* pm)
{
    // Saved before the CRLF goes on, so the failure log shows the bare command. The CRLF is added
    // to the caller's own buffer, which must therefore come in without one.
    m_lastCommand.setString(line);
    line.append("\r\n");
    appendRequestToSessionLog(line.getString());
    if (!sendCommand(line, log, pm)) {
        log.LogError(failText);
        log.LogDataSb("ImapCommand", m_lastCommand);
        return false;
    }
    reportLine("ImapCmdSent", line.getString(), log, pm);
    return true;
}

// Runs one command from its tag to its completion; body is the text that follows the tag. A NO or
// BAD reply also returns true, so a caller that needs success must look at rs, as selectMailbox
// does with isOK.
bool Imap::simpleCommand(const char* commandWord, const StringBuffer& body, const char* sendFailText,
                         ImapResultSet& rs, LogBase& log, ProgressMonitor* pm)
{
    StringBuffer tag;
    getNextTag(tag);
    rs.setTag(tag.getString());
    rs.setCommand(commandWord);
    StringBuffer line(tag.getString());
    line.appendChar(' ');
    line.append(body);
    if (!sendAndLog(line, sendFailText, log, pm))
        return false;
    return getCompleteResponse(tag.getString(), rs.getArray2(), log, pm);
}

// ---- reading ----

bool Imap::getServerResponseLine2(StringBuffer& line, LogBase& log, ProgressMonitor* pm)
{
    // The line read here is not put in the session log: readReplyLine, readResponse and
    // connectToImapServer do that themselves.
    line.clear();
    if (noConnection(log))
        return false;
    SocketParams sp(pm);
    StringBuffer crlf("\r\n");
    // kMaxResponseLine bounds the search for the CRLF, so a line without an end does not grow
    // without limit.
    bool ok = m_connection->receiveUntilMatchSb(crlf, line, m_readTimeoutMs, sp, log, kMaxResponseLine);
    if (!ok || sp.hasAnyError()) {
        if (sp.hasAnyError())
            sp.logSocketResults("getImapResponseLine", log);
        appendErrorToSessionLog("Failed to get command response on socket");
        handleSocketFailure();
        return false;
    }
    // Folds a doubled CR, so that callers see one kind of line end.
    if (line.containsSubstring("\r\r\n"))
        line.replaceAllOccurances("\r\r\n", "\r\n");
    return true;
}

// For replies taken one line at a time, as in logout. A literal announced at the end of the line
// is not followed.
bool Imap::readReplyLine(StringBuffer& line, LogBase& log, ProgressMonitor* pm)
{
    if (!getServerResponseLine2(line, log, pm))
        return false;
    appendResponseLineToSessionLog(line.getString());
    reportLine("ImapCmdResp", line.getString(), log, pm);
    return true;
}

// Looks for a literal count at the end of the line: "* 1 FETCH (BODY[] {342}" gives 342, and
// {342+} is read the same way. Without one the result is false and count is 0.
bool Imap::lineEndsWithLiteral(const StringBuffer& line, uint64_t& count)
{
    count = 0;
    const char* s = line.getString();
    unsigned n = line.getSize();
    while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r'))
        --n;
    // The shortest form, {0}, has three characters.
    if (n < 3 || s[n - 1] != '}')
        return false;
    unsigned end = n - 1;
    if (end > 0 && s[end - 1] == '+')
        --end;
    unsigned start = end;
    while (start > 0 && s[start - 1] >= '0' && s[start - 1] <= '9')
        --start;
    // Turns down {} and {+}, which have no digits, and text such as 12} where no brace opens the
    // number.
    if (start == end || start == 0 || s[start - 1] != '{')
        return false;
    // 20 digits can exceed 64 bits: anything that long is refused anyway.
    if (end - start > 19) {
        // The largest value makes the size test in readLiteralInto do the refusing. Nineteen
        // digits still fit: 9999999999999999999 is below 2^64, which is about 1.8 * 10^19.
        count = UINT64_MAX;
        return true;
    }
    uint64_t v = 0;
    for (unsigned i = start; i < end; ++i)
        v = v * 10 + (uint64_t)(s[i] - '0');
    count = v;
    return true;
}

// Literal bytes after the ones already in into: the read-ahead first, then
// reads until count bytes have arrived; what came past them goes back to
// the read-ahead for the next line.
bool Imap::readLiteralInto(uint64_t count, DataBuffer& into, ProgressMonitor* pm, LogBase& log)
{
    // 0xFFFF0000 lies 65536 below 2^32. The buffer sizes asked for below exceed the final size by
    // at most 2 * 16384 bytes, so the 32-bit sums cannot wrap.
    if (count > m_maxLiteral || count + into.getSize() > 0xFFFF0000ull) {
        log.LogError("Literal size exceeds the maximum allowed.");
        // The log call takes a signed number, so a count above INT64_MAX, such as the UINT64_MAX
        // from lineEndsWithLiteral, is capped first.
        log.LogDataInt64("literalSize", (int64_t)(count > (uint64_t)INT64_MAX ? INT64_MAX : count));
        log.LogDataInt64("maxLiteralSize", (int64_t)m_maxLiteral);
        appendErrorToSessionLog("Literal too large; closing the connection.");
        // The rest of the response cannot be skipped safely.
        handleSocketFailure();
        return false;
    }
    if (noConnection(log))
        return false;
    unsigned base = into.getSize();
    unsigned want = (unsigned)count;
    DataBuffer ahead;
    // What the line reader took from the socket past its CRLF is the start of the literal. It has
    // to be used before the socket is read again, or the bytes would be out of order.
    m_connection->takeRumBuffered(ahead);
    // More than the literal is already here: with want at 100 and 130 bytes ahead, 100 go to into
    // and 30 go back. On an exact match the code runs on, and the read loop below has nothing to
    // do.
    if (ahead.getSize() > want) {
        into.append(ahead.getData2(), want);
        m_connection->addRumBuffered(ahead.getData2() + want, ahead.getSize() - want);
        return true;
    }
    // Reserve what the bytes announced so far need, growing as they arrive:
    // a count the peer announces is not trusted with one big allocation.
    unsigned reserve = want < (1u << 20) ? want : (1u << 20);
    if (!into.ensureBuffer(base + reserve + 2048)) {
        log.LogError("Failed to allocate memory for IMAP response bytes.");
        handleSocketFailure();
        return false;
    }
    into.append(ahead);
    // The loop below reports just what it reads itself, so the bytes read ahead are counted here.
    if (pm)
        pm->consumeProgressNoAbort(ahead.getSize(), log);
    SocketParams sp(pm);
    while (into.getSize() - base < want) {
        unsigned have = into.getSize() - base;
        if (into.getBufSize() - into.getSize() < kLiteralReadSize) {
            // Grows by as much as has already come, but by no more than is missing, so the buffer
            // follows the data and not the announced count. Of 10 MiB, with 1 MiB in, it asks for
            // 1 MiB more, then about 2, then about 4.
            unsigned grow = have < want - have ? have : want - have;
            if (grow < kLiteralReadSize)
                grow = kLiteralReadSize;
            if (!into.ensureBuffer(into.getSize() + grow + kLiteralReadSize)) {
                log.LogError("Failed to allocate memory for IMAP response bytes.");
                handleSocketFailure();
                return false;
            }
        }
        unsigned before = into.getSize();
        if (!m_connection->receiveBytes2(into, kLiteralReadSize, m_readTimeoutMs, sp, log)) {
            if (sp.hasAnyError())
                sp.logSocketResults("imapGetNBYtes", log);
            log.LogError("Failed while receiving IMAP response bytes.");
            handleSocketFailure();
            return false;
        }
        // Percent done follows the message bytes against the total the
        // caller set from RFC822.SIZE.
        if (pm)
            pm->consumeProgressNoAbort(into.getSize() - before, log);
    }
    unsigned got = into.getSize() - base;
    // A read asks for kLiteralReadSize bytes whatever is missing, so the last one can run past the
    // literal: at 90 of 100 bytes, 50 more make got 140, and 40 go back. They must be handed over
    // before shorten drops them from into.
    if (got > want) {
        m_connection->addRumBuffered(into.getData2() + base + want, got - want);
        into.shorten(got - want);
    }
    return true;
}

bool Imap::getNResponseBytes(unsigned n, DataBuffer& out, ProgressMonitor* pm, LogBase& log)
{
    // Clearing first makes base zero in readLiteralInto, so out ends up with these n bytes alone.
    out.clear();
    uint32_t start = Psdk::getTickCount();
    if (!readLiteralInto(n, out, pm, log))
        return false;
    if (log.m_verbose)
        log.LogElapsedMs("receiveImapBytes", start);
    return true;
}

// Reads the status behind the tag: for "aaab OK done" and tagLen 4, it skips the space and finds
// OK. The comparison is case-sensitive.
bool Imap::statusWordIsOk(const StringBuffer& line, unsigned tagLen)
{
    // Keeps p inside the text, at worst on its closing NUL, where the loop and the comparison both
    // stop.
    if (line.getSize() < tagLen)
        return false;
    const char* p = line.getString() + tagLen;
    while (*p == ' ')
        ++p;
    return p[0] == 'O' && p[1] == 'K';
}

// prefix is the tag with its space. A hit counts as the whole response for that tag, so
// readResponse returns without touching the socket.
bool Imap::takeEarlyCompletion(const StringBuffer& prefix, ExtPtrArraySb& lines)
{
    for (int i = 0; i < m_earlyCompletions.getSize(); ++i) {
        StringBuffer* l = m_earlyCompletions.sbAt(i);
        if (l && l->beginsWithN(prefix.getString(), prefix.getSize())) {
            // The line leaves this list before lines takes it, so the two never hold the same
            // pointer.
            m_earlyCompletions.removeAt(i);
            lines.appendSb(l);
            return true;
        }
    }
    return false;
}

bool Imap::isOtherPendingTag(const StringBuffer& line, const StringBuffer& prefix) const
{
    // With no pending tags the answer is no at once, so a command sent alone keeps lines with an
    // unknown first word in its own response.
    if (m_pendingTags.getSize() == 0 || line.beginsWithN(prefix.getString(), prefix.getSize()))
        return false;
    const char* sp = std::strchr(line.getString(), ' ');
    if (!sp)
        return false;
    StringBuffer word;
    word.appendN(line.getString(), (unsigned)(sp - line.getString()));
    return m_pendingTags.containsString(word.getString());
}

// Starts a batch with both lists empty. Tags come round again after zzzz, so a completion left
// from an earlier batch could pass for a new one. The tags of the batch are then registered with
// addPendingTag.
void Imap::beginPipeline()
{
    m_pendingTags.removeAllSbs();
    m_earlyCompletions.removeAllSbs();
}

void Imap::addPendingTag(const char* tag)
{
    m_pendingTags.appendString(tag);
}

// Ends a batch with the same clearing; from here on isOtherPendingTag answers no and readResponse
// sets no lines aside.
void Imap::endPipeline()
{
    beginPipeline();
}

// The reader behind getCompleteResponse and getCompleteResponse2. Take "* 1 FETCH (BODY[] {5}",
// the bytes hello and a closing ")": joined gives one string with the three pieces, not joined
// gives three entries. The completion line goes in last. On failure the entries read so far stay
// in lines.
bool Imap::readResponse(const char* tag, bool joined, ExtPtrArraySb& lines, LogBase& log, ProgressMonitor* pm)
{
    StringBuffer prefix(tag ? tag : "");
    prefix.appendChar(' ');
    // With several commands in flight, this one's completion may have come
    // while an earlier one's response was read.
    if (takeEarlyCompletion(prefix, lines))
        return true;
    appendResponseStartToSessionLog();
    StringBuffer* current = nullptr;
    // The rest of a line whose literal was just read: part of the same
    // response, whatever its first bytes are.
    bool continuation = false;
    while (true) {
        if (pm && pm->abortCheck()) {
            log.LogError("Aborted when getting response lines from IMAP server.");
            appendErrorToSessionLog("Aborted when getting response lines from IMAP server.");
            // The rest of the response may still be on its way and would be read as the reply to
            // the next command, so an abort also ends the session.
            m_sessionLost = true;
            imapDisconnect(log, pm);
            return false;
        }
        StringBuffer* line = StringBuffer::createNewSB();
        if (!line)
            return false;
        if (!getServerResponseLine2(*line, log, pm)) {
            StringBuffer::deleteSb(line);
            log.LogError("Failed to get next response line from IMAP server.");
            appendErrorToSessionLog("Failed to get next response line from IMAP server.");
            return false;
        }
        appendResponseLineToSessionLog(line->getString());
        // The text after a literal may begin with * or with the tag by chance. Without the
        // continuation test it would pass for a new response or for the end of this one.
        bool untagged = !continuation && line->beginsWith("*");
        bool done = !continuation && !untagged && line->beginsWithN(prefix.getString(), prefix.getSize());
        if (!continuation && !untagged && !done && isOtherPendingTag(*line, prefix)) {
            // Another command in flight completed first (a server may run
            // them concurrently): kept for when its response is read.
            reportLine("ImapCmdResp", line->getString(), log, pm);
            m_earlyCompletions.appendSb(line);
            continue;
        }
        // In joined mode the tail of a line after its literal is not reported as a response of its
        // own.
        if (!joined || untagged || done)
            reportLine("ImapCmdResp", line->getString(), log, pm);
        uint64_t literal = 0;
        // The completion line ends the response whatever it looks like; taking a {n} at its end
        // for a literal could mean waiting for bytes that do not come.
        bool hasLiteral = !done && lineEndsWithLiteral(*line, literal);
        if (joined) {
            // With no current entry there is nothing to extend, so a first line that is neither
            // untagged nor the completion gets its own entry.
            if (untagged || done || !current) {
                lines.appendSb(line);
                // lines holds the string from here on; current just points at the entry that later
                // pieces are added to.
                current = line;
            } else {
                current->append(*line);
                StringBuffer::deleteSb(line);
            }
        } else {
            lines.appendSb(line);
        }
        if (done)
            return true;
        // Reset on each pass and set again after a literal, so the flag covers exactly the one
        // line that follows it.
        continuation = false;
        if (hasLiteral) {
            DataBuffer bytes;
            if (!readLiteralInto(literal, bytes, pm, log)) {
                log.LogError("Failed to get next response line from IMAP server.");
                return false;
            }
            if (bytes.getSize() <= kLoggedLiteralMax) {
                StringBuffer text;
                text.append(bytes);
                appendResponseLineToSessionLog(text.getString());
            } else {
                char note[48];
                std::snprintf(note, sizeof(note), "(%u bytes)\r\n", bytes.getSize());
                appendResponseLineToSessionLog(note);
            }
            if (joined && current) {
                // Added to the entry that announced it, so the {n} line, its bytes and the tail
                // stay together in one string.
                current->append(bytes);
            } else {
                StringBuffer* rec = StringBuffer::createNewSB();
                if (!rec)
                    return false;
                rec->append(bytes);
                lines.appendSb(rec);
                if (joined)
                    current = rec;
            }
            continuation = true;
        }
    }
}

bool Imap::getCompleteResponse(const char* tag, ExtPtrArraySb& lines, LogBase& log, ProgressMonitor* pm)
{
    return readResponse(tag, false, lines, log, pm);
}

bool Imap::getCompleteResponse2(const char* tag, ExtPtrArraySb& lines, LogBase& log, ProgressMonitor* pm)
{
    return readResponse(tag, true, lines, log, pm);
}

// ---- commands of the frame ----

bool Imap::cmdNoArgs(const char* command, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm)
{
    if (!command)
        return false;
    StringBuffer tag;
    StringBuffer expect;
    bool isIdle = std::strcmp(command, "IDLE") == 0;
    bool isDone = std::strcmp(command, "DONE") == 0;
    // IDLE and DONE share one tag. IDLE sends it, keeps it in m_idleTag and waits for a line that
    // starts with "+ ". DONE goes out without a tag and waits for the completion of the kept one,
    // which is cleared once copied. Other commands wait for the tag they send.
    if (isIdle) {
        m_idling = true;
        getNextTag(tag);
        rs.setTag("+");
        m_idleTag.setString(tag);
        expect.setString("+");
    } else if (isDone) {
        m_idling = false;
        rs.setTag(m_idleTag.getString());
        expect.setString(m_idleTag);
        m_idleTag.clear();
    } else {
        getNextTag(tag);
        rs.setTag(tag.getString());
        expect.setString(tag);
    }
    rs.setCommand(command);
    StringBuffer line;
    if (!isDone) {
        line.append(tag);
        line.appendChar(' ');
    }
    line.append(command);
    if (!sendAndLog(line, "Failed to send command", log, pm)) {
        // IDLE sets the flag before it sends, so a failure has to take it back, here and after the
        // read below.
        m_idling = false;
        return false;
    }
    bool ok = getCompleteResponse(expect.getString(), rs.getArray2(), log, pm);
    if (!ok)
        m_idling = false;
    return ok;
}

bool Imap::sendRawCommand(const char* text, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm)
{
    if (!text)
        return false;
    StringBuffer tag;
    getNextTag(tag);
    rs.setTag(tag.getString());
    rs.setCommand("RAW");
    StringBuffer body(text);
    // Strips white space at both ends, so a line end in the caller's text does not add to the CRLF
    // appended below.
    body.trim2();
    StringBuffer line(tag.getString());
    line.appendChar(' ');
    line.append(body);
    m_lastCommand.setString(line);
    line.append("\r\n");
    appendRequestToSessionLog(line.getString());
    bool sent;
    // Tested on body, as line starts with the tag. The marker is cut from a copy:
    // "[replace-nulls]a<NULL>b" goes out as the tag, a space, a, a zero byte, b and CRLF. The logs
    // keep the text form, since C strings would end at the zero byte.
    if (body.beginsWith("[replace-nulls]")) {
        StringBuffer wire(line);
        wire.replaceFirstOccurance("[replace-nulls]", "");
        DataBuffer bytes;
        const char* p = wire.getString();
        const char* e = p + wire.getSize();
        while (p < e) {
            // The length test keeps memcmp inside the text; a shorter tail is copied byte by byte.
            if (e - p >= 6 && std::memcmp(p, "<NULL>", 6) == 0) {
                bytes.appendChar(0);
                p += 6;
            } else {
                bytes.appendChar((unsigned char)*p++);
            }
        }
        sent = sendCommandDb(bytes, log, pm);
    } else {
        sent = sendCommand(line, log, pm);
    }
    if (!sent) {
        log.LogError("Failed to send command");
        log.LogDataSb("ImapCommand", m_lastCommand);
        return false;
    }
    reportLine("ImapCmdSent", line.getString(), log, pm);
    return getCompleteResponse(tag.getString(), rs.getArray2(), log, pm);
}

bool Imap::sendRawCommandBinary(DataBuffer& text, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm)
{
    if (text.getSize() == 0)
        return false;
    StringBuffer sb;
    sb.append(text);
    return sendRawCommand(sb.getString(), rs, log, pm);
}

bool Imap::capability(StringBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    ImapResultSet rs;
    StringBuffer tag;
    getNextTag(tag);
    rs.setTag(tag.getString());
    rs.setCommand("CAPABILITY");
    StringBuffer line(tag.getString());
    line.append(" CAPABILITY");
    if (!sendAndLog(line, "Failed to send CAPABILITY command", log, pm))
        return false;
    if (pm && pm->abortCheck()) {
        log.LogInfo("IMAP CAPABILITY aborted by application");
        return false;
    }
    if (!getCompleteResponse(tag.getString(), rs.getArray2(), log, pm))
        return false;
    // Also reached when the server answers NO or BAD: out then holds that reply, so true does not
    // mean that capabilities were listed.
    rs.toStringBuffer(out);
    return true;
}

void Imap::parseUntaggedResponses(ExtPtrArraySb& lines)
{
    // Without an EXISTS line the old count stays, which is why selectMailbox sets it to zero
    // beforehand.
    uint32_t count = 0;
    if (ImapResultSet::lastExists(lines, count))
        m_numEmailsInMailbox = count;
}

bool Imap::isImapConnected(LogBase& log)
{
    return m_connection && m_connection->isSock2Connected(true, log);
}

// ---- connecting ----

bool Imap::connectToImapServer(const char* host, int port, StringBuffer& greeting, _clsTls& settings,
                               SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "connectToImapServer");
    sp.initFlags();
    m_numEmailsInMailbox = 0;
    m_idling = false;
    if (port == 0)
        port = 143;
    log.LogData("hostname", host ? host : "");
    log.LogDataLong("port", port);
    {
        StringBuffer info("Connecting to IMAP server at ");
        info.append(host ? host : "");
        info.appendChar(':');
        info.append(port);
        appendInfoToSessionLog(info.getString());
    }
    // Ends what an earlier session left. With an SSH tunnel the socket outlives this call, so the
    // next test finds it and the connect runs on it; otherwise a new one is made.
    imapDisconnect(log, sp.m_progressMonitor);
    if (!m_connection) {
        m_connection = Socket2::createNewSocket2(0);
        if (!m_connection)
            return false;
        m_connection->incRefCount();
    }
    if (!m_connection->socket2Connect(host, port, m_ssl, settings, m_readTimeoutMs, sp, log)) {
        // A plain socket is dropped after a failed connect, while one with an SSH tunnel is kept,
        // so another try need not open the tunnel again.
        if (!m_connection->isSsh())
            releaseConnection();
        appendErrorToSessionLog("Connect Failed.");
        return false;
    }
    m_connection->setTcpNoDelay(true, log);
    m_connection->SetKeepAlive(true, log);
    // Zero leaves the socket's buffer size as it is.
    if (settings.get_SoRcvBuf() != 0)
        m_connection->setSoRcvBuf((uint32_t)settings.get_SoRcvBuf(), log);
    if (settings.get_SoSndBuf() != 0)
        m_connection->setSoSndBuf((uint32_t)settings.get_SoSndBuf(), log);
    m_connection->logSocketOptions(log);
    m_connection->logConnectionType(log);
    appendResponseStartToSessionLog();
    bool greeted;
    {
        // The whole greeting, however it trickles in, within one budget.
        ReplyDeadlineScope phase(m_connection,
                                 SocketParams::phaseBudgetMs(settings.get_ConnectTimeoutMs(), m_readTimeoutMs));
        greeted = getServerResponseLine2(greeting, log, sp.m_progressMonitor);
    }
    if (!greeted) {
        log.LogError("Failed to get greeting.");
        appendErrorToSessionLog("Connect Failed (3)");
        return false;
    }
    appendResponseLineToSessionLog(greeting.getString());
    reportLine("ImapCmdResp", greeting.getString(), log, sp.m_progressMonitor);
    if (!m_startTls)
        return true;
    ImapResultSet rs;
    // cmdNoArgs reads the reply up to its tagged line before convertToTls starts, as both use the
    // same byte stream.
    if (!cmdNoArgs("STARTTLS", rs, log, sp.m_progressMonitor))
        return false;
    StringBuffer all;
    rs.toStringBuffer(all);
    all.trim2();
    log.LogDataSb("startTlsResponse", all);
    if (!m_connection)
        return false;
    XString proto;
    settings.get_SslProtocol(proto);
    log.LogDataX("SslProtocol", proto);
    return m_connection->convertToTls(host, settings, m_readTimeoutMs, sp, log);
}

void Imap::imapDisconnect(LogBase& log, ProgressMonitor* pm)
{
    // These are reset even without a connection, so no count or idle state from the old session
    // carries over.
    m_numEmailsInMailbox = 0;
    m_idling = false;
    if (!m_connection)
        return;
    appendInfoToSessionLog("Disconnecting...");
    // With SSH just the channel is closed: the tunnel stays and m_connection remains set after the
    // return. If the socket no longer reports SSH afterwards, the tunnel is gone too, and it is
    // closed and released like a plain one.
    if (m_connection->isSsh()) {
        if (log.m_verbose)
            log.LogInfo("Closing the SSH channel, if it exists.");
        SocketParams sp(pm);
        m_connection->sshCloseChannel(sp, log);
        if (m_connection->isSsh())
            return;
        log.LogError("Lost SSH tunnel when closing the channel.");
        m_connection->sockClose(true, true, m_readTimeoutMs, log, pm);
        releaseConnection();
        return;
    }
    log.LogInfo("Closing the non-SSH tunneled IMAP connection.");
    m_connection->sockClose(true, true, m_readTimeoutMs, log, pm);
    releaseConnection();
}

void Imap::ensureImapDisconnect(ProgressMonitor* pm)
{
    appendInfoToSessionLog("Disconnecting if already connected.");
    // Keeps the messages of this clean-up out of the caller's log; the session log still gets its
    // entries.
    LogNull quiet;
    imapDisconnect(quiet, pm);
}

// Drops the connection without a log entry and releases the socket even if it carries a tunnel,
// unlike imapDisconnect.
void Imap::closeImapSocket()
{
    if (!m_connection)
        return;
    m_connection->sockCloseNoLogging(true, false, 100, nullptr);
    releaseConnection();
}

void Imap::handleSocketFailure()
{
    // Set even when there is no socket. The Socket2 object itself is kept, so m_connection stays
    // non-null after a failure and this flag is what records the loss.
    m_sessionLost = true;
    if (!m_connection)
        return;
    // close_notify, then a short wait for the peer: a broken connection is
    // not worth the whole read time-out.
    m_connection->sockCloseNoLogging(false, true, m_readTimeoutMs, nullptr);
}

bool Imap::logout(StringBuffer& response, ProgressMonitor* pm, LogBase& log)
{
    m_numEmailsInMailbox = 0;
    m_idling = false;
    if (noConnection(log))
        return false;
    appendInfoToSessionLog("Logout...");
    StringBuffer tag;
    getNextTag(tag);
    StringBuffer line(tag.getString());
    line.append(" LOGOUT\r\n");
    if (!sendCommand(line, log, pm))
        return false;
    appendResponseStartToSessionLog();
    // Takes one line, normally the untagged BYE, and does not wait for the tagged completion.
    // Closing the connection is left to the caller.
    return readReplyLine(response, log, pm);
}

// ---- properties ----

void Imap::put_ReadTimeout(int seconds)
{
    // Kept in milliseconds: 30 becomes 30000. Later sends and reads use the new value, and an open
    // connection gets it at once.
    m_readTimeoutMs = (uint32_t)seconds * 1000u;
    if (m_connection)
        m_connection->put_IdleTimeoutMs(m_readTimeoutMs);
}

// Acts on an open connection alone and does not remember the value: connectToImapServer takes its
// buffer sizes from the settings it is given.
void Imap::setSoSndBuf(int n, LogBase& log)
{
    if (n != 0 && m_connection)
        m_connection->setSoSndBuf((uint32_t)n, log);
}

// Zero or a missing connection changes nothing, as with the send buffer.
void Imap::setSoRcvBuf(int n, LogBase& log)
{
    if (n != 0 && m_connection)
        m_connection->setSoRcvBuf((uint32_t)n, log);
}

// ---- SSH tunnel ----

bool Imap::sshOpenTunnel(XString& host, int port, const SshSettings& settings, _clsTcp& tcp, LogBase& log,
                         ProgressMonitor* pm)
{
    // A former connection is dropped first. After this come the SSH authentication and then
    // connectToImapServer, which finds this socket and uses it.
    releaseConnection();
    m_connection = Socket2::createNewSocket2(0);
    if (!m_connection)
        return false;
    m_connection->incRefCount();
    // The tunnel's reads wait as long as the IMAP reads through it; the
    // tunnel logs both of its time-outs.
    m_connection->put_IdleTimeoutMs(m_readTimeoutMs);
    return m_connection->sshTunnel(host.getUtf8(), port, settings, tcp, log, pm);
}

bool Imap::useSshTunnel(SshTransport* transport, LogBase&)
{
    // Tested before the release, so a null transport leaves the present connection alone.
    if (!transport)
        return false;
    releaseConnection();
    m_connection = Socket2::createNewSocket2(0);
    if (!m_connection)
        return false;
    m_connection->incRefCount();
    m_connection->takeSshTunnel(transport, nullptr);
    return true;
}

// Needs the socket that sshOpenTunnel or useSshTunnel made; without one it logs the missing
// connection and fails.
bool Imap::sshAuthenticatePw(XString& login, XString& password, LogBase& log, ProgressMonitor* pm)
{
    if (noConnection(log))
        return false;
    return m_connection->sshAuthenticatePw(login, password, log, pm);
}

bool Imap::sshAuthenticatePk(XString& login, _vnPublicKey& key, LogBase& log, ProgressMonitor* pm)
{
    if (noConnection(log))
        return false;
    return m_connection->sshAuthenticatePk(login, nullptr, key, log, pm);
}

// Returns true on both paths, also when there is nothing to close. m_connection is not released
// here.
bool Imap::sshCloseTunnel(SocketParams& sp, LogBase& log)
{
    if (!m_connection) {
        if (log.m_verbose)
            log.LogInfo("No IMAP socket connection exists (no SSH tunnel to be closed).");
        return true;
    }
    m_connection->sshCloseTunnel(sp, log);
    return true;
}

// ---- server certificate ----

Certificate* Imap::getRemoteServerCert(SystemCerts* store, LogBase& log)
{
    if (!m_connection)
        return nullptr;
    return m_connection->getRemoteServerCerts(store, &log);
}

bool Imap::getRemoteServerCertVerified()
{
    // The pointer is tested before it is used, and isTls before the certificate, so a connection
    // without TLS never counts as verified.
    return m_connection && m_connection->isTls() && m_connection->getRemoteServerCertVerified();
}

// ---- mailbox selection ----

bool Imap::selectMailbox(const char* encodedName, bool examine, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm)
{
    // Set to zero before sending, so a failed or refused command does not leave the former
    // mailbox's count behind.
    m_numEmailsInMailbox = 0;
    StringBuffer body(examine ? "EXAMINE \"" : "SELECT \"");
    // The name goes between the quotes as it stands, so the caller must have encoded it.
    body.append(encodedName);
    body.appendChar('"');
    if (!simpleCommand(examine ? "EXAMINE" : "SELECT", body, "Failed to send SELECT/EXAMINE command", rs, log, pm))
        return false;
    // On a NO the method still returns true, with m_examined unchanged and the count at zero. The
    // caller learns from rs whether the mailbox was opened.
    if (rs.isOK(false, log)) {
        m_examined = examine;
        parseUntaggedResponses(rs.getArray2());
    }
    return true;
}
