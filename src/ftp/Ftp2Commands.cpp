// Single commands about the remote file system: CWD, MKD, RMD, DELE,
// RNFR/RNTO, PWD, SITE, QUOTE, STAT; and about one file: SIZE, MDTM (RFC
// 3659), MFMT, SITE UTIME and XCRC.
#include "ftp/Ftp2.h"

#include <cstdio>
#include <cstring>

#include "frame/LogBase.h"
#include "io/CivilDate.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"
#include "net/SocketParams.h"

namespace {

// The reply without its status code: the first word and the blanks after
// it skipped, the rest trimmed.
void answerText(const StringBuffer& reply, StringBuffer& out)
{
    out.clear();
    const char* p = reply.getString();
    while (*p && *p != ' ')
        ++p;
    while (*p == ' ')
        ++p;
    out.append(p);
    out.trim2();
}

}  // namespace

bool Ftp2::simplePathCommandUtf8(const char* cmd, const char* path, bool quiet, LogBase& log, ProgressMonitor* pm,
                                 int* replyCode)
{
    if (replyCode)
        *replyCode = 0;
    LogContextExitor ctx(log, "simplePathCommand", quietRule(quiet, log));
    PathArg p;
    if (!pathArg("", path, "", p, log))
        return false;
    if (p.text.getSize() == 0) {
        log.LogError("Remote path (filename or directory) is empty or NULL");
        return false;
    }
    SocketParams sp(pm);
    int status = 0;
    StringBuffer reply;
    const bool ok = simpleCommandUtf8(cmd, p.text.getString(), quiet, 200, 299, status, reply, sp, log, p.wire());
    if (replyCode)
        *replyCode = status;
    if (ok)
        return true;
    log.LogError("Simple path command failed.");
    if (status)
        log.LogDataLong("statusCode", status);
    if (reply.getSize())
        log.LogDataSb("reply", reply);
    sp.logSocketResults("socketResults", log);
    return false;
}

bool Ftp2::changeWorkingDirUtf8(const char* path, bool quiet, LogBase& log, ProgressMonitor* pm, int* replyCode)
{
    m_dirCacheFresh = false;
    LogContextExitor ctx(log, "changeRemoteDir", quietRule(quiet, log));
    bool ok = simplePathCommandUtf8("CWD", path, quiet, log, pm, replyCode);
    // The path was read against the listing; from here it is another
    // directory's.
    m_dirEntriesHere = false;
    return ok;
}

bool Ftp2::createRemoteDirUtf8(const char* path, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "createRemoteDir");
    return simplePathCommandUtf8("MKD", path, false, log, pm);
}

bool Ftp2::removeRemoteDirUtf8(const char* path, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "removeRemoteDir");
    return simplePathCommandUtf8("RMD", path, false, log, pm);
}

bool Ftp2::deleteFileUtf8(const char* path, bool quiet, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "deleteFile", quietRule(quiet, log));
    return simplePathCommandUtf8("DELE", path, quiet, log, pm);
}

bool Ftp2::renameFileUtf8(const char* from, const char* to, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "renameFile");
    PathArg f;
    if (!pathArg("", from, "", f, log))
        return false;
    if (f.text.getSize() == 0) {
        log.LogError("From path (filename or directory) is empty or NULL");
        return false;
    }
    // RNTO is checked before RNFR goes out: a new name that cannot be sent
    // would leave the server waiting for it.
    PathArg t;
    StringBuffer line, word, bytes;
    bool secret = false;
    if (!pathArg("", to, "", t, log))
        return false;
    if (t.text.getSize() == 0) {
        log.LogError("Remote path (filename or directory) is empty or NULL");
        return false;
    }
    if (!buildCommandLine("RNTO", t.text.getString(), line, word, secret, bytes, log, t.wire()))
        return false;
    SocketParams sp(pm);
    if (!sendCommandUtf8("RNFR", f.text.getString(), false, sp, log, f.wire()))
        return false;
    int status = 0;
    StringBuffer reply;
    if (!readCommandResponse(false, status, reply, sp, log))
        return false;
    if (status < 300 || status > 399)
        return false;
    return simplePathCommandUtf8("RNTO", to, false, log, pm);
}

bool Ftp2::pwd(bool quiet, StringBuffer& outUtf8, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "pwd", quietRule(quiet, log));
    outUtf8.clear();
    SocketParams sp(pm);
    int status = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("PWD", nullptr, quiet, 200, 299, status, reply, sp, log))
        return false;
    const char* q1 = std::strchr(reply.getString(), '"');
    const char* q2 = q1 ? std::strchr(q1 + 1, '"') : nullptr;
    if (!q2) {
        log.LogError("Failed to parse response");
        return false;
    }
    StringBuffer raw;
    raw.appendN(q1 + 1, (unsigned)(q2 - q1 - 1));
    XString x;
    if (m_commandCharset.equals("utf-8"))
        x.appendSbUtf8(raw);
    else if (m_commandCharset.equals("ansi"))
        x.appendAnsi(raw.getString());
    else if (!x.appendFromEncoding(raw.getString(), m_commandCharset.getString()))
        x.appendSbUtf8(raw);
    outUtf8.append(x.getUtf8());
    return true;
}

bool Ftp2::site(const char* params, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "site");
    return simpleCommand("SITE", params ? params : "", false, 200, 299, log, pm);
}

bool Ftp2::quote(const char* command, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "quote");
    // A raw command may move the server to another directory.
    m_dirEntriesHere = false;
    return simpleCommand("QUOTE", command ? command : "", false, 200, 299, log, pm);
}

bool Ftp2::stat(StringBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "stat");
    out.clear();
    SocketParams sp(pm);
    int status = 0;
    return simpleCommandUtf8("STAT", nullptr, false, 200, 299, status, out, sp, log);
}

bool Ftp2::sizeCmdInner(const char* path, StringBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "sizeCmdInner");
    out.clear();
    PathArg p;
    if (!pathArg("", path, "", p, log))
        return false;
    if (p.text.getSize() == 0) {
        log.LogError("Remote path (filename or directory) is empty or NULL");
        return false;
    }
    SocketParams sp(pm);
    int status = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("SIZE", p.text.getString(), false, 200, 299, status, reply, sp, log, p.wire()))
        return false;
    answerText(reply, out);
    if (log.m_verbose)
        log.LogDataSb("size", out);
    return true;
}

bool Ftp2::sizeCmd(const char* path, bool retryOtherCharset, StringBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "sizeCmd");
    if (sizeCmdInner(path, out, log, pm))
        return true;
    StringBuffer p;
    p.append(path ? path : "");
    unsigned n = p.getSize() < 200 ? p.getSize() : 200;
    if (!retryOtherCharset || n == 0 || p.is7bit(n))
        return false;
    // A listed name went out as the server's bytes, which no charset changes.
    PathArg listed;
    LogNull nolog;
    if (!pathArg("", path, "", listed, nolog) || listed.listed)
        return false;
    StringBuffer saved;
    saved.append(m_commandCharset);
    if (m_commandCharset.equals("utf-8")) {
        log.LogInfo("Retry with ANSI charset..");
        m_commandCharset.setString("ansi");
    }
    else {
        log.LogInfo("Retry with utf-8 charset..");
        m_commandCharset.setString("utf-8");
    }
    bool ok = sizeCmdInner(path, out, log, pm);
    m_commandCharset.setString(saved);
    return ok;
}

bool Ftp2::mdtm(bool quiet, const char* path, StringBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "mdtm", quietRule(quiet, log));
    out.clear();
    PathArg p;
    if (!pathArg("", path, "", p, log))
        return false;
    SocketParams sp(pm);
    int status = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("MDTM", p.text.getString(), quiet, 200, 299, status, reply, sp, log, p.wire()))
        return false;
    answerText(reply, out);
    if (!quiet)
        log.LogDataSb("mdtm", out);
    return true;
}

bool Ftp2::getMdtm(XString& path, VornSysTime& out, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "getMdtm");
    PathArg p;
    if (!pathArg("", path.getUtf8(), "", p, log))
        return false;
    SocketParams sp(pm);
    int status = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("MDTM", p.text.getString(), false, 200, 299, status, reply, sp, log, p.wire()))
        return false;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    int n = reply.getSize() > 4 ? std::sscanf(reply.getString() + 4, "%04d%02d%02d%02d%02d%02d", &y, &mo, &d, &h,
                                              &mi, &s)
                                : 0;
    log.LogDataLong("n", n);
    // RFC 3659's time-val: UTC, a second of 60 being a leap second.
    if (n != 6 || y < 1 || mo < 1 || mo > 12 || d < 1 || d > civil::daysInMonth(y, mo) || h < 0 || h > 23 ||
        mi < 0 || mi > 59 || s < 0 || s > 60) {
        log.LogError("Failed to parse MDTM successful response.");
        return false;
    }
    VornFileTime ft;
    ft.m_seconds = civil::secondsFromCivil(y, mo, d, h, mi, s);
    ft.toSystemTime_gmt(out);
    out.m_isLocal = false;
    return true;
}

bool Ftp2::setRemoteFileDateTime(VornSysTime& t, XString& path, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "setRemoteFileDateTime");
    if (t.m_isLocal)
        t.toGmtSysTime();
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "%04d%02d%02d%02d%02d%02d", t.m_year, t.m_month, t.m_day, t.m_hour,
                  t.m_minute, t.m_second);
    StringBuffer before;
    before.append(stamp);
    before.appendChar(' ');
    PathArg arg;
    if (!pathArg(before.getString(), path.getUtf8(), "", arg, log))
        return false;

    SocketParams sp(pm);
    int status = 0;
    StringBuffer reply;
    if (m_hasMfmt) {
        if (log.m_verbose)
            log.LogInfo("Using MFMT...");
        return simpleCommandUtf8("MFMT", arg.text.getString(), false, 200, 299, status, reply, sp, log, arg.wire());
    }
    if (m_setTimeMethod != 2) {
        if (log.m_verbose)
            log.LogInfo("Trying MDTM...");
        if (simpleCommandUtf8("MDTM", arg.text.getString(), false, 200, 299, status, reply, sp, log, arg.wire())) {
            m_setTimeMethod = 1;
            return true;
        }
        if (reply.getSize() == 0 || m_setTimeMethod == 1)
            return false;
    }
    before.prepend("UTIME ");
    PathArg siteArg;
    if (!pathArg(before.getString(), path.getUtf8(), "", siteArg, log))
        return false;
    if (!simpleCommandUtf8("SITE", siteArg.text.getString(), false, 200, 299, status, reply, sp, log,
                           siteArg.wire()))
        return false;
    m_setTimeMethod = 2;
    return true;
}

bool Ftp2::xcrc(const char* path, StringBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    out.clear();
    StringBuffer clean;
    remotePathArg(path, clean);
    const char* p = clean.getString();
    const char* quote = std::strchr(p, ' ') || std::strchr(p, ',') ? "\"" : "";
    LogContextExitor ctx(log, "xcrc");
    PathArg arg;
    if (!pathArg(quote, p, quote, arg, log))
        return false;
    SocketParams sp(pm);
    int status = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("XCRC", arg.text.getString(), false, 200, 299, status, reply, sp, log, arg.wire()))
        return false;
    answerText(reply, out);
    log.LogDataSb("remoteFileCrc", out);
    return true;
}
