// The SCP client: the protocol's lines and one-byte acknowledgements over
// an exec channel of the attached SSH session, single files and in-memory
// data both ways. The tree operations are in ClsScpSync.cpp.
#include "sftp/ClsScp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/VornCritSec.h"
#include "encoding/clsEncode.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/FileDataSource.h"
#include "io/FileSys.h"
#include "io/LocalEntry.h"
#include "io/MemoryDataSource.h"
#include "io/OutputDataBuffer.h"
#include "io/OutputFile.h"
#include "net/SocketParams.h"
#include "sftp/ScpFileInfo.h"
#include "ssh/ClsSsh.h"

namespace {

// The process umask, read without changing it (umask() would change it for
// every thread for a moment): Linux tells it in /proc/self/status; elsewhere
// a directory made with mode 0777 beside the path shows it. 077 when neither
// works.
unsigned processUmask(const char* nearPath)
{
    // The line looks like "Umask: 0022" and is read as octal, giving 022. The blank in the format
    // also matches a tab. A system without the file or without that line goes on to the probe
    // below.
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found)
            return mask & 0777;
    }
    // The process id keeps the probes of different processes apart and the counter those of
    // threads in one process, so that two calls at once do not use the same directory name.
    static std::atomic<unsigned> probeCount(0);
    StringBuffer probe(nearPath ? nearPath : "");
    const char* slash = std::strrchr(probe.getString(), '/');
    // Cuts the name off and keeps the slash: for "/tmp/a.txt" the length is 10 and the kept part
    // 5, so 5 characters go and "/tmp/" remains. Without a slash the probe is made in the current
    // directory.
    if (slash)
        probe.shorten(probe.getSize() - (unsigned)(slash + 1 - probe.getString()));
    else
        probe.clear();
    char name[64];
    std::snprintf(name, sizeof name, ".vnscp-umask-%ld-%u", (long)getpid(), probeCount.fetch_add(1));
    probe.append(name);
    // The strict value stands unless both mkdir and stat succeed.
    unsigned mask = 077;
    // The system removes the umask's bits from 0777, so the bits missing in the new directory are
    // the umask: mode 0755 gives ~0755 & 0777 = 022. The directory is removed just when this call
    // made it, so an existing one of that name stays.
    if (::mkdir(probe.getString(), 0777) == 0) {
        struct stat st;
        if (::stat(probe.getString(), &st) == 0)
            mask = ~(unsigned)st.st_mode & 0777;
        ::rmdir(probe.getString());
    }
    return mask;
}

}  // namespace

ClsScp::ClsScp() : m_ssh(nullptr) {}

ClsScp::~ClsScp()
{
    CritSecExitor lock(this);
    // Gives back the reference that UseSsh took on the session object.
    if (m_ssh)
        m_ssh->deleteSelf();
    m_ssh = nullptr;
}

ClsScp* ClsScp::createNewCls()
{
    return new (std::nothrow) ClsScp();
}

// ---- properties ----

void ClsScp::get_SyncMustMatch(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_syncMustMatch);
}

void ClsScp::put_SyncMustMatch(XString& patterns)
{
    CritSecExitor lock(this);
    m_syncMustMatch.copyFromX(patterns);
}

void ClsScp::get_SyncMustNotMatch(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_syncMustNotMatch);
}

void ClsScp::put_SyncMustNotMatch(XString& patterns)
{
    CritSecExitor lock(this);
    m_syncMustNotMatch.copyFromX(patterns);
}

void ClsScp::get_SyncedFiles(XString& out)
{
    CritSecExitor lock(this);
    // The trimming changes the stored text and not just the copy handed out, so this getter writes
    // to the object and needs the lock for that as well.
    m_syncedFiles.trim2();
    out.setFromSbUtf8(m_syncedFiles);
}

void ClsScp::put_SyncedFiles(XString& text)
{
    CritSecExitor lock(this);
    m_syncedFiles.setString(text.getUtf8());
}

bool ClsScp::UseSsh(ClsSsh& ssh)
{
    return runMethod("UseSsh", [&](LogBase&) {
        // Attaching the same object again does nothing. A second reference would stay behind, as
        // one is given back when the object is replaced or this one is destroyed.
        if (&ssh != m_ssh) {
            // The new object's reference is taken before the old object's is given back, so m_ssh
            // does not point at an object this class holds no reference to.
            ssh.incRefCount();
            if (m_ssh)
                m_ssh->deleteSelf();
            m_ssh = &ssh;
        }
        return true;
    });
}

// ---- the conversation ----

namespace {

// Channel reads and sends run with verbose logging off, so that the
// engine's per-packet detail stays out of the log.
class QuietChannel {
public:
    // The constructor pushes and the destructor pops, so an early return restores the earlier
    // setting. Callers keep the object in a small block where they want their own verbose messages
    // to appear again afterwards.
    explicit QuietChannel(LogBase& log) : m_log(log) { log.pushVerboseLogging(false); }
    ~QuietChannel() { m_log.popVerboseLogging(); }
    // A copy would pop the setting a second time in its destructor.
    QuietChannel(const QuietChannel&) = delete;
    QuietChannel& operator=(const QuietChannel&) = delete;

private:
    LogBase& m_log;
};

// The characters a user name after "~" may have here. None of them means anything special to the
// shell, which is why that part can stay outside the quotes.
bool isTildePrefixChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// The path as one word of the remote shell, whatever characters it holds:
// single quotes around it (a quote inside becomes '\''), a leading "~" or
// "~user/" left outside them so that it still names a home directory, and
// "-- " before a path that would read as an option.
void appendShellWord(StringBuffer& cmd, const char* path)
{
    if (*path == '-')
        cmd.append("-- ");
    const char* p = path;
    if (*p == '~') {
        // Finds the end of the "~" or "~user" prefix. For "~bob/my file" q stops after the slash
        // and the word becomes ~bob/'my file'.
        const char* q = p + 1;
        while (*q && isTildePrefixChar(*q))
            ++q;
        // The slash that ends the prefix must stay unquoted too.
        if (*q == '/')
            ++q;
        // The prefix counts just when it is the whole path or ends in a slash. In "~a;b" the scan
        // stops at ";" and the character before it is "a", so the whole path is quoted and "~" is
        // plain text. q is at least p + 1, so q[-1] is inside the path.
        if (*q == '\0' || q[-1] == '/') {
            cmd.appendN(p, (unsigned)(q - p));
            p = q;
        }
    }
    // After "~" or "~/" nothing is left to quote. An empty path adds no word at all.
    if (!*p)
        return;
    cmd.appendChar('\'');
    for (; *p; ++p) {
        // A single quote cannot be escaped inside single quotes, so the quoting is closed, an
        // escaped quote is added and the quoting is opened again: it's becomes 'it'\''s'.
        if (*p == '\'')
            cmd.append("'\\''");
        else
            cmd.appendChar(*p);
    }
    cmd.appendChar('\'');
}

// The name and directory of a remote path: the name after the last "/",
// the directory the rest with its trailing "/" ("." when empty).
void splitRemotePath(XString& remotePath, XString& dir, StringBuffer& name)
{
    StringBuffer path(remotePath.getUtf8());
    const char* slash = path.findLastChar('/');
    // The pointer slash points into path, so the name has to be copied before path is shortened.
    // "/home/u/a.txt" gives "a.txt" and "/home/u/", "/a.txt" gives "a.txt" and "/", and a bare
    // "a.txt" gives the directory ".".
    name.setString(slash ? slash + 1 : path.getString());
    path.shorten(name.getSize());
    dir.setFromSbUtf8(path);
    if (dir.isEmpty())
        dir.setFromUtf8(".");
}

}  // namespace

// To be called before a transfer starts: startRemote and the reading and sending methods use m_ssh
// without testing it.
bool ClsScp::haveSsh(LogBase& log)
{
    if (m_ssh)
        return true;
    log.LogError("No SSH object has been set.  Must call UseSsh first.");
    return false;
}

// Opens a session channel and runs the command on it with the quoted path as last word, so command
// must end in a blank: "scp -t " and "/home/u/" give scp -t '/home/u/'. The caller must pass the
// returned channel to endChannel. On -1 there is nothing left to end.
int ClsScp::startRemote(const char* command, XString& remotePath, SocketParams& sp, LogBase& log)
{
    int channel = m_ssh->openSessionChannel(sp, log);
    if (channel < 0)
        return -1;
    StringBuffer cmd(command);
    appendShellWord(cmd, remotePath.getUtf8());
    XString xcmd;
    xcmd.setFromSbUtf8(cmd);
    if (!m_ssh->sendReqExec(channel, xcmd, sp, log)) {
        // The channel is open although the command did not start, and the caller gets no number
        // for it, so it is ended here.
        endChannel(channel, sp, log);
        return -1;
    }
    return channel;
}

namespace {

// The application aborted the call: what is still sent (the abort byte,
// CLOSE) goes without its monitor, which would stop the send and with it
// the connection.
bool abortedBefore(SocketParams& sp)
{
    // A call without a progress monitor cannot have been aborted.
    return sp.m_progressMonitor && sp.m_progressMonitor->get_Aborted();
}

}  // namespace

// Closes the channel from this side, waits for the server's CLOSE and releases the channel. A
// negative channel is accepted and ignored. The result of the transfer is not changed by anything
// that fails here.
void ClsScp::endChannel(int channel, SocketParams& sp, LogBase& log, bool logState)
{
    if (channel < 0 || !m_ssh)
        return;
    LogNull quiet;
    // The state is logged before this side sends CLOSE, so that it shows how the server left the
    // channel and not its answer to our closing.
    if (logState) {
        log.LogDataLong("receivedEof", m_ssh->channelReceivedEof(channel, quiet) ? 1 : 0);
        log.LogDataLong("receivedClose", m_ssh->channelReceivedClose(channel, quiet) ? 1 : 0);
    }
    QuietChannel q(log);
    // A long session must not run out of channels (sshd's MaxSessions):
    // every transfer ends its own, failed or aborted, and waits (within the
    // session's time-outs) for the server's CLOSE.
    if (!m_ssh->channelReceivedClose(channel, quiet)) {
        // Used in place of sp when the application has aborted, so that CLOSE still goes out.
        SocketParams plain(nullptr);
        SocketParams& csp = abortedBefore(sp) ? plain : sp;
        csp.initFlags();
        // There is a CLOSE to wait for just when ours was sent.
        if (m_ssh->channelSendClose(channel, csp, log))
            m_ssh->channelReceiveToClose(channel, csp, log);
    }
    // Done in all cases that reach this point: when the server had closed first and also when
    // sending CLOSE failed.
    m_ssh->channelRelease(channel, log);
}

// Reads one protocol line. True means that line ends with its LF, so it holds at least one
// character. On false it contains whatever had arrived.
bool ClsScp::readScpResponse(int channel, StringBuffer& line, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "readScpResponse");
    line.clear();
    // One byte at a time up to the LF, so that whatever follows the line
    // stays buffered for the next read; stderr never mixes into the line.
    DataBuffer byte;
    for (;;) {
        byte.clear();
        OutputDataBuffer out(&byte);
        bool ok;
        {
            QuietChannel q(log);
            ok = m_ssh->channelReadNToOutput(channel, 1, out, sp, log);
        }
        if (ok && byte.getSize() == 1) {
            char c = (char)byte.getData2()[0];
            line.appendChar(c);
            // Tested before the abort and length checks below, so a line that is complete is
            // returned even if it has just reached one byte over the limit.
            if (c == '\n')
                return true;
        }
        // Without this limit a server that sends no LF would make line grow without end. An abort
        // by the application is also noticed here, between two bytes.
        if (!ok || byte.getSize() != 1 || sp.spAbortCheck() || line.getSize() > ScpFileInfo::kMaxLineLen) {
            if (line.getSize() > ScpFileInfo::kMaxLineLen)
                log.LogError("The SCP response line is too long.");
            StringBuffer shown;
            // Server text of any length can stand here, so at most 256 bytes of it go to the log.
            shown.appendN(line.getString(), line.getSize() > 256 ? 256 : line.getSize());
            log.LogDataSb("receivedMsg", shown);
            return false;
        }
    }
}

// Reads the server's one-byte status. 0 means go on, and 1 is an error followed by a text line,
// which is handed out in refusal. Anything else gives kNoAnswer, including 2, the protocol's fatal
// error, and a failed read.
ClsScp::Answer ClsScp::readAnswer(int channel, StringBuffer& refusal, SocketParams& sp, LogBase& log)
{
    refusal.clear();
    DataBuffer byte;
    OutputDataBuffer out(&byte);
    bool ok;
    {
        QuietChannel q(log);
        ok = m_ssh->channelReadNToOutput(channel, 1, out, sp, log);
    }
    if (!ok || byte.getSize() != 1) {
        log.LogError("Failed to read SCP ready-to-receive response.");
        return kNoAnswer;
    }
    unsigned char b = byte.getData2()[0];
    if (log.m_verbose)
        log.LogDataLong("statusByte", b);
    if (b == 0)
        return kGo;
    if (b == 1) {
        // The message has to be read up to its LF even if nobody wants the text. Left in the
        // channel, its characters would be taken for the next status byte. If the line breaks off,
        // the conversation is lost, hence kNoAnswer and not kRefused.
        if (!readScpResponse(channel, refusal, sp, log))
            return kNoAnswer;
        refusal.trim2();
        log.LogDataSb("scpError", refusal);
        return kRefused;
    }
    log.LogError("Received unexpected byte for SCP ready-to-receive.");
    return kNoAnswer;
}

// For callers that treat a refusal like any other failure; its text has already been logged by
// readAnswer.
bool ClsScp::waitForGo(int channel, SocketParams& sp, LogBase& log)
{
    StringBuffer refusal;
    return readAnswer(channel, refusal, sp, log) == kGo;
}

bool ClsScp::sendScpData(int channel, DataBuffer& data, SocketParams& sp, LogBase& log)
{
    QuietChannel q(log);
    return m_ssh->channelSendData(channel, data, sp, log);
}

bool ClsScp::sendByte(int channel, unsigned char b, SocketParams& sp, LogBase& log)
{
    DataBuffer d;
    d.appendChar(b);
    return sendScpData(channel, d, sp, log);
}

// The line is sent exactly as given, so it must already carry its LF. Just the copy for the log
// loses the line end.
bool ClsScp::sendLine(int channel, const StringBuffer& line, const char* logName, SocketParams& sp, LogBase& log)
{
    if (log.m_verbose) {
        StringBuffer shown(line);
        shown.trimTrailingCRLFs();
        log.LogDataSb(logName, shown);
    }
    DataBuffer d;
    d.append(line);
    return sendScpData(channel, d, sp, log);
}

// Status 1 with a message: it turns down the current item and leaves the conversation open, unlike
// the 2 that abortRemainder sends. The 5 is the length of "skip" and its LF.
bool ClsScp::sendSkip(int channel, SocketParams& sp, LogBase& log)
{
    DataBuffer d;
    d.appendChar(1);
    d.append("skip\n", 5);
    return sendScpData(channel, d, sp, log);
}

// Status 2 tells the other side to give up the whole transfer. Whether it arrives is not checked,
// since the callers here end the channel next.
void ClsScp::abortRemainder(int channel, SocketParams& sp, LogBase& log)
{
    if (log.m_verbose)
        log.LogInfo("Sending abort byte..");
    DataBuffer d;
    d.appendChar(2);
    d.append("abort\n", 6);
    SocketParams plain(nullptr);
    sendScpData(channel, d, abortedBefore(sp) ? plain : sp, log);
}

// Sends one file in the protocol's fixed order: T line, C line, data, a 0 byte, with the server's
// answer read after each line and after the final 0. The server's initial ready byte must have
// been read before, or all later answers would be off by one.
ClsScp::Answer ClsScp::sendFile(int channel, DataSource& source, ScpFileInfo& fi, StringBuffer& refusal,
                                SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "sendFile");
    bool verbose = log.m_verbose;
    StringBuffer line;
    fi.timesLine(line);
    if (verbose)
        log.LogInfo("Sending file times...");
    if (!sendLine(channel, line, "T_message", sp, log))
        return kNoAnswer;
    if (verbose)
        log.LogInfo("Waiting for the next ready response...");
    Answer a = readAnswer(channel, refusal, sp, log);
    // A refusal is passed on with its text. Since its line was read to the end, the channel stands
    // at the start of the next answer.
    if (a != kGo)
        return a;
    // A C line has the mode, the size and the name, as in "C0644 5 a.txt".
    fi.fileLine(line);
    if (verbose)
        log.LogInfo("Sending file info...");
    if (!sendLine(channel, line, "C_message", sp, log))
        return kNoAnswer;
    if (verbose)
        log.LogInfo("Waiting for the next ready response...");
    // A refused C line is not followed by the data.
    a = readAnswer(channel, refusal, sp, log);
    if (a != kGo)
        return a;
    if (verbose)
        log.LogInfo("Sending file data...");
    {
        QuietChannel q(log);
        // The server counts off the size from the C line and looks for no end mark, so exactly
        // fi.m_size bytes must follow. One more or less would shift what it takes for the status
        // byte.
        if (!m_ssh->channelSendNFromSource(channel, source, fi.m_size, sp, log))
            return kNoAnswer;
    }
    // This 0 tells the server that the data was sent without error; it then answers with the
    // status of its own writing.
    if (!sendByte(channel, 0, sp, log))
        return kNoAnswer;
    if (verbose)
        log.LogInfo("Waiting for the final response...");
    return readAnswer(channel, refusal, sp, log);
}

// Announces a directory. After kGo the items sent next land inside it, until an E line closes it;
// that line is not sent here.
ClsScp::Answer ClsScp::sendDirInfo(int channel, ScpFileInfo& fi, StringBuffer& refusal, SocketParams& sp,
                                   LogBase& log)
{
    StringBuffer line;
    // The directory's times go first, as scp -p sends them, so that the
    // server's copy keeps them.
    if (fi.m_hasTimes) {
        fi.timesLine(line);
        if (!sendLine(channel, line, "T_message", sp, log))
            return kNoAnswer;
        // The T line has an answer of its own, which must be read before the D line goes out.
        Answer a = readAnswer(channel, refusal, sp, log);
        if (a != kGo)
            return a;
    }
    fi.dirLine(line);
    if (!sendLine(channel, line, "D_message", sp, log))
        return kNoAnswer;
    return readAnswer(channel, refusal, sp, log);
}

// Opens the file and fills fi from it. On success src stays open, ready for sendFile to read from.
// UploadFile passes an empty name because uploadItem puts the remote name in.
bool ClsScp::openLocalFile(XString& path, const char* name, FileDataSource& src, ScpFileInfo& fi, LogBase& log)
{
    if (!src.openDataSourceFile(path, log))
        return false;
    fi.resetScpFi();
    fi.m_name.setString(name);
    fi.m_size = src.getFileSize64(&log);
    // A negative size means the size could not be found. It must not reach the C line.
    if (fi.m_size < 0)
        return false;
    VornFileTime created;
    fi.m_hasTimes = src.getFileTime(created, fi.m_lastAccess, fi.m_lastMod);
    unsigned mode = 0644;
    // Set again because the failed call may have changed mode.
    if (!src.getUnixModePerms(mode, log))
        mode = 0644;
    // No group or world write and no set-id bits go to the server.
    fi.m_mode = LocalEntry::uploadMode(mode);
    // The bytes read from this source count as progress, measured against the total that the
    // caller's monitor was given.
    src.m_consumeProgress = true;
    return true;
}

// Reads what the server announces next: an E line, or an optional T line and then a C or D line.
// The caller must have sent the 0 that asks for it. The C or D line is left unanswered, so the
// caller can still accept it with a 0 or turn it down.
bool ClsScp::receiveFileInfo(int channel, ScpFileInfo& fi, bool nameIsPath, SocketParams& sp, LogBase& log)
{
    fi.resetScpFi();
    StringBuffer line;
    if (!readScpResponse(channel, line, sp, log))
        return false;
    if (log.m_verbose)
        log.LogDataSb("reponseLine", line);
    StringBuffer times;
    // Two rounds are enough: for T and then C, the first round stores the times and reads on, and
    // the second breaks out. The tests on i refuse a second T line and an E line after a T line.
    for (int i = 0; i < 2; ++i) {
        char first = line.charAt(0);
        if (first == 'E' && i == 0) {
            fi.m_isEndOfDir = true;
            return true;
        }
        if (first == 'C' || first == 'D')
            break;
        if (first == 'T' && i == 0) {
            // The times come first; the item's own line follows our 0.
            times.setString(line);
            if (log.m_verbose)
                log.LogInfo("Sending 0 ready/continue byte..");
            if (!sendByte(channel, 0, sp, log) || !readScpResponse(channel, line, sp, log))
                return false;
            if (log.m_verbose)
                log.LogDataSb("reponseLine", line);
            continue;
        }
        // Status 1 in place of an item is the server's error message, for example for a file that
        // does not exist. The text starts after that byte.
        if (first == '\x01') {
            StringBuffer text(line.getString() + 1);
            text.trim2();
            log.LogDataSb("errorResponse", text);
        }
        else {
            log.LogError("Unrecognized response");
            log.LogDataSb("reponseLine", line);
        }
        return false;
    }
    if (!fi.parseItemLine(line, nameIsPath, log))
        return false;
    if (log.m_verbose) {
        if (!fi.m_isDirectory)
            log.LogDataInt64("fileSize", fi.m_size);
        log.LogDataSb(fi.m_isDirectory ? "remoteDir" : "remoteFilename", fi.m_name);
    }
    // A T line that cannot be parsed is logged and the item is still received.
    if (times.getSize()) {
        if (fi.parseTimesLine(times)) {
            if (log.m_verbose)
                log.LogInfo("LastMod and LastAcc times parsed OK.");
        }
        else {
            log.LogError("Failed to parse last-mod/last-access date/times");
        }
    }
    return true;
}

// The first 0 makes the remote scp start sending. On true the file is announced but its data not
// yet requested, so DownloadFile can first create the local file and downloadData can first check
// the size.
bool ClsScp::receiveFileHeader(int channel, ScpFileInfo& fi, SocketParams& sp, LogBase& log)
{
    // The file lands under the caller's name, not the one announced.
    if (!sendByte(channel, 0, sp, log) || !receiveFileInfo(channel, fi, false, sp, log))
        return false;
    // The command asks for one file, so a directory or an end of directory cannot be the answer to
    // it.
    if (fi.m_isDirectory || fi.m_isEndOfDir) {
        log.LogError("The server sent no file.");
        return false;
    }
    return true;
}

bool ClsScp::receiveFileBody(int channel, Output& out, bool resetProgress, ScpFileInfo& fi, SocketParams& sp,
                             LogBase& log)
{
    // Answers the C line; the server sends the data after this byte.
    if (!sendByte(channel, 0, sp, log))
        return false;
    // The size is first known from the C line. The downloads here create their monitor with a
    // total of 0, and the real total is set now, before data arrives.
    if (resetProgress && sp.m_progressMonitor) {
        sp.m_progressMonitor->progressReset(fi.m_size, log);
        out.m_consumeProgress = true;
    }
    return receiveFileData(channel, out, fi, sp, log);
}

// Reads the data and the status byte behind it. The 0 that answers the C line must have been sent
// before; the 0 that confirms the data is left to the caller.
bool ClsScp::receiveFileData(int channel, Output& out, ScpFileInfo& fi, SocketParams& sp, LogBase& log)
{
    if (log.m_verbose)
        log.LogDataInt64("fileSize", fi.m_size);
    // An empty file has no data to read, but its status byte still follows.
    if (fi.m_size > 0) {
        QuietChannel q(log);
        // Asks for exactly the announced size, so that the status byte behind the data does not
        // end up in the output.
        if (!m_ssh->channelReadNToOutput(channel, fi.m_size, out, sp, log))
            return false;
    }
    DataBuffer byte;
    OutputDataBuffer last(&byte);
    bool ok;
    {
        QuietChannel q(log);
        ok = m_ssh->channelReadNToOutput(channel, 1, last, sp, log);
    }
    if (!ok)
        return false;
    if (byte.getSize() != 1) {
        log.LogError("Failed to read final 0 byte.");
        return false;
    }
    // A status other than 0 means the server met an error while sending. All the bytes may have
    // arrived, yet they cannot be relied on, so the file counts as failed.
    if (byte.getData2()[0] != 0) {
        log.LogError("Unexpected final 0 byte.");
        return false;
    }
    return true;
}

// To be called after the local file has been closed, as a later write would replace the
// modification time set here. Without times from the server the file keeps those it got when
// written.
void ClsScp::applyTimesAndMode(XString& localPath, ScpFileInfo& fi, LogBase& log)
{
    if (fi.m_hasTimes) {
        // Both times become the modification time.
        VornFileTime t = fi.m_lastMod;
        FileSys::setFileTimeGmt(localPath, t, &log);
    }
    // The server picks the permission bits, never setuid, setgid or sticky,
    // and the umask still applies, as OpenSSH's scp does: a file whose bytes
    // the server chose must not become a set-user-ID program of the caller.
    const unsigned mode = fi.m_mode & 0777 & ~processUmask(localPath.getUtf8());
    // For a server mode of 04775 and a umask of 022, the first mask leaves 0775 and the umask
    // takes the group's write bit, so 0755 is set.
    FileSys::setPerm(localPath.getUtf8(), mode, &log);
}

// Receives the data of a file whose C line has already been answered with 0, since this method and
// receiveFileData do not send that byte.
bool ClsScp::streamScpDataToFile(int channel, XString& localPath, ScpFileInfo& fi, SocketParams& sp, LogBase& log)
{
    OutputFile* out = OutputFile::createFileUtf8(localPath.getUtf8(), log);
    if (!out)
        return false;
    out->m_consumeProgress = true;
    bool ok = receiveFileData(channel, *out, fi, sp, log);
    // The output is destroyed before the times are applied, and on failure too, as this method
    // owns it.
    delete out;
    if (ok)
        applyTimesAndMode(localPath, fi, log);
    return ok;
}

// ---- single files ----

bool ClsScp::uploadItem(XString& remotePath, DataSource& source, ScpFileInfo& fi, SocketParams& sp, LogBase& log)
{
    XString remoteDir;
    StringBuffer name;
    // The remote scp is started on the directory, and the name travels in the C line. For
    // "/data/a.txt" the command is scp -t '/data/' and the C line names a.txt.
    splitRemotePath(remotePath, remoteDir, name);
    log.LogDataX("remoteDir", remoteDir);
    log.LogDataSb("remoteFilename", name);
    // The LF ends a protocol line, so the part of the name behind it would be read by the server
    // as a new line of the protocol. This is checked before a channel is opened.
    if (ScpFileInfo::nameHasLineBreak(name.getString())) {
        log.LogError("A name with a line break cannot be sent over SCP.");
        return false;
    }
    fi.m_name.setString(name);
    int channel = startRemote("scp -t ", remoteDir, sp, log);
    if (channel < 0)
        return false;
    if (log.m_verbose)
        log.LogInfo("Waiting for the initial ready response...");
    StringBuffer refusal;
    // The server's first ready byte comes before anything is sent. If it is missing, sendFile is
    // not called. A refusal and a lost connection both end as false here.
    bool ok = waitForGo(channel, sp, log) && sendFile(channel, source, fi, refusal, sp, log) == kGo;
    // Runs after success and after failure alike, so the channel is given back in both cases.
    endChannel(channel, sp, log);
    if (ok && sp.m_progressMonitor)
        sp.m_progressMonitor->consumeRemaining(log);
    return ok;
}

bool ClsScp::UploadFile(XString& localPath, XString& remotePath, ProgressEvent* progress)
{
    return runMethod("UploadFile", [&](LogBase& log) {
        log.LogDataX("localFilePath", localPath);
        log.LogDataX("remoteFilePath", remotePath);
        if (!haveSsh(log))
            return false;
        FileDataSource src;
        ScpFileInfo fi;
        // Opened before the monitor is made, because the monitor needs the file's size as its
        // total. A local file that cannot be opened costs no channel.
        if (!openLocalFile(localPath, "", src, fi, log))
            return false;
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, fi.m_size);
        SocketParams sp(pm.getPm());
        return uploadItem(remotePath, src, fi, sp, log);
    });
}

// The common end of the three uploads from memory; they differ in how they get their bytes. It
// sets no mode, so the file goes out with the one a new ScpFileInfo has.
bool ClsScp::uploadData(XString& remotePath, DataBuffer& data, ProgressEvent* progress, LogBase& log)
{
    log.LogDataX("remoteFilePath", remotePath);
    log.LogDataLong("numBytesToUpload", (long)data.getSize());
    if (!haveSsh(log))
        return false;
    MemoryDataSource src;
    src.initializeMemSource((const char*)data.getData2(), data.getSize());
    src.m_consumeProgress = true;
    ScpFileInfo fi;
    fi.m_size = data.getSize();
    // Data in memory has no times of its own, so the time of the upload is sent as both.
    fi.m_lastMod.getCurrentGmt();
    fi.m_lastAccess.getCurrentGmt();
    fi.m_hasTimes = true;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, fi.m_size);
    SocketParams sp(pm.getPm());
    return uploadItem(remotePath, src, fi, sp, log);
}

bool ClsScp::UploadBinary(XString& remotePath, const DataBuffer& binData, ProgressEvent* progress)
{
    return runMethod("UploadBinary", [&](LogBase& log) { return uploadData(remotePath, DataBufferView(binData), progress, log); });
}

bool ClsScp::UploadString(XString& remotePath, XString& textData, XString& charset, ProgressEvent* progress)
{
    return runMethod("UploadString", [&](LogBase& log) {
        DataBuffer bytes;
        // The text is turned into bytes of the given charset first, so the size sent counts bytes
        // and not characters: "é" has 2 bytes in UTF-8 and 1 in Latin-1.
        ClsBase::xstringToDb(charset.getUtf8(), textData, bytes, log);
        return uploadData(remotePath, bytes, progress, log);
    });
}

bool ClsScp::UploadBinaryEncoded(XString& remotePath, XString& encodedData, XString& encoding,
                                 ProgressEvent* progress)
{
    return runMethod("UploadBinaryEncoded", [&](LogBase& log) {
        _clsEncode enc;
        enc.put_EncodingMode(encoding);
        DataBuffer bytes;
        XString text;
        // Decoding works on a copy, so the caller's text stays as it was passed in.
        text.copyFromX(encodedData);
        enc.decodeBinary(text, bytes, false, log);
        return uploadData(remotePath, bytes, progress, log);
    });
}

bool ClsScp::DownloadFile(XString& remotePath, XString& localPath, ProgressEvent* progress)
{
    return runMethod("DownloadFile", [&](LogBase& log) {
        log.LogDataX("remoteFilePath", remotePath);
        log.LogDataX("localFilePath", localPath);
        if (!haveSsh(log))
            return false;
        // The total is 0 because the size is not known yet; receiveFileBody sets it.
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        // The option f makes the remote scp send the file, and p makes it send the T line with the
        // times first.
        int channel = startRemote("scp -pf ", remotePath, sp, log);
        if (channel < 0)
            return false;
        // The local file is made once the server has announced a file, so a
        // request the server refuses leaves an earlier file as it was.
        ScpFileInfo fi;
        bool ok = receiveFileHeader(channel, fi, sp, log);
        OutputFile* out = ok ? OutputFile::createFileUtf8(localPath.getUtf8(), log) : nullptr;
        if (ok && !out) {
            // The C line is still unanswered, so the abort takes the place of the 0 that would
            // start the data.
            abortRemainder(channel, sp, log);
            ok = false;
        }
        if (ok) {
            ok = receiveFileBody(channel, *out, true, fi, sp, log);
            // The closing 0 confirms the data to the server. Its result is ignored, since the
            // whole file has already arrived.
            if (ok)
                sendByte(channel, 0, sp, log);
        }
        // The file must be closed before applyTimesAndMode runs below. When none was created, out
        // is null and delete does nothing.
        delete out;
        endChannel(channel, sp, log);
        if (!ok)
            return false;
        applyTimesAndMode(localPath, fi, log);
        if (sp.m_progressMonitor)
            sp.m_progressMonitor->consumeRemaining(log);
        return true;
    });
}

// The common part of the three downloads into memory. It writes its own success or failure to the
// log, so each return after the log context opens does that first. After a failure in the middle
// of the data, outData may hold the part received so far.
bool ClsScp::downloadData(XString& remotePath, DataBuffer& outData, ProgressEvent* progress, LogBase& log)
{
    LogContextExitor ctx(log, "downloadData");
    outData.clear();
    log.LogDataX("remoteFilePath", remotePath);
    if (!haveSsh(log)) {
        logSuccessFailure2(false, log);
        return false;
    }
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    int channel = startRemote("scp -pf ", remotePath, sp, log);
    if (channel < 0) {
        logSuccessFailure2(false, log);
        return false;
    }
    ScpFileInfo fi;
    bool ok = receiveFileHeader(channel, fi, sp, log);
    // The size the server announces is checked before any memory is taken.
    if (ok && fi.m_size > kMaxInMemorySize) {
        log.LogError("The remote file is too large to download into memory.");
        log.LogDataInt64("fileSize", fi.m_size);
        // Sent in place of the 0 that would start the data, so none of the file's contents is
        // received. A size equal to the limit is still accepted.
        abortRemainder(channel, sp, log);
        ok = false;
    }
    if (ok) {
        OutputDataBuffer out(&outData);
        ok = receiveFileBody(channel, out, true, fi, sp, log);
        if (ok)
            sendByte(channel, 0, sp, log);
    }
    endChannel(channel, sp, log);
    if (ok && sp.m_progressMonitor)
        sp.m_progressMonitor->consumeRemaining(log);
    logSuccessFailure2(ok, log);
    return ok;
}

bool ClsScp::DownloadBinary(XString& remotePath, DataBuffer& outData, ProgressEvent* progress)
{
    return runMethod("DownloadBinary", [&](LogBase& log) { return downloadData(remotePath, outData, progress, log); });
}

bool ClsScp::DownloadString(XString& remotePath, XString& charset, XString& outText, ProgressEvent* progress)
{
    return runMethod("DownloadString", [&](LogBase& log) {
        outText.clear();
        DataBuffer bytes;
        // The conversion runs just when the download succeeded; otherwise outText stays empty. A
        // charset conversion that fails makes the call fail although the bytes arrived.
        return downloadData(remotePath, bytes, progress, log) &&
               ClsBase::dbToXString(charset.getUtf8(), bytes, outText, log);
    });
}

bool ClsScp::DownloadBinaryEncoded(XString& remotePath, XString& encoding, XString& outText,
                                   ProgressEvent* progress)
{
    return runMethod("DownloadBinaryEncoded", [&](LogBase& log) {
        // Emptied first, so that a failed download does not leave the caller's earlier text
        // looking like a result.
        outText.clear();
        DataBuffer bytes;
        if (!downloadData(remotePath, bytes, progress, log))
            return false;
        _clsEncode enc;
        enc.put_EncodingMode(encoding);
        return enc.encodeBinary(bytes, outText, false, log);
    });
}
