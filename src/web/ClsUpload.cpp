#include "web/ClsUpload.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <pthread.h>
#include <strings.h>

#include "compress/Gzip.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "frame/ProgressMonitorPtr.h"
#include "http/HttpRequestBuilder.h"
#include "http/HttpResponseHeader.h"
#include "http/VornUrl.h"
#include "io/FileSys.h"
#include "io/Output.h"
#include "io/OutputDataBuffer.h"
#include "io/ReadUntilMatchSrc.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "web/FormData.h"

namespace {

const char kDefaultUserAgent[] = "VornUpload/3.0 (Vorn library)";

// Keeps one reference to the connection for the upload and clears the live pointer.
struct LiveConnection {
    LiveConnection(std::atomic<Socket2*>& slot, Socket2* conn) : m_slot(slot), m_conn(conn)
    {
        m_conn->incRefCount();
        m_slot.store(conn);
    }
    ~LiveConnection()
    {
        m_slot.store(nullptr);
        m_conn->decRefCount();
    }
    LiveConnection(const LiveConnection&) = delete;
    LiveConnection& operator=(const LiveConnection&) = delete;
    std::atomic<Socket2*>& m_slot;
    Socket2* m_conn;
};

// "Basic " and the base64 of user ":" password, the working copy wiped.
void basicCredentials(XString& user, XString& password, StringBuffer& out)
{
    StringBuffer plain;
    plain.append(user.getAnsi());
    plain.appendChar(':');
    plain.append(password.getAnsi());
    out.append("Basic ");
    ContentCoding::encodeBase64_noCrLf(plain.getString(), plain.getSize(), out);
    plain.secureClear();
}

}  // namespace

ClsUpload::ClsUpload()
    : m_port(80),
      m_ssl(false),
      m_proxyPort(80),
      m_userAgent(kDefaultUserAgent),
      m_expect100(true),
      m_chunkSize(65535),
      m_pieceSize(2048),
      m_idleTimeoutMs(30000),
      m_totalUploadSize(0),
      m_numBytesSent(0),
      m_inProgress(false),
      m_success(false),
      m_responseStatus(0),
      m_liveConnection(nullptr),
      m_abortBackground(false)
{
}

ClsUpload::~ClsUpload()
{
    m_password.secureClear();
    m_proxyPassword.secureClear();
}

ClsUpload* ClsUpload::createNewCls()
{
    return new (std::nothrow) ClsUpload();
}

// ---- configuration ----

void ClsUpload::get_Hostname(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_hostname);
}

void ClsUpload::put_Hostname(XString& host)
{
    CritSecExitor lock(this);
    StringBuffer h(host.getUtf8());
    h.toLowerCase();
    h.replaceFirstOccurance("http://", "");
    h.replaceFirstOccurance("https://", "");
    h.chopAtFirstChar('/');
    // The user information of a URL given here ("user:password@") is no
    // part of the host: it would go into the Host field and the log.
    const char* at = std::strrchr(h.getString(), '@');
    if (at)
        h.removeChunk(0, (unsigned)(at + 1 - h.getString()));
    m_hostname.setFromUtf8(h.getString());
}

void ClsUpload::get_Path(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_path);
}

void ClsUpload::put_Path(XString& path)
{
    CritSecExitor lock(this);
    m_path.copyFromX(path);
}

#define VORN_UPLOAD_TEXT_PROP(Name, field)      \
    void ClsUpload::get_##Name(XString& out)    \
    {                                           \
        CritSecExitor lock(this);               \
        out.copyFromX(field);                   \
    }                                           \
    void ClsUpload::put_##Name(XString& s)      \
    {                                           \
        CritSecExitor lock(this);               \
        field.copyFromX(s);                     \
    }

VORN_UPLOAD_TEXT_PROP(Login, m_login)
VORN_UPLOAD_TEXT_PROP(Password, m_password)
VORN_UPLOAD_TEXT_PROP(ProxyDomain, m_proxyDomain)
VORN_UPLOAD_TEXT_PROP(ProxyLogin, m_proxyLogin)
VORN_UPLOAD_TEXT_PROP(ProxyPassword, m_proxyPassword)
#undef VORN_UPLOAD_TEXT_PROP

int ClsUpload::put_ChunkSize(int n)
{
    uint32_t v;
    if (n <= 0)
        v = 65535;
    else if (n > 3000000)
        v = 3000000;
    else if (n < 300)
        v = 300;
    else
        v = (uint32_t)n;
    m_chunkSize = v;
    return (int)v;
}

void ClsUpload::put_BandwidthThrottleUp(int n)
{
    m_bandwidthThrottleUp = n;
    Socket2* conn = m_liveConnection.load();
    if (conn)
        conn->setMaxSendBandwidth(n);
}

unsigned long ClsUpload::get_PercentUploaded() const
{
    unsigned long total = m_totalUploadSize.load();
    if (total == 0)
        return 0;
    return (unsigned long)((double)m_numBytesSent.load() * 100.0 / (double)total);
}

void ClsUpload::get_ResponseHeader(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_responseHeader);
}

void ClsUpload::get_ResponseBody(DataBuffer& out)
{
    CritSecExitor lock(this);
    out.clear();
    out.append(m_responseBody);
}

// ---- lists ----

void ClsUpload::AddParam(XString& name, XString& value)
{
    CritSecExitor lock(this);
    m_params.push_back({name.getUtf8(), value.getUtf8()});
}

void ClsUpload::AddFileReference(XString& name, XString& path)
{
    CritSecExitor lock(this);
    m_files.push_back({name.getUtf8(), path.getUtf8()});
}

void ClsUpload::AddCustomHeader(XString& name, XString& value)
{
    CritSecExitor lock(this);
    const char* n = name.getUtf8();
    if (strcasecmp(n, "Content-Length") == 0 || strcasecmp(n, "Authorization") == 0)
        return;
    if (strcasecmp(n, "user-agent") == 0) {
        m_userAgent.setString(value.getUtf8());
        return;
    }
    for (StringPair& h : m_customHeaders) {
        if (h.name == n) {
            h.value = value.getUtf8();
            return;
        }
    }
    m_customHeaders.push_back({n, value.getUtf8()});
}

void ClsUpload::ClearParams()
{
    CritSecExitor lock(this);
    m_params.clear();
}

void ClsUpload::ClearFileReferences()
{
    CritSecExitor lock(this);
    m_files.clear();
}

void ClsUpload::SleepMs(int ms)
{
    Psdk::sleepMs(ms);
}

// ---- the request ----

bool ClsUpload::checkRequestText(LogBase& log)
{
    // The host goes into the Host field (and a proxy's request line) as one
    // word; every other text below would end its line and start another.
    for (const char* h = m_hostname.getUtf8(); *h; ++h) {
        if (VornUrl::isBlankOrControl((unsigned char)*h)) {
            log.LogError("The host name holds a blank or a control character: nothing is sent.");
            return false;
        }
    }
    if (!HttpRequestBuilder::checkHeaderText("path", m_path.getUtf8(), m_path.getSizeUtf8(), log) ||
        !HttpRequestBuilder::checkHeaderText("User-Agent", m_userAgent, log))
        return false;
    for (const StringPair& c : m_customHeaders) {
        if (!HttpRequestBuilder::isToken(c.name.data(), (unsigned)c.name.size())) {
            log.LogError("A header field name is not a token: nothing is sent.");
            log.LogDataQP("fieldName", c.name.c_str());
            return false;
        }
        if (!HttpRequestBuilder::checkHeaderText(c.name.c_str(), c.value.data(), (unsigned)c.value.size(), log))
            return false;
    }
    for (const std::vector<StringPair>* list : {&m_params, &m_files}) {
        for (const StringPair& p : *list) {
            StringBuffer fileName;
            if (list == &m_files)
                FormData::fileNameOfPath(p.value.c_str(), fileName);
            if (!HttpRequestBuilder::checkHeaderText("multipart item name", p.name.data(), (unsigned)p.name.size(),
                                                     log) ||
                !HttpRequestBuilder::checkHeaderText("multipart file name", fileName, log))
                return false;
        }
    }
    return true;
}

void ClsUpload::composeHeader(const StringBuffer& boundary, uint64_t bodyLen, StringBuffer& h)
{
    h.clear();
    StringBuffer target;
    if (!m_proxyDomain.isEmpty()) {
        target.append(m_ssl ? "https://" : "http://");
        target.append(m_hostname.getUtf8());
        if (!m_path.getUtf8Sb().beginsWith("/"))
            target.appendChar('/');
    }
    target.append(m_path.getAnsi());
    VornUrl::encodeBlanksAndControls(target);
    h.append("POST ");
    h.append(target);
    h.append(" HTTP/1.1\r\nHost: ");
    h.append(m_hostname.getUtf8());
    h.append("\r\nUser-Agent: ");
    StringBuffer ua(m_userAgent);
    ua.cvUtf8ToAnsi();
    h.append(ua);
    h.append("\r\nAccept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n");
    h.append("Connection: keep-alive\r\n");
    if (m_expect100)
        h.append("Expect: 100-continue\r\n");
    if (!m_login.isEmpty() && !m_password.isEmpty()) {
        StringBuffer cred;
        basicCredentials(m_login, m_password, cred);
        h.append("Authorization: ");
        h.append(cred);
        h.append("\r\n");
        cred.secureClear();
    }
    if (!m_proxyDomain.isEmpty() && !m_proxyLogin.isEmpty() && !m_proxyPassword.isEmpty()) {
        StringBuffer cred;
        basicCredentials(m_proxyLogin, m_proxyPassword, cred);
        h.append("Proxy-Authorization: ");
        h.append(cred);
        h.append("\r\n");
        cred.secureClear();
    }
    for (const StringPair& c : m_customHeaders) {
        if (c.value.empty())
            continue;
        if (m_expect100 && strcasecmp(c.name.c_str(), "expect") == 0)
            continue;
        h.append(c.name.c_str());
        h.append(": ");
        h.append(c.value.c_str());
        h.append("\r\n");
    }
    h.append("Content-Type: multipart/form-data; boundary=");
    h.append(boundary);
    h.append("\r\nContent-Length: ");
    h.appendInt64((long long)bodyLen);
    h.append("\r\n\r\n");
}

bool ClsUpload::uploadOnConnection(Output& out, Socket2* conn, SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "uploadOnConnection");
    ProgressMonitor* pm = sp.m_progressMonitor;
    m_responseBody.clear();
    m_responseHeader.clear();
    m_responseStatus = 0;
    m_unsizedFiles.clear();
    m_numBytesSent = 0;

    if (!checkRequestText(log))
        return false;
    StringBuffer boundary;
    FormData::newBoundary(boundary);

    StringBuffer params;
    for (const StringPair& p : m_params)
        FormData::appendParamPart(boundary, p.name.c_str(), p.value.c_str(), params);

    // Size pass: every part header exactly as sent, and every file's size,
    // before anything is written.
    std::vector<StringBuffer> partHeaders(m_files.size());
    uint64_t bodyLen = params.getSize();
    for (size_t i = 0; i < m_files.size(); ++i) {
        FormData::appendFilePartHeader(boundary, m_files[i].name.c_str(), m_files[i].value.c_str(),
                                       partHeaders[i]);
        bool ok = false;
        long long size = FileSys::fileSizeUtf8_64(m_files[i].value.c_str(), nullptr, ok);
        if (!ok || size < 0) {
            log.LogError("Failed to get file size information");
            log.LogData("path", m_files[i].value.c_str());
            m_unsizedFiles.push_back(m_files[i].value);
            continue;
        }
        bodyLen += partHeaders[i].getSize() + 2 + (uint64_t)size;
    }
    if (!m_unsizedFiles.empty())
        return false;
    bodyLen += boundary.getSize() + 6;
    // Content-Length is written as 32 bits: a larger body cannot be described.
    if (bodyLen > 0xFFFFFFFFull) {
        log.LogError("Upload body is 4 GiB or more.");
        log.LogDataInt64("bodyLength", (int64_t)bodyLen);
        return false;
    }
    StringBuffer header;
    composeHeader(boundary, bodyLen, header);
    m_totalUploadSize = (unsigned long)(header.getSize() + bodyLen);
    if (get_VerboseLogging())
        VornUrl::logUrl(log, "requestHeader", header.getString());

    if (!out.writeSb(header, pm, log)) {
        log.LogError("Failed to write HTTP header to output");
        log.LogDataLong("headerSize", (long)header.getSize());
        return false;
    }
    m_numBytesSent += header.getSize();

    if (conn && (m_expect100 || (header.containsSubstringNoCase("Expect:") &&
                                 header.containsSubstringNoCase("100-continue")))) {
        log.LogInfo("Fetching the 100 Continue response...");
        if (!fetch100Continue(*conn, sp, log))
            return false;
    }

    if (!out.writeSb(params, pm, log)) {
        log.LogError("Failed to write params to output");
        return false;
    }
    m_numBytesSent += params.getSize();

    DataBuffer piece;
    if (!piece.ensureBuffer(m_pieceSize + 32)) {
        log.LogError("Memory allocation failed.");
        return false;
    }
    unsigned char* buf = piece.getData2();
    log.LogDataLong("numFilesToUpload", (long)m_files.size());
    for (size_t i = 0; i < m_files.size(); ++i) {
        if (!out.writeSb(partHeaders[i], pm, log)) {
            log.LogError("Failed to write to output.");
            return false;
        }
        m_numBytesSent += partHeaders[i].getSize();
        log.LogData("sourceFile", m_files[i].value.c_str());
        FILE* fp = std::fopen(m_files[i].value.c_str(), "rb");
        if (!fp) {
            log.LogError("Failed to open file for upload.");
            log.LogData("path", m_files[i].value.c_str());
            return false;
        }
        for (;;) {
            size_t n = std::fread(buf, 1, m_pieceSize, fp);
            if (n == 0)
                break;
            if (!out.writeUBytes(buf, (unsigned)n, pm, log)) {
                std::fclose(fp);
                log.LogError("Failed to send file data.");
                return false;
            }
            m_numBytesSent += n;
            if ((pm && pm->abortCheck()) || m_abortBackground.load()) {
                std::fclose(fp);
                log.LogError("Aborted by application");
                return false;
            }
        }
        std::fclose(fp);
        if (!out.writeString("\r\n", pm, log)) {
            log.LogError("Failed to write to output..");
            return false;
        }
        m_numBytesSent += 2;
    }
    if (!out.writeString("--", pm, log)) {
        log.LogError("Failed to write to output...");
        return false;
    }
    if (!out.writeSb(boundary, pm, log)) {
        log.LogError("Failed to write to output....");
        return false;
    }
    if (!out.writeString("--\r\n", pm, log)) {
        log.LogError("Failed to write to output.....");
        return false;
    }
    m_numBytesSent += 2 + boundary.getSize() + 4;
    log.LogDataLong("numBytesSent", (long)m_numBytesSent.load());
    if (!conn)
        return true;
    log.LogInfo("Upload sent, fetching HTTP response...");
    return fetchHttpResponse(*conn, sp, log);
}

bool ClsUpload::fetch100Continue(Socket2& conn, SocketParams& sp, LogBase& log)
{
    DataBuffer resp;
    if (!ReadUntilMatchSrc::rumReceiveUntilMatchDb(conn, "\r\n\r\n", 4, nullptr, 0, resp, 2048, m_idleTimeoutMs,
                                                   sp, log)) {
        log.LogError("Failed to fetch 100 Continue response.");
        return false;
    }
    StringBuffer text;
    text.append(resp);
    if (get_VerboseLogging())
        VornUrl::logUrl(log, "continueResponse", text.getString());
    if (!text.beginsWithIgnoreCase("HTTP/1.1 100")) {
        log.LogError("Server responded with a failed status for the Continue response.");
        VornUrl::logUrl(log, "continueResponse", text.getString());
        return false;
    }
    return true;
}

bool ClsUpload::fetchHttpResponse(Socket2& conn, SocketParams& sp, LogBase& log)
{
    m_responseStatus = 0;
    m_responseHeader.clear();
    m_responseBody.clear();
    DataBuffer raw;
    if (!ReadUntilMatchSrc::rumReceiveUntilMatchDb(conn, "\r\n\r\n", 4, nullptr, 0, raw, 2048, m_idleTimeoutMs, sp,
                                                   log)) {
        log.LogError("Failed to receive until double-CRLF");
        return false;
    }
    StringBuffer header;
    header.append(raw);
    if (get_VerboseLogging()) {
        StringBuffer shown(header);
        shown.trim2();
        VornUrl::logUrl(log, "responseHeader", shown.getString());
    }
    for (;;) {
        StringBuffer first(header);
        first.chopAtSubstr("\r\n", false);
        first.removeCharOccurances(' ');
        first.toUpperCase();
        if (!first.equals("HTTP/1.1100CONTINUE"))
            break;
        log.LogInfo("Processing 100 CONTINUE response..");
        raw.clear();
        if (!ReadUntilMatchSrc::rumReceiveUntilMatchDb(conn, "\r\n\r\n", 4, nullptr, 0, raw, 2048, m_idleTimeoutMs,
                                                       sp, log)) {
            log.LogError("Failed to receive after 100 Continue");
            return false;
        }
        header.clear();
        header.append(raw);
    }
    // The header as text for the application: octets that are not UTF-8
    // show as U+FFFD.
    StringBuffer headerText;
    HttpResponseHeader::appendText(header, headerText);
    m_responseHeader.setFromUtf8(headerText.getString());
    HttpResponseHeader rh;
    rh.setRhFromStr(header.getString(), log);
    m_responseStatus = rh.m_statusCode;
    if (rh.m_statusCode == 0) {
        log.LogError("Received unexpected HTTP response");
        return false;
    }
    log.LogDataLong("responseStatusCode", rh.m_statusCode);
    if (!fetchResponseData(conn, header, sp, log)) {
        log.LogError("Failed to fetch response data.");
        return false;
    }
    const unsigned char* b = m_responseBody.getData2();
    if (m_responseBody.getSize() >= 11 && b[0] == 0x1F && b[1] == 0x8B) {
        DataBuffer plain;
        LogNull quiet;
        if (Gzip::unGzipData(m_responseBody, plain, quiet, nullptr))
            m_responseBody.takeData(plain);
    }
    if (rh.m_statusCode != 200) {
        log.LogError("Failed because response status code is not 200");
        log.LogDataLong("responseStatusCode", rh.m_statusCode);
        return false;
    }
    return true;
}

bool ClsUpload::fetchResponseData(Socket2& conn, const StringBuffer& header, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "fetchResponseData");
    HttpResponseHeader rh;
    rh.setRhFromStr(header.getString(), log);
    StringBuffer te;
    rh.getHeaderFieldUtf8("Transfer-Encoding", te);
    te.trim2();
    if (te.equalsIgnoreCase("chunked")) {
        if (get_VerboseLogging())
            log.LogInfo("Reading chunked response...");
        for (;;) {
            DataBuffer line;
            if (!ReadUntilMatchSrc::rumReceiveUntilMatchDb(conn, "\r\n", 2, nullptr, 0, line, 2048, m_idleTimeoutMs,
                                                           sp, log)) {
                log.LogError("Failed to response chunk size");
                return false;
            }
            StringBuffer sizeText;
            sizeText.append(line);
            sizeText.trim2();
            if (sizeText.getSize() == 0)
                return true;
            const char c = sizeText.charAt(0);
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
                return true;
            unsigned size = StringBuffer::hexValueUint32(sizeText.getString());
            if (size == 0) {
                line.clear();
                ReadUntilMatchSrc::rumReceiveUntilMatchDb(conn, "\r\n", 2, nullptr, 0, line, 2048, m_idleTimeoutMs,
                                                          sp, log);
                return true;
            }
            if (!ReadUntilMatchSrc::rumReceiveN(conn, size, m_responseBody, 2048, m_idleTimeoutMs, sp, log)) {
                log.LogError("Failed to get chunked response data");
                return false;
            }
            DataBuffer crlf;
            if (!ReadUntilMatchSrc::rumReceiveN(conn, 2, crlf, 2048, m_idleTimeoutMs, sp, log)) {
                log.LogError("Failed to get CRLF in chunked response data");
                return false;
            }
        }
    }
    StringBuffer lenText;
    if (rh.getHeaderFieldUtf8("Content-Length", lenText)) {
        lenText.trim2();
        long long len = lenText.toInt64();
        if (len <= 0)
            return true;
        log.LogDataInt64("contentLength", len);
        if (len > 0x7FFFFFFFLL || !ReadUntilMatchSrc::rumReceiveN(conn, (unsigned)len, m_responseBody, 2048,
                                                                   m_idleTimeoutMs, sp, log)) {
            VornUrl::logUrl(log, "responseHeader", header.getString());
            log.LogError("Failed to read response data.");
            return false;
        }
        return true;
    }
    if (!ReadUntilMatchSrc::rumReceiveToEnd(conn, m_responseBody, 2048, m_idleTimeoutMs, sp, log) &&
        m_responseBody.getSize() == 0 && !sp.m_connectionClosed) {
        log.LogError("Failed to read response data");
        return false;
    }
    return true;
}

bool ClsUpload::uploadToServer(ProgressMonitor* pm, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "uploadToServer");
    m_totalUploadSize = 0;
    m_numBytesSent = 0;
    m_inProgress = true;
    m_success = false;
    bool ok = false;
    if (m_hostname.isEmpty()) {
        log.LogError("Hostname is empty");
    } else if (checkRequestText(log)) {
        Socket2* conn = Socket2::createNewSocket2(0);
        if (!conn) {
            log.LogError("Memory allocation failed.");
        } else {
            LiveConnection live(m_liveConnection, conn);
            conn->setTcpNoDelay(false, log);
            if (m_soSndBuf > 0)
                conn->setSoSndBuf((uint32_t)m_soSndBuf, log);
            if (m_soRcvBuf > 0)
                conn->setSoRcvBuf((uint32_t)m_soRcvBuf, log);
            conn->setMaxRecvBandwidth(m_bandwidthThrottleDown);
            conn->setMaxSendBandwidth(m_bandwidthThrottleUp);
            log.LogDataLong("usingTls", m_ssl ? 1 : 0);
            SocketParams sp(pm);
            bool connected;
            if (m_proxyDomain.isEmpty()) {
                log.LogInfo("Connecting directly to HTTP server");
                log.LogDataX("domain", m_hostname);
                log.LogDataLong("port", (long)m_port);
                connected = conn->socket2Connect(m_hostname.getUtf8(), (int)m_port, m_ssl, *this, m_idleTimeoutMs,
                                                 sp, log);
            } else {
                log.LogInfo("Connecting to HTTP proxy server");
                log.LogDataX("proxyDomain", m_proxyDomain);
                log.LogDataLong("proxyPort", (long)m_proxyPort);
                connected = conn->socket2Connect(m_proxyDomain.getUtf8(), (int)m_proxyPort, m_ssl, *this,
                                                 m_idleTimeoutMs, sp, log);
            }
            if (connected)
                ok = uploadOnConnection(*conn, conn, sp, log);
            conn->sockClose(true, false, 100, log, pm);
        }
    }
    // The outcome is in place before the flag a poller of UploadInProgress
    // waits for.
    m_success = ok;
    m_inProgress = false;
    return ok;
}

bool ClsUpload::BlockingUpload(ProgressEvent* progress)
{
    return runMethod("BlockingUpload", [&](LogBase& log) {
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        m_abortBackground = false;
        return uploadToServer(pmp.getPm(), log);
    });
}

bool ClsUpload::UploadToMemory(DataBuffer& out)
{
    return runMethod("UploadToMemory", [&](LogBase& log) {
        OutputDataBuffer sink(&out);
        SocketParams sp(nullptr);
        m_abortBackground = false;
        return uploadOnConnection(sink, nullptr, sp, log);
    });
}

bool ClsUpload::asyncUploadToServer()
{
    CritSecExitor lock(this);
    m_bgLog.ClearLog();
    enterContextBase2("AsyncUpload", m_bgLog);
    ProgressMonitor pm(nullptr, 0, 100, 0);
    bool ok = uploadToServer(&pm, m_bgLog);
    logSuccessFailure2(ok, m_bgLog);
    m_bgLog.LeaveContext();
    return ok;
}

void* ClsUpload::uploadThreadProc(void* arg)
{
    ClsUpload* self = static_cast<ClsUpload*>(arg);
    try {
        self->asyncUploadToServer();
    } catch (...) {
        self->m_success = false;
        self->m_inProgress = false;
    }
    self->decRefCount();
    return nullptr;
}

bool ClsUpload::BeginUpload()
{
    m_totalUploadSize = 0;
    m_numBytesSent = 0;
    m_inProgress = true;
    m_abortBackground = false;
    // The thread holds a reference so the object outlives it.
    incRefCount();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t tid;
    int rc = pthread_create(&tid, &attr, uploadThreadProc, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        m_inProgress = false;
        decRefCount();
        return false;
    }
    return true;
}

void ClsUpload::AbortUpload()
{
    if (m_inProgress.load())
        m_abortBackground = true;
}
