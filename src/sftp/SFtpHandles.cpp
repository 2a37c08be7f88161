// Remote file handles: SSH_FXP_OPEN with its access and disposition keywords
// mapped to each protocol version, the retries for server quirks and
// relative paths, SSH_FXP_CLOSE, the handle table and its queries, and Add64.
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>

#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/FileDataSource.h"
#include "io/VornFileTime.h"
#include "sftp/ClsSFtp.h"
#include "ssh/SshMessage.h"
#include "ssh/SshTransport.h"

namespace {

bool has(const StringBuffer& text, const char* word)
{
    return text.containsSubstringNoCase(word);
}

// "appendData" as a word of its own, not the start of "appendDataAtomic".
bool hasAppendDataWord(const StringBuffer& text)
{
    const char* s = text.getString();
    const char* w = "appenddata";
    for (unsigned i = 0; s[i]; ++i) {
        unsigned j = 0;
        while (w[j] && s[i + j] && (s[i + j] | 0x20) == w[j])
            ++j;
        if (w[j])
            continue;
        char before = i ? s[i - 1] : ' ';
        char after = s[i + j];
        bool wordBefore = (before | 0x20) >= 'a' && (before | 0x20) <= 'z';
        bool wordAfter = ((after | 0x20) >= 'a' && (after | 0x20) <= 'z') || (after >= '0' && after <= '9');
        if (!wordBefore && !wordAfter)
            return true;
    }
    return false;
}

}  // namespace

bool ClsSFtp::handleToBytes(XString& handle, DataBuffer& out)
{
    out.clear();
    StringBuffer h(handle.getUtf8());
    h.trim2();
    return out.appendEncoded(h.getString(), "hex");
}

void ClsSFtp::packFilename(XString& path, DataBuffer& out)
{
    StringBuffer cs(m_filenameCharset.getUtf8());
    SshMessage::pack_filename(path, cs, out);
}

void ClsSFtp::packHandleOrFilename(XString& text, bool isHandle, DataBuffer& out)
{
    if (isHandle) {
        DataBuffer bytes;
        handleToBytes(text, bytes);
        SshMessage::pack_db(bytes, out);
    }
    else {
        SshMessage::pack_string(text.getUtf8(), out);
    }
}

SftpLastRead* ClsSFtp::lastReadRecord(XString& handle)
{
    return static_cast<SftpLastRead*>(m_handleMap.hashLookup(handle.getUtf8()));
}

bool ClsSFtp::packAttrs(XString* localPath, DataBuffer& out, LogBase& log)
{
    if (!localPath || localPath->isEmpty()) {
        SshMessage::pack_uint32(0, out);
        if (m_protocolVersion >= 4)
            out.appendChar(1);
        return true;
    }
    FileDataSource src;
    if (!src.openDataSourceFile(*localPath, log))
        return false;
    VornFileTime created, accessed, modified;
    if (!src.getFileTime(created, accessed, modified))
        return false;
    uint32_t at = accessed.toUnixTime32(), ct = created.toUnixTime32(), mt = modified.toUnixTime32();
    if (m_protocolVersion < 4) {
        SshMessage::pack_uint32(0x8, out);
        SshMessage::pack_uint32(at, out);
        SshMessage::pack_uint32(mt, out);
    }
    else if (m_protocolVersion == 4) {
        SshMessage::pack_uint32(0x38, out);
        out.appendChar(1);
        SshMessage::pack_int64(at, out);
        SshMessage::pack_int64(ct, out);
        SshMessage::pack_int64(mt, out);
    }
    else {
        SshMessage::pack_uint32(0x338, out);
        out.appendChar(1);
        uint32_t times[3] = { at, ct, mt };
        for (uint32_t t : times) {
            SshMessage::pack_int64(t, out);
            SshMessage::pack_uint32(0, out);
        }
        unsigned mode = 0;
        uint32_t bits = 0;
        if (src.getUnixModePerms(mode, log) && (mode & 0222) == 0)
            bits |= 0x1;  // read-only
        SshMessage::pack_uint32(bits, out);
        if (m_protocolVersion >= 6)
            SshMessage::pack_uint32(0x75, out);
    }
    return true;
}

bool ClsSFtp::openFileInner(bool quiet, XString& path, const char* access, const char* disposition,
                            XString& outHandle, LogBase& log, ProgressMonitor* pm, XString* attrSource,
                            unsigned& statusCode, StringBuffer& statusMessage)
{
    statusCode = 0;
    statusMessage.clear();
    outHandle.clear();
    bool detail = !quiet || log.m_verbose;
    XString usePath;
    usePath.copyFromX(path);
    if (m_transport && (m_transport->isBitvise() || m_transport->isWeOnlyDo())) {
        StringBuffer p(path.getUtf8());
        p.trim2();
        const char* s = p.getString();
        if (p.getSize() >= 4 && s[1] == ':' && (s[2] == '/' || s[2] == '\\')) {
            StringBuffer r("/");
            r.appendChar(s[0]);
            r.append(s + 2);
            usePath.setFromSbUtf8(r);
            log.LogDataX("UpdatedFilename", usePath);
        }
    }
    StringBuffer acc(access ? access : ""), disp(disposition ? disposition : "");
    if (has(disp, "readOnly") || has(disp, "writeOnly") || has(disp, "readWrite")) {
        log.LogInfo("Looks like the access and disposition args were passed in the wrong order...");
        StringBuffer t(acc);
        acc.setString(disp);
        disp.setString(t);
    }
    if (detail) {
        log.LogDataX("remotePath", usePath);
        log.LogDataSb("access", acc);
        log.LogDataSb("createDisposition", disp);
    }
    uint32_t desired, v3Flags;
    if (has(acc, "readOnly")) {
        desired = 0x81;
        v3Flags = 0x1;
    }
    else if (has(acc, "writeOnly")) {
        desired = 0x102;
        v3Flags = 0x2;
    }
    else {
        desired = 0x183;
        v3Flags = 0x3;
    }
    uint32_t flags = 0;
    if (has(disp, "createNew")) {
        flags = 0;
        v3Flags |= 0x28;
    }
    else if (has(disp, "createTruncate")) {
        flags = 1;
        v3Flags |= 0x18;
    }
    else if (has(disp, "openExisting")) {
        flags = 2;
    }
    else if (has(disp, "openOrCreate")) {
        flags = 3;
        v3Flags |= 0x8;
    }
    else if (has(disp, "truncateExisting")) {
        flags = 4;
        v3Flags |= 0x10;
    }
    if (hasAppendDataWord(disp)) {
        flags |= 0x8;
        v3Flags |= 0x6;
    }
    static const struct {
        const char* word;
        uint32_t bit;
    } kExtra[] = { { "appendDataAtomic", 0x10 }, { "textMode", 0x20 },        { "blockRead", 0x40 },
                   { "blockWrite", 0x80 },        { "blockDelete", 0x100 },    { "blockAdvisory", 0x200 },
                   { "noFollow", 0x400 },         { "deleteOnClose", 0x800 },  { "accessAuditAlarmInfo", 0x1000 },
                   { "accessBackup", 0x2000 },    { "backupStream", 0x4000 },  { "overrideOwner", 0x8000 } };
    for (const auto& e : kExtra)
        if (has(disp, e.word))
            flags |= e.bit;

    DataBuffer payload;
    packFilename(usePath, payload);
    if (m_protocolVersion <= 4) {
        SshMessage::pack_uint32(v3Flags, payload);
        if (detail)
            log.LogHex("v3Flags", v3Flags);
    }
    else {
        SshMessage::pack_uint32(desired, payload);
        SshMessage::pack_uint32(flags, payload);
        if (detail) {
            log.LogHex("access", desired);
            log.LogHex("flags", flags);
        }
    }
    DataBuffer attrs;
    if (!packAttrs(attrSource, attrs, log)) {
        // A local file that cannot be examined gives empty attributes.
        attrs.clear();
        packAttrs(nullptr, attrs, log);
    }
    payload.append(attrs);
    unsigned id = 0;
    if (!sendPacket(FXP_OPEN, payload, id, pm, log)) {
        log.LogError("Failed to send SSH_FXP_OPEN message.");
        return false;
    }
    if (detail)
        log.LogInfo("Sent FXP_OPEN");
    for (;;) {
        DataBuffer packet;
        unsigned type = 0;
        if (!readReply(id, packet, type, pm, log)) {
            log.LogError("Failed to receive response to FXP_OPEN");
            return false;
        }
        if (type == FXP_STATUS) {
            logStatusResponse2("FXP_OPEN", packet, 5, log);
            getStatusInfo(packet, statusCode, statusMessage);
            if (statusCode != 0)
                return false;
            log.LogInfo("Received OK status.  Continuing to read for FXP_HANDLE response...");
            continue;
        }
        if (type != FXP_HANDLE) {
            log.LogError("Unexpected response to FXP_OPEN");
            log.LogDataLong("packetType", (long)type);
            return false;
        }
        outHandle.clear();
        if (!registerHandle(packet, nullptr, detail, outHandle, log))
            return false;
        return true;
    }
}

bool ClsSFtp::registerHandle(const DataBuffer& reply, XString* dirPath, bool detail, XString& outHandle,
                             LogBase& log)
{
    unsigned off = 9;
    DataBuffer hbytes;
    if (!SshMessage::parseBinaryString(reply, off, hbytes, log)) {
        log.LogError("Failed to parse HANDLE message.");
        return false;
    }
    StringBuffer hex;
    hbytes.toHexString(hex);
    if (detail)
        log.LogDataSb("handle", hex);
    SftpLastRead* rec = SftpLastRead::createNewObject();
    if (rec) {
        if (dirPath)
            rec->m_path.copyFromX(*dirPath);
        m_handleMap.hashDelete(hex.getString());
        m_handleMap.hashInsert(hex.getString(), rec);
    }
    outHandle.appendSbUtf8(hex);
    return true;
}

bool ClsSFtp::openRemoteSFtpFile(bool quiet, XString& path, const char* access, const char* disposition,
                                 XString& outHandle, LogBase& log, ProgressMonitor* pm, XString* attrSource,
                                 unsigned& statusCode, XString& pathUsed)
{
    LogContextExitor ctx(log, "sftpOpenFile");
    pathUsed.copyFromX(path);
    statusCode = 0;
    StringBuffer msg;
    if (openFileInner(quiet, path, access, disposition, outHandle, log, pm, m_noAttrsOnOpen ? nullptr : attrSource,
                      statusCode, msg))
        return true;
    if (!m_noAttrsOnOpen && m_transport && msg.containsSubstringNoCase("denied") && serverVersionContains("mod_sftp")) {
        if (openFileInner(quiet, path, access, disposition, outHandle, log, pm, nullptr, statusCode, msg)) {
            m_noAttrsOnOpen = true;
            return true;
        }
    }
    XString rp;
    if (m_transport &&
        (msg.containsSubstringNoCase("not found") || msg.containsSubstringNoCase("denied") ||
         msg.containsSubstringNoCase("No such file")) &&
        relativeRetryPath(path, rp, log)) {
        pathUsed.copyFromX(rp);
        return openFileInner(quiet, rp, access, disposition, outHandle, log, pm, attrSource, statusCode, msg);
    }
    return false;
}

bool ClsSFtp::relativeRetryPath(XString& path, XString& out, LogBase& log)
{
    // Only a relative path is retried, as "./" and the path: the same file,
    // for servers that want the prefix. An absolute path with "." in front
    // would name another file (and an upload would land there).
    StringBuffer p(path.getUtf8());
    if (p.beginsWith("./") || p.beginsWith("/"))
        return false;
    StringBuffer retry("./");
    retry.append(p);
    out.setFromSbUtf8(retry);
    log.LogDataX("retryFilepath", out);
    return true;
}

bool ClsSFtp::OpenFile(XString& remotePath, XString& access, XString& createDisposition, XString& outHandle,
                       ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("OpenFile");
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    unsigned status = 0;
    XString used;
    bool ok = openRemoteSFtpFile(false, remotePath, access.getAnsi(), createDisposition.getAnsi(), outHandle, log,
                                 pm.getPm(), nullptr, status, used);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsSFtp::closeHandle(bool quiet, XString& handle, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "sftpCloseHandle");
    bool detail = !quiet || log.m_verbose;
    if (detail)
        log.LogDataX("handle", handle);
    DataBuffer payload, bytes;
    handleToBytes(handle, bytes);
    SshMessage::pack_db(bytes, payload);
    unsigned id = 0;
    if (!sendPacket(FXP_CLOSE, payload, id, pm, log))
        return false;
    if (detail)
        log.LogInfo("Sent FXP_CLOSE");
    m_handleMap.hashDelete(handle.getUtf8());
    DataBuffer packet;
    unsigned type = 0;
    if (!readReply(id, packet, type, pm, log)) {
        log.LogError("Failed to receive response to FXP_CLOSE");
        return false;
    }
    if (type == FXP_STATUS) {
        if (detail)
            logStatusResponse2("FXP_CLOSE", packet, 5, log);
        unsigned code = 0;
        StringBuffer msg;
        unsigned off = 9;
        if (!SshMessage::parseUint32(packet, off, code)) {
            log.LogError("Failed to parse CLOSE response.");
            return false;
        }
        if (code == 0)
            return true;
        log.LogError("Received a failed status response.");
        return false;
    }
    log.LogError("Unexpected response to FXP_CLOSE");
    log.LogData("packetType", msgName((int)type));
    return false;
}

bool ClsSFtp::CloseHandle(XString& handle, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("CloseHandle");
    LogBase& log = m_log;
    if (!checkChannelAndInit(log))
        return false;
    log.LogDataX("handle", handle);
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    bool ok = closeHandle(false, handle, pm.getPm(), log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsSFtp::Eof(XString& handle)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "Eof");
    m_log.LogDataX("handle", handle);
    SftpLastRead* r = lastReadRecord(handle);
    if (!r) {
        m_log.LogError("Handle is invalid.");
        return true;
    }
    return r->m_eof;
}

bool ClsSFtp::LastReadFailed(XString& handle)
{
    CritSecExitor lock(this);
    SftpLastRead* r = lastReadRecord(handle);
    return r ? r->m_lastReadFailed : true;
}

int ClsSFtp::LastReadNumBytes(XString& handle)
{
    CritSecExitor lock(this);
    SftpLastRead* r = lastReadRecord(handle);
    return r ? (int)(uint32_t)r->m_lastNumBytes : 0;
}

bool ClsSFtp::Add64(XString& a, XString& b, XString& outSum)
{
    LogContextExitor ctx(m_log, "Add64");
    errno = 0;
    long long x = std::strtoll(a.getUtf8(), nullptr, 10);
    long long y = std::strtoll(b.getUtf8(), nullptr, 10);
    unsigned long long sum = (unsigned long long)x + (unsigned long long)y;
    StringBuffer s;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", (long long)sum);
    outSum.appendUtf8(buf);
    return true;
}
