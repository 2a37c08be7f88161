// The listing members of the FTP client object: the cache controls, the
// getters of the cached entries by index and by name (names, kinds, sizes,
// permissions, owners and three times in several forms), the size lookup
// by name with its SIZE and full-listing fallbacks, and the text and XML
// listings.
#include "ftp/ClsFtp2.h"

#include "core/ExtPtrArraySb.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/ClsDateTime.h"
#include "io/DateParser.h"
#include "io/VornFileTime.h"
#include "io/vnFileInfo.h"
#include "net/SocketParams.h"

namespace {

// Which of the three times of an entry.
enum { kModified = 0, kCreated = 1, kAccessed = 2 };

// The numbered "Failed to get directory information" errors: by index, and
// by name.
const int kIndexError[3] = {14, 9, 10};
const int kIndexFtimeError[3] = {0, 7, 8};
const int kNameError[3] = {13, 11, 12};

void logDirInfoError(LogBase& log, int number, const char* what, const char* value)
{
    StringBuffer msg;
    msg.append("Failed to get directory information (");
    msg.append(number);
    msg.append(")");
    log.LogError(msg.getString());
    log.LogData(what, value);
}

// The 32-bit view of a size: -1, logged, for one that needs more bits.
int size32(long long n, LogBase& log)
{
    if (n < 0)
        return -1;
    if ((n >> 32) != 0) {
        log.LogError("Size to large for 32-bits");
        return -1;
    }
    if (n & 0x80000000LL) {
        log.LogError("Size to large for 32-bits.");
        return -1;
    }
    return (int)n;
}

// A broken-down time as its method returns it: repaired, in local time.
void repairLocal(VornSysTime& t)
{
    DateParser dp;
    dp.checkFixSystemTime(t);
    t.toLocalSysTime();
}

}  // namespace

#define VN_FTP_PM ProgressMonitorPtr pmp(ev, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0)

// ---------------------------------------------------------------- the cache

bool ClsFtp2::ensureDirCache(bool quiet, bool logFailure, ProgressMonitor* pm, LogBase& log)
{
    checkHttpProxyPassive(log);
    StringBuffer scratch;
    if (m_ftp.checkDirCache(m_allowMlsd, *this, quiet, pm, log, scratch))
        return true;
    if (logFailure)
        log.LogError("Failed to get directory contents");
    return false;
}

int ClsFtp2::get_NumFilesAndDirsPm(ProgressMonitor* pm, bool quiet, LogBase& log)
{
    CritSecExitor lock(this);
    if (!ensureDirCache(quiet, false, pm, log))
        return -1;
    return m_ftp.getNumFilesAndDirs();
}

void ClsFtp2::ClearDirCache()
{
    CritSecExitor lock(this);
    m_ftp.m_dirCacheFresh = false;
}

namespace {

int countEntries(ClsFtp2& c, bool logPattern, ProgressEvent* ev, LogBase& log)
{
    if (logPattern) {
        XString pattern;
        c.get_ListPattern(pattern);
        log.LogDataX("listPattern", pattern);
    }
    ProgressMonitorPtr pmp(ev, (uint32_t)c.get_HeartbeatMs(), (uint32_t)c.get_PercentDoneScale(), 0);
    int n = c.get_NumFilesAndDirsPm(pmp.getPm(), false, log);
    log.LogDataLong("N", n);
    c.logSuccessFailure(n != -1);
    return n;
}

}  // namespace

int ClsFtp2::get_NumFilesAndDirs(ProgressEvent* ev)
{
    return ftpMethodR<int>("NumFilesAndDirs", true, -1,
                           [&](LogBase& log) { return countEntries(*this, false, ev, log); });
}

int ClsFtp2::GetDirCount(ProgressEvent* ev)
{
    return ftpMethodR<int>("GetDirCount", true, -1,
                           [&](LogBase& log) { return countEntries(*this, true, ev, log); });
}

bool ClsFtp2::TestParse(const char* text)
{
    return ftpMethod("TestParse", true, false, [&](LogBase& log) {
        m_ftp.testParse(text, log);
        return true;
    });
}

// ---------------------------------------------------------------- by index

bool ClsFtp2::GetFilename(int i, XString& out, ProgressEvent* ev)
{
    return ftpMethod("GetFilename", true, true, [&](LogBase& log) {
        out.clear();
        VN_FTP_PM;
        if (!ensureDirCache(false, true, pmp.getPm(), log))
            return false;
        StringBuffer name;
        if (!m_ftp.getFilenameUtf8(i, name))
            return false;
        out.setFromSbUtf8(name);
        return true;
    });
}

namespace {

// The text fields of an entry, read without the listing-failure line.
template <bool (Ftp2::*Get)(int, StringBuffer&) const>
bool entryField(ClsFtp2& c, const char* name, int i, XString& out, ProgressEvent* ev)
{
    return c.ftpMethod(name, true, true, [&](LogBase& log) {
        out.clear();
        ProgressMonitorPtr pmp(ev, (uint32_t)c.get_HeartbeatMs(), (uint32_t)c.get_PercentDoneScale(), 0);
        if (!c.ensureDirCache(false, false, pmp.getPm(), log))
            return false;
        StringBuffer v;
        if (!(c.engine().*Get)(i, v))
            return false;
        out.setFromSbUtf8(v);
        return true;
    });
}

}  // namespace

bool ClsFtp2::GetPermType(int i, XString& out, ProgressEvent* ev)
{
    return entryField<&Ftp2::getPermType>(*this, "GetPermType", i, out, ev);
}

bool ClsFtp2::GetPermissions(int i, XString& out, ProgressEvent* ev)
{
    return entryField<&Ftp2::getPermissions>(*this, "GetPermissions", i, out, ev);
}

bool ClsFtp2::GetOwner(int i, XString& out, ProgressEvent* ev)
{
    return entryField<&Ftp2::getOwner>(*this, "GetOwner", i, out, ev);
}

bool ClsFtp2::GetGroup(int i, XString& out, ProgressEvent* ev)
{
    return entryField<&Ftp2::getGroup>(*this, "GetGroup", i, out, ev);
}

bool ClsFtp2::GetIsDirectory(int i, ProgressEvent* ev)
{
    return ftpMethod("GetIsDirectory", true, false, [&](LogBase& log) {
        VN_FTP_PM;
        if (!ensureDirCache(false, true, pmp.getPm(), log))
            return false;
        return m_ftp.isFtpDirectory(i, false, log, pmp.getPm());
    });
}

bool ClsFtp2::GetIsSymbolicLink(int i, ProgressEvent* ev)
{
    return ftpMethod("GetIsSymbolicLink", true, false, [&](LogBase& log) {
        VN_FTP_PM;
        if (!ensureDirCache(false, true, pmp.getPm(), log))
            return false;
        return m_ftp.isSymbolicLink(i, log);
    });
}

long long ClsFtp2::GetSize64(int i, ProgressEvent* ev)
{
    return ftpMethodR<long long>("GetSize64", true, -1, [&](LogBase& log) -> long long {
        LogContextExitor ctx(log, "getSize64");
        VN_FTP_PM;
        if (!ensureDirCache(false, true, pmp.getPm(), log))
            return -1;
        return m_ftp.getFileSize64(i);
    });
}

int ClsFtp2::GetSize(int i, ProgressEvent* ev)
{
    return ftpMethodR<int>("GetSize", true, -1, [&](LogBase& log) {
        VN_FTP_PM;
        if (!ensureDirCache(false, true, pmp.getPm(), log))
            return -1;
        return size32(m_ftp.getFileSize64(i), log);
    });
}

bool ClsFtp2::GetSizeStr(int i, XString& out, ProgressEvent* ev)
{
    out.clear();
    return ftpMethod("GetSizeStr", true, false, [&](LogBase& log) {
        VN_FTP_PM;
        if (!ensureDirCache(false, true, pmp.getPm(), log))
            return false;
        StringBuffer s;
        m_ftp.getFileSizeStr(i, s);
        log.LogDataSb("retval", s);
        out.setFromSbUtf8(s);
        return true;
    });
}

namespace {

bool indexTime(ClsFtp2& c, int i, int which, VornSysTime& out, ProgressMonitor* pm, LogBase& log)
{
    if (!c.ensureDirCache(false, true, pm, log))
        return false;
    if (!c.engine().getEntryLocalSysTime(i, which, out)) {
        StringBuffer idx;
        idx.append(i);
        logDirInfoError(log, kIndexError[which], "index", idx.getString());
        return false;
    }
    repairLocal(out);
    return true;
}

bool indexFileTime(ClsFtp2& c, int i, int which, VornFileTime& out, ProgressMonitor* pm, LogBase& log)
{
    if (!c.ensureDirCache(false, true, pm, log))
        return false;
    if (!c.engine().getEntryGmtTime(i, which, out)) {
        if (which != kModified) {
            StringBuffer idx;
            idx.append(i);
            logDirInfoError(log, kIndexFtimeError[which], "index", idx.getString());
        }
        return false;
    }
    return true;
}

}  // namespace

bool ClsFtp2::GetLastModifiedFTime(int i, VornFileTime& out, ProgressEvent* ev)
{
    return ftpMethod("GetLastModifiedFTime", true, true, [&](LogBase& log) {
        VN_FTP_PM;
        if (!indexFileTime(*this, i, kModified, out, pmp.getPm(), log))
            return false;
        out.logFileTimeAsGmt("lastModTime", log);
        return true;
    });
}

bool ClsFtp2::GetCreateFTime(int i, VornFileTime& out, ProgressEvent* ev)
{
    return ftpMethod("GetCreateFTime", true, false, [&](LogBase& log) {
        VN_FTP_PM;
        return indexFileTime(*this, i, kCreated, out, pmp.getPm(), log);
    });
}

bool ClsFtp2::GetLastAccessFTime(int i, VornFileTime& out, ProgressEvent* ev)
{
    return ftpMethod("GetLastAccessFTime", true, false, [&](LogBase& log) {
        VN_FTP_PM;
        return indexFileTime(*this, i, kAccessed, out, pmp.getPm(), log);
    });
}

bool ClsFtp2::GetLastModifiedTime(int i, VornSysTime& out, ProgressEvent* ev)
{
    return ftpMethod("GetLastModifiedTime", true, false, [&](LogBase& log) {
        VN_FTP_PM;
        return indexTime(*this, i, kModified, out, pmp.getPm(), log);
    });
}

bool ClsFtp2::GetCreateTime(int i, VornSysTime& out, ProgressEvent* ev)
{
    return ftpMethod("GetCreateTime", true, false, [&](LogBase& log) {
        VN_FTP_PM;
        return indexTime(*this, i, kCreated, out, pmp.getPm(), log);
    });
}

bool ClsFtp2::GetLastAccessTime(int i, VornSysTime& out, ProgressEvent* ev)
{
    return ftpMethod("GetLastAccessTime", true, false, [&](LogBase& log) {
        VN_FTP_PM;
        return indexTime(*this, i, kAccessed, out, pmp.getPm(), log);
    });
}

// ---------------------------------------------------------------- by name

namespace {

bool nameTime(ClsFtp2& c, const char* method, XString& name, int which, VornSysTime& out, ProgressEvent* ev)
{
    return c.ftpMethod(method, true, false, [&](LogBase& log) {
        log.LogDataX("fileName", name);
        XString s;
        c.get_ListPattern(s);
        log.LogDataX("listPattern", s);
        c.get_CommandCharset(s);
        log.LogDataX("commandCharset", s);
        ProgressMonitorPtr pmp(ev, (uint32_t)c.get_HeartbeatMs(), (uint32_t)c.get_PercentDoneScale(), 0);
        Ftp2& e = c.engine();
        if (which == kModified && e.m_hasMdtm) {
            // MDTM answers in UTC (RFC 3659 section 2.3).
            VornSysTime t;
            t.getCurrentGmt();
            t.m_milliseconds = 0;
            if (e.getMdtm(name, t, log, pmp.getPm())) {
                t.m_isLocal = false;
                repairLocal(t);
                out.copyFrom(t);
                return true;
            }
        }
        if (!c.ensureDirCache(false, true, pmp.getPm(), log))
            return false;
        if (!e.getEntryLocalSysTimeByNameUtf8(name.getUtf8(), which, out, &log)) {
            logDirInfoError(log, kNameError[which], "filename", name.getUtf8());
            return false;
        }
        repairLocal(out);
        return true;
    });
}

}  // namespace

bool ClsFtp2::GetLastModifiedTimeByName(XString& name, VornSysTime& out, ProgressEvent* ev)
{
    return nameTime(*this, "GetLastModifiedTimeByName", name, kModified, out, ev);
}

bool ClsFtp2::GetCreateTimeByName(XString& name, VornSysTime& out, ProgressEvent* ev)
{
    return nameTime(*this, "GetCreateTimeByName", name, kCreated, out, ev);
}

bool ClsFtp2::GetLastAccessTimeByName(XString& name, VornSysTime& out, ProgressEvent* ev)
{
    return nameTime(*this, "GetLastAccessTimeByName", name, kAccessed, out, ev);
}

// ---------------------------------------------------------------- text and date-object forms

namespace {

template <typename Arg>
bool rfc822Of(ClsFtp2& c, bool (ClsFtp2::*get)(Arg, VornSysTime&, ProgressEvent*), Arg a, XString& out,
              ProgressEvent* ev)
{
    out.clear();
    VornSysTime t;
    if (!(c.*get)(a, t, ev))
        return false;
    t.getRfc822StringX(out);
    return true;
}

template <typename Arg>
ClsDateTime* dateOf(ClsFtp2& c, bool (ClsFtp2::*get)(Arg, VornSysTime&, ProgressEvent*), Arg a,
                    ProgressEvent* ev)
{
    ClsDateTime* dt = ClsDateTime::createNewCls();
    if (!dt)
        return nullptr;
    VornSysTime t;
    if ((c.*get)(a, t, ev))
        dt->setFromVornSysTime(t);
    return dt;
}

}  // namespace

bool ClsFtp2::GetLastModifiedTimeStr(int i, XString& out, ProgressEvent* ev)
{
    return rfc822Of<int>(*this, &ClsFtp2::GetLastModifiedTime, i, out, ev);
}

bool ClsFtp2::GetCreateTimeStr(int i, XString& out, ProgressEvent* ev)
{
    return rfc822Of<int>(*this, &ClsFtp2::GetCreateTime, i, out, ev);
}

bool ClsFtp2::GetLastAccessTimeStr(int i, XString& out, ProgressEvent* ev)
{
    return rfc822Of<int>(*this, &ClsFtp2::GetLastAccessTime, i, out, ev);
}

bool ClsFtp2::GetLastModifiedTimeByNameStr(XString& name, XString& out, ProgressEvent* ev)
{
    return rfc822Of<XString&>(*this, &ClsFtp2::GetLastModifiedTimeByName, name, out, ev);
}

bool ClsFtp2::GetCreateTimeByNameStr(XString& name, XString& out, ProgressEvent* ev)
{
    return rfc822Of<XString&>(*this, &ClsFtp2::GetCreateTimeByName, name, out, ev);
}

bool ClsFtp2::GetLastAccessTimeByNameStr(XString& name, XString& out, ProgressEvent* ev)
{
    return rfc822Of<XString&>(*this, &ClsFtp2::GetLastAccessTimeByName, name, out, ev);
}

ClsDateTime* ClsFtp2::GetLastModDt(int i, ProgressEvent* ev)
{
    return dateOf<int>(*this, &ClsFtp2::GetLastModifiedTime, i, ev);
}

ClsDateTime* ClsFtp2::GetCreateDt(int i, ProgressEvent* ev) { return dateOf<int>(*this, &ClsFtp2::GetCreateTime, i, ev); }

ClsDateTime* ClsFtp2::GetLastAccessDt(int i, ProgressEvent* ev)
{
    return dateOf<int>(*this, &ClsFtp2::GetLastAccessTime, i, ev);
}

ClsDateTime* ClsFtp2::GetLastModDtByName(XString& name, ProgressEvent* ev)
{
    return dateOf<XString&>(*this, &ClsFtp2::GetLastModifiedTimeByName, name, ev);
}

ClsDateTime* ClsFtp2::GetCreateDtByName(XString& name, ProgressEvent* ev)
{
    return dateOf<XString&>(*this, &ClsFtp2::GetCreateTimeByName, name, ev);
}

ClsDateTime* ClsFtp2::GetLastAccessDtByName(XString& name, ProgressEvent* ev)
{
    return dateOf<XString&>(*this, &ClsFtp2::GetLastAccessTimeByName, name, ev);
}

// ---------------------------------------------------------------- sizes by name

int64_t ClsFtp2::getSize64ByName(XString& name, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "getSize64ByName");
    checkHttpProxyPassive(log);
    ProgressMonitor* pm = sp.m_progressMonitor;
    bool verbose = log.m_verbose;
    bool fresh = m_ftp.getDirCacheFresh();
    int64_t size = -1;
    bool viaListing = false;
    if (fresh) {
        bool ambiguous = false;
        size = m_ftp.getFileSizeByName64Utf8(name.getUtf8(), &log, &ambiguous);
        if (size >= 0) {
            if (verbose)
                log.LogInfo("Size information is already cached.");
            return size;
        }
        // No SIZE for it either: the path names none of those entries.
        if (ambiguous)
            return -1;
    }
    if (m_ftp.m_hasSize) {
        if (verbose)
            log.LogInfo(fresh ? "Getting size via SIZE command" : "Getting size via SIZE command.");
        StringBuffer reply;
        LogNull quietLog;
        if (m_ftp.sizeCmd(name.getUtf8(), true, reply, verbose ? log : static_cast<LogBase&>(quietLog), pm)) {
            reply.trim2();
            const char* p = reply.getString();
            bool digits = *p != 0;
            int64_t v = 0;
            for (; *p && digits; ++p) {
                if (*p < '0' || *p > '9' || v > (INT64_MAX - 9) / 10)
                    digits = false;
                else
                    v = v * 10 + (*p - '0');
            }
            size = digits ? v : -1;
        }
    }
    else {
        if (verbose)
            log.LogInfo(fresh ? "Fetching directory listing for file size information."
                              : "Fetching directory listing for file size information..");
        viaListing = true;
    }
    if (viaListing) {
        StringBuffer saved;
        saved.append(m_ftp.m_listPattern);
        m_ftp.put_ListPatternUtf8("*");
        if (ensureDirCache(false, true, pm, log))
            size = m_ftp.getFileSizeByName64Utf8(name.getUtf8(), &log);
        m_ftp.put_ListPatternUtf8(saved.getString());
    }
    if (!m_ftp.hasControlSocket())
        sp.m_connectionClosed = true;
    if (pm && pm->get_Aborted())
        sp.m_aborted = true;
    return size;
}

bool ClsFtp2::autoGetSizeForProgress(XString& remotePath, ProgressMonitor* pm, LogBase& log)
{
    if (m_ftp.m_restartNext || !m_autoGetSizeForProgress)
        return true;
    LogContextExitor ctx(log, "autoGetSizeForProgress");
    if (log.m_verbose)
        log.LogDataLong("AutoGetSizeForProgress", 1);
    SocketParams sp(pm);
    int64_t size = getSize64ByName(remotePath, sp, log);
    if (size < 0) {
        log.LogInfo("Could not get size by name.");
        // Only a lost connection or an abort stops the download.
        return !sp.hasAnyError();
    }
    if (log.m_verbose)
        log.LogDataInt64("remoteFileSize", size);
    m_ftp.m_progressMonSize64 = size;
    return true;
}

namespace {

void logNameAndCharset(ClsFtp2& c, const char* tag, XString& name, LogBase& log)
{
    log.LogDataX(tag, name);
    XString cs;
    c.get_CommandCharset(cs);
    log.LogDataX("commandCharset", cs);
}

}  // namespace

long long ClsFtp2::GetSizeByName64(XString& name, ProgressEvent* ev)
{
    return ftpMethodR<long long>("GetSizeByName64", true, -1, [&](LogBase& log) -> long long {
        logNameAndCharset(*this, "filePath", name, log);
        VN_FTP_PM;
        SocketParams sp(pmp.getPm());
        int64_t n = getSize64ByName(name, sp, log);
        log.LogDataInt64("sizeInBytes", n);
        logSuccessFailure(n != -1);
        return n;
    });
}

int ClsFtp2::GetSizeByName(XString& name, ProgressEvent* ev)
{
    return ftpMethodR<int>("GetSizeByName", true, -1, [&](LogBase& log) {
        logNameAndCharset(*this, "fileName", name, log);
        VN_FTP_PM;
        SocketParams sp(pmp.getPm());
        int n = size32(getSize64ByName(name, sp, log), log);
        log.LogDataLong("sizeInBytes", n);
        logSuccessFailure(n != -1);
        return n;
    });
}

bool ClsFtp2::GetSizeStrByName(XString& name, XString& out, ProgressEvent* ev)
{
    return ftpMethod("GetSizeStrByName", true, false, [&](LogBase& log) {
        logNameAndCharset(*this, "fileName", name, log);
        out.clear();
        VN_FTP_PM;
        SocketParams sp(pmp.getPm());
        int64_t n = getSize64ByName(name, sp, log);
        if (n < 0)
            return false;
        out.appendInt64(n);
        return true;
    });
}

// ---------------------------------------------------------------- listings as text and XML

bool ClsFtp2::GetTextDirListing(XString& pattern, XString& out, ProgressEvent* ev)
{
    return ftpMethod("GetTextDirListing", true, true, [&](LogBase& log) {
        log.LogDataSb("dirListingCharset", m_ftp.m_dirListingCharset);
        out.clear();
        checkHttpProxyPassive(log);
        logProgressState(ev, log);
        VN_FTP_PM;
        StringBuffer text;
        bool ok = m_ftp.getDirectoryAsTextUtf8(pattern.getUtf8(), text, *this, false, log, pmp.getPm());
        out.setFromSbUtf8(text);
        if (ok && log.m_verbose)
            log.LogDataQP_sb("textListingQP", text);
        return ok;
    });
}

bool ClsFtp2::GetXmlDirListing(XString& pattern, XString& out, ProgressEvent* ev)
{
    return ftpMethod("GetXmlDirListing", true, true, [&](LogBase& log) {
        log.LogDataSb("dirListingCharset", m_ftp.m_dirListingCharset);
        log.LogDataX("pattern", pattern);
        out.clear();
        checkHttpProxyPassive(log);
        logProgressState(ev, log);
        VN_FTP_PM;
        StringBuffer xml;
        bool ok = m_ftp.getDirectoryAsXml(pattern.getUtf8(), xml, *this, false, log, pmp.getPm());
        out.setFromSbUtf8(xml);
        if (ok && log.m_verbose)
            log.LogDataQP_sb("xmlListingQP", xml);
        return ok;
    });
}

bool ClsFtp2::NlstXml(XString& pattern, XString& out, ProgressEvent* ev)
{
    return ftpMethod("NlstXml", true, true, [&](LogBase& log) {
        out.clear();
        checkHttpProxyPassive(log);
        logProgressState(ev, log);
        VN_FTP_PM;
        StringBuffer xml;
        if (!m_ftp.nlstXml(pattern.getUtf8(), xml, *this, false, log, pmp.getPm()))
            return false;
        out.setFromSbUtf8(xml);
        if (log.m_verbose)
            log.LogDataQP_sb("xmlListingQP", xml);
        return true;
    });
}
