// ClsSsh: the object, its properties, connecting and disconnecting, the
// authentication methods, re-keying, keep-alives, terminal modes and the
// handling of a lost connection.
#include "ssh/ClsSsh.h"

#include <new>

#include "core/ScopeOwners.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "net/SocketParams.h"
#include "pubkey/vnPublicKey.h"
#include "ssh/ClsSshKey.h"
#include "ssh/SshTransport.h"

ClsSsh::ClsSsh()
    : m_authFailReason(0),
      m_authenticated(false),
      m_passwordChangeRequested(false),
      m_stderrToStdout(true),
      m_nextChannelNum(0),
      m_readTimeoutMs(0),
      m_channelWindow(327680),
      m_maxPacketSize(8192),
      m_bareLfMode(false),
      m_channelOpenFailCode(0),
      m_caretControl(false)
{
    m_reqExecCharset.setFromUtf8("ANSI");
    // The name and value arrays run in parallel: the value at an index belongs to the name at that
    // index, so entries have to be added to both together.
    m_ttyModeNames.appendString("ERASE");
    m_ttyModeValues.append(127);
    m_tcpNoDelay = true;
}

ClsSsh::~ClsSsh()
{
    if (isValidCls()) {
        CritSecExitor lock(this);
        releaseTransport(false);
        m_ttyModeNames.removeAllSbs();
    }
}

// The base class's constructor holds the caller's one reference.
ClsSsh* ClsSsh::createNewCls()
{
    return new (std::nothrow) ClsSsh();
}

// Gives up the transport, channel records and terminal modes while the object itself lives on, so
// later calls find no connection.
void ClsSsh::dotNetDispose()
{
    CritSecExitor lock(this);
    releaseTransport(false);
    m_pool.disposeAll();
    m_ttyModeNames.removeAllSbs();
    m_ttyModeValues.clear();
}

// The caller gets its own reference, taken under the lock so that another thread cannot release
// the transport in between, and has to give it back. Null when there is no connection.
SshTransport* ClsSsh::getTransport()
{
    CritSecExitor lock(this);
    if (m_transport)
        m_transport->incRefCount();
    return m_transport;
}

// Both checks log their own reason. With leaveContext true a failure also closes the log context
// the caller entered, so the caller returns at once and must not leave it again; on success the
// context stays open.
bool ClsSsh::checkConnected2(bool leaveContext, LogBase& log)
{
    if (!m_transport) {
        log.LogError("Must first connect to the SSH server.");
        if (leaveContext)
            log.LeaveContext();
        return false;
    }
    if (!m_transport->isConnected(log)) {
        log.LogError("No longer connected to the SSH server.");
        if (leaveContext)
            log.LeaveContext();
        return false;
    }
    return true;
}

void ClsSsh::lostConnection(LogBase& log)
{
    if (!m_transport)
        return;
    // The disconnect code and reason come from the transport, so they are taken before it is
    // released.
    takeDisconnect(*m_transport);
    log.LogError("Socket connection lost.");
    releaseTransport(true);
}

// Sorts a failed read into three cases: a disconnect message, whose code and reason are kept; a
// closed or fatally failed socket; and any other failure. The first two give up the transport, so
// a caller must not use m_transport afterwards without checking it.
void ClsSsh::handleReadFailure(SocketParams& sp, bool disconnectReceived, LogBase& log)
{
    if (!m_transport)
        return;
    if (disconnectReceived) {
        log.LogInfo("Received SSH disconnect!");
        takeDisconnect(*m_transport);
        log.LogDataUint32("disconnectCode", m_disconnectCode);
        log.LogDataSb("disconnectReason", m_disconnectReason);
    }
    else if (!sp.m_connectionClosed && !sp.m_fatalError) {
        // The connection is still usable, so the transport and its channels stay.
        return;
    }
    else {
        log.LogError("Socket connection lost, all channels closed.");
    }
    releaseTransport(true);
}

// ---------------------------------------------------------------- properties

void ClsSsh::get_ChannelOpenFailReason(XString& out)
{
    CritSecExitor lock(this);
    out.setFromSbUtf8(m_channelOpenFailReason);
}

void ClsSsh::get_DisconnectReason(XString& out)
{
    CritSecExitor lock(this);
    out.setFromSbUtf8(m_disconnectReason);
}

bool ClsSsh::get_IsConnected()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "IsConnected");
    if (!m_transport) {
        m_log.LogInfo("No connection.");
        return false;
    }
    bool ok = m_transport->isConnected(m_log);
    m_log.LogInfo(ok ? "Connected." : "No longer connected.");
    return ok;
}

int ClsSsh::get_NumOpenChannels()
{
    CritSecExitor lock(this);
    // Without a transport the answer is 0, whatever records the pool still holds.
    if (!m_transport)
        return 0;
    return m_pool.numOpenChannels();
}

void ClsSsh::put_ReadTimeoutMs(int ms)
{
    // Negative values count as 0, so -5 is stored as 0. The value is also pushed into a live
    // transport, so it takes effect without reconnecting.
    m_readTimeoutMs = ms < 0 ? 0 : (uint32_t)ms;
    CritSecExitor lock(this);
    if (m_transport)
        m_transport->m_readTimeoutMs = m_readTimeoutMs;
}

void ClsSsh::get_ReqExecCharset(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_reqExecCharset.getUtf8());
}

void ClsSsh::put_ReqExecCharset(XString& v)
{
    CritSecExitor lock(this);
    m_reqExecCharset.setFromUtf8(v.getUtf8());
}

void ClsSsh::get_UserAuthBanner(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_userAuthBanner.getUtf8());
}

void ClsSsh::put_UserAuthBanner(XString& v)
{
    CritSecExitor lock(this);
    m_userAuthBanner.setFromUtf8(v.getUtf8());
}

// ---------------------------------------------------------------- connection

bool ClsSsh::Connect(XString& hostname, int port, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("Connect_Ssh");
    LogBase& log = m_log;
    // Authentication belongs to one connection, so it ends here even if this attempt fails.
    m_authenticated = false;
    // Works on a copy, so the caller's hostname keeps its prefix.
    StringBuffer host(hostname.getUtf8());
    if (host.beginsWith("sftp://"))
        host.replaceFirstOccurance("sftp://", "");
    log.LogDataSb("hostname", host);
    log.LogDataLong("port", port);
    releaseTransport(false);
    // Channels of the previous connection become disconnected records. They can still be looked up
    // by number, but findOpenChannel and findCurrentChannel refuse them.
    m_pool.moveAllToDisconnected();
    // Cleared before the attempt, so that the failure properties do not report an earlier
    // connection's trouble.
    m_channelOpenFailCode = 0;
    m_channelOpenFailReason.clear();
    m_disconnectCode = 0;
    m_disconnectReason.clear();
    SshTransport* t = newTransport(host, port, log);
    if (!t) {
        log.LeaveContext();
        return false;
    }
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    // sp carries the outcome of the socket work as well as the progress monitor: the methods below
    // read its m_connectionClosed and m_fatalError after a failure to tell a dead connection from
    // a refusal.
    SocketParams sp(pm.getPm());
    if (!connectTransport(t, false, sp, log)) {
        logSuccessFailure(false);
        log.LeaveContext();
        return false;
    }
    if (t->stringPropContainsUtf8("serverversion", "SSH-2.0-Cisco-1.")) {
        log.LogInfo("Cisco SSH server requires commands sent with bare-LF line endings (not CRLF line endings).");
        m_bareLfMode = true;
    }
    DataBuffer empty;
    // The result of Connect is the result of this send, so a connection that cannot carry a first
    // message after the handshake is reported as failed.
    bool ok = t->sendIgnoreMsg(empty, sp, log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

void ClsSsh::Disconnect()
{
    CritSecExitor lock(this);
    enterContext("Disconnect");
    if (m_transport) {
        // The log is saved while the transport still exists; closing and releasing follow.
        saveSessionLog();
        m_transport->forcefulClose(m_log);
        releaseTransport(false);
    }
    // Done even without a transport, so after this call no record counts as open or current.
    m_pool.moveAllToDisconnected();
    m_authenticated = false;
    m_log.LeaveContext();
}

bool ClsSsh::CheckConnection()
{
    CritSecExitor lock(this);
    enterContext("CheckConnection");
    bool ok = m_transport && m_transport->isConnected(m_log);
    m_log.LogInfo(ok ? "Connected" : "Not connected");
    m_log.LeaveContext();
    return ok;
}

// ---------------------------------------------------------------- authentication

bool ClsSsh::AuthenticatePw(XString& login, XString& password, ProgressEvent* progress)
{
    // Marked before anything else, so the early returns below are covered too.
    password.secure = true;
    CritSecExitor lock(this);
    enterContext("AuthenticatePw");
    LogBase& log = m_log;
    if (log.m_verbose)
        log.LogBracketed("login", login.getUtf8());
    m_passwordChangeRequested = false;
    if (!checkConnected2(true, log)) {
        // The transport sets the reason only when it is asked to authenticate, so the checks made
        // before that set their own: 1 for no connection, 2 for an unusable key, 6 for already
        // authenticated. The log context has already been left here.
        m_authFailReason = 1;
        return false;
    }
    if (m_authenticated) {
        m_authFailReason = 6;
        log.LogError("Already authenticated.");
        logSuccessFailure(false);
        log.LeaveContext();
        return false;
    }
    // An attempt that brings no banner then shows an empty one, not the last attempt's.
    m_userAuthBanner.clear();
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    bool ok = m_transport->sshAuthenticatePw(login, password, m_authFailReason, sp, log, m_passwordChangeRequested);
    // The banner is fetched after success and failure alike, and before lostConnection, which
    // releases the transport it is read from.
    StringBuffer banner;
    m_transport->getStringPropUtf8("authbanner", banner);
    m_userAuthBanner.setFromSbUtf8(banner);
    // A refused login keeps the connection, so the application can try again on it. Only a closed
    // or broken socket gives up the transport.
    if (ok)
        m_authenticated = true;
    else if (sp.m_connectionClosed || sp.m_fatalError)
        lostConnection(log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

// The common path of the public key methods. The key comes from keyObject, converted into a local
// copy, or from keyHolder, used in place; keyObject wins if both are given. A null password means
// the key alone is used.
bool ClsSsh::authenticateWithKey(const char* methodName, XString& login, XString* password, ClsSshKey* keyObject,
                                 _vnPublicKey* keyHolder, ProgressEvent* progress)
{
    if (password)
        password->secure = true;
    CritSecExitor lock(this);
    enterContext(methodName);
    LogBase& log = m_log;
    if (!checkConnected2(true, log)) {
        m_authFailReason = 1;
        return false;
    }
    // Declared at this level because key may point to it until the authentication call below has
    // returned.
    _vnPublicKey copied;
    _vnPublicKey* key = keyHolder;
    if (keyObject) {
        if (!keyObject->toKey(copied, log)) {
            m_authFailReason = 2;
            logSuccessFailure(false);
            log.LeaveContext();
            return false;
        }
        key = &copied;
    }
    if (!key) {
        m_authFailReason = 2;
        logSuccessFailure(false);
        log.LeaveContext();
        return false;
    }
    if (m_authenticated) {
        m_authFailReason = 6;
        log.LogError("Already authenticated.");
        logSuccessFailure(false);
        log.LeaveContext();
        return false;
    }
    m_userAuthBanner.clear();
    // Tested before any traffic, so a public or empty key costs no attempt at the server. The
    // message tells the two apart.
    if (!key->isPrivateKey()) {
        log.LogError(key->isEmpty() ? "The SSH key object did not contain a loaded private key."
                                    : "Requires a private key, not a public key.");
        m_authFailReason = 2;
        logSuccessFailure(false);
        log.LeaveContext();
        return false;
    }
    // Without a password the flag keeps its value from the last attempt that used one.
    if (password)
        m_passwordChangeRequested = false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    // Null and an empty password are different arguments here: null says that no password takes
    // part.
    bool ok = m_transport->sshAuthenticatePk(login, password ? password->getUtf8() : nullptr, *key,
                                             m_authFailReason, sp, log);
    StringBuffer banner;
    m_transport->getStringPropUtf8("authbanner", banner);
    m_userAuthBanner.setFromSbUtf8(banner);
    if (ok)
        m_authenticated = true;
    else if (sp.m_connectionClosed || sp.m_fatalError)
        lostConnection(log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsSsh::StartKeyboardAuth(XString& login, XString& xmlOut, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("StartKeyboardAuth");
    LogBase& log = m_log;
    // Emptied before the checks, so an early return does not leave the caller with an earlier
    // answer.
    xmlOut.clear();
    m_userAuthBanner.clear();
    log.LogDataX("username", login);
    if (!checkConnected2(true, log))
        return false;
    if (m_authenticated) {
        log.LogError("Already authenticated.");
        logSuccessFailure(false);
        log.LeaveContext();
        return false;
    }
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    bool ok = m_transport->startKeyboardAuth(login, xmlOut, sp, log);
    StringBuffer banner;
    m_transport->getStringPropUtf8("authbanner", banner);
    m_userAuthBanner.setFromSbUtf8(banner);
    if (!ok && (sp.m_connectionClosed || sp.m_fatalError))
        lostConnection(log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

// Answers the exchange that StartKeyboardAuth began. This class keeps nothing of it between the
// two calls, so both have to run on the same connection; after a lost one the application starts
// over.
bool ClsSsh::ContinueKeyboardAuth(XString& response, XString& xmlOut, ProgressEvent* progress)
{
    response.secure = true;
    CritSecExitor lock(this);
    enterContext("ContinueKeyboardAuth");
    LogBase& log = m_log;
    xmlOut.clear();
    if (!checkConnected2(true, log))
        return false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    bool ok = m_transport->continueKeyboardAuth(response, xmlOut, sp, log);
    if (!ok && (sp.m_connectionClosed || sp.m_fatalError))
        lostConnection(log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsSsh::ReKey(ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("ReKey");
    LogBase& log = m_log;
    if (!checkConnected2(true, log))
        return false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    // Runs on the live connection and leaves m_authenticated and the channel records alone unless
    // the socket fails.
    bool ok = m_transport->reKey(sp, log);
    if (!ok && (sp.m_connectionClosed || sp.m_fatalError))
        lostConnection(log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsSsh::SendIgnore(ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("SendIgnore");
    LogBase& log = m_log;
    if (!checkConnected2(true, log))
        return false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    // An SSH ignore message has no effect on the peer whatever it carries, so an empty one is
    // enough to put traffic on the connection.
    DataBuffer empty;
    bool ok = m_transport->sendIgnoreMsg(empty, sp, log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

// ---------------------------------------------------------------- terminal modes

bool ClsSsh::setTtyMode(const char* nameArg, int value)
{
    // Null is treated as an empty name and goes through the same check. Trimming and upper-casing
    // let \" verase \" match \"VERASE\".
    StringBuffer name(nameArg ? nameArg : "");
    name.trim2();
    name.toUpperCase();
    if (!SshTransport::isValidTtyMode(name)) {
        m_log.LogError("Not a valid TTY mode name");
        return false;
    }
    // One entry per mode, whichever of its names set it ("ERASE", "VERASE").
    const int opcode = SshTransport::ttyModeOpcode(name.getString());
    for (int i = 0; i < m_ttyModeNames.getSize(); ++i) {
        if (SshTransport::ttyModeOpcode(m_ttyModeNames.strAt(i)) == opcode) {
            // Replaces the value in place. After construction, setting \"verase\" to 8 changes the
            // ERASE entry from 127 to 8 and adds nothing.
            m_ttyModeValues.setAt(i, value);
            return true;
        }
    }
    m_ttyModeNames.appendString(name.getString());
    m_ttyModeValues.append(value);
    return true;
}

bool ClsSsh::SetTtyMode(XString& name, int value)
{
    CritSecExitor lock(this);
    enterContext("SetTtyMode");
    m_log.LogDataX("TtyModeName", name);
    m_log.LogDataLong("TtyModeValue", value);
    bool ok = setTtyMode(name.getUtf8(), value);
    m_log.LeaveContext();
    return ok;
}

// Removes the ERASE entry set by the constructor as well, so the list is then empty, not back at
// its default.
void ClsSsh::ClearTtyModes()
{
    CritSecExitor lock(this);
    m_ttyModeNames.removeAllSbs();
    m_ttyModeValues.clear();
}

// ---------------------------------------------------------------- key objects

bool ClsSsh::AuthenticatePk(XString& login, ClsSshKey& key, ProgressEvent* progress)
{
    // The null password selects the key-only path, and the first argument names the log context.
    return authenticateWithKey("AuthenticatePk", login, nullptr, &key, nullptr, progress);
}

bool ClsSsh::AuthenticatePwPk(XString& login, XString& password, ClsSshKey& key, ProgressEvent* progress)
{
    password.secure = true;
    // Same path as AuthenticatePk, but the password goes along with the key and the password
    // change flag is reset.
    return authenticateWithKey("AuthenticatePwPk", login, &password, &key, nullptr, progress);
}
