// HttpConnection: opening and reusing the socket, sending the request header
// and body, reading the response header and body (by length, chunked or
// until close), the checks made on a response, closing, and the events.
#include "http/HttpConnection.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "encoding/Utf.h"
#include "frame/LogBase.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitor.h"
#include "http/HttpControl.h"
#include "http/HttpGunzip.h"
#include "http/HttpRequestBuilder.h"
#include "http/HttpRequestData.h"
#include "http/HttpResult.h"
#include "http/VornUrl.h"
#include "io/Output.h"
#include "io/OutputDataBuffer.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "tls/clsTls.h"

namespace {

// Bytes asked of the socket per body read.
constexpr uint32_t kBodyReadSize = 256 * 1024;
// The longest chunk-size line taken.
constexpr uint32_t kMaxChunkLine = 4096;
// Request text goes out in packets of at most this size.
constexpr uint32_t kSendPacket = 4000;

// Gives null both without a monitor and when the monitor's event object fails isValidPev, so
// callers need one test before they fire an event.
ProgressEvent* eventOf(ProgressMonitor* pm)
{
    if (!pm)
        return nullptr;
    ProgressEvent* ev = pm->getProgEvent_CAREFUL();
    return ProgressEvent::isValidPev(ev) ? ev : nullptr;
}

void info(ProgressMonitor* pm, const char* name, const char* value)
{
    if (pm)
        pm->progressInfo(name, value);
}

// Switches a monitor's percent-done reporting off for a scope.
class PercentOff {
public:
    // The earlier setting is remembered rather than assumed to be off, so scopes can nest: an
    // inner one puts back true and the outer one puts back what the caller had.
    explicit PercentOff(ProgressMonitor* pm) : m_pm(pm), m_was(pm ? pm->m_suppressPercentDone : false)
    {
        if (m_pm)
            m_pm->m_suppressPercentDone = true;
    }
    ~PercentOff()
    {
        if (m_pm)
            m_pm->m_suppressPercentDone = m_was;
    }
    // A copy would restore the setting a second time, possibly after the outer scope has ended.
    PercentOff(const PercentOff&) = delete;
    PercentOff& operator=(const PercentOff&) = delete;

private:
    ProgressMonitor* m_pm;
    bool m_was;
};

// Plain HTTP through a proxy's CONNECT tunnel: the socket layer tunnels
// plain connections too while this is in scope.
class TunnelPlainToo {
public:
    // The flag is saved even when on is false, because the destructor writes it back in both
    // cases. The tls object is held by reference and has to outlive this scope.
    TunnelPlainToo(_clsTls& tls, bool on) : m_tls(tls), m_was(tls.m_httpProxyTlsOnly)
    {
        if (on)
            tls.m_httpProxyTlsOnly = false;
    }
    ~TunnelPlainToo() { m_tls.m_httpProxyTlsOnly = m_was; }
    TunnelPlainToo(const TunnelPlainToo&) = delete;
    TunnelPlainToo& operator=(const TunnelPlainToo&) = delete;

private:
    _clsTls& m_tls;
    bool m_was;
};

// readBodyInto casts an output to OutputDataBuffer on the strength of this answer, so a class of
// another type must not carry kind 1.
bool isOutputMemory(Output& out)
{
    return out.m_outputKind == 1;
}

// The body carries gzip coding, by either field (the check on its first
// bytes is the decoder's).
bool saysGzip(const HttpResponseHeader& rh)
{
    StringBuffer ce, ct;
    rh.getHeaderFieldUtf8("content-encoding", ce);
    rh.getHeaderFieldUtf8("content-type", ct);
    // Substrings are matched without regard to case, so "x-gzip" as a coding and
    // "application/gzip" as a type count too.
    return ce.containsSubstringNoCase("gzip") || ct.containsSubstringNoCase("gzip");
}

// RFC 9112 7.1: chunk-size is 1*HEXDIG, then an optional extension after
// ';' (BWS allowed before it). Sizes are kept in 31 bits: a larger size is
// refused, and so is anything else on the line (a sign, "0x", stray text).
bool parseChunkSize(const char* p, uint64_t& size)
{
    // "1A;x=1" gives 1, then 1 * 16 + 10 = 26, and stops at the semicolon, where the line is
    // accepted. On false, size may hold a partial value and must not be used.
    size = 0;
    int digits = 0;
    for (;; ++p, ++digits) {
        char c = *p;
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            break;
        size = size * 16 + (uint64_t)v;
        // Tested after each digit, so the next multiplication starts from at most 31 bits and
        // cannot overflow 64. "7fffffff" passes, "80000000" is refused at its eighth digit, and
        // leading zeros do no harm.
        if (size > 0x7FFFFFFFu)
            return false;
    }
    // An empty line or one that starts with the semicolon has no digit; without this test it would
    // read as size 0, which ends the body.
    if (digits == 0)
        return false;
    while (*p == ' ' || *p == '\t')
        ++p;
    // "0x10" stops at the x after one digit and is refused here, as is "5 z" after its space is
    // skipped.
    return *p == '\0' || *p == ';';
}

// Transfer codings a response may list before the final chunked one (or
// alone, read until close): at most this many.
constexpr size_t kMaxTransferCodings = 4;

// Interim (1xx) responses taken before the final one.
constexpr int kMaxInterimResponses = 10;

// A known-length body reserves at most this much before its bytes arrive:
// an announced length alone is not trusted with one allocation.
constexpr uint32_t kMaxBodyReserve = 1u << 20;

}  // namespace

HttpConnection::HttpConnection()
    : m_port(80), m_ssl(false), m_viaProxyTunnel(false), m_viaPlainProxy(false), m_requestSendFailed(false),
      m_responseHeaderFailed(false), m_connectedThisCall(false)
{
}

// The source is left unnamed because nothing is taken from it: the copy starts with the state of a
// new, unconnected object, and two objects do not come to share a socket.
HttpConnection::HttpConnection(const HttpConnection&)
    : VornObject(), _clsHttpProxyClient(), m_port(80), m_ssl(false), m_viaProxyTunnel(false), m_viaPlainProxy(false),
      m_requestSendFailed(false), m_responseHeaderFailed(false), m_connectedThisCall(false)
{
}

HttpConnection::~HttpConnection()
{
    m_host.clear();
    m_authorizationValue.secureClear();
}

void HttpConnection::setSessionLogFilename(XString& name)
{
    m_socket.setSessionLogPath(name.getUtf8());
}

// ---- events ----

void HttpConnection::fireHttpBeginSend(ProgressMonitor* pm)
{
    if (ProgressEvent* ev = eventOf(pm))
        ev->pevHttpBeginSend();
}

void HttpConnection::fireHttpEndSend(bool ok, ProgressMonitor* pm)
{
    if (ProgressEvent* ev = eventOf(pm))
        ev->pevHttpEndSend(ok);
}

void HttpConnection::fireHttpBeginReceive(ProgressMonitor* pm)
{
    if (ProgressEvent* ev = eventOf(pm))
        ev->pevHttpBeginReceive();
}

void HttpConnection::fireHttpEndReceive(bool ok, ProgressMonitor* pm)
{
    if (ProgressEvent* ev = eventOf(pm))
        ev->pevHttpEndReceive(ok);
}

// Returns false only when the application's handler set abort. With no monitor, no event object or
// a missing URL there is nobody to object, so the redirect goes on.
bool HttpConnection::fireHttpRedirect(ProgressMonitor* pm, const char* originalUrl, const char* location,
                                      const char* redirectUrl)
{
    if (!pm || !originalUrl || !redirectUrl)
        return true;
    pm->progressInfo("HttpRedirect", location ? location : "");
    ProgressEvent* ev = eventOf(pm);
    if (!ev)
        return true;
    bool abort = false;
    ev->pevHttpRedirect(originalUrl, redirectUrl, abort);
    return !abort;
}

// ---- opening and closing ----

bool HttpConnection::openHttpConnection(HttpControl& control, _clsTls& tls, const char* host, int port, bool ssl,
                                        bool hostIsIpv6Literal, SocketParams& sp, LogBase& log)
{
    // Becomes true again only at the end of a successful connect. A return of true with this still
    // false therefore means that a kept connection was reused.
    m_connectedThisCall = false;
    LogContextExitor ctx(log, "openHttpConnection");
    sp.initFlags();
    // No road takes port 0 for the scheme's default: the Host field would
    // name a port the connection does not go to.
    if (port <= 0 || port > 65535) {
        log.LogError("The port of the request is not one a connection can go to (1 to 65535): no request is sent.");
        log.LogDataLong("port", port);
        return false;
    }
    // Reuse needs three things in turn: a writeable socket, the same destination, and no sign of a
    // close or of stray bytes while it was idle. When one is missing, control falls through to the
    // close and the new connect below.
    if (m_socket.isConnectedAndWriteable(log)) {
        if (!keptConnectionServes(host, port, ssl, hostIsIpv6Literal)) {
            log.LogInfo("The kept connection was opened for another scheme, host or port: a new one is opened.");
        } else if (idleConnectionIsClean(log)) {
            log.LogInfo("Using existing connection.");
            return true;
        }
        sp.initFlags();
    }
    // The close has to come before the fields are set, because it clears m_host.
    quickCloseHttpConnection(sp.m_progressMonitor, log);
    connectionHost(host, hostIsIpv6Literal, m_host);
    m_port = port;
    m_ssl = ssl;
    m_viaProxyTunnel = false;
    m_viaPlainProxy = false;
    // The proxy settings must be in this object before getEffectiveProxy, m_httpProxyAuthMethod
    // and proxyTunnels are used on it below.
    copyHttpProxyInfo(tls);

    // An unusual pairing of scheme and port is logged but does not stop the connect.
    if (ssl && port == 80)
        log.LogError("SSL on port 80 is probably incorrect!  Normally HTTP on port 80 is non-SSL and port 443 is for SSL.");
    if (!ssl && port == 443)
        log.LogError(
            "No SSL on port 443 is probably incorrect!  Normally HTTP on port 80 is non-SSL and port 443 is for SSL.");

    StringBuffer proxyHost;
    int proxyPort = 0;
    getEffectiveProxy(ssl, proxyHost, proxyPort, log);
    bool viaProxy = proxyHost.getSize() > 0;
    if (viaProxy) {
        log.LogInfo("Opening connection through an HTTP proxy.");
        log.LogDataSb("proxyDomain", proxyHost);
        log.LogDataLong("proxyPort", proxyPort);
    } else {
        log.LogInfo("Opening connection directly to HTTP server.");
    }
    log.LogDataSb("httpHostname", m_host);
    log.LogDataLong("httpPort", m_port);
    log.LogDataLong("ssl", ssl ? 1 : 0);
    if (tls.m_clientIpAddress.getSize() > 0)
        log.LogDataSb("bindIp", tls.m_clientIpAddress);
    StringBuffer method(m_httpProxyAuthMethod.getUtf8());
    if (log.m_verbose) {
        log.LogDataLong("bUsingHttpProxy", viaProxy ? 1 : 0);
        log.LogDataSb("httpProxyAuthMethod", method);
    }
    // There are three routes: direct, through a CONNECT tunnel, or to a proxy without a tunnel. At
    // most one of m_viaProxyTunnel and m_viaPlainProxy is true, and keptConnectionServes relies on
    // the second at the next request.
    bool tunnel = viaProxy && HttpRequestBuilder::proxyTunnels(ssl, *this);
    m_viaProxyTunnel = tunnel;
    bool ok;
    m_viaPlainProxy = viaProxy && !tunnel;
    if (m_viaPlainProxy) {
        log.LogInfo("Connecting to the HTTP proxy without using a CONNECT tunnel.");
        // This connect goes to the proxy's own host and port, without TLS and with parameters of
        // its own. The reason for a failure is copied back to sp, since the caller does not see
        // the local object.
        SocketParams fresh(sp.m_progressMonitor);
        fresh.m_sndBufHint = (uint32_t)tls.get_SoSndBuf();
        ok = m_socket.socket2Connect(proxyHost.getString(), proxyPort, false, tls, (uint32_t)control.ReadTimeoutMs,
                                     fresh, log);
        sp.m_connectFailReason = fresh.m_connectFailReason;
        if (!ok)
            fresh.logSocketResults("connect", log);
    } else {
        sp.m_sndBufHint = (uint32_t)tls.get_SoSndBuf();
        // The origin's host and port are passed even for a tunnel, since the socket layer finds
        // the proxy through tls. The flag is changed only for plain HTTP through a tunnel, and the
        // end of this block puts it back.
        TunnelPlainToo plain(tls, tunnel && !ssl);
        ok = m_socket.socket2Connect(m_host.getString(), m_port, ssl, tls, (uint32_t)control.ReadTimeoutMs, sp, log);
        if (!ok)
            sp.logSocketResults("connect", log);
    }
    // The close also clears m_host, so a failed attempt does not leave its host name behind as
    // that of a kept connection.
    if (!ok) {
        quickCloseHttpConnection(sp.m_progressMonitor, log);
        return false;
    }
    // These options need the connected socket. A buffer size of 0 in tls means that the socket's
    // size is left as it is.
    m_socket.put_IdleTimeoutMs((uint32_t)control.ReadTimeoutMs);
    if (tls.get_SoRcvBuf() != 0)
        m_socket.setSoRcvBuf((uint32_t)tls.get_SoRcvBuf(), log);
    if (tls.get_SoSndBuf() != 0)
        m_socket.setSoSndBuf((uint32_t)tls.get_SoSndBuf(), log);
    m_socket.SetKeepAlive(true, log);
    m_socket.put_EnablePerf(true);
    if (log.m_verbose)
        m_socket.logSocketOptions(log);
    m_connectedThisCall = true;
    log.LogInfo(ssl ? "HTTPS secure channel established." : "HTTP connection succeeded.");
    return true;
}

// Lower-casing comes first so that the scheme is found in either case. "Host1:8443/" becomes
// "host1:8443/", loses the slash and is cut at the colon to "host1". An IPv6 literal keeps its
// colons, or "::1" would end up empty.
void HttpConnection::connectionHost(const char* host, bool hostIsIpv6Literal, StringBuffer& out)
{
    out.setString(host ? host : "");
    out.toLowerCase();
    out.replaceAllOccurances("http://", "");
    out.replaceAllOccurances("https://", "");
    out.removeCharOccurances('/');
    if (!hostIsIpv6Literal)
        out.chopAtFirstChar(':');
    out.trim2();
}

// The host goes through connectionHost, as it did when m_host was stored, so an exact comparison
// is enough and "Host1" matches a connection opened to "host1".
bool HttpConnection::keptConnectionServes(const char* host, int port, bool ssl, bool hostIsIpv6Literal) const
{
    if (ssl != m_ssl)
        return false;
    // Requests to a proxy without a tunnel name their origin in the target.
    if (m_viaPlainProxy)
        return true;
    StringBuffer h;
    connectionHost(host, hostIsIpv6Literal, h);
    // Port 0 stands for the scheme's default on both sides, so 0 and 443 are equal for TLS.
    int dflt = ssl ? 443 : 80;
    return (port ? port : dflt) == (m_port ? m_port : dflt) && h.equals(m_host);
}

// True means that the connection may carry another request. Bytes already buffered are beyond the
// last response and rule it out at once; otherwise the socket is polled, and read only if it is
// readable. The caller does the closing.
bool HttpConnection::idleConnectionIsClean(LogBase& log)
{
    Socket2* s = m_socket.getConnection();
    if (!s)
        return false;
    if (s->getRumAlreadyBufferedSize() == 0) {
        // The probe has its own parameters, so a timeout or close seen here does not show up as a
        // result in the caller's.
        SocketParams probe(nullptr);
        if (!s->pollDataAvailable(probe, log))
            return true;
        // Readable: the server closed, or sent bytes nobody asked for. Over
        // TLS a readable socket may hold only handshake messages (session
        // tickets), which leave no application bytes behind.
        DataBuffer got;
        // Waits at most 10 ms, because the socket has already been reported readable and a request
        // is waiting to go out.
        bool ok = receiveMore(got, 4096, 10, probe, log);
        if (got.getSize() == 0) {
            // No application bytes and no close: the read either succeeded with nothing to hand
            // over or ran into the short timeout. The connection is still good.
            if (ok || probe.m_timedOut)
                return true;
            log.LogInfo("The server closed the kept connection while it was idle.");
            return false;
        }
        // Putting the bytes into the socket's buffer lets the count logged below cover both ways
        // of getting there.
        s->addRumBuffered(got.getData2(), got.getSize());
    }
    log.LogError("Bytes arrived on the kept connection while it was idle: it is closed, not reused.");
    log.LogDataLong("excessBytes", (long)s->getRumAlreadyBufferedSize());
    return false;
}

// Sends no close notification and waits at most 10 ms, which suits a connection whose state is
// unknown after a failure. Clearing m_host keeps a later request from matching it; port and scheme
// keep their old values until the next open.
void HttpConnection::quickCloseHttpConnection(ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "quickCloseHttpConnection", log.m_verbose);
    m_socket.sockClose(true, false, 10, log, pm);
    m_host.clear();
}

// The orderly counterpart of quickCloseHttpConnection, for a response that was read properly.
// maxWaitMs is converted to unsigned, so a negative value would turn into a very long wait.
void HttpConnection::cleanCloseHttpConnection(bool sendCloseNotify, int maxWaitMs, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "cleanCloseHttpConnection");
    m_socket.sockClose(true, sendCloseNotify, (uint32_t)maxWaitMs, log, pm);
    m_host.clear();
}

// ---- sending ----

bool HttpConnection::sendRequestHeader(const StringBuffer& header, int idleTimeoutMs, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "sendRequestHeader");
    // The header's bytes are not part of the transfer whose percentage the application follows.
    PercentOff off(sp.m_progressMonitor);
    unsigned start = Psdk::getTickCount();
    // The session log shows the header as the log does.
    StringBuffer shown;
    // The masked text is built only when there is a session log to write it to. The socket still
    // gets the real header.
    if (m_socket.sessionLogging())
        VornUrl::withoutSecrets(header.getString(), shown);
    // An empty header counts as sent and does not touch the socket.
    bool ok = header.getSize() == 0 ||
              m_socket.sendBytes(reinterpret_cast<const unsigned char*>(header.getString()), header.getSize(),
                                 kSendPacket, (uint32_t)idleTimeoutMs, log, sp,
                                 m_socket.sessionLogging() ? &shown : nullptr);
    unsigned end = Psdk::getTickCount();
    // The tick counter can wrap around; the unsigned difference would then mislead, so no time is
    // logged.
    if (end >= start)
        log.LogDataLong("sendHeaderElapsedMs", (long)(end - start));
    if (!ok) {
        log.LogError("Failed to send HTTP request header.");
        // Part of the header may already be out. Another request on this connection would be read
        // by the server as the rest of this one.
        quickCloseHttpConnection(sp.m_progressMonitor, log);
    }
    return ok;
}

// The body mode decides where the bytes come from. As in sendRequestHeader, a failure closes the
// connection, since the server may have part of the body. With skip set, nothing is sent or logged
// and the result is true.
bool HttpConnection::sendRequestBody(bool skip, HttpRequestData& data, int idleTimeoutMs, SocketParams& sp,
                                     LogBase& log)
{
    if (skip)
        return true;
    LogContextExitor ctx(log, "sendRequestBody");
    if (log.m_verbose)
        log.LogDataLong("idleTimeoutMs", idleTimeoutMs);
    unsigned start = Psdk::getTickCount();
    bool ok = true;
    switch (data.m_bodyMode) {
    case HttpRequestData::kBodyMultipart:
        // The generator writes the parts straight to the socket as it makes them, so the whole
        // form need not be held in memory.
        ok = data.genMultipartFormData(nullptr, nullptr, &m_socket, &sp, log);
        break;
    case HttpRequestData::kBodyEncoded: {
        // A form's credential parameters (an OAuth2 assertion, a password)
        // are hidden in the log and the session log.
        StringBuffer shown;
        // Masking is done once for both logs and left out when neither is on.
        if (log.m_verbose || m_socket.sessionLogging())
            VornUrl::formForLog(data.m_encodedBody.getString(), data.m_encodedBody.getSize(), shown);
        if (log.m_verbose) {
            StringBuffer first;
            // The limit of 1000 applies to the masked text, so cutting cannot bring a hidden value
            // back.
            first.appendN(shown.getString(), shown.getSize() < 1000 ? shown.getSize() : 1000);
            log.LogDataSb("encodedBody", first);
        }
        // The real body goes to the socket, while the masked copy takes its place in the session
        // log.
        ok = m_socket.sendString(data.m_encodedBody, kSendPacket, (uint32_t)idleTimeoutMs, log, sp,
                                 m_socket.sessionLogging() ? &shown : nullptr);
        break;
    }
    case HttpRequestData::kBodyFile:
        ok = m_socket.sendFile(data.m_bodyFile, kSendPacket, (uint32_t)idleTimeoutMs, log, sp);
        break;
    case HttpRequestData::kBodyMemory:
        ok = m_socket.sendBytes(data.m_altBody.getData2(), data.m_altBody.getSize(), kSendPacket,
                                (uint32_t)idleTimeoutMs, log, sp);
        break;
    // A mode without a case above sends nothing and counts as success.
    default:
        break;
    }
    unsigned end = Psdk::getTickCount();
    if (end >= start)
        log.LogDataLong("sendBodyElapsedMs", (long)(end - start));
    if (!ok) {
        log.LogError("Failed to send HTTP request body.");
        quickCloseHttpConnection(sp.m_progressMonitor, log);
    }
    return ok;
}

// ---- raw reads ----

void HttpConnection::afterReadFailure(SocketParams& sp, LogBase& log)
{
    Socket2* s = m_socket.getConnection();
    // Only a lost connection is marked. After a timeout the socket may still be connected, and
    // then no mark is written.
    if (!s || !s->isSock2Connected(true, log))
        m_socket.outputNotConnectedDelim();
    (void)sp;
}

// Appends to what the buffer already holds. False can come together with new bytes, for example
// when the peer sends its last data and closes, so callers compare sizes as well as look at the
// result.
bool HttpConnection::receiveMore(DataBuffer& into, uint32_t readSize, int idleTimeoutMs, SocketParams& sp,
                                 LogBase& log)
{
    Socket2* s = m_socket.getConnection();
    if (!s) {
        // A missing socket is reported as a closed connection, so that callers who test the flag
        // treat the two alike.
        sp.m_connectionClosed = true;
        return false;
    }
    unsigned before = into.getSize();
    bool ok = s->receiveBytes2(into, readSize, (uint32_t)idleTimeoutMs, sp, log);
    // Goes by the growth of the buffer and not by ok, so bytes that arrive with a failure are
    // logged too.
    if (into.getSize() > before) {
        m_socket.outputReceivingDelim();
        m_socket.logSocketData(into.getData2() + before, into.getSize() - before);
    }
    return ok;
}

// On success out holds the header with its closing empty line, and what was read beyond it goes
// back to the socket's buffer as the start of the body. On failure out keeps what arrived, which
// readResponseHeader logs.
bool HttpConnection::readHeaderBlock(DataBuffer& out, uint32_t maxSize, int idleTimeoutMs, SocketParams& sp,
                                     LogBase& log)
{
    out.clear();
    Socket2* s = m_socket.getConnection();
    if (!s) {
        log.LogError("No connection for reading the response header.");
        return false;
    }
    // Earlier reads may have fetched the start of this header; those bytes come before anything
    // still on the socket.
    s->takeRumBuffered(out);
    unsigned scanned = 0;
    for (;;) {
        // The earlier of the two delimiters ends the header.
        const unsigned char* p = out.getData2();
        unsigned n = out.getSize();
        // Steps back three bytes because a delimiter can be split between reads. If 100 bytes end
        // in CR LF CR and the last LF comes next, the search resumes at 97, finds the first LF at
        // 98 and sets end to 101.
        unsigned from = scanned > 3 ? scanned - 3 : 0;
        for (unsigned i = from; i + 1 < n; ++i) {
            if (p[i] != '\n')
                continue;
            // Here i is at the LF that ends the last field line. Both forms of the empty line are
            // tried at each LF, which is what makes the earlier one win.
            unsigned end = 0;
            if (p[i + 1] == '\n')
                end = i + 2;
            else if (i + 2 < n && p[i + 1] == '\r' && p[i + 2] == '\n' && i >= 1 && p[i - 1] == '\r')
                end = i + 3;
            if (end) {
                // The rest must be handed back before out is shortened, since p points into out.
                // shorten takes the number of bytes to drop.
                if (end < n)
                    s->addRumBuffered(p + end, n - end);
                out.shorten(n - end);
                return true;
            }
        }
        scanned = n;
        // Reached only when no end was found in the bytes so far. It bounds the memory a header
        // without an end can take, to within one read of the limit.
        if (n > maxSize) {
            log.LogError("Response header is larger than the maximum allowed.");
            log.LogDataLong("maxResponseHeaderSize", (long)maxSize);
            return false;
        }
        if (!receiveMore(out, 16384, idleTimeoutMs, sp, log)) {
            // A failed read that still brought bytes is not the end: they may complete the header,
            // so the loop searches once more. A failure without new bytes gives up.
            if (out.getSize() == n) {
                sp.logSocketResults("readResponseHeader", log);
                afterReadFailure(sp, log);
                return false;
            }
        }
    }
}

// A line ends at CR LF and is returned without it; a lone LF does not end it. The bytes after it
// go back to the socket's buffer. On failure the bytes taken so far are gone, so the connection
// cannot be read further, and readChunkedResponse closes it.
bool HttpConnection::readLine(StringBuffer& out, uint32_t maxSize, int idleTimeoutMs, SocketParams& sp, LogBase& log)
{
    out.clear();
    Socket2* s = m_socket.getConnection();
    if (!s)
        return false;
    DataBuffer acc;
    s->takeRumBuffered(acc);
    unsigned scanned = 0;
    for (;;) {
        const unsigned char* p = acc.getData2();
        unsigned n = acc.getSize();
        for (unsigned i = scanned; i + 1 < n; ++i) {
            if (p[i] == '\r' && p[i + 1] == '\n') {
                out.appendN(reinterpret_cast<const char*>(p), i);
                if (i + 2 < n)
                    s->addRumBuffered(p + i + 2, n - i - 2);
                return true;
            }
        }
        // The last byte is looked at again because it may be a CR whose LF has not come yet. With
        // "5" and CR read, n is 2 and the search resumes at 1, where the pair is found once the LF
        // arrives.
        scanned = n > 0 ? n - 1 : 0;
        if (n > maxSize) {
            log.LogError("Line too long.");
            return false;
        }
        if (!receiveMore(acc, 4096, idleTimeoutMs, sp, log) && acc.getSize() == n) {
            afterReadFailure(sp, log);
            return false;
        }
    }
}

// Takes exactly count bytes off the connection, first from the socket's buffer and then from the
// socket, and leaves what follows for the next reader. A count of 0 or less succeeds without a
// read. On failure part of the data may already be in the output.
bool HttpConnection::readExact(int64_t count, Output* output, bool discard, int idleTimeoutMs, SocketParams& sp,
                               LogBase& log, bool countProgress)
{
    if (count <= 0)
        return true;
    Socket2* s = m_socket.getConnection();
    if (!s)
        return false;
    ProgressMonitor* pm = sp.m_progressMonitor;
    // Discarded bytes skip the output but still count as progress, so the application can abort
    // while a body is being thrown away. An abort is recorded in sp.m_aborted to tell it from a
    // network failure.
    auto deliver = [&](const unsigned char* p, unsigned n) -> bool {
        if (!discard && output && !output->writeUBytes(p, n, nullptr, log)) {
            log.LogError("Failed to send received bytes to the output.");
            return false;
        }
        if (pm && countProgress && pm->consumeProgress(n, log)) {
            sp.m_aborted = true;
            log.LogError("Aborted by application callback.");
            return false;
        }
        return true;
    };
    int64_t remaining = count;
    DataBuffer* ra = s->rumGetBuffer();
    if (ra && ra->getSize() > 0) {
        unsigned n = (int64_t)ra->getSize() < remaining ? ra->getSize() : (unsigned)remaining;
        if (!deliver(ra->getData2(), n))
            return false;
        // Removed from the shared buffer only after delivery; the bytes beyond n stay there for
        // the next read.
        ra->removeHead(n);
        remaining -= n;
    }
    while (remaining > 0) {
        m_readBuf.clear();
        // Asks for no more than is missing: for 300000 bytes the first read asks for 262144, and
        // if that comes in full the next asks for 37856.
        uint32_t want = remaining < (int64_t)kBodyReadSize ? (uint32_t)remaining : kBodyReadSize;
        bool ok = receiveMore(m_readBuf, want, idleTimeoutMs, sp, log);
        unsigned got = m_readBuf.getSize();
        // Bytes are delivered before ok is looked at, because a failing read can still bring the
        // last of them.
        if (got > 0) {
            unsigned use = (int64_t)got > remaining ? (unsigned)remaining : got;
            if (!deliver(m_readBuf.getData2(), use))
                return false;
            // Bytes beyond the count belong to whatever follows, such as the CR LF after a chunk,
            // and go back to the buffer.
            if (got > use)
                s->addRumBuffered(m_readBuf.getData2() + use, got - use);
            remaining -= use;
        }
        // A failure that comes with the last wanted byte does not matter here; the next use of the
        // socket will meet it.
        if (!ok && remaining > 0) {
            sp.logSocketResults("readNToOutput", log);
            afterReadFailure(sp, log);
            return false;
        }
    }
    return true;
}

// Success means that the peer closed the connection; a timeout, an abort, an output error or
// passing maxBytes is a failure. The limit covers discarded bytes too, so a server that keeps
// sending cannot hold the client forever.
bool HttpConnection::readToClose(Output& output, bool discard, uint64_t maxBytes, int idleTimeoutMs, SocketParams& sp,
                                 LogBase& log)
{
    Socket2* s = m_socket.getConnection();
    if (!s)
        return false;
    ProgressMonitor* pm = sp.m_progressMonitor;
    uint64_t total = 0;
    // Body bytes that came in with the header are in this buffer and must be written before
    // anything new from the socket.
    DataBuffer* ra = s->rumGetBuffer();
    if (ra && ra->getSize() > 0) {
        if (!discard && !output.writeDb(*ra, nullptr, log)) {
            log.LogError("Failed to send received bytes to the output.");
            return false;
        }
        total += ra->getSize();
        ra->clear();
    }
    for (;;) {
        m_readBuf.clear();
        bool ok = receiveMore(m_readBuf, kBodyReadSize, idleTimeoutMs, sp, log);
        if (m_readBuf.getSize() > 0) {
            total += m_readBuf.getSize();
            if (total > maxBytes) {
                log.LogError("Response body is too large.");
                return false;
            }
            if (!discard && !output.writeDb(m_readBuf, nullptr, log)) {
                log.LogError("Failed to send received bytes to the output.");
                return false;
            }
            if (pm && pm->consumeProgress(m_readBuf.getSize(), log)) {
                sp.m_aborted = true;
                log.LogError("Aborted by application callback.");
                return false;
            }
        }
        // Looked at only after the bytes of this read were delivered, since the final data and the
        // close can come together.
        if (!ok) {
            // The peer closing the connection is the end of the body.
            if (sp.m_connectionClosed) {
                m_socket.outputNotConnectedDelim();
                return true;
            }
            sp.logSocketResults("readUntilClose", log);
            return false;
        }
    }
}

// ---- reading the response ----

bool HttpConnection::readResponseHeader(HttpControl& control, DataBuffer& header, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "readResponseHeader");
    header.clear();
    // Cleared first and set only on failure, so it speaks of the latest header read. The failure
    // path also closes the connection, because the position in the stream is then unknown.
    m_responseHeaderFailed = false;
    PercentOff off(sp.m_progressMonitor);
    bool ok = readHeaderBlock(header, control.MaxResponseHeaderSize, control.ReadTimeoutMs, sp, log);
    if (ok) {
        // The conversion is done only when a log or a monitor will take the text. The caller's
        // bytes in header stay as received.
        if (log.m_verbose || sp.m_progressMonitor) {
            // The log and the application's event take text: octets that
            // are not UTF-8 show as U+FFFD.
            StringBuffer text;
            Utf::appendUtf8Replacing(header.getData2(), header.getSize(), text);
            if (log.m_verbose) {
                // A Location may carry a password, a Set-Cookie a session.
                StringBuffer shown;
                VornUrl::withoutSecrets(text.getString(), shown);
                log.LogDataSb("responseHeader", shown);
            }
            // The application gets the full text; the masking above is for the log alone.
            info(sp.m_progressMonitor, "ResponseHeader", text.getString());
        }
        return true;
    }
    m_responseHeaderFailed = true;
    log.LogError("Failed to read response header.");
    quickCloseHttpConnection(sp.m_progressMonitor, log);
    // A partial header is still in the buffer after the close, and at most 2000 bytes of it are
    // logged.
    if (header.getSize() > 0)
        VornUrl::logExcerptQP(log, "receivedBytesQP", header.getData2(), header.getSize(), 2000);
    return false;
}

// Repeats size line, data and CR LF until a chunk of size 0, then reads the trailer up to its
// empty line. Success leaves the connection just behind the body, ready for another response. The
// failure paths here close it, because the place of the next chunk is no longer known.
bool HttpConnection::readChunkedResponse(int idleTimeoutMs, uint64_t maxSize, Output& output, bool discard,
                                         SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "readChunkedResponse");
    ProgressMonitor* pm = sp.m_progressMonitor;
    if (pm) {
        pm->progressInfo("HttpInfo", "Reading chunked response.");
        if (ProgressEvent* ev = eventOf(pm))
            ev->pevHttpChunked();
    }
    uint64_t total = 0;
    StringBuffer line;
    for (;;) {
        if (!readLine(line, kMaxChunkLine, idleTimeoutMs, sp, log)) {
            log.LogError("Failed to get next chunk size.");
            quickCloseHttpConnection(pm, log);
            return false;
        }
        uint64_t size = 0;
        if (!parseChunkSize(line.getString(), size)) {
            log.LogError("Failed to parse chunk length.");
            log.LogDataQP("chunkSizeLine", line.getString());
            quickCloseHttpConnection(pm, log);
            return false;
        }
        if (pm)
            pm->progressInfoInt64("ChunkSize", (int64_t)size);
        if (size == 0) {
            // Trailer fields (RFC 9112 7.1.2) up to the empty line are read
            // and dropped.
            uint32_t trailerBytes = 0;
            for (;;) {
                if (!readLine(line, kMaxChunkLine, idleTimeoutMs, sp, log)) {
                    log.LogError("chunk response error 3");
                    quickCloseHttpConnection(pm, log);
                    return false;
                }
                if (line.getSize() == 0)
                    return true;
                // The 2 stands for the CR LF that readLine strips. The limit is on the sum, since
                // kMaxChunkLine bounds a single line but not their number.
                trailerBytes += line.getSize() + 2;
                if (trailerBytes > 65536) {
                    log.LogError("chunk response error 4");
                    quickCloseHttpConnection(pm, log);
                    return false;
                }
            }
        }
        // Tested before the chunk is read: with a limit of 1000 and 800 received, a chunk of 300
        // is refused and none of it reaches the output. A limit of 0 means none, and a discarded
        // body is not held to it. A size fits 31 bits, so the sum does not overflow.
        if (!discard && maxSize != 0 && total + size > maxSize) {
            log.LogError("Chunked response is too large.");
            log.LogDataInt64("maxContentLength", (int64_t)maxSize);
            log.LogDataInt64("receivedSoFar", (int64_t)total);
            quickCloseHttpConnection(pm, log);
            return false;
        }
        // Progress is not counted, because a chunked body does not announce its total.
        if (!readExact((int64_t)size, &output, discard, idleTimeoutMs, sp, log, false)) {
            log.LogError("Failed to read chunk data.");
            quickCloseHttpConnection(pm, log);
            return false;
        }
        total += size;
        DataBuffer crlf;
        OutputDataBuffer sink(&crlf);
        // These two bytes are collected even when the body is discarded: they have to be compared,
        // not just skipped.
        if (!readExact(2, &sink, false, idleTimeoutMs, sp, log, false)) {
            quickCloseHttpConnection(pm, log);
            log.LogError("Failed to read trailing CRLF after chunk.");
            return false;
        }
        if (crlf.getSize() < 2) {
            log.LogError("chunk response error 1");
            quickCloseHttpConnection(pm, log);
            return false;
        }
        // Other bytes here mean that the announced size and the data disagree, and what follows
        // cannot be trusted to be a size line.
        if (crlf.getData2()[0] != '\r' || crlf.getData2()[1] != '\n') {
            log.LogError("chunk response error 2");
            quickCloseHttpConnection(pm, log);
            return false;
        }
    }
}

// Builds a chain of outputs in front of the caller's, lets readBodyInto push the raw body into its
// outermost end, then finishes the decoders. Any failure along the way marks the result as failed
// and closes the connection.
bool HttpConnection::readResponseBody(HttpControl& control, HttpResult& result, Output& output, bool discard,
                                      SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "readResponseBody");
    HttpResponseHeader& rh = result.m_responseHeader;
    result.m_bodyDecoded = false;
    HttpResponseHeader::Framing framing = rh.bodyFraming(false);
    // The transfer codings other than the final chunked are undone here
    // (RFC 9112 6.1), the innermost last: gzip is the one this client
    // decodes, as it does for Content-Encoding.
    std::vector<std::string> codings;
    if (framing != HttpResponseHeader::Framing::None)
        rh.transferCodings(codings);
    // Chunked framing is taken to mean that the list ends in "chunked", which readChunkedResponse
    // undoes. pop_back needs that, as it must not be called on an empty list.
    if (framing == HttpResponseHeader::Framing::Chunked)
        codings.pop_back();
    if (codings.size() > kMaxTransferCodings) {
        log.LogError("Too many transfer codings in the response.");
        log.LogDataLong("maxTransferCodings", (long)kMaxTransferCodings);
        result.m_responseFailed = true;
        quickCloseHttpConnection(sp.m_progressMonitor, log);
        return false;
    }
    Output* sink = &output;
    // A gzip body for memory is decoded as it arrives, within MaxResponseSize
    // for the decoded bytes too.
    std::unique_ptr<HttpGunzip> content;
    // Only a body kept in memory is decoded on the way. One that goes elsewhere is written as it
    // came, and checkUngzipResponse can unpack a streamed file afterwards.
    if (!discard && isOutputMemory(output) && saysGzip(rh)) {
        content.reset(new HttpGunzip(output, control.MaxResponseSize));
        sink = content.get();
    }
    // Held by pointer because each decoder refers to the one before it; the objects must not move
    // when the vector grows.
    std::vector<std::unique_ptr<HttpGunzip>> transfer;
    for (const std::string& c : codings) {
        if (c == "identity")
            continue;
        // Refused even when the body is discarded, while the decoders themselves are built only
        // for a body that is kept.
        if (c != "gzip" && c != "x-gzip") {
            log.LogError("The response uses a transfer coding this client does not decode.");
            log.LogDataQP("transferCoding", c.c_str());
            result.m_responseFailed = true;
            quickCloseHttpConnection(sp.m_progressMonitor, log);
            return false;
        }
        if (discard)
            continue;
        // Codings are listed in the order they were applied, so the last must be undone first. For
        // two gzip codings the first decoder writes to the content sink or the output, the second
        // writes to the first, and the body enters at the second.
        transfer.emplace_back(new HttpGunzip(*sink, control.MaxResponseSize));
        sink = transfer.back().get();
    }
    bool ok = readBodyInto(framing, control, result, *sink, discard, sp, log);
    // Finishes from the outermost decoder inwards, since what one still hands on must reach the
    // next before that one is finished. The content decoder comes last for the same reason. The
    // first failure stops the loop.
    for (size_t i = transfer.size(); ok && i-- > 0;)
        ok = transfer[i]->finish(sp.m_progressMonitor, log);
    if (ok && content)
        ok = content->finish(sp.m_progressMonitor, log);
    if (!ok) {
        result.m_responseFailed = true;
        quickCloseHttpConnection(sp.m_progressMonitor, log);
        return false;
    }
    // Tells checkUngzipResponse that the body is already unpacked. Without it, a body that is
    // itself a gzip file would be unpacked a second time.
    result.m_bodyDecoded = content && content->decoded();
    return true;
}

// Reads the body in the way its framing asks for and writes the bytes, still encoded, to the sink
// that readResponseBody prepared. Returning true does not mean that the connection is still open:
// the until-close path and the check at the end both close it.
bool HttpConnection::readBodyInto(HttpResponseHeader::Framing framing, HttpControl& control, HttpResult& result,
                                  Output& output, bool discard, SocketParams& sp, LogBase& log)
{
    using Framing = HttpResponseHeader::Framing;
    HttpResponseHeader& rh = result.m_responseHeader;
    ProgressMonitor* pm = sp.m_progressMonitor;
    int status = rh.m_statusCode;
    bool chunked = framing == Framing::Chunked;
    if (framing == Framing::None) {
        // RFC 9112 6.3: these responses end at the empty line after the
        // header, whatever their fields say; bytes after it are not theirs.
        if (rh.m_hasContentLength || rh.hasHeaderField("Transfer-Encoding"))
            log.LogInfo("A 1xx, 204 or 304 response has no body.");
        return true;
    }
    if (framing == Framing::Length) {
        log.LogDataInt64("contentLength", rh.m_contentLength);
        if (pm)
            pm->progressInfoInt64("ResponseContentLength", rh.m_contentLength);
    } else if (chunked) {
        log.LogInfo("Response is chunked.");
    }
    if (framing == Framing::UntilClose) {
        // RFC 9112 6.3: no length and no final chunked coding: the body is
        // everything until the server closes, and the connection ends with
        // it.
        log.LogInfo("Non-chunked response with no Content-Length.");
        LogContextExitor uctx(log, "readingUntilServerClosesConnection");
        log.LogInfo("Any errors reported within this context are not actual errors...");
        bool ok = readToClose(output, discard, 17179869184ULL, control.ReadTimeoutMs, sp, log);
        // Closed after failure as well as success: without a known end of the body there is no
        // place where another response could start.
        quickCloseHttpConnection(pm, log);
        return ok;
    }
    // Returns before the progress and memory steps, as there is nothing to read.
    if (!chunked && rh.m_contentLength == 0)
        return true;
    // The announced length is checked before a byte is read. The connection has to go too, or the
    // unread body would be taken for the next response.
    if (!chunked && control.MaxResponseSize != 0 && (uint64_t)rh.m_contentLength > control.MaxResponseSize) {
        log.LogError("Response body larger than MaxResponseSize property set by application.");
        log.LogDataInt64("MaxResponseSize", (int64_t)control.MaxResponseSize);
        quickCloseHttpConnection(pm, log);
        return false;
    }
    // The body of a redirect or an authentication challenge is not the
    // answer the caller waits for: it reports no progress.
    bool intermediate = (status >= 300 && status < 400) || status == 401 || status == 407;
    if (!chunked && pm && rh.m_contentLength > 0 && control.m_percentDoneOnResponse && !intermediate) {
        // A resumed download counts the bytes the file already holds as done.
        int64_t done = pm->amountConsumed_64();
        if (pm->m_preConsumed64 > done)
            done = pm->m_preConsumed64;
        pm->progressReset(done + rh.m_contentLength, log);
    }
    if (!chunked && isOutputMemory(output) && rh.m_contentLength > 0) {
        // Keeps the length within what the 32-bit sizes of the memory buffer can express, before
        // it is narrowed below.
        if (rh.m_contentLength > 0xFFFFFFF0LL) {
            log.LogError("Response is too large for memory.");
            log.LogDataInt64("responseSize", rh.m_contentLength);
            quickCloseHttpConnection(pm, log);
            return false;
        }
        // A length of 300000 is reserved whole; for 5000000 only 1048576 bytes are, and the buffer
        // grows as data really arrives.
        uint32_t reserve = rh.m_contentLength < kMaxBodyReserve ? (uint32_t)rh.m_contentLength : kMaxBodyReserve;
        if (!static_cast<OutputDataBuffer&>(output).ensureBuffer(reserve)) {
            log.LogError("Failed to allocate memory for HTTP response data.");
            return false;
        }
    }
    info(pm, "HttpInfo", "Begin reading response body...");
    bool ok;
    if (chunked) {
        // Without a known total a percentage would mean nothing, so it is off while the chunks are
        // read.
        PercentOff off(pm);
        ok = readChunkedResponse(control.ReadTimeoutMs, control.MaxResponseSize, output, discard, sp, log);
    } else {
        ok = readExact(rh.m_contentLength, &output, discard, control.ReadTimeoutMs, sp, log, !intermediate);
        // The rest of the body is still to come on this connection, so it cannot carry another
        // response. readChunkedResponse closes for itself.
        if (!ok)
            quickCloseHttpConnection(pm, log);
    }
    // RFC 9112 6.3: Transfer-Encoding overrides Content-Length, and a
    // response carrying both may be smuggling a second one behind the first:
    // nothing more is read from this connection.
    if (ok && rh.m_hasContentLength && rh.hasHeaderField("Transfer-Encoding")) {
        log.LogInfo("Response has both Content-Length and Transfer-Encoding: closing the connection after it.");
        quickCloseHttpConnection(pm, log);
    }
    return ok;
}

// ---- checks on a response ----

bool HttpConnection::checkRequiredContentType(HttpControl& control, HttpResult& result, ProgressMonitor* pm,
                                              LogBase& log)
{
    // An empty setting turns the check off. Parameters do not count: "Text/XML; charset=utf-8" is
    // cut at the semicolon and matches "text/xml". The uncut value is kept in full for the log.
    if (control.RequiredContentType.getSize() == 0)
        return true;
    StringBuffer ct;
    result.m_responseHeader.getHeaderFieldUtf8("Content-Type", ct);
    StringBuffer full(ct);
    ct.chopAtFirstChar(';');
    ct.trim2();
    if (ct.equalsIgnoreCase(control.RequiredContentType.getString()))
        return true;
    log.LogError("Content-Type does not match the required content type");
    log.LogDataSb("requiredContentType", control.RequiredContentType);
    log.LogDataSb("receivedContentType", full);
    cleanCloseHttpConnection(true, control.ReadTimeoutMs, pm, log);
    return false;
}

// Decides after a response whether the connection is kept. The order matters: a forced close skips
// the other tests, a response that asks for closing gets the orderly close, and leftover bytes are
// looked for only on a connection that would otherwise stay open.
void HttpConnection::checkCloseConnection(bool forceClose, HttpControl& control, HttpResult& result,
                                          ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "checkCloseConnection", log.m_verbose);
    if (forceClose) {
        quickCloseHttpConnection(pm, log);
        return;
    }
    // The argument says whether a proxy host is set, since the answer may then depend on the
    // proxy's connection field as well.
    if (!result.m_responseHeader.keepsConnection(m_httpProxyHostname.getSizeUtf8() > 0)) {
        log.LogInfo("Response includes connection:close header (or proxy-connection:close header)");
        info(pm, "HttpInfo", "Connection:close header is present (or proxy-connection:close header)");
        cleanCloseHttpConnection(true, control.ReadTimeoutMs, pm, log);
        return;
    }
    // The response ended where its framing says; bytes already read beyond
    // it mean that the server and this client disagree on that framing, and
    // would be taken for the next response on a kept connection.
    Socket2* s = m_socket.getConnection();
    unsigned excess = s ? s->getRumAlreadyBufferedSize() : 0;
    if (excess > 0) {
        log.LogError("Excess bytes after the end of the response: the connection is closed, not kept.");
        log.LogDataLong("excessBytes", (long)excess);
        quickCloseHttpConnection(pm, log);
    }
}

bool HttpConnection::checkUngzipResponse(HttpControl& control, DataBuffer& body, HttpResult& result,
                                         ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "checkUngzipResponse", log.m_verbose);
    StringBuffer ce, ct;
    result.m_responseHeader.getHeaderFieldUtf8("content-encoding", ce);
    result.m_responseHeader.getHeaderFieldUtf8("content-type", ct);
    // An empty body together with a stream path means that the response went to a file. This case
    // is settled here, and the tests below concern the body in memory.
    if (body.getSize() == 0 && control.StreamResponseBodyPath.getSize() > 0) {
        ce.trim2();
        if (!ce.equalsIgnoreCase("gzip"))
            return true;
        // The first two bytes must be the gzip signature 1F 8B. A file that is labelled gzip but
        // does not start with it is left as it is, and that is no error.
        DataBuffer head;
        if (!head.loadFirstChunk(control.StreamResponseBodyPath.getString(), 2, &log) || head.getSize() < 2 ||
            head.getData2()[0] != 0x1F || head.getData2()[1] != 0x8B)
            return true;
        return HttpGunzip::unGzipFileInPlace(control.StreamResponseBodyPath.getString(), 0, control.MaxResponseSize,
                                             pm, log);
    }
    if (result.m_bodyDecoded)
        return true;
    if (body.getSize() < 11 || body.getData2()[0] != 0x1F || body.getData2()[1] != 0x8B)
        return true;
    if (!ce.containsSubstringNoCase("gzip") && !ct.containsSubstringNoCase("gzip"))
        return true;
    // A body that was not decoded as it arrived (one from the cache).
    DataBuffer out;
    OutputDataBuffer sink(&out);
    HttpGunzip gunzip(sink, control.MaxResponseSize);
    // On failure body still holds its encoded bytes, because it is replaced only after the whole
    // of it was decoded and checked.
    if (!gunzip.writeDb(body, nullptr, log) || !gunzip.finish(pm, log))
        return false;
    body.takeData(out);
    return true;
}

// On entry result holds a header already parsed. The loop reads further headers over it until the
// status is not an interim one, or is 100 when the caller waits for that. On success raw and
// result describe the same, last header if one was read here.
bool HttpConnection::skipInterimResponses(bool untilContinue, HttpControl& control, HttpResult& result,
                                          DataBuffer& raw, SocketParams& sp, LogBase& log)
{
    ProgressMonitor* pm = sp.m_progressMonitor;
    // Counts the interim responses passed over: ten are taken, and an eleventh ends the exchange.
    // Without a bound a server could send them forever, each one restarting the wait.
    for (int interim = 0;; ++interim) {
        int status = result.statusCode();
        if (status == 101) {
            // Nothing asked for an upgrade (RFC 9110 15.2.2): what follows is
            // not HTTP/1.1 this client could read.
            log.LogError("The server switched protocols (101) though no upgrade was asked for.");
            result.m_responseFailed = true;
            quickCloseHttpConnection(pm, log);
            return false;
        }
        if (status < 100 || status >= 200 || (untilContinue && status == 100))
            return true;
        // An interim response is never the final one (RFC 9110 15.2).
        if (interim >= kMaxInterimResponses) {
            log.LogError("Too many interim (1xx) responses before the final one.");
            log.LogDataLong("maxInterimResponses", kMaxInterimResponses);
            result.m_responseFailed = true;
            quickCloseHttpConnection(pm, log);
            return false;
        }
        LogContextExitor uctx(log, "unexpected100Continue");
        info(pm, "HttpInfo", "Begin reading response again");
        if (pm && pm->abortCheck())
            return false;
        fireHttpBeginReceive(pm);
        if (!readResponseHeader(control, raw, sp, log)) {
            // The status held is an interim one: not an answer.
            result.m_responseFailed = true;
            return false;
        }
        // Parses into the same header object, so the status tested at the top of the loop is that
        // of the new response.
        if (!result.m_responseHeader.setRhFromDb(raw, log)) {
            log.LogError("Failed to set response header.");
            result.m_responseFailed = true;
            quickCloseHttpConnection(pm, log);
            return false;
        }
        log.LogDataLong("statusCode", result.statusCode());
        log.LogDataSb("statusText", result.m_responseHeader.m_reasonPhrase);
    }
}

// True for a 100 and also for a 301 or 302, which the caller tells apart by isRedirect. That flag
// is set but not cleared here, so it must be false on entry. A header that cannot be parsed, or a
// status such as 417, gives false.
bool HttpConnection::isContinueSuccess(const DataBuffer& header, bool& isRedirect, LogBase& log)
{
    HttpResponseHeader rh;
    StringBuffer text;
    text.append(header);
    if (!rh.setRhFromStr(text.getString(), log)) {
        log.LogInfo("Received invalid Continue response header.");
        log.LogDataSb("continueHdr", text);
        return false;
    }
    if (rh.m_statusCode == 301 || rh.m_statusCode == 302) {
        isRedirect = true;
        log.LogInfo("Received redirect response instead of 100-Continue.");
        return true;
    }
    if (rh.m_statusCode == 100) {
        log.LogInfo("Received 100 Continue response.");
        return true;
    }
    log.LogError("Did not receive 100 Continue response.");
    log.LogDataSb("continueHdr", text);
    return false;
}
