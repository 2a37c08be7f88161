// Directory listings (LIST, NLST and MLSD of RFC 959 and RFC 3659) over a
// data connection, their bytes turned into UTF-8 text, cut into lines and
// handed to the parser of the dialect the detectors recognise; the cache of
// the parsed entries with its freshness flag; what the getters read out of
// it; and the text, "<remoteDir>" and "<nlst>" renderings.
#include "ftp/Ftp2.h"

#include <cstdio>
#include <cstring>

#include "compress/VornDeflate.h"
#include "core/ExtPtrArraySb.h"
#include "core/Psdk.h"
#include "core/RefCountedObject.h"
#include "encoding/EncodingConvert.h"
#include "encoding/Utf.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "ftp/FtpEdiParser.h"
#include "ftp/FtpListParser.h"
#include "ftp/FtpMainframeParser.h"
#include "io/OutputDataBuffer.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"
#include "io/vnFileInfo.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "tls/clsTls.h"

namespace {

// Reads per receive of a listing.
constexpr uint32_t kListReadSize = 4096;

void closeData(RefCountedObjectOwner& owner)
{
    if (Socket2* s = static_cast<Socket2*>(owner.m_obj))
        s->sockCloseNoLogging(true, false, 100, nullptr);
}

void splitAtLf(const StringBuffer& text, ExtPtrArraySb& lines)
{
    Ftp2::splitLines(text.getString(), text.getSize(), lines);
}

// A listing of this argument names the entries of the current directory
// by their bare names: the whole directory, or a pattern without "/". A
// plain name may be a directory, whose entries the listing would give.
bool namesCurrentDir(const char* arg)
{
    if (!arg || !*arg || std::strcmp(arg, ".") == 0)
        return true;
    return std::strchr(arg, '/') == nullptr && (std::strchr(arg, '*') || std::strchr(arg, '?'));
}

const vnFileInfo* timeOf(const vnFileInfo* e, int which, const VornFileTime*& t)
{
    t = nullptr;
    if (!e)
        return nullptr;
    t = which == 1 ? &e->created : which == 2 ? &e->lastAccessed : &e->lastModified;
    return e;
}

// "&" and "<" escaped, nothing else: the byte form of "<remoteDir>".
void appendXmlText(const StringBuffer& s, StringBuffer& out)
{
    const char* p = s.getString();
    for (unsigned i = 0; i < s.getSize(); ++i) {
        if (p[i] == '&')
            out.append("&amp;");
        else if (p[i] == '<')
            out.append("&lt;");
        else
            out.appendChar(p[i]);
    }
}

}  // namespace

// ---------------------------------------------------------------- fetching

void Ftp2::splitLines(const char* p, unsigned n, ExtPtrArraySb& lines)
{
    // An empty listing's buffer may hold no memory at all.
    const char* end = p ? p + n : p;
    for (;;) {
        const char* lf = p < end ? static_cast<const char*>(std::memchr(p, '\n', (size_t)(end - p))) : nullptr;
        StringBuffer* line = StringBuffer::createNewSB();
        if (!line)
            return;
        if (p < end)
            line->appendN(p, (unsigned)((lf ? lf : end) - p));
        lines.appendSb(line);
        if (!lf)
            return;
        p = lf + 1;
    }
}

void Ftp2::chooseListCommand(StringBuffer& out) const { out.append(m_preferNlst ? "NLST" : "LIST"); }

void Ftp2::clearDirCache()
{
    m_dirCacheFresh = false;
    m_dirEntriesHere = false;
    m_lastListingText.clear();
    m_dir.clearEntries();
}

bool Ftp2::fetchDirListing(const char* pattern, bool allowMlsd, _clsTls& tls, bool quiet, LogBase& log,
                           ProgressMonitor* pm, StringBuffer& outText)
{
    LogContextExitor ctx(log, "fetchDirListing");
    bool show = quietRule(quiet, log);
    if (!quiet)
        log.LogData("pattern", pattern ? pattern : "");

    StringBuffer arg;
    arg.append(pattern ? pattern : "");
    while (arg.replaceAllOccurances("**", "*") > 0) {
    }
    arg.trim2();
    if (arg.equals("*") && (m_greeting.containsSubstring("tnftpd") || m_systReply.containsSubstring("tnftpd")))
        arg.setString(".");
    if (!quiet)
        log.LogDataLong("supportsMLSD", m_hasMlsd ? 1 : 0);

    StringBuffer cmd;
    if (m_hasMlsd && allowMlsd)
        cmd.append("MLSD");
    else
        chooseListCommand(cmd);
    if (arg.beginsWith("/"))
        log.LogInfo("Hint: It may be necessary to omit the leading / character in the pattern...");

    if (m_systIsBsd44) {
        // Such a server is asked for the whole directory; the Unix parser
        // applies ListPattern itself.
        arg.clear();
    }
    else if (arg.containsChar('*')) {
        if (arg.equals("*") || arg.equals("*.*"))
            arg.clear();
        else {
            if (show)
                log.LogInfo("MLSD is only used for full directory listings.  Using LIST instead...");
            cmd.clear();
            chooseListCommand(cmd);
        }
    }
    cmd.trim2();
    return fetchDirListing2(cmd.getString(), arg.getString(), tls, quiet, log, pm, outText);
}

bool Ftp2::fetchDirListing2(const char* cmd, const char* arg, _clsTls& tls, bool quiet, LogBase& log,
                            ProgressMonitor* pm, StringBuffer& outText)
{
    LogContextExitor ctx(log, "fetchDirListing2");
    bool show = quietRule(quiet, log);
    SocketParams sp(pm);
    clearDirCache();

    if (!m_typeIsBinary && !setTransferMode(true, false, log, pm))
        return false;
    bool protect = false;
    if (!checkSendPbszProtp(quiet, sp, log, protect))
        return false;
    uint32_t start = Psdk::getTickCount();
    outText.clear();

    RefCountedObjectOwner owner;
    bool accessDenied = false;
    if (!setupDataConnection(quiet, tls, owner, accessDenied, sp, log)) {
        log.LogError("Failed to setup data connection for dir listing.");
        if (!sp.m_aborted && !(pm && pm->get_Aborted()))
            readRepliesAfterFailedDataConn(quiet, sp, log);
        return false;
    }
    if (!sendCommandUtf8(cmd, (arg && *arg) ? arg : nullptr, quiet, sp, log)) {
        closeData(owner);
        return false;
    }
    ListingKind parser = kListLines;
    if (std::strncmp(cmd, "MLSD", 4) == 0)
        parser = kMlsdLines;
    else if (std::strncmp(cmd, "NLST", 4) == 0)
        parser = kNlstLines;

    bool errQuiet = false, gotPre = false, gotFinal = false;
    int status = 0;
    StringBuffer reply;
    if (!completeDataConnection(quiet, tls, owner, errQuiet, gotPre, gotFinal, status, reply, sp, log)) {
        closeData(owner);
        return false;
    }
    if (!(gotPre || gotFinal) && !readCommandResponse(quiet, status, reply, sp, log)) {
        closeData(owner);
        return false;
    }
    if (status == 550) {
        // An empty directory, or nothing matching the argument.
        closeData(owner);
        m_dirCacheFresh = true;
        m_dirEntriesHere = namesCurrentDir(arg);
        return true;
    }
    if (status < 100 || status > 199) {
        closeData(owner);
        return false;
    }
    Socket2* data = static_cast<Socket2*>(owner.m_obj);
    if (protect && !convertDataConnToSsl(quiet, tls, *data, sp, log)) {
        closeData(owner);
        return false;
    }
    if (m_keepLog) {
        m_sessionLog.append("\r\n(DirListingCharset: ");
        m_sessionLog.append(m_dirListingCharset);
        m_sessionLog.append(")\r\n");
    }

    DataBuffer bytes;
    bool outputFailed = false;
    {
        LogContextExitor rctx(log, "readFtpDataChannel");
        OutputDataBuffer sink(&bytes);
        uint32_t rate = 0;
        int64_t total = 0;
        sp.initFlags();
        data->receiveToOutput(sink, kListReadSize, m_receiveTimeoutMs, nullptr, sp, outputFailed, rate, total, log);
        if (sink.getFailed())
            outputFailed = true;
        if (show)
            log.LogDataLong("dirListSize", (long)bytes.getSize());
    }
    if (outputFailed) {
        log.LogError("LIST output failed.");
        closeData(owner);
        return false;
    }
    if (sp.m_aborted || (pm && pm->get_Aborted())) {
        log.LogError("LIST aborted by application.");
        closeData(owner);
        return false;
    }
    if (sp.m_fatalError)
        log.LogInfo("LIST read fatal error");
    if (sp.m_timedOut)
        log.LogInfo("LIST read timeout");
    if (m_keepLog) {
        char line[64];
        std::snprintf(line, sizeof(line), "listing size = %d\r\n", (int)bytes.getSize());
        m_sessionLog.append(line);
    }

    if (m_modeZActive) {
        if (show) {
            log.LogInfo("Received a MODE Z compressed directory listing.");
            log.LogDataLong("CompressedSize", (long)bytes.getSize());
        }
        if (m_keepLog)
            m_sessionLog.append("Received a MODE Z compressed directory listing.\r\n");
        DataBuffer inflated;
        if (!VornDeflate::inflateDb(true, bytes, inflated, false, nullptr, log)) {
            log.LogError("Decompress directory listing failed.");
            closeData(owner);
            return false;
        }
        bytes.takeData(inflated);
    }
    bytes.replaceChar(0, ' ');
    if (log.m_verbose)
        log.LogDataQP2("rawListingQP", bytes.getData2(), bytes.getSize());
    readListing(parser, bytes, quiet, log, outText);
    m_lastListingText.append(outText);
    if (m_keepLog)
        m_sessionLog.append(outText);
    closeData(owner);

    SocketParams fsp(pm);
    int finalStatus = 0;
    StringBuffer finalReply;
    if (!readCommandResponse(quiet, finalStatus, finalReply, fsp, log)) {
        log.LogError("Failed to read control channel final reply.");
        if (finalReply.getSize())
            log.LogDataSb("ftpReply", finalReply);
        if (show)
            log.LogElapsedMs("ListTimeMS", start);
        return false;
    }
    if (finalStatus < 200 || finalStatus > 299) {
        log.LogError("Final reply indicates an error.");
        log.LogDataSb("ftpReply", finalReply);
        log.LogDataLong("statusCode2", finalStatus);
        return false;
    }
    m_dirCacheFresh = true;
    m_dirEntriesHere = namesCurrentDir(arg);
    if (show)
        log.LogElapsedMs("ListTimeMS", start);
    return true;
}

int Ftp2::listingCodePage() const
{
    if (m_dirListingCharset.equalsIgnoreCase("utf-8"))
        return 65001;
    if (m_dirListingCharset.equalsIgnoreCase("ansi"))
        return (int)Psdk::getAnsiCodePage();
    _vnCharset cs;
    if (!cs.setByName(m_dirListingCharset.getString()) || cs.getCodePage() <= 0)
        return 65001;
    return cs.getCodePage();
}

unsigned Ftp2::listingBytesToUtf8(DataBuffer& bytes, StringBuffer& out)
{
    int cp = listingCodePage();
    unsigned replaced = 0;
    const unsigned char* p = bytes.getData2();
    unsigned n = bytes.getSize();
    if (n == 0)
        return 0;
    if (cp == 65001) {
        // Composed or not, as listed: a decomposed "e" + U+0301 is another
        // file than a composed "é".
        Utf::appendUtf8Replacing(p, n, out, &replaced);
        return replaced;
    }
    DataBuffer utf8;
    EncodingConvert conv;
    conv.setReplaceInvalid(true);
    LogNull nolog;
    conv.EncConvert(cp, 65001, p, n, utf8, nolog);
    out.appendN(reinterpret_cast<const char*>(utf8.getData2()), utf8.getSize());
    return conv.numReplaced();
}

void Ftp2::readListing(ListingKind kind, DataBuffer& bytes, bool quiet, LogBase& log, StringBuffer& outText)
{
    int cp = listingCodePage();
    unsigned replaced = listingBytesToUtf8(bytes, outText);
    ExtPtrArraySb lines;
    lines.m_ownsObjects = true;
    // UTF-8 names are read from the bytes themselves; other charsets from
    // the text, their bytes found again afterwards.
    if (cp == 65001)
        splitLines(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize(), lines);
    else
        splitAtLf(outText, lines);
    int dialect = parseLines(kind, m_dir, lines, quiet, log);
    // MLSD and NLST listings leave the LIST dialect as it was.
    if (kind == kListLines)
        m_listingDialect = dialect < 0 ? 0 : dialect;
    keepListedNames(kind, bytes, cp, replaced);
}

int Ftp2::parseLines(ListingKind kind, FtpDirEntries& dir, ExtPtrArraySb& lines, bool quiet, LogBase& log)
{
    bool show = quietRule(quiet, log);
    if (kind == kMlsdLines) {
        if (show) {
            log.LogInfo("parsing MLSD listing...");
            log.LogDataLong("NumDirListingLines", lines.getSize());
        }
        FtpListParser::parseMlsdEntries(dir, lines, log);
        return 0;
    }
    if (kind == kNlstLines) {
        FtpListParser::parseNlstEntries(dir, lines, log);
        return 0;
    }
    return parseListLines(dir, lines, m_listPattern, m_systIsBsd44, show, log, false);
}

bool Ftp2::checkDirCache(bool allowMlsd, _clsTls& tls, bool quiet, ProgressMonitor* pm, LogBase& log,
                         StringBuffer& scratch)
{
    if (m_dirCacheFresh)
        return true;
    if (log.m_verbose)
        log.LogInfo("FTP directory cache not fresh.  Fetching dir listing...");
    StringBuffer pattern;
    pattern.append(m_listPattern);
    return fetchDirListing(pattern.getString(), allowMlsd, tls, quiet, log, pm, scratch);
}

// ---------------------------------------------------------------- dialects

bool Ftp2::isTypeUnix(ExtPtrArraySb& lines)
{
    auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    int n = lines.getSize();
    for (int i = 0; i < n; ++i) {
        StringBuffer* line = lines.sbAt(i);
        if (!line || line->getSize() < 12)
            continue;
        // Looked at trimmed, left as it is: a Unix name keeps the blanks at
        // its end.
        const char* p = line->getString();
        const char* end = p + line->getSize();
        while (p < end && white(*p))
            ++p;
        while (end > p && white(end[-1]))
            --end;
        if (end - p < 11)
            continue;
        // The mode's eleventh byte: a blank, or an ACL's "+" or an SELinux
        // context's "." after the ten.
        if (p[10] != ' ' && p[10] != '+' && p[10] != '.')
            continue;
        if (!std::strchr("-bcdlps", p[0]) || p[0] == 0)
            continue;
        bool modeOk = true;
        for (int k = 1; k <= 8 && modeOk; ++k)
            modeOk = p[k] != 0 && std::strchr("-ARSTrswx", p[k]) != nullptr;
        if (modeOk)
            return true;
    }
    // Not Unix: the dialects tried after it read these lines trimmed.
    for (int i = 0; i < n; ++i) {
        StringBuffer* line = lines.sbAt(i);
        if (line && line->getSize() >= 12)
            line->trim2();
    }
    return false;
}

bool Ftp2::isType1(ExtPtrArraySb& lines)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    int n = lines.getSize();
    for (int i = 0; i < n; ++i) {
        StringBuffer* line = lines.sbAt(i);
        if (!line || line->getSize() < 12)
            continue;
        const char* p = line->getString();
        if (!(digit(p[0]) && digit(p[1]) && p[2] == '-' && digit(p[3]) && digit(p[4]) && p[5] == '-'))
            return false;
    }
    return true;
}

namespace {

// The LIST dialects after Unix and MS-DOS, in the order their detectors
// are tried; code is what listingDialect keeps. From Connect:Enterprise on
// the dialect's line is logged before and after its parser runs.
struct LaterDialect {
    int code;
    const char* info;
    bool infoTwice;
    bool (*detect)(ExtPtrArraySb&, LogBase&);
    void (*parse)(FtpDirEntries&, ExtPtrArraySb&, LogBase&, bool);
};

const LaterDialect kLaterDialects[] = {
    {3, "OpenVMS directory listing", false, FtpMainframeParser::isType_openVms,
     FtpMainframeParser::populateFromOpenVMS},
    {2, "Netware directory listing", false, FtpMainframeParser::isType_netware,
     FtpMainframeParser::populateFromNetware},
    {4, "Connect:Enterprise EDI directory listing", true, FtpEdiParser::isTypeConnectEnterprise,
     FtpEdiParser::populateFromConnectEnterprise},
    {5, "EDI directory listing", true, FtpEdiParser::isType_EDI, FtpEdiParser::populateFromEdi},
    {8, "MVS directory listing", true, FtpMainframeParser::isType_MVS, FtpMainframeParser::populateFromMvs},
    {12, "MVS z/OS directory listing", true, FtpMainframeParser::isType_MVS_Z_OS,
     FtpMainframeParser::populateFromMvs_Z_OS},
    {7, "GXS directory listing", true, FtpEdiParser::isType_gxs, FtpEdiParser::populateFromGxs},
    {6, "AS/400 directory listing", true, FtpMainframeParser::isType_as400, FtpMainframeParser::populateFromAs400},
    {10, "U1 directory listing", true, FtpEdiParser::isType_u1, FtpEdiParser::populateFromU1},
    {9, "Enterprise Gateway listing", true, FtpEdiParser::isType_eGateway, FtpEdiParser::populateFromEGateway},
    {13, "CWAY directory listing", true, FtpEdiParser::isType_cway, FtpEdiParser::populateFromCway},
    {14, "NonStop Tandem directory listing", true, FtpMainframeParser::isTypeNonStopTandem,
     FtpMainframeParser::populateFromNonStopTandem},
};

}  // namespace

int Ftp2::parseListLines(FtpDirEntries& dir, ExtPtrArraySb& lines, const StringBuffer& listPattern,
                         bool systIsBsd44, bool show, LogBase& log, bool trace)
{
    if (isTypeUnix(lines)) {
        if (show)
            log.LogInfo("Unix/Linux directory listing");
        FtpListParser::populateFromUnix(dir, lines, listPattern, systIsBsd44, log, trace);
        return 0;
    }
    if (isType1(lines)) {
        if (show)
            log.LogInfo("Type 1 directory listing");
        FtpListParser::populateFromType1(dir, lines, log, trace);
        return 1;
    }
    for (const LaterDialect& d : kLaterDialects) {
        if (!d.detect(lines, log))
            continue;
        if (show)
            log.LogInfo(d.info);
        d.parse(dir, lines, log, trace);
        if (show && d.infoTwice)
            log.LogInfo(d.info);
        return d.code;
    }
    log.LogError("Unrecognized directory listing");
    return -1;
}

void Ftp2::populateDirEntries(bool quiet, ExtPtrArraySb& lines, LogBase& log, bool trace)
{
    int code = parseListLines(m_dir, lines, m_listPattern, m_systIsBsd44, quietRule(quiet, log), log, trace);
    m_listingDialect = code < 0 ? 0 : code;
}

void Ftp2::testParse(const char* textUtf8, LogBase& log)
{
    clearDirCache();
    StringBuffer text;
    text.append(textUtf8 ? textUtf8 : "");
    text.replaceAllOccurances("\r\n", "\n");
    ExtPtrArraySb lines;
    lines.m_ownsObjects = true;
    splitAtLf(text, lines);
    populateDirEntries(false, lines, log, true);
    // The caller's text stands for the bytes: names that are not UTF-8
    // show with U+FFFD.
    DataBuffer bytes;
    bytes.append(text.getString(), text.getSize());
    keepListedNames(kListLines, bytes, 65001, 0);
    m_lastListingText.append(text);
}

// ---------------------------------------------------------------- entries

namespace {

bool copyField(const vnFileInfo* e, const StringBuffer vnFileInfo::*field, StringBuffer& out)
{
    out.clear();
    if (!e)
        return false;
    out.append(e->*field);
    return true;
}

}  // namespace

bool Ftp2::getFilenameUtf8(int i, StringBuffer& out) const
{
    const vnFileInfo* e = dirEntry(i);
    if (!e)
        return false;
    out.append(e->filename);
    return true;
}

bool Ftp2::getPermType(int i, StringBuffer& out) const { return copyField(dirEntry(i), &vnFileInfo::permType, out); }

bool Ftp2::getPermissions(int i, StringBuffer& out) const
{
    return copyField(dirEntry(i), &vnFileInfo::permissions, out);
}

bool Ftp2::getOwner(int i, StringBuffer& out) const { return copyField(dirEntry(i), &vnFileInfo::owner, out); }

bool Ftp2::getGroup(int i, StringBuffer& out) const { return copyField(dirEntry(i), &vnFileInfo::group, out); }

void Ftp2::getFileSizeStr(int i, StringBuffer& out) const
{
    out.clear();
    out.appendInt64(getFileSize64(i));
}

int64_t Ftp2::getFileSize64(int i) const
{
    const vnFileInfo* e = dirEntry(i);
    return e ? e->size : 0;
}

uint32_t Ftp2::getFileSize32(int i) const { return (uint32_t)getFileSize64(i); }

int64_t Ftp2::getFileSizeByName64Utf8(const char* name, LogBase* log, bool* ambiguous) const
{
    const vnFileInfo* e = dirEntry(entryByName(name, log, ambiguous));
    return e ? e->size : -1;
}

bool Ftp2::isSymbolicLink(int i, LogBase&) const
{
    const vnFileInfo* e = dirEntry(i);
    return e && e->isSymlink;
}

bool Ftp2::isFtpDirectory(int i, bool quiet, LogBase& log, ProgressMonitor* pm)
{
    vnFileInfo* e = dirEntry(i);
    if (!e)
        return false;
    if (!e->isDirectory && !e->knownNotDir) {
        // The listing did not tell (NLST): the server answers a CWD into it,
        // sent with the entry's own bytes.
        StringBuffer name;
        name.append(e->filename);
        bool here = m_dirEntriesHere;
        bool back = true;
        {
            FtpNamedEntryScope named(*this, "", i);
            if (changeWorkingDirUtf8(name.getString(), quiet, log, pm)) {
                e->isDirectory = true;
                back = changeWorkingDirUtf8("..", quiet, log, pm);
            }
            else
                e->knownNotDir = true;
        }
        // There and back (or refused): the entries are still this directory's.
        m_dirEntriesHere = here && back;
    }
    return e->isDirectory;
}

bool Ftp2::getEntryGmtTime(int i, int which, VornFileTime& out) const
{
    const VornFileTime* t = nullptr;
    if (!timeOf(dirEntry(i), which, t))
        return false;
    out.copyFrom(const_cast<VornFileTime&>(*t));
    return true;
}

bool Ftp2::getEntryLocalSysTime(int i, int which, VornSysTime& out) const
{
    const VornFileTime* t = nullptr;
    if (!timeOf(dirEntry(i), which, t)) {
        if (which == 1)
            out.getCurrentLocal();
        return false;
    }
    t->toSystemTime_gmt(out);
    out.toLocalSysTime();
    return true;
}

bool Ftp2::getEntryLocalSysTimeByNameUtf8(const char* name, int which, VornSysTime& out, LogBase* log) const
{
    int i = entryByName(name, log);
    if (i < 0 || !dirEntry(i))
        return false;
    return getEntryLocalSysTime(i, which, out);
}

int Ftp2::findFilenameUtf8(const char* name, bool caseSensitive) const
{
    if (!name)
        return -1;
    int n = m_dir.getNumEntries();
    for (int i = 0; i < n; ++i) {
        const vnFileInfo* e = dirEntry(i);
        if (!e || e->isDirectory)
            continue;
        if (caseSensitive ? e->filename.equals(name) : e->filename.equalsIgnoreCase(name))
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------- renderings

bool Ftp2::getDirectoryAsTextUtf8(const char* pattern, StringBuffer& out, _clsTls& tls, bool quiet, LogBase& log,
                                  ProgressMonitor* pm)
{
    return fetchDirListing(pattern, false, tls, quiet, log, pm, out);
}

bool Ftp2::getDirectoryAsXml(const char* pattern, StringBuffer& out, _clsTls& tls, bool quiet, LogBase& log,
                             ProgressMonitor* pm)
{
    StringBuffer text;
    bool ok = fetchDirListing(pattern, true, tls, quiet, log, pm, text);
    out.append("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<remoteDir>\r\n");
    int n = m_dir.getNumEntries();
    for (int i = 0; i < n; ++i) {
        vnFileInfo* e = dirEntry(i);
        if (!e)
            continue;
        if (!e->isDirectory && !e->knownNotDir) {
            isFtpDirectory(i, quiet, log, pm);
            e = dirEntry(i);
            if (!e)
                continue;
        }
        if (e->isDirectory) {
            if (e->filename.equals(".") || e->filename.equals(".."))
                continue;
            out.append("  <dir>");
            appendXmlText(e->filename, out);
            out.append("</dir>\r\n");
            continue;
        }
        out.append("  <file>\r\n    <name>");
        appendXmlText(e->filename, out);
        out.append("</name>\r\n    <size>");
        out.appendInt64(e->size);
        out.append("</size>\r\n");
        VornSysTime t;
        e->lastModified.toSystemTime_gmt(t);
        t.toLocalSysTime();
        char line[200];
        std::snprintf(line, sizeof(line),
                      "    <lastModTime full=\"%04d%02d%02d-%02d%02d%02d\" m=\"%d\" d=\"%d\" y=\"%d\" hh=\"%d\" "
                      "mm=\"%d\" ss=\"%d\" />\r\n",
                      t.m_year, t.m_month, t.m_day, t.m_hour, t.m_minute, t.m_second, t.m_month, t.m_day,
                      t.m_year, t.m_hour, t.m_minute, t.m_second);
        out.append(line);
        out.append("  </file>\r\n");
    }
    out.append("</remoteDir>\r\n");
    return ok;
}

bool Ftp2::nlstXml(const char* pattern, StringBuffer& out, _clsTls& tls, bool quiet, LogBase& log,
                   ProgressMonitor* pm)
{
    StringBuffer text;
    if (!fetchDirListing2("NLST", pattern ? pattern : "", tls, quiet, log, pm, text))
        return false;
    out.append("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<nlst>\r\n");
    ExtPtrArraySb lines;
    lines.m_ownsObjects = true;
    splitAtLf(text, lines);
    for (int i = 0; i < lines.getSize(); ++i) {
        StringBuffer* line = lines.sbAt(i);
        if (!line)
            continue;
        line->trim2();
        if (line->getSize() == 0)
            continue;
        out.append("<e>");
        appendXmlText(*line, out);
        out.append("</e>\r\n");
    }
    out.append("</nlst>\r\n");
    return true;
}
