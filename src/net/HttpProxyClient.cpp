#include "net/HttpProxyClient.h"

#include <cstdio>
#include <cstring>

#include "VnSettings.h"
#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "http/ClsNtlm.h"
#include "http/VornUrl.h"
#include "net/SocketParams.h"
#include "net/VornSocket.h"
#include "net/clsTcp.h"

namespace {

const uint32_t kPiece = 2048;
// Longest CONNECT answer header (and chunk-size line of a refusal's body)
// taken from a proxy.
const uint32_t kMaxAnswerHeader = 65536;

void requestStart(StringBuffer& req, const char* host, int port)
{
    req.append("CONNECT ");
    req.append(host);
    req.appendChar(':');
    req.append(port);
    req.append(" HTTP/1.1\r\nConnection: Keep-Alive\r\nProxy-Connection: Keep-Alive\r\n");
}

// A 2xx answer opens the tunnel right after its header, whatever
// Transfer-Encoding it names; only a refusal has a body to read.
bool hasChunkedBody(const StringBuffer& header)
{
    int status = 0;
    if (header.beginsWithIgnoreCase("HTTP/") && std::sscanf(header.getString(), "%*s %d", &status) == 1 &&
        status >= 200 && status <= 299)
        return false;
    return header.containsSubstringNoCase("Transfer-Encoding: Chunked");
}

// The answer's header block up to and including the empty line; the bytes
// after it stay in the socket for the tunnel.
bool readHeader(VornSocket& s, uint32_t idleMs, SocketParams& sp, LogBase& log, StringBuffer& out)
{
    DataBuffer db;
    bool ok = s.ReadToDoubleCRLF(db, idleMs, log, sp, kMaxAnswerHeader);
    out.clear();
    out.appendN(reinterpret_cast<const char*>(db.getData2()), db.getSize());
    if (!ok && sp.m_lineTooLong)
        s.ensureSocketClosed();
    return ok;
}

}  // namespace

bool HttpProxyClient::judgeFirstLine(const StringBuffer& firstLine, bool& needAuth)
{
    needAuth = firstLine.containsSubstring(" 407 ") || firstLine.endsWith(" 407");
    if (needAuth)
        return false;
    return firstLine.containsSubstring(" 200 ") || firstLine.endsWith(" 200");
}

bool HttpProxyClient::readConnectAnswer(VornSocket& socket, uint32_t idleTimeoutMs, SocketParams& sp, LogBase& log,
                                        StringBuffer& answer)
{
    if (!readHeader(socket, idleTimeoutMs, sp, log, answer)) {
        log.LogError("Failed to read CONNECT response.");
        return false;
    }
    log.LogDataSb_copyTrim("connectResponseHeader", answer);
    if (hasChunkedBody(answer)) {
        log.LogInfo("Reading chunked HTTP proxy response...");
        DataBuffer body;
        if (!consumeChunkedResponse(socket, idleTimeoutMs, sp.m_progressMonitor, log, body, &sp)) {
            log.LogError("Failed to read chunked response.");
            return false;
        }
        answer.append(body);
    }
    return true;
}

bool HttpProxyClient::consumeChunkedResponse(VornSocket& socket, uint32_t idleTimeoutMs, ProgressMonitor* progress,
                                             LogBase& log, DataBuffer& body, const SocketParams* deadline)
{
    SocketParams sp(progress);
    if (deadline)
        sp.copyDeadline(*deadline);
    for (;;) {
        DataBuffer line;
        bool saved = progress ? progress->m_suppressPercentDone : false;
        if (progress)
            progress->m_suppressPercentDone = true;
        bool ok = socket.ReadToNextCRLF(line, idleTimeoutMs, log, sp, kMaxAnswerHeader);
        if (progress)
            progress->m_suppressPercentDone = saved;
        if (!ok) {
            socket.terminateConnection(sp.clampWait(idleTimeoutMs), progress, log);
            log.LogError("Failed to get chunked HTTP proxy response (1)");
            return false;
        }
        StringBuffer text;
        text.appendN(reinterpret_cast<const char*>(line.getData2()), line.getSize());
        unsigned size = 0;
        if (text.getSize() == 0 || std::sscanf(text.getString(), "%x", &size) != 1)
            return true;
        if (size == 0) {
            DataBuffer trailer;
            return socket.ReadToNextCRLF(trailer, idleTimeoutMs, log, sp, kMaxAnswerHeader);
        }
        uint32_t got = 0;
        if (!socket.ReadN_1(size, body, idleTimeoutMs, sp, log, got)) {
            socket.terminateConnection(sp.clampWait(idleTimeoutMs), progress, log);
            log.LogError("Failed to get chunked HTTP proxy response (2)");
            return false;
        }
        DataBuffer crlf;
        if (!socket.ReadN_1(2, crlf, idleTimeoutMs, sp, log, got)) {
            socket.terminateConnection(sp.clampWait(idleTimeoutMs), progress, log);
            log.LogError("Failed to get chunked HTTP proxy response (3)");
            return false;
        }
    }
}

bool HttpProxyClient::httpProxyConnect(bool, VornSocket& socket, const char* host, int port, uint32_t idleTimeoutMs,
                                       _clsTcp& options, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "httpProxyConnect");
    sp.initFlags();
    // The host goes into the CONNECT line and its Host field as it is: a
    // blank or a line break would start another word or another line.
    for (const char* h = host ? host : ""; *h; ++h) {
        unsigned char c = (unsigned char)*h;
        if (c <= 0x20 || c == 0x7F) {
            log.LogError("The host to reach through the HTTP proxy holds a blank or a control character: no CONNECT "
                         "is sent.");
            return false;
        }
    }
    StringBuffer proxyHost;
    int proxyPort = 0;
    options.getEffectiveProxy(false, proxyHost, proxyPort, log);
    XString authMethod;
    authMethod.copyFromX(options.m_httpProxyAuthMethod);
    authMethod.trim2();
    XString user, password;
    user.copyFromX(options.m_httpProxyUsername);
    password.secure = true;
    password.copyFromX(options.m_httpProxyPassword);

    log.LogDataSb("proxyHostname", proxyHost);
    log.LogDataLong("proxyPort", proxyPort);
    if (!authMethod.isEmpty())
        log.LogDataX("proxyAuthMethod", authMethod);
    else
        log.LogInfo("No proxy authentication method specified.");
    if (!user.isEmpty())
        log.LogDataX("proxyUsername", user);
    if (proxyPort == 0 || proxyHost.getSize() == 0) {
        log.LogError("No HTTP proxy hostname and/or port");
        return false;
    }
    XString domain;
    domain.copyFromX(options.m_httpProxyDomain);
    if (authMethod.equalsIgnoreCaseUsAscii("ntlm") && !user.isEmpty())
        return proxyConnectNtlm(proxyHost.getString(), proxyPort, host, port, user, password, domain, socket,
                                idleTimeoutMs, options, sp, log);

    bool basicRetried = false;
    for (;;) {
        if (!socket.connectSocket(proxyHost.getString(), proxyPort, options, sp, log)) {
            log.LogError("Failed to connect to HTTP proxy server.");
            return false;
        }
        StringBuffer req;
        requestStart(req, host, port);
        if (authMethod.equalsIgnoreCaseUsAscii("basic") && !user.isEmpty()) {
            DataBuffer cred;
            cred.setSecure(true);
            cred.appendStr(user.getUtf8());
            cred.appendChar(':');
            cred.appendStr(password.getUtf8());
            StringBuffer b64;
            ContentCoding::encodeBase64_noCrLf(cred.getData2(), cred.getSize(), b64);
            req.append("Proxy-Authorization: Basic ");
            req.append(b64);
            req.append("\r\n");
            b64.secureClear();
        }
        req.append("Host: ");
        req.append(host);
        VornUrl::logUrl(log, "connectRequest", req.getString());
        req.append("\r\n\r\n");
        bool sent = socket.SendString(req, kPiece, idleTimeoutMs, log, sp);
        req.secureClear();
        if (!sent) {
            log.LogError("Failed to send CONNECT request.");
            return false;
        }
        StringBuffer answer;
        if (!readConnectAnswer(socket, idleTimeoutMs, sp, log, answer))
            return false;
        StringBuffer first(answer);
        first.chopAtFirstChar('\r');
        log.LogDataSb("firstLine", first);
        bool needAuth = false;
        if (judgeFirstLine(first, needAuth))
            return true;
        if (!needAuth) {
            log.LogError("Non-success CONNECT response.");
            log.LogDataSb("firstResponseLine", first);
            return false;
        }
        log.LogInfo("Proxy authentication is required.");
        StringBuffer header(answer);
        header.chopAtSubstr("\r\n\r\n", false);
        header.trimInsideSpaces();
        log.LogDataSb("header", header);
        bool offersBasic = header.containsSubstringNoCase("Proxy-Authenticate: Basic");
        if (offersBasic)
            log.LogInfo("The server supports the Basic proxy authentication method.");
        if (header.containsSubstringNoCase("Proxy-Authenticate: NTLM"))
            log.LogInfo("The server supports the NTLM proxy authentication method.");
        if (authMethod.equalsIgnoreCaseUsAscii("ntlm") || !offersBasic) {
            log.LogInfo("Re-trying with NTLM proxy authentication...");
            return proxyConnectNtlm(proxyHost.getString(), proxyPort, host, port, user, password, domain, socket,
                                    idleTimeoutMs, options, sp, log);
        }
        authMethod.setFromUtf8("Basic");
        if (basicRetried)
            return false;
        log.LogInfo("Re-sending with Basic Authorization header...");
        basicRetried = true;
        // The proxy may have closed after its 407: a new connection.
        socket.ensureSocketClosed();
    }
}

bool HttpProxyClient::proxyConnectNtlm(const char* proxyHost, int proxyPort, const char* host, int port,
                                       XString& user, XString& password, XString& domain, VornSocket& socket,
                                       uint32_t idleTimeoutMs, _clsTcp& options, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "proxyConnectNtlm");
    sp.initFlags();
    ClsNtlm* ntlm = ClsNtlm::createNewCls();
    if (!ntlm)
        return false;
    struct Release {
        ClsNtlm* p;
        ~Release() { p->decRefCount(); }
    } release{ntlm};
    ntlm->put_UserName(user);
    ntlm->put_Password(password);
    ntlm->put_Domain(domain);
    ntlm->put_NtlmVersion(VnSettings::m_defaultNtlmVersion);
    StringBuffer computer;
    Psdk::getComputerName(computer);
    if (computer.getSize() > 0) {
        XString ws;
        ws.setFromUtf8(computer.getString());
        ntlm->put_Workstation(ws);
    }
    socket.ensureSocketClosed();
    if (!socket.connectSocket(proxyHost, proxyPort, options, sp, log)) {
        log.LogError("Failed to connect to HTTP proxy server.");
        return false;
    }
    XString type1;
    if (!ntlm->genType1(type1, log))
        return false;
    StringBuffer req;
    requestStart(req, host, port);
    req.append("Host: ");
    req.append(host);
    req.append("\r\nProxy-Authorization: NTLM ");
    req.append(type1.getUtf8());
    VornUrl::logUrl(log, "ConnectRequest", req.getString());
    req.append("\r\n\r\n");
    log.LogInfo("Sending CONNECT with NTLM Type1 message to proxy...");
    if (!socket.SendString(req, kPiece, idleTimeoutMs, log, sp)) {
        log.LogError("Failed to send CONNECT request.");
        return false;
    }
    log.LogInfo("Receiving NTLM TYPE2 message from proxy...");
    StringBuffer answer;
    if (!readHeader(socket, idleTimeoutMs, sp, log, answer)) {
        log.LogError("Failed to read CONNECT NTLM TYPE1 response.");
        log.LogDataLong("numBytesReceived", (long)answer.getSize());
        log.LogDataSb("responseData", answer);
        return false;
    }
    if (hasChunkedBody(answer)) {
        log.LogInfo("Reading chunked HTTP proxy response...");
        DataBuffer body;
        if (!consumeChunkedResponse(socket, idleTimeoutMs, sp.m_progressMonitor, log, body, &sp))
            return false;
    }
    const char* marker = "Proxy-Authenticate: NTLM ";
    const char* at = std::strstr(answer.getString(), marker);
    if (!at) {
        log.LogError("Error response from CONNECT request. (2)");
        log.LogDataSb("ConnectResponse", answer);
        return false;
    }
    StringBuffer challenge(at + std::strlen(marker));
    challenge.chopAtFirstChar('\r');
    challenge.chopAtFirstChar('\n');
    challenge.trim2();
    log.LogDataSb("NtlmChallenge", challenge);
    XString type2, type3;
    type2.setFromUtf8(challenge.getString());
    if (!ntlm->genType3(type2, type3, log)) {
        log.LogError("Failed to generate NTLM Type 3 message.");
        return false;
    }
    req.clear();
    requestStart(req, host, port);
    req.append("Host: ");
    req.append(host);
    req.append("\r\nProxy-Authorization: NTLM ");
    req.append(type3.getUtf8());
    req.append("\r\n\r\n");
    log.LogInfo("Sending CONNECT with NTLM Type3 message to proxy...");
    if (!socket.SendString(req, kPiece, idleTimeoutMs, log, sp)) {
        log.LogError("Failed to send CONNECT request.");
        return false;
    }
    if (!readHeader(socket, idleTimeoutMs, sp, log, answer)) {
        log.LogError("Failed to read CONNECT response.");
        return false;
    }
    log.LogDataSb("Type3Response", answer);
    if (hasChunkedBody(answer)) {
        DataBuffer body;
        if (!consumeChunkedResponse(socket, idleTimeoutMs, sp.m_progressMonitor, log, body, &sp))
            return false;
    }
    // A 4xx or 5xx status fails whatever HTTP version the proxy answers in.
    int status = 0;
    if (answer.beginsWithIgnoreCase("HTTP/") && std::sscanf(answer.getString(), "%*s %d", &status) == 1 &&
        status >= 400)
        return false;
    return !(answer.beginsWithIgnoreCase("HTTP/1.1 4") || answer.beginsWithIgnoreCase("HTTP/1.1 5"));
}
