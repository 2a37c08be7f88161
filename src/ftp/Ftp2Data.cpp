// Everything on the way to a usable data connection and back: TYPE and
// MODE, PBSZ and PROT (RFC 4217), passive (PASV, EPSV of RFC 2428) and
// active (PORT, EPRT) setup, the accept while the control connection is
// watched, TLS on the data connection resuming the control session, and
// the replies still due after a failed setup.
#include "ftp/Ftp2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Psdk.h"
#include "core/RefCountedObject.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "tls/clsTls.h"

namespace {

// Six comma-separated decimals h1,h2,h3,h4,p1,p2.
bool parseSixNumbers(const char* p, int v[6])
{
    for (int i = 0; i < 6; ++i) {
        // Blanks are allowed on both sides of a number, so "10, 0, 0, 5, 195, 80" parses like the
        // same list without them.
        while (*p == ' ')
            ++p;
        // strtol by itself would accept a sign, so a digit is demanded first. That rejects "-1"
        // and "+5", and also an empty field as in "10,,0".
        if (*p < '0' || *p > '9')
            return false;
        char* end = nullptr;
        long n = std::strtol(p, &end, 10);
        // strtol saturates at LONG_MAX when the digits overflow, so an overlong number fails this
        // test too. Each value kept fits in one byte, which the port arithmetic of the caller
        // relies on.
        if (n < 0 || n > 255)
            return false;
        v[i] = (int)n;
        p = end;
        while (*p == ' ')
            ++p;
        // A comma is required only between numbers. What follows the sixth, such as ")" or a full
        // stop, is not looked at. When false is returned, v may already be partly filled.
        if (i < 5) {
            if (*p != ',')
                return false;
            ++p;
        }
    }
    return true;
}

// The address a passive data connection goes to when the server's reply is
// not trusted: the control peer's address, or through a proxy the server's
// name (the proxy resolves it as it did for the control connection).
bool controlPeerAddress(Socket2* control, _clsTls& tls, const StringBuffer& hostname, StringBuffer& out)
{
    out.clear();
    if (!control)
        return false;
    // Through a proxy the control socket's peer is the proxy itself, so its IP address would be
    // the wrong target for the data connection.
    if (tls.get_SocksVersion() != 0 || tls.hasHttpProxy()) {
        out.append(hostname);
        return true;
    }
    control->get_LastConnectedIpAddress(out);
    if (out.getSize() == 0)
        out.append(hostname);
    return true;
}

}  // namespace

bool Ftp2::setTransferMode(bool binary, bool remember, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "setTransferMode");
    m_modeZActive = false;
    // The choice is stored before the command goes out, so it survives a refused TYPE;
    // ensureCorrectMode then sees the difference between the flags and tries again.
    if (remember)
        m_binaryMode = binary;
    if (!simpleCommand("TYPE", binary ? "I" : "A", false, 200, 299, log, pm))
        return false;
    m_typeIsBinary = binary;
    return true;
}

bool Ftp2::setMode(const char* letter, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "setMode");
    // A null letter selects stream mode, "S".
    const char* l = letter ? letter : "S";
    if (!simpleCommand("MODE", l, false, 200, 299, log, pm))
        return false;
    // Set only after the server accepted the command, so a refusal leaves the earlier state in
    // force. The letter must stand alone: "Z" and "z" turn the flag on, "ZX" does not.
    m_modeZActive = (l[0] == 'Z' || l[0] == 'z') && l[1] == 0;
    return true;
}

// Brings the server's type into line with m_binaryMode before a transfer. TYPE costs a round trip,
// so it is sent only when the two flags differ, and m_typeIsBinary follows only once the server
// has agreed; after a failure the next call tries again.
bool Ftp2::ensureCorrectMode(LogBase& log, ProgressMonitor* pm)
{
    // While MODE Z is active no TYPE is sent, whatever the two flags say.
    if (m_modeZActive)
        return true;
    LogContextExitor ctx(log, "ensureCorrectMode", log.m_verbose);
    if (m_binaryMode && !m_typeIsBinary) {
        if (!simpleCommand("TYPE", "I", false, 200, 299, log, pm))
            return false;
        m_typeIsBinary = true;
    }
    else if (!m_binaryMode && m_typeIsBinary) {
        if (!simpleCommand("TYPE", "A", false, 200, 299, log, pm))
            return false;
        m_typeIsBinary = false;
    }
    return true;
}

// Negotiates the protection of data connections and reports the outcome in protect, by which
// downloadToOutput decides whether to run convertDataConnToSsl. "clear" asks for PROT C; other
// values ask for PROT P, and "private" in addition forbids any fallback. It has to run before the
// data connection is set up, and protect means nothing when false is returned.
bool Ftp2::checkSendPbszProtp(bool quiet, SocketParams& sp, LogBase& log, bool& protect)
{
    protect = false;
    bool secured = m_ssl || m_authTlsDone;
    // With "control" the data connection follows the control connection: if that is not secured,
    // no command is sent and the data connection stays plain.
    if (m_dataProtection.equals("control") && !secured)
        return true;
    bool required = m_dataProtection.equals("private");
    protect = !m_dataProtection.equals("clear");
    LogContextExitor ctx(log, "pbsz_protp", quietRule(quiet, log));
    int status = 0;
    StringBuffer reply;
    // The range 0 to 999 lets any three-digit status through, so false means that the exchange
    // itself failed; a refusal of PROT is judged below from status. RFC 4217 requires PBSZ before
    // PROT, and a buffer size of 0 for TLS.
    if (protect && !simpleCommandUtf8("PBSZ", "0", quiet, 0, 999, status, reply, sp, log))
        return false;
    if (!simpleCommandUtf8("PROT", protect ? "P" : "C", quiet, 0, 999, status, reply, sp, log))
        return false;
    if (status >= 500 && status <= 599) {
        // A server that will not protect data connections leaves the data in
        // clear; an application that asked for "private" never gets that.
        if (protect && required) {
            log.LogError("The server refused PROT P, and DataProtection is \"private\": no data is sent in clear.");
            return false;
        }
        // The other level is tried once. Under "control" a refused PROT P leads to PROT C and
        // protect false; under "clear" a refused PROT C leads to PROT P and protect true.
        protect = !protect;
        if (!simpleCommandUtf8("PROT", protect ? "P" : "C", quiet, 0, 999, status, reply, sp, log))
            return false;
    }
    // Some replies announce the fallback only in their text, so the status alone is not enough. If
    // protect stayed true, the client would start a TLS handshake on a connection the server
    // treats as plain.
    if (reply.containsSubstringNoCase("Fallback")) {
        if (protect && required) {
            log.LogError("The server falls back to clear data connections, and DataProtection is \"private\".");
            return false;
        }
        log.LogInfo("Server chooses to fallback to unencrypted channel.");
        protect = false;
    }
    return true;
}

// Prepares the data connection before the transfer command is sent. In passive mode owner receives
// a connected socket. In active mode owner stays empty and m_activeListenSocket is left listening,
// so completeDataConnection has to accept the connection after the command has gone out.
// accessDenied can become true only in active mode.
bool Ftp2::setupDataConnection(bool quiet, _clsTls& tls, RefCountedObjectOwner& owner, bool& accessDenied,
                               SocketParams& sp, LogBase& log)
{
    bool show = quietRule(quiet, log);
    LogContextExitor ctx(log, "setupDataConnection", show);
    accessDenied = false;
    // A socket left in owner from an earlier use gives up its reference here; overwriting the
    // pointer would leak it.
    if (owner.m_obj) {
        owner.m_obj->decRefCount();
        owner.m_obj = nullptr;
    }
    if (!m_controlSocket) {
        log.LogError("Not connected.");
        return false;
    }
    sp.initFlags();
    if (m_passive) {
        if (show)
            log.LogInfo("passive transfer mode");
        Socket2* s = setupPassiveDataSocket(tls, quiet, sp, log);
        if (!s) {
            log.LogError("Failed to setup passive data socket for upload");
            return false;
        }
        // The reference taken in dataConnect passes to owner, so the count is not raised again.
        owner.m_obj = s;
        return true;
    }
    if (show)
        log.LogInfo("active transfer mode");
    if (!setupActiveDataSocket(tls, quiet, sp, log, accessDenied)) {
        log.LogError("Failed to setup active data socket.");
        log.LogError("Try using passive mode instead.");
        return false;
    }
    return true;
}

// Asks the server for a port and connects to it. The socket returned carries one reference that
// the caller must release; null stands for every failure, whether in the command, the reply or the
// connect.
Socket2* Ftp2::setupPassiveDataSocket(_clsTls& tls, bool quiet, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "setupPassiveDataSocket", quietRule(quiet, log));
    int status = 0;
    StringBuffer reply;
    bool epsv = m_useEpsv;
    for (;;) {
        if (!sendCommandUtf8(epsv ? "EPSV" : "PASV", nullptr, quiet, sp, log))
            return nullptr;
        if (!readCommandResponse(quiet, status, reply, sp, log))
            return nullptr;
        // Only status 500 leads from EPSV to PASV. Clearing m_useEpsv makes later transfers start
        // with PASV at once, and clearing epsv bounds the loop to two rounds. Another error, such
        // as 502, leaves the loop and fails at the range test below.
        if (epsv && status == 500) {
            m_useEpsv = false;
            epsv = false;
            continue;
        }
        break;
    }
    if (status < 200 || status > 299)
        return nullptr;
    // parsePasvReply searches for "MODE " in capitals, so the reply must be converted before it
    // gets there. Digits and delimiters are not affected.
    reply.toUpperCase();

    if (epsv) {
        int dots = 0;
        int port = parseEpsvReply(reply, dots);
        if (port == 0) {
            StringBuffer msg;
            msg.append("Unrecognized EPSV reply");
            // The number of dots tells which check in parseEpsvReply failed: two dots, for
            // instance, mean that the closing parenthesis is missing or comes too early.
            for (int i = 0; i < dots; ++i)
                msg.appendChar('.');
            log.LogError(msg.getString());
            log.LogDataSb("epsv_reply", reply);
            return nullptr;
        }
        StringBuffer host;
        // An EPSV reply names a port but no host, so the address has to come from the control
        // connection.
        if (!controlPeerAddress(m_controlSocket, tls, m_hostname, host)) {
            log.LogError("Not connected.");
            return nullptr;
        }
        if (log.m_verbose)
            log.LogDataSb("epsvHostAddr", host);
        return dataConnect(host.getString(), port, quiet, tls, sp, log);
    }

    int v[6];
    int failCode = 0;
    if (!parsePasvReply(reply, v, failCode)) {
        log.LogError(failCode == 3 ? "Malformed PASV reply (3)" : "Malformed PASV reply (4)");
        log.LogDataSb("ReplyText", reply);
        return nullptr;
    }
    // The last two numbers are the high and low byte of the port: 195,80 gives 195 * 256 + 80 =
    // 50000.
    int port = v[4] * 256 + v[5];
    StringBuffer announced;
    announced.append(v[0]);
    for (int i = 1; i < 4; ++i) {
        announced.appendChar('.');
        announced.append(v[i]);
    }
    StringBuffer host;
    // With this property set, the announced address serves only for comparison and logging; just
    // the port is taken from the reply. Through a proxy host is a name, so it normally differs
    // from the announced digits and the notice appears there too.
    if (m_passiveUseHostAddr) {
        if (!controlPeerAddress(m_controlSocket, tls, m_hostname, host)) {
            log.LogError("Not connected.");
            return nullptr;
        }
        log.LogDataSb("passiveHostAddress", host);
        if (!host.equals(announced.getString())) {
            // Whatever the reply names (a private address behind NAT, or a
            // third host a hostile server aims at), the data goes to the
            // server the control connection reached.
            log.LogInfo("The PASV reply names another address than the server's; connecting to the server.");
            log.LogDataSb("pasvReplyAddress", announced);
        }
    }
    else
        host.append(announced);
    Socket2* s = dataConnect(host.getString(), port, quiet, tls, sp, log);
    if (!s) {
        // The hint is given only when an announced 192.168.x.x address was really used, since such
        // an address often cannot be reached from outside the server's network.
        if (v[0] == 192 && v[1] == 168 && !m_passiveUseHostAddr)
            log.LogInfo("Try setting the PassiveUseHostAddr property = true");
        log.LogError("setupPassiveDataSocket dataConnect failed.");
    }
    return s;
}

// Finds the start of the six numbers in three ways, in this order: after the first "(", after
// "MODE ", or at the first digit behind a leading "227 ". So "(10,0,0,5,195,80)", "PASSIVE MODE
// 10,0,0,5,195,80" and "227 =10,0,0,5,195,80" all work. The text must already be in upper case.
// failCode is 3 when no start is found, 4 when the numbers are bad, and is left alone on success.
bool Ftp2::parsePasvReply(const StringBuffer& upper, int v[6], int& failCode)
{
    const char* text = upper.getString();
    const char* nums = std::strchr(text, '(');
    if (nums)
        ++nums;
    else if ((nums = std::strstr(text, "MODE ")) != nullptr)
        nums += 5;
    else if (upper.beginsWith("227 ")) {
        // The search starts behind the status code, or the digits of 227 itself would be read as
        // the first number.
        nums = text + 4;
        while (*nums && (*nums < '0' || *nums > '9'))
            ++nums;
    }
    else {
        failCode = 3;
        return false;
    }
    if (!parseSixNumbers(nums, v)) {
        failCode = 4;
        return false;
    }
    return true;
}

// Returns a port from 1 to 65535, or 0 with failDots telling which check failed. "(|||50000|)"
// gives 50000.
int Ftp2::parseEpsvReply(const StringBuffer& reply, int& failDots)
{
    const char* text = reply.getString();
    const char* open = std::strchr(text, '(');
    if (!open) {
        failDots = 1;
        return 0;
    }
    const char* close = std::strchr(open, ')');
    // Five is the distance between the parentheses in "(|||1)", the shortest form with three
    // delimiters and one digit. A closing delimiter after the port is therefore not required.
    if (!close || close - open < 5) {
        failDots = 2;
        return 0;
    }
    char delim = open[1];
    const char* p = open + 1;
    int seen = 0;
    while (p < close && seen < 3) {
        if (*p == delim)
            ++seen;
        ++p;
    }
    if (seen < 3) {
        failDots = 4;
        return 0;
    }
    // p now stands just behind the third delimiter. If that is already the closing parenthesis,
    // the port is missing and this test fails.
    if (*p < '0' || *p > '9') {
        failDots = 3;
        return 0;
    }
    long port = 0;
    // The loop stops as soon as the value passes 65535, so a long run of digits cannot overflow:
    // "99999999" ends at 99999 and is rejected below.
    while (*p >= '0' && *p <= '9' && port <= 65535)
        port = port * 10 + (*p++ - '0');
    if (port <= 0 || port > 65535) {
        failDots = 3;
        return 0;
    }
    return (int)port;
}

// Creates a socket and connects it to the data port. A quiet call makes its first attempt without
// logging and, if that fails, a second one that logs, so that the cause of a failure becomes
// visible. The second attempt may succeed, and its socket is then used like any other.
Socket2* Ftp2::dataConnect(const char* host, int port, bool quiet, _clsTls& tls, SocketParams& sp, LogBase& log)
{
    bool show = quietRule(quiet, log);
    LogContextExitor ctx(log, "dataConnect", show);
    if (show) {
        log.LogData("hostname", host);
        log.LogDataLong("port", port);
    }
    Socket2* s = Socket2::createNewSocket2(0);
    if (!s)
        return nullptr;
    // This reference is dropped again if the connect fails, and otherwise handed to the caller.
    s->incRefCount();
    s->put_IdleTimeoutMs(m_receiveTimeoutMs);
    bool ok;
    if (show)
        ok = s->socket2Connect(host, port, false, tls, m_receiveTimeoutMs, sp, log);
    else {
        LogNull nolog;
        ok = s->socket2Connect(host, port, false, tls, m_receiveTimeoutMs, sp, nolog);
        if (!ok) {
            LogContextExitor retry(log, "dataConnectRetry");
            log.LogData("hostname", host);
            log.LogDataLong("port", port);
            // The flags set by the first attempt must not be mistaken for the result of the
            // second.
            sp.initFlags();
            ok = s->socket2Connect(host, port, false, tls, m_receiveTimeoutMs, sp, log);
            // From here on the call logs as a visible one would, including the socket options
            // below.
            show = true;
        }
    }
    if (!ok) {
        s->decRefCount();
        return nullptr;
    }
    LogNull nolog;
    LogBase& l = show ? log : static_cast<LogBase&>(nolog);
    // A size of zero or less leaves the socket's buffer as it is.
    if (tls.get_SoSndBuf() > 0)
        s->setSoSndBuf((uint32_t)tls.get_SoSndBuf(), l);
    if (tls.get_SoRcvBuf() > 0)
        s->setSoRcvBuf((uint32_t)tls.get_SoRcvBuf(), l);
    if (show) {
        s->logSocketOptions(log);
        log.LogInfo("dataConnectSuccess");
    }
    return s;
}

// Opens a listening socket and announces it with PORT or EPRT; accepting is left to
// acceptDataConnection. The outer loop creates a new listener, the inner one repeats the same
// command for the listener at hand. Both retry counters live outside the loops, so a new listener
// does not reset them.
bool Ftp2::setupActiveDataSocket(_clsTcp& tcp, bool quiet, SocketParams& sp, LogBase& log, bool& accessDenied)
{
    bool show = quietRule(quiet, log);
    LogContextExitor ctx(log, "setupActiveDataSocket", show);
    accessDenied = false;
    if (!m_controlSocket) {
        log.LogError("Not connected.");
        return false;
    }
    StringBuffer localAddr;
    int localPort = 0;
    // The local address of the control connection is the one announced by default, since traffic
    // with this server already runs over it.
    if (!m_controlSocket->GetSockName2(localAddr, localPort, log)) {
        log.LogError("Failed to get control socket's IP address. Socket may already be disconnected.");
        return false;
    }
    StringBuffer peerAddr;
    m_controlSocket->get_LastConnectedIpAddress(peerAddr);
    bool forceControl = m_forcePortIpAddress.equalsIgnoreCase("control");

    uint32_t startTick = Psdk::getTickCount();
    int notUnderstood = 0;
    int illegal = 0;
    for (;;) {
        // A listener left by an earlier transfer or by the previous round is closed first.
        // Otherwise its port would stay occupied and its reference would be lost.
        if (m_activeListenSocket) {
            m_activeListenSocket->sockCloseNoLogging(true, false, m_idleTimeoutMs, nullptr);
            m_activeListenSocket->decRefCount();
            m_activeListenSocket = nullptr;
        }
        m_activeListenSocket = Socket2::createNewSocket2(0);
        if (!m_activeListenSocket)
            return false;
        m_activeListenSocket->incRefCount();
        // A fixed port is taken again by the next transfer while the last
        // one's connection is still in TIME_WAIT.
        m_activeListenSocket->put_SoReuseAddr(true);

        // tcp belongs to the caller and carries its connection settings. Port, IPv6 preference and
        // client address are changed only for the listen call and put back afterwards.
        int savedPort = tcp.m_clientPort;
        bool savedV6 = tcp.m_preferIpv6;
        StringBuffer savedIp;
        savedIp.append(tcp.m_clientIpAddress);
        tcp.m_clientPort = 0;
        tcp.m_preferIpv6 = false;
        if (m_forcePortIpAddress.getSize() > 0) {
            tcp.m_clientIpAddress.clear();
            tcp.m_clientIpAddress.append(forceControl ? peerAddr : m_forcePortIpAddress);
        }
        bool listening;
        // A start of 0 lets the system choose the port. An end of 0, or one equal to the start,
        // means a single fixed port: 50000 and 0 listen at 50000 only, 50000 and 50010 search that
        // range.
        if (m_activePortRangeStart == 0) {
            if (show)
                log.LogInfo("Using ephemeral port range for Active data connection.");
            listening = m_activeListenSocket->NewSocketAndListen(tcp, log);
        }
        else {
            log.LogInfo("Using application defined Active port range.");
            log.LogDataLong("portRangeStart", m_activePortRangeStart);
            log.LogDataLong("portRangeEnd", m_activePortRangeEnd);
            if (m_activePortRangeEnd == 0 || m_activePortRangeEnd == m_activePortRangeStart)
                listening = m_activeListenSocket->NewSocketAndListenAtPort(tcp, m_activePortRangeStart, log);
            else
                listening = m_activeListenSocket->NewSocketAndListenAtPortRange(tcp, m_activePortRangeStart,
                                                                                 m_activePortRangeEnd, log);
        }
        // The caller's settings are restored before the result is tested, so the failure return
        // leaves them intact as well.
        tcp.m_clientPort = savedPort;
        tcp.m_preferIpv6 = savedV6;
        tcp.m_clientIpAddress.clear();
        tcp.m_clientIpAddress.append(savedIp);
        if (!listening) {
            m_activeListenSocket->decRefCount();
            m_activeListenSocket = nullptr;
            return false;
        }
        if (!m_activeListenSocket->isListening()) {
            log.LogError("ERROR: Socket does not indicate listening!");
            if (m_activeListenSocket->isTls())
                log.LogError("The listen socket is TLS???");
        }
        StringBuffer boundAddr;
        int dataPort = 0;
        // The port is read back from the socket because, with an ephemeral port or a range, it is
        // known only after binding.
        m_activeListenSocket->GetSockName2(boundAddr, dataPort, log);
        if (ProgressMonitor* pm = sp.m_progressMonitor)
            pm->progressInfoInt("DataPort", dataPort);
        if (show)
            log.LogDataLong("dataPort", dataPort);

        StringBuffer announce;
        if (m_forcePortIpAddress.getSize() > 0)
            announce.append(forceControl ? peerAddr : m_forcePortIpAddress);
        else
            announce.append(localAddr);
        if (show)
            log.LogDataSb("portIpAddress", announce);

        StringBuffer cmd;
        StringBuffer arg;
        // A colon marks an IPv6 address, which PORT cannot express. For 2001:db8::1 and port 50000
        // the argument becomes "|2|2001:db8::1|50000|", where 2 is the protocol number of IPv6.
        if (announce.containsChar(':')) {
            cmd.setString("EPRT");
            arg.append("|2|");
            arg.append(announce);
            arg.appendChar('|');
            arg.append(dataPort);
            arg.appendChar('|');
        }
        else {
            cmd.setString("PORT");
            arg.append(announce);
            arg.replaceCharAnsi('.', ',');
            arg.appendChar(',');
            arg.append(dataPort / 256);
            arg.appendChar(',');
            arg.append(dataPort % 256);
            if (show)
                log.LogDataSb("MyIPv4", arg);
        }

        for (;;) {
            if (!sendCommandUtf8(cmd.getString(), arg.getString(), quiet, sp, log))
                return false;
            int status = 0;
            StringBuffer reply;
            if (!readCommandResponse(quiet, status, reply, sp, log))
                return false;
            if (log.m_verbose && !quiet)
                log.LogElapsedMs("PortCmd", startTick);
            // This and the next case are recognized by the reply text and tested before the
            // status, which would otherwise end the setup. The same command is sent again after a
            // pause of 1.6 seconds; the eighth such reply gives up.
            if (reply.containsSubstringNoCase("command not understood") ||
                reply.containsSubstringNoCase("Command ORT not implemented")) {
                Psdk::sleepMs(1600);
                if (++notUnderstood < 8) {
                    log.LogInfo("Retrying PORT command.");
                    continue;
                }
                return false;
            }
            if (reply.containsSubstringNoCase("Illegal PORT Command")) {
                Psdk::sleepMs(1600);
                if (++illegal < 8) {
                    log.LogInfo("Retrying with new port.");
                    // Leaves only the inner loop, so the outer one closes this listener and opens
                    // another before the next command.
                    break;
                }
                return false;
            }
            if (status >= 200 && status <= 299)
                return true;
            if (status == 504) {
                log.LogInfo("Possible solutions: (1) try calling ClearControlChannel (if using AuthTls/AuthSsl) or "
                            "(2) try using passive mode.");
                log.LogInfo("or.. (3) try setting the ForcePortIpAddress property equal to the keyword \"control\"");
            }
            // Status 521 is the only one reported as denied access; other refusals just return
            // false.
            if (status == 521)
                accessDenied = true;
            return false;
        }
    }
}

// Finishes what setupDataConnection began, after the transfer command was sent. In active mode it
// accepts the connection and may have read replies on the way, which the flags, status and reply
// pass on. In passive mode the socket is already connected, no reply is read here, and the caller
// has to read it.
bool Ftp2::completeDataConnection(bool quiet, _clsTls& tls, RefCountedObjectOwner& owner, bool& errorWhileQuiet,
                                  bool& gotPreliminary, bool& gotFinal, int& status, StringBuffer& reply,
                                  SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "completeDataConnection", !quiet);
    status = 0;
    reply.clear();
    errorWhileQuiet = gotPreliminary = gotFinal = false;
    if (!m_passive) {
        Socket2* s =
            acceptDataConnection(quiet, tls, sp, errorWhileQuiet, gotPreliminary, gotFinal, status, reply, log);
        if (!s) {
            log.LogError("Failed to accept data connection.");
            return false;
        }
        if (owner.m_obj)
            owner.m_obj->decRefCount();
        owner.m_obj = s;
    }
    else if (!owner.m_obj)
        return false;
    // Replaces the receive time-out that dataConnect had set, so passive and accepted sockets go
    // on with the same idle time-out.
    static_cast<Socket2*>(owner.m_obj)->put_IdleTimeoutMs(m_idleTimeoutMs);
    return true;
}

namespace {

// The address a connection comes from, "::ffff:a.b.c.d" read as a.b.c.d.
bool peerAddress(Socket2& s, StringBuffer& out)
{
    int port = 0;
    out.clear();
    if (!s.GetPeerName(out, port) || out.getSize() == 0)
        return false;
    if (out.beginsWithIgnoreCase("::ffff:") && out.containsChar('.'))
        out.removeChunk(0, 7);
    return true;
}

}  // namespace

// Compares the peer of the data connection with the peer of the control connection; ports play no
// part. If either address cannot be found, the connection is refused, so a missing control socket
// also yields false.
bool Ftp2::dataConnectionFromServer(Socket2& data, LogBase& log)
{
    StringBuffer from, server;
    bool haveFrom = peerAddress(data, from);
    bool haveServer = m_controlSocket && peerAddress(*m_controlSocket, server);
    if (haveFrom && haveServer && from.equals(server))
        return true;
    // Anyone who can reach the listening port could otherwise take the
    // transfer's place: feed a download or read an upload.
    log.LogError("Refused a data connection that does not come from the FTP server's address.");
    log.LogDataSb("dataConnectionFrom", from);
    log.LogDataSb("serverAddress", server);
    return false;
}

// Waits for the server to connect, alternating 50 ms waits on the listener with a look at the
// control connection, because a server that refuses the transfer answers there and never connects.
// The socket returned belongs to the caller. status and reply hold the last reply read on the way,
// or 0 and empty if there was none.
Socket2* Ftp2::acceptDataConnection(bool quiet, _clsTls& tls, SocketParams& sp, bool& errorWhileQuiet,
                                    bool& gotPreliminary, bool& gotFinal, int& status, StringBuffer& reply,
                                    LogBase& log)
{
    bool show = quietRule(quiet, log);
    LogContextExitor ctx(log, "acceptDataConnection", show);
    reply.clear();
    status = 0;
    errorWhileQuiet = gotPreliminary = gotFinal = false;
    if (!m_activeListenSocket)
        return nullptr;
    // An idle time-out of 0 does not mean waiting forever here: the limit is then 360000 ms, six
    // minutes.
    uint32_t total = m_idleTimeoutMs ? m_idleTimeoutMs : 360000;
    uint32_t start = Psdk::getTickCount();
    // A refused stranger does not end the wait: the server's own
    // connection may still come within the time-out.
    for (;;) {
        for (;;) {
            // The unsigned subtraction stays right when the tick counter wraps: a start of
            // 0xFFFFFFF0 and a current value of 0x10 give 32 ms.
            uint32_t elapsed = Psdk::getTickCount() - start;
            uint32_t remaining = elapsed < total ? total - elapsed : 0;
            // A new round starts only if more than one full 50 ms wait is left. With a total of
            // 1000 the wait ends once 950 ms have passed.
            if (remaining < 51) {
                log.LogError("Timeout waiting to accept the active-mode FTP data connection.");
                sp.m_timedOut = true;
                return nullptr;
            }
            sp.initFlags();
            bool pending = m_activeListenSocket->waitForDataHB(50, sp, log);
            if (sp.m_aborted || sp.m_connectionClosed || sp.m_fatalError) {
                log.LogError("Failed while waiting to accept the data connection.");
                return nullptr;
            }
            if (pending)
                break;
            if (!m_controlSocket) {
                log.LogError("Not connected.");
                return nullptr;
            }
            SocketParams csp(sp.m_progressMonitor);
            // Bytes already in the read buffer are checked first, since polling the socket would
            // not show what has been taken from it.
            if (m_controlSocket->getRumAlreadyBufferedSize() > 0 || m_controlSocket->pollDataAvailable(csp, log)) {
                LogContextExitor cctx(log, "controlChannelReply");
                if (show)
                    log.LogInfo("Reading intermediate response..");
                // Reads at most three replies in one go, and goes on to another only after a 1xx
                // reply with more data waiting. The extra check keeps it from blocking on the
                // control connection while the server is trying to connect.
                for (int i = 0; i < 3; ++i) {
                    SocketParams rsp(sp.m_progressMonitor);
                    if (!readCommandResponse(quiet, status, reply, rsp, log)) {
                        log.LogError("Failed to read intermediate response.");
                        return nullptr;
                    }
                    if (log.m_verbose) {
                        log.LogDataLong("intermediateResponseStatusCode", status);
                        log.LogDataSb("intermediateReply", reply);
                    }
                    // An error reply means the server will not connect, so waiting longer is
                    // pointless. gotFinal tells the caller that no further reply is due for this
                    // command.
                    if (status >= 400) {
                        gotFinal = true;
                        if (quiet)
                            errorWhileQuiet = true;
                        log.LogError("Final response indicates error.");
                        return nullptr;
                    }
                    if (status >= 100 && status < 200) {
                        gotPreliminary = true;
                        SocketParams psp(sp.m_progressMonitor);
                        if (m_controlSocket->getRumAlreadyBufferedSize() > 0 ||
                            m_controlSocket->pollDataAvailable(psp, log))
                            continue;
                        break;
                    }
                    if (status >= 200)
                        gotFinal = true;
                    break;
                }
            }
            else if (csp.hasNonTimeoutError()) {
                log.LogError("Error on control connection while waiting to accept the data connection.");
                return nullptr;
            }
        }
        uint32_t acceptStart = Psdk::getTickCount();
        sp.initFlags();
        Socket2* s = m_activeListenSocket->acceptNextConnectionHB(false, tls, false, m_idleTimeoutMs, sp, log);
        if (!s)
            break;
        if (!dataConnectionFromServer(*s, log)) {
            s->sockCloseNoLogging(true, false, 100, nullptr);
            s->decRefCount();
            // start is not reset, so refused connections cannot stretch the total waiting time.
            continue;
        }
        if (show)
            log.LogInfo("Data connection accepted.");
        if (log.m_verbose)
            log.LogElapsedMs("AcceptDataConnection", acceptStart);
        return s;
    }
    // Reached only when the accept itself failed. The listener is then closed and released; after
    // success or one of the earlier returns it stays in m_activeListenSocket, and
    // setupActiveDataSocket closes whatever it finds there.
    if (sp.m_aborted)
        log.LogError("Aborted or timed out while waiting to accept data connection");
    else if (sp.m_timedOut) {
        log.LogError("Failed to accept data connection");
        log.LogInfo("*** Try using Passive mode instead.");
    }
    else
        log.LogError("Failed to accept data connection");
    m_activeListenSocket->sockCloseNoLogging(true, false, 100, nullptr);
    m_activeListenSocket->decRefCount();
    m_activeListenSocket = nullptr;
    return nullptr;
}

// Runs the TLS handshake on a connected data socket, offering the session of the control
// connection for resumption. Some servers demand this as proof that both connections come from the
// same client. On failure the socket stays with the caller, who has to close it.
bool Ftp2::convertDataConnToSsl(bool quiet, _clsTls& tls, Socket2& data, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "convertDataConnToSsl");
    uint32_t start = Psdk::getTickCount();
    // A TLS 1.3 control connection gets its tickets after the handshake:
    // the data connection resumes by the newest one.
    TlsSessionInfo latest;
    // The stored session is replaced only by a ticket at least as recent, so an older one cannot
    // displace it.
    if (m_controlSocket && m_controlSocket->getSslSessionInfo(latest) && latest.isTls13Ticket() &&
        latest.m_ticketReceivedMs >= m_controlTlsSession.m_ticketReceivedMs)
        m_controlTlsSession.copyFrom(latest);
    sp.m_tlsSessionToReuse = &m_controlTlsSession;
    sp.m_reuseTlsSession = !m_controlTlsSession.isEmpty();
    // The certificate of the data connection is checked against the name
    // the application connected to, as that of the control connection is.
    const char* serverName =
        (m_hostname.getSize() > 0 && tls.get_RequireSslCertVerify()) ? m_hostname.getString() : nullptr;
    bool ok;
    if (!quiet && log.m_verbose)
        ok = data.convertToTls(serverName, tls, m_idleTimeoutMs, sp, log);
    else {
        LogNull nolog;
        ok = data.convertToTls(serverName, tls, m_idleTimeoutMs, sp, nolog);
    }
    // sp lives on in the caller, which uses it for the transfer itself, so the pointer to the
    // member and the reuse flag are taken out whether or not the handshake worked.
    sp.m_tlsSessionToReuse = nullptr;
    sp.m_reuseTlsSession = false;
    if (!quiet)
        log.LogElapsedMs("ConvertToTls", start);
    if (!ok) {
        if (m_keepLog)
            m_sessionLog.append("Failed to convert data connection to TLS.\r\n");
        log.LogError("Failed to convert data connection to TLS");
        return false;
    }
    return true;
}

// Keeps the control connection in step after a failed data connection. It skips 1xx replies and
// returns true only if the final one is 2xx. The wait for each reply is cut to one second, as the
// server may have nothing to say: 0 and 30000 become 1000, while 400 stays.
bool Ftp2::readRepliesAfterFailedDataConn(bool quiet, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "readRepliesAfterFailedDataConn");
    for (;;) {
        uint32_t saved = m_idleTimeoutMs;
        if (m_idleTimeoutMs == 0 || m_idleTimeoutMs > 1000)
            m_idleTimeoutMs = 1000;
        int status = 0;
        StringBuffer reply;
        sp.initFlags();
        bool ok = readCommandResponse(quiet, status, reply, sp, log);
        // Restored before the result is looked at, so no path out of the loop leaves the short
        // time-out behind.
        m_idleTimeoutMs = saved;
        if (!ok) {
            // With no reply in time, the control connection is given up: a late reply would be
            // taken for the answer to the next command, and each one after it would be off by one.
            if (m_controlSocket) {
                m_controlSocket->sockClose(true, true, 500, log, sp.m_progressMonitor);
                releaseControlSocket();
            }
            return false;
        }
        if (status >= 100 && status <= 199)
            continue;
        return status >= 200 && status <= 299;
    }
}
