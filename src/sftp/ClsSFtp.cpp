// ClsSFtp: the object, its properties and method frame, connecting,
// authenticating, starting the "sftp" subsystem with its version
// negotiation, and disconnecting.
#include "sftp/ClsSFtp.h"

#include <new>

#include "core/Psdk.h"
#include "core/ScopeOwners.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "net/SocketParams.h"
#include "pubkey/vnPublicKey.h"
#include "sftp/SFtpFileAttr.h"
#include "ssh/ClsSshKey.h"
#include "ssh/SshMessage.h"
#include "ssh/SshTransport.h"

namespace {

// FXP_VERSION may carry as many extensions as its packet holds.
constexpr unsigned kMaxLoggedExtensions = 32;

}  // namespace

// Gives null when memory fails instead of throwing, so the caller must test the result.
SftpLastRead* SftpLastRead::createNewObject()
{
    return new (std::nothrow) SftpLastRead();
}

// A new object has no channel and is neither authenticated nor initialized, so the check methods
// below refuse work until Connect, an Authenticate method and InitializeSftp have succeeded in
// that order. The window starts at 4 * 1024 * 1024 = 4194304 bytes. With m_forceV3 true,
// InitializeSftp asks for version 3 unless the property is changed.
ClsSFtp::ClsSFtp()
    : m_channel(nullptr),
      m_authenticated(false),
      m_sftpInitialized(false),
      m_noAttrsOnOpen(false),
      m_nextChannelNum(0),
      m_initialWindowSize(4 * 1024 * 1024),
      m_maxDownloadChunk(65535),
      m_sendAheadMaxCount(32),
      m_initializeFailCode(0),
      m_authFailReason(0),
      m_passwordChangeRequested(false),
      m_protocolVersion(0),
      m_enableCache(false),
      m_forceV3(true),
      m_includeDotDirs(false),
      m_maxPacketSize(32768),
      m_preserveDate(false),
      m_uploadChunkSize(32000)
{
}

ClsSFtp::~ClsSFtp()
{
    // The teardown runs only on an object that still passes its validity check.
    if (isValidCls()) {
        CritSecExitor lock(this);
        // The transport goes first, and dropTransport makes it forget the channel before letting
        // it go. By the time deleteChannel frees the channel, the transport no longer refers to
        // it.
        dropTransport(false);
        deleteChannel();
        m_attrCache.hashClear();
        m_pendingBytes.clear();
    }
}

ClsSFtp* ClsSFtp::createNewCls()
{
    // ClsBase's constructor gives the one reference.
    return new (std::nothrow) ClsSFtp();
}

// The same teardown as the destructor, but the object lives on, so the two state flags are reset
// as well. Later calls then fail their checks and do not act on a session that is gone.
void ClsSFtp::dotNetDispose()
{
    CritSecExitor lock(this);
    dropTransport(false);
    deleteChannel();
    m_authenticated = false;
    m_sftpInitialized = false;
    clearAttrCache();
    m_pendingBytes.clear();
}

// Detaches the channel from the transport but does not free it: m_channel stays set, and deleting
// it is left to deleteChannel. Does nothing without a transport.
void ClsSFtp::dropTransport(bool saveLog)
{
    if (!m_transport)
        return;
    if (m_channel)
        m_transport->forgetChannel(*m_channel);
    releaseTransport(saveLog);
}

// Returns at once when there is no channel, so callers may call it without testing, and more than
// once in a row.
void ClsSFtp::deleteChannel()
{
    if (!m_channel)
        return;
    // The transport must forget the channel before it is freed, or it would be left referring to
    // deleted memory.
    if (m_transport)
        m_transport->forgetChannel(*m_channel);
    VornObject::deleteObject(m_channel);
    m_channel = nullptr;
    // Bytes left over from this channel's stream would otherwise be taken for the start of the
    // first packet on the next channel.
    m_pendingBytes.clear();
}

// ---------------------------------------------------------------- the frame

void ClsSFtp::enterContext(const char* name)
{
    // Opens the log context that each method must close with LeaveContext on every way out. The
    // version logged is 0 until a server's FXP_VERSION has been read.
    enterSshContext(name);
    m_log.LogDataUint32("SftpVersion", m_protocolVersion);
}

// Tests only that a transport object exists, not that its socket still works; a dead connection
// shows up when the next message is sent or read. The caller closes the log context on failure.
bool ClsSFtp::checkConnected(LogBase& log)
{
    if (m_transport)
        return true;
    log.LogError("Must first connect to the SSH server.");
    return false;
}

bool ClsSFtp::checkChannel(LogBase& log)
{
    if (m_transport && m_channel)
        return true;
    // The transport is looked at again to name the step that is missing: connecting, or opening
    // the channel.
    log.LogError(m_transport ? "Must first have an open SFTP channel (by calling InitializeSftp)."
                             : "Must first connect to the SSH server.");
    return false;
}

// A channel alone is not enough: the flag is set only after the version exchange succeeded, so a
// channel whose FXP_INIT failed is still refused here.
bool ClsSFtp::checkInitialized(LogBase& log)
{
    if (m_sftpInitialized)
        return true;
    log.LogError("The InitializeSftp method must first be called successfully.");
    log.LogError("If InitializeSftp was called, make sure it returns a success status.");
    return false;
}

// On false the log context opened by enterContext has already been closed here, so the caller must
// return at once without calling LeaveContext itself. On true the context is still open and the
// caller has to close it.
bool ClsSFtp::checkChannelAndInit(LogBase& log)
{
    if (!checkChannel(log)) {
        log.LeaveContext();
        return false;
    }
    if (!checkInitialized(log)) {
        logSuccessFailure(false);
        log.LeaveContext();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- properties

void ClsSFtp::get_DisconnectReason(XString& out)
{
    CritSecExitor lock(this);
    out.setFromSbUtf8(m_disconnectReason);
}

void ClsSFtp::get_FilenameCharset(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_filenameCharset);
}

void ClsSFtp::put_FilenameCharset(XString& v)
{
    CritSecExitor lock(this);
    m_filenameCharset.copyFromX(v);
}

void ClsSFtp::get_InitializeFailReason(XString& out)
{
    CritSecExitor lock(this);
    out.setFromSbUtf8(m_initializeFailReason);
}

bool ClsSFtp::get_IsConnected()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "IsConnected");
    // Without a transport the answer is false and no check of the connection is made.
    return m_transport && m_transport->isConnected(m_log);
}

bool ClsSFtp::CheckConnection()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "CheckConnection");
    bool ok = m_transport && m_transport->isConnected(m_log);
    m_log.LogInfo(ok ? "Connected" : "Not connected");
    return ok;
}

void ClsSFtp::ClearSessionLog()
{
    CritSecExitor lock(this);
    // The log is kept in two places, the text saved from earlier connections and the one the live
    // transport is writing. Both are cleared, or old lines would come back.
    m_savedSessionLog.clear();
    if (m_transport)
        m_transport->clearSessionLog();
}

bool ClsSFtp::get_AccumulateBuffer(DataBuffer& out)
{
    CritSecExitor lock(this);
    return out.copy(m_accumulateBuffer);
}

// ---------------------------------------------------------------- connecting

bool ClsSFtp::Connect(XString& hostname, int port, ProgressEvent* progress)
{
    // Done here as well because deleteChannel clears these bytes only when there is a channel to
    // delete.
    m_pendingBytes.clear();
    int retries = 0;
    // Tries again only after two known handshake failures, each recognised by a pair of texts that
    // must both be present. With at most 3 retries there are up to 4 attempts and 3 * 500 = 1500
    // ms of waiting between them; other failures return at once.
    for (;;) {
        if (connect2(hostname, port, progress))
            return true;
        // The decision is made from the error log that connect2 just wrote, so rewording those
        // messages where they are logged would silently turn the retry off.
        XString text;
        get_LastErrorText(text);
        StringBuffer t(text.getUtf8());
        bool retry = (t.containsSubstring("Mocana SSH") && t.containsSubstring("Invalid PKCS v1.5 PS separator")) ||
                     (t.containsSubstring("mod_sftp") && t.containsSubstring("Invalid r/s in DSA signature validation"));
        if (!retry || retries >= 3)
            return false;
        ++retries;
        // connect2 has released its lock by now, so the pause does not hold that lock.
        Psdk::sleepMs(500);
    }
}

bool ClsSFtp::connect2(XString& hostname, int port, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("Connect_SFtp");
    LogBase& log = m_log;
    // Only a warning: the attempt goes on, since an SSH server may well listen on port 21.
    if (port == 21) {
        LogContextExitor w(log, "warning");
        log.LogError("SFTP is a subsystem of SSH and requires connecting to an SSH server.");
        log.LogError("Connecting to an FTP server is incorrect.");
        log.LogError("The FTP protocol is unrelated to SSH.");
        log.LogError("FTP servers, FTPS included, are reached with the FTP class instead.");
    }
    StringBuffer host(hostname.getUtf8());
    if (host.beginsWith("sftp://"))
        host.replaceFirstOccurance("sftp://", "");
    host.replaceFirstOccurance("ftp://", "");
    log.LogDataSb("hostname", host);
    log.LogDataLong("port", port);

    // On a reconnect the channel is deleted while the old transport still exists, so that it can
    // be told to forget it.
    if (m_transport) {
        deleteChannel();
        dropTransport(true);
    }
    // Covers a channel left without a transport; after the block above there is nothing left for
    // it to do.
    deleteChannel();
    // A new connection starts unauthenticated and uninitialized, and the codes and reasons of the
    // last one must not be reported for it.
    m_authenticated = false;
    m_sftpInitialized = false;
    m_initializeFailCode = 0;
    m_initializeFailReason.clear();
    m_disconnectCode = 0;
    m_disconnectReason.clear();

    SshTransport* t = newTransport(host, port, log);
    if (!t) {
        log.LeaveContext();
        return false;
    }
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    bool ok = false;
    if (connectTransport(t, true, sp, log)) {
        DataBuffer empty;
        // An SSH ignore message has no effect on the server. Connect succeeds only if it can be
        // sent, so a connection that breaks right after the handshake is reported here and not by
        // the next call.
        ok = t->sendIgnoreMsg(empty, sp, log);
    }
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

void ClsSFtp::Disconnect()
{
    CritSecExitor lock(this);
    enterContext("Disconnect");
    if (m_transport) {
        // The session log is saved while the transport still exists, before it is closed and
        // dropped.
        savePrevSessionLog();
        m_transport->forcefulClose(m_log);
        deleteChannel();
        dropTransport(false);
    }
    // Runs with or without a transport, so calling Disconnect on an unconnected object is harmless
    // and still resets the state.
    deleteChannel();
    m_authenticated = false;
    m_sftpInitialized = false;
    m_log.LeaveContext();
}

// ---------------------------------------------------------------- authenticating

bool ClsSFtp::AuthenticatePw(XString& login, XString& password, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    // Both strings are marked secure before anything else uses them.
    login.secure = true;
    password.secure = true;
    // Cleared on entry, so a request from an earlier attempt is not reported for this one.
    m_passwordChangeRequested = false;
    enterContext("AuthenticatePw");
    LogBase& log = m_log;
    if (log.m_verbose)
        log.LogBracketed("login", login.getUtf8());
    if (!checkConnected(log)) {
        // Fail reasons set in this class are 1 for not connected, 2 for an unusable key and 6 for
        // already authenticated. The transport fills in m_authFailReason for an attempt that
        // reaches the server.
        m_authFailReason = 1;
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
    log.LogDataX("login", login);
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    bool ok;
    {
        LogContextExitor ctx(log, "sshAuthenticatePw");
        ok = m_transport->sshAuthenticatePw(login, password, m_authFailReason, sp, log, m_passwordChangeRequested);
    }
    if (ok) {
        m_authenticated = true;
    }
    else if (sp.m_connectionClosed || sp.m_fatalError) {
        // Only a lost connection gets here. After a plain refusal the transport is kept, so the
        // caller can try another password or key on the same connection.
        log.LogError("Socket connection lost.");
        deleteChannel();
        dropTransport(true);
    }
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

// The null password tells authenticateWithKey to use the key alone.
bool ClsSFtp::AuthenticatePk(XString& login, ClsSshKey& key, ProgressEvent* progress)
{
    return authenticateWithKey("AuthenticatePk", login, nullptr, key, progress);
}

bool ClsSFtp::AuthenticatePwPk(XString& login, XString& password, ClsSshKey& key, ProgressEvent* progress)
{
    login.secure = true;
    password.secure = true;
    return authenticateWithKey("AuthenticatePwPk", login, &password, key, progress);
}

// Shared by the key-only and the password-and-key methods; password is null for the first. The
// order of the checks decides the reason reported: with a session already authenticated, a key
// that cannot be read gives 2, while a readable public key gives 6.
bool ClsSFtp::authenticateWithKey(const char* method, XString& login, XString* password, ClsSshKey& key,
                                  ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext(method);
    LogBase& log = m_log;
    if (!checkConnected(log)) {
        m_authFailReason = 1;
        log.LeaveContext();
        return false;
    }
    // A local holder, destroyed with its key record on every return.
    _vnPublicKey k;
    if (!key.toKey(k, log)) {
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
    log.LogDataX("login", login);
    // Catches an empty holder as well as a public key; isEmpty then only chooses the message.
    if (!k.isPrivateKey()) {
        m_authFailReason = 2;
        log.LogError(k.isEmpty() ? "The SSH key object did not contain a loaded private key."
                                 : "Requires a private key, not a public key.");
        logSuccessFailure(false);
        log.LeaveContext();
        return false;
    }
    // The flag belongs to password logins, so a key-only attempt leaves it as it is.
    if (password)
        m_passwordChangeRequested = false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    bool ok = m_transport->sshAuthenticatePk(login, password ? password->getUtf8() : nullptr, k, m_authFailReason,
                                             sp, log);
    if (ok) {
        m_authenticated = true;
    }
    else if (sp.m_connectionClosed || sp.m_fatalError) {
        log.LogError("Socket connection lost.");
        deleteChannel();
        dropTransport(true);
    }
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

// ---------------------------------------------------------------- starting SFTP

bool ClsSFtp::InitializeSftp(ProgressEvent* progress)
{
    // Runs in stages, each only if the one before worked: open a session channel, request the
    // "sftp" subsystem on it, send FXP_INIT, read FXP_VERSION. ok carries the result from stage to
    // stage and ends up in m_sftpInitialized.
    CritSecExitor lock(this);
    enterContext("InitializeSftp");
    LogBase& log = m_log;
    if (!checkConnected(log)) {
        log.LeaveContext();
        return false;
    }
    if (!m_authenticated) {
        log.LogError("Not yet authenticated.  Call AuthenticatePw or AuthenticatePk prior to calling "
                     "InitialilzeSftp.  Make sure the authenticate method returns a success status.");
        logSuccessFailure(false);
        log.LeaveContext();
        return false;
    }
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    bool ok = false;
    // A repeated call starts over on a new channel, and bytes left from the old one go with it.
    deleteChannel();
    m_channel = SshChannel::createNewObject();
    if (m_channel) {
        m_channel->m_channelType.setString("session");
        // The number is used up even if the open fails, so the next attempt gets a different one.
        m_channel->m_clientChannelNum = m_nextChannelNum++;
        // The window granted and the window remaining start out equal, before any data has come
        // in.
        m_channel->m_clientInitialWindowSize = m_initialWindowSize;
        m_channel->m_clientWindowSize = m_initialWindowSize;
        m_channel->m_clientMaxPacketSize = m_maxPacketSize;
        SocketParams sp(pm.getPm());
        int msgType = 0;
        unsigned reason = 0;
        bool disconnected = false;
        if (!m_transport->openChannel(*m_channel, msgType, reason, m_initializeFailReason, sp, log, disconnected)) {
            // The server's reason is kept for the properties, and the failure is handled while the
            // channel still exists; only then is it deleted.
            m_initializeFailCode = reason;
            handleReadFailure(sp, disconnected, log);
            deleteChannel();
        }
        else {
            log.LogInfo("Session channel successfully opened.");
            log.LogDataUint32("ChannelNum", m_channel->m_clientChannelNum);
            log.LogDataUint32("ServerChannelNum", m_channel->m_serverChannelNum);
            XString subsystem;
            subsystem.setFromUtf8("sftp");
            sp.initFlags();
            ok = m_transport->sendReqSubsystem(*m_channel, subsystem, sp, log, disconnected);
            if (!ok)
                handleReadFailure(sp, disconnected, log);
        }
    }
    if (ok) {
        // 6 is what is asked for unless something lowers it. ForceV3 is tested first, so the
        // server's name matters only when that property is off.
        unsigned version = 6;
        if (m_forceV3) {
            version = 3;
            log.LogInfo("Using SFTP v3 because of ForceV3 property.");
        }
        else if (serverVersionContains("SSH-2.0-VShell_0") || serverVersionContains("SSH-2.0-VShell_1") ||
                 serverVersionContains("SSH-2.0-VShell_2") || serverVersionContains("mod_sftp") ||
                 serverVersionContains("SSH-2.0-Maverick_SSHD")) {
            version = 3;
            log.LogInfo("Using SFTP v3 for VShell, mod_sftp, and Maverick servers...");
        }
        // Separate from the version choice: it overwrites the chunk size, 32 * 1024 = 32768 or 24
        // * 1024 = 24576 bytes, whichever version was picked.
        if (serverVersionContains("VShell_3")) {
            log.LogInfo("Using 32K max download chunk size because of old VShell server limitations.");
            m_maxDownloadChunk = 32768;
        }
        else if (serverVersionContains("comForte")) {
            log.LogInfo("Using 24K max download chunk size...");
            m_maxDownloadChunk = 24576;
        }
        DataBuffer payload;
        SshMessage::pack_uint32(version, payload);
        unsigned id = 0;
        ok = sendPacket(FXP_INIT, payload, id, pm.getPm(), log);
        if (ok)
            log.LogInfo("Sent FXP_INIT");
    }
    if (ok) {
        DataBuffer packet;
        bool disc = false, eof = false, closed = false;
        ok = readSftpPacket(packet, m_pendingBytes, disc, eof, closed, pm.getPm(), log);
        // The version follows a 4-byte length and a 1-byte type, so it starts at offset 5 and ends
        // at 5 + 4 = 9, the smallest size accepted. Parsing moves off to the first extension.
        unsigned off = 5;
        unsigned v = 0;
        if (ok && (packet.getSize() < 9 || !SshMessage::parseUint32(packet, off, v)))
            ok = false;
        if (!ok) {
            log.LogError("Failed to receive FXP_VERSION");
        }
        else {
            m_protocolVersion = v;
            // The rest of the class works with version 3 at least, so an answer of 2 is logged and
            // then stored as 3.
            if (v < 3) {
                log.LogDataUint32("protocolVersionFromServer", v);
                log.LogInfo("Server indicated a version less than 3.  Forcing version to 3.");
                m_protocolVersion = 3;
            }
            log.LogDataUint32("ServerVersion", m_protocolVersion);
            if (m_transport)
                m_transport->toSessionLog("SFTP< Received ", "SSH_FXP_VERSION", "\r\n");
            // The extensions are only logged (and filename-charset taken):
            // nothing is kept, so a reused object stays the same size however
            // many a server announces, and the log holds at most a few.
            StringBuffer name, data;
            // Counts extensions seen, not extensions logged. With 40 announced, the first 32 are
            // logged, the 33rd brings the one notice and the other 7 pass silently.
            unsigned count = 0;
            for (;;) {
                // The list has no count in front of it: it ends where no further string can be
                // parsed, or at an empty name. A name without its data also ends it, and that name
                // is ignored.
                if (!SshMessage::parseString(packet, off, name) || name.getSize() == 0)
                    break;
                if (!SshMessage::parseString(packet, off, data))
                    break;
                if (count < kMaxLoggedExtensions) {
                    log.LogDataSb("extensionName", name);
                    log.LogDataSb("extensionData", data);
                }
                else if (count == kMaxLoggedExtensions) {
                    log.LogDataUint32("maxLoggedExtensions", kMaxLoggedExtensions);
                    log.LogInfo("The server announces more extensions; the rest are not logged.");
                }
                ++count;
                // Outside the logging limit, so the charset is found however late it comes. If it
                // is announced twice, the last one stays.
                if (name.equalsIgnoreCase("filename-charset"))
                    m_filenameCharset.setFromSbUtf8(data);
            }
        }
    }
    // A fallback only: a charset set by the caller or announced by the server makes the string
    // non-empty and takes precedence.
    if (m_filenameCharset.isEmpty() && m_protocolVersion == 3 && serverVersionContains("SSH-2.0-Sun_SSH"))
        m_filenameCharset.setFromUtf8("ansi");
    // Assigned on failure too, so a failed repeat call takes away the initialized state an earlier
    // success had set.
    m_sftpInitialized = ok;
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}
